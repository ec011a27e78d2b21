// The upgrade's decision chain, from the product search to the result. The
// application object runs it once, handing it the run's options and state and
// itself as the host the sequence ends the run through.
#pragma once

#include "app/command_line.h"
#include "app/run_outcome.h"
#include "install/failed_step.h"
#include "ui/message_lookup.h"

// The caption of the program's own boxes, fixed as their texts are: the
// failure report, the usage, the question about held files.
constexpr char kProgramBoxCaption[] = "Orvexa Upgrade";

class CStatusDlg;
class UpdateContext;
struct RunReport;
struct UpdatePlan;

// What the sequence asks of the program that runs it: to end the run, to
// report a failure, to show or hide the status window, and to refuse a
// /log file the update writes. Kept to these so that the sequence needs
// nothing else of the program.
class SequenceHost {
public:
    // Records the outcome and its exit code; a run with arguments also logs
    // the outcome.
    virtual void EndWith(RunOutcome outcome) = 0;
    // Reports the current last-error code (in a box when the run may show
    // one, and in the log) and ends the run as failed. `failed` names the
    // step and file for the run's event; `updateNotUndone` tells that a
    // failed update could not be fully rolled back.
    virtual void ReportFailure(const FailedStep& failed = FailedStep(),
                               bool updateNotUndone = false) = 0;
    // True: create, show and paint the status window, then pause a second.
    // False: hide and destroy it when it exists, keeping the last-error code.
    virtual void ShowStatus(bool show) = 0;
    // Ends the run as a usage error when the /log file is one the update
    // writes (its own log, or a file it replaces). True when it did.
    virtual bool RefuseLogOverTheUpdate(const UpdatePlan& plan) = 0;
    // The texts of the run's message table, as the dialogs look them up.
    virtual MessageLookup Messages() const = 0;

protected:
    ~SequenceHost() = default;
};

class UpgradeSequence {
public:
    // Everything is the caller's and outlives the sequence: the run's
    // options, its loaded configuration, the status window (created and
    // destroyed through `host`), and the report the sequence adds what it
    // learns to (the product code and version, the log's path).
    UpgradeSequence(const RunOptions& options, UpdateContext& context, CStatusDlg& statusDlg,
                    RunReport& report, SequenceHost& host);
    UpgradeSequence(const UpgradeSequence&) = delete;
    UpgradeSequence& operator=(const UpgradeSequence&) = delete;

    // Every path ends the program; only declining the upgrade (or cancelling
    // it at the question about held files) answers true.
    bool Run();

private:
    // True when boxes and dialogs may be shown (no /quiet or /passive).
    bool AsksUser() const { return options_.ui == UiLevel::kFull; }
    // Gives the plan the /filewait given (the default otherwise).
    void ApplyFileWait(UpdatePlan& plan) const;
    // Logs the restart switch given, once the installation's log is open.
    void LogRestartSwitch() const;

    const RunOptions& options_;
    UpdateContext& context_;
    CStatusDlg& statusDlg_;
    RunReport& report_;
    SequenceHost& host_;
};
