// The mailing window after a mailing was interrupted (the process ended) or cancelled, offscreen on a
// real database (SQLite and PostgreSQL): the history tells the two apart with the number of recipients
// left unsent and shows when each job really started; the resend question names its recipients and
// their number; starting the template again offers the resend to the last job's failed recipients
// and, answered Yes, starts exactly that. Grabbed in German and English at 1280 x 800.

#include "MailingWindowFixture.h"

#include "HostLibraries.h"
#include "JobHistoryRows.h"
#include "MailingHistoryPage.h"
#include "QVDBGrid.h"
#include "QVRecordSetModel.h"
#include "frmPluginEmailMarketingJobDetail.h"

#include <QDir>
#include <QLabel>
#include <QTabWidget>

using namespace emailmarketing;
using namespace mailingwindowtests;
using testsupport::Backend;

Q_DECLARE_METATYPE(hostapi::TModalResult)

namespace {

const QDateTime Start(QDate(2025, 3, 1), QTime(9, 0));

// A closed job of the fixture's template (jobstate 1 or 2; no end date when AEnded is false).
qint64 AddJob(qint64 ATemplate, const QDateTime& AStart, int AJobState, bool AEnded = true) {
    return hostapi::Database::InsertRow(
        QStringLiteral("emljobs"), {"emltemplates_id", "startdate", "jobstate", "enddate"},
        {ATemplate, AStart, AJobState, AEnded ? QVariant(AStart.addSecs(600)) : QVariant()});
}

// Recipient rAddress-1 of the fixture's addresses: sent (error empty) or failed with AError.
void AddResult(qint64 AJob, int AAddress, const QString& AError = {}) {
    hostapi::Database::InsertRow(
        QStringLiteral("emlsentlist"),
        {"emljobs_id", "email", "errormessage", "sentstate", "sentdate", "addressid"},
        {AJob, QStringLiteral("r%1@example.org").arg(AAddress - 1),
         AError.isEmpty() ? QStringLiteral("0: ") : AError, AError.isEmpty() ? 1 : 2, Start.addSecs(AAddress),
         AAddress});
}

// A list job of 5 recipients: r0 and r1 sent, r2 refused by the server, r3 and r4 left unsent by an
// interruption or a termination.
qint64 AddUnfinishedJob(qint64 ATemplate, const QDateTime& AStart, bool AInterrupted) {
    const qint64 job = AddJob(ATemplate, AStart, 1);
    const QString unsent =
        AInterrupted ? TJobHistoryRows::InterruptedError() : TJobHistoryRows::TerminatedError();
    AddResult(job, 1);
    AddResult(job, 2);
    AddResult(job, 3, QStringLiteral("550: mailbox unavailable"));
    AddResult(job, 4, unsent);
    AddResult(job, 5, unsent);
    return job;
}

QString Shown(const QDateTime& AMoment) {
    return hostapi::ValueDisplayText(AMoment, {});
}

QStringList Column(hostapi::QVDBGrid* AGrid, const char* AField) {
    hostapi::QVRecordSetModel* model = AGrid->RecordSetModel();
    const int column = model->ColumnOfField(QString::fromLatin1(AField));
    QStringList texts;
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->index(row, column).data().toString();
    return texts;
}

QStringList Recipients(TBaseEmailSender& AJob) {
    QStringList addresses;
    for (int i = 0; i < AJob.SendCount(); ++i)
        addresses << AJob.GetSendMails(i)->EmailAddress();
    addresses.sort();
    return addresses;
}

void AddBackendAndLanguageRows() {
    for (Backend b : testsupport::TestDatabase::SelectedBackends())
        for (const char* language : {"German", "English"})
            QTest::addRow("%s %s", b == Backend::SQLite ? "sqlite" : "postgresql", language)
                << b << QString::fromLatin1(language);
}

struct LanguageScope {
    explicit LanguageScope(const QString& ALanguage) { hostapi::TVRNLang::SetCurrentLanguage(ALanguage); }
    ~LanguageScope() { hostapi::TVRNLang::SetCurrentLanguage(QStringLiteral("German")); }
};

} // namespace

class tst_frmEmailMarketingUnsentRecipients : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { hostapi::HostLibraries::Initialize(); }

    void historyTellsAnInterruptedFromACancelledJob_data() {
        testsupport::TestDatabase::AddBackendColumn();
        QTest::addColumn<QString>("language");
        AddBackendAndLanguageRows();
    }
    void historyTellsAnInterruptedFromACancelledJob() {
        QFETCH(Backend, backend);
        QFETCH(QString, language);
        QV_SKIP_UNLESS_BACKEND(backend);
        const LanguageScope scope(language);
        WindowFixture f(esPlainText, msdExtSMTP, QStringLiteral("fake"), backend);
        windowtests::AddRecipients(5);
        const qint64 sent = AddJob(f.TemplateID, Start, 2);
        AddResult(sent, 1);
        const qint64 cancelled = AddUnfinishedJob(f.TemplateID, Start.addDays(1), false);
        const qint64 open = AddJob(f.TemplateID, Start.addDays(2), 1); // ended without unsent rows
        const qint64 interrupted = AddUnfinishedJob(f.TemplateID, Start.addDays(3), true);
        const qint64 running = AddJob(f.TemplateID, Start.addDays(4), 1, false);
        Q_UNUSED(sent);
        Q_UNUSED(open);
        Q_UNUSED(running);
        Window w(f);
        w.Form.SetLanguage(language);
        w.Pages()->setCurrentWidget(w.Find("tbsHistory"));
        TMailingHistoryPage& history = w.Form.HistoryPage();
        const bool german = language == QLatin1String("German");
        QCOMPARE(Column(history.JobGrid(), "jobstate"),
                 german ? (QStringList{"Läuft", "Unterbrochen, 2 nicht versendet", "Nicht abgeschlossen",
                                       "Abgebrochen, 2 nicht versendet", "Versendet"})
                        : (QStringList{"Running", "Interrupted, 2 not sent", "Not completed",
                                       "Cancelled, 2 not sent", "Sent"}));
        QCOMPARE(Column(history.JobGrid(), "startdate"),
                 (QStringList{Shown(Start.addDays(4)), Shown(Start.addDays(3)), Shown(Start.addDays(2)),
                              Shown(Start.addDays(1)), Shown(Start)}));
        // The start and the state are readable in full at 1280 x 800.
        w.Form.resize(1280, 800);
        QCoreApplication::processEvents();
        hostapi::QVDBGrid* jobs = history.JobGrid();
        for (const char* field : {"startdate", "jobstate"}) {
            const int column = jobs->RecordSetModel()->ColumnOfField(QString::fromLatin1(field));
            const QRect cell = jobs->visualRect(jobs->model()->index(1, column));
            QVERIFY2(jobs->viewport()->rect().contains(cell), field);
            QVERIFY2(cell.width() > jobs->fontMetrics().horizontalAdvance(Column(jobs, field).at(1)), field);
        }

        // The running job says nothing more; the interrupted and the cancelled job say what to do.
        QVERIFY(history.JobOutcomeLabel()->isHidden());
        history.SetCurrentJob(1);
        QCOMPARE(history.CurrentJobID(), interrupted);
        QVERIFY(history.JobOutcomeLabel()->isVisible());
        QCOMPARE(
            history.JobOutcomeLabel()->text(),
            german
                ? QStringLiteral("Dieser Versand wurde unterbrochen (das Programm wurde beendet, bevor er "
                                 "fertig war): 2 Empfänger haben die Email nicht erhalten. Sie stehen unter "
                                 "„Fehlerhaft versendet“; „Versand“ > „Erneut versenden“ > „An alle "
                                 "fehlgeschlagenen“ erreicht sie.")
                : QStringLiteral("This mailing was interrupted (the program ended before it was done): 2 "
                                 "recipients did not get the e-mail. They are listed under \"Failed\"; "
                                 "\"Sending\" > \"Send again\" > \"To all failed\" reaches them."));
        QVERIFY(history.actResendFailed()->isEnabled());
        QVERIFY(QDir().mkpath(QStringLiteral(QV_GRAB_DIR)));
        if (backend == Backend::SQLite)
            QVERIFY(w.Form.grab().save(QStringLiteral("%1/frmEmailMarketing_interrupted_%2.png")
                                           .arg(QStringLiteral(QV_GRAB_DIR), language)));

        history.SetCurrentJob(3);
        QCOMPARE(history.CurrentJobID(), cancelled);
        QCOMPARE(
            history.JobOutcomeLabel()->text(),
            german
                ? QStringLiteral("Dieser Versand wurde abgebrochen: 2 Empfänger haben die Email nicht "
                                 "erhalten. Sie stehen unter „Fehlerhaft versendet“; „Versand“ > „Erneut "
                                 "versenden“ > „An alle fehlgeschlagenen“ erreicht sie.")
                : QStringLiteral("This mailing was cancelled: 2 recipients did not get the e-mail. They are "
                                 "listed under \"Failed\"; \"Sending\" > \"Send again\" > \"To all "
                                 "failed\" reaches them."));
        history.SetCurrentJob(2);
        QVERIFY(history.JobOutcomeLabel()->isHidden());
    }

    void resendQuestionNamesItsRecipients_data() {
        testsupport::TestDatabase::AddBackendColumn();
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("sentState");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("recipients");
        const QStringList failed{"r2@example.org", "r3@example.org", "r4@example.org"};
        const QStringList successful{"r0@example.org", "r1@example.org"};
        for (Backend b : testsupport::TestDatabase::SelectedBackends()) {
            const char* name = b == Backend::SQLite ? "sqlite" : "postgresql";
            QTest::addRow("%s German failed", name)
                << b << "German" << 2
                << "Möchten Sie die Email nun erneut an die 3 fehlgeschlagenen Empfänger des Versands vom %1 "
                   "senden?"
                << failed;
            QTest::addRow("%s German successful", name)
                << b << "German" << 1
                << "Möchten Sie die Email nun erneut an die 2 erfolgreichen Empfänger des Versands vom %1 "
                   "senden?"
                << successful;
            QTest::addRow("%s English failed", name)
                << b << "English" << 2
                << "Do you want to send the e-mail again now to the 3 failed recipients of the mailing of %1?"
                << failed;
            QTest::addRow("%s English successful", name) << b << "English" << 1
                                                         << "Do you want to send the e-mail again now to the "
                                                            "2 successful recipients of the mailing of %1?"
                                                         << successful;
        }
    }
    void resendQuestionNamesItsRecipients() {
        QFETCH(Backend, backend);
        QFETCH(QString, language);
        QFETCH(int, sentState);
        QFETCH(QString, question);
        QFETCH(QStringList, recipients);
        QV_SKIP_UNLESS_BACKEND(backend);
        const LanguageScope scope(language);
        WindowFixture f(esPlainText, msdExtSMTP, QStringLiteral("fake"), backend);
        f.HoldJobs();
        windowtests::AddRecipients(6);
        const qint64 parent = AddUnfinishedJob(f.TemplateID, Start, true);
        Window w(f);
        w.Form.SetLanguage(language);
        w.Pages()->setCurrentWidget(w.Find("tbsHistory"));
        TMailingHistoryPage& history = w.Form.HistoryPage();
        QCOMPARE(history.CurrentJobID(), parent);

        f.Dialogs.AddAnswer(hostapi::mrNo);
        w.Trigger(sentState == 1 ? "actResendSuccess" : "actResendFailed");
        QCOMPARE(f.Dialogs.Questions.size(), 1);
        QCOMPARE(f.Dialogs.Questions.at(0).Text, question.arg(Shown(Start)));
        QCOMPARE(f.Dialogs.Questions.at(0).Type, hostapi::mtConfirmation);
        QVERIFY(!f.Job());

        f.Dialogs.AddAnswer(hostapi::mrYes);
        w.Trigger(sentState == 1 ? "actResendSuccess" : "actResendFailed");
        QCOMPARE(f.Dialogs.Questions.size(), 2);
        TBaseEmailSender* job = f.Job();
        QVERIFY(job);
        QCOMPARE(job->ReSendJobID(), parent);
        QCOMPARE(job->ReSendJobState(), qint64(sentState));
        QVERIFY(static_cast<windowtests::HeldJob*>(job)->WaitPrepared());
        QCOMPARE(Recipients(*job), recipients);
        QVERIFY(f.Errors.Records().isEmpty());
    }

    void startAfterAnUnfinishedJobOffersTheResend_data() {
        testsupport::TestDatabase::AddBackendColumn();
        QTest::addColumn<bool>("interrupted");
        QTest::addColumn<hostapi::TModalResult>("answer");
        for (Backend b : testsupport::TestDatabase::SelectedBackends()) {
            const char* name = b == Backend::SQLite ? "sqlite" : "postgresql";
            for (const bool interrupted : {true, false}) {
                const char* how = interrupted ? "interrupted" : "cancelled";
                QTest::addRow("%s %s: Yes resends to the failed", name, how)
                    << b << interrupted << hostapi::mrYes;
                QTest::addRow("%s %s: No asks for the whole list", name, how)
                    << b << interrupted << hostapi::mrNo;
                QTest::addRow("%s %s: Cancel sends nothing", name, how)
                    << b << interrupted << hostapi::mrCancel;
            }
        }
    }
    void startAfterAnUnfinishedJobOffersTheResend() {
        QFETCH(Backend, backend);
        QFETCH(bool, interrupted);
        QFETCH(hostapi::TModalResult, answer);
        QV_SKIP_UNLESS_BACKEND(backend);
        WindowFixture f(esPlainText, msdExtSMTP, QStringLiteral("fake"), backend);
        f.HoldJobs();
        windowtests::AddRecipients(6);
        const qint64 older = AddJob(f.TemplateID, Start.addDays(-1), 2);
        AddResult(older, 6);
        const qint64 last = AddUnfinishedJob(f.TemplateID, Start, interrupted);
        Window w(f);

        f.Dialogs.AddAnswer(answer);
        if (answer == hostapi::mrNo)
            f.Dialogs.AddAnswer(hostapi::mrYes);
        w.Trigger("actSendingStart");
        QCOMPARE(
            f.Dialogs.Questions.at(0).Text,
            QStringLiteral("Der letzte Versand dieser Vorlage (gestartet am %1) wurde %2: 2 Empfänger haben "
                           "die Email nicht erhalten.\nMöchten Sie die Email jetzt an die 3 fehlgeschlagenen "
                           "Empfänger dieses Versands senden?\nMit „Nein“ wird der Versand an die ganze "
                           "Verteilerliste angeboten: wer die Email schon erhalten hat, erhält sie noch "
                           "einmal.")
                .arg(Shown(Start),
                     interrupted ? QStringLiteral("unterbrochen") : QStringLiteral("abgebrochen")));
        QCOMPARE(f.Dialogs.Questions.at(0).Type, hostapi::mtConfirmation);
        QCOMPARE(f.Dialogs.Questions.at(0).Buttons, hostapi::mbYes | hostapi::mbNo | hostapi::mbCancel);
        TBaseEmailSender* job = f.Job();
        if (answer == hostapi::mrCancel) {
            QCOMPARE(f.Dialogs.Questions.size(), 1);
            QVERIFY(!job);
            return;
        }
        QVERIFY(job);
        QVERIFY(static_cast<windowtests::HeldJob*>(job)->WaitPrepared());
        if (answer == hostapi::mrYes) {
            // No second question: the offer named the recipients.
            QCOMPARE(f.Dialogs.Questions.size(), 1);
            QCOMPARE(job->ReSendJobID(), last);
            QCOMPARE(job->ReSendJobState(), qint64(2));
            QCOMPARE(Recipients(*job), (QStringList{"r2@example.org", "r3@example.org", "r4@example.org"}));
        } else {
            QCOMPARE(f.Dialogs.Questions.size(), 2);
            QCOMPARE(f.Dialogs.Questions.at(1).Text,
                     QStringLiteral("Möchten Sie den Versandvorgang nun starten?"));
            QCOMPARE(job->ReSendJobID(), qint64(-1));
            QCOMPARE(job->SendCount(), 6);
        }
        QCOMPARE(w.Pages()->currentWidget()->objectName(), QStringLiteral("tbsJob"));
    }

    void startAfterAFinishedJobAsksOnlyToStart_data() {
        testsupport::TestDatabase::AddBackendColumn();
        QTest::addColumn<int>("jobState");
        QTest::addColumn<QString>("error");
        for (Backend b : testsupport::TestDatabase::SelectedBackends()) {
            const char* name = b == Backend::SQLite ? "sqlite" : "postgresql";
            QTest::addRow("%s sent", name) << b << 2 << QString();
            QTest::addRow("%s not completed, refused only", name) << b << 1 << QStringLiteral("550: no");
        }
    }
    void startAfterAFinishedJobAsksOnlyToStart() {
        QFETCH(Backend, backend);
        QFETCH(int, jobState);
        QFETCH(QString, error);
        QV_SKIP_UNLESS_BACKEND(backend);
        WindowFixture f(esPlainText, msdExtSMTP, QStringLiteral("fake"), backend);
        f.HoldJobs();
        windowtests::AddRecipients(2);
        // An older interrupted job does not count: only the last one.
        AddUnfinishedJob(f.TemplateID, Start.addDays(-1), true);
        const qint64 last = AddJob(f.TemplateID, Start, jobState);
        AddResult(last, 1, error);
        Window w(f);
        f.Dialogs.AddAnswer(hostapi::mrNo);
        w.Trigger("actSendingStart");
        QCOMPARE(f.Dialogs.Questions.size(), 1);
        QCOMPARE(f.Dialogs.Questions.at(0).Text,
                 QStringLiteral("Möchten Sie den Versandvorgang nun starten?"));
        QVERIFY(!f.Job());
    }

    void historyShowsWhenAScheduledJobReallyStarted_data() {
        testsupport::TestDatabase::AddBackendColumn();
        testsupport::TestDatabase::AddBackendRows();
    }
    void historyShowsWhenAScheduledJobReallyStarted() {
        QFETCH(Backend, backend);
        QV_SKIP_UNLESS_BACKEND(backend);
        WindowFixture f(esPlainText, msdExtSMTP, QStringLiteral("fake"), backend);
        f.HoldJobs();
        windowtests::AddRecipients(2);
        Window w(f);
        ScheduleAutoStartJob(f, w);
        auto* job = static_cast<windowtests::HeldJob*>(f.Job());
        QVERIFY(job);
        // Its time comes a day after the schedule was saved.
        const QDateTime due =
            QDateTime::currentDateTime().addDays(1).addSecs(-QDateTime::currentDateTime().time().second());
        f.Time->Base = due;
        job->SetClock(f.Time->Clock());
        job->SetAutoStartDate(due);
        job->ExecuteTimerFunc();
        QVERIFY(job->WaitPrepared());
        f.Dialogs.AddAnswer(hostapi::mrYes);
        w.Trigger("actSendingAbort");
        QVERIFY(!f.Job());
        w.Pages()->setCurrentWidget(w.Find("tbsHistory"));
        TMailingHistoryPage& history = w.Form.HistoryPage();
        QCOMPARE(history.JobGrid()->RecordSetModel()->rowCount(), 1);
        QCOMPARE(Column(history.JobGrid(), "startdate"), QStringList{Shown(due)});
    }
};

QTEST_MAIN(tst_frmEmailMarketingUnsentRecipients)
#include "tst_frmEmailMarketingUnsentRecipients.moc"
