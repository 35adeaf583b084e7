#pragma once
// The history data table (type 50): frame, table area, colours, the source, the date, time and
// row-number columns, the filter, trigger, condition and date-write devices, the record view and
// up to any number of 60-byte columns with their limits, page-statistics devices and text tables
// (kind 14: a text per value; kind 15: sorted value and text pairs), which the configuration
// carries behind its columns. JSON key "histDataTable".
#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kq3_engine.h"
#include "kq3_history.h"

namespace kq3w {

struct HistTableColumnDef {
  int32_t x = 0;
  uint16_t width = 60, colour = 0, channel = 0, offset = 10;
  uint8_t wide = 0;
  NumFormatRec format;  // data type, text kind, ...
  uint32_t header = 0;  // string table id
  uint16_t flags = 0, highColour = 0xF800, lowColour = 0x001F;
  uint32_t high = 0, low = 0;
  std::optional<ObjAddress> highAddress, lowAddress, maxAddress, minAddress, avgAddress;
  // Texts per language: kind 14 by value (an empty text: none), kind 15 as (value, text) pairs
  // (sorted here).
  std::vector<std::vector<std::pair<uint32_t, std::u16string>>> texts;
};

struct HistDataTableDesc {
  std::array<int32_t, 4> rect{0, 0, 399, 239}, area{4, 4, 395, 235};
  std::array<uint32_t, 3> frame{1, 0, 0};
  uint16_t rowColour = 0xFFFF, headerColour = 0xC618, headerTextColour = 0, dateColour = 0, gridColour = 0x8410;
  uint8_t rows = 10, header = 1;
  uint32_t dataLogId = 0;
  uint8_t valueFont = 1;
  std::array<uint8_t, 5> kindFonts{1, 1, 1, 1, 1};
  uint8_t dateShown = 1, dateFormat = 2, timeShown = 1, timeFormat = 1, gridH = 1, gridV = 1, textOffset = 2;
  uint16_t dateWidth = 80, timeWidth = 70;
  int16_t dateX = 4, timeX = 88, headerTextY = 2;
  uint16_t headerHeight = 20, rowHeight = 20, options = 0;
  int32_t visibleWidth = 0, totalWidth = 0;  // 0: from the area and the columns
  int16_t rowNumberX = 4;
  uint16_t rowNumberWidth = 0;
  uint16_t filterMask = 0xFFFF, detailScreen = 0;
  uint32_t conditionCmd = 0;
  std::optional<ObjAddress> filterAddress, conditionAddress, triggerAddress, dateWriteAddress;
  int32_t recDateY = 0, recLabelX = 0, recLabelWidth = 0;
  std::array<int32_t, 4> recBox{};
  uint8_t recLines = 0;
  uint16_t heldBytes = 0;
  uint32_t dateHeader = 0, timeHeader = 0;
  std::optional<VisibilityDef> visibility;
  std::vector<HistTableColumnDef> columns;
};

// The configuration alone (device fields 65535, text-table fields relative to the record).
std::vector<uint8_t> BuildHistDataTableConfig(const HistDataTableDesc& d, std::vector<std::pair<size_t, size_t>>* selfTexts = nullptr);
// The object with its devices, own index, trigger read (event 6) and visibility.
EngineObject HistDataTableObject(const HistDataTableDesc& d);
using ObjAddressParser = ObjAddress (*)(const nlohmann::json& j, std::string_view where);
EngineObject HistDataTableFrom(const nlohmann::json& j, ObjAddressParser address);

}  // namespace kq3w
