// The job detail view follows the state changes that a job's threads report, many runs in a row
// with several sender threads, jobs killed while their changes are still queued (ThreadSanitizer).

#include "frmPluginEmailMarketingJobDetail.h"

#include "HostLibraries.h"
#include "WindowJobs.h"
#include "support/TestDatabase.h"
#include "support/WindowTestHelpers.h"

#include <QtTest>

using namespace emailmarketing;
using namespace windowtests;

class tst_JobDetailFollowsJob : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { hostapi::HostLibraries::Initialize(); }

    void runsFollowedAndKilled() {
        testsupport::TestDatabase db;
        AddRecipients(40);
        JobList jobs;
        TfrmPluginEmailMarketingJobDetail view(jobs.List);
        view.SetLanguage(QStringLiteral("German"));
        view.SetLoadedTemplateID(7);
        view.show();
        FakeTransport transport(jobs.Time, 10);
        for (int run = 0; run < 12; ++run) {
            std::shared_ptr<TEmailListItem> list = UnitList(4, 0);
            list->SetSendThreads(3);
            HeldJob* job = jobs.Create(7, esPlainText, list);
            QCOMPARE(view.Job(), job);
            view.Start();
            if (run % 2 == 1) {
                // Killed while it sends: changes of its threads may still be queued for the view.
                jobs.List.TerminateJob(job, true);
                jobs.List.Delete(job);
                QVERIFY(view.Job() == nullptr);
                QCoreApplication::processEvents();
                continue;
            }
            QTRY_VERIFY_WITH_TIMEOUT(job->State().Contains(jsSent), 30000);
            QTRY_COMPARE_WITH_TIMEOUT(JobInfoValue(view, QStringLiteral("Sende-Status")), QStringLiteral("beendet"),
                                      5000);
            QCOMPARE(JobInfoValue(view, QStringLiteral("Gesendet")), QStringLiteral("40"));
            jobs.List.Delete(job);
            QVERIFY(view.Job() == nullptr);
        }
    }
};

QTEST_MAIN(tst_JobDetailFollowsJob)
#include "tst_JobDetailFollowsJob.moc"
