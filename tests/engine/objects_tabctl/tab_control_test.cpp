// The tab control on a written screen: its macros in order against a MacroTask played by a
// thread, and its touch rules through the kernel's touch ring.
#include "engine/objects/tab_control.h"

#include <cstring>

#include "engine/core/obj_dispatch.h"
#include "engine/core/project_tables.h"
#include "kq3_obj_tabpath.h"
#include "tabctl_env.h"

namespace {

using Log = std::vector<std::string>;

// Three tabs of 60 x 30 along the top of a 300 x 200 control; tab i's macros at 8 + 24 i (enter),
// 16 + 24 i (background, parameter 100 + i) and 24 + 24 i (leave) when `macros`.
kq3w::TabControlDesc ThreeTabs(bool macros) {
  kq3w::TabControlDesc d;
  d.rect = {10, 10, 309, 209};
  for (int i = 0; i < 3; ++i) {
    kq3w::TabDesc t;
    t.rect = {10 + 62 * i, 10, 69 + 62 * i, 39};
    if (macros) {
      t.enterMacro = 8 + 24 * i, t.bkgMacro = 16 + 24 * i, t.leaveMacro = 24 + 24 * i;
      t.bkgParam = uint16_t(100 + i);
    }
    t.backRec = {0, 0, uint8_t(0x1F << i), 0, 0, 0};
    d.tabs.push_back(t);
  }
  return d;
}

FakeMacroTask* gMacros = nullptr;
void DrawNoted(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  Draw_TabControl(cfg, state, flags);
  char text[32];
  std::snprintf(text, sizeof text, "draw 0x%X", flags);
  if (gMacros && flags == 0x1100F) gMacros->Note(text);
}

class TabControlTest : public TabPathTest {
 protected:
  TabState& St() { return *reinterpret_cast<TabState*>(Obj(0).state); }
  int32_t Touch(ObjMethod m, int32_t x, int32_t y) { return ObjTouch(m, x, y, Obj(0)); }
};

TEST_F(TabControlTest, SwitchRunsStopLeaveEnterRedrawStartAndTheClosingPassStopsAndLeaves) {
  FakeMacroTask macros;
  gMacros = &macros;
  ASSERT_TRUE(OpenBase({kq3w::TabControlObject(ThreeTabs(true))}, std::vector<uint8_t>(96, 0)));
  ObjMethodTable.draw[OBJ_TAB_CONTROL] = DrawNoted;
  // Tab 0's enter macro ran to its end at Init, its background macro started with the first draw.
  EXPECT_EQ(macros.LogOf(2), (Log{"run 8", "bkg 16 100"}));
  EXPECT_EQ(St().firstDraw, 0);
  Redrawn();  // drawn again: the background macro is not started again
  EXPECT_EQ(St().firstDraw, 0);
  macros.Clear();
  Tap(10 + 62 * 2 + 5, 20);  // tab 2
  EXPECT_EQ(macros.LogOf(5), (Log{"kill 16", "run 24", "run 56", "draw 0x1100F", "bkg 64 102"}));
  EXPECT_EQ(St().current, 2);
  macros.Clear();
  ASSERT_EQ(OpenBaseScr(2, 0, 0, 0), 1);
  EXPECT_EQ(macros.Log(), (Log{"kill 64", "run 72"}));
  gMacros = nullptr;
}

TEST_F(TabControlTest, TouchRules) {
  ASSERT_TRUE(OpenBase({kq3w::TabControlObject(ThreeTabs(false))}));
  RedrawAllScrs();
  SetCurScrRec(Base());
  // The current tab does nothing.
  EXPECT_EQ(Touch(OBJM_TOUCH_DOWN, 20, 20), -1);
  EXPECT_EQ(St().pressed, 0);
  // Another tab highlights; sliding off the strip restores the current one.
  EXPECT_EQ(Touch(OBJM_TOUCH_DOWN, 80, 20), 0);
  EXPECT_EQ(St().highlighted, 1);
  EXPECT_EQ(Touch(OBJM_TOUCH_MOVE, 90, 25), 0);  // still on the strip
  EXPECT_EQ(Touch(OBJM_TOUCH_MOVE, 90, 120), 4);
  EXPECT_EQ(St().highlighted, 0);
  EXPECT_EQ(St().pressed, 0);
  EXPECT_EQ(St().current, 0);
  // Through the touch ring: a release off the strip after an uncancelled press still switches.
  Press(80, 20);
  Pen(TS_PEN_UP, 200, 150);
  EXPECT_EQ(St().current, 1);
  EXPECT_EQ(St().highlighted, 1);
  // A move off the strip cancels the press, so the release switches nothing.
  Press(150, 20);
  Pen(TS_PEN_MOVE, 150, 150);
  Pen(TS_PEN_UP, 150, 150);
  EXPECT_EQ(St().current, 1);
}

TEST_F(TabControlTest, NoTabsTakeNoTouchesAndTheCountStaysInsideTheImage) {
  kq3w::TabControlDesc none = ThreeTabs(false);
  none.tabs.clear();
  ASSERT_TRUE(OpenBase({kq3w::TabControlObject(none)}));
  RedrawAllScrs();
  SetCurScrRec(Base());
  EXPECT_EQ(Touch(OBJM_TOUCH_DOWN, 20, 20), -1);
  EXPECT_EQ(Touch(OBJM_TOUCH_UP, 20, 20), 0);
  EXPECT_EQ(St().current, 0);
  // A header that claims 255 tabs with room for one record before the image ends.
  const kq3::LeView body = CurrentProjectMem().Body();
  auto* end = const_cast<uint8_t*>(body.data()) + body.size();
  uint8_t* cfg = end - TAB_CONTROL_CONFIG_SIZE - TAB_REC_SIZE - 10;
  std::vector<uint8_t> keep(cfg, end);
  std::memset(cfg, 0, TAB_CONTROL_CONFIG_SIZE);
  cfg[82] = 255;
  EXPECT_EQ(TabCount(cfg), 1u);
  std::memcpy(cfg, keep.data(), keep.size());
}

}  // namespace
