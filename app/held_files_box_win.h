// The question about held files in a run that can ask its user: the box
// (ui/held_files_dialog_win.h) over the status window, with the files and
// who holds them as the check before any change found them, looked at again
// through that check while the box shows.
#pragma once

#include <string>

#include "install/held_files_prompt.h"
#include "platform/framework_win.h"

class HeldFilesBox : public HeldFilesPrompt {
public:
    // Over `owner` (null: over nothing). `installFolder` is the installation
    // folder as the plan holds it (UTF-8, with its trailing backslash): a
    // file inside it is named from there. `caption` as the program's other
    // boxes have it.
    HeldFilesBox(HWND owner, std::string installFolder, std::string caption);
    HeldFilesBox(const HeldFilesBox&) = delete;
    HeldFilesBox& operator=(const HeldFilesBox&) = delete;

    // A box that can't be shown is taken as Cancel: nothing is changed.
    Answer Ask(HeldFilesCheck& check) override;

private:
    HWND owner_;
    std::string installFolder_;
    std::string caption_;
};
