// MainTask's tick over an injected BCD clock, with the kernel's real queues for PanelTask and
// MacroTask, and its reply handlers.
#include <gtest/gtest.h>

#include <map>

#include "core_env.h"
#include "engine/core/main_task_tick.h"
#include "engine/core/plc_ctrl.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/core/sys_area.h"
#include "msg_id.h"
#include "platform/clock.h"
#include "platform/temp_root.h"

namespace {

struct FakeClock {
  int h = 0, m = 0, s = 0, day = 1, month = 1, year = 26;
  void Advance() {
    if (++s < 60) return;
    s = 0;
    if (++m < 60) return;
    m = 0;
    if (++h < 24) return;
    h = 0;
    ++day;  // the tests stay inside one month
  }
} gClock;

uint8_t Bcd(int v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }

std::map<MainSeam, int> gSeamCalls;
int gSaves = 0;

intptr_t FakeSeam(MainSeam which, void*, intptr_t, intptr_t) {
  ++gSeamCalls[which];
  switch (which) {
    case MS_PLC_POLL_EXISTS: return 1;
    case MS_SEND_PLC_POLL: return 1;
    case MS_EXEC_OBJ_ACTION: return 1;
    case MS_SEND_LINK_REQUEST: return 1;
    case MS_LINK_POLL_COUNT: return 3;
    case MS_LINK_OF_REQUEST: return 2;
    default: return 0;
  }
}

class MainTickTest : public ::testing::Test {
 protected:
  uint16_t sys[2048] = {};
  uint8_t settings[2400] = {};
  uint8_t image[256] = {};
  TimeCtrlBlk timer{};

  void SetUp() override {
    UseKernelQueues();
    BindSysArea(reinterpret_cast<uint8_t*>(sys), 2048);
    PtrTable.slot[PPT_SYS_AREA] = reinterpret_cast<uintptr_t>(sys);
    PtrTable.slot[PPT_SYS_SETTINGS] = reinterpret_cast<uintptr_t>(settings);
    PtrTable.slot[PPT_IMAGE_BASE] = reinterpret_cast<uintptr_t>(image);
    KernelServices.getBcdTime = [](uint8_t* t) {
      t[0] = Bcd(gClock.s), t[1] = Bcd(gClock.m), t[2] = Bcd(gClock.h), t[3] = 0;
    };
    KernelServices.getBcdDate = [](uint8_t* d) {
      d[0] = Bcd(gClock.day), d[1] = Bcd(gClock.month), d[2] = Bcd(gClock.year), d[3] = 2;
    };
    MainTaskCfg.words.saveNvData = [](int, uint32_t) { return ++gSaves, 0; };
    gSeamCalls.clear();
    gSaves = 0;
    SetMainSeam(FakeSeam);
    MainTick() = MainTickState{};
    LinkPollRecord() = ReqSlot{MSG_OBJ_EVENT};
  }
  void TearDown() override {
    SetMainSeam(nullptr);
    BindSysArea(nullptr, 0);
    MainTaskCfg.words.saveNvData = nullptr;
    PtrTable = ProjectPtrTable{};  // the fixture's areas go with it
  }

  void StartAt(int h, int m, int s, int day = 1) {
    gClock = FakeClock{h, m, s, day};
    ReadRtcTime();
    ReadRtcDate();
    SetUpPeriodicMacros();
  }
  // One second of ticks; the clock moves on at the first tick of each second after the first.
  void RunSecond(int ticks, bool advance, std::vector<uint16_t>* tenths = nullptr, void (*afterTick)() = nullptr) {
    if (advance) gClock.Advance();
    for (int t = 0; t < ticks; ++t) {
      timer.pending = 1;
      ProcTickMsg_MainTsk(&timer);
      EXPECT_EQ(timer.pending, 0);
      if (tenths) tenths->push_back(ReadSysWord(SW_TENTHS));
      if (afterTick) afterTick();
    }
  }
  std::map<uint32_t, int> TakePanelIds() {
    std::map<uint32_t, int> ids;
    for (void* r : DrainQueue(PANEL_TASK_ID)) ++ids[MsgIdOf(r)];
    return ids;
  }
};

struct BeatCase {
  int interval, r, ticksPerSecond;
  int pollsPerSecond;
};

TEST_F(MainTickTest, BeatsAndPollsByInterval) {
  const BeatCase cases[] = {
      {500, 0, 2, 1}, {500, 1, 2, 2}, {250, 2, 4, 4}, {100, 0, 10, 1}, {100, 1, 10, 2}, {100, 2, 10, 4},
  };
  for (const BeatCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.interval << " ms, R " << c.r);
    MainTick() = MainTickState{};
    std::fill(std::begin(sys), std::end(sys), 0);
    gSeamCalls.clear();
    settings[386] = static_cast<uint8_t>(c.r);
    timer.period = c.interval;
    StartAt(10, 0, 10);
    const int seconds = 5;
    for (int s = 0; s < seconds; ++s) {
      std::vector<uint16_t> tenths;
      RunSecond(c.ticksPerSecond, s > 0, &tenths);
      auto ids = TakePanelIds();
      EXPECT_EQ(ids[MSG_SECOND_TICK], 1);
      EXPECT_EQ(ids[MSG_REDRAW_ALL], 1);  // one record every half second: 200, then 194
      if (c.interval == 100) {
        EXPECT_EQ(tenths, (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
      }
    }
    EXPECT_EQ(gSeamCalls[MS_SEND_PLC_POLL], seconds * c.pollsPerSecond);
    EXPECT_EQ(ReadSysWord32(SW_BEATS), 2u * seconds);
    EXPECT_EQ(ReadSysWord32(SW_SECONDS), static_cast<uint32_t>(seconds));
    EXPECT_EQ(gSeamCalls[MS_TICK_COND_TRIGGERS], c.interval == 100 ? 10 * seconds : 0);
  }
}

TEST_F(MainTickTest, TestWavesStepOncePerSecond) {
  timer.period = 500;
  StartAt(10, 0, 0);
  RunSecond(2, false);
  RunSecond(2, true);
  EXPECT_EQ(ReadSysWord(SW_WAVE_INDEX), 2);
  EXPECT_EQ(static_cast<int16_t>(ReadSysWord(SW_WAVES)), 588);
  EXPECT_EQ(static_cast<int16_t>(ReadSysWord(SW_WAVES + 1)), 809);
  EXPECT_EQ(ReadSysWord(SW_WAVES + 2), 200);
}

void SetEntry(uint8_t* settings, size_t kindByte, uint8_t kind, uint32_t offset) {
  settings[kindByte] = kind;
  std::memcpy(settings + kindByte + 2, &offset, 4);
}

int gRuns[4];
bool gHoldEntry1;

// MacroTask: takes the periodic requests and, unless it is still busy with entry 1, runs them.
void ServeMacroQueue() {
  for (void* r : DrainQueue(MACRO_TASK_ID)) {
    auto* m = static_cast<PeriodicMcrMsg*>(r);
    ASSERT_EQ(m->msgId, MSG_PERIODIC_MCR);
    ++gRuns[m->index];
    if (!(m->index == 1 && gHoldEntry1)) m->inFlight = 0;
  }
}

TEST_F(MainTickTest, PeriodicMacrosOverMinuteAndHourChanges) {
  timer.period = 500;
  SetEntry(settings, 158, 5, 0x10);  // every beat
  SetEntry(settings, 174, 3, 0x20);  // every third second
  SetEntry(settings, 190, 0, 0x30);  // every minute change
  SetEntry(settings, 206, 0, 0x40);  // every hour change
  StartAt(0, 58, 50);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(MainTick().mcr[k].macro, reinterpret_cast<uintptr_t>(image) + 0x10 * (k + 1));
  std::fill(std::begin(gRuns), std::end(gRuns), 0);
  gHoldEntry1 = false;
  for (int s = 0; s < 140; ++s) {
    RunSecond(2, s > 0, nullptr, ServeMacroQueue);
    TakePanelIds();
  }
  EXPECT_EQ(gRuns[0], 280);
  EXPECT_EQ(gRuns[1], 46);  // seconds 3, 6, ..., 138
  EXPECT_EQ(gRuns[2], 3);   // 00:59, 01:00, 01:01
  EXPECT_EQ(gRuns[3], 1);   // 01:00
  EXPECT_EQ(gSaves, 3);     // retentive data saved once a minute

  // Entry 1 while MacroTask has not finished it: the count keeps rising, and the run follows
  // at the first second after the in-flight byte is clear.
  gHoldEntry1 = true;
  int before = gRuns[1];
  for (int s = 0; s < 7; ++s) RunSecond(2, true, nullptr, ServeMacroQueue);
  EXPECT_LE(gRuns[1], before + 1);
  gHoldEntry1 = false;
  MainTick().mcr[1].inFlight = 0;
  before = gRuns[1];
  RunSecond(2, true, nullptr, ServeMacroQueue);
  EXPECT_EQ(gRuns[1], before + 1);
  TakePanelIds();
}

TEST_F(MainTickTest, StorageFolderRenewedAtMidnight) {
  struct Case {
    uint16_t mode;
    int day;
    int renewals;
  } cases[] = {{2, 5, 1}, {3, 0, 1}, {3, 1, 0}, {0, 0, 0}};
  timer.period = 500;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", day before " << c.day);
    gSeamCalls.clear();
    MainTick() = MainTickState{};
    std::memcpy(settings + 220, &c.mode, 2);
    // The day before midnight; mode 3 renews only when the new day is the first (word 50 = 0).
    StartAt(23, 59, 57, c.day == 0 ? 31 : c.day);
    for (int s = 0; s < 6; ++s) {
      if (s > 0 && gClock.h == 23 && gClock.m == 59 && gClock.s == 59) {
        gClock = FakeClock{0, 0, 0, c.day == 0 ? 1 : c.day + 1};
        RunSecond(2, false);
      } else {
        RunSecond(2, s > 0);
      }
      TakePanelIds();
    }
    EXPECT_EQ(gSeamCalls[MS_REQUEST_STORAGE_FOLDER], c.renewals);
  }
}

TEST_F(MainTickTest, LinkStatusPollAndReply) {
  timer.period = 500;
  StartAt(10, 0, 0);
  for (int s = 0; s < 12; ++s) {
    RunSecond(2, s > 0);
    TakePanelIds();
  }
  ReqSlot& poll = LinkPollRecord();
  EXPECT_EQ(poll.st.dataType, 1);  // sent on the tenth second, out since
  EXPECT_EQ(gSeamCalls[MS_SEND_LINK_REQUEST], 1);
  EXPECT_EQ(poll.data, poll.inlineData);
  WriteSysWord(LinkStatusWord(2), 0x33);
  poll.st.status = 0x9000;  // the driver's status: leaves the status word, still moves the cursor
  OnLinkStatusReply(&poll);
  EXPECT_EQ(ReadSysWord(LinkStatusWord(2)), 0x33);
  EXPECT_EQ(MainTick().linkPollCursor, 1u);
  // Back from the driver: the poll goes out again ten seconds after the last one.
  for (int s = 0; s < 10; ++s) {
    RunSecond(2, true);
    TakePanelIds();
  }
  EXPECT_EQ(gSeamCalls[MS_SEND_LINK_REQUEST], 2);
  EXPECT_EQ(poll.st.dataType, 1);
  poll.st.status = 0x8012;
  OnLinkStatusReply(&poll);
  EXPECT_EQ(ReadSysWord(LinkStatusWord(2)), 0x12);
  poll.st.status = 0;
  OnLinkStatusReply(&poll);
  EXPECT_EQ(ReadSysWord(LinkStatusWord(2)), 0);
  EXPECT_EQ(MainTick().linkPollCursor, 0u);  // wraps at the entry count
}

TEST_F(MainTickTest, PanelMemQuery) {
  uintptr_t area[38] = {};
  for (size_t s = 0; s < 100; ++s) PtrTable.slot[s] = 0;
  PtrTable.slot[PPT_IMAGE_BASE] = 0x1400;
  PtrTable.slot[21] = 21, PtrTable.slot[23] = 23, PtrTable.slot[60] = 60, PtrTable.slot[94] = 94;
  uintptr_t q[4] = {MSG_GET_PANEL_MEM, MACRO_TASK_ID, 2, reinterpret_cast<uintptr_t>(area)};
  AnswerPanelMemQuery(q);
  EXPECT_EQ(area[0], 21u);
  EXPECT_EQ(area[2], 23u);
  EXPECT_EQ(area[21], 60u);
  EXPECT_EQ(area[37], 94u);
  EXPECT_EQ(DrainQueue(MACRO_TASK_ID), std::vector<void*>{q});
  uintptr_t before[38];
  std::memcpy(before, area, sizeof area);
  q[2] = 3;  // any other kind: posted back unchanged
  AnswerPanelMemQuery(q);
  EXPECT_EQ(std::memcmp(before, area, sizeof area), 0);
  EXPECT_EQ(DrainQueue(MACRO_TASK_ID), std::vector<void*>{q});
  q[2] = 1;
  AnswerPanelMemQuery(q);
  EXPECT_EQ(area[0], 0x1400u);
  DrainQueue(MACRO_TASK_ID);
  PtrTable.slot[PPT_IMAGE_BASE] = reinterpret_cast<uintptr_t>(image);
}

struct ClockCase {
  uint8_t format;
  uint8_t buf[14];
  bool ok;
  uint16_t want[7];  // second, minute, hour, day, month, year, weekday
};

TEST_F(MainTickTest, PlcClockFormats) {
  const ClockCase cases[] = {
      {1, {30, 12, 24, 12, 26, 3, 45}, true, {45, 30, 12, 24, 12, 26, 3}},
      {2, {45, 0, 30, 0, 12, 0, 24, 0, 12, 0, 26, 0, 3, 0}, true, {45, 30, 12, 24, 12, 26, 3}},
      // Binary words: 45 seconds is taken as 45, not refused after a BCD conversion.
      {3, {45, 0, 30, 0, 12, 0, 24, 0, 12, 0, 26, 0, 3, 0}, true, {45, 30, 12, 24, 12, 26, 3}},
      {3, {60, 0, 30, 0, 12, 0, 24, 0, 12, 0, 26, 0, 3, 0}, false, {}},
      {4, {5, 6, 7, 29, 2, 24, 4}, true, {5, 6, 7, 29, 2, 24, 4}},
      {4, {5, 6, 7, 29, 2, 25, 4}, false, {}},  // no 29 February in 2025
      {9, {6, 7, 8, 9, 10, 1}, true, {0, 6, 7, 8, 9, 10, 1}},
      {4, {5, 6, 24, 1, 1, 24, 4}, false, {}},
  };
  for (const ClockCase& c : cases) {
    uint16_t out[7];
    bool ok = DecodePlcClock(c.buf, c.format, out);
    EXPECT_EQ(ok, c.ok) << "format " << int(c.format);
    if (c.ok) {
      EXPECT_EQ(std::vector<uint16_t>(out, out + 7), std::vector<uint16_t>(c.want, c.want + 7));
    }
  }
}

}  // namespace

namespace {

struct RegWrite {
  intptr_t reg, value;
};
std::vector<RegWrite> gRegWrites;
int gRegWriteOk = 1;

intptr_t RegSeam(MainSeam which, void*, intptr_t a, intptr_t b) {
  switch (which) {
    case MS_SET_SYS_REG: gRegWrites.push_back({a, b}); return gRegWriteOk;
    case MS_EXEC_OBJ_ACTION: return 0;  // replies in this test report failure
    default: return 0;
  }
}

TEST_F(MainTickTest, ScreenReportByLayoutAndRetry) {
  struct Case {
    uint8_t layout;
    int enabledMask;
    uint16_t scr;
    std::vector<RegWrite> want;
  } cases[] = {
      {0, 1 << 3, 1234, {{3, 1234}}},
      {0, 1 << 0, 1234, {}},  // layout 0 reports in register 3 only
      {1, 1 << 0, 1234, {{0, 1234}}},
      {2, 1 << 0, 1234, {{0, 0x1234}}},  // four BCD digits
      {3, 1 << 0, 8001, {{0, 0x8001}}},
  };
  SetMainSeam(RegSeam);
  for (const Case& c : cases) {
    gRegWrites.clear();
    settings[385] = c.layout;
    for (int n = 0; n < SYS_REG_COUNT; ++n) settings[572 + 60 * n] = (c.enabledMask >> n) & 1;
    gRegWriteOk = 1;
    EXPECT_EQ(ReportScreenNumber(c.scr), 1);
    ASSERT_EQ(gRegWrites.size(), c.want.size()) << "layout " << int(c.layout);
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(gRegWrites[i].reg, c.want[i].reg);
      EXPECT_EQ(gRegWrites[i].value, c.want[i].value);
    }
  }
  // A failed write is repeated on the next new second, until it succeeds.
  settings[385] = 0;
  for (int n = 0; n < SYS_REG_COUNT; ++n) settings[572 + 60 * n] = n == 3;
  gRegWriteOk = 0;
  gRegWrites.clear();
  EXPECT_EQ(ReportScreenNumber(42), 0);
  EXPECT_TRUE(ScrReportRetry());
  timer.period = 500;
  StartAt(10, 0, 0);
  gRegWriteOk = 1;
  RunSecond(2, false);
  EXPECT_EQ(gRegWrites.size(), 2u);
  EXPECT_FALSE(ScrReportRetry());
  RunSecond(2, true);
  EXPECT_EQ(gRegWrites.size(), 2u);
  TakePanelIds();
  // A status-register reply of register 3 that failed asks for the retry too.
  uint8_t desc[48] = {};
  uintptr_t reply[5] = {MSG_SYS_REG_WRITE, reinterpret_cast<uintptr_t>(desc), 0, 0x8001, 0};
  MsgByte(reply, 18) = 3;
  ASSERT_EQ(knPostMsg(MsgQueueTable()[MAIN_TASK_ID], reply), KN_POST_STORED);
  EXPECT_TRUE(ProcMsg_MainTsk());
  EXPECT_TRUE(ScrReportRetry());
  EXPECT_FALSE(ProcMsg_MainTsk());  // the queue is empty
  ReportScreenNumber(42);
}

TEST_F(MainTickTest, StatusRegisterRequests) {
  SetMainSeam(RegSeam);
  gRegWrites.clear();
  gRegWriteOk = 1;
  settings[385] = 1;
  for (int n : {1, 4, 8}) settings[572 + 60 * n] = 1;
  settings[572 + 60 * 4 + 8] = 0x5A;  // a byte of register 4's address
  *SysRegValueWord(4) = 77;
  InitSysRegReports();
  for (int n = 0; n < SYS_REG_COUNT; ++n) {
    SCOPED_TRACE(n);
    SysRegReq* r = SysRegRequest(n);
    ASSERT_EQ(r != nullptr, n == 1 || n == 4 || n == 8);
    if (!r) continue;
    EXPECT_EQ(r->msgId, MSG_SYS_REG_WRITE);
    EXPECT_EQ(MsgByte(r, 18), n);
    EXPECT_EQ(r->status, 0u);
    EXPECT_EQ(r->address, settings + 572 + 60 * n + 8);
    EXPECT_EQ(r->data, n == 8 ? static_cast<const void*>(SysRegUserName()) : SysRegValueWord(n));
  }
  EXPECT_EQ(SysRegRequest(4)->address[0], 0x5A);
  EXPECT_EQ(*SysRegValueWord(4), 0) << "every value word starts cleared";
  ASSERT_EQ(gRegWrites.size(), 1u) << "layout 1 writes register 1 once with 0";
  EXPECT_EQ(gRegWrites[0].reg, 1);
  EXPECT_EQ(gRegWrites[0].value, 0);
}

}  // namespace

namespace {

// Recipe block transfers: one chunk per reply, with the configuration and the link behind the
// seam.
struct ChunkWorld {
  RcpChunkCfg cfg{};
  std::vector<int> replies;  // 1 ok, 0 failed, in order
  size_t nextReply = 0;
  std::vector<std::pair<intptr_t, intptr_t>> sends;  // step, words; -1 and the room for a plain send
  int windowClosed = 0, stored = 0;
} gChunks;

intptr_t ChunkSeam(MainSeam which, void*, intptr_t a, intptr_t b) {
  switch (which) {
    case MS_RCP_CHUNK_CFG: *reinterpret_cast<RcpChunkCfg*>(b) = gChunks.cfg; return 1;
    case MS_EXEC_OBJ_ACTION: return gChunks.nextReply < gChunks.replies.size() ? gChunks.replies[gChunks.nextReply++] : 1;
    case MS_SEND_RCP_CHUNK: gChunks.sends.push_back({a, b}); return 1;
    case MS_SEND_LINK_REQUEST: gChunks.sends.push_back({-1, a}); return 1;
    case MS_RCP_WINDOW_TAKEN: return 1;
    case MS_CLOSE_RCP_WINDOW: return ++gChunks.windowClosed;
    case MS_STORE_RCP_RECORD: return ++gChunks.stored;
    default: return 0;
  }
}

TEST_F(MainTickTest, RecipeChunkTransfers) {
  static uint8_t completion[48];
  static uint16_t buffer[64];
  struct Case {
    uint32_t id;
    std::vector<int> replies;
    uint16_t result;     // system word 197 at the end
    uint16_t ended;      // word 195
    size_t sends;        // further chunks and the completion write
    int stored;
    bool changedPosted;
  } cases[] = {
      {MSG_RCP_WRITE_CHUNK, {1, 1, 1, 1}, 2, 0, 3, 0, false},   // chunks 2 and 3, then the completion bit
      {MSG_RCP_WRITE_CHUNK, {1, 0}, 1, 1, 1, 0, false},         // the second chunk failed
      {MSG_RCP_READ_CHUNK, {1, 1, 1, 1}, 5, 0, 3, 1, true},
      {MSG_RCP_READ_CHUNK, {0}, 4, 1, 0, 0, false},
  };
  SetMainSeam(ChunkSeam);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "id " << c.id << ", " << c.replies.size() << " replies");
    gChunks = ChunkWorld{};
    gChunks.cfg = RcpChunkCfg{2, 10, 3, 4, 10, 20, true, true, completion, reinterpret_cast<uint8_t*>(buffer)};
    gChunks.replies = c.replies;
    WriteSysWord(197, 0);
    WriteSysWord(195, 0);
    uint8_t desc[48] = {};
    uintptr_t rec[6] = {c.id, reinterpret_cast<uintptr_t>(desc), reinterpret_cast<uintptr_t>(buffer), 0, 0, 0};
    MsgByte(rec, 18) = 2;
    MsgByte(rec, 19) = 1;  // in flight
    SetMsgU16(rec, 12, 7);
    std::vector<uint16_t> percents;
    for (size_t i = 0; i < c.replies.size() && MsgByte(rec, 19) == 1; ++i) {
      ASSERT_EQ(knPostMsg(MsgQueueTable()[MAIN_TASK_ID], rec), KN_POST_STORED);
      ASSERT_TRUE(ProcMsg_MainTsk());
      percents.push_back(ReadSysWord(196));
    }
    EXPECT_EQ(MsgByte(rec, 19), 0) << "the transfer ended";
    EXPECT_EQ(ReadSysWord(197), c.result);
    EXPECT_EQ(ReadSysWord(195), c.ended);
    EXPECT_EQ(gChunks.sends.size(), c.sends);
    if (c.sends == 3) {
      EXPECT_EQ(gChunks.sends[0], (std::pair<intptr_t, intptr_t>{20, 10}));
      EXPECT_EQ(gChunks.sends[1], (std::pair<intptr_t, intptr_t>{20, 4}));  // the last chunk's words
      EXPECT_EQ(gChunks.sends[2], (std::pair<intptr_t, intptr_t>{-1, 2}));  // the completion bit's one word
      EXPECT_EQ(percents[2], 100);
      EXPECT_EQ(percents[0], 33);
      EXPECT_EQ(gChunks.windowClosed, 1);
      EXPECT_EQ(MsgWord(rec, 1), reinterpret_cast<uintptr_t>(completion));
    }
    EXPECT_EQ(gChunks.stored, c.stored);
    auto posted = DrainQueue(PANEL_TASK_ID);
    ASSERT_EQ(posted.size(), c.changedPosted ? 1u : 0u);
    if (c.changedPosted) {
      EXPECT_EQ(MsgIdOf(posted[0]), MSG_RCP_CHANGED);
      EXPECT_EQ(MsgU16(posted[0], 4), 2);
      EXPECT_EQ(MsgWord(posted[0], 2), 7u);
      EXPECT_EQ(MsgWord(posted[0], 3), static_cast<uintptr_t>(-1));
    }
  }
}

}  // namespace

namespace {

// The PLC clock sets the panel clock (the platform's offset, in a temporary data root) and
// the clock words are read again from it.
TEST_F(MainTickTest, ClockReadSetsThePanelClock) {
  TempDataRoot root;  // the clock offset lives in its registry store
  const plat::PanelTime before = plat::GetPanelTime();
  kernel::FillServiceBlock(MAIN_TASK_ID, kernel::ServiceSet::kAll);
  KernelServices.getBcdTime = kernel::ServiceBlock(MAIN_TASK_ID).getBcdTime;
  KernelServices.getBcdDate = kernel::ServiceBlock(MAIN_TASK_ID).getBcdDate;
  SetMainSeam(FakeSeam);  // replies succeed
  settings[1597] = 4;
  uint8_t clock[14] = {45, 30, 12, 24, 12, 30, 2};  // 2030-12-24 12:30:45
  uint8_t desc[48] = {};
  uintptr_t rec[4] = {MSG_SYNC_CLOCK, reinterpret_cast<uintptr_t>(desc), reinterpret_cast<uintptr_t>(clock), 0};
  ASSERT_EQ(OnClockRead(rec), 1);
  const plat::PanelTime now = plat::GetPanelTime();
  EXPECT_EQ(now.year, 2030);
  EXPECT_EQ(now.month, 12);
  EXPECT_EQ(now.day, 24);
  EXPECT_EQ(now.hour, 12);
  EXPECT_EQ(ReadSysByte(2 * SW_BCD_TIME + 2), 0x12);  // read back into the clock words
  EXPECT_EQ(ReadSysByte(2 * SW_BCD_DATE + 2), 0x30);
  EXPECT_EQ(ReadSysWord32(832), 0u);
  EXPECT_NE(ReadSysWord32(830), 0u);
  clock[0] = 61;  // a second past 59 is refused; the clock stays
  EXPECT_EQ(OnClockRead(rec), 0);
  EXPECT_EQ(plat::GetPanelTime().year, 2030);
  plat::SetPanelTime(before);
}

}  // namespace
