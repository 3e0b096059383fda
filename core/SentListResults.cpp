#include "SentListResults.h"

#include "CoreLog.h"
#include "EmailDocument.h"
#include "EngineMessages.h"
#include "JobDocuments.h"
#include "MessageSink.h"
#include "PendingSentList.h"
#include "QVException.h"
#include "SendRetryPolicy.h"
#include "SenderCounters.h"
#include "SenderThread.h"
#include "SentListSubmission.h"
#include "SentListWriter.h"
#include "VRNLang.h"

namespace emailmarketing {

TSentListResults::TSentListResults(TJob AJob, TJobDocuments& ADocuments, TSenderCounters& ACounters)
    : FJob(std::move(AJob)), FDocuments(ADocuments), FCounters(ACounters) {}

TSentListResults::~TSentListResults() = default;

void TSentListResults::EnsureWriter() {
    if (FWriter)
        return;
    FWriter = std::make_unique<TSentListWriter>();
    FWriter->SetOnWritten([this](const TSentListRow& ARow) { FJob.Count(true, ARow.SentState != 1, false); });
    // The user learns at once when the results cannot be stored (the senders then wait within their
    // bound) and when they can again.
    FWriter->SetOnStoreStateChanged([this](bool AFailing, const QString& AError) {
        const QString language = hostapi::TVRNLang::CurrentLanguage();
        hostapi::MessageSink::Current().AddCaptionedMessage(
            EngineMessages::Caption(language),
            AFailing ? EngineMessages::ResultsNotStored(FJob.JobID(), AError, language)
                     : EngineMessages::ResultsStoredAgain(FJob.JobID(), language),
            AFailing ? hostapi::MessageKind::Error : hostapi::MessageKind::Info);
    });
    // The senders go on while their rows are committed (within their bound).
    FWriter->StartCommitter();
}

QString TSentListResults::StoreError() const {
    return FWriter ? FWriter->StoreError() : QString();
}

void TSentListResults::HandleResult(TEmailDocument& ADocument, bool ASuccess, const QString& AErrorText,
                                    qint32 AErrorCode, TSenderLists& ALists) {
    if (ASuccess) {
        ADocument.SetSentErrorMessage(QString());
        ADocument.SetStatus(esSent);
        ALists.Success.append(&ADocument);
        FCounters.MessageSent();
    } else if (ScheduleRetry(ADocument, AErrorCode)) {
        FJob.Count(false, false, true);
        return;
    } else {
        ADocument.SetErrorCode(AErrorCode);
        ADocument.SetSentErrorMessage(AErrorText);
        ADocument.SetStatus(esSentError);
        ALists.Failure.append(&ADocument);
    }
    ALists.Pending.removeOne(&ADocument);
    Write(ADocument, ALists.Submission);
}

bool TSentListResults::ScheduleRetry(TEmailDocument& ADocument, qint32 AErrorCode) {
    if (TSendRetryPolicy::Verdict(false, AErrorCode, ADocument.RetryCount()) == TSendVerdict::Retry) {
        ADocument.SetRetryCount(ADocument.RetryCount() + 1);
        ADocument.SetLastRetry(FJob.Now());
        return true;
    }
    ADocument.SetLastRetry(QDateTime());
    return false;
}

bool TSentListResults::IsRetryDue(const TEmailDocument& ADocument) const {
    // The clock is read only for a document that waits for a retry.
    if (!TSendRetryPolicy::DueAt(ADocument.RetryCount(), ADocument.LastRetry()).isValid())
        return true;
    return TSendRetryPolicy::IsDue(ADocument.RetryCount(), ADocument.LastRetry(), FJob.Now());
}

void TSentListResults::Write(const TEmailDocument& ADocument, TSentListSubmission* ASubmission) {
    QV_ASSERT(FWriter != nullptr);
    TSentListRow row;
    row.Email = ADocument.EmailAddress();
    row.ErrorMessage = SentListErrorMessage(ADocument.ErrorCode(), ADocument.SentErrorMessage());
    row.SentState = ADocument.Status() == esSent ? 1 : 2;
    row.SentDate = FJob.Now();
    row.AddressID = ADocument.AddressID();
    row.JobID = FJob.JobID();
    row.RowID = ADocument.SentListRowID();
    if (ASubmission) {
        ASubmission->Submit(row);
        return;
    }
    // A row that cannot be written now stays queued in the writer and is retried; it counts once
    // it is durable.
    if (!FWriter->Write(row))
        qCWarning(lcCore).noquote() << "A sent-list row waits for the database:" << FWriter->LastError();
}

void TSentListResults::FailUnsent(const QString& AText) {
    const QList<TEmailDocument*> failed = FDocuments.FailUnsent(AText);
    // One statement for every pending row; documents without one get rows of their own.
    if (const qint32 jobID = FJob.JobID(); jobID > -1)
        TPendingSentList::FailJob(jobID, AText, FJob.Now());
    QList<const TEmailDocument*> withoutRow;
    for (const TEmailDocument* document : failed) {
        if (document->SentListRowID() >= 0)
            FJob.Count(true, true, false);
        else
            withoutRow.append(document);
    }
    if (withoutRow.isEmpty())
        return;
    EnsureWriter();
    for (const TEmailDocument* document : std::as_const(withoutRow))
        Write(*document);
}

int TSentListResults::Flush(int AMs) {
    return FWriter ? FWriter->Flush(AMs) : 0;
}

} // namespace emailmarketing
