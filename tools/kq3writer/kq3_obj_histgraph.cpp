/*
 * Packs the description of a history X-Y graph into its 340-byte record and builds the object
 * around it. BuildHistGraphConfig does the packing alone and knows nothing of JSON or devices.
 * HistGraphFrom reads the JSON through FormatOf, ScaleOf and AxisOf into a HistGraphObjectDesc,
 * and HistGraphObject marks the descriptor fields that belong to a device, calls the packer and
 * lists the devices. The offsets in that list repeat offsets used by the packer, so both have to
 * change together.
 */
#include "kq3_obj_histgraph.h"

#include <cstring>

namespace kq3w {
namespace {

// The last field, the acknowledge descriptor, takes bytes 338 and 339.
constexpr size_t kBytes = 340;

// Writes as many bytes as T has. T mostly comes from the description's field, so changing the type
// of a field there also changes how much of the record it covers. There is no bounds check: off +
// sizeof v must stay within the record.
template <typename T>
void At(std::vector<uint8_t>& b, size_t off, T v) {
  std::memcpy(b.data() + off, &v, sizeof v);
}
void Rect(std::vector<uint8_t>& b, size_t off, const std::array<int32_t, 4>& r) { std::memcpy(b.data() + off, r.data(), 16); }

// An axis takes 52 bytes, from the channel to the end of the readout rectangle at 36 + 16. The X
// axis at 220 therefore ends where the Y axis starts, at 272, and that one ends at 324, where the
// data types follow. Bytes 28 to 35 of an axis are not written and stay zero.
void Axis(std::vector<uint8_t>& b, size_t off, const HistGraphAxisDef& a) {
  At(b, off, a.channel);
  At(b, off + 2, a.fieldOffset);
  At(b, off + 4, a.min);
  At(b, off + 8, a.max);
  PutNumFormat(b, off + 12, a.format);
  At(b, off + 20, a.readoutX);
  At(b, off + 24, a.readoutY);
  Rect(b, off + 36, a.readoutRect);
}

}  // namespace

std::vector<uint8_t> BuildHistGraphConfig(const HistGraphDesc& d) {
  std::vector<uint8_t> b(kBytes, 0);
  // The type is spelled out because a plain 76 is an int and would be written as four bytes.
  At<uint16_t>(b, 0, 76);
  Rect(b, 4, d.rect);
  At(b, 20, d.frame);
  At(b, 24, d.outlineColour);
  At(b, 28, d.bgColour);
  Rect(b, 32, d.plot);
  // The plot rectangle ends at 47; bytes 48 and 49 are left zero.
  At(b, 50, d.plotColour);
  At(b, 52, d.gridH);
  At(b, 54, d.gridV);
  At(b, 56, d.dataLogId);
  At(b, 60, d.flags);
  At(b, 64, d.valueOutDesc);
  b[67] = d.cursorFont;
  At(b, 68, d.span);
  // Each scale has 48 bytes of room: 72 to 119 for X and 120 to 167 for Y.
  PutScaleRec(b, 72, d.xScale);
  PutScaleRec(b, 120, d.yScale);
  At(b, 168, d.xLength);
  At(b, 170, d.yLength);
  At(b, 172, d.tenthOffset);
  b[174] = d.cursorTimeFormat;
  b[175] = d.cursorDateFormat;
  At(b, 176, d.condIndex);
  At(b, 178, d.cursorCondIndex);
  b[181] = d.triggerKind;
  b[182] = d.noFrame;
  b[183] = d.snapRadius;
  At(b, 192, d.cursorTextColour);
  At(b, 194, d.readoutColour);
  // HistGraphObject names this same offset as the place of the object's own index.
  At(b, 196, d.objectIndex);
  At(b, 198, d.cursorColour);
  At(b, 202, d.valueOutSize);
  Rect(b, 204, d.cursorBox);
  Axis(b, 220, d.xAxis);
  Axis(b, 272, d.yAxis);
  b[324] = d.xDataType;
  b[325] = d.yDataType;
  At(b, 326, d.pointColour);
  At(b, 328, d.firstPointColour);
  At(b, 330, d.lastPointColour);
  b[332] = d.lineStyle;
  b[333] = d.lineWidth;
  b[334] = d.markerSize;
  // The two parameters are single bytes, directly in front of the acknowledge descriptor.
  b[336] = d.ackParams[0];
  b[337] = d.ackParams[1];
  At(b, 338, d.ackDesc);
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
constexpr uint8_t kWrite = 0x40;

// Shared by scales and axes, so a wrong field is reported as "histGraph format" for either.
NumFormatRec FormatOf(const nlohmann::json& j) {
  Known(j, "histGraph format", {"dataType", "kind", "font", "zero", "digits", "fraction", "width", "intDigits"});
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

ScaleRecDef ScaleOf(const nlohmann::json& j) {
  Known(j, "histGraph scale", {"rect", "colour", "orientation", "flags", "majors", "minors", "placement", "format",
                               "high", "low", "labelBox", "labelHeight", "labelWidth"});
  ScaleRecDef s;
  GetList(j, "rect", &s.rect);
  Get(j, "colour", &s.colour);
  Get(j, "orientation", &s.orientation);
  Get(j, "flags", &s.flags);
  Get(j, "majors", &s.majors);
  Get(j, "minors", &s.minors);
  Get(j, "placement", &s.placement);
  // Without a "format" the scale keeps the default number format of ScaleRecDef; the axes below
  // work the same way.
  if (j.contains("format")) s.format = FormatOf(j.at("format"));
  Get(j, "high", &s.high);
  Get(j, "low", &s.low);
  Get(j, "labelBox", &s.labelBox);
  Get(j, "labelHeight", &s.labelHeight);
  Get(j, "labelWidth", &s.labelWidth);
  return s;
}

HistGraphAxisDef AxisOf(const nlohmann::json& j) {
  Known(j, "histGraph axis", {"channel", "fieldOffset", "min", "max", "format", "readoutX", "readoutY", "readoutRect"});
  HistGraphAxisDef a;
  Get(j, "channel", &a.channel);
  Get(j, "fieldOffset", &a.fieldOffset);
  Get(j, "min", &a.min);
  Get(j, "max", &a.max);
  if (j.contains("format")) a.format = FormatOf(j.at("format"));
  Get(j, "readoutX", &a.readoutX);
  Get(j, "readoutY", &a.readoutY);
  GetList(j, "readoutRect", &a.readoutRect);
  return a;
}

}  // namespace

// The placeholders have to be set before the record is built, since the packer copies the
// descriptor fields as they stand.
EngineObject HistGraphObject(const HistGraphObjectDesc& d) {
  EngineObject o;
  o.type = 76;
  // A copy, because d is constant and its descriptor fields may have to be replaced.
  HistGraphDesc g = d.graph;
  // With an address the field holds 0xFFFF and the offset goes into the needs below. Without one,
  // the number in the graph description is stored unchanged, 0 by default here and 0xFFFF for the
  // acknowledge.
  if (d.valueOut) g.valueOutDesc = 0xFFFF;
  if (d.ack) g.ackDesc = 0xFFFF;
  o.config = BuildHistGraphConfig(g);
  ObjNeeds& n = o.needs;
  n.ownIndexAt = 196;
  // 64 and 338 are the offsets at which the packer wrote the two descriptors. Both devices are
  // written to, not read.
  if (d.valueOut) n.descs.push_back({64, *d.valueOut, kWrite});
  if (d.ack) n.descs.push_back({338, *d.ack, kWrite});
  // The control block has no field in the record: it is just a read of blockLength bytes, 52 by
  // default, delivered as event 21.
  if (d.block) n.reads.push_back({*d.block, 21, d.blockLength});
  return o;
}

EngineObject HistGraphFrom(const nlohmann::json& j, HistGraphAddressParser parse) {
  // The object index and the two descriptor fields are missing from this list on purpose of the
  // layout: the index comes from ownIndexAt, and the descriptors are chosen through
  // "valueOutAddress" and "ackAddress".
  Known(j, "histGraph",
        {"rect", "plot", "cursorBox", "frame", "outlineColour", "bgColour", "plotColour", "gridH", "gridV",
         "dataLogId", "flags", "cursorFont", "span", "xScale", "yScale", "xLength", "yLength", "tenthOffset",
         "cursorTimeFormat", "cursorDateFormat", "condIndex", "cursorCondIndex", "triggerKind", "noFrame",
         "snapRadius", "cursorTextColour", "readoutColour", "cursorColour", "valueOutSize", "xAxis", "yAxis",
         "xDataType", "yDataType", "pointColour", "firstPointColour", "lastPointColour", "lineStyle", "lineWidth",
         "markerSize", "ackParams", "valueOutAddress", "ackAddress", "blockAddress", "blockLength"});
  HistGraphObjectDesc od;
  // Refers to the graph inside od, so the reads below fill the object's description directly.
  HistGraphDesc& d = od.graph;
  GetList(j, "rect", &d.rect);
  GetList(j, "plot", &d.plot);
  GetList(j, "cursorBox", &d.cursorBox);
  GetList(j, "ackParams", &d.ackParams);
  Get(j, "frame", &d.frame);
  Get(j, "outlineColour", &d.outlineColour);
  Get(j, "bgColour", &d.bgColour);
  Get(j, "plotColour", &d.plotColour);
  Get(j, "gridH", &d.gridH);
  Get(j, "gridV", &d.gridV);
  Get(j, "dataLogId", &d.dataLogId);
  Get(j, "flags", &d.flags);
  Get(j, "cursorFont", &d.cursorFont);
  Get(j, "span", &d.span);
  // The nested records are read when present; otherwise the scale or axis keeps the defaults of
  // its struct.
  if (j.contains("xScale")) d.xScale = ScaleOf(j.at("xScale"));
  if (j.contains("yScale")) d.yScale = ScaleOf(j.at("yScale"));
  if (j.contains("xAxis")) d.xAxis = AxisOf(j.at("xAxis"));
  if (j.contains("yAxis")) d.yAxis = AxisOf(j.at("yAxis"));
  Get(j, "xLength", &d.xLength);
  Get(j, "yLength", &d.yLength);
  Get(j, "tenthOffset", &d.tenthOffset);
  Get(j, "cursorTimeFormat", &d.cursorTimeFormat);
  Get(j, "cursorDateFormat", &d.cursorDateFormat);
  Get(j, "condIndex", &d.condIndex);
  Get(j, "cursorCondIndex", &d.cursorCondIndex);
  Get(j, "triggerKind", &d.triggerKind);
  Get(j, "noFrame", &d.noFrame);
  Get(j, "snapRadius", &d.snapRadius);
  Get(j, "cursorTextColour", &d.cursorTextColour);
  Get(j, "readoutColour", &d.readoutColour);
  Get(j, "cursorColour", &d.cursorColour);
  Get(j, "valueOutSize", &d.valueOutSize);
  Get(j, "xDataType", &d.xDataType);
  Get(j, "yDataType", &d.yDataType);
  Get(j, "pointColour", &d.pointColour);
  Get(j, "firstPointColour", &d.firstPointColour);
  Get(j, "lastPointColour", &d.lastPointColour);
  Get(j, "lineStyle", &d.lineStyle);
  Get(j, "lineWidth", &d.lineWidth);
  Get(j, "markerSize", &d.markerSize);
  // The three addresses stay unset when absent, and HistGraphObject then adds no device for them.
  if (j.contains("valueOutAddress")) od.valueOut = parse(j.at("valueOutAddress"), "histGraph valueOutAddress");
  if (j.contains("ackAddress")) od.ack = parse(j.at("ackAddress"), "histGraph ackAddress");
  if (j.contains("blockAddress")) od.block = parse(j.at("blockAddress"), "histGraph blockAddress");
  // Has an effect just together with "blockAddress"; alone it is accepted and changes nothing in
  // the object.
  Get(j, "blockLength", &od.blockLength);
  return HistGraphObject(od);
}

}  // namespace kq3w
