// The radar chart's data window over a hand-made logger ring bound to the logged-data access:
// the gap limit and record step, rounding, the point lists in window and continuous mode (week
// aligned, tenth counts, a logging gap, a wrapped ring), the control block, records added,
// scrolling and a pool that refuses a buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dl_records.h"
#include "engine/core/engine_state.h"
#include "engine/history/access/logged_data.h"
#include "engine/history/common/hist_common.h"
#include "engine/history/radar/radar_chart.h"
#include "engine/text/panel_time.h"

namespace {

// Drives the radar chart's window code directly, without a screen. Ring writes raw logger records
// and binds them to the global logged-data sources, Cfg builds the chart's configuration bytes,
// and Chart supplies the state block and the memory services and calls Init, Notify and Scroll. A
// test creates the Ring first, since Init already reads records from it, and the Chart, declared
// later, is then destroyed while the Ring still exists. Angles are in 2880ths of a turn, so a 60 s
// span moves 48 units a second. Point lists run from the newest record to the oldest.
constexpr uint32_t kRecSize = 16, kTenthAt = 14, kValueAt = 10;

// Copies bytes instead of storing through a cast pointer, because offsets such as 10 are not
// aligned for a 32-bit value.
template <typename T>
void Put(std::vector<uint8_t>& b, size_t at, T v) {
  std::memcpy(b.data() + at, &v, sizeof v);
}

// One logger at position 0 (DataLogId 0): stamp at 0, a 32-bit value at 10, tenths at 14.
struct Ring {
  std::vector<uint8_t> def = std::vector<uint8_t>(dlrec::def::kSize), state = std::vector<uint8_t>(dlrec::state::kSize + 8);
  std::vector<uint8_t> recs;
  uint32_t cap, w = 0;
  bool wrapped = false;
  const uint8_t* defs[1];
  uint8_t* states[1];
  DlRuntime rt[1];
  explicit Ring(uint32_t capacity) : recs(size_t(capacity) * kRecSize), cap(capacity) {
    Put<uint32_t>(def, dlrec::def::kCapacity, cap);
    Put<uint16_t>(def, dlrec::def::kRecSize, uint16_t(kRecSize));
    Bind();
  }
  // The global sources receive pointers into this object, so a Ring must stay where it was built
  // while a chart uses it. Clearing the whole source struct first drops whatever an earlier test
  // had bound.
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
  // w is the slot to write next. The record is stored before the position moves on, and filling
  // the last slot sends w back to 0 and sets the wrapped flag for good: with capacity 10 the tenth
  // Add leaves w = 0 and wrapped = 1, and the eleventh overwrites the oldest record.
  void Add(uint32_t t, int32_t value, uint16_t tenths = 0) {
    uint8_t* r = recs.data() + size_t(w) * kRecSize;
    std::memcpy(r, &t, 4);
    std::memcpy(r + kValueAt, &value, 4);
    std::memcpy(r + kTenthAt, &tenths, 2);
    if (++w == cap) {
      w = 0;
      wrapped = true;
    }
    Put<uint32_t>(state, dlrec::state::kWritePos, w);
    state[dlrec::state::kWrapped] = wrapped ? 1 : 0;
  }
};

// A configuration with one pen of range 0 to 1000 whose value lies at record offset 10. Bytes not
// set here stay zero. The span is in seconds, while the unit of period depends on kind: period 1
// is a second for kind 0 and a minute for kind 2.
struct Cfg {
  std::vector<uint8_t> b = std::vector<uint8_t>(RADAR_CONFIG_BYTES);
  Cfg(uint32_t span, uint8_t kind, uint16_t period, uint32_t flags = 0, uint8_t mode = 0) {
    Put<uint16_t>(b, 0, OBJ_HRADAR_CHART);
    b[107] = 1;  // one pen
    Put<uint32_t>(b, 112, flags);
    b[118] = 1;  // labels without rounding
    b[121] = mode;
    Put<uint32_t>(b, 128, span);
    b[157] = 4;
    b[158] = 2;
    Put<uint16_t>(b, 294, uint16_t(kTenthAt));
    b[301] = kind;
    Put<uint16_t>(b, 302, period);
    Put<uint32_t>(b, 304, kRecSize);
    Put<int32_t>(b, RADAR_PENS_AT + 0, 0);
    Put<int32_t>(b, RADAR_PENS_AT + 4, 1000);
    Put<uint16_t>(b, RADAR_PENS_AT + 12, uint16_t(kValueAt));
  }
};

void* Calloc(size_t n) { return std::calloc(1, n); }
void Free(void* p) { std::free(p); }
// gCalls counts the requests and the one whose number equals gRefuse gets null, so exactly one
// request fails and later ones succeed again. With -1 none is refused, as the count starts at 0.
int gRefuse = -1, gCalls = 0;
void* Refusing(size_t n) { return gCalls++ == gRefuse ? nullptr : std::calloc(1, n); }

// Owns the configuration and state of one chart and replaces the global memory services for its
// lifetime, so two charts should not overlap in a test.
struct Chart {
  Cfg c;
  // 64-bit elements give the state its alignment. The 16 extra elements are 128 bytes, which
  // covers up to 7 bytes lost in the division and the 64 guard bytes behind the state.
  std::vector<uint64_t> mem = std::vector<uint64_t>(sizeof(HRadarChartState) / 8 + 16, 0);
  // These initialisers run before the constructor body, so they save the original services and not
  // the replacements.
  GetMemFn get = KernelServices.getMem;
  FreeMemFn put = KernelServices.freeMem;
  explicit Chart(Cfg cfg, GetMemFn pool = Calloc) : c(std::move(cfg)) {
    KernelServices.getMem = pool;
    KernelServices.freeMem = Free;
    std::memset(Canary(), 0xA5, 64);
  }
  ~Chart() {
    // Release has to come before the services are restored: the buffers came from calloc and must
    // go back through the matching Free.
    Release_HRadarChart(c.b.data(), raw());
    KernelServices.getMem = get;
    KernelServices.freeMem = put;
  }
  uint8_t* raw() { return reinterpret_cast<uint8_t*>(mem.data()); }
  uint8_t* Canary() { return raw() + sizeof(HRadarChartState); }
  HRadarChartState* st() { return RadarSt(raw()); }
  void Init() { Init_HRadarChart(c.b.data(), raw()); }
  int32_t Notify(uint32_t e, const void* d, uint32_t n) { return Notify_HRadarChart(c.b.data(), raw(), e, d, n); }
  void Scroll(uint32_t cmd, uint32_t arg = 0) { Scroll_HRadarChart(cmd, c.b.data(), raw(), arg); }
  std::vector<int32_t> Angles() {
    std::vector<int32_t> a;
    for (uint32_t i = 0; i < st()->pointCount; ++i) a.push_back(st()->points[i].angle);
    return a;
  }
  // Reads the stamp from the chart's own record buffer, not from the ring, so index 0 is the
  // record behind point 0.
  uint32_t Stamp(uint32_t i) { uint32_t t; std::memcpy(&t, st()->records + size_t(i) * kRecSize, 4); return t; }
};

TEST(RadarWindow, GapLimitAndRecordStepFollowTheLoggerPeriod) {
  struct Row { uint32_t span; uint8_t kind; uint16_t period; uint32_t gap, step; };
  // The expected gap is the angle between two samples plus one: 1 x 2880 / 60 = 48 gives 49, and
  // one sample a minute over an hour gives the same. With a day at one record a second, 30 records
  // share an angle unit, so a step of 16 still meets every unit.
  const Row rows[] = {
      {86400, 0, 1, 1, 16},        // 2880 / 86400 = 0: joined only one unit apart
      {60, 0, 1, 49, 1},           // one missing sample (96 units) breaks the line
      {3600, 2, 1, 49, 1},         // minutes
      {86400, 3, 1, 1, 16},        // tenth kinds log every second
      {600, 7, 1, INT32_MAX, 1},   // no fixed period
  };
  for (const Row& r : rows) {
    Cfg c(r.span, r.kind, r.period);
    HRadarChartState st{};
    st.span = r.span;
    EXPECT_EQ(CalcRadarGapLimit(c.b.data(), &st), r.gap) << r.span << " kind " << int(r.kind);
    EXPECT_EQ(CalcRadarRecStep(c.b.data(), &st), r.step) << r.span << " kind " << int(r.kind);
  }
}

TEST(RadarWindow, WindowStartRounding) {
  // Day 5 at 07:23:41, so cutting to the day, the hour and the minute give three different
  // results. Code 6 picks the cut by the span, a day giving midnight and an hour the full hour;
  // codes 0 and 7 drop the 41 seconds, and code 1 leaves the time alone.
  const uint32_t t = 5 * 86400 + 7 * 3600 + 23 * 60 + 41;
  EXPECT_EQ(RoundWindowStart(6, 86400, t), 5u * 86400);
  EXPECT_EQ(RoundWindowStart(6, 3600, t), 5u * 86400 + 7 * 3600);
  EXPECT_EQ(RoundWindowStart(0, 3600, t), t - 41);
  EXPECT_EQ(RoundWindowStart(7, 3600, t), t - 41);
  EXPECT_EQ(RoundWindowStart(1, 86400, t), t);
}

// 120 one-second samples with sample 100 missing; span 60: the window holds the last minute.
TEST(RadarWindow, WindowModePointsBreakAtAGapAndNewestIsPointZero) {
  Ring ring(200);
  const uint32_t t0 = 1000000;
  for (uint32_t i = 0; i <= 120; ++i)
    if (i != 100) ring.Add(t0 + i, int32_t(i));
  Chart ch(Cfg(60, 0, 1));
  ch.Init();
  HRadarChartState* st = ch.st();
  EXPECT_EQ(st->windowStart, t0 + 60);
  EXPECT_EQ(st->windowEnd, t0 + 120);
  ASSERT_EQ(st->pointCount, 60u);  // 60..120 without 100
  EXPECT_EQ(st->points[0].angle, 2880);
  EXPECT_EQ(ch.Stamp(0), t0 + 120);
  EXPECT_EQ(st->penValues[0], 120);
  for (uint32_t i = 1; i < st->pointCount; ++i) {
    const uint32_t t = ch.Stamp(i);
    EXPECT_EQ(st->points[i].angle, int32_t((t - (t0 + 60)) * 48)) << i;
    // The flag belongs to the older end of a line. Samples 99 and 101 lie 96 units apart, over the
    // limit of 49, so the point at 99 is not joined to the newer one before it in the list.
    EXPECT_EQ(st->points[i].connected, t == t0 + 99 ? 0 : 1) << i;
  }
  EXPECT_TRUE(std::all_of(ch.Canary(), ch.Canary() + 64, [](uint8_t b) { return b == 0xA5; }));
}

TEST(RadarWindow, RecordsOnOneAngleGiveOnePointFromTheNewest) {
  Ring ring(10);
  const uint32_t t0 = 86400 * 3;
  ring.Add(t0, 1);
  ring.Add(t0 + 10, 2);
  ring.Add(t0 + 20, 3);
  ring.Add(t0 + 3000, 4);
  Chart ch(Cfg(86400, 7, 1));
  ch.Init();
  ASSERT_EQ(ch.st()->pointCount, 2u);
  // One unit is 86400 / 2880 = 30 s. The stamps at 0, 10 and 20 s therefore all fall on angle 0,
  // and 3000 s falls on 100.
  EXPECT_EQ(ch.Angles(), (std::vector<int32_t>{100, 0}));
  EXPECT_EQ(ch.st()->penValues[1], 3);
}

// A day span with tenth counts: (t - S) x 10 x 2880 leaves 32 bits.
TEST(RadarWindow, TenthAnglesOverADayDoNotOverflow) {
  Ring ring(40);
  const uint32_t t0 = 86400 * 10;
  // recStep 16: records 32, 16 and 0 are examined.
  for (uint32_t i = 0; i <= 32; ++i) ring.Add(i == 32 ? t0 + 86399 : t0 + i * 2700, 0, i == 16 ? 5 : i == 32 ? 9 : 0);
  Chart ch(Cfg(86400, 3, 1));
  ch.Init();
  ASSERT_EQ(ch.st()->pointCount, 3u);
  // With tenths the newest record is 863999 tenths into the window. Times 2880 that is 2488317120,
  // above the signed 32-bit maximum, and divided by 864000 it gives 2879. Record 16 has 432005
  // tenths and gives 1440.
  EXPECT_EQ(ch.Angles(), (std::vector<int32_t>{2879, 1440, 0}));
}

// Oldest record on Wednesday 5 January 2000, 06:00; weeks start on Monday.
TEST(RadarWindow, ContinuousWeekAlignedCountsFromTheWeekStart) {
  Ring ring(10);
  const uint32_t f = 4 * 86400 + 21600;
  ring.Add(f, 1);
  ring.Add(f + 3600, 2);
  Cfg c(7 * 86400, 7, 1, RC_WEEK_ALIGNED, 1);
  c.b[348] = 1;
  Chart ch(c);
  ch.Init();
  const int64_t o = 2 * 86400 + 21600, s = 7 * 86400;
  // The first record lies 2 days and 6 hours into its week: 194400 x 2880 / 604800 = 925 after
  // truncation. The second is one hour later, which adds 17 units and gives 942.
  const int32_t phase = int32_t(o * 2880 / s);
  ASSERT_EQ(ch.st()->pointCount, 2u);
  EXPECT_EQ(ch.Angles(), (std::vector<int32_t>{int32_t((3600 * 2880 / s + phase) % 2880), phase}));
}

TEST(RadarWindow, ContinuousModeSweepsTheLastSpan) {
  Ring ring(400);
  const uint32_t f = 2000000;
  for (uint32_t i = 0; i < 400; ++i) ring.Add(f + i, int32_t(i));  // wraps once it is full
  ring.Add(f + 400, 400);
  Chart ch(Cfg(60, 0, 1, 0, 1));
  ch.Init();
  HRadarChartState* st = ch.st();
  // The record at f + 400 has overwritten the one at f, so the oldest is f + 1 and d is 399.
  const uint32_t l = f + 400, oldest = f + 1, d = l - oldest;
  EXPECT_EQ(st->windowStart, l - 60);
  // 399 mod 60 = 39, and 39 x 48 + 1 = 1873. Both ends of the window land on this angle, because a
  // full span adds 2880, which the modulo removes.
  const int32_t phase = int32_t(((d % 60) * 2880) / 60 + 1);
  ASSERT_EQ(st->pointCount, 61u);
  for (uint32_t i = 0; i < st->pointCount; ++i)
    EXPECT_EQ(st->points[i].angle, int32_t(((ch.Stamp(i) - (l - 60)) * 48 + phase) % 2880)) << i;
}

TEST(RadarWindow, ControlBlockClampsDivisionsAndLimitsAndTakesAtMostItsSize) {
  Ring ring(10);
  ring.Add(500000, 1);
  ring.Add(500001, 2);
  Chart ch(Cfg(60, 0, 1, RC_DIVS_FROM_BLOCK | RC_LIMITS | RC_SPAN_FROM_BLOCK));
  ch.Init();
  EXPECT_EQ(ch.st()->waitBlock, 1);
  // The 0x11 filler makes an overlong copy visible: it would spill into the guard bytes checked
  // below.
  std::vector<uint8_t> blk(400, 0x11);  // longer than the state's copy
  const float l1 = 2000.f, l2 = -5.f;
  std::memcpy(blk.data(), &l1, 4);
  std::memcpy(blk.data() + 4, &l2, 4);
  // A span of 0, 65 major divisions and 0 minor ones are all refused, and the configured 60, 4 and
  // 2 stay in force. The limits 2000 and -5 lie outside the pen's range and in reverse order, and
  // end up as 0 and 1000.
  Put<uint32_t>(blk, 8, 0);
  Put<uint16_t>(blk, 12, 65);
  Put<uint16_t>(blk, 14, 0);
  EXPECT_EQ(ch.Notify(26, blk.data(), uint32_t(blk.size())), 4);
  HRadarChartState* st = ch.st();
  EXPECT_EQ(st->majorDivs, 4u);
  EXPECT_EQ(st->minorDivs, 2u);
  EXPECT_EQ(st->span, 60u);
  EXPECT_EQ(st->limit1, 0.f);
  EXPECT_EQ(st->limit2, 1000.f);
  EXPECT_EQ(st->waitBlock, 0);
  EXPECT_TRUE(std::all_of(ch.Canary(), ch.Canary() + 64, [](uint8_t b) { return b == 0xA5; }));
  EXPECT_EQ(ch.Notify(26, blk.data(), uint32_t(blk.size())), 0);  // unchanged
  Put<uint16_t>(blk, 12, 8);
  Put<uint16_t>(blk, 14, 10);
  EXPECT_EQ(ch.Notify(26, blk.data(), uint32_t(blk.size())), 4);
  // Values within range are taken over: 8 major divisions of 10 minor ones make 80 spokes.
  EXPECT_EQ(st->spokeCount, 80u);
}

TEST(RadarWindow, ScrollingAndClearing) {
  Ring ring(400);
  const uint32_t f = 3000000;
  for (uint32_t i = 0; i < 30; ++i) ring.Add(f + i, int32_t(i));
  Chart ch(Cfg(60, 0, 1));
  ch.Init();
  HRadarChartState* st = ch.st();
  EXPECT_EQ(st->windowStart, f);
  ch.Scroll(23);  // data shorter than a span
  EXPECT_EQ(st->windowStart, f);
  for (uint32_t i = 30; i < 300; ++i) ring.Add(f + i, int32_t(i));
  // The newest stamp is now f + 299. A chart that follows it ends its window there, so the start
  // moves to f + 239.
  EXPECT_EQ(ch.Notify(HIST_EV_RECS_ADDED, nullptr, 0), 1);  // following the newest
  EXPECT_EQ(st->windowStart, f + 299 - 60);
  ch.Scroll(20);
  EXPECT_EQ(st->windowStart, f);
  EXPECT_EQ(st->followNewest, 0);
  EXPECT_EQ(st->windowEnd, f + 60);
  // Both ends of the window count, so 60 seconds hold 61 records.
  EXPECT_EQ(st->pointCount, 61u);
  ch.Scroll(23);  // step = 60 / 8
  EXPECT_EQ(st->windowStart, f + 7);
  ch.Scroll(22);
  EXPECT_EQ(st->windowStart, f);
  ch.Scroll(24);
  EXPECT_EQ(st->windowStart, f + 60);
  ring.Add(f + 300, 300);
  EXPECT_EQ(ch.Notify(HIST_EV_RECS_ADDED, nullptr, 0), 0);  // not following: nothing moves
  EXPECT_EQ(st->windowStart, f + 60);
  ch.Scroll(25);
  EXPECT_EQ(st->windowStart, f + 300 - 60);
  EXPECT_EQ(st->followNewest, 1);
  ch.Scroll(26);
  EXPECT_EQ(st->paused, 1);
  ring.Add(f + 400, 1);
  EXPECT_EQ(ch.Notify(HIST_EV_RECS_ADDED, nullptr, 0), 0);
  // The cleared window starts at the current clock time. Reading the clock before and after the
  // call brackets that value even if a second passes in between. The ring keeps its records here,
  // so the event alone has to empty the chart, and it does so although the chart is paused.
  const uint32_t before = GetRtcSeconds();
  EXPECT_EQ(ch.Notify(HIST_EV_LOG_CLEARED, nullptr, 0), 1);
  const uint32_t after = GetRtcSeconds();
  EXPECT_GE(st->windowStart, before);
  EXPECT_LE(st->windowStart, after);
  EXPECT_EQ(st->windowEnd, st->windowStart + 60);
  EXPECT_EQ(st->pointCount, 0u);
  EXPECT_EQ(st->noData, 1);
}

// Once the ring has wrapped the count stays put: the rebuild follows the newest stamp.
TEST(RadarWindow, WrappedRingKeepsRebuildingEveryRecStepPeriods) {
  Ring ring(100);
  const uint32_t f = 4000000;
  for (uint32_t i = 0; i < 150; ++i) ring.Add(f + i, int32_t(i));
  Chart ch(Cfg(86400, 0, 1));  // recStep 16
  ch.Init();
  HRadarChartState* st = ch.st();
  ASSERT_EQ(st->recStep, 16u);
  EXPECT_EQ(ch.Stamp(0), f + 149);
  for (uint32_t i = 150; i < 165; ++i) {
    ring.Add(f + i, int32_t(i));
    EXPECT_EQ(ch.Notify(HIST_EV_RECS_ADDED, nullptr, 0), 0) << i;
  }
  // The last build ended at f + 149, and one step of 16 one-second periods leads to f + 165. The
  // 15 records before that return 0, and the next rebuild comes at f + 181.
  ring.Add(f + 165, 165);
  EXPECT_EQ(ch.Notify(HIST_EV_RECS_ADDED, nullptr, 0), 1);
  EXPECT_EQ(st->windowEnd, f + 165);
  EXPECT_EQ(ch.Stamp(0), f + 165);
  for (uint32_t i = 166; i < 181; ++i) {
    ring.Add(f + i, int32_t(i));
    EXPECT_EQ(ch.Notify(HIST_EV_RECS_ADDED, nullptr, 0), 0) << i;
  }
  ring.Add(f + 181, 181);
  EXPECT_EQ(ch.Notify(HIST_EV_RECS_ADDED, nullptr, 0), 1);
  EXPECT_EQ(ch.Stamp(0), f + 181);
}

TEST(RadarWindow, ARefusedBufferLeavesNoPoints) {
  Ring ring(10);
  ring.Add(100000, 1);
  ring.Add(100001, 2);
  // Each round refuses a different request, the first to the fourth, and the Chart's destructor
  // then releases a state in which an allocation has failed.
  for (int refuse = 0; refuse < 4; ++refuse) {
    gRefuse = refuse;
    gCalls = 0;
    Chart ch(Cfg(60, 0, 1), Refusing);
    ch.Init();
    EXPECT_EQ(ch.st()->pointCount, 0u) << refuse;
    EXPECT_EQ(ch.st()->points, nullptr);
    // The notification reports a redraw even though Init was left without buffers.
    EXPECT_EQ(ch.Notify(HIST_EV_RECS_ADDED, nullptr, 0), 1);
  }
  gRefuse = -1;
}

TEST(RadarWindow, ZoomStopsAtItsLimitsAndKeepsTheCursorRecordInView) {
  Ring ring(4000);
  const uint32_t f = 5000000;
  for (uint32_t i = 0; i < 3600; ++i) ring.Add(f + i, int32_t(i));
  Chart ch(Cfg(3600, 0, 1, RC_ZOOM | RC_CURSOR));
  ch.Init();
  HRadarChartState* st = ch.st();
  ASSERT_EQ(st->windowStart, f);
  ASSERT_GT(st->pointCount, 100u);
  // The cursor on a record near the window end (the cursor search picks a buffered copy).
  st->cursorRecord = st->records + size_t(10) * kRecSize;
  // Taken before the zoom, since the new span rebuilds the buffer and index 10 may then hold
  // another record.
  const uint32_t t = ch.Stamp(10);
  ch.Scroll(28);
  EXPECT_EQ(st->zoomLevel, 1);
  EXPECT_EQ(st->span, 1800u);
  // The cursor's record is placed an eighth of the new span after the start, which is 225 s, or
  // 225 x 2880 / 1800 = 360 units.
  EXPECT_EQ(st->windowStart, t - 1800 / 8);
  EXPECT_EQ(st->cursorAngle, int32_t((int64_t(1800 / 8) * 2880) / 1800));
  EXPECT_EQ(st->labelStep, 0x000730u);  // 1800 / 4 = 7 min 30 s
  st->cursorRecord = nullptr;
  for (int i = 0; i < 10; ++i) ch.Scroll(28);
  EXPECT_EQ(st->zoomLevel, 8);
  // Each level halves the span, and level 8 is the last: 3600 / 256 = 14 s after truncation.
  EXPECT_EQ(st->span, 3600u / 256);
  ch.Scroll(30);
  EXPECT_EQ(st->zoomLevel, 0);
  EXPECT_EQ(st->span, 3600u);
  ch.Scroll(29);
  EXPECT_EQ(st->zoomLevel, -1);
  EXPECT_EQ(st->span, 7200u);
  for (int i = 0; i < 10; ++i) ch.Scroll(29);
  // Level -4 is 3600 x 16 = 57600 s.
  EXPECT_EQ(st->zoomLevel, -4);  // 3600 x 32 would pass a day
  EXPECT_EQ(st->span, 57600u);
}

TEST(RadarWindow, ZoomNeedsItsFlag) {
  Ring ring(10);
  for (uint32_t i = 0; i < 5; ++i) ring.Add(600000 + i, 1);
  Chart ch(Cfg(3600, 0, 1));
  ch.Init();
  // The command is ignored without RC_ZOOM: level and span stay as configured.
  ch.Scroll(28);
  EXPECT_EQ(ch.st()->zoomLevel, 0);
  EXPECT_EQ(ch.st()->span, 3600u);
}

}  // namespace
