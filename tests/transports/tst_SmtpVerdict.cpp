#include "SmtpVerdict.h"

#include <QtTest>

using namespace emailmarketing;

Q_DECLARE_METATYPE(SmtpStage)
Q_DECLARE_METATYPE(SmtpVerdict)

// The rules of one SMTP transaction: what each reply, and a lost connection in each stage, means
// for the message. SendAnew is only ever the verdict when the server cannot have taken it.
class tst_SmtpVerdict : public QObject {
    Q_OBJECT

private slots:
    void FirstReply_data();
    void FirstReply();
    void RecipientReply_data();
    void RecipientReply();
    void DataReply_data();
    void DataReply();
    void Envelope_data();
    void Envelope();
    void DataEndReply_data();
    void DataEndReply();
    void ConnectionLost_data();
    void ConnectionLost();
};

void tst_SmtpVerdict::FirstReply_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("reused");
    QTest::addColumn<SmtpVerdict>("verdict");
    QTest::newRow("250") << 250 << false << SmtpVerdict::Proceed;
    QTest::newRow("250 on a reused connection") << 250 << true << SmtpVerdict::Proceed;
    QTest::newRow("421 on a new connection: busy") << 421 << false << SmtpVerdict::Refused;
    QTest::newRow("421 on a reused connection: ended while idle") << 421 << true << SmtpVerdict::SendAnew;
    QTest::newRow("451 on a reused connection") << 451 << true << SmtpVerdict::Refused;
    QTest::newRow("550") << 550 << true << SmtpVerdict::Refused;
}

void tst_SmtpVerdict::FirstReply() {
    QFETCH(int, code);
    QFETCH(bool, reused);
    QTEST(SmtpVerdicts::FirstReply(code, reused), "verdict");
}

void tst_SmtpVerdict::RecipientReply_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("optional");
    QTest::addColumn<SmtpVerdict>("verdict");
    QTest::newRow("250") << 250 << false << SmtpVerdict::Proceed;
    QTest::newRow("251 forwarded") << 251 << false << SmtpVerdict::Proceed;
    QTest::newRow("550 required") << 550 << false << SmtpVerdict::Refused;
    QTest::newRow("450 required") << 450 << false << SmtpVerdict::Refused;
    QTest::newRow("550 optional") << 550 << true << SmtpVerdict::RefusedOptional;
    QTest::newRow("250 optional") << 250 << true << SmtpVerdict::Proceed;
}

void tst_SmtpVerdict::RecipientReply() {
    QFETCH(int, code);
    QFETCH(bool, optional);
    QTEST(SmtpVerdicts::RecipientReply(code, optional), "verdict");
}

void tst_SmtpVerdict::DataReply_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<SmtpVerdict>("verdict");
    QTest::newRow("354") << 354 << SmtpVerdict::Proceed;
    QTest::newRow("250 is no go-ahead") << 250 << SmtpVerdict::Refused;
    QTest::newRow("503 no valid recipients") << 503 << SmtpVerdict::Refused;
    QTest::newRow("421") << 421 << SmtpVerdict::Refused;
}

void tst_SmtpVerdict::DataReply() {
    QFETCH(int, code);
    QTEST(SmtpVerdicts::DataReply(code), "verdict");
}

void tst_SmtpVerdict::Envelope_data() {
    QTest::addColumn<int>("refusal");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<SmtpVerdict>("verdict");
    QTest::newRow("no refusal") << 0 << false << SmtpVerdict::Proceed;
    QTest::newRow("no refusal, opened") << 0 << true << SmtpVerdict::Proceed;
    QTest::newRow("550") << 550 << false << SmtpVerdict::Refused;
    QTest::newRow("421") << 421 << false << SmtpVerdict::Refused;
    QTest::newRow("421 while the opened transaction waited") << 421 << true << SmtpVerdict::SendAnew;
    QTest::newRow("550 in the opened transaction") << 550 << true << SmtpVerdict::Refused;
}

void tst_SmtpVerdict::Envelope() {
    QFETCH(int, refusal);
    QFETCH(bool, opened);
    QTEST(SmtpVerdicts::Envelope(refusal, opened), "verdict");
}

void tst_SmtpVerdict::DataEndReply_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<SmtpVerdict>("verdict");
    QTest::newRow("250 queued") << 250 << false << SmtpVerdict::Proceed;
    QTest::newRow("554 rejected") << 554 << false << SmtpVerdict::Refused;
    QTest::newRow("421: retried later") << 421 << false << SmtpVerdict::Refused;
    QTest::newRow("421 crossing the opened transaction's message") << 421 << true << SmtpVerdict::SendAnew;
    QTest::newRow("452 in the opened transaction") << 452 << true << SmtpVerdict::Refused;
}

void tst_SmtpVerdict::DataEndReply() {
    QFETCH(int, code);
    QFETCH(bool, opened);
    QTEST(SmtpVerdicts::DataEndReply(code, opened), "verdict");
}

void tst_SmtpVerdict::ConnectionLost_data() {
    QTest::addColumn<SmtpStage>("stage");
    QTest::addColumn<bool>("closed"); // by the server; else a time-out or broken stream
    QTest::addColumn<int>("refusal");
    QTest::addColumn<bool>("reused");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<SmtpVerdict>("verdict");
    const auto S = SmtpVerdict::SendAnew;
    const auto F = SmtpVerdict::Failed;
    const auto R = SmtpVerdict::Refused;
    QTest::newRow("commands, new connection") << SmtpStage::Commands << true << 0 << false << false << F;
    QTest::newRow("commands, reused: ended while idle")
        << SmtpStage::Commands << true << 0 << true << false << S;
    QTest::newRow("commands time out, reused") << SmtpStage::Commands << false << 0 << true << false << S;
    QTest::newRow("first reply, closed, new connection")
        << SmtpStage::FirstReply << true << 0 << false << false << F;
    QTest::newRow("first reply, closed, reused") << SmtpStage::FirstReply << true << 0 << true << false << S;
    QTest::newRow("first reply, closed, opened") << SmtpStage::FirstReply << true << 0 << true << true << S;
    QTest::newRow("first reply times out, reused")
        << SmtpStage::FirstReply << false << 0 << true << false << F;
    QTest::newRow("envelope, closed after 550") << SmtpStage::Envelope << true << 550 << true << false << R;
    QTest::newRow("envelope, closed after 421") << SmtpStage::Envelope << true << 421 << true << false << R;
    QTest::newRow("envelope, closed after 421, opened")
        << SmtpStage::Envelope << true << 421 << true << true << S;
    QTest::newRow("envelope, closed without refusal")
        << SmtpStage::Envelope << true << 0 << true << true << F;
    QTest::newRow("message, closed, opened: its end never left")
        << SmtpStage::Message << true << 0 << true << true << S;
    QTest::newRow("message, closed") << SmtpStage::Message << true << 0 << true << false << F;
    QTest::newRow("message times out, opened") << SmtpStage::Message << false << 0 << true << true << F;
    QTest::newRow("end of data, closed, opened: may have been taken")
        << SmtpStage::DataEnd << true << 0 << true << true << F;
    QTest::newRow("end of data times out") << SmtpStage::DataEnd << false << 0 << true << false << F;
}

void tst_SmtpVerdict::ConnectionLost() {
    QFETCH(SmtpStage, stage);
    QFETCH(bool, closed);
    QFETCH(int, refusal);
    QFETCH(bool, reused);
    QFETCH(bool, opened);
    QTEST(SmtpVerdicts::ConnectionLost(stage, closed, refusal, reused, opened), "verdict");
}

QTEST_GUILESS_MAIN(tst_SmtpVerdict)
#include "tst_SmtpVerdict.moc"
