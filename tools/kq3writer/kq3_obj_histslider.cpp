/*
 * Turns the description of a history slider, given as a struct or as JSON, into a type 72 object:
 * a block of configuration bytes plus the list of device fields that belong to it. From JSON, the
 * path runs through HistSliderFrom, HistSliderObject and BuildHistSliderConfig. Fields go to fixed
 * byte offsets in a buffer that is sized and zeroed beforehand, so bytes that no write reaches
 * stay zero. The offsets 56, 180 and 252 appear both in the builder and in the device list and
 * must change together.
 */
#include "kq3_obj_histslider.h"

#include <algorithm>
#include <cstring>

namespace kq3w {
namespace {

template <typename T>
void At(std::vector<uint8_t>& b, size_t off, T v) {
  // The number of bytes written is the size of T, so the type of a description field fixes its
  // width in the record, and widening one would run into its neighbour. memcpy copes with any
  // alignment of off but checks no bound: off + sizeof v must stay within b.
  std::memcpy(b.data() + off, &v, sizeof v);
}
void Rect(std::vector<uint8_t>& b, size_t off, const std::array<int32_t, 4>& r) { std::memcpy(b.data() + off, r.data(), 16); }

// A pen takes 48 bytes, up to the end of its text rectangle. That is why the two pens sit at 264
// and 312 and the colours can start at 360.
void Pen(std::vector<uint8_t>& b, size_t off, const HistSliderPenDef& p) {
  At(b, off, p.low);
  At(b, off + 4, p.high);
  At(b, off + 8, p.colour);
  b[off + 10] = p.markerSize;
  b[off + 11] = p.dashStyle;
  b[off + 12] = p.readoutMode;
  b[off + 13] = p.lineWidth;
  Rect(b, off + 16, p.box);
  Rect(b, off + 32, p.text);
}

// Writes exactly n entries: colours past n are dropped and missing ones take the fallback. With c
// = {1, 2}, n = 4 and fallback 9 the array becomes 1, 2, 9, 9.
void Colours(std::vector<uint8_t>& b, size_t off, const std::vector<uint16_t>& c, uint16_t fallback, uint16_t n) {
  for (uint16_t i = 0; i < n; ++i) At<uint16_t>(b, off + 2 * size_t(i), i < c.size() ? c[i] : fallback);
}

}  // namespace

std::vector<uint8_t> BuildHistSliderConfig(const HistSliderDesc& d) {
  const size_t n = d.points;
  // The second array starts at 360 + 2(n - 1) = 358 + 2n and needs 2n bytes, hence 358 + 4n. For n
  // = 0 that would cut into the fixed part, so 360 wins; n = 10 gives 398 against 380. The size
  // does not depend on the option bit, so without a second array its room stays zero.
  std::vector<uint8_t> b(std::max<size_t>(360 + 2 * n, 358 + 4 * n), 0);
  At<uint16_t>(b, 0, 72);
  Rect(b, 4, d.rect);
  At(b, 20, d.frame);
  At(b, 24, d.frameColour);
  At(b, 28, d.frame2);
  Rect(b, 32, d.plot);
  At(b, 48, d.bgColour);
  At(b, 50, d.plotColour);
  At(b, 52, d.gridH);
  At(b, 54, d.gridV);
  At(b, 56, d.objectIndex);
  b[58] = d.dataType;
  b[59] = d.valueWidth;
  b[60] = d.cursorFont;
  b[61] = d.timeFont;
  At(b, 62, d.condIndex);
  At(b, 64, d.dataLogId);
  PutScaleRec(b, 68, d.xScale);
  PutScaleRec(b, 116, d.yScale);
  At(b, 166, d.plotHeight);
  At(b, 168, d.cursorColour);
  At(b, 170, d.options);
  At(b, 174, d.xTextColour);
  At(b, 180, d.outDesc);
  At(b, 182, d.points);
  Rect(b, 184, d.xBox);
  Rect(b, 200, d.xText);
  Rect(b, 216, d.dateRect);
  Rect(b, 232, d.timeRect);
  At(b, 248, d.timeTextColour);
  b[250] = d.dateFormat;
  b[251] = d.timeFormat;
  At(b, 252, d.refDesc);
  At(b, 254, d.refBytes);
  b[256] = d.cursorMode;
  Pen(b, 264, d.pens[0]);
  Pen(b, 312, d.pens[1]);
  // Pen 1's array (with the reference curve) begins on pen 0's last entry, as the stored layout
  // has it.
  Colours(b, 360, d.colours0, d.pens[0].colour, d.points);
  // This has to follow pen 0's colours, because pen 1's first entry replaces pen 0's last. With n
  // = 3, pen 0 fills bytes 360 to 365 and pen 1 fills 364 to 369.
  if (d.options & 0x0400) Colours(b, 358 + 2 * n, d.colours1, d.pens[1].colour, d.points);
  return b;
}

}  // namespace kq3w

#include <nlohmann/json.hpp>

#include "kq3_json_fields.h"

namespace kq3w {
namespace {

using jsonf::Get;
using jsonf::GetList;
using jsonf::Known;
constexpr uint8_t kRead = 0x80, kWrite = 0x40;

NumFormatRec SliderFormat(const nlohmann::json& j) {
  Known(j, "histSlider format", {"dataType", "kind", "font", "zero", "digits", "fraction", "width", "intDigits"});
  NumFormatRec f;
  Get(j, "dataType", &f.dataType);
  Get(j, "kind", &f.kind);
  Get(j, "font", &f.font);
  Get(j, "zero", &f.zero);
  Get(j, "digits", &f.digits);
  Get(j, "fraction", &f.fraction);
  Get(j, "width", &f.width);
  Get(j, "intDigits", &f.intDigits);
  return f;
}

ScaleRecDef SliderScale(const nlohmann::json& j) {
  Known(j, "histSlider scale", {"rect", "colour", "orientation", "flags", "majors", "minors", "placement", "format",
                                "high", "low"});
  ScaleRecDef s;
  GetList(j, "rect", &s.rect);
  Get(j, "colour", &s.colour);
  Get(j, "orientation", &s.orientation);
  Get(j, "flags", &s.flags);
  Get(j, "majors", &s.majors);
  Get(j, "minors", &s.minors);
  Get(j, "placement", &s.placement);
  // at() throws on a missing key, so the nested record is read only when present; otherwise
  // s.format keeps its defaults.
  if (j.contains("format")) s.format = SliderFormat(j.at("format"));
  Get(j, "high", &s.high);
  Get(j, "low", &s.low);
  return s;
}

HistSliderPenDef SliderPen(const nlohmann::json& j) {
  Known(j, "histSlider pen", {"low", "high", "colour", "markerSize", "dashStyle", "readoutMode", "lineWidth", "box",
                              "text"});
  HistSliderPenDef p;
  Get(j, "low", &p.low);
  Get(j, "high", &p.high);
  Get(j, "colour", &p.colour);
  Get(j, "markerSize", &p.markerSize);
  Get(j, "dashStyle", &p.dashStyle);
  Get(j, "readoutMode", &p.readoutMode);
  Get(j, "lineWidth", &p.lineWidth);
  GetList(j, "box", &p.box);
  GetList(j, "text", &p.text);
  return p;
}

}  // namespace

EngineObject HistSliderObject(const HistSliderObjectDesc& d) {
  EngineObject o;
  o.type = 72;
  // A copy, since d is const and a given address must override whatever index the caller left in
  // outDesc or refDesc. Without an address the caller's value goes into the record as it is.
  HistSliderDesc s = d.slider;
  if (d.out) s.outDesc = 0xFFFF;
  if (d.ref) s.refDesc = 0xFFFF;
  o.config = BuildHistSliderConfig(s);
  ObjNeeds& n = o.needs;
  // These positions are where BuildHistSliderConfig stores objectIndex, outDesc and refDesc.
  n.ownIndexAt = 56;
  if (d.out) n.descs.push_back({180, *d.out, kWrite});
  if (d.ref) n.descs.push_back({252, *d.ref, kRead});
  return o;
}

EngineObject HistSliderFrom(const nlohmann::json& j, HistSliderAddressParser parse) {
  Known(j, "histSlider",
        {"rect", "plot", "frame", "frameColour", "frame2", "bgColour", "plotColour", "gridH", "gridV", "dataType",
         "valueWidth", "cursorFont", "timeFont", "condIndex", "dataLogId", "xScale", "yScale", "plotHeight",
         "cursorColour", "options", "xTextColour", "xBox", "xText", "dateRect", "timeRect", "timeTextColour",
         "dateFormat", "timeFormat", "refBytes", "cursorMode", "pens", "colours0", "colours1", "points",
         "outAddress", "refAddress"});
  HistSliderObjectDesc od;
  // d refers into od, so all that is read below lands in the description passed on at the end.
  HistSliderDesc& d = od.slider;
  GetList(j, "rect", &d.rect);
  GetList(j, "plot", &d.plot);
  GetList(j, "xBox", &d.xBox);
  GetList(j, "xText", &d.xText);
  GetList(j, "dateRect", &d.dateRect);
  GetList(j, "timeRect", &d.timeRect);
  Get(j, "frame", &d.frame);
  Get(j, "frameColour", &d.frameColour);
  Get(j, "frame2", &d.frame2);
  Get(j, "bgColour", &d.bgColour);
  Get(j, "plotColour", &d.plotColour);
  Get(j, "gridH", &d.gridH);
  Get(j, "gridV", &d.gridV);
  Get(j, "dataType", &d.dataType);
  Get(j, "valueWidth", &d.valueWidth);
  Get(j, "cursorFont", &d.cursorFont);
  Get(j, "timeFont", &d.timeFont);
  Get(j, "condIndex", &d.condIndex);
  Get(j, "dataLogId", &d.dataLogId);
  if (j.contains("xScale")) d.xScale = SliderScale(j.at("xScale"));
  if (j.contains("yScale")) d.yScale = SliderScale(j.at("yScale"));
  Get(j, "plotHeight", &d.plotHeight);
  Get(j, "cursorColour", &d.cursorColour);
  Get(j, "options", &d.options);
  Get(j, "xTextColour", &d.xTextColour);
  Get(j, "timeTextColour", &d.timeTextColour);
  Get(j, "dateFormat", &d.dateFormat);
  Get(j, "timeFormat", &d.timeFormat);
  Get(j, "refBytes", &d.refBytes);
  Get(j, "cursorMode", &d.cursorMode);
  Get(j, "points", &d.points);
  if (j.contains("pens")) {
    const nlohmann::json& p = j.at("pens");
    // d.pens has two elements, so a third pen would be stored past its end. Fewer are fine: with
    // one pen given, d.pens[1] keeps its defaults.
    if (!p.is_array() || p.size() > 2) jsonf::Fail("histSlider pens", "expected at most two pens");
    for (size_t k = 0; k < p.size(); ++k) d.pens[k] = SliderPen(p[k]);
  }
  Get(j, "colours0", &d.colours0);
  Get(j, "colours1", &d.colours1);
  // An absent address leaves the optional empty, and HistSliderObject then registers no device for
  // it.
  if (j.contains("outAddress")) od.out = parse(j.at("outAddress"), "histSlider outAddress");
  if (j.contains("refAddress")) od.ref = parse(j.at("refAddress"), "histSlider refAddress");
  return HistSliderObject(od);
}

}  // namespace kq3w
