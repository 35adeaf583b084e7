#include <gtest/gtest.h>

#include "kernel/clock_input.h"
#include "kernel_test_support.h"
#include "platform/clock.h"
#include "platform/time.h"

namespace {

TEST(KernelClock, BcdTimeAndDateOfThePanelClock) {
  struct Row {
    plat::PanelTime t;
    uint8_t time[4], date[4];
  };
  const Row rows[] = {
      {{2026, 12, 21, 1, 9, 5, 7, 0}, {0x07, 0x05, 0x09, 0}, {0x21, 0x12, 0x26, 1}},
      {{2000, 1, 1, 6, 0, 0, 0, 0}, {0x00, 0x00, 0x00, 0}, {0x01, 0x01, 0x00, 6}},
      {{2099, 10, 31, 6, 23, 59, 58, 999}, {0x58, 0x59, 0x23, 0}, {0x31, 0x10, 0x99, 6}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.t.year);
    plat::SetFixedPanelTime(&r.t);
    uint8_t time[4] = {0xEE, 0xEE, 0xEE, 0xEE}, date[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    knGetBcdTime(time);
    knGetBcdDate(date);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(time[i], r.time[i]) << i;
      EXPECT_EQ(date[i], r.date[i]) << i;
    }
  }
  plat::SetFixedPanelTime(nullptr);
}

TEST(KernelClock, DelayCountsInFiveMsUnits) {
  kt::VirtualClock clock(100);
  for (uint32_t n : {0u, 1u, 7u, 200u}) {
    uint32_t before = plat::GetTickCount();
    knDelay(n);
    EXPECT_EQ(plat::GetTickCount() - before, n * 5) << n;
  }
}

}  // namespace
