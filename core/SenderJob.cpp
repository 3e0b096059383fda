#include "SenderJob.h"

namespace emailmarketing {

ISenderJob::~ISenderJob() = default;

} // namespace emailmarketing
