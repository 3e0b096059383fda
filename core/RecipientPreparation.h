#pragma once

#include "DroppedRecipients.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace hostapi {
class TQVRecordSet;
}

namespace emailmarketing {

class TBaseEmailSender;
class TBodySpill;
class TBodySpillWorker;
class TDocumentPreparer;
class TEmailDocument;
class TRecipientPages;
struct TRecipientQuery;

// What the preparation of a job keeps of its run, and its work per recipient: the document preparer
// made from the job's data, the recipients it drops with their pending sent-list rows, and the file
// of the documents' texts with its spill thread. Used on the prepare thread; the counts and the file
// are read while no preparation runs.
class TRecipientPreparation {
public:
    // The job's data is read when the preparer is made and for each recipient.
    explicit TRecipientPreparation(TBaseEmailSender& AJob);
    ~TRecipientPreparation();
    TRecipientPreparation(const TRecipientPreparation&) = delete;
    TRecipientPreparation& operator=(const TRecipientPreparation&) = delete;

    // Made at its first use in a run from the job's data.
    TDocumentPreparer& DocumentPreparer();
    // Prepares the current record RecNo of ARecords: AAccept takes the document over and answers
    // where it stays, and its texts go to the spill thread. Answers that document, or nullptr when the
    // recipient is dropped. APendingRowID: the recipient's pending sent-list row (-1: none).
    TEmailDocument* Prepare(int RecNo, const hostapi::TQVRecordSet& ARecords, qint64 APendingRowID,
                            const std::function<TEmailDocument*(std::unique_ptr<TEmailDocument>)>& AAccept);
    // Drops the recipients of the current page deleted or no longer selected since the ids were
    // read, with their pending rows (APendingRows: the row per position of the selection).
    void DropMissing(const TRecipientPages& APages, const QList<qint64>& APendingRows);
    // Writes the pending sent-list rows of job AJobID for the recipients of ASelection with a usable
    // address, all or none; answers the row id per position (-1: none). AOnPage learns the rows
    // written so far after each page, before they are committed.
    QList<qint64> WritePendingRows(qint32 AJobID, const TRecipientQuery& AQuery,
                                   const TRecipientPages& ASelection,
                                   const std::function<void(int AWritten)>& AOnPage);
    // Deletes the pending rows of the recipients dropped since the last call.
    void DeleteDroppedPendingRows();
    // Waits until the spill thread has written what it was given, and reports what it could not.
    void FinishSpilling();
    // Ends the spill thread (it holds documents until it has ended).
    void StopSpilling();
    // Forgets the run: the file of the texts, the dropped recipients and the preparer.
    void Reset();

    const TDroppedRecipients& Dropped() const { return FDroppedRecipients; }
    // The file of the texts: its size in bytes (0: none) and its name ("": none).
    qint64 SpillFileSize() const;
    QString SpillFileName() const;

private:
    TBaseEmailSender& FJob;
    // Pending rows of recipients the preparation dropped, not yet deleted.
    QList<qint64> FDroppedPendingRows;
    TDroppedRecipients FDroppedRecipients;
    std::unique_ptr<TDocumentPreparer> FDocumentPreparer;
    // Made at the first accepted document of a run; the documents share it, so the file goes with
    // the last of them.
    std::shared_ptr<TBodySpill> FBodySpill;
    // Spills the documents of the running preparation; ended with it.
    std::unique_ptr<TBodySpillWorker> FSpillWorker;
};

} // namespace emailmarketing
