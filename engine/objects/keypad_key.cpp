/*
 * Turns touches on a keypad key into input, and keeps the key's face in step with Shift, Caps,
 * blinking and visibility. Touch-down runs the key's macro, which may veto the press, and then
 * passes the code to Press_KeypadKey for typing and editing; a release inside the key passes it to
 * Action_KeypadKey for the commands. Keys with the editor flag send their press and repeats to the
 * focused editor instead, through ForwardEditorKey. The result of the veto is kept in the state's
 * enabled field, which release and repeat check.
 */
#include "engine/objects/keypad_key.h"

#include <cstring>

#include "engine/core/neighbours.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/renderer.h"
#include "engine/core/scr_records.h"
#include "engine/core/sys_windows.h"
#include "engine/core/sys_area.h"
#include "engine/objects/obj_conventions.h"
#include "engine/special/gcode/gcode_input.h"
#include "engine/special/gcode/gcode2_config.h"
#include "engine/text/glib_calls.h"
#include "engine/text/indicator_box.h"
#include "engine/text/shape_library.h"

namespace {

constexpr uint32_t kDrawIndicatorOnly = 0x200000;
// An x of this value marks a release that has no touch point; TouchUp_KeypadKey then skips the
// test for being inside the key.
constexpr int32_t kKeyPoint = -9999;
constexpr uint16_t kOptAreaNotify = 0x2040;

KeypadKeyState* St(uint8_t* s) { return reinterpret_cast<KeypadKeyState*>(s); }

bool Inside(const KeypadKeyCfg& c, int32_t x, int32_t y) {
  // Copied out of the configuration bytes, so no alignment is needed. Points on the edges count as
  // inside.
  int32_t r[4];
  std::memcpy(r, c.Rect(), sizeof r);
  return x >= r[0] && x <= r[2] && y >= r[1] && y <= r[3];
}

uint16_t CurrentCode(const KeypadKeyCfg& c, const KeypadKeyState* st) { return st->alternate ? c.AltCode() : c.Code(); }

void RedrawSelf(const KeypadKeyCfg& c) {
  ScrRec* r = GetCurScrRec();
  if (!r) return;
  if (OverlapsOthers(c.Flags()))
    RedrawObjArea(r, c.Index(), WindowsAbove(r));
  else
    RefreshObj(c.Index());
}

void Init_KeypadKey(const uint8_t* cfg, uint8_t* state) {
  const KeypadKeyCfg c(cfg);
  KeypadKeyState* st = St(state);
  *st = KeypadKeyState{};
  // The blink mode is taken from the normal shape alone and only for the on-screen key, so the
  // hotkey variant keeps 0 and Tick leaves it alone.
  st->label = c.Type() == OBJ_KEYPAD_KEY ? BlinkModeOf(c.Shape(false)) : 0;
  st->visible = InitVisibility(c.VisibilityIndex());
  st->enabled = 1;
  st->keyboard = ReadSysWord(SW_KEYBOARD_STATE);
  st->alternate = ((c.Flags() & KEYF_SHIFT) && (st->keyboard & KBD_SHIFT)) ||
                          ((c.Flags() & KEYF_CAPS) && (st->keyboard & KBD_CAPS))
                      ? 1
                      : 0;
}

void Draw_KeypadKey(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const KeypadKeyCfg c(cfg);
  KeypadKeyState* st = St(state);
  if (!st->visible) return;
  const uint32_t shape = c.Shape(st->alternate != 0);
  if (flags & kDrawIndicatorOnly) {
    DrawIndicatorBox(c.Rect(), shape);
    return;
  }
  DrawObjectAppearance(c.Flags(), c.Rect(), shape, 1, st->flags, flags);
}

int32_t Notify_KeypadKey(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  const KeypadKeyCfg c(cfg);
  KeypadKeyState* st = St(state);
  const uint32_t code = event & 0x7FFF;
  if (code == EV_DATA) {
    const uint16_t w = ReadSysWord(SW_KEYBOARD_STATE);
    // The state keeps its own copy of the word, so a notification without a change costs no
    // redraw.
    if (w == st->keyboard) return REDRAW_NONE;
    st->keyboard = w;
    if (c.Flags() & KEYF_SHIFT) st->alternate = (w & KBD_SHIFT) ? 1 : 0;
    // Caps inverts what Shift chose. For a key with both flags, Shift alone or Caps alone gives
    // the alternate face, and both together give the normal one.
    if ((c.Flags() & KEYF_CAPS) && (w & KBD_CAPS)) st->alternate = st->alternate ? 0 : 1;
    return (c.Flags() & kOptAreaNotify) ? REDRAW_AREA : REDRAW_FULL;
  }
  if (code == EV_VISIBILITY_DATA || code == EV_USER_LEVEL)
    return VisibilityEvent(c.VisibilityIndex(), code, data, len, &st->visible);
  return REDRAW_NONE;
}

int32_t Tick_KeypadKey(const uint8_t*, uint8_t* state, uint32_t flags) {
  KeypadKeyState* st = St(state);
  if ((flags & TICK_BLINK_OFF) && st->label) {
    // Mode 1 sets the first blink flag and any other nonzero mode the second; the on phase clears
    // both without asking which was set.
    st->flags |= st->label == 1 ? FLAG_BLINK1 : FLAG_BLINK2;
    return REDRAW_FULL;
  }
  if ((flags & TICK_BLINK_ON) && st->label) {
    st->flags &= uint16_t(~(FLAG_BLINK1 | FLAG_BLINK2));
    return REDRAW_FULL;
  }
  return REDRAW_NONE;
}

const PanelRect* GetTouchRect_KeypadKey(const uint8_t* cfg, uint8_t* state) {
  // A hidden key offers an empty rectangle. The pointer for a visible one leads into the
  // configuration, so it is valid only as long as that is.
  return St(state)->visible ? reinterpret_cast<const PanelRect*>(cfg + 4) : ObjReturnEmptyRect(cfg, state);
}

int32_t TouchDown_KeypadKey(int32_t, int32_t, const uint8_t* cfg, uint8_t* state) {
  const KeypadKeyCfg c(cfg);
  KeypadKeyState* st = St(state);
  if (!st->visible) return -1;
  st->flags |= FLAG_PRESSED;
  if (const ScrRec* on = GetCurScrRec()) RestartTimedCloseFor(on->number);
  st->enabled = 1;
  if (c.Macro()) {
    // The veto word is cleared before the macro and read after it, so a veto left by an earlier
    // key has no effect. A vetoed key stays disabled until its next press, which also silences its
    // release and repeats.
    WriteSysWord(SW_KEY_VETO, 0);
    RunObjMacroW(GetCurScrRec(), c.Macro());
    st->enabled = ReadSysWord(SW_KEY_VETO) == 0 ? 1 : 0;
  }
  if (!st->enabled) return 15;
  const uint16_t code = CurrentCode(c, st);
  if (c.Flags() & KEYF_EDITOR) {
    ForwardEditorKey(0, c.Kind() == 1, code);
    return 15;
  }
  Press_KeypadKey(c.Kind(), code & 0xFF);
  return 15;
}

int32_t TouchUp_KeypadKey(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const KeypadKeyCfg c(cfg);
  KeypadKeyState* st = St(state);
  if (!st->visible) return -1;
  st->flags &= uint16_t(~FLAG_PRESSED);
  RedrawSelf(c);
  if (!st->enabled) return 0;
  // A finger that slid off the key before lifting cancels the command, though the edit made on
  // touch-down stays.
  if (x != kKeyPoint && !Inside(c, x, y)) return 0;
  return Action_KeypadKey(c.Kind(), CurrentCode(c, st) & 0xFF);
}

int32_t TouchMove_KeypadKey(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const KeypadKeyCfg c(cfg);
  if (Inside(c, x, y)) return 0;
  St(state)->flags &= uint16_t(~FLAG_PRESSED);
  RedrawSelf(c);
  return REDRAW_FULL;
}

int32_t TouchRepeat_KeypadKey(const uint8_t* cfg, uint8_t* state) {
  const KeypadKeyCfg c(cfg);
  if (!St(state)->enabled) return -1;
  // Character keys do not repeat. Of the others only the editor keys and the four step codes do.
  if (c.Kind() == 0) return -1;
  if (c.Flags() & KEYF_EDITOR) {
    ForwardEditorKey(2, 1, c.Code());
    return 0;
  }
  const uint8_t code = c.Code() & 0xFF;
  if (code != KEY_STEP_UP && code != KEY_STEP_DOWN && code != KEY_STEP_UP_10 && code != KEY_STEP_DOWN_10) return -1;
  DirectStepKey(code);
  return 0;
}

}  // namespace

// The key goes to the focused editor of the screen that opened the key's window (or of the
// key's own screen), of either editor form.
constexpr uint16_t kGCodeEditorType = 83;
int32_t GCodeEditor2_OnKey(const uint8_t* cfg, uint8_t* state, uint16_t key, int32_t, int32_t);
void ForwardEditorKey(int subKind, int function, uint16_t code) {
  ScrRec* on = GetCurScrRec();
  // A keypad window passes its key to the screen that owns it; a key placed directly on a screen
  // with no owner serves that screen itself.
  ScrRec* parent = on && on->owner ? on->owner : on;
  if (!parent || !parent->objs || parent->focus >= parent->objCount) return;
  const uint16_t index = parent->focus;
  const ObjEntry& e = parent->objs[index];
  if ((e.type != kGCodeEditorType && e.type != OBJ_GCODE_EDITOR2) || !e.state) return;
  const uint16_t key = uint16_t(function ? (code | GCE_KEY_SPECIAL) : code);
  if (e.type == OBJ_GCODE_EDITOR2) GCodeEditor2_OnKey(e.config, e.state, key, 99, subKind);
  else GCodeEditor_OnKey(e.config, e.state, 99, subKind, key);
  DrawObj(parent, index, 0x8);
  // Drawing was done for the parent, so the key's own screen is made current again for the rest of
  // the touch handling.
  if (on) SetCurScrRec(on);
}

void RegisterKeypadKeys() {
  ObjColumn k;
  k.init = Init_KeypadKey;
  k.notify = Notify_KeypadKey;
  k.touchDown = TouchDown_KeypadKey;
  k.touchUp = TouchUp_KeypadKey;
  k.configSize = KEYPAD_KEY_CONFIG_SIZE;
  k.stateSize = sizeof(KeypadKeyState);
  // The hotkey type is registered before the drawing, tick, rectangle and repeat handlers are
  // added, because it has no face on the screen.
  RegisterObjColumn(OBJ_KEYPAD_KEY_HOTKEY, k);
  k.draw = Draw_KeypadKey;
  k.getRect = k.getPrevRect = ObjReturnCfgRect;
  k.tick = Tick_KeypadKey;
  k.getTouchRect = GetTouchRect_KeypadKey;
  k.touchMove = TouchMove_KeypadKey;
  k.touchRepeat = TouchRepeat_KeypadKey;
  RegisterObjColumn(OBJ_KEYPAD_KEY, k);
}
