// The list in the box that asks to close the programs holding the update's
// files: the texts the box composes, fixed English as the failure report's
// (the box's other texts are in its template, res/RIZezuvu.rc). Pure.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// One held file as the box shows it, in the dialogs' ANSI text: its name
// (inside the installation folder) and who holds it, where Windows can
// tell (none: "another program").
struct HeldFileLine {
    std::string name;
    std::vector<std::string> programs;
};

namespace held_files_text {

// The first files are listed, one a line; the rest are only counted, so
// that a folder full of held files keeps the box on the screen.
constexpr size_t kMostListed = 5;

// "name: holders" a line for the first kMostListed files, then "and N more".
std::string ListText(const std::vector<HeldFileLine>& files);

}  // namespace held_files_text
