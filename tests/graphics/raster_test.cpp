// Raster kernel on a plain RGB565 buffer with a guard band around the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "graphics/raster.h"
#include "support/fuzz_coord.h"

namespace {

constexpr int W = 160, H = 120, G = 40;  // screen and guard band
constexpr uint16_t kSentinel = 0x1234;

class Raster : public ::testing::Test {
 public:
  void SetUp() override {
    buf_.assign(size_t(W + 2 * G) * (H + 2 * G), kSentinel);
    grSetGeometry(W, H);
    grInitGlib(nullptr);
    grSetFrameBuffer(&buf_[size_t(G) * (W + 2 * G) + G], W + 2 * G);
    grResetClip(1);
  }
  uint16_t& At(int x, int y) { return buf_[size_t(y + G) * (W + 2 * G) + (x + G)]; }
  void Clear(uint16_t v = kSentinel) { std::fill(buf_.begin(), buf_.end(), v); }
  std::set<std::pair<int, int>> Touched() {
    std::set<std::pair<int, int>> s;
    for (int y = -G; y < H + G; ++y)
      for (int x = -G; x < W + G; ++x)
        if (At(x, y) != kSentinel) s.insert({x, y});
    return s;
  }
  std::vector<uint16_t> buf_;
};

std::vector<std::string> ReadPatterns() {
  std::ifstream in(GFX_TEST_DATA "/patterns.txt");
  std::vector<std::string> rows;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) rows.push_back(line);
  return rows;
}

TEST_F(Raster, EveryPatternIsAnchoredToTheScreen) {
  auto rows = ReadPatterns();
  ASSERT_EQ(rows.size(), 48u);
  for (int p = 0; p < 48; ++p) {
    for (int transparent = 0; transparent < 2; ++transparent) {
      Clear();
      grSetBkColor(0x00AA);
      grSetFillStyle(p, 0xF800, transparent ? 1 : 2);
      const int x0 = 3 + p % 7, y0 = 5 + p % 5, x1 = x0 + 37, y1 = y0 + 21;
      grFillRect(x1, y1, x0, y0);  // corners in either order
      for (int y = -G; y < H + G; ++y) {
        for (int x = -G; x < W + G; ++x) {
          uint16_t want = kSentinel;
          if (x >= x0 && x <= x1 && y >= y0 && y <= y1) {
            unsigned row = std::stoul(rows[p].substr(2 * (y % 8), 2), nullptr, 16);
            bool on = row & (0x80 >> (x % 8));
            want = on ? 0xF800 : (transparent ? kSentinel : 0x00AA);
          }
          ASSERT_EQ(At(x, y), want) << "pattern " << p << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST_F(Raster, FillRectClipsToScreenAndClip) {
  grSetFillStyle(47, 0x07E0, 2);
  grEnableClip(0);
  grFillRect(-100, -100, W + 100, H + 100);
  for (auto [x, y] : Touched()) ASSERT_TRUE(x >= 0 && x < W && y >= 0 && y < H);
  EXPECT_EQ(Touched().size(), size_t(W * H));
  Clear();
  grIntersectClipRect(500, 500, 600, 600);  // wholly outside: nothing until the next reset
  grFillRect(0, 0, W - 1, H - 1);
  int32_t x = 0, y = 0, xe = W - 1, ye = H - 1;
  grDrawLine(x, y, xe, ye);
  grDrawCircle(50, 50, 20, 3);
  EXPECT_TRUE(Touched().empty());
  grResetClip(1);
  grFillRect(0, 0, 0, 0);
  EXPECT_EQ(Touched().size(), 1u);
}

TEST_F(Raster, NoFrameBufferDrawsNothing) {
  grSetFrameBuffer(nullptr, W);
  grFillRect(0, 0, 10, 10);
  grDrawLine(0, 0, 10, 10);
  grDrawCircle(20, 20, 5, 3);
  int16_t pts[] = {0, 0, 10, 0, 5, 10};
  grDrawPolygon(pts, 3, 3);
  grPutPixel(1, 1, 0);
  EXPECT_TRUE(Touched().empty());
}

TEST_F(Raster, ClipLineFollowsTheIntegerRule) {
  struct Case {
    int x0, y0, x1, y1;
    bool visible;
    int ex0, ey0, ex1, ey1;
  } cases[] = {
      {-10, 5, 10, 5, true, 0, 5, 10, 5},
      {10, 5, -10, 5, true, 0, 5, 10, 5},              // returned ordered by x
      {-10, -10, -5, -5, false, 0, 0, 0, 0},
      {-3, 0, 7, 5, true, 0, 1, 7, 5},                 // 3 * 5 / 10 = 1 (truncating)
      {0, -3, 5, 7, true, 1, 0, 5, 7},                 // 3 * 5 / 10 = 1
      {W - 5, 0, W + 5, 10, true, W - 5, 0, W - 1, 4},  // 4 * 10 / 10 = 4
      {-2000000000, 50, 2000000000, 50, true, 0, 50, W - 1, 50},
  };
  for (const Case& c : cases) {
    int32_t x0 = c.x0, y0 = c.y0, x1 = c.x1, y1 = c.y1;
    ASSERT_EQ(grClipLine(x0, y0, x1, y1), c.visible) << c.x0 << "," << c.y0;
    if (c.visible) {
      EXPECT_EQ(x0, c.ex0);
      EXPECT_EQ(y0, c.ey0);
      EXPECT_EQ(x1, c.ex1);
      EXPECT_EQ(y1, c.ey1);
    }
  }
}

// Reference: the Bresenham walk in closed form. The minor offset at major step i is
// i * minor / major rounded half up (the tie steps the minor axis).
std::set<std::pair<int, int>> ReferenceLine(int x0, int y0, int x1, int y1) {
  if (x0 > x1) std::swap(x0, x1), std::swap(y0, y1);
  int dx = x1 - x0, dy = std::abs(y1 - y0), sy = y1 < y0 ? -1 : 1;
  std::set<std::pair<int, int>> s;
  int major = std::max(dx, dy), minor = std::min(dx, dy);
  for (int i = 0; i <= major; ++i) {
    int m = major ? (2 * i * minor + major) / (2 * major) : 0;
    if (dy > dx) s.insert({x0 + m, y0 + sy * i});
    else s.insert({x0 + i, y0 + sy * m});
  }
  return s;
}

TEST_F(Raster, LinesMatchBresenhamInEveryOctant) {
  grSetColor(0xFFFF);
  grSetLineStyle(0xFFFF, 1);
  const int cx = 80, cy = 60;
  std::vector<std::pair<int, int>> ends;
  for (int d : {1, 2, 3, 7, 13, 40})
    for (int e : {0, 1, 2, d / 2, d - 1, d})
      for (int sx : {-1, 1})
        for (int sy : {-1, 1}) ends.push_back({sx * d, sy * e}), ends.push_back({sx * e, sy * d});
  for (auto [dx, dy] : ends) {
    Clear();
    grDrawLine(cx, cy, cx + dx, cy + dy);
    ASSERT_EQ(Touched(), ReferenceLine(cx, cy, cx + dx, cy + dy)) << dx << "," << dy;
    // The same pixels whichever end comes first.
    Clear();
    grDrawLine(cx + dx, cy + dy, cx, cy);
    ASSERT_EQ(Touched(), ReferenceLine(cx, cy, cx + dx, cy + dy)) << dx << "," << dy;
  }
}

TEST_F(Raster, LineCases) {
  grSetColor(0xFFFF);
  // One pixel.
  grSetLineStyle(0xFFFF, 1);
  grDrawLine(5, 5, 5, 5);
  EXPECT_EQ(Touched(), (std::set<std::pair<int, int>>{{5, 5}}));
  // Dash phase follows x mod 16.
  Clear();
  grSetLineStyle(0xF0F0, 1);
  grDrawLine(0, 10, 40, 10);
  auto a = Touched();
  Clear();
  grDrawLine(4, 10, 40, 10);
  auto b = Touched();
  for (auto p : b) EXPECT_TRUE(a.count(p)) << p.first;
  for (auto p : a) {
    if (p.first >= 4) {
      EXPECT_TRUE(b.count(p)) << p.first;
    }
  }
  for (int x = 4; x <= 40; ++x) EXPECT_EQ(b.count({x, 10}) == 1, ((0xF0F0 >> (15 - x % 16)) & 1) == 1) << x;
  // The visible part of a clipped dashed line keeps the phase of the coordinates.
  Clear();
  grDrawLine(-7, 20, 40, 20);
  for (int x = 0; x <= 40; ++x) EXPECT_EQ(At(x, 20) != kSentinel, (0xF0F0 >> (15 - x % 16)) & 1) << x;
  // Thick horizontal: widths 2 and 3 both cover rows 9..11.
  for (int w : {2, 3}) {
    Clear();
    grSetLineStyle(0xFFFF, w);
    grDrawLine(0, 10, 20, 10);
    auto t = Touched();
    EXPECT_EQ(t.size(), size_t(21 * 3)) << w;
    for (auto [x, y] : t) EXPECT_TRUE(y >= 9 && y <= 11 && x >= 0 && x <= 20);
  }
  // A 5-wide 45-degree line has cross pieces of 7 pixels.
  for (int d : {1, 10, 30}) {
    Clear();
    grSetLineStyle(0xFFFF, 5);
    grDrawLine(40, 40, 40 + d, 40 + d);
    for (int x = 40; x <= 40 + d; ++x) {
      int n = 0;
      for (int y = 0; y < H; ++y) n += At(x, y) != kSentinel;
      EXPECT_EQ(n, 7) << d << " at " << x;
    }
  }
  // Without both end points (operation other than copy) the caller's start is left out.
  Clear();
  grSetLineStyle(0xFFFF, 1);
  grState.bothEnds = 0;
  grDrawLine(10, 10, 20, 15);
  auto s = Touched();
  EXPECT_FALSE(s.count({10, 10}));
  EXPECT_TRUE(s.count({20, 15}));
  Clear();
  grDrawLine(20, 15, 10, 10);  // swapped: the walk stops one pixel early
  s = Touched();
  EXPECT_FALSE(s.count({20, 15}));
  EXPECT_TRUE(s.count({10, 10}));
  grState.bothEnds = 1;
}

TEST_F(Raster, LineOperations) {
  struct Case {
    uint32_t op;
    uint16_t before, colour, after;
  } cases[] = {{0, 0x0F0F, 0x3333, 0x3333}, {1, 0x0F0F, 0x3333, 0x0303}, {2, 0x0F0F, 0x3333, 0x3F3F},
               {3, 0x0F0F, 0x3333, 0x3C3C}};
  for (const Case& c : cases) {
    Clear(c.before);
    grSetOp(c.op);
    grSetColor(c.colour);
    grSetLineStyle(0xFFFF, 1);
    grDrawLine(0, 0, 10, 7);
    EXPECT_EQ(At(10, 7), c.after) << c.op;
    EXPECT_EQ(At(11, 7), c.before);
  }
}

TEST(RasterMath, ISqrtIsExactAtTheEdges) {
  std::vector<uint32_t> inputs = {0, 1, 2, 3, 4, 0xFFFFFFFFu, 0xFFFE0001u, 0xFFFE0000u};
  for (uint32_t k : {15u, 16u, 17u, 255u, 256u, 257u, 4095u, 4096u, 4097u, 65535u})
    for (int64_t d : {-1, 0, 1}) inputs.push_back(uint32_t(int64_t(k) * k + d));
  for (uint32_t e : {8u, 16u, 24u})
    for (int64_t d : {-1, 0, 1}) inputs.push_back(uint32_t((int64_t(1) << e) + d));
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; ++i) inputs.push_back(rng());
  for (uint32_t n : inputs) {
    uint64_t r = grISqrt(n);
    ASSERT_LE(r * r, n) << n;
    ASSERT_GT((r + 1) * (r + 1), n) << n;
  }
}

TEST(RasterMath, Trigonometry) {
  EXPECT_EQ(grCos(0), 10000);
  EXPECT_EQ(grCos(60), 4999);
  EXPECT_EQ(grCos(180), -10000);
  EXPECT_EQ(grCos(300), 4999);
  EXPECT_EQ(grSin(90), -10000);  // up the screen
  EXPECT_EQ(grSin(270), 10000);
  EXPECT_EQ(grCos(720 + 45), grCos(45));
  EXPECT_EQ(grCos(-90), 0);
}

// The shapes' edge cases as one table: each draws, then checks what it drew.
TEST_F(Raster, ShapeCases) {
  struct Case {
    const char* name;
    void (*draw)();
    bool (*check)(Raster&);
  };
  static Raster* self;
  self = this;
  Case cases[] = {
      {"pie 0..0 covers the full circle",
       [] {
         grSetFillStyle(47, 0xF800, 2);
         grDrawPieSlice(40, 40, 80, 80, 0, 0, 2);
       },
       [](Raster& r) {
         int inside = 0;
         for (int y = 45; y <= 75; ++y)
           for (int x = 45; x <= 75; ++x)
             if ((x - 60) * (x - 60) + (y - 60) * (y - 60) <= 14 * 14) inside += r.At(x, y) == 0xF800;
         int total = 0;
         for (int y = 45; y <= 75; ++y)
           for (int x = 45; x <= 75; ++x) total += (x - 60) * (x - 60) + (y - 60) * (y - 60) <= 14 * 14;
         return inside == total;
       }},
      {"quarter pie stays in its quarter",
       [] {
         grSetFillStyle(47, 0xF800, 2);
         grDrawPieSlice(40, 40, 80, 80, 0, 90, 3);
       },
       [](Raster& r) {
         for (auto [x, y] : r.Touched())
           if (x < 60 || y > 60) return false;
         return r.At(70, 50) == 0xF800;
       }},
      {"ellipse partly above the screen keeps its rows",
       [] {
         grSetColor(0xFFFF);
         grDrawEllipse(80, 5, 30, 20, 0);
       },
       [](Raster& r) {
         // Only the lower half is on screen; the row at y = 0 holds the points of y = -5 + ... only.
         for (auto [x, y] : r.Touched())
           if (y < 0 || y > 25) return false;
         return r.At(80, 25) == 0xFFFF && r.At(80, 0) == kSentinel;
       }},
      {"pattern 0 opaque paints background only",
       [] {
         grSetBkColor(0x001F);
         grSetFillStyle(0, 0xF800, 2);
         grDrawCircle(60, 60, 10, 2);
       },
       [](Raster& r) {
         auto t = r.Touched();
         for (auto [x, y] : t)
           if (r.At(x, y) != 0x001F) return false;
         return t.size() > 250;
       }},
      {"pattern 0 transparent leaves the destination",
       [] {
         grSetFillStyle(0, 0xF800, 1);
         grDrawCircle(60, 60, 10, 2);
       },
       [](Raster& r) { return r.Touched().empty(); }},
      {"polygon of one point draws nothing",
       [] {
         static const int16_t pt[] = {10, 10};
         EXPECT_EQ(grDrawPolygon(pt, 1, 3), 1);
       },
       [](Raster& r) { return r.Touched().empty(); }},
      {"triangle fill obeys the vertex rule",
       [] {
         static const int16_t pts[] = {10, 10, 30, 10, 10, 30};
         grSetFillStyle(47, 0x0001, 2);
         grDrawPolygon(pts, 3, 2);
       },
       [](Raster& r) {
         // Rows 10..30 (the bottom vertex ends both edges, so its row is kept); row y spans
         // 10 .. 40 - y, both edges' pixels included.
         for (int y = 0; y < H; ++y)
           for (int x = 0; x < W; ++x) {
             bool want = y >= 10 && y <= 30 && x >= 10 && x <= 40 - y;
             if ((r.At(x, y) == 0x0001) != want) return false;
           }
         return true;
       }},
      {"adjacent pattern fills join",
       [] {
         grSetFillStyle(16, 0xFFFF, 2);
         grSetBkColor(0);
         grFillRect(0, 0, 12, 7);
         grFillRect(13, 0, 30, 7);
       },
       [](Raster& r) {
         for (int x = 0; x <= 30; ++x)
           if (r.At(x, 3) != ((x % 2 == 0) ? 0xFFFF : 0)) return false;
         return true;
       }},
      {"thick circle ring is closed and as wide as asked",
       [] {
         grSetColor(0x07E0);
         grSetLineStyle(0xFFFF, 4);
         grDrawCircle(60, 60, 20, 1);
         grSetLineStyle(0xFFFF, 1);
       },
       [](Raster& r) {
         // Along the axes the ring covers radii 17..20.
         for (int k = 0; k < 25; ++k) {
           bool want = k >= 17 && k <= 20;
           if ((r.At(60 + k, 60) == 0x07E0) != want || (r.At(60, 60 - k) == 0x07E0) != want) return false;
         }
         return true;
       }},
  };
  for (const Case& c : cases) {
    SetUp();
    c.draw();
    EXPECT_TRUE(c.check(*self)) << c.name;
  }
}

// Random shapes with any coordinates stay inside the clip and the screen.
TEST_F(Raster, ShapesStayInsideClipAndScreen) {
  std::mt19937 rng(1234);
  auto coord = [&] { return tsupport::FuzzCoord(rng, W); };
  for (int iter = 0; iter < 600; ++iter) {
    Clear();
    int32_t cl = int32_t(rng() % (W + 40)) - 20, ct = int32_t(rng() % (H + 40)) - 20;
    int32_t cr = cl + int32_t(rng() % W), cb = ct + int32_t(rng() % H);
    grResetClip(1);
    grIntersectClipRect(cl, ct, cr, cb);
    grSetColor(rng() & 0xFFFF);
    grSetOp(rng() % 4);
    grSetLineStyle(rng() % 2 ? 0xFFFF : rng() & 0xFFFF, rng() % 3 ? rng() % 3 : rng() % 40);
    grSetFillStyle(rng() % 48, rng() & 0xFFFF, rng() % 2 + 1);
    int kind = rng() % 5;
    int flags = rng() % 4 | (rng() % 4 == 0 ? 0x8000 : 0);
    switch (kind) {
      case 0: grDrawLine(coord(), coord(), coord(), coord()); break;
      case 1: grFillRect(coord(), coord(), coord(), coord()); break;
      case 2: grDrawEllipse(coord(), coord(), std::abs(coord()) % 300, std::abs(coord()) % 300, flags); break;
      case 3: grDrawPieSlice(coord(), coord(), coord(), coord(), coord() % 1000, coord() % 1000, flags); break;
      default: {
        int16_t pts[16];
        int n = 1 + rng() % 8;
        for (int i = 0; i < 2 * n; ++i) pts[i] = int16_t(coord());
        grDrawPolygon(pts, n, flags);
      }
    }
    int l = std::max(cl, 0), t = std::max(ct, 0), r = std::min(cr, W - 1), b = std::min(cb, H - 1);
    for (auto [x, y] : Touched())
      ASSERT_TRUE(x >= l && x <= r && y >= t && y <= b)
          << "iteration " << iter << " kind " << kind << " pixel " << x << "," << y;
    ASSERT_EQ(grState.scratchUsed, 0u);
  }
}

}  // namespace
