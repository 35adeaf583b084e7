// The demo's Messages screen (22) from the built demo project, drawn by the renderer through the
// real graphics library on a headless display: with its values, paged down by presses on its
// scroll buttons, and its blinking state in both phases, each compared with its golden picture.
#include <cstdlib>
#include <string>

#include "../core_screens/screen_env.h"
#include "../objects_demo/demo_screen_env.h"
#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/project_tables.h"
#include "engine/core/renderer.h"
#include "engine/core/scr_current.h"
#include "engine/objects/message_display.h"
#include "engine/objects/obj_conventions.h"
#include "engine/objects/scroll_bar.h"
#include "engine/objects/scroll_buttons.h"
#include "engine/text/project_libraries.h"
#include "engine/text/string_table.h"
#include "graphics/gq_api.h"
#include "graphics/gq_pic.h"
#include "graphics/gq_text.h"
#include "platform/display.h"
#include "support/frame_hash.h"
#include "support/headless_glib.h"

namespace {

constexpr int32_t W = 800, H = 480;
constexpr uint16_t kMessagesScreen = 22;
// The screen's entries.
constexpr int kPaged = 0, kButtons = 1, kBar = 2, kStates = 3, kSideways = 4, kUpwards = 5;

// Opens the screen record directly and calls the objects' touch and tick methods itself, so no
// input routing runs. The test has to set pressed by hand for that reason.
class DemoMessages : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // The display must be open before the library is bound and the project loaded, as both steps
    // build on it.
    ASSERT_NO_FATAL_FAILURE(glib_.Open(W, H, 16));
    ASSERT_TRUE(gq.ddReady);
    demo_env::BindDemoGlib();
    InstallRendererSeams();
    ASSERT_TRUE(demo_env::LoadDemoProject([&](const std::string& p) { return LoadFile(p); }, W, H));
    RegisterObjectTypes();
    base_ = Open(0, kMessagesScreen);
    base_->client = {0, 0, W - 1, H - 1};
    base_->outer = base_->client;
    base_->pressed = NO_ENTRY;
    // Both current-screen pointers name this record; TearDown clears the first before the base
    // fixture goes.
    SetCurrentScr(base_);
    SetCurScrRec(base_);
  }
  void TearDown() override {
    SetCurrentScr(nullptr);
    SetPanelSeam(nullptr);
    ResetProjectTextTables();
    ScreenTest::TearDown();
    // The engine's pointers are emptied before the library closes, so none is left pointing into a
    // closed one.
    Engine = EnginePointers{};
    glib_.Close();
  }
  // Draws the whole screen, copies it to the display and returns the frame as presented, so the
  // copy is tested along with the drawing.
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
    const std::string dir = MSGDISP_GOLDEN_DIR, hex = tsupport::FrameHashHex(f);
    // With this variable set the picture is saved and its hash printed, and nothing is compared.
    // The hash file is not rewritten here.
    if (std::getenv("TAVREL_UPDATE_GOLDEN")) {
      ASSERT_TRUE(plat::SavePng(f, dir + "/" + name + ".png"));
      printf("%s %s\n", name.c_str(), hex.c_str());
      return;
    }
    EXPECT_EQ(hex, tsupport::GoldenHash(dir + "/hashes.txt", name)) << name;
  }
  void Deliver(int index, uint16_t value) {
    const ObjEntry& e = base_->objs[index];
    ObjNotify(e.type, e.config, e.state, 1, &value, 2);
  }
  // The cast is unchecked: T must be the state type of the object at that index.
  template <typename T>
  T& StateOf(int index) {
    return *reinterpret_cast<T*>(base_->objs[index].state);
  }
  tsupport::HeadlessGlib glib_;
  ScrRec* base_ = nullptr;
};

TEST_F(DemoMessages, PagedByItsButtonsAndBlinking) {
  for (int i : {kPaged, kSideways, kUpwards}) Deliver(i, 0);
  Deliver(kStates, 2);  // the blinking state
  ASSERT_EQ(StateOf<MessageDisplayState>(kStates).blink, 1);
  ASSERT_EQ(StateOf<MessageDisplayState>(kPaged).lineCount, 25);
  // Twelve ticks each for these two entries, so their picture is taken at a fixed point of their
  // movement.
  for (int t = 0; t < 12; ++t)
    for (int i : {kSideways, kUpwards}) ObjTick(base_->objs[i], TICK_100MS);
  ExpectGolden(DrawAll(), "messages_shown");
  // Page down: pressed, drawn with the pressed look, released.
  const ObjEntry& b = base_->objs[kButtons];
  ASSERT_EQ(TouchDown_ScrollButtons(400, 200, b.config, b.state), 0);
  // The pressed look is drawn from this field, which the direct touch call does not set.
  base_->pressed = kButtons;
  // The page moves on the press, not on the release, and the scroll bar follows to the same line.
  EXPECT_EQ(StateOf<MessageDisplayState>(kPaged).firstLine, 10);
  EXPECT_EQ(StateOf<ScrollBarState>(kBar).position, 10);
  ExpectGolden(DrawAll(), "messages_page_down_pressed");
  EXPECT_EQ(TouchUp_ScrollButtons(400, 200, b.config, b.state), 9);
  base_->pressed = NO_ENTRY;
  ASSERT_EQ(TouchDown_ScrollButtons(400, 200, b.config, b.state), 0);
  EXPECT_EQ(TouchUp_ScrollButtons(400, 200, b.config, b.state), 9);
  EXPECT_EQ(StateOf<MessageDisplayState>(kPaged).firstLine, 15);
  const plat::Frame last = DrawAll();
  ExpectGolden(last, "messages_last_page");
  // The blink-off tick hides the state's look, the blink-on tick brings it back.
  EXPECT_EQ(ObjTick(base_->objs[kStates], TICK_BLINK_OFF), REDRAW_VALUE);
  const plat::Frame off = DrawAll();
  // Compared directly with the frame before, so the blink must change the picture whatever the
  // golden hash says.
  EXPECT_NE(tsupport::FrameHashHex(off), tsupport::FrameHashHex(last));
  ExpectGolden(off, "messages_blink_off");
  EXPECT_EQ(ObjTick(base_->objs[kStates], TICK_BLINK_ON), REDRAW_VALUE);
  // The blink-on frame must equal the earlier one exactly, so it needs no golden picture of its
  // own.
  EXPECT_EQ(tsupport::FrameHashHex(DrawAll()), tsupport::FrameHashHex(last));
}

}  // namespace
