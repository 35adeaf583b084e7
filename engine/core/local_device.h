#pragma once
// The panel's own memory as link 0 names it: word areas, system words, the control-block copy,
// index registers, recipe memory and logger samples, each read and written through the local
// device types with their bounds.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Local device types (16-bit at byte 6 of a link-0 address).
enum LocalDevType : uint16_t {
  LDT_WORD0 = 0, LDT_WORD1 = 1, LDT_SYS = 2, LDT_PLC_CTRL = 3, LDT_DL_NEWEST = 4,
  LDT_RCP_BLOCK = 5, LDT_RCP_CUR_REC = 6, LDT_RCP_REC_NUMBERS = 7, LDT_CUR_BLOCK = 8, LDT_CUR_BLOCK_REC = 9,
  LDT_CUR_BLOCK_NUMBER = 10, LDT_CUR_REC_NUMBER = 11, LDT_INDEX16 = 12, LDT_INDEX32 = 17,
  LDT_DL_SAMPLE = 22, LDT_DL_COUNTER = 23, LDT_ALARM_WINDOW3 = 32, LDT_ALARM_WINDOW1 = 33,
  LDT_BIT_BASE = 256, LDT_BIT_LAST = 265, LDT_BITS_BASE = 512, LDT_BITS_LAST = 521,
};

// The request as the local reader and writer see it: the address, the data and its room, the
// status word to set and the screen of the requesting object (for the alarm-window types).
struct LocalReq {
  const uint8_t* desc;
  uint8_t* data;
  size_t capacity;
  uint16_t* status;  // may be null
  uint16_t screen;
};

// A local memory area as cells: its base (null when the area is missing), its cell count and
// the bytes per cell, from the table slots of its base and its last cell.
struct LocalCells {
  uint8_t* base = nullptr;
  size_t count = 0;
  size_t width = 2;
};
LocalCells LocalArea(size_t baseSlot, size_t lastSlot, size_t width = 2);

// The panel's word cells are read and written by several tasks at once (a cycle macro on
// MacroTask, PanelTask's trigger scans, the drivers' replies): each aligned 16-bit cell goes in
// one atomic step, so a reader sees a cell's old or new value, never half of each.
inline uint16_t LoadCell16(const uint8_t* p) {
  if (reinterpret_cast<uintptr_t>(p) % alignof(uint16_t) == 0)
    return std::atomic_ref<uint16_t>(*reinterpret_cast<uint16_t*>(const_cast<uint8_t*>(p)))
        .load(std::memory_order_relaxed);
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void StoreCell16(uint8_t* p, uint16_t v) {
  if (reinterpret_cast<uintptr_t>(p) % alignof(uint16_t) == 0)
    std::atomic_ref<uint16_t>(*reinterpret_cast<uint16_t*>(p)).store(v, std::memory_order_relaxed);
  else
    std::memcpy(p, &v, 2);
}
// `words` cells from a private buffer (any alignment) into shared cells, and back out.
inline void CopyCellsIn(uint8_t* cells, const void* from, size_t words) {
  const auto* in = static_cast<const uint8_t*>(from);
  for (size_t i = 0; i < words; ++i) {
    uint16_t v;
    std::memcpy(&v, in + 2 * i, 2);
    StoreCell16(cells + 2 * i, v);
  }
}
inline void CopyCellsOut(void* to, const uint8_t* cells, size_t words) {
  auto* out = static_cast<uint8_t*>(to);
  for (size_t i = 0; i < words; ++i) {
    const uint16_t v = LoadCell16(cells + 2 * i);
    std::memcpy(out + 2 * i, &v, 2);
  }
}

// 1 done (status 0), 0 refused (status untouched, nothing written).
int ReadLocalDevice(const LocalReq& q);
int WriteLocalDevice(const LocalReq& q);
// The record forms: a record that begins like a ReqSlot; a pool slot's room is its size byte.
int ReadLocalDevice(void* rec);
int WriteLocalDevice(void* rec);
// The LocalReq of a record (capacity: a pool slot's size byte, else the given room).
LocalReq LocalReqOf(void* rec, size_t capacity);

// The cell index a local address names, false when an index register it names is missing.
bool ResolveLocalIndex(const uint8_t* desc, uint64_t* index);

// System words through the language rule (word 317 only takes a language the project has).
int WriteSysWords(size_t first, const uint16_t* words, size_t count);
int WriteSysWordBit(size_t word, unsigned bit, int value);
int PostLanguageChange(uint16_t language);
// Plain names over the checked accessors of the system area.
uint16_t GetSysWord(size_t n);
uint16_t* GetSysWordAddr(size_t n);  // null outside the area
void SetSysWord(size_t n, uint16_t v);
