#pragma once
// The numeric display (type 31) and numeric entry (type 32): descriptions and their
// configuration records, and their JSON keys "numericDisplay" and "numericEntry".
#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <vector>

#include "kq3_obj_needs.h"

namespace kq3w {

// Data type, display kind, font, pad mode, total, fraction, width, integer digits.
using NumFormatRaw = std::array<uint8_t, 8>;

struct NumericDisplayDesc {
  uint16_t background = 0xFFFF, textColour = 0x0000;
  double gain = 1.0, offset = 0.0;
  std::array<int32_t, 4> rect{0, 0, 99, 29}, frame{0, 0, 99, 29}, textRect{2, 2, 97, 27};
  std::array<uint32_t, 3> frameWords{};
  NumFormatRaw format{0, 0, 1, 0, 5, 0, 5, 5};
  uint16_t highText = 0xF800, highBack = 0xFFFF, lowText = 0x001F, lowBack = 0xFFFF;
  uint8_t align = 2, scaling = 0, flags = 0;
  uint32_t low = 0, high = 0;
  uint16_t label = 0, visibility = 0, fillHigh = '*', fillLow = '_';
};

struct NumericEntryDesc {
  uint16_t colourA = 0xFFFF, colourB = 0x0000;
  double gain = 1.0, offset = 0.0;
  std::array<int32_t, 4> rect{0, 0, 99, 29}, frame{0, 0, 99, 29}, textRect{2, 2, 97, 27};
  std::array<uint32_t, 3> frameWords{};
  NumFormatRaw format{0, 0, 1, 0, 5, 0, 5, 5};
  uint8_t align = 2, confirmMode = 0;
  uint16_t flags = 0;
  uint8_t rawLimits = 0;
  uint16_t textWidth = 0, keypadScreen = 0;
  uint8_t scaling = 0, idleTimeout = 0, loginLevel = 0, noticeByte = 0;
  uint32_t low = 0, high = 0;
  uint16_t desc = 0, objectIndex = 0, label = 0, enable = 0, visibility = 0;
  uint16_t noticeWord136 = 0, noticeWord138 = 65535;
  uint32_t command = 0;
  uint16_t actionWord = 0, actionDesc = 65535;
  uint16_t dynamicFormat = 0;
};

std::vector<uint8_t> BuildNumericDisplayConfig(const NumericDisplayDesc& d);
std::vector<uint8_t> BuildNumericEntryConfig(const NumericEntryDesc& d);
// From the object's "numericDisplay" / "numericEntry" description (unknown keys throw).
std::vector<uint8_t> NumericDisplayConfigFrom(const nlohmann::json& j);
std::vector<uint8_t> NumericEntryConfigFrom(const nlohmann::json& j);
// The device address of a "numericEntry" description ("address"): write and live read.
ObjNeeds NumericEntryNeedsFrom(const nlohmann::json& j);

}  // namespace kq3w
