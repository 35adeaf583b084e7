#pragma once
// Macro code built command by command, and the panel areas the operands name.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/macro/mcr.h"
#include "engine_tables.h"

// Little-endian command records in one buffer; positions are byte offsets.
struct McrAsm {
  std::vector<uint8_t> b;
  size_t Cmd(uint16_t op, size_t len) {
    const size_t at = b.size();
    b.resize(at + len, 0);
    Put16(at, op);
    return at;
  }
  void Put8(size_t at, uint8_t v) { b[at] = v; }
  void Put16(size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); }
  void Put32(size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
  // An operand: kind byte, modifier and address at their offsets.
  void Opnd(size_t at, size_t kindByte, size_t modOff, uint8_t kind, uint32_t mod, uint32_t addr) {
    Put8(at + kindByte, kind);
    Put32(at + modOff, mod);
    Put32(at + modOff + 4, addr);
  }
  void Jump(size_t at, size_t offOff, size_t target) { Put32(at + offOff, uint32_t(int32_t(target) - int32_t(at))); }
  size_t End() { return Cmd(218, 12); }
};

// Word area 0 (256 words), 16 16-bit and 8 32-bit index registers.
struct McrAreas {
  uint16_t words0[256] = {};
  uint16_t reg16[16] = {};
  uint32_t reg32[8] = {};
  McrAreas() {
    PtrTable.slot[PPT_WORD_AREA0] = reinterpret_cast<uintptr_t>(words0);
    PtrTable.slot[PPT_LAST_WORD_AREA0] = 255;
    PtrTable.slot[PPT_INDEX_REGS16] = reinterpret_cast<uintptr_t>(reg16);
    PtrTable.slot[PPT_LAST_INDEX_REG16] = 15;
    PtrTable.slot[PPT_INDEX_REGS32] = reinterpret_cast<uintptr_t>(reg32);
    PtrTable.slot[PPT_LAST_INDEX_REG32] = 7;
  }
  ~McrAreas() {
    for (size_t s : {PPT_WORD_AREA0, PPT_LAST_WORD_AREA0, PPT_INDEX_REGS16, PPT_LAST_INDEX_REG16, PPT_INDEX_REGS32,
                     PPT_LAST_INDEX_REG32})
      PtrTable.slot[s] = 0;
  }
};

// The spy command (opcode 0 while a test runs): records word 0 of area 0 and goes on.
inline std::vector<uint16_t>& SpySeen() {
  static std::vector<uint16_t> v;
  return v;
}
inline const uint8_t* SpyCmd() {
  SpySeen().push_back(GetMcrOperandW(0, 0, 0));
  return CmdNext(12);
}
struct SpyOpcode {
  McrHandler saved = McrOpcodeTable[0];
  SpyOpcode() {
    McrOpcodeTable[0] = SpyCmd;
    SpySeen().clear();
  }
  ~SpyOpcode() { McrOpcodeTable[0] = saved; }
};
