#include "install/copies_ahead_win.h"

#include <algorithm>
#include <chrono>

#include "platform/file_system_win.h"
#include "platform/handles_win.h"

namespace {

// While the caller waits, whoever shows the progress is served this often.
constexpr std::chrono::milliseconds kServeEvery(25);

}  // namespace

// Every call keeps the caller's last error: the threads' own calls (and the
// locks', under the C++ runtime) set theirs, and a failure report that
// follows must name the step that failed.
CopiesAhead::~CopiesAhead() {
    platform::LastErrorKeeper keep;
    Abandon(nullptr);
    {
        std::lock_guard<platform::SystemLock> lock(mutex_);
        stopping_ = true;
    }
    changed_.NotifyAll();
    for (std::thread& thread : threads_) thread.join();
}

void CopiesAhead::Start(const std::string& from, const std::string& to,
                        std::unique_ptr<CopyCheck> check) {
    platform::LastErrorKeeper keep;
    auto job = std::make_shared<Job>();
    job->from = from;
    job->to = to;
    job->check = std::move(check);
    {
        std::lock_guard<platform::SystemLock> lock(mutex_);
        queue_.push_back(job);
        jobs_.push_back(job);
        // A thread that can't be made leaves the copy queued: it is made at
        // its turn by the caller.
        if (threads_.size() < CopiesAhead::kThreads) {
            try {
                threads_.emplace_back([this]() { Work(); });
            } catch (...) {
            }
        }
    }
    changed_.NotifyOne();
}

void CopiesAhead::Work() {
    std::unique_lock<platform::SystemLock> lock(mutex_);
    for (;;) {
        while (!stopping_ && queue_.empty()) changed_.Wait(mutex_, INFINITE);
        if (stopping_) return;
        std::shared_ptr<Job> job = queue_.front();
        queue_.pop_front();
        job->state = Job::State::kRunning;
        lock.unlock();
        Run(*job);
        lock.lock();
        job->state = Job::State::kDone;
        changed_.NotifyAll();
    }
}

void CopiesAhead::Run(Job& job) {
    CopyCheck* check = job.check.get();
    auto chunk = [this, check, &job](const char* data, unsigned long size) {
        written_ += size;
        job.written += size;
        // An abandoned copy stops at its next chunk, and is discarded.
        return !abandoned_.load() && (check == nullptr || check->Chunk(data, size));
    };
    // Nothing thrown here may end the process: a copy that fails ahead,
    // whatever the reason, is made again at its turn, which reports.
    try {
        job.copied = platform::CopyFileDurably(job.from, job.to, chunk, &job.made);
    } catch (...) {
        job.copied = false;
    }
}

CopiesAhead::Outcome CopiesAhead::Finish(const std::string& to, std::string& from,
                                         unsigned long long& wasted,
                                         const std::function<void()>& serve,
                                         platform::KernelHandle& made) {
    wasted = 0;
    platform::LastErrorKeeper keep;
    std::unique_lock<platform::SystemLock> lock(mutex_);
    auto found = FindJob(to);
    if (found == jobs_.end()) return Outcome::kUnknown;
    std::shared_ptr<Job> job = *found;
    jobs_.erase(found);
    from = job->from;
    if (job->state == Job::State::kQueued) {
        queue_.erase(std::find(queue_.begin(), queue_.end(), job));
        return Outcome::kNotBegun;
    }
    WaitServing(
        lock, [&job]() { return job->state == Job::State::kDone; }, serve);
    if (job->copied) {
        made = std::move(job->made);
        return Outcome::kCopied;
    }
    wasted = job->written;
    return Outcome::kFailed;
}

void CopiesAhead::Await(const std::string& to, const std::function<void()>& serve) {
    platform::LastErrorKeeper keep;
    std::unique_lock<platform::SystemLock> lock(mutex_);
    auto found = FindJob(to);
    if (found == jobs_.end() || (*found)->state != Job::State::kRunning) return;
    std::shared_ptr<Job> job = *found;
    WaitServing(
        lock, [&job]() { return job->state == Job::State::kDone; }, serve);
}

std::vector<std::shared_ptr<CopiesAhead::Job>>::iterator CopiesAhead::FindJob(
    const std::string& to) {
    return std::find_if(jobs_.begin(), jobs_.end(),
                        [&to](const std::shared_ptr<Job>& job) { return job->to == to; });
}

void CopiesAhead::Abandon(const std::function<void()>& serve) {
    platform::LastErrorKeeper keep;
    std::unique_lock<platform::SystemLock> lock(mutex_);
    queue_.clear();
    abandoned_ = true;
    auto noneRunning = [this]() {
        return std::none_of(jobs_.begin(), jobs_.end(), [](const std::shared_ptr<Job>& job) {
            return job->state == Job::State::kRunning;
        });
    };
    WaitServing(lock, noneRunning, serve);
    jobs_.clear();
    abandoned_ = false;
}

void CopiesAhead::WaitServing(std::unique_lock<platform::SystemLock>& lock,
                              const std::function<bool()>& done,
                              const std::function<void()>& serve) {
    // Served by the clock, not by the wake-ups: other copies ending wake
    // the wait far more often than it would time out.
    auto next = std::chrono::steady_clock::now() + kServeEvery;
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (now < next) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - now);
            changed_.Wait(*lock.mutex(), static_cast<unsigned long>(left.count()));
            continue;
        }
        next = now + kServeEvery;
        if (!serve) continue;
        lock.unlock();
        serve();
        lock.lock();
    }
}
