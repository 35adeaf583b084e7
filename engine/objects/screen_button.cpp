/*
 * Carries a screen button from touch to action. The touch methods decide when a press counts and
 * hand it to DoObjectScreenAction, while Notify and Tick keep up the state that Draw reads and
 * answer with redraw codes. The action records its button in gPending, one record shared by all
 * buttons, so the write and login functions here work for whichever button was recorded last.
 * PopupPlacement gives the action a popup's rectangle and transition code. Registration gives the
 * drawn button and the hotkey the same core methods.
 */
#include "engine/objects/screen_button.h"

#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/neighbours.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/obj_macro.h"
#include "engine/core/renderer.h"
#include "engine/core/req_routing.h"
#include "engine/core/scr_current.h"
#include "engine/core/scr_manager.h"
#include "engine/core/touch_routing.h"
#include "engine/core/user_table.h"
#include "engine/logging/op_log.h"
#include "engine/objects/obj_conventions.h"
#include "engine/text/glib_calls.h"
#include "engine/text/indicator_box.h"
#include "engine/text/labels.h"
#include "engine/text/shape_library.h"
#include "engine_tables.h"

namespace {

constexpr uint16_t kOptOnPress = 0x0001, kOptInvisible = 0x0002, kOptValueBit = 0x0004, kOptInterlockMark = 0x0020,
                   kOptTargetLook = 0x0080, kOptShapeOffset = 0x1000;
constexpr uint32_t kDrawTexts = 0x1;
constexpr int32_t kLongPress = 9999;
constexpr uint16_t kNoDesc = 65535;
constexpr int kFromButton = 1;
constexpr uint16_t kTypeBitButtonHotkey = 58;

// Starts with no configuration and no descriptor, so until a button has acted nothing is written
// and the login level reads 9.
PendingScrButton gPending{nullptr, kNoDesc, {}, 0};

ScreenButtonState* St(uint8_t* s) { return reinterpret_cast<ScreenButtonState*>(s); }

int32_t Changed(uint16_t options) { return OverlapsOthers(options) ? REDRAW_AREA : REDRAW_FULL; }
// A hidden button gives no redraw even when its flags have just changed; the new flags show at its
// next drawing.
int32_t Look(const ScreenButtonCfg& c, const ScreenButtonState* st) {
  if (!st->visible) return REDRAW_NONE;
  return OverlapsOthers(c.Options()) ? REDRAW_AREA : REDRAW_VALUE;
}

bool TargetShown(uint16_t scr) { return IsScrOpenOrBase(scr) != 0; }

// A button that shares pixels with other objects needs its whole area redrawn in screen order; one
// that stands alone is simply refreshed.
void RedrawButton(const ScreenButtonCfg& c) {
  ScrRec* r = GetCurScrRec();
  if (!r) return;
  if (OverlapsOthers(c.Options()))
    RedrawObjArea(r, c.Index(), FindScrOrderIndex(r->slot));
  else
    RefreshObj(c.Index());
}

}  // namespace

PendingScrButton& PendingScreenButton() { return gPending; }

// The result has inclusive edges, so right is left plus w minus 1. ox and oy are the acting
// screen's client origin, added because the button's rectangle is relative to it. For placement 0,
// ox 100 and w 200 give left 101 and right 300.
PanelRect PopupPlacement(const ScreenButtonCfg& c, int32_t w, int32_t h, int32_t ox, int32_t oy, uint16_t* code) {
  const PanelRect a = c.Appearance();
  const int32_t W = int32_t(PtrTable.slot[PPT_WINDOW_WIDTH]), H = int32_t(PtrTable.slot[PPT_WINDOW_HEIGHT]);
  PanelRect p{};
  const uint8_t where = c.Placement();
  // This type with placement 3 ignores both the button's rectangle and the client origin: the
  // popup sits at the left edge, at the bottom of the display.
  if (where == 3 && c.Type() == kTypeBitButtonHotkey) {
    *code = 5;
    return {0, H - h + 1, w - 1, H};
  }
  switch (where) {
    case 0: p = {ox + 1, oy + 1, ox + w, oy + h}; *code = 2; break;
    case 1: p.right = ox + W - 2, p.left = p.right - w + 1, p.top = oy + 1, p.bottom = oy + h; *code = 3; break;
    case 2:
      // Below the button, left edges lined up. A button bottom of 50 with oy 10 puts the popup's
      // top at 62, which leaves row 61 free.
      p.left = a.left + ox + 1, p.top = a.bottom + oy + 2, p.right = p.left + w - 1, p.bottom = p.top + h - 1;
      *code = 4;
      break;
    case 3:
      // Above the button, the bottom edge comes first and the top follows from it: a button top of
      // 200, oy 10 and h 100 give bottom 208 and top 109.
      p.left = a.left + ox + 1, p.bottom = a.top + oy - 2, p.right = p.left + w - 1, p.top = p.bottom - h + 1;
      *code = 5;
      break;
    case 4:
      p.right = a.right + ox - 1, p.left = p.right - w + 1, p.top = a.bottom + oy + 2, p.bottom = p.top + h - 1;
      *code = 4;
      break;
    default:
      // Takes every placement value not handled above, so an unexpected one still yields a
      // rectangle: above the button, right edges lined up.
      p.right = a.right + ox - 1, p.left = p.right - w + 1, p.bottom = a.top + oy - 2, p.top = p.bottom - h + 1;
      *code = 5;
      break;
  }
  return p;
}

void SendPendingWriteAction() {
  if (!gPending.config || gPending.descIndex >= kNoDesc) return;
  SendWriteAction(gPending.desc, gPending.valueBit, ScreenButtonCfg(gPending.config).WriteActionPacked());
}

// 9 stands for no login, given when no button is recorded or its login flag is off.
uint8_t PendingObjectLoginLevel() {
  if (!gPending.config) return 9;
  const ScreenButtonCfg c(gPending.config);
  return c.LoginFlag() ? c.LoginLevel() : 9;
}

// The write goes out before the user changes, so keep this order.
int ApplyScreenUserSettings() {
  SendPendingWriteAction();
  if (gPending.config) {
    const ScreenButtonCfg c(gPending.config);
    if (c.LoginFlag()) SetCurrentUser(USER_OBJECT, c.LoginLevel());
  }
  return 0;
}

void Init_ScreenButton(const uint8_t* cfg, uint8_t* state) {
  const ScreenButtonCfg c(cfg);
  ScreenButtonState* st = St(state);
  *st = ScreenButtonState{};
  st->blinkMode = c.Type() == OBJ_SCREEN_BUTTON ? BlinkModeOf(c.Shape()) : 0;
  // Recording an already open target here keeps the first tick from reporting it as newly opened.
  if ((c.Options() & kOptTargetLook) && TargetShown(c.Target())) {
    st->targetOpen = 1;
    st->flags = FLAG_BLINK1;
  }
  st->visible = InitVisibility(c.VisibilityIndex());
  InitEnable(c.EnableIndex(), &st->enable);
}

void Draw_ScreenButton(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const ScreenButtonCfg c(cfg);
  ScreenButtonState* st = St(state);
  // Leaves before the DC is saved, so each save below still meets its restore.
  if ((c.Options() & kOptInvisible) || !st->visible) return;
  glib::Call(Engine.gqSaveDC);
  if ((flags & kDrawTexts) && c.Label()) DrawObjectLabel(c.Label());
  if (c.Options() & kOptShapeOffset)
    DrawShapeRec(c.Options(), c.FrameBlock(), c.Shape(), 1, st->flags, flags, c.ShapeDx(), c.ShapeDy());
  else
    DrawObjectAppearance(c.Options(), c.FrameBlock(), c.Shape(), 1, st->flags, flags);
  glib::Call(Engine.gqRestoreDC);
  if (!st->enable.enabled && (c.Options() & kOptInterlockMark)) {
    const PanelRect a = c.Appearance();
    DrawInterlockMark(a.left, a.top, a.right, a.bottom);
  }
}

int32_t Notify_ScreenButton(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  const ScreenButtonCfg c(cfg);
  ScreenButtonState* st = St(state);
  switch (event & 0x7FFF) {
    case EV_ENABLE_DATA:
      return EnableEvent(&st->enable, EV_ENABLE_DATA, data, len) ? Changed(c.Options()) : REDRAW_NONE;
    case EV_VISIBILITY_DATA: return VisibilityEvent(c.VisibilityIndex(), EV_VISIBILITY_DATA, data, len, &st->visible);
    case EV_USER_LEVEL: {
      // Both conditions are evaluated before either result is returned, so the enable state is
      // current even when the button turns out hidden.
      const int en = c.EnableIndex() ? EnableEvent(&st->enable, EV_USER_LEVEL, nullptr, 0) : 0;
      const int32_t vis = VisibilityEvent(c.VisibilityIndex(), EV_USER_LEVEL, nullptr, 0, &st->visible);
      if (vis == REDRAW_HIDDEN) return REDRAW_HIDDEN;
      return en || vis ? Changed(c.Options()) : REDRAW_NONE;
    }
    default: return REDRAW_NONE;
  }
}

int32_t Tick_ScreenButton(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const ScreenButtonCfg c(cfg);
  ScreenButtonState* st = St(state);
  if (flags & TICK_BLINK_OFF) {
    if (st->blinkMode) {
      st->flags |= st->blinkMode == 1 ? FLAG_BLINK1 : FLAG_BLINK2;
      if (st->visible) return Look(c, st);
    }
    if (!(c.Options() & kOptTargetLook)) return REDRAW_NONE;
    // Acts only on a change: when the target opens, the flag is set and one redraw is asked for,
    // and later ticks with it still open return REDRAW_NONE.
    const bool open = TargetShown(c.Target());
    if (open && !st->targetOpen) {
      st->targetOpen = 1;
      st->flags |= FLAG_BLINK1;
    } else if (!open && st->targetOpen) {
      st->targetOpen = 0;
      st->flags &= uint16_t(~(FLAG_BLINK1 | FLAG_BLINK2));
    } else {
      return REDRAW_NONE;
    }
    return Look(c, st);
  }
  if ((flags & TICK_BLINK_ON) && st->blinkMode) {
    st->flags &= uint16_t(~(FLAG_BLINK1 | FLAG_BLINK2));
    return Look(c, st);
  }
  return REDRAW_NONE;
}

int32_t TouchDown_ScreenButton(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const ScreenButtonCfg c(cfg);
  ScreenButtonState* st = St(state);
  ScrRec* own = GetCurScrRec();
  // A running macro must block touches, because DoObjectScreenAction takes a call with
  // macroRunning set as the macro's end and would carry out the screen change early.
  if (!st->visible || (own && own->closePending) || st->macroRunning) return -1;
  // With a hold time set, an ordinary touch only sets that time; the press itself goes through
  // when both coordinates are 9999.
  if (c.HoldTime() && !(x == kLongPress && y == kLongPress)) {
    SetHoldTime(c.HoldTime());
    return 3;
  }
  if (st->enable.enabled) {
    // Acting on press leaves FLAG_PRESSED unset, so the release that follows is refused and the
    // action does not run twice.
    if ((c.Options() & kOptOnPress) && !Touch().touchActionFlag) {
      TouchBeep();
      DoObjectScreenAction(cfg, state);
      return 10;
    }
    st->flags |= FLAG_PRESSED;
    if (OverlapsOthers(c.Options()) && own) {
      RedrawObjArea(own, c.Index(), FindScrOrderIndex(own->slot));
      return 16;
    }
    return 0;
  }
  return LoginAnswer(&st->enable) < 0 ? -1 : 8;
}

int32_t TouchUp_ScreenButton(int32_t, int32_t, const uint8_t* cfg, uint8_t* state) {
  const ScreenButtonCfg c(cfg);
  ScreenButtonState* st = St(state);
  if (!st->enable.enabled || !st->visible || !(st->flags & FLAG_PRESSED)) return -1;
  // Cleared and redrawn before the action, which may close the screen this button is on.
  st->flags &= uint16_t(~FLAG_PRESSED);
  if (c.Type() == OBJ_SCREEN_BUTTON) RedrawButton(c);
  if (st->macroRunning) return 0;
  return DoObjectScreenAction(cfg, state);
}

// Leaving the rectangle, whose edges count as inside, drops the press, so a later release does
// nothing. Sliding back in does not restore it.
int32_t TouchMove_ScreenButton(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const ScreenButtonCfg c(cfg);
  ScreenButtonState* st = St(state);
  const PanelRect a = c.Appearance();
  if (x >= a.left && x <= a.right && y >= a.top && y <= a.bottom) return 0;
  st->flags &= uint16_t(~FLAG_PRESSED);
  if (OverlapsOthers(c.Options())) {
    if (ScrRec* own = GetCurScrRec()) RedrawObjArea(own, c.Index(), FindScrOrderIndex(own->slot));
    return 19;
  }
  return 4;
}

void OnReply_ScreenButton(const uint8_t* cfg, void* reply) {
  if (!(ScreenButtonCfg(cfg).Options() & OBJOPT_LOG) || !reply) return;
  LogObjOperation(static_cast<const ReqSlot*>(reply), nullptr, 0);
}

namespace {
const PanelRect* TouchRect_ScreenButton(const uint8_t* cfg, uint8_t*) {
  return reinterpret_cast<const PanelRect*>(cfg + 20);
}
}  // namespace

void RegisterScreenButtonObjects() {
  ObjColumn b;
  b.init = Init_ScreenButton;
  b.notify = Notify_ScreenButton;
  b.touchDown = TouchDown_ScreenButton;
  b.touchUp = TouchUp_ScreenButton;
  b.onReply = OnReply_ScreenButton;
  b.configSize = SCREEN_BUTTON_CONFIG_SIZE;
  b.stateSize = sizeof(ScreenButtonState);
  // The hotkey is registered before the drawing, rectangle, tick and move methods are filled in;
  // moving this line down would give it those too.
  RegisterObjColumn(OBJ_SCREEN_BUTTON_HOTKEY, b);
  b.draw = Draw_ScreenButton;
  b.getRect = b.getPrevRect = ObjReturnCfgRect;
  b.tick = Tick_ScreenButton;
  b.getTouchRect = TouchRect_ScreenButton;
  b.touchMove = TouchMove_ScreenButton;
  RegisterObjColumn(OBJ_SCREEN_BUTTON, b);
}
