// Data loggers on real threads: a reader holding DlLock, a trigger while the read is out, and
// MainTask's reads, a macro's samples and a display's copies all at once.
#include <thread>

#include "dl_env.h"

namespace logt {
namespace {

uint32_t Check(uint32_t v) { return v * 2654435761u ^ 0x5A5AF00Du; }

class DlThreadTest : public DlTest {
 protected:
  void SetUp() override {
    DlTest::SetUp();
    fram = false;
  }
};

// A reader holding the lock: the store waits for it and then posts no notice; a trigger while
// the read is out sends nothing (the record is never in two queues).
TEST_F(DlThreadTest, ContendedStoreWaitsAndSkipsItsNotice) {
  Layout({Dl{.number = 1, .link = 1}});
  Start();
  SetSysBit(1);
  TriggerDlRead(1);
  void* out = knAcceptMsg(MsgQueueTable()[LinkTaskOf(1)]);
  ASSERT_EQ(out, &DlRuntimeOf(0)->read);
  TriggerDlRead(1);
  EXPECT_EQ(knAcceptMsg(MsgQueueTable()[LinkTaskOf(1)]), nullptr) << "busy: the trigger is dropped";
  std::atomic<bool> held{false}, release{false}, stored{false};
  std::thread reader([&] {
    TryLockDataLogger(0);
    held = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(stored.load()) << "the store waits for the reader";
    UnlockDataLogger(0);
  });
  while (!held) std::this_thread::yield();
  std::thread main([&] {
    OnDlRead(out);
    stored = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  release = true;
  main.join();
  reader.join();
  EXPECT_EQ(GetLoggerRecCount(0), 1u);
  Panel();
  EXPECT_EQ(notices, 0);
  ClearSysBit(1);
}

// Reads on MainTask, samples from MacroTask, copies on PanelTask: every copied record is whole
// and each one stored is counted once.
TEST_F(DlThreadTest, StoresAndCopiesRunTogether) {
  constexpr uint32_t kCap = 32, kEach = 3000;
  Layout({Dl{.capacity = kCap, .dataBytes = 8, .macroMax = 8, .words = 4}});
  Start();
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread panel([&] {
    std::vector<uint8_t> buf(kCap * 18);
    while (!done) {
      const uint32_t n = CopyDlRecsSince(0, buf.data(), 0, NO_TENTH_RULE);
      for (uint32_t k = 0; k < n && k < kCap; ++k) {
        uint32_t v[2];
        std::memcpy(v, buf.data() + 18 * k + 10, 8);
        if (v[1] != Check(v[0])) ++torn;
      }
      Panel();
    }
  });
  std::thread macro([&] {
    for (uint32_t i = 0; i < kEach; ++i) {
      const uint32_t v[2] = {0x80000000u | i, Check(0x80000000u | i)};
      EXPECT_EQ(SampleDlNow(0, reinterpret_cast<const uint8_t*>(v), 8), 1);
    }
  });
  for (uint32_t i = 0; i < kEach; ++i) {
    const uint32_t v[2] = {i, Check(i)};
    {
      // The read fills word area 0 as a link task would fill the buffer: before the request.
      std::memcpy(words.data(), v, 8);
    }
    TriggerDlRead(0);
  }
  macro.join();
  done = true;
  panel.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(DlRuntimeOf(0)->samples, 2 * kEach);
  EXPECT_EQ(GetLoggerRecCount(0), kCap);
}

}  // namespace
}  // namespace logt
