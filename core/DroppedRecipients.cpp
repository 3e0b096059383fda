#include "DroppedRecipients.h"

#include "CoreLog.h"

#include <QStringList>

namespace emailmarketing {

void TDroppedRecipients::Reset() {
    FCount = 0;
    FCopyEntriesLeftOut = 0;
    for (std::atomic<int>& count : FByReason)
        count = 0;
    std::lock_guard lock(FLock);
    FFirstFailure.clear();
    FFirstReason = TDropReason::NoAddress;
    FAnyDropped = false;
}

void TDroppedRecipients::Drop(qint64 AAddressID, TDropReason AReason, const QString& AFailure) {
    ++FCount;
    if (const int reason = static_cast<int>(AReason); reason >= 0 && reason < ReasonCount)
        ++FByReason[reason];
    {
        std::lock_guard lock(FLock);
        if (!FAnyDropped) {
            FAnyDropped = true;
            FFirstReason = AReason;
        }
        if (!AFailure.isEmpty() && FFirstFailure.isEmpty())
            FFirstFailure = AFailure;
    }
    // A list of bad addresses must not flood the log: the summary names the causes.
    qCDebug(lcCore).noquote() << "Recipient with address id" << AAddressID
                              << "dropped:" << ReasonText(AReason);
}

TDropReason TDroppedRecipients::FirstReason() const {
    std::lock_guard lock(FLock);
    return FFirstReason;
}

QString TDroppedRecipients::FirstFailure() const {
    std::lock_guard lock(FLock);
    return FFirstFailure;
}

QString TDroppedRecipients::Summary(int ARecipientCount) const {
    QStringList parts;
    if (const int count = Count(); count > 0) {
        QString dropped = QStringLiteral("%1 of %2 recipients were dropped").arg(count).arg(ARecipientCount);
        QStringList reasons;
        for (int reason = 0; reason < ReasonCount; ++reason)
            if (const int n = FByReason[reason].load(); n > 0)
                reasons << QStringLiteral("%1 %2").arg(n).arg(
                    CountedReasonText(static_cast<TDropReason>(reason)));
        dropped += QStringLiteral(" (") + reasons.join(QStringLiteral(", ")) + QLatin1Char(')');
        std::lock_guard lock(FLock);
        if (!FFirstFailure.isEmpty())
            dropped += QStringLiteral(". The first failure: ") + FFirstFailure;
        parts << dropped;
    }
    if (const int copies = FCopyEntriesLeftOut.load(); copies > 0)
        parts << QStringLiteral("%1 of %2 recipients were mailed without the CC or BCC entries that "
                                "gave no address")
                     .arg(copies)
                     .arg(ARecipientCount);
    return parts.join(QStringLiteral(". "));
}

QString TDroppedRecipients::ReasonText(TDropReason AReason) {
    switch (AReason) {
    case TDropReason::NoAddress:
        return QStringLiteral("no usable address");
    case TDropReason::MandatoryAttachement:
        return QStringLiteral("a mandatory attachment could not be loaded");
    case TDropReason::PreparationFailed:
        return QStringLiteral("its preparation failed");
    case TDropReason::LeftSelection:
        return QStringLiteral("it was deleted or left the selection while the job was prepared");
    }
    return QStringLiteral("unknown reason %1").arg(static_cast<int>(AReason));
}

QString TDroppedRecipients::CountedReasonText(TDropReason AReason) {
    switch (AReason) {
    case TDropReason::NoAddress:
        return QStringLiteral("without a usable address");
    case TDropReason::MandatoryAttachement:
        return QStringLiteral("whose mandatory attachment could not be loaded");
    case TDropReason::PreparationFailed:
        return QStringLiteral("whose preparation failed");
    case TDropReason::LeftSelection:
        return QStringLiteral("deleted or no longer selected while the job was prepared");
    }
    return ReasonText(AReason);
}

} // namespace emailmarketing
