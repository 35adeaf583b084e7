// Full-screen fills, random lines, filled circles and polygons on 800 x 480 RGB565.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "graphics/raster.h"
#ifdef GFX_BENCH_PIXMAN
#include <pixman.h>
#endif

namespace {

constexpr int W = 800, H = 480;

std::vector<uint16_t>& Frame() {
  static std::vector<uint16_t> frame(size_t(W) * H);
  return frame;
}

void SetUpKernel() {
  grSetGeometry(W, H);
  grInitGlib(nullptr);
  grSetFrameBuffer(Frame().data(), W);
  grResetClip(1);
  grSetColor(0xFFFF);
  grSetLineStyle(0xFFFF, 1);
}

void FillBytes(benchmark::State& state) {
  for (auto _ : state) {
    std::memset(Frame().data(), 0x5A, Frame().size() * 2);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * W * H * 2);
}
BENCHMARK(FillBytes)->Name("fill/memset");

void FillKernel(benchmark::State& state) {
  SetUpKernel();
  grSetBkColor(0x001F);
  grSetFillStyle(int32_t(state.range(0)), 0xF800, int32_t(state.range(1)));
  for (auto _ : state) {
    grFillRect(0, 0, W - 1, H - 1);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * W * H * 2);
}
BENCHMARK(FillKernel)->Name("fill/kernel_solid")->Args({47, 2});
BENCHMARK(FillKernel)->Name("fill/kernel_pattern_opaque")->Args({16, 2});
BENCHMARK(FillKernel)->Name("fill/kernel_pattern_transparent")->Args({16, 1});

#ifdef GFX_BENCH_PIXMAN
void FillPixman(benchmark::State& state) {
  for (auto _ : state) {
    pixman_fill(reinterpret_cast<uint32_t*>(Frame().data()), W * 2 / 4, 16, 0, 0, W, H, 0xF800);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * W * H * 2);
}
BENCHMARK(FillPixman)->Name("fill/pixman_fill");
#endif

struct Line {
  int32_t x0, y0, x1, y1;
};

void RandomLines(benchmark::State& state) {
  SetUpKernel();
  std::mt19937 rng(1);
  std::vector<Line> lines(10000);
  for (Line& l : lines) l = {int32_t(rng() % W), int32_t(rng() % H), int32_t(rng() % W), int32_t(rng() % H)};
  grSetLineStyle(uint16_t(state.range(0)), uint32_t(state.range(1)));
  for (auto _ : state) {
    for (const Line& l : lines) grDrawLine(l.x0, l.y0, l.x1, l.y1);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
}
BENCHMARK(RandomLines)->Name("lines/10000_thin_solid")->Args({0xFFFF, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(RandomLines)->Name("lines/10000_thin_dashed")->Args({0xF0F0, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(RandomLines)->Name("lines/10000_width_3")->Args({0xFFFF, 3})->Unit(benchmark::kMillisecond);

void FilledCircles(benchmark::State& state) {
  SetUpKernel();
  grSetFillStyle(int32_t(state.range(0)), 0x07E0, 2);
  std::mt19937 rng(2);
  std::vector<Line> circles(1000);
  for (Line& c : circles) c = {int32_t(rng() % W), int32_t(rng() % H), int32_t(5 + rng() % 60), 0};
  for (auto _ : state) {
    for (const Line& c : circles) grDrawCircle(c.x0, c.y0, c.x1, 3);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}
BENCHMARK(FilledCircles)->Name("circles/1000_filled_solid")->Arg(47)->Unit(benchmark::kMillisecond);
BENCHMARK(FilledCircles)->Name("circles/1000_filled_pattern")->Arg(16)->Unit(benchmark::kMillisecond);

void FilledPolygons(benchmark::State& state) {
  SetUpKernel();
  grSetFillStyle(47, 0x07E0, 2);
  std::mt19937 rng(3);
  std::vector<std::vector<int16_t>> polys(1000);
  for (auto& p : polys) {
    int n = 3 + int(rng() % 6), cx = int(rng() % W), cy = int(rng() % H);
    for (int i = 0; i < n; ++i) {
      p.push_back(int16_t(cx + int(rng() % 121) - 60));
      p.push_back(int16_t(cy + int(rng() % 121) - 60));
    }
  }
  for (auto _ : state) {
    for (const auto& p : polys) grDrawPolygon(p.data(), int32_t(p.size() / 2), 3);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}
BENCHMARK(FilledPolygons)->Name("polygons/1000_filled")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
