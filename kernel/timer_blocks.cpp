#include "kernel/timer_blocks.h"

#include <atomic>
#include <type_traits>

#include "kernel/kernel_lock.h"
#include "kernel/msg_queue.h"
#include "platform/mmtimer.h"
#include "platform/sync.h"
#include "platform/time.h"

static_assert(std::is_same_v<decltype(&knRegisterTimeCtrlBlk), KnRegisterTimeCtrlBlkFn>);
static_assert(std::is_same_v<decltype(&knUnregisterTimeCtrlBlk), KnUnregisterTimeCtrlBlkFn>);
static_assert(std::is_same_v<decltype(&knDisplayTimerStatistics), KnDisplayTimerStatisticsFn>);

namespace {

// Changed under the kernel lock; walked by the tick, which holds only the timer's own lock,
// hence atomic slots.
std::atomic<TimeCtrlBlk*> gRegistry[TIME_CTRL_BLK_SLOTS];

// The kernel timer: its multimedia-timer id, its own lock, its period, the tick state and
// the tick count at the previous tick (the last two under the lock).
struct KernelTimer {
  uint32_t timerId = 0;
  plat::CriticalSection lock;
  uint32_t periodMs = 10;
  uint32_t state = KN_TIMER_STOPPED;
  uint32_t lastTick = 0;
};
KernelTimer gTimer;

// The owning task clears `pending` from its own thread.
std::atomic_ref<uint8_t> PendingOf(TimeCtrlBlk* b) { return std::atomic_ref<uint8_t>(b->pending); }

void PostIfDue(int slot, TimeCtrlBlk* b, int64_t delta) {
  b->elapsed += delta;
  if (b->elapsed < b->period || PendingOf(b).load(std::memory_order_acquire) != 0) return;
  // Everything the tick needs after the post is read before it: once the block is in the
  // queue it belongs to the task, which may already be handling it.
  const intptr_t before = b->elapsed;
  const bool oneShot = (b->options & TCB_ONE_SHOT) != 0;
  const bool keepMissed = b->keepMissed != 0;
  b->elapsed = before - b->period;
  PendingOf(b).store(1, std::memory_order_release);
  if (knPostMsg(b->queue, b) == KN_POST_QUEUE_FULL) {
    PendingOf(b).store(0, std::memory_order_release);
    if (keepMissed) b->elapsed = before;  // retried at the next tick
    return;
  }
  if (oneShot) {
    // Only this block's registration: the slot may have been given to another block since.
    TimeCtrlBlk* expected = b;
    gRegistry[slot].compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
  }
}

void TimerCallback(uint32_t, uint32_t, uintptr_t, uintptr_t, uintptr_t) { KernelTimerTick(); }

}  // namespace

int knRegisterTimeCtrlBlk(TimeCtrlBlk* block) {
  if (!block) return -1;
  plat::CsLock lock(KernelLock());
  for (int slot = 0; slot < TIME_CTRL_BLK_SLOTS; ++slot) {
    if (gRegistry[slot].load(std::memory_order_acquire)) continue;
    // Reset before the tick can see the block.
    block->elapsed = 0;
    PendingOf(block).store(0, std::memory_order_relaxed);
    gRegistry[slot].store(block, std::memory_order_release);
    return slot;
  }
  return -1;
}

void knUnregisterTimeCtrlBlk(int slot) {
  if (slot < 0 || slot >= TIME_CTRL_BLK_SLOTS) return;
  plat::CsLock lock(KernelLock());
  gRegistry[slot].store(nullptr, std::memory_order_release);
}

intptr_t knResetTimeCtrlBlk(intptr_t value) { return value; }
int kn17msTimer() { return 1; }
intptr_t knDisplayTimerStatistics(intptr_t value) { return value; }

void ClearTimeCtrlBlks() {
  plat::CsLock lock(KernelLock());
  for (auto& slot : gRegistry) slot.store(nullptr, std::memory_order_release);
}

void SetKernelTimerState(uint32_t state) {
  plat::CsLock lock(gTimer.lock);
  gTimer.state = state;
}

uint32_t KernelTimerState() {
  plat::CsLock lock(gTimer.lock);
  return gTimer.state;
}

void KernelTimerTick() {
  plat::CsLock lock(gTimer.lock);
  if (gTimer.state == KN_TIMER_STOPPED) return;
  uint32_t now = plat::GetTickCount();
  if (gTimer.state == KN_TIMER_STARTED) {
    gTimer.lastTick = now;
    gTimer.state = KN_TIMER_RUNNING;
    return;
  }
  int64_t delta = static_cast<uint32_t>(now - gTimer.lastTick);  // tick counts wrap
  gTimer.lastTick = now;
  for (int slot = 0; slot < TIME_CTRL_BLK_SLOTS; ++slot) {
    TimeCtrlBlk* b = gRegistry[slot].load(std::memory_order_acquire);
    if (b && b->msgId == MSG_TIMER) PostIfDue(slot, b, delta);
  }
}

bool StartKernelTimer() {
  uint32_t id = plat::TimeSetEvent(gTimer.periodMs, 0, TimerCallback, 0, plat::TIME_PERIODIC);
  plat::CsLock lock(gTimer.lock);
  gTimer.timerId = id;
  return id != 0;
}

void StopKernelTimer() {
  uint32_t id;
  {
    plat::CsLock lock(gTimer.lock);
    gTimer.state = KN_TIMER_STOPPED;
    id = gTimer.timerId;
    gTimer.timerId = 0;
  }
  // Killed outside the timer's lock: the kill waits for a running callback, and that
  // callback may be waiting for the lock. A callback that still gets in sees state 0.
  if (id != 0) plat::TimeKillEvent(id);
  ClearTimeCtrlBlks();
}
