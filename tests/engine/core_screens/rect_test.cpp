// The rectangle operations: a property check against max/min over random well-formed
// rectangles, then the cases that well-formed rectangles do not reach.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "engine/core/alarm_banner.h"
#include "engine/core/rect_algebra.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/scr_records.h"
#include "screen_env.h"

namespace {

// Raw edges are compared, so two rectangles that both cover nothing still differ unless their four
// numbers match.
bool Same(const PanelRect& a, const PanelRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Sorting each pair of draws guarantees left <= right and top <= bottom; equal draws give zero
// width or height.
PanelRect Random(std::mt19937& g) {
  std::uniform_int_distribution<int32_t> d(0, 40);
  int32_t l = d(g), r = d(g), t = d(g), b = d(g);
  return {std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
}

TEST(RectAlgebra, AgreesWithMaxMinOnWellFormedRectangles) {
  std::mt19937 g(20261226);
  for (int i = 0; i < 200000; ++i) {
    const PanelRect a = Random(g), b = Random(g);
    const PanelRect want{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                         std::min(a.bottom, b.bottom)};
    // Edges are inclusive: if a ends at 10 and b starts at 10, want runs from 10 to 10 and counts
    // as a meeting of zero width, not as EMPTY_RECT.
    const bool meet = want.left <= want.right && want.top <= want.bottom;
    PanelRect got;
    GetIntersectRect(&a, &b, &got);
    ASSERT_TRUE(Same(got, meet ? want : EMPTY_RECT))
        << a.left << "," << a.top << "," << a.right << "," << a.bottom << " x " << b.left << "," << b.top << ","
        << b.right << "," << b.bottom << " gave " << got.left << "," << got.top << "," << got.right << ","
        << got.bottom;
    ASSERT_EQ(IsRectOverlap(&a, &b), meet ? 1 : 0);
    // got still holds the intersection, so the union has to write all four edges to pass.
    GetUnionRect(&a, &b, &got);
    ASSERT_TRUE(Same(got, {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                           std::max(a.bottom, b.bottom)}));
  }
}

struct Case {
  const char* name;
  PanelRect a, b;
  PanelRect intersect;
  int overlap;
};

TEST(RectAlgebra, Cases) {
  // Inverted operands leave the max/min rule of the random check: {30, 30, 20, 20} against {0, 0,
  // 100, 100} has max left 30 and min right 20, which that rule calls empty, yet the expected
  // result is the inverted rectangle itself with overlap 1.
  const Case cases[] = {
      {"touching edge", {0, 0, 10, 10}, {10, 0, 20, 10}, {10, 0, 10, 10}, 1},
      {"plus shape", {0, 10, 30, 20}, {10, 0, 20, 30}, {10, 10, 20, 20}, 1},
      {"plus shape, turned", {10, 0, 20, 30}, {0, 10, 30, 20}, {10, 10, 20, 20}, 1},
      {"empty operand", EMPTY_RECT, {0, 0, 100, 100}, EMPTY_RECT, 0},
      {"inverted inside B", {30, 30, 20, 20}, {0, 0, 100, 100}, {30, 30, 20, 20}, 1},
      {"never-hit touch rectangle", {1, 1, 0, 0}, {0, 0, 100, 100}, {1, 1, 0, 0}, 1},
      {"apart", {0, 0, 5, 5}, {6, 6, 9, 9}, EMPTY_RECT, 0},
      {"B inside A", {0, 0, 50, 50}, {10, 10, 20, 20}, {10, 10, 20, 20}, 1},
  };
  for (const Case& c : cases) {
    PanelRect got;
    GetIntersectRect(&c.a, &c.b, &got);
    EXPECT_TRUE(Same(got, c.intersect)) << c.name << ": " << got.left << "," << got.top << "," << got.right << ","
                                        << got.bottom;
    EXPECT_EQ(IsRectOverlap(&c.a, &c.b), c.overlap) << c.name;
  }
  const PanelRect a{0, 0, 5, 5};
  EXPECT_EQ(IsRectOverlap(&a, nullptr), 0);
  // An empty first operand gives the second; an empty second widens right and bottom.
  PanelRect u;
  const PanelRect b{3, 4, 7, 8};
  GetUnionRect(&EMPTY_RECT, &b, &u);
  EXPECT_TRUE(Same(u, b));
  // Operand order matters with an empty rectangle: a keeps its left and top of 0, while its right
  // and bottom go from 5 to 9999.
  GetUnionRect(&a, &EMPTY_RECT, &u);
  EXPECT_TRUE(Same(u, {0, 0, 9999, 9999}));
}

TEST(RectAlgebra, HiddenByUpperWindow) {
  // No fixture stands behind this test, so it resets the shared screen records itself, before and
  // after.
  ResetScrRecs();
  GetScrRecBySlot(3)->number = 10;
  GetScrRecBySlot(3)->outer = {100, 100, 300, 300};
  GetScrRecBySlot(5)->number = 11;
  GetScrRecBySlot(5)->outer = {0, 0, 50, 50};
  GetScrOrder() = ScrOrderList{{3, 5}, 2};  // 5 on top
  // The last argument limits how many windows are asked, counted from the top: 2 gets past slot 5
  // to slot 3, whose 100..300 covers 110..300 with the right and bottom edges shared.
  EXPECT_EQ(IsRectHiddenByUpperScr(110, 110, 300, 300, 2), 1);
  EXPECT_EQ(IsRectHiddenByUpperScr(110, 110, 300, 300, 1), 0);  // only the top window is asked
  // Slot 5 does cover 10..20, so the 0 comes from the count alone.
  EXPECT_EQ(IsRectHiddenByUpperScr(10, 10, 20, 20, 0), 0);      // n = 0
  EXPECT_EQ(IsRectHiddenByUpperScr(90, 110, 300, 300, 2), 0);   // sticks out on the left
  ResetScrRecs();
}

TEST(RectAlgebra, BannerOverlap) {
  // The banner's rectangle is its configuration's common rectangle (from byte 4).
  alignas(4) uint8_t cfg[316] = {};
  // The banner's last row is 23: below starts one row further down and misses it, while across
  // shares rows 20 to 23.
  const PanelRect banner{0, 0, 799, 23}, below{0, 24, 100, 100}, across{10, 20, 30, 40};
  std::memcpy(cfg + 4, &banner, sizeof banner);
  SetAlarmBannerConfig(nullptr);
  // The flag is raised with no banner set, so the 0 that follows is due to the missing
  // configuration.
  Panel().alarmBannerShown = 1;
  EXPECT_EQ(IsBannerOverlapAlways(&across), 0);  // no banner object
  SetAlarmBannerConfig(cfg);
  EXPECT_EQ(Panel().alarmBannerShown, 0);  // a new banner starts hidden
  EXPECT_EQ(IsBannerOverlapAlways(&across), 1);
  EXPECT_EQ(IsBannerOverlapAlways(&below), 0);
  // The same rectangle gave 1 just above: this call also requires the banner to be shown, the
  // Always variant ignores the flag.
  EXPECT_EQ(IsBannerOverlap(&across), 0);
  Panel().alarmBannerShown = 1;
  EXPECT_EQ(IsBannerOverlap(&across), 1);
  Panel().alarmBannerShown = 0;
  EXPECT_EQ(IsBannerOverlap(&across), 0);
  EXPECT_EQ(IsBannerOverlapAlways(&across), 1);
  SetAlarmBannerConfig(nullptr);
}

}  // namespace
