// Real threads: the suspended gate, ids, exit codes, the terminate policy, per-thread last error.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/dll.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/time.h"

namespace {

using namespace plat;

struct Probe {
  std::atomic<bool> ran{false};
  std::atomic<uint32_t> idInside{0};
  Event release{true};   // lets a long-running proc finish
  Event finished{true};  // set by the proc as its last step
};

uint32_t RecordAndReturn(void* p) {
  auto* probe = static_cast<Probe*>(p);
  probe->ran = true;
  probe->idInside = GetCurrentThreadId();
  return 7;
}

uint32_t RunUntilReleased(void* p) {
  auto* probe = static_cast<Probe*>(p);
  probe->ran = true;
  probe->release.Wait();
  probe->finished.Set();
  return 1;
}

// The handle reads as ended, with this exit code and abandon mark.
void ExpectEnded(Thread* t, uint32_t code, bool abandoned) {
  EXPECT_EQ(WaitForThread(t, 0), WAIT_OBJECT_0);
  uint32_t got = 0;
  ASSERT_TRUE(GetExitCodeThread(t, &got));
  EXPECT_EQ(got, code);
  EXPECT_EQ(IsThreadAbandoned(t), abandoned);
}

TEST(Thread, SuspendedThreadRunsOnlyAfterResume) {
  Probe probe;
  uint32_t id = 0;
  Thread* t = CreateThread(RecordAndReturn, &probe, true, &id);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(WaitForThread(t, 50), WAIT_TIMEOUT);
  EXPECT_FALSE(probe.ran);
  uint32_t code = 0;
  EXPECT_FALSE(GetExitCodeThread(t, &code));

  ASSERT_TRUE(ResumeThread(t));
  ASSERT_EQ(WaitForThread(t, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(probe.ran);
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 7u);

  // The id handed out at creation is the one the thread sees, and not the caller's.
  EXPECT_NE(id, 0u);
  EXPECT_EQ(GetThreadId(t), id);
  EXPECT_EQ(probe.idInside.load(), id);
  EXPECT_NE(GetCurrentThreadId(), id);
  EXPECT_EQ(GetCurrentThreadId(), GetCurrentThreadId());
  EXPECT_TRUE(SetThreadQuantum(t, 50));
  EXPECT_TRUE(SetThreadPriority(t, 251));
  CloseThread(t);
}

TEST(Thread, RunningThreadIsWaitedFor) {
  Probe probe;
  Thread* t = CreateThread(RunUntilReleased, &probe, false);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(WaitForThread(t, 30), WAIT_TIMEOUT);
  probe.release.Set();
  EXPECT_EQ(WaitForThread(t, 5000), WAIT_OBJECT_0);
  ExpectEnded(t, 1, false);
  CloseThread(t);
}

TEST(Thread, TerminatingASuspendedThreadEndsItCleanly) {
  Probe probe;
  Thread* t = CreateThread(RecordAndReturn, &probe, true);
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(TerminateThread(t, 99));
  ExpectEnded(t, 99, false);
  ResumeThread(t);  // too late: the proc never runs
  Sleep(20);
  EXPECT_FALSE(probe.ran);
  CloseThread(t);
}

TEST(Thread, TerminatingARunningThreadAbandonsIt) {
  static Probe probe;  // outlives the detached thread
  probe.ran = false;
  probe.release.Reset();
  probe.finished.Reset();
  Thread* t = CreateThread(RunUntilReleased, &probe, false);
  ASSERT_NE(t, nullptr);
  while (!probe.ran) Sleep(1);
  ASSERT_TRUE(TerminateThread(t, 3));
  // The handle counts as ended at once, with the given code; the thread itself goes on.
  ExpectEnded(t, 3, true);
  CloseThread(t);
  EXPECT_FALSE(probe.finished.IsSet());
  probe.release.Set();
  EXPECT_EQ(probe.finished.Wait(5000), WAIT_OBJECT_0);
}

struct SelfStop {
  Thread* self = nullptr;
  std::atomic<bool> pastTerminate{false};
};

uint32_t TerminateSelf(void* p) {
  auto* s = static_cast<SelfStop*>(p);
  TerminateThread(s->self, 42);
  s->pastTerminate = true;  // never reached
  return 0;
}

TEST(Thread, TerminatingItselfEndsTheThread) {
  SelfStop stop;
  Thread* t = CreateThread(TerminateSelf, &stop, true);
  ASSERT_NE(t, nullptr);
  stop.self = t;
  ASSERT_TRUE(ResumeThread(t));
  ASSERT_EQ(WaitForThread(t, 5000), WAIT_OBJECT_0);
  ExpectEnded(t, 42, false);
  EXPECT_FALSE(stop.pastTerminate);
  CloseThread(t);
}

uint32_t ReportLastError(void* p) {
  SetLastError(ERROR_ACCESS_DENIED);
  *static_cast<uint32_t*>(p) = GetLastError();
  return 0;
}

TEST(Thread, LastErrorIsPerThread) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  uint32_t seen = 0;
  Thread* t = CreateThread(ReportLastError, &seen, false);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(WaitForThread(t, 5000), WAIT_OBJECT_0);
  CloseThread(t);
  EXPECT_EQ(seen, ERROR_ACCESS_DENIED);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(LastErrorText().empty());
  SetLastErrorText(ERROR_MOD_NOT_FOUND, "x.so: cannot open shared object file");
  EXPECT_EQ(LastErrorText(), u"x.so: cannot open shared object file");
}

TEST(Thread, BadArgumentsFail) {
  SetLastError(0);
  EXPECT_EQ(CreateThread(nullptr, nullptr, false), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(ResumeThread(nullptr));
  EXPECT_EQ(WaitForThread(nullptr, 0), WAIT_FAILED);
  EXPECT_FALSE(GetExitCodeThread(nullptr, nullptr));
  EXPECT_FALSE(TerminateThread(nullptr, 0));
  CloseThread(nullptr);
}

}  // namespace
