// The confirmation window and the end of in-place input, on PanelTask's thread.
#include "engine/core/confirm_window.h"

#include <cstring>

#include "engine/core/focus.h"
#include "engine/core/neighbours.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/renderer.h"
#include "engine/core/req_routing.h"
#include "engine/core/scr_current.h"
#include "engine/core/scr_manager.h"
#include "engine/core/scr_records.h"
#include "engine/core/sys_area.h"

namespace {

ConfirmCtx gConfirm{};
InlineInputTarget gTarget{};

// Type codes beyond the ones the dispatch names.
constexpr uint16_t kBitButtonHotkey = 58, kWordButtonHotkey = 59, kFuncKey = 26, kFuncKeyHotkey = 62,
                   kPathView = 75, kHistGraph = 76, kMultiAction = 85;
constexpr uint8_t kTextModeOwnEnd = 13;  // a text entry's input mode that ends without the keypad
constexpr uint32_t kFullDraw = 0x1100F;

template <typename T>
T Cfg(const uint8_t* c, size_t off) {
  T v;
  std::memcpy(&v, c + off, sizeof v);
  return v;
}

// Bit 1 of the input types' option word: edited with the focus, keeping none afterwards.
int FocusModeBit(uint16_t type, const uint8_t* cfg) {
  switch (type) {
    case OBJ_NUMERIC_ENTRY: return (Cfg<uint16_t>(cfg, 80) >> 1) & 1;
    case OBJ_MACRO_NUMERIC_ENTRY: return (Cfg<uint16_t>(cfg, 62) >> 1) & 1;
    case OBJ_TEXT_ENTRY: return (Cfg<uint32_t>(cfg, 96) >> 1) & 1;
    default: return 0;
  }
}

uint16_t OwnEntry(uint16_t type, const uint8_t* cfg) {
  switch (type) {
    case OBJ_NUMERIC_ENTRY: return Cfg<uint16_t>(cfg, 126);
    case OBJ_TEXT_ENTRY: return Cfg<uint16_t>(cfg, 86);
    case OBJ_MACRO_NUMERIC_ENTRY: return Cfg<uint16_t>(cfg, 106);
    default: return NO_ENTRY;
  }
}

void ClearEditing(uint16_t type, uint8_t* state) {
  if (!state) return;
  if (type == OBJ_TEXT_ENTRY) state[2] = 0;
  if (type == OBJ_NUMERIC_ENTRY || type == OBJ_MACRO_NUMERIC_ENTRY) state[6] = 0;
}

bool FromInputWindow(const uint8_t* cfg) { return cfg && cfg[48] == 1; }
bool OwnEndMode(const uint8_t* cfg) { return cfg && cfg[95] == kTextModeOwnEnd; }

void ReturnRequest(uint16_t type, const uint8_t* state) {
  if (auto* req = static_cast<ReqSlot*>(PendingObjRequest(type, state))) FreeReqSlot(req);
}

void RefreshPressed() {
  if (ScrRec* cur = GetCurrentScr(); cur && cur->pressed < NO_ENTRY) RefreshObj(cur->pressed);
}

// The end of a confirmed or dropped entry: the input window closes, or the focus goes as the
// object's option asks.
void EndEntryInput(const ConfirmCtx& c) {
  switch (c.type) {
    case OBJ_WORD_BUTTON: case kWordButtonHotkey:
      if (FromInputWindow(c.config)) EndKeypadInput(0);
      break;
    case OBJ_NUMERIC_ENTRY: case OBJ_MACRO_NUMERIC_ENTRY: EndKeypadInput(FocusModeBit(c.type, c.config)); break;
    case OBJ_TEXT_ENTRY:
      if (OwnEndMode(c.config)) {
        ClearEditing(c.type, c.state);
        RefreshPressed();
      } else {
        EndKeypadInput(FocusModeBit(c.type, c.config));
      }
      break;
    default: break;
  }
}

// The refusal (or a time-out): the held request goes back to the pool.
void DropPending(const ConfirmCtx& c, bool timeout) {
  switch (c.type) {
    case OBJ_BIT_BUTTON: case kBitButtonHotkey: case OBJ_TOGGLE_SWITCH: case kPathView: case kHistGraph:
      ReturnRequest(c.type, c.state);
      break;
    case OBJ_WORD_BUTTON: case kWordButtonHotkey:
      ReturnRequest(c.type, c.state);
      if (timeout && FromInputWindow(c.config)) EndKeypadInput(0);
      break;
    case OBJ_NUMERIC_ENTRY: case OBJ_TEXT_ENTRY: case OBJ_MACRO_NUMERIC_ENTRY:
      ClearEditing(c.type, c.state);
      ReturnRequest(c.type, c.state);
      break;
    default: break;
  }
  if (!timeout) return;
  if (c.type == OBJ_NUMERIC_ENTRY || c.type == OBJ_MACRO_NUMERIC_ENTRY) {
    EndKeypadInput(FocusModeBit(c.type, c.config));
  } else if (c.type == OBJ_TEXT_ENTRY) {
    if (OwnEndMode(c.config))
      RefreshPressed();
    else
      EndKeypadInput(FocusModeBit(c.type, c.config));
  }
}

void Accept(const ConfirmCtx& c) {
  switch (c.type) {
    case OBJ_BIT_BUTTON: case kBitButtonHotkey: StartTouchAction(c.scr, c.config, c.state, 1, 0); break;
    case OBJ_TOGGLE_SWITCH: SendWrite_ToggleSwitch(c.scr, c.config, c.state, 1); break;
    case OBJ_WORD_BUTTON: case kWordButtonHotkey: SendInputValue_WordButton(c.scr, c.config, c.state); break;
    case kFuncKey: case kFuncKeyHotkey: ExecuteFunctionKey(c.scr, c.config, c.state, 2); break;
    case OBJ_NUMERIC_ENTRY: WriteObjValue(c.scr, c.config, c.state, 1, 0); break;
    case OBJ_TEXT_ENTRY: ExecuteObjectWrite(c.scr, c.config, c.state, 1); break;
    case OBJ_MACRO_NUMERIC_ENTRY: WriteValue_MacroNumericEntry(c.scr, c.config, c.state, 1); break;
    case kPathView: SendPoint_PathView(c.config, c.state); break;
    case kHistGraph: ReqCursorDeviceIo_HistGraph(c.config, c.state); break;
    case kMultiAction: QueueTouchAction(c.config, c.state); break;
    default: break;
  }
}

// The context as it ends; a later confirmation finds none pending.
ConfirmCtx TakeCtx() {
  const ConfirmCtx c = gConfirm;
  gConfirm = ConfirmCtx{};
  return c;
}

void DrawTarget(const InlineInputTarget& t) {
  const uint16_t own = OwnEntry(t.type, t.config);
  if (t.scr && own < t.scr->objCount) DrawObj(t.scr, own, kFullDraw);
}

}  // namespace

ConfirmCtx& Confirm() { return gConfirm; }
InlineInputTarget& InlineTarget() { return gTarget; }

void* PendingObjRequest(uint16_t type, const uint8_t* state) {
  if (!state) return nullptr;
  if (uintptr_t* w = ObjPendingReqWord(type, const_cast<uint8_t*>(state))) return reinterpret_cast<void*>(*w);
  size_t word;
  switch (type) {
    case OBJ_TEXT_ENTRY: word = 3; break;
    case OBJ_BIT_BUTTON: case OBJ_NUMERIC_ENTRY: case kBitButtonHotkey: case OBJ_MACRO_NUMERIC_ENTRY: word = 6; break;
    case OBJ_TOGGLE_SWITCH: word = 4; break;
    case OBJ_WORD_BUTTON: case kWordButtonHotkey: word = 5; break;
    case kPathView: word = 7; break;
    case kHistGraph: word = 60; break;
    default: return nullptr;
  }
  void* p;
  std::memcpy(&p, state + word * sizeof(uintptr_t), sizeof p);
  return p;
}

void OpenConfirmWindow(ScrRec* r, uint16_t type, const uint8_t* cfg, uint8_t* state, uint32_t timeout, int32_t dx,
                       int32_t dy) {
  // A confirmation still open is refused first, so its request is not lost.
  if (gConfirm.config) CancelConfirmWindow();
  gConfirm = ConfirmCtx{r, type, cfg, state, timeout, 0};
  // An accept left from the last confirmation must not accept this one when its window is
  // closed some other way than by its keys.
  WriteSysWord(SW_CONFIRM_ACCEPT, static_cast<uint16_t>(ReadSysWord(SW_CONFIRM_ACCEPT) & ~1u));
  ScrOpenRec open{};
  open.kind = 2;
  const int32_t x = r ? r->client.left + dx : dx, y = r ? r->client.top + dy : dy;
  DoScrOperation(6, SCR_CONFIRM, 0, &open, x, y, 0);
  // No window (no free slot): the request stays the object's, so no time-out may return it.
  if (GetTopScrNumber() != SCR_CONFIRM) gConfirm = ConfirmCtx{};
}

void ConfirmWindowClosed() {
  const ConfirmCtx c = TakeCtx();
  if (!c.config) return;
  if (ReadSysWord(SW_CONFIRM_ACCEPT) & 1)
    Accept(c);
  else
    DropPending(c, false);
  EndEntryInput(c);
}

void CancelConfirmWindow() {
  ScrRec* top = GetTopScr();
  if (top && top->slot != 0 && top->number == SCR_CONFIRM) {
    top->openKind = static_cast<uint8_t>(top->openKind & ~OPEN_KIND_MASK);
    CloseWindowScr(0, 0);
  }
  const ConfirmCtx c = TakeCtx();
  if (c.config) DropPending(c, true);
}

void TickConfirmTimeout() {
  if (gConfirm.timeout == 0) return;
  if (++gConfirm.seconds > gConfirm.timeout) CancelConfirmWindow();
}

void EndKeypadInput(int focusFlag) {
  PanelTaskState& p = Panel();
  if (focusFlag == 0) {
    // The input window closes; with none open there is nothing to close (never the base).
    if (GetScrOrder().count > 0) DoScrOperation(8, 0, 0, nullptr, 0, 0, 0);
    p.scrOpCode = 0;
    ScrRec* cur = GetCurrentScr();
    if (cur && cur->config && ScrCfg(cur->config).U8<scfg::kFocusEnabled>() &&
        ScrCfg(cur->config).U16<scfg::kFirstFocus>() != NO_ENTRY)
      MoveFocus(6);
    return;
  }
  EndInputState();
  ScrRec* cur = GetCurrentScr();
  if (!cur) return;
  if (cur->focus < cur->objCount) RefreshObj(cur->focus);
  cur->focus = NO_ENTRY;
}

void HandleKeypadKey() {
  const InlineInputTarget& t = gTarget;
  if (!t.config) return;
  const int focusBit = FocusModeBit(t.type, t.config);
  switch (t.type) {
    case OBJ_NUMERIC_ENTRY: WriteObjValue(t.scr, t.config, t.state, 0, 0); break;
    case OBJ_TEXT_ENTRY:
      ExecuteObjectWrite(t.scr, t.config, t.state, 0);
      if (OwnEndMode(t.config)) {
        ClearEditing(t.type, t.state);
        RefreshPressed();
        DrawTarget(t);
        return;
      }
      break;
    case OBJ_MACRO_NUMERIC_ENTRY: WriteValue_MacroNumericEntry(t.scr, t.config, t.state, 0); break;
    default: return;
  }
  ClearFocusIfFlag(focusBit);
  DrawTarget(t);
}

void CancelKeypadInput() {
  const InlineInputTarget& t = gTarget;
  if (!t.config) return;
  switch (t.type) {
    case OBJ_NUMERIC_ENTRY: case OBJ_TEXT_ENTRY: case OBJ_MACRO_NUMERIC_ENTRY: break;
    default: return;
  }
  ClearEditing(t.type, t.state);
  ReturnRequest(t.type, t.state);
  if (t.type == OBJ_TEXT_ENTRY && OwnEndMode(t.config))
    RefreshPressed();
  else
    ClearFocusIfFlag(FocusModeBit(t.type, t.config));
  DrawTarget(t);
}

void SetInlineInputTarget(ScrRec* r, uint16_t type, const uint8_t* cfg, uint8_t* state, uintptr_t word) {
  gTarget = InlineInputTarget{r, type, cfg, state, word};
}

void ClearFocusIfFlag(int flag) {
  if (flag && gTarget.scr) gTarget.scr->focus = NO_ENTRY;
}

void InstallConfirmWindowSeams() {
  gConfirm = ConfirmCtx{};
  gTarget = InlineInputTarget{};
  SetPanelSeam(PS_KEYPAD_TIMEOUT_TICK, [](PanelSeam, void*, intptr_t, intptr_t, intptr_t) -> intptr_t {
    TickConfirmTimeout();
    return 0;
  });
}
