#include "engine/special/funckey/fk_object.h"

#include <cstring>

#include "engine/core/confirm_window.h"
#include "engine/core/engine_state.h"
#include "engine/core/focus.h"
#include "engine/core/neighbours.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/renderer.h"
#include "engine/core/scr_manager.h"
#include "engine/core/scr_records.h"
#include "engine/core/triggers.h"
#include "engine/logging/op_log.h"
#include "engine/objects/obj_conventions.h"
#include "engine/special/funckey/fk_exec.h"
#include "engine/special/funckey/fk_file.h"
#include "engine/text/glib_calls.h"
#include "engine/text/indicator_box.h"
#include "engine/text/shape_library.h"

namespace {

constexpr int32_t kKeyPoint = -9999, kLongPress = 9999, kKeypadActivation = 32768;
constexpr uint32_t kDrawIndicatorOnly = 0x200000;
constexpr uint8_t kCodeSysScreen8042 = 95;
constexpr uint8_t kSpecialWindowKind = 4;
constexpr int32_t kHoldStarted = 3, kSpecialState = 18;

FuncKeyState* St(uint8_t* s) { return reinterpret_cast<FuncKeyState*>(s); }

template <typename T>
T Cfg(const uint8_t* cfg, size_t at) {
  T v;
  std::memcpy(&v, cfg + at, sizeof v);
  return v;
}
uint16_t Type(const uint8_t* cfg) { return Cfg<uint16_t>(cfg, 0); }
uint16_t Flags(const uint8_t* cfg) { return Cfg<uint16_t>(cfg, fkcfg::kFlags); }
uint16_t OwnIndex(const uint8_t* cfg) { return Cfg<uint16_t>(cfg, fkcfg::kOwnIndex); }
PanelRect Rect(const uint8_t* cfg) { return Cfg<PanelRect>(cfg, fkobj::kRect); }
int32_t ChangedKind(const uint8_t* cfg) { return OverlapsOthers(Flags(cfg)) ? REDRAW_AREA : REDRAW_FULL; }

// The security fields as the trigger layer's enable state, and back.
EnableState Security(const FuncKeyState* st) { return EnableState{st->security, st->met, st->enabled}; }
void StoreSecurity(FuncKeyState* st, const EnableState& e) {
  st->security = e.rec;
  st->met = e.mask;
  st->enabled = e.enabled;
}

// Keys that draw over others redraw their own area at once on press and release.
void RedrawArea(const uint8_t* cfg) {
  if (!OverlapsOthers(Flags(cfg))) return;
  if (ScrRec* r = GetCurScrRec()) RedrawObjArea(r, OwnIndex(cfg), WindowsAbove(r));
}

bool Inside(const PanelRect& rc, int32_t x, int32_t y) {
  return x >= rc.left && x <= rc.right && y >= rc.top && y <= rc.bottom;
}

}  // namespace

bool FkRestricted() { return (RunModeFlags & (2u | 4u)) != 0; }

void Init_FuncKey(const uint8_t* cfg, uint8_t* state) {
  FuncKeyState* st = St(state);
  *st = FuncKeyState{};  // look bits, latch and (in restricted operation too) the focus mark cleared
  st->blinkStyle = Type(cfg) == OBJ_FUNC_KEY ? BlinkModeOf(Cfg<uint32_t>(cfg, fkobj::kAppearance)) : 0;
  st->shown = InitVisibility(Cfg<uint16_t>(cfg, fkobj::kVisibility));
  EnableState e{};
  InitEnable(Cfg<uint16_t>(cfg, fkobj::kSecurity), &e);
  StoreSecurity(st, e);
}

int32_t Notify_FuncKey(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  FuncKeyState* st = St(state);
  const uint32_t code = event & 0x7FFF;
  bool changed = false;
  if (code == EV_ENABLE_DATA || code == EV_USER_LEVEL) {
    EnableState e = Security(st);
    changed = EnableEvent(&e, code, data, len) != 0;
    StoreSecurity(st, e);
  }
  if (code == EV_VISIBILITY_DATA || code == EV_USER_LEVEL) {
    const int32_t vis = VisibilityEvent(Cfg<uint16_t>(cfg, fkobj::kVisibility), code, data, len, &st->shown);
    if (vis == REDRAW_HIDDEN) return REDRAW_HIDDEN;
    changed = changed || vis != REDRAW_NONE;
  }
  return changed ? ChangedKind(cfg) : REDRAW_NONE;
}

void Draw_FuncKey(const uint8_t* cfg, uint8_t* state, uint32_t mode) {
  FuncKeyState* st = St(state);
  const uint16_t flags = Flags(cfg);
  if ((flags & fkobj::kOptHidden) || !st->shown) return;
  const uint8_t* block = cfg + fkobj::kRect;
  const uint32_t appearance = Cfg<uint32_t>(cfg, fkobj::kAppearance);
  if (mode & kDrawIndicatorOnly) {
    DrawIndicatorBox(block, appearance);
    return;
  }
  glib::Call(Engine.gqSaveDC);
  DrawObjectAppearance(flags, block, appearance, 1, st->look, mode);
  glib::Call(Engine.gqRestoreDC);
  if (!st->enabled && (flags & fkobj::kOptDisabledMark)) {
    const PanelRect rc = Rect(cfg);
    DrawInterlockMark(rc.left, rc.top, rc.right, rc.bottom);
  }
}

int32_t Tick_FuncKey(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  FuncKeyState* st = St(state);
  if (!StepBlinkLook(st->blinkStyle, &st->look, flags)) return REDRAW_NONE;
  return ChangedKind(cfg);
}

int32_t TouchDown_FuncKey(int32_t x, int32_t, const uint8_t* cfg, uint8_t* state) {
  FuncKeyState* st = St(state);
  const uint16_t flags = Flags(cfg);
  const bool binding = x == kKeyPoint, longPress = x == kLongPress, keypad = x == kKeypadActivation;
  const bool restricted = FkRestricted(), allowed = (flags & fkobj::kOptRestrictedOk) != 0;
  if (!st->shown) return -1;
  if (!st->enabled) {
    if (restricted && !binding && !keypad && !allowed) return -1;
    const EnableState e = Security(st);
    return LoginAnswer(&e);
  }
  if (restricted && !binding && !longPress) {
    if (!keypad && !allowed) return -1;
    st->focusMark = 1;
    SetFocusObj(OwnIndex(cfg));
  }
  const uint8_t delay = cfg[fkobj::kHoldDelay];
  if (delay && !longPress) {
    // The hold counter runs on the 100 ms tick: the action comes on the first tick at or past
    // the delay (units of 10 ms).
    const uint32_t ticks = (uint32_t{delay} + 9) / 10;
    Panel().holdCounter = 0;
    Panel().holdLimit = ticks ? ticks - 1 : 0;
    return kHoldStarted;
  }
  st->look |= FLAG_PRESSED;
  if (cfg[fkobj::kConfirm]) {
    RedrawArea(cfg);
    return 0;
  }
  ScrRec* r = GetCurScrRec();
  const int32_t res = ExecuteFunctionKey(r, cfg, state, 0);
  if (flags & fkobj::kOptLatched)
    st->look = uint16_t((st->look & ~FLAG_PRESSED) | (st->latch == 1 ? FLAG_PRESSED : 0));
  if (res < 0) return -1;
  RedrawArea(cfg);
  if (cfg[fkcfg::kCode] == kCodeSysScreen8042 && r && (r->openKind & OPEN_KIND_MASK) == kSpecialWindowKind)
    return kSpecialState;
  return res;
}

int32_t TouchUp_FuncKey(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  FuncKeyState* st = St(state);
  const uint16_t flags = Flags(cfg);
  const bool drawn = Type(cfg) == OBJ_FUNC_KEY;
  if (!st->shown) return -1;
  if (!(flags & fkobj::kOptLatched)) {
    if (!(st->look & FLAG_PRESSED)) return -1;
    st->look &= uint16_t(~FLAG_PRESSED);
  }
  if (drawn) {
    RedrawArea(cfg);
    RefreshObj(OwnIndex(cfg));
  }
  if (!st->enabled) return -1;
  const PanelRect rc = Rect(cfg);
  if (drawn && !Inside(rc, x, y)) return 0;
  ScrRec* r = GetCurScrRec();
  if (cfg[fkobj::kConfirm] && !(flags & fkobj::kOptReleaseAtOnce)) {
    // The confirmation window's accept runs the key with phase 2.
    OpenConfirmWindow(r, Type(cfg), cfg, state, cfg[fkobj::kConfirm], (rc.left + rc.right) / 2,
                      (rc.top + rc.bottom) / 2);
    return 0;
  }
  ExecuteFunctionKey(r, cfg, state, 1);
  return 0;
}

int32_t TouchMove_FuncKey(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  if (Inside(Rect(cfg), x, y)) return 0;
  St(state)->look &= uint16_t(~FLAG_PRESSED);
  return REDRAW_FULL;
}

int32_t TouchRepeat_FuncKey(const uint8_t* cfg, uint8_t*) {
  if (cfg[fkobj::kConfirm]) return 0;
  if (RepeatFunctionKey(cfg[fkcfg::kCode]) < 0) return -1;
  if (Flags(cfg) & fkcfg::kFlagLog) {
    const ScrRec* r = GetCurScrRec();
    LogOperation(r ? r->number : 0, OwnIndex(cfg), 0, nullptr, 0);
  }
  return 0;
}

void OnReply_FuncKey(const uint8_t* cfg, void* reply) {
  if (!(Flags(cfg) & fkcfg::kFlagLog) || !reply) return;
  LogObjOperation(static_cast<const ReqSlot*>(reply), nullptr, 0);
}

void RegisterFuncKeyObjects() {
  ObjColumn k;
  k.init = Init_FuncKey;
  k.notify = Notify_FuncKey;
  k.touchDown = TouchDown_FuncKey;
  k.touchUp = TouchUp_FuncKey;
  k.onReply = OnReply_FuncKey;
  k.configSize = fkcfg::kMinSize;
  k.stateSize = sizeof(FuncKeyState);
  RegisterObjColumn(OBJ_FUNC_KEY_HOTKEY, k);
  k.draw = Draw_FuncKey;
  k.getRect = k.getPrevRect = ObjReturnCfgRect;
  k.tick = Tick_FuncKey;
  k.getTouchRect = ObjReturnCfgRect;
  k.touchMove = TouchMove_FuncKey;
  k.touchRepeat = TouchRepeat_FuncKey;
  RegisterObjColumn(OBJ_FUNC_KEY, k);
}
