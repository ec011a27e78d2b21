/*
 * Notes folders with unflushed name changes, only when LookAt found the volume does not keep their
 * order, and flushes each noted folder once per Settle.
 */
#include "install/journal_flushes.h"

#include "install/journal_names.h"

void JournalFlushes::LookAt(const std::string& installFolder) {
    ordered_ = files_.KeepsNameOrder(installFolder);
}

void JournalFlushes::Changed(const std::string& path) {
    if (ordered_) return;
    std::string folder = FolderOfPath(path, kJournalText);
    if (!folder.empty()) unsettled_.insert(folder);
}

bool JournalFlushes::Settle() {
    bool flushed = true;
    // The flush comes before && so every folder is still flushed after one fails; any failure
    // makes the result false.
    for (const std::string& folder : unsettled_) flushed = files_.FlushFolder(folder) && flushed;
    unsettled_.clear();
    return flushed;
}
