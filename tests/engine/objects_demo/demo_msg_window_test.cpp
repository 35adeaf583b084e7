// The standard message windows as the writer adds them to the built demo, drawn by the renderer
// with their displays showing the words' values, their captions and OK buttons, compared with
// their golden pictures by hash: the file-action window 8012 (message number, system word 224;
// progress, word 223) and the system message window 8014 (message number, word 227; value,
// word 254).
#include <iterator>
#include <string>

#include "../objects_demo/demo_screen_fixture.h"
#include "engine/core/obj_dispatch.h"
#include "engine/objects/numeric_entry.h"
#include "engine/objects/obj_conventions.h"
#include "engine/objects/screen_button.h"
#include "support/frame_hash.h"

namespace {

constexpr int kMessage = 1, kSecond = 3, kOk = 4;

class DemoMsgWindow : public DemoScreenTest {};

TEST_F(DemoMsgWindow, EachShowsItsMessageNumberAndItsSecondWord) {
  const struct {
    uint16_t window, okType, message, second;
    const char* golden;
  } cases[] = {{8012, OBJ_SCREEN_BUTTON, 34, 50, "msg_window_8012"}, {8014, OBJ_SCREEN_BUTTON, 22, 1, "msg_window_8014"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window);
    ASSERT_NO_FATAL_FAILURE(OpenDemoScreen(c.window));
    ASSERT_EQ(base_->objCount, 5u);
    EXPECT_EQ(base_->objs[kMessage].type, OBJ_NUMERIC_DISPLAY);
    EXPECT_EQ(base_->objs[kSecond].type, OBJ_NUMERIC_DISPLAY);
    EXPECT_EQ(base_->objs[kOk].type, c.okType);
    Notify(kMessage, EV_DATA, &c.message, 2);
    Notify(kSecond, EV_DATA, &c.second, 2);
    tsupport::CheckGoldenFrame(OBJECTS_DEMO_GOLDEN_DIR, c.golden, demo_env::DrawWholeDisplay(W, H));
    if (&c != &cases[std::size(cases) - 1]) TearDown();  // the fixture ends the last one
  }
}

}  // namespace
