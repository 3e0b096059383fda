#include "SentListWriter.h"

#include "CoreLog.h"
#include "DBFieldSchema.h"
#include "Database.h"
#include "QVException.h"
#include "SchemaDefinitions.h"

#include <QScopeGuard>
#include <QSqlQuery>
#include <QStringList>
#include <QVariantList>

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <exception>
#include <utility>

namespace emailmarketing {

namespace {

using Clock = std::chrono::steady_clock;

// Rows per INSERT statement: 6 values each, well below the bound-value limits of SQLite (32 766)
// and PostgreSQL (65 535).
constexpr int kRowsPerStatement = 500;

// Times a commit takes in the rows that came after it began (see CommitQueue).
constexpr int kLateRounds = 2;

int RemainingMs(Clock::time_point AEnd) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(AEnd - Clock::now()).count();
    return int(std::clamp<qint64>(left, 0, std::numeric_limits<int>::max()));
}

// The columns a result writes, in the order of TSentListRow.
const QStringList& RowColumns() {
    static const QStringList columns{QStringLiteral("email"),    QStringLiteral("errormessage"),
                                     QStringLiteral("sentstate"), QStringLiteral("sentdate"),
                                     QStringLiteral("addressid"), QStringLiteral("emljobs_id")};
    return columns;
}

QVariantList RowValues(const TSentListRow& ARow) {
    return {ARow.Email, ARow.ErrorMessage, ARow.SentState, ARow.SentDate, ARow.AddressID, ARow.JobID};
}

// PostgreSQL: the whole batch in one statement (atomic, committed at its end), each column bound as
// one array (Database::PostgresArray): a pending row ("id" >= 0) takes its result in place, a row
// without one (or whose pending row is gone) is inserted, in the batch's order.
QString PostgresWriteSql() {
    const hostapi::IDBFieldSchemaItem& schema =
        hostapi::TDBFieldSchema::Instance().RequireSchema(QStringLiteral("emlsentlist"));
    QStringList arrays;
    QStringList names;
    QStringList sets;
    QStringList values;
    for (const QString& column : QStringList{QStringLiteral("id")} + RowColumns()) {
        const hostapi::TDBFieldDef* field = schema.Definition().FieldByName(column);
        QV_ASSERT(field);
        const QString name = hostapi::Database::QuoteIdentifier(field->Name);
        arrays << QStringLiteral("?::%1[]").arg(hostapi::db::ColumnTypeSql(*field, hostapi::db::TSqlDialect::PostgreSQL));
        names << name;
        if (column == QLatin1String("id"))
            continue;
        sets << QStringLiteral("%1 = v.%1").arg(name);
        values << QStringLiteral("v.") + name;
    }
    return QStringLiteral("WITH v AS (SELECT * FROM unnest(%1) WITH ORDINALITY AS v(%2, n)), "
                          "u AS (UPDATE %3 AS s SET %4 FROM v WHERE s.%5 = v.%5 RETURNING s.%5) "
                          "INSERT INTO %3 (%6) SELECT %7 FROM v WHERE NOT EXISTS (SELECT 1 FROM u WHERE u.%5 = v.%5) "
                          "ORDER BY v.n")
        .arg(arrays.join(QStringLiteral(", ")), names.join(QStringLiteral(", ")),
             hostapi::Database::QuoteIdentifier(QStringLiteral("emlsentlist")), sets.join(QStringLiteral(", ")),
             names.first(), names.mid(1).join(QStringLiteral(", ")), values.join(QStringLiteral(", ")));
}

// The batch's values column by column, each column one array, the pending rows' ids first.
QVariantList PostgresColumnArrays(const QList<TSentListRow>& ARows) {
    QList<QVariantList> values(RowColumns().size() + 1);
    for (QVariantList& column : values)
        column.reserve(ARows.size());
    for (const TSentListRow& row : ARows) {
        values[0] << row.RowID;
        int c = 1;
        for (const QVariant& value : RowValues(row))
            values[c++] << value;
    }
    QVariantList binds;
    for (const QVariantList& column : std::as_const(values))
        binds << hostapi::Database::PostgresArray(column);
    return binds;
}

QString InsertSql(int ARows) {
    QStringList columns;
    for (const char* c : {"email", "errormessage", "sentstate", "sentdate", "addressid", "emljobs_id"})
        columns << hostapi::Database::QuoteIdentifier(QString::fromLatin1(c));
    const QString marks = QStringLiteral("(?, ?, ?, ?, ?, ?)");
    QStringList values;
    values.reserve(ARows);
    for (int i = 0; i < ARows; ++i)
        values << marks;
    return QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
        .arg(hostapi::Database::QuoteIdentifier(QStringLiteral("emlsentlist")),
             columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")));
}

} // namespace

struct TSentListWriter::TEntry {
    TSentListRow Row;
    // Under FLock:
    bool Written = false;
    int FailedCommits = 0;
    bool Waiting = false; // its Write waits; woken through Wake (only the threads concerned wake)
    std::condition_variable Wake;
};

TSentListWriter::TSentListWriter() = default;

TSentListWriter::~TSentListWriter() {
    {
        std::lock_guard lock(FLock);
        FStopping = true;
        FWork.notify_all();
    }
    if (FCommitter.joinable())
        FCommitter.join();
    std::lock_guard lock(FLock);
    if (FCommitting)
        qCCritical(lcCore) << "sent-list writer destroyed during a commit";
    if (!FQueue.isEmpty())
        qCWarning(lcCore) << FQueue.size() << "sent-list rows were not written:" << FLastError;
}

void TSentListWriter::SetOnWritten(std::function<void(const TSentListRow&)> AOnWritten) {
    std::lock_guard lock(FLock);
    FOnWritten = std::move(AOnWritten);
}

void TSentListWriter::StartCommitter() {
    std::lock_guard lock(FLock);
    if (FCommitterRunning)
        return;
    FCommitterRunning = true;
    FCommitter = std::thread([this] { CommitLoop(); });
}

void TSentListWriter::CommitLoop() {
    int backoffMs = MinBackoffMs;
    std::optional<hostapi::PreparedStatement> statement; // released before the thread's connection
    std::unique_lock lock(FLock);
    while (!FStopping) {
        if (FQueue.isEmpty() || FCommitting) {
            FWork.wait(lock);
            continue;
        }
        bool committed = false;
        try {
            committed = CommitQueue(lock, FBusyTimeoutMs, &statement);
        } catch (const std::exception& e) { // from OnWritten: the rows are written all the same
            committed = true;
            qCCritical(lcCore) << "sent-list rows written, but counting them failed:" << e.what();
        } catch (...) {
            committed = true;
            qCCritical(lcCore) << "sent-list rows written, but counting them failed";
        }
        if (committed) {
            backoffMs = MinBackoffMs;
            continue;
        }
        // A failed commit is tried again after a pause; once the job is being ended (Cancel) only
        // when further rows come (Flush then has the last word).
        if (FCancelled) {
            const qint64 submitted = FSubmittedCount;
            FWork.wait(lock, [&] { return FStopping || FQueue.isEmpty() || FSubmittedCount != submitted; });
        } else {
            FWork.wait_for(lock, std::chrono::milliseconds(backoffMs), [&] { return FStopping; });
            backoffMs = std::min(backoffMs * 2, MaxBackoffMs);
        }
    }
}

TSentListWriter::TEntryPtr TSentListWriter::Enqueue(const TSentListRow& ARow) {
    auto entry = std::make_shared<TEntry>();
    entry->Row = ARow;
    if (!entry->Row.SentDate.isValid())
        entry->Row.SentDate = QDateTime::currentDateTime();
    return entry;
}

TSentListTicket TSentListWriter::Submit(const TSentListRow& ARow) {
    TEntryPtr entry = Enqueue(ARow);
    std::lock_guard lock(FLock);
    FQueue.append(entry);
    ++FSubmittedCount;
    FWork.notify_one();
    return TSentListTicket(entry);
}

bool TSentListWriter::IsWritten(const TSentListTicket& ATicket) const {
    QV_ASSERT(!ATicket.IsNull());
    const auto* entry = static_cast<const TEntry*>(ATicket.FEntry.get());
    std::lock_guard lock(FLock);
    return entry->Written;
}

int TSentListWriter::WaitingCount() const {
    std::lock_guard lock(FLock);
    return FWaitingCount;
}

bool TSentListWriter::WaitWritten(const TSentListTicket& ATicket, const std::function<bool()>& AGiveUp) {
    QV_ASSERT(!ATicket.IsNull());
    const TEntryPtr entry = std::static_pointer_cast<TEntry>(ATicket.FEntry);
    int backoffMs = MinBackoffMs;
    std::unique_lock lock(FLock);
    // The give-up check may take other locks: it runs without FLock.
    const auto giveUp = [&] {
        if (FCancelled)
            return true;
        if (!AGiveUp)
            return false;
        lock.unlock();
        const bool result = AGiveUp();
        lock.lock();
        return result;
    };
    ++FWaitingCount;
    const auto leave = qScopeGuard([&] {
        entry->Waiting = false;
        --FWaitingCount;
    });
    for (;;) {
        if (entry->Written)
            return true;
        if (giveUp())
            return entry->Written;
        if (FCommitting || FCommitterRunning) {
            // Woken when the commit holding the row ends, or to lead the next one (the commit
            // thread, when it runs, leads every commit and retries the failed ones).
            entry->Waiting = true;
            entry->Wake.wait_for(lock, std::chrono::milliseconds(MinBackoffMs));
            continue;
        }
        const int failedBefore = entry->FailedCommits;
        CommitQueue(lock, FBusyTimeoutMs);
        if (entry->Written || entry->FailedCommits == failedBefore)
            continue;
        // The commit failed: pause (cut short by Cancel, a commit of another thread or the give-up
        // check), then try again.
        const auto pauseEnd = Clock::now() + std::chrono::milliseconds(backoffMs);
        while (!entry->Written && Clock::now() < pauseEnd) {
            if (giveUp())
                return entry->Written;
            FChanged.wait_until(lock,
                                std::min(pauseEnd, Clock::now() + std::chrono::milliseconds(MinBackoffMs)));
        }
        backoffMs = std::min(backoffMs * 2, MaxBackoffMs);
    }
}

bool TSentListWriter::Write(const TSentListRow& ARow) {
    TEntryPtr entry = Enqueue(ARow);
    std::unique_lock lock(FLock);
    FQueue.append(entry);
    ++FSubmittedCount;
    for (;;) {
        if (entry->Written || entry->FailedCommits > 0) {
            entry->Waiting = false;
            return entry->Written;
        }
        if (FCommitting) {
            // Woken when the commit holding the row ends, or to lead the next one.
            entry->Waiting = true;
            entry->Wake.wait(lock);
        } else {
            CommitQueue(lock, FBusyTimeoutMs);
        }
    }
}

int TSentListWriter::Flush(int ATimeoutMs) {
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(std::max(0, ATimeoutMs));
    int backoffMs = MinBackoffMs;
    bool tried = false;
    std::unique_lock lock(FLock);
    for (;;) {
        if (FQueue.isEmpty())
            return 0;
        if (FCommitting) { // another thread's commit holds rows: wait for its end
            if (Clock::now() >= end)
                return int(FQueue.size());
            FChanged.wait_until(lock, end);
            continue;
        }
        if (tried && (FCancelled || Clock::now() >= end))
            return int(FQueue.size());
        tried = true;
        if (CommitQueue(lock, std::min(FBusyTimeoutMs, RemainingMs(end)))) {
            backoffMs = MinBackoffMs;
            continue;
        }
        if (FCancelled || Clock::now() >= end)
            return int(FQueue.size());
        const auto pauseEnd = std::min(end, Clock::now() + std::chrono::milliseconds(backoffMs));
        FChanged.wait_until(lock, pauseEnd, [this] { return FCancelled || FQueue.isEmpty(); });
        backoffMs = std::min(backoffMs * 2, MaxBackoffMs);
    }
}

void TSentListWriter::Cancel() {
    std::lock_guard lock(FLock);
    FCancelled = true;
    FChanged.notify_all();
}

bool TSentListWriter::CommitQueue(std::unique_lock<std::mutex>& ALock, int ABusyLimitMs,
                                  std::optional<hostapi::PreparedStatement>* AStatement) {
    FCommitting = true;
    // Rows are only appended while the commit runs, so the batch stays the queue's head. A copy of
    // its own (not sharing the queue's array): the queue grows under FLock while the batch is read
    // without it.
    QList<TEntryPtr> batch(FQueue.cbegin(), FQueue.cend());
    const auto onWritten = FOnWritten;
    ALock.unlock();

    QString error;
    try {
        hostapi::BusyLimit busyLimit(ABusyLimitMs);
        // PostgreSQL: the batch in one statement, committed at its end.
        std::optional<hostapi::Transaction> transaction;
        if (hostapi::Database::IsPostgres())
            WritePostgres(batch, AStatement);
        else
            transaction.emplace();
        if (transaction)
            WriteRows(batch);
        // Rows that came while the transaction began and took the first ones (often those of the
        // threads the last commit released) still join it: they share its flush.
        for (int round = 0; transaction && round < kLateRounds; ++round) {
            QList<TEntryPtr> late;
            {
                std::lock_guard lock(FLock);
                late = QList<TEntryPtr>(FQueue.cbegin() + batch.size(), FQueue.cend());
            }
            if (late.isEmpty())
                break;
            WriteRows(late);
            batch += late;
        }
        if (transaction)
            transaction->Commit();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    std::exception_ptr callbackFailure;
    if (error.isEmpty() && onWritten) {
        for (const TEntryPtr& entry : batch) {
            try {
                onWritten(entry->Row);
            } catch (...) { // the other rows are reported all the same; the first failure is raised below
                if (!callbackFailure)
                    callbackFailure = std::current_exception();
            }
        }
    }

    ALock.lock();
    if (error.isEmpty()) {
        FQueue.erase(FQueue.begin(), FQueue.begin() + batch.size());
        for (const TEntryPtr& entry : batch)
            entry->Written = true;
        FWrittenCount += batch.size();
        ++FCommitCount;
        if (std::exchange(FFailing, false) && FOnStoreStateChanged)
            FOnStoreStateChanged(false, QString());
    } else {
        for (const TEntryPtr& entry : batch)
            ++entry->FailedCommits;
        FLastError = error;
        qCWarning(lcCore) << batch.size() << "sent-list rows not written, kept for the next commit:" << error;
        if (!std::exchange(FFailing, true) && FOnStoreStateChanged)
            FOnStoreStateChanged(true, error);
    }
    FCommitting = false;
    for (const TEntryPtr& entry : batch)
        entry->Wake.notify_one();
    WakeNextLeader();
    FChanged.notify_all();
    FWork.notify_all();
    if (callbackFailure)
        std::rethrow_exception(callbackFailure);
    return error.isEmpty();
}

void TSentListWriter::WakeNextLeader() {
    for (const TEntryPtr& entry : std::as_const(FQueue))
        if (entry->Waiting && !entry->Written && entry->FailedCommits == 0) {
            entry->Wake.notify_one();
            return;
        }
}

void TSentListWriter::WritePostgres(const QList<TEntryPtr>& ABatch,
                                    std::optional<hostapi::PreparedStatement>* AStatement) {
    static const QString sql = PostgresWriteSql();
    const QString purpose = QStringLiteral("write the sent list");
    QList<TSentListRow> rows;
    rows.reserve(ABatch.size());
    for (const TEntryPtr& entry : ABatch)
        rows << entry->Row;
    const QVariantList binds = PostgresColumnArrays(rows);
    if (!AStatement) {
        hostapi::Database::Exec(sql, binds, purpose);
        return;
    }
    // Kept prepared by the commit thread: one round trip per commit instead of three (prepare,
    // execute, release). Prepared anew after a failure (the connection may have been lost).
    try {
        if (!*AStatement) {
            UseGenericPlans();
            AStatement->emplace(sql, purpose);
        }
        (*AStatement)->Exec(binds);
    } catch (...) {
        AStatement->reset();
        throw;
    }
}

void TSentListWriter::UseGenericPlans() {
    // The server plans the statement anew for each commit otherwise (its few rows look cheaper to
    // plan for than the cached plan), which took about as long as running it. The setting holds for
    // this connection only: the commit thread's, which runs nothing but the sent list's statement.
    try {
        hostapi::Database::Exec(QStringLiteral("SET plan_cache_mode = force_generic_plan"), {},
                                QStringLiteral("plan the sent list's statement once"));
    } catch (const std::exception& e) { // a server before version 12: planned per commit, as before
        qCInfo(lcCore) << "the sent list's statement is planned per commit:" << e.what();
    }
}

void TSentListWriter::WriteRows(const QList<TEntryPtr>& ABatch) {
    QList<TEntryPtr> inserts;
    QList<TEntryPtr> updates;
    for (const TEntryPtr& entry : ABatch)
        (entry->Row.RowID < 0 ? inserts : updates).append(entry);
    if (!updates.isEmpty())
        inserts += UpdateRows(updates);
    if (!inserts.isEmpty())
        InsertRows(inserts);
}

QList<TSentListWriter::TEntryPtr> TSentListWriter::UpdateRows(const QList<TEntryPtr>& ABatch) {
    static const QString sql = [] {
        QStringList sets;
        for (const char* c : {"email", "errormessage", "sentstate", "sentdate", "addressid", "emljobs_id"})
            sets << hostapi::Database::QuoteIdentifier(QString::fromLatin1(c)) + QStringLiteral(" = ?");
        return QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
            .arg(hostapi::Database::QuoteIdentifier(QStringLiteral("emlsentlist")),
                 sets.join(QStringLiteral(", ")), hostapi::Database::QuoteIdentifier(QStringLiteral("id")));
    }();
    QList<TEntryPtr> missing;
    if (ABatch.isEmpty())
        return missing;
    // Prepared once for the batch: preparing each row's statement anew cost more than running it (on
    // PostgreSQL two more round trips a row).
    hostapi::PreparedStatement update(sql, QStringLiteral("write the sent list"));
    for (const TEntryPtr& entry : ABatch) {
        const TSentListRow& row = entry->Row;
        const QSqlQuery& query =
            update.Exec({row.Email, row.ErrorMessage, row.SentState, row.SentDate, row.AddressID, row.JobID, row.RowID});
        if (query.numRowsAffected() == 0)
            missing.append(entry);
    }
    return missing;
}

void TSentListWriter::InsertRows(const QList<TEntryPtr>& ABatch) {
    for (qsizetype first = 0; first < ABatch.size(); first += kRowsPerStatement) {
        const int count = int(std::min<qsizetype>(kRowsPerStatement, ABatch.size() - first));
        QVariantList binds;
        binds.reserve(count * 6);
        for (qsizetype i = first; i < first + count; ++i) {
            const TSentListRow& row = ABatch[i]->Row;
            binds << row.Email << row.ErrorMessage << row.SentState << row.SentDate << row.AddressID
                  << row.JobID;
        }
        hostapi::Database::Exec(InsertSql(count), binds, QStringLiteral("write the sent list"));
    }
}

int TSentListWriter::UnwrittenCount() const {
    std::lock_guard lock(FLock);
    return int(FQueue.size());
}

QString TSentListWriter::LastError() const {
    std::lock_guard lock(FLock);
    return FLastError;
}

QString TSentListWriter::StoreError() const {
    std::lock_guard lock(FLock);
    return FFailing ? FLastError : QString();
}

void TSentListWriter::SetOnStoreStateChanged(std::function<void(bool, const QString&)> AOnChanged) {
    std::lock_guard lock(FLock);
    FOnStoreStateChanged = std::move(AOnChanged);
}

qint64 TSentListWriter::WrittenCount() const {
    std::lock_guard lock(FLock);
    return FWrittenCount;
}

qint64 TSentListWriter::CommitCount() const {
    std::lock_guard lock(FLock);
    return FCommitCount;
}

int TSentListWriter::BusyTimeoutMs() const {
    std::lock_guard lock(FLock);
    return FBusyTimeoutMs;
}

void TSentListWriter::SetBusyTimeoutMs(int AValue) {
    std::lock_guard lock(FLock);
    FBusyTimeoutMs = std::max(0, AValue);
}

} // namespace emailmarketing
