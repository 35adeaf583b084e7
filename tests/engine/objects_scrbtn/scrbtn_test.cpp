// Screen buttons and the indirect window on written screens: pressed through the kernel's
// touch ring with the real screen manager; window requests served from PanelTask's own queue.
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "../core_render/render_env.h"
#include "../core_touch/touch_spy.h"
#include "engine/objects/obj_conventions.h"
#include "engine/core/engine_state.h"
#include "engine/core/obj_macro.h"
#include "engine/core/panel_hardware.h"
#include "engine/core/panel_state.h"
#include "engine/core/panel_timers.h"
#include "engine/core/scr_current.h"
#include "engine/core/scr_manager.h"
#include "engine/core/sys_area.h"
#include "engine/core/touch_routing.h"
#include "engine/objects/indirect_window.h"
#include "engine/objects/keypad_key.h"
#include "engine/special/funckey/fk_actions.h"
#include "engine/core/neighbours.h"
#include "engine/objects/screen_button.h"
#include "engine/special/alarm_ack.h"
#include "engine/logging/alarm_notify.h"
#include "alarm_records.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/user_table.h"
#include "kernel_services.h"
#include "kq3_obj_scrbtn.h"
#include "engine/core/msg_post.h"
#include "mcr_req.h"
#include "msg_id.h"
#include "platform/time.h"
#include "ws_result.h"

int gCloseRefusals = 0;
int RunScrOpenMacro(const uint8_t*) { return 1; }
int RunScrCloseMacro(ScrRec*) {
  if (gCloseRefusals > 0) {
    --gCloseRefusals;
    return 0;
  }
  return 1;
}

namespace {

kq3w::EngineObject Button(kq3w::ScreenButtonDesc d, uint32_t stateOffset) {
  d.frame = d.rect;
  kq3w::EngineObject o;
  o.type = d.type;
  o.flags = OBJ_TOUCHABLE;
  o.config = kq3w::BuildScreenButtonConfig(d);
  o.stateOffset = stateOffset;
  return o;
}
kq3w::ScreenButtonDesc Desc(uint8_t kind, uint16_t target, std::array<int32_t, 4> rect, uint16_t index = 0) {
  kq3w::ScreenButtonDesc d;
  d.kind = kind;
  d.target = target;
  d.rect = rect;
  d.objectIndex = index;
  return d;
}
kq3w::EngineObject Indirect(std::array<int32_t, 4> rect, uint32_t stateOffset) {
  kq3w::IndirectWindowDesc d;
  d.rect = rect;
  kq3w::EngineObject o;
  o.type = OBJ_INDIRECT_WINDOW;
  o.config = kq3w::BuildIndirectWindowConfig(d);
  o.stateOffset = stateOffset;
  return o;
}

class ScreenButtonTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    plat::UseVirtualClock(true, 100000);
    RegisterScreenButtonObjects();
    RegisterIndirectWindowObject();
    UseKernelInputRings();
    ResetScrManager();
    BacklightOn();
    gCloseRefusals = 0;
    PendingScreenButton() = PendingScrButton{nullptr, 65535, {}, 0};  // no earlier test's button
  }
  void TearDown() override {
    ResetScrManager();
    plat::UseVirtualClock(false);
    RenderTest::TearDown();
  }
  // Base 1 holds the buttons given; base 2, windows 10 and 11 (titled) and popup 20 (100 x 40)
  // exist; window 10 holds a kind-3 (close) button at 5..60 x 5..30.
  // extra screens join the project; macro is base 1's macro code; enables its enable records.
  bool Open(std::vector<kq3w::EngineObject> objects, std::vector<kq3w::EngineObject> onWindow = {},
            std::vector<kq3w::EngineScreen> extra = {}, std::vector<uint8_t> macro = {},
            std::vector<std::array<uint8_t, 8>> enables = {}) {
    kq3w::EngineScreen base = BackScreen(1, SCR_KIND_BASE, W, H, 0x0000);
    base.objects = std::move(objects);
    base.macroBlock = std::move(macro);
    base.enableConds = std::move(enables);
    kq3w::EngineScreen other = BackScreen(2, SCR_KIND_BASE, W, H, 0x001F);
    kq3w::EngineScreen win = BackScreen(10, SCR_KIND_TITLED, 120, 80, 0xFFFF, 100, 60);
    if (onWindow.empty()) onWindow = {Button(Desc(3, 0, {5, 5, 60, 30}), 0)};
    win.objects = std::move(onWindow);
    kq3w::EngineScreen win2 = BackScreen(11, SCR_KIND_TITLED, 100, 60, 0x07E0, 20, 20);
    kq3w::EngineScreen popup = BackScreen(20, SCR_KIND_OUTLINE, 100, 40, 0xF800);
    std::vector<kq3w::EngineScreen> all{base, other, win, win2, popup};
    for (kq3w::EngineScreen& e : extra) all.push_back(std::move(e));
    if (!LoadScreens(all, parts_)) return false;
    InstallTouchSeams();
    InitTouchRouting();
    Panel().started = 1;
    return OpenBaseScr(1, 0, 0, 0) == 1;
  }
  void Pen(int32_t type, int32_t x, int32_t y) {
    knAddTsInput(type, x, y);
    DrainTouchInput();
  }
  void Tap(int32_t x, int32_t y) {
    plat::AdvanceVirtualClock(500);  // taps far enough apart to count as new presses
    Pen(TS_PEN_DOWN, x, y);
    Pen(TS_PEN_UP, x, y);
  }
  void Tick100(int n) {
    for (int i = 0; i < n; ++i) ProcTimerMsg_PanelTsk(100);
  }
  void Pump() {
    while (ProcMsg_PanelTsk() == 1) {
    }
  }
  uint16_t BaseNo() { return GetScrRecBySlot(0)->number; }
  uint16_t TopNo() { return GetTopScrNumber(); }

  kq3w::EngineParts parts_;  // the project's parts besides the screens
};

TEST_F(ScreenButtonTest, TouchesChangeBaseScreenOpenAndCloseWindows) {
  ASSERT_TRUE(Open({Button(Desc(0, 10, {10, 10, 80, 40}), 0), Button(Desc(0, 2, {10, 100, 80, 130}, 1), 64),
                    Button(Desc(0, 99, {10, 150, 80, 180}, 2), 128)}));
  Tap(20, 160);  // a target that does not exist opens nothing
  EXPECT_EQ(BaseNo(), 1);
  EXPECT_EQ(GetScrOrder().count, 0);
  Tap(20, 20);
  ASSERT_EQ(GetScrOrder().count, 1);
  EXPECT_EQ(TopNo(), 10);
  // The window's own close button: its client origin is (100, 60).
  Tap(100 + 10, 60 + 10);
  EXPECT_EQ(GetScrOrder().count, 0);
  Tap(20, 110);
  EXPECT_EQ(BaseNo(), 2);
}

TEST_F(ScreenButtonTest, PressOutsideThenReleaseDoesNothingAndHoldActsAfterItsTime) {
  kq3w::ScreenButtonDesc hold = Desc(0, 2, {10, 10, 80, 40});
  hold.holdTime = 2;
  ASSERT_TRUE(Open({Button(hold, 0)}));
  Pen(TS_PEN_DOWN, 20, 20);
  Tick100(10);
  Pen(TS_PEN_UP, 20, 20);  // released after 1 s of a 2 s hold
  EXPECT_EQ(BaseNo(), 1);
  plat::AdvanceVirtualClock(500);
  Pen(TS_PEN_DOWN, 20, 20);
  Tick100(21);
  Pen(TS_PEN_UP, 20, 20);
  EXPECT_EQ(BaseNo(), 2);
}

TEST_F(ScreenButtonTest, ActOnPressAndAMoveOutCancelsTheRelease) {
  kq3w::ScreenButtonDesc now = Desc(0, 2, {10, 10, 80, 40});
  now.options = 0x0001;
  ASSERT_TRUE(Open({Button(now, 0), Button(Desc(0, 10, {10, 100, 80, 130}, 1), 64)}));
  plat::AdvanceVirtualClock(500);
  Pen(TS_PEN_DOWN, 20, 110);
  Pen(TS_PEN_MOVE, 200, 200);  // out of the button: its press is dropped
  Pen(TS_PEN_UP, 200, 200);
  EXPECT_EQ(GetScrOrder().count, 0);
  plat::AdvanceVirtualClock(500);
  Pen(TS_PEN_DOWN, 20, 20);  // acts on the touch-down
  EXPECT_EQ(BaseNo(), 2);
}

TEST_F(ScreenButtonTest, PopupPlacementsByCode) {
  struct Row {
    uint8_t placement;
    uint16_t type;
    PanelRect want;
    uint16_t code;
  };
  // A 100 x 40 popup, appearance (10, 50, 80, 70), origin (0, 0), display 320 x 240.
  const Row rows[] = {{0, 25, {1, 1, 100, 40}, 2},     {1, 25, {219, 1, 318, 40}, 3},
                      {2, 25, {11, 72, 110, 111}, 4},  {3, 25, {11, 9, 110, 48}, 5},
                      {4, 25, {-20, 72, 79, 111}, 4},  {5, 25, {-20, 9, 79, 48}, 5},
                      {3, 58, {0, 201, 99, 240}, 5}};
  ASSERT_TRUE(Open({}));
  for (const Row& r : rows) {
    kq3w::ScreenButtonDesc d = Desc(0, 20, {10, 50, 80, 70});
    d.frame = d.rect;
    d.type = r.type;
    d.placement = r.placement;
    const std::vector<uint8_t> cfg = kq3w::BuildScreenButtonConfig(d);
    uint16_t code = 0;
    const PanelRect p = PopupPlacement(ScreenButtonCfg(cfg.data()), 100, 40, 0, 0, &code);
    EXPECT_EQ(p.left, r.want.left) << int(r.placement);
    EXPECT_EQ(p.top, r.want.top) << int(r.placement);
    EXPECT_EQ(p.right, r.want.right) << int(r.placement);
    EXPECT_EQ(p.bottom, r.want.bottom) << int(r.placement);
    EXPECT_EQ(code, r.code) << int(r.placement);
  }
}

TEST_F(ScreenButtonTest, PopupOpensBelowItsButtonAndAnswersSix) {
  kq3w::ScreenButtonDesc d = Desc(0, 20, {10, 50, 80, 70});
  d.placement = 2;
  ASSERT_TRUE(Open({Button(d, 0)}));
  Tap(20, 60);
  ASSERT_EQ(TopNo(), 20);
  const ScrRec* p = GetTopScr();
  EXPECT_EQ(p->client.left, 11);
  EXPECT_EQ(p->client.top, 72);
  EXPECT_EQ(p->client.right, 110);
  EXPECT_EQ(p->client.bottom, 111);
  // Opening the open popup again does nothing; the action answers 7 with a popup on top.
  ScrRec* base = GetScrRecBySlot(0);
  EXPECT_EQ(DoObjectScreenAction(base->objs[0].config, base->objs[0].state), 7);
  EXPECT_EQ(GetScrOrder().count, 1);
}

TEST_F(ScreenButtonTest, KindsOnABaseScreenAndBackFromTheOnlyWindow) {
  ASSERT_TRUE(Open({Button(Desc(3, 0, {10, 10, 80, 40}), 0), Button(Desc(2, 10, {10, 100, 80, 130}, 1), 64),
                    Button(Desc(1, 0, {10, 150, 80, 180}, 2), 128), Button(Desc(0, 2, {200, 10, 280, 40}, 3), 192)}));
  Tap(20, 20);  // close on a base screen: nothing
  EXPECT_EQ(BaseNo(), 1);
  Tap(20, 110);  // open-and-close on a base screen opens without closing anything
  EXPECT_EQ(TopNo(), 10);
  Tap(100 + 10, 60 + 10);
  Tap(210, 20);
  ASSERT_EQ(BaseNo(), 2);
  // Back from base screen 2 goes to 1 through the history.
  ScrRec* base = GetScrRecBySlot(0);
  const std::vector<uint8_t> back = kq3w::BuildScreenButtonConfig(Desc(1, 0, {0, 0, 9, 9}));
  uint8_t st[64] = {};
  Init_ScreenButton(back.data(), st);
  EXPECT_EQ(DoObjectScreenAction(back.data(), st), 0);
  EXPECT_EQ(BaseNo(), 1);
  (void)base;
  // Back from the only window over 8020 does nothing.
  Tap(20, 110);
  ASSERT_EQ(TopNo(), 10);
  ScrHistory().scr[0] = 8020;
  ScrHistory().count = 1;
  SetCurrentScr(GetTopScr());
  EXPECT_EQ(DoObjectScreenAction(back.data(), st), 0);
  EXPECT_EQ(TopNo(), 10);
}

TEST_F(ScreenButtonTest, RefusedClosingStepKeepsTheWindow) {
  ASSERT_TRUE(Open({Button(Desc(0, 10, {10, 10, 80, 40}), 0)}));
  Tap(20, 20);
  ASSERT_EQ(TopNo(), 10);
  gCloseRefusals = 1;
  Tap(100 + 10, 60 + 10);
  EXPECT_EQ(TopNo(), 10);
  Tap(100 + 10, 60 + 10);
  EXPECT_EQ(GetScrOrder().count, 0);
}

std::vector<void*> DrainMainQueue() {
  std::vector<void*> out;
  while (void* r = knAcceptMsg(MsgQueueTable()[MAIN_TASK_ID])) out.push_back(r);
  return out;
}

TEST_F(ScreenButtonTest, AlarmWindowAwaitingAcknowledgementTakesOnlyAnAcknowledgingButton) {
  // Window 10 (client origin 100, 60): a close button without the acknowledge flag and an
  // open-window-11 button with it.
  kq3w::ScreenButtonDesc acking = Desc(0, 11, {5, 40, 60, 70}, 1);
  acking.ack = 1;
  ASSERT_TRUE(Open({}, {Button(Desc(3, 0, {5, 5, 60, 30}), 0), Button(acking, 64)}));
  struct Row {
    uint8_t flags;
    bool closesAtOnce;
  };
  for (const Row& row : {Row{0x08, false}, Row{0x00, true}}) {
    AckAlarmsReqRecord().busy = 0;
    DrainMainQueue();
    static const uint8_t def[44] = {};
    AlarmNotifySlot req{};
    req.flagsLow = row.flags;
    req.kind = 1;  // a word alarm
    req.def = def;
    ScrOpenRec rec{};
    rec.kind = 1;
    rec.alarmReq = &req;
    ScrRec* w = OpenScrSlot(10, 0, &rec, -1, -1, GetTopScr(), 0);
    ASSERT_NE(w, nullptr);
    SetCurrentScr(w);
    Tap(100 + 10, 60 + 10);
    if (row.closesAtOnce) {
      EXPECT_EQ(GetScrOrder().count, 0);
      EXPECT_EQ(AckAlarmsReqRecord().busy, 0);
      continue;
    }
    EXPECT_EQ(TopNo(), 10) << "a button without the flag does nothing";
    EXPECT_EQ(AckAlarmsReqRecord().busy, 0);
    Tap(100 + 10, 60 + 50);
    EXPECT_EQ(TopNo(), 11);
    EXPECT_EQ(w->kind1Byte, 1);
    const AlarmAckReq& a = AckAlarmsReqRecord();
    EXPECT_EQ(a.busy, 1);
    EXPECT_EQ(a.level, 0);
    EXPECT_EQ(a.kind, 1);
    EXPECT_EQ(a.def, def);
    const auto mail = DrainMainQueue();
    ASSERT_EQ(mail.size(), 1u);
    EXPECT_EQ(mail[0], static_cast<void*>(&AckAlarmsReqRecord()));
    // Acknowledged once, the others act too.
    ASSERT_EQ(CloseWindowScr(0, 0), 1);
    ASSERT_EQ(TopNo(), 10);
    SetCurrentScr(GetTopScr());
    Tap(100 + 10, 60 + 10);
    EXPECT_EQ(GetScrOrder().count, 0);
    // Only the alarm window's done notices follow; no second acknowledgement.
    for (void* m : DrainMainQueue()) EXPECT_NE(m, static_cast<void*>(&AckAlarmsReqRecord()));
  }
  AckAlarmsReqRecord().busy = 0;
}

TEST_F(ScreenButtonTest, AnAlarmPopupFromPanelTaskCarriesItsNotificationSlot) {
  // MainTask's notification slot 3 for window 10, a bit alarm that must be acknowledged, as
  // PanelTask takes it from its queue.
  kq3w::ScreenButtonDesc acking = Desc(0, 11, {5, 40, 60, 70}, 1);
  acking.ack = 1;
  ASSERT_TRUE(Open({}, {Button(Desc(3, 0, {5, 5, 60, 30}), 0), Button(acking, 64)}));
  AckAlarmsReqRecord().busy = 0;
  DrainMainQueue();
  static const uint8_t def[32] = {};
  AlarmNotifySlot slot{};
  slot.msgId = MSG_OPEN_POPUP;
  slot.screen = 10;
  slot.screenKind = 4;
  slot.busy = 1;
  slot.flagsLow = uint8_t(ALARM_F_POPUP_ACK);
  slot.kind = 0;
  slot.def = def;
  slot.slot = 3;
  slot.colour = 0x07E0;
  InstallScrManagerSeams();
  ASSERT_EQ(KernelServices.postMsg(KernelServices.msgQueues[PANEL_TASK_ID], &slot), 0);
  Pump();
  ScrRec* w = FindOpenScr(10);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->kind1Req, static_cast<void*>(&slot));
  EXPECT_EQ(w->openKind & OPEN_KIND_MASK, 1);
  EXPECT_EQ(w->titleColour, 0x07E0);
  // The third pop-up of a family stands 80 pixels right and down of the window's place.
  EXPECT_EQ(w->client.left, 100 + 80);
  EXPECT_EQ(w->client.top, 60 + 80);
  const int32_t x = w->client.left, y = w->client.top;
  SetCurrentScr(w);
  Tap(x + 10, y + 10);
  EXPECT_EQ(TopNo(), 10) << "the close button waits for the acknowledgement";
  Tap(x + 10, y + 50);
  EXPECT_EQ(TopNo(), 11);
  EXPECT_EQ(AckAlarmsReqRecord().busy, 1);
  EXPECT_EQ(AckAlarmsReqRecord().kind, 0);
  EXPECT_EQ(AckAlarmsReqRecord().def, def);
  DrainMainQueue();
  AckAlarmsReqRecord().busy = 0;
  // Closed, the pop-up tells MainTask that slot 3 is free again.
  ASSERT_EQ(CloseWindowScr(0, 0), 1);
  SetCurrentScr(GetTopScr());
  Tap(x + 10, y + 10);
  EXPECT_EQ(FindOpenScr(10), nullptr);
  bool done = false;
  for (void* m : DrainMainQueue()) {
    const auto* words = static_cast<const uintptr_t*>(m);
    if (words[0] == MSG_ALARM_NOTIFY_DONE) done = done || words[1] == reinterpret_cast<uintptr_t>(&slot);
  }
  EXPECT_TRUE(done);
}

TEST_F(ScreenButtonTest, WindowTargetOverAPopupSetsThePopupReplaceMarker) {
  // On popup 20: an open-window-10 button; on window 11: an open-10-and-close button.
  kq3w::EngineScreen popup = BackScreen(21, SCR_KIND_OUTLINE, 100, 40, 0xF800);
  popup.objects = {Button(Desc(0, 10, {0, 0, 50, 20}), 0)};
  kq3w::EngineScreen win = BackScreen(12, SCR_KIND_TITLED, 100, 60, 0x07E0, 20, 20);
  win.objects = {Button(Desc(2, 10, {0, 0, 50, 20}), 0)};
  ASSERT_TRUE(Open({}, {}, {popup, win}));
  struct Row {
    uint16_t holder;
    uint32_t stateAfter;  // the touch state 2 before the action
  };
  for (const Row& row : {Row{21, 0}, Row{12, 2}}) {
    while (GetScrOrder().count) ASSERT_EQ(CloseWindowScr(0, 0), 1);
    ASSERT_EQ(DoScrOperation(2, row.holder, 0, nullptr, -1, -1, 0), 1);
    ScrRec* h = GetTopScr();
    ASSERT_EQ(h->number, row.holder);
    SetCurrentScr(h);
    Panel().touchActionState = 2;
    DoObjectScreenAction(h->objs[0].config, h->objs[0].state);
    EXPECT_EQ(Panel().touchActionState, row.stateAfter) << row.holder;
    EXPECT_EQ(TopNo(), 10) << row.holder;
    EXPECT_FALSE(IsScrOpen(row.holder)) << row.holder;
    Panel().touchActionState = 0;
  }
}

TEST_F(ScreenButtonTest, FourteenOpenWindowsKeepTheTargetClosed) {
  // Windows 30..44: fourteen fill the window slots, 44 is one more.
  std::vector<kq3w::EngineScreen> extra;
  for (uint16_t n = 30; n <= 44; ++n) extra.push_back(BackScreen(n, SCR_KIND_TITLED, 40, 30, 0x07E0, 200, 150));
  ASSERT_TRUE(Open({}, {}, extra));
  for (uint16_t n = 30; n < 44; ++n) DoScrOperation(2, n, 0, nullptr, -1, -1, 0);
  ASSERT_EQ(GetScrOrder().count, SCR_WINDOW_SLOTS);
  const std::vector<uint8_t> toWindow = kq3w::BuildScreenButtonConfig(Desc(0, 44, {0, 0, 9, 9}));
  const std::vector<uint8_t> toPopup = kq3w::BuildScreenButtonConfig(Desc(0, 20, {0, 0, 9, 9}));
  const std::vector<uint8_t> swap = kq3w::BuildScreenButtonConfig(Desc(2, 44, {0, 0, 9, 9}));
  uint8_t st[64] = {};
  SetCurrentScr(GetScrRecBySlot(0));  // a button on the base screen under them
  EXPECT_EQ(DoObjectScreenAction(toWindow.data(), st), 0);
  EXPECT_EQ(DoObjectScreenAction(toPopup.data(), st), 0);  // not 6: no popup opened
  EXPECT_EQ(GetScrOrder().count, SCR_WINDOW_SLOTS);
  EXPECT_EQ(IsScrOpen(44), 0);
  EXPECT_EQ(IsScrOpen(20), 0);
  // Open-and-close from the top window whose closing step refuses once: the decision stands,
  // the target stays closed and the window still closes.
  SetCurrentScr(GetTopScr());
  ASSERT_EQ(TopNo(), 43);
  gCloseRefusals = 1;
  DoObjectScreenAction(swap.data(), st);
  EXPECT_EQ(IsScrOpen(43), 0);
  EXPECT_EQ(IsScrOpen(44), 0);
  EXPECT_EQ(GetScrOrder().count, SCR_WINDOW_SLOTS - 1);
  // A close that goes through first frees the slot its target then takes.
  DoScrOperation(2, 43, 0, nullptr, -1, -1, 0);
  ASSERT_EQ(GetScrOrder().count, SCR_WINDOW_SLOTS);
  SetCurrentScr(GetTopScr());
  DoObjectScreenAction(swap.data(), st);
  EXPECT_EQ(IsScrOpen(43), 0);
  EXPECT_EQ(TopNo(), 44);
  EXPECT_EQ(GetScrOrder().count, SCR_WINDOW_SLOTS);
}

TEST_F(ScreenButtonTest, MissingLevelAsksForLoginAndMissingInterlockRefuses) {
  struct Row {
    uint16_t enable;
    int32_t answer;
    uint16_t word297;
  };
  // Enable records (0 none): 1 level 5 alone, 2 the interlock alone, 3 level 7 and the interlock,
  // the interlock met (bit 0 of the word = 1 wanted, 1 given), 4 as 3 with the interlock unmet.
  const std::vector<std::array<uint8_t, 8>> enables{
      {}, {2, 0, 5, 0, 0}, {1, 1, 0, 0, 0}, {3, 1, 7, 1, 0}, {3, 1, 7, 1, 0}};
  const Row rows[] = {{1, 8, 5}, {2, -1, 0}, {3, 8, 7}, {4, -1, 0}};
  std::vector<kq3w::EngineObject> buttons;
  for (const Row& r : rows) {
    kq3w::ScreenButtonDesc d = Desc(0, 2, {10, int32_t(10 + 40 * r.enable), 80, int32_t(40 + 40 * r.enable)}, r.enable);
    d.enable = r.enable;
    buttons.push_back(Button(d, 64u * r.enable));
  }
  ASSERT_TRUE(Open(buttons, {}, {}, {}, enables));
  ScrRec* base = GetScrRecBySlot(0);
  SetCurScrRec(base);
  const uint8_t met = 1;
  ObjNotify(OBJ_SCREEN_BUTTON, base->objs[2].config, base->objs[2].state, EV_ENABLE_DATA, &met, 1);
  for (const Row& r : rows) {
    WriteSysWord(SW_LOGIN_LEVEL, 0);
    const ObjEntry& o = base->objs[r.enable - 1];
    EXPECT_EQ(TouchDown_ScreenButton(20, 20 + 40 * r.enable, o.config, o.state), r.answer) << r.enable;
    EXPECT_EQ(ReadSysWord(SW_LOGIN_LEVEL), r.word297) << r.enable;
  }
  EXPECT_EQ(BaseNo(), 1);
}

// A button that needs level 3 asks for the login (login window 30); Enter with the right
// password logs in and the screen change follows without a second touch. With the name login
// (the window's name and password fields), a wrong password, or a user's password with another
// name, shows message window 8014 with message 14.
struct LoginCase {
  bool byName;
  std::u16string name;
  std::string password;
  uint16_t level, base, message;  // message 0: none
};
class ButtonLoginTest : public ScreenButtonTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(ButtonLoginTest, TheLoginAButtonAsksForCarriesOutItsChange) {
  constexpr uint16_t kLogin = 30;
  const LoginCase& c = GetParam();
  parts_.userFlags = USER_OPT_LOGIN_ON_TOUCH | USER_OPT_ACCOUNTS | (c.byName ? USER_OPT_NAME_LOGIN : 0);
  parts_.keypadScreens[4] = kLogin;
  kq3w::ScreenButtonDesc d = Desc(0, 2, {10, 10, 80, 40});
  d.enable = 1;
  ASSERT_TRUE(Open({Button(d, 0)}, {}, {BackScreen(kLogin, SCR_KIND_TITLED, 120, 80, 0xFFFF, 100, 60),
                                        BackScreen(8014, SCR_KIND_TITLED, 120, 60, 0xFFFF, 100, 60)},
                   {}, {{}, {2, 0, 3, 0, 0}}));
  // User entry 8: ANNA, level 3, password 4711.
  std::memset(UserTableBlock, 0, USER_TABLE_BYTES);
  const uint32_t pw = 4711;
  std::memcpy(UserTableBlock + utab::kPasswords, &pw, 4);
  UserTableBlock[utab::kDigits] = 4;
  UserTableBlock[utab::kLevels] = 3;
  UserTableBlock[utab::kEnabled + utab::kLevelEntries] = 1;
  const std::u16string anna = u"ANNA";
  std::memcpy(UserTableBlock + utab::kNames + utab::kLevelEntries * utab::kNameBytes, anna.data(), 2 * anna.size());
  WriteSysWord(SW_USER_LEVEL, 0);
  WriteSysWord(SW_SYS_MSG_NUMBER, 0);

  Tap(20, 20);
  Pump();
  ASSERT_EQ(TopNo(), kLogin) << "the button asks for the login";
  if (c.byName) {
    uint8_t name[utab::kNameBytes] = {};
    std::memcpy(name, c.name.data(), 2 * c.name.size());
    WriteSysBytes(SYS_LOGIN_NAME, name, sizeof name);
    WriteSysBytes(SYS_LOGIN_PASSWORD, c.password.data(), c.password.size());
  } else {
    for (char ch : c.password) {
      Press_KeypadKey(0, ch);
      Action_KeypadKey(0, ch);
    }
  }
  Press_KeypadKey(1, KEY_ENTER);
  Action_KeypadKey(1, KEY_ENTER);
  Pump();
  EXPECT_EQ(ReadSysWord(SW_USER_LEVEL), c.level);
  EXPECT_EQ(BaseNo(), c.base);
  EXPECT_EQ(ReadSysWord(SW_SYS_MSG_NUMBER), c.message);
  EXPECT_EQ(TopNo(), c.message ? 8014 : c.level ? c.base : kLogin);
  if (c.byName) {
    uint8_t left[LOGIN_PASSWORD_CHARS];
    ReadSysBytes(SYS_LOGIN_PASSWORD, left, sizeof left);
    for (uint8_t b : left) EXPECT_EQ(b, 0) << "the typed password does not stay in the system area";
  }
  std::memset(UserTableBlock, 0, USER_TABLE_BYTES);
}

INSTANTIATE_TEST_SUITE_P(Logins, ButtonLoginTest,
                         ::testing::Values(LoginCase{false, u"", "4711", 3, 2, 0}, LoginCase{false, u"", "4712", 0, 1, 0},
                                           LoginCase{true, u"ANNA", "4711", 3, 2, 0},
                                           LoginCase{true, u"anna", "4711", 3, 2, 0},  // case does not count
                                           LoginCase{true, u"ANNA", "4712", 0, 1, 14},
                                           LoginCase{true, u"BERT", "4711", 0, 1, 14}));

TEST_F(ScreenButtonTest, TargetLookFollowsTheTargetOnTheBlinkOffTick) {
  kq3w::ScreenButtonDesc d = Desc(0, 10, {10, 10, 80, 40});
  d.options = 0x0080;
  ASSERT_TRUE(Open({Button(d, 0)}));
  ScrRec* base = GetScrRecBySlot(0);
  auto& st = *reinterpret_cast<ScreenButtonState*>(base->objs[0].state);
  EXPECT_EQ(st.flags & 2, 0);
  Tap(20, 20);
  ASSERT_EQ(TopNo(), 10);
  Tick_ScreenButton(base->objs[0].config, base->objs[0].state, 0x80);
  EXPECT_EQ(st.flags & 2, 2);
  Tap(100 + 10, 60 + 10);
  Tick_ScreenButton(base->objs[0].config, base->objs[0].state, 0x80);
  EXPECT_EQ(st.flags & 2, 0);
}

// MacroTask played by the test: the request is taken from its mail box and returned in mail
// box 1.
std::vector<void*> TakeMacroMail() {
  std::vector<void*> out;
  while (uintptr_t m = knAcceptMail(MailBoxTable()[MACRO_TASK_ID])) out.push_back(reinterpret_cast<void*>(m));
  return out;
}

TEST_F(ScreenButtonTest, MacroRunsFirstAndTheChangeFollowsAGoodEndOnly) {
  kq3w::ScreenButtonDesc d = Desc(0, 2, {10, 10, 80, 40});
  d.macro = 4;
  ASSERT_TRUE(Open({Button(d, 0)}));
  uint8_t code[16] = {};
  auto press = [&](intptr_t result) -> bool {
    GetScrRecBySlot(0)->macroBlock = code;
    Tap(20, 20);
    const std::vector<void*> reqs = TakeMacroMail();
    if (reqs.size() != 1) return false;
    Tap(20, 20);  // refused while the macro runs
    if (!TakeMacroMail().empty()) return false;
    auto* q = static_cast<McrReq*>(reqs[0]);
    if (q->code != MCR_REQ_OBJ_MACRO || q->start != code + 4) return false;
    q->result = result;
    PostMail(PANEL_TASK_ID, reinterpret_cast<uintptr_t>(q));
    return FinishObjMacro() == (result == 0 ? 1 : 0);  // an error end takes the mail only
  };
  PendingObjMacro() = ObjMacroPending{};
  ASSERT_TRUE(press(-1));
  EXPECT_EQ(BaseNo(), 1);  // an error end: no change, and the button refuses from now on
  Tap(20, 20);
  EXPECT_TRUE(TakeMacroMail().empty());
  ASSERT_EQ(OpenBaseScr(2, 0, 0, 0), 1);
  ASSERT_EQ(OpenBaseScr(1, 0, 0, 0), 1);  // reopened: a fresh button
  ASSERT_TRUE(press(0));
  EXPECT_EQ(BaseNo(), 2);
}

TEST_F(ScreenButtonTest, EnginePollRunsTheSecondPassAfterTheMacroEnds) {
  kq3w::ScreenButtonDesc d = Desc(0, 2, {10, 10, 80, 40});
  d.macro = 4;
  ASSERT_TRUE(Open({Button(d, 0)}, {}, {}, std::vector<uint8_t>(16, 0)));
  InstallObjMacroSeams();
  const int states = GetPanelStateCount();
  Tap(20, 20);
  const std::vector<void*> reqs = TakeMacroMail();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(GetPanelStateCount(), states + 1);
  EXPECT_EQ(CallPanelSeam(PS_FINISH_OBJ_MACRO), 0);  // still running
  EXPECT_EQ(BaseNo(), 1);
  auto* q = static_cast<McrReq*>(reqs[0]);
  EXPECT_EQ(q->start, GetScrRecBySlot(0)->macroBlock + 4);
  q->result = 0;
  ASSERT_EQ(PostMail(PANEL_TASK_ID, reinterpret_cast<uintptr_t>(q)), 1);
  EXPECT_EQ(CallPanelSeam(PS_FINISH_OBJ_MACRO), 1);
  EXPECT_EQ(BaseNo(), 2);
  EXPECT_EQ(GetPanelStateCount(), states);
}

TEST_F(ScreenButtonTest, StaleMacroCompletionAfterReopenDoesNothing) {
  ASSERT_TRUE(Open({Button(Desc(0, 2, {10, 10, 80, 40}), 0)}));
  ScrRec* base = GetScrRecBySlot(0);
  ObjMacroPending& p = PendingObjMacro();
  p.config = base->objs[0].config;
  p.state = base->objs[0].state;
  p.scr = 1;
  p.type = 25;
  p.serial = base->openSerial;
  p.syncTaken = 1;
  // Screen 1 closes and opens again: a new opening.
  ASSERT_EQ(OpenBaseScr(2, 0, 0, 0), 1);
  ASSERT_EQ(OpenBaseScr(1, 0, 0, 0), 1);
  EXPECT_NE(base->openSerial, p.serial);
  AddPanelState(PANEL_STATE_MACRO);
  FinishObjMacro();
  EXPECT_EQ(BaseNo(), 1);
  // The same opening: the second pass acts.
  p.syncTaken = 1;
  p.serial = base->openSerial;
  p.config = base->objs[0].config;
  p.state = base->objs[0].state;
  AddPanelState(PANEL_STATE_MACRO);
  FinishObjMacro();
  EXPECT_EQ(BaseNo(), 2);
}

// The indirect window: the word's screen number opens, replaces and closes the child window.
class IndirectWindowTest : public ScreenButtonTest {
 protected:
  bool OpenArea() {
    return Open({Indirect({20, 20, 219, 119}, 0)});
  }
  int32_t Word(uint16_t v) {
    ScrRec* base = GetScrRecBySlot(0);
    SetCurScrRec(base);
    return ObjNotify(OBJ_INDIRECT_WINDOW, base->objs[0].config, base->objs[0].state, EV_DATA, &v, 2);
  }
  IndirectWindowState& St() { return *reinterpret_cast<IndirectWindowState*>(GetScrRecBySlot(0)->objs[0].state); }
  size_t Queued() {
    const std::vector<void*> v = DrainQueue(PANEL_TASK_ID);
    for (void* r : v) knPostMsg(MsgQueueTable()[PANEL_TASK_ID], r);
    return v.size();
  }
};

TEST_F(IndirectWindowTest, WordOpensReplacesAndClosesItsWindow) {
  ASSERT_TRUE(OpenArea());
  Word(10);
  EXPECT_EQ(GetScrOrder().count, 0);  // opens from the queue, never inside the notify
  Pump();
  ASSERT_EQ(St().shownWindow, 10);
  ScrRec* child = GetTopScr();
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->number, 10);
  EXPECT_EQ(child->openKind & OPEN_KIND_MASK, OPEN_KIND_CHILD);
  EXPECT_EQ(child->client.left, 20);
  EXPECT_EQ(child->client.top, 20);
  Word(10);  // equal data
  EXPECT_EQ(Queued(), 0u);
  Word(11);
  Pump();
  EXPECT_EQ(St().shownWindow, 11);
  EXPECT_EQ(GetScrOrder().count, 1);
  ASSERT_NE(St().child, nullptr);
  EXPECT_EQ(St().child->number, 11);
  Word(2);  // a base screen closes the window
  Pump();
  EXPECT_EQ(St().shownWindow, 0);
  EXPECT_EQ(GetScrOrder().count, 0);
}

TEST_F(IndirectWindowTest, CloseButtonOnTheChildNeverClosesIt) {
  ASSERT_TRUE(OpenArea());
  Word(10);
  Pump();
  ASSERT_EQ(St().shownWindow, 10);
  Tap(20 + 10, 20 + 10);  // the kind-3 button of window 10 inside the area
  EXPECT_EQ(GetScrOrder().count, 1);
  EXPECT_EQ(St().shownWindow, 10);
}

TEST_F(IndirectWindowTest, ScreenCloseWaitsForTheChildAndItsButtonsRefuse) {
  ASSERT_TRUE(Open({Indirect({20, 20, 219, 119}, 0), Button(Desc(0, 11, {250, 150, 310, 200}, 1), 64)}));
  Word(10);
  Pump();
  ASSERT_EQ(St().shownWindow, 10);
  EXPECT_EQ(OpenBaseScr(2, 0, 0, 0), 0);  // deferred: the child goes first
  ScrRec* base = GetScrRecBySlot(0);
  EXPECT_EQ(base->closePending, 1);
  SetCurScrRec(base);
  EXPECT_EQ(TouchDown_ScreenButton(260, 160, base->objs[1].config, base->objs[1].state), -1);
  InstallScrManagerSeams();  // the deferred change comes back through PanelTask's queue
  RegisterIndirectWindowObject();
  Pump();
  EXPECT_EQ(BaseNo(), 2);
  EXPECT_EQ(GetScrOrder().count, 0);
}

TEST_F(IndirectWindowTest, RequestForAClosedScreenIsFreedUntouched) {
  ASSERT_TRUE(OpenArea());
  Word(10);
  ASSERT_EQ(Queued(), 1u);
  const uint32_t freeBefore = PoolFree();
  // The holder changes to screen 2 before the request is served.
  ResetScrManager();
  ASSERT_EQ(OpenBaseScr(2, 0, 0, 0), 1);
  Pump();
  EXPECT_EQ(GetScrOrder().count, 0);
  EXPECT_GT(PoolFree(), freeBefore);  // the record went back to the pool
}

// MacroTask played by a thread: a run (mail) ends well at once, a kill (queue) is answered, a
// background start (queue) is noted only.
class FakeMacroTask {
 public:
  FakeMacroTask() : thread_([this] { Run(); }) {}
  ~FakeMacroTask() {
    stop_ = true;
    thread_.join();
  }
  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> g(m_);
    return log_;
  }
  // Waits (real time, up to 2 s) for n entries.
  std::vector<std::string> LogOf(size_t n) {
    for (int i = 0; i < 2000 && Log().size() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Log();
  }

 private:
  void Note(std::string s) {
    std::lock_guard<std::mutex> g(m_);
    log_.push_back(std::move(s));
  }
  void Run() {
    while (!stop_) {
      if (uintptr_t m = knAcceptMail(MailBoxTable()[MACRO_TASK_ID])) {
        auto* q = reinterpret_cast<McrReq*>(m);
        const auto* r = static_cast<const ScrRec*>(q->requester);
        Note("run " + std::to_string(r && q->start ? q->start - r->macroBlock : -1));
        q->result = 0;
        PostMail(PANEL_TASK_ID, m);
      }
      if (void* msg = knAcceptMsg(MsgQueueTable()[MACRO_TASK_ID])) {
        const uintptr_t code = *static_cast<const uintptr_t*>(msg);
        if (code == MCR_REQ_OBJ_BKG) {
          const auto* b = static_cast<const McrObjBkgReq*>(msg);
          bkg_ = msg;
          Note("bkg " + std::to_string(b->offset) + " " + std::to_string(b->period) +
               (b->screen == GetScrRecBySlot(0) ? "" : " other screen"));
        } else if (code == MCR_REQ_OBJ_BKG_KILL) {
          auto* k = static_cast<McrKillReq*>(msg);
          Note(k->target == bkg_ ? "kill bkg" : "kill other");
          k->result = 0;
          knPostMsg(MsgQueueTable()[PANEL_TASK_ID], k);
        } else {
          Note("msg " + std::to_string(code));
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  std::mutex m_;
  std::vector<std::string> log_;
  void* bkg_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(IndirectWindowTest, ControlBitModeRunsOpeningBackgroundAndClosingMacros) {
  kq3w::IndirectWindowDesc d;
  d.rect = {20, 20, 219, 119};
  d.options = 0x0001;  // control-bit mode, background painted
  d.openMacro = 8;
  d.bkgMacro = 16;
  d.closeMacro = 24;
  d.bkgParam = 500;
  kq3w::EngineObject o;
  o.type = OBJ_INDIRECT_WINDOW;
  o.config = kq3w::BuildIndirectWindowConfig(d);
  FakeMacroTask macros;
  ASSERT_TRUE(Open({o}, {}, {}, std::vector<uint8_t>(32, 0)));
  using Log = std::vector<std::string>;
  EXPECT_EQ(macros.Log(), Log{"run 8"});  // the opening macro ran to its end at Init
  RedrawAllScrs();
  EXPECT_EQ(macros.LogOf(2), (Log{"run 8", "bkg 16 500"}));  // the background macro with a draw
  RedrawScrArea(GetScrRecBySlot(0), 0, 0, W - 1, H - 1);  // drawn again
  RedrawAllScrs();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(macros.Log().size(), 2u) << "started once";
  ASSERT_EQ(OpenBaseScr(2, 0, 0, 0), 1);
  EXPECT_EQ(macros.Log(), (Log{"run 8", "bkg 16 500", "kill bkg", "run 24"}));
  EXPECT_EQ(BaseNo(), 2);
}

}  // namespace
