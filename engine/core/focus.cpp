#include "engine/core/focus.h"

#include <cstring>

#include "engine/core/neighbours.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/renderer.h"
#include "engine/core/scr_current.h"

namespace {

template <typename T>
T Cfg(const uint8_t* c, size_t off) {
  T v;
  std::memcpy(&v, c + off, sizeof v);
  return v;
}

// Where each input type keeps its focused flag in its state (type 24: a bit of a 16-bit field).
uint8_t* FocusedByte(const ObjEntry& e) {
  switch (e.type) {
    case OBJ_TEXT_ENTRY: return e.state + 2;
    case OBJ_NUMERIC_ENTRY: case OBJ_MACRO_NUMERIC_ENTRY: return e.state + 6;
    case OBJ_OPTION_LIST: return e.state + 16;
    default: return nullptr;
  }
}
constexpr uint8_t kListFocusedBit = 0x04;

void SetFocused(const ObjEntry& e, bool on) {
  uint8_t* b = FocusedByte(e);
  if (!b || !e.state) return;
  if (e.type == OBJ_OPTION_LIST)
    *b = on ? uint8_t(*b | kListFocusedBit) : uint8_t(*b & ~kListFocusedBit);
  else
    *b = on ? 1 : 0;
}

// Option words of the input types: bit 1 focus mode, bit 6 (numeric entry) no moving on.
uint32_t OptionWord(const ObjEntry& e) {
  switch (e.type) {
    case OBJ_TEXT_ENTRY: return Cfg<uint32_t>(e.config, 96);
    case OBJ_OPTION_LIST: return Cfg<uint16_t>(e.config, 68);
    case OBJ_NUMERIC_ENTRY: return Cfg<uint16_t>(e.config, 80);
    case OBJ_MACRO_NUMERIC_ENTRY: return Cfg<uint16_t>(e.config, 62);
    default: return 0;
  }
}
constexpr uint32_t kFocusMode = 0x2, kNoMovingOn = 0x40;

bool TakesFocus(const ObjEntry& e) {
  switch (e.type) {
    case OBJ_TEXT_ENTRY: case OBJ_OPTION_LIST: case OBJ_NUMERIC_ENTRY: return OptionWord(e) & kFocusMode;
    case OBJ_MACRO_NUMERIC_ENTRY: return (OptionWord(e) & kFocusMode) && Cfg<uint16_t>(e.config, 104) != 65535;
    default: return false;
  }
}

bool Valid(const ScrRec* r, int i) { return r && r->objs && i >= 0 && i < r->objCount; }

// Starts the input of an object that took the focus by a move: a touch release at its input
// point; a refused start empties the keypad's input buffer.
void StartFocusedInput(ScrRec* r, int i) {
  const ObjEntry& e = r->objs[i];
  if (e.type == OBJ_OPTION_LIST) return;
  PanelRect rect;
  int32_t off[2];
  ObjRectWithParent(r, i, 0, &rect, off);
  int32_t x = rect.left, y = rect.top;
  if (e.type == OBJ_NUMERIC_ENTRY) {
    // A numeric entry starts only inside its frame, which may lie within its rectangle (a label beside it).
    x = Cfg<int32_t>(e.config, 40) + off[0];
    y = Cfg<int32_t>(e.config, 44) + off[1];
  }
  if (ObjTouch(OBJM_TOUCH_UP, x, y, e) == -1) FillInputBufferBytes(-1, 0, nullptr, 0);
}

}  // namespace

void UnfocusObj(int index) {
  ScrRec* r = GetCurrentScr();
  if (Valid(r, index)) SetFocused(r->objs[index], false);
}

void SetFocusObj(int index) {
  ScrRec* r = GetCurrentScr();
  if (!Valid(r, index) || r->focus == index) return;
  const uint16_t old = r->focus;
  if (Valid(r, old)) {
    UnfocusObj(old);
    RefreshObj(old);
  }
  r->focus = static_cast<uint16_t>(index);
  RefreshObj(index);
}

void SetFocusFromMove(int index, uint8_t* focusedFlag, int direction) {
  ScrRec* r = GetCurrentScr();
  if (!Valid(r, index)) return;
  const bool redraw = direction != 7;
  const uint16_t old = r->focus;
  if (Valid(r, old) && old != index) {
    UnfocusObj(old);
    if (redraw) RefreshObj(old);
  }
  if (focusedFlag) SetFocused(r->objs[index], true);
  r->focus = static_cast<uint16_t>(index);
  if (redraw) RefreshObj(index);
}

void SetPressedOrFocus(int which, ScrRec* r, int index, uint8_t* focusedFlag) {
  if (which == 1) {
    ScrRec* saved = GetCurrentScr();
    SetCurrentScr(r);
    SetFocusFromMove(index, focusedFlag, 1);
    SetCurrentScr(saved);
    return;
  }
  if (!Valid(r, index)) return;
  ScrRec* saved = GetCurrentScr();
  SetCurrentScr(r);
  const uint16_t old = r->pressed;
  if (Valid(r, old) && old != index) {
    SetFocused(r->objs[old], false);
    RefreshObj(old);
  }
  if (focusedFlag) SetFocused(r->objs[index], true);
  r->pressed = static_cast<uint16_t>(index);
  RefreshObj(index);
  SetCurrentScr(saved);
}

void MoveFocus(int d) {
  ScrRec* r = GetCurrentScr();
  if (!r || !r->objs || r->objCount == 0 || !r->config) return;
  const int n = r->objCount;
  int focus = r->focus;
  if (!Valid(r, focus)) {
    const ScrCfg c(r->config);
    const uint16_t first = c.U8<scfg::kFocusEnabled>() ? c.U16<scfg::kFirstFocus>() : NO_ENTRY;
    if (!Valid(r, first)) return;
    focus = first;
    d = 6;
  }
  int32_t cx = 0, cy = 0;
  if (d == 4 || d == 5) {
    PanelRect f;
    int32_t off[2];
    ObjRectWithParent(r, focus, 0, &f, off);
    cx = (f.left + f.right) / 2;
    cy = (f.top + f.bottom) / 2;
  }
  auto prev = [&](int i) { return i <= 0 ? n - 1 : i - 1; };
  auto next = [&](int i) { return i >= n - 1 ? 0 : i + 1; };
  int step = (d == 0 || d == 3 || d == 4) ? -1 : 1;
  int cand;
  switch (d) {
    case 0: case 4: cand = prev(focus); break;
    case 1: case 5: cand = next(focus); break;
    case 2: cand = 0; break;
    case 3: cand = n - 1; break;
    case 6: cand = focus; break;
    case 7: cand = Valid(r, r->focus) ? r->focus : 0; break;
    default: return;
  }
  bool passed = false, firstTry = true;
  // Every entry is tried at most twice (4 and 5 pass the focus entry once), so the walk ends.
  for (int tries = 0; tries <= 2 * n + 1; ++tries, firstTry = false) {
    if (!firstTry) cand = step < 0 ? prev(cand) : next(cand);
    if (!firstTry && cand == focus) {
      if ((d == 4 || d == 5) && !passed) {
        passed = true;
        continue;
      }
      return;
    }
    const ObjEntry& e = r->objs[cand];
    PanelRect rect;
    int32_t off[2];
    if (!ObjRectWithParent(r, cand, 0, &rect, off)) {
      if (d == 6) {
        UnfocusObj(cand);
        r->focus = NO_ENTRY;
        return;
      }
      continue;
    }
    if ((d == 4 || d == 5) && !passed) {
      const bool inColumn = cx > rect.left && cx < rect.right;
      if (!inColumn || (d == 4 ? rect.bottom >= cy : rect.top <= cy)) continue;
    }
    if (!TakesFocus(e)) {
      if (d == 6 && e.type == OBJ_NUMERIC_ENTRY) {
        d = 1;
        step = 1;
        continue;
      }
      // A direction-6 candidate that cannot take the focus is a project fault: the focus stays.
      if (d == 6) return;
      continue;
    }
    SetFocusFromMove(cand, FocusedByte(e), d);
    if (e.type != OBJ_OPTION_LIST) StartFocusedInput(r, cand);
    return;
  }
}

int FocusNextObj(int which, uint16_t type) {
  ScrRec* cur = GetCurrentScr();
  if (!cur) return -3;
  ScrRec* r = which == 0 ? cur->owner : cur;
  if (!r || !r->objs) return -3;
  const int start = which == 0 ? r->pressed : r->focus;
  if (!Valid(r, start)) return -3;
  const ObjEntry& from = r->objs[start];
  if (from.type == OBJ_NUMERIC_ENTRY && (OptionWord(from) & kNoMovingOn)) return -3;
  for (int i = start + 1; i < r->objCount; ++i) {
    if (i == r->focus) return -2;
    const ObjEntry& e = r->objs[i];
    if (e.type != type) continue;
    int result;
    if (type == OBJ_NUMERIC_ENTRY) {
      const uint32_t opt = OptionWord(e);
      if ((opt & kNoMovingOn) || ((opt & kFocusMode) != 0) != (which == 1)) continue;
      SetPressedOrFocus(which, r, i, FocusedByte(e));
      RedrawAllScrs();
      result = StartInput_NumericEntry(9999, 9999, e.config, e.state, 1);
    } else if (type == OBJ_TEXT_ENTRY) {
      SetPressedOrFocus(which, r, i, FocusedByte(e));
      PanelRect rect;
      int32_t off[2];
      ObjRectWithParent(r, i, 0, &rect, off);
      result = StartInput_TextEntry(rect.left, rect.top, e.config, e.state, 1);
    } else {
      continue;
    }
    if (result == -1) FillInputBufferBytes(-1, 0, nullptr, 0);
    return 0;
  }
  return -1;
}
