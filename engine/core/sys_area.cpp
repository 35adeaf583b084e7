// System words: checked access, the handle-id table, link words, the user level and the
// file-operation status.
#include "engine/core/sys_area.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <cstdint>
#include <mutex>

#include "engine/core/engine_state.h"
#include "engine/core/main_task.h"
#include "engine/core/msg_post.h"
#include "engine/core/neighbours.h"
#include "msg_id.h"
#include "platform/time.h"

namespace {

std::atomic<uint8_t*> areaBase{nullptr};
std::atomic<size_t> areaWords{0};

bool Fits(size_t byte, size_t n) {
  const size_t bytes = areaWords.load(std::memory_order_acquire) * 2;
  return areaBase.load(std::memory_order_acquire) && byte <= bytes && n <= bytes - byte;
}

}  // namespace

void BindSysArea(uint8_t* base, size_t words) {
  areaWords.store(base ? words : 0, std::memory_order_release);
  areaBase.store(base, std::memory_order_release);
}

size_t SysAreaWords() { return areaWords.load(std::memory_order_acquire); }

bool ReadSysBytes(size_t b, void* dst, size_t n) {
  if (!Fits(b, n)) {
    std::memset(dst, 0, n);
    return false;
  }
  // The system words are shared by the engine's tasks: each byte is read and written whole.
  const uint8_t* from = areaBase.load(std::memory_order_relaxed) + b;
  auto* to = static_cast<uint8_t*>(dst);
  for (size_t i = 0; i < n; ++i)
    to[i] = std::atomic_ref<const uint8_t>(from[i]).load(std::memory_order_relaxed);
  return true;
}

bool WriteSysBytes(size_t b, const void* src, size_t n) {
  if (!Fits(b, n)) return false;
  uint8_t* to = areaBase.load(std::memory_order_relaxed) + b;
  const auto* from = static_cast<const uint8_t*>(src);
  for (size_t i = 0; i < n; ++i) std::atomic_ref<uint8_t>(to[i]).store(from[i], std::memory_order_relaxed);
  return true;
}

uint8_t ReadSysByte(size_t b) {
  uint8_t v;
  ReadSysBytes(b, &v, 1);
  return v;
}
bool WriteSysByte(size_t b, uint8_t v) { return WriteSysBytes(b, &v, 1); }

uint16_t ReadSysWord(size_t n) {
  uint16_t v;
  ReadSysBytes(2 * n, &v, 2);
  return v;
}
bool WriteSysWord(size_t n, uint16_t v) { return WriteSysBytes(2 * n, &v, 2); }

uint16_t LoadSysWordShared(size_t n) {
  if (!Fits(2 * n, 2)) return 0;
  return std::atomic_ref<uint16_t>(*reinterpret_cast<uint16_t*>(areaBase.load(std::memory_order_acquire) + 2 * n))
      .load(std::memory_order_acquire);
}
void StoreSysWordShared(size_t n, uint16_t v) {
  if (!Fits(2 * n, 2)) return;
  std::atomic_ref<uint16_t>(*reinterpret_cast<uint16_t*>(areaBase.load(std::memory_order_acquire) + 2 * n))
      .store(v, std::memory_order_release);
}

uint32_t ReadSysWord32(size_t n) {
  uint32_t v;
  ReadSysBytes(2 * n, &v, 4);
  return v;
}
bool WriteSysWord32(size_t n, uint32_t v) { return WriteSysBytes(2 * n, &v, 4); }

size_t LinkStatusWord(unsigned n) { return n <= 128 ? SW_LINK_STATUS_LOW + n : SW_LINK_STATUS_HIGH + n; }

namespace {
std::pair<size_t, uint16_t> EnableBitOf(unsigned n) {
  const unsigned i = n <= 128 ? n - 1 : n - 129;
  return {(n <= 128 ? SW_LINK_ENABLE_LOW : SW_LINK_ENABLE_HIGH) + i / 16, uint16_t(1u << (i % 16))};
}
}  // namespace

bool SetLinkEnableBit(unsigned n, bool on) {
  if (n < 1 || n > MAX_PLC_LINKS) return false;
  auto [word, mask] = EnableBitOf(n);
  const uint16_t v = ReadSysWord(word);
  return WriteSysWord(word, on ? uint16_t(v | mask) : uint16_t(v & ~mask));
}

bool GetLinkEnableBit(unsigned n) {
  if (n < 1 || n > MAX_PLC_LINKS) return false;
  auto [word, mask] = EnableBitOf(n);
  return (ReadSysWord(word) & mask) != 0;
}

// ---- Handle ids ---------------------------------------------------------------------------------
namespace {

constexpr size_t kHandleSlots = 64;
constexpr size_t kNoWord = SIZE_MAX;
struct HandleSlot {
  EngineHandleKind kind{};
  void* object = nullptr;
  size_t word = kNoWord;  // the system word the id was set in, if any
  size_t bytes = 0;       // a buffer's size; 0 when not known
};
std::mutex handleLock;
std::array<HandleSlot, kHandleSlots> handles;  // id = index + 1

uint32_t Register(EngineHandleKind kind, void* object, size_t word, size_t bytes = 0) {
  if (!object) return 0;
  std::lock_guard<std::mutex> l(handleLock);
  for (size_t i = 0; i < kHandleSlots; ++i)
    if (!handles[i].object) {
      handles[i] = {kind, object, word, bytes};
      return static_cast<uint32_t>(i + 1);
    }
  return 0;
}

// An id set in word n stops naming its object once the word is cleared or set again, so the
// slot neither leaks nor names a freed object when the old value is written back.
void ReleaseWordHandles(size_t n, uint32_t keep = 0) {
  std::lock_guard<std::mutex> l(handleLock);
  for (size_t i = 0; i < kHandleSlots; ++i)
    if (handles[i].object && handles[i].word == n && i + 1 != keep) handles[i] = {};
}

}  // namespace

uint32_t RegisterEngineHandle(EngineHandleKind kind, void* object) { return Register(kind, object, kNoWord); }

void* LookupEngineHandle(EngineHandleKind kind, uint32_t id) {
  if (id == 0 || id > kHandleSlots) return nullptr;
  std::lock_guard<std::mutex> l(handleLock);
  const HandleSlot& s = handles[id - 1];
  return s.kind == kind ? s.object : nullptr;
}

void ReleaseEngineHandle(uint32_t id) {
  if (id == 0 || id > kHandleSlots) return;
  std::lock_guard<std::mutex> l(handleLock);
  handles[id - 1] = {};
}

void ReleaseAllEngineHandles() {
  std::lock_guard<std::mutex> l(handleLock);
  handles.fill({});
}

void* SysHandleWord(size_t n, EngineHandleKind kind) { return LookupEngineHandle(kind, ReadSysWord32(n)); }

void* SysHandleBuffer(size_t n, EngineHandleKind kind, size_t sizeWord, size_t unit, size_t* room) {
  *room = 0;
  const uint32_t id = ReadSysWord32(n);
  if (id == 0 || id > kHandleSlots) return nullptr;
  std::lock_guard<std::mutex> l(handleLock);
  const HandleSlot& s = handles[id - 1];
  if (s.kind != kind || !s.object) return nullptr;
  *room = std::min<size_t>(ReadSysWord32(sizeWord), s.bytes / unit);
  return s.object;
}

bool SetSysHandleWord(size_t n, EngineHandleKind kind, void* object, size_t bytes) {
  const uint32_t id = Register(kind, object, n, bytes);
  if (object && !id) return false;
  if (!WriteSysWord32(n, id)) {
    ReleaseEngineHandle(id);
    return false;
  }
  ReleaseWordHandles(n, id);
  return true;
}

// The id is dropped with the word: the object itself belongs to whoever made it.
void ClearSysHandleWord(size_t n) {
  WriteSysWord32(n, 0);
  ReleaseWordHandles(n);
}

// ---- Users and file status ---------------------------------------------------------------------
namespace {
uintptr_t refreshBaseScr[2] = {MSG_REFRESH_BASE_SCR, 0};
constexpr int kRefreshTries = 10000 / 30;  // about 10 s
}

int SetUserLevel(uint32_t user, uint32_t level) {
  WriteSysWord(SW_USER_LEVEL, static_cast<uint16_t>(level));
  if (user == USER_INIT)
    WriteSysWord(SW_CURRENT_USER, 0);
  else if (user == USER_DEVELOPER)
    WriteSysWord(SW_CURRENT_USER, 33);
  else if (user < 32)
    WriteSysWord(SW_CURRENT_USER, static_cast<uint16_t>(user + 1));
  // No box: PanelTask drains its queue, so the refresh gets in within a few tries. A queue that
  // stays full (PanelTask itself asking, or stopping) is given up after a bounded time.
  if (KernelServices.postMsg)
    for (int tries = 0; tries < kRefreshTries; ++tries) {
      if (KernelServices.postMsg(KernelServices.msgQueues[PANEL_TASK_ID], refreshBaseScr) == KN_POST_STORED) break;
      if (TaskStopRequested()) break;
      plat::Sleep(30);
    }
  ReportUserToSysRegs(user, level);
  if (user != USER_INIT) SendUserNotice(level != 0);
  return 1;
}

int SetFileOpStatus(int32_t status, int32_t detail) {
  WriteSysWord(SW_FILE_OP_STATUS, static_cast<uint16_t>(status));
  WriteSysWord(SW_FILE_OP_DETAIL, static_cast<uint16_t>(detail));
  return 0;
}

// ---- Stations -----------------------------------------------------------------------------------
namespace {
constexpr size_t kDescLink = 2, kDescStation = 4;
}

uint8_t* GetStationStatusAddr(const uint8_t* desc) {
  if (!desc) return nullptr;
  const unsigned link = desc[kDescLink];
  uint16_t station;
  std::memcpy(&station, desc + kDescStation, 2);
  if (station & 0x8000) {
    const auto* regs = reinterpret_cast<const uint16_t*>(PtrTable.slot[PPT_INDEX_REGS16]);
    const size_t reg = station & 0x7FFF;
    if (!regs || reg > PtrTable.slot[PPT_LAST_INDEX_REG16]) return nullptr;
    uint16_t v;
    std::memcpy(&v, regs + reg, 2);
    station = v;
  }
  return StationStatusByte(link, station);
}
