// The history slider on the headless history screen over a ring of its own: records of eight
// 16-bit values (26 bytes) or four 32-bit values, the reference block and the cursor output in
// panel memory.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "engine/core/engine_state.h"
#include "engine/core/local_device.h"
#include "engine/core/req_routing.h"
#include "engine/history/slider/hist_slider.h"
#include "engine/text/data_types.h"
#include "kq3_obj_histslider.h"
#include "tests/support/history_screen.h"

namespace {

// Runs the history slider as an object on a headless history screen. Ring replaces the fixture's
// logger storage, Append writes records into it, and Open builds a one-object screen from a
// descriptor and loads it. The tests then call the touch, scroll, notify, tick and draw functions
// and check the state, the panel words, the recorded texts or the pixels. One record is a whole
// curve, its values spread from left to right, and recIndex chooses which record is shown, 0 being
// the oldest. Ring and Append belong in Open's callback, since the slider reads records and
// reference words while it opens.
constexpr uint32_t kLogger = 0;
constexpr uint32_t kBase = 24 * 365 * 86400 + 12 * 3600;  // 2023-12-26 12:00:00
// Word offsets in panel memory, far enough apart that the reference block and the cursor output do
// not overlap.
constexpr uint32_t kRefAt = 100, kOutAt = 200;
constexpr uint16_t kPen0 = 0xF800, kPen1 = 0x07E0, kCursor = 0x001F;

// Packs two decimal digits into a byte, so 59 becomes 0x59. It holds for values up to 99.
uint8_t Bcd(uint32_t v) { return uint8_t((v / 10) << 4 | (v % 10)); }
void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void Put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// Describes count words of local word memory starting at word at. The access argument separates a
// block the slider reads from one it writes.
std::vector<uint8_t> WordDesc(uint32_t at, uint16_t count, uint8_t access) {
  std::vector<uint8_t> desc(dad::kSize, 0);
  desc[dad::kAccess] = access;
  dad::SetU16(desc.data(), dad::kDevType, LDT_WORD0);
  dad::SetU32(desc.data(), dad::kAddress, at);
  dad::SetU16(desc.data(), dad::kCount, count);
  return desc;
}

class SliderScreen : public tsupport::HistoryScreenTest {
 protected:
  void SetUp() override {
    HistoryScreenTest::SetUp();
    RegisterHistSliderObject();
  }
  // The plot is 240 px wide, so 7 points leave 6 gaps of 40 px. Its 160 px of height cover 0 to
  // 800, which makes one pixel 5 units; expected pixels below rest on these numbers.
  kq3w::HistSliderDesc Desc(uint16_t points = 7) {
    kq3w::HistSliderDesc d;
    d.dataLogId = DataLogIdOfLogger(kLogger);
    d.rect = {10, 10, 310, 230};
    d.plot = {40, 20, 280, 180};  // n = 7: points 40 px apart
    d.plotHeight = 160;
    d.points = points;
    d.pens[0].colour = kPen0, d.pens[1].colour = kPen1;
    d.pens[0].low = d.pens[1].low = 0;
    d.pens[0].high = d.pens[1].high = 800;
    d.cursorColour = kCursor;
    d.xScale.rect = {40, 184, 280, 200};
    d.yScale.rect = {12, 20, 36, 180};
    d.xScale.high = 6, d.yScale.high = 800;
    d.xScale.format.kind = d.yScale.format.kind = DK_DEC_BY_TYPE;
    d.yScale.orientation = 2;
    d.dateRect = {40, 202, 120, 218};
    d.timeRect = {130, 202, 210, 218};
    return d;
  }
  // A ring of `cap` slots of `words` 16-bit values at logger position 0.
  void Ring(uint32_t cap, uint32_t valueBytes = 16) {
    // Ten bytes come before the values: the 32-bit stamp and six BCD bytes of time and date. With
    // 16 value bytes a record is 26 bytes long, whether it holds eight 16-bit or four 32-bit
    // values.
    recSize_ = 10 + valueBytes;
    uint8_t* def = fx_.defs[kLogger]->data();
    Put32(def + dlrec::def::kCapacity, cap);
    Put16(def + dlrec::def::kRecSize, uint16_t(recSize_));
    Put16(def + dlrec::def::kDataWords, uint16_t(valueBytes / 2));
    def[dlrec::def::kTrigger] = 0;
    Put16(def + dlrec::def::kTenthsAt, 0);
    Put16(def + dlrec::def::kOptions, 0);
    fx_.recs[kLogger] = std::make_unique<tsupport::AlignedBytes>(size_t(cap) * recSize_);
    fx_.works[kLogger] = std::make_unique<tsupport::AlignedBytes>(recSize_);
    uint8_t* st = fx_.states[kLogger]->data();
    Put32(st + dlrec::state::kWritePos, 0);
    st[dlrec::state::kWrapped] = 0;
    cap_ = cap;
    // The record and work buffers were allocated anew above, so the logger has to be bound again
    // or it would keep the old addresses.
    fx_.Bind();
  }
  // Record k: values base + 100 i (16-bit) or 70000 + i (32-bit), a minute apart.
  void Append(uint32_t k, bool wide = false) {
    uint8_t* st = fx_.states[kLogger]->data();
    uint32_t w;
    std::memcpy(&w, st + dlrec::state::kWritePos, 4);
    uint8_t* r = fx_.recs[kLogger]->data() + size_t(w) * recSize_;
    std::memset(r, 0, recSize_);
    const uint32_t stamp = kBase + 60 * k, t = stamp % 86400;
    Put32(r, stamp);
    // The date bytes are fixed to 26 December 2023, so they agree with the stamp while k stays
    // below 720, when the day would end.
    const uint8_t bcd[6] = {Bcd(t % 60), Bcd(t / 60 % 60), Bcd(t / 3600), 0x26, 0x12, 0x23};
    std::memcpy(r + 4, bcd, 6);
    // Stops at the last value that fits whole: with 26 bytes the 16-bit loop runs for i = 0 to 7
    // and the 32-bit loop for i = 0 to 3.
    for (uint32_t i = 0; 10 + (wide ? 4 : 2) * (i + 1) <= recSize_; ++i) {
      if (wide)
        Put32(r + 10 + 4 * i, 70000 + i + k);
      else
        Put16(r + 10 + 2 * i, uint16_t(100 * i + 10 * k));
    }
    // The wrapped flag is set as the last slot fills, before any record has been overwritten.
    if (++w == cap_) {
      w = 0;
      st[dlrec::state::kWrapped] = 1;
    }
    Put32(st + dlrec::state::kWritePos, w);
  }
  bool Open(const kq3w::HistSliderDesc& d, const std::function<void()>& fill,
            std::vector<std::vector<uint8_t>> descs = {}) {
    kq3w::EngineScreen s;
    s.devAddrDescs = std::move(descs);
    // The object's state begins at byte 64. Its size is rounded up to a multiple of 8, and 256
    // bytes are left behind it.
    s.areaSize = 64 + (sizeof(HistSliderState) + 7) / 8 * 8 + 256;
    kq3w::EngineObject o;
    o.type = OBJ_HIST_SLIDER;
    o.stateOffset = 64;
    o.config = kq3w::BuildHistSliderConfig(d);
    s.objects = {o};
    s.eventBindings = {{uint16_t(kLogger), 0}};
    return LoadHistoryScreen(s, [&] {
      InstallRequestSeams();
      fill();
    });
  }
  const ObjEntry& Obj() { return Base()->objs[0]; }
  HistSliderState& St() { return *HsSt(Obj().state); }
  plat::Frame Draw(uint32_t flags = 0x1100F) {
    DrawObj(Base(), 0, flags);
    return Shown();
  }
  void Scroll(int32_t cmd, int32_t arg = 0) { Scroll_HistSlider(cmd, Obj().config, Obj().state, arg); }
  int32_t Notify(uint32_t ev, const void* data = nullptr, uint32_t len = 0) {
    return Notify_HistSlider(Obj().config, Obj().state, ev, data, len);
  }
  int32_t Touch(int32_t x, int32_t y = 100) { return TouchDown_HistSlider(x, y, Obj().config, Obj().state); }
  uint16_t* Words() { return reinterpret_cast<uint16_t*>(PtrTable.slot[PPT_WORD_AREA0]); }
  // Gives the first recorded text whose origin lies in the rectangle, edges included. Because the
  // first match wins, tests clear the record before the draw they want to examine.
  std::u16string DrawnIn(const int32_t* rect) {
    for (const tsupport::DrawnText& t : tsupport::DrawnTexts())
      if (t.x >= rect[0] && t.x <= rect[2] && t.y >= rect[1] && t.y <= rect[3]) return t.text;
    return u"(none)";
  }
  uint32_t cap_ = 0, recSize_ = 0;
};

TEST_F(SliderScreen, TouchSnapsToTheNearerPointAndHalfWayToTheLeft) {
  kq3w::HistSliderDesc d = Desc();
  d.options = HS_CURSOR;
  ASSERT_TRUE(Open(d, [&] {
    Ring(20);
    for (uint32_t k = 0; k < 3; ++k) Append(k);
  }));
  HistSliderState& s = St();
  EXPECT_EQ(s.recIndex, 2u) << "the newest";
  // The cursor starts at the middle point: index 3 at 40 + 3 x 40 = 160.
  EXPECT_EQ(s.cursorX, 160);
  struct Row {
    int32_t x, snapped;
    uint16_t index;
  } rows[] = {{60, 40, 0}, {80, 80, 1}, {61, 80, 1}, {279, 280, 6}, {40, 40, 0}, {300, 300, 6}};
  // Points lie at 40, 80 and so on. 60 is exactly half way and goes left to 40, while 61 goes to
  // 80. A touch at 300, right of the plot, keeps its own x but takes the last index, 6.
  for (const Row& r : rows) {
    EXPECT_EQ(Touch(r.x), 13);
    EXPECT_EQ(s.cursorX, r.snapped) << r.x;
    EXPECT_EQ(s.cursorIndex, r.index) << r.x;
  }
}

TEST_F(SliderScreen, RecordCommandsKeepToTheRecords) {
  ASSERT_TRUE(Open(Desc(), [&] {
    Ring(40);
    for (uint32_t k = 0; k < 30; ++k) Append(k);
  }));
  HistSliderState& s = St();
  struct Row {
    int32_t cmd, arg;
    uint32_t from, want;
  } rows[] = {{2, 0, 29, 29},  {23, 0, 29, 29}, {3, 0, 0, 0},    {22, 0, 0, 0},  {1, 0, 25, 29}, {24, 0, 3, 13},
              {4, 0, 5, 0},    {21, 0, 15, 5},  {5, 0, 17, 0},   {0, 0, 4, 29},  {3, 0, 4, 3},   {10, 0, 3, 29},
              {10, 29, 3, 0},  {10, 99, 3, 0},  {11, 12, 3, 12}, {11, -5, 3, 0}, {26, 0, 3, 3},  {6, 0, 3, 3}};
  for (const Row& r : rows) {
    s.recIndex = r.from;
    Scroll(r.cmd, r.arg);
    EXPECT_EQ(s.recIndex, r.want) << "command " << r.cmd << " from " << r.from;
  }
}

// Records added keep the distance from the newest; a cleared log and one new record show it.
TEST_F(SliderScreen, EventsMoveTheShownRecord) {
  kq3w::HistSliderDesc d = Desc();
  d.options = HS_REFERENCE | HS_REF_HIDDEN;
  d.refDesc = 0;
  // Seven points of 16 bits each.
  d.refBytes = 14;
  ASSERT_TRUE(Open(d, [&] {
    Ring(40);
    for (uint32_t k = 0; k < 10; ++k) Append(k);
  }, {WordDesc(kRefAt, 7, dad::ACCESS_READ)}));
  HistSliderState& s = St();
  s.recIndex = 6;
  // Index 6 is 3 behind the newest, 9. Two more records make the newest 11, and 11 - 3 = 8 keeps
  // the distance.
  Append(10), Append(11);
  EXPECT_EQ(Notify(101), 1);
  EXPECT_EQ(s.recIndex, 8u);
  EXPECT_EQ(s.lastCount, 12u);
  EXPECT_EQ(Notify(102), 1);
  EXPECT_EQ(s.recIndex, 0u);
  // The ring cleared, then one record.
  Put32(fx_.states[kLogger]->data() + dlrec::state::kWritePos, 0);
  Append(20);
  EXPECT_EQ(Notify(101), 1);
  EXPECT_EQ(s.recIndex, 1u);
  Draw();
  EXPECT_EQ(s.recIndex, 0u) << "index 1 has no record: the newest";
  // The reference stays hidden until event 25.
  EXPECT_EQ(s.refShown, 0);
  const uint8_t on = 1, off = 0;
  // The result 4 reports a change of visibility; sending the same value again returns 0.
  EXPECT_EQ(Notify(25, &on, 1), 4);
  EXPECT_EQ(Notify(25, &on, 1), 0);
  EXPECT_EQ(s.refShown, 1);
  EXPECT_EQ(Notify(25, &off, 1), 4);
  EXPECT_EQ(s.refShown, 0);
  s.recIndex = 0;
  EXPECT_EQ(Notify(104), 1);
  // Event 104 also puts the cursor back on the middle point, x = 160.
  EXPECT_EQ(s.recIndex, 0u);
  EXPECT_EQ(s.cursorX, 160);
}

// The reference block is read at open and once a second; a change redraws while it is shown.
TEST_F(SliderScreen, ReferenceReadOnceASecond) {
  kq3w::HistSliderDesc d = Desc();
  d.options = HS_REFERENCE;
  d.refBytes = 14;
  d.refDesc = 0;
  ASSERT_TRUE(Open(d, [&] {
    Ring(10);
    Append(0);
    uint16_t* w = Words();
    for (uint16_t i = 0; i < 7; ++i) w[kRefAt + i] = uint16_t(50 * i);
  }, {WordDesc(kRefAt, 7, dad::ACCESS_READ)}));
  HistSliderState& s = St();
  EXPECT_EQ(s.refShown, 1);
  uint16_t got[7];
  std::memcpy(got, s.ref, sizeof got);
  EXPECT_EQ(got[3], 150);
  EXPECT_EQ(Tick_HistSlider(Obj().config, Obj().state, 128), 0) << "unchanged";
  // The block changes between two ticks. The call with 1 must leave the old copy in place, and the
  // next one with 128 picks up 999 and asks for a redraw.
  Words()[kRefAt + 3] = 999;
  EXPECT_EQ(Tick_HistSlider(Obj().config, Obj().state, 1), 0) << "not the second's tick";
  EXPECT_EQ(Tick_HistSlider(Obj().config, Obj().state, 128), 1);
  std::memcpy(got, s.ref, sizeof got);
  EXPECT_EQ(got[3], 999);
}

// The cursor output writes the index and the two values under the cursor as 16- or 32-bit
// words; the time read-out of the oldest record with option 0x8000 is zero.
TEST_F(SliderScreen, CursorOutputAndElapsedTime) {
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide);
    kq3w::HistSliderDesc d = Desc(wide ? 4 : 7);
    // Four points leave 3 gaps of 80 px, so point 1 is at x = 120; with seven it is at x = 80.
    // That is why the touch below differs.
    d.valueWidth = wide ? 2 : 1;
    d.dataType = wide ? DT_UINT32 : DT_UINT16;
    d.options = HS_CURSOR | HS_CURSOR_OUT | HS_REFERENCE | HS_TIME | HS_ELAPSED;
    d.refBytes = wide ? 16 : 14;
    d.outDesc = 0;
    d.refDesc = 1;
    ASSERT_TRUE(Open(d, [&] {
      Ring(10, wide ? 16 : 16);
      for (uint32_t k = 0; k < 3; ++k) Append(k, wide);
      // The reference words count up from 7. Point 1 is word 1 = 8 in the 16-bit form. In the
      // 32-bit form it is words 2 and 3, 9 and 10, with the lower word first.
      uint16_t* w = Words();
      for (uint16_t i = 0; i < 8; ++i) w[kRefAt + i] = uint16_t(7 + i);
    }, {WordDesc(kOutAt, wide ? 6 : 3, dad::ACCESS_WRITE), WordDesc(kRefAt, wide ? 8 : 7, dad::ACCESS_READ)}));
    HistSliderState& s = St();
    EXPECT_EQ(s.points, wide ? 4 : 7);
    Touch(wide ? 120 : 80);  // point 1
    EXPECT_EQ(s.cursorIndex, 1);
    // Going to record 0 makes its values simply 100 i or 70000 + i, and also makes the elapsed
    // time zero.
    Scroll(20);  // the oldest
    tsupport::DrawnTexts().clear();
    // The output words are checked after a draw, which follows both the cursor move and the record
    // change.
    Draw();
    const uint16_t* w = Words();
    if (wide) {
      uint32_t out[3];
      std::memcpy(out, w + kOutAt, sizeof out);
      EXPECT_EQ(out[0], 1u);
      EXPECT_EQ(out[1], 70001u);
      EXPECT_EQ(out[2], (10u << 16) | 9u) << "the reference's second 32-bit value";
    } else {
      EXPECT_EQ(w[kOutAt], 1);
      EXPECT_EQ(w[kOutAt + 1], 100);
      EXPECT_EQ(w[kOutAt + 2], 8);
    }
    EXPECT_EQ(DrawnIn(d.timeRect.data()), u"00:00");
    // One fixture object serves every pass of the loop, so the screen is taken down and set up
    // again by hand. Ending on SetUp leaves a live fixture for the framework's own TearDown.
    TearDown();
    SetUp();
  }
}

// n = 1: one point at the plot's left with X low; n past the record is cut to the values it
// holds; n = 0 draws no curve and the cursor stays at index 0.
TEST_F(SliderScreen, PointCountsAtTheEdges) {
  for (const uint16_t n : {1, 200, 0}) {
    SCOPED_TRACE(n);
    kq3w::HistSliderDesc d = Desc(n);
    d.options = HS_CURSOR | HS_X_BOX | HS_X_NUMBERS | HS_MARKERS | HS_LINES;
    d.xBox = {220, 202, 300, 218};
    d.xText = {222, 204, 298, 216};
    ASSERT_TRUE(Open(d, [&] {
      Ring(10);
      Append(0);
    }));
    HistSliderState& s = St();
    // The record holds 16 bytes, which is eight 16-bit values, so 200 points are cut to 8.
    EXPECT_EQ(s.points, n == 200 ? 8 : n);
    Touch(200);
    // Eight points leave gaps of 240 / 7 = 34.3 px. Point 4 is near 177 and point 5 near 211, so a
    // touch at 200 takes 5. With one point or none the index is 0.
    EXPECT_EQ(s.cursorIndex, n == 200 ? 5 : 0) << "points 34 px apart: 200 is nearer to 211";
    tsupport::DrawnTexts().clear();
    const plat::Frame f = Draw();
    if (n == 1) {
      // Value 0 of record 0 is 0, the low end of the scale, so its pixel is on the plot's bottom
      // line, y = 180.
      EXPECT_EQ(f.At(40, 180 - 0), plat::Rgb565ToRgb888(kPen0)) << "the single point at the left";
      const std::u16string x = DrawnIn(d.xText.data());
      EXPECT_EQ(x.substr(0, 2), u"X:");
      EXPECT_EQ(x.back(), u'0') << "X low";
    }
    TearDown();
    SetUp();
  }
}

TEST_F(SliderScreen, Goldens) {
  kq3w::HistSliderDesc d = Desc();
  d.options = HS_MARKERS | HS_LINES | HS_X_NUMBERS | HS_Y_NUMBERS | HS_H_GRID | HS_V_GRID | HS_CURSOR | HS_X_BOX |
              HS_REFERENCE | HS_DATE | HS_TIME;
  d.colours0 = {0xF800, 0xFC00, 0xFFE0, 0x07E0, 0x07FF, 0x001F, 0xF81F};
  d.colours1 = std::vector<uint16_t>(7, 0x8410);
  d.pens[0].markerSize = 5;
  d.pens[1].markerSize = 3;
  d.pens[1].dashStyle = 2;
  d.pens[0].readoutMode = 1;
  d.pens[0].box = {220, 186, 300, 200};
  d.pens[0].text = {222, 188, 298, 198};
  d.xBox = {220, 202, 300, 218};
  d.xText = {222, 204, 298, 216};
  d.refBytes = 14;
  d.refDesc = 0;
  d.xScale.majors = 6, d.yScale.majors = 4;
  ASSERT_TRUE(Open(d, [&] {
    Ring(10);
    for (uint32_t k = 0; k < 4; ++k) Append(k);
    uint16_t* w = Words();
    const uint16_t ref[7] = {400, 380, 330, 300, 330, 380, 400};
    std::memcpy(w + kRefAt, ref, sizeof ref);
  }, {WordDesc(kRefAt, 7, dad::ACCESS_READ)}));
  Touch(125);
  // 125 lies between the points at 80 + 40 = 120 and 160 and is nearer to 120, which is index 2.
  EXPECT_EQ(St().cursorIndex, 2);
  tsupport::DrawnTexts().clear();
  const plat::Frame f = Draw();
  // The newest record is 3, and its point 2 holds 100 x 2 + 10 x 3 = 230.
  EXPECT_EQ(DrawnIn(d.pens[0].text.data()), u"Y:230");
  tsupport::CheckGoldenFrame(SLIDER_GOLDEN_DIR, "slider_markers_lines", f);
  // Plain pixels in the pen colour, no per-point colours.
  kq3w::HistSliderDesc p = Desc();
  p.colours0 = d.colours0;
  // The second picture needs a new screen, so the first is closed before Open is called again.
  TearDown();
  SetUp();
  ASSERT_TRUE(Open(p, [&] {
    Ring(10);
    Append(3);
  }));
  const plat::Frame g = Draw();
  for (uint32_t i = 0; i < 7; ++i) {
    // Record 3 holds 100 i + 30. Point 0 is 30 x 160 / 800 = 6 px above the bottom, y = 174, and
    // point 6 with 630 is 126 px above it, y = 54.
    const int32_t y = 180 - int32_t((100 * i + 30) * 160 / 800);
    EXPECT_EQ(g.At(40 + 40 * i, uint32_t(y)), plat::Rgb565ToRgb888(kPen0)) << i;
  }
  tsupport::CheckGoldenFrame(SLIDER_GOLDEN_DIR, "slider_pixels", g);
}

}  // namespace
