#include "EngineMessages.h"

#include "VRNLang.h"

namespace emailmarketing::EngineMessages {

namespace {

QString Tr(const QString& AId, const QString& ALangName) {
    return hostapi::TVRNLang(QStringLiteral("EngineMessages")).TextIn(AId, ALangName);
}

} // namespace

QString Caption(const QString& ALangName) {
    return Tr(QStringLiteral("IDS_Caption"), ALangName);
}

QString ResultsNotStored(qint64 AJobID, const QString& AError, const QString& ALangName) {
    return Tr(QStringLiteral("IDS_ResultsNotStored"), ALangName).arg(QString::number(AJobID), AError);
}

QString ResultsStoredAgain(qint64 AJobID, const QString& ALangName) {
    return Tr(QStringLiteral("IDS_ResultsStoredAgain"), ALangName).arg(AJobID);
}

QString LockLost(qint64 AJobID, TLockLoss AReason, const QString& ALangName) {
    return Tr(AReason == TLockLoss::HeldByOther ? QStringLiteral("IDS_LockHeldByOther")
                                                : QStringLiteral("IDS_LockJobClosed"),
              ALangName)
        .arg(AJobID);
}

QString TextsKeptInMemory(int ACount, const QString& AFailure, const QString& ALangName) {
    return Tr(QStringLiteral("IDS_TextsKeptInMemory"), ALangName).arg(QString::number(ACount), AFailure);
}

} // namespace emailmarketing::EngineMessages
