// What the person at the keyboard is asked when, before anything changes,
// files the update replaces stay held by other programs past a short grace
// (hold_waits::kGraceBeforeAskingMs). The check before any change
// (InstallJournal::WaitUntilFree) decides what is held and what the answer
// means; the prompt only shows what it is given, looks again when told to,
// and passes the user's answer on. Pure: the program asks with a box over
// its status window (app/held_files_box_win.h), the tests with a script on
// the fake file system's clock; an unattended run has no prompt and waits
// its budget out as before.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// A file another program still holds.
struct HeldFile {
    std::string path;  // in UTF-8, as the disk's paths are held
    // Who holds it, where the system can tell (often no one, also when
    // someone does).
    std::vector<std::string> programs;
};

// The files still held, looked at again while the prompt shows.
class HeldFilesCheck {
public:
    virtual ~HeldFilesCheck() = default;
    // Looks once at each file still held, without waiting, and answers how
    // many still are: 0 once every one is free (the prompt then goes by
    // itself, answering kFreed). Keeps the last error.
    virtual size_t LookAgain() = 0;
    // The files still held as of the last look, in the order first given.
    virtual const std::vector<HeldFile>& Held() const = 0;
};

class HeldFilesPrompt {
public:
    enum class Answer {
        kFreed,   // every file came free while the prompt showed
        kRetry,   // the user asks to look again (with the grace once more)
        kCancel,  // the user ends the update, with nothing changed
    };
    virtual ~HeldFilesPrompt() = default;
    // Shows check.Held() and waits for the answer, calling check.LookAgain
    // every hold_waits::kLookAgainMs meanwhile.
    virtual Answer Ask(HeldFilesCheck& check) = 0;
};
