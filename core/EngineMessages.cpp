#include "EngineMessages.h"

#include "VRNLang.h"

#include <QStringList>

namespace emailmarketing::EngineMessages {

namespace {

QString Tr(const QString& AId, const QString& ALangName) {
    return hostapi::TVRNLang(QStringLiteral("EngineMessages")).TextIn(AId, ALangName);
}

} // namespace

QString Text(const QString& AId, const QString& ALangName) {
    return Tr(AId, ALangName);
}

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

QString UnknownComparisons(const QList<TUnknownComparison>& AConditions, const QString& ALangName) {
    QStringList conditions;
    for (const TUnknownComparison& condition : AConditions)
        conditions << Tr(QStringLiteral("IDS_UnknownComparison"), ALangName)
                          .arg(condition.MacroName, QString::number(condition.ConditionID),
                               QString::number(condition.Code));
    return Tr(QStringLiteral("IDS_UnknownComparisons"), ALangName).arg(conditions.join(QStringLiteral(", ")));
}

QString FileMacroReplacerUnavailable(const QString& ALangName) {
    return Tr(QStringLiteral("IDS_FileMacroReplacerUnavailable"), ALangName);
}

} // namespace emailmarketing::EngineMessages
