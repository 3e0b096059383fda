#include "BaseEmailSender.h"

#include "CancellationScope.h"
#include "CoreLog.h"
#include "DocumentPreparer.h"
#include "EngineMessages.h"
#include "Database.h"
#include "ExceptionDisplay.h"
#include "FileUtils.h"
#include "IExtFuncPluginRegisterService.h"
#include "JobProcessLock.h"
#include "JobRows.h"
#include "MacroForms.h"
#include "MessageSink.h"
#include "PendingRowPass.h"
#include "PendingSentList.h"
#include "QVException.h"
#include "SendRetryPolicy.h"
#include "VRNLang.h"
#include "SenderThread.h"
#include "SentListWriter.h"
#include "QVRecordSet.h"
#include "RecipientPages.h"
#include "RecipientSelection.h"
#include "RegisterServicePlugin.h"

#include <QDir>
#include <QScopeGuard>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <utility>

namespace emailmarketing {

namespace {

// Limits of the waits, in rounds of 10 ms.
constexpr int TerminateRounds = 3000;
constexpr int PreviewRounds = 6000;
constexpr int RoundMs = 10;

// Documents per packet: the list's messages per unit when it sends in packets, else -1 (one packet).
int PacketSizeOf(const TEmailListItem& AList) {
    const int perUnit = AList.MailsPerUnit();
    return AList.SendPerUnits() && perUnit > 0 ? perUnit : -1;
}

} // namespace

// ---- TBaseEmailSender ----

QString TBaseEmailSender::TerminatedText() {
    return QStringLiteral("The job was terminated before this message was sent.");
}

TBaseEmailSender::TBaseEmailSender(QObject* AOwner, qint32 ATemplateID, std::shared_ptr<TEmailListItem> ADestList,
                                   TEmailStyle AEmailStyle)
    : hostapi::TPluginBaseComponent(AOwner), FDestinationList(std::move(ADestList)), FEmailStyle(AEmailStyle),
      FTemplateID(ATemplateID) {}

TBaseEmailSender::~TBaseEmailSender() = default;

void TBaseEmailSender::FreeJob(TBaseEmailSender* AJob) {
    if (!AJob)
        return;
    AJob->BeforeDestruction();
    delete AJob;
}

void TBaseEmailSender::BeforeDestruction() {
    ClearTempDirectory();
    if (FOnDestroyJob)
        FOnDestroyJob(*this);
}

QDateTime TBaseEmailSender::Now() const { return FClock ? FClock() : QDateTime::currentDateTime(); }

qint64 TBaseEmailSender::NowMSecs() const {
    return FClock ? FClock().toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
}

TJobStateSet TBaseEmailSender::State() const { return {}; }
void TBaseEmailSender::SetState(TJobStateSet) {}
void TBaseEmailSender::AddState(TJobStateSet AStates) { SetState(State().Include(AStates)); }
void TBaseEmailSender::RemoveState(TJobStateSet AStates) { SetState(State().Exclude(AStates)); }
QDateTime TBaseEmailSender::StartDate() const { return {}; }
int TBaseEmailSender::PrepareCount() const { return -1; }
int TBaseEmailSender::DroppedCount() const { return 0; }
int TBaseEmailSender::SendCount() const { return -1; }
int TBaseEmailSender::SentCount() const { return -1; }
int TBaseEmailSender::SentFailedCount() const { return -1; }
int TBaseEmailSender::SentRetryCount() const { return -1; }
TEmailDocument* TBaseEmailSender::GetSendMails(int) const { return nullptr; }
int TBaseEmailSender::SendStackCount() const { return -1; }
QDateTime TBaseEmailSender::LastSentStatisticUpdate() const { return Now(); }
QDateTime TBaseEmailSender::SendStarted() const { return {}; }
int TBaseEmailSender::SentUnits() const { return -1; }
QDateTime TBaseEmailSender::PrepareStarted() const { return {}; }
int TBaseEmailSender::FailedMailsCount() const { return 0; }
TEmailDocument* TBaseEmailSender::GetFailedMails(int) const { return nullptr; }
bool TBaseEmailSender::AutoStart() const { return false; }
QDateTime TBaseEmailSender::AutoStartDate() const { return {}; }
void TBaseEmailSender::SetAutoStart(bool) {}
void TBaseEmailSender::SetAutoStartDate(const QDateTime&) {}
double TBaseEmailSender::CurrentDelay() const { return 0.0; }
QString TBaseEmailSender::SentListStoreError() const {
    return {};
}
std::optional<TRunOutcome> TBaseEmailSender::RunOutcome() const {
    return std::nullopt;
}
void TBaseEmailSender::ModifyState(const std::function<void(TJobStateSet&)>& AChange) {
    TJobStateSet s = State();
    AChange(s);
    SetState(s);
}
void TBaseEmailSender::DoPrepare() {}
void TBaseEmailSender::DoPreparePreview() {}
void TBaseEmailSender::DoSend() {}
void TBaseEmailSender::ProcessTerminate() {}
void TBaseEmailSender::InitializeData() {}
void TBaseEmailSender::ResetData() {}
void TBaseEmailSender::DropPreviewDocuments() {}

bool TBaseEmailSender::Terminate(bool WaitFor) {
    AddState({jsTerminateing});
    ProcessTerminate();
    if (WaitFor) {
        const QDateTime deadline = Now().addMSecs(qint64(TerminateRounds) * RoundMs);
        while (!State().Contains(jsTerminated)) {
            if (Now() >= deadline)
                throw hostapi::EQVException(QStringLiteral("Timeout while waiting for termination state!"));
            WaitForStateChange(RoundMs);
            ProcessTerminate();
        }
    }
    return State().Contains(jsTerminated);
}

void TBaseEmailSender::WaitForStateChange(int AMaxMs) {
    // The base job has no state to wait for; a plain pause of one round.
    std::this_thread::sleep_for(std::chrono::milliseconds(AMaxMs));
}

bool TBaseEmailSender::WaitForJobState(TJobState AState, int ARounds) {
    FPreviewPreparingAborting = false;
    const QDateTime deadline = ARounds > 0 ? Now().addMSecs(qint64(ARounds) * RoundMs) : QDateTime();
    // The preparation ends with its thread's completion step, with or without AState.
    const auto ended = [](TJobStateSet s) { return !s.ContainsAny({jsPreparing, jsPreparingPreview}); };
    TJobStateSet s = State();
    while (!ended(s)) {
        if (ARounds != -1 && (ARounds <= 0 || Now() >= deadline))
            break;
        WaitForStateChange(RoundMs);
        s = State();
        if (ended(s) || FPreviewPreparingAborting)
            break;
        if (FOnWaitCallBack)
            FOnWaitCallBack(*this);
    }
    return s.Contains(AState);
}

void TBaseEmailSender::StartPreparation(bool APreview) {
    // The check and the claim are one step; no other preparation can start after it.
    const TJobState claim = APreview ? jsPreparingPreview : jsPreparing;
    ModifyState([&](TJobStateSet& s) {
        TJobActionRules::CheckPrepare(s);
        s.Include({claim});
    });
    try {
        if (APreview)
            DoPreparePreview();
        else
            DoPrepare();
    } catch (...) {
        // No preparation runs; neither bit was set before the claim.
        RemoveState({jsPreparing, jsPreparingPreview});
        throw;
    }
}

void TBaseEmailSender::Prepare() {
    StartPreparation(false);
}

void TBaseEmailSender::PreparePreview() {
    StartPreparation(true);
    WaitForJobState(jsPreparedPreview, FOnWaitCallBack ? -1 : PreviewRounds);
}

void TBaseEmailSender::AbortPreviewPreparing() { FPreviewPreparingAborting = true; }

void TBaseEmailSender::Send() {
    ModifyState([](TJobStateSet& s) {
        TJobActionRules::CheckSend(s);
        s.Include({jsSending});
    });
    DoSend();
}

bool TBaseEmailSender::CanAction(TEMLAction AAction) const {
    return TJobActionRules::CanAction(AAction, State(), SendCount(), FailedMailsCount());
}

void TBaseEmailSender::ClearTempDirectory() {
    if (FTempDirectory.isEmpty() || !QDir::isAbsolutePath(FTempDirectory))
        return;
    const QFileInfo dir(FTempDirectory);
    if (dir.isSymLink() || !dir.isDir())
        return;
    const QString temp = QDir(hostapi::GetTempPath()).canonicalPath();
    const QString folder = QDir(FTempDirectory).canonicalPath();
    if (temp.isEmpty() || folder.isEmpty() || !folder.startsWith(temp + QLatin1Char('/')))
        return;
    hostapi::ClearFolder(FTempDirectory, true);
}

const QList<QPair<QString, QString>>& TBaseEmailSender::PredefinedMacros() {
    return TMacroForms::PredefinedMacros();
}

QString TBaseEmailSender::ReplaceFieldMacros(const QString& SchemaName, const QString& AText, bool FieldsToCaption,
                                             const hostapi::TDBFieldSchema& ADBFieldSchema) {
    return TMacroForms::ReplaceFieldMacros(SchemaName, AText, FieldsToCaption, ADBFieldSchema);
}

QString TBaseEmailSender::ReplaceFieldMacros(const QString& AText, bool FieldsToCaption,
                                             const TEmailListItem* AEmailList,
                                             const hostapi::TDBFieldSchema& ADBFieldSchema) {
    return TMacroForms::ReplaceFieldMacros(AText, FieldsToCaption, AEmailList, ADBFieldSchema);
}

// ---- TLocalEmailSender ----

TLocalEmailSender::TLocalEmailSender(QObject* AOwner, qint32 ATemplateID, std::shared_ptr<TEmailListItem> ADestList,
                                     TEmailStyle AEmailStyle)
    : TBaseEmailSender(AOwner, ATemplateID, std::move(ADestList), AEmailStyle) {
    FStartDate = QDateTime::currentDateTime();
}

TLocalEmailSender::~TLocalEmailSender() {
    // FreeJob has joined the threads; a job deleted directly must not leave one running on it.
    JoinThreads();
}

void TLocalEmailSender::SetState(TJobStateSet value) {
    ModifyState([&](TJobStateSet& s) { s = value; });
}

void TLocalEmailSender::AddState(TJobStateSet AStates) {
    ModifyState([&](TJobStateSet& s) { s.Include(AStates); });
}

void TLocalEmailSender::RemoveState(TJobStateSet AStates) {
    ModifyState([&](TJobStateSet& s) { s.Exclude(AStates); });
}

void TLocalEmailSender::ModifyState(const std::function<void(TJobStateSet&)>& AChange) {
    if (FState.Modify(AChange))
        PostStateChanged();
}

void TLocalEmailSender::PostStateChanged() {
    emit StateChanged();
}

void TLocalEmailSender::InitializeData() {
    RemoveState({jsInitialized});
    if (Content().isEmpty() && HTMLContent().isEmpty())
        throw hostapi::EQVException(QStringLiteral("no content!"));
    if (!DestinationList())
        throw hostapi::EQVException(QStringLiteral("No destination list!"));
    if (DestinationList()->GetEmailFields(FieldFlagOfEmailStyle(EmailStyle())).isEmpty())
        throw hostapi::EQVException(QStringLiteral("Fields not set on list!"));
    FJobDBID = -1;
    AddState({jsInitialized});
}

void TLocalEmailSender::ClearSendStatistics(bool AKeepRetries) {
    FSendStatistics.Clear(AKeepRetries, NowMSecs());
    FDocuments.ClearResults();
}

void TLocalEmailSender::FreeDocuments() {
    FPreparation.StopSpilling();
    FDocuments.Clear();
    FPreparation.Reset();
    FPrepareCount = 0;
    {
        std::lock_guard lock(FOutcomeLock);
        FRunOutcome.reset();
    }
    FPrepareStarted = QDateTime();
    RemoveState({jsPrepared, jsPreparedPreview});
}

bool TLocalEmailSender::PrepareDocument(TEmailDocument* ADocument, int RecNo, const hostapi::TQVRecordSet& ARecords,
                                        const TAttachementList& AAttachements) {
    QV_ASSERT(ADocument != nullptr);
    return FPreparation.DocumentPreparer().PrepareDocument(*ADocument, RecNo, ARecords, AAttachements);
}

void TLocalEmailSender::AddPreparedDocument(std::unique_ptr<TEmailDocument> ADocument) {
    FDocuments.Add(std::move(ADocument), true);
    ResumeSenders();
}

void TLocalEmailSender::ResetData() { ResetRun(false); }

void TLocalEmailSender::DropPreviewDocuments() {
    if (State().ContainsAny({jsPreparedPreview, jsPreparingPreview}))
        ResetRun(true);
}

void TLocalEmailSender::ResetRun(bool AKeepSchedule) {
    if (State().Contains(jsTerminateing))
        return;
    AddState({jsReseting});
    try {
        if (Terminate(true)) {
            // A sent run keeps what it achieved: its row and its template are ended as a freed job's.
            if (State().Contains(jsSent)) {
                WriteJobEndRows();
                FJobRowClosed = true;
            }
            ClearSendStatistics();
            FreeDocuments();
            CloseJobRow();
            FJobDBID = -1;
            if (!AKeepSchedule)
                FAutoStart = false;
            RemoveState({jsTerminated, jsSent, jsAutoStarted, jsRegisterServiceFetched, jsDelayd, jsThrottling});
        }
    } catch (...) {
        RemoveState({jsReseting});
        throw;
    }
    RemoveState({jsReseting});
}

bool TLocalEmailSender::Terminate(bool WaitFor) {
    const bool terminated = TBaseEmailSender::Terminate(WaitFor);
    // Nothing prepares or sends any more: the threads are at their end; join them.
    if (WaitFor && terminated)
        JoinThreads();
    return terminated;
}

void TLocalEmailSender::ProcessTerminate() {
    bool terminating = false;
    ModifyState([&](TJobStateSet& s) {
        terminating = s.Contains(jsTerminateing);
        if (terminating && !s.ContainsAny({jsPreparingPreview, jsPreparing, jsSending}))
            s.Exclude({jsTerminateing}).Include({jsTerminated});
    });
    if (!terminating)
        return;
    // Every pause and idle wait of the sender threads ends at once, and so does a child process of
    // the preparation.
    FSendGate.Cancel();
    FReplacerCancellation.Cancel();
    // The request reaches every thread that has not ended, whatever the state set shows.
    FThreads.TerminateAll();
}

bool TLocalEmailSender::ExecuteTimerFunc() {
    const TJobStateSet s = State();
    if (s.Contains(jsSent) && !s.ContainsAny({jsTerminateing, jsTerminated})) {
        FreeJob(this);
        return true;
    }
    if (!FAutoStart || Now() < FAutoStartDate)
        return false;
    bool due = false;
    ModifyState([&](TJobStateSet& state) {
        // A previewed job is due as well: its preparation drops the preview's documents.
        due = TJobActionRules::Startable(state);
        if (due)
            state.Include({jsAutoStarted});
    });
    if (due) {
        Prepare();
        Send();
    }
    return false;
}

void TLocalEmailSender::JoinThreads() {
    FThreads.JoinAll();
}

TMethodeCallThread& TLocalEmailSender::StartWorkerThread(bool ASender, bool AIsRoot,
                                                         QThread::Priority APriority, TObjProcedure AMethode,
                                                         TObjFinalProcedure AFinalize) {
    return FThreads.Start(ASender, AIsRoot, APriority, std::move(AMethode), std::move(AFinalize),
                          [this](TMethodeCallThread& AThread) { CompletionStepDone(AThread); });
}

void TLocalEmailSender::CompletionStepDone(TMethodeCallThread&) {}

void TLocalEmailSender::DoPrepare() {
    if (!State().Contains(jsInitialized))
        InitializeData();
    // Refusals and a failed row come before anything of an earlier preparation is discarded.
    WriteJobRow();
    FreeDocuments();
    FReplacerCancellation.Reset();
    ModifyState([](TJobStateSet& s) {
        if (!s.Contains(jsPreparingPreview))
            s.Include({jsPreparing});
    });
    try {
        FPrepareStarted = Now();
        const QThread::Priority priority =
            DestinationList() ? DestinationList()->PreparePriority() : QThread::NormalPriority;
        StartWorkerThread(false, false, priority, [this](TMethodeCallThread& t) { PrepareThreadExecute(t); },
                          [this] { PrepareThreadFinalize(); });
    } catch (...) {
        RemoveState({jsPreparing, jsPreparingPreview});
        throw;
    }
}

void TLocalEmailSender::DoPreparePreview() {
    AddState({jsPreparingPreview});
    DoPrepare();
}

void TLocalEmailSender::PrepareThreadFinalize() {
    // A run that ended without its documents (failed or terminated) closes its row before it leaves
    // the preparing state: a new preparation may start right after and write its own row.
    std::exception_ptr failure;
    if (!State().Contains(jsPrepared)) {
        try {
            CloseJobRow();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    ModifyState([](TJobStateSet& s) {
        if (s.Contains(jsPreparingPreview))
            s.Exclude({jsPreparingPreview});
        else
            s.Exclude({jsPreparing});
    });
    // Senders waiting for packets learn that the preparation has ended, with or without documents.
    ResumeSenders();
    if (failure)
        std::rethrow_exception(failure);
}

void TLocalEmailSender::DoSend() {
    // jsSending stays while threads are being started, even when the first ones end at once.
    FThreads.BeginSenderStarts();
    ModifyState([](TJobStateSet& s) { s.Exclude({jsSent}).Include({jsSending}); });
    std::exception_ptr failure;
    try {
        ResetSendRun();
        StartSendThreads();
    } catch (...) {
        failure = std::current_exception();
    }
    // Sending lasts as long as a sender thread does; without one it is over.
    FThreads.EndSenderStarts();
    if (failure)
        std::rethrow_exception(failure);
}

// ---- preparation ----

void TLocalEmailSender::PrepareThreadExecute(TMethodeCallThread& CallingThread) {
    const TReplacerCancellation::TScope replacers(FReplacerCancellation);
    const bool preview = State().Contains(jsPreparingPreview);
    const std::shared_ptr<TEmailListItem> list = DestinationList();
    QV_ASSERT(list != nullptr);
    // A job folder removed meanwhile (by a cleaner before a scheduled start) is made again; when it
    // cannot be, the preparation fails once with the reason.
    if (!TempDirectory().isEmpty() && !QFileInfo(TempDirectory()).isDir())
        hostapi::CreatePrivateFolders(TempDirectory());
    if (list->FetchRegisterServiceBeforeSending()) {
        FetchRegisterServiceBeforePreparing();
        if (PrepareTerminated(CallingThread))
            return;
    }
    const int packetSize = PacketSizeOf(*list);

    TRecipientQuery query = TRecipientSelection::LoadQuery(*list, FieldFlagOfEmailStyle(EmailStyle()),
                                                           ReSendJobID(), ReSendJobState());
    // Whatever the list leaves out, the fields the job's macros read are loaded.
    query.NamedFields = FPreparation.DocumentPreparer().FieldNames();
    hostapi::TQVRecordSet records;
    TRecipientSelection::Apply(query, records);
    // Every document's texts are in the job's file, or reported, when the preparation ends; then the
    // documents whose pending rows did not come are freed.
    const auto spilled = qScopeGuard([this] {
        FPreparation.FinishSpilling();
        FPreparation.DropAwaitingDocuments();
    });
    // One page of recipient rows at a time: the job's memory does not grow with its list.
    TRecipientPages pages(records);
    FPrepareCount = pages.Count();
    PostStateChanged();
    FPreparation.DocumentPreparer().SetMailCount(pages.Count());
    // Every recipient has its row before the first message goes out: a crash leaves no one without.
    // The rows are written on a thread of their own while the documents are prepared; the documents
    // prepared meanwhile join the job once the rows are committed, and no document reaches the send
    // stack before. Leaving this scope stops and joins the pass.
    const TRecipientPreparation::TAcceptDocument accept = [this](std::unique_ptr<TEmailDocument> ADocument) {
        return FDocuments.Add(std::move(ADocument), false);
    };
    const bool writeRows = !preview && FJobDBID >= 0;
    // The prepared documents not yet on the send stack. The full packets go once the rows are
    // committed: from the pass at its commit, from this thread as they fill after it.
    std::mutex packetLock;
    QList<TEmailDocument*> packet;     // under packetLock
    bool rowsCommitted = !writeRows;   // under packetLock
    const auto pushFullPackets = [&] { // under packetLock
        FPreparation.DeleteDroppedPendingRows();
        qsizetype from = 0;
        for (; packet.size() - from >= packetSize; from += packetSize) {
            QList<TEmailDocument*> full = packet.mid(from, packetSize);
            PushPacket(&full, true);
        }
        packet.remove(0, from);
    };
    std::optional<TPendingRowPass> pass;
    if (writeRows) {
        FPreparation.AwaitPendingRows();
        pass.emplace([&, &preparer = std::as_const(FPreparation.DocumentPreparer()), jobID = FJobDBID,
                      query](const std::function<bool()>& AStopRequested) {
            std::optional<QList<qint64>> rows =
                TRecipientPreparation::WritePendingRows(preparer, jobID, query, pages, [&](int AWritten) {
                    PendingRowsWritten(AWritten);
                    return !AStopRequested() && !PrepareTerminated(CallingThread);
                });
            if (rows) {
                FPreparation.SetPendingRows(*rows, accept);
                const std::lock_guard lock(packetLock);
                rowsCommitted = true;
                if (packetSize != -1)
                    pushFullPackets();
            }
            return rows;
        });
    }

    bool terminated = false;
    pages.Rewind();
    while (!terminated && pages.NextPage()) {
        if (pass && pass->Ended())
            pass->Wait(); // its failure ends the preparation at once
        FPreparation.DropMissing(pages);
        for (records.First(); !records.Eof(); records.Next()) {
            const int index = pages.IndexOf(records.RecNo());
            BeforePrepareRecipient(index);
            TEmailDocument* document = FPreparation.Prepare(records.RecNo(), records, index, accept);
            if (document && !preview) {
                const std::lock_guard lock(packetLock);
                packet.append(document);
                if (packetSize != -1 && packet.size() >= packetSize && rowsCommitted)
                    pushFullPackets();
            }
            if (PrepareTerminated(CallingThread)) {
                terminated = true; // the documents of the packet stay with the job, unsent
                break;
            }
        }
    }
    records.Close();
    if (terminated && pass)
        pass->RequestStop();
    // The pass's failure is the preparation's; a pass that stopped committed nothing (the job is
    // terminated).
    if (pass && !pass->Wait())
        terminated = true;
    FPreparation.DeleteDroppedPendingRows();
    if (const QString summary =
            FPreparation.Dropped().Summary(FPrepareCount, hostapi::TVRNLang::CurrentLanguage());
        !summary.isEmpty())
        hostapi::MessageSink::Current().AddMessage(summary, hostapi::MessageKind::Warning);
    if (terminated)
        return;
    if (preview) {
        AddState({jsPreparedPreview});
    } else {
        PushPacket(&packet, false);
        AddState({jsPrepared});
        PushPacket(nullptr, true);
    }
}

void TLocalEmailSender::PendingRowsWritten(int) {}

bool TLocalEmailSender::PrepareTerminated(const TMethodeCallThread& AThread) const {
    return AThread.Terminated() || State().Contains(jsTerminateing);
}

void TLocalEmailSender::FetchRegisterServiceBeforePreparing() {
    AddState({jsRegisterServiceFetching});
    try {
        // Not threaded, errors not raised: the module reports its failures to the message sink.
        // A termination of the job cancels the download it waits for.
        const hostapi::TCancellationScope terminated([this] { return State().Contains(jsTerminateing); });
        if (hostapi::IExtFuncPluginRegisterService* service = RegisterServiceInterface())
            service->FetchRegisterService(false, false);
    } catch (const hostapi::EQVException& E) {
        hostapi::MessageSink::Current().AddMessage(QStringLiteral("Register-Service Error: ") + E.Message(),
                                                   hostapi::MessageKind::Error);
    } catch (const std::exception& E) {
        hostapi::MessageSink::Current().AddMessage(QStringLiteral("Register-Service Error: ") +
                                                       QString::fromLocal8Bit(E.what()),
                                                   hostapi::MessageKind::Error);
    } catch (...) {
        hostapi::MessageSink::Current().AddMessage(QStringLiteral("Register-Service Error: unknown error"),
                                                   hostapi::MessageKind::Error);
    }
    ModifyState(
        [](TJobStateSet& s) { s.Exclude({jsRegisterServiceFetching}).Include({jsRegisterServiceFetched}); });
}

hostapi::IExtFuncPluginRegisterService* TLocalEmailSender::RegisterServiceInterface() {
    const hostapi::TRegisterServicePlugin plugin;
    return plugin.Available() ? &plugin.GetPlugin() : nullptr;
}

void TLocalEmailSender::BeforePrepareRecipient(int) {}

void TLocalEmailSender::PushPacket(QList<TEmailDocument*>* APacket, bool AResume) {
    if (APacket)
        FDocuments.Push(*APacket);
    if (AResume)
        ResumeSenders();
}

void TLocalEmailSender::WriteJobRow() {
    if (State().Contains(jsPreparingPreview)) {
        FJobDBID = -1;
        return;
    }
    // A run that was not reset still holds its row: it is closed, and this run gets its own.
    CloseJobRow();
    hostapi::Transaction transaction;
    // The row's start is this run's: a scheduled job was made long before it starts.
    const qint32 id = TJobRows::Insert(
        {TemplateID(), Now(), State().Contains(jsSent) ? 2 : 1, ReSendJobID(), ReSendJobState()});
    // Locked before the row is visible: a start of the module elsewhere sees a running job.
    std::unique_ptr<TJobProcessLock> lock =
        TJobProcessLock::TryAcquire(id, [this, id](TLockLoss AReason) { LockLost(id, AReason); });
    if (!lock)
        throw hostapi::EQVException(QStringLiteral("The new mailing job %1 is locked by another process").arg(id));
    transaction.Commit();
    FJobLock = std::move(lock);
    FJobDBID = id;
    FJobRowClosed = false;
    FJobEndRowsWritten = false;
}

// ---- end of preparation ----

void TLocalEmailSender::CloseJobRow() {
    if (FJobDBID < 0 || FJobRowClosed)
        return;
    // The run's recipients without a result fail with it.
    hostapi::Transaction transaction;
    TJobRows::Close(FJobDBID, 1, Now());
    TPendingSentList::FailJob(FJobDBID, TerminatedText(), Now());
    transaction.Commit();
    FJobRowClosed = true;
}

void TLocalEmailSender::BeforeDestruction() {
    FThreads.Close();
    if (ThreadsAlive()) {
        AddState({jsTerminateing});
        ProcessTerminate();
        CancelBlockingWork();
    }
    JoinThreads();
    try {
        WriteJobEndRows();
    } catch (...) {
        hostapi::TVRNExceptionUtils::ShowCurrent();
    }
    // What the end could not write is left to the next start of the module.
    FJobLock.reset();
    ClearSendStatistics();
    FreeDocuments();
    try {
        ClearTempDirectory();
    } catch (...) {
        hostapi::TVRNExceptionUtils::ShowCurrent();
    }
    if (OnDestroyJob())
        OnDestroyJob()(*this);
}

// ---- TLocalEmailSender: sender threads, results and retries ----

namespace {

// Replacements of failed sender threads in a row without a sent message before sending stops.
constexpr int MaxSenderReplacements = 3;
// Pause between the starts of two sender threads.
constexpr int SenderStartPauseMs = 100;
// How long a job being freed lets its senders finish the message in flight before it cancels them.
constexpr int SenderCancelGraceMs = 2000;
// How long the end of a job waits for sent-list rows that are still queued.
constexpr int SentListFlushMs = 10000;
// The same while the database refuses the rows already: one more try, not a long wait on the
// thread that ends the job (often the window's).
constexpr int StalledSentListFlushMs = 2000;

} // namespace

void TLocalEmailSender::ResetSendRun() {
    // The retries of earlier runs stay counted.
    ClearSendStatistics(true);
    {
        std::lock_guard lock(FOutcomeLock);
        FRunOutcome.reset();
    }
    FUnitDelay.Reset();
    FSendStarted = Now();
    FSenderCounters.NewRun();
    FResults.EnsureWriter();
    FSendGate.Reopen();
}


void TLocalEmailSender::StartSendThreads() {
    StartSenderThread(true);
    const std::shared_ptr<TEmailListItem> list = DestinationList();
    if (!list || !list->SendPerUnits() || list->SendThreads() < 2)
        return;
    for (int i = 1; i < list->SendThreads(); ++i) {
        if (FSendGate.Pause(SenderStartPauseMs) == TSendWaitGate::wrCancelled)
            return;
        StartSenderThread(false);
    }
}

void TLocalEmailSender::StartSenderThread(bool AIsRoot) {
    const QThread::Priority priority =
        DestinationList() ? DestinationList()->SendPriority() : QThread::NormalPriority;
    FSenderCounters.BodyStarted();
    try {
        StartWorkerThread(true, AIsRoot, priority, [this](TMethodeCallThread& t) { SendThreadExecute(t); },
                          {});
    } catch (...) {
        FSenderCounters.BodyEnded();
        throw;
    }
}

void TLocalEmailSender::SendThreadExecute(TMethodeCallThread& CallingThread) {
    std::exception_ptr failure;
    try {
        SenderThreadBody(CallingThread);
    } catch (...) {
        failure = std::current_exception();
    }
    // The last sender of a terminated run fails what was not sent.
    const bool terminated = CallingThread.Terminated() || State().Contains(jsTerminateing);
    if (FSenderCounters.BodyEnded() && terminated) {
        try {
            FResults.FailUnsent(TerminatedText());
        } catch (...) {
            if (!failure)
                throw;
            hostapi::TVRNExceptionUtils::ShowCurrent();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

void TLocalEmailSender::SenderThreadBody(TMethodeCallThread& CallingThread) {
    std::exception_ptr failure;
    try {
        TSenderThread sender(*this, CallingThread);
        sender.Run();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString text = hostapi::TVRNExceptionUtils::Describe(failure, {}).Message;
        if (FSenderCounters.SenderFailed() > MaxSenderReplacements) {
            // The job stops sending; what is left stays unsent and visible, and the user learns why.
            if (!FSenderCounters.StopSending()) {
                qCWarning(lcCore).noquote() << "Sending stopped after repeated sender failures:" << text;
                FSendGate.Wake();
                hostapi::TVRNExceptionUtils::Show(failure);
            }
            return;
        }
        qCWarning(lcCore).noquote() << "Sender thread failed and is replaced:" << text;
        if (!SenderStopRequested(CallingThread))
            StartSenderThread(CallingThread.IsRoot());
        return;
    }
    if (CallingThread.IsRoot()) {
        WaitForOtherSenders(CallingThread);
        if (!SenderStopRequested(CallingThread) && SendStackCount() == 0 && State().Contains(jsPrepared)) {
            RecordRunOutcome();
            FinishSentRun();
        }
    } else if (SendStackCount() == 0 && State().Contains(jsPrepared)) {
        ResumeRootSender();
    }
}

void TLocalEmailSender::RecordRunOutcome() {
    TRunOutcome outcome;
    if (const std::shared_ptr<TEmailListItem> list = DestinationList())
        outcome.ListName = list->Name();
    outcome.SMS = EmailStyle() == esSMS;
    outcome.Recipients = FPrepareCount;
    outcome.Dropped = FPreparation.Dropped().Count();
    outcome.FirstDropReason = FPreparation.Dropped().FirstReason();
    outcome.FirstDropFailure = FPreparation.Dropped().FirstFailure();
    const TJobDocuments::TTally tally = FDocuments.Tally();
    outcome.Sent = tally.Sent;
    outcome.Failed = tally.Failed;
    if (tally.FirstFailure)
        outcome.FirstFailure = SentListErrorMessage(tally.FirstFailure->first, tally.FirstFailure->second);
    {
        std::lock_guard lock(FOutcomeLock);
        FRunOutcome = outcome;
    }
    if (outcome.MailedNobody()) {
        // The causes may carry recipients' data: the log gets the counts only.
        qCWarning(lcCore) << "The mailing reached nobody:" << outcome.Recipients << "recipients,"
                          << outcome.Dropped << "left out," << outcome.Failed << "failed";
        hostapi::TVRNExceptionUtils::Show(
            hostapi::EQVException(outcome.Text(hostapi::TVRNLang::CurrentLanguage())));
    }
}

std::optional<TRunOutcome> TLocalEmailSender::RunOutcome() const {
    std::lock_guard lock(FOutcomeLock);
    return FRunOutcome;
}

void TLocalEmailSender::LockLost(qint64 AJobID, TLockLoss AReason) {
    // Another process may close the job now: nothing more is sent.
    if (FSenderCounters.StopSending())
        return;
    FSendGate.Wake();
    const QString language = hostapi::TVRNLang::CurrentLanguage();
    hostapi::MessageSink::Current().AddCaptionedMessage(EngineMessages::Caption(language),
                                                        EngineMessages::LockLost(AJobID, AReason, language),
                                                        hostapi::MessageKind::Error);
}

bool TLocalEmailSender::SenderStopRequested(const TMethodeCallThread& CallingThread) const {
    return CallingThread.Terminated() || FSenderCounters.SendingStopped() || State().Contains(jsTerminateing);
}

void TLocalEmailSender::ResumeSenders() {
    FSendGate.Wake();
    // A sender body that suspends its thread (rather than waiting at the gate) is resumed, too; a
    // busy one keeps the wake as a token.
    FThreads.ResumeSenders();
}

void TLocalEmailSender::ResumeRootSender() {
    FSendGate.Wake();
}

void TLocalEmailSender::WaitForOtherSenders(TMethodeCallThread& CallingThread) {
    // Idle further threads look again and end when nothing is left for them.
    FSendGate.Wake();
    for (;;) {
        const quint64 wakeToken = FSendGate.WakeCount();
        if (SenderThreadCount() <= 1 || SenderStopRequested(CallingThread))
            return;
        FSendGate.WaitUntil(QDateTime(), wakeToken);
    }
}

bool TLocalEmailSender::TakeSendPacket(int APacketSize, QList<TEmailDocument*>& APending) {
    return FDocuments.TakePacket(
        APacketSize, [this] { return State().Contains(jsPrepared); },
        [this](const TEmailDocument& d) { return FResults.IsRetryDue(d); }, APending);
}

bool TLocalEmailSender::WaitUnitDelay(int AMinutes) {
    return FUnitDelay.TryClaim(AMinutes, [this](bool ADue) {
        if (ADue)
            RemoveState({jsDelayd});
        else
            AddState({jsDelayd});
    });
}

double TLocalEmailSender::CurrentDelay() const {
    return FUnitDelay.CurrentDelay(DestinationList() ? DestinationList()->UnitDelay() : 0);
}

QDateTime TLocalEmailSender::NextSendDue(bool AUnitDelay, int AMinutes) const {
    const QDateTime now = Now();
    // While another thread sends the packet of this delay, its end wakes the others.
    QDateTime due = AUnitDelay ? FUnitDelay.NextDue(AMinutes) : QDateTime();
    if (due.isValid() && due <= now)
        due = QDateTime();
    const QDateTime retry = FDocuments.NextRetryAfter(now);
    if (retry.isValid() && (!due.isValid() || retry < due))
        due = retry;
    return due;
}

void TLocalEmailSender::EndOfPacket(TSenderLists& ALists, bool AClaimedUnitDelay) {
    FUnitDelay.PacketEnded(AClaimedUnitDelay);
    FDocuments.PacketEnded(ALists.Success, ALists.Failure, ALists.Pending);
    UpdateSendStatistics(false, true, false, false);
    ResumeSenders();
}

void TLocalEmailSender::ReturnPacket(TSenderLists& ALists, bool AClaimedUnitDelay) {
    if (AClaimedUnitDelay)
        FUnitDelay.Release();
    FDocuments.PacketReturned(ALists.Pending);
    ALists.Success.clear();
    ALists.Failure.clear();
    ResumeSenders();
}

void TLocalEmailSender::ChangeDeliveringSenders(int ADelta) {
    if (FSenderCounters.ChangeDelivering(ADelta))
        FSendGate.Wake();
}

void TLocalEmailSender::HandleSendResult(TEmailDocument& ADocument, bool ASuccess, const QString& AErrorText,
                                         qint32 AErrorCode, TSenderLists& ALists) {
    FResults.HandleResult(ADocument, ASuccess, AErrorText, AErrorCode, ALists);
}

void TLocalEmailSender::UpdateSendStatistics(bool ASent, bool AUnit, bool AFailed, bool ARetry) {
    FSendStatistics.Update(ASent, AUnit, AFailed, ARetry, NowMSecs());
}

void TLocalEmailSender::FinishSentRun() {
    // The rows of a sent run are ended as soon as its last result is stored, so that a process that
    // ends before the timer frees the job leaves a finished job behind.
    try {
        const int unwritten = FResults.Flush(SentListFlushMs);
        if (unwritten == 0) {
            FinishJobRows(true);
            FJobEndRowsWritten = true;
            FJobRowClosed = true;
        }
    } catch (...) {
        // The job's end writes them again.
        qCWarning(lcCore).noquote()
            << "The rows of the sent job wait for its end:"
            << hostapi::TVRNExceptionUtils::Describe(std::current_exception(), {}).Message;
    }
    AddState({jsSent});
}

void TLocalEmailSender::WriteJobEndRows() {
    // The results of the senders first; then a run that was not completed fails what it has not
    // sent, so that a resend reaches exactly those. Both flushes share one wait.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(FResults.StoreError().isEmpty() ? SentListFlushMs
                                                                                   : StalledSentListFlushMs);
    const auto remainingMs = [deadline] {
        return int(std::max<qint64>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                           deadline - std::chrono::steady_clock::now())
                                           .count()));
    };
    FResults.Flush(remainingMs());
    if (FJobEndRowsWritten)
        return;
    // A database that cannot be written stops none of the steps, so that the user learns how many
    // results were not stored.
    std::exception_ptr failure;
    const auto attempt = [&failure](const std::function<void()>& AStep) {
        try {
            AStep();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    };
    if ((FResults.Writer() || FJobDBID > -1) && !State().Contains(jsSent))
        attempt([this] { FResults.FailUnsent(TerminatedText()); });
    const int unwritten = FResults.Flush(remainingMs());
    attempt([&] { FinishJobRows(State().Contains(jsSent) && unwritten == 0); });
    if (unwritten == 0 && failure)
        std::rethrow_exception(failure);
    if (unwritten > 0)
        throw hostapi::EQVException(
            QStringLiteral("%1 results of mailing job %2 could not be stored; their "
                           "recipients stay without a result until the next start of the "
                           "module marks them as not sent: %3")
                .arg(unwritten)
                .arg(FJobDBID)
                .arg(FResults.Writer()->LastError()));
}

void TLocalEmailSender::FinishJobRows(bool ASent) {
    // A run that mailed nobody has completed, but it is no sent job, and it did not mail the template.
    const int stateCode = ASent && SucceededCount() > 0 ? 2 : 1;
    const QDateTime now = Now();
    if (FJobDBID > -1)
        TJobRows::Close(FJobDBID, stateCode, now);
    if (TemplateID() > -1 && stateCode == 2)
        TJobRows::MarkTemplateSent(TemplateID(), SuccessTemplateStateID(), now);
}


void TLocalEmailSender::CancelBlockingWork() {
    FSendGate.Cancel();
    // A child process has no message in flight: it is stopped at once.
    FReplacerCancellation.Cancel();
    // A message in flight may finish first, so that what the server accepts is recorded as sent;
    // only a sender still blocked after that has its transport cancelled.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(SenderCancelGraceMs);
    while (SenderThreadCount() > 0 && std::chrono::steady_clock::now() < deadline)
        WaitForStateChange(RoundMs * 10);
    FTransports.CancelAll();
}

} // namespace emailmarketing
