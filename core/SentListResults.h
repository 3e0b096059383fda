#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace emailmarketing {

class TEmailDocument;
class TJobDocuments;
class TSenderCounters;
class TSentListSubmission;
class TSentListWriter;
struct TSenderLists;

// The results of a job's send run on their way into the sent list: the result step of each
// attempt (a final result is written, a temporary failure waits for its retry), the failures of a
// run that ends unsent, and the writer of the rows, which counts a result once its row is durable.
// The result step runs on any sender thread; the writer is made by the first send run.
class TSentListResults {
public:
    struct TJob {
        // The job's clock.
        std::function<QDateTime()> Now;
        // The job's "emljobs" row (-1: none).
        std::function<qint32()> JobID;
        // Counts in the job's statistics: a final result (and whether it failed), a retry.
        std::function<void(bool ASent, bool AFailed, bool ARetry)> Count;
    };

    TSentListResults(TJob AJob, TJobDocuments& ADocuments, TSenderCounters& ACounters);
    ~TSentListResults();
    TSentListResults(const TSentListResults&) = delete;
    TSentListResults& operator=(const TSentListResults&) = delete;

    // Makes the writer and starts its committer (once).
    void EnsureWriter();
    TSentListWriter* Writer() const { return FWriter.get(); }
    // Why results cannot be stored while they cannot; empty otherwise.
    QString StoreError() const;

    // The result step of one attempt: a success or final failure is written to the sent list and
    // leaves the pending list; a 421 below three retries stays pending for a retry.
    void HandleResult(TEmailDocument& ADocument, bool ASuccess, const QString& AErrorText, qint32 AErrorCode,
                      TSenderLists& ALists);
    // Whether ADocument may be sent now (it waits for no retry, or its retry is due).
    bool IsRetryDue(const TEmailDocument& ADocument) const;
    // Hands a final result to the writer; it counts once its row is durable. With ASubmission the
    // result is queued within the sender thread's bound, else written at once.
    void Write(const TEmailDocument& ADocument, TSentListSubmission* ASubmission = nullptr);
    // Fails every document without a final result with AText, and turns every pending sent-list row
    // of the job (prepared recipients or not) into such a failure.
    void FailUnsent(const QString& AText);
    // Waits at most AMs for the queued rows; answers those still unwritten (0 without a writer).
    int Flush(int AMs);

private:
    bool ScheduleRetry(TEmailDocument& ADocument, qint32 AErrorCode);

    TJob FJob;
    TJobDocuments& FDocuments;
    TSenderCounters& FCounters;
    std::unique_ptr<TSentListWriter> FWriter;
};

} // namespace emailmarketing
