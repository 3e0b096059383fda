#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace emailmarketing {

// What the stored rows tell about a template's send jobs: a job's "emljobs" row, and the numbers of
// its results in "emlsentlist", among the failures those that an interruption of the process or a
// termination of the job left unsent (their fixed error texts). Reads the open host database on the
// calling thread; raises on failure.
class TJobHistoryRows {
public:
    struct TJob {
        qint64 ID = -1;
        QDateTime StartDate;
        QDateTime EndDate; // invalid while the job runs
        int JobState = 0;  // 1: not completed, 2: sent
    };
    struct TResults {
        qint64 Sent = 0;
        qint64 Failed = 0;
        qint64 Interrupted = 0; // failed: the process ended before the message was sent
        qint64 Terminated = 0;  // failed: the job was ended before the message was sent
        qint64 Unsent() const { return Interrupted + Terminated; }
        qint64 OfState(qint64 ASentState) const {
            return ASentState == 1 ? Sent : ASentState == 2 ? Failed : 0;
        }
        bool operator==(const TResults&) const = default;
    };

    // The error texts of the sent list for recipients left unsent.
    static QString InterruptedError();
    static QString TerminatedError();

    static std::optional<TJob> Job(qint64 AJobID);
    // The template's newest job.
    static std::optional<TJob> LastJob(qint64 ATemplateID);
    static TResults ResultsOf(qint64 AJobID);
    // The results of every job of the template that has sent-list rows, by job id.
    static QHash<qint64, TResults> ResultsOfTemplate(qint64 ATemplateID);
};

} // namespace emailmarketing
