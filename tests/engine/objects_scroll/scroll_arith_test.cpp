// The state index mapping and the scroll arithmetic as tables, against a BCD oracle and a
// float32 oracle in Python.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/obj_dispatch.h"
#include "engine/objects/scroll_bar.h"
#include "engine/objects/state_mapping.h"
#include "engine/text/data_types.h"
#include "kq3_obj_scroll.h"
#include "support/python_lines.h"

namespace {

// Lays the entries out back to back, four bytes each in the host's byte order, so three entries
// give 12 bytes. An empty list gives an empty buffer and skips the copy, as data() of an empty
// vector may be null.
std::vector<uint8_t> TableBytes(const std::vector<uint32_t>& entries) {
  std::vector<uint8_t> b(entries.size() * 4);
  if (!b.empty()) std::memcpy(b.data(), entries.data(), b.size());
  return b;
}

// Hands all input lines to the Python script in one run and returns its output lines. Callers
// match answers to inputs by position, so they check the line count before indexing.
std::vector<std::string> Oracle(const std::vector<std::string>& input) {
  return tsupport::PythonLines(
      [](const std::string& in, const std::string& out) { return std::vector<std::string>{SCROLL_ORACLE, in, out}; },
      input, "scroll oracle", DEBIAN_PYTHON3);
}

// Each row gives a kind, a data type, a raw value and a state count, with the index expected back;
// 65535 means no state.
TEST(StateMapping, ReadTable) {
  struct Row {
    uint8_t kind, type;
    uint32_t value;
    int32_t count;
    std::vector<uint32_t> table;
    uint16_t want;
  };
  // Kind 0 gives 0 or 1: value 5 gives 1, which count 2 admits and count 1 does not. Kind 1 takes
  // the value itself, cut to the type's width, so 0x10003 as 16 bits is 3, and BCD 0x0123 is 123.
  // Kind 2 gives the lowest set bit, 4 for 0x0050; with no bit set it gives the width, 16, which
  // needs a count of 17. Kind 3 searches the table, comparing only the type's width, so 5 finds
  // 0x10005 as 16 bits but not as 32.
  const Row rows[] = {
      {0, DT_UINT16, 0, 1, {}, 0},        {0, DT_UINT16, 5, 1, {}, 65535},   {0, DT_UINT16, 0x0100, 1, {}, 0},
      {0, DT_UINT16, 5, 2, {}, 1},        {1, DT_UINT16, 0x10003, 5, {}, 3}, {1, DT_UINT16, 5, 5, {}, 65535},
      {1, DT_UINT32, 0x80000000u, 5, {}, 65535}, {1, DT_INT32, 4, 5, {}, 4}, {1, DT_BCD16, 0x0123, 200, {}, 123},
      {1, DT_BCD16, 0x0123, 100, {}, 65535}, {1, DT_BCD32, 0x00012345, 20000, {}, 12345},
      {1, DT_UINT8_ALT, 0x0107, 8, {}, 7}, {1, DT_INT8, 0x0108, 8, {}, 65535}, {1, DT_UINT8, 3, 8, {}, 0},
      {1, DT_FLOAT, 3, 8, {}, 0},          {1, DT_UINT32, 3, -1, {}, 65535},
      {2, DT_UINT16, 0x0000, 17, {}, 16}, {2, DT_UINT16, 0x0000, 16, {}, 65535}, {2, DT_UINT16, 0x0050, 17, {}, 4},
      {2, DT_UINT16, 0x0080, 7, {}, 65535}, {2, DT_UINT16, 0x10000, 17, {}, 16}, {2, DT_UINT8_ALT, 0x0100, 9, {}, 8},
      {2, DT_INT8, 0x0100, 8, {}, 65535},  {2, DT_UINT32, 0x80000000u, 32, {}, 31}, {2, DT_UINT32, 0, 33, {}, 32},
      {3, DT_UINT16, 20, 3, {10, 20, 30}, 1}, {3, DT_UINT16, 25, 3, {10, 20, 30}, 65535},
      {3, DT_UINT16, 5, 1, {0x10005}, 0},  {3, DT_UINT32, 5, 1, {0x10005}, 65535}, {3, DT_UINT16, 10, 0, {10}, 65535},
      {3, DT_UINT32, 40, 5, {10, 20, 30}, 65535},  // the count runs past the table: only the table is read
      {9, DT_UINT16, 0, 5, {}, 65535},
  };
  for (const Row& r : rows) {
    const std::vector<uint8_t> t = TableBytes(r.table);
    // The table's size goes in as bytes, not entries, which is what bounds the search when a row's
    // count is larger than its table.
    EXPECT_EQ(ReadValueByFormat(r.kind, r.type, r.value, r.count, ValueTable(t.data(), t.size())), r.want)
        << "kind " << int(r.kind) << " type " << int(r.type) << " value " << r.value << " count " << r.count;
  }
}

// Checks BCD decoding on random patterns against Python; the fixed seed gives the same patterns on
// each run.
TEST(StateMapping, BcdAgainstPython) {
  std::mt19937 rng(41);
  std::vector<uint32_t> patterns;
  std::vector<std::string> input;
  for (int i = 0; i < 200; ++i) {
    uint32_t p = 0;
    // One to eight digits, so the pattern fills at most 32 bits. Each nibble is 0 to 9, so no
    // malformed BCD is tried here.
    const int digits = 1 + int(rng() % 8);
    for (int d = 0; d < digits; ++d) p = p << 4 | (rng() % 10);
    patterns.push_back(p);
    // The pattern travels as a plain decimal number: 0x12 is sent as "bcd 18" and the decoded
    // answer is 12.
    input.push_back("bcd " + std::to_string(p));
  }
  const std::vector<std::string> out = Oracle(input);
  ASSERT_EQ(out.size(), patterns.size());
  // Eight digits decode to as much as 99999999, so this count makes the long patterns exercise the
  // out-of-range result too.
  constexpr int32_t kCount = 60000;
  for (size_t i = 0; i < patterns.size(); ++i) {
    const uint32_t want = std::stoul(out[i]);
    // The comparison is made on 32 bits before narrowing; otherwise 65537 would wrap to 1 and look
    // like a valid index.
    const uint16_t expect32 = want < uint32_t(kCount) ? uint16_t(want) : NO_STATE_INDEX;
    EXPECT_EQ(ReadValueByFormat(1, DT_BCD32, patterns[i], kCount, {}), expect32) << std::hex << patterns[i];
    // Only patterns of up to four significant digits fit the 16-bit type, and the same oracle
    // answer serves for both widths.
    if (patterns[i] <= 0xFFFF) {
      const uint16_t expect16 = want < uint32_t(kCount) ? uint16_t(want) : NO_STATE_INDEX;
      EXPECT_EQ(ReadValueByFormat(1, DT_BCD16, patterns[i], kCount, {}), expect16) << std::hex << patterns[i];
    }
  }
}

// Writing an index and reading the bytes back must return the same index. The second half covers
// writes that must leave the buffer alone, and the last lines pin exact bytes, which a round trip
// alone would not.
TEST(StateMapping, WriteThenReadAndValuesWithoutAState) {
  // The last entry is wider than 16 bits on purpose: as DT_UINT16 only 0x2345 is stored, and
  // reading still finds index 3 because the table entry is cut the same way.
  const std::vector<uint8_t> t = TableBytes({10, 20, 30, 0x12345});
  const ValueTable table(t.data(), t.size());
  struct Kind {
    uint8_t kind, type;
    int32_t count;
    std::vector<uint32_t> indexes;
  };
  // Kind 2 counts equal the bit width here, so the additional state for "no bit set" stays out of
  // this round trip.
  const Kind kinds[] = {
      {0, DT_UINT16, 2, {0, 1}},
      {1, DT_UINT16, 60000, {0, 1, 99, 1234}},   {1, DT_INT16, 60000, {7}},
      {1, DT_UINT32, 60000, {0, 59999}},         {1, DT_INT32, 60000, {3}},
      {1, DT_BCD16, 60000, {0, 9, 1234, 9999}},  {1, DT_BCD32, 60000, {0, 45678}},
      {1, DT_UINT8_ALT, 200, {0, 199}},          {1, DT_INT8, 200, {5}},
      {2, DT_UINT16, 16, {0, 7, 15}},            {2, DT_UINT8_ALT, 8, {0, 7}},
      {2, DT_UINT32, 32, {0, 16, 31}},           {3, DT_UINT32, 4, {0, 1, 2, 3}},
      {3, DT_UINT16, 4, {0, 1, 2, 3}},
  };
  for (const Kind& k : kinds)
    for (uint32_t index : k.indexes) {
      // Zeroed because all four bytes are read back below, even when the type writes only one or
      // two of them.
      uint8_t buf[4] = {};
      ASSERT_EQ(WriteValueByFormat(buf, index, k.kind, k.type, table), buf);
      uint32_t v;
      std::memcpy(&v, buf, 4);
      EXPECT_EQ(ReadValueByFormat(k.kind, k.type, v, k.count, table), index)
          << "kind " << int(k.kind) << " type " << int(k.type) << " index " << index;
    }
  struct Untouched {
    uint8_t kind, type;
    uint32_t index;
  };
  // Indexes without a value in their kind and types the kind does not write leave the bytes.
  for (const Untouched& u : {Untouched{2, DT_UINT32, 32}, Untouched{2, DT_UINT16, 200}, Untouched{3, DT_UINT32, 4},
                             Untouched{3, DT_UINT32, 0xFFFFFFFFu}, Untouched{1, DT_UINT8, 1}, Untouched{1, DT_FLOAT, 1},
                             Untouched{7, DT_UINT16, 1}}) {
    // A non-zero fill, so that a stray write of zeros would show up as well.
    uint8_t buf[4] = {0xA5, 0xA5, 0xA5, 0xA5};
    WriteValueByFormat(buf, u.index, u.kind, u.type, table);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 4), std::vector<uint8_t>(4, 0xA5)) << int(u.kind) << "/" << u.index;
  }
  uint8_t buf[4] = {};
  // Index 3 of kind 2 is bit 3, hence the byte 8. The BCD write then reuses the buffer: 123
  // becomes 0x0123, stored low byte first.
  WriteValueByFormat(buf, 3, 2, DT_UINT16, table);
  EXPECT_EQ(buf[0], 8);
  WriteValueByFormat(buf, 123, 1, DT_BCD16, table);
  EXPECT_EQ(buf[0], 0x23);
  EXPECT_EQ(buf[1], 0x01);
}

// A bar of the given track on the axis, top (or left) at 10, bound to nothing.
class ScrollArith : public ::testing::Test {
 protected:
  // Both ends of the rectangle are inclusive: a track of 200 runs from 10 to 209. Each call
  // rebuilds the configuration and initialises the state again, so it must come before Set.
  void Make(int32_t track, bool vertical = true) {
    kq3w::ScrollBarDesc d;
    d.vertical = vertical;
    if (vertical) {
      const int32_t r[4] = {300, 10, 315, 10 + track - 1};
      std::memcpy(d.rect, r, sizeof r);
    } else {
      const int32_t r[4] = {10, 300, 10 + track - 1, 315};
      std::memcpy(d.rect, r, sizeof r);
    }
    cfg_ = kq3w::BuildScrollBarConfig(d);
    SetCurScrRec(nullptr);
    Init_ScrollBar(cfg_.data(), Raw());
  }
  void Set(int32_t page, int32_t count, int32_t position) { SetScrollBarRange(cfg_.data(), Raw(), page, count, position); }
  // The engine's functions take the state as raw bytes; the tests read the same memory through the
  // struct.
  uint8_t* Raw() { return reinterpret_cast<uint8_t*>(&st_); }
  std::vector<uint8_t> cfg_;
  // Kept between Set calls within a test, which is how a later call can be checked against what an
  // earlier one left.
  ScrollBarState st_{};
};

TEST_F(ScrollArith, CasesOfTheBar) {
  Make(200);
  // The thumb is 200 x 10 / 100 = 20 pixels, leaving 180 of travel. Position 45 of the 90
  // reachable ones puts it 45 x 180 / 90 = 90 pixels down, at 100..119, and the zones take the
  // rest on either side.
  Set(10, 100, 45);
  EXPECT_EQ(st_.thumbSize, 20);
  EXPECT_EQ(st_.travel, 180);
  EXPECT_EQ(st_.thumb.top, 10 + 90);
  EXPECT_EQ(st_.thumb.bottom, 10 + 90 + 19);
  EXPECT_EQ(st_.before.top, 10);
  EXPECT_EQ(st_.before.bottom, 99);
  EXPECT_EQ(st_.after.top, 120);
  EXPECT_EQ(st_.after.bottom, 209);
  EXPECT_EQ(st_.thumb.left, 300);
  EXPECT_EQ(st_.thumb.right, 315);
  // The inverse of the placement: 90 pixels x 90 / 180 gives 45 again.
  EXPECT_EQ(CalcScrollPosFromThumb(cfg_.data(), Raw()), 45);

  Set(10, 1000, 0);  // 2 pixels raised to 16
  EXPECT_EQ(st_.thumbSize, 16);
  EXPECT_EQ(st_.travel, 184);
  EXPECT_EQ(st_.thumb.top, 10);
  EXPECT_EQ(st_.before.top, EMPTY_RECT_COORD);
  EXPECT_EQ(st_.before.bottom, EMPTY_RECT_COORD);

  // Position N - V puts the thumb's bottom on the bar's bottom; larger ones keep it there and
  // clamp to N - 1; negative ones to 0.
  for (int32_t p : {90, 95, 99, 500}) {
    Set(10, 100, p);
    EXPECT_EQ(st_.thumb.bottom, 209) << p;
    EXPECT_EQ(st_.after.top, EMPTY_RECT_COORD) << p;
  }
  EXPECT_EQ(st_.position, 99);
  Set(10, 100, -5);
  EXPECT_EQ(st_.position, 0);
  EXPECT_EQ(st_.thumb.top, 10);
  // The zone before comes back once the thumb leaves the top.
  Set(10, 100, 50);
  EXPECT_EQ(st_.before.top, 10);
  // Position 50 moves the thumb 100 pixels to 110, so the zone ends one pixel above it.
  EXPECT_EQ(st_.before.bottom, 109);

  // A count below the page (0 included) fills the track: no zones, no travel, no drag position.
  for (int32_t count : {0, 5, 10}) {
    // The range is the larger of page and count, so it stays 10 for all three counts.
    Set(10, count, 3);
    EXPECT_EQ(st_.range, 10) << count;
    EXPECT_EQ(st_.thumbSize, 200) << count;
    EXPECT_EQ(st_.travel, 0) << count;
    EXPECT_EQ(st_.before.top, EMPTY_RECT_COORD) << count;
    EXPECT_EQ(st_.after.top, EMPTY_RECT_COORD) << count;
    EXPECT_EQ(CalcScrollPosFromThumb(cfg_.data(), Raw()), -1) << count;
  }
  // A range of 0 (page 0, count 0) keeps the thumb size it had.
  Set(10, 100, 0);
  // The 20 expected below is left over from the call just before, so that call has to stay.
  Set(0, 0, 0);
  EXPECT_EQ(st_.range, 0);
  EXPECT_EQ(st_.thumbSize, 20);
  EXPECT_EQ(st_.position, 0);
  EXPECT_EQ(GetScrollBarCount(cfg_.data(), Raw()), 0);
}

// Same numbers as the vertical case, with the axis swapped: the thumb moves in left and right
// while top and bottom keep the bar's own 300..315.
TEST_F(ScrollArith, HorizontalBarUsesLeftAndRight) {
  Make(200, false);
  Set(10, 100, 45);
  EXPECT_EQ(st_.thumb.left, 100);
  EXPECT_EQ(st_.thumb.right, 119);
  EXPECT_EQ(st_.thumb.top, 300);
  EXPECT_EQ(st_.thumb.bottom, 315);
  EXPECT_EQ(st_.before.left, 10);
  EXPECT_EQ(st_.before.right, 99);
  EXPECT_EQ(st_.after.left, 120);
  EXPECT_EQ(st_.after.right, 209);
}

// Compares 600 random bars with the oracle's float32 results, exactly and without a tolerance.
TEST_F(ScrollArith, RandomBarsAgainstFloat32) {
  std::mt19937 rng(4160);
  struct Case {
    int32_t track, page, count, position;
  };
  std::vector<Case> cases;
  std::vector<std::string> input;
  for (int i = 0; i < 600; ++i) {
    // Tracks run from 16, the smallest thumb, to 515. Braced initialisers are evaluated left to
    // right, so the draws reach the same fields with any compiler.
    Case c{16 + int32_t(rng() % 500), int32_t(rng() % 400), int32_t(rng() % 20000), 0};
    // A range of 0 would keep an earlier thumb size, which the four inputs cannot predict.
    if (c.page == 0 && c.count == 0) c.count = 1;
    // Gives -10 to count + 9, so both clamps are reached.
    c.position = int32_t(rng() % uint32_t(c.count + 20)) - 10;
    cases.push_back(c);
    input.push_back(std::to_string(c.track) + " " + std::to_string(c.page) + " " + std::to_string(c.count) + " " +
                    std::to_string(c.position));
  }
  const std::vector<std::string> out = Oracle(input);
  ASSERT_EQ(out.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // Starts each case from fresh state, so nothing carries over from the one before.
    Make(c.track);
    Set(c.page, c.count, c.position);
    std::ostringstream got;
    // The order and single spaces must match the oracle's line, since the two are compared as
    // text.
    got << st_.thumbSize << " " << st_.travel << " " << st_.thumb.top << " " << st_.thumb.bottom << " "
        << st_.before.top << " " << st_.before.bottom << " " << st_.after.top << " " << st_.after.bottom << " "
        << CalcScrollPosFromThumb(cfg_.data(), Raw());
    EXPECT_EQ(got.str(), out[i]) << "track " << c.track << " page " << c.page << " count " << c.count
                                 << " position " << c.position;
  }
}

}  // namespace
