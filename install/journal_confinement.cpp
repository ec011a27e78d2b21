// Every write of a run lands inside the installation folder: judged by
// where the folders and files really are once every link is followed, not
// by the paths' text.
#include "install/install_journal.h"

#include "install/journal_names.h"
#include "platform/error_codes.h"
#include "platform/text_rules.h"

// Where the installation folder really is, held: it may be a link itself
// (to another drive, say), and where it leads is where the installation is.
bool InstallJournal::HoldBase() {
    if (!baseFinal_.empty()) return true;
    // The folder itself: at a drive's root "R:" would be the drive's
    // current folder, not "R:\".
    return files_.HoldFolder(FolderItself(owner_.folder, kJournalText), baseFinal_);
}

// Holds `folder` (once a run) and checks that it really lies inside the
// installation folder. A missing folder is never created: what is to be
// written in it fails by itself.
bool InstallJournal::HoldInside(const std::string& folder) {
    // Keyed by the exact text: two spellings that fold alike (in a
    // double-byte code page, different names can) are each held and checked.
    const std::string& key = folder;
    if (heldFolders_.count(key) != 0) return true;
    std::string finalPath;
    if (!files_.HoldFolder(folder, finalPath)) {
        return files_.Probe(folder) == JournalFiles::Kind::Missing;
    }
    heldFolders_.insert(key);
    if (FinalPathLiesInside(finalPath, baseFinal_, true)) return true;
    files_.SetLastError(JournalFiles::kLeadsOutside);
    return false;
}

bool InstallJournal::CheckWhereWritesLand(const std::vector<std::string>& folders,
                                          std::vector<JournalTarget>& targets,
                                          std::string& refused) {
    if (!HoldBase()) {
        refused = owner_.folder;
        return false;
    }
    for (const std::string& folder : folders) {
        if (!HoldInside(folder)) {
            refused = folder;
            return false;
        }
    }
    for (JournalTarget& target : targets) {
        if (!HoldInside(target.folder)) {
            refused = target.folder;
            return false;
        }
        // Where it is, what it is and whether it is free, in one open as its
        // replacement needs it; only when that fails, a look that asks no
        // access to it (a held file is still looked at).
        std::string finalPath;
        target.freeWhenChecked = files_.LookToReplace(target.path, target.found, &finalPath);
        if (!target.freeWhenChecked) {
            target.found = JournalFiles::Kind::Unknown;
            const bool there = !error_code::IsNotFound(files_.LastError()) &&
                               files_.FinalPath(target.path, finalPath);
            if (!there && !error_code::IsNotFound(files_.LastError())) {
                refused = target.path;
                return false;
            }
            if (!there) {
                // Nothing there yet: its folder is what counts, and nothing
                // holds it.
                target.found = JournalFiles::Kind::Missing;
                target.freeWhenChecked = true;
                continue;
            }
        }
        if (!FinalPathLiesInside(finalPath, baseFinal_, false)) {
            refused = target.path;
            files_.SetLastError(JournalFiles::kLeadsOutside);
            return false;
        }
    }
    return true;
}

bool InstallJournal::CheckRecordedWrites(std::string& refused) {
    // A journal's record names files inside the installation folder, but a
    // folder on their way may have become a link since; and the journal's
    // own sub-folders must be its own, not links to files elsewhere.
    // (An undo only renames and deletes names: a file that is a link
    // itself is moved or removed as a link, never written through.)
    std::vector<std::string> folders;
    for (const JournalLine& line : lines_) {
        folders.push_back(FolderOfPath(owner_.folder + line.target, kJournalText));
        std::string bucket = StepFolderPath(folder_.Path(), line.index);
        if (files_.Probe(bucket) == JournalFiles::Kind::Folder && !IsOwnFolder(bucket)) {
            refused = bucket;
            files_.SetLastError(JournalFiles::kLeadsOutside);
            return false;
        }
    }
    std::vector<JournalTarget> none;
    return CheckWhereWritesLand(folders, none, refused);
}

bool InstallJournal::IsInstallationFolder(const std::string& recorded) {
    // The record's folder in the form the installation folder is held in;
    // an extended path to a drive ("\\?\C:\...") is that path without
    // its prefix.
    std::string folder = FolderInOneForm(recorded, kJournalText);
    if (folder.compare(0, 4, "\\\\?\\") == 0 && folder.size() >= 6 && folder[5] == ':')
        folder.erase(0, 4);
    if (SameIgnoringCase(WithTrailingBackslash(folder), owner_.folder)) return true;
    // A record's folder on a share or a device is never opened to find out:
    // an elevated run would log on to whatever server a planted record
    // names. Only its text counts then.
    if (folder.compare(0, 2, "\\\\") == 0) return false;
    std::string finalPath;
    return HoldBase() && files_.FinalPath(FolderItself(folder, kJournalText), finalPath) &&
           SameIgnoringCase(finalPath, baseFinal_);
}

// True when the folder at `path` (inside the installation folder) is where
// its path says, not a link to somewhere else: what a journal's folders
// must be before anything in them is read, moved or deleted.
bool InstallJournal::IsOwnFolder(const std::string& path) {
    std::string finalPath;
    if (!HoldBase() || !files_.FinalPath(path, finalPath)) return false;
    std::string expected = JoinName(baseFinal_, path.substr(owner_.folder.size()), nullptr);
    return SameIgnoringCase(finalPath, expected);
}

void InstallJournal::EndRun() {
    heldFolders_.clear();
    baseFinal_.clear();
    files_.ReleaseFolders();
}
