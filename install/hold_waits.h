// How long the update waits for a file that another program holds: a virus
// scanner or the search indexer opens a file for a moment right after it
// changes, Explorer's preview handlers keep a codec open for a while, a
// backup agent locks a file for longer. A step that such a hold explains is
// tried again, with a growing, jittered pause between tries, within a budget
// per file and for the whole run; a retry repeats exactly the same step.
// Pure: the time comes from the caller (the journal's file system, whose
// clock the tests set).
#pragma once

#include <cstdint>

namespace hold_waits {

// What other updaters allow a hold: Inno Setup 4 s, WiX Burn 6 s, Chromium's
// installer 10 s, VS Code's updater about 19 s, node's graceful-fs 60 s.
// Half a minute per file outlasts a scan of a large file; two minutes for a
// whole run keeps a folder full of held files from stalling a deployment.
constexpr unsigned long kPerFileMs = 30 * 1000;
constexpr unsigned long kPerRunMs = 4 * kPerFileMs;
// A run's waits fall in three budgets of kPerRunMs (scaled alike by
// /filewait): what earlier runs left, all of it together; the update; and
// undoing it, which a run whose holds used up its time must still be able to
// do. So a whole run waits at most kRunBudgets times kPerRunMs.
constexpr unsigned kRunBudgets = 3;
// The first pause is short (a scanner lets go within milliseconds); each
// next one doubles, up to a second, so that a hold of any length costs at
// most a second more than it lasts. A quarter either way keeps two
// programs that wait for each other from trying in step.
constexpr unsigned long kFirstPauseMs = 20;
constexpr unsigned long kLongestPauseMs = 1000;
constexpr unsigned kJitterPercent = 25;
// A run that can ask its user (neither /quiet nor /passive) waits only this
// long, before anything changes, for the files that other programs hold,
// and then asks to close them rather than wait its budget out in front of
// a status window that says nothing: long enough that a scanner's or the
// indexer's moment never brings up the question (Inno Setup too tries for
// 4 s before it asks), short enough that the user is told soon. Never more
// than the file's own budget (/filewait).
constexpr unsigned long kGraceBeforeAskingMs = 4000;
// While the question shows, the files still held are looked at again this
// often; it goes by itself once they are all free.
constexpr unsigned long kLookAgainMs = 300;

// True when another program's hold explains `code`: a sharing or lock
// violation, or access denied on a file that is not read-only (a file
// someone deleted while others hold it, whose attributes can't be read
// either, or one a program maps).
bool HoldExplains(unsigned long code, bool readOnly);

}  // namespace hold_waits

// One run's waits: the time spent so far against the budgets, and the
// pauses between tries.
class HoldWaits {
public:
    // `seed` varies the jitter from run to run.
    explicit HoldWaits(unsigned long perFileMs = hold_waits::kPerFileMs,
                       unsigned long perRunMs = hold_waits::kPerRunMs, uint32_t seed = 1);

    // A step on one file failed at `nowMs` after waiting since `startedMs`
    // (its first failure). Answers the pause before the next try, or 0 when
    // the file's or the run's budget is spent. `tries` counts the tries so far.
    unsigned long NextPause(uint64_t startedMs, uint64_t nowMs, unsigned tries);
    // Adds a file's waiting to the run's total once the file is dealt with.
    void Spent(uint64_t ms);
    // Starts the run's total again (for undoing what the run did).
    void ForgetSpent() { spentMs_ = 0; }
    uint64_t SpentMs() const { return spentMs_; }
    unsigned long PerFileMs() const { return perFileMs_; }
    // The same pauses within `ms` alone, whatever the budgets and the time
    // spent so far (the grace before a run asks its user).
    HoldWaits Within(unsigned long ms) const;

private:
    unsigned long perFileMs_;
    unsigned long perRunMs_;
    uint64_t spentMs_ = 0;
    uint32_t random_;
};
