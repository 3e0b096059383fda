// The host's HTTP client against the scripted stub endpoint (tests/peers/http-stub).

#include "CancellationScope.h"
#include "HostLibraries.h"
#include "HttpClient.h"
#include "support/HttpStub.h"

#include <QJsonArray>
#include <QTcpServer>
#include <QtTest>

#include <optional>
#include <thread>

using namespace hostapi;
using testsupport::HttpStub;

namespace {

QJsonObject Answer(int AStatus, const QString& ABody) {
    return QJsonObject{{"status", AStatus}, {"body", ABody}};
}

QJsonObject Hang() {
    return QJsonObject{{"hang", true}};
}

QJsonObject Redirect(const QString& ATo, int AStatus = 302) {
    return QJsonObject{{"redirect", ATo}, {"status", AStatus}};
}

QString BasicAuth(const QString& AUserPassword) {
    return QStringLiteral("Basic ") + QString::fromLatin1(AUserPassword.toUtf8().toBase64());
}

// A port on 127.0.0.1 on which nothing listens.
int ClosedPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

} // namespace

class tst_HttpClient : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { HostLibraries::Initialize(); }

    void getAndPostSendMethodHeadersAndBody_data();
    void getAndPostSendMethodHeadersAndBody();
    void basicAuthentication_data();
    void basicAuthentication();
    void statusFromFourHundredIsAnError_data();
    void statusFromFourHundredIsAnError();
    void everyMethodFollowsTheStatusRule_data();
    void everyMethodFollowsTheStatusRule();
    void unknownMethodIsRefusedBeforeSending();
    void connectionRefusedNamesTheUrl();
    void urlsThatAreRefusedBeforeSending_data();
    void urlsThatAreRefusedBeforeSending();
    void timeLimitEndsAHangingRequest();
    void answerLargerThanTheLimitIsRefused();
    void progressReportsTheReceivedBytes();
    void redirectRule_data();
    void redirectRule();
    void redirectToTheSameHostKeepsCredentials();
    void redirectToAnotherHostIsRefusedUnlessAllowed();
    void allowedRedirectToAnotherHostDropsCredentials_data();
    void allowedRedirectToAnotherHostDropsCredentials();
    void seeOtherTurnsAPostIntoAGet();
    void httpsVerifiesAgainstTheGivenCa();
    void cancelFromAnotherThreadEndsAHangingRequest();
    void cancelIsFinal();
    void cancelStress();
    void slowLinesFollowTheStallRuleOrTheTotalLimit_data();
    void slowLinesFollowTheStallRuleOrTheTotalLimit();
    void aCancellationScopeOfTheThreadEndsTheRequest();
};

namespace {

// The test hook's time scale for one test: two minutes become 2.4 s.
struct ScaledTime {
    static constexpr double Scale = 0.02;
    ScaledTime() { HttpClient::SetTimeScaleForTests(Scale); }
    ~ScaledTime() { HttpClient::SetTimeScaleForTests(1.0); }
};

constexpr int TenMegabytes = 10 << 20;

// 10 MiB in 160 pieces of 64 KiB, 20 ms apart: over 3.2 s, which the scale makes 160 s at 64 KiB/s.
QJsonObject SlowTenMegabytes() {
    return QJsonObject{{"body_repeat", QJsonArray{QStringLiteral("0123456789abcdef"), TenMegabytes / 16}},
                       {"chunk", QJsonArray{65536, 20}}};
}

} // namespace

void tst_HttpClient::slowLinesFollowTheStallRuleOrTheTotalLimit_data() {
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<bool>("stallRule");
    QTest::addColumn<QString>("error"); // empty: the whole answer arrives
    QTest::newRow("slow line, stall rule: no total limit") << SlowTenMegabytes() << true << QString();
    QTest::newRow("slow line, total limit kept by other callers")
        << SlowTenMegabytes() << false << QStringLiteral("timed out");
    QJsonObject stalled = SlowTenMegabytes();
    stalled.insert("stall_after", 70000);
    QTest::newRow("stalled line, stall rule")
        << stalled << true
        << QStringLiteral("the transfer stalled (fewer than 1024 bytes in 60 s, 70000 bytes received)");
}

void tst_HttpClient::slowLinesFollowTheStallRuleOrTheTotalLimit() {
    QFETCH(QJsonObject, answer);
    QFETCH(bool, stallRule);
    QFETCH(QString, error);
    HttpStub stub(HttpStub::Script({HttpStub::Route("/slow", {answer})}));
    const ScaledTime scaled;
    HttpClient client;
    qint64 received = 0;
    client.OnProgress = [&](qint64 AReceived, qint64) { received = AReceived; };
    HttpRequest request;
    request.Url = stub.Url("/slow");
    if (stallRule) {
        request.TimeoutMs = 0;
        request.StallBytes = 1024;
        request.StallMs = 60000;
    }
    QElapsedTimer clock;
    clock.start();
    try {
        const HttpResponse response = client.Execute(request);
        QVERIFY2(error.isEmpty(), "the answer arrived");
        QCOMPARE(response.Body.size(), TenMegabytes);
        // outlasted the scaled total limit of 120 s
        QVERIFY(clock.elapsed() > qint64(120000 * ScaledTime::Scale));
    } catch (const EHttpException& e) {
        QVERIFY2(!error.isEmpty() && e.Message().contains(error), qPrintable(e.Message()));
        QVERIFY(received > 0 && received < TenMegabytes);
    }
}

void tst_HttpClient::aCancellationScopeOfTheThreadEndsTheRequest() {
    HttpStub stub(HttpStub::Script({HttpStub::Route("/hang", {Hang()})}));
    HttpClient client;
    {
        const TCancellationScope outer([] { return false; });
        // asked while the request waits: cancels once the endpoint has the request
        const TCancellationScope scope([&] { return !stub.Requests().isEmpty(); });
        QVERIFY_THROWS_EXCEPTION(EHttpCancelled, client.Get(stub.Url("/hang")));
        QVERIFY(TCancellationScope::CurrentCancelled());
    }
    QVERIFY(!TCancellationScope::CurrentCancelled());
    QVERIFY(!client.IsCancelled()); // the scope ended the request, not the client
    QCOMPARE(stub.Requests().size(), 1);
    {
        const TCancellationScope cancelled([] { return true; });
        QVERIFY_THROWS_EXCEPTION(EHttpCancelled, client.Get(stub.Url("/hang")));
    }
    QCOMPARE(stub.Requests().size(), 1); // a request under a cancelled scope is not sent
}

void tst_HttpClient::getAndPostSendMethodHeadersAndBody_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("GET") << QByteArray("GET") << QByteArray();
    QTest::newRow("POST form") << QByteArray("POST") << QByteArray("a=1&b=%C3%A4");
    QTest::newRow("POST empty") << QByteArray("POST") << QByteArray();
    QTest::newRow("PUT bytes") << QByteArray("PUT") << QByteArray("\x01\x02 chunk", 9);
    QTest::newRow("PATCH json") << QByteArray("PATCH") << QByteArray("{\"isRead\":true}");
    QTest::newRow("DELETE") << QByteArray("DELETE") << QByteArray();
}

void tst_HttpClient::getAndPostSendMethodHeadersAndBody() {
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, body);
    HttpStub stub(HttpStub::Script(
        {HttpStub::Route("/x", {QJsonObject{{"status", 201},
                                            {"body", QStringLiteral("answer ä")},
                                            {"headers", QJsonObject{{"X-Reply", "yes"}}}}})}));
    HttpClient client;
    HttpRequest request;
    request.Method = method;
    request.Url = stub.Url("/x?q=1");
    request.Body = body;
    request.Headers = {{"X-Custom", "v 1"}, {"Content-Type", "application/x-www-form-urlencoded"}};
    const HttpResponse response = client.Execute(request);

    QCOMPARE(response.Status, 201);
    QCOMPARE(response.Body, QStringLiteral("answer ä").toUtf8());
    QCOMPARE(response.Header("x-reply"), QByteArray("yes"));
    const QList<QJsonObject> requests = stub.Requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0]["method"].toString(), QString::fromLatin1(method));
    QCOMPARE(requests[0]["path"].toString(), QStringLiteral("/x?q=1"));
    QCOMPARE(requests[0]["headers"].toObject()["X-Custom"].toString(), QStringLiteral("v 1"));
    QCOMPARE(requests[0]["body"].toString().toLatin1(), body);
}

void tst_HttpClient::basicAuthentication_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("status");
    QTest::newRow("right password") << QStringLiteral("pä ss:w") << 200;
    QTest::newRow("wrong password") << QStringLiteral("other") << 401;
}

void tst_HttpClient::basicAuthentication() {
    QFETCH(QString, password);
    QFETCH(int, status);
    HttpStub stub(HttpStub::Script({HttpStub::Route("/a", {Answer(200, "in")})}),
                  HttpStub::Options{QStringLiteral("user:pä ss:w"), false});
    HttpClient client;
    HttpRequest request;
    request.Url = stub.Url("/a");
    request.UserName = QStringLiteral("user");
    request.Password = password;
    int got = 0;
    try {
        got = client.Execute(request).Status;
    } catch (const EHttpStatusException& e) {
        got = e.Status();
        QVERIFY2(!e.Message().contains(password), qPrintable(e.Message()));
    }
    QCOMPARE(got, status);
    QCOMPARE(stub.Requests().value(0)["headers"].toObject()["Authorization"].toString(),
             BasicAuth(QStringLiteral("user:") + password));
}

void tst_HttpClient::statusFromFourHundredIsAnError_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("error");
    QTest::newRow("200") << 200 << false;
    QTest::newRow("204") << 204 << false;
    QTest::newRow("399") << 399 << false;
    QTest::newRow("400") << 400 << true;
    QTest::newRow("404") << 404 << true;
    QTest::newRow("500") << 500 << true;
}

void tst_HttpClient::statusFromFourHundredIsAnError() {
    QFETCH(int, status);
    QFETCH(bool, error);
    HttpStub stub(HttpStub::Script({HttpStub::Route("/s", {Answer(status, status == 204 ? "" : "detail")})}));
    HttpClient client;
    try {
        const HttpResponse response = client.Get(stub.Url("/s"));
        QVERIFY2(!error, "no exception for an error status");
        QCOMPARE(response.Status, status);
    } catch (const EHttpStatusException& e) {
        QVERIFY2(error, qPrintable(e.Message()));
        QCOMPARE(e.Status(), status);
        QCOMPARE(e.Body(), QByteArray("detail"));
        QVERIFY2(e.Message().contains(QString::number(status)) &&
                     e.Message().contains(stub.Url("/s").toString()),
                 qPrintable(e.Message()));
    }
}

void tst_HttpClient::everyMethodFollowsTheStatusRule_data() {
    QTest::addColumn<QByteArray>("method");
    for (const char* method : {"PUT", "PATCH", "DELETE"})
        QTest::newRow(method) << QByteArray(method);
}

void tst_HttpClient::everyMethodFollowsTheStatusRule() {
    QFETCH(QByteArray, method);
    HttpStub stub(HttpStub::Script({HttpStub::Route("/s", {Answer(401, "denied")})}));
    HttpClient client;
    HttpRequest request;
    request.Method = method;
    request.Url = stub.Url("/s");
    request.Body = method == "DELETE" ? QByteArray() : QByteArray("x");
    try {
        client.Execute(request);
        QFAIL("no exception for 401");
    } catch (const EHttpStatusException& e) {
        QCOMPARE(e.Status(), 401);
        QCOMPARE(e.Body(), QByteArray("denied"));
    }
    QCOMPARE(stub.Requests().value(0)["method"].toString(), QString::fromLatin1(method));
}

void tst_HttpClient::unknownMethodIsRefusedBeforeSending() {
    HttpStub stub(HttpStub::Script({HttpStub::Route("/s", {Answer(200, "ok")})}));
    HttpClient client;
    HttpRequest request;
    request.Method = "TRACE";
    request.Url = stub.Url("/s");
    QVERIFY_THROWS_EXCEPTION(EHttpException, client.Execute(request));
    QVERIFY(stub.Requests().isEmpty());
}

void tst_HttpClient::connectionRefusedNamesTheUrl() {
    HttpClient client;
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/rs").arg(ClosedPort()));
    try {
        client.Get(url);
        QFAIL("no exception for a refused connection");
    } catch (const EHttpStatusException&) {
        QFAIL("a refused connection is not a status");
    } catch (const EHttpException& e) {
        QVERIFY2(e.Message().contains(url.toString()), qPrintable(e.Message()));
    }
}

void tst_HttpClient::urlsThatAreRefusedBeforeSending_data() {
    QTest::addColumn<QString>("url");
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd");
    QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/x");
    QTest::newRow("no host") << QStringLiteral("http:///x");
    QTest::newRow("credentials in the URL") << QStringLiteral("http://u:secret@127.0.0.1:1/x");
}

void tst_HttpClient::urlsThatAreRefusedBeforeSending() {
    QFETCH(QString, url);
    HttpClient client;
    try {
        client.Get(QUrl(url));
        QFAIL("no exception");
    } catch (const EHttpException& e) {
        QVERIFY2(!e.Message().contains(QLatin1String("secret")), qPrintable(e.Message()));
    }
}

void tst_HttpClient::timeLimitEndsAHangingRequest() {
    HttpStub stub(HttpStub::Script({HttpStub::Route("/hang", {Hang()})}));
    HttpClient client;
    HttpRequest request;
    request.Url = stub.Url("/hang");
    request.TimeoutMs = 300;
    QVERIFY_THROWS_EXCEPTION(EHttpException, client.Execute(request));
    QVERIFY(!client.IsCancelled());
}

void tst_HttpClient::answerLargerThanTheLimitIsRefused() {
    HttpStub stub(HttpStub::Script({HttpStub::Route(
        "/big", {QJsonObject{{"body_repeat", QJsonArray{QStringLiteral("0123456789"), 1000}}}})}));
    HttpClient client;
    HttpRequest request;
    request.Url = stub.Url("/big");
    request.MaxResponseBytes = 10000;
    QCOMPARE(client.Execute(request).Body.size(), 10000);
    request.MaxResponseBytes = 9999;
    try {
        client.Execute(request);
        QFAIL("no exception for an answer over the limit");
    } catch (const EHttpException& e) {
        QVERIFY2(e.Message().contains(QLatin1String("9999")), qPrintable(e.Message()));
    }
}

void tst_HttpClient::progressReportsTheReceivedBytes() {
    HttpStub stub(HttpStub::Script(
        {HttpStub::Route("/p", {QJsonObject{{"body_repeat", QJsonArray{QStringLiteral("x"), 200000}}}})}));
    HttpClient client;
    qint64 lastReceived = -1;
    qint64 lastExpected = 0;
    client.OnProgress = [&](qint64 AReceived, qint64 AExpected) {
        QVERIFY(AReceived >= lastReceived);
        lastReceived = AReceived;
        lastExpected = AExpected;
    };
    client.Get(stub.Url("/p"));
    QCOMPARE(lastReceived, 200000);
    QCOMPARE(lastExpected, 200000);
}

void tst_HttpClient::redirectRule_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("otherHostAllowed");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<bool>("sameOrigin");
    QTest::newRow("same host, other path") << "http://h:8/a"
                                           << "http://h:8/b?x" << false << true << true;
    QTest::newRow("host letter case") << "https://Host/a"
                                      << "https://host:443/b" << false << true << true;
    QTest::newRow("other port") << "http://h:8/a"
                                << "http://h:9/a" << false << false << false;
    QTest::newRow("other host") << "http://h/a"
                                << "http://evil/a" << false << false << false;
    QTest::newRow("http to https") << "http://h/a"
                                   << "https://h/a" << false << false << false;
    QTest::newRow("other host allowed") << "http://h/a"
                                        << "http://evil/a" << true << true << false;
    QTest::newRow("https down to http, allowed hosts") << "https://h/a"
                                                       << "http://h/a" << true << false << false;
    QTest::newRow("to file") << "http://h/a"
                             << "file:///etc/passwd" << true << false << false;
    QTest::newRow("credentials in target") << "http://h/a"
                                           << "http://u:p@h/a" << true << false << true;
}

void tst_HttpClient::redirectRule() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, otherHostAllowed);
    QFETCH(bool, allowed);
    QFETCH(bool, sameOrigin);
    QCOMPARE(HttpClient::RedirectAllowed(QUrl(from), QUrl(to), otherHostAllowed), allowed);
    QCOMPARE(HttpClient::SameOrigin(QUrl(from), QUrl(to)), sameOrigin);
}

void tst_HttpClient::redirectToTheSameHostKeepsCredentials() {
    HttpStub stub(HttpStub::Script({HttpStub::Route("/old", {Redirect("/new?x=1", 301)}),
                                    HttpStub::Route("/new", {Answer(200, "moved")})}),
                  HttpStub::Options{QStringLiteral("u:p"), false});
    HttpClient client;
    HttpRequest request;
    request.Url = stub.Url("/old");
    request.UserName = QStringLiteral("u");
    request.Password = QStringLiteral("p");
    const HttpResponse response = client.Execute(request);
    QCOMPARE(response.Body, QByteArray("moved"));
    QCOMPARE(response.Url, stub.Url("/new?x=1"));
    const QList<QJsonObject> requests = stub.Requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[1]["headers"].toObject()["Authorization"].toString(), BasicAuth("u:p"));
}

void tst_HttpClient::redirectToAnotherHostIsRefusedUnlessAllowed() {
    HttpStub target(HttpStub::Script({HttpStub::Route("/t", {Answer(200, "there")})}));
    const QString elsewhere = QStringLiteral("http://localhost:%1/t").arg(target.Port());
    HttpStub origin(HttpStub::Script({HttpStub::Route("/r", {Redirect(elsewhere)})}));
    HttpClient client;
    HttpRequest request;
    request.Url = origin.Url("/r");
    try {
        client.Execute(request);
        QFAIL("a redirect to another host was followed");
    } catch (const EHttpException& e) {
        QVERIFY2(e.Message().contains(elsewhere), qPrintable(e.Message()));
    }
    QCOMPARE(target.Requests().size(), 0);

    request.MaxRedirects = 0; // the redirect answer itself
    QCOMPARE(client.Execute(request).Status, 302);
}

void tst_HttpClient::allowedRedirectToAnotherHostDropsCredentials_data() {
    QTest::addColumn<bool>("basicAuth");
    QTest::addColumn<QByteArray>("header");
    QTest::newRow("basic authentication") << true << QByteArray("Cookie");
    QTest::newRow("bearer token") << false << QByteArray("authorization");
    QTest::newRow("proxy credentials") << false << QByteArray("Proxy-Authorization");
}

void tst_HttpClient::allowedRedirectToAnotherHostDropsCredentials() {
    QFETCH(bool, basicAuth);
    QFETCH(QByteArray, header);
    HttpStub target(HttpStub::Script({HttpStub::Route("/t", {Answer(200, "there")})}));
    HttpStub origin(HttpStub::Script({HttpStub::Route(
                        "/r", {Redirect(QStringLiteral("http://localhost:%1/t").arg(target.Port()), 307)})}),
                    HttpStub::Options{basicAuth ? QStringLiteral("u:p") : QString(), false});
    HttpClient client;
    HttpRequest request;
    request.Method = "POST";
    request.Body = "a=1";
    request.Url = origin.Url("/r");
    request.Headers = {{header, "secret"}, {"X-Other", "kept"}};
    if (basicAuth) {
        request.UserName = QStringLiteral("u");
        request.Password = QStringLiteral("p");
    }
    request.AllowRedirectToOtherHost = true;
    QCOMPARE(client.Execute(request).Body, QByteArray("there"));
    const QJsonObject sent = origin.Requests().value(0)["headers"].toObject();
    QVERIFY(std::any_of(sent.begin(), sent.end(),
                        [](const QJsonValue& AValue) { return AValue.toString() == "secret"; }));
    const QList<QJsonObject> arrived = target.Requests();
    QCOMPARE(arrived.size(), 1);
    const QJsonObject headers = arrived[0]["headers"].toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it)
        QVERIFY2(it.value().toString() != QLatin1String("secret") &&
                     !it.key().contains("Authorization", Qt::CaseInsensitive),
                 qPrintable(it.key()));
    QCOMPARE(headers["X-Other"].toString(), QStringLiteral("kept"));
    QCOMPARE(arrived[0]["method"].toString(), QStringLiteral("POST")); // 307 keeps the method
}

void tst_HttpClient::seeOtherTurnsAPostIntoAGet() {
    HttpStub stub(HttpStub::Script(
        {HttpStub::Route("/form", {Redirect("/done", 303)}), HttpStub::Route("/done", {Answer(200, "ok")})}));
    HttpClient client;
    QCOMPARE(client.Post(stub.Url("/form"), "a=1").Body, QByteArray("ok"));
    const QList<QJsonObject> requests = stub.Requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[1]["method"].toString(), QStringLiteral("GET"));
    QCOMPARE(requests[1]["body"].toString(), QString());
}

void tst_HttpClient::httpsVerifiesAgainstTheGivenCa() {
    HttpStub stub(HttpStub::Script({HttpStub::Route("/tls", {Answer(200, "secure")})}),
                  HttpStub::Options{{}, true});
    HttpClient client;
    HttpRequest request;
    request.Url = stub.Url("/tls");
    request.CaFile = stub.CaFile();
    QCOMPARE(client.Execute(request).Body, QByteArray("secure"));

    request.CaFile.clear(); // the system's trust store does not know the test CA
    QVERIFY_THROWS_EXCEPTION(EHttpException, client.Execute(request));
}

void tst_HttpClient::cancelFromAnotherThreadEndsAHangingRequest() {
    HttpStub stub(HttpStub::Script({HttpStub::Route("/hang", {Hang()})}));
    HttpClient client;
    std::optional<QString> error;
    std::thread worker([&] {
        try {
            client.Get(stub.Url("/hang"));
        } catch (const EHttpCancelled& e) {
            error = e.Message();
        } catch (const std::exception& e) {
            error = QStringLiteral("wrong exception: ") + QString::fromUtf8(e.what());
        }
    });
    QVERIFY(stub.WaitForRequests(1));
    client.Cancel();
    worker.join();
    QVERIFY(error.has_value());
    QVERIFY2(error->contains(QLatin1String("cancelled")), qPrintable(*error));
}

void tst_HttpClient::cancelIsFinal() {
    HttpStub stub(HttpStub::Script({HttpStub::Route("/x", {Answer(200, "x")})}));
    HttpClient client;
    client.Cancel();
    QVERIFY_THROWS_EXCEPTION(EHttpCancelled, client.Get(stub.Url("/x")));
    QCOMPARE(stub.Requests().size(), 0);
}

// Cancel racing the request at every stage: each request ends, either answered or cancelled.
void tst_HttpClient::cancelStress() {
    HttpStub stub(HttpStub::Script({HttpStub::Route("/x", {Answer(200, "x")})}));
    int cancelled = 0;
    for (int round = 0; round < 60; ++round) {
        HttpClient client;
        QString unexpected;
        std::thread worker([&] {
            try {
                for (int i = 0; i < 3; ++i)
                    client.Get(stub.Url("/x"));
            } catch (const EHttpCancelled&) {
                ++cancelled;
            } catch (const std::exception& e) {
                unexpected = QString::fromUtf8(e.what());
            }
        });
        if (round % 3 == 0)
            std::this_thread::yield();
        client.Cancel();
        worker.join();
        QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected));
        QVERIFY_THROWS_EXCEPTION(EHttpCancelled, client.Get(stub.Url("/x")));
    }
    QVERIFY(cancelled > 0);
}

QTEST_GUILESS_MAIN(tst_HttpClient)
#include "tst_HttpClient.moc"
