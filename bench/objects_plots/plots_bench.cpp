// A line chart of 8 curves x 510 samples drawn with draw flags 8, beside the same polylines
// drawn directly with gqDrawLine, and a cursor move (0x3000) beside that draw, on an 800 x 480
// RGB565 headless display. Aims: the chart within 1.3x of the direct lines; a cursor move under
// 1/20 of a full draw.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/support/headless_glib.h"
#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/scr_records.h"
#include "engine/objects/plots.h"
#include "graphics/gq_api.h"
#include "graphics/gq_pic.h"

namespace {

constexpr int W = 800, H = 480, kCurves = 8, kSamples = 510;
constexpr int32_t kL = 40, kT = 40, kR = 759, kB = 439;

template <typename F>
uintptr_t Word(F f) {
  return reinterpret_cast<uintptr_t>(f);
}
template <typename T>
void Put(std::vector<uint8_t>& b, size_t at, T v) {
  std::memcpy(b.data() + at, &v, sizeof v);
}
void* Take(size_t n) { return std::malloc(n); }
void Give(void* p) { std::free(p); }

struct Scene {
  Scene() : chart(LINE_CHART_CONFIG_SIZE + LINE_CURVE_SIZE * kCurves, 0), area(1 << 20, 0) {
    const std::pair<uintptr_t EnginePointers::*, uintptr_t> entries[] = {
        {&EnginePointers::gqSetColor, Word(gqSetColor)},         {&EnginePointers::gqSetBkColor, Word(gqSetBkColor)},
        {&EnginePointers::gqClearRectangle, Word(gqClearRectangle)},
        {&EnginePointers::gqSetLineStyle, Word(gqSetLineStyle)}, {&EnginePointers::gqSetFillStyle, Word(gqSetFillStyle)},
        {&EnginePointers::gqDrawLine, Word(gqDrawLine)},         {&EnginePointers::gqDrawPoly, Word(gqDrawPoly)},
        {&EnginePointers::gqDrawPixel, Word(gqDrawPixel)},       {&EnginePointers::gqSetOp, Word(gqSetOp)},
        {&EnginePointers::gqSaveDC, Word(gqSaveDC)},             {&EnginePointers::gqRestoreDC, Word(gqRestoreDC)},
        {&EnginePointers::gqIntersectClipRect, Word(gqIntersectClipRect)},
    };
    for (const auto& [field, word] : entries) Engine.*field = word;
    KernelServices.getMem = Take, KernelServices.freeMem = Give;
    gqSetDrawingMode(1);
    Put<uint16_t>(chart, 0, OBJ_LINE_CHART_TYPE);
    const int32_t rect[4] = {kL, kT, kR, kB};
    std::memcpy(&chart[0x20], rect, 16);
    Put<uint8_t>(chart, 0x3d, kCurves), Put<int32_t>(chart, 0x40, kSamples);
    Put<uint16_t>(chart, 0xa8, kR - kL), Put<uint16_t>(chart, 0xaa, kB - kT);
    Put<uint16_t>(chart, 0xae, 2 | 128), Put<uint16_t>(chart, 0xb0, 0xFFFF);
    for (int k = 0; k < kCurves; ++k) {
      const size_t r = LINE_CHART_CONFIG_SIZE + LINE_CURVE_SIZE * k;
      Put<int32_t>(chart, r, 0), Put<int32_t>(chart, r + 4, 1000), Put<uint16_t>(chart, r + 0x0a, uint16_t(0xF800 >> k));
      Put<uint8_t>(chart, r + 0x0e, 1);
    }
    scr = ScrRec{};
    scr.area = area.data(), scr.areaBytes = area.size();
    SetCurScrRec(&scr);
    Init_LineChart(chart.data(), area.data());
    std::vector<uint16_t> block(1 + kCurves * kSamples);
    block[0] = kSamples;
    for (int i = 0; i < kSamples; ++i)
      for (int k = 0; k < kCurves; ++k) block[1 + i * kCurves + k] = uint16_t((i * 37 + k * 111) % 1000);
    std::memcpy(PlotBlock(area.data(), sizeof(LineChartState)), block.data(), 2 * block.size());
    reinterpret_cast<PlotHead*>(area.data())->dataState = PLOT_NEW_DATA;
    Draw_LineChart(chart.data(), area.data(), 0x1100f);
    // The same polylines, as screen points.
    for (int k = 0; k < kCurves; ++k)
      for (int i = 0; i < kSamples; ++i) {
        const int32_t x = kL + i * (kR - kL) / (kSamples - 1);
        const int32_t y = kB - block[1 + i * kCurves + k] * (kB - kT) / 1000;
        pts.push_back(x), pts.push_back(y);
      }
  }
  HeadlessGlib glib{"objects_plots_bench", W, H};
  std::vector<uint8_t> chart, area;
  std::vector<int32_t> pts;
  ScrRec scr{};
};

Scene& TheScene() {
  static Scene s;
  return s;
}

void BM_LineChartDraw(benchmark::State& state) {
  Scene& s = TheScene();
  for (auto _ : state) Draw_LineChart(s.chart.data(), s.area.data(), 8);
}

void BM_DirectLines(benchmark::State& state) {
  Scene& s = TheScene();
  for (auto _ : state) {
    gqClearRectangle(kL, kT, kR, kB, 0);
    for (int k = 0; k < kCurves; ++k) {
      gqSetLineStyle(0xFFFF, 1);
      gqSetColor(0xF800 >> k);
      const int32_t* p = s.pts.data() + 2 * kSamples * k;
      for (int i = 1; i < kSamples; ++i) gqDrawLine(p[2 * i - 2], p[2 * i - 1], p[2 * i], p[2 * i + 1]);
    }
  }
}

void BM_CursorMove(benchmark::State& state) {
  Scene& s = TheScene();
  auto* st = reinterpret_cast<LineChartState*>(s.area.data());
  int32_t i = 0;
  for (auto _ : state) {
    st->cursor = kL + (i++ % (kR - kL));
    Draw_LineChart(s.chart.data(), s.area.data(), DRAW_CURSOR_ON | DRAW_CURSOR_OFF);
  }
}

}  // namespace

BENCHMARK(BM_LineChartDraw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectLines)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CursorMove)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
