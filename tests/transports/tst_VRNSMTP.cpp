#include "DNSEmailSender.h"
#include "HostLibraries.h"
#include "IdSASLXOAUTH.h"
#include "MailPeers.h"
#include "SaslMechanism.h"
#include "SmtpError.h"
#include "VRNSMTP.h"

#include <QMutex>

#include <QtTest>

using namespace emailmarketing;
using testsupport::ScriptedSmtpPeer;
using testsupport::SlowMxPeer;
using testsupport::TestCertificates;

namespace {

// Script fragments of tests/peers/smtp-script-server.
const QByteArray Greeting =
    R"({"send": "220 mx.test ESMTP"}, {"recv": "EHLO .*"}, {"send": "250-mx.test\n250 PIPELINING"})";
const QByteArray StartTlsGreeting =
    R"({"send": "220 mx.test ESMTP"}, {"recv": "EHLO .*"},
       {"send": "250-mx.test\n250-PIPELINING\n250 STARTTLS"}, {"recv": "STARTTLS"},
       {"send": "220 2.0.0 Ready to start TLS"}, {"starttls": true}, {"recv": "EHLO .*"},
       {"send": "250-mx.test\n250 PIPELINING"})";
// One pipelined transaction up to the message, without the answer to its end.
const QByteArray TransactionToDataEnd =
    R"({"recv": "MAIL FROM:<shop@sender.test>"}, {"recv": "RCPT TO:<anna@example.test>"}, {"recv": "DATA"},
       {"send": "250 2.1.0 Ok\n250 2.1.5 Ok\n354 End data with <CR><LF>.<CR><LF>"}, {"data": true})";
const QByteArray Transaction = TransactionToDataEnd + R"(, {"send": "250 2.0.0 Ok: queued as 4711"})";

QByteArray Script(const QList<QByteArray>& AConnections) {
    QByteArray result = R"({"connections": [)";
    for (qsizetype i = 0; i < AConnections.size(); ++i)
        result += (i > 0 ? ", [" : "[") + AConnections[i] + "]";
    return result + "]}";
}

SmtpEnvelope Envelope(const QString& ARecipient = QStringLiteral("anna@example.test")) {
    SmtpEnvelope envelope;
    envelope.From = QStringLiteral("shop@sender.test");
    envelope.Recipients = {ARecipient};
    return envelope;
}

// The first transaction up to its message, then the second one's commands read before the first
// one's end is answered: a client that waits for that answer before it sends them times out.
const QByteArray TwoTransactionsToReplies =
    TransactionToDataEnd +
    R"(, {"recv": "MAIL FROM:<shop@sender.test>"}, {"recv": "RCPT TO:<bert@example.test>"},
                              {"recv": "DATA"})";
// The replies to the first end of data and to the second transaction's commands, all accepted.
const QByteArray BothAccepted =
    R"({"send": "250 2.0.0 Ok: queued as 1\n250 2.1.0 Ok\n250 2.1.5 Ok\n354 End data with <CR><LF>.<CR><LF>"})";

// Whether connection AConnection of APeer has ended.
bool Closed(const ScriptedSmtpPeer& APeer, int AConnection) {
    for (const QJsonObject& entry : APeer.Log())
        if (entry[QStringLiteral("conn")].toInt() == AConnection &&
            entry[QStringLiteral("event")].toString() == QLatin1String("closed"))
            return true;
    return false;
}

// An unconnected client for APeer without TLS.
std::unique_ptr<TVRNSMTP> PlainClient(const ScriptedSmtpPeer& APeer) {
    auto client = std::make_unique<TVRNSMTP>(std::make_shared<CancelSignal>());
    client->SetHost(QStringLiteral("127.0.0.1"));
    client->SetPort(APeer.Port());
    client->SetUseTLS(TIdUseTLS::utNoTLSSupport);
    return client;
}

std::unique_ptr<TDNSEmailSender> ExternalSender(quint16 APort) {
    auto sender = std::make_unique<TDNSEmailSender>();
    sender->SetUseExternalSMTP(true);
    sender->SetExternalSMTP(QStringLiteral("127.0.0.1:%1").arg(APort));
    sender->SetAuthentication(false);
    return sender;
}

bool SendTo(TDNSEmailSender& ASender, const QString& ABody) {
    return ASender.SendMessage({}, QStringLiteral("anna@example.test"), QStringLiteral("Shop"),
                               QStringLiteral("shop@sender.test"), QStringLiteral("Hello"), ABody, {}, false,
                               {}, {}, {}, {}, {}, {});
}

// The messages connection AConnection received.
QStringList Data(const ScriptedSmtpPeer& APeer, int AConnection) {
    QStringList result;
    for (const QJsonObject& entry : APeer.Log())
        if (entry[QStringLiteral("conn")].toInt() == AConnection && entry.contains(QStringLiteral("data")))
            result.append(entry[QStringLiteral("data")].toString());
    return result;
}

} // namespace

// The SMTP client against servers that misbehave on purpose (tests/peers/smtp-script-server).
class tst_VRNSMTP : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void SlowServerGivenUpPerReply_data();
    void SlowServerGivenUpPerReply();
    void EndlessReplyFails();
    void DataEndHasItsOwnDeadline_data();
    void DataEndHasItsOwnDeadline();
    void SlowLineTakesTheWholeMessage_data();
    void SlowLineTakesTheWholeMessage();
    void LongInitialResponseOnItsOwnLine_data();
    void LongInitialResponseOnItsOwnLine();
    void ProtocolLogMasksCredentialsAndLeavesOutTheMessage_data();
    void ProtocolLogMasksCredentialsAndLeavesOutTheMessage();
    void IdleConnectionClosedByServerIsReconnected_data();
    void IdleConnectionClosedByServerIsReconnected();
    void ReusedConnectionNotRetried_data();
    void ReusedConnectionNotRetried();
    void NextTransactionBegunWithTheEndOfData_data();
    void NextTransactionBegunWithTheEndOfData();
    void BegunTransactionEndsUnsent_data();
    void BegunTransactionEndsUnsent();
    void BegunTransactionDroppedByServer_data();
    void BegunTransactionDroppedByServer();
    void BegunTransactionRefusedIsSentAnew_data();
    void BegunTransactionRefusedIsSentAnew();

private:
    TestCertificates FCertificates;
};

void tst_VRNSMTP::initTestCase() {
    hostapi::HostLibraries::Initialize();
    QString error;
    QVERIFY2(FCertificates.Make(error), qPrintable(error));
}

void tst_VRNSMTP::SlowServerGivenUpPerReply_data() {
    QTest::addColumn<QByteArray>("script");
    // One byte every 20 ms keeps every single read well inside the limit.
    QTest::newRow("greeting one byte at a time")
        << Script({R"({"dribble": "220-mx.test\r\n", "every_ms": 20, "for_ms": 5000})"});
    QTest::newRow("endless 250- EHLO reply, one byte at a time")
        << Script({R"({"send": "220 mx.test ESMTP"}, {"recv": "EHLO .*"},
                      {"dribble": "250-", "every_ms": 20, "for_ms": 5000})"});
}

void tst_VRNSMTP::SlowServerGivenUpPerReply() {
    QFETCH(QByteArray, script);
    ScriptedSmtpPeer peer(script);
    START_PEER(peer);
    const std::unique_ptr<TVRNSMTP> client = PlainClient(peer);
    client->SetReadTimeout(300);
    try {
        client->Connect();
        QFAIL("a server that never ends its reply was not given up");
    } catch (const ESmtpError& e) {
        // The server keeps sending for 5 s, then closes ("connection aborted by server"): only the
        // reply's deadline ends it earlier.
        QCOMPARE(e.Message(), QStringLiteral("Timed out while waiting for the server's reply."));
    }
    QVERIFY(!client->Connected());
}

void tst_VRNSMTP::EndlessReplyFails() {
    ScriptedSmtpPeer peer(Script({R"({"send": "220 mx.test ESMTP"}, {"recv": "EHLO .*"},
                                     {"flood": "250-mx.test", "lines": 20000})"}));
    START_PEER(peer);
    const std::unique_ptr<TVRNSMTP> client = PlainClient(peer);
    try {
        client->Connect();
        QFAIL("a reply of 20 000 lines was taken");
    } catch (const ESmtpError& e) {
        QCOMPARE(e.Message(), QStringLiteral("The server sent a reply of more than 1000 lines or 64 KB; it "
                                             "is not an SMTP server or it is misbehaving."));
    }
}

void tst_VRNSMTP::DataEndHasItsOwnDeadline_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("dataEndTimeout");
    QTest::addColumn<QString>("error");
    // 20 bytes at 25 ms: about 500 ms, longer than the 200 ms of any other reply.
    QTest::newRow("slow answer within the DATA end limit")
        << QByteArray(R"({"dribble": "250 2.0.0 Ok: queued\r\n", "every_ms": 25, "for_ms": 5000})") << 3000
        << QString();
    QTest::newRow("endless answer given up at the DATA end limit")
        << QByteArray(R"({"dribble": "250-", "every_ms": 20, "for_ms": 5000})") << 600
        << "Timed out while waiting for the server's reply.";
}

void tst_VRNSMTP::DataEndHasItsOwnDeadline() {
    QFETCH(QByteArray, answer);
    QFETCH(int, dataEndTimeout);
    QFETCH(QString, error);
    ScriptedSmtpPeer peer(Script({Greeting + ", " + TransactionToDataEnd + ", " + answer}));
    START_PEER(peer);
    const std::unique_ptr<TVRNSMTP> client = PlainClient(peer);
    client->SetReadTimeout(200);
    client->SetDataEndTimeout(dataEndTimeout);
    client->Connect();
    try {
        client->Send(Envelope(), "Subject: x\r\n\r\nText\r\n");
        QVERIFY2(error.isEmpty(), "the endless answer to the end of DATA was taken");
        QCOMPARE(client->LastReply().Code, 250);
    } catch (const ESmtpError& e) {
        QCOMPARE(e.Message(), error);
    }
}

// A message far larger than the socket buffers to an exchanger that reads it in small steps: the
// write lasts many reply time-outs and fails only when nothing moves for one of them.
void tst_VRNSMTP::SlowLineTakesTheWholeMessage_data() {
    QTest::addColumn<bool>("tls");
    QTest::addColumn<qint64>("stallAfter");
    QTest::addColumn<QString>("error");
    for (const bool tls : {false, true}) {
        const char* over = tls ? "implicit TLS" : "plain";
        QTest::addRow("%s: slow but moving", over) << tls << qint64(-1) << QString();
        QTest::addRow("%s: stops reading after 1 MB", over)
            << tls << qint64(1 << 20) << QStringLiteral("Timed out while sending.");
    }
}

void tst_VRNSMTP::SlowLineTakesTheWholeMessage() {
    QFETCH(bool, tls);
    QFETCH(qint64, stallAfter);
    QFETCH(QString, error);
    // At most 32 KB every 10 ms: about 3 MB/s, so that 6 MB outlast the socket buffers.
    SlowMxPeer peer(32 * 1024, 10, stallAfter, tls ? &FCertificates : nullptr);
    START_PEER(peer);
    auto client = std::make_unique<TVRNSMTP>(std::make_shared<CancelSignal>());
    client->SetHost(QStringLiteral("127.0.0.1"));
    client->SetPort(peer.Port());
    client->SetUseTLS(tls ? TIdUseTLS::utUseImplicitTLS : TIdUseTLS::utNoTLSSupport);
    constexpr int TimeoutMs = 300;
    client->SetReadTimeout(TimeoutMs);
    client->SetDataEndTimeout(10000);
    client->Connect();
    QByteArray message = "Subject: large\r\n\r\n";
    message.reserve(6 << 20);
    while (message.size() < (6 << 20))
        message += QByteArray::number(message.size()).rightJustified(76, 'x') + "\r\n";
    QElapsedTimer elapsed;
    elapsed.start();
    try {
        client->Send(Envelope(), message);
        QVERIFY2(error.isEmpty(), "a write that made no progress was not given up");
    } catch (const ESmtpReplyError& e) {
        QFAIL(qPrintable(QStringLiteral("refused: %1 %2").arg(e.Code()).arg(e.Message())));
    } catch (const ESmtpError& e) {
        QCOMPARE(e.Message(), error);
        QVERIFY(!client->Connected());
        QVERIFY(peer.Messages().isEmpty());
        return;
    }
    // The transfer outlasted the time-out many times over: only its progress kept it alive.
    QVERIFY2(elapsed.elapsed() > 3 * TimeoutMs, qPrintable(QString::number(elapsed.elapsed())));
    client->Disconnect();
    QTRY_COMPARE(peer.Messages().size(), 1);
    QFile taken(peer.Messages().first());
    QVERIFY(taken.open(QIODevice::ReadOnly));
    QCOMPARE(taken.size(), message.size());
    QVERIFY(taken.readAll() == message);
}

void tst_VRNSMTP::LongInitialResponseOnItsOwnLine_data() {
    QTest::addColumn<int>("tokenLength");
    QTest::addColumn<QByteArray>("exchange");
    QTest::addColumn<int>("lines");
    QTest::newRow("short token in the AUTH line")
        << 40 << QByteArray(R"({"recv": "AUTH XOAUTH2 [A-Za-z0-9+/=]+"}, {"send": "235 2.7.0 Accepted"})")
        << 1;
    // A 2 KB token: "AUTH XOAUTH2 <base64>" would be far beyond 512 octets.
    QTest::newRow("long token after the 334")
        << 2048 << QByteArray(R"({"recv": "AUTH XOAUTH2"}, {"send": "334 "}, {"recv": "[A-Za-z0-9+/=]+"},
                         {"send": "235 2.7.0 Accepted"})")
        << 2;
}

void tst_VRNSMTP::LongInitialResponseOnItsOwnLine() {
    QFETCH(int, tokenLength);
    QFETCH(QByteArray, exchange);
    QFETCH(int, lines);
    ScriptedSmtpPeer peer(Script({R"({"send": "220 mx.test ESMTP"}, {"recv": "EHLO .*"},
                                     {"send": "250-mx.test\n250 AUTH PLAIN XOAUTH2"}, )" +
                                  exchange}));
    START_PEER(peer);
    const std::unique_ptr<TVRNSMTP> client = PlainClient(peer);
    client->Connect();
    const QString token(tokenLength, QLatin1Char('t'));
    auto mechanism = std::make_shared<TIdSASLXOAuth>();
    mechanism->SetUser(QStringLiteral("anna@example.test"));
    mechanism->SetToken(token);
    client->SASLMechanisms().push_back(mechanism);
    QVERIFY2(client->Authenticate(), qPrintable(client->LastReply().Text()));
    QCOMPARE(client->LastReply().Code, 235);
    const QStringList sent = peer.Lines(0).mid(1); // after EHLO
    QCOMPARE(sent.size(), lines);
    for (const QString& line : sent)
        QVERIFY2(!line.startsWith(QLatin1String("AUTH")) || line.size() + 2 <= 512, qPrintable(line));
    const QString response = sent.last().section(QLatin1Char(' '), -1);
    QCOMPARE(QByteArray::fromBase64(response.toLatin1()),
             "user=anna@example.test\x01" + ("auth=Bearer " + token.toLatin1()) + "\x01\x01");
}

namespace {

// The debug lines of the category "qv.transports.smtp" while it lives.
class SmtpProtocolLog {
public:
    SmtpProtocolLog() {
        QMutexLocker lock(&GMutex);
        GLines.clear();
        QLoggingCategory::setFilterRules(QStringLiteral("qv.transports.smtp.debug=true"));
        FPrevious = qInstallMessageHandler(&Handler);
    }
    ~SmtpProtocolLog() {
        qInstallMessageHandler(FPrevious);
        QLoggingCategory::setFilterRules(QString());
    }
    QStringList Lines() const {
        QMutexLocker lock(&GMutex);
        return GLines;
    }

private:
    static void Handler(QtMsgType AType, const QMessageLogContext& AContext, const QString& AText) {
        if (AType == QtDebugMsg && QByteArray(AContext.category) == "qv.transports.smtp") {
            QMutexLocker lock(&GMutex);
            GLines.append(AText);
        }
    }

    static inline QMutex GMutex;
    static inline QStringList GLines;
    QtMessageHandler FPrevious = nullptr;
};

} // namespace

// The protocol log shows the conversation a supporter needs, but no credential and no message.
void tst_VRNSMTP::ProtocolLogMasksCredentialsAndLeavesOutTheMessage_data() {
    QTest::addColumn<QString>("mechanism");
    QTest::addColumn<QByteArray>("exchange");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("PLAIN") << "PLAIN"
                           << QByteArray(
                                  R"({"recv": "AUTH PLAIN [A-Za-z0-9+/=]+"}, {"send": "235 2.7.0 Accepted"})")
                           << QStringList{"<< AUTH PLAIN ****", ">> 235 2.7.0 Accepted"};
    QTest::newRow("LOGIN") << "LOGIN"
                           << QByteArray(
                                  R"({"recv": "AUTH LOGIN"}, {"send": "334 VXNlcm5hbWU6"}, {"recv": ".+"},
                                            {"send": "334 UGFzc3dvcmQ6"}, {"recv": ".+"}, {"send": "235 2.7.0 Accepted"})")
                           << QStringList{"<< AUTH LOGIN", ">> 334 VXNlcm5hbWU6",
                                          "<< ****",       ">> 334 UGFzc3dvcmQ6",
                                          "<< ****",       ">> 235 2.7.0 Accepted"};
    QTest::newRow("XOAUTH2, a token too long for the AUTH line")
        << "XOAUTH2"
        << QByteArray(
               R"({"recv": "AUTH XOAUTH2"}, {"send": "334 "}, {"recv": ".+"}, {"send": "235 2.7.0 Accepted"})")
        << QStringList{"<< AUTH XOAUTH2", ">> 334 ", "<< ****", ">> 235 2.7.0 Accepted"};
}

void tst_VRNSMTP::ProtocolLogMasksCredentialsAndLeavesOutTheMessage() {
    QFETCH(QString, mechanism);
    QFETCH(QByteArray, exchange);
    QFETCH(QStringList, shown);
    ScriptedSmtpPeer peer(Script({R"({"send": "220 mx.test ESMTP"}, {"recv": "EHLO .*"},
                                     {"send": "250-mx.test\n250-PIPELINING\n250 AUTH PLAIN LOGIN XOAUTH2"}, )" +
                                  exchange + ", " + Transaction}));
    START_PEER(peer);
    const QString password = QStringLiteral("pä$$wort-4711");
    const QString token(2048, QLatin1Char('t'));
    const QByteArray message = "Subject: Hello\r\n\r\nDear Anna, your account number is 0815.\r\n";
    QStringList lines;
    {
        const SmtpProtocolLog log;
        const std::unique_ptr<TVRNSMTP> client = PlainClient(peer);
        client->Connect();
        if (mechanism == QLatin1String("PLAIN"))
            client->SASLMechanisms().push_back(std::make_shared<SaslPlain>(QStringLiteral("anna"), password));
        else if (mechanism == QLatin1String("LOGIN"))
            client->SASLMechanisms().push_back(std::make_shared<SaslLogin>(QStringLiteral("anna"), password));
        else {
            auto xoauth = std::make_shared<TIdSASLXOAuth>();
            xoauth->SetUser(QStringLiteral("anna"));
            xoauth->SetToken(token);
            client->SASLMechanisms().push_back(xoauth);
        }
        QVERIFY2(client->Authenticate(), qPrintable(client->LastReply().Text()));
        client->Send(Envelope(), message);
        client->Disconnect();
        lines = log.Lines();
    }
    // Each line names the server, then the direction and the protocol line.
    QStringList conversation;
    for (const QString& line : lines) {
        QVERIFY2(line.startsWith(QLatin1String("127.0.0.1 ")), qPrintable(line));
        conversation.append(line.mid(10));
    }
    const QString joined = conversation.join(QLatin1Char('\n'));
    for (const QString& expected :
         QStringList{">> 220 mx.test ESMTP", ">> 250-mx.test", "<< MAIL FROM:<shop@sender.test>",
                     "<< RCPT TO:<anna@example.test>", "<< DATA", ">> 354 End data with <CR><LF>.<CR><LF>",
                     QStringLiteral("<< (the message, %1 bytes)").arg(message.size()),
                     ">> 250 2.0.0 Ok: queued as 4711", "<< QUIT"} +
             shown)
        QVERIFY2(conversation.contains(expected),
                 qPrintable(expected + QStringLiteral(" not in:\n") + joined));
    QVERIFY2(conversation.indexOf(shown.first()) < conversation.indexOf(shown.last()), qPrintable(joined));
    const QByteArray plain = QByteArray(1, '\0') + "anna" + QByteArray(1, '\0') + password.toUtf8();
    for (const QString& secret :
         {password, QString::fromLatin1(password.toUtf8().toBase64()), QString::fromLatin1(plain.toBase64()),
          QStringLiteral("YW5uYQ=="), token.left(40), QStringLiteral("dXNlcj1hbm5h"), QStringLiteral("0815"),
          QStringLiteral("Dear Anna")})
        QVERIFY2(!joined.contains(secret), qPrintable(secret + QStringLiteral(" in:\n") + joined));
}

void tst_VRNSMTP::IdleConnectionClosedByServerIsReconnected_data() {
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QByteArray>("afterFirst");
    QTest::addColumn<bool>("waitForClose");
    const QByteArray idle421 =
        R"({"send": "421 4.4.2 mx.test Error: timeout exceeded"}, {"close": "silent"}, {"mark": "closed"})";
    const QByteArray silent = R"({"close": "silent"}, {"mark": "closed"})";
    const QByteArray late421 =
        R"({"recv": "MAIL FROM:.*"}, {"send": "421 4.4.2 mx.test Error: timeout exceeded"},
                                  {"close": "silent"})";
    const QByteArray lateSilent = R"({"recv": "MAIL FROM:.*"}, {"close": "silent"})";
    for (const bool tls : {false, true}) {
        const char* over = tls ? "STARTTLS" : "plain";
        QTest::addRow("%s: 421 timeout while idle", over) << tls << idle421 << true;
        QTest::addRow("%s: silent close while idle", over) << tls << silent << true;
        QTest::addRow("%s: 421 timeout as the answer to MAIL", over) << tls << late421 << false;
        QTest::addRow("%s: closed instead of answering MAIL", over) << tls << lateSilent << false;
    }
    QTest::newRow("STARTTLS: close_notify while idle")
        << true << QByteArray(R"({"close": "notify"}, {"mark": "closed"})") << true;
}

void tst_VRNSMTP::IdleConnectionClosedByServerIsReconnected() {
    QFETCH(bool, tls);
    QFETCH(QByteArray, afterFirst);
    QFETCH(bool, waitForClose);
    const QByteArray greeting = tls ? StartTlsGreeting : Greeting;
    ScriptedSmtpPeer peer(
        Script({greeting + ", " + Transaction + ", " + afterFirst, greeting + ", " + Transaction}),
        &FCertificates);
    START_PEER(peer);
    auto sender = ExternalSender(peer.Port());
    QVERIFY2(SendTo(*sender, QStringLiteral("first")), qPrintable(sender->LastError()));
    if (waitForClose)
        QVERIFY(peer.WaitForMark(QStringLiteral("closed"), 5000));
    QVERIFY2(SendTo(*sender, QStringLiteral("second")), qPrintable(sender->LastError()));
    QCOMPARE(sender->LastError(), QString());
    QCOMPARE(sender->LastReplyErrorCode(), 0);
    QVERIFY(sender->IsConnected());
    sender->DisconnectFromServer();
    QCOMPARE(peer.Connections(), 2);
    QCOMPARE(Data(peer, 0).size(), 1);
    QCOMPARE(Data(peer, 1).size(), 1);
    QVERIFY2(Data(peer, 1).first().contains(QLatin1String("second")), qPrintable(Data(peer, 1).first()));
}

void tst_VRNSMTP::ReusedConnectionNotRetried_data() {
    QTest::addColumn<QByteArray>("secondTransaction");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("error");
    // The message may have been taken: sending it again could deliver it twice.
    QTest::newRow("closed after the end of DATA")
        << QByteArray(TransactionToDataEnd + R"(, {"close": "silent"})") << 0
        << "connection aborted by server";
    QTest::newRow("a 5xx refusal is final")
        << QByteArray(R"({"recv": "MAIL FROM:.*"}, {"recv": "RCPT TO:.*"}, {"recv": "DATA"},
                         {"send": "554 5.7.1 Rejected\n503 5.5.1 No sender\n503 5.5.1 No recipients"})")
        << 554 << "5.7.1 Rejected";
}

void tst_VRNSMTP::ReusedConnectionNotRetried() {
    QFETCH(QByteArray, secondTransaction);
    QFETCH(int, code);
    QFETCH(QString, error);
    ScriptedSmtpPeer peer(
        Script({Greeting + ", " + Transaction + ", " + secondTransaction, Greeting + ", " + Transaction}));
    START_PEER(peer);
    auto sender = ExternalSender(peer.Port());
    QVERIFY2(SendTo(*sender, QStringLiteral("first")), qPrintable(sender->LastError()));
    QVERIFY(!SendTo(*sender, QStringLiteral("second")));
    QCOMPARE(sender->LastReplyErrorCode(), code);
    QCOMPARE(sender->LastError(), error);
    QCOMPARE(peer.Connections(), 1);
}

void tst_VRNSMTP::NextTransactionBegunWithTheEndOfData_data() {
    QTest::addColumn<QByteArray>("replies");
    QTest::addColumn<int>("firstCode");  // 0: accepted
    QTest::addColumn<int>("secondCode"); // 0: accepted; -1: stale connection
    QTest::addColumn<QStringList>("data");
    QTest::newRow("both accepted") << QByteArray(BothAccepted +
                                                 R"(, {"data": true}, {"send": "250 2.0.0 Ok: queued as 2"})")
                                   << 0 << 0 << QStringList{"first\r\n", "second\r\n"};
    // The refused end of data ended the first transaction; a RSET now would be a line of the second
    // message.
    QTest::newRow("first refused at its end")
        << QByteArray(R"({"send": "554 5.7.1 Rejected as spam\n250 2.1.0 Ok\n250 2.1.5 Ok\n354 Go ahead"},
                         {"data": true}, {"send": "250 2.0.0 Ok: queued as 2"})")
        << 554 << 0 << QStringList{"first\r\n", "second\r\n"};
    QTest::newRow("second refused at RCPT, the connection goes on")
        << QByteArray(
               R"({"send": "250 2.0.0 Ok: queued as 1\n250 2.1.0 Ok\n550 5.1.1 No such user\n503 5.5.1 No valid recipients"},
                         {"recv": "RSET"}, {"send": "250 2.0.0 Ok"})" +
               QByteArray(", ") + Transaction)
        << 0 << 550 << QStringList{"first\r\n", "third\r\n"};
    QTest::newRow("server ends the session after the first")
        << QByteArray(
               R"({"send": "250 2.0.0 Ok: queued as 1\n421 4.7.0 Too many messages"}, {"close": "silent"})")
        << 0 << -1 << QStringList{"first\r\n"};
    QTest::newRow("server closes after the first")
        << QByteArray(R"({"send": "250 2.0.0 Ok: queued as 1"}, {"close": "silent"})") << 0 << -1
        << QStringList{"first\r\n"};
}

void tst_VRNSMTP::NextTransactionBegunWithTheEndOfData() {
    QFETCH(QByteArray, replies);
    QFETCH(int, firstCode);
    QFETCH(int, secondCode);
    QFETCH(QStringList, data);
    ScriptedSmtpPeer peer(Script({Greeting + ", " + TwoTransactionsToReplies + ", " + replies}));
    START_PEER(peer);
    const std::unique_ptr<TVRNSMTP> client = PlainClient(peer);
    client->SetReadTimeout(3000);
    client->Connect();
    const auto codeOf = [&](const SmtpEnvelope& AEnvelope, const QByteArray& AMessage,
                            const SmtpEnvelope* ANext) {
        try {
            client->Send(AEnvelope, AMessage, ANext);
            return 0;
        } catch (const ESmtpStaleConnection&) {
            return -1;
        } catch (const ESmtpReplyError& e) {
            return e.Code();
        }
    };
    const SmtpEnvelope second = Envelope(QStringLiteral("bert@example.test"));
    QCOMPARE(codeOf(Envelope(), "first", &second), firstCode);
    QVERIFY(client->HasOpenedTransaction());
    QCOMPARE(codeOf(second, "second", nullptr), secondCode);
    QVERIFY(!client->HasOpenedTransaction());
    if (secondCode == -1) {
        QVERIFY(!client->Connected());
    } else {
        QVERIFY(client->Connected());
        if (secondCode != 0)
            QCOMPARE(codeOf(Envelope(), "third", nullptr), 0);
        client->Disconnect();
    }
    QTRY_VERIFY(Closed(peer, 0));
    QCOMPARE(Data(peer, 0), data);
    QVERIFY2(!peer.Lines(0).contains(QStringLiteral("RSET")) || secondCode > 0,
             qPrintable(peer.Lines(0).join('|')));
}

void tst_VRNSMTP::BegunTransactionEndsUnsent_data() {
    QTest::addColumn<QString>("then");
    QTest::newRow("disconnect") << "disconnect";
    QTest::newRow("abort") << "abort";
    QTest::newRow("send of another recipient") << "other";
}

void tst_VRNSMTP::BegunTransactionEndsUnsent() {
    QFETCH(QString, then);
    ScriptedSmtpPeer peer(Script({Greeting + ", " + TwoTransactionsToReplies + ", " + BothAccepted +
                                  R"(, {"data": true}, {"send": "250 2.0.0 Ok: queued as 2"})"}));
    START_PEER(peer);
    const std::unique_ptr<TVRNSMTP> client = PlainClient(peer);
    client->SetReadTimeout(3000);
    client->Connect();
    const SmtpEnvelope second = Envelope(QStringLiteral("bert@example.test"));
    client->Send(Envelope(), "first", &second);
    QVERIFY(client->HasOpenedTransaction());
    QVERIFY(client->Connected()); // the replies that wait are no sign of a closed connection
    if (then == QLatin1String("disconnect")) {
        client->Disconnect();
    } else if (then == QLatin1String("abort")) {
        client->Abort();
    } else {
        QVERIFY_THROWS_EXCEPTION(ESmtpStaleConnection,
                                 client->Send(Envelope(QStringLiteral("carl@example.test")), "third"));
    }
    QVERIFY(!client->HasOpenedTransaction());
    QVERIFY(!client->Connected());
    // The server waited for the second message and lost the connection before its end: nothing of
    // it (no QUIT, no other transaction) reached it as a message.
    QTRY_VERIFY(Closed(peer, 0));
    QCOMPARE(Data(peer, 0), QStringList{"first\r\n"});
}

namespace {

// The server's idle time-out for a message that does not follow its 354 (Postfix: smtpd_timeout).
const QByteArray TimeoutWhileWaiting =
    R"({"send": "421 4.4.2 mx.test Error: timeout exceeded"}, {"close": "silent"}, {"mark": "closed"})";
const QByteArray ClosedWhileWaiting = R"({"close": "silent"}, {"mark": "closed"})";

} // namespace

// The server ends the transaction begun with the first message's end before the second message
// follows: only when nothing of the second message can have been taken is it reported as a stale
// connection (the caller sends it anew); once its end went out, a close or silence is a failure.
void tst_VRNSMTP::BegunTransactionDroppedByServer_data() {
    QTest::addColumn<QByteArray>("replies");
    QTest::addColumn<bool>("waitForClose");
    QTest::addColumn<int>("secondCode"); // 0: accepted; -1: stale connection; -2: failure without reply
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("data");
    const QByteArray accepted = BothAccepted + ", ";
    QTest::newRow("421 time-out while the server waits for the message")
        << accepted + TimeoutWhileWaiting << true << -1
        << "The server ended the transaction that waited for the message." << QStringList{"first\r\n"};
    QTest::newRow("closed while the server waits for the message")
        << accepted + ClosedWhileWaiting << true << -1
        << "The server ended the transaction that waited for the message." << QStringList{"first\r\n"};
    QTest::newRow("421 time-out crossing the message")
        << accepted + R"({"data": true}, {"send": "421 4.4.2 mx.test Error: timeout exceeded"},
                         {"close": "silent"})"
        << false << -1
        << "The server ended the transaction that waited for the message: 4.4.2 mx.test Error: timeout "
           "exceeded"
        << QStringList{"first\r\n", "second\r\n"};
    QTest::newRow("421 to the begun RCPT, then closed")
        << QByteArray(R"({"send": "250 2.0.0 Ok: queued as 1\n250 2.1.0 Ok\n421 4.7.0 mx.test closing"},
                         {"close": "silent"})")
        << false << -1
        << "The server ended the transaction that waited for the message: 4.7.0 mx.test closing"
        << QStringList{"first\r\n"};
    // The whole message went out: the server may have taken it, so it is never sent again.
    QTest::newRow("closed after the message without an answer")
        << accepted + R"({"data": true}, {"close": "silent"})" << false << -2
        << "connection aborted by server" << QStringList{"first\r\n", "second\r\n"};
    QTest::newRow("silent after the message")
        << accepted + R"({"data": true})" << false << -2 << "Timed out while waiting for the server's reply."
        << QStringList{"first\r\n", "second\r\n"};
    QTest::newRow("message refused for good")
        << accepted + R"({"data": true}, {"send": "554 5.7.1 Rejected"})" << false << 554 << "5.7.1 Rejected"
        << QStringList{"first\r\n", "second\r\n"};
}

void tst_VRNSMTP::BegunTransactionDroppedByServer() {
    QFETCH(QByteArray, replies);
    QFETCH(bool, waitForClose);
    QFETCH(int, secondCode);
    QFETCH(QString, error);
    ScriptedSmtpPeer peer(Script({Greeting + ", " + TwoTransactionsToReplies + ", " + replies}));
    START_PEER(peer);
    const std::unique_ptr<TVRNSMTP> client = PlainClient(peer);
    client->SetReadTimeout(3000);
    client->SetDataEndTimeout(400);
    client->Connect();
    const SmtpEnvelope second = Envelope(QStringLiteral("bert@example.test"));
    client->Send(Envelope(), "first", &second);
    QVERIFY(client->HasOpenedTransaction());
    if (waitForClose)
        QVERIFY(peer.WaitForMark(QStringLiteral("closed"), 5000));
    int code = 0;
    QString message;
    try {
        client->Send(second, "second");
    } catch (const ESmtpStaleConnection& e) {
        code = -1;
        message = e.Message();
    } catch (const ESmtpReplyError& e) {
        code = e.Code();
        message = e.Message();
    } catch (const ESmtpError& e) {
        code = -2;
        message = e.Message();
    }
    QCOMPARE(code, secondCode);
    QCOMPARE(message, error);
    QVERIFY(!client->HasOpenedTransaction());
    if (code < 0)
        QVERIFY(!client->Connected());
    client->Disconnect();
    QTRY_VERIFY(Closed(peer, 0));
    QTEST(Data(peer, 0), "data");
}

// A server that ends the session instead of taking the begun transaction: the sender sends the
// message once more over a new connection, and what that connection answers is its result.
void tst_VRNSMTP::BegunTransactionRefusedIsSentAnew_data() {
    QTest::addColumn<QByteArray>("dropped");
    QTest::addColumn<bool>("waitForClose");
    QTest::addColumn<QByteArray>("secondConnection");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<int>("code");
    const QByteArray accepts =
        Greeting + R"(, {"recv": "MAIL FROM:<shop@sender.test>"}, {"recv": "RCPT TO:<bert@example.test>"},
                      {"recv": "DATA"}, {"send": "250 2.1.0 Ok\n250 2.1.5 Ok\n354 Go ahead"}, {"data": true},
                      {"send": "250 2.0.0 Ok: queued as 2"})";
    const QByteArray waiting = BothAccepted + ", ";
    QTest::newRow("421 in place of the begun transaction's replies")
        << QByteArray(R"({"send": "250 2.0.0 Ok: queued as 1\n421 4.7.0 Too many messages\n503 5.5.1 Error"},
                         {"close": "silent"})")
        << false << accepts << true << 0;
    QTest::newRow("421 time-out while waiting, accepted anew")
        << waiting + TimeoutWhileWaiting << true << accepts << true << 0;
    QTest::newRow("closed while waiting, accepted anew")
        << waiting + ClosedWhileWaiting << true << accepts << true << 0;
    QTest::newRow("421 time-out while waiting, the new connection busy")
        << waiting + TimeoutWhileWaiting << true
        << QByteArray(R"({"send": "421 4.3.2 Too busy"}, {"close": "silent"})") << false << 421;
}

void tst_VRNSMTP::BegunTransactionRefusedIsSentAnew() {
    QFETCH(QByteArray, dropped);
    QFETCH(bool, waitForClose);
    QFETCH(QByteArray, secondConnection);
    ScriptedSmtpPeer peer(Script({Greeting + ", " + TwoTransactionsToReplies + ", " + dropped,
                                  secondConnection, R"({"mark": "third connection"})"}));
    START_PEER(peer);
    auto sender = ExternalSender(peer.Port());
    const auto message = [](const QString& AReceiver, const QString& ABody) {
        TOutgoingMessage result;
        result.ReceiverEmail = AReceiver;
        result.SenderName = QStringLiteral("Shop");
        result.SenderEmail = QStringLiteral("shop@sender.test");
        result.Subject = QStringLiteral("Hello");
        result.PlainBody = ABody;
        return result;
    };
    const TOutgoingMessage first = message(QStringLiteral("anna@example.test"), QStringLiteral("first"));
    const TOutgoingMessage second = message(QStringLiteral("bert@example.test"), QStringLiteral("second"));
    const auto composedFirst = sender->ComposeMessage(first);
    const auto composedSecond = sender->ComposeMessage(second);
    QVERIFY2(sender->SendComposedMessage(first, composedFirst.get(), composedSecond.get()),
             qPrintable(sender->LastError()));
    if (waitForClose)
        QVERIFY(peer.WaitForMark(QStringLiteral("closed"), 5000));
    QFETCH(bool, sent);
    QCOMPARE(sender->SendComposedMessage(second, composedSecond.get()), sent);
    QTEST(sender->LastReplyErrorCode(), "code");
    sender->DisconnectFromServer();
    QCOMPARE(peer.Connections(), 2);
    QCOMPARE(Data(peer, 0).size(), 1);
    QVERIFY(Data(peer, 0).first().contains(QLatin1String("first")));
    QCOMPARE(Data(peer, 1).size(), sent ? 1 : 0);
    if (sent)
        QVERIFY(Data(peer, 1).first().contains(QLatin1String("second")));
}

QTEST_GUILESS_MAIN(tst_VRNSMTP)
#include "tst_VRNSMTP.moc"
