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
// Fallback for a build that doesn't pass the source root: the oracle script's path then becomes
// relative, so the test has to be started from the top of the source tree.
#define TAVREL_TEST_SOURCE_ROOT "."
#endif
#ifndef MCR_MATH_PYTHON3
#define MCR_MATH_PYTHON3 "/usr/bin/python3"
#endif

namespace {

constexpr size_t kSysWords = 2048;
// SetUp stores this in 16-bit index register 3, so "w0:[r3+20]" names cell 120 of words0, and
// CellsOf adds the same base when it looks at memory directly.
constexpr uint16_t kIndexBase = 100;  // index register 3 for the indexed panel words

// Copies the representation instead of converting the number: 1.0f gives 0x3F800000. Operands,
// oracle lines and expected values carry floats in this form, which keeps -0.0f apart from 0.0f.
uint32_t Bits(float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  return v;
}
// A NaN has every exponent bit set and a nonzero mantissa. Infinity has a zero mantissa and yields
// false. Sign and payload are ignored, so two different NaNs both pass.
bool IsNanBits(uint32_t v) { return (v & 0x7F800000u) == 0x7F800000u && (v & 0x7FFFFFu); }

// Takes one text line per case and returns one answer per line in the same order. Callers collect
// a whole test's cases and ask once, then compare the sizes before they index the answers.
std::vector<std::string> Oracle(const std::vector<std::string>& in) {
  const std::string script = std::string(TAVREL_TEST_SOURCE_ROOT) + "/tests/engine/core_macro/mcr_math_oracle.py";
  // Debian's own interpreter: the same libm as the engine.
  return tsupport::PythonLines(
      [&](const std::string& i, const std::string& o) { return std::vector<std::string>{script, i, o}; }, in,
      "mcr_math_oracle.py", MCR_MATH_PYTHON3);
}

// Where an operand lies: a constant, a local word, a system word, 16- or 32-bit index
// registers, or panel words through index register 3.
enum class Where { kConst, kLocal, kSys, kIdx16, kIdx32, kPanelIndexed };
// The 32-bit index registers appear here as sources but not in kDests, so they are read and never
// chosen as a destination by the random scalar test.
const Where kSources[] = {Where::kConst, Where::kLocal, Where::kSys, Where::kIdx16, Where::kIdx32, Where::kPanelIndexed};
const Where kDests[] = {Where::kLocal, Where::kSys, Where::kIdx16, Where::kPanelIndexed};
// The constant must stay first: the random test picks bit destinations with 1 + turn % 3, which
// skips entry 0 because a constant can't be written.
const Where kBitPlaces[] = {Where::kConst, Where::kLocal, Where::kSys, Where::kPanelIndexed};

// Brace initialisers in the tests rely on this member order: Place{Where::kConst, 0, -1, 7} is the
// constant 7, with no address and no bit.
struct Place {
  Where where = Where::kConst;
  uint32_t addr = 0;  // word, register, or the offset from index register 3
  int bit = -1;       // a bit operand's bit number
  uint32_t value = 0; // a constant's modifier
  // Produces the operand syntax that ParseMcrOperand reads, such as "loc:18.3" for bit 3 of local
  // word 18. A constant is printed as an unsigned decimal without a bit suffix, so a float
  // constant travels as its bit pattern.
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

// Fixture with a fixed order of use: choose places with PlaceOf, Put the constants, Load the
// commands, Put the cells, Run, then Get. Constants come before Load because their value is
// written into the command; cells come after it because Load prepares the context that holds the
// local words.
class McrMathTest : public ::testing::Test {
 protected:
  McrAreas areas;
  std::vector<uint16_t> sys = std::vector<uint16_t>(kSysWords);
  std::unique_ptr<McrContext> ctx = std::make_unique<McrContext>();
  // Kept as a member because the code region and the context are given pointers into its bytes,
  // which must stay alive until the run is over.
  kq3w::MacroBlock block;
  // Fixed seed, and gtest builds a new fixture for each test, so every test draws the same
  // sequence on each run and a failure can be repeated. Adding or removing a draw shifts all the
  // values after it.
  std::mt19937 rng{67};

  void SetUp() override {
    // Empties the record first, so that the check in TearDown counts just the message boxes raised
    // during this test.
    plat::TakeRecordedMessageBoxes();
    BindSysArea(reinterpret_cast<uint8_t*>(sys.data()), kSysWords);
    PtrTable.slot[PPT_SYS_AREA] = reinterpret_cast<uintptr_t>(sys.data());
    // The slot holds the index of the last word, not the count: 2047 for 2048 words.
    PtrTable.slot[PPT_LAST_SYS_WORD] = kSysWords - 1;
    areas.reg16[3] = kIndexBase;
  }
  void TearDown() override {
    // The code region and the system area point into members of this fixture, so both are detached
    // before those members are destroyed. The final check makes an unexpected message box fail any
    // test here.
    SetMcrCodeRegion(nullptr, nullptr);
    BindSysArea(nullptr, 0);
    PtrTable.slot[PPT_SYS_AREA] = PtrTable.slot[PPT_LAST_SYS_WORD] = 0;
    EXPECT_TRUE(plat::TakeRecordedMessageBoxes().empty());
  }

  // Writes the commands (then END) and prepares a context; locals are set after this.
  void Load(kq3w::McrList list) {
    // The list was passed by value, so the END added here doesn't reach the caller's copy.
    list.push_back(kq3w::McrOp("END"));
    block = kq3w::BuildMacroBlock({{"m", list}}, {});
    SetMcrCodeRegion(block.bytes.data(), block.bytes.data() + block.bytes.size());
    // The entry point is the offset of macro "m" inside the block's bytes. With unlimited steps, a
    // single slice is expected to reach END.
    InitMcrContext(ctx.get(), block.bytes.data() + block.macros.at("m"), block.bytes.data(), nullptr, nullptr,
                   MCR_SLOT_FIRST, MCR_STEPS_UNLIMITED);
  }
  void Run() {
    RunMacroSlice_Locked(ctx.get());
    // A fatal assertion leaves this helper and not the test that called it, so the test's own
    // checks and clean-up still run after a failure here.
    ASSERT_EQ(ctx->state, MCR_STATE_DONE);
  }
  static kq3w::McrCommand Cmd(const std::string& op, const std::vector<Place>& args) {
    std::vector<kq3w::McrOperand> o;
    // Each place goes through its text form, so a constant's value is fixed at this point and a
    // later Put on that place no longer changes the command.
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
      // Views the 32-bit register as two 16-bit cells. On a little-endian host the low half comes
      // first, which matches the cell order of Put and Get.
      case Where::kIdx32: return reinterpret_cast<uint16_t*>(areas.reg32 + p.addr);
      case Where::kPanelIndexed: return areas.words0 + kIndexBase + p.addr;
    }
    return nullptr;
  }
  // Puts a 32-bit value (two cells, low first; a constant's modifier) at a place.
  void Put(Place& p, uint32_t v) {
    // A constant has no cells, so the value is kept in the Place itself, which is why p is taken
    // by non-const reference.
    if (p.where == Where::kConst) {
      p.value = v;
      return;
    }
    uint16_t* c = CellsOf(p);
    // Both cells are written even when the command under test is a 16-bit one. The high cell then
    // holds data that such a command must ignore in a source and keep in a destination.
    c[0] = uint16_t(v);
    c[1] = uint16_t(v >> 16);
  }
  uint32_t Get(const Place& p) {
    // Not for constants: CellsOf gives null for them and the next line reads through the pointer.
    // Cells 0x5A5A and 0xA5A5 come back as 0xA5A55A5A.
    const uint16_t* c = CellsOf(p);
    return c[0] | uint32_t(c[1]) << 16;
  }

  // Operand i's place of a kind: apart from the other operands' places.
  Place PlaceOf(Where w, int i) {
    // By convention i is 0 for the destination and 1 upwards for the sources. The gaps leave room
    // for short arrays as well as for two-cell values. For kIdx16, i may not exceed 2: i = 3 would
    // give register 16, past the sixteen registers 0 to 15.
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
    // Half of the draws (4 to 7) are plain 32-bit values. The others aim at trouble: sign and
    // width boundaries, -4 to 4 for small divisors including zero, sign-extended 16-bit numbers,
    // and 0 to 47 for shift counts on both sides of 16 and 32.
    switch (rng() % 8) {
      case 0: return edges[rng() % std::size(edges)];
      case 1: return uint32_t(int32_t(rng() % 9) - 4);
      case 2: return uint32_t(int16_t(rng()));
      case 3: return rng() % 48;
      default: return rng();
    }
  }
  uint32_t FloatValue() {
    // About a third of the draws come from this pool: signed zeros, infinities, NaN, the denormal
    // 1e-40f, and 2147483648.0f and -2147483904.0f, which lie just outside the int32 range. The
    // remaining draws span -70000 to 70000 and so cross both 16-bit limits.
    static const float pool[] = {0.0f, -0.0f, 1.0f, -1.0f, 2.7f, -2.7f, 1e30f, -1e30f, 3e38f, INFINITY, -INFINITY,
                                 NAN, 1e-40f, 65535.5f, 2147483648.0f, -2147483904.0f, 0.1f};
    if (rng() % 3 == 0) return Bits(pool[rng() % std::size(pool)]);
    std::uniform_real_distribution<float> d(-70000.0f, 70000.0f);
    return Bits(d(rng));
  }
};

// The documented edge cases, one table per family, on local and indexed panel words.
TEST_F(McrMathTest, FamilyEdgeCases) {
  struct Case {
    const char* op;
    uint32_t a, b;
    uint32_t before, after;  // the destination's two cells
  };
  // A recognisable pattern in both cells. A 16-bit result must leave the high 0xA5A5 alone, and a
  // division by zero must leave the whole value as it was.
  const uint32_t keep = 0xA5A55A5Au;
  // Signed division truncates toward zero: -7 / 2 is -3 (0xFFFD) with remainder -1 (0xFFFF), while
  // the same bits unsigned are 65529 / 2 = 32764 (0x7FFC). The smallest integer divided by -1
  // wraps back to itself with remainder 0. Shift counts at or beyond the width give 0.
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
  // BCD output keeps the lowest digits that fit, so 12345 becomes 0x2345. BCD input takes a nibble
  // above 9 at its binary value: 0x00A1 is 10 * 10 + 1 = 101, or 0x65. Float to integer truncates,
  // gives 0 for NaN and stops at the largest int32 for 1e20f.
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
      // Here the source itself is the constant, so its value has to be set before Load, unlike the
      // local source in the loop above.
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
  // The 16-bit sum replaces the low cell with 0, and the high cell keeps 0x1234.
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
  // As signed numbers the cells are -1, 5 and -32768, so the maximum is 5; as unsigned numbers it
  // is 0xFFFF. Their XOR is 0x7FFA.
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
  // The commands feed one another, so their order matters: W2HEX writes the four characters,
  // W2BYTES packs them into two words and BYTES2W unpacks those. SWAPB comes last because it
  // changes the first two characters in place, turning 0x0031 into 0x3100.
  Load({Cmd("HEX2W", {word, hex}), Cmd("W2HEX", {chars, v}), Cmd("W2BYTES", {bytes, chars, four}),
        Cmd("BYTES2W", {unpacked, bytes, four}), Cmd("SWAPB", {chars, Place{Where::kConst, 0, -1, 2}})});
  const uint16_t text[] = {'0', '0', 'F', 'F'};
  std::memcpy(CellsOf(hex), text, sizeof text);
  Run();
  EXPECT_EQ(ctx->localWords[word.addr], 255);
  const uint16_t* c = CellsOf(chars);
  EXPECT_EQ(std::vector<uint16_t>(c, c + 4), (std::vector<uint16_t>{0x3100, 0x4100, '2', 'B'}));
  // The first character of each pair goes into the low byte, so '1' and 'A' pack to 0x4131.
  EXPECT_EQ(CellsOf(bytes)[0], 'A' << 8 | '1');
  EXPECT_EQ(CellsOf(bytes)[1], 'B' << 8 | '2');
  const uint16_t* u = CellsOf(unpacked);
  EXPECT_EQ(std::vector<uint16_t>(u, u + 4), (std::vector<uint16_t>{'1', 'A', '2', 'B'}));
}

// An array whose count runs past its area: the cells inside only (ASan watches the rest).
TEST_F(McrMathTest, ArrayCountCutAtTheAreaEnd) {
  // A separate allocation of exactly 40 cells puts cell 40 outside the heap block, where the
  // address sanitizer can see a stray read. Inside the fixture's larger array it would go
  // unnoticed.
  auto heap = std::make_unique<uint16_t[]>(40);
  PtrTable.slot[PPT_WORD_AREA0] = reinterpret_cast<uintptr_t>(heap.get());
  PtrTable.slot[PPT_LAST_WORD_AREA0] = 39;
  std::vector<std::string> in;
  std::vector<uint32_t> got;
  const std::pair<const char*, int> ops[] = {{"ASUMU16", 113}, {"ASUMS32", 114}, {"AXOR32", 121}, {"AMAXU32", 99}};
  for (const auto& [op, code] : ops) {
    // Start 30 leaves ten cells and start 39 leaves one, which is just half of a 32-bit element.
    // The count of 1000 exceeds both.
    for (uint32_t start : {30u, 39u}) {
      for (int i = 0; i < 40; ++i) heap[i] = uint16_t(Rand());
      Place d = PlaceOf(Where::kLocal, 0), count{Where::kConst, 0, -1, 1000};
      Load({kq3w::McrOp(op, {kq3w::ParseMcrOperand(d.Text()), kq3w::ParseMcrOperand("w0:" + std::to_string(start)),
                             kq3w::ParseMcrOperand(count.Text())})});
      Put(d, 0xDEADBEEF);
      Run();
      got.push_back(Get(d));
      std::ostringstream s;
      // Array line for the oracle: "a", the opcode, the destination's earlier value, the count, a
      // flag that the source has cells inside its area, then those cells.
      s << "a " << code << " " << 0xDEADBEEFu << " 1000 1";
      for (uint32_t i = start; i < 40; ++i) s << " " << heap[i];
      in.push_back(s.str());
    }
  }
  // The table must point back at the fixture's own words before the temporary allocation is freed
  // at the end of the test.
  PtrTable.slot[PPT_WORD_AREA0] = reinterpret_cast<uintptr_t>(areas.words0);
  PtrTable.slot[PPT_LAST_WORD_AREA0] = 255;
  const auto want = Oracle(in);
  ASSERT_EQ(want.size(), got.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(std::to_string(got[i]), want[i]) << in[i];
}


// The commands of a random test: mnemonic, opcode, operands (3 or 2), float operands and result.
struct OpInfo {
  std::string name;
  // The opcode number is what the oracle receives; the mnemonic is what the project writer
  // receives. A wrong pairing shows up as a mismatch in results.
  int code;
  int operands;
  // floatIn selects FloatValue over IntValue for the sources, and floatOut lets any NaN match any
  // other. bitIn and bitOut put bit numbers on the sources and on the destination.
  bool floatIn, floatOut, bitIn, bitOut;
};
// Builds the table from runs of consecutive opcodes, so the order of each suffix or name list is
// part of the data. ADDU32 is 32 + 3 = 35 and CMPGTF is 266 + 4 = 270. MOD stops after four
// entries because it has no float form here.
std::vector<OpInfo> ScalarOps() {
  std::vector<OpInfo> v;
  const char* sfx[] = {"S16", "U16", "S32", "U32", "F"};
  const std::pair<const char*, int> arith[] = {{"ADD", 32}, {"SUB", 40}, {"MUL", 48}, {"DIV", 56},
                                               {"MOD", 64}, {"MAX", 80}, {"MIN", 88}};
  for (const auto& [n, c] : arith)
    for (int w = 0; w < (c == 64 ? 4 : 5); ++w) v.push_back({n + std::string(sfx[w]), c + w, 3, w == 4, w == 4, false, false});
  const char* logic[] = {"OR16", "OR32", "AND16", "AND32", "XOR16", "XOR32", "SHL16", "SHL32", "SHR16", "SHR32"};
  for (int i = 0; i < 10; ++i) v.push_back({logic[i], 68 + i, 3, false, false, false, false});
  const std::pair<const char*, int> rel[] = {{"EQ", 256}, {"NE", 261}, {"GT", 266}, {"GE", 271}, {"LT", 276}, {"LE", 281}};
  for (const auto& [n, c] : rel)
    for (int w = 0; w < 5; ++w) v.push_back({"CMP" + std::string(n) + sfx[w], c + w, 3, w == 4, false, false, true});
  const std::pair<const char*, int> bits[] = {{"ORB", 230}, {"ANDB", 231}, {"XORB", 232}, {"CMPEQB", 347}, {"CMPNEB", 348}};
  for (const auto& [n, c] : bits) v.push_back({n, c, 3, false, false, true, true});
  const char* conv[] = {"BIN2BCD16", "BIN2BCD32", "BCD2BIN16", "BCD2BIN32", "S16TO32", "U16TO32", "S32TO16", "U32TO16"};
  for (int i = 0; i < 8; ++i) v.push_back({conv[i], 122 + i, 2, false, false, false, false});
  const char* tof[] = {"S16TOF", "U16TOF", "S32TOF", "U32TOF"};
  for (int i = 0; i < 4; ++i) v.push_back({tof[i], 135 + i, 2, false, true, false, false});
  v.push_back({"FTO16", 139, 2, true, false, false, false});
  v.push_back({"FTOS32", 140, 2, true, false, false, false});
  return v;
}

// Every scalar command in every pairing of operand kinds, random operands against the oracle.
TEST_F(McrMathTest, RandomOperandsInEveryKindPairing) {
  std::vector<std::string> in, what;
  std::vector<uint32_t> got;
  std::vector<bool> floatOut;
  size_t turn = 0;
  for (const OpInfo& op : ScalarOps()) {
    // A three-operand command gets every pair of source kinds, 6 * 6 = 36, or 4 * 4 = 16 for bit
    // operands. A two-operand command has one source, so each kind is repeated four times with new
    // values.
    std::vector<std::vector<Where>> pairings;
    const auto& src = op.bitIn ? std::vector<Where>(std::begin(kBitPlaces), std::end(kBitPlaces))
                               : std::vector<Where>(std::begin(kSources), std::end(kSources));
    for (Where a : src) {
      if (op.operands == 2) {
        for (int rep = 0; rep < 4; ++rep) pairings.push_back({a});
      } else {
        for (Where b : src) pairings.push_back({a, b});
      }
    }
    for (const auto& kinds : pairings) {
      // The destination kind rotates with a counter that runs on across commands, which spreads
      // the kinds around without multiplying the number of runs.
      const Where dw = op.bitOut ? kBitPlaces[1 + turn % 3] : kDests[turn % std::size(kDests)];
      ++turn;
      Place d = PlaceOf(dw, 0);
      if (op.bitOut) d.bit = int(Rand() % 16);
      std::vector<Place> args = {d};
      std::vector<uint32_t> vals;
      for (size_t i = 0; i < kinds.size(); ++i) {
        Place p = PlaceOf(kinds[i], int(i) + 1);
        if (op.bitIn && p.where != Where::kConst) p.bit = int(Rand() % 16);
        const uint32_t v = op.floatIn ? FloatValue() : IntValue();
        Put(p, v);  // constants now; cells again after the context is made
        args.push_back(p);
        vals.push_back(v);
      }
      Load({Cmd(op.name, args)});
      // The earlier value is random and also goes to the oracle, so a cell or bit that the command
      // should have left alone is compared too.
      const uint32_t d0 = Rand();
      Put(d, d0);
      std::vector<uint32_t> seen;
      for (size_t i = 0; i < kinds.size(); ++i) {
        Put(args[i + 1], vals[i]);
        // The oracle gets a bit operand already reduced to 0 or 1: value 8 with bit 3 gives 1, and
        // a constant counts by its bit 0. Other operands are passed with all 32 bits, so narrowing
        // them is left to the oracle.
        seen.push_back(op.bitIn ? (args[i + 1].bit < 0 ? vals[i] & 1 : (vals[i] >> args[i + 1].bit) & 1) : vals[i]);
      }
      Run();
      got.push_back(Get(d));
      floatOut.push_back(op.floatOut);
      std::ostringstream line;
      // Scalar line: "s", the opcode, the destination bit, its earlier value and two operands. A
      // destination without a bit number is sent as bit 0, and a missing second operand as 0.
      line << "s " << op.code << " " << std::max(d.bit, 0) << " " << d0 << " " << seen[0] << " "
           << (seen.size() > 1 ? seen[1] : 0);
      in.push_back(line.str());
      std::string w = op.name;
      for (const Place& p : args) w += " " + p.Text();
      what.push_back(w);
    }
  }
  const auto want = Oracle(in);
  ASSERT_EQ(want.size(), got.size());
  size_t failures = 0;
  // Stops after 20 mismatches, since one broken command would otherwise print a line for each of
  // its pairings.
  for (size_t i = 0; i < got.size() && failures < 20; ++i) {
    const uint32_t expect = uint32_t(std::stoul(want[i]));
    if (floatOut[i] && IsNanBits(expect) && IsNanBits(got[i])) continue;
    if (got[i] != expect) ++failures;
    EXPECT_EQ(got[i], expect) << what[i] << " | oracle input " << in[i];
  }
}

// The areas an array or block operand may start in, ending "left" cells on.
struct AreaStart {
  std::string text;
  uint16_t* cells;
  size_t left;
};

// Arrays and block commands over sources that end within the count, random cells and counts.
TEST_F(McrMathTest, RandomArraysAndBlocksStopAtTheirAreas) {
  // loc, sys, w0 and the 16-bit index registers, each ending at its area's end.
  auto at = [&](int area, size_t left) -> AreaStart {
    const size_t size[] = {MCR_LOCAL_WORDS, kSysWords, 256, 16};
    const char* kind[] = {"loc", "sys", "w0", "idx16"};
    uint16_t* base[] = {ctx->localWords, sys.data(), areas.words0, areas.reg16};
    // Counts back from the end of the area: 5 cells left in w0 give "w0:251". With left = 0 the
    // operand starts one cell past the end, a case the commands must treat as having no cells.
    const size_t first = size[area] - left;
    return {std::string(kind[area]) + ":" + std::to_string(first), base[area] + first, left};
  };
  auto fill = [&](const AreaStart& a, bool floats) {
    for (size_t i = 0; i < a.left; ++i) a.cells[i] = uint16_t(Rand());
    // Float values are laid over the random cells pair by pair. With an odd number of cells the
    // last one keeps its random half, an incomplete element.
    if (floats)
      for (size_t i = 0; i + 1 < a.left; i += 2) {
        const uint32_t f = FloatValue();
        a.cells[i] = uint16_t(f), a.cells[i + 1] = uint16_t(f >> 16);
      }
  };
  auto cells = [](const AreaStart& a) {
    std::string t;
    for (size_t i = 0; i < a.left; ++i) t += " " + std::to_string(a.cells[i]);
    return t;
  };
  auto op = [](const std::string& m, std::vector<std::string> args) {
    std::vector<kq3w::McrOperand> o;
    for (const auto& a : args) o.push_back(kq3w::ParseMcrOperand(a));
    return kq3w::McrOp(m, o);
  };
  std::vector<std::string> in, what;
  std::vector<std::vector<uint16_t>> got;
  std::vector<bool> floatOut;
  const std::pair<const char*, int> arrays[] = {
      {"AMAXS16", 96}, {"AMAXU16", 97}, {"AMAXS32", 98}, {"AMAXU32", 99}, {"AMAXF", 100}, {"AMINS16", 104},
      {"AMINU16", 105}, {"AMINS32", 106}, {"AMINU32", 107}, {"AMINF", 108}, {"ASUMS16", 112}, {"ASUMU16", 113},
      {"ASUMS32", 114}, {"ASUMU32", 115}, {"ASUMF", 116}, {"AXOR16", 120}, {"AXOR32", 121}};
  // The destinations lie away from the ends of their areas, where the sources are, so a result
  // can't overwrite the cells it was computed from.
  const char* dests[] = {"loc:0", "sys:1000", "idx16:0", "w0:[r3+0]"};
  int turn = 0;
  for (const auto& [name, code] : arrays) {
    const bool fl = code == 100 || code == 108 || code == 116;
    // Area -1 stands for a constant in place of the array source.
    for (int area = -1; area < 4; ++area) {
      for (int rep = 0; rep < 3; ++rep, ++turn) {
        // Register sources are held to 10 cells so that they start at register 6 or later. Filling
        // them then can't touch index register 3, which "w0:[r3+0]" depends on, or the destination
        // in registers 0 and 1.
        const size_t left = Rand() % (area == 3 ? 11 : 21);
        const uint32_t count = Rand() % 25;
        const std::string dst = dests[turn % 4];
        Load({op(name, {dst, area < 0 ? "#5" : at(area, left).text, "#" + std::to_string(count)})});
        // Mirrors dests[turn % 4] as a Place for Put and Get; the two lists have to be changed
        // together.
        Place d = turn % 4 == 0 ? Place{Where::kLocal, 0} : turn % 4 == 1 ? Place{Where::kSys, 1000}
                        : turn % 4 == 2 ? Place{Where::kIdx16, 0} : PlaceOf(Where::kPanelIndexed, 0);
        const uint32_t d0 = Rand();
        Put(d, d0);
        AreaStart s = area < 0 ? AreaStart{"#5", nullptr, 0} : at(area, left);
        if (area >= 0) fill(s, fl);
        std::ostringstream line;
        line << "a " << code << " " << d0 << " " << count << " " << (area >= 0 && left > 0 ? 1 : 0)
             << (area >= 0 ? cells(s) : "");
        Run();
        in.push_back(line.str());
        what.push_back(std::string(name) + " " + dst + " " + s.text + " #" + std::to_string(count));
        const uint32_t r = Get(d);
        got.push_back({uint16_t(r), uint16_t(r >> 16)});
        floatOut.push_back(fl);
      }
    }
  }
  // Block commands: in place, between two areas, hex text; counts past both ends.
  for (int code : {130, 131, 132, 133, 134}) {
    for (int area = 0; area < 4; ++area) {
      for (int rep = 0; rep < 4; ++rep) {
        const int other = (area + 1) % 4;
        // Capped at 7 cells for the registers, which start at 9 or later, so index register 3
        // keeps its value.
        const size_t srcLeft = Rand() % (area == 3 ? 8 : 12), dstLeft = Rand() % (other == 3 ? 8 : 30);
        const uint32_t nChoices[] = {0, 1, 2, 3, 5, 8, 13, 21, 0xFFFF, 300, Rand() % 40};
        // For W2HEX this is the number to convert, not a count, so it takes the full 32-bit range.
        const uint32_t n = code == 134 ? Rand() : nChoices[Rand() % std::size(nChoices)];
        std::ostringstream line;
        std::string name;
        AreaStart src = at(area, srcLeft), dst = at(other, code == 133 ? 1 : dstLeft);
        if (code == 133) dst = at(other, 1);
        if (code == 130) {
          name = "SWAPB";
          Load({op(name, {src.text, "#" + std::to_string(n)})});
          src = at(area, srcLeft);
          fill(src, false);
          // The line is made before Run because SWAPB overwrites its own source. In these lines
          // the semicolon separates the source cells from the destination's earlier contents.
          line << "w 130 " << n << " ;" << cells(src);
          // The command works in place, so the cells to compare afterwards are the source's own.
          dst = src;
        } else if (code == 133) {
          name = "HEX2W";
          Load({op(name, {dst.text, src.text})});
          src = at(area, srcLeft), dst = at(other, 1);
          fill(src, false);
          fill(dst, false);
          // About three cells in four receive a hex digit; the others keep random values, so text
          // that breaks off at a non-digit is covered as well.
          for (size_t i = 0; i < src.left; ++i)
            if (Rand() % 4) src.cells[i] = uint16_t("0123456789ABCDEF"[Rand() % 16]);
          line << "w 133 0" << cells(src) << " ;" << cells(dst);
        } else if (code == 134) {
          name = "W2HEX";
          Load({op(name, {dst.text, "#" + std::to_string(n)})});
          dst = at(other, dstLeft);
          fill(dst, false);
          line << "w 134 " << n << " ;" << cells(dst);
        } else {
          name = code == 131 ? "BYTES2W" : "W2BYTES";
          Load({op(name, {dst.text, src.text, "#" + std::to_string(n)})});
          src = at(area, srcLeft), dst = at(other, dstLeft);
          fill(src, false);
          fill(dst, false);
          line << "w " << code << " " << n << cells(src) << " ;" << cells(dst);
        }
        Run();
        in.push_back(line.str());
        what.push_back(name + " " + dst.text + " " + src.text + " n=" + std::to_string(n));
        // Takes the destination up to the end of its area, including cells beyond the count, which
        // must still hold what was there before.
        got.emplace_back(dst.cells, dst.cells + dst.left);
        floatOut.push_back(false);
      }
    }
  }
  const auto want = Oracle(in);
  ASSERT_EQ(want.size(), got.size());
  for (size_t i = 0; i < got.size(); ++i) {
    std::string have;
    // Array results are one 32-bit number rebuilt from two cells, while block results are a list
    // of cells separated by spaces, empty when the destination had no cells.
    if (in[i][0] == 'a') {
      const uint32_t r = got[i][0] | uint32_t(got[i][1]) << 16;
      if (floatOut[i] && IsNanBits(r) && IsNanBits(uint32_t(std::stoul(want[i])))) continue;
      have = std::to_string(r);
    } else {
      for (size_t k = 0; k < got[i].size(); ++k) have += (k ? " " : "") + std::to_string(got[i][k]);
    }
    EXPECT_EQ(have, want[i]) << what[i] << " | oracle input " << in[i];
  }
}

// Comparison edges: signedness, +0 and -0, NaN under every relation, bits.
TEST_F(McrMathTest, ComparisonEdges) {
  struct Case {
    const char* op;
    uint32_t b, c;
    int bit;
  };
  const uint32_t nan = Bits(NAN);
  // The same bits give different answers by type: 0xFFFF > 1 is false signed and true unsigned.
  // The zeros +0 and -0 are equal as floats but not as integers, and 0x10005 equals 5 when just 16
  // bits are compared.
  std::vector<Case> cases = {
      {"CMPGTS16", 0xFFFF, 1, 0}, {"CMPGTU16", 0xFFFF, 1, 1}, {"CMPGTS32", 0x80000000u, 0, 0},
      {"CMPGTU32", 0x80000000u, 0, 1}, {"CMPEQF", Bits(0.0f), Bits(-0.0f), 1}, {"CMPEQS32", Bits(0.0f), Bits(-0.0f), 0},
      {"CMPEQU16", 0x10005, 5, 1}, {"CMPEQS32", 0x10005, 5, 0}, {"CMPLTS16", 0x8000, 0x7FFF, 1},
      {"CMPLTU16", 0x8000, 0x7FFF, 0}, {"CMPGEF", Bits(-INFINITY), Bits(-1e38f), 0}, {"CMPLEF", Bits(1.0f), Bits(1.0f), 1},
  };
  // Static storage matters: the cases keep the c_str() pointers of these strings, so the strings
  // must outlive them.
  static const std::string nanOps[] = {"CMPEQF", "CMPNEF", "CMPGTF", "CMPGEF", "CMPLTF", "CMPLEF"};
  for (const std::string& o : nanOps) cases.push_back({o.c_str(), nan, nan, o == "CMPNEF" ? 1 : 0});
  for (const std::string& o : nanOps) cases.push_back({o.c_str(), nan, Bits(1.0f), o == "CMPNEF" ? 1 : 0});
  for (const Case& k : cases) {
    Place d = PlaceOf(Where::kLocal, 0);
    d.bit = 7;
    Place b{Where::kConst, 0, -1, k.b}, c{Where::kConst, 0, -1, k.c};
    Load({Cmd(k.op, {d, b, c})});
    // Preset to the opposite of the expected bit, so a command that writes nothing fails the
    // check.
    Put(d, k.bit ? 0 : 0xFFFF);
    Run();
    EXPECT_EQ((Get(d) >> 7) & 1, uint32_t(k.bit)) << k.op << " " << k.b << " " << k.c;
    EXPECT_EQ(Get(d) & 0xFF7F, k.bit ? 0u : 0xFF7Fu) << "only bit 7 changes";
  }
  for (const auto& [o, x, y, r] : std::vector<std::tuple<const char*, int, int, int>>{
           {"CMPEQB", 1, 1, 1}, {"CMPNEB", 1, 1, 0}, {"CMPEQB", 0, 1, 0}, {"CMPNEB", 1, 0, 1}}) {
    // The constant's bits 5 to 19 are set whatever y is, which shows that its bit 0 alone takes
    // part in the comparison.
    Place d = PlaceOf(Where::kSys, 0), b = PlaceOf(Where::kLocal, 1), c{Where::kConst, 0, -1, uint32_t(y) | 0xFFFE0u};
    d.bit = 15, b.bit = 3;
    Load({Cmd(o, {d, b, c})});
    ctx->localWords[b.addr] = uint16_t(x << 3);
    Run();
    EXPECT_EQ(sys[d.addr] >> 15, r) << o << " " << x << " " << y;
  }  // a local word's bit 3 against a constant's bit 0
}

// The math functions against Python's math, narrowed through struct, bit for bit.
TEST_F(McrMathTest, MathFunctionsMatchLibm) {
  const char* one[] = {"ACOS", "ASIN", "ATAN", "COS", "SIN", "TAN", "EXP", "LN", "LOG10", "SQRT"};
  // Parallel to the names above. The gaps at 333 and 340 are ATAN2 and POW, which take two
  // operands and run from the pairs below.
  const int oneCode[] = {330, 331, 332, 334, 335, 336, 337, 338, 339, 341};
  // 88 and 89 lie on either side of the point where EXP overflows a float, near 88.7. Values such
  // as 2.0f and -100.0f fall outside the domain of ACOS, ASIN, the logarithms or SQRT.
  const float args[] = {0.0f, -0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 2.0f, 3.14159265f, 10.0f, 100.0f, 1e-20f, 88.0f, 89.0f,
                        -100.0f, 1e30f, INFINITY, -INFINITY, NAN};
  // For ATAN2 these are y and x, for POW base and exponent. The pair -2 and 0.5 has no real power,
  // and 10 to the 40th is too large for a float.
  const std::pair<float, float> pairs[] = {{1, 0}, {0, -1}, {2, 10}, {-0.0f, -1}, {0, 0}, {-2, 0.5f}, {-2, 3}, {0, -1.5f},
                                           {10, 40}, {1.5f, -2.25f}, {-8, 1.0f / 3}, {3, 200}, {INFINITY, 1}, {NAN, 0}};
  std::vector<std::string> in, what;
  std::vector<uint32_t> got;
  // Runs one command and appends its result, oracle line and label together, so the three lists
  // stay in step by index.
  auto run = [&](const std::string& name, int code, uint32_t a, uint32_t b, bool two) {
    Place d = PlaceOf(Where::kLocal, 0), x = PlaceOf(Where::kSys, 1), y = PlaceOf(Where::kPanelIndexed, 2);
    Load({two ? Cmd(name, {d, x, y}) : Cmd(name, {d, x})});
    Put(d, 0x12345678);
    Put(x, a);
    Put(y, b);
    Run();
    got.push_back(Get(d));
    in.push_back("m " + std::to_string(code) + " " + std::to_string(a) + " " + std::to_string(b));
    what.push_back(name + " " + std::to_string(a) + " " + std::to_string(b));
  };
  for (size_t f = 0; f < std::size(one); ++f) {
    for (float v : args) run(one[f], oneCode[f], Bits(v), 0, false);
    run(one[f], oneCode[f], 1, 0, false);  // the integer 1 is the smallest denormal
  }
  for (const auto& [y, x] : pairs) {
    run("ATAN2", 333, Bits(y), Bits(x), true);
    run("POW", 340, Bits(y), Bits(x), true);
  }
  const auto want = Oracle(in);
  ASSERT_EQ(want.size(), got.size());
  for (size_t i = 0; i < got.size(); ++i) {
    // The oracle answers with the word "nan" instead of a bit pattern, so such a result is tested
    // for being a NaN of any form.
    if (want[i] == "nan") {
      EXPECT_TRUE(IsNanBits(got[i])) << what[i];
    } else {
      EXPECT_EQ(std::to_string(got[i]), want[i]) << what[i];
    }
  }
  // The documented values, as written.
  auto value = [&](const std::string& name, int code, float a, float b) {
    // Clearing the results makes got[0] the value just computed. This also breaks the match with
    // the oracle list, so value() may be called only after the comparison loop.
    got.clear();
    run(name, code, Bits(a), Bits(b), code == 333 || code == 340);
    float r;
    std::memcpy(&r, &got[0], 4);
    return r;
  };
  EXPECT_EQ(value("ATAN2", 333, 1, 0), 1.5707964f);
  EXPECT_EQ(value("ATAN2", 333, 0, -1), 3.1415927f);
  EXPECT_EQ(value("POW", 340, 2, 10), 1024.0f);
  EXPECT_TRUE(std::isnan(value("SQRT", 341, -1, 0)));
  EXPECT_TRUE(std::isnan(value("ACOS", 330, 2, 0)));
  EXPECT_EQ(value("LN", 338, 0, 0), -INFINITY);
  // The root of the smallest denormal is about 3.7e-23. Together the two limits show that the
  // input was neither flushed to zero nor replaced by a larger number.
  EXPECT_GT(value("SQRT", 341, 1.4e-45f, 0), 0.0f);
  EXPECT_LT(value("SQRT", 341, 1.4e-45f, 0), 1e-20f);
}

// A math result stored into a recipe-number kind becomes an integer record number.
TEST_F(McrMathTest, MathResultIntoRecipeNumber) {
  RcpBlockTable& t = RcpBlocks();
  // The recipe table is global and will point at a buffer on this test's stack, so block 2 and the
  // current block are saved here and put back at the end.
  const RcpBlock saved = t.block[2];
  const uint16_t savedCur = t.curBlock;
  uint16_t buf[16] = {};
  t.block[2].buf = buf;
  t.block[2].lastRecord = 100;
  t.block[2].curRecord = 0;
  t.curBlock = 16;  // no current block: nothing to post
  Place x = PlaceOf(Where::kLocal, 1);
  // The root of 30.25 is taken twice, by SQRT into the recipe number and by POW with exponent 0.5
  // into local words. This shows 5.5 becoming 5 in one kind of destination and staying a float in
  // the other.
  Load({kq3w::McrOp("SQRT", {kq3w::ParseMcrOperand("rcpno:2"), kq3w::ParseMcrOperand(x.Text())}),
        kq3w::McrOp("POW", {kq3w::ParseMcrOperand("loc:20"), kq3w::ParseMcrOperand(x.Text()), kq3w::ParseMcrOperand("#" + std::to_string(Bits(0.5f)))})});
  Put(x, Bits(30.25f));
  Run();
  EXPECT_EQ(t.block[2].curRecord, 5);  // 5.5 toward zero
  EXPECT_EQ(ctx->localWords[20] | uint32_t(ctx->localWords[21]) << 16, Bits(5.5f));
  t.block[2] = saved;
  t.curBlock = savedCur;
}


}  // namespace
