// Multimedia timers on their timer thread: periodic grid, one-shot, kills from inside and outside.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "platform/mmtimer.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/time.h"

namespace {

using namespace plat;
using Clock = std::chrono::steady_clock;

struct Ticks {
  std::mutex m;
  std::vector<Clock::time_point> at;
  std::atomic<int> count{0};
  std::atomic<uint32_t> thread{0};
  int killAt = 0;  // kill the timer from its own callback on this call
  std::atomic<bool> inside{false};
  uint32_t holdMs = 0;
};

void OnTick(uint32_t id, uint32_t, uintptr_t user, uintptr_t, uintptr_t) {
  auto* t = reinterpret_cast<Ticks*>(user);
  t->inside = true;
  {
    std::lock_guard<std::mutex> lock(t->m);
    t->at.push_back(Clock::now());
  }
  t->thread = GetCurrentThreadId();
  int n = ++t->count;
  if (t->killAt && n == t->killAt) {
    EXPECT_EQ(TimeKillEvent(id), 0u);
  }
  if (t->holdMs) Sleep(t->holdMs);
  t->inside = false;
}

TEST(MmTimer, PeriodicStaysOnItsGrid) {
  Ticks ticks;
  const auto period = std::chrono::milliseconds(10);
  auto start = Clock::now();
  uint32_t id = TimeSetEvent(10, 0, OnTick, reinterpret_cast<uintptr_t>(&ticks), TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  Sleep(1000);
  ASSERT_EQ(TimeKillEvent(id), 0u);
  auto end = Clock::now();

  std::lock_guard<std::mutex> lock(ticks.m);
  // Absolute deadlines: the k-th call is never before start + k periods, so there can
  // never be more calls than periods elapsed; a loose lower bound tolerates slow hosts.
  for (size_t k = 0; k < ticks.at.size(); ++k) EXPECT_GE(ticks.at[k] - start, period * (k + 1)) << k;
  EXPECT_LE(ticks.at.size(), static_cast<size_t>((end - start) / period));
  EXPECT_GE(ticks.at.size(), 50u);
  EXPECT_NE(ticks.thread.load(), GetCurrentThreadId());
}

TEST(MmTimer, OneShotFiresOnce) {
  Ticks ticks;
  uint32_t id = TimeSetEvent(20, 0, OnTick, reinterpret_cast<uintptr_t>(&ticks), TIME_ONESHOT);
  ASSERT_NE(id, 0u);
  for (int i = 0; i < 2000 && ticks.count == 0; ++i) Sleep(1);
  Sleep(60);
  EXPECT_EQ(ticks.count, 1);
  EXPECT_NE(TimeKillEvent(id), 0u);  // gone once it has fired
}

TEST(MmTimer, KilledFromItsOwnCallback) {
  Ticks ticks;
  ticks.killAt = 3;
  uint32_t id = TimeSetEvent(5, 0, OnTick, reinterpret_cast<uintptr_t>(&ticks), TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  for (int i = 0; i < 2000 && ticks.count < 3; ++i) Sleep(1);
  Sleep(50);
  EXPECT_EQ(ticks.count, 3);
  EXPECT_NE(TimeKillEvent(id), 0u);
}

TEST(MmTimer, KillWaitsForARunningCallback) {
  Ticks ticks;
  ticks.holdMs = 50;
  uint32_t id = TimeSetEvent(5, 0, OnTick, reinterpret_cast<uintptr_t>(&ticks), TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  for (int i = 0; i < 2000 && !ticks.inside; ++i) Sleep(1);
  ASSERT_TRUE(ticks.inside);
  ASSERT_EQ(TimeKillEvent(id), 0u);
  EXPECT_FALSE(ticks.inside);
  int count = ticks.count;
  Sleep(30);
  EXPECT_EQ(ticks.count, count);
}

TEST(MmTimer, BadArgumentsFail) {
  EXPECT_EQ(TimeSetEvent(10, 0, nullptr, 0, TIME_PERIODIC), 0u);
  EXPECT_EQ(TimeSetEvent(0, 0, OnTick, 0, TIME_PERIODIC), 0u);
  EXPECT_NE(TimeKillEvent(0), 0u);
  EXPECT_NE(TimeKillEvent(0x7fffffff), 0u);
}

}  // namespace
