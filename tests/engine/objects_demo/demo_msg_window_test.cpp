// The standard message windows as the writer adds them to the built demo, drawn by the renderer
// with their displays showing the words' values, their captions and OK buttons, compared with
// their golden pictures by hash: the file-action window 8012 (message number, system word 224;
// progress, word 223) and the system message window 8014 (message number, word 227; value,
// word 254).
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

TEST_F(DemoMsgWindow, FileActionWindowShowsTheMessageNumberAndTheProgress) {
  ASSERT_NO_FATAL_FAILURE(OpenDemoScreen(8012));
  ASSERT_EQ(base_->objCount, 5u);
  EXPECT_EQ(base_->objs[kMessage].type, OBJ_NUMERIC_DISPLAY);
  EXPECT_EQ(base_->objs[kSecond].type, OBJ_NUMERIC_DISPLAY);
  EXPECT_EQ(base_->objs[kOk].type, OBJ_BIT_BUTTON);
  const uint16_t message = 34, progress = 50;
  Notify(kMessage, EV_DATA, &message, 2);
  Notify(kSecond, EV_DATA, &progress, 2);
  tsupport::CheckGoldenFrame(OBJECTS_DEMO_GOLDEN_DIR, "msg_window_8012", demo_env::DrawWholeDisplay(W, H));
}

TEST_F(DemoMsgWindow, SystemMessageWindowShowsTheMessageNumberAndItsValue) {
  ASSERT_NO_FATAL_FAILURE(OpenDemoScreen(8014));
  ASSERT_EQ(base_->objCount, 5u);
  EXPECT_EQ(base_->objs[kMessage].type, OBJ_NUMERIC_DISPLAY);
  EXPECT_EQ(base_->objs[kSecond].type, OBJ_NUMERIC_DISPLAY);
  EXPECT_EQ(base_->objs[kOk].type, OBJ_SCREEN_BUTTON);
  const uint16_t message = 22, value = 1;
  Notify(kMessage, EV_DATA, &message, 2);
  Notify(kSecond, EV_DATA, &value, 2);
  tsupport::CheckGoldenFrame(OBJECTS_DEMO_GOLDEN_DIR, "msg_window_8014", demo_env::DrawWholeDisplay(W, H));
}

}  // namespace
