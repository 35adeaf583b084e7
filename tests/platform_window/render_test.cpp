// One dialog with every kind of control, drawn headless on the panel display and compared with
// a picture that was checked by eye once (golden/gallery.png; TAVREL_UPDATE_GOLDEN=1 rewrites it).
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/display.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "platform/ui_driver.h"
#include "platform_display/test_env.h"
#include "platform_window/gallery.h"
#include "platform_window/ui_env.h"

namespace {

using namespace plat;
using tavrel_test::ScopedEnv;

uint64_t Fnv1a(const Frame& f) {
  uint64_t h = 1469598103934665603ull;
  for (uint32_t p : f.pixels)
    for (int i = 0; i < 4; ++i) {
      h ^= (p >> (8 * i)) & 0xFF;
      h *= 1099511628211ull;
    }
  return h;
}

TEST(WindowRendering, EveryKindOfControlDrawnHeadlessMatchesTheGoldenPicture) {
  ScopedEnv display("TAVREL_HMI_DISPLAY", "headless");
  ScopedEnv snapshot("TAVREL_HMI_SNAPSHOT", nullptr);
  ASSERT_NE(tavrel_test::LoadStrres(), nullptr);
  SetResourceModule(tavrel_test::LoadStrres());
  CloseDisplay();
  ASSERT_TRUE(SetDisplayMode({800, 480, 32}));
  ASSERT_EQ(OpenDisplay(), PresenterKind::Headless);

  tavrel_test::ShownGallery shown;
  HWND w = ui::WaitForWindow(u"Gallery");
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(ui::WaitIdle(w));
  Frame frame;
  ASSERT_TRUE(GetPresentedFrame(&frame));
  ASSERT_EQ(frame.width, 800u);

  const std::string golden = std::string(TAVREL_WINDOW_GOLDEN) + "/gallery.png";
  if (const char* update = std::getenv("TAVREL_UPDATE_GOLDEN"); update && *update == '1') {
    ASSERT_TRUE(SavePng(frame, golden));
    GTEST_SKIP() << "golden picture written: look at it before committing";
  }
  Frame expected;
  ASSERT_TRUE(LoadPng(golden, &expected)) << golden;
  ASSERT_EQ(expected.width, frame.width);
  ASSERT_EQ(expected.height, frame.height);
  size_t differ = 0;
  for (size_t i = 0; i < frame.pixels.size(); ++i) differ += frame.pixels[i] != expected.pixels[i];
  if (differ) SavePng(frame, ::testing::TempDir() + "gallery-frame.png");
  EXPECT_EQ(differ, 0u) << "written to " << ::testing::TempDir() << "gallery-frame.png; hash " << std::hex << Fnv1a(frame) << " expected " << Fnv1a(expected);

  CloseDisplay();
}

}  // namespace
