#pragma once
// Tick counts, sleeps and the virtual clock for tests.
#include <cstdint>

#include "platform/types.h"

namespace plat {

// 32-bit milliseconds since the process started; wraps (compare with unsigned arithmetic).
PLAT_API uint32_t GetTickCount();
PLAT_API void Sleep(uint32_t ms);

// Process-wide virtual clock: while on, GetTickCount reads the virtual count and
// Sleep(ms) advances it by ms and returns at once (after yielding the CPU).
PLAT_API void UseVirtualClock(bool on, uint32_t startTick = 0);
PLAT_API bool IsVirtualClock();
PLAT_API void AdvanceVirtualClock(uint32_t ms);

}  // namespace plat
