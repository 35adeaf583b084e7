// Auto- and manual-reset events with timed waits, across real threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/time.h"

namespace {

using namespace plat;

TEST(Event, ResetModes) {
  struct Case {
    bool manual;
    bool initial;
    uint32_t firstWait, secondWait;
  };
  const Case cases[] = {
      {false, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
      {false, true, WAIT_OBJECT_0, WAIT_TIMEOUT},  // auto-reset: one wait takes the signal
      {true, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
      {true, true, WAIT_OBJECT_0, WAIT_OBJECT_0},  // manual: stays set until Reset
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "manual=" << c.manual << " initial=" << c.initial);
    Event e(c.manual, c.initial);
    EXPECT_EQ(e.IsSet(), c.initial);
    EXPECT_EQ(e.Wait(0), c.firstWait);
    EXPECT_EQ(e.Wait(0), c.secondWait);
    e.Set();
    EXPECT_TRUE(e.IsSet());
    e.Reset();
    EXPECT_FALSE(e.IsSet());
    EXPECT_EQ(e.Wait(0), WAIT_TIMEOUT);
  }
}

TEST(Event, TimedWaitLastsAtLeastItsTimeout) {
  Event e;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(e.Wait(40), WAIT_TIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
}

struct Waiters {
  Event* e;
  std::atomic<int> woken{0};
};

uint32_t WaitOnce(void* p) {
  auto* w = static_cast<Waiters*>(p);
  if (w->e->Wait(5000) == WAIT_OBJECT_0) ++w->woken;
  return 0;
}

// Starts n waiters, sets the event `sets` times, and returns how many woke.
int WakeCount(bool manual, int n, int sets) {
  Event e(manual, false);
  Waiters w{&e};
  std::vector<Thread*> threads;
  for (int i = 0; i < n; ++i) threads.push_back(CreateThread(WaitOnce, &w, false));
  Sleep(20);  // let them block
  for (int i = 0; i < sets; ++i) {
    int before = w.woken;
    e.Set();
    for (int spin = 0; spin < 2000 && w.woken == before; ++spin) Sleep(1);
  }
  Sleep(20);
  int woken = w.woken;
  e.Set();  // release the rest for a clean join
  if (!manual)
    for (int i = 0; i < n; ++i) e.Set(), Sleep(1);
  for (Thread* t : threads) {
    WaitForThread(t, INFINITE);
    CloseThread(t);
  }
  return woken;
}

TEST(Event, ManualResetReleasesEveryWaiter) { EXPECT_EQ(WakeCount(true, 3, 1), 3); }

TEST(Event, AutoResetReleasesOneWaiterPerSet) {
  EXPECT_EQ(WakeCount(false, 3, 1), 1);
  EXPECT_EQ(WakeCount(false, 3, 2), 2);
}

}  // namespace
