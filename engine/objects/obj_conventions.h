#pragma once
// What every object type shares: the bit tests, the visibility and enable records with their
// events 4, 5 and 100, the read-back skip counter, the blink phase, the write path's value
// actions and the login answer of a disabled button.
#include <cstddef>
#include <cstdint>

#include "engine/core/sys_area.h"    // USER_OBJECT
#include "engine/core/triggers.h"    // EnableState
#include "engine/core/user_table.h"  // SW_LOGIN_LEVEL

struct ScrRec;
struct ReqSlot;

// Object events and redraw kinds the object types answer.
enum : uint32_t { EV_DATA = 1, EV_ENABLE_DATA = 4, EV_VISIBILITY_DATA = 5, EV_USER_LEVEL = 100, EV_CACHED = 0x8000 };
enum : int32_t {
  REDRAW_NONE = 0, REDRAW_VALUE = 1, REDRAW_AREA = 2, REDRAW_HIDDEN = 3, REDRAW_FULL = 4, REDRAW_FLAGS_100008 = 8
};
// Timer flags of OBJM_TICK.
enum : uint32_t { TICK_10MS = 2, TICK_100MS = 0x10, TICK_500MS = 0x20, TICK_1S = 0x40, TICK_BLINK_OFF = 0x80,
                  TICK_BLINK_ON = 0x100 };
// Option bits the button types share.
constexpr uint16_t OBJOPT_LOG = 0x0008, OBJOPT_AREA = 0x0010, OBJOPT_AREA2 = 0x2000, OBJOPT_WAIT_DATA = 0x0080,
                   OBJOPT_LOGIN = 0x4000;
constexpr bool OverlapsOthers(uint16_t options) { return (options & (OBJOPT_AREA | OBJOPT_AREA2)) != 0; }


// kind 0: the first byte nonzero; 1, 2, 3: bit n of a 16-bit, 32-bit or 8-bit value.
int TestBitCond(uint32_t kind, uint32_t bit, const void* data);
int TestDataBit(const uint8_t* data, uint32_t size, unsigned bit);
// Time code -> ms: 0 50, 6 1000, else n x 100.
uint32_t PulseTimeMs(uint32_t code);

// The engine's start options; bit 2: no read-back skip counter.
extern uint32_t StartOptions;
inline bool SkipCounterOff() { return (StartOptions & 4u) != 0; }

// Visibility record of the current screen (null for index 0 or one outside the table).
const uint8_t* VisibilityRecOf(uint16_t index);
// Visible at init: no record 1; by security the level; else hidden until its data.
uint8_t InitVisibility(uint16_t index);
// Events 5 and 100 on a visibility: 0 unchanged, REDRAW_HIDDEN or REDRAW_FULL; visible updated.
int32_t VisibilityEvent(uint16_t index, uint32_t event, const void* data, uint32_t len, uint8_t* visible);
// The enable state at init (no record: enabled).
void InitEnable(uint16_t index, EnableState* s);
// Events 4 and 100 on an enable state: 1 when the enabled byte changed.
int EnableEvent(EnableState* s, uint32_t event, const void* data, uint32_t len);
// A disabled button's press: 5 with the level in SysArea word 297 when only the level is
// missing, else -1.
int32_t LoginAnswer(const EnableState* s);
// Events 5 and 100 on an entry with a visibility and an enable record: a changed visibility or
// (on 100, with an enable record) a changed enable state is drawn, over its area when `area`.
int32_t EntryVisibilityEvent(uint16_t visibility, uint16_t enableIndex, EnableState* enable, uint32_t event,
                             const void* data, uint32_t len, uint8_t* visible, bool area);

// The blink look of a shape: byte 4 of its label record (0 none, 1 look 1, other look 2).
uint8_t BlinkModeOf(uint32_t shape);
// Flag-word bits of the blink looks.
constexpr uint16_t FLAG_PRESSED = 0x1, FLAG_BLINK1 = 0x2, FLAG_BLINK2 = 0x8;
// The blink ticks on a flag word: the look of the blink mode set on 0x80, both cleared on 0x100;
// 1 when the tick changed the look's phase, 0 for other ticks or without a blink mode.
int StepBlinkLook(uint8_t blinkMode, uint16_t* flags, uint32_t tickFlags);

// A value action on a request slot: type, operand, limit, time stamp 0 and a duration.
void SetValueAction(ReqSlot* slot, uint8_t type, uint32_t operand, uint32_t limit, uint32_t durationMs);
// Link status register of a descriptor's link is 0 (no error): the write can be shown at once.
int IsAddressReadOnly(ScrRec* r, uint32_t descIndex);
// The operation log of an object's reply: kind 0, data cut to 52 bytes.
void LogObjOperation(const ReqSlot* slot, const void* data, uint32_t len);
// A counted text (16-bit count, UTF-16 characters, zero) of at most 25 characters: its bytes.
uint32_t CountedText(const char16_t* text, uint16_t* out, size_t room);
