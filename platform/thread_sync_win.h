// A lock and a condition variable as the system has them (SRWLOCK and
// CONDITION_VARIABLE), for threads that hand work to each other many times
// a second. The C++ runtime's (winpthreads, under MinGW) wait on a
// semaphore or an event of the system's for each contended lock, signal and
// wait, and under Wine each of those is a round trip to the server, where
// every name operation of every thread queues too; the system's own wait
// inside the process.
#pragma once

#include <windows.h>

namespace platform {

// Lockable as std::mutex is (std::lock_guard, std::unique_lock).
class SystemLock {
public:
    SystemLock() = default;
    SystemLock(const SystemLock&) = delete;
    SystemLock& operator=(const SystemLock&) = delete;

    void lock() { ::AcquireSRWLockExclusive(&lock_); }
    bool try_lock() { return ::TryAcquireSRWLockExclusive(&lock_) != FALSE; }
    void unlock() { ::ReleaseSRWLockExclusive(&lock_); }

private:
    friend class SystemCondition;
    SRWLOCK lock_ = SRWLOCK_INIT;
};

class SystemCondition {
public:
    SystemCondition() = default;
    SystemCondition(const SystemCondition&) = delete;
    SystemCondition& operator=(const SystemCondition&) = delete;

    void NotifyOne() { ::WakeConditionVariable(&condition_); }
    void NotifyAll() { ::WakeAllConditionVariable(&condition_); }
    // Releases `lock` (held by the caller) while it waits, at most `ms`
    // (INFINITE: until woken), and takes it again. Like any condition it
    // may return early: the caller looks at what it waits for again. (A
    // timeout leaves ERROR_TIMEOUT as the thread's last error.)
    void Wait(SystemLock& lock, unsigned long ms) {
        ::SleepConditionVariableSRW(&condition_, &lock.lock_, ms, 0);
    }

private:
    CONDITION_VARIABLE condition_ = CONDITION_VARIABLE_INIT;
};

}  // namespace platform
