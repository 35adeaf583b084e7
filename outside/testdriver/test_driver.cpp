// A PLC driver for the kernel's and the routing's failure paths. Beside the library,
// "<library>.cfg" may hold lines "init=<InitDll's result>", "thread=0" (no thread procedure),
// "ack=never" (the thread ends on a stop request without acknowledging it), and for the
// requests it takes: "reply=<status>" (hex or decimal, e.g. 0x9000 or 0x8005; "none": keep
// the record and send nothing back) and "delay=<ms>" before each answer. It records every
// request record it got (TestDriver_Requests). A station command is read twice, the delay
// apart, and its busy byte cleared (not with "reply=none"); TestDriver_StationCmds gives them,
// the station-parameter commands of the station table's cells among them.
// Trigger-list requests (MSG_ACK) and trigger release records (MSG_RELEASE_SHARED) are held
// until the test returns them to PanelTask with TestDriver_ReturnHeld.
#include <dlfcn.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "msg_id.h"
#include "req_slot.h"
#include "link_change_rec.h"
#include "station_cmd_rec.h"
#include "task_binding.h"
#include "tavrel/export.h"

namespace {

struct Config {
  int initResult = 0;
  bool thread = true;
  bool ack = true;
  bool reply = true;
  uint16_t status = 0;
  uint32_t delayMs = 0;
};

DriverInit gInit{};
Config gConfig;
std::mutex gLock;
std::vector<void*> gRecs;  // the request records taken, in order
std::vector<uint32_t> gCmds;  // station << 16 | command << 8 | 1 when the record changed while read
std::vector<void*> gHeld;     // trigger lists and release records, oldest first
TaskServiceBlock gBlock{};

void ActOnStationCmd(const TaskServiceBlock& k, StationCmdRec* c) {
  const StationCmdRec first = *c;
  k.delay(gConfig.delayMs ? gConfig.delayMs : 2);
  const StationCmdRec again = *c;
  const bool changed = first.station != again.station || first.command != again.command;
  {
    std::lock_guard<std::mutex> l(gLock);
    gCmds.push_back(uint32_t(first.station) << 16 | uint32_t(first.command) << 8 | (changed ? 1 : 0));
  }
  if (gConfig.reply) std::atomic_ref<uint8_t>(c->busy).store(0, std::memory_order_release);
}

Config ReadConfig() {
  Config c;
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&ReadConfig), &info) || !info.dli_fname) return c;
  std::string path = info.dli_fname;
  if (path.size() > 3 && path.compare(path.size() - 3, 3, ".so") == 0) path.resize(path.size() - 3);
  std::ifstream in(path + ".cfg");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("init=", 0) == 0) c.initResult = std::stoi(line.substr(5));
    if (line == "thread=0") c.thread = false;
    if (line == "ack=never") c.ack = false;
    if (line == "reply=none") c.reply = false;
    else if (line.rfind("reply=", 0) == 0) c.status = static_cast<uint16_t>(std::stoul(line.substr(6), nullptr, 0));
    if (line.rfind("delay=", 0) == 0) c.delayMs = static_cast<uint32_t>(std::stoul(line.substr(6)));
  }
  return c;
}

uint32_t DriverThread(void* param) {
  const TaskServiceBlock k = *static_cast<TaskServiceBlock*>(param);
  const TaskId self = static_cast<TaskId>(k.taskId);
  {
    std::lock_guard<std::mutex> l(gLock);
    gBlock = k;
  }
  while (gInit.exitReq->Wait(0) != plat::WAIT_OBJECT_0) {
    k.acceptMail(k.mailBoxes[self]);  // the start mail: nothing to set up
    if (void* rec = k.acceptMsg(k.msgQueues[self])) {
      auto* r = static_cast<ReqSlot*>(rec);
      {
        std::lock_guard<std::mutex> l(gLock);
        gRecs.push_back(rec);
      }
      if (r->msgId == MSG_ACK || r->msgId == MSG_RELEASE_SHARED) {
        std::lock_guard<std::mutex> l(gLock);
        gHeld.push_back(rec);
        continue;
      }
      if (IsLinkChangeRec(rec)) {  // recorded above; taken at once
        std::atomic_ref<uint8_t>(static_cast<LinkChangeRec*>(rec)->busy).store(0, std::memory_order_release);
        continue;
      }
      if (r->msgId == MSG_STATION_CMD) {
        ActOnStationCmd(k, static_cast<StationCmdRec*>(rec));
        continue;
      }
      // A station-parameter command (214, not a program transfer to PanelTask) starts like a
      // station command: station, command and busy in word 1.
      if (r->msgId == MSG_FILE_DONE_214 && static_cast<uintptr_t*>(rec)[1] != uintptr_t(PANEL_TASK_ID)) {
        ActOnStationCmd(k, static_cast<StationCmdRec*>(rec));
        continue;
      }
      if (!gConfig.reply || !r->desc) continue;
      if (gConfig.delayMs) k.delay(gConfig.delayMs);
      r->st.status = gConfig.status;
      while (k.postMsg(k.msgQueues[r->desc[dad::kReplyTask]], rec) != KN_POST_STORED &&
             gInit.exitReq->Wait(0) != plat::WAIT_OBJECT_0)
        k.delay(10);
      continue;
    }
    k.delay(1);
  }
  if (gConfig.ack) gInit.exitAck->Set();
  return 0;
}

}  // namespace

TAVREL_EXPORT int InitDll(DriverInit* init, DriverEntries* entries) {
  gInit = *init;
  gConfig = ReadConfig();
  {
    std::lock_guard<std::mutex> l(gLock);
    gRecs.clear();
    gCmds.clear();
    gHeld.clear();
  }
  entries->driverThread = gConfig.thread ? DriverThread : nullptr;
  return gConfig.initResult;
}

// The records of the requests taken so far (up to max): the count of all of them.
TAVREL_EXPORT size_t TestDriver_Requests(void** out, size_t max) {
  std::lock_guard<std::mutex> l(gLock);
  for (size_t i = 0; i < gRecs.size() && i < max; ++i) out[i] = gRecs[i];
  return gRecs.size();
}

// The station commands acted on so far (up to max): the count of all of them.
TAVREL_EXPORT size_t TestDriver_StationCmds(uint32_t* out, size_t max) {
  std::lock_guard<std::mutex> l(gLock);
  for (size_t i = 0; i < gCmds.size() && i < max; ++i) out[i] = gCmds[i];
  return gCmds.size();
}

// Sends up to max of the held records with the id back to PanelTask (queue 1), oldest first:
// how many went back.
TAVREL_EXPORT size_t TestDriver_ReturnHeld(uintptr_t msgId, size_t max) {
  std::lock_guard<std::mutex> l(gLock);
  size_t sent = 0;
  for (auto it = gHeld.begin(); it != gHeld.end() && sent < max;) {
    if (*static_cast<uintptr_t*>(*it) != msgId || !gBlock.postMsg ||
        gBlock.postMsg(gBlock.msgQueues[PANEL_TASK_ID], *it) != KN_POST_STORED) {
      ++it;
      continue;
    }
    it = gHeld.erase(it);
    ++sent;
  }
  return sent;
}

// How many records with the id are held.
TAVREL_EXPORT size_t TestDriver_Held(uintptr_t msgId) {
  std::lock_guard<std::mutex> l(gLock);
  size_t n = 0;
  for (void* r : gHeld) n += *static_cast<uintptr_t*>(r) == msgId;
  return n;
}
