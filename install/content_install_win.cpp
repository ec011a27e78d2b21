/*
 * Turns the loaded configuration and the installed product into one UpdatePlan, then runs each
 * stage of the update from it on the real file system. MakeUpdatePlan works the plan out once and,
 * instead of failing, stores a reason code in ownerError or plansError. RecoverInterruptedUpdate,
 * VerifySealedPayload and CopyContent each check the code they depend on before acting.
 * CopyContent hands the plans to ContentInstaller through a WindowsJournalFiles whose CopyWatch
 * passes every copied chunk first to the seal's check and then to the progress bar.
 */
#include "install/content_install_win.h"

#include <string>
#include <vector>

#include "config/update_context.h"
#include "install/content_install.h"
#include "install/content_log.h"
#include "install/copy_observer.h"
#include "install/copy_progress.h"
#include "install/journal_files_win.h"
#include "install/journal_recovery.h"
#include "install/sealed_reading_win.h"
#include "log/upgrade_log.h"
#include "platform/code_page.h"
#include "platform/file_system_win.h"
#include "platform/handles_win.h"
#include "platform/path_services_win.h"
#include "product/installed_product.h"

namespace {

// What the copies up to the first fault will write: the sizes of their
// sources (a missing one counts nothing; its copy fails).
unsigned long long PlannedBytes(const UpdatePlan& plan) {
    // Sources whose size can't be read add nothing. For example, sources of 10 and 20 bytes plus a
    // third that is missing give 30.
    unsigned long long total = 0;
    for (const PlanStep* copy : plan.Copies()) {
        unsigned long long size = 0;
        if (platform::GetFileSizeAt(copy->source, size)) total += size;
    }
    return total;
}

// A copy made ahead checked against the seal: its manifest entry found
// before it begins (none: the copy is refused), its bytes hashed as they pass.
class SealCheckAhead : public CopyCheck {
public:
    // With no manifest entry the optional stays empty, so Chunk returns false for any chunk and
    // the copy made ahead cannot pass.
    explicit SealCheckAhead(const SealedFile* expected) {
        if (expected != nullptr) check_.emplace(*expected);
    }
    bool Chunk(const char* data, unsigned long bytes) override {
        return check_ && check_->Follow(data, bytes);
    }

private:
    std::optional<SealedFileCheck> check_;
};

// A copy's bytes go to the seal's check, when the package is sealed, and
// then to the status window's bar, when it is shown.
class CopyWatch : public CopyObserver {
public:
    // package_ serves CheckAhead, which builds a separate check for each copy made ahead; sealed_
    // is one SealedReading that the ordinary copies share through Begin, Chunk and Failed.
    CopyWatch(const SealedPackage* sealed, CopyProgress* progress)
        : package_(sealed), progress_(progress) {
        if (sealed != nullptr) sealed_.emplace(*sealed);
    }
    // Unsealed, every source is accepted; sealed, the reading's Begin answers whether the source
    // may be copied, and that answer goes back to the copy.
    bool Begin(const std::string& source) override { return !sealed_ || sealed_->Begin(source); }
    bool Chunk(const char* data, unsigned long bytes) override {
        // The seal is checked before the bar counts the bytes, so a chunk that fails the check
        // never advances the progress.
        if (sealed_ && !sealed_->Chunk(data, bytes)) return false;
        if (progress_ != nullptr) progress_->Copied(bytes);
        return true;
    }
    // The copy's own failure is logged by the copy; only the package's is named here.
    void Failed(const std::string& source) override {
        // VerifySealedPayload passes true here after its own read of the source failed; the copy's
        // path passes false.
        if (sealed_) sealed_->Failed(source, false);
    }
    std::unique_ptr<CopyCheck> CheckAhead(const std::string& source) override {
        if (package_ == nullptr) return nullptr;
        return std::make_unique<SealCheckAhead>(package_->Find(source));
    }
    void CopiedAhead(unsigned long long bytes) override {
        if (progress_ == nullptr) return;
        // Whatever the progress update does to the last error, the copy's own code is back in
        // place when this returns.
        platform::LastErrorKeeper keep;
        progress_->Copied(bytes);
    }
    void RedoneAhead(unsigned long long bytes) override {
        if (progress_ == nullptr) return;
        platform::LastErrorKeeper keep;
        progress_->PlannedMore(bytes);
    }

private:
    const SealedPackage* package_;
    std::optional<SealedReading> sealed_;
    CopyProgress* progress_;
};

}  // namespace

namespace {

// A plan's paths, made from the configuration's ANSI names, as the disk's
// paths are held (UTF-8). False when one is no text of the code page.
bool PathsOnTheDisk(std::vector<std::vector<PlanStep>>& plans) {
    // Each path is converted in place. The first failure returns at once and leaves the earlier
    // steps already converted, so the caller must discard every plan on false.
    for (std::vector<PlanStep>& plan : plans) {
        for (PlanStep& step : plan) {
            for (std::string* path : {&step.folder, &step.source, &step.target}) {
                std::string utf8;
                if (!platform::Utf8FromAnsi(*path, utf8)) return false;
                path->swap(utf8);
            }
        }
    }
    return true;
}

}  // namespace

UpdatePlan MakeUpdatePlan(const UpdateContext& context, const InstalledProduct& product,
                          const std::string& installLocation) {
    // Reasons are stored in the plan, not left in the last error, so the caller's last error is
    // the same after this returns.
    platform::LastErrorKeeper keep;
    UpdatePlan plan;
    plan.installLocation = installLocation;
    // One form of the folder before anything compares a path with it: a
    // folder recorded with a doubled backslash is the same folder.
    std::string installBase;
    // owner.productCode is set only when the folder both fits a plan base and converts to UTF-8;
    // otherwise ownerError holds the reason and the owner has no product code.
    if (!MakePlanBase(FolderInOneForm(installLocation, &platform::IsAnsiLeadByte), installBase)) {
        plan.ownerError = ERROR_FILENAME_EXCED_RANGE;
    } else if (!platform::Utf8FromAnsi(installBase, plan.owner.folder)) {
        plan.ownerError = ERROR_NO_UNICODE_TRANSLATION;
    } else {
        plan.owner.productCode = product.productCode;
    }
    std::string productId;
    std::string sourceBase;
    // The checks run in order and the first to fail sets plansError: no document root, no product
    // id, the owner's fault (the plans are based on the same installBase), then the program
    // folder's base.
    if (context.document.RootElement() == nullptr) {
        plan.plansError = ERROR_INVALID_DATA;
    } else if (!product.GetProductId(installLocation, productId)) {
        // noProductId lets CopyContent write its own line about the product id; the reason is
        // GetProductId's last error.
        plan.noProductId = true;
        plan.plansError = ::GetLastError();
    } else if (plan.ownerError != 0) {
        plan.plansError = plan.ownerError;
    } else if (!MakePlanBase(context.programFolder, sourceBase)) {
        plan.plansError = ERROR_FILENAME_EXCED_RANGE;
    } else {
        plan.plans = PlanEntries(context.document, productId, installBase, sourceBase,
                                 &platform::IsAnsiLeadByte);
        // Plans are built from ANSI names and converted afterwards; if either conversion fails,
        // every plan is emptied, so no half-converted plan can reach the copy.
        if (!PathsOnTheDisk(plan.plans) || !platform::Utf8FromAnsi(sourceBase, plan.sourceBase)) {
            plan.plans.clear();
            plan.plansError = ERROR_NO_UNICODE_TRANSLATION;
        }
    }
    return plan;
}

bool UpdateWrites(const UpdatePlan& plan, const std::string& path) {
    // The path is compared as UTF-8, like the plan's targets. The log matches by text or as the
    // same existing file, the copy targets by text alone. A path that can't be converted counts as
    // not written.
    platform::LastErrorKeeper keep;
    std::string log;
    std::string onDisk;
    std::string logOnDisk;
    if (!platform::Utf8FromAnsi(path, onDisk)) return false;
    if (UpgradeLog::PathFor(plan.installLocation.c_str(), log) &&
        platform::Utf8FromAnsi(log, logOnDisk) &&
        (platform::SamePathText(onDisk, logOnDisk) ||
         platform::SameExistingFile(onDisk, logOnDisk)))
        return true;
    for (const PlanStep* copy : plan.Copies()) {
        if (platform::SamePathText(onDisk, copy->target)) return true;
    }
    return false;
}

bool RecoverInterruptedUpdate(const UpdatePlan& plan, bool& rolledBack, FailedStep& failed) {
    rolledBack = false;
    // Without an owner no journal can be matched to this installation, so recovery stops with the
    // owner's reason as the last error.
    if (plan.ownerError != 0) {
        platform::SetLastErrorCode(plan.ownerError);
        return false;
    }
    WindowsJournalFiles files;
    content_log::RecoveryLogLines log;
    bool recovered = RecoverInterruptedUpdates(
        files, plan.owner, log, plan.Waits(static_cast<uint32_t>(::GetTickCount64())));
    // rolledBack follows the log's record even when recovery returns false.
    rolledBack = log.InterruptedRunRolledBack();
    if (!recovered) failed = log.FirstFailure();
    return recovered;
}

bool VerifySealedPayload(const UpdateContext& context, const UpdatePlan& plan, FailedStep& failed) {
    // A plan with a fault passes here, so that CopyContent is the one to report it.
    if (!context.sealed || plan.plansError != 0) return true;
    SealedReading reading(*context.sealed);
    for (const PlanStep* copy : plan.Copies()) {
        bool read = false;
        // A source absent from the manifest fails at Begin. Otherwise the file is read in chunks,
        // and the closing Chunk(nullptr, 0) decides whether the whole file matched. A read failure
        // is told to the reading before the mismatch is reported.
        bool matches = reading.Begin(copy->source);
        if (matches) {
            read = platform::ReadFileInChunks(copy->source,
                                              [&reading](const char* data, unsigned long bytes) {
                                                  return reading.Chunk(data, bytes);
                                              });
            matches = read && reading.Chunk(nullptr, 0);
            if (!read) reading.Failed(copy->source, true);
        }
        // Only the first mismatch is reported; the files after it are not read.
        if (!matches) {
            failed.NoteFirst("checking against the package's seal",
                             platform::AnsiForDisplay(copy->source));
            return false;
        }
    }
    return true;
}

bool CopyContent(const UpdateContext& context, const UpdatePlan& plan, CopyProgress* progress,
                 HeldFilesPrompt* prompt, const std::function<void()>& committed,
                 CopyFailure& failure) {
    // The result is reset first, so a caller that reuses it sees only this run's failure.
    failure = CopyFailure();
    if (plan.noProductId) {
        failure.failed.NoteFirst("reading the product id from RAZoro.ini in", plan.installLocation);
        // The line keeps the reason (UpgradeLog::Write keeps the last error).
        platform::SetLastErrorCode(plan.plansError);
        // The two lines tell a file without ProductID (ERROR_INVALID_DATA) from one that could not
        // be read (any other code).
        if (plan.plansError == ERROR_INVALID_DATA) {
            UpgradeLog::Write("No product id: RAZoro.ini in %s has no ProductID in section Main",
                              plan.installLocation.c_str());
        } else {
            UpgradeLog::Write("No product id: RAZoro.ini in %s can't be read",
                              plan.installLocation.c_str());
        }
        return false;
    }
    if (plan.plansError != 0) {
        platform::SetLastErrorCode(plan.plansError);
        return false;
    }
    // The total is given before any copy starts, so the bar can scale from the first chunk.
    if (progress != nullptr) progress->Planned(PlannedBytes(plan));
    // watch is declared before files and installer, which use it, so it is destroyed after both.
    CopyWatch watch(context.sealed ? &*context.sealed : nullptr, progress);
    WindowsJournalFiles files(&watch);
    content_log::ContentCopyLog log(context);
    ContentInstaller installer(files, plan.owner, log,
                               plan.Waits(static_cast<uint32_t>(::GetTickCount64())), prompt);
    // On failure the installer's state and the log's first failure are gathered into the result.
    if (installer.InstallPlans(plan.plans, committed)) return true;
    failure.rollbackIncomplete = installer.RollbackIncomplete();
    failure.cancelled = installer.Cancelled();
    failure.failed = log.FirstFailure();
    return false;
}
