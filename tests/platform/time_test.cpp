#include "platform/time.h"

#include <gtest/gtest.h>

namespace {

struct VirtualClockScope {
  explicit VirtualClockScope(uint32_t start) { plat::UseVirtualClock(true, start); }
  ~VirtualClockScope() { plat::UseVirtualClock(false); }
};

TEST(TickCount, VirtualSleepsAdvanceAndWrap) {
  VirtualClockScope clock(0xFFFFFFF0u);
  uint32_t before = plat::GetTickCount();
  plat::Sleep(30);
  uint32_t after = plat::GetTickCount();
  EXPECT_LT(after, before);              // wrapped
  EXPECT_EQ(after - before, 30u);        // unsigned difference still right
  plat::AdvanceVirtualClock(5);
  EXPECT_EQ(plat::GetTickCount() - before, 35u);
}

TEST(TickCount, RealClockMovesForward) {
  uint32_t before = plat::GetTickCount();
  plat::Sleep(20);
  EXPECT_GE(plat::GetTickCount() - before, 20u);
}

}  // namespace
