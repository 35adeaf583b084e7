// The radar chart's drawing on the headless history screen over an hour of one-minute records
// (a logger ring of our own): pens at their polar places, spokes, value circles, limit circles,
// labels, the cursor text and read-outs, the sweep and sector numbers, the zoom text; goldens.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dl_records.h"
#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/local_device.h"
#include "engine/core/req_routing.h"
#include "engine/history/common/hist_common.h"
#include "engine/history/radar/radar_chart.h"
#include "engine/history/radar/radar_tables.h"
#include "engine/text/panel_time_bcd.h"
#include "graphics/gq_api.h"
#include "kq3_obj_radar.h"
#include "kq3_radar.h"
#include "platform/display.h"
#include "tests/support/history_screen.h"

namespace {

constexpr uint32_t kRecSize = 16, kValueAt = 10, kCount = 60, kPeriod = 60;
// 1 January 2026 10:00:00 in seconds since 2000.
constexpr uint32_t kStart = 820490400;
constexpr uint16_t kPen0 = 0xF800, kPen1 = 0x001F, kCursor = 0x07E0, kLimit1 = 0xFD20, kSweep = 0xF81F;

// One logger at position 0: stamp, BCD time and date, a 32-bit value at 10.
struct Ring {
  std::vector<uint8_t> def = std::vector<uint8_t>(dlrec::def::kSize), state = std::vector<uint8_t>(dlrec::state::kSize + 8);
  std::vector<uint8_t> recs = std::vector<uint8_t>(size_t(kCount + 4) * kRecSize);
  const uint8_t* defs[1];
  uint8_t* states[1];
  DlRuntime rt[1];
  Ring() {
    const uint32_t cap = kCount + 4;
    std::memcpy(def.data() + dlrec::def::kCapacity, &cap, 4);
    const uint16_t rs = kRecSize;
    std::memcpy(def.data() + dlrec::def::kRecSize, &rs, 2);
    for (uint32_t i = 0; i < kCount; ++i) {
      uint8_t* r = recs.data() + size_t(i) * kRecSize;
      const uint32_t t = kStart + kPeriod * i, bt = SecondsToBcdTime(t), bd = SecondsToDate(t);
      // A slow wave between 100 and 900 of the 0..1000 range.
      const int32_t v = int32_t(500 + 400 * std::sin(double(i) / 6.0));
      std::memcpy(r, &t, 4);
      std::memcpy(r + 4, &bt, 3);
      std::memcpy(r + 7, &bd, 3);
      std::memcpy(r + kValueAt, &v, 4);
    }
    std::memcpy(state.data() + dlrec::state::kWritePos, &kCount, 4);
  }
  void Bind() {
    defs[0] = def.data();
    states[0] = state.data();
    rt[0] = DlRuntime{};
    rt[0].records = recs.data();
    LoggedDataSrc& src = LoggedDataSources();
    src = LoggedDataSrc{};
    src.dlDefs = defs;
    src.dlStates = states;
    src.dlRuntime = rt;
    src.dlCount = 1;
  }
};

std::vector<uint8_t> TableBytes(bool cosine) {
  const std::vector<int32_t> t = kq3w::RadarTable(cosine);
  std::vector<uint8_t> b(t.size() * 4);
  std::memcpy(b.data(), t.data(), b.size());
  return b;
}

class RadarDrawScreen : public tsupport::HistoryScreenTest {
 protected:
  void SetUp() override {
    HistoryScreenTest::SetUp();
    RegisterHRadarChartObject();
    sin_ = TableBytes(false);
    cos_ = TableBytes(true);
    RadarSinTable = sin_.data();
    RadarCosTable = cos_.data();
  }
  void TearDown() override {
    RadarSinTable = RadarCosTable = nullptr;
    SetHistCursorReader(OBJ_HRADAR_CHART, nullptr);
    HistoryScreenTest::TearDown();
  }
  // Centre (160, 120), radii 20..100, one hour per turn in 12 five-minute divisions.
  static kq3w::RadarChartDesc Desc() {
    kq3w::RadarChartDesc d;
    d.rect = {40, 0, 279, 239};
    d.plot = {42, 2, 277, 237};
    d.frame = 1;
    d.outlineColour = 0;
    d.bgColour = 0xFFFF;
    d.centreX = 160, d.centreY = 120, d.outerRadius = 100, d.innerRadius = 20, d.majorSpokeRadius = 100;
    d.radialLength = 80;
    d.span = 3600;
    d.majorDivs = 12, d.minorDivs = 2;
    d.labelTimeFormat = 0;
    d.labelStep = 0x0500;  // five minutes
    d.labelRingLeft = 48, d.labelRingRight = 271;
    d.labelBoxWidth = 34, d.labelBoxHeight = 10, d.labelRaise = 5;
    d.timeTextFont = 0;
    d.triggerKind = 0, d.periodCount = kPeriod, d.recordSize = kRecSize;
    d.scale1.rect = {160, 110, 260, 128};
    d.scale1.majors = 4, d.scale1.minors = 2, d.scale1.high = 100, d.scale1.low = 0, d.scale1.labelHeight = 8;
    d.scale1.colour = 0x8410;
    d.scale1.format.dataType = 3, d.scale1.format.kind = 3, d.scale1.format.font = 0, d.scale1.format.digits = 3, d.scale1.format.width = 3, d.scale1.format.intDigits = 3;
    d.scale2 = d.scale1;
    d.scale2.rect = {150, 20, 170, 128};
    d.scale2.high = 50, d.scale2.low = -50;
    d.cursorColour = kCursor;
    d.sweepColour = kSweep;
    d.limit1Colour = kLimit1;
    d.cursorBox = {242, 2, 318, 16};
    d.cursorFont = 0;
    d.cursorTimeFormat = 1;
    kq3w::RadarPenDef p0;
    p0.min = 0, p0.max = 1000, p0.colour = kPen0, p0.fieldOffset = kValueAt, p0.dataType = 1;
    kq3w::RadarPenDef p1 = p0;
    p1.colour = kPen1, p1.max = 2000, p1.lineStyle = 2;
    d.pens = {p0, p1};
    return d;
  }
  bool Open(const kq3w::RadarChartDesc& d, std::vector<std::vector<uint8_t>> descs = {}) {
    kq3w::EngineScreen s;
    s.devAddrDescs = std::move(descs);
    s.areaSize = 64 + (sizeof(HRadarChartState) + 7) / 8 * 8 + 64;
    kq3w::EngineObject o;
    o.type = OBJ_HRADAR_CHART;
    o.stateOffset = 64;
    o.config = kq3w::BuildRadarChartConfig(d);
    s.objects = {o};
    Engine.gqStartDrawLineFast = reinterpret_cast<uintptr_t>(&gqStartDrawLineFast);
    Engine.gqDrawLineFast = reinterpret_cast<uintptr_t>(&gqDrawLineFast);
    Engine.gqEndDrawLineFast = reinterpret_cast<uintptr_t>(&gqEndDrawLineFast);
    Engine.gqDrawCircle = reinterpret_cast<uintptr_t>(&gqDrawCircle);
    // The chart's 2881-point buffers need a larger pool than the default.
    return LoadHistoryScreen(s, [this] { ring_.Bind(); }, [](kq3w::EngineParts& e) {
      e.poolOffset = 0x10000;
      e.poolBytes = 0x40000;
    });
  }
  const ObjEntry& Obj() { return Base()->objs[0]; }
  HRadarChartState* St() { return RadarSt(Obj().state); }
  plat::Frame Draw(uint32_t flags = 0x100A) {
    tsupport::DrawnTexts().clear();
    DrawObj(Base(), 0, flags);
    return Shown();
  }
  bool Drawn(const std::u16string& t) {
    for (const auto& d : tsupport::DrawnTexts())
      if (d.text == t) return true;
    return false;
  }
  // Where a radius ends at an angle, as the chart computes it.
  static void At(int32_t a, int32_t r, int32_t* x, int32_t* y) {
    *x = 160 + int32_t(int64_t(r) * RadarTableAt(RadarSinTable, a) / 10000);
    *y = 120 - int32_t(int64_t(r) * RadarTableAt(RadarCosTable, a) / 10000);
  }
  static uint32_t Rgb(uint16_t c) { return plat::Rgb565ToRgb888(c); }

  Ring ring_;
  std::vector<uint8_t> sin_, cos_;
};

// Every point of pen 0 lies at its angle and at inner radius + value x 80 / 1000; the cursor
// line runs from the centre at the cursor's angle; a limit circle sits at its radius.
TEST_F(RadarDrawScreen, PensCursorAndLimitAtTheirPolarPlaces) {
  kq3w::RadarChartDesc d = Desc();
  d.flags = RC_CURSOR | RC_LIMITS;
  ASSERT_TRUE(Open(d));
  HRadarChartState& s = *St();
  // The limits wait for a control block: limit 1 at 500 (radius 60), limit 2 at 800 (radius 84).
  float block[2] = {800.0f, 500.0f};
  ASSERT_EQ(s.waitBlock, 1);
  EXPECT_NE(Draw().At(160, 20), Rgb(0x8410)) << "nothing drawn while waiting";
  Notify_HRadarChart(Obj().config, Obj().state, 26, block, sizeof block);
  ASSERT_EQ(s.waitBlock, 0);
  ASSERT_EQ(s.pointCount, kCount);
  const plat::Frame f = Draw();
  for (uint32_t i = 0; i < s.pointCount; ++i) {
    int32_t v;
    std::memcpy(&v, s.records + size_t(i) * kRecSize + kValueAt, 4);
    int32_t x, y;
    At(s.points[i].angle, 20 + v * 80 / 1000, &x, &y);
    EXPECT_EQ(int32_t(s.penXY[2 * i]), x) << i;
    EXPECT_EQ(int32_t(s.penXY[2 * i + 1]), y) << i;
    EXPECT_EQ(s.points[i].angle, int32_t((kPeriod * (kCount - 1 - i)) * 2880 / 3600)) << i;
  }
  // The newest point (angle 2832) and its line towards the one before it.
  EXPECT_EQ(f.At(uint32_t(s.penXY[0]), uint32_t(s.penXY[1])), Rgb(kPen0));
  EXPECT_EQ(f.At(160, 20), Rgb(0x8410)) << "the outer value circle";
  // Straight right of the centre: angle 720, the point 15 minutes in.
  ASSERT_EQ(TouchDown_HRadarChart(160 + 50, 120, Obj().config, Obj().state), 13);
  ASSERT_EQ(s.cursorAngle, 720);
  const plat::Frame g = Draw();
  EXPECT_EQ(g.At(250, 120), Rgb(kCursor)) << "the cursor line";
  EXPECT_EQ(g.At(156, 120), Rgb(kCursor)) << "the centre cross";
  EXPECT_EQ(g.At(160, 120 + 60), Rgb(kLimit1)) << "limit 1 on radius 60 (the block's limits ordered)";
  EXPECT_EQ(g.At(160, 120 + 84), Rgb(0x001F)) << "limit 2 on radius 84";
  EXPECT_EQ(g.At(160 - 60, 120), Rgb(kLimit1));
}

// Window mode: time labels from the window start in five-minute steps, both scales' labels,
// the cursor text from the cursor record, read-outs in scale units; then the golden.
TEST_F(RadarDrawScreen, WindowModeLabelsReadoutsAndGolden) {
  kq3w::RadarChartDesc d = Desc();
  d.flags = RC_CURSOR | RC_READOUTS | RC_CURSOR_TIME | RC_LIMITS;
  d.labelFlags = 0x10;
  d.scale1.flags = d.scale2.flags = 0x10;
  d.pens[0].readoutKind = 2;
  d.pens[0].readoutRect = {242, 20, 318, 34};
  d.pens[0].readoutPos = {244, 22};
  ASSERT_TRUE(Open(d));
  HRadarChartState& s = *St();
  float block[2] = {300.0f, 800.0f};
  Notify_HRadarChart(Obj().config, Obj().state, 26, block, sizeof block);
  ASSERT_EQ(s.windowStart, kStart);
  // A touch straight right of the centre: angle 720, fifteen minutes in.
  ASSERT_EQ(TouchDown_HRadarChart(160 + 50, 120, Obj().config, Obj().state), 13);
  ASSERT_NE(s.cursorRecord, nullptr);
  EXPECT_EQ(lda::Get32(s.cursorRecord), kStart + 900);
  const plat::Frame f = Draw(0x100A);
  EXPECT_TRUE(Drawn(u"10:00")) << "the first label";
  EXPECT_TRUE(Drawn(u"10:55")) << "the twelfth label";
  EXPECT_FALSE(Drawn(u"11:00"));
  EXPECT_TRUE(Drawn(u"10:15:00")) << "the cursor record's time";
  // Pen 0 at i = 15: 500 + 400 sin(2.5) = 739 of 0..1000, 73 on scale1 0..100.
  EXPECT_TRUE(Drawn(u"73")) << "the read-out in scale1 units";
  EXPECT_TRUE(Drawn(u"100")) << "scale1's last label";
  EXPECT_TRUE(Drawn(u"-50")) << "scale2's lowest label";
  tsupport::CheckGoldenFrame(RADAR_GOLDEN_DIR, "radar_window", f);
}

// Continuous mode: the sweep at the newest point, numbered sectors; the hold bit puts the sweep
// at angle 0.
TEST_F(RadarDrawScreen, ContinuousModeSweepSectorsAndGolden) {
  kq3w::RadarChartDesc d = Desc();
  d.mode = 1;
  d.flags = RC_SECTOR_NUMBERS | RC_CONTROL_WORD;
  d.labelFlags = 0x10;
  d.majorDivs = 4;
  d.minorDivs = 3;
  ASSERT_TRUE(Open(d));
  HRadarChartState& s = *St();
  uint8_t block[RADAR_BLOCK_BYTES] = {};
  Notify_HRadarChart(Obj().config, Obj().state, 26, block, sizeof block);
  ASSERT_EQ(s.pointCount, kCount);
  const int32_t a0 = s.points[0].angle;
  const plat::Frame f = Draw();
  int32_t x, y;
  At(a0, 90, &x, &y);
  bool near = false;
  for (int dx = -1; dx <= 1; ++dx)
    for (int dy = -1; dy <= 1; ++dy) near = near || f.At(uint32_t(x + dx), uint32_t(y + dy)) == Rgb(kSweep);
  EXPECT_TRUE(near) << "the sweep at " << a0;
  EXPECT_NE(f.At(160, 120 - 90), Rgb(kSweep));
  for (const char16_t* n : {u"1", u"2", u"3", u"4"}) EXPECT_TRUE(Drawn(n)) << "sector";
  EXPECT_FALSE(Drawn(u"5"));
  tsupport::CheckGoldenFrame(RADAR_GOLDEN_DIR, "radar_continuous", f);
  block[20] = 1;  // hold
  Notify_HRadarChart(Obj().config, Obj().state, 26, block, sizeof block);
  ASSERT_EQ(s.holdBits & 1, 1);
  EXPECT_EQ(Draw().At(160, 120 - 99), Rgb(kSweep)) << "held: the sweep at 0";
}

// Zoom in twice: the zoom text "4X" under the centre, the span a quarter hour; then the golden.
TEST_F(RadarDrawScreen, ZoomedChartShowsItsFactor) {
  kq3w::RadarChartDesc d = Desc();
  d.flags = RC_ZOOM | RC_CURSOR;
  ASSERT_TRUE(Open(d));
  HRadarChartState& s = *St();
  Scroll_HRadarChart(28, Obj().config, Obj().state, 0);
  Scroll_HRadarChart(28, Obj().config, Obj().state, 0);
  ASSERT_EQ(s.zoomLevel, 2);
  EXPECT_EQ(s.span, 900u);
  const plat::Frame f = Draw();
  EXPECT_TRUE(Drawn(u"4X"));
  EXPECT_EQ(std::u16string(RadarZoomText(-1)), u"-2X");
  EXPECT_EQ(std::u16string(RadarZoomText(-8)), u"-256X");
  EXPECT_EQ(std::u16string(RadarZoomText(8)), u"256X");
  tsupport::CheckGoldenFrame(RADAR_GOLDEN_DIR, "radar_zoomed", f);
}

// Elapsed time: the labels start at the window's time since the oldest record, also after a page.
TEST_F(RadarDrawScreen, ElapsedLabelsFollowTheWindow) {
  kq3w::RadarChartDesc d = Desc();
  d.flags = RC_ZOOM | RC_ELAPSED;
  d.labelFlags = 0x10;
  ASSERT_TRUE(Open(d));
  HRadarChartState& s = *St();
  Draw();
  EXPECT_TRUE(Drawn(u"00:00"));
  EXPECT_TRUE(Drawn(u"00:55"));
  Scroll_HRadarChart(28, Obj().config, Obj().state, 0);
  Scroll_HRadarChart(24, Obj().config, Obj().state, 0);
  ASSERT_EQ(s.windowStart, kStart + 1800);
  Draw();
  EXPECT_TRUE(Drawn(u"00:30")) << "half an hour after the oldest record";
  EXPECT_FALSE(Drawn(u"10:30"));
}

// Without the tables the chart is its frame: no circle, no pen.
TEST_F(RadarDrawScreen, NoTablesFrameOnly) {
  RadarSinTable = RadarCosTable = nullptr;
  ASSERT_TRUE(Open(Desc()));
  ASSERT_EQ(St()->pointCount, kCount);
  const plat::Frame f = Draw();
  EXPECT_NE(f.At(160, 20), Rgb(0x8410));
  EXPECT_NE(f.At(uint32_t(St()->penXY[0]), uint32_t(St()->penXY[1])), Rgb(kPen0));
}

}  // namespace

namespace {

// Read-outs in scale units and a limit on pen 0's minimum: pen range 0..100, scales -50..50, a
// value of 25 reads -25 in scale1 units (f = 2500) and -38 on a 0..200 pen in scale2 units;
// limit 1 at the minimum lies on the inner circle and its labels show scale2's minimum.
TEST_F(RadarDrawScreen, ReadoutKindsAndALimitOnTheInnerCircle) {
  const int32_t v = 25;
  std::memcpy(ring_.recs.data() + size_t(15) * kRecSize + kValueAt, &v, 4);
  kq3w::RadarChartDesc d = Desc();
  d.flags = RC_CURSOR | RC_READOUTS | RC_LIMITS;
  d.scale1.low = d.scale2.low = -50;
  d.scale1.high = d.scale2.high = 50;
  d.pens[0].max = 100, d.pens[1].max = 200;
  d.pens[0].readoutKind = 2, d.pens[1].readoutKind = 3;
  d.pens[0].readoutRect = {242, 20, 318, 34}, d.pens[1].readoutRect = {242, 40, 318, 54};
  d.pens[0].readoutPos = {244, 22}, d.pens[1].readoutPos = {244, 42};
  ASSERT_TRUE(Open(d));
  float block[2] = {100.0f, 0.0f};
  Notify_HRadarChart(Obj().config, Obj().state, 26, block, sizeof block);
  ASSERT_EQ(St()->limit1, 0.0f);
  Draw();
  EXPECT_FALSE(Drawn(u"-25")) << "no cursor record: empty read-outs";
  ASSERT_EQ(TouchDown_HRadarChart(160 + 50, 120, Obj().config, Obj().state), 13);
  ASSERT_NE(St()->cursorRecord, nullptr);
  const plat::Frame f = Draw();
  EXPECT_TRUE(Drawn(u"-25"));
  EXPECT_TRUE(Drawn(u"-38"));
  int labels = 0;
  for (const auto& t : tsupport::DrawnTexts()) labels += t.text == u"-50" ? 1 : 0;
  EXPECT_EQ(labels, 2) << "limit 1's value, drawn and mirrored";
  EXPECT_EQ(f.At(160 - 20, 120), Rgb(kLimit1)) << "on the inner radius";
}

}  // namespace

namespace {

// The cursor output: a touch that finds a record writes its data words through the descriptor;
// one past the newest point (no record) writes nothing.
TEST_F(RadarDrawScreen, CursorOutputWritesTheRecordsWords) {
  std::vector<uint8_t> desc(dad::kSize, 0);
  desc[dad::kAccess] = dad::ACCESS_WRITE;
  dad::SetU16(desc.data(), dad::kDevType, LDT_WORD0);
  dad::SetU32(desc.data(), dad::kAddress, 200);
  dad::SetU16(desc.data(), dad::kCount, 2);
  kq3w::RadarChartDesc d = Desc();
  d.flags = RC_CURSOR | RC_CURSOR_OUTPUT;
  d.cursorOutDesc = 0;
  ASSERT_TRUE(Open(d, {desc}));
  InstallRequestSeams();
  uint16_t* area = reinterpret_cast<uint16_t*>(PtrTable.slot[PPT_WORD_AREA0]);
  ASSERT_NE(area, nullptr);
  // Record 15 (a quarter turn) holds 500 + 400 sin 2.5 = 739.
  struct Row {
    int32_t x, y;
    uint16_t w0, w1;  // 0xEEEE: untouched
  } rows[] = {{160 + 50, 120, 739, 0}, {160 - 3, 120 - 60, 0xEEEE, 0xEEEE}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.x);
    area[200] = area[201] = 0xEEEE;
    ASSERT_EQ(TouchDown_HRadarChart(r.x, r.y, Obj().config, Obj().state), 13);
    Serve();
    EXPECT_EQ(area[200], r.w0);
    EXPECT_EQ(area[201], r.w1);
  }
}

}  // namespace

namespace {

// An empty pen-0 range has no place for a limit: no limit circle and no limit label at all.
TEST_F(RadarDrawScreen, EmptyPenRangeDrawsNoLimit) {
  kq3w::RadarChartDesc d = Desc();
  d.flags = RC_LIMITS;
  d.pens[0].max = 0;
  ASSERT_TRUE(Open(d));
  float block[2] = {0.0f, 0.0f};
  Notify_HRadarChart(Obj().config, Obj().state, 26, block, sizeof block);
  const plat::Frame f = Draw();
  int limitPixels = 0;
  for (uint32_t y = 0; y < uint32_t(H); ++y)
    for (uint32_t x = 0; x < uint32_t(W); ++x) limitPixels += f.At(x, y) == Rgb(kLimit1) ? 1 : 0;
  EXPECT_EQ(limitPixels, 0);
  EXPECT_TRUE(tsupport::DrawnTexts().empty());
  EXPECT_EQ(f.At(160, 20), Rgb(0x8410)) << "the value circles stand";
}

}  // namespace
