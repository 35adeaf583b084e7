#pragma once
// Macro code for projects: command lists with mnemonics, operands, jump labels, named
// sub-macros and raw bytes, laid out as the engine's little-endian command records.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kq3w {

// An operand: its kind byte (the panel's local word types; 255 a constant), modifier and
// address words.
struct McrOperand {
  uint8_t kind = 255;
  uint32_t mod = 0, addr = 0;
  static McrOperand Const(uint32_t v) { return {255, v, 0}; }
  static McrOperand Word(uint8_t kind, uint32_t addr, uint8_t group = 0) { return {kind, uint32_t(group) << 8, addr}; }
  static McrOperand Bit(uint8_t kind, uint32_t addr, uint8_t bit) { return {kind, uint32_t(bit) << 16, addr}; }
  // Word at index register reg (16-bit, or 32-bit when wide) plus offset.
  static McrOperand Indexed(uint8_t kind, uint16_t reg, uint16_t offset, bool wide = false) {
    return {kind, wide ? 2u : 1u, uint32_t(reg) | uint32_t(offset) << 16};
  }
};
// The operand notation: "#123" constant; "KIND:ADDR" with KIND a number or w0, w1, sys, ctl,
// dl, rcp, rcpcur, idx16, loc, idx32; ":ADDR.BIT" a bit; "[rN+OFF]" / "[RN+OFF]" 16- / 32-bit
// index register; "/G" after the kind a group (logger id, recipe block): "rcp/2:10".
McrOperand ParseMcrOperand(const std::string& text);

// A PLC address embedded in a command (a 48-byte DevAddrDesc): link, device, address, count;
// flags 0 take the command's role (read for a source, write for a destination).
struct McrDevAddr {
  uint8_t link = 1;
  uint16_t device = 0;
  uint32_t address = 0;
  uint16_t count = 1;
  uint8_t flags = 0;
  uint8_t action = 0;
};

struct McrCommand {
  std::string op;      // mnemonic; "label" marks a place, "raw" emits bytes
  std::vector<McrOperand> args;
  std::string target;  // a label (jumps, FOR's skip, NEXT's loop body) or a sub-macro (CALL)
  std::vector<uint8_t> raw;  // the bytes of "raw"; a data move's text
  std::vector<McrDevAddr> devs;  // a data move's embedded PLC addresses, in record order
};
using McrList = std::vector<McrCommand>;

// Command builders. "SYS.NAME" is the system command with NAME's sub-command code as its first
// operand (the names are in kq3_macro.cpp).
McrCommand McrOp(const std::string& op, std::vector<McrOperand> args = {}, const std::string& target = "");
McrCommand McrLabel(const std::string& name);
McrCommand McrRaw(std::vector<uint8_t> bytes);

// A macro block: the named macros, then the sub-macros, then the sub-macro table (12-byte
// entries, the sub-macro's offset from the block first). Offsets count from the block.
struct MacroBlock {
  std::vector<uint8_t> bytes;
  std::map<std::string, uint32_t> macros;  // name: offset of its first command
  uint32_t subTable = 0;
};
MacroBlock BuildMacroBlock(const std::map<std::string, McrList>& macros, const std::map<std::string, McrList>& subs);

// {"name": [commands...]}: each command {"op": "FOR", "args": ["w0:5"], "to": "label"},
// {"label": "name"} or {"raw": [bytes]}. A data move takes its PLC addresses among its args as
// "@LINK/DEV:ADDR..." (kq3_macro_move.h) and the text of MovS_WS, RUNS and RUNWS as "text".
std::map<std::string, McrList> McrListsFromJson(const nlohmann::json& j);

}  // namespace kq3w
