#pragma once

#include "EngineMessages.h"

#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace emailmarketing {

struct TLockSession;

// The lock a send job holds while it lives, released with this object or with the process that
// holds it (a crash included), so that a later start can tell a job that still runs somewhere from
// one that was interrupted. PostgreSQL: a session advisory lock on the job id, held by a thread of
// the lock's own through a connection of its own. SQLite: a byte-range lock (open file description
// lock) on the file beside the database with the suffix "-joblocks", at the job id's offset; it
// conflicts with every other holder, in this process as well.
//
// A PostgreSQL session may end while its process runs on (an idle time-out, a restarted pooler, a
// network cut). The lock's thread looks at its session every CheckIntervalMs: a lost session is
// opened again and the lock taken back, provided the job's "emljobs" row is still open; when it
// cannot be taken back (another start of the module holds it to close the job) or the row was
// closed meanwhile, OnLost is called, once, on that thread. A start that takes the lock of a job to
// close it holds it RecoveryMarginMs first (see TInterruptedJobs), so that a job whose session
// ended notices it and stops before its rows are closed.
class TJobProcessLock {
public:
    using TLostEvent = std::function<void(TLockLoss AReason)>;

    static constexpr int CheckIntervalMs = 1000;
    static constexpr int RecoveryMarginMs = 3 * CheckIntervalMs;

    // Takes the lock of job AJobID of the open host database; nullptr when another holder has it.
    // Throws EQVDatabaseException when the lock cannot be asked for. AOnLost: see above.
    static std::unique_ptr<TJobProcessLock> TryAcquire(qint64 AJobID, TLostEvent AOnLost = {});
    ~TJobProcessLock();
    TJobProcessLock(const TJobProcessLock&) = delete;
    TJobProcessLock& operator=(const TJobProcessLock&) = delete;

    qint64 JobID() const { return FJobID; }
    // The lock file of a SQLite database at ADatabasePath.
    static QString LockFilePath(const QString& ADatabasePath);
    // PostgreSQL: the application name of the session that holds the lock of job AJobID of the
    // database in schema ASchema.
    static QString SessionName(const QString& ASchema, qint64 AJobID);

private:
    TJobProcessLock(qint64 AJobID, TLostEvent AOnLost) : FJobID(AJobID), FOnLost(std::move(AOnLost)) {}
    // The PostgreSQL lock's thread: takes the lock (answering through FAcquired), then watches it.
    void KeepSession(TLockSession& ASession);

    qint64 FJobID;
    TLostEvent FOnLost;
    int FFile = -1; // SQLite
    // PostgreSQL, under FLock:
    std::mutex FLock;
    std::condition_variable FChanged;
    enum class TAcquire { Pending, Held, Refused, Failed } FAcquired = TAcquire::Pending;
    QString FError;
    bool FStopping = false;
    std::thread FKeeper;
};

} // namespace emailmarketing
