#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace emailmarketing {

class TEmailDocument;

// The documents of a job and the queues they pass through, under one lock that no other lock is
// taken inside (but for the state set's, which callbacks under it may read): every document the job
// owns, the send stack of documents waiting to be sent, and the lists of the final results (sent
// and failed). Any thread may call; the documents themselves carry their own locks.
class TJobDocuments {
public:
    // What the documents of a run achieved.
    struct TTally {
        int Sent = 0;
        int Failed = 0;
        // The first document of the failed list: its code and error text.
        std::optional<std::pair<qint32, QString>> FirstFailure;
    };

    TJobDocuments();
    ~TJobDocuments();
    TJobDocuments(const TJobDocuments&) = delete;
    TJobDocuments& operator=(const TJobDocuments&) = delete;

    int Count() const;
    TEmailDocument* At(int AIndex) const;
    int StackCount() const;
    int FailedCount() const;
    TEmailDocument* Failed(int AIndex) const;

    // Takes ADocument over; with AOnStack it also goes to the end of the send stack.
    TEmailDocument* Add(std::unique_ptr<TEmailDocument> ADocument, bool AOnStack);
    // Appends APacket to the send stack in order and empties it.
    void Push(QList<TEmailDocument*>& APacket);
    // Moves the next packet from the send stack to APending (see TSendPacket::Take); APrepared is
    // asked under the lock.
    bool TakePacket(int APacketSize, const std::function<bool()>& APrepared,
                    const std::function<bool(const TEmailDocument&)>& AIsDue,
                    QList<TEmailDocument*>& APending);
    // The end of a packet: its results go to the result lists, the documents still pending back to
    // the end of the send stack; the three lists are emptied.
    void PacketEnded(QList<TEmailDocument*>& ASuccess, QList<TEmailDocument*>& AFailure,
                     QList<TEmailDocument*>& APending);
    // A packet given back untouched: its documents go back to the front of the send stack; APending
    // is emptied.
    void PacketReturned(QList<TEmailDocument*>& APending);
    // Every document still waiting to be sent fails with code 0 and AText: it leaves the send stack
    // for the failed list. Answers those documents.
    QList<TEmailDocument*> FailUnsent(const QString& AText);
    // The earliest moment after ANow at which a document of the send stack becomes due for its
    // retry; invalid when none waits for one.
    QDateTime NextRetryAfter(const QDateTime& ANow) const;
    TTally Tally() const;

    // Empties the result lists.
    void ClearResults();
    // Frees every document.
    void Clear();

private:
    mutable std::mutex FLock;
    std::vector<std::unique_ptr<TEmailDocument>> FDocuments;
    QList<TEmailDocument*> FSendStack;
    QList<TEmailDocument*> FSuccessList;
    QList<TEmailDocument*> FFailedList;
};

} // namespace emailmarketing
