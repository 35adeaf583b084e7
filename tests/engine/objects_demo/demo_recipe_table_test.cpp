// The demo's recipe tables screen (31) as the renderer draws it from the built demo project, on
// the demo's recipe block with values written into it: the row table with its current recipe
// selected, the field-row table and the form, as opened and after scrolling from the keys' and
// bars' commands, each compared with its golden picture by hash.
#include <cstdlib>
#include <string>

#include "../core_screens/screen_env.h"
#include "../objects_demo/demo_screen_env.h"
#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/project_tables.h"
#include "engine/core/rcp_memory.h"
#include "engine/core/renderer.h"
#include "engine/core/scr_manager.h"
#include "engine/objects/recipe_table.h"
#include "engine/text/glyph_tables.h"
#include "engine/text/project_libraries.h"
#include "engine/text/string_table.h"
#include "graphics/gq_api.h"
#include "graphics/gq_state.h"
#include "platform/display.h"
#include "support/frame_hash.h"
#include "support/headless_glib.h"

namespace {

constexpr int32_t W = 800, H = 480;
constexpr uint16_t kRecipeScreen = 31;
constexpr int kRows = 0, kColumns = 3, kForm = 5;  // the tables' indexes on the screen

class DemoRecipeTable : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(glib_.Open(W, H, 16));
    ASSERT_TRUE(gq.ddReady);
    demo_env::BindDemoGlib();
    demo_env::UseBuiltinFonts();
    InstallRendererSeams();
    ASSERT_TRUE(demo_env::LoadDemoProject([&](const std::string& p) { return LoadFile(p); }, W, H));
    RegisterObjectTypes();
    // The start sequence's steps the screen needs: the project's glyph fonts and recipe memory.
    SetUpFontTable(CurrentProjectMem().Body(), CurrentProjectMem().BodyU32(3088));
    ClearRcpMemory(1);
    // The values the screen's open macro writes: per record a scaled number, a BCD number, an
    // 8-bit text and a two-letter Cyrillic text in the project's glyph font.
    uint16_t* buf = GetRcpBlockBuf(0);
    ASSERT_NE(buf, nullptr);
    for (uint16_t r = 0; r < 10; ++r) {
      uint16_t* w = buf + 16 * r;
      w[0] = uint16_t(37 * r + 5);
      w[2] = uint16_t(0x1200 + r);
      w[4] = 0x6352, w[5] = uint16_t((0x30 + r) << 8 | 0x70);
      w[8] = 0x416, w[9] = uint16_t(0x410 + r);
    }
    base_ = Open(0, kRecipeScreen);
    base_->client = {0, 0, W - 1, H - 1};
    base_->outer = base_->client;
    base_->pressed = NO_ENTRY;
    SetCurScrRec(base_);
    // The block's current record, as the screen's reads deliver it.
    for (int i : {kRows, kColumns, kForm}) {
      const ObjEntry& e = base_->objs[i];
      const uint16_t current = 2;
      ObjNotify(e.type, e.config, e.state, 1, &current, 2);
    }
  }
  void TearDown() override {
    SetCurScrRec(nullptr);
    SetPanelSeam(nullptr);
    ResetProjectTextTables();
    ScreenTest::TearDown();
    Engine = EnginePointers{};
    glib_.Close();
  }
  void ExpectGolden(const std::string& name) {
    tsupport::CheckGoldenFrame(OBJECTS_DEMO_GOLDEN_DIR, name, demo_env::DrawWholeDisplay(W, H));
  }
  void Scroll(int index, int32_t command) {
    const ObjEntry& e = base_->objs[index];
    ObjMethodTable.scroll[e.type](command, e.config, e.state, 0);
  }
  tsupport::HeadlessGlib glib_;
  ScrRec* base_ = nullptr;
};

TEST_F(DemoRecipeTable, OpenedThenScrolled) {
  ASSERT_GE(base_->objCount, 7u);
  EXPECT_EQ(base_->objs[kRows].type, OBJ_RECIPE_TABLE);
  const auto* rows = reinterpret_cast<const RecipeTableState*>(base_->objs[kRows].state);
  EXPECT_EQ(rows->selRecipe, 2);
  EXPECT_NE(rows->vBarCfg, nullptr);  // the bars bound themselves at the screen's open
  EXPECT_NE(rows->hBarCfg, nullptr);
  ExpectGolden("recipe_tables_opened");
  Scroll(kRows, 0x8004);  // page down
  Scroll(kRows, 0x4017);  // one column right
  Scroll(kColumns, 0x4018);
  Scroll(kForm, 0x4017);
  EXPECT_EQ(rows->firstRow, 4);
  EXPECT_EQ(rows->firstColumn, 1);
  ExpectGolden("recipe_tables_scrolled");
}

}  // namespace
