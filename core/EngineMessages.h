#pragma once

#include <QList>
#include <QString>

namespace emailmarketing {

// Why a running job's lock was lost (TJobProcessLock).
enum class TLockLoss { HeldByOther, JobClosed };

// A condition of a list macro whose comparison code is unknown.
struct TUnknownComparison {
    QString MacroName;
    qint64 ConditionID = -1;
    int Code = 0;
};

// The texts the mailing engine reports to the host's message log, in ALangName ("German", ...).
namespace EngineMessages {

// The text AId of the table.
QString Text(const QString& AId, const QString& ALangName);
QString Caption(const QString& ALangName);
QString ResultsNotStored(qint64 AJobID, const QString& AError, const QString& ALangName);
QString ResultsStoredAgain(qint64 AJobID, const QString& ALangName);
QString LockLost(qint64 AJobID, TLockLoss AReason, const QString& ALangName);
QString TextsKeptInMemory(int ACount, const QString& AFailure, const QString& ALangName);
QString UnknownComparisons(const QList<TUnknownComparison>& AConditions, const QString& ALangName);
QString FileMacroReplacerUnavailable(const QString& ALangName);

} // namespace EngineMessages

} // namespace emailmarketing
