// Stand-ins for what later parts of the engine build (each is "Waiting for" its owner; see
// docs/waiting.md). They keep the engine's tasks alive and honest: each task takes its start
// mail and follows the stop protocol; nothing pretends to do the owner's work.
#include "engine/core/neighbours.h"

#include <atomic>
#include <iterator>
#include <mutex>

#include "engine/core/engine_probe.h"
#include "engine/core/engine_state.h"
#include "engine/core/macro_sync.h"
#include "engine/core/msg_post.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/sys_area.h"
#include "engine/history/access/logged_data.h"
#include "msg_id.h"
#include "platform/sync.h"

// Each stand-in is weak: the owner's definition replaces it as soon as it is linked.
#define WAITING __attribute__((weak))

namespace {

std::mutex probeLock;
EngineProbe probe;

bool StopRequested(uintptr_t exitReq) {
  auto* e = reinterpret_cast<plat::Event*>(exitReq);
  return e && e->Wait(0) == plat::WAIT_OBJECT_0;
}

void Acknowledge(uintptr_t exitAck) {
  if (auto* e = reinterpret_cast<plat::Event*>(exitAck)) e->Set();
}


// A task that waits for its start mail, then serves its queue with `serve`, until asked to stop.
uint32_t RunTask(TaskId self, uintptr_t exitReq, uintptr_t exitAck, void (*serve)(void*)) {
  bool started = false;
  while (!StopRequested(exitReq)) {
    if (!started && GetMail(self)) started = true;
    if (started)
      if (void* r = GetMsg(self)) {
        serve(r);
        continue;
      }
    PostSleep(5);
  }
  Acknowledge(exitAck);
  return 0;
}

}  // namespace

void NoteStartPost(int target, bool mail, uintptr_t value) {
  std::lock_guard<std::mutex> l(probeLock);
  if (probe.postCount < std::size(probe.posts)) probe.posts[probe.postCount] = {target, mail, value};
  ++probe.postCount;
}

void UpdateProbeWith(void (*f)(EngineProbe&, uintptr_t), uintptr_t arg) {
  std::lock_guard<std::mutex> l(probeLock);
  f(probe, arg);
}

EngineProbe ReadProbe() {
  std::lock_guard<std::mutex> l(probeLock);
  return probe;
}

void ResetProbe() {
  std::lock_guard<std::mutex> l(probeLock);
  probe = EngineProbe{};
}

// ---- Waiting for the macro subsystem ------------------------------------------------------------
// MacroTask runs no macro yet: a request comes back at once with result 0 where its code says
// it comes back (the start macro to MainTask's queue).
WAITING uint32_t MacroTask(void*) {
  auto* exitReq = reinterpret_cast<plat::Event*>(Engine.macroExitReq);
  while (!(exitReq && exitReq->Wait(0) == plat::WAIT_OBJECT_0)) {
    if (uintptr_t mail = GetMail(MACRO_TASK_ID)) {
      auto* req = reinterpret_cast<uintptr_t*>(mail);
      req[2] = 0;
      if (req[0] == MSG_START_MACRO) PostMsgRetry(MAIN_TASK_ID, req, 10);
      continue;
    }
    if (GetMsg(MACRO_TASK_ID)) continue;
    PostSleep(5);
  }
  Acknowledge(Engine.macroExitAck);
  return 0;
}

WAITING int PostMcrRequest(void* mcrReq) {
  for (int i = 0; i < 21; ++i) {
    if (KernelServices.postMail && KernelServices.mailBoxes &&
        KernelServices.postMail(KernelServices.mailBoxes[MACRO_TASK_ID], reinterpret_cast<uintptr_t>(mcrReq)) ==
            KN_POST_STORED)
      return 1;
    PostSleep(50);
  }
  return 0;
}

WAITING int PostMsgToMacroTsk(void* record) {
  for (int i = 0; i < 21; ++i) {
    if (KernelServices.postMsg && KernelServices.msgQueues &&
        KernelServices.postMsg(KernelServices.msgQueues[MACRO_TASK_ID], record) == KN_POST_STORED)
      return 1;
    PostSleep(50);
  }
  return 0;
}

// ---- Waiting for the logging subsystem ----------------------------------------------------------
WAITING uint32_t FileOperationTask(void*) {
  return RunTask(FILE_OPERATION_TASK_ID, Engine.fileOpExitReq, Engine.fileOpExitAck, [](void*) {});
}
WAITING void InitDataLogger(int) {}
WAITING void LoadMailSettings() {}
// Waiting for the mail requests: an alarm's e-mail is not queued.
WAITING void QueueAlarmMail(int, const uint8_t*, uint32_t) {}
WAITING intptr_t GetDataSrcDefSize(intptr_t) { return 0; }
WAITING intptr_t GetDataSrcDef(intptr_t, intptr_t) { return 0; }
WAITING intptr_t SelectDataSrcRecs(intptr_t, intptr_t, intptr_t) { return -1; }
WAITING intptr_t ReadDataSrcRecs(intptr_t, intptr_t, intptr_t, intptr_t) { return -1; }
WAITING intptr_t GetDataSrcText(intptr_t, intptr_t, intptr_t) { return -1; }
WAITING intptr_t FindDlIndxById(intptr_t) { return -1; }
WAITING intptr_t FindRcpIndxById(intptr_t) { return -1; }

// ---- Waiting for the PLC control block and the triggers ---------------------
WAITING void ReportUserToSysRegs(uint32_t, uint32_t) {}
WAITING void InitClockSync() {}
WAITING void ReportLanguageToPlc(uint16_t) {}
WAITING void PrepareClockWrite() {}
WAITING void InitCondTriggers() {}

// ---- Waiting for the object subsystem ------------------------------------------------------------
WAITING void LoadRecTab(int) {}

// ---- Waiting for the alarm banner ------------------------------------------------------------------
WAITING const PanelRect* GetAlarmBannerRect() { return nullptr; }


// ---- Waiting for the alarms subsystem, keypad input and the file actions -------------------------
WAITING void UpdateAlarmActiveBit() {}
WAITING int IsKeypadInputActive() { return 0; }
WAITING void ReportOffscreenRenderDone() {}

// ---- Waiting for the macro timers and the logger rings ------------------------------------------
// No macro timer runs yet: none is active and a tick advances nothing.
WAITING void TickMacroTimers() {}
WAITING void TickMacroTimer(int) {}
WAITING int MacroTimerActive(int) { return 0; }
// No export period ends until the scheduled log exports give them.
WAITING uint32_t GetExportPeriodEnd(uint32_t, uint32_t) { return 0; }

// ---- Waiting for the input objects and keypad input ---------------------------------------------
// No input starts yet: the objects that would take it are not built.
WAITING int StartInput_NumericEntry(int32_t, int32_t, const uint8_t*, uint8_t*, int) { return -1; }
WAITING int StartInput_TextEntry(int32_t, int32_t, const uint8_t*, uint8_t*, int) { return -1; }
WAITING void FillInputBufferBytes(int) {}

// ---- Waiting for the macros, the screen commands, the objects and the keypad ---------------------
// Screens change without macros, orientation switch, report or user settings until their owners
// land; a window's trigger lists are not released early, so its area is always freed.
WAITING int RunScrOpenMacro(const uint8_t*) { return 1; }
WAITING int RunScrCloseMacro(ScrRec*) { return 1; }
WAITING int KillBkgMacro_PanelTask(int, void*) { return 1; }
WAITING int ApplyScreenUserSettings() { return 0; }
WAITING void SendPendingWriteAction() {}
WAITING int OpenSysWindow() { return 0; }
WAITING void ConfirmWindowClosed() {}
WAITING int CloseSubWindow_IndirectWindow(ScrRec*, const uint8_t*, uint8_t*) { return 0; }
WAITING void CloseTabMacros(ScrRec*, const uint8_t*, uint8_t*) {}
WAITING void ClearKeypadInputActive() {}
WAITING int DetachScrTriggers(ScrRec*) { return 0; }

// ---- Waiting for keypad input, the login window and the screen resources ----------------------
WAITING void ResetInputBuffer(int) {}
WAITING void CancelInput() {}
WAITING int IsLoginOpen() { return 0; }
WAITING void SetLoginFollowUp(int) {}
WAITING void OpenLoginWindow(int) {}
WAITING int ReleaseScrResources(ScrRec*, int* count) {
  if (count) *count = 0;
  return 1;
}
// The login window's result and the macro that waits for it (keypad input and login).
WAITING int GetLoginFollowUp() { return 0; }
WAITING void SetLoginResult(int) {}
WAITING void* LoginWaitRecord() { return nullptr; }

// ---- Waiting for the built-in windows' neighbours -------------------------------------------------
// System message window 8014 (special objects, macros): the registers are written by the caller;
// the window itself is not opened.
WAITING void ShowSysScreen8014(uint16_t, int) {}
WAITING void PostOpenWindow8014(uint16_t, uint16_t, int) {}
// Function keys: the chosen file or folder is not written.
WAITING void WriteFileDlgResult_FuncKey(const uint8_t*, uint8_t*) {}
WAITING void PostFileTaskRequest() {}
// G-code editors (special objects): the chosen name is not taken.
WAITING void GCodeEditor_TakeFileName(const uint8_t*, uint8_t*, int) {}
WAITING void GCodeEditor2_TakeFileName(const uint8_t*, uint8_t*, int) {}
// History displays: the move to a time is not made.
WAITING void GoToTime_HistDataTable(ScrRec*, const uint8_t*, uint8_t*, uint32_t, uint32_t) {}
WAITING void GoToTime_TrendGraph(ScrRec*, const uint8_t*, uint8_t*, uint32_t, uint32_t) {}
WAITING void GoToTime_HRadarChart(ScrRec*, const uint8_t*, uint8_t*, uint32_t, uint32_t) {}
// Triggers: a file reply does not reach the object.
WAITING void NotifyObjFileReply(ScrRec*, uint16_t) {}
// The objects' part of an object-event reply (plots, picture viewer, history and alarm tables):
// nothing marked or re-read; the core's redraw still runs.
WAITING int ObjEventReplyAction(ScrRec*, uint16_t, int) { return 0; }

// ---- Waiting for the data loggers, log exports and the record table ------------------------------
WAITING void TickDataLoggers(int) {}
WAITING void MarkDlExportsDue() {}
WAITING void RunDueLogExport() {}
WAITING void StepRecTab() {}
WAITING void TriggerRecTabForScreen() {}
WAITING void OnDlCleared(void*) {}
WAITING void OnRecTabMacroDone(void*) {}

// ---- Waiting for the macro interpreter -----------------------------------------------------------
// No interpreter: a slice ends as an unsupported wait, so a synchronous run gives -2.
WAITING void RunMacroSlice(McrCtx* ctx) {
  if (ctx) ctx->state = MCR_WAIT_OTHER;
}
