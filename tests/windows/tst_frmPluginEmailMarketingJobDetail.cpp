// The job detail view on real jobs: rows, panels and buttons by state, the questions before the job
// actions, the job list's notifications, the timer and the grabbed view in German and English.

#include "frmPluginEmailMarketingJobDetail.h"

#include "HostLibraries.h"
#include "QVException.h"
#include "RegionalSettings.h"
#include "VRNLang.h"
#include "WindowJobs.h"
#include "frmPluginEmailMarketingPreview.h"
#include "support/HostDoubles.h"
#include "support/TestDatabase.h"
#include "support/WindowTestHelpers.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <chrono>

using namespace emailmarketing;
using namespace windowtests;
using hostapi::TModalResult;
using testsupport::Click;
using testsupport::Find;

Q_DECLARE_METATYPE(hostapi::TModalResult)

namespace {

const char* const ButtonNames[] = {"btnPrepare", "btnSend",      "btnPreview", "btnFailedPreview", "btnScheduler",
                                   "btnCancelJob", "btnKill", "btnResetJob", "btnStart"};

// Names of the enabled action buttons.
QStringList EnabledButtons(QWidget& AView) {
    QStringList enabled;
    for (const char* name : ButtonNames)
        if (Find<QPushButton>(AView, name)->isEnabled())
            enabled << QLatin1String(name);
    return enabled;
}

QStringList Names(QWidget& AView) {
    QStringList names;
    auto* list = Find<QTreeWidget>(AView, "cxLVJobInfo");
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        names << list->topLevelItem(i)->text(0);
    return names;
}

QString Value(QWidget& AView, const QString& AName) {
    return JobInfoValue(AView, AName);
}

void Tick(QWidget& AView) {
    QMetaObject::invokeMethod(Find<QTimer>(AView, "tmrUpdate"), "timeout");
}

// A shown view on a job list, following template 7.
struct View {
    JobList Jobs;
    TfrmPluginEmailMarketingJobDetail Form{Jobs.List};
    View() {
        Form.SetLanguage(QStringLiteral("German"));
        Form.SetLoadedTemplateID(7);
        Form.show();
    }
};

const QStringList Base{"Format", "Betreff", "Job-Start", "Job-Alter"};

// A job of 100 recipients prepared and sending in units of 50, a minute apart: answers it once the
// first unit is sent and the job pauses (nullptr when that does not happen within 30 s).
HeldJob* SendingJob(View& AView) {
    HeldJob* job = AView.Jobs.Create(7, esPlainText, UnitList(50, 1));
    job->Prepare();
    if (!job->WaitPrepared())
        return nullptr;
    job->Send();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (job->SentCount() < 50 || !job->State().Contains(jsDelayd)) {
        if (std::chrono::steady_clock::now() > deadline)
            return nullptr;
        QTest::qWait(10);
    }
    return job;
}

} // namespace

class tst_frmPluginEmailMarketingJobDetail : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { hostapi::HostLibraries::Initialize(); }
    void cleanup() {
        hostapi::TVRNLang::SetCurrentLanguage(QStringLiteral("German"));
        hostapi::RegionalSettings::SetLocale(QLocale(QLocale::German, QLocale::Germany));
    }

    void templateWithoutJobShowsNothing() {
        View view;
        QVERIFY(view.Form.Job() == nullptr);
        QCOMPARE(Names(view.Form), QStringList{});
        QCOMPARE(EnabledButtons(view.Form), QStringList{});
        QVERIFY(!Find<QWidget>(view.Form, "pnlPrepare")->isVisible());
        QVERIFY(!Find<QWidget>(view.Form, "pnlSend")->isVisible());
        QVERIFY(!Find<QTimer>(view.Form, "tmrUpdate")->isActive());
    }

    void initializedJobIsPickedUpWhenCreated() {
        testsupport::TestDatabase db;
        View view;
        int changes = 0;
        view.Form.OnChangeJob = [&](TfrmPluginEmailMarketingJobDetail&) { ++changes; };
        view.Jobs.Create(8); // another template's job is not taken
        QVERIFY(view.Form.Job() == nullptr);
        HeldJob* job = view.Jobs.Create(7);
        QCOMPARE(view.Form.Job(), job);
        view.Form.RefreshView();
        QCOMPARE(changes, 1);
        QVERIFY(Find<QTimer>(view.Form, "tmrUpdate")->isActive());
        QCOMPARE(Find<QTimer>(view.Form, "tmrUpdate")->interval(), 5000);
        QCOMPARE(Names(view.Form), Base);
        QCOMPARE(Value(view.Form, "Format"), QStringLiteral("TEXT"));
        QCOMPARE(EnabledButtons(view.Form), (QStringList{"btnPrepare", "btnScheduler", "btnKill", "btnStart"}));
        QVERIFY(!Find<QWidget>(view.Form, "pnlPrepare")->isVisible());
        QVERIFY(!Find<QWidget>(view.Form, "pnlSend")->isVisible());

        job->SetAutoStartDate(QDateTime(QDate(2025, 3, 5), QTime(14, 7, 9)));
        job->SetAutoStart(true);
        view.Form.RefreshView();
        QCOMPARE(Names(view.Form), (Base + QStringList{"Auto-Start am"}));
        QCOMPARE(Value(view.Form, "Auto-Start am"), QStringLiteral("05.03.2025 14:07:09"));
    }

    void noPreparedMessageNoPreview() {
        testsupport::TestDatabase db;
        View view;
        view.Jobs.Create(7);
        testsupport::ScriptedDialogService dialogs;
        dialogs.AddAnswer(hostapi::mrOk);
        view.Form.Preview(epmAll);
        QCOMPARE(dialogs.Questions.size(), 1);
        QCOMPARE(dialogs.Questions.at(0).Text, QStringLiteral("Es sind keine EMail für Voransicht verfügbar!"));
        QCOMPARE(dialogs.Questions.at(0).Type, hostapi::mtInformation);
        QCOMPARE(dialogs.Questions.at(0).Buttons, hostapi::TMsgDlgButtons(hostapi::mbOK));
        QVERIFY(dialogs.Modals.isEmpty());
    }

    void preparingJob() {
        testsupport::TestDatabase db;
        AddRecipients(100);
        View view;
        HeldJob* job = view.Jobs.Create(7);
        job->HoldAt(40);
        job->Prepare();
        QVERIFY(job->WaitHeld());
        // The documents prepared so far join the job once their pending rows are committed, which
        // the pass does on its own thread.
        QTRY_COMPARE_WITH_TIMEOUT(job->SendCount(), 40, 30000);
        Tick(view.Form);
        QCOMPARE(Names(view.Form), (Base + QStringList{"Start-Personalisierung", "Laufzeit-Personalisierung",
                                                       "Status-Personalisierung", "Empfänger", "Personalisiert"}));
        QCOMPARE(Value(view.Form, "Status-Personalisierung"), QStringLiteral("läuft"));
        QCOMPARE(Value(view.Form, "Empfänger"), QStringLiteral("100"));
        QCOMPARE(Value(view.Form, "Personalisiert"), QStringLiteral("40"));
        QVERIFY(Find<QWidget>(view.Form, "pnlPrepare")->isVisible());
        QVERIFY(!Find<QWidget>(view.Form, "pnlSend")->isVisible());
        QCOMPARE(Find<QProgressBar>(view.Form, "gaugePrepare")->maximum(), 100);
        QCOMPARE(Find<QProgressBar>(view.Form, "gaugePrepare")->value(), 40);
        QCOMPARE(EnabledButtons(view.Form),
                 (QStringList{"btnSend", "btnPreview", "btnCancelJob", "btnKill", "btnResetJob"}));
        job->Release();
        QVERIFY(job->WaitPrepared());
        Tick(view.Form);
        QCOMPARE(Value(view.Form, "Status-Personalisierung"), QStringLiteral("beendet"));
    }

    // A completed run that mailed nobody says so on the job's status, in the view's language.
    void runThatMailedNobodyShowsWhy() {
        testsupport::TestDatabase db;
        testsupport::RecordingExceptionDisplay shown;
        View view;
        FakeTransport transport(view.Jobs.Time, 1000);
        HeldJob* job = view.Jobs.Create(7);
        job->Prepare();
        QVERIFY(job->WaitPrepared());
        job->Send();
        QTRY_VERIFY_WITH_TIMEOUT(job->State().Contains(jsSent), 30000);
        QTRY_COMPARE(shown.Records().size(), 1);
        view.Form.RefreshView();
        QCOMPARE(Value(view.Form, "Sende-Status"), QStringLiteral("beendet"));
        const QString german =
            QStringLiteral("Der Versand an die Verteilerliste \"Kunden\" hat niemanden erreicht.\n"
                           "Die Liste wählt keinen Empfänger mit E-Mail-Adresse aus.");
        QCOMPARE(Value(view.Form, "Ergebnis"), german);
        QCOMPARE(shown.Records().first().Exception.Message, german);
        view.Form.SetLanguage(QStringLiteral("English"));
        view.Form.RefreshView();
        QCOMPARE(Value(view.Form, "Result"),
                 QStringLiteral("The mailing to the distribution list \"Kunden\" reached nobody.\n"
                                "The list selects no recipient with an e-mail address."));
    }

    void sendingJob_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("throughput");
        QTest::addColumn<QString>("pause");
        QTest::addColumn<QString>("end");
        QTest::newRow("English regional settings") << QLocale(QLocale::English, QLocale::UnitedStates)
                                                   << "30.00 Stk./Min." << "1.00" << "3/5/2025 2:04:20 PM";
        QTest::newRow("German regional settings") << QLocale(QLocale::German, QLocale::Germany) << "30,00 Stk./Min."
                                                  << "1,00" << "05.03.2025 14:04:20";
    }
    void sendingJob() {
        QFETCH(QLocale, locale);
        QFETCH(QString, throughput);
        QFETCH(QString, pause);
        QFETCH(QString, end);
        hostapi::RegionalSettings::SetLocale(locale);
        testsupport::TestDatabase db;
        AddRecipients(100);
        View view;
        // Every message 2 s after the one before; after the first unit of 50 the job pauses for
        // a minute of its clock, which stands still.
        FakeTransport transport(view.Jobs.Time, 2000);
        HeldJob* job = SendingJob(view);
        QVERIFY(job);

        Tick(view.Form);
        QCOMPARE(Value(view.Form, "Sende-Status"), QStringLiteral("läuft"));
        QCOMPARE(Value(view.Form, "Gesendet"), QStringLiteral("50"));
        QCOMPARE(Value(view.Form, "Zeit pro Mail avg."), QStringLiteral("2000 ms"));
        // 100 s for the 50 messages left and one pause of a minute before the second unit.
        QCOMPARE(Value(view.Form, "Gesch. Rest-Versandzeit"), QStringLiteral("2 min 40 s"));
        QCOMPARE(Value(view.Form, "Gesch. Endzeit"), end);
        QCOMPARE(Value(view.Form, "Versand-Durchsatz"), throughput);
        QCOMPARE(Value(view.Form, "Gesendete Staffeln"), QStringLiteral("1"));
        QCOMPARE(Value(view.Form, "Versand-Pause"), pause + QStringLiteral(" Minuten"));
        QCOMPARE(Find<QLabel>(view.Form, "lblDelay")->text(),
                 QStringLiteral("Versand-Pause für %1 Minuten").arg(pause));
        QVERIFY(Find<QWidget>(view.Form, "lblDelay")->isVisible());
        QVERIFY(Find<QWidget>(view.Form, "pnlSend")->isVisible());
        QCOMPARE(Find<QProgressBar>(view.Form, "gaugeSending")->maximum(), 100);
        QCOMPARE(Find<QProgressBar>(view.Form, "gaugeSending")->value(), 50);
        QCOMPARE(EnabledButtons(view.Form),
                 (QStringList{"btnPreview", "btnCancelJob", "btnKill", "btnResetJob"}));

        testsupport::ScriptedDialogService dialogs;
        dialogs.AddAnswer(hostapi::mrOk);
        view.Form.ShowScheduler();
        QCOMPARE(dialogs.Questions.size(), 1);
        QCOMPARE(dialogs.Questions.at(0).Text,
                 QStringLiteral("Der Job läuft bereits und kann nicht mehr geplant werden!"));
        QCOMPARE(dialogs.Questions.at(0).Type, hostapi::mtError);
        QVERIFY(dialogs.Modals.isEmpty());

        // Killed: the job leaves the list, the view empties and its timer stops.
        dialogs.AddAnswer(hostapi::mrYes);
        Click(view.Form, "btnKill");
        QCOMPARE(dialogs.Questions.size(), 2);
        QCOMPARE(dialogs.Questions.at(1).Text, QStringLiteral("Möchten Sie den Job wirklich beenden?"));
        QCOMPARE(dialogs.Questions.at(1).Type, hostapi::mtWarning);
        QCOMPARE(view.Jobs.List.Count(), 0);
        QVERIFY(view.Form.Job() == nullptr);
        QCOMPARE(Names(view.Form), QStringList{});
        QVERIFY(!Find<QTimer>(view.Form, "tmrUpdate")->isActive());
        Tick(view.Form); // a late tick finds nothing to show
        QCOMPARE(Names(view.Form), QStringList{});
        QCOMPARE(EnabledButtons(view.Form), QStringList{});
    }

    void questionsBeforeTheActions_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("question");
        QTest::addColumn<TModalResult>("answer");
        QTest::addColumn<QString>("outcome");
        const QList<QPair<TModalResult, QString>> answers{
            {hostapi::mrYes, "Yes"}, {hostapi::mrNo, "No"}, {hostapi::mrCancel, "Cancel"}};
        for (const auto& [answer, name] : answers) {
            const bool yes = answer == hostapi::mrYes;
            QTest::addRow("cancel, %s", qPrintable(name))
                << "btnCancelJob" << "Möchten Sie den Job wirklich abbrechen?" << answer
                << (yes ? "terminating" : "unchanged");
            QTest::addRow("reset, %s", qPrintable(name))
                << "btnResetJob" << "Möchten Sie den Job wirklich zurücksetzen?" << answer
                << (yes ? "reset" : "unchanged");
            QTest::addRow("kill, %s", qPrintable(name))
                << "btnKill" << "Möchten Sie den Job wirklich beenden?" << answer << (yes ? "removed" : "unchanged");
        }
    }
    void questionsBeforeTheActions() {
        QFETCH(QString, button);
        QFETCH(QString, question);
        QFETCH(TModalResult, answer);
        QFETCH(QString, outcome);
        testsupport::TestDatabase db;
        AddRecipients(10);
        View view;
        HeldJob* job = view.Jobs.Create(7);
        job->HoldAt(5);
        job->Prepare();
        QVERIFY(job->WaitHeld());
        view.Form.RefreshView();
        testsupport::ScriptedDialogService dialogs;
        dialogs.AddAnswer(answer);
        Click(view.Form, qPrintable(button));
        QCOMPARE(dialogs.Questions.size(), 1);
        QCOMPARE(dialogs.Questions.at(0).Text, question);
        QCOMPARE(dialogs.Questions.at(0).Type, hostapi::mtWarning);
        QCOMPARE(dialogs.Questions.at(0).Buttons, hostapi::mbYes | hostapi::mbNo | hostapi::mbCancel);
        QCOMPARE(dialogs.Questions.at(0).DefaultButton, hostapi::mbNo);
        if (outcome == QLatin1String("removed")) {
            QCOMPARE(view.Jobs.List.Count(), 0);
            QVERIFY(view.Form.Job() == nullptr);
            return;
        }
        QCOMPARE(view.Jobs.List.Count(), 1);
        if (outcome == QLatin1String("unchanged"))
            QCOMPARE(job->State(), TJobStateSet({jsInitialized, jsPreparing}));
        else if (outcome == QLatin1String("terminating"))
            QVERIFY(job->State().Contains(jsTerminateing));
        else
            QCOMPARE(job->State(), TJobStateSet({jsInitialized}));
        job->Release();
        QVERIFY(job->WaitPrepared());
    }

    void startAsksFirst_data() {
        QTest::addColumn<TModalResult>("answer");
        QTest::addColumn<bool>("started");
        QTest::newRow("Yes starts") << hostapi::mrYes << true;
        QTest::newRow("No") << hostapi::mrNo << false;
        QTest::newRow("Cancel") << hostapi::mrCancel << false;
    }
    void startAsksFirst() {
        QFETCH(TModalResult, answer);
        QFETCH(bool, started);
        testsupport::TestDatabase db;
        AddRecipients(3);
        View view;
        FakeTransport transport(view.Jobs.Time, 1000);
        HeldJob* job = view.Jobs.Create(7);
        view.Form.RefreshView();
        testsupport::ScriptedDialogService dialogs;
        dialogs.AddAnswer(answer);
        Click(view.Form, "btnStart");
        QCOMPARE(dialogs.Questions.size(), 1);
        QCOMPARE(dialogs.Questions.at(0).Text, QStringLiteral("Möchten Sie den Job nun starten?"));
        QCOMPARE(dialogs.Questions.at(0).Type, hostapi::mtConfirmation);
        QCOMPARE(dialogs.Questions.at(0).DefaultButton, hostapi::mbYes);
        if (!started) {
            QCOMPARE(job->State(), TJobStateSet({jsInitialized}));
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(job->State().Contains(jsSent), 30000);
        QCOMPARE(transport.Script->Messages().size(), 3);
    }

    // A sent job keeps its figures and its failed preview: "Senden" is not offered once everything
    // was sent, and a send asked for all the same is refused without touching them.
    void sentJobKeepsItsFigures_data() {
        testsupport::TestDatabase::AddBackendColumn();
        testsupport::TestDatabase::AddBackendRows();
    }
    void sentJobKeepsItsFigures() {
        QFETCH(testsupport::Backend, backend);
        QV_SKIP_UNLESS_BACKEND(backend);
        testsupport::TestDatabase db(backend);
        AddRecipients(4);
        View view;
        FakeTransport transport(view.Jobs.Time, 0);
        for (int i = 0; i < 3; ++i)
            transport.Script->AddSendStep(testsupport::FakeTransportStep::Success());
        transport.Script->AddSendStep(
            testsupport::FakeTransportStep::Reply(550, QStringLiteral("No such user")));
        HeldJob* job = view.Jobs.Create(7);
        job->Prepare();
        QVERIFY(job->WaitPrepared());
        job->Send();
        QTRY_VERIFY_WITH_TIMEOUT(job->State().Contains(jsSent) && !job->State().Contains(jsSending), 30000);
        Tick(view.Form);
        const auto rows = [&view] {
            QStringList rows;
            for (const QString& name : Names(view.Form))
                rows << name + QLatin1Char('=') + Value(view.Form, name);
            return rows;
        };
        const QStringList before = rows();
        QVERIFY2(before.contains(QStringLiteral("Gesendet=4")), qPrintable(before.join(", ")));
        QVERIFY(Find<QPushButton>(view.Form, "btnFailedPreview")->isEnabled());
        auto* send = Find<QPushButton>(view.Form, "btnSend");
        QVERIFY(send->isVisible());
        if (send->isEnabled()) {
            // As a user does: the send runs and ends again.
            Click(view.Form, "btnSend");
            QTRY_VERIFY_WITH_TIMEOUT(!job->State().Contains(jsSending), 30000);
            Tick(view.Form);
        }
        QCOMPARE(rows(), before);
        QVERIFY(!send->isEnabled());
        QVERIFY(Find<QPushButton>(view.Form, "btnFailedPreview")->isEnabled());
        QVERIFY_THROWS_EXCEPTION(hostapi::EQVUserMessageException, view.Form.Send());
        Tick(view.Form);
        QCOMPARE(rows(), before);
        QCOMPARE(job->SentFailedCount(), 1);
        QCOMPARE(testsupport::Count(QStringLiteral("emlsentlist")), 4);
    }

    void refusalOfTheJobIsShown() {
        testsupport::TestDatabase db;
        AddRecipients(3);
        View view;
        HeldJob* job = view.Jobs.Create(7);
        job->HoldAt(1);
        job->Prepare();
        QVERIFY(job->WaitHeld());
        testsupport::RecordingExceptionDisplay shown;
        view.Form.SetJob(job);
        // The button is disabled while preparing; the ribbon's call reaches the job's refusal.
        QVERIFY_THROWS_EXCEPTION(hostapi::EQVUserMessageException, view.Form.Prepare());
        job->Release();
        QVERIFY(job->WaitPrepared());
    }

    void viewOnlyAndExpertMode() {
        View view;
        QVERIFY(!view.Form.ViewOnly());
        QVERIFY(view.Form.ExpertMode());
        QVERIFY(view.Form.HasExpertMode());
        view.Form.SetViewOnly(true);
        QVERIFY(!Find<QWidget>(view.Form, "pnlFunctions")->isVisible());
        QVERIFY(view.Form.ViewOnly());
        view.Form.SetViewOnly(false);
        Click(view.Form, "cbExpertModus");
        QVERIFY(!view.Form.ExpertMode());
        QVERIFY(!Find<QWidget>(view.Form, "pnlExpertMode")->isVisible());
        view.Form.SetExpertMode(true);
        QVERIFY(Find<QWidget>(view.Form, "pnlExpertMode")->isVisible());
        view.Form.SetHasExpertMode(false);
        QVERIFY(!view.Form.HasExpertMode());
    }

    void hiddenViewOnlyUpdatesTheButtons() {
        testsupport::TestDatabase db;
        View view;
        view.Jobs.Create(7);
        view.Form.hide();
        view.Form.RefreshView();
        QCOMPARE(Names(view.Form), QStringList{});
        QCOMPARE(EnabledButtons(view.Form), (QStringList{"btnPrepare", "btnScheduler", "btnKill", "btnStart"}));
    }

    // After the end nothing says that the job still runs: status, captions and bars in the user's
    // language, for a run that reached its recipients and one that reached nobody.
    void endedJobStandsStill_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("recipients");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("prepared");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<int>("maximum");
        QTest::newRow("German, 3 recipients") << "German" << 3 << "Sende-Status=beendet" << "Emails personalisiert"
                                              << "Emails gesendet" << 3;
        QTest::newRow("English, 3 recipients") << "English" << 3 << "Sending status=finished"
                                               << "Emails personalised" << "Emails sent" << 3;
        QTest::newRow("German, reached nobody") << "German" << 0 << "Sende-Status=beendet"
                                                << "Emails personalisiert" << "Emails gesendet" << 1;
        QTest::newRow("English, reached nobody") << "English" << 0 << "Sending status=finished"
                                                 << "Emails personalised" << "Emails sent" << 1;
    }
    void endedJobStandsStill() {
        QFETCH(QString, language);
        QFETCH(int, recipients);
        QFETCH(QString, status);
        QFETCH(QString, prepared);
        QFETCH(QString, sent);
        QFETCH(int, maximum);
        testsupport::TestDatabase db;
        AddRecipients(recipients);
        View view;
        view.Form.SetLanguage(language);
        FakeTransport transport(view.Jobs.Time, 1000);
        HeldJob* job = view.Jobs.Create(7);
        view.Form.Start();
        QTRY_VERIFY_WITH_TIMEOUT(job->State().Contains(jsSent), 30000);
        view.Form.RefreshView();
        const QString name = status.section(QLatin1Char('='), 0, 0);
        QCOMPARE(Value(view.Form, name), status.section(QLatin1Char('='), 1));
        QCOMPARE(Find<QLabel>(view.Form, "lblPrepareProgress")->text(), prepared);
        QCOMPARE(Find<QLabel>(view.Form, "lblSendProgress")->text(), sent);
        QVERIFY(!Find<QLabel>(view.Form, "lblDelay")->isVisible());
        for (const char* gauge : {"gaugePrepare", "gaugeSending"}) {
            auto* bar = Find<QProgressBar>(view.Form, gauge);
            QVERIFY2(bar->isVisible(), gauge);
            // A maximum of 0 is Qt's running bar.
            QCOMPARE(bar->maximum(), maximum);
            QCOMPARE(bar->value(), maximum);
        }
        QVERIFY(!Names(view.Form).contains(language == QLatin1String("German") ? "Gesch. Endzeit" : "Est. end"));
    }

    // The view follows the job's state as it changes, without waiting for its 5-second timer.
    void newJobsFiguresShowAtOnce() {
        testsupport::TestDatabase db;
        AddRecipients(100);
        View view;
        FakeTransport transport(view.Jobs.Time, 1000);
        HeldJob* job = view.Jobs.Create(7);
        job->HoldAt(40);
        view.Form.Prepare();
        QVERIFY(job->WaitHeld());
        // Counted, held at the 41st recipient: the count shows without a tick of the timer.
        QTRY_COMPARE_WITH_TIMEOUT(Value(view.Form, "Empfänger"), QStringLiteral("100"), 1000);
        QCOMPARE(Value(view.Form, "Status-Personalisierung"), QStringLiteral("läuft"));
        QCOMPARE(Find<QProgressBar>(view.Form, "gaugePrepare")->maximum(), 100);
        job->Release();
        QVERIFY(job->WaitPrepared());
        QTRY_COMPARE_WITH_TIMEOUT(Value(view.Form, "Status-Personalisierung"), QStringLiteral("beendet"), 1000);
        QCOMPARE(Value(view.Form, "Personalisiert"), QStringLiteral("100"));
        job->Send();
        QTRY_VERIFY_WITH_TIMEOUT(job->State().Contains(jsSent), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(Value(view.Form, "Sende-Status"), QStringLiteral("beendet"), 1000);
        QCOMPARE(Value(view.Form, "Gesendet"), QStringLiteral("100"));
    }

    // A long subject and the row names are shown whole; the list scrolls sideways instead.
    void longValuesAreShownWhole() {
        testsupport::TestDatabase db;
        AddRecipients(3);
        View view;
        view.Form.resize(524, 501);
        HeldJob* job = view.Jobs.Create(7);
        const QString subject =
            QStringLiteral("Unser Angebot für den Winter: zwanzig Prozent auf alle Mäntel, Schals und Mützen");
        job->SetSubject(subject);
        job->HoldAt(1);
        job->Prepare();
        QVERIFY(job->WaitHeld());
        view.Form.RefreshView();
        auto* list = Find<QTreeWidget>(view.Form, "cxLVJobInfo");
        QCOMPARE(testsupport::NarrowColumns(*list), QString());
        QVERIFY(list->columnWidth(1) >= list->fontMetrics().horizontalAdvance(subject));
        QVERIFY(list->horizontalScrollBar()->maximum() > 0);
        // The captions beside the list are not cut either.
        for (const char* name : {"cbExpertModus", "btnFailedPreview", "btnResetJob"}) {
            auto* control = Find<QWidget>(view.Form, name);
            QVERIFY2(control->width() >= control->sizeHint().width(), name);
        }
        job->Release();
        QVERIFY(job->WaitPrepared());
    }

    void grabInGermanAndEnglish_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("kill");
        QTest::newRow("German") << "German" << "&Beenden";
        QTest::newRow("English") << "English" << "&Kill";
    }
    void grabInGermanAndEnglish() {
        QFETCH(QString, language);
        QFETCH(QString, kill);
        testsupport::TestDatabase db;
        AddRecipients(100);
        View view;
        view.Form.SetLanguage(language);
        FakeTransport transport(view.Jobs.Time, 2000);
        QVERIFY(SendingJob(view));
        view.Form.RefreshView();
        QCOMPARE(Find<QPushButton>(view.Form, "btnKill")->text(), kill);
        QVERIFY(testsupport::SaveGrab(view.Form, QStringLiteral(QV_GRAB_DIR), language));
    }
};

QTEST_MAIN(tst_frmPluginEmailMarketingJobDetail)
#include "tst_frmPluginEmailMarketingJobDetail.moc"
