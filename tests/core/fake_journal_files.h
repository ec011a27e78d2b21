// An in-memory file system behind JournalFiles that answers as Windows does:
// names compare without regard to case, a missing file or folder fails with
// ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND, a rename onto an existing
// name with ERROR_ALREADY_EXISTS (a new file made over one with
// ERROR_FILE_EXISTS), a file held open by another process (without sharing)
// with ERROR_SHARING_VIOLATION, a full disk with ERROR_DISK_FULL.
//
// A file may have several names (hard links: one `id`); a path may lead
// through a link (`links`: a symbolic link or junction, to its target),
// which FinalPath and HoldFolder follow. Nothing the journal does writes
// into an existing file, so each name holds its file's value; an outside
// program's edit (EditFile) changes every name of the file, and
// beforeOperation lets one act between any two operations.
//
// Other programs' holds (`holds`) end at a time on the fake's own clock
// (which only Pause moves: nothing sleeps) or after a number of operations,
// and share as the holder chose: nothing, reading, or everything (reading,
// writing and deleting). Without delete sharing, a rename, a delete or an
// open for either fails with ERROR_SHARING_VIOLATION; with it, a rename
// works, a rename over the file fails with ERROR_ACCESS_DENIED, and a
// delete leaves the name until the hold ends (delete pending, as Wine and
// older Windows keep it), so its folder can't be removed meanwhile.
// Removals asked for the next start (RemoveAtRestart) are carried out by
// Restart, which also ends every program's hold.
//
// Copies started ahead (StartCopy) are made, by default, when they are
// finished, just where a Copy would have made them. With copiesInParallel,
// as copying threads would: each under way may be made before any later
// operation, the ones under way in an order drawn from copyRandom (a copy of
// the fake draws the same), and those abandoned may have been made or not.
// One that failed ahead is made again when it is finished, as the system's
// file operations do.
//
// Any operation can be made to fail, and the process can be made to die at
// any change: a copy then leaves a partial file and a record append a torn
// line, as they would on a real disk.
//
// Or the power can be cut (StartPowerCuts, then PowerCut): the disk then
// keeps only what was made durable. A file's data is durable once the call
// that writes it answers (Copy and AppendRecord flush what they write); a
// name created, renamed or deleted only once its folder is flushed
// (FlushFolder; a rename needs both of its folders). Until then it is
// pending, and a cut keeps of the pending name changes:
//  - NameOrder::kKept (NTFS, ReFS: one log for the volume's metadata) a
//    prefix of them, in the order they were made: the newest may be
//    missing; a flush of any folder makes every earlier change durable;
//  - NameOrder::kAny (FAT, exFAT: nothing orders the writes) any subset;
//    a flush makes durable only the changes in that folder.
// A write cut in the middle (the copy or append the cut fell in) survives
// whole, is lost, or survives torn: each sector of it (512 bytes unless
// `sector` says otherwise) written or not. PowerCut names what it drew, so
// that a failing case can be followed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "install/journal_files.h"
#include "platform/error_codes.h"

namespace fake {

// The codes it answers with are the system's own.
using error_code::kAccessDenied;
using error_code::kAlreadyExists;
using error_code::kCantAccessFile;
using error_code::kDirNotEmpty;
using error_code::kDiskFull;
using error_code::kFileExists;
using error_code::kFileNotFound;
using error_code::kInvalidFunction;
using error_code::kPathNotFound;
using error_code::kSharingViolation;

// Thrown where the process dies.
struct Crash {};

struct File {
    std::string bytes;
    bool readOnly = false;
    int id = 0;  // the same for every name of one file; not part of its value
    bool operator==(const File& other) const {
        return bytes == other.bytes && readOnly == other.readOnly;
    }
};

// Names compare without regard to case; a folder may be named with its
// trailing backslash.
// A path as the system resolves it, so that every spelling of one path
// meets one entry: case aside, an extended path to a drive ("\\?\C:\x")
// as the path without its prefix, repeated separators as one (but for a
// share's leading pair), no separator at the end.
// (Every operation of the fake takes keys, many times over in the model
// test: one allocation each.)
inline std::string Key(const std::string& path) {
    const size_t start =
        path.compare(0, 4, "\\\\?\\") == 0 && path.size() >= 6 && path[5] == ':' ? 4 : 0;
    std::string key;
    key.reserve(path.size() - start);
    for (size_t i = start; i < path.size(); ++i) {
        const char c = path[i];
        if (c == '\\' && i - start >= 2 && !key.empty() && key.back() == '\\') continue;
        key.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
    }
    if (key.size() > 1 && key.back() == '\\') key.pop_back();
    return key;
}

class Files : public JournalFiles {
public:
    // By key: the spelled name and the file.
    std::map<std::string, std::pair<std::string, File>> files;
    std::map<std::string, std::string> folders;  // key -> spelled name
    std::set<std::string> held;                  // keys of files others hold open
    // Files (ids) another program has loaded (a DLL): renamed as any other,
    // but no name of them is deleted or renamed over.
    std::set<int> loaded;
    // Holds that end: by key, with what the holder shares.
    enum class Share { kNothing, kRead, kAll };
    struct Hold {
        Share share = Share::kNothing;
        uint64_t untilMs = UINT64_MAX;     // on the fake's clock
        size_t untilOperation = SIZE_MAX;  // ends before this operation
    };
    std::map<std::string, Hold> holds;
    std::set<std::string> deletePending;  // keys deleted while held
    uint64_t nowMs = 0;
    uint64_t pausedMs = 0;
    std::vector<std::string> atRestart;  // spelled, in the order asked
    // What the system would name as holding a file.
    std::map<std::string, std::vector<std::string>> holders;
    bool hardLinks = true;
    // Links by key: the full path they lead to.
    std::map<std::string, std::string> links;
    // Keys of the folders the journal holds (HoldFolder).
    std::set<std::string> heldFolders;
    int nextId = 1;
    // Another program's doings, just before each operation of the journal
    // (its name, as failOn has it, and its path).
    std::function<void(Files&, const std::string&, const std::string&)> beforeOperation;

    // The operation numbered `failAt` (counting every call from 1) fails
    // with `failCode`; the change numbered `crashAt` (counting only calls
    // that change something) kills the process. 0: never.
    size_t failAt = 0;
    // Or: the first operation of this name ("copy", "rewrite" ...) fails.
    std::string failOn;
    unsigned long failCode = kSharingViolation;
    size_t crashAt = 0;
    size_t operations = 0;
    size_t changes = 0;
    std::string failedOperation;  // "operation path" of the one made to fail

    unsigned long lastError = 0;
    std::string openRecord;

    // ---- Copies started ahead ----
    bool copiesInParallel = false;
    std::mt19937 copyRandom;
    struct StartedCopy {
        std::string from, to;
        bool made = false;
        bool copied = false;
        unsigned long code = 0;
    };
    std::vector<StartedCopy> started;
    // Each copy is made as soon as it is started (a copying thread at once
    // free), and one that fails leaves what it wrote held for this long by
    // a scanner that looks at every file closed (0: removed at once, as a
    // failed copy removes what it made when nothing holds it).
    bool copiesAtStart = false;
    uint64_t failedCopyHeldMs = 0;
    bool makingStartedCopy = false;
    size_t copiesMadeAhead = 0;  // made before their turn came

    // ---- Power cuts ----
    enum class NameOrder { kKept, kAny };
    // A disk writes whole sectors. A test may make them smaller: a smaller
    // sector draws every tear a larger one can, and more.
    size_t sector = 512;
    struct NameChange {
        // kUnlink and kLink: the halves of a file's rename from one folder to
        // another where nothing orders the writes (each in its own folder).
        enum Kind { kCreate, kRemove, kMove, kMkdir, kRmdir, kUnlink, kLink } kind;
        std::string from, to;             // spelled; `to` for a create or mkdir
        File file;                        // what a create makes
        std::set<std::string> unflushed;  // keys of the folders still to flush
    };
    bool powerCuts = false;
    NameOrder nameOrder = NameOrder::kKept;
    // The disk's names (as `files` and `folders`; a file's bytes are taken
    // from durableData by its id when it has an entry there).
    std::map<std::string, std::pair<std::string, File>> durableFiles;
    std::map<std::string, std::string> durableFolders;
    std::map<int, std::string> durableData;
    std::vector<NameChange> pending;
    // The write the cut fell in: the file (by id), at which offset, what.
    bool writeInFlight = false;
    int inFlightId = 0;
    size_t inFlightAt = 0;
    std::string inFlightBytes;
    size_t flushes = 0;

    // From now on, what the disk keeps is tracked: all there is now is durable.
    void StartPowerCuts(NameOrder order) {
        powerCuts = true;
        nameOrder = order;
        durableFiles = files;
        durableFolders = folders;
        durableData.clear();
        for (const auto& file : files)
            durableData[file.second.second.id] = file.second.second.bytes;
        pending.clear();
        writeInFlight = false;
    }

    // The power goes: what is on the disk is all there is. Answers what it
    // drew. `random` decides which pending changes and sectors survive.
    std::string PowerCut(std::mt19937& random) {
        std::string drawn;
        size_t keep = pending.size();
        std::vector<bool> kept(pending.size(), true);
        if (nameOrder == NameOrder::kKept) {
            keep = random() % (pending.size() + 1);
            for (size_t i = keep; i < pending.size(); ++i) kept[i] = false;
        } else {
            for (size_t i = 0; i < pending.size(); ++i) kept[i] = random() % 2 == 0;
        }
        for (size_t i = 0; i < pending.size(); ++i) {
            drawn += std::string(kept[i] ? "kept " : "lost ") + Describe(pending[i]) + "; ";
            if (kept[i]) Apply(pending[i]);
        }
        if (writeInFlight) {
            std::string& data = durableData[inFlightId];
            std::string before = data;
            std::string after = before.substr(0, std::min(before.size(), inFlightAt));
            after.resize(inFlightAt, '\0');
            after += inFlightBytes;
            int outcome = static_cast<int>(random() % 3);
            if (outcome == 0) {
                data = after;
                drawn += "write whole";
            } else if (outcome == 1) {
                drawn += "write lost";
            } else {
                // Sector by sector: written, or what the disk held there
                // before (nothing past the old end: zeros).
                std::string torn = after;
                drawn += "write torn:";
                for (size_t at = inFlightAt / sector * sector; at < after.size(); at += sector) {
                    bool written = random() % 2 == 0;
                    drawn += written ? " w" : " -";
                    if (written) continue;
                    for (size_t i = at; i < std::min(after.size(), at + sector); ++i)
                        torn[i] = i < before.size() ? before[i] : '\0';
                }
                data = torn;
            }
        }
        pending.clear();
        writeInFlight = false;
        // What the disk shows: a name whose folder is not there is lost with it.
        files.clear();
        folders.clear();
        for (const auto& folder : durableFolders)
            if (ParentOnDisk(folder.second)) folders.insert(folder);
        for (const auto& entry : durableFiles) {
            if (!HasFolder(Parent(entry.second.first)) && !Parent(entry.second.first).empty())
                continue;
            auto file = entry.second;
            auto data = durableData.find(file.second.id);
            if (data != durableData.end()) file.second.bytes = data->second;
            files[entry.first] = file;
        }
        openRecord.clear();
        heldFolders.clear();
        return drawn;
    }

    // The computer starts again: every program's hold is gone, and the
    // removals asked for are carried out in order (a folder only if empty).
    void Restart() {
        held.clear();
        loaded.clear();
        holds.clear();
        for (const std::string& key : deletePending) files.erase(key);
        deletePending.clear();
        for (const std::string& path : atRestart) {
            if (HasFile(path)) {
                files.erase(Key(path));
            } else if (HasFolder(path) && Children(path, true).empty()) {
                folders.erase(Key(path));
            }
        }
        atRestart.clear();
        heldFolders.clear();
        openRecord.clear();
    }
    // Whether a hold on `path` is in force now; `share` what it shares.
    bool HeldNow(const std::string& path, Share* share = nullptr) const {
        const std::string key = Key(path);
        if (held.count(key)) {
            if (share != nullptr) *share = Share::kNothing;
            return true;
        }
        auto hold = holds.find(key);
        if (hold == holds.end() || hold->second.untilMs <= nowMs ||
            hold->second.untilOperation <= operations)
            return false;
        if (share != nullptr) *share = hold->second.share;
        return true;
    }
    // Held against renaming or deleting: by a hold that does not share delete.
    bool HeldAgainstDelete(const std::string& path) const {
        Share share = Share::kAll;  // (set wherever a hold is found)
        return HeldNow(path, &share) && share != Share::kAll;
    }
    // Holds whose time is up end, and a delete left pending by one goes.
    void EndHolds() {
        for (auto it = holds.begin(); it != holds.end();) {
            if (it->second.untilMs <= nowMs || it->second.untilOperation <= operations) {
                if (deletePending.erase(it->first)) {
                    Changed({NameChange::kRemove, files[it->first].first, "", {}, {}});
                    files.erase(it->first);
                }
                it = holds.erase(it);
            } else {
                ++it;
            }
        }
    }

    // `path` as a new name in its folder is spelled: the folders on its way
    // as they are spelled already, the new name as given.
    std::string Spelled(const std::string& path) const {
        const std::string parent = Parent(path);
        auto folder = folders.find(Key(parent));
        return folder == folders.end() ? path : folder->second + path.substr(parent.size());
    }
    void AddFolder(const std::string& path) { folders[Key(path)] = Spelled(path); }
    void AddFile(const std::string& path, const std::string& bytes, bool readOnly = false) {
        files[Key(path)] = {Spelled(path), {bytes, readOnly, nextId++}};
    }
    // A second name of an existing file.
    void AddHardLink(const std::string& existing, const std::string& path) {
        files[Key(path)] = {Spelled(path), FileAt(existing)};
    }
    void AddLink(const std::string& path, const std::string& target) { links[Key(path)] = target; }
    // What another program writes into the file at `path`: every name of it
    // shows the new bytes.
    void EditFile(const std::string& path, const std::string& bytes) {
        int id = FileAt(path).id;
        for (auto& file : files)
            if (file.second.second.id == id) file.second.second.bytes = bytes;
    }
    bool HasFile(const std::string& path) const { return files.count(Key(path)) != 0; }
    bool HasFolder(const std::string& path) const { return folders.count(Key(path)) != 0; }
    const File& FileAt(const std::string& path) const { return files.at(Key(path)).second; }

    // The files and folders under `folder`, for comparing states: by their
    // names relative to it as spelled, so that a name that comes back in
    // another case is another state.
    std::map<std::string, File> Snapshot(const std::string& folder) const {
        std::map<std::string, File> snapshot;
        std::string prefix = Key(folder) + "\\";
        for (const auto& file : files) {
            if (file.first.compare(0, prefix.size(), prefix) == 0)
                snapshot[file.second.first.substr(prefix.size())] = file.second.second;
        }
        for (const auto& sub : folders) {
            if (sub.first.compare(0, prefix.size(), prefix) == 0)
                snapshot[sub.second.substr(prefix.size()) + "\\"] = File{"<folder>", false};
        }
        return snapshot;
    }

    Kind Probe(const std::string& path) override {
        if (Fails("inspect", path, false)) return Kind::Unknown;
        if (HasFile(path)) return Kind::File;
        if (HasFolder(path)) return Kind::Folder;
        lastError = ParentExists(path) ? kFileNotFound : kPathNotFound;
        return Kind::Missing;
    }
    bool CreateJournalFolder(const std::string& path) override {
        if (Fails("mkdir", path, true)) return false;
        if (!ParentExists(path)) return Error(kPathNotFound);
        if (Exists(path)) return Error(kAlreadyExists);
        AddFolder(path);
        Changed({NameChange::kMkdir, "", path, {}, {}});
        return true;
    }
    bool RemoveFolder(const std::string& path) override {
        if (Fails("rmdir", path, true)) return false;
        if (!HasFolder(path)) return Error(kFileNotFound);
        std::string prefix = Key(path) + "\\";
        for (const auto& file : files)
            if (file.first.compare(0, prefix.size(), prefix) == 0) return Error(kDirNotEmpty);
        for (const auto& sub : folders)
            if (sub.first.compare(0, prefix.size(), prefix) == 0) return Error(kDirNotEmpty);
        folders.erase(Key(path));
        Changed({NameChange::kRmdir, path, "", {}, {}});
        return true;
    }
    bool CreateRecord(const std::string& path) override {
        if (!CreateEmpty("create", path)) return false;
        openRecord = path;
        return true;
    }
    bool AppendRecord(const std::string& text) override {
        ++appends;
        if (openRecord.empty() || !HasFile(openRecord)) return Error(6 /* invalid handle */);
        if (Fails("append", openRecord, true, [&] {
                File& record = files[Key(openRecord)].second;
                if (powerCuts) {
                    // On the way to the disk: the cut decides.
                    InFlight(record.id, record.bytes.size(), text);
                    return;
                }
                // Dying in the middle of a write leaves part of it.
                record.bytes += text.substr(0, text.size() / 2);
            }))
            return false;
        File& record = files[Key(openRecord)].second;
        record.bytes += text;
        if (powerCuts) durableData[record.id] = record.bytes;  // flushed
        return true;
    }
    void CloseRecord() override { openRecord.clear(); }
    bool CreateMark(const std::string& path) override { return CreateEmpty("mark", path); }
    // A new empty file at `path`, failing when something is there.
    bool CreateEmpty(const char* operation, const std::string& path) {
        if (Fails(operation, path, true)) return false;
        if (!ParentExists(path)) return Error(kPathNotFound);
        if (Exists(path)) return Error(kAlreadyExists);
        AddFile(path, "");
        Changed({NameChange::kCreate, "", path, FileAt(path), {}});
        return true;
    }
    bool ReadAll(const std::string& path, std::string& text) override {
        if (Fails("read", path, false)) return false;
        if (!HasFile(path)) return Error(kFileNotFound);
        Share share = Share::kAll;  // (set wherever a hold is found)
        if (HeldNow(path, &share) && share == Share::kNothing) return Error(kSharingViolation);
        text = FileAt(path).bytes;
        return true;
    }
    bool Move(const std::string& from, const std::string& to) override {
        if (Fails("move", from, true)) return false;
        if (!Exists(from)) return Error(ParentExists(from) ? kFileNotFound : kPathNotFound);
        if (!ParentExists(to)) return Error(kPathNotFound);
        if (Exists(to)) return Error(kAlreadyExists);
        if (HasFile(from)) {
            if (HeldAgainstDelete(from) || deletePending.count(Key(from)))
                return Error(HeldAgainstDelete(from) ? kSharingViolation : kAccessDenied);
            auto file = files[Key(from)];
            files.erase(Key(from));
            file.first = Spelled(to);
            files[Key(to)] = file;
            FileRenamed(from, to, file.second);
            return true;
        }
        // A folder: everything under it moves along.
        std::string prefix = Key(from) + "\\";
        for (const std::string& key : held)
            if (key.compare(0, prefix.size(), prefix) == 0) return Error(kAccessDenied);
        for (const auto& hold : holds)
            if (hold.first.compare(0, prefix.size(), prefix) == 0 && HeldNow(hold.first))
                return Error(kAccessDenied);
        MoveTree(files, folders, from, to);
        Changed({NameChange::kMove, from, to, {}, {}});
        return true;
    }
    bool Link(const std::string& existing, const std::string& link) override {
        if (Fails("link", existing, true)) return false;
        if (!hardLinks) return Error(kInvalidFunction);
        if (!HasFile(existing))
            return Error(ParentExists(existing) ? kFileNotFound : kPathNotFound);
        if (!ParentExists(link)) return Error(kPathNotFound);
        if (Exists(link)) return Error(kAlreadyExists);
        AddHardLink(existing, link);
        Changed({NameChange::kLink, "", link, FileAt(link), {}});
        return true;
    }
    bool Replace(const std::string& from, const std::string& to) override {
        if (Fails("replace", to, true)) return false;
        if (!HasFile(from)) return Error(kFileNotFound);
        if (!HasFile(to)) return Error(HasFolder(to) ? kAccessDenied : kFileNotFound);
        if (HeldAgainstDelete(from) || HeldAgainstDelete(to)) return Error(kSharingViolation);
        // A file open at all can't be renamed over, whatever it shares.
        if (FileAt(to).readOnly || loaded.count(FileAt(to).id) || HeldNow(to) ||
            deletePending.count(Key(to)) || deletePending.count(Key(from)))
            return Error(kAccessDenied);
        // As on NTFS: the name takes the spelling `to` gives it.
        auto file = files[Key(from)];
        files.erase(Key(from));
        files[Key(to)] = {Spelled(to), file.second};
        FileRenamed(from, to, file.second);
        return true;
    }
    // The files given their folder's access, in order (access itself is
    // not modelled).
    std::vector<std::string> tookFolderAccess;
    bool TakeFolderAccess(const std::string& path) override {
        if (Fails("access", path, false)) return false;
        if (!HasFile(path)) return Error(kFileNotFound);
        tookFolderAccess.push_back(path);
        return true;
    }
    bool CanReplace(const std::string& path) override {
        if (Fails("hold-check", path, false)) return false;
        if (!HasFile(path)) return Error(kFileNotFound);
        return FreeToReplace(path);
    }
    // The existing file at `path`: false, as the system answers, while
    // something holds it against deleting or it is being deleted.
    bool FreeToReplace(const std::string& path) {
        if (HeldAgainstDelete(path)) return Error(kSharingViolation);
        if (deletePending.count(Key(path))) return Error(kAccessDenied);
        return true;
    }
    // As the system's one open: links followed, a folder opens too, a
    // file that something holds against deleting (or that is being
    // deleted) fails as CanReplace does.
    bool LookToReplace(const std::string& path, Kind& kind, std::string* finalPath) override {
        if (Fails("hold-check", path, false)) return false;
        const std::string resolved = Resolve(path);
        if (HasFolder(resolved)) {
            kind = Kind::Folder;
        } else if (HasFile(resolved)) {
            if (!FreeToReplace(resolved)) return false;
            kind = Kind::File;
        } else {
            return Error(ParentExists(resolved) ? kFileNotFound : kPathNotFound);
        }
        if (finalPath != nullptr) *finalPath = FinalSpelling(resolved);
        return true;
    }
    bool SameFile(const std::string& a, const std::string& b, bool& same) override {
        if (Fails("same-file", a, false)) return false;
        if (!HasFile(a) || !HasFile(b)) return Error(kFileNotFound);
        same = FileAt(a).id == FileAt(b).id;
        return true;
    }
    bool Copy(const std::string& from, const std::string& to) override {
        auto partial = [&] {
            if (!HasFile(from) || !ParentExists(to) || Exists(to)) return;
            if (powerCuts) {
                // Made, its bytes on the way to the disk: the cut decides.
                std::string bytes = FileAt(from).bytes;
                AddFile(to, "");
                Changed({NameChange::kCreate, "", to, FileAt(to), {}});
                InFlight(FileAt(to).id, 0, bytes);
                return;
            }
            AddFile(to, FileAt(from).bytes.substr(0, FileAt(from).bytes.size() / 2));
        };
        if (Fails("copy", to, true, partial)) return false;
        if (!HasFile(from)) return Error(HasFolder(from) ? kAccessDenied : kFileNotFound);
        Share share = Share::kAll;  // (set wherever a hold is found)
        if (HeldNow(from, &share) && share == Share::kNothing) return Error(kSharingViolation);
        if (!ParentExists(to)) return Error(kPathNotFound);
        if (Exists(to)) return Error(kFileExists);
        AddFile(to, FileAt(from).bytes);
        if (powerCuts) {
            durableData[FileAt(to).id] = FileAt(to).bytes;  // flushed
            Changed({NameChange::kCreate, "", to, FileAt(to), {}});
        }
        return true;
    }
    void StartCopy(const std::string& from, const std::string& to) override {
        started.push_back({from, to});
        if (copiesAtStart) MakeStartedCopy(started.back());
    }
    bool FinishCopy(const std::string& to, bool& makeAgain) override {
        makeAgain = false;
        // Others under way may end first.
        MakeStartedCopies();
        auto copy = std::find_if(started.begin(), started.end(),
                                 [&](const StartedCopy& each) { return Key(each.to) == Key(to); });
        if (copy == started.end()) return Error(kInvalidFunction);
        const StartedCopy finished = *copy;
        started.erase(copy);
        // One not begun is made now, as a Copy; one that failed ahead is
        // made again (what it left removed first), as the system's does.
        if (finished.made && finished.copied) return true;
        makeAgain = true;
        return false;
    }
    void AbandonCopies() override {
        // Those under way end; those not begun yet never do.
        if (copiesInParallel) {
            for (StartedCopy& copy : started)
                if (!copy.made && copyRandom() % 2 == 0) MakeStartedCopy(copy);
        }
        started.clear();
    }
    bool Remove(const std::string& path) override {
        if (Fails("remove", path, true)) return false;
        if (HasFolder(path)) return Error(kAccessDenied);
        if (!HasFile(path)) return true;
        if (HeldAgainstDelete(path)) return Error(kSharingViolation);
        if (deletePending.count(Key(path))) return true;
        if (loaded.count(FileAt(path).id)) return Error(kAccessDenied);
        if (HeldNow(path)) {
            // Deleted, but its name stays until the holder lets go: on the
            // disk too, whatever is flushed meanwhile.
            deletePending.insert(Key(path));
            return true;
        }
        files.erase(Key(path));
        Changed({NameChange::kRemove, path, "", {}, {}});
        return true;
    }
    bool KeepsNameOrder(const std::string& folder) override {
        if (Fails("volume", folder, false)) return false;
        return nameOrder == NameOrder::kKept;
    }
    bool FlushFolder(const std::string& folder) override {
        if (Fails("flush-folder", folder, false)) return false;
        if (!HasFolder(folder)) return Error(kFileNotFound);
        ++flushes;
        if (!powerCuts) return true;
        const std::string key = Key(folder);
        if (nameOrder == NameOrder::kKept) {
            // One log for the volume: what came before is written with it.
            for (const NameChange& change : pending) Apply(change);
            pending.clear();
            return true;
        }
        for (auto it = pending.begin(); it != pending.end();) {
            it->unflushed.erase(key);
            if (it->unflushed.empty()) {
                Apply(*it);
                it = pending.erase(it);
            } else {
                ++it;
            }
        }
        return true;
    }
    bool SpelledName(const std::string& path, std::string& name) override {
        if (Fails("spelling", path, false)) return false;
        auto found = files.find(Key(path));
        if (found == files.end()) {
            if (!HasFolder(path)) return Error(ParentExists(path) ? kFileNotFound : kPathNotFound);
            name = folders.at(Key(path));
        } else {
            name = found->second.first;
        }
        name = name.substr(name.find_last_of('\\') + 1);
        return true;
    }
    bool List(const std::string& folder, std::vector<std::string>& names) override {
        if (Fails("list", folder, false)) return false;
        if (!HasFolder(folder)) return true;
        names = Children(folder, true);
        return true;
    }
    bool ListFilesEndingIn(const std::string& folder, const std::string& suffix,
                           std::vector<std::string>& names) override {
        if (Fails("list", folder, false)) return false;
        if (!HasFolder(folder)) return Error(kPathNotFound);
        names.clear();
        for (const std::string& name : Children(folder, false)) {
            if (name.size() >= suffix.size() &&
                Key(name.substr(name.size() - suffix.size())) == Key(suffix))
                names.push_back(name);
        }
        return true;
    }
    // Follows the links on the way to `path`, as the system does.
    std::string Resolve(const std::string& path) const {
        std::string resolved = path;
        for (int hops = 0; hops < 8; ++hops) {
            bool followed = false;
            std::string key = Key(resolved);
            for (const auto& link : links) {
                if (key == link.first ||
                    key.compare(0, link.first.size() + 1, link.first + "\\") == 0) {
                    resolved = link.second + resolved.substr(link.first.size());
                    followed = true;
                    break;
                }
            }
            if (!followed) break;
        }
        return resolved;
    }
    bool FinalPath(const std::string& path, std::string& finalPath) override {
        if (Fails("final-path", path, false)) return false;
        std::string resolved = Resolve(path);
        if (!Exists(resolved)) return Error(ParentExists(resolved) ? kFileNotFound : kPathNotFound);
        finalPath = FinalSpelling(resolved);
        return true;
    }
    bool HoldFolder(const std::string& path, std::string& finalPath) override {
        if (Fails("hold-folder", path, false)) return false;
        std::string resolved = Resolve(path);
        if (!HasFolder(resolved)) return Error(HasFile(resolved) ? kAccessDenied : kFileNotFound);
        heldFolders.insert(Key(resolved));
        finalPath = FinalSpelling(resolved);
        return true;
    }
    // Where a path leads, spelled as the system gives a final path: a
    // drive's root with its backslash ("c:\\"), anything else without one.
    static std::string FinalSpelling(const std::string& resolved) {
        std::string spelled = Key(resolved);
        if (spelled.size() == 2 && spelled[1] == ':') spelled += '\\';
        return spelled;
    }
    void ReleaseFolders() override { heldFolders.clear(); }
    uint64_t NowMs() override { return nowMs; }
    void Pause(unsigned long ms) override {
        nowMs += ms;
        pausedMs += ms;
        EndHolds();
    }
    bool IsReadOnly(const std::string& path, bool& readOnly) override {
        if (Fails("attributes", path, false)) return false;
        if (!HasFile(path)) return Error(HasFolder(path) ? kAccessDenied : kFileNotFound);
        readOnly = FileAt(path).readOnly;
        return true;
    }
    void ProgramsHolding(const std::string& path, std::vector<std::string>& programs) override {
        auto found = holders.find(Key(path));
        if (found != holders.end()) programs = found->second;
    }
    bool RemoveAtRestart(const std::string& path) override {
        if (Fails("remove-at-restart", path, false)) return false;
        atRestart.push_back(path);
        return true;
    }
    bool RemovalAsked(const std::string& folder) override {
        // A list that can't be read is taken as asking for everything.
        if (Fails("removal-asked", folder, false)) return true;
        const std::string key = Key(folder);
        for (const std::string& path : atRestart) {
            const std::string asked = Key(path);
            if (asked == key || asked.compare(0, key.size() + 1, key + "\\") == 0) return true;
        }
        return false;
    }
    // The fake's ANSI code page is Latin-1: each byte is the character of
    // that number.
    bool Utf8FromAnsi(const std::string& ansi, std::string& utf8) override {
        std::string converted;
        for (unsigned char c : ansi) {
            if (c < 0x80) {
                converted += static_cast<char>(c);
            } else {
                converted += static_cast<char>(0xC0 | (c >> 6));
                converted += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        utf8 = converted;
        return true;
    }
    unsigned long LastError() override { return lastError; }
    void SetLastError(unsigned long code) override { lastError = code; }

    int appends = 0;

private:
    template <typename Partial = void (*)()>
    bool Fails(
        const char* operation, const std::string& path, bool changes_, Partial partial = [] {}) {
        MakeStartedCopies();
        if (beforeOperation) beforeOperation(*this, operation, path);
        ++operations;
        EndHolds();
        if (changes_) {
            ++changes;
            if (crashAt != 0 && changes == crashAt) {
                partial();
                // The process dies with its copying threads.
                started.clear();
                throw Crash();
            }
        }
        if ((failAt != 0 && operations == failAt) || (!failOn.empty() && failOn == operation)) {
            failOn.clear();
            failedOperation = std::string(operation) + " " + path;
            lastError = failCode;
            return true;
        }
        return false;
    }
    bool Error(unsigned long code) {
        lastError = code;
        return false;
    }
    // With copiesInParallel, some of the copies under way are made now, in
    // an order drawn.
    void MakeStartedCopies() {
        if (!copiesInParallel || makingStartedCopy) return;
        for (;;) {
            std::vector<size_t> waiting;
            for (size_t i = 0; i < started.size(); ++i)
                if (!started[i].made) waiting.push_back(i);
            if (waiting.empty() || copyRandom() % 3 != 0) return;
            MakeStartedCopy(started[waiting[copyRandom() % waiting.size()]]);
            ++copiesMadeAhead;
        }
    }
    // What a copying thread does: the copy, with a last error of its own.
    void MakeStartedCopy(StartedCopy& copy) {
        const unsigned long callersError = lastError;
        makingStartedCopy = true;
        // (A crash in it ends the process: nothing of it is kept.)
        struct Done {
            bool& making;
            ~Done() { making = false; }
        } done{makingStartedCopy};
        copy.copied = Copy(copy.from, copy.to);
        copy.code = copy.copied ? 0 : lastError;
        copy.made = true;
        if (!copy.copied && failedCopyHeldMs != 0 && ParentExists(copy.to) && !Exists(copy.to)) {
            AddFile(copy.to, "");
            Hold scan;
            scan.untilMs = nowMs + failedCopyHeldMs;
            holds[Key(copy.to)] = scan;
        }
        lastError = callersError;
    }
    // A file's name moved from `from` to `to`: one change in one folder;
    // across folders where nothing orders the writes, the new name and the
    // old one's removal each wait for their own folder's flush.
    void FileRenamed(const std::string& from, const std::string& to, const File& file) {
        if (nameOrder == NameOrder::kAny && Key(Parent(from)) != Key(Parent(to))) {
            Changed({NameChange::kLink, "", to, file, {}});
            Changed({NameChange::kUnlink, from, "", {}, {}});
        } else {
            Changed({NameChange::kMove, from, to, {}, {}});
        }
    }
    void Changed(NameChange change) {
        if (!powerCuts) return;
        for (const std::string& path : {change.from, change.to})
            if (!path.empty()) change.unflushed.insert(Key(Parent(path)));
        pending.push_back(change);
    }
    void InFlight(int id, size_t at, const std::string& bytes) {
        writeInFlight = true;
        inFlightId = id;
        inFlightAt = at;
        inFlightBytes = bytes;
    }
    static std::string Describe(const NameChange& change) {
        switch (change.kind) {
            case NameChange::kCreate:
                return "create " + change.to;
            case NameChange::kRemove:
                return "remove " + change.from;
            case NameChange::kMove:
                return "move " + change.from + " to " + change.to;
            case NameChange::kMkdir:
                return "mkdir " + change.to;
            case NameChange::kRmdir:
                return "rmdir " + change.from;
            case NameChange::kUnlink:
                return "unlink " + change.from;
            case NameChange::kLink:
                return "link " + change.to;
        }
        return "";
    }
    // A change reaches the disk: as it was made, where what it acts on is
    // there (an unordered disk may have lost what it acted on).
    void Apply(const NameChange& change) {
        switch (change.kind) {
            case NameChange::kCreate:
            case NameChange::kLink:
                durableFiles[Key(change.to)] = {change.to, change.file};
                break;
            case NameChange::kRemove:
            case NameChange::kUnlink:
                durableFiles.erase(Key(change.from));
                break;
            case NameChange::kMkdir:
                durableFolders[Key(change.to)] = change.to;
                break;
            case NameChange::kRmdir:
                durableFolders.erase(Key(change.from));
                break;
            case NameChange::kMove: {
                auto file = durableFiles.find(Key(change.from));
                if (file != durableFiles.end()) {
                    auto moved = file->second;
                    durableFiles.erase(file);
                    moved.first = change.to;
                    durableFiles[Key(change.to)] = moved;
                } else if (durableFolders.count(Key(change.from))) {
                    MoveTree(durableFiles, durableFolders, change.from, change.to);
                }
                break;
            }
        }
    }
    bool ParentOnDisk(const std::string& path) const {
        for (std::string parent = Parent(path); !parent.empty(); parent = Parent(parent))
            if (!durableFolders.count(Key(parent))) return false;
        return true;
    }
    static std::string Parent(const std::string& path) {
        size_t slash = path.find_last_of('\\');
        return slash == std::string::npos ? std::string() : path.substr(0, slash);
    }
    bool ParentExists(const std::string& path) const {
        std::string parent = Parent(path);
        return parent.empty() || HasFolder(parent);
    }
    bool Exists(const std::string& path) const { return HasFile(path) || HasFolder(path); }
    std::vector<std::string> Children(const std::string& folder, bool foldersToo) const {
        std::vector<std::string> names;
        std::string prefix = Key(folder) + "\\";
        auto add = [&](const std::string& key, const std::string& spelled) {
            if (key.compare(0, prefix.size(), prefix) != 0) return;
            if (key.find('\\', prefix.size()) != std::string::npos) return;
            names.push_back(spelled.substr(prefix.size()));
        };
        for (const auto& file : files) add(file.first, file.second.first);
        if (foldersToo)
            for (const auto& sub : folders) add(sub.first, sub.second);
        return names;
    }
    static void MoveTree(std::map<std::string, std::pair<std::string, File>>& treeFiles,
                         std::map<std::string, std::string>& treeFolders, const std::string& from,
                         const std::string& to) {
        std::string prefix = Key(from);
        std::map<std::string, std::pair<std::string, File>> movedFiles;
        for (auto it = treeFiles.begin(); it != treeFiles.end();) {
            if (it->first == prefix ||
                it->first.compare(0, prefix.size() + 1, prefix + "\\") == 0) {
                std::string spelled = to + it->second.first.substr(from.size());
                movedFiles[Key(spelled)] = {spelled, it->second.second};
                it = treeFiles.erase(it);
            } else {
                ++it;
            }
        }
        std::map<std::string, std::string> movedFolders;
        for (auto it = treeFolders.begin(); it != treeFolders.end();) {
            if (it->first == prefix ||
                it->first.compare(0, prefix.size() + 1, prefix + "\\") == 0) {
                std::string spelled = to + it->second.substr(from.size());
                movedFolders[Key(spelled)] = spelled;
                it = treeFolders.erase(it);
            } else {
                ++it;
            }
        }
        treeFiles.insert(movedFiles.begin(), movedFiles.end());
        treeFolders.insert(movedFolders.begin(), movedFolders.end());
    }
};

}  // namespace fake
