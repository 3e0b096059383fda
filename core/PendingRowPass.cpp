#include "PendingRowPass.h"

namespace emailmarketing {

TPendingRowPass::TPendingRowPass(TWrite AWrite)
    : FThread([this, write = std::move(AWrite)] { Run(write); }) {}

TPendingRowPass::~TPendingRowPass() {
    RequestStop();
    if (FThread.joinable())
        FThread.join();
}

void TPendingRowPass::Run(const TWrite& AWrite) {
    try {
        FRows = AWrite([this] { return FStopRequested.load(); });
    } catch (...) {
        FFailure = std::current_exception();
    }
    FEnded.store(true, std::memory_order_release);
}

std::optional<QList<qint64>> TPendingRowPass::Wait() {
    if (FThread.joinable())
        FThread.join();
    if (FFailure)
        std::rethrow_exception(FFailure);
    return FRows;
}

} // namespace emailmarketing
