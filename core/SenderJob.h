#pragma once

#include "EmailListItem.h"
#include "JobStateSet.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>

namespace emailmarketing {

class TCustomMessageSender;
class TEmailDocument;
class TMethodeCallThread;
class TSendWaitGate;
class TSentListWriter;
struct TSenderLists;

// What a sender thread sees of its job: the job's data for the transport and the messages, the
// send stack and its packets, the unit delay, the result step and the waits. Every method may be
// called from any sender thread at any time.
class ISenderJob {
public:
    virtual ~ISenderJob();

    // ---- the job's data ----
    virtual std::shared_ptr<TEmailListItem> DestinationList() const = 0;
    virtual TEmailStyle EmailStyle() const = 0;
    virtual QString DNSServer() const = 0;
    // The job's clock.
    virtual QDateTime Now() const = 0;
    virtual TJobStateSet State() const = 0;
    virtual void AddState(TJobStateSet AStates) = 0;
    virtual void RemoveState(TJobStateSet AStates) = 0;

    // ---- packets and results ----
    virtual int SendStackCount() const = 0;
    // Whether a packet may start now under the unit delay of AMinutes, claiming it for the calling
    // thread: no other thread takes a packet until EndOfPacket. Sets or clears jsDelayd.
    virtual bool WaitUnitDelay(int AMinutes) = 0;
    // Gives up the claim of WaitUnitDelay when no packet was taken.
    virtual void ReleaseUnitDelay() = 0;
    // Moves the next packet of due documents from the send stack to APending (all or nothing).
    virtual bool TakeSendPacket(int APacketSize, QList<TEmailDocument*>& APending) = 0;
    // The result step of one attempt: a success or final failure is written to the sent list and
    // leaves APending; a 421 below three retries stays pending for a retry.
    virtual void HandleSendResult(TEmailDocument& ADocument, bool ASuccess, const QString& AErrorText,
                                  qint32 AErrorCode, TSenderLists& ALists) = 0;
    // End of a packet (also a failed one): the results go to the job's lists, the documents still
    // pending back to the end of the send stack, and the unit delay starts again.
    virtual void EndOfPacket(TSenderLists& ALists, bool AClaimedUnitDelay) = 0;
    // A packet refused at its connect before any document was tried: its documents go back to the
    // front of the send stack untouched, and the unit delay is neither counted nor started again.
    virtual void ReturnPacket(TSenderLists& ALists, bool AClaimedUnitDelay) = 0;
    // The writer of the job's sent-list rows.
    virtual TSentListWriter* SentListWriter() const = 0;

    // ---- the sender threads together ----
    // Whether the calling sender thread must stop: its own or the job's termination, or sending was
    // stopped after repeated thread failures.
    virtual bool SenderStopRequested(const TMethodeCallThread& CallingThread) const = 0;
    // Sender threads that connect or whose last connect succeeded; ADelta +1 or -1. When none is
    // left, waiting senders look again.
    virtual void ChangeDeliveringSenders(int ADelta) = 0;
    // Whether a sender thread other than the caller (who does not count itself) delivers.
    virtual bool OtherSendersDelivering() const = 0;
    // The transports the job cancels at its end.
    virtual void RegisterTransport(TCustomMessageSender* ATransport) = 0;
    virtual void UnregisterTransport(TCustomMessageSender* ATransport) = 0;

    // ---- waits ----
    // Where the sender threads wait.
    virtual TSendWaitGate& SendGate() = 0;
    // The earliest moment after now at which a document of the stack becomes due for its retry or
    // the unit delay ends; invalid when nothing is waiting for the clock.
    virtual QDateTime NextSendDue(bool AUnitDelay, int AMinutes) const = 0;
    virtual void ResumeRootSender() = 0;
};

} // namespace emailmarketing
