// Scroll buttons beside a spy list on a written screen, touched through the kernel's touch ring.
#include <cstring>

#include "msgdisp_env.h"

namespace msgtest {
namespace {

// Up (code 3, a triangle), a toggle (code 6, a four-point arrow) and down (code 4, a triangle
// as the second polygon).
kq3w::ScrollButtonsDesc Buttons(uint16_t linked = 0) {
  kq3w::ScrollButtonsDesc d;
  d.rect = {260, 20, 300, 120};
  d.frameStyle = 1;
  d.lineColour = 0x0000;
  d.fillColour = 0xC618;
  d.arrowColour = 0x001F;
  d.linked = linked;
  d.buttons = {{{260, 20, 300, 50}, 3, {{270, 42}, {290, 42}, {280, 28}}, {}},
               {{260, 55, 300, 85}, 6, {{268, 62}, {292, 62}, {292, 78}, {268, 78}}, {}},
               {{260, 90, 300, 120}, 4, {}, {{270, 98}, {290, 98}, {280, 112}}}};
  return d;
}

class ScrollButtons : public MsgTest {
 protected:
  bool OpenGroup(const kq3w::ScrollButtonsDesc& d = Buttons(), std::vector<std::array<uint8_t, 8>> conds = {}) {
    return OpenWith(ButtonsObj(d, 64), std::move(conds));
  }
  bool OpenWith(kq3w::EngineObject buttons, std::vector<std::array<uint8_t, 8>> conds = {}) {
    return Open({ListObj({10, 20, 250, 219}, 0), std::move(buttons)}, std::move(conds));
  }
  ScrollButtonsState& Group() { return StateOf<ScrollButtonsState>(1); }
  void Tap(int32_t x, int32_t y) {
    plat::AdvanceVirtualClock(200);
    Pen(TS_PEN_DOWN, x, y);
    Pen(TS_PEN_UP, x, y);
  }
  // The polygons drawn with `count` points since the log was cleared.
  std::vector<PolyCall> PolysOf(int32_t count) {
    std::vector<PolyCall> out;
    for (const PolyCall& p : Polys())
      if (p.count == count) out.push_back(p);
    return out;
  }
  void Reset() {
    for (int s = 0; s < SCR_REC_COUNT; ++s) Close(s);
    ResetScrManager();
  }
};

TEST_F(ScrollButtons, TheCommandCarriesTheDirectionFlagByOffsets32And35) {
  struct Case {
    bool vertical, add;
    const char* sent;
  };
  for (const Case& c : {Case{true, true, "scroll 32771 0"}, Case{false, true, "scroll 16387 0"},
                        Case{true, false, "scroll 3 0"}}) {
    kq3w::ScrollButtonsDesc d = Buttons();
    d.vertical = c.vertical;
    d.addDirection = c.add;
    ASSERT_TRUE(OpenGroup(d));
    Spy().lines.clear();
    Tap(280, 35);
    EXPECT_EQ(Spy().lines, std::vector<std::string>{c.sent}) << c.sent;
    Reset();
  }
}

TEST_F(ScrollButtons, AHeldButtonRepeatsAfterSixTicksUntilReleasedOrLeft) {
  ASSERT_TRUE(OpenGroup());
  Spy().lines.clear();
  Pen(TS_PEN_DOWN, 280, 105);
  EXPECT_EQ(Spy().Count("scroll 32772 0"), 1u);
  EXPECT_EQ(Group().pressed, 2);
  Tick100(6);
  EXPECT_EQ(Spy().Count("scroll "), 1u);
  Tick100(1);
  EXPECT_EQ(Spy().Count("scroll "), 2u);
  Tick100(3);
  EXPECT_EQ(Spy().Count("scroll 32772 0"), 5u);
  Pen(TS_PEN_UP, 280, 105);
  EXPECT_EQ(Group().pressed, SCROLL_BUTTON_NONE);
  Tick100(10);
  EXPECT_EQ(Spy().Count("scroll "), 5u);
  // Moving off the button ends the press and its repeats; moving within keeps them.
  plat::AdvanceVirtualClock(200);
  Pen(TS_PEN_DOWN, 280, 30);
  Tick100(7);
  EXPECT_EQ(Spy().Count("scroll 32771 0"), 2u);
  Pen(TS_PEN_MOVE, 285, 45);
  Tick100(1);
  EXPECT_EQ(Spy().Count("scroll 32771 0"), 3u);
  Pen(TS_PEN_MOVE, 280, 52);  // between the buttons
  EXPECT_EQ(Group().pressed, SCROLL_BUTTON_NONE);
  Tick100(10);
  EXPECT_EQ(Spy().Count("scroll 32771 0"), 3u);
  Pen(TS_PEN_UP, 280, 52);
  EXPECT_EQ(Spy().Count("(not on"), 0u);
}

TEST_F(ScrollButtons, AToggleSendsOncePerPressAndFlipsItsArrowsMode) {
  ASSERT_TRUE(OpenGroup());
  for (int press = 1; press <= 3; ++press) {
    SCOPED_TRACE(press);
    Spy().lines.clear();
    Polys().clear();
    plat::AdvanceVirtualClock(200);
    Pen(TS_PEN_DOWN, 280, 70);
    Tick100(12);
    EXPECT_EQ(Spy().lines, std::vector<std::string>{"scroll 32774 0"});
    EXPECT_EQ(Group().toggle, press % 2);
    // Drawn pressed (the press itself redraws values only, which the group leaves): moved 2
    // pixels right and down, outlined after an odd count of presses.
    DrawObj(Base(), 1, 0x1100F);
    std::vector<PolyCall> p = PolysOf(4);
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p.back().mode, press % 2 ? 1 : 3);
    EXPECT_EQ(p.back().points, (std::vector<int16_t>{270, 64, 294, 64, 294, 80, 270, 80}));
    Polys().clear();
    Pen(TS_PEN_UP, 280, 70);
    p = PolysOf(4);
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p.back().points, (std::vector<int16_t>{268, 62, 292, 62, 292, 78, 268, 78}));
    // The other buttons are no toggles: always filled.
    for (const PolyCall& q : PolysOf(3)) EXPECT_EQ(q.mode, 3);
  }
}

TEST_F(ScrollButtons, ThePressedButtonsArrowsMoveButTheOthersStay) {
  ASSERT_TRUE(OpenGroup());
  Pen(TS_PEN_DOWN, 280, 35);
  Polys().clear();
  DrawObj(Base(), 1, 0x1100F);
  const std::vector<PolyCall> p = PolysOf(3);
  ASSERT_EQ(p.size(), 2u);  // up pressed, down not
  EXPECT_EQ(p[0].points, (std::vector<int16_t>{272, 44, 292, 44, 282, 30}));
  EXPECT_EQ(p[1].points, (std::vector<int16_t>{270, 98, 290, 98, 280, 112}));
  Pen(TS_PEN_UP, 280, 35);
}

TEST_F(ScrollButtons, TheListHidesAndShowsTheGroupWhateverItsOwnRecordSays) {
  // A visibility record without security: hidden until its control data, which never comes.
  kq3w::ScrollButtonsDesc d = Buttons();
  d.visibility = 1;
  ASSERT_TRUE(OpenGroup(d, {{}, {0, 1, 0, 0, 0, 0, 0, 0}}));
  EXPECT_EQ(Group().visible, 0);
  Spy().lines.clear();
  Tap(280, 35);
  EXPECT_EQ(Spy().Count("scroll "), 0u);
  SetCurScrRec(Base());
  ApplyRedrawKind(16, 0, &Base()->objs[0], FindScrOrderIndex(0));
  EXPECT_EQ(Group().visible, 1);
  Tap(280, 35);
  EXPECT_EQ(Spy().Count("scroll "), 1u);
  SetCurScrRec(Base());
  ApplyRedrawKind(15, 0, &Base()->objs[0], FindScrOrderIndex(0));
  EXPECT_EQ(Group().visible, 0);
  EXPECT_EQ(TouchDown_ScrollButtons(280, 35, Cfg(1), Base()->objs[1].state), -1);
  // Told by a list whose next entry is not a group, that entry is left alone.
  std::vector<uint8_t> before(Base()->objs[0].state, Base()->objs[0].state + sizeof(ListState));
  EXPECT_EQ(Notify_ScrollButtons(Cfg(0), Base()->objs[0].state, 16, nullptr, 0), 0);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), Base()->objs[0].state));
}

TEST_F(ScrollButtons, AValueOnlyRedrawLeavesTheGroupAlone) {
  ASSERT_TRUE(OpenGroup());
  Polys().clear();
  DrawObj(Base(), 1, 0x8);
  EXPECT_TRUE(Polys().empty());
  DrawObj(Base(), 1, 0x1100F);
  EXPECT_EQ(Polys().size(), 3u);
}

// The project's linked index and point counts are not trusted.
TEST_F(ScrollButtons, ALinkOutsideTheListSendsNothingAndPointCountsAreCut) {
  kq3w::EngineObject o = ButtonsObj(Buttons(7), 64);
  o.config[SCROLL_BUTTONS_CONFIG_SIZE + 18] = 9;                               // first polygon
  o.config[SCROLL_BUTTONS_CONFIG_SIZE + 2 * SCROLL_BUTTON_REC_BYTES + 19] = 200;  // second polygon
  ASSERT_TRUE(OpenWith(o));
  Spy().lines.clear();
  Polys().clear();
  Pen(TS_PEN_DOWN, 280, 35);
  EXPECT_EQ(Group().pressed, 0);
  Tick100(10);
  Pen(TS_PEN_UP, 280, 35);
  EXPECT_EQ(Spy().Count("scroll "), 0u);
  ASSERT_FALSE(Polys().empty());
  for (const PolyCall& p : Polys()) EXPECT_LE(p.count, 4);
  EXPECT_FALSE(PolysOf(4).empty());
}

}  // namespace
}  // namespace msgtest
