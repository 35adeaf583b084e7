/*
 * Builds a small panel project in memory, writes it to a file, loads it and brings the loggers,
 * recipe memory and logs into a known empty state for the tests. A test takes the description from
 * Parts(), may change it, and passes it to LoadSources(), which has to succeed before the
 * data-source calls have anything to work on. SetClock() and FillLogger() then give the records
 * fixed times and contents, while Definition() and Decode() carry a definition block from the
 * engine to a Python reader. Engine state, queues and gRunLog are shared by the whole program, so
 * SetUp() and TearDown() reset what a test leaves there.
 */
#pragma once
// A written project with data loggers, a recipe block, the operation log and the alarm log,
// loaded as MainTask's start loads it, the logs started empty; the data-source services over
// it, and the independent reader of their definition blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../core_screens/screen_env.h"
#include "engine/core/engine_locks.h"
#include "engine/core/engine_state.h"
#include "engine/core/local_device_waiting.h"
#include "engine/core/rcp_memory.h"
#include "engine/core/sys_area.h"
#include "engine/history/access/logged_data.h"
#include "engine/logging/alarm_log.h"
#include "engine/logging/data_logger.h"
#include "engine/logging/data_src.h"
#include "engine/logging/log_ring.h"
#include "engine/logging/op_log.h"
#include "engine/text/panel_time_bcd.h"
#include "engine/text/string_table.h"
#include "msg_id.h"
#include "kernel/project_file.h"
#include "platform/text.h"
#include "support/python_output.h"

namespace dstest {

// Inline, so that all sources including this header share one list.
inline std::vector<std::u16string> gRunLog;
inline intptr_t CaptureRunLog(const char16_t* line) {
  gRunLog.emplace_back(line);
  return 1;
}

// Logger numbers and not positions: loggers 5 and 9 stand at positions 0 and 1 of the project, so
// mixing up number and index does not go unnoticed.
constexpr uint8_t kSmallDl = 5, kBigDl = 9, kRcpId = 3;
constexpr uint16_t kRcpWidth = 4, kRcpRecords = 5;
constexpr uint32_t kBigCapacity = 1200;
constexpr uint16_t kBigRecSize = 300;

class DataSrcTest : public ScreenTest {
 protected:
  // Loads no project; each test calls LoadSources() itself.
  void SetUp() override {
    ScreenTest::SetUp();
    gRunLog.clear();
    SetEngineRunLog(CaptureRunLog);
  }
  // Buffers go before the queue is drained and the locks are deleted, and the run-log hook is
  // removed after those steps, so lines they write are still captured.
  void TearDown() override {
    SetAlarmTextWriters(nullptr);
    FreeDataLoggerBuffers();
    DrainQueue(PANEL_TASK_ID);
    DeleteLocks();
    SetEngineRunLog(nullptr);
    ScreenTest::TearDown();
  }

  // The small logger (3 channels), the big one (300-byte records), one recipe block with two
  // items, the operation log with two texts per language, the alarm log.
  static kq3w::EngineParts Parts() {
    kq3w::EngineParts e;
    e.poolOffset = 0x180000;
    e.poolBytes = 0x40000;
    e.dlStates = 0x400;
    kq3w::DataLoggerDef a;
    a.number = kSmallDl;
    a.capacity = 50;
    a.dataBytes = 6;
    a.macroDataMax = 6;
    a.period = 7;
    a.mode = 5;
    a.subAt = 14;
    a.records = 0x10000;
    a.readBuf = 0x0F000;
    // The channels have names in both languages, in one and in none, so a reader of the definition
    // meets each case.
    a.channels = {{0, 3, {u"Flow through the boiler house", u"Durchfluss"}}, {1, 13, {u"Level"}}, {2, 0, {}}};
    kq3w::DataLoggerDef b;
    b.number = kBigDl;
    b.capacity = kBigCapacity;
    // A record has 10 bytes ahead of its data, so 300-byte records carry 290 bytes.
    b.dataBytes = kBigRecSize - 10;
    b.macroDataMax = kBigRecSize - 10;
    b.records = 0x20000;
    b.readBuf = 0x0F800;
    b.channels = {{0, 0, {u"T"}}};
    e.loggers = {a, b};
    kq3w::RecipeBlock r;
    r.block = kRcpId;
    r.wordsPerRecord = kRcpWidth;
    r.records = kRcpRecords;
    r.dataOffset = 0x90000;
    // Two raw 36-byte item definitions filled by byte offset; what is not set stays 0.
    std::array<uint8_t, 36> f0{}, f1{};
    f0[4] = 1;      // word 1
    f0[6] = 3;      // type
    f0[7] = 0;
    f0[8] = 2;      // display kind
    f0[9] = 6;      // digits
    f0[10] = 2;     // decimals
    f0[11] = 1;     // scaled
    const float gain = 2.5f, offset = -1.0f;
    const int32_t low = -100, high = 900;
    std::memcpy(&f0[12], &gain, 4);
    std::memcpy(&f0[16], &offset, 4);
    std::memcpy(&f0[20], &low, 4);
    std::memcpy(&f0[24], &high, 4);
    f1[4] = 2;
    f1[6] = 13;
    f1[7] = 4;  // four characters
    f1[8] = 13;
    r.fields = {f0, f1};
    e.recipes = {r};
    e.opLog = kq3w::OpLogDef{};
    e.opLog->capacity = 20;
    e.opLog->header = 0x2000;
    e.opLog->records = 0x2100;
    // The project has only texts 0 and 1 in each language, so 7 names none of them. A test that
    // needs a readable start source changes this before loading.
    e.opLog->startSource = 68u | 7u << 16;  // a pseudo configuration of type 68, text 7
    e.alarmLog = kq3w::AlarmLogDef{};
    e.alarmLog->capacity = 10;
    e.alarmLog->bitAlarms = 2;
    e.alarmLog->header = 0x3000;
    e.alarmLog->records = 0x3100;
    e.alarmLog->bitCounts = 0x3400;
    e.alarmLog->wordCounts = 0x3500;
    kq3w::DataSrcTexts t;
    t.loggerNames = {u"Boiler", u"Big"};
    t.recipes = {{u"Dough recipes for the night shift", {{u"Flour", u"Mehl"}, {u"Code", u"Kennung"}}}};
    t.opLogTexts = {{u"Start", u"Stop pump"}, {u"Anfang", u"Pumpe aus"}};
    e.dataSrc = t;
    return e;
  }

  // Returns false if the project cannot be written or loaded, with none of the set-up below done.
  // The locks are made first, one per logger, and the index map is built once the loggers exist.
  bool LoadSources(const kq3w::EngineParts& e) {
    kq3w::Project p;
    p.model.type = kq3::kModelPanel1;
    p.model.name = u"Panel";
    // The work buffer has to reach the end of the pool: 0x180000 + 0x40000 = 0x1C0000.
    p.model.workBufSize = e.poolOffset + e.poolBytes;
    p.designerVersion = "V1.00";
    p.languages = {u"English", u"Deutsch"};
    p.nvSize = 0x8000;
    kq3w::Link l;
    l.name = u"PLC";
    l.driverFile = u"sim.dll";
    p.links.push_back(l);
    const std::string path = root_.path() + "/src.kq3";
    if (!kq3w::WriteEngineProject(p, e, path, &layout_) || !LoadFile(path)) return false;
    InitLocks(uint32_t(e.loggers.size()), RCP_BLOCKS);
    SetUpFramMirror();
    InitOpLogger(1);
    InitDataLogger(1);
    InitAlarmLogger(1);
    ClearRcpMemory(1);
    BuildLoggerIndexMap();
    BindEngineLoggedData();
    ResetDataSrc();
    SetClock(10, 0, 0);
    // Tests count and take messages from this queue, so what the start posted is removed.
    DrainQueue(PANEL_TASK_ID);
    return true;
  }

  // The date is fixed at 26 December 2026. The time is stored twice, in BCD from seconds to hours
  // and as plain words, and both have to agree. The plain day and month count from 0, hence 25 and
  // 11.
  static void SetClock(int h, int m, int s) {
    const uint8_t t[4] = {BinToBcdByte(s), BinToBcdByte(m), BinToBcdByte(h), 0};
    const uint8_t d[4] = {BinToBcdByte(26), BinToBcdByte(12), BinToBcdByte(26), 0};
    WriteSysBytes(2 * SW_BCD_TIME, t, 4);
    WriteSysBytes(2 * SW_BCD_DATE, d, 4);
    WriteSysWord(SW_SECOND, s), WriteSysWord(SW_MINUTE, m), WriteSysWord(SW_HOUR, h);
    WriteSysWord(SW_DAY0, 25), WriteSysWord(SW_MONTH0, 11), WriteSysWord(SW_YEAR, 26);
  }

  // Loads `n` records into a logger: stamp t0 + i, first data word i.
  static void FillLogger(uint8_t number, uint32_t n, uint32_t recSize, uint32_t t0) {
    // A record needs at least 14 bytes: the stamp in the first four and the index at byte 10,
    // where the data starts.
    std::vector<uint8_t> recs(size_t(n) * recSize, 0);
    for (uint32_t i = 0; i < n; ++i) {
      uint8_t* r = recs.data() + size_t(i) * recSize;
      const uint32_t t = t0 + i;
      std::memcpy(r, &t, 4);
      std::memcpy(r + 10, &i, 4);
    }
    DlLoadMsg m{};
    m.number = number;
    m.count = n;
    m.records = recs.data();
    LoadDlRecords(&m);
    DrainQueue(PANEL_TASK_ID);
  }

  // The definition through both calls, the size answer checked.
  static std::vector<uint8_t> Definition(intptr_t sizeCode, intptr_t defCode) {
    SizeInfo s{};
    // A refused size request gives an empty block, which callers can tell from a definition.
    if (GetDataSrcDefSize(sizeCode, &s) != 0) return {};
    EXPECT_EQ(s.chunks, 1u);
    EXPECT_EQ(s.sizeAgain, s.size);
    // Filled with 0xAA, so bytes the engine leaves unwritten do not pass for zeros.
    std::vector<uint8_t> b(s.size, 0xAA);
    EXPECT_EQ(GetDataSrcDef(defCode, 0, intptr_t(s.size), b.data()), 0);
    return b;
  }

  // The block reaches Python through a file named after `kind`, so a second block of the same kind
  // replaces the first.
  nlohmann::json Decode(const char* kind, const std::vector<uint8_t>& block) {
    const std::string file = root_.path() + "/block_" + kind + ".bin";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
    return tsupport::PythonJson({DEF_READER_SCRIPT, kind, file});
  }
};

// Copied by bytes because fields in a block may lie at unaligned addresses.
inline uint32_t U32At(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline uint16_t U16At(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

}  // namespace dstest
