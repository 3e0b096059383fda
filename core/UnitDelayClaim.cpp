#include "UnitDelayClaim.h"

#include "SendPacing.h"

namespace emailmarketing {

TUnitDelayClaim::TUnitDelayClaim(std::function<QDateTime()> AClock) : FClock(std::move(AClock)) {}

bool TUnitDelayClaim::TryClaim(int AMinutes, const std::function<void(bool ADue)>& AOnVerdict) {
    if (AMinutes < 1)
        return true;
    std::lock_guard lock(FLock);
    if (FClaimed)
        return false; // another thread sends the packet of this delay
    const bool due = TUnitDelay::Due(FClock(), FLastPacketEnd, AMinutes);
    FClaimed = due;
    AOnVerdict(due);
    return due;
}

void TUnitDelayClaim::Release() {
    std::lock_guard lock(FLock);
    FClaimed = false;
}

void TUnitDelayClaim::PacketEnded(bool AClaimed) {
    std::lock_guard lock(FLock);
    FLastPacketEnd = FClock();
    if (AClaimed)
        FClaimed = false;
}

void TUnitDelayClaim::Reset() {
    std::lock_guard lock(FLock);
    FLastPacketEnd = QDateTime();
    FClaimed = false;
}

double TUnitDelayClaim::CurrentDelay(int AMinutes) const {
    std::lock_guard lock(FLock);
    return TUnitDelay::CurrentDelay(FClock(), FLastPacketEnd, AMinutes);
}

QDateTime TUnitDelayClaim::NextDue(int AMinutes) const {
    std::lock_guard lock(FLock);
    const QDateTime end = TUnitDelay::DueAfter(FLastPacketEnd, AMinutes);
    return !FClaimed && end.isValid() ? end.addMSecs(1) : QDateTime();
}

} // namespace emailmarketing
