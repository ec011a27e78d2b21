/*
 * Records each declared step's source and offers steps within kWindow past the current one to
 * `start`, once each, with `lookedAt_` carrying progress between calls until Forget resets it.
 */
#include "install/copy_ahead_window.h"

#include <algorithm>

void CopyAheadWindow::Declared(const std::string& source) {
    sources_.push_back(source);
    started_.push_back(false);
}

void CopyAheadWindow::StartFrom(
    size_t from, const std::function<bool(size_t step, const std::string& source)>& start) {
    if (lookedAt_ < from) lookedAt_ = from;
    // From 5 with kWindow 32, end is 38, capped at the declared count.
    const size_t end = std::min(sources_.size(), from + 1 + kWindow);
    for (; lookedAt_ < end; ++lookedAt_) {
        if (sources_[lookedAt_].empty()) continue;
        // A refusal leaves lookedAt_ on this step, so a later call offers it again.
        if (!start(lookedAt_, sources_[lookedAt_])) return;
        started_[lookedAt_] = true;
    }
}

void CopyAheadWindow::Forget() {
    sources_.clear();
    started_.clear();
    lookedAt_ = 0;
}
