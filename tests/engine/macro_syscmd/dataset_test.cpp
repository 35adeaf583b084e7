// The data-set commands on a written logger ring of known records: copies of everything and of
// date and time windows against Python's datetime, the refusals that leave a set as it was,
// and the channel statistics against Python's statistics.
#include <random>
#include <sstream>

#include "../macro_panel/panel_env.h"
#include "dl_records.h"
#include "engine/core/engine_locks.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/history/access/logged_data.h"
#include "engine/logging/data_sets.h"
#include "engine/macro/mcr_syscmd.h"
#include "msg_id.h"
#include "tests/support/python_lines.h"

#ifndef TAVREL_TEST_SOURCE_ROOT
// Without a path from the build the oracle script is looked up relative to the working directory,
// so the tests then have to start in the source root.
#define TAVREL_TEST_SOURCE_ROOT "."
#endif

namespace mptest {
namespace {

constexpr uint8_t kId = 1, kOtherId = 5;
// Fewer records than the capacity: the ring has not wrapped, and its records lie in time order
// from the first byte.
constexpr uint32_t kCapacity = 12, kRecords = 9;
// Channels: signed 16-bit, unsigned 32-bit, float, and a BCD word the statistics refuse.
constexpr uint8_t kTypes[] = {2, 1, 6, 4};
// Word offsets inside a record's data. The two 32-bit channels take two words each, so the four
// channels fill 1 + 2 + 2 + 1 = 6 words, the 2 * 6 bytes in kRecSize.
constexpr uint16_t kWordAt[] = {0, 1, 3, 5};
constexpr uint16_t kRecSize = dlrec::sample::kData + 2 * 6;
// 2024-02-27 00:00:00, records 9 h 17 min apart.
constexpr uint32_t kFirstStamp = 762307200, kStep = 9 * 3600 + 17 * 60;

// Sends the lines through the Python script and returns its answers, one for each input line;
// callers check the count before they index.
std::vector<std::string> Oracle(const std::vector<std::string>& in) {
  const std::string script = std::string(TAVREL_TEST_SOURCE_ROOT) + "/tests/engine/macro_syscmd/dataset_oracle.py";
  return tsupport::PythonLines([&](const std::string& i, const std::string& o) { return std::vector<std::string>{script, i, o}; },
                               in, "dataset_oracle.py");
}

// Builds a logger by hand in byte arrays laid out by the dlrec offsets and points the global
// LoggedDataSources at them. The commands then run as macros, with operands and results in area
// words that Copy and Stat fill and read. Both loggers share one ring and one channel table.
class DataSetCmdTest : public McrPanelTest {
 protected:
  uint8_t defs[2][dlrec::def::kSize] = {};
  uint8_t states[2][dlrec::state::kSize] = {};
  // The data area holds only the channel table: four entries of 36 bytes from offset 64, which is
  // the offset each definition names.
  std::vector<uint8_t> ring = std::vector<uint8_t>(kCapacity * kRecSize), area = std::vector<uint8_t>(64 + 4 * 36);
  const uint8_t* defPtrs[2] = {defs[0], defs[1]};
  uint8_t* statePtrs[2] = {states[0], states[1]};
  DlRuntime runtime[2];
  std::vector<uint32_t> stamps;
  // The raw values of the first three channels, kept for the oracle. The BCD channel has no
  // column, and its word in the ring stays 0.
  std::vector<std::vector<uint32_t>> cols = std::vector<std::vector<uint32_t>>(3);

  static void SetUpTestSuite() { InitLocks(16, 0); }
  static void TearDownTestSuite() { DeleteLocks(); }

  void SetUp() override {
    McrPanelTest::SetUp();
    InstallSysCommands();
    for (int i = 0; i < 2; ++i) {
      defs[i][dlrec::def::kId] = i ? kOtherId : kId;
      Put32(defs[i] + dlrec::def::kCapacity, kCapacity);
      Put16(defs[i] + dlrec::def::kRecSize, kRecSize);
      Put16(defs[i] + dlrec::def::kChannels, 4);
      Put32(defs[i] + dlrec::def::kChannelTable, 64);
    }
    for (size_t c = 0; c < 4; ++c) {
      uint8_t* ch = area.data() + 64 + 36 * c;
      Put16(ch + dlrec::channel::kWordOffset, kWordAt[c]);
      ch[dlrec::channel::kType] = kTypes[c];
    }
    // The fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937 rng(73);
    const float floats[] = {-2.5f, 1e6f, 3.25f, -0.125f, 7.0f, 1e-3f, -1e5f, 0.3f, 12.75f};
    for (uint32_t i = 0; i < kRecords; ++i) {
      uint8_t* r = ring.data() + i * kRecSize;
      // Stamps count seconds from 2000-01-01. Nine records 33420 s apart reach 2024-03-01 02:16,
      // so the ring crosses the leap day.
      stamps.push_back(kFirstStamp + i * kStep);
      Put32(r + dlrec::sample::kTime, stamps.back());
      // Two extremes are planted among the random values: 0x8000 is -32768 as signed 16-bit, and
      // 0xFFFFFFFF is the largest unsigned value but would be -1 if it were read as signed.
      const uint32_t vals[3] = {i == 4 ? 0x8000u : rng() & 0xFFFF, i == 2 ? 0xFFFFFFFFu : uint32_t(rng()), Bits(floats[i])};
      for (size_t c = 0; c < 3; ++c) {
        cols[c].push_back(vals[c]);
        std::memcpy(r + dlrec::sample::kData + 2 * kWordAt[c], &vals[c], c == 0 ? 2 : 4);
      }
    }
    // Only the first logger gets a write position; the second keeps its zeroed state.
    Put32(states[0] + dlrec::state::kWritePos, kRecords);
    runtime[0].records = ring.data();
    runtime[1].records = ring.data();
    // The table is global, so each test starts by marking every set free.
    for (auto& s : DataSetTable) s = DataSet{}, s.kind = DS_KIND_FREE;
    LoggedDataSrc& src = LoggedDataSources();
    src = LoggedDataSrc{};
    src.dlDefs = defPtrs;
    src.dlStates = statePtrs;
    src.dlRuntime = runtime;
    src.dlCount = 2;
    src.dataArea = area.data();
    src.dataAreaSize = area.size();
    src.dataSets = DataSetTable;
  }
  void TearDown() override {
    // A set's buffer comes from the pool and has to go back there; a set without a buffer, such as
    // one whose kind was only set by hand, is left alone.
    for (auto& s : DataSetTable)
      if (s.buffer) PoolFree(s.buffer), s = DataSet{};
    for (void* r : Events()) PoolFree(r);
    // The sources point into this fixture's arrays, so they are cleared before those are
    // destroyed.
    LoggedDataSources() = LoggedDataSrc{};
    McrPanelTest::TearDown();
  }
  static void Put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
  static void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
  // The bit pattern, not the converted number: -2.5f gives 0xC0200000.
  static uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
  }
  // The data-set events posted to PanelTask, taken out of the record list.
  std::vector<void*> Events() {
    // The record list is shared and read under its lock. The records returned belong to the
    // caller, who has to PoolFree them.
    std::lock_guard<std::mutex> l(P().lock);
    std::vector<void*> out;
    for (auto it = P().recs.begin(); it != P().recs.end();)
      if (it->first == PANEL_TASK_ID && MsgWord(it->second, 0) == MSG_NOTIFY_EVENT) {
        out.push_back(it->second);
        it = P().recs.erase(it);
      } else {
        ++it;
      }
    return out;
  }
  // The events' data-set numbers (each event 104), freed.
  std::vector<uint16_t> EventSets() {
    // Also used with its result ignored, to drain the events of a preparing copy so that later
    // checks see only new ones.
    std::vector<uint16_t> v;
    for (void* r : Events()) {
      EXPECT_EQ(MsgU16(r, 6), 104);
      v.push_back(MsgU16(r, 4));
      PoolFree(r);
    }
    return v;
  }
  // Copy of logger `id` into set `n` with the window in w0:10..22; the status.
  uint16_t Copy(uint16_t id, uint16_t n, std::vector<uint16_t> window) {
    // A short window is filled with zeros to 13 words: {0} is mode 0, a copy of everything, and
    // dates without times get 00:00:00.
    window.resize(13, 0);
    std::copy(window.begin(), window.end(), areas.words0 + 10);
    // A value no check expects, so a status of 0 can only come from the command.
    areas.words0[0] = 4242;
    Run({Op("DSCOPY", {"w0:0", "#" + std::to_string(id), "#" + std::to_string(n), "w0:10"})});
    return W(0);
  }
  // Statistic `stat` of channel `chan` of set n: status, and the result in w0:32-33.
  uint16_t Stat(uint16_t n, uint16_t stat, uint16_t chan, uint32_t* out) {
    areas.words0[30] = stat;
    areas.words0[31] = chan;
    // Both result cells start with a marker. The 32-bit result has its low word first: cells 1 and
    // 2 would give 0x00020001.
    areas.words0[32] = areas.words0[33] = 0xEEEE;
    Run({Op("DSSTAT", {"w0:1", "#" + std::to_string(n), "w0:30", "w0:32"})});
    *out = uint32_t(W(32)) | uint32_t(W(33)) << 16;
    return W(1);
  }
  std::vector<uint32_t> SetStamps(uint32_t n) {
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < GetDataSetCount(n); ++i) {
      uint32_t s;
      // Takes the stamp from the first four bytes of each record, which holds only while
      // dlrec::sample::kTime is 0.
      std::memcpy(&s, DataSetTable[n].buffer + i * kRecSize, 4);
      v.push_back(s);
    }
    return v;
  }
};

TEST_F(DataSetCmdTest, CopyOfEverythingIntoAFreeSetTakesTheLoggersShape) {
  ASSERT_EQ(Copy(kId, 3, {0}), 0);
  const DataSet& e = DataSetTable[3];
  EXPECT_EQ(e.kind, DS_KIND_DL);
  EXPECT_EQ(e.srcLoggerId, kId);
  EXPECT_EQ(e.recSize, kRecSize);
  EXPECT_EQ(e.capacity, kCapacity);
  ASSERT_EQ(GetDataSetCount(3), kRecords);
  // The records are compared byte for byte, so the BCD word and the stamps are covered too.
  EXPECT_EQ(std::memcmp(e.buffer, ring.data(), kRecords * kRecSize), 0);
  EXPECT_EQ(EventSets(), (std::vector<uint16_t>{3}));
  // Another logger's set, an unknown id, a set past the table, an alarm-log set.
  EXPECT_EQ(Copy(kOtherId, 3, {0}), 8001) << "id 5 is not below the two loggers";
  EXPECT_EQ(Copy(0, 3, {0}), 8004);
  EXPECT_EQ(Copy(kId, 16, {0}), 8002);
  DataSetTable[4].kind = DS_KIND_ALARM_LOG;
  EXPECT_EQ(Copy(kId, 4, {0}), 8008);
}

TEST_F(DataSetCmdTest, WindowsSelectWhatPythonSelectsByTime) {
  // {mode, from y m d, to y m d, from h m s, to h m s}
  const std::vector<std::vector<uint16_t>> windows = {
      {1, 2024, 2, 27, 2024, 2, 28, 9, 17, 0, 18, 34, 0},  // both ends on a record
      {1, 2024, 2, 27, 2024, 2, 29, 9, 17, 1, 23, 59, 59},
      {2, 2024, 2, 28, 2024, 3, 1},                        // dates only: to at 00:00:00
      {7, 2024, 2, 29, 2024, 2, 29},
      {1, 2024, 3, 5, 2024, 3, 6, 0, 0, 0, 0, 0, 0},       // after every record
  };
  // Each oracle line is "win", the 13 window words and then all nine stamps; words a window leaves
  // out go as 0, just as Copy stores them.
  std::vector<std::string> in;
  for (const auto& w : windows) {
    std::ostringstream line;
    line << "win";
    for (size_t i = 0; i < 13; ++i) line << ' ' << (i < w.size() ? w[i] : 0);
    for (uint32_t s : stamps) line << ' ' << s;
    in.push_back(line.str());
  }
  const auto want = Oracle(in);
  ASSERT_EQ(want.size(), windows.size());
  for (size_t k = 0; k < windows.size(); ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(Copy(kId, 3, windows[k]), 0);
    std::string got;
    // Turns each stamp back into its record index to match the oracle's answer: 762340620 is one
    // step after the first, so 1. An empty selection is written "-".
    for (uint32_t s : SetStamps(3)) got += (got.empty() ? "" : " ") + std::to_string((s - kFirstStamp) / kStep);
    EXPECT_EQ(got.empty() ? "-" : got, want[k]);
  }
}

TEST_F(DataSetCmdTest, BadWindowsChangeNothing) {
  ASSERT_EQ(Copy(kId, 3, {0}), 0);
  EventSets();
  // One fault each for the from date, the to date, the from time and the to time, then two windows
  // that run backwards, the first by a single second. 2023-02-29 also lies before its from date,
  // yet gives 8014 and not 8015: the date is checked before the order.
  const std::vector<std::pair<std::vector<uint16_t>, uint16_t>> bad = {
      {{2, 2024, 2, 30, 2024, 3, 1}, 8012},
      {{2, 2024, 2, 27, 2023, 2, 29}, 8014},
      {{1, 2024, 2, 27, 2024, 2, 28, 24, 0, 0, 1, 0, 0}, 8011},
      {{1, 2024, 2, 27, 2024, 2, 28, 1, 0, 0, 1, 60, 0}, 8013},
      {{1, 2024, 2, 28, 2024, 2, 28, 10, 0, 1, 10, 0, 0}, 8015},
      {{2, 2024, 3, 1, 2024, 2, 28}, 8015},
  };
  for (const auto& [w, code] : bad) {
    EXPECT_EQ(Copy(kId, 3, w), code) << w[1] << "-" << w[2] << "-" << w[3];
    // The set still holds the nine records of the first copy, so a refusal comes before anything
    // is cleared.
    EXPECT_EQ(GetDataSetCount(3), kRecords);
  }
  EXPECT_TRUE(EventSets().empty());
}

TEST_F(DataSetCmdTest, StatisticsMatchPythonStatistics) {
  ASSERT_EQ(Copy(kId, 3, {0}), 0);
  std::vector<std::string> in;
  for (size_t c = 0; c < 3; ++c) {
    std::string line = "stat " + std::to_string(kTypes[c]);
    for (uint32_t v : cols[c]) line += " " + std::to_string(v);
    in.push_back(line);
  }
  const auto want = Oracle(in);
  ASSERT_EQ(want.size(), 3u);
  for (uint16_t c = 1; c <= 3; ++c) {
    // Channels count from 1, the oracle's lines from 0. Each line holds the five statistics as
    // unsigned 32-bit numbers, and float results are compared by their bits, without a tolerance.
    std::istringstream w(want[c - 1]);
    for (uint16_t stat = 1; stat <= 5; ++stat) {
      uint32_t expect = 0, got = 0;
      w >> expect;
      ASSERT_EQ(Stat(3, stat, c, &got), 0) << "channel " << c << " statistic " << stat;
      EXPECT_EQ(got, expect) << "channel " << c << " statistic " << stat;
    }
  }
  uint32_t got = 0;
  // Statistic 0 is the record count and needs no channel, so channel 0 passes here but is refused
  // for statistic 1.
  EXPECT_EQ(Stat(3, 0, 0, &got), 0);
  EXPECT_EQ(got, kRecords);
  EXPECT_EQ(Stat(3, 1, 0, &got), 8005);
  EXPECT_EQ(Stat(3, 1, 5, &got), 8005);
  // Channel 4 exists but is the BCD one, hence a code of its own. After it come an unknown
  // statistic, a set that is still free and a set number past the table.
  EXPECT_EQ(Stat(3, 1, 4, &got), 8017);
  EXPECT_EQ(Stat(3, 6, 1, &got), 8016);
  EXPECT_EQ(Stat(6, 1, 1, &got), 8010);
  EXPECT_EQ(Stat(16, 1, 1, &got), 8002);
}

TEST_F(DataSetCmdTest, ReservedCommandAndTheSetCopyOfTheSystemCommand) {
  // Both cells start with other values, so the 65535 and the 0 below must have been written by the
  // command.
  areas.words0[50] = 1;
  areas.words0[52] = 9;
  Run({Op("DS254", {"w0:50", "#1", "w0:52", "#0"})});
  EXPECT_EQ(W(50), 65535);
  EXPECT_EQ(W(52), 0);

  ASSERT_EQ(Copy(kId, 3, {0}), 0);
  EventSets();
  // P: from set 3 into set 5, whole set; Q the result.
  areas.words0[60] = 3;
  // The words after source and destination stay 0, which selects the whole set.
  areas.words0[61] = 5;
  areas.words0[70] = 77;
  Run({Op("SYS.DSCOPYSET", {"w0:60", "w0:70"})});
  EXPECT_EQ(W(70), 0);
  EXPECT_EQ(GetDataSetCount(5), kRecords);
  EXPECT_EQ(EventSets(), (std::vector<uint16_t>{5})) << "event 104 once";
  areas.words0[60] = 7;  // a free source
  Run({Op("SYS.DSCOPYSET", {"w0:60", "w0:70"})});
  // The system command reports the refusal as 0x8000 in its result word, not as one of the 8000
  // codes that DSCOPY gives.
  EXPECT_EQ(W(70), 0x8000);
}

}  // namespace
}  // namespace mptest
