#pragma once
// The record table display (type 73): chosen schedules of the record table, one row each, with
// number, name, state lamp, edit button, start and end times and days. The edit button copies a
// schedule's settings into SysArea and opens its settings window; message 167 applies them.
#include <cstddef>
#include <cstdint>

#include "engine/core/obj_dispatch.h"
#include "engine/core/triggers.h"

constexpr size_t REC_TAB_DISPLAY_CONFIG_SIZE = 388;  // the fixed part; the name records follow
constexpr size_t REC_TAB_DISPLAY_POSITIONS = 84;     // room of the schedule index list
constexpr uint8_t REC_TAB_PART_EDIT = 3;

struct RecTabDisplayState {
  uint8_t visible;
  uint8_t pressed;
  EnableState enable;
  int32_t top;     // first list position shown
  int32_t offset;  // horizontal, 0 or negative
  uint8_t pressPos, pressSched, pressPart;
  const uint8_t* vBarCfg;
  uint8_t* vBarState;
  const uint8_t* hBarCfg;
  uint8_t* hBarState;
  uint8_t listed;  // the listed count cut to the index list and the project's name records
};

// "dd/mm", "mm/dd", "dd.mm" or "mm.dd" by format 0..3; false (empty) for other formats.
bool ShortDateText(uint8_t format, uint8_t day, uint8_t month, char out[8]);
// A row's start (end) time text; false when the form shows none. *dayName gets the weekday whose
// short name goes before the time (a span), else -1.
bool RecTabTimeText(const uint8_t* rec, bool end, uint8_t weekday, char out[12], int* dayName);
// The text records (0..6 weekdays, 7 the separator, 8 the weekly label) of a row's days column,
// in drawing order; returns their count. A date schedule gives 0 and draws its date instead.
int RecTabDayTexts(const uint8_t* rec, uint8_t out[16]);

// Opens the settings window as a popup; tests replace it to record the call.
using RecTabWindowOpener = int (*)(uint16_t scr, int32_t x, int32_t y);
void SetRecTabWindowOpener(RecTabWindowOpener f);  // null restores the screen manager's
// A settings window closed without message 167 lets the next edit start.
void OnRecTabWindowClosed(uint16_t scr);

void Init_RecTabDisplay(const uint8_t* cfg, uint8_t* state);
void Draw_RecTabDisplay(const uint8_t* cfg, uint8_t* state, uint32_t flags);
void DrawHeader_RecTabDisplay(const uint8_t* cfg, uint8_t* state);
void DrawRow_RecTabDisplay(const uint8_t* cfg, uint8_t* state, int32_t pos, int32_t top, int32_t bottom);
void DrawEditButton_RecTabDisplay(const uint8_t* cfg, uint8_t* state, int32_t top, int32_t bottom, bool down);
const PanelRect* GetRect_RecTabDisplay(const uint8_t* cfg, uint8_t* state);
const PanelRect* GetTouchRect_RecTabDisplay(const uint8_t* cfg, uint8_t* state);
int32_t Notify_RecTabDisplay(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
int32_t Tick_RecTabDisplay(const uint8_t* cfg, uint8_t* state, uint32_t flags);
int32_t TouchDown_RecTabDisplay(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchUp_RecTabDisplay(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchMove_RecTabDisplay(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
void Scroll_RecTabDisplay(int32_t command, const uint8_t* cfg, uint8_t* state, int32_t position);
void BindScrollBar_RecTabDisplay(const uint8_t* barCfg, uint8_t* barState);

void RegisterRecTabDisplay();
