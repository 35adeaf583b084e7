// The kernel's pattern fill and thick lines against plain references kept here: the fill pixel
// by pixel as the pattern rules say, thick lines as the cross-piece walk built from the
// kernel's thin lines; and ellipses under a clip against the same ellipse drawn unclipped.
// Random rectangles, lines, widths, masks, operations and clips (down to one pixel) on a
// random background with a guard band; every pixel must be equal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include "graphics/raster.h"
#include "support/fuzz_coord.h"

namespace {

constexpr int W = 157, H = 101, G = 24;  // odd sizes: rows start at every alignment
constexpr int kRow = W + 2 * G;

struct Buffers {
  std::vector<uint16_t> a, b;
  void Randomise(std::mt19937& rng) {
    a.resize(size_t(kRow) * (H + 2 * G));
    for (uint16_t& p : a) p = uint16_t(rng());
    b = a;
  }
  static uint16_t* Screen(std::vector<uint16_t>& v) { return &v[size_t(G) * kRow + G]; }
};

void UseBuffer(std::vector<uint16_t>& v) { grSetFrameBuffer(Buffers::Screen(v), kRow); }

// A clip for the case: off, a random box (partly off the screen), or one pixel.
void RandomClip(std::mt19937& rng) {
  grResetClip(1);
  switch (rng() % 4) {
    case 0: grEnableClip(0); break;
    case 1: break;
    case 2: {
      const int x = int(rng() % W), y = int(rng() % H);
      grSetClipRect(x, y, x, y);
      break;
    }
    default:
      grSetClipRect(int(rng() % (W + 40)) - 20, int(rng() % (H + 40)) - 20, int(rng() % (W + 40)) - 20,
                    int(rng() % (H + 40)) - 20);
  }
}

// The fill, pixel by pixel: ordered corners, cut to the screen, then to the clip when on.
void ReferenceFill(std::vector<uint16_t>& v, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  int64_t l = std::max(x0, 0), t = std::max(y0, 0), r = std::min(x1, W - 1), b = std::min(y1, H - 1);
  if (grState.clipOn) {
    l = std::max<int64_t>(l, grState.clip.left), t = std::max<int64_t>(t, grState.clip.top);
    r = std::min<int64_t>(r, grState.clip.right), b = std::min<int64_t>(b, grState.clip.bottom);
  }
  const uint8_t* pattern = grPatterns[grState.fillPattern];
  for (int64_t y = t; y <= b; ++y) {
    for (int64_t x = l; x <= r; ++x) {
      uint16_t& p = Buffers::Screen(v)[y * kRow + x];
      if (pattern[y % 8] & (0x80 >> (x % 8))) p = uint16_t(grState.fillColor);
      else if (grState.fillTransparent != 1) p = uint16_t(grState.bkColor);
    }
  }
}

// A thick line as the cross-piece walk: the step count and the piece length from the width,
// then a thin kernel line per piece through the digital differential analyser's point.
void ReferenceLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  const uint16_t width = grState.lineWidth;
  if (width < 2) return grDrawLine(x0, y0, x1, y1);
  if (x0 > x1) std::swap(x0, x1), std::swap(y0, y1);
  const int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0;
  auto clamp = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  grState.lineWidth = 1;
  int64_t n = width;
  if (dx != 0 && dy != 0) {
    const uint64_t m = uint64_t(std::max(dx, std::abs(dy)));
    n = int64_t((width * (grISqrt64(100 * (uint64_t(dx) * dx + uint64_t(dy) * dy)) / m) + 5) / 10);
  }
  const int64_t half = n / 2;
  if (dx == 0 || dy == 0) {
    for (int64_t k = -half; k <= half; ++k) {
      if (dx == 0) grDrawLine(clamp(x0 + k), y0, clamp(x0 + k), y1);
      else grDrawLine(x0, clamp(y0 + k), x1, clamp(y0 + k));
    }
  } else {
    // Only the steps whose piece can reach the screen are walked (the thin lines reject the
    // others); step k is found by a division of its own.
    const int64_t ax = dx + 1, ay = std::abs(dy) + 1, steps = std::max(ax, ay), sy = dy < 0 ? -1 : 1;
    int64_t kLo = 0, kHi = steps - 1;
    if (ax >= ay) kLo = std::max<int64_t>(kLo, -x0), kHi = std::min<int64_t>(kHi, W - 1 - x0);
    else if (sy > 0) kLo = std::max<int64_t>(kLo, -y0), kHi = std::min<int64_t>(kHi, H - 1 - y0);
    else kLo = std::max<int64_t>(kLo, y0 - (H - 1)), kHi = std::min<int64_t>(kHi, y0);
    for (int64_t k = kLo; k <= kHi; ++k) {
      const int64_t x = x0 + k * ax / steps, y = y0 + sy * (k * ay / steps);
      if (ax >= ay) grDrawLine(clamp(x), clamp(y - half), clamp(x), clamp(y + half));
      else grDrawLine(clamp(x - half), clamp(y), clamp(x + half), clamp(y));
    }
  }
  grState.lineWidth = width;
}

int FirstDifference(const Buffers& buf) {
  auto m = std::mismatch(buf.a.begin(), buf.a.end(), buf.b.begin());
  return m.first == buf.a.end() ? -1 : int(m.first - buf.a.begin());
}

class RasterDiff : public ::testing::Test {
 protected:
  void SetUp() override {
    grSetGeometry(W, H);
    grInitGlib(nullptr);
    grSetFrameBuffer(nullptr, kRow);
  }
  void TearDown() override { grState.bothEnds = 1; }
  Buffers buf_;
};

TEST_F(RasterDiff, PatternFillMatchesThePerPixelReference) {
  std::mt19937 rng(103);
  for (int round = 0; round < 1200; ++round) {
    SCOPED_TRACE(round);
    buf_.Randomise(rng);
    const int pattern = round < 96 ? round / 2 : int(rng() % GR_PATTERN_COUNT);
    grSetFillStyle(pattern, uint16_t(rng()), round % 2 ? 1 : 2);
    grSetBkColor(uint16_t(rng()));
    RandomClip(rng);
    int32_t c[4];
    for (int32_t& v : c) v = rng() % 3 ? int32_t(rng() % (W + 30)) - 15 : tsupport::FuzzCoord(rng, W);
    if (rng() % 4 == 0) c[2] = c[0] + int32_t(rng() % 40);  // narrow: the short-span tails
    UseBuffer(buf_.a);
    grFillRect(c[0], c[1], c[2], c[3]);
    ReferenceFill(buf_.b, c[0], c[1], c[2], c[3]);
    ASSERT_EQ(FirstDifference(buf_), -1) << "pattern " << pattern << " transparent " << grState.fillTransparent
                                         << " rect " << c[0] << "," << c[1] << " " << c[2] << "," << c[3];
  }
}

TEST_F(RasterDiff, ThickLinesMatchTheCrossPieceWalk) {
  std::mt19937 rng(104);
  const uint16_t masks[] = {0xFFFF, 0xF0F0, 0xAAAA, 0x8001, 0xFFFE};
  for (int round = 0; round < 2000; ++round) {
    SCOPED_TRACE(round);
    buf_.Randomise(rng);
    const uint16_t widths[] = {2, 3, 4, 5, 7, 10, 16, 33, 200, 65535};
    const uint16_t width = round % 3 ? uint16_t(2 + rng() % 9) : widths[rng() % std::size(widths)];
    // Half of the lines solid copies (the common case), the rest any mask and operation; XOR
    // shows any pixel written twice.
    const bool plain = rng() % 2;
    grSetLineStyle(plain ? 0xFFFF : masks[rng() % std::size(masks)], width);
    grSetOp(plain ? 0 : rng() % 4);
    grSetColor(uint16_t(rng()));
    grState.bothEnds = rng() % 3 ? 1 : 0;
    RandomClip(rng);
    int32_t c[4];
    // Far-off points up to 2^26 away: long walks whose visible part starts deep inside.
    for (int32_t& v : c) v = rng() % 2 ? int32_t(rng() % (W + 60)) - 30 : tsupport::FuzzCoord(rng, W) / 32;
    if (rng() % 6 == 0) c[2] = c[0];  // upright lines
    if (rng() % 6 == 0) c[3] = c[1];
    UseBuffer(buf_.a);
    grDrawLine(c[0], c[1], c[2], c[3]);
    UseBuffer(buf_.b);
    ReferenceLine(c[0], c[1], c[2], c[3]);
    ASSERT_EQ(FirstDifference(buf_), -1) << "width " << width << " mask " << std::hex << grState.dashMask
                                         << std::dec << " op " << grState.op << " ends " << grState.bothEnds
                                         << " line " << c[0] << "," << c[1] << " " << c[2] << "," << c[3];
  }
}

// Clipping must only cut: an ellipse (thin, thick ring, filled, any operation) drawn under a
// clip is the same ellipse drawn unclipped with every pixel outside the clip left as it was.
TEST_F(RasterDiff, ClippedEllipsesAreTheUnclippedOnesCutToTheClip) {
  std::mt19937 rng(105);
  std::vector<uint16_t> whole;
  for (int round = 0; round < 1500; ++round) {
    SCOPED_TRACE(round);
    buf_.Randomise(rng);
    whole = buf_.a;
    const int32_t cx = int32_t(rng() % (W + 80)) - 40, cy = int32_t(rng() % (H + 80)) - 40;
    const int32_t rx = int32_t(rng() % 90), ry = rng() % 3 ? int32_t(rng() % 90) : rx;
    const int32_t flags = 1 + int32_t(rng() % 3);
    grSetLineStyle(0xFFFF, rng() % 2 ? 1 : 2 + rng() % 12);
    grSetOp(rng() % 2 ? 0 : rng() % 4);
    grSetColor(uint16_t(rng()));
    grSetBkColor(uint16_t(rng()));
    grSetFillStyle(int(rng() % GR_PATTERN_COUNT), uint16_t(rng()), rng() % 2 ? 1 : 2);
    RandomClip(rng);
    UseBuffer(buf_.a);
    grDrawEllipse(cx, cy, rx, ry, flags);
    // The same drawing with the clip off, then the clip's outside taken from the background.
    const uint16_t clipOn = grState.clipOn;
    const GrClip clip = grState.clip;
    grEnableClip(0);
    UseBuffer(whole);
    grDrawEllipse(cx, cy, rx, ry, flags);
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        const bool in = !clipOn || (x >= clip.left && x <= clip.right && y >= clip.top && y <= clip.bottom);
        const size_t i = size_t(y + G) * kRow + size_t(x + G);
        buf_.b[i] = in ? whole[i] : buf_.b[i];
      }
    }
    ASSERT_EQ(FirstDifference(buf_), -1) << "ellipse " << cx << "," << cy << " " << rx << "x" << ry << " flags "
                                         << flags << " width " << grState.lineWidth << " op " << grState.op;
  }
}

}  // namespace
