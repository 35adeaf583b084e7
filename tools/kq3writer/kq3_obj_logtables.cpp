// The data-log and operation-log tables' configurations and objects.
#include "kq3_obj_logtables.h"

#include <nlohmann/json.hpp>

#include "kq3_json_fields.h"

namespace kq3w {

namespace {

// Where each type keeps the fields both share after the common head.
struct At {
  // Each member is a byte offset into the configuration, not a value. The two tables below are
  // filled by position, so a member added or moved here needs the same change in both.
  size_t dateShown, timeShown, fontTable, dateFormat, timeFormat, textOffset, gridH, gridV, header;
  size_t cond, dateX, timeX, textX, headerY, headerHeight, rowHeight, objIndex, rows, options;
  size_t visibleWidth, totalWidth, dateHeader, timeHeader, textHeader;
};
// Read against the members in order: dateShown is at 66, timeShown at 72, fontTable at 68. The
// offsets need not rise, as the data-log table places some fields in another order than the
// operation log does.
constexpr At kDataLog{66, 72, 68, 67, 73, 74, 75, 76, 77, 84, 86, 88, 90, 92, 94, 96, 98, 100, 101, 104, 108, 116, 124, 132};
constexpr At kOpLog{58, 59, 60, 64, 65, 66, 67, 68, 69, 76, 78, 80, 82, 84, 86, 88, 90, 92, 93, 96, 100, 120, 128, 136};

// Writes the fields both types share. Those up to offset 57 have the same place in both; the rest
// go through a.
void PutCommon(std::vector<uint8_t>& c, const At& a, const LogTableCommonDesc& d) {
  for (size_t k = 0; k < 4; ++k) PutField(c, 4 + 4 * k, d.rect[k]);
  for (size_t k = 0; k < 3; ++k) PutField(c, 20 + 4 * k, d.frame[k]);
  for (size_t k = 0; k < 4; ++k) PutField(c, 32 + 4 * k, d.area[k]);
  PutField(c, 48, d.rowColour);
  // The header's text colour comes first here, at 50, and headerColour second; the history data
  // table stores these two the other way round.
  PutField(c, 50, d.headerTextColour);
  PutField(c, 52, d.headerColour);
  PutField(c, 54, d.dateColour);
  PutField(c, 56, d.gridColour);
  c[a.dateShown] = d.dateShown, c[a.timeShown] = d.timeShown, c[a.dateFormat] = d.dateFormat;
  c[a.timeFormat] = d.timeFormat, c[a.textOffset] = d.textOffset, c[a.gridH] = d.gridH, c[a.gridV] = d.gridV;
  c[a.header] = d.header, c[a.rows] = d.rows, c[a.options] = d.options;
  PutField(c, a.dateX, d.dateX);
  PutField(c, a.timeX, d.timeX);
  PutField(c, a.textX, d.textX);
  PutField(c, a.headerY, d.headerTextY);
  PutField(c, a.headerHeight, d.headerHeight);
  PutField(c, a.rowHeight, d.rowHeight);
  // Both edges belong to the area, so from 4 to 395 it is 392 wide. This is used for each width
  // given as 0; unlike in the history data table, a given total width is taken as it is.
  const int32_t width = d.area[2] - d.area[0] + 1;
  PutField(c, a.visibleWidth, d.visibleWidth ? d.visibleWidth : width);
  PutField(c, a.totalWidth, d.totalWidth ? d.totalWidth : width);
  PutField(c, a.dateHeader, d.dateHeader);
  PutField(c, a.timeHeader, d.timeHeader);
  PutField(c, a.textHeader, d.textHeader);
}

// The font table behind the record; its field gets the table's pool offset.
void AddFonts(std::vector<uint8_t>& c, const At& a, const LogTableCommonDesc& d,
              std::vector<std::pair<size_t, size_t>>* self) {
  // The table goes at the current end of c, so this must run after all the other parts have their
  // room. The 4-byte field at a.fontTable stays zero in c, and the pair in self links it to the
  // table.
  const size_t at = c.size();
  c.resize(at + 2 * d.fonts.size(), 0);
  for (size_t k = 0; k < d.fonts.size(); ++k) PutField(c, at + 2 * k, d.fonts[k]);
  if (self) self->push_back({a.fontTable, at});
}

// The part of the object that is the same for both types. It uses the same At table as the
// builder, so the index and visibility positions fit the bytes already written.
void Finish(EngineObject& o, const At& a, const LogTableCommonDesc& d) {
  o.needs.ownIndexAt = a.objIndex;
  if (d.visibility) NeedVisibility(o.needs, a.cond, *d.visibility);
  o.needs.stateBytes = 128;
}

using jsonf::Get;
using jsonf::GetList;
using jsonf::Known;

// A new shared field needs its name here, a read in CommonFrom and a write in PutCommon. The array
// behind a list declared at namespace scope lives as long as the list, so it can be used at any
// later call.
const std::initializer_list<std::string_view> kCommonKeys = {
    "rect", "area", "frame", "rowColour", "headerTextColour", "headerColour", "dateColour", "gridColour",
    "dateShown", "timeShown", "dateFormat", "timeFormat", "textOffset", "gridH", "gridV", "header", "rows",
    "options", "fonts", "dateX", "timeX", "textX", "headerTextY", "headerHeight", "rowHeight", "visibleWidth",
    "totalWidth", "dateHeader", "timeHeader", "textHeader"};

void CommonFrom(const nlohmann::json& j, LogTableCommonDesc& d) {
  GetList(j, "rect", &d.rect);
  GetList(j, "area", &d.area);
  GetList(j, "frame", &d.frame);
  Get(j, "rowColour", &d.rowColour);
  Get(j, "headerTextColour", &d.headerTextColour);
  Get(j, "headerColour", &d.headerColour);
  Get(j, "dateColour", &d.dateColour);
  Get(j, "gridColour", &d.gridColour);
  Get(j, "dateShown", &d.dateShown);
  Get(j, "timeShown", &d.timeShown);
  Get(j, "dateFormat", &d.dateFormat);
  Get(j, "timeFormat", &d.timeFormat);
  Get(j, "textOffset", &d.textOffset);
  Get(j, "gridH", &d.gridH);
  Get(j, "gridV", &d.gridV);
  Get(j, "header", &d.header);
  Get(j, "rows", &d.rows);
  Get(j, "options", &d.options);
  // Unlike the fixed-size lists, the fonts replace the default list as a whole and may have any
  // length.
  if (j.contains("fonts")) d.fonts = j.at("fonts").get<std::vector<uint16_t>>();
  Get(j, "dateX", &d.dateX);
  Get(j, "timeX", &d.timeX);
  Get(j, "textX", &d.textX);
  Get(j, "headerTextY", &d.headerTextY);
  Get(j, "headerHeight", &d.headerHeight);
  Get(j, "rowHeight", &d.rowHeight);
  Get(j, "visibleWidth", &d.visibleWidth);
  Get(j, "totalWidth", &d.totalWidth);
  Get(j, "dateHeader", &d.dateHeader);
  Get(j, "timeHeader", &d.timeHeader);
  Get(j, "textHeader", &d.textHeader);
}

// The shared keys and the type's own.
void KnownKeys(const nlohmann::json& j, std::string_view where, std::initializer_list<std::string_view> own) {
  // This has to come before the loop, because key() throws for an iterator that is not over an
  // object.
  if (!j.is_object()) jsonf::Fail(where, "expected an object");
  for (auto it = j.begin(); it != j.end(); ++it) {
    bool known = false;
    for (auto k : kCommonKeys) known = known || it.key() == k;
    for (auto k : own) known = known || it.key() == k;
    if (!known) jsonf::Fail(where, "unknown field \"" + it.key() + "\"");
  }
}

}  // namespace

std::vector<uint8_t> BuildDataLogTableConfig(const DataLogTableDesc& d, std::vector<std::pair<size_t, size_t>>* self) {
  // The messages follow the 136-byte head at 8 bytes each, and the fonts come after them: with 2
  // messages the font table starts at 152.
  std::vector<uint8_t> c(136 + 8 * d.messages.size(), 0);
  PutField(c, 0, uint16_t(51));
  PutCommon(c, kDataLog, d);
  PutField(c, 58, uint16_t(d.messages.size()));
  PutField(c, 60, d.loggerPos);
  PutField(c, 64, d.numberOffset);
  // 84 is kDataLog.cond, the field that Finish gives to NeedVisibility if a visibility is set.
  PutField(c, 84, uint16_t(0));
  for (size_t i = 0; i < d.messages.size(); ++i) {
    PutField(c, 136 + 8 * i, d.messages[i].colour);
    PutField(c, 136 + 8 * i + 4, d.messages[i].text);
  }
  AddFonts(c, kDataLog, d, self);
  return c;
}

std::vector<uint8_t> BuildOpLogTableConfig(const OpLogTableDesc& d, std::vector<std::pair<size_t, size_t>>* self) {
  // The operation log has no list of variable length besides its fonts, so its font table starts
  // at 156.
  std::vector<uint8_t> c(156, 0);
  PutField(c, 0, uint16_t(17));
  PutCommon(c, kOpLog, d);
  PutField(c, 94, d.descColour);
  PutField(c, 104, d.textGroup);
  for (size_t k = 0; k < 4; ++k) c[106 + k] = d.kindFonts[k];
  c[112] = d.sourceKind, c[114] = d.dataSet;
  // fontRecord has the 16 bytes from 140 to 155; a longer one would be written past the end of c.
  for (size_t k = 0; k < d.fontRecord.size(); ++k) c[140 + k] = d.fontRecord[k];
  AddFonts(c, kOpLog, d, self);
  return c;
}

EngineObject DataLogTableObject(const DataLogTableDesc& d) {
  EngineObject o;
  o.type = 51;
  o.config = BuildDataLogTableConfig(d, &o.selfTexts);
  // The same offsets as in the builder call above: passing kOpLog here would put the index at 90
  // instead of 98.
  Finish(o, kDataLog, d);
  return o;
}

EngineObject OpLogTableObject(const OpLogTableDesc& d) {
  EngineObject o;
  o.type = 17;
  o.config = BuildOpLogTableConfig(d, &o.selfTexts);
  Finish(o, kOpLog, d);
  return o;
}

EngineObject DataLogTableFrom(const nlohmann::json& j) {
  // Names only the fields that the operation log does not have; the shared ones come from
  // kCommonKeys.
  KnownKeys(j, "dataLogTable", {"loggerPos", "numberOffset", "messages"});
  DataLogTableDesc d;
  CommonFrom(j, d);
  Get(j, "loggerPos", &d.loggerPos);
  Get(j, "numberOffset", &d.numberOffset);
  if (j.contains("messages"))
    for (const auto& m : j.at("messages")) {
      // Each message is an object of its own with its own key check, and the list order gives the
      // order of the records.
      Known(m, "dataLogTable message", {"colour", "text"});
      DataLogMessageDef e;
      Get(m, "colour", &e.colour);
      Get(m, "text", &e.text);
      d.messages.push_back(e);
    }
  return DataLogTableObject(d);
}

EngineObject OpLogTableFrom(const nlohmann::json& j) {
  // fontRecord is not among the accepted keys, so an object built from JSON keeps its default.
  KnownKeys(j, "opLogTable", {"descColour", "textGroup", "kindFonts", "sourceKind", "dataSet"});
  OpLogTableDesc d;
  CommonFrom(j, d);
  Get(j, "descColour", &d.descColour);
  Get(j, "textGroup", &d.textGroup);
  GetList(j, "kindFonts", &d.kindFonts);
  Get(j, "sourceKind", &d.sourceKind);
  Get(j, "dataSet", &d.dataSet);
  return OpLogTableObject(d);
}

}  // namespace kq3w
