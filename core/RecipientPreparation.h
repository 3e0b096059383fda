#pragma once

#include "DroppedRecipients.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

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
// made from the job's data, the recipients it drops with their pending sent-list rows, the documents
// prepared while their rows are being written, and the file of the documents' texts with its spill
// thread. Used on the prepare thread, but for SetPendingRows and DeleteDroppedPendingRows, which the
// thread of the pending-row pass calls too; the counts and the file are read while no preparation
// runs.
class TRecipientPreparation {
public:
    // The job's data is read when the preparer is made and for each recipient.
    explicit TRecipientPreparation(TBaseEmailSender& AJob);
    ~TRecipientPreparation();
    TRecipientPreparation(const TRecipientPreparation&) = delete;
    TRecipientPreparation& operator=(const TRecipientPreparation&) = delete;

    // Made at its first use in a run from the job's data.
    TDocumentPreparer& DocumentPreparer();
    using TAcceptDocument = std::function<TEmailDocument*(std::unique_ptr<TEmailDocument>)>;

    // Prepares the current record RecNo of ARecords, at position AIndex of the selection: AAccept
    // takes the document over and answers where it stays (while the pending rows are awaited, the
    // document stays here until they come), and its texts go to the spill thread. Answers that
    // document, or nullptr when the recipient is dropped.
    TEmailDocument* Prepare(int RecNo, const hostapi::TQVRecordSet& ARecords, int AIndex,
                            const TAcceptDocument& AAccept);
    // Drops the recipients of the current page deleted or no longer selected since the ids were
    // read, with their pending rows.
    void DropMissing(const TRecipientPages& APages);
    // The pending rows of the run are being written: documents and dropped recipients wait for them.
    void AwaitPendingRows();
    // The pending rows are committed (ARows: the row per position of the selection, -1: none): the
    // documents prepared meanwhile get theirs and go to AAccept in their order (before any later
    // document), the recipients dropped meanwhile have theirs deleted by the next
    // DeleteDroppedPendingRows. Any thread.
    void SetPendingRows(QList<qint64> ARows, const TAcceptDocument& AAccept);
    // Frees the documents still waiting for rows that will not come (the pass failed or stopped).
    // Called once their texts are spilled (after FinishSpilling).
    void DropAwaitingDocuments();
    // Writes the pending sent-list rows of job AJobID for the recipients of ASelection with a usable
    // address (as APreparer sees it), all or none; answers the row id per position (-1: none).
    // AOnPage learns the rows written so far after each page, before they are committed, and
    // answers False to stop: nothing is committed and the answer is none. Runs on any thread: it
    // reads the database through that thread's connection, and APreparer only by const methods.
    static std::optional<QList<qint64>> WritePendingRows(const TDocumentPreparer& APreparer, qint32 AJobID,
                                                         const TRecipientQuery& AQuery,
                                                         const TRecipientPages& ASelection,
                                                         const std::function<bool(int AWritten)>& AOnPage);
    // Deletes the pending rows of the recipients dropped since the last call (nothing while the rows
    // are awaited). Calls on two threads are not concurrent.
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
    struct TAwaitingDocument {
        int Index;
        std::unique_ptr<TEmailDocument> Document;
    };

    // A recipient at position AIndex is dropped: its pending row goes, now or once it is known.
    // Under FRowsLock.
    void DropPendingRowLocked(int AIndex);

    TBaseEmailSender& FJob;
    // Orders the preparation's hand-over of documents and drops with the arrival of the rows.
    std::mutex FRowsLock;
    // The pending row per position of the selection (empty: none, or not yet known).
    QList<qint64> FPendingRows; // under FRowsLock
    bool FAwaitingRows = false; // under FRowsLock
    // Positions of the recipients dropped while the rows are awaited.
    QList<int> FDroppedIndexes; // under FRowsLock
    // Documents prepared while the rows are awaited, in their order; the spill thread may hold them.
    std::vector<TAwaitingDocument> FAwaitingDocuments; // under FRowsLock
    // Pending rows of recipients the preparation dropped, not yet deleted.
    QList<qint64> FDroppedPendingRows; // under FRowsLock
    TDroppedRecipients FDroppedRecipients;
    std::unique_ptr<TDocumentPreparer> FDocumentPreparer;
    // Made at the first accepted document of a run; the documents share it, so the file goes with
    // the last of them.
    std::shared_ptr<TBodySpill> FBodySpill;
    // Spills the documents of the running preparation; ended with it.
    std::unique_ptr<TBodySpillWorker> FSpillWorker;
};

} // namespace emailmarketing
