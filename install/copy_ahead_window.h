// Which of a run's declared copies are made ahead of their turn. While a
// step is taken, the new copies of the next ones are written on threads of
// their own (install/copies_ahead_win.h), so that the disk's queue of
// flushes stays full while the renames go one by one; this keeps the
// window of them and remembers which were started. Pure logic.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class CopyAheadWindow {
public:
    // How many declared steps past the one being taken have their copies
    // under way: enough to keep the disk's queue of flushes full and the
    // copying threads busy while the renames go one by one, few enough that
    // a failure wastes little. Bounds what the copies ahead hold, whatever
    // the package's size.
    static constexpr size_t kWindow = 32;

    // The next declared step's copy comes from `source` (empty: not known
    // ahead, so its copy is made only at its turn).
    void Declared(const std::string& source);
    // Starts the copies of the declared steps from number `from` (the one
    // being taken) up to kWindow past it that were not started yet, each
    // through `start(step, source)`. One that answers false (its copy can't
    // be started now) stops the rest; it is made at its turn.
    void StartFrom(size_t from,
                   const std::function<bool(size_t step, const std::string& source)>& start);
    // Whether step `step`'s copy was started ahead of its turn.
    bool Started(size_t step) const { return step < started_.size() && started_[step]; }
    // The package's file step `step`'s copy comes from, as declared.
    const std::string& Source(size_t step) const { return sources_[step]; }
    void Forget();

private:
    std::vector<std::string> sources_;
    std::vector<bool> started_;
    size_t lookedAt_ = 0;  // declared steps before this one were looked at
};
