// A scroll bar on written screens: bound to a spy list type at screen open, touched through the
// kernel's touch ring on a virtual clock, and drawn headless through the graphics library.
#include <cstring>
#include <string>

#include "../core_render/render_env.h"
#include "../core_touch/touch_spy.h"
#include "engine/core/engine_state.h"
#include "engine/core/panel_hardware.h"
#include "engine/core/panel_state.h"
#include "engine/core/panel_timers.h"
#include "engine/core/scr_current.h"
#include "engine/core/scr_manager.h"
#include "engine/core/touch_routing.h"
#include "engine/objects/scroll_bar.h"
#include "graphics/gq_api.h"
#include "graphics/gq_pic.h"
#include "kernel_services.h"
#include "kq3_obj_scroll.h"
#include "platform/time.h"
#include "support/frame_hash.h"

int RunScrOpenMacro(const uint8_t*) { return 1; }
int RunScrCloseMacro(ScrRec*) { return 1; }

namespace {

constexpr uint16_t LIST_TYPE = 40, EDITOR_TYPE = 82;

// The spy list: its id at 20, colour at 26, page at 30 and count at 32 of the configuration; it
// pages by its page and moves its bar as a list does.
struct ListState {
  const uint8_t* barCfg;
  uint8_t* barState;
  int32_t first;
};
ListState* List(uint8_t* s) { return reinterpret_cast<ListState*>(s); }
int32_t Page(const uint8_t* c) { return At(c, 30); }
int32_t Count(const uint8_t* c) { return At(c, 32); }

void ListInit(const uint8_t*, uint8_t* s) { *List(s) = ListState{}; }
void ListDraw(const uint8_t* c, uint8_t*, uint32_t) {
  PanelRect r;
  std::memcpy(&r, c + 4, sizeof r);
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  gqClearRectangle(r.left + ox, r.top + oy, r.right + ox, r.bottom + oy, uint16_t(At(c, 26)));
}
void ListBind(const uint8_t* barCfg, uint8_t* barState) {
  const uint8_t* cfg;
  uint8_t* state;
  GetScrollBarBound(barState, &cfg, &state);
  if (!cfg) return;
  Spy().Add("bind " + std::to_string(Id(cfg)));
  List(state)->barCfg = barCfg;
  List(state)->barState = barState;
  SetScrollBarRange(barCfg, barState, Page(cfg), Count(cfg), 0);
}
void ListScroll(int32_t command, const uint8_t* c, uint8_t* s, int32_t arg) {
  Spy().Add("scroll " + std::to_string(command) + " " + std::to_string(arg) +
            (GetCurScrRec() == GetCurrentScr() ? "" : " (not on the touched screen)"));
  ListState& st = *List(s);
  switch (command & 0xFF) {
    case 0x01: case 0x15: st.first -= Page(c); break;
    case 0x04: case 0x18: st.first += Page(c); break;
    case 10: case 11: st.first = arg; break;
    default: return;
  }
  st.first = std::max(0, std::min(st.first, Count(c) - Page(c)));
  if (!st.barCfg) return;
  SetScrollBarPos(st.barCfg, st.barState, st.first);
  DrawObj(GetCurScrRec(), ScrollBarCfg(st.barCfg).OwnIndex(), 0x1100F);
}

kq3w::EngineObject ListObj(uint16_t id, PanelRect r, int16_t page, int16_t count, uint32_t stateOffset,
                           uint16_t type = LIST_TYPE) {
  kq3w::EngineObject o = Box(id, r, 0xFFE0, stateOffset, 0, type);
  std::memcpy(o.config.data() + 30, &page, 2);
  std::memcpy(o.config.data() + 32, &count, 2);
  return o;
}

kq3w::EngineObject Bar(PanelRect r, bool vertical, uint16_t bound, uint16_t own, uint32_t stateOffset) {
  kq3w::ScrollBarDesc d;
  std::memcpy(d.rect, &r, sizeof r);
  d.vertical = vertical;
  d.boundIndex = bound;
  d.ownIndex = own;
  d.background = 0xFFFF;
  kq3w::EngineObject o;
  o.type = OBJ_SCROLL_BAR;
  o.flags = OBJ_TOUCHABLE;
  o.config = kq3w::BuildScrollBarConfig(d);
  o.stateOffset = stateOffset;
  return o;
}

class ScrollBarTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    Engine.gqDrawPixel = reinterpret_cast<uintptr_t>(&gqDrawPixel);
    plat::UseVirtualClock(true, 100000);
    RegisterScrollBarObject();
    ObjColumn c;
    c.init = ListInit;
    c.draw = ListDraw;
    c.getRect = c.getPrevRect = ObjReturnCfgRect;
    c.bindScrollBar = ListBind;
    c.scroll = ListScroll;
    RegisterObjColumn(LIST_TYPE, c);
    RegisterObjColumn(EDITOR_TYPE, c);
    UseKernelInputRings();
    ResetScrManager();
    BacklightOn();
  }
  void TearDown() override {
    ResetScrManager();
    plat::UseVirtualClock(false);
    RenderTest::TearDown();
  }
  // Screen 1: a list (page 10, count 100 unless told) and its vertical bar at 300..315 x 20..219.
  bool Open(std::vector<kq3w::EngineObject> objects = {}) {
    if (objects.empty()) objects = {ListObj(1, {10, 20, 290, 219}, 10, 100, 0), Bar({300, 20, 315, 219}, true, 0, 1, 64)};
    kq3w::EngineScreen base = BackScreen(1, SCR_KIND_BASE, W, H, 0x0000);
    base.objects = std::move(objects);
    if (!LoadScreens({base})) return false;
    InstallTouchSeams();
    InitTouchRouting();
    Panel().started = 1;
    return OpenBaseScr(1, 0, 0, 0) == 1;
  }
  void Pen(int32_t type, int32_t x, int32_t y) {
    knAddTsInput(type, x, y);
    DrainTouchInput();
  }
  void Tick100(int n) {
    for (int i = 0; i < n; ++i) ProcTimerMsg_PanelTsk(100);
  }
  ScrRec* Base() { return GetScrRecBySlot(0); }
  ScrollBarState& BarSt(int index = 1) { return *reinterpret_cast<ScrollBarState*>(Base()->objs[index].state); }
  ListState& ListSt(int index = 0) { return *List(Base()->objs[index].state); }
};

TEST_F(ScrollBarTest, BindsAtOpenAndTakesNoPressOnABorderLine) {
  ASSERT_TRUE(Open());
  EXPECT_TRUE(Spy().Has("bind 1"));
  ScrollBarState& b = BarSt();
  EXPECT_EQ(b.range, 100);
  EXPECT_EQ(b.thumbSize, 20);
  EXPECT_EQ(b.thumb.top, 20);
  EXPECT_EQ(b.after.top, 40);
  EXPECT_EQ(ListSt().barState, reinterpret_cast<uint8_t*>(&b));
  // The bar's left edge, and the line between thumb and zone, belong to no part.
  for (auto [x, y] : {std::pair{300, 100}, std::pair{307, 40}, std::pair{315, 150}}) {
    Spy().lines.clear();
    plat::AdvanceVirtualClock(200);
    Pen(TS_PEN_DOWN, x, y);
    EXPECT_EQ(Spy().Count("scroll "), 0u) << x << "," << y;
    EXPECT_EQ(Panel().pressedState, 0) << x << "," << y;
    EXPECT_EQ(b.pressed, SB_PART_NONE);
    Pen(TS_PEN_UP, x, y);
  }
}

TEST_F(ScrollBarTest, HoldingAfterTheThumbPagesUntilTheThumbReachesTheFinger) {
  ASSERT_TRUE(Open());
  Spy().lines.clear();
  Pen(TS_PEN_DOWN, 307, 200);
  EXPECT_EQ(Spy().Count("scroll 32772 0"), 1u);  // 0x8004 at once
  EXPECT_EQ(BarSt().position, 10);
  EXPECT_EQ(BarSt().pressed, SB_PART_AFTER);
  Tick100(6);
  EXPECT_EQ(Spy().Count("scroll "), 1u);  // nothing in the first 600 ms
  Tick100(1);
  EXPECT_EQ(Spy().Count("scroll "), 2u);
  // One page per 100 ms while the finger lies after the thumb: the thumb's zone after starts at
  // 40 + 2 P, so y 200 is passed at P 80.
  Tick100(5);
  EXPECT_EQ(Spy().Count("scroll "), 7u);
  Tick100(1);
  EXPECT_EQ(Spy().Count("scroll "), 8u);
  EXPECT_EQ(BarSt().position, 80);
  Tick100(10);
  EXPECT_EQ(Spy().Count("scroll "), 8u);
  EXPECT_EQ(BarSt().pressed, SB_PART_NONE);
  EXPECT_EQ(Spy().Count("scroll 32772 0"), 8u);
  EXPECT_EQ(Spy().Count("(not on"), 0u);
  Pen(TS_PEN_UP, 307, 200);
  EXPECT_EQ(Panel().pressedState, 0);
}

TEST_F(ScrollBarTest, ADragPastEitherEndSendsTheExtremePositions) {
  ASSERT_TRUE(Open());
  Spy().lines.clear();
  Pen(TS_PEN_DOWN, 307, 30);  // on the thumb
  EXPECT_EQ(BarSt().pressed, SB_PART_THUMB);
  EXPECT_EQ(Spy().Count("scroll "), 0u);
  Pen(TS_PEN_MOVE, 307, 66);  // 36 pixels down: 36 x 90 / 180
  EXPECT_TRUE(Spy().Has("scroll 10 18"));
  Pen(TS_PEN_MOVE, 307, 500);
  EXPECT_TRUE(Spy().Has("scroll 10 90"));
  EXPECT_EQ(BarSt().thumb.bottom, 219);
  const size_t sent = Spy().Count("scroll ");
  Pen(TS_PEN_MOVE, 307, 520);  // already at the end: nothing moves, nothing is sent
  EXPECT_EQ(Spy().Count("scroll "), sent);
  Pen(TS_PEN_MOVE, 307, 0);
  EXPECT_TRUE(Spy().Has("scroll 10 0"));
  EXPECT_EQ(BarSt().thumb.top, 20);
  Pen(TS_PEN_UP, 307, 0);
  EXPECT_EQ(Spy().Count("scroll 33"), 0u);  // only the editor types hear of the release
  EXPECT_EQ(BarSt().pressed, SB_PART_NONE);
}

TEST_F(ScrollBarTest, AThumbFillingTheTrackSendsNothingOnADrag) {
  ASSERT_TRUE(Open({ListObj(1, {10, 20, 290, 219}, 10, 4, 0), Bar({300, 20, 315, 219}, true, 0, 1, 64)}));
  EXPECT_EQ(BarSt().travel, 0);
  Spy().lines.clear();
  Pen(TS_PEN_DOWN, 307, 100);
  EXPECT_EQ(BarSt().pressed, SB_PART_THUMB);
  Pen(TS_PEN_MOVE, 307, 150);
  Pen(TS_PEN_MOVE, 307, 10);
  Pen(TS_PEN_UP, 307, 10);
  EXPECT_EQ(Spy().Count("scroll "), 0u);
  EXPECT_EQ(BarSt().thumb.top, 20);
}

TEST_F(ScrollBarTest, AReleasedThumbTellsAnEditorItsPosition) {
  ASSERT_TRUE(Open({ListObj(1, {10, 20, 290, 219}, 10, 100, 0, EDITOR_TYPE), Bar({300, 20, 315, 219}, true, 0, 1, 64)}));
  Pen(TS_PEN_DOWN, 307, 30);
  Pen(TS_PEN_MOVE, 307, 120);  // 90 pixels: position 45, which the list gives back to the bar
  EXPECT_TRUE(Spy().Has("scroll 10 45"));
  Spy().lines.clear();
  Pen(TS_PEN_UP, 307, 120);
  EXPECT_TRUE(Spy().Has("scroll 33 45"));
  EXPECT_EQ(Panel().pressedState, 0);
}

// A bound index past the list, or an entry whose type has no bind cell: the bar stays unbound,
// shows a bar with nothing to scroll and sends nothing.
TEST_F(ScrollBarTest, ABarBoundToNothingStaysUnbound) {
  for (uint16_t bound : {uint16_t(7), uint16_t(0)}) {
    SCOPED_TRACE(bound);
    kq3w::EngineObject other = ListObj(1, {10, 20, 290, 219}, 10, 100, 0, 21);  // a bit button: no bind cell
    ASSERT_TRUE(Open({other, Bar({300, 20, 315, 219}, true, bound, 1, 64)}));
    ScrollBarState& b = BarSt();
    EXPECT_EQ(b.boundCfg, nullptr);
    EXPECT_EQ(b.thumbSize, 200);
    EXPECT_EQ(b.travel, 0);
    Spy().lines.clear();
    plat::AdvanceVirtualClock(200);
    Pen(TS_PEN_DOWN, 307, 100);
    Pen(TS_PEN_MOVE, 307, 150);
    Pen(TS_PEN_UP, 307, 150);
    EXPECT_EQ(Spy().Count("scroll "), 0u);
    EXPECT_EQ(Spy().Count("bind "), 0u);
    for (int s = 0; s < SCR_REC_COUNT; ++s) Close(s);
    ResetScrManager();
  }
}

TEST_F(ScrollBarTest, TheGroupEventsHideAndShowTheBar) {
  ASSERT_TRUE(Open());
  const ObjEntry& e = Base()->objs[1];
  EXPECT_EQ(ObjNotify(OBJ_SCROLL_BAR, e.config, e.state, 15, nullptr, 0), 3);
  EXPECT_EQ(TouchDown_ScrollBar(307, 100, e.config, e.state), -1);
  EXPECT_EQ(ObjNotify(OBJ_SCROLL_BAR, e.config, e.state, 16, nullptr, 0), 4);
  EXPECT_EQ(ObjNotify(OBJ_SCROLL_BAR, e.config, e.state, 1, nullptr, 0), 0);
  EXPECT_EQ(ObjNotify(OBJ_SCROLL_BAR, e.config, e.state, 100, nullptr, 0), 0);  // no visibility record
}

// A vertical and a horizontal bar half-way, idle and with each part pressed.
TEST_F(ScrollBarTest, PicturesOfBothBarsIdleAndPressed) {
  ASSERT_TRUE(Open({ListObj(1, {10, 10, 289, 199}, 10, 100, 0), Bar({294, 10, 309, 199}, true, 0, 1, 32),
                    ListObj(2, {10, 205, 289, 215}, 20, 100, 192), Bar({10, 220, 289, 235}, false, 2, 3, 224)}));
  ScrRec* r = Base();
  for (int bar : {1, 3}) {
    SetScrollBarPos(r->objs[bar].config, r->objs[bar].state, 40);
    DrawObj(r, bar, 0x1100F);
  }
  struct Look {
    ScrollBarPart part;
    const char* name;
  };
  for (const Look& l : {Look{SB_PART_NONE, "idle"}, Look{SB_PART_BEFORE, "before"}, Look{SB_PART_AFTER, "after"},
                        Look{SB_PART_THUMB, "thumb"}}) {
    for (int bar : {1, 3}) {
      BarSt(bar).pressed = l.part;
      DrawObj(r, bar, 0x1100F);
    }
    tsupport::CheckGoldenFrame(SCROLL_GOLDEN_DIR, std::string("bars_") + l.name, Shown());
  }
}

}  // namespace
