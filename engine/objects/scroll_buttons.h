#pragma once
// Scroll buttons (type 28): a group of small framed buttons with arrow polygons beside a list
// object of the same screen; a press sends the button's command to the list's Scroll row, at
// once and on every repeat tick while held. Codes 6 and 26 toggle instead of repeating. The
// list shows and hides the group with itself (events 16 and 15).
#include <cstddef>
#include <cstdint>

#include "engine/core/rect_algebra.h"
#include "engine/core/scr_records.h"

constexpr size_t SCROLL_BUTTONS_CONFIG_SIZE = 48, SCROLL_BUTTON_REC_BYTES = 48;
constexpr uint16_t SCROLL_BUTTONS_NO_LINK = 65535;
constexpr uint8_t SCROLL_BUTTON_NONE = 255;
constexpr int SCROLL_ARROW1_POINTS = 4, SCROLL_ARROW2_POINTS = 3;

class ScrollButtonsCfg : public FixedRec<SCROLL_BUTTONS_CONFIG_SIZE> {
 public:
  using FixedRec::FixedRec;
  uint16_t Type() const { return U16<0>(); }
  PanelRect Rect() const { return {I32<4>(), I32<8>(), I32<12>(), I32<16>()}; }
  uint16_t FrameStyle() const { return U16<20>(); }
  uint16_t LineColour() const { return U16<22>(); }
  uint16_t FillColour() const { return U16<24>(); }
  uint16_t BandColour() const { return U16<26>(); }
  uint16_t ArrowColour() const { return U16<28>(); }
  uint16_t LinkedIndex() const { return U16<30>(); }
  bool Vertical() const { return U8<32>() != 0; }
  uint8_t ButtonCount() const { return U8<34>(); }
  bool AddsDirection() const { return U8<35>() != 0; }
  uint16_t VisibilityIndex() const { return U16<38>(); }
};

struct ScrollButtonsState {
  uint8_t pressed;  // SCROLL_BUTTON_NONE: none
  uint8_t visible;
  uint8_t toggle;   // one for every toggle button of the group
  uint8_t buttons;  // the button records that lie within the configuration's image
  PanelRect touch;  // the pressed button's rectangle
};

void Init_ScrollButtons(const uint8_t* cfg, uint8_t* state);
void Draw_ScrollButtons(const uint8_t* cfg, uint8_t* state, uint32_t flags);
const PanelRect* GetRect_ScrollButtons(const uint8_t* cfg, uint8_t* state);
int32_t Notify_ScrollButtons(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
const PanelRect* GetTouchRect_ScrollButtons(const uint8_t* cfg, uint8_t* state);
int32_t TouchDown_ScrollButtons(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchUp_ScrollButtons(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchMove_ScrollButtons(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchRepeat_ScrollButtons(const uint8_t* cfg, uint8_t* state);

void RegisterScrollButtons();
