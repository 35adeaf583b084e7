// The trend graph's drawing, cursor, navigation and go-to-time on the headless history screen
// over the fixture's wrapped ring (5 records, 10 s apart, written from slot 2).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "engine/core/engine_state.h"
#include "engine/core/local_device.h"
#include "engine/core/req_routing.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/renderer.h"
#include "engine/history/common/hist_common.h"
#include "engine/history/trend/trend_graph.h"
#include "graphics/gq_api.h"
#include "engine/objects/scroll_bar.h"
#include "kq3_obj_scroll.h"
#include "kq3_obj_trend.h"
#include "platform/display.h"
#include "engine/text/data_types.h"
#include "tests/support/history_screen.h"

namespace {

constexpr uint32_t kWrapped = 1;
constexpr uint16_t kPen0 = 0xF800, kPen1 = 0x07E0, kCursor = 0x001F, kLimit = 0xFFE0;

class TrendDrawScreen : public tsupport::HistoryScreenTest {
 protected:
  void SetUp() override {
    HistoryScreenTest::SetUp();
    RegisterTrendGraphObject();
  }
  void TearDown() override {
    SetHistCursorReader(52, nullptr);
    HistoryScreenTest::TearDown();
  }
  // Plot 40..280 x 20..180, W = 240, H = 160, 60 s: the five records at 40 px steps.
  kq3w::TrendGraphDesc Desc() {
    kq3w::TrendGraphDesc d;
    d.dataLogId = DataLogIdOfLogger(kWrapped);
    d.rect = {10, 10, 300, 220};
    d.inner = {12, 12, 298, 218};
    d.plot = {40, 20, 280, 180};
    d.axisLength = 240;
    d.valueLength = 160;
    d.span = 60;
    d.pxPerSec = 4.0f;
    d.recSize = 14;
    d.cursorColour = kCursor;
    d.plotColour = 0xFFFF;
    kq3w::TrendPenDef p0;
    p0.rangeLow = 0, p0.rangeHigh = 20, p0.colour = kPen0, p0.fieldOffset = 10;
    kq3w::TrendPenDef p1 = p0;
    p1.colour = kPen1, p1.rangeHigh = 40;
    d.pens = {p0, p1};
    return d;
  }
  static constexpr uint32_t kBarState = 64 + (sizeof(TrendGraphState) + 7) / 8 * 8;
  bool Open(const kq3w::TrendGraphDesc& d, bool withBar = false) { return OpenWithDescs(d, {}, withBar); }
  bool OpenWithDescs(const kq3w::TrendGraphDesc& d, std::vector<std::vector<uint8_t>> descs, bool withBar = false) {
    kq3w::EngineScreen s;
    s.devAddrDescs = std::move(descs);
    s.areaSize = kBarState + 512;
    kq3w::EngineObject o;
    o.type = 52;
    o.stateOffset = 64;
    o.config = kq3w::BuildTrendGraphConfig(d);
    s.objects = {o};
    if (withBar) {
      RegisterScrollBarObject();
      kq3w::ScrollBarDesc b;
      b.rect[0] = 40, b.rect[1] = 200, b.rect[2] = 280, b.rect[3] = 215;
      b.vertical = false;
      b.boundIndex = 0;
      b.ownIndex = 1;
      kq3w::EngineObject bar;
      bar.type = OBJ_SCROLL_BAR;
      bar.stateOffset = kBarState;
      bar.config = kq3w::BuildScrollBarConfig(b);
      s.objects.push_back(bar);
    }
    s.eventBindings = {{uint16_t(kWrapped), 0}};
    // The render environment binds no fast-line sequence and no polygon: the graph uses both.
    Engine.gqStartDrawLineFast = reinterpret_cast<uintptr_t>(&gqStartDrawLineFast);
    Engine.gqDrawLineFast = reinterpret_cast<uintptr_t>(&gqDrawLineFast);
    Engine.gqEndDrawLineFast = reinterpret_cast<uintptr_t>(&gqEndDrawLineFast);
    Engine.gqDrawPoly = reinterpret_cast<uintptr_t>(&gqDrawPoly);
    return LoadHistoryScreen(s);
  }
  const ObjEntry& Obj() { return Base()->objs[0]; }
  TrendGraphState* St() { return TrendSt(Obj().state); }
  uint32_t Stamp0() { return Stamps(DataLogIdOfLogger(kWrapped))[0]; }
  plat::Frame Draw(uint32_t flags = 0x1100F) {
    DrawObj(Base(), 0, flags);
    return Shown();
  }
  int32_t Touch(int32_t x, int32_t y) { return TouchDown_TrendGraph(x, y, Obj().config, Obj().state); }
  void Scroll(int32_t cmd, int32_t pos = 0) { Scroll_TrendGraph(cmd, Obj().config, Obj().state, pos); }
};

TEST(TrendHelpers, ElapsedSecsToBcdHmsLikeDivmod) {
  struct Row {
    uint32_t a, b;
    uint8_t s, m, h;
  } rows[] = {{90061, 0, 0x01, 0x01, 0x01}, {59, 0, 0x59, 0, 0}, {3600 * 23 + 60 * 59 + 59, 0, 0x59, 0x59, 0x23},
              {100, 40, 0x00, 0x01, 0x00}, {0, 1, 0x15, 0x28, 0x06}};  // 2^32 - 1 s: 49710 d 6:28:15
  for (const Row& r : rows) {
    uint8_t out[3] = {0xEE, 0xEE, 0xEE};
    ElapsedSecsToBcdHms(r.a, r.b, out);
    EXPECT_EQ(out[0], r.s) << r.a;
    EXPECT_EQ(out[1], r.m) << r.a;
    EXPECT_EQ(out[2], r.h) << r.a;
  }
  EXPECT_EQ(LineDash(2), 0xCCCC);
  EXPECT_EQ(LineDash(200), 0xFFFF) << "a style past the table draws solid";
}

// Every buffered point lies at (plot left + offset, plot bottom - position) in its pen's colour;
// so do the cursor column and the limit row.
TEST_F(TrendDrawScreen, PointsCursorAndLimitInPenColours) {
  kq3w::TrendGraphDesc d = Desc();
  d.flags = TG_CURSOR | TG_LIMIT_LINES;
  d.limitColour1 = kLimit;
  d.limitLow = 0, d.limitHigh = 160;
  ASSERT_TRUE(Open(d));
  TrendGraphState& s = *St();
  ASSERT_EQ(s.buffered, 5u);
  ASSERT_EQ(s.dataShown, 1);
  ASSERT_EQ(s.dataState, TDS_SHOWN);
  ASSERT_NE(KernelServices.getMem, nullptr);
  ASSERT_NE(Engine.gqDrawLineFast, 0u);
  ASSERT_NE(Engine.gqDrawPoly, 0u);
  const uint32_t t0 = Stamp0();
  EXPECT_EQ(s.winStart, t0);
  s.limits[0] = 40;  // row 180 - 40 = 140
  s.limitValid = 1;
  s.cursorShown = 1;
  ASSERT_EQ(Touch(40 + 85, 100), 13);
  EXPECT_EQ(s.cursorPos, 40 + 80) << "the nearer point";
  ASSERT_NE(s.cursorRec, nullptr);
  EXPECT_EQ(LogGet32(s.cursorRec), t0 + 20);
  const plat::Frame f = Draw();
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(s.points[i].offset, int32_t(40 * i));
    const int32_t v0 = int32_t(i * 3 + 1), pos0 = std::min(160, v0 * 160 / 20);
    const int32_t x = 40 + 40 * int32_t(i);
    if (x != s.cursorPos) EXPECT_EQ(f.At(uint32_t(x), uint32_t(180 - pos0)), plat::Rgb565ToRgb888(kPen0)) << i;
    const int32_t pos1 = v0 * 160 / 40;
    if (x != s.cursorPos) EXPECT_EQ(f.At(uint32_t(x), uint32_t(180 - pos1)), plat::Rgb565ToRgb888(kPen1)) << i;
  }
  EXPECT_EQ(f.At(120, 25), plat::Rgb565ToRgb888(kCursor));
  EXPECT_EQ(f.At(250, 140), plat::Rgb565ToRgb888(kLimit));
  EXPECT_EQ(f.At(250, 100), plat::Rgb565ToRgb888(0xFFFF)) << "plot colour off the lines";
}

// Time mode with two pens (one dashed), both grids, two limit lines and the cursor: checked once
// by eye, then by hash; the same without background (no frame, no fill).
TEST_F(TrendDrawScreen, GoldenTimeMode) {
  for (const bool transparent : {false, true}) {
    SCOPED_TRACE(transparent ? "transparent" : "opaque");
    kq3w::TrendGraphDesc d = Desc();
    d.flags = TG_CURSOR | TG_LIMIT_LINES | TG_LIMIT2 | TG_GRID_H | TG_GRID_V | (transparent ? TG_TRANSPARENT : 0);
    d.backColour = 0xC618;
    d.plotColour = 0xFFFF;
    d.left[0].majors = 4;
    d.left[0].minors = 2;
    d.timeAxis.majors = 6;
    d.timeAxis.minors = 2;
    d.pens[1].lineStyle = 2;
    d.limitLow = 0, d.limitHigh = 160;
    d.limitStyle = 3;
    ASSERT_TRUE(Open(d));
    TrendGraphState& s = *St();
    s.limits[0] = 40, s.limits[1] = 120;
    s.limitValid = 1;
    s.cursorShown = 1;
    ASSERT_EQ(Touch(40 + 85, 100), 13);
    tsupport::CheckGoldenFrame(TREND_GOLDEN_DIR, transparent ? "trend_time_transparent" : "trend_time", Draw());
    TearDown();
    SetUp();
  }
}

TEST_F(TrendDrawScreen, FillUnderThePenBelowTheLines) {
  kq3w::TrendGraphDesc d = Desc();
  d.pens[0].fill = 1;
  d.pens[0].fillColour = 0x8410;
  d.pens[0].fillPattern = 0;
  ASSERT_TRUE(Open(d));
  const plat::Frame f = Draw();
  // The harness loads no fill patterns, so only the order shows: the fill never covers a line.
  EXPECT_EQ(f.At(60, 60), plat::Rgb565ToRgb888(0xFFFF)) << "above the curve";
  EXPECT_EQ(f.At(80, 180 - 16), plat::Rgb565ToRgb888(kPen1));
  EXPECT_EQ(f.At(80, 180 - 32), plat::Rgb565ToRgb888(kPen0)) << "the line over the fill";
}

TEST_F(TrendDrawScreen, TouchEdges) {
  kq3w::TrendGraphDesc d = Desc();
  d.flags = TG_CURSOR;
  ASSERT_TRUE(Open(d));
  TrendGraphState& s = *St();
  ASSERT_EQ(Touch(40 + 160, 50), 13);
  ASSERT_NE(s.cursorRec, nullptr);
  const uint8_t* rec = s.cursorRec;
  EXPECT_EQ(Touch(40 + 160, 90), 13) << "on the cursor";
  EXPECT_EQ(s.cursorRec, rec);
  EXPECT_EQ(Touch(40 + 200, 50), 13);
  EXPECT_EQ(s.cursorPos, 240) << "the line goes there";
  EXPECT_EQ(s.cursorRec, nullptr) << "with no record";
  EXPECT_EQ(TouchMove_TrendGraph(300, 50, Obj().config, Obj().state), -1);
  EXPECT_EQ(s.cursorPos, 240) << "a move outside the plot leaves it";
  s.visible = 0;
  EXPECT_EQ(Touch(60, 50), -1);
}

// Navigation over the 40-s ring with a 20-s window (W = 240).
TEST_F(TrendDrawScreen, NavigationTable) {
  struct Row {
    const char* name;
    uint32_t flags;
    std::vector<int32_t> cmds;
    int64_t start;  // from the oldest; -1: unchanged from the open
    uint32_t span;
  };
  const std::vector<Row> rows = {
      {"oldest", 0, {20}, 0, 20},
      {"step back from the newest", 0, {22}, 18, 20},
      {"page back twice stops at the oldest", 0, {21, 21}, 0, 20},
      {"step forward", 0, {23}, 22, 20},
      {"page forward from the oldest snaps to the newest", 0, {20, 24}, 20, 20},
      {"newest", 0, {20, 25}, 20, 20},
      {"zoom in", TG_ZOOM, {28}, 20, 10},
      {"zoom without the option is ignored", 0, {28}, 20, 20},
      {"zoom out", TG_ZOOM, {29}, 20, 40},
      {"zoom reset", TG_ZOOM, {28, 30}, 20, 20},
      {"fit all", 0, {31}, 0, 40},
      {"thumb at the last position: the second-newest record", 0, {11}, 30, 20},
      {"vertical: 20 given directly is ignored", TG_VERTICAL, {20}, 20, 20},
      {"vertical: bar command 0 is the oldest", TG_VERTICAL, {0}, 0, 20},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    kq3w::TrendGraphDesc d = Desc();
    d.span = 20;
    d.pxPerSec = 12.0f;
    d.flags = r.flags;
    ASSERT_TRUE(Open(d));
    TrendGraphState& s = *St();
    const uint32_t t0 = Stamp0();
    ASSERT_EQ(s.winStart, t0 + 20);
    for (int32_t c : r.cmds) Scroll(c, c == 11 ? 40 : 0);
    EXPECT_EQ(s.winStart, uint32_t(t0 + r.start));
    EXPECT_EQ(s.sw.span, r.span);
    EXPECT_EQ(s.following, s.winEnd >= t0 + 40);
    TearDown();
    SetUp();
  }
}

TEST_F(TrendDrawScreen, HoldTogglesAndZoomLimits) {
  kq3w::TrendGraphDesc d = Desc();
  d.flags = TG_ZOOM;
  d.span = 1;
  d.pxPerSec = 240.0f;
  ASSERT_TRUE(Open(d));
  TrendGraphState& s = *St();
  Scroll(28);
  EXPECT_EQ(s.sw.span, 1u) << "1 s is the closest";
  Scroll(26);
  EXPECT_EQ(s.hold, 1);
  Scroll(26);
  EXPECT_EQ(s.hold, 0);
  s.sw.span = 400u * 86400u;
  Scroll(29);
  EXPECT_EQ(s.sw.span, 400u * 86400u) << "400 days is the widest";
}

TEST_F(TrendDrawScreen, ZoomResetOfSpanZeroGivesAMinute) {
  kq3w::TrendGraphDesc d = Desc();
  d.flags = TG_ZOOM;
  d.span = 0;
  ASSERT_TRUE(Open(d));
  TrendGraphState& s = *St();
  Scroll(28);
  EXPECT_EQ(s.sw.span, 30u);
  Scroll(30);
  EXPECT_EQ(s.sw.span, 60u);
  EXPECT_EQ(s.pxPerSec, 240.0f / 60.0f);
}

TEST_F(TrendDrawScreen, SampleModeZoomAndEnds) {
  kq3w::TrendGraphDesc d = Desc();
  d.flags = TG_SAMPLE_MODE | TG_ZOOM;
  d.pxPerSample = 1;
  ASSERT_TRUE(Open(d));
  TrendGraphState& s = *St();
  s.recsPerSample = 8;
  Scroll(28);
  EXPECT_EQ(s.recsPerSample, 4u);
  s.pxPerSample = 32;
  s.recsPerSample = 1;
  const uint32_t before = s.pxPerSample;
  Scroll(28);
  EXPECT_EQ(s.pxPerSample, before) << "32 pixels per sample is the closest";
  // Step forward at the end: n - 2 s; with 2 s above n that would be negative, and the view
  // stays on the records. A thumb past the data shows the last sample.
  struct Row {
    uint32_t s, f;
    int32_t cmd, pos;
    uint32_t want;
  } rows[] = {{1, 3, 23, 0, 3}, {1, 0, 23, 0, 1}, {2, 2, 23, 0, 1}, {3, 0, 23, 0, 0}, {1, 0, 11, 9, 4}, {1, 3, 20, 0, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.cmd * 100 + r.s * 10 + r.f);
    s.pxPerSample = 80;
    s.samplesFit = 2;
    s.recsPerSample = r.s;
    s.firstIndex = r.f;
    Scroll(r.cmd, r.pos);
    EXPECT_EQ(s.firstIndex, r.want);
  }
}

// Message 215 through the engine: the window starts at the time asked.
TEST_F(TrendDrawScreen, GoToTimeThroughTheEngine) {
  kq3w::TrendGraphDesc d = Desc();
  d.span = 20;
  d.pxPerSec = 12.0f;
  d.flags = TG_CURSOR;
  ASSERT_TRUE(Open(d));
  TrendGraphState& s = *St();
  const uint32_t t0 = Stamp0();
  Refresh(0, t0 + 10);
  EXPECT_EQ(s.winStart, t0 + 10);
  EXPECT_EQ(s.winEnd, t0 + 30);
  EXPECT_EQ(s.buffered, 3u);
  EXPECT_EQ(s.following, 0);
  Refresh(0, t0 + 400);
  EXPECT_EQ(s.winStart, t0 + 10) << "a time past the newest record does nothing";
}

// The bound time bar: page = span, range = the log's time span, position = the window start's
// offset, after binding, a navigation command and a go-to-time.
TEST_F(TrendDrawScreen, BoundTimeScrollBar) {
  kq3w::TrendGraphDesc d = Desc();
  d.span = 20;
  d.pxPerSec = 12.0f;
  d.flags = TG_ZOOM;
  ASSERT_TRUE(Open(d, true));
  TrendGraphState& s = *St();
  ASSERT_EQ(s.hbarIndex, 1u);
  auto* bar = reinterpret_cast<ScrollBarState*>(Base()->objs[1].state);
  const uint32_t t0 = Stamp0();
  struct Step {
    const char* name;
    std::function<void()> act;
    int32_t page, range, position;
  };
  const std::vector<Step> steps = {
      {"bound: the newest page", [] {}, 20, 40, 20},
      {"oldest", [&] { Scroll(20); }, 20, 40, 0},
      {"step forward", [&] { Scroll(23); }, 20, 40, 2},
      {"zoom out re-ranges", [&] { Scroll(29); }, 40, 40, 2},
      {"go to time", [&] { Refresh(0, t0 + 10); }, 40, 40, 10},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.name);
    st.act();
    EXPECT_EQ(bar->page, st.page);
    EXPECT_EQ(bar->range, std::max(st.range, st.page));
    EXPECT_EQ(bar->position, st.position);
  }
  EXPECT_EQ(s.winStart, t0 + 10);
  EXPECT_EQ(SyncScrollBar_TrendGraph(Obj().config, Obj().state), 1);
}

// Commands 21 and 22 from a window start below the step (a panel whose stamps start near 0):
// the unsigned start would pass below zero; the window goes to the oldest record instead.
TEST_F(TrendDrawScreen, StepBackBelowZeroGoesToTheOldest) {
  for (const int32_t cmd : {21, 22}) {
    SCOPED_TRACE(cmd);
    kq3w::TrendGraphDesc d = Desc();
    d.span = 20;
    d.pxPerSec = 12.0f;
    ASSERT_TRUE(Open(d));
    TrendGraphState& s = *St();
    const uint32_t t0 = Stamp0();
    s.winStart = 1;  // below both steps: 20 (page) and 2 (tenth)
    s.winEnd = 21;
    Scroll(cmd);
    EXPECT_EQ(s.winStart, t0);
    EXPECT_EQ(s.winEnd, t0 + 20);
    EXPECT_EQ(s.buffered, 3u);
    TearDown();
    SetUp();
  }
}

// Rows of column `x` in colour `c` within [top, bottom].
std::vector<uint32_t> RowsIn(const plat::Frame& f, uint32_t x, uint32_t top, uint32_t bottom, uint16_t c) {
  std::vector<uint32_t> rows;
  for (uint32_t y = top; y <= bottom; ++y)
    if (f.At(x, y) == plat::Rgb565ToRgb888(c)) rows.push_back(y);
  return rows;
}

// Point 0 before the window start and the profile points are placed with 64-bit products: at
// W = 240 over a 20,000,000-s span, 18,000,000 s gives 216 px, where 32 bits would pass 2^32.
TEST_F(TrendDrawScreen, LongSpansPlaceFarPointsRight) {
  constexpr uint32_t kSpan = 20000000, kFar = 18000000;
  {
    SCOPED_TRACE("point 0 before the window");
    ASSERT_TRUE(Open(Desc()));
    TrendGraphState& s = *St();
    ASSERT_EQ(s.buffered, 5u);
    s.points[0].stamp = s.winStart - kFar;  // x = 40 - 216
    s.sw.span = kSpan;
    const plat::Frame f = Draw();
    // Pen 0 from (-176, 172) to (80, 148): at x = 60 the line is at 149.9 (at 159.7 from x = 39).
    const auto rows = RowsIn(f, 60, 140, 175, kPen0);
    ASSERT_FALSE(rows.empty());
    EXPECT_GE(rows.front(), 149u);
    EXPECT_LE(rows.back(), 151u);
    TearDown();
    SetUp();
  }
  {
    SCOPED_TRACE("profile");
    kq3w::TrendGraphDesc d = Desc();
    d.flags = TG_PROFILE;
    d.limitType = DT_UINT32;
    d.limitColour1 = kLimit;
    d.limitLow = 0, d.limitHigh = 1000;
    d.limitLength = 160;
    d.profilePoints = 2;
    ASSERT_TRUE(Open(d));
    TrendGraphState& s = *St();
    ASSERT_EQ(s.winStart, s.oldestStamp);
    s.sw.span = kSpan;
    const int32_t profile[] = {2, 0, 0, 500, int32_t(kFar), 500};  // level at 500: row 180 - 80
    std::copy(std::begin(profile), std::end(profile), s.profile);
    s.limitValid = 1;
    const plat::Frame f = Draw();
    EXPECT_EQ(f.At(60, 100), plat::Rgb565ToRgb888(kLimit));
    EXPECT_EQ(f.At(250, 100), plat::Rgb565ToRgb888(kLimit)) << "the line reaches x = 40 + 216";
    EXPECT_EQ(f.At(262, 100), plat::Rgb565ToRgb888(0xFFFF)) << "and ends there";
  }
}

void* RefuseMem(size_t) { return nullptr; }

// The pool refusing the point array: no curve and no fill (pen 0 is filled: no polygon is
// drawn from the missing array); the plot, the limit line and the cursor are drawn as ever.
TEST_F(TrendDrawScreen, RefusedPointArrayDrawsTheRestOfThePlot) {
  kq3w::TrendGraphDesc d = Desc();
  d.flags = TG_CURSOR | TG_LIMIT_LINES;
  d.limitColour1 = kLimit;
  d.limitLow = 0, d.limitHigh = 160;
  d.pens[0].fill = 1;
  d.pens[0].fillColour = 0x8410;
  ASSERT_TRUE(Open(d));
  TrendGraphState& s = *St();
  s.limits[0] = 40;
  s.limitValid = 1;
  s.cursorShown = 1;
  ASSERT_EQ(Touch(40 + 85, 100), 13);
  const GetMemFn get = KernelServices.getMem;
  KernelServices.getMem = RefuseMem;
  const plat::Frame f = Draw();
  KernelServices.getMem = get;
  const uint32_t white = plat::Rgb565ToRgb888(0xFFFF);
  for (uint32_t i = 0; i < 5; ++i) {
    const uint32_t x = 40 + 40 * i;
    if (x == 120) continue;  // the cursor
    EXPECT_EQ(f.At(x, 180 - std::min(160u, (i * 3 + 1) * 8)), white) << "no pen 0 at point " << i;
    if (i != 3) {  // 3: the limit row
      EXPECT_EQ(f.At(x, 180 - (i * 3 + 1) * 4), white) << "no pen 1 at point " << i;
    }
  }
  EXPECT_TRUE(RowsIn(f, 60, 21, 179, kPen0).empty());
  EXPECT_EQ(f.At(250, 140), plat::Rgb565ToRgb888(kLimit));
  EXPECT_EQ(f.At(120, 25), plat::Rgb565ToRgb888(kCursor));
  EXPECT_EQ(f.At(250, 100), white);
  // The pool back: the curves return.
  EXPECT_EQ(Draw().At(80, 180 - 32), plat::Rgb565ToRgb888(kPen0));
}

// The cursor output: each draw with a cursor record writes its data words to panel memory
// through the descriptor; a cursor with no record writes nothing.
TEST_F(TrendDrawScreen, CursorOutputWritesTheRecordsWords) {
  std::vector<uint8_t> desc(dad::kSize, 0);
  desc[dad::kAccess] = dad::ACCESS_WRITE;
  dad::SetU16(desc.data(), dad::kDevType, LDT_WORD0);
  dad::SetU32(desc.data(), dad::kAddress, 200);
  dad::SetU16(desc.data(), dad::kCount, 2);
  kq3w::TrendGraphDesc d = Desc();
  d.flags = TG_CURSOR | TG_CURSOR_OUTPUT;
  d.cursorOutDesc = 0;
  ASSERT_TRUE(OpenWithDescs(d, {desc}));
  InstallRequestSeams();
  uint16_t* area = reinterpret_cast<uint16_t*>(PtrTable.slot[PPT_WORD_AREA0]);
  ASSERT_NE(area, nullptr);
  TrendGraphState& s = *St();
  s.cursorShown = 1;
  struct Row {
    int32_t x;
    uint16_t w0, w1;  // after the touch; 0xEEEE: untouched
  } rows[] = {{40 + 85, 7, 14 ^ 0x5A5A}, {40 + 5, 1, 0x5A5A}, {40 + 200, 0xEEEE, 0xEEEE}, {40 + 160, 13, 28 ^ 0x5A5A}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.x);
    area[200] = area[201] = 0xEEEE;
    ASSERT_EQ(Touch(r.x, 100), 13);
    Serve();
    EXPECT_EQ(area[200], r.w0);
    EXPECT_EQ(area[201], r.w1);
  }
  EXPECT_EQ(area[199], 0);
  EXPECT_EQ(area[202], 0);
}

// Sample mode with a bound bar: page = samples that fit, count = records / records per sample,
// position = first index / records per sample, through binding, steps and zoom.
TEST_F(TrendDrawScreen, BoundSampleScrollBar) {
  kq3w::TrendGraphDesc d = Desc();
  d.flags = TG_SAMPLE_MODE | TG_ZOOM;
  d.pxPerSample = 80;  // 240 / 80 + 1 = 4 fit; 32 px is the closest zoom
  ASSERT_TRUE(Open(d, true));
  TrendGraphState& s = *St();
  auto* bar = reinterpret_cast<ScrollBarState*>(Base()->objs[1].state);
  struct Step {
    const char* name;
    int32_t cmd;  // -1: none
    int32_t page, range, position;
    uint32_t first;
  };
  const Step steps[] = {
      {"bound: the newest page", -1, 4, 5, 1, 1},
      {"zoom in past 32 px per sample is ignored", 28, 4, 5, 1, 1},
      {"oldest", 20, 4, 5, 0, 0},
      {"step forward", 23, 4, 5, 1, 1},
      {"zoom out: 7 fit, more than the records: from the oldest", 29, 7, 5, 0, 0},
      {"zoom reset: 4 fit again, from the same first", 30, 4, 5, 0, 0},
      {"page forward snaps to the newest page", 24, 4, 5, 1, 1},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.name);
    if (st.cmd >= 0) Scroll(st.cmd);
    EXPECT_EQ(s.firstIndex, st.first);
    EXPECT_EQ(s.samplesFit, uint32_t(st.page));
    EXPECT_EQ(bar->page, st.page);
    EXPECT_EQ(bar->range, std::max(st.range, st.page));
    EXPECT_EQ(bar->position, st.position);
  }
}

}  // namespace
