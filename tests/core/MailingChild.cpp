// A mailing in a process of its own, for the tests that kill it: runs one job of a template to the
// host's addresses on the given database and SMTP server, and prints "job <id>" once it sends.
//   mailing_child (--database PATH | --database-url URL) --server HOST:PORT --template ID --threads N
//                 [--success-state N] [--stay]
// --success-state: the template's state once mailed. --stay: once the job is sent, prints "sent"
// and waits to be killed (the job is not freed).

#include "DNSEmailSender.h"
#include "HostLibraries.h"
#include "MailingFixture.h"

#include <QCoreApplication>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <thread>

using namespace testsupport;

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
        EngineJob* job = NewJob(value(QStringLiteral("--template")).toLongLong(),
                                MailingList(msdExtSMTP, value(QStringLiteral("--server")),
                                            value(QStringLiteral("--threads")).toInt()));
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
