/*
 * Builds the engine objects for the XY plot and the line chart from JSON. Both follow one path:
 * check the curve list, size a zeroed config for the header plus one record per curve, copy in the
 * scales, write the header fields from a table of name, offset and kind, then fill the curve
 * records. After that PlotNeeds adds descriptors and reads, and the finished bytes are read back
 * to decide the touch flag and the size of the run-time state. The fields must therefore be in
 * place before those last steps.
 */
#include "kq3_obj_plot.h"

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "kq3_obj_bar.h"
#include "kq3_obj_needs.h"

namespace kq3w {

namespace {

using nlohmann::json;
using K = GaugeKind;

// Header size and curve record size for each object. An XY plot with 3 curves takes 336 + 3 * 32 =
// 432 bytes, a line chart with 2 curves 232 + 2 * 56 = 344.
constexpr size_t kXYSize = 0x150, kXYCurve = 32, kLineSize = 0xe8, kLineCurve = 56;
constexpr uint8_t kRead = 0x80, kWrite = 0x40;
constexpr uint16_t kTouchable = 0x4000, kCursor = 0x80;  // touches reach only a plot with a cursor

// Lets PutGaugeFields parse the address into a 16-byte scratch buffer, then copies the pieces into
// the struct. The offsets in the table serve only this buffer and must match the copies below.
ObjAddress PlotAddress(const json& j, const char* key) {
  ObjAddress a;
  std::vector<uint8_t> b(16, 0);
  PutGaugeFields(b, 0, j, key,
                 {{"link", 0, K::U8}, {"devType", 2, K::U16}, {"address", 4, K::U32}, {"count", 8, K::U16},
                  {"bit", 10, K::U8}, {"station", 12, K::U16}});
  a.link = b[0];
  std::memcpy(&a.devType, &b[2], 2);
  std::memcpy(&a.address, &b[4], 4);
  // Copied only when given, so that an absent "count" leaves the default of ObjAddress instead of
  // the buffer's 0.
  if (j.contains("count")) std::memcpy(&a.count, &b[8], 2);
  a.bit = b[10];
  std::memcpy(&a.station, &b[12], 2);
  return a;
}

// Overwrites a whole scale record inside b, so b must already have its full size.
void PutScale(std::vector<uint8_t>& b, size_t at, const json& j, const char* key) {
  if (!j.contains(key)) return;
  const std::vector<uint8_t> s = ScaleRecordFrom(j.at(key));
  std::copy(s.begin(), s.end(), b.begin() + long(at));
}

// A missing "curves" is an error, while an empty array is accepted. The result refers into j and
// lives no longer than j does.
const json& Curves(const json& j, size_t most) {
  if (!j.contains("curves") || !j.at("curves").is_array() || j.at("curves").size() > most)
    throw std::invalid_argument("kq3 description: plot: \"curves\" must be an array of at most " +
                                std::to_string(most));
  return j.at("curves");
}

// The block read, the record written back and the trigger and range reads.
void PlotNeeds(EngineObject& o, const json& j, size_t blockAt, size_t outAt) {
  ObjNeeds& n = o.needs;
  // Both plots keep their own index at 0x32, so only the descriptor offsets come in as parameters.
  n.ownIndexAt = 0x32;
  if (j.contains("block")) n.descs.push_back({blockAt, PlotAddress(j.at("block"), "block"), kRead});
  if (j.contains("output")) n.descs.push_back({outAt, PlotAddress(j.at("output"), "output"), kWrite});
  // Each optional key is tied to the event number its read is registered with; a key that is
  // absent adds no read.
  const std::pair<const char*, uint16_t> reads[] = {{"read", 6}, {"clear", 7}, {"range", 21}};
  for (const auto& [key, event] : reads)
    if (j.contains(key)) {
      const ObjAddress a = PlotAddress(j.at(key), key);
      n.reads.push_back({a, event, ReadBytes(a)});
    }
}


}  // namespace

EngineObject XYPlotFrom(const json& j) {
  EngineObject o;
  o.type = 44;
  // The limit of 255 is the largest count that fits the single byte at 0x3d.
  const json& curves = Curves(j, 255);
  o.config.assign(kXYSize + kXYCurve * curves.size(), 0);
  std::vector<uint8_t>& b = o.config;
  b[0] = 44;
  // The scales go in before the fields because they overlap: xHigh at 0x100 lies 0x20 into the
  // slot that starts at 0xe0, and yHigh at 0x130 lies 0x20 into the one at 0x110. In the other
  // order the scale copy could wipe a limit given on its own.
  PutScale(b, 0xe0, j, "xScale");
  PutScale(b, 0x110, j, "yScale");
  PutGaugeFields(b, 0, j, "xyPlot",
                 {{"rect", 4, K::RECT}, {"frameWord", 0x14, K::U32}, {"frameColour", 0x18, K::U32},
                  {"frameColour2", 0x1c, K::U32}, {"plotArea", 0x20, K::RECT}, {"fillColour", 0x34, K::U16},
                  {"background", 0x36, K::U16}, {"hGridColour", 0x38, K::U16}, {"vGridColour", 0x3a, K::U16},
                  {"dataType", 0x3c, K::U8}, {"maxPoints", 0x3e, K::U16}, {"flags", 0x40, K::U16},
                  {"cursorColour", 0x42, K::U16}, {"font", 0x52, K::U8}, {"snapDistance", 0x54, K::I32},
                  {"xValueBox", 0x58, K::RECT}, {"yValueBox", 0x68, K::RECT}, {"xValueText", 0x78, K::RECT},
                  {"yValueText", 0x88, K::RECT}, {"pointBox1", 0x98, K::RECT}, {"pointBox2", 0xa8, K::RECT},
                  {"pointXText", 0xb8, K::RECT}, {"pointYText", 0xc8, K::RECT}, {"curveStep", 0xd8, K::I32},
                  {"pointStep", 0xdc, K::I32}, {"xHigh", 0x100, K::I32}, {"xLow", 0x104, K::I32},
                  {"yHigh", 0x130, K::I32}, {"yLow", 0x134, K::I32}, {"triggerKind", 0x140, K::U8},
                  {"triggerBit", 0x141, K::U8}, {"width", 0x144, K::U16}, {"height", 0x146, K::U16}},
                 {"xScale", "yScale", "curves", "block", "output", "read", "clear", "range"});
  b[0x3d] = uint8_t(curves.size());
  for (size_t k = 0; k < curves.size(); ++k)
    PutGaugeFields(b, kXYSize + kXYCurve * k, curves[k], "xyPlot curve",
                   {{"xLeft", 0, K::I32}, {"xRight", 4, K::I32}, {"yBottom", 8, K::I32}, {"yTop", 0xc, K::I32},
                    {"markSide", 0x10, K::U8}, {"lineStyle", 0x11, K::U8}, {"colour", 0x12, K::U16},
                    {"rangeSource", 0x15, K::U8}, {"lineWidth", 0x16, K::U8}, {"fill", 0x17, K::U8},
                    {"fillPattern", 0x18, K::U8}, {"fillColour", 0x1c, K::U16}, {"fillBkColour", 0x1e, K::U16}});
  PlotNeeds(o, j, 0x30, 0x50);
  // The flags field is two bytes wide, but 0x80 falls in its low byte, which comes first in
  // little-endian order, so one byte is enough for the test.
  if (b[0x40] & kCursor) o.flags |= kTouchable;
  uint16_t points = 0;
  std::memcpy(&points, &b[0x3e], 2);
  // The typed state, the range block, the block and two pixel arrays, 4 bytes a value.
  const uint64_t c = curves.size();
  // Adds up to 280 + 16c + 16 * c * points. With 2 curves of 100 points that is 280 + 32 + 3200 =
  // 3512 bytes. As c is 64 bits wide, the products are too.
  o.needs.stateBytes = uint32_t(256 + 16 + 16 * c + 4 * (2 * c * points + 1) + 8 * c * points + 4);
  return o;
}

EngineObject LineChartFrom(const json& j) {
  EngineObject o;
  o.type = 45;
  const json& curves = Curves(j, 8);
  o.config.assign(kLineSize + kLineCurve * curves.size(), 0);
  std::vector<uint8_t>& b = o.config;
  b[0] = 45;
  // Same order as in the XY plot: xHigh at 0x68 and yHigh at 0x98 lie inside the slots filled
  // here.
  PutScale(b, 0x48, j, "xScale");
  PutScale(b, 0x78, j, "yScale");
  PutGaugeFields(b, 0, j, "lineChart",
                 {{"rect", 4, K::RECT}, {"frameWord", 0x14, K::U32}, {"frameColour", 0x18, K::U32},
                  {"frameColour2", 0x1c, K::U32}, {"plotArea", 0x20, K::RECT}, {"fillColour", 0x34, K::U16},
                  {"background", 0x36, K::U16}, {"hGridColour", 0x38, K::U16}, {"vGridColour", 0x3a, K::U16},
                  {"dataType", 0x3c, K::U8}, {"font", 0x3e, K::U8}, {"orientation", 0x3f, K::U8},
                  {"maxSamples", 0x40, K::I32}, {"xHigh", 0x68, K::I32}, {"xLow", 0x6c, K::I32},
                  {"yHigh", 0x98, K::I32}, {"yLow", 0x9c, K::I32}, {"width", 0xa8, K::U16}, {"height", 0xaa, K::U16},
                  {"flags", 0xae, K::U16}, {"cursorColour", 0xb0, K::U16}, {"textColour", 0xb2, K::U16},
                  {"gridCursorColour", 0xb6, K::U16}, {"sampleBox", 0xbc, K::RECT}, {"sampleText", 0xcc, K::RECT},
                  {"readKind", 0xdc, K::U8}, {"readBit", 0xdd, K::U8}, {"clearKind", 0xde, K::U8},
                  {"clearBit", 0xdf, K::U8}},
                 {"xScale", "yScale", "curves", "block", "output", "read", "clear", "range"});
  b[0x3d] = uint8_t(curves.size());
  for (size_t k = 0; k < curves.size(); ++k)
    PutGaugeFields(b, kLineSize + kLineCurve * k, curves[k], "lineChart curve",
                   {{"low", 0, K::I32}, {"high", 4, K::I32}, {"markHalf", 8, K::U8}, {"lineStyle", 9, K::U8},
                    {"colour", 0x0a, K::U16}, {"readout", 0x0c, K::U8}, {"rangeSource", 0x0d, K::U8},
                    {"lineWidth", 0x0e, K::U8}, {"fill", 0x0f, K::U8}, {"readoutBox", 0x10, K::RECT},
                    {"readoutText", 0x20, K::RECT}, {"fillPattern", 0x30, K::U8}, {"fillColour", 0x34, K::U16},
                    {"fillBkColour", 0x36, K::U16}});
  PlotNeeds(o, j, 0x30, 0xb8);
  if (b[0xae] & kCursor) o.flags |= kTouchable;
  int32_t samples = 0;
  std::memcpy(&samples, &b[0x40], 4);
  // The clamp affects only the state size; the config keeps the number as given. An absent
  // "maxSamples" reads back as 0 and is counted as 2.
  const uint64_t c = curves.size(), s = uint64_t(std::clamp(samples, 2, 510));
  // With 3 curves of 100 samples: 256 + 16 + 48 + 4 * 301 + 4 = 1528 bytes.
  o.needs.stateBytes = uint32_t(256 + 16 + 16 * c + 4 * (c * s + 1) + 4);
  return o;
}

}  // namespace kq3w
