#pragma once
// Multimedia timers: periodic or one-shot callbacks on a timer thread, on the monotonic clock.
#include <cstdint>

#include "platform/types.h"

namespace plat {

using TimerCallback = void (*)(uint32_t timerId, uint32_t msg, uintptr_t user, uintptr_t dw1, uintptr_t dw2);
constexpr unsigned TIME_ONESHOT = 0x0;
constexpr unsigned TIME_PERIODIC = 0x1;

// Returns the timer id, 0 on failure. A timer can be killed from its own callback.
PLAT_API uint32_t TimeSetEvent(uint32_t delayMs, uint32_t resolutionMs, TimerCallback cb, uintptr_t user,
                               unsigned flags);
// Returns 0 on success; once it returns, the callback is not running and will not run again
// (unless called from inside that callback).
PLAT_API uint32_t TimeKillEvent(uint32_t timerId);

// Ends the timer thread and waits for it: the program calls it last, before it returns, so no
// thread of the platform runs while the process exits. Timers still set are dropped unrun; a
// later TimeSetEvent starts the thread again.
PLAT_API void EndTimerThread();

}  // namespace plat
