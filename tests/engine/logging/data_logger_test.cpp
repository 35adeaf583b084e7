// Data loggers: sampling by period, clock, fast tick and on demand from word area 0 and from
// the simulation driver's words, the ring and its wrap, the buffer-full signal, clear and
// load, the macro options, hostile definitions, and the export periods against Python's
// datetime.
#include <filesystem>

#include "dl_env.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/core/scr_command.h"
#include "engine/core/sys_area.h"
#include "msg_id.h"
#include "engine/history/access/data_set_stats.h"
#include "engine/logging/data_sets.h"
#include "engine/text/panel_time.h"
#include "link_driver.h"
#include "offsim/offsim.h"
#include "platform/temp_root.h"
#include "platform/text.h"

int RunMacroSync(uint32_t) {
  ++gMacroRuns;
  return gMacroResult;
}

namespace logt {
namespace {

namespace st = dlrec::state;
using namespace dlrec::def;

// MainTask's dispatcher for the logger replies that come back on queue 0.
int PumpMain(int waitMs) {
  int handled = 0;
  for (int i = 0; i < waitMs; ++i) {
    while (void* r = knAcceptMsg(MsgQueueTable()[MAIN_TASK_ID])) {
      const auto id = static_cast<uint32_t>(*static_cast<uintptr_t*>(r));
      if (id == MSG_LOGGER_READ) OnDlRead(r);
      if (id == MSG_LOGGER_FULL_NOTICE) OnDlFullNoticeDone(r);
      ++handled;
    }
    if (handled) return handled;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return handled;
}

struct Case {
  const char* name;
  std::vector<Dl> loggers;
  std::function<void(DlTest&)> run;
};

class DlCases : public DlTest {};

TEST_F(DlCases, EdgeCasesOfSampling) {
  const std::vector<Case> cases = {
      {"threshold 80 sends the full notice with the 80th record, once",
       {Dl{.options = kOptRetentive | kOptFullNotice, .threshold = 80, .capacity = 100}},
       [](DlTest& t) {
         t.Seconds(1, 79);
         EXPECT_EQ(t.words[kFullWord], 0);
         t.Seconds(80, 1);
         EXPECT_EQ(t.words[kFullWord], 1);
         EXPECT_EQ(t.State(0)[st::kFullState], st::kFullWritten);
         t.words[kFullWord] = 0;
         t.Seconds(81, 40);  // wraps
         EXPECT_TRUE(t.Wrapped(0));
         EXPECT_EQ(t.words[kFullWord], 0) << "sent once only";
         ClearDl(0);
         t.Seconds(200, 80);
         EXPECT_EQ(t.words[kFullWord], 1) << "again after a clear";
       }},
      {"option 0x0020 stops timed and PLC-triggered samples, not SampleDlNow",
       {Dl{.number = 3, .options = kOptRetentive | kOptStopWhenFull, .capacity = 10}},
       [](DlTest& t) {
         t.Seconds(1, 15);
         EXPECT_TRUE(t.Wrapped(0));
         EXPECT_EQ(DlRuntimeOf(0)->samples, 10u);
         TriggerDlRead(3);
         EXPECT_EQ(DlRuntimeOf(0)->samples, 10u);
         const uint8_t data[4] = {0x34, 0x12, 0, 0};
         EXPECT_EQ(SampleDlNow(0, data, 4), 1);
         EXPECT_EQ(DlRuntimeOf(0)->samples, 11u);
         EXPECT_EQ(t.WriteIndex(0), 1u);
         const std::vector<int> w = t.FirstWords(0);
         ASSERT_FALSE(w.empty());
         EXPECT_EQ(w.back(), 0x1234);
         EXPECT_EQ(SampleDlNow(0, data, 5), 0) << "above the largest macro sample";
       }},
      {"mode 2 period 15 samples at minutes 0, 15, 30, 45",
       {Dl{.mode = kModeClock, .period = 15}},
       [](DlTest& t) {
         for (int s = 0; s < 3600 + 61; ++s) t.Second(9 + (s / 3600), (s / 60) % 60, s % 60);
         std::vector<int> minutes;
         const nlohmann::json ring = t.Ring(0);
         for (const auto& r : ring["records"]) {
           EXPECT_TRUE(r["bcd_ok"].get<bool>());
           EXPECT_EQ(r["second"], 0);
           minutes.push_back(r["minute"].get<int>());
         }
         EXPECT_EQ(minutes, (std::vector<int>{0, 15, 30, 45, 0}));
       }},
      {"loading 150 records into capacity 100 keeps 51-150, wrapped, index 0",
       {Dl{.number = 7, .capacity = 100}},
       [](DlTest& t) {
         std::vector<uint8_t> recs(150 * 14, 0);
         for (uint32_t k = 0; k < 150; ++k) {
           Put32(recs.data() + 14 * k, 1000 + k);  // 2000-01-01 00:16:40 on
           const uint8_t stamp[6] = {BinToBcdByte((40 + k) % 60), BinToBcdByte((16 + (40 + k) / 60) % 60), 0, 1, 1, 0};
           std::memcpy(recs.data() + 14 * k + 4, stamp, 6);
           Put16(recs.data() + 14 * k + 10, uint16_t(k + 1));
         }
         DlLoadMsg m{MSG_LOGGER_LOAD, FILE_OPERATION_TASK_ID, 7, 150, recs.data(), 0};
         LoadDlRecords(&m);
         EXPECT_EQ(m.done, 1);
         EXPECT_TRUE(t.Wrapped(0));
         EXPECT_EQ(t.WriteIndex(0), 0u);
         const std::vector<int> w = t.FirstWords(0);
         ASSERT_EQ(w.size(), 100u);
         EXPECT_EQ(w.front(), 51);
         EXPECT_EQ(w.back(), 150);
         bool loaded = false, cleared = false;
         for (void* r : t.Panel()) {
           const uintptr_t* msg = static_cast<uintptr_t*>(r);
           if (msg[0] == MSG_NOTIFY_103 && msg[1] == 7) loaded = true;
           if (msg[0] == MSG_NOTIFY_SCR_102 && msg[1] == 7) cleared = true;
         }
         EXPECT_TRUE(loaded && cleared);
         EXPECT_EQ(GetDlRecCount(DataLogIdOfLogger(0)), 100u) << "the history displays see the load";
       }},
      {"with 0x0100 and 0x0200 a read never adds a record, whatever the macro returns",
       {Dl{.options = kOptRetentive | kOptMacro | kOptMacroStores}},
       [](DlTest& t) {
         for (int result : {0, 1}) {
           gMacroResult = result;
           t.words[0] = uint16_t(0x50 + result);
           TriggerDlRead(0);
         }
         EXPECT_EQ(gMacroRuns, 2);
         EXPECT_EQ(t.WriteIndex(0), 0u);
         EXPECT_EQ(t.words[kCopyWord], 0x51) << "the sample was copied before the macro ran";
       }},
      {"0x0400 stores with a pending macro stamp; a non-zero result discards",
       {Dl{.options = kOptRetentive | kOptMacro | kOptMacroStamp}},
       [](DlTest& t) {
         const uint8_t time[4] = {0x30, 0x20, 0x10, 0}, date[4] = {0x01, 0x02, 0x25, 6};
         SetDlMacroStamp(0, time, date);
         TriggerDlRead(0);
         EXPECT_FALSE(DlMacroStampPending(0));
         gMacroResult = 1;
         TriggerDlRead(0);
         gMacroResult = 0;
         TriggerDlRead(0);  // no stamp pending: the clock's
         const nlohmann::json r = t.Ring(0)["records"];
         ASSERT_EQ(r.size(), 2u);
         EXPECT_EQ(r[0]["time"], (9132 + 31) * 86400 + 37230);  // 2025-02-01 10:20:30
         EXPECT_TRUE(r[0]["bcd_ok"].get<bool>());
         EXPECT_EQ(r[1]["time"].get<uint32_t>(), GetRtcSeconds());
       }},
      {"a control bit stops timed samples while clear",
       {Dl{.ctrlBit = 4, .options = kOptRetentive | kOptCtrlBit}},
       [](DlTest& t) {
         t.Seconds(1, 3);
         EXPECT_EQ(t.WriteIndex(0), 0u);
         DlCtrlWord() = 1 << 4;
         t.Seconds(4, 3);
         DlCtrlWord() = 0;
         EXPECT_EQ(t.FirstWords(0), (std::vector<int>{4, 5, 6}));
       }},
      {"mode 3 samples every period fast ticks with the sub-second count",
       {Dl{.mode = kModeFast, .period = 3, .subAt = 12, .dataBytes = 4, .words = 1}},
       [](DlTest& t) {
         EXPECT_TRUE(PtrTable.slot[PPT_TICK100_FLAG] & 1) << "asks for the fast tick";
         for (int k = 1; k <= 9; ++k) {
           WriteSysWord(SW_TENTHS, uint16_t(k));
           TickDataLoggersMode3();
         }
         const nlohmann::json r = t.Ring(0)["records"];
         ASSERT_EQ(r.size(), 3u);
         for (int k = 0; k < 3; ++k) EXPECT_EQ(r[k]["data"][1], 3 * (k + 1));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    nv.assign(nv.size(), 0);
    words.fill(0);
    Layout(c.loggers);
    Start();
    ASSERT_TRUE(DlActive(0));
    c.run(*this);
  }
}

// Mode 0, period 5: the read cannot go out at second 5 (the link is off) and goes at 6; the
// simulation driver's words are what is stored, and each stored sample tells PanelTask.
TEST_F(DlTest, PeriodSamplesFromTheSimulationDriverRetryAfterAFailedSend) {
  TempDataRoot root;
  const std::string dir = root.path() + "/drivers";
  std::filesystem::create_directories(dir);
  Driver sim;
  ASSERT_TRUE(sim.Start(dir, "offsim", "", 1, true));
  auto simWords = sim.Entry<OffSimWordsFn>("OffSim_Words");
  ASSERT_NE(simWords, nullptr);
  Layout({Dl{.number = 2, .link = 1, .period = 5, .devType = OFFSIM_DEV_WORDS, .address = 40}});
  Start();
  ClearSysBit(1);
  std::vector<int> sentAt;
  for (int s = 1; s <= 16; ++s) {
    if (s == 6) SetSysBit(1);
    const uint16_t v[2] = {uint16_t(100 + s), 7};
    simWords(40, const_cast<uint16_t*>(v), 2, true);
    Second(11, 0, s);
    // A read that went out is busy until the driver's answer is handled.
    if (std::atomic_ref<uint8_t>(DlRuntimeOf(0)->busy).load() && PumpMain(2000)) sentAt.push_back(s);
    Panel();
  }
  EXPECT_EQ(sentAt, (std::vector<int>{6, 10, 15}));
  EXPECT_EQ(FirstWords(0), (std::vector<int>{106, 110, 115}));
  EXPECT_EQ(notices, 3);
  ClearSysBit(1);
}

TEST_F(DlTest, CorruptedLoggerIsEmptiedWithItsNumberOthersKept) {
  Layout({Dl{.number = 4}, Dl{.number = 9}, Dl{.number = 12, .options = 0}});
  Start();
  Seconds(1, 6);
  EXPECT_EQ(WriteIndex(1), 6u);
  Put32(State(1) + st::kIndexCopy, 5);
  FreeDataLoggerBuffers();
  Start();
  const auto boxes = plat::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"InitDataLogger");
  EXPECT_EQ(boxes[0].text, u"The logged data of Data Logger #9 are corrupted.\n\nThe program will clear the logged data "
                           u"to avoid system crash.");
  EXPECT_EQ(WriteIndex(0), 6u);
  EXPECT_EQ(WriteIndex(1), 0u);
  EXPECT_EQ(WriteIndex(2), 0u) << "a logger that keeps nothing starts empty";
  EXPECT_EQ(GetLoggerRecCount(0), 6u);
  // A clear start empties every ring without a box.
  FreeDataLoggerBuffers();
  Start(1);
  EXPECT_TRUE(plat::TakeRecordedMessageBoxes().empty());
  EXPECT_EQ(WriteIndex(0), 0u);
}

TEST_F(DlTest, ClearAllEmptiesEveryLoggerAndTellsOnce) {
  Layout({Dl{.number = 1}, Dl{.number = 5}});
  Start();
  Seconds(1, 4);
  ClearAllDl();
  EXPECT_EQ(WriteIndex(0) + WriteIndex(1), 0u);
  const auto posted = Panel();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(static_cast<uintptr_t*>(posted[0])[1], 65535u);
  ClearDl(33);  // no such logger
  EXPECT_TRUE(Panel().empty());
}

// A macro's "clear log" of one logger, as PanelTask takes its notice: that logger's ring is
// empty in the retentive image, the other logger keeps its records.
TEST_F(DlTest, TheMacroClearOfALoggerEmptiesItsRingAndKeepsTheOthers) {
  Layout({Dl{.number = 1}, Dl{.number = 0}});
  Start();
  Seconds(1, 4);
  ASSERT_EQ(Ring(1)["records"].size(), 4u);
  uintptr_t notice[2] = {MSG_LOG_CLEARED, 0};
  SetMsgU16(notice, 4, 0);    // logger number 0, the second logger
  StoreMsgFlag(notice, 6, 1);  // busy until PanelTask took it
  EXPECT_EQ(WindowScrCommand(notice), 1);
  EXPECT_EQ(LoadMsgFlag(notice, 6), 0);
  const nlohmann::json cleared = Ring(1);
  EXPECT_TRUE(cleared["consistent"].get<bool>()) << cleared.dump();
  EXPECT_TRUE(cleared["records"].empty()) << cleared.dump();
  EXPECT_EQ(FirstWords(0), (std::vector<int>{1, 2, 3, 4}));
  // New samples start the ring again from its first place.
  Seconds(5, 1);
  EXPECT_EQ(FirstWords(1), (std::vector<int>{5}));
}

// A start whose scheduled export came due while the panel was off.
TEST_F(DlTest, KeptStateCatchesUpOnExports) {
  Layout({Dl{.exportPeriod = 0}, Dl{.number = 1, .exportPeriod = 0}});
  Start();
  Seconds(1, 3);  // 10:00:01-03
  State(1)[st::kExportState] = 2;
  SetClock(2026, 12, 26, 10, 59, 58);
  FreeDataLoggerBuffers();
  Start();
  EXPECT_EQ(State(0)[st::kExportState], 0) << "the hour has not ended";
  EXPECT_EQ(State(1)[st::kExportState], 1) << "handed over before the stop: due again";
  SetClock(2026, 12, 26, 11, 0, 0);
  FreeDataLoggerBuffers();
  Start();
  EXPECT_EQ(State(0)[st::kExportState], 1);
}

// The file side's export result reaches FRAM with the rest of the state.
TEST_F(DlTest, ExportResultIsWrittenThrough) {
  Layout({Dl{.exportPeriod = 0}});
  Start();
  gFramWrites.clear();
  SetDlExportResult(0, 0, 12345, 7);
  ASSERT_EQ(gFramWrites.size(), 1u);
  EXPECT_EQ(gFramWrites[0].offset, kStatesAt);
  EXPECT_EQ(Get32(gFramWrites[0].bytes.data() + st::kExportTime), 12345u);
  EXPECT_EQ(gFramWrites[0].bytes[st::kExportSub], 7);
  EXPECT_EQ(State(0)[st::kExportState], 0);
}

struct Hostile {
  const char* name;
  Dl def;
};

// Definitions whose sizes or places do not fit: the logger stays off and nothing outside its
// places is written, whatever is asked of it.
TEST_F(DlTest, HostileDefinitionsLeaveTheLoggerOff) {
  const std::vector<Hostile> cases = {
      {"record size below 10", Dl{.recSize = 9}},
      {"sub-second count past the record", Dl{.mode = kModeDemandSub, .subAt = 13}},
      {"retentive ring outside the area", Dl{.recArea = kNvBase + kNvSize - 100}},
      {"plain ring outside the data area", Dl{.options = 0, .recArea = kImageBytes - 10}},
      {"read buffer outside the data area", Dl{.readBuf = 0xFFFFFFF0u}},
      {"read longer than its buffer", Dl{.words = 3}},
      {"capacity 0", Dl{.capacity = 0}},
      {"capacity times record size past 32 bits", Dl{.capacity = 0x40000000u}},
  };
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Layout({c.def});
    const Bytes nvBefore = nv, imageBefore = image;
    Start();
    EXPECT_FALSE(DlActive(0));
    Seconds(1, 3);
    TriggerDlRead(0);
    const uint8_t data[4] = {1, 2, 3, 4};
    EXPECT_EQ(SampleDlNow(0, data, 4), 0);
    ClearDl(0);
    EXPECT_EQ(GetLoggerRecCount(0), 0u);
    EXPECT_EQ(nv, nvBefore);
    EXPECT_EQ(image, imageBefore);
    EXPECT_EQ(GetDlRecCount(DataLogIdOfLogger(0)), 0u);
  }
  // A DlState table outside the retentive data.
  Layout({Dl{}});
  Put32(reinterpret_cast<uint8_t*>(ProjectRecord) + 180, kNvBase + kNvSize - 50);
  Start();
  EXPECT_FALSE(DlActive(0));
}

// The newest sample and the status word through local device types 22 and 23.
TEST_F(DlTest, LocalTypesReadTheNewestSample) {
  Layout({Dl{.number = 6}});
  Start();
  words[0] = 0x1111, words[1] = 0x2222;
  TriggerDlRead(6);
  alignas(8) uint8_t desc[dad::kSize] = {};
  desc[dad::kAccess] = dad::ACCESS_READ;
  dad::SetU16(desc, dad::kDevType, LDT_DL_SAMPLE);
  dad::SetU16(desc, dad::kBlock, 6);
  dad::SetU32(desc, dad::kAddress, 0);
  dad::SetU16(desc, dad::kCount, 2);
  ReqSlot r{};
  r.msgId = MSG_READ;
  r.desc = desc;
  uint16_t got[2] = {};
  r.data = reinterpret_cast<uint8_t*>(got);
  ASSERT_EQ(ExecLocalDeviceRequestIn(&r, sizeof got), 1);
  EXPECT_EQ(got[0], 0x1111);
  EXPECT_EQ(got[1], 0x2222);
  dad::SetU16(desc, dad::kDevType, LDT_DL_COUNTER);
  dad::SetU16(desc, dad::kCount, 1);
  EXPECT_EQ(ExecLocalDeviceRequestIn(&r, sizeof got), 1);
  dad::SetU16(desc, dad::kCount, 2);
  EXPECT_EQ(ExecLocalDeviceRequestIn(&r, sizeof got), 0) << "one status word only";
}

// The statistics of a data set find the logger's channel table in the project data block that
// the loggers bind at their start.
TEST_F(DlTest, StatisticsReadTheChannelTableOfTheDataBlock) {
  Layout({Dl{.number = 6}});
  uint8_t* block = project.body() + 2400;
  PtrTable.slot[PPT_IMAGE_BASE] = reinterpret_cast<uintptr_t>(block);
  Put16(block + 100 + dlrec::channel::kWordOffset, 1);
  block[100 + dlrec::channel::kType] = 0;
  Put16(Def(0) + dlrec::def::kChannels, 1);
  Put32(Def(0) + dlrec::def::kChannelTable, 100);
  Start();
  alignas(8) uint8_t recs[3 * 14] = {};
  for (int i = 0; i < 3; ++i) Put16(recs + 14 * i + 12, uint16_t(i == 1 ? 9 : 5 + i));
  DataSet sets[DATA_SET_COUNT] = {};
  sets[2] = DataSet{DS_KIND_DL, 6, 14, 3, 3, recs, 0, sizeof recs};
  DataSet* saved = LoggedDataSources().dataSets;
  LoggedDataSources().dataSets = sets;
  uint32_t v = 0;
  EXPECT_EQ(DataSetStatistic(2, DS_STAT_MAX, 0, &v), 1);
  EXPECT_EQ(v, 9u);
  EXPECT_EQ(DataSetStatistic(2, DS_STAT_SUM, 0, &v), 1);
  EXPECT_EQ(v, 5u + 9u + 7u);
  LoggedDataSources().dataSets = saved;
  PtrTable.slot[PPT_IMAGE_BASE] = 0;
}

// Every code at every minute over three days (a second inside each minute), against datetime.
TEST(ExportPeriodEnd, MatchesDatetimeForEveryCodeAndMinute) {
  const uint32_t start = 9132u * 86400u;  // 2025-01-01
  const int minutes = 3 * 1440;
  const nlohmann::json want = tsupport::PythonJson({DL_READER_SCRIPT, "periods", std::to_string(start), std::to_string(minutes)});
  ASSERT_EQ(want.size(), size_t(minutes));
  int wrong = 0;
  for (int m = 0; m < minutes; ++m) {
    const uint32_t t = start + 60u * m + (m * 7) % 60;
    for (uint32_t code = 0; code < 16; ++code)
      if (GetExportPeriodEnd(code, t) != want[m][code].get<uint32_t>() && ++wrong < 10)
        ADD_FAILURE() << "code " << code << " at " << t << ": " << GetExportPeriodEnd(code, t) << " want " << want[m][code];
  }
  EXPECT_EQ(wrong, 0);
  // Code 4 at 07:30 ends 07:59:59 that day; at 08:00 07:59:59 the next.
  EXPECT_EQ(GetExportPeriodEnd(4, start + 7 * 3600 + 1800), start + 8 * 3600 - 1);
  EXPECT_EQ(GetExportPeriodEnd(4, start + 8 * 3600), start + 86400 + 8 * 3600 - 1);
}

}  // namespace
}  // namespace logt
