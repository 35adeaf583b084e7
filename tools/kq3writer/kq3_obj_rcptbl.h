#pragma once
// The recipe table (type 66): its configuration with the column records (each with its number
// format) and the font record behind them, and the read that brings the block's current
// record. JSON key "recipeTable".
#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "kq3_engine.h"
#include "kq3_obj_needs.h"

namespace kq3w {

struct RecipeTableColumn {
  int32_t x = 0;
  uint16_t width = 60, colour = 0, field = 0, word = 0;
  std::array<uint8_t, 8> format{0, 0, 1, 0, 5, 0, 5, 5};  // NumFormat; type 7/13 texts (byte 1 font, 6 length)
  uint32_t text = 0;                                      // header (mode 0) or field label
  int32_t cellLeft = 0, cellRight = 0;                    // 0, 0: the column's x and x + width
};

struct RecipeTableObjDesc {
  std::array<int32_t, 4> rect{0, 0, 299, 199};
  std::optional<std::array<int32_t, 4>> table;  // empty: the rectangle
  std::array<uint32_t, 3> frameStyle{1, 0, 0};
  uint16_t cellBg = 0xFFFF, bandBg = 0xC618, labelColour = 0, numberColour = 0, gridColour = 0x8410;
  uint8_t block = 0, grid = 1;
  std::array<uint8_t, 6> fonts{1, 1, 1, 0, 1, 1};
  uint8_t separators = 1, textTop = 2, rowsPerPage = 4;
  uint16_t numberWidth = 40, headerY = 0, headerHeight = 20, rowHeight = 20;
  uint8_t flags = 0, mode = 0;
  std::optional<uint8_t> fieldBlock;  // empty: the block above
  uint16_t recipes = 0, nameWidth = 80;
  int32_t visibleWidth = 0;  // 0: the table's width
  int32_t firstRecipeX = 0, recipeColumnWidth = 60, recipeColumnsShown = 0, columnsPerPage = 1, pageColumnWidth = 0;
  uint32_t headerText = 0;
  std::vector<RecipeTableColumn> columns;
  std::vector<uint8_t> fontRecord;  // for 16-bit text drawn as Unicode
  ObjAddress current;               // the block's current record (16-bit)
  std::optional<VisibilityDef> visibility;
};

EngineObject RecipeTableObject(const RecipeTableObjDesc& d);
using ObjAddressParser = ObjAddress (*)(const nlohmann::json& j, std::string_view where);
EngineObject RecipeTableFrom(const nlohmann::json& j, ObjAddressParser address);

}  // namespace kq3w
