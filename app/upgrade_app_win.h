// The application object: start-up, the failure report, the run's event and
// teardown. It runs the upgrade sequence (upgrade_sequence_win.h) as that
// sequence's host.
#pragma once

#include "app/command_line.h"
#include "app/event_text.h"
#include "app/run_outcome.h"
#include "app/upgrade_sequence_win.h"
#include "install/failed_step.h"
#include "platform/framework_win.h"
#include "ui/message_lookup.h"
#include "ui/status_dialog_win.h"

class InstalledProduct;
class UpdateContext;
struct UpdatePlan;

class COVUpgradeApp : public CWinApp, private SequenceHost {
public:
    COVUpgradeApp();
    ~COVUpgradeApp() override;
    const char* GetRuntimeClassName() const override { return "COVUpgradeApp"; }

    bool InitInstance() override { return RunUpgrade(); }
    // The run's outcome as a Windows Installer exit code (see ExitCode).
    int ExitInstance() override { return m_exitCode; }

    // Creates and loads the configuration, runs the upgrade sequence, then
    // writes the run's one entry in the Application event log. True only
    // when the user declined the upgrade (or cancelled it at the question
    // about held files).
    virtual bool RunUpgrade();

    // Shows the system's text for the current last-error code in an error box
    // (and logs it when the log is open). Call it right after the failure.
    // `failed` names the step and file for the run's event, where known.
    // `updateNotUndone` adds to the log line that a failed update could not
    // be fully rolled back.
    // Unattended runs show no box; the run ends with kExitFailed.
    void ReportFailure(const FailedStep& failed = FailedStep(),
                       bool updateNotUndone = false) override;
    // The same report for a run that ends with `outcome` (a failure's).
    void ReportFailureEndingWith(RunOutcome outcome, const FailedStep& failed);

    // True: create, show and paint the status window, then pause a second.
    // False: hide and destroy it when it exists.
    void ShowStatus(bool show) override;

    // The texts of the run's message table, as the dialogs look them up:
    // empty for a key the table lacks, and before the table is loaded.
    MessageLookup Messages() const override;

    CStatusDlg m_statusDlg;

private:
    bool RunSteps();
    void HideStatusIfShown();
    // The usage for /? and for a command line not understood: in a box when
    // the run may show one, and in the /log file and on standard error.
    bool ShowUsage();
    // True when the /log file is the installation's log or a file the update
    // writes (looked up for a run that ends before it finds the product).
    bool LogCopyIsAFileOfTheUpdate();
    // Ends the run as a usage error when the /log file is one the update
    // writes (its own log, or a file it replaces). True when it did.
    bool RefuseLogOverTheUpdate(const UpdatePlan& plan) override;
    // In a release build, ends the run with the failure report
    // (ERROR_INVALID_DATA) when the program carries no seal. True when it did.
    bool RefuseUnsealedRelease();
    // Records the outcome and its exit code; a run with arguments also logs
    // the outcome.
    void EndWith(RunOutcome outcome) override;
    // Records the outcome and its exit code only (a run that has no log to
    // tell, or must not write to it).
    void Settle(RunOutcome outcome);
    // Writes the run's entry in the Application event log from m_report.
    // Never changes the outcome or the exit code: a failure to write it is
    // only logged.
    void WriteRunEvent();
    // True when boxes and dialogs may be shown (no /quiet or /passive).
    bool AsksUser() const { return m_options.ui == UiLevel::kFull; }

    RunOptions m_options;
    int m_exitCode = kExitFailed;
    // What the run learned, for its event: filled in as the run goes.
    RunReport m_report;
};
