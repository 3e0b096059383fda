#pragma once

#include <QList>

#include <atomic>
#include <exception>
#include <functional>
#include <optional>
#include <thread>

namespace emailmarketing {

// The pass that writes a job's pending sent-list rows, on a thread of its own (with that thread's
// own database connection) while the prepare thread prepares the documents. The pass is given a
// question that answers whether it is to stop; a pass that stops commits nothing.
class TPendingRowPass {
public:
    // Runs on the pass's thread: answers the rows once they are committed, std::nullopt when it
    // stopped (nothing committed); throws on failure.
    using TWrite = std::function<std::optional<QList<qint64>>(const std::function<bool()>& AStopRequested)>;

    explicit TPendingRowPass(TWrite AWrite);
    // Asks the pass to stop and joins its thread.
    ~TPendingRowPass();
    TPendingRowPass(const TPendingRowPass&) = delete;
    TPendingRowPass& operator=(const TPendingRowPass&) = delete;

    // Whether the pass has ended (committed, stopped or failed); does not block.
    bool Ended() const { return FEnded.load(std::memory_order_acquire); }
    // Asks the pass to stop before its commit; Wait learns whether it did.
    void RequestStop() { FStopRequested.store(true); }
    // Waits for the end of the pass: answers its committed rows, std::nullopt when it stopped;
    // rethrows its failure (every call).
    std::optional<QList<qint64>> Wait();

private:
    void Run(const TWrite& AWrite);

    std::atomic<bool> FStopRequested{false};
    std::atomic<bool> FEnded{false};
    // Written by the pass's thread before FEnded; read after the join.
    std::optional<QList<qint64>> FRows;
    std::exception_ptr FFailure;
    std::thread FThread;
};

} // namespace emailmarketing
