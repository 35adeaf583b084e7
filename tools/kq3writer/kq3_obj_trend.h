#pragma once
// The configuration of a trend graph object (type 52): frame and rectangles, the source, the
// option flags, the time axis and the value scales, the limit, profile and filter fields, and
// up to 16 pens.
#include <array>
#include <cstdint>
#include <vector>

#include "kq3_history.h"

namespace kq3w {

struct TrendPenDef {
  int32_t rangeLow = 0, rangeHigh = 1000;
  uint16_t colour = 0xF800, channel = 0, fieldOffset = 10;
  uint8_t lineStyle = 0, dataType = 0, readoutKind = 0, rangeFromDevices = 0, lineWidth = 1, fill = 0;
  std::array<int32_t, 4> readoutBox{}, readoutText{};
  NumFormatRec format;
  uint8_t fillPattern = 0;
  uint16_t fillColour = 0, fillBack = 0xFFFF;
};

struct TrendGraphDesc {
  std::array<int32_t, 4> rect{0, 0, 300, 200}, inner{2, 2, 298, 198}, plot{40, 10, 280, 170};
  uint32_t frame = 0, frameColour = 0, backColour = 0xFFFF;
  uint16_t plotColour = 0xFFFF, gridH = 0x8410, gridV = 0x8410;
  uint8_t readoutTimeFormat = 0;
  uint32_t dataLogId = 0, flags = 0;
  uint16_t cursorOutDesc = 0;
  uint8_t axisLabelFormat = 0, scaleCount = 1, noFrame = 0, dayMode = 0, penFont = 0;
  uint32_t span = 60;
  ScaleRecDef timeAxis;
  std::array<ScaleRecDef, 5> left{}, right{};
  uint16_t axisLength = 240, valueLength = 160, tenthsAt = 0;
  float pxPerSec = 4.0f;
  uint16_t condIndex = 0, objectIndex = 0;
  uint8_t triggerKind = 0;
  uint32_t recSize = 14;
  uint16_t cursorColour = 0, penMask = 0xFFFF;
  uint8_t readoutDateFormat = 0, readoutFont = 0;
  uint16_t readoutColour = 0;
  std::array<int32_t, 4> readoutBox{};
  uint8_t pxPerSample = 4, limitType = 0;
  uint16_t limitLength = 160;
  uint8_t limitStyle = 0, limitWidth = 1;
  uint16_t limitColour1 = 0xF800, limitColour2 = 0x001F, filterDesc = 0, triggerDesc = 0;
  int32_t limitLow = 0, limitHigh = 1000, profilePoints = 49;
  std::vector<TrendPenDef> pens;  // at most 16
};

// The whole record: 704 bytes and room for 16 pens (1792 bytes); pens beyond the description's
// stay zero.
std::vector<uint8_t> BuildTrendGraphConfig(const TrendGraphDesc& d);

}  // namespace kq3w
