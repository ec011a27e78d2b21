// A run's outcome as the exit code, the log and the event log see it, and
// the text of its event.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/event_text.h"
#include "app/run_outcome.h"

namespace {

// Every RunOutcome value the tests know of. The fixed-values test requires its table to have as
// many rows as this list, so an outcome added here without a row there fails that test.
constexpr RunOutcome kEveryOutcome[] = {
    RunOutcome::kUpdated,        RunOutcome::kUsageShown,          RunOutcome::kDeclined,
    RunOutcome::kCancelled,      RunOutcome::kNotInstalled,        RunOutcome::kProductRunning,
    RunOutcome::kAnotherRun,     RunOutcome::kVersionOutOfRange,   RunOutcome::kVersionUnreadable,
    RunOutcome::kFailed,         RunOutcome::kFailedNotUndone,     RunOutcome::kLogFileFailed,
    RunOutcome::kBadCommandLine, RunOutcome::kLogFileIsTheUpdates,
};

// The IDs and types that README lists and administrators filter on: fixed.
TEST(RunOutcomeTest, EachOutcomeHasItsFixedExitCodeEventIdAndType) {
    // One row per outcome, giving the exit code, event ID and event type that FactsOf must return
    // for it.
    struct Case {
        RunOutcome outcome;
        int exitCode;
        unsigned eventId;
        EventType type;
    } cases[] = {
        {RunOutcome::kUpdated, 0, 1000, EventType::kInformation},
        {RunOutcome::kUsageShown, 0, 1001, EventType::kInformation},
        {RunOutcome::kDeclined, 1602, 2000, EventType::kWarning},
        {RunOutcome::kCancelled, 1602, 2006, EventType::kWarning},
        {RunOutcome::kNotInstalled, 1605, 2001, EventType::kWarning},
        {RunOutcome::kProductRunning, 1618, 2002, EventType::kWarning},
        {RunOutcome::kAnotherRun, 1618, 2003, EventType::kWarning},
        {RunOutcome::kVersionOutOfRange, 1642, 2004, EventType::kWarning},
        {RunOutcome::kVersionUnreadable, 1642, 2005, EventType::kWarning},
        {RunOutcome::kFailed, 1603, 3000, EventType::kError},
        {RunOutcome::kFailedNotUndone, 1603, 3001, EventType::kError},
        {RunOutcome::kLogFileFailed, 1622, 3002, EventType::kError},
        {RunOutcome::kBadCommandLine, 1639, 3003, EventType::kError},
        {RunOutcome::kLogFileIsTheUpdates, 1639, 3004, EventType::kError},
    };
    // The table and kEveryOutcome must have the same length. Together with the distinct-ID check
    // at the end, this means the table names that many different outcomes.
    ASSERT_EQ(sizeof cases / sizeof cases[0], sizeof kEveryOutcome / sizeof kEveryOutcome[0]);
    std::set<unsigned> ids;
    for (const Case& c : cases) {
        const OutcomeFacts& facts = FactsOf(c.outcome);
        // The expected event ID is streamed with each failure, so the failing row can be found.
        EXPECT_EQ(static_cast<int>(facts.exitCode), c.exitCode) << c.eventId;
        EXPECT_EQ(static_cast<unsigned>(facts.eventId), c.eventId);
        EXPECT_EQ(facts.eventType, c.type) << c.eventId;
        // Each outcome must carry some words for its event text; an empty string fails.
        EXPECT_NE(std::string(facts.words), "") << c.eventId;
        ids.insert(facts.eventId);
    }
    // Fourteen rows must give fourteen distinct IDs. Two outcomes sharing an ID, or one outcome
    // listed twice, leave the set smaller and fail here.
    EXPECT_EQ(ids.size(), sizeof cases / sizeof cases[0]) << "an event ID serves two outcomes";
}

// A report with every field filled in, so that every line EventStrings can produce is expected at
// its fixed position.
TEST(EventTextTest, AFailureNamesEveryFactInItsOrder) {
    RunReport report;
    report.outcome = RunOutcome::kFailedNotUndone;
    report.productCode = "{11111111-2222-3333-4444-555555555555}";
    report.productVersion = "1.6.00.12";
    report.packageFolder = "D:\\Downloads\\Orvexa update";
    report.sealedConfigDigest = std::string(64, 'a');
    report.sealedManifestDigest = std::string(64, 'b');
    report.logPath = "C:\\Program Files (x86)\\Orvexa\\RIZezuvu.log";
    report.logCopyPath = "C:\\Windows\\Temp\\orvexa.log";
    report.failed.NoteFirst("copying", "D:\\Downloads\\Orvexa update\\player.dll",
                            "C:\\Program Files (x86)\\Orvexa\\player.dll");
    report.systemErrorKnown = true;
    report.systemCode = 32;
    report.systemText = "The file is in use.";
    // The headline with its exit code comes first, then product, folder, seal, logs, the failed
    // step joined as "from to", and the system error with its code and text. kNotUndoneNote
    // follows, and a final empty string brings the count up to kEventStringCount.
    std::vector<std::string> expected = {
        "Orvexa update: the update failed (exit code 1603).",
        "Installed product: {11111111-2222-3333-4444-555555555555}, version 1.6.00.12",
        "Package folder: D:\\Downloads\\Orvexa update",
        "Package seal: OVConfig.xml SHA-256 " + std::string(64, 'a') + ", manifest SHA-256 " +
            std::string(64, 'b'),
        "Log: C:\\Program Files (x86)\\Orvexa\\RIZezuvu.log",
        "Log copy (/log): C:\\Windows\\Temp\\orvexa.log",
        "Failed step: copying D:\\Downloads\\Orvexa update\\player.dll to C:\\Program Files "
        "(x86)\\Orvexa\\player.dll",
        "System error 32: The file is in use.",
        kNotUndoneNote,
        "",
    };
    // The expected list must be exactly kEventStringCount long, so a change to that count fails
    // here before the comparison is made.
    ASSERT_EQ(expected.size(), kEventStringCount);
    EXPECT_EQ(EventStrings(report), expected);
}

// What the run never learned is left out, not shown empty: the lines it has
// come first, and the strings after them are empty.
TEST(EventTextTest, WhatTheRunNeverLearnedIsLeftOut) {
    struct Case {
        RunReport report;
        std::vector<std::string> lines;
    } cases[3];
    // Each of the three reports sets only one or two facts; every other field keeps its default.
    cases[0].report.outcome = RunOutcome::kNotInstalled;
    cases[0].report.packageFolder = "Z:\\package";
    cases[0].lines = {
        "Orvexa update: Orvexa is not installed, or installed more than once (exit code 1605).",
        "Package folder: Z:\\package"};
    cases[1].report.outcome = RunOutcome::kBadCommandLine;
    cases[1].report.badArgument = "/bogus";
    cases[1].lines = {"Orvexa update: the command line was not understood (exit code 1639).",
                      "Unknown argument: /bogus"};
    cases[2].report.outcome = RunOutcome::kFailed;
    // The step is given with an empty file, so only the step's name is expected, with no file or
    // target after it.
    cases[2].report.failed.NoteFirst("checking the program's own seal", "");
    cases[2].report.systemErrorKnown = true;
    // No systemText is set, so the expected line is "System error" followed by the code in
    // decimal, 536914893, with no colon or text.
    cases[2].report.systemCode = 0x2000ABCD;
    cases[2].lines = {"Orvexa update: the update failed (exit code 1603).",
                      "Failed step: checking the program's own seal",
                      "System error " + std::to_string(0x2000ABCDul)};
    for (const Case& c : cases) {
        std::vector<std::string> strings = EventStrings(c.report);
        ASSERT_EQ(strings.size(), kEventStringCount);
        // Only the first strings, as many as the case lists, are compared to the case's lines. The
        // loop below then requires every later string to be empty, so a fact shown blank or out of
        // place fails.
        std::vector<std::string> lines(strings.begin(), strings.begin() + c.lines.size());
        EXPECT_EQ(lines, c.lines);
        for (size_t i = c.lines.size(); i < strings.size(); ++i) EXPECT_EQ(strings[i], "") << i;
    }
}

// A failure's first step is the one reported: the rollback's steps after it
// follow from it.
TEST(EventTextTest, TheFirstFailedStepIsKept) {
    // A fresh FailedStep reports that no step is known.
    FailedStep failed;
    EXPECT_FALSE(failed.Known());
    failed.NoteFirst("copying", "a", "b");
    // A step is already known, so this second call is expected to change nothing. The checks below
    // require the first call's step, file and target to remain.
    failed.NoteFirst("rollback: restoring", "c");
    ASSERT_TRUE(failed.Known());
    EXPECT_EQ(std::string(failed.step), "copying");
    EXPECT_EQ(failed.file, "a");
    EXPECT_EQ(failed.to, "b");
}

}  // namespace
