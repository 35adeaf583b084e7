// The demo's recipe tables screen (31) as the renderer draws it from the built demo project, on
// the demo's recipe block with values written into it: the row table with its current recipe
// selected, the field-row table and the form, as opened and after scrolling from the keys' and
// bars' commands, each compared with its golden picture by hash.
#include <string>

#include "../objects_demo/demo_screen_fixture.h"
#include "engine/objects/recipe_table.h"
#include "support/frame_hash.h"

namespace {

constexpr uint16_t kRecipeScreen = 31;
constexpr int kRows = 0, kColumns = 3, kForm = 5;  // the tables' indexes on the screen

class DemoRecipeTable : public DemoScreenTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OpenDemoScreen(kRecipeScreen));
    // The block's current record, as the screen's reads deliver it.
    for (int i : {kRows, kColumns, kForm}) {
      const uint16_t current = 2;
      const ObjEntry& e = base_->objs[i];
      ObjNotify(e.type, e.config, e.state, 1, &current, 2);
    }
  }
  void BeforeOpen() override {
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
  }
  void ExpectGolden(const std::string& name) {
    tsupport::CheckGoldenFrame(OBJECTS_DEMO_GOLDEN_DIR, name, demo_env::DrawWholeDisplay(W, H));
  }
  void Scroll(int index, int32_t command) {
    const ObjEntry& e = base_->objs[index];
    ObjMethodTable.scroll[e.type](command, e.config, e.state, 0);
  }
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
