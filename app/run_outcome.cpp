/*
 * Maps each RunOutcome to its exit code, log words, event ID and event type. FactsOf reads one
 * static table row indexed by the enum's value, so the table's rows must follow RunOutcome's order
 * exactly. Several outcomes share an exit code but keep their own event ID.
 */
#include "app/run_outcome.h"

#include <cstddef>

const OutcomeFacts& FactsOf(RunOutcome outcome) {
    // In the order of RunOutcome.
    static const OutcomeFacts kFacts[] = {
        {kExitUpdated, "updated", kEventUpdated, EventType::kInformation},
        {kExitUpdated, "the usage was shown", kEventUsageShown, EventType::kInformation},
        {kExitUserDeclined, "the user declined the update", kEventDeclined, EventType::kWarning},
        {kExitUserDeclined, "the user cancelled the update while other programs held its files",
         kEventCancelled, EventType::kWarning},
        {kExitNotInstalled, "Orvexa is not installed, or installed more than once",
         kEventNotInstalled, EventType::kWarning},
        {kExitProductRunning, "Orvexa is running", kEventProductRunning, EventType::kWarning},
        {kExitAnotherRun, "another run is updating this installation", kEventAnotherRun,
         EventType::kWarning},
        {kExitVersionMismatch, "the installed version is outside this update's range",
         kEventVersionOutOfRange, EventType::kWarning},
        {kExitVersionMismatch, "the installed version can't be read", kEventVersionUnreadable,
         EventType::kWarning},
        {kExitFailed, "the update failed", kEventFailed, EventType::kError},
        {kExitFailed, "the update failed", kEventFailedNotUndone, EventType::kError},
        {kExitLogFailure, "the /log file can't be opened", kEventLogFileFailed, EventType::kError},
        {kExitBadCommandLine, "the command line was not understood", kEventBadCommandLine,
         EventType::kError},
        {kExitBadCommandLine, "the /log file is one that the update writes",
         kEventLogFileIsTheUpdates, EventType::kError},
    };
    // Checks that the row count equals the last enumerator plus one, so adding an outcome without
    // a row fails to compile. It does not check the rows' order.
    static_assert(sizeof kFacts / sizeof kFacts[0] ==
                      static_cast<size_t>(RunOutcome::kLogFileIsTheUpdates) + 1,
                  "one row per outcome");
    // Indexes by the enum's value. For example, kCancelled is 3, which gives the fourth row: exit
    // 1602, event 2006, a warning. kFailed and kFailedNotUndone share their words but differ in
    // event ID.
    return kFacts[static_cast<size_t>(outcome)];
}
