#pragma once

#include "DroppedRecipients.h"
#include "EngineMessages.h"
#include "EmailAttachement.h"
#include "EmailDocument.h"
#include "EmailListItem.h"
#include "JobThreads.h"
#include "JobActionRules.h"
#include "JobDocuments.h"
#include "JobStateSet.h"
#include "MacroEngine.h"
#include "MethodeCallThread.h"
#include "PluginBaseComponent.h"
#include "SchedulePlugin.h"
#include "RecipientPreparation.h"
#include "ReplacerCancellation.h"
#include "RunOutcome.h"
#include "SendStatistics.h"
#include "SendWaitGate.h"
#include "SenderCounters.h"
#include "SentListResults.h"
#include "SenderJob.h"
#include "SenderTransports.h"
#include "SharedJobState.h"
#include "UnitDelayClaim.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace hostapi {
class IExtFuncPluginRegisterService;
class TDBFieldSchema;
class TQVRecordSet;
}

namespace emailmarketing {

class TDocumentPreparer;
class TCustomMessageSender;
class TJobProcessLock;
class TSentListWriter;
struct TSenderLists;

class TBaseEmailSender;
using TJobNotifyEvent = std::function<void(TBaseEmailSender& Sender)>;


// One run of one template to one distribution list: its data, its state set, the actions the state
// allows and the entry points. The base class answers neutrally; TLocalEmailSender is the job.
//
// Free a job with FreeJob (never delete it directly): its destruction steps run while the whole
// object, with its thread methods, is still alive.
class TBaseEmailSender : public hostapi::TPluginBaseComponent {
    Q_OBJECT

public:
    TBaseEmailSender(QObject* AOwner, qint32 ATemplateID, std::shared_ptr<TEmailListItem> ADestList,
                     TEmailStyle AEmailStyle);
    ~TBaseEmailSender() override;

    // Runs the destruction steps, then deletes the job.
    static void FreeJob(TBaseEmailSender* AJob);
    // The error text of the documents that a termination leaves unsent (stored in English: the
    // windows show it translated).
    static QString TerminatedText();

    std::shared_ptr<TEmailListItem> DestinationList() const { return FDestinationList; }
    void SetDestinationList(std::shared_ptr<TEmailListItem> value) { FDestinationList = std::move(value); }
    QString Subject() const { return FSubject; }
    void SetSubject(const QString& value) { FSubject = value; }
    QString Content() const { return FContent; }
    void SetContent(const QString& value) { FContent = value; }
    TEmailStyle EmailStyle() const { return FEmailStyle; }
    void SetEmailStyle(TEmailStyle value) { FEmailStyle = value; }
    QStringList& InlineFileList() { return FInlineFileList; }
    TAttachementList& Attachements() { return FAttachements; }
    QList<TUsedMakro>& UsedMakros() { return FUsedMakros; }
    qint32 TemplateID() const { return FTemplateID; }
    QString TempDirectory() const { return FTempDirectory; }
    void SetTempDirectory(const QString& value) { FTempDirectory = value; }
    QString DNSServer() const { return FDNSServer; }
    void SetDNSServer(const QString& value) { FDNSServer = value; }
    TJobNotifyEvent OnWaitCallBack() const { return FOnWaitCallBack; }
    void SetOnWaitCallBack(TJobNotifyEvent value) { FOnWaitCallBack = std::move(value); }
    TJobNotifyEvent OnDestroyJob() const { return FOnDestroyJob; }
    void SetOnDestroyJob(TJobNotifyEvent value) { FOnDestroyJob = std::move(value); }
    QString HTMLContent() const { return FHTMLContent; }
    void SetHTMLContent(const QString& value) { FHTMLContent = value; }
    qint64 SuccessTemplateStateID() const { return FSuccessTemplateStateID; }
    void SetSuccessTemplateStateID(qint64 value) { FSuccessTemplateStateID = value; }
    qint64 ReSendJobID() const { return FReSendJobID; }
    void SetReSendJobID(qint64 value) { FReSendJobID = value; }
    qint64 ReSendJobState() const { return FReSendJobState; }
    void SetReSendJobState(qint64 value) { FReSendJobState = value; }
    QString CCList() const { return FCCList; }
    void SetCCList(const QString& value) { FCCList = value; }
    QString BCCList() const { return FBCCList; }
    void SetBCCList(const QString& value) { FBCCList = value; }

    // Time source of every wait and schedule of the job (default: the system clock).
    QDateTime Now() const;
    // Now() in milliseconds since the epoch, without reading the local zone.
    qint64 NowMSecs() const;
    hostapi::ScheduleClock Clock() const { return FClock; }
    void SetClock(hostapi::ScheduleClock value) { FClock = std::move(value); }

    virtual TJobStateSet State() const;
    virtual void SetState(TJobStateSet value);
    // Adds or removes states in one step.
    virtual void AddState(TJobStateSet AStates);
    virtual void RemoveState(TJobStateSet AStates);
    // Reads and changes the state set in one step; an exception from AChange changes nothing.
    virtual void ModifyState(const std::function<void(TJobStateSet&)>& AChange);
    virtual QDateTime StartDate() const;
    virtual int PrepareCount() const;
    // Recipients that the last preparation dropped (no document, no sent-list row).
    virtual int DroppedCount() const;
    virtual int SendCount() const;
    virtual int SentCount() const;
    virtual int SentFailedCount() const;
    virtual int SentRetryCount() const;
    virtual TEmailDocument* GetSendMails(int Index) const;
    virtual int SendStackCount() const;
    virtual QDateTime LastSentStatisticUpdate() const;
    virtual QDateTime SendStarted() const;
    virtual int SentUnits() const;
    virtual QDateTime PrepareStarted() const;
    virtual int FailedMailsCount() const;
    virtual TEmailDocument* GetFailedMails(int Index) const;
    virtual bool AutoStart() const;
    virtual QDateTime AutoStartDate() const;
    virtual void SetAutoStart(bool value);
    virtual void SetAutoStartDate(const QDateTime& value);
    // Minutes (with fraction) between now and the end of the unit delay.
    virtual double CurrentDelay() const;
    // Why the results of the send cannot be stored while they cannot (the senders wait); empty
    // otherwise.
    virtual QString SentListStoreError() const;
    // What the last completed send run achieved; none while no run has completed.
    virtual std::optional<TRunOutcome> RunOutcome() const;

    virtual void InitializeData();
    virtual void ResetData();
    // Drops the documents of a preview (holding jsPreparedPreview or jsPreparingPreview); unlike
    // ResetData the job stays scheduled (AutoStart and AutoStartDate are kept).
    virtual void DropPreviewDocuments();
    // Asks the job to end; with WaitFor waits until jsTerminated is set and raises
    // "Timeout while waiting for termination state!" after 30 s on the job's clock.
    virtual bool Terminate(bool WaitFor);

    // The checks of Prepare, PreparePreview and Send and the state change that claims the action
    // are one step, so of two concurrent calls one is refused. A Prepare or PreparePreview that fails
    // before its thread runs leaves the state as it was.
    void Prepare();
    // Prepares a preview and waits until the preparation has ended (then jsPreparingPreview is
    // clear): at most 60 s without OnWaitCallBack, with one until the preparation ends or
    // AbortPreviewPreparing is called.
    void PreparePreview();
    void AbortPreviewPreparing();
    void Send();
    bool CanAction(TEMLAction AAction) const;

    // Stored form "%NAME%" <-> editor form "[Caption]" of the fields of SchemaName (case-insensitive).
    static QString ReplaceFieldMacros(const QString& SchemaName, const QString& AText, bool FieldsToCaption,
                                      const hostapi::TDBFieldSchema& ADBFieldSchema);
    // The same for a list: its schema's fields, its own macros, its schema macros, then the
    // predefined macros. AText unchanged without a list.
    static QString ReplaceFieldMacros(const QString& AText, bool FieldsToCaption, const TEmailListItem* AEmailList,
                                      const hostapi::TDBFieldSchema& ADBFieldSchema);

    // Predefined macros (name, editor caption) in their fixed order.
    static const QList<QPair<QString, QString>>& PredefinedMacros();

signals:
    // Emitted on the thread that changed the job: its state set changed, or the preparation has
    // counted its recipients. Receivers on another thread connect queued.
    void StateChanged();

protected:
    virtual void DoPrepare();
    virtual void DoPreparePreview();
    virtual void DoSend();
    virtual void ProcessTerminate();
    // Destruction steps that need the whole object; FreeJob runs them before deleting.
    virtual void BeforeDestruction();

    // Waits until the preparation has ended, the wait is aborted or ARounds 10 ms rounds on the
    // job's clock are over (-1: no limit); answers whether AState is set.
    bool WaitForJobState(TJobState AState, int ARounds);
    // Blocks the caller until the state set may have changed, at most AMaxMs milliseconds.
    virtual void WaitForStateChange(int AMaxMs);

    // Clears TempDirectory when it is a folder strictly inside the system's temporary folder (not a
    // link); anything else is left alone.
    void ClearTempDirectory();

private:
    void StartPreparation(bool APreview);

    std::shared_ptr<TEmailListItem> FDestinationList;
    QString FSubject;
    QString FContent;
    TEmailStyle FEmailStyle;
    QStringList FInlineFileList;
    TAttachementList FAttachements;
    QList<TUsedMakro> FUsedMakros;
    qint32 FTemplateID;
    QString FTempDirectory;
    QString FDNSServer;
    TJobNotifyEvent FOnWaitCallBack;
    TJobNotifyEvent FOnDestroyJob;
    QString FHTMLContent;
    qint64 FSuccessTemplateStateID = 0;
    std::atomic<bool> FPreviewPreparingAborting{false};
    qint64 FReSendJobID = -1;
    qint64 FReSendJobState = -1;
    QString FCCList;
    QString FBCCList;
    hostapi::ScheduleClock FClock;
};

// The send job. Its state set, its documents, its unit delay and what its sender threads count
// together are units with their own synchronisation (TSharedJobState, TJobDocuments,
// TUnitDelayClaim, TSenderCounters); the state lock is never held while another lock is taken.
//
// The job owns its prepare thread and its sender threads and joins them before it is destroyed.
// The thread bodies are the virtual methods PrepareThreadExecute and SendThreadExecute; a sender
// thread sees the job through ISenderJob.
class TLocalEmailSender : public TBaseEmailSender, public ISenderJob {
    Q_OBJECT

public:
    TLocalEmailSender(QObject* AOwner, qint32 ATemplateID, std::shared_ptr<TEmailListItem> ADestList,
                      TEmailStyle AEmailStyle);
    ~TLocalEmailSender() override;

    // The job's data as a sender thread sees it (ISenderJob).
    std::shared_ptr<TEmailListItem> DestinationList() const override {
        return TBaseEmailSender::DestinationList();
    }
    TEmailStyle EmailStyle() const override { return TBaseEmailSender::EmailStyle(); }
    QString DNSServer() const override { return TBaseEmailSender::DNSServer(); }
    QDateTime Now() const override { return TBaseEmailSender::Now(); }

    TJobStateSet State() const override { return FState.Value(); }
    void SetState(TJobStateSet value) override;
    // Single write-locked changes of the state set.
    void AddState(TJobStateSet AStates) override;
    void RemoveState(TJobStateSet AStates) override;
    void ModifyState(const std::function<void(TJobStateSet&)>& AChange) override;

    QDateTime StartDate() const override { return FStartDate; }
    int PrepareCount() const override { return FPrepareCount; }
    int SendCount() const override { return FDocuments.Count(); }
    int SentCount() const override { return FSendStatistics.SentCount(); }
    int SentFailedCount() const override { return FSendStatistics.SentFailedCount(); }
    int SentRetryCount() const override { return FSendStatistics.SentRetryCount(); }
    TEmailDocument* GetSendMails(int Index) const override { return FDocuments.At(Index); }
    int SendStackCount() const override { return FDocuments.StackCount(); }
    QDateTime LastSentStatisticUpdate() const override { return FSendStatistics.LastUpdate(); }
    QDateTime SendStarted() const override { return FSendStarted; }
    int SentUnits() const override { return FSendStatistics.SentUnits(); }
    QDateTime PrepareStarted() const override { return FPrepareStarted; }
    int FailedMailsCount() const override { return FDocuments.FailedCount(); }
    TEmailDocument* GetFailedMails(int Index) const override { return FDocuments.Failed(Index); }
    bool AutoStart() const override { return FAutoStart; }
    QDateTime AutoStartDate() const override { return FAutoStartDate; }
    void SetAutoStart(bool value) override { FAutoStart = value; }
    void SetAutoStartDate(const QDateTime& value) override { FAutoStartDate = value; }

    qint32 JobDBID() const { return FJobDBID; }
    // No usable address, a mandatory attachment not loaded, or the recipient's preparation raised.
    int DroppedCount() const override { return FPreparation.Dropped().Count(); }

    // Fills ADocument for record RecNo of the recipient record set: address, attachments and every
    // used macro (see TDocumentPreparer). False: the recipient is skipped. Prepare thread only.
    bool PrepareDocument(TEmailDocument* ADocument, int RecNo, const hostapi::TQVRecordSet& ARecords,
                         const TAttachementList& AAttachements);

    void InitializeData() override;
    void ResetData() override;
    void DropPreviewDocuments() override;
    bool Terminate(bool WaitFor) override;

    // The job list's timer entry. A sent job (not terminating) frees itself: answers True, and the
    // object must not be touched any more. Otherwise starts a due auto-start job.
    bool ExecuteTimerFunc();

    double CurrentDelay() const override;
    QString SentListStoreError() const override { return FResults.StoreError(); }
    std::optional<TRunOutcome> RunOutcome() const override;
    // Wakes the idle sender threads: a new packet is on the send stack, or the preparation ended.
    void ResumeSenders();

    // The file that holds the texts of the prepared documents: its size in bytes (0: none) and its
    // name ("" : none). Read while no preparation runs.
    qint64 SpillFileSize() const { return FPreparation.SpillFileSize(); }
    QString SpillFileName() const { return FPreparation.SpillFileName(); }

    // True while a thread of the job has not ended.
    bool ThreadsAlive() const { return FThreads.Alive(); }
    // Number of sender threads that have not passed their completion step.
    int SenderThreadCount() const { return FThreads.SenderCount(); }

protected:
    void DoPrepare() override;
    void DoPreparePreview() override;
    void DoSend() override;
    void ProcessTerminate() override;
    void BeforeDestruction() override;
    void WaitForStateChange(int AMaxMs) override { FState.WaitForChange(AMaxMs); }

    // Thread bodies and the database rows of the job, filled in by the preparation, the sender
    // threads and the result logging.
    virtual void PrepareThreadExecute(TMethodeCallThread& CallingThread);
    virtual void SendThreadExecute(TMethodeCallThread& CallingThread);
    // Writes the job's "emljobs" row at the start of a preparation: every run but a preview gets a
    // row of its own (an open row of an earlier run is closed first); a preview has none (id -1).
    virtual void WriteJobRow();
    // Appends the documents of APacket (when given) to the send stack in order and empties it; with
    // AResume wakes the sender threads. Called on the prepare thread, and for the packets that filled
    // while the pending rows were written on the pass's thread at their commit (never at once).
    virtual void PushPacket(QList<TEmailDocument*>* APacket, bool AResume);
    // The register service module's interface for the fetch before preparing; nullptr when the
    // module is not loaded.
    virtual hostapi::IExtFuncPluginRegisterService* RegisterServiceInterface();
    // Called on the prepare thread before the recipient at position ARecNo of the selection is
    // prepared (a seam for tests that hold the preparation at a recipient).
    virtual void BeforePrepareRecipient(int ARecNo);
    // Called on the thread of the pending-row pass after each page of pending sent-list rows, with the
    // rows written so far, before they are committed (a seam for tests that end the process or hold
    // the pass there).
    virtual void PendingRowsWritten(int ACount);
    // Writes the job's end rows when it is destroyed.
    virtual void WriteJobEndRows();
    // Closes the job's "emljobs" row (jobstate 1, end date now) when a reset discards the run.
    virtual void CloseJobRow();
    // Cancels the blocking work of the job's threads (transports, child processes) before they are
    // joined at destruction.
    virtual void CancelBlockingWork();
    // Starts the sender threads of DoSend; the first is the root.
    virtual void StartSendThreads();

    // Creates and starts a worker thread running AMethode; a sender thread is kept in the sender
    // thread list, otherwise it becomes the prepare thread. The completion of a sender thread takes
    // it out of the list, and the last one to leave removes jsSending (unless DoSend is still
    // starting threads). Raises EQVException once the job is being freed.
    TMethodeCallThread& StartWorkerThread(bool ASender, bool AIsRoot, QThread::Priority APriority,
                                          TObjProcedure AMethode, TObjFinalProcedure AFinalize);
    // Appends a prepared document (owned by the job) to the document list and the send stack.
    void AddPreparedDocument(std::unique_ptr<TEmailDocument> ADocument);
    void ClearSendStatistics(bool AKeepRetries = false);
    void FreeDocuments();
    // Joins every thread of the job, also those started while it joins.
    void JoinThreads();
    // Called on a worker thread right after its completion step, before the thread ends (a seam for
    // tests that hold a thread there).
    virtual void CompletionStepDone(TMethodeCallThread& AThread);
    void SetJobDBID(qint32 value) { FJobDBID = value; }

    // ---- sender threads, results and retries (see ISenderJob) ----
    // Starts a sender thread; the root's end phase marks the job sent.
    void StartSenderThread(bool AIsRoot);
    bool TakeSendPacket(int APacketSize, QList<TEmailDocument*>& APending) override;
    bool WaitUnitDelay(int AMinutes) override;
    void ReleaseUnitDelay() override { FUnitDelay.Release(); }
    void ResumeRootSender() override;
    // The root waits until it is the last sender thread, or the job is terminated.
    void WaitForOtherSenders(TMethodeCallThread& CallingThread);
    void HandleSendResult(TEmailDocument& ADocument, bool ASuccess, const QString& AErrorText,
                          qint32 AErrorCode, TSenderLists& ALists) override;
    void UpdateSendStatistics(bool ASent, bool AUnit, bool AFailed, bool ARetry);
    // Ends the run and drops its documents; AKeepSchedule keeps AutoStart.
    void ResetRun(bool AKeepSchedule);
    // Messages of this run whose sent row is durable.
    int SucceededCount() const { return FSendStatistics.SucceededCount(); }
    void EndOfPacket(TSenderLists& ALists, bool AClaimedUnitDelay) override;
    void ReturnPacket(TSenderLists& ALists, bool AClaimedUnitDelay) override;
    void ChangeDeliveringSenders(int ADelta) override;
    bool OtherSendersDelivering() const override { return FSenderCounters.Delivering(); }
    QDateTime NextSendDue(bool AUnitDelay, int AMinutes) const override;
    bool SenderStopRequested(const TMethodeCallThread& CallingThread) const override;
    // Where the sender threads wait (tests drive their clock through it).
    TSendWaitGate& SendGate() override { return FSendGate; }
    // Both rows at the end of a job: "emljobs" (jobstate 2 with ASent, a sent job whose rows are all
    // written, else 1; end date) and, for jobstate 2, its template's state and last sent date.
    void FinishJobRows(bool ASent);
    // The writer of the job's sent-list rows (created by the first send).
    TSentListWriter* SentListWriter() const override { return FResults.Writer(); }
    void RegisterTransport(TCustomMessageSender* ATransport) override { FTransports.Add(ATransport); }
    void UnregisterTransport(TCustomMessageSender* ATransport) override { FTransports.Remove(ATransport); }

private:
    void SenderThreadBody(TMethodeCallThread& CallingThread);
    // The job's lock was lost and could not be taken back (on the lock's thread): sending stops.
    void LockLost(qint64 AJobID, TLockLoss AReason);
    // The root's end of a completed run: stores the last results, ends the job's rows and marks the
    // job sent.
    void FinishSentRun();
    // Counters, lists, unit delay and waits of a new send run.
    void ResetSendRun();

    // Keeps what the completed run achieved; a run that mailed nobody is shown to the user.
    void RecordRunOutcome();
    // Emits StateChanged; receivers on other threads get it queued.
    void PostStateChanged();
    void PrepareThreadFinalize();
    void FetchRegisterServiceBeforePreparing();
    bool PrepareTerminated(const TMethodeCallThread& AThread) const;

    TSharedJobState FState;
    TJobDocuments FDocuments;

    // The prepare thread and the sender threads; the last sender to leave removes jsSending.
    TJobThreads FThreads{{[this] { RemoveState({jsSending}); }, [this] { FSendGate.Wake(); }}};

    QDateTime FStartDate;
    std::atomic<int> FPrepareCount{0};
    QDateTime FPrepareStarted;
    QDateTime FSendStarted;

    TSendStatistics FSendStatistics;
    TUnitDelayClaim FUnitDelay{[this] { return Now(); }};
    TSendWaitGate FSendGate{[this] { return Now(); }};
    TSenderCounters FSenderCounters;
    TSenderTransports FTransports;
    // The file macro replacers of the prepare thread that run a child process.
    TReplacerCancellation FReplacerCancellation;
    // The results on their way into the sent list; its writer is made by the first send run.
    TSentListResults FResults{{[this] { return Now(); }, [this] { return FJobDBID; },
                               [this](bool ASent, bool AFailed, bool ARetry) {
                                   UpdateSendStatistics(ASent, false, AFailed, ARetry);
                               }},
                              FDocuments, FSenderCounters};

    qint32 FJobDBID = -1;
    bool FJobRowClosed = false;
    // The rows of the sent run are ended (by the root sender, when its last result was stored).
    bool FJobEndRowsWritten = false;
    // Held from the job row's insert until the job is freed (or has a new row).
    std::unique_ptr<TJobProcessLock> FJobLock;
    // The preparer, the dropped recipients and the file of the texts of a run; reset with the
    // documents.
    TRecipientPreparation FPreparation{*this};
    bool FAutoStart = false;
    QDateTime FAutoStartDate;
    mutable std::mutex FOutcomeLock;
    std::optional<TRunOutcome> FRunOutcome; // under FOutcomeLock
};

} // namespace emailmarketing
