// The content installation's lines in RIZezuvu.log: what the copy and the
// recovery of an interrupted run report, and their rollbacks. Every line
// keeps the thread's last error (UpgradeLog::Write does), as the log
// interfaces require.
#pragma once

#include <string>
#include <vector>

#include "config/message_keys.h"
#include "config/package_names.h"
#include "config/update_context.h"
#include "install/content_install.h"
#include "install/failed_step.h"
#include "install/journal_recovery.h"
#include "log/upgrade_log.h"
#include "platform/code_page.h"

namespace content_log {

// A path on the disk (UTF-8) as the log shows it: its ANSI form, marked when
// that is not exact. Lives until the end of the line's call.
inline const char* Shown(const std::string& path, std::string&& shown = std::string()) {
    // The default argument is a temporary that lives until the end of the full expression holding
    // the call. The pointer therefore stays valid through the UpgradeLog::Write it is passed to,
    // and must not be kept past it.
    shown = platform::AnsiForDisplay(path);
    return shown.c_str();
}

inline void WriteRollbackRestored(const std::string& path) {
    UpgradeLog::Write("Rollback: restored %s", Shown(path));
}
inline void WriteRollbackRemoved(const std::string& path) {
    UpgradeLog::Write("Rollback: removed %s", Shown(path));
}
inline void WriteRollbackFailed(const std::string& path, unsigned long code) {
    UpgradeLog::Write("Rollback: could not restore %s (error %lu)", Shown(path), code);
}
inline void WriteLeftInJournal(const std::string& path, unsigned long code) {
    UpgradeLog::Write(
        "Rollback: every file is restored, but %s can't be removed yet (error %lu); a later run "
        "will remove it.",
        Shown(path), code);
}
// leadsOutside picks between a link that resolves outside the installation folder and a path whose
// destination could not be looked at.
inline void WriteRefusedLine(const std::string& path, bool leadsOutside) {
    if (leadsOutside) {
        UpgradeLog::Write(
            "Refused: %s is a link that leads outside the installation folder; nothing was "
            "changed.",
            Shown(path));
    } else {
        UpgradeLog::Write("Refused: where %s leads can't be checked; nothing was changed.",
                          Shown(path));
    }
}
inline void WriteRollbackIncomplete(const std::string& journalFolder) {
    UpgradeLog::Write(
        "Rollback incomplete: the journal in %s is kept; the next run will finish restoring.",
        Shown(journalFolder));
}

// Names as a line shows them, one after another.
inline std::string ShownList(const std::vector<std::string>& names) {
    // The separator goes before each name once the text is no longer empty. For example, names a,
    // b and c give "a, b, c", and an empty list gives an empty string.
    std::string shown;
    for (const std::string& name : names)
        shown += (shown.empty() ? "" : ", ") + platform::AnsiForDisplay(name);
    return shown;
}

// Who holds a file, as a line names them.
inline std::string Holders(const std::vector<std::string>& programs) {
    // An empty list means the system named no holder; the line says so rather than showing empty
    // parentheses.
    const std::string names = ShownList(programs);
    return names.empty() ? "Windows names none" : names;
}

// The rollback's and the waits' lines, for the copy's log and recovery's alike.
// Each keeps the first step that failed, and its file, for the run's report.
template <typename Listener>
class WithRollbackLines : public Listener {
public:
    const FailedStep& FirstFailure() const { return failed_; }
    // freed tells whether the wait ended with the file free or with another program still holding
    // it; either way only a line is written, and no failure is noted.
    void WaitedFor(const std::string& path, uint64_t ms, bool freed) override {
        if (freed) {
            UpgradeLog::Write("Waited %llu ms for %s, which another program held.",
                              static_cast<unsigned long long>(ms), Shown(path));
        } else {
            UpgradeLog::Write("Waited %llu ms for %s; another program still holds it.",
                              static_cast<unsigned long long>(ms), Shown(path));
        }
    }
    // Of the waits' lines, only this one is noted as the run's failure: the file stayed held and
    // the run stopped without changes.
    void HeldBy(const std::string& path, const std::vector<std::string>& programs) override {
        failed_.NoteFirst("waiting for a file another program holds:",
                          platform::AnsiForDisplay(path));
        UpgradeLog::Write(
            "%s is held by another program (%s); nothing was changed. Close it and run the update "
            "again.",
            Shown(path), Holders(programs).c_str());
    }
    // One line for each held file, before the user is asked; the answer follows in Answered.
    void AskedToClose(const std::vector<HeldFile>& held) override {
        for (const HeldFile& file : held) {
            UpgradeLog::Write("%s is held by another program (%s); the user is asked to close it.",
                              Shown(file.path), Holders(file.programs).c_str());
        }
    }
    void Answered(HeldFilesPrompt::Answer answer, const std::vector<HeldFile>& held) override {
        switch (answer) {
            case HeldFilesPrompt::Answer::kFreed:
                UpgradeLog::Write("The held files are free now; the update goes on.");
                break;
            case HeldFilesPrompt::Answer::kRetry:
                UpgradeLog::Write("The user chose Retry: the held files are looked at again.");
                break;
            // The braces scope the local list to this case. Cancel lists the files held at that
            // moment, and with none listed the line names the update's files in general.
            case HeldFilesPrompt::Answer::kCancel: {
                std::vector<std::string> files;
                for (const HeldFile& file : held) files.push_back(file.path);
                const std::string paths = ShownList(files);
                UpgradeLog::Write(
                    "Cancelled by the user while another program held %s; nothing was changed.",
                    paths.empty() ? "files of the update" : paths.c_str());
                break;
            }
        }
    }
    // The path is noted for the report before the line is written, so the report names this check
    // as the failing step.
    void CantBeReplaced(const std::string& path, unsigned long code) override {
        failed_.NoteFirst("checking that a file can be replaced:", platform::AnsiForDisplay(path));
        UpgradeLog::Write("%s can't be replaced (error %lu); nothing was changed.", Shown(path),
                          code);
    }
    // atRestart tells whether removal at the next start of Windows was arranged. The file is only
    // logged and not noted as a failure, since the run's own changes stand.
    void LeftUntilRestart(const std::string& path, unsigned long code, bool atRestart) override {
        UpgradeLog::Write("%s can't be removed yet (error %lu): another program holds it. %s",
                          Shown(path), code,
                          atRestart ? "It will be removed when Windows next starts, or by the "
                                      "next update."
                                    : "The next update will remove it.");
    }
    void Restored(const std::string& path) override { WriteRollbackRestored(path); }
    void Removed(const std::string& path) override { WriteRollbackRemoved(path); }
    // Of the rollback's lines, only a failed restore is noted as the run's failure; restored,
    // removed and left files are just logged.
    void Failed(const std::string& path, unsigned long code) override {
        failed_.NoteFirst("rollback: restoring", platform::AnsiForDisplay(path));
        WriteRollbackFailed(path, code);
    }
    void FolderGone(const std::string& path) override {
        UpgradeLog::Write("Rollback: %s is not put back: its folder is gone.", Shown(path));
    }
    // An empty folder name means no place could be kept, so the old files go with the journal.
    void KeptAside(const std::string& folder) override {
        if (folder.empty()) {
            UpgradeLog::Write(
                "Rollback: the old files whose folders are gone could not be kept; they are "
                "removed with the journal.");
        } else {
            UpgradeLog::Write("Rollback: the old files whose folders are gone are kept in %s.",
                              Shown(folder));
        }
    }
    void LeftInJournal(const std::string& path, unsigned long code) override {
        WriteLeftInJournal(path, code);
    }

protected:
    // Protected, so the derived logs note their own steps into the same record of the first
    // failure.
    FailedStep failed_;
};

// Every line keeps the thread's last error (UpgradeLog::Write does).
class ContentCopyLog : public WithRollbackLines<ContentInstallLog> {
public:
    // Only a reference is held: the context must outlive the log, as it does in CopyContent.
    explicit ContentCopyLog(const UpdateContext& context) : context_(context) {}

    void UpdatingFile(const std::string& fileName) override {
        // The text starts empty for each file: a configuration without the
        // key gets an empty line.
        std::string lineText;
        context_.LookupMessage(message_key::kUpdateFile, lineText);
        UpgradeLog::WriteConfigured(lineText.c_str(), fileName.c_str());
    }
    void CopyFailed(const PlanStep& step) override {
        // The report keeps both source and target, while the log line shows only the entry's file
        // name.
        failed_.NoteFirst("copying", platform::AnsiForDisplay(step.source),
                          platform::AnsiForDisplay(step.target));
        UpgradeLog::Write("Copy file failed %s...", step.fileName.c_str());
    }
    void PurgeFailed(const std::string& path) override {
        // The path noted here is the folder or image given by the purge, shown in its ANSI form.
        failed_.NoteFirst("moving old firmware images aside from", platform::AnsiForDisplay(path));
        UpgradeLog::Write("Delete firmware failed %s...", Shown(path));
    }
    void FolderNotFound(const std::string& folder) override {
        failed_.NoteFirst("finding the folder", platform::AnsiForDisplay(folder));
        UpgradeLog::Write("Directory not found %s...\n", Shown(folder));
    }
    void WriteRefused(const std::string& path, bool leadsOutside) override {
        // The copy's log names the step plainly; RecoveryLogLines overrides this with the
        // recovery's own prefix.
        failed_.NoteFirst("checking where a write lands:", platform::AnsiForDisplay(path));
        WriteRefusedLine(path, leadsOutside);
    }
    void ConfigurationFault(const PlanStep& step) override {
        failed_.NoteFirst("reading the configuration's entries, at line",
                          std::to_string(step.line) + " of " + kConfigFileName);
        // The value is added after a space only when there is one, so an entry without a value
        // leaves no trailing space in the line.
        UpgradeLog::Write("Invalid configuration at line %d (group %s of Product '%s'): %s%s%s",
                          step.line, step.group.c_str(), step.entryId.c_str(),
                          DescribePlanFault(step.fault), step.value.empty() ? "" : " ",
                          step.value.c_str());
    }
    void JournalNotStarted(const std::string& journalFolder) override {
        // Noted as a failure: without the journal started, nothing of the run was changed, and the
        // report names the journal's folder.
        failed_.NoteFirst("starting the journal in", platform::AnsiForDisplay(journalFolder));
        UpgradeLog::Write(
            "The journal in %s can't be started: a target can't be looked at, or the journal "
            "can't be written",
            Shown(journalFolder));
    }
    void RollbackComplete() override {
        UpgradeLog::Write("Rollback complete: the installation is as it was before the update.");
    }
    void RollbackIncomplete(const std::string& journalFolder) override {
        // Only the line is written here; RecoveryLogLines also notes its incomplete rollback as
        // the run's failure.
        WriteRollbackIncomplete(journalFolder);
    }
    void NamesNotKeptInOrder(const std::string& installFolder) override {
        UpgradeLog::Write(
            "%s is on a file system that does not keep the order of its changes (FAT or exFAT): "
            "each step is forced out to the disk before the next. The update stays all or "
            "nothing if the program is stopped; a power loss in the middle of one file's step "
            "can leave that one file missing or doubled (check the disk then).",
            Shown(installFolder));
    }
    void CommitNotFlushed(const std::string& journalFolder, unsigned long code) override {
        UpgradeLog::Write(
            "The update is complete, but the system would not force the end of the journal in %s "
            "out to the disk (error %lu): a power loss in the next seconds could still have the "
            "next run roll it back.",
            Shown(journalFolder), code);
    }

private:
    const UpdateContext& context_;
};

class RecoveryLogLines : public WithRollbackLines<RecoveryLog> {
public:
    // Sets the flag that RecoverInterruptedUpdate reads into its rolledBack result.
    void InterruptedRolledBack() override {
        interruptedRunRolledBack_ = true;
        UpgradeLog::Write("An interrupted update was rolled back.");
    }
    bool InterruptedRunRolledBack() const { return interruptedRunRolledBack_; }
    void EmptyJournalRemoved(const std::string& journalFolder) override {
        UpgradeLog::Write(
            "The journal in %s records no change: the update that left it changed nothing. "
            "It was removed.",
            Shown(journalFolder));
    }
    // An empty setAsideAs means the journal stayed where it was; either way its changes are not
    // restored.
    void ForeignJournalSetAside(const std::string& journalFolder, const JournalOwner& owner,
                                const std::string& setAsideAs) override {
        if (setAsideAs.empty()) {
            UpgradeLog::Write(
                "The journal in %s belongs to another installation (product %s in %s); it is "
                "left as it is and not restored.",
                Shown(journalFolder), owner.productCode.c_str(), Shown(owner.folder));
        } else {
            UpgradeLog::Write(
                "The journal in %s belongs to another installation (product %s in %s); it was "
                "set aside as %s and not restored.",
                Shown(journalFolder), owner.productCode.c_str(), Shown(owner.folder),
                Shown(setAsideAs));
        }
    }
    void LeftoverKept(const std::string& journalFolder) override {
        UpgradeLog::Write(
            "The finished journal in %s can't be removed yet; a later run will remove it.",
            Shown(journalFolder));
    }
    // The step carries the recovery's prefix, so the report tells a refusal during recovery from
    // one during the copy.
    void WriteRefused(const std::string& path, bool leadsOutside) override {
        failed_.NoteFirst("rolling back an interrupted update: checking where a write lands:",
                          platform::AnsiForDisplay(path));
        WriteRefusedLine(path, leadsOutside);
    }
    // Noted as a failure, with the journal's folder, because nothing could be changed without
    // reading it.
    void JournalUnreadable(const std::string& journalFolder) override {
        failed_.NoteFirst("reading the journal of an interrupted update in",
                          platform::AnsiForDisplay(journalFolder));
        UpgradeLog::Write(
            "The journal of an interrupted update in %s can't be read; nothing was changed.",
            Shown(journalFolder));
    }
    // Unlike ContentCopyLog, which only writes the line, this also notes the folder as the run's
    // failure.
    void RollbackIncomplete(const std::string& journalFolder) override {
        failed_.NoteFirst("rolling back an interrupted update in",
                          platform::AnsiForDisplay(journalFolder));
        WriteRollbackIncomplete(journalFolder);
    }

private:
    bool interruptedRunRolledBack_ = false;
};

}  // namespace content_log
