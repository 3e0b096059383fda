// The job detail view follows the state changes that a job's threads report, many runs in a row
// with several sender threads, jobs killed while their changes are still queued (ThreadSanitizer).

#include "frmPluginEmailMarketingJobDetail.h"

#include "HostLibraries.h"
#include "JobInfoModel.h"
#include "WindowJobs.h"
#include "support/TestDatabase.h"
#include "support/WindowTestHelpers.h"

#include <QPointer>
#include <QPushButton>
#include <QtTest>

using namespace emailmarketing;
using namespace windowtests;
using testsupport::Find;

class tst_JobDetailFollowsJob : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { hostapi::HostLibraries::Initialize(); }

    void runsFollowedAndKilled() {
        testsupport::TestDatabase db;
        AddRecipients(40);
        JobList jobs;
        // Hidden (showing widgets starts Qt's own pooled threads): the view's refreshes update its
        // buttons, and a reader takes the job's figures on each reported change as a shown view does.
        TfrmPluginEmailMarketingJobDetail view(jobs.List);
        view.SetLanguage(QStringLiteral("German"));
        view.SetLoadedTemplateID(7);
        FakeTransport transport(jobs.Time, 10);
        for (int run = 0; run < 12; ++run) {
            std::shared_ptr<TEmailListItem> list = UnitList(4, 0);
            list->SetSendThreads(3);
            HeldJob* job = jobs.Create(7, esPlainText, list);
            QCOMPARE(view.Job(), job);
            JobInfoModel::TSnapshot seen;
            QObject reader;
            // As the view does, through a guard: a change may come after the job was freed.
            connect(
                job, &TBaseEmailSender::StateChanged, &reader,
                [&seen, guard = QPointer<TBaseEmailSender>(job)] {
                    if (guard)
                        seen = JobInfoModel::Snapshot(*guard);
                },
                Qt::QueuedConnection);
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
            // The end shows without a tick of the view's timer: nothing to cancel, a reset allowed.
            auto* cancel = Find<QPushButton>(view, "btnCancelJob");
            auto* reset = Find<QPushButton>(view, "btnResetJob");
            QTRY_VERIFY_WITH_TIMEOUT(!cancel->isEnabled() && reset->isEnabled(), 5000);
            QTRY_COMPARE_WITH_TIMEOUT(JobInfoModel::SendPhase(seen), JobInfoModel::phEnded, 5000);
            QCOMPARE(seen.SentCount, 40);
            jobs.List.Delete(job);
            QVERIFY(view.Job() == nullptr);
        }
    }
};

QTEST_MAIN(tst_JobDetailFollowsJob)
#include "tst_JobDetailFollowsJob.moc"
