#pragma once
// The configuration of a scroll bar object (type 20).
#include <cstdint>
#include <vector>

namespace kq3w {

struct ScrollBarDesc {
  int32_t rect[4] = {0, 0, 15, 99};
  uint32_t thumbColour = 0;   // the thumb frame's colour word (low half at 22, high half at 26)
  uint16_t background = 0xC618;
  uint16_t boundIndex = 0;    // the list object's index in the screen's object list
  uint16_t ownIndex = 0;      // the bar's own index
  uint16_t visibility = 0;    // VisibilityRec index, 0 = always shown
  bool vertical = true;
  int32_t trackLength = 0;    // 0: the rectangle's length along the bar
};

// The 44-byte record.
std::vector<uint8_t> BuildScrollBarConfig(const ScrollBarDesc& desc);

}  // namespace kq3w
