// What the journal tells its owner as it goes: each step of a rollback,
// the waits for files other programs hold, the question put about them,
// and what a finished run leaves behind. The copy's log and recovery's
// each listen (install/content_install.h, install/journal_recovery.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "install/held_files_prompt.h"

// Told about each step of a rollback, in the order they are undone. Every
// call leaves the thread's last error as it found it.
class RollbackListener {
public:
    virtual ~RollbackListener() = default;
    // A moved-aside file is back at `path`.
    virtual void Restored(const std::string& path) = 0;
    // A file that the update added at `path` is gone again.
    virtual void Removed(const std::string& path) = 0;
    // Undoing the step for `path` failed with `code`; the journal is kept.
    virtual void Failed(const std::string& path, unsigned long code) = 0;
    // The folder `path` lay in is gone (someone removed it after the run
    // was stopped): its old file is not put back, folders are never made.
    virtual void FolderGone(const std::string& path) = 0;
    // The old files whose folders are gone are kept in the journal's
    // folder, set aside as `folder` (empty: it could not be renamed, and
    // they go with the journal).
    virtual void KeptAside(const std::string& folder) = 0;
    // Every step is undone, but `path` in the journal's folder could not be
    // removed (`code`: held open by another program, say); the next run
    // removes it.
    virtual void LeftInJournal(const std::string& path, unsigned long code) = 0;
    // A step on `path` waited `ms` for another program to let go of it;
    // `freed` tells whether it did within the budget.
    virtual void WaitedFor(const std::string& path, uint64_t ms, bool freed) = 0;
    // `path` is still held once its budget is spent; `programs` names who
    // holds it where the system can tell (often no one, also when someone
    // does).
    virtual void HeldBy(const std::string& path, const std::vector<std::string>& programs) = 0;
    // `path` can't be replaced for a reason no hold explains (`code`: an
    // access list that denies it, say); found before anything changed.
    virtual void CantBeReplaced(const std::string& path, unsigned long code) = 0;
    // Before anything changed, `held` stayed held past the grace: the user
    // is asked to close the programs that hold them.
    virtual void AskedToClose(const std::vector<HeldFile>& held) = 0;
    // The user's answer, or kFreed when the files came free meanwhile;
    // `held` are those still held at the last look.
    virtual void Answered(HeldFilesPrompt::Answer answer, const std::vector<HeldFile>& held) = 0;
    // What a finished run left in the journal (`code` tells why): removed
    // when the computer next starts (`atRestart`, once asked), or else by
    // the next run.
    virtual void LeftUntilRestart(const std::string& path, unsigned long code, bool atRestart) = 0;
};
