// The unit delay between packets: when a packet may start, that only one thread claims it, what
// gives the claim up, and when the next one is due.

#include "UnitDelayClaim.h"

#include <QTest>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace emailmarketing;

namespace {

const QDateTime T0(QDate(2026, 5, 4), QTime(10, 0, 0));

// A clock the test moves; any thread may read it.
class Clock {
public:
    QDateTime Now() const {
        std::lock_guard lock(FLock);
        return FNow;
    }
    void Set(const QDateTime& ANow) {
        std::lock_guard lock(FLock);
        FNow = ANow;
    }
    std::function<QDateTime()> Function() {
        return [this] { return Now(); };
    }

private:
    mutable std::mutex FLock;
    QDateTime FNow = T0;
};

// TryClaim with the verdict it reported (none when it reported none).
std::pair<bool, std::optional<bool>> Claim(TUnitDelayClaim& AClaim, int AMinutes) {
    std::optional<bool> verdict;
    const bool claimed = AClaim.TryClaim(AMinutes, [&](bool ADue) { verdict = ADue; });
    return {claimed, verdict};
}

} // namespace

class tst_UnitDelayClaim : public QObject {
    Q_OBJECT

private slots:
    void claimAfterPacketEnd_data();
    void claimAfterPacketEnd();
    void noDelayClaimsNothing();
    void claimHeldUntilGivenUp_data();
    void claimHeldUntilGivenUp();
    void nextDueAndCurrentDelay();
    void stressOneClaimAtATime();
};

void tst_UnitDelayClaim::claimAfterPacketEnd_data() {
    QTest::addColumn<int>("minutes");
    QTest::addColumn<int>("secondsAfterEnd");
    QTest::addColumn<bool>("due");
    QTest::newRow("1 min, 59 s later") << 1 << 59 << false;
    QTest::newRow("1 min, exactly 60 s later") << 1 << 60 << false;
    QTest::newRow("1 min, 61 s later") << 1 << 61 << true;
    QTest::newRow("5 min, 4 min later") << 5 << 240 << false;
    QTest::newRow("5 min, 6 min later") << 5 << 360 << true;
}

void tst_UnitDelayClaim::claimAfterPacketEnd() {
    QFETCH(int, minutes);
    QFETCH(int, secondsAfterEnd);
    QFETCH(bool, due);
    Clock clock;
    TUnitDelayClaim claim(clock.Function());
    // Before the first packet the delay is over.
    QCOMPARE(Claim(claim, minutes), std::make_pair(true, std::optional<bool>(true)));
    claim.PacketEnded(true);
    clock.Set(T0.addSecs(secondsAfterEnd));
    QCOMPARE(Claim(claim, minutes), std::make_pair(due, std::optional<bool>(due)));
}

void tst_UnitDelayClaim::noDelayClaimsNothing() {
    Clock clock;
    TUnitDelayClaim claim(clock.Function());
    claim.PacketEnded(false);
    // Below one minute every thread may send at once, and nobody learns a verdict.
    QCOMPARE(Claim(claim, 0), std::make_pair(true, std::optional<bool>()));
    QCOMPARE(Claim(claim, 0), std::make_pair(true, std::optional<bool>()));
    QCOMPARE(claim.NextDue(0), QDateTime());
}

void tst_UnitDelayClaim::claimHeldUntilGivenUp_data() {
    QTest::addColumn<QString>("giveUp");
    QTest::addColumn<bool>("dueAfter");
    // Released: no packet was taken, the delay is still over. Ended: the delay starts again.
    QTest::newRow("released") << "release" << true;
    QTest::newRow("packet ended") << "end" << false;
    QTest::newRow("reset") << "reset" << true;
}

void tst_UnitDelayClaim::claimHeldUntilGivenUp() {
    QFETCH(QString, giveUp);
    QFETCH(bool, dueAfter);
    Clock clock;
    TUnitDelayClaim claim(clock.Function());
    QVERIFY(Claim(claim, 1).first);
    // Another thread is refused without a verdict, also long after the delay.
    clock.Set(T0.addSecs(3600));
    QCOMPARE(Claim(claim, 1), std::make_pair(false, std::optional<bool>()));
    QCOMPARE(claim.NextDue(1), QDateTime());
    if (giveUp == QLatin1String("release"))
        claim.Release();
    else if (giveUp == QLatin1String("end"))
        claim.PacketEnded(true);
    else
        claim.Reset();
    QCOMPARE(Claim(claim, 1), std::make_pair(dueAfter, std::optional<bool>(dueAfter)));
}

void tst_UnitDelayClaim::nextDueAndCurrentDelay() {
    Clock clock;
    TUnitDelayClaim claim(clock.Function());
    QCOMPARE(claim.NextDue(2), QDateTime());
    QCOMPARE(claim.CurrentDelay(2), 0.0);
    claim.PacketEnded(false);
    QCOMPARE(claim.NextDue(2), T0.addSecs(120).addMSecs(1));
    clock.Set(T0.addSecs(30));
    QCOMPARE(claim.CurrentDelay(2), 1.5);
    // A packet end that held no claim leaves a claim of another thread alone.
    clock.Set(T0.addSecs(200));
    QVERIFY(Claim(claim, 2).first);
    claim.PacketEnded(false);
    QCOMPARE(Claim(claim, 0).first, true);
    QCOMPARE(claim.NextDue(2), QDateTime());
}

void tst_UnitDelayClaim::stressOneClaimAtATime() {
    // Sender threads race for the packet of each delay; the clock moves past the delay at every
    // reading, so each free claim is due. Never do two threads hold it at once.
    constexpr int Threads = 6;
    constexpr int Rounds = 2000;
    std::atomic<qint64> ticks{0};
    TUnitDelayClaim claim([&ticks] { return T0.addSecs(120 * ++ticks); });
    std::atomic<int> holders{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> claims{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < Rounds; ++i) {
                if (!claim.TryClaim(1, [](bool) {}))
                    continue;
                if (++holders != 1)
                    ++overlaps;
                ++claims;
                --holders;
                if ((i + t) % 2 == 0)
                    claim.PacketEnded(true);
                else
                    claim.Release();
                (void)claim.NextDue(1);
                (void)claim.CurrentDelay(1);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    QCOMPARE(overlaps.load(), 0);
    QVERIFY(claims.load() > 0);
    // The last holder gave the claim up.
    QVERIFY(claim.TryClaim(1, [](bool) {}));
}

QTEST_GUILESS_MAIN(tst_UnitDelayClaim)
#include "tst_UnitDelayClaim.moc"
