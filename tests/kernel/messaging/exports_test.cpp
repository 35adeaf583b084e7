#include <gtest/gtest.h>

#include "kernel_services.h"
#include "platform/dll.h"

namespace {

// The services are named exports of the kernel library as the program folder holds it.
TEST(KernelExports, ServicesResolveAndWorkThroughTheLoadedLibrary) {
  plat::HMODULE kern = plat::LoadLibrary(u"kernrt.dll");
  ASSERT_NE(kern, nullptr) << "error " << plat::GetLastError();
  const char* names[] = {"knPostMail", "knPendMail", "knAcceptMail", "knPostMsg", "knPostMsgFront", "knPendMsg",
                         "knAcceptMsg", "GetMsgQueueIndx", "knInitMemPool", "GetMem", "FreeMem", "knGetMemStats",
                         "knDelay", "knGetBcdTime", "knGetBcdDate", "knAddTsInput", "knResetTsInput",
                         "knGetTsInput", "knAddKbdInput", "knResetKbdInput", "knEnableKbdInput", "knGetKbdInput",
                         "knRegisterTimeCtrlBlk", "knUnregisterTimeCtrlBlk", "knResetTimeCtrlBlk", "kn17msTimer",
                         "knDisplayTimerStatistics"};
  for (const char* name : names) EXPECT_NE(plat::GetProcAddress(kern, name), nullptr) << name;
  // Internal helpers stay hidden.
  EXPECT_EQ(plat::GetProcAddress(kern, "_Z15KernelTimerTickv"), nullptr);

  auto post = reinterpret_cast<KnPostMsgFn>(plat::GetProcAddress(kern, "knPostMsg"));
  auto accept = reinterpret_cast<KnAcceptMsgFn>(plat::GetProcAddress(kern, "knAcceptMsg"));
  auto init = reinterpret_cast<KnInitMemPoolFn>(plat::GetProcAddress(kern, "knInitMemPool"));
  auto get = reinterpret_cast<GetMemFn>(plat::GetProcAddress(kern, "GetMem"));
  auto stats = reinterpret_cast<KnGetMemStatsFn>(plat::GetProcAddress(kern, "knGetMemStats"));
  auto reset = reinterpret_cast<KnResetTsInputFn>(plat::GetProcAddress(kern, "knResetTsInput"));
  auto addTouch = reinterpret_cast<KnAddTsInputFn>(plat::GetProcAddress(kern, "knAddTsInput"));
  auto getTouch = reinterpret_cast<KnGetTsInputFn>(plat::GetProcAddress(kern, "knGetTsInput"));
  ASSERT_TRUE(post && accept && init && get && stats && reset && addTouch && getTouch);

  // A queue outside the library's banks still works (slot 0's lock, after the box).
  MsgQueueBlk own{};
  own.capacity = MSG_QUEUE_CAPACITY;
  int record = 0;
  EXPECT_EQ(post(&own, &record), KN_POST_STORED);
  EXPECT_EQ(accept(&own), &record);

  alignas(16) static std::byte region[4096];
  ASSERT_EQ(init(region, sizeof region), 1);
  void* p = get(100);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  MemStats s{};
  stats(&s);
  EXPECT_EQ(s.totalFree, sizeof region - 32 - 144);

  EXPECT_EQ(reset(), 0);
  addTouch(0, 5, 6);
  TsInput t{};
  ASSERT_EQ(getTouch(&t), 1);
  EXPECT_EQ(t.x, 5);
  EXPECT_EQ(t.y, 6);
  plat::FreeLibrary(kern);
}

}  // namespace
