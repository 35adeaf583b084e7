// The curve editor's model and control block: screen open over a zero curve block, the PLC's
// block sequences against system words 526-538, 3000 and the curve block, the actual values,
// the shapers against the Python oracle, the undo and redo rings and the touch drag.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

#include "support/python_lines.h"
#include "tests/engine/history_curve/curve_env.h"
#include "tests/support/logged_data.h"

namespace {

using tcurve::CurveScreen;
using tcurve::RunLogLines;
using Block = CurveScreen::Block;

// A zero block at open: a flat curve at 0.5 with both ends anchored, written back; the words.
TEST_F(CurveScreen, OpenOverAZeroBlock) {
  ASSERT_TRUE(Open(Desc(12)));
  ASSERT_GT(SysAreaWords(), size_t(SW_CG_3000));
  for (int i = 0; i < 12; ++i) EXPECT_EQ(Curve()[10 + i], 500) << i;
  EXPECT_EQ(Curve()[22], 0x0801) << "the anchor bits of the first and the last point";
  EXPECT_EQ(St()->selIndex, 5);
  const std::map<size_t, uint16_t> want = {{526, 0},    {527, 0},      {528, 6},      {529, 500}, {531, 0},
                                           {532, 0},    {533, 0xFC19}, {534, 999},    {535, 0},   {536, 0},
                                           {537, 0},    {538, 1},      {3000, 0xA5A5}};
  for (const auto& [w, v] : want) EXPECT_EQ(ReadSysWord(w), v) << "word " << w;
  EXPECT_EQ(ReadSysWord(530), 0xA5A5) << "word 530 is not the object's";
}

// Initial flags and offset reach the words; a set curve is read with its anchors.
TEST_F(CurveScreen, OpenWithFlagsAndACurve) {
  kq3w::CtrlGraphDesc d = Desc(20);
  d.showActual = d.showProgress = 1;
  d.actualOffset = 0x12345;
  ASSERT_TRUE(Open(d, [](uint16_t* w) {
    for (int i = 0; i < 20; ++i) w[kCurveAt + 10 + i] = uint16_t(100 + 40 * i);
    w[kCurveAt + 30] = 0x0010;  // point 4
  }));
  EXPECT_EQ(ReadSysWord(526), CGC_ACTUAL | CGC_PROGRESS);
  EXPECT_EQ(ReadSysWord(535), 0x2345);
  EXPECT_EQ(ReadSysWord(537), 0x2345);
  EXPECT_EQ(ReadSysWord(528), 10);
  EXPECT_EQ(ReadSysWord(529), 460);
  EXPECT_TRUE(St()->curve[4].anchor && St()->curve[0].anchor && St()->curve[19].anchor);
  EXPECT_FALSE(St()->curve[5].anchor);
  EXPECT_EQ(Curve()[10], 100) << "a non-zero block is not defaulted";
}

// n outside 2..510, or a curve block its area cannot hold: frame and plot only, no system word
// written, the control block ignored, one run-log line.
struct InertCase {
  uint16_t n;
  bool nearEnd;
};
class CurveInert : public CurveScreen, public ::testing::WithParamInterface<InertCase> {};
TEST_P(CurveInert, StaysInert) {
  const InertCase c = GetParam();
  ASSERT_TRUE(Open(Desc(c.n), nullptr, c.nearEnd ? 1024 - 20 : kCurveAt));
  EXPECT_EQ(St()->inert, 1);
  EXPECT_EQ(RunLogLines().size(), 1u);
  EXPECT_EQ(ReadSysWord(528), 0xA5A5);
  Block b = Plc();
  b[0] = CGC_EDIT;
  EXPECT_EQ(Send(b), 0);
  EXPECT_EQ(ReadSysWord(3000), 0xA5A5);
  EXPECT_EQ(Down(100, 100), -1);
  DrawObj(Base(), 0, 0x1100F);
}
INSTANTIATE_TEST_SUITE_P(Curves, CurveInert,
                         ::testing::Values(InertCase{1, false}, InertCase{511, false}, InertCase{12, true}));

// The PLC's block sequences, one row each; between rows the PLC takes words 528 and 529 into
// its words 2 and 3 when they changed.
TEST_F(CurveScreen, ControlBlockSequences) {
  ASSERT_TRUE(Open(Desc(12)));
  struct Row {
    const char* what;
    std::vector<std::pair<int, uint16_t>> set;
    int32_t result;
    std::vector<std::pair<size_t, uint16_t>> before, want;
  };
  const std::vector<Row> rows = {
      {"editing on", {{0, 0x0001}}, 1, {{526, 0xFFFF}, {3000, 77}}, {{526, 0xFA35}, {3000, 0}}},
      {"the same block again", {}, 0, {{3000, 55}}, {{3000, 55}}},
      {"touch on", {{0, 0x0003}}, 0, {}, {}},
      {"edit mode 4", {{12, 4}}, 0, {}, {{526, 0x0003}}},
      {"select point 3", {{2, 3}}, 1, {}, {{529, 500}}},
      {"its value 0.8", {{3, 800}}, 1, {}, {{529, 500}}},
      {"small step up", {{1, CGK_UP}}, 1, {{527, 0xBEEF}}, {{527, 0}, {529, 801}}},
      {"command cleared", {{1, 0}}, 0, {}, {}},
      {"undo and reload together: the undo only", {{0, 0x0033}}, 1, {}, {{526, 0x0023}, {529, 800}}},
      {"the reload once bit 4 is cleared", {{0, 0x0023}}, 1, {}, {{526, 0x0003}, {529, 500}}},
      {"undo after the reload does nothing", {{0, 0x0013}}, 1, {}, {{526, 0x0003}, {529, 500}}},
      {"bit 11 holds the commands", {{0, 0x0803}, {1, CGK_UP}}, 0, {{527, 0xBEEF}}, {{527, 0xBEEF}, {529, 500}}},
      {"released, the step runs", {{0, 0x0003}}, 1, {}, {{527, 0}, {529, 501}}},
      {"command cleared again", {{1, 0}}, 0, {}, {}},
      {"edit mode 2", {{12, 2}}, 0, {}, {{526, 0x0003}}},
      {"step right with no anchor to the right", {{1, CGK_RIGHT}}, 1, {}, {{528, 12}, {529, 500}}},
      {"command cleared", {{1, 0}}, 0, {}, {}},
      {"step left to the anchor at point 3", {{1, CGK_LEFT}}, 1, {}, {{528, 3}, {529, 501}}},
      {"command cleared", {{1, 0}}, 0, {}, {}},
      {"edit mode 8 takes a snapshot", {{12, 8}}, 0, {{532, 0x5555}}, {{532, 0}, {526, 0x0003}}},
      {"amount 100 shifts the curve", {{6, 100}}, 1, {}, {{529, 551}}},
      {"word 6 = 0 applies nothing", {{6, 0}}, 0, {{532, 0x5555}}, {{532, 0x5555}, {529, 551}}},
      {"apply in mode 8 resets the amount", {{0, 0x0007}}, 1, {}, {{532, 0}, {526, 0x0003}}},
      {"editing off saves the curve", {{0, 0x0002}}, 1, {{3000, 9}}, {{3000, 0}}},
  };
  Block b = Plc();
  b[2] = ReadSysWord(528), b[3] = ReadSysWord(529);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    for (const auto& [w, v] : r.before) WriteSysWord(w, v);
    for (const auto& [i, v] : r.set) b[size_t(i)] = v;
    const uint16_t sel = ReadSysWord(528), val = ReadSysWord(529);
    EXPECT_EQ(Send(b), r.result);
    for (const auto& [w, v] : r.want) EXPECT_EQ(ReadSysWord(w), v) << "word " << w;
    if (ReadSysWord(528) != sel) b[2] = ReadSysWord(528);
    if (ReadSysWord(529) != val) b[3] = ReadSysWord(529);
  }
  EXPECT_EQ(St()->amount, 0);
  EXPECT_EQ(Curve()[12], 551) << "the saved selected point";
  EXPECT_EQ(Curve()[22] & 0x0004, 0x0004) << "its anchor bit";
  EXPECT_EQ(St()->editing, 0);
}

// Event 26: m bounds the curve, 150 is taken as 99 and redraws again each time; only values
// that arrived are used; nothing while editing.
TEST_F(CurveScreen, ActualValues) {
  ASSERT_TRUE(Open(Desc(120)));
  std::vector<uint16_t> w(101, 300);
  w[0] = 150;
  EXPECT_EQ(SendActual(w), 1);
  EXPECT_EQ(St()->actualCount, 99);
  EXPECT_EQ(SendActual(w), 1) << "150 is never the kept 99";
  w[0] = 99;
  EXPECT_EQ(SendActual(w), 0);
  EXPECT_EQ(SendActual({50, 1, 2, 3}), 1);
  EXPECT_EQ(St()->actualWords, 3) << "m = 50 with three values: three are drawn";
  DrawObj(Base(), 0, 0x1100F);
  Block b = Plc();
  b[0] = CGC_EDIT;
  Send(b);
  EXPECT_EQ(SendActual({7, 1, 2, 3, 4, 5, 6, 7, 8}), 0);
}

// ---- the shapers against the oracle -------------------------------------------------------
struct Model {
  std::vector<uint8_t> cfg;
  CtrlGraphState st{};
  std::vector<CurvePoint> curve;
  std::vector<int32_t> anchors;
  Model(uint16_t n, uint16_t w, uint16_t h, uint8_t orient) {
    kq3w::CtrlGraphDesc d = CurveScreen::Desc(n);
    d.plotWidth = w, d.plotHeight = h, d.orientation = orient;
    cfg = kq3w::BuildCtrlGraphConfig(d);
    curve.resize(n);
    anchors.resize(n);
    st.n = n;
    st.curve = curve.data();
    st.anchorList = anchors.data();
  }
};

float FromBits(uint32_t b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

TEST(CurveShapers, MatchTheOracle) {
  const std::string script = std::string(TAVREL_TEST_SOURCE_ROOT) + "/tests/engine/history_curve/curve_oracle.py";
  const auto lines = tsupport::PythonLines(
      [&](const std::string&, const std::string& out) { return std::vector<std::string>{script, out}; }, {},
      "curve_oracle.py");
  ASSERT_GE(lines.size(), 70u);
  int bezier = 0;
  for (const std::string& line : lines) {
    SCOPED_TRACE(line.substr(0, 40));
    std::istringstream in(line);
    std::string tag, bar;
    int n, w, h, orient, mode, s, nv;
    in >> tag >> n >> w >> h >> orient >> mode >> s >> nv >> bar;
    Model m{uint16_t(n), uint16_t(w), uint16_t(h), uint8_t(orient)};
    for (int i = 0; i < n; ++i) {
      int v;
      in >> v;
      m.curve[size_t(i)] = {float(v) * 0.001f, uint16_t(i), 0, 0};
    }
    std::string flags;
    in >> bar >> flags >> bar;
    for (int i = 0; i < n; ++i) m.curve[size_t(i)].anchor = uint8_t(flags[size_t(i)] - '0');
    m.curve[0].anchor = m.curve[size_t(n) - 1].anchor = 1;
    m.st.valueMode = uint16_t(mode);
    m.st.selIndex = s;
    m.st.selValue = float(nv) * 0.001f;
    const std::vector<CurvePoint> before = m.curve;
    int32_t p, q;
    const int cls = SelClass_CtrlGraph(&m.st, &p, &q);
    SetValue_CtrlGraph(m.cfg.data(), &m.st, 0);
    bezier += mode != 0 && cls > 1;
    for (int i = 0; i < n; ++i) {
      std::string hex;
      in >> hex;
      const float want = FromBits(uint32_t(std::stoul(hex, nullptr, 16)));
      const float got = m.curve[size_t(i)].value;
      ASSERT_FALSE(std::isnan(got)) << i;
      ASSERT_NEAR(got, want, 2e-7f) << "point " << i;
      if (before[size_t(i)].anchor && i != s) {
        ASSERT_EQ(got, before[size_t(i)].value) << "anchor " << i;
      }
    }
    EXPECT_EQ(m.curve[size_t(s)].value, m.st.selValue);
    EXPECT_EQ(m.curve[size_t(s)].anchor, 1);
  }
  EXPECT_GT(bezier, 20) << "enough quadratic and cubic cases";
}

// Many points on a narrow plot: linear pieces over shared columns keep their start value and
// nothing saved is an undefined word.
class CurveNarrow : public CurveScreen, public ::testing::WithParamInterface<uint16_t> {};
TEST_P(CurveNarrow, ManyPointsSaveNoNaN) {
  kq3w::CtrlGraphDesc d = Desc(500);
  d.plotWidth = GetParam();
  ASSERT_TRUE(Open(d));
  Block b = Plc();
  StartEditing(CGE_VALUE, &b);
  b[4] = CGV_LINEAR;
  Send(b);
  for (uint16_t sel : {2, 7, 250, 251, 499}) {
    b[2] = sel;
    Send(b);
    b[3] = uint16_t(sel % 1000);
    Send(b);
  }
  for (int i = 0; i < 500; ++i) ASSERT_FALSE(std::isnan(St()->curve[i].value)) << i;
  b[0] = 0;
  Send(b);
  for (int i = 0; i < 500; ++i) ASSERT_LE(Curve()[10 + i], 1000) << i;
}
INSTANTIATE_TEST_SUITE_P(Widths, CurveNarrow, ::testing::Values(300, 100, 10));

// A reloaded curve of zeros has no mean: the shift may only grow (0 and 999); scale from the
// minimum has a lowest amount of 0 with the lowest point at 0.
TEST_F(CurveScreen, AmountLimitsOfAZeroCurve) {
  ASSERT_TRUE(Open(Desc(12)));
  Block b = Plc();
  StartEditing(CGE_AMOUNT, &b);
  for (int i = 0; i < 12; ++i) Curve()[10 + i] = 0;
  b[0] |= CGC_RELOAD;
  ASSERT_EQ(Send(b), 1);
  EXPECT_EQ(ReadSysWord(533), 0);
  EXPECT_EQ(ReadSysWord(534), 999);
  b[0] &= uint16_t(~CGC_RELOAD);
  b[3] = ReadSysWord(SW_CG_VALUE);  // the PLC follows the reloaded value
  EXPECT_EQ(b[3], 0);
  Send(b);
  b[5] = CGOP_SCALE_MIN;
  EXPECT_EQ(Send(b), 0);
  EXPECT_EQ(ReadSysWord(533), 0);
  EXPECT_EQ(ReadSysWord(534), 999);
  b[5] = CGOP_SCALE_MAX;
  Send(b);
  EXPECT_EQ(int16_t(ReadSysWord(533)), -999) << "largest equals smallest";
  EXPECT_EQ(ReadSysWord(534), 999);
}

// ---- history and touch ----------------------------------------------------------------------
TEST_F(CurveScreen, HundredAndOneEditsKeepAHundred) {
  ASSERT_TRUE(Open(Desc(12)));
  Block b = Plc();
  StartEditing(CGE_VALUE, &b);
  for (int k = 0; k < 101; ++k) ASSERT_EQ(StepUp_CtrlGraph(St(), Cfg(), CGE_VALUE), 1);
  EXPECT_EQ(ReadSysWord(529), 601);
  int undone = 0;
  for (int k = 0; k < 150; ++k) {
    const float v = St()->selValue;
    Undo_CtrlGraph(Cfg(), St());
    undone += St()->selValue != v;
  }
  EXPECT_EQ(undone, 100);
  EXPECT_EQ(ReadSysWord(529), 501) << "the first edit is the oldest kept";
  Redo_CtrlGraph(Cfg(), St());
  EXPECT_EQ(ReadSysWord(529), 502);
  StepUp_CtrlGraph(St(), Cfg(), CGE_VALUE);
  const float v = St()->selValue;
  Redo_CtrlGraph(Cfg(), St());
  EXPECT_EQ(St()->selValue, v) << "an edit empties the redo ring";
}

TEST_F(CurveScreen, AmountModeUndoStopsAtTheSnapshot) {
  ASSERT_TRUE(Open(Desc(12)));
  Block b = Plc();
  StartEditing(CGE_AMOUNT, &b);
  b[6] = 200;
  ASSERT_EQ(Send(b), 1);
  EXPECT_EQ(Thousandths(St()->curve[0].value), 600);
  b[0] |= CGC_UNDO;
  EXPECT_EQ(Send(b), 1);
  EXPECT_EQ(Thousandths(St()->curve[0].value), 500);
  b[0] &= uint16_t(~CGC_UNDO);
  Send(b);
  StepUp_CtrlGraph(St(), Cfg(), CGE_VALUE);  // an older entry that mode 8 must not reach
  TakeSnapshot_CtrlGraph(Cfg(), St());
  Undo_CtrlGraph(Cfg(), St());
  EXPECT_EQ(Thousandths(St()->curve[5].value), 501) << "nothing since the snapshot: no undo";
}

// Edit mode 4: 9 pixels from the value starts a drag, 10 does not; a drag is one undo step,
// also when it ends where it started; the top of the plot gives 999.
TEST_F(CurveScreen, TouchDrag) {
  ASSERT_TRUE(Open(Desc(12)));
  Block b = Plc();
  StartEditing(CGE_VALUE, &b);
  const int32_t x = PointPos_CtrlGraph(Cfg(), 5), y = ValuePos_CtrlGraph(Cfg(), St()->selValue);
  EXPECT_EQ(TouchToIndex_CtrlGraph(x, Cfg()), 5);
  EXPECT_EQ(Down(x, y + 10), -1);
  EXPECT_EQ(Down(x, y - 10), -1);
  EXPECT_EQ(Down(x, y + 9), 13);
  EXPECT_EQ(Down(x, y - 9), 13);
  const int32_t entries = St()->undo.count;
  EXPECT_EQ(Move(x, y - 30), -1);
  EXPECT_NE(ReadSysWord(529), 500);
  EXPECT_EQ(Move(x, y), -1);
  EXPECT_EQ(Up(x, y), -1);
  EXPECT_EQ(St()->undo.count, entries + 1);
  EXPECT_EQ(ReadSysWord(529), 500);
  EXPECT_EQ(Down(x, y), 13);
  Move(x, 20 - 50);
  Up(x, 20 - 50);
  EXPECT_EQ(ReadSysWord(529), 999);
  EXPECT_EQ(St()->undo.count, entries + 2);
  // Past the last point the touch is no point.
  EXPECT_EQ(Down(229, 30), -1);
  EXPECT_EQ(Down(230 + 0, 30), -1);
  EXPECT_EQ(TouchToIndex_CtrlGraph(30, Cfg()), -1);
  EXPECT_EQ(TouchRepeat_CtrlGraph(Cfg(), Obj().state), 0);
}

TEST_F(CurveScreen, TouchSelectsInModeTwo) {
  ASSERT_TRUE(Open(Desc(12)));
  Block b = Plc();
  StartEditing(CGE_SELECT, &b);
  EXPECT_EQ(Down(PointPos_CtrlGraph(Cfg(), 8) + 1, 130), -1);
  EXPECT_EQ(St()->selIndex, 8);
  EXPECT_EQ(ReadSysWord(528), 9);
  EXPECT_TRUE(St()->curve[8].selected && !St()->curve[5].selected);
}

}  // namespace
