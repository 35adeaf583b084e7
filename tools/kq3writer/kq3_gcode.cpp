#include "kq3_gcode.h"

#include <algorithm>
#include <cstring>

namespace kq3w {
namespace {
constexpr size_t kRecordBytes = 4996 + 32 * 64;

void Put16(std::vector<uint8_t>& b, size_t off, uint16_t v) { std::memcpy(&b[off], &v, 2); }
void Put32(std::vector<uint8_t>& b, size_t off, int32_t v) { std::memcpy(&b[off], &v, 4); }
}  // namespace

std::vector<uint8_t> BuildGCodeEditorConfig(const GCodeEditorDesc& s) {
  std::vector<uint8_t> b(kRecordBytes, 0);
  Put16(b, 0, 83);
  for (int i = 0; i < 4; ++i) {
    Put32(b, 4 + 4 * i, s.rect[i]);
    Put32(b, 32 + 4 * i, s.textArea[i]);
  }
  for (int i = 0; i < 3; ++i) Put32(b, 20 + 4 * i, int32_t(s.frame[i]));
  Put16(b, 64, s.frameExtra);
  Put16(b, 66, s.gridColour);
  Put16(b, 68, s.lineNoText);
  Put16(b, 70, s.lineNoBack);
  Put16(b, 72, s.lineNoHeaderText);
  Put16(b, 74, s.lineNoHeaderBack);
  Put16(b, 78, s.flags);
  Put32(b, 80, int32_t(s.fontTable));
  b[84] = s.noFrame;
  Put16(b, 88, s.condIndex);
  b[85] = s.caretMargin;
  Put16(b, 86, s.objectIndex);
  Put16(b, 90, s.headerY);
  Put16(b, 92, s.headerHeight);
  Put16(b, 94, s.rowHeight);
  b[96] = s.textInset;
  b[97] = s.fixedColumns;
  const size_t columns = std::min<size_t>(s.columns.size(), 100);
  Put16(b, 98, uint16_t(columns));
  Put16(b, 100, s.startColumn);
  for (size_t c = 0; c < columns; ++c) {
    const GCodeColumnDef& col = s.columns[c];
    const size_t o = 104 + 48 * c;
    const int32_t left = s.textArea[0] + col.x, right = left + col.width;
    const int32_t rowsTop = s.textArea[1] + s.headerHeight;
    Put16(b, o, col.x);
    Put32(b, o + 8, col.headerTextId);
    Put16(b, o + 12, col.width);
    Put16(b, o + 14, col.format);
    const int32_t cells[4] = {left, rowsTop, right, s.textArea[3]};
    const int32_t header[4] = {left, s.textArea[1], right, rowsTop};
    for (int i = 0; i < 4; ++i) {
      Put32(b, o + 16 + 4 * i, cells[i]);
      Put32(b, o + 32 + 4 * i, header[i]);
    }
  }
  Put16(b, 4906, s.link);
  const size_t formats = std::min<size_t>(s.formats.size(), 64);
  Put16(b, 4992, uint16_t(formats));
  for (size_t f = 0; f < formats; ++f) {
    const GCodeFormatDef& fm = s.formats[f];
    const size_t o = 4996 + 32 * f;
    std::memcpy(&b[o], fm.address.data(), std::min<size_t>(fm.address.size(), 3));
    Put16(b, o + 4, fm.headerText);
    Put16(b, o + 6, fm.headerBack);
    Put16(b, o + 8, uint16_t((fm.ranged ? 1 : 0) | (fm.signedValue ? 2 : 0)));
    Put16(b, o + 10, fm.valueText);
    Put16(b, o + 12, fm.cellBack);
    b[o + 21] = fm.fractionDigits;
    b[o + 23] = fm.integerDigits;
    Put32(b, o + 24, fm.largest);
    Put32(b, o + 28, fm.smallest);
  }
  return b;
}

}  // namespace kq3w
