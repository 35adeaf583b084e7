// The demo's shapes screen (4) as the renderer draws it from the built demo project: as opened
// and on a blink-on tick, each compared with its golden picture by hash.
#include <cstdlib>
#include <string>

#include "../core_screens/screen_env.h"
#include "../objects_demo/demo_screen_env.h"
#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/project_tables.h"
#include "engine/core/renderer.h"
#include "engine/text/project_libraries.h"
#include "engine/text/string_table.h"
#include "graphics/gq_api.h"
#include "graphics/gq_pic.h"
#include "graphics/gq_text.h"
#include "platform/display.h"
#include "support/frame_hash.h"
#include "support/headless_glib.h"

namespace {

// Opens one demo screen on a headless 800 x 480 display and checks its picture twice, before and
// after a single tick is sent to its objects. The fixture builds the environment and opens the
// screen into base_, which the test then ticks directly. Each picture is a full redraw reduced to
// a hash and looked up by name in the golden list.
constexpr int32_t W = 800, H = 480;
constexpr uint16_t kShapesScreen = 5;

class DemoShapes : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(glib_.Open(W, H, 16));
    ASSERT_TRUE(gq.ddReady);
    demo_env::BindDemoGlib();
    InstallRendererSeams();
    ASSERT_TRUE(demo_env::LoadDemoProject([&](const std::string& p) { return LoadFile(p); }, W, H));
    RegisterObjectTypes();
    base_ = Open(0, kShapesScreen);
    // Corners are inclusive, so the panel spans 0..799 by 0..479.
    base_->client = {0, 0, W - 1, H - 1};
    base_->outer = base_->client;
    base_->pressed = NO_ENTRY;
  }
  void TearDown() override {
    SetPanelSeam(nullptr);
    ResetProjectTextTables();
    ScreenTest::TearDown();
    Engine = EnginePointers{};
    glib_.Close();
  }
  // Draws into the back buffer, so the copy must come before the frame is read back or it would
  // miss this redraw.
  plat::Frame DrawAll() {
    gqSetDrawingMode(1);
    RedrawUnderArea({0, 0, W - 1, H - 1});
    CopyBackToDisplay({0, 0, W - 1, H - 1});
    gqResetDrawingMode();
    plat::Frame f;
    EXPECT_TRUE(plat::GetPresentedFrame(&f));
    return f;
  }
  void ExpectGolden(const plat::Frame& f, const std::string& name) {
    const std::string dir = OBJECTS_DEMO_GOLDEN_DIR, hex = tsupport::FrameHashHex(f);
    // With this variable set, even to an empty value, the picture is saved and its hash printed,
    // but nothing is compared; hashes.txt is not written here.
    if (std::getenv("OBJECTS_DEMO_UPDATE_GOLDEN")) {
      ASSERT_TRUE(plat::SavePng(f, dir + "/" + name + ".png"));
      printf("%s %s\n", name.c_str(), hex.c_str());
      return;
    }
    EXPECT_EQ(hex, tsupport::GoldenHash(dir + "/hashes.txt", name)) << name;
  }
  tsupport::HeadlessGlib glib_;
  ScrRec* base_ = nullptr;
};

TEST_F(DemoShapes, AsOpenedAndOnABlinkOnTick) {
  const plat::Frame opened = DrawAll();
  ExpectGolden(opened, "shapes_opened");
  // The blink-on tick to the screen's timer objects: the blinking circle takes colour set 1.
  int redraws = 0;
  SetCurScrRec(base_);
  // The tick's redraw answer is only counted, not applied; the full redraw below brings the new
  // state to the display.
  for (uint32_t i = 0; i < base_->objCount; ++i)
    if (ObjTick(base_->objs[i], 0x110) != 0) ++redraws;
  EXPECT_EQ(redraws, 1);
  const plat::Frame blinked = DrawAll();
  // Compares the two frames directly, so an unchanged picture fails even while goldens are being
  // updated.
  EXPECT_NE(tsupport::FrameHashHex(blinked), tsupport::FrameHashHex(opened));
  ExpectGolden(blinked, "shapes_blink_on");
}

}  // namespace
