#include "SenderCounters.h"

namespace emailmarketing {

void TSenderCounters::NewRun() {
    FFailuresInRow = 0;
    FStopped = false;
}

void TSenderCounters::BodyStarted() {
    ++FBodies;
}

bool TSenderCounters::BodyEnded() {
    return --FBodies == 0;
}

int TSenderCounters::SenderFailed() {
    return FFailuresInRow.fetch_add(1) + 1;
}

void TSenderCounters::MessageSent() {
    FFailuresInRow = 0;
}

bool TSenderCounters::StopSending() {
    return FStopped.exchange(true);
}

bool TSenderCounters::SendingStopped() const {
    return FStopped.load();
}

bool TSenderCounters::ChangeDelivering(int ADelta) {
    return FDelivering.fetch_add(ADelta) + ADelta == 0;
}

bool TSenderCounters::Delivering() const {
    return FDelivering.load() > 0;
}

} // namespace emailmarketing
