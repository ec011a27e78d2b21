/*
 * Builds the box's list text: at most kMostListed lines joined by CRLF, each "name: holders" with
 * holders comma-separated, or "another program" when none is named. When there are more files, a
 * last line "and N more" gives how many were left out.
 */
#include "ui/held_files_text.h"

namespace held_files_text {

namespace {

constexpr char kNoOneNamed[] = "another program";
constexpr char kLineEnd[] = "\r\n";

}  // namespace

std::string ListText(const std::vector<HeldFileLine>& files) {
    std::string text;
    for (size_t i = 0; i < files.size() && i < kMostListed; ++i) {
        std::string holders;
        for (const std::string& program : files[i].programs)
            holders += (holders.empty() ? "" : ", ") + program;
        if (!text.empty()) text += kLineEnd;
        text += files[i].name + ": " + (holders.empty() ? kNoOneNamed : holders);
    }
    if (files.size() > kMostListed)
        text += kLineEnd + ("and " + std::to_string(files.size() - kMostListed) + " more");
    return text;
}

}  // namespace held_files_text
