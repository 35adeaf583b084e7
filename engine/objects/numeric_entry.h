#pragma once
// The numeric display (type 31) and the numeric entry (type 32): the value as a number in its
// format, scaled, masked or as an IPv4 address, with limit colours; the entry's input start,
// commit, write, Cancel write and stepping.
#include <cstddef>
#include <cstdint>

#include "engine/core/triggers.h"
#include "engine/text/counted_text.h"
#include "engine/text/data_types.h"
#include "engine/text/num_text.h"

// The counted-text view under a name of its own: the object conventions declare a function
// CountedText that hides the type wherever they are included.
using NumText = CountedText;

struct ScrRec;
struct ReqSlot;
struct EntryNoticeRec;

constexpr uint16_t OBJ_NUMERIC_DISPLAY = 31;
constexpr size_t NUMERIC_DISPLAY_CONFIG_SIZE = 132, NUMERIC_ENTRY_CONFIG_SIZE = 150;

// The project's no-value display option (1 no text, 2 a "?" mask, 3 a "#" mask, else the last
// value) and the entered-length switch with its panel-wide counter and table.
extern uint8_t NoValueDisplayOption;
extern uint8_t EnteredLengthSwitch;
// Set: a written value is shown only once it is read back.
extern uint8_t ReadBackOption;
void RestartEnteredLengthCounter();
uint8_t EnteredLength(uint16_t index);

struct NumericDisplayState {
  uint32_t value;
  uint8_t status;  // 1 not read yet, 0 valid, 2 read failed
  uint8_t visible;
  uint8_t limitState;  // 0 between, 1 at or above high, 2 at or below low
  uint8_t pad;
  uint16_t textColour, bgColour;
  uint32_t low, high;
  uint32_t rawValue, rawLow, rawHigh;  // signed BCD types: the device forms
  uint8_t dynamic[8];                  // the dynamic format words as received
  NumFormat format;                    // the format whose digit counts the dynamic format replaces
};

struct NumericEntryState {
  uint32_t value;  // binary for the signed BCD types
  uint8_t status;
  uint8_t visible;
  uint8_t pending;  // input pending
  uint8_t enteredMode;
  EnableState enable;
  uint32_t low, high;
  uint16_t enteredIndex;
  uint8_t skip;
  uint8_t pad;
  uint32_t startValue;  // device form of the value at input start
  EntryNoticeRec* notice;
  uintptr_t req;  // the pending write's slot, cleared by the pool when it frees it
  uint32_t rawValue;
  ScrRec* scr;
  uint8_t dynamic[8];
  NumFormat format;  // the copy the dynamic format fills
};

// The entry's current format: the dynamic copy with configuration word 148 bit 0, else the
// configured one.
NumFormat CurrentFormat(const uint8_t* cfg, const NumericEntryState* st);

// The engine finds an entry's pending request at state word 6 (the confirmation's table).
static_assert(sizeof(void*) != 8 || offsetof(NumericEntryState, req) == 6 * sizeof(uintptr_t));
static_assert(offsetof(NumericEntryState, pending) == 6);

// Value text of both types into out; false when nothing is to be drawn.
bool DisplayValueText(const uint8_t* cfg, NumericDisplayState* st, CountedText out);
bool EntryValueText(const uint8_t* cfg, NumericEntryState* st, CountedText out);

void Init_NumericDisplay(const uint8_t* cfg, uint8_t* state);
void Draw_NumericDisplay(const uint8_t* cfg, uint8_t* state, uint32_t flags);
int32_t Notify_NumericDisplay(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);

void Init_NumericEntry(const uint8_t* cfg, uint8_t* state);
void Draw_NumericEntry(const uint8_t* cfg, uint8_t* state, uint32_t flags);
int32_t Notify_NumericEntry(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
int32_t TouchDown_NumericEntry(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchUp_NumericEntry(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchMove_NumericEntry(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
void OnReply_NumericEntry(const uint8_t* cfg, void* reply);
void Release_NumericEntry(const uint8_t* cfg, uint8_t* state);

// Input, commit and write (results as the keypad keys read them).
int StartInput_NumericEntry(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state, int mode);
int CommitInput_NumericEntry(ScrRec* r, const uint8_t* cfg, uint8_t* state, int keepFocus);
int IsInRange(uint32_t value, uint32_t high, uint32_t low, uint8_t dataType);
// An entered value in the device form of its data type; false for a BCD value with too many digits.
bool EntryDeviceForm(uint8_t type, uint32_t value, uint32_t* out);
// The write of the slot the commit filled: 0, or -5 when it could not be sent.
int WriteNumericEntry(ScrRec* r, const uint8_t* cfg, uint8_t* state, int confirmed, int keep);
void WriteObjValue(ScrRec* r, const uint8_t* cfg, uint8_t* state, int confirmed, int arg);
int WriteObjValue_Req(ScrRec* r, const uint8_t* cfg, uint8_t* state);
void StepDeviceValue(const uint8_t* cfg, uint8_t* state, int down, uint32_t step, int wrap);
int StepNumericEntryValue(uint16_t objIndex, int down, uint32_t step);
// The operation log of a written number: its text by the format in parentheses, as a counted
// text (signed BCD values are decoded from their device form first).
void LogValueOperation(const ReqSlot* slot, uint32_t deviceValue, const NumFormat& format);

void RegisterNumericObjects();
