#pragma once
// The configuration of a G-code editor object (type 83): frame, text area, rows, the columns
// with their cells and header cells, and the formats of the word addresses.
#include <cstdint>
#include <string>
#include <vector>

namespace kq3w {

struct GCodeFormatDef {
  std::string address;  // 1 to 3 characters
  bool signedValue = false, ranged = false;
  uint8_t integerDigits = 0, fractionDigits = 0;
  int32_t largest = 0, smallest = 0;
  uint16_t headerText = 0, headerBack = 0, valueText = 0, cellBack = 0xFFFF;
};

// Column c's x (relative to the text area) and width; data columns name their format.
struct GCodeColumnDef {
  uint16_t x = 0, width = 0;
  uint16_t format = 0;
  int32_t headerTextId = 0;
};

struct GCodeEditorDesc {
  int32_t rect[4] = {0, 0, 400, 240};
  int32_t textArea[4] = {2, 2, 398, 238};
  uint16_t headerY = 4, headerHeight = 20, rowHeight = 20;
  uint8_t caretMargin = 4, textInset = 2, fixedColumns = 0;
  uint16_t startColumn = 1, objectIndex = 0, flags = 0, link = 65535;
  uint32_t frame[3] = {0, 0, 0};  // the frame words after the rectangle
  uint16_t frameExtra = 0;
  uint16_t gridColour = 0, lineNoText = 0, lineNoBack = 0xFFFF, lineNoHeaderText = 0, lineNoHeaderBack = 0xFFFF;
  uint32_t fontTable = 0;
  uint8_t noFrame = 0;
  uint16_t condIndex = 0;
  std::vector<GCodeColumnDef> columns;  // column 0 (line numbers) first
  std::vector<GCodeFormatDef> formats;
};

// The whole record, 7044 bytes: columns and formats beyond the description's stay zero.
std::vector<uint8_t> BuildGCodeEditorConfig(const GCodeEditorDesc& desc);

}  // namespace kq3w
