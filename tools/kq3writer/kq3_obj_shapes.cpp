/*
 * Turns shape descriptions into the byte records of shape objects, from JSON or from filled
 * structures. ShapeObjectKeyOf finds which shape an object describes, ShapeObjectType gives its
 * type number, and ShapeObjectConfigFrom checks the keys, reads them over the defaults and calls
 * the matching Build function. The builders write through Cfg at fixed offsets; lists of points,
 * cells or frames follow the fixed part and lengthen the record. Descriptions that break a rule
 * checked here end in std::invalid_argument.
 */
#include "kq3_obj_shapes.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace kq3w {

namespace {

using nlohmann::json;

// A configuration under construction: fields put at their offsets, the record grown to hold them.
class Cfg {
 public:
  // The size is only a minimum: a write beyond it lengthens the record, and bytes never written
  // stay zero.
  Cfg(uint16_t type, size_t size) : b_(size, 0) { U16(0, type); }
  void U8(size_t at, uint8_t v) { Grow(at + 1)[at] = v; }
  void U16(size_t at, uint16_t v) { Put(at, &v, 2); }
  void I16(size_t at, int16_t v) { Put(at, &v, 2); }
  void U32(size_t at, uint32_t v) { Put(at, &v, 4); }
  void Rect(size_t at, const Rect4& r) { Put(at, r.data(), 16); }
  void Fill(size_t at, const ShapeFillDesc& f) {
    U8(at, f.pattern);
    U16(at + 2, f.background);
    U16(at + 4, f.patternColour);
  }
  void Fills(size_t at, const std::array<ShapeFillDesc, 2>& f) {
    Fill(at, f[0]);
    Fill(at + 8, f[1]);
  }
  // Four bytes a point, x before y, so the third point starts at + 8. An empty list writes nothing
  // and does not lengthen the record.
  void Points(size_t at, const std::vector<Point>& p) {
    for (size_t i = 0; i < p.size(); ++i) {
      I16(at + 4 * i, p[i][0]);
      I16(at + 4 * i + 2, p[i][1]);
    }
  }
  void Marker(size_t at, const LineMarkerDesc& m) {
    // A marker has 20 bytes, 4 for the head and 16 for four points; a fifth would run into what
    // follows, such as the end marker behind the start marker.
    if (m.points.size() > 4) throw std::invalid_argument("kq3 description: marker: at most 4 points");
    U8(at, m.kind);
    U8(at + 1, m.filled);
    U16(at + 2, uint16_t(m.points.size()));
    Points(at + 4, m.points);
    // Claims all 20 bytes even with fewer points. Otherwise a polyline without points whose end
    // marker is empty too would stop at 60 instead of 76.
    Grow(at + 20);
  }
  // Three words, or five with the fill words. A table passes false and so stores only the first 12
  // bytes.
  void Frame(size_t at, const FrameWordsDesc& f, bool fillWords = true) {
    U32(at, f.frame);
    U32(at + 4, f.colour);
    U32(at + 8, f.spare);
    if (!fillWords) return;
    U32(at + 12, f.fill);
    U32(at + 16, f.pattern);
  }
  std::vector<uint8_t> Take() { return std::move(b_); }

 private:
  // Only lengthens, with zeros. resize may move the storage, so the address is taken from the
  // returned vector after the call, as Put does.
  std::vector<uint8_t>& Grow(size_t n) {
    if (b_.size() < n) b_.resize(n, 0);
    return b_;
  }
  void Put(size_t at, const void* v, size_t n) { std::memcpy(Grow(at + n).data() + at, v, n); }
  std::vector<uint8_t> b_;
};

constexpr uint8_t kStartMarker = 64, kEndMarker = 32;

// Both markers give 64 + 32 = 96, none gives 0; BuildPolylineConfig uses the nonzero value to
// decide whether marker records are written.
uint8_t MarkerFlags(const std::optional<LineMarkerDesc>& s, const std::optional<LineMarkerDesc>& e) {
  return uint8_t((s ? kStartMarker : 0) | (e ? kEndMarker : 0));
}

// ---- JSON --------------------------------------------------------------------------------------------
[[noreturn]] void Fail(std::string_view where, std::string_view what) {
  throw std::invalid_argument("kq3 description: " + std::string(where) + ": " + std::string(what));
}
void OnlyKeys(const json& j, std::string_view where, std::initializer_list<std::string_view> keys) {
  if (!j.is_object()) Fail(where, "expected an object");
  for (auto it = j.begin(); it != j.end(); ++it)
    if (std::find(keys.begin(), keys.end(), it.key()) == keys.end()) Fail(where, "unknown field \"" + it.key() + "\"");
}
template <typename T>
void Num(const json& j, const char* key, T* out) {
  if (!j.contains(key)) return;
  // Refuses 1.5, which a plain conversion would cut to 1. The accepted value is cast to the
  // field's type, so -1 in an unsigned 16-bit field becomes 65535.
  if (!j.at(key).is_number_integer()) Fail(key, "expected an integer");
  *out = static_cast<T>(j.at(key).get<int64_t>());
}
template <typename T, size_t N>
void Nums(const json& j, const char* key, std::array<T, N>* out) {
  if (!j.contains(key)) return;
  const json& v = j.at(key);
  if (!v.is_array() || v.size() != N) Fail(key, "expected " + std::to_string(N) + " numbers");
  for (size_t i = 0; i < N; ++i) (*out)[i] = static_cast<T>(v[i].get<int64_t>());
}
std::vector<Point> PointsFrom(const json& j, const char* key) {
  std::vector<Point> out;
  if (!j.contains(key)) return out;
  for (const json& p : j.at(key)) {
    if (!p.is_array() || p.size() != 2) Fail(key, "expected [x, y] points");
    out.push_back({p[0].get<int16_t>(), p[1].get<int16_t>()});
  }
  return out;
}
void SetFrom(const json& j, ShapeSetDesc* s) {
  Nums(j, "colours", &s->colours);
  Num(j, "colourMode", &s->colourMode);
  Num(j, "cond", &s->cond);
  Num(j, "bitKind", &s->bitKind);
  Num(j, "bitNumber", &s->bitNumber);
}
void FillsFrom(const json& j, std::array<ShapeFillDesc, 2>* f) {
  if (!j.contains("fills")) return;
  const json& v = j.at("fills");
  if (!v.is_array() || v.empty() || v.size() > 2) Fail("fills", "expected one or two fill records");
  for (size_t i = 0; i < 2; ++i) {
    // A single record serves for both fills: with one entry, i = 1 is held at index 0. With two,
    // each gets its own.
    const json& e = v[std::min<size_t>(i, v.size() - 1)];
    OnlyKeys(e, "fill", {"pattern", "background", "patternColour"});
    Num(e, "pattern", &(*f)[i].pattern);
    Num(e, "background", &(*f)[i].background);
    Num(e, "patternColour", &(*f)[i].patternColour);
  }
}
// The key's presence alone makes a marker: an empty object yields one with default values and so
// sets its flag, where an absent key yields none.
std::optional<LineMarkerDesc> MarkerFrom(const json& j, const char* key) {
  if (!j.contains(key)) return std::nullopt;
  const json& e = j.at(key);
  OnlyKeys(e, "marker", {"kind", "filled", "points"});
  LineMarkerDesc m;
  Num(e, "kind", &m.kind);
  Num(e, "filled", &m.filled);
  m.points = PointsFrom(e, "points");
  return m;
}
FrameWordsDesc FrameFrom(const json& j) {
  FrameWordsDesc f;
  if (!j.contains("frame")) return f;
  const json& e = j.at("frame");
  OnlyKeys(e, "frame", {"frame", "colour", "spare", "fill", "pattern"});
  Num(e, "frame", &f.frame);
  Num(e, "colour", &f.colour);
  Num(e, "spare", &f.spare);
  Num(e, "fill", &f.fill);
  Num(e, "pattern", &f.pattern);
  return f;
}

// The keys of the colour-set shapes besides their own.
std::vector<std::string_view> With(std::initializer_list<std::string_view> own) {
  // The views stay valid after the call because the names passed in are string literals.
  std::vector<std::string_view> v = {"colours", "colourMode", "cond", "bitKind", "bitNumber"};
  v.insert(v.end(), own);
  return v;
}
void OnlyKeysOf(const json& j, std::string_view where, const std::vector<std::string_view>& keys) {
  if (!j.is_object()) Fail(where, "expected an object");
  for (auto it = j.begin(); it != j.end(); ++it)
    if (std::find(keys.begin(), keys.end(), it.key()) == keys.end()) Fail(where, "unknown field \"" + it.key() + "\"");
}

}  // namespace

// The record has 80 bytes with or without markers: they have fixed places at 40 and 60, and the
// flags at 24 tell which of them is set; an absent one stays zero.
std::vector<uint8_t> BuildLineConfig(const LineDesc& d) {
  Cfg c(1, 80);
  c.U8(2, d.style), c.U8(3, d.width), c.Rect(4, d.rect);
  c.U16(20, d.set.colours[0]), c.U16(22, d.set.colours[1]);
  c.U8(24, MarkerFlags(d.start, d.end)), c.U8(25, d.set.colourMode), c.U16(26, d.set.cond);
  c.I16(28, d.from[0]), c.I16(30, d.from[1]), c.I16(32, d.to[0]), c.I16(34, d.to[1]);
  c.U8(36, d.set.bitKind), c.U8(37, d.set.bitNumber);
  if (d.start) c.Marker(40, *d.start);
  if (d.end) c.Marker(60, *d.end);
  return c.Take();
}

// Unlike a line, the record has no marker room unless a marker is given. Three points take 36 + 12
// = 48 bytes without markers and 76 + 12 = 88 with one or two.
std::vector<uint8_t> BuildPolylineConfig(const PolylineDesc& d) {
  Cfg c(2, 36);
  c.U8(2, d.style), c.U8(3, d.width), c.Rect(4, d.rect);
  c.U16(20, d.set.colours[0]), c.U16(22, d.set.colours[1]);
  const uint8_t markers = MarkerFlags(d.start, d.end);
  c.U8(24, markers), c.U8(25, d.set.colourMode), c.U16(26, d.set.cond);
  // A given count is stored as it is and does not change how many points are written.
  c.U32(28, d.count.value_or(uint32_t(d.points.size())));
  c.U8(32, d.set.bitKind), c.U8(33, d.set.bitNumber);
  size_t points = 36;
  if (markers) {
    // One marker brings both records, the missing one with default values, so the points start at
    // 76 in either case and the flags at 24 keep the difference.
    c.Marker(36, d.start.value_or(LineMarkerDesc{}));
    c.Marker(56, d.end.value_or(LineMarkerDesc{}));
    points = 76;
  }
  c.Points(points, d.points);
  return c.Take();
}

// The fields of the colour set have their own places in each shape: cond is at 44 here, at 46 in a
// circle, 28 in an ellipse and 40 in a polygon. Offsets cannot be carried over from one builder to
// another.
std::vector<uint8_t> BuildRectangleConfig(const RectangleDesc& d) {
  Cfg c(3, 52);
  c.U8(2, d.flags), c.U8(3, d.width);
  c.U16(4, d.set.colours[0]), c.U16(6, d.set.colours[1]);
  c.U16(8, d.bevelColours[0]), c.U16(10, d.bevelColours[1]);
  c.Fills(12, d.fills);
  c.Rect(28, d.rect);
  c.U16(44, d.set.cond), c.U8(46, d.style), c.U8(47, d.alarmKind), c.U8(48, d.corner);
  c.U8(49, d.set.colourMode), c.U8(50, d.set.bitKind), c.U8(51, d.set.bitNumber);
  return c.Take();
}

std::vector<uint8_t> BuildCircleConfig(const CircleDesc& d) {
  Cfg c(4, 53);
  c.U8(2, d.flags), c.U16(4, d.set.colours[0]), c.U16(6, d.set.colours[1]);
  c.Fills(8, d.fills);
  c.Rect(24, d.rect);
  c.I16(40, d.centre[0]), c.I16(42, d.centre[1]), c.U16(44, d.radius), c.U16(46, d.set.cond);
  c.U16(48, d.width), c.U8(50, d.set.colourMode), c.U8(51, d.set.bitKind), c.U8(52, d.set.bitNumber);
  return c.Take();
}

std::vector<uint8_t> BuildEllipseConfig(const EllipseDesc& d) {
  Cfg c(5, 48);
  c.U8(2, d.flags), c.U16(4, d.set.colours[0]), c.U16(6, d.set.colours[1]);
  c.Fills(8, d.fills);
  c.U16(24, d.width), c.U8(26, d.set.colourMode), c.U8(27, d.set.bitKind), c.U16(28, d.set.cond);
  c.U8(30, d.set.bitNumber), c.Rect(32, d.rect);
  return c.Take();
}

// Points follow the fixed 48 bytes and their number is taken from the list itself, with no
// override as in a polyline: four points give 64 bytes.
std::vector<uint8_t> BuildPolygonConfig(const PolygonDesc& d) {
  Cfg c(6, 48);
  c.U8(2, d.flags), c.U8(3, d.width), c.Rect(4, d.rect);
  c.U16(20, d.set.colours[0]), c.U16(22, d.set.colours[1]);
  c.Fills(24, d.fills);
  c.U16(40, d.set.cond), c.U8(42, d.set.colourMode), c.U8(43, d.set.bitKind);
  c.U16(44, uint16_t(d.points.size())), c.U8(46, d.set.bitNumber);
  c.Points(48, d.points);
  return c.Take();
}

// Arc and pie take no colour set; their colours are plain fields from offset 2 on.
std::vector<uint8_t> BuildArcConfig(const ArcDesc& d) {
  Cfg c(9, 24);
  c.U16(2, d.colour), c.Rect(4, d.rect), c.I16(20, d.start), c.I16(22, d.end);
  return c.Take();
}

std::vector<uint8_t> BuildPieConfig(const PieDesc& d) {
  Cfg c(10, 32);
  c.U16(2, d.outline), c.U16(4, d.patternColour), c.U16(6, d.background), c.Rect(8, d.rect);
  c.U8(24, d.flags), c.U8(26, d.pattern), c.I16(28, d.start), c.I16(30, d.end);
  return c.Take();
}

std::vector<uint8_t> BuildTextObjConfig(const TextObjDesc& d) {
  Cfg c(12, 52);
  c.U8(6, d.framePresent), c.Rect(8, d.rect), c.Frame(24, d.frame), c.U16(44, d.cond), c.U32(48, d.label);
  return c.Take();
}

// A fixed part of 60 bytes, then 20 bytes per cell. Given cells are stored in their order; an
// empty list is replaced by a computed grid.
std::vector<uint8_t> BuildTableConfig(const TableDesc& d) {
  Cfg c(13, 60);
  c.Rect(4, d.rect), c.Frame(20, d.frame, false);
  c.U16(48, d.background), c.U16(50, d.gridColour);
  c.U8(54, d.rows), c.U8(55, d.columns), c.U8(56, d.gridFlags), c.U8(57, d.style), c.U8(58, d.width);
  std::vector<TableCellDesc> cells = d.cells;
  if (cells.empty()) {
    // Even cells inside the rectangle, the grid line's width between them.
    const int32_t rows = std::max<int32_t>(d.rows, 1), cols = std::max<int32_t>(d.columns, 1);
    // Inclusive edges, hence the + 1. The lower limit of 1 above keeps the divisions below from
    // dividing by zero when rows or columns is 0.
    const int32_t w = d.rect[2] - d.rect[0] + 1, h = d.rect[3] - d.rect[1] + 1;
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t k = 0; k < cols; ++k) {
        // Multiplying before dividing spreads the remainder over the cells. Width 100 in three
        // columns with a line width of 1 gives 0 to 31, 33 to 64 and 66 to 98, leaving a free
        // pixel after each; rows work the same way.
        const int32_t l = d.rect[0] + w * k / cols, t = d.rect[1] + h * r / rows;
        const int32_t rr = d.rect[0] + w * (k + 1) / cols - 1 - d.width, bb = d.rect[1] + h * (r + 1) / rows - 1 - d.width;
        // Row by row: with three columns, the first cell of the second row has index 3 and lands
        // at 60 + 60 = 120.
        cells.push_back({0, {l, t, rr, bb}});
      }
  }
  for (size_t i = 0; i < cells.size(); ++i) {
    c.U8(60 + 20 * i + 2, cells[i].flags);
    c.Rect(60 + 20 * i + 4, cells[i].rect);
  }
  return c.Take();
}

std::vector<uint8_t> BuildFrameBoxConfig(const FrameBoxDesc& d) {
  Cfg c(81, 44);
  c.U8(2, d.framePresent), c.Rect(4, d.rect), c.Frame(20, d.frame), c.U16(42, d.cond);
  return c.Take();
}

// picture and staticPicture share this layout and differ only in the type number, so the caller
// passes it.
std::vector<uint8_t> BuildPictureConfig(uint16_t type, const PictureObjDesc& d) {
  Cfg c(type, 36);
  c.U16(2, d.cond), c.Rect(4, d.rect);
  const PictureRecDesc& r = d.record;
  c.U16(20, r.key), c.U16(22, r.fg), c.U16(24, r.bg), c.U8(26, r.mode), c.U8(29, r.overDraw);
  c.U16(30, r.picture), c.I16(32, r.x), c.I16(34, r.y);
  return c.Take();
}

// The frames follow at 32, two bytes each: three frames give 38 bytes. A given count replaces the
// list's length in the field at 20 only.
std::vector<uint8_t> BuildAnimatedPictureConfig(const AnimatedPictureDesc& d) {
  Cfg c(47, 32);
  c.Rect(4, d.rect), c.U16(20, d.count.value_or(uint16_t(d.frames.size()))), c.U16(22, d.cond);
  c.U16(24, d.ticksPerFrame), c.U8(26, d.options), c.U8(27, d.bitKind), c.U8(28, d.bitNumber);
  for (size_t i = 0; i < d.frames.size(); ++i) c.U16(32 + 2 * i, d.frames[i]);
  return c.Take();
}

// The order matters twice: types in ShapeObjectType is matched to it by position, and
// ShapeObjectKeyOf returns the first hit in it.
const std::array<std::string_view, 14> kShapeObjectKeys = {
    "line", "polyline", "rectangle", "circle", "ellipse", "polygon", "picture", "staticPicture",
    "arc",  "pie",      "text",      "table",  "frameBox", "animatedPicture"};

// An object holding both line and pie counts as a line. Without a known key the view is empty.
std::string_view ShapeObjectKeyOf(const json& object) {
  for (std::string_view k : kShapeObjectKeys)
    if (object.contains(std::string(k))) return k;
  return {};
}

uint16_t ShapeObjectType(std::string_view key) {
  // Same order as kShapeObjectKeys: table is at index 11 and gives 13. A new shape needs an entry
  // at the same position in both.
  constexpr uint16_t types[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 81, 47};
  for (size_t i = 0; i < kShapeObjectKeys.size(); ++i)
    if (kShapeObjectKeys[i] == key) return types[i];
  return 0;
}

// Each branch names its allowed keys first, so an unknown one is reported before a value is read,
// then fills a description whose untouched fields keep their defaults. Shapes with a colour set
// check through With and OnlyKeysOf, the others through OnlyKeys.
std::vector<uint8_t> ShapeObjectConfigFrom(std::string_view key, const json& j) {
  const std::string where(key);
  if (key == "line") {
    OnlyKeysOf(j, where, With({"style", "width", "rect", "from", "to", "start", "end"}));
    LineDesc d;
    SetFrom(j, &d.set);
    Num(j, "style", &d.style), Num(j, "width", &d.width), Nums(j, "rect", &d.rect);
    Nums(j, "from", &d.from), Nums(j, "to", &d.to);
    d.start = MarkerFrom(j, "start"), d.end = MarkerFrom(j, "end");
    return BuildLineConfig(d);
  }
  if (key == "polyline") {
    OnlyKeysOf(j, where, With({"style", "width", "rect", "points", "start", "end", "count"}));
    PolylineDesc d;
    SetFrom(j, &d.set);
    Num(j, "style", &d.style), Num(j, "width", &d.width), Nums(j, "rect", &d.rect);
    d.points = PointsFrom(j, "points");
    d.start = MarkerFrom(j, "start"), d.end = MarkerFrom(j, "end");
    if (j.contains("count")) d.count = j.at("count").get<uint32_t>();
    return BuildPolylineConfig(d);
  }
  if (key == "rectangle") {
    OnlyKeysOf(j, where, With({"flags", "width", "style", "alarmKind", "corner", "bevelColours", "fills",
                                         "rect"}));
    RectangleDesc d;
    SetFrom(j, &d.set);
    Num(j, "flags", &d.flags), Num(j, "width", &d.width), Num(j, "style", &d.style);
    Num(j, "alarmKind", &d.alarmKind), Num(j, "corner", &d.corner);
    Nums(j, "bevelColours", &d.bevelColours), FillsFrom(j, &d.fills), Nums(j, "rect", &d.rect);
    return BuildRectangleConfig(d);
  }
  if (key == "circle") {
    OnlyKeysOf(j, where, With({"flags", "fills", "rect", "centre", "radius", "width"}));
    CircleDesc d;
    SetFrom(j, &d.set);
    Num(j, "flags", &d.flags), FillsFrom(j, &d.fills), Nums(j, "rect", &d.rect), Nums(j, "centre", &d.centre);
    Num(j, "radius", &d.radius), Num(j, "width", &d.width);
    return BuildCircleConfig(d);
  }
  if (key == "ellipse") {
    OnlyKeysOf(j, where, With({"flags", "fills", "rect", "width"}));
    EllipseDesc d;
    SetFrom(j, &d.set);
    Num(j, "flags", &d.flags), FillsFrom(j, &d.fills), Nums(j, "rect", &d.rect), Num(j, "width", &d.width);
    return BuildEllipseConfig(d);
  }
  if (key == "polygon") {
    OnlyKeysOf(j, where, With({"flags", "width", "fills", "rect", "points"}));
    PolygonDesc d;
    SetFrom(j, &d.set);
    Num(j, "flags", &d.flags), Num(j, "width", &d.width), FillsFrom(j, &d.fills), Nums(j, "rect", &d.rect);
    d.points = PointsFrom(j, "points");
    return BuildPolygonConfig(d);
  }
  if (key == "arc") {
    OnlyKeys(j, where, {"colour", "rect", "start", "end"});
    ArcDesc d;
    Num(j, "colour", &d.colour), Nums(j, "rect", &d.rect), Num(j, "start", &d.start), Num(j, "end", &d.end);
    return BuildArcConfig(d);
  }
  if (key == "pie") {
    OnlyKeys(j, where, {"outline", "patternColour", "background", "rect", "flags", "pattern", "start", "end"});
    PieDesc d;
    Num(j, "outline", &d.outline), Num(j, "patternColour", &d.patternColour), Num(j, "background", &d.background);
    Nums(j, "rect", &d.rect), Num(j, "flags", &d.flags), Num(j, "pattern", &d.pattern);
    Num(j, "start", &d.start), Num(j, "end", &d.end);
    return BuildPieConfig(d);
  }
  if (key == "text") {
    OnlyKeys(j, where, {"framePresent", "rect", "frame", "cond", "label"});
    TextObjDesc d;
    Num(j, "framePresent", &d.framePresent), Nums(j, "rect", &d.rect), d.frame = FrameFrom(j);
    Num(j, "cond", &d.cond), Num(j, "label", &d.label);
    return BuildTextObjConfig(d);
  }
  if (key == "table") {
    OnlyKeys(j, where, {"rect", "frame", "background", "gridColour", "rows", "columns", "gridFlags", "style", "width",
                        "cells"});
    TableDesc d;
    Nums(j, "rect", &d.rect), d.frame = FrameFrom(j);
    Num(j, "background", &d.background), Num(j, "gridColour", &d.gridColour), Num(j, "rows", &d.rows);
    Num(j, "columns", &d.columns), Num(j, "gridFlags", &d.gridFlags), Num(j, "style", &d.style);
    Num(j, "width", &d.width);
    // An empty array has the same effect as no key: BuildTableConfig computes the grid.
    if (j.contains("cells"))
      for (const json& e : j.at("cells")) {
        OnlyKeys(e, "cell", {"flags", "rect"});
        TableCellDesc cell;
        Num(e, "flags", &cell.flags), Nums(e, "rect", &cell.rect);
        d.cells.push_back(cell);
      }
    return BuildTableConfig(d);
  }
  if (key == "frameBox") {
    OnlyKeys(j, where, {"framePresent", "rect", "frame", "cond"});
    FrameBoxDesc d;
    Num(j, "framePresent", &d.framePresent), Nums(j, "rect", &d.rect), d.frame = FrameFrom(j);
    Num(j, "cond", &d.cond);
    return BuildFrameBoxConfig(d);
  }
  if (key == "picture" || key == "staticPicture") {
    OnlyKeys(j, where, {"cond", "rect", "key", "fg", "bg", "mode", "overDraw", "picture", "x", "y"});
    PictureObjDesc d;
    Num(j, "cond", &d.cond), Nums(j, "rect", &d.rect);
    Num(j, "key", &d.record.key), Num(j, "fg", &d.record.fg), Num(j, "bg", &d.record.bg);
    Num(j, "mode", &d.record.mode), Num(j, "overDraw", &d.record.overDraw), Num(j, "picture", &d.record.picture);
    Num(j, "x", &d.record.x), Num(j, "y", &d.record.y);
    return BuildPictureConfig(ShapeObjectType(key), d);
  }
  if (key == "animatedPicture") {
    OnlyKeys(j, where, {"rect", "cond", "ticksPerFrame", "options", "bitKind", "bitNumber", "frames", "count"});
    AnimatedPictureDesc d;
    Nums(j, "rect", &d.rect), Num(j, "cond", &d.cond), Num(j, "ticksPerFrame", &d.ticksPerFrame);
    Num(j, "options", &d.options), Num(j, "bitKind", &d.bitKind), Num(j, "bitNumber", &d.bitNumber);
    if (j.contains("frames"))
      for (const json& f : j.at("frames")) d.frames.push_back(f.get<uint16_t>());
    if (j.contains("count")) d.count = j.at("count").get<uint16_t>();
    return BuildAnimatedPictureConfig(d);
  }
  // Reached for a key with no branch above. Fail is marked noreturn, so no return value is needed
  // here.
  Fail(where, "not a shape object");
}

}  // namespace kq3w
