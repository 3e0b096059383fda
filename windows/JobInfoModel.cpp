#include "JobInfoModel.h"

#include "RegionalSettings.h"
#include "VRNLang.h"

#include <QtMath>

#include <algorithm>
#include <cmath>

namespace emailmarketing {

namespace {

QString T(const hostapi::TVRNLang& ALang, const char* AId) {
    return ALang.Text(QLatin1String(AId));
}

QString DateAndTime(const QDateTime& AValue, const QLocale& ALocale) {
    return hostapi::RegionalSettings::DateTimeText(AValue, ALocale);
}

QString MinutesText(const QDateTime& AFrom, const QDateTime& ATo, const QLocale& ALocale,
                    const hostapi::TVRNLang& ALang) {
    return T(ALang, "IDS_Minutes")
        .arg(JobInfoModel::TwoDecimals(JobInfoModel::MinutesBetween(AFrom, ATo), ALocale));
}

QString PhaseText(JobInfoModel::TPhase APhase, const hostapi::TVRNLang& ALang) {
    switch (APhase) {
    case JobInfoModel::phRunning:
        return T(ALang, "IDS_Running");
    case JobInfoModel::phAborting:
        return T(ALang, "IDS_Aborting");
    case JobInfoModel::phEnded:
        return T(ALang, "IDS_Ended");
    case JobInfoModel::phAborted:
        return T(ALang, "IDS_Aborted");
    case JobInfoModel::phNone:
        break;
    }
    return {};
}

bool Stopping(const TJobStateSet& AState) {
    return AState.ContainsAny({jsTerminateing, jsTerminated});
}

// A gauge of ADone of ATotal: while the phase runs as it stands (a total of 0 shows that it is not
// known yet), an ended phase full, an aborted one where it stopped.
void Gauge(JobInfoModel::TPhase APhase, int ATotal, int ADone, int& AMaximum, int& APosition) {
    switch (APhase) {
    case JobInfoModel::phEnded:
        AMaximum = std::max(ATotal, 1);
        APosition = AMaximum;
        return;
    case JobInfoModel::phAborted:
        AMaximum = std::max(ATotal, 1);
        APosition = std::clamp(ADone, 0, AMaximum);
        return;
    default:
        AMaximum = std::max(ATotal, 0);
        APosition = AMaximum > 0 ? std::clamp(ADone, 0, AMaximum) : 0;
        return;
    }
}

} // namespace

JobInfoModel::TSnapshot JobInfoModel::Snapshot(const TBaseEmailSender& AJob) {
    TSnapshot s;
    s.EmailStyle = AJob.EmailStyle();
    s.Subject = AJob.Subject();
    s.StartDate = AJob.StartDate();
    s.AutoStart = AJob.AutoStart();
    s.AutoStartDate = AJob.AutoStartDate();
    s.State = AJob.State();
    s.PrepareStarted = AJob.PrepareStarted();
    s.PrepareCount = AJob.PrepareCount();
    s.SendCount = AJob.SendCount();
    s.SendStarted = AJob.SendStarted();
    s.LastSentStatisticUpdate = AJob.LastSentStatisticUpdate();
    s.SentCount = AJob.SentCount();
    s.SentRetryCount = AJob.SentRetryCount();
    s.SentFailedCount = AJob.SentFailedCount();
    s.SentUnits = AJob.SentUnits();
    if (const std::shared_ptr<TEmailListItem> list = AJob.DestinationList()) {
        s.SendThreads = list->SendThreads();
        s.UnitDelay = list->UnitDelay();
        s.SendPerUnits = list->SendPerUnits();
        s.MailsPerUnit = list->MailsPerUnit();
    }
    s.CurrentState = AJob.State();
    s.CurrentDelay = s.CurrentState.Contains(jsDelayd) ? AJob.CurrentDelay() : 0;
    s.StoreError = AJob.SentListStoreError();
    s.Now = AJob.Now();
    return s;
}

namespace {

// A phase runs while ARunning is set, has ended once AEnded is set, and was aborted when the job was
// terminated after the phase had started.
JobInfoModel::TPhase PhaseOf(const TJobStateSet& AState, TJobState ARunning, TJobState AEnded,
                             const QDateTime& AStarted) {
    if (AState.Contains(ARunning))
        return Stopping(AState) ? JobInfoModel::phAborting : JobInfoModel::phRunning;
    if (AState.Contains(AEnded))
        return JobInfoModel::phEnded;
    if (Stopping(AState) && AStarted.isValid())
        return JobInfoModel::phAborted;
    return JobInfoModel::phNone;
}

} // namespace

JobInfoModel::TPhase JobInfoModel::PreparePhase(const TSnapshot& AJob) {
    return PhaseOf(AJob.State, jsPreparing, jsPrepared, AJob.PrepareStarted);
}

JobInfoModel::TPhase JobInfoModel::SendPhase(const TSnapshot& AJob) {
    return PhaseOf(AJob.State, jsSending, jsSent, AJob.SendStarted);
}

QString JobInfoModel::StyleText(TEmailStyle AStyle) {
    switch (AStyle) {
    case esPlainText:
        return QStringLiteral("TEXT");
    case esRTFText:
        return QStringLiteral("RTF");
    case esHTMLSource:
        return QStringLiteral("HTML-Source");
    case esSMS:
        return QStringLiteral("SMS");
    case esHTML:
        return QStringLiteral("HTML");
    }
    return QString::number(int(AStyle));
}

QString JobInfoModel::TwoDecimals(double AValue, const QLocale& ALocale) {
    QLocale locale = ALocale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(AValue, 'f', 2);
}

double JobInfoModel::MinutesBetween(const QDateTime& AFrom, const QDateTime& ATo) {
    if (!AFrom.isValid() || !ATo.isValid())
        return 0;
    return std::abs(double(AFrom.msecsTo(ATo))) / 60000.0;
}

int JobInfoModel::MessagesToSend(const TSnapshot& AJob) {
    return PreparePhase(AJob) == phEnded ? AJob.SendCount : AJob.PrepareCount;
}

JobInfoModel::TEstimate JobInfoModel::Estimate(const TSnapshot& AJob) {
    TEstimate e;
    const qint64 n = AJob.SentCount;
    const qint64 left = std::max<qint64>(qint64(MessagesToSend(AJob)) - n, 0);
    const qint64 span = AJob.SendStarted.isValid() && AJob.LastSentStatisticUpdate.isValid()
                            ? AJob.SendStarted.msecsTo(AJob.LastSentStatisticUpdate)
                            : 0;
    double remaining = 0;
    if (n > 0) {
        const double perMail = double(span) / double(n);
        e.TimePerMailMs = qRound64(perMail);
        remaining = double(qRound64(perMail * double(left) / 1000.0));
    }
    // The pauses between the units still to send; a unit size of 0 sends no units.
    if (AJob.UnitDelay > 0 && AJob.SendPerUnits && AJob.MailsPerUnit > 0)
        remaining += double(qRound64(double(left) / double(AJob.MailsPerUnit) * (AJob.UnitDelay * 60.0)));
    e.RemainingSeconds = qint64(remaining);
    return e;
}

QString JobInfoModel::RemainingText(qint64 ASeconds, const hostapi::TVRNLang& ALang) {
    const qint64 d = ASeconds / 86400;
    const qint64 h = ASeconds % 86400 / 3600;
    const qint64 m = ASeconds % 3600 / 60;
    const qint64 s = ASeconds % 60;
    QStringList parts;
    if (d > 0)
        parts << T(ALang, d == 1 ? "IDS_Day" : "IDS_Days").arg(d);
    if (!parts.isEmpty() || h > 0)
        parts << T(ALang, "IDS_Hours").arg(h);
    if (!parts.isEmpty() || m > 0)
        parts << T(ALang, "IDS_MinutesShort").arg(m);
    parts << T(ALang, "IDS_Seconds").arg(s);
    return parts.join(QLatin1Char(' '));
}

bool JobInfoModel::Throughput(const TSnapshot& AJob, double& APerMinute) {
    if (AJob.SentCount <= 0 || !AJob.SendStarted.isValid() || !AJob.LastSentStatisticUpdate.isValid())
        return false;
    const double minutes = MinutesBetween(AJob.SendStarted, AJob.LastSentStatisticUpdate);
    if (minutes <= 0)
        return false;
    APerMinute = double(AJob.SentCount) / minutes;
    return true;
}

QList<JobInfoModel::TRow> JobInfoModel::Rows(const TSnapshot& AJob, const QLocale& ALocale,
                                             const hostapi::TVRNLang& ALang) {
    const TJobStateSet s = AJob.State;
    const auto number = [](qint64 AValue) { return QString::number(AValue); };
    QList<TRow> rows;
    const auto add = [&](const char* AId, const QString& AValue) { rows.append({T(ALang, AId), AValue}); };
    add("IDS_RowFormat", StyleText(AJob.EmailStyle));
    add("IDS_RowSubject", AJob.Subject);
    add("IDS_RowJobStart", DateAndTime(AJob.StartDate, ALocale));
    add("IDS_RowJobAge", MinutesText(AJob.StartDate, AJob.Now, ALocale, ALang));
    if (AJob.AutoStart)
        add("IDS_RowAutoStart", DateAndTime(AJob.AutoStartDate, ALocale));
    if (s.Contains(jsRegisterServiceFetching))
        add("IDS_RowRegisterService", T(ALang, "IDS_Running"));
    else if (s.Contains(jsRegisterServiceFetched))
        add("IDS_RowRegisterService", T(ALang, "IDS_Ended"));
    if (const TPhase phase = PreparePhase(AJob); phase != phNone) {
        add("IDS_RowPrepareStart", DateAndTime(AJob.PrepareStarted, ALocale));
        add("IDS_RowPrepareTime", MinutesText(AJob.PrepareStarted, AJob.Now, ALocale, ALang));
        add("IDS_RowPrepareState", PhaseText(phase, ALang));
        add("IDS_RowRecipients", number(AJob.PrepareCount));
        add("IDS_RowPersonalised", number(AJob.SendCount));
    }
    const TPhase sending = SendPhase(AJob);
    if (sending == phNone)
        return rows;
    const TEstimate estimate = Estimate(AJob);
    add("IDS_RowSendStart", DateAndTime(AJob.SendStarted, ALocale));
    add("IDS_RowSendTime", MinutesText(AJob.SendStarted, AJob.Now, ALocale, ALang));
    add("IDS_RowSendState", PhaseText(sending, ALang));
    add("IDS_RowSendThreads", number(AJob.SendThreads));
    add("IDS_RowSent", number(AJob.SentCount));
    add("IDS_RowRetries", number(AJob.SentRetryCount));
    add("IDS_RowFailed", number(AJob.SentFailedCount));
    add("IDS_RowTimePerMail", T(ALang, "IDS_Milliseconds").arg(number(estimate.TimePerMailMs)));
    // Only a run that goes on has time left.
    if (sending == phRunning && estimate.RemainingSeconds > 0) {
        add("IDS_RowRemaining", RemainingText(estimate.RemainingSeconds, ALang));
        add("IDS_RowEnd",
            DateAndTime(AJob.LastSentStatisticUpdate.addSecs(estimate.RemainingSeconds), ALocale));
    }
    double perMinute = 0;
    if (Throughput(AJob, perMinute))
        add("IDS_RowThroughput", T(ALang, "IDS_PerMinute").arg(TwoDecimals(perMinute, ALocale)));
    add("IDS_RowUnits", number(AJob.SentUnits));
    if (!AJob.StoreError.isEmpty())
        add("IDS_RowStoreError", AJob.StoreError);
    if (sending == phRunning) {
        if (AJob.CurrentState.Contains(jsDelayd))
            add("IDS_RowPause", T(ALang, "IDS_PauseMinutes").arg(TwoDecimals(AJob.CurrentDelay, ALocale)));
        else if (AJob.CurrentState.Contains(jsThrottling))
            add("IDS_RowThrottling", T(ALang, "IDS_Active"));
    }
    return rows;
}

JobInfoModel::TPanels JobInfoModel::Panels(const TSnapshot& AJob, const QLocale& ALocale,
                                           const hostapi::TVRNLang& ALang) {
    TPanels p;
    const TPhase preparing = PreparePhase(AJob);
    const TPhase sending = SendPhase(AJob);
    p.SendVisible = sending != phNone;
    p.PrepareVisible = p.SendVisible || preparing != phNone;
    if (p.SendVisible) {
        if (sending == phAborting)
            p.Delay = T(ALang, "IDS_DelayAborting");
        else if (sending == phRunning && !AJob.StoreError.isEmpty())
            p.Delay = T(ALang, "IDS_DelayStoreError");
        else if (sending == phRunning && AJob.CurrentState.Contains(jsDelayd))
            p.Delay = T(ALang, "IDS_DelayPause").arg(TwoDecimals(AJob.CurrentDelay, ALocale));
        else if (sending == phRunning && AJob.CurrentState.Contains(jsThrottling))
            p.Delay = T(ALang, "IDS_DelayThrottling");
        else if (sending == phRunning)
            p.Delay = T(ALang, "IDS_DelaySending");
        p.SendCaption = T(ALang, sending == phEnded     ? "IDS_SendDone"
                                 : sending == phAborted ? "IDS_SendAborted"
                                                        : "IDS_SendProgress");
        Gauge(sending, MessagesToSend(AJob), AJob.SentCount, p.SendMaximum, p.SendPosition);
    }
    if (p.PrepareVisible) {
        p.PrepareCaption = T(ALang, preparing == phEnded     ? "IDS_PrepareDone"
                                    : preparing == phAborted ? "IDS_PrepareAborted"
                                                             : "IDS_PrepareProgress");
        Gauge(preparing, AJob.PrepareCount, AJob.SendCount, p.PrepareMaximum, p.PreparePosition);
    }
    return p;
}

} // namespace emailmarketing
