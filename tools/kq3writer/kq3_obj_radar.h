#pragma once
// The history radar chart (type 79): frame, plot and circle geometry, colours, fonts, the
// source and its period, the flags, the two value scales, the label ring and up to 8 pens.
// JSON key "radarChart".
#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <vector>

#include "kq3_engine.h"
#include "kq3_history.h"

namespace kq3w {

struct RadarPenDef {
  int32_t min = 0, max = 1000;
  uint16_t colour = 0xF800, channel = 0, fieldOffset = 10;
  uint8_t lineStyle = 0, dataType = 1, readoutKind = 0, rangeFromBlock = 0, lineWidth = 1;
  std::array<int32_t, 4> readoutRect{};
  std::array<int32_t, 2> readoutPos{};
  NumFormatRec readoutFormat;
};

struct RadarChartDesc {
  std::array<int32_t, 4> rect{0, 0, 239, 239}, plot{2, 2, 237, 237}, dateBox{};
  uint32_t frame = 0;
  uint16_t outlineColour = 0, bgColour = 0xFFFF;
  int32_t centreX = 120, centreY = 120, outerRadius = 100, innerRadius = 20, majorSpokeRadius = 100;
  uint16_t timeTextColour = 0, majorCircleColour = 0x8410, minorCircleColour = 0xC618;
  uint8_t cursorTimeFormat = 1;
  uint32_t dataLogId = 0, flags = 0;
  uint16_t cursorOutDesc = 0;
  uint8_t labelTimeFormat = 0, startDateFormat = 2, mode = 0;
  uint16_t sweepColour = 0xF800;
  uint8_t noFrame = 0, readoutFont = 1;
  uint32_t span = 60;
  uint32_t labelStep = 0;  // BCD second, minute, hour
  int32_t labelRingLeft = 0, labelRingRight = 0;
  uint16_t majorSpokeColour = 0x4208;
  uint8_t labelFlags = 0, majorDivs = 4, minorDivs = 1, timeTextFont = 1;
  int16_t labelRaise = 0;
  uint16_t minorSpokeColour = 0xC618;
  ScaleRecDef scale1, scale2;
  int32_t labelBoxWidth = 0, labelBoxHeight = 0;
  uint16_t radialLength = 80, tenthOffset = 0, condIndex = 0, objIndex = 0;
  uint8_t triggerKind = 0;
  uint16_t periodCount = 1;
  uint32_t recordSize = 14;
  uint16_t cursorColour = 0x001F, penMaskBits = 0xFFFF;
  uint8_t cursorDateFormat = 2, cursorFont = 1;
  uint16_t cursorTextColour = 0;
  std::array<int32_t, 4> cursorBox{};
  uint16_t limit1Colour = 0xF800, limit2Colour = 0x001F;
  uint8_t weekStartDay = 0;
  uint16_t limit3Colour = 0x07E0;
  std::vector<RadarPenDef> pens;  // at most 8
};

// The whole record: 352 bytes and room for 8 pens.
std::vector<uint8_t> BuildRadarChartConfig(const RadarChartDesc& d);
// The object (type 79) with its configuration.
EngineObject RadarChartFrom(const nlohmann::json& j);

}  // namespace kq3w
