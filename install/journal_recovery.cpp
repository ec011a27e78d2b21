// Rollback and recovery, in one home: a failed run's rollback, and what the
// next run does with every journal an earlier one left behind.
#include "install/journal_recovery.h"

#include <cstdlib>
#include <cstring>

#include "install/journal_names.h"
#include "platform/error_codes.h"
#include "platform/text_rules.h"

InstallJournal::Found InstallJournal::Load(unsigned number, JournalOwner* foreignOwner) {
    Reset();
    oldFilesWithoutFolder_ = false;
    loaded_ = true;
    folder_.Use(number);
    switch (files_.Probe(folder_.PathOf(number))) {
        case JournalFiles::Kind::Missing:
            return Found::kNothing;
        case JournalFiles::Kind::Folder:
            break;
        case JournalFiles::Kind::File:
            return Found::kNotAJournal;
        case JournalFiles::Kind::Unknown:
            return Found::kUnreadable;
    }
    // A journal's name that is a link (or a junction) leads elsewhere: it
    // is never read, undone or removed through, only stepped around.
    if (!IsOwnFolder(folder_.PathOf(number))) return Found::kNotAJournal;
    started_ = true;
    flushes_.LookAt(owner_.folder);
    switch (files_.Probe(folder_.RecordPath())) {
        case JournalFiles::Kind::Missing:
            return Found::kCleanUp;  // committed, not yet cleaned
        case JournalFiles::Kind::File:
            break;
        case JournalFiles::Kind::Folder:
            files_.SetLastError(error_code::kInvalidData);
            return Found::kUnreadable;
        case JournalFiles::Kind::Unknown:
            return Found::kUnreadable;
    }
    std::string text;
    const std::string recordPath = folder_.RecordPath();
    if (!waits_.Waiting(recordPath, [&]() { return files_.ReadAll(recordPath, text); }))
        return Found::kUnreadable;
    // An earlier release's record names its paths in the ANSI code page.
    // (Whole lines only: a torn last line may end inside a character.)
    if (IsAnsiRecord(text)) {
        std::string whole = text.substr(0, text.substr(0, text.find('\0')).rfind('\n') + 1);
        if (!files_.Utf8FromAnsi(whole, text)) {
            files_.SetLastError(error_code::kInvalidData);
            return Found::kUnreadable;
        }
    }
    JournalRecord record;
    if (!ParseJournalRecord(text, record, kJournalText)) {
        files_.SetLastError(error_code::kInvalidData);
        return Found::kUnreadable;
    }
    if (!record.complete || record.lines.empty()) return Found::kEmpty;
    bool ours = SameIgnoringCase(record.owner.productCode, owner_.productCode) &&
                IsInstallationFolder(record.owner.folder);
    if (!ours) {
        if (foreignOwner != nullptr) *foreignOwner = record.owner;
        started_ = false;
        return Found::kForeign;
    }
    lines_ = record.lines;
    tookSteps_ = true;
    if (!ReadUndoneMarks(StepsInTakenOrder(lines_).size())) return Found::kUnreadable;
    return Found::kInterrupted;
}

bool InstallJournal::SetAside(std::string& newName) {
    for (unsigned number = 1; number < journal_names::kSetAsideNames; ++number) {
        std::string name = owner_.folder + journal_names::kSetAsideName + std::to_string(number);
        JournalFiles::Kind kind = files_.Probe(name);
        if (kind == JournalFiles::Kind::Unknown) return false;
        if (kind != JournalFiles::Kind::Missing) continue;
        if (!files_.Move(folder_.Named(), name)) return false;
        newName = name;
        return true;
    }
    files_.SetLastError(error_code::kAlreadyExists);
    return false;
}

// Undoes exactly what the step did, found out from the journal's files: a
// step that was never taken (its old file not in the journal, or its new
// file still there) leaves its target as it is, whatever it holds now.
InstallJournal::Undone InstallJournal::UndoStep(const JournalLine& step, RollbackListener& listener,
                                                unsigned long* firstFailure) {
    std::string target = owner_.folder + step.target;
    auto fail = [&]() {
        unsigned long code = files_.LastError();
        if (firstFailure != nullptr && *firstFailure == 0) *firstFailure = code;
        listener.Failed(target, code);
        return Undone::kFailed;
    };
    if (!step.moved) {
        // Without the mark the step never came to putting its new file in
        // place; with the new file still in the journal it never did: what
        // is at the target now is not the update's.
        JournalFiles::Kind mark =
            files_.Probe(folder_.StepFile(step.index, journal_names::kAddingSuffix));
        if (mark == JournalFiles::Kind::Unknown) return fail();
        if (mark == JournalFiles::Kind::Missing) return Undone::kNothingToDo;
        JournalFiles::Kind fresh =
            files_.Probe(folder_.StepFile(step.index, journal_names::kNewSuffix));
        if (fresh == JournalFiles::Kind::Unknown) return fail();
        if (fresh != JournalFiles::Kind::Missing) return Undone::kNothingToDo;
        JournalFiles::Kind kind = files_.Probe(target);
        // Missing: the copy never made it. A folder: the copy never makes one.
        if (kind == JournalFiles::Kind::Missing || kind == JournalFiles::Kind::Folder)
            return Undone::kNothingToDo;
        if (kind != JournalFiles::Kind::File ||
            !waits_.Waiting(target, [&]() { return files_.Remove(target); }))
            return fail();
        flushes_.Changed(target);
        listener.Removed(target);
        return Undone::kRemoved;
    }
    std::string backup = folder_.StepFile(step.index, journal_names::kOldSuffix);
    JournalFiles::Kind kind = files_.Probe(backup);
    if (kind == JournalFiles::Kind::Missing) {
        // Kept by a second name: unless the new file took the target's name
        // (the old one is still there), that name goes back.
        backup = folder_.StepFile(step.index, journal_names::kLinkedSuffix);
        kind = files_.Probe(backup);
        bool same = false;
        if (kind == JournalFiles::Kind::File && files_.Probe(target) == JournalFiles::Kind::File) {
            if (!files_.SameFile(target, backup, same)) return fail();
            // The second name goes, so that this undo, done again after an
            // earlier step's undo has put another file there, finds nothing.
            if (same) {
                if (!files_.Remove(backup)) return Undone::kNameLeft;
                flushes_.Changed(backup);
                return Undone::kNothingToDo;
            }
        }
    }
    // No old file: the step was recorded but never taken, or was undone already.
    if (kind == JournalFiles::Kind::Missing) return Undone::kNothingToDo;
    if (kind != JournalFiles::Kind::File) return fail();
    // The old file must be free to move before anything of the target
    // changes: an old file that another program holds leaves the update's
    // file in place, and the journal for the next run, never neither.
    if (!waits_.Waiting(backup, [&]() { return files_.CanReplace(backup); })) return fail();
    switch (files_.Probe(target)) {
        case JournalFiles::Kind::Missing: {
            // Its folder removed meanwhile: the step can't be undone, and
            // must not keep every later update from running. Folders are
            // never made; the old file goes with the journal.
            JournalFiles::Kind folder = files_.Probe(FolderOfPath(target, kJournalText));
            if (folder == JournalFiles::Kind::Unknown) return fail();
            if (folder != JournalFiles::Kind::Folder) {
                // (Kept, not deleted: the folder may come back, renamed or
                // restored, and the old file with it by hand.)
                listener.FolderGone(target);
                oldFilesWithoutFolder_ = true;
                return Undone::kNothingToDo;
            }
            // Something else removed the file meanwhile: simply restored.
            if (!waits_.Waiting(target, [&]() { return files_.Move(backup, target); }))
                return fail();
            break;
        }
        case JournalFiles::Kind::File:
            // One rename over what the update put there: the name is never
            // missing.
            if (waits_.Waiting(target, [&]() { return files_.Replace(backup, target); })) break;
            // A read-only target can't be renamed over: it goes first, then
            // the old file takes its name. Any other failure (the old copy
            // held since it was checked, a target still held) leaves the
            // update's file in place, never neither.
            {
                unsigned long code = files_.LastError();
                bool readOnly = false;
                if (code == error_code::kFileNotFound) {
                    // The target went meanwhile (a delete that was pending
                    // while it was held): simply restored.
                    if (!waits_.Waiting(target, [&]() { return files_.Move(backup, target); }))
                        return fail();
                    break;
                }
                if (code != error_code::kAccessDenied || !files_.IsReadOnly(target, readOnly) ||
                    !readOnly) {
                    files_.SetLastError(code);
                    return fail();
                }
            }
            if (!files_.Remove(target)) return fail();
            flushes_.Changed(target);
            if (!waits_.Waiting(target, [&]() { return files_.Move(backup, target); }))
                return fail();
            break;
        case JournalFiles::Kind::Folder:
            // The update never makes a folder: not one to remove.
            files_.SetLastError(error_code::kAccessDenied);
            return fail();
        case JournalFiles::Kind::Unknown:
            return fail();
    }
    flushes_.Changed(backup);
    flushes_.Changed(target);
    listener.Restored(target);
    return Undone::kRestored;
}

bool InstallJournal::MarkUndone(size_t from) {
    std::string mark = folder_.Path() + journal_names::kUndoneMark + std::to_string(from);
    if (files_.Probe(mark) == JournalFiles::Kind::File) return true;
    if (!files_.CreateMark(mark)) return false;
    flushes_.Changed(mark);
    return true;
}

// The furthest a rollback that was itself interrupted got.
bool InstallJournal::ReadUndoneMarks(size_t steps) {
    undoneFrom_ = SIZE_MAX;
    std::vector<std::string> names;
    if (!files_.List(folder_.Named(), names)) return false;
    const size_t prefix = std::strlen(journal_names::kUndoneMark);
    for (const std::string& name : names) {
        if (name.compare(0, prefix, journal_names::kUndoneMark) != 0) continue;
        const char* digits = name.c_str() + prefix;
        char* end = nullptr;
        unsigned long from = std::strtoul(digits, &end, 10);
        if (end == digits || *end != '\0' || from > steps) {
            files_.SetLastError(error_code::kInvalidData);
            return false;
        }
        if (from < undoneFrom_) undoneFrom_ = from;
    }
    return true;
}

bool InstallJournal::RollBack(RollbackListener& listener, unsigned long* firstFailure) {
    if (firstFailure != nullptr) *firstFailure = 0;
    // Nothing is written into the journal while its steps are undone and
    // its folder removed.
    {
        LastErrorKept kept(files_);
        files_.AbandonCopies();
    }
    if (!started_) {
        EndRun();
        return true;
    }
    folder_.CloseRecord();
    // Undoing a run's own steps gets a budget of its own: a run that failed
    // because holds used up its time must still be able to wait out a
    // scanner's glance. What earlier runs left shares one budget, whatever
    // their number (see RecoverInterruptedUpdates).
    if (!loaded_) waits_.ForgetSpent();
    // The same order whether the steps are this run's or read back from
    // disk: undoing is the same in both.
    std::vector<JournalLine> order = StepsInTakenOrder(lines_);
    size_t end = undoneFrom_ < order.size() ? undoneFrom_ : order.size();
    bool complete = true;
    bool removedSinceMark = false;
    for (size_t i = end; i-- > 0;) {
        // Undoing an added file's step again would delete what a restore
        // brought back: before a restore follows such steps, the progress so
        // far is marked, so that a rollback interrupted after it never
        // undoes them again.
        // A mark must not pass over a step that failed: after a failure the
        // pass goes on only up to the next restore, and the next run goes
        // on from the last mark.
        if (order[i].moved && removedSinceMark) {
            if (!complete || !MarkUndone(i + 1)) {
                if (complete && firstFailure != nullptr && *firstFailure == 0)
                    *firstFailure = files_.LastError();
                if (complete)
                    listener.Failed(folder_.Path() + journal_names::kUndoneMark,
                                    files_.LastError());
                EndRun();
                return false;
            }
            removedSinceMark = false;
        }
        Undone undone = UndoStep(order[i], listener, firstFailure);
        // Where nothing orders name changes, a power loss could otherwise
        // take back the halves of several restores at once.
        flushes_.Settle();
        if (undone == Undone::kFailed) complete = false;
        // An added file's step, whatever it found, a failed step (it may
        // have removed its target first) and one whose second name is left
        // would act again on a file that a later restore brings back.
        if (!order[i].moved || undone == Undone::kFailed || undone == Undone::kNameLeft)
            removedSinceMark = true;
    }
    EndRun();
    if (!complete) return false;
    // Only a fully undone run may lose its record.
    if (!folder_.RetireRecord()) {
        if (firstFailure != nullptr && *firstFailure == 0) *firstFailure = files_.LastError();
        listener.Failed(folder_.RecordPath(), files_.LastError());
        return false;
    }
    // The record goes to the disk before the marks do: a record without the
    // mark of how far its rollback got would undo steps again.
    flushes_.Changed(folder_.RecordPath());
    flushes_.Settle();
    // An old file whose folder is gone stays, in the journal's folder set
    // aside under a name no run reads as a journal.
    if (oldFilesWithoutFolder_) {
        std::string keptIn;
        bool setAside = SetAside(keptIn);
        listener.KeptAside(setAside ? keptIn : std::string());
        if (setAside) {
            Reset();
            return true;
        }
    }
    // What is left is clean-up; a part that can't go now is named, and the
    // next run finishes it.
    std::string left;
    if (!RemoveJournalFolder(&left)) listener.LeftInJournal(left, files_.LastError());
    Reset();
    return true;
}

bool RecoverInterruptedUpdates(JournalFiles& files, const JournalOwner& owner, RecoveryLog& log,
                               const HoldWaits& waits) {
    // Every journal found waits within what is left of one budget.
    HoldWaits shared = waits;
    for (unsigned number = 0; number < journal_names::kFolderNames; ++number) {
        InstallJournal journal(files, owner, &log, shared);
        struct PassOn {
            HoldWaits& to;
            const InstallJournal& from;
            ~PassOn() { to = from.Waits(); }
        } passOn{shared, journal};
        JournalOwner foreign;
        InstallJournal::Found found = journal.Load(number, &foreign);
        std::string folder = journal.FolderPath(number);
        switch (found) {
            case InstallJournal::Found::kNothing:
            case InstallJournal::Found::kNotAJournal:
                break;
            case InstallJournal::Found::kUnreadable:
                log.JournalUnreadable(folder);
                return false;
            case InstallJournal::Found::kForeign: {
                std::string newName;
                journal.SetAside(newName);
                log.ForeignJournalSetAside(folder, foreign, newName);
                break;
            }
            case InstallJournal::Found::kCleanUp:
            case InstallJournal::Found::kEmpty:
            case InstallJournal::Found::kInterrupted: {
                std::string refused;
                if (found == InstallJournal::Found::kInterrupted &&
                    !journal.CheckRecordedWrites(refused)) {
                    LastErrorKept failure(files);
                    log.WriteRefused(refused, files.LastError() == JournalFiles::kLeadsOutside);
                    return false;
                }
                unsigned long failure = 0;
                if (!journal.RollBack(log, &failure)) {
                    log.RollbackIncomplete(folder);
                    files.SetLastError(failure != 0 ? failure : error_code::kInvalidData);
                    return false;
                }
                if (found == InstallJournal::Found::kInterrupted) log.InterruptedRolledBack();
                if (found == InstallJournal::Found::kEmpty) log.EmptyJournalRemoved(folder);
                if (files.Probe(folder) != JournalFiles::Kind::Missing) log.LeftoverKept(folder);
                break;
            }
        }
    }
    return true;
}
