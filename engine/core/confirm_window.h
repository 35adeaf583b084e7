#pragma once
// The confirmation window (system screen 8007) that holds an object's write until the operator
// accepts, refuses or lets it time out, and the end of in-place input (Enter and Cancel).
#include <cstddef>
#include <cstdint>

struct ScrRec;

constexpr uint16_t SCR_CONFIRM = 8007;
// The system word whose bit 0 the confirmation window's keys set when the operator accepts.
constexpr size_t SW_CONFIRM_ACCEPT = 328;

struct ConfirmCtx {
  ScrRec* scr;
  uint16_t type;
  const uint8_t* config;
  uint8_t* state;
  uint32_t timeout;  // seconds, 0 none
  uint32_t seconds;  // counted so far
};
ConfirmCtx& Confirm();

struct InlineInputTarget {
  ScrRec* scr;
  uint16_t type;
  const uint8_t* config;
  uint8_t* state;
  uintptr_t word;
};
InlineInputTarget& InlineTarget();

// The request an object holds while it waits (its state word by type); null for other types.
void* PendingObjRequest(uint16_t type, const uint8_t* state);

void OpenConfirmWindow(ScrRec* r, uint16_t type, const uint8_t* cfg, uint8_t* state, uint32_t timeout, int32_t dx,
                       int32_t dy);
void ConfirmWindowClosed();
void CancelConfirmWindow();
// One second of the confirmation's time-out: a counter above the time-out cancels.
void TickConfirmTimeout();
void EndKeypadInput(int focusFlag);
void HandleKeypadKey();
void CancelKeypadInput();
void SetInlineInputTarget(ScrRec* r, uint16_t type, const uint8_t* cfg, uint8_t* state, uintptr_t word);
void ClearFocusIfFlag(int flag);
// A new run: no confirmation, no target; the time-out step of PanelTask's second tick served here.
void InstallConfirmWindowSeams();
