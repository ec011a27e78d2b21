#include "install/content_install.h"

#include "platform/error_codes.h"

namespace {

// The group and purged folders of the steps up to the first fault (the
// journal adds each copy's own).
std::vector<std::string> FoldersWrittenBeforeFirstFault(
    const std::vector<std::vector<PlanStep>>& plans) {
    std::vector<std::string> folders;
    for (const std::vector<PlanStep>& plan : plans) {
        for (const PlanStep& step : plan) {
            if (step.kind == PlanStep::Kind::kFault) return folders;
            if (step.kind != PlanStep::Kind::kCopyFile) folders.push_back(step.folder);
        }
    }
    return folders;
}

}  // namespace

ContentInstaller::ContentInstaller(JournalFiles& files, const JournalOwner& owner,
                                   ContentInstallLog& log, const HoldWaits& waits,
                                   HeldFilesPrompt* prompt)
    : files_(files), journal_(files, owner, &log, waits), log_(log), prompt_(prompt) {}

std::vector<std::string> ContentInstaller::FilesToFree(
    const std::vector<std::vector<PlanStep>>& plans, const std::vector<JournalTarget>& targets) {
    std::vector<std::string> paths;
    // The purges up to the first fault, where the run will stop.
    bool faultReached = false;
    for (const std::vector<PlanStep>& plan : plans) {
        for (const PlanStep& step : plan) {
            faultReached = faultReached || step.kind == PlanStep::Kind::kFault;
            if (faultReached || step.kind != PlanStep::Kind::kPurgeFirmware) continue;
            std::vector<std::string> names;
            // A folder that can't be listed now is found out by the purge.
            if (!files_.ListFilesEndingIn(step.folder, kFirmwareImageSuffix, names)) continue;
            for (const std::string& name : names)
                paths.push_back(WithTrailingBackslash(step.folder) + name);
        }
    }
    // (A target that the check before found free was opened so already.)
    for (const JournalTarget& target : targets)
        if (!target.freeWhenChecked) paths.push_back(target.path);
    return paths;
}

bool ContentInstaller::InstallPlans(const std::vector<std::vector<PlanStep>>& plans,
                                    const std::function<void()>& committed) {
    rollbackIncomplete_ = false;
    // Every copy the run will make is declared to the journal at once (one
    // write and one flush to the disk instead of one for each file), up to
    // the first fault, where the run will stop.
    std::vector<JournalTarget> targets;
    for (const PlanStep* copy : CopiesBeforeFirstFault(plans))
        targets.push_back({copy->target, copy->folder, copy->source});
    // Nothing is written where a link would carry it out of the
    // installation folder.
    std::string refused;
    if (!journal_.CheckWhereWritesLand(FoldersWrittenBeforeFirstFault(plans), targets, refused)) {
        log_.WriteRefused(refused, files_.LastError() == JournalFiles::kLeadsOutside);
        LastErrorKept failure(files_);
        journal_.RollBack(log_);
        return false;
    }
    // A file that another program holds is waited for before anything
    // changes; one that stays held ends the run with nothing changed (or,
    // where the user can be asked, is put to the user).
    std::string held;
    if (!journal_.WaitUntilFree(FilesToFree(plans, targets), held, prompt_)) {
        LastErrorKept failure(files_);
        journal_.RollBack(log_);
        return false;
    }
    bool installed = journal_.Declare(targets);
    if (journal_.HasWork() && !journal_.NamesKeptInOrder())
        log_.NamesNotKeptInOrder(journal_.Folder());
    if (!installed) {
        log_.JournalNotStarted(journal_.Folder());
    } else {
        for (const std::vector<PlanStep>& plan : plans) {
            if (!CopyProductContent(plan)) {
                installed = false;
                break;
            }
        }
    }
    if (installed && journal_.Commit(committed ? InstallJournal::CleanUp::kLater
                                               : InstallJournal::CleanUp::kNow)) {
        if (journal_.CommitNotFlushed() != 0)
            log_.CommitNotFlushed(journal_.Folder(), journal_.CommitNotFlushed());
        if (committed) {
            committed();
            journal_.RemoveLeftovers();
        }
        return true;
    }

    // The code of the step that failed stays the last error for the report.
    LastErrorKept failure(files_);
    if (journal_.HasWork()) {
        // A run that failed before its first change only has its journal to remove.
        bool changed = journal_.TookSteps();
        if (journal_.RollBack(log_)) {
            if (changed) log_.RollbackComplete();
        } else {
            rollbackIncomplete_ = true;
            log_.RollbackIncomplete(journal_.Folder());
        }
    }
    return false;
}

bool ContentInstaller::Fault(const PlanStep& step) {
    // A path too long keeps the system's code for it, as a failed join
    // would; every other fault is one that no system call reports.
    if (step.fault == PlanFault::kPathTooLong) {
        files_.SetLastError(error_code::kFilenameExcedRange);
        return false;
    }
    log_.ConfigurationFault(step);
    files_.SetLastError(error_code::kInvalidData);
    return false;
}

bool ContentInstaller::CopyProductContent(const std::vector<PlanStep>& plan) {
    for (const PlanStep& step : plan) {
        switch (step.kind) {
            case PlanStep::Kind::kPurgeFirmware:
                // An old image left beside the new one is the dangerous kind
                // of stale firmware: a purge that stops fails the update.
                if (MoveFirmwareImagesAside(step.folder) == FirmwarePurge::kStopped) return false;
                break;
            case PlanStep::Kind::kGroupFolder: {
                // Folders are never created.
                JournalFiles::Kind kind = files_.Probe(step.folder);
                if (kind != JournalFiles::Kind::Folder) {
                    // A file of that name: the folder is not found either.
                    if (kind == JournalFiles::Kind::File)
                        files_.SetLastError(error_code::kPathNotFound);
                    log_.FolderNotFound(step.folder);
                    return false;
                }
                break;
            }
            case PlanStep::Kind::kFault:
                return Fault(step);
            case PlanStep::Kind::kCopyFile:
                log_.UpdatingFile(step.fileName);
                if (!journal_.Install({step.target, step.folder, step.source})) {
                    log_.CopyFailed(step);
                    return false;
                }
                break;
        }
    }
    return true;
}

FirmwarePurge ContentInstaller::MoveFirmwareImagesAside(const std::string& folder) {
    std::vector<std::string> names;
    if (!files_.ListFilesEndingIn(folder, kFirmwareImageSuffix, names)) {
        log_.PurgeFailed(folder);
        return FirmwarePurge::kStopped;
    }
    if (names.empty()) return FirmwarePurge::kNoneFound;
    const std::string base = WithTrailingBackslash(folder);
    std::vector<std::string> paths;
    for (const std::string& name : names) paths.push_back(base + name);
    size_t moved = journal_.MoveAside(paths);
    if (moved == paths.size()) return FirmwarePurge::kAllMoved;
    log_.PurgeFailed(paths[moved]);
    return FirmwarePurge::kStopped;
}
