// Timers delivered through the owning thread's message queue, as kWmTimer
// thread messages that DeliverMessage turns into a call of the callback.
// Deadlines are kept in one heap per thread, so a thread may hold many
// thousands of timers.
#pragma once

#include <cstdint>
#include <functional>

namespace devado::platform {

using TimerId = uint64_t;  // 0 = none

// Starts a timer on the calling thread: the first tick is due interval_ms
// from now; a periodic timer then ticks every interval_ms, a one-shot timer
// stops after its first tick. The callback runs on the calling thread when
// its loop dispatches the tick.
TimerId StartTimer(uint32_t interval_ms, bool periodic, std::function<void()> on_tick);

// Starts a timer's interval again from now, as StopTimer and StartTimer
// would but keeping its id and callback (a tick already taken is not
// delivered). Only for a timer of the calling thread; false when it is not
// one or has stopped, and then nothing changed.
bool RestartTimer(TimerId id);

// Stops a timer; a tick that is already queued is not delivered. Safe from
// any thread and for timers that have already stopped.
void StopTimer(TimerId id);

}  // namespace devado::platform
