// The demo's recipes screen (30) as the renderer draws it from the built demo project: the
// sorted list of the demo block's ten glyph-font names (two equal, two empty) with its scroll
// bar and the drop-down box, before the first current-record value, after it, and after a
// rename in block memory moves an item, each compared with its golden picture by hash.
#include <string>

#include "../objects_demo/demo_screen_fixture.h"
#include "engine/objects/recipe_selector.h"
#include "support/frame_hash.h"

namespace {

constexpr uint16_t kRecipesScreen = 30;
constexpr int kList = 0, kBox = 2;  // the selectors' indexes on the screen

class DemoRecipeSelector : public DemoScreenTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenDemoScreen(kRecipesScreen)); }
  void BeforeOpen() override {
    // The two-letter names in the project's glyph font that the screen's open macro writes into
    // the name field (words 8-9): records 1 and 3 equal, 4 and 7 empty.
    const uint16_t names[10][2] = {{0x416, 0x413}, {0x410, 0x411}, {0x416, 0x410}, {0x410, 0x411}, {0, 0},
                                   {0x412, 0x410}, {0x414, 0x415}, {0, 0},         {0x417, 0x418}, {0x411, 0x410}};
    for (uint16_t r = 0; r < 10; ++r) SetName(r, names[r][0], names[r][1]);
  }
  static void SetName(uint16_t record, uint16_t first, uint16_t second) {
    uint16_t* buf = GetRcpBlockBuf(0);
    ASSERT_NE(buf, nullptr);
    buf[16 * record + 8] = first, buf[16 * record + 9] = second;
  }
  void ExpectGolden(const std::string& name) {
    tsupport::CheckGoldenFrame(OBJECTS_DEMO_GOLDEN_DIR, name, demo_env::DrawWholeDisplay(W, H));
  }
};

TEST_F(DemoRecipeSelector, OpenedCurrentThenRenamed) {
  ASSERT_GE(base_->objCount, 3u);
  ASSERT_EQ(base_->objs[kList].type, OBJ_RECIPE_SELECTOR_TYPE);
  ExpectGolden("recipe_selector_opened");
  // Record 3 (the second of the two equal names) becomes the current one: the list selects it, the box shows it.
  const uint16_t current = 3;
  Notify(kList, 1, &current, 2);
  Notify(kBox, 1, &current, 2);
  ExpectGolden("recipe_selector_current");
  // Record 9 is renamed in block memory to sort first: its item moves to the top of the list.
  SetName(9, 0x410, 0x410);
  RcpChangeMsg m{};
  m.block = 0, m.count = 2, m.record = 9, m.firstWord = 8;
  Notify(kList, 13, &m, sizeof m);
  ExpectGolden("recipe_selector_renamed");
}

}  // namespace
