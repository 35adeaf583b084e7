#pragma once
// PanelTask: the engine's GUI task (slot 1). Its run state, its thread procedure, the message
// dispatcher, the area redraw and the collecting mode that code waiting on PanelTask's thread
// uses to keep queue 1 moving.
#include <cstddef>
#include <cstdint>

#include "engine/core/panel_state.h"
#include "engine/core/rect_algebra.h"

struct PanelTaskState {
  uint8_t started;         // the start screen is open
  uint8_t drawingEnabled;  // the first full redraw is done; the shell's paint waits for it
  uint32_t touchActionState;
  int32_t outstandingReqs;  // MSG_ACK counts it down; non-zero forbids screen changes
  uint32_t idleTimeout;     // seconds; 0 = no idle action
  uint8_t idleUserLevel;
  uint32_t idleSeconds;
  uint32_t secondsCounter;
  uint16_t keypadScr[8];
  uint8_t linkErrWndShown;
  uint32_t secsSinceLinkErrWnd;
  uint16_t lastReportedScr;
  // Timers, blink and buzzer.
  uint16_t blinkCounter;
  uint8_t blinkPhase;
  uint8_t buzzerModeFlag;
  uint8_t alarmBuzzerFlag;
  uint16_t buzzerPattern;
  uint16_t buzzerCounter;
  uint32_t touchBeepMs;
  // Built-in windows and screen operations.
  uint8_t msgWndBusy;
  uint32_t scrOpCode;     // non-zero while a screen operation runs
  uint32_t closeReqCode;  // non-zero while a screen return runs
  uint8_t timedClosePending;
  int32_t timedCloseCountdown;
  // Touch.
  uint8_t pressedState;  // 1 pressed, 2 waiting for the hold time
  uint8_t repeatState;
  uint32_t holdCounter;
  uint32_t holdLimit;
  uint32_t cornerStep;
  uint8_t startupPictureShown;
  uint8_t alarmBannerShown;
  PanelStateBuf panelStates;
};

PanelTaskState& Panel();
// Notes in startupPictureShown whether MainTask still shows the start-up picture (touches and
// keys do not reach the objects hidden under it) and returns it.
bool NoteStartupPicture();
// The idle settings (time, screen, mode) from the project's system settings again, and the
// idle screen alone (macros).
void RestoreIdleSettings();
void SetIdleScreen(uint16_t scr);

// The idle message record: a screen command that PanelTask posts to itself when the idle
// time has passed. Its done byte (byte 7) is its in-flight mark: it is posted again only after
// the screen command has taken it.
struct IdleScrMsg {
  uintptr_t msgId;  // MSG_SCR_CMD
  uint16_t scr;     // byte 4
  uint8_t subCode;  // byte 6: 0, open the screen
  uint8_t inFlight; // byte 7
};
static_assert(offsetof(IdleScrMsg, inFlight) == sizeof(uintptr_t) + 3);
// Whether a screen command is PanelTask's own idle record.
bool IsIdleScrMsg(const void* rec);

// The operations of PanelTask's dispatcher that later subsystems own (touch, keys, triggers,
// screens, objects, requests, built-in windows). Waiting for those subsystems: each is called
// through the seam below; a null seam leaves the record unhandled (the dispatcher's own part,
// done bytes, refusals and frees, still runs).
enum PanelSeam : int {
  PS_DRAIN_KEY_RING,          // keys
  PS_DRAIN_TOUCH_RING,        // touch routing
  PS_EMPTY_TOUCH_RING,
  PS_SCAN_SCR_TRIGGERS,       // a = screen slot
  PS_FINISH_OBJ_MACRO,
  PS_TRIGGER_DATA,            // rec
  PS_TRIGGER_GROUP,
  PS_EXEC_PANEL_COMMAND,      // ids 6, 7, 9, 13 and the unlisted ones
  PS_EXEC_PANEL_COMMAND_9,    // the id-9 routine alone (collecting mode)
  PS_READ_REPLY,              // MSG_READ: completion, log, OBJM_ON_REPLY, FreeReqSlot
  PS_OBJ_ACTION_REPLY,        // MSG_OBJ_ACTION: completion, FreeReqSlot
  PS_RUN_MODE_NOTICE,
  PS_OBJ_MACRO_DONE,          // after RemovePanelState
  PS_BROADCAST_OBJ_UPDATE,    // a = key, b = event
  PS_NOTIFY_OBJS,             // rec: event byte 4, value 16-bit at 6
  PS_WINDOW_SCR_COMMAND,      // -> 0 refused
  PS_SCR_COMMAND,             // -> 0 refused
  PS_SET_LANGUAGE,            // a = language
  PS_LINK_ERROR_WINDOW,       // rec
  PS_DO_SCR_OPERATION_POPUP,  // rec, a = screen
  PS_REFRESH_BASE_SCR,        // OBJM_NOTIFY event 100 to the open screens
  PS_RCP_CHANGED,
  PS_TIMED_WRITE,
  PS_RUN_TOUCH_ACTIONS,
  PS_FILE_REQUEST_REPLY,
  PS_BEGIN_SYS_WINDOW,
  PS_END_SYS_WINDOW,
  PS_DLG_FILE_RESULT,
  PS_DLG_INPUT_REPLY,
  PS_TOGGLE_SYS_OPTION_LIST,
  PS_EXEC_LOCAL_DEVICE_REQUEST,  // -> 0 failed
  PS_SCANNER_INPUT,
  PS_REDRAW_STATION_OBJS,
  PS_WS_RESULT,
  PS_OPEN_BASE_SCR,             // rec
  PS_REPORT_CUR_SCR,
  PS_CLOSE_WINDOW_SCR,          // a, b = words 1 and 3 (or the release count)
  PS_PANEL_197,
  PS_FILE_DONE_214,
  PS_REFRESH_HISTORY,
  PS_TOUCH_POINT_CHECK,
  PS_DLG_FOLDER_RESULT,
  PS_TEXT_OUT_260,
  PS_CLOSE_SCR_BY_NUMBER,        // a = screen
  PS_CLOSE_POPUPS_FOR_SCR_CHANGE,
  PS_CLOSE_ALL_WINDOWS,          // -> non-zero on success
  PS_RELEASE_TOP_WINDOW,         // OpenSysWindow: -> the release count
  PS_MACRO_WAIT_RECORD,          // rec of MSG_DLG_RESULT: -> the macro's wait record
  PS_IDLE_TOP_IS_KIND1,          // -> 1 when the top screen is of window kind 1
  PS_KEYPAD_TIMEOUT_TICK,
  PS_TIMED_CLOSE,
  PS_LINK_ERROR_WINDOW_HOLD,     // -> hold time in seconds
  PS_CLOSE_LINK_ERROR_WINDOW,
  PS_LONG_PRESS,
  PS_AUTO_REPEAT_STEP,
  PS_TICK_TIMED_OBJS,            // a = screen slot, b = flags, c = layer
  PS_TICK_ALARM_BANNER,          // b = flags
  // Drawing of the area redraw (renderer, start-up picture, alarm banner).
  PS_DRAW_BASE_SCR_AREA,         // rec = the area
  PS_CLEAR_DISPLAY,              // a = colour
  PS_DRAW_STARTUP_PICTURE_IF,    // rec = the area
  PS_DRAW_WINDOW_FRAME_IF,       // a = slot, rec = the area
  PS_WINDOW_CLIENT_RECT,         // a = slot, rec = rectangle to fill
  PS_DRAW_WINDOW_OBJS,           // a = slot, rec = the clip
  PS_DRAW_ALARM_BANNER_IF,       // rec = the area
  PS_BEGIN_AREA_DRAW,            // drawing mode 1 (back buffer)
  PS_END_AREA_DRAW,              // copy the area to the display, reset the drawing mode
  PS_COUNT
};

using PanelSeamFn = intptr_t (*)(PanelSeam which, void* rec, intptr_t a, intptr_t b, intptr_t c);
// The function that serves one value (null: none).
void SetPanelSeam(PanelSeam which, PanelSeamFn fn);
// One function for every value (null clears them all).
void SetPanelSeam(PanelSeamFn fn);
intptr_t CallPanelSeam(PanelSeam which, void* rec = nullptr, intptr_t a = 0, intptr_t b = 0, intptr_t c = 0);

// Thread procedure (no parameter; ends only through its exit request).
uint32_t PanelTask(void* unused);
void InitPanelTask();
// 1 when a record was handled, 0 when queue 1 was empty, -1 when the exit request was seen
// (the exit acknowledge is set and the caller ends the thread).
int ProcMsg_PanelTsk();
void RedrawArea(int32_t left, int32_t top, int32_t right, int32_t bottom, int layer);
// Collecting mode for code that waits on PanelTask's thread; returns -1 when the exit request
// was seen, else 0.
int CollectPendingMsgs(int mode, int64_t wantedId, void** out, int noWindowCmds);
// The form PostMsgMustSucceedV2 uses: mode 0, nothing wanted.
void CollectPendingMsgs();
void* TakePendingMsg(uint32_t id);
void RedrawAllScrs();
// The record-table start-up, then the redraw of the record-table objects when it changed them.
void InitRecTabAndRedraw();
