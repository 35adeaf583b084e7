#pragma once
// The configuration of a history slider object (type 72): frame and plot, the source and value
// layout, the two scales, the options, the read-out rectangles, the reference block, the two
// pens and the per-point colours of both pens (pen 1's array starts on pen 0's last entry).
#include <array>
#include <cstdint>
#include <vector>

#include "kq3_history.h"

namespace kq3w {

struct HistSliderPenDef {
  int32_t low = 0, high = 1000;
  uint16_t colour = 0xF800;
  uint8_t markerSize = 4, dashStyle = 0, readoutMode = 0, lineWidth = 1;
  std::array<int32_t, 4> box{}, text{};
};

struct HistSliderDesc {
  std::array<int32_t, 4> rect{0, 0, 300, 220}, plot{40, 20, 280, 180};
  uint32_t frame = 0, frameColour = 0, frame2 = 0;
  uint16_t bgColour = 0xFFFF, plotColour = 0xFFFF, gridH = 0x8410, gridV = 0x8410, objectIndex = 0;
  uint8_t dataType = 0, valueWidth = 1, cursorFont = 0, timeFont = 0;
  uint16_t condIndex = 0;
  uint32_t dataLogId = 0;
  ScaleRecDef xScale, yScale;
  uint16_t plotHeight = 160, cursorColour = 0x001F, options = 0, xTextColour = 0, outDesc = 0xFFFF;
  std::array<int32_t, 4> xBox{}, xText{}, dateRect{}, timeRect{};
  uint16_t timeTextColour = 0;
  uint8_t dateFormat = 0, timeFormat = 0;
  uint16_t refDesc = 0xFFFF, refBytes = 0;
  uint8_t cursorMode = 0;
  std::array<HistSliderPenDef, 2> pens{};
  std::vector<uint16_t> colours0, colours1;  // n entries each (missing ones: the pen colour)
  uint16_t points = 0;                       // n
};

// 358 + 4n bytes (at least 360 + 2n).
std::vector<uint8_t> BuildHistSliderConfig(const HistSliderDesc& d);

}  // namespace kq3w

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

#include "kq3_engine.h"
#include "kq3_obj_needs.h"

namespace kq3w {

// The object with its devices: the cursor output and the reference block, and its own index.
struct HistSliderObjectDesc {
  HistSliderDesc slider;
  std::optional<ObjAddress> out, ref;
};
EngineObject HistSliderObject(const HistSliderObjectDesc& d);
// "histSlider" of an object: the fields of HistSliderDesc by name ("pens" two objects,
// "colours0"/"colours1" lists), and "outAddress" and "refAddress".
using HistSliderAddressParser = ObjAddress (*)(const nlohmann::json& j, std::string_view where);
EngineObject HistSliderFrom(const nlohmann::json& j, HistSliderAddressParser address);

}  // namespace kq3w
