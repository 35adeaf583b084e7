// MacroTask on its own thread over the kernel's queues: first-priority and background macros,
// their returns, the 64 slots, periods and kills.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "../core_tasks/core_env.h"
#include "engine/core/engine_locks.h"
#include "engine/core/macro_sync.h"
#include "engine/core/neighbours.h"
#include "engine/core/os_layer.h"
#include "engine/core/msg_post.h"
#include "engine/core/panel_task_loop_msg.h"
#include "msg_id.h"
#include "engine/core/scr_records.h"
#include "engine/logging/file_action_rec.h"
#include "file_req.h"
#include "kernel/mem_pool.h"
#include "kernel/msg_queue.h"
#include "engine/macro/mcr_timers.h"
#include "macro_env.h"
#include "platform/thread.h"
#include "platform/time.h"

namespace {

std::mutex gTicksLock;
std::vector<uint32_t> gTicks;
const uint8_t* TickSpy() {
  std::lock_guard<std::mutex> l(gTicksLock);
  gTicks.push_back(TickCount());
  return CmdNext(12);
}

// A command that waits for a panel action: the first pass waits in state 2, the second takes
// the status the reply left in the context.
std::atomic<int> gWaitSlot{-1}, gWaitStatus{-1};
const uint8_t* PanelWaitSpy() {
  McrContext* c = CurMcrCtx();
  if (c->state == MCR_STATE_WAIT_PANEL) {
    gWaitStatus = c->request.status;
    c->state = MCR_STATE_RUN;
    return CmdNext(12);
  }
  gWaitSlot = c->request.replySlot;
  c->state = MCR_STATE_WAIT_PANEL;
  return CurMcrCmd();
}

// The task on its thread; stopped and joined at the end.
class MacroTaskTest : public ::testing::Test {
 protected:
  plat::Event req, ack;
  plat::Thread* thread = nullptr;
  McrAsm a;
  McrHandler saved = McrOpcodeTable[0];

  void SetUp() override {
    UseKernelQueues();
    // Room for all 64 background contexts.
    static std::vector<uint8_t> pool(2 << 20);
    ASSERT_EQ(knInitMemPool(pool.data(), pool.size()), 1);
    Engine = EnginePointers{};
    Engine.macroExitReq = reinterpret_cast<uintptr_t>(&req);
    Engine.macroExitAck = reinterpret_cast<uintptr_t>(&ack);
    InitLocks(0, 0);
    McrOpcodeTable[0] = TickSpy;
  }
  void Start() {
    SetMcrCodeRegion(a.b.data(), a.b.data() + a.b.size());
    thread = plat::CreateThread(MacroTask, nullptr, false);
    ASSERT_NE(thread, nullptr);
  }
  void TearDown() override {
    plat::UseVirtualClock(false);
    if (thread) {
      req.Set();
      EXPECT_EQ(plat::WaitForThread(thread, 5000), plat::WAIT_OBJECT_0);
      plat::CloseThread(thread);
    }
    McrOpcodeTable[0] = saved;
    SetMcrCodeRegion(nullptr, nullptr);
    DeleteLocks();
  }
  // The next record on a queue, or null after the wait.
  void* WaitMsg(int q, int ms = 3000) {
    for (int i = 0; i < ms; i += 2) {
      if (void* r = knAcceptMsg(MsgQueueTable()[q])) return r;
      plat::Sleep(2);
    }
    return nullptr;
  }
  uintptr_t WaitMail(int box, int ms = 3000) {
    for (int i = 0; i < ms; i += 2) {
      if (uintptr_t m = knAcceptMail(MailBoxTable()[box])) return m;
      plat::Sleep(2);
    }
    return 0;
  }
  const uint8_t* At(size_t off) { return a.b.data() + off; }
  // A one-shot background start of the macro at `off`, posted to MacroTask.
  bool PostBkg(McrBkgReq& r, uintptr_t code, size_t off) {
    r.code = code;
    r.busy = 1;
    r.macro = At(off);
    return PostMsgToMacroTsk(&r);
  }
};

TEST_F(MacroTaskTest, FirstPriorityReturnsByCode) {
  const size_t ok = a.End();
  const size_t bad = a.Cmd(202, 12);
  a.End();
  Start();
  McrReq start{MCR_REQ_START, At(ok)}, button{MCR_REQ_OBJ_MACRO, At(bad)}, obj{MCR_REQ_OBJ_ACTION, At(ok)};
  start.result = button.result = obj.result = 7;
  ASSERT_TRUE(PostMcrRequest(&start));
  EXPECT_EQ(WaitMsg(MAIN_TASK_ID), &start);
  EXPECT_EQ(start.result, 0);
  ASSERT_TRUE(PostMailWhenFree(MACRO_TASK_ID, &button));
  EXPECT_EQ(WaitMail(PANEL_TASK_ID), reinterpret_cast<uintptr_t>(&button));
  EXPECT_EQ(button.result, -1);
  ASSERT_TRUE(PostMailWhenFree(MACRO_TASK_ID, &obj));
  EXPECT_EQ(WaitMsg(PANEL_TASK_ID), &obj);
  EXPECT_EQ(obj.result, 0);
}

TEST_F(MacroTaskTest, BackgroundOneShotsGoBackToMainTask) {
  const size_t ok = a.End();
  const size_t bad = a.Cmd(202, 12);
  Start();
  McrBkgReq r227{}, r184{}, r41{};
  r227.code = MCR_REQ_ADDR_227;
  r227.busy = 1;
  r227.macro = At(ok);
  r184.code = MCR_REQ_ADDR_184;
  r184.busy = 1;
  r184.macro = At(bad);
  r41.code = MCR_REQ_PERIODIC;
  r41.busy = 1;
  r41.macro41 = At(ok);
  r227.result = r184.result = 9;
  ASSERT_TRUE(PostMsgToMacroTsk(&r227));
  EXPECT_EQ(WaitMsg(MAIN_TASK_ID), &r227);
  EXPECT_EQ(r227.result, 0);
  EXPECT_EQ(r227.busy, 1);  // MainTask clears it for 227
  ASSERT_TRUE(PostMsgToMacroTsk(&r184));
  EXPECT_EQ(WaitMsg(MAIN_TASK_ID), &r184);
  EXPECT_EQ(r184.result, -1);
  EXPECT_EQ(r184.busy, 1);  // an error leaves it set
  ASSERT_TRUE(PostMsgToMacroTsk(&r41));
  for (int i = 0; i < 1500 && std::atomic_ref<uint8_t>(r41.busy).load() != 0; ++i) plat::Sleep(2);
  EXPECT_EQ(std::atomic_ref<uint8_t>(r41.busy).load(), 0);
  EXPECT_EQ(WaitMsg(MAIN_TASK_ID, 50), nullptr);  // not returned
}

// A timer whose record lies in the macro's local words stops when the macro's context goes,
// whether MacroTask ran it in the background or a task ran it synchronously.
TEST_F(MacroTaskTest, ATimerOnTheLocalWordsEndsWithItsMacro) {
  const size_t m = a.Cmd(205, 20);  // TSTART #4, loc:0
  a.Opnd(m, 2, 4, 255, 4, 0);
  a.Opnd(m, 3, 12, 13, 0, 0);
  a.End();
  Start();
  McrBkgReq r227{};
  ASSERT_TRUE(PostBkg(r227, MCR_REQ_ADDR_227, m));
  EXPECT_EQ(WaitMsg(MAIN_TASK_ID), &r227);
  EXPECT_EQ(r227.result, 0);
  EXPECT_FALSE(MacroTimerActive(4)) << "background";
  EXPECT_EQ(RunCmdSync(uint32_t(m), nullptr, a.b.data(), nullptr), 0);
  EXPECT_FALSE(MacroTimerActive(4)) << "synchronous";
  StopMacroTimersAtExit();
}

// 64 cyclic macros fill the ring; the 65th is refused with the box and not returned; after a
// kill the next start takes the freed slot.
TEST_F(MacroTaskTest, SixtyFourSlotsAndKills) {
  const size_t ok = a.End();
  Start();
  ScrRec scr{};
  scr.macroBlock = const_cast<uint8_t*>(a.b.data());
  static McrObjBkgReq bkg[66];
  for (auto& b : bkg) b = {MCR_REQ_OBJ_BKG, &scr, ok, 60000};
  for (int i = 0; i < 65; ++i) ASSERT_TRUE(PostMsgToMacroTsk(&bkg[i]));
  std::vector<plat::MessageBoxRecord> boxes;
  for (int i = 0; i < 1500 && boxes.empty(); ++i) {
    plat::Sleep(2);
    boxes = plat::TakeRecordedMessageBoxes();
  }
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"Error - too many background macros");
  EXPECT_EQ(boxes[0].caption, u"InitBkgMacro");
  McrKillReq kill{MCR_REQ_OBJ_BKG_KILL, &bkg[10], 5};
  ASSERT_TRUE(PostMsgToMacroTsk(&kill));
  EXPECT_EQ(WaitMsg(PANEL_TASK_ID), &kill);
  EXPECT_EQ(kill.result, 0);
  ASSERT_TRUE(PostMsgToMacroTsk(&bkg[65]));
  plat::Sleep(200);
  EXPECT_TRUE(plat::TakeRecordedMessageBoxes().empty());
  // The macro the refused start named was never taken: its kill finds nothing (result 0).
  McrKillReq none{MCR_REQ_OBJ_BKG_KILL, &bkg[64], 5};
  ASSERT_TRUE(PostMsgToMacroTsk(&none));
  EXPECT_EQ(WaitMsg(PANEL_TASK_ID), &none);
  EXPECT_EQ(none.result, 0);
}

// A cyclic macro with period 500 runs again 500 ms after its end.
TEST_F(MacroTaskTest, PeriodCountsFromTheEnd) {
  // A leading zero word would be stepped over: the macro begins with a no-operation.
  const size_t first = a.Cmd(85, 12);
  a.Cmd(0, 12);
  a.End();
  Start();
  ScrRec scr{};
  scr.macroBlock = const_cast<uint8_t*>(a.b.data());
  McrObjBkgReq b{MCR_REQ_OBJ_BKG, &scr, first, 500};
  {
    std::lock_guard<std::mutex> l(gTicksLock);
    gTicks.clear();
  }
  ASSERT_TRUE(PostMsgToMacroTsk(&b));
  for (int i = 0; i < 300; ++i) {
    plat::Sleep(10);
    std::lock_guard<std::mutex> l(gTicksLock);
    if (gTicks.size() >= 3) break;
  }
  McrKillReq kill{MCR_REQ_OBJ_BKG_KILL, &b, 5};
  ASSERT_TRUE(PostMsgToMacroTsk(&kill));
  EXPECT_EQ(WaitMsg(PANEL_TASK_ID), &kill);
  std::lock_guard<std::mutex> l(gTicksLock);
  ASSERT_GE(gTicks.size(), 3u);
  for (size_t i = 1; i < gTicks.size(); ++i) EXPECT_GE(gTicks[i] - gTicks[i - 1], 500u);
}

// On the virtual clock (every sleep of MacroTask moves it on): period 500 starts again within one
// idle pass after 500 ms from the end, period 0 at the next pass.
TEST_F(MacroTaskTest, PeriodsOnTheVirtualClock) {
  const size_t first = a.Cmd(85, 12);
  a.Cmd(0, 12);
  a.End();
  plat::UseVirtualClock(true, 1000);
  Start();
  ScrRec scr{};
  scr.macroBlock = const_cast<uint8_t*>(a.b.data());
  for (const uint32_t period : {500u, 0u}) {
    SCOPED_TRACE(period);
    {
      std::lock_guard<std::mutex> l(gTicksLock);
      gTicks.clear();
    }
    McrObjBkgReq b{MCR_REQ_OBJ_BKG, &scr, first, period};
    ASSERT_TRUE(PostMsgToMacroTsk(&b));
    for (int i = 0; i < 5000; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // real time: the clock is MacroTask's
      std::lock_guard<std::mutex> l(gTicksLock);
      if (gTicks.size() >= 4) break;
    }
    McrKillReq kill{MCR_REQ_OBJ_BKG_KILL, &b, 5};
    ASSERT_TRUE(PostMsgToMacroTsk(&kill));
    EXPECT_EQ(WaitMsg(PANEL_TASK_ID), &kill);
    std::lock_guard<std::mutex> l(gTicksLock);
    ASSERT_GE(gTicks.size(), 4u);
    for (size_t i = 1; i < 4; ++i) {
      const uint32_t gap = gTicks[i] - gTicks[i - 1];
      EXPECT_GE(gap, period);
      EXPECT_LE(gap, period + (period ? 100u : 2u));
    }
  }
  plat::UseVirtualClock(false);
}

// Without pool memory the start macro is dropped and an object macro comes back with -1.
TEST_F(MacroTaskTest, NoMemory) {
  a.End();
  KernelServices.getMem = [](size_t) -> void* { return nullptr; };
  Start();
  McrReq start{MCR_REQ_START, At(0)}, button{MCR_REQ_OBJ_MACRO, At(0)};
  ASSERT_TRUE(PostMcrRequest(&start));
  ASSERT_TRUE(PostMailWhenFree(MACRO_TASK_ID, &button));
  EXPECT_EQ(WaitMail(PANEL_TASK_ID), reinterpret_cast<uintptr_t>(&button));
  EXPECT_EQ(button.result, -1);
  EXPECT_EQ(WaitMsg(MAIN_TASK_ID, 100), nullptr);
  const auto boxes = plat::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, u"InitFirstPriorityMacro");
}

// Slices on another thread beside MacroTask's share the interpreter's globals under the lock.
TEST_F(MacroTaskTest, SlicesBesideMacroTask) {
  const size_t loop = a.Cmd(85, 12);
  a.Cmd(0, 12);
  const size_t j = a.Cmd(141, 12);
  a.Jump(j, 4, loop);
  Start();
  ScrRec scr{};
  scr.macroBlock = const_cast<uint8_t*>(a.b.data());
  McrObjBkgReq b{MCR_REQ_OBJ_BKG, &scr, loop, 0};
  ASSERT_TRUE(PostMsgToMacroTsk(&b));
  auto ctx = std::make_unique<McrContext>();
  for (int i = 0; i < 200; ++i) {
    InitMcrContext(ctx.get(), At(loop), At(0), nullptr, nullptr, MCR_SLOT_SYNC, 30);
    RunMacroSlice_Locked(ctx.get());
    EXPECT_EQ(ctx->state, MCR_STATE_SLICE_END);
    EXPECT_EQ(ctx->resume, At(loop));
  }
  McrKillReq kill{MCR_REQ_OBJ_BKG_KILL, &b, 5};
  ASSERT_TRUE(PostMsgToMacroTsk(&kill));
  EXPECT_EQ(WaitMsg(PANEL_TASK_ID), &kill);
}

// A background macro that closes a window waits for PanelTask's reply; a first-priority one
// goes on at once.
TEST_F(MacroTaskTest, CloseWindowWaitsOnlyInTheBackground) {
  const size_t m = a.Cmd(62, 12);
  a.Put8(m + 2, 255);
  a.Put32(m + 4, 8042);
  a.End();
  Start();
  McrBkgReq bkg{};
  ASSERT_TRUE(PostBkg(bkg, MCR_REQ_ADDR_184, m));
  void* close = WaitMsg(PANEL_TASK_ID);
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(MsgIdOf(close), MSG_CLOSE_WS_BY_MCR);
  EXPECT_EQ(MsgU16(close, 4), 8042);
  EXPECT_EQ(MsgByte(close, 6), 0);
  EXPECT_NE(MsgWord(close, 2), 0u);
  EXPECT_EQ(WaitMsg(MAIN_TASK_ID, 100), nullptr) << "still waiting for the close";
  ASSERT_EQ(PostMsg(MACRO_TASK_ID, close), 1);
  EXPECT_EQ(WaitMsg(MAIN_TASK_ID), &bkg);
  EXPECT_EQ(bkg.result, 0);
  McrReq obj{MCR_REQ_OBJ_MACRO, At(m)};
  obj.result = 3;
  ASSERT_TRUE(PostMailWhenFree(MACRO_TASK_ID, &obj));
  EXPECT_EQ(WaitMail(PANEL_TASK_ID), reinterpret_cast<uintptr_t>(&obj));
  EXPECT_EQ(obj.result, 0);
  void* block = WaitMsg(PANEL_TASK_ID);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(MsgWord(block, 2), 0u);  // no context waits for it
  KernelServices.freeMem(block);
}

// Replies to a macro's file request (86) and panel action (59) wake it with their result.
TEST_F(MacroTaskTest, FileAndPanelActionRepliesWakeTheWaitingMacro) {
  McrOpcodeTable[0] = PanelWaitSpy;
  const size_t m = a.Cmd(85, 12);  // a leading zero word would be skipped
  a.Cmd(0, 12);
  a.End();
  Start();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    gWaitSlot = gWaitStatus = -1;
    McrBkgReq bkg{};
    bkg.code = MCR_REQ_ADDR_184;
    bkg.busy = 1;
    bkg.macro = At(m);
    ASSERT_TRUE(PostMsgToMacroTsk(&bkg));
    for (int i = 0; i < 1500 && gWaitSlot < 0; ++i) plat::Sleep(2);
    ASSERT_GE(gWaitSlot.load(), 0);
    EXPECT_EQ(WaitMsg(MAIN_TASK_ID, 100), nullptr) << "still waiting";
    PanelActionRec action{};
    action.id = MSG_PANEL_ACTION;
    action.pending = 1;
    action.requesterTag = uint16_t(gWaitSlot.load());
    FileOpReq file{};
    file.msgId = MSG_FILE_REQUEST;
    file.status = 7;
    file.requester = 2;
    file.requesterTag = uint16_t(gWaitSlot.load());
    file.actionRec = &action;
    if (round == 0) {
      ASSERT_EQ(PostMsg(MACRO_TASK_ID, &file), 1);
    } else {
      action.result = 4;  // failed
      ASSERT_EQ(PostMsg(MACRO_TASK_ID, &action), 1);
    }
    EXPECT_EQ(WaitMsg(MAIN_TASK_ID), &bkg);
    EXPECT_EQ(gWaitStatus.load(), round == 0 ? 7 : 1);
    if (round == 0) {
      EXPECT_EQ(action.pending, 0) << "the action record is free again";
      EXPECT_EQ(file.status, 0);
    }
  }
}

}  // namespace
