// The basic shapes, texts, tables and pictures through their method rows, on configurations in a
// project body, drawn by the real graphics library on a headless display with the calls recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "../text_frames/frame_env.h"
#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/project_tables.h"
#include "engine/core/scr_origin.h"
#include "engine/core/sys_area.h"
#include "engine/objects/basic_shapes.h"
#include "engine/objects/obj_conventions.h"
#include "engine/objects/pictures.h"
#include "engine/objects/text_table.h"
#include "engine/text/obj_frame.h"
#include "engine/text/project_libraries.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "project_records.h"
#include "support/frame_hash.h"
#include "support/python_output.h"
#include "kq3_obj_shapes.h"
#include <nlohmann/json.hpp>
#include <stdexcept>

// The alarm texts as a recorder: the register index of each call.
std::vector<int> gAlarmRegs;
// Defined outside the unnamed namespace, so that the engine's calls link to it and leave the
// register index behind instead of drawing.
void DrawAlarmTextBySysReg(uint16_t, const int32_t*, uint16_t, int s) { gAlarmRegs.push_back(s); }

namespace {

using frametest::Call;
using frametest::calls;
using frametest::CallsOf;

// Records the call and then passes it on to the real library, so a test can check the arguments as
// well as the pixels.
void RecCircle(int32_t x, int32_t y, int32_t r, int32_t f) {
  calls.push_back({"circle", {x, y, r, f}});
  gqDrawCircle(x, y, r, f);
}
void RecSaveDC() {
  calls.push_back({"save", {}});
  gqSaveDC();
}
void RecRestoreDC() {
  calls.push_back({"restore", {}});
  gqRestoreDC();
}

// Fixture that builds an empty project in memory and binds the engine's global tables to it. A
// test writes an object's configuration at a byte offset of the body, turns it into an initialised
// entry with Entry, and then draws, notifies or ticks that entry and checks the recorded calls or
// the frame. Visibility records lie at kVis, 8 bytes each.
class Shapes : public frametest::FrameEnv {
 protected:
  static constexpr size_t kHeader = kq3::hdr::kSize, kBody = 65536, kVis = 60000;

  void SetUp() override {
    // The base set-up goes first, so that it cannot overwrite the four entries set below.
    ASSERT_NO_FATAL_FAILURE(FrameEnv::SetUp());
    Engine.gqDrawCircle = frametest::Word(RecCircle);
    Engine.gqSaveDC = frametest::Word(RecSaveDC);
    Engine.gqRestoreDC = frametest::Word(RecRestoreDC);
    // Passed straight to the library: changes of the drawing operation are not recorded.
    Engine.gqSetOp = frametest::Word(gqSetOp);
    image_.assign(kHeader + kBody, 0);
    const uint32_t bodySize = kBody, model = 4096;
    // The body size belongs to the header and the model to the body. Both are in place before the
    // project is opened.
    std::memcpy(image_.data() + kq3::hdr::kNByte, &bodySize, 4);
    std::memcpy(Body() + kq3::body::kModelInfo, &model, 4);
    std::u16string why;
    ASSERT_TRUE(CurrentProjectMem().Open(Body(), nullptr, nullptr, &why)) << plat::Utf16ToUtf8(why);
    BindSysArea(reinterpret_cast<uint8_t*>(sys_.data()), sys_.size());
    // The method table is emptied first, so it holds just the three groups of objects registered
    // here.
    ResetObjMethodTable();
    RegisterBasicShapes();
    RegisterTextTableObjects();
    RegisterPictureObjects();
    rec_ = ScrRec{};
    rec_.number = 1;
    // Record n lies 8 * n bytes on. The tests number their records from 1, since an object whose
    // record number is 0 has no condition.
    rec_.condRecs = Body() + kVis;
    SetCurScrRec(&rec_);
    gAlarmRegs.clear();
    // Drops boxes left from earlier, so a test that counts them sees its own.
    plat::TakeRecordedMessageBoxes();
  }
  // Puts the origin back to (0, 0) and unbinds the engine's globals, which point into this
  // fixture's members and would dangle once it is destroyed.
  void TearDown() override {
    int32_t x = 0, y = 0;
    SwapScrOrigin(&x, &y);
    SetCurScrRec(nullptr);
    BindSysArea(nullptr, 0);
    ProjectLibs = ProjectLibraryTables{};
    ResetObjMethodTable();
    FrameEnv::TearDown();
  }
  uint8_t* Body() { return image_.data() + kHeader; }
  template <typename T>
  void Put(size_t at, T v) {
    // Copied bytewise because the offsets need not suit T's alignment. T fixes how many bytes are
    // written, and `at` plus that size must stay within the body.
    std::memcpy(Body() + at, &v, sizeof v);
  }
  void PutRect(size_t at, int32_t l, int32_t t, int32_t r, int32_t b) {
    Put(at, l), Put(at + 4, t), Put(at + 8, r), Put(at + 12, b);
  }
  // An entry of `type` whose configuration lies at `at` of the body, initialised.
  ObjEntry Entry(uint16_t type, size_t at) {
    // The type is also written into the record's first two bytes. Every entry uses the same
    // `state_`, so a new Entry overwrites the state of the one before it.
    Put<uint16_t>(at, type);
    ObjEntry e{type, 0, Body() + at, state_.data(), 0, 0};
    state_.fill(0xA5);  // the engine does not clear the state area
    ObjInit(e);
    return e;
  }
  void Draw(const ObjEntry& e, uint32_t flags = 0x1100f) {
    // Cleared here so that the calls looked at afterwards belong to this draw alone.
    calls.clear();
    ObjDraw(e, flags);
  }
  // The swap works through pointers. Passing the addresses of the by-value parameters drops
  // whatever it writes back.
  static void Origin(int32_t x, int32_t y) { SwapScrOrigin(&x, &y); }

  std::vector<uint8_t> image_;
  std::vector<uint16_t> sys_ = std::vector<uint16_t>(1600, 0);
  std::array<uint8_t, 64> state_{};
  ScrRec rec_{};
};

// Gives a braced list a type, which EXPECT_EQ needs to compare it with a call's arguments.
std::vector<int32_t> Args(std::initializer_list<int32_t> a) { return a; }

// ---- Colour sets and blinking ------------------------------------------------------------------------

TEST_F(Shapes, ColourModesOverBitAndTickScript) {
  enum Step { kBitOn, kBitOff, kBlinkOn, kBlinkOff };
  struct Row {
    uint8_t mode;
    int initColour;  // -1: not drawn
    std::vector<std::array<int, 3>> script;  // step, redraw kind, colour drawn after it (-1 none)
  };
  constexpr int A = 0x1111, B = 0x2222;
  // Mode 0 blinks between A and B while the bit is on. Mode 1 does the same but blinks even before
  // the first data. Mode 2 stays undrawn until data arrives, then shows B for on and A for off
  // without blinking. Mode 3 starts in A and blinks while the bit is on. Switching the bit off
  // returns each of them to A.
  const std::vector<Row> rows = {
      {0, A, {{kBlinkOn, REDRAW_NONE, A}, {kBitOn, REDRAW_VALUE, A}, {kBlinkOff, REDRAW_VALUE, A},
              {kBlinkOn, REDRAW_VALUE, B}, {kBitOff, REDRAW_VALUE, A}, {kBlinkOn, REDRAW_NONE, A}}},
      {1, A, {{kBlinkOn, REDRAW_VALUE, B}, {kBitOn, REDRAW_NONE, B}, {kBlinkOff, REDRAW_VALUE, A},
              {kBlinkOn, REDRAW_VALUE, B}, {kBitOff, REDRAW_VALUE, A}, {kBlinkOn, REDRAW_NONE, A}}},
      {2, -1, {{kBlinkOn, REDRAW_NONE, -1}, {kBitOn, REDRAW_VALUE, B}, {kBitOn, REDRAW_NONE, B},
               {kBlinkOff, REDRAW_NONE, B}, {kBitOff, REDRAW_VALUE, A}, {kBlinkOn, REDRAW_NONE, A}}},
      {3, A, {{kBitOn, REDRAW_VALUE, A}, {kBlinkOn, REDRAW_VALUE, B}, {kBitOff, REDRAW_VALUE, A},
              {kBlinkOn, REDRAW_NONE, A}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("mode " + std::to_string(row.mode));
    // The configuration is written anew for each mode, and Entry resets the state, so no mode
    // inherits the blink phase of the one before.
    Put<uint8_t>(100 + 2, 0), Put<uint8_t>(100 + 3, 1);
    Put<uint16_t>(100 + 20, A), Put<uint16_t>(100 + 22, B);
    Put<uint8_t>(100 + 25, row.mode);
    Put<uint8_t>(100 + 36, 1), Put<uint8_t>(100 + 37, 4);  // bit 4 of a 16-bit word
    Put<int16_t>(100 + 28, 5), Put<int16_t>(100 + 30, 6), Put<int16_t>(100 + 32, 50), Put<int16_t>(100 + 34, 6);
    const ObjEntry e = Entry(OBJ_LINE, 100);
    // Draws the line and returns the last colour set, or -1 when no line came out. That early
    // return also keeps back() away from an empty list.
    auto drawn = [&]() -> int {
      Draw(e);
      const auto lines = CallsOf("line"), colours = CallsOf("color");
      if (lines.empty()) return -1;
      EXPECT_EQ(lines[0].args, Args({5, 6, 50, 6}));
      return colours.back().args[0];
    };
    EXPECT_EQ(drawn(), row.initColour);
    for (const auto& [step, kind, colour] : row.script) {
      // 0x10 is bit 4. The off value is not zero, so code that tested the whole word instead of
      // the bit would fail.
      const uint16_t on = 0x10, off = 0x01;
      int32_t got = 0;
      switch (step) {
        case kBitOn: got = ObjNotify(OBJ_LINE, e.config, e.state, EV_DATA, &on, 2); break;
        case kBitOff: got = ObjNotify(OBJ_LINE, e.config, e.state, EV_DATA, &off, 2); break;
        // The two ticks share 0x10 and differ in 0x100 against 0x80, which selects the blink
        // phase.
        case kBlinkOn: got = ObjTick(e, 0x110); break;
        case kBlinkOff: got = ObjTick(e, 0x90); break;
      }
      // The redraw kind and the colour are checked apart: a right colour with REDRAW_NONE would
      // never reach the screen by itself.
      EXPECT_EQ(got, kind) << "step " << step;
      EXPECT_EQ(drawn(), colour) << "step " << step;
    }
  }
}

TEST_F(Shapes, VisibilityRecordHidesUntilItsDataAndIgnoresUserLevel) {
  // Record 1: shown by control value 1 of the first byte; security set, which shapes do not read.
  Put<uint8_t>(kVis + 8 + 1, 1), Put<uint8_t>(kVis + 8 + 2, 1);
  Put<uint8_t>(200 + 2, 3), Put<uint8_t>(200 + 3, 1);
  // Ties the circle to visibility record 1.
  Put<uint16_t>(200 + 46, 1);
  Put<int16_t>(200 + 44, 5);
  const ObjEntry e = Entry(OBJ_CIRCLE, 200);
  // The object starts hidden, because no control value has arrived yet.
  Draw(e);
  EXPECT_TRUE(CallsOf("circle").empty());
  EXPECT_EQ(ObjNotify(OBJ_CIRCLE, e.config, e.state, EV_USER_LEVEL, nullptr, 0), REDRAW_NONE);
  const uint8_t show = 1, hide = 0;
  EXPECT_EQ(ObjNotify(OBJ_CIRCLE, e.config, e.state, EV_VISIBILITY_DATA, &show, 1), REDRAW_FULL);
  // The same value again changes nothing, so no second redraw is asked for.
  EXPECT_EQ(ObjNotify(OBJ_CIRCLE, e.config, e.state, EV_VISIBILITY_DATA, &show, 1), REDRAW_NONE);
  Draw(e);
  EXPECT_EQ(CallsOf("circle").size(), 1u);
  EXPECT_EQ(ObjNotify(OBJ_CIRCLE, e.config, e.state, EV_VISIBILITY_DATA, &hide, 1), REDRAW_HIDDEN);
}

// ---- Lines, markers and points ------------------------------------------------------------------------

TEST_F(Shapes, PolylineWithStartMarkerOnlyReadsPointsFrom76) {
  // The origin is added to every point, the marker's included: (100, 100) is drawn at (110, 120).
  Origin(10, 20);
  const size_t c = 300;
  Put<uint8_t>(c + 2, 0), Put<uint8_t>(c + 3, 1);
  Put<uint16_t>(c + 20, 0x07E0);
  // Bit 64 alone asks for the start marker; the line test below sets 64 | 32 for both.
  Put<uint8_t>(c + 24, 64);
  Put<uint32_t>(c + 28, 3);
  // Start marker: an open polyline of two points; the end marker's place holds a decoy.
  Put<uint8_t>(c + 36, 2), Put<uint16_t>(c + 38, 2);
  Put<int16_t>(c + 40, 1), Put<int16_t>(c + 42, 2), Put<int16_t>(c + 44, 3), Put<int16_t>(c + 46, 4);
  Put<uint8_t>(c + 56, 2), Put<uint16_t>(c + 58, 2);
  const int16_t pts[6] = {100, 100, 150, 120, 200, 100};
  // Without marker bits the points begin at 36, as in the hostile polyline below. Here the two
  // 20-byte marker places come first, even though one is unused: 36 + 2 * 20 = 76.
  std::memcpy(Body() + c + 76, pts, sizeof pts);
  const ObjEntry e = Entry(OBJ_POLYLINE, c);
  Draw(e);
  // The polyline's own segments come first and the marker last. A line from the decoy would show
  // up as a fourth call.
  const std::vector<Call> want = {{"line", {110, 120, 160, 140}}, {"line", {160, 140, 210, 120}},
                                  {"line", {11, 22, 13, 24}}};
  EXPECT_EQ(CallsOf("line"), want) << frametest::Show(calls);
}

TEST_F(Shapes, LineMarkersOfEachKind) {
  const size_t c = 400;
  Put<uint16_t>(c + 20, 0xF800);
  // Both markers are on. For a line their places start at 40 and 60, with the marker's own data 4
  // bytes in.
  Put<uint8_t>(c + 24, 64 | 32);
  Put<int16_t>(c + 28, 10), Put<int16_t>(c + 30, 10), Put<int16_t>(c + 32, 90), Put<int16_t>(c + 34, 10);
  // Start: a filled circle of radius 4 at (10, 10); end: an outlined triangle.
  Put<uint8_t>(c + 40, 4), Put<uint8_t>(c + 41, 1), Put<uint16_t>(c + 42, 2);
  Put<int16_t>(c + 44, 10), Put<int16_t>(c + 46, 10), Put<int16_t>(c + 48, 4);
  Put<uint8_t>(c + 60, 6), Put<uint16_t>(c + 62, 3);
  const int16_t tri[6] = {90, 5, 99, 10, 90, 15};
  std::memcpy(Body() + c + 64, tri, sizeof tri);
  const ObjEntry e = Entry(OBJ_LINE, c);
  Draw(e);
  // The last argument is the fill mode: 3 for the filled circle, while the outlined triangle below
  // gets 1.
  EXPECT_EQ(CallsOf("circle"), std::vector<Call>({{"circle", {10, 10, 4, 3}}}));
  EXPECT_EQ(CallsOf("poly"), std::vector<Call>({{"poly", {3, 1, 90, 5, 99, 10, 90, 15}}}));
  // A single fill style call: the outlined marker must not set one.
  EXPECT_EQ(CallsOf("fillstyle"), std::vector<Call>({{"fillstyle", {0, 0xF800, 0}}}));
}

// ---- Rectangles ----------------------------------------------------------------------------------------

// A rectangle at `c` with flags, width, colours A (0x001F) and B (0x07E0) and fill (0xF800).
void RectangleCfg(Shapes* s, uint8_t* body, size_t c, uint8_t flags, uint8_t width, uint8_t style, uint8_t radius,
                  uint8_t pattern, int32_t l, int32_t t, int32_t r, int32_t b) {
  // Writes just the fields named here. The rest of the record keeps its old bytes, which is why
  // most cases use an offset of their own.
  auto put16 = [&](size_t at, uint16_t v) { std::memcpy(body + c + at, &v, 2); };
  body[c + 2] = flags, body[c + 3] = width;
  // Each pair of words holds one colour, so the result does not depend on which word of a pair the
  // drawing reads.
  put16(4, 0x001F), put16(6, 0x001F), put16(8, 0x07E0), put16(10, 0x07E0);
  body[c + 12] = pattern, put16(14, 0xF800), put16(16, 0xFFE0);
  // The same fill set as at 12, so both places give the same fill.
  body[c + 20] = pattern, put16(22, 0xF800), put16(24, 0xFFE0);
  const int32_t rect[4] = {l, t, r, b};
  std::memcpy(body + c + 28, rect, sizeof rect);
  body[c + 46] = style, body[c + 48] = radius;
  (void)s;
}

TEST_F(Shapes, BevelCornersFollowTheDiagonalRule) {
  const int32_t l = 20, t = 30, r = 45, b = 50, w = 5;
  RectangleCfg(this, Body(), 500, 2, w, 0x40, 0, 0, l, t, r, b);
  // Style 0x40 selects the bevel. The border is 5 pixels wide, and its corners are where A and B
  // meet.
  Draw(Entry(OBJ_RECTANGLE, 500));
  const plat::Frame f = Shown();
  // The expected corner pixels come from a separate script given the same rectangle, not from the
  // drawing code.
  const tsupport::PythonRun run = tsupport::RunPythonOutput(
      {std::string(SHAPES_DIR) + "/bevel_oracle.py", std::to_string(l), std::to_string(t), std::to_string(r),
       std::to_string(b), std::to_string(w)});
  ASSERT_EQ(run.status, 0) << run.cmd;
  std::vector<std::string> picture;
  size_t from = 0;
  // Splits the output at line ends; text after the last line end would be dropped. The row count
  // checked next is 50 - 30 + 1 = 21.
  for (size_t at; (at = run.out.find('\n', from)) != std::string::npos; from = at + 1)
    picture.push_back(run.out.substr(from, at - from));
  ASSERT_EQ(picture.size(), size_t(b - t + 1));
  // Inside the border the fill; the oracle leaves those pixels to the fill colour.
  for (std::string& line : picture)
    for (char& ch : line) ch = ch == '.' ? 'F' : ch;
  frametest::ExpectPicture(f, l, t, picture, {{'A', 0x001F}, {'B', 0x07E0}, {'F', 0xF800}});
}

TEST_F(Shapes, RectangleForms) {
  const int32_t l = 100, t = 100, r = 160, b = 140;
  {  // Dashed border with pattern 0: four lines, then a solid clear inside them.
    RectangleCfg(this, Body(), 600, 3, 1, 2, 0, 0, l, t, r, b);
    Draw(Entry(OBJ_RECTANGLE, 600));
    EXPECT_EQ(CallsOf("linestyle"), std::vector<Call>({{"linestyle", {0xCCCC, 1}}}));
    EXPECT_EQ(CallsOf("line").size(), 4u);
    // The clear stays one pixel inside the rectangle on each side, so it does not wipe the dashed
    // border.
    EXPECT_EQ(CallsOf("clear"), std::vector<Call>({{"clear", {l + 1, t + 1, r - 1, b - 1, 0xF800}}}));
  }
  {  // Rounded, width 1: bands and four arcs on the corner boxes of side 2c.
    // Radius 6 gives corner boxes of side 12. With l and t at 100 the first one spans 100 to 112
    // both ways.
    RectangleCfg(this, Body(), 700, 64 | 1, 1, 0, 6, 0, l, t, r, b);
    Draw(Entry(OBJ_RECTANGLE, 700));
    const std::vector<Call> arcs = {{"arc", {l, t, l + 12, t + 12, 90, 180}},
                                    {"arc", {r - 12, t, r, t + 12, 0, 90}},
                                    {"arc", {l, b - 12, l + 12, b, 180, 270}},
                                    {"arc", {r - 12, b - 12, r, b, 270, 0}}};
    EXPECT_EQ(CallsOf("arc"), arcs);
    EXPECT_EQ(CallsOf("clear").size(), 4u);
  }
  {  // Rounded, width 3, radius 10: the corners are the ring of radii 8 and 11.
    RectangleCfg(this, Body(), 800, 64 | 1, 3, 0, 10, 0, l, t, r, b);
    Draw(Entry(OBJ_RECTANGLE, 800));
    // Taken before the list is cleared, because the direct DrawRoundRect call below records into
    // the same list.
    const std::vector<Call> got = CallsOf("poly");
    calls.clear();
    // The left and top centres lie 11 pixels in, the right and bottom ones 10: x is 111 on the
    // left and 150 on the right.
    const int16_t centres[8] = {int16_t(r - 10), int16_t(t + 11), int16_t(l + 11), int16_t(t + 11),
                                int16_t(l + 11), int16_t(b - 10), int16_t(r - 10), int16_t(b - 10)};
    DrawRoundRect(centres, 8, 11);
    // Two empty lists would compare equal, so the drawing must have made at least one polygon.
    EXPECT_FALSE(got.empty());
    EXPECT_EQ(got, CallsOf("poly"));
  }
  {  // Rounded, radius 2 width 3: four filled quarter pies in A.
    RectangleCfg(this, Body(), 900, 64 | 3, 3, 0, 2, 0, l, t, r, b);
    Draw(Entry(OBJ_RECTANGLE, 900));
    const std::vector<Call> pies = {{"pie", {l, t, l + 4, t + 4, 90, 180, 2}},
                                    {"pie", {r - 4, t, r, t + 4, 0, 90, 2}},
                                    {"pie", {l, b - 4, l + 4, b, 180, 270, 2}},
                                    {"pie", {r - 4, b - 4, r, b, 270, 0, 2}}};
    EXPECT_EQ(CallsOf("pie"), pies);
    // With a border wider than the radius the inside is a plain rectangle, 3 pixels in from each
    // edge.
    EXPECT_EQ(CallsOf("rect"), std::vector<Call>({{"rect", {l + 3, t + 3, r - 3, b - 3, 2}}}));
    EXPECT_EQ(CallsOf("bk").back(), Call({"bk", {0x001F}}));
  }
  {  // Chamfered, width 5 (k = 2), cut 6: four fill triangles, then four border quadrilaterals.
    RectangleCfg(this, Body(), 1000, 128 | 3, 5, 0, 6, 0, l, t, r, b);
    Draw(Entry(OBJ_RECTANGLE, 1000));
    const std::vector<Call> polys = CallsOf("poly");
    ASSERT_EQ(polys.size(), 8u) << frametest::Show(calls);
    const int w = 5, c = 6, k = 2;
    // With l and t at 100 the first fill triangle is (105, 108), (108, 105), (108, 108): width 5
    // on one axis, cut plus k, 6 + 2, on the other.
    EXPECT_EQ(polys[0], Call({"poly", {3, 2, l + w, t + c + k, l + c + k, t + w, l + c + k, t + c + k}}));
    // The matching border piece joins the outer cut, (106, 100) and (100, 106), to the inner one,
    // (108, 105) and (105, 108).
    EXPECT_EQ(polys[4], Call({"poly", {4, 2, l + c, t, l + c + k, t + w, l + w, t + c + k, l, t + c}}));
    // The bottom left piece is not a mirror image of the top one: its second corner lies one pixel
    // further right and down, at l + 9 and b - 4.
    EXPECT_EQ(polys[7], Call({"poly", {4, 2, l + w, b - c - k, l + c + k + 1, b - w + 1, l + c, b, l, b - c}}));
  }
  {  // Chamfered, width 10 (k = 4) beyond cut 3 + 4: the corners are triangles.
    // The inner cut would begin at 3 + 4 = 7, short of the border width of 10, so no inner slope
    // is left and there are no fill triangles either.
    RectangleCfg(this, Body(), 1100, 128 | 3, 10, 0, 3, 0, l, t, r, b);
    Draw(Entry(OBJ_RECTANGLE, 1100));
    const std::vector<Call> polys = CallsOf("poly");
    ASSERT_EQ(polys.size(), 4u);
    // The top right triangle in numbers: (157, 99), (161, 103), (158, 103). It reaches one pixel
    // beyond the rectangle's edges.
    EXPECT_EQ(polys[1], Call({"poly", {3, 2, r - 3, t - 1, r + 1, t + 3, r - 2, t + 3}}));
  }
}

TEST_F(Shapes, AlarmTextBoxUsesTheScreensRegister) {
  for (uint16_t screen : {8025, 8125}) {
    rec_.number = screen;
    // Flag 4 together with byte 47 makes the rectangle an alarm text box, which asks for a redraw
    // on each one-second tick.
    RectangleCfg(this, Body(), 1200, 4, 1, 0, 0, 0, 10, 10, 100, 30);
    Put<uint8_t>(1200 + 47, 1);
    const ObjEntry e = Entry(OBJ_RECTANGLE, 1200);
    Draw(e);
    EXPECT_EQ(ObjTick(e, TICK_1S), REDRAW_VALUE);
  }
  // One call for each draw, and both screens use register 4.
  EXPECT_EQ(gAlarmRegs, std::vector<int>({4, 4}));
  RectangleCfg(this, Body(), 1200, 1, 1, 0, 0, 0, 10, 10, 100, 30);
  // Byte 47 is still 1 from the loop, as RectangleCfg does not write it. The missing redraw
  // therefore comes from the changed flags.
  EXPECT_EQ(ObjTick(Entry(OBJ_RECTANGLE, 1200), TICK_1S), REDRAW_NONE);
}

TEST_F(Shapes, FrameShowsItsBoxEachTimeItIsDrawn) {
  const ObjEntry e = Entry(OBJ_FRAME, 1300);
  Draw(e);
  Draw(e);
  // Two draws give two boxes: the object does not remember that it has already shown one. It makes
  // no recorded drawing call.
  const auto boxes = plat::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, u"11");
  EXPECT_EQ(boxes[0].caption, u"DrawFrame");
  EXPECT_TRUE(calls.empty());
}

// ---- Table ---------------------------------------------------------------------------------------------

// A table at `c` of rows x cols cells of 30 x 20 from (10, 10), one pixel apart.
void TableCfg(uint8_t* body, size_t c, uint8_t rows, uint8_t cols, uint8_t width) {
  // The value's type sets the number of bytes written, hence the casts in the calls below.
  auto put = [&](size_t at, auto v) { std::memcpy(body + c + at, &v, sizeof v); };
  put(4, int32_t(0)), put(8, int32_t(0)), put(12, int32_t(200)), put(16, int32_t(200));
  put(48, uint16_t(0xFFFF)), put(50, uint16_t(0x0000));
  body[c + 54] = rows, body[c + 55] = cols, body[c + 56] = 4 | 8, body[c + 57] = 0, body[c + 58] = width;
  for (int row = 0; row < rows; ++row)
    for (int col = 0; col < cols; ++col) {
      // Cells are 20-byte records stored row by row from offset 60. In a table of 2 columns, cell
      // (1, 0) is number 2 and starts at 100.
      const size_t at = 60 + 20 * size_t(row * cols + col);
      body[c + at + 2] = 0;
      // Columns repeat every 31 pixels and rows every 21. Column 0 ends at x 39 and column 1
      // starts at 41, which leaves x 40 for the grid line.
      put(at + 4, int32_t(10 + 31 * col)), put(at + 8, int32_t(10 + 21 * row));
      put(at + 12, int32_t(39 + 31 * col)), put(at + 16, int32_t(29 + 21 * row));
    }
}

TEST_F(Shapes, TableGridLines) {
  {  // One row: vertical lines only.
    TableCfg(Body(), 2000, 1, 3, 1);
    Draw(Entry(OBJ_TABLE, 2000));
    // Three columns need two lines: nothing is drawn right of the last column or below the last
    // row.
    const std::vector<Call> want = {{"line", {40, 10, 40, 30}}, {"line", {71, 10, 71, 30}}};
    EXPECT_EQ(CallsOf("line"), want);
  }
  {  // Merged cells: flag 1 on cell (0, 0) breaks its own row's line only; flag 2 on (0, 1).
    TableCfg(Body(), 2100, 2, 2, 1);
    // Cell (0, 0) is at 60 and cell (0, 1) at 80. Flag 1 takes away the line at a cell's right,
    // flag 2 the one below it.
    Body()[2100 + 60 + 2] = 1;
    Body()[2100 + 80 + 2] = 2;
    Draw(Entry(OBJ_TABLE, 2100));
    // What remains is the vertical line of row 1 and the horizontal line under column 0.
    const std::vector<Call> want = {{"line", {40, 31, 40, 51}}, {"line", {10, 30, 40, 30}}};
    EXPECT_EQ(CallsOf("line"), want);
  }
  {  // Width 3 moves the lines by 2.
    TableCfg(Body(), 2200, 2, 2, 3);
    Draw(Entry(OBJ_TABLE, 2200));
    EXPECT_EQ(CallsOf("linestyle"), std::vector<Call>({{"linestyle", {0xFFFF, 3}}}));
    // At width 3 the vertical line lies at x 41 instead of 40 and the horizontal one at y 31
    // instead of 30.
    const std::vector<Call> want = {{"line", {41, 10, 41, 31}}, {"line", {41, 31, 41, 52}},
                                    {"line", {10, 31, 41, 31}}, {"line", {41, 31, 72, 31}}};
    EXPECT_EQ(CallsOf("line"), want);
  }
}

// ---- Text and frame box ------------------------------------------------------------------------------

TEST_F(Shapes, TextAndFrameBoxVisibility) {
  // Record 1: control value 1 shows; record 2: security, level 3 needed.
  Put<uint8_t>(kVis + 8 + 1, 1);
  // Record 2 starts at 2 * 8 = 16: byte 2 turns security on and byte 3 holds the level needed.
  Put<uint8_t>(kVis + 16 + 2, 1), Put<uint8_t>(kVis + 16 + 3, 3);
  struct Row {
    uint16_t type;
    size_t cond;
    uint16_t record;
    uint16_t level;
    uint8_t initVisible;
  };
  // The record number lies at 44 in a text and at 42 in a frame box. Record 0 shows at once.
  // Record 1 starts hidden even at level 9, since it waits for its control value. Record 2
  // compares levels, and a level equal to the one needed is enough.
  const Row rows[] = {{OBJ_TEXT, 44, 0, 0, 1}, {OBJ_TEXT, 44, 1, 9, 0}, {OBJ_TEXT, 44, 2, 3, 1},
                      {OBJ_TEXT, 44, 2, 2, 0}, {OBJ_FRAME_BOX, 42, 1, 0, 0}, {OBJ_FRAME_BOX, 42, 2, 5, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.type) + " record " + std::to_string(r.record));
    std::memset(Body() + 5000, 0, 64);
    Put<uint16_t>(5000 + r.cond, r.record);
    // The level must be written before Entry, because initialisation reads it to decide whether
    // the object starts visible.
    WriteSysWord(SW_USER_LEVEL, r.level);
    const ObjEntry e = Entry(r.type, 5000);
    EXPECT_EQ(e.state[0], r.initVisible);
    if (r.record == 2) {
      // Moves the level across the limit: down to 0 for a visible object, up to exactly 3 for a
      // hidden one.
      WriteSysWord(SW_USER_LEVEL, r.initVisible ? 0 : 3);
      EXPECT_EQ(ObjNotify(r.type, e.config, e.state, EV_USER_LEVEL, nullptr, 0),
                r.initVisible ? REDRAW_HIDDEN : REDRAW_FULL);
    } else if (r.record == 1) {
      // A record without security does not react to the user level; its data then shows the
      // object.
      EXPECT_EQ(ObjNotify(r.type, e.config, e.state, EV_USER_LEVEL, nullptr, 0), REDRAW_NONE);
      const uint8_t one = 1;
      EXPECT_EQ(ObjNotify(r.type, e.config, e.state, EV_VISIBILITY_DATA, &one, 1), REDRAW_FULL);
    }
  }
  // A frame box without its frame byte draws nothing; a text without one still reaches its label.
  Put<uint16_t>(5000 + 42, 0);
  Body()[5000 + 2] = 0;
  PutRect(5000 + 4, 10, 10, 50, 50);
  Put<uint32_t>(5000 + 20, 4);
  // The rectangle and the record number are valid here, so the zero frame byte is what stops the
  // drawing.
  Draw(Entry(OBJ_FRAME_BOX, 5000));
  EXPECT_TRUE(calls.empty());
  Body()[5000 + 2] = 1;
  Draw(Entry(OBJ_FRAME_BOX, 5000));
  EXPECT_FALSE(calls.empty());
}

// ---- Pictures ------------------------------------------------------------------------------------------

class Animated : public Shapes {
 protected:
  // Picture records are 16 bytes each, so the 48 bytes hold numbers 0 to 2, and byte 9 of record 1
  // is what sets it apart from record 2. TearDown of the base class resets ProjectLibs, which
  // points into `recs_`.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Shapes::SetUp());
    // Picture records 1 (drawn over the last frame) and 2 (area repaint), no pictures behind.
    recs_[16 + 9] = 1;
    ProjectLibs.pictureRecs = recs_.data();
    ProjectLibs.pictureRecCount = 3;
  }
  // Writes an animated picture whose frames are picture record numbers, two bytes each from offset
  // 32. The speed is the number of 100 ms ticks a frame lasts, unless the device sets it.
  ObjEntry Anim(uint8_t options, uint16_t speed, std::vector<uint16_t> frames, size_t c = 3000) {
    PutRect(c + 4, 50, 50, 80, 70);
    Put<uint16_t>(c + 20, uint16_t(frames.size()));
    Put<uint16_t>(c + 24, speed);
    Put<uint8_t>(c + 26, options);
    Put<uint8_t>(c + 27, 0);
    for (size_t i = 0; i < frames.size(); ++i) Put<uint16_t>(c + 32 + 2 * i, frames[i]);
    return Entry(OBJ_ANIMATED_PICTURE, c);
  }
  const AnimState& St(const ObjEntry& e) { return *reinterpret_cast<const AnimState*>(e.state); }
  std::array<uint8_t, 48> recs_{};
};

TEST_F(Animated, DeviceSpeeds) {
  const ObjEntry e = Anim(ANIM_SPEED_BY_DEVICE, 0, {1, 2});
  EXPECT_EQ(St(e).ticksPerFrame, 5);
  struct Row { uint16_t v, want; };
  // A speed v gives 11 - v ticks a frame, but at least 1: 3 gives 8, while 10 and 25 both give 1.
  // Speed 0 gives 9999, which in practice stops the picture.
  for (const Row& r : {Row{0, 9999}, Row{3, 8}, Row{10, 1}, Row{25, 1}, Row{1, 10}}) {
    EXPECT_EQ(ObjNotify(OBJ_ANIMATED_PICTURE, e.config, e.state, EV_ANIM_SPEED, &r.v, 2), REDRAW_NONE);
    EXPECT_EQ(St(e).ticksPerFrame, r.want) << "speed " << r.v;
  }
  const uint16_t stop = 0;
  ObjNotify(OBJ_ANIMATED_PICTURE, e.config, e.state, EV_ANIM_SPEED, &stop, 2);
  // Far fewer ticks than the 9999 a frame now lasts, so the picture stays on frame 0.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(ObjTick(e, TICK_100MS), REDRAW_NONE);
  EXPECT_EQ(St(e).frame, 0);
}

TEST_F(Animated, FramesAdvanceAndTheBitStopsThem) {
  // Frames: record 2, 1, 0, 1, 1; one tick each; runs only while bit 0 of the first byte is on.
  const ObjEntry e = Anim(ANIM_BY_BIT, 1, {2, 1, 0, 1, 1});
  EXPECT_EQ(ObjTick(e, TICK_100MS), REDRAW_NONE);  // not running yet
  const uint8_t on = 1, off = 0;
  EXPECT_EQ(ObjNotify(OBJ_ANIMATED_PICTURE, e.config, e.state, EV_DATA, &on, 1), REDRAW_VALUE);
  // Just the 100 ms tick counts towards a frame; the 500 ms one leaves it alone.
  EXPECT_EQ(ObjTick(e, TICK_500MS), REDRAW_NONE);
  // The redraw kind follows the record of the frame that comes up: record 1 is drawn over the last
  // frame, while record 0 needs the area repainted.
  const int32_t want[] = {REDRAW_VALUE, REDRAW_AREA, REDRAW_VALUE};  // frames 1, 2, 3
  for (int32_t k : want) EXPECT_EQ(ObjTick(e, TICK_100MS), k);
  EXPECT_EQ(St(e).frame, 3);
  // Switching the bit off goes back to frame 0 rather than holding frame 3.
  EXPECT_EQ(ObjNotify(OBJ_ANIMATED_PICTURE, e.config, e.state, EV_DATA, &off, 1), REDRAW_VALUE);
  EXPECT_EQ(St(e).frame, 0);
  EXPECT_EQ(ObjNotify(OBJ_ANIMATED_PICTURE, e.config, e.state, EV_DATA, &on, 1), REDRAW_VALUE);
  EXPECT_EQ(ObjNotify(OBJ_ANIMATED_PICTURE, e.config, e.state, EV_DATA, &off, 1), REDRAW_NONE);  // on frame 0
  // Wrapping: frame 4 then back to 0, which repaints its area.
  ObjNotify(OBJ_ANIMATED_PICTURE, e.config, e.state, EV_DATA, &on, 1);
  // Four ticks lead from frame 0 to frame 4, the last of the five.
  for (int i = 0; i < 4; ++i) ObjTick(e, TICK_100MS);
  EXPECT_EQ(St(e).frame, 4);
  // Frame 0 uses record 2, which is not drawn over the last frame, so the wrap asks for an area
  // repaint.
  EXPECT_EQ(ObjTick(e, TICK_100MS), REDRAW_AREA);
  EXPECT_EQ(St(e).frame, 0);
}

TEST_F(Animated, MissingFrameOutlineDrawnTwiceDisappears) {
  const ObjEntry e = Anim(0, 1, {0, 1});
  // The hash of the untouched screen, to compare with after the second draw.
  const std::string before = tsupport::FrameHashHex(Shown());
  Draw(e);
  // The outline is drawn between a save and a restore, so the drawing mode it sets does not carry
  // over to later drawing.
  EXPECT_EQ(calls.front(), Call({"save", {}}));
  EXPECT_EQ(calls.back(), Call({"restore", {}}));
  EXPECT_NE(tsupport::FrameHashHex(Shown()), before);
  Draw(e);
  // The outline inverts what lies under it, so drawing it again brings back the first picture
  // exactly.
  EXPECT_EQ(tsupport::FrameHashHex(Shown()), before);
}

TEST_F(Shapes, PictureHiddenByControlValueAndStaticPictureWithRecordNeverShows) {
  // Record 1 shows on value 2; its security byte is not evaluated by pictures.
  Put<uint8_t>(kVis + 8 + 1, 2), Put<uint8_t>(kVis + 8 + 2, 1);
  // The record number lies at offset 2 in a picture, unlike in the shapes and texts above.
  Put<uint16_t>(3100 + 2, 1);
  Put<uint16_t>(3100 + 30, 5);
  const ObjEntry pic = Entry(OBJ_PICTURE, 3100);
  EXPECT_EQ(pic.state[0], 0);
  const uint8_t two = 2, one = 1;
  EXPECT_EQ(ObjNotify(OBJ_PICTURE, pic.config, pic.state, EV_USER_LEVEL, nullptr, 0), REDRAW_NONE);
  EXPECT_EQ(ObjNotify(OBJ_PICTURE, pic.config, pic.state, EV_VISIBILITY_DATA, &two, 1), REDRAW_FULL);
  // Any value other than the record's control value hides the picture again.
  EXPECT_EQ(ObjNotify(OBJ_PICTURE, pic.config, pic.state, EV_VISIBILITY_DATA, &one, 1), REDRAW_HIDDEN);
  Put<uint16_t>(3200 + 2, 1);
  const ObjEntry still = Entry(OBJ_STATIC_PICTURE, 3200);
  // The value that shows an ordinary picture does nothing here: a static picture takes no
  // visibility data, so one with a record stays hidden.
  EXPECT_EQ(ObjNotify(OBJ_STATIC_PICTURE, still.config, still.state, EV_VISIBILITY_DATA, &two, 1), REDRAW_NONE);
  EXPECT_EQ(still.state[0], 0);
}

// ---- Hostile configurations ----------------------------------------------------------------------------

TEST_F(Animated, HostileCountsDrawNothingOutsideTheRecord) {
  const size_t end = kBody;
  {  // A polyline of 2^31 points whose record ends 3 points in.
    // 36 bytes of fixed fields and 12 bytes of points: at 4 bytes a point, the body ends after the
    // third.
    const size_t c = end - 36 - 12;
    Put<uint16_t>(c + 20, 0xFFFF);
    Put<uint32_t>(c + 28, 0x80000000u);
    Put<int16_t>(c + 36, 1), Put<int16_t>(c + 40, 9), Put<int16_t>(c + 44, 1), Put<int16_t>(c + 46, 9);
    Draw(Entry(OBJ_POLYLINE, c));
    // Three readable points make two segments; the count in the record is cut to what the body
    // holds.
    EXPECT_EQ(CallsOf("line").size(), 2u);
  }
  {  // A 255 x 255 table with room for 3 cells.
    const size_t c = end - 60 - 60;
    TableCfg(Body(), c, 1, 3, 1);
    // TableCfg first writes a proper 1 x 3 table. The counts are raised afterwards, since passing
    // 255 would make it write cells past the body.
    Body()[c + 54] = 255, Body()[c + 55] = 255;
    Draw(Entry(OBJ_TABLE, c));
    // With 255 columns and rows none of the three cells is in the last column or row, so each
    // draws two edges: 3 * 2 = 6.
    EXPECT_EQ(CallsOf("line").size(), 6u);  // row 0's three cells: right and lower edges
  }
  {  // A polygon of 65535 points with room for 2; line style 200 on a dashed rectangle.
    const size_t c = end - 48 - 8;
    // This place overlaps the table written just above, so its bytes have to be cleared first.
    std::memset(Body() + c, 0, end - c);
    Put<uint8_t>(c + 2, 1);
    Put<uint16_t>(c + 44, 65535);
    Draw(Entry(OBJ_POLYGON, c));
    ASSERT_EQ(CallsOf("poly").size(), 1u);
    // The first argument is the number of points: 8 bytes hold two of them, whatever the record
    // claims.
    EXPECT_EQ(CallsOf("poly")[0].args[0], 2);
    Put<uint8_t>(3300 + 2, 200), Put<uint8_t>(3300 + 3, 2);
    Draw(Entry(OBJ_LINE, 3300));
    // Style 200 lies outside the style table and gives pattern 0, as index 13 does below; the
    // width of 2 is kept.
    EXPECT_EQ(CallsOf("linestyle"), std::vector<Call>({{"linestyle", {0, 2}}}));
    EXPECT_EQ(LineStyleTable(13), 0);
  }
  {  // An animated picture of no frames, its list at the record's end: frame 0, the outline.
    // The 32 fixed bytes reach exactly to the end of the body, so reading even one frame number
    // would go past it.
    const size_t c = end - 32;
    std::memset(Body() + c, 0, end - c);
    const ObjEntry e = Anim(0, 1, {}, c);
    // With no frames each tick wraps to frame 0 again and asks for its area.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ObjTick(e, TICK_100MS), REDRAW_AREA);
    EXPECT_EQ(St(e).frame, 0);
    Draw(e);
    // The missing picture's outline: one line for each side.
    EXPECT_EQ(CallsOf("line").size(), 4u);
  }
  {  // Zero sizes: a rounded and a chamfered rectangle of width and radius 0, a bevel of width 0.
    RectangleCfg(this, Body(), 3400, 64 | 3, 0, 0, 0, 0, 10, 10, 10, 10);
    // Nothing is compared for the two rounded and chamfered draws; they have to finish on a
    // rectangle of a single pixel without a border.
    Draw(Entry(OBJ_RECTANGLE, 3400));
    RectangleCfg(this, Body(), 3400, 128 | 3, 0, 0, 0, 0, 10, 10, 10, 10);
    Draw(Entry(OBJ_RECTANGLE, 3400));
    RectangleCfg(this, Body(), 3400, 2, 0, 0x80, 0, 0, 10, 10, 20, 20);
    Draw(Entry(OBJ_RECTANGLE, 3400));
    // Draw empties the call list, so these two checks see the bevel alone: no border pixels, and a
    // fill over the whole rectangle.
    EXPECT_TRUE(CallsOf("pixel").empty());
    EXPECT_EQ(CallsOf("clear"), std::vector<Call>({{"clear", {10, 10, 20, 20, 0xF800}}}));
  }
}

}  // namespace

// ---- Records the writer makes ---------------------------------------------------------------------------

namespace writer {

// One kind of object: its name for the writer, the fields as JSON, and a call that drawing the
// written record must make.
struct Row {
  const char* key;
  const char* json;
  Call want;  // a call the drawing makes
};

// The same fixture under its own name, for records that come from the project writer instead of
// from Put.
class WrittenShapes : public Shapes {};

TEST_F(WrittenShapes, EachKindDrawsFromItsWrittenRecord) {
  // The fields left out of the JSON take the writer's defaults. In the frame box the fill 2031616
  // is 31 * 65536, so its high half is the colour 31 that the clear uses. The table gives no
  // cells, so the writer has to lay them out itself, with the line between the two columns at x
  // 49.
  const Row rows[] = {
      {"line", R"({"from": [1, 2], "to": [30, 40], "style": 3, "width": 2})", {"line", {1, 2, 30, 40}}},
      {"polyline", R"({"points": [[5, 5], [9, 7], [12, 3]], "end": {"kind": 2, "points": [[0, 0], [1, 1]]}})",
       {"line", {5, 5, 9, 7}}},
      {"rectangle", R"({"flags": 3, "width": 2, "rect": [10, 20, 30, 40], "fills": [{"background": 99}]})",
       {"rect", {10, 20, 30, 40, 3}}},
      {"circle", R"({"flags": 1, "centre": [50, 60], "radius": 7})", {"circle", {50, 60, 7, 1}}},
      {"ellipse", R"({"flags": 2, "rect": [1, 2, 40, 20]})", {"ellipse", {1, 2, 40, 20, 2}}},
      {"polygon", R"({"flags": 1, "points": [[1, 1], [9, 1], [5, 8]]})", {"poly", {3, 1, 1, 1, 9, 1, 5, 8}}},
      {"arc", R"({"rect": [0, 0, 20, 20], "start": 90, "end": 180})", {"arc", {0, 0, 20, 20, 90, 180}}},
      {"pie", R"({"rect": [0, 0, 20, 20], "flags": 2, "pattern": 4, "patternColour": 7, "start": 0, "end": 45})",
       {"fillstyle", {4, 7, 0}}},
      {"table", R"({"rect": [0, 0, 99, 49], "rows": 1, "columns": 2, "width": 1})", {"line", {49, 0, 49, 49}}},
      {"frameBox", R"({"rect": [5, 5, 50, 50], "frame": {"frame": 4, "colour": 31, "fill": 2031616}})",
       {"clear", {6, 6, 49, 49, 31}}},
      {"animatedPicture", R"({"rect": [3, 4, 30, 40], "frames": [0]})", {"line", {3, 4, 30, 4}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.key);
    const std::vector<uint8_t> cfg = kq3w::ShapeObjectConfigFrom(r.key, nlohmann::json::parse(r.json));
    ASSERT_LT(cfg.size(), 2048u);
    // Clears what the kind before left behind, so a short record is not followed by old bytes. The
    // size check above keeps the copy within the cleared part.
    std::memset(Body() + 4096, 0, 2048);
    std::memcpy(Body() + 4096, cfg.data(), cfg.size());
    // Entry writes the object type into the first two bytes of the copied record.
    const ObjEntry e = Entry(kq3w::ShapeObjectType(r.key), 4096);
    Draw(e);
    const std::vector<Call> got = CallsOf(r.want.what);
    ASSERT_FALSE(got.empty()) << frametest::Show(calls);
    // The wanted call may stand anywhere among those of its kind: a polyline, for example, also
    // draws its other segments and its marker.
    EXPECT_NE(std::find(got.begin(), got.end(), r.want), got.end()) << frametest::Show(calls);
  }
}

TEST_F(WrittenShapes, UnknownFieldsAndOverlongMarkersAreRefused) {
  // A misspelt or unknown field throws instead of being ignored, so a wrong project description is
  // noticed when it is written.
  EXPECT_THROW(kq3w::ShapeObjectConfigFrom("line", nlohmann::json::parse(R"({"colour": 1})")), std::invalid_argument);
  // A marker's place is 20 bytes, 4 of them before the points, which leaves room for four points.
  // The fifth would run into the end marker.
  EXPECT_THROW(kq3w::ShapeObjectConfigFrom(
                   "line", nlohmann::json::parse(R"({"start": {"kind": 2, "points": [[0,0],[1,1],[2,2],[3,3],[4,4]]}})")),
               std::invalid_argument);
}

}  // namespace writer
