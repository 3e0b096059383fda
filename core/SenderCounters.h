#pragma once

#include <atomic>

namespace emailmarketing {

// What the sender threads of a job count together, each count one atomic step: the sender bodies
// still at work, the sender failures in a row without a sent message, whether sending was stopped,
// and the senders that deliver (connecting, or connected at their last try).
class TSenderCounters {
public:
    // A new send run: no failures, not stopped.
    void NewRun();

    void BodyStarted();
    // Answers whether it was the last body at work.
    bool BodyEnded();

    // Answers the failures in a row, this one included.
    int SenderFailed();
    void MessageSent();

    // Answers whether sending had been stopped already.
    bool StopSending();
    bool SendingStopped() const;

    // ADelta +1 or -1; answers whether no sender delivers any more.
    bool ChangeDelivering(int ADelta);
    bool Delivering() const;

private:
    std::atomic<int> FBodies{0};
    std::atomic<int> FFailuresInRow{0};
    std::atomic<bool> FStopped{false};
    std::atomic<int> FDelivering{0};
};

} // namespace emailmarketing
