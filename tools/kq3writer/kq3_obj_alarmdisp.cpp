/*
 * Turns the JSON description of an alarm display into an engine object: a configuration block
 * followed by up to four tables of 32-bit string-table indexes. AlarmDisplayFrom runs the steps in
 * order: AlarmDisplayDescFrom checks the keys and fills the description and the tables,
 * AlarmDisplayConfig makes the configuration bytes, and PlaceAlarmDisplayTables appends the tables
 * to them. The tables must come last, because their recorded positions are offsets into the
 * configuration as it stands at that moment.
 */
#include "kq3_obj_alarmdisp.h"

#include "kq3_alarms.h"
#include "kq3_json_fields.h"

namespace kq3w {

// The configuration must already hold at least 107 bytes, since byte 106 is written in place as
// soon as one table has entries. An empty table adds neither bytes nor a screen offset.
void PlaceAlarmDisplayTables(EngineObject& o, const std::array<std::vector<uint32_t>, 4>& tables) {
  for (size_t i = 0; i < 4; ++i) {
    if (tables[i].empty()) continue;
    // Behind the configuration, named from the screen's configuration (base byte 106 = 0).
    while (o.config.size() % 4) o.config.push_back(0);
    const size_t at = o.config.size();
    // Low byte first, whatever the host's byte order: 0x00000102 becomes 02 01 00 00.
    for (uint32_t v : tables[i])
      for (int k = 0; k < 4; ++k) o.config.push_back(uint8_t(v >> (8 * k)));
    o.config[106] = 0;
    // With a 318-byte configuration and only table 2 filled, padding brings the size to 320 and
    // the entry is {308, 320}.
    o.screenOffsets.push_back({300 + 4 * i, at});
  }
}

using jsonf::Get;
using jsonf::GetList;

AlarmDisplayDesc AlarmDisplayDescFrom(const nlohmann::json& j, const char* what,
                                      std::array<std::vector<uint32_t>, 4>* tables) {
  jsonf::Known(j, what,
               {"rect", "listRect", "headerRect", "mode", "dateFormat", "timeFormat", "category", "rowsPerPage",
                "order", "optionsA", "optionsB", "dataLogId", "tables", "rowHeight", "headerHeight", "columns",
                "frame", "frameColours", "background", "grid", "headerBackground", "headerText", "levelColours",
                "triggeredColour", "recoveryColour", "ackedColour", "blinkColour", "headerTextY", "rowNumberX",
                "textOffset", "marqueeStep", "marqueeSpeed", "marqueeRight", "visibleWidth", "totalWidth",
                "bitMessages", "wordMessages", "bitDataLabels", "wordDataLabels"});
  AlarmDisplayDesc d;
  GetList(j, "rect", &d.rect);
  // Both rectangles start as the main one, so this line has to follow the read of rect and precede
  // the two reads that may replace them.
  d.listRect = d.rect, d.headerRect = d.rect;
  GetList(j, "listRect", &d.listRect);
  GetList(j, "headerRect", &d.headerRect);
  Get(j, "mode", &d.mode), Get(j, "dateFormat", &d.dateFormat), Get(j, "timeFormat", &d.timeFormat);
  Get(j, "category", &d.category), Get(j, "rowsPerPage", &d.rowsPerPage), Get(j, "order", &d.order);
  Get(j, "optionsA", &d.optionsA), Get(j, "optionsB", &d.optionsB), Get(j, "dataLogId", &d.dataLogId);
  GetList(j, "tables", &d.tables);
  Get(j, "rowHeight", &d.rowHeight), Get(j, "headerHeight", &d.headerHeight);
  // Columns as [x, width, header text] in column order.
  if (j.contains("columns")) {
    const nlohmann::json& cols = j.at("columns");
    if (!cols.is_array() || cols.size() > d.columns.size()) jsonf::Fail("alarmDisplay columns", "at most 12 columns");
    // Columns beyond the listed ones keep the defaults of the description.
    for (size_t i = 0; i < cols.size(); ++i) {
      if (!cols[i].is_array() || cols[i].size() != 3) jsonf::Fail("alarmDisplay columns", "expected [x, width, header]");
      d.columns[i] = {cols[i][0].get<uint16_t>(), cols[i][1].get<uint16_t>(), cols[i][2].get<uint32_t>()};
    }
  }
  Get(j, "frame", &d.frame), Get(j, "frameColours", &d.frameColours);
  Get(j, "background", &d.background), Get(j, "grid", &d.grid), Get(j, "headerBackground", &d.headerBackground);
  Get(j, "headerText", &d.headerText);
  GetList(j, "levelColours", &d.levelColours);
  Get(j, "triggeredColour", &d.triggeredColour), Get(j, "recoveryColour", &d.recoveryColour);
  Get(j, "ackedColour", &d.ackedColour), Get(j, "blinkColour", &d.blinkColour);
  Get(j, "headerTextY", &d.headerTextY), Get(j, "rowNumberX", &d.rowNumberX), Get(j, "textOffset", &d.textOffset);
  Get(j, "marqueeStep", &d.marqueeStep), Get(j, "marqueeSpeed", &d.marqueeSpeed), Get(j, "marqueeRight", &d.marqueeRight);
  Get(j, "visibleWidth", &d.visibleWidth), Get(j, "totalWidth", &d.totalWidth);
  // String-table indexes: per bit alarm, per word alarm, then per group the labels of its data
  // words (group after group, as many as the alarm block's data words per group).
  const char* keys[4] = {"bitMessages", "wordMessages", "bitDataLabels", "wordDataLabels"};
  // The position of a key in this list is its table number, and so decides the offset 300 + 4 * i
  // under which the table is placed.
  for (size_t i = 0; i < 4; ++i) Get(j, keys[i], &(*tables)[i]);
  return d;
}

EngineObject AlarmDisplayFrom(const nlohmann::json& j) {
  std::array<std::vector<uint32_t>, 4> tables;
  const AlarmDisplayDesc d = AlarmDisplayDescFrom(j, "alarmDisplay", &tables);
  EngineObject o;
  o.type = 53;
  o.flags = 0x4000;  // touchable
  o.config = AlarmDisplayConfig(d);
  PlaceAlarmDisplayTables(o, tables);
  return o;
}

}  // namespace kq3w
