// How the journal waits out files that other programs hold: a step that
// fails in a way a hold explains is taken again within the budgets
// (install/hold_waits.h), and before anything changes every file the run
// will replace is opened once as its replacement will need it, waited for,
// and, in a run that can ask, put to the person at the keyboard. Pure
// logic, over JournalFiles; a run and recovery of an earlier one each go
// through one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "install/held_files_prompt.h"
#include "install/hold_waits.h"
#include "install/journal_files.h"
#include "install/rollback_listener.h"

class HeldFileWaits {
public:
    // `listener`, when given, hears of each wait, of who holds what, and of
    // the question put about held files.
    HeldFileWaits(JournalFiles& files, RollbackListener* listener, const HoldWaits& waits)
        : files_(files), listener_(listener), waits_(waits) {}
    HeldFileWaits(const HeldFileWaits&) = delete;
    HeldFileWaits& operator=(const HeldFileWaits&) = delete;

    // Runs `step`, a change to `path`, again while it fails in a way another
    // program's hold explains, within the budgets; the same step each time.
    template <typename Step>
    bool Waiting(const std::string& path, Step step) {
        return step() || WaitOut(path, [&step]() { return step(); });
    }
    // After `step` failed (its code the last error): takes it again after
    // each pause while a hold explains the failure and the budgets allow.
    // `opening`: the step only opens the file (the check before the first
    // change), where access denied is a hold's doing only for a file being
    // deleted; for a rename or a delete, on any file that is not read-only.
    // `within`: the waits to go by (null: the run's).
    bool WaitOut(const std::string& path, const std::function<bool()>& step, bool opening = false,
                 HoldWaits* within = nullptr);

    // See InstallJournal::WaitUntilFree.
    bool WaitUntilFree(const std::vector<std::string>& paths, std::string& held,
                       HeldFilesPrompt* prompt);
    // True once the user cancelled the run at the prompt of WaitUntilFree.
    bool Cancelled() const { return cancelled_; }

    // The waits for held files so far, against their budgets.
    const HoldWaits& Budgets() const { return waits_; }
    // A rollback of the run's own changes starts a budget of its own.
    void ForgetSpent() { waits_.ForgetSpent(); }

private:
    // One file of the check before any change, after its first open as its
    // replacement needs it failed: waited for within `within` (null: the
    // run's budgets), then free (or not there), still held, or refused for
    // a reason no hold explains (the listener told the code, which stays
    // the last error).
    enum class Look { kFree, kHeld, kRefused };
    Look WaitedLook(const std::string& path, HoldWaits* within);
    // The check before any change for a run that can ask: each of `paths`
    // that is held is waited for until the grace after the first look is
    // over, and those still held then are added to `held`. False, with
    // `refused` naming it, for one that can't be opened so for a reason no
    // hold explains (the listener told the code).
    bool FreeWithinGrace(const std::vector<std::string>& paths, std::vector<HeldFile>& held,
                         std::string& refused);

    JournalFiles& files_;
    RollbackListener* listener_;
    HoldWaits waits_;
    // Whether the last failure WaitOut met is one another program's hold explains.
    bool lastFailureHeld_ = false;
    bool cancelled_ = false;  // the user cancelled at the held files' prompt
};
