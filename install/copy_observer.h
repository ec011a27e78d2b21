// What follows the content copy's bytes as the journal's files write them:
// the sealed package's check and the status window's bar. The journal's
// Windows file operations (install/journal_files_win.h) do the I/O only and
// tell this what passes.
#pragma once

#include <memory>
#include <string>

// Follows the bytes of one copy made ahead of its turn, on the thread that
// makes it: quietly (nothing logged, nothing shown).
class CopyCheck {
public:
    virtual ~CopyCheck() = default;
    // Each chunk as it is written, and `data` null once all are. False: the
    // copy is not to be used (it is made again at its turn, which reports).
    virtual bool Chunk(const char* data, unsigned long bytes) = 0;
};

class CopyObserver {
public:
    virtual ~CopyObserver() = default;
    // Before `source` is copied. False refuses the copy (the last error set).
    virtual bool Begin(const std::string& source) = 0;
    // After each chunk is written, and with `data` null once all are. False
    // abandons the copy (the last error set).
    virtual bool Chunk(const char* data, unsigned long bytes) = 0;
    // After the copy of `source` failed; may turn the last error into the
    // package's fault.
    virtual void Failed(const std::string& source) = 0;
    // For a copy of `source` made ahead of its turn on another thread: what
    // checks its bytes there (null: nothing to check).
    virtual std::unique_ptr<CopyCheck> CheckAhead(const std::string& source) = 0;
    // Between steps that copy nothing but may take a while, and while a
    // step waits: the copies made ahead wrote `bytes` more (zero: none since
    // last told), and whoever shows the progress serves its window. Keeps
    // the last error.
    virtual void CopiedAhead(unsigned long long bytes) = 0;
    // A copy made ahead failed after writing `bytes` (told by CopiedAhead),
    // and is made again at its turn, which tells its own: the whole to copy
    // is that much more. Keeps the last error.
    virtual void RedoneAhead(unsigned long long bytes) = 0;
};
