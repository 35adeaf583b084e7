// Num2Text against snprintf on the same values, same run: an unsigned 16-bit value in a
// fixed width of 5 with leading zeros ("%05u"), and a float with 2 decimals ("%.2f").
// Each benchmark formats 10^6 values per iteration.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

#include "engine/text/num_text.h"

namespace {

constexpr int kCalls = 1000000;

const std::vector<uint32_t>& Words() {
  static const std::vector<uint32_t> v = [] {
    std::mt19937 rng(1);
    std::vector<uint32_t> r(kCalls);
    for (uint32_t& x : r) x = rng() & 0xFFFF;
    return r;
  }();
  return v;
}

const std::vector<float>& Floats() {
  static const std::vector<float> v = [] {
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> d(-10000.0f, 10000.0f);
    std::vector<float> r(kCalls);
    for (float& x : r) x = d(rng);
    return r;
  }();
  return v;
}

void Num2TextU16Fixed(benchmark::State& state) {
  const NumFormat fmt{DT_UINT16, DK_UDEC16, 1, 1, 5, 0, 5, 5};
  CountedTextBuf<16> out;
  for (auto _ : state) {
    for (uint32_t v : Words()) {
      Num2Text(v, &fmt, out);
      benchmark::DoNotOptimize(out.cells);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

void SnprintfU16Fixed(benchmark::State& state) {
  char out[16];
  for (auto _ : state) {
    for (uint32_t v : Words()) {
      std::snprintf(out, sizeof out, "%05u", v);
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

void Num2TextFloat2(benchmark::State& state) {
  const NumFormat fmt{DT_FLOAT, DK_FLOAT_FIXED, 1, 0, 8, 2, 9, 6};
  CountedTextBuf<40> out;
  for (auto _ : state) {
    for (float v : Floats()) {
      Num2Text(FloatToBits(v), &fmt, out);
      benchmark::DoNotOptimize(out.cells);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

void SnprintfFloat2(benchmark::State& state) {
  char out[48];
  for (auto _ : state) {
    for (float v : Floats()) {
      std::snprintf(out, sizeof out, "%.2f", static_cast<double>(v));
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

BENCHMARK(Num2TextU16Fixed)->Unit(benchmark::kMillisecond);
BENCHMARK(SnprintfU16Fixed)->Unit(benchmark::kMillisecond);
BENCHMARK(Num2TextFloat2)->Unit(benchmark::kMillisecond);
BENCHMARK(SnprintfFloat2)->Unit(benchmark::kMillisecond);

}  // namespace
