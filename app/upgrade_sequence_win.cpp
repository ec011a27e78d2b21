#include "app/upgrade_sequence_win.h"

#include <string>

#include "app/event_text.h"
#include "app/held_files_box_win.h"
#include "app/status_progress_win.h"
#include "config/message_keys.h"
#include "config/update_context.h"
#include "install/content_install_win.h"
#include "log/upgrade_log.h"
#include "platform/handles_win.h"
#include "platform/named_lock.h"
#include "platform/named_lock_win.h"
#include "platform/path_services_win.h"
#include "platform/window_services_win.h"
#include "product/installed_product.h"
#include "product/version_fields.h"
#include "res/version.h"
#include "ui/msg_dialog_win.h"
#include "ui/status_dialog_win.h"
#include "platform/code_page.h"
#include "platform/system_error_win.h"

namespace {

constexpr unsigned kRefusalBoxFlags = MB_SETFOREGROUND | MB_ICONERROR | MB_OK;           // 0x10010
constexpr unsigned kConsentBoxFlags = MB_SETFOREGROUND | MB_ICONQUESTION | MB_OKCANCEL;  // 0x10021

void ShowMessageDialog(BOOL showDownload, BOOL showHelp, const std::string& text,
                       const std::string& caption, const MessageLookup& messages) {
    CMsg dialog(nullptr, showDownload, showHelp, messages);
    dialog.m_strText = text;
    dialog.m_strCaption = caption;
    dialog.DoModal();
}

void ShowRefusal(const std::string& text, const std::string& caption) {
    platform::ShowMessageBox(platform::ForegroundWindow(), text.c_str(), caption.c_str(),
                             kRefusalBoxFlags);
}

// The log lines of the restart switches. Nothing this program installs needs
// a restart, so no run restarts the computer whatever the switch says.
constexpr char kNoRestartLine[] = "Restart: /norestart given; the computer will not be restarted.";
constexpr char kPromptRestartLine[] =
    "Restart: /promptrestart given; the user would be asked before a restart.";
constexpr char kForceRestartLine[] =
    "Restart: /forcerestart given, but nothing needs a restart; the computer will not be "
    "restarted.";

}  // namespace

UpgradeSequence::UpgradeSequence(const RunOptions& options, UpdateContext& context,
                                 CStatusDlg& statusDlg, RunReport& report, SequenceHost& host)
    : options_(options), context_(context), statusDlg_(statusDlg), report_(report), host_(host) {}

void UpgradeSequence::ApplyFileWait(UpdatePlan& plan) const {
    if (options_.fileWaitSeconds >= 0)
        plan.fileWaitMs = static_cast<unsigned long>(options_.fileWaitSeconds) * 1000;
}

void UpgradeSequence::LogRestartSwitch() const {
    switch (options_.restart) {
        case RestartChoice::kNotGiven:
            break;
        case RestartChoice::kNoRestart:
            UpgradeLog::Write("%s", kNoRestartLine);
            break;
        case RestartChoice::kPromptRestart:
            UpgradeLog::Write("%s", kPromptRestartLine);
            break;
        case RestartChoice::kForceRestart:
            UpgradeLog::Write("%s", kForceRestartLine);
            break;
    }
}

bool UpgradeSequence::Run() {
    // One text for every message looked up for a box, a dialog or a log line:
    // a key missing from the configuration leaves the previous text in place.
    std::string message;
    std::string caption;

    // Without Windows Installer no search can say anything: that is a
    // failure, not "not installed".
    if (!WindowsInstallerAvailable()) {
        host_.ReportFailure({"loading Windows Installer (msi.dll)"});
        return false;
    }
    InstalledProduct product;
    context_.LookupMessage(message_key::kTitle, caption);
    if (!product.found) {
        context_.LookupMessage(message_key::kNotInstalled, message);
        if (AsksUser()) ShowMessageDialog(TRUE, FALSE, message, caption, host_.Messages());
        host_.EndWith(RunOutcome::kNotInstalled);
        return false;
    }
    report_.productCode = product.productCode;

    std::string installLocation;
    if (!product.GetInstallLocation(installLocation)) {
        host_.ReportFailure({"reading the installation folder from Windows Installer"});
        return false;
    }
    // One run at a time per installation, taken before anything of it is
    // touched: a second run must neither share the log nor read the journal
    // of the run in progress, and its plan is made from a folder no other
    // run is changing.
    platform::NamedLock oneRunAtATime;
    bool locked = oneRunAtATime.Take(InstallationLockName(installLocation));
    DWORD lockError = locked ? ERROR_SUCCESS : ::GetLastError();
    // What the run will do, worked out once and used by every step below.
    UpdatePlan plan = MakeUpdatePlan(context_, product, installLocation);
    ApplyFileWait(plan);
    // The /log file must not be the installation's log or a file the update
    // replaces: refused as a usage error before anything is written to it,
    // even the outcome of a run that finds the lock taken.
    if (host_.RefuseLogOverTheUpdate(plan)) return false;
    if (!locked) {
        platform::SetLastErrorCode(lockError);
        if (lockError != ERROR_ALREADY_EXISTS) {
            host_.ReportFailure(
                {"taking the lock that keeps one run at a time in", installLocation});
            return false;
        }
        std::string busyText;
        platform::SystemErrorText(ERROR_INSTALL_ALREADY_RUNNING, busyText);
        while (!busyText.empty() && (busyText.back() == '\n' || busyText.back() == '\r'))
            busyText.pop_back();
        if (AsksUser()) ShowRefusal(busyText, caption);
        host_.EndWith(RunOutcome::kAnotherRun);
        return false;
    }
    std::string logPath;
    if (!UpgradeLog::PathFor(installLocation.c_str(), logPath)) logPath = installLocation;
    if (!UpgradeLog::Open(installLocation.c_str())) {
        host_.ReportFailure({"opening the log", logPath});
        return false;
    }
    report_.logPath = logPath;
    LogRestartSwitch();
    if (product.IsRunning()) {
        context_.LookupMessage(message_key::kRunning, message);
        if (AsksUser()) ShowRefusal(message, caption);
        host_.EndWith(RunOutcome::kProductRunning);
        return false;
    }

    // A run that was killed mid-copy left its journal: with Orvexa's files
    // free now, put the installation back before anything else.
    bool rolledBack = false;
    FailedStep failed;
    if (!RecoverInterruptedUpdate(plan, rolledBack, failed)) {
        failed.NoteFirst("rolling back an interrupted update in", installLocation);
        host_.ReportFailure(failed);
        return false;
    }
    // Undoing that run may have put back files the plan was made from
    // (RAZoro.ini among them): it is made again from what is there now.
    if (rolledBack) {
        plan = MakeUpdatePlan(context_, product, installLocation);
        ApplyFileWait(plan);
    }

    std::string maximum = context_.maxVersion;
    std::string minimum = context_.minVersion;
    std::string installedVersion;
    // A version that can't be read is refused: the range can't vouch for it.
    bool versionRead = product.GetVersion(installedVersion) && !installedVersion.empty();
    report_.productVersion = installedVersion;
    if (!versionRead ||
        !VersionInRange(installedVersion, minimum, maximum, &platform::IsAnsiLeadByte)) {
        context_.LookupMessage(message_key::kVersionError, message);
        if (AsksUser()) ShowRefusal(message, caption);
        host_.EndWith(versionRead ? RunOutcome::kVersionOutOfRange
                                  : RunOutcome::kVersionUnreadable);
        return false;
    }

    // A sealed package's files are checked before the user is asked: a
    // damaged download is refused with nothing changed.
    if (!VerifySealedPayload(context_, plan, failed)) {
        host_.ReportFailure(failed);
        return false;
    }

    std::string consent;
    if (!context_.LookupMessage(message_key::kAskUser, consent)) {
        // Whatever code earlier calls left says nothing about this failure.
        platform::SetLastErrorCode(ERROR_INVALID_DATA);
        host_.ReportFailure({"reading the consent's text (askuser) in", context_.configPath});
        return false;
    }
    // Unattended runs take consent as given.
    if (AsksUser() && platform::ShowMessageBox(nullptr, consent.c_str(), caption.c_str(),
                                               kConsentBoxFlags) == IDCANCEL) {
        host_.EndWith(RunOutcome::kDeclined);
        return true;
    }

    // From here until the update is final or undone, Windows is asked not
    // to end the session (the status window answers it, from the moment it
    // exists).
    if (options_.ui != UiLevel::kQuiet) {
        statusDlg_.SetUpdateUnderWay(true);
        host_.ShowStatus(true);
    }
    context_.LookupMessage(message_key::kUpdateStart, message);
    UpgradeLog::WriteConfigured(message.c_str(), kToolVersion);
    StatusProgress progress(statusDlg_);
    bool statusShown = statusDlg_.GetSafeHwnd() != nullptr;
    // The result is shown as soon as the update is final; the old files it
    // replaced are deleted after that.
    auto updated = [&]() {
        statusDlg_.SetUpdateUnderWay(false);
        if (statusShown) progress.Finished();
        host_.ShowStatus(false);
        context_.LookupMessage(message_key::kInstallSuccess, message);
        if (AsksUser()) ShowMessageDialog(FALSE, TRUE, message, caption, host_.Messages());
        context_.LookupMessage(message_key::kUpdateComplete, message);
        UpgradeLog::WriteConfigured(message.c_str(), kToolVersion);
    };
    // Files that other programs hold past a short grace, before anything
    // changes, are put to the user in a box over the status window; an
    // unattended run waits its budget out and fails as it always has.
    HeldFilesBox heldFilesBox(statusDlg_.GetSafeHwnd(), plan.owner.folder, kProgramBoxCaption);
    CopyFailure failure;
    if (!CopyContent(context_, plan, statusShown ? &progress : nullptr,
                     AsksUser() ? &heldFilesBox : nullptr, updated, failure)) {
        statusDlg_.SetUpdateUnderWay(false);
        host_.ShowStatus(false);
        // The user's own choice, logged by the copy: no failure to report.
        if (failure.cancelled) {
            host_.EndWith(RunOutcome::kCancelled);
            return true;
        }
        host_.ReportFailure(failure.failed, failure.rollbackIncomplete);
        return false;
    }
    host_.EndWith(RunOutcome::kUpdated);
    return false;
}
