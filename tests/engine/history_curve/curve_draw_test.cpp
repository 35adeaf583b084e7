// The curve editor's drawing on the headless history screen: goldens of both orientations with
// fill, anchor marks and the selection marker, the actual curve filled under or drawn over the
// set curve, the progress bar shown and hidden, margin 1; the bar's place by pixels.
#include <gtest/gtest.h>

#include "platform/display.h"
#include "tests/engine/history_curve/curve_env.h"

namespace {

using tcurve::CurveScreen;
using Block = CurveScreen::Block;

constexpr uint16_t kBg = 0xC618, kPlot = 0xFFFF, kActualFill = 0xFD20;

class CurveDraw : public CurveScreen {
 protected:
  // A shaped curve with four anchors and point 7 selected.
  kq3w::CtrlGraphDesc Styled(uint8_t orientation) {
    kq3w::CtrlGraphDesc d = Desc(16);
    d.orientation = orientation;
    d.frame = {2, 0, 0};
    d.options = CGO_OUTLINE | CGO_GRID_H | CGO_GRID_V;
    d.curveFill = 1;
    d.curveFillPattern = 4;  // a hatch: the grid shows through the blank bits
    d.actualFillPattern = 47;  // solid
    d.curveWidth = 2;
    d.xScale.majors = 4, d.yScale.majors = 4;
    d.xScale.colour = d.yScale.colour = 0x0000;
    if (orientation) {
      d.rect = {10, 10, 249, 229};
      d.plotRect = {40, 20, 160, 220};
      d.plotWidth = 120, d.plotHeight = 200;
    }
    return d;
  }
  bool OpenShaped(const kq3w::CtrlGraphDesc& d) {
    return Open(d, [](uint16_t* w) {
      const uint16_t v[16] = {200, 250, 300, 400, 550, 700, 800, 850, 800, 700, 600, 500, 450, 400, 380, 350};
      for (int i = 0; i < 16; ++i) w[kCurveAt + 10 + i] = v[i];
      w[kCurveAt + 26] = uint16_t(1 | 1 << 4 | 1 << 7 | 1 << 15);
    });
  }
  void Select(uint16_t point) {
    Block b = Plc();
    b[2] = point;
    b[3] = ReadSysWord(SW_CG_VALUE);
    b[12] = 1;
    Send(b);
  }
  // Actual values: m = 9, rising.
  void Actual() {
    std::vector<uint16_t> w = {9};
    for (int i = 0; i <= 9; ++i) w.push_back(uint16_t(150 + 60 * i));
    ASSERT_EQ(SendActual(w), 1);
  }
  plat::Frame Draw() {
    DrawObj(Base(), 0, 0x1100F);
    return Shown();
  }
  static uint32_t Rgb(uint16_t c) { return plat::Rgb565ToRgb888(c); }
};

class CurveDrawOrientation : public CurveDraw, public ::testing::WithParamInterface<uint8_t> {};
TEST_P(CurveDrawOrientation, Golden) {
  const uint8_t o = GetParam();
  ASSERT_TRUE(OpenShaped(Styled(o)));
  Select(8);
  tsupport::CheckGoldenFrame(CURVE_GOLDEN_DIR, o ? "curve_vertical" : "curve_horizontal", Draw());
}
INSTANTIATE_TEST_SUITE_P(Both, CurveDrawOrientation, ::testing::Values(0, 1));

struct ActualCase {
  const char* name;
  uint8_t fill, progress;
};
class CurveDrawActual : public CurveDraw, public ::testing::WithParamInterface<ActualCase> {};
TEST_P(CurveDrawActual, Golden) {
  const ActualCase c = GetParam();
  kq3w::CtrlGraphDesc d = Styled(0);
  d.curveFill = 0;
  d.actualFill = c.fill;
  d.actualWidth = 2;
  d.showActual = 1;
  d.showProgress = c.progress;
  ASSERT_TRUE(OpenShaped(d));
  Actual();
  const plat::Frame f = Draw();
  tsupport::CheckGoldenFrame(CURVE_GOLDEN_DIR, c.name, f);
  // The horizontal bar: 16 pixels high, its bottom 12 above the plot's bottom (frame style 2).
  const uint32_t x = 32, y = 140 - 12 - 8;
  if (c.progress)
    EXPECT_EQ(f.At(x, y), Rgb(kActualFill)) << "the bar's fill up to point m";
  else
    EXPECT_EQ(f.At(x, y), Rgb(kBg)) << "the hidden bar's strip is cleared";
}
INSTANTIATE_TEST_SUITE_P(Kinds, CurveDrawActual,
                         ::testing::Values(ActualCase{"curve_actual_filled", 1, 1}, ActualCase{"curve_actual_line", 0, 1},
                                           ActualCase{"curve_progress_hidden", 0, 0}));

TEST_F(CurveDraw, GoldenMarginOne) {
  kq3w::CtrlGraphDesc d = Styled(0);
  d.margin = 1;
  d.options = CGO_OUTLINE;
  d.curveFill = 0;
  ASSERT_TRUE(OpenShaped(d));
  Select(5);
  const plat::Frame f = Draw();
  tsupport::CheckGoldenFrame(CURVE_GOLDEN_DIR, "curve_margin1", f);
  // The anchor mark of point 4: two pixels each side of its column, in the mark colours.
  const int32_t p = PointPos_CtrlGraph(Cfg(), 4);
  for (int32_t dx = -2; dx <= 2; ++dx) {
    bool marked = false;
    for (uint32_t y = 137; y <= 141; ++y) marked = marked || f.At(uint32_t(p + dx), y) != Rgb(kPlot);
    EXPECT_TRUE(marked) << dx;
  }
  for (uint32_t y = 137; y <= 139; ++y) {
    EXPECT_EQ(f.At(uint32_t(p - 3), y), Rgb(kPlot));
    EXPECT_EQ(f.At(uint32_t(p + 3), y), Rgb(kPlot));
  }
}

// The vertical bar: cleared with the background while hidden.
TEST_F(CurveDraw, VerticalBarHidden) {
  kq3w::CtrlGraphDesc d = Styled(1);
  d.showActual = 1;
  ASSERT_TRUE(OpenShaped(d));
  Actual();
  const plat::Frame f = Draw();
  EXPECT_EQ(f.At(10 + 12 + 8, 150), Rgb(kBg));
}

}  // namespace
