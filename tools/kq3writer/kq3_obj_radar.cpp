// The history radar chart's configuration and its object from JSON.
#include "kq3_obj_radar.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "kq3_json_fields.h"
#include "kq3_obj_needs.h"

namespace kq3w {

namespace {

// Pen records start at 352 and are 68 bytes apart, so pen 3 starts at 352 + 3 * 68 = 556, and the
// last of the 8 ends at 896, the full record size.
constexpr size_t kPens = 352, kPen = 68, kMaxPens = 8;

// Takes 16 bytes, one int32_t every 4: the rect put at 4 fills 4 to 19, right up to the frame word
// at 20.
void PutRect(std::vector<uint8_t>& c, size_t at, const std::array<int32_t, 4>& r) {
  for (size_t k = 0; k < 4; ++k) PutField(c, at + 4 * k, r[k]);
}

using json = nlohmann::json;
using jsonf::Get;
using jsonf::GetList;

// Shared by the scales and the pen readouts; where tells the two apart in an error about an
// unknown key. Keys left out keep the defaults of NumFormatRec.
NumFormatRec FormatFrom(const json& j, const char* where) {
  jsonf::Known(j, where, {"dataType", "kind", "font", "zero", "digits", "fraction", "width", "intDigits"});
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

// Some JSON names differ from the members they fill: "divisions" goes to majors, "max" to high and
// "min" to low. A new key has to be added to the Known list as well as read below.
ScaleRecDef RadarScaleFrom(const json& j) {
  jsonf::Known(j, "radar scale", {"rect", "colour", "flags", "divisions", "minors", "format", "max", "min", "labelHeight"});
  ScaleRecDef s;
  GetList(j, "rect", &s.rect);
  Get(j, "colour", &s.colour);
  Get(j, "flags", &s.flags);
  Get(j, "divisions", &s.majors);
  Get(j, "minors", &s.minors);
  if (j.contains("format")) s.format = FormatFrom(j.at("format"), "radar scale format");
  Get(j, "max", &s.high);
  Get(j, "min", &s.low);
  Get(j, "labelHeight", &s.labelHeight);
  return s;
}

// Reads one element of "pens". A pen given as an empty object keeps the struct defaults, among
// them the range 0 to 1000 and a fieldOffset of 10.
RadarPenDef PenFrom(const json& j) {
  jsonf::Known(j, "radar pen", {"min", "max", "colour", "channel", "fieldOffset", "lineStyle", "dataType", "readoutKind",
                                "rangeFromBlock", "lineWidth", "readoutRect", "readoutPos", "readoutFormat"});
  RadarPenDef p;
  Get(j, "min", &p.min);
  Get(j, "max", &p.max);
  Get(j, "colour", &p.colour);
  Get(j, "channel", &p.channel);
  Get(j, "fieldOffset", &p.fieldOffset);
  Get(j, "lineStyle", &p.lineStyle);
  Get(j, "dataType", &p.dataType);
  Get(j, "readoutKind", &p.readoutKind);
  Get(j, "rangeFromBlock", &p.rangeFromBlock);
  Get(j, "lineWidth", &p.lineWidth);
  GetList(j, "readoutRect", &p.readoutRect);
  GetList(j, "readoutPos", &p.readoutPos);
  if (j.contains("readoutFormat")) p.readoutFormat = FormatFrom(j.at("readoutFormat"), "radar pen readoutFormat");
  return p;
}

}  // namespace

// Lays the description out at fixed offsets in a record that is 896 bytes long whatever the number
// of pens; the slots of absent pens stay zero. Gaps between the offsets, such as 30 to 47, are
// left at zero too. No value is checked or derived from another here, apart from the limit on the
// pen count.
std::vector<uint8_t> BuildRadarChartConfig(const RadarChartDesc& d) {
  std::vector<uint8_t> c(kPens + kPen * kMaxPens, 0);
  // The cast makes this a two-byte field. The number must agree with o.type in RadarChartFrom.
  PutField(c, 0, uint16_t(79));
  PutRect(c, 4, d.rect);
  PutField(c, 20, d.frame);
  PutField(c, 24, d.outlineColour);
  PutField(c, 28, d.bgColour);
  PutRect(c, 48, d.plot);
  PutRect(c, 64, d.dateBox);
  PutField(c, 80, d.centreX);
  PutField(c, 84, d.centreY);
  PutField(c, 88, d.outerRadius);
  PutField(c, 92, d.innerRadius);
  PutField(c, 96, d.majorSpokeRadius);
  PutField(c, 100, d.timeTextColour);
  PutField(c, 102, d.majorCircleColour);
  PutField(c, 104, d.minorCircleColour);
  c[106] = d.cursorTimeFormat;
  // Callers can fill pens directly, without the check in RadarChartFrom, so the count is capped
  // here. It must use the same limit as the loop further down: given 10 pens, the record says 8
  // and holds the first 8.
  c[107] = uint8_t(std::min(d.pens.size(), kMaxPens));
  PutField(c, 108, d.dataLogId);
  PutField(c, 112, d.flags);
  PutField(c, 116, d.cursorOutDesc);
  c[118] = d.labelTimeFormat;
  c[120] = d.startDateFormat;
  c[121] = d.mode;
  PutField(c, 122, d.sweepColour);
  c[124] = d.noFrame;
  c[127] = d.readoutFont;
  PutField(c, 128, d.span);
  PutField(c, 132, d.labelStep);
  PutField(c, 136, d.labelRingLeft);
  PutField(c, 144, d.labelRingRight);
  PutField(c, 152, d.majorSpokeColour);
  c[156] = d.labelFlags;
  c[157] = d.majorDivs;
  c[158] = d.minorDivs;
  c[162] = d.timeTextFont;
  PutField(c, 178, d.labelRaise);
  PutField(c, 182, d.minorSpokeColour);
  // Each scale has 48 bytes: the first runs from 184 to 231, the second from 232 to 279, and
  // labelBoxWidth follows at 280. A longer scale record would run into its neighbour.
  PutScaleRec(c, 184, d.scale1);
  PutScaleRec(c, 232, d.scale2);
  PutField(c, 280, d.labelBoxWidth);
  PutField(c, 284, d.labelBoxHeight);
  PutField(c, 290, d.radialLength);
  PutField(c, 294, d.tenthOffset);
  PutField(c, 296, d.condIndex);
  PutField(c, 298, d.objIndex);
  c[301] = d.triggerKind;
  PutField(c, 302, d.periodCount);
  PutField(c, 304, d.recordSize);
  PutField(c, 308, d.cursorColour);
  PutField(c, 310, d.penMaskBits);
  c[312] = d.cursorDateFormat;
  c[313] = d.cursorFont;
  PutField(c, 314, d.cursorTextColour);
  PutRect(c, 328, d.cursorBox);
  PutField(c, 344, d.limit1Colour);
  PutField(c, 346, d.limit2Colour);
  c[348] = d.weekStartDay;
  PutField(c, 350, d.limit3Colour);
  // The pens keep the order of the vector, so the position in the JSON array decides the slot.
  // Offsets inside the loop are relative to the start of each pen's slot.
  for (size_t p = 0; p < std::min(d.pens.size(), kMaxPens); ++p) {
    const RadarPenDef& e = d.pens[p];
    const size_t at = kPens + kPen * p;
    PutField(c, at + 0, e.min);
    PutField(c, at + 4, e.max);
    PutField(c, at + 8, e.colour);
    PutField(c, at + 10, e.channel);
    PutField(c, at + 12, e.fieldOffset);
    c[at + 14] = e.lineStyle;
    c[at + 15] = e.dataType;
    c[at + 16] = e.readoutKind;
    c[at + 17] = e.rangeFromBlock;
    c[at + 18] = e.lineWidth;
    PutRect(c, at + 20, e.readoutRect);
    // The two coordinates fill 36 to 43; the bytes from 44 up to the format at 52 are not written
    // and stay zero.
    PutField(c, at + 36, e.readoutPos[0]);
    PutField(c, at + 40, e.readoutPos[1]);
    PutNumFormat(c, at + 52, e.readoutFormat);
  }
  return c;
}

// Checks the keys, overlays them on the defaults of RadarChartDesc and builds the record from the
// result. A new setting needs its name in this list, a read below and a write in
// BuildRadarChartConfig; without the write it would be accepted but have no effect on the record.
EngineObject RadarChartFrom(const json& j) {
  jsonf::Known(j, "radarChart",
               {"rect", "plot", "dateBox", "frame", "outlineColour", "bgColour", "centreX", "centreY", "outerRadius",
                "innerRadius", "majorSpokeRadius", "timeTextColour", "majorCircleColour", "minorCircleColour",
                "cursorTimeFormat", "dataLogId", "flags", "cursorOutDesc", "labelTimeFormat", "startDateFormat", "mode",
                "sweepColour", "noFrame", "readoutFont", "span", "labelStep", "labelRingLeft", "labelRingRight",
                "majorSpokeColour", "labelFlags", "majorDivs", "minorDivs", "timeTextFont", "labelRaise",
                "minorSpokeColour", "scale1", "scale2", "labelBoxWidth", "labelBoxHeight", "radialLength",
                "tenthOffset", "condIndex", "objIndex", "triggerKind", "periodCount", "recordSize", "cursorColour",
                "penMaskBits", "cursorDateFormat", "cursorFont", "cursorTextColour", "cursorBox", "limit1Colour",
                "limit2Colour", "weekStartDay", "limit3Colour", "pens"});
  // Geometry is not derived from "rect": a description that only enlarges rect keeps the plot area
  // at {2, 2, 237, 237}, the centre at 120, 120 and the outer radius at 100.
  RadarChartDesc d;
  GetList(j, "rect", &d.rect);
  GetList(j, "plot", &d.plot);
  GetList(j, "dateBox", &d.dateBox);
  GetList(j, "cursorBox", &d.cursorBox);
  Get(j, "frame", &d.frame);
  Get(j, "outlineColour", &d.outlineColour);
  Get(j, "bgColour", &d.bgColour);
  Get(j, "centreX", &d.centreX);
  Get(j, "centreY", &d.centreY);
  Get(j, "outerRadius", &d.outerRadius);
  Get(j, "innerRadius", &d.innerRadius);
  Get(j, "majorSpokeRadius", &d.majorSpokeRadius);
  Get(j, "timeTextColour", &d.timeTextColour);
  Get(j, "majorCircleColour", &d.majorCircleColour);
  Get(j, "minorCircleColour", &d.minorCircleColour);
  Get(j, "cursorTimeFormat", &d.cursorTimeFormat);
  Get(j, "dataLogId", &d.dataLogId);
  Get(j, "flags", &d.flags);
  Get(j, "cursorOutDesc", &d.cursorOutDesc);
  Get(j, "labelTimeFormat", &d.labelTimeFormat);
  Get(j, "startDateFormat", &d.startDateFormat);
  Get(j, "mode", &d.mode);
  Get(j, "sweepColour", &d.sweepColour);
  Get(j, "noFrame", &d.noFrame);
  Get(j, "readoutFont", &d.readoutFont);
  Get(j, "span", &d.span);
  Get(j, "labelStep", &d.labelStep);
  Get(j, "labelRingLeft", &d.labelRingLeft);
  Get(j, "labelRingRight", &d.labelRingRight);
  Get(j, "majorSpokeColour", &d.majorSpokeColour);
  Get(j, "labelFlags", &d.labelFlags);
  Get(j, "majorDivs", &d.majorDivs);
  Get(j, "minorDivs", &d.minorDivs);
  Get(j, "timeTextFont", &d.timeTextFont);
  Get(j, "labelRaise", &d.labelRaise);
  Get(j, "minorSpokeColour", &d.minorSpokeColour);
  // A scale that is present replaces the whole member, but since RadarScaleFrom starts from a
  // default ScaleRecDef, the keys it omits end up the same as in an absent scale.
  if (j.contains("scale1")) d.scale1 = RadarScaleFrom(j.at("scale1"));
  if (j.contains("scale2")) d.scale2 = RadarScaleFrom(j.at("scale2"));
  Get(j, "labelBoxWidth", &d.labelBoxWidth);
  Get(j, "labelBoxHeight", &d.labelBoxHeight);
  Get(j, "radialLength", &d.radialLength);
  Get(j, "tenthOffset", &d.tenthOffset);
  Get(j, "condIndex", &d.condIndex);
  Get(j, "objIndex", &d.objIndex);
  Get(j, "triggerKind", &d.triggerKind);
  Get(j, "periodCount", &d.periodCount);
  Get(j, "recordSize", &d.recordSize);
  Get(j, "cursorColour", &d.cursorColour);
  Get(j, "penMaskBits", &d.penMaskBits);
  Get(j, "cursorDateFormat", &d.cursorDateFormat);
  Get(j, "cursorFont", &d.cursorFont);
  Get(j, "cursorTextColour", &d.cursorTextColour);
  Get(j, "limit1Colour", &d.limit1Colour);
  Get(j, "limit2Colour", &d.limit2Colour);
  Get(j, "weekStartDay", &d.weekStartDay);
  Get(j, "limit3Colour", &d.limit3Colour);
  // The key is optional: without it the vector stays empty, and the record carries a pen count of
  // 0.
  if (j.contains("pens")) {
    // The size is tested before the first pen is parsed, so a list that is too long is reported as
    // such and not cut to 8 by the builder.
    if (!j.at("pens").is_array() || j.at("pens").size() > kMaxPens) jsonf::Fail("radarChart pens", "expected up to 8 pens");
    for (const json& p : j.at("pens")) d.pens.push_back(PenFrom(p));
  }
  EngineObject o;
  o.type = 79;
  // 16384 is 0x4000, the bit that the plot code calls kTouchable. There it depends on the cursor
  // flag; here it is set for every chart.
  o.flags = 16384;
  // Only type, flags and config are set. Indices such as condIndex and objIndex come straight from
  // the JSON, and needs is left as EngineObject constructs it.
  o.config = BuildRadarChartConfig(d);
  return o;
}

}  // namespace kq3w
