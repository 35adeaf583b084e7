// Function keys (types 26 and 62) on a written screen: pen events through the kernel's touch
// ring and key events through its key ring on the virtual clock, the real executor acting (the
// back-light level of codes 0 and 1, the touch beep of codes 79 and 80) and the confirmation
// window 8007 of the screen manager; the login post's retries run on a thread of their own
// against PanelTask's real queue.
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../core_render/render_env.h"
#include "../core_touch/touch_spy.h"
#include "engine/core/confirm_window.h"
#include "engine/core/engine_state.h"
#include "engine/core/key_routing.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/panel_hardware.h"
#include "engine/core/panel_state.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/panel_timers.h"
#include "engine/core/project_tables.h"
#include "engine/core/scr_current.h"
#include "engine/core/scr_manager.h"
#include "engine/core/sys_area.h"
#include "engine/core/touch_routing.h"
#include "engine/core/user_table.h"
#include "engine/objects/obj_conventions.h"
#include "engine/special/funckey/fk_exec.h"
#include "engine/special/funckey/fk_file.h"
#include "engine/special/funckey/fk_object.h"
#include "kernel/clock_input.h"
#include "kernel/msg_queue.h"
#include "msg_id.h"
#include "kernel_services.h"
#include "kq3_obj_funckey.h"
#include "platform/time.h"

int RunScrOpenMacro(const uint8_t*) { return 1; }
int RunScrCloseMacro(ScrRec*) { return 1; }

// The operation log as a recorder of (screen, object) pairs.
std::vector<std::pair<uint16_t, uint16_t>> gLogged;
void LogOperation(uint16_t screen, uint16_t object, uint32_t, const void*, uint8_t) {
  gLogged.emplace_back(screen, object);
}

namespace {

constexpr int32_t kF1 = 129;
constexpr int32_t F1Shell = (0x6F + 1) | static_cast<int32_t>(0x80000000u);

// The keys of screen 1, by index.
enum : uint16_t {
  kHold, kBeepOff, kSecured, kConfirmed, kLatched, kHidden, kBound, kRestrictedOk, kInterlocked, kKeyCount
};

kq3w::FuncKeyFileDesc Key(uint8_t code, std::array<int32_t, 4> rect) {
  kq3w::FuncKeyFileDesc d;
  d.code = code;
  d.rect = rect;
  return d;
}

class FuncKeyObject : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    plat::UseVirtualClock(true, 100000);
    RegisterFuncKeyObjects();
    UseKernelInputRings();
    ResetScrManager();
    BacklightOn();
    gLogged.clear();
    RunModeFlags = 0;
    FkBacklightLevel() = 4;
    Touch().buzzerEnabled = 1;
  }
  void TearDown() override {
    RunModeFlags = 0;
    ResetScrManager();
    plat::UseVirtualClock(false);
    RenderTest::TearDown();
  }
  bool Open(uint16_t userLevel = 1) {
    std::vector<kq3w::FuncKeyFileDesc> keys(kKeyCount);
    keys[kHold] = Key(0, {10, 10, 60, 40});
    keys[kHold].holdDelay = 50;
    keys[kBeepOff] = Key(80, {70, 10, 120, 40});
    keys[kBeepOff].flags = fkcfg::kFlagLog;
    keys[kSecured] = Key(0, {130, 10, 180, 40});
    keys[kSecured].security = kq3w::EnableDef{2, 0, 3, 0, 0, std::nullopt};  // user level 3
    keys[kConfirmed] = Key(0, {190, 10, 240, 40});
    keys[kConfirmed].option = 10;
    keys[kLatched] = Key(80, {10, 60, 60, 90});
    keys[kLatched].flags = fkobj::kOptLatched;
    keys[kHidden] = Key(0, {70, 60, 120, 90});
    keys[kHidden].visibility = kq3w::VisibilityDef{1, 0, 0, 1, 0, kq3w::ObjAddress{0, 0, 70, 0, 1}};
    keys[kBound] = Key(80, {0, 0, 0, 0});
    keys[kBound].hotkey = true;
    keys[kBound].key = kF1;
    keys[kRestrictedOk] = Key(0, {130, 60, 180, 90});
    keys[kRestrictedOk].flags = fkobj::kOptRestrictedOk;
    keys[kInterlocked] = Key(0, {190, 60, 240, 90});  // bit 0 of word 71 and level 3
    keys[kInterlocked].security = kq3w::EnableDef{3, 1, 3, 1, 0, kq3w::ObjAddress{0, 0, 71, 0, 1}};
    kq3w::EngineScreen base = Scr(1, SCR_KIND_BASE, W, H);
    base.areaSize = 1024;
    for (const auto& k : keys) base.objects.push_back(kq3w::FuncKeyFileObject(k));
    base.hotkeys = {{uint16_t(kF1), kBound}};
    kq3w::EngineScreen confirm = Scr(SCR_CONFIRM, SCR_KIND_OUTLINE, 80, 40);
    kq3w::EngineParts e;
    for (auto* s : {&base, &confirm}) {
      s->links.resize(2);
      (s->number > 8000 ? e.sysScreens : e.screens).push_back(*s);
    }
    if (!Load(e)) return false;
    PtrTable.slot[PPT_WINDOW_WIDTH] = W;
    PtrTable.slot[PPT_WINDOW_HEIGHT] = H;
    SetKeyTranslationModel(255, 0, false);
    InstallTouchSeams();
    WriteSysByte(2 * SW_TOUCH_SOUND, 1);  // the touch sound as a fresh start leaves it
    InitTouchRouting();
    InstallKeySeams();
    InitKeyRouting();
    Panel() = PanelTaskState{};
    Panel().started = 1;
    WriteSysWord(SW_USER_LEVEL, userLevel);
    return OpenBaseScr(1, 0, 0, 0) == 1 && Base()->objCount == kKeyCount;
  }
  ScrRec* Base() { return GetScrRecBySlot(0); }
  FuncKeyState& St(int i) { return *reinterpret_cast<FuncKeyState*>(Base()->objs[i].state); }
  const uint8_t* Cfg(int i) { return Base()->objs[i].config; }
  void Pen(int32_t type, int32_t x, int32_t y) {
    knAddTsInput(type, x, y);
    DrainTouchInput();
  }
  void Tap(int32_t x, int32_t y) {
    plat::AdvanceVirtualClock(500);
    Pen(TS_PEN_DOWN, x, y);
    Pen(TS_PEN_UP, x, y);
  }
  void Tick100(int n) {
    for (int i = 0; i < n; ++i) ProcTimerMsg_PanelTsk(100);
  }
  void KeyRing(int32_t type) {
    knAddKbdInput(type, F1Shell, -1);
    DrainKeyInput();
  }
  int32_t Down(int i, int32_t x, int32_t y) {
    SetCurScrRec(Base());
    return TouchDown_FuncKey(x, y, Cfg(i), Base()->objs[i].state);
  }
  int32_t Up(int i, int32_t x, int32_t y) {
    SetCurScrRec(Base());
    return TouchUp_FuncKey(x, y, Cfg(i), Base()->objs[i].state);
  }
};

TEST_F(FuncKeyObject, HoldDelayActsOnTheLongPressAfterHalfASecond) {
  ASSERT_TRUE(Open());
  EXPECT_EQ(Down(kHold, 20, 20), 3);  // the delay started, nothing done
  EXPECT_EQ(FkBacklightLevel(), 4);
  Up(kHold, 20, 20);
  plat::AdvanceVirtualClock(500);
  Pen(TS_PEN_DOWN, 20, 20);
  Tick100(4);  // 400 ms: still waiting
  EXPECT_EQ(FkBacklightLevel(), 4);
  Tick100(1);  // 500 ms: the long-press call presses the key
  EXPECT_EQ(FkBacklightLevel(), 5);
  EXPECT_EQ(St(kHold).look & FLAG_PRESSED, FLAG_PRESSED);
  Pen(TS_PEN_UP, 20, 20);
  EXPECT_EQ(St(kHold).look & FLAG_PRESSED, 0);
  EXPECT_EQ(FkBacklightLevel(), 5);  // a press code does nothing on release
}

TEST_F(FuncKeyObject, ReleaseActsInsideAndLogsButNotOutside) {
  ASSERT_TRUE(Open());
  Tap(80, 20);
  EXPECT_EQ(Touch().buzzerEnabled, 0);
  ASSERT_EQ(gLogged.size(), 1u);
  EXPECT_EQ(gLogged[0], std::make_pair(uint16_t{1}, uint16_t{kBeepOff}));
  Touch().buzzerEnabled = 1;
  // Pressed inside, released outside: the look is cleared, no action.
  EXPECT_EQ(Down(kBeepOff, 80, 20), 0);
  EXPECT_EQ(Up(kBeepOff, 200, 200), 0);
  EXPECT_EQ(Touch().buzzerEnabled, 1);
  EXPECT_EQ(Up(kBeepOff, 80, 20), -1);  // no press left to release
  // A move out of the key drops its press.
  EXPECT_EQ(Down(kBeepOff, 80, 20), 0);
  EXPECT_EQ(TouchMove_FuncKey(80, 20, Cfg(kBeepOff), Base()->objs[kBeepOff].state), 0);
  EXPECT_EQ(TouchMove_FuncKey(300, 20, Cfg(kBeepOff), Base()->objs[kBeepOff].state), 4);
  EXPECT_EQ(Up(kBeepOff, 80, 20), -1);
  EXPECT_EQ(Touch().buzzerEnabled, 1);
}

TEST_F(FuncKeyObject, BoundKeyActsThroughTheKeyRing) {
  ASSERT_TRUE(Open());
  // The bound form has no touch area: a tap where its (empty) rectangle lies reaches nothing.
  Tap(0, 0);
  EXPECT_EQ(Touch().buzzerEnabled, 1);
  KeyRing(1);
  EXPECT_EQ(St(kBound).look & FLAG_PRESSED, FLAG_PRESSED);
  EXPECT_EQ(Touch().buzzerEnabled, 1);  // a release code
  KeyRing(2);
  EXPECT_EQ(St(kBound).look & FLAG_PRESSED, 0);
  EXPECT_EQ(Touch().buzzerEnabled, 0);
}

TEST_F(FuncKeyObject, SecurityRefusalAsksForTheLevel) {
  ASSERT_TRUE(Open(1));
  EXPECT_EQ(St(kSecured).enabled, 0);
  WriteSysWord(SW_LOGIN_LEVEL, 0);
  EXPECT_EQ(Down(kSecured, 140, 20), 5);
  EXPECT_EQ(ReadSysWord(SW_LOGIN_LEVEL), 3);
  EXPECT_EQ(FkBacklightLevel(), 4);
  EXPECT_EQ(Up(kSecured, 140, 20), -1);
  // Level 3 logged in: event 100 enables the key, which then acts.
  WriteSysWord(SW_USER_LEVEL, 3);
  EXPECT_EQ(Notify_FuncKey(Cfg(kSecured), Base()->objs[kSecured].state, EV_USER_LEVEL, nullptr, 0), 4);
  EXPECT_EQ(Down(kSecured, 140, 20), 0);
  EXPECT_EQ(FkBacklightLevel(), 5);
  EXPECT_EQ(Notify_FuncKey(Cfg(kSecured), Base()->objs[kSecured].state, EV_USER_LEVEL, nullptr, 0), 0);
}

TEST_F(FuncKeyObject, DeviceBitAndLevelTogether) {
  ASSERT_TRUE(Open(1));
  uint8_t* s = Base()->objs[kInterlocked].state;
  WriteSysWord(SW_LOGIN_LEVEL, 0);
  EXPECT_EQ(Down(kInterlocked, 200, 70), -1);  // the device bit is missing: no login helps
  EXPECT_EQ(ReadSysWord(SW_LOGIN_LEVEL), 0);
  const uint8_t on[2] = {1, 0}, off[2] = {0, 0};
  EXPECT_EQ(Notify_FuncKey(Cfg(kInterlocked), s, EV_ENABLE_DATA, on, 2), 0);  // still disabled
  EXPECT_EQ(St(kInterlocked).met, 1);
  EXPECT_EQ(Down(kInterlocked, 200, 70), 5);
  EXPECT_EQ(ReadSysWord(SW_LOGIN_LEVEL), 3);
  WriteSysWord(SW_USER_LEVEL, 3);
  EXPECT_EQ(Notify_FuncKey(Cfg(kInterlocked), s, EV_USER_LEVEL, nullptr, 0), 4);
  EXPECT_EQ(Down(kInterlocked, 200, 70), 0);
  EXPECT_EQ(FkBacklightLevel(), 5);
  Up(kInterlocked, 200, 70);
  EXPECT_EQ(Notify_FuncKey(Cfg(kInterlocked), s, EV_ENABLE_DATA, off, 2), 4);
  EXPECT_EQ(Down(kInterlocked, 200, 70), -1);
}

TEST_F(FuncKeyObject, ConfirmationOpens8007AndAcceptRunsTheKey) {
  ASSERT_TRUE(Open());
  EXPECT_EQ(Down(kConfirmed, 200, 20), 0);
  EXPECT_EQ(FkBacklightLevel(), 4);  // nothing on press
  EXPECT_EQ(Up(kConfirmed, 200, 20), 0);
  EXPECT_EQ(GetTopScrNumber(), SCR_CONFIRM);
  EXPECT_EQ(Confirm().config, Cfg(kConfirmed));
  EXPECT_EQ(Confirm().timeout, 10u);
  EXPECT_EQ(FkBacklightLevel(), 4);
  WriteSysWord(SW_CONFIRM_ACCEPT, 1);
  ConfirmWindowClosed();
  EXPECT_EQ(FkBacklightLevel(), 5);  // the press step of the confirmed key
  // A release code: the accept runs its release step.
  std::vector<uint8_t> beep(Cfg(kConfirmed), Cfg(kConfirmed) + fkcfg::kMinSize);
  beep[fkcfg::kCode] = 80;
  alignas(8) uint8_t beepState[16] = {};
  SetCurScrRec(Base());
  Init_FuncKey(beep.data(), beepState);
  EXPECT_EQ(TouchDown_FuncKey(200, 20, beep.data(), beepState), 0);
  EXPECT_EQ(TouchUp_FuncKey(200, 20, beep.data(), beepState), 0);
  EXPECT_EQ(Touch().buzzerEnabled, 1);
  WriteSysWord(SW_CONFIRM_ACCEPT, 1);
  ConfirmWindowClosed();
  EXPECT_EQ(Touch().buzzerEnabled, 0);
  Touch().buzzerEnabled = 1;
  // Refused: nothing.
  Down(kConfirmed, 200, 20);
  Up(kConfirmed, 200, 20);
  WriteSysWord(SW_CONFIRM_ACCEPT, 0);
  ConfirmWindowClosed();
  EXPECT_EQ(FkBacklightLevel(), 5);
  // Flag 0x0080 acts on the release at once.
  std::vector<uint8_t> now(Cfg(kConfirmed), Cfg(kConfirmed) + fkcfg::kMinSize);
  now[fkcfg::kCode] = 80, now[fkcfg::kFlags] = uint8_t(fkobj::kOptReleaseAtOnce);
  alignas(8) uint8_t state[16] = {};
  SetCurScrRec(Base());
  Init_FuncKey(now.data(), state);
  EXPECT_EQ(TouchDown_FuncKey(200, 20, now.data(), state), 0);
  EXPECT_EQ(TouchUp_FuncKey(200, 20, now.data(), state), 0);
  EXPECT_EQ(Touch().buzzerEnabled, 0);
}

TEST_F(FuncKeyObject, LatchedKeyFollowsItsLatchNotTheFinger) {
  ASSERT_TRUE(Open());
  EXPECT_EQ(Down(kLatched, 20, 70), 0);
  EXPECT_EQ(St(kLatched).look & FLAG_PRESSED, 0);
  EXPECT_EQ(Up(kLatched, 20, 70), 0);  // released without a pressed look
  EXPECT_EQ(Touch().buzzerEnabled, 0);
  St(kLatched).latch = 1;
  EXPECT_EQ(Down(kLatched, 20, 70), 0);
  EXPECT_EQ(St(kLatched).look & FLAG_PRESSED, FLAG_PRESSED);
  EXPECT_EQ(Up(kLatched, 20, 70), 0);
  EXPECT_EQ(St(kLatched).look & FLAG_PRESSED, FLAG_PRESSED);  // the release leaves the latch's look
}

TEST_F(FuncKeyObject, HiddenKeyRefusesEveryTouchUntilItsBitShowsIt) {
  ASSERT_TRUE(Open());
  EXPECT_EQ(St(kHidden).shown, 0);
  EXPECT_EQ(Down(kHidden, 80, 70), -1);
  EXPECT_EQ(Up(kHidden, 80, 70), -1);
  EXPECT_EQ(FkBacklightLevel(), 4);
  uint8_t* s = Base()->objs[kHidden].state;
  const uint8_t on[2] = {1, 0}, off[2] = {0, 0};
  EXPECT_EQ(Notify_FuncKey(Cfg(kHidden), s, EV_VISIBILITY_DATA, on, 2), 4);
  EXPECT_EQ(Notify_FuncKey(Cfg(kHidden), s, EV_VISIBILITY_DATA, on, 2), 0);
  EXPECT_EQ(Down(kHidden, 80, 70), 0);
  EXPECT_EQ(FkBacklightLevel(), 5);
  EXPECT_EQ(Notify_FuncKey(Cfg(kHidden), s, EV_VISIBILITY_DATA, off, 2), 3);
  EXPECT_EQ(Up(kHidden, 80, 70), -1);
}

TEST_F(FuncKeyObject, RestrictedOperation) {
  ASSERT_TRUE(Open());
  RunModeFlags = 2;
  EXPECT_EQ(Down(kHold, 20, 20), -1);        // a plain touch without 0x0800
  EXPECT_EQ(Down(kHold, 32768, 32768), 3);   // the keypad's activation passes
  EXPECT_EQ(Down(kRestrictedOk, 140, 70), 0);
  EXPECT_EQ(FkBacklightLevel(), 5);
  EXPECT_EQ(St(kRestrictedOk).focusMark, 1);
  EXPECT_EQ(Base()->focus, kRestrictedOk);
  // A disabled key in restricted operation: no login request for a plain touch.
  RunModeFlags = 4;
  WriteSysWord(SW_LOGIN_LEVEL, 0);
  EXPECT_EQ(Down(kSecured, 140, 20), -1);
  EXPECT_EQ(ReadSysWord(SW_LOGIN_LEVEL), 0);
  EXPECT_EQ(Down(kSecured, -9999, -9999), 5);
  RunModeFlags = 0;
  KeyRing(1);
  KeyRing(2);
  EXPECT_EQ(Touch().buzzerEnabled, 0);
}

TEST_F(FuncKeyObject, RepeatsStepOnlyTheRepeatingCodes) {
  ASSERT_TRUE(Open());
  struct Case {
    uint8_t code;
    uint8_t confirm;
    int32_t want;
    int32_t level;  // back-light level after the repeat
  };
  const Case cases[] = {{0, 0, 0, 5}, {1, 0, 0, 3}, {10, 0, 0, 4}, {11, 0, 0, 4}, {12, 0, 0, 4},
                        {13, 0, 0, 4}, {2, 0, -1, 4}, {14, 0, -1, 4}, {0, 5, 0, 4}};
  std::vector<uint8_t> cfg(Cfg(kHold), Cfg(kHold) + fkcfg::kMinSize);
  cfg[fkcfg::kFlags] = uint8_t(fkcfg::kFlagLog);
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.code));
    FkBacklightLevel() = 4;
    gLogged.clear();
    cfg[fkcfg::kCode] = c.code;
    cfg[fkobj::kConfirm] = c.confirm;
    SetCurScrRec(Base());
    EXPECT_EQ(TouchRepeat_FuncKey(cfg.data(), nullptr), c.want);
    EXPECT_EQ(FkBacklightLevel(), c.level);
    EXPECT_EQ(gLogged.size(), c.want == 0 && !c.confirm ? 1u : 0u);
  }
}

TEST_F(FuncKeyObject, NoticesAndTicksReportTheirRedrawKind) {
  ASSERT_TRUE(Open(3));
  std::vector<uint8_t> cfg(Cfg(kSecured), Cfg(kSecured) + fkcfg::kMinSize);
  for (uint16_t flags : {uint16_t{0}, uint16_t{0x0010}, uint16_t{0x2000}}) {
    SCOPED_TRACE(flags);
    std::memcpy(cfg.data() + fkcfg::kFlags, &flags, 2);
    const int32_t changed = flags ? 2 : 4;
    alignas(8) uint8_t s[16] = {};
    SetCurScrRec(Base());
    WriteSysWord(SW_USER_LEVEL, 3);
    Init_FuncKey(cfg.data(), s);
    FuncKeyState& st = *reinterpret_cast<FuncKeyState*>(s);
    EXPECT_EQ(st.enabled, 1);
    WriteSysWord(SW_USER_LEVEL, 1);
    EXPECT_EQ(Notify_FuncKey(cfg.data(), s, EV_USER_LEVEL, nullptr, 0), changed);
    EXPECT_EQ(st.enabled, 0);
    EXPECT_EQ(Notify_FuncKey(cfg.data(), s, EV_USER_LEVEL, nullptr, 0), 0);
    EXPECT_EQ(Notify_FuncKey(cfg.data(), s, 7, nullptr, 0), 0);
    // No blink style: ticks change nothing; with one, both blink ticks redraw.
    EXPECT_EQ(Tick_FuncKey(cfg.data(), s, TICK_BLINK_OFF), 0);
    st.blinkStyle = 2;
    EXPECT_EQ(Tick_FuncKey(cfg.data(), s, TICK_BLINK_OFF), changed);
    EXPECT_EQ(st.look, FLAG_BLINK2);
    EXPECT_EQ(Tick_FuncKey(cfg.data(), s, TICK_BLINK_ON), changed);
    EXPECT_EQ(st.look, 0);
    EXPECT_EQ(Tick_FuncKey(cfg.data(), s, TICK_1S), 0);
    // The visibility bit: shown by its kind, hidden as 3.
    std::vector<uint8_t> vis(Cfg(kHidden), Cfg(kHidden) + fkcfg::kMinSize);
    std::memcpy(vis.data() + fkcfg::kFlags, &flags, 2);
    alignas(8) uint8_t v[16] = {};
    Init_FuncKey(vis.data(), v);
    const uint8_t on[2] = {1, 0}, off[2] = {0, 0};
    EXPECT_EQ(Notify_FuncKey(vis.data(), v, EV_VISIBILITY_DATA, on, 2), changed);
    EXPECT_EQ(Notify_FuncKey(vis.data(), v, EV_VISIBILITY_DATA, off, 2), 3);
  }
}

TEST(FuncKeyWriter, RefusesWhatTheEngineCouldNotRead) {
  kq3w::FuncKeyFileDesc bound = Key(80, {0, 0, 0, 0});
  bound.hotkey = true;
  EXPECT_THROW(kq3w::FuncKeyFileObject(bound), std::invalid_argument);  // no key to reach it
  bound.key = kF1;
  const kq3w::EngineObject o = kq3w::FuncKeyFileObject(bound);
  EXPECT_EQ(o.type, OBJ_FUNC_KEY_HOTKEY);
  EXPECT_EQ(o.flags & OBJ_TOUCHABLE, 0);
  kq3w::FuncKeyFileDesc date = Key(126, {0, 0, 9, 9});
  date.dateAddress = kq3w::ObjAddress{0, 0, 70, 0, 6};
  date.param2 = 5;  // parameter 2 is the date words' descriptor
  EXPECT_THROW(kq3w::FuncKeyFileObject(date), std::invalid_argument);
  date.param2 = 0;
  const kq3w::EngineObject d = kq3w::FuncKeyFileObject(date);
  uint16_t linked = 1;
  std::memcpy(&linked, d.config.data() + fkcfg::kLinked, 2);
  EXPECT_EQ(linked, 0);  // the descriptor index read as 32 bits stays a 16-bit index
  kq3w::FuncKeyFileDesc wide = Key(92, {0, 0, 9, 9});
  wide.param2 = 0x10000;
  EXPECT_THROW(kq3w::FuncKeyFileObject(wide), std::invalid_argument);
}

// Code 4 (the login window) waits for room in PanelTask's queue, trying every 50 ms; the key's
// thread posts once the test takes one record out.
TEST_F(FuncKeyObject, LoginPostRetriesUntilPanelTaskHasRoom) {
  ASSERT_TRUE(Open());
  MsgQueueBlk* q = MsgQueueTable()[PANEL_TASK_ID];
  while (knAcceptMsg(q)) {
  }
  static uintptr_t filler[1] = {MSG_SCR_CMD};
  int stored = 0;
  while (knPostMsg(q, filler) == KN_POST_STORED && stored < 100000) ++stored;
  ASSERT_GT(stored, 0);
  std::vector<uint8_t> cfg(fkcfg::kMinSize, 0);
  cfg[0] = OBJ_FUNC_KEY;
  cfg[fkcfg::kCode] = 4;
  const uint32_t start = plat::GetTickCount();
  std::atomic<int> done{0};
  std::thread key([&] {
    EXPECT_EQ(ExecuteFunctionKey(nullptr, cfg.data(), nullptr, 1), 0);
    done = 1;
  });
  // Three tries at least, then room for one.
  for (int guard = 0; guard < 3000000 && plat::GetTickCount() - start < 150; ++guard) std::this_thread::yield();
  EXPECT_EQ(done.load(), 0);
  ASSERT_EQ(knAcceptMsg(q), filler);
  key.join();
  EXPECT_EQ(done.load(), 1);
  EXPECT_EQ((plat::GetTickCount() - start) % 50, 0u);
  std::vector<void*> left;
  while (void* r = knAcceptMsg(q)) left.push_back(r);
  ASSERT_EQ(left.size(), size_t(stored));
  EXPECT_NE(left.back(), static_cast<void*>(filler));  // the login record came last
  EXPECT_EQ(*static_cast<uintptr_t*>(left.back()), uintptr_t{MSG_SCR_CMD});
}

}  // namespace
