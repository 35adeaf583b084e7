// PanelTask's built-in windows and the replies that come back to it from FileOperationTask and
// DialogTask. Everything here runs on PanelTask's thread, apart from CheckSetupPairUnique, a
// macro command, which only posts the message window.
#include "engine/core/sys_windows.h"

#include <cstring>
#include <initializer_list>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/keypad_input.h"
#include "engine/core/local_device.h"
#include "engine/core/msg_post.h"
#include "engine/core/neighbours.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/panel_state.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/core/project_tables.h"
#include "engine/core/rcp_memory.h"
#include "engine/core/renderer.h"
#include "engine/core/req_routing.h"
#include "engine/core/scr_current.h"
#include "engine/core/scr_manager.h"
#include "engine/core/scr_records.h"
#include "engine/core/start_screen.h"
#include "engine/core/sys_area.h"
#include "engine/core/triggers.h"
#include "engine/core/dialog_task.h"
#include "engine/special/funckey/fk_date.h"
#include "engine/text/panel_time.h"
#include "msg_id.h"

// Neighbours (their owners'; weak stand-ins in neighbours.cpp).
void ShowSysScreen8014(uint16_t code, int flag);
void PostOpenWindow8014(uint16_t scr, uint16_t arg, int flag);
int WriteFileDlgResult_FuncKey(const uint8_t* cfg, uint8_t* state);
void GCodeEditor_TakeFileName(const uint8_t* cfg, uint8_t* state, int flag);
void GCodeEditor2_TakeFileName(const uint8_t* cfg, uint8_t* state, int flag);
int PostFileTaskRequest();
void GoToTime_HistDataTable(ScrRec* r, const uint8_t* cfg, uint8_t* state, uint32_t time, uint32_t second);
void GoToTime_TrendGraph(ScrRec* r, const uint8_t* cfg, uint8_t* state, uint32_t time, uint32_t second);
void GoToTime_HRadarChart(ScrRec* r, const uint8_t* cfg, uint8_t* state, uint32_t time, uint32_t second);

namespace {

constexpr uint16_t SCR_MSG_WINDOW = 8012, SCR_SETUP = 8009, SCR_SETUP_OWN = 8046, SCR_SETUP_OWN_ALT = 8070,
                   SCR_POPUP_8010 = 8010, SCR_POPUP_8045 = 8045, SCR_SYS_MESSAGE = 8014, SCR_RUN_MODE = 8051;
constexpr uint32_t RETRY_MS = 50, SLOT3_TRIES = 20;
constexpr int OUTSIDE_TASK = 3;
// SysArea bytes.
constexpr size_t B_MSG_456 = 456, B_MSG_446 = 446, B_MSG_CODE = 448;
constexpr size_t B_EDIT = 176, B_LEVEL_MASK = 208, B_EDIT_FLAGS = 258, B_COMMIT = 444, B_SETUP_VALUES = 856,
                 B_SETUP_BYTES = 888, B_SYS_MSG = 454, B_SYS_MSG_508 = 508, B_RUN_MODE_CHAR = 1117,
                 B_STATUS_638 = 638, B_DLG_FOLDER_BUF = 640, B_SETUP_LOGIN = 594;
constexpr uint16_t kLevelMask[10] = {0, 1, 3, 7, 15, 31, 63, 127, 255, 255};

SysWndBeginReply gBegin{102, 0, nullptr};
SysWndEndReply gEnd{MSG_SYS_WINDOW_104};
void* gExchange = nullptr;
SetupCopies gSetup{};
TimedCloseState gTimed{};
int gSetupOpening = 0;
int gSetupCounter = 0;
constexpr uint16_t OBJ_FUNCTION_KEY = 26, OBJ_GCODE_EDITOR = 83, OBJ_GCODE_EDITOR2 = 82, OBJ_HIST_TABLE = 50,
                   OBJ_TREND = 52, OBJ_HIST_RADAR_CHART = 79;
constexpr size_t B_FUNC_CODE = 652;

void SetSetupOpening(int on) {
  gSetupOpening = on;
  if (on) gSetupCounter = 0;
}

void FreeMem(void* p) {
  if (p && KernelServices.freeMem) KernelServices.freeMem(p);
}

// The requester outside takes its answers from queue 3; a queue that stays full does not hold
// PanelTask for ever: the answer is dropped after the tries with one run-log line.
void PostToOutside(void* rec) {
  if (!PostMsgRetryN(OUTSIDE_TASK, rec, RETRY_MS, SLOT3_TRIES))
    WriteEngineRunLog(u"The message-window answer to task slot 3 was not taken and is dropped.");
}

void SetMsgRegisters(uint16_t code) {
  WriteSysWord(B_MSG_456 / 2, 0);
  WriteSysWord(B_MSG_446 / 2, 0);
  WriteSysWord(B_MSG_CODE / 2, code);
}

void OpenMsgWindow(uint16_t code) {
  CallPanelSeam(PS_CLOSE_POPUPS_FOR_SCR_CHANGE);
  SetMsgRegisters(code);
  Panel().msgWndBusy = 1;
  DoScrOperation(6, SCR_MSG_WINDOW, 0, nullptr, -1, -1, 0);
}

bool ScrOpsBusy() { return Panel().scrOpCode != 0 || Panel().closeReqCode != 0; }

// A screen record named by a record: only one of the engine's own, and open.
ScrRec* OpenScrRec(uintptr_t w) {
  for (int s = 0; s < SCR_REC_COUNT; ++s)
    if (ScrRec* r = GetScrRecBySlot(s); reinterpret_cast<uintptr_t>(r) == w) return r->number ? r : nullptr;
  return nullptr;
}
ScrRec* ReplyScr(void* rec) { return OpenScrRec(MsgWord(rec, 9)); }

// The screen's pressed object (null when none).
ObjEntry* PressedObj(ScrRec* r) {
  return r && r->number && r->objs && r->pressed < r->objCount ? &r->objs[r->pressed] : nullptr;
}

// The reply step of a file request, by its reply mode.
void ReplyStep(void* rec) {
  auto* waiting = reinterpret_cast<void*>(MsgWord(rec, 8));
  const bool keepOpen = MsgU16(rec, 62) & 1;
  switch (MsgU16(rec, 28)) {
    case 1:
      MsgWord(rec, 1) = 0;
      if (waiting) StoreMsgFlag(waiting, 4, 0);
      break;
    case 2:
      // The request itself: its status is the macro's answer, and MacroTask frees its action
      // record and the request.
      PostMsgRetry(MACRO_TASK_ID, rec, RETRY_MS);
      break;
    default: MsgWord(rec, 1) = 0; break;
  }
  EndSysWindow8012(nullptr, keepOpen);
}

// As after a recipe load: the whole block.
void RcpWholeBlock(uint16_t block) {
  RcpChangeMsg msg{};
  msg.msgId = MSG_RCP_CHANGED;
  msg.block = block;
  msg.count = 65535;
  msg.record = 0xFFFFFFFFu;
  BroadcastRcpChange(&msg);
}

// The path's 16-bit characters as bytes into the text target (a word address of the panel's
// own memory), at most the given length and a zero byte. The words are read first and written
// back whole, so the byte after the zero keeps its value; a text longer than the target's area
// is cut so that it and its zero byte stay inside.
void CopyPathToTarget(void* rec) {
  auto* path = reinterpret_cast<const char16_t*>(MsgWord(rec, 5));
  auto* desc = reinterpret_cast<const uint8_t*>(MsgWord(rec, 18));
  if (!path || !desc || desc[dad::kLink] != 0) return;
  size_t n = 0;
  const uint16_t len = MsgU16(rec, 76);
  while (n < len && path[n]) ++n;
  std::vector<uint8_t> bytes;
  uint8_t d[dad::kSize];
  std::memcpy(d, desc, sizeof d);
  for (;;) {
    const size_t words = (n + 2) / 2;
    bytes.assign(words * 2, 0);
    dad::SetU16(d, dad::kCount, static_cast<uint16_t>(words));
    if (ReadLocalDevice(LocalReq{d, bytes.data(), bytes.size(), nullptr, 0})) break;
    if (n == 0) return;
    --n;
  }
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(path[i]);
  bytes[n] = 0;
  WriteLocalDevice(LocalReq{d, bytes.data(), bytes.size(), nullptr, 0});
}

bool IsKind(uint32_t k, std::initializer_list<uint32_t> ks) {
  for (uint32_t x : ks)
    if (x == k) return true;
  return false;
}

bool InRange(uint32_t k, uint32_t lo, uint32_t hi) { return k >= lo && k <= hi; }

intptr_t Serve(PanelSeam which, void* rec, intptr_t a, intptr_t, intptr_t) {
  switch (which) {
    case PS_BEGIN_SYS_WINDOW:
      if (rec) BeginSysWindow8012(rec, static_cast<uint16_t>(a), 0);
      return 0;
    case PS_END_SYS_WINDOW: EndSysWindow8012(rec, 0); return 0;
    case PS_FILE_REQUEST_REPLY: if (rec) OnFileRequestReply(rec); return 0;
    case PS_FILE_DONE_214: if (rec) OnFileDone214(rec); return 0;
    case PS_DLG_FOLDER_RESULT: if (rec) OnDlgFolder(rec); return 0;
    case PS_RUN_MODE_NOTICE: if (rec) OnRunModeNotice(rec); return 0;
    case PS_PANEL_197: if (rec) OnPanel197(rec); return 0;
    case PS_TIMED_CLOSE: TimedCloseExpired(); return 0;
    case PS_DLG_FILE_RESULT: if (rec) OnDlgFileResult(rec); return 0;
    case PS_REFRESH_HISTORY: if (rec) OnRefreshHistory(rec); return 0;
    default: return 0;
  }
}

}  // namespace

SysWndBeginReply& BeginReply() { return gBegin; }
SysWndEndReply& EndReply() { return gEnd; }
void* ExchangeBuffer() { return gExchange; }
SetupCopies& SetupCopy() { return gSetup; }
TimedCloseState& TimedClose() { return gTimed; }
int SetupWindowOpening() { return gSetupOpening; }
int NextSetupPairNumber() { return gSetupCounter++; }
uint16_t UserLevelMask(uint8_t level) { return level < 10 ? kLevelMask[level] : 0; }

void ResetSysWindows() {
  gSetup = SetupCopies{};
  gTimed = TimedCloseState{};
}

void InstallSysWindowSeams() {
  for (PanelSeam s : {PS_BEGIN_SYS_WINDOW, PS_END_SYS_WINDOW, PS_FILE_REQUEST_REPLY, PS_FILE_DONE_214,
                      PS_DLG_FOLDER_RESULT, PS_RUN_MODE_NOTICE, PS_PANEL_197, PS_TIMED_CLOSE,
                      PS_DLG_FILE_RESULT, PS_REFRESH_HISTORY})
    SetPanelSeam(s, Serve);
}

int BeginSysWindow8012(void* rec, uint16_t code, int noWindow) {
  if (RunModeFlags != 0) return 0;
  PanelTaskState& p = Panel();
  bool ready;
  if (rec)
    ready = IsPanelIdle() != 0;
  else
    ready = !ScrOpsBusy() && p.touchActionState != 1 && p.touchActionState != 2 &&
            (p.pressedState != 1 || noWindow);
  intptr_t result = 0;
  if (!ready) {
    if (!rec) return 0;
    result = -1;
  } else {
    if (rec) {
      if (!gExchange && KernelServices.getMem) gExchange = KernelServices.getMem(EXCHANGE_BUF_BYTES);
      if (!gExchange) result = -2;
      gBegin.buffer = gExchange;
    }
    if (result == 0 && !noWindow) OpenMsgWindow(code);
    if (!rec) return 1;
  }
  gBegin.result = result;
  PostToOutside(&gBegin);
  return 1;
}

int RequestSysWindow8012(uint16_t code, uint32_t flags) {
  if (Panel().msgWndBusy || ScrOpsBusy() || Panel().pressedState == 1) return 1;
  if (flags & 1) {
    Panel().msgWndBusy = 1;
    SetMsgRegisters(code);
  } else {
    OpenMsgWindow(code);
  }
  return 0;
}

// The recipe file request's form (0 refused), as the recipe memory asks for the window.
int BeginSysWindow8012(uint16_t code) { return RequestSysWindow8012(code, 0) == 0 ? 1 : 0; }

void EndSysWindow8012(void* rec, int keepOpen) {
  if (!keepOpen) {
    if (ScrRec* w = FindOpenScr(SCR_MSG_WINDOW)) {
      BringToFront(w, 1);
      const int keep = OpenSysWindow();
      CloseWindowScr(0, keep);
      ReportCurrentScreen();
    }
  }
  Panel().msgWndBusy = 0;
  if (!rec) return;
  PostToOutside(&gEnd);
  if (MsgWord(rec, 1) == 14 && MsgWord(rec, 3) == 0) {
    const uintptr_t index = MsgWord(rec, 2);
    const uint8_t* cfg = index < RCP_BLOCKS ? RcpBlocks().block[index].config : nullptr;
    if (cfg) RcpWholeBlock(cfg[8]);
  }
}

void OnFileRequestReply(void* rec) {
  const auto status = static_cast<intptr_t>(MsgWord(rec, 1));
  const auto kind = static_cast<uint32_t>(MsgWord(rec, 2));
  if (MsgU16(rec, 70) != 65535 && status == 0) {
    const auto* desc = reinterpret_cast<const uint8_t*>(MsgWord(rec, 16));
    uint32_t packed;
    std::memcpy(&packed, static_cast<uint8_t*>(rec) + MsgByteOffset(68), 4);
    if (desc) SendWriteAction(desc, 1, packed);  // the done mark, with the key's packed argument
  }
  if (IsKind(kind, {0, 1, 46})) {
    if (status == 0) {
      RcpWholeBlock(static_cast<uint16_t>(MsgWord(rec, 9)));
      if (MsgByte(rec, 60)) CopyPathToTarget(rec);
    }
    ReplyStep(rec);
    return;
  }
  if (InRange(kind, 2, 8) || InRange(kind, 14, 23) || IsKind(kind, {28, 29, 32, 34, 35, 36}) ||
      InRange(kind, 39, 45) || IsKind(kind, {48, 49, 53, 92})) {
    ReplyStep(rec);
    if (kind == 35) {
      RcpWholeBlock(static_cast<uint16_t>(MsgWord(rec, 9)));
      return;
    }
    if (kind == 36 || status < 0) return;
    ScrRec* r = ReplyScr(rec);
    const uint16_t index = MsgU16(rec, 40);
    switch (kind) {
      case 20: case 22:
        if (auto* flag = reinterpret_cast<uint8_t*>(MsgWord(rec, 12))) *flag = 1;
        if (r && r->number && index < r->objCount) DrawObj(r, index, 8);
        break;
      case 29: case 49: BroadcastObjUpdate(MsgByte(rec, 44), 104); break;
      case 32: case 48:
        // The loaded picture (word 11, where the loader leaves it) goes with the event; word 12
        // holds the picture's width.
        if (r && r->number && index < r->objCount) NotifyObjFileReply(r, index, MsgWord(rec, 11));
        break;
      case 34: BroadcastAlarmEvent(104, 0); break;
      default: break;
    }
    return;
  }
  if (IsKind(kind, {9, 10})) {
    MsgWord(rec, 1) = 0;
    EndSysWindow8012(nullptr, MsgU16(rec, 62) & 1);
    return;
  }
  if (IsKind(kind, {11, 12, 30, 47, 55})) {
    if (MsgU16(rec, 28) == 2)
      if (auto* waiting = reinterpret_cast<void*>(MsgWord(rec, 8))) SetMsgU16(rec, 30, MsgU16(waiting, 12));
    ReplyStep(rec);
  }
}

void OnFileDone214(void* rec) {
  switch (MsgWord(rec, 2)) {
    case 2: PostMsgRetry(FILE_OPERATION_TASK_ID, rec, RETRY_MS); break;
    case 15:
      if (auto fn = reinterpret_cast<void (*)(uintptr_t)>(MsgWord(rec, 5))) fn(MsgWord(rec, 3));
      break;
    default: break;
  }
}

void OnDlgFolder(void* rec) {
  if (MsgWord(rec, 5) == 1) {
    ScrRec* r = OpenScrRec(MsgWord(rec, 3));
    FuncKeyDlgWrite(r);
  }
  // The word names the buffer through the engine's handle table: a forged id frees nothing.
  if (void* buf = SysHandleWord(B_DLG_FOLDER_BUF / 2, EngineHandleKind::kDialogTextBuffer)) {
    ClearSysHandleWord(B_DLG_FOLDER_BUF / 2);
    FreeMem(buf);
  }
  StoreMsgFlag(rec, 16, 0);
}

void OnRunModeNotice(void* rec) {
  if (MsgWord(rec, 2) != 1) return;
  const uint32_t f = RunModeFlags;
  if ((f & (2 | 4 | 64)) != (2 | 4 | 64)) return;
  if (f & (32 | 16 | 8)) {
    WriteSysByte(B_RUN_MODE_CHAR, 'i');
    return;
  }
  if (!(f & 1)) return;
  OpenSysWindow();
  DoScrOperation(1, SCR_RUN_MODE, 0, nullptr, -1, -1, 0);
  ShowSysScreen8014(16, 0);
  PostSleep(3000);
  WriteSysByte(B_RUN_MODE_CHAR, 'i');
  WriteSysWord(B_SYS_MSG / 2, 17);
  WriteSysWord(B_SYS_MSG_508 / 2, 4);
}

void OnPanel197(void* rec) {
  const uintptr_t w3 = MsgWord(rec, 3);
  if (!(MsgWord(rec, 2) == 1 && MsgWord(rec, 4) == 1 && (w3 == 4 || w3 == 5))) {
    FreeMem(rec);
    return;
  }
  if (!Panel().started || !IsPanelIdle()) {
    // PanelTask cannot wait on its own queue: one post; a refused record is not kept.
    if (!PostMsg(PANEL_TASK_ID, rec)) {
      FreeMem(rec);
      WriteEngineRunLog(u"A notice of id 197 was dropped: PanelTask's queue is full.");
    }
    PostSleep(0);
    return;
  }
  const uint8_t bit = w3 == 4 ? 0x02 : 0x04;
  WriteSysByte(B_STATUS_638, static_cast<uint8_t>(ReadSysByte(B_STATUS_638) & ~bit));
  if (IsScrOpen(SCR_SYS_MESSAGE)) {
    BringScrToFront(SCR_SYS_MESSAGE);
  } else {
    ShowSysScreen8014(w3 == 4 ? 10 : 11, 0);
    Panel().closeReqCode = 0;
  }
  FreeMem(rec);
}

void OpenSetupWindow() {
  SetSetupOpening(1);
  const uint8_t opts = Sys8(1656);
  if (opts & 0x20) {
    if ((opts & 0x04) || GetCurUserLevel() > 1) {
      ScrOpenRec open{};
      open.kind = 8;
      DoScrOperation(6, (opts & 0x40) ? SCR_SETUP_OWN_ALT : SCR_SETUP_OWN, 0, &open, -1, -1, 0);
    }
    SetSetupOpening(0);
    return;
  }
  for (int i = 0; i < 8; ++i) {
    const uint32_t v = ReadSysWord32(B_SETUP_VALUES / 2 + 2 * i);
    WriteSysWord32(B_EDIT / 2 + 2 * i, v);
    gSetup.values[i] = v;
  }
  ReadSysBytes(B_SETUP_BYTES, gSetup.workBytes, 8);
  std::memcpy(gSetup.bytes, gSetup.workBytes, 8);
  WriteSysWord(B_COMMIT / 2, 0);
  WriteSysWord(B_EDIT_FLAGS / 2, 0);
  WriteSysWord(B_LEVEL_MASK / 2, UserLevelMask(GetCurUserLevel()));
  ScrOpenRec open{};
  open.kind = 4;
  DoScrOperation(6, SCR_SETUP, 0, &open, -1, -1, 0);
  SetSetupOpening(0);
}

void SetupCommit() {
  for (int i = 0; i < 8; ++i) WriteSysWord32(B_SETUP_VALUES / 2 + 2 * i, ReadSysWord32(B_EDIT / 2 + 2 * i));
  WriteSysBytes(B_SETUP_BYTES, gSetup.workBytes, 8);
}

void CheckSetupPairUnique() {
  const uint16_t flags = ReadSysWord(B_EDIT_FLAGS / 2);
  int i = 0;
  while (i < 8 && !(flags & (1u << i))) ++i;
  if (i < 8) {
    const uint32_t v = ReadSysWord32(B_EDIT / 2 + 2 * i);
    bool clash = false;
    for (int j = 0; j < 8 && !clash; ++j)
      clash = j != i && ReadSysWord32(B_EDIT / 2 + 2 * j) == v && gSetup.workBytes[j] == gSetup.workBytes[i];
    if (clash) {
      WriteSysWord(B_SYS_MSG / 2, 13);
      WriteSysWord(B_SYS_MSG_508 / 2, 1);
      PostOpenWindow8014(SCR_SYS_MESSAGE, 65535, 0);
      WriteSysWord32(B_EDIT / 2 + 2 * i, gSetup.values[i]);
      gSetup.workBytes[i] = gSetup.bytes[i];
    } else {
      gSetup.values[i] = v;
      gSetup.bytes[i] = gSetup.workBytes[i];
    }
  }
  WriteSysWord(B_EDIT_FLAGS / 2, 0);
}

void SetupLogin() {
  WriteSysWord(B_SETUP_LOGIN / 2, 8);
  SetLoginFollowUp(1);
  OpenLoginWindow(1);
}

void OpenSysScreen8010() { DoScrOperation(6, SCR_POPUP_8010, 0, nullptr, -1, -1, 0); }
void OpenSysScreen8045() { DoScrOperation(6, SCR_POPUP_8045, 0, nullptr, -1, -1, 0); }

void ArmTimedClose(uint16_t scr, int32_t seconds) {
  gTimed.scr = scr;
  gTimed.reload = seconds;
  Panel().timedCloseCountdown = seconds;
  Panel().timedClosePending = 1;
}

void RestartTimedClose() {
  if (Panel().timedClosePending && GetTopScrNumber() == gTimed.scr) Panel().timedCloseCountdown = gTimed.reload;
}

void DisarmTimedClose() { Panel().timedClosePending = 0; }

void ArmOrDisarmTimedClose(uint16_t scr, int32_t seconds) {
  if (seconds > 0)
    ArmTimedClose(scr, seconds);
  else
    DisarmTimedClose();
}

void RestartTimedCloseFor(uint16_t scr) {
  if (scr && scr == gTimed.scr) RestartTimedClose();
}

void TimedCloseExpired() {
  PanelTaskState& p = Panel();
  ScrRec* top = GetTopScr();
  if (!top || top->number != gTimed.scr) return;
  const uint16_t login = p.keypadScr[4];
  if (gTimed.scr != login) {
    bool keypad = false;
    for (int k = 0; k < 8; ++k) keypad = keypad || (k != 4 && p.keypadScr[k] == top->number);
    if (!keypad) {
      if (top->focus != NO_ENTRY && top->focus < top->objCount) {
        const uint16_t f = top->focus;
        top->focus = NO_ENTRY;
        DrawObj(top, f, 8);
      }
      top->focus = NO_ENTRY;
    } else {
      CancelInput(0);
      p.scrOpCode = 7;
      int count = 0;
      if (ReleaseScrResources(top, &count)) {
        OpenSysWindow();
        DoScrOperation(7, 0, 0, nullptr, -1, -1, count);
        if (ScrRec* cur = GetCurrentScr()) cur->focus = NO_ENTRY;
      }
      p.scrOpCode = 0;
    }
  } else {
    SetLoginResult(-1);
    CancelInput(0);
    p.scrOpCode = 7;
    DoScrOperation(7, 0, 0, nullptr, -1, -1, 0);
    p.scrOpCode = 0;
    if (void* wait = LoginWaitRecord()) {
      SetLoginWait(nullptr);
      StoreMsgFlag(wait, 11, 0);
      PostMsgRetryUntilStop(MACRO_TASK_ID, wait, RETRY_MS);
    }
  }
  ResetInputBuffer(-1);
}

void FuncKeySendWrite(ScrRec* r) {
  const ObjEntry* o = PressedObj(r);
  if (!o || o->type != OBJ_FUNCTION_KEY || !o->config) return;
  uint16_t index, flags;
  uint32_t packed;
  std::memcpy(&index, o->config + 86, 2);
  if (index == 65535) return;
  std::memcpy(&flags, o->config + 38, 2);
  std::memcpy(&packed, o->config + 84, 4);
  if (const uint8_t* desc = ScrDesc(r, index)) SendWriteAction(desc, (flags & 0x04) ? 1 : 0, packed);
}

void FuncKeyDlgWrite(ScrRec* r) {
  const ObjEntry* o = PressedObj(r);
  if (o && o->type == OBJ_FUNCTION_KEY) WriteFileDlgResult_FuncKey(o->config, o->state);
}

void OnDateDlgResult(void* rec) {
  auto* m = static_cast<DlgDateMsg*>(rec);
  if (m->kind != 92 && m->kind != 93) return;
  const bool withTime = m->kind == 93;
  // The dialog's year is the full year, as the windows' own form (word 88 = 1) has it.
  WriteSysWord(SW_DATE_SOURCE, 1);
  for (int i = 0; i < 3; ++i) WriteSysWord(SW_DATE_YEAR + i, m->values[i]);
  if (withTime)
    for (int i = 0; i < 3; ++i) WriteSysWord(SW_TIME_HOUR + i, m->values[3 + i]);
  uint16_t day, month, year;
  const uint16_t hour = withTime ? m->values[3] : 0, minute = withTime ? m->values[4] : 0,
                 second = withTime ? m->values[5] : 0;
  // The shell's values index the month tables: a date or time outside them moves nothing.
  if (!ReadDateDlgResult(&day, &month, &year) || !IsValidTime(second, minute, hour)) return;
  const DateDlgTarget& t = DateDlgTargetOf(withTime ? SCR_DATE_TIME_DLG : SCR_DATE_DLG);
  if (t.obj == DATE_DLG_DEVICE_TARGET) return;
  uintptr_t* r = RefreshHistoryRecord();
  r[0] = MSG_REFRESH_HISTORY;
  r[1] = reinterpret_cast<uintptr_t>(t.scr);
  r[2] = t.obj;
  r[3] = DateTime2Secs(second, minute, hour, day, month, year);
  r[4] = t.param1;
  PostMsgRetry(PANEL_TASK_ID, r, RETRY_MS);
}

void OnDlgFileResult(void* rec) {
  const int chosen = MsgWord(rec, 3) == 1 ? 1 : 0;
  ScrRec* r = GetCurrentScr();
  const ObjEntry* o = PressedObj(r);
  if (!o) return;
  // The editors hear of a cancelled dialog too: a Close or New waiting on it goes on.
  if (o->type == OBJ_GCODE_EDITOR) {
    GCodeEditor_TakeFileName(o->config, o->state, chosen);
    return;
  }
  if (o->type == OBJ_GCODE_EDITOR2) {
    GCodeEditor2_TakeFileName(o->config, o->state, chosen);
    return;
  }
  if (!chosen) return;
  switch (ReadSysWord(B_FUNC_CODE / 2)) {
    case 2: case 3: case 4: case 25: case 26: case 28: case 33: case 40: FuncKeyDlgWrite(r); break;
    case 5: case 6: break;
    default:
      if (o->type == OBJ_FUNCTION_KEY) PostFileTaskRequest();
      break;
  }
}

void OnRefreshHistory(void* rec) {
  ScrRec* r = OpenScrRec(MsgWord(rec, 1));
  const uintptr_t index = MsgWord(rec, 2);
  if (!r || !r->objs || index >= r->objCount) return;
  ObjEntry& o = r->objs[index];
  const auto t = static_cast<uint32_t>(MsgWord(rec, 3)), second = static_cast<uint32_t>(MsgWord(rec, 4));
  switch (o.type) {
    case OBJ_HIST_TABLE: GoToTime_HistDataTable(r, o.config, o.state, t, second); break;
    case OBJ_TREND: GoToTime_TrendGraph(r, o.config, o.state, t, second); break;
    case OBJ_HIST_RADAR_CHART: GoToTime_HRadarChart(r, o.config, o.state, t, second); break;
    default: break;
  }
}
