/*
 * Shows the held-files question as a modal box over the status window. The check's files are
 * turned into display lines, with paths inside the installation folder made relative and all text
 * converted to ANSI. A callback lets the box make the check look again and rebuild its lines. The
 * box's result becomes a prompt answer.
 */
#include "app/held_files_box_win.h"

#include <utility>
#include <vector>

#include "install/hold_waits.h"
#include "platform/code_page.h"
#include "ui/held_files_dialog_win.h"

namespace {

// The files as the box shows them: inside the installation folder named
// from there, in the dialogs' ANSI text.
std::vector<HeldFileLine> Lines(const std::vector<HeldFile>& held, const std::string& folder) {
    std::vector<HeldFileLine> lines;
    for (const HeldFile& file : held) {
        HeldFileLine line;
        // The path must be strictly longer than the folder and start with it. For example, with
        // folder "C:\Orvexa\" and path "C:\Orvexa\bin\a.dll", the name shown is "bin\a.dll".
        const bool inside =
            file.path.size() > folder.size() && file.path.compare(0, folder.size(), folder) == 0;
        line.name = platform::AnsiForDisplay(inside ? file.path.substr(folder.size()) : file.path);
        for (const std::string& program : file.programs)
            line.programs.push_back(platform::AnsiForDisplay(program));
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace

HeldFilesBox::HeldFilesBox(HWND owner, std::string installFolder, std::string caption)
    : owner_(owner), installFolder_(std::move(installFolder)), caption_(std::move(caption)) {}

HeldFilesPrompt::Answer HeldFilesBox::Ask(HeldFilesCheck& check) {
    CHeldFilesDlg box(
        owner_, caption_, Lines(check.Held(), installFolder_),
        [this, &check]() {
            check.LookAgain();
            return Lines(check.Held(), installFolder_);
        },
        hold_waits::kLookAgainMs);
    switch (box.DoModal()) {
        case IDOK:
            return Answer::kFreed;
        case IDRETRY:
            return Answer::kRetry;
        // Any other result is taken as Cancel, including a box that could not be shown.
        default:
            return Answer::kCancel;
    }
}
