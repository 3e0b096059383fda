#pragma once

#include <QDateTime>

#include <functional>
#include <mutex>

namespace emailmarketing {

// The delay between the packets of a job's sender threads: when the last packet ended and which
// thread sends the packet of the current delay. A thread claims the packet when the delay is over;
// no other thread claims one until the claim is given up (no packet taken) or the packet ends. The
// clock is read under the lock. The verdict callback of TryClaim runs under the lock and may change
// the job's state set (that lock is never held while another one is taken).
class TUnitDelayClaim {
public:
    explicit TUnitDelayClaim(std::function<QDateTime()> AClock);

    // Whether the calling thread may send a packet now under a delay of AMinutes (always below 1
    // minute), claiming it when so. While another thread holds the claim: False, without a verdict.
    // Otherwise AOnVerdict learns whether the delay is over.
    bool TryClaim(int AMinutes, const std::function<void(bool ADue)>& AOnVerdict);
    // Gives up the claim of TryClaim when no packet was taken.
    void Release();
    // A packet has ended: the delay starts again now; with AClaimed the claim is given up.
    void PacketEnded(bool AClaimed);
    // A new send run: no packet yet, no claim.
    void Reset();
    // Minutes (with fraction) between now and the end of a delay of AMinutes.
    double CurrentDelay(int AMinutes) const;
    // The moment right after the end of a delay of AMinutes, while nobody holds the claim; invalid
    // otherwise (the end of the claimed packet wakes the others) and before the first packet.
    QDateTime NextDue(int AMinutes) const;

private:
    std::function<QDateTime()> FClock;
    mutable std::mutex FLock;
    QDateTime FLastPacketEnd;
    bool FClaimed = false;
};

} // namespace emailmarketing
