#pragma once
// The record table's device request (MSG_RECTAB_CMD, 166): one per schedule and sub-command,
// built at load and routed like a ReqSlot (its first five words lie where the routing and the
// drivers read them; a driver would call a non-null word 3, so the schedule and sub-command
// follow the status word). Native words: word n at n * sizeof(uintptr_t).
#include <cstddef>
#include <cstdint>

#include "req_slot.h"

struct RecTabCmd {
  uintptr_t msgId = 166;          // word 0
  const uint8_t* desc = nullptr;  // word 1: the DevAddrDesc in the definition
  uint8_t* data = nullptr;        // word 2
  uintptr_t noAction = 0;          // word 3: the value-action word of a ReqSlot, always null
  ReqStatusWord st{};  // word 4: status (0 done, 0x8000 failed); dataType is the busy byte
  uint8_t index = 0;   // word 5: the schedule
  uint8_t sub = 0;     // sub-command 0..7
};
static_assert(offsetof(RecTabCmd, desc) == offsetof(ReqSlot, desc));
static_assert(offsetof(RecTabCmd, data) == offsetof(ReqSlot, data));
static_assert(offsetof(RecTabCmd, st) == offsetof(ReqSlot, st));
static_assert(offsetof(RecTabCmd, noAction) == offsetof(ReqSlot, valueAction));

// Sub-commands.
enum RecTabSub : uint8_t {
  RTC_OUTPUT = 0, RTC_ENABLE = 1, RTC_CONTROL = 2, RTC_SETTINGS = 3, RTC_START_VALUE = 4, RTC_END_VALUE = 5,
  RTC_STATUS = 6, RTC_DAY_ENABLE = 7,
};
