#pragma once

#include <QString>

#include <atomic>
#include <mutex>

namespace emailmarketing {

// Why a preparation drops a recipient (no document, no sent-list row).
enum class TDropReason : int {
    NoAddress = 0,            // no usable address (e-mail without domain, line break, empty)
    MandatoryAttachement = 1, // a mandatory attachment could not be loaded
    PreparationFailed = 2,    // the preparation of the recipient raised
    LeftSelection = 3         // deleted, or no longer selected, while the job was prepared
};

// The recipients one preparation dropped: counted (any thread may read the count), each logged at
// the debug level with its address id and reason, never with a field value, and summed up once at
// the end by reason, with the text of the first failure (which names the cause, a corrupt PDF form
// say, that usually drops them all).
class TDroppedRecipients {
public:
    void Reset();
    // AFailure: the text of the failure that dropped the recipient, if any.
    void Drop(qint64 AAddressID, TDropReason AReason, const QString& AFailure = QString());
    int Count() const { return FCount.load(); }
    // The reason of the first recipient dropped and the first failure's text (empty when none).
    TDropReason FirstReason() const;
    QString FirstFailure() const;
    // A recipient who is mailed, but whose copy list (CC, BCC) lost entries that gave no address.
    void CopyEntriesLeftOut() { ++FCopyEntriesLeftOut; }
    int CopyEntriesLeftOutCount() const { return FCopyEntriesLeftOut.load(); }
    // "N of M recipients were dropped", the count of each reason ("(2 without a usable address,
    // ...)"), ". The first failure: " and its text when one was given, and the recipients whose copy
    // lists lost entries, in ALangName; empty when neither happened.
    QString Summary(int ARecipientCount, const QString& ALangName) const;

    // The reason in English, as the debug log names it.
    static QString ReasonText(TDropReason AReason);
    // "2 without a usable address" and so on, in ALangName: what the summary counts.
    static QString CountedReasonText(TDropReason AReason, int ACount, const QString& ALangName);

private:
    std::atomic<int> FCount{0};
    std::atomic<int> FCopyEntriesLeftOut{0};
    static constexpr int ReasonCount = 4;
    std::atomic<int> FByReason[ReasonCount] = {};
    mutable std::mutex FLock;
    QString FFirstFailure;                             // guarded by FLock
    TDropReason FFirstReason = TDropReason::NoAddress; // guarded by FLock
    bool FAnyDropped = false;                          // guarded by FLock
};

} // namespace emailmarketing
