// The state set shared by a job's threads: changes are single steps that report whether they changed
// anything, a failed change changes nothing, and concurrent changes lose none.

#include "SharedJobState.h"

#include <QTest>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace emailmarketing;

class tst_SharedJobState : public QObject {
    Q_OBJECT

private slots:
    void modifyReportsChange_data();
    void modifyReportsChange();
    void failedChangeChangesNothing();
    void waitWithoutChangeLastsItsTime();
    void stressConcurrentChangesLoseNone();
};

void tst_SharedJobState::modifyReportsChange_data() {
    QTest::addColumn<quint16>("before");
    QTest::addColumn<quint16>("include");
    QTest::addColumn<quint16>("exclude");
    QTest::addColumn<quint16>("after");
    QTest::addColumn<bool>("changed");
    const auto bits = [](TJobStateSet ASet) { return ASet.ToInt(); };
    QTest::newRow("add to empty") << bits({}) << bits({jsSending}) << bits({}) << bits({jsSending}) << true;
    QTest::newRow("add present") << bits({jsSending}) << bits({jsSending}) << bits({}) << bits({jsSending})
                                 << false;
    QTest::newRow("remove present") << bits({jsPrepared, jsSending}) << bits({}) << bits({jsSending})
                                    << bits({jsPrepared}) << true;
    QTest::newRow("remove absent") << bits({jsPrepared}) << bits({}) << bits({jsDelayd}) << bits({jsPrepared})
                                   << false;
    QTest::newRow("swap in one step") << bits({jsTerminateing}) << bits({jsTerminated})
                                      << bits({jsTerminateing}) << bits({jsTerminated}) << true;
}

void tst_SharedJobState::modifyReportsChange() {
    QFETCH(quint16, before);
    QFETCH(quint16, include);
    QFETCH(quint16, exclude);
    QFETCH(quint16, after);
    QFETCH(bool, changed);
    TSharedJobState state;
    state.Modify([&](TJobStateSet& s) { s = TJobStateSet::FromInt(before); });
    const bool reported = state.Modify([&](TJobStateSet& s) {
        s.Exclude(TJobStateSet::FromInt(exclude)).Include(TJobStateSet::FromInt(include));
    });
    QCOMPARE(reported, changed);
    QCOMPARE(state.Value().ToString(), TJobStateSet::FromInt(after).ToString());
}

void tst_SharedJobState::failedChangeChangesNothing() {
    TSharedJobState state;
    state.Modify([](TJobStateSet& s) { s.Include({jsPrepared}); });
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, state.Modify([](TJobStateSet& s) {
        s.Include({jsSending});
        throw std::runtime_error("refused");
    }));
    QCOMPARE(state.Value().ToString(), TJobStateSet({jsPrepared}).ToString());
    // The lock was given back: the next change goes through.
    QVERIFY(state.Modify([](TJobStateSet& s) { s.Include({jsSent}); }));
}

void tst_SharedJobState::waitWithoutChangeLastsItsTime() {
    TSharedJobState state;
    state.Modify([](TJobStateSet& s) { s.Include({jsPrepared}); });
    // A change that changes nothing wakes nobody: the wait runs its full time.
    std::thread unchanged([&] { state.Modify([](TJobStateSet& s) { s.Include({jsPrepared}); }); });
    const auto start = std::chrono::steady_clock::now();
    state.WaitForChange(50);
    const auto waited = std::chrono::steady_clock::now() - start;
    unchanged.join();
    QVERIFY2(waited >= std::chrono::milliseconds(50), "the wait ended before its time without a change");
}

void tst_SharedJobState::stressConcurrentChangesLoseNone() {
    // Each thread owns one state bit and toggles it; a lost update would show as its own bit missing
    // after it set it, or present after it cleared it. Waiters run beside them.
    constexpr int Threads = 6;
    constexpr int Rounds = 3000;
    const TJobState own[Threads] = {jsPrepared, jsSending, jsDelayd, jsThrottling, jsSent, jsReseting};
    TSharedJobState state;
    std::atomic<int> lost{0};
    std::atomic<int> unreported{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < Rounds; ++i) {
                if (!state.Modify([&](TJobStateSet& s) { s.Include({own[t]}); }))
                    ++unreported;
                if (!state.Value().Contains(own[t]))
                    ++lost;
                if (!state.Modify([&](TJobStateSet& s) { s.Exclude({own[t]}); }))
                    ++unreported;
                if (state.Value().Contains(own[t]))
                    ++lost;
            }
        });
    std::vector<std::thread> waiters;
    for (int w = 0; w < 2; ++w)
        waiters.emplace_back([&] {
            while (!done)
                state.WaitForChange(1);
        });
    for (std::thread& thread : threads)
        thread.join();
    done = true;
    for (std::thread& waiter : waiters)
        waiter.join();
    QCOMPARE(lost.load(), 0);
    QCOMPARE(unreported.load(), 0);
    QVERIFY(state.Value().IsEmpty());
}

QTEST_GUILESS_MAIN(tst_SharedJobState)
#include "tst_SharedJobState.moc"
