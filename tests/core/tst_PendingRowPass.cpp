// The pass of the pending sent-list rows on its own thread: its rows, its failure, and its stop
// before the commit, asked for or by the end of its owner.

#include "PendingRowPass.h"

#include "QVException.h"

#include <QTest>

#include <atomic>
#include <future>
#include <thread>

using namespace emailmarketing;

class tst_PendingRowPass : public QObject {
    Q_OBJECT

private slots:
    void answersTheCommittedRows();
    void failureIsRethrownByEveryWait();
    void stopRequestReachesThePass();
    void destructionStopsAndJoinsThePass();
};

void tst_PendingRowPass::answersTheCommittedRows() {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    TPendingRowPass pass([released](const std::function<bool()>&) -> std::optional<QList<qint64>> {
        released.wait();
        return QList<qint64>{7, -1, 9};
    });
    QVERIFY(!pass.Ended());
    release.set_value();
    QCOMPARE(pass.Wait(), std::optional<QList<qint64>>(QList<qint64>{7, -1, 9}));
    QVERIFY(pass.Ended());
    QCOMPARE(pass.Wait(), std::optional<QList<qint64>>(QList<qint64>{7, -1, 9}));
}

void tst_PendingRowPass::failureIsRethrownByEveryWait() {
    TPendingRowPass pass([](const std::function<bool()>&) -> std::optional<QList<qint64>> {
        throw hostapi::EQVDatabaseException(
            QStringLiteral("Database error (write the pending sent list): disk full"));
    });
    for (int i = 0; i < 2; ++i) {
        try {
            pass.Wait();
            QFAIL("the pass's failure was not rethrown");
        } catch (const hostapi::EQVDatabaseException& E) {
            QCOMPARE(E.Message(), QStringLiteral("Database error (write the pending sent list): disk full"));
        }
    }
}

void tst_PendingRowPass::stopRequestReachesThePass() {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    TPendingRowPass pass(
        [released](const std::function<bool()>& AStopRequested) -> std::optional<QList<qint64>> {
            released.wait();
            if (AStopRequested())
                return std::nullopt;
            return QList<qint64>{1};
        });
    pass.RequestStop();
    release.set_value();
    QCOMPARE(pass.Wait(), std::optional<QList<qint64>>());
}

void tst_PendingRowPass::destructionStopsAndJoinsThePass() {
    std::atomic<bool> stopped{false};
    std::promise<void> started;
    {
        TPendingRowPass pass(
            [&](const std::function<bool()>& AStopRequested) -> std::optional<QList<qint64>> {
                started.set_value();
                while (!AStopRequested())
                    std::this_thread::yield();
                stopped = true;
                return std::nullopt;
            });
        started.get_future().wait();
    }
    QVERIFY(stopped.load());
}

QTEST_GUILESS_MAIN(tst_PendingRowPass)
#include "tst_PendingRowPass.moc"
