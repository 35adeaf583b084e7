#pragma once
// The slider (type 30): a knob on a groove placed by a device value over a fixed or device range;
// the operator drags the knob (optionally with a value tip, a numeric display the slider fills)
// and the value is written once, when the finger is lifted over the track.
#include <cstddef>
#include <cstdint>

#include "engine/core/rect_algebra.h"
#include "engine/core/triggers.h"
#include "engine/text/obj_frame.h"

constexpr uint16_t OBJ_SLIDER = 30;
constexpr size_t SLIDER_CONFIG_SIZE = 152;

// Option bits (configuration byte 74).
constexpr uint8_t SLIDER_NOTICE_ONE = 0x04, SLIDER_LOG = 0x08, SLIDER_INTERLOCK_MARK = 0x20, SLIDER_TIP = 0x40,
                  SLIDER_TRANSPARENT = 0x80;
// Range flags (byte 72).
constexpr uint8_t SLIDER_RANGE_32 = 0x01, SLIDER_DEVICE_RANGE = 0x04, SLIDER_SCALE = 0x08;
// The knob's centre stays this far inside the track's ends; the knob is 21 pixels long.
constexpr int32_t SLIDER_END_GAP = 12, SLIDER_KNOB_HALF = 10;
// Value events ignored after a write, so that reads in flight do not pull the knob back.
constexpr uint8_t SLIDER_SKIP_AFTER_WRITE = 10;

struct SliderState {
  uint8_t pending;  // bit 0 value, bit 1 device range not yet received
  uint8_t shown;
  uint8_t dragging;
  uint8_t skip;
  EnableState enable;
  uint32_t value;
  PanelRect knob;
  uint32_t knobFrame, knobColour, knobSpare;
  PanelRect groove;
  uint32_t grooveFrame, grooveColour, grooveSpare;
  int32_t lineX1, lineX2, lineY1, lineY2;
  PanelRect prev;  // the knob's previous extent (along the track; across: the knob's sides)
  int32_t lastX, lastY;
  int32_t p;  // pixels from the low end of the travel; -2 after a press
  uint16_t tipIndex;
  uint8_t range[16];  // device range block (event 21)
};

// The knob placed for the stored value.
void CalcSliderKnob(const uint8_t* cfg, uint8_t* state);
// The value at the knob's place, in the data type's stored form (type 24 as a 32-bit float).
uint32_t SliderKnobValue(const uint8_t* cfg, const uint8_t* state);
// The value tip: the engine-wide numeric display filled for the pressed slider and entered as
// the last entry of the screen's list; 0 when the screen has no free last entry.
int SetupSliderTip(const uint8_t* cfg, uint8_t* state);
void UpdateSliderTip(const uint8_t* cfg, uint8_t* state);
// The tip's records (for drawing and for tests).
const uint8_t* SliderTipConfig();
uint8_t* SliderTipState();

void Init_Slider(const uint8_t* cfg, uint8_t* state);
void Draw_Slider(const uint8_t* cfg, uint8_t* state, uint32_t flags);
const PanelRect* GetRect_Slider(const uint8_t* cfg, uint8_t* state);
const PanelRect* GetTouchRect_Slider(const uint8_t* cfg, uint8_t* state);
int32_t Notify_Slider(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
int32_t TouchDown_Slider(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchUp_Slider(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchMove_Slider(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
void OnReply_Slider(const uint8_t* cfg, void* reply);

void RegisterSliderObject();
