// The XY plot and the line chart through their methods, drawn headless with every call recorded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "../text_frames/frame_env.h"
#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/scr_origin.h"
#include "engine/core/scr_records.h"
#include "engine/objects/obj_conventions.h"
#include "engine/objects/plots.h"

namespace {

using frametest::calls;
using frametest::CallsOf;

// A configuration built as raw bytes at fixed offsets, the form in which the plot methods take it.
// Bytes that are not set stay zero, and the type goes into the first two.
struct Cfg {
  std::vector<uint8_t> b;
  Cfg(size_t n, uint16_t type) : b(n, 0) { Put<uint16_t>(0, type); }
  template <typename T>
  Cfg& Put(size_t at, T v) {
    // The width written is that of T, so call sites name T where a plain int literal would write
    // four bytes over a narrower field. Nothing checks that the offset fits.
    std::memcpy(b.data() + at, &v, sizeof v);
    return *this;
  }
  // Writes 16 bytes from the offset on, in the order left, top, right, bottom.
  Cfg& Rect(size_t at, int32_t l, int32_t t, int32_t r, int32_t bo) {
    return Put(at, l).Put(at + 4, t).Put(at + 8, r).Put(at + 12, bo);
  }
  const uint8_t* data() const { return b.data(); }
};

inline constexpr char kOp[] = "op", kSave[] = "savedc", kRestore[] = "restoredc", kClip[] = "clip";
// Records the call and then makes it, so the context really is saved and what the plot draws
// afterwards behaves as usual.
void RecSave() { frametest::calls.push_back({kSave, {}}); gqSaveDC(); }
void RecRestore() { frametest::calls.push_back({kRestore, {}}); gqRestoreDC(); }

// Plot area 20..220 x 20..120, mapped over 200 x 100 pixels.
constexpr int32_t kL = 20, kT = 20, kR = 220, kB = 120;
constexpr uint16_t kXYLines = 2, kXYMarks = 1, kXYCursor = 128, kXYWrite = 0x1000;

// Builds a plot whose numbers are easy to check by hand. The curves lie 2 * maxPoints words apart
// and the points 2 words apart, so with 4 points curve 1 starts 8 words after curve 0, which is
// the layout TwoCurves produces.
Cfg XYCfg(uint8_t curves, uint16_t maxPoints, uint16_t flags, int32_t snap = 1000) {
  Cfg c(XY_PLOT_CONFIG_SIZE + XY_CURVE_SIZE * curves, OBJ_XY_PLOT_TYPE);
  c.Rect(4, 10, 10, 230, 130).Rect(0x20, kL, kT, kR, kB);
  c.Put<uint8_t>(0x3c, 0).Put<uint8_t>(0x3d, curves).Put<uint16_t>(0x3e, maxPoints).Put<uint16_t>(0x40, flags);
  c.Put<int32_t>(0x54, snap).Put<int32_t>(0xd8, 2 * maxPoints).Put<int32_t>(0xdc, 2);
  // These ranges are for the cursor's values: 0 to 1000 across 200 pixels and 0 to 500 across 100,
  // so a cursor 100 pixels in and 50 up reads 500 and 250.
  c.Put<int32_t>(0x100, 1000).Put<int32_t>(0x104, 0).Put<int32_t>(0x130, 500).Put<int32_t>(0x134, 0);
  c.Put<uint8_t>(0x140, 1).Put<uint8_t>(0x141, 0).Put<uint16_t>(0x144, 200).Put<uint16_t>(0x146, 100);
  for (uint32_t k = 0; k < curves; ++k) {
    const size_t r = XY_PLOT_CONFIG_SIZE + XY_CURVE_SIZE * k;
    // Each curve's range equals the plot's size in pixels, so one unit is one pixel: the point
    // (50, 50) lands at kL + 50, kB - 50.
    c.Put<int32_t>(r, 0).Put<int32_t>(r + 4, 200).Put<int32_t>(r + 8, 0).Put<int32_t>(r + 12, 100);
    // The remainder keeps the shift within 0 to 15, so the colour is never zero, even with 255
    // curves. A shift of 16 would already give 0.
    c.Put<uint8_t>(r + 0x10, 4).Put<uint16_t>(r + 0x12, uint16_t(0xF800u >> (k % 16))).Put<uint8_t>(r + 0x16, 1);
  }
  return c;
}

constexpr uint16_t kLCLines = 2, kLCCursor = 128, kLCByCount = 0x400;

// Builds a line chart with values 0 to 100 over 100 pixels, so a sample of 50 is drawn 50 pixels
// above the bottom. maxSamples is signed, which lets a test pass zero or a negative number.
Cfg LineCfg(uint8_t curves, int32_t maxSamples, uint16_t flags) {
  Cfg c(LINE_CHART_CONFIG_SIZE + LINE_CURVE_SIZE * curves, OBJ_LINE_CHART_TYPE);
  c.Rect(4, 10, 10, 230, 130).Rect(0x20, kL, kT, kR, kB);
  c.Put<uint8_t>(0x3c, 0).Put<uint8_t>(0x3d, curves).Put<int32_t>(0x40, maxSamples);
  c.Put<uint16_t>(0xa8, 200).Put<uint16_t>(0xaa, 100).Put<uint16_t>(0xae, flags);
  c.Put<uint16_t>(0xb0, 0xFFFF).Put<uint16_t>(0xb6, 0x07E0);
  c.Put<uint8_t>(0xdc, 1).Put<uint8_t>(0xdd, 0).Put<uint8_t>(0xde, 1).Put<uint8_t>(0xdf, 1);
  for (uint32_t k = 0; k < curves; ++k) {
    const size_t r = LINE_CHART_CONFIG_SIZE + LINE_CURVE_SIZE * k;
    c.Put<int32_t>(r, 0).Put<int32_t>(r + 4, 100).Put<uint16_t>(r + 0x0a, uint16_t(0xF800u >> (k % 16)));
    c.Put<uint8_t>(r + 0x0e, 1);
  }
  return c;
}

// Take and Give must be installed and removed together, because memory from malloc can go back
// only through free.
void* Take(size_t n) { return std::malloc(n); }
void Give(void* p) { std::free(p); }

// Gives each test a zeroed area with the state at its start. A test calls the plot's Init on it,
// puts values in with Block, draws, and then looks at the recorded calls, the state or the shown
// pixels.
class Plots : public frametest::FrameEnv {
 protected:
  void SetUp() override {
    // A fatal failure in the base set-up ends this one too, rather than going on with a
    // half-prepared environment.
    ASSERT_NO_FATAL_FAILURE(FrameEnv::SetUp());
    using frametest::Rec;
    using frametest::Word;
    // Comes after the base set-up so that these recording entries are the ones left in place.
    Engine.gqSetOp = Word(Rec<kOp, gqSetOp>::Call);
    Engine.gqSaveDC = Word(RecSave);
    Engine.gqRestoreDC = Word(RecRestore);
    Engine.gqIntersectClipRect = Word(Rec<kClip, gqIntersectClipRect>::Call);
    // Both pointers are kept before they are replaced, since KernelServices outlives the test and
    // TearDown has to put them back.
    savedGet_ = KernelServices.getMem, savedFree_ = KernelServices.freeMem;
    KernelServices.getMem = Take, KernelServices.freeMem = Give;
    // Sized before scr_ takes its pointer: a later assign or resize could move the buffer and
    // leave scr_.area dangling.
    area_.assign(1 << 20, 0);
    scr_ = ScrRec{};
    scr_.area = area_.data();
    scr_.areaBytes = area_.size();
    SetCurScrRec(&scr_);
  }
  void TearDown() override {
    // scr_ is a member of the fixture and dies with it, so the current record must stop pointing
    // to it first.
    SetCurScrRec(nullptr);
    KernelServices.getMem = savedGet_, KernelServices.freeMem = savedFree_;
    FrameEnv::TearDown();
  }
  // The state at the end of the area, `room` bytes before its end.
  uint8_t* StateWithRoom(size_t room) { return area_.data() + area_.size() - room; }
  uint8_t* state() { return area_.data(); }
  template <typename S>
  S* As() { return reinterpret_cast<S*>(state()); }
  // The block as the read leaves it: 16-bit count, then the values.
  void Block(size_t head, const std::vector<uint16_t>& words) {
    // Call after Init, with no more words than the block has room for, because the copy is not
    // bounded. The new-data mark then tells the next draw that values have arrived.
    std::memcpy(PlotBlock(state(), head), words.data(), 2 * words.size());
    reinterpret_cast<PlotHead*>(state())->dataState = PLOT_NEW_DATA;
  }
  GetMemFn savedGet_ = nullptr;
  FreeMemFn savedFree_ = nullptr;
  std::vector<uint8_t> area_;
  ScrRec scr_{};
};

// Two curves of up to 4 points: (x, y) pairs, curve 1 at 8 words from curve 0.
std::vector<uint16_t> TwoCurves(uint16_t count, std::vector<uint16_t> c0, std::vector<uint16_t> c1) {
  std::vector<uint16_t> w{count};
  // Short lists are filled up with zeros, so curve 1 starts at its 8-word distance whatever the
  // length of c0. An empty list gives four points at (0, 0).
  c0.resize(8), c1.resize(8);
  w.insert(w.end(), c0.begin(), c0.end());
  w.insert(w.end(), c1.begin(), c1.end());
  return w;
}

TEST_F(Plots, XYCountIsCutToTheLargestAndZeroDrawsNothing) {
  const Cfg c = XYCfg(2, 4, kXYLines);
  struct Case { uint16_t count; size_t lines; };
  // Two curves of n points make 2 * (n - 1) lines: a count of 9 is cut to 4 and gives 6, a count
  // of 2 gives 2, and 0 gives none.
  for (const Case k : {Case{9, 6}, Case{4, 6}, Case{2, 2}, Case{0, 0}}) {
    Init_XYPlot(c.data(), state());
    Block(sizeof(XYPlotState), TwoCurves(k.count, {0, 0, 50, 50, 100, 100, 150, 50}, {0, 10, 20, 20, 40, 30, 60, 40}));
    calls.clear();
    Draw_XYPlot(c.data(), state(), 8);
    EXPECT_EQ(CallsOf("line").size(), k.lines) << "count " << k.count;
    EXPECT_EQ(As<XYPlotState>()->count, std::min<uint16_t>(k.count, 4));
  }
  // The pixels: x from the left edge, y up from the bottom.
  Init_XYPlot(c.data(), state());
  Block(sizeof(XYPlotState), TwoCurves(2, {0, 0, 50, 50}, {}));
  calls.clear();
  Draw_XYPlot(c.data(), state(), 8);
  const auto lines = CallsOf("line");
  ASSERT_FALSE(lines.empty());
  // The origin of the values is the bottom left corner (20, 120), and (50, 50) goes to (70, 70),
  // because y on the screen grows downwards.
  EXPECT_EQ(lines[0].args, (std::vector<int32_t>{kL, kB, kL + 50, kB - 50}));
}

TEST_F(Plots, XYNearestPointTakesTheLowerCurveThenPointAndSnapZeroNeedsTheExactPixel) {
  // Both curves hold the same points: the first curve's first point at that spot wins.
  const Cfg c = XYCfg(2, 4, kXYLines | kXYCursor);
  Init_XYPlot(c.data(), state());
  Block(sizeof(XYPlotState), TwoCurves(3, {10, 10, 30, 30, 30, 30}, {10, 10, 30, 30, 30, 30}));
  Draw_XYPlot(c.data(), state(), 8);
  // The touch is one pixel right of and one below the spot (50, 90), where points 1 and 2 of both
  // curves lie. Four candidates are equally near, and the expected winner is curve 0, point 1.
  EXPECT_EQ(TouchDown_XYPlot(kL + 31, kB - 29, c.data(), state()), 13);
  auto* st = As<XYPlotState>();
  ASSERT_TRUE(st->selValid);
  EXPECT_EQ(st->selCurve, 0);
  EXPECT_EQ(st->selPoint, 1);
  EXPECT_EQ(st->cursorX, kL + 30);
  EXPECT_EQ(st->cursorY, kB - 30);
  // selX holds the value from the block, 30, and not the screen position 50.
  EXPECT_EQ(st->selX, 30u);

  const Cfg exact = XYCfg(1, 4, kXYLines | kXYCursor, 0);
  Init_XYPlot(exact.data(), state());
  Block(sizeof(XYPlotState), {2, 10, 10, 60, 60});
  Draw_XYPlot(exact.data(), state(), 8);
  // One pixel to the right of point 1, which a snap distance of 0 no longer accepts.
  TouchDown_XYPlot(kL + 61, kB - 60, exact.data(), state());
  EXPECT_FALSE(As<XYPlotState>()->selValid);
  EXPECT_EQ(As<XYPlotState>()->cursorX, kL + 61);  // the cursor stays where it was touched
  TouchDown_XYPlot(kL + 60, kB - 60, exact.data(), state());
  EXPECT_TRUE(As<XYPlotState>()->selValid);
  EXPECT_EQ(As<XYPlotState>()->selPoint, 1);
  // A touch on the cursor itself answers 13 and changes nothing.
  const XYPlotState before = *As<XYPlotState>();
  EXPECT_EQ(TouchDown_XYPlot(kL + 60, kB - 60, exact.data(), state()), 13);
  EXPECT_EQ(std::memcmp(&before, state(), sizeof before), 0);
}

TEST_F(Plots, XYCursorRecordHoldsNoSelectionAfterAClearAndWidthZeroGivesTheLowEnd) {
  const Cfg c = XYCfg(1, 4, kXYLines | kXYCursor | kXYWrite);
  Init_XYPlot(c.data(), state());
  Block(sizeof(XYPlotState), {2, 10, 10, 100, 50});
  Draw_XYPlot(c.data(), state(), 8);
  TouchDown_XYPlot(kL + 100, kB - 50, c.data(), state());
  auto* st = As<XYPlotState>();
  // Both readers go through st each time, so they see the record as it is at the moment of the
  // call, also after the second Init further down, which reuses the same state.
  auto rec = [&](size_t at) { uint16_t v; std::memcpy(&v, st->cursorRec + at, 2); return v; };
  auto rec32 = [&](size_t at) { int32_t v; std::memcpy(&v, st->cursorRec + at, 4); return v; };
  // The point is 100 pixels in and 50 up: 1000 * 100 / 200 = 500, and 500 * 50 / 100 = 250.
  EXPECT_EQ(rec32(0), 500);  // x low 0, high 1000 over 200 pixels
  EXPECT_EQ(rec32(4), 250);
  EXPECT_EQ(rec(8), 0);
  EXPECT_EQ(rec(10), 1);
  EXPECT_EQ(rec(12), 100);
  EXPECT_EQ(rec(14), 50);
  const uint16_t on = 1, off = 0;
  // The word goes from 0 to 1, so the clear is seen as a change of the bit. Only the answer to the
  // 1 is checked.
  Notify_XYPlot(c.data(), state(), EV_PLOT_CLEAR, &off, 2);
  EXPECT_EQ(Notify_XYPlot(c.data(), state(), EV_PLOT_CLEAR, &on, 2), REDRAW_VALUE);
  EXPECT_EQ(st->h.dataState, PLOT_NO_DATA);
  // Curve and point become 0xFFFF since 0 is a valid index for both; the point's values become 0.
  EXPECT_EQ(rec(8), 0xFFFF);
  EXPECT_EQ(rec(10), 0xFFFF);
  EXPECT_EQ(rec(12), 0);
  EXPECT_EQ(rec(14), 0);
  // A cleared plot draws no curve.
  calls.clear();
  Draw_XYPlot(c.data(), state(), 8);
  EXPECT_EQ(CallsOf("line").size(), 2u);  // the cursor's two lines only

  Cfg flat = XYCfg(1, 4, kXYCursor | kXYWrite);
  // With no width or height there is nothing to divide by when pixels are turned into values, so
  // the record must hold the low ends, -7 and -9.
  flat.Put<uint16_t>(0x144, 0).Put<uint16_t>(0x146, 0).Put<int32_t>(0x104, -7).Put<int32_t>(0x134, -9);
  Init_XYPlot(flat.data(), state());
  EXPECT_EQ(rec32(0), -7);
  EXPECT_EQ(rec32(4), -9);
}

TEST_F(Plots, XYHostileConfigurationsDrawOnlyWhatTheStateAndBlockHold) {
  // 255 curves of 65535 points in a small state: only the points that fit are used.
  Cfg huge = XYCfg(255, 65535, kXYLines | kXYMarks | kXYCursor);
  // The state's room ends exactly where the buffer ends, so a write past the room also leaves the
  // vector.
  uint8_t* s = StateWithRoom(4096);
  Init_XYPlot(huge.data(), s);
  const auto* st = reinterpret_cast<const XYPlotState*>(s);
  // At 16 bytes per point and curve, one point for all 255 curves takes 4080 bytes, so no more
  // than one point fits.
  EXPECT_LE(st->h.points * 255ull * 16, 4096u);
  // Every word becomes 65535, the count included. The fill stops at blockBytes, which Init has
  // worked out from the room.
  std::memset(PlotBlock(s, sizeof(XYPlotState)), 0xFF, st->h.blockBytes);
  reinterpret_cast<PlotHead*>(s)->dataState = PLOT_NEW_DATA;
  Draw_XYPlot(huge.data(), s, 0x1100f);
  TouchDown_XYPlot(kL + 3, kT + 3, huge.data(), s);
  // Distances past the block give no point.
  Cfg far = XYCfg(2, 4, kXYLines | kXYMarks);
  // Curve 1 now starts far beyond the block, and a step of -2 puts point 1 of curve 0 before the
  // first value. Only point 0 of curve 0 can be read, and one point makes no line.
  far.Put<int32_t>(0xd8, 1 << 30).Put<int32_t>(0xdc, -2);
  Init_XYPlot(far.data(), state());
  Block(sizeof(XYPlotState), TwoCurves(4, {1, 1, 2, 2, 3, 3, 4, 4}, {1, 1, 2, 2, 3, 3, 4, 4}));
  calls.clear();
  Draw_XYPlot(far.data(), state(), 8);
  EXPECT_EQ(CallsOf("line").size(), 0u);
  EXPECT_EQ(CallsOf("clear").size(), 2u);  // first point of curve 0: background and its mark
}

// Samples of one curve: count, then the values.
std::vector<uint16_t> Samples(std::vector<uint16_t> v) {
  // The size is taken before the insert, so the count does not include itself: {5, 6, 7} becomes
  // {3, 5, 6, 7}.
  v.insert(v.begin(), uint16_t(v.size()));
  return v;
}

TEST_F(Plots, LineChartSpacingByLargestOrByReceivedCount) {
  for (const bool byCount : {false, true}) {
    const Cfg c = LineCfg(1, 11, kLCLines | (byCount ? kLCByCount : 0));
    Init_LineChart(c.data(), state());
    Block(sizeof(LineChartState), Samples({0, 10, 20, 30, 40, 50}));
    calls.clear();
    Draw_LineChart(c.data(), state(), 8);
    const auto lines = CallsOf("line");
    ASSERT_EQ(lines.size(), 5u);
    // Six samples have five gaps. Spaced for 11 samples, a gap is 200 / 10 = 20 pixels and the
    // last sample lies at kL + 100, half way; spaced by the received count, a gap is 40 and it
    // lies on the right edge.
    EXPECT_EQ(lines.back().args[2], byCount ? kR : kL + (kR - kL) / 2);
    EXPECT_EQ(lines.back().args[3], kB - 50);
  }
}

TEST_F(Plots, LineChartSnapsHalfWayLowAndBeyondTheLastKeepsThePosition) {
  const Cfg c = LineCfg(1, 11, kLCLines | kLCCursor);
  Init_LineChart(c.data(), state());
  Block(sizeof(LineChartState), Samples({0, 10, 20, 30, 40, 50}));
  Draw_LineChart(c.data(), state(), 8);
  struct Case { int32_t p, snapped, index; };
  // Samples are 20 pixels apart. Offset 10 is half way and goes down to 0, 11 goes up to 20, and
  // 30 is half way again and goes down to 20. Offset 150 lies past the last sample at 100, so the
  // position stays while the index is held at 5.
  for (const Case k : {Case{kL + 10, kL, 0}, Case{kL + 11, kL + 20, 1}, Case{kL + 30, kL + 20, 1},
                       Case{kL + 100, kL + 100, 5}, Case{kL + 150, kL + 150, 5}}) {
    // The snap writes the new position through the pointer, so each case works on its own copy.
    int32_t p = k.p;
    EXPECT_EQ(SnapLineChartCursor(c.data(), state(), &p), k.index) << k.p;
    EXPECT_EQ(p, k.snapped) << k.p;
  }
}

TEST_F(Plots, LineChartFillsFromThreeSamples) {
  Cfg c = LineCfg(1, 10, kLCLines);
  // Sets the curve's fill byte, which LineCfg leaves at zero.
  c.Put<uint8_t>(LINE_CHART_CONFIG_SIZE + 0x0f, 1);
  for (const auto& [samples, polys] : {std::pair{Samples({5, 6}), 0u}, std::pair{Samples({5, 6, 7}), 1u}}) {
    Init_LineChart(c.data(), state());
    Block(sizeof(LineChartState), samples);
    calls.clear();
    Draw_LineChart(c.data(), state(), 8);
    const auto p = CallsOf("poly");
    ASSERT_EQ(p.size(), polys);
    if (polys) {
      EXPECT_EQ(p[0].args[0], 5);
    }
  }
}

TEST_F(Plots, LineChartCursorIsExclusiveOrAndItsMoveDrawsNoCurve) {
  const Cfg c = LineCfg(2, 11, kLCLines | kLCCursor);
  Init_LineChart(c.data(), state());
  std::vector<uint16_t> w{6};
  // The samples of the two curves alternate, 0, 90, 10, 80 and so on, and the leading 6 counts the
  // samples of one curve.
  for (uint16_t i = 0; i < 6; ++i) w.push_back(uint16_t(10 * i)), w.push_back(uint16_t(90 - 10 * i));
  Block(sizeof(LineChartState), w);
  Draw_LineChart(c.data(), state(), 0x1100f);
  const plat::Frame plain = [&] {
    // The full draw before may have left a cursor on the screen, so it is taken off before the
    // frame is kept for comparison.
    Draw_LineChart(c.data(), state(), DRAW_CURSOR_OFF);
    return Shown();
  }();
  Draw_LineChart(c.data(), state(), DRAW_CURSOR_ON);
  const plat::Frame withCursor = Shown();
  EXPECT_NE(plain.pixels, withCursor.pixels);
  Draw_LineChart(c.data(), state(), DRAW_CURSOR_OFF);
  // Drawing the same line twice with exclusive or brings back each pixel, so the curves below need
  // no redraw.
  EXPECT_EQ(Shown().pixels, plain.pixels);

  Draw_LineChart(c.data(), state(), DRAW_CURSOR_ON);
  auto* st = As<LineChartState>();
  // Sets the position directly and not by a touch. The line on the screen is still at the old
  // place, so the draw must erase it there before it draws the new one.
  st->cursor = kL + 40;
  calls.clear();
  Draw_LineChart(c.data(), state(), DRAW_CURSOR_ON | DRAW_CURSOR_OFF);
  EXPECT_EQ(CallsOf("line").size(), 2u);  // the old line off, the new one on
  EXPECT_TRUE(CallsOf("poly").empty());
  EXPECT_TRUE(CallsOf("clear").empty());
  // Two changes of the drawing operation for each of the two lines.
  EXPECT_EQ(CallsOf("op").size(), 4u);
  EXPECT_EQ(st->drawnCursor, kL + 40);
}

TEST_F(Plots, LineChartHostileCountsStayInTheBuffer) {
  for (const int32_t largest : {0, 1, 65535, -5}) {
    Cfg c = LineCfg(8, largest, kLCLines | kLCCursor | 1);
    // The configuration still has only 8 curve records, so reading a ninth would run past its end.
    c.Put<uint8_t>(0x3d, 255);  // curves beyond 8 are not drawn
    Init_LineChart(c.data(), state());
    const auto* st = As<LineChartState>();
    EXPECT_LE(st->h.curves, 8);
    // Even for 0, 1 and -5 two points remain, since the spacing is divided by the number of gaps,
    // which would be zero for a single point.
    EXPECT_GE(st->h.points, 2u);
    EXPECT_LE(st->h.points, 510u);
    std::vector<uint16_t> w(1 + 8 * 600, 7);
    w[0] = 65535;
    // The 4801 words may be more than the block holds, so the copy is cut to blockBytes. The count
    // word still claims 65535 samples.
    std::memcpy(PlotBlock(state(), sizeof(LineChartState)), w.data(), std::min<size_t>(2 * w.size(), st->h.blockBytes));
    reinterpret_cast<PlotHead*>(state())->dataState = PLOT_NEW_DATA;
    Draw_LineChart(c.data(), state(), 0x1100f);
    EXPECT_EQ(st->count, int32_t(st->h.points));
    // Touches 50 pixels to the right of the plot area, beyond the last sample; the answer is not
    // checked.
    TouchDown_LineChart(kR + 50, kT, c.data(), state());
  }
}

}  // namespace

namespace {

// A plot clips its drawing to its area and restores the context after: what is drawn next is
// not clipped too.
TEST_F(Plots, BothPlotsLeaveTheClipAsTheyFoundIt) {
  const Cfg xy = XYCfg(1, 4, kXYLines | kXYCursor), line = LineCfg(1, 11, kLCLines | kLCCursor);
  for (const Cfg* c : {&xy, &line}) {
    const bool isXY = c == &xy;
    isXY ? Init_XYPlot(c->data(), state()) : Init_LineChart(c->data(), state());
    isXY ? Draw_XYPlot(c->data(), state(), 0x1100f) : Draw_LineChart(c->data(), state(), 0x1100f);
    gqSetLineStyle(0xFFFF, 1);
    gqSetColor(0xFFFF);
    // This line lies well outside the plot area, which ends at (220, 120), so a clip left behind
    // would swallow it. Each plot gets its own row, 310 or 300, so the second check cannot pass on
    // the pixels of the first.
    gqDrawLine(300, 300 + 10 * isXY, 320, 300 + 10 * isXY);
    EXPECT_EQ(Shown().At(310, uint32_t(300 + 10 * isXY)), plat::Rgb565ToRgb888(0xFFFF)) << (isXY ? "XY plot" : "line chart");
  }
}

}  // namespace
