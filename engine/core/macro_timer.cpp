#include "engine/core/macro_timer.h"

#include <atomic>
#include <mutex>

#include "engine/macro/mcr_timers.h"
#include "platform/mmtimer.h"

namespace {

std::mutex control;     // start and stop
std::mutex timerLock;   // the macro timers: the tick against a stop
std::atomic<uint32_t> timerId{0};  // set under control, taken by whoever kills it
uint32_t period = 0;    // under timerLock
bool running = false;   // under timerLock
thread_local bool inTick = false;

}  // namespace

int StartMmTimer(uint32_t periodMs) {
  std::lock_guard<std::mutex> c(control);
  if (timerId) return 0;
  {
    std::lock_guard<std::mutex> l(timerLock);
    period = periodMs;
    running = true;
  }
  timerId = plat::TimeSetEvent(periodMs, 0, MmTimerProc, 0, plat::TIME_PERIODIC);
  if (timerId) return 1;
  std::lock_guard<std::mutex> l(timerLock);
  running = false;
  return 0;
}

void StopMmTimer() {
  // A macro timer that stops the timer from its own tick already holds the lock; the kill
  // then returns without waiting for the tick it is called from.
  // It may not wait for `control` either: a stop on another thread may hold it while it waits
  // for this tick to end.
  if (inTick) {
    running = false;
    if (const uint32_t id = timerId.exchange(0)) plat::TimeKillEvent(id);
    return;
  }
  std::lock_guard<std::mutex> c(control);
  uint32_t id;
  {
    std::lock_guard<std::mutex> l(timerLock);
    running = false;
    id = timerId.exchange(0);
  }
  // Not under timerLock: the kill waits for a running tick, which may be waiting for the lock.
  if (id) plat::TimeKillEvent(id);
}

void MmTimerProc(uint32_t, uint32_t, uintptr_t, uintptr_t, uintptr_t) {
  std::lock_guard<std::mutex> l(timerLock);
  if (!running) return;
  inTick = true;
  if (period == 10) {
    TickMacroTimers();
  } else {
    for (int n = 0; n < 8; ++n)
      if (MacroTimerActive(n)) TickMacroTimer(n);
  }
  inTick = false;
}
