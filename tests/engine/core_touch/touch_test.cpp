// Touch routing on written projects: scripted pen events through the kernel's touch ring on a
// virtual clock, spy objects answering chosen touch codes, windows of every kind.
#include <chrono>
#include <cstring>
#include <thread>

#include "engine/core/engine_state.h"
#include "engine/core/key_routing.h"
#include "engine/core/main_task.h"
#include "engine/core/panel_hardware.h"
#include "engine/core/panel_state.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/core/panel_timers.h"
#include "engine/core/scr_current.h"
#include "engine/core/scr_manager.h"
#include "engine/core/sys_area.h"
#include "engine/core/touch_routing.h"
#include "kernel/clock_input.h"
#include "graphics/gq_api.h"
#include "msg_id.h"
#include "platform/sync.h"
#include "platform/time.h"
#include "../core_render/render_env.h"
#include "touch_spy.h"

int RunScrOpenMacro(const uint8_t*) { return 1; }
int RunScrCloseMacro(ScrRec*) { return 1; }

namespace {

using kq3w::EngineScreen;

// Touch-down answers the 16-bit at 22 of the configuration (code 3 asks for 1 s of hold),
// touch-move the 16-bit at 28.
int32_t Down(int32_t x, int32_t y, const uint8_t* c, uint8_t*) {
  Spy().Add("down " + std::to_string(Id(c)) + " " + Pt(x, y));
  const int32_t code = At(c, 22);
  if (code == 3) SetHoldTime(1);
  return code;
}
int32_t Move(int32_t x, int32_t y, const uint8_t* c, uint8_t*) {
  Spy().Add("move " + std::to_string(Id(c)) + " " + Pt(x, y));
  return At(c, 28);
}
int32_t Repeat(const uint8_t* c, uint8_t*) {
  Spy().Add("repeat " + std::to_string(Id(c)));
  return 0;
}
const PanelRect* TouchRect(const uint8_t*, uint8_t* s) { return reinterpret_cast<const PanelRect*>(s + 32); }

kq3w::EngineObject Button(uint16_t id, PanelRect r, int16_t downCode, uint32_t stateOffset, int16_t moveCode = 0) {
  kq3w::EngineObject o = Box(id, r, 0x07E0, stateOffset, OBJ_TOUCHABLE);
  std::memcpy(o.config.data() + 22, &downCode, 2);
  std::memcpy(o.config.data() + 28, &moveCode, 2);
  return o;
}

class TouchTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    plat::UseVirtualClock(true, 100000);
    ObjColumn c;
    c.touchDown = Down;
    c.touchMove = Move;
    c.touchRepeat = Repeat;
    c.getTouchRect = TouchRect;
    RegisterObjColumn(BOX_TYPE, c);
    UseKernelInputRings();
    ResetScrManager();
    BacklightOn();
  }
  void TearDown() override {
    ResetScrManager();
    plat::UseVirtualClock(false);
    RenderTest::TearDown();
  }
  // A base screen with two overlapping buttons (2 above 1) and the given windows.
  bool LoadWith(std::vector<EngineScreen> windows, uint8_t flags244 = 0, int16_t code1 = 0, int16_t code2 = 0) {
    EngineScreen base = Scr(1, SCR_KIND_BASE, W, H);
    base.flags244 = flags244;
    base.objects = {Button(1, {10, 10, 60, 40}, code1, 0), Button(2, {40, 20, 90, 50}, code2, 64)};
    windows.insert(windows.begin(), base);
    if (!LoadScreens(windows)) return false;
    InstallTouchSeams();
    InitTouchRouting();
    Panel().started = 1;
    return OpenBaseScr(1, 0, 0, 0) == 1;
  }
  // Pen events into the ring, then one drain as PanelTask's pass does.
  void Pen(std::initializer_list<std::array<int32_t, 3>> events) {
    for (const auto& e : events) knAddTsInput(e[0], e[1], e[2]);
    DrainTouchInput();
  }
  void Tick100(int n) {
    for (int i = 0; i < n; ++i) ProcTimerMsg_PanelTsk(100);
  }
  ScrRec* Base() { return GetScrRecBySlot(0); }
};

// What each touch-down code leaves: the pressed state and object, the repeat, the redraw.
TEST_F(TouchTest, TouchDownCodeTable) {
  struct Case {
    int16_t code;
    uint8_t pressedState, repeatState;
    uint16_t pressed;
    bool redrawn;
  };
  const Case cases[] = {
      {0, 1, 1, 0, true},    {1, 1, 1, 0, true},    {3, 2, 0, 0, false},  {12, 1, 1, 0, true},
      {13, 1, 0, 0, false},  {14, 1, 1, 0, true},   {16, 1, 1, 0, false}, {21, 1, 0, 0, false},
      {22, 1, 1, 0, true},   {5, 0, 0, NO_ENTRY, false}, {99, 0, 0, NO_ENTRY, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ASSERT_TRUE(LoadWith({}, 0, c.code, -1));
    Spy().lines.clear();
    Base()->pressed = NO_ENTRY;
    Pen({{0, 45, 25}});  // on both buttons: 2 is above and declines
    EXPECT_TRUE(Spy().Has("down 2 45,25"));
    EXPECT_TRUE(Spy().Has("down 1 45,25"));
    EXPECT_EQ(Panel().pressedState, c.pressedState);
    EXPECT_EQ(Panel().repeatState, c.repeatState);
    EXPECT_EQ(Base()->pressed, c.pressed);
    EXPECT_EQ(Spy().Count("draw 1 "), c.redrawn ? 1u : 0u);
    Panel() = PanelTaskState{};
    plat::AdvanceVirtualClock(200);
    for (int s = 0; s < SCR_REC_COUNT; ++s) Close(s);
    ResetScrManager();
  }
}

// Code 0 drops another object's focus; a second touch-down within 100 ms is ignored and its
// touch-up still ends the press.
TEST_F(TouchTest, DebounceAndRelease) {
  ASSERT_TRUE(LoadWith({}, 0, 0, 0));
  Pen({{0, 20, 15}, {1, 20, 15}});
  EXPECT_TRUE(Spy().Has("down 1 20,15"));
  EXPECT_TRUE(Spy().Has("up 1 20,15"));
  EXPECT_EQ(Panel().pressedState, 0);
  Spy().lines.clear();
  plat::AdvanceVirtualClock(50);
  Pen({{0, 20, 15}, {1, 20, 15}});
  EXPECT_EQ(Spy().Count("down "), 0u);
  EXPECT_EQ(Spy().Count("up "), 0u);
  EXPECT_EQ(Panel().pressedState, 0);
  plat::AdvanceVirtualClock(60);
  Pen({{0, 20, 15}});
  EXPECT_TRUE(Spy().Has("down 1 20,15"));
  // The latest-touch registers hold the last event.
  EXPECT_EQ(ReadSysWord(SYS_TOUCH_TYPE / 2), 0);
  EXPECT_EQ(ReadSysWord(SYS_TOUCH_X / 2), 20);
  EXPECT_EQ(ReadSysWord(SYS_TOUCH_Y / 2), 15);
}

// Windows: a touch outside a 4099 top window closes it; outside another modal window it is
// swallowed; past a kind-1 modal window it reaches the base (open to touches past windows by
// bit 0 of byte 244) only with bit 1.
TEST_F(TouchTest, WindowChoice) {
  ASSERT_TRUE(LoadWith({Scr(10, SCR_KIND_OUTLINE, 60, 40, 200, 150)}));
  ASSERT_NE(OpenScrSlot(10, 0, nullptr, -1, -1, GetTopScr(), 0), nullptr);
  Spy().lines.clear();
  Pen({{0, 20, 15}});
  EXPECT_EQ(GetScrOrder().count, 0);
  EXPECT_EQ(Spy().Count("down "), 0u);
  EXPECT_EQ(GetCurrentScr(), nullptr);

  for (uint8_t flags : {uint8_t(1), uint8_t(2), uint8_t(3)}) {
    for (uint8_t kind : {uint8_t(0), uint8_t(1)}) {
      SCOPED_TRACE(std::to_string(flags) + "/" + std::to_string(kind));
      for (int s = 0; s < SCR_REC_COUNT; ++s) Close(s);
      ResetScrManager();
      ASSERT_TRUE(LoadWith({Scr(11, SCR_KIND_FRAMED, 60, 40, 200, 150)}, flags));
      ScrRec* w = OpenScrSlot(11, 0, nullptr, -1, -1, GetTopScr(), 1);
      ASSERT_NE(w, nullptr);
      ASSERT_EQ(w->modal, 1);
      w->openKind = static_cast<uint8_t>((w->openKind & ~OPEN_KIND_MASK) | kind);
      Spy().lines.clear();
      plat::AdvanceVirtualClock(200);
      Pen({{0, 20, 15}});
      EXPECT_EQ(GetScrOrder().count, 1);
      EXPECT_EQ(Spy().Has("down 1 20,15"), kind == 1 && flags == 3);
      Panel().pressedState = 0;
    }
  }
}

// A long press reaches the object once as a touch-down at (9999, 9999) at the hold limit.
// Repeat starts after 600 ms, then once per tick, paused while the panel-state buffer is busy.
TEST_F(TouchTest, LongPressAndRepeat) {
  ASSERT_TRUE(LoadWith({}, 0, 3, -1));
  Pen({{0, 20, 15}});
  ASSERT_EQ(Panel().pressedState, 2);
  Spy().lines.clear();
  Tick100(10);
  EXPECT_EQ(Spy().Count("down 1 9999,9999"), 0u);
  Tick100(1);
  EXPECT_EQ(Spy().Count("down 1 9999,9999"), 1u);
  EXPECT_EQ(Panel().pressedState, 1);
  Tick100(20);
  EXPECT_EQ(Spy().Count("down "), 1u);
  Pen({{1, 20, 15}});

  for (int s = 0; s < SCR_REC_COUNT; ++s) Close(s);
  ResetScrManager();
  ASSERT_TRUE(LoadWith({}, 0, 0, -1));
  plat::AdvanceVirtualClock(200);
  Pen({{0, 20, 15}});
  ASSERT_EQ(Panel().repeatState, 1);
  Spy().lines.clear();
  Tick100(6);
  EXPECT_EQ(Spy().Count("repeat 1"), 0u);
  Tick100(3);
  EXPECT_EQ(Spy().Count("repeat 1"), 3u);
  AddPanelState(4);
  Tick100(4);
  EXPECT_EQ(Spy().Count("repeat 1"), 3u);
  RemovePanelState();
  Tick100(2);
  EXPECT_EQ(Spy().Count("repeat 1"), 5u);
  Pen({{1, 20, 15}});
  Tick100(3);
  EXPECT_EQ(Spy().Count("repeat 1"), 5u);
  EXPECT_EQ(Panel().repeatState, 0);
}

// With the back-light off the first pen-down only switches it on; the rest of the burst is
// dropped into the latest-touch registers.
TEST_F(TouchTest, BacklightWake) {
  ASSERT_TRUE(LoadWith({}, 0, 0, 0));
  BacklightOff();
  Pen({{0, 20, 15}, {1, 20, 15}, {0, 50, 30}});
  EXPECT_EQ(BacklightState(), 1);
  EXPECT_EQ(Spy().Count("down "), 0u);
  EXPECT_EQ(ReadSysWord(SYS_TOUCH_X / 2), 50);
  plat::AdvanceVirtualClock(200);
  Pen({{0, 20, 15}});
  EXPECT_EQ(Spy().Count("down 1"), 1u);
}

// Title bar: a drag moves the window by the pen's delta; leaving a pressed close button and
// releasing keeps the window, releasing on it closes it.
TEST_F(TouchTest, TitleBarDragAndCloseButton) {
  EngineScreen w = Scr(10, SCR_KIND_TITLED, 100, 60, 100, 100);
  w.titleFlags = 1;
  ASSERT_TRUE(LoadWith({w}));
  ScrRec* r = OpenScrSlot(10, 0, nullptr, -1, -1, GetTopScr(), 0);
  ASSERT_NE(r, nullptr);
  const PanelRect o = r->outer;
  Pen({{0, o.left + 20, o.top + 10}, {3, o.left + 30, o.top + 15}});
  EXPECT_EQ(r->outer.left, o.left + 10);
  Pen({{3, o.left + 40, o.top + 18}, {1, o.left + 45, o.top + 20}});
  EXPECT_EQ(r->outer.left, o.left + 25);
  EXPECT_EQ(r->outer.top, o.top + 10);
  EXPECT_EQ(r->pressed, NO_ENTRY);

  PanelRect b;
  GetCloseButtonRect(r, &b);
  plat::AdvanceVirtualClock(200);
  Pen({{0, b.left + 5, b.top + 5}});
  EXPECT_EQ(r->pressed, 0x8001);
  Pen({{3, b.left + 5, b.bottom + 5}, {1, b.left + 5, b.top + 5}});
  EXPECT_EQ(GetScrOrder().count, 1);
  plat::AdvanceVirtualClock(200);
  Pen({{0, b.left + 5, b.top + 5}, {1, b.left + 6, b.top + 6}});
  EXPECT_EQ(GetScrOrder().count, 0);
}

// Touch actions: a type-27 key over buttons collects at most 10 of them from the top down,
// presses them at their corners, and releases them when the key is released; a type-25 entry
// ends the walk.
TEST_F(TouchTest, TouchActionsUnderAKey) {
  for (uint16_t t = OBJ_BIT_BUTTON; t <= 27; ++t) {
    RegisterBoxType(t);
    ObjColumn c;
    c.touchDown = Down;
    c.getTouchRect = TouchRect;
    RegisterObjColumn(t, c);
  }
  struct Layout {
    std::vector<std::pair<uint16_t, size_t>> below;  // type and the flag byte set to 2 (0: none)
    std::vector<uint16_t> taken;                     // ids pressed and released, in order
  };
  const Layout layouts[] = {
      {std::vector<std::pair<uint16_t, size_t>>(11, {OBJ_BIT_BUTTON, 57}), {11, 10, 9, 8, 7, 6, 5, 4, 3, 2}},
      {{{OBJ_BIT_BUTTON, 57}, {25, 0}, {OBJ_WORD_BUTTON, 99}, {OBJ_TOGGLE_SWITCH, 51}, {OBJ_OPTION_LIST, 0}},
       {4, 3, 2}},
  };
  for (const Layout& l : layouts) {
    EngineScreen base = Scr(1, SCR_KIND_BASE, W, H);
    base.areaSize = 64 * 16;
    uint16_t id = 1;
    for (const auto& [type, flagByte] : l.below) {
      kq3w::EngineObject o = Box(id, {10 + id, 10 + id, 100, 100}, 0x001F, 64u * id, OBJ_TOUCHABLE, type);
      if (flagByte) o.config[flagByte] = 2;
      base.objects.push_back(o);
      ++id;
    }
    kq3w::EngineObject key = Box(id, {0, 0, 120, 120}, 0xF800, 64u * id, OBJ_TOUCHABLE, 27);
    base.objects.push_back(key);
    ASSERT_TRUE(LoadScreens({base}));
    InstallTouchSeams();
    InitTouchRouting();
    Panel().started = 1;
    ASSERT_EQ(OpenBaseScr(1, 0, 0, 0), 1);
    const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_SYS_SETTINGS]))[13] = 1;
    for (int i = 0; i < Base()->objCount; ++i)
      if (Base()->objs[i].type == 25) Base()->objs[i].state[0] = Base()->objs[i].state[9] = 1;
    Spy().lines.clear();
    plat::AdvanceVirtualClock(200);
    Pen({{0, 50, 50}});
    std::vector<std::string> downs, ups;
    for (uint16_t t : l.taken) downs.push_back("down " + std::to_string(t) + " " + Pt(10 + t, 10 + t));
    for (const auto& line : Spy().lines)
      if (line.rfind("down ", 0) == 0 && line != "down " + std::to_string(id) + " 50,50") ups.push_back(line);
    EXPECT_EQ(ups, downs);
    EXPECT_EQ(Panel().touchActionState, 2);
    Spy().lines.clear();
    Pen({{1, 50, 50}});
    ASSERT_TRUE(Spy().Has("up " + std::to_string(id) + " 50,50"));
    const std::vector<void*> posted = DrainQueue(PANEL_TASK_ID);
    ASSERT_EQ(posted.size(), 1u);
    CallPanelSeam(PS_RUN_TOUCH_ACTIONS, posted[0]);
    std::vector<std::string> want, got;
    for (uint16_t t : l.taken) want.push_back("up " + std::to_string(t) + " " + Pt(10 + t, 10 + t));
    for (const auto& line : Spy().lines)
      if (line.rfind("up ", 0) == 0 && line.rfind("up " + std::to_string(id) + " ", 0) != 0) got.push_back(line);
    EXPECT_EQ(got, want);
    EXPECT_EQ(Panel().touchActionState, 0);
    for (int s = 0; s < SCR_REC_COUNT; ++s) Close(s);
    ResetScrManager();
  }
}

// Each XOR flash shows on the display and leaves it as it was.
plat::Frame gBeforeFlash;
int gFlashDraws = 0, gFlashesSeen = 0;
void RecordFlash(int32_t l, int32_t t, int32_t r, int32_t b, int32_t flags) {
  gqDrawRect(l, t, r, b, flags);
  plat::Frame now;
  plat::GetPresentedFrame(&now);
  const uint32_t cx = uint32_t(l + r) / 2, cy = uint32_t(t + b) / 2;
  if (++gFlashDraws % 2 == 1 && now.At(cx, cy) != gBeforeFlash.At(cx, cy)) ++gFlashesSeen;
}

// The corner gesture: top-left, top-right, top-left, each within 2 s of the last, and the
// release within 5 s, leads to the setup login; a slower step or release does not.
TEST_F(TouchTest, CornerGesture) {
  struct Case {
    uint32_t gap1, gap2, releaseGap;
    int logins, flashes;
  };
  const Case cases[] = {{1, 2, 5, 1, 3}, {0, 0, 0, 1, 3}, {3, 1, 0, 0, 2}, {1, 3, 0, 0, 2}, {1, 1, 6, 0, 3}};
  // The 32-bit drawing path, where rectangles follow the raster operation.
  glib_.Close();
  ASSERT_NO_FATAL_FAILURE(glib_.Open(W, H, 32));
  ASSERT_TRUE(LoadWith({}));
  Engine.gqSetOp = reinterpret_cast<uintptr_t>(&gqSetOp);
  Engine.gqDrawRect = reinterpret_cast<uintptr_t>(&RecordFlash);
  WriteSysWord(674 / 2, 1);
  Touch().corner[0] = Touch().corner[2] = {0, 0, 8, 8};
  Touch().corner[1] = {W - 9, 0, W - 1, 8};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.gap1) + " " + std::to_string(c.gap2) + " " + std::to_string(c.releaseGap));
    gFlashDraws = gFlashesSeen = 0;
    WriteSysWord(594 / 2, 0);  // the setup login sets it to 8
    gBeforeFlash = Shown();
    Panel().secondsCounter = 100;
    const std::array<int32_t, 2> at[3] = {{2, 2}, {W - 4, 4}, {3, 3}};
    const uint32_t gaps[3] = {0, c.gap1, c.gap2};
    for (int step = 0; step < 3; ++step) {
      plat::AdvanceVirtualClock(200);
      Panel().secondsCounter += gaps[step];
      Pen({{0, at[step][0], at[step][1]}});
      if (step < 2) Pen({{1, at[step][0], at[step][1]}});
    }
    Panel().secondsCounter += c.releaseGap;
    Pen({{1, 3, 3}});
    EXPECT_EQ(ReadSysWord(594 / 2) == 8 ? 1 : 0, c.logins);
    EXPECT_EQ(gFlashDraws, 2 * c.flashes);
    EXPECT_EQ(gFlashesSeen, c.flashes);
    const plat::Frame after = Shown();
    EXPECT_EQ(after.pixels, gBeforeFlash.pixels);
    Panel().cornerStep = 0;
    EXPECT_EQ(Spy().Count("down "), 0u);
  }
  // Without the gesture register the corners are plain touches.
  WriteSysWord(674 / 2, 0);
  gFlashDraws = 0;
  plat::AdvanceVirtualClock(200);
  Pen({{0, 2, 2}, {1, 2, 2}});
  EXPECT_EQ(gFlashDraws, 0);
  EXPECT_EQ(Panel().cornerStep, 0u);
}

// The touch-point check waits for a pen-down within 3 pixels of its target (others are
// dropped), moves the cross on to the next target and posts its record back; PanelTask's exit
// request ends the wait without the post.
TEST_F(TouchTest, TouchPointCheck) {
  ASSERT_TRUE(LoadWith({}));
  uintptr_t rec[4] = {MSG_DRAW_230, 0, 1, 1};
  SetMsgU16(rec, 4, PANEL_TASK_ID);
  const int32_t w = W / 10, h = H / 10;
  std::thread pen([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    knAddTsInput(0, w + 4, h);   // just outside
    knAddTsInput(1, w, h);       // not a pen-down
    knAddTsInput(0, w + 3, h - 3);
  });
  EXPECT_EQ(TouchPointCheck(rec), 0);
  pen.join();
  const plat::Frame f = Shown();
  EXPECT_EQ(f.At(uint32_t(w), uint32_t(H - h)), Rgb(0xFFFF));
  EXPECT_EQ(f.At(uint32_t(w), uint32_t(H - h - 24)), Rgb(0xFFFF));
  EXPECT_EQ(f.At(uint32_t(w), uint32_t(h)), Rgb(0x0000));
  std::vector<void*> back = DrainQueue(PANEL_TASK_ID);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0], static_cast<void*>(rec));

  plat::Event req, ack;
  Engine.panelExitReq = reinterpret_cast<uintptr_t>(&req);
  Engine.panelExitAck = reinterpret_cast<uintptr_t>(&ack);
  req.Set();
  rec[3] = 4;
  EXPECT_EQ(TouchPointCheck(rec), -1);
  EXPECT_TRUE(DrainQueue(PANEL_TASK_ID).empty());
  Engine.panelExitReq = Engine.panelExitAck = 0;
}

// While the start-up picture stays up over the started base screen, neither the touch ring nor
// the key ring is read: the objects under it get nothing and the idle count runs on. Once the
// picture's time is over the same events reach them.
TEST_F(TouchTest, StartupPictureHoldsTouchesAndKeys) {
  kq3w::EngineParts e;
  EngineScreen base = Scr(1, SCR_KIND_BASE, W, H);
  base.objects = {Button(1, {10, 10, 60, 40}, 0, 0)};
  base.links.resize(2);
  e.screens = {base};
  kq3w::StartupPicture pic;
  pic.seconds = 2;
  pic.width = 40;
  pic.height = 30;
  pic.pixels.assign(size_t(40) * 30, 0x07E0);
  e.stayingPicture = pic;
  ASSERT_TRUE(Load(e));
  PtrTable.slot[PPT_WINDOW_WIDTH] = W;
  PtrTable.slot[PPT_WINDOW_HEIGHT] = H;
  InstallTouchSeams();
  InitTouchRouting();
  InitKeyRouting();
  ShowStartupPicture();
  Panel().started = 1;
  ASSERT_EQ(OpenBaseScr(1, 0, 0, 0), 1);

  Panel().idleSeconds = 7;
  Pen({{0, 20, 15}, {1, 20, 15}});
  knAddKbdInput(1, 13, 13);
  DrainKeyInput();
  EXPECT_EQ(Panel().startupPictureShown, 1);
  EXPECT_EQ(Spy().Count("down "), 0u);
  EXPECT_EQ(Panel().idleSeconds, 7u);

  plat::AdvanceVirtualClock(2000);
  TickStartupPicture();
  DrainQueue(PANEL_TASK_ID);
  DrainTouchInput();
  EXPECT_EQ(Panel().startupPictureShown, 0);
  EXPECT_TRUE(Spy().Has("down 1 20,15"));
  EXPECT_TRUE(Spy().Has("up 1 20,15"));
  Panel().idleSeconds = 7;
  DrainKeyInput();
  EXPECT_EQ(Panel().idleSeconds, 0u);
}

// The touch-sound switch (system byte 1116) decides whether a touch beeps and clears the
// alarm buzzer: PanelTask's touch start takes it as MainTask's start left it.
TEST_F(TouchTest, TouchSoundSwitchGatesTheBeep) {
  ASSERT_TRUE(LoadWith({}));
  for (uint8_t on : {0, 1}) {
    SCOPED_TRACE(int(on));
    WriteSysByte(2 * SW_TOUCH_SOUND, on);
    InitTouchRouting();
    EXPECT_EQ(Touch().buzzerEnabled, on);
    Panel().alarmBuzzerFlag = 1;
    TouchBeep();
    EXPECT_EQ(Panel().alarmBuzzerFlag, on ? 0 : 1);
  }
}

}  // namespace
