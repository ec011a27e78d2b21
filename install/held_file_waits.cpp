#include "install/held_file_waits.h"

#include <algorithm>
#include <set>
#include <utility>

#include "platform/error_codes.h"
#include "platform/text_rules.h"

bool HeldFileWaits::WaitOut(const std::string& path, const std::function<bool()>& step,
                            bool opening, HoldWaits* within) {
    HoldWaits& waits = within != nullptr ? *within : waits_;
    const uint64_t started = files_.NowMs();
    for (unsigned tries = 1;; ++tries) {
        unsigned long code = files_.LastError();
        // Access denied is a hold's doing only on a file that is not
        // read-only. Attributes that can't be read for the same reason are
        // a file deleted while others hold it (pending until they let go);
        // otherwise, where it can't be told, it is taken as final.
        bool readOnly = true;
        if (code == error_code::kAccessDenied) {
            if (!files_.IsReadOnly(path, readOnly))
                readOnly = files_.LastError() != error_code::kAccessDenied;
            else if (opening)
                // An open is denied by a hold only while the file is being
                // deleted: otherwise it is the file's access list.
                readOnly = true;
        }
        files_.SetLastError(code);
        lastFailureHeld_ = hold_waits::HoldExplains(code, readOnly);
        unsigned long pause =
            lastFailureHeld_ ? waits.NextPause(started, files_.NowMs(), tries) : 0;
        bool done = false;
        if (pause != 0) {
            files_.Pause(pause);
            done = step();
        }
        if (done || pause == 0) {
            uint64_t waited = files_.NowMs() - started;
            waits.Spent(waited);
            if (tries > 1 || done) {
                LastErrorKept kept(files_);
                if (listener_ != nullptr) listener_->WaitedFor(path, waited, done);
            }
            return done;
        }
    }
}

namespace {

// The files still held while the prompt shows, looked at again: one open
// each, as the check's own; a file that is gone is free too.
class HeldFilesLook : public HeldFilesCheck {
public:
    HeldFilesLook(JournalFiles& files, std::vector<HeldFile> held)
        : files_(files), held_(std::move(held)) {}

    size_t LookAgain() override {
        LastErrorKept kept(files_);
        held_.erase(std::remove_if(held_.begin(), held_.end(),
                                   [this](const HeldFile& file) {
                                       return files_.CanReplace(file.path) ||
                                              error_code::IsNotFound(files_.LastError());
                                   }),
                    held_.end());
        return held_.size();
    }
    const std::vector<HeldFile>& Held() const override { return held_; }

private:
    JournalFiles& files_;
    std::vector<HeldFile> held_;
};

}  // namespace

bool HeldFileWaits::WaitUntilFree(const std::vector<std::string>& paths, std::string& held,
                                  HeldFilesPrompt* prompt) {
    if (prompt != nullptr) {
        std::vector<std::string> looking = paths;
        for (;;) {
            std::vector<HeldFile> stillHeld;
            if (!FreeWithinGrace(looking, stillHeld, held)) return false;
            if (stillHeld.empty()) return true;
            for (HeldFile& file : stillHeld) files_.ProgramsHolding(file.path, file.programs);
            if (listener_ != nullptr) listener_->AskedToClose(stillHeld);
            const std::string first = stillHeld.front().path;
            HeldFilesLook look(files_, std::move(stillHeld));
            const HeldFilesPrompt::Answer answer = prompt->Ask(look);
            if (listener_ != nullptr) listener_->Answered(answer, look.Held());
            if (answer == HeldFilesPrompt::Answer::kCancel) {
                held = first;
                cancelled_ = true;
                files_.SetLastError(error_code::kInstallUserExit);
                return false;
            }
            // Free, or Retry: what the last look still found held gets the
            // grace again (a prompt that went early is not taken at its word).
            looking.clear();
            for (const HeldFile& file : look.Held()) looking.push_back(file.path);
            if (looking.empty()) return true;
        }
    }
    for (const std::string& path : paths) {
        // One open per file when it is free.
        if (files_.CanReplace(path)) continue;
        const Look look = WaitedLook(path, nullptr);
        if (look == Look::kFree) continue;
        held = path;
        if (look == Look::kRefused) return false;
        LastErrorKept kept(files_);
        std::vector<std::string> programs;
        files_.ProgramsHolding(path, programs);
        if (listener_ != nullptr) listener_->HeldBy(path, programs);
        return false;
    }
    return true;
}

HeldFileWaits::Look HeldFileWaits::WaitedLook(const std::string& path, HoldWaits* within) {
    auto open = [&]() { return files_.CanReplace(path); };
    if (WaitOut(path, open, true, within)) return Look::kFree;
    const unsigned long code = files_.LastError();
    // A file that is not there has nothing to wait for.
    if (error_code::IsNotFound(code)) return Look::kFree;
    if (lastFailureHeld_) return Look::kHeld;
    LastErrorKept kept(files_);
    if (listener_ != nullptr) listener_->CantBeReplaced(path, code);
    return Look::kRefused;
}

bool HeldFileWaits::FreeWithinGrace(const std::vector<std::string>& paths,
                                    std::vector<HeldFile>& held, std::string& refused) {
    // One grace for all of them: many held files bring the question as
    // soon as one does.
    const unsigned long grace = std::min(hold_waits::kGraceBeforeAskingMs, waits_.PerFileMs());
    const uint64_t until = files_.NowMs() + grace;
    // (A purged image may be a target too: the user is asked about it once.)
    std::set<std::string> looked;
    for (const std::string& path : paths) {
        if (!looked.insert(FoldedName(path)).second) continue;
        if (files_.CanReplace(path)) continue;
        const uint64_t now = files_.NowMs();
        HoldWaits within = waits_.Within(now < until ? static_cast<unsigned long>(until - now) : 0);
        switch (WaitedLook(path, &within)) {
            case Look::kFree:
                break;
            case Look::kHeld:
                held.push_back({path, {}});
                break;
            case Look::kRefused:
                refused = path;
                return false;
        }
    }
    return true;
}
