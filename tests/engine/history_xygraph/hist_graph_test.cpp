// The history X-Y graph on the headless history screen over a logger ring of its own (records
// of 20 bytes: stamp, BCD time, the X value at 12 and the Y value at 16, both 32-bit).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>

#include "engine/core/confirm_window.h"
#include "engine/core/engine_state.h"
#include "engine/core/local_device.h"
#include "engine/core/req_routing.h"
#include "engine/core/sys_area.h"
#include "engine/history/xygraph/hist_graph.h"
#include "engine/objects/scroll_bar.h"
#include "engine/text/panel_time.h"
#include "kq3_obj_histgraph.h"
#include "kq3_obj_scroll.h"
#include "tests/support/history_screen.h"
#include "tests/support/python_lines.h"

namespace {

// The checks below compute stamps, pixels and indices from known records, so the tests take this
// position over with a ring they size and fill themselves.
constexpr uint32_t kLogger = 0;  // the fixture's first logger position, given a ring of our own
// The stamp takes bytes 0..3 and the BCD time 4..9. The data starts at 10, so X at 12 is the
// second data word and Y at 16 ends exactly at byte 20.
constexpr uint32_t kRecSize = 20, kXAt = 12, kYAt = 16, kSet = 5;
// RGB565 colours, distinct from one another so that a pixel check can tell the first, the last and
// an ordinary point apart.
constexpr uint16_t kPoint = 0x0000, kFirst = 0x07E0, kLast = 0xF800, kCursor = 0x001F;
// Word addresses for the value output and its acknowledge. The output takes at most four words,
// 200..203, so it cannot run into the acknowledge at 210.
constexpr uint32_t kOutAt = 200, kAckAt = 210;

// Two decimal digits in one byte, for example 59 gives 0x59. The value must be below 100, as a
// third digit would spill out of the high nibble.
uint8_t Bcd(uint32_t v) { return uint8_t((v / 10) << 4 | (v % 10)); }

// Gregorian date of seconds since 2000 (days from civil, inverted).
void Civil(uint32_t secs, uint32_t* y, uint32_t* m, uint32_t* d) {
  // Days are counted from 1 March of year 0: 10957 days from 1970 to 2000 and 719468 before 1970.
  // Starting years in March puts the leap day last, so month lengths follow one formula.
  int64_t z = int64_t(secs / 86400) + 10957 + 719468;
  const int64_t era = z / 146097, doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  // Traced for day 8760 of the 2000 count: z is 739185, era 5, doe 8700, yoe 23, doy 300 and mp 9,
  // which gives 26 December 2023. January and February belong to the previous March year, hence
  // the added 1 in the year.
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  *d = uint32_t(doy - (153 * mp + 2) / 5 + 1);
  *m = uint32_t(mp < 10 ? mp + 3 : mp - 9);
  *y = uint32_t(yoe + era * 400 + (*m <= 2 ? 1 : 0));
}

// Builds a whole record from the stamp, with the BCD time derived from it so that the two cannot
// disagree. Clearing first leaves the unused bytes 10 and 11 at zero.
void PutRecord(uint8_t* rec, uint32_t stamp, uint32_t x, uint32_t y) {
  std::memset(rec, 0, kRecSize);
  std::memcpy(rec, &stamp, 4);
  uint32_t yy, mm, dd;
  Civil(stamp, &yy, &mm, &dd);
  const uint32_t t = stamp % 86400;
  // Seconds come first and the year last, with the year reduced to two digits.
  const uint8_t bcd[6] = {Bcd(t % 60), Bcd(t / 60 % 60), Bcd(t / 3600), Bcd(dd), Bcd(mm), Bcd(yy % 100)};
  std::memcpy(rec + 4, bcd, 6);
  std::memcpy(rec + kXAt, &x, 4);
  std::memcpy(rec + kYAt, &y, 4);
}

// Copies bytes instead of storing through a cast pointer, so a field offset need not be aligned
// for its type.
void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void Put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// A write descriptor for `count` words from word `at` of the first word area. Tests pass these to
// Open, and the graph's configuration names them by their index in that list.
std::vector<uint8_t> WordDesc(uint32_t at, uint16_t count) {
  std::vector<uint8_t> desc(dad::kSize, 0);
  desc[dad::kAccess] = dad::ACCESS_WRITE;
  dad::SetU16(desc.data(), dad::kDevType, LDT_WORD0);
  dad::SetU32(desc.data(), dad::kAddress, at);
  dad::SetU16(desc.data(), dad::kCount, count);
  return desc;
}

// Fixture for the graph tests. A test adjusts Desc(), passes it to Open() with a fill that calls
// Ring() before Append() or Minutes(), then drives the object's handlers directly and reads its
// state through St(). Tests with several rows call TearDown() and SetUp() themselves, so each row
// starts from a fresh screen.
class XyGraphScreen : public tsupport::HistoryScreenTest {
 protected:
  // Day 8760 after 1 January 2000 is 26 December 2023, as six leap days lie in the 24 years. The
  // expected cursor dates depend on this value.
  static constexpr uint32_t kBase = 24 * 365 * 86400 + 12 * 3600;  // a fixed noon in 2023

  void SetUp() override {
    HistoryScreenTest::SetUp();
    RegisterHistGraphObject();
  }

  // The common configuration. The plot runs from x 40 to 280 and y 20 to 180, so its lengths 240
  // and 160 must follow any change of the rectangle. Values 500 and 600 are half of the ranges
  // 1000 and 1200 and land at pixel (160, 100).
  kq3w::HistGraphDesc Desc() {
    kq3w::HistGraphDesc d;
    d.dataLogId = DataLogIdOfLogger(kLogger);
    d.rect = {10, 10, 310, 230};
    d.plot = {40, 20, 280, 180};
    d.xLength = 240;
    d.yLength = 160;
    d.span = 3600;
    d.xAxis.fieldOffset = kXAt;
    d.yAxis.fieldOffset = kYAt;
    d.xAxis.min = 0, d.xAxis.max = 1000;
    d.yAxis.min = 0, d.yAxis.max = 1200;
    d.xAxis.format.dataType = d.yAxis.format.dataType = DT_INT32;
    d.xAxis.format.kind = d.yAxis.format.kind = DK_DEC_BY_TYPE;
    d.xAxis.format.digits = d.yAxis.format.digits = 6;
    d.xAxis.format.width = d.yAxis.format.width = 6;
    d.xDataType = d.yDataType = DT_INT32;
    d.pointColour = kPoint, d.firstPointColour = kFirst, d.lastPointColour = kLast, d.cursorColour = kCursor;
    d.plotColour = 0xFFFF;
    d.gridH = d.gridV = 0xC618;
    d.xScale.rect = {40, 184, 280, 200};
    d.yScale.rect = {12, 20, 36, 180};
    d.xScale.high = 1000, d.yScale.high = 1200;
    d.xScale.majors = 4, d.yScale.majors = 4;
    d.yScale.orientation = 3;
    d.snapRadius = 10;
    return d;
  }
  // A ring of `cap` slots at logger position 0, records appended later.
  void Ring(uint32_t cap) {
    // Rewrites the fixture's logger definition in place; capacity and record size must match the
    // buffers allocated below, since Append computes addresses from the same numbers.
    uint8_t* def = fx_.defs[kLogger]->data();
    Put32(def + dlrec::def::kCapacity, cap);
    Put16(def + dlrec::def::kRecSize, kRecSize);
    // Ten bytes of stamp and time plus five words make up the 20-byte record.
    Put16(def + dlrec::def::kDataWords, 5);
    def[dlrec::def::kTrigger] = 0;
    Put16(def + dlrec::def::kOptions, 0);
    Put16(def + dlrec::def::kTenthsAt, 0);
    fx_.recs[kLogger] = std::make_unique<tsupport::AlignedBytes>(size_t(cap) * kRecSize);
    fx_.works[kLogger] = std::make_unique<tsupport::AlignedBytes>(kRecSize);
    uint8_t* st = fx_.states[kLogger]->data();
    // Write position 0 with the wrapped flag clear means an empty ring, so Ring() also discards
    // what an earlier fill left.
    Put32(st + dlrec::state::kWritePos, 0);
    st[dlrec::state::kWrapped] = 0;
    cap_ = cap;
    fx_.Bind();
  }
  // Writes at the logger's own write position and then advances it. With 50 slots the fiftieth
  // record sets the position back to 0 and raises the wrapped flag, and the next one overwrites
  // the oldest. Ring() must have run first, as it sets cap_.
  void Append(uint32_t stamp, uint32_t x, uint32_t y) {
    uint8_t* st = fx_.states[kLogger]->data();
    uint32_t w;
    std::memcpy(&w, st + dlrec::state::kWritePos, 4);
    PutRecord(fx_.recs[kLogger]->data() + size_t(w) * kRecSize, stamp, x, y);
    if (++w == cap_) {
      w = 0;
      st[dlrec::state::kWrapped] = 1;
    }
    Put32(st + dlrec::state::kWritePos, w);
  }
  // n records a minute apart from kBase.
  void Minutes(uint32_t n, uint32_t from = 0) {
    // The first twelve trace an arc (the drawing's fixed data set).
    static const uint32_t xs[12] = {100, 220, 340, 450, 560, 660, 740, 800, 830, 820, 760, 650};
    static const uint32_t ys[12] = {150, 320, 470, 600, 700, 780, 830, 850, 820, 740, 600, 430};
    // `from` continues both stamps and values, so Minutes(2, 1) after Minutes(1) equals
    // Minutes(3). From the thirteenth record on, X stays within 50..960 and Y within 100..1136,
    // inside the default axis ranges.
    for (uint32_t i = from; i < from + n; ++i)
      Append(kBase + 60 * i, i < 12 ? xs[i] : 50 + 70 * (i % 14), i < 12 ? ys[i] : 100 + 37 * (i % 29));
  }
  // Loads a screen with the graph as object 0. The fill runs during loading, so the graph already
  // finds its records when it opens. Descriptors are referred to by position, and confirmWindow
  // adds the window that a confirmed output opens.
  bool Open(const kq3w::HistGraphDesc& d, const std::function<void()>& fill,
            std::vector<std::vector<uint8_t>> descs = {}, bool confirmWindow = false, bool bar = false) {
    kq3w::EngineScreen s;
    s.devAddrDescs = std::move(descs);
    // Room for the graph's state from offset 64 and for 512 bytes from kBarState on.
    s.areaSize = kBarState + 512;
    kq3w::EngineObject o;
    o.type = OBJ_HIST_GRAPH;
    o.stateOffset = 64;
    o.config = kq3w::BuildHistGraphConfig(d);
    s.objects = {o};
    if (bar) {
      RegisterScrollBarObject();
      kq3w::ScrollBarDesc b;
      b.rect[0] = 40, b.rect[1] = 205, b.rect[2] = 280, b.rect[3] = 220;
      b.vertical = false;
      b.boundIndex = 0;
      b.ownIndex = 1;
      kq3w::EngineObject e;
      e.type = OBJ_SCROLL_BAR;
      e.stateOffset = kBarState;
      e.config = kq3w::BuildScrollBarConfig(b);
      s.objects.push_back(e);
    }
    s.eventBindings = {{uint16_t(kLogger), 0}};
    return LoadHistoryScreen(
        s, [&] { fill(); },
        [&](kq3w::EngineParts& e) {
          if (!confirmWindow) return;
          e.sysScreens.push_back(Scr(SCR_CONFIRM, SCR_KIND_FRAMED, 100, 40, 150, 100));
          e.sysScreens.back().links.resize(2);
        });
  }
  // The graph's state size rounded up to a multiple of 8 and added to its offset 64, so the next
  // state starts on an 8-byte boundary without overlapping. A size of 1001 would count as 1008.
  static constexpr uint32_t kBarState = 64 + (sizeof(HistGraphState) + 7) / 8 * 8;
  const ObjEntry& Obj() { return Base()->objs[0]; }
  HistGraphState& St() { return *HgSt(Obj().state); }
  // Draws object 0 and returns the frame shown. Tests that look into the point buffer draw first,
  // because new records reach it with the drawing.
  plat::Frame Draw(uint32_t flags = 0x1100F) {
    DrawObj(Base(), 0, flags);
    return Shown();
  }
  void Scroll(int32_t cmd, int32_t arg = 0) { Scroll_HistGraph(cmd, Obj().config, Obj().state, arg); }
  int32_t Notify(uint32_t ev, const void* data = nullptr, uint32_t len = 0) {
    return Notify_HistGraph(Obj().config, Obj().state, ev, data, len);
  }
  // A press and release on one spot, passed straight to the graph's handlers without the dispatch
  // by object. The release is the step that snaps the cursor.
  void TouchAt(int32_t x, int32_t y) {
    TouchDown_HistGraph(x, y, Obj().config, Obj().state);
    TouchUp_HistGraph(x, y, Obj().config, Obj().state);
  }
  uint16_t* Words() { return reinterpret_cast<uint16_t*>(PtrTable.slot[PPT_WORD_AREA0]); }
  // Free request slots at this moment. Tests compare it with an earlier count, so slots held by
  // others do not matter.
  int PoolFree() {
    int n = 0;
    for (int i = 0; i < REQ_POOL_SLOTS; ++i) n += ReqPoolSlotFree(i) ? 1 : 0;
    return n;
  }
  // The state's texts hold their length in element 0 and the characters after it, so an empty text
  // is one whose first element is 0.
  static std::u16string Text(const char16_t* t) { return std::u16string(t + 1, t[0]); }
  // Numbers are padded to the configured width of 6; dropping the leading spaces lets a test
  // compare just the digits.
  static std::u16string Trim(const char16_t* t) {
    std::u16string s = Text(t);
    while (!s.empty() && s.front() == u' ') s.erase(s.begin());
    return s;
  }
  uint32_t cap_ = 0;
};

TEST(XyGraphState, PendingOutputAtTheConfirmationWord) {
  HistGraphState s{};
  // The offset is counted in pointer-sized words. Adding or moving a field ahead of outReq in
  // HistGraphState shifts it and fails here.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(&s.outReq) - reinterpret_cast<uint8_t*>(&s),
            ptrdiff_t(HG_OUT_REQ_WORD * sizeof(uintptr_t)));
}

TEST_F(XyGraphScreen, WindowStartsOneSpanBeforeTheNewest) {
  ASSERT_TRUE(Open(Desc(), [&] {
    Ring(200);
    Minutes(121);  // two hours
  }));
  HistGraphState& s = St();
  EXPECT_EQ(s.newestStamp, kBase + 7200);
  // The newest record is at 7200 s, less the span of 3600, and with one record a minute the start
  // falls on record 60.
  EXPECT_EQ(s.windowStart, kBase + 3600);
  EXPECT_EQ(s.firstIndex, 60u);
  // The capacity follows the ring's 200 slots, not the 121 records present.
  EXPECT_EQ(s.pointCap, 200u);
  Draw();
  EXPECT_EQ(s.pointCount, 60u) << "records from the start to start + span - 1";
  EXPECT_EQ(s.points[0].stamp, kBase + 3600);
  // Record 120 at 7200 s is one second past the window's last second, 7199, so record 119 is the
  // last point.
  EXPECT_EQ(s.points[59].stamp, kBase + 7140);
}

// The first records after an empty start ask for no redraw; the window then grows from its
// start until it covers the span, and afterwards moves on by the time that passed. The buffer
// keeps its points and only the new records are added.
TEST_F(XyGraphScreen, NewRecordsGrowThenMoveTheWindow) {
  kq3w::HistGraphDesc d = Desc();
  d.span = 300;
  ASSERT_TRUE(Open(d, [&] { Ring(50); }));
  HistGraphState& s = St();
  EXPECT_EQ(s.newestStamp, 0u);
  Minutes(1);
  EXPECT_EQ(Notify(101), 0);
  EXPECT_EQ(s.windowStart, kBase);
  Minutes(2, 1);
  EXPECT_EQ(Notify(101), 1);
  Draw();
  ASSERT_EQ(s.pointCount, 3u);
  const int32_t x0 = s.points[0].x;
  s.points[0].x = -12345;  // a rebuild would recompute it
  // At i = 5 the newest record is exactly 300 s after the start, which equals the span and does
  // not yet move the window. That record lies just outside, hence five points and not six.
  for (uint32_t i = 3; i <= 5; ++i) {
    Minutes(1, i);
    EXPECT_EQ(Notify(101), 1);
    EXPECT_EQ(s.windowStart, kBase) << i;
  }
  Draw();
  EXPECT_EQ(s.pointCount, 5u) << "start .. start + 299";
  EXPECT_EQ(s.points[0].x, -12345) << "appended, not rebuilt";
  Minutes(1, 6);  // the window covered the span: it moves by the minute
  EXPECT_EQ(Notify(101), 1);
  EXPECT_EQ(s.windowStart, kBase + 60);
  EXPECT_EQ(s.firstIndex, 1u);
  Draw();
  EXPECT_EQ(s.points[0].stamp, kBase + 60);
  // Point 0 now stands for record 1, so the value planted for record 0 must be gone.
  EXPECT_NE(s.points[0].x, -12345);
  (void)x0;
  // Paused: records change nothing.
  Scroll(26);
  Minutes(1, 7);
  EXPECT_EQ(Notify(101), 0);
  EXPECT_EQ(s.windowStart, kBase + 60);
}

TEST_F(XyGraphScreen, PagingStopsAtTheOldestAndNewest) {
  ASSERT_TRUE(Open(Desc(), [&] {
    Ring(200);
    Minutes(121);
  }));
  HistGraphState& s = St();
  // Command 20 goes to the oldest record.
  Scroll(20);
  EXPECT_EQ(s.windowStart, kBase);
  EXPECT_EQ(s.firstIndex, 0u);
  Scroll(21);  // at record 0: nothing
  EXPECT_EQ(s.windowStart, kBase);
  Scroll(23);  // a tenth of the span
  EXPECT_EQ(s.windowStart, kBase + 360);
  EXPECT_EQ(s.firstIndex, 6u);
  Scroll(21);  // back by 9/10 of the span passes the oldest: the oldest
  EXPECT_EQ(s.windowStart, kBase);
  EXPECT_EQ(s.firstIndex, 0u);
  Scroll(24);
  // A page forward is 9/10 of the span: 3240 s from the start, which is record 54.
  EXPECT_EQ(s.windowStart, kBase + 3240);
  EXPECT_EQ(s.firstIndex, 54u);
  Scroll(24);  // would pass the newest: newest - span
  EXPECT_EQ(s.windowStart, kBase + 3600);
  Scroll(25);
  // Command 25 ends the window on the newest record: 3601 + 3599 = 7200. That is one second later
  // than the stop reached by paging.
  EXPECT_EQ(s.windowStart, kBase + 3601);
  // firstIndex is the last record at or before the start. Record 60 at 3600 s qualifies, while
  // record 61 at 3660 s is already inside the window.
  EXPECT_EQ(s.firstIndex, 60u);
  Scroll(22);
  // A tenth of the span back, 3601 - 360. Record 54 at 3240 s is the last one not after it.
  EXPECT_EQ(s.windowStart, kBase + 3241);
  EXPECT_EQ(s.firstIndex, 54u);
  Scroll(27);
  EXPECT_EQ(s.windowStart, kBase + 3241);
}

// Zoom in stops at the configured span, zoom out at 128 times it; a configured span of 0 has
// no factor to stop at, and zoom out does nothing.
TEST_F(XyGraphScreen, ZoomBetweenTheSpanAnd128TimesIt) {
  for (const uint32_t span : {60u, 0u}) {
    SCOPED_TRACE(span);
    kq3w::HistGraphDesc d = Desc();
    d.span = span;
    d.flags = HG_ZOOM;
    ASSERT_TRUE(Open(d, [&] {
      Ring(200);
      Minutes(121);
    }));
    HistGraphState& s = St();
    Scroll(28);
    EXPECT_EQ(s.ctl.span, span);
    std::vector<uint32_t> spans;
    for (int i = 0; i < 8; ++i) {
      Scroll(29);
      spans.push_back(s.ctl.span);
    }
    if (span == 60) {
      // Seven doublings reach 60 x 128 = 7680, and the eighth changes nothing.
      EXPECT_EQ(spans, (std::vector<uint32_t>{120, 240, 480, 960, 1920, 3840, 7680, 7680}));
      // The span of 7680 s is longer than the 7200 s of records, so newest minus span would fall
      // before the oldest record; the start must not follow it there.
      EXPECT_GE(s.windowStart, kBase);
      Scroll(28);
      EXPECT_EQ(s.ctl.span, 3840u);
      // Command 30 returns to the configured span in one step, whatever the zoom.
      Scroll(30);
      EXPECT_EQ(s.ctl.span, 60u);
    } else {
      EXPECT_EQ(spans, std::vector<uint32_t>(8, 0));
    }
    TearDown();
    SetUp();
  }
}

TEST_F(XyGraphScreen, NearestPointWithinTheRadiusAndTheOlderOnATie) {
  // The last two numbers of each point are its x and y, the only ones that matter for the search.
  const HistGraphPoint p[3] = {{0, 0, 0, 10, 10, }, {0, 0, 0, 20, 10}, {0, 0, 0, 15, 30}};
  struct Row {
    int32_t x, y;
    // (15, 10) is 5 away from points 0 and 1: radius 8 gives the tie to point 0, while radius 5
    // finds none, so the distance must be below the radius. From (100, 100) the nearest is point 2
    // at about 110, the root of 85² + 70², which radius 100 misses and 255 reaches.
    uint32_t radius;
    int32_t want;
  } rows[] = {{15, 10, 8, 0}, {15, 10, 5, -1}, {19, 10, 8, 1}, {15, 26, 8, 2}, {100, 100, 100, -1}, {100, 100, 255, 2}, {15, 10, 0, -1}};
  for (const Row& r : rows)
    EXPECT_EQ(FindNearestPoint_HistGraph(p, 3, r.x, r.y, r.radius), r.want) << r.x << "," << r.y << " r" << r.radius;
  EXPECT_EQ(FindNearestPoint_HistGraph(nullptr, 0, 0, 0, 10), -1);
}

// The touch-up snaps to the nearest point and fills the read-outs and the time; far from every
// point the texts empty.
TEST_F(XyGraphScreen, TouchUpSnapsAndFillsTheTexts) {
  kq3w::HistGraphDesc d = Desc();
  d.flags = HG_CURSOR | HG_READOUTS | HG_CURSOR_DATE | HG_CURSOR_TIME;
  d.cursorDateFormat = 0;
  d.cursorTimeFormat = 0;
  ASSERT_TRUE(Open(d, [&] {
    Ring(50);
    Append(kBase, 500, 600);        // (120, 80) -> pixel (160, 100)
    Append(kBase + 60, 250, 300);   // (60, 40)  -> pixel (100, 140)
  }));
  HistGraphState& s = St();
  Draw();
  ASSERT_EQ(s.pointCount, 2u);
  // Drawing alone does not snap: the cursor stands 4 pixels off each way from the point at (160,
  // 100), although that is within the radius of 10.
  EXPECT_EQ(s.cursorX, 164);
  EXPECT_EQ(s.cursorY, 104);
  // Three pixels off in each direction, about 4.2 away from (100, 140), so the second record is
  // taken.
  TouchAt(103, 137);
  EXPECT_EQ(s.cursorX, 100);
  EXPECT_EQ(s.cursorY, 140);
  EXPECT_EQ(Trim(s.xText), u"250");
  EXPECT_EQ(Trim(s.yText), u"300");
  const std::u16string t = Text(s.timeText);
  EXPECT_EQ(t, u"26/12/23 12:01") << "date format 0, time format 0 (hours and minutes)";
  TouchAt(270, 30);
  EXPECT_EQ(s.cursorPoint, -1);
  EXPECT_EQ(s.xText[0], 0);
  EXPECT_EQ(s.timeText[0], 0);
}

// Values out as two 32-bit words (size 8) or two 16-bit words (else), then the acknowledge;
// with a confirmation only when accepted, and a refusal gives the slot back. A second
// touch-up while one waits starts no second output.
TEST_F(XyGraphScreen, ValueOutputWithAndWithoutConfirmation) {
  struct Row {
    uint16_t size;
    bool confirm;
    uint16_t accept;
  } rows[] = {{8, false, 0}, {4, false, 0}, {8, true, 1}, {4, true, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.size << " confirm " << r.confirm << " accept " << r.accept);
    kq3w::HistGraphDesc d = Desc();
    d.flags = HG_CURSOR | HG_VALUE_OUTPUT | HG_ACK_ONE | (r.confirm ? uint32_t(HG_CONFIRM_OUTPUT) : 0u);
    d.valueOutSize = r.size;
    d.valueOutDesc = 0;
    d.ackDesc = 1;
    ASSERT_TRUE(Open(d, [&] {
      Ring(50);
      Append(kBase, 0x00012345, 0x00067890);  // past the range: still a point, off the plot
      Append(kBase + 60, 250, 300);
    }, {WordDesc(kOutAt, r.size == 8 ? 4 : 2), WordDesc(kAckAt, 1)}, r.confirm));
    InstallRequestSeams();
    uint16_t* w = Words();
    ASSERT_NE(w, nullptr);
    // A marker in all four words shows which ones the output really wrote; the two-word form must
    // leave the last two alone.
    for (int i = 0; i < 4; ++i) w[kOutAt + i] = 0xEEEE;
    w[kAckAt] = 0;
    Draw();
    // Counted before the touch, so that both a leaked slot and one released twice would show in
    // the later comparisons.
    const int before = PoolFree();
    TouchAt(100, 140);
    Serve();
    const bool sent = !r.confirm;
    if (r.confirm) {
      ASSERT_EQ(GetTopScrNumber(), SCR_CONFIRM);
      // While the window is open the output holds one slot in outReq and has written nothing.
      EXPECT_NE(St().outReq, 0u);
      EXPECT_EQ(PoolFree(), before - 1);
      TouchAt(100, 140);  // waits: no second slot
      EXPECT_EQ(PoolFree(), before - 1);
      EXPECT_EQ(w[kOutAt], 0xEEEE);
      // The answer has to be in the system word before the window closes, since closing is what
      // settles the pending output.
      WriteSysWord(SW_CONFIRM_ACCEPT, r.accept);
      CloseWindowScr(0, 0);
      Serve();
    }
    const bool written = sent || r.accept;
    if (!written) {
      EXPECT_EQ(w[kOutAt], 0xEEEE);
      EXPECT_EQ(w[kAckAt], 0);
    } else if (r.size == 8) {
      // Each 32-bit value goes out low word first, so 250 and 300 leave zeros in the second and
      // fourth words.
      EXPECT_EQ(w[kOutAt], 250);
      EXPECT_EQ(w[kOutAt + 1], 0);
      EXPECT_EQ(w[kOutAt + 2], 300);
      EXPECT_EQ(w[kOutAt + 3], 0);
      EXPECT_EQ(w[kAckAt] & 0xFF, 1) << "the one-byte acknowledge";
    } else {
      EXPECT_EQ(w[kOutAt], 250);
      EXPECT_EQ(w[kOutAt + 1], 300);
      EXPECT_EQ(w[kOutAt + 2], 0xEEEE);
      EXPECT_EQ(w[kAckAt] & 0xFF, 1) << "the one-byte acknowledge";
    }
    EXPECT_EQ(PoolFree(), before) << "the slot is back in the pool";
    // After a refusal a new touch-up may send again.
    if (r.confirm && !r.accept) {
      TouchAt(100, 140);
      EXPECT_EQ(GetTopScrNumber(), SCR_CONFIRM);
      EXPECT_EQ(PoolFree(), before - 1);
      // The accept word still holds the 0 written above, so this close is a second refusal and
      // must return the slot as well.
      CloseWindowScr(0, 0);
      Serve();
      EXPECT_EQ(PoolFree(), before);
    }
    TearDown();
    SetUp();
  }
}

// Blocks of 4 bytes change only the span; 52 bytes the ranges, divisions and labels too; a
// longer block is taken up to 52 bytes. Divisions go into the state's scale copies, never into
// the project image, and are held within 1..100.
TEST_F(XyGraphScreen, ControlBlocksOfFourFiftyTwoAndTwoHundredBytes) {
  kq3w::HistGraphDesc d = Desc();
  d.flags = HG_WAIT_BLOCK;
  // X has this flag and Y does not, which is why the block's divisions and labels below reach the
  // X scale alone.
  d.xScale.flags = 0x08;
  d.xScale.majors = 4;
  d.yScale.majors = 5;
  ASSERT_TRUE(Open(d, [&] {
    Ring(50);
    Minutes(5);
  }));
  HistGraphState& s = St();
  EXPECT_EQ(s.plotting, 0);
  // While waiting for its block the graph starts with a span of 60, not the configured 3600.
  EXPECT_EQ(s.ctl.span, 60u);
  // A copy of the configuration, compared at the end to prove that the blocks changed the state
  // and not the image.
  const std::vector<uint8_t> image(Obj().config, Obj().config + HG_CONFIG_BYTES);
  uint32_t block[50] = {};
  block[0] = 0;  // span 0 = 60
  EXPECT_EQ(Notify(21, block, 4), 5);
  EXPECT_EQ(s.plotting, 1);
  EXPECT_EQ(s.ctl.span, 60u);
  EXPECT_EQ(s.ctl.xMax, 1000);
  EXPECT_EQ(Notify(21, block, 4), 0) << "the same block again";
  // In order: span, X range, Y range, then major and minor divisions and label range for X and the
  // same four for Y. Thirteen 32-bit values make 52 bytes.
  const uint32_t full[13] = {120, 10, 500, 20, 600, 0, 500, 7, 77, 9, 3, 8, 88};
  std::memcpy(block, full, sizeof full);
  block[13] = 0xDEAD;  // past the 52 bytes
  EXPECT_EQ(Notify(21, block, 200), 5);
  EXPECT_EQ(s.blockLen, 52u);
  EXPECT_EQ(s.ctl.span, 120u);
  EXPECT_EQ(s.ctl.xMin, 10);
  EXPECT_EQ(s.ctl.yMax, 600);
  EXPECT_EQ(s.ctl.xDivs, 1) << "0 held to 1";
  EXPECT_EQ(s.ctl.xMinorDivs, 100) << "500 held to 100";
  EXPECT_EQ(s.xScale.majorCount, 1);
  EXPECT_EQ(s.ctl.xLabelMax, 77);
  EXPECT_EQ(s.ctl.yDivs, 5) << "the Y scale keeps its configuration";
  EXPECT_EQ(s.ctl.yLabelMax, 1200);
  EXPECT_EQ(std::vector<uint8_t>(Obj().config, Obj().config + HG_CONFIG_BYTES), image);
  EXPECT_EQ(Notify(21, block, 52), 0) << "the first 52 bytes were the same";
}

// A refilled data set with more records than at screen open gets a buffer of its new size.
TEST_F(XyGraphScreen, RefilledDataSetResizesThePoints) {
  kq3w::HistGraphDesc d = Desc();
  d.dataLogId = DataLogIdOfDataSet(kSet, kLogger);
  std::vector<std::unique_ptr<tsupport::AlignedBytes>> bufs;
  auto fillSet = [&](uint32_t n) {
    // Each refill gets a new buffer and bufs keeps the earlier ones, so a pointer to the former
    // data stays valid across the change.
    bufs.push_back(std::make_unique<tsupport::AlignedBytes>(size_t(n) * kRecSize));
    for (uint32_t i = 0; i < n; ++i) PutRecord(bufs.back()->data() + i * kRecSize, kBase + 60 * i, 10 * i, 20 * i);
    DataSet& e = fx_.sets[kSet];
    e.kind = fx_.sets[3].kind;
    e.recSize = kRecSize;
    e.count = e.capacity = n;
    e.buffer = bufs.back()->data();
    e.bufferBytes = size_t(n) * kRecSize;
  };
  ASSERT_TRUE(Open(d, [&] {
    Ring(10);
    fillSet(3);
    fx_.Bind();
  }));
  HistGraphState& s = St();
  EXPECT_EQ(s.pointCap, 3u);
  Draw();
  EXPECT_EQ(s.pointCount, 3u);
  fillSet(40);
  EXPECT_EQ(Notify(104), 1);
  EXPECT_EQ(s.pointCap, 40u);
  // Forty records a minute apart cover 2340 s, inside the span of 3600, so each of them becomes a
  // point.
  Draw();
  EXPECT_EQ(s.pointCount, 40u);
  EXPECT_EQ(s.points[39].stamp, kBase + 60 * 39);
  fx_.sets[kSet].count = 0;
  EXPECT_EQ(Notify(112), 1);
  // An emptied set clears the points within the notification, without waiting for a drawing.
  EXPECT_EQ(s.pointCount, 0u);
}

// Each point's pixel against the Python model of the mapping: single pixels, the first and
// last colours and the last cross.
TEST_F(XyGraphScreen, PointPixelsFollowTheModel) {
  kq3w::HistGraphDesc d = Desc();
  d.flags = HG_LAST_CROSS;
  ASSERT_TRUE(Open(d, [&] {
    Ring(50);
    Minutes(12);
  }));
  const plat::Frame f = Draw();
  HistGraphState& s = St();
  ASSERT_EQ(s.pointCount, 12u);
  std::vector<std::string> in;
  for (uint32_t i = 0; i < 12; ++i) {
    std::ostringstream o;
    // The model's input is the raw pair, both axis ranges, the plot lengths and the pixel origin
    // (40, 180). These repeat Desc() and must change with it.
    o << int32_t(s.points[i].rawX) << ' ' << int32_t(s.points[i].rawY) << " 0 1000 0 1200 240 160 40 180";
    in.push_back(o.str());
  }
  const std::string script = std::string(TAVREL_TEST_SOURCE_ROOT) + "/tests/engine/history_xygraph/xy_oracle.py";
  const auto lines = tsupport::PythonLines(
      [&](const std::string& i, const std::string& o) { return std::vector<std::string>{script, i, o}; }, in,
      "xy_oracle.py");
  ASSERT_EQ(lines.size(), 12u);
  for (uint32_t i = 0; i < 12; ++i) {
    std::istringstream l(lines[i]);
    int32_t px, py;
    l >> px >> py;
    EXPECT_EQ(40 + s.points[i].x, px) << i;
    // Point y counts upwards from the plot's bottom edge at 180, so it is subtracted. The first
    // record, Y 150 of 1200, is 20 up and lands on row 160.
    EXPECT_EQ(180 - s.points[i].y, py) << i;
    const uint16_t want = i == 0 ? kFirst : i == 11 ? kLast : kPoint;
    EXPECT_EQ(f.At(uint32_t(px), uint32_t(py)), plat::Rgb565ToRgb888(want)) << i;
  }
  const int32_t lx = 40 + s.points[11].x, ly = 180 - s.points[11].y;
  // The cross is checked 4 pixels to the right and 4 above the last point.
  EXPECT_EQ(f.At(uint32_t(lx + 4), uint32_t(ly)), plat::Rgb565ToRgb888(kLast));
  EXPECT_EQ(f.At(uint32_t(lx), uint32_t(ly - 4)), plat::Rgb565ToRgb888(kLast));
}

TEST_F(XyGraphScreen, Goldens) {
  struct Row {
    const char* name;
    uint32_t flags;
    std::u16string time;
  } rows[] = {
      {"xy_lines_markers",
       HG_MARKERS | HG_LINES | HG_X_NUMBERS | HG_Y_NUMBERS | HG_H_GRID | HG_V_GRID | HG_CURSOR | HG_READOUTS |
           HG_CURSOR_DATE | HG_CURSOR_TIME,
       u"26/12/23 12:05"},
      {"xy_pixels_cross", HG_LAST_CROSS | HG_H_GRID | HG_V_GRID | HG_X_NUMBERS | HG_Y_NUMBERS, u""},
      {"xy_lines_cross", HG_LINES | HG_LAST_CROSS | HG_CURSOR | HG_CURSOR_TIME | HG_ELAPSED, u"00:05"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    kq3w::HistGraphDesc d = Desc();
    d.flags = r.flags;
    d.cursorFont = 1;
    d.cursorBox = {60, 186, 200, 202};
    d.xAxis.readoutX = 210, d.xAxis.readoutY = 188, d.xAxis.readoutRect = {206, 186, 246, 202};
    d.yAxis.readoutX = 254, d.yAxis.readoutY = 188, d.yAxis.readoutRect = {250, 186, 300, 202};
    // The X scale moves down to 204 to leave rows 186..202 for the cursor time and the read-outs.
    d.xScale.rect = {40, 204, 280, 226};
    d.markerSize = 2;
    d.lineWidth = 1;
    d.pointColour = 0x4208;
    ASSERT_TRUE(Open(d, [&] {
      Ring(50);
      Minutes(12);
    }));
    Draw();
    // About 3.6 pixels away from point 5, within the snap radius, so the cursor must land on the
    // record five minutes after kBase.
    if (r.flags & HG_CURSOR) TouchAt(40 + St().points[5].x + 3, 180 - St().points[5].y - 2);
    EXPECT_EQ(St().cursorX, (r.flags & HG_CURSOR) ? 40 + St().points[5].x : St().homeX);
    // Forgets the texts of the first drawing, so the searches below see those of the golden frame.
    tsupport::DrawnTexts().clear();
    tsupport::CheckGoldenFrame(XY_GOLDEN_DIR, r.name, Draw());
    // The texts drawn (the harness's fonts show no glyphs): the cursor time in its box and the
    // read-outs at their places.
    auto drawnAt = [&](int32_t x, int32_t y) {
      for (const tsupport::DrawnText& t : tsupport::DrawnTexts())
        if (t.x == x && t.y == y) return t.text;
      return std::u16string(u"(none)");
    };
    auto trim = [](std::u16string t) {
      while (!t.empty() && t.front() == u' ') t.erase(t.begin());
      return t;
    };
    if (r.flags & HG_READOUTS) {
      // X and Y of record 5 from the fixed arc, matching the point the touch snapped to.
      EXPECT_EQ(trim(drawnAt(210, 188)), u"660");
      EXPECT_EQ(trim(drawnAt(254, 188)), u"780");
    }
    // The time text starts 2 pixels inside the corner (60, 186) of its box. With the elapsed
    // option it reads 00:05 instead of the date and clock time.
    if (r.flags & HG_CURSOR) EXPECT_EQ(drawnAt(62, 188), r.time);
    TearDown();
    SetUp();
  }
}

}  // namespace
