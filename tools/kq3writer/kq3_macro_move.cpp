/*
 * Turns data-move commands into fixed-layout binary records, with a table giving each mnemonic its
 * opcode, record length and field offsets. Address text is parsed into a McrDevAddr, McrMove
 * bundles these with operands and text into a command, and EmitMcrMove appends the finished record
 * to a byte buffer. Sizing and emitting share the same table, so offsets computed from McrMoveSize
 * match the bytes written. Both look the mnemonic up without a null check, so it must already have
 * passed McrMove or IsMcrMoveOp.
 */
#include "kq3_macro_move.h"

#include <cstring>
#include <stdexcept>

namespace kq3w {
namespace {

constexpr uint8_t kRead = 0x80, kWrite = 0x40;
constexpr uint8_t kMacroTask = 2;  // the reply task of a macro's requests

// Only the modifier offset is stored because the address word always sits 4 bytes after it: {2, 4}
// puts the kind at byte 2, the modifier at 4 and the address at 8.
struct Slot {
  uint8_t kindByte, modOff;
};
// One layout: its panel operands (kind byte, modifier offset), its addresses (offset, role)
// and its byte fields, all in record order; the text of MovS_WS from byte 20.
struct MoveLayout {
  const char* name;
  uint16_t opcode;
  uint16_t length;
  std::vector<Slot> opnds;
  std::vector<std::pair<uint8_t, uint8_t>> descs;
  std::vector<uint8_t> bytes;
  bool text = false;
};

const std::vector<MoveLayout>& Layouts() {
  static const std::vector<MoveLayout> t = [] {
    std::vector<MoveLayout> v;
    // Mnemonics listed together share one layout and differ only in opcode.
    auto add = [&](std::initializer_list<std::pair<const char*, uint16_t>> ops, uint16_t len, std::vector<Slot> o,
                   std::vector<std::pair<uint8_t, uint8_t>> d = {}, std::vector<uint8_t> b = {}, bool text = false) {
      for (const auto& [n, op] : ops) v.push_back({n, op, len, o, d, b, text});
    };
    const std::vector<Slot> two20 = {{2, 4}, {3, 12}}, three32 = {{2, 8}, {3, 16}, {4, 24}};
    add({{"MovW_WW", 1}, {"MovW_WW32", 5}, {"MovB_WW", 9}, {"MovB_WWN", 13}}, 20, two20);
    add({{"MovS_WS", 17}, {"MovS_WS346", 346}}, 20, {{2, 4}}, {}, {}, true);
    add({{"Mov_WW", 18}, {"udMov_WW", 310}, {"Setm_WW", 22}, {"MovBits_BB", 46}, {"mGetBitW", 303}, {"mGetBitDW", 304}},
        32, three32);
    add({{"MovW_WC", 2}, {"MovW_WC32", 6}}, 64, {{2, 4}}, {{12, kRead}});
    add({{"MovW_CW", 3}, {"MovW_CW32", 7}}, 64, {{3, 52}}, {{4, kWrite}});
    // The destination block precedes the source here, so a command's devs must list the written
    // address first: 4 + 48 = 52 is where the read block starts.
    add({{"MovW_CC", 4}, {"MovW_CC32", 8}}, 104, {}, {{4, kWrite}, {52, kRead}});
    add({{"MovB_WC", 10}, {"MovB_WCN", 14}}, 64, {{2, 4}}, {{12, kRead}}, {60, 61});
    add({{"MovB_CB", 11}, {"MovB_CBN", 15}}, 64, {{3, 52}}, {{4, kWrite}}, {60, 61});
    add({{"MovB_CC", 12}, {"MovB_CCN", 16}}, 104, {}, {{4, kWrite}, {52, kRead}}, {100, 101, 102, 103});
    add({{"MovBits_BC", 45}}, 72, {{2, 8}, {4, 64}}, {{16, kRead}}, {5});
    add({{"Mov_WC", 19}, {"udMov_WC", 311}}, 72, {{2, 8}, {4, 64}}, {{16, kRead}});
    add({{"Mov_CW", 20}, {"udMov_CW", 312}, {"Setm_CW", 23}}, 72, {{3, 56}, {4, 64}}, {{8, kWrite}});
    add({{"Mov_CC", 21}, {"udMov_CC", 313}}, 112, {{4, 104}}, {{8, kWrite}, {56, kRead}});
    add({{"mMovVl_IW", 351}, {"mMovVl_IWR", 352}}, 80, {{2, 8}, {3, 16}, {5, 72}}, {{24, kRead}});
    add({{"mMovVl_PLCW", 353}, {"mMovVl_PLCWR", 354}}, 120, {{3, 56}, {5, 112}}, {{8, kWrite}, {64, kRead}});
    add({{"mSetVl_IW", 355}, {"mSetVl_IWR", 356}}, 80, {{2, 8}, {4, 64}, {5, 72}}, {{16, kWrite}});
    add({{"mSetVl_PLCW", 357}, {"mSetVl_PLCWR", 358}}, 120, {{2, 8}, {5, 112}}, {{16, kWrite}, {64, kRead}});
    return v;
  }();
  return t;
}

// Returns a pointer into the static table, which stays valid because the table is never changed
// after it is built. Null means the mnemonic is not a data move.
const MoveLayout* Find(const std::string& op) {
  for (const MoveLayout& l : Layouts())
    if (op == l.name) return &l;
  return nullptr;
}

// Writes over existing bytes and never grows the buffer, so b must already hold at + 4 bytes.
// memcpy allows an unaligned position.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }

}  // namespace

McrDevAddr ParseMcrDevAddr(const std::string& t) {
  // @LINK/DEV:ADDR[*COUNT][!r|!w|!rmw][=ACTION]
  McrDevAddr d;
  const size_t slash = t.find('/'), colon = t.find(':');
  // Requiring the slash before the colon keeps the substr lengths below from wrapping around.
  if (t.empty() || t[0] != '@' || slash == std::string::npos || colon == std::string::npos || colon < slash)
    throw std::invalid_argument("kq3 macro: bad PLC address " + t);
  d.link = static_cast<uint8_t>(std::stoul(t.substr(1, slash - 1)));
  d.device = static_cast<uint16_t>(std::stoul(t.substr(slash + 1, colon - slash - 1)));
  size_t end = 0;
  // Base 0 accepts 0x for hex and reads a leading 0 as octal, so 0100 is 64. Link and device are
  // decimal only.
  d.address = static_cast<uint32_t>(std::stoul(t.substr(colon + 1), &end, 0));
  std::string rest = t.substr(colon + 1 + end);
  // Suffixes may come in any order, and a repeated one overrides the earlier. In "*10!r", stoul
  // consumes 2 characters, ++n adds the star, and "!r" is left for the next pass.
  while (!rest.empty()) {
    const char c = rest[0];
    size_t n = 1;
    if (c == '*') {
      d.count = static_cast<uint16_t>(std::stoul(rest.substr(1), &n, 0));
      ++n;
    } else if (c == '=') {
      d.action = static_cast<uint8_t>(std::stoul(rest.substr(1), &n, 0));
      // Must be tested before "!r", which is its prefix and would leave "mw" behind to be
      // rejected.
      ++n;
    } else if (rest.rfind("!rmw", 0) == 0) {
      d.flags = kRead | kWrite;
      n = 4;
    } else if (rest.rfind("!r", 0) == 0) {
      d.flags = kRead;
      n = 2;
    } else if (rest.rfind("!w", 0) == 0) {
      d.flags = kWrite;
      n = 2;
    } else {
      throw std::invalid_argument("kq3 macro: bad PLC address " + t);
    }
    rest = rest.substr(n);
  }
  return d;
}

std::vector<uint8_t> McrDevAddrBytes(const McrDevAddr& d, uint8_t roleFlags) {
  std::vector<uint8_t> b(48, 0);
  // Explicit flags replace the role's flags entirely; they are not combined with them.
  b[0] = d.flags ? d.flags : roleFlags;
  b[2] = d.link;
  b[3] = kMacroTask;
  b[6] = static_cast<uint8_t>(d.device);
  b[7] = static_cast<uint8_t>(d.device >> 8);
  Put32(b, 8, d.address);
  b[16] = static_cast<uint8_t>(d.count);
  b[17] = static_cast<uint8_t>(d.count >> 8);
  b[18] = d.action;
  return b;
}

McrCommand McrMove(const std::string& op, std::vector<McrOperand> args, std::vector<McrDevAddr> devs,
                   const std::string& text) {
  // Only the mnemonic is checked here; operand and address counts are checked when the record is
  // emitted.
  if (!Find(op)) throw std::invalid_argument("kq3 macro: unknown mnemonic " + op);
  McrCommand c{op, std::move(args), "", std::vector<uint8_t>(text.begin(), text.end()), std::move(devs)};
  return c;
}

bool IsMcrMoveOp(const std::string& op) { return Find(op) != nullptr; }

size_t McrMoveSize(const McrCommand& c) {
  const MoveLayout* l = Find(c.op);
  // Text is padded to a multiple of 4 with at least one zero byte after it: 3 bytes give 24, while
  // 4 bytes give 28.
  return l->text ? 20 + 4 * (c.raw.size() / 4 + 1) : l->length;
}

void EmitMcrMove(const McrCommand& c, std::vector<uint8_t>& out) {
  const MoveLayout& l = *Find(c.op);
  // Kept as an offset because the resize may move the buffer. The zero fill also supplies the
  // unused fields and the text's padding.
  const size_t p = out.size();
  out.resize(p + McrMoveSize(c), 0);
  out[p] = static_cast<uint8_t>(l.opcode);
  out[p + 1] = static_cast<uint8_t>(l.opcode >> 8);
  // Byte fields are passed as ordinary operands after the panel ones, so MovB_WC takes 1 + 2 = 3.
  const size_t want = l.opnds.size() + l.bytes.size();
  if (c.args.size() != want || c.devs.size() != l.descs.size())
    throw std::invalid_argument("kq3 macro: " + c.op + " needs " + std::to_string(want) + " operands and " +
                                std::to_string(l.descs.size()) + " PLC addresses");
  for (size_t i = 0; i < l.opnds.size(); ++i) {
    out[p + l.opnds[i].kindByte] = c.args[i].kind;
    Put32(out, p + l.opnds[i].modOff, c.args[i].mod);
    Put32(out, p + l.opnds[i].modOff + 4, c.args[i].addr);
  }
  // Only the low byte of the modifier word is used, which is where McrOperand::Const puts its
  // value; kind and address are ignored.
  for (size_t i = 0; i < l.bytes.size(); ++i) out[p + l.bytes[i]] = static_cast<uint8_t>(c.args[l.opnds.size() + i].mod);
  for (size_t i = 0; i < l.descs.size(); ++i) {
    const std::vector<uint8_t> d = McrDevAddrBytes(c.devs[i], l.descs[i].second);
    std::memcpy(&out[p + l.descs[i].first], d.data(), d.size());
  }
  if (l.text) {
    // The byte count operand is the text's length, the text from byte 20.
    out[p + 3] = 255;
    Put32(out, p + 12, static_cast<uint32_t>(c.raw.size()));
    if (!c.raw.empty()) std::memcpy(&out[p + 20], c.raw.data(), c.raw.size());
  }
}

}  // namespace kq3w
