#pragma once

#include "JobStateSet.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <shared_mutex>

namespace emailmarketing {

// The state set of a job shared by its threads: read under a read lock, every change one
// read-modify-write under the write lock, and a wait for the next change. No other lock is taken
// while the state lock is held.
class TSharedJobState {
public:
    TJobStateSet Value() const;
    // Applies AChange to the set in one step; an exception from AChange changes nothing. Answers
    // whether the set changed; a change ends every WaitForChange.
    bool Modify(const std::function<void(TJobStateSet&)>& AChange);
    // Blocks the caller until the set changes, at most AMaxMs milliseconds.
    void WaitForChange(int AMaxMs) const;

private:
    mutable std::shared_mutex FLock;
    TJobStateSet FState;
    mutable std::mutex FWaitLock;
    mutable std::condition_variable FChanged;
    quint64 FVersion = 0; // under FWaitLock
};

} // namespace emailmarketing
