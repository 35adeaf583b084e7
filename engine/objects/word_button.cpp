/*
 * Turns presses on a word button into device writes and shows a device word as one of several
 * shapes on a word lamp. Constants and steps travel from TouchDown or TouchUp into DoAction.
 * Keypad entries open at TouchUp, come back through CommitInput and leave through SendEntry, after
 * a confirmation window if one is configured. Both write paths end in AfterWrite, which runs what
 * follows a successful send. The pressed flag, the enable and visibility state and the pending
 * entry slot in WordButtonState tie the handlers together, so Init must run before the others.
 * RegisterWordObjects puts the handlers into the object table.
 */
#include "engine/objects/word_button.h"

#include <algorithm>
#include <cstring>

#include "engine/core/confirm_window.h"
#include "engine/core/engine_state.h"
#include "engine/core/keypad_input.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/project_tables.h"
#include "engine/core/renderer.h"
#include "engine/core/req_routing.h"
#include "engine/core/touch_routing.h"
#include "engine/core/user_table.h"
#include "engine/logging/op_log.h"
#include "engine/objects/numeric_entry.h"
#include "engine/objects/obj_conventions.h"
#include "engine/objects/state_mapping.h"
#include "engine/text/glib_calls.h"
#include "engine/text/labels.h"
#include "engine/text/num_parse.h"
#include "engine/text/num_text.h"
#include "engine/text/shape_library.h"
#include "engine_tables.h"
#include "platform/time.h"
#include "req_slot.h"

// Weak as in the numeric entry: a test that runs no interpreter links without it.
intptr_t RunCmdSync(uint32_t offset, void* objRec, const uint8_t* base, const uint8_t* subMacros)
    __attribute__((weak));

namespace {

constexpr uint32_t kDrawTexts = 0x1;
constexpr uint16_t kNoAction = 65535;
// This value in both coordinates marks the touch that follows a completed hold; TouchDown compares
// against it.
constexpr int32_t kLongPress = 9999;
constexpr uint32_t kReportReply = 1;
constexpr size_t kLogTextMax = 48;

WordButtonState* St(uint8_t* s) { return reinterpret_cast<WordButtonState*>(s); }
WordLampState* Lamp(uint8_t* s) { return reinterpret_cast<WordLampState*>(s); }

bool Stepping(uint8_t mode) { return mode == WB_MODE_UP || mode == WB_MODE_DOWN; }
bool Entering(uint8_t mode) { return mode == WB_MODE_ENTRY || mode == WB_MODE_PASSWORD; }
// All four edges count as inside: with left 10 and right 20, x = 20 is still a hit.
bool Inside(const PanelRect& f, int32_t x, int32_t y) { return x >= f.left && x <= f.right && y >= f.top && y <= f.bottom; }

ScrRec* ScreenOf(WordButtonState* st) { return st->scr ? st->scr : GetCurScrRec(); }

void RunCommand(ScrRec* r, uint32_t offset) {
  // RunCmdSync is a weak symbol, so its address is null when nothing defines it and must be tested
  // before the call. Offset 0 means no command is configured.
  if (!offset || !r || !r->macroBlock || !&RunCmdSync) return;
  RunCmdSync(offset, r, r->macroBlock, reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_SUB_MACROS]));
}

void Redraw(const WordButtonCfg& c) {
  ScrRec* r = GetCurScrRec();
  if (OverlapsOthers(uint16_t(c.Options())) && r) RedrawObjArea2(r, c.Index(), WindowsAbove(r));
}

// What follows a write that went out: the command after it, the write action, the login.
void AfterWrite(ScrRec* r, const WordButtonCfg& c) {
  // WB_CMD_FIRST makes the callers run the command before the write, so it is skipped here to keep
  // it from running twice.
  if (!(c.Options() & WB_CMD_FIRST)) RunCommand(r, c.Macro());
  // The last argument packs the width into the low byte and the bit number into the next one:
  // width 16 and bit 3 give 0x0310.
  if (c.WriteActionDesc() != kNoAction)
    SendWriteAction(ScrDesc(r, c.WriteActionDesc()), (c.Options() & WB_ACTION_VALUE) ? 1 : 0,
                    uint32_t(c.WriteActionWidth()) | uint32_t(c.WriteActionBit()) << 8);
  if (c.Options() & WB_LOGIN) SetCurrentUser(USER_OBJECT, c.LoginLevel());
}

// The text constant lies inside the project image.
bool TextFits(const WordButtonCfg& c) { return WORD_BUTTON_CONFIG_SIZE + c.TextLength() <= ObjConfigRoom(c.data()); }

// Shared end of CommitInput and SendInputValue. A constant or step button can also arrive here,
// through SendInputValue, and is passed on to DoAction because it has no prepared slot.
int SendEntry(ScrRec* r, const uint8_t* cfg, uint8_t* state) {
  const WordButtonCfg c(cfg);
  WordButtonState* st = St(state);
  if (!Entering(c.Mode())) {
    DoAction_WordButton(cfg, state);
    return 0;
  }
  // The word is zero when no entry was prepared or when the pool has already freed the slot; the
  // send then ends with -5.
  ReqSlot* slot = reinterpret_cast<ReqSlot*>(st->entryReq);
  if (!slot) return -5;
  if (c.Options() & WB_CMD_FIRST) RunCommand(r, c.Macro());
  // The reply is requested just for logged buttons, since OnReply does nothing without WB_LOG. A
  // failed send returns before AfterWrite, so no write action or login follows it.
  if (!SendDeviceRequest(r, c.Desc(), (c.Options() & WB_LOG) ? kReportReply : 0, slot, c.Index())) return -5;
  AfterWrite(r, c);
  return 0;
}

}  // namespace

void Init_WordButton(const uint8_t* cfg, uint8_t* state) {
  const WordButtonCfg c(cfg);
  WordButtonState* st = St(state);
  *st = WordButtonState{};
  // Remembered so that DoAction writes for the screen the button was created on; ScreenOf falls
  // back to the current screen if this is null.
  st->scr = GetCurScrRec();
  st->blinkMode = c.Type() == OBJ_WORD_BUTTON ? BlinkModeOf(c.Shape()) : 0;
  st->visible = InitVisibility(c.VisibilityIndex());
  InitEnable(c.EnableIndex(), &st->enable);
  // Starts as the configured limit, so a step made before any device limit has arrived still has a
  // bound.
  st->deviceLimit = c.Limit();
}

void Draw_WordButton(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const WordButtonCfg c(cfg);
  WordButtonState* st = St(state);
  // WB_INVISIBLE stops the drawing alone. The touch handlers test st->visible, so such a button
  // still reacts to presses.
  if ((c.Options() & WB_INVISIBLE) || !st->visible) return;
  glib::Call(Engine.gqSaveDC);
  if ((flags & kDrawTexts) && c.Label()) DrawObjectLabel(c.Label());
  DrawObjectAppearance(c.Options() & 0xFFFF, c.FrameBlock(), c.Shape(), 1, st->flags, flags);
  glib::Call(Engine.gqRestoreDC);
  if (!st->enable.enabled && (c.Options() & WB_INTERLOCK_MARK)) {
    const PanelRect f = c.Frame();
    DrawInterlockMark(f.left, f.top, f.right, f.bottom);
  }
}

int32_t Notify_WordButton(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  const WordButtonCfg c(cfg);
  WordButtonState* st = St(state);
  // The low 15 bits hold the event number; bit 15 is stripped so that it cannot make a case label
  // miss.
  const uint32_t code = event & 0x7FFF;
  const int32_t changedKind = OverlapsOthers(uint16_t(c.Options())) ? REDRAW_AREA : REDRAW_FULL;
  switch (code) {
    case EV_VISIBILITY_DATA: return VisibilityEvent(c.VisibilityIndex(), code, data, len, &st->visible);
    case EV_ENABLE_DATA: return EnableEvent(&st->enable, code, data, len) ? changedKind : REDRAW_NONE;
    // These events deliver the device limit that steps use under WB_DEVICE_LIMIT. At most 4 bytes
    // are taken, the size of the field.
    case 11: case 12:
      if (data) std::memcpy(&st->deviceLimit, data, std::min<uint32_t>(len, 4));
      return REDRAW_NONE;
    case EV_USER_LEVEL: {
      // Both checks run before any return, because each one updates its own part of the state.
      // Becoming hidden then outranks a change of the enable state.
      const int en = EnableEvent(&st->enable, code, nullptr, 0);
      const int32_t vis = VisibilityEvent(c.VisibilityIndex(), code, nullptr, 0, &st->visible);
      if (vis == REDRAW_HIDDEN) return REDRAW_HIDDEN;
      return en || vis ? changedKind : REDRAW_NONE;
    }
    default: return REDRAW_NONE;
  }
}

int32_t Tick_WordButton(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const WordButtonCfg c(cfg);
  WordButtonState* st = St(state);
  if (!StepBlinkLook(st->blinkMode, &st->flags, flags)) return REDRAW_NONE;
  return OverlapsOthers(uint16_t(c.Options())) ? REDRAW_AREA : REDRAW_VALUE;
}

// Returns 0 as soon as an allocation, a step or a send fails, which skips AfterWrite. A command
// run first under WB_CMD_FIRST has already happened by then and is not undone.
int DoAction_WordButton(const uint8_t* cfg, uint8_t* state) {
  const WordButtonCfg c(cfg);
  WordButtonState* st = St(state);
  const uint8_t mode = c.Mode();
  // The entries write at their commit, never here.
  if (Entering(mode) || mode > WB_MODE_DOWN) return 1;
  ScrRec* r = ScreenOf(st);
  if (c.Options() & WB_CMD_FIRST) RunCommand(r, c.Macro());
  // With WB_STEP_ENTRY the step changes the value of a numeric entry object, so this button
  // allocates no slot and sends no request itself.
  if (Stepping(mode) && (c.Options() & WB_STEP_ENTRY)) {
    if (!StepNumericEntryValue(c.EntryIndex(), mode == WB_MODE_DOWN, c.Value())) return 0;
  } else {
    ReqSlot* slot = nullptr;
    uint32_t flags = 0;
    if (mode == WB_MODE_CONST) {
      if (c.DataType() == WB_TEXT_TYPE) {
        // The length comes from the configuration, so it is checked against the project image
        // before the copy reads that many bytes.
        if (!TextFits(c) || !(slot = AllocReqSlotAddr(c.TextLength()))) return 0;
        std::memcpy(slot->data, c.TextConstant(), c.TextLength());
      } else {
        if (!(slot = AllocReqSlotAddr(4))) return 0;
        const uint32_t v = c.Value();
        std::memcpy(slot->data, &v, 4);
      }
      // A constant can ask for a reply to log. Steps leave the flags at 0, which is why OnReply
      // has nothing to do for them.
      flags = (c.Options() & WB_LOG) ? kReportReply : 0;
    } else {
      // The descriptor's add or subtract action reads, steps and clamps the device value.
      if (!(slot = AllocReqSlotAddr(4))) return 0;
      std::memset(slot->data, 0, 4);
      // For steps, Value is the amount and the limit is the bound: the one last received from the
      // device under WB_DEVICE_LIMIT, otherwise the configured one.
      SetValueAction(slot, c.DataType(), c.Value(), (c.Options() & WB_DEVICE_LIMIT) ? st->deviceLimit : c.Limit(), 0);
    }
    if (!SendDeviceRequest(r, c.Desc(), flags, slot, c.Index())) return 0;
  }
  AfterWrite(r, c);
  return 1;
}

int32_t TouchDown_WordButton(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const WordButtonCfg c(cfg);
  WordButtonState* st = St(state);
  if (!st->visible) return -1;
  if (!st->enable.enabled) return LoginAnswer(&st->enable);
  // A button with a hold time does not act on the first touch. It sets the time and returns 3; the
  // later call with the long-press coordinates gets past this test.
  if (c.HoldTime() && !(x == kLongPress && y == kLongPress)) {
    SetHoldTime(c.HoldTime());
    return 3;
  }
  // A button that needs confirmation or acts on release leaves the work to TouchUp. Entry modes
  // get 1 from DoAction without a write, so they still show as pressed.
  if (!c.ConfirmKind() && !(c.Options() & WB_ON_RELEASE)) {
    if (!DoAction_WordButton(cfg, state)) return -1;
    // Starting point for the waiting time that TouchRepeat measures.
    if (Stepping(c.Mode())) st->pressTime = plat::GetTickCount();
  }
  st->flags |= FLAG_PRESSED;
  Redraw(c);
  return 0;
}

int32_t TouchUp_WordButton(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const WordButtonCfg c(cfg);
  WordButtonState* st = St(state);
  ScrRec* r = GetCurScrRec();
  // The pressed flag must still be set. TouchMove clears it when the finger leaves the frame, so a
  // later release does nothing.
  if (!st->enable.enabled || !st->visible || !(st->flags & FLAG_PRESSED)) return -1;
  st->flags &= uint16_t(~FLAG_PRESSED);
  const bool own = c.Type() == OBJ_WORD_BUTTON;
  const PanelRect f = c.Frame();
  if (own) {
    // The released look is painted before the position test, so the button also comes up when the
    // finger is lifted outside the frame.
    Redraw(c);
    RefreshObj(c.Index());
    if (!Inside(f, x, y)) return 0;
  }
  const uint8_t mode = c.Mode();
  if (Entering(mode)) {
    int32_t ox = 0, oy = 0;
    GetScrOrigin(&ox, &oy);
    const uint16_t keypad = (c.Options() & WB_OWN_KEYPAD) ? c.KeypadScreen() : 0;
    const int password = mode == WB_MODE_PASSWORD ? 1 : 0;
    if (c.DataType() == WB_TEXT_TYPE) {
      StartTextInput(0, "", c.TextLength(), password, f.left + ox, f.right + ox, f.top + oy, 0, 0, keypad, 0);
      return 0;
    }
    const NumFormat fmt = c.Format();
    CountedTextBuf<48> low, high;
    // The lowest and highest values are turned into text for the keypad. One that cannot be
    // formatted is passed as empty text.
    if (Num2Str(c.Value(), fmt, low, 0) < 0) low.ref().Clear();
    if (Num2Str(c.Limit(), fmt, high, 0) < 0) high.ref().Clear();
    // The key-bound variant has no place on the screen, so it passes -1 instead of a frame.
    const int32_t x1 = own ? f.left + ox : -1, x2 = own ? f.right + ox : -1, y1 = own ? f.top + oy : -1;
    StartInputByType(fmt.displayKind, fmt.fractionDigits, 0, u"", low.count(), low.cells + 1, high.count(),
                     high.cells + 1, password, x1, x2, y1, 0, 0, keypad, 0);
    return 0;
  }
  // The window gets the configuration and state; the write itself waits for the answer.
  if (c.ConfirmKind())
    OpenConfirmWindow(r, OBJ_WORD_BUTTON, cfg, state, 0, (f.left + f.right) / 2, (f.top + f.bottom) / 2);
  else if (c.Options() & WB_ON_RELEASE)
    DoAction_WordButton(cfg, state);
  return 0;
}

// Checks and converts the typed text, puts it into a request slot, then either sends it or opens
// the confirmation window. Numeric input is fully checked before a slot is allocated, so refused
// input leaves entryReq at zero and the user can try again.
int CommitInput_WordButton(ScrRec* r, const uint8_t* cfg, uint8_t* state) {
  const WordButtonCfg c(cfg);
  WordButtonState* st = St(state);
  // One entry at a time: a nonzero word means an earlier slot has not been freed yet, and
  // overwriting it would lose track of that slot.
  if (st->entryReq) return -12;
  char text[INPUT_TEXT_MAX + 1];
  InputBufferText(text);
  ReqSlot* slot;
  if (c.DataType() == WB_TEXT_TYPE) {
    const size_t n = c.TextLength();
    if (!(slot = AllocReqBuf(n, &st->entryReq))) return -9;
    // The copy is bounded by the field and by the input buffer, and the rest stays zero: "AB" in a
    // field of 8 sends two characters and six zero bytes.
    const size_t typed = strnlen(text, std::min<size_t>(n, INPUT_TEXT_MAX));
    std::memset(slot->data, 0, n);
    std::memcpy(slot->data, text, typed);
  } else {
    const NumFormat f = c.Format();
    if (f.displayKind > 30) return -1;
    uint32_t v = 0;
    if (const int rc = Str2Num_byDataType(text, f.fractionDigits, &v, f.displayKind); rc != 0) return rc;
    uint32_t device = 0;
    if (!EntryDeviceForm(f.dataType, v, &device)) return -1;
    // BCD limits are stored as BCD patterns, so the pattern is what is compared.
    const bool bcd = f.dataType == DT_BCD16 || f.dataType == DT_BCD32;
    if (!IsInRange(bcd ? device : v, c.Limit(), c.Value(), f.dataType)) return -1;
    if (!(slot = AllocReqBuf(4, &st->entryReq))) return -9;
    std::memcpy(slot->data, &device, 4);
  }
  // SendEntry reads the slot from here, possibly much later when a confirmation comes first.
  st->entryReq = reinterpret_cast<uintptr_t>(slot);
  if (c.ConfirmKind()) {
    const PanelRect fr = c.Frame();
    OpenConfirmWindow(r, OBJ_WORD_BUTTON, cfg, state, 0, (fr.left + fr.right) / 2, (fr.top + fr.bottom) / 2);
    return 1;
  }
  return SendEntry(r, cfg, state);
}

void SendInputValue_WordButton(ScrRec* r, const uint8_t* cfg, uint8_t* state) { SendEntry(r, cfg, state); }

int32_t TouchMove_WordButton(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const WordButtonCfg c(cfg);
  if (Inside(c.Frame(), x, y)) return 0;
  // Clearing the flag here is what cancels the press: TouchUp then returns -1 before it can write
  // or open a keypad.
  St(state)->flags &= uint16_t(~FLAG_PRESSED);
  return 4;
}

int32_t TouchRepeat_WordButton(const uint8_t* cfg, uint8_t* state) {
  const WordButtonCfg c(cfg);
  WordButtonState* st = St(state);
  // Only steps repeat, and not those that act on release, since those write once in TouchUp.
  if (!Stepping(c.Mode()) || (c.Options() & WB_ON_RELEASE)) return 0;
  const uint32_t wait = st->repeating ? c.RepeatInterval() : c.RepeatDelay();
  const uint32_t now = plat::GetTickCount();
  // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 gives
  // 32.
  if (now - st->pressTime < wait) return 0;
  st->repeating = 1;
  // Counting again from now, not from the moment the step was due, means a late call causes one
  // step and not a burst.
  st->pressTime = now;
  DoAction_WordButton(cfg, state);
  return 0;
}

void OnReply_WordButton(const uint8_t* cfg, void* reply) {
  const WordButtonCfg c(cfg);
  const auto* slot = static_cast<const ReqSlot*>(reply);
  if (!(c.Options() & WB_LOG) || !slot) return;
  switch (c.Mode()) {
    case WB_MODE_CONST: LogObjOperation(slot, nullptr, 0); return;
    // A password is never written to the log.
    case WB_MODE_PASSWORD: LogObjOperation(slot, nullptr, 0); return;
    case WB_MODE_ENTRY: break;
    default: return;  // steps go out without a reply
  }
  if (!slot->data) return;
  if (c.DataType() == WB_TEXT_TYPE) {
    // The logged text ends at the zero padding, the field length or 48 bytes, whichever comes
    // first.
    const size_t room = std::min<size_t>(c.TextLength(), kLogTextMax);
    const size_t n = strnlen(reinterpret_cast<const char*>(slot->data), room);
    LogOperation(slot->obj.screen, slot->obj.objIndex, uint32_t(n), slot->data, 1);
    return;
  }
  uint32_t v = 0;
  // Numeric entries are sent in 4-byte slots by CommitInput, so four bytes can be read here.
  std::memcpy(&v, slot->data, 4);
  LogValueOperation(slot, v, c.Format());
}

// ---- Word lamp ------------------------------------------------------------------------------------
namespace {

// The states whose shapes lie inside the project image.
uint16_t LampCount(const WordLampCfg& c) {
  const size_t room = ObjConfigRoom(c.data());
  // Shapes follow the fixed part, 4 bytes each. With a room of 100 bytes, (100 - 84) / 4 = 4
  // shapes fit, so a configured count of 10 is cut to 4.
  const size_t fit = room > WORD_LAMP_CONFIG_SIZE ? (room - WORD_LAMP_CONFIG_SIZE) / 4 : 0;
  return uint16_t(std::min<size_t>(c.Count(), fit));
}

uint32_t LampShape(const WordLampCfg& c, uint16_t s) {
  if (s >= LampCount(c)) return 0;
  uint32_t v;
  std::memcpy(&v, c.data() + WORD_LAMP_CONFIG_SIZE + 4 * size_t(s), 4);
  return v;
}

// The value table, cut to the image and to n entries.
ValueTable LampTable(const WordLampCfg& c) {
  const size_t room = ObjConfigRoom(c.data()), off = c.TableOffset();
  // The offset counts from the start of the configuration. Without this test room - off would wrap
  // to a huge size.
  if (off >= room) return {};
  return ValueTable(c.data() + off, std::min<size_t>(room - off, 4 * size_t(c.Count())));
}

}  // namespace

void Init_WordLamp(const uint8_t* cfg, uint8_t* state) {
  const WordLampCfg c(cfg);
  WordLampState* st = Lamp(state);
  *st = WordLampState{};
  // Together with waiting this means no value has come yet: the lamp draws its first shape without
  // the unknown-state mark.
  st->stateIndex = NO_STATE_INDEX;
  st->waiting = 1;
  st->table = cfg + c.TableOffset();
  st->visible = InitVisibility(c.VisibilityIndex());
}

int32_t Notify_WordLamp(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  const WordLampCfg c(cfg);
  WordLampState* st = Lamp(state);
  const uint32_t code = event & 0x7FFF;
  if (code == EV_VISIBILITY_DATA || code == EV_USER_LEVEL)
    return VisibilityEvent(c.VisibilityIndex(), code, data, len, &st->visible);
  if (code != EV_DATA) return REDRAW_NONE;
  // Zero filling widens short data, so a 2-byte word leaves the upper two bytes at 0.
  uint8_t v[4] = {};
  if (data) std::memcpy(v, data, std::min<uint32_t>(len, 4));
  // An unchanged value causes no redraw. The first one is let through even if it is zero, because
  // waiting is still set.
  if (!st->waiting && std::memcmp(v, st->value, std::min<uint32_t>(len, 4)) == 0) return REDRAW_NONE;
  st->waiting = 0;
  std::memcpy(st->value, v, 4);
  uint32_t value;
  std::memcpy(&value, v, 4);
  const uint16_t n = LampCount(c);
  st->stateIndex = ReadValueByFormat(c.FormatKind(), c.DataType(), value, n, LampTable(c));
  // An index without a shape in the image becomes the unknown state, so LampShape is not asked for
  // it.
  if (st->stateIndex != NO_STATE_INDEX && st->stateIndex >= n) st->stateIndex = NO_STATE_INDEX;
  st->blinkMode = st->stateIndex == NO_STATE_INDEX ? 0 : BlinkModeOf(LampShape(c, st->stateIndex));
  st->blinkPhase = 0;
  // An area lamp repaints itself at once and reports nothing more to draw. With EV_CACHED set it
  // leaves the repaint to the caller through the return value.
  if ((c.Options() & OBJOPT_AREA) && !(event & EV_CACHED)) {
    if (ScrRec* r = GetCurScrRec()) RedrawObjArea(r, c.Index(), WindowsAbove(r));
    return REDRAW_NONE;
  }
  return REDRAW_VALUE;
}

void Draw_WordLamp(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const WordLampCfg c(cfg);
  WordLampState* st = Lamp(state);
  if (!st->visible) return;
  glib::Call(Engine.gqSaveDC);
  if ((flags & kDrawTexts) && c.Label()) DrawObjectLabel(c.Label());
  if (st->stateIndex == NO_STATE_INDEX) {
    DrawObjectAppearance(c.Options(), c.FrameBlock(), LampShape(c, 0), 0, 0, flags);
    // The mark appears just when a value has arrived that matches no state, not while the first
    // one is awaited.
    if (!st->waiting) {
      int32_t rc[4];
      std::memcpy(rc, c.FrameBlock(), sizeof rc);
      DrawUnknownStateMark(rc[0], rc[1], rc[2], rc[3]);
    }
  } else {
    // Phase 0 or no blinking gives the plain look 0; in phase 1 blink mode 1 gives 2 and any other
    // mode gives 8.
    const uint16_t look = !st->blinkPhase || !st->blinkMode ? 0 : st->blinkMode == 1 ? 2 : 8;
    DrawObjectAppearance(c.Options(), c.FrameBlock(), LampShape(c, st->stateIndex), st->waiting ? 0 : 1, look, flags);
  }
  glib::Call(Engine.gqRestoreDC);
}

int32_t Tick_WordLamp(const uint8_t*, uint8_t* state, uint32_t flags) {
  WordLampState* st = Lamp(state);
  if (!st->visible || !st->blinkMode) return REDRAW_NONE;
  if (flags & TICK_BLINK_OFF)
    st->blinkPhase = 1;
  else if (flags & TICK_BLINK_ON)
    st->blinkPhase = 0;
  else
    return REDRAW_NONE;
  return REDRAW_FULL;
}

namespace {
// Offset 20 is where Frame() reads its four numbers. The pointer leads straight into the
// configuration, so it is valid as long as that is.
const PanelRect* TouchRect_WordButton(const uint8_t* cfg, uint8_t*) { return reinterpret_cast<const PanelRect*>(cfg + 20); }
uintptr_t* EntryWord(uint8_t* state) { return &St(state)->entryReq; }
}  // namespace

void RegisterWordObjects() {
  ObjColumn b;
  b.init = Init_WordButton;
  b.notify = Notify_WordButton;
  b.touchDown = TouchDown_WordButton;
  b.touchUp = TouchUp_WordButton;
  b.touchRepeat = TouchRepeat_WordButton;
  b.onReply = OnReply_WordButton;
  b.configSize = WORD_BUTTON_CONFIG_SIZE;
  b.stateSize = sizeof(WordButtonState);
  b.pendingReq = EntryWord;
  // The key-bound variant is registered before the draw, rectangle, tick and move handlers are
  // filled in. Moving one of those assignments above this call would give it to that variant too.
  RegisterObjColumn(OBJ_WORD_BUTTON_HOTKEY, b);
  b.draw = Draw_WordButton;
  b.getRect = b.getPrevRect = ObjReturnCfgRect;
  b.tick = Tick_WordButton;
  b.getTouchRect = TouchRect_WordButton;
  b.touchMove = TouchMove_WordButton;
  RegisterObjColumn(OBJ_WORD_BUTTON, b);
  ObjColumn l;
  l.draw = Draw_WordLamp;
  l.init = Init_WordLamp;
  l.getRect = l.getPrevRect = ObjReturnCfgRect;
  l.notify = Notify_WordLamp;
  l.tick = Tick_WordLamp;
  l.configSize = WORD_LAMP_CONFIG_SIZE;
  l.stateSize = sizeof(WordLampState);
  RegisterObjColumn(OBJ_WORD_LAMP, l);
}
