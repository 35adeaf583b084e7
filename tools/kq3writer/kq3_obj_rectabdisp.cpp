/*
 * Builds the engine object of a record table display. RecTabDisplayFrom reads JSON over the
 * description's defaults and passes it to RecTabDisplayObject, which writes 388 fixed bytes, one
 * 8-byte name record per listed schedule and, when fonts are given, the font table behind them.
 * The number of listed schedules is bounded by the room for their index bytes, and both functions
 * keep to that bound in their own way.
 */
#include "kq3_obj_rectabdisp.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "kq3_json_fields.h"

namespace kq3w {

namespace {
constexpr uint16_t kRecTabDisplay = 73;
// The index bytes start at 304, so 84 of them end exactly at 388, where the name records begin.
constexpr size_t kFixed = 388, kPositions = 84;
constexpr uint32_t kStateBytes = 96;
}  // namespace

EngineObject RecTabDisplayObject(const RecTabDisplayDesc& d) {
  EngineObject o;
  o.type = kRecTabDisplay;
  // A longer list is cut to 84 here without an error; RecTabDisplayFrom rejects it before it comes
  // this far.
  const size_t n = std::min(d.schedules.size(), kPositions);
  // With three schedules the name records take 388 to 411 and the fonts start at 412.
  const size_t tail = kFixed + 8 * n;
  o.config.assign(tail + 2 * d.fonts.size(), 0);
  std::vector<uint8_t>& c = o.config;
  PutField(c, 0, o.type);
  const std::array<int32_t, 4> list = d.list.value_or(d.rect);
  for (size_t k = 0; k < 4; ++k) PutField(c, 4 + 4 * k, d.rect[k]), PutField(c, 32 + 4 * k, list[k]);
  for (size_t k = 0; k < 3; ++k) PutField(c, 20 + 4 * k, d.frameStyle[k]);
  PutField(c, 48, d.bg), PutField(c, 50, d.grid), PutField(c, 52, d.text), PutField(c, 54, d.flags);
  for (size_t k = 0; k < 4; ++k) PutField(c, 56 + 2 * k, d.lamps[k]);
  c[64] = d.dateFormat;
  PutField(c, 68, d.fontTable);
  c[76] = d.textTop, c[77] = d.rowsPerPage, c[78] = uint8_t(n);
  PutField(c, 86, d.headerColour), PutField(c, 88, d.headerBg), PutField(c, 90, d.headerY);
  PutField(c, 92, d.headerHeight), PutField(c, 94, d.rowHeight);
  const int32_t width = list[2] - list[0] + 1;
  PutField(c, 96, d.visibleWidth ? d.visibleWidth : width);
  PutField(c, 100, d.totalWidth ? d.totalWidth : width);
  PutField(c, 104, d.buttonLeft), PutField(c, 108, d.buttonRight);
  // Seven 12-byte records from 112 and nine from 196 take up the space as far as the index bytes
  // at 304.
  for (size_t k = 0; k < 7; ++k) PutField(c, 112 + 12 * k, d.columnX[k]), PutField(c, 120 + 12 * k, d.columnText[k]);
  for (size_t k = 0; k < 9; ++k) PutField(c, 196 + 12 * k, d.widthTable[k]), PutField(c, 204 + 12 * k, d.textId[k]);
  for (size_t k = 0; k < n; ++k) {
    c[304 + k] = d.schedules[k];
    // A schedule without a name gets text 0; names beyond the listed schedules are not written.
    PutField(c, kFixed + 8 * k, k < d.names.size() ? d.names[k] : 0u);
  }
  // The object's own font table, behind the name records.
  if (!d.fonts.empty()) {
    for (size_t k = 0; k < d.fonts.size(); ++k) PutField(c, tail + 2 * k, d.fonts[k]);
    // Ties the font table field at 68 to the table's place in this record; without fonts the field
    // keeps fontTable.
    o.selfTexts.push_back({68, tail});
  }
  o.needs.ownIndexAt = 80;
  o.needs.stateBytes = kStateBytes;
  return o;
}

EngineObject RecTabDisplayFrom(const nlohmann::json& j) {
  using namespace jsonf;
  Known(j, "recTabDisplay",
        {"rect", "list", "frameStyle", "bg", "grid", "text", "flags", "lamps", "dateFormat", "fontTable", "fonts",
         "textTop", "rowsPerPage", "headerColour", "headerBg", "headerY", "headerHeight", "rowHeight", "visibleWidth",
         "totalWidth", "buttonLeft", "buttonRight", "columnX", "columnText", "widthTable", "textId", "schedules",
         "names"});
  RecTabDisplayDesc d;
  GetList(j, "rect", &d.rect);
  d.list = OptRect(j, "list");
  GetList(j, "frameStyle", &d.frameStyle);
  Get(j, "bg", &d.bg), Get(j, "grid", &d.grid), Get(j, "text", &d.text), Get(j, "flags", &d.flags);
  GetList(j, "lamps", &d.lamps);
  Get(j, "dateFormat", &d.dateFormat), Get(j, "fontTable", &d.fontTable), Get(j, "fonts", &d.fonts);
  Get(j, "textTop", &d.textTop);
  Get(j, "rowsPerPage", &d.rowsPerPage), Get(j, "headerColour", &d.headerColour), Get(j, "headerBg", &d.headerBg);
  Get(j, "headerY", &d.headerY), Get(j, "headerHeight", &d.headerHeight), Get(j, "rowHeight", &d.rowHeight);
  Get(j, "visibleWidth", &d.visibleWidth), Get(j, "totalWidth", &d.totalWidth);
  Get(j, "buttonLeft", &d.buttonLeft), Get(j, "buttonRight", &d.buttonRight);
  GetList(j, "columnX", &d.columnX), GetList(j, "columnText", &d.columnText);
  GetList(j, "widthTable", &d.widthTable), GetList(j, "textId", &d.textId);
  Get(j, "schedules", &d.schedules), Get(j, "names", &d.names);
  if (d.schedules.size() > kPositions) Fail("recTabDisplay", "at most 84 listed schedules");
  return RecTabDisplayObject(d);
}

}  // namespace kq3w
