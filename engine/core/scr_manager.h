#pragma once
// The screen manager: opens, stacks, closes and changes the base screen and the window screens,
// keeps the history of base screens, the list pop-up and the off-screen rendering of a screen.
#include <cstdint>

#include "engine/core/rect_algebra.h"

struct ScrRec;

// The open record handed by the callers of the open operations.
struct ScrOpenRec {
  uint8_t kind;  // low 4 bits as ScrRec::openKind
  uint8_t reserved;
  uint16_t transition;  // 2-5 slide in from the left, right, top, bottom
  void* alarmReq;       // kind 1: the alarm's AlarmNotifySlot (pop-up index, title colour, flags)
  PanelRect rect;
  const void* titleRec;  // screen 8059
};

int DoScrOperation(int code, uint16_t scr, int option, const ScrOpenRec* rec, int32_t x, int32_t y, int keep);
// 1 done, 0 refused or deferred, -1 the new screen's configuration or a macro failed.
int OpenBaseScr(uint16_t scr, int userFlag, int keep, int noHistory);
ScrRec* OpenScrSlot(uint16_t scr, int userFlag, const ScrOpenRec* rec, int32_t x, int32_t y, ScrRec* owner,
                    int modal);
int LoadScrRecord(int slot, uint16_t scr, ScrRec* owner, const ScrOpenRec* rec, int32_t x, int32_t y, int modal);
// 1 the close may go on, 0 deferred (the message is posted again until the children are gone).
int PrepareScrClose(ScrRec* r, uintptr_t msgId, const uintptr_t args[4]);
int CloseWindowScr(int code, int keep);
int CloseTopWindow();
// Stops the record's cycle macro (queued or running); false when it does not stop.
bool StopScrCycleMacro(ScrRec* r);
int CloseTopWindowByTouch();
int BringToFront(ScrRec* r, int noRedraw);
int BringScrToFront(uint16_t scr);

constexpr int SCR_HISTORY_SIZE = 32;
struct ScrHistoryList {
  uint16_t scr[SCR_HISTORY_SIZE];
  int count;
};
ScrHistoryList& ScrHistory();
uint16_t PopScrHistory();
void PushScrHistory(uint16_t scr);
void ResetScrHistory(uint16_t scr);

void OpenObjPopup(uint16_t type, const uint8_t* cfg, uint8_t* state, int32_t originX, int32_t originY,
                  uint8_t* ownerState);
int LoadScrOffscreen(uint16_t scr, uint32_t request);
int CloseOffscreenScr();
void ClearOffscreenRequest();
uint32_t OffscreenRequest();
void SetLoginPrompt(int kind);

// A new run: history, current screen, flags.
void ResetScrManager();
// PanelTask's screen operations served here, installed on its seam at its start.
void InstallScrManagerSeams();
