#pragma once
// PanelTask's built-in windows: the message window 8012 with the outside requester's exchange
// buffer, the setup window, the system popups, the timed close of keypad windows, and the
// replies of FileOperationTask and DialogTask.
#include <cstddef>
#include <cstdint>

// 1 taken, 0 refused; with a record the answer goes to task slot 3 and the result is 1.
int BeginSysWindow8012(void* rec, uint16_t code, int noWindow);
// The recipe file request's form: 1 when the window was taken.
int BeginSysWindow8012(uint16_t code);
// 0 requested, 1 refused.
int RequestSysWindow8012(uint16_t code, uint32_t flags);
void EndSysWindow8012(void* rec, int keepOpen);

void OpenSetupWindow();
// While the setup window opens, the entries that ask for it number themselves 0, 1, 2 ...
int SetupWindowOpening();
int NextSetupPairNumber();
void SetupCommit();
void CheckSetupPairUnique();
void SetupLogin();
void OpenSysScreen8010();
void OpenSysScreen8045();

// Timed close of a keypad window.
void ArmTimedClose(uint16_t scr, int32_t seconds);
void RestartTimedClose();
void DisarmTimedClose();
// An in-place input's idle time-out: armed for the screen, or disarmed with 0 seconds.
void ArmOrDisarmTimedClose(uint16_t scr, int32_t seconds);
// A key on screen `scr` was pressed: the armed screen's countdown is reloaded.
void RestartTimedCloseFor(uint16_t scr);
void TimedCloseExpired();

void OnFileRequestReply(void* rec);
void OnFileDone214(void* rec);
void OnDlgFolder(void* rec);
void OnRunModeNotice(void* rec);
void OnPanel197(void* rec);
void OnDlgFileResult(void* rec);
// MSG_DLG_CALLBACK_277 with a chosen value (kinds 92 and 93): the date (and time) into the
// dialog words, and the opener's history object moved to it.
void OnDateDlgResult(void* rec);
void OnRefreshHistory(void* rec);
// A function key that is the screen's pressed object: its completion write, and the write of
// the chosen file-dialog result.
struct ScrRec;
void FuncKeySendWrite(ScrRec* r);
void FuncKeyDlgWrite(ScrRec* r);

// The outside requester's records (task slot 3).
struct SysWndBeginReply {
  uintptr_t msgId;  // 102
  intptr_t result;  // 0 done, -1 busy, -2 no memory
  void* buffer;     // the exchange buffer
};
struct SysWndEndReply {
  uintptr_t msgId;  // 104
};
constexpr size_t EXCHANGE_BUF_BYTES = 0x40000;
SysWndBeginReply& BeginReply();
SysWndEndReply& EndReply();
void* ExchangeBuffer();

// Setup values: eight 32-bit values and eight bytes; the engine's saved copies.
struct SetupCopies {
  uint32_t values[8];
  uint8_t bytes[8];
  uint8_t workBytes[8];
};
SetupCopies& SetupCopy();

// Timed-close state.
struct TimedCloseState {
  uint16_t scr;
  int32_t reload;
};
TimedCloseState& TimedClose();

// A new run: the busy flag, the timed close and the setup copies (the exchange buffer is kept
// for the requester that holds its address).
void ResetSysWindows();
void InstallSysWindowSeams();

// The level masks of the setup window by user level 0-9.
uint16_t UserLevelMask(uint8_t level);
