// The demo's tab and path screen (34) from the built demo project, drawn through the real
// graphics library headless with MacroTask played by a thread: as opened (the picture tab
// control's current tab, whose shape has no pressed picture, white), with a touch held on
// tab 2, after its release, and with a path loaded from panel memory.
#include <cstring>
#include <memory>

#include "../objects_demo/demo_screen_env.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/project_tables.h"
#include "engine/core/renderer.h"
#include "engine/macro/mcr.h"
#include "engine/objects/path_view.h"
#include "engine/objects/tab_control.h"
#include "tabctl_env.h"

namespace {

constexpr int32_t kW = 800, kH = 480;
constexpr uint16_t kTabScreen = 34;

class DemoTabs : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(glib_.Open(kW, kH, 16));
    ASSERT_TRUE(gq.ddReady);
    demo_env::BindDemoGlib({{&EnginePointers::gqDrawArcAA, demo_env::Word(gqDrawArcAA)}});
    InstallRendererSeams();
    ASSERT_TRUE(demo_env::LoadDemoProject([&](const std::string& p) { return LoadFile(p); }, kW, kH));
    RegisterObjectTypes();
    macros_ = std::make_unique<FakeMacroTask>();
    base_ = Open(0, kTabScreen);
    ASSERT_NE(base_, nullptr);
    base_->client = {0, 0, kW - 1, kH - 1};
    base_->outer = base_->client;
    base_->pressed = NO_ENTRY;
  }
  void TearDown() override {
    if (base_) Close(0);
    macros_.reset();
    SetPanelSeam(nullptr);
    ResetProjectTextTables();
    ScreenTest::TearDown();
    Engine = EnginePointers{};
    glib_.Close();
  }
  template <typename F>
  plat::Frame Drawn(F draw) {
    gqSetDrawingMode(1);
    draw();
    CopyBackToDisplay({0, 0, kW - 1, kH - 1});
    gqResetDrawingMode();
    plat::Frame f;
    EXPECT_TRUE(plat::GetPresentedFrame(&f));
    return f;
  }
  plat::Frame DrawAll() {
    return Drawn([] { RedrawUnderArea({0, 0, kW - 1, kH - 1}); });
  }
  void ExpectGolden(const plat::Frame& f, const std::string& name) {
    const std::string dir = TABCTL_GOLDEN_DIR, hex = tsupport::FrameHashHex(f);
    if (std::getenv("TAVREL_UPDATE_GOLDEN")) {
      ASSERT_TRUE(plat::SavePng(f, dir + "/" + name + ".png"));
      std::printf("%s %s\n", name.c_str(), hex.c_str());
      return;
    }
    EXPECT_EQ(hex, tsupport::GoldenHash(dir + "/hashes.txt", name)) << name;
  }
  tsupport::HeadlessGlib glib_;
  std::unique_ptr<FakeMacroTask> macros_;
  ScrRec* base_ = nullptr;
};

TEST_F(DemoTabs, TabsPressedReleasedAndAPath) {
  ASSERT_EQ(base_->objs[0].type, OBJ_TAB_CONTROL);
  ASSERT_EQ(macros_->Log().size(), 1u);  // tab 0's enter macro ran at Init
  ExpectGolden(DrawAll(), "tabs_opened");
  SetCurScrRec(base_);
  ASSERT_EQ(ObjTouch(OBJM_TOUCH_DOWN, 350, 40, base_->objs[0]), 0);
  // What PanelTask does with answer 0: the control drawn with flags 8 (its tabs only).
  ExpectGolden(Drawn([&] { DrawObj(base_, 0, 0x8); }), "tabs_pressed");
  ObjTouch(OBJM_TOUCH_UP, 350, 40, base_->objs[0]);
  const std::vector<std::string> log = macros_->LogOf(4);
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[1].rfind("run ", 0), 0u);  // tab 0's leave macro
  EXPECT_EQ(log[2].rfind("run ", 0), 0u);  // tab 2's enter macro
  EXPECT_EQ(log[3].substr(log[3].size() - 4), " 500");  // tab 2's background macro and its parameter
  ExpectGolden(DrawAll(), "tabs_released");

  // A path of four elements written into panel memory (w0:160), loaded on the bit's rise.
  const PathElement path[] = {{1, 0xF800, {20, 20, 240, 20, -1, 0}},
                              {2, 0x07E0, {130, 120, 190, 120, 130, 60}},
                              {3, 0xFFE0, {70, 160, 40, 0, 0, 0}},
                              {0, 0xFFFF, {230, 200, 0, 0, 0, 0}}};
  uint16_t* cells = GetMcrOperandSpan(0, 0, 160).cell;
  ASSERT_NE(cells, nullptr);
  const uint16_t n = 4;
  std::memcpy(cells, &n, 2);
  std::memcpy(cells + 1, path, sizeof path);
  ObjEntry& view = base_->objs[2];
  for (const uint16_t bits : {0, 1}) ObjNotify(75, view.config, view.state, 6, &bits, 2);
  ASSERT_NE(PathSlotEntry(0), nullptr);
  EXPECT_NE(*PathSlotEntry(0), 0u);
  ExpectGolden(DrawAll(), "tabs_path");
}

}  // namespace
