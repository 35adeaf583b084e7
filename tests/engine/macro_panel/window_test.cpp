// Window screens opened and closed by macros on a written project: MacroTask on its thread runs
// the macro that opens a window and waits; the test thread takes PanelTask's queue and hands
// each record to PanelTask's window-screen command, and runs the window's cycle macro that
// closes it. The window positions for the next opening on the 800 x 480 display.
#include <gtest/gtest.h>

#include "../core_screens/screen_env.h"
#include "engine/core/engine_locks.h"
#include "engine/core/msg_post.h"
#include "engine/core/neighbours.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/core/scr_command.h"
#include "engine/core/sys_area.h"
#include "engine/macro/mcr.h"
#include "engine/macro/mcr_sched.h"
#include "kernel/mem_pool.h"
#include "kernel/msg_queue.h"
#include "kq3_macro.h"
#include "msg_id.h"
#include "platform/msgbox.h"
#include "platform/thread.h"

namespace {

// The macros below write these numbers as literal operands ("#2", "#4"), so a change here has to
// be carried into their texts as well.
constexpr uint16_t kBaseScr = 1, kTitledWin = 2, kFramedWin = 4;

kq3w::McrCommand Op(const std::string& op, const std::vector<std::string>& args = {}) {
  std::vector<kq3w::McrOperand> o;
  for (const std::string& a : args) o.push_back(kq3w::ParseMcrOperand(a));
  return kq3w::McrOp(op, o);
}

// MacroTask runs only in the tests that create `thread`; the others step a context on the test
// thread with RunMacroSlice_Locked. KEYCANCEL serves as the progress mark: its operand appears in
// system word 318, so the word tells how far a macro came.
class McrWindowTest : public ScreenTest {
 protected:
  // Engine holds the addresses of both events as plain integers, so they have to outlive
  // MacroTask; TearDown waits for the thread before the members go.
  plat::Event exitReq, exitAck;
  plat::Thread* thread = nullptr;
  // Code region, requests and contexts point straight into the bytes of `block`. After assigning a
  // new block, set the region and the context again, as the old pointers are no longer valid.
  kq3w::MacroBlock block, own;

  void SetUp() override {
    ScreenTest::SetUp();
    static std::vector<uint8_t> pool(4 << 20);
    ASSERT_EQ(knInitMemPool(pool.data(), pool.size()), 1);
    // Clear the table before storing the two events, otherwise the reset would wipe them; it also
    // drops addresses left by an earlier fixture.
    Engine = EnginePointers{};
    Engine.macroExitReq = reinterpret_cast<uintptr_t>(&exitReq);
    Engine.macroExitAck = reinterpret_cast<uintptr_t>(&exitAck);
    InitLocks(0, 0);
    kq3w::EngineParts e;
    kq3w::EngineScreen base, titled, framed;
    base.number = kBaseScr;
    // "five" puts ENDRESULT before KEYCANCEL, so a macro that really ends at its result leaves
    // word 318 at 0. "plain" gives no result and marks its end with 2.
    own = kq3w::BuildMacroBlock({{"five", {Op("ENDRESULT", {"#5"}), Op("KEYCANCEL", {"#1"}), Op("END")}},
                                 {"zero", {Op("ENDRESULT", {"#0"}), Op("END")}},
                                 {"plain", {Op("KEYCANCEL", {"#2"}), Op("END")}}},
                                {});
    // The macros have to be attached before e.screens is filled, because the list takes copies of
    // the three screens.
    kq3w::SetScreenMacros(base, own);
    titled.number = kTitledWin;
    // The two window kinds differ in their frame: the position test expects 31 pixels of extra
    // height for 4097 and 8 for 4098.
    titled.kind = 4097;
    titled.width = 320;
    titled.height = 200;
    titled.x = 100;
    titled.y = 50;
    framed.number = kFramedWin;
    framed.kind = 4098;
    framed.width = 200;
    framed.height = 100;
    e.screens = {base, titled, framed};
    ASSERT_TRUE(Load(e));
    ASSERT_NE(Open(0, kBaseScr), nullptr);
  }
  void TearDown() override {
    // The thread has to end before the code region, the locks and the screens are taken down,
    // since a running macro may still use them.
    if (thread) {
      exitReq.Set();
      EXPECT_EQ(plat::WaitForThread(thread, 30000), plat::WAIT_OBJECT_0);
      plat::CloseThread(thread);
    }
    SetMcrCodeRegion(nullptr, nullptr);
    DeleteLocks();
    ScreenTest::TearDown();
  }
  // The next record on PanelTask's queue (null after 30 s).
  void* PanelRec() {
    for (int i = 0; i < 3000; ++i) {
      if (void* m = knAcceptMsg(MsgQueueTable()[PANEL_TASK_ID])) return m;
      plat::Sleep(10);
    }
    return nullptr;
  }
  // Polls every 10 ms and gives 0 when nothing came. Few tries serve to show that a macro is still
  // waiting (30 are about 0.3 s), many to await a real return (3000 are about 30 s).
  uintptr_t ReturnedMail(int tries) {
    for (int i = 0; i < tries; ++i) {
      if (uintptr_t m = knAcceptMail(MailBoxTable()[PANEL_TASK_ID])) return m;
      plat::Sleep(10);
    }
    return 0;
  }
  // Turns a macro's offset in the block into its address; an unknown name throws from at(). The
  // pointer holds only until `block` is assigned again.
  const uint8_t* Code(const std::string& name) { return block.bytes.data() + block.macros.at(name); }
};

TEST_F(McrWindowTest, OpenWaitsUntilTheCycleMacroClosesTheWindow) {
  block = kq3w::BuildMacroBlock(
      {{"open", {Op("OPENWS", {"#4"}), Op("KEYCANCEL", {"#7"}), Op("END")}},
       {"cycle", {Op("CLOSEWS"), Op("KEYCANCEL", {"#9"}), Op("END")}}},
      {});
  // The region is set before the thread starts, so MacroTask cannot meet a request whose code has
  // no region yet.
  SetMcrCodeRegion(block.bytes.data(), block.bytes.data() + block.bytes.size());
  thread = plat::CreateThread(MacroTask, nullptr, false);
  ASSERT_NE(thread, nullptr);
  // The request lives on this stack frame and travels by address: the mail that comes back at the
  // end is this same pointer, so it has to stay alive until then.
  McrReq req{};
  req.code = MCR_REQ_SCR_OPEN;
  req.start = Code("open");
  req.base = block.bytes.data();
  req.screen = kBaseScr;
  ASSERT_TRUE(PostMcrRequest(&req));
  void* open = PanelRec();
  ASSERT_NE(open, nullptr);
  ASSERT_EQ(MsgIdOf(open), uint32_t(MSG_OPEN_WS_BY_MCR));
  EXPECT_EQ(MsgU16(open, 4), kFramedWin);
  WindowScrCommand(open);
  ScrRec* win = FindOpenScr(kFramedWin);
  ASSERT_NE(win, nullptr);
  // The window is open: the macro stands still.
  EXPECT_EQ(ReturnedMail(30), 0u);
  // Still 0: the KEYCANCEL after OPENWS, which would put 7 here, has not run.
  EXPECT_EQ(ReadSysWord(318), 0);

  // The window's cycle macro closes it and ends at once.
  McrCycleReq cycle{};
  cycle.code = MCR_REQ_SCR_CYCLE;
  // CLOSEWS takes the window to close from the request's screen, not from an operand.
  cycle.screen = win;
  auto ctx = std::make_unique<McrContext>();
  InitMcrContext(ctx.get(), Code("cycle"), block.bytes.data(), nullptr, &cycle, 3, MCR_STEPS_UNLIMITED);
  RunMacroSlice_Locked(ctx.get());
  // A close that is accepted ends the macro in the error state, so the 9 of the next command never
  // reaches word 318. No message box goes with it, as the last check shows.
  EXPECT_EQ(ctx->state, MCR_STATE_ERROR);
  EXPECT_EQ(ReadSysWord(318), 0);
  void* close = PanelRec();
  // The close message is a member of the cycle request itself and not a pool record. It must not
  // be freed, and `cycle` has to live until WindowScrCommand has handled it.
  ASSERT_EQ(close, &cycle.unused);
  EXPECT_EQ(MsgIdOf(close), uint32_t(MSG_CLOSE_WS));
  WindowScrCommand(close);
  EXPECT_EQ(IsScrOpen(kFramedWin), 0);
  // Now the opener goes on and returns its request.
  EXPECT_EQ(ReturnedMail(3000), reinterpret_cast<uintptr_t>(&req));
  EXPECT_EQ(req.result, 0);
  EXPECT_EQ(ReadSysWord(318), 7);
  EXPECT_TRUE(plat::TakeRecordedMessageBoxes().empty());
}

TEST_F(McrWindowTest, OpenAndCloseRefusalsGoOn) {
  // Window 2 is opened by hand so that OPENWS "#2" meets an open window: it sends nothing and
  // shows no box. The three boxes come from "#1" (the base screen), "#99" (no such screen) and
  // CLOSEWS.
  ASSERT_NE(Open(1, kTitledWin), nullptr);
  block = kq3w::BuildMacroBlock(
      {{"m", {Op("OPENWS", {"#2"}), Op("OPENWS", {"#1"}), Op("OPENWS", {"#99"}), Op("CLOSEWS"),
              Op("KEYCANCEL", {"#5"}), Op("END")}}},
      {});
  SetMcrCodeRegion(block.bytes.data(), block.bytes.data() + block.bytes.size());
  auto ctx = std::make_unique<McrContext>();
  // With no request behind the run, CLOSEWS cannot find a cycle macro to belong to.
  InitMcrContext(ctx.get(), Code("m"), block.bytes.data(), nullptr, nullptr, 0, MCR_STEPS_UNLIMITED);
  RunMacroSlice_Locked(ctx.get());
  EXPECT_EQ(ctx->state, MCR_STATE_DONE);
  EXPECT_EQ(ReadSysWord(318), 5);
  EXPECT_EQ(knAcceptMsg(MsgQueueTable()[PANEL_TASK_ID]), nullptr);  // the open window: nothing sent
  const auto boxes = plat::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].text, u"Error - opening non-window screen not allowed");
  EXPECT_EQ(boxes[1].text, u"Error - opening non-window screen not allowed");
  EXPECT_EQ(boxes[2].text, u"Error - the macro command is not in a cycle macro");
  EXPECT_EQ(boxes[2].caption, u"mCloseWS");
  // A synchronous run cannot wait for a window: it goes on, nothing opened.
  block = kq3w::BuildMacroBlock({{"s", {Op("OPENWS", {"#4"}), Op("KEYCANCEL", {"#8"}), Op("END")}}}, {});
  SetMcrCodeRegion(block.bytes.data(), block.bytes.data() + block.bytes.size());
  // MCR_SLOT_CMD makes this the synchronous run; the same OPENWS of window 4 waits when MacroTask
  // runs it.
  InitMcrContext(ctx.get(), Code("s"), block.bytes.data(), nullptr, nullptr, MCR_SLOT_CMD, MCR_STEPS_UNLIMITED);
  RunMacroSlice_Locked(ctx.get());
  EXPECT_EQ(ctx->state, MCR_STATE_DONE);
  EXPECT_EQ(ReadSysWord(318), 8);
  EXPECT_EQ(knAcceptMsg(MsgQueueTable()[PANEL_TASK_ID]), nullptr);
  // A cycle macro of the base screen cannot close it.
  McrCycleReq cycle{};
  cycle.code = MCR_REQ_SCR_CYCLE;
  cycle.screen = GetScrRecBySlot(0);
  block = kq3w::BuildMacroBlock({{"c", {Op("CLOSEWS"), Op("KEYCANCEL", {"#6"}), Op("END")}}}, {});
  SetMcrCodeRegion(block.bytes.data(), block.bytes.data() + block.bytes.size());
  InitMcrContext(ctx.get(), Code("c"), block.bytes.data(), nullptr, &cycle, 3, MCR_STEPS_UNLIMITED);
  RunMacroSlice_Locked(ctx.get());
  // Unlike a close that succeeds, the refused one lets the macro run on to its end.
  EXPECT_EQ(ctx->state, MCR_STATE_DONE);
  EXPECT_EQ(ReadSysWord(318), 6);
  const auto base = plat::TakeRecordedMessageBoxes();
  // The boxes were last taken before the synchronous run, so the single box here also proves that
  // run showed none.
  ASSERT_EQ(base.size(), 1u);
  EXPECT_EQ(base[0].text, u"Error - could not close the normal screen");
}

TEST_F(McrWindowTest, MoveWindowCentresAndIgnoresAnOffDisplayCorner) {
  ASSERT_EQ(PtrTable.slot[PPT_WINDOW_WIDTH], 800u);
  ASSERT_EQ(PtrTable.slot[PPT_WINDOW_HEIGHT], 480u);
  // Reads the configuration anew at each call: the no-cascade flag, then x and y of the position.
  auto pos = [](uint16_t scr) {
    const ScrCfg c(FindScrConfigForQuery(scr));
    return std::vector<int32_t>{c.U8<scfg::kNoCascade>(), c.I32<scfg::kPosX>(), c.I32<scfg::kPosY>()};
  };
  block = kq3w::BuildMacroBlock(
      {{"m", {Op("MOVEWS", {"#2", "#65535", "#0"}), Op("MOVEWS", {"#4", "#65535", "#0"}), Op("END")}}}, {});
  SetMcrCodeRegion(block.bytes.data(), block.bytes.data() + block.bytes.size());
  auto ctx = std::make_unique<McrContext>();
  InitMcrContext(ctx.get(), Code("m"), block.bytes.data(), nullptr, nullptr, 0, MCR_STEPS_UNLIMITED);
  RunMacroSlice_Locked(ctx.get());
  // Operand 65535 asks for centring and leaves the flag at 0. Titled: x = 472 / 2 + 4 = 240, y =
  // 249 / 2 + 27 = 124 + 27 = 151, the halves cut to whole pixels. Framed: x = 300, y = 186 + 4 =
  // 190.
  EXPECT_EQ(pos(kTitledWin), (std::vector<int32_t>{0, (800 - 320 - 8) / 2 + 4, (480 - 200 - 31) / 2 + 27}));
  EXPECT_EQ(pos(kFramedWin), (std::vector<int32_t>{0, (800 - 200 - 8) / 2 + 4, (480 - 100 - 8) / 2 + 4}));
  MoveWindowScr(kTitledWin, 10, 20);
  // A given corner is the outer one and sets the flag: the frame adds 4 to x and 27 to y here, so
  // (10, 20) is stored as (14, 47). The framed window adds 4 to both.
  EXPECT_EQ(pos(kTitledWin), (std::vector<int32_t>{1, 14, 47}));
  MoveWindowScr(kFramedWin, 10, 20);
  EXPECT_EQ(pos(kFramedWin), (std::vector<int32_t>{1, 14, 24}));
  // Off the display, or not a window: nothing changes.
  MoveWindowScr(kTitledWin, 788, 0);
  // The corner need not lie past the edge to be refused: 468 is 12 pixels short of the height 480,
  // as 788 above is of the width 800.
  MoveWindowScr(kFramedWin, 0, 468);
  MoveWindowScr(kBaseScr, 10, 20);
  EXPECT_EQ(pos(kTitledWin), (std::vector<int32_t>{1, 14, 47}));
  EXPECT_EQ(pos(kFramedWin), (std::vector<int32_t>{1, 14, 24}));
  EXPECT_EQ(ScrCfg(FindScrConfigForQuery(kBaseScr)).I32<scfg::kPosX>(), 0);
}

// An object macro run for PanelTask: its own result reaches the caller; a plain end gives 0.
TEST_F(McrWindowTest, EndResultReachesRunObjMacroWsCaller) {
  // RunObjMacroW hands the macro to MacroTask and waits for its result, so the thread has to run
  // first.
  thread = plat::CreateThread(MacroTask, nullptr, false);
  ASSERT_NE(thread, nullptr);
  ScrRec* r = GetScrRecBySlot(0);
  ASSERT_NE(r->macroBlock, nullptr);
  // The offsets come from `own`, the block attached to the base screen in SetUp. The return value
  // is inverted: result 0 gives 1, result 5 gives 0. "five" goes first because nothing clears word
  // 318 between the runs.
  EXPECT_EQ(RunObjMacroW(r, own.macros.at("five")), 0);  // result 5: the caller sees a refusal
  EXPECT_EQ(ReadSysWord(318), 0);                         // the macro ended at its result
  EXPECT_EQ(RunObjMacroW(r, own.macros.at("zero")), 1);
  EXPECT_EQ(RunObjMacroW(r, own.macros.at("plain")), 1);
  EXPECT_EQ(ReadSysWord(318), 2);
}

}  // namespace
