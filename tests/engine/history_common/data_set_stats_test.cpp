// Data-set statistics and copies against the Python oracle: generated columns of every type
// (random and the types' ends) through the data-set table, the fixed vectors as rows, copies by
// time in both calendars, copies onto themselves and a failing pool.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dl_records.h"
#include "engine/core/engine_state.h"
#include "engine/history/access/data_set_stats.h"
#include "engine/history/access/logged_data.h"
#include "engine/logging/data_sets.h"
#include "engine/text/panel_time.h"
#include "engine/text/panel_time_clock.h"
#include "tests/support/python_lines.h"

#ifndef TAVREL_TEST_SOURCE_ROOT
#define TAVREL_TEST_SOURCE_ROOT "."
#endif

namespace {

constexpr uint8_t kLoggerId = 21, kOtherId = 22;
// Every type the statistics know, and some they refuse.
const std::vector<uint8_t> kTypes = {0, 1, 2, 3, 6, 14, 15, 4, 5, 7, 16};

bool Wide(uint8_t t) { return t == 1 || t == 3 || t == 6 || t == 15; }

void* NoMem(size_t) { return nullptr; }
size_t Outstanding = 0;
void* CountedGet(size_t n) {
  ++Outstanding;
  return ::operator new(n);
}
void CountedFree(void* p) {
  --Outstanding;
  ::operator delete(p);
}

std::vector<std::string> Oracle(const std::vector<std::string>& in) {
  const std::string script = std::string(TAVREL_TEST_SOURCE_ROOT) + "/tests/engine/history_common/data_set_oracle.py";
  return tsupport::PythonLines([&](const std::string& i, const std::string& o) { return std::vector<std::string>{script, i, o}; },
                               in, "data_set_oracle.py");
}

// A logger definition (id 21, channels of kTypes) in a project data area, its channel table,
// and the data-set table the functions read.
class DataSetStats : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = {KernelServices.getMem, KernelServices.freeMem};
    KernelServices.getMem = reinterpret_cast<decltype(KernelServices.getMem)>(CountedGet);
    KernelServices.freeMem = reinterpret_cast<decltype(KernelServices.freeMem)>(CountedFree);
    Outstanding = 0;
    std::memset(def_, 0, sizeof def_);
    def_[dlrec::def::kId] = kLoggerId;
    other_[dlrec::def::kId] = kOtherId;
    uint16_t words = 0;
    area_.assign(64 + kTypes.size() * dlrec::channel::kSize, 0);
    for (size_t c = 0; c < kTypes.size(); ++c) {
      uint8_t* ch = area_.data() + 64 + c * dlrec::channel::kSize;
      std::memcpy(ch + dlrec::channel::kWordOffset, &words, 2);
      ch[dlrec::channel::kType] = kTypes[c];
      offsets_.push_back(words);
      words = uint16_t(words + (Wide(kTypes[c]) ? 2 : 1));
    }
    recSize_ = uint16_t(dlrec::sample::kData + 2 * words);
    const uint16_t channels = uint16_t(kTypes.size());
    const uint32_t table = 64;
    std::memcpy(def_ + dlrec::def::kChannels, &channels, 2);
    std::memcpy(def_ + dlrec::def::kChannelTable, &table, 4);
    std::memcpy(def_ + dlrec::def::kRecSize, &recSize_, 2);
    defs_[0] = other_;
    defs_[1] = def_;
    for (auto& s : sets_) s = DataSet{}, s.kind = DS_KIND_FREE;
    LoggedDataSrc& src = LoggedDataSources();
    src = LoggedDataSrc{};
    src.dlDefs = defs_;
    src.dlCount = 2;
    src.dataArea = area_.data();
    src.dataAreaSize = area_.size();
    src.dataSets = sets_;
  }
  void TearDown() override {
    for (auto& s : sets_)
      if (s.buffer && s.buffer != fixed_.data()) KernelServices.freeMem(s.buffer);
    EXPECT_EQ(Outstanding, 0u);
    LoggedDataSources() = LoggedDataSrc{};
    KernelServices.getMem = saved_.first;
    KernelServices.freeMem = saved_.second;
    SetCalendarFlag(0);
  }
  // Data set n over the test's own records (not from the pool).
  void Fill(uint32_t n, const std::vector<uint8_t>& recs, uint8_t id = kLoggerId) {
    fixed_ = recs;
    DataSet& e = sets_[n];
    e.kind = DS_KIND_DL;
    e.srcLoggerId = id;
    e.recSize = recSize_;
    e.count = e.capacity = uint32_t(recs.size() / recSize_);
    e.buffer = fixed_.data();
    e.bufferBytes = recs.size();
  }
  // Column values for every channel of `n` records (raw cells), written into records.
  std::vector<uint8_t> Records(const std::vector<std::vector<uint32_t>>& cols, const std::vector<uint32_t>& stamps) {
    const size_t n = stamps.size();
    std::vector<uint8_t> r(n * recSize_, 0);
    for (size_t i = 0; i < n; ++i) {
      std::memcpy(&r[i * recSize_], &stamps[i], 4);
      for (size_t c = 0; c < cols.size(); ++c)
        std::memcpy(&r[i * recSize_ + dlrec::sample::kData + 2 * offsets_[c]], &cols[c][i], Wide(kTypes[c]) ? 4 : 2);
    }
    return r;
  }
  const uint8_t* Chan(size_t c) const { return area_.data() + 64 + c * dlrec::channel::kSize; }

  uint8_t def_[dlrec::def::kSize]{}, other_[dlrec::def::kSize]{};
  const uint8_t* defs_[2]{};
  std::vector<uint8_t> area_, fixed_;
  std::vector<uint16_t> offsets_;
  uint16_t recSize_ = 0;
  DataSet sets_[DATA_SET_COUNT]{};
  std::pair<decltype(KernelServices.getMem), decltype(KernelServices.freeMem)> saved_;
};

uint32_t F2U(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// A cell of a type: random over the whole range, or one of the type's ends.
uint32_t Cell(uint8_t t, std::mt19937& rng, int mode) {
  std::uniform_int_distribution<uint32_t> any;
  const uint32_t r = any(rng);
  if (t == 6) {
    static const float ends[] = {0.0f, -0.0f, 1.0f, -1.5f, 3.0e38f, -3.0e38f, 1.0e-30f, 16777216.0f};
    if (mode == 1) return F2U(ends[r % 8]);
    return F2U(std::uniform_real_distribution<float>(-1.0e6f, 1.0e6f)(rng));
  }
  const bool wide = Wide(t);
  if (mode == 1) {
    // The ends of the range: 0, the largest, the sign boundary.
    static const uint32_t w[] = {0u, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 1u};
    static const uint32_t h[] = {0u, 0xFFFFu, 0x7FFFu, 0x8000u, 1u};
    return wide ? w[r % 5] : h[r % 5];
  }
  return wide ? r : (r & 0xFFFF);
}

TEST_F(DataSetStats, GeneratedColumnsAgainstOracle) {
  std::mt19937 rng(89);
  struct Round {
    std::vector<std::vector<uint32_t>> cols;
  };
  std::vector<Round> rounds;
  std::vector<std::string> in;
  for (int k = 0; k < 60; ++k) {
    const size_t n = 1 + rng() % (k < 20 ? 5 : 60);
    const int mode = k % 3 == 1 ? 1 : 0;
    Round r;
    for (uint8_t t : kTypes) {
      std::vector<uint32_t> col;
      for (size_t i = 0; i < n; ++i) col.push_back(Cell(t, rng, mode));
      std::ostringstream line;
      line << "col " << int(t);
      for (uint32_t v : col) line << ' ' << v;
      in.push_back(line.str());
      r.cols.push_back(std::move(col));
    }
    rounds.push_back(std::move(r));
  }
  const auto out = Oracle(in);
  ASSERT_EQ(out.size(), in.size());
  size_t line = 0;
  for (const Round& r : rounds) {
    std::vector<uint32_t> stamps(r.cols[0].size(), 1000);
    Fill(2, Records(r.cols, stamps));
    for (size_t c = 0; c < kTypes.size(); ++c, ++line) {
      std::istringstream want(out[line]);
      std::vector<std::string> w(5);
      for (auto& s : w) want >> s;
      std::vector<std::string> got;
      for (uint32_t stat : {DS_STAT_MAX, DS_STAT_MIN, DS_STAT_SUM, DS_STAT_AVG}) {
        uint32_t v = 0xDEADBEEF;
        got.push_back(DataSetStatistic(2, stat, uint32_t(c), &v) ? std::to_string(v) : "-");
        if (got.back() == "-") {
          EXPECT_EQ(v, 0xDEADBEEFu);
        }
      }
      uint32_t m = 0xDEADBEEF;
      got.push_back(DataSetColMedian_bySet(Chan(c), sets_[2], &m) ? std::to_string(m) : "-");
      EXPECT_EQ(got, w) << in[line];
    }
  }
}

// The fixed vectors, and the sums that the 32-bit forms got wrong.
TEST_F(DataSetStats, VectorsAndMends) {
  struct Row {
    const char* what;
    size_t column;  // index into kTypes
    std::vector<uint32_t> values;
    uint32_t stat;  // 0: the median
    uint32_t want;
  };
  const uint32_t m4 = 0xFFFFFFFC, m3 = 0xFFFFFFFD;
  const std::vector<Row> rows = {
      {"s16 average truncates toward zero", 2, {m4 & 0xFFFF, m3 & 0xFFFF}, DS_STAT_AVG, m3},
      {"u32 average of the largest twice", 1, {0xFFFFFFFF, 0xFFFFFFFF}, DS_STAT_AVG, 0xFFFFFFFF},
      {"u16 even median", 0, {1, 5, 3, 9}, 0, 4},
      {"u16 odd median", 0, {1, 5, 3}, 0, 3},
      {"u32 even median does not wrap", 1, {0xFFFFFFFF, 0xFFFFFFFF}, 0, 0xFFFFFFFF},
      {"type 15 even median does not wrap", 6, {0xFFFFFFFF, 0xFFFFFFFD}, 0, 0xFFFFFFFE},
      {"s32 even median does not wrap", 3, {0x80000000, 0x80000001}, 0, 0x80000001},
      {"s32 sum stays modulo 2^32", 3, {0x7FFFFFFF, 1}, DS_STAT_SUM, 0x80000000},
      {"float median halves the sum", 4, {F2U(1.0f), F2U(2.0f)}, 0, F2U(1.5f)},
  };
  for (const Row& r : rows) {
    std::vector<std::vector<uint32_t>> cols(kTypes.size(), std::vector<uint32_t>(r.values.size(), 0));
    cols[r.column] = r.values;
    Fill(1, Records(cols, std::vector<uint32_t>(r.values.size(), 7)));
    uint32_t v = 0;
    const int ok = r.stat ? DataSetStatistic(1, r.stat, uint32_t(r.column), &v)
                          : DataSetColMedian_bySet(Chan(r.column), sets_[1], &v);
    ASSERT_EQ(ok, 1) << r.what;
    EXPECT_EQ(v, r.want) << r.what;
  }
  // 70000 x 65535 overflows a 32-bit sum: the average is still the value, the sum wraps.
  std::vector<std::vector<uint32_t>> cols(kTypes.size(), std::vector<uint32_t>(70000, 0));
  cols[0].assign(70000, 0xFFFF);
  cols[2].assign(70000, 0x8000);  // -32768
  Fill(1, Records(cols, std::vector<uint32_t>(70000, 7)));
  uint32_t v = 0;
  ASSERT_EQ(DataSetStatistic(1, DS_STAT_AVG, 0, &v), 1);
  EXPECT_EQ(v, 0xFFFFu);
  ASSERT_EQ(DataSetStatistic(1, DS_STAT_SUM, 0, &v), 1);
  EXPECT_EQ(v, uint32_t(70000ull * 0xFFFF));
  ASSERT_EQ(DataSetStatistic(1, DS_STAT_AVG, 2, &v), 1);
  EXPECT_EQ(v, uint32_t(-32768));
}

TEST_F(DataSetStats, RefusalsLeaveTheResult) {
  std::vector<std::vector<uint32_t>> cols(kTypes.size(), std::vector<uint32_t>(3, 5));
  Fill(4, Records(cols, {1, 2, 3}));
  struct Row {
    const char* what;
    uint32_t set, stat, column;
  };
  const Row rows[] = {{"statistic 5", 4, 5, 0},
                      {"statistic 0", 4, 0, 0},
                      {"column = channel count", 4, DS_STAT_MAX, uint32_t(kTypes.size())},
                      {"free set", 5, DS_STAT_MAX, 0},
                      {"index past the table", 16, DS_STAT_MAX, 0},
                      {"index from a large operand", 0xFFFF, DS_STAT_MAX, 0},
                      {"unhandled type", 4, DS_STAT_SUM, 7}};
  for (const Row& r : rows) {
    uint32_t v = 0x12345678;
    EXPECT_EQ(DataSetStatistic(r.set, r.stat, r.column, &v), 0) << r.what;
    EXPECT_EQ(v, 0x12345678u) << r.what;
  }
  // No logger with the set's id; an empty set.
  sets_[4].srcLoggerId = 99;
  uint32_t v = 1;
  EXPECT_EQ(DataSetStatistic(4, DS_STAT_MAX, 0, &v), 0);
  sets_[4].srcLoggerId = kLoggerId;
  sets_[4].count = 0;
  EXPECT_EQ(DataSetStatistic(4, DS_STAT_MAX, 0, &v), 0);
  // A channel whose cell lies past the record reads nothing.
  uint8_t chan[36]{};
  chan[dlrec::channel::kType] = 1;
  const uint16_t past = uint16_t((recSize_ - dlrec::sample::kData) / 2 - 1);
  std::memcpy(chan + dlrec::channel::kWordOffset, &past, 2);
  sets_[4].count = 3;
  EXPECT_EQ(DataSetColMax_bySet(chan, sets_[4], &v), 0);
  EXPECT_EQ(MedianByDataType(&v, 0, nullptr, 0), 0u);
}

std::vector<uint32_t> Stamps(const DataSet& e) {
  std::vector<uint32_t> s;
  for (uint32_t i = 0; i < e.count; ++i) {
    uint32_t t;
    std::memcpy(&t, e.buffer + size_t(i) * e.recSize, 4);
    s.push_back(t);
  }
  return s;
}

TEST_F(DataSetStats, CopyAllAdoptsAndRefuses) {
  std::vector<std::vector<uint32_t>> cols(kTypes.size(), std::vector<uint32_t>(4, 9));
  Fill(0, Records(cols, {10, 20, 30, 40}));
  const DataSetCopyRange all{};
  ASSERT_EQ(CopyDataSet(0, 7, &all), 1);
  EXPECT_EQ(sets_[7].kind, DS_KIND_DL);
  EXPECT_EQ(sets_[7].srcLoggerId, kLoggerId);
  EXPECT_EQ(sets_[7].recSize, recSize_);
  EXPECT_EQ(sets_[7].capacity, 4u);
  EXPECT_EQ(Stamps(sets_[7]), (std::vector<uint32_t>{10, 20, 30, 40}));
  EXPECT_EQ(std::memcmp(sets_[7].buffer, sets_[0].buffer, 4 * recSize_), 0);
  // A target of another logger, an unknown mode, a free source, an index past the table.
  sets_[8] = DataSet{DS_KIND_DL, kOtherId, recSize_, 0, 0, nullptr, 0, 0};
  EXPECT_EQ(CopyDataSet(0, 8, &all), 0);
  EXPECT_EQ(sets_[8].srcLoggerId, kOtherId);
  EXPECT_EQ(sets_[8].buffer, nullptr);
  DataSetCopyRange bad{};
  bad.mode = 2;
  EXPECT_EQ(CopyDataSet(0, 9, &bad), 0);
  EXPECT_EQ(sets_[9].kind, DS_KIND_FREE);
  EXPECT_EQ(CopyDataSet(9, 7, &all), 0);
  EXPECT_EQ(CopyDataSet(0, 16, &all), 0);
  EXPECT_EQ(sets_[7].count, 4u);
}

TEST_F(DataSetStats, CopyOntoItselfAndFailingPool) {
  std::vector<std::vector<uint32_t>> cols(kTypes.size(), std::vector<uint32_t>(5, 3));
  Fill(0, Records(cols, {100, 200, 300, 400, 500}));
  const DataSetCopyRange all{};
  ASSERT_EQ(CopyDataSet(0, 3, &all), 1);  // a pool copy that can be copied onto itself
  const std::vector<uint8_t> before(sets_[3].buffer, sets_[3].buffer + 5 * recSize_);
  ASSERT_EQ(CopyDataSet(3, 3, &all), 1);
  ASSERT_EQ(sets_[3].count, 5u);
  EXPECT_EQ(std::memcmp(sets_[3].buffer, before.data(), before.size()), 0);
  // By time onto itself: the window 0:03:20 .. 0:06:40 of 2000-01-01 holds 200, 300, 400.
  DataSetCopyRange q{1, 0, 20, 3, 0, 1, 1, 0, 40, 6, 0, 1, 1, 0};
  ASSERT_EQ(CopyDataSet(3, 3, &q), 1);
  EXPECT_EQ(Stamps(sets_[3]), (std::vector<uint32_t>{200, 300, 400}));
  EXPECT_EQ(std::memcmp(sets_[3].buffer, before.data() + recSize_, 3 * recSize_), 0);
  // A window after every record: an empty target, without the pool.
  KernelServices.getMem = reinterpret_cast<decltype(KernelServices.getMem)>(NoMem);
  DataSetCopyRange late{1, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1};
  EXPECT_EQ(CopyDataSet(0, 3, &late), 1);
  EXPECT_EQ(sets_[3].count, 0u);
  EXPECT_EQ(sets_[3].buffer, nullptr);
  // The pool refuses a run: the target is left empty.
  ASSERT_EQ(CopyDataSet(0, 3, &all), 0);
  EXPECT_EQ(sets_[3].kind, DS_KIND_DL);
  EXPECT_EQ(sets_[3].count, 0u);
  EXPECT_EQ(sets_[3].capacity, 0u);
  EXPECT_EQ(sets_[3].buffer, nullptr);
  uint32_t v = 0;
  EXPECT_EQ(DataSetColMedian_bySet(Chan(0), sets_[0], &v), 0);
  KernelServices.getMem = reinterpret_cast<decltype(KernelServices.getMem)>(CountedGet);
}

TEST_F(DataSetStats, CopyByTimeAgainstOracleInBothCalendars) {
  std::mt19937 rng(1378);
  std::vector<uint32_t> stamps;
  uint32_t t = 760000000;  // 2024
  for (int i = 0; i < 300; ++i) stamps.push_back(t += 1 + rng() % 9000);
  std::vector<std::vector<uint32_t>> cols(kTypes.size(), std::vector<uint32_t>(stamps.size(), 1));
  for (size_t i = 0; i < stamps.size(); ++i) cols[0][i] = uint32_t(i);
  Fill(0, Records(cols, stamps));
  struct Win {
    uint8_t cal;
    DataSetCopyRange q;
  };
  std::vector<Win> wins;
  std::vector<std::string> in;
  for (uint8_t cal : {0, 1}) {
    SetCalendarFlag(cal);
    for (int k = 0; k < 40; ++k) {
      const uint32_t a = stamps.front() - 20000 + rng() % (stamps.back() - stamps.front() + 40000);
      const uint32_t b = a + rng() % 200000;
      DateFields fa, fb;
      Secs2DateTime(a, &fa);
      Secs2DateTime(b, &fb);
      DataSetCopyRange q{1, 0, uint16_t(a % 60), uint16_t(a / 60 % 60), uint16_t(a / 3600 % 24), fa.day, fa.month, fa.year,
                         uint16_t(b % 60), uint16_t(b / 60 % 60), uint16_t(b / 3600 % 24), fb.day, fb.month, fb.year};
      wins.push_back({cal, q});
      std::ostringstream line;
      line << "win " << int(cal) << ' ' << q.fromSecond << ' ' << q.fromMinute << ' ' << q.fromHour << ' ' << q.fromDay
           << ' ' << q.fromMonth << ' ' << q.fromYear << ' ' << q.toSecond << ' ' << q.toMinute << ' ' << q.toHour << ' '
           << q.toDay << ' ' << q.toMonth << ' ' << q.toYear;
      for (uint32_t s : stamps) line << ' ' << s;
      in.push_back(line.str());
    }
  }
  const auto out = Oracle(in);
  ASSERT_EQ(out.size(), wins.size());
  for (size_t k = 0; k < wins.size(); ++k) {
    SetCalendarFlag(wins[k].cal);
    ASSERT_EQ(CopyDataSet(0, 6, &wins[k].q), 1) << in[k].substr(0, 40);
    std::istringstream w(out[k]);
    uint32_t first = 0, count = 0;
    w >> first >> count;
    ASSERT_EQ(sets_[6].count, count) << in[k].substr(0, 40);
    EXPECT_EQ(Stamps(sets_[6]), std::vector<uint32_t>(stamps.begin() + first, stamps.begin() + first + count));
  }
}

TEST(DataSetSort, ExchangeSortByType) {
  // Signed and float comparisons differ from the unsigned one.
  std::vector<uint16_t> s16 = {0xFFFF, 2, 0x8000, 0};
  SortByDataType(2, s16.data(), 4);
  EXPECT_EQ(s16, (std::vector<uint16_t>{0x8000, 0xFFFF, 0, 2}));
  std::vector<uint16_t> u16 = {0xFFFF, 2, 0x8000, 0};
  SortByDataType(14, u16.data(), 4);
  EXPECT_EQ(u16, (std::vector<uint16_t>{0, 2, 0x8000, 0xFFFF}));
  std::vector<uint32_t> f = {F2U(2.5f), F2U(-1.0f), F2U(0.5f)};
  SortByDataType(6, f.data(), 3);
  EXPECT_EQ(f, (std::vector<uint32_t>{F2U(-1.0f), F2U(0.5f), F2U(2.5f)}));
  uint32_t m = 0;
  EXPECT_EQ(MedianByDataType(&m, 6, f.data(), 3), F2U(0.5f));
}

}  // namespace
