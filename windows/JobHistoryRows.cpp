#include "JobHistoryRows.h"

#include "Database.h"
#include "BaseEmailSender.h"
#include "InterruptedJobs.h"
#include "QVRecordSet.h"

#include <QSqlQuery>

namespace emailmarketing {

namespace {

QString Q(const char* AName) {
    return hostapi::Database::QuoteIdentifier(QString::fromLatin1(AName));
}

std::optional<TJobHistoryRows::TJob> FirstJob(hostapi::TQVRecordSet& AJobs) {
    AJobs.Open();
    if (AJobs.RecordCount() < 1)
        return std::nullopt;
    TJobHistoryRows::TJob job;
    job.ID = AJobs.FieldValueAt(0, QStringLiteral("id")).toLongLong();
    job.StartDate = AJobs.FieldValueAt(0, QStringLiteral("startdate")).toDateTime();
    job.EndDate = AJobs.FieldValueAt(0, QStringLiteral("enddate")).toDateTime();
    job.JobState = AJobs.FieldValueAt(0, QStringLiteral("jobstate")).toInt();
    return job;
}

// One row per job: its id, then the numbers of TResults in order.
QHash<qint64, TJobHistoryRows::TResults> Results(const QString& AJobCondition, qint64 AValue) {
    const QString sql =
        QStringLiteral("SELECT s.%1, SUM(CASE WHEN s.%2 = 1 THEN 1 ELSE 0 END), "
                       "SUM(CASE WHEN s.%2 = 2 THEN 1 ELSE 0 END), "
                       "SUM(CASE WHEN s.%2 = 2 AND s.%3 = ? THEN 1 ELSE 0 END), "
                       "SUM(CASE WHEN s.%2 = 2 AND s.%3 = ? THEN 1 ELSE 0 END) "
                       "FROM %4 s WHERE %5 GROUP BY s.%1")
            .arg(Q("emljobs_id"), Q("sentstate"), Q("errormessage"), Q("emlsentlist"), AJobCondition);
    QSqlQuery query = hostapi::Database::Exec(
        sql, {TJobHistoryRows::InterruptedError(), TJobHistoryRows::TerminatedError(), AValue},
        QStringLiteral("count the results of send jobs"));
    QHash<qint64, TJobHistoryRows::TResults> results;
    while (query.next())
        results.insert(query.value(0).toLongLong(),
                       {query.value(1).toLongLong(), query.value(2).toLongLong(), query.value(3).toLongLong(),
                        query.value(4).toLongLong()});
    return results;
}

} // namespace

QString TJobHistoryRows::InterruptedError() {
    return QStringLiteral("0: ") + TInterruptedJobs::InterruptedText();
}

QString TJobHistoryRows::TerminatedError() {
    return QStringLiteral("0: ") + TBaseEmailSender::TerminatedText();
}

std::optional<TJobHistoryRows::TJob> TJobHistoryRows::Job(qint64 AJobID) {
    hostapi::TQVRecordSet jobs(QStringLiteral("emljobs"));
    jobs.Filters().Add(QStringLiteral("id"), AJobID);
    return FirstJob(jobs);
}

std::optional<TJobHistoryRows::TJob> TJobHistoryRows::LastJob(qint64 ATemplateID) {
    hostapi::TQVRecordSet jobs(QStringLiteral("emljobs"));
    jobs.Filters().Add(QStringLiteral("emltemplates_id"), ATemplateID);
    jobs.AddOrder(QStringLiteral("id"), true);
    return FirstJob(jobs);
}

TJobHistoryRows::TResults TJobHistoryRows::ResultsOf(qint64 AJobID) {
    return Results(QStringLiteral("s.%1 = ?").arg(Q("emljobs_id")), AJobID).value(AJobID);
}

QHash<qint64, TJobHistoryRows::TResults> TJobHistoryRows::ResultsOfTemplate(qint64 ATemplateID) {
    return Results(QStringLiteral("s.%1 IN (SELECT %2 FROM %3 WHERE %4 = ?)")
                       .arg(Q("emljobs_id"), Q("id"), Q("emljobs"), Q("emltemplates_id")),
                   ATemplateID);
}

} // namespace emailmarketing
