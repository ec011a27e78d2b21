/*
 * Decides whether a failure code is one that another program's hold explains, and works out the
 * pause before a held file's step is tried again. NextPause caps each pause by what is left of
 * both the file's budget and the run's; the run's total grows only through Spent. Within copies
 * the jitter state but gives one span to both budgets, with nothing spent.
 */
#include "install/hold_waits.h"

#include "platform/error_codes.h"

namespace hold_waits {

bool HoldExplains(unsigned long code, bool readOnly) {
    switch (code) {
        case error_code::kSharingViolation:
        case error_code::kLockViolation:
            return true;
        case error_code::kAccessDenied:
            return !readOnly;
        default:
            return false;
    }
}

}  // namespace hold_waits

HoldWaits::HoldWaits(unsigned long perFileMs, unsigned long perRunMs, uint32_t seed)
    : perFileMs_(perFileMs), perRunMs_(perRunMs), random_(seed == 0 ? 1 : seed) {}

unsigned long HoldWaits::NextPause(uint64_t startedMs, uint64_t nowMs, unsigned tries) {
    uint64_t waited = nowMs > startedMs ? nowMs - startedMs : 0;
    // spentMs_ holds only files already dealt with, so this file's own waiting is added here.
    if (waited >= perFileMs_ || spentMs_ + waited >= perRunMs_) return 0;
    uint64_t left = perFileMs_ - waited;
    if (perRunMs_ - spentMs_ - waited < left) left = perRunMs_ - spentMs_ - waited;
    uint64_t pause = hold_waits::kFirstPauseMs;
    // Doubling from 20 ms: the third try pauses 80, the seventh reaches 1280, which the next line
    // caps at 1000.
    for (unsigned i = 1; i < tries && pause < hold_waits::kLongestPauseMs; ++i) pause *= 2;
    if (pause > hold_waits::kLongestPauseMs) pause = hold_waits::kLongestPauseMs;
    // xorshift32: any spread will do, and it is the same for one seed.
    random_ ^= random_ << 13;
    random_ ^= random_ >> 17;
    random_ ^= random_ << 5;
    uint64_t spread = pause * hold_waits::kJitterPercent / 100;
    // With a 25 percent spread, an 80 ms pause lands anywhere from 60 to 100 ms.
    pause = pause - spread + random_ % (2 * spread + 1);
    if (pause > left) pause = left;
    return pause == 0 ? 1 : static_cast<unsigned long>(pause);
}

void HoldWaits::Spent(uint64_t ms) { spentMs_ += ms; }

HoldWaits HoldWaits::Within(unsigned long ms) const {
    HoldWaits within = *this;
    within.perFileMs_ = ms;
    within.perRunMs_ = ms;
    within.spentMs_ = 0;
    return within;
}
