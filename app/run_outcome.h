// How a run ends: one value per outcome, and for each the exit code, the
// words of the log's "Outcome:" line and the run's entry in the
// Application event log (its event ID and type). Pure logic.
#pragma once

#include "app/command_line.h"

enum class RunOutcome {
    kUpdated,
    kUsageShown,
    kDeclined,
    kCancelled,  // at the question about files other programs hold
    kNotInstalled,
    kProductRunning,
    kAnotherRun,
    kVersionOutOfRange,
    kVersionUnreadable,
    kFailed,           // nothing changed, or every change rolled back
    kFailedNotUndone,  // a failed update's rollback left its journal for the next run
    kLogFileFailed,
    kBadCommandLine,
    kLogFileIsTheUpdates,
};

// The event log's types, as administrators filter them: information for an
// update (or the usage asked for), a warning for a run that refused or was
// declined and changed nothing (the machine's state or the user said no:
// the next run may well succeed), an error for a run that failed, a
// /log file that can't be opened and a command line not understood (the
// deployment itself is wrong and will fail every time until it is
// corrected, as Windows Installer reports 1639 and 1622 as failures).
enum class EventType { kInformation, kWarning, kError };

// The event IDs, fixed: administrators filter and alert on them. Listed in
// README beside the exit codes. Information 1xxx, warnings 2xxx, errors
// 3xxx.
enum EventId : unsigned {
    kEventUpdated = 1000,
    kEventUsageShown = 1001,
    kEventDeclined = 2000,
    kEventNotInstalled = 2001,
    kEventProductRunning = 2002,
    kEventAnotherRun = 2003,
    kEventVersionOutOfRange = 2004,
    kEventVersionUnreadable = 2005,
    kEventCancelled = 2006,
    kEventFailed = 3000,
    kEventFailedNotUndone = 3001,
    kEventLogFileFailed = 3002,
    kEventBadCommandLine = 3003,
    kEventLogFileIsTheUpdates = 3004,
};

struct OutcomeFacts {
    ExitCode exitCode;
    const char* words;  // what the log's "Outcome:" line and the event say
    EventId eventId;
    EventType eventType;
};

const OutcomeFacts& FactsOf(RunOutcome outcome);

// Told in the log and in the event when a failed update could not be fully
// rolled back.
constexpr char kNotUndoneNote[] =
    "The update could not be fully undone; run it again to finish restoring Orvexa.";
