// How long the update waits for a file another program holds: which
// failures a hold explains, and the pauses between tries against the
// budgets. The waits themselves, on files, are tested through the copy that
// ships (content_install_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "install/hold_waits.h"
#include "platform/error_codes.h"

namespace {

using hold_waits::kFirstPauseMs;
using hold_waits::kJitterPercent;
using hold_waits::kLongestPauseMs;
using hold_waits::kPerFileMs;
using hold_waits::kPerRunMs;

// The longest a pause may be with its jitter.
constexpr unsigned long kLongestJitteredMs = kLongestPauseMs * (100 + kJitterPercent) / 100;

TEST(HoldWaitsTest, OnlySharingLockAndAccessDeniedOnAWritableFileAreHolds) {
    struct Case {
        unsigned long code;
        bool readOnly;
        bool hold;
    } cases[] = {
        {error_code::kSharingViolation, false, true},
        {error_code::kSharingViolation, true, true},
        {error_code::kLockViolation, false, true},
        {error_code::kLockViolation, true, true},
        // A read-only file denies access by itself: waiting never helps.
        {error_code::kAccessDenied, false, true},
        {error_code::kAccessDenied, true, false},
        {error_code::kFileNotFound, false, false},
        {error_code::kPathNotFound, false, false},
        {error_code::kDiskFull, false, false},
        {error_code::kInvalidData, false, false},
        {error_code::kAlreadyExists, false, false},
        {0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << (c.readOnly ? " read-only" : ""));
        EXPECT_EQ(hold_waits::HoldExplains(c.code, c.readOnly), c.hold);
    }
}

// The pauses of one file's waiting from its first failure at `startedMs`
// until NextPause gives up, as a clock that the pauses alone move.
std::vector<unsigned long> PausesUntilGivenUp(HoldWaits& waits, uint64_t startedMs = 0) {
    std::vector<unsigned long> pauses;
    uint64_t now = startedMs;
    for (unsigned tries = 1;; ++tries) {
        unsigned long pause = waits.NextPause(startedMs, now, tries);
        if (pause == 0) break;
        pauses.push_back(pause);
        now += pause;
        // Far more tries than a half minute of pauses of at least 15 ms.
        if (tries > 10000) break;
    }
    return pauses;
}

uint64_t Sum(const std::vector<unsigned long>& pauses) {
    uint64_t sum = 0;
    for (unsigned long pause : pauses) sum += pause;
    return sum;
}

TEST(HoldWaitsTest, PausesStartShortDoubleUpToASecondAndEndAtTheFilesBudget) {
    for (uint32_t seed = 1; seed <= 50; ++seed) {
        SCOPED_TRACE(seed);
        HoldWaits waits(kPerFileMs, kPerRunMs, seed);
        std::vector<unsigned long> pauses = PausesUntilGivenUp(waits);
        ASSERT_GT(pauses.size(), 5u);
        unsigned long nominal = kFirstPauseMs;
        for (size_t i = 0; i + 1 < pauses.size(); ++i) {
            // Each within a quarter of its nominal length (the last may be
            // cut short by the budget).
            EXPECT_GE(pauses[i], nominal * (100 - kJitterPercent) / 100) << "pause " << i;
            EXPECT_LE(pauses[i], nominal * (100 + kJitterPercent) / 100) << "pause " << i;
            nominal = nominal * 2 < kLongestPauseMs ? nominal * 2 : kLongestPauseMs;
        }
        for (unsigned long pause : pauses) EXPECT_LE(pause, kLongestJitteredMs);
        // The last pause ends exactly at the budget: never past it.
        EXPECT_EQ(Sum(pauses), kPerFileMs);
    }
}

TEST(HoldWaitsTest, TheFirstPausesSpreadAroundTheirLength) {
    std::vector<unsigned long> firsts;
    for (uint32_t seed = 1; seed <= 50; ++seed) {
        HoldWaits waits(kPerFileMs, kPerRunMs, seed);
        firsts.push_back(waits.NextPause(0, 0, 1));
        EXPECT_GE(firsts.back(), kFirstPauseMs * (100 - kJitterPercent) / 100);
        EXPECT_LE(firsts.back(), kFirstPauseMs * (100 + kJitterPercent) / 100);
    }
    // Programs waiting for each other must not try in step.
    EXPECT_NE(*std::min_element(firsts.begin(), firsts.end()),
              *std::max_element(firsts.begin(), firsts.end()));
}

TEST(HoldWaitsTest, TheSameSeedGivesTheSamePauses) {
    HoldWaits a(kPerFileMs, kPerRunMs, 7), b(kPerFileMs, kPerRunMs, 7), c(kPerFileMs, kPerRunMs, 8);
    std::vector<unsigned long> first = PausesUntilGivenUp(a);
    EXPECT_EQ(first, PausesUntilGivenUp(b));
    EXPECT_NE(first, PausesUntilGivenUp(c));
}

TEST(HoldWaitsTest, AFileWaitedForItsWholeBudgetGetsNoMorePause) {
    HoldWaits waits;
    EXPECT_EQ(waits.NextPause(1000, 1000 + kPerFileMs, 40), 0u);
    EXPECT_EQ(waits.NextPause(1000, 1000 + kPerFileMs + 5000, 41), 0u);
    // Just short of it: a pause that ends at the budget, not past it.
    EXPECT_EQ(waits.NextPause(1000, 1000 + kPerFileMs - 3, 40), 3u);
    // A clock read before the first failure counts as no wait yet.
    EXPECT_GT(waits.NextPause(1000, 500, 1), 0u);
}

TEST(HoldWaitsTest, TheRunsBudgetCutsALaterFilesWaitShort) {
    HoldWaits waits(kPerFileMs, kPerRunMs, 3);
    waits.Spent(kPerRunMs - 5000);
    EXPECT_EQ(waits.SpentMs(), kPerRunMs - 5000);
    // Started late in the run: its pauses end where the run's budget does.
    EXPECT_EQ(Sum(PausesUntilGivenUp(waits, 777)), 5000u);
    waits.Spent(5000);
    EXPECT_EQ(waits.NextPause(0, 0, 1), 0u);
    // Budgets of any size: the smaller one is what a file may wait.
    HoldWaits small(400, 10000, 5);
    EXPECT_EQ(Sum(PausesUntilGivenUp(small)), 400u);
    EXPECT_EQ(small.PerFileMs(), 400u);
    HoldWaits runSmaller(30000, 250, 5);
    EXPECT_EQ(Sum(PausesUntilGivenUp(runSmaller)), 250u);
}

// The grace before a run asks its user goes by its own length alone: a run
// whose budget is spent, or a file budget shorter or longer, changes none
// of it, and the run's own budget is left as it was.
TEST(HoldWaitsTest, WaitsWithinAGraceEndAtItWhateverTheBudgets) {
    for (unsigned long perFile : {400ul, kPerFileMs}) {
        SCOPED_TRACE(perFile);
        HoldWaits waits(perFile, kPerRunMs, 9);
        waits.Spent(kPerRunMs);
        HoldWaits within = waits.Within(hold_waits::kGraceBeforeAskingMs);
        EXPECT_EQ(Sum(PausesUntilGivenUp(within, 123)), hold_waits::kGraceBeforeAskingMs);
        EXPECT_EQ(within.SpentMs(), 0u);
        EXPECT_EQ(waits.SpentMs(), kPerRunMs);
        EXPECT_EQ(waits.NextPause(0, 0, 1), 0u);
        // None left: no pause at all.
        EXPECT_EQ(waits.Within(0).NextPause(0, 0, 1), 0u);
    }
}

}  // namespace
