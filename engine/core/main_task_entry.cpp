// The engine's first binding: InitDll_MainTask, the MainTask thread and the station status
// the kernel asks for.
#include <atomic>
#include <string>

#include "engine/objects/obj_conventions.h"
#include "engine/core/engine_probe.h"
#include "engine/core/engine_state.h"
#include "engine/core/main_task.h"
#include "engine/core/main_task_tick.h"
#include "engine/core/msg_post.h"
#include "engine/core/neighbours.h"
#include "engine/core/engine_locks.h"
#include "engine/core/sys_area.h"
#include "engine/text/dbcs_run_log.h"
#include "platform/msgbox.h"
#include "platform/time.h"
#include "engine/core/engine_exports.h"

namespace {

uint32_t MainTaskProc(void* param);

int GetStationStatusForKernel(int link, int, int station) {
  const unsigned n = static_cast<unsigned>(link) + 1;
  if (n < 1 || n > EngineLinkCount) return 255;
  const LinkRuntime* lr = PtrTable.Link(n - 1);
  if (lr->w1.stationCount == 0) return LoadSysWordShared(LinkStatusWord(n));
  const uint8_t* b = StationStatusByte(n, static_cast<unsigned>(station));
  if (!b) return 255;
  if ((*b & STATION_FLAG_7) && !(*b & STATION_TAKES_REQUESTS)) return 16;
  switch ((*b & STATION_STATE_MASK) >> 2) {
    case 0: return 0;
    case 1: return 5;
    default: return 255;  // 2 not yet known; 3 is not a state: reported as unknown too
  }
}

void SetStage(MainTaskStage s) {
  UpdateProbeWith([](EngineProbe& p, uintptr_t v) { p.stage = static_cast<MainTaskStage>(v); },
                  static_cast<uintptr_t>(s));
}

uint32_t MainTaskProc(void* param) {
  const auto* block = static_cast<const TaskServiceBlock*>(param);
  KernelServices = *block;
  KernelServices.taskId = 0;  // word 0 is not read
  SetTaskStopEvent(reinterpret_cast<uintptr_t>(MainTaskCfg.words.exitReq));

  std::u16string error;
  if (!BuildProjectTables(&error)) {
    // A project that points outside its image never starts: MainTask ends without the
    // started byte (the kernel's resume loop sees the thread gone), the other tasks keep
    // waiting for start mails and stop when asked.
    const std::u16string text = u"Error - " + error;
    WriteEngineRunLog(text.c_str());
    plat::MessageBox(nullptr, text, u"MainTask", plat::MB_ICONSTOP);
    AcknowledgeMainTaskStop();
    SetStage(MainTaskStage::kFailed);
    return 0;
  }
  SetStage(MainTaskStage::kTablesBuilt);
  if (uint8_t* started = MainTaskCfg.words.mainTaskStarted)
    std::atomic_ref<uint8_t>(*started).store(1, std::memory_order_release);
  SetStage(MainTaskStage::kStarted);

  if (RunStartSteps()) {
    SetStage(MainTaskStage::kLooping);
    while (!MainTaskStopRequested()) {
      while (ProcMsg_MainTsk()) {
      }
      plat::Sleep(5);
    }
  }
  AcknowledgeMainTaskStop();
  UpdateProbeWith([](EngineProbe& p, uintptr_t) {
    if (p.stage != MainTaskStage::kFailed) p.stage = MainTaskStage::kStopped;
  }, 0);
  return 0;
}

}  // namespace

// The stop events are auto-reset and made anew for every run; several waits look at one (the
// task's loop, its nested waits, other tasks' retries), so each only looks: a wait that cleared
// the event would hide the stop from the loop that must acknowledge it.
bool MainTaskStopRequested() {
  plat::Event* e = MainTaskCfg.words.exitReq;
  return e && e->IsSet();
}

void AcknowledgeMainTaskStop() {
  DeleteLocks();
  if (plat::Event* e = MainTaskCfg.words.exitAck) e->Set();
}

TAVREL_EXPORT int InitDll_MainTask(MainTaskInit* init, MainTaskEntries* entries) {
  MainTaskCfg = MainTaskConfig{};
  if (init) {
    MainTaskCfg.words = *init;
    MainTaskCfg.words.unwritten18 = 0;
    const uintptr_t o = init->options & 0xFF;
    MainTaskCfg.newData = (o & 0x01) != 0;
    MainTaskCfg.clearOpLog = (o & 0x02) != 0;
    MainTaskCfg.noLinks = (o & 0x04) != 0;
    MainTaskCfg.option3 = (o & 0x08) != 0;
    MainTaskCfg.option6 = (o & 0x40) != 0;
  }
  // The screen objects consult bit 2 (simulation without links) too.
  StartOptions = init ? uint32_t(init->options & 0xFF) : 0;
  if (entries) {
    const uintptr_t kept = entries->kept2;
    *entries = MainTaskEntries{};
    entries->mainTask = MainTaskProc;
    entries->stationStatus = GetStationStatusForKernel;
    entries->kept2 = kept;
  }
  return 0;
}

// The port's kernel hands over its all-or-nothing FRAM write of several ranges after
// InitDll_MainTask (which forgets the one of an earlier run).
TAVREL_EXPORT void PanelRt_SetFramRangeWriter(WriteFramRangesFn write) { MainTaskCfg.writeFramRanges = write; }

// What the engine's tasks have seen, for tests that load the engine as the kernel does.
TAVREL_EXPORT void PanelRt_Probe(EngineProbe* out) {
  if (out) *out = ReadProbe();
}
