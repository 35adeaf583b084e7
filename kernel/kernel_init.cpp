#include "kernel/kernel_init.h"

#include <atomic>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "glib_func_table.h"
#include "kernel/links.h"
#include "kernel/msg_queue.h"
#include "kernel/nv_data.h"
#include "kernel/project_file.h"
#include "kernel/run_log.h"
#include "kernel/services_misc.h"
#include "kernel/tasks.h"
#include "kernel/timer_blocks.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "platform/time.h"

using namespace kernel;

namespace {

// The engine's non-volatile buffer on the panel types: the project's size plus this.
constexpr size_t kPanelNvExtra = 131072;
// Acknowledgement waits of knCloseThread.
constexpr uint32_t kFirstLinkWaitMs = 10000;
constexpr uint32_t kLaterLinkWaitMs = 500;
constexpr uint32_t kTaskWaitMs = 1000;
// How long a thread that has acknowledged may take to return before it is given up.
constexpr uint32_t kThreadEndMs = 1000;
constexpr uint32_t kCloseSettleMs = 500;

// knRun and knCloseThread come from different threads (the shell stops a run from its signal
// or timer thread while the window thread may still be starting it): one at a time, and a run
// closed before it was started stays closed, so no task or timer outlives the stop.
std::mutex gRunLock;
bool gRunClosed = true;

// A trailer flag byte goes to a shell callback with the loop counter, which it may move.
using TrailerFlagFn = intptr_t (*)(intptr_t code, int32_t* counter, intptr_t zero, intptr_t flag);
constexpr intptr_t kTrailerCode = 70;

std::atomic_ref<uint8_t> StartedByte() { return std::atomic_ref<uint8_t>(Start().mainTaskStarted); }

uint32_t NvSize() {
  const Project& p = CurrentProject();
  return p.View().U32(kq3::hdr::kSize + kq3::body::kNvSize).value_or(0);
}

int LinkCount() { return CurrentProject().links; }

void CallTrailerFlags(size_t shellWord) {
  auto fn = reinterpret_cast<TrailerFlagFn>(ShellCallbacks().word[shellWord]);
  if (!fn) return;
  const uint8_t* flags = CurrentProject().trailerFlags;
  for (int32_t i = 0; i >= 0 && i < 4; ++i)
    if (flags[i]) fn(kTrailerCode, &i, 0, flags[i]);
}

// The engine's callbacks point into its library: none may outlive it.
void ForgetEngineCallbacks() {
  SetStationStatusCallback(nullptr);
  SetScannerTextCallback(nullptr);
}

void FreeBuffers() {
  StartState& st = Start();
  std::vector<uint8_t>().swap(st.workBuffer);
  std::vector<uint8_t>().swap(st.panelNvData);
}

// knInit's undo after a failure: suspended threads end at their gates before any library
// goes, and the data image is written back as at the start of a run.
int UndoInit() {
  {
    std::lock_guard<std::mutex> lock(gRunLock);
    gRunClosed = true;
  }
  StartState& st = Start();
  ForgetEngineCallbacks();
  ReleaseTasks(0, false);
  FreeExtensionHooks();
  if (st.winSys()) {
    if (NvImage()) MoveNvPasswordsToKernel();
    if (!st.third) WriteBackLoadedNvData();
    CloseRunLog();
  }
  FreeBuffers();
  ResetSlots();
  return 0;
}

void ResumeTask(TaskId id) {
  ResumeSlot(id);
  plat::Sleep(1);
}

// Only a thread that runs can acknowledge: one that never ran ends at its gate.
bool Running(TaskId id) { return Slot(id).thread && Slot(id).resumed; }

void Signal(TaskId id) {
  if (Running(id) && Slot(id).exitReq) Slot(id).exitReq->Set();
}

// Signal, wait and, without an acknowledgement, terminate; a slot without a running thread
// has no one to acknowledge and is passed over.
bool StopTask(TaskId id, uint32_t waitMs) {
  if (!Running(id)) return true;
  Signal(id);
  if (WaitForAck(id, waitMs)) return true;
  plat::LogEvent(u"knCloseThread: task #" + plat::Utf8ToUtf16(std::to_string(id)) + u" gave no acknowledgement within " +
                 plat::Utf8ToUtf16(std::to_string(waitMs)) + u" ms");
  TerminateTask(id);
  return false;
}

// The tasks after the links, in their stopping order.
std::vector<TaskId> OtherTasks() {
  const StartState& st = Start();
  std::vector<TaskId> ids = {DLL_TASK_ID, MACRO_TASK_ID};
  if (st.modelType == kq3::kModelWinSys) ids.push_back(SCRIPT_TASK_ID);
  for (TaskId id : {PANEL_TASK_ID, MAIN_TASK_ID, FILE_OPERATION_TASK_ID}) ids.push_back(id);
  if (st.flag40) {
    ids.push_back(5);
    if (!st.third) ids.push_back(6);
  }
  return ids;
}

// Immediate stop: every task is asked at once and given one shared second; only the ones
// still running then are terminated. Terminating a thread at once could leave a slot or
// kernel lock held for ever, and its library could not be unloaded.
void StopAllAtOnce() {
  const StartState& st = Start();
  std::vector<TaskId> ids;
  if (!st.noLinks())
    for (int n = 0; n < LinkCount(); ++n) ids.push_back(LINK_TASK_ID_BASE + n);
  for (TaskId id : OtherTasks()) ids.push_back(id);
  if (st.soundCreated) ids.push_back(SOUND_TASK_ID);
  if (st.winSys()) ids.push_back(DIALOG_TASK_ID);
  for (TaskId id : ids) Signal(id);
  const uint32_t start = plat::GetTickCount();
  for (TaskId id : ids) {
    if (!Running(id)) continue;
    const uint32_t spent = plat::GetTickCount() - start;
    if (!WaitForAck(id, spent < kTaskWaitMs ? kTaskWaitMs - spent : 0)) TerminateTask(id);
  }
}

void StopGracefully() {
  const StartState& st = Start();
  if (st.flag40 && !st.third) StopTask(6, kTaskWaitMs);
  if (!st.noLinks()) {
    for (int n = 0; n < LinkCount(); ++n) Signal(LINK_TASK_ID_BASE + n);
    bool timedOut = false;
    for (int n = 0; n < LinkCount(); ++n) {
      const TaskId id = LINK_TASK_ID_BASE + n;
      if (!Running(id)) continue;
      const uint32_t waitMs = timedOut ? kLaterLinkWaitMs : kFirstLinkWaitMs;
      if (WaitForAck(id, waitMs)) continue;
      timedOut = true;
      plat::LogEvent(u"knCloseThread: link task #" + plat::Utf8ToUtf16(std::to_string(id)) +
                     u" gave no acknowledgement within " + plat::Utf8ToUtf16(std::to_string(waitMs)) + u" ms");
      TerminateTask(id);
    }
  }
  for (TaskId id : OtherTasks())
    if (id != 6 || !(st.flag40 && !st.third)) StopTask(id, kTaskWaitMs);
  if (st.soundCreated) StopTask(SOUND_TASK_ID, kTaskWaitMs);
  if (st.winSys()) StopTask(DIALOG_TASK_ID, kTaskWaitMs);
}

}  // namespace

TAVREL_EXPORT int knInitKernel(const ShellCallbackTable* table) {
  if (!table) return 0;
  KeepShellCallbacks(table);
  return 0;
}

TAVREL_EXPORT int knInit(plat::HWND owner, int offlineSimulation, int third) {
  StartState& st = Start();
  const Project& p = CurrentProject();
  {
    std::lock_guard<std::mutex> lock(gRunLock);
    gRunClosed = false;
  }
  // 1. A fresh start: slots, queues and timer blocks cleared.
  ResetSlots();
  FreeExtensionHooks();
  st.owner = owner;
  st.offlineSimulation = offlineSimulation != 0;
  st.third = third != 0;
  st.soundCreated = false;
  st.mainTaskStarted = 0;
  InitMsgQueues();
  ClearTimeCtrlBlks();
  if (!p.loaded()) return 0;
  st.modelType = p.modelType();
  st.flag40 = (p.View().U8(p.modelInfo + kq3::mi::kFlags).value_or(0) & kq3::mi::kFlagExtraTasks) != 0;

  // 2, 3. The non-volatile data.
  const uint32_t nvSize = NvSize();
  if (st.winSys()) {
    OpenRunLog(2);  // appends "Run AP" when the log exists
    if (!st.third) WriteBackLoadedNvData();
    if (nvSize > 0) {
      const int r = InitBramProc(nvSize);
      if (r == kNvCancelled) {
        WriteRunLog(u"Cancelled");
        return UndoInit();
      }
      if (r != kNvNewFile && r != kNvExisting) {
        constexpr char16_t kText[] = u"Failed to load the non-volatile data image file.";
        WriteRunLog(kText);
        ShowStartUpBox(owner, kText);
        return UndoInit();
      }
      Flags().newData = r == kNvNewFile;
    }
  } else {
    st.panelNvData.assign(size_t(nvSize) + kPanelNvExtra, 0);
  }

  // 4. MainTask's services and the engine work buffer.
  FillServiceBlock(MAIN_TASK_ID, ServiceSet::kAll);
  st.workBuffer.assign(p.View().U32(p.modelInfo + kq3::mi::kWorkBufSize).value_or(0), 0);

  // 5, 6. Extension hooks, the engine's tasks, the DLL task.
  BindExtensionHooks();
  if (!CreateTasks()) return UndoInit();
  FillServiceBlock(DLL_TASK_ID, ServiceSet::kDllTask);
  if (!CreateDllTask()) return UndoInit();

  // 7. One driver per link.
  if (!st.noLinks()) {
    for (int n = 0; n < LinkCount(); ++n) {
      FillServiceBlock(LINK_TASK_ID_BASE + n, ServiceSet::kLinkTask);
      const bool ok = st.offlineSimulation ? LoadSimDriver(n, SimulationMode(n)) : LoadLinkDriver(n, owner);
      if (!ok) return UndoInit();
    }
  }
  return 1;
}

TAVREL_EXPORT void knRun() {
  std::lock_guard<std::mutex> lock(gRunLock);
  if (gRunClosed) return;
  StartState& st = Start();
  SetKernelTimerState(KN_TIMER_STARTED);
  // No other task runs before MainTask has set up what they read.
  StartedByte().store(0, std::memory_order_release);
  if (ResumeSlot(MAIN_TASK_ID)) {
    plat::Thread* main = Slot(MAIN_TASK_ID).thread;
    while (StartedByte().load(std::memory_order_acquire) == 0 && !plat::GetExitCodeThread(main, nullptr))
      plat::Sleep(1);
  }
  ResumeTask(PANEL_TASK_ID);
  SetPanelTaskRunning(Slot(PANEL_TASK_ID).thread != nullptr);
  ResumeTask(DLL_TASK_ID);
  ResumeTask(MACRO_TASK_ID);
  if (!st.noLinks()) {
    for (int n = 0; n < LinkCount(); ++n) {
      if (!ResumeSlot(LINK_TASK_ID_BASE + n))
        plat::MessageBox(nullptr, u"Failed to resume a communication task", u"Quodrun", plat::MB_ICONSTOP);
      plat::Sleep(1);
    }
  }
  ResumeTask(FILE_OPERATION_TASK_ID);
  if (st.flag40) {
    if (!st.third) ResumeTask(5);
    ResumeTask(6);
  }
  if (st.soundCreated) ResumeTask(SOUND_TASK_ID);
  if (st.winSys()) {
    StartNvFollower();
    Flags().newData = false;
    Flags().clearOpLog = false;
    ResumeTask(DIALOG_TASK_ID);
    if (st.modelType == kq3::kModelWinSys) ResumeTask(SCRIPT_TASK_ID);
    CallTrailerFlags(SCB_CO_INITIALIZE);
  }
  StartKernelTimer();
}

TAVREL_EXPORT void knCloseThread(int immediate) {
  std::lock_guard<std::mutex> lock(gRunLock);
  gRunClosed = true;
  StartState& st = Start();
  StopKernelTimer();
  if (NvImage()) MoveNvPasswordsToKernel();
  SetPanelTaskRunning(false);
  if (immediate)
    StopAllAtOnce();
  else
    StopGracefully();
  StopNvFollower();
  if (st.winSys()) {
    CallTrailerFlags(SCB_CO_UNINITIALIZE);
    WriteBackNvDataAtClose();
    WriteRunLog(u"Exit");
    CloseRunLog();
  }
  if (GlibFuncTable* g = GlibTable())
    if (auto del = reinterpret_cast<void (*)()>(g->word[GLIB_DELETE_DRAWING_MODES])) del();
  plat::Sleep(kCloseSettleMs);
  ForgetEngineCallbacks();
  ReleaseTasks(kThreadEndMs, true);
  FreeExtensionHooks();
  ResetSlots();
}

TAVREL_EXPORT void knExit() {
  StopNvFollower();
  ResetSlots();
}

TAVREL_EXPORT void knDeleteAll() {
  StopNvFollower();
  if (NvImage()) MoveNvPasswordsToKernel();
  WriteBackLoadedNvData();
  FreeProject();
  FreeBuffers();
}

TAVREL_EXPORT void knSetWindowReady(int flag) {
  std::atomic_ref<uint8_t>(Start().windowReady).store(static_cast<uint8_t>(flag), std::memory_order_release);
}
