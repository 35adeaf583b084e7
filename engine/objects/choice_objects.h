#pragma once
// The choice objects: the toggle switch (type 22) writes the inverse of its bit, the multi-state
// switch (type 57) steps through n segments, the option list (type 24, key-bound type 60) shows
// and sets one of n states as a stepping button, a list or grid, or a drop box, and the radio
// buttons (type 29) write the item touched.
#include <cstddef>
#include <cstdint>

#include "engine/core/scr_records.h"
#include "engine/core/triggers.h"

struct ReqSlot;

constexpr uint16_t OBJ_MULTI_STATE_SWITCH = 57, OBJ_OPTION_LIST_HOTKEY = 60, OBJ_RADIO_BUTTONS = 29;
constexpr size_t TOGGLE_SWITCH_CONFIG_SIZE = 104, MULTI_STATE_SWITCH_CONFIG_SIZE = 80,
                 OPTION_LIST_CONFIG_SIZE = 104, RADIO_BUTTONS_CONFIG_SIZE = 60;
// The list style record's bytes; the drop box's popup also reads its list size at 56..71 in the
// grid layout.
constexpr size_t LIST_STYLE_SIZE = 52, LIST_STYLE_POPUP_SIZE = 72;
constexpr size_t MULTI_SEGMENT_SIZE = 20, RADIO_ITEM_SIZE = 48;

struct ToggleSwitchState {
  uint8_t waiting, visible, shown, skip;
  EnableState enable;
  uint16_t flags;  // bit 0 pressed, bits 1 and 3 the blink looks
  uint8_t blinkMode;
  uint8_t pad;
  uintptr_t req;  // the slot of the last write, cleared by the pool when it frees the slot
};

struct MultiStateSwitchState {
  uint32_t value;
  uint8_t waiting, visible, pressed, skip;
  EnableState enable;
  uint16_t stateIndex;  // 65535 none
  uint8_t inert;        // segments or table outside the configuration
  const uint8_t* table;
};

// Bytes 16, 25 and 36..43 are where the engine's focus and the system list's tie write.
struct OptionListState {
  uint32_t value;
  uint8_t waiting, visible, blinkMode, skip;
  uint16_t firstVisible, count;
  uint16_t cursor, visibleRows;
  uint16_t flags;  // bit 0 pressed, bit 2 focus (set by the engine's focus), bits 1 and 3 blink looks
  uint16_t stateIndex;
  uint8_t direction;  // bouncing: 0 up, 1 down
  uint8_t inert;
  uint8_t spare[3];
  uint8_t tied;  // set by the system list's tie
  uint8_t spare2[10];
  uint8_t tieValue[8];
  uint8_t spare3[4];
  EnableState enable;
  const uint8_t* barCfg;
  uint8_t* barState;
  const uint8_t* style;
  const uint8_t* table;
};

struct RadioButtonsState {
  uint32_t value;
  uint8_t waiting, visible, pressedItem, skip;  // pressed item 255 none
  EnableState enable;
  uint16_t currentItem, heldItem;  // held 65535 none
  uint8_t inert;
  const uint8_t* table;
};

void Init_ToggleSwitch(const uint8_t* cfg, uint8_t* state);
void Draw_ToggleSwitch(const uint8_t* cfg, uint8_t* state, uint32_t flags);
int32_t Notify_ToggleSwitch(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
int32_t Tick_ToggleSwitch(const uint8_t* cfg, uint8_t* state, uint32_t flags);
int32_t TouchDown_ToggleSwitch(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchUp_ToggleSwitch(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchMove_ToggleSwitch(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
void OnReply_ToggleSwitch(const uint8_t* cfg, void* slot);
// The write of the value held in the request: 0 done, -1 failed (the engine's confirmation
// calls the void form below with confirmed = 1).
int WriteHeld_ToggleSwitch(ScrRec* r, const uint8_t* cfg, uint8_t* state, int confirmed);
void SendWrite_ToggleSwitch(ScrRec* r, const uint8_t* cfg, uint8_t* state, int confirmed);

void Init_MultiStateSwitch(const uint8_t* cfg, uint8_t* state);
void Draw_MultiStateSwitch(const uint8_t* cfg, uint8_t* state, uint32_t flags);
int32_t Notify_MultiStateSwitch(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
int32_t TouchDown_MultiStateSwitch(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchUp_MultiStateSwitch(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchMove_MultiStateSwitch(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
void OnReply_MultiStateSwitch(const uint8_t* cfg, void* slot);

void Init_OptionList(const uint8_t* cfg, uint8_t* state);
void Draw_OptionList(const uint8_t* cfg, uint8_t* state, uint32_t flags);
int32_t Notify_OptionList(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
int32_t Tick_OptionList(const uint8_t* cfg, uint8_t* state, uint32_t flags);
int32_t TouchDown_OptionList(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchUp_OptionList(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchMove_OptionList(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
void Scroll_OptionList(int32_t command, const uint8_t* cfg, uint8_t* state, int32_t position);
void BindScrollBar_OptionList(const uint8_t* barCfg, uint8_t* barState);
void OnReply_OptionList(const uint8_t* cfg, void* slot);
// The state button's next state by the stepping options (the bouncing direction is kept).
uint16_t NextState_OptionList(const uint8_t* cfg, uint8_t* state);
// The next (up = 1) or previous state with wrap-around, written (a function key's step).
void WriteState_OptionList(const uint8_t* cfg, uint8_t* state, int up);

void Init_RadioButtons(const uint8_t* cfg, uint8_t* state);
void Draw_RadioButtons(const uint8_t* cfg, uint8_t* state, uint32_t flags);
int32_t Notify_RadioButtons(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
int32_t TouchDown_RadioButtons(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchUp_RadioButtons(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchMove_RadioButtons(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
void OnReply_RadioButtons(const uint8_t* cfg, void* slot);

// The "(S<n>)" operation log of a written state (the switch, the list and the radio buttons).
void LogStateOperation(const ReqSlot* slot, uint16_t index);

void RegisterToggleSwitches();
void RegisterOptionLists();
