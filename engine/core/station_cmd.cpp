#include "engine/core/station_cmd.h"

#include <atomic>
#include <mutex>

#include "engine/core/engine_state.h"
#include "engine/core/main_task.h"
#include "engine/core/msg_post.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/req_routing.h"
#include "engine/core/sys_area.h"
#include "msg_id.h"
#include "platform/sync.h"

namespace {

StationCmdRec cmdRec{MSG_STATION_CMD, 0, 0, 0};
// Senders on several threads (MacroTask, MainTask) take turns over the whole fill, post and
// wait, so the record a link task reads never changes under it.
std::mutex cmdLock;

StationChangedRec changedRec{MSG_STATION_CHANGED, OBJ_STATION_TABLE};

std::atomic_ref<uint8_t> Busy() { return std::atomic_ref<uint8_t>(cmdRec.busy); }

bool SetEvent(uintptr_t e) { return e && reinterpret_cast<plat::Event*>(e)->IsSet(); }

// A driver that never answers must not hold its sender for ever: the waits end when the engine
// is asked to stop. IsSet leaves an auto-reset stop event set for the task's own loop.
bool StopAsked() {
  return SetEvent(Engine.macroExitReq) ||
         (MainTaskCfg.words.exitReq && MainTaskCfg.words.exitReq->IsSet());
}

// false when a stop came first.
bool WaitNotBusy(uint32_t stepMs) {
  while (Busy().load(std::memory_order_acquire) != 0) {
    if (StopAsked()) return false;
    PostSleep(stepMs);
  }
  return true;
}

// Hands the filled record to link n's task and waits until it has acted. Called with the lock.
void SendToLink(unsigned link, uint32_t stepMs) {
  Busy().store(1, std::memory_order_release);
  const int task = LinkTaskOf(link);
  while (!PostMsg(task, &cmdRec)) {
    if (StopAsked()) {
      Busy().store(0, std::memory_order_release);  // never handed over
      return;
    }
    PostSleep(stepMs);
  }
  WaitNotBusy(stepMs);
}

bool Fill(uint16_t station, uint8_t command) {
  if (!WaitNotBusy(50)) return false;
  cmdRec.station = station;
  cmdRec.command = command;
  return true;
}

const LinkRuntime* Runtime(unsigned link) {
  return link >= 1 && link <= EngineLinkCount ? PtrTable.Link(link - 1) : nullptr;
}

}  // namespace

const StationCmdRec& StationCmdRecord() { return cmdRec; }

void ResetStationCmd() {
  std::lock_guard<std::mutex> l(cmdLock);
  Busy().store(0, std::memory_order_release);
}

void SetStationEnabled(unsigned link, unsigned station, unsigned command) {
  const LinkRuntime* lr = Runtime(link);
  if (!lr) return;
  if (command > STATION_CMD_ENABLE) return;
  std::lock_guard<std::mutex> l(cmdLock);
  if (lr->w1.stationCount != 0 && (lr->w0.linkKind == 1 || station != 0)) {
    if (station > 255) return;
    uint8_t* b = StationStatusByte(link, station);
    if (!b || !Fill(static_cast<uint16_t>(station), static_cast<uint8_t>(command))) return;
    std::atomic_ref<uint8_t> byte(*b);
    if (command == STATION_CMD_DISABLE)
      byte.fetch_and(static_cast<uint8_t>(~STATION_TAKES_REQUESTS));
    else
      byte.fetch_or(STATION_TAKES_REQUESTS);
    PostMsg(PANEL_TASK_ID, &changedRec);
    return;
  }
  if (!Fill(0, static_cast<uint8_t>(command))) return;
  if (command == STATION_CMD_DISABLE)
    ClearSysBit(link);
  else
    SetSysBit(link);
  SendToLink(link, 50);
}

uint16_t GetStationStatus(unsigned link, unsigned station) {
  const LinkRuntime* lr = Runtime(link);
  if (!lr) return 0xFFFF;
  if (lr->w1.stationCount == 0) return LoadSysWordShared(LinkStatusWord(link));
  if (station > 255) return 0xFFFF;
  const uint8_t* p = StationStatusByte(link, station);
  if (!p) return 0xFFFF;  // beyond the link's own table
  const uint8_t b = std::atomic_ref<const uint8_t>(*p).load(std::memory_order_relaxed);
  if (!(b & STATION_FLAG_7)) return 22;
  if (!(b & STATION_TAKES_REQUESTS)) return 16;
  switch (b & STATION_STATE_MASK) {
    case 0: return 0;
    case 4: return 24;
    case 8: return 255;
    default: return 0xFFFF;
  }
}

void BroadcastLinkCmd() {
  for (unsigned n = 1; n <= EngineLinkCount; ++n) {
    const LinkRuntime* lr = Runtime(n);
    if (lr->w0.linkKind != 1 || LoadSysWordShared(LinkStatusWord(n)) != 0) continue;
    std::lock_guard<std::mutex> l(cmdLock);
    if (!Fill(0, STATION_CMD_BROADCAST)) return;
    SendToLink(n, 10);
  }
}
