// A time and a date display whose source is a data logger: the newest sample's time and date,
// the frame alone while the logger has none.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "dl_env.h"
#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/objects/clock_displays.h"
#include "engine/text/shape_library.h"

namespace logt {
namespace {

std::vector<std::string> gTexts;
void CaughtText(int32_t, int32_t, const uint16_t* s, int32_t) {
  std::string t;
  for (uint16_t k = 1; s && k <= s[0]; ++k) t += char(s[k]);
  gTexts.push_back(t);
}

TEST_F(DlTest, ClockDisplaysOfALoggerShowItsNewestSample) {
  Layout({Dl{.number = 3}});
  Start();
  const uintptr_t saved = Engine.gqDrawText_H;
  Engine.gqDrawText_H = reinterpret_cast<uintptr_t>(&CaughtText);
  // Format 0 of each; source 1 with logger number 3, or the panel clock.
  auto shown = [](uint16_t type, bool logger) {
    std::array<uint8_t, CLOCK_DISPLAY_CONFIG_SIZE> cfg{};
    cfg[0] = uint8_t(type);
    const int32_t rect[4] = {0, 0, 199, 19};
    std::memcpy(cfg.data() + 44, rect, 16);
    cfg[42] = logger ? 1 : 0;
    cfg[43] = 3;
    gTexts.clear();
    if (type == OBJ_TIME_DISPLAY)
      Draw_TimeDisplay(cfg.data(), nullptr, DRAW_CONTENT);
    else
      Draw_DateDisplay(cfg.data(), nullptr, DRAW_CONTENT);
    return gTexts;
  };
  EXPECT_TRUE(shown(OBJ_TIME_DISPLAY, true).empty()) << "no sample yet";
  EXPECT_TRUE(shown(OBJ_DATE_DISPLAY, true).empty());

  Seconds(1, 5);  // samples up to 26 December 2026, 10:00:05
  SetClock(2026, 12, 26, 10, 0, 5);
  const std::vector<std::string> time = shown(OBJ_TIME_DISPLAY, false), date = shown(OBJ_DATE_DISPLAY, false);
  ASSERT_EQ(time.size(), 1u);
  ASSERT_EQ(date.size(), 1u);
  SetClock(2027, 3, 4, 13, 14, 15);
  EXPECT_NE(shown(OBJ_TIME_DISPLAY, false), time) << "the panel clock moved on";
  EXPECT_EQ(shown(OBJ_TIME_DISPLAY, true), time);
  EXPECT_EQ(shown(OBJ_DATE_DISPLAY, true), date);
  Engine.gqDrawText_H = saved;
}

}  // namespace
}  // namespace logt
