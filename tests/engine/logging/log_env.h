#pragma once
// A small project in memory for the logging tests: a block header and body with a model record,
// an alarm block and an operation-log block, a retentive area, a system area with a settable
// panel clock, the kernel's real queues and a pool that can be told to fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/core/engine_locks.h"
#include "engine/core/engine_state.h"
#include "engine/core/project_tables.h"
#include "engine/core/sys_area.h"
#include "engine/logging/log_ring.h"
#include "engine/text/panel_time_bcd.h"
#include "kernel/msg_queue.h"
#include "kernel/tasks.h"
#include "log_records.h"
#include "platform/msgbox.h"
#include "support/python_output.h"

namespace logt {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kNvBase = 0x10000;  // ModelInfo word 236
constexpr size_t kNvSize = 16384;
constexpr size_t kBodySize = 8192;
constexpr size_t kModelInfoAt = 3200, kAlarmBlockAt = 4000, kOpBlockAt = 4600;
// Places inside the retentive area (offsets from its start; the kernel's first bytes are left).
constexpr uint32_t kAlarmHdr = 400, kAlarmRecs = 512, kBitCounts = 6000, kWordCounts = 6200;
constexpr uint32_t kOpHdr = 7000, kOpRecs = 7040;

inline void Put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline uint32_t Get32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Pool failures: the n-th next allocation (1-based) and every later one fail while set.
inline int gFailFrom = 0, gAllocs = 0, gLive = 0;
inline void* TestGetMem(size_t n) {
  ++gAllocs;
  if (gFailFrom && gAllocs >= gFailFrom) return nullptr;
  ++gLive;
  return std::malloc(n ? n : 1);
}
inline void TestFreeMem(void* p) {
  --gLive;
  std::free(p);
}

struct LogProject {
  Bytes file = Bytes(kq3::hdr::kSize + kBodySize, 0);
  uint8_t* body() { return file.data() + kq3::hdr::kSize; }
  uint8_t* alarmBlock() { return body() + kAlarmBlockAt; }
  uint8_t* opBlock() { return body() + kOpBlockAt; }

  LogProject() {
    Put32(file.data() + kq3::hdr::kNByte, kBodySize);
    Put32(body() + kq3::body::kModelInfo, kModelInfoAt);
    Put32(body() + kq3::body::kNvSize, kNvSize);
    body()[kModelInfoAt + kq3::mi::kModelType] = kq3::kModelWinSys;
    Put32(body() + kModelInfoAt + kq3::mi::kNvBase, kNvBase);
  }
  void Alarms(uint32_t capacity, uint16_t bits, uint16_t words, uint32_t dataWords) {
    uint8_t* b = alarmBlock();
    Put32(b + logrec::alarmblk::kCapacity, capacity);
    Put16(b + logrec::alarmblk::kBitAlarms, bits);
    Put16(b + logrec::alarmblk::kWordAlarms, words);
    Put32(b + logrec::alarmblk::kDataWords, dataWords);
    Put32(b + logrec::alarmblk::kHeader, kNvBase + kAlarmHdr);
    Put32(b + logrec::alarmblk::kRecords, kNvBase + kAlarmRecs);
    Put32(b + logrec::alarmblk::kBitCounts, kNvBase + kBitCounts);
    Put32(b + logrec::alarmblk::kWordCounts, kNvBase + kWordCounts);
  }
  void OpLog(uint16_t capacity, uint8_t options) {
    uint8_t* b = opBlock();
    Put32(b + logrec::opblock::kHeader, kNvBase + kOpHdr);
    Put32(b + logrec::opblock::kRecords, kNvBase + kOpRecs);
    Put16(b + logrec::opblock::kCapacity, capacity);
    b[logrec::opblock::kOptions] = options;
  }
};

// FRAM writes the engine made: offset and bytes, in order.
struct FramWrite {
  uint32_t offset;
  Bytes bytes;
};
inline std::vector<FramWrite> gFramWrites;
inline int TestWriteFram(uint32_t offset, const void* p, uint32_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  gFramWrites.push_back({offset, Bytes(b, b + n)});
  return 0;
}

class LogTest : public ::testing::Test {
 protected:
  LogProject project;
  Bytes nv = Bytes(kNvSize, 0);
  uint16_t sys[2048] = {};
  std::u16string error;

  void SetUp() override {
    InitMsgQueues();
    kernel::FillServiceBlock(MAIN_TASK_ID, kernel::ServiceSet::kAll);
    KernelServices = kernel::ServiceBlock(MAIN_TASK_ID);
    KernelServices.getMem = TestGetMem;
    KernelServices.freeMem = TestFreeMem;
    gFailFrom = gAllocs = gLive = 0;
    gFramWrites.clear();
    plat::TakeRecordedMessageBoxes();
    BindSysArea(reinterpret_cast<uint8_t*>(sys), 2048);
    PtrTable = ProjectPtrTable{};
    PtrTable.slot[PPT_SYS_AREA] = reinterpret_cast<uintptr_t>(sys);
    InitLocks(0, 0);
    SetClock(2026, 12, 26, 23, 5, 0);
  }
  void TearDown() override {
    BindSysArea(nullptr, 0);
    PtrTable = ProjectPtrTable{};
    MainTaskCfg.words.writeFram = nullptr;
    MainTaskCfg.writeFramRanges = nullptr;
    std::memset(ProjectRecord, 0, sizeof ProjectRecord);
    DeleteLocks();
  }

  // Opens the project as MainTask's start does and points the table slots at the blocks.
  void Open(bool opLog = true) {
    ASSERT_TRUE(CurrentProjectMem().Open(project.body(), nullptr, nv.data(), &error));
    PtrTable.slot[PPT_BODY] = reinterpret_cast<uintptr_t>(project.body());
    PtrTable.slot[PPT_ALARM_DEFS] = reinterpret_cast<uintptr_t>(project.alarmBlock());
    PtrTable.slot[PPT_OP_LOG_SETTINGS] = reinterpret_cast<uintptr_t>(project.opBlock());
    reinterpret_cast<uint8_t*>(ProjectRecord)[logrec::kRecOpLogEnable] = opLog ? 1 : 0;
    MainTaskCfg.words.nvData = nv.data();
    MainTaskCfg.words.writeFram = TestWriteFram;
    SetUpFramMirror();
  }

  void SetClock(int year, int month, int day, int h, int m, int s, int tenths = 0) {
    const uint8_t t[4] = {BinToBcdByte(s), BinToBcdByte(m), BinToBcdByte(h), 0};
    const uint8_t d[4] = {BinToBcdByte(day), BinToBcdByte(month), BinToBcdByte(year % 100), 0};
    WriteSysBytes(2 * SW_BCD_TIME, t, 4);
    WriteSysBytes(2 * SW_BCD_DATE, d, 4);
    WriteSysWord(SW_SECOND, s), WriteSysWord(SW_MINUTE, m), WriteSysWord(SW_HOUR, h);
    WriteSysWord(SW_DAY0, day - 1), WriteSysWord(SW_MONTH0, month - 1), WriteSysWord(SW_YEAR, year - 2000);
    WriteSysWord(SW_TENTHS, tenths);
  }

  uint8_t* Nv(uint32_t at) { return nv.data() + at; }
  // Takes what was posted to PanelTask's queue.
  std::vector<void*> DrainQueue() {
    std::vector<void*> out;
    while (void* r = knAcceptMsg(MsgQueueTable()[PANEL_TASK_ID])) out.push_back(r);
    return out;
  }
  // The retentive area to a file for the Python reader.
  tsupport::ScratchFile DumpNv(const std::string& name) { return {name, nv.data(), nv.size()}; }
};

}  // namespace logt
