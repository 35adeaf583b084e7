// The curve editor's configuration and its object.
#include "kq3_obj_ctrlgraph.h"

#include <nlohmann/json.hpp>

#include "kq3_json_fields.h"

namespace kq3w {

namespace {

using nlohmann::json;
constexpr size_t kSize = 256;
constexpr uint8_t kRead = 0x80, kWrite = 0x40;
// Lengths that CtrlGraphFrom forces onto the two read addresses, whatever count their JSON gave.
constexpr uint16_t kControlWords = 13, kActualWords = 101;
constexpr uint32_t kStateBytes = 512;

ScaleRecDef ScaleFrom(const json& j, const char* where) {
  jsonf::Known(j, where, {"rect", "colour", "majors", "minors", "low", "high", "flags", "placement"});
  ScaleRecDef s;
  jsonf::GetList(j, "rect", &s.rect);
  jsonf::Get(j, "colour", &s.colour);
  jsonf::Get(j, "majors", &s.majors);
  jsonf::Get(j, "minors", &s.minors);
  jsonf::Get(j, "low", &s.low);
  jsonf::Get(j, "high", &s.high);
  jsonf::Get(j, "flags", &s.flags);
  jsonf::Get(j, "placement", &s.placement);
  return s;
}

}  // namespace

// Works on a zeroed buffer, so offsets not written here stay 0. Bytes 6 and 7, between the options
// and the background colour, are among them: CtrlGraphFrom names offset 6 in needs.ownIndexAt.
std::vector<uint8_t> BuildCtrlGraphConfig(const CtrlGraphDesc& d) {
  std::vector<uint8_t> c(kSize, 0);
  PutField(c, 0, uint16_t(80));
  PutField(c, 4, d.options);
  PutField(c, 8, d.bgColour);
  PutField(c, 10, d.plotColour);
  PutField(c, 12, d.pointCount);
  PutField(c, 14, d.margin);
  PutField(c, 16, d.plotWidth);
  PutField(c, 18, d.plotHeight);
  PutField(c, 20, d.vGridColour);
  PutField(c, 22, d.hGridColour);
  PutField(c, 24, d.selColour);
  PutField(c, 26, d.anchorColour);
  PutField(c, 28, d.curveDesc);
  c[34] = d.orientation;
  c[36] = d.showActual;
  c[37] = d.showProgress;
  PutField(c, 40, d.actualOffset);
  // Three runs of four-byte values that meet without a gap: the rectangle fills 44 to 59, the
  // frame 60 to 71 and the plot rectangle 72 to 87, just before the first scale record.
  for (size_t k = 0; k < 4; ++k) PutField(c, 44 + 4 * k, d.rect[k]);
  for (size_t k = 0; k < 3; ++k) PutField(c, 60 + 4 * k, d.frame[k]);
  for (size_t k = 0; k < 4; ++k) PutField(c, 72 + 4 * k, d.plotRect[k]);
  // The records start 48 bytes apart. A longer record would have its tail overwritten, the x
  // scale's by the y scale and the y scale's by the style bytes from 192 on.
  PutScaleRec(c, 88, d.xScale);
  PutScaleRec(c, 136, d.yScale);
  // The curve's style block and the one for the actual values at 228 share one layout, 36 bytes
  // apart: four style bytes, then three colours at +20, +22 and +24. A change to one offset
  // usually belongs in both.
  c[192] = d.curveDash, c[193] = d.curveFillPattern, c[194] = d.curveWidth, c[195] = d.curveFill;
  PutField(c, 212, d.curveColour);
  PutField(c, 214, d.curveFillColour);
  PutField(c, 216, d.curveFillBg);
  c[228] = d.actualDash, c[229] = d.actualFillPattern, c[230] = d.actualWidth, c[231] = d.actualFill;
  PutField(c, 248, d.actualColour);
  PutField(c, 250, d.actualFillColour);
  PutField(c, 252, d.actualFillBg);
  return c;
}

// Fills a description from the JSON, turns it into bytes, then records what the object needs
// beside them: the curve block's descriptor, up to two reads, its own index and its state bytes.
EngineObject CtrlGraphFrom(const json& j) {
  // A new field has to be added in three places: this key list, the Get calls below and
  // BuildCtrlGraphConfig. The curveDesc field has no key, so it keeps its default 0 here.
  jsonf::Known(j, "ctrlGraph",
               {"options", "bgColour", "plotColour", "pointCount", "margin", "plotWidth", "plotHeight", "vGridColour",
                "hGridColour", "selColour", "anchorColour", "orientation", "showActual", "showProgress",
                "actualOffset", "rect", "plotRect", "frame", "xScale", "yScale", "curveDash", "curveFillPattern",
                "curveWidth", "curveFill", "curveColour", "curveFillColour", "curveFillBg", "actualDash",
                "actualFillPattern", "actualWidth", "actualFill", "actualColour", "actualFillColour",
                "actualFillBg", "curveBlock", "control", "actual"});
  CtrlGraphDesc d;
  using jsonf::Get;
  Get(j, "options", &d.options);
  Get(j, "bgColour", &d.bgColour);
  Get(j, "plotColour", &d.plotColour);
  Get(j, "pointCount", &d.pointCount);
  Get(j, "margin", &d.margin);
  Get(j, "plotWidth", &d.plotWidth);
  Get(j, "plotHeight", &d.plotHeight);
  Get(j, "vGridColour", &d.vGridColour);
  Get(j, "hGridColour", &d.hGridColour);
  Get(j, "selColour", &d.selColour);
  Get(j, "anchorColour", &d.anchorColour);
  Get(j, "orientation", &d.orientation);
  Get(j, "showActual", &d.showActual);
  Get(j, "showProgress", &d.showProgress);
  Get(j, "actualOffset", &d.actualOffset);
  jsonf::GetList(j, "rect", &d.rect);
  jsonf::GetList(j, "plotRect", &d.plotRect);
  jsonf::GetList(j, "frame", &d.frame);
  // Without the key the default scale record stays in place.
  if (j.contains("xScale")) d.xScale = ScaleFrom(j.at("xScale"), "ctrlGraph xScale");
  if (j.contains("yScale")) d.yScale = ScaleFrom(j.at("yScale"), "ctrlGraph yScale");
  Get(j, "curveDash", &d.curveDash);
  Get(j, "curveFillPattern", &d.curveFillPattern);
  Get(j, "curveWidth", &d.curveWidth);
  Get(j, "curveFill", &d.curveFill);
  Get(j, "curveColour", &d.curveColour);
  Get(j, "curveFillColour", &d.curveFillColour);
  Get(j, "curveFillBg", &d.curveFillBg);
  Get(j, "actualDash", &d.actualDash);
  Get(j, "actualFillPattern", &d.actualFillPattern);
  Get(j, "actualWidth", &d.actualWidth);
  Get(j, "actualFill", &d.actualFill);
  Get(j, "actualColour", &d.actualColour);
  Get(j, "actualFillColour", &d.actualFillColour);
  Get(j, "actualFillBg", &d.actualFillBg);
  // The curve block is the one address that must be given; control and actual may be left out, and
  // then no read is added for them.
  if (!j.contains("curveBlock")) jsonf::Fail("ctrlGraph", "a curveBlock address is needed");
  EngineObject o;
  o.type = 80;
  o.config = BuildCtrlGraphConfig(d);
  // 28 is the offset at which BuildCtrlGraphConfig put curveDesc. The flags combine to 0xC0, as
  // the block is both read and written.
  o.needs.descs.push_back({28, ObjectAddressFrom(j.at("curveBlock"), "curveBlock"), uint8_t(kRead | kWrite)});
  if (j.contains("control")) {
    ObjAddress a = ObjectAddressFrom(j.at("control"), "control");
    // Must come before the push, so that the stored address and ReadBytes both see 13 words.
    a.count = kControlWords;
    o.needs.reads.push_back({a, 1, ReadBytes(a)});
  }
  if (j.contains("actual")) {
    ObjAddress a = ObjectAddressFrom(j.at("actual"), "actual");
    // Same order as for the control block, here with 101 words.
    a.count = kActualWords;
    o.needs.reads.push_back({a, 26, ReadBytes(a)});
  }
  o.needs.ownIndexAt = 6;
  o.needs.stateBytes = kStateBytes;
  o.flags = 0x4000;
  return o;
}

}  // namespace kq3w
