#pragma once
// The scroll bar (type 20) and the scroll arithmetic every list object calls. The bar draws a
// track with a thumb, pages its list when the track before or after the thumb is touched
// (repeating while the finger stays there) and scrolls it while the thumb is dragged; the list
// owns the numbers and tells the bar its range, page and position.
//
// How a list type meets its bar (every list type binds the same way):
// - OBJM_BIND_SCROLLBAR (bar cfg, bar state): called once by Init_ScrollBar, after every other
//   object of the screen is initialised. The list finds itself with GetScrollBarBound (bar
//   state), keeps the bar's configuration and state and the bar's own index
//   (ScrollBarCfg::OwnIndex) in its own state, then sets the bar's numbers with
//   SetScrollBarRange (page, count, position; usually 0). A list that scrolls one way only
//   reads ScrollBarCfg::Vertical and gives a bar of the other way page 1 and count 1.
// - OBJM_SYNC_SCROLLBAR (list cfg, list state) -> the bar's own index, or -1 without a bar:
//   after the list's content changed, the bar's numbers are set again as at binding; the engine
//   redraws the bar whose index comes back.
// - OBJM_SCROLL (command, list cfg, list state, position): the commands of the bar below. The
//   low byte is the command; bit 15 asks the list to set its vertical bar afterwards, bit 14 its
//   horizontal bar. A list that moves its bar calls SetScrollBarPos and redraws the bar
//   (DrawObj of its own index, flags 0x1100F).
// Everything runs on PanelTask's thread.
#include <cstddef>
#include <cstdint>

#include "engine/core/rect_algebra.h"
#include "engine/core/scr_records.h"
#include "engine/text/obj_frame.h"

enum ScrollCommand : int32_t {
  SCROLL_PAGE_UP = 0x8001,     // press or repeat before the thumb, vertical bar
  SCROLL_PAGE_DOWN = 0x8004,   // after the thumb, vertical bar
  SCROLL_PAGE_LEFT = 0x4015,   // before the thumb, horizontal bar
  SCROLL_PAGE_RIGHT = 0x4018,  // after the thumb, horizontal bar
  SCROLL_SET_ROWS = 10,        // thumb dragged, vertical: the position from the thumb
  SCROLL_SET_COLUMNS = 11,     // thumb dragged, horizontal
  SCROLL_THUMB_DONE_V = 33,    // thumb released, to the editor types 82 and 83 only: P
  SCROLL_THUMB_DONE_H = 32,
};
constexpr int32_t SCROLL_SETS_VBAR = 0x8000, SCROLL_SETS_HBAR = 0x4000;

constexpr size_t SCROLL_BAR_CONFIG_SIZE = 44;

class ScrollBarCfg : public FixedRec<SCROLL_BAR_CONFIG_SIZE> {
 public:
  using FixedRec::FixedRec;
  PanelRect Rect() const { return {I32<4>(), I32<8>(), I32<12>(), I32<16>()}; }
  uint32_t ThumbColourWord() const { return uint32_t(U16<22>()) | uint32_t(U16<26>()) << 16; }
  uint16_t Background() const { return U16<24>(); }
  uint16_t BoundIndex() const { return U16<28>(); }
  uint16_t OwnIndex() const { return U16<32>(); }
  uint16_t VisibilityIndex() const { return U16<34>(); }
  bool Vertical() const { return U8<36>() != 0; }
  int32_t TrackLength() const { return I32<40>(); }
};

enum ScrollBarPart : uint8_t { SB_PART_NONE = 0, SB_PART_BEFORE = 1, SB_PART_AFTER = 2, SB_PART_THUMB = 3 };

struct ScrollBarState {
  uint8_t pressed;  // ScrollBarPart
  uint8_t shown;
  uint16_t boundType;
  PanelRect before, after, thumb;  // an empty zone holds 9999 in its top and bottom (vertical)
  FrameSpec thumbFrame;
  int32_t range;      // N: the list's extent in its own units, never below the page
  int32_t travel;     // L: track length - thumb size
  int32_t thumbSize;  // T: at least 16 pixels
  int32_t position;   // P: the first unit shown, 0 .. N - 1
  const uint8_t* boundCfg;  // null while unbound
  uint8_t* boundState;
  int32_t lastX, lastY;
  int32_t page;  // V: the units the list shows at once
};

// The arithmetic (bar = its configuration and state).
void CalcScrollFromThumb(const uint8_t* barCfg, uint8_t* barState, int32_t count);
void CalcScrollThumb(const uint8_t* barCfg, uint8_t* barState);
void SetScrollBarPos(const uint8_t* barCfg, uint8_t* barState, int32_t position);
// The position the thumb's place stands for (during a drag); -1 when the thumb has no travel.
int32_t CalcScrollPosFromThumb(const uint8_t* barCfg, const uint8_t* barState);
// CalcScrollFromThumb under the name the history and editor objects use.
void SetScrollCount(const uint8_t* barCfg, uint8_t* barState, int32_t count);
void SetScrollBarPage(const uint8_t* barCfg, uint8_t* barState, int32_t page);
int32_t GetScrollBarCount(const uint8_t* barCfg, const uint8_t* barState);
// The list the bar is bound to (both null while unbound).
void GetScrollBarBound(const uint8_t* barState, const uint8_t** cfg, uint8_t** state);
// The list's bind and sync steps: page, range from the count, the position clamped, the thumb.
void SetScrollBarRange(const uint8_t* barCfg, uint8_t* barState, int32_t page, int32_t count, int32_t position);

// The rows of type 20.
void Init_ScrollBar(const uint8_t* cfg, uint8_t* state);
void Draw_ScrollBar(const uint8_t* cfg, uint8_t* state, uint32_t flags);
const PanelRect* GetRect_ScrollBar(const uint8_t* cfg, uint8_t* state);
int32_t Notify_ScrollBar(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
const PanelRect* GetTouchRect_ScrollBar(const uint8_t* cfg, uint8_t* state);
int32_t TouchDown_ScrollBar(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchUp_ScrollBar(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchMove_ScrollBar(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchRepeat_ScrollBar(const uint8_t* cfg, uint8_t* state);

void RegisterScrollBarObject();
