// Whether this program is a release build: configured with
// -DRIZEZUVU_RELEASE=ON, it runs only a package it was sealed for (see
// COVUpgradeApp::RunUpgrade). Defined in release_build.cpp, compiled with
// its own value into each build of the program (cmake/windows.cmake), so
// that the default build and the release variant differ in nothing else.
#pragma once

#include <cstddef>

extern const bool kReleaseBuild;

// The same answer in the file, for `ovpack check --release`: a section of its
// own holds one of the two marks below (zero-padded to kBuildMarkBytes), so a
// development build can't pass for a release. The signature covers it.
constexpr char kBuildMarkSectionName[] = ".ovbuild";
constexpr size_t kBuildMarkBytes = 32;
constexpr char kReleaseBuildMark[] = "RIZezuvu release build";
constexpr char kDevelopmentBuildMark[] = "RIZezuvu development build";
static_assert(sizeof kDevelopmentBuildMark <= kBuildMarkBytes, "the mark fits");
