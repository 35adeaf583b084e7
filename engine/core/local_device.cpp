// The local device types over the panel's own areas. Every count and address comes from the
// project, a PLC or a macro, so each access is bounded by its area and by the room of the
// request's data; a refused access changes nothing.
#include "engine/core/local_device.h"

#include <algorithm>
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/local_device_waiting.h"
#include "engine/core/msg_post.h"
#include "engine/core/project_tables.h"
#include "engine/core/rcp_memory.h"
#include "engine/core/req_routing.h"
#include "engine/core/sys_area.h"
#include "msg_id.h"
#include "project_records.h"

namespace {

using Cells = LocalCells;

// Shorthand for LocalArea with 16-bit cells as the default.
Cells Area(size_t baseSlot, size_t lastSlot, size_t width = 2) { return LocalArea(baseSlot, lastSlot, width); }

Cells SysCells() { return Area(PPT_SYS_AREA, PPT_LAST_SYS_WORD); }

// Alarm notification window k (0-7) of the requesting screen: 8021-8028 or 8121-8128.
int AlarmWindowOf(uint16_t screen) {
  if (screen >= 8021 && screen <= 8028) return screen - 8021;
  if (screen >= 8121 && screen <= 8128) return screen - 8121;
  return -1;
}

// A part of the system words as an area of its own, so index 0 means word first. It is empty if
// the part does not fit whole.
Cells SysRange(size_t first, size_t n) {
  Cells s = SysCells();
  if (first + n > s.count) return {};
  return {s.base + 2 * first, n, 2};
}

// The word area of a word type or of a bit type's word, empty when it has none.
Cells WordCells(unsigned type, uint16_t screen) {
  switch (type) {
    case LDT_WORD0: return Area(PPT_WORD_AREA0, PPT_LAST_WORD_AREA0);
    case LDT_WORD1: return Area(PPT_WORD_AREA1, PPT_LAST_WORD_AREA1);
    case LDT_SYS: return SysCells();
    case LDT_PLC_CTRL: return Area(PPT_PLC_CTRL_WORDS, PPT_LAST_PLC_CTRL_WORD);
    case LDT_INDEX16: return Area(PPT_INDEX_REGS16, PPT_LAST_INDEX_REG16);
    case LDT_ALARM_WINDOW3: {
      const int k = AlarmWindowOf(screen);
      // Three words per window from 790 on: window 2 has 796 to 798. The eight windows end at 813,
      // right before the single words that start at 814.
      return k < 0 ? Cells{} : SysRange(790 + 3 * size_t(k), 3);
    }
    case LDT_ALARM_WINDOW1: {
      const int k = AlarmWindowOf(screen);
      return k < 0 ? Cells{} : SysRange(814 + size_t(k), 1);
    }
    default: return {};
  }
}

uint8_t LoggerIndex(const uint8_t* desc) { return DlIndexOfId(static_cast<uint8_t>(dad::U16(desc, dad::kBlock))); }

// Sample words of the logger a desc names (types 22 and 23), empty when none.
Cells LoggerCells(unsigned type, const uint8_t* desc) {
  const uint8_t logger = LoggerIndex(desc);
  if (logger == 255) return {};
  size_t n = 0;
  uint16_t* p = type == LDT_DL_SAMPLE ? DlSampleWords(logger, &n) : DlRunCounter(logger);
  if (type == LDT_DL_COUNTER) n = p ? 1 : 0;
  return p ? Cells{reinterpret_cast<uint8_t*>(p), n, 2} : Cells{};
}

// Compares n with the space left instead of adding, so a huge index cannot wrap around. A count of
// 0 is accepted up to and including the end of the area.
bool Inside(const Cells& c, uint64_t index, uint64_t n) { return c.base && index <= c.count && n <= c.count - index; }

// Called only after success: a refused request keeps whatever status it had, and callers need not
// supply one.
void Done(const LocalReq& q) {
  if (q.status) *q.status = REQ_STATUS_OK;
}

uint16_t Load16(const uint8_t* p) { return LoadCell16(p); }
void Store16(uint8_t* p, uint16_t v) { StoreCell16(p, v); }

// A bit array: ceil(n / 16) whole words unpacked from bit 0, 16 bytes each.
void UnpackWords(const uint16_t* words, size_t n, uint8_t* out) {
  for (size_t w = 0; w < n; ++w)
    for (unsigned b = 0; b < 16; ++b) out[16 * w + b] = (words[w] >> b) & 1;
}

// Bit and bit-array types name the areas of the word types 256 and 512 below them.
unsigned WordTypeOf(unsigned type) {
  return type >= LDT_BITS_BASE ? type - LDT_BITS_BASE : type >= LDT_BIT_BASE ? type - LDT_BIT_BASE : type;
}

// The recipe block and whether a type means "the current block" (types 8, 9, 264, 265, 520, 521).
unsigned RcpBlockOf(unsigned type, const uint8_t* desc) {
  const unsigned t = WordTypeOf(type);
  return t == 8 || t == 9 ? RcpBlocks().curBlock : desc[dad::kBlock];
}
// Types 6 and 9 address the current record and are served by the Cur functions; the other recipe
// types address the block as a whole.
bool CurRecordType(unsigned type) {
  const unsigned t = WordTypeOf(type);
  return t == 6 || t == 9;
}

// Refuses a request whose data has no room for count words before looking at its type. Single
// values are served here directly, areas through their bounds, and recipe data by the recipe
// functions, which take byte counts.
int ReadWords(const LocalReq& q, unsigned type, uint64_t index, uint16_t count) {
  const uint64_t bytes = 2 * uint64_t(count);
  if (bytes > q.capacity) return 0;
  switch (type) {
    case LDT_DL_NEWEST: {
      const uint8_t id = static_cast<uint8_t>(dad::U16(q.desc, dad::kBlock));
      // Words are gathered here first, because each is looked up on its own and a later one may be
      // missing; the request's data then stays unchanged. Reads of more than 256 words are
      // refused.
      uint16_t tmp[256];
      if (count > std::size(tmp)) return 0;
      for (uint16_t k = 0; k < count; ++k) {
        uint16_t* p = nullptr;
        if (index + k > 0xFFFF || !GetDlNewestWordPtr(id, static_cast<uint32_t>(index + k), &p) || !p) return 0;
        tmp[k] = *p;
      }
      std::memcpy(q.data, tmp, bytes);
      return 1;
    }
    case LDT_RCP_BLOCK: case LDT_CUR_BLOCK:
      return index <= UINT32_MAX && ReadRcpWords(RcpBlockOf(type, q.desc), uint32_t(index), uint32_t(bytes), q.data);
    case LDT_RCP_CUR_REC: case LDT_CUR_BLOCK_REC:
      return index <= UINT32_MAX && ReadCurRcpWords(RcpBlockOf(type, q.desc), uint32_t(index), uint32_t(bytes), q.data);
    case LDT_RCP_REC_NUMBERS: {
      // The index is a block number here, and the words read are the current record numbers of
      // consecutive blocks.
      if (index > RCP_BLOCKS || count > RCP_BLOCKS - index) return 0;
      for (uint16_t k = 0; k < count; ++k) Store16(q.data + 2 * k, RcpBlocks().block[index + k].curRecord);
      return 1;
    }
    case LDT_CUR_BLOCK_NUMBER:
      // There is only one such value; a count of 0 succeeds and writes nothing.
      if (count > 1) return 0;
      if (count) Store16(q.data, RcpBlocks().curBlock);
      return 1;
    case LDT_CUR_REC_NUMBER: {
      if (count > 1) return 0;
      const unsigned b = RcpBlocks().curBlock;
      // The current block number is used as an array index, so it is checked first.
      if (b >= RCP_BLOCKS) return 0;
      if (count) Store16(q.data, RcpBlocks().block[b].curRecord);
      return 1;
    }
    case LDT_INDEX32: {
      // Counted in 16-bit halves: an odd count still needs the register its last half is in.
      const Cells c = Area(PPT_INDEX_REGS32, PPT_LAST_INDEX_REG32, 4);
      // Registers are 4 bytes and count is in halves: 3 halves need 2 registers, though only 6
      // bytes are copied.
      if (!Inside(c, index, (uint64_t(count) + 1) / 2)) return 0;
      std::memcpy(q.data, c.base + 4 * index, bytes);
      return 1;
    }
    case LDT_DL_SAMPLE: case LDT_DL_COUNTER: {
      const Cells c = LoggerCells(type, q.desc);
      if (!Inside(c, index, count)) return 0;
      std::memcpy(q.data, c.base + 2 * index, bytes);
      return 1;
    }
    default: {
      const Cells c = WordCells(type, q.screen);
      if (!Inside(c, index, count)) return 0;
      CopyCellsOut(q.data, c.base + 2 * index, count);
      return 1;
    }
  }
}

// The 16-bit word a bit type names (types 256-260), null outside.
const uint8_t* BitWord(unsigned type, const LocalReq& q, uint64_t index) {
  const unsigned t = type - LDT_BIT_BASE;
  if (t == 4) {
    uint16_t* p = nullptr;
    const uint8_t id = static_cast<uint8_t>(dad::U16(q.desc, dad::kBlock));
    return index <= 0xFFFF && GetDlNewestWordPtr(id, uint32_t(index), &p) ? reinterpret_cast<uint8_t*>(p) : nullptr;
  }
  const Cells c = WordCells(t, q.screen);
  return Inside(c, index, 1) ? c.base + 2 * index : nullptr;
}

// Gives one byte, 0 or 1. Bits 16 to 31 are accepted and read as 0, provided that the word exists;
// higher numbers are refused.
int ReadBit(const LocalReq& q, unsigned type, uint64_t index) {
  if (q.capacity < 1) return 0;
  const unsigned bit = q.desc[dad::kBit];
  if (bit > 31) return 0;
  if (type <= LDT_BIT_BASE + 4) {
    const uint8_t* w = BitWord(type, q, index);
    if (!w) return 0;
    q.data[0] = bit > 15 ? 0 : (Load16(w) >> bit) & 1;
    return 1;
  }
  if (type == LDT_BIT_BASE + 7 || index > UINT32_MAX) return 0;
  if (bit > 15) {
    // The word must still exist for the read of a high bit to give 0.
    uint8_t ignored;
    // Reads bit 0 only to learn whether the word exists; its value is thrown away.
    if (!(CurRecordType(type) ? ReadCurRcpBit : ReadRcpBit)(RcpBlockOf(type, q.desc), uint32_t(index), 0, &ignored)) return 0;
    q.data[0] = 0;
    return 1;
  }
  return (CurRecordType(type) ? ReadCurRcpBit : ReadRcpBit)(RcpBlockOf(type, q.desc), uint32_t(index), bit, q.data);
}

int ReadBitArray(const LocalReq& q, unsigned type, uint64_t index, uint16_t count) {
  // Rounded up to whole words: 17 bits take 2 words and so 32 bytes of data, and the room is
  // checked for that number, not for 17.
  const uint64_t words = (uint64_t(count) + 15) / 16;
  if (16 * words > q.capacity) return 0;
  const unsigned t = type - LDT_BITS_BASE;
  if (t <= 4) {
    uint16_t tmp[4096];
    // Words are collected before unpacking, so a missing logger word leaves the request's data
    // unchanged.
    if (words > std::size(tmp)) return 0;
    if (t == 4) {
      const uint8_t id = static_cast<uint8_t>(dad::U16(q.desc, dad::kBlock));
      for (uint64_t k = 0; k < words; ++k) {
        uint16_t* p = nullptr;
        if (index + k > 0xFFFF || !GetDlNewestWordPtr(id, uint32_t(index + k), &p) || !p) return 0;
        tmp[k] = *p;
      }
    } else {
      const Cells c = WordCells(t, q.screen);
      if (!Inside(c, index, words)) return 0;
      CopyCellsOut(tmp, c.base + 2 * index, size_t(words));
    }
    UnpackWords(tmp, words, q.data);
    return 1;
  }
  if (t == 7 || index > UINT32_MAX) return 0;
  return (CurRecordType(type) ? ReadCurRcpBitArray : ReadRcpBitArray)(RcpBlockOf(type, q.desc), uint32_t(index), count,
                                                                       q.data);
}

// Checks the room of the data like ReadWords, but types with no case here are refused. Recipe data
// and the current block and record numbers go through their own functions instead of being stored
// directly.
int WriteWords(const LocalReq& q, unsigned type, uint64_t index, uint16_t count) {
  const uint64_t bytes = 2 * uint64_t(count);
  if (bytes > q.capacity) return 0;
  switch (type) {
    case LDT_WORD0: case LDT_WORD1: case LDT_INDEX16: {
      const Cells c = WordCells(type, q.screen);
      if (!Inside(c, index, count)) return 0;
      CopyCellsIn(c.base + 2 * index, q.data, count);
      return 1;
    }
    case LDT_SYS: {
      // The whole range is checked before the first piece is written, so a long write is not left
      // half done by its bounds.
      if (!Inside(SysCells(), index, count)) return 0;
      uint16_t tmp[256];
      if (count > std::size(tmp)) {
        // Long writes go in pieces; each piece keeps the language rule.
        for (uint64_t done = 0; done < count;) {
          // A write of 600 words goes as 256, 256 and 88.
          const uint16_t n = static_cast<uint16_t>(std::min<uint64_t>(std::size(tmp), count - done));
          std::memcpy(tmp, q.data + 2 * done, 2 * size_t(n));
          WriteSysWords(size_t(index + done), tmp, n);
          done += n;
        }
        return 1;
      }
      std::memcpy(tmp, q.data, bytes);
      return WriteSysWords(size_t(index), tmp, count);
    }
    case LDT_INDEX32: {
      const Cells c = Area(PPT_INDEX_REGS32, PPT_LAST_INDEX_REG32, 4);
      if (!Inside(c, index, (uint64_t(count) + 1) / 2)) return 0;
      std::memcpy(c.base + 4 * index, q.data, bytes);
      return 1;
    }
    case LDT_RCP_BLOCK: case LDT_CUR_BLOCK:
      return index <= UINT32_MAX && WriteRcpWords(RcpBlockOf(type, q.desc), uint32_t(index), uint32_t(bytes), q.data, 1);
    case LDT_RCP_CUR_REC: case LDT_CUR_BLOCK_REC:
      return index <= UINT32_MAX &&
             WriteCurRcpWords(RcpBlockOf(type, q.desc), uint32_t(index), uint32_t(bytes), q.data, 1);
    case LDT_RCP_REC_NUMBERS:
      // The index names the block and only one record number can be set per request, unlike the
      // read, which takes several.
      if (count > 1 || index >= RCP_BLOCKS) return 0;
      return count == 0 || SetRcpCurRecord(unsigned(index), Load16(q.data), false);
    case LDT_CUR_BLOCK_NUMBER:
      if (count > 1) return 0;
      return count == 0 || SetRcpCurBlock(Load16(q.data));
    case LDT_CUR_REC_NUMBER:
      if (count > 1) return 0;
      return count == 0 || SetRcpCurRecord(RcpBlocks().curBlock, Load16(q.data), true);
    default:
      return 0;  // read-only or unknown
  }
}

// Any nonzero first byte sets the bit and 0 clears it. Bits above 15 are refused here although
// ReadBit accepts them, since there is nothing to store them in.
int WriteBit(const LocalReq& q, unsigned type, uint64_t index) {
  if (q.capacity < 1) return 0;
  const unsigned bit = q.desc[dad::kBit];
  if (bit > 15) return 0;
  const int on = q.data[0] != 0;
  const unsigned t = type - LDT_BIT_BASE;
  // System words take their own path, because a bit of the language word can change the language.
  if (t == 2) return index < SIZE_MAX && WriteSysWordBit(size_t(index), bit, on);
  if (t == 0 || t == 1) {
    const Cells c = WordCells(t, q.screen);
    if (!Inside(c, index, 1)) return 0;
    // The word is read, changed in one bit and stored back; the other 15 bits keep the value just
    // read.
    const uint16_t v = Load16(c.base + 2 * index);
    Store16(c.base + 2 * index, static_cast<uint16_t>(on ? v | (1u << bit) : v & ~(1u << bit)));
    return 1;
  }
  // Only the recipe types 5, 6, 8 and 9 are left to write; other bit types fall through to the
  // refusal.
  if (t == 5 || t == 6 || t == 8 || t == 9) {
    if (index > UINT32_MAX) return 0;
    return (CurRecordType(type) ? WriteCurRcpBit : WriteRcpBit)(RcpBlockOf(type, q.desc), uint32_t(index), bit, on, 1);
  }
  return 0;
}

}  // namespace

// The low 16 bits of the address are the cell and bits 16 to 27 the index register. With cell 100
// and register 5 holding 20, the index is 120. A missing register gives false and leaves *index
// alone.
bool ResolveLocalIndex(const uint8_t* desc, uint64_t* index) {
  const uint32_t a = dad::U32(desc, dad::kAddress);
  // 64 bits wide, so that adding a full 32-bit register cannot wrap back to a small, valid looking
  // index; the sum is checked by the access itself.
  uint64_t i = a & 0xFFFF;
  const size_t reg = (a >> 16) & 0xFFF;
  // The 16-bit flag is tested first and wins if both are set.
  if (a & dad::ADDR_INDEX16) {
    const Cells c = Area(PPT_INDEX_REGS16, PPT_LAST_INDEX_REG16);
    if (!Inside(c, reg, 1)) return false;
    i += Load16(c.base + 2 * reg);
  } else if (a & dad::ADDR_INDEX32) {
    const Cells c = Area(PPT_INDEX_REGS32, PPT_LAST_INDEX_REG32, 4);
    if (!Inside(c, reg, 1)) return false;
    uint32_t v;
    std::memcpy(&v, c.base + 4 * reg, 4);
    i += v;
  }
  *index = i;
  return true;
}

namespace {
// The cell index, type and count of a request, false when it cannot name anything.
bool Decode(const LocalReq& q, uint64_t* index, unsigned* type, uint16_t* count) {
  // Desc and data are required for every request, even for one with a count of 0.
  if (!q.desc || !q.data || !ResolveLocalIndex(q.desc, index)) return false;
  *type = dad::U16(q.desc, dad::kDevType);
  *count = dad::U16(q.desc, dad::kCount);
  return true;
}
int ReadLocalDeviceByType(const LocalReq& q);
}  // namespace

// Serves plain reads of the first three types at once and leaves everything else to
// ReadLocalDeviceByType.
int ReadLocalDevice(const LocalReq& q) {
  // Most reads name area 0, area 1 or the system words without an index register: served
  // here in one step with the same bounds as below.
  if (q.desc && q.data) {
    const uint16_t t = dad::U16(q.desc, dad::kDevType);
    const uint32_t a = dad::U32(q.desc, dad::kAddress);
    if (t <= LDT_SYS && !(a & (dad::ADDR_INDEX16 | dad::ADDR_INDEX32))) {
      // Both tables are indexed by the device type, so their order must follow the type numbers 0,
      // 1 and 2.
      static constexpr size_t kBase[] = {PPT_WORD_AREA0, PPT_WORD_AREA1, PPT_SYS_AREA};
      static constexpr size_t kLast[] = {PPT_LAST_WORD_AREA0, PPT_LAST_WORD_AREA1, PPT_LAST_SYS_WORD};
      const auto* base = reinterpret_cast<const uint8_t*>(PtrTable.slot[kBase[t]]);
      // The slot holds the last index, so the number of cells is one more; without a base the area
      // counts as empty.
      const size_t cells = base ? PtrTable.slot[kLast[t]] + 1 : 0;
      const size_t at = a & 0xFFFF, n = dad::U16(q.desc, dad::kCount);
      if (!base || at > cells || n > cells - at || 2 * n > q.capacity) return 0;
      CopyCellsOut(q.data, base + 2 * at, n);
      Done(q);
      return 1;
    }
  }
  return ReadLocalDeviceByType(q);
}

namespace {
// Sorts the request by type into words, single bits and bit arrays, and sets the status only if
// that read succeeded. The attribute keeps the compiler from merging this path, with its large
// buffers, into ReadLocalDevice.
__attribute__((noinline)) int ReadLocalDeviceByType(const LocalReq& q) {
  uint64_t index;
  unsigned type;
  uint16_t count;
  if (!Decode(q, &index, &type, &count)) return 0;
  int ok = 0;
  if (type <= 12 || type == LDT_INDEX32 || type == LDT_DL_SAMPLE || type == LDT_DL_COUNTER ||
      type == LDT_ALARM_WINDOW3 || type == LDT_ALARM_WINDOW1)
    ok = ReadWords(q, type, index, count);
  else if (type >= LDT_BIT_BASE && type <= LDT_BIT_LAST && type != LDT_BIT_BASE + 7)
    ok = ReadBit(q, type, index);
  else if (type >= LDT_BITS_BASE && type <= LDT_BITS_LAST && type != LDT_BITS_BASE + 7)
    ok = ReadBitArray(q, type, index, count);
  if (ok) Done(q);
  return ok;
}
}  // namespace

// Only word and single-bit types can be written; a bit array leaves ok at 0 and is refused.
int WriteLocalDevice(const LocalReq& q) {
  uint64_t index;
  unsigned type;
  uint16_t count;
  if (!Decode(q, &index, &type, &count)) return 0;
  int ok = 0;
  if (type < LDT_BIT_BASE)
    ok = WriteWords(q, type, index, count);
  else if (type <= LDT_BIT_LAST)
    ok = WriteBit(q, type, index);
  if (ok) Done(q);
  return ok;
}

// For a slot of the request pool the room and the screen come from the slot. Other records keep
// the capacity passed in and have no screen, so the alarm window types give them no cells.
LocalReq LocalReqOf(void* rec, size_t capacity) {
  auto* r = static_cast<ReqSlot*>(rec);
  LocalReq q{r->desc, r->data, capacity, &r->st.status, REQ_NO_SCREEN};
  if (IsReqPoolSlot(rec)) {
    q.capacity = r->fl.dataSize;
    q.screen = r->obj.screen;
  }
  return q;
}

// The capacity of SIZE_MAX sets no limit for a record outside the pool: its data must have room
// for the count its desc names.
int ReadLocalDevice(void* rec) { return rec ? ReadLocalDevice(LocalReqOf(rec, SIZE_MAX)) : 0; }
int WriteLocalDevice(void* rec) { return rec ? WriteLocalDevice(LocalReqOf(rec, SIZE_MAX)) : 0; }

// ---- System words ---------------------------------------------------------------------------------
namespace {
// Static, so the message words outlive the call that posts them.
uintptr_t languageMsg[2];
}

// Valid languages run from 0 to the project's count minus 1; others give 0 and nothing is posted.
// The switch itself is left to the panel task.
int PostLanguageChange(uint16_t language) {
  if (language >= RecordU8(kq3::rec::kLanguages)) return 0;
  languageMsg[0] = MSG_SET_LANGUAGE;
  languageMsg[1] = language;
  PostMsgRetry(PANEL_TASK_ID, languageMsg, 50);
  return 1;
}

// The range is checked as a whole, then written word by word because the language word inside it
// needs its own rule. An invalid language is skipped while the words around it are still written,
// and the result is 1.
int WriteSysWords(size_t first, const uint16_t* words, size_t count) {
  if (first > SysAreaWords() || count > SysAreaWords() - first) return 0;
  for (size_t k = 0; k < count; ++k) {
    if (first + k == SW_LANGUAGE) {
      if (words[k] < RecordU8(kq3::rec::kLanguages)) {
        WriteSysWord(SW_LANGUAGE, words[k]);
        PostLanguageChange(words[k]);
      }
      continue;
    }
    WriteSysWord(first + k, words[k]);
  }
  return 1;
}

// Unlike WriteSysWords, this refuses with 0 when the resulting language does not exist. With 3
// languages and the word at 2, setting bit 0 would give 3, so nothing changes.
int WriteSysWordBit(size_t word, unsigned bit, int value) {
  if (word >= SysAreaWords() || bit > 15) return 0;
  const uint16_t old = ReadSysWord(word);
  const uint16_t v = static_cast<uint16_t>(value ? old | (1u << bit) : old & ~(1u << bit));
  if (word == SW_LANGUAGE) {
    if (v >= RecordU8(kq3::rec::kLanguages)) return 0;
    // The word is stored before the change is posted, so it already holds the new language when
    // the message is sent.
    WriteSysWord(word, v);
    PostLanguageChange(v);
    return 1;
  }
  return WriteSysWord(word, v) ? 1 : 0;
}

uint16_t GetSysWord(size_t n) { return ReadSysWord(n); }
// Null without a system area or beyond its end. A store through this pointer bypasses the language
// rule of WriteSysWords.
uint16_t* GetSysWordAddr(size_t n) {
  auto* base = reinterpret_cast<uint8_t*>(PtrTable.slot[PPT_SYS_AREA]);
  return base && n < SysAreaWords() ? reinterpret_cast<uint16_t*>(base + 2 * n) : nullptr;
}
void SetSysWord(size_t n, uint16_t v) { WriteSysWord(n, v); }

// The last slot holds the highest valid index, so a value of 99 means 100 cells. Without a base
// the count is 0 and that slot is not read.
LocalCells LocalArea(size_t baseSlot, size_t lastSlot, size_t width) {
  LocalCells c;
  c.base = reinterpret_cast<uint8_t*>(PtrTable.slot[baseSlot]);
  c.count = c.base ? PtrTable.slot[lastSlot] + 1 : 0;
  c.width = width;
  return c;
}
