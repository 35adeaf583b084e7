/*
 * Keeps one slot and one service block per task id in static arrays and carries each task thread
 * from creation to release. A slot's exit events come first, because their addresses go to the
 * task library's init call; the thread is then created suspended and runs only after ResumeSlot.
 * At the end, ReleaseTasks finishes with the threads before it frees a library, and ResetSlots
 * deletes the events that no surviving thread may still wait on. The Fail helpers show a box and
 * return false, so a start-up step can report and give up in one statement.
 */
#include "kernel/tasks.h"

#include <algorithm>
#include <string>

#include "kernel/clock_input.h"
#include "kernel/mem_pool.h"
#include "kernel/msg_queue.h"
#include "kernel/project_file.h"
#include "kernel/run_log.h"
#include "kernel/services_misc.h"
#include "kernel/timer_blocks.h"
#include "platform/file.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "platform/time.h"

namespace kernel {
namespace {

TaskSlot gSlots[TASK_SLOT_COUNT];
// Threads receive the address of their block as parameter, so the blocks need static storage that
// outlives the start-up calls.
TaskServiceBlock gBlocks[TASK_SLOT_COUNT];
StartState gStart;

// Polling step of the acknowledgement waits.
constexpr uint32_t kAckPollMs = 5;
constexpr uint32_t kAckEventWaitMs = 1;

std::u16string SlotText(TaskId id) { return plat::Utf8ToUtf16(std::to_string(id)); }
std::u16string ErrorCodeText() { return plat::Utf8ToUtf16(std::to_string(plat::GetLastError())); }

}  // namespace

TaskSlot& Slot(TaskId id) { return gSlots[id]; }
TaskServiceBlock& ServiceBlock(TaskId id) { return gBlocks[id]; }
StartState& Start() { return gStart; }

void FillServiceBlock(TaskId id, ServiceSet set) {
  TaskServiceBlock& b = gBlocks[id];
  // Cleared first, so a service that the set does not grant reads as null and nothing stays from
  // an earlier start.
  b = TaskServiceBlock{};
  b.taskId = static_cast<uintptr_t>(id);
  b.mailBoxes = MailBoxTable();
  b.msgQueues = MsgQueueTable();
  b.postMail = knPostMail;
  b.pendMail = knPendMail;
  b.acceptMail = knAcceptMail;
  b.postMsg = knPostMsg;
  b.pendMsg = knPendMsg;
  b.acceptMsg = knAcceptMsg;
  b.delay = knDelay;
  if (set != ServiceSet::kDllTask) {
    b.getBcdTime = knGetBcdTime;
    b.getBcdDate = knGetBcdDate;
  }
  b.registerTimeCtrlBlk = knRegisterTimeCtrlBlk;
  b.unregisterTimeCtrlBlk = knUnregisterTimeCtrlBlk;
  if (set == ServiceSet::kAll) {
    b.initMemPool = knInitMemPool;
    b.getMemStats = knGetMemStats;
  }
  b.freeMem = FreeMem;
  b.getMem = GetMem;
}

// Existing events are kept, so a second call does not invalidate pointers already handed to a
// library.
void CreateSlotEvents(TaskId id) {
  TaskSlot& s = gSlots[id];
  if (!s.exitReq) s.exitReq = new plat::Event(false, false);
  if (!s.exitAck) s.exitAck = new plat::Event(false, false);
}

bool CreateTaskThread(TaskId id, TaskThreadProc proc, void* param, uint32_t quantumMs) {
  TaskSlot& s = gSlots[id];
  if (!proc) return false;
  uint32_t tid = 0;
  // Created suspended, so the slot's thread id and the quantum are in place before the task runs
  // its first instruction.
  s.thread = plat::CreateThread(proc, param, true, &tid);
  if (!s.thread) return false;
  s.threadId = tid;
  plat::SetThreadQuantum(s.thread, quantumMs);
  return true;
}

bool ResumeSlot(TaskId id) {
  TaskSlot& s = gSlots[id];
  if (!s.thread || !plat::ResumeThread(s.thread)) return false;
  // ReleaseTasks reads this flag to decide whether the thread is worth waiting for.
  s.resumed = true;
  return true;
}

bool WaitForAck(TaskId id, uint32_t ms) {
  TaskSlot& s = gSlots[id];
  // A slot without events has nobody to answer, which counts as acknowledged.
  if (!s.exitAck) return true;
  const uint32_t start = plat::GetTickCount();
  for (;;) {
    // Part of each poll is a real wait on the event, so the task gets time to answer even
    // where the tick count is not real time.
    if (s.exitAck->Wait(kAckEventWaitMs) == plat::WAIT_OBJECT_0) return true;
    // The event is tried before the time is checked, so ms = 0 still gets one try. The unsigned
    // difference survives a wrap of the tick count: from 0xFFFFFFF0 to 0x10 is 32 ms.
    if (plat::GetTickCount() - start >= ms) return false;
    plat::Sleep(kAckPollMs - kAckEventWaitMs);
  }
}

void TerminateTask(TaskId id) {
  TaskSlot& s = gSlots[id];
  if (!s.thread) return;
  plat::TerminateThread(s.thread, 0);
  if (plat::IsThreadAbandoned(s.thread)) {
    s.abandoned = true;
    const std::u16string text = u"knCloseThread: the thread of task #" + SlotText(id) +
                                u" did not stop; it is left running and its library stays loaded";
    plat::LogEvent(text);
    WriteRunLog(text);
  }
}

void ReleaseTasks(uint32_t waitMs, bool report) {
  // No library is unloaded while a thread of it may still run: every thread has returned
  // (or was abandoned, which keeps its library mapped) before the first FreeLibrary.
  for (TaskId id = 0; id < TASK_SLOT_COUNT; ++id) {
    TaskSlot& s = gSlots[id];
    if (!s.thread) continue;
    // A thread that was never resumed cannot return by itself, so it gets no waiting time and goes
    // straight to TerminateTask.
    if (plat::WaitForThread(s.thread, s.resumed ? waitMs : 0) != plat::WAIT_OBJECT_0) TerminateTask(id);
    // Must be read before the handle is closed; afterwards this flag alone tells ResetSlots to
    // keep the events.
    s.abandoned = s.abandoned || plat::IsThreadAbandoned(s.thread);
    plat::CloseThread(s.thread);
    s.thread = nullptr;
    s.threadId = -1;
  }
  // A separate pass, because the engine library sits in one slot but runs the threads of several.
  for (TaskId id = 0; id < TASK_SLOT_COUNT; ++id) {
    TaskSlot& s = gSlots[id];
    if (!s.library) continue;
    if (!plat::FreeLibrary(s.library) && report)
      KernelBox(u"Failed to free the library of task #" + SlotText(id) + u".", 0, u"knCloseThread");
    s.library = nullptr;
  }
}

void ResetSlots() {
  for (TaskId id = 0; id < TASK_SLOT_COUNT; ++id) {
    TaskSlot& s = gSlots[id];
    // A thread that may still run (abandoned, or never released) may still wait on its
    // events: they stay allocated for the run.
    if (!s.abandoned && !s.thread) {
      delete s.exitReq;
      delete s.exitAck;
    }
    // Also drops an abandoned slot's event pointers, so the next start creates a fresh pair
    // instead of sharing one with the old thread.
    s = TaskSlot{};
    gBlocks[id] = TaskServiceBlock{};
  }
}

plat::HMODULE LoadNamedLibrary(const std::u16string& folder, const std::u16string& name, std::u16string* path) {
  *path = folder;
  if (!path->empty() && path->back() != u'\\' && path->back() != u'/') *path += u'\\';
  *path += name;
  // The path is already complete here, so a failure message can show it. ERROR_INVALID_NAME also
  // keeps LoadEngineLibrary from trying the program folder.
  if (!plat::IsPlainFileName(name)) {
    plat::SetLastError(plat::ERROR_INVALID_NAME);
    return nullptr;
  }
  return plat::LoadLibrary(*path);
}

void ShowStartUpBox(plat::HWND owner, std::u16string_view text) {
  plat::MessageBox(owner, text, kProgramTitle, plat::MB_ICONSTOP);
}

bool FailTask(std::u16string_view text) {
  KernelBox(text, plat::MB_ICONSTOP);
  return false;
}

bool FailLoad(const std::u16string& path) {
  // The last error is read while the text is built, so call this before anything else can
  // overwrite it.
  return FailTask(u"Failed to load " + path + u". (Error code = " + ErrorCodeText() + u")");
}

bool FailInit(const std::u16string& file) {
  return FailTask(u"Failed to initialize " + file + u". (Error code = " + ErrorCodeText() + u")");
}

}  // namespace kernel
