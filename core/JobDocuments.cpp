#include "JobDocuments.h"

#include "EmailDocument.h"
#include "QVException.h"
#include "SendPacket.h"
#include "SendRetryPolicy.h"

namespace emailmarketing {

TJobDocuments::TJobDocuments() = default;

TJobDocuments::~TJobDocuments() = default;

int TJobDocuments::Count() const {
    std::lock_guard lock(FLock);
    return static_cast<int>(FDocuments.size());
}

TEmailDocument* TJobDocuments::At(int AIndex) const {
    std::lock_guard lock(FLock);
    QV_ASSERT(AIndex >= 0 && AIndex < static_cast<int>(FDocuments.size()));
    return FDocuments[static_cast<size_t>(AIndex)].get();
}

int TJobDocuments::StackCount() const {
    std::lock_guard lock(FLock);
    return static_cast<int>(FSendStack.size());
}

int TJobDocuments::FailedCount() const {
    std::lock_guard lock(FLock);
    return static_cast<int>(FFailedList.size());
}

TEmailDocument* TJobDocuments::Failed(int AIndex) const {
    std::lock_guard lock(FLock);
    QV_ASSERT(AIndex >= 0 && AIndex < FFailedList.size());
    return FFailedList.at(AIndex);
}

TEmailDocument* TJobDocuments::Add(std::unique_ptr<TEmailDocument> ADocument, bool AOnStack) {
    TEmailDocument* document = ADocument.get();
    std::lock_guard lock(FLock);
    if (AOnStack)
        FSendStack.append(document);
    FDocuments.push_back(std::move(ADocument));
    return document;
}

void TJobDocuments::Push(QList<TEmailDocument*>& APacket) {
    std::lock_guard lock(FLock);
    FSendStack.append(APacket);
    APacket.clear();
}

bool TJobDocuments::TakePacket(int APacketSize, const std::function<bool()>& APrepared,
                               const std::function<bool(const TEmailDocument&)>& AIsDue,
                               QList<TEmailDocument*>& APending) {
    std::lock_guard lock(FLock);
    return TSendPacket::Take(FSendStack, APacketSize, APrepared(), AIsDue, APending);
}

void TJobDocuments::PacketEnded(QList<TEmailDocument*>& ASuccess, QList<TEmailDocument*>& AFailure,
                                QList<TEmailDocument*>& APending) {
    {
        std::lock_guard lock(FLock);
        FSuccessList.append(ASuccess);
        FFailedList.append(AFailure);
        FSendStack.append(APending);
    }
    ASuccess.clear();
    AFailure.clear();
    APending.clear();
}

void TJobDocuments::PacketReturned(QList<TEmailDocument*>& APending) {
    {
        std::lock_guard lock(FLock);
        FSendStack = APending + FSendStack;
    }
    APending.clear();
}

QList<TEmailDocument*> TJobDocuments::FailUnsent(const QString& AText) {
    QList<TEmailDocument*> failed;
    std::lock_guard lock(FLock);
    for (const auto& document : FDocuments)
        if (document->Status() == esPrepared)
            failed.append(document.get());
    for (TEmailDocument* document : std::as_const(failed)) {
        document->SetErrorCode(0);
        document->SetSentErrorMessage(AText);
        document->SetStatus(esSentError);
        FSendStack.removeOne(document);
    }
    FFailedList.append(failed);
    return failed;
}

QDateTime TJobDocuments::NextRetryAfter(const QDateTime& ANow) const {
    QDateTime due;
    std::lock_guard lock(FLock);
    for (const TEmailDocument* document : FSendStack) {
        const QDateTime at = TSendRetryPolicy::DueAt(document->RetryCount(), document->LastRetry());
        if (at.isValid() && at > ANow && (!due.isValid() || at < due))
            due = at;
    }
    return due;
}

TJobDocuments::TTally TJobDocuments::Tally() const {
    TTally tally;
    std::lock_guard lock(FLock);
    for (const auto& document : FDocuments) {
        const TEmailDocumentStatus status = document->Status();
        tally.Sent += status == esSent ? 1 : 0;
        tally.Failed += status == esSentError ? 1 : 0;
    }
    if (!FFailedList.isEmpty())
        tally.FirstFailure.emplace(FFailedList.first()->ErrorCode(), FFailedList.first()->SentErrorMessage());
    return tally;
}

void TJobDocuments::ClearResults() {
    std::lock_guard lock(FLock);
    FSuccessList.clear();
    FFailedList.clear();
}

void TJobDocuments::Clear() {
    std::lock_guard lock(FLock);
    FSendStack.clear();
    FSuccessList.clear();
    FFailedList.clear();
    FDocuments.clear();
}

} // namespace emailmarketing
