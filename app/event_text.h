// The text of a run's entry in the Application event log: what an
// administrator reads in Event Viewer without the machine's RIZezuvu.log.
// Pure logic; the entry is written by the application object
// (platform/event_log_win.h).
#pragma once

#include <string>
#include <vector>

#include "app/run_outcome.h"
#include "install/failed_step.h"

// What the run knew when it ended; an empty text is a fact it never learned.
struct RunReport {
    RunOutcome outcome = RunOutcome::kFailed;
    std::string productCode;
    std::string productVersion;
    std::string packageFolder;
    // The seal's two SHA-256 digests in hex, when the program carries a seal.
    std::string sealedConfigDigest;
    std::string sealedManifestDigest;
    std::string logPath;      // the installation's RIZezuvu.log, once open
    std::string logCopyPath;  // the /log file
    std::string badArgument;  // the first argument not understood
    FailedStep failed;
    // The system's code of a failure and its text (without its line break).
    bool systemErrorKnown = false;
    unsigned long systemCode = 0;
    std::string systemText;
};

// Every entry has this many insertion strings, the lines of its text first
// and empty strings after them: a message file's "%1" to "%10" then always
// has its strings, and Event Viewer without one lists the lines in order.
constexpr size_t kEventStringCount = 10;

// The entry's insertion strings: one line each (kEventStringCount of them).
// The first says the outcome and the exit code; each later one a fact the
// run knew, in a fixed order: product, package, seal, log, /log copy, bad
// argument, failed step, system error, the note on a failed rollback.
std::vector<std::string> EventStrings(const RunReport& report);
