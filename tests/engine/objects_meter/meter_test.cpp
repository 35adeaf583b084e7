// The meter and the light ring through their methods, drawn headless with every call recorded.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../text_frames/frame_env.h"
#include "engine/core/engine_state.h"
#include "engine/core/scr_origin.h"
#include "engine/objects/light_ring.h"
#include "engine/objects/meter.h"
#include "engine/objects/obj_conventions.h"
#include "support/python_output.h"

namespace {

using frametest::Call;
using frametest::calls;
using frametest::CallsOf;
using nlohmann::json;

// One arc as it was drawn: its bounding box, its two angles and the pen colour in force at that
// moment, which the arc call itself does not carry.
struct Arc {
  int32_t l, t, r, b;
  float from, to;
  uint16_t colour;
};
std::vector<Arc> arcs;
uint16_t penColour = 0;
// Keeps the low 16 bits of the colour for the next arc record, then passes the call on so that the
// drawing still happens.
void RecColor(int32_t c) {
  penColour = uint16_t(c);
  calls.push_back({"color", {c}});
  gqSetColor(c);
}
// The angles come by pointer, so their values are copied at once; a kept pointer could show later
// contents. The colour is the one RecColor stored last.
void RecArcAA(int32_t l, int32_t t, int32_t r, int32_t b, const float* s, const float* e) {
  arcs.push_back({l, t, r, b, *s, *e, penColour});
  calls.push_back({"arcaa", {l, t, r, b}});
  gqDrawArcAA(l, t, r, b, s, e);
}
// Named arrays, because a string literal cannot be a template argument and Rec takes its log name
// as one.
inline constexpr char kCircle[] = "circle", kIntersect[] = "intersect", kSave[] = "save", kRestore[] = "restore";

// A config block built as raw bytes: zero except where a test writes, with the object type in the
// first two bytes.
struct Cfg {
  std::vector<uint8_t> b;
  Cfg(size_t n, uint16_t type) : b(n, 0) { Put<uint16_t>(0, type); }
  // Copies v to byte offset at, aligned or not. The width written is that of T, so a field that is
  // not 32 bits wide needs its type spelled out: a plain 90 would write four bytes. The value must
  // end within the block.
  template <typename T>
  Cfg& Put(size_t at, T v) {
    std::memcpy(b.data() + at, &v, sizeof v);
    return *this;
  }
  // Fills sixteen bytes from at on: left, top, right and bottom, four bytes each.
  Cfg& Rect(size_t at, int32_t l, int32_t t, int32_t r, int32_t bo) {
    return Put(at, l).Put(at + 4, t).Put(at + 8, r).Put(at + 12, bo);
  }
  const uint8_t* data() const { return b.data(); }
};

// Shared by the config and by the cases sent to the oracle, so both describe the same dial.
// Falling from 225 degrees by the sweep of 270 ends at -45, which is the direction 315.
constexpr int32_t kCx = 100, kCy = 100, kLen = 80, kHalf = 6, kStart = 225;
constexpr float kSweep = 270.0f;
constexpr uint16_t kBack = 0xFFFF, kNeedle = 0xF800, kHigh = 0x001F, kLow = 0x07E0;
constexpr uint8_t DT_FLOAT_TYPE = 6, DT_UINT16_TYPE = 0;

// Builds a meter for values 0 to 100 with its pivot at 100,100 and its range arcs between the
// radii 80 and 90. Style 0 draws the needle as a polygon, style 1 as lines. Bit 16 of flags makes
// the angle grow with the value instead of fall.
Cfg MeterCfg(uint8_t style, uint16_t flags, uint8_t type = DT_FLOAT_TYPE) {
  Cfg c(METER_CONFIG_SIZE, OBJ_METER);
  c.Rect(4, 0, 0, 199, 199).Put<uint32_t>(0x14, 0).Put<uint32_t>(0x1c, kBack).Rect(0x20, 10, 10, 189, 189);
  c.Put<int32_t>(0x30, kStart).Put<int32_t>(0x34, kHalf).Put<int32_t>(0x38, kLen);
  c.Put<uint16_t>(0x48, kNeedle).Put<uint16_t>(0x4a, kHigh).Put<uint16_t>(0x4c, kLow);
  c.Put<uint16_t>(0x50, 0x0010).Put<uint16_t>(0x72, 0x8010);
  c.Put<uint16_t>(0x54, flags).Put<uint8_t>(0x56, type).Put<uint8_t>(0x57, style);
  c.Put<float>(0x58, 0.0f).Put<float>(0x5c, 100.0f);
  c.Put<int32_t>(0x74, kCx).Put<int32_t>(0x78, kCy).Put<int32_t>(0x7c, 90).Put<int32_t>(0x80, 80);
  c.Put<int32_t>(0x84, 84).Put<int32_t>(0x88, 86).Put<int32_t>(0x8c, kStart).Put<float>(0x90, kSweep);
  return c;
}

class Meter : public frametest::FrameEnv {
 protected:
  void SetUp() override {
    // A fatal failure in the base SetUp leaves only that function; the macro makes this one stop
    // as well.
    ASSERT_NO_FATAL_FAILURE(FrameEnv::SetUp());
    using frametest::Rec;
    using frametest::Word;
    // The recorders go in after the base SetUp, so that nothing it binds can replace them.
    Engine.gqSetColor = Word(RecColor);
    Engine.gqDrawArcAA = Word(RecArcAA);
    Engine.gqDrawCircle = Word(Rec<kCircle, gqDrawCircle>::Call);
    Engine.gqIntersectClipRect = Word(Rec<kIntersect, gqIntersectClipRect>::Call);
    Engine.gqSaveClipRect = Word(Rec<kSave, gqSaveClipRect>::Call);
    Engine.gqRestoreClipRect = Word(Rec<kRestore, gqRestoreClipRect>::Call);
    arcs.clear();
    // The screen origin is moved off 0,0, so a coordinate drawn without the origin comes out wrong
    // by 30 or 20 and fails a comparison.
    int32_t x = kOx, y = kOy;
    SwapScrOrigin(&x, &y);
  }
  void TearDown() override {
    // The origin is engine state that outlives the fixture, so it is put back before the next
    // test.
    int32_t x = 0, y = 0;
    SwapScrOrigin(&x, &y);
    FrameEnv::TearDown();
  }
  MeterState* St() { return reinterpret_cast<MeterState*>(state_); }
  void Value(const Cfg& c, float v) { Notify_Meter(c.data(), state_, EV_DATA, &v, 4); }
  // The needle's points as the graphics library received them, screen-relative.
  std::vector<int32_t> DrawnNeedle(const Cfg& c, uint32_t flags) {
    // The log is emptied first, so after this method CallsOf speaks of this one draw. Tests that
    // look at clips or clears afterwards depend on that.
    calls.clear();
    Draw_Meter(c.data(), state_, flags);
    std::vector<int32_t> out;
    // The style is read back from the config. A polygon's log entry has two other arguments before
    // its six coordinates; more or fewer than one polygon gives an empty result.
    if (c.b[0x57] == 0) {
      const auto polys = CallsOf("poly");
      if (polys.size() != 1) return out;
      for (int i = 0; i < 6; ++i) out.push_back(polys[0].args[2 + i] - (i % 2 ? kOy : kOx));
    } else {
      const auto lines = CallsOf("line");
      if (lines.empty()) return out;
      // The first line is the needle's axis: tip x, tip y, then its other end. Even indexes are x
      // and lose 30, odd ones are y and lose 20.
      for (int i = 0; i < 4; ++i) out.push_back(lines[0].args[i] - (i % 2 ? kOy : kOx));
    }
    return out;
  }
  static constexpr int32_t kOx = 30, kOy = 20;
  // Zeroed memory that is cast to the state types, hence the alignment. The light ring tests use
  // the same bytes for their own state.
  alignas(8) uint8_t state_[512] = {};
};

// One input for the oracle script, in the same numbers that MeterCfg writes into the block.
json Case(uint8_t style, bool growing, float value) {
  return {{"style", style}, {"growing", growing}, {"value", value},  {"low", 0.0},  {"high", 100.0},
          {"sweep", kSweep}, {"start", kStart},   {"cx", kCx},       {"cy", kCy},   {"length", kLen},
          {"half", kHalf}};
}

TEST_F(Meter, NeedlePointsMatchTheOracleForBothStylesAndDirections) {
  // Both ends, values just inside them, and -10 and 150 outside the range, which must be held at
  // the ends.
  const float values[] = {-10.0f, 0.0f, 0.1f, 7.3f, 33.3f, 50.0f, 66.7f, 99.9f, 100.0f, 150.0f};
  json cases = json::array();
  std::vector<std::vector<int32_t>> got;
  for (uint8_t style : {0, 1})
    for (bool growing : {false, true}) {
      const Cfg c = MeterCfg(style, growing ? 16 : 0);
      // Initialised once per configuration, so each later value moves a needle that has already
      // been drawn.
      Init_Meter(c.data(), state_);
      for (float v : values) {
        Value(c, v);
        got.push_back(DrawnNeedle(c, 8));
        cases.push_back(Case(style, growing, v));
      }
    }
  // All 40 cases (2 styles, 2 directions, 10 values) go to the script in one call, and the answers
  // come back in the same order.
  const json want = tsupport::PythonJson({std::string(METER_DIR) + "/needle_oracle.py", cases.dump()}, DEBIAN_PYTHON3);
  ASSERT_TRUE(want.is_array());
  // Must hold before the loop, which indexes want by the positions in got.
  ASSERT_EQ(want.size(), got.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i].get<std::vector<int32_t>>()) << cases[i].dump();
}

TEST_F(Meter, TheSweepRunsClockwiseFrom225To315AndStopsAtItsEnds) {
  const Cfg c = MeterCfg(1, 0);
  Init_Meter(c.data(), state_);
  Value(c, 0.0f);
  const auto low = DrawnNeedle(c, 8);
  ASSERT_EQ(low.size(), 4u);
  // 225 degrees: lower left; 315: lower right; half way (135 of 270 degrees) straight up.
  EXPECT_LT(low[0], kCx);
  EXPECT_GT(low[1], kCy);
  // At 225 degrees the tip lies on a diagonal: about 57 left of the pivot and 57 below it, so the
  // two offsets cancel to within a pixel.
  EXPECT_LE(std::abs((low[0] - kCx) + (low[1] - kCy)), 1);  // pi is taken as 3.14159
  Value(c, 100.0f);
  const auto high = DrawnNeedle(c, 8);
  EXPECT_GT(high[0], kCx);
  EXPECT_GT(high[1], kCy);
  EXPECT_LE(std::abs((high[0] - kCx) - (high[1] - kCy)), 1);
  Value(c, 50.0f);
  const auto mid = DrawnNeedle(c, 8);
  EXPECT_EQ(mid[0], kCx);
  // The value 50 turns the needle by 135 degrees, from 225 to 90, so the tip stands at 100,20.
  EXPECT_EQ(mid[1], kCy - kLen);
  // Values beyond the range must give exactly the end positions, not merely ones close to them.
  Value(c, -5.0f);
  EXPECT_EQ(DrawnNeedle(c, 8), low);
  Value(c, 1e9f);
  EXPECT_EQ(DrawnNeedle(c, 8), high);
}

TEST_F(Meter, NothingOfTheNeedleBeforeItsValueAndAnUnchangedValueIsIgnored) {
  const Cfg c = MeterCfg(0, 0x20);
  Init_Meter(c.data(), state_);
  calls.clear();
  // A full redraw with no value delivered yet: the rest of the meter may be drawn, but no needle
  // polygon.
  Draw_Meter(c.data(), state_, 0x1100f);
  EXPECT_TRUE(CallsOf("poly").empty());
  const float v = 40.0f;
  // The first value asks for the needle redraw; the same four bytes again ask for nothing.
  EXPECT_EQ(Notify_Meter(c.data(), state_, EV_DATA, &v, 4), REDRAW_FLAGS_100008);
  EXPECT_EQ(Notify_Meter(c.data(), state_, EV_DATA, &v, 4), REDRAW_NONE);
  // Event 7 asks for a value redraw although the value has not changed.
  EXPECT_EQ(Notify_Meter(c.data(), state_, 7, nullptr, 0), REDRAW_VALUE);
  // A transparent meter answers every data event with the area redraw.
  const Cfg t = MeterCfg(0, 0x2000 | 4);
  Init_Meter(t.data(), state_);
  const uint8_t range[16] = {0, 0, 100, 0};
  const uint32_t limit = 30;
  EXPECT_EQ(Notify_Meter(t.data(), state_, EV_DATA, &v, 4), REDRAW_AREA);
  EXPECT_EQ(Notify_Meter(t.data(), state_, 21, range, 16), REDRAW_AREA);
  EXPECT_EQ(Notify_Meter(t.data(), state_, 11, &limit, 4), REDRAW_AREA);
  EXPECT_EQ(Notify_Meter(t.data(), state_, 9, nullptr, 0), REDRAW_AREA);
}

// The same area is the part of its rectangle that DrawObj copies for the value redraw; every
// other redraw, and the first before any needle was drawn, may touch the whole rectangle.
TEST_F(Meter, AValueChangeClipsToBothNeedleBoxesCutVerticallyToTheDialAndNamesThatPart) {
  for (uint8_t style : {0, 1}) {
    SCOPED_TRACE("style " + std::to_string(style));
    Cfg c = MeterCfg(style, 0);
    // The needle is 80 long but this rectangle ends 40 from the pivot, so the needle leaves it and
    // the cut can be seen.
    c.Rect(0x20, 60, 60, 140, 140);  // smaller than the needle reaches
    Init_Meter(c.data(), state_);
    Value(c, 0.0f);
    PanelRect part;
    EXPECT_FALSE(DrawArea_Meter(c.data(), state_, 8, &part));  // no needle yet
    const auto before = DrawnNeedle(c, 0x1100f);
    Value(c, 50.0f);  // straight up: above the dial's top
    // The needle at 0 is drawn and the value is already 50, yet these flag sets name no part:
    // 0x1100f and 0x11008 contain the value bit 8 as well, but stand for more than a value change.
    for (uint32_t whole : {0x1100fu, 0x11008u, 2u, 4u}) EXPECT_FALSE(DrawArea_Meter(c.data(), state_, whole, &part));
    ASSERT_TRUE(DrawArea_Meter(c.data(), state_, 0x100008, &part));
    // Kept from before the draw, while the state still describes the old needle next to the new
    // value.
    const PanelRect named = part;
    const auto after = DrawnNeedle(c, 8);
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(after.empty());
    // The expected box of one needle, from the points actually drawn. The line style adds the
    // square of half width 6 around the pivot, 94 to 106, because the hub reaches past the axis.
    auto box = [&](const std::vector<int32_t>& p) {
      PanelRect r;
      if (style == 0) {
        const int16_t q[6] = {int16_t(p[0]), int16_t(p[1]), int16_t(p[2]), int16_t(p[3]), int16_t(p[4]), int16_t(p[5])};
        r = TriangleBounds(q);
      } else {
        const int16_t q[4] = {int16_t(p[0]), int16_t(p[1]), int16_t(p[2]), int16_t(p[3])};
        r = UnionRect(LineBounds(q), {kCx - kHalf, kCy - kHalf, kCx + kHalf, kCy + kHalf});
      }
      return r;
    };
    const PanelRect a = box(before), b = box(after);
    const int32_t l = std::min(a.left, b.left), r = std::max(a.right, b.right);
    // Only top and bottom are cut to the dial. The old tip near y 156 is cut to 140 and the new
    // one at y 20 to 60, while left and right keep the full reach of both needles.
    const int32_t t = std::max(std::min(a.top, b.top), 60), bo = std::min(std::max(a.bottom, b.bottom), 140);
    EXPECT_LT(l, 60);  // the old needle reaches left of the dial: not cut
    const auto clips = CallsOf("intersect");
    ASSERT_EQ(clips.size(), 1u) << frametest::Show(calls);
    // The clip is in display coordinates and so includes the origin; the part named by
    // DrawArea_Meter is relative to the screen.
    EXPECT_EQ(clips[0].args, std::vector<int32_t>({l + kOx, t + kOy, r + kOx, bo + kOy}));
    EXPECT_EQ(std::vector<int32_t>({named.left, named.top, named.right, named.bottom}), std::vector<int32_t>({l, t, r, bo}));
    EXPECT_EQ(CallsOf("clear"), std::vector<Call>({{"clear", {l + kOx, t + kOy, r + kOx, bo + kOy, kBack}}}));
    // One save and one restore: the narrowed clip must not stay in force for whatever is drawn
    // next.
    EXPECT_EQ(CallsOf("save").size(), 1u);
    EXPECT_EQ(CallsOf("restore").size(), 1u);
  }
}

TEST_F(Meter, RangeArcsByDirectionAndLimits) {
  struct Row {
    bool growing;
    float low, high;  // limit angle offsets
    std::vector<Arc> want;
  };
  // Offsets are added to 225 when growing and subtracted when falling. With limits 60 and 200 the
  // growing arcs are 225 to 285, 286 to 424 and 425 to 495; the falling ones share their limits,
  // without the one-degree gaps.
  const float S = kStart, s = kSweep;
  const Row rows[] = {
      {true, 60, 200, {{0, 0, 0, 0, S, S + 60, kLow}, {0, 0, 0, 0, S + 61, S + 199, kBack}, {0, 0, 0, 0, S + 200, S + s, kHigh}}},
      {false, 60, 200, {{0, 0, 0, 0, S - 60, S, kLow}, {0, 0, 0, 0, S - 200, S - 60, kBack}, {0, 0, 0, 0, S - s, S - 200, kHigh}}},
      // Equal limits: no middle arc in either direction.
      {true, 100, 100, {{0, 0, 0, 0, S, S + 100, kLow}, {0, 0, 0, 0, S + 100, S + s, kHigh}}},
      {false, 100, 100, {{0, 0, 0, 0, S - 100, S, kLow}, {0, 0, 0, 0, S - s, S - 100, kHigh}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.growing) + " " + std::to_string(row.low) + "/" + std::to_string(row.high));
    Cfg c = MeterCfg(0, uint16_t(0x40 | (row.growing ? 16 : 0)));
    // The limit offsets go into the block before Init_Meter, which sets up the state that the arcs
    // are drawn from.
    c.Put<float>(0x6c, row.low).Put<float>(0x68, row.high);
    Init_Meter(c.data(), state_);
    // Emptied after the init, so the first "linestyle" entry below belongs to the arcs.
    arcs.clear(), calls.clear();
    DrawMeterRangeArcs(c.data(), state_);
    ASSERT_EQ(arcs.size(), row.want.size());
    for (size_t i = 0; i < arcs.size(); ++i) {
      // Exact comparison of floats works here because whole degrees of this size have exact float
      // values.
      EXPECT_EQ(arcs[i].from, row.want[i].from) << i;
      EXPECT_EQ(arcs[i].to, row.want[i].to) << i;
      EXPECT_EQ(arcs[i].colour, row.want[i].colour) << i;
      // Radius 90 around the pivot, the pen as wide as the outer minus the inner radius.
      EXPECT_EQ(arcs[i].l, kCx - 90 + kOx);
      EXPECT_EQ(arcs[i].b, kCy + 90 + kOy);
    }
    EXPECT_EQ(CallsOf("linestyle")[0].args, std::vector<int32_t>({0xFFFF, 10}));
  }
}

TEST_F(Meter, DeviceRangeLimitAnglesAreWholeDegreesAndWaitForTheRange) {
  const Cfg c = MeterCfg(0, 0x40 | 4 | 16, DT_UINT16_TYPE);
  Init_Meter(c.data(), state_);
  // A limit that comes before the range block cannot be turned into an angle yet, so the offsets
  // keep 0 and the full 270 and no redraw is asked for.
  const uint32_t high = 101;  // 90.9 degrees of 270 over 0..300
  EXPECT_EQ(Notify_Meter(c.data(), state_, 11, &high, 4), REDRAW_NONE);
  EXPECT_EQ(St()->lowOffset, 0.0f);
  EXPECT_EQ(St()->highOffset, kSweep);
  // Before the range block: the low range empty, the high one from the end of the sweep.
  arcs.clear();
  DrawMeterRangeArcs(c.data(), state_);
  for (const Arc& a : arcs) EXPECT_NE(a.colour, kLow);
  for (const Arc& a : arcs) EXPECT_NE(a.colour, kHigh);
  // The range now turns the waiting limit into an angle: 101 * 270 / 300 = 90.9, cut to 90. The
  // array is eight words long because the event carries 16 bytes.
  const uint16_t range[8] = {0, 300};
  EXPECT_EQ(Notify_Meter(c.data(), state_, 21, range, 16), 5);
  EXPECT_EQ(St()->highOffset, 90.0f);
  EXPECT_EQ(St()->lowOffset, 0.0f);
  const uint32_t low = 50;
  // With the range known a limit takes effect at once: 50 * 270 / 300 = 45.
  EXPECT_EQ(Notify_Meter(c.data(), state_, 12, &low, 4), 5);
  EXPECT_EQ(St()->lowOffset, 45.0f);
  EXPECT_EQ(Notify_Meter(c.data(), state_, 12, &low, 4), REDRAW_NONE);
}

// A polar pointer whose geometry block is ten 16-bit words.
Cfg PolarCfg() {
  Cfg c = MeterCfg(1, 0);
  // Byte 0x52 selects the polar form; the rest stays as in MeterCfg, with line style and falling
  // angle.
  c.Put<uint8_t>(0x52, 1).Put<uint8_t>(0x56, DT_UINT16_TYPE);
  return c;
}

TEST_F(Meter, PolarPointerTakesItsGeometryFromTheBlock) {
  const Cfg c = PolarCfg();
  Init_Meter(c.data(), state_);
  // A left edge of 9999 marks a rectangle that no block has supplied yet, and a draw in that state
  // must make no calls at all.
  EXPECT_EQ(GetRect_Meter(c.data(), state_)->left, 9999);
  calls.clear();
  Draw_Meter(c.data(), state_, 0x1100f);
  EXPECT_TRUE(calls.empty());
  struct Row {
    int16_t angle, distance, R, T;
  };
  // The distances 500 and 100 exceed their radii of 70 and 66, and the angle -3 tests the sign.
  const Row rows[] = {{0, 0, 70, 15}, {37, 20, 70, 15}, {50, 35, 71, 9}, {100, 500, 70, 15}, {-3, 100, 66, 12}};
  json cases = json::array();
  std::vector<std::vector<int32_t>> got;
  const PanelRect first{50, 40, 250, 230};
  for (const Row& row : rows) {
    // Word order: angle, distance, tip radius, tail, pivot x and y, then the rectangle that
    // replaces the configured one.
    const int16_t block[10] = {row.angle, row.distance, row.R, row.T, 140, 130, 50, 40, 250, 230};
    const PanelRect before = *GetRect_Meter(c.data(), state_);
    EXPECT_EQ(Notify_Meter(c.data(), state_, EV_DATA, block, sizeof block), REDRAW_FLAGS_100008);
    if (before.left != 9999) EXPECT_EQ(GetPrevRect_Meter(c.data(), state_)->left, before.left);
    EXPECT_EQ(GetRect_Meter(c.data(), state_)->right, first.right);
    calls.clear();
    Draw_Meter(c.data(), state_, 8);
    const auto lines = CallsOf("line");
    const auto circles = CallsOf("circle");
    ASSERT_EQ(lines.size(), 5u);
    ASSERT_EQ(circles.size(), 2u);
    std::vector<int32_t> p;
    // Six numbers per case: both ends of the axis, then the centre of the second circle, which
    // marks the distance.
    for (int i = 0; i < 4; ++i) p.push_back(lines[0].args[i] - (i % 2 ? kOy : kOx));
    p.push_back(circles[1].args[0] - kOx), p.push_back(circles[1].args[1] - kOy);
    EXPECT_EQ(circles[0].args, std::vector<int32_t>({140 + kOx, 130 + kOy, 11, 1}));
    EXPECT_EQ(circles[1].args[2], 8);
    got.push_back(p);
    // As an unsigned word -3 is 65533, far above the high value of 100.
    json k = Case(1, false, float(uint16_t(row.angle)));  // an unsigned 16-bit value
    k["polar"] = true, k["radius"] = row.R, k["tail"] = row.T, k["cx"] = 140, k["cy"] = 130;
    // The oracle gets the distance already limited to 0 up to the radius, so 500 is sent as 70.
    k["distance"] = std::min<int32_t>(std::max<int32_t>(row.distance, 0), row.R);
    cases.push_back(k);
    EXPECT_EQ(CallsOf("intersect")[0].args, std::vector<int32_t>({50 + kOx, 40 + kOy, 250 + kOx, 230 + kOy}));
  }
  const json want = tsupport::PythonJson({std::string(METER_DIR) + "/needle_oracle.py", cases.dump()}, DEBIAN_PYTHON3);
  ASSERT_TRUE(want.is_array());
  ASSERT_EQ(want.size(), got.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i].get<std::vector<int32_t>>()) << cases[i].dump();
  // A distance above R puts the point at the tip's radius (within the truncation's pixel).
  const int16_t block[10] = {37, 999, 70, 15, 140, 130, 50, 40, 250, 230};
  Notify_Meter(c.data(), state_, EV_DATA, block, sizeof block);
  calls.clear();
  Draw_Meter(c.data(), state_, 8);
  const std::vector<int32_t> tip = CallsOf("line")[0].args;
  const std::vector<int32_t> point = CallsOf("circle")[1].args;
  EXPECT_LE(std::abs(point[0] - tip[0]) + std::abs(point[1] - tip[1]), 2);
  EXPECT_NEAR(std::hypot(point[0] - 140 - kOx, point[1] - 130 - kOy), 70.0, 1.5);
  // The block is cut to its ten words: an overlong delivery changes nothing behind them.
  uint8_t longer[64];
  std::memset(longer, 0x7F, sizeof longer);
  std::memcpy(longer, block, sizeof block);
  // The byte right behind the state struct. The filler 0x7F would show here if the whole delivery
  // were copied.
  const uint8_t guard = state_[sizeof(MeterState)];
  // Twenty of the 64 bytes count, and they equal the block delivered before, so no redraw is due.
  EXPECT_EQ(Notify_Meter(c.data(), state_, EV_DATA, longer, sizeof longer), REDRAW_NONE);
  EXPECT_EQ(state_[sizeof(MeterState)], guard);
}

// ---- Light ring ------------------------------------------------------------------------------

Cfg RingCfg(int32_t lamps, uint8_t start = 0) {
  Cfg c(LIGHT_RING_CONFIG_SIZE, OBJ_LIGHT_RING);
  // The ring has its centre at 120,120 and radius 100; the lamps sit on a circle of radius 90 at
  // offset 0x30.
  c.Rect(4, 0, 0, 239, 239).Put<int32_t>(0x14, 120).Put<int32_t>(0x18, 120).Put<int32_t>(0x1c, 100);
  c.Put<int32_t>(0x28, 2).Put<int32_t>(0x30, 90).Put<int32_t>(0x34, lamps).Put<int32_t>(0x38, 8);
  c.Put<uint8_t>(0x52, start);
  return c;
}

// Takes over the recorders, the moved origin and the state buffer, and reads that buffer as a
// light ring.
class LightRing : public Meter {
 protected:
  LightRingState* Ring() { return reinterpret_cast<LightRingState*>(state_); }
  // Delivers the three words in one block: mode, speed and position.
  int32_t Words(const Cfg& c, uint16_t mode, uint16_t speed, uint16_t pos) {
    const uint16_t w[3] = {mode, speed, pos};
    return Notify_LightRing(c.data(), state_, EV_LIGHT_RING_WORDS, w, sizeof w);
  }
  // Show the next pattern as the engine's value redraw would.
  void Shown(const Cfg& c) { Draw_LightRing(c.data(), state_, 8); }
};

TEST_F(LightRing, LampsOfAPositionInBothDirections) {
  const Cfg c = RingCfg(8);
  Init_LightRing(c.data(), state_);
  int32_t x, y;
  LightRingLampPoint(c.data(), state_, 2, &x, &y);
  // Lamp 2 at the left.
  EXPECT_EQ(x, 120 - 90);
  EXPECT_EQ(y, 120);
  LightRingLampPoint(c.data(), state_, 6, &x, &y);
  EXPECT_EQ(x, 120 + 90);
  EXPECT_EQ(y, 120);
  struct Row {
    uint16_t mode, pos;
    int32_t result;
    uint64_t next;
  };
  // Eight lamps stand 45 degrees apart. Mode 2 counts upwards, 90 giving lamp 2; mode 1 counts the
  // other way, giving lamp 6. 339 / 45 = 7.53 goes to the next lamp, the eighth step, which is
  // lamp 0 again.
  const Row rows[] = {
      {2, 90, REDRAW_VALUE, 1u << 2}, {1, 90, REDRAW_VALUE, 1u << 6}, {2, 10, REDRAW_VALUE, 1},
      {1, 10, REDRAW_VALUE, 1},       {2, 0, REDRAW_VALUE, 1},        {2, 360, REDRAW_VALUE, 1},
      {2, 339, REDRAW_VALUE, 1}, {1, 45, REDRAW_VALUE, 1u << 7},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.mode) + " @" + std::to_string(row.pos));
    // A fresh state for each row, so that no result depends on the pattern the row before it left.
    Init_LightRing(c.data(), state_);
    EXPECT_EQ(Words(c, row.mode, 0, row.pos), row.result);
    EXPECT_EQ(Ring()->next, row.next);
    Shown(c);
  }
  // 361 changes nothing; a same block again is no change.
  Init_LightRing(c.data(), state_);
  Words(c, 2, 0, 90);
  Shown(c);
  EXPECT_EQ(Words(c, 2, 0, 361), REDRAW_NONE);
  EXPECT_EQ(Ring()->next, 1u << 2);
  EXPECT_EQ(Words(c, 2, 0, 361), REDRAW_NONE);
  EXPECT_EQ(Words(c, 2, 0, 180), REDRAW_VALUE);
  EXPECT_EQ(Ring()->next, 1u << 4);
}

TEST_F(LightRing, StepPeriodsFromTheSpeed) {
  const Cfg c = RingCfg(8);
  struct Row {
    uint16_t mode, speed;
    uint32_t period;
  };
  // Periods are counted in 10 ms ticks. Modes 3 and 4 take the speed itself, held within 1 to
  // 1000; mode 7 takes five times a speed held within 1 to 100, so 3 gives 15 and 101 gives 500.
  const Row rows[] = {{3, 50, 50}, {3, 0, 1}, {3, 5000, 1000}, {4, 1000, 1000}, {7, 100, 500}, {7, 101, 500},
                      {7, 0, 5},   {7, 3, 15}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.mode) + " speed " + std::to_string(row.speed));
    Init_LightRing(c.data(), state_);
    EXPECT_EQ(Words(c, row.mode, row.speed, 0), REDRAW_VALUE);
    Shown(c);
    int steps = 0;
    uint32_t last = 0;
    // Two full periods must bring exactly two steps, the first on tick period and the second on
    // tick 2 * period.
    for (uint32_t t = 1; t <= 2 * row.period; ++t) {
      EXPECT_EQ(Tick_LightRing(c.data(), state_, TICK_100MS), REDRAW_NONE);  // only the 10 ms tick counts
      if (Tick_LightRing(c.data(), state_, TICK_10MS) == REDRAW_VALUE) ++steps, last = t, Shown(c);
      if (steps == 1 && last == t) EXPECT_EQ(t, row.period);
    }
    EXPECT_EQ(steps, 2);
    EXPECT_EQ(last, 2 * row.period);
  }
  // A speed change restarts the count and takes the new period.
  Init_LightRing(c.data(), state_);
  Words(c, 3, 50, 0);
  // Forty of the fifty ticks have passed. If the count were kept, the new period of 10 would be
  // over at once instead of after ten more ticks.
  for (int t = 0; t < 40; ++t) Tick_LightRing(c.data(), state_, TICK_10MS);
  EXPECT_EQ(Words(c, 3, 10, 0), REDRAW_NONE);
  int first = 0;
  for (int t = 1; t <= 10 && !first; ++t)
    if (Tick_LightRing(c.data(), state_, TICK_10MS)) first = t;
  EXPECT_EQ(first, 10);
}

TEST_F(LightRing, RunningLightWrapsAndBlinkInverts) {
  const Cfg c = RingCfg(8);
  Init_LightRing(c.data(), state_);
  Words(c, 3, 0, 0);  // clockwise: lamp 0, then lamp 7, 6, ...
  Shown(c);
  // The patterns are bit masks in which bit n stands for lamp n.
  EXPECT_EQ(Ring()->shown, 1u);
  Tick_LightRing(c.data(), state_, TICK_10MS), Shown(c);
  EXPECT_EQ(Ring()->shown, 1u << 7);
  Tick_LightRing(c.data(), state_, TICK_10MS), Shown(c);
  EXPECT_EQ(Ring()->shown, 1u << 6);
  EXPECT_EQ(Words(c, 4, 0, 0), REDRAW_VALUE);  // counter-clockwise from lamp 0
  Shown(c);
  Tick_LightRing(c.data(), state_, TICK_10MS), Shown(c);
  EXPECT_EQ(Ring()->shown, 1u << 1);
  // Blinking starts dark. Speed 0 gives a period of 5 ticks, after which all 64 bits flip, not
  // just those of the eight lamps.
  EXPECT_EQ(Words(c, 7, 0, 0), REDRAW_VALUE);
  Shown(c);
  EXPECT_EQ(Ring()->shown, 0u);
  for (int t = 0; t < 5; ++t) Tick_LightRing(c.data(), state_, TICK_10MS);
  Shown(c);
  EXPECT_EQ(Ring()->shown, ~uint64_t(0));
  EXPECT_EQ(Words(c, 6, 0, 0), REDRAW_VALUE);
  EXPECT_EQ(Ring()->next, ~uint64_t(0));
  // An unknown mode asks for no redraw and leaves the period at 0.
  EXPECT_EQ(Words(c, 9, 0, 0), REDRAW_NONE);
  EXPECT_EQ(Ring()->period, 0u);
}

TEST_F(LightRing, MoreThan64LampsAreTakenAs64AndNoneDrawsNothing) {
  const Cfg big = RingCfg(100);
  // The limit matches the 64-bit pattern, which has one bit for each lamp.
  EXPECT_EQ(LightRingLamps(big.data()), 64);
  Init_LightRing(big.data(), state_);
  Words(big, 4, 0, 0);
  Shown(big);
  // Speed 0 means one step per tick, so 63 ticks take the light from lamp 0 to lamp 63.
  for (int t = 0; t < 63; ++t) Tick_LightRing(big.data(), state_, TICK_10MS), Shown(big);
  EXPECT_EQ(Ring()->shown, uint64_t(1) << 63);
  Tick_LightRing(big.data(), state_, TICK_10MS), Shown(big);
  EXPECT_EQ(Ring()->shown, 1u);  // lamp 63 wraps to lamp 0
  // With no lamps there is no position to map and nothing to step, so both the words and the tick
  // must ask for no redraw.
  const Cfg none = RingCfg(0);
  Init_LightRing(none.data(), state_);
  EXPECT_EQ(Words(none, 2, 0, 90), REDRAW_NONE);
  Words(none, 3, 0, 0);
  EXPECT_EQ(Tick_LightRing(none.data(), state_, TICK_10MS), REDRAW_NONE);
}

TEST_F(LightRing, RingCirclesOnlyOnFullRedraws) {
  Cfg c = RingCfg(8);
  // Two border circles with radii 110 and 70, outside and inside the ring of radius 100.
  c.Put<int32_t>(0x20, 110).Put<int32_t>(0x24, 70).Put<int32_t>(0x2c, 1);
  Init_LightRing(c.data(), state_);
  calls.clear();
  Draw_LightRing(c.data(), state_, 0x1100f);
  EXPECT_EQ(CallsOf("circle").size(), 3u);
  // The ring and both border circles on the display.
  const plat::Frame f = FrameEnv::Shown();
  // One pixel on each circle: the ring to the right of the centre, the outer border above it and
  // the inner border to its left. All are expected to be black, 0.
  EXPECT_EQ(f.At(120 + kOx + 100, 120 + kOy), 0u);
  EXPECT_EQ(f.At(120 + kOx, 120 + kOy - 110), 0u);
  EXPECT_EQ(f.At(120 + kOx - 70, 120 + kOy), 0u);
  calls.clear();
  // A value redraw leaves the circles alone, since a new lamp pattern does not change them.
  Draw_LightRing(c.data(), state_, 8);
  EXPECT_TRUE(CallsOf("circle").empty());
}

}  // namespace
