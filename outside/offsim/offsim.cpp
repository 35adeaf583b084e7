// The offline simulation driver: its link task serves the device requests of one link from
// an in-memory device image. The kernel loads one copy of the library per link, so every
// static here belongs to one link. For now the task takes its start mail and follows the
// stop protocol; requests are served once request routing exists.
#include "offsim.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "task_binding.h"
#include "tavrel/export.h"

namespace {

constexpr size_t kDeviceWords = 65536;
constexpr size_t kDeviceBits = 65536;

std::mutex gLock;
SimDriverInit gInit{};
OffSimState gState;
std::vector<uint16_t> gWords;  // word area
std::vector<uint8_t> gBits;    // bit area, one byte per bit

intptr_t Setup(const char16_t* driverPath, intptr_t mode) {
  std::lock_guard<std::mutex> l(gLock);
  gState.setupMode = static_cast<int>(mode);
  size_t n = 0;
  if (driverPath)
    for (; driverPath[n] && n + 1 < std::size(gState.setupPath); ++n) gState.setupPath[n] = driverPath[n];
  gState.setupPath[n] = 0;
  return 0;
}

uint32_t LinkTask(void* param) {
  const TaskServiceBlock k = *static_cast<TaskServiceBlock*>(param);
  const TaskId self = static_cast<TaskId>(k.taskId);
  {
    std::lock_guard<std::mutex> l(gLock);
    gState.taskId = self;
    gState.running = true;
  }
  while (gInit.exitReq->Wait(0) != plat::WAIT_OBJECT_0) {
    if (uintptr_t mail = k.acceptMail(k.mailBoxes[self])) {
      const auto* rec = reinterpret_cast<const LinkStartMail*>(mail);
      if (rec->msgId == MSG_START) {
        std::lock_guard<std::mutex> l(gLock);
        gState.linkRuntime = rec->linkRuntime;
      }
    }
    k.delay(1);
  }
  {
    std::lock_guard<std::mutex> l(gLock);
    gState.running = false;
    gState.stopped = true;
  }
  gInit.exitAck->Set();
  return 0;
}

}  // namespace

TAVREL_EXPORT int InitDll(SimDriverInit* init, SimDriverEntries* entries) {
  std::lock_guard<std::mutex> l(gLock);
  gInit = *init;
  gState = OffSimState{};
  gState.instance = &gState;
  gState.unitWords = init->unitWords;
  gWords.assign(kDeviceWords, 0);
  gBits.assign(kDeviceBits, 0);
  gState.deviceWords = gWords.size();
  gState.deviceBits = gBits.size();
  entries->driverThread = LinkTask;
  entries->setup = Setup;
  return 0;
}

TAVREL_EXPORT void OffSim_State(OffSimState* out) {
  std::lock_guard<std::mutex> l(gLock);
  *out = gState;
}
