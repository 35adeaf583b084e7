#include "kernel/timer_blocks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "kernel/clock_input.h"
#include "kernel/msg_queue.h"
#include "kernel_test_support.h"
#include "platform/time.h"

namespace {

// A task's timer block inside a larger record of its own.
struct TaskTimer {
  TimeCtrlBlk blk;
  int ownerData;
};

struct TimerScope {
  kt::VirtualClock clock{0xFFFFFF00u};  // the tick count wraps during the tests
  TimerScope() {
    InitMsgQueues();
    ClearTimeCtrlBlks();
    SetKernelTimerState(KN_TIMER_STARTED);
  }
  ~TimerScope() {
    SetKernelTimerState(KN_TIMER_STOPPED);
    ClearTimeCtrlBlks();
  }
  static void Tick(uint32_t ms) {
    plat::AdvanceVirtualClock(ms);
    KernelTimerTick();
  }
};

MsgQueueBlk* Queue(TaskId id) { return MsgQueueTable()[id]; }

void Handled(TimeCtrlBlk& b) { std::atomic_ref<uint8_t>(b.pending).store(0, std::memory_order_release); }

void FillQueue(MsgQueueBlk* q) {
  static int dummy;
  while (knPostMsg(q, &dummy) == KN_POST_STORED) {
  }
}

TEST(TimerBlocks, PeriodOverSyntheticDeltas) {
  TimerScope scope;
  TaskTimer t{{MSG_TIMER, Queue(PANEL_TASK_ID), 100, 55, 0, 0, 1, 0}, 42};
  ASSERT_EQ(knRegisterTimeCtrlBlk(&t.blk), 0);
  EXPECT_EQ(t.blk.elapsed, 0);  // registering resets the count and the pending byte
  EXPECT_EQ(t.blk.pending, 0);
  scope.Tick(5000);  // first tick after the start only notes the time
  EXPECT_EQ(t.blk.elapsed, 0);

  struct Row {
    uint32_t delta;
    bool handledBefore;  // the task takes the block and clears pending before this tick
    intptr_t elapsed;    // after the tick
    uintptr_t queued;    // blocks in the queue after the tick
  };
  const Row rows[] = {
      {10, false, 10, 0},  {7, false, 17, 0},  {13, false, 30, 0}, {69, false, 99, 0},
      {1, false, 0, 1},                         // due: posted, one period taken off
      {50, false, 50, 1},  {60, false, 110, 1}, // pending: counted but not posted again
      {10, true, 20, 1},                        // handled: posted at once, the overshoot kept
      {180, true, 100, 1},                      // one post per tick, however long the gap
      {0, true, 0, 1},
  };
  MsgQueueBlk* q = Queue(PANEL_TASK_ID);
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "delta " << r.delta << " elapsed " << r.elapsed);
    if (r.handledBefore) {
      ASSERT_EQ(knAcceptMsg(q), &t.blk);
      Handled(t.blk);
    }
    TimerScope::Tick(r.delta);
    EXPECT_EQ(t.blk.elapsed, r.elapsed);
    EXPECT_EQ(q->count, r.queued);
    EXPECT_EQ(t.blk.pending, r.queued);
  }
  EXPECT_EQ(knAcceptMsg(Queue(PANEL_TASK_ID)), &t.blk);
  EXPECT_EQ(knAcceptMsg(Queue(PANEL_TASK_ID)), nullptr);  // never two posts in the queue
  EXPECT_EQ(t.ownerData, 42);
}

TEST(TimerBlocks, FullQueueWithAndWithoutKeepMissed) {
  for (uint8_t keepMissed : {0, 1}) {
    SCOPED_TRACE(int(keepMissed));
    TimerScope scope;
    MsgQueueBlk* q = Queue(MAIN_TASK_ID);
    TimeCtrlBlk b{MSG_TIMER, q, 100, 0, 0, 0, 0, keepMissed};
    ASSERT_EQ(knRegisterTimeCtrlBlk(&b), 0);
    scope.Tick(0);
    FillQueue(q);
    scope.Tick(100);  // due, refused
    EXPECT_EQ(b.pending, 0);
    EXPECT_EQ(b.elapsed, keepMissed ? 100 : 0);
    ASSERT_NE(knAcceptMsg(q), nullptr);  // one slot free again
    scope.Tick(10);
    EXPECT_EQ(q->count, keepMissed ? MSG_QUEUE_CAPACITY : MSG_QUEUE_CAPACITY - 1);
    EXPECT_EQ(b.elapsed, 10);
    EXPECT_EQ(b.pending, keepMissed ? 1 : 0);
    if (!keepMissed) {
      scope.Tick(90);  // the lost period is made up only by the next one
      EXPECT_EQ(q->count, MSG_QUEUE_CAPACITY);
      EXPECT_EQ(b.pending, 1);
      EXPECT_EQ(b.elapsed, 0);
    }
  }
}

TEST(TimerBlocks, OneShotLeavesAfterItsFirstAcceptedPost) {
  TimerScope scope;
  MsgQueueBlk* q = Queue(MACRO_TASK_ID);
  TimeCtrlBlk once{MSG_TIMER, q, 20, 0, 0, TCB_ONE_SHOT, 0, 1};
  TimeCtrlBlk other{MSG_TIMER + 1, q, 10, 0, 0, 0, 0, 0};  // another id: registered, never counted
  TimeCtrlBlk nullQueue{MSG_TIMER, nullptr, 10, 0, 0, TCB_ONE_SHOT, 0, 0};
  ASSERT_EQ(knRegisterTimeCtrlBlk(&once), 0);
  ASSERT_EQ(knRegisterTimeCtrlBlk(&other), 1);
  ASSERT_EQ(knRegisterTimeCtrlBlk(&nullQueue), 2);
  scope.Tick(0);
  FillQueue(q);
  scope.Tick(20);  // refused as full: still registered
  EXPECT_EQ(once.pending, 0);
  knAcceptMsg(q);
  scope.Tick(10);  // accepted: gone from the registry
  EXPECT_EQ(once.pending, 1);
  EXPECT_EQ(q->count, MSG_QUEUE_CAPACITY);
  EXPECT_EQ(other.elapsed, 0);
  // Slots 0 and 2 are free again (the null-queue post is no full-queue refusal); 1 is not.
  TimeCtrlBlk next{MSG_TIMER, q, 10, 0, 0, 0, 0, 0};
  EXPECT_EQ(knRegisterTimeCtrlBlk(&next), 0);
  EXPECT_EQ(knRegisterTimeCtrlBlk(&next), 2);
  EXPECT_EQ(knRegisterTimeCtrlBlk(&next), 3);
  while (knAcceptMsg(q)) {
  }
  Handled(once);
  scope.Tick(100);
  EXPECT_EQ(once.pending, 0);  // not posted again
}

TEST(TimerBlocks, RegistryAndStates) {
  TimerScope scope;
  std::vector<TimeCtrlBlk> blocks(17, TimeCtrlBlk{MSG_TIMER, Queue(3), 10, 0, 0, 0, 0, 0});
  for (int i = 0; i < 16; ++i) EXPECT_EQ(knRegisterTimeCtrlBlk(&blocks[i]), i);
  EXPECT_EQ(knRegisterTimeCtrlBlk(&blocks[16]), -1);
  EXPECT_EQ(knRegisterTimeCtrlBlk(nullptr), -1);
  knUnregisterTimeCtrlBlk(5);
  knUnregisterTimeCtrlBlk(-1);  // ignored
  knUnregisterTimeCtrlBlk(16);  // ignored
  EXPECT_EQ(knRegisterTimeCtrlBlk(&blocks[16]), 5);

  SetKernelTimerState(KN_TIMER_STOPPED);
  scope.Tick(50);
  EXPECT_EQ(blocks[0].elapsed, 0);  // stopped: nothing counted
  SetKernelTimerState(KN_TIMER_STARTED);
  scope.Tick(50);
  EXPECT_EQ(blocks[0].elapsed, 0);  // started: the first tick only notes the time
  EXPECT_EQ(KernelTimerState(), KN_TIMER_RUNNING);
  scope.Tick(4);
  EXPECT_EQ(blocks[0].elapsed, 4);

  EXPECT_EQ(knResetTimeCtrlBlk(77), 77);
  EXPECT_EQ(kn17msTimer(), 1);
  EXPECT_EQ(knDisplayTimerStatistics(-3), -3);
}

// The real 10 ms multimedia timer posts a block; stopping it empties the registry.
TEST(TimerBlocks, MultimediaTimerPostsTheBlock) {
  InitMsgQueues();
  ClearTimeCtrlBlks();
  MsgQueueBlk* q = Queue(SOUND_TASK_ID);
  TimeCtrlBlk b{MSG_TIMER, q, 30, 0, 0, 0, 0, 0};
  ASSERT_EQ(knRegisterTimeCtrlBlk(&b), 0);
  SetKernelTimerState(KN_TIMER_STARTED);
  ASSERT_TRUE(StartKernelTimer());
  uint8_t status = 0xEE;
  void* got = knPendMsg(q, 2000, &status);
  StopKernelTimer();
  EXPECT_EQ(got, &b);
  EXPECT_EQ(status, KN_PEND_TAKEN);
  EXPECT_EQ(KernelTimerState(), KN_TIMER_STOPPED);
  TimeCtrlBlk other{MSG_TIMER, q, 30, 0, 0, 0, 0, 0};
  EXPECT_EQ(knRegisterTimeCtrlBlk(&other), 0);
  ClearTimeCtrlBlks();
}

}  // namespace
