#include "MailingHistoryRules.h"

#include "PelmarisPlugin.h"
#include "VRNLang.h"

namespace emailmarketing {

QString TMailingHistoryRules::JobTypeDescr(const hostapi::TVRNLang& ALang, qint64 AParentJobID,
                                           int AParentJobState) {
    if (AParentJobID < 1)
        return ALang.Text(QStringLiteral("IDS_STDL"));
    return ALang.Text(QStringLiteral("IDS_PJOBD"))
        .arg(ALang.Text(AParentJobState == 1 ? QStringLiteral("IDS_PJOK") : QStringLiteral("IDS_PJFL")));
}

TMailingHistoryRules::TJobOutcome TMailingHistoryRules::Outcome(int AJobState, bool AEnded,
                                                                qint64 AInterrupted, qint64 ATerminated) {
    if (AJobState == 2)
        return joSent;
    if (!AEnded)
        return joRunning;
    if (AInterrupted > 0)
        return joInterrupted;
    if (ATerminated > 0)
        return joCancelled;
    return joNotCompleted;
}

QString TMailingHistoryRules::OutcomeText(const hostapi::TVRNLang& ALang, TJobOutcome AOutcome,
                                          qint64 AUnsent) {
    switch (AOutcome) {
    case joRunning:
        return ALang.Text(QStringLiteral("IDS_JobRunning"));
    case joSent:
        return ALang.Text(QStringLiteral("IDS_JobSent"));
    case joInterrupted:
        return ALang.Text(QStringLiteral("IDS_JobInterrupted")).arg(AUnsent);
    case joCancelled:
        return ALang.Text(QStringLiteral("IDS_JobCancelled")).arg(AUnsent);
    case joNotCompleted:
        break;
    }
    return ALang.Text(QStringLiteral("IDS_JobNotCompleted"));
}

QString TMailingHistoryRules::OutcomeHint(const hostapi::TVRNLang& ALang, TJobOutcome AOutcome,
                                          qint64 AUnsent) {
    if (AOutcome == joInterrupted)
        return ALang.Text(QStringLiteral("IDS_HintInterrupted")).arg(AUnsent);
    if (AOutcome == joCancelled)
        return ALang.Text(QStringLiteral("IDS_HintCancelled")).arg(AUnsent);
    return {};
}

TMailingHistoryRules::TGridActions TMailingHistoryRules::GridActions(bool AHistoryActive, bool AListOpen,
                                                                     int ARowCount, bool AJobViewHoldsJob) {
    TGridActions actions;
    if (!AHistoryActive || !AListOpen || ARowCount < 1)
        return actions;
    actions.Preview = true;
    actions.Scheduled = true;
    actions.Resend = !AJobViewHoldsJob;
    return actions;
}

void TMailingHistoryRules::SetSubscription(const QList<qint64>& AAddressIDs, bool ASubscribed,
                                           const std::function<void(qint64, bool)>& ASet) {
    for (const qint64 id : AAddressIDs)
        ASet(id, ASubscribed);
}

QColor TMailingHistoryRules::RowColor(bool ARegisterServiceFilterEnabled, bool ASelected,
                                      const QVariant& AIsActive) {
    if (!ARegisterServiceFilterEnabled || ASelected)
        return {};
    return hostapi::TPelmarisPlugin::StateColor(AIsActive);
}

} // namespace emailmarketing
