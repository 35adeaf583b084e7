#pragma once
// The macro numeric entry (type 67): its description and its configuration record, with the
// value, limit, position and parameter reads it needs from its screen.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "kq3_engine.h"
#include "kq3_obj_needs.h"

namespace kq3w {

struct MacroNumericEntryDesc {
  struct Colour { uint32_t threshold = 0; uint16_t pending = 0, idle = 0; uint8_t blink = 0; };
  std::array<int32_t, 4> rect{0, 0, 99, 29}, textRect{2, 2, 97, 27};
  std::array<uint32_t, 3> frameWords{};
  std::array<uint8_t, 8> format{0, 0, 1, 0, 5, 0, 5, 5};
  uint16_t colourC = 0xFFFF, colourD = 0x0000;
  uint8_t align = 2, confirmMode = 0;
  uint16_t flags = 0;
  uint8_t outConv = 0, inConv = 0, colourMode = 0, idleTimeout = 0, inputEnabled = 1, loginLevel = 0;
  uint16_t textWidth = 0, label = 0, keypadScreen = 0;
  uint32_t low = 0, high = 0xFFFF;
  uint32_t outMacro = 0, inMacro = 0;
  uint16_t outMask = 0, inMask = 0;
  uint8_t outKind = 0, inKind = 0;
  std::array<uint8_t, 10> outTypes{}, inTypes{};
  std::vector<ObjAddress> outParams, inParams;  // read as events 30.. and 40..
  ObjAddress address;                           // the value, read and written
  std::optional<ObjAddress> position;           // two words x, y (event 26)
  std::optional<ObjAddress> colourLimits;       // upper, lower (events 18 and 19)
  std::vector<Colour> colours;
};

EngineObject MacroNumericEntryObject(const MacroNumericEntryDesc& d);

}  // namespace kq3w
