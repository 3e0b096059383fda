// The transports a job cancels at its end: every registered one is cancelled, one registered after
// the cancel is cancelled at once, a removed one is left alone, also while senders come and go.

#include "SenderTransports.h"

#include "CustomMessageSender.h"

#include <QTest>

#include <memory>
#include <thread>
#include <vector>

using namespace emailmarketing;

class tst_SenderTransports : public QObject {
    Q_OBJECT

private slots:
    void cancelReachesRegisteredOnly();
    void stressSendersComeAndGoDuringCancel();
};

void tst_SenderTransports::cancelReachesRegisteredOnly() {
    TSenderTransports transports;
    TCustomMessageSender kept;
    TCustomMessageSender removed;
    transports.Add(&kept);
    transports.Add(&removed);
    transports.Remove(&removed);
    transports.CancelAll();
    QVERIFY(kept.Cancelled());
    QVERIFY(!removed.Cancelled());
    TCustomMessageSender late;
    transports.Add(&late);
    QVERIFY2(late.Cancelled(), "a transport added after the cancel was not cancelled at once");
}

void tst_SenderTransports::stressSendersComeAndGoDuringCancel() {
    // Sender threads register a transport each round and remove it before freeing it; the job's
    // end cancels meanwhile. No freed transport is touched (AddressSanitizer / ThreadSanitizer), and
    // every transport registered after the cancel is cancelled.
    constexpr int Threads = 6;
    constexpr int Rounds = 300;
    TSenderTransports transports;
    std::atomic<bool> cancelled{false};
    std::atomic<int> missed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < Rounds; ++i) {
                auto transport = std::make_unique<TCustomMessageSender>();
                const bool after = cancelled.load();
                transports.Add(transport.get());
                if (after && !transport->Cancelled())
                    ++missed;
                transports.Remove(transport.get());
            }
        });
    std::thread end([&] {
        std::this_thread::yield();
        transports.CancelAll();
        cancelled = true;
    });
    end.join();
    for (std::thread& thread : threads)
        thread.join();
    QCOMPARE(missed.load(), 0);
}

QTEST_GUILESS_MAIN(tst_SenderTransports)
#include "tst_SenderTransports.moc"
