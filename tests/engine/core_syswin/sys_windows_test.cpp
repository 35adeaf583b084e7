// The built-in windows through PanelTask's queue on a written panel: the message window with
// the outside requester of task slot 3, file replies, setup, timed close and the notices.
#include <cstring>

#include "../core_tasks/core_env.h"
#include "engine/core/macro_sync.h"
#include "engine/core/rcp_memory.h"
#include "platform/time.h"
#include "syswin_env.h"
#include "engine/core/dialog_task.h"
#include "engine/special/funckey/fk_date.h"
#include "engine/text/panel_time.h"

namespace {

// The file request as FileOperationTask returns it.
struct FileReq {
  uintptr_t w[24]{};
  FileReq(intptr_t status, uintptr_t kind, uint16_t mode, void* waiting) {
    w[0] = MSG_FILE_REQUEST;
    w[1] = static_cast<uintptr_t>(status);
    w[2] = kind;
    w[8] = reinterpret_cast<uintptr_t>(waiting);
    SetMsgU16(w, 28, mode);
    SetMsgU16(w, 70, 65535);  // no completion write
  }
};

// One 16-bit cell of local word area 0.
std::array<uint8_t, 48> LocalWord(uint32_t address, uint16_t count = 1) {
  std::array<uint8_t, 48> d{};
  d[dad::kAccess] = dad::ACCESS_WRITE;
  dad::SetU16(d.data(), dad::kDevType, 0);
  dad::SetU32(d.data(), dad::kAddress, address);
  dad::SetU16(d.data(), dad::kCount, count);
  return d;
}

// The slot-3 answers posted since the last call.
std::vector<uintptr_t> Slot3Answers() {
  std::vector<uintptr_t> ids;
  for (void* r : DrainQueue(3)) ids.push_back(MsgWord(r, 0));
  return ids;
}

TEST_F(SysWindowTest, MessageWindowForTheOutsideRequester) {
  ASSERT_TRUE(LoadPanel());
  uintptr_t begin[4] = {MSG_BEGIN_SYS_WINDOW, 5, 0, 0};
  // Busy: a screen operation runs.
  Panel().scrOpCode = 5;
  Post(begin);
  Serve();
  EXPECT_EQ(Slot3Answers(), std::vector<uintptr_t>{102});
  EXPECT_EQ(BeginReply().result, -1);
  EXPECT_EQ(Top(), 1);
  Panel().scrOpCode = 0;
  // Idle: the window opens with the code and the buffer is handed out; a second begin shares it.
  Post(begin);
  Serve();
  EXPECT_EQ(Slot3Answers(), std::vector<uintptr_t>{102});
  EXPECT_EQ(BeginReply().result, 0);
  void* buf = BeginReply().buffer;
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(Top(), 8012);
  EXPECT_EQ(ReadSysWord(448 / 2), 5);
  EXPECT_EQ(Panel().msgWndBusy, 1);
  uintptr_t endMsg[4] = {MSG_SYS_WINDOW_103, 0, 0, 0};
  Post(endMsg);
  Serve();
  EXPECT_EQ(Slot3Answers(), std::vector<uintptr_t>{104});
  Post(begin);
  Serve();
  Slot3Answers();
  EXPECT_EQ(BeginReply().buffer, buf);
  // The end of a recipe exchange (word 1 = 14, word 3 = 0) tells the recipe objects the block.
  uint8_t cfg[RCP_CONFIG_SIZE]{};
  cfg[8] = 3;
  RcpBlocks().block[2].config = cfg;
  uintptr_t rcpEnd[4] = {MSG_SYS_WINDOW_103, 14, 2, 0};
  Post(rcpEnd);
  Serve();
  EXPECT_EQ(Slot3Answers(), std::vector<uintptr_t>{104});
  EXPECT_EQ(Top(), 1);
  EXPECT_EQ(Panel().msgWndBusy, 0);
  EXPECT_EQ(RecipeNotices(), 1u);
  // An index outside the recipe table notifies nothing.
  uintptr_t hostile[4] = {MSG_SYS_WINDOW_103, 14, 9999, 0};
  Post(hostile);
  Serve();
  EXPECT_EQ(RecipeNotices(), 1u);
  RcpBlocks().block[2].config = nullptr;
}

TEST_F(SysWindowTest, DirectRequestsOfTheMessageWindow) {
  ASSERT_TRUE(LoadPanel());
  Panel().pressedState = 1;
  EXPECT_EQ(BeginSysWindow8012(nullptr, 3, 0), 0);  // pressed: refused
  EXPECT_EQ(BeginSysWindow8012(nullptr, 3, 1), 1);  // unless no window is asked for
  EXPECT_EQ(Top(), 1);
  EXPECT_EQ(RequestSysWindow8012(3, 0), 1);
  Panel().pressedState = 0;
  EXPECT_EQ(RequestSysWindow8012(4, 1), 0);  // registers only
  EXPECT_EQ(Top(), 1);
  EXPECT_EQ(RequestSysWindow8012(4, 0), 1);  // busy now
  EndSysWindow8012(nullptr, 0);
  EXPECT_EQ(RequestSysWindow8012(4, 0), 0);
  EXPECT_EQ(Top(), 8012);
  EXPECT_EQ(ReadSysWord(448 / 2), 4);
  RunModeFlags = 1;
  EndSysWindow8012(nullptr, 0);
  EXPECT_EQ(BeginSysWindow8012(nullptr, 3, 0), 0);  // a run mode opens nothing
  RunModeFlags = 0;
}

// Each kind of file reply by status: the status word, the waiting record, the window, the
// recipe broadcast and the flag of the kinds 20 and 22.
TEST_F(SysWindowTest, FileRepliesByKindAndStatus) {
  ASSERT_TRUE(LoadPanel());
  struct Case {
    uintptr_t kind;
    bool step;        // the reply step runs (status 0, waiting byte 4 cleared, window closed)
    bool rcpOnOk;     // recipe broadcast when the status is 0
    bool rcpAlways;   // whatever the status
    bool flagOnOk;    // the flag byte of kinds 20 and 22
  };
  const Case cases[] = {
      {0, true, true, false, false},   {1, true, true, false, false},   {46, true, true, false, false},
      {2, true, false, false, false},  {9, false, false, false, false}, {11, true, false, false, false},
      {20, true, false, false, true},  {29, true, false, false, false}, {32, true, false, false, false},
      {34, true, false, false, false}, {35, true, false, true, false},  {36, true, false, false, false},
      {77, false, false, false, false},
  };
  for (const Case& c : cases)
    for (intptr_t status : {intptr_t(0), intptr_t(-1)}) {
      SCOPED_TRACE(std::to_string(c.kind) + " status " + std::to_string(status));
      ASSERT_EQ(RequestSysWindow8012(1, 0), 0);
      uintptr_t waiting[4] = {227, 0x01, 0, 0};
      FileReq r(status, c.kind, 1, waiting);
      r.w[9] = 3;  // the recipe block of a load
      uint8_t flag = 0;
      r.w[12] = reinterpret_cast<uintptr_t>(&flag);
      Spy().lines.clear();
      Post(r.w);
      Serve();
      const bool closed = c.step || c.kind == 9;
      EXPECT_EQ(Top(), closed ? 1 : 8012);
      EXPECT_EQ(MsgByte(waiting, 4), c.step ? 0 : 1);
      EXPECT_EQ(static_cast<intptr_t>(r.w[1]), closed ? 0 : status);
      EXPECT_EQ(RecipeNotices(), (c.rcpAlways || (c.rcpOnOk && status == 0)) ? 1u : 0u);
      EXPECT_EQ(flag, c.flagOnOk && status == 0 ? 1 : 0);
      EndSysWindow8012(nullptr, 0);
    }
}

TEST_F(SysWindowTest, FileReplyModesWritesAndTextTarget) {
  ASSERT_TRUE(LoadPanel());
  // Mode 2: the request itself goes to queue 2, its status the macro's answer; kind 11 first
  // copies the waiting record's 16-bit at 12 into the request's tag.
  uintptr_t waiting[4] = {227, 0, 0, 0};
  SetMsgU16(waiting, 12, 4321);
  FileReq r(0, 11, 2, waiting);
  SetMsgU16(r.w, 62, 1);  // keep the window
  ASSERT_EQ(RequestSysWindow8012(1, 0), 0);
  Post(r.w);
  Serve();
  EXPECT_EQ(MsgU16(r.w, 30), 4321);
  const std::vector<void*> toMacro = DrainQueue(2);
  ASSERT_EQ(toMacro.size(), 1u);
  EXPECT_EQ(toMacro[0], r.w);
  EXPECT_EQ(Top(), 8012);
  EXPECT_EQ(Panel().msgWndBusy, 0);
  EndSysWindow8012(nullptr, 0);

  // A recipe load with the completion write and the path copied to a text target: the copy
  // takes the given length and a zero byte; the byte after it keeps its value. A target at
  // the end of the area is cut so that the text and its zero stay inside.
  const auto done = LocalWord(40);
  const auto target = LocalWord(50);
  const auto atEnd = LocalWord(254);
  auto* area = reinterpret_cast<uint8_t*>(PtrTable.slot[PPT_WORD_AREA0]);
  ASSERT_NE(area, nullptr);
  std::memset(area + 100, 0xEE, 12);
  const uint8_t areaEnd[2] = {area[512], area[513]};
  const std::u16string path = u"/storage/r1.prd";
  for (const auto* t : {&target, &atEnd}) {
    FileReq load(0, 0, 0, nullptr);
    load.w[5] = reinterpret_cast<uintptr_t>(path.c_str());
    MsgByte(load.w, 60) = 1;
    load.w[16] = reinterpret_cast<uintptr_t>(done.data());
    const uint32_t packed = 0x00070000;  // upper half not 65535: a write is due
    std::memcpy(reinterpret_cast<uint8_t*>(load.w) + MsgByteOffset(68), &packed, 4);
    load.w[18] = reinterpret_cast<uintptr_t>(t->data());
    SetMsgU16(load.w, 76, 6);
    Post(load.w);
    Serve();
  }
  EXPECT_EQ(area[80], 1);  // the completion write, word 40
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(area + 100)), "/stora");
  EXPECT_EQ(area[107], 0xEE);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(area + 508)), "/st");
  EXPECT_EQ(area[512], areaEnd[0]);
  EXPECT_EQ(area[513], areaEnd[1]);
  // A failed load writes nothing.
  area[80] = 0;
  FileReq failed(-3, 0, 0, nullptr);
  const uint32_t packed = 0x00070000;
  failed.w[16] = reinterpret_cast<uintptr_t>(done.data());
  std::memcpy(reinterpret_cast<uint8_t*>(failed.w) + MsgByteOffset(68), &packed, 4);
  Post(failed.w);
  Serve();
  EXPECT_EQ(area[80], 0);
}

TEST_F(SysWindowTest, SetupWindowEditsAndCommits) {
  ASSERT_TRUE(LoadPanel());
  for (int i = 0; i < 8; ++i) {
    WriteSysWord32(856 / 2 + 2 * i, 100 + i);
    WriteSysByte(888 + i, static_cast<uint8_t>(i));
  }
  WriteSysByte(438, 3);  // user level 3
  OpenSetupWindow();
  EXPECT_EQ(Top(), 8009);
  EXPECT_EQ(ReadSysWord32(176 / 2 + 2 * 5), 105u);
  EXPECT_EQ(ReadSysWord(208 / 2), 7);
  EXPECT_EQ(UserLevelMask(0), 0);
  EXPECT_EQ(UserLevelMask(9), 255);
  // Pair 2 edited equal to pair 4 in both parts: restored, message 13.
  WriteSysWord32(176 / 2 + 4, 104);
  SetupCopy().workBytes[2] = 4;
  WriteSysWord(258 / 2, 1 << 2);
  CheckSetupPairUnique();
  EXPECT_EQ(ReadSysWord32(176 / 2 + 4), 102u);
  EXPECT_EQ(SetupCopy().workBytes[2], 2);
  EXPECT_EQ(ReadSysWord(454 / 2), 13);
  EXPECT_EQ(ReadSysWord(508 / 2), 1);
  EXPECT_EQ(ReadSysWord(258 / 2), 0);
  // Equal value, other byte: unique; it becomes the saved copy.
  WriteSysWord(454 / 2, 0);
  WriteSysWord32(176 / 2 + 4, 104);
  WriteSysWord(258 / 2, 1 << 2);
  CheckSetupPairUnique();
  EXPECT_EQ(ReadSysWord32(176 / 2 + 4), 104u);
  EXPECT_EQ(SetupCopy().values[2], 104u);
  EXPECT_EQ(ReadSysWord(454 / 2), 0);
  // No flag: only cleared.
  CheckSetupPairUnique();
  EXPECT_EQ(ReadSysWord(258 / 2), 0);
  // Closing with the commit flag writes the values back.
  SetupCopy().workBytes[7] = 70;
  WriteSysWord(444 / 2, 1);
  ASSERT_EQ(CloseWindowScr(0, 0), 1);
  EXPECT_EQ(Top(), 1);
  EXPECT_EQ(ReadSysWord32(856 / 2 + 4), 104u);
  EXPECT_EQ(ReadSysByte(888 + 7), 70);
  // Closing without it leaves them.
  OpenSetupWindow();
  WriteSysWord32(176 / 2 + 4, 999);
  ASSERT_EQ(CloseWindowScr(0, 0), 1);
  EXPECT_EQ(ReadSysWord32(856 / 2 + 4), 104u);
}

TEST_F(SysWindowTest, KeypadWindowClosesWhenItsCountdownRunsOut) {
  ASSERT_TRUE(LoadPanel());
  uintptr_t tick[2] = {MSG_SECOND_TICK, 0};
  ASSERT_EQ(DoScrOperation(6, KEYPAD_SCR, 0, nullptr, -1, -1, 0), 1);
  ASSERT_EQ(Top(), KEYPAD_SCR);
  ArmTimedClose(KEYPAD_SCR, 2);
  Post(tick);
  Serve();
  RestartTimedClose();  // a key typed: the countdown starts again
  Post(tick);
  Serve();
  EXPECT_EQ(Top(), KEYPAD_SCR);
  Post(tick);
  Serve();
  EXPECT_EQ(Top(), 1);
  EXPECT_EQ(Panel().timedClosePending, 0);
  EXPECT_EQ(Panel().scrOpCode, 0u);
  // Armed for another screen than the top one: nothing closes.
  ASSERT_EQ(DoScrOperation(6, 8010, 0, nullptr, -1, -1, 0), 1);
  ArmTimedClose(KEYPAD_SCR, 1);
  Post(tick);
  Serve();
  EXPECT_EQ(Top(), 8010);
  // The login keypad closes at once when its time runs out.
  ASSERT_EQ(DoScrOperation(6, LOGIN_SCR, 0, nullptr, -1, -1, 0), 1);
  ASSERT_EQ(Top(), LOGIN_SCR);
  ArmTimedClose(LOGIN_SCR, 1);
  Post(tick);
  Serve();
  EXPECT_EQ(Top(), 8010);
  EXPECT_EQ(Panel().scrOpCode, 0u);
}

TEST_F(SysWindowTest, NoticesAndDialogBuffers) {
  ASSERT_TRUE(LoadPanel());
  const uint32_t before = PoolFree();
  // A notice of id 197 while the panel is busy goes back to the queue, then acts once idle.
  auto* n = static_cast<uintptr_t*>(KernelServices.getMem(5 * sizeof(uintptr_t)));
  n[0] = MSG_PANEL_197;
  n[1] = 0;
  n[2] = 1;
  n[3] = 5;
  n[4] = 1;
  WriteSysByte(638, 0x07);
  Panel().scrOpCode = 5;
  Post(n);
  EXPECT_EQ(ProcMsg_PanelTsk(), 1);
  EXPECT_EQ(ReadSysByte(638), 0x07);
  Panel().scrOpCode = 0;
  Serve();
  EXPECT_EQ(ReadSysByte(638), 0x03);
  // One that does not match is freed as it is.
  auto* other = static_cast<uintptr_t*>(KernelServices.getMem(5 * sizeof(uintptr_t)));
  std::memset(other, 0, 5 * sizeof(uintptr_t));
  other[0] = MSG_PANEL_197;
  Post(other);
  Serve();
  EXPECT_EQ(PoolFree(), before);

  // The folder dialog's buffer is freed through the engine's handle word; a forged id in the
  // word (a PLC or macro can write it) frees nothing.
  uintptr_t folder[6] = {MSG_DLG_FOLDER, 1, 0, 0, 0, 0};
  MsgByte(folder, 16) = 1;
  WriteSysWord32(640 / 2, 0x12345678);
  Post(folder);
  Serve();
  EXPECT_EQ(MsgByte(folder, 16), 0);
  EXPECT_EQ(PoolFree(), before);
  void* buf = KernelServices.getMem(4096);
  ASSERT_TRUE(SetSysHandleWord(640 / 2, EngineHandleKind::kDialogTextBuffer, buf));
  EXPECT_LT(PoolFree(), before);
  MsgByte(folder, 16) = 1;
  Post(folder);
  Serve();
  EXPECT_EQ(PoolFree(), before);
  EXPECT_EQ(ReadSysWord32(640 / 2), 0u);
}

TEST_F(SysWindowTest, FunctionKeyCompletionWriteAndForgedScreens) {
  ASSERT_TRUE(LoadPanel());
  ScrRec* base = GetScrRecBySlot(0);
  auto* area = reinterpret_cast<uint8_t*>(PtrTable.slot[PPT_WORD_AREA0]);
  base->pressed = 0;  // not a function key: nothing
  FuncKeySendWrite(base);
  Serve();
  EXPECT_EQ(area[120], 0);
  base->pressed = 2;
  FuncKeySendWrite(base);
  Serve();
  EXPECT_EQ(area[120], 1);
  base->pressed = 999;  // outside the object list
  area[120] = 0;
  FuncKeySendWrite(base);
  EXPECT_EQ(area[120], 0);
  // Records that name no screen record of the engine act on nothing.
  uint8_t fake[512]{};
  uintptr_t refresh[5] = {MSG_REFRESH_HISTORY, reinterpret_cast<uintptr_t>(fake), 0, 0, 0};
  Post(refresh);
  uintptr_t folder[6] = {MSG_DLG_FOLDER, reinterpret_cast<uintptr_t>(fake), 0, reinterpret_cast<uintptr_t>(fake), 0, 1};
  Post(folder);
  Serve();
  EXPECT_EQ(ProcMsg_PanelTsk(), 0);
}

TEST_F(SysWindowTest, RunModeNotice) {
  ASSERT_TRUE(LoadPanel());
  uintptr_t m[3] = {MSG_RUN_MODE, 0, 1};
  RunModeFlags = 2 | 4 | 64 | 16;
  Post(m);
  Serve();
  EXPECT_EQ(ReadSysByte(1117), 'i');
  WriteSysByte(1117, 0);
  RunModeFlags = 2 | 4;  // 64 missing: nothing
  Post(m);
  Serve();
  EXPECT_EQ(ReadSysByte(1117), 0);
  RunModeFlags = 0;
}

// The date dialog's answer (277) as DialogTask posts it back: with a chosen value the date (and
// for 93 the time) reach the dialog words and the opener's history object gets the refresh
// record with the chosen time in seconds (for 92 the start of the day); a date outside the
// calendar and an unchosen dialog move nothing. The record's busy byte is cleared each time.
TEST_F(SysWindowTest, DateDialogResultMovesTheOpenersHistoryObject) {
  ASSERT_TRUE(LoadPanel());
  ScrRec* base = GetScrRecBySlot(0);
  DateDlgTargetOf(SCR_DATE_TIME_DLG) = DateDlgTarget{base, 1, 1, 0, 77};
  DateDlgTargetOf(SCR_DATE_DLG) = DateDlgTarget{base, 1, 1, 0, 78};
  struct Case {
    uintptr_t kind;
    intptr_t result;
    uint16_t v[6];  // year, month, day, hour, minute, second
    bool moves;
    uint32_t secs;
    uintptr_t param;
  } cases[] = {
      {93, 1, {2024, 2, 29, 13, 14, 15}, true, DateTime2Secs(15, 14, 13, 29, 2, 24), 77},
      {92, 1, {2024, 3, 1, 13, 14, 15}, true, DateTime2Secs(0, 0, 0, 1, 3, 24), 78},
      {92, 1, {2024, 13, 1, 0, 0, 0}, false, 0, 0},
      {93, 1, {2024, 3, 1, 24, 0, 0}, false, 0, 0},
      {93, 2, {2024, 3, 1, 1, 2, 3}, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.v[1]));
    DlgDateMsg m{};
    m.msgId = MSG_DLG_CALLBACK_277;
    m.replyTask = PANEL_TASK_ID;
    m.kind = c.kind;
    m.busy = 1;
    std::memcpy(m.values, c.v, sizeof m.values);
    m.result = c.result;
    Post(&m);
    ASSERT_EQ(ProcMsg_PanelTsk(), 1);
    EXPECT_EQ(m.busy, 0);
    const std::vector<void*> posted = DrainQueue(PANEL_TASK_ID);
    if (!c.moves) {
      EXPECT_TRUE(posted.empty());
      continue;
    }
    ASSERT_EQ(posted, std::vector<void*>{RefreshHistoryRecord()});
    const uintptr_t* r = RefreshHistoryRecord();
    EXPECT_EQ(r[0], uintptr_t(MSG_REFRESH_HISTORY));
    EXPECT_EQ(r[1], reinterpret_cast<uintptr_t>(base));
    EXPECT_EQ(r[2], 1u);
    EXPECT_EQ(r[3], c.secs);
    EXPECT_EQ(r[4], c.param);
    EXPECT_EQ(ReadSysWord(SW_DATE_YEAR), c.v[0]);
    EXPECT_EQ(ReadSysWord(SW_DATE_DAY), c.v[2]);
    if (c.kind == 93) EXPECT_EQ(ReadSysWord(SW_TIME_SECOND), c.v[5]);
  }
}

}  // namespace
