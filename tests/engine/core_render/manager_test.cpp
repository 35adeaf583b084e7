// The screen manager on written projects: placement, the window limit, alarm cascades, the
// history, deferred closes, slide-in transitions and failed base-screen opens.
#include <cstring>

#include "kq3_engine.h"
#include "engine/core/neighbours.h"
#include "engine/core/scr_current.h"
#include "engine/core/scr_manager.h"
#include "engine/logging/alarm_notify.h"
#include "graphics/gq_pic.h"
#include "kernel_services.h"
#include "msg_id.h"
#include "platform/time.h"
#include "render_env.h"

// The macros as the tests want them.
int gOpenMacroResult = 1, gCloseMacroResult = 1;
int RunScrOpenMacro(const uint8_t*) { return gOpenMacroResult; }
int RunScrCloseMacro(ScrRec*) { return gCloseMacroResult; }

namespace {

using kq3w::EngineScreen;

// The display copies (back buffer to display) that gqBitBlt was asked for.
std::vector<PanelRect> gCopies, gSources;  // back buffer to display: where to, and from where
void RecordBlit(int32_t dst, int32_t x, int32_t y, int32_t w, int32_t h, int32_t src, int32_t sx, int32_t sy,
                int32_t op) {
  if (dst == 0 && src == 1) {
    gCopies.push_back({x, y, x + w - 1, y + h - 1});
    gSources.push_back({sx, sy, sx + w - 1, sy + h - 1});
  }
  gqBitBlt(dst, x, y, w, h, src, sx, sy, op);
}

class ManagerTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    gOpenMacroResult = gCloseMacroResult = 1;
    ResetScrManager();
    plat::UseVirtualClock(true, 1000);  // the waits of closes and slide-ins
    for (uint16_t t : {uint16_t(17), uint16_t(OBJ_INDIRECT_WINDOW)}) RegisterSpyType(t);
  }
  void TearDown() override {
    ResetScrManager();
    gCopies.clear();
    plat::UseVirtualClock(false);
    RenderTest::TearDown();
  }
  bool LoadWith(std::vector<EngineScreen> windows) {
    EngineScreen base = Scr(1, SCR_KIND_BASE, W, H);
    base.objects = {SpyObject(17, 1, 0), SpyObject(17, 2, 16)};
    EngineScreen base2 = Scr(2, SCR_KIND_BASE, W, H);
    base2.objects = {SpyObject(17, 3, 0), SpyObject(17, 4, 16)};
    windows.insert(windows.begin(), {base, base2});
    if (!LoadScreens(windows)) return false;
    return OpenBaseScr(1, 0, 0, 0) == 1;
  }
};

TEST_F(ManagerTest, FifteenthWindowFailsWithoutSideEffects) {
  ASSERT_TRUE(LoadWith({Scr(10, SCR_KIND_FRAMED, 40, 30, 10, 10)}));
  for (int i = 0; i < SCR_WINDOW_SLOTS; ++i)
    ASSERT_NE(OpenScrSlot(10, 0, nullptr, -1, -1, GetTopScr(), 0), nullptr) << i;
  ASSERT_EQ(GetScrOrder().count, SCR_WINDOW_SLOTS);
  const uint32_t before = PoolFree();
  EXPECT_EQ(OpenScrSlot(10, 0, nullptr, -1, -1, GetTopScr(), 0), nullptr);
  EXPECT_EQ(PoolFree(), before);
  EXPECT_EQ(GetScrOrder().count, SCR_WINDOW_SLOTS);
}

// A window whose run-time area the pool cannot give is a failed open: its slot is free again
// and nothing reaches the display.
TEST_F(ManagerTest, PreparationRefusedFreesTheSlot) {
  EngineScreen big = Scr(10, SCR_KIND_FRAMED, 40, 30, 10, 10);
  big.areaSize = kq3w::EngineParts{}.poolBytes + 1;  // more than the kernel pool holds
  ASSERT_TRUE(LoadWith({big}));
  Engine.gqBitBlt = reinterpret_cast<uintptr_t>(&RecordBlit);
  gCopies.clear();
  const uint32_t before = PoolFree();
  EXPECT_EQ(OpenScrSlot(10, 0, nullptr, -1, -1, GetTopScr(), 0), nullptr);
  EXPECT_EQ(GetScrOrder().count, 0);
  EXPECT_EQ(GetScrRecBySlot(1)->number, 0);
  EXPECT_TRUE(gCopies.empty());
  EXPECT_EQ(PoolFree(), before);
}

// Bringing a window to the front redraws it over the other as active; a drag moves it and
// shows what lay under its old place.
TEST_F(ManagerTest, FrontOrderAndDrag) {
  EngineScreen a = Scr(10, SCR_KIND_TITLED, 80, 50, 40, 60);
  a.backRec = {0, 0, 0x1F, 0x00};
  EngineScreen b = Scr(11, SCR_KIND_FRAMED, 80, 50, 80, 80);
  ASSERT_TRUE(LoadWith({a, b}));
  ScrRec* ra = OpenScrSlot(10, 0, nullptr, -1, -1, GetTopScr(), 0);
  ScrRec* rb = OpenScrSlot(11, 0, nullptr, -1, -1, GetTopScr(), 0);
  ASSERT_TRUE(ra && rb);
  EXPECT_EQ(Shown().At(100, 90), Rgb(0xFFFF));  // b's client over a's
  EXPECT_EQ(Shown().At(50, 45), Rgb(COLOUR_DARK_GREY));
  EXPECT_EQ(BringScrToFront(10), 1);
  EXPECT_TRUE(IsTopSlot(ra->slot));
  plat::Frame f = Shown();
  EXPECT_EQ(f.At(100, 90), Rgb(0x001F));  // a's client now on top
  EXPECT_EQ(f.At(50, 45), Rgb(COLOUR_DARK_BLUE));
  EXPECT_EQ(BringScrToFront(99), 0);

  SetCurrentScr(ra);
  const PanelRect old = ra->outer;
  MoveCurrentWindow(100, 20);
  EXPECT_EQ(ra->outer.left, old.left + 100);
  EXPECT_EQ(ra->client.top, 80);
  f = Shown();
  EXPECT_EQ(f.At(45, 70), Rgb(0xFFFF));  // the base screen where a was
  EXPECT_EQ(f.At(uint32_t(ra->client.left + 5), uint32_t(ra->client.top + 5)), Rgb(0x001F));
  EXPECT_EQ(f.At(uint32_t(ra->outer.left), uint32_t(ra->outer.top)), Rgb(COLOUR_LIGHT_GREY));
}

TEST_F(ManagerTest, PlacementByKind) {
  ASSERT_TRUE(LoadWith({Scr(10, SCR_KIND_TITLED, 60, 40, 30, 50), Scr(11, SCR_KIND_FRAMED, 60, 40),
                        Scr(12, SCR_KIND_OUTLINE, 60, 40, 5, 6)}));
  struct Case {
    uint16_t scr;
    int32_t x, y;
    PanelRect outer, client;
  };
  const Case cases[] = {
      {10, -1, -1, {26, 23, 93, 93}, {30, 50, 89, 89}},                     // project position
      {10, W - 10, 20, {W - 1 - 67, 20, W - 1, 90}, {W - 64, 47, W - 5, 86}},  // right edge: ends on the last column
      {10, 20, H - 5, {20, H - 1 - 70, 87, H - 1}, {24, H - 1 - 70 + 27, 83, H - 5}},
      {11, 10, 10, {10, 10, 77, 57}, {14, 14, 73, 53}},
      {12, -1, -1, {4, 5, 65, 46}, {5, 6, 64, 45}},
  };
  for (const Case& c : cases) {
    ScrRec* r = OpenScrSlot(c.scr, 0, nullptr, c.x, c.y, GetTopScr(), 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::vector<int32_t>({r->outer.left, r->outer.top, r->outer.right, r->outer.bottom}),
              std::vector<int32_t>({c.outer.left, c.outer.top, c.outer.right, c.outer.bottom}))
        << c.scr << " at " << c.x;
    EXPECT_EQ(std::vector<int32_t>({r->client.left, r->client.top, r->client.right, r->client.bottom}),
              std::vector<int32_t>({c.client.left, c.client.top, c.client.right, c.client.bottom}))
        << c.scr << " at " << c.x;
    EXPECT_EQ(CloseWindowScr(0, 0), 1);
  }
}

TEST_F(ManagerTest, AlarmPopupsCascade) {
  ASSERT_TRUE(LoadWith({Scr(8021, SCR_KIND_TITLED, 100, 60, 0, 0)}));
  // A system screen is centred: client (110, 90); outer top 63.
  struct Case {
    uint8_t k;
    int32_t left, outerTop;
  };
  const Case cases[] = {{1, 150, 103}, {2, 70, 23}, {3, 190, 143}, {4, 30, 0}};
  for (const Case& c : cases) {
    AlarmNotifySlot req{};
    req.slot = c.k;
    const uint16_t colour = 0xF800;
    req.colour = colour;
    ScrOpenRec rec{};
    rec.kind = 1;
    rec.alarmReq = &req;
    ScrRec* r = OpenScrSlot(8021, 0, &rec, -1, -1, GetTopScr(), 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->client.left, c.left) << int(c.k);
    EXPECT_EQ(r->outer.top, c.outerTop) << int(c.k);
    EXPECT_EQ(r->titleColour, colour);
    EXPECT_EQ(CloseWindowScr(0, 0), 1);
    // The done message of pop-up index k went to MainTask.
    const auto done = DrainQueue(MAIN_TASK_ID);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(static_cast<uintptr_t*>(done[0])[0], uintptr_t(MSG_ALARM_NOTIFY_DONE));
    EXPECT_EQ(static_cast<uintptr_t*>(done[0])[1], reinterpret_cast<uintptr_t>(&req));
  }
}

TEST_F(ManagerTest, History) {
  ResetScrHistory(1);
  for (uint16_t s = 2; s <= 32; ++s) PushScrHistory(s);
  EXPECT_EQ(ScrHistory().count, 32);
  EXPECT_EQ(ScrHistory().scr[0], 1);
  PushScrHistory(33);
  EXPECT_EQ(ScrHistory().count, 32);
  EXPECT_EQ(ScrHistory().scr[0], 2);
  EXPECT_EQ(ScrHistory().scr[31], 33);
  ResetScrHistory(7);
  EXPECT_EQ(PopScrHistory(), 7);
  EXPECT_EQ(PopScrHistory(), 7);
  EXPECT_EQ(ScrHistory().count, 1);
}

TEST_F(ManagerTest, CloseWaitsForChildWindows) {
  EngineScreen win = Scr(10, SCR_KIND_FRAMED, 100, 80, 20, 20);
  // The indirect window in window mode (option 0x0002 at 22) showing window 11 asks for time.
  win.objects = {SpyObject(OBJ_INDIRECT_WINDOW, 5, 0, 0x0002), SpyObject(17, 6, 16)};
  ASSERT_TRUE(LoadWith({win, Scr(11, SCR_KIND_OUTLINE, 40, 30)}));
  ScrRec* owner = OpenScrSlot(10, 0, nullptr, -1, -1, GetTopScr(), 0);
  ASSERT_NE(owner, nullptr);
  ScrOpenRec child{};
  child.kind = OPEN_KIND_CHILD;
  child.rect = {30, 30, 200, 200};
  ScrRec* c = OpenScrSlot(11, 0, &child, -1, -1, owner, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(owner->childCount, 1);
  EXPECT_EQ(c->client.right, 69);  // cut to the configuration's width
  uint8_t* area = owner->objs[0].state;
  area[0] = 1;  // shown
  const uint16_t shownWindow = 11;
  std::memcpy(area + 2, &shownWindow, 2);
  Spy().lines.clear();
  EXPECT_EQ(CloseWindowScr(0, 0), 1);  // the child's owner closes: deferred
  auto posted = DrainQueue(PANEL_TASK_ID);
  ASSERT_EQ(posted.size(), 2u);  // the indirect window's close request, then the deferred close
  EXPECT_EQ(static_cast<uintptr_t*>(posted[0])[0], uintptr_t(MSG_WS_RESULT));
  KernelServices.freeMem(posted[0]);
  auto* msg = static_cast<uintptr_t*>(posted[1]);
  EXPECT_EQ(msg[0], uintptr_t(MSG_CLOSE_WINDOW_SCR));
  // The deferred message again: the child is still there, so it is posted once more.
  EXPECT_EQ(CloseWindowScr(int(msg[1]), int(msg[3])), 1);
  EXPECT_EQ(DrainQueue(PANEL_TASK_ID).size(), 1u);
  EXPECT_EQ(Spy().Count("release"), 0u);
  EXPECT_EQ(CloseWindowScr(123, 0), 1);  // the child itself
  EXPECT_EQ(owner->childCount, 0);
  EXPECT_EQ(CloseWindowScr(int(msg[1]), int(msg[3])), 1);
  EXPECT_EQ(Spy().Count("release 5"), 1u);
  EXPECT_EQ(Spy().Count("release 6"), 1u);
  EXPECT_EQ(GetScrOrder().count, 0);
  EXPECT_TRUE(DrainQueue(PANEL_TASK_ID).empty());
}

// Each slide-in grows from the edge it comes from and shows the window's far part first: from
// the left (2) the strip at the left edge holds the window's right part, from the right (3) the
// right edge its left part, likewise from the top (4) and the bottom (5). The outer rectangle is
// 49..150 x 39..100.
TEST_F(ManagerTest, TransitionsRevealInEightSteps) {
  ASSERT_TRUE(LoadWith({Scr(8013, SCR_KIND_OUTLINE, 100, 60)}));
  Engine.gqBitBlt = reinterpret_cast<uintptr_t>(&RecordBlit);
  const int32_t w = 102, h = 62, sw = (w + 2) / 8, sh = (h + 2) / 8;
  for (uint16_t t = 2; t <= 5; ++t) {
    ScrOpenRec rec{};
    rec.transition = t;
    rec.rect = {50, 40, 149, 99};
    gCopies.clear();
    gSources.clear();
    ScrRec* r = OpenScrSlot(8013, 0, &rec, -1, -1, GetTopScr(), 1);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(gCopies.size(), 8u) << t;
    for (int k = 0; k < 8; ++k) {
      SCOPED_TRACE(std::to_string(t) + " step " + std::to_string(k));
      const PanelRect& p = gCopies[size_t(k)];
      const PanelRect& from = gSources[size_t(k)];
      const bool horizontal = t <= 3;
      const int32_t size = horizontal ? p.right - p.left + 1 : p.bottom - p.top + 1;
      const int32_t want = k == 7 ? (horizontal ? w : h) : (horizontal ? sw : sh) * (k + 1);
      EXPECT_EQ(size, want);
      if (t == 2) EXPECT_TRUE(p.left == 49 && from.right == 150);
      if (t == 3) EXPECT_TRUE(p.right == 150 && from.left == 49);
      if (t == 4) EXPECT_TRUE(p.top == 39 && from.bottom == 100);
      if (t == 5) EXPECT_TRUE(p.bottom == 100 && from.top == 39);
    }
    EXPECT_EQ(CloseWindowScr(0, 0), 1);
  }
}

// A base-screen change that fails leaves the old screen in slot 0 with its objects set up.
TEST_F(ManagerTest, FailedBaseOpenKeepsTheOldScreen) {
  ASSERT_TRUE(LoadWith({}));
  struct Case {
    const char* what;
    uint16_t scr;
    int openResult, closeResult;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"missing configuration", 99, 1, 1, {}},
      {"close macro fails", 2, 1, 0, {"release 1", "release 2", "init 1", "init 2"}},
      {"open macro fails", 2, 0, 1, {"release 1", "release 2", "init 1", "init 2"}},
  };
  for (const Case& c : cases) {
    gOpenMacroResult = c.openResult;
    gCloseMacroResult = c.closeResult;
    Spy().lines.clear();
    EXPECT_EQ(OpenBaseScr(c.scr, 0, 0, 1), -1) << c.what;
    EXPECT_EQ(Spy().lines, c.lines) << c.what;
    EXPECT_EQ(GetScrRecBySlot(0)->number, 1) << c.what;
  }
  gOpenMacroResult = gCloseMacroResult = 1;
  Spy().lines.clear();
  const uint32_t before = PoolFree();
  EXPECT_EQ(OpenBaseScr(2, 0, 0, 0), 1);
  EXPECT_EQ(Spy().lines, (std::vector<std::string>{"release 1", "release 2", "init 3", "init 4"}));
  EXPECT_EQ(GetScrRecBySlot(0)->number, 2);
  EXPECT_EQ(PoolFree(), before);  // the old area went back, the new one (of the same size) was taken
  EXPECT_EQ(ScrHistory().scr[ScrHistory().count - 1], 1);
}

}  // namespace

namespace {

// The title texts drawn (point, string, spacing, transparent) and the pen colour at the time.
struct TitleDraw {
  int32_t x, y;
  const uint16_t* text;
  int32_t spacing, transparent;
  int32_t colour;
};
std::vector<TitleDraw> gTitles;
int32_t gPen = -1;
void RecordPen(int32_t c) {
  gPen = c;
  gqSetColor(c);
}
void RecordTitle(int32_t x, int32_t y, const uint16_t* s, int32_t spacing, int32_t transparent) {
  gTitles.push_back({x, y, s, spacing, transparent, gPen});
}

// Window 8059 is titled by the record its opener hands over, in white at 6, 4 from its outer
// corner, each time its title bar is drawn; opened without one, or any other window given one,
// draws no such text.
TEST_F(ManagerTest, Window8059IsTitledByItsOpenersRecord) {
  ASSERT_TRUE(LoadWith({Scr(8059, SCR_KIND_TITLED, 80, 50, 40, 60), Scr(10, SCR_KIND_TITLED, 80, 50, 40, 60)}));
  Engine.gqSetColor = reinterpret_cast<uintptr_t>(&RecordPen);
  Engine.gqDrawTtText_H = reinterpret_cast<uintptr_t>(&RecordTitle);
  gTitles.clear();
  const uint16_t title[] = {3, 10, 11, 12};
  ScrOpenRec rec{};
  rec.titleRec = title;
  ScrRec* r = OpenScrSlot(8059, 0, &rec, -1, -1, GetTopScr(), 0);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(gTitles.size(), 1u);
  EXPECT_EQ(gTitles[0].x, r->outer.left + 6);
  EXPECT_EQ(gTitles[0].y, r->outer.top + 4);
  EXPECT_EQ(gTitles[0].text, title);
  EXPECT_EQ(gTitles[0].spacing, 0);
  EXPECT_EQ(gTitles[0].transparent, 1);
  EXPECT_EQ(gTitles[0].colour, 0xFFFF);
  // Another window on top makes it inactive: its bar is drawn again with the same title.
  ASSERT_NE(OpenScrSlot(10, 0, &rec, -1, -1, GetTopScr(), 0), nullptr);
  ASSERT_EQ(gTitles.size(), 2u) << "8059 once more; window 10 (no string-table title) draws none";
  EXPECT_EQ(gTitles[1].text, title);
  EXPECT_EQ(CloseWindowScr(0, 0), 1);
  EXPECT_EQ(CloseWindowScr(0, 0), 1);
  gTitles.clear();
  ASSERT_NE(OpenScrSlot(8059, 0, nullptr, -1, -1, GetTopScr(), 0), nullptr);
  EXPECT_TRUE(gTitles.empty());
}

}  // namespace
