#pragma once
// PanelTask's panel states: a first-in first-out list of the operations that hold PanelTask's
// input until another task has answered, and the idle tests built on the run state.
#include <cstdint>

constexpr int PANEL_STATE_BUFFER_SIZE = 64;

// A ring of 64 slots that keeps at most 63 live states; only live states are counted, so a
// state that stays pending while others come and go never pushes the count to the limit.
struct PanelStateBuf {
  uint32_t states[PANEL_STATE_BUFFER_SIZE];
  int32_t nPanelState;       // live states
  int32_t iFirstPanelState;  // slot of the oldest live state
};

// States and who records them.
constexpr uint32_t PANEL_STATE_MACRO = 4;
constexpr uint32_t PANEL_STATE_OBJ_EVENT = 5;
constexpr uint32_t PANEL_STATE_BIT_BUTTON = 6;
constexpr uint32_t PANEL_STATE_DIALOG = 7;
constexpr uint32_t PANEL_STATE_MULTI_ACTION = 8;

void AddPanelState(uint32_t state);
uint32_t RemovePanelState();
int IsPanelStateFree();
int GetPanelStateCount();
// The i-th live state, the oldest first (0 outside the live range).
uint32_t GetPanelState(int i);
void ResetPanelStates();

int IsPanelIdle();
int CanChangeScr();
// The low byte of the system register at SysArea byte 438.
uint8_t GetCurUserLevel();
