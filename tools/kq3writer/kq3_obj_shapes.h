#pragma once
// Configurations of the passive objects: line (1), polyline (2), rectangle (3), circle (4),
// ellipse (5), polygon (6), picture (7) and static picture (8), arc (9), pie (10), text (12),
// table (13), animated picture (47) and frame box (81). Coordinates are screen-relative.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kq3_libraries.h"

namespace kq3w {

using Rect4 = std::array<int32_t, 4>;
using Point = std::array<int16_t, 2>;

// One colour set's fill: pattern (0 plain), background colour, pattern colour.
struct ShapeFillDesc {
  uint8_t pattern = 0;
  uint16_t background = 0xFFFF, patternColour = 0;
};
// An end decoration: kind 2 open polyline, 4 circle (centre, then radius as the next x), 6 polygon.
struct LineMarkerDesc {
  uint8_t kind = 0, filled = 0;
  std::vector<Point> points;  // at most 4
};
// What the colour-set shapes share: two colours, the colour mode, the visibility record and
// the control bit.
struct ShapeSetDesc {
  std::array<uint16_t, 2> colours{0, 0};
  uint8_t colourMode = 0;
  uint16_t cond = 0;
  uint8_t bitKind = 0, bitNumber = 0;
};

struct LineDesc {
  ShapeSetDesc set;
  uint8_t style = 0, width = 1;
  Rect4 rect{};
  Point from{}, to{};
  std::optional<LineMarkerDesc> start, end;
};
struct PolylineDesc {
  ShapeSetDesc set;
  uint8_t style = 0, width = 1;
  Rect4 rect{};
  std::vector<Point> points;
  std::optional<LineMarkerDesc> start, end;
  std::optional<uint32_t> count;  // the stored point count when it is not the list's
};
struct RectangleDesc {
  ShapeSetDesc set;  // colours: outline (the bevel's top-left)
  uint8_t flags = 1, width = 1, style = 0, alarmKind = 0, corner = 0;
  std::array<uint16_t, 2> bevelColours{0, 0};
  std::array<ShapeFillDesc, 2> fills{};
  Rect4 rect{};
};
struct CircleDesc {
  ShapeSetDesc set;
  uint8_t flags = 1;
  std::array<ShapeFillDesc, 2> fills{};
  Rect4 rect{};
  Point centre{};
  uint16_t radius = 0, width = 1;
};
struct EllipseDesc {
  ShapeSetDesc set;
  uint8_t flags = 1;
  std::array<ShapeFillDesc, 2> fills{};
  uint16_t width = 1;
  Rect4 rect{};
};
struct PolygonDesc {
  ShapeSetDesc set;
  uint8_t flags = 1, width = 1;
  std::array<ShapeFillDesc, 2> fills{};
  Rect4 rect{};
  std::vector<Point> points;
};
struct ArcDesc {
  uint16_t colour = 0;
  Rect4 rect{};
  int16_t start = 0, end = 90;
};
struct PieDesc {
  uint16_t outline = 0, patternColour = 0, background = 0xFFFF;
  Rect4 rect{};
  uint8_t flags = 3, pattern = 0;
  int16_t start = 0, end = 90;
};
// The frame block behind a rectangle: frame word (style id low), colour, spare, fill, pattern.
struct FrameWordsDesc {
  uint32_t frame = 0, colour = 0, spare = 0, fill = 0, pattern = 0;
};
struct TextObjDesc {
  uint8_t framePresent = 0;
  Rect4 rect{};
  FrameWordsDesc frame;
  uint16_t cond = 0;
  uint32_t label = 0;
};
struct TableCellDesc {
  uint8_t flags = 0;  // 1 no line on the right, 2 none below
  Rect4 rect{};
};
struct TableDesc {
  Rect4 rect{};
  FrameWordsDesc frame;  // fill and pattern are not read: the background colour fills
  uint16_t background = 0xFFFF, gridColour = 0;
  uint8_t rows = 1, columns = 1, gridFlags = 4 | 8, style = 0, width = 1;
  std::vector<TableCellDesc> cells;  // row by row; empty: laid out evenly in the rectangle
};
struct FrameBoxDesc {
  uint8_t framePresent = 1;
  Rect4 rect{};
  FrameWordsDesc frame;
  uint16_t cond = 0;
};
struct PictureObjDesc {
  uint16_t cond = 0;
  Rect4 rect{};
  PictureRecDesc record;
};
struct AnimatedPictureDesc {
  Rect4 rect{};
  uint16_t cond = 0, ticksPerFrame = 5;
  uint8_t options = 0, bitKind = 0, bitNumber = 0;
  std::vector<uint16_t> frames;  // picture record numbers
  std::optional<uint16_t> count;
};

std::vector<uint8_t> BuildLineConfig(const LineDesc& d);
std::vector<uint8_t> BuildPolylineConfig(const PolylineDesc& d);
std::vector<uint8_t> BuildRectangleConfig(const RectangleDesc& d);
std::vector<uint8_t> BuildCircleConfig(const CircleDesc& d);
std::vector<uint8_t> BuildEllipseConfig(const EllipseDesc& d);
std::vector<uint8_t> BuildPolygonConfig(const PolygonDesc& d);
std::vector<uint8_t> BuildArcConfig(const ArcDesc& d);
std::vector<uint8_t> BuildPieConfig(const PieDesc& d);
std::vector<uint8_t> BuildTextObjConfig(const TextObjDesc& d);
std::vector<uint8_t> BuildTableConfig(const TableDesc& d);
std::vector<uint8_t> BuildFrameBoxConfig(const FrameBoxDesc& d);
std::vector<uint8_t> BuildPictureConfig(uint16_t type, const PictureObjDesc& d);
std::vector<uint8_t> BuildAnimatedPictureConfig(const AnimatedPictureDesc& d);

// The object sub-keys of a description ("line", "rectangle" ...), their object types, and the
// configuration of the one an object holds (the object's type chosen by the key unless given).
extern const std::array<std::string_view, 14> kShapeObjectKeys;
// The sub-key an object description holds, or an empty view.
std::string_view ShapeObjectKeyOf(const nlohmann::json& object);
uint16_t ShapeObjectType(std::string_view key);
std::vector<uint8_t> ShapeObjectConfigFrom(std::string_view key, const nlohmann::json& j);

}  // namespace kq3w
