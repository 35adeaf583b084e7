// The arithmetic, logic, array, conversion, comparison-to-bit and math commands, written by the
// project writer and run by the interpreter on local, system, panel and index-register words;
// expected values from the Python oracle (integers wrapped explicitly, floats through struct).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/rcp_memory.h"
#include "engine/core/sys_area.h"
#include "kq3_macro.h"
#include "macro_env.h"
#include "platform/msgbox.h"
#include "tests/support/python_lines.h"

#ifndef TAVREL_TEST_SOURCE_ROOT
#define TAVREL_TEST_SOURCE_ROOT "."
#endif

namespace {

constexpr size_t kSysWords = 2048;
constexpr uint16_t kIndexBase = 100;  // index register 3 for the indexed panel words

uint32_t Bits(float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  return v;
}
bool IsNanBits(uint32_t v) { return (v & 0x7F800000u) == 0x7F800000u && (v & 0x7FFFFFu); }

std::vector<std::string> Oracle(const std::vector<std::string>& in) {
  const std::string script = std::string(TAVREL_TEST_SOURCE_ROOT) + "/tests/engine/core_macro/mcr_math_oracle.py";
  // Debian's own interpreter: the same libm as the engine.
  return tsupport::PythonLines(
      [&](const std::string& i, const std::string& o) { return std::vector<std::string>{script, i, o}; }, in,
      "mcr_math_oracle.py", "/usr/bin/python3");
}

// Where an operand lies: a constant, a local word, a system word, 16- or 32-bit index
// registers, or panel words through index register 3.
enum class Where { kConst, kLocal, kSys, kIdx16, kIdx32, kPanelIndexed };
const Where kSources[] = {Where::kConst, Where::kLocal, Where::kSys, Where::kIdx16, Where::kIdx32, Where::kPanelIndexed};
const Where kDests[] = {Where::kLocal, Where::kSys, Where::kIdx16, Where::kPanelIndexed};
const Where kBitPlaces[] = {Where::kConst, Where::kLocal, Where::kSys, Where::kPanelIndexed};

struct Place {
  Where where = Where::kConst;
  uint32_t addr = 0;  // word, register, or the offset from index register 3
  int bit = -1;       // a bit operand's bit number
  uint32_t value = 0; // a constant's modifier
  std::string Text() const {
    const std::string b = bit >= 0 ? "." + std::to_string(bit) : "";
    switch (where) {
      case Where::kConst: return "#" + std::to_string(value);
      case Where::kLocal: return "loc:" + std::to_string(addr) + b;
      case Where::kSys: return "sys:" + std::to_string(addr) + b;
      case Where::kIdx16: return "idx16:" + std::to_string(addr) + b;
      case Where::kIdx32: return "idx32:" + std::to_string(addr) + b;
      case Where::kPanelIndexed: return "w0:[r3+" + std::to_string(addr) + "]" + b;
    }
    return "";
  }
};

class McrMathTest : public ::testing::Test {
 protected:
  McrAreas areas;
  std::vector<uint16_t> sys = std::vector<uint16_t>(kSysWords);
  std::unique_ptr<McrContext> ctx = std::make_unique<McrContext>();
  kq3w::MacroBlock block;
  std::mt19937 rng{67};

  void SetUp() override {
    plat::TakeRecordedMessageBoxes();
    BindSysArea(reinterpret_cast<uint8_t*>(sys.data()), kSysWords);
    PtrTable.slot[PPT_SYS_AREA] = reinterpret_cast<uintptr_t>(sys.data());
    PtrTable.slot[PPT_LAST_SYS_WORD] = kSysWords - 1;
    areas.reg16[3] = kIndexBase;
  }
  void TearDown() override {
    SetMcrCodeRegion(nullptr, nullptr);
    BindSysArea(nullptr, 0);
    PtrTable.slot[PPT_SYS_AREA] = PtrTable.slot[PPT_LAST_SYS_WORD] = 0;
    EXPECT_TRUE(plat::TakeRecordedMessageBoxes().empty());
  }

  // Writes the commands (then END) and prepares a context; locals are set after this.
  void Load(kq3w::McrList list) {
    list.push_back(kq3w::McrOp("END"));
    block = kq3w::BuildMacroBlock({{"m", list}}, {});
    SetMcrCodeRegion(block.bytes.data(), block.bytes.data() + block.bytes.size());
    InitMcrContext(ctx.get(), block.bytes.data() + block.macros.at("m"), block.bytes.data(), nullptr, nullptr,
                   MCR_SLOT_FIRST, MCR_STEPS_UNLIMITED);
  }
  void Run() {
    RunMacroSlice_Locked(ctx.get());
    ASSERT_EQ(ctx->state, MCR_STATE_DONE);
  }
  static kq3w::McrCommand Cmd(const std::string& op, const std::vector<Place>& args) {
    std::vector<kq3w::McrOperand> o;
    for (const Place& p : args) o.push_back(kq3w::ParseMcrOperand(p.Text()));
    return kq3w::McrOp(op, o);
  }

  // The 16-bit cells a place names (null for constants).
  uint16_t* CellsOf(const Place& p) {
    switch (p.where) {
      case Where::kConst: return nullptr;
      case Where::kLocal: return ctx->localWords + p.addr;
      case Where::kSys: return sys.data() + p.addr;
      case Where::kIdx16: return areas.reg16 + p.addr;
      case Where::kIdx32: return reinterpret_cast<uint16_t*>(areas.reg32 + p.addr);
      case Where::kPanelIndexed: return areas.words0 + kIndexBase + p.addr;
    }
    return nullptr;
  }
  // Puts a 32-bit value (two cells, low first; a constant's modifier) at a place.
  void Put(Place& p, uint32_t v) {
    if (p.where == Where::kConst) {
      p.value = v;
      return;
    }
    uint16_t* c = CellsOf(p);
    c[0] = uint16_t(v);
    c[1] = uint16_t(v >> 16);
  }
  uint32_t Get(const Place& p) {
    const uint16_t* c = CellsOf(p);
    return c[0] | uint32_t(c[1]) << 16;
  }

  // Operand i's place of a kind: apart from the other operands' places.
  Place PlaceOf(Where w, int i) {
    Place p{w};
    switch (w) {
      case Where::kLocal: p.addr = 10 + 8 * i; break;
      case Where::kSys: p.addr = 1000 + 8 * i; break;
      case Where::kIdx16: p.addr = 4 + 4 * i; break;  // register 3 stays the index
      case Where::kIdx32: p.addr = 1 + 2 * i; break;
      case Where::kPanelIndexed: p.addr = 20 * i; break;
      case Where::kConst: break;
    }
    return p;
  }

  uint32_t Rand() { return rng(); }
  uint32_t IntValue() {
    static const uint32_t edges[] = {0, 1, 2, 0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 0xFFFF8000u};
    switch (rng() % 8) {
      case 0: return edges[rng() % std::size(edges)];
      case 1: return uint32_t(int32_t(rng() % 9) - 4);
      case 2: return uint32_t(int16_t(rng()));
      case 3: return rng() % 48;
      default: return rng();
    }
  }
  uint32_t FloatValue() {
    static const float pool[] = {0.0f, -0.0f, 1.0f, -1.0f, 2.7f, -2.7f, 1e30f, -1e30f, 3e38f, INFINITY, -INFINITY,
                                 NAN, 1e-40f, 65535.5f, 2147483648.0f, -2147483904.0f, 0.1f};
    if (rng() % 3 == 0) return Bits(pool[rng() % std::size(pool)]);
    std::uniform_real_distribution<float> d(-70000.0f, 70000.0f);
    return Bits(d(rng));
  }
};

// The Part's cases, one table per family, on local and indexed panel words.
TEST_F(McrMathTest, FamilyEdgeCases) {
  struct Case {
    const char* op;
    uint32_t a, b;
    uint32_t before, after;  // the destination's two cells
  };
  const uint32_t keep = 0xA5A55A5Au;
  const Case cases[] = {
      {"ADDU16", 0xFFFF, 1, keep, 0xA5A50000u},
      {"ADDS16", 0xFFFF, 1, keep, 0xA5A50000u},
      {"DIVS16", uint16_t(-7), 2, keep, 0xA5A5FFFDu},
      {"MODS16", uint16_t(-7), 2, keep, 0xA5A5FFFFu},
      {"DIVU16", uint16_t(-7), 2, keep, 0xA5A57FFCu},
      {"DIVS16", 5, 0, keep, keep},
      {"DIVU32", 5, 0, keep, keep},
      {"MODS32", 5, 0, keep, keep},
      {"DIVS32", 0x80000000u, 0xFFFFFFFFu, keep, 0x80000000u},
      {"MODS32", 0x80000000u, 0xFFFFFFFFu, keep, 0},
      {"DIVS16", 0x8000, 0xFFFF, keep, 0xA5A58000u},
      {"SHL16", 1, 16, keep, 0xA5A50000u},
      {"SHL16", 1, 40, keep, 0xA5A50000u},
      {"SHL16", 0x8001, 15, keep, 0xA5A58000u},
      {"SHL32", 1, 31, keep, 0x80000000u},
      {"SHL32", 1, 32, keep, 0},
      {"SHR32", 0x80000000u, 0x101, keep, 0x40000000u},  // only the low 8 bits of B count
      {"SHR16", 0xFFFF, 40, keep, 0xA5A50000u},
      {"MULU16", 0xFFFF, 0xFFFF, keep, 0xA5A50001u},
      {"MULS32", 0x10000, 0x10000, keep, 0},
      {"MAXS16", 0xFFFF, 1, keep, 0xA5A50001u},
      {"MAXU16", 0xFFFF, 1, keep, 0xA5A5FFFFu},
      {"MINS32", 0x80000000u, 0, keep, 0x80000000u},
      {"ADDF", Bits(0.1f), Bits(0.2f), keep, Bits(0.1f + 0.2f)},
      {"DIVF", Bits(1.0f), Bits(0.0f), keep, Bits(INFINITY)},
      {"MAXF", Bits(-0.0f), Bits(0.0f), keep, Bits(-0.0f)},  // A when equal
      {"MINF", Bits(-0.0f), Bits(0.0f), keep, Bits(0.0f)},   // B when equal
  };
  const Case conversions[] = {
      {"BIN2BCD16", 12345, 0, keep, 0xA5A52345u},
      {"BIN2BCD32", 123456789, 0, keep, 0x23456789u},
      {"BCD2BIN16", 0x00A1, 0, keep, 0xA5A50065u},
      {"BCD2BIN32", 0x12345678, 0, keep, 12345678},
      {"S16TO32", 0x8001, 0, keep, 0xFFFF8001u},
      {"U16TO32", 0x8001, 0, keep, 0x8001},
      {"S32TO16", 0x12345678, 0, keep, 0xA5A55678u},
      {"FTO16", Bits(2.7f), 0, keep, 0xA5A50002u},
      {"FTO16", Bits(-2.7f), 0, keep, 0xA5A5FFFEu},
      {"FTOS32", Bits(-2.7f), 0, keep, 0xFFFFFFFEu},
      {"FTOS32", Bits(NAN), 0, keep, 0},
      {"FTOS32", Bits(1e20f), 0, keep, 0x7FFFFFFFu},
      {"S16TOF", 0xFFFF, 0, keep, Bits(-1.0f)},
      {"U32TOF", 0xFFFFFFFFu, 0, keep, Bits(4294967296.0f)},
  };
  for (const Where dw : {Where::kLocal, Where::kPanelIndexed}) {
    for (const Case& k : cases) {
      Place d = PlaceOf(dw, 0), a = PlaceOf(Where::kLocal, 1), b = PlaceOf(Where::kConst, 2);
      Put(b, k.b);  // constants live in the command
      Load({Cmd(k.op, {d, a, b})});
      Put(d, k.before);
      Put(a, k.a);
      Run();
      EXPECT_EQ(Get(d), k.after) << k.op << " " << k.a << " " << k.b << " into " << d.Text();
    }
    for (const Case& k : conversions) {
      Place d = PlaceOf(dw, 0), a = PlaceOf(Where::kConst, 1);
      Put(a, k.a);
      Load({Cmd(k.op, {d, a})});
      Put(d, k.before);
      Run();
      EXPECT_EQ(Get(d), k.after) << k.op << " " << k.a;
    }
  }
}

TEST_F(McrMathTest, ArraysHexAndBytes) {
  // Sum of 0 elements writes 0; maximum of 0 elements writes nothing; a constant source nothing.
  Place d = PlaceOf(Where::kLocal, 0), src = PlaceOf(Where::kLocal, 1);
  Place n0{Where::kConst};
  Load({Cmd("ASUMU16", {d, src, n0})});
  Put(d, 0x12345678);
  Run();
  EXPECT_EQ(Get(d), 0x12340000u);
  Load({Cmd("AMAXS16", {d, src, n0})});
  Put(d, 0x12345678);
  Run();
  EXPECT_EQ(Get(d), 0x12345678u);
  Place k{Where::kConst};
  k.value = 3;
  Load({Cmd("ASUMS32", {d, Place{Where::kConst, 0, -1, 7}, k})});
  Put(d, 0x12345678);
  Run();
  EXPECT_EQ(Get(d), 0x12345678u);
  // Signed and unsigned maxima of the same cells; XOR.
  Load({Cmd("AMAXS16", {d, src, k}), Cmd("AMAXU16", {PlaceOf(Where::kLocal, 2), src, k}),
        Cmd("AXOR16", {PlaceOf(Where::kLocal, 3), src, k})});
  ctx->localWords[src.addr] = 0xFFFF, ctx->localWords[src.addr + 1] = 5, ctx->localWords[src.addr + 2] = 0x8000;
  Run();
  EXPECT_EQ(ctx->localWords[d.addr], 5);
  EXPECT_EQ(ctx->localWords[PlaceOf(Where::kLocal, 2).addr], 0xFFFF);
  EXPECT_EQ(ctx->localWords[PlaceOf(Where::kLocal, 3).addr], 0xFFFF ^ 5 ^ 0x8000);

  // "00FF" to 255; 0x1A2B to '1', 'A', '2', 'B'; byte strings both ways.
  Place hex = PlaceOf(Where::kPanelIndexed, 1), word = PlaceOf(Where::kLocal, 0), chars = PlaceOf(Where::kPanelIndexed, 2);
  Place v{Where::kConst, 0, -1, 0x1A2B};
  Place bytes = PlaceOf(Where::kSys, 1), unpacked = PlaceOf(Where::kSys, 2);
  Place four{Where::kConst, 0, -1, 4};
  Load({Cmd("HEX2W", {word, hex}), Cmd("W2HEX", {chars, v}), Cmd("W2BYTES", {bytes, chars, four}),
        Cmd("BYTES2W", {unpacked, bytes, four}), Cmd("SWAPB", {chars, Place{Where::kConst, 0, -1, 2}})});
  const uint16_t text[] = {'0', '0', 'F', 'F'};
  std::memcpy(CellsOf(hex), text, sizeof text);
  Run();
  EXPECT_EQ(ctx->localWords[word.addr], 255);
  const uint16_t* c = CellsOf(chars);
  EXPECT_EQ(std::vector<uint16_t>(c, c + 4), (std::vector<uint16_t>{0x3100, 0x4100, '2', 'B'}));
  EXPECT_EQ(CellsOf(bytes)[0], 'A' << 8 | '1');
  EXPECT_EQ(CellsOf(bytes)[1], 'B' << 8 | '2');
  const uint16_t* u = CellsOf(unpacked);
  EXPECT_EQ(std::vector<uint16_t>(u, u + 4), (std::vector<uint16_t>{'1', 'A', '2', 'B'}));
}

// An array whose count runs past its area: the cells inside only (ASan watches the rest).
TEST_F(McrMathTest, ArrayCountCutAtTheAreaEnd) {
  auto heap = std::make_unique<uint16_t[]>(40);
  PtrTable.slot[PPT_WORD_AREA0] = reinterpret_cast<uintptr_t>(heap.get());
  PtrTable.slot[PPT_LAST_WORD_AREA0] = 39;
  std::vector<std::string> in;
  std::vector<uint32_t> got;
  const std::pair<const char*, int> ops[] = {{"ASUMU16", 113}, {"ASUMS32", 114}, {"AXOR32", 121}, {"AMAXU32", 99}};
  for (const auto& [op, code] : ops) {
    for (uint32_t start : {30u, 39u}) {
      for (int i = 0; i < 40; ++i) heap[i] = uint16_t(Rand());
      Place d = PlaceOf(Where::kLocal, 0), count{Where::kConst, 0, -1, 1000};
      Load({kq3w::McrOp(op, {kq3w::ParseMcrOperand(d.Text()), kq3w::ParseMcrOperand("w0:" + std::to_string(start)),
                             kq3w::ParseMcrOperand(count.Text())})});
      Put(d, 0xDEADBEEF);
      Run();
      got.push_back(Get(d));
      std::ostringstream s;
      s << "a " << code << " " << 0xDEADBEEFu << " 1000 1";
      for (uint32_t i = start; i < 40; ++i) s << " " << heap[i];
      in.push_back(s.str());
    }
  }
  PtrTable.slot[PPT_WORD_AREA0] = reinterpret_cast<uintptr_t>(areas.words0);
  PtrTable.slot[PPT_LAST_WORD_AREA0] = 255;
  const auto want = Oracle(in);
  ASSERT_EQ(want.size(), got.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(std::to_string(got[i]), want[i]) << in[i];
}

}  // namespace
