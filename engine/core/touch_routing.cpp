/*
 * Turns raw pen records into object presses, window drags, close-button presses and a three-corner
 * gesture. DrainTouchInput reads the records and calls TouchDown, TouchMove and TouchUp; the down
 * picks a window and leaves the hit in its pressed field, and the other two act on that field of
 * the current screen. Panel().pressedState gates them: 0 is idle, 1 is pressed, 2 waits for
 * LongPress. A touch can also work the objects beneath: CollectTouchActions, PressTouchActions and
 * RunTouchActions run in that order, with touchActionState going 1, 2, 3 and back to 0.
 * InitTouchRouting sets up the shared gTouch, and InstallTouchSeams hooks the entry points into
 * the panel task.
 */
#include "engine/core/touch_routing.h"

#include <atomic>
#include <cstdlib>

#include "engine/core/alarm_banner.h"
#include "engine/core/engine_state.h"
#include "engine/core/focus.h"
#include "engine/core/key_routing.h"
#include "engine/core/msg_post.h"
#include "engine/core/neighbours.h"
#include "engine/logging/alarm_notify.h"
#include "alarm_records.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/os_layer.h"
#include "engine/core/panel_hardware.h"
#include "engine/core/panel_state.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/core/panel_timers.h"
#include "engine/core/project_tables.h"
#include "engine/core/renderer.h"
#include "engine/core/scr_current.h"
#include "engine/core/scr_manager.h"
#include "engine/core/triggers.h"
#include "engine/core/scr_records.h"
#include "engine/core/sys_area.h"
#include "engine/text/frame_gq.h"
#include "kernel_services.h"
#include "msg_id.h"
#include "platform/msgbox.h"
#include "project_records.h"

namespace {

TouchState gTouch;
// Stored in ScrRec::pressed in place of an object index. The set top bit lets TouchMove and
// AutoRepeatStep tell them from real indexes.
constexpr uint16_t kPressedTitleBar = 0x8000, kPressedClose = 0x8001;
// A byte offset: GestureArmed halves it, so word 337 is the one read.
constexpr size_t kSysGestureReg = 674;
constexpr size_t kMiGestureSize = 451;

// All four edges are inclusive, so a rectangle 0 to 40 covers 41 pixels.
bool In(const PanelRect& r, int32_t x, int32_t y) {
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

uint16_t CfgKind(const ScrRec* r) { return r && r->config ? ScrCfg(r->config).U16<scfg::kKind>() : 0; }
uint8_t CfgFlags244(const ScrRec* r) { return r && r->config ? ScrCfg(r->config).U8<scfg::kFlags>() : 0; }
bool IsChildWnd(const ScrRec* r) { return (r->openKind & OPEN_KIND_MASK) == OPEN_KIND_CHILD; }

// An index outside the table gives null, so a parent number that matches no entry is not used to
// index objs.
ObjEntry* Entry(ScrRec* r, uint32_t i) { return r && r->objs && i < r->objCount ? &r->objs[i] : nullptr; }

// The child offset of an entry; false when its parent hides it.
bool ChildOffset(ScrRec* r, const ObjEntry& e, int32_t off[2]) {
  // Zeroed first because TouchUp and TouchMove use the offsets without looking at the result.
  off[0] = off[1] = 0;
  if (!(e.flags & OBJ_IN_PARENT)) return true;
  return GetParentOffset(&e, Entry(r, e.parent), off, r) != 0;
}

void RedrawTouched(ScrRec* r, int index, uint32_t flags) {
  SetCurScrRec(r);
  DrawObj(r, index, flags);
}

// Marks the object pressed and starts auto-repeat from its initial delay, which AutoRepeatStep
// counts.
void ThenPressed(ScrRec* r, int index) {
  TouchState& t = gTouch;
  Panel().repeatState = 1;
  t.repeatCounter = 0;
  Panel().pressedState = 1;
  r->pressed = static_cast<uint16_t>(index);
}

// Takes the focus off its object, repaints it and empties the input buffer. With keepFocus the
// index stays in r->focus.
void DropFocus(ScrRec* r, bool keepFocus) {
  // Copied so that the redraw still addresses the old object, whatever UnfocusObj leaves in
  // r->focus.
  const uint16_t f = r->focus;
  SetCurScrRec(r);
  UnfocusObj(f);
  DrawObj(r, f, 0x8);
  ResetInputBuffer(-1);
  if (!keepFocus) r->focus = NO_ENTRY;
}

// What PanelTask does with an object's touch-down code.
void ActOnDownCode(ScrRec* r, int index, int32_t code) {
  switch (code) {
    case 0: {
      TouchBeep();
      if (r->focus != NO_ENTRY) DropFocus(r, ScrCfg(r->config).U8<scfg::kFocusEnabled>() != 0);
      // The station table repaints only its touched cell (RefreshObj's flags for its type).
      RedrawTouched(r, index, r->objs[index].type == OBJ_STATION_TABLE ? 0x80 : 0x8);
      ThenPressed(r, index);
      break;
    }
    // Unlike code 0, a touch on the object that already holds the focus leaves focus and input
    // buffer alone and needs no redraw.
    case 1: {
      TouchBeep();
      const bool had = r->focus == index;
      if (r->focus != NO_ENTRY && !had) DropFocus(r, false);
      if (!had) RedrawTouched(r, index, 0x8);
      ThenPressed(r, index);
      break;
    }
    // No beep or redraw yet: state 2 leaves both to LongPress, which then moves the press on to
    // state 1.
    case 3:
      r->pressed = static_cast<uint16_t>(index);
      Panel().pressedState = 2;
      break;
    case 5:
    case 8:
      TouchBeep();
      // Without this bit the touch just beeps. With it the login window opens, and code 8 also
      // remembers the object and sets follow-up 2. pressedState is not set here, unlike in the
      // pressing cases.
      if (Sys8(1656) & 1) {
        if (code == 8) r->pressed = static_cast<uint16_t>(index);
        SetLoginFollowUp(code == 8 ? 2 : 0);
        OpenLoginWindow(1);
      }
      break;
    case 12: case 14: case 15: case 18:
      TouchBeep();
      RedrawTouched(r, index, 0x8);
      ThenPressed(r, index);
      break;
    // Pressed without auto-repeat, since repeatState is left as it is; code 21 does the same
    // silently.
    case 13:
      TouchBeep();
      r->pressed = static_cast<uint16_t>(index);
      Panel().pressedState = 1;
      break;
    case 16:
      TouchBeep();
      ThenPressed(r, index);
      break;
    case 21:
      r->pressed = static_cast<uint16_t>(index);
      Panel().pressedState = 1;
      break;
    case 22:
      TouchBeep();
      RedrawTouched(r, index, 0x1100F);
      ThenPressed(r, index);
      break;
    default: break;
  }
}

// 1 when an object took the touch.
int SearchObjs(ScrRec* r, int32_t x, int32_t y) {
  // Object rectangles are relative to the client area, so the panel position is converted once
  // before the walk.
  const int32_t rx = x - r->client.left, ry = y - r->client.top;
  SetCurScrRec(r);
  // Runs from the last entry down, so where rectangles overlap the higher index is asked first. An
  // object answering -1 lets the touch fall through to the next lower one.
  for (int i = static_cast<int>(r->objCount) - 1; i >= 0; --i) {
    ObjEntry& e = r->objs[i];
    if (!(e.flags & OBJ_TOUCHABLE)) continue;
    const PanelRect* tr = ObjGetTouchRect(e);
    if (!tr) continue;
    int32_t off[2];
    if (!ChildOffset(r, e, off)) continue;
    const PanelRect s{tr->left + off[0], tr->top + off[1], tr->right + off[0], tr->bottom + off[1]};
    if (!In(s, rx, ry)) continue;
    const int32_t code = ObjTouch(OBJM_TOUCH_DOWN, rx, ry, e);
    if (code == -1) continue;
    // TouchDown reads these two after a hit to decide whether touch actions are collected, and
    // from which entry down.
    gTouch.lastCode = code;
    gTouch.lastIndex = i;
    ActOnDownCode(r, i, code);
    return 1;
  }
  return 0;
}

// Draws into the back buffer and copies just the button's rectangle to the display.
void ShowCloseButton(ScrRec* r, int pressed) {
  PanelRect b;
  GetCloseButtonRect(r, &b);
  SetBackBufferMode();
  DrawCloseButton(b.left, b.top, b.right, b.bottom, pressed);
  CopyBackToDisplay(b);
  ResetDrawing();
}

void ShowTitleBar(ScrRec* r) {
  PanelRect band;
  GetTitleBarRect(r, &band);
  SetBackBufferMode();
  DrawTitleBar(r);
  // The banner is drawn again before the copy, so repainting the bar does not wipe out the part
  // that overlaps it.
  DrawBannerIfOver(band);
  CopyBackToDisplay(band);
  ResetDrawing();
}

// 1 when the title bar took the touch (or swallowed it), 0 when it lies outside the title zone.
int TouchTitleBar(ScrRec* r, int32_t x, int32_t y) {
  const PanelRect& o = r->outer;
  // The zone starts 4 pixels inside the frame and ends 25 below its top. With left 100, right 399
  // and top 50 it is x 104 to 395, y 54 to 75.
  if (x < o.left + 4 || x > o.right - 4 || y < o.top + 4 || y > o.top + 25) return 0;
  PanelRect b;
  GetCloseButtonRect(r, &b);
  if ((ScrCfg(r->config).U8<scfg::kTitleFlags>() & 1) && In(b, x, y)) {
    // Such a window swallows the touch on its close button: nothing is marked pressed, so the
    // release closes nothing.
    if ((r->openKind & OPEN_KIND_MASK) == 1 && r->kind1Req &&
        (static_cast<const AlarmNotifySlot*>(r->kind1Req)->flagsLow & ALARM_F_POPUP_ACK) && r->kind1Byte == 0)
      return 1;
    r->pressed = kPressedClose;
    Panel().pressedState = 1;
    ShowCloseButton(r, 1);
    return 1;
  }
  // The right end of the bar does not start a drag, even where no close button is shown. With
  // right 399, x from 368 on is swallowed.
  if (x >= o.right - 31) return 1;
  r->pressed = kPressedTitleBar;
  gTouch.dragging = 1;
  Panel().pressedState = 1;
  // The drag origin. Later moves are passed on as differences from it.
  gTouch.dragX = x;
  gTouch.dragY = y;
  ShowTitleBar(r);
  return 1;
}

struct RunTouchActionsMsg {
  uintptr_t msgId;
} gRunTouchActions{MSG_RUN_TOUCH_ACTIONS};

void PostTouchActionsIfDue() {
  // State 2 means PressTouchActions has finished. The release half is posted as a message, so it
  // runs after the current touch handler and not inside it.
  if (Panel().touchActionState == 2) PostMsgMustSucceedV2(1, PANEL_TASK_ID, &gRunTouchActions, 30);
}

// The touched type's own switch for touch actions.
bool PassesTouch(const ObjEntry& e) {
  // Bit 0 of the type's config byte says the touch is passed on to entries below; bit 1 of the
  // same byte, tested in TakesTouch, says the entry accepts one. Type 27 does both
  // unconditionally.
  switch (e.type) {
    case OBJ_BIT_BUTTON: return e.config[57] & 1;
    case OBJ_TOGGLE_SWITCH: return e.config[51] & 1;
    case OBJ_WORD_BUTTON: return e.config[99] & 1;
    case OBJ_OPTION_LIST: return e.config[98] & 1;
    case 27: return true;
    default: return false;
  }
}

// kNo skips the entry, kYes collects it and goes on downwards, kLast collects it and ends the
// walk.
enum class Take { kNo, kYes, kLast };
Take TakesTouch(const ObjEntry& e, bool firstUnderKey) {
  switch (e.type) {
    // With just bit 0 set, a bit button is taken when it is the first one collected under a type
    // 27 entry, and skipped anywhere else.
    case OBJ_BIT_BUTTON: return (e.config[57] & 2) || (firstUnderKey && (e.config[57] & 1)) ? Take::kYes : Take::kNo;
    case OBJ_TOGGLE_SWITCH: return e.config[51] & 2 ? Take::kYes : Take::kNo;
    case OBJ_WORD_BUTTON:
      if (e.config[99] & 4) return Take::kLast;
      return e.config[99] & 2 ? Take::kYes : Take::kNo;
    case OBJ_OPTION_LIST: return e.config[98] & 2 ? Take::kYes : Take::kNo;
    // Types 25 and 26 are taken when both of their state bytes are non-zero, and nothing below
    // them is collected after that.
    case 25: return e.state[0] && e.state[9] ? Take::kLast : Take::kNo;
    case 26: return e.state[0] && e.state[13] ? Take::kLast : Take::kNo;
    case 27: return Take::kYes;
    default: return Take::kNo;
  }
}

// The top-left corner of an entry's touch rectangle, asked with the touch-action flag set.
void ActionCorner(const ObjEntry& e, int32_t* x, int32_t* y) {
  const PanelRect* tr = ObjGetTouchRect(e);
  *x = tr ? tr->left : 0;
  *y = tr ? tr->top : 0;
}

bool GestureArmed() { return ReadSysWord(kSysGestureReg / 2) != 0; }

bool GestureAllowedOnTop() {
  // Refused over screen 8045, and over a keypad screen while the login is open. With no top window
  // there is nothing to refuse.
  const ScrRec* top = GetTopScr();
  if (!top) return true;
  if (top->number == 8045) return false;
  if (IsLoginOpen())
    for (uint16_t k : Panel().keypadScr)
      if (k == top->number) return false;
  return true;
}

// Sleeps 100 ms between the two draws, so touch handling waits for the flash to end.
void FlashCorner(const PanelRect& r) {
  using IntFn = void (*)(int32_t);
  framegq::Call<IntFn>(Engine.gqSetDrawingMode, 0);
  framegq::Call<IntFn>(Engine.gqSetOp, 3);
  framegq::SetBkColor(0x07FF);
  framegq::SetFillStyle(0, 0x07FF);
  framegq::SetLineStyle(0xFFFF, 2);
  constexpr int32_t kFill = 0x2;
  framegq::DrawRect(r.left, r.top, r.right, r.bottom, kFill);
  SleepMs(100);
  framegq::DrawRect(r.left, r.top, r.right, r.bottom, kFill);
  framegq::Call<IntFn>(Engine.gqSetOp, 0);
  ResetDrawing();
}

void CornerGestureStep() {
  PanelTaskState& p = Panel();
  TouchState& t = gTouch;
  // More than 2 seconds between steps drops the sequence: after a step at second 10 the next
  // counts at 12 but not at 13. The late touch is not taken as a new first step either.
  if (p.cornerStep != 0 && p.secondsCounter - t.cornerSecs > 2) {
    p.cornerStep = 0;
    return;
  }
  t.cornerSecs = p.secondsCounter;
  if (p.cornerStep == 2) TouchBeep();
  FlashCorner(t.corner[p.cornerStep]);
  ++p.cornerStep;
  // Without this TouchUp would return early and not reach its check for a finished gesture.
  p.pressedState = 1;
}

void TryCornerGesture(int32_t x, int32_t y) {
  PanelTaskState& p = Panel();
  // The step is tested first because it indexes corner[], which is filled for steps 0 to 2. A
  // touch that fails any of the tests starts the sequence over.
  if (p.cornerStep < 3 && GestureArmed() && In(gTouch.corner[p.cornerStep], x, y) && GestureAllowedOnTop())
    CornerGestureStep();
  else
    p.cornerStep = 0;
}

}  // namespace

TouchState& Touch() { return gTouch; }

void InitTouchRouting() {
  TouchState& t = gTouch;
  t = TouchState{};
  // Comes after the reset above, which would otherwise overwrite the copied switch.
  CopyTouchSoundSwitch();
  // The gesture size lies past the part of ModelInfo the kernel reads: read checked.
  ProjectMem& m = CurrentProjectMem();
  const uint32_t mi = m.BodyU32(kq3::body::kModelInfo);
  // With no model info or an unreadable byte the size is 0, which shrinks each corner to a single
  // pixel.
  const int32_t s = mi ? m.Body().U8(uint64_t{mi} + kMiGestureSize).value_or(0) : 0;
  const int32_t w = static_cast<int32_t>(PtrTable.slot[PPT_WINDOW_WIDTH]);
  // The gesture goes top left, top right, top left. For width 800 and size 40 the right corner is
  // x 759 to 799, as wide as the left one at 0 to 40.
  t.corner[0] = {0, 0, s, s};
  t.corner[1] = {w - s - 1, 0, w - 1, s};
  t.corner[2] = {0, 0, s, s};
  // The touch registers hold 65535 until Latest writes the first record into them.
  WriteSysWord(SYS_TOUCH_TYPE / 2, 65535);
  WriteSysWord(SYS_TOUCH_X / 2, 65535);
  WriteSysWord(SYS_TOUCH_Y / 2, 65535);
}

void CopyTouchSoundSwitch() {
  // Stored and loaded atomically, so the switch may be copied on one thread while TouchBeep reads
  // it on another.
  std::atomic_ref<uint8_t>(gTouch.buzzerEnabled).store(ReadSysByte(2 * SW_TOUCH_SOUND) ? 1 : 0);
}

void TouchBeep() {
  PanelTaskState& p = Panel();
  if (!std::atomic_ref<uint8_t>(gTouch.buzzerEnabled).load() || p.buzzerModeFlag != 0) return;
  // A touch silences the alarm buzzer even when the beep length is 0 and no beep follows.
  ClearAlarmBuzzer();
  if (p.touchBeepMs != 0) Beep(2000, p.touchBeepMs);
}

void SetHoldTime(uint32_t seconds) {
  // The limit is kept in tenths, so 3 seconds become 30. The running count starts again with it.
  Panel().holdLimit = seconds * 10;
  Panel().holdCounter = 0;
}

void FlushTouchInput() {
  if (auto get = EngineFn<int (*)(TsInput*)>(Engine.knGetTsInput)) {
    TsInput e{};
    // The bound ends the loop even if records keep arriving as fast as they are read.
    for (int guard = 0; guard < 4096 && get(&e); ++guard) {
    }
  }
  if (auto get = EngineFn<int (*)(KbdInput*)>(Engine.knGetKbdInput)) {
    KbdInput k{};
    for (int guard = 0; guard < 4096 && get(&k); ++guard) {
    }
  }
}

namespace {
// Run for each record DrainTouchInput reads, including those it does not act on, so registers and
// idle time follow the pen even when no object is touched.
void Latest(const TsInput& e) {
  WriteSysWord(SYS_TOUCH_TYPE / 2, static_cast<uint16_t>(e.type));
  WriteSysWord(SYS_TOUCH_X / 2, static_cast<uint16_t>(e.x));
  WriteSysWord(SYS_TOUCH_Y / 2, static_cast<uint16_t>(e.y));
  Panel().idleSeconds = 0;
}
}  // namespace

void DrainTouchInput() {
  PanelTaskState& p = Panel();
  // Before the start, touches are handled just for an open keypad input or login. On these early
  // returns the records are left unread.
  if (!p.started) {
    if (!IsKeypadInputActive() && !IsLoginOpen()) return;
  } else if (NoteStartupPicture()) {
    return;
  }
  auto get = EngineFn<int (*)(TsInput*)>(Engine.knGetTsInput);
  if (!get) return;
  TsInput e{};
  bool have = get(&e) != 0;
  for (int guard = 0; have && guard < 4096; ++guard) {
    Latest(e);
    // A touch on a dark panel just switches the light on. The records of the next half second are
    // read away, so waking the panel does not press an object the user could not see.
    if (e.type == 0 && BacklightState() == 0) {
      BacklightOn();
      SleepMs(500);  // 100 kernel delay units
      while (get(&e)) Latest(e);
      return;
    }
    const int32_t x = static_cast<int32_t>(e.x), y = static_cast<int32_t>(e.y);
    if (e.type == TS_PEN_MOVE) {
      TouchMove(x, y);
      // Moves that follow only update the registers; the first other entry is handled.
      have = get(&e) != 0;
      while (have && e.type == TS_PEN_MOVE) {
        Latest(e);
        have = get(&e) != 0;
      }
      // e already holds the next unhandled record, so the read at the end of the loop must be
      // skipped or that record would be lost.
      continue;
    }
    if (e.type == 0) {
      // A locked or busy panel drops new presses, while releases still go through so that a press
      // already begun can end.
      if (IsPanelStateFree() && !gTouch.touchLocked) TouchDown(x, y);
    } else if (e.type == TS_PEN_UP) {
      TouchUp(x, y);
    }
    have = get(&e) != 0;
  }
}

void TouchDown(int32_t x, int32_t y) {
  PanelTaskState& p = Panel();
  TouchState& t = gTouch;
  // A press is still open, so a further down is ignored and also breaks the corner gesture.
  if (p.pressedState != 0) {
    p.cornerStep = 0;
    return;
  }
  const uint32_t now = TickCount();
  // Downs less than 100 ms after the last accepted one are dropped. The unsigned difference
  // survives the tick wrap: from 0xFFFFFFF0 to 0x50 is 96, still too soon.
  if (t.haveLastDown && now - t.lastDownTick < 100) return;
  t.haveLastDown = 1;
  t.lastDownTick = now;

  const ScrOrderList& order = GetScrOrder();
  ScrRec* chosen = nullptr;
  bool passedModal1 = false;
  // Windows are tried from the front backwards. Each is made current while tested, so the one hit
  // is already current when TouchMove and TouchUp ask for it.
  for (int z = order.count - 1; z >= 0; --z) {
    ScrRec* w = GetScrRecBySlot(order.slot[z]);
    SetCurrentScr(w);
    if (In(w->outer, x, y)) {
      chosen = w;
      break;
    }
    // Touching outside such a window closes it and uses up the touch; nothing behind it reacts.
    if (IsTopScrKind4099()) {
      CloseTopWindowByTouch();
      SetCurrentScr(nullptr);
      return;
    }
    if (w->modal) {
      // A modal window blocks all behind it, except one of open kind 1: the walk goes on past it,
      // and passedModal1 narrows what the windows behind may do.
      if ((w->openKind & OPEN_KIND_MASK) != 1) {
        SetCurrentScr(nullptr);
        return;
      }
      passedModal1 = true;
    }
  }
  ScrRec* base = GetScrRecBySlot(0);
  ScrRec* top = GetTopScr();
  bool search = true;
  if (!chosen) {
    // A touch beside all open windows reaches the base screen if flag bit 0 allows it or the base
    // owns the top child. Past a modal kind 1 window it also needs flag bit 1.
    if (order.count > 0 && !(CfgFlags244(base) & 1) && !IsOwnerOfTopChild(base)) {
      SetCurrentScr(nullptr);
      return;
    }
    SetCurrentScr(base);
    if (!base || !base->number) return;
    if (passedModal1 && !(CfgFlags244(base) & 2)) return;
    chosen = base;
  } else if (chosen != top) {
    // The objects of a window that is not on top are searched in three cases: it owns the top
    // child with no modal kind 1 window passed, it shares its owner with the top child, or it is a
    // child of a base screen with flag bit 0. Otherwise the touch can still raise the window
    // below.
    const ScrRec* topOwner = top && IsChildWnd(top) ? top->owner : nullptr;
    search = ((chosen->openKind & OPEN_HAS_CHILDREN) && !passedModal1 && IsOwnerOfTopChild(chosen)) ||
             (IsChildWnd(chosen) && chosen->owner &&
              ((topOwner && chosen->owner == topOwner) || (chosen->owner == base && (CfgFlags244(base) & 1))));
  }
  if (search && SearchObjs(chosen, x, y)) {
    // Objects beneath are worked along just for these down codes. The position is made
    // client-relative, as CollectTouchActions expects.
    if (Sys8(13) && (t.lastCode == 0 || t.lastCode == 12 || t.lastCode == 15 || t.lastCode == 16)) {
      CollectTouchActions(chosen, t.lastIndex, x - chosen->client.left, y - chosen->client.top);
      if (p.touchActionState == 1) PressTouchActions();
    }
    p.cornerStep = 0;
    return;
  }
  // No object took the touch; an index left from an earlier press would otherwise be released by
  // the next TouchUp.
  chosen->pressed = NO_ENTRY;
  if (CfgKind(chosen) == SCR_KIND_TITLED && !IsChildWnd(chosen) && (chosen == top || IsOwnerOfTopChild(chosen))) {
    if (TouchTitleBar(chosen, x, y)) return;
  } else if (chosen->slot != 0 && CfgKind(chosen) != SCR_KIND_BASE && chosen != top) {
    if ((!IsTopScrSystem() || passedModal1) && !IsOwnerOfTopChild(chosen)) {
      // Past a modal kind 1 window, just windows of that same kind may come to the front.
      if (passedModal1 && (chosen->openKind & OPEN_KIND_MASK) != 1) return;
      // For a child window its owner is raised instead. If BringToFront reports success the touch
      // is used up and does not count for the gesture.
      ScrRec* w = IsChildWnd(chosen) && chosen->owner ? chosen->owner : chosen;
      if (BringToFront(w, 0)) return;
    }
  }
  TryCornerGesture(x, y);
}

void TouchUp(int32_t x, int32_t y) {
  PanelTaskState& p = Panel();
  TouchState& t = gTouch;
  // Auto-repeat stops on any release, even one that belongs to no open press.
  p.repeatState = 0;
  if (p.pressedState != 1 && p.pressedState != 2) return;
  p.pressedState = 0;
  ScrRec* r = GetCurrentScr();
  if (!r || !r->number) return;
  if (r->pressed == kPressedTitleBar && t.dragging) {
    r->pressed = NO_ENTRY;
    t.dragging = 0;
    // TouchMove has already applied the earlier part of the drag; this adds the distance since the
    // last move it handled.
    MoveCurrentWindow(x - t.dragX, y - t.dragY);
    p.cornerStep = 0;
    return;
  }
  if (r->pressed == kPressedClose) {
    ShowCloseButton(r, 0);
    r->pressed = NO_ENTRY;
    int code = 5;
    // A keypad window closed during keypad input or login uses code 7 and cancels the input first;
    // other windows use code 5.
    if (IsKeypadInputActive() || IsLoginOpen()) {
      for (uint16_t k : p.keypadScr)
        if (k == r->number) {
          code = 7;
          CancelInput(0);
          break;
        }
    }
    // Stays set while the resources are released and the screen operation runs, and is cleared
    // once both are done.
    p.closeReqCode = static_cast<uint32_t>(code);
    int count = 0;
    if (ReleaseScrResources(r, &count)) {
      const int released = OpenSysWindow();
      DoScrOperation(code, 0, 0, nullptr, 0, 0, count + released);
    }
    p.closeReqCode = 0;
    return;
  }
  if (p.cornerStep != 0) {
    // Steps 1 and 2 are kept for the next down. After step 3 the release must come within 5
    // seconds: a third step at second 10 still counts at 15, not at 16.
    if (p.cornerStep == 3) {
      if (p.secondsCounter - t.cornerSecs <= 5 && GestureArmed()) {
        if (ReadSysWord(438 / 2) >= 8)
          plat::MessageBox(nullptr, u"The operation of entering panel setup mode can not be simulated.", u"Quodrun",
                           plat::MB_ICONEXCLAMATION);
        else
          SetupLogin();
      }
      p.cornerStep = 0;
    }
    return;
  }
  // Covers a press that hit no object, and an index beyond the current table.
  if (r->pressed >= NO_ENTRY || r->pressed >= r->objCount) return;
  ObjEntry& e = r->objs[r->pressed];
  int32_t off[2];
  ChildOffset(r, e, off);
  SetCurScrRec(r);
  const int32_t code = ObjTouch(OBJM_TOUCH_UP, x - r->client.left - off[0], y - r->client.top - off[1], e);
  if (code == 2) SetFocusObj(r->pressed);
  // These release codes end here: the touch actions are not posted and a top window of kind 4099
  // is not closed.
  if (code == 6 || code == 7 || code == 9 || code == 11) return;
  PostTouchActionsIfDue();
  if (IsTopScrKind4099()) {
    CloseTopWindowByTouch();
    p.pressedState = 0;
  }
}

void TouchMove(int32_t x, int32_t y) {
  PanelTaskState& p = Panel();
  TouchState& t = gTouch;
  if (p.pressedState != 1 && p.pressedState != 2) return;
  ScrRec* r = GetCurrentScr();
  if (!r || !r->number) return;
  if (r->pressed < kPressedTitleBar) {
    if (r->pressed >= r->objCount) return;
    const int index = r->pressed;
    ObjEntry& e = r->objs[index];
    int32_t off[2];
    ChildOffset(r, e, off);
    SetCurScrRec(r);
    const int32_t code = ObjTouch(OBJM_TOUCH_MOVE, x - r->client.left - off[0], y - r->client.top - off[1], e);
    if (code == 4 || code == 17) {
      DrawObj(r, index, 0x8);
      if (code == 17) SetFocusObj(index);
    }
    // The object ended its press during the move. With pressedState at 0 TouchUp will return
    // early, so the pending touch actions have to be posted here.
    if (code == 4 || code == 17 || code == 19) {
      p.pressedState = 0;
      PostTouchActionsIfDue();
    }
    return;
  }
  if (r->pressed == kPressedTitleBar && t.dragging) {
    MoveCurrentWindow(x - t.dragX, y - t.dragY);
    // The origin follows the pen, so each call passes just the new distance: down at 100, move to
    // 110, release at 112 shifts the window by 10 and then 2.
    t.dragX = x;
    t.dragY = y;
    return;
  }
  if (r->pressed == kPressedClose) {
    PanelRect b;
    GetCloseButtonRect(r, &b);
    // Sliding off the button cancels the close. Sliding back does not revive it, because
    // pressedState is then 0.
    if (In(b, x, y)) return;
    p.pressedState = 0;
    ShowCloseButton(r, 0);
  }
}

void LongPress() {
  PanelTaskState& p = Panel();
  ScrRec* r = GetCurrentScr();
  // Without a valid pressed object the press falls back to the ordinary state 1, so the wait for a
  // long press ends.
  if (!r || !r->number || r->pressed >= r->objCount) {
    p.pressedState = 1;
    return;
  }
  const int index = r->pressed;
  SetCurScrRec(r);
  // A second down for the same object, with 9999, 9999 in place of a pen position.
  const int32_t code = ObjTouch(OBJM_TOUCH_DOWN, 9999, 9999, r->objs[index]);
  TouchBeep();
  DrawObj(r, index, 0x8);
  if (code == 5 || code == 8) {
    HotkeyResult(code, index);
    // The press ends with the login window; left at 2 it would ask again on every tick.
    p.pressedState = 0;
    return;
  }
  p.pressedState = 1;
}

void AutoRepeatStep() {
  PanelTaskState& p = Panel();
  TouchState& t = gTouch;
  if (p.repeatState == 1) {
    // The initial delay: the sixth step switches to state 2, and repeats are sent from the next
    // step on.
    if (++t.repeatCounter >= 6) {
      p.repeatState = 2;
      t.repeatCounter = 0;
    }
    return;
  }
  ++t.repeatCounter;
  if (t.repeatCounter < 1 || !IsPanelStateFree()) return;
  if (p.pressedState == 1) {
    ScrRec* r = GetCurrentScr();
    const uint16_t pressed = r ? r->pressed : NO_ENTRY;
    // Title bar and close button presses carry the top bit and do not repeat; they end the repeat
    // just as a missing object does.
    if (pressed == NO_ENTRY || (pressed & 0x8000) || !r || pressed >= r->objCount) {
      p.repeatState = 0;
      t.repeatCounter = 0;
      return;
    }
    SetCurScrRec(r);
    ObjTouchRepeat(r->objs[pressed]);
  }
  --t.repeatCounter;
}

// Releases a held bit or word button without a pen record and returns 1; for anything else it
// returns 0 and changes nothing.
int ReleasePressedButton() {
  ScrRec* r = GetCurrentScr();
  if (!r || r->pressed >= r->objCount) return 0;
  ObjEntry& e = r->objs[r->pressed];
  if (e.type != OBJ_BIT_BUTTON && e.type != OBJ_WORD_BUTTON) return 0;
  // Cleared before the release is sent, so the real pen-up that follows is ignored and the button
  // is not released twice.
  Panel().pressedState = 0;
  SetCurScrRec(r);
  const PanelRect* rc = ObjGetRect(e);
  ObjTouch(OBJM_TOUCH_UP, rc ? rc->left : 0, rc ? rc->top : 0, e);
  if (IsTopScrKind4099()) CloseTopWindowByTouch();
  return 1;
}

void CollectTouchActions(ScrRec* r, int index, int32_t x, int32_t y) {
  TouchState& t = gTouch;
  if (!r || r->number == 8045 || index < 0 || index >= r->objCount || !PassesTouch(r->objs[index])) return;
  const bool underKey = r->objs[index].type == 27;
  t.actionCount = 0;
  // Starts right below the touched entry and goes down, so the actions are stored from the highest
  // index to the lowest.
  for (int i = index - 1; i >= 0 && t.actionCount < TOUCH_ACTION_MAX; --i) {
    ObjEntry& e = r->objs[i];
    if (!(e.flags & OBJ_TOUCHABLE)) continue;
    const PanelRect* tr = ObjGetTouchRect(e);
    int32_t off[2];
    if (!tr || !ChildOffset(r, e, off)) continue;
    if (!In({tr->left + off[0], tr->top + off[1], tr->right + off[0], tr->bottom + off[1]}, x, y)) continue;
    const Take take = TakesTouch(e, underKey && t.actionCount == 0);
    if (take == Take::kNo) continue;
    // The action keeps a pointer into r->objs, so it is tied to this screen's object table until
    // RunTouchActions has used it.
    t.actions[t.actionCount++] = {&e, static_cast<uint16_t>(i)};
    if (take == Take::kLast) break;
  }
  if (t.actionCount > 0) {
    t.actionRun = 0;
    t.actionScr = r;
    Panel().touchActionState = 1;
  }
}

void PressTouchActions() {
  TouchState& t = gTouch;
  ScrRec* r = t.actionScr;
  if (Panel().touchActionState != 1 || !r) return;
  SetCurScrRec(r);
  for (t.actionRun = 0; t.actionRun < t.actionCount; ++t.actionRun) {
    const TouchActionEntry& a = t.actions[t.actionRun];
    int32_t x, y;
    // Raised just for the corner lookup and the down call, and lowered again before the redraw.
    t.touchActionFlag = 1;
    ActionCorner(*a.entry, &x, &y);
    ObjTouch(OBJM_TOUCH_DOWN, x, y, *a.entry);
    t.touchActionFlag = 0;
    DrawObj(r, a.index, 0x8);
  }
  Panel().touchActionState = 2;
}

void RunTouchActions() {
  TouchState& t = gTouch;
  PanelTaskState& p = Panel();
  ScrRec* r = t.actionScr;
  if (p.touchActionState != 2 || !r) return;
  // State 3 makes a second run message that arrives during the releases return at the check above.
  p.touchActionState = 3;
  const uint16_t scr = r->number;
  SetCurScrRec(r);
  for (t.actionRun = 0; t.actionRun < t.actionCount; ++t.actionRun) {
    const TouchActionEntry& a = t.actions[t.actionRun];
    int32_t x, y;
    ActionCorner(*a.entry, &x, &y);
    ObjTouch(OBJM_TOUCH_UP, x, y, *a.entry);
    // TakesTouch ends the collection at type 25, so this is the last action and returning here
    // skips none.
    if (a.entry->type == 25) {
      // Its release may have changed the screen: redraw only on the screen still open.
      p.touchActionState = 0;
      if (r->number == scr && scr != 0) DrawObj(r, a.index, 0x8);
      return;
    }
    DrawObj(r, a.index, 0x8);
  }
  p.touchActionState = 0;
}

namespace {
struct Point {
  int32_t x, y;
};

// Each arm reaches 24 pixels from the centre. Drawing again with colour 0 removes the cross.
void Cross(Point p, uint16_t colour) {
  framegq::SetColor(colour);
  framegq::Line(p.x, p.y - 24, p.x, p.y + 24);
  framegq::Line(p.x - 24, p.y, p.x + 24, p.y);
}
}  // namespace

// Shows one target, waits for it to be touched, moves the cross on to the next and posts the same
// record back to the task named in word 4. Word 3 is the target index. An exit request returns -1
// and sends no reply.
int TouchPointCheck(void* rec) {
  if (!rec || MsgWord(rec, 2) != 1) return 0;
  const uintptr_t t = MsgWord(rec, 3);
  const int32_t W = static_cast<int32_t>(PtrTable.slot[PPT_WINDOW_WIDTH]);
  const int32_t H = static_cast<int32_t>(PtrTable.slot[PPT_WINDOW_HEIGHT]);
  const int32_t w = W / 10, h = H / 10;
  // Centre, then top left, bottom left, bottom right, top right, each a tenth in from the edges.
  // At 800 by 480 these are 400,240, then 80,48, 80,432, 720,432 and 720,48.
  const Point targets[5] = {{W / 2, H / 2}, {w, h}, {w, H - h}, {W - w, H - h}, {W - w, h}};
  const Point cur = targets[t < 4 ? t : 4];
  using IntFn = void (*)(int32_t);
  framegq::Call<IntFn>(Engine.gqSetDrawingMode, 0);
  framegq::SetLineStyle(0xFFFF, 1);
  // Later targets need no drawing here: the slide at the end of the previous step has left the
  // cross on them.
  if (t == 0) Cross(cur, 0xFFFF);
  auto get = EngineFn<int (*)(TsInput*)>(Engine.knGetTsInput);
  if (!get) return 0;
  TsInput e{};
  // Touches made before the wait are discarded so that they cannot answer for this target.
  while (get(&e)) {
  }
  for (;;) {
    // The wait also ends on PanelTask's exit request, so the task can still be stopped.
    if (CollectPendingMsgs(0, -1, nullptr, 1) == -1) {
      ResetDrawing();
      return -1;
    }
    if (!get(&e)) {
      SleepMs(50);
      continue;
    }
    // Accepts a pen-down within 3 pixels on both axes; for 400,240 that is 397 to 403 and 237 to
    // 243. Other records are read and ignored.
    if (e.type == 0 && std::abs(static_cast<int32_t>(e.x) - cur.x) <= 3 &&
        std::abs(static_cast<int32_t>(e.y) - cur.y) <= 3)
      break;
  }
  if (t >= 4) {
    Cross(cur, 0);
  } else {
    const Point next = targets[t + 1];
    Point at = cur;
    for (int i = 1; i <= 10; ++i) {
      Cross(at, 0);
      // Computed from the start point each time, so rounding does not add up and step 10 lands
      // exactly on the target. From 400,240 to 80,48 the first step gives 368,221.
      at = {cur.x + (next.x - cur.x) * i / 10, cur.y + (next.y - cur.y) * i / 10};
      Cross(at, 0xFFFF);
      SleepMs(30);
    }
  }
  ResetDrawing();
  PostMsgRetry(MsgU16(rec, 4), rec, 30);
  return 0;
}

namespace {
// One handler serves all the touch seams. Just the point check passes its result on, since its -1
// tells of the exit request; the others return 0.
intptr_t Seam(PanelSeam which, void* rec, intptr_t, intptr_t, intptr_t) {
  switch (which) {
    case PS_DRAIN_TOUCH_RING: DrainTouchInput(); break;
    case PS_EMPTY_TOUCH_RING: FlushTouchInput(); break;
    case PS_LONG_PRESS: LongPress(); break;
    case PS_AUTO_REPEAT_STEP: AutoRepeatStep(); break;
    case PS_RUN_TOUCH_ACTIONS: RunTouchActions(); break;
    case PS_TOUCH_POINT_CHECK: return TouchPointCheck(rec);
    default: break;
  }
  return 0;
}
}  // namespace

void InstallTouchSeams() {
  // Keep this list in step with the switch in Seam: a seam added here without a case there would
  // do nothing and return 0.
  for (PanelSeam s : {PS_DRAIN_TOUCH_RING, PS_EMPTY_TOUCH_RING, PS_LONG_PRESS, PS_AUTO_REPEAT_STEP, PS_RUN_TOUCH_ACTIONS,
                       PS_TOUCH_POINT_CHECK})
    SetPanelSeam(s, Seam);
}
