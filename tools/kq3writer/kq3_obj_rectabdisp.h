#pragma once
// The record table display (type 73): listed schedules with their name texts, the seven column
// records and the nine text records (weekday names, separator, weekly label). JSON key
// "recTabDisplay".
#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <vector>

#include "kq3_engine.h"
#include "kq3_obj_needs.h"

namespace kq3w {

struct RecTabDisplayDesc {
  std::array<int32_t, 4> rect{0, 0, 599, 239};
  std::optional<std::array<int32_t, 4>> list;  // empty: the rectangle
  std::array<uint32_t, 3> frameStyle{1, 0, 0};
  uint16_t bg = 0xFFFF, grid = 0x8410, text = 0, flags = 0x180;
  std::array<uint16_t, 4> lamps{0x8410, 0x07E0, 0xFFE0, 0xF800};  // idle, active, inhibited, failed
  uint8_t dateFormat = 0;
  uint32_t fontTable = 0xFFFFFFFFu;  // text-resource offset; the default lies outside: font 0
  std::vector<uint16_t> fonts;       // per language; when given, carried by the object as its font table
  uint8_t textTop = 2, rowsPerPage = 5;
  uint16_t headerColour = 0, headerBg = 0xC618, headerY = 2, headerHeight = 20, rowHeight = 20;
  int32_t visibleWidth = 0, totalWidth = 0;  // 0: the list's width
  int32_t buttonLeft = 0, buttonRight = 0;
  std::array<uint16_t, 7> columnX{};
  std::array<uint32_t, 7> columnText{};
  std::array<uint32_t, 9> widthTable{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                     0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  std::array<uint32_t, 9> textId{};
  std::vector<uint8_t> schedules;  // schedule index per list position
  std::vector<uint32_t> names;     // name text per list position
};

EngineObject RecTabDisplayObject(const RecTabDisplayDesc& d);
EngineObject RecTabDisplayFrom(const nlohmann::json& j);

}  // namespace kq3w
