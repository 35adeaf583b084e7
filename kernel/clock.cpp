#include <algorithm>
#include <type_traits>

#include "kernel/clock_input.h"
#include "platform/clock.h"
#include "platform/time.h"

static_assert(std::is_same_v<decltype(&knDelay), KnDelayFn>);
static_assert(std::is_same_v<decltype(&knGetBcdTime), KnGetBcdTimeFn>);
static_assert(std::is_same_v<decltype(&knGetBcdDate), KnGetBcdDateFn>);

void knDelay(uint32_t fiveMsUnits) {
  // INFINITE is no sleep length; the longest finite sleep stands in for an overflow.
  uint64_t ms = uint64_t{fiveMsUnits} * 5;
  plat::Sleep(static_cast<uint32_t>(std::min<uint64_t>(ms, plat::INFINITE - 1)));
}

void knGetBcdTime(uint8_t* time4) {
  if (!time4) return;
  plat::GetPanelBcdTime(time4);
  time4[3] = 0;
}

void knGetBcdDate(uint8_t* date4) {
  if (!date4) return;
  plat::GetPanelBcdDate(date4);
}
