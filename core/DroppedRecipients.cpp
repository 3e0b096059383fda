#include "DroppedRecipients.h"

#include "CoreLog.h"
#include "EngineMessages.h"
#include "QVException.h"

#include <QStringList>

namespace emailmarketing {

using EngineMessages::Text;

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

QString TDroppedRecipients::Summary(int ARecipientCount, const QString& ALangName) const {
    QStringList parts;
    if (const int count = Count(); count > 0) {
        QStringList reasons;
        for (int reason = 0; reason < ReasonCount; ++reason)
            if (const int n = FByReason[reason].load(); n > 0)
                reasons << CountedReasonText(static_cast<TDropReason>(reason), n, ALangName);
        parts << Text(QStringLiteral("IDS_Dropped"), ALangName)
                     .arg(QString::number(count), QString::number(ARecipientCount),
                          reasons.join(QStringLiteral(", ")));
        std::lock_guard lock(FLock);
        if (!FFirstFailure.isEmpty())
            parts.last() +=
                QStringLiteral(". ") + Text(QStringLiteral("IDS_FirstFailure"), ALangName).arg(FFirstFailure);
    }
    if (const int copies = FCopyEntriesLeftOut.load(); copies > 0)
        parts << Text(QStringLiteral("IDS_CopyEntriesLeftOut"), ALangName)
                     .arg(QString::number(copies), QString::number(ARecipientCount));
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

QString TDroppedRecipients::CountedReasonText(TDropReason AReason, int ACount, const QString& ALangName) {
    QString id;
    switch (AReason) {
    case TDropReason::NoAddress:
        id = QStringLiteral("IDS_DroppedNoAddress");
        break;
    case TDropReason::MandatoryAttachement:
        id = QStringLiteral("IDS_DroppedMandatoryAttachement");
        break;
    case TDropReason::PreparationFailed:
        id = QStringLiteral("IDS_DroppedPreparationFailed");
        break;
    case TDropReason::LeftSelection:
        id = QStringLiteral("IDS_DroppedLeftSelection");
        break;
    }
    if (id.isEmpty())
        throw hostapi::EQVException(QStringLiteral("Unknown drop reason %1").arg(static_cast<int>(AReason)));
    return Text(id, ALangName).arg(ACount);
}

} // namespace emailmarketing
