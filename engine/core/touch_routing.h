#pragma once
// Touch routing: pen events from the kernel's touch ring to the windows and objects of the open
// screens, the title bar and close button of window screens, the long press and auto-repeat of
// the 100 ms tick. Used on PanelTask's thread only.
#include <cstddef>
#include <cstdint>

#include "engine/core/rect_algebra.h"

struct ScrRec;
struct ObjEntry;

constexpr int TOUCH_ACTION_MAX = 10;
struct TouchActionEntry {
  ObjEntry* entry;
  uint16_t index;
};

struct TouchState {
  uint32_t lastDownTick;
  uint8_t haveLastDown;  // no touch-down accepted yet this run
  uint8_t dragging;
  int32_t dragX, dragY;
  uint32_t repeatCounter;
  uint8_t touchLocked;    // screen changes lock touch input
  uint8_t buzzerEnabled;  // the start sequence's buzzer-enabled byte
  uint8_t touchActionFlag;  // set while a touch action presses an object
  TouchActionEntry actions[TOUCH_ACTION_MAX];
  int actionCount, actionRun;
  ScrRec* actionScr;
  int32_t lastCode;  // the code and entry of the last object that took a touch-down
  int lastIndex;
  uint32_t cornerSecs;
  PanelRect corner[3];
};
TouchState& Touch();
// The touch-sound switch (system byte 1116) into the buzzer-enabled flag; MainTask's start and
// PLC commands call it while PanelTask beeps.
void CopyTouchSoundSwitch();

// Latest-touch registers in the system area (bytes).
constexpr size_t SYS_TOUCH_TYPE = 1046, SYS_TOUCH_X = 1048, SYS_TOUCH_Y = 1050;

void InitTouchRouting();
void DrainTouchInput();
void TouchDown(int32_t x, int32_t y);
void TouchUp(int32_t x, int32_t y);
void TouchMove(int32_t x, int32_t y);
void LongPress();
void AutoRepeatStep();
void SetHoldTime(uint32_t seconds);
void FlushTouchInput();
int ReleasePressedButton();
void TouchBeep();
// Touch actions: the buttons under a touched button (relative point), their press and release
// (MSG_RUN_TOUCH_ACTIONS).
void CollectTouchActions(ScrRec* r, int index, int32_t x, int32_t y);
void PressTouchActions();
void RunTouchActions();
// MSG_DRAW_230 (word 2 = 1, word 3 = the target index): waits for a pen-down on the target,
// moves the cross on to the next one and posts the record back to the queue in its 16-bit at
// byte 4. 0 done, -1 when PanelTask's exit request ended the wait.
int TouchPointCheck(void* rec);
// PanelTask's touch steps served here, installed on its seam at its start.
void InstallTouchSeams();
