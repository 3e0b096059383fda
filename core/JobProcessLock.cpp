#include "JobProcessLock.h"

#include "CoreLog.h"
#include "Database.h"
#include "QVException.h"

#include <QAtomicInteger>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <unistd.h>

namespace emailmarketing {

namespace {

QAtomicInteger<quint64> g_connectionCounter;

// The first key of the advisory lock: the jobs of one schema, so that databases sharing a server
// (schemas of their own) do not block each other's job ids.
qint32 SchemaKey(const QString& ASchema) {
    quint32 hash = 2166136261u; // FNV-1a
    for (const char c : (QStringLiteral("emljobs.") + ASchema).toUtf8()) {
        hash ^= quint8(c);
        hash *= 16777619u;
    }
    return qint32(hash);
}

QString ErrnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

QString TJobProcessLock::LockFilePath(const QString& ADatabasePath) {
    return ADatabasePath + QStringLiteral("-joblocks");
}

QString TJobProcessLock::SessionName(const QString& ASchema, qint64 AJobID) {
    return QStringLiteral("qv-joblock-%1-%2").arg(ASchema).arg(AJobID);
}

// The lock's session: opens it and answers the key of the job's lock; empty error when it worked.
struct TLockSession {
    QString ConnectionName;
    QSqlDatabase Db;
    qint32 Key = 0;

    QString Open(const hostapi::DatabaseConfig& AConfig, qint64 AJobID) {
        ConnectionName = QStringLiteral("qv-joblock-%1-%2").arg(AJobID).arg(++g_connectionCounter);
        Db = hostapi::Database::AddConnection(AConfig, ConnectionName);
        if (!Db.open())
            return Db.lastError().text();
        QSqlQuery query(Db);
        if (!query.exec(QStringLiteral("SELECT current_schema()")) || !query.next())
            return query.lastError().text();
        const QString schema = query.value(0).toString();
        Key = SchemaKey(schema);
        query.prepare(QStringLiteral("SELECT set_config('application_name', ?, false)"));
        query.addBindValue(TJobProcessLock::SessionName(schema, AJobID));
        if (!query.exec())
            return query.lastError().text();
        return {};
    }
    // Takes the lock: 1 held, 0 held by another session, -1 failed (AError).
    int Lock(qint64 AJobID, QString& AError) {
        QSqlQuery query(Db);
        query.prepare(QStringLiteral("SELECT pg_try_advisory_lock(?, ?)"));
        query.addBindValue(Key);
        query.addBindValue(qint32(AJobID));
        if (!query.exec() || !query.next()) {
            AError = query.lastError().text();
            return -1;
        }
        return query.value(0).toBool() ? 1 : 0;
    }
    // Whether the session answers and still holds the lock.
    bool Holds(qint64 AJobID) {
        QSqlQuery query(Db);
        query.prepare(QStringLiteral("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND "
                                     "pid = pg_backend_pid() AND classid = ? AND objid = ? AND granted"));
        query.addBindValue(qint64(quint32(Key)));
        query.addBindValue(qint64(quint32(qint32(AJobID))));
        return query.exec() && query.next() && query.value(0).toInt() > 0;
    }
    // Whether the job's row is still open (no end date); -1 when it cannot be read.
    int RowOpen(qint64 AJobID) {
        QSqlQuery query(Db);
        query.prepare(QStringLiteral("SELECT count(*) FROM %1 WHERE %2 = ? AND %3 IS NULL")
                          .arg(hostapi::Database::QuoteIdentifier(QStringLiteral("emljobs")),
                               hostapi::Database::QuoteIdentifier(QStringLiteral("id")),
                               hostapi::Database::QuoteIdentifier(QStringLiteral("enddate"))));
        query.addBindValue(AJobID);
        if (!query.exec() || !query.next())
            return -1;
        return query.value(0).toInt() > 0 ? 1 : 0;
    }
    // Ending the session releases its advisory locks.
    void Close() {
        if (ConnectionName.isEmpty())
            return;
        Db.close();
        Db = QSqlDatabase();
        QSqlDatabase::removeDatabase(ConnectionName);
        ConnectionName.clear();
    }
};

std::unique_ptr<TJobProcessLock> TJobProcessLock::TryAcquire(qint64 AJobID, TLostEvent AOnLost) {
    if (AJobID < 0)
        throw hostapi::EQVException(QStringLiteral("A job without a row has no lock"));
    std::unique_ptr<TJobProcessLock> lock(new TJobProcessLock(AJobID, std::move(AOnLost)));
    const hostapi::DatabaseConfig config = hostapi::Database::Config();
    if (config.IsPostgres()) {
        // The session belongs to the lock's thread (a connection is used by the thread that made it).
        TJobProcessLock* raw = lock.get();
        raw->FKeeper = std::thread([raw, config] {
            TLockSession session;
            QString error = session.Open(config, raw->FJobID);
            int held = error.isEmpty() ? session.Lock(raw->FJobID, error) : -1;
            {
                std::lock_guard guard(raw->FLock);
                raw->FAcquired = held > 0 ? TAcquire::Held : held == 0 ? TAcquire::Refused : TAcquire::Failed;
                raw->FError = error;
                raw->FChanged.notify_all();
            }
            if (held > 0)
                raw->KeepSession(session);
            session.Close();
        });
        std::unique_lock guard(lock->FLock);
        lock->FChanged.wait(guard, [&] { return lock->FAcquired != TAcquire::Pending; });
        const TAcquire acquired = lock->FAcquired;
        const QString error = lock->FError;
        guard.unlock();
        if (acquired == TAcquire::Held)
            return lock;
        lock->FKeeper.join();
        if (acquired == TAcquire::Failed)
            throw hostapi::EQVDatabaseException(
                QStringLiteral("Cannot lock the mailing job %1: %2").arg(AJobID).arg(error));
        return nullptr;
    }
    const QByteArray path = QFile::encodeName(LockFilePath(config.SqlitePath));
    lock->FFile = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock->FFile < 0)
        throw hostapi::EQVDatabaseException(
            QStringLiteral("Cannot open the job lock file %1: %2").arg(QFile::decodeName(path), ErrnoText()));
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = off_t(AJobID);
    range.l_len = 1;
    if (::fcntl(lock->FFile, F_OFD_SETLK, &range) == 0)
        return lock;
    if (errno == EAGAIN || errno == EACCES)
        return nullptr; // the destructor closes the file
    throw hostapi::EQVDatabaseException(
        QStringLiteral("Cannot lock the mailing job %1: %2").arg(AJobID).arg(ErrnoText()));
}

void TJobProcessLock::KeepSession(TLockSession& ASession) {
    std::unique_lock guard(FLock);
    for (;;) {
        if (FChanged.wait_for(guard, std::chrono::milliseconds(CheckIntervalMs),
                              [this] { return FStopping; }))
            return;
        guard.unlock();
        std::optional<TLockLoss> lost;
        if (!ASession.Holds(FJobID)) {
            // The session ended (or lost its lock): a new one takes the lock back while the job's
            // row is open; a database that cannot be reached is asked again at the next check.
            ASession.Close();
            QString error = ASession.Open(hostapi::Database::Config(), FJobID);
            const int held = error.isEmpty() ? ASession.Lock(FJobID, error) : -1;
            if (held == 0) {
                lost = TLockLoss::HeldByOther;
            } else if (held > 0) {
                const int open = ASession.RowOpen(FJobID);
                if (open == 0)
                    lost = TLockLoss::JobClosed;
                else if (open < 0)
                    ASession.Close(); // looked at again at the next check
            } else {
                ASession.Close();
                qCWarning(lcCore).noquote()
                    << "The lock of mailing job" << FJobID << "cannot be taken back yet:" << error;
            }
        }
        guard.lock();
        if (lost) {
            ASession.Close();
            guard.unlock();
            if (FOnLost)
                FOnLost(*lost);
            return;
        }
    }
}

TJobProcessLock::~TJobProcessLock() {
    if (FFile >= 0)
        ::close(FFile); // releases the lock of this file description
    if (FKeeper.joinable()) {
        {
            std::lock_guard guard(FLock);
            FStopping = true;
            FChanged.notify_all();
        }
        FKeeper.join();
    }
}

} // namespace emailmarketing
