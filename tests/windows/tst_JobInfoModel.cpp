#include "JobInfoModel.h"

#include "RegionalSettings.h"
#include "VRNLang.h"

#include <QtTest>

#include <ctime>

using namespace emailmarketing;
using Row = JobInfoModel::TRow;

Q_DECLARE_METATYPE(JobInfoModel::TSnapshot)
Q_DECLARE_METATYPE(JobInfoModel::TPanels)

namespace {

const QDateTime T0 = QDateTime(QDate(2025, 3, 5), QTime(14, 0, 0));

JobInfoModel::TSnapshot Job(TJobStateSet AState) {
    JobInfoModel::TSnapshot s;
    s.EmailStyle = esHTML;
    s.Subject = QStringLiteral("Angebot");
    s.StartDate = T0;
    s.State = AState;
    s.CurrentState = AState;
    s.Now = T0.addSecs(90); // 1.5 minutes after the start
    s.SendThreads = 2;
    return s;
}

// A sending job: P = 100, N = 50, D = 100 000 ms.
JobInfoModel::TSnapshot Sending() {
    JobInfoModel::TSnapshot s = Job({jsInitialized, jsPrepared, jsSending});
    s.PrepareStarted = T0;
    s.PrepareCount = 100;
    s.SendCount = 100;
    s.SendStarted = T0.addSecs(60);
    s.LastSentStatisticUpdate = s.SendStarted.addMSecs(100000);
    s.SentCount = 50;
    s.SentUnits = 3;
    s.Now = s.LastSentStatisticUpdate;
    return s;
}

QStringList Names(const QList<Row>& ARows) {
    QStringList names;
    for (const Row& row : ARows)
        names << row.Name;
    return names;
}

QString Value(const QList<Row>& ARows, const QString& AName) {
    for (const Row& row : ARows)
        if (row.Name == AName)
            return row.Value;
    return QStringLiteral("<no row %1>").arg(AName);
}

const QLocale English(QLocale::English, QLocale::UnitedStates);
const QLocale German(QLocale::German, QLocale::Germany);

// The texts of the view in German, as the tables below name the rows.
const hostapi::TVRNLang& Lang() {
    static hostapi::TVRNLang lang(QStringLiteral("JobInfoModel"));
    return lang;
}

QList<Row> Rows(const JobInfoModel::TSnapshot& AJob, const QLocale& ALocale) {
    return JobInfoModel::Rows(AJob, ALocale, Lang());
}

JobInfoModel::TPanels Panels(const JobInfoModel::TSnapshot& AJob, const QLocale& ALocale) {
    return JobInfoModel::Panels(AJob, ALocale, Lang());
}

// A sent job: every message of the run has its result.
JobInfoModel::TSnapshot Sent() {
    JobInfoModel::TSnapshot s = Sending();
    s.State = s.CurrentState = TJobStateSet({jsInitialized, jsPrepared, jsSent});
    s.SentCount = 100;
    s.LastSentStatisticUpdate = s.SendStarted.addMSecs(200000);
    s.Now = s.LastSentStatisticUpdate.addSecs(5);
    return s;
}

const QStringList Base{"Format", "Betreff", "Job-Start", "Job-Alter"};
const QStringList Preparing{"Start-Personalisierung", "Laufzeit-Personalisierung", "Status-Personalisierung",
                            "Empfänger", "Personalisiert"};
const QStringList SendingRows{"Sende-Start", "Sende-Laufzeit", "Sende-Status", "Sende Threads", "Gesendet",
                              "Neuversuche", "Sendefehler", "Zeit pro Mail avg."};

} // namespace

class tst_JobInfoModel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Moments are shown in the local zone, which is not UTC here.
        qputenv("TZ", "Asia/Kathmandu");
        tzset();
    }

    void rowsFollowTheState_data() {
        QTest::addColumn<JobInfoModel::TSnapshot>("job");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("initialized: rows 1 to 4") << Job({jsInitialized}) << Base;
        JobInfoModel::TSnapshot scheduled = Job({jsInitialized});
        scheduled.AutoStart = true;
        scheduled.AutoStartDate = QDateTime(QDate(2025, 3, 5), QTime(14, 7, 9));
        QTest::newRow("auto-start adds row 5") << scheduled << Base + QStringList{"Auto-Start am"};
        JobInfoModel::TSnapshot fetching = Job({jsInitialized, jsRegisterServiceFetching, jsRegisterServiceFetched});
        QTest::newRow("register service fetching wins")
            << fetching << Base + QStringList{"Register-Service aktualisierung"};
        QTest::newRow("preparing: rows 7 to 11") << Job({jsInitialized, jsPreparing}) << Base + Preparing;
        QTest::newRow("sending: rates and estimate")
            << Sending()
            << Base + Preparing + SendingRows +
                   QStringList{"Gesch. Rest-Versandzeit", "Gesch. Endzeit", "Versand-Durchsatz",
                               "Gesendete Staffeln"};
        JobInfoModel::TSnapshot sentNothing = Sending();
        sentNothing.SentCount = 0;
        QTest::newRow("sending, nothing sent: no estimate, no throughput")
            << sentNothing << Base + Preparing + SendingRows + QStringList{"Gesendete Staffeln"};
        JobInfoModel::TSnapshot zeroSpan = Sending();
        zeroSpan.LastSentStatisticUpdate = zeroSpan.SendStarted;
        QTest::newRow("zero span: throughput left out, no estimate")
            << zeroSpan << Base + Preparing + SendingRows + QStringList{"Gesendete Staffeln"};
        JobInfoModel::TSnapshot delayed = Sending();
        delayed.CurrentState.Include({jsDelayd, jsThrottling});
        QTest::newRow("pause wins over throttling")
            << delayed
            << Base + Preparing + SendingRows +
                   QStringList{"Gesch. Rest-Versandzeit", "Gesch. Endzeit", "Versand-Durchsatz",
                               "Gesendete Staffeln", "Versand-Pause"};
        JobInfoModel::TSnapshot throttled = Sending();
        throttled.CurrentState.Include({jsThrottling});
        QTest::newRow("throttling")
            << throttled
            << Base + Preparing + SendingRows +
                   QStringList{"Gesch. Rest-Versandzeit", "Gesch. Endzeit", "Versand-Durchsatz",
                               "Gesendete Staffeln", "Throttling"};
    }
    void rowsFollowTheState() {
        QFETCH(JobInfoModel::TSnapshot, job);
        QFETCH(QStringList, names);
        QCOMPARE(Names(Rows(job, English)), names);
    }

    void initializedJobValues() {
        JobInfoModel::TSnapshot job = Job({jsInitialized});
        job.AutoStart = true;
        job.AutoStartDate = QDateTime(QDate(2025, 3, 5), QTime(14, 7, 9));
        const QList<Row> rows = Rows(job, German);
        QCOMPARE(Value(rows, "Format"), QStringLiteral("HTML"));
        QCOMPARE(Value(rows, "Betreff"), QStringLiteral("Angebot"));
        QCOMPARE(Value(rows, "Job-Start"), QStringLiteral("05.03.2025 14:00:00"));
        QCOMPARE(Value(rows, "Job-Alter"), QStringLiteral("1,50 Min."));
        QCOMPARE(Value(rows, "Auto-Start am"), QStringLiteral("05.03.2025 14:07:09"));
    }

    void preparingJobValues() {
        JobInfoModel::TSnapshot job = Job({jsInitialized, jsPreparing});
        job.PrepareStarted = T0.addSecs(30);
        job.PrepareCount = 100;
        job.SendCount = 40;
        const QList<Row> rows = Rows(job, English);
        QCOMPARE(Value(rows, "Status-Personalisierung"), QStringLiteral("läuft"));
        QCOMPARE(Value(rows, "Laufzeit-Personalisierung"), QStringLiteral("1.00 Min."));
        QCOMPARE(Value(rows, "Empfänger"), QStringLiteral("100"));
        QCOMPARE(Value(rows, "Personalisiert"), QStringLiteral("40"));
        job.State.Exclude({jsPreparing}).Include({jsPrepared});
        QCOMPARE(Value(Rows(job, English), "Status-Personalisierung"), QStringLiteral("beendet"));
    }

    void sendingJobValues_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("throughput");
        QTest::addColumn<QString>("end");
        QTest::newRow("English regional settings") << English << "30.00 Stk./Min." << "3/5/2025 2:04:20 PM";
        QTest::newRow("German regional settings") << German << "30,00 Stk./Min." << "05.03.2025 14:04:20";
    }
    void sendingJobValues() {
        QFETCH(QLocale, locale);
        QFETCH(QString, throughput);
        QFETCH(QString, end);
        const QList<Row> rows = Rows(Sending(), locale);
        QCOMPARE(Value(rows, "Zeit pro Mail avg."), QStringLiteral("2000 ms"));
        QCOMPARE(Value(rows, "Gesch. Rest-Versandzeit"), QStringLiteral("1 min 40 s"));
        QCOMPARE(Value(rows, "Gesch. Endzeit"), end);
        QCOMPARE(Value(rows, "Versand-Durchsatz"), throughput);
        QCOMPARE(Value(rows, "Sende-Status"), QStringLiteral("läuft"));
        QCOMPARE(Value(rows, "Sende Threads"), QStringLiteral("2"));
        QCOMPARE(Value(rows, "Gesendet"), QStringLiteral("50"));
        QCOMPARE(Value(rows, "Gesendete Staffeln"), QStringLiteral("3"));
    }

    void estimate_data() {
        QTest::addColumn<int>("prepared");
        QTest::addColumn<int>("sent");
        QTest::addColumn<qint64>("spanMs");
        QTest::addColumn<int>("unitDelay");
        QTest::addColumn<bool>("perUnits");
        QTest::addColumn<int>("perUnit");
        QTest::addColumn<qint64>("timePerMail");
        QTest::addColumn<qint64>("remaining");
        QTest::newRow("nothing sent, no pauses") << 100 << 0 << qint64(0) << 0 << false << 10 << qint64(0) << qint64(0);
        QTest::newRow("nothing sent, pauses still ahead: 10 units of 2 min")
            << 100 << 0 << qint64(0) << 2 << true << 10 << qint64(0) << qint64(1200);
        QTest::newRow("pauses need send per units") << 100 << 0 << qint64(0) << 2 << false << 10 << qint64(0) << qint64(0);
        QTest::newRow("a unit count of 0 adds no pauses and does not divide by it")
            << 100 << 0 << qint64(0) << 2 << true << 0 << qint64(0) << qint64(0);
        QTest::newRow("61 s left") << 62 << 1 << qint64(1000) << 0 << false << 10 << qint64(1000) << qint64(61);
        QTest::newRow("time per mail rounded, remaining from the unrounded time")
            << 1000 << 3 << qint64(1000) << 0 << false << 10 << qint64(333) << qint64(332);
        QTest::newRow("durations beyond 32 bits")
            << 200000000 << 1000 << qint64(10000000000) << 0 << false << 10 << qint64(10000000)
            << qint64(1999990000000);
    }
    void estimate() {
        QFETCH(int, prepared);
        QFETCH(int, sent);
        QFETCH(qint64, spanMs);
        QFETCH(int, unitDelay);
        QFETCH(bool, perUnits);
        QFETCH(int, perUnit);
        QFETCH(qint64, timePerMail);
        QFETCH(qint64, remaining);
        JobInfoModel::TSnapshot job = Sending();
        job.PrepareCount = job.SendCount = prepared;
        job.SentCount = sent;
        job.LastSentStatisticUpdate = job.SendStarted.addMSecs(spanMs);
        job.UnitDelay = unitDelay;
        job.SendPerUnits = perUnits;
        job.MailsPerUnit = perUnit;
        const JobInfoModel::TEstimate estimate = JobInfoModel::Estimate(job);
        QCOMPARE(estimate.TimePerMailMs, timePerMail);
        QCOMPARE(estimate.RemainingSeconds, remaining);
    }

    void remainingText_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::newRow("59 s") << qint64(59) << "German"
                              << "59 s";
        QTest::newRow("61 s") << qint64(61) << "German"
                              << "1 min 1 s";
        QTest::newRow("79 s") << qint64(79) << "English"
                              << "1 min 19 s";
        QTest::newRow("an hour, zero minutes") << qint64(3605) << "German"
                                               << "1 h 0 min 5 s";
        QTest::newRow("1 day 1 h 1 m 1 s, German") << qint64(90061) << "German"
                                                   << "1 Tag 1 h 1 min 1 s";
        QTest::newRow("1 day 1 h 1 m 1 s, English") << qint64(90061) << "English"
                                                    << "1 day 1 h 1 min 1 s";
        QTest::newRow("2 days, English") << qint64(2 * 86400 + 5) << "English"
                                         << "2 days 0 h 0 min 5 s";
        QTest::newRow("more days than 16 bits hold") << qint64(86400) * 70000 + 59 << "German"
                                                     << "70000 Tage 0 h 0 min 59 s";
    }
    void remainingText() {
        QFETCH(qint64, seconds);
        QFETCH(QString, language);
        QFETCH(QString, text);
        hostapi::TVRNLang lang(QStringLiteral("JobInfoModel"));
        lang.SetLanguage(language);
        QCOMPARE(JobInfoModel::RemainingText(seconds, lang), text);
    }

    void delayTextsAndPanels_data() {
        QTest::addColumn<JobInfoModel::TSnapshot>("job");
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<JobInfoModel::TPanels>("panels");
        QTest::addColumn<QString>("row");
        QTest::newRow("initialized: no panels") << Job({jsInitialized}) << English << JobInfoModel::TPanels{} << "";
        JobInfoModel::TSnapshot preparing = Job({jsInitialized, jsPreparing});
        preparing.PrepareCount = 100;
        preparing.SendCount = 40;
        QTest::newRow("preparing: prepare panel only")
            << preparing << English
            << JobInfoModel::TPanels{true, false, {}, 100, 40, 0, 0, "Personalisiere Emails...", {}} << "";
        QTest::newRow("sending")
            << Sending() << English
            << JobInfoModel::TPanels{true, true, "Versand läuft", 100, 100, 100, 50, "Emails personalisiert",
                                     "Sende Emails..."}
            << "";
        JobInfoModel::TSnapshot delayed = Sending();
        delayed.CurrentState.Include({jsDelayd});
        delayed.CurrentDelay = 2.5;
        QTest::newRow("pause, German decimals")
            << delayed << German
            << JobInfoModel::TPanels{true, true, "Versand-Pause für 2,50 Minuten", 100, 100, 100, 50,
                                     "Emails personalisiert", "Sende Emails..."}
            << "2,50 Minuten";
        JobInfoModel::TSnapshot throttled = Sending();
        throttled.CurrentState.Include({jsThrottling});
        QTest::newRow("throttling")
            << throttled << English
            << JobInfoModel::TPanels{true, true, "Versand pausiert: Throttling aktiv...", 100, 100, 100, 50,
                                     "Emails personalisiert", "Sende Emails..."}
            << "Aktiv";
        JobInfoModel::TSnapshot unstored = Sending();
        unstored.StoreError = QStringLiteral("database or disk is full");
        QTest::newRow("results cannot be stored")
            << unstored << English
            << JobInfoModel::TPanels{true, true, "Versand angehalten: Die Ergebnisse können nicht gespeichert werden",
                                     100, 100, 100, 50, "Emails personalisiert", "Sende Emails..."}
            << "database or disk is full";
    }
    void delayTextsAndPanels() {
        QFETCH(JobInfoModel::TSnapshot, job);
        QFETCH(QLocale, locale);
        QFETCH(JobInfoModel::TPanels, panels);
        QFETCH(QString, row);
        const JobInfoModel::TPanels shown = Panels(job, locale);
        QCOMPARE(shown.PrepareVisible, panels.PrepareVisible);
        QCOMPARE(shown.SendVisible, panels.SendVisible);
        QCOMPARE(shown.Delay, panels.Delay);
        QVERIFY(shown == panels);
        if (!row.isEmpty()) {
            const QList<Row> rows = Rows(job, locale);
            QCOMPARE(rows.last().Value, row);
        }
    }

    void endOfTheRun_data() {
        QTest::addColumn<JobInfoModel::TSnapshot>("job");
        QTest::addColumn<QString>("prepareState");
        QTest::addColumn<QString>("sendState");
        QTest::addColumn<JobInfoModel::TPanels>("panels");
        const QString prepared = QStringLiteral("Emails personalisiert");
        QTest::newRow("sent: finished, bars full, no pause label")
            << Sent() << "beendet"
            << "beendet"
            << JobInfoModel::TPanels{true, true, {}, 100, 100, 100, 100, prepared, "Emails gesendet"};
        JobInfoModel::TSnapshot dropped = Sent();
        dropped.SendCount = 95; // five recipients had no usable address
        dropped.SentCount = 95;
        dropped.CurrentState.Include({jsDelayd, jsThrottling});
        QTest::newRow("sent with dropped recipients and a pause state left over")
            << dropped << "beendet"
            << "beendet"
            << JobInfoModel::TPanels{true, true, {}, 100, 100, 95, 95, prepared, "Emails gesendet"};
        JobInfoModel::TSnapshot nobody = Sent();
        nobody.PrepareCount = nobody.SendCount = nobody.SentCount = 0;
        nobody.LastSentStatisticUpdate = nobody.SendStarted;
        QTest::newRow("reached nobody: bars stand full instead of running")
            << nobody << "beendet"
            << "beendet" << JobInfoModel::TPanels{true, true, {}, 1, 1, 1, 1, prepared, "Emails gesendet"};
        JobInfoModel::TSnapshot cancelling = Sending();
        cancelling.State.Include({jsTerminateing});
        cancelling.CurrentState = cancelling.State;
        QTest::newRow("cancelling while sending")
            << cancelling << "beendet"
            << "wird abgebrochen"
            << JobInfoModel::TPanels{
                   true, true, "Versand wird abgebrochen...", 100, 100, 100, 50, prepared, "Sende Emails..."};
        JobInfoModel::TSnapshot cancelled = Sending();
        cancelled.State = cancelled.CurrentState = TJobStateSet({jsInitialized, jsPrepared, jsTerminated});
        QTest::newRow("cancelled while sending: stands where it stopped")
            << cancelled << "beendet"
            << "abgebrochen"
            << JobInfoModel::TPanels{true, true, {}, 100, 100, 100, 50, prepared, "Versand abgebrochen"};
        JobInfoModel::TSnapshot prepareCancelled = Job({jsInitialized, jsTerminated});
        prepareCancelled.PrepareStarted = T0;
        prepareCancelled.PrepareCount = 100;
        prepareCancelled.SendCount = 40;
        QTest::newRow("personalisation cancelled")
            << prepareCancelled << "abgebrochen"
            << "<no row Sende-Status>"
            << JobInfoModel::TPanels{true, false, {}, 100, 40, 0, 0, "Personalisierung abgebrochen", {}};
        JobInfoModel::TSnapshot counting = Job({jsInitialized, jsPreparing});
        counting.PrepareStarted = T0;
        QTest::newRow("personalisation still counting its recipients: a running bar")
            << counting << "läuft"
            << "<no row Sende-Status>"
            << JobInfoModel::TPanels{true, false, {}, 0, 0, 0, 0, "Personalisiere Emails...", {}};
    }
    void endOfTheRun() {
        QFETCH(JobInfoModel::TSnapshot, job);
        QFETCH(QString, prepareState);
        QFETCH(QString, sendState);
        QFETCH(JobInfoModel::TPanels, panels);
        const QList<Row> rows = Rows(job, German);
        QCOMPARE(Value(rows, "Status-Personalisierung"), prepareState);
        QCOMPARE(Value(rows, "Sende-Status"), sendState);
        if (sendState != QLatin1String("läuft")) {
            // What is over has no time left and no pause.
            for (const char* name :
                 {"Gesch. Rest-Versandzeit", "Gesch. Endzeit", "Versand-Pause", "Throttling"})
                QVERIFY2(!Names(rows).contains(QString::fromUtf8(name)), name);
        }
        const JobInfoModel::TPanels shown = Panels(job, German);
        QCOMPARE(shown.Delay, panels.Delay);
        QCOMPARE(shown.PrepareCaption, panels.PrepareCaption);
        QCOMPARE(shown.SendCaption, panels.SendCaption);
        QCOMPARE(
            QList<int>({shown.PrepareMaximum, shown.PreparePosition, shown.SendMaximum, shown.SendPosition}),
            QList<int>(
                {panels.PrepareMaximum, panels.PreparePosition, panels.SendMaximum, panels.SendPosition}));
        QVERIFY(shown == panels);
    }

    void textsInEnglish() {
        hostapi::TVRNLang english(QStringLiteral("JobInfoModel"));
        english.SetLanguage(QStringLiteral("English"));
        JobInfoModel::TSnapshot job = Sending();
        job.CurrentState.Include({jsDelayd});
        job.CurrentDelay = 1;
        const QList<Row> rows = JobInfoModel::Rows(job, English, english);
        QCOMPARE(Names(rows), (QStringList{"Format",
                                           "Subject",
                                           "Job start",
                                           "Job age",
                                           "Personalisation start",
                                           "Personalisation time",
                                           "Personalisation status",
                                           "Recipients",
                                           "Personalised",
                                           "Sending start",
                                           "Sending time",
                                           "Sending status",
                                           "Send threads",
                                           "Sent",
                                           "Retries",
                                           "Send errors",
                                           "Avg. time per mail",
                                           "Est. time left",
                                           "Est. end",
                                           "Throughput",
                                           "Units sent",
                                           "Sending pause"}));
        QCOMPARE(Value(rows, "Sending status"), QStringLiteral("running"));
        QCOMPARE(Value(rows, "Est. time left"), QStringLiteral("1 min 40 s"));
        QCOMPARE(Value(rows, "Throughput"), QStringLiteral("30.00 per min."));
        QCOMPARE(Value(rows, "Sending pause"), QStringLiteral("1.00 minutes"));
        const JobInfoModel::TPanels panels = JobInfoModel::Panels(job, English, english);
        QCOMPARE(panels.Delay, QStringLiteral("Sending paused for 1.00 minutes"));
        QCOMPARE(panels.SendCaption, QStringLiteral("Sending emails..."));
        const QList<Row> sent = JobInfoModel::Rows(Sent(), English, english);
        QCOMPARE(Value(sent, "Sending status"), QStringLiteral("finished"));
        QCOMPARE(Value(sent, "Personalisation status"), QStringLiteral("finished"));
        QCOMPARE(JobInfoModel::Panels(Sent(), English, english).SendCaption, QStringLiteral("Emails sent"));
    }

    // Every moment of the list in one format: the regional short date with a four-digit year and
    // the time with seconds, in the local zone (the test runs at UTC+05:45).
    void datesFollowTheRegionalSettings_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("end");
        QTest::newRow("German") << German << "05.03.2025 14:00:00"
                                << "05.03.2025 14:01:40";
        QTest::newRow("English (United States)") << English << "3/5/2025 2:00:00 PM"
                                                 << "3/5/2025 2:01:40 PM";
        QTest::newRow("English (United Kingdom)")
            << QLocale(QLocale::English, QLocale::UnitedKingdom) << "05/03/2025 14:00:00"
            << "05/03/2025 14:01:40";
        QTest::newRow("French") << QLocale(QLocale::French, QLocale::France) << "05/03/2025 14:00:00"
                                << "05/03/2025 14:01:40";
        QTest::newRow("Italian") << QLocale(QLocale::Italian, QLocale::Italy) << "05/03/2025 14:00:00"
                                 << "05/03/2025 14:01:40";
    }
    void datesFollowTheRegionalSettings() {
        QFETCH(QLocale, locale);
        QFETCH(QString, text);
        QFETCH(QString, end);
        // Stored in UTC: shown in local time.
        const QDateTime moment(QDate(2025, 3, 5), QTime(8, 15), Qt::UTC);
        JobInfoModel::TSnapshot job = Sending();
        job.StartDate = job.AutoStartDate = job.PrepareStarted = job.SendStarted = moment;
        job.AutoStart = true;
        // 50 of 100 sent in 50 s: 50 s left after the last result.
        job.LastSentStatisticUpdate = moment.addSecs(50);
        job.Now = moment;
        const QList<Row> rows = Rows(job, locale);
        for (const char* name : {"Job-Start", "Auto-Start am", "Start-Personalisierung", "Sende-Start"})
            QCOMPARE(Value(rows, QString::fromUtf8(name)), text);
        QCOMPARE(Value(rows, "Gesch. Endzeit"), end);
    }

    void styleTexts() {
        QCOMPARE(JobInfoModel::StyleText(esPlainText), QStringLiteral("TEXT"));
        QCOMPARE(JobInfoModel::StyleText(esRTFText), QStringLiteral("RTF"));
        QCOMPARE(JobInfoModel::StyleText(esHTMLSource), QStringLiteral("HTML-Source"));
        QCOMPARE(JobInfoModel::StyleText(esSMS), QStringLiteral("SMS"));
        QCOMPARE(JobInfoModel::StyleText(esHTML), QStringLiteral("HTML"));
    }
};

QTEST_GUILESS_MAIN(tst_JobInfoModel)
#include "tst_JobInfoModel.moc"
