#include "SenderTransports.h"

#include "CustomMessageSender.h"

#include <algorithm>

namespace emailmarketing {

void TSenderTransports::Add(TCustomMessageSender* ATransport) {
    std::lock_guard lock(FLock);
    FTransports.push_back(ATransport);
    if (FCancelled)
        ATransport->Cancel();
}

void TSenderTransports::Remove(TCustomMessageSender* ATransport) {
    std::lock_guard lock(FLock);
    std::erase(FTransports, ATransport);
}

void TSenderTransports::CancelAll() {
    std::lock_guard lock(FLock);
    FCancelled = true;
    for (TCustomMessageSender* transport : FTransports)
        transport->Cancel();
}

} // namespace emailmarketing
