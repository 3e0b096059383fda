#include "RunOutcome.h"

#include "VRNLang.h"

#include <QStringList>

namespace emailmarketing {

namespace {

QString Tr(const QString& AId, const QString& ALangName) {
    return hostapi::TVRNLang(QStringLiteral("RunOutcome")).TextIn(AId, ALangName);
}

} // namespace

QString TRunOutcome::DropCauseText(TDropReason AReason, const QString& AFailure, const QString& ALangName) {
    QString id;
    switch (AReason) {
    case TDropReason::NoAddress:
        id = QStringLiteral("IDS_DropNoAddress");
        break;
    case TDropReason::MandatoryAttachement:
        id = QStringLiteral("IDS_DropMandatoryAttachement");
        break;
    case TDropReason::PreparationFailed:
        id = QStringLiteral("IDS_DropPreparationFailed");
        break;
    case TDropReason::LeftSelection:
        id = QStringLiteral("IDS_DropLeftSelection");
        break;
    }
    const QString reason = id.isEmpty() ? TDroppedRecipients::ReasonText(AReason) : Tr(id, ALangName);
    return AFailure.isEmpty() ? reason : reason + QStringLiteral(": ") + AFailure;
}

QString TRunOutcome::Text(const QString& ALangName) const {
    if (!MailedNobody())
        return {};
    QStringList parts{Tr(QStringLiteral("IDS_MailedNobody"), ALangName).arg(ListName)};
    if (Recipients == 0)
        parts << Tr(SMS ? QStringLiteral("IDS_NoMobileRecipients") : QStringLiteral("IDS_NoRecipients"),
                    ALangName);
    if (Dropped > 0)
        parts << Tr(QStringLiteral("IDS_Dropped"), ALangName)
                     .arg(QString::number(Dropped), QString::number(Recipients),
                          DropCauseText(FirstDropReason, FirstDropFailure, ALangName));
    if (Failed > 0)
        parts << Tr(QStringLiteral("IDS_Failed"), ALangName).arg(QString::number(Failed), FirstFailure);
    return parts.join(QLatin1Char('\n'));
}

} // namespace emailmarketing
