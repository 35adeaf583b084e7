#pragma once
// What the engine core calls of the parts built later: the other tasks of the engine, the
// request routing, the PLC control block, the macro, logging and object subsystems. Each has
// the name and arguments its owner gives it and the least behaviour the core needs until that
// owner replaces it (see docs/waiting.md).
#include <cstddef>
#include <cstdint>

// Request routing (waiting): the request pool.
void InitReqPool();
// Status registers of the PLC control block (waiting): registers 6 (level) and 8 (user).
void ReportUserToSysRegs(uint32_t user, uint32_t level);
// Login (true) or logout notice to the PLC when the project asks for it (waiting: routing).
void SendUserNotice(bool login);
void PrepareUserNotices(const uint8_t* sysSettings);
// The logs' start (engine/logging): operation log, data loggers, alarm log, start events.
void InitLogsForRun(int clear, int clearOpLog);
// Data loggers (waiting): their start, with the clear flag.
void InitDataLogger(int clear);
// Start sequence helpers of later parts (waiting).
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

// Data-source services handed to FileOperationTask (waiting for the logging subsystem).
intptr_t GetDataSrcDefSize(intptr_t a);
intptr_t GetDataSrcDef(intptr_t a, intptr_t b);
intptr_t SelectDataSrcRecs(intptr_t a, intptr_t b, intptr_t c);
intptr_t ReadDataSrcRecs(intptr_t a, intptr_t b, intptr_t c, intptr_t d);
intptr_t GetDataSrcText(intptr_t a, intptr_t b, intptr_t c);
intptr_t FindDlIndxById(intptr_t id);
intptr_t FindRcpIndxById(intptr_t id);

// The engine's thread procedures handed to the kernel (waiting for their own parts).
uint32_t MacroTask(void* param);
uint32_t FileOperationTask(void* param);

// Macro timers (waiting for the macro subsystem): the 10 ms step of all of them, one tick of
// timer n (0-11), and whether timer n runs.
void TickMacroTimers();
void TickMacroTimer(int n);
int MacroTimerActive(int n);
// Data loggers (waiting for the loggers): the logger index of an id (255 none).
uint8_t DlIndexOfId(uint8_t id);
// Byte 147 of a recipe block's run-time record (waiting for the local memory and requests).
uint8_t RcpBlockReadyByte(uint32_t block);

struct ScrRec;
struct PanelRect;
// Alarm banner (waiting): its rectangle.
const PanelRect* GetAlarmBannerRect();  // null while there is no banner
// Request routing (waiting): a device request to its link task, 0 when refused; the completion
// of an object request executed on the panel's own memory.
int PostRequestToLinkTask(void* rec);
void CompleteLocalObjRequest(void* rec);
// Alarms (waiting): the alarm-active bit and the banner after an alarm broadcast of 0x80.
void UpdateAlarmActiveBit();
// Keypad input (waiting): 1 while keypad input is in progress.
int IsKeypadInputActive();
// File actions (waiting): the off-screen rendering asked for is done.
void ReportOffscreenRenderDone();
// Keypad input and the input objects (waiting): the start of a numeric or text entry's input
// (-1 when it cannot start) and the filling of the keypad's input buffer.
int StartInput_NumericEntry(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state, int mode);
int StartInput_TextEntry(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state, int mode);
void FillInputBufferBytes(int value);
// Screen changes (waiting): the open and close macros of a screen (1 done or none, 0 failed),
// the stop of a background macro (1 stopped), the orientation (0 landscape, 1 portrait), the
// current-screen report, the user settings and pending write of the keypad, the trigger lists'
// release of the top window (the keep flag), the end of a confirmation, the close of what an
// indirect window or a tab control started (1 while something stays open), the keypad-input
// flag and the release of a screen's trigger lists (1 while the link tasks hold its area).
int RunScrOpenMacro(const uint8_t* cfg);
int RunScrCloseMacro(ScrRec* r);
int KillBkgMacro_PanelTask(int code, void* mcrReq);
void SetOrientation(int mode);
void ReportCurrentScreen();
int ApplyScreenUserSettings();
void SendPendingWriteAction();
int OpenSysWindow();
void ConfirmWindowClosed();
int CloseSubWindow_IndirectWindow(ScrRec* r, const uint8_t* cfg, uint8_t* state);
void CloseTabMacros(ScrRec* r, const uint8_t* cfg, uint8_t* state);
void ClearKeypadInputActive();
int DetachScrTriggers(ScrRec* r);
// Keypad input and login (waiting): the reset of the keypad input buffer, the cancel of an
// input, whether the login window is open, the login follow-up and the login window's open
// for a password kind; the release of a screen's resources before a close by its close button
// (1 when the close may go on, with the count to hand on).
void ResetInputBuffer(int which);
void CancelInput();
int IsLoginOpen();
void SetLoginFollowUp(int followUp);
void OpenLoginWindow(int passwordKind);
int ReleaseScrResources(ScrRec* r, int* count);
// The setup login (built-in windows): system word at byte 594 to 8, login follow-up 1 and the
// login window for password kind 1.
void SetupLogin();
