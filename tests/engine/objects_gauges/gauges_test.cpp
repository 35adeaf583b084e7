// Bar graph, arc bar and scale through their methods, drawn headless with the calls recorded.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../text_frames/frame_env.h"
#include "engine/core/engine_state.h"
#include "engine/core/scr_origin.h"
#include "engine/objects/gauges.h"
#include "engine/objects/obj_conventions.h"
#include "engine/text/scales.h"
#include "graphics/gq_text.h"
#include "support/frame_hash.h"
#include "kq3_obj_bar.h"
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace {

using frametest::Call;
using frametest::calls;
using frametest::CallsOf;

// The first word of an engine string is its length and the characters follow, one to a word. Each
// is cut to a char, which is enough for the digits, signs and percent marks compared here.
std::string Text(const uint16_t* s) {
  std::string out;
  for (uint16_t i = 0; i < s[0]; ++i) out += char(s[1 + i]);
  return out;
}
// Strings have no place in a Call, so they are kept here in the order of the text calls. Clearing
// calls does not clear this list, and a test that counts texts has to empty both.
std::vector<std::string> texts;
void RecTextH(int32_t x, int32_t y, const uint16_t* s, int32_t sp) {
  calls.push_back({"texth", {x, y}});
  texts.push_back(Text(s));
  gqDrawText_H(x, y, s, sp);
}
void RecTextV(int32_t x, int32_t y, const uint16_t* s) {
  calls.push_back({"textv", {x, y}});
  texts.push_back(Text(s));
  gqDrawText_V(x, y, s);
}

// A zeroed configuration record filled by offset. Put and Rect return the record so that writes
// can be chained, and the type of the value sets how many bytes are written. Offsets are not
// checked against the size, so the size passed in must cover the highest field used.
struct Cfg {
  std::vector<uint8_t> b;
  explicit Cfg(size_t n, uint16_t type) : b(n, 0) { Put<uint16_t>(0, type); }
  template <typename T>
  Cfg& Put(size_t at, T v) {
    std::memcpy(b.data() + at, &v, sizeof v);
    return *this;
  }
  Cfg& Rect(size_t at, int32_t l, int32_t t, int32_t r, int32_t bo) {
    return Put(at, l).Put(at + 4, t).Put(at + 8, r).Put(at + 12, bo);
  }
};

// The tests call the objects' own functions directly instead of going through the method table.
// They share one state area, so a case begins with its Init call to drop what the previous one
// left there.
class Gauges : public frametest::FrameEnv {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(FrameEnv::SetUp());
    Engine.gqDrawText_H = frametest::Word(RecTextH);
    Engine.gqDrawText_V = frametest::Word(RecTextV);
    Engine.gqSetTextStyle = frametest::Word(gqSetTextStyle);
    texts.clear();
  }
  void TearDown() override {
    // A changed screen origin would shift the coordinates in the tests that follow, so it is put
    // back to 0, 0.
    int32_t x = 0, y = 0;
    SwapScrOrigin(&x, &y);
    FrameEnv::TearDown();
  }
  uint8_t state_[256] = {};
};

// A bar over 0..100 of length 50 in a bar rectangle 80 pixels each way (taller than the length).
constexpr int32_t L = 20, T = 30, R = 99, B = 109, kLen = 50;
// Each colour field has its own value, so a recorded colour tells which field it came from: 0x1111
// the background, 0x2222 and 0x3333 the normal pair, 0x4444 and 0x5555 the high pair, 0x6666 and
// 0x7777 the low pair. The reference is 40, the limits are 80 and 20, and the range 0 to 100 over
// 50 pixels makes one pixel worth two units.
Cfg BarCfg(uint8_t dir, uint8_t flags) {
  Cfg c(BAR_GRAPH_CONFIG_SIZE, OBJ_BAR_GRAPH);
  c.Rect(4, 0, 0, 200, 200).Rect(0x14, 10, 20, 110, 120).Rect(0x30, L, T, R, B);
  c.Put<uint16_t>(0x40, 0x1111).Put<uint16_t>(0x42, 0x2222).Put<uint16_t>(0x44, 0x3333);
  c.Put<uint16_t>(0x46, 0x4444).Put<uint16_t>(0x48, 0x5555).Put<uint16_t>(0x4a, 0x6666).Put<uint16_t>(0x4c, 0x7777);
  c.Put<uint8_t>(0x4f, dir).Put<uint8_t>(0x50, 0).Put<uint8_t>(0x51, flags);
  c.Put<int32_t>(0x54, 40).Put<int32_t>(0x58, 80).Put<int32_t>(0x5c, 20);
  c.Put<int32_t>(0x60, 0).Put<int32_t>(0x64, 100).Put<uint16_t>(0x6c, kLen).Put<uint8_t>(0x6e, 1);
  return c;
}

struct R4 {
  int32_t l, t, r, b;
};

// Runs the four directions, with and without the reference mode, at an empty bar, one pixel, the
// reference and a full bar. These are the places where an error of one pixel in the shared edge
// would show.
TEST_F(Gauges, BarRectanglesByDirectionModeAndPosition) {
  const int32_t ref = 20;  // reference value 40 of 0..100 over 50 pixels
  for (int dir = 0; dir < 4; ++dir)
    for (bool refMode : {false, true})
      for (int32_t p : {0, 1, ref, kLen}) {
        SCOPED_TRACE("dir " + std::to_string(dir) + " ref " + std::to_string(refMode) + " p " + std::to_string(p));
        Cfg c = BarCfg(uint8_t(dir), refMode ? 0x80 : 0);
        Init_BarGraph(c.b.data(), state_);
        // Two units to a pixel, so p pixels come from the value 2 * p: 20 pixels from 40.
        const uint32_t v = uint32_t(p * 2);
        // Init runs for each case, so even the value 0 counts as a first arrival and is answered
        // with a redraw.
        EXPECT_EQ(Notify_BarGraph(c.b.data(), state_, EV_DATA, &v, 4), REDRAW_FLAGS_100008);
        calls.clear();
        DrawBarGraphValue(c.b.data(), state_);
        std::vector<R4> clears, fills;
        // Only the corners are kept for the comparison. The fifth argument is the colour, checked
        // at the end of the loop.
        for (const Call& k : CallsOf("clear")) clears.push_back({k.args[0], k.args[1], k.args[2], k.args[3]});
        for (const Call& k : CallsOf("fill")) fills.push_back({k.args[0], k.args[1], k.args[2], k.args[3]});
        std::vector<R4> wantClear, wantFill;
        const R4 whole{L, T, R, B};
        if (!refMode) {
          // Filled and cleared parts meet without overlap or gap. In direction 0 with p = 20 the
          // clear covers rows 30 to 89 and the fill rows 90 to 109, which is 20 rows. At 0 and at
          // the full length only one of the two calls is made.
          if (p == 0) wantClear = {whole};
          else if (p >= kLen) wantFill = {whole};
          else if (dir == 0) wantClear = {{L, T, R, B - p}}, wantFill = {{L, B - p + 1, R, B}};
          else if (dir == 1) wantClear = {{L, T + p, R, B}}, wantFill = {{L, T, R, T + p - 1}};
          else if (dir == 2) wantClear = {{L, T, R - p, B}}, wantFill = {{R - p + 1, T, R, B}};
          else wantClear = {{L + p, T, R, B}}, wantFill = {{L, T, L + p - 1, B}};
        } else {
          // In reference mode the whole rectangle is cleared first and the part between reference
          // and value is filled over it. At the reference itself there is nothing to fill.
          wantClear = {whole};
          R4 f{};
          if (p > ref) {
            // Direction 0 with p = 50: rows 109 - 50 + 1 = 60 to 109 - 20 = 89, which is 30 rows.
            f = dir == 0 ? R4{L, B - p + 1, R, B - ref} : dir == 1 ? R4{L, T + ref, R, T + p - 1}
              : dir == 2 ? R4{R - p + 1, T, R - ref, B} : R4{L + ref, T, L + p - 1, B};
            wantFill = {f};
          } else if (p < ref) {
            // Below the reference the fill begins on the same row 89 and runs the other way. With
            // p = 1 it ends at 109 - 1 - 1 = 107, which is 19 rows.
            f = dir == 0 ? R4{L, B - ref, R, B - p - 1} : dir == 1 ? R4{L, T + p + 1, R, T + ref}
              : dir == 2 ? R4{R - ref, T, R - p - 1, B} : R4{L + p + 1, T, L + ref, B};
            wantFill = {f};
          }
          // |p - r| pixels, the reference row or column included.
          for (const R4& g : wantFill) {
            const int32_t span = dir <= 1 ? g.b - g.t + 1 : g.r - g.l + 1;
            EXPECT_EQ(span, std::abs(p - ref));
          }
        }
        // R4 has no comparison of its own. The sizes are compared first, so that the loop can
        // index both lists.
        auto same = [](const std::vector<R4>& a, const std::vector<R4>& b) {
          if (a.size() != b.size()) return false;
          for (size_t i = 0; i < a.size(); ++i)
            if (a[i].l != b[i].l || a[i].t != b[i].t || a[i].r != b[i].r || a[i].b != b[i].b) return false;
          return true;
        };
        EXPECT_TRUE(same(clears, wantClear)) << frametest::Show(calls);
        EXPECT_TRUE(same(fills, wantFill)) << frametest::Show(calls);
        for (const Call& k : CallsOf("clear")) EXPECT_EQ(k.args[4], 0x1111);
      }
}

// The first background and pattern set during the draw show which of the three colour pairs was
// chosen. A value equal to a limit already takes the outer pair.
TEST_F(Gauges, LimitColourPairs) {
  struct Row {
    int32_t low, high, value;
    int bk, pattern;
  };
  // When the limits are crossed, 60 satisfies both tests, at or below low 60 and at or above high
  // 40. The expected low pair shows that the low limit wins.
  const Row rows[] = {
      {20, 80, 50, 0x3333, 0x2222},  // within
      {20, 80, 20, 0x7777, 0x6666},  // at low
      {20, 80, 10, 0x7777, 0x6666},
      {20, 80, 80, 0x5555, 0x4444},  // at high
      {20, 80, 95, 0x5555, 0x4444},
      {60, 40, 60, 0x7777, 0x6666},  // low not below high: up to low the low pair
      {60, 40, 61, 0x5555, 0x4444},  // all others the high pair
      {60, 40, 30, 0x7777, 0x6666},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.low) + "/" + std::to_string(row.high) + " v " + std::to_string(row.value));
    // Flag 0x20 switches the range colours on. The last part of this test leaves it off, and 95
    // then keeps the normal pair although it lies above the high limit of 80.
    Cfg c = BarCfg(0, 0x20);
    c.Put<int32_t>(0x58, row.high).Put<int32_t>(0x5c, row.low);
    Init_BarGraph(c.b.data(), state_);
    Notify_BarGraph(c.b.data(), state_, EV_DATA, &row.value, 4);
    calls.clear();
    DrawBarGraphValue(c.b.data(), state_);
    ASSERT_FALSE(CallsOf("bk").empty());
    EXPECT_EQ(CallsOf("bk")[0].args[0], row.bk);
    EXPECT_EQ(CallsOf("fillstyle")[0].args[1], row.pattern);
  }
  // Without range colours the normal pair.
  Cfg c = BarCfg(0, 0);
  Init_BarGraph(c.b.data(), state_);
  const uint32_t v = 95;
  Notify_BarGraph(c.b.data(), state_, EV_DATA, &v, 4);
  calls.clear();
  DrawBarGraphValue(c.b.data(), state_);
  EXPECT_EQ(CallsOf("bk")[0].args[0], 0x3333);
}

// With flag 0x80 the percentage is measured from the reference 40, and each side has its own span.
// Below it 40 units are the full -100, so 20 gives -50. Above it 60 units are the full 100, so 70
// gives 30 / 60 = 50. Without the flag it runs over the whole range and 150 is cut to 100.
TEST_F(Gauges, PercentageTextAndPlace) {
  struct Row {
    uint8_t dir, flags;
    int32_t value;
    const char* text;
  };
  const Row rows[] = {
      {3, 0x10, 50, "50%"}, {3, 0x10, 150, "100%"}, {0, 0x10, 0, "0%"},
      {3, 0x90, 40, "0%"},    // at the reference
      {3, 0x90, 0, "-100%"},  // reference below: -100..0
      {3, 0x90, 20, "-50%"},  {3, 0x90, 70, "50%"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    Cfg c = BarCfg(row.dir, row.flags);
    Init_BarGraph(c.b.data(), state_);
    Notify_BarGraph(c.b.data(), state_, EV_DATA, &row.value, 4);
    calls.clear(), texts.clear();
    DrawBarGraphValue(c.b.data(), state_);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], row.text);
    const int32_t n = int32_t(std::strlen(row.text)), w = 8, h = 12;  // font 1
    // Directions 0 and 1 write the text downwards, so the characters add up in height and the
    // width is that of one. "0%" starts at (119 - 8) / 2 = 55 and (139 - 24) / 2 = 57.
    if (row.dir <= 1) {
      EXPECT_EQ(CallsOf("textv")[0].args, (std::vector<int32_t>{(L + R - w) / 2, (T + B - n * h) / 2}));
    } else {
      // Across the bar the character widths add up: "50%" is 24 pixels wide and starts at (119 -
      // 24) / 2 = 47, with its top at (139 - 12) / 2 = 63.
      EXPECT_EQ(CallsOf("texth")[0].args, (std::vector<int32_t>{(L + R - n * w) / 2, (T + B - h) / 2}));
    }
    if ((row.flags & 0x80) && row.value == 40) {
      EXPECT_TRUE(CallsOf("fill").empty());  // blank bar
    }
  }
}

// The number drawn is the smallest of the delivered count, the maximum in the record and a fixed
// ceiling. The ceiling is the 12 markers a record holds, or 11 when the values are 32 bits wide,
// because the count and 11 values already take 4 + 44 = 48 bytes.
TEST_F(Gauges, MarkerCountsPolygonsAndFills) {
  struct Row {
    bool words32;
    uint8_t recordMax;
    uint32_t count;
    int drawn;
  };
  const Row rows[] = {{false, 5, 0, 0}, {false, 5, 3, 3}, {false, 5, 9, 5}, {false, 200, 200, 12},
                      {true, 12, 11, 11}, {true, 12, 40, 11}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.count) + " of " + std::to_string(row.recordMax));
    Cfg c = BarCfg(0, row.words32 ? 1 : 0);
    // The first marker record starts at 0xa8 with its maximum, and the anchor is at + 4 and + 6.
    // The markers follow at + 0x18, 12 bytes each, so one record is 24 + 12 * 12 = 168 bytes long.
    // The shape test adds that 168 to reach the second record.
    c.Put<uint8_t>(0x6f, 1).Put<uint8_t>(0xa8, row.recordMax).Put<int16_t>(0xa8 + 4, 10).Put<int16_t>(0xa8 + 6, 100);
    for (int j = 0; j < 12; ++j) {
      const size_t e = 0xa8 + 0x18 + 12 * size_t(j);
      c.Put<uint8_t>(e, uint8_t(j % 4)).Put<uint16_t>(e + 4, 0x0101).Put<uint16_t>(e + 6, 0xA000);
      c.Put<uint16_t>(e + 8, 0xB000).Put<uint16_t>(e + 10, 0xC000);
    }
    Init_BarGraph(c.b.data(), state_);
    const uint32_t v = 40;
    Notify_BarGraph(c.b.data(), state_, EV_DATA, &v, 4);
    uint8_t block[MARKER_BLOCK_SIZE + 8] = {};
    std::vector<uint32_t> values;
    for (int j = 0; j < 23; ++j) values.push_back(uint32_t(20 + 10 * (j % 3)));  // below, equal, above 40
    if (row.words32) {
      // The width of the words sets both the size of the count and the place of the first value:
      // at byte 4 for 32-bit words, at byte 2 for 16-bit words.
      std::memcpy(block, &row.count, 4);
      for (int j = 0; j < 11; ++j) std::memcpy(block + 4 + 4 * j, &values[size_t(j)], 4);
    } else {
      const uint16_t n16 = uint16_t(row.count);
      std::memcpy(block, &n16, 2);
      for (int j = 0; j < 23; ++j) {
        const uint16_t x = uint16_t(values[size_t(j)]);
        std::memcpy(block + 2 + 2 * j, &x, 2);
      }
    }
    // Event 22 delivers the values of the first marker record and event 23 those of the second.
    // They pair with the last argument of DrawBarGraphMarkers, 0 and 1.
    EXPECT_EQ(Notify_BarGraph(c.b.data(), state_, 22, block, sizeof block), REDRAW_FLAGS_20000);
    calls.clear();
    DrawBarGraphMarkers(c.b.data(), state_, 0);
    const auto polys = CallsOf("poly"), bks = CallsOf("bk");
    ASSERT_EQ(int(polys.size()), row.drawn);
    for (int j = 0; j < row.drawn; ++j) {
      // A marker moves by the same arithmetic as the bar: 20 is 20 * 50 / 100 = 10 pixels, which
      // lifts the tip from 100 to 90.
      const int32_t p = int32_t(values[size_t(j)]) * kLen / 100;
      // The tip at the anchor moved up by p; fill by the bar value against the marker.
      EXPECT_EQ(polys[size_t(j)].args[1], 3);
      EXPECT_EQ(polys[size_t(j)].args[2], 10);
      EXPECT_EQ(polys[size_t(j)].args[3], 100 - p);
      // The colour follows from the bar's value of 40 seen from the marker: the third colour when
      // the bar is above the marker, the second when they are equal, the first when it is below.
      const int cmp = values[size_t(j)] < 40 ? 1 : values[size_t(j)] == 40 ? 0 : -1;
      EXPECT_EQ(bks[size_t(j)].args[0], cmp < 0 ? 0xA000 : cmp == 0 ? 0xB000 : 0xC000);
      // The first argument of the polygon call is its point count: two kinds of triangle, then a
      // four-pointed and a five-pointed shape.
      const int shape = j % 4, points[] = {3, 3, 4, 5};
      EXPECT_EQ(polys[size_t(j)].args[0], points[shape]);
    }
  }
}

// Pins the outlines point by point, relative to the tip. The numbers fall into four groups of
// five, one group for each way of pointing. The fifth number in a group, and those from 20 on,
// have no outline and must draw nothing.
TEST_F(Gauges, MarkerShapeTableAndShapesWithoutPoints) {
  const std::vector<std::vector<int>> want = {
      {0, 0, -4, 9, 4, 9}, {0, 0, -4, 14, 4, 14}, {0, 0, -4, 8, 0, 16, 4, 8}, {0, 0, -4, 8, -4, 14, 4, 14, 4, 8}, {},
      {0, 0, 4, -9, -4, -9}, {0, 0, 4, -14, -4, -14}, {0, 0, 4, -8, 0, -16, -4, -8}, {0, 0, 4, -8, 4, -14, -4, -14, -4, -8}, {},
      {0, 0, -9, -4, -9, 4}, {0, 0, -14, -4, -14, 4}, {0, 0, -8, -4, -16, 0, -8, 4}, {0, 0, -8, -4, -14, -4, -14, 4, -8, 4}, {},
      {0, 0, 9, 4, 9, -4}, {0, 0, 14, 4, 14, -4}, {0, 0, 8, 4, 16, 0, 8, -4}, {0, 0, 8, 4, 14, 4, 14, -4, 8, -4}, {},
      {}, {}};
  for (size_t shape = 0; shape < want.size(); ++shape) {
    SCOPED_TRACE("shape " + std::to_string(shape));
    Cfg c = BarCfg(3, 0);
    c.Put<uint8_t>(0xa8 + 168, 1).Put<int16_t>(0xa8 + 168 + 4, 50).Put<int16_t>(0xa8 + 168 + 6, 60);
    // The last row stands for 255, the largest number the byte can hold. It checks that a number
    // far past the table is not used to index it.
    c.Put<uint8_t>(0xa8 + 168 + 0x18, uint8_t(shape == 21 ? 255 : shape));
    Init_BarGraph(c.b.data(), state_);
    const uint32_t v = 0;
    Notify_BarGraph(c.b.data(), state_, EV_DATA, &v, 4);
    // One marker with value 0, which shifts the tip by nothing. The tip therefore lies on the
    // anchor, and taking off 50 and 60 below leaves the bare outline.
    const uint16_t block[2] = {1, 0};
    EXPECT_EQ(Notify_BarGraph(c.b.data(), state_, 23, block, 4), REDRAW_FLAGS_40000);
    calls.clear();
    DrawBarGraphMarkers(c.b.data(), state_, 1);
    const auto polys = CallsOf("poly");
    if (want[shape].empty()) {
      EXPECT_TRUE(polys.empty());
      continue;
    }
    ASSERT_EQ(polys.size(), 1u);
    std::vector<int> got;
    // The points start at the third argument, after the point count and one further number, as x
    // and y in turn.
    for (size_t i = 2; i < polys[0].args.size(); i += 2) got.push_back(polys[0].args[i] - 50), got.push_back(polys[0].args[i + 1] - 60);
    EXPECT_EQ(got, want[shape]);
  }
}

// Sets down the answer to each event and that a repeated block is answered with no redraw. The
// long block is cut to what the state keeps, so its repeat compares equal as well.
TEST_F(Gauges, BarNotifyResultsAndCutDeliveries) {
  Cfg c = BarCfg(0, 0x04);
  c.Put<uint8_t>(0x70 + 0x14, 8);  // scale numbers from the device
  Init_BarGraph(c.b.data(), state_);
  const uint32_t v = 0;
  EXPECT_EQ(Notify_BarGraph(c.b.data(), state_, EV_DATA, &v, 4), REDRAW_FLAGS_100008);  // first arrival
  EXPECT_EQ(Notify_BarGraph(c.b.data(), state_, EV_DATA, &v, 4), REDRAW_NONE);
  calls.clear();
  DrawBarGraphValue(c.b.data(), state_);
  // The value has arrived, but the range it is measured in is to come from the device too. Without
  // it a length cannot be worked out, and nothing is drawn.
  EXPECT_TRUE(calls.empty());  // the range block has not arrived
  uint8_t big[200];
  std::memset(big, 0x7F, sizeof big);
  EXPECT_EQ(Notify_BarGraph(c.b.data(), state_, 21, big, sizeof big), REDRAW_FULL);
  EXPECT_EQ(Notify_BarGraph(c.b.data(), state_, 21, big, sizeof big), REDRAW_NONE);
  EXPECT_EQ(Notify_BarGraph(c.b.data(), state_, 22, big, sizeof big), REDRAW_FLAGS_20000);
  EXPECT_EQ(Notify_BarGraph(c.b.data(), state_, 23, big, sizeof big), REDRAW_FLAGS_40000);
  EXPECT_EQ(Notify_BarGraph(c.b.data(), state_, 11, big, sizeof big), REDRAW_VALUE);
  EXPECT_EQ(Notify_BarGraph(c.b.data(), state_, 11, big, sizeof big), REDRAW_NONE);
  EXPECT_EQ(Notify_BarGraph(c.b.data(), state_, 99, nullptr, 0), REDRAW_VALUE);
  // The state behind the second marker block is untouched by the long deliveries.
  const auto* st = reinterpret_cast<const BarGraphState*>(state_);
  // The fixture starts with a zeroed state area, and the long blocks are filled with 0x7F. A zero
  // just behind the structure shows that no copy ran over its end.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(st + 1)[0], 0);
  Cfg d = BarCfg(0, 0);
  Init_BarGraph(d.b.data(), state_);
  // The same event gets a different answer when the configuration does not take its range from the
  // device, so the answer depends on the flags and not only on the block.
  EXPECT_EQ(Notify_BarGraph(d.b.data(), state_, 21, big, 16), REDRAW_FLAGS_11008);
}

// The rows are a direction outside 0 to 3, a length of zero, a reversed range and a range without
// span. What is drawn is left open. The demand is only that clears and fills keep within the bar's
// rectangle.
TEST_F(Gauges, HostileBarConfigurationsStayInsideTheBar) {
  struct Row {
    uint8_t dir;
    uint16_t length;
    int32_t empty, full;
  };
  const Row rows[] = {{7, kLen, 0, 100}, {0, 0, 0, 100}, {2, kLen, 100, 0}, {1, kLen, 5, 5}};
  for (const Row& row : rows) {
    SCOPED_TRACE("dir " + std::to_string(row.dir) + " length " + std::to_string(row.length));
    Cfg c = BarCfg(row.dir, 0x10);
    c.Put<uint16_t>(0x6c, row.length).Put<int32_t>(0x60, row.empty).Put<int32_t>(0x64, row.full);
    Init_BarGraph(c.b.data(), state_);
    const uint32_t v = 60;
    Notify_BarGraph(c.b.data(), state_, EV_DATA, &v, 4);
    calls.clear();
    Draw_BarGraph(c.b.data(), state_, 8);
    for (const char* what : {"clear", "fill"})
      for (const Call& k : CallsOf(what)) {
        EXPECT_GE(k.args[0], L);
        EXPECT_GE(k.args[1], T);
        EXPECT_LE(k.args[2], R);
        EXPECT_LE(k.args[3], B);
      }
  }
}

// The value-to-length arithmetic: limits, reversed range, zero span.
TEST_F(Gauges, BarPositionArithmetic) {
  struct Row {
    int32_t empty, full;
    uint32_t value;
    int32_t want;
  };
  // The result is rounded down: 33 * 50 / 100 = 16.5 gives 16, and 99 gives 49, so only the full
  // value reaches 50. Values past the end are cut to the length. A reversed or empty range gives
  // 0, which also avoids a division by zero. From -100 to 100 the value 0 is 100 of 200 units,
  // hence 25.
  const Row rows[] = {{0, 100, 0, 0}, {0, 100, 100, 50}, {0, 100, 150, 50}, {0, 100, 33, 16},
                      {0, 100, 99, 49}, {100, 0, 50, 0}, {40, 40, 40, 0}, {-100, 100, 0, 25}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.empty) + ".." + std::to_string(row.full) + " v " + std::to_string(row.value));
    Cfg c = BarCfg(0, 0);
    // Type 3 is a signed 32-bit number. The row that starts at -100 needs it, since an unsigned
    // reading would make that a huge positive limit.
    c.Put<uint8_t>(0x50, 3).Put<int32_t>(0x60, row.empty).Put<int32_t>(0x64, row.full);
    Init_BarGraph(c.b.data(), state_);
    EXPECT_EQ(BarGraphPosition(c.b.data(), state_, row.value, kLen), row.want);
  }
}

// Values travel as 32-bit words and the type decides how many bits count and whether the top one
// is a sign. Type 0 looks at 16 bits, so 0x1FFFF equals 0xFFFF. Type 2 reads 0xFFFF as -1, and
// type 19 reads 0x80 as -128. Types 7 and 12 are not ordered here and give 0 even for 1 and 2.
TEST_F(Gauges, CompareValuesByDataType) {
  struct Row {
    uint8_t type;
    uint32_t a, b;
    int32_t want;
  };
  const float f1 = -1.5f, f2 = 2.0f;
  uint32_t b1, b2;
  // The floats are passed as their bit patterns. A cast would convert -1.5 to an integer and lose
  // the value under test.
  std::memcpy(&b1, &f1, 4), std::memcpy(&b2, &f2, 4);
  const Row rows[] = {{0, 0x1FFFF, 0xFFFF, 0}, {2, 0xFFFF, 1, -1}, {0, 0xFFFF, 1, 1}, {3, 0xFFFFFFFF, 0, -1},
                      {1, 0xFFFFFFFF, 0, 1},  {18, 0x1FF, 0x0FF, 0}, {19, 0x80, 0x7F, -1}, {6, b1, b2, -1},
                      {20, 0x8005, 0x0003, -1}, {4, 0x0010, 0x0009, 1}, {7, 1, 2, 0}, {12, 1, 2, 0}};
  for (const Row& row : rows) EXPECT_EQ(CompareValues_byDataType(row.type, row.a, row.b), row.want) << int(row.type);
}

// ---- Arc bar ----------------------------------------------------------------------------------

Cfg ArcCfg(float sweep, uint8_t flags) {
  Cfg c(LINEAR_METER_CONFIG_SIZE, OBJ_LINEAR_METER);
  c.Rect(4, 0, 0, 300, 300).Put<uint32_t>(0x1c, 0x0000).Put<uint8_t>(0x20, 0);
  c.Put<uint16_t>(0x22, 0x0A0A).Put<uint16_t>(0x24, 0x0B0B).Put<uint16_t>(0x26, 0x0C0C);
  c.Put<int32_t>(0x28, 40).Put<int32_t>(0x2c, 60).Put<int32_t>(0x50, 90).Put<uint8_t>(0x55, 0).Put<uint8_t>(0x56, flags);
  c.Put<int32_t>(0x58, 0).Put<int32_t>(0x5c, 100).Put<int32_t>(0x60, 80).Put<int32_t>(0x64, 20);
  c.Put<uint16_t>(0x68, 0x0D0D).Put<uint16_t>(0x6a, 0x0E0E).Put<uint16_t>(0x6c, 0x0F0F).Put<uint16_t>(0x6e, 0x1010);
  c.Put<int32_t>(0x74, 150).Put<int32_t>(0x78, 150).Put<float>(0x90, sweep);
  return c;
}

// Builds the expected polygon call with MakeArcPolygon, so the tests check how an arc is divided
// into angles and colours, not the single corner points. The centre and the radii must match those
// in ArcCfg. The leading count and the 2 follow the argument order of a recorded polygon.
std::vector<int32_t> ArcPoly(int32_t start, int32_t extent) {
  static int16_t pts[2 * MAX_ARC_POLYGON_POINTS];
  const int32_t n = MakeArcPolygon(150, 150, start, extent, 40, 60, pts);
  std::vector<int32_t> v{n, 2};
  for (int32_t i = 0; i < 2 * n; ++i) v.push_back(pts[i]);
  return v;
}

// A segment runs from its start towards smaller angles. At 50 of 100 on a sweep of 180 the filled
// part goes from 90 to 0 and the rest from 0 to -90.
TEST_F(Gauges, ArcSegmentsByTheRules) {
  struct Row {
    const char* name;
    float sweep;
    uint8_t flags;
    uint32_t value;
    std::vector<std::array<int32_t, 3>> segments;  // start, extent, background colour
  };
  // In the segmented form the limits cut the filled part: 20 percent of 180 is 36 degrees and 80
  // percent is 144. The value 90 fills 162 degrees, split into 36, 108 and 18, and 18 stay empty.
  // Without segments the same 162 degrees take the high colour as a whole. The fraction of the
  // sweep is dropped, so half of 270.9 is 135.
  const Row rows[] = {
      {"mid", 180, 0, 50, {{0, 90, 0x0C0C}, {90, 90, 0x0A0A}}},
      {"sweep 270.9 as 270", 270.9f, 0, 50, {{-45, 135, 0x0C0C}, {90, 135, 0x0A0A}}},
      {"full end", 180, 0, 100, {{90, 180, 0x0A0A}}},
      {"empty", 180, 0, 0, {{90, 180, 0x0C0C}}},
      {"segmented above high", 180, 0x42, 90,
       {{90, 36, 0x1010}, {54, 108, 0x0A0A}, {-54, 18, 0x0E0E}, {-72, 18, 0x0C0C}}},
      {"segmented below low", 180, 0x42, 10, {{90, 18, 0x1010}, {72, 162, 0x0C0C}}},
      {"segmented within", 180, 0x42, 50, {{90, 36, 0x1010}, {54, 54, 0x0A0A}, {0, 90, 0x0C0C}}},
      {"plain with range colours above", 180, 0x40, 90, {{-72, 18, 0x0C0C}, {90, 162, 0x0E0E}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Cfg c = ArcCfg(row.sweep, row.flags);
    Init_LinearMeter(c.b.data(), state_);
    EXPECT_EQ(Notify_LinearMeter(c.b.data(), state_, EV_DATA, &row.value, 4), REDRAW_VALUE);
    calls.clear();
    Draw_LinearMeter(c.b.data(), state_, 8);
    const auto polys = CallsOf("poly"), bks = CallsOf("bk");
    ASSERT_EQ(polys.size(), row.segments.size()) << frametest::Show(calls);
    for (size_t i = 0; i < polys.size(); ++i) {
      // Order matters as well: segment i must be the i-th polygon, and the i-th background colour
      // belongs to it.
      EXPECT_EQ(polys[i].args, ArcPoly(row.segments[i][0], row.segments[i][1])) << "segment " << i;
      EXPECT_EQ(bks[i].args[0], row.segments[i][2]) << "segment " << i;
    }
  }
}

TEST_F(Gauges, ArcPercentageAndHostileSweeps) {
  Cfg c = ArcCfg(180, 0x10);
  c.Put<uint8_t>(0x57, 0).Rect(0x40, 130, 140, 170, 160);
  Init_LinearMeter(c.b.data(), state_);
  const uint32_t v = 25;
  Notify_LinearMeter(c.b.data(), state_, EV_DATA, &v, 4);
  calls.clear(), texts.clear();
  Draw_LinearMeter(c.b.data(), state_, 8);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], "25%");
  // The middle of the text rectangle is 150, 150. Three characters 6 pixels wide make 18, half of
  // which is 9, and half the height of 8 is 4.
  EXPECT_EQ(CallsOf("texth")[0].args, (std::vector<int32_t>{150 - 9, 150 - 4}));
  EXPECT_EQ(CallsOf("clear")[0].args, (std::vector<int32_t>{130, 140, 170, 160, 0}));
  // A sweep that is not a number, negative, far too large or zero must lead to no polygon at all.
  // Without that check such a value would go on into the angle arithmetic.
  for (float sweep : {std::nanf(""), -90.0f, 1e30f, 0.0f}) {
    Cfg h = ArcCfg(sweep, 0x42);
    Init_LinearMeter(h.b.data(), state_);
    Notify_LinearMeter(h.b.data(), state_, EV_DATA, &v, 4);
    calls.clear();
    Draw_LinearMeter(h.b.data(), state_, 8);
    EXPECT_TRUE(CallsOf("poly").empty()) << sweep;
  }
  // Start angles at the ends of the 32-bit range draw the arcs of the same angle within a turn.
  const uint32_t high = 90;
  auto polysAt = [&](int32_t start) {
    Cfg a = ArcCfg(180, 0x42);
    a.Put<int32_t>(0x50, start);
    Init_LinearMeter(a.b.data(), state_);
    Notify_LinearMeter(a.b.data(), state_, EV_DATA, &high, 4);
    calls.clear();
    Draw_LinearMeter(a.b.data(), state_, 8);
    std::vector<std::vector<int32_t>> out;
    for (const auto& call : CallsOf("poly")) out.push_back(call.args);
    return out;
  };
  for (int32_t start : {INT32_MIN, INT32_MIN + 45, INT32_MAX}) {
    SCOPED_TRACE(start);
    const auto got = polysAt(start);
    // Checked apart from the comparison, because two empty lists would be equal too and the test
    // would pass without a single arc.
    EXPECT_EQ(got.size(), 4u);
    // The remainder keeps its sign: INT32_MIN becomes -128 and INT32_MAX becomes 127. The object
    // has to reduce the start before it subtracts extents, since INT32_MIN less any angle leaves
    // the 32-bit range.
    EXPECT_EQ(got, polysAt(int32_t(int64_t(start) % 360)));
  }
  Cfg z = ArcCfg(180, 0);
  z.Put<int32_t>(0x28, 0);  // no first radius: no band
  Init_LinearMeter(z.b.data(), state_);
  Notify_LinearMeter(z.b.data(), state_, EV_DATA, &v, 4);
  calls.clear();
  Draw_LinearMeter(z.b.data(), state_, 8);
  EXPECT_TRUE(CallsOf("poly").empty());
}

// ---- Scale ------------------------------------------------------------------------------------

TEST_F(Gauges, ScaleDeviceBlocks) {
  Cfg c(SCALE_CONFIG_SIZE, OBJ_SCALE);
  c.Rect(4, 0, 0, 300, 100).Rect(0x14, 10, 10, 210, 40).Put<uint8_t>(0x14 + 0x14, 0x20);
  c.Put<int32_t>(0x44, 8).Put<int32_t>(0x48, 4).Put<uint8_t>(0x4c, 1);
  Init_Scale(c.b.data(), state_);
  // A view of the live state, so the checks in the loop see the result of each delivery without
  // fetching it again.
  const auto* st = reinterpret_cast<const ScaleState*>(state_);
  calls.clear();
  Draw_Scale(c.b.data(), state_, 0);
  // The scale's numbers come from the device in this configuration, and nothing may be drawn with
  // the placeholder values from init.
  EXPECT_TRUE(calls.empty());  // waiting for the block
  struct Row {
    std::array<int32_t, 4> block;
    int32_t result, low, high, intervals, minor;
  };
  // The rows build on one another, as the state is not initialised in between. The stored block is
  // put in order: a count of 5 gives 4 intervals, counts are held between 1 and 100, and limits
  // sent as 100, 0 are kept as 0, 100. A repeat is compared with that stored form, so {5, 4, 100,
  // 0} counts as a change again, while {3, 2, 0, 10}, already in order, does not.
  const Row rows[] = {
      {{5, 4, 100, 0}, REDRAW_AREA, 0, 100, 4, 4}, {{5, 4, 100, 0}, REDRAW_AREA, 0, 100, 4, 4},
      {{0, 0, 0, 0}, REDRAW_AREA, 0, 0, 1, 1},     {{200, 7, 1, 2}, REDRAW_AREA, 1, 2, 100, 7},
      {{-1, -1, 5, 5}, REDRAW_AREA, 5, 5, 100, 100}, {{-1, -1, 5, 5}, REDRAW_AREA, 5, 5, 100, 100},
      {{3, 2, 0, 10}, REDRAW_AREA, 0, 10, 2, 2},   {{3, 2, 0, 10}, REDRAW_NONE, 0, 10, 2, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.block[0]) + "," + std::to_string(row.block[1]));
    EXPECT_EQ(Notify_Scale(c.b.data(), state_, 21, row.block.data(), 16), row.result);
    EXPECT_EQ(st->block[2], row.low);
    EXPECT_EQ(st->block[3], row.high);
    EXPECT_EQ(st->scale[0x15], row.intervals);
    EXPECT_EQ(st->scale[0x16], row.minor);
  }
  calls.clear();
  Draw_Scale(c.b.data(), state_, 0);
  EXPECT_FALSE(calls.empty());
  EXPECT_EQ(Notify_Scale(c.b.data(), state_, EV_DATA, nullptr, 0), REDRAW_NONE);
}

// The writer's records read back by the objects.
TEST_F(Gauges, WriterRecordsDriveTheObjects) {
  // Ties the writer's field names to the offsets the objects read. The bar is 50 pixels long for 0
  // to 10, so the value 5 fills 25 of them and the clear ends at 69 - 25 = 44. A field written to
  // the wrong offset would change that rectangle or its colour.
  const auto bar = nlohmann::json::parse(R"({"rect": [0, 0, 99, 99], "barRect": [10, 20, 19, 69], "length": 50,
      "direction": 0, "emptyEnd": 0, "fullEnd": 10, "background": 4660, "flags": 0,
      "scale": {"rect": [22, 20, 40, 69], "majorCount": 2, "high": 10, "low": 0},
      "markers1": {"max": 2, "anchorX": 5, "anchorY": 69, "markers": [{"shape": 15, "below": 1, "equal": 2, "above": 3}]}})");
  const std::vector<uint8_t> c = kq3w::GaugeObjectConfigFrom(kq3w::GaugeObjectKeyOf({{"barGraph", bar}}), bar);
  ASSERT_EQ(c.size(), BAR_GRAPH_CONFIG_SIZE);
  EXPECT_EQ(kq3w::GaugeObjectType("barGraph"), OBJ_BAR_GRAPH);
  Init_BarGraph(c.data(), state_);
  const uint32_t v = 5;
  Notify_BarGraph(c.data(), state_, EV_DATA, &v, 4);
  calls.clear();
  DrawBarGraphValue(c.data(), state_);
  ASSERT_EQ(CallsOf("clear").size(), 1u);
  EXPECT_EQ(CallsOf("clear")[0].args, (std::vector<int32_t>{10, 20, 19, 69 - 25, 4660}));
  // The second marker record starts at 0xa8 + 168 = 0x150, which is where the writer must put
  // "markers1". Its maximum comes first and the first marker's shape is 0x18 further on.
  EXPECT_EQ(c[0x150], 2);
  EXPECT_EQ(c[0x150 + 0x18], 15);
  const auto arc = nlohmann::json::parse(R"({"radiusA": 30, "radiusB": 40, "startAngle": 90,
      "dial": {"cx": 50, "cy": 60, "sweep": 180.5, "high": 100, "low": 0}})");
  const std::vector<uint8_t> a = kq3w::GaugeObjectConfigFrom("arcBar", arc);
  ASSERT_EQ(a.size(), LINEAR_METER_CONFIG_SIZE);
  float sweep;
  std::memcpy(&sweep, a.data() + 0x90, 4);
  // The record keeps the fraction of the sweep. Dropping it is left to the drawing, as the segment
  // test shows with 270.9.
  EXPECT_EQ(sweep, 180.5f);
  int32_t high;
  std::memcpy(&high, a.data() + 0xa4, 4);
  EXPECT_EQ(high, 100);
  // An unknown key and a rectangle with too few numbers are refused with an exception, so a typing
  // error in a description does not quietly yield a record with zeros.
  EXPECT_THROW(kq3w::GaugeObjectConfigFrom("scale", nlohmann::json::parse(R"({"colour": 1})")), std::invalid_argument);
  EXPECT_THROW(kq3w::GaugeObjectConfigFrom("barGraph", nlohmann::json::parse(R"({"rect": [1, 2]})")),
               std::invalid_argument);
}

// Headless pixels of one small fixture per kind, by hash.
TEST_F(Gauges, DrawingHashes) {
  Cfg bar = BarCfg(0, 0x18);
  bar.Put<uint32_t>(0x24, 1).Put<uint32_t>(0x28, 0xFFFF);
  bar.Rect(0x70, 104, 30, 130, 109).Put<uint16_t>(0x70 + 16, 0xFFFF).Put<uint8_t>(0x70 + 19, 3);
  bar.Put<uint8_t>(0x70 + 20, 0x30).Put<uint8_t>(0x70 + 21, 4).Put<uint8_t>(0x70 + 22, 2);
  Init_BarGraph(bar.b.data(), state_);
  const uint32_t v = 60;
  Notify_BarGraph(bar.b.data(), state_, EV_DATA, &v, 4);
  Draw_BarGraph(bar.b.data(), state_, 0x1100f);
  // The arc gets a state of its own, so the bar's stays intact while both objects are drawn into
  // one frame.
  uint8_t arcState[64] = {};
  Cfg arc = ArcCfg(270, 0x52);
  // The arc is moved to 300, 200. With an outer radius of 60 it begins at x 240, clear of the bar
  // and its scale, so neither drawing covers the other in the shared picture.
  arc.Put<int32_t>(0x74, 300).Put<int32_t>(0x78, 200);
  Init_LinearMeter(arc.b.data(), arcState);
  const uint32_t a = 90;
  Notify_LinearMeter(arc.b.data(), arcState, EV_DATA, &a, 4);
  Draw_LinearMeter(arc.b.data(), arcState, 8);
  // Taken once both objects are drawn. One hash stands for the two together, so a change in either
  // one shows up as a difference from the stored frame.
  const plat::Frame f = Shown();
  tsupport::CheckGoldenFrame(GAUGES_GOLDEN_DIR, "bar_and_arc", f);
}

}  // namespace
