#include "MailingJobActions.h"

#include "DialogService.h"
#include "JobHistoryRows.h"
#include "MailingHistoryRules.h"
#include "QVRecordSetModel.h"
#include "QVException.h"
#include "frmPluginEmailMarketingJobDetail.h"

namespace emailmarketing {

TMailingJobActions::TMailingJobActions(TEmailSenderJobList& AJobs,
                                       TfrmPluginEmailMarketingJobDetail& AJobFrame,
                                       TCreateSendJob ACreateSendJob)
    : FJobs(AJobs), FJobFrame(AJobFrame), FCreateSendJob(std::move(ACreateSendJob)),
      FLang(QStringLiteral("MailingJobActions")) {
    if (!FCreateSendJob)
        throw hostapi::EQVAssertion(QStringLiteral("TMailingJobActions needs CreateSendJob"), __FILE__,
                                    __LINE__);
}

void TMailingJobActions::SaveChanges() {
    if (OnSaveChanges)
        OnSaveChanges();
}

TBaseEmailSender* TMailingJobActions::JobFor(qint64 AReSendJobID, qint64 AReSendJobState, bool& ACreated) {
    ACreated = false;
    TBaseEmailSender* job = FJobs.ByTemplateID(FTemplateID);
    if (job) {
        if (job->ReSendJobID() != AReSendJobID || job->ReSendJobState() != AReSendJobState) {
            hostapi::MessageDlg(FLang.Text(QStringLiteral("IDS_JAROC")), hostapi::mtError, hostapi::mbOK);
            return nullptr;
        }
    } else {
        job = FCreateSendJob(AReSendJobID, AReSendJobState);
        if (!job)
            return nullptr;
        ACreated = true;
    }
    if (FJobFrame.Job() != job)
        FJobFrame.SetJob(job);
    return job;
}

void TMailingJobActions::KillJob(TBaseEmailSender* AJob) {
    if (FJobFrame.Job() == AJob) {
        FJobFrame.KillJob();
        return;
    }
    if (FJobs.IndexOf(AJob) >= 0 && FJobs.TerminateJob(AJob, true))
        FJobs.Delete(AJob);
}

QString TMailingJobActions::StartQuestion(qint64 AReSendJobID, qint64 AReSendJobState) const {
    if (AReSendJobID < 1)
        return FLang.Text(QStringLiteral("IDS_AskStart"));
    const std::optional<TJobHistoryRows::TJob> parent = TJobHistoryRows::Job(AReSendJobID);
    const QString started = parent ? hostapi::ValueDisplayText(parent->StartDate, {}) : QString();
    return FLang
        .Text(AReSendJobState == 1 ? QStringLiteral("IDS_AskReSendSuccess")
                                   : QStringLiteral("IDS_AskReSendFailed"))
        .arg(TJobHistoryRows::ResultsOf(AReSendJobID).OfState(AReSendJobState))
        .arg(started);
}

bool TMailingJobActions::OfferResendOfUnsent(qint64& AReSendJobID, qint64& AReSendJobState) {
    const std::optional<TJobHistoryRows::TJob> last = TJobHistoryRows::LastJob(FTemplateID);
    if (!last)
        return true;
    const TJobHistoryRows::TResults results = TJobHistoryRows::ResultsOf(last->ID);
    const TMailingHistoryRules::TJobOutcome outcome = TMailingHistoryRules::Outcome(
        last->JobState, last->EndDate.isValid(), results.Interrupted, results.Terminated);
    if (outcome != TMailingHistoryRules::joInterrupted && outcome != TMailingHistoryRules::joCancelled)
        return true;
    const QString text =
        FLang
            .Text(outcome == TMailingHistoryRules::joInterrupted ? QStringLiteral("IDS_AskUnsentInterrupted")
                                                                 : QStringLiteral("IDS_AskUnsentCancelled"))
            .arg(hostapi::ValueDisplayText(last->StartDate, {}))
            .arg(results.Unsent())
            .arg(results.Failed);
    switch (hostapi::MessageDlg(text, hostapi::mtConfirmation,
                                hostapi::mbYes | hostapi::mbNo | hostapi::mbCancel, 0, hostapi::mbYes)) {
    case hostapi::mrYes:
        AReSendJobID = last->ID;
        AReSendJobState = TMailingHistoryRules::FailedSentState;
        return true;
    case hostapi::mrNo:
        return true;
    default:
        return false;
    }
}

bool TMailingJobActions::StartSending(qint64 AReSendJobID, qint64 AReSendJobState) {
    SaveChanges();
    if (AReSendJobID < 1 && !FJobs.ByTemplateID(FTemplateID)) {
        qint64 target = AReSendJobID;
        qint64 targetState = AReSendJobState;
        if (!OfferResendOfUnsent(target, targetState))
            return false;
        if (target != AReSendJobID)
            return Start(target, targetState); // the offer named the recipients: no second question
    }
    if (hostapi::MessageDlg(StartQuestion(AReSendJobID, AReSendJobState), hostapi::mtConfirmation,
                            hostapi::mbYes | hostapi::mbNo | hostapi::mbCancel) != hostapi::mrYes)
        return false;
    return Start(AReSendJobID, AReSendJobState);
}

bool TMailingJobActions::Start(qint64 AReSendJobID, qint64 AReSendJobState) {
    bool created = false;
    if (!JobFor(AReSendJobID, AReSendJobState, created))
        return false;
    FJobFrame.Start();
    return true;
}

void TMailingJobActions::ScheduleSending(qint64 AReSendJobID, qint64 AReSendJobState) {
    SaveChanges();
    bool created = false;
    TBaseEmailSender* job = JobFor(AReSendJobID, AReSendJobState, created);
    if (!job)
        return;
    FJobFrame.ShowScheduler();
    TBaseEmailSender* shown = FJobFrame.Job();
    if (shown && shown->CanAction(aeKillIdle) && !shown->AutoStart())
        FJobFrame.KillJob();
    if (OnTemplatesChanged)
        OnTemplatesChanged();
}

void TMailingJobActions::PreviewSending(qint64 AReSendJobID, qint64 AReSendJobState) {
    SaveChanges();
    bool created = false;
    TBaseEmailSender* job = JobFor(AReSendJobID, AReSendJobState, created);
    if (!job)
        return;
    try {
        FJobFrame.Preview(epmPreview);
    } catch (...) {
        if (created)
            KillJob(job);
        throw;
    }
    if (created)
        KillJob(job);
}

void TMailingJobActions::AbortSending() {
    TBaseEmailSender* job = FJobFrame.Job();
    if (!job)
        return;
    const bool idle = job->CanAction(aeKillIdle);
    const hostapi::TModalResult answer =
        idle ? hostapi::MessageDlg(FLang.Text(QStringLiteral("IDS_KillJob")), hostapi::mtConfirmation,
                                   hostapi::mbYes | hostapi::mbNo, 0, hostapi::mbNo)
             : hostapi::MessageDlg(FLang.Text(QStringLiteral("IDS_NotIdle")), hostapi::mtWarning,
                                   hostapi::mbYes | hostapi::mbNo, 0, hostapi::mbNo);
    if (answer == hostapi::mrYes)
        FJobFrame.KillJob();
}

} // namespace emailmarketing
