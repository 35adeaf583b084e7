// The standard file-action message window 8012 as the writer adds it to the built demo, drawn by
// the renderer: its message number (system word 224) and progress (word 223) displays showing
// the words' values, its captions and its OK button, compared with its golden picture by hash.
#include <string>

#include "../objects_demo/demo_screen_fixture.h"
#include "engine/core/obj_dispatch.h"
#include "engine/objects/numeric_entry.h"
#include "engine/objects/obj_conventions.h"
#include "support/frame_hash.h"

namespace {

constexpr int kMessage = 1, kProgress = 3, kOk = 4;

class DemoMsgWindow : public DemoScreenTest {};

TEST_F(DemoMsgWindow, ShowsTheMessageNumberAndTheProgress) {
  ASSERT_NO_FATAL_FAILURE(OpenDemoScreen(8012));
  ASSERT_EQ(base_->objCount, 5u);
  EXPECT_EQ(base_->objs[kMessage].type, OBJ_NUMERIC_DISPLAY);
  EXPECT_EQ(base_->objs[kProgress].type, OBJ_NUMERIC_DISPLAY);
  EXPECT_EQ(base_->objs[kOk].type, OBJ_BIT_BUTTON);
  const uint16_t message = 34, progress = 50;
  Notify(kMessage, EV_DATA, &message, 2);
  Notify(kProgress, EV_DATA, &progress, 2);
  tsupport::CheckGoldenFrame(OBJECTS_DEMO_GOLDEN_DIR, "msg_window_8012", demo_env::DrawWholeDisplay(W, H));
}

}  // namespace
