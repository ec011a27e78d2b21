// The step at which a run failed and the file it was working on, as far as
// the run knows them: the run's entry in the event log names them beside
// the system's code, so that an administrator need not fetch the log from
// the machine to see what went wrong. Pure.
#pragma once

#include <string>
#include <utility>

struct FailedStep {
    FailedStep() = default;
    // A step the caller names where it fails ({"opening the log", path}).
    FailedStep(const char* what, std::string path = {}, std::string target = {})
        : step(what), file(std::move(path)), to(std::move(target)) {}

    const char* step = nullptr;  // what was being done; null when no step is known
    // As the log shows them (ANSI: a path on the disk through
    // platform::AnsiForDisplay).
    std::string file;  // the file or folder it was done to; may be empty
    std::string to;    // for a copy, its target

    bool Known() const { return step != nullptr; }
    // Keeps the first failure: what fails after it (a rollback's step) follows from it.
    void NoteFirst(const char* what, const std::string& path, const std::string& target = {}) {
        if (Known()) return;
        step = what;
        file = path;
        to = target;
    }
};
