#pragma once

#include <cstdint>

#include "comms/pacing.h"
#include "engine/session.h"

namespace kv3 {

/// Runs the pending events of the Qt event loop, then waits for more: returns
/// as soon as events have run, or after `maxWaitUs`, but never sleeps longer
/// than a millisecond, so Stop, Pause and keys are handled at once and a
/// waiting loop costs next to no CPU. Below a millisecond it runs the pending
/// events and then sleeps the rest.
void WaitForEvents(std::int64_t maxWaitUs);

}  // namespace kv3
