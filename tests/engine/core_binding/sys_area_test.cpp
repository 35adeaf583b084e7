// System words: the clock cases, the user level, link words and the checked handle words.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/sys_area.h"
#include "engine/text/panel_time_clock.h"
#include "kernel/msg_queue.h"
#include "msg_id.h"

namespace {

uint8_t kTime[4], kDate[4];
void FakeTime(uint8_t* t) { std::memcpy(t, kTime, 4); }
void FakeDate(uint8_t* d) { std::memcpy(d, kDate, 4); }

class SysAreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    area_.assign(2 * 1600, 0);
    area_.resize(2 * 1600 + 16, 0xAB);  // 16 guard bytes behind the area
    BindSysArea(area_.data(), 1600);
    InitMsgQueues();
    KernelServices = TaskServiceBlock{};
    KernelServices.msgQueues = MsgQueueTable();
    KernelServices.postMsg = knPostMsg;
    KernelServices.getBcdTime = FakeTime;
    KernelServices.getBcdDate = FakeDate;
    SetCalendarFlag(0);
  }
  void TearDown() override {
    BindSysArea(nullptr, 0);
    SetCalendarFlag(0);
  }
  std::vector<uint8_t> area_;
};

struct ClockCase {
  const char* what;
  uint8_t time[4], date[4];
  bool hijri;
  uint16_t words[8];  // 46-53
};

// The kernel's BCD clock into bytes 84-91 and words 46-53.
TEST_F(SysAreaTest, ClockWords) {
  const ClockCase cases[] = {
      {"last second of a leap year", {0x59, 0x59, 0x23, 0}, {0x31, 0x12, 0x24, 2}, false, {59, 59, 23, 0, 30, 11, 24, 2}},
      {"first second of the next", {0x00, 0x00, 0x00, 0}, {0x01, 0x01, 0x25, 3}, false, {0, 0, 0, 0, 0, 0, 25, 3}},
      {"leap day", {0x30, 0x15, 0x12, 0}, {0x29, 0x02, 0x24, 4}, false, {30, 15, 12, 0, 28, 1, 24, 4}},
      // 2024-03-20 is 1 Farvardin 1403 (year index 25); 2024-12-31 is 11 Dey 1403.
      {"solar Hijri new year", {0, 0, 0, 0}, {0x20, 0x03, 0x24, 3}, true, {0, 0, 0, 0, 0, 0, 25, 3}},
      {"solar Hijri Dey", {0, 0, 0, 0}, {0x31, 0x12, 0x24, 2}, true, {0, 0, 0, 0, 10, 9, 25, 2}},
  };
  for (const ClockCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::memcpy(kTime, c.time, 4);
    std::memcpy(kDate, c.date, 4);
    SetCalendarFlag(c.hijri ? 1 : 0);
    ReadRtcTime();
    ReadRtcDate();
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(ReadSysWord(SW_SECOND + i), c.words[i]) << "word " << 46 + i;
    EXPECT_EQ(ReadSysByte(84), c.time[0]);
    EXPECT_EQ(ReadSysByte(86), c.time[2]);
    if (!c.hijri) {
      EXPECT_EQ(ReadSysByte(88), c.date[0]);
    }
    const PanelClock pc = ReadPanelClock();
    EXPECT_EQ(pc.hour, c.words[2]);
    EXPECT_EQ(pc.day0, c.words[4]);
  }
}

// 23:59:59 to 00:00:00: the tick reads the time every tick and the date at a new minute; the
// words change together.
TEST_F(SysAreaTest, MidnightTick) {
  std::memcpy(kTime, "\x59\x59\x23\x00", 4);
  std::memcpy(kDate, "\x31\x12\x24\x02", 4);
  ReadRtcTime();
  ReadRtcDate();
  const uint16_t minuteBefore = ReadSysWord(SW_MINUTE);
  std::memcpy(kTime, "\x00\x00\x00\x00", 4);
  std::memcpy(kDate, "\x01\x01\x25\x03", 4);
  ReadRtcTime();
  ClockBcdToWords();
  EXPECT_EQ(ReadSysWord(SW_HOUR), 0);
  EXPECT_EQ(ReadSysWord(SW_DAY0), 30) << "the date words wait for the new minute";
  if (ReadSysWord(SW_MINUTE) != minuteBefore) ReadRtcDate();
  EXPECT_EQ(ReadSysWord(SW_DAY0), 0);
  EXPECT_EQ(ReadSysWord(SW_MONTH0), 0);
  EXPECT_EQ(ReadSysWord(SW_YEAR), 25);
  EXPECT_EQ(ReadSysWord(SW_SECOND), 0);
}

TEST_F(SysAreaTest, SetUserLevel) {
  struct Case {
    uint32_t user, level;
    uint16_t word252;
  };
  const Case cases[] = {{USER_PLC, 5, 77}, {USER_OBJECT, 1, 77}, {USER_INIT, 3, 0}, {USER_DEVELOPER, 9, 33}, {4, 2, 5},
                        {31, 0, 32}};
  for (const Case& c : cases) {
    WriteSysWord(SW_CURRENT_USER, 77);
    EXPECT_EQ(SetUserLevel(c.user, c.level), 1);
    EXPECT_EQ(ReadSysWord(SW_USER_LEVEL), c.level) << c.user;
    EXPECT_EQ(ReadSysWord(SW_CURRENT_USER), c.word252) << c.user;
    auto* r = static_cast<uintptr_t*>(knAcceptMsg(MsgQueueTable()[PANEL_TASK_ID]));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r[0], MSG_REFRESH_BASE_SCR);
  }
  EXPECT_EQ(SetFileOpStatus(-16, 3), 0);
  EXPECT_EQ(static_cast<int16_t>(ReadSysWord(SW_FILE_OP_STATUS)), -16);
  EXPECT_EQ(ReadSysWord(SW_FILE_OP_DETAIL), 3);
}

TEST_F(SysAreaTest, LinkWordsAndBounds) {
  EXPECT_EQ(LinkStatusWord(1), 662u);
  EXPECT_EQ(LinkStatusWord(128), 789u);
  EXPECT_EQ(LinkStatusWord(129), 1416u);
  SetLinkEnableBit(128, true);
  SetLinkEnableBit(129, true);
  EXPECT_EQ(ReadSysWord(661), 0x8000);
  EXPECT_EQ(ReadSysWord(1408), 0x0001);
  EXPECT_TRUE(GetLinkEnableBit(128));
  SetLinkEnableBit(128, false);
  EXPECT_EQ(ReadSysWord(661), 0);

  // Nothing is written outside the area: the guard bytes stay.
  EXPECT_FALSE(WriteSysWord(1600, 1));
  EXPECT_FALSE(WriteSysWord32(1599, 1));
  EXPECT_TRUE(WriteSysWord(1599, 0x1234));
  EXPECT_EQ(ReadSysWord(1600), 0);
  for (size_t i = 3200; i < area_.size(); ++i) EXPECT_EQ(area_[i], 0xAB);
  // A small area: the clock words are out of reach and nothing lands behind it.
  std::vector<uint8_t> small(2 * 40 + 8, 0xCD);
  BindSysArea(small.data(), 40);
  ReadRtcTime();
  ReadRtcDate();
  SetUserLevel(USER_INIT, 4);
  SetLinkEnableBit(200, true);
  for (size_t i = 80; i < small.size(); ++i) EXPECT_EQ(small[i], 0xCD);
  knAcceptMsg(MsgQueueTable()[PANEL_TASK_ID]);
}

// Words that would hold addresses hold checked ids: a PLC that writes any value reaches no
// memory, and an id only names an object of its own kind.
TEST_F(SysAreaTest, HandleWordsHoldCheckedIds) {
  int buffer = 0, table = 0;
  ASSERT_TRUE(SetSysHandleWord(SW_DIALOG_BUFFER, EngineHandleKind::kDialogTextBuffer, &buffer));
  ASSERT_TRUE(SetSysHandleWord(SW_FILE_LIST, EngineHandleKind::kFileListTable, &table));
  const uint32_t id = ReadSysWord32(SW_DIALOG_BUFFER);
  EXPECT_GT(id, 0u);
  EXPECT_LT(id, 0x10000u) << "a small number, not an address";
  EXPECT_EQ(SysHandleWord(SW_DIALOG_BUFFER, EngineHandleKind::kDialogTextBuffer), &buffer);
  EXPECT_EQ(SysHandleWord(SW_FILE_LIST, EngineHandleKind::kFileListTable), &table);
  EXPECT_EQ(SysHandleWord(SW_DIALOG_BUFFER, EngineHandleKind::kFileListTable), nullptr);
  for (uint32_t forged : {0x7FFF0000u, 0xFFFFFFFFu, 1000u, ReadSysWord32(SW_FILE_LIST)}) {
    WriteSysWord32(SW_DIALOG_BUFFER, forged);
    EXPECT_EQ(SysHandleWord(SW_DIALOG_BUFFER, EngineHandleKind::kDialogTextBuffer), nullptr) << forged;
  }
  ReleaseEngineHandle(id);
  const uint32_t listId = ReadSysWord32(SW_FILE_LIST);
  ClearSysHandleWord(SW_FILE_LIST);
  EXPECT_EQ(ReadSysWord32(SW_FILE_LIST), 0u);
  // The cleared id names nothing any more, even written back; set again, the old one goes.
  WriteSysWord32(SW_FILE_LIST, listId);
  EXPECT_EQ(SysHandleWord(SW_FILE_LIST, EngineHandleKind::kFileListTable), nullptr);
  ASSERT_TRUE(SetSysHandleWord(SW_FILE_LIST, EngineHandleKind::kFileListTable, &table));
  const uint32_t first = ReadSysWord32(SW_FILE_LIST);
  ASSERT_TRUE(SetSysHandleWord(SW_FILE_LIST, EngineHandleKind::kFileListTable, &buffer));
  WriteSysWord32(SW_FILE_LIST, first);
  EXPECT_NE(SysHandleWord(SW_FILE_LIST, EngineHandleKind::kFileListTable), &table) << "the replaced object";
  // Set and cleared far more often than there are slots: none leaks.
  for (int i = 0; i < 500; ++i) {
    ASSERT_TRUE(SetSysHandleWord(SW_DIALOG_BUFFER, EngineHandleKind::kDialogTextBuffer, &buffer)) << i;
    ClearSysHandleWord(SW_DIALOG_BUFFER);
  }
  ClearSysHandleWord(SW_FILE_LIST);
}

}  // namespace
