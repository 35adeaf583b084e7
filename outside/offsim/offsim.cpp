// The offline simulation driver: its link task serves the device requests of one link from
// an in-memory device image. The kernel loads one copy of the library per link, so every
// static here belongs to one link.
//
// Device codes (byte 6 of the address): 0 the word image (address = word, count in words, two
// data bytes per word); 1 the bit image (address = bit, count in bits, 0 meaning 1, one data
// byte per bit, 0 or 1). Reads fill the data, writes store it, a read-modify-write applies the
// request's action between the two. The record goes back to its reply task (address byte 3)
// with status 0, or 0x8000 + OFFSIM_ERR_RANGE when the cells lie outside the image (or the
// code is unknown). The image sizes come from TAVREL_OFFSIM_WORDS and TAVREL_OFFSIM_BITS.
//
// Trigger lists (MSG_ACK) are kept and sent back; every TAVREL_OFFSIM_TRIGGER_MS (20) the
// leading records of each list are read, and a record whose data or status changed is posted
// to PanelTask (MSG_TRIGGER_DATA, or MSG_TRIGGER_GROUP for a group with a changed member). A
// release record (MSG_RELEASE_SHARED) drops the lists of its screen slot and goes back.
//
// A program transfer (message 214 of completion kind 15) keeps the last text written to the
// link and gives it back on a read, cut to the room the request names.
#include "offsim.h"

#include "gcode_xfer.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "msg_id.h"
#include "multi_addr.h"
#include "platform/time.h"
#include "req_slot.h"
#include "scr_triggers.h"
#include "link_change_rec.h"
#include "station_cmd_rec.h"
#include "task_binding.h"
#include "tavrel/export.h"

namespace {

constexpr size_t kDefaultWords = 65536;
constexpr size_t kDefaultBits = 65536;

std::mutex gLock;
SimDriverInit gInit{};
OffSimState gState;
std::vector<uint16_t> gWords;  // word image
std::vector<uint8_t> gBits;    // bit image, one byte per bit

// The trigger lists taken, and what each record last sent (thread of the link task only).
struct HeldList {
  RtTrigger* list[2];
  uint16_t reads[2];
  uint8_t slot;
};
std::vector<HeldList> gLists;
struct LastRead {
  const RtTrigger* rec;
  std::vector<uint8_t> data;
  uint16_t status;
};
std::vector<LastRead> gLast;

std::vector<uint8_t> gProgram;     // the last program text written
uint16_t gProgramStatus = 0;       // the status transfers are answered with

// A program transfer request: word 1 names PanelTask and word 2 the completion kind. (The
// station-parameter command, also 214, packs its station and command into word 1.)
bool IsProgramXfer(void* rec) {
  const auto* w = static_cast<const uintptr_t*>(rec);
  return w[1] == uintptr_t(PANEL_TASK_ID) && w[2] == GCODE_XFER_KIND;
}

void ServeProgram(GCodeXferMsg* m) {
  GCodeXferCtx* c = m->ctx;
  std::lock_guard<std::mutex> l(gLock);
  if (!c || !c->buffer) return;
  c->status = gProgramStatus;
  if (gProgramStatus != 0) return;
  if (c->direction == GCODE_XFER_WRITE) {
    gProgram.assign(c->buffer, c->buffer + c->size);
  } else {
    const size_t n = std::min<size_t>(gProgram.size(), c->size);
    if (n) std::memcpy(c->buffer, gProgram.data(), n);
    c->size = n;
  }
  ++gState.served;
}

size_t SizeSetting(const char* name, size_t fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  const unsigned long long n = std::strtoull(v, &end, 10);
  return end && *end == 0 && n > 0 && n <= (1u << 24) ? size_t(n) : fallback;
}

intptr_t Setup(const char16_t* driverPath, intptr_t mode) {
  std::lock_guard<std::mutex> l(gLock);
  gState.setupMode = static_cast<int>(mode);
  size_t n = 0;
  if (driverPath)
    for (; driverPath[n] && n + 1 < std::size(gState.setupPath); ++n) gState.setupPath[n] = driverPath[n];
  gState.setupPath[n] = 0;
  return 0;
}

// Reads the cells into data (or writes them from it); false when they lie outside the image.
bool Access(const uint8_t* desc, uint8_t* data, bool write) {
  const uint16_t code = dad::U16(desc, dad::kDevType);
  const size_t at = dad::U32(desc, dad::kAddress);
  size_t count = dad::U16(desc, dad::kCount);
  std::lock_guard<std::mutex> l(gLock);
  if (code == OFFSIM_DEV_WORDS) {
    if (at > gWords.size() || count > gWords.size() - at) return false;
    if (write)
      std::memcpy(gWords.data() + at, data, 2 * count);
    else
      std::memcpy(data, gWords.data() + at, 2 * count);
    return true;
  }
  if (code == OFFSIM_DEV_BITS) {
    count = std::max<size_t>(count, 1);
    if (at > gBits.size() || count > gBits.size() - at) return false;
    for (size_t i = 0; i < count; ++i) {
      if (write)
        gBits[at + i] = data[i] ? 1 : 0;
      else
        data[i] = gBits[at + i];
    }
    return true;
  }
  return false;
}

uint16_t Serve(ReqSlot* r) {
  const uint8_t* desc = r->desc;
  const uint8_t access = desc[dad::kAccess];
  if (!r->data) return REQ_STATUS_FAILED | OFFSIM_ERR_RANGE;
  if (access & dad::ACCESS_GROUP) {
    // A multi-address read: every entry's address into its own place; writes are not grouped.
    if (!(access & dad::ACCESS_READ) || (access & dad::ACCESS_WRITE)) return REQ_STATUS_FAILED | OFFSIM_ERR_RANGE;
    const auto* e = reinterpret_cast<const MultiAddrEntry*>(r->data);
    for (uint16_t i = 0, n = dad::U16(desc, dad::kCount); i < n; ++i)
      if (!e[i].desc || !e[i].data || !Access(e[i].desc, e[i].data, false)) return REQ_STATUS_FAILED | OFFSIM_ERR_RANGE;
    return REQ_STATUS_OK;
  }
  if ((access & dad::ACCESS_READ) && !Access(desc, r->data, false)) return REQ_STATUS_FAILED | OFFSIM_ERR_RANGE;
  if ((access & dad::ACCESS_READ) && (access & dad::ACCESS_WRITE)) {
    const uint8_t action = desc[dad::kAction];
    if (action == REQ_ACTION_TOGGLE)
      r->data[0] ^= 1;
    else if (r->valueAction)
      r->valueAction(action, r->st.dataType, r->data, r->operand, r->limit);
  }
  if ((access & dad::ACCESS_WRITE) && !Access(desc, r->data, true)) return REQ_STATUS_FAILED | OFFSIM_ERR_RANGE;
  return REQ_STATUS_OK;
}

// Bytes a read of the address fills.
size_t DataBytes(const uint8_t* desc) {
  const size_t count = dad::U16(desc, dad::kCount);
  return dad::U16(desc, dad::kDevType) == OFFSIM_DEV_WORDS ? 2 * count : std::max<size_t>(count, 1);
}

bool Detached(const RtTrigger& t) {
  return std::atomic_ref<const uint8_t>(t.slot).load(std::memory_order_relaxed) == RT_TRIGGER_DETACHED;
}

// Reads one single record into its data; true when data or status differ from the last read.
bool ReadTrigger(RtTrigger& t) {
  std::vector<uint8_t> now(DataBytes(t.projRec), 0);
  const uint16_t status = Access(t.projRec, now.data(), false) ? REQ_STATUS_OK : REQ_STATUS_FAILED | OFFSIM_ERR_RANGE;
  LastRead* last = nullptr;
  for (LastRead& l : gLast)
    if (l.rec == &t) last = &l;
  if (last && last->status == status && last->data == now) return false;
  if (!last) {
    gLast.push_back({&t, {}, 0});
    last = &gLast.back();
  }
  last->data = now;
  last->status = status;
  if (status == REQ_STATUS_OK) std::memcpy(t.cacheData, now.data(), now.size());
  std::atomic_ref<uint16_t>(t.status).store(status, std::memory_order_relaxed);
  return true;
}

void Reply(const TaskServiceBlock& k, int queue, void* rec);

void ScanTriggers(const TaskServiceBlock& k) {
  for (const HeldList& h : gLists)
    for (int l = 0; l < 2; ++l)
      for (uint16_t i = 0; h.list[l] && i < h.reads[l]; ++i) {
        RtTrigger& t = h.list[l][i];
        if (Detached(t) || !t.projRec) continue;
        bool changed = false;
        if (t.kind == RT_TRIGGER_GROUP) {
          for (uint16_t m = 0; t.firstMember && m < t.memberCount; ++m) changed |= ReadTrigger(t.firstMember[m]);
          if (changed) std::atomic_ref<uint16_t>(t.status).store(0, std::memory_order_relaxed);
        } else {
          changed = ReadTrigger(t);
        }
        if (changed) Reply(k, PANEL_TASK_ID, &t);
      }
}

void DropLists(uint8_t slot) {
  for (size_t i = 0; i < gLists.size();) {
    if (gLists[i].slot != slot) {
      ++i;
      continue;
    }
    for (int l = 0; l < 2; ++l)
      for (uint16_t j = 0; gLists[i].list[l] && j < gLists[i].reads[l]; ++j) {
        const RtTrigger* t = &gLists[i].list[l][j];
        std::erase_if(gLast, [&](const LastRead& r) {
          return r.rec == t || (t->kind == RT_TRIGGER_GROUP && r.rec >= t->firstMember && r.rec < t->firstMember + t->memberCount);
        });
      }
    gLists.erase(gLists.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void Reply(const TaskServiceBlock& k, int queue, void* rec) {
  // The reply task drains its queue; a full one is tried again until the link is stopped.
  while (k.postMsg(k.msgQueues[queue], rec) != KN_POST_STORED) {
    if (gInit.exitReq->Wait(0) == plat::WAIT_OBJECT_0) return;
    k.delay(10);
  }
}

uint32_t LinkTask(void* param) {
  const TaskServiceBlock k = *static_cast<TaskServiceBlock*>(param);
  const TaskId self = static_cast<TaskId>(k.taskId);
  {
    std::lock_guard<std::mutex> l(gLock);
    gState.taskId = self;
    gState.running = true;
  }
  const uint32_t scanMs = static_cast<uint32_t>(SizeSetting("TAVREL_OFFSIM_TRIGGER_MS", 20));
  uint32_t lastScan = plat::GetTickCount();
  while (gInit.exitReq->Wait(0) != plat::WAIT_OBJECT_0) {
    if (uintptr_t mail = k.acceptMail(k.mailBoxes[self])) {
      const auto* rec = reinterpret_cast<const LinkStartMail*>(mail);
      if (rec->msgId == MSG_START) {
        std::lock_guard<std::mutex> l(gLock);
        gState.linkRuntime = rec->linkRuntime;
      }
    }
    if (void* rec = k.acceptMsg(k.msgQueues[self])) {
      auto* r = static_cast<ReqSlot*>(rec);
      switch (r->msgId) {
        case MSG_ACK: {  // trigger lists: kept, then the request goes back
          const auto* q = static_cast<const TriggerListReq*>(rec);
          gLists.push_back({{q->listA, q->listB}, {q->readCountA, q->readCountB}, q->slot});
          Reply(k, PANEL_TASK_ID, rec);
          break;
        }
        case MSG_RELEASE_SHARED:
          DropLists(static_cast<const TriggerReleaseRec*>(rec)->slot);
          Reply(k, PANEL_TASK_ID, rec);
          break;
        case MSG_TRIGGER_DATA: case MSG_TRIGGER_GROUP: {  // a record read again at once
          auto* t = static_cast<RtTrigger*>(rec);
          if (t->kind == RT_TRIGGER_SINGLE && t->projRec && !Detached(*t)) {
            ReadTrigger(*t);
            Reply(k, PANEL_TASK_ID, rec);
          }
          break;
        }
        case MSG_FILE_DONE_214:
          if (IsProgramXfer(rec)) {
            auto* m = static_cast<GCodeXferMsg*>(rec);
            ServeProgram(m);
            Reply(k, int(m->replyTask), rec);
          } else if (IsLinkChangeRec(rec)) {  // station parameters: nothing to reconnect
            {
              std::lock_guard<std::mutex> l(gLock);
              ++gState.linkChanges;
            }
            std::atomic_ref<uint8_t>(static_cast<LinkChangeRec*>(rec)->busy).store(0, std::memory_order_release);
          }
          break;
        case MSG_STATION_CMD:  // no stations to act on: done at once
          std::atomic_ref<uint8_t>(static_cast<StationCmdRec*>(rec)->busy).store(0, std::memory_order_release);
          break;
        default:
          if (!r->desc) break;
          r->st.status = Serve(r);
          {
            std::lock_guard<std::mutex> l(gLock);
            ++gState.served;
          }
          Reply(k, r->desc[dad::kReplyTask], rec);
      }
      continue;
    }
    if (plat::GetTickCount() - lastScan >= scanMs) {
      lastScan = plat::GetTickCount();
      ScanTriggers(k);
    }
    k.delay(1);
  }
  gLists.clear();
  gLast.clear();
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
  gWords.assign(SizeSetting("TAVREL_OFFSIM_WORDS", kDefaultWords), 0);
  gBits.assign(SizeSetting("TAVREL_OFFSIM_BITS", kDefaultBits), 0);
  gProgram.clear();
  gProgramStatus = 0;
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

// Tests look into and preset the images: n words from at (false outside).
TAVREL_EXPORT bool OffSim_Words(size_t at, uint16_t* out, size_t n, bool write) {
  std::lock_guard<std::mutex> l(gLock);
  if (at > gWords.size() || n > gWords.size() - at) return false;
  if (write)
    std::memcpy(gWords.data() + at, out, 2 * n);
  else
    std::memcpy(out, gWords.data() + at, 2 * n);
  return true;
}

// The same for n bits of the bit image, one byte each (0 or 1).
TAVREL_EXPORT bool OffSim_Bits(size_t at, uint8_t* bits, size_t n, bool write) {
  std::lock_guard<std::mutex> l(gLock);
  if (at > gBits.size() || n > gBits.size() - at) return false;
  for (size_t i = 0; i < n; ++i) {
    if (write)
      gBits[at + i] = bits[i] ? 1 : 0;
    else
      bits[i] = gBits[at + i];
  }
  return true;
}

// Tests read the program text last written (its size back; at most cap bytes copied) and set
// the text and the status that the next transfers get.
TAVREL_EXPORT size_t OffSim_Program(uint8_t* out, size_t cap) {
  std::lock_guard<std::mutex> l(gLock);
  if (out && !gProgram.empty()) std::memcpy(out, gProgram.data(), std::min(cap, gProgram.size()));
  return gProgram.size();
}
TAVREL_EXPORT void OffSim_SetProgram(const uint8_t* text, size_t n, uint16_t status) {
  std::lock_guard<std::mutex> l(gLock);
  if (text)
    gProgram.assign(text, text + n);
  else
    gProgram.clear();
  gProgramStatus = status;
}
