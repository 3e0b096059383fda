#include "SharedJobState.h"

#include <chrono>

namespace emailmarketing {

TJobStateSet TSharedJobState::Value() const {
    std::shared_lock lock(FLock);
    return FState;
}

bool TSharedJobState::Modify(const std::function<void(TJobStateSet&)>& AChange) {
    {
        std::unique_lock lock(FLock);
        TJobStateSet s = FState;
        AChange(s);
        if (s == FState)
            return false;
        FState = s;
    }
    {
        std::lock_guard lock(FWaitLock);
        ++FVersion;
    }
    FChanged.notify_all();
    return true;
}

void TSharedJobState::WaitForChange(int AMaxMs) const {
    std::unique_lock lock(FWaitLock);
    const quint64 version = FVersion;
    FChanged.wait_for(lock, std::chrono::milliseconds(AMaxMs), [&] { return FVersion != version; });
}

} // namespace emailmarketing
