// The operation log: the ring as the independent reader sees it, the start and power-off
// events, failed writes, sources, the two time searches over the ring and over a data set.
#include <gtest/gtest.h>

#include "engine/logging/data_sets.h"
#include "engine/logging/op_log.h"
#include "engine/text/panel_time.h"
#include "log_env.h"
#include "req_slot.h"
#include "support/python_output.h"

namespace logt {
namespace {

class OpLogTest : public LogTest {
 protected:
  nlohmann::json Read(uint32_t capacity) {
    const tsupport::ScratchFile file = DumpNv("op_ring.bin");
    return tsupport::PythonJson({LOG_READER_SCRIPT, file.path, "op", std::to_string(kOpHdr), std::to_string(kOpRecs),
                                 std::to_string(capacity), "68"});
  }
};

TEST_F(OpLogTest, RingOfThreeAfterFourAppendsAndDataCutToItsField) {
  project.OpLog(3, 0);
  Open();
  InitOpLogger(1);
  Bytes big(60);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i + 1);
  for (uint16_t i = 0; i < 4; ++i) {
    SetClock(2026, 3, 4 + i, 10, 20, 30 + i);
    LogOperation(5, i, i == 3 ? 60 : 4, big.data(), 0);
  }
  const nlohmann::json j = Read(3);
  EXPECT_EQ(j["index"], 1);
  EXPECT_EQ(j["copy"], 1);
  EXPECT_EQ(j["wrapped"], 1);
  ASSERT_EQ(j["records"].size(), 3u);
  const uint32_t slots[] = {1, 2, 0};
  for (int i = 0; i < 3; ++i) {
    const auto& r = j["records"][i];
    EXPECT_EQ(r["slot"], slots[i]);
    EXPECT_EQ(r["object"], i + 1);
    EXPECT_EQ(r["screen"], 5);
    EXPECT_TRUE(r["bcd_ok"].get<bool>());
  }
  EXPECT_EQ(j["records"][2]["length"], 52) << "the data field holds 52 bytes";
  EXPECT_EQ(j["records"][2]["data"], nlohmann::json(Bytes(big.begin(), big.begin() + 52)));
  EXPECT_EQ(GetLiveOpLogRecCount(), 3u);
  EXPECT_EQ(Get32(GetOpLogRecPtr(nullptr, 0)), Get32(Nv(kOpRecs + 68)));
  EXPECT_EQ(GetOpLogRecPtr(nullptr, 3), nullptr);
}

TEST_F(OpLogTest, StartEventsRecordThePowerOffMomentAndTheStart) {
  struct Case {
    const char* name;
    uint8_t options;
    bool clearStart;
    uint32_t lastStart;
    std::vector<uint16_t> sources;  // built-in sources logged, in order
  };
  SetClock(2026, 12, 26, 8, 0, 0);
  const uint32_t now = GetRtcSeconds();
  const uint32_t before = now - 86400 * 3;
  const std::vector<Case> cases = {
      {"both events", 0x03, false, before, {0, 1}},
      {"a clear start records no power-off", 0x03, true, before, {1}},
      {"no earlier start, no power-off", 0x03, false, 0, {1}},
      {"the start only", 0x01, false, before, {1}},
      {"the power-off only", 0x02, false, before, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    project.OpLog(10, c.options);
    Open();
    InitOpLogger(1);
    WriteSysWord32(830, c.lastStart);
    WriteSysWord32(832, 3600);
    LogOpStartEvents(c.clearStart ? 1 : 0);
    EXPECT_EQ(ReadSysWord32(830), now);
    EXPECT_EQ(ReadSysWord32(832), 0u);
    const nlohmann::json j = Read(10);
    ASSERT_EQ(j["records"].size(), c.sources.size());
    for (size_t i = 0; i < c.sources.size(); ++i) {
      const auto& r = j["records"][i];
      EXPECT_EQ(r["screen"], 0);
      EXPECT_EQ(r["object"], c.sources[i]);
      EXPECT_EQ(r["length"], 0);
      EXPECT_EQ(r["time"], c.sources[i] == 0 ? before + 3600 : now);
      EXPECT_TRUE(r["bcd_ok"].get<bool>()) << "the power-off stamp is computed from its time, not the clock";
    }
  }
  // A disabled log takes the start time all the same.
  project.OpLog(10, 0x03);
  Open(false);
  InitOpLogger(0);
  EXPECT_FALSE(OpLog().ring.on());
  WriteSysWord32(830, 5);
  LogOpStartEvents(0);
  EXPECT_EQ(ReadSysWord32(830), now);
  gFramWrites.clear();
  LogOperation(1, 1, 0, nullptr, 0);
  EXPECT_TRUE(gFramWrites.empty());
}

TEST_F(OpLogTest, CorruptedHeaderFailedWritesSourcesAndFram) {
  project.OpLog(4, 0);
  Open();
  Put32(Nv(kOpHdr), 2);
  Put32(Nv(kOpHdr + 28), 1);
  InitOpLogger(0);
  auto boxes = plat::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"InitOpLogger");
  EXPECT_EQ(boxes[0].text,
            u"The logged operation data are corrupted.\n\nThe program will clear the logged data to avoid system crash.");
  EXPECT_EQ(GetLiveOpLogRecCount(), 0u);

  // A failed device write an object asked to hear of: "(C_ERR)" as a counted text.
  ReqSlot req{};
  req.obj = {12, 3};
  LogOperation_Words8(&req);  // without the flag: nothing
  EXPECT_EQ(GetLiveOpLogRecCount(), 0u);
  req.fl.flags = 0x01;
  gFramWrites.clear();
  LogOperation_Words8(&req);
  const nlohmann::json j = Read(4);
  ASSERT_EQ(j["records"].size(), 1u);
  const Bytes cerr = {7, 0, '(', 0, 'C', 0, '_', 0, 'E', 0, 'R', 0, 'R', 0, ')', 0};
  EXPECT_EQ(j["records"][0]["data"], nlohmann::json(cerr));
  EXPECT_EQ(j["records"][0]["screen"], 12);
  EXPECT_EQ(j["records"][0]["object"], 3);
  ASSERT_EQ(gFramWrites.size(), 2u);
  EXPECT_EQ(gFramWrites[0].offset, kOpRecs);
  EXPECT_EQ(gFramWrites[1].offset, kOpHdr);

  // Built-in sources resolve to their entries in the block; unknown ones to nothing.
  uint8_t rec[68] = {};
  for (auto [object, entry] : std::vector<std::pair<uint16_t, size_t>>{{0, 40}, {1, 36}, {2, 44}}) {
    Put16(rec + 14, object);
    EXPECT_EQ(GetOpRecSourcePtr(rec), project.opBlock() + entry);
  }
  Put16(rec + 14, 3);
  EXPECT_EQ(GetOpRecSourcePtr(rec), nullptr);
  Put16(rec + 12, 32768);
  Put16(rec + 14, 0x0100);  // table record 1: no such link
  EXPECT_EQ(GetOpRecSourcePtr(rec), nullptr);

  // The clear function key empties the ring.
  ClearOpLog();
  EXPECT_EQ(GetLiveOpLogRecCount(), 0u);
  EXPECT_EQ(Get32(Nv(kOpHdr + 28)), 0u);
}

TEST_F(OpLogTest, SearchesOverTheRingAndOverADataSet) {
  project.OpLog(6, 0);
  Open();
  InitOpLogger(1);
  // Wrap the ring first so that time order and slots differ.
  const uint32_t times[] = {1, 2, 10, 20, 20, 30};
  for (uint32_t t : times) {
    SetClock(2000, 1, 1, 0, 0, t);
    LogOperation(1, 0, 0, nullptr, 0);
  }
  SetClock(2000, 1, 1, 0, 0, 40);
  LogOperation(1, 0, 0, nullptr, 0);
  SetClock(2000, 1, 1, 0, 0, 50);
  LogOperation(1, 0, 0, nullptr, 0);  // now 10, 20, 20, 30, 40, 50

  // The same four records in a data set of kind 2.
  uint8_t* recDef = reinterpret_cast<uint8_t*>(ProjectRecord) + logrec::dsdef::kFirst;
  std::memset(recDef, 0xFF, 16 * 8);
  recDef[5 * 8] = DS_KIND_OP_LOG;
  Put16(recDef + 5 * 8 + 2, 68);
  Put32(recDef + 5 * 8 + 4, 0);
  InitDataSetTable();
  uint32_t max = 0;
  ASSERT_EQ(BeginDataSetLoad(5, DS_KIND_OP_LOG, 0, 68, DS_DEFAULT_LOG_CAPACITY, &max), DS_OK);
  for (uint32_t i = 0; i < 4; ++i) std::memcpy(DataSetWriteSlot(5, i), GetOpLogRecPtr(nullptr, i), 68);
  SetDataSetCount(5, 4);
  const uint8_t fromSet[4] = {1, 0, 5, 0};

  // Ties: the search for a time at or before lands on the first of equal times it probes.
  struct Case {
    int32_t first, last;
    uint32_t t;
    int32_t byTime, atOrBefore;
  };
  const std::vector<Case> cases = {
      {0, 3, 20, 2, 1}, {0, 3, 25, 3, 2}, {0, 3, 5, 0, -1}, {0, 3, 31, -1, 3},
      {0, 3, 10, 0, 0}, {0, 3, 30, 3, 3}, {0, 0, 10, 0, 0},
  };
  for (const uint8_t* src : {static_cast<const uint8_t*>(nullptr), static_cast<const uint8_t*>(fromSet)}) {
    EXPECT_EQ(Get32(GetOpLogRecPtr(src, 3)), 30u);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "t " << c.t << " last " << c.last << (src ? " data set" : " ring"));
      EXPECT_EQ(FindOpLogRecIndxByTime(src, c.last, c.t), c.byTime);
      EXPECT_EQ(FindOpLogRecIndxAtOrBefore(src, c.first, c.last, c.t), c.atOrBefore);
    }
  }
  EXPECT_EQ(GetOpLogRecCount(fromSet), 4u);
  const uint8_t other[4] = {2, 0, 5, 0};
  EXPECT_EQ(GetOpLogRecCount(other), 0u);
  EXPECT_EQ(GetOpLogRecPtr(other, 0), nullptr);
  FreeDataSet(5);  // kind 2 keeps its buffer for the next load
  EXPECT_EQ(GetDataSetCount(5), 4u);
  DataSetTable[5].buffer ? KernelServices.freeMem(DataSetTable[5].buffer) : void();
  DataSetTable[5] = DataSet{};
}

}  // namespace
}  // namespace logt
