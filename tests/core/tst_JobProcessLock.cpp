// The lock of a running job: one holder at a time, and on PostgreSQL a session that ends under a
// running job is taken back, or the job is told that it lost its lock. The PostgreSQL cases need
// QV_TEST_POSTGRES_URL (they run as tst_JobProcessLock_postgresql).

#include "JobProcessLock.h"

#include "Database.h"
#include "support/TestDatabase.h"

#include <QSqlQuery>
#include <QTest>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace emailmarketing;
using testsupport::Backend;
using testsupport::TestDatabase;

namespace {

qint64 InsertJob() {
    return hostapi::Database::InsertRow(QStringLiteral("emljobs"), {QStringLiteral("jobstate")}, {1});
}

// Ends the session that holds job AJobID's lock and waits until it is gone; False when none held it.
bool EndLockSession(const TestDatabase& ADb, qint64 AJobID) {
    QSqlQuery ended = hostapi::Database::Exec(
        QStringLiteral(
            "SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity WHERE application_name = ?"),
        {TJobProcessLock::SessionName(ADb.PostgresSchema(), AJobID)});
    return ended.next() && ended.value(0).toBool();
}

// Whether a session of AJobID's lock holds it now.
bool LockSessionExists(const TestDatabase& ADb, qint64 AJobID) {
    QSqlQuery found = hostapi::Database::Exec(
        QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE application_name = ?"),
        {TJobProcessLock::SessionName(ADb.PostgresSchema(), AJobID)});
    return found.next() && found.value(0).toInt() > 0;
}

// Records the losses reported by a lock's thread.
struct LostLog {
    std::mutex Lock;
    QList<TLockLoss> Reasons;
    TJobProcessLock::TLostEvent Event() {
        return [this](TLockLoss AReason) {
            std::lock_guard guard(Lock);
            Reasons << AReason;
        };
    }
    QList<TLockLoss> Taken() {
        std::lock_guard guard(Lock);
        return Reasons;
    }
};

} // namespace

// The PostgreSQL-only cases run where the PostgreSQL backend is chosen.
#define QV_SKIP_UNLESS_POSTGRES()                                                                            \
    do {                                                                                                     \
        if (!TestDatabase::SelectedBackends().contains(Backend::PostgreSQL))                                 \
            QSKIP("PostgreSQL is not among the chosen backends");                                            \
        if (!TestDatabase::PostgresAvailable())                                                              \
            QSKIP(TestDatabase::PostgresSkipReason());                                                       \
    } while (false)

class tst_JobProcessLock : public QObject {
    Q_OBJECT

private slots:
    void oneHolderAtATime_data() {
        TestDatabase::AddBackendColumn();
        TestDatabase::AddBackendRows();
    }
    void oneHolderAtATime() {
        QFETCH(Backend, backend);
        QV_SKIP_UNLESS_BACKEND(backend);
        TestDatabase db(backend);
        const qint64 job = InsertJob();
        std::unique_ptr<TJobProcessLock> first = TJobProcessLock::TryAcquire(job);
        QVERIFY(first != nullptr);
        QVERIFY(TJobProcessLock::TryAcquire(job) == nullptr);
        QVERIFY(TJobProcessLock::TryAcquire(job + 1) != nullptr);
        first.reset();
        QVERIFY(TJobProcessLock::TryAcquire(job) != nullptr);
    }

    // The session ends; nobody else wants the lock: the job takes it back within seconds.
    void endedSessionIsTakenBack() {
        QV_SKIP_UNLESS_POSTGRES();
        TestDatabase db(Backend::PostgreSQL);
        const qint64 job = InsertJob();
        LostLog lost;
        const std::unique_ptr<TJobProcessLock> lock = TJobProcessLock::TryAcquire(job, lost.Event());
        QVERIFY(lock != nullptr);
        QVERIFY(EndLockSession(db, job));
        QTRY_VERIFY_WITH_TIMEOUT(LockSessionExists(db, job), 10000);
        QVERIFY(TJobProcessLock::TryAcquire(job) == nullptr);
        QCOMPARE(lost.Taken(), QList<TLockLoss>());
    }

    // The session ends and another process takes the lock (to close the job), or the job's row was
    // closed meanwhile: the job is told once, and does not take the lock back.
    void endedSessionThatCannotBeTakenBackIsReported_data() {
        QTest::addColumn<bool>("otherHolder");
        QTest::newRow("another process holds the lock") << true;
        QTest::newRow("the job's row was closed") << false;
    }
    void endedSessionThatCannotBeTakenBackIsReported() {
        QFETCH(bool, otherHolder);
        QV_SKIP_UNLESS_POSTGRES();
        TestDatabase db(Backend::PostgreSQL);
        const qint64 job = InsertJob();
        LostLog lost;
        const std::unique_ptr<TJobProcessLock> lock = TJobProcessLock::TryAcquire(job, lost.Event());
        QVERIFY(lock != nullptr);
        if (!otherHolder)
            hostapi::Database::Exec(QStringLiteral("UPDATE emljobs SET enddate = ? WHERE id = ?"),
                                    {QDateTime::currentDateTime(), job});
        QVERIFY(EndLockSession(db, job));
        std::unique_ptr<TJobProcessLock> other;
        if (otherHolder) {
            other = TJobProcessLock::TryAcquire(job);
            QVERIFY(other != nullptr);
        }
        QTRY_COMPARE_WITH_TIMEOUT(lost.Taken().size(), 1, 10000);
        QCOMPARE(lost.Taken().first(), otherHolder ? TLockLoss::HeldByOther : TLockLoss::JobClosed);
        other.reset();
        // Once lost, the lock stays with whoever takes it next.
        std::this_thread::sleep_for(std::chrono::milliseconds(2 * TJobProcessLock::CheckIntervalMs));
        QVERIFY(TJobProcessLock::TryAcquire(job) != nullptr);
        QCOMPARE(lost.Taken().size(), 1);
    }

    // Locks of many jobs taken and freed from several threads while their sessions are ended.
    void locksUnderEndedSessionsStress() {
        QV_SKIP_UNLESS_POSTGRES();
        TestDatabase db(Backend::PostgreSQL);
        constexpr int Threads = 4;
        constexpr int Rounds = 5;
        QList<qint64> jobs;
        for (int i = 0; i < Threads; ++i)
            jobs << InsertJob();
        std::atomic<int> held{0};
        std::atomic<int> losses{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < Threads; ++t)
            threads.emplace_back([&, job = jobs[t]] {
                for (int r = 0; r < Rounds; ++r) {
                    const auto lock = TJobProcessLock::TryAcquire(job, [&](TLockLoss) { ++losses; });
                    if (lock)
                        ++held;
                }
            });
        for (int i = 0; i < Threads; ++i)
            EndLockSession(db, jobs[i]);
        for (std::thread& t : threads)
            t.join();
        QCOMPARE(held.load(), Threads * Rounds);
        QCOMPARE(losses.load(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_JobProcessLock)
#include "tst_JobProcessLock.moc"
