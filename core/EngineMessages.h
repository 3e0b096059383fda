#pragma once

#include <QString>

namespace emailmarketing {

// Why a running job's lock was lost (TJobProcessLock).
enum class TLockLoss { HeldByOther, JobClosed };

// The texts the mailing engine reports to the host's message log, in ALangName ("German", ...).
namespace EngineMessages {

QString Caption(const QString& ALangName);
QString ResultsNotStored(qint64 AJobID, const QString& AError, const QString& ALangName);
QString ResultsStoredAgain(qint64 AJobID, const QString& ALangName);
QString LockLost(qint64 AJobID, TLockLoss AReason, const QString& ALangName);
QString TextsKeptInMemory(int ACount, const QString& AFailure, const QString& ALangName);

} // namespace EngineMessages

} // namespace emailmarketing
