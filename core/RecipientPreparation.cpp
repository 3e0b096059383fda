#include "RecipientPreparation.h"

#include "BaseEmailSender.h"
#include "BodySpill.h"
#include "BodySpillWorker.h"
#include "Database.h"
#include "DocumentPreparer.h"
#include "EmailDocument.h"
#include "EngineMessages.h"
#include "ExceptionDisplay.h"
#include "MessageSink.h"
#include "PendingSentList.h"
#include "QVException.h"
#include "QVRecordSet.h"
#include "RecipientPages.h"
#include "RecipientSelection.h"
#include "VRNLang.h"

namespace emailmarketing {

TRecipientPreparation::TRecipientPreparation(TBaseEmailSender& AJob) : FJob(AJob) {}

TRecipientPreparation::~TRecipientPreparation() = default;

TDocumentPreparer& TRecipientPreparation::DocumentPreparer() {
    if (!FDocumentPreparer)
        FDocumentPreparer = std::make_unique<TDocumentPreparer>(
            TDocumentPreparer::TJobData{FJob.EmailStyle(), FJob.DestinationList(), FJob.UsedMakros(),
                                        FJob.TempDirectory(), [this] { return FJob.Now(); }});
    return *FDocumentPreparer;
}

TEmailDocument* TRecipientPreparation::Prepare(int RecNo, const hostapi::TQVRecordSet& ARecords, int AIndex,
                                               const TAcceptDocument& AAccept) {
    auto document = std::make_unique<TEmailDocument>();
    const qint64 addressID = ARecords.RecordID();
    // A recipient left out has no result: its pending row goes.
    const auto drop = [&](TDropReason AReason, const QString& AFailure) {
        FDroppedRecipients.Drop(addressID, AReason, AFailure);
        const std::lock_guard lock(FRowsLock);
        DropPendingRowLocked(AIndex);
    };
    try {
        const TEmailStyle style = FJob.EmailStyle();
        document->SetSubject(FJob.Subject());
        document->SetCCList(FJob.CCList());
        document->SetBCCList(FJob.BCCList());
        document->SetStatus(esPrepared);
        document->SetAddressID(addressID);
        if (style == esRTFText || style == esHTMLSource || style == esHTML) {
            document->InlineFileList() = FJob.InlineFileList();
            document->SetHTMLMailBody(FJob.HTMLContent());
        }
        document->SetPlainMailBody(FJob.Content());
        if (!DocumentPreparer().PrepareDocument(*document, RecNo, ARecords, FJob.Attachements())) {
            drop(FDocumentPreparer->LastSkipReason(), QString());
            return nullptr;
        }
        if (FDocumentPreparer->LastCopyEntriesLeftOut())
            FDroppedRecipients.CopyEntriesLeftOut();
        // The texts go to the job's file (the system's temporary folder without a job folder), on
        // the spill thread.
        if (!FBodySpill)
            FBodySpill = std::make_shared<TBodySpill>(FJob.TempDirectory());
        if (!FSpillWorker)
            FSpillWorker = std::make_unique<TBodySpillWorker>(FBodySpill);
    } catch (...) {
        // The recipient is dropped, the preparation goes on; the failure's text may carry field
        // values, so only its kind is logged, and only the first text reaches the job's summary.
        drop(TDropReason::PreparationFailed,
             hostapi::TVRNExceptionUtils::Describe(std::current_exception(), {}).Message);
        return nullptr;
    }
    TEmailDocument* accepted;
    {
        const std::lock_guard lock(FRowsLock);
        if (FAwaitingRows) {
            accepted = document.get();
            FAwaitingDocuments.push_back({AIndex, std::move(document)});
        } else {
            document->SetSentListRowID(FPendingRows.value(AIndex, -1));
            accepted = AAccept(std::move(document));
        }
    }
    FSpillWorker->Add(accepted);
    return accepted;
}

void TRecipientPreparation::DropPendingRowLocked(int AIndex) {
    if (FAwaitingRows)
        FDroppedIndexes << AIndex;
    else if (const qint64 row = FPendingRows.value(AIndex, -1); row >= 0)
        FDroppedPendingRows << row;
}

void TRecipientPreparation::DropMissing(const TRecipientPages& APages) {
    const QList<qint64> missing = APages.PageMissing();
    const QList<int> missingIndexes = APages.PageMissingIndexes();
    const std::lock_guard lock(FRowsLock);
    for (qsizetype i = 0; i < missing.size(); ++i) {
        FDroppedRecipients.Drop(missing[i], TDropReason::LeftSelection);
        DropPendingRowLocked(missingIndexes[i]);
    }
}

void TRecipientPreparation::AwaitPendingRows() {
    const std::lock_guard lock(FRowsLock);
    FPendingRows.clear();
    FAwaitingRows = true;
}

void TRecipientPreparation::SetPendingRows(QList<qint64> ARows, const TAcceptDocument& AAccept) {
    const std::lock_guard lock(FRowsLock);
    FPendingRows = std::move(ARows);
    FAwaitingRows = false;
    for (const int index : std::as_const(FDroppedIndexes))
        DropPendingRowLocked(index);
    FDroppedIndexes.clear();
    std::vector<TAwaitingDocument> awaiting = std::move(FAwaitingDocuments);
    FAwaitingDocuments.clear();
    for (TAwaitingDocument& entry : awaiting) {
        entry.Document->SetSentListRowID(FPendingRows.value(entry.Index, -1));
        AAccept(std::move(entry.Document));
    }
}

void TRecipientPreparation::DropAwaitingDocuments() {
    const std::lock_guard lock(FRowsLock);
    FAwaitingDocuments.clear();
    FDroppedIndexes.clear();
}

std::optional<QList<qint64>>
TRecipientPreparation::WritePendingRows(const TDocumentPreparer& APreparer, qint32 AJobID,
                                        const TRecipientQuery& AQuery, const TRecipientPages& ASelection,
                                        const std::function<bool(int AWritten)>& AOnPage) {
    // The same selection read once more, with only the address fields.
    hostapi::TQVRecordSet records;
    TRecipientSelection::Apply(AQuery, records);
    const hostapi::TQVRecordSet::TGetFieldIsRequiredEvent selected = records.OnGetFieldIsRequired();
    records.SetOnGetFieldIsRequired([selected, fields = AQuery.AddressFields](const QString& AFieldName) {
        return fields.contains(AFieldName, Qt::CaseInsensitive) && selected(AFieldName);
    });
    TRecipientPages pages(records, ASelection);
    QList<qint64> rows(pages.Count(), -1);
    // All rows or none: a process that ends within the pass leaves a job without rows, which sent
    // nothing, rather than one whose later recipients no resend would reach.
    hostapi::Transaction transaction;
    int written = 0;
    while (pages.NextPage()) {
        QList<int> indexes;
        QList<TPendingSentList::TRecipient> recipients;
        for (int r = 0; r < records.RecordCount(); ++r) {
            const QString address = APreparer.UsableAddress(r, records);
            if (address.isEmpty())
                continue; // dropped by the preparation without a row
            indexes << pages.IndexOf(r);
            recipients.append({address, records.RecordIDAt(r)});
        }
        const QList<qint64> ids = TPendingSentList::Write(AJobID, recipients);
        for (qsizetype i = 0; i < ids.size(); ++i)
            rows[indexes[i]] = ids[i];
        if (!AOnPage(written += int(ids.size())))
            return std::nullopt; // rolled back
    }
    transaction.Commit();
    return rows;
}

void TRecipientPreparation::DeleteDroppedPendingRows() {
    // The statement runs outside the lock: the preparation goes on meanwhile and may drop more.
    QList<qint64> rows;
    {
        const std::lock_guard lock(FRowsLock);
        rows = FDroppedPendingRows;
    }
    TPendingSentList::Delete(rows);
    const std::lock_guard lock(FRowsLock);
    FDroppedPendingRows.remove(0, rows.size());
}

void TRecipientPreparation::FinishSpilling() {
    if (!FSpillWorker)
        return;
    FSpillWorker->Finish();
    if (const int failed = FSpillWorker->FailedCount(); failed > 0)
        hostapi::MessageSink::Current().AddMessage(
            EngineMessages::TextsKeptInMemory(failed, FSpillWorker->FirstFailure(),
                                              hostapi::TVRNLang::CurrentLanguage()),
            hostapi::MessageKind::Warning);
    FSpillWorker.reset();
}

void TRecipientPreparation::StopSpilling() {
    FSpillWorker.reset();
}

void TRecipientPreparation::Reset() {
    {
        const std::lock_guard lock(FRowsLock);
        FAwaitingDocuments.clear();
        FDroppedIndexes.clear();
        FPendingRows.clear();
        FAwaitingRows = false;
    }
    FBodySpill.reset();
    FDroppedRecipients.Reset();
    FDocumentPreparer.reset();
}

qint64 TRecipientPreparation::SpillFileSize() const {
    return FBodySpill ? FBodySpill->FileSize() : 0;
}

QString TRecipientPreparation::SpillFileName() const {
    return FBodySpill ? FBodySpill->FileName() : QString();
}

} // namespace emailmarketing
