// Benchmark (not a test): several host processes on one PostgreSQL database, each with a job of its
// own to Postfix's smtp-sink on loopback. First one host alone, then N hosts started together (each
// a process of this program, released at once). Reports the total rate, each job's rate (from its
// Prepare until it is sent), and checks that every recipient of every job has exactly one "sent"
// row in its job, that each job stays within its own recipients, and that a host starting while the
// jobs run (the module's start-up clean-up, TInterruptedJobs) touches none of them.
//
//   bench_multi_host --database-url postgresql://... [--hosts 4] [--messages 10000] [--threads 8]
//                    [--packet 100] [--size BYTES]
//
// The database must hold no address rows. Needs postfix (smtp-sink).

#include "BaseEmailSender.h"
#include "BenchRecipients.h"
#include "DNSEmailSender.h"
#include "Database.h"
#include "HostLibraries.h"
#include "InterruptedJobs.h"
#include "QVException.h"
#include "SmtpSinkPeers.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

using namespace emailmarketing;

namespace {

class BenchJob : public TLocalEmailSender {
public:
    using TLocalEmailSender::JoinThreads;
    using TLocalEmailSender::TLocalEmailSender;
};

qint64 ScalarOf(const QString& ASql, const QVariantList& ABinds = {}) {
    QSqlQuery q = hostapi::Database::Exec(ASql, ABinds);
    if (!q.next())
        throw hostapi::EQVException(QStringLiteral("no answer to: %1").arg(ASql));
    return q.value(0).toLongLong();
}

// One host's job over the address rows with ids in [AFirstID, AFirstID + AMessages): prepared and
// sent once a line arrives on stdin. Prints its figures as one JSON line.
int RunHost(const QString& AServer, qint64 AFirstID, int AMessages, int AThreads, int APacket, int ASize,
            const QString& ATempDir) {
    auto list = bench::RecipientList(APacket);
    list->SetUseGlobalAddress(false);
    list->SetSenderName(QStringLiteral("Shop"));
    list->SetSenderEmail(bench::From);
    list->SetUseGlobalMailServer(false);
    list->SetMessageSenderDevice(msdExtSMTP);
    list->SetMailServer(AServer);
    list->SetSendThreads(AThreads);
    list->SetUnitDelay(0);
    list->SetThrottle(false);
    hostapi::TQVFilterList own;
    own.Add(QStringLiteral("id"), AFirstID, hostapi::ftGreaterEqual);
    own.Add(QStringLiteral("id"), AFirstID + AMessages, hostapi::ftLess);
    list->SetAdvFilters(own);
    auto* job = new BenchJob(nullptr, -1, list, esPlainText);
    job->SetSubject(QStringLiteral("Angebot für %NAME%"));
    job->SetContent(QStringLiteral("Guten Tag %NAME%,\r\n") + bench::Body(ASize));
    job->UsedMakros().append({QStringLiteral("%NAME%"), mkField});
    job->SetTempDirectory(ATempDir);

    std::printf("ready\n");
    std::fflush(stdout);
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        return 1;
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    QElapsedTimer timer;
    timer.start();
    job->Prepare();
    job->Send();
    job->JoinThreads();
    const double seconds = timer.nsecsElapsed() / 1e9;
    QJsonObject out{{"job", job->JobDBID()},
                    {"started", started},
                    {"ended", QDateTime::currentMSecsSinceEpoch()},
                    {"perSecond", AMessages / seconds},
                    {"counted", job->SentCount()},
                    {"sent", job->State().Contains(jsSent)}};
    TBaseEmailSender::FreeJob(job);
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
    return 0;
}

struct HostResult {
    QJsonObject Figures;
    qint64 FirstID = 0;
};

// Starts AHosts processes of this program, releases them together once all are ready, and waits for
// their figures. While they send, a host start's clean-up runs here; its result is answered in
// ARecovered.
std::vector<HostResult> RunHosts(const QString& AProgram, const QStringList& ACommon, int AHosts, qint64 AFirstID,
                                 int AMessages, TInterruptedJobs::TResult& ARecovered) {
    std::vector<std::unique_ptr<QProcess>> hosts;
    std::vector<HostResult> results(static_cast<size_t>(AHosts));
    for (int h = 0; h < AHosts; ++h) {
        results[size_t(h)].FirstID = AFirstID + qint64(h) * AMessages;
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(AProgram, ACommon + QStringList{QStringLiteral("--host-first-id"),
                                                       QString::number(results[size_t(h)].FirstID)});
        hosts.push_back(std::move(process));
    }
    for (auto& process : hosts) {
        if (!process->waitForReadyRead(60000) || process->readLine().trimmed() != "ready")
            throw hostapi::EQVException(QStringLiteral("a host process did not get ready"));
    }
    for (auto& process : hosts) {
        process->write("go\n");
        process->waitForBytesWritten(5000); // no event loop runs here to write it later
    }
    // A further host starting while the jobs run (after their first results are stored).
    const QString firstResults = QStringLiteral("SELECT COUNT(*) FROM emlsentlist WHERE sentstate <> 0");
    QElapsedTimer waiting;
    waiting.start();
    while (ScalarOf(firstResults) == 0 && waiting.elapsed() < 60000)
        QThread::msleep(20);
    ARecovered = TInterruptedJobs::Recover(QDateTime::currentDateTime());
    for (size_t h = 0; h < hosts.size(); ++h) {
        QProcess& process = *hosts[h];
        if (!process.waitForFinished(600000) || process.exitCode() != 0)
            throw hostapi::EQVException(QStringLiteral("host process %1 failed").arg(h));
        const QList<QByteArray> lines = process.readAllStandardOutput().trimmed().split('\n');
        results[h].Figures = QJsonDocument::fromJson(lines.last()).object();
    }
    return results;
}

// Prints the figures of one round and checks its rows; false when a check fails.
bool Report(const char* ATitle, const std::vector<HostResult>& AResults, int AMessages,
            const TInterruptedJobs::TResult& ARecovered) {
    qint64 first = std::numeric_limits<qint64>::max();
    qint64 last = 0;
    for (const HostResult& r : AResults) {
        first = std::min(first, qint64(r.Figures.value("started").toDouble()));
        last = std::max(last, qint64(r.Figures.value("ended").toDouble()));
    }
    const double total = double(AMessages) * double(AResults.size()) / ((last - first) / 1e3);
    std::printf("%s: %zu host%s, %.0f messages/s in all (%.2f s)\n", ATitle, AResults.size(),
                AResults.size() == 1 ? "" : "s", total, (last - first) / 1e3);
    bool ok = ARecovered.Jobs == 0 && ARecovered.Rows == 0;
    std::printf("  a host starting meanwhile closed %d jobs and failed %d rows\n", ARecovered.Jobs, ARecovered.Rows);
    for (const HostResult& r : AResults) {
        const qint64 job = qint64(r.Figures.value("job").toDouble());
        const qint64 rows = ScalarOf(QStringLiteral("SELECT COUNT(*) FROM emlsentlist WHERE emljobs_id = ?"), {job});
        const qint64 sent = ScalarOf(
            QStringLiteral("SELECT COUNT(DISTINCT addressid) FROM emlsentlist WHERE emljobs_id = ? AND sentstate = 1 "
                           "AND addressid >= ? AND addressid < ?"),
            {job, r.FirstID, r.FirstID + AMessages});
        const qint64 jobState =
            ScalarOf(QStringLiteral("SELECT jobstate FROM emljobs WHERE id = ?"), {job});
        std::printf("  job %lld: %8.0f messages/s, %lld rows, %lld of its %d recipients sent once, jobstate %lld\n",
                    job, r.Figures.value("perSecond").toDouble(), rows, sent, AMessages, jobState);
        ok = ok && rows == AMessages && sent == AMessages && jobState == 2 &&
             r.Figures.value("counted").toInt() == AMessages && r.Figures.value("sent").toBool();
    }
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("database-url"), QStringLiteral("A PostgreSQL database without address rows."),
                      QStringLiteral("URL")});
    parser.addOption({QStringLiteral("hosts"), QStringLiteral("Host processes started together."),
                      QStringLiteral("N"), QStringLiteral("4")});
    parser.addOption({QStringLiteral("messages"), QStringLiteral("Messages per job."), QStringLiteral("N"),
                      QStringLiteral("10000")});
    parser.addOption({QStringLiteral("threads"), QStringLiteral("Sender threads per job."), QStringLiteral("N"),
                      QStringLiteral("8")});
    parser.addOption({QStringLiteral("packet"), QStringLiteral("Messages per unit of the list."), QStringLiteral("N"),
                      QStringLiteral("100")});
    parser.addOption({QStringLiteral("size"), QStringLiteral("Body bytes per message."), QStringLiteral("BYTES"),
                      QStringLiteral("5120")});
    // Used by the host processes this program starts.
    QCommandLineOption serverOption(QStringLiteral("host-server"), QString(), QStringLiteral("HOST:PORT"));
    QCommandLineOption firstOption(QStringLiteral("host-first-id"), QString(), QStringLiteral("ID"));
    serverOption.setFlags(QCommandLineOption::HiddenFromHelp);
    firstOption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(serverOption);
    parser.addOption(firstOption);
    parser.process(app);
    const QString url = parser.value(QStringLiteral("database-url"));
    const int hosts = parser.value(QStringLiteral("hosts")).toInt();
    const int messages = parser.value(QStringLiteral("messages")).toInt();
    const int threads = parser.value(QStringLiteral("threads")).toInt();
    const int packet = parser.value(QStringLiteral("packet")).toInt();
    const int size = parser.value(QStringLiteral("size")).toInt();
    if (url.isEmpty() || hosts < 1 || messages < 1 || threads < 1 || packet < 1) {
        std::fprintf(stderr, "bench_multi_host: --database-url and positive counts are needed\n");
        return 1;
    }
    hostapi::HostLibraries::Initialize();
    RegisterDNSEmailSenderClasses();
    hostapi::DatabaseConfig config;
    config.PostgresUrl = url;
    QTemporaryDir dir;
    try {
        hostapi::Database::Open(config);
        if (parser.isSet(firstOption)) {
            const int rc = RunHost(parser.value(serverOption), parser.value(firstOption).toLongLong(), messages,
                                   threads, packet, size, dir.path());
            hostapi::Database::Close();
            return rc;
        }
        if (ScalarOf(QStringLiteral("SELECT COUNT(*) FROM pelm_addresses_ass")) != 0)
            throw hostapi::EQVException(QStringLiteral("the database holds address rows already"));
        bench::SmtpSink sink;
        if (!sink.Start()) {
            std::fprintf(stderr, "smtp-sink did not start\n");
            return 1;
        }
        bench::AddRecipients(messages * (hosts + 1));
        const qint64 firstID = ScalarOf(QStringLiteral("SELECT MIN(id) FROM pelm_addresses_ass"));
        std::printf("Jobs of %d messages (%d bytes), %d sender threads each, units of %d, to smtp-sink on loopback, "
                    "one PostgreSQL database:\n",
                    messages, size, threads, packet);
        const QStringList common{QStringLiteral("--database-url"), url,
                                 QStringLiteral("--messages"), QString::number(messages),
                                 QStringLiteral("--threads"), QString::number(threads),
                                 QStringLiteral("--packet"), QString::number(packet),
                                 QStringLiteral("--size"), QString::number(size),
                                 QStringLiteral("--host-server"), sink.Server()};
        const QString program = QCoreApplication::applicationFilePath();
        TInterruptedJobs::TResult recovered;
        const auto alone = RunHosts(program, common, 1, firstID, messages, recovered);
        bool ok = Report("One host", alone, messages, recovered);
        const auto together = RunHosts(program, common, hosts, firstID + messages, messages, recovered);
        ok = Report("Hosts started together", together, messages, recovered) && ok;
        hostapi::Database::Close();
        std::printf("%s\n", ok ? "every check passed" : "A CHECK FAILED");
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_multi_host: %s\n", e.what());
        return 1;
    }
}
