/*
 * Builds the fixed-size binary records of three gauge objects from JSON, driven by tables that
 * give each key its byte offset and number kind. A builder allocates a zeroed record, writes its
 * type number, and lets PutFields store the plain fields and refuse unknown keys; nested scales
 * and marker sets are then written by their own functions at a fixed base. Address keys are
 * accepted but not stored in the record: GaugeObjectReads lists them with their events for the
 * caller. The last functions lend the same machinery to other object types.
 */
#include "kq3_obj_bar.h"

#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace kq3w {
namespace {

using nlohmann::json;

// The single exit for description errors found here; type errors inside the JSON library's own
// conversions surface as that library's exceptions instead.
[[noreturn]] void Fail(std::string_view where, std::string_view what) {
  throw std::invalid_argument("kq3 description: " + std::string(where) + ": " + std::string(what));
}

// The order must stay the same as in GaugeKind, because PutGaugeFields converts between the two by
// number.
enum Kind { U8, U16, I16, I32, U32, F32, RECT };
struct Field {
  const char* key;
  size_t offset;
  Kind kind;
};

// Writes one value at base + offset in the host's byte order. Nothing checks the range here, so
// the caller's buffer must already reach past the field: a RECT takes 16 bytes, the other kinds
// their natural size.
void PutField(std::vector<uint8_t>& b, size_t base, const Field& f, const json& v, std::string_view where) {
  auto put = [&](size_t at, auto x) { std::memcpy(b.data() + at, &x, sizeof x); };
  const size_t at = base + f.offset;
  if (f.kind == RECT) {
    if (!v.is_array() || v.size() != 4) Fail(where, std::string(f.key) + ": expected four numbers");
    for (size_t i = 0; i < 4; ++i) put(at + 4 * i, v[i].get<int32_t>());
    return;
  }
  if (!v.is_number()) Fail(where, std::string(f.key) + ": expected a number");
  switch (f.kind) {
    case U8: put(at, v.get<uint8_t>()); break;
    // Going through a 64-bit integer keeps the low 16 bits: -1 is stored as 65535, and 65536 as 0.
    case U16: put(at, uint16_t(v.get<int64_t>())); break;
    case I16: put(at, v.get<int16_t>()); break;
    case I32: put(at, int32_t(v.get<int64_t>())); break;
    case U32: put(at, uint32_t(v.get<int64_t>())); break;
    case F32: put(at, v.get<float>()); break;
    default: break;
  }
}

// Each field of `fields` present in j; any other key refused unless `extra` names it.
void PutFields(std::vector<uint8_t>& b, size_t base, const json& j, std::string_view where,
               std::initializer_list<Field> fields, std::initializer_list<std::string_view> extra = {}) {
  // Keys missing from j leave their bytes as they were, which is zero in the records built here.
  if (!j.is_object()) Fail(where, "expected an object");
  for (auto it = j.begin(); it != j.end(); ++it) {
    bool known = false;
    for (const Field& f : fields)
      if (it.key() == f.key) PutField(b, base, f, it.value(), where), known = true;
    // An extra key is merely tolerated; the caller must write it itself or leave it to someone
    // else.
    for (auto k : extra) known = known || it.key() == k;
    if (!known) Fail(where, "unknown field \"" + it.key() + "\"");
  }
}

// NumFormat bytes: data type, kind, font, pad, total, fraction, width, integer digits.
void PutFormat(std::vector<uint8_t>& b, size_t at, const json& j, std::string_view where) {
  // Exactly eight entries are required, so a record can't end up with a half-filled format.
  if (!j.is_array() || j.size() != 8) Fail(where, "format: expected eight numbers");
  for (size_t i = 0; i < 8; ++i) b[at + i] = j[i].get<uint8_t>();
}

// The record spans 48 bytes from at. The format fills the gap between direction at 23 and high at
// 32, taking bytes 24 to 31, and is written separately because it is no single number.
void PutScaleRec(std::vector<uint8_t>& b, size_t at, const json& j) {
  PutFields(b, at, j, "scale record",
            {{"rect", 0, RECT}, {"colour", 16, U16}, {"side", 19, U8}, {"flags", 20, U8}, {"majorCount", 21, U8},
             {"minorCount", 22, U8}, {"direction", 23, U8}, {"high", 32, I32}, {"low", 36, I32},
             {"bandColour", 40, U16}, {"halfNumberHeight", 42, U16}, {"numberWidth", 44, U16}},
            {"format"});
  if (j.contains("format")) PutFormat(b, at + 24, j.at("format"), "scale record");
}

// A longer layout than the straight scale's: the format sits at 40 to 47, and low ends the written
// part at byte 56.
void PutDialScaleRec(std::vector<uint8_t>& b, size_t at, const json& j) {
  PutFields(b, at, j, "dial scale record",
            {{"cx", 0, I32}, {"cy", 4, I32}, {"outerRadius", 8, I32}, {"majorInnerRadius", 12, I32},
             {"minorInnerRadius", 16, I32}, {"numberRadius", 20, I32}, {"startAngle", 24, I32}, {"sweep", 28, F32},
             {"colour", 32, U16}, {"flags", 34, U8}, {"majorCount", 35, U8}, {"minorCount", 36, U8},
             {"direction", 37, U8}, {"numberYOffset", 38, I16}, {"high", 48, I32}, {"low", 52, I32}},
            {"format"});
  if (j.contains("format")) PutFormat(b, at + 40, j.at("format"), "dial scale record");
}

// A set is a 24-byte head and room for twelve 12-byte markers, 168 bytes in all. The max field is
// taken from the JSON as given and is not derived from the number of markers listed.
void PutMarkerSet(std::vector<uint8_t>& b, size_t at, const json& j) {
  PutFields(b, at, j, "marker set",
            {{"max", 0, U8}, {"anchorX", 4, I16}, {"anchorY", 6, I16}, {"area", 8, RECT}}, {"markers"});
  if (!j.contains("markers")) return;
  const json& m = j.at("markers");
  // A thirteenth marker would start at 24 + 144 = 168, already outside this set.
  if (!m.is_array() || m.size() > 12) Fail("marker set", "markers: at most 12");
  for (size_t i = 0; i < m.size(); ++i)
    PutFields(b, at + 0x18 + 12 * i, m[i], "marker",
              {{"shape", 0, U8}, {"outline", 4, U16}, {"below", 6, U16}, {"equal", 8, U16}, {"above", 10, U16}});
}

std::vector<uint8_t> BarGraph(const json& j) {
  // The nested parts tile the end of the record: the scale covers 0x70 to 0x9f, the first marker
  // set 0xa8 to 0x14f and the second 0x150 to 0x1f7, so the size must grow if a part does.
  std::vector<uint8_t> b(0x1f8, 0);
  b[0] = 41;
  PutFields(b, 0, j, "barGraph",
            {{"rect", 4, RECT}, {"frame", 0x14, RECT}, {"frameWord", 0x24, U32}, {"frameColour", 0x28, U32},
             {"frameColour2", 0x2c, U32}, {"barRect", 0x30, RECT}, {"background", 0x40, U16},
             {"pattern", 0x42, U16}, {"patternBack", 0x44, U16}, {"highPattern", 0x46, U16},
             {"highBack", 0x48, U16}, {"lowPattern", 0x4a, U16}, {"lowBack", 0x4c, U16}, {"fill", 0x4e, U8},
             {"direction", 0x4f, U8}, {"dataType", 0x50, U8}, {"flags", 0x51, U8}, {"textColour", 0x52, U16},
             {"reference", 0x54, I32}, {"high", 0x58, I32}, {"low", 0x5c, I32}, {"emptyEnd", 0x60, I32},
             {"fullEnd", 0x64, I32}, {"label", 0x68, U16}, {"visibility", 0x6a, U16}, {"length", 0x6c, U16},
             {"font", 0x6e, U8}, {"markerFlags", 0x6f, U8}},
            {"scale", "markers0", "markers1", "value", "highAddress", "lowAddress", "range", "markers0Address",
             "markers1Address"});
  if (j.contains("scale")) PutScaleRec(b, 0x70, j.at("scale"));
  if (j.contains("markers0")) PutMarkerSet(b, 0xa8, j.at("markers0"));
  if (j.contains("markers1")) PutMarkerSet(b, 0x150, j.at("markers1"));
  return b;
}

std::vector<uint8_t> ArcBar(const json& j) {
  std::vector<uint8_t> b(0xb0, 0);
  b[0] = 42;
  PutFields(b, 0, j, "arcBar",
            {{"rect", 4, RECT}, {"frameWord", 0x14, U32}, {"frameColour", 0x18, U32}, {"frameColour2", 0x1c, U32},
             {"fill", 0x20, U8}, {"patternBack", 0x22, U16}, {"pattern", 0x24, U16}, {"emptyColour", 0x26, U16},
             {"radiusA", 0x28, I32}, {"radiusB", 0x2c, I32}, {"textRect", 0x40, RECT}, {"startAngle", 0x50, I32},
             {"dataType", 0x55, U8}, {"flags", 0x56, U8}, {"font", 0x57, U8}, {"startValue", 0x58, I32},
             {"endValue", 0x5c, I32}, {"high", 0x60, I32}, {"low", 0x64, I32}, {"highPattern", 0x68, U16},
             {"highBack", 0x6a, U16}, {"lowPattern", 0x6c, U16}, {"lowBack", 0x6e, U16}, {"visibility", 0x70, U16},
             {"textColour", 0x72, U16}},
            {"dial", "value", "highAddress", "lowAddress", "range"});
  // The dial's written fields end at 0x74 + 56 = 0xac, within the 0xb0 bytes.
  if (j.contains("dial")) PutDialScaleRec(b, 0x74, j.at("dial"));
  return b;
}

std::vector<uint8_t> Scale(const json& j) {
  std::vector<uint8_t> b(0x50, 0);
  b[0] = 15;
  PutFields(b, 0, j, "scale",
            {{"rect", 4, RECT}, {"majorLength", 0x44, I32}, {"minorLength", 0x48, I32}, {"flags", 0x4c, U8},
             {"visibility", 0x4e, U16}},
            {"record", "range"});
  // The 48-byte record starts at 0x14 and ends at 0x44, exactly where majorLength begins.
  if (j.contains("record")) PutScaleRec(b, 0x14, j.at("record"));
  return b;
}

}  // namespace

std::string_view GaugeObjectKeyOf(const json& object) {
  // The first match in this order wins, so an object holding both barGraph and scale counts as a
  // bar graph.
  for (std::string_view k : {"barGraph", "arcBar", "scale"})
    if (object.contains(std::string(k))) return k;
  return {};
}

// Whatever is not one of the two bars gets the scale's type, the empty key included, so callers
// should test the key first.
uint16_t GaugeObjectType(std::string_view key) { return key == "barGraph" ? 41 : key == "arcBar" ? 42 : 15; }

std::vector<uint8_t> GaugeObjectConfigFrom(std::string_view key, const json& j) {
  if (key == "barGraph") return BarGraph(j);
  if (key == "arcBar") return ArcBar(j);
  return Scale(j);
}

// The key names must match the extra names the builders accept, or the description would be
// refused before its addresses are read. A scale has one read, an arc bar four and a bar graph
// six.
std::vector<GaugeRead> GaugeObjectReads(std::string_view key) {
  if (key == "scale") return {{"range", 21}};
  std::vector<GaugeRead> r = {{"value", 1}, {"highAddress", 11}, {"lowAddress", 12}, {"range", 21}};
  if (key == "barGraph") r.insert(r.end(), {{"markers0Address", 22}, {"markers1Address", 23}});
  return r;
}

std::vector<uint8_t> ScaleRecordFrom(const json& j) {
  std::vector<uint8_t> b(48, 0);
  PutScaleRec(b, 0, j);
  return b;
}

// Works like PutFields but takes the public field type, converting each matching entry to the
// private one before storing it.
void PutGaugeFields(std::vector<uint8_t>& b, size_t base, const json& j, std::string_view where,
                    std::initializer_list<GaugeField> fields, std::initializer_list<std::string_view> extra) {
  if (!j.is_object()) Fail(where, "expected an object");
  for (auto it = j.begin(); it != j.end(); ++it) {
    bool known = false;
    for (const GaugeField& f : fields)
      if (it.key() == f.key) PutField(b, base, Field{f.key, f.offset, Kind(int(f.kind))}, it.value(), where), known = true;
    for (auto k : extra) known = known || it.key() == k;
    if (!known) Fail(where, "unknown field \"" + it.key() + "\"");
  }
}

void PutDialScaleRecord(std::vector<uint8_t>& b, size_t at, const json& j) { PutDialScaleRec(b, at, j); }

}  // namespace kq3w
