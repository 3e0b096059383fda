#pragma once

#include "SentListWriter.h"

#include <deque>
#include <functional>

namespace emailmarketing {

// The results of one sender thread on their way into the sent list: at most Bound of them are
// submitted and not yet durable. The sender asks for room before each message, so that a crash
// costs at most Bound results plus the message in flight: Bound + 1 recipients per sender thread
// whom a resend to the failed mails a second time. Used by its own thread only.
//
// The sender goes on while its last results are committed (the writer's commit thread groups the
// rows of all senders); it waits only when Bound of them are still not durable.
class TSentListSubmission {
public:
    static constexpr int Bound = 4;

    explicit TSentListSubmission(TSentListWriter& AWriter);

    void Submit(const TSentListRow& ARow);
    // Waits (leading commits) until ACount more results fit under the bound. False: AGiveUp answered
    // True first, or the writer was cancelled.
    bool WaitForRoom(const std::function<bool()>& AGiveUp, int ACount = 1);
    // Waits until every submitted result is durable; False as for WaitForRoom.
    bool WaitAll(const std::function<bool()>& AGiveUp);
    // Submitted results not yet seen durable.
    int Outstanding() const { return int(FTickets.size()); }

private:
    // Drops the tickets at the front that have become durable.
    void DropWritten();
    bool WaitUntilAtMost(int ACount, const std::function<bool()>& AGiveUp);

    TSentListWriter& FWriter;
    std::deque<TSentListTicket> FTickets; // oldest first
};

} // namespace emailmarketing
