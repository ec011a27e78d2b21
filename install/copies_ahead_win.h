// Copies made ahead of their turn (JournalFiles::StartCopy) on a few
// threads of their own: each written and flushed there, so that the flushes
// of many are in flight together (the disk's journal takes them as one) and
// overlap the renames that the journal makes one by one on its own thread.
// A copy made ahead is checked quietly; one that failed is made again at its
// turn by the caller, which reports as for any copy.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>  // std::lock_guard, std::unique_lock
#include <string>
#include <thread>
#include <vector>

#include "install/copy_observer.h"
#include "platform/handles_win.h"
#include "platform/thread_sync_win.h"

class CopiesAhead {
public:
    // How many threads copy: enough to keep flushes in flight together and
    // the program's work beside the renames. Under Wine every name operation
    // waits on one server: four and eight threads measured no faster than
    // two, and each costs about a megabyte of resident memory there. (The
    // benchmark's by-name floor writes with as many.)
    static constexpr size_t kThreads = 2;

    CopiesAhead() = default;
    CopiesAhead(const CopiesAhead&) = delete;
    CopiesAhead& operator=(const CopiesAhead&) = delete;
    // Abandons what is under way, and ends the threads.
    ~CopiesAhead();

    // Queues the copy of `from` to the new name `to`; `check`, when given,
    // follows its bytes on the copying thread.
    void Start(const std::string& from, const std::string& to, std::unique_ptr<CopyCheck> check);

    enum class Outcome {
        kCopied,    // whole at `to`, its data on the disk
        kNotBegun,  // not begun yet (now dropped): `from` to make it from
        kFailed,    // failed (what it made is discarded): `from` to make it from
        kUnknown,   // no copy to `to` was started
    };
    // Waits for the copy to `to` to end, calling `serve` every few
    // milliseconds meanwhile. One not begun yet is taken off the queue, for
    // the caller to make at once. `wasted` gets what a failed copy wrote
    // (told by TakeWritten as it went) before it failed. A copy made gets
    // its handle in `made`, still open (platform::CopyFileDurably's `kept`):
    // until then no one else can open it, until the caller lets it go.
    Outcome Finish(const std::string& to, std::string& from, unsigned long long& wasted,
                   const std::function<void()>& serve, platform::KernelHandle& made);

    // Waits, as Finish does, for the copy to `to` if it is under way,
    // leaving it for Finish; does nothing for one queued or unknown.
    void Await(const std::string& to, const std::function<void()>& serve);

    // The bytes the copies ahead have written since this was last asked:
    // the progress they made, told on the caller's thread.
    unsigned long long TakeWritten() { return written_.exchange(0); }

    // Drops the copies not begun and stops those under way (each at its
    // next chunk, discarded), waiting for them to end; `serve`, when given,
    // is called every few milliseconds meanwhile.
    void Abandon(const std::function<void()>& serve);

private:
    struct Job {
        std::string from, to;
        std::unique_ptr<CopyCheck> check;
        enum class State { kQueued, kRunning, kDone } state = State::kQueued;
        bool copied = false;
        unsigned long long written = 0;  // by the copying thread, read once it is done
        platform::KernelHandle made;     // the copy, open, once it is done
    };
    void Work();
    void Run(Job& job);
    // The copy to `to` not yet finished or abandoned, if any (under the lock).
    std::vector<std::shared_ptr<Job>>::iterator FindJob(const std::string& to);
    // Waits under `lock` until `done`, calling `serve` (unlocked) every
    // few milliseconds.
    void WaitServing(std::unique_lock<platform::SystemLock>& lock,
                     const std::function<bool()>& done, const std::function<void()>& serve);

    // The system's lock and condition, not the C++ runtime's: every copy
    // hands its end to the caller, and the runtime's take a round trip to
    // Wine's server for each hand-over (several a file).
    platform::SystemLock mutex_;
    platform::SystemCondition changed_;
    std::deque<std::shared_ptr<Job>> queue_;  // not begun, in the order started
    std::vector<std::shared_ptr<Job>> jobs_;  // every copy not yet finished or abandoned
    std::vector<std::thread> threads_;
    bool stopping_ = false;
    std::atomic<bool> abandoned_{false};  // while Abandon waits: copies under way stop
    std::atomic<unsigned long long> written_{0};
};
