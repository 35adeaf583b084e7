// Record lines of a logger with eight numeric channels: FormatDlRecLine against snprintf of
// the same fields into one buffer, 100,000 records per run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/logging/dl_export.h"
#include "engine/logging/text_fields.h"

namespace {

constexpr uint32_t kChannels = 8, kRecords = 100000, kRecSize = 10 + 4 * kChannels;

struct Fixture {
  std::vector<uint8_t> block, recs;
  DefView view;
  Fixture() {
    block.assign(16 + 68 + 68 * kChannels + 4, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&block[at], &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&block[at], &v, 2); };
    put32(0, uint32_t(block.size()));
    put32(4, 1);
    put32(8, 1);
    block[12] = 0, block[13] = 1;  // DD/MM/YY, HH:MM:SS
    put16(16 + 60, kChannels);
    put16(16 + 62, kRecSize);
    put32(16 + 64, 0xFFFFFFFFu);
    for (uint32_t k = 0; k < kChannels; ++k) {
      const size_t c = 16 + 68 + 68 * k;
      put16(c + 48, uint16_t(2 * k));
      block[c + 52] = 1;  // 32-bit unsigned, decimal
      block[c + 56] = 8;
      block[c + 58] = 8;
      block[c + 59] = 8;
    }
    put32(block.size() - 4, 0xFFFFFFFFu);
    ParseDlDef(block.data(), uint32_t(block.size()), &view);
    recs.assign(size_t(kRecords) * kRecSize, 0);
    for (uint32_t i = 0; i < kRecords; ++i) {
      uint8_t* r = &recs[size_t(i) * kRecSize];
      const uint8_t stamp[6] = {0x15, 0x30, 0x09, 0x26, 0x12, 0x26};
      std::memcpy(r + 4, stamp, 6);
      for (uint32_t k = 0; k < kChannels; ++k) {
        const uint32_t v = i * 7919u + k * 104729u;
        std::memcpy(r + 10 + 4 * k, &v, 4);
      }
    }
    CsvSeparator = ',';
  }
};

Fixture& F() {
  static Fixture f;
  return f;
}

void BM_FormatDlRecLine(benchmark::State& state) {
  Fixture& f = F();
  std::vector<char16_t> out(65536);
  for (auto _ : state) {
    size_t chars = 0;
    for (uint32_t i = 0; i < kRecords; ++i) {
      char16_t* end = FormatDlRecLine(kChannels, f.view.channels, &f.recs[size_t(i) * kRecSize], kRecSize, out.data(),
                                      out.data() + out.size(), false, 0, 0, 1);
      chars += size_t(end - out.data());
    }
    benchmark::DoNotOptimize(chars);
  }
}
BENCHMARK(BM_FormatDlRecLine)->Unit(benchmark::kMillisecond);

void BM_SnprintfLine(benchmark::State& state) {
  Fixture& f = F();
  std::vector<char> out(65536);
  for (auto _ : state) {
    size_t chars = 0;
    for (uint32_t i = 0; i < kRecords; ++i) {
      const uint8_t* r = &f.recs[size_t(i) * kRecSize];
      uint32_t v[kChannels];
      std::memcpy(v, r + 10, sizeof v);
      chars += size_t(std::snprintf(out.data(), out.size(), "%02x/%02x/%02x,%02x:%02x:%02x,%u,%u,%u,%u,%u,%u,%u,%u\r\n",
                                    r[7], r[8], r[9], r[6], r[5], r[4], v[0], v[1], v[2], v[3], v[4], v[5], v[6],
                                    v[7]));
    }
    benchmark::DoNotOptimize(chars);
  }
}
BENCHMARK(BM_SnprintfLine)->Unit(benchmark::kMillisecond);

}  // namespace
