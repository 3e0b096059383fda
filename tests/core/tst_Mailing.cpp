#include "EngineJob.h"
#include "MailingFixture.h"

#include "BaseEmailSender.h"
#include "ClientListProvider.h"
#include "ClientListProviders.h"
#include "DBFieldSchema.h"
#include "ASPSMSMessageSender.h"
#include "DNSEmailSender.h"
#include "EngineMessages.h"
#include "Database.h"
#include "HostLibraries.h"
#include "InterruptedJobs.h"
#include "JobProcessLock.h"
#include "MailingMacroCatalogue.h"
#include "SendRetryPolicy.h"
#include "SentListSubmission.h"
#include "VRNLang.h"
#include "MailPeers.h"
#include "PDFFileMacroReplacer.h"
#include "PDFTK.h"
#include "support/HostDoubles.h"
#include "support/TestDatabase.h"
#include "VRNLang.h"

#include <QJsonArray>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QSet>
#include <QTest>
#include <QThread>

#include <chrono>
#include <thread>

#include <unistd.h>

using namespace emailmarketing;
using namespace testsupport;

namespace {

constexpr int Recipients = 200;

// Runs a 200-recipient mailing to the end and frees the job on the timer; checks server and rows.
void RunMailing(TMessageSenderDevice ADevice, const QString& AServer, const QString& ADNSServer,
                SmtpPeer& APeer) {
    const QHash<QString, qint64> addressIds = AddRecipients(Recipients);
    const qint64 templateId = InsertTemplateRow();
    EngineJob* job = NewJob(templateId, MailingList(ADevice, AServer, 3));
    job->SetDNSServer(ADNSServer);
    job->SetSuccessTemplateStateID(5);
    // Sending starts right after the preparation, and takes packets while they are prepared.
    job->Prepare();
    job->Send();
    job->WaitForThreads();
    const qint64 jobId = job->JobDBID();
    QVERIFY(jobId > 0);
    QVERIFY(job->State().Contains(jsSent));
    QVERIFY(!job->State().Contains(jsSending));
    QCOMPARE(job->SentCount(), Recipients);
    QCOMPARE(job->SentFailedCount(), 0);

    const QHash<QString, int> received = Received(APeer);
    QCOMPARE(received.size(), Recipients);
    for (auto it = received.cbegin(); it != received.cend(); ++it)
        QVERIFY2(it.value() == 1, qPrintable(it.key()));

    const QList<SentRow> rows = SentRows(jobId);
    QCOMPARE(rows.size(), Recipients);
    QSet<QString> emails;
    for (const SentRow& row : rows) {
        QCOMPARE(row.ErrorMessage, QStringLiteral("0: "));
        QCOMPARE(row.SentState, 1);
        QVERIFY(received.contains(row.Email));
        QCOMPARE(row.AddressID, addressIds.value(row.Email));
        emails.insert(row.Email);
    }
    QCOMPARE(emails.size(), Recipients);

    // The job and template rows are ended with the last result; the timer only frees the job.
    const EndRows sent = ReadEndRows(jobId, templateId);
    QCOMPARE(sent.JobState.toInt(), 2);
    QVERIFY(!sent.EndDate.isNull());
    QVERIFY(job->ExecuteTimerFunc());
    const EndRows end = ReadEndRows(jobId, templateId);
    QCOMPARE(end.EndDate, sent.EndDate);
    QCOMPARE(end.JobState.toInt(), 2);
    QVERIFY(!end.EndDate.isNull());
    QCOMPARE(end.TemplateState.toInt(), 5);
    QVERIFY(!end.LastSent.isNull());
}

// The mailing of tests/core/MailingChild.cpp in a process of its own, on this test's database.
class MailingChild {
public:
    ~MailingChild() {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(10000);
        }
    }
    // Starts it and answers its job id (-1 when it did not start). AOptions: further options of the
    // child (see MailingChild.cpp).
    qint64 Start(const QString& AServer, qint64 ATemplate, int AThreads, const QStringList& AOptions = {}) {
        const hostapi::DatabaseConfig& config = hostapi::Database::Config();
        QStringList args = config.IsPostgres()
                               ? QStringList{QStringLiteral("--database-url"), config.PostgresUrl}
                               : QStringList{QStringLiteral("--database"), config.SqlitePath};
        args << QStringLiteral("--server") << AServer << QStringLiteral("--template")
             << QString::number(ATemplate) << QStringLiteral("--threads") << QString::number(AThreads)
             << AOptions;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), FTemp.path());
        FProcess.setProcessEnvironment(environment);
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProcess.start(QStringLiteral(QV_MAILING_CHILD), args);
        if (!FProcess.waitForStarted(10000))
            return -1;
        // Its job's threads may print before it.
        for (;;) {
            const QByteArray line = ReadProcessLine();
            if (line.isEmpty())
                return -1;
            if (line.startsWith("job "))
                return line.mid(4).toLongLong();
            FLines.append(line);
        }
    }
    // The next line it prints besides its job's id (empty when none comes within a minute).
    QByteArray ReadLine() { return FLines.isEmpty() ? ReadProcessLine() : FLines.takeFirst(); }
    // Waits (at most a minute) until it has ended by itself.
    bool WaitForExit() { return FProcess.waitForFinished(60000); }
    // SIGKILL, as a crash or a power cut ends it.
    bool Kill() {
        FProcess.kill();
        return FProcess.waitForFinished(10000) && FProcess.exitStatus() == QProcess::CrashExit;
    }
    // What it left in its temporary folder: files and folders.
    QStringList TemporaryFiles() const {
        return QDir(FTemp.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

private:
    QByteArray ReadProcessLine() {
        while (!FProcess.canReadLine())
            if (!FProcess.waitForReadyRead(60000))
                return {};
        return FProcess.readLine().trimmed();
    }

    QTemporaryDir FTemp;
    QProcess FProcess;
    QList<QByteArray> FLines; // read before the job's id
};

// Waits (polling the server's folder) until it holds at least ACount messages.
bool WaitForMessages(const SmtpPeer& APeer, int ACount) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (APeer.Messages().size() < ACount) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

qint64 PendingRows(qint64 AJobID) {
    return Count(QStringLiteral("emlsentlist"), QStringLiteral("emljobs_id = ? AND sentstate = 0"), {AJobID});
}

// What a job run to the end achieved: its job id and the number of recipients it sent to, both -1
// when it did not end as sent.
struct RunResult {
    qint64 JobID = -1;
    int SendCount = -1;
};

// Runs a job of ATemplate on AList to the end (a resend of AResendOf's failed when >= 0) and frees it.
RunResult RunToTheEnd(qint64 ATemplate, std::shared_ptr<TEmailListItem> AList, qint64 AResendOf = -1) {
    EngineJob* job = NewJob(ATemplate, std::move(AList));
    if (AResendOf >= 0) {
        job->SetReSendJobID(AResendOf);
        job->SetReSendJobState(2);
    }
    job->Prepare();
    job->Send();
    job->WaitForThreads();
    RunResult result;
    if (job->State().Contains(jsSent))
        result = {job->JobDBID(), job->SendCount()};
    TBaseEmailSender::FreeJob(job);
    return result;
}

// Resends job AJobID's failed recipients to AServer with AThreads senders, to the end; answers the
// number of recipients it sent to (-1 when the resend did not end as sent).
int ResendToTheFailed(qint64 ATemplate, qint64 AJobID, const QString& AServer, int AThreads) {
    return RunToTheEnd(ATemplate, MailingList(msdExtSMTP, AServer, AThreads), AJobID).SendCount;
}

constexpr int KilledRecipients = 400;

// Waits until the server has received no further message for a second (at most 60 s).
bool WaitUntilQuiet(const SmtpPeer& APeer) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    qsizetype count = -1;
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
        const qsizetype now = APeer.Messages().size();
        if (now != count) {
            count = now;
            since = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - since > std::chrono::seconds(1)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Waits (at most 30 s) until the lock of job AJobID is free: the database server may see the end of
// a killed process's session a moment after it died.
bool WaitForLockRelease(qint64 AJobID) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!TJobProcessLock::TryAcquire(AJobID)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// After a killed mailing of KilledRecipients (job AJobID, whose server accepted AAccepted): the next
// start closes the job and fails what has no result; a resend to the failed, to a second server,
// reaches exactly those, and at most 5 per sender thread had the message from the first server
// already. AStalled: the last recipient was held by the server (and so has failed).
void CheckRecoveryAndResend(qint64 AJobID, qint64 ATemplate, const QHash<QString, qint64>& AAddressIds,
                            const QHash<QString, int>& AAccepted, int AThreads, bool AStalled) {
    QVERIFY(WaitForLockRelease(AJobID));
    const TInterruptedJobs::TResult recovered = TInterruptedJobs::Recover(QDateTime::currentDateTime());
    QCOMPARE(recovered.Jobs, 1);
    QVERIFY(recovered.Rows > 0);
    const EndRows end = ReadEndRows(AJobID, ATemplate);
    QCOMPARE(end.JobState.toInt(), 1);
    QVERIFY(!end.EndDate.isNull());
    QVERIFY(end.LastSent.isNull());
    const QList<SentRow> rows = SentRows(AJobID);
    QCOMPARE(rows.size(), KilledRecipients);
    QSet<QString> emails;
    QSet<QString> failed;
    int interrupted = 0;
    for (const SentRow& row : rows) {
        emails.insert(row.Email);
        QCOMPARE(row.AddressID, AAddressIds.value(row.Email));
        QVERIFY2(row.SentState == 1 || row.SentState == 2, qPrintable(row.Email));
        QVERIFY(row.SentDate.isValid());
        if (row.SentState == 1)
            QVERIFY2(AAccepted.contains(row.Email), qPrintable(row.Email)); // never a success not sent
        else
            failed.insert(row.Email);
        if (row.ErrorMessage == SentListErrorMessage(0, TInterruptedJobs::InterruptedText()))
            ++interrupted;
    }
    QCOMPARE(emails.size(), KilledRecipients);
    QCOMPARE(interrupted, recovered.Rows);
    if (AStalled)
        QVERIFY(failed.contains(QStringLiteral("r399@d3.test")));
    // Accepted by the server, not yet stored when killed: the results waiting for their commit and
    // the message in flight, at most 5 per sender thread.
    int duplicates = 0;
    for (const QString& email : std::as_const(failed))
        duplicates += AAccepted.contains(email) ? 1 : 0;
    QVERIFY2(duplicates <= 5 * AThreads,
             qPrintable(QStringLiteral("%1 recipients would be mailed twice").arg(duplicates)));
    QCOMPARE(failed.size() - duplicates, KilledRecipients - int(AAccepted.size()));

    // The resend to the failed, to a second server: nobody is missed, over both servers.
    SmtpPeer second;
    START_PEER(second);
    QCOMPARE(
        ResendToTheFailed(ATemplate, AJobID, QStringLiteral("127.0.0.1:%1").arg(second.Port()), AThreads),
        int(failed.size()));
    const QHash<QString, int> resent = Received(second);
    QCOMPARE(QSet<QString>(resent.keyBegin(), resent.keyEnd()), failed);
    for (auto it = resent.cbegin(); it != resent.cend(); ++it)
        QVERIFY2(it.value() == 1, qPrintable(it.key()));
    QSet<QString> reached(AAccepted.keyBegin(), AAccepted.keyEnd());
    reached.unite(failed);
    QCOMPARE(reached.size(), KilledRecipients);
}

// A SQLite host database on a tmpfs of its own (mounted as root; room for the write-ahead log up to
// its checkpoint), that Fill fills up to the last byte and Empty makes room in again.
class SmallFileSystem {
public:
    ~SmallFileSystem() {
        hostapi::Database::Close();
        if (FMounted)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), FDir.path()});
    }
    bool Mount(QString& AError) {
        if (QProcess::execute(QStringLiteral("mount"),
                              {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                               QStringLiteral("size=32m,mode=0700"), QStringLiteral("tmpfs"), FDir.path()}) !=
            0) {
            AError = QStringLiteral("cannot mount a tmpfs on ") + FDir.path();
            return false;
        }
        FMounted = true;
        hostapi::DatabaseConfig config;
        config.SqlitePath = FDir.filePath(QStringLiteral("qvcampaign.sqlite"));
        hostapi::Database::Open(config);
        return true;
    }
    // Fills the file system; True when a write met ENOSPC.
    bool Fill() {
        QFile filler(FDir.filePath(QStringLiteral("filler")));
        if (!filler.open(QIODevice::WriteOnly))
            return false;
        for (const qsizetype size : {1 << 20, 4096, 1}) {
            const QByteArray block(size, 'x');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
            filler.unsetError();
        }
        return QStorageInfo(FDir.path()).bytesAvailable() == 0;
    }
    void Empty() { QFile::remove(FDir.filePath(QStringLiteral("filler"))); }

private:
    QTemporaryDir FDir;
    bool FMounted = false;
};

// A job that holds its preparation before record HoldAt until the job is being terminated.
class HeldPreparationJob : public EngineJob {
public:
    using EngineJob::EngineJob;
    int HoldAt = -1;
    std::atomic<bool> Holding{false};

protected:
    void BeforePrepareRecipient(int ARecNo) override {
        if (ARecNo != HoldAt)
            return;
        Holding = true;
        while (!State().Contains(jsTerminateing))
            WaitForStateChange(100);
    }
};

// A job whose preparation begins only once its sender threads run (SendersStarted), so that they
// all meet the server's session limit together.
class AllSendersFirstJob : public EngineJob {
public:
    using EngineJob::EngineJob;
    std::atomic<bool> SendersStarted{false};

protected:
    void BeforePrepareRecipient(int ARecNo) override {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (ARecNo == 0 && !SendersStarted && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

// A module's client list of its registrations ("qvregistrations"), the customers among them.
class RegistrationsList : public hostapi::IClientListDefinition {
public:
    QString ListIdent() const override { return QStringLiteral("KUNDEN"); }
    QString Name() const override { return QStringLiteral("Registrierte Kunden"); }
    QString SchemaName() const override { return QStringLiteral("qvregistrations"); }
    QStringList FieldsToIgnore() const override { return {}; }
    int FilterCount() const override { return 1; }
    void GetFilter(int, QString& FieldName, hostapi::TQVFilterType& FilterType,
                   hostapi::TQVFilterLink& FilterLink, bool& UseAsLookup,
                   hostapi::TQVParenthesis& Parenthesis, QString& Value) const override {
        FieldName = QStringLiteral("company");
        FilterType = hostapi::ftEqual;
        FilterLink = hostapi::flAnd;
        UseAsLookup = false;
        Parenthesis = hostapi::fpNone;
        Value = QStringLiteral("Kunde");
    }
};

class RegistrationsProvider : public hostapi::IClientListProvider {
public:
    QString ClientIdent() const override { return QStringLiteral("REG"); }
    int ListCount() const override { return 1; }
    std::shared_ptr<hostapi::IClientListDefinition> Lists(int) const override {
        return std::make_shared<RegistrationsList>();
    }
};

// The provider's list as the module builds it, sending to AServer over external SMTP.
std::shared_ptr<TEmailListItem> RegistrationsMailingList(const QString& AServer) {
    TClientListProviders providers;
    providers.Register(std::make_shared<RegistrationsProvider>());
    std::shared_ptr<TEmailListItem> list;
    providers.LoadClientLists([&] { return list = std::make_shared<TEmailListItem>(); });
    const std::shared_ptr<TEmailListItem> sending = MailingList(msdExtSMTP, AServer, 2);
    list->SetEmailFields(hostapi::fftEmail, {QStringLiteral("email")});
    list->SetUseGlobalRegisterService(false);
    list->SetUseGlobalAddress(false);
    list->SetSenderName(sending->SenderName());
    list->SetSenderEmail(sending->SenderEmail());
    list->SetUseGlobalMailServer(false);
    list->SetMessageSenderDevice(msdExtSMTP);
    list->SetMailServer(AServer);
    list->SetUseGlobalSendSettings(false);
    list->SetMailsPerUnit(sending->MailsPerUnit());
    list->SetSendThreads(sending->SendThreads());
    list->SetUnitDelay(0);
    return list;
}

// Recipients with a value in every field of the host's addresses ("ptypeid" 40 + i): answers the
// addresses.
QStringList AddCraftedRecipients(int ACount) {
    QStringList addresses;
    hostapi::Transaction transaction;
    for (int i = 0; i < ACount; ++i) {
        const QString email = QStringLiteral("c%1@d%2.test").arg(i).arg(i % 2);
        hostapi::Database::InsertRow(
            QStringLiteral("pelm_addresses_ass"),
            {"companyname", "name", "surname", "street", "zipcode", "city", "country", "phone", "email1",
             "email2", "mobile", "salutation", "title", "birthday", "ptypeid"},
            {QStringLiteral("Firma %1").arg(i), QStringLiteral("Name%1").arg(i),
             QStringLiteral("Vorname%1").arg(i), QStringLiteral("Weg %1").arg(i),
             QStringLiteral("1000%1").arg(i), QStringLiteral("Ort%1").arg(i), QStringLiteral("CH"),
             QStringLiteral("+41 44 000 00 0%1").arg(i), email, QStringLiteral("zweit%1@d9.test").arg(i),
             QStringLiteral("+41790000%1").arg(i), QStringLiteral("Frau"), QStringLiteral("Dr."),
             QDateTime(QDate(1980, 1, 1 + i), QTime(0, 0)), qint64(40 + i)});
        addresses << email;
    }
    transaction.Commit();
    return addresses;
}

// The fixture's PDF form as an attachment personalised with %NAME%.
void AddPdfForm(EngineJob& AJob) {
    TAttachement* attachment = AJob.Attachements().Add();
    attachment->SetUseMacros(true);
    attachment->SetFileName(QStringLiteral("Angebot.pdf"));
    attachment->SetLocalFile(QStringLiteral(QV_SOURCE_DIR "/tests/fixtures/pdf/form.pdf"));
    AJob.UsedMakros() = {{QStringLiteral("%NAME%"), mkField}};
}

} // namespace

class tst_Mailing : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        hostapi::HostLibraries::Initialize();
        RegisterDNSEmailSenderClasses();
        RegisterSMSMessageSenderClasses();
        RegisterPDFFileMacroReplacer();
    }
    void cleanupTestCase() {
        UnRegisterPDFFileMacroReplacer();
        UnRegisterSMSMessageSenderClasses();
        UnRegisterDNSEmailSenderClasses();
    }

    void mailingOverThreeSenders_data();
    void everyOfferedFieldReachesTheRecipients_data();
    void everyOfferedFieldReachesTheRecipients();
    void mailingOverThreeSenders();
    void runThatMailsNobodyIsNoSentJob_data();
    void runThatMailsNobodyIsNoSentJob();
    void malformedAddressesAreNotRewritten_data();
    void malformedAddressesAreNotRewritten();
    void sessionLimitedServerMailsEveryoneOnce_data();
    void sessionLimitedServerMailsEveryoneOnce();
    void resendOfAClientListReachesTheFailed_data();
    void resendOfAClientListReachesTheFailed();
    void directDeliveryThroughMXRecords();
    void serverRepliesBecomeRows();
    void killedMailingIsResentToTheFailedOnly();
    void personalisedPdfReachesEachRecipient();
    void personalisedTextsReachEachRecipient();
    void hungPdftkDoesNotHoldTheJob_data();
    void hungPdftkDoesNotHoldTheJob();
    void killedProcessIsClosedAtTheNextStart_data();
    void killedProcessIsClosedAtTheNextStart();
    void killedMailingReachesEveryoneOnce_data();
    void killedMailingReachesEveryoneOnce();
    void runningJobOfAnotherProcessIsLeftAlone_data();
    void runningJobOfAnotherProcessIsLeftAlone();
    void terminatedMailingIsResentToTheRest();
    void killedInThePendingRowPassLeavesNobodyOut_data();
    void killedInThePendingRowPassLeavesNobodyOut();
    void unwritableDatabaseIsReportedAndSendingResumes_data();
    void unwritableDatabaseIsReportedAndSendingResumes();
    void lostLockSessionStopsTheJobBeforeItIsClosed();
    void sentJobKilledBeforeItIsFreedIsFinished_data();
    void sentJobKilledBeforeItIsFreedIsFinished();
};

void tst_Mailing::mailingOverThreeSenders_data() {
    TestDatabase::AddBackendColumn();
    TestDatabase::AddBackendRows();
}

void tst_Mailing::mailingOverThreeSenders() {
    QFETCH(Backend, backend);
    QV_SKIP_UNLESS_BACKEND(backend);
    TestDatabase db(backend);
    SmtpPeer peer;
    QString error;
    QVERIFY2(peer.Start(error), qPrintable(error));
    RunMailing(msdExtSMTP, QStringLiteral("127.0.0.1:%1").arg(peer.Port()), {}, peer);
}

void tst_Mailing::everyOfferedFieldReachesTheRecipients_data() {
    TestDatabase::AddBackendColumn();
    QTest::addColumn<QString>("place");
    for (Backend b : TestDatabase::SelectedBackends()) {
        const char* name = b == Backend::SQLite ? "sqlite" : "postgresql";
        for (const char* place : {"body", "subject", "attachment path", "condition"})
            QTest::addRow("%s: %s", name, place) << b << QString::fromLatin1(place);
    }
}

// Every field that the macro panel (fields with a caption) or the condition editor (every field of
// the schema) offers is loaded for the recipients, wherever the template uses it.
void tst_Mailing::everyOfferedFieldReachesTheRecipients() {
    QFETCH(Backend, backend);
    QFETCH(QString, place);
    QV_SKIP_UNLESS_BACKEND(backend);
    TestDatabase db(backend);
    SmtpPeer peer;
    START_PEER(peer);
    const QStringList addresses = AddCraftedRecipients(3);
    const hostapi::IDBFieldSchemaItem& schema =
        hostapi::TDBFieldSchema::Instance().RequireSchema(QStringLiteral("pelm_addresses_ass"));
    std::shared_ptr<TEmailListItem> list =
        MailingList(msdExtSMTP, QStringLiteral("127.0.0.1:%1").arg(peer.Port()), 1);
    if (place == QLatin1String("condition")) {
        // One list macro per field: its condition reads the field, and its result is the field.
        TMacroList macros;
        for (int i = 0; i < schema.FieldCount(); ++i) {
            TMacroItem* macro = macros.Add();
            macro->SetMacroName(QStringLiteral("F_") + schema.Field(i).Name.toUpper());
            macro->SetCaption(QStringLiteral("Wert von ") + schema.Field(i).Name);
            TMacroConditionItem* condition = macro->Add();
            condition->SetValue1IsField(true);
            condition->SetConditionValue1(schema.Field(i).Name);
            condition->SetCondition(maNONE);
            condition->SetMacroValueIsField(true);
            condition->SetMacroValue(schema.Field(i).Name);
        }
        list->SetUserMacros(macros);
    }
    list->SetOnGetSchemaMacros(
        [](const TEmailListItem&, const QString&, std::shared_ptr<TMacroList>& AMacros) {
            AMacros = std::make_shared<TMacroList>();
        });
    TMailingMacroCatalogue catalogue;
    QVERIFY(catalogue.SetList(list, hostapi::TDBFieldSchema::Instance()));
    const TMailingMacroGroup group = place == QLatin1String("condition") ? mgListMacros : mgFields;
    QStringList shown;
    for (const TMailingMacroEntry& entry : catalogue.Entries(group))
        shown << entry.ShownForm();
    QVERIFY(shown.size() >= 15);
    const QString text = catalogue.ConvertMacroCaptions(shown.join(QLatin1Char(' ')), false);
    QVERIFY2(!text.contains(QLatin1Char('[')), qPrintable(text));

    EngineJob* job = NewJob(InsertTemplateRow(), list);
    QTemporaryDir files;
    if (place == QLatin1String("subject")) {
        job->SetSubject(text);
    } else if (place == QLatin1String("attachment path")) {
        // A field macro in the path: every macro counts as used.
        for (int i = 0; i < addresses.size(); ++i) {
            QFile file(files.filePath(QStringLiteral("Name%1.txt").arg(i)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("Rechnung");
        }
        job->Attachements().Add()->SetLocalFileRef(files.filePath(QStringLiteral("%NAME%.txt")), true);
        job->SetContent(
            catalogue.ConvertMacroCaptions(QStringLiteral("Guten Tag [Vorname] [Personentyp]"), false));
    } else {
        job->SetContent(text);
    }
    catalogue.CollectUsedMacros(*job);
    job->Prepare();
    job->Send();
    job->WaitForThreads();
    const qint64 jobId = job->JobDBID();
    QCOMPARE(job->DroppedCount(), 0);
    QVERIFY(job->State().Contains(jsSent));
    TBaseEmailSender::FreeJob(job);

    const QHash<QString, int> received = Received(peer);
    QCOMPARE(QSet<QString>(received.keyBegin(), received.keyEnd()),
             QSet<QString>(addresses.cbegin(), addresses.cend()));
    for (const QString& message : peer.Messages()) {
        const QString rcpt =
            peer.Envelope(message).value(QStringLiteral("rcpt_tos")).toArray().first().toString();
        const QString ptypeid = QString::number(40 + addresses.indexOf(rcpt));
        const QJsonObject parsed = peer.Parsed(message);
        QString seen = parsed[QStringLiteral("headers")]
                           .toObject()[QStringLiteral("subject")]
                           .toArray()
                           .first()
                           .toString();
        for (const QJsonValue part : parsed[QStringLiteral("parts")].toArray())
            seen += QLatin1Char(' ') + part[QStringLiteral("text")].toString();
        QVERIFY2(seen.contains(QStringLiteral(" ") + ptypeid), qPrintable(seen));
        QVERIFY2(seen.contains(QStringLiteral("Vorname")), qPrintable(seen));
    }
    const QList<SentRow> rows = SentRows(jobId);
    QCOMPARE(rows.size(), addresses.size());
    for (const SentRow& row : rows)
        QCOMPARE(row.SentState, 1);
}

void tst_Mailing::runThatMailsNobodyIsNoSentJob_data() {
    TestDatabase::AddBackendColumn();
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("german");  // what the message display shows (its start)
    QTest::addColumn<QString>("english"); // the same in English
    const QString de =
        QStringLiteral("Der Versand an die Verteilerliste \"Kunden\" hat niemanden erreicht.\n");
    const QString en = QStringLiteral("The mailing to the distribution list \"Kunden\" reached nobody.\n");
    for (Backend b : TestDatabase::SelectedBackends()) {
        const char* name = b == Backend::SQLite ? "sqlite" : "postgresql";
        QTest::addRow("%s: no recipients", name)
            << b << "none" << de + QStringLiteral("Die Liste wählt keinen Empfänger mit E-Mail-Adresse aus.")
            << en + QStringLiteral("The list selects no recipient with an e-mail address.");
        QTest::addRow("%s: SMS list without mobile numbers", name)
            << b << "sms"
            << de + QStringLiteral("Die Liste wählt keinen Empfänger mit Mobiltelefonnummer aus.")
            << en + QStringLiteral("The list selects no recipient with a mobile phone number.");
        QTest::addRow("%s: every recipient dropped", name)
            << b << "dropped"
            << de + QStringLiteral(
                        "3 von 3 Empfängern wurden ausgelassen. Erste Ursache: keine verwendbare Adresse")
            << en + QStringLiteral("3 of 3 recipients were left out. First cause: no usable address");
        QTest::addRow("%s: every message failed", name)
            << b << "failed" << de + QStringLiteral("3 Nachrichten sind fehlgeschlagen. Erster Fehler: 550: ")
            << en + QStringLiteral("3 messages failed. First error: 550: ");
    }
}

// A run that mails nobody ends unsent (jobstate 1 with its end date, the template unchanged), and the
// user is told at once why: through the message display and on the job's status.
void tst_Mailing::runThatMailsNobodyIsNoSentJob() {
    QFETCH(Backend, backend);
    QFETCH(QString, kind);
    QFETCH(QString, german);
    QFETCH(QString, english);
    QV_SKIP_UNLESS_BACKEND(backend);
    TestDatabase db(backend);
    RecordingExceptionDisplay shown;
    SmtpPeer peer;
    if (kind == QLatin1String("failed"))
        peer.SetRules(R"([{"when": "rcpt", "reply": "550 5.1.1 No such user", "repeat": true}])");
    START_PEER(peer);
    if (kind == QLatin1String("failed")) {
        AddRecipients(3);
    } else if (kind != QLatin1String("none")) {
        hostapi::Transaction transaction;
        for (int i = 0; i < 3; ++i) // no domain, and no mobile number
            hostapi::Database::InsertRow(QStringLiteral("pelm_addresses_ass"), {"name", "email1"},
                                         {QStringLiteral("Name%1").arg(i), QStringLiteral("n%1@").arg(i)});
        transaction.Commit();
    }
    std::shared_ptr<TEmailListItem> list =
        MailingList(msdExtSMTP, QStringLiteral("127.0.0.1:%1").arg(peer.Port()), 1);
    list->SetEmailFields(hostapi::fftMobile, {QStringLiteral("mobile")});
    const qint64 templateId = InsertTemplateRow();
    EngineJob* job = NewJob(templateId, list);
    job->SetSuccessTemplateStateID(5);
    if (kind == QLatin1String("sms"))
        job->SetEmailStyle(esSMS);
    job->Prepare();
    job->Send();
    job->WaitForThreads();
    const qint64 jobId = job->JobDBID();
    QVERIFY(job->State().Contains(jsSent));
    QTRY_COMPARE(shown.Records().size(), 1);
    const QString message = shown.Records().first().Exception.Message;
    QVERIFY2(message.startsWith(german), qPrintable(message));
    const std::optional<TRunOutcome> outcome = job->RunOutcome();
    QVERIFY(outcome.has_value());
    QVERIFY(outcome->MailedNobody());
    QCOMPARE(outcome->Text(QStringLiteral("German")), message);
    QVERIFY2(outcome->Text(QStringLiteral("English")).startsWith(english),
             qPrintable(outcome->Text(QStringLiteral("English"))));
    QVERIFY(job->ExecuteTimerFunc()); // frees the job

    const EndRows end = ReadEndRows(jobId, templateId);
    QCOMPARE(end.JobState.toInt(), 1);
    QVERIFY(!end.EndDate.isNull());
    QVERIFY(end.TemplateState.isNull());
    QVERIFY(end.LastSent.isNull());
    QCOMPARE(Received(peer).size(), 0);
    QCOMPARE(shown.Records().size(), 1);
}

void tst_Mailing::malformedAddressesAreNotRewritten_data() {
    TestDatabase::AddBackendColumn();
    TestDatabase::AddBackendRows();
}

// An address that SMTP cannot carry as it is stored is never sent to another one: the recipient fails
// with the reason, and the row keeps the address as stored.
void tst_Mailing::malformedAddressesAreNotRewritten() {
    QFETCH(Backend, backend);
    QV_SKIP_UNLESS_BACKEND(backend);
    TestDatabase db(backend);
    SmtpPeer peer;
    START_PEER(peer);
    const QStringList malformed{QStringLiteral("x@y .test"), QStringLiteral("a b@x.test"),
                                QStringLiteral("c@x..test")};
    const QStringList valid{QStringLiteral("ok@x.test"), QStringLiteral("\"a b\"@x.test")};
    {
        hostapi::Transaction transaction;
        for (const QString& address : malformed + valid)
            hostapi::Database::InsertRow(QStringLiteral("pelm_addresses_ass"), {"name", "email1"},
                                         {QStringLiteral("N"), address});
        transaction.Commit();
    }
    EngineJob* job = NewJob(InsertTemplateRow(),
                            MailingList(msdExtSMTP, QStringLiteral("127.0.0.1:%1").arg(peer.Port()), 1));
    job->Prepare();
    job->Send();
    job->WaitForThreads();
    const qint64 jobId = job->JobDBID();
    QVERIFY(job->State().Contains(jsSent));
    TBaseEmailSender::FreeJob(job);

    const QHash<QString, int> received = Received(peer);
    QCOMPARE(QSet<QString>(received.keyBegin(), received.keyEnd()),
             QSet<QString>(valid.cbegin(), valid.cend()));
    QHash<QString, SentRow> rows;
    for (const SentRow& row : SentRows(jobId))
        rows.insert(row.Email, row);
    QCOMPARE(rows.size(), malformed.size() + valid.size());
    for (const QString& address : malformed) {
        QCOMPARE(rows.value(address).SentState, 2);
        QCOMPARE(rows.value(address).ErrorMessage,
                 QStringLiteral("0: The address \"%1\" is not a valid e-mail address.").arg(address));
    }
    for (const QString& address : valid)
        QCOMPARE(rows.value(address).SentState, 1);
}

void tst_Mailing::sessionLimitedServerMailsEveryoneOnce_data() {
    TestDatabase::AddBackendColumn();
    // Throttled, each message connects on its own (also early, inside the pause before it), so
    // refusals meet single messages as well as whole groups.
    QTest::addColumn<bool>("throttled");
    for (Backend b : TestDatabase::SelectedBackends()) {
        const QByteArray name = b == Backend::SQLite ? QByteArray("sqlite") : QByteArray("postgresql");
        QTest::newRow(name.constData()) << b << false;
        QTest::newRow((name + " throttled").constData()) << b << true;
    }
}

void tst_Mailing::sessionLimitedServerMailsEveryoneOnce() {
    QFETCH(Backend, backend);
    QFETCH(bool, throttled);
    QV_SKIP_UNLESS_BACKEND(backend);
    constexpr int Threads = 8;
    TestDatabase db(backend);
    SmtpPeer peer({QStringLiteral("--max-sessions"), QStringLiteral("3")});
    QString error;
    QVERIFY2(peer.Start(error), qPrintable(error));
    const QHash<QString, qint64> addressIds = AddRecipients(Recipients);
    const qint64 templateId = InsertTemplateRow();
    FakeClock clock;
    std::shared_ptr<TEmailListItem> list =
        MailingList(msdExtSMTP, QStringLiteral("127.0.0.1:%1").arg(peer.Port()), Threads);
    if (throttled) {
        list->SetThrottle(true);
        list->SetUnitDelay(1); // 20 messages a minute of the job's clock, one each 3 s
    }
    auto* job = new AllSendersFirstJob(nullptr, qint32(templateId), list, esPlainText);
    job->SetSubject(QStringLiteral("Angebot"));
    job->SetContent(QStringLiteral("Guten Tag"));
    VirtualTime time(clock, *job);
    job->Prepare();
    job->Send(); // returns when every sender thread runs
    QCOMPARE(job->SenderThreadCount(), Threads);
    job->SendersStarted = true;
    job->WaitForSendEnd();
    const qint64 jobId = job->JobDBID();
    QVERIFY(job->State().Contains(jsSent));
    QCOMPARE(job->SentCount(), Recipients);
    QCOMPARE(job->SentFailedCount(), 0);
    TBaseEmailSender::FreeJob(job);

    // The server turned sessions away, and still everyone got the message exactly once: a refused
    // sender left its documents to the others instead of failing them.
    QVERIFY2(peer.RefusedSessions() > 0, "the server never met its session limit");
    const QHash<QString, int> received = Received(peer);
    QCOMPARE(received.size(), Recipients);
    for (auto it = received.cbegin(); it != received.cend(); ++it)
        QVERIFY2(it.value() == 1, qPrintable(it.key()));
    const QList<SentRow> rows = SentRows(jobId);
    QCOMPARE(rows.size(), Recipients);
    for (const SentRow& row : rows) {
        QVERIFY2(row.SentState == 1, qPrintable(row.Email + QStringLiteral(": ") + row.ErrorMessage));
        QCOMPARE(row.ErrorMessage, QStringLiteral("0: "));
        QCOMPARE(row.AddressID, addressIds.value(row.Email));
    }
}

void tst_Mailing::resendOfAClientListReachesTheFailed_data() {
    TestDatabase::AddBackendColumn();
    TestDatabase::AddBackendRows();
}

void tst_Mailing::resendOfAClientListReachesTheFailed() {
    QFETCH(Backend, backend);
    QV_SKIP_UNLESS_BACKEND(backend);
    TestDatabase db(backend);
    // Addresses with the same ids as the registrations: the resend must read the registrations.
    AddRecipients(30);
    QSet<QString> customers;
    {
        hostapi::Transaction transaction;
        for (int i = 0; i < 24; ++i) {
            const QString email = QStringLiteral("reg%1@d%2.test").arg(i).arg(i % 3);
            hostapi::Database::InsertRow(
                QStringLiteral("qvregistrations"), {"name", "email", "company"},
                {QStringLiteral("Reg%1").arg(i), email,
                 i % 6 == 5 ? QStringLiteral("Lieferant") : QStringLiteral("Kunde")});
            if (i % 6 != 5)
                customers.insert(email);
        }
        transaction.Commit();
    }
    const QSet<QString> refused{QStringLiteral("reg0@d0.test"), QStringLiteral("reg7@d1.test"),
                                QStringLiteral("reg14@d2.test")};
    SmtpPeer first;
    first.SetRules(R"([{"when": "rcpt", "address": "reg0@d0.test", "reply": "550 5.1.1 No such user"},
                       {"when": "rcpt", "address": "reg7@d1.test", "reply": "552 5.2.2 Mailbox full"},
                       {"when": "rcpt", "address": "reg14@d2.test", "reply": "550 5.1.1 No such user"}])");
    QString error;
    QVERIFY2(first.Start(error), qPrintable(error));
    const qint64 templateId = InsertTemplateRow();
    const QString firstServer = QStringLiteral("127.0.0.1:%1").arg(first.Port());
    const qint64 jobId = RunToTheEnd(templateId, RegistrationsMailingList(firstServer)).JobID;
    QVERIFY(jobId > 0);
    const QHash<QString, int> accepted = Received(first);
    QCOMPARE(QSet<QString>(accepted.keyBegin(), accepted.keyEnd()), customers - refused);
    QSet<QString> failed;
    for (const SentRow& row : SentRows(jobId))
        if (row.SentState == 2)
            failed.insert(row.Email);
    QCOMPARE(failed, refused);

    // The resend to the failed, to a second server, reaches exactly those three.
    SmtpPeer second;
    QVERIFY2(second.Start(error), qPrintable(error));
    const QString secondServer = QStringLiteral("127.0.0.1:%1").arg(second.Port());
    const qint64 resendId = RunToTheEnd(templateId, RegistrationsMailingList(secondServer), jobId).JobID;
    QVERIFY(resendId > 0);
    const QHash<QString, int> resent = Received(second);
    QCOMPARE(QSet<QString>(resent.keyBegin(), resent.keyEnd()), refused);
    for (auto it = resent.cbegin(); it != resent.cend(); ++it)
        QVERIFY2(it.value() == 1, qPrintable(it.key()));
    const QList<SentRow> rows = SentRows(resendId);
    QCOMPARE(rows.size(), refused.size());
    for (const SentRow& row : rows)
        QCOMPARE(row.SentState, 1);
}

void tst_Mailing::directDeliveryThroughMXRecords() {
    TestDatabase db;
    SmtpPeer peer;
    QString error;
    QVERIFY2(peer.Start(error), qPrintable(error));
    QStringList records{QStringLiteral("--local=/test/"),
                        QStringLiteral("--host-record=mx.relay.test,127.0.0.1")};
    for (int d = 0; d < 4; ++d)
        records << QStringLiteral("--mx-host=d%1.test,mx.relay.test,10").arg(d);
    DnsPeer dns(records);
    QVERIFY2(dns.Start(error), qPrintable(error));
    TDNSEmailSender::SetMailExchangerPort(peer.Port());
    RunMailing(msdInternal, {}, dns.Server(), peer);
    TDNSEmailSender::SetMailExchangerPort(25);
    // Each domain's exchanger was looked up; the sender remembers it per domain.
    for (int d = 0; d < 4; ++d)
        QVERIFY(dns.QueryCount(QStringLiteral("MX"), QStringLiteral("d%1.test").arg(d)) >= 1);
}

void tst_Mailing::serverRepliesBecomeRows() {
    TestDatabase db;
    SmtpPeer peer;
    peer.SetRules(R"([{"when": "rcpt", "address": "gone@d1.test", "reply": "550 5.1.1 No such user"},
                      {"when": "mail", "reply": "421 4.3.2 Try again later"}])");
    QString error;
    QVERIFY2(peer.Start(error), qPrintable(error));
    FakeClock clock;
    EngineJob job(nullptr, -1, MailingList(msdExtSMTP, QStringLiteral("127.0.0.1:%1").arg(peer.Port()), 1),
                  esPlainText);
    VirtualTime time(clock, job);
    job.AddDocument(QStringLiteral("first@d0.test"));
    job.AddDocument(QStringLiteral("gone@d1.test"));
    job.AddDocument(QStringLiteral("last@d2.test"));
    job.SendPrepared();
    job.WaitForThreads();

    // The 421 closed the connection: the first message is retried after more than 5 minutes on the
    // job's clock and arrives once; the 550 fails its recipient at once.
    const QHash<QString, int> received = Received(peer);
    QCOMPARE(received.value(QStringLiteral("first@d0.test")), 1);
    QCOMPARE(received.value(QStringLiteral("last@d2.test")), 1);
    QVERIFY(!received.contains(QStringLiteral("gone@d1.test")));
    QCOMPARE(job.SentRetryCount(), 1);
    QVERIFY(clock.OffsetMs.load() > 5 * 60000);
    QHash<QString, SentRow> rows;
    for (const SentRow& row : SentRows(-1))
        rows.insert(row.Email, row);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.value(QStringLiteral("first@d0.test")).ErrorMessage, QStringLiteral("0: "));
    QVERIFY2(rows.value(QStringLiteral("gone@d1.test")).ErrorMessage.startsWith(QStringLiteral("550: ")),
             qPrintable(rows.value(QStringLiteral("gone@d1.test")).ErrorMessage));
    QVERIFY(rows.value(QStringLiteral("gone@d1.test")).ErrorMessage.contains(QStringLiteral("No such user")));
    QCOMPARE(rows.value(QStringLiteral("gone@d1.test")).SentState, 2);
}

void tst_Mailing::killedMailingIsResentToTheFailedOnly() {
    TestDatabase db;
    SmtpPeer peer;
    peer.SetRules(R"([{"when": "data", "address": "r120@d0.test", "reply": "stall"}])");
    QString error;
    QVERIFY2(peer.Start(error), qPrintable(error));
    const QString server = QStringLiteral("127.0.0.1:%1").arg(peer.Port());
    AddRecipients(Recipients);
    const qint64 templateId = InsertTemplateRow();
    EngineJob* job = NewJob(templateId, MailingList(msdExtSMTP, server, 3));
    job->Prepare();
    job->Send();
    const qint64 jobId = job->JobDBID();
    QVERIFY(peer.WaitForStall(60000));
    TBaseEmailSender::FreeJob(job); // kill: terminate, cancel the stalled connection, free

    const QHash<QString, int> accepted = Received(peer);
    const QList<SentRow> rows = SentRows(jobId);
    QCOMPARE(rows.size(), Recipients);
    QStringList failed;
    for (const SentRow& row : rows) {
        // Every message the server accepted is a sent row; everything else failed.
        QCOMPARE(row.SentState == 1, accepted.contains(row.Email));
        if (row.SentState == 2)
            failed << row.Email;
    }
    QVERIFY(!failed.isEmpty());
    QVERIFY(failed.contains(QStringLiteral("r120@d0.test")));
    const EndRows end = ReadEndRows(jobId, templateId);
    QCOMPARE(end.JobState.toInt(), 1);
    QVERIFY(!end.EndDate.isNull());
    QVERIFY(end.LastSent.isNull());

    // A resend to the failed recipients reaches exactly those: in the end everyone has one message.
    EngineJob* resend = NewJob(templateId, MailingList(msdExtSMTP, server, 3));
    resend->SetReSendJobID(jobId);
    resend->SetReSendJobState(2);
    resend->Prepare();
    resend->Send();
    resend->WaitForThreads();
    QCOMPARE(resend->SendCount(), failed.size());
    QVERIFY(resend->State().Contains(jsSent));
    TBaseEmailSender::FreeJob(resend);
    const QHash<QString, int> received = Received(peer);
    QCOMPARE(received.size(), Recipients);
    for (auto it = received.cbegin(); it != received.cend(); ++it)
        QVERIFY2(it.value() == 1, qPrintable(it.key()));
}

void tst_Mailing::personalisedPdfReachesEachRecipient() {
    const QString pdftk = QStandardPaths::findExecutable(QStringLiteral("pdftk"));
    if (pdftk.isEmpty())
        QFAIL("pdftk is not installed (Debian package pdftk-java)");
    TestDatabase db;
    SmtpPeer peer;
    QString error;
    QVERIFY2(peer.Start(error), qPrintable(error));
    const QStringList names{QStringLiteral("Müller"), QStringLiteral("O'Neil (A) \\ B) ("),
                            QStringLiteral("Łódź €"), QStringLiteral("Back\\slash")};
    {
        hostapi::Transaction transaction;
        for (int i = 0; i < names.size(); ++i)
            hostapi::Database::InsertRow(QStringLiteral("pelm_addresses_ass"),
                                         {QStringLiteral("name"), QStringLiteral("email1")},
                                         {names[i], QStringLiteral("p%1@d0.test").arg(i)});
        transaction.Commit();
    }
    EngineJob* job = NewJob(InsertTemplateRow(),
                            MailingList(msdExtSMTP, QStringLiteral("127.0.0.1:%1").arg(peer.Port()), 2));
    AddPdfForm(*job);
    job->Prepare();
    job->Send();
    job->WaitForThreads();
    QVERIFY(job->State().Contains(jsSent));
    TBaseEmailSender::FreeJob(job);

    // Each recipient's PDF, taken out of the message as a mail program would, holds their own name.
    QTemporaryDir dir;
    QHash<QString, QString> filled;
    for (const QString& message : peer.Messages()) {
        const QString rcpt =
            peer.Envelope(message).value(QStringLiteral("rcpt_tos")).toArray().first().toString();
        const QString pdf = dir.filePath(rcpt + QStringLiteral(".pdf"));
        QProcess extract;
        extract.start(
            QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import sys\nfrom email import policy\nfrom email.parser import BytesParser\n"
                            "m = BytesParser(policy=policy.default).parse(open(sys.argv[1], 'rb'))\n"
                            "p = [x for x in m.walk() if x.get_content_type() == 'application/pdf']\n"
                            "open(sys.argv[2], 'wb').write(p[0].get_payload(decode=True))\n"),
             message, pdf});
        QVERIFY(extract.waitForFinished(30000) && extract.exitCode() == 0);
        TPDFTK driver;
        driver.SetPDFTKPath(pdftk);
        driver.SetOperation(opDumpDataFields);
        driver.Execute(pdf, QString());
        filled.insert(rcpt, driver.FDF().FieldByName(QStringLiteral("Name"))->Value());
    }
    QCOMPARE(filled.size(), names.size());
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(filled.value(QStringLiteral("p%1@d0.test").arg(i)), names[i]);
}

// The texts the senders read back from the job's spill file are each recipient's own: subject, text
// part and HTML part as a mail program shows them.
void tst_Mailing::personalisedTextsReachEachRecipient() {
    TestDatabase db;
    SmtpPeer peer;
    QString error;
    QVERIFY2(peer.Start(error), qPrintable(error));
    const QStringList names{QStringLiteral("Müller"), QStringLiteral("Łódź €"), QStringLiteral("日本 🙂"),
                            QStringLiteral("Zoë Brontë")};
    {
        hostapi::Transaction transaction;
        for (int i = 0; i < names.size(); ++i)
            hostapi::Database::InsertRow(QStringLiteral("pelm_addresses_ass"),
                                         {QStringLiteral("name"), QStringLiteral("email1")},
                                         {names[i], QStringLiteral("t%1@d0.test").arg(i)});
        transaction.Commit();
    }
    EngineJob* job = NewJob(InsertTemplateRow(),
                            MailingList(msdExtSMTP, QStringLiteral("127.0.0.1:%1").arg(peer.Port()), 2));
    job->SetEmailStyle(esHTMLSource);
    job->SetSubject(QStringLiteral("Angebot für %NAME%"));
    job->SetContent(QStringLiteral("Guten Tag %NAME%"));
    job->SetHTMLContent(QStringLiteral("<p>Grüße, %NAME%</p>"));
    job->UsedMakros() = {{QStringLiteral("%NAME%"), mkField}};
    job->Prepare();
    job->Send();
    job->WaitForThreads();
    QVERIFY(job->State().Contains(jsSent));
    QVERIFY(job->GetSendMails(0)->TextsSpilled());
    TBaseEmailSender::FreeJob(job);

    QHash<QString, QStringList> seen; // recipient -> subject, text, HTML
    for (const QString& message : peer.Messages()) {
        const QString rcpt =
            peer.Envelope(message).value(QStringLiteral("rcpt_tos")).toArray().first().toString();
        const QJsonObject parsed = peer.Parsed(message);
        QStringList texts{parsed[QStringLiteral("headers")]
                              .toObject()[QStringLiteral("subject")]
                              .toArray()
                              .first()
                              .toString()};
        for (const QString& type : {QStringLiteral("text/plain"), QStringLiteral("text/html")})
            for (const QJsonValue part : parsed[QStringLiteral("parts")].toArray())
                if (part[QStringLiteral("content_type")].toString() == type)
                    texts << part[QStringLiteral("text")].toString().trimmed();
        seen.insert(rcpt, texts);
    }
    QCOMPARE(seen.size(), names.size());
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(
            seen.value(QStringLiteral("t%1@d0.test").arg(i)),
            (QStringList{QStringLiteral("Angebot für ") + names[i], QStringLiteral("Guten Tag ") + names[i],
                         QStringLiteral("<p>Grüße, ") + names[i] + QStringLiteral("</p>")}));
}

void tst_Mailing::hungPdftkDoesNotHoldTheJob_data() {
    QTest::addColumn<bool>("terminate"); // else the job is freed while pdftk runs
    QTest::newRow("freed") << false;
    QTest::newRow("terminated") << true;
}

void tst_Mailing::hungPdftkDoesNotHoldTheJob() {
    QFETCH(bool, terminate);
    TestDatabase db;
    // A stand-in pdftk that says it runs, then hangs far beyond the test.
    QTemporaryDir bin;
    const QString started = bin.filePath(QStringLiteral("started"));
    {
        QFile script(bin.filePath(QStringLiteral("pdftk")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\ntouch '" + started.toUtf8() + "'\nexec sleep 120\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8() + ':' + oldPath);
    const auto restorePath = qScopeGuard([&] { qputenv("PATH", oldPath); });
    AddRecipients(3);
    EngineJob* job = NewJob(InsertTemplateRow(), MailingList(msdExtSMTP, QStringLiteral("127.0.0.1:1"), 1));
    AddPdfForm(*job);
    job->Prepare();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), 30000);

    QElapsedTimer elapsed;
    elapsed.start();
    if (terminate) {
        QVERIFY(job->Terminate(true));
        QVERIFY(elapsed.elapsed() < 2000);
        QCOMPARE(job->SendStackCount(), 0);
    }
    TBaseEmailSender::FreeJob(job);
    QVERIFY2(elapsed.elapsed() < 2000, qPrintable(QString::number(elapsed.elapsed())));
}

void tst_Mailing::killedProcessIsClosedAtTheNextStart_data() {
    TestDatabase::AddBackendColumn();
    TestDatabase::AddBackendRows();
}

void tst_Mailing::killedProcessIsClosedAtTheNextStart() {
    QFETCH(Backend, backend);
    QV_SKIP_UNLESS_BACKEND(backend);
    constexpr int Threads = 3;
    TestDatabase db(backend);
    SmtpPeer peer;
    // The last recipient is never answered: the mailing cannot end before it is killed.
    peer.SetRules(R"([{"when": "data", "address": "r399@d3.test", "reply": "stall"}])");
    QString error;
    QVERIFY2(peer.Start(error), qPrintable(error));
    const QHash<QString, qint64> addressIds = AddRecipients(KilledRecipients);
    const qint64 templateId = InsertTemplateRow();
    MailingChild child;
    const qint64 jobId = child.Start(QStringLiteral("127.0.0.1:%1").arg(peer.Port()), templateId, Threads);
    QVERIFY(jobId > 0);
    QVERIFY(WaitForMessages(peer, 100));
    QVERIFY(child.Kill());
    // The prepared texts it held are not left behind.
    QCOMPARE(child.TemporaryFiles(), QStringList());
    QVERIFY(ReadEndRows(jobId, templateId).EndDate.isNull());
    QVERIFY(PendingRows(jobId) > 0);
    CheckRecoveryAndResend(jobId, templateId, addressIds, Received(peer), Threads, true);
}

void tst_Mailing::killedMailingReachesEveryoneOnce_data() {
    TestDatabase::AddBackendColumn();
    QTest::addColumn<QString>("moment");
    for (Backend b : TestDatabase::SelectedBackends()) {
        const char* name = b == Backend::SQLite ? "sqlite" : "postgresql";
        for (const char* moment : {"early", "late", "busy database", "421 wait"})
            QTest::addRow("%s: %s", name, moment) << b << QString::fromLatin1(moment);
    }
}

// The child is killed at a moment of its mailing; after the next start and the resend to the
// failed, everyone has the message, and at most 5 per sender thread have it twice (the results not
// yet stored and the message in flight).
void tst_Mailing::killedMailingReachesEveryoneOnce() {
    QFETCH(Backend, backend);
    QFETCH(QString, moment);
    QV_SKIP_UNLESS_BACKEND(backend);
    constexpr int Threads = 3;
    TestDatabase db(backend);
    SmtpPeer peer;
    const QString refused = Address(7);
    // The last recipient is never answered (the mailing cannot end), or one is refused with 421 and
    // waits for its retry in 5 minutes.
    peer.SetRules(moment == QLatin1String("421 wait")
                      ? QByteArray(R"([{"when": "rcpt", "address": ")") + refused.toUtf8() +
                            R"(", "reply": "421 4.3.2 Try again later", "repeat": true}])"
                      : QByteArray(R"([{"when": "data", "address": "r399@d3.test", "reply": "stall"}])"));
    START_PEER(peer);
    const QHash<QString, qint64> addressIds = AddRecipients(KilledRecipients);
    const qint64 templateId = InsertTemplateRow();
    MailingChild child;
    const qint64 jobId = child.Start(QStringLiteral("127.0.0.1:%1").arg(peer.Port()), templateId, Threads);
    QVERIFY(jobId > 0);
    std::unique_ptr<WriteLockHolder> busy;
    if (moment == QLatin1String("early")) {
        QVERIFY(WaitForMessages(peer, 10));
    } else if (moment == QLatin1String("late")) {
        QVERIFY(WaitForMessages(peer, KilledRecipients - 10));
    } else if (moment == QLatin1String("busy database")) {
        QVERIFY(WaitForMessages(peer, 40));
        // The senders' results cannot be stored any more; they go on only within their bound.
        busy = std::make_unique<WriteLockHolder>(WriteLockHolder::Kind::OtherConnection,
                                                 QStringLiteral("emlsentlist"));
        QVERIFY(WaitUntilQuiet(peer));
    } else {
        // Everyone else is mailed and stored; the refused recipient waits for its retry.
        QVERIFY(WaitForMessages(peer, KilledRecipients - 1));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (PendingRows(jobId) != 1 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        QCOMPARE(PendingRows(jobId), 1);
    }
    QVERIFY(child.Kill());
    busy.reset();
    const QHash<QString, int> accepted = Received(peer);
    if (moment == QLatin1String("421 wait"))
        QVERIFY(!accepted.contains(refused));
    CheckRecoveryAndResend(jobId, templateId, addressIds, accepted, Threads,
                           moment != QLatin1String("421 wait"));
}

void tst_Mailing::runningJobOfAnotherProcessIsLeftAlone_data() {
    TestDatabase::AddBackendColumn();
    TestDatabase::AddBackendRows();
}

void tst_Mailing::runningJobOfAnotherProcessIsLeftAlone() {
    QFETCH(Backend, backend);
    QV_SKIP_UNLESS_BACKEND(backend);
    TestDatabase db(backend);
    SmtpPeer peer;
    peer.SetRules(R"([{"when": "data", "address": "r030@d2.test", "reply": "stall"}])");
    QString error;
    QVERIFY2(peer.Start(error), qPrintable(error));
    AddRecipients(Recipients);
    const qint64 templateId = InsertTemplateRow();
    MailingChild child;
    const qint64 jobId = child.Start(QStringLiteral("127.0.0.1:%1").arg(peer.Port()), templateId, 3);
    QVERIFY(jobId > 0);
    QVERIFY(peer.WaitForStall(60000));
    QVERIFY(PendingRows(jobId) > 0);

    // This process starts while the other one sends: its job stays as it is.
    const TInterruptedJobs::TResult whileRunning = TInterruptedJobs::Recover(QDateTime::currentDateTime());
    QCOMPARE(whileRunning.Jobs, 0);
    QCOMPARE(whileRunning.Rows, 0);
    QVERIFY(ReadEndRows(jobId, templateId).EndDate.isNull());
    QCOMPARE(Count(QStringLiteral("emlsentlist"), QStringLiteral("emljobs_id = ? AND errormessage = ?"),
                   {jobId, SentListErrorMessage(0, TInterruptedJobs::InterruptedText())}),
             0);

    // Once the other process is gone, its job is closed.
    QVERIFY(child.Kill());
    const qint64 pending = PendingRows(jobId);
    QVERIFY(pending > 0); // the stalled recipient at least
    const TInterruptedJobs::TResult afterKill = TInterruptedJobs::Recover(QDateTime::currentDateTime());
    QCOMPARE(afterKill.Jobs, 1);
    QCOMPARE(afterKill.Rows, int(pending));
    QVERIFY(!ReadEndRows(jobId, templateId).EndDate.isNull());
    QCOMPARE(PendingRows(jobId), 0);
}

void tst_Mailing::terminatedMailingIsResentToTheRest() {
    TestDatabase db;
    SmtpPeer peer;
    QString error;
    QVERIFY2(peer.Start(error), qPrintable(error));
    const QString server = QStringLiteral("127.0.0.1:%1").arg(peer.Port());
    AddRecipients(Recipients);
    const qint64 templateId = InsertTemplateRow();
    auto* job = new HeldPreparationJob(nullptr, qint32(templateId), MailingList(msdExtSMTP, server, 3), esPlainText);
    job->SetSubject(QStringLiteral("Angebot"));
    job->SetContent(QStringLiteral("Guten Tag"));
    job->HoldAt = 120; // the last 80 recipients are not prepared when the job is terminated
    job->Prepare();
    job->Send();
    const qint64 jobId = job->JobDBID();
    QVERIFY(WaitForMessages(peer, 60));
    QVERIFY(job->Holding.load());
    QVERIFY(job->Terminate(true));
    TBaseEmailSender::FreeJob(job);

    const QList<SentRow> rows = SentRows(jobId);
    QCOMPARE(rows.size(), Recipients);
    QSet<QString> emails;
    for (const SentRow& row : rows) {
        emails.insert(row.Email);
        QVERIFY2(row.SentState == 1 || row.SentState == 2, qPrintable(row.Email));
    }
    QCOMPARE(emails.size(), Recipients);
    // The recipients not prepared yet failed with the termination, like the unsent prepared ones.
    for (int i = 120; i < Recipients; ++i)
        QCOMPARE(rows[i].ErrorMessage, QStringLiteral("0: The job was terminated before this message was sent."));

    QVERIFY(ResendToTheFailed(templateId, jobId, server, 3) > 0);
    const QHash<QString, int> received = Received(peer);
    QCOMPARE(received.size(), Recipients);
    for (auto it = received.cbegin(); it != received.cend(); ++it)
        QVERIFY2(it.value() == 1, qPrintable(it.key()));
}

void tst_Mailing::killedInThePendingRowPassLeavesNobodyOut_data() {
    TestDatabase::AddBackendColumn();
    TestDatabase::AddBackendRows();
}

// Killed while the recipients' pending rows are written (two pages of 1000 of 3000): the job sent
// nothing and is recognised as such; sent again as a whole it reaches everyone once.
void tst_Mailing::killedInThePendingRowPassLeavesNobodyOut() {
    QFETCH(Backend, backend);
    QV_SKIP_UNLESS_BACKEND(backend);
    constexpr int Count3000 = 3000;
    TestDatabase db(backend);
    SmtpPeer peer;
    START_PEER(peer);
    const QString server = QStringLiteral("127.0.0.1:%1").arg(peer.Port());
    AddRecipients(Count3000);
    const qint64 templateId = InsertTemplateRow();
    MailingChild child;
    const qint64 jobId =
        child.Start(server, templateId, 2, {QStringLiteral("--hold-pending"), QStringLiteral("2000")});
    QVERIFY(jobId > 0);
    QCOMPARE(child.ReadLine(), QByteArray("pending 2000"));
    QVERIFY(child.Kill());
    QVERIFY(WaitForLockRelease(jobId));

    const TInterruptedJobs::TResult recovered = TInterruptedJobs::Recover(QDateTime::currentDateTime());
    QCOMPARE(recovered.Jobs, 1);
    // Either every recipient has a failed row for the resend, or none has and the job is named as
    // one that sent nothing.
    const QList<SentRow> rows = SentRows(jobId);
    QVERIFY2(rows.isEmpty() || rows.size() == Count3000,
             qPrintable(QStringLiteral("%1 of %2 recipients have a row").arg(rows.size()).arg(Count3000)));
    QCOMPARE(recovered.NotStarted, rows.isEmpty() ? 1 : 0);
    hostapi::TVRNLang english(QStringLiteral("dmPluginEmailMarketingMain"));
    english.SetLanguage(QStringLiteral("English"));
    QVERIFY(TInterruptedJobs::Summary(recovered, english)
                .contains(QStringLiteral("started again as a whole: 1")));
    QCOMPARE(Received(peer).size(), 0);
    QCOMPARE(ReadEndRows(jobId, templateId).JobState.toInt(), 1);
    QVERIFY(!ReadEndRows(jobId, templateId).EndDate.isNull());

    const RunResult again = RunToTheEnd(templateId, MailingList(msdExtSMTP, server, 2));
    QCOMPARE(again.SendCount, Count3000);
    const QHash<QString, int> received = Received(peer);
    QCOMPARE(received.size(), Count3000);
    for (auto it = received.cbegin(); it != received.cend(); ++it)
        QVERIFY2(it.value() == 1, qPrintable(it.key()));
}

void tst_Mailing::unwritableDatabaseIsReportedAndSendingResumes_data() {
    TestDatabase::AddBackendColumn();
    QTest::addColumn<bool>("ended"); // the stalled job is ended instead of the database made writable
    for (Backend b : TestDatabase::SelectedBackends()) {
        const char* name = b == Backend::SQLite ? "sqlite" : "postgresql";
        QTest::addRow("%s: writable again", name) << b << false;
        QTest::addRow("%s: ended while stalled", name) << b << true;
    }
}

// The database cannot be written mid-send (SQLite: its small file system is full; PostgreSQL: the
// sent list may not be written): the user is told at once, the senders wait within their bound,
// and once it can be written again the mailing goes on and ends with everyone mailed once.
void tst_Mailing::unwritableDatabaseIsReportedAndSendingResumes() {
    QFETCH(Backend, backend);
    QFETCH(bool, ended);
    QV_SKIP_UNLESS_BACKEND(backend);
    constexpr int Threads = 2;
    constexpr int Count = 300;
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<SmallFileSystem> small;
    if (backend == Backend::SQLite) {
        if (::geteuid() != 0)
            QSKIP("mounting the small file system needs root");
        small = std::make_unique<SmallFileSystem>();
        QString error;
        QVERIFY2(small->Mount(error), qPrintable(error));
    } else {
        db = std::make_unique<TestDatabase>(backend);
    }
    SmtpPeer peer;
    START_PEER(peer);
    RecordingMessageSink sink;
    AddRecipients(Count);
    const qint64 templateId = InsertTemplateRow();
    EngineJob* job =
        NewJob(templateId, MailingList(msdExtSMTP, QStringLiteral("127.0.0.1:%1").arg(peer.Port()), Threads));
    auto freeJob = qScopeGuard([&] { TBaseEmailSender::FreeJob(job); });
    job->Prepare();
    job->Send();
    QVERIFY(WaitForMessages(peer, 30));

    if (small)
        QVERIFY(small->Fill());
    else
        hostapi::Database::Exec(QStringLiteral("REVOKE INSERT, UPDATE ON emlsentlist FROM CURRENT_USER"));
    const QString language = hostapi::TVRNLang::CurrentLanguage();
    const QString caption = EngineMessages::Caption(language);
    // The store's error follows the job's number.
    const QString notStoredLead =
        EngineMessages::ResultsNotStored(job->JobDBID(), QStringLiteral("\x01"), language)
            .section(QChar(1), 0, 0);
    const auto errorShown = [&] {
        for (const RecordingMessageSink::Message& m : sink.Messages())
            if (m.Kind == hostapi::MessageKind::Error && m.Caption == caption &&
                m.Text.startsWith(notStoredLead))
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(errorShown(), 10000);
    QVERIFY(!job->SentListStoreError().isEmpty());
    QVERIFY(WaitUntilQuiet(peer));
    QVERIFY(job->State().Contains(jsSending));
    QVERIFY(!job->State().Contains(jsSent));
    // What the server accepted and the database does not hold: within the senders' bound.
    const int unstored = int(Received(peer).size()) - job->SentCount();
    QVERIFY2(unstored <= 5 * Threads, qPrintable(QString::number(unstored)));
    QVERIFY(Received(peer).size() < Count);

    if (ended) {
        // Ending the stalled job says how many results could not be stored.
        RecordingExceptionDisplay display;
        freeJob.dismiss();
        QElapsedTimer ending;
        ending.start();
        TBaseEmailSender::FreeJob(job);
        // The end tries the refused rows once more instead of waiting twice the full flush time
        // (20 s) on the thread that ends the job.
        QVERIFY2(ending.elapsed() < 15000, qPrintable(QString::number(ending.elapsed())));
        bool counted = false;
        for (const RecordingExceptionDisplay::Shown& shown : display.Records())
            counted |=
                shown.Exception.Message.contains(QStringLiteral("%1 results of mailing job").arg(unstored)) &&
                shown.Exception.Message.contains(QStringLiteral("could not be stored"));
        QVERIFY2(
            counted,
            qPrintable(display.Records().isEmpty() ? QString() : display.Records().last().Exception.Message));
        return;
    }
    if (small)
        small->Empty();
    else
        hostapi::Database::Exec(QStringLiteral("GRANT INSERT, UPDATE ON emlsentlist TO CURRENT_USER"));
    QTRY_VERIFY_WITH_TIMEOUT(job->State().Contains(jsSent), 60000);
    QVERIFY(job->SentListStoreError().isEmpty());
    bool resumedShown = false;
    for (const RecordingMessageSink::Message& m : sink.Messages())
        resumedShown |=
            m.Caption == caption && m.Text == EngineMessages::ResultsStoredAgain(job->JobDBID(), language);
    QVERIFY(resumedShown);
    const qint64 jobId = job->JobDBID();
    const QHash<QString, int> received = Received(peer);
    QCOMPARE(received.size(), Count);
    for (auto it = received.cbegin(); it != received.cend(); ++it)
        QVERIFY2(it.value() == 1, qPrintable(it.key()));
    const QList<SentRow> rows = SentRows(jobId);
    QCOMPARE(rows.size(), Count);
    for (const SentRow& row : rows)
        QVERIFY2(row.SentState == 1, qPrintable(row.Email + QStringLiteral(": ") + row.ErrorMessage));
    QCOMPARE(ReadEndRows(jobId, templateId).JobState.toInt(), 2);
}

// The session that holds a running job's lock ends (an idle time-out, a restarted pooler) and another
// start of the module recovers at once: the running job stops before its rows are closed, so the
// resend to the failed mails nobody the job mails as well.
void tst_Mailing::lostLockSessionStopsTheJobBeforeItIsClosed() {
    if (!TestDatabase::PostgresAvailable())
        QSKIP(TestDatabase::PostgresSkipReason());
    constexpr int Threads = 2;
    constexpr int Count = 2000;
    TestDatabase db(Backend::PostgreSQL);
    SmtpPeer peer;
    START_PEER(peer);
    AddRecipients(Count);
    const qint64 templateId = InsertTemplateRow();
    MailingChild child;
    const qint64 jobId = child.Start(QStringLiteral("127.0.0.1:%1").arg(peer.Port()), templateId, Threads);
    QVERIFY(jobId > 0);
    QVERIFY(WaitForMessages(peer, 50));
    // Ended (waiting until it is gone), then the recovery of another start at once.
    QSqlQuery ended = hostapi::Database::Exec(
        QStringLiteral(
            "SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity WHERE application_name = ?"),
        {TJobProcessLock::SessionName(db.PostgresSchema(), jobId)});
    QVERIFY2(ended.next() && ended.value(0).toBool(), "the job's lock session was not found");
    const TInterruptedJobs::TResult recovered = TInterruptedJobs::Recover(QDateTime::currentDateTime());
    const qsizetype atRecovery = peer.Messages().size();
    // The job either stops (it cannot take its lock back) or, had it taken it back first, is left
    // alone and goes on.
    QVERIFY(child.WaitForExit());
    if (recovered.Jobs == 0 && ReadEndRows(jobId, templateId).JobState.toInt() == 2) {
        const QHash<QString, int> received = Received(peer);
        QCOMPARE(received.size(), Count);
        for (auto it = received.cbegin(); it != received.cend(); ++it)
            QVERIFY2(it.value() == 1, qPrintable(it.key()));
        QSKIP("the job took its lock back before the recovery could take it");
    }
    QVERIFY2(atRecovery < Count, "the job had mailed everyone before it was recovered");
    // Nothing was sent after the recovery: the job had stopped before it closed the job's rows.
    QCOMPARE(peer.Messages().size(), atRecovery);
    TInterruptedJobs::Recover(QDateTime::currentDateTime());
    QVERIFY(!ReadEndRows(jobId, templateId).EndDate.isNull());
    const QHash<QString, int> accepted = Received(peer);
    QSet<QString> failed;
    int duplicates = 0;
    for (const SentRow& row : SentRows(jobId)) {
        QVERIFY2(row.SentState == 1 || row.SentState == 2, qPrintable(row.Email));
        if (row.SentState == 2) {
            failed.insert(row.Email);
            duplicates += accepted.contains(row.Email) ? 1 : 0;
        }
    }
    QVERIFY2(duplicates <= 5 * Threads, qPrintable(QString::number(duplicates)));

    SmtpPeer second;
    START_PEER(second);
    QCOMPARE(ResendToTheFailed(templateId, jobId, QStringLiteral("127.0.0.1:%1").arg(second.Port()), Threads),
             int(failed.size()));
    QSet<QString> reached(accepted.keyBegin(), accepted.keyEnd());
    const QHash<QString, int> resent = Received(second);
    reached.unite(QSet<QString>(resent.keyBegin(), resent.keyEnd()));
    QCOMPARE(reached.size(), Count);
}

void tst_Mailing::sentJobKilledBeforeItIsFreedIsFinished_data() {
    TestDatabase::AddBackendColumn();
    TestDatabase::AddBackendRows();
}

// The process ends after the last result, before the timer frees the job: the job and its template
// are finished all the same, and the next start finds nothing to recover.
void tst_Mailing::sentJobKilledBeforeItIsFreedIsFinished() {
    QFETCH(Backend, backend);
    QV_SKIP_UNLESS_BACKEND(backend);
    TestDatabase db(backend);
    SmtpPeer peer;
    QString error;
    QVERIFY2(peer.Start(error), qPrintable(error));
    AddRecipients(40);
    const qint64 templateId = InsertTemplateRow();
    MailingChild child;
    const qint64 jobId =
        child.Start(QStringLiteral("127.0.0.1:%1").arg(peer.Port()), templateId, 2,
                    {QStringLiteral("--success-state"), QStringLiteral("5"), QStringLiteral("--stay")});
    QVERIFY(jobId > 0);
    QCOMPARE(child.ReadLine(), QByteArray("sent"));
    QVERIFY(child.Kill());
    QCOMPARE(Received(peer).size(), 40);

    const EndRows end = ReadEndRows(jobId, templateId);
    QCOMPARE(end.JobState.toInt(), 2);
    QVERIFY(!end.EndDate.isNull());
    QCOMPARE(end.TemplateState.toInt(), 5);
    QVERIFY(!end.LastSent.isNull());
    QCOMPARE(PendingRows(jobId), 0);
    const TInterruptedJobs::TResult recovered = TInterruptedJobs::Recover(QDateTime::currentDateTime());
    QCOMPARE(recovered.Jobs, 0);
    QCOMPARE(recovered.Rows, 0);
    QCOMPARE(ReadEndRows(jobId, templateId).JobState.toInt(), 2);
}

QTEST_GUILESS_MAIN(tst_Mailing)
#include "tst_Mailing.moc"
