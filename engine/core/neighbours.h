#pragma once
// What the engine core calls of the parts built later: the other tasks of the engine, the
// request routing, the PLC control block, the macro, logging and object subsystems. Each has
// the name and arguments its owner gives it and the least behaviour the core needs until that
// owner replaces it (see docs/waiting.md).
#include <cstddef>
#include <cstdint>

// Request routing (waiting): the request pool.
void InitReqPool();
// Status registers of the PLC control block (plc_ctrl.cpp): registers 6 (level) and 8 (user).
void ReportUserToSysRegs(uint32_t user, uint32_t level);
// Login (true) or logout notice to the PLC when the project asks for it (waiting: routing).
void SendUserNotice(bool login);
void PrepareUserNotices(const uint8_t* sysSettings);
// The logs' start (engine/logging): operation log, data loggers, alarm log, start events.
void InitLogsForRun(int clear, int clearOpLog);
// Data loggers (waiting): their start, with the clear flag.
void InitDataLogger(int clear);
// Start sequence helpers: the clock read and write, the language report and the condition
// triggers (plc_ctrl.cpp, cond_trig.cpp); the recipe memory and the record table.
void InitClockSync();
void ClearRcpMemory(int clear);
void ReportLanguageToPlc(uint16_t language);
void PrepareClockWrite();
void InitCondTriggers();
void LoadRecTab(int clear);
void LoadMailSettings();
// Posts a macro request to MacroTask's request mail box (slot 2): 1 posted, 0 not.
int PostMcrRequest(void* mcrReq);
int PostMsgToMacroTsk(void* record);

// The sound table request of file command 20 and the macros' play command (function keys).
void PostTableRequestById(uint16_t id, uint16_t name, uint16_t p3);

// The engine's thread procedures handed to the kernel (waiting for their own parts).
uint32_t MacroTask(void* param);
uint32_t FileOperationTask(void* param);

// Macro timers (waiting for the macro subsystem): the 10 ms step of all of them, one tick of
// timer n (0-11), and whether timer n runs.
// Data loggers (waiting for the loggers): the logger index of an id (255 none).
uint8_t DlIndexOfId(uint8_t id);
// Byte 147 of a recipe block's run-time record (waiting for the local memory and requests).
uint8_t RcpBlockReadyByte(uint32_t block);

struct ScrRec;
struct PanelRect;
// Request routing: a device request to its link task, 0 when refused (room: the bytes at its
// data that a panel-memory run may move); the completion of an object request executed on the
// panel's own memory.
int PostRequestToLinkTask(void* rec, size_t room);
void CompleteLocalObjRequest(void* rec);
// File actions (waiting): the off-screen rendering asked for is done.
void ReportOffscreenRenderDone();
// The input objects: the start of a numeric or text entry's input (0, or 2 in place).
int StartInput_NumericEntry(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state, int mode);
int StartInput_TextEntry(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state, int mode);
// Screen changes (waiting): the open and close macros of a screen (1 done or none, 0 failed),
// the stop of a background macro (1 stopped), the orientation (0 landscape, 1 portrait), the
// current-screen report, the user settings and pending write of the keypad, the trigger lists'
// release of the top window (the keep flag), the end of a confirmation, the close of what an
// indirect window or a tab control started (1 while something stays open) and the release of
// a screen's trigger lists (1 while the link tasks hold its area).
int RunScrOpenMacro(const uint8_t* cfg);
int RunScrCloseMacro(ScrRec* r);
int KillBkgMacro_PanelTask(int code, void* mcrReq);
// The object macros on PanelTask: a button's macro run and waited for (1 when it ended without
// error), the screen button's macro started with its screen action to follow (0 while one is
// out), an input macro over the entered values (the result in word 10 of the array).
int RunObjMacroW(ScrRec* r, uint32_t offset);
int StartObjMacro(uint32_t offset, ScrRec* r, const void* unused, const uint8_t* actionArg1, uint8_t* actionArg2);
int RunInputMacroW(uint8_t kind, ScrRec* r, uint32_t offset, uint32_t count, uint32_t* values);
void SetOrientation(int mode);
void ReportCurrentScreen();
int ApplyScreenUserSettings();
void SendPendingWriteAction();
// The level of the object login the keypad's pending screen button asks for; 9 when none.
uint8_t PendingObjectLoginLevel();
int CloseSubWindow_IndirectWindow(ScrRec* r, const uint8_t* cfg, uint8_t* state);
void CloseTabMacros(ScrRec* r, const uint8_t* cfg, uint8_t* state);
// Bit n of the size-byte value at data (engine/objects/obj_conventions.h).
int TestDataBit(const uint8_t* data, uint32_t size, unsigned bit);
// The release of a screen's resources before a close by its close button (1 when the close
// may go on, with the count to hand on; engine/core/obj_macro.h).
int ReleaseScrResources(ScrRec* r, int* count);
// The setup login (built-in windows): system word at byte 594 to 8, login follow-up 1 and the
// login window for password kind 1.
void SetupLogin();
// Keys and scanner input (waiting): the on-screen keypad's keys (kind 0 a character, kind 1 a
// keypad command), and the static 24-byte request record of event macro n (byte 5 its busy
// flag), null when the project has no such macro.
int Press_KeypadKey(int kind, int code);
int Action_KeypadKey(int kind, int code);
// Screen objects: the actions a confirmation accepted (StartTouchAction with keep-display 1,
// engine/objects/bit_button.h; the others waiting:
// the toggle switch's write, the word button's value, the function key's release phase 2, the
// entries' writes with the confirmed flag, the path view's point, the history graph's cursor
// read-out, the multi-action button's touch action) and a screen button's screen action.
int StartTouchAction(ScrRec* r, const uint8_t* cfg, uint8_t* state, int keepDisplay, int noReread);
void SendWrite_ToggleSwitch(ScrRec* r, const uint8_t* cfg, uint8_t* state, int confirmed);
void SendInputValue_WordButton(ScrRec* r, const uint8_t* cfg, uint8_t* state);
int32_t ExecuteFunctionKey(ScrRec* r, const uint8_t* cfg, uint8_t* state, int phase);  // funckey/fk_exec.cpp
// The function key's state at init; the multi-action button's function actions.
void Init_FuncKey(const uint8_t* cfg, uint8_t* state);  // funckey/fk_object.cpp
void WriteObjValue(ScrRec* r, const uint8_t* cfg, uint8_t* state, int confirmed, int arg);
void ExecuteObjectWrite(ScrRec* r, const uint8_t* cfg, uint8_t* state, int confirmed);
void WriteValue_MacroNumericEntry(ScrRec* r, const uint8_t* cfg, uint8_t* state, int confirmed);
void SendPoint_PathView(const uint8_t* cfg, uint8_t* state);
void ReqCursorDeviceIo_HistGraph(const uint8_t* cfg, uint8_t* state);
void QueueTouchAction(const uint8_t* cfg, uint8_t* state);
int DoObjectScreenAction(const uint8_t* cfg, uint8_t* state);
// Macros (waiting): whether the macro of a context still waits for its message, and the end of
// that wait when it no longer does.
int McrCtxWaiting(void* ctx);
void EndMcrCtxWait(void* ctx);
// Keypad input (waiting): the end of an input: the input buffer's first and third bytes, the
// input state word and the two input-state flags cleared, the input-ended flag set.
void EndInputState();

// Keypad input and login (engine/core/keypad_input.h), reached from here by the touch routing,
// the screen records and manager and the focus.
#include "engine/core/keypad_input.h"

// What the keypad input and the users call of the screen objects, special objects and screen
// commands (waiting): the objects' commit functions (0 taken, negative refused), the dialog
// text taken by an object, a numeric entry's write through the request pool, a station
// table's pressed flag, a screen button's action, the keypad input-mode flags, the station
// table's open cell (0 when one is open) and the update of the station record behind it (0
// done; engine/objects/station_table.cpp), the entry chosen in the login window's user list
// (-1 none; engine/objects/user_list.cpp), the macro request a
// login was asked for by (null none), the log-in or log-out macro, and Enter of in-place input.
int CommitInput_NumericEntry(ScrRec* r, const uint8_t* cfg, uint8_t* state, int keepFocus);
int CommitInput_TextEntry(ScrRec* r, const uint8_t* cfg, uint8_t* state, int keepFocus);
int CommitInput_WordButton(ScrRec* r, const uint8_t* cfg, uint8_t* state);
int CommitInput_MacroNumericEntry(ScrRec* r, const uint8_t* cfg, uint8_t* state, int keepFocus);
int CommitInput_RecipeSelector(ScrRec* r, const uint8_t* cfg, uint8_t* state);
int CommitInput_RecipeTable(ScrRec* r, const uint8_t* cfg, uint8_t* state);
int GCodeEditor2_SetSearchText(ScrRec* r, const uint8_t* cfg, uint8_t* state);
int ApplyDialogText_TextEntry(ScrRec* r, const uint8_t* cfg, uint8_t* state, const char16_t* text);
int ApplyDialogText_RecipeSelector(ScrRec* r, const uint8_t* cfg, uint8_t* state, const char16_t* text);
int ApplyDialogText_RecipeTable(ScrRec* r, const uint8_t* cfg, uint8_t* state, const char16_t* text);
int WriteObjValue_Req(ScrRec* r, const uint8_t* cfg, uint8_t* state);
int ClearStationTablePress(const uint8_t* cfg, uint8_t* state);
void ResetKeypadInputFlags();
struct StationCell {
  uint32_t link;     // link index (its task is 7 + index)
  uint16_t station;
  uint8_t column;    // 4 time-out, 5 retry count, 6 IP address
};
int GetStationTableCell(const uint8_t* cfg, uint8_t* state, StationCell* out);
int UpdateStationRecord(uint32_t link, uint16_t station, uint8_t column, uint32_t value);
int LoginListChoice();
void RunUserChangeMacro(bool login);
