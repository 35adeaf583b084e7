// The GDI stand-in on plain memory in both pixel formats: the conventions the drawing code
// relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "platform/gdi.h"

namespace {

constexpr int W = 160, H = 48;  // wider than a pattern run is laid at once

// The parameter is the bit depth, which sets both the row length and the way Raw reads a pixel.
// dc_ draws straight into mem_, so mem_ must not be resized while dc_ lives; refilling it in place
// is fine.
class Gdi : public ::testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override {
    // Sized for four bytes a pixel at either depth; with 16-bit pixels only the first half is
    // used.
    mem_.assign(size_t(W) * H * 4, 0);
    plat::SurfaceDC s{mem_.data(), int32_t(W * GetParam() / 8), W, H, GetParam()};
    dc_ = plat::CreateSurfaceDC(s);
    ASSERT_NE(dc_, nullptr);
  }
  void TearDown() override { plat::DeleteDC(dc_); }
  uint32_t Raw(int x, int y) const {
    if (GetParam() == 16) return reinterpret_cast<const uint16_t*>(mem_.data())[y * W + x];
    return reinterpret_cast<const uint32_t*>(mem_.data())[y * W + x];
  }
  std::set<std::pair<int, int>> Lit() const {
    std::set<std::pair<int, int>> s;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        if (Raw(x, y)) s.insert({x, y});
    return s;
  }
  void Use(plat::HGDIOBJ pen, plat::HGDIOBJ brush) {
    plat::SelectObject(dc_, pen);
    plat::SelectObject(dc_, brush);
  }
  std::vector<uint8_t> mem_;
  plat::HDC dc_ = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Formats, Gdi, ::testing::Values(16u, 32u),
                         [](const auto& i) { return i.param == 16 ? std::string("Rgb565") : std::string("Rgb32"); });

TEST_P(Gdi, PixelsKeepTheirColour) {
  plat::SetPixel(dc_, 3, 4, plat::RGB(255, 0, 0));
  EXPECT_EQ(Raw(3, 4), GetParam() == 16 ? 0xF800u : 0xFF0000u);  // red on top, 0x00RRGGBB
  EXPECT_EQ(plat::GetPixel(dc_, 3, 4), plat::RGB(255, 0, 0));
  // One column left of the surface and one right of it. Written unchecked, they would land at the
  // end of row 3 and the start of row 5, and the count below would exceed one.
  plat::SetPixel(dc_, -1, 4, plat::RGB(255, 255, 255));
  plat::SetPixel(dc_, W, 4, plat::RGB(255, 255, 255));
  EXPECT_EQ(Lit().size(), 1u);
}

TEST_P(Gdi, LineToLeavesOutItsEndPoint) {
  plat::HPEN pen = plat::CreatePen(plat::PS_SOLID, 1, plat::RGB(255, 255, 255));
  Use(pen, plat::GetStockObject(plat::NULL_BRUSH));
  plat::MoveToEx(dc_, 2, 2, nullptr);
  plat::LineTo(dc_, 12, 6);
  auto lit = Lit();
  // The line is wider than tall, so it has one pixel in each of the ten columns 2 to 11.
  EXPECT_EQ(lit.size(), 10u);
  EXPECT_TRUE(lit.count({2, 2}));
  EXPECT_FALSE(lit.count({12, 6}));
  plat::SelectObject(dc_, plat::GetStockObject(plat::BLACK_PEN));
  plat::DeleteObject(pen);
}

TEST_P(Gdi, RectangleFrameAndFill) {
  plat::HPEN pen = plat::CreatePen(plat::PS_SOLID, 1, plat::RGB(255, 255, 255));
  plat::HBRUSH brush = plat::CreateSolidBrush(plat::RGB(0, 0, 255));
  Use(pen, brush);
  plat::Rectangle(dc_, 10, 10, 20, 16);  // right and bottom excluded
  const uint32_t white = GetParam() == 16 ? 0xFFFF : 0xFFFFFF, blue = GetParam() == 16 ? 0x001F : 0x0000FF;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      bool inBox = x >= 10 && x <= 19 && y >= 10 && y <= 15;
      bool edge = inBox && (x == 10 || x == 19 || y == 10 || y == 15);
      ASSERT_EQ(Raw(x, y), edge ? white : inBox ? blue : 0u) << x << "," << y;
    }
  plat::SelectObject(dc_, plat::GetStockObject(plat::BLACK_PEN));
  plat::SelectObject(dc_, plat::GetStockObject(plat::WHITE_BRUSH));
  plat::DeleteObject(pen);
  plat::DeleteObject(brush);
}

TEST_P(Gdi, PatternBrushPaintsZeroBitsWithTheTextColour) {
  // Two bytes per row, because bitmap rows are padded to 16 bits; only the first byte of each
  // holds pattern. Row 0 becomes 0x0F, row 1 0x87 and row 4 0xF0.
  uint8_t rows[16] = {};
  // Left half 0-bits, right half 1-bits, turned one column further on each row.
  for (int r = 0; r < 8; ++r) rows[2 * r] = uint8_t(0x0F >> r | 0x0F << (8 - r));
  plat::HBITMAP bmp = plat::CreateBitmap(8, 8, 1, 1, rows);
  plat::HBRUSH brush = plat::CreatePatternBrush(bmp);
  plat::SetTextColor(dc_, plat::RGB(255, 0, 0));
  plat::SetBkColor(dc_, plat::RGB(0, 255, 0));
  // The left edge is not a multiple of 8, so a pattern anchored at the rectangle instead of the
  // surface would show up shifted by three columns.
  plat::Rect r{3, 0, 150, 4};
  plat::FillRect(dc_, &r, brush);
  const uint32_t red = GetParam() == 16 ? 0xF800 : 0xFF0000, green = GetParam() == 16 ? 0x07E0 : 0x00FF00;
  for (int y = 0; y < 4; ++y)  // anchored at 0, 0: each row of the area takes its own pattern row
    for (int x = 3; x < 150; ++x)
      EXPECT_EQ(Raw(x, y), rows[2 * y] & (0x80 >> (x % 8)) ? green : red) << x << "," << y;
  plat::DeleteObject(brush);
  plat::DeleteObject(bmp);
}

// Every row of a patterned shape takes its own pattern row at its own columns, whatever the
// brush's size and whichever rows came before it in the same shape.
TEST_P(Gdi, PatternedShapesKeepThePatternOnEveryRow) {
  struct Size {
    int w, h;
  };
  const uint32_t red = GetParam() == 16 ? 0xF800 : 0xFF0000, green = GetParam() == 16 ? 0x07E0 : 0x00FF00;
  for (const Size size : {Size{8, 8}, Size{3, 5}, Size{16, 3}, Size{5, 12}}) {
    SCOPED_TRACE(size.w * 100 + size.h);
    const int stride = (size.w + 15) / 16 * 2;
    std::vector<uint8_t> rows(size_t(stride) * size.h);
    uint32_t seed = uint32_t(size.w * 31 + size.h);
    // A fixed generator, so each run tests the same patterns. Padding bits beyond the width get
    // noise too, which expected never looks at.
    for (uint8_t& b : rows) seed = seed * 1103515245u + 12345u, b = uint8_t(seed >> 16);
    auto expected = [&](int x, int y) {
      const int bx = x % size.w, by = y % size.h;
      return rows[size_t(by) * stride + bx / 8] & (0x80 >> (bx % 8)) ? green : red;
    };
    plat::HBITMAP bmp = plat::CreateBitmap(size.w, size.h, 1, 1, rows.data());
    plat::HBRUSH brush = plat::CreatePatternBrush(bmp);
    plat::SetTextColor(dc_, plat::RGB(255, 0, 0));
    plat::SetBkColor(dc_, plat::RGB(0, 255, 0));
    for (int shape = 0; shape < 3; ++shape) {
      SCOPED_TRACE(shape);
      std::fill(mem_.begin(), mem_.end(), uint8_t(0));
      Use(plat::GetStockObject(plat::NULL_PEN), brush);
      const plat::Rect r{3, 1, 150, H - 1};
      if (shape == 0) plat::FillRect(dc_, &r, brush);
      else if (shape == 1) plat::Rectangle(dc_, r.left, r.top, r.right, r.bottom);
      else plat::Ellipse(dc_, r.left, r.top, r.right, r.bottom);  // rows of their own widths
      int painted = 0;
      for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
          // A shape need not fill its box, so dark pixels are passed over; both pattern colours
          // are non-zero, so no painted pixel is missed.
          if (!Raw(x, y)) continue;
          ++painted;
          ASSERT_EQ(Raw(x, y), expected(x, y)) << x << "," << y;
        }
      }
      // Catches a shape that paints little or nothing and so passes the loop unchecked. Half of
      // 147 x 46 is 3381 pixels, and an ellipse covers about 79 percent of its box.
      EXPECT_GT(painted, (r.right - r.left) * (r.bottom - r.top) / 2);
    }
    Use(plat::GetStockObject(plat::BLACK_PEN), plat::GetStockObject(plat::NULL_BRUSH));
    plat::DeleteObject(brush);
    plat::DeleteObject(bmp);
  }
}

TEST_P(Gdi, XorTwiceRestoresAndClipHolds) {
  plat::HPEN pen = plat::CreatePen(plat::PS_SOLID, 3, plat::RGB(255, 255, 255));
  plat::HBRUSH brush = plat::CreateSolidBrush(plat::RGB(0, 255, 0));
  Use(pen, brush);
  plat::SetROP2(dc_, plat::R2_XORPEN);
  plat::IntersectClipRect(dc_, 8, 8, 40, 30);
  // Coordinates this far out make products that overflow 32 bits, and the clip must still hold.
  const plat::Point tri[] = {{-1000000, 20}, {30, -1000000}, {1000000, 1000000}};
  for (int pass = 0; pass < 2; ++pass) {
    plat::Ellipse(dc_, 5, 5, 50, 40);
    plat::Polygon(dc_, tri, 3);
    plat::MoveToEx(dc_, -2000000000, -5, nullptr);
    plat::LineTo(dc_, 2000000000, 45);
    if (pass == 0) {
      auto lit = Lit();
      // Without this, shapes that drew nothing at all would also satisfy the final check that
      // nothing is left.
      EXPECT_FALSE(lit.empty());
      for (auto [x, y] : lit) ASSERT_TRUE(x >= 8 && x < 40 && y >= 8 && y < 30) << x << "," << y;
    }
  }
  EXPECT_TRUE(Lit().empty());
  plat::SelectObject(dc_, plat::GetStockObject(plat::BLACK_PEN));
  plat::SelectObject(dc_, plat::GetStockObject(plat::WHITE_BRUSH));
  plat::DeleteObject(pen);
  plat::DeleteObject(brush);
}

TEST_P(Gdi, EllipseIsSymmetricInItsBox) {
  plat::HBRUSH brush = plat::CreateSolidBrush(plat::RGB(255, 255, 255));
  Use(plat::GetStockObject(plat::NULL_PEN), brush);
  plat::Ellipse(dc_, 10, 6, 31, 23);  // 21 x 17 pixels
  auto lit = Lit();
  ASSERT_FALSE(lit.empty());
  for (auto [x, y] : lit) {
    EXPECT_TRUE(x >= 10 && x <= 30 && y >= 6 && y <= 22);
    // Columns 10 and 30 mirror around 20, so x pairs with 40 - x; rows 6 and 22 mirror around 14,
    // so y pairs with 28 - y.
    EXPECT_TRUE(lit.count({40 - x, y}) && lit.count({x, 28 - y})) << x << "," << y;
  }
  EXPECT_TRUE(lit.count({10, 14}) && lit.count({30, 14}) && lit.count({20, 6}) && lit.count({20, 22}));
  plat::SelectObject(dc_, plat::GetStockObject(plat::WHITE_BRUSH));
  plat::DeleteObject(brush);
}

}  // namespace
