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
#include "offsim.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "msg_id.h"
#include "multi_addr.h"
#include "req_slot.h"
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
        case MSG_ACK: Reply(k, PANEL_TASK_ID, rec); break;  // trigger lists: taken, nothing to read
        case MSG_RELEASE_SHARED: break;  // no shared data here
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
  gWords.assign(SizeSetting("TAVREL_OFFSIM_WORDS", kDefaultWords), 0);
  gBits.assign(SizeSetting("TAVREL_OFFSIM_BITS", kDefaultBits), 0);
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
