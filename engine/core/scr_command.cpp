// Screen commands and window-screen messages, on PanelTask's thread.
#include "engine/core/scr_command.h"

#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/keypad_input.h"
#include "engine/core/msg_post.h"
#include "engine/core/neighbours.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/obj_macro.h"
#include "engine/core/panel_state.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/core/project_tables.h"
#include "engine/core/scr_current.h"
#include "engine/core/scr_manager.h"
#include "engine/core/scr_records.h"
#include "engine/core/start_screen.h"
#include "engine/core/sys_area.h"
#include "engine/core/touch_routing.h"
#include "engine/core/triggers.h"
#include "engine/core/user_table.h"
#include "engine/logging/op_log.h"
#include "msg_id.h"
#include "platform/msgbox.h"

namespace {

ScrCmdState gState{};

constexpr uint32_t kGiveBackMs = 50;
constexpr uint32_t kCloseReqBaseChange = 9, kCloseReqReturn = 11;
constexpr uint32_t kObjectUser = 0x8003;
constexpr uint8_t kNoObjLogin = SCR_NO_OBJ_LOGIN;
constexpr uint16_t kNoX = 65535;
constexpr uint16_t kLogKindOperations = 64;
constexpr uint32_t kEventLogCleared = 102;
constexpr int kLoginKeypad = 4;  // the keypad screen of SysSettings byte 44
constexpr uint16_t kSysMsgWindow = 8014, kLinkErrWindow = 8005, kSysPopup8016 = 8016, kAlarmPopupFirst = 8021,
                   kAlarmPopupLast = 8029;

int32_t DisplayW() { return static_cast<int32_t>(PtrTable.slot[PPT_WINDOW_WIDTH]); }
int32_t DisplayH() { return static_cast<int32_t>(PtrTable.slot[PPT_WINDOW_HEIGHT]); }
ScrRec* Base() { return GetScrRecBySlot(0); }
bool IsChild(const ScrRec* r) { return (r->openKind & OPEN_KIND_MASK) == OPEN_KIND_CHILD; }

ScrRec* TopWindow() {
  const ScrOrderList& o = GetScrOrder();
  return o.count > 0 ? GetScrRecBySlot(o.slot[o.count - 1]) : nullptr;
}

bool ClosingForChange() {
  const uint32_t c = Panel().closeReqCode;
  return c == kCloseReqBaseChange || c == kCloseReqReturn;
}

void FreeRec(void* rec) {
  if (rec && KernelServices.freeMem) KernelServices.freeMem(rec);
}

// A window's pending system-window request ends and its cycle macro stops; false when the
// macro does not stop (the window then stays).
bool StopWindowWork(ScrRec* r) {
  r->sysWindowReqPending = 0;
  return StopScrCycleMacro(r);
}

bool IsKeypadScr(uint16_t scr) {
  for (uint16_t k : Panel().keypadScr)
    if (k != 0 && k == scr) return true;
  return false;
}

bool IsChangeClosedPopup(uint16_t scr) {
  return scr == kSysPopup8016 || scr == kLinkErrWindow || scr == kSysMsgWindow ||
         (scr >= kAlarmPopupFirst && scr <= kAlarmPopupLast);
}

// The record a MSG_CLOSE_WS names, when it is an open window's.
ScrRec* OpenWindowRec(uintptr_t addr) {
  for (int s = 1; s <= SCR_WINDOW_SLOTS; ++s) {
    ScrRec* r = GetScrRecBySlot(s);
    if (reinterpret_cast<uintptr_t>(r) == addr) return r->number != 0 ? r : nullptr;
  }
  return nullptr;
}

// A base-screen change (sub-codes 4 and 5) or a window opened for it.
int ChangeScr(uint16_t scr, int sub) {
  const uint8_t* cfg = FindScrConfigForQuery(scr);
  if (!cfg) return 1;
  ClosePopupsForScrChange();
  PanelTaskState& p = Panel();
  if (ScrCfg(cfg).U16<scfg::kKind>() == SCR_KIND_BASE) {
    if (scr == Base()->number) return 1;
    gState.requestedScr = scr;
    p.closeReqCode = kCloseReqBaseChange;
    // A window that does not close abandons the change; left at 9 the code would hold every
    // later screen change and touch for good.
    if (sub == 5 && !CloseAllWindows()) {
      p.closeReqCode = 0;
      gState.requestedScr = 0;
      return 1;
    }
    int count = 0;
    if (ReleaseScrResources(Base(), &count)) {
      const int keep = DetachScrTriggers(Base());
      DoScrOperation(1, scr, 0, nullptr, -1, -1, keep);
    }
    p.closeReqCode = 0;
    gState.requestedScr = 0;
    return 1;
  }
  if (IsScrOpen(scr)) {
    BringScrToFront(scr);
    return 1;
  }
  DoScrOperation(2, scr, 0, nullptr, -1, -1, 0);
  return 1;
}

// The message goes back to the waiting macro, or the macro is told its wait is over.
void AnswerMacro(void* rec, void* ctx) {
  if (McrCtxWaiting(ctx))
    PostMsgRetry(MACRO_TASK_ID, rec, kGiveBackMs);
  else
    EndMcrCtxWait(ctx);
}

void Lower(int32_t& x, int32_t& y, int32_t w, int32_t h) {
  if (x + w > DisplayW()) x = DisplayW() - w;
  if (y + h > DisplayH()) y = DisplayH() - h;
}

intptr_t Serve(PanelSeam which, void* rec, intptr_t a, intptr_t, intptr_t) {
  switch (which) {
    case PS_SCR_COMMAND: return ScrCommand(rec);
    case PS_WINDOW_SCR_COMMAND: return WindowScrCommand(rec);
    case PS_CLOSE_SCR_BY_NUMBER: CloseScrByNumber(static_cast<uint16_t>(a)); return 1;
    case PS_CLOSE_POPUPS_FOR_SCR_CHANGE: ClosePopupsForScrChange(); return 1;
    case PS_CLOSE_ALL_WINDOWS: return CloseAllWindows();
    default: return 0;
  }
}

}  // namespace

ScrCmdState& ScrCommandState() { return gState; }

void CloseTopThenRegister(ScrRec* r) {
  if (!r) return;
  BringToFront(r, 1);
  CloseTopWindow();
  ReportCurrentScreen();
}

void CloseScrByNumber(uint16_t scr) {
  if (!IsScrOpen(scr)) return;
  ScrRec* r = FindOpenScr(scr);
  if (r && r->slot != 0) CloseTopThenRegister(r);
}

int CloseAllWindows() {
  const ScrOrderList start = GetScrOrder();
  ScrRec* base = Base();
  for (int z = start.count - 1; z >= 0; --z) {
    ScrRec* r = GetScrRecBySlot(start.slot[z]);
    if (r->number == 0) continue;  // went with its owner
    if (IsChild(r) && r->owner == base) continue;
    if (!StopWindowWork(r)) continue;
    BringToFront(r, 1);
    const int keep = DetachScrTriggers(r);
    CloseWindowScr(0, keep);
    ReportCurrentScreen();
  }
  const ScrOrderList& now = GetScrOrder();
  for (int z = 0; z < now.count; ++z) {
    const ScrRec* r = GetScrRecBySlot(now.slot[z]);
    if (!IsChild(r) || r->owner != base) return 0;
  }
  return 1;
}

void ClosePopupsForScrChange() {
  PanelTaskState& p = Panel();
  const int n = GetScrOrder().count;
  for (int i = 0; i < n; ++i) {
    ScrRec* top = TopWindow();
    if (!top) break;
    const uint16_t scr = top->number;
    int code;
    if (IsKeypadInputActive() && IsKeypadScr(scr)) {
      SetCurrentScr(top);
      CancelInput(0);
      code = 7;
    } else if (scr == kSysMsgWindow && gState.hold8014) {
      continue;
    } else if (scr != 0 && scr == p.keypadScr[kLoginKeypad]) {
      SetLoginResult(-1);
      code = 5;
    } else if (IsChangeClosedPopup(scr)) {
      code = 5;
    } else {
      break;
    }
    p.scrOpCode = static_cast<uint32_t>(code);
    StopWindowWork(top);
    DoScrOperation(code, 0, 0, nullptr, 0, 0, 0);
    p.scrOpCode = 0;
  }
  p.pressedState = 0;
  p.repeatState = 0;
  Touch().dragging = 0;
  if (ScrRec* t = GetTopScr()) t->hotkeyLock = 0;
}

namespace {

// The idle time has passed: the idle user level (as the start user, so no named user stays
// logged in), then the idle screen as a screen change.
int IdleAction(uint16_t scr) {
  const uint8_t level = Panel().idleUserLevel;
  if (level <= 8 && level != ReadSysWord(SW_USER_LEVEL)) SetCurrentUser(USER_INIT, level);
  if (scr == 0 || IsScrOpenOrBase(scr)) return 1;
  if (Base()->closePending) return 0;
  return ChangeScr(scr, 4);
}

}  // namespace

int ScrCommand(void* rec) {
  const uint16_t scr = MsgU16(rec, 4);
  const uint8_t sub = MsgByte(rec, 6);
  switch (sub) {
    case 0:
      if (Panel().started && IsIdleScrMsg(rec)) return IdleAction(scr);
      return OpenStartScreen(scr, 0);
    case 1:
      OpenLoginWindow(0);
      gState.loginByCommand = 1;
      return 1;
    case 2: case 3: OpenLoginWindow(sub); return 1;
    case 4:
      if (Base()->closePending) return 0;
      if (IsScrOpenOrBase(scr)) return 1;
      return ChangeScr(scr, 4);
    case 5:
      if (gState.objLoginLevel < kNoObjLogin) {
        SetCurrentUser(kObjectUser, gState.objLoginLevel);
        gState.objLoginLevel = kNoObjLogin;
      }
      if (IsScrOpenOrBase(scr)) return 1;
      return ChangeScr(scr, 5);
    case 7:
      // The level the login must reach; the macro waits for the record's result byte 11.
      gState.loginArg = MsgByte(rec, 10);
      WriteSysWord(SW_LOGIN_LEVEL, gState.loginArg);
      SetLoginWait(rec);
      if (OpenLoginWindow(4) < 0 && !IsLoginOpen() && LoginWaitRecord() == rec) {
        // No login window to answer it: the wait fails at once rather than for ever.
        SetLoginWait(nullptr);
        StoreMsgFlag(rec, 11, 0);
        PostMsgRetry(MACRO_TASK_ID, rec, kGiveBackMs);
      }
      return 1;
    case 8:
      if (FindScrConfigForQuery(scr)) {
        if (IsScrOpen(scr))
          BringScrToFront(scr);
        else
          DoScrOperation(6, scr, 0, nullptr, -1, -1, 0);
      }
      StoreMsgFlag(rec, 7, 0);
      Panel().closeReqCode = 0;
      return 1;
    case 9: case 10: OpenLoginWindow(sub - 4); return 1;
    default: return 1;
  }
}

int WindowScrCommand(void* rec) {
  switch (MsgIdOf(rec)) {
    case MSG_CLOSE_WS: {
      if (!CanChangeScr()) return ClosingForChange() ? 1 : 0;
      ScrRec* r = OpenWindowRec(MsgWord(rec, 1));
      if (r && r == TopWindow()) {
        CloseTopWindow();
      } else if (r && IsWindowScr(r->number)) {
        BringToFront(r, 1);
        CloseTopWindow();
      }
      ReportCurrentScreen();
      return 1;
    }
    case MSG_OPEN_WS_BY_MCR:
      if (CanChangeScr()) {
        OpenWindowScreenByMacro(rec);
        ReportCurrentScreen();
        return 1;
      }
      if (ClosingForChange()) {
        PostMsgRetry(MACRO_TASK_ID, rec, kGiveBackMs);
        return 1;
      }
      return 0;
    case MSG_CHANGE_BASE_SCR: {
      if (!CanChangeScr()) return 0;
      const uint16_t scr = MsgU16(rec, 16);
      // The old screen's triggers are let go only for a screen that can replace it.
      if (GetScrKind(scr) == SCR_KIND_BASE) DoScrOperation(1, scr, 0, nullptr, -1, -1, DetachScrTriggers(Base()));
      return 1;
    }
    case MSG_NOTIFY_EVENT:
      BroadcastObjUpdate(MsgU16(rec, 4), MsgU16(rec, 6));
      FreeRec(rec);
      return 1;
    case MSG_LOG_CLEARED: {
      const uint16_t kind = MsgU16(rec, 4);
      if (kind == kLogKindOperations) {
        InitOpLogger(1);
        BroadcastObjUpdate(kLogKindOperations, kEventLogCleared);
      } else {
        ClearLoggerView(kind);
      }
      StoreMsgFlag(rec, 6, 0);
      return 1;
    }
    case MSG_CLOSE_WS_BY_MCR:
      if (MsgU16(rec, 4) < 8000 && !CanChangeScr()) return 0;
      CloseWindowScrByMcr(rec);
      return 1;
    case MSG_OPEN_SCR:
      if (!CanChangeScr()) return 0;
      OpenScrAt(rec);
      return 1;
    default: return 1;
  }
}

void OpenWindowScreenByMacro(void* rec) {
  const uint16_t scr = MsgU16(rec, 4);
  if (IsScrOpen(scr)) {
    plat::MessageBox(nullptr, u"Error - window screen already opened", u"OpenWindowScreenByMacro",
                     plat::MB_ICONEXCLAMATION);
    PostMsgRetry(MACRO_TASK_ID, rec, kGiveBackMs);
    return;
  }
  const int before = GetScrOrder().count;
  DoScrOperation(2, scr, 0, nullptr, -1, -1, 0);
  ScrRec* top = TopWindow();
  if (GetScrOrder().count > before && top && top->number == scr && !top->macroReturnReq) {
    top->macroReturnReq = rec;  // given back when the window closes
    return;
  }
  // No window opened: nothing would ever give the message back, so the macro gets it now.
  PostMsgRetry(MACRO_TASK_ID, rec, kGiveBackMs);
}

void CloseWindowScrByMcr(void* rec) {
  const uint16_t scr = MsgU16(rec, 4);
  if (IsScrOpen(scr) && GetScrKind(scr) != SCR_KIND_BASE) {
    ScrRec* r = FindOpenScr(scr);
    if (r && r->slot != 0) {
      BringToFront(r, 1);
      CloseTopWindow();
      ReportCurrentScreen();
    }
  }
  StoreMsgFlag(rec, 7, 0);
  switch (MsgByte(rec, 6)) {
    case 0:
      if (MsgWord(rec, 2))
        PostMsgRetry(MACRO_TASK_ID, rec, kGiveBackMs);
      else
        FreeRec(rec);
      break;
    case 2: case 3: FreeRec(rec); break;
    default: break;  // the sender's
  }
}

void OpenScrAt(void* rec) {
  const uint16_t scr = MsgU16(rec, 4);
  int32_t x = MsgU16(rec, 6), y = MsgU16(rec, 8);
  const uint8_t* cfg = FindScrConfigForQuery(scr);
  if (cfg && !IsScrOpenOrBase(scr)) {
    const ScrCfg c(cfg);
    const uint16_t kind = c.U16<scfg::kKind>();
    const int32_t w = c.U16<scfg::kWidth>(), h = c.U16<scfg::kHeight>();
    const bool room = !IsScrOrderFull();
    if (!Panel().started) {
      OpenStartScreen(scr, 0);
    } else if (kind == SCR_KIND_BASE) {
      int count = 0;
      if (ReleaseScrResources(Base(), &count))
        DoScrOperation(1, scr, 0, nullptr, -1, -1, DetachScrTriggers(Base()));
      else
        MsgByte(rec, 11) = 0;
    } else if ((kind == SCR_KIND_TITLED || kind == SCR_KIND_FRAMED) && room) {
      if (x == kNoX) {
        DoScrOperation(2, scr, 0, nullptr, -1, -1, 0);
      } else {
        Lower(x, y, w, h);
        DoScrOperation(2, scr, 0, nullptr, x, y, 0);
      }
    } else if (kind == SCR_KIND_OUTLINE && room) {
      if (x == kNoX) {
        x = (DisplayW() - w) / 2;
        y = (DisplayH() - h) / 2;
      } else {
        Lower(x, y, w, h);
      }
      ScrOpenRec open{};
      open.kind = 0;
      open.transition = 4;
      open.rect = {x, y, x + w - 1, y + h - 1};
      DoScrOperation(2, scr, 0, &open, x, y, 0);
      Panel().scrOpCode = 0;
    }
  }
  // A kept record is its sender's: its result byte tells it the record has been served.
  if (MsgByte(rec, 10)) {
    StoreMsgFlag(rec, 11, MsgByte(rec, 11) ? 1 : 0);
    return;
  }
  if (void* ctx = reinterpret_cast<void*>(MsgWord(rec, 3)))
    AnswerMacro(rec, ctx);
  else
    FreeRec(rec);
}

void InstallScrCommandSeams() {
  gState = ScrCmdState{};
  gState.objLoginLevel = kNoObjLogin;
  for (PanelSeam s : {PS_SCR_COMMAND, PS_WINDOW_SCR_COMMAND, PS_CLOSE_SCR_BY_NUMBER, PS_CLOSE_POPUPS_FOR_SCR_CHANGE,
                      PS_CLOSE_ALL_WINDOWS})
    SetPanelSeam(s, Serve);
}
