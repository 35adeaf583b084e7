// The request pool: 32 slots, 16 inline data bytes each, and one shared 160-byte buffer for
// the one request at a time that carries more.
#include <cstring>
#include <mutex>

#include "engine/core/req_routing.h"
#include "engine/text/scaling.h"

namespace {

struct Pool {
  std::mutex lock;
  ReqSlot slot[REQ_POOL_SLOTS];
  bool free[REQ_POOL_SLOTS];
  uintptr_t* owner[REQ_POOL_SLOTS];
  int cursor = 0;
  uint8_t shared[REQ_SHARED_BUF_BYTES];
  bool sharedFree = true;
};
Pool pool;

intptr_t PoolValueAction(uint8_t action, uint8_t type, uint8_t* data, uintptr_t operand, uintptr_t limit) {
  ConvertValue_byDataType(action, type, data, static_cast<uint32_t>(operand), static_cast<uint32_t>(limit));
  return 0;
}

int IndexOf(const void* rec) {
  const auto* p = static_cast<const ReqSlot*>(rec);
  if (p < pool.slot || p >= pool.slot + REQ_POOL_SLOTS) return -1;
  return static_cast<int>(p - pool.slot);
}

}  // namespace

void InitReqPool() {
  std::lock_guard<std::mutex> l(pool.lock);
  for (int i = 0; i < REQ_POOL_SLOTS; ++i) {
    pool.slot[i] = ReqSlot{};
    pool.slot[i].fl.slotIndex = static_cast<uint8_t>(i);
    pool.slot[i].valueAction = PoolValueAction;
    pool.free[i] = true;
    pool.owner[i] = nullptr;
  }
  pool.cursor = 0;
  pool.sharedFree = true;
  // MainTask starts here; the local execution and its sender reach PanelTask and MainTask's
  // dispatcher through their seams.
  InstallRequestSeams();
}

int AllocReqSlot(size_t size) {
  if (size > REQ_SHARED_BUF_BYTES) return -1;
  std::lock_guard<std::mutex> l(pool.lock);
  const bool large = size > REQ_INLINE_DATA;
  if (large && !pool.sharedFree) return -1;
  int i = pool.cursor;
  for (int tried = 0; tried < REQ_POOL_SLOTS; ++tried, i = (i + 1) % REQ_POOL_SLOTS) {
    if (!pool.free[i]) continue;
    ReqSlot& s = pool.slot[i];
    if (large) pool.sharedFree = false;
    s.data = large ? pool.shared : s.inlineData;
    pool.free[i] = false;
    s.fl.dataSize = static_cast<uint8_t>(size);
    pool.cursor = (i + 1) % REQ_POOL_SLOTS;
    return i;
  }
  pool.cursor = i;
  return -1;
}

ReqSlot* AllocReqSlotAddr(size_t size) {
  const int i = AllocReqSlot(size);
  return i < 0 ? nullptr : &pool.slot[i];
}

ReqSlot* AllocReqBuf(int size, uintptr_t* owner) {
  // Never fewer than 4 bytes: the callers that name a smaller size write a 32-bit word.
  const int i = AllocReqSlot(size_t(size > 4 ? size : 4));
  if (i < 0) return nullptr;
  std::lock_guard<std::mutex> l(pool.lock);
  pool.owner[i] = owner;
  return &pool.slot[i];
}

int FreeReqSlot(ReqSlot* slot) {
  const int i = IndexOf(slot);
  if (i < 0) return -1;
  std::lock_guard<std::mutex> l(pool.lock);
  // A second free of one slot would give away the shared buffer another request now holds.
  if (pool.free[i]) return -1;
  pool.free[i] = true;
  pool.cursor = i;
  if (pool.slot[i].fl.dataSize > REQ_INLINE_DATA) pool.sharedFree = true;
  if (uintptr_t* o = pool.owner[i]) {
    *o = 0;
    pool.owner[i] = nullptr;
  }
  return i;
}

void DropReqOwnersIn(const void* begin, size_t bytes) {
  const auto* lo = static_cast<const uint8_t*>(begin);
  std::lock_guard<std::mutex> l(pool.lock);
  for (uintptr_t*& o : pool.owner) {
    const auto* p = reinterpret_cast<const uint8_t*>(o);
    if (o && lo && p >= lo && p < lo + bytes) o = nullptr;
  }
}

ReqSlot* ReqPoolSlot(int index) { return index >= 0 && index < REQ_POOL_SLOTS ? &pool.slot[index] : nullptr; }
bool IsReqPoolSlot(const void* rec) { return IndexOf(rec) >= 0; }
int ReqPoolCursor() {
  std::lock_guard<std::mutex> l(pool.lock);
  return pool.cursor;
}
bool ReqPoolSlotFree(int index) {
  std::lock_guard<std::mutex> l(pool.lock);
  return index >= 0 && index < REQ_POOL_SLOTS && pool.free[index];
}
