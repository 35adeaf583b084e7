// MainTask's and PanelTask's command handlers, the periodic logger work on a set clock, and
// synchronous macro runs on a scripted interpreter, with a second thread on the macro lock.
#include <atomic>
#include <memory>
#include <cstring>
#include <thread>
#include <vector>

#include "../core_tasks/core_env.h"
#include "engine/core/engine_locks.h"
#include "engine/core/macro_sync.h"
#include "engine/core/scr_current.h"
#include "syswin_env.h"

namespace {

TEST_F(SysWindowTest, MainCommandTable) {
  ASSERT_TRUE(LoadPanel());
  // A MSG_READ reply frees its pool slot.
  ReqSlot* s = AllocReqSlotAddr(4);
  ASSERT_NE(s, nullptr);
  const int index = FreeReqSlot(s);  // learn its index, then take it again
  s = AllocReqSlotAddr(4);
  ASSERT_NE(s, nullptr);
  uint8_t desc[48]{};
  s->msgId = MSG_READ;
  s->desc = desc;
  ExecMainCommand(s);
  EXPECT_TRUE(ReqPoolSlotFree(index));
  // The request done marks: 184 through the record it names, 227 its own busy byte.
  uintptr_t target[6]{};
  MsgByte(target, 19) = 1;
  uintptr_t m184[3] = {MSG_REQ_DONE_184, 0, reinterpret_cast<uintptr_t>(target)};
  ExecMainCommand(m184);
  EXPECT_EQ(MsgByte(target, 19), 0);
  uintptr_t m227[3] = {MSG_REQ_DONE_227, 0, 0};
  MsgByte(m227, 5) = 1;
  ExecMainCommand(m227);
  EXPECT_EQ(MsgByte(m227, 5), 0);
  uintptr_t none[3] = {MSG_REQ_DONE_184, 0, 0};
  ExecMainCommand(none);  // names nothing: nothing happens
  // DLL-task file replies: kind 3 frees the embedded request, kind 35 keeps it.
  const uint32_t before = PoolFree();
  for (uintptr_t kind : {uintptr_t(35), uintptr_t(3)}) {
    auto* req = static_cast<uintptr_t*>(KernelServices.getMem(8 * sizeof(uintptr_t)));
    std::memset(req, 0, 8 * sizeof(uintptr_t));
    req[0] = MSG_FILE_REQUEST;
    req[2] = kind;
    uintptr_t reply[2] = {MSG_DLL_FILE_REQUEST, reinterpret_cast<uintptr_t>(req)};
    ExecMainCommand(reply);
    if (kind == 35) {
      EXPECT_LT(PoolFree(), before);
      KernelServices.freeMem(req);
    }
    EXPECT_EQ(PoolFree(), before) << kind;
  }
  // Another embedded id is not touched.
  uintptr_t notFile[3] = {MSG_READ, 0, 3};
  uintptr_t reply[2] = {MSG_DLL_FILE_REQUEST, reinterpret_cast<uintptr_t>(notFile)};
  ExecMainCommand(reply);
  EXPECT_EQ(PoolFree(), before);
}

TEST_F(SysWindowTest, StationStateNoteClearsItsBusyByte) {
  ASSERT_TRUE(LoadPanel());
  for (uint8_t flag : {0, 1})
    for (uint8_t text : {0, 3, 9}) {
      uintptr_t rec[4] = {MSG_LOG_OPERATION, 0, 0, 0};
      MsgByte(rec, 4) = flag;
      MsgByte(rec, 6) = text;
      MsgByte(rec, 7) = 1;
      Post(rec);
      Serve();
      EXPECT_EQ(MsgByte(rec, 7), 0);
    }
}

// The periodic logger work on a set clock, the steps recorded.
std::vector<std::string> gSteps;
void Rec(const char* s) { gSteps.push_back(s); }

TEST(PeriodicLogWork, StepsByTheClock) {
  UseKernelQueues();
  std::vector<uint8_t> sys(4096, 0);
  BindSysArea(sys.data(), sys.size() / 2);
  const PeriodicLogSteps saved = LogSteps();
  LogSteps() = {[](int m) { Rec(m == 0 ? "dl0" : "dl2"); }, [] { Rec("alarms"); }, [] { Rec("rectab"); },
                [] { Rec("trigger"); }, [] { Rec("mark"); }, [] { Rec("export"); }};
  struct Case {
    uint16_t h, m, s;
    std::vector<std::string> steps;
  };
  const std::vector<std::string> base = {"dl0", "alarms", "rectab"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> v = base;
    v.insert(v.end(), more.begin(), more.end());
    return v;
  };
  const Case cases[] = {
      {12, 0, 3, with({"export"})},
      {12, 0, 4, base},
      {12, 1, 0, with({"dl2", "mark", "export"})},
      {0, 0, 0, with({"dl2", "mark", "trigger", "export"})},
      {23, 59, 59, with({"mark"})},
      {23, 58, 59, base},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.h) + ":" + std::to_string(c.m) + ":" + std::to_string(c.s));
    WriteSysWord(SW_HOUR, c.h);
    WriteSysWord(SW_MINUTE, c.m);
    WriteSysWord(SW_SECOND, c.s);
    gSteps.clear();
    PeriodicLogWork();
    EXPECT_EQ(gSteps, c.steps);
  }
  LogSteps() = saved;
  BindSysArea(nullptr, 0);
}

// ---- Synchronous runs ----------------------------------------------------------------------------

// The scripted interpreter: each slice takes the next state; state 4 sets the result.
std::vector<uint8_t> gScript;
size_t gAt = 0;
std::atomic<int> gSlices{0};
void Scripted(McrContext* c) {
  ++gSlices;
  c->state = gAt < gScript.size() ? gScript[gAt++] : uint8_t(MCR_STATE_DONE);
  if (c->state == MCR_STATE_DONE) static_cast<McrReq*>(c->owner)->result = 42;
}

intptr_t RunScript(std::vector<uint8_t> states, uint8_t slot = MCR_SLOT_SYNC) {
  gScript = std::move(states);
  gAt = 0;
  static const uint8_t code[8] = {0, 0, 0, 0, 1, 0, 0, 0};
  McrReq req{-1, code, 0, nullptr, nullptr, code};
  auto owned = std::make_unique<McrContext>();
  McrContext& ctx = *owned;
  InitMcrContext(&ctx, code, code, nullptr, &req, slot, MCR_STEPS_UNLIMITED);
  const intptr_t r = RunSyncMacroLoop(&ctx);
  EXPECT_EQ(ctx.start, code + 4);  // a leading zero word is stepped over
  return r;
}

TEST_F(SysWindowTest, SyncRunResultsByState) {
  ASSERT_TRUE(LoadPanel());
  SetSyncMacroSlice(Scripted);
  InitLocks(0, 0);
  struct Case {
    std::vector<uint8_t> states;
    intptr_t result;
  };
  const Case cases[] = {{{MCR_STATE_DONE}, 42}, {{MCR_STATE_ERROR}, -1}, {{MCR_STATE_SLICE_END}, -2}, {{MCR_STATE_WAIT_WINDOW}, -2},
                        {{MCR_STATE_RUN, MCR_STATE_KILLED, 12, MCR_STATE_DONE}, 42}};
  for (const Case& c : cases) EXPECT_EQ(RunScript(c.states), c.result);
  // A macro outside the project does not run.
  gSlices = 0;
  EXPECT_EQ(RunMacroSync(0xFFFFFF00u), -2);
  EXPECT_EQ(gSlices.load(), 0);
  DeleteLocks();
}

// A command run waits in state 1 until its answer (bit 6 of the slot byte) comes from another
// thread, serving PanelTask's queue meanwhile. The other thread cannot take the macro lock
// during a slice, and takes it while the run waits between slices.
std::atomic<bool> gInSlice{false}, gTried{false}, gTookDuringSlice{false};
void Guarded(McrContext* c) {
  gInSlice = true;
  for (int i = 0; i < 1000 && !gTried; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  gInSlice = false;
  Scripted(c);
}

TEST_F(SysWindowTest, SyncCommandRunWaitsAndShares) {
  ASSERT_TRUE(LoadPanel());
  InitLocks(0, 0);
  SetSyncMacroSlice(Guarded);
  gTried = gTookDuringSlice = false;
  // An area redraw for PanelTask: its done word (word 5) is set when it has been served.
  uintptr_t redraw[6] = {MSG_REDRAW_AREA, 0, 0, 10, 10, 0};
  Post(redraw);
  gScript = {MCR_STATE_RUN, MCR_STATE_WAIT_LINK, MCR_STATE_DONE};
  gAt = 0;
  static const uint8_t code[4] = {1, 0, 0, 0};
  McrReq req{-2, code, 0, nullptr, nullptr, code};
  auto owned = std::make_unique<McrContext>();
  McrContext& ctx = *owned;
  InitMcrContext(&ctx, code, code, nullptr, &req, MCR_SLOT_CMD, MCR_STEPS_UNLIMITED);
  std::atomic<bool> tookWhileWaiting{false};
  std::thread other([&] {
    while (!gInSlice) std::this_thread::yield();
    if (TryLockMacro()) {
      gTookDuringSlice = true;
      UnlockMacro();
    }
    gTried = true;
    // The run waits: PanelTask's queue has been served, and the lock is free.
    while (std::atomic_ref<uintptr_t>(redraw[5]).load() != 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (TryLockMacro()) {
      tookWhileWaiting = true;
      UnlockMacro();
    }
    std::atomic_ref<uint8_t>(ctx.request.replySlot).fetch_or(MCR_SLOT_ANSWERED);
  });
  EXPECT_EQ(RunSyncMacroLoop(&ctx), 42);
  other.join();
  EXPECT_FALSE(gTookDuringSlice.load());
  EXPECT_TRUE(tookWhileWaiting.load());
  EXPECT_EQ(redraw[5], 1u);
  EXPECT_EQ(ctx.request.replySlot, MCR_SLOT_CMD);  // the answer bit is cleared again
  // States 8 and 9 with the answer already there only clear it.
  SetSyncMacroSlice(Scripted);
  gScript = {MCR_STATE_WAIT_OPEN_SCR, MCR_STATE_DONE};
  gAt = 0;
  ctx.state = MCR_STATE_RUN;
  ctx.request.replySlot = MCR_SLOT_CMD | MCR_SLOT_ANSWERED;
  EXPECT_EQ(RunSyncMacroLoop(&ctx), 42);
  EXPECT_EQ(ctx.request.replySlot, MCR_SLOT_CMD);
  DeleteLocks();
}

// An object-event reply acts on its object only while the slot still shows the screen that
// posted it; the ring record is free again either way.
TEST_F(SysWindowTest, ObjectEventReplyAfterAScreenChange) {
  ASSERT_TRUE(LoadPanel());
  uint8_t desc[48]{};
  desc[dad::kLink] = 1;
  ObjEventRec* ring = ObjEventRing();
  struct Case {
    uint16_t scr, index;
    bool drawn;
  };
  const Case cases[] = {{1, 1, true}, {2, 1, false}, {1, 77, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scr);
    ObjEventRec& e = ring[0];
    e = ObjEventRec{};
    e.msgId = MSG_OBJ_EVENT;
    e.desc = desc;
    e.slot = 0;
    e.scr = c.scr;
    e.arg = c.index;
    e.inFlight = 1;
    AddPanelState(PANEL_STATE_OBJ_EVENT);
    Spy().lines.clear();
    Post(&e);
    Serve();
    EXPECT_EQ(Spy().Count("draw 9 "), c.drawn ? 1u : 0u);
    EXPECT_EQ(e.inFlight, 0);
  }
}

}  // namespace
