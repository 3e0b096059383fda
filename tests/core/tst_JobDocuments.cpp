// The documents of a job and their queues: the send stack's order through packets that end or come
// back, the termination's failures, the next retry, and packets taken by several sender threads at
// once while the preparation adds documents.

#include "JobDocuments.h"

#include "EmailDocument.h"

#include <QSet>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace emailmarketing;

namespace {

const QDateTime T0(QDate(2026, 5, 4), QTime(10, 0, 0));

std::unique_ptr<TEmailDocument> Document(const QString& AAddress) {
    auto document = std::make_unique<TEmailDocument>();
    document->SetEmailAddress(AAddress);
    return document;
}

QStringList Addresses(const QList<TEmailDocument*>& ADocuments) {
    QStringList addresses;
    for (const TEmailDocument* document : ADocuments)
        addresses << document->EmailAddress();
    return addresses;
}

// The send stack's addresses in order, taken as one packet and given back.
QStringList Stack(TJobDocuments& ADocuments) {
    QList<TEmailDocument*> all;
    if (!ADocuments.TakePacket(
            -1, [] { return true; }, [](const TEmailDocument&) { return true; }, all))
        return {};
    const QStringList addresses = Addresses(all);
    ADocuments.PacketReturned(all);
    return addresses;
}

const auto AllDue = [](const TEmailDocument&) { return true; };

} // namespace

class tst_JobDocuments : public QObject {
    Q_OBJECT

private slots:
    void packetsKeepStackOrder();
    void failUnsentFailsOnlyUnsent();
    void nextRetryAfter_data();
    void nextRetryAfter();
    void clearFreesEverything();
    void stressSendersTakeEachDocumentOnce();
};

void tst_JobDocuments::packetsKeepStackOrder() {
    TJobDocuments documents;
    for (const char* address : {"a@x", "b@x", "c@x", "d@x"})
        documents.Add(Document(QString::fromLatin1(address)), true);
    documents.Add(Document(QStringLiteral("preview@x")), false);
    QCOMPARE(documents.Count(), 5);
    QCOMPARE(documents.StackCount(), 4);

    QList<TEmailDocument*> pending;
    QVERIFY(documents.TakePacket(
        2, [] { return false; }, AllDue, pending));
    QCOMPARE(Addresses(pending), QStringList({"a@x", "b@x"}));
    // a sent, b still pending: b goes to the end of the stack.
    QList<TEmailDocument*> success{pending.takeFirst()};
    QList<TEmailDocument*> failure;
    documents.PacketEnded(success, failure, pending);
    QVERIFY(success.isEmpty() && failure.isEmpty() && pending.isEmpty());
    QCOMPARE(Stack(documents), QStringList({"c@x", "d@x", "b@x"}));

    // A packet given back goes to the front, untouched.
    QVERIFY(documents.TakePacket(
        2, [] { return false; }, AllDue, pending));
    documents.PacketReturned(pending);
    QVERIFY(pending.isEmpty());
    QCOMPARE(Stack(documents), QStringList({"c@x", "d@x", "b@x"}));

    // Before the preparation ends a short rest is no packet; after it, it is.
    QVERIFY(!documents.TakePacket(
        5, [] { return false; }, AllDue, pending));
    QVERIFY(documents.TakePacket(
        5, [] { return true; }, AllDue, pending));
    QCOMPARE(pending.size(), 3);
    QCOMPARE(documents.StackCount(), 0);
    QCOMPARE(documents.FailedCount(), 0);
}

void tst_JobDocuments::failUnsentFailsOnlyUnsent() {
    TJobDocuments documents;
    TEmailDocument* sent = documents.Add(Document(QStringLiteral("sent@x")), true);
    TEmailDocument* waiting = documents.Add(Document(QStringLiteral("waiting@x")), true);
    TEmailDocument* inFlight = documents.Add(Document(QStringLiteral("flight@x")), true);
    TEmailDocument* failedBefore = documents.Add(Document(QStringLiteral("failed@x")), false);
    QList<TEmailDocument*> pending;
    QVERIFY(documents.TakePacket(
        1, [] { return false; }, AllDue, pending));
    sent->SetStatus(esSent);
    failedBefore->SetErrorCode(550);
    failedBefore->SetSentErrorMessage(QStringLiteral("no such user"));
    failedBefore->SetStatus(esSentError);
    QList<TEmailDocument*> success{sent};
    QList<TEmailDocument*> failure{failedBefore};
    pending.clear();
    documents.PacketEnded(success, failure, pending);
    // One document is held by a sender thread (not on the stack) when the job ends.
    QVERIFY(documents.TakePacket(
        1, [] { return false; }, [&](const TEmailDocument& d) { return &d == inFlight; }, pending));
    QCOMPARE(pending, QList<TEmailDocument*>{inFlight});

    const QList<TEmailDocument*> failed = documents.FailUnsent(QStringLiteral("terminated"));
    QCOMPARE(Addresses(failed), QStringList({"waiting@x", "flight@x"}));
    for (const TEmailDocument* document : failed) {
        QCOMPARE(document->Status(), esSentError);
        QCOMPARE(document->ErrorCode(), 0);
        QCOMPARE(document->SentErrorMessage(), QStringLiteral("terminated"));
    }
    QCOMPARE(sent->Status(), esSent);
    QCOMPARE(failedBefore->ErrorCode(), 550);
    QCOMPARE(documents.StackCount(), 0);
    QCOMPARE(documents.FailedCount(), 3);
    QCOMPARE(documents.Failed(0), failedBefore);
    QCOMPARE(waiting->Status(), esSentError);

    const TJobDocuments::TTally tally = documents.Tally();
    QCOMPARE(tally.Sent, 1);
    QCOMPARE(tally.Failed, 3);
    QVERIFY(tally.FirstFailure.has_value());
    QCOMPARE(tally.FirstFailure->first, 550);
    QCOMPARE(tally.FirstFailure->second, QStringLiteral("no such user"));
}

void tst_JobDocuments::nextRetryAfter_data() {
    QTest::addColumn<QList<int>>("retryCounts");
    QTest::addColumn<QList<int>>("lastRetryMinutes"); // -1: never retried
    QTest::addColumn<int>("nowMinutes");
    QTest::addColumn<int>("dueMinutes"); // -1: none
    QTest::newRow("nothing waits") << QList<int>{0, 0} << QList<int>{-1, -1} << 0 << -1;
    QTest::newRow("first retry after 5 min") << QList<int>{1} << QList<int>{0} << 0 << 5;
    QTest::newRow("earliest of two") << QList<int>{2, 1} << QList<int>{0, 10} << 11 << 15;
    QTest::newRow("already due is not waited for") << QList<int>{1, 2} << QList<int>{0, 0} << 6 << 60;
    QTest::newRow("all due") << QList<int>{1} << QList<int>{0} << 6 << -1;
}

void tst_JobDocuments::nextRetryAfter() {
    QFETCH(QList<int>, retryCounts);
    QFETCH(QList<int>, lastRetryMinutes);
    QFETCH(int, nowMinutes);
    QFETCH(int, dueMinutes);
    TJobDocuments documents;
    for (qsizetype i = 0; i < retryCounts.size(); ++i) {
        TEmailDocument* document = documents.Add(Document(QStringLiteral("r%1@x").arg(i)), true);
        document->SetRetryCount(retryCounts[i]);
        if (lastRetryMinutes[i] >= 0)
            document->SetLastRetry(T0.addSecs(60 * lastRetryMinutes[i]));
    }
    const QDateTime expected = dueMinutes < 0 ? QDateTime() : T0.addSecs(60 * dueMinutes).addMSecs(1);
    QCOMPARE(documents.NextRetryAfter(T0.addSecs(60 * nowMinutes)), expected);
}

void tst_JobDocuments::clearFreesEverything() {
    TJobDocuments documents;
    documents.Add(Document(QStringLiteral("a@x")), true);
    documents.Add(Document(QStringLiteral("b@x")), true);
    documents.FailUnsent(QStringLiteral("x"));
    documents.Add(Document(QStringLiteral("c@x")), true);
    documents.ClearResults();
    QCOMPARE(documents.FailedCount(), 0);
    QCOMPARE(documents.Count(), 3);
    QCOMPARE(documents.StackCount(), 1);
    documents.Clear();
    QCOMPARE(documents.Count(), 0);
    QCOMPARE(documents.StackCount(), 0);
    QCOMPARE(documents.Tally().Sent + documents.Tally().Failed, 0);
}

void tst_JobDocuments::stressSendersTakeEachDocumentOnce() {
    // The preparation adds documents while sender threads take packets, end them (some documents
    // come back pending, some packets are given back) and read the queues. Every document is sent
    // exactly once.
    constexpr int Documents = 3000;
    constexpr int Senders = 4;
    TJobDocuments documents;
    std::atomic<bool> prepared{false};
    std::atomic<int> sent{0};
    std::vector<QList<TEmailDocument*>> taken(Senders);
    std::thread preparation([&] {
        QList<TEmailDocument*> packet;
        for (int i = 0; i < Documents; ++i) {
            if (i % 3 == 0) {
                packet << documents.Add(Document(QStringLiteral("p%1@x").arg(i)), false);
                if (packet.size() == 7)
                    documents.Push(packet);
            } else {
                documents.Add(Document(QStringLiteral("d%1@x").arg(i)), true);
            }
        }
        documents.Push(packet);
        prepared = true;
    });
    std::vector<std::thread> senders;
    for (int s = 0; s < Senders; ++s)
        senders.emplace_back([&, s] {
            int round = 0;
            while (sent.load() < Documents) {
                QList<TEmailDocument*> pending;
                if (!documents.TakePacket(
                        3, [&] { return prepared.load(); }, AllDue, pending)) {
                    (void)documents.NextRetryAfter(T0);
                    std::this_thread::yield();
                    continue;
                }
                if (++round % 5 == 0) {
                    documents.PacketReturned(pending);
                    continue;
                }
                QList<TEmailDocument*> success;
                QList<TEmailDocument*> failure;
                // The last document of every other packet stays pending.
                const qsizetype done = round % 2 == 0 ? pending.size() - 1 : pending.size();
                for (qsizetype i = 0; i < done; ++i) {
                    TEmailDocument* document = pending.takeFirst();
                    document->SetStatus(esSent);
                    success << document;
                }
                taken[size_t(s)] << success;
                sent += int(success.size());
                documents.PacketEnded(success, failure, pending);
                (void)documents.StackCount();
            }
        });
    preparation.join();
    for (std::thread& sender : senders)
        sender.join();
    QSet<TEmailDocument*> unique;
    qsizetype total = 0;
    for (const QList<TEmailDocument*>& list : taken) {
        total += list.size();
        unique.unite(QSet<TEmailDocument*>(list.cbegin(), list.cend()));
    }
    QCOMPARE(total, qsizetype(Documents));
    QCOMPARE(unique.size(), qsizetype(Documents));
    QCOMPARE(documents.StackCount(), 0);
    QCOMPARE(documents.Tally().Sent, Documents);
}

QTEST_GUILESS_MAIN(tst_JobDocuments)
#include "tst_JobDocuments.moc"
