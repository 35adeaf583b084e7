// Macro operands: constants, panel areas, system words, index registers, local words, recipe
// memory and the newest logger record. An address outside its area reads 0 and writes nothing.
#include <cmath>
#include <cstring>

#include "engine/core/local_device.h"
#include "engine/core/engine_state.h"
#include "engine/core/local_device_waiting.h"
#include "engine/core/rcp_memory.h"
#include "engine/core/sys_area.h"
#include "engine/macro/mcr.h"
#include "engine_tables.h"

namespace {

// Reads and writes macro operands given as kind, modifier and address. Resolve turns modifier and
// address into a cell number, through an index register if asked; WordCells checks the range for
// word kinds, while recipe kinds and the block and record numbers go to the recipe functions. The
// modifier is packed: index mode in the low byte, then recipe block or logger, bit number, and a
// further bit offset on top; for a constant it is the value. Areas and registers are looked up
// anew on each call.
constexpr uint8_t kConst = 255;

using Cells = LocalCells;

Cells Area(size_t baseSlot, size_t lastSlot, size_t width = 2) { return LocalArea(baseSlot, lastSlot, width); }

uint16_t Load16(const uint8_t* p) { return LoadCell16(p); }
void Store16(uint8_t* p, uint16_t v) { StoreCell16(p, v); }

// The 16-bit cells of a word kind (kind 17: each register as two cells, low first).
Cells WordArea(uint8_t kind) {
  switch (kind) {
    case 0: return Area(PPT_WORD_AREA0, PPT_LAST_WORD_AREA0);
    case 1: return Area(PPT_WORD_AREA1, PPT_LAST_WORD_AREA1);
    case 2: return Area(PPT_SYS_AREA, PPT_LAST_SYS_WORD);
    case 3: return Area(PPT_PLC_CTRL_WORDS, PPT_LAST_PLC_CTRL_WORD);
    case 12: return Area(PPT_INDEX_REGS16, PPT_LAST_INDEX_REG16);
    case 13: {
      McrContext* c = CurMcrCtx();
      // Local words belong to the current macro context; without one the area is empty and the
      // operand counts as out of range.
      if (!c) return {};
      return {reinterpret_cast<uint8_t*>(c->localWords), size_t(MCR_LOCAL_WORDS), 2};
    }
    // Kind 17 would end here too, as its registers are 32 bits wide; WordCells and
    // GetMcrOperandSpan handle it before calling this.
    default: return {};
  }
}

bool IsRecipe(uint8_t kind) { return kind == 5 || kind == 6 || kind == 8 || kind == 9; }
// The four recipe kinds combine two choices: 6 and 9 use the current-record functions, 8 and 9 the
// current block instead of the one in the modifier.
bool CurRecord(uint8_t kind) { return kind == 6 || kind == 9; }
unsigned RecipeBlock(uint8_t kind, uint32_t mod) {
  return (kind == 8 || kind == 9) ? RcpBlocks().curBlock : (mod >> 8) & 0xFF;
}

// The word address an operand names: false when an index register it names is missing.
bool Resolve(uint32_t mod, uint32_t addr, uint64_t* at) {
  // Mode 0 takes addr as it stands, 1 adds a 16-bit index register, and any other value a 32-bit
  // one.
  const uint8_t mode = mod & 0xFF;
  if (mode == 0) {
    *at = addr;
    return true;
  }
  // An indexed addr holds two numbers: 0x00030002 means register 2 plus offset 3, so a register
  // value of 100 gives 103.
  const size_t reg = addr & 0xFFFF;
  const uint64_t off = addr >> 16;
  if (mode == 1) {
    const Cells r = Area(PPT_INDEX_REGS16, PPT_LAST_INDEX_REG16);
    if (reg >= r.count) return McrNoteBounds(), false;
    *at = Load16(r.base + 2 * reg) + off;
  } else {
    const Cells r = Area(PPT_INDEX_REGS32, PPT_LAST_INDEX_REG32, 4);
    if (reg >= r.count) return McrNoteBounds(), false;
    // The sum is formed in 64 bits, so a register near its maximum cannot wrap round to a low
    // address that looks valid.
    uint32_t v;
    std::memcpy(&v, r.base + 4 * reg, 4);
    *at = uint64_t(v) + off;
  }
  return true;
}

// n 16-bit cells of a word kind at the operand (null when they do not all lie inside).
uint8_t* WordCells(uint8_t kind, uint32_t mod, uint32_t addr, size_t n) {
  uint64_t at;
  if (!Resolve(mod, addr, &at)) return nullptr;
  if (kind == 17) {
    const Cells r = Area(PPT_INDEX_REGS32, PPT_LAST_INDEX_REG32, 4);
    // Here at counts registers but n counts 16-bit cells, two to a register: with 10 registers and
    // at = 8, up to 4 cells fit.
    if (at >= r.count || n > 2 * (r.count - at)) return McrNoteBounds(), nullptr;
    return r.base + 4 * at;
  }
  const Cells c = WordArea(kind);
  // Comparing n with the cells left avoids an overflow in at + n. A start right at the area's end
  // fails even for n = 0.
  if (!c.base || at >= c.count || n > c.count - at) return McrNoteBounds(), nullptr;
  return c.base + 2 * at;
}

bool RcpRead(uint8_t kind, uint32_t mod, uint32_t addr, void* out, uint32_t bytes) {
  uint64_t at;
  // Cleared first, so callers get 0 when the address is refused here and need not test the result.
  std::memset(out, 0, bytes);
  // The recipe functions take 32-bit addresses; a larger sum is refused because the cast would
  // turn it into a different address.
  if (!Resolve(mod, addr, &at) || at > UINT32_MAX) return false;
  const unsigned b = RecipeBlock(kind, mod);
  return (CurRecord(kind) ? ReadCurRcpWords : ReadRcpWords)(b, uint32_t(at), bytes, out) != 0;
}

void RcpWrite(uint8_t kind, uint32_t mod, uint32_t addr, const void* in, uint32_t bytes) {
  uint64_t at;
  if (!Resolve(mod, addr, &at) || at > UINT32_MAX) return;
  const unsigned b = RecipeBlock(kind, mod);
  (CurRecord(kind) ? WriteCurRcpWords : WriteRcpWords)(b, uint32_t(at), bytes, in, 1);
}

// Kinds 7, 10, 11: the current record or block numbers.
uint16_t RcpNumber(uint8_t kind, uint32_t addr) {
  RcpBlockTable& t = RcpBlocks();
  if (kind == 10) return t.curBlock;
  // Kind 7 uses addr itself as the block number, without Resolve; kind 11 takes the current block.
  // A number outside the table reads 0.
  const unsigned b = kind == 7 ? addr : t.curBlock;
  return b < RCP_BLOCKS ? t.block[b].curRecord : 0;
}
void SetRcpNumber(uint8_t kind, uint32_t addr, uint16_t v) {
  if (kind == 10) {
    SetRcpCurBlock(v);
  } else {
    const unsigned b = kind == 7 ? addr : RcpBlocks().curBlock;
    if (b < RCP_BLOCKS) SetRcpCurRecord(b, v, kind == 11);
  }
}

bool IsNumberKind(uint8_t kind) { return kind == 7 || kind == 10 || kind == 11; }

unsigned BitOf(uint32_t mod) { return (mod >> 16) & 0xFF; }

}  // namespace

// With a 16-bit modifier the index mode and logger number survive and the bit number is cut off.
// Constants, recipe and number kinds have no cell and give null.
uint16_t* GetMcrOperandWordPtr(uint8_t kind, uint16_t modifier, uint32_t address) {
  if (kind == 4) {
    uint16_t* p = nullptr;
    return GetDlNewestWordPtr(uint8_t(modifier >> 8), address, &p) ? p : nullptr;
  }
  return reinterpret_cast<uint16_t*>(WordCells(kind, modifier, address, 1));
}

// Reports how many cells remain and leaves the comparison to the caller: operand 90 in a 100-word
// area gives left = 10.
McrSpan GetMcrOperandSpan(uint8_t kind, uint32_t mod, uint32_t addr) {
  uint64_t at;
  if (!Resolve(mod, addr, &at)) return {nullptr, 0};
  if (kind == 17) {
    const Cells r = Area(PPT_INDEX_REGS32, PPT_LAST_INDEX_REG32, 4);
    if (at >= r.count) return {nullptr, 0};
    return {reinterpret_cast<uint16_t*>(r.base + 4 * at), size_t(2 * (r.count - at))};
  }
  const Cells c = WordArea(kind);
  if (!c.base || at >= c.count) return {nullptr, 0};
  return {reinterpret_cast<uint16_t*>(c.base + 2 * at), size_t(c.count - at)};
}

uint16_t GetMcrOperandW(uint8_t kind, uint32_t mod, uint32_t addr) {
  if (kind == kConst) return uint16_t(mod);
  if (kind == 4) {
    const uint16_t* p = GetMcrOperandWordPtr(kind, uint16_t(mod), addr);
    return p ? *p : 0;
  }
  if (IsRecipe(kind)) {
    uint16_t v;
    RcpRead(kind, mod, addr, &v, 2);
    return v;
  }
  if (IsNumberKind(kind)) return RcpNumber(kind, addr);
  if (kind <= 3 || kind == 12 || kind == 13 || kind == 17) {
    const uint8_t* p = WordCells(kind, mod, addr, 1);
    return p ? Load16(p) : 0;
  }
  return uint16_t(mod);
}

uint32_t GetMcrOperandDW(uint8_t kind, uint32_t mod, uint32_t addr) {
  if (kind == kConst) return mod;
  if (kind == 4) {
    uint16_t* lo = nullptr;
    uint16_t* hi = nullptr;
    if (!GetDlNewestWordPtr(uint8_t(mod >> 8), addr, &lo) || !lo) return 0;
    // The words are fetched separately: 0x1234 and 0x0001 give 0x00011234. If the second does not
    // exist, the first is returned alone.
    if (!GetDlNewestWordPtr(uint8_t(mod >> 8), addr + 1, &hi) || !hi) return *lo;
    return *lo | uint32_t(*hi) << 16;
  }
  if (IsRecipe(kind)) {
    uint32_t v;
    RcpRead(kind, mod, addr, &v, 4);
    return v;
  }
  if (IsNumberKind(kind)) return RcpNumber(kind, addr);
  if (kind <= 3 || kind == 12 || kind == 13 || kind == 17) {
    // Both cells must lie inside, so a 32-bit read at an area's last word gives 0, not half a
    // value. For kind 17 they are one register.
    const uint8_t* p = WordCells(kind, mod, addr, 2);
    if (!p) return 0;
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
  return mod;
}

int GetMcrOperandBit(uint8_t kind, uint32_t mod, uint32_t addr) {
  const unsigned bit = BitOf(mod);
  switch (kind) {
    case 0: case 1: case 2: case 3: case 13: {
      // Higher bit numbers read 0 instead of running on into the next word.
      if (bit > 15) return 0;
      const uint8_t* p = WordCells(kind, mod, addr, 1);
      return p ? (Load16(p) >> bit) & 1 : 0;
    }
    case 4: return 0;
    case 5: case 6: case 8: case 9: {
      uint64_t at;
      uint8_t out = 0;
      if (!Resolve(mod, addr, &at) || at > UINT32_MAX || bit > 15) return 0;
      (CurRecord(kind) ? ReadCurRcpBit : ReadRcpBit)(RecipeBlock(kind, mod), uint32_t(at), bit, &out);
      return out ? 1 : 0;
    }
    default: return mod & 1;
  }
}

void SetMcrOperandW(uint8_t kind, uint32_t mod, uint32_t addr, uint16_t v) {
  switch (kind) {
    case 2: {
      uint64_t at;
      if (!Resolve(mod, addr, &at)) return;
      // 16-bit writes to system words go through WriteSysWords instead of WordCells, so the range
      // is checked here.
      if (at >= SysAreaWords()) return McrNoteBounds();
      WriteSysWords(size_t(at), &v, 1);
      return;
    }
    case 0: case 1: case 3: case 12: case 13: case 17:
      if (uint8_t* p = WordCells(kind, mod, addr, 1)) {
        if (kind == 17) {
          // A 16-bit write replaces the whole register: 7 written over 0x00050003 leaves 7, not
          // 0x00050007.
          const uint32_t w = v;
          std::memcpy(p, &w, 4);
        } else {
          Store16(p, v);
        }
      }
      return;
    case 5: case 6: case 8: case 9: RcpWrite(kind, mod, addr, &v, 2); return;
    case 7: case 10: case 11: SetRcpNumber(kind, addr, v); return;
    default: return;
  }
}

void SetMcrOperandDW(uint8_t kind, uint32_t mod, uint32_t addr, uint32_t v) {
  switch (kind) {
    case 0: case 1: case 2: case 3: case 12: case 13:
      // System words take 32 bits directly, without a change notice.
      if (uint8_t* p = WordCells(kind, mod, addr, 2)) std::memcpy(p, &v, 4);
      return;
    case 17:
      if (uint8_t* p = WordCells(kind, mod, addr, 2)) std::memcpy(p, &v, 4);
      return;
    case 5: case 6: case 8: case 9: RcpWrite(kind, mod, addr, &v, 4); return;
    // Cut to 16 bits, so 65537 becomes 1; SetMcrOperandF saturates instead.
    case 7: case 10: case 11: SetRcpNumber(kind, addr, uint16_t(v)); return;
    default: return;
  }
}

void SetMcrOperandF(uint8_t kind, uint32_t mod, uint32_t addr, float v) {
  if (IsNumberKind(kind)) {
    // Truncated and saturated; NaN gives 0.
    uint16_t n = 0;
    // The limits are tested before the cast, since converting a float outside the uint16_t range
    // is undefined in C++. 12.9 gives 12, -3 gives 0 and 70000 gives 65535.
    if (!std::isnan(v)) n = v <= 0 ? 0 : v >= 65535.0f ? 65535 : uint16_t(v);
    SetRcpNumber(kind, addr, n);
    return;
  }
  uint32_t bits;
  // Other kinds receive the float's bit pattern, not a rounded integer: 1.0 is passed on as
  // 0x3F800000.
  std::memcpy(&bits, &v, 4);
  SetMcrOperandDW(kind, mod, addr, bits);
}

void SetMcrOperandBit(uint8_t kind, uint32_t mod, uint32_t addr, int v) {
  const unsigned bit = BitOf(mod);
  if (bit > 15) return;
  switch (kind) {
    case 2: {
      uint64_t at;
      if (!Resolve(mod, addr, &at)) return;
      if (at >= SysAreaWords()) return McrNoteBounds();
      WriteSysWordBit(size_t(at), bit, v ? 1 : 0);
      return;
    }
    case 0: case 1: case 13:
      if (uint8_t* p = WordCells(kind, mod, addr, 1)) {
        // The word is read, changed and stored back, so its other bits keep their values.
        uint16_t w = Load16(p);
        w = v ? uint16_t(w | (1u << bit)) : uint16_t(w & ~(1u << bit));
        Store16(p, w);
      }
      return;
    case 5: case 6: case 8: case 9: {
      uint64_t at;
      if (!Resolve(mod, addr, &at) || at > UINT32_MAX) return;
      (CurRecord(kind) ? WriteCurRcpBit : WriteRcpBit)(RecipeBlock(kind, mod), uint32_t(at), bit, v ? 1 : 0, 1);
      return;
    }
    default: return;
  }
}

// For word kinds the result only says that the kind can take a block: a range outside its area
// still returns 1. Callers that need to know must check the span first, as DestFits does.
int WriteMcrOperandBlock(uint8_t kind, uint32_t mod, uint32_t addr, const void* src, size_t bytes) {
  if (IsRecipe(kind)) {
    if (bytes > UINT32_MAX) return 0;
    RcpWrite(kind, mod, addr, src, uint32_t(bytes));
    return 1;
  }
  // An odd byte count is rounded up for the range check only: 5 bytes need 3 cells, but the last
  // byte of the third stays as it was.
  if (kind > 3 && kind != 12 && kind != 13 && kind != 17) return 0;
  // A block that would cross its area's end writes nothing.
  if (uint8_t* p = WordCells(kind, mod, addr, (bytes + 1) / 2)) std::memcpy(p, src, bytes);
  return 1;
}

int FillMcrOperandWords(uint8_t kind, uint32_t mod, uint32_t addr, uint16_t v, size_t count) {
  uint64_t at;
  if (IsRecipe(kind)) {
    if (!Resolve(mod, addr, &at) || at > UINT32_MAX || count > UINT32_MAX) return 0;
    (CurRecord(kind) ? FillCurRcpWords : FillRcpWords)(RecipeBlock(kind, mod), uint32_t(at), uint32_t(count), v);
    return 1;
  }
  if (kind > 3 && kind != 12 && kind != 13 && kind != 17) return 0;
  if (uint8_t* p = WordCells(kind, mod, addr, count))
    for (size_t i = 0; i < count; ++i) Store16(p + 2 * i, v);
  return 1;
}

int ReadMcrOperandBits(uint8_t kind, uint32_t mod, uint32_t addr, size_t count, uint8_t* out) {
  // The two upper bytes of the modifier are added, so the start may lie beyond the first word:
  // 0x02100000 gives 16 + 2 = 18, bit 2 of the next word.
  const unsigned first = BitOf(mod) + (mod >> 24);
  if (IsRecipe(kind)) {
    uint64_t at;
    if (!Resolve(mod, addr, &at) || at > UINT32_MAX || count > UINT32_MAX) return 0;
    return (CurRecord(kind) ? ReadCurRcpBits : ReadRcpBits)(RecipeBlock(kind, mod), uint32_t(at), first,
                                                           uint32_t(count), out);
  }
  if (kind > 3 && kind != 13) return 0;
  // Counted from the operand's first word and rounded up: 10 bits from bit 18 need (18 + 10 + 15)
  // / 16 = 2 words.
  const size_t words = (first + count + 15) / 16;
  const uint8_t* p = WordCells(kind, mod, addr, words);
  // out stays untouched here, so a caller that ignores the result must clear it beforehand, as
  // MovBits_BB does.
  if (!p) return 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t b = first + i;
    out[i] = (Load16(p + 2 * (b / 16)) >> (b % 16)) & 1;
  }
  return 1;
}

int WriteMcrOperandBits(uint8_t kind, uint32_t mod, uint32_t addr, const uint8_t* in, size_t count) {
  const unsigned first = BitOf(mod) + (mod >> 24);
  if (IsRecipe(kind)) {
    uint64_t at;
    if (!Resolve(mod, addr, &at) || at > UINT32_MAX || count > UINT32_MAX) return 0;
    return (CurRecord(kind) ? WriteCurRcpBits : WriteRcpBitsNoNotify)(RecipeBlock(kind, mod), uint32_t(at), first,
                                                                       uint32_t(count), in);
  }
  // Kind 3 can be read bit by bit but not written so, the same as in SetMcrOperandBit.
  if (kind > 2 && kind != 13) return 0;
  const size_t words = (first + count + 15) / 16;
  uint8_t* p = WordCells(kind, mod, addr, words);
  if (!p) return 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t b = first + i;
    // Bits of the touched words outside the range keep their values. With first = 14 and i = 3, b
    // is 17: word 1, bit 1. System words are stored directly here, not through WriteSysWordBit.
    uint16_t w = Load16(p + 2 * (b / 16));
    w = in[i] ? uint16_t(w | (1u << (b % 16))) : uint16_t(w & ~(1u << (b % 16)));
    Store16(p + 2 * (b / 16), w);
  }
  return 1;
}
