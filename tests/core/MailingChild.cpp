// A mailing in a process of its own, for the tests that kill it: runs one job of a template to the
// host's addresses on the given database and SMTP server, and prints "job <id>" once it sends.
//   mailing_child (--database PATH | --database-url URL) --server HOST:PORT --template ID --threads N
//                 [--success-state N] [--stay] [--hold-pending N]
// --success-state: the template's state once mailed. --stay: once the job is sent, prints "sent"
// and waits to be killed (the job is not freed). --hold-pending: once N pending sent-list rows are
// written (not yet committed), prints "pending <rows>" and waits there to be killed.

#include "DNSEmailSender.h"
#include "HostLibraries.h"
#include "MailingFixture.h"

#include <QCoreApplication>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <thread>

using namespace testsupport;

namespace {

// Holds its pending-row pass once HoldAt rows are written.
class HeldPendingRowsJob : public EngineJob {
public:
    using EngineJob::EngineJob;
    int HoldAt = -1;

protected:
    void PendingRowsWritten(int ACount) override {
        if (HoldAt < 0 || ACount < HoldAt)
            return;
        std::printf("pending %d\n", ACount);
        std::fflush(stdout);
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const auto value = [&](const QString& AName) {
        const qsizetype at = args.indexOf(AName);
        return at >= 0 && at + 1 < args.size() ? args[at + 1] : QString();
    };
    try {
        hostapi::DatabaseConfig config;
        config.SqlitePath = value(QStringLiteral("--database"));
        config.PostgresUrl = value(QStringLiteral("--database-url"));
        hostapi::Database::Open(config);
        hostapi::HostLibraries::Initialize();
        RegisterDNSEmailSenderClasses();
        auto* job = new HeldPendingRowsJob(nullptr, value(QStringLiteral("--template")).toInt(),
                                           MailingList(msdExtSMTP, value(QStringLiteral("--server")),
                                                       value(QStringLiteral("--threads")).toInt()),
                                           esPlainText);
        SetMailingTexts(*job);
        if (args.contains(QStringLiteral("--hold-pending")))
            job->HoldAt = value(QStringLiteral("--hold-pending")).toInt();
        if (args.contains(QStringLiteral("--success-state")))
            job->SetSuccessTemplateStateID(value(QStringLiteral("--success-state")).toLongLong());
        job->Prepare();
        job->Send();
        std::printf("job %lld\n", static_cast<long long>(job->JobDBID()));
        std::fflush(stdout);
        job->WaitForThreads();
        if (args.contains(QStringLiteral("--stay"))) {
            std::printf("%s\n", job->State().Contains(jsSent) ? "sent" : "not sent");
            std::fflush(stdout);
            for (;;)
                std::this_thread::sleep_for(std::chrono::hours(1));
        }
        TBaseEmailSender::FreeJob(job);
        UnRegisterDNSEmailSenderClasses();
        hostapi::Database::Close();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mailing_child: %s\n", e.what());
        return 1;
    }
    return 0;
}
