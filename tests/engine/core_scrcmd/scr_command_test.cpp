// Screen commands and window-screen messages through PanelTask's queue on a written project:
// what opens and closes, what is given back to the macros and what waits.
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/keypad_input.h"
#include "engine/core/msg_post.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/core/scr_command.h"
#include "engine/core/scr_manager.h"
#include "engine/core/start_screen.h"
#include "engine/core/sys_area.h"
#include "engine/core/sys_windows.h"
#include "engine/core/user_table.h"
#include "engine/objects/screen_button.h"
#include "msg_id.h"
#include "platform/msgbox.h"
#include "scrcmd_env.h"

namespace {

class ScreenCommandTest : public ScrCmdTest {
 protected:
  // A screen command as macros and MainTask post it.
  void Command(uint16_t scr, uint8_t sub, uint8_t arg = 0) {
    std::memset(cmd_, 0, sizeof cmd_);
    cmd_[0] = MSG_SCR_CMD;
    SetMsgU16(cmd_, 4, scr);
    MsgByte(cmd_, 6) = sub;
    MsgByte(cmd_, 7) = 1;
    MsgByte(cmd_, 10) = arg;
    Deliver(cmd_);
  }
  // An MSG_OPEN_SCR record from the pool: screen, x, y, the macro context.
  void* OpenAt(uint16_t scr, uint16_t x, uint16_t y, void* ctx = nullptr) {
    void* m = PoolRec(4);
    MsgWord(m, 0) = MSG_OPEN_SCR;
    SetMsgU16(m, 4, scr);
    SetMsgU16(m, 6, x);
    SetMsgU16(m, 8, y);
    MsgByte(m, 11) = 1;
    MsgWord(m, 3) = reinterpret_cast<uintptr_t>(ctx);
    return m;
  }
  uintptr_t cmd_[3] = {};
};

TEST_F(ScreenCommandTest, EachSubCodeDoesItsPart) {
  struct Case {
    uint8_t sub;
    uint16_t scr;
    uint16_t base;        // the base screen afterwards
    std::string windows;  // open windows afterwards
    std::string spy;      // the neighbour call, "" none
  };
  const Case cases[] = {
      {0, kBase2, kBase, "", ""},          // after the start: only the placeholder base is replaced
      {1, 0, kBase, "", "login 0"},
      {2, 0, kBase, "", "login 2"},
      {3, 0, kBase, "", "login 3"},
      {4, kBase2, kBase2, "", "detach"},   // a base screen replaces the base screen
      {4, kTitled, kBase, "2", ""},        // a window opens over it
      {4, kBase, kBase, "", ""},           // already shown: done
      {5, kBase2, kBase2, "", "detach"},
      {5, kFramed, kBase, "4", ""},
      {7, 0, kBase, "", "login 4"},
      {8, kOutline, kBase, "3", ""},       // a pop-up
      {8, 77, kBase, "", ""},              // no such screen
      {9, 0, kBase, "", "login 5"},
      {10, 0, kBase, "", "login 6"},
      {6, kTitled, kBase, "", ""},
      {11, kTitled, kBase, "", ""},
      {4, 0, kBase, "", ""},               // hostile numbers open nothing
      {4, 65535, kBase, "", ""},
      {5, 7999, kBase, "", ""},
      {8, 0, kBase, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sub) + " " + std::to_string(c.scr));
    ResetScrRecs();
    ResetScrManager();
    Panel() = PanelTaskState{};
    InitPanelTask();
    Panel().keypadScr[4] = 8040;
    ASSERT_EQ(OpenStartScreen(kBase, 0), 1);
    Spy().lines.clear();
    Command(c.scr, c.sub, 42);
    EXPECT_EQ(MsgByte(cmd_, 7), 0);  // done
    EXPECT_EQ(Requeued(), nullptr);
    EXPECT_EQ(GetScrRecBySlot(0)->number, c.base);
    EXPECT_EQ(Windows(), c.windows);
    EXPECT_EQ(Panel().closeReqCode, 0u);
    if (c.spy.empty())
      EXPECT_EQ(Spy().Count("login") + Spy().Count("detach"), 0u);
    else
      EXPECT_TRUE(Spy().Has(c.spy)) << Spy().lines.size();
    if (c.sub == 7) {
      EXPECT_EQ(ScrCommandState().loginArg, 42);
      EXPECT_EQ(ReadSysWord(SW_LOGIN_LEVEL), 42);
      EXPECT_EQ(GetLoginFollowUp(), 3);
      EXPECT_EQ(LoginWaitRecord(), static_cast<void*>(cmd_));
    }
  }
}

TEST_F(ScreenCommandTest, ABaseChangeKeepsTheHistoryAndLogsInAsTheObjectUser) {
  ScrCommandState().objLoginLevel = 3;
  Command(kBase2, 5);
  EXPECT_TRUE(Spy().Has("user 32771 3"));
  EXPECT_EQ(GetScrRecBySlot(0)->number, kBase2);
  ASSERT_EQ(ScrHistory().count, 2);
  EXPECT_EQ(ScrHistory().scr[0], kBase);
  // The login is used once.
  Spy().lines.clear();
  Command(kBase, 5);
  EXPECT_EQ(Spy().Count("user"), 0u);
  EXPECT_EQ(GetScrRecBySlot(0)->number, kBase);
}

TEST_F(ScreenCommandTest, SubCodeFourWaitsWhileTheBaseScreensCloseIsPending) {
  GetScrRecBySlot(0)->closePending = 1;
  Command(kBase2, 4);
  EXPECT_EQ(MsgByte(cmd_, 7), 1);  // not done
  EXPECT_EQ(Requeued(), cmd_);     // posted again
  EXPECT_EQ(GetScrRecBySlot(0)->number, kBase);
  GetScrRecBySlot(0)->closePending = 0;
  Command(kBase2, 4);
  EXPECT_EQ(GetScrRecBySlot(0)->number, kBase2);
}

TEST_F(ScreenCommandTest, ABaseChangeClosesTheSystemPopupsAndAllWindowsFirst) {
  ASSERT_EQ(DoScrOperation(2, kTitled, 0, nullptr, -1, -1, 0), 1);
  ASSERT_EQ(DoScrOperation(6, 8014, 0, nullptr, -1, -1, 0), 1);
  ASSERT_EQ(DoScrOperation(6, 8005, 0, nullptr, -1, -1, 0), 1);
  ASSERT_EQ(Windows(), "2 8014 8005");
  Command(kBase2, 5);
  EXPECT_EQ(Windows(), "");
  EXPECT_EQ(GetScrRecBySlot(0)->number, kBase2);
  // The login window closes with its result refused; the pop-ups stop at a project window.
  ASSERT_EQ(DoScrOperation(2, kTitled, 0, nullptr, -1, -1, 0), 1);
  ASSERT_EQ(DoScrOperation(6, 8014, 0, nullptr, -1, -1, 0), 1);
  ASSERT_EQ(DoScrOperation(6, 8040, 0, nullptr, -1, -1, 0), 1);
  ClosePopupsForScrChange();
  EXPECT_EQ(Windows(), "2");
  EXPECT_TRUE(Spy().Has("login result -1"));
  // An input window while input runs: the input is cancelled and the window closed.
  ASSERT_EQ(DoScrOperation(6, 8030, 0, nullptr, -1, -1, 0), 1);
  Answers().keypadInput = 1;
  ClosePopupsForScrChange();
  EXPECT_EQ(Windows(), "2");
  EXPECT_TRUE(Spy().Has("cancel input"));
  EXPECT_EQ(Panel().scrOpCode, 0u);
}

TEST_F(ScreenCommandTest, AWindowThatDoesNotCloseAbandonsTheChangeWithoutLockingThePanel) {
  ASSERT_EQ(DoScrOperation(2, kCycleWin, 0, nullptr, -1, -1, 0), 1);
  Answers().killBkgMacro = 0;  // its cycle macro does not stop
  Command(kBase2, 5);
  EXPECT_EQ(MsgByte(cmd_, 7), 0);
  EXPECT_EQ(GetScrRecBySlot(0)->number, kBase);
  EXPECT_EQ(Windows(), "6");
  EXPECT_EQ(Panel().closeReqCode, 0u);
  EXPECT_EQ(ScrCommandState().requestedScr, 0);
  Answers().killBkgMacro = 1;
  Command(kBase2, 5);
  EXPECT_EQ(GetScrRecBySlot(0)->number, kBase2);
}

TEST_F(ScreenCommandTest, CloseAllWindowsKeepsTheBaseScreensChildren) {
  ScrOpenRec child{};
  child.kind = OPEN_KIND_CHILD;
  child.rect = {10, 10, 69, 49};
  ScrRec* base = GetScrRecBySlot(0);
  ASSERT_NE(OpenScrSlot(kOutline, 0, &child, -1, -1, base, 0), nullptr);
  ASSERT_EQ(DoScrOperation(2, kTitled, 0, nullptr, -1, -1, 0), 1);
  ASSERT_EQ(DoScrOperation(2, kFramed, 0, nullptr, -1, -1, 0), 1);
  ASSERT_EQ(Windows(), "3 2 4");
  // MSG_CLOSE_SCR with screen 0, as a macro posts it.
  uintptr_t msg[2] = {MSG_CLOSE_SCR, 0};
  Deliver(msg);
  EXPECT_EQ(Windows(), "3");
  EXPECT_EQ(Panel().closeReqCode, 0u);
  EXPECT_EQ(CloseAllWindows(), 1);
  // And by number: a hostile number closes nothing.
  ASSERT_EQ(DoScrOperation(2, kTitled, 0, nullptr, -1, -1, 0), 1);
  for (uint16_t scr : {uint16_t(0xFFFF), uint16_t(kBase), uint16_t(kTitled)}) {
    SetMsgU16(msg, 4, scr);
    Deliver(msg);
  }
  EXPECT_EQ(Windows(), "3");
  EXPECT_EQ(GetScrRecBySlot(0)->number, kBase);
}

TEST_F(ScreenCommandTest, OpenScrAtPlacesWindowsAndAnswersItsMessage) {
  // x = 65535: a 4099 window is centred and slides in from the top.
  void* m = OpenAt(kOutline, 65535, 0);
  Deliver(m);
  ScrRec* top = GetTopScr();
  ASSERT_EQ(top->number, kOutline);
  EXPECT_EQ(top->client.left, (W - 60) / 2);
  EXPECT_EQ(top->client.top, (H - 40) / 2);
  EXPECT_EQ(top->client.right, (W - 60) / 2 + 59);
  EXPECT_EQ(Panel().scrOpCode, 0u);
  // A window that would leave the display is moved back inside it.
  void* ctx = PoolRec(4);
  void* m2 = OpenAt(kTitled, 300, 230, ctx);
  Deliver(m2);
  top = GetTopScr();
  ASSERT_EQ(top->number, kTitled);
  EXPECT_LE(top->outer.right, W - 1);
  EXPECT_LE(top->outer.bottom, H - 1);
  EXPECT_EQ(MacroQueueHead(), m2);  // the macro waits: the message goes back to it
  Answers().mcrCtxWaiting = 0;
  Deliver(OpenAt(kTitled, 0, 0, ctx));  // already open: nothing, the wait just ends
  EXPECT_TRUE(Spy().Has("wait ended"));
  EXPECT_EQ(Windows(), "3 2");
  KernelServices.freeMem(m2);
  KernelServices.freeMem(ctx);
}

TEST_F(ScreenCommandTest, OpenScrAtWithFourteenWindowsOpensNothingAndStillFreesItsMessage) {
  // Fourteen child windows of the base screen fill the order.
  ScrOpenRec child{};
  child.kind = OPEN_KIND_CHILD;
  child.rect = {0, 0, 9, 9};
  while (!IsScrOrderFull()) ASSERT_NE(OpenScrSlot(kOutline, 0, &child, -1, -1, GetScrRecBySlot(0), 0), nullptr);
  const std::string shown = Windows();
  const uint32_t before = PoolFree();
  Deliver(OpenAt(kFramed, 65535, 0));  // a window: no room
  Deliver(OpenAt(kOutline, 10, 10));   // a pop-up: no room either
  Deliver(OpenAt(kBase, 65535, 0));    // the base screen itself
  Deliver(OpenAt(7000, 65535, 0));     // no such screen
  Deliver(OpenAt(0, 0, 0));
  EXPECT_EQ(Windows(), shown);
  EXPECT_EQ(PoolFree(), before);  // every message was freed
}

TEST_F(ScreenCommandTest, AMacroOpeningAnOpenWindowIsToldAndGetsItsMessageBack) {
  uintptr_t open[2] = {MSG_OPEN_WS_BY_MCR, 0};
  SetMsgU16(open, 4, kTitled);
  Deliver(open);
  ASSERT_EQ(Windows(), "2");
  EXPECT_EQ(MacroQueueHead(), nullptr);  // kept until the window closes
  uintptr_t again[2] = {MSG_OPEN_WS_BY_MCR, 0};
  SetMsgU16(again, 4, kTitled);
  Deliver(again);
  const auto boxes = plat::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"Error - window screen already opened");
  EXPECT_EQ(boxes[0].caption, u"OpenWindowScreenByMacro");
  EXPECT_EQ(MacroQueueHead(), again);
  // Closing the window by macro gives the first message back; reply mode 1 leaves the record.
  uintptr_t close[3] = {MSG_CLOSE_WS_BY_MCR, 0, 0};
  SetMsgU16(close, 4, kTitled);
  MsgByte(close, 6) = 1;
  MsgByte(close, 7) = 1;
  Deliver(close);
  EXPECT_EQ(Windows(), "");
  EXPECT_EQ(MsgByte(close, 7), 0);
  EXPECT_EQ(MacroQueueHead(), open);
  EXPECT_EQ(MacroQueueHead(), nullptr);
  // A window that cannot open (no such screen) gives the message back at once.
  SetMsgU16(open, 4, 77);
  Deliver(open);
  EXPECT_EQ(MacroQueueHead(), open);
}

TEST_F(ScreenCommandTest, CloseByMacroAnswersByReplyMode) {
  struct Case {
    uint8_t mode;
    bool ctx;
    bool toMacro, freed;
  };
  const Case cases[] = {{0, true, true, false}, {0, false, false, true}, {2, false, false, true},
                        {3, true, false, true}, {1, true, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mode));
    void* m = PoolRec(3);
    const uint32_t before = PoolFree();  // the window's area comes and goes in between
    ASSERT_EQ(DoScrOperation(2, kFramed, 0, nullptr, -1, -1, 0), 1);
    MsgWord(m, 0) = MSG_CLOSE_WS_BY_MCR;
    SetMsgU16(m, 4, kFramed);
    MsgByte(m, 6) = c.mode;
    MsgWord(m, 2) = c.ctx ? 1 : 0;
    Deliver(m);
    EXPECT_EQ(Windows(), "");
    EXPECT_EQ(MacroQueueHead() == m, c.toMacro);
    EXPECT_EQ(PoolFree() > before, c.freed);
    if (!c.freed) KernelServices.freeMem(m);
  }
}

TEST_F(ScreenCommandTest, CloseWsWaitsWhileBusyAndIsDroppedDuringAChange) {
  ASSERT_EQ(DoScrOperation(2, kTitled, 0, nullptr, -1, -1, 0), 1);
  ASSERT_EQ(DoScrOperation(2, kFramed, 0, nullptr, -1, -1, 0), 1);
  uintptr_t msg[2] = {MSG_CLOSE_WS, reinterpret_cast<uintptr_t>(FindOpenScr(kTitled))};
  struct Case {
    uint32_t closeReq;
    int32_t outstanding;
    bool requeued;
  };
  for (const Case& c : {Case{0, 1, true}, Case{9, 0, false}, Case{11, 0, false}}) {
    SCOPED_TRACE(c.closeReq);
    Panel().closeReqCode = c.closeReq;
    Panel().outstandingReqs = c.outstanding;
    Deliver(msg);
    EXPECT_EQ(Requeued() == msg, c.requeued);
    EXPECT_EQ(Windows(), "2 4");
  }
  Panel().closeReqCode = 0;
  Panel().outstandingReqs = 0;
  Deliver(msg);  // idle: the window below the top is brought up and closed
  EXPECT_EQ(Windows(), "4");
  msg[1] = 12345;  // no screen record
  Deliver(msg);
  EXPECT_EQ(Windows(), "4");
}

TEST_F(ScreenCommandTest, MacroWindowMessagesDuringAChangeGoBackToTheMacro) {
  Panel().closeReqCode = 9;
  uintptr_t open[2] = {MSG_OPEN_WS_BY_MCR, 0};
  SetMsgU16(open, 4, kTitled);
  Deliver(open);
  EXPECT_EQ(MacroQueueHead(), open);
  EXPECT_EQ(Requeued(), nullptr);
  // A base change and a pop-up wait instead.
  uintptr_t change[5] = {MSG_CHANGE_BASE_SCR, 0, 0, 0, 0};
  SetMsgU16(change, 16, kBase2);
  Deliver(change);
  EXPECT_EQ(Requeued(), change);
  Panel().closeReqCode = 0;
  Deliver(change);
  EXPECT_EQ(GetScrRecBySlot(0)->number, kBase2);
  SetMsgU16(change, 16, kTitled);  // a window is no base screen
  Deliver(change);
  EXPECT_EQ(GetScrRecBySlot(0)->number, kBase2);
  EXPECT_EQ(Windows(), "");
}

TEST_F(ScreenCommandTest, LogClearedReachesTheOperationLogOrTheLoggerView) {
  uintptr_t msg[2] = {MSG_LOG_CLEARED, 0};
  SetMsgU16(msg, 4, 3);
  MsgByte(msg, 6) = 1;
  Deliver(msg);
  EXPECT_TRUE(Spy().Has("clear logger 3"));
  EXPECT_EQ(MsgByte(msg, 6), 0);
  Spy().lines.clear();
  SetMsgU16(msg, 4, 64);
  MsgByte(msg, 6) = 1;
  Deliver(msg);
  EXPECT_EQ(Spy().Count("clear logger"), 0u);
  EXPECT_EQ(MsgByte(msg, 6), 0);
}

}  // namespace

namespace {

// The start screen waits for the screen window; a stop asked for meanwhile ends that wait.
TEST_F(ScreenCommandTest, TheStartScreensWaitForTheWindowEndsOnTheExitRequest) {
  ResetScrRecs();
  ResetScrManager();
  Panel() = PanelTaskState{};
  InitPanelTask();
  uint8_t ready = 0;
  plat::Event req;
  Engine.windowReady = reinterpret_cast<uintptr_t>(&ready);
  Engine.panelExitReq = reinterpret_cast<uintptr_t>(&req);
  req.Set();
  EXPECT_EQ(OpenStartScreen(kBase, 0), 1);
  EXPECT_EQ(Panel().started, 0);
  EXPECT_EQ(GetScrRecBySlot(0)->number, 0);
  req.Reset();
  ready = 1;
  EXPECT_EQ(OpenStartScreen(kBase, 0), 1);
  EXPECT_EQ(Panel().started, 1);
  Engine.windowReady = Engine.panelExitReq = 0;
}

}  // namespace

namespace {

// While code waits on PanelTask's thread, an object event and a log clear are still served
// by the window-screen command; window changes wait for the normal loop.
TEST_F(ScreenCommandTest, CollectingServesEventsAndLogClearsAndKeepsWindowChanges) {
  const uint32_t before = PoolFree();
  void* event = PoolRec(2);
  MsgWord(event, 0) = MSG_NOTIFY_EVENT;
  SetMsgU16(event, 4, 7);
  SetMsgU16(event, 6, 101);
  uintptr_t cleared[2] = {MSG_LOG_CLEARED, 0};
  SetMsgU16(cleared, 4, 2);
  MsgByte(cleared, 6) = 1;
  uintptr_t open[2] = {MSG_OPEN_WS_BY_MCR, 0};
  SetMsgU16(open, 4, kTitled);
  for (void* m : {event, static_cast<void*>(cleared), static_cast<void*>(open)}) ASSERT_TRUE(PostMsg(PANEL_TASK_ID, m));
  ASSERT_EQ(CollectPendingMsgs(1, -1, nullptr, 1), 0);
  EXPECT_EQ(PoolFree(), before);  // the event record was freed
  EXPECT_TRUE(Spy().Has("clear logger 2"));
  EXPECT_EQ(MsgByte(cleared, 6), 0);
  EXPECT_EQ(Windows(), "");
  EXPECT_EQ(Requeued(), static_cast<void*>(open));
}

}  // namespace

namespace {

// MacroTask keeps a cycle macro's screen record: every way a window closes stops the macro
// first, once, and one that does not stop keeps the window.
TEST_F(ScreenCommandTest, EveryWindowCloseStopsItsCycleMacroOnce) {
  struct Case {
    const char* name;
    int code;  // DoScrOperation code, 0 for CloseTopWindow
    uint16_t then;
  } const cases[] = {{"close", 3, 0}, {"close by action", 5, 0}, {"close then open", 4, kTitled}, {"top", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(DoScrOperation(2, kCycleWin, 0, nullptr, -1, -1, 0), 1);
    ASSERT_EQ(Windows(), "6");
    ASSERT_NE(MacroQueueHead(), nullptr);  // its cycle request
    Spy().lines.clear();
    if (c.code) {
      DoScrOperation(c.code, c.then, 0, nullptr, -1, -1, 0);
    } else {
      CloseTopWindow();
    }
    EXPECT_EQ(Spy().Count("kill 24"), 1u);
    EXPECT_EQ(Windows(), c.then ? "2" : "");
    if (c.then) DoScrOperation(5, 0, 0, nullptr, -1, -1, 0);
  }
  ASSERT_EQ(DoScrOperation(2, kCycleWin, 0, nullptr, -1, -1, 0), 1);
  Answers().killBkgMacro = 0;
  DoScrOperation(5, 0, 0, nullptr, -1, -1, 0);
  EXPECT_EQ(Windows(), "6");
  Answers().killBkgMacro = 1;
  DoScrOperation(5, 0, 0, nullptr, -1, -1, 0);
  EXPECT_EQ(Windows(), "");
}

// The idle time of the project (one minute here) passes without a touch or key: the idle
// record that PanelTask posts to itself drops the user level and opens the idle screen; once
// both hold, the next second posts nothing more.
TEST_F(ScreenCommandTest, IdleTimeDropsTheLevelAndOpensTheIdleScreen) {
  kq3w::EngineParts e;
  e.screens = {BackScreen(kBase, SCR_KIND_BASE, W, H, 0xDEFB), BackScreen(kBase2, SCR_KIND_BASE, W, H, 0xDEFB)};
  e.sysScreens = {BackScreen(8020, SCR_KIND_BASE, W, H, 0)};
  for (auto& s : e.screens) s.links.resize(2);
  for (auto& s : e.sysScreens) s.links.resize(2);
  e.idleMinutes = 1;
  e.idleScreen = kBase2;
  e.idleUserLevel = 0;
  ResetScrManager();
  ASSERT_TRUE(Load(e));
  PtrTable.slot[PPT_WINDOW_WIDTH] = W;
  PtrTable.slot[PPT_WINDOW_HEIGHT] = H;
  InitPanelTask();
  ASSERT_EQ(OpenStartScreen(kBase, 0), 1);
  WriteSysWord(SW_USER_LEVEL, 5);
  Spy().lines.clear();
  uintptr_t tick[1] = {MSG_SECOND_TICK};
  for (int i = 0; i < 59; ++i) Deliver(tick);
  EXPECT_EQ(Requeued(), nullptr) << "not yet idle";
  Deliver(tick);
  ASSERT_EQ(ProcMsg_PanelTsk(), 1);  // the idle record
  EXPECT_TRUE(Spy().Has("user " + std::to_string(USER_INIT) + " 0"));
  EXPECT_EQ(GetScrRecBySlot(0)->number, kBase2);
  WriteSysWord(SW_USER_LEVEL, 0);  // what the level change leaves
  Deliver(tick);
  EXPECT_EQ(Requeued(), nullptr);
}

// The screen manager's own steps: a base change asked for by a screen button that logs in
// logs in as the object user once the new screen is set up (only with the user flag and the
// button's login flag); closing a window stops the count-down that was to close it, not
// another's; with no window open a close leaves the base screen.
TEST_F(ScreenCommandTest, ManagerLoginCountDownAndEmptyClose) {
  uint8_t button[SCREEN_BUTTON_CONFIG_SIZE] = {};
  button[56] = 4;
  PendingScrButton& pending = PendingScreenButton();
  pending.config = button;
  pending.descIndex = 65535;
  struct Case {
    uint8_t loginFlag;
    int userFlag;
    bool login;
  } cases[] = {{1, 1, true}, {0, 1, false}, {1, 0, false}};
  uint16_t next = kBase2;
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.loginFlag) * 10 + c.userFlag);
    button[55] = c.loginFlag;
    Spy().lines.clear();
    ASSERT_EQ(OpenBaseScr(next, c.userFlag, 0, 0), 1);
    EXPECT_EQ(GetScrRecBySlot(0)->number, next);
    EXPECT_EQ(Spy().Has("user " + std::to_string(USER_OBJECT) + " 4"), c.login);
    EXPECT_EQ(ScrCommandState().objLoginLevel, SCR_NO_OBJ_LOGIN) << "used once";
    next = next == kBase2 ? kBase : kBase2;
  }
  pending = PendingScrButton{};

  for (uint16_t armed : {kTitled, kFramed}) {
    SCOPED_TRACE(armed);
    ASSERT_NE(OpenScrSlot(kTitled, 0, nullptr, -1, -1, GetTopScr(), 0), nullptr);
    ArmTimedClose(armed, 5);
    ASSERT_EQ(CloseWindowScr(0, 0), 1);
    EXPECT_EQ(Windows(), "");
    EXPECT_EQ(Panel().timedClosePending, armed == kTitled ? 0 : 1);
    DisarmTimedClose();
  }
  const uint16_t base = GetScrRecBySlot(0)->number;
  EXPECT_EQ(CloseWindowScr(0, 0), 1);
  EXPECT_EQ(GetScrRecBySlot(0)->number, base);
}

}  // namespace
