/*
 * Runs a touch button that writes a bit value to a device and shows a bit read back, and a lamp
 * that only shows one. RegisterBitObjects hands the handlers to the engine, and they work on the
 * object's configuration bytes and its state block. A press allocates a request slot, fills in the
 * value and lets StartTouchAction run a macro or send it. The momentary modes also take a second
 * slot for the opposite value, which goes out through SendRelease_BitButton when the touch ends.
 * Incoming data reaches the Notify functions, which store the shown state and blink mode that Draw
 * and Tick use.
 */
#include "engine/objects/bit_button.h"

#include <cstring>

#include "engine/core/confirm_window.h"
#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/obj_macro.h"
#include "engine/core/panel_state.h"
#include "engine/core/renderer.h"
#include "engine/core/req_routing.h"
#include "engine/core/touch_routing.h"
#include "engine/core/user_table.h"
#include "engine/objects/obj_conventions.h"
#include "engine/text/glib_calls.h"
#include "engine/text/indicator_box.h"
#include "engine/text/labels.h"
#include "engine/text/shape_library.h"
#include "platform/time.h"
#include "req_slot.h"

namespace {

constexpr uint16_t kOptImmediate = 0x0001, kOptInvisible = 0x0002, kOptActionValue = 0x0004, kOptInterlockMark = 0x0020,
                   kOptRepeat = 0x1000, kOptOnRelease = 0x8000;
constexpr uint32_t kDrawTexts = 0x1, kDrawIndicatorOnly = 0x200000;
constexpr uint16_t kNoAction = 65535;
constexpr uint32_t kPanelStateMomentary = 6;
constexpr int32_t kKeyPoint = -9999, kLongPress = 9999;
constexpr uint32_t kNoReread = 0x80000000u, kReportReply = 1;
constexpr uint8_t kModeSet = 0, kModeReset = 1, kModeOn = 2, kModeOff = 3, kModeToggle = 4, kModePulseOn = 5,
                  kModePulseOff = 6;
// With this time code a momentary press has no minimum length: TouchDown takes no press time and
// asks for no reread instead, and TouchUp does not sleep.
constexpr uint8_t kNoTime = 255;

BitButtonState* St(uint8_t* s) { return reinterpret_cast<BitButtonState*>(s); }
BitLampState* Lamp(uint8_t* s) { return reinterpret_cast<BitLampState*>(s); }
ReqSlot* Press(const BitButtonState* st) { return reinterpret_cast<ReqSlot*>(st->reqInFlight); }

bool Momentary(uint8_t mode) { return mode == kModeOn || mode == kModeOff; }
// The momentary bit button keeps its pressed bit through visibility and enable changes.
bool KeepsPress(const BitButtonCfg& c) { return c.Type() == OBJ_BIT_BUTTON && Momentary(c.Mode()); }

// The bit of a delivery; data shorter than the kind reads are zero-padded.
int StateOf(uint8_t kind, uint8_t bit, const void* data, uint32_t len) {
  // Null data leaves all four bytes zero, so the condition is then tested on 0; data longer than
  // four bytes is cut.
  uint8_t v[4] = {};
  if (data) std::memcpy(v, data, len < 4 ? len : 4);
  return TestBitCond(kind, bit, v);
}

// The key-bound type gets 0, so Tick would have nothing to do for it and the blink test in
// StartTouchAction cannot stop its early state change.
uint8_t ButtonBlink(const BitButtonCfg& c, uint8_t shown) {
  return c.Type() == OBJ_BIT_BUTTON ? BlinkModeOf(c.Shape(shown)) : 0;
}

const uint8_t* Desc(ScrRec* r, uint16_t index) { return index == kNoAction ? nullptr : ScrDesc(r, index); }

// A changed state is drawn: the area redraw by the object itself, or the value redraw.
int32_t DrawTaken(uint16_t options, uint16_t index) {
  // An object that overlaps others cannot be refreshed alone, so its whole area is redrawn here
  // and the caller is told that nothing is left to draw.
  if (!OverlapsOthers(options)) return REDRAW_VALUE;
  if (ScrRec* r = GetCurScrRec()) RedrawObjArea(r, index, WindowsAbove(r));
  return REDRAW_NONE;
}

// Does nothing for the key-bound type, which is registered without a draw function, or when there
// is no current screen record.
void RedrawSelf(ScrRec* r, const BitButtonCfg& c, bool full) {
  if (c.Type() != OBJ_BIT_BUTTON || !r) return;
  if (OverlapsOthers(c.Options()))
    RedrawObjArea(r, c.Index(), WindowsAbove(r));
  else if (full)
    DrawObj(r, c.Index(), 0x1100f);
  else
    RefreshObj(c.Index());
}

// Stores the low byte first; wide also sets the second byte. A toggle to 1 gives the bytes 1, 0.
void PutValue(ReqSlot* slot, uint16_t v, bool wide) {
  slot->data[0] = uint8_t(v);
  if (wide) slot->data[1] = uint8_t(v >> 8);
}

// The press value by mode (write on release included); false for the momentary modes.
bool SetPressValue(const BitButtonCfg& c, BitButtonState* st, ReqSlot* slot) {
  // Set, reset and pulse modes leave the value in writing too, because StartTouchAction picks the
  // macro and the early display from it. Toggle leaves writing alone: with shown at 1 it puts 0 in
  // the slot, and StartTouchAction inverts shown by itself.
  switch (c.Mode()) {
    case kModeSet: case kModePulseOn: PutValue(slot, 1, false); st->writing = 1; break;
    case kModeReset: case kModePulseOff: PutValue(slot, 0, false); st->writing = 0; break;
    case kModeToggle: PutValue(slot, st->shown ? 0 : 1, true); break;
    default: return false;
  }
  if (c.Mode() == kModePulseOn || c.Mode() == kModePulseOff) slot->fl.phase = 0;
  return true;
}

}  // namespace

void Init_BitButton(const uint8_t* cfg, uint8_t* state) {
  const BitButtonCfg c(cfg);
  BitButtonState* st = St(state);
  *st = BitButtonState{};
  // While waiting is set, touches are refused and the appearance is drawn with 0 instead of 1 in
  // that argument; the first data delivery clears it.
  st->waiting = (c.Options() & OBJOPT_WAIT_DATA) ? 1 : 0;
  st->visible = InitVisibility(c.VisibilityIndex());
  InitEnable(c.EnableIndex(), &st->enable);
}

void Draw_BitButton(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const BitButtonCfg c(cfg);
  BitButtonState* st = St(state);
  if ((c.Options() & kOptInvisible) || !st->visible) return;
  if (flags & kDrawIndicatorOnly) {
    DrawIndicatorBox(c.FrameBlock(), c.Shape(st->shown));
    return;
  }
  glib::Call(Engine.gqSaveDC);
  if ((flags & kDrawTexts) && c.Label()) DrawObjectLabel(c.Label());
  DrawObjectAppearance(c.Options(), c.FrameBlock(), c.Shape(st->shown), st->waiting ? 0 : 1, st->flags, flags);
  glib::Call(Engine.gqRestoreDC);
  // The mark goes on after the saved drawing context is restored, so it lies on top of the
  // finished button.
  if (!st->enable.enabled && (c.Options() & kOptInterlockMark)) {
    int32_t rc[4];
    std::memcpy(rc, c.FrameBlock(), sizeof rc);
    DrawInterlockMark(rc[0], rc[1], rc[2], rc[3]);
  }
}

int32_t Notify_BitButton(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  const BitButtonCfg c(cfg);
  BitButtonState* st = St(state);
  const uint32_t code = event & 0x7FFF;
  const int32_t changedKind = OverlapsOthers(c.Options()) ? REDRAW_AREA : REDRAW_FULL;
  // A momentary type 21 button has to keep its pressed bit here: TouchUp sends nothing once the
  // bit is gone, and the device would stay at the press value.
  auto dropPress = [&] {
    if (!KeepsPress(c)) st->flags &= uint16_t(~FLAG_PRESSED);
  };
  switch (code) {
    case EV_DATA: {
      const uint8_t s = uint8_t(StateOf(c.BitKind(), c.ShownBit(), data, len));
      // The first delivery is taken even if it equals the initial shown value of 0, since the
      // waiting look has to be replaced.
      if (st->waiting) {
        st->waiting = 0;
      } else {
        // Drops deliveries that may still carry the old bit after StartTouchAction changed the
        // display early. With skip at 2, two deliveries are ignored and the third is compared
        // again.
        if (st->skip && !SkipCounterOff()) {
          --st->skip;
          return REDRAW_NONE;
        }
        if (s == st->shown) return REDRAW_NONE;
      }
      st->shown = s;
      st->blinkMode = ButtonBlink(c, s);
      // Clears the blink looks so that a new state starts with its plain look and not halfway
      // through the old blink.
      st->flags &= uint16_t(~(FLAG_BLINK1 | FLAG_BLINK2));
      if (event & EV_CACHED) return REDRAW_NONE;
      return DrawTaken(c.Options(), c.Index());
    }
    case EV_VISIBILITY_DATA: {
      const int32_t k = VisibilityEvent(c.VisibilityIndex(), code, data, len, &st->visible);
      if (k) dropPress();
      return k;
    }
    case EV_ENABLE_DATA:
      if (!EnableEvent(&st->enable, code, data, len)) return REDRAW_NONE;
      dropPress();
      return changedKind;
    case EV_USER_LEVEL: {
      // Both calls run before either result is tested, so the enable and the visibility state
      // follow the new user level together; hiding outranks any other redraw.
      const int en = EnableEvent(&st->enable, code, nullptr, 0);
      const int32_t vis = VisibilityEvent(c.VisibilityIndex(), code, nullptr, 0, &st->visible);
      if (vis == REDRAW_HIDDEN) return REDRAW_HIDDEN;
      return en || vis ? changedKind : REDRAW_NONE;
    }
    default: return REDRAW_NONE;
  }
}

int32_t Tick_BitButton(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const BitButtonCfg c(cfg);
  BitButtonState* st = St(state);
  if (!st->blinkMode) return REDRAW_NONE;
  // Blink mode 1 uses the first look and any other nonzero mode the second. The off tick sets the
  // look and the on tick removes both.
  const uint16_t look = st->blinkMode == 1 ? FLAG_BLINK1 : FLAG_BLINK2;
  if (flags & TICK_BLINK_OFF)
    st->flags |= look;
  else if (flags & TICK_BLINK_ON)
    st->flags &= uint16_t(~(FLAG_BLINK1 | FLAG_BLINK2));
  else
    return REDRAW_NONE;
  return OverlapsOthers(c.Options()) ? REDRAW_AREA : REDRAW_VALUE;
}

// Expects the press slot in reqInFlight with its value already written and, except for toggle,
// writing set to match; without a slot it returns -1.
int StartTouchAction(ScrRec* r, const uint8_t* cfg, uint8_t* state, int keepDisplay, int noReread) {
  const BitButtonCfg c(cfg);
  BitButtonState* st = St(state);
  ReqSlot* slot = Press(st);
  if (!slot) return -1;
  const uint8_t mode = c.Mode();
  const bool pulse = mode == kModePulseOn || mode == kModePulseOff;
  if (pulse)
    SetValueAction(slot, c.ActionWidth(), c.ActionBit(), slot->data[0], PulseTimeMs(c.TimeCode()));
  else if (c.ActionWidth())
    SetValueAction(slot, c.ActionWidth(), c.ActionBit(), slot->data[0], 0);
  // A macro replaces the device write in the set, reset and pulse modes, so the function ends here
  // with 0, even for a pulse. The momentary modes start the macro and still send the write. Toggle
  // runs no macro.
  if (mode != kModeToggle) {
    if (const uint32_t macro = c.Macro(st->writing)) {
      StartMcrForObj(macro, r, cfg, ScrDesc(r, c.Desc()), slot, Desc(r, c.WriteActionDesc()));
      if (!Momentary(mode)) return 0;
    }
  }
  const uint32_t flags = ((c.Options() & OBJOPT_LOG) ? kReportReply : 0) | (noReread ? kNoReread : 0);
  if (!SendDeviceRequest(r, c.Desc(), flags, slot, c.Index())) return -1;
  // Shows the new state before the device reports it, but only with both option bits set,
  // IsAddressReadOnly returning 1 and a current state that does not blink. The skip count is set
  // first so that late deliveries of the old value do not flip the display back.
  if (!keepDisplay && (c.Options() & (kOptImmediate | OBJOPT_WAIT_DATA)) == (kOptImmediate | OBJOPT_WAIT_DATA) &&
      IsAddressReadOnly(r, c.Desc()) == 1 && st->blinkMode == 0) {
    if (!SkipCounterOff()) st->skip = 2;
    st->shown = mode == kModeToggle ? uint8_t(!st->shown) : st->writing;
    st->blinkMode = ButtonBlink(c, st->shown);
  }
  // The second write follows only after the main request was accepted. Width and bit share one
  // word: width 16 and bit 3 give 0x0310.
  if (c.WriteActionDesc() != kNoAction)
    SendWriteAction(ScrDesc(r, c.WriteActionDesc()), (c.Options() & kOptActionValue) ? 1 : 0,
                    uint32_t(c.WriteActionWidth()) | uint32_t(c.WriteActionBit()) << 8);
  if (c.Options() & OBJOPT_LOGIN) SetCurrentUser(USER_OBJECT, c.LoginLevel());
  return pulse ? 1 : 0;
}

int32_t TouchDown_BitButton(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const BitButtonCfg c(cfg);
  BitButtonState* st = St(state);
  ScrRec* r = GetCurScrRec();
  const uint8_t mode = c.Mode();
  if (st->waiting || !st->visible) return -1;
  if (Momentary(mode)) {
    // Refuses a new momentary press within 100 ms of the last release. After a release at 5000, a
    // touch at 5060 is refused and one at 5100 is accepted. The unsigned subtraction stays right
    // when the tick count wraps.
    if (st->releaseTime && plat::GetTickCount() - st->releaseTime < 100) return -1;
  } else if (st->reqInFlight) {
    // The other modes allow one request at a time; the touch is refused until the pool clears the
    // word.
    return -1;
  }
  if (!st->enable.enabled) return LoginAnswer(&st->enable);
  // With a hold time the first touch only arms the button and returns 3. The press goes on when a
  // call arrives with both coordinates at 9999 while armed; any other touch in between disarms and
  // is refused.
  if (c.HoldTime()) {
    if (x == kLongPress && y == kLongPress) {
      if (!st->holdArmed) return -1;
      st->holdArmed = 0;
    } else if (st->holdArmed) {
      st->holdArmed = 0;
      return -1;
    } else {
      st->holdArmed = 1;
      SetHoldTime(c.HoldTime());
      return 3;
    }
  }
  // A button that writes on release without confirmation only gets its pressed bit here, and
  // TouchUp allocates and sends. With confirmation the slot is filled now but not sent.
  if (!((c.Options() & kOptOnRelease) && !c.ConfirmKind())) {
    ReqSlot* slot = AllocReqBuf(4, &st->reqInFlight);
    if (!slot) return -1;
    st->reqInFlight = reinterpret_cast<uintptr_t>(slot);
    int noReread = 0;
    if (!SetPressValue(c, st, slot)) {  // momentary: the release value's slot too
      const uint8_t v = mode == kModeOn ? 1 : 0;
      PutValue(slot, v, false);
      st->writing = v;
      // The release slot is reserved before the press goes out, so a press is not started when no
      // slot is left for its release. On failure the press slot is given back.
      st->releaseReq = AllocReqSlotAddr(4);
      if (!st->releaseReq) {
        FreeReqSlot(slot);
        return -1;
      }
      if (c.TimeCode() != kNoTime)
        st->pressTime = plat::GetTickCount();
      else
        noReread = 1;
    }
    st->flags |= FLAG_PRESSED;
    if (!c.ConfirmKind()) {
      const int rc = StartTouchAction(r, cfg, state, 0, noReread);
      if (rc < 0) {
        st->flags &= uint16_t(~FLAG_PRESSED);
        // A press that was not sent needs no release, so the reserved slot is returned and the
        // field cleared.
        if (Momentary(mode) && st->releaseReq) {
          FreeReqSlot(st->releaseReq);
          st->releaseReq = nullptr;
        }
        return -1;
      }
      if (rc == 1) return 12;
      // Paired with RemovePanelState in SendRelease_BitButton; entered only once the press has
      // succeeded.
      if (Momentary(mode)) AddPanelState(kPanelStateMomentary);
    }
  } else {
    st->flags |= FLAG_PRESSED;
  }
  if (OverlapsOthers(c.Options()) && r) {
    RedrawObjArea(r, c.Index(), WindowsAbove(r));
    return 16;
  }
  return 0;
}

void SendRelease_BitButton(ScrRec* r, const uint8_t* cfg, uint8_t* state) {
  const BitButtonCfg c(cfg);
  BitButtonState* st = St(state);
  ReqSlot* rel = st->releaseReq;
  // The field is cleared before the slot is handed over, so a later call cannot use the same slot
  // twice.
  st->releaseReq = nullptr;
  if (!rel || !ReadObjDeviceNow(r, c.Desc(), rel)) {
    const uint8_t v = c.Mode() == kModeOn ? 0 : 1;
    // Without a release slot, or when the first attempt fails, up to three more are made, each
    // with a fresh slot and after a 300 ms sleep. If all fail, the caller is blocked for at least
    // 900 ms. The value is built again from the mode: 0 for on, 1 for off.
    for (int tryNo = 0; tryNo < 3; ++tryNo) {
      plat::Sleep(300);
      ReqSlot* again = AllocReqSlotAddr(4);
      if (!again) continue;
      PutValue(again, v, false);
      if (c.ActionWidth()) SetValueAction(again, c.ActionWidth(), c.ActionBit(), v, 0);
      if (ReadObjDeviceNow(r, c.Desc(), again)) break;
    }
  }
  RemovePanelState();
  st->flags &= uint16_t(~FLAG_PRESSED);
  RedrawSelf(r, c, true);
}

int32_t TouchUp_BitButton(int32_t, int32_t, const uint8_t* cfg, uint8_t* state) {
  const BitButtonCfg c(cfg);
  BitButtonState* st = St(state);
  ScrRec* r = GetCurScrRec();
  const uint8_t mode = c.Mode();
  if (st->waiting) return -1;
  // Lifting the finger before the hold time is over cancels the press; nothing has been allocated
  // yet.
  if (st->holdArmed) {
    st->holdArmed = 0;
    return -1;
  }
  // A momentary type 21 button passes even when it was disabled or hidden during the press,
  // because its release value still has to be written.
  if (!KeepsPress(c) && (!st->enable.enabled || !st->visible)) return -1;
  if (!(st->flags & FLAG_PRESSED)) return -1;
  if (Momentary(mode)) {
    if (c.TimeCode() != kNoTime) {
      // Stretches a short press to the configured time: with 500 ms needed and 120 ms held, it
      // sleeps 380 ms before the release is sent.
      const uint32_t need = PulseTimeMs(c.TimeCode()), held = plat::GetTickCount() - st->pressTime;
      if (held < need) plat::Sleep(need - held);
    }
    const uint8_t v = mode == kModeOn ? 0 : 1;
    st->writing = v;
    if (st->releaseReq) PutValue(st->releaseReq, v, false);
    FlushTouchInput();
    if (c.ActionWidth() && st->releaseReq) SetValueAction(st->releaseReq, c.ActionWidth(), c.ActionBit(), v, 0);
    if (const uint32_t macro = c.Macro(v))
      StartMcrForObj(macro, r, cfg, ScrDesc(r, c.Desc()), Press(st), Desc(r, c.WriteActionDesc()));
    SendRelease_BitButton(r, cfg, state);
    // Taken after the release is sent, so the 100 ms lockout in TouchDown starts after any
    // retries.
    st->releaseTime = plat::GetTickCount();
    if (!st->releaseTime) st->releaseTime = 1;  // 0 means no release yet
    return 0;
  }
  if ((c.Options() & kOptOnRelease) && !c.ConfirmKind()) {
    if (ReqSlot* slot = AllocReqBuf(4, &st->reqInFlight)) {
      st->reqInFlight = reinterpret_cast<uintptr_t>(slot);
      SetPressValue(c, st, slot);
      StartTouchAction(r, cfg, state, 0, 0);
    }
  }
  st->flags &= uint16_t(~FLAG_PRESSED);
  RedrawSelf(r, c, false);
  // The filled slot stays in reqInFlight while the confirmation window opens at the middle of the
  // frame; for edges at 100 and 180 the centre is 140.
  if (c.ConfirmKind() && st->reqInFlight) {
    int32_t rc[4];
    std::memcpy(rc, c.FrameBlock(), sizeof rc);
    OpenConfirmWindow(r, c.Type(), cfg, state, 0, (rc[0] + rc[2]) / 2, (rc[1] + rc[3]) / 2);
  }
  return 0;
}

int32_t TouchMove_BitButton(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const BitButtonCfg c(cfg);
  BitButtonState* st = St(state);
  int32_t t[4];
  std::memcpy(t, cfg + 64, sizeof t);
  // The edges belong to the touch area, so a point exactly on the right or bottom limit still
  // counts as inside.
  if (x >= t[0] && x <= t[2] && y >= t[1] && y <= t[3]) return 0;
  // Sliding off counts as letting go for a momentary button; otherwise the press value would stay
  // in the device. This has to come before the pressed bit is cleared, since TouchUp returns early
  // without it.
  if (Momentary(c.Mode()) && (st->flags & FLAG_PRESSED)) TouchUp_BitButton(x, y, cfg, state);
  if (c.ConfirmKind())
    if (ReqSlot* slot = Press(st)) FreeReqSlot(slot);
  st->flags &= uint16_t(~FLAG_PRESSED);
  return 4;
}

int32_t TouchRepeat_BitButton(const uint8_t* cfg, uint8_t* state) {
  const BitButtonCfg c(cfg);
  BitButtonState* st = St(state);
  // A repeat is dropped while the previous request still holds its slot, so a slow device gets
  // fewer writes and not a growing queue.
  if (!(c.Options() & kOptRepeat) || st->reqInFlight) return 0;
  ReqSlot* slot = AllocReqBuf(4, &st->reqInFlight);
  if (!slot) return 0;
  st->reqInFlight = reinterpret_cast<uintptr_t>(slot);
  st->writing = c.Mode() == kModeSet ? 1 : 0;
  PutValue(slot, st->writing, false);
  StartTouchAction(GetCurScrRec(), cfg, state, 0, 1);
  return 0;
}

void OnReply_BitButton(const uint8_t* cfg, void* reply) {
  const BitButtonCfg c(cfg);
  const auto* slot = static_cast<const ReqSlot*>(reply);
  if (!(c.Options() & OBJOPT_LOG) || !slot) return;
  // Only a toggle with the immediate option logs a text, taken from bit 0 of the slot's first
  // byte; a slot without data logs as off.
  if (c.Mode() == kModeToggle && (c.Options() & kOptImmediate)) {
    uint16_t text[8];
    const bool on = slot->data && (slot->data[0] & 1);
    const uint32_t n = CountedText(on ? u"(ON)" : u"(OFF)", text, 8);
    LogObjOperation(slot, text, n);
    return;
  }
  LogObjOperation(slot, nullptr, 0);
}

// A lamp waits for its first data whatever its options say, unlike the button, which waits only
// with the option set.
void Init_BitLamp(const uint8_t* cfg, uint8_t* state) {
  const BitLampCfg c(cfg);
  BitLampState* st = Lamp(state);
  *st = BitLampState{1, InitVisibility(c.VisibilityIndex()), 0, 0, 0};
}

void Draw_BitLamp(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const BitLampCfg c(cfg);
  BitLampState* st = Lamp(state);
  if (!st->visible) return;
  glib::Call(Engine.gqSaveDC);
  if ((flags & kDrawTexts) && c.Label()) DrawObjectLabel(c.Label());
  // Turns mode and phase into the same look bits the button keeps in flags: 2 for blink mode 1, 8
  // for the other modes, and 0 outside the blink phase.
  const uint16_t look = !st->blinkPhase || !st->blinkMode ? 0 : st->blinkMode == 1 ? 2 : 8;
  DrawObjectAppearance(c.Options(), c.FrameBlock(), c.Shape(st->shown), st->waiting ? 0 : 1, look, flags);
  glib::Call(Engine.gqRestoreDC);
}

int32_t Notify_BitLamp(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  const BitLampCfg c(cfg);
  BitLampState* st = Lamp(state);
  const uint32_t code = event & 0x7FFF;
  if (code == EV_DATA) {
    const uint8_t s = uint8_t(StateOf(c.BitKind(), c.Bit(), data, len));
    if (!st->waiting && s == st->shown) return REDRAW_NONE;
    st->waiting = 0;
    st->shown = s;
    // The phase is not reset here; Draw ignores it as long as the new shape has no blink mode.
    st->blinkMode = BlinkModeOf(c.Shape(s));
    if (event & EV_CACHED) return REDRAW_NONE;
    return DrawTaken(c.Options(), c.Index());
  }
  if (code == EV_VISIBILITY_DATA || code == EV_USER_LEVEL)
    return VisibilityEvent(c.VisibilityIndex(), code, data, len, &st->visible);
  return REDRAW_NONE;
}

int32_t Tick_BitLamp(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const BitLampCfg c(cfg);
  BitLampState* st = Lamp(state);
  if (!st->blinkMode) return REDRAW_NONE;
  if (flags & TICK_BLINK_OFF)
    st->blinkPhase = 1;
  else if (flags & TICK_BLINK_ON)
    st->blinkPhase = 0;
  else
    return REDRAW_NONE;
  return OverlapsOthers(c.Options()) ? REDRAW_AREA : REDRAW_VALUE;
}

namespace {
// The touch rectangle takes bytes 64 to 79 of the configuration, the same four values TouchMove
// tests, and is separate from the frame rectangle at byte 20.
const PanelRect* TouchRect_BitButton(const uint8_t* cfg, uint8_t*) { return reinterpret_cast<const PanelRect*>(cfg + 64); }
uintptr_t* PressWord(uint8_t* state) { return &St(state)->reqInFlight; }
}  // namespace

void RegisterBitObjects() {
  ObjColumn b;
  b.init = Init_BitButton;
  b.notify = Notify_BitButton;
  b.touchDown = TouchDown_BitButton;
  b.touchUp = TouchUp_BitButton;
  b.touchRepeat = TouchRepeat_BitButton;
  b.onReply = OnReply_BitButton;
  b.configSize = BIT_BUTTON_CONFIG_SIZE;
  b.stateSize = sizeof(BitButtonState);
  b.pendingReq = PressWord;
  // The key-bound type is registered while the column still has no draw, rectangle, tick or touch
  // move function. Moving this call below those assignments would give it all of them.
  RegisterObjColumn(OBJ_BIT_BUTTON_HOTKEY, b);
  b.draw = Draw_BitButton;
  b.getRect = b.getPrevRect = ObjReturnCfgRect;
  b.tick = Tick_BitButton;
  b.getTouchRect = TouchRect_BitButton;
  b.touchMove = TouchMove_BitButton;
  RegisterObjColumn(OBJ_BIT_BUTTON, b);
  ObjColumn l;
  l.draw = Draw_BitLamp;
  l.init = Init_BitLamp;
  l.getRect = l.getPrevRect = ObjReturnCfgRect;
  l.notify = Notify_BitLamp;
  l.tick = Tick_BitLamp;
  l.configSize = BIT_LAMP_CONFIG_SIZE;
  l.stateSize = sizeof(BitLampState);
  RegisterObjColumn(OBJ_BIT_LAMP, l);
}
