/*
 * Turns the JSON of five kinds of moving or changing shapes into configuration bytes, driven by a
 * table instead of one structure per type. DynObjectKeyOf finds which kind an object holds, and
 * DynObjectFrom looks that key up again and copies each JSON field to the offset and width its
 * table entry gives. Two types also carry lists of records, which are laid out after the plain
 * fields. Fields missing from the JSON stay zero, and input that does not fit the table throws
 * std::invalid_argument.
 */
#include "kq3_obj_dyn.h"

#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace kq3w {
namespace {

using nlohmann::json;

[[noreturn]] void Fail(std::string_view where, std::string_view what) {
  throw std::invalid_argument("kq3 description: " + std::string(where) + ": " + std::string(what));
}

// A field of a configuration: its width in bytes (4 x 4 for a rectangle).
struct Slot {
  const char* key;
  size_t at;
  int bytes;
};

// Each slot must end within size, because PutNumber copies without checking bounds. In dynCircle,
// for example, the last slot ends at byte 45 of 50.
struct TypeDef {
  const char* key;
  uint16_t type;
  size_t size;
  bool ticks;
  std::vector<Slot> slots;
  std::vector<const char*> lists;  // keys of the record lists the builder lays out itself
};

// Built once and kept for the whole run, so references to its entries stay valid. The order
// matters to DynObjectKeyOf, which takes the first match.
const std::vector<TypeDef>& Types() {
  static const std::vector<TypeDef> types = {
      {"dynCircle", 48, 50, false,
       {{"rect", 4, 16}, {"centreX", 20, 4}, {"centreY", 24, 4}, {"radius", 28, 4}, {"outlineColour", 32, 2},
        {"fillColour", 34, 2}, {"background", 36, 2}, {"dataType", 38, 1}, {"byCentre", 39, 1},
        {"byRadius", 40, 1}, {"byColour", 41, 1}, {"filled", 42, 1}, {"outlined", 43, 1}, {"pattern", 44, 1}},
       {}},
      {"dynRectangle", 49, 48, false,
       {{"rect", 4, 16}, {"outlineColour", 20, 2}, {"fillColour", 22, 2}, {"background", 24, 2},
        {"dataType", 26, 1}, {"byPosition", 27, 1}, {"bySize", 28, 1}, {"byColour", 29, 1}, {"anchor", 30, 1},
        {"filled", 31, 1}, {"outlined", 32, 1}, {"pattern", 33, 1}, {"fromRight", 35, 1}, {"width", 40, 4},
        {"height", 44, 4}},
       {}},
      {"dynLine", 84, 32, false,
       {{"points", 4, 16}, {"colour", 20, 2}, {"dataType", 22, 1}, {"byPoints", 23, 1}, {"byStyle", 24, 1},
        {"byColour", 25, 1}, {"style", 26, 2}, {"width", 30, 2}},
       {}},
      {"dynPicture", 64, 36, true,
       {{"pictureMode", 24, 1}, {"motion", 25, 1}, {"options", 26, 1}, {"ticksPerPicture", 27, 1}, {"step", 28, 1},
        {"copies", 29, 1}, {"dataType", 30, 1}, {"direction", 31, 1}},
       {"points", "pictures"}},
      {"flowPicture", 69, 88, true,
       {{"rect", 4, 16}, {"inner", 20, 16}, {"options", 36, 1}, {"style", 37, 1}, {"kind", 38, 1},
        {"corner", 39, 1}, {"edgeWidth", 40, 1}, {"edgeColour", 42, 2}, {"legWidth", 46, 1}, {"flowCount", 48, 2},
        {"direction", 50, 1}, {"bwColour", 52, 2}, {"flowPicture", 54, 2}, {"flowSize", 58, 2}, {"spacing", 62, 2}},
       {"states"}},
  };
  return types;
}

void PutNumber(std::vector<uint8_t>& cfg, size_t at, int bytes, const json& v, std::string_view where) {
  if (!v.is_number_integer()) Fail(where, "expected a whole number");
  const int64_t n = v.get<int64_t>();
  // Keeps the low 32 bits, of which the copy takes the first bytes: -1 in a two-byte field is
  // stored as FF FF.
  const uint32_t u = uint32_t(n);
  std::memcpy(cfg.data() + at, &u, size_t(bytes));  // little-endian host
}

// Rows of whole numbers, each row `widths` long, appended to the configuration.
void PutRows(std::vector<uint8_t>& cfg, const json& rows, std::initializer_list<int> widths, size_t stride,
             std::string_view where) {
  if (!rows.is_array()) Fail(where, "expected a list of rows");
  for (const json& row : rows) {
    if (!row.is_array() || row.size() != widths.size()) Fail(where, "a row of the wrong length");
    // The row goes at the current end, and zero fill covers whatever part of the stride the widths
    // leave over.
    const size_t at = cfg.size();
    cfg.resize(at + stride, 0);
    size_t off = 0, i = 0;
    for (int w : widths) {
      PutNumber(cfg, at + off, w, row[i++], where);
      off += size_t(w);
    }
  }
}

}  // namespace

// If several keys are present, the earliest in the table wins: dynCircle before dynLine. The
// returned view points at a string literal, so it outlives the JSON.
std::string_view DynObjectKeyOf(const json& object) {
  for (const TypeDef& t : Types())
    if (object.contains(t.key)) return t.key;
  return {};
}

EngineObject DynObjectFrom(std::string_view key, const json& j, const std::optional<ObjAddress>& address) {
  const TypeDef* def = nullptr;
  for (const TypeDef& t : Types())
    if (key == t.key) def = &t;
  if (!def) Fail(key, "not a dynamic object");
  if (!j.is_object()) Fail(key, "expected an object");
  EngineObject o;
  o.type = def->type;
  o.config.assign(def->size, 0);
  std::memcpy(o.config.data(), &o.type, 2);
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& k = it.key();
    // The address is accepted but not read here, since the caller passes it as a separate
    // argument. List keys are accepted too and handled after this loop.
    bool known = k == "address";
    for (const char* l : def->lists) known = known || k == l;
    for (const Slot& s : def->slots) {
      if (k != s.key) continue;
      known = true;
      if (s.bytes == 16) {
        if (!it.value().is_array() || it.value().size() != 4) Fail(key, k + ": expected four numbers");
        for (size_t i = 0; i < 4; ++i) PutNumber(o.config, s.at + 4 * i, 4, it.value()[i], key);
      } else {
        PutNumber(o.config, s.at, s.bytes, it.value(), key);
      }
    }
    if (!known) Fail(key, "unknown field \"" + k + "\"");
  }
  if (def->type == 64) {
    // Path points (x, y, forward picture, back picture), then the pictures (record, width, height).
    const json none = json::array();
    const json& points = j.contains("points") ? j.at("points") : none;
    const json& pictures = j.contains("pictures") ? j.at("pictures") : none;
    // The counts come from the list lengths and have no slot, so JSON cannot set them. Pictures
    // are counted first, although the points are stored first. Two points and three pictures give
    // 36 + 2 * 12 + 3 * 8 = 84 bytes.
    PutNumber(o.config, 20, 2, json(pictures.size()), key);
    PutNumber(o.config, 22, 2, json(points.size()), key);
    PutRows(o.config, points, {4, 4, 2, 2}, 12, "dynPicture points");
    json entries = json::array();
    for (const json& p : pictures) {
      if (!p.is_array() || p.size() != 3) Fail("dynPicture pictures", "expected [record, width, height]");
      // Adds a zero as the second column, so [7, 32, 24] is stored as 7, 0, 32, 24 in two bytes
      // each.
      entries.push_back({p[0], 0, p[1], p[2]});
    }
    PutRows(o.config, entries, {2, 2, 2, 2}, 8, "dynPicture pictures");
  }
  if (def->type == 69 && j.contains("states")) {
    // State records: colour-array index, picture colour key, picture, body colour.
    std::vector<uint8_t> recs;
    PutRows(recs, j.at("states"), {2, 2, 2, 2}, 8, "flowPicture states");
    // Three records of 8 bytes fill 64 to 87, exactly the end of the 88-byte configuration; a
    // fourth would be copied past it.
    if (recs.size() > 24) Fail("flowPicture states", "at most three");
    std::memcpy(o.config.data() + 64, recs.data(), recs.size());
  }
  // Without an address the object is still built, but reads nothing.
  if (address) o.needs.reads.push_back({*address, 1, ReadBytes(*address)});
  o.needs.timer = def->ticks;
  o.needs.stateBytes = 96;
  return o;
}

}  // namespace kq3w
