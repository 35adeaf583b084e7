// PanelTask's thread, its dispatcher over queue 1, the area redraw and the collecting mode.
#include "engine/core/panel_task_loop.h"
#include "engine/core/alarm_banner.h"
#include "engine/core/keypad_input.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/core/confirm_window.h"
#include "engine/core/engine_state.h"
#include "engine/core/msg_post.h"
#include "engine/core/renderer.h"
#include "engine/core/scr_manager.h"
#include "engine/core/panel_hardware.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/obj_macro.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/core/panel_timers.h"
#include "engine/core/project_tables.h"
#include "engine/core/scr_command.h"
#include "engine/core/scr_records.h"
#include "engine/core/sound_task.h"
#include "engine/core/start_screen.h"
#include "engine/core/sys_windows.h"
#include "engine/core/main_commands.h"
#include "engine/core/sys_area.h"
#include "engine/core/key_routing.h"
#include "engine/core/touch_routing.h"
#include "engine/core/link_error.h"
#include "engine/core/main_task.h"
#include "engine/core/triggers.h"
#include "engine/logging/file_action.h"
#include "entry_notice_rec.h"
#include "engine/objects/rec_tab.h"
#include "msg_id.h"

namespace {

PanelTaskState gPanel{};
PanelSeamFn gSeams[PS_COUNT] = {};
IdleScrMsg gIdleMsg{};
TimeCtrlBlk gTimer10{}, gTimer100{};

constexpr uint32_t START_RETRY_MS = 50;
constexpr uint32_t START_PEND_MS = 100;  // the exit request is looked at between waits
constexpr uint16_t SCR_SYS_8012 = 8012;
constexpr uint16_t COLOUR_WHITE = 0xFFFF;
constexpr uint16_t REQ_STATUS_FORWARD_FAILED = 0x800D;
constexpr uint32_t CLOSE_REQ_ALL_WINDOWS = 11;
constexpr size_t SYS_BYTE_USER_LEVEL = 438;
constexpr size_t SW_DLG_STATUS = 227;  // SysArea byte 454
constexpr size_t SW_DLG_DONE = 254;    // SysArea byte 508

// Records taken in collecting mode that queue 1 could not take back yet, oldest first. They
// go back before anything else is taken, so none is lost when the queue fills meanwhile.
struct HeldMsgs {
  void* rec[MSG_QUEUE_CAPACITY];
  size_t first = 0, count = 0;
};
HeldMsgs gHeld;

void Hold(void* rec) {
  gHeld.rec[(gHeld.first + gHeld.count) % MSG_QUEUE_CAPACITY] = rec;
  ++gHeld.count;
}

// Re-posts the held records in order; stops at the first the queue refuses.
void RepostHeld() {
  while (gHeld.count > 0) {
    if (!PostMsg(PANEL_TASK_ID, gHeld.rec[gHeld.first])) return;
    gHeld.first = (gHeld.first + 1) % MSG_QUEUE_CAPACITY;
    --gHeld.count;
  }
}

bool ExitRequested() {
  return TaskExitRequested(Engine.panelExitReq, Engine.panelExitAck);
}

// Seen inside a wait: the wait ends, but the stop is acknowledged only back in the task's own
// loop, once nothing of PanelTask still draws or touches what the kernel frees after the stop.
bool ExitPending() {
  auto* req = reinterpret_cast<plat::Event*>(Engine.panelExitReq);
  return req && req->IsSet();
}

void FreeMem(void* p) {
  if (p && KernelServices.freeMem) KernelServices.freeMem(p);
}

// A refused record goes to the end of queue 1; when the queue cannot take it now it is held
// and goes back on the next pass, so a refusal never loses it.
void Refuse(void* rec) {
  if (gHeld.count > 0 || !PostMsg(PANEL_TASK_ID, rec)) {
    if (gHeld.count < MSG_QUEUE_CAPACITY) Hold(rec);
  }
  RedrawAllScrs();
}

// The top window's slot (the base screen's when no window is open).
int TopSlot() {
  const ScrOrderList& o = GetScrOrder();
  return o.count > 0 ? o.slot[o.count - 1] : 0;
}
int WindowCount() { return GetScrOrder().count; }
uint16_t TopScrNumber() {
  const ScrRec* t = GetTopScr();
  return t ? t->number : 0;
}

// The trigger scan of every open window, bottom to top.
void ScanWindowTriggers() {
  const ScrOrderList& o = GetScrOrder();
  for (int z = 0; z < o.count; ++z) CallPanelSeam(PS_SCAN_SCR_TRIGGERS, nullptr, o.slot[z]);
}

void Broadcast(intptr_t key, intptr_t event) { CallPanelSeam(PS_BROADCAST_OBJ_UPDATE, nullptr, key, event); }

void ClearTimerPending(void* rec) {
  std::atomic_ref<uint8_t>(static_cast<TimeCtrlBlk*>(rec)->pending).store(0, std::memory_order_release);
}

void OnTimer(void* rec) {
  auto period = static_cast<int32_t>(static_cast<TimeCtrlBlk*>(rec)->period);
  if (gPanel.started) ProcTimerMsg_PanelTsk(period);
  if (period == 100 && (gPanel.buzzerModeFlag || gPanel.alarmBuzzerFlag)) BuzzerPatternStep(1);
  ClearTimerPending(rec);
}

void OnRedrawArea(void* rec) {
  RedrawArea(static_cast<int32_t>(MsgWord(rec, 1)), static_cast<int32_t>(MsgWord(rec, 2)),
             static_cast<int32_t>(MsgWord(rec, 3)), static_cast<int32_t>(MsgWord(rec, 4)), WindowCount());
  std::atomic_ref<uintptr_t>(MsgWord(rec, 5)).store(1, std::memory_order_release);
}

// The shell's paint request: the kernel waits on byte 20 and posts again on 1.
void OnPaint(void* rec) {
  if (!gPanel.drawingEnabled) {
    StoreMsgFlag(rec, 20, 1);
    return;
  }
  RedrawArea(static_cast<int32_t>(MsgWord(rec, 1)), static_cast<int32_t>(MsgWord(rec, 2)),
             static_cast<int32_t>(MsgWord(rec, 3)) - 1, static_cast<int32_t>(MsgWord(rec, 4)) - 1,
             WindowCount());
  StoreMsgFlag(rec, 20, 2);
}

void OnReleaseShared(void* rec) {
  auto* count = reinterpret_cast<uint32_t*>(MsgWord(rec, 1));
  if (count && *count > 0 && --*count == 0) FreeMem(reinterpret_cast<void*>(MsgWord(rec, 3)));
}

void OnScrCmd(void* rec) {
  if (CanChangeScr()) {
    if (CallPanelSeam(PS_SCR_COMMAND, rec) == 0)
      Refuse(rec);
    else
      StoreMsgFlag(rec, 7, 0);
    return;
  }
  if (MsgU16(rec, 4) == SCR_SYS_8012 && TopScrNumber() == SCR_SYS_8012)
    StoreMsgFlag(rec, 7, 0);
  else
    Refuse(rec);
}

void OnCloseScr(void* rec) {
  uint16_t scr = MsgU16(rec, 4);
  if (CanChangeScr()) {
    if (scr != 0) {
      if (IsScrOpen(scr)) CallPanelSeam(PS_CLOSE_SCR_BY_NUMBER, rec, scr);
      return;
    }
    CallPanelSeam(PS_CLOSE_POPUPS_FOR_SCR_CHANGE, rec);
    gPanel.closeReqCode = CLOSE_REQ_ALL_WINDOWS;
    if (CallPanelSeam(PS_CLOSE_ALL_WINDOWS, rec) != 0) gPanel.closeReqCode = 0;
    return;
  }
  if (scr == SCR_SYS_8012) {
    if (WindowCount() > 0 && TopScrNumber() == SCR_SYS_8012)
      CallPanelSeam(PS_CLOSE_WINDOW_SCR, rec, TopSlot(), 0);
    return;
  }
  Refuse(rec);
}

void OnDlgResult(void* rec) {
  auto result = static_cast<intptr_t>(MsgWord(rec, 7));
  if (result != 0) {
    WriteSysWord(SW_DLG_STATUS, result == -6 ? 29 : 1);
    WriteSysWord(SW_DLG_DONE, 1);
  } else if (WindowCount() > 0) {
    intptr_t released = CallPanelSeam(PS_RELEASE_TOP_WINDOW, rec, TopSlot());
    CallPanelSeam(PS_CLOSE_WINDOW_SCR, rec, TopSlot(), released);
  }
  if (MsgByte(rec, 32) != 0) {
    if (auto* wait = reinterpret_cast<void*>(CallPanelSeam(PS_MACRO_WAIT_RECORD, rec))) {
      if (MsgU16(wait, 14) == 2) {
        MsgWord(wait, 9) = MsgWord(rec, 7);
        PostMsg(MACRO_TASK_ID, wait);
      }
      MsgByte(wait, 4) = 0;
    }
  }
}

void OnForward(void* rec) {
  if (CallPanelSeam(PS_EXEC_LOCAL_DEVICE_REQUEST, rec) == 0) SetMsgU16(rec, 16, REQ_STATUS_FORWARD_FAILED);
  auto* desc = reinterpret_cast<const uint8_t*>(MsgWord(rec, 1));
  if (!desc || !PostMsg(desc[3], rec)) Refuse(rec);
}

void OnSecondTick() {
  PanelTaskState& p = gPanel;
  ++p.secondsCounter;
  ++p.idleSeconds;
  if (p.idleTimeout != 0 && p.idleSeconds >= p.idleTimeout && CallPanelSeam(PS_IDLE_TOP_IS_KIND1) == 0) {
    uint16_t scr = gIdleMsg.scr;
    bool due = (scr != 0 && scr != GetScrRecBySlot(0)->number && !IsScrOpen(scr)) ||
               (p.idleUserLevel <= 8 && p.idleUserLevel != ReadSysByte(SYS_BYTE_USER_LEVEL));
    if (due && LoadMsgFlag(&gIdleMsg, 7) == 0) {
      StoreMsgFlag(&gIdleMsg, 7, 1);
      if (!PostMsg(PANEL_TASK_ID, &gIdleMsg)) StoreMsgFlag(&gIdleMsg, 7, 0);
    }
  }
  if (p.started) ProcTimerMsg_PanelTsk(1000);
  CallPanelSeam(PS_KEYPAD_TIMEOUT_TICK);
  if (p.timedClosePending && --p.timedCloseCountdown <= 0) {
    CallPanelSeam(PS_TIMED_CLOSE);
    p.timedClosePending = 0;
  }
  if (p.buzzerModeFlag || p.alarmBuzzerFlag) BuzzerPatternStep(0);
  ++p.secsSinceLinkErrWnd;
  if (p.linkErrWndShown && p.secsSinceLinkErrWnd > static_cast<uint32_t>(CallPanelSeam(PS_LINK_ERROR_WINDOW_HOLD)))
    CallPanelSeam(PS_CLOSE_LINK_ERROR_WINDOW);
  RedrawAllScrs();
  CallPanelSeam(PS_FINISH_OBJ_MACRO);
}

void WindowCmd(void* rec) {
  if (CallPanelSeam(PS_WINDOW_SCR_COMMAND, rec) == 0) Refuse(rec);
}

void Dispatch(void* rec) {
  switch (MsgIdOf(rec)) {
    case MSG_ACK:
      --gPanel.outstandingReqs;
      OnTriggerListAck(rec);
      break;
    case MSG_RELEASE_SHARED: OnReleaseShared(rec); break;
    case MSG_STATION_CMD: break;
    case MSG_TRIGGER_DATA: CallPanelSeam(PS_TRIGGER_DATA, rec); break;
    case MSG_OBJ_EVENT:
      CallPanelSeam(PS_EXEC_PANEL_COMMAND, rec);
      ReleaseObjEventRec(rec);
      break;
    case MSG_USER_NOTICE: case MSG_LOG_OPERATION: case 13:
      CallPanelSeam(PS_EXEC_PANEL_COMMAND, rec);
      break;
    case MSG_READ: CallPanelSeam(PS_READ_REPLY, rec); break;
    case MSG_TIMER: OnTimer(rec); break;
    case MSG_RUN_MODE:
      if (MsgWord(rec, 2) == 1) CallPanelSeam(PS_RUN_MODE_NOTICE, rec);
      break;
    case MSG_PANEL_STATE_DONE:
      RemovePanelState();
      CallPanelSeam(PS_OBJ_MACRO_DONE, rec);
      break;
    case MSG_LOGGER_READ:
      Broadcast(MsgByte(rec, 21), 101);
      StoreMsgFlag(rec, 20, 0);  // the logger may post its next notice
      break;
    case MSG_NOTIFY_OBJS:
      CallPanelSeam(PS_NOTIFY_OBJS, rec, MsgByte(rec, 4), MsgU16(rec, 6));
      StoreMsgFlag(rec, 5, 0);
      break;
    case MSG_REDRAW_AREA: OnRedrawArea(rec); break;
    case MSG_CLOSE_WS: case MSG_OPEN_WS_BY_MCR: case MSG_CHANGE_BASE_SCR:
    case MSG_LOG_CLEARED: case MSG_CLOSE_WS_BY_MCR: case MSG_OPEN_SCR:
      WindowCmd(rec);
      break;
    case MSG_SCR_CMD: OnScrCmd(rec); break;
    case MSG_SET_LANGUAGE: CallPanelSeam(PS_SET_LANGUAGE, rec, MsgU16(rec, 4)); break;
    case MSG_LINK_TEXT:
      if (IsPanelIdle()) CallPanelSeam(PS_LINK_ERROR_WINDOW, rec);
      FreeMem(rec);
      break;
    case MSG_OPEN_POPUP:
      if (CanChangeScr())
        CallPanelSeam(PS_DO_SCR_OPERATION_POPUP, rec, MsgU16(rec, 4));
      else
        Refuse(rec);
      break;
    case MSG_REFRESH_BASE_SCR:
      if (gPanel.started) CallPanelSeam(PS_REFRESH_BASE_SCR, rec);
      break;
    case MSG_NOTIFY_SCR_102: Broadcast(MsgWord(rec, 1) & 0xFFFF, 102); break;
    case MSG_BUZZER_MODE: SetBuzzerMode(MsgU16(rec, 4)); break;
    case MSG_CLOSE_SCR: OnCloseScr(rec); break;
    case MSG_RCP_CHANGED: CallPanelSeam(PS_RCP_CHANGED, rec); break;
    case MSG_PANEL_ACTION:
      if (ExecFileAction(static_cast<PanelActionRec*>(rec)) == -1) Refuse(rec);
      break;
    case MSG_WRITE: case MSG_TIMED_WRITE:
      if (CallPanelSeam(PS_TIMED_WRITE, rec) == -1) Refuse(rec);
      break;
    case MSG_RUN_TOUCH_ACTIONS: CallPanelSeam(PS_RUN_TOUCH_ACTIONS, rec); break;
    case MSG_FILE_REQUEST: CallPanelSeam(PS_FILE_REQUEST_REPLY, rec); break;
    case MSG_BEGIN_SYS_WINDOW: CallPanelSeam(PS_BEGIN_SYS_WINDOW, rec, MsgWord(rec, 1)); break;
    case MSG_SYS_WINDOW_103: CallPanelSeam(PS_END_SYS_WINDOW, rec); break;
    case MSG_ALARM_BUZZER: AlarmBuzzer(rec); break;
    case MSG_DLG_RESULT: OnDlgResult(rec); break;
    case MSG_DLG_FILE:
      gPanel.msgWndBusy = 0;
      StoreMsgFlag(rec, 11, 0);
      if (MsgWord(rec, 3) == 1) CallPanelSeam(PS_DLG_FILE_RESULT, rec);
      break;
    case MSG_REDRAW_AREA_INCL: OnPaint(rec); break;
    case MSG_DLG_INPUT: CallPanelSeam(PS_DLG_INPUT_REPLY, rec); break;
    case MSG_NOTIFY_103: Broadcast(MsgWord(rec, 1) & 0xFFFF, 103); break;
    case MSG_OBJ_ACTION: CallPanelSeam(PS_OBJ_ACTION_REPLY, rec); break;
    case MSG_TOGGLE_327:
      if (MsgWord(rec, 2) == 0) CallPanelSeam(PS_TOGGLE_SYS_OPTION_LIST, rec);
      break;
    case MSG_NOTIFY_EVENT:
      Broadcast(MsgU16(rec, 4), MsgU16(rec, 6));
      FreeMem(rec);
      break;
    case MSG_FORWARD_160: case MSG_FORWARD_161: OnForward(rec); break;
    case MSG_TRIGGER_GROUP: CallPanelSeam(PS_TRIGGER_GROUP, rec); break;
    case MSG_RECTAB_INIT:
      InitRecTabAndRedraw();
      StoreMsgFlag(rec, 6, 0);
      break;
    case MSG_RECTAB_CHANGED: RedrawAllRecTabs(); break;
    case MSG_SCANNER_INPUT: CallPanelSeam(PS_SCANNER_INPUT, rec); break;
    case MSG_STATION_CHANGED: CallPanelSeam(PS_REDRAW_STATION_OBJS, rec); break;
    case MSG_WS_RESULT:
      CallPanelSeam(PS_WS_RESULT, rec);
      FreeMem(rec);
      break;
    case MSG_OPEN_BASE_SCR:
      CallPanelSeam(PS_OPEN_BASE_SCR, rec);
      CallPanelSeam(PS_REPORT_CUR_SCR);
      CallPanelSeam(PS_EMPTY_TOUCH_RING);
      break;
    case MSG_CLOSE_WINDOW_SCR:
      CallPanelSeam(PS_CLOSE_WINDOW_SCR, rec, static_cast<intptr_t>(MsgWord(rec, 1)),
                    static_cast<intptr_t>(MsgWord(rec, 3)));
      break;
    case MSG_REDRAW_ALL: RedrawAllScrs(); break;
    case MSG_PANEL_197: CallPanelSeam(PS_PANEL_197, rec); break;
    case MSG_PANEL_198: {
      auto* n = static_cast<EntryNoticeRec*>(rec);
      if (std::atomic_ref<uint32_t>(n->busy).exchange(0, std::memory_order_acq_rel) == ENTRY_NOTICE_RELEASED &&
          KernelServices.freeMem)
        KernelServices.freeMem(n);
      break;
    }
    case MSG_SECOND_TICK: OnSecondTick(); break;
    case MSG_FILE_DONE_214: CallPanelSeam(PS_FILE_DONE_214, rec); break;
    case MSG_REFRESH_HISTORY: CallPanelSeam(PS_REFRESH_HISTORY, rec); break;
    case MSG_DRAW_230: CallPanelSeam(PS_TOUCH_POINT_CHECK, rec); break;
    case MSG_DLG_FOLDER: CallPanelSeam(PS_DLG_FOLDER_RESULT, rec); break;
    case MSG_TEXT_OUT_260: CallPanelSeam(PS_TEXT_OUT_260, rec); break;
    case MSG_DLG_CALLBACK_277:
      gPanel.msgWndBusy = 0;
      StoreMsgFlag(rec, 16, 0);
      if (MsgWord(rec, 8) == 1) OnDateDlgResult(rec);
      break;
    default: CallPanelSeam(PS_EXEC_PANEL_COMMAND, rec); break;
  }
}

// Collecting mode: true when the record was handled (or handed out), false to keep it.
bool CollectOne(void* rec, int mode, int64_t wantedId, void** out, int noWindowCmds) {
  uint32_t id = MsgIdOf(rec);
  switch (id) {
    case MSG_ACK: case MSG_RELEASE_SHARED: case MSG_PANEL_STATE_DONE:
    case MSG_REDRAW_AREA: case MSG_REDRAW_AREA_INCL: case MSG_FILE_REQUEST:
      Dispatch(rec);
      return true;
    case MSG_LOG_OPERATION: CallPanelSeam(PS_EXEC_PANEL_COMMAND_9, rec); return true;
    case MSG_TIMER: ClearTimerPending(rec); return true;
    case MSG_SET_LANGUAGE: CallPanelSeam(PS_SET_LANGUAGE, rec, MsgU16(rec, 4)); return true;
    case MSG_LINK_TEXT: FreeMem(rec); return true;
    case MSG_PANEL_ACTION: return ExecFileAction(static_cast<PanelActionRec*>(rec)) != -1;
    // Trigger data, trigger groups and beats are kept: dropping them would lose updates.
    case MSG_TRIGGER_DATA: case MSG_TRIGGER_GROUP: case MSG_REDRAW_ALL: return false;
    case MSG_CLOSE_WS: case MSG_OPEN_WS_BY_MCR: case MSG_CHANGE_BASE_SCR:
    case MSG_CLOSE_WS_BY_MCR: case MSG_OPEN_SCR:
      if (mode == 0 || noWindowCmds) return false;
      return CallPanelSeam(PS_WINDOW_SCR_COMMAND, rec) != 0;
    case MSG_NOTIFY_EVENT: case MSG_LOG_CLEARED:
      if (mode == 0) return false;
      return CallPanelSeam(PS_WINDOW_SCR_COMMAND, rec) != 0;
    default:
      if (wantedId >= 0 && id == static_cast<uint64_t>(wantedId) && out && !*out) {
        *out = rec;
        return true;
      }
      return false;
  }
}

}  // namespace

PanelTaskState& Panel() { return gPanel; }

bool NoteStartupPicture() {
  PanelRect pic;
  gPanel.startupPictureShown = GetStartupPictureRect(&pic) != 0;
  return gPanel.startupPictureShown != 0;
}

void SetPanelSeam(PanelSeam which, PanelSeamFn fn) {
  if (which >= 0 && which < PS_COUNT) gSeams[which] = fn;
}

void SetPanelSeam(PanelSeamFn fn) {
  for (PanelSeamFn& f : gSeams) f = fn;
}

intptr_t CallPanelSeam(PanelSeam which, void* rec, intptr_t a, intptr_t b, intptr_t c) {
  const PanelSeamFn f = which >= 0 && which < PS_COUNT ? gSeams[which] : nullptr;
  return f ? f(which, rec, a, b, c) : 0;
}

void RestoreIdleSettings() {
  PanelTaskState& p = gPanel;
  p.idleTimeout = Sys8(18) * 60u;
  p.idleUserLevel = Sys8(19);
  gIdleMsg.scr = static_cast<uint16_t>(p.idleTimeout != 0 ? Sys16(16) : 0);
}

void SetIdleScreen(uint16_t scr) { gIdleMsg.scr = scr; }
bool IsIdleScrMsg(const void* rec) { return rec == &gIdleMsg; }

void InitPanelTask() {
  PanelTaskState& p = gPanel;
  p = PanelTaskState{};
  gIdleMsg = IdleScrMsg{MSG_SCR_CMD, 0, 0, 0};
  RestoreIdleSettings();
  constexpr size_t kKeypadScrBytes[8] = {36, 38, 40, 42, 44, 364, 372, 374};
  for (int i = 0; i < 8; ++i) p.keypadScr[i] = Sys16(kKeypadScrBytes[i]);
  p.secsSinceLinkErrWnd = 9999;
  p.lastReportedScr = 65535;
  ResetPanelStates();
  gHeld.first = gHeld.count = 0;
  BacklightOn();
  ForgetScrRecs();
  ResetObjDispatch();
  RegisterObjectTypes();
  InstallObjDispatchSeams();
  InstallRendererSeams();
  ResetScrManager();
  ResetAlarmBanner();
  InstallScrManagerSeams();
  InstallStartScreenSeams();
  InstallScrCommandSeams();
  InstallObjMacroSeams();
  InstallConfirmWindowSeams();
  InitTouchRouting();
  InstallTouchSeams();
  InitKeyRouting();
  InstallKeySeams();
  InstallTriggerSeams();
  InstallLinkErrorSeams();
  InitKeypadInput();
  InstallKeypadSeams();
  ResetSysWindows();
  InstallSysWindowSeams();
  InstallPanelCommandSeams();
  for (TimeCtrlBlk* t : {&gTimer10, &gTimer100}) {
    *t = TimeCtrlBlk{};
    t->msgId = MSG_TIMER;
    t->queue = KernelServices.msgQueues ? KernelServices.msgQueues[PANEL_TASK_ID] : nullptr;
    t->period = t == &gTimer10 ? 10 : 100;
    if (KernelServices.registerTimeCtrlBlk) KernelServices.registerTimeCtrlBlk(t);
  }
}

void RedrawAllScrs() {
  CallPanelSeam(PS_SCAN_SCR_TRIGGERS, nullptr, 0);
  ScanWindowTriggers();
}

void InitRecTabAndRedraw() {
  if (ApplyRecTabSettings() != 0) RedrawAllRecTabs();
}

void RedrawArea(int32_t left, int32_t top, int32_t right, int32_t bottom, int layer) {
  PanelRect area{left, top, right, bottom};
  CallPanelSeam(PS_BEGIN_AREA_DRAW, &area);
  const ScrOrderList& order = GetScrOrder();
  int n = order.count;
  int first;
  if (layer >= n) {
    if (gPanel.started)
      CallPanelSeam(PS_DRAW_BASE_SCR_AREA, &area);
    else
      CallPanelSeam(PS_CLEAR_DISPLAY, &area, COLOUR_WHITE);
    first = 1;
  } else {
    first = n - layer + 1;  // the window with `layer` windows above it
  }
  CallPanelSeam(PS_DRAW_STARTUP_PICTURE_IF, &area);  // the step draws it only while it is shown
  for (int z = first; z <= n; ++z) {
    const int s = order.slot[z - 1];
    CallPanelSeam(PS_DRAW_WINDOW_FRAME_IF, &area, s);
    PanelRect client{9999, 9999, 9999, 9999};
    CallPanelSeam(PS_WINDOW_CLIENT_RECT, &client, s);
    PanelRect clip{std::max(area.left, client.left), std::max(area.top, client.top),
                   std::min(area.right, client.right), std::min(area.bottom, client.bottom)};
    if (client.left != 9999 && clip.left <= clip.right && clip.top <= clip.bottom)
      CallPanelSeam(PS_DRAW_WINDOW_OBJS, &clip, s);
  }
  if (gPanel.alarmBannerShown) CallPanelSeam(PS_DRAW_ALARM_BANNER_IF, &area);
  CallPanelSeam(PS_END_AREA_DRAW, &area);
}

int ProcMsg_PanelTsk() {
  if (ExitRequested()) {
    using StopSoundFn = int (*)();
    if (auto stop = EngineFn<StopSoundFn>(Engine.knStopSound)) stop();
    return -1;
  }
  CallPanelSeam(PS_DRAIN_KEY_RING);
  if ((gPanel.touchActionState & 1) == 0) CallPanelSeam(PS_DRAIN_TOUCH_RING);
  RepostHeld();
  void* rec = KernelServices.acceptMsg(KernelServices.msgQueues[PANEL_TASK_ID]);
  if (!rec) return 0;
  Dispatch(rec);
  return 1;
}

int CollectPendingMsgs(int mode, int64_t wantedId, void** out, int noWindowCmds) {
  if (ExitPending()) return -1;
  RepostHeld();
  // Records held from an earlier pass stay ahead of the ones kept now; while any is held the
  // list takes no more than fits behind them.
  while (gHeld.count < MSG_QUEUE_CAPACITY) {
    void* rec = KernelServices.acceptMsg(KernelServices.msgQueues[PANEL_TASK_ID]);
    if (!rec) break;
    if (!CollectOne(rec, mode, wantedId, out, noWindowCmds)) Hold(rec);
  }
  RepostHeld();
  return 0;
}

void CollectPendingMsgs() { CollectPendingMsgs(0, -1, nullptr, 0); }

void* TakePendingMsg(uint32_t id) {
  void* out = nullptr;
  CollectPendingMsgs(1, id, &out, 0);
  return out;
}

uint32_t PanelTask(void*) {
  SetTaskStopEvent(Engine.panelExitReq);
  gPanel.drawingEnabled = 0;
  for (;;) {
    if (ExitRequested()) return 0;
    uint8_t status = KN_PEND_NULL;
    uintptr_t mail = KernelServices.pendMail(KernelServices.mailBoxes[PANEL_TASK_ID], START_PEND_MS, &status);
    if (status == KN_PEND_TAKEN && mail && *reinterpret_cast<const uintptr_t*>(mail) == MSG_START) break;
    if (status != KN_PEND_TIMEOUT) PostSleep(START_RETRY_MS);
  }
  InitPanelTask();
  for (;;) {
    int r;
    while ((r = ProcMsg_PanelTsk()) > 0) {
    }
    if (r < 0) return 0;
    if (gPanel.started) CallPanelSeam(PS_SCAN_SCR_TRIGGERS, nullptr, 0);
    ScanWindowTriggers();
    CallPanelSeam(PS_FINISH_OBJ_MACRO);
    PostSleep(5);
  }
}
