// The macro numeric entry: output conversions on parameter arrival and on the 500-ms tick, the
// conversion forms against a Python oracle, commits through input macros into the panel's own
// memory, value colours and blink, and the moved rectangles.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/keypad_input.h"
#include "engine/core/local_device.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/project_tables.h"
#include "engine/core/req_routing.h"
#include "engine/core/scr_current.h"
#include "engine/core/sys_area.h"
#include "engine/objects/macro_numeric_entry.h"
#include "engine/objects/obj_conventions.h"
#include "engine/text/data_types.h"
#include "kernel_services.h"
#include "platform/text.h"
#include "project_records.h"
#include "req_slot.h"
#include "support/python_lines.h"

// MacroTask's run of a conversion macro, scripted: the block as the macro saw it, the typed flag
// and the count are kept; the script leaves the result in word 10, or fails the run.
struct MacroRun {
  uint8_t typed = 0;
  uint32_t count = 0;
  uint32_t offset = 0;
  // Words 0 to 9 hold the macro's parameters and word 10 its result or, for an input macro, the
  // value entered.
  std::array<uint32_t, 11> block{};
};
// Runs pile up until cleared, so the run counts in a test are totals since SetUp.
std::vector<MacroRun> gRuns;
// An empty script makes the run fail, as does one that returns false.
std::function<bool(uint32_t*, uint32_t)> gScript;
// Stands in for the engine's macro call. The block is copied before the script runs, so a recorded
// word 10 is what the caller put there, not the script's result. All 11 words are read whatever
// the count, so the caller's block must be that long.
int RunInputMacroW(uint8_t kind, ScrRec*, uint32_t offset, uint32_t count, uint32_t* values) {
  MacroRun run;
  run.typed = kind, run.count = count, run.offset = offset;
  std::memcpy(run.block.data(), values, sizeof(uint32_t) * 11);
  gRuns.push_back(run);
  return gScript && gScript(values, count) ? 1 : 0;
}

namespace {

struct Drawn {
  std::string text;
  int32_t x = 0, y = 0;
};
std::vector<Drawn> gDrawn;
int gMarks = 0;
// The string carries its length in element 0 and its characters from element 1. Each one is
// narrowed to char, which is enough for digits, signs and blanks.
void RecText(int32_t x, int32_t y, const uint16_t* s, int32_t) {
  Drawn d;
  for (uint16_t i = 1; i <= s[0]; ++i) d.text += char(s[i]);
  d.x = x, d.y = y;
  gDrawn.push_back(d);
}
// Counts ellipses only; the tests take one as the interlock mark.
void RecEllipse(int32_t, int32_t, int32_t, int32_t, int32_t) { ++gMarks; }
void NoColour(int32_t) {}

// result = p0 + p1 x p2 over the block (signed 32-bit words).
bool Sum(uint32_t* b, uint32_t) {
  // The casts make the arithmetic signed: 4, 5 and 0xFFFFFFFE give 4 + 5 x -2 = -6.
  b[10] = uint32_t(int32_t(b[0]) + int32_t(b[1]) * int32_t(b[2]));
  return true;
}

constexpr NumFormat kU16{DT_UINT16, 0, 1, 0, 5, 0, 5, 5};

class MacroNumericEntry : public ::testing::Test {
 protected:
  // The object's config starts at byte 8192 of the body and the device descriptors at 12000, so
  // config and colour table together must stay under 3808 bytes.
  static constexpr size_t kHeader = kq3::hdr::kSize, kBody = 16384, kCfg = 8192, kDescs = 12000;

  // Builds a one-object screen inside a zeroed project image and points the engine's globals at
  // fixture memory. Tests still have to call Entry and then Init, since the config is blank here.
  void SetUp() override {
    image_.assign(kHeader + kBody, 0);
    const uint32_t bodySize = kBody, model = 4096;
    std::memcpy(image_.data() + kq3::hdr::kNByte, &bodySize, 4);
    std::memcpy(Body() + kq3::body::kModelInfo, &model, 4);
    std::u16string why;
    ASSERT_TRUE(CurrentProjectMem().Open(Body(), nullptr, nullptr, &why)) << plat::Utf16ToUtf8(why);
    PtrTable.slot[PPT_WORD_AREA0] = reinterpret_cast<uintptr_t>(words_.data());
    // This slot takes the last valid index, 63, not the number of words.
    PtrTable.slot[PPT_LAST_WORD_AREA0] = words_.size() - 1;
    BindSysArea(reinterpret_cast<uint8_t*>(sys_.data()), sys_.size());
    InitReqPool();
    InitKeypadInput();
    ResetObjMethodTable();
    RegisterMacroNumericEntry();
    // Saved before the drawing hooks are replaced, so that TearDown can put the whole table back.
    savedEngine_ = Engine;
    Engine.gqSetColor = reinterpret_cast<uintptr_t>(&NoColour);
    Engine.gqDrawText_H = reinterpret_cast<uintptr_t>(&RecText);
    Engine.gqDrawEllipse = reinterpret_cast<uintptr_t>(&RecEllipse);
    gRuns.clear();
    gScript = Sum;
    rec_ = ScrRec{};
    rec_.number = 1;
    rec_.config = Body();
    rec_.devAddrDescs = Body() + kDescs;
    rec_.focus = NO_ENTRY;
    cfg_ = Body() + kCfg;
    // The entry ties the type to the same config and state buffers the helpers use, so both routes
    // see one object.
    entry_ = ObjEntry{OBJ_MACRO_NUMERIC_ENTRY, 0, cfg_, state_.data(), 0, 0};
    rec_.objs = &entry_;
    rec_.objCount = 1;
    SetCurScrRec(&rec_);
    SetCurrentScr(&rec_);
    // Commits go through this descriptor, which is why the tests look for written values in
    // words_[10].
    uint8_t* d = Body() + kDescs;  // descriptor 0: word 10
    d[dad::kAccess] = dad::ACCESS_WRITE;
    dad::SetU16(d, dad::kDevType, LDT_WORD0);
    dad::SetU32(d, dad::kAddress, 10);
    dad::SetU16(d, dad::kCount, 1);
  }
  // The globals point into members that die with the fixture, so each is detached here before the
  // next test starts.
  void TearDown() override {
    Engine = savedEngine_;
    gScript = nullptr;
    SetCurScrRec(nullptr);
    SetCurrentScr(nullptr);
    PtrTable.slot[PPT_WORD_AREA0] = 0;
    BindSysArea(nullptr, 0);
    ResetObjMethodTable();
    InitReqPool();
  }
  uint8_t* Body() { return image_.data() + kHeader; }
  // Writes at a byte offset of the config; memcpy keeps this valid for offsets that are not
  // aligned for T.
  template <typename T>
  void Put(size_t at, T v) { std::memcpy(cfg_ + at, &v, sizeof v); }
  void Rect(size_t at, int32_t l, int32_t t, int32_t r, int32_t b) {
    Put<int32_t>(at, l), Put<int32_t>(at + 4, t), Put<int32_t>(at + 8, r), Put<int32_t>(at + 12, b);
  }
  // An entry at (20, 40) on descriptor 0 with the format and limits, no conversion or colours.
  void Entry(NumFormat f, uint32_t low = 0, uint32_t high = 65535) {
    // Wipes what an earlier Entry, Output or Input left, so a test can set up a second object;
    // those two must therefore be called after this one.
    std::memset(cfg_, 0, 512);
    Put<uint16_t>(0, OBJ_MACRO_NUMERIC_ENTRY);
    Rect(4, 20, 40, 120, 70);
    Rect(20, 20, 40, 120, 70);
    std::memcpy(cfg_ + 48, &f, 8);
    // The word at 56 is the idle background that remains when no colour entry applies; the colour
    // test expects 0x001F back.
    Put<uint16_t>(56, 0x001F), Put<uint16_t>(58, 0xF800);
    cfg_[71] = 1;
    Put<uint32_t>(72, low), Put<uint32_t>(76, high);
    // The text rectangle lies 2 pixels inside the frame on every side.
    Rect(80, 22, 42, 118, 68);
    Put<uint16_t>(162, 65535);
  }
  // Sets up the output conversion: conv 1 runs the typed macro when parameters arrive, conv 2 the
  // untyped one on the tick. Bit k of the mask means that parameter k must arrive, by event 30 +
  // k, before a run.
  void Output(uint8_t conv, uint8_t count, uint16_t mask, uint8_t kind, uint8_t type) {
    cfg_[64] = conv, cfg_[114] = count, cfg_[154] = kind;
    Put<uint32_t>(116, 0x40), Put<uint16_t>(124, mask);
    // All ten types are filled, whatever the count, so no parameter is left with type 0 by
    // accident.
    for (int k = 0; k < 10; ++k) cfg_[128 + k] = type;
  }
  // The input side mirrors Output at its own offsets, with parameters arriving by events 40 + k.
  // Its macro runs on a commit, not on arrival.
  void Input(uint8_t conv, uint8_t count, uint16_t mask, uint8_t kind, uint8_t type) {
    cfg_[65] = conv, cfg_[115] = count, cfg_[155] = kind;
    Put<uint32_t>(120, 0x80), Put<uint16_t>(126, mask);
    for (int k = 0; k < 10; ++k) cfg_[140 + k] = type;
  }
  // Colour-table entry k: threshold, pending and idle background, blink.
  void Colour(int k, uint32_t threshold, uint16_t pending, uint16_t idle, uint8_t blink = 0) {
    // The colour table follows directly after the fixed part of the config, one fixed-size entry
    // after another.
    uint8_t* e = cfg_ + MACRO_NUMERIC_ENTRY_CONFIG_SIZE + MNE_COLOUR_ENTRY_SIZE * k;
    std::memcpy(e, &threshold, 4), std::memcpy(e + 4, &pending, 2), std::memcpy(e + 6, &idle, 2);
    e[8] = blink;
  }
  void Init() { Init_MacroNumericEntry(cfg_, state_.data()); }
  // Passes the address of a 32-bit word; with len 2 only its first two bytes are announced, the
  // low half on a little-endian machine.
  int32_t Ev(uint32_t event, uint32_t v, uint32_t len = 4) { return Notify_MacroNumericEntry(cfg_, state_.data(), event, &v, len); }
  // The view is valid because state_ is aligned to 16 bytes.
  MacroNumericEntryState& St() { return *reinterpret_cast<MacroNumericEntryState*>(state_.data()); }
  std::vector<Drawn> Draw() {
    gDrawn.clear();
    gMarks = 0;
    Draw_MacroNumericEntry(cfg_, state_.data(), 0x8);
    return gDrawn;
  }
  std::string Shown() {
    const auto d = Draw();
    if (d.empty()) return "<none>";
    const size_t a = d.back().text.find_first_not_of(' ');
    return a == std::string::npos ? "" : d.back().text.substr(a);
  }
  // Takes the path of a keypad entry: the text goes into the shared input buffer first, because
  // the commit reads it from there.
  int Commit(const char* text) {
    FillInputBufferText(text);
    return CommitInput_MacroNumericEntry(&rec_, cfg_, state_.data(), 0);
  }
  // Returns how many of the n ticks asked for a redraw, not how many macros ran. Flag 16 is the
  // 100-ms tick.
  int Ticks(int n, uint32_t flags = 16) {
    int changes = 0;
    for (int i = 0; i < n; ++i) changes += Tick_MacroNumericEntry(cfg_, state_.data(), flags) ? 1 : 0;
    return changes;
  }

  // cfg_ and the pointers in rec_ lead into this buffer, so it must not be resized after SetUp.
  std::vector<uint8_t> image_;
  uint8_t* cfg_ = nullptr;
  std::array<uint16_t, 64> words_{};
  std::array<uint16_t, 2400> sys_{};
  alignas(16) std::array<uint8_t, 512> state_{};
  ScrRec rec_{};
  ObjEntry entry_{};
  EnginePointers savedEngine_{};
};

TEST_F(MacroNumericEntry, OutputMacroRunsWhenItsParametersHaveArrivedAndAgainOnlyOnAChange) {
  Entry(NumFormat{DT_INT32, 3, 1, 0, 6, 0, 7, 6}, 0x80000000u, 0x7FFFFFFF);
  // Mask 0x0007 asks for parameters 0 to 2, so the first two events below cannot start a run.
  Output(1, 3, 0x0007, 3, DT_INT16);
  Init();
  EXPECT_EQ(Ev(30, 4), REDRAW_NONE);
  EXPECT_EQ(Ev(31, 5), REDRAW_NONE);
  EXPECT_TRUE(gRuns.empty());
  EXPECT_EQ(Shown(), "<none>") << "nothing before the first value";
  EXPECT_EQ(Ev(32, 0xFFFE, 2), REDRAW_VALUE);  // -2 as a 16-bit parameter, sign-extended
  ASSERT_EQ(gRuns.size(), 1u);
  EXPECT_EQ(gRuns[0].typed, 1);
  EXPECT_EQ(gRuns[0].count, 3u);
  EXPECT_EQ(gRuns[0].block[2], 0xFFFFFFFEu);
  EXPECT_EQ(Shown(), "-6");
  // The same three again: no run.
  Ev(30, 4), Ev(31, 5), Ev(32, 0xFFFE, 2);
  // An unchanged set is consumed without a run, which is why all three must arrive again below.
  EXPECT_EQ(gRuns.size(), 1u);
  // One changed: the next complete set runs it.
  Ev(30, 4), Ev(31, 7);
  EXPECT_EQ(gRuns.size(), 1u) << "parameter 2 has not arrived again";
  EXPECT_EQ(Ev(32, 0xFFFE, 2), REDRAW_VALUE);
  EXPECT_EQ(gRuns.size(), 2u);
  // 4 + 7 x -2 = -10.
  EXPECT_EQ(Shown(), "-10");
  // A failing macro leaves the value; the change is still owed to the next run.
  gScript = [](uint32_t*, uint32_t) { return false; };
  Ev(30, 9), Ev(31, 7);
  EXPECT_EQ(Ev(32, 0xFFFE, 2), REDRAW_NONE);
  EXPECT_EQ(Shown(), "-10");
  // The set stays complete: the next arrival retries the run.
  gScript = Sum;
  EXPECT_EQ(Ev(31, 7), REDRAW_VALUE);
  // 9 + 7 x -2 = -5: the 9 that came before the failed run was kept.
  EXPECT_EQ(Shown(), "-5");
}

TEST_F(MacroNumericEntry, FailingFirstRunShowsNothing) {
  Entry(kU16);
  Output(1, 1, 0x0001, 1, DT_UINT16);
  Init();
  gScript = [](uint32_t*, uint32_t) { return false; };
  EXPECT_EQ(Ev(30, 3), REDRAW_NONE);
  EXPECT_EQ(gRuns.size(), 1u);
  // Status stays 1 until a value is there, and drawing shows no text while it does.
  EXPECT_EQ(St().status, 1);
  EXPECT_EQ(Shown(), "<none>");
}

TEST_F(MacroNumericEntry, UntypedOutputRunsEveryFifthTickOnceAllMaskedParametersAreIn) {
  // BCD object: parameters decoded before the run, the result encoded after it.
  Entry(NumFormat{DT_BCD16, 0, 1, 0, 4, 0, 4, 4}, 0, 0x9999);
  Output(2, 2, 0x0003, 0, 0);
  Init();
  gScript = [](uint32_t* b, uint32_t) { b[10] = b[0] + b[1]; return true; };
  Ev(30, 0x0012);
  // Ten ticks are two whole periods, so the count of five below starts afresh whether or not these
  // were counted.
  EXPECT_EQ(Ticks(10), 0);
  EXPECT_TRUE(gRuns.empty()) << "parameter 1 missing";
  Ev(31, 0x0030);
  EXPECT_EQ(Ticks(4), 0);
  EXPECT_EQ(Ticks(20, 8), 0) << "only the 100-ms tick counts";
  EXPECT_TRUE(gRuns.empty());
  EXPECT_EQ(Ticks(1), 1);
  ASSERT_EQ(gRuns.size(), 1u);
  EXPECT_EQ(gRuns[0].typed, 0);
  // The BCD word 0x0012 reaches the macro as plain 12 and 0x0030 as 30; their sum 42 is stored as
  // 0x0042.
  EXPECT_EQ(gRuns[0].block[0], 12u);
  EXPECT_EQ(gRuns[0].block[1], 30u);
  EXPECT_EQ(St().value, 0x0042u);
  EXPECT_EQ(Shown(), "42");
}

TEST_F(MacroNumericEntry, ConversionFormsAgainstPython) {
  // The form picks what is compared: P and U a typed or untyped parameter as the macro sees it, E
  // an entered value in word 10, R and V a typed or untyped result as the object stores it.
  struct Case { char form; uint8_t kind, type; uint32_t v; };
  const Case cases[] = {
      // Typed parameters: floats from every type, 16-bit sign extension, zero extension, BCD.
      {'P', 6, 0, 0xFFFF}, {'P', 6, 1, 0xFFFFFFFF}, {'P', 6, 2, 0x8000}, {'P', 6, 3, 0xFFFFFF85}, {'P', 24, 4, 0x1234},
      {'P', 24, 5, 0x12345678}, {'P', 6, 20, 0x8123}, {'P', 6, 21, 0x80012345}, {'P', 24, 22, 0xF456}, {'P', 6, 23, 0xF0000789},
      {'P', 6, 6, 0x40490FDB}, {'P', 3, 2, 0x8001}, {'P', 3, 2, 0x7FFF}, {'P', 3, 20, 0x8999}, {'P', 3, 23, 0xF1234567},
      {'P', 3, 3, 0x80000000}, {'P', 1, 0, 0xABCDFFFF}, {'P', 15, 14, 0x00018000}, {'P', 1, 4, 0x9876}, {'P', 15, 5, 0x00999999},
      {'P', 1, 2, 0xFFFF8000}, {'P', 9, 4, 0x1234},
      // Entered values into word 10 of a typed input macro.
      {'E', 1, 0, 0x12345678}, {'E', 15, 4, 0x00011234}, {'E', 1, 1, 0x12345678}, {'E', 6, 0, 0xFFFF}, {'E', 24, 5, 99999999},
      {'E', 6, 2, 0xFFFF}, {'E', 6, 23, 0xFFFFFFF9}, {'E', 6, 6, 0x3F800000}, {'E', 3, 20, 0x0000FF38}, {'E', 3, 3, 0xFFFFFF38},
      // Typed results by the object's data type.
      {'R', 6, 0, 0x4479C000}, {'R', 6, 14, 0xC2C80000}, {'R', 6, 1, 0x4F800000}, {'R', 24, 2, 0xC6FFFE00}, {'R', 6, 22, 0x47800000},
      {'R', 6, 3, 0xCF000000}, {'R', 6, 21, 0x42F6E979}, {'R', 6, 4, 0x44CE4000}, {'R', 6, 5, 0x4B3C614E}, {'R', 6, 6, 0x40490FDB},
      {'R', 6, 1, 0x7FC00000}, {'R', 1, 0, 0x00012345}, {'R', 15, 1, 0x00012345}, {'R', 1, 4, 1234}, {'R', 1, 5, 12345678},
      {'R', 3, 2, 0xFFFF8001}, {'R', 3, 23, 0xFFFFFF85}, {'R', 0, 0, 0x00012345},
      // Untyped parameters and results by the object's data type.
      {'U', 0, 4, 0x4321}, {'U', 0, 5, 0x87654321}, {'U', 0, 20, 0x8042}, {'U', 0, 21, 0x80000042}, {'U', 0, 22, 0xF042},
      {'U', 0, 23, 0xF0000042}, {'U', 0, 0, 0xFFFF}, {'U', 0, 6, 0x3F800000},
      {'V', 0, 0, 0x00012345}, {'V', 0, 2, 0xFFFFFF85}, {'V', 0, 4, 0x0001270F}, {'V', 0, 5, 12345678}, {'V', 0, 3, 0xFFFFFF85},
      {'V', 0, 22, 0xFFFF8001}, {'V', 0, 24, 0x1234},
  };
  std::vector<std::string> lines, got;
  for (const Case& k : cases) {
    Entry(NumFormat{k.type, 0, 1, 0, 5, 0, 5, 5}, 0, 0xFFFFFFFF);
    // Conversion 0 keeps events and ticks out of it; the loop calls RunConversionMacro itself with
    // the mode it wants.
    Output(0, 1, 1, k.kind, k.type);
    Input(0, 1, 1, k.kind, k.type);
    Init();
    // Without this, element 0 would still be the first case's run.
    gRuns.clear();
    uint32_t value = 0;
    char line[64];
    switch (k.form) {
      case 'P': case 'U':
        // The parameter is put straight into the state, past the arrival events and their masks.
        St().outBlock[0] = k.v;
        gScript = [](uint32_t*, uint32_t) { return true; };
        // Mode 0 is the typed output run and mode 1 the untyped one.
        ASSERT_EQ(RunConversionMacro(k.form == 'P' ? 0 : 1, cfg_, state_.data(), &value), 1);
        got.push_back(std::to_string(gRuns.at(0).block[0]));
        break;
      case 'E':
        value = k.v;
        gScript = [](uint32_t*, uint32_t) { return true; };
        ASSERT_EQ(RunConversionMacro(2, cfg_, state_.data(), &value, &rec_), 1);
        got.push_back(std::to_string(gRuns.at(0).block[10]));
        EXPECT_EQ(value, gRuns[0].block[10]) << "mode 2 takes word 10 as it stands";
        break;
      default: {
        // Copied by value, because gScript outlives this pass of the loop.
        const uint32_t w = k.v;
        gScript = [w](uint32_t* b, uint32_t) { b[10] = w; return true; };
        ASSERT_EQ(RunConversionMacro(k.form == 'R' ? 0 : 1, cfg_, state_.data(), &value), 1);
        got.push_back(std::to_string(value));
      }
    }
    const char* form = k.form == 'V' ? "UR" : k.form == 'U' ? "U" : k.form == 'P' ? "P" : k.form == 'E' ? "E" : "R";
    // Untyped forms depend on the object's data type alone, so the oracle gets no kind for them.
    if (k.form == 'U' || k.form == 'V')
      std::snprintf(line, sizeof line, "%s %x %x", form, k.type, k.v);
    else
      std::snprintf(line, sizeof line, "%s %x %x %x", form, k.kind, k.type, k.v);
    lines.push_back(line);
  }
  const std::string script = std::string(MCRNUM_DIR) + "/mcrnum_oracle.py";
  const auto want = tsupport::PythonLines(
      [&](const std::string& i, const std::string& o) { return std::vector<std::string>{script, i, o}; }, lines,
      "mcrnum_oracle.py");
  // Has to hold before the loop below indexes both lists together.
  ASSERT_EQ(want.size(), lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    char hex[16];
    // The results were kept as decimal text; the oracle answers in eight lower-case hex digits.
    std::snprintf(hex, sizeof hex, "%08x", uint32_t(std::stoul(got[i])));
    EXPECT_EQ(want[i], hex) << lines[i];
  }
}

TEST_F(MacroNumericEntry, CommitThroughInputMacrosIntoPanelMemory) {
  // Typed: word 10 gets the entered value, the result is written.
  Entry(kU16, 0, 50);
  Input(1, 1, 0x0001, 1, DT_UINT16);
  Init();
  EXPECT_EQ(St().inputComplete, 0);
  // Set by hand in place of a first value, since the entry does not draw while the status is 1.
  St().status = 0;
  Draw();
  EXPECT_EQ(gMarks, 1) << "missing input parameters show the interlock mark";
  EXPECT_EQ(Ev(40, 100), REDRAW_VALUE);
  EXPECT_EQ(St().inputComplete, 1);
  Draw();
  EXPECT_EQ(gMarks, 0);
  gScript = [](uint32_t* b, uint32_t) { b[10] = b[10] + b[0]; return true; };
  EXPECT_EQ(Commit("7"), 0);
  ASSERT_EQ(gRuns.size(), 1u);
  EXPECT_EQ(gRuns[0].typed, 1);
  EXPECT_EQ(gRuns[0].block[10], 7u);
  // 7 + 100 = 107 is written although the high limit is 50: the limits bind the entered value, not
  // the macro's result.
  EXPECT_EQ(words_[10], 107);
  // The range is checked on the entered value before the macro.
  EXPECT_EQ(Commit("60"), -1);
  EXPECT_EQ(gRuns.size(), 1u);
  gScript = [](uint32_t*, uint32_t) { return false; };
  // Cleared so that a write despite the failed macro could not hide behind the earlier 107.
  words_[10] = 0;
  EXPECT_EQ(Commit("7"), -7);
  EXPECT_EQ(words_[10], 0);
  // A failed macro must leave no request held by the entry.
  EXPECT_EQ(St().req, 0u);

  // Untyped on a BCD word: decoded for the macro, encoded once for the write.
  Entry(NumFormat{DT_BCD16, 0, 1, 0, 4, 0, 4, 4}, 0, 0x9999);
  Input(2, 1, 0x0001, 0, 0);
  Init();
  St().status = 0;
  Ev(40, 0x0020);
  gScript = [](uint32_t* b, uint32_t) { b[10] = b[10] * 2 + b[0]; return true; };
  EXPECT_EQ(Commit("13"), 0);
  EXPECT_EQ(gRuns.back().typed, 0);
  EXPECT_EQ(gRuns.back().block[0], 20u);
  // 13 x 2 + 20 = 46, stored as BCD 0x0046.
  EXPECT_EQ(words_[10], 0x0046);
  gScript = [](uint32_t*, uint32_t) { return false; };
  // A failed untyped macro has its own code, -8, against -7 for the typed one.
  EXPECT_EQ(Commit("13"), -8);

  // No request slot.
  gScript = [](uint32_t*, uint32_t) { return true; };
  std::vector<ReqSlot*> held;
  // Sized up front, because the address of each element is handed out as a slot's owner and must
  // not move.
  std::vector<uintptr_t> owners(64);
  // Takes slots until the pool gives no more, so the commit below finds none.
  for (uintptr_t& o : owners)
    if (ReqSlot* s = AllocReqBuf(4, &o)) held.push_back(s), o = reinterpret_cast<uintptr_t>(s);
  EXPECT_EQ(Commit("13"), -9);
  // The pool is global, so the slots go back while their owner words still exist.
  for (ReqSlot* s : held) FreeReqSlot(s);
}

TEST_F(MacroNumericEntry, ConfirmationByLoginAndByWindowHoldTheWrite) {
  Entry(kU16, 0, 100);
  Put<uint16_t>(62, 0x0800);
  Init();
  St().status = 0;
  // Result 3 means the request is prepared and kept, but nothing is written until WriteValue is
  // called with 1.
  EXPECT_EQ(Commit("9"), 3);
  EXPECT_NE(St().req, 0u);
  EXPECT_EQ(words_[10], 0);
  WriteValue_MacroNumericEntry(&rec_, cfg_, state_.data(), 1);
  EXPECT_EQ(words_[10], 9);
  EXPECT_EQ(St().pending, 0);

  Entry(kU16, 0, 100);
  cfg_[61] = 1;
  Init();
  St().status = 0;
  // The flag at byte 61 holds the write too, but reports 1 instead of 3.
  EXPECT_EQ(Commit("12"), 1);
  EXPECT_EQ(words_[10], 9) << "held until confirmed";
  EXPECT_EQ(WriteMacroNumericEntry(&rec_, cfg_, state_.data(), 1), 0);
  EXPECT_EQ(words_[10], 12);
}

TEST_F(MacroNumericEntry, ColoursByThresholdsAndDeviceLimitsAndBlink) {
  Entry(kU16);
  cfg_[67] = 1, cfg_[156] = 3;
  // Entries are tried in order and a value equal to the threshold matches. The last one serves all
  // that is left: 10 takes entry 2 although its threshold is 0xFFFF.
  Colour(0, 100, 0x1000, 0x1001), Colour(1, 50, 0x2000, 0x2001), Colour(2, 0xFFFF, 0x3000, 0x3001);
  Init();
  struct Want { uint32_t value; uint16_t idle; };
  for (const Want& w : {Want{150, 0x1001}, Want{70, 0x2001}, Want{10, 0x3001}, Want{100, 0x1001}}) {
    Ev(1, w.value);
    EXPECT_EQ(St().idleBg, w.idle) << w.value;
  }
  // No entries: no colour chosen.
  cfg_[156] = 0;
  Init();
  Ev(1, 150);
  EXPECT_EQ(St().idleBg, 0x001F);

  // Mode 2: the limits start at the type's extremes.
  struct Extreme { uint8_t type; uint32_t upper, lower; };
  // Limits are kept as 32-bit patterns, so -32768 is sign-extended and the float limits are the
  // bits of plus and minus 1e8.
  for (const Extreme& e : {Extreme{0, 65535, 0}, Extreme{3, 0x7FFFFFFF, 0x80000000u}, Extreme{2, 32767, uint32_t(-32768)},
                           Extreme{6, FloatToBits(1e8f), FloatToBits(-1e8f)}}) {
    Entry(NumFormat{e.type, 0, 1, 0, 5, 0, 5, 5});
    cfg_[67] = 2, cfg_[156] = 3;
    Init();
    EXPECT_EQ(St().upper, e.upper) << int(e.type);
    EXPECT_EQ(St().lower, e.lower) << int(e.type);
  }
  Entry(kU16);
  cfg_[67] = 2, cfg_[156] = 3;
  // The zero thresholds play no part in mode 2; the device limits choose the entry, upper limit
  // first.
  Colour(0, 0, 0x1000, 0x1001, 1), Colour(1, 0, 0x2000, 0x2001), Colour(2, 0, 0x3000, 0x3001);
  Init();
  Ev(1, 500);
  EXPECT_EQ(St().idleBg, 0x2001) << "500 reaches the lower limit 0 only";
  // Event 19 sets the lower limit. 500 is now below it, so the last entry applies.
  EXPECT_EQ(Ev(19, 600), REDRAW_VALUE);
  EXPECT_EQ(St().idleBg, 0x3001);
  EXPECT_EQ(Ev(19, 600), REDRAW_NONE);
  // Event 18 sets the upper limit. 500 reaches 400 and takes entry 0, even though the lower limit
  // is still 600.
  EXPECT_EQ(Ev(18, 400), REDRAW_VALUE);
  EXPECT_EQ(St().idleBg, 0x1001);
  // Entry 0 blinks: the two colours change places on every fifth 100-ms tick.
  EXPECT_EQ(Ticks(4), 0);
  EXPECT_EQ(Ticks(1), 1);
  EXPECT_EQ(St().idleBg, 0x1000);
  EXPECT_EQ(St().pendingBg, 0x1001);
  EXPECT_EQ(Ticks(5), 1);
  EXPECT_EQ(St().idleBg, 0x1001);
}

TEST_F(MacroNumericEntry, PositionMovesFrameTextAndTouchAreaTogether) {
  Entry(kU16);
  Init();
  Ev(1, 42);
  const uint16_t same[2] = {20, 40};
  EXPECT_EQ(Notify_MacroNumericEntry(cfg_, state_.data(), 26, same, 4), REDRAW_NONE);
  // From (20, 40) this is a shift of +100 and -30, which all rectangles must share.
  const uint16_t to[2] = {120, 10};
  EXPECT_EQ(Notify_MacroNumericEntry(cfg_, state_.data(), 26, to, 4), REDRAW_AREA);
  auto eq = [](const PanelRect* r, int32_t l, int32_t t, int32_t rr, int32_t b) {
    return r->left == l && r->top == t && r->right == rr && r->bottom == b;
  };
  ObjEntry& e = entry_;
  EXPECT_TRUE(eq(ObjMethodTable.getRect[e.type](cfg_, state_.data()), 120, 10, 220, 40));
  // The old place stays available after the move, so that it can be repainted.
  EXPECT_TRUE(eq(ObjMethodTable.getPrevRect[e.type](cfg_, state_.data()), 20, 40, 120, 70));
  EXPECT_TRUE(eq(ObjMethodTable.getTouchRect[e.type](cfg_, state_.data()), 120, 10, 220, 40));
  const auto d = Draw();
  ASSERT_FALSE(d.empty());
  // The text rectangle's corner (22, 42) shifted by +100 and -30 is (122, 12).
  EXPECT_GE(d.back().x, 122);
  EXPECT_GE(d.back().y, 12);
  EXPECT_LE(d.back().y, 40);
  // The touch follows: inside the moved frame the press stays, the old place drops it.
  St().pending = 1;
  EXPECT_EQ(TouchMove_MacroNumericEntry(150, 20, cfg_, state_.data()), 0);
  // This point lies in the old frame only, so the press is dropped and a full redraw requested.
  EXPECT_EQ(TouchMove_MacroNumericEntry(30, 50, cfg_, state_.data()), REDRAW_FULL);
  EXPECT_EQ(St().pending, 0);
}

TEST_F(MacroNumericEntry, CountsAboveTenStayInTheirBlocks) {
  Entry(kU16);
  // The mask has ten bits and the block ten parameter words, so a count of 200 has to be cut to 10
  // or it would reach past the result word.
  Output(1, 200, 0x03FF, 1, DT_UINT16);
  Input(1, 250, 0x03FF, 1, DT_UINT16);
  Init();
  for (uint32_t k = 0; k < 10; ++k) Ev(30 + k, k + 1);
  // The tenth arrival completes the mask; the nine before it start nothing.
  ASSERT_EQ(gRuns.size(), 1u);
  EXPECT_EQ(gRuns[0].count, 10u);
  for (uint32_t k = 0; k < 10; ++k) Ev(40 + k, k);
  EXPECT_EQ(St().inputComplete, 1);
  gScript = [](uint32_t*, uint32_t) { return true; };
  EXPECT_EQ(Commit("5"), 0);
  EXPECT_EQ(gRuns.back().count, 10u);
  // Events past the ten parameters are other events.
  EXPECT_EQ(Ev(50, 1), REDRAW_VALUE);
}

}  // namespace
