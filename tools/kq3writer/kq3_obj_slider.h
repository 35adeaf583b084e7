#pragma once
// The slider (type 30) as an object of a screen: its configuration and what it needs of the
// screen (the value's address, read and written; the device range block; the notification
// write; visibility and enable).
#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <vector>

#include "kq3_engine.h"
#include "kq3_obj_bit.h"

namespace kq3w {

struct SliderDesc {
  std::array<int32_t, 4> rect{0, 0, 59, 219};
  ObjFrameBlock frame;                          // the frame rectangle (empty: the rectangle) and words
  std::array<int32_t, 4> track{10, 10, 49, 209};  // where the knob moves; also the touch area
  uint16_t background = 0xC618, knobColour = 0xFFFF, knobFill = 0xC618;
  uint8_t direction = 0, dataType = 0, rangeFlags = 0, options = 0;
  int32_t low = 0, high = 100;     // the fixed range, raw
  uint16_t label = 0;
  uint16_t travel = 0;             // 0: the track's length less the two 12-pixel ends
  std::optional<std::vector<uint8_t>> scale;  // the 48-byte scale record
  uint8_t noticeType = 0, noticeOperand = 0;
  ObjAddress address;                 // the value
  std::optional<ObjAddress> range;    // the device range block (range flag 4)
  std::optional<ObjAddress> notice;   // the notification write
  std::optional<VisibilityDef> visibility;
  std::optional<EnableDef> enable;
};

EngineObject SliderObject(const SliderDesc& d);

}  // namespace kq3w
