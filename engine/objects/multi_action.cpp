/*
 * Runs a touch button whose look follows a device value and whose press works through a list of
 * actions chosen by that value. Init locates one list per state behind the config record, Notify
 * turns data into stateIndex, and TouchDown or QueueTouchAction starts the matching list. The
 * runner passes each record to a helper that builds a small button config inside the state and
 * calls that button type's own code. A wait record leaves the run suspended, with cursor on the
 * next record, until Tick resumes it. A panel state is held from the start of a run to its end, so
 * both ends must stay paired.
 */
#include "engine/objects/multi_action.h"

#include <algorithm>
#include <cstring>

#include "engine/core/confirm_window.h"
#include "engine/core/engine_state.h"
#include "engine/core/neighbours.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/panel_state.h"
#include "engine/core/renderer.h"
#include "engine/core/req_routing.h"
#include "engine/core/touch_routing.h"
#include "engine/core/user_table.h"
#include "engine/logging/op_log.h"
#include "engine/objects/obj_conventions.h"
#include "engine/objects/state_mapping.h"
#include "engine/text/glib_calls.h"
#include "engine/text/indicator_box.h"
#include "engine/text/labels.h"
#include "engine/text/shape_library.h"
#include "kernel_services.h"
#include "req_slot.h"

namespace {

constexpr uint16_t kOptInvisible = 0x0002, kOptActionValue = 0x0004, kOptInterlockMark = 0x0020;
constexpr uint32_t kDrawTexts = 0x1, kDrawIndicatorOnly = 0x200000;
// Marks a missing write action. It is also put into the inner configs, which are zeroed first and
// would otherwise hold descriptor 0.
constexpr uint16_t kNoAction = 65535;
// Passed as the x coordinate, this value makes TouchDown skip the hold time and act at once.
constexpr int32_t kLongPress = 9999;
constexpr uint8_t kStateIsBit = 8, kNoTime = 255;
constexpr uint32_t kDuringList = 21, kScreenChanged = 20;

MultiActionState* St(uint8_t* s) { return reinterpret_cast<MultiActionState*>(s); }

// Copies bytes instead of casting the pointer, so fields in the packed image need no alignment.
template <typename T>
T Get(const uint8_t* p, size_t off) {
  T v;
  std::memcpy(&v, p + off, sizeof v);
  return v;
}
template <typename T>
void Put(uint8_t* p, size_t off, T v) {
  std::memcpy(p + off, &v, sizeof v);
}

// The shapes and the lengths (8n bytes from 96) inside the project image.
bool TablesFit(const MultiActionCfg& c) {
  // Two tables of one 32-bit word per state follow the config: shapes, then list lengths. With 3
  // states the shapes start at 96, the lengths at 108 and the first list at 120.
  return MULTI_ACTION_CONFIG_SIZE + 8 * size_t(c.Count()) <= ObjConfigRoom(c.data());
}

uint32_t ShapeOf(const MultiActionCfg& c, uint16_t s) {
  if (!TablesFit(c) || s >= c.Count()) return 0;
  return Get<uint32_t>(c.data(), MULTI_ACTION_CONFIG_SIZE + 4 * size_t(s));
}

// The index must be below the state count, which the runner checks. A list without a start counts
// as empty, so its null pointer is never read.
uint32_t ListLength(const MultiActionState* st, uint16_t s) {
  if (!st->lengths || !st->listStarts || !st->listStarts[s]) return 0;
  return Get<uint32_t>(st->lengths, 4 * size_t(s));
}

void RedrawButton(const MultiActionCfg& c, ScrRec* r) {
  if (OverlapsOthers(c.Options()) && r) RedrawObjArea2(r, c.Index(), WindowsAbove(r));
  RefreshObj(c.Index());
}

// An overlapping button repaints its area here, together with the windows above, and reports
// nothing left to redraw; otherwise the caller does the drawing.
int32_t Taken(const MultiActionCfg& c, uint32_t event) {
  if (!OverlapsOthers(c.Options()) || (event & EV_CACHED)) return REDRAW_VALUE;
  if (ScrRec* r = GetCurScrRec()) RedrawObjArea(r, c.Index(), WindowsAbove(r));
  return REDRAW_NONE;
}

// The press of an inner bit button: its value by mode; the momentary modes write the pressed
// value alone, as nothing in a list could send their release.
void BitAction(ScrRec* r, const MultiActionCfg& c, MultiActionState* st, const uint8_t* a) {
  // The inner config and state live in this button's state and not on the stack, so they remain
  // valid after this call returns.
  uint8_t* b = st->bitCfg;
  std::memset(b, 0, MA_BIT_CFG);
  Put<uint16_t>(b, 0, MA_BIT);
  const uint8_t mode = a[4], time = a[5];
  b[50] = mode;
  b[54] = time;
  b[55] = a[6];
  b[56] = a[7];
  Put<uint16_t>(b, 60, Get<uint16_t>(a, 8));
  Put<uint16_t>(b, 62, c.Index());
  Put<uint16_t>(b, 106, kNoAction);
  uint8_t* s = reinterpret_cast<uint8_t*>(&st->bitState);
  Init_BitButton(b, s);
  BitButtonState& in = st->bitState;
  // Set after Init, so the inner button counts as visible and supplied with data whatever Init
  // left there.
  in.visible = 1;
  in.waiting = 0;
  ReqSlot* slot = AllocReqBuf(4, &in.reqInFlight);
  // With no request buffer this action is dropped and the list carries on with the next record.
  if (!slot) return;
  in.reqInFlight = reinterpret_cast<uintptr_t>(slot);
  uint16_t v;
  switch (mode) {
    case 0: case 2: case 5: v = 1; break;
    case 4: v = in.shown ? 0 : 1; break;
    default: v = 0; break;
  }
  in.writing = uint8_t(v);
  // The toggle mode sends a 16-bit word, the other modes a single byte.
  std::memcpy(slot->data, &v, mode == 4 ? 2 : 1);
  if (mode == 5 || mode == 6) slot->fl.phase = 0;
  in.flags |= FLAG_PRESSED;
  const bool momentary = mode == 2 || mode == 3;
  // The pressed flag is set before the start and taken back if the start fails, so the inner
  // button isn't left looking pressed.
  if (StartTouchAction(r, b, s, 0, momentary && time == kNoTime) < 0) in.flags &= uint16_t(~FLAG_PRESSED);
}

void WordAction(ScrRec* r, const MultiActionCfg& c, MultiActionState* st, const uint8_t* a) {
  uint8_t* w = st->wordCfg;
  std::memset(w, 0, MA_WORD_CFG);
  Put<uint16_t>(w, 0, MA_WORD);
  w[48] = a[4];
  std::memcpy(w + 56, a + 8, 8);
  std::memcpy(w + 64, a + 16, 8);
  Put<uint16_t>(w, 72, Get<uint16_t>(a, 6));
  Put<uint16_t>(w, 90, c.Index());
  Put<uint16_t>(w, 106, kNoAction);
  uint8_t* s = reinterpret_cast<uint8_t*>(&st->wordState);
  Init_WordButton(w, s);
  st->wordState.visible = 1;
  // Set after Init for the same reason as visible: the word action should work on the screen this
  // button belongs to.
  st->wordState.scr = r;
  DoAction_WordButton(w, s);
}

void FunctionAction(ScrRec* r, MultiActionState* st, const uint8_t* a) {
  uint8_t* k = st->keyCfg;
  std::memset(k, 0, MA_KEY_CFG);
  Put<uint16_t>(k, 0, MA_FUNCTION);
  k[32] = a[4];
  std::memcpy(k + 40, a + 8, 4);
  Put<uint16_t>(k, 86, kNoAction);
  std::memset(st->keyState, 0, MA_KEY_STATE);
  Init_FuncKey(k, st->keyState);
  ExecuteFunctionKey(r, k, st->keyState, 1);
}

void ScreenAction(MultiActionState* st, const uint8_t* a) {
  uint8_t* b = st->screenCfg;
  std::memset(b, 0, MA_SCREEN_CFG);
  Put<uint16_t>(b, 0, MA_SCREEN);
  b[48] = a[4];
  Put<uint16_t>(b, 60, Get<uint16_t>(a, 6));
  Put<uint16_t>(b, 86, kNoAction);
  // The state is reset by assignment, as this helper calls no Init before the action.
  st->screenState = ScreenButtonState{};
  DoObjectScreenAction(b, reinterpret_cast<uint8_t*>(&st->screenState));
}

// A list starts: one panel state for the whole run, taken off when it ends.
int StartList(const uint8_t* cfg, MultiActionState* st) {
  // Comes before the run, because a list without waits finishes inside the call below and removes
  // the panel state there.
  AddPanelState(PANEL_STATE_MULTI_ACTION);
  st->cursor = 0;
  // The list is fixed at the start, so a value that changes stateIndex during a wait cannot switch
  // the run to another list.
  st->runList = st->stateIndex;
  return RunActionList_MultiActionButton(cfg, reinterpret_cast<uint8_t*>(st));
}

}  // namespace

void Init_MultiActionButton(const uint8_t* cfg, uint8_t* state) {
  const MultiActionCfg c(cfg);
  MultiActionState* st = St(state);
  *st = MultiActionState{};
  st->scr = GetCurScrRec();
  const uint16_t n = c.Count();
  // A button with one state needs no device value: it starts in state 0 and isn't waiting.
  st->waiting = n == 1 ? 0 : 1;
  st->stateIndex = n == 1 ? 0 : NO_STATE_INDEX;
  st->runList = NO_STATE_INDEX;
  st->visible = InitVisibility(c.VisibilityIndex());
  InitEnable(c.EnableIndex(), &st->enable);
  Put<uint16_t>(st->bitCfg, 0, MA_BIT);
  Put<uint16_t>(st->wordCfg, 0, MA_WORD);
  Put<uint16_t>(st->screenCfg, 0, MA_SCREEN);
  Put<uint16_t>(st->keyCfg, 0, MA_FUNCTION);
  // In these cases lengths and listStarts stay null; ListLength then answers 0, and the button can
  // still be drawn but runs no actions.
  if (!n || !TablesFit(c) || !KernelServices.getMem) return;
  st->lengths = cfg + MULTI_ACTION_CONFIG_SIZE + 4 * size_t(n);
  // The state owns this array until Release frees it; the entries themselves point into the config
  // image.
  st->listStarts = static_cast<const uint8_t**>(KernelServices.getMem(sizeof(const uint8_t*) * n));
  if (!st->listStarts) return;
  // A list that leaves the image gets no start, and so does every list behind it.
  const size_t room = ObjConfigRoom(cfg);
  size_t at = MULTI_ACTION_CONFIG_SIZE + 8 * size_t(n);
  for (uint16_t i = 0; i < n; ++i) {
    const size_t len = Get<uint32_t>(st->lengths, 4 * size_t(i));
    // Testing at against room first keeps the subtraction from wrapping, and dividing avoids the
    // overflow that len times the record size could have.
    const bool fits = at <= room && len <= (room - at) / MULTI_ACTION_RECORD;
    st->listStarts[i] = fits ? cfg + at : nullptr;
    // After a list that does not fit, at is one past room, so the test fails for all later ones.
    at = fits ? at + len * MULTI_ACTION_RECORD : room + 1;
  }
}

void Release_MultiActionButton(const uint8_t*, uint8_t* state) {
  MultiActionState* st = St(state);
  if (st->listStarts && KernelServices.freeMem) KernelServices.freeMem(st->listStarts);
  // A second release, or a run after it, then finds no lists.
  st->listStarts = nullptr;
}

void Draw_MultiActionButton(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const MultiActionCfg c(cfg);
  MultiActionState* st = St(state);
  if ((c.Options() & kOptInvisible) || !st->visible) return;
  if (flags & kDrawIndicatorOnly) {
    DrawIndicatorBox(c.FrameBlock(), ShapeOf(c, 0));
    return;
  }
  glib::Call(Engine.gqSaveDC);
  if ((flags & kDrawTexts) && c.Label()) DrawObjectLabel(c.Label());
  // While the state is unknown the first shape is drawn and marked as not known.
  const bool known = st->stateIndex != NO_STATE_INDEX;
  DrawObjectAppearance(c.Options(), c.FrameBlock(), ShapeOf(c, known ? st->stateIndex : 0), known ? 1 : 0, st->flags,
                       flags);
  glib::Call(Engine.gqRestoreDC);
  if (!st->enable.enabled && (c.Options() & kOptInterlockMark)) {
    const PanelRect a = c.Appearance();
    DrawInterlockMark(a.left, a.top, a.right, a.bottom);
  }
}

int32_t Notify_MultiActionButton(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  const MultiActionCfg c(cfg);
  MultiActionState* st = St(state);
  const uint32_t code = event & 0x7FFF;
  const int32_t changedKind = OverlapsOthers(c.Options()) ? REDRAW_AREA : REDRAW_FULL;
  switch (code) {
    case EV_DATA: {
      uint8_t v[4] = {};
      const uint32_t n = std::min<uint32_t>(len, 4);
      if (data) std::memcpy(v, data, n);
      // Only the received bytes are compared; waiting lets the first delivery through even if it
      // equals the zeroed value.
      if (!st->waiting && std::memcmp(v, st->value, n) == 0) return REDRAW_NONE;
      st->waiting = 0;
      std::memcpy(st->value, v, 4);
      uint16_t s;
      if (c.DataType() == kStateIsBit) {
        s = uint16_t(TestBitCond(c.BitKind(), c.Bit(), v));
      } else {
        uint32_t value;
        std::memcpy(&value, v, 4);
        s = ReadValueByFormat(VALUE_FORMAT_NUMBER, c.DataType(), value, c.Count(), {});
      }
      // An index outside the tables counts as unknown, so with 3 states an index of 3 or more
      // selects no shape and no list.
      if (s != NO_STATE_INDEX && s >= c.Count()) s = NO_STATE_INDEX;
      if (s == st->stateIndex) return REDRAW_VALUE;
      if (s == NO_STATE_INDEX) {
        // Clears the pressed flag along with the blink look.
        st->flags = 0;
        st->blinkMode = 0;
      } else {
        st->blinkMode = BlinkModeOf(ShapeOf(c, s));
      }
      st->stateIndex = s;
      return Taken(c, event);
    }
    case EV_ENABLE_DATA: return EnableEvent(&st->enable, code, data, len) ? changedKind : REDRAW_NONE;
    case EV_VISIBILITY_DATA: return VisibilityEvent(c.VisibilityIndex(), code, data, len, &st->visible);
    case EV_USER_LEVEL: {
      // Both events are handled before returning, as each updates its own part of the state; a
      // visibility answer takes precedence over a change of enable.
      const int en = c.EnableIndex() ? EnableEvent(&st->enable, code, nullptr, 0) : 0;
      const int32_t vis = VisibilityEvent(c.VisibilityIndex(), code, nullptr, 0, &st->visible);
      if (vis) return vis;
      return en ? changedKind : REDRAW_NONE;
    }
    default: return REDRAW_NONE;
  }
}

int32_t Tick_MultiActionButton(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const MultiActionCfg c(cfg);
  MultiActionState* st = St(state);
  if (flags & TICK_10MS) {
    if (!st->running) return REDRAW_NONE;
    // Takes 10 off per tick and resumes once 10 or less is left. A wait of 25 goes to 15, then 5,
    // and the third tick continues the list.
    if (st->waitCounter < 11) {
      st->waitCounter = 0;
      RunActionList_MultiActionButton(cfg, state);
    } else {
      st->waitCounter = uint16_t(st->waitCounter - 10);
    }
    return REDRAW_NONE;
  }
  if (!StepBlinkLook(st->blinkMode, &st->flags, flags)) return REDRAW_NONE;
  return OverlapsOthers(c.Options()) ? REDRAW_AREA : REDRAW_VALUE;
}

int32_t TouchDown_MultiActionButton(int32_t x, int32_t, const uint8_t* cfg, uint8_t* state) {
  const MultiActionCfg c(cfg);
  MultiActionState* st = St(state);
  if (!st->visible) return -1;
  if (!st->enable.enabled) return LoginAnswer(&st->enable);
  st->flags |= FLAG_PRESSED;
  st->released = 0;
  // With a hold time the press only arms the timer; no redraw, beep or action happens yet.
  if (c.HoldTime() && x != kLongPress) {
    SetHoldTime(c.HoldTime());
    return 3;
  }
  ScrRec* r = st->scr ? st->scr : GetCurScrRec();
  RedrawButton(c, r);
  TouchBeep();
  // With confirmation nothing runs on the press; TouchUp opens the window.
  if (c.ConfirmKind()) return kDuringList;
  // A press during a run, or in a state that has no list, starts nothing.
  if (st->running || st->stateIndex == NO_STATE_INDEX) return kDuringList;
  return StartList(cfg, st) == 2 ? kScreenChanged : kDuringList;
}

int32_t TouchUp_MultiActionButton(int32_t, int32_t, const uint8_t* cfg, uint8_t* state) {
  const MultiActionCfg c(cfg);
  MultiActionState* st = St(state);
  // Recorded before the running test. If the list is still waiting, the button keeps its pressed
  // look and the end of the run clears it.
  st->released = 1;
  if (st->running) return 0;
  st->flags &= uint16_t(~FLAG_PRESSED);
  ScrRec* r = st->scr ? st->scr : GetCurScrRec();
  RedrawButton(c, r);
  if (c.ConfirmKind()) {
    const PanelRect a = c.Appearance();
    OpenConfirmWindow(r, OBJ_MULTI_ACTION, cfg, state, 0, (a.left + a.right) / 2, (a.top + a.bottom) / 2);
  }
  return 0;
}

void QueueTouchAction(const uint8_t* cfg, uint8_t* state) {
  MultiActionState* st = St(state);
  // The same guard as in TouchDown: a second start would reset the cursor and add a second panel
  // state.
  if (st->running || st->stateIndex == NO_STATE_INDEX) return;
  StartList(cfg, st);
}

// Returns 0 when the list is finished, 1 when it stopped at a wait and 2 when it ended with a
// screen change.
int RunActionList_MultiActionButton(const uint8_t* cfg, uint8_t* state) {
  const MultiActionCfg c(cfg);
  MultiActionState* st = St(state);
  ScrRec* r = st->scr ? st->scr : GetCurScrRec();
  st->running = 1;
  const uint16_t list = st->runList;
  const uint32_t len = list < c.Count() ? ListLength(st, list) : 0;
  while (st->cursor < len) {
    const uint8_t* a = st->listStarts[list] + MULTI_ACTION_RECORD * size_t(st->cursor);
    // Advanced before the action, so a run resumed after a wait continues behind the wait record.
    ++st->cursor;
    switch (Get<uint16_t>(a, 0)) {
      case MA_BIT: BitAction(r, c, st, a); break;
      case MA_WORD: WordAction(r, c, st, a); break;
      case MA_FUNCTION: FunctionAction(r, st, a); break;
      case MA_WAIT:
        // Only the low 16 bits count, so 65541 waits as long as 5. A wait of 0 still ends the call
        // and resumes on the next tick.
        st->waitCounter = uint16_t(Get<uint32_t>(a, 4));
        return 1;
      case MA_SCREEN:
        // A screen change ends the run, and records behind it are not executed. All closing steps
        // come first, so nothing here touches the old screen after ScreenAction.
        st->running = 0;
        FinishActionList_MultiActionButton(cfg, r);
        st->flags &= uint16_t(~FLAG_PRESSED);
        RedrawButton(c, r);
        RemovePanelState();
        ScreenAction(st, a);
        return 2;
      default: break;
    }
  }
  st->running = 0;
  FinishActionList_MultiActionButton(cfg, r);
  // If the finger is still down the button stays pressed; TouchUp then finds running at 0 and
  // clears the look itself.
  if (st->released) {
    st->flags &= uint16_t(~FLAG_PRESSED);
    RedrawButton(c, r);
  }
  RemovePanelState();
  return 0;
}

void FinishActionList_MultiActionButton(const uint8_t* cfg, ScrRec* r) {
  const MultiActionCfg c(cfg);
  // The log entry is written before the login below changes the current user. Without a screen the
  // entry carries number 0.
  if (c.Options() & OBJOPT_LOG) LogOperation(r ? r->number : 0, c.Index(), 0, nullptr, 0);
  if (c.Options() & OBJOPT_LOGIN) SetCurrentUser(USER_OBJECT, c.LoginLevel());
  // The descriptor is looked up in the screen record, so without one the write action is skipped.
  if (c.WriteActionDesc() != kNoAction && r)
    SendWriteAction(ScrDesc(r, c.WriteActionDesc()), (c.Options() & kOptActionValue) ? 1 : 0,
                    c.WriteActionPacked() & 0xFFFF);
}

void OnReply_MultiActionButton(const uint8_t* cfg, void* reply) {
  const MultiActionCfg c(cfg);
  if ((c.Options() & OBJOPT_LOG) && reply) LogObjOperation(static_cast<const ReqSlot*>(reply), nullptr, 0);
}

namespace {
// Touches are tested against the rectangle at offset 48, separate from the one reported for
// drawing.
const PanelRect* TouchRect_MultiAction(const uint8_t* cfg, uint8_t*) { return reinterpret_cast<const PanelRect*>(cfg + 48); }
}  // namespace

void RegisterMultiActionObject() {
  ObjColumn m;
  m.draw = Draw_MultiActionButton;
  m.init = Init_MultiActionButton;
  m.getRect = m.getPrevRect = ObjReturnCfgRect;
  m.notify = Notify_MultiActionButton;
  m.tick = Tick_MultiActionButton;
  m.getTouchRect = TouchRect_MultiAction;
  m.touchDown = TouchDown_MultiActionButton;
  m.touchUp = TouchUp_MultiActionButton;
  m.onReply = OnReply_MultiActionButton;
  m.release = Release_MultiActionButton;
  m.configSize = MULTI_ACTION_CONFIG_SIZE;
  m.stateSize = sizeof(MultiActionState);
  RegisterObjColumn(OBJ_MULTI_ACTION, m);
}
