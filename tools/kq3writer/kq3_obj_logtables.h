#pragma once
// The message-log tables: the data-log table (type 51: a logger's records with a message by
// a number in the record, messages of colour and string-table text) and the operation-log
// table (type 17: the operation log or an operation-log data set). Both carry their
// per-language font table behind the configuration. JSON keys "dataLogTable", "opLogTable".
#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <vector>

#include "kq3_engine.h"
#include "kq3_history.h"
#include "kq3_obj_needs.h"

namespace kq3w {

struct LogTableCommonDesc {
  std::array<int32_t, 4> rect{0, 0, 399, 239}, area{4, 4, 395, 235};
  std::array<uint32_t, 3> frame{1, 0, 0};
  uint16_t rowColour = 0xFFFF, headerTextColour = 0, headerColour = 0xC618, dateColour = 0, gridColour = 0x8410;
  uint8_t dateShown = 1, timeShown = 1, dateFormat = 2, timeFormat = 1, textOffset = 2, gridH = 1, gridV = 1;
  uint8_t header = 1, rows = 10, options = 0;
  std::vector<uint16_t> fonts{1};  // one per language
  int16_t dateX = 4, timeX = 88, textX = 170, headerTextY = 2;
  uint16_t headerHeight = 20, rowHeight = 20;
  int32_t visibleWidth = 0, totalWidth = 0;  // 0: the area's width
  uint32_t dateHeader = 0, timeHeader = 0, textHeader = 0;  // string-table ids
  std::optional<VisibilityDef> visibility;
};

struct DataLogMessageDef {
  uint16_t colour = 0;
  uint32_t text = 0;  // string-table id
};

struct DataLogTableDesc : LogTableCommonDesc {
  uint16_t loggerPos = 0, numberOffset = 10;
  std::vector<DataLogMessageDef> messages;
};

struct OpLogTableDesc : LogTableCommonDesc {
  uint16_t descColour = 0, textGroup = 0;
  std::array<uint8_t, 4> kindFonts{};  // data kinds 3, 4, 8, 9
  uint8_t sourceKind = 0, dataSet = 0;  // 0 the operation log, 1 data set `dataSet`
  std::array<uint8_t, 16> fontRecord{};
};

std::vector<uint8_t> BuildDataLogTableConfig(const DataLogTableDesc& d, std::vector<std::pair<size_t, size_t>>* self);
std::vector<uint8_t> BuildOpLogTableConfig(const OpLogTableDesc& d, std::vector<std::pair<size_t, size_t>>* self);
EngineObject DataLogTableObject(const DataLogTableDesc& d);
EngineObject OpLogTableObject(const OpLogTableDesc& d);
EngineObject DataLogTableFrom(const nlohmann::json& j);
EngineObject OpLogTableFrom(const nlohmann::json& j);

}  // namespace kq3w
