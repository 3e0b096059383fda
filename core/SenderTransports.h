#pragma once

#include <mutex>
#include <vector>

namespace emailmarketing {

class TCustomMessageSender;

// The transports of a job's sender threads, so that the end of the job cancels a blocking send from
// another thread. A transport added after CancelAll is cancelled at once.
class TSenderTransports {
public:
    void Add(TCustomMessageSender* ATransport);
    void Remove(TCustomMessageSender* ATransport);
    void CancelAll();

private:
    std::mutex FLock;
    std::vector<TCustomMessageSender*> FTransports;
    bool FCancelled = false;
};

} // namespace emailmarketing
