#include "app/release_build.h"

// The build defines it for each program it links: 1 for a release, 0 otherwise.
#ifndef RIZEZUVU_RELEASE_BUILD
#error "RIZEZUVU_RELEASE_BUILD is set by the build (cmake/windows.cmake)"
#endif

const bool kReleaseBuild = RIZEZUVU_RELEASE_BUILD != 0;

namespace {

struct BuildMark {
    char text[kBuildMarkBytes];
};

constexpr BuildMark MakeBuildMark(const char* text) {
    BuildMark mark{};
    for (size_t i = 0; text[i] != '\0' && i + 1 < kBuildMarkBytes; ++i) mark.text[i] = text[i];
    return mark;
}

// In the section named kBuildMarkSectionName (the attribute takes only a literal).
__attribute__((section(".ovbuild"), used)) const BuildMark kBuildMark =
    MakeBuildMark(RIZEZUVU_RELEASE_BUILD != 0 ? kReleaseBuildMark : kDevelopmentBuildMark);

}  // namespace
