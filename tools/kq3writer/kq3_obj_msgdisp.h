#pragma once
// The message display (type 40) with its state records and value table, and the scroll-button
// group (type 28) with its button records.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kq3_engine.h"

namespace kq3w {

struct MessageStateDesc {
  uint32_t shape = 0;
  int16_t textY = 0;        // vertical offset of the marquee text
  int16_t linesPerPage = 0;
};

struct MessageDisplayDesc {
  std::array<int32_t, 4> rect{0, 0, 99, 29};
  std::optional<std::array<int32_t, 4>> frameRect;  // empty: the rectangle
  std::array<uint32_t, 3> frameWords{};
  uint8_t flags = 0;      // 0x40 value table, 0x80 no frame and no label
  uint8_t selection = 1;  // 0 zero / non-zero, 1 the state number, 2 the lowest set bit
  uint8_t dataType = 0;
  uint8_t mode = 0;       // 0 picture, 1 marquee, 2 paged text
  uint8_t marqueeTicks = 1, lineGap = 0, marqueeStep = 2, direction = 0;
  std::optional<std::array<int32_t, 4>> textRect;  // empty: the rectangle
  uint16_t label = 0;
  uint16_t lowestValue = 0, highestState = 0;
  uint8_t bitKind = 0, bit = 0;
  std::vector<MessageStateDesc> states;
  std::vector<uint16_t> values;  // ascending, one per state (flag 0x40)
  ObjAddress address;            // the value read
  std::optional<VisibilityDef> visibility;
};

struct ScrollButtonDesc {
  std::array<int32_t, 4> rect{};
  uint8_t code = 0;
  std::vector<std::array<int16_t, 2>> arrow1, arrow2;  // at most 4 and 3 points, screen-relative
};

struct ScrollButtonsDesc {
  std::array<int32_t, 4> rect{};  // the whole group
  uint16_t frameStyle = 0, lineColour = 0, fillColour = 0xC618, bandColour = 0, arrowColour = 0;
  uint16_t linked = 65535;  // the list's index in the screen's object list
  bool vertical = true, addDirection = true;
  uint16_t visibility = 0;
  std::vector<ScrollButtonDesc> buttons;
};

EngineObject MessageDisplayObject(const MessageDisplayDesc& d);
std::vector<uint8_t> BuildScrollButtonsConfig(const ScrollButtonsDesc& d);

EngineObject MessageDisplayFrom(const nlohmann::json& j);
std::vector<uint8_t> ScrollButtonsConfigFrom(const nlohmann::json& j);

}  // namespace kq3w
