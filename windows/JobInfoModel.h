#pragma once

#include "BaseEmailSender.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>

namespace hostapi {
class TVRNLang;
}

namespace emailmarketing {

// What the job detail view shows of one job, without widgets: the rows of the info list, the
// estimates, the captions and the progress gauges, from a snapshot of the job and its clock. Texts
// come from the table "JobInfoModel"; dates, numbers and durations follow the regional settings.
class JobInfoModel {
public:
    // The job's figures as read once per refresh.
    struct TSnapshot {
        TEmailStyle EmailStyle = esPlainText;
        QString Subject;
        QDateTime StartDate;
        bool AutoStart = false;
        QDateTime AutoStartDate;
        // The state read at the start of the refresh, and the state read again for the delay rows.
        TJobStateSet State;
        TJobStateSet CurrentState;
        QDateTime PrepareStarted;
        int PrepareCount = 0;
        int SendCount = 0;
        QDateTime SendStarted;
        QDateTime LastSentStatisticUpdate;
        int SentCount = 0;
        int SentRetryCount = 0;
        int SentFailedCount = 0;
        int SentUnits = 0;
        double CurrentDelay = 0;
        // Why the results cannot be stored (the senders wait); empty while they can.
        QString StoreError;
        // Of the job's list (global fallbacks included); 0 without a list.
        int SendThreads = 0;
        int UnitDelay = 0;
        bool SendPerUnits = false;
        int MailsPerUnit = 0;
        // The job's clock at the refresh.
        QDateTime Now;
    };

    struct TRow {
        QString Name;
        QString Value;
        bool operator==(const TRow&) const = default;
    };

    struct TEstimate {
        qint64 TimePerMailMs = 0;    // 0 when nothing was sent
        qint64 RemainingSeconds = 0; // 0: no estimate shown
    };

    // How far the personalisation or the sending of the run has come.
    enum TPhase { phNone, phRunning, phAborting, phEnded, phAborted };

    // The panels below the list.
    struct TPanels {
        bool PrepareVisible = false;
        bool SendVisible = false;
        // The pause state while sending runs; empty when the label is hidden.
        QString Delay;
        // A gauge whose maximum is 0 shows that the total is not known yet; an ended phase is full.
        int PrepareMaximum = 0;
        int PreparePosition = 0;
        int SendMaximum = 0;
        int SendPosition = 0;
        // The captions beside the gauges.
        QString PrepareCaption;
        QString SendCaption;
        bool operator==(const TPanels&) const = default;
    };

    static TSnapshot Snapshot(const TBaseEmailSender& AJob);

    static TPhase PreparePhase(const TSnapshot& AJob);
    static TPhase SendPhase(const TSnapshot& AJob);

    static QList<TRow> Rows(const TSnapshot& AJob, const QLocale& ALocale, const hostapi::TVRNLang& ALang);
    static TPanels Panels(const TSnapshot& AJob, const QLocale& ALocale, const hostapi::TVRNLang& ALang);

    // Messages the run sends: the prepared documents once the personalisation has ended, before
    // that the recipients to personalise.
    static int MessagesToSend(const TSnapshot& AJob);
    static TEstimate Estimate(const TSnapshot& AJob);
    // A span of seconds in days, hours, minutes and seconds, leading zero units left out:
    // "1 min 19 s", "2 Tage 0 h 0 min 5 s".
    static QString RemainingText(qint64 ASeconds, const hostapi::TVRNLang& ALang);
    // Messages per minute between SendStarted and LastSentStatisticUpdate; false when nothing was
    // sent or the span is zero.
    static bool Throughput(const TSnapshot& AJob, double& APerMinute);

    // A float with two decimals in the locale's decimal separator, without group separators.
    static QString TwoDecimals(double AValue, const QLocale& ALocale);
    // Absolute minutes between two moments (0 when one is missing).
    static double MinutesBetween(const QDateTime& AFrom, const QDateTime& ATo);
    static QString StyleText(TEmailStyle AStyle);
};

} // namespace emailmarketing
