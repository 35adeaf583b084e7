// BuildAlarmHistoryList of a 20,000-record data set sorted by category, against std::stable_sort
// of the same 20,000 (category, record) keys: the build adds the record walk and the filter.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "alarm_scan_env.h"
#include "engine/history/access/logged_data.h"
#include "engine/logging/alarm_display.h"
#include "engine/logging/data_sets.h"
#include "kq3_alarms.h"

namespace {

constexpr uint32_t kRecs = 20000, kSet = 2;

// The alarm tests' project with 8 bit alarms in 4 groups of 2, categories 4, 3, 2, 1.
class Project : public logt::AlarmScanTest {
 public:
  void TestBody() override {}
  void Up() {
    SetUp();
    std::vector<logt::Grp> groups;
    std::vector<logt::BitA> bits;
    for (uint16_t g = 0; g < 4; ++g) {
      groups.push_back({.mode = 1, .alarms = 2, .first = uint16_t(2 * g), .address = uint16_t(10 + g)});
      for (uint16_t k = 0; k < 2; ++k)
        bits.push_back({.group = uint8_t(g), .bit = k, .number = uint16_t(2 * g + k)});
    }
    Layout(groups, bits);
    for (int g = 0; g < 4; ++g) Body(logt::kBitGroupsAt + size_t(g) * alarmdef::grp::kSize)[alarmdef::grp::kCategory] = uint8_t(4 - g);
    Start();
    BindEngineLoggedData();
    recSize = uint16_t(logrec::alarm::RecSize(dataWordsPerRec));
    buf.assign(size_t(kRecs) * recSize, 0);
    uint32_t seed = 12345;
    for (uint32_t i = 0; i < kRecs; ++i) {
      seed = seed * 1103515245u + 12345u;
      const uint16_t alarm = uint16_t((seed >> 16) % 8);
      uint8_t* r = buf.data() + size_t(i) * recSize;
      logt::Put32(r + logrec::alarm::kTime, 1000 + i);
      r[logrec::alarm::kKind] = 1;
      r[logrec::alarm::kGroup] = uint8_t(alarm / 2);
      logt::Put16(r + logrec::alarm::kNumber, alarm);
      cats.push_back(uint8_t(4 - alarm / 2));
    }
    DataSet& ds = DataSetTable[kSet];
    ds = DataSet{};
    ds.kind = DS_KIND_ALARM_LOG, ds.recSize = recSize, ds.buffer = buf.data(), ds.bufferBytes = buf.size();
    ds.count = kRecs;
  }
  void Down() {
    DataSetTable[kSet] = DataSet{};
    TearDown();
  }
  uint16_t recSize = 0;
  std::vector<uint8_t> buf;
  std::vector<uint8_t> cats;
};

Project& P() {
  static Project* p = [] {
    auto* q = new Project;
    q->Up();
    return q;
  }();
  return *p;
}

void BM_BuildHistoryByCategory(benchmark::State& state) {
  Project& p = P();
  kq3w::AlarmDisplayDesc disp;
  disp.optionsA = ALD_A_ALL_CATEGORIES;
  disp.order = ALD_KEY_CATEGORY;
  disp.dataLogId = 1 | kSet << 16;
  const std::vector<uint8_t> cfg = kq3w::AlarmDisplayConfig(disp);
  auto st = std::make_unique<AlarmDisplayState>();
  Init_AlarmDisplay(cfg.data(), reinterpret_cast<uint8_t*>(st.get()));
  for (auto _ : state) {
    BuildAlarmHistoryList(cfg.data(), st.get());
    benchmark::DoNotOptimize(st->History()[0]);
  }
  if (st->count != int32_t(kRecs)) state.SkipWithError("the list does not hold every record");
  Release_AlarmDisplay(cfg.data(), reinterpret_cast<uint8_t*>(st.get()));
  (void)p;
}
BENCHMARK(BM_BuildHistoryByCategory)->Unit(benchmark::kMicrosecond);

void BM_StableSortOfTheKeys(benchmark::State& state) {
  Project& p = P();
  std::vector<std::pair<uint8_t, uint32_t>> keys(kRecs);
  for (auto _ : state) {
    for (uint32_t i = 0; i < kRecs; ++i) keys[i] = {p.cats[i], i};
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    benchmark::DoNotOptimize(keys.data());
  }
}
BENCHMARK(BM_StableSortOfTheKeys)->Unit(benchmark::kMicrosecond);

}  // namespace
