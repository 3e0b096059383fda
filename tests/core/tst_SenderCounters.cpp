// What the sender threads of a job count together: the last body to end, the failures in a row,
// the one stop of sending and the delivering senders, also when every sender changes them at once.

#include "SenderCounters.h"

#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace emailmarketing;

class tst_SenderCounters : public QObject {
    Q_OBJECT

private slots:
    void lastBodyIsReported();
    void failuresInRowEndWithASentMessage();
    void stopIsReportedOnceUntilNewRun();
    void deliveringReportsNoneLeft();
    void stressSendersCountTogether();
};

void tst_SenderCounters::lastBodyIsReported() {
    TSenderCounters counters;
    counters.BodyStarted();
    counters.BodyStarted();
    QVERIFY(!counters.BodyEnded());
    QVERIFY(counters.BodyEnded());
}

void tst_SenderCounters::failuresInRowEndWithASentMessage() {
    TSenderCounters counters;
    QCOMPARE(counters.SenderFailed(), 1);
    QCOMPARE(counters.SenderFailed(), 2);
    counters.MessageSent();
    QCOMPARE(counters.SenderFailed(), 1);
    counters.NewRun();
    QCOMPARE(counters.SenderFailed(), 1);
}

void tst_SenderCounters::stopIsReportedOnceUntilNewRun() {
    TSenderCounters counters;
    QVERIFY(!counters.SendingStopped());
    QVERIFY(!counters.StopSending());
    QVERIFY(counters.StopSending());
    QVERIFY(counters.SendingStopped());
    counters.NewRun();
    QVERIFY(!counters.SendingStopped());
    QVERIFY(!counters.StopSending());
}

void tst_SenderCounters::deliveringReportsNoneLeft() {
    TSenderCounters counters;
    QVERIFY(!counters.Delivering());
    QVERIFY(!counters.ChangeDelivering(1));
    QVERIFY(!counters.ChangeDelivering(1));
    QVERIFY(counters.Delivering());
    QVERIFY(!counters.ChangeDelivering(-1));
    QVERIFY(counters.ChangeDelivering(-1));
    QVERIFY(!counters.Delivering());
}

void tst_SenderCounters::stressSendersCountTogether() {
    // Every sender body was started before the threads run; each thread ends one, stops sending
    // once, and connects and disconnects many times. Exactly one learns it was the last body, one
    // that it stopped sending; no delivering sender is left.
    constexpr int Threads = 8;
    constexpr int Rounds = 5000;
    TSenderCounters counters;
    for (int t = 0; t < Threads; ++t)
        counters.BodyStarted();
    std::atomic<int> lastBodies{0};
    std::atomic<int> stops{0};
    std::atomic<int> uncounted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < Rounds; ++i) {
                counters.ChangeDelivering(1);
                if (!counters.Delivering())
                    ++uncounted;
                counters.ChangeDelivering(-1);
                if (i % 100 == 0)
                    (void)counters.SenderFailed();
            }
            if (!counters.StopSending())
                ++stops;
            if (counters.BodyEnded())
                ++lastBodies;
        });
    for (std::thread& thread : threads)
        thread.join();
    QCOMPARE(uncounted.load(), 0);
    QCOMPARE(lastBodies.load(), 1);
    QCOMPARE(stops.load(), 1);
    QVERIFY(!counters.Delivering());
    QCOMPARE(counters.SenderFailed(), Threads * Rounds / 100 + 1);
}

QTEST_GUILESS_MAIN(tst_SenderCounters)
#include "tst_SenderCounters.moc"
