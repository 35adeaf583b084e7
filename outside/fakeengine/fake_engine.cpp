// A panel engine for the kernel's tests. MainTask takes its services, marks the non-volatile
// image, sets the started byte, sends the DLL task its start mail and waits for the answer;
// every task then polls its exit event and acknowledges. What the kernel handed over and the
// order of the steps are kept for the tests.
#include "fake_engine.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/time.h"
#include "tavrel/export.h"

namespace {

// Held around the updates of gRec and gSeq, because the entry points, the tasks and the tests'
// snapshot all reach them.
std::mutex gLock;
FakeEngineRecord gRec;
int gSeq = 0;
TaskServiceBlock gServices{};  // MainTask's copy; the other tasks read it after the start
DllStartMail gDllStart{MSG_START, nullptr, nullptr};
uintptr_t gProjectPtrTable[4];
uintptr_t gEngineServiceTable[3];

// The caller holds gLock. InitDll_MainTask sets the counter back to 0, so the first step recorded
// after it gets 1.
int NextSeq() { return ++gSeq; }

// The context words carry event pointers as integers. InitDll_PanelTask must have copied the
// context before a task calls this. A zero word gives a null event, which ExitRequested takes as
// no request.
plat::Event* Ev(size_t word) { return reinterpret_cast<plat::Event*>(gRec.ctx.word[word]); }

bool ExitRequested(plat::Event* e) { return e && e->Wait(0) == plat::WAIT_OBJECT_0; }

void Enter() {
  std::lock_guard<std::mutex> l(gLock);
  ++gRec.tasksRunning;
}

// The counters change before the event is set, so whoever waits for the acknowledgement and then
// takes a snapshot finds this task already counted as gone.
uint32_t Leave(plat::Event* ack) {
  {
    std::lock_guard<std::mutex> l(gLock);
    ++gRec.tasksAcknowledged;
    --gRec.tasksRunning;
  }
  if (ack) ack->Set();
  return 0;
}

uint32_t Loop(plat::Event* req, plat::Event* ack) {
  Enter();
  while (!ExitRequested(req)) plat::Sleep(5);
  return Leave(ack);
}

// The image size comes from the application data, and the marker fills the image's last bytes: an
// 8-byte marker in a 4096-byte image would start at 4088. A size below 512 leaves the image
// untouched.
void MarkNvImage(const MainTaskInit& mi) {
  if (!mi.nvData || !mi.appData) return;
  uint32_t n;
  std::memcpy(&n, mi.appData + 3056, 4);
  if (n >= 512) std::memcpy(mi.nvData + n - sizeof kFakeNvMarker, kFakeNvMarker, sizeof kFakeNvMarker);
}

uint32_t MainTask(void* param) {
  gServices = *static_cast<TaskServiceBlock*>(param);
  MainTaskInit mi;
  {
    std::lock_guard<std::mutex> l(gLock);
    mi = gRec.mainInit;
  }
  Enter();
  // Give a kernel that does not wait the chance to start PanelTask too early.
  plat::Sleep(20);
  MarkNvImage(mi);
  {
    std::lock_guard<std::mutex> l(gLock);
    gRec.mainStartedSeq = NextSeq();
  }
  // The release store pairs with PanelTask's acquire load and comes after the image is marked and
  // the number taken. A PanelTask started on seeing this byte therefore gets the higher number,
  // say 2 after 1; one started during the sleep above gets 1 and records the byte as it was then.
  std::atomic_ref<uint8_t>(*mi.mainTaskStarted).store(1, std::memory_order_release);

  // The mail travels by address, so it and its two tables are static and stay valid after this
  // task returns.
  gDllStart = {MSG_START, gProjectPtrTable, gEngineServiceTable};
  const TaskServiceBlock& k = gServices;
  while (k.postMail(k.mailBoxes[DLL_TASK_ID], reinterpret_cast<uintptr_t>(&gDllStart)) != KN_POST_STORED) {
    if (ExitRequested(mi.exitReq)) return Leave(mi.exitAck);
    k.delay(10);
  }
  // The bounded wait lets the exit event be polled between attempts; a time-out or a zero answer
  // just goes round again.
  for (;;) {
    if (ExitRequested(mi.exitReq)) return Leave(mi.exitAck);
    uint8_t status = 0;
    const uintptr_t answer = k.pendMail(k.mailBoxes[MAIN_TASK_ID], 30, &status);
    if (status == KN_PEND_TAKEN && answer != 0) {
      std::lock_guard<std::mutex> l(gLock);
      gRec.dllAnswer = answer;
      break;
    }
  }
  while (!ExitRequested(mi.exitReq)) k.delay(1);
  return Leave(mi.exitAck);
}

uint32_t PanelTask(void*) {
  {
    std::lock_guard<std::mutex> l(gLock);
    gRec.panelFirstSeq = NextSeq();
    gRec.panelSawStarted = std::atomic_ref<uint8_t>(*gRec.mainInit.mainTaskStarted).load(std::memory_order_acquire);
  }
  Enter();
  auto* ready = reinterpret_cast<uint8_t*>(gRec.ctx.word[EC_WINDOW_READY]);
  while (!ExitRequested(Ev(EC_PANEL_EXIT_REQ))) {
    const uint8_t r = std::atomic_ref<uint8_t>(*ready).load(std::memory_order_acquire);
    {
      std::lock_guard<std::mutex> l(gLock);
      gRec.windowReady = r;
    }
    plat::Sleep(5);
  }
  return Leave(Ev(EC_PANEL_EXIT_ACK));
}

uint32_t MacroTask(void*) { return Loop(Ev(EC_MACRO_EXIT_REQ), Ev(EC_MACRO_EXIT_ACK)); }
uint32_t FileOperationTask(void*) { return Loop(Ev(EC_FILE_OP_EXIT_REQ), Ev(EC_FILE_OP_EXIT_ACK)); }
uint32_t DialogTask(void*) { return Loop(Ev(EC_DIALOG_EXIT_REQ), Ev(EC_DIALOG_EXIT_ACK)); }
uint32_t SoundTask(void*) { return Loop(Ev(EC_SOUND_EXIT_REQ), Ev(EC_SOUND_EXIT_ACK)); }

int StationStatus(int, int, int) { return 0; }
intptr_t Identity(intptr_t v) { return v; }
intptr_t ScannerInput(intptr_t, intptr_t, intptr_t) { return 0; }

}  // namespace

TAVREL_EXPORT int InitDll_MainTask(MainTaskInit* init, MainTaskEntries* entries) {
  std::lock_guard<std::mutex> l(gLock);
  // Clears the whole record, including the context and the panel call count, so this entry must
  // run before InitDll_PanelTask.
  gRec = FakeEngineRecord{};
  gSeq = 0;
  ++gRec.initMainCalls;
  gRec.mainInit = *init;
  gRec.mainEntriesWord2 = entries->kept2;
  entries->mainTask = MainTask;
  entries->stationStatus = StationStatus;
  for (uintptr_t& w : entries->zero) w = 0;
  return 0;
}

TAVREL_EXPORT int InitDll_PanelTask(EngineCtx* ctx, PanelTaskEntries* entries) {
  std::lock_guard<std::mutex> l(gLock);
  ++gRec.initPanelCalls;
  gRec.ctx = *ctx;
  entries->panelTask = PanelTask;
  entries->macroTask = MacroTask;
  entries->fileOpTask = FileOperationTask;
  entries->dialogTask = DialogTask;
  entries->identity = reinterpret_cast<uintptr_t>(Identity);
  entries->soundTask = SoundTask;
  entries->zero10 = 0;
  entries->scannerInput = ScannerInput;
  for (uintptr_t& w : entries->zero) w = 0;
  return 0;
}

TAVREL_EXPORT void FakeEngine_Snapshot(FakeEngineRecord* out) {
  std::lock_guard<std::mutex> l(gLock);
  *out = gRec;
}
