#include "InterruptedJobs.h"

#include "Database.h"
#include "JobProcessLock.h"
#include "PendingSentList.h"
#include "VRNLang.h"

#include <QList>
#include <QSet>
#include <QSqlQuery>

#include <chrono>
#include <thread>
#include <vector>

namespace emailmarketing {

namespace {

QString Q(const char* AName) {
    return hostapi::Database::QuoteIdentifier(QString::fromLatin1(AName));
}

// Unfinished jobs, and jobs that still have pending rows (a crash while a job was ending).
QList<qint64> CandidateJobs() {
    const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE (%3 = 1 AND %4 IS NULL) "
                                       "OR %1 IN (SELECT %5 FROM %6 WHERE %7 = 0) ORDER BY %1")
                            .arg(Q("id"), Q("emljobs"), Q("jobstate"), Q("enddate"), Q("emljobs_id"),
                                 Q("emlsentlist"), Q("sentstate"));
    QSqlQuery query = hostapi::Database::Exec(sql, {}, QStringLiteral("find interrupted mailings"));
    QList<qint64> ids;
    while (query.next())
        ids << query.value(0).toLongLong();
    return ids;
}

bool HasSentListRows(qint64 AJobID) {
    QSqlQuery query = hostapi::Database::Exec(
        QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ? LIMIT 1").arg(Q("emlsentlist"), Q("emljobs_id")),
        {AJobID}, QStringLiteral("read an interrupted mailing's sent list"));
    return query.next();
}

QString TemplateName(qint64 AJobID) {
    QSqlQuery query = hostapi::Database::Exec(
        QStringLiteral("SELECT t.%1 FROM %2 j JOIN %3 t ON t.%4 = j.%5 WHERE j.%4 = ?")
            .arg(Q("name"), Q("emljobs"), Q("emtemplates"), Q("id"), Q("emltemplates_id")),
        {AJobID}, QStringLiteral("read the template of an interrupted mailing"));
    return query.next() ? query.value(0).toString() : QString();
}

} // namespace

QString TInterruptedJobs::InterruptedText() {
    return QStringLiteral("The mailing was interrupted before this message was sent.");
}

TInterruptedJobs::TResult TInterruptedJobs::Recover(const QDateTime& ANow) {
    TResult result;
    // Held while the rows change, so that the job cannot start again meanwhile.
    std::vector<std::unique_ptr<TJobProcessLock>> locks;
    for (const qint64 jobID : CandidateJobs())
        if (std::unique_ptr<TJobProcessLock> lock = TJobProcessLock::TryAcquire(jobID))
            locks.push_back(std::move(lock)); // else it runs in another process
    // A PostgreSQL lock is also free while a running job's session is lost for a moment: held this
    // long, the lock makes such a job notice that it cannot take it back, and stop, before its rows
    // are closed.
    if (!locks.empty() && hostapi::Database::IsPostgres())
        std::this_thread::sleep_for(std::chrono::milliseconds(TJobProcessLock::RecoveryMarginMs));
    for (const std::unique_ptr<TJobProcessLock>& lock : locks) {
        const qint64 jobID = lock->JobID();
        hostapi::Transaction transaction;
        // Read at once: SQLite answers the changes of the connection's latest statement.
        const bool closed = hostapi::Database::Exec(
                                QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ? AND %4 = 1 AND %2 IS NULL")
                                    .arg(Q("emljobs"), Q("enddate"), Q("id"), Q("jobstate")),
                                {ANow, jobID}, QStringLiteral("close an interrupted mailing"))
                                .numRowsAffected() > 0;
        const int rows = TPendingSentList::FailJob(jobID, InterruptedText(), ANow);
        const bool withoutRows = closed && !HasSentListRows(jobID);
        transaction.Commit();
        result.Jobs += closed ? 1 : 0;
        result.NotStarted += withoutRows ? 1 : 0;
        result.Rows += rows;
        const QString name = closed || rows > 0 ? TemplateName(jobID) : QString();
        if (!name.isEmpty() && !result.Templates.contains(name))
            result.Templates << name;
    }
    result.Rows += TPendingSentList::FailOrphans(InterruptedText(), ANow);
    return result;
}

QString TInterruptedJobs::Summary(const TResult& AResult, const hostapi::TVRNLang& ALang) {
    if (AResult.Jobs == 0 && AResult.Rows == 0)
        return {};
    QStringList names;
    for (const QString& name : AResult.Templates)
        names << QLatin1Char('"') + name + QLatin1Char('"');
    // One arg call for all values: a name holding "%2" stays as it is.
    QString summary = names.isEmpty()
                          ? ALang.Text(QStringLiteral("IDS_IJSummary"))
                                .arg(QString::number(AResult.Jobs), QString::number(AResult.Rows))
                          : ALang.Text(QStringLiteral("IDS_IJSummaryTemplates"))
                                .arg(QString::number(AResult.Jobs), names.join(QStringLiteral(", ")),
                                     QString::number(AResult.Rows));
    if (AResult.NotStarted > 0)
        summary += ALang.Text(QStringLiteral("IDS_IJNotStarted")).arg(AResult.NotStarted);
    return summary;
}

} // namespace emailmarketing
