#include "install/copies_ahead_win.h"

#include <algorithm>
#include <chrono>

#include "platform/file_system_win.h"

namespace {

// Enough to keep several flushes in flight; few, since under Wine every
// name operation waits on one server anyway.
constexpr size_t kCopyingThreads = 4;
// While the caller waits, whoever shows the progress is served this often.
constexpr std::chrono::milliseconds kServeEvery(25);

}  // namespace

CopiesAhead::~CopiesAhead() {
    Abandon();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void CopiesAhead::Start(const std::string& from, const std::string& to,
                        std::unique_ptr<CopyCheck> check) {
    auto job = std::make_shared<Job>();
    job->from = from;
    job->to = to;
    job->check = std::move(check);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(job);
        jobs_.push_back(job);
        // A thread that can't be made leaves the copy queued: it is made at
        // its turn by the caller.
        if (threads_.size() < kCopyingThreads) {
            try {
                threads_.emplace_back([this]() { Work(); });
            } catch (...) {
            }
        }
    }
    changed_.notify_one();
}

void CopiesAhead::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this]() { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        std::shared_ptr<Job> job = queue_.front();
        queue_.pop_front();
        job->state = Job::State::kRunning;
        lock.unlock();
        Run(*job);
        lock.lock();
        job->state = Job::State::kDone;
        changed_.notify_all();
    }
}

void CopiesAhead::Run(Job& job) {
    unsigned long long bytes = 0;
    CopyCheck* check = job.check.get();
    job.copied = platform::CopyFileDurably(job.from, job.to,
                                           [check, &bytes](const char* data, unsigned long size) {
                                               bytes += size;
                                               return check == nullptr || check->Chunk(data, size);
                                           });
    job.bytes = bytes;
}

CopiesAhead::Outcome CopiesAhead::Finish(const std::string& to, std::string& from,
                                         unsigned long long& bytes,
                                         const std::function<void()>& serve) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto found = std::find_if(jobs_.begin(), jobs_.end(),
                              [&to](const std::shared_ptr<Job>& job) { return job->to == to; });
    if (found == jobs_.end()) return Outcome::kUnknown;
    std::shared_ptr<Job> job = *found;
    jobs_.erase(found);
    from = job->from;
    if (job->state == Job::State::kQueued) {
        queue_.erase(std::find(queue_.begin(), queue_.end(), job));
        return Outcome::kNotCopied;
    }
    while (job->state != Job::State::kDone) {
        if (changed_.wait_for(lock, kServeEvery) == std::cv_status::timeout && serve) {
            lock.unlock();
            serve();
            lock.lock();
        }
    }
    bytes = job->bytes;
    return job->copied ? Outcome::kCopied : Outcome::kNotCopied;
}

void CopiesAhead::Abandon() {
    std::unique_lock<std::mutex> lock(mutex_);
    queue_.clear();
    changed_.wait(lock, [this]() {
        return std::none_of(jobs_.begin(), jobs_.end(), [](const std::shared_ptr<Job>& job) {
            return job->state == Job::State::kRunning;
        });
    });
    jobs_.clear();
}
