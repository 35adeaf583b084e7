/*
 * Draws a group of arrow buttons and turns a press on one into a scroll command for a linked
 * object on the same screen. The button records follow the fixed configuration in memory, and
 * Init_ScrollButtons works out how many can be read; the other methods stay below that count.
 * Touch down stores the pressed button's index and sends its command, repeats send it again, and
 * moving off the button or lifting the finger clears the index. Drawing and the touch rectangle
 * both depend on that index.
 */
#include "engine/objects/scroll_buttons.h"

#include <algorithm>

#include "engine/core/obj_dispatch.h"
#include "engine/core/renderer.h"
#include "engine/core/scr_current.h"
#include "engine/core/start_screen.h"
#include "engine/objects/obj_conventions.h"
#include "engine/text/frame_gq.h"
#include "engine/text/obj_frame.h"
#include "engine/text/project_libraries.h"

namespace {

constexpr uint16_t kOwnType = 28;
constexpr uint32_t kEvHideGroup = 15, kEvShowGroup = 16;
// Drawing needs at least one of these two flag bits; a request with neither paints nothing.
constexpr uint32_t kDrawFrameParts = 0x6;
constexpr int32_t kPressCancelled = 4, kTakenNothingMore = 9;
constexpr int16_t kPressedShift = 2;
constexpr int32_t kPolyOutline = 1, kPolyFilled = 3;
constexpr uint8_t kToggleA = 6, kToggleB = 26;

ScrollButtonsState* St(uint8_t* s) { return reinterpret_cast<ScrollButtonsState*>(s); }

// Button 2 lies at 48 + 2 x 48 = 144 bytes. There is no bounds check here, so i must be below the
// state's button count.
const uint8_t* Button(const uint8_t* cfg, uint8_t i) {
  return cfg + SCROLL_BUTTONS_CONFIG_SIZE + size_t(i) * SCROLL_BUTTON_REC_BYTES;
}
PanelRect ButtonRect(const uint8_t* b) { return {RecI32(b, 0), RecI32(b, 4), RecI32(b, 8), RecI32(b, 12)}; }
uint8_t Code(const uint8_t* b) { return b[16]; }
bool IsToggle(uint8_t code) { return code == kToggleA || code == kToggleB; }
bool Holds(const PanelRect& r, int32_t x, int32_t y) {
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

// Bit 15 or bit 14 tells the list which of its bars to set afterwards: code 4 on a vertical group
// becomes 0x8004, the same command a scroll bar sends to page down. Without the option the bare
// code is sent.
int32_t Command(const ScrollButtonsCfg& c, uint8_t code) {
  if (!c.AddsDirection()) return code;
  return code | (c.Vertical() ? 0x8000 : 0x4000);
}

// The linked entry of the touched screen; an index outside its list is no link.
const ObjEntry* Linked(const ScrollButtonsCfg& c) {
  ScrRec* r = GetCurrentScr();
  const uint16_t i = c.LinkedIndex();
  if (!r || !r->objs || i == SCROLL_BUTTONS_NO_LINK || i >= r->objCount) return nullptr;
  return &r->objs[i];
}

void DrawArrow(const uint8_t* b, size_t at, int n, int max, int32_t dx, int32_t dy, int32_t mode) {
  // The point count comes from the configuration and the buffer holds four points, so it is cut to
  // the arrow's maximum before any point is copied.
  n = std::min(n, max);
  if (n < 1) return;
  int16_t pts[2 * SCROLL_ARROW1_POINTS];
  for (int k = 0; k < n; ++k) {
    // Each point is a pair of 16-bit numbers, x then y, 4 bytes apart.
    pts[2 * k] = int16_t(RecI16(b, at + 4 * size_t(k)) + dx);
    pts[2 * k + 1] = int16_t(RecI16(b, at + 4 * size_t(k) + 2) + dy);
  }
  framegq::Poly(pts, n, mode);
}

}  // namespace

void Init_ScrollButtons(const uint8_t* cfg, uint8_t* state) {
  const ScrollButtonsCfg c(cfg);
  ScrollButtonsState* st = St(state);
  *st = ScrollButtonsState{};
  // The count fits in a byte, so the highest possible index is 254 and this value never matches a
  // button.
  st->pressed = SCROLL_BUTTON_NONE;
  st->visible = InitVisibility(c.VisibilityIndex());
  // Records past the project image are not read.
  const size_t room = ObjConfigRoom(cfg);
  // Only complete records count: 200 bytes of room leave 152 after the fixed part, which is 3
  // buttons even if the configuration asks for 5.
  const size_t whole = room > SCROLL_BUTTONS_CONFIG_SIZE ? (room - SCROLL_BUTTONS_CONFIG_SIZE) / SCROLL_BUTTON_REC_BYTES : 0;
  st->buttons = uint8_t(std::min<size_t>(c.ButtonCount(), whole));
}

void Draw_ScrollButtons(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const ScrollButtonsCfg c(cfg);
  ScrollButtonsState* st = St(state);
  if (!st->visible || !(flags & kDrawFrameParts)) return;
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  for (uint8_t i = 0; i < st->buttons; ++i) {
    const uint8_t* b = Button(cfg, i);
    const PanelRect r = ButtonRect(b);
    const bool pressed = i == st->pressed;
    DrawObjFrame(r.left, r.top, r.right, r.bottom, c.FrameStyle(),
                 uint32_t(c.LineColour()) | uint32_t(c.BandColour()) << 16, 0, uint32_t(c.FillColour()) << 16, 0,
                 flags | (pressed ? FRAME_DRAW_PRESSED : 0));
    // The group's single toggle flag switches the arrows of its toggle buttons from filled to
    // outlined; other buttons stay filled.
    const int32_t mode = st->toggle == 1 && IsToggle(Code(b)) ? kPolyOutline : kPolyFilled;
    framegq::SetColor(c.LineColour());
    framegq::SetLineStyle(0xFFFF, 1);
    framegq::SetBkColor(c.ArrowColour());
    framegq::SetFillStyle(0, c.ArrowColour());
    // A pressed button's arrows shift by 2 pixels right and down, in step with the pressed frame.
    const int32_t dx = ox + (pressed ? kPressedShift : 0), dy = oy + (pressed ? kPressedShift : 0);
    // The first arrow's four points fill bytes 20 to 35 and the second's three points bytes 36 to
    // 47, the end of the record.
    DrawArrow(b, 20, b[18], SCROLL_ARROW1_POINTS, dx, dy, mode);
    DrawArrow(b, 36, b[19], SCROLL_ARROW2_POINTS, dx, dy, mode);
  }
}

const PanelRect* GetRect_ScrollButtons(const uint8_t* cfg, uint8_t* state) { return ObjReturnCfgRect(cfg, state); }

const PanelRect* GetTouchRect_ScrollButtons(const uint8_t* cfg, uint8_t* state) {
  ScrollButtonsState* st = St(state);
  // While a button is held its own rectangle is the answer, otherwise that of the whole group. It
  // is kept in the state so that the returned pointer stays valid after the call.
  if (st->pressed < st->buttons) {
    st->touch = ButtonRect(Button(cfg, st->pressed));
    return &st->touch;
  }
  return ObjReturnCfgRect(cfg, state);
}

int32_t Notify_ScrollButtons(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  const ScrollButtonsCfg c(cfg);
  // The list tells the entries behind it without knowing their types.
  if (c.Type() != kOwnType) return REDRAW_NONE;
  ScrollButtonsState* st = St(state);
  switch (event & 0x7FFF) {
    case kEvShowGroup: st->visible = 1; return REDRAW_FULL;
    case kEvHideGroup: st->visible = 0; return REDRAW_HIDDEN;
    case EV_VISIBILITY_DATA:
    case EV_USER_LEVEL: return VisibilityEvent(c.VisibilityIndex(), event & 0x7FFF, data, len, &st->visible);
    default: return REDRAW_NONE;
  }
}

int32_t TouchDown_ScrollButtons(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const ScrollButtonsCfg c(cfg);
  ScrollButtonsState* st = St(state);
  if (!st->visible) return -1;
  for (uint8_t i = 0; i < st->buttons; ++i) {
    const uint8_t* b = Button(cfg, i);
    if (!Holds(ButtonRect(b), x, y)) continue;
    st->pressed = i;
    // Flipped before the command goes out, and even when no list is linked.
    if (IsToggle(Code(b))) st->toggle ^= 1;
    if (const ObjEntry* e = Linked(c)) {
      // The list's scroll method is called directly, so the touched screen is made current for it
      // first.
      SetCurScrRec(GetCurrentScr());
      if (e->type < OBJ_TYPE_COUNT)
        if (ObjScrollFn scroll = ObjMethodTable.scroll[e->type]) scroll(Command(c, Code(b)), e->config, e->state, 0);
    }
    return 0;
  }
  // A touch in a gap between buttons is still accepted, but sets no button and sends nothing.
  return 0;
}

int32_t TouchRepeat_ScrollButtons(const uint8_t* cfg, uint8_t* state) {
  const ScrollButtonsCfg c(cfg);
  ScrollButtonsState* st = St(state);
  if (st->pressed >= st->buttons) return 0;
  const uint8_t code = Code(Button(cfg, st->pressed));
  // A held toggle acts once, at touch down; repeating it would send its command over and over.
  if (IsToggle(code) || !Linked(c)) return 0;
  ScrollObjTo(Command(c, code), c.LinkedIndex());
  return 0;
}

int32_t TouchMove_ScrollButtons(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  ScrollButtonsState* st = St(state);
  if (st->pressed >= st->buttons) return 0;
  if (Holds(ButtonRect(Button(cfg, st->pressed)), x, y)) return 0;
  // Clearing the index also stops the repeats, since TouchRepeat_ScrollButtons returns early
  // without a pressed button.
  st->pressed = SCROLL_BUTTON_NONE;
  return kPressCancelled;
}

int32_t TouchUp_ScrollButtons(int32_t, int32_t, const uint8_t*, uint8_t* state) {
  ScrollButtonsState* st = St(state);
  if (!st->visible) return -1;
  // Cleared before the refresh, so that the button is drawn released.
  st->pressed = SCROLL_BUTTON_NONE;
  if (const ScrRec* r = GetCurrentScr()) RefreshObj(r->pressed);
  return kTakenNothingMore;
}

void RegisterScrollButtons() {
  ObjColumn col;
  col.draw = Draw_ScrollButtons;
  col.init = Init_ScrollButtons;
  col.getRect = col.getPrevRect = GetRect_ScrollButtons;
  col.notify = Notify_ScrollButtons;
  col.getTouchRect = GetTouchRect_ScrollButtons;
  col.touchDown = TouchDown_ScrollButtons;
  col.touchUp = TouchUp_ScrollButtons;
  col.touchMove = TouchMove_ScrollButtons;
  col.touchRepeat = TouchRepeat_ScrollButtons;
  col.configSize = SCROLL_BUTTONS_CONFIG_SIZE;
  col.stateSize = sizeof(ScrollButtonsState);
  RegisterObjColumn(OBJ_SCROLL_BUTTONS, col);
}
