#pragma once
// The macro numeric entry (type 67): a numeric entry whose shown value an output macro computes
// from device parameters and whose entered value an input macro converts before the write; its
// colours follow a threshold table or two device limits, it blinks and moves with the device.
#include <cstddef>
#include <cstdint>

#include "engine/core/rect_algebra.h"
#include "engine/core/triggers.h"

struct ScrRec;

constexpr size_t MACRO_NUMERIC_ENTRY_CONFIG_SIZE = 164, MNE_COLOUR_ENTRY_SIZE = 12, MNE_PARAMS = 10;

struct MacroNumericEntryState {
  uint32_t value;  // binary for the signed BCD types
  uint8_t status;  // 1 no value yet, 0 valid
  uint8_t visible;
  uint8_t pending;  // input pending
  uint8_t blink;
  EnableState enable;
  uint32_t low, high;
  uint8_t skip;
  uint8_t changed;  // an output parameter changed since the last run
  uint8_t inputComplete;
  uint8_t tick;
  uint32_t rawValue;
  uint32_t upper, lower;  // colour limits (mode 2)
  uintptr_t req;          // the pending write's slot
  uint16_t pendingBg, idleBg;
  PanelRect rect, frame;
  uint32_t frameWords[3];
  PanelRect text, prevRect;
  uint16_t outMask, inMask;  // received parameters
  uint32_t outBlock[MNE_PARAMS + 1], inBlock[MNE_PARAMS + 1];
  ScrRec* scr;
  uint32_t written;  // the value of the last write (the operation log's text)
};
static_assert(offsetof(MacroNumericEntryState, pending) == 6);
// The engine finds an entry's pending request at state word 6, as the numeric entry's.
static_assert(sizeof(void*) != 8 || offsetof(MacroNumericEntryState, req) == 6 * sizeof(uintptr_t));

// Mode 0 output typed, 1 output untyped, 2 input typed, 3 input untyped: 1 with *value the
// result, 0 when the macro failed (nothing changed).
int RunConversionMacro(int mode, const uint8_t* cfg, uint8_t* state, uint32_t* value, ScrRec* requester = nullptr);
void SelectValueColours(const uint8_t* cfg, uint8_t* state);

void Init_MacroNumericEntry(const uint8_t* cfg, uint8_t* state);
void Draw_MacroNumericEntry(const uint8_t* cfg, uint8_t* state, uint32_t flags);
int32_t Notify_MacroNumericEntry(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
int32_t Tick_MacroNumericEntry(const uint8_t* cfg, uint8_t* state, uint32_t flags);
const PanelRect* GetRect_MacroNumericEntry(const uint8_t* cfg, uint8_t* state);
const PanelRect* GetPrevRect_MacroNumericEntry(const uint8_t* cfg, uint8_t* state);
const PanelRect* GetTouchRect_MacroNumericEntry(const uint8_t* cfg, uint8_t* state);
int32_t TouchDown_MacroNumericEntry(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchUp_MacroNumericEntry(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchMove_MacroNumericEntry(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
void OnReply_MacroNumericEntry(const uint8_t* cfg, void* reply);

int CommitInput_MacroNumericEntry(ScrRec* r, const uint8_t* cfg, uint8_t* state, int keepFocus);
void WriteValue_MacroNumericEntry(ScrRec* r, const uint8_t* cfg, uint8_t* state, int confirmed);
// The same write with its answer: 0, or -5 when the request could not be sent.
int WriteMacroNumericEntry(ScrRec* r, const uint8_t* cfg, uint8_t* state, int confirmed);

void RegisterMacroNumericEntry();
