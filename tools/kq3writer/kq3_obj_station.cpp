/*
 * Turns descriptions of the station table and the drop-down user list, given as JSON or as filled
 * structs, into engine objects. The JSON readers only fill a struct, leaving defaults where a key
 * is absent, and hand it to the matching object builder, which lays out the bytes and records the
 * needs. Rectangles that depend on others are left empty by the readers and worked out in the
 * builders, so both ways in give the same result. A user list may carry one further list, which is
 * built by the same code and appended to its configuration.
 */
#include "kq3_obj_station.h"

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>

#include "kq3_json_fields.h"

namespace kq3w {

namespace {
constexpr uint16_t kStationTable = 18, kUserList = 86;
constexpr size_t kStationFixed = 232, kStationRow = 12, kUserListFixed = 144;
constexpr size_t kUserListPopupAt = 240;  // where the list pop-up reads its list part
constexpr uint32_t kStationStateBytes = 64, kUserListState = 1792;  // the entry texts and map are in the state

// The number of bytes written is the size of T. Where a call leaves T to be deduced, the
// description field's type sets the width, so changing that type also changes the layout. The
// buffer must already reach off + sizeof v, as nothing here grows it.
template <typename T>
void Put(std::vector<uint8_t>& b, size_t off, T v) {
  std::memcpy(&b[off], &v, sizeof v);
}
std::array<int32_t, 4> Inset(const std::array<int32_t, 4>& r, int32_t by) {
  return {r[0] + by, r[1] + by, r[2] - by, r[3] - by};
}
}  // namespace

EngineObject StationTableObject(const StationTableDesc& d) {
  EngineObject o;
  o.type = kStationTable;
  o.flags = 0x4000;
  // The record is the fixed part, then 12 bytes per row, then 2 bytes per font. Three rows and one
  // font put the font list at 232 + 36 = 268 and make 270 bytes in all.
  const size_t fontsAt = kStationFixed + kStationRow * d.rows.size();
  o.config.assign(fontsAt + 2 * d.fonts.size(), 0);
  std::vector<uint8_t>& c = o.config;
  Put<uint16_t>(c, 0, o.type);
  // Without an area of its own, the default rectangle 0, 0, 599, 239 gives 2, 2, 597, 237.
  const std::array<int32_t, 4> area = d.area.value_or(Inset(d.rect, 2));
  for (size_t k = 0; k < 4; ++k) Put<int32_t>(c, 4 + 4 * k, d.rect[k]), Put<int32_t>(c, 32 + 4 * k, area[k]);
  for (size_t k = 0; k < 3; ++k) Put<uint32_t>(c, 20 + 4 * k, d.frame[k]);
  Put(c, 48, d.bg), Put(c, 50, d.grid), Put(c, 52, d.text), Put(c, 54, d.options);
  c[64] = d.textOffset, c[65] = d.link;
  Put<uint16_t>(c, 66, uint16_t(d.rows.size()));
  Put(c, 72, d.headerColour), Put(c, 74, d.headerBg), Put(c, 76, d.headerY), Put(c, 78, d.headerHeight);
  Put(c, 80, d.rowHeight);
  c[82] = d.visibleRows;
  for (size_t k = 0; k < 10; ++k) Put<int32_t>(c, 92 + 4 * k, d.touch[k]);
  // Seven column records of 12 bytes: the x position at the start, the header text id 8 bytes in.
  // The last one starts at 204 and its text ends at 215, before the set text at 220.
  for (size_t k = 0; k < 7; ++k) Put<int16_t>(c, 132 + 12 * k, d.columnX[k]), Put<uint32_t>(c, 140 + 12 * k, d.headerText[k]);
  Put(c, 220, d.setText), Put(c, 228, d.clearText);
  for (size_t r = 0; r < d.rows.size(); ++r) {
    // The bytes between the station and the label stay zero from the initial fill.
    c[kStationFixed + kStationRow * r] = d.rows[r].station;
    Put<uint32_t>(c, kStationFixed + kStationRow * r + 8, d.rows[r].label);
  }
  // The table's own font list, behind the rows.
  for (size_t k = 0; k < d.fonts.size(); ++k) Put<uint16_t>(c, fontsAt + 2 * k, d.fonts[k]);
  // Pairs the field at 56 with the place of the font list inside this same configuration. With no
  // fonts there is no pair and the field stays zero.
  if (!d.fonts.empty()) o.selfTexts.push_back({56, fontsAt});
  o.needs.ownIndexAt = 68;
  o.needs.stateBytes = kStationStateBytes;
  if (d.visibility) NeedVisibility(o.needs, 70, *d.visibility);
  return o;
}

EngineObject UserListObject(const UserListDesc& d) {
  EngineObject o;
  o.type = kUserList;
  o.flags = 0x4000;
  o.config.assign(kUserListFixed, 0);
  std::vector<uint8_t>& c = o.config;
  Put<uint16_t>(c, 0, o.type);
  // The box has to be declared before the text area, whose default is derived from the finished
  // box and not from the outer rectangle.
  const std::array<int32_t, 4> box = d.box.value_or(d.rect), text = d.textArea.value_or(Inset(box, 2));
  for (size_t k = 0; k < 4; ++k) {
    Put<int32_t>(c, 4 + 4 * k, d.rect[k]);
    Put<int32_t>(c, 20 + 4 * k, box[k]);
    Put<int32_t>(c, 64 + 4 * k, text[k]);
    Put<int32_t>(c, 92 + 4 * k, d.arrow[k]);
  }
  for (size_t k = 0; k < 3; ++k) Put<uint32_t>(c, 36 + 4 * k, d.frame[k]), Put<uint32_t>(c, 108 + 4 * k, d.arrowFrame[k]);
  Put(c, 48, d.textY);
  c[52] = d.style, c[53] = d.options, c[54] = d.fontSize;
  Put(c, 62, d.entryChars);
  Put(c, 84, d.font), Put(c, 86, d.text), Put(c, 88, d.bg), Put(c, 90, d.rowHeight);
  o.needs.ownIndexAt = 58;
  o.needs.stateBytes = kUserListState;
  if (d.address) o.needs.reads.push_back({*d.address, 1, 2});
  if (d.visibility) NeedVisibility(o.needs, 82, *d.visibility);
  if (d.enable) NeedEnable(o.needs, 80, *d.enable);
  // Only the first entry is used. Its own configuration is built by calling this function again,
  // and clearing its pop-up list ends the recursion after one level. Just the bytes are taken from
  // that inner object and its needs are dropped, which is why address, visibility and enable are
  // reset before the call.
  if (!d.popupList.empty()) {
    UserListDesc l = d.popupList.front();
    l.style = 0, l.address.reset(), l.visibility.reset(), l.enable.reset(), l.popupList.clear();
    const std::vector<uint8_t> part = PopupListLayout(UserListObject(l).config, d.popupControls);
    // Fills the gap from 144 up to 240 with zeros so that the list part begins exactly at the
    // offset the pop-up reads.
    c.resize(kUserListPopupAt, 0);
    c.insert(c.end(), part.begin(), part.end());
  }
  return o;
}

EngineObject StationTableFrom(const nlohmann::json& j, VisibilityDef (*visibilityFrom)(const nlohmann::json&)) {
  using namespace jsonf;
  Known(j, "stationTable",
        {"rect", "area", "frame", "bg", "grid", "text", "options", "fonts", "textOffset", "link", "visibleRows",
         "headerColour", "headerBg", "headerY", "headerHeight", "rowHeight", "touch", "columnX", "headerText",
         "setText", "clearText", "rows", "stations", "visibility"});
  StationTableDesc d;
  GetList(j, "rect", &d.rect);
  d.area = OptRect(j, "area");
  GetList(j, "frame", &d.frame);
  Get(j, "bg", &d.bg), Get(j, "grid", &d.grid), Get(j, "text", &d.text), Get(j, "options", &d.options);
  Get(j, "fonts", &d.fonts), Get(j, "textOffset", &d.textOffset), Get(j, "link", &d.link);
  Get(j, "visibleRows", &d.visibleRows), Get(j, "headerColour", &d.headerColour), Get(j, "headerBg", &d.headerBg);
  Get(j, "headerY", &d.headerY), Get(j, "headerHeight", &d.headerHeight), Get(j, "rowHeight", &d.rowHeight);
  GetList(j, "touch", &d.touch), GetList(j, "columnX", &d.columnX), GetList(j, "headerText", &d.headerText);
  Get(j, "setText", &d.setText), Get(j, "clearText", &d.clearText);
  // "stations": n rows for stations 0..n-1 without labels; "rows": [station, label] pairs.
  if (j.contains("stations"))
    for (uint32_t s = 0; s < j.at("stations").get<uint32_t>(); ++s) d.rows.push_back({uint8_t(s), 0});
  // Both keys may be given: the pairs are then appended after the numbered rows. With "stations" 2
  // and one pair the table has three rows, the pair last. With neither key it has none.
  if (j.contains("rows"))
    for (const nlohmann::json& r : j.at("rows")) {
      if (!r.is_array() || r.size() != 2) Fail("stationTable rows", "expected [station, label] pairs");
      d.rows.push_back({r[0].get<uint8_t>(), r[1].get<uint32_t>()});
    }
  if (j.contains("visibility")) d.visibility = visibilityFrom(j.at("visibility"));
  return StationTableObject(d);
}

namespace {

// Reads one level of a user list and calls itself for the pop-up list. The three function pointers
// are passed down unchanged, so the caller decides how addresses, visibility and enable records
// are read.
UserListDesc UserListDescFrom(const nlohmann::json& j, ObjAddress (*addressFrom)(const nlohmann::json&, std::string_view),
                              VisibilityDef (*visibilityFrom)(const nlohmann::json&),
                              EnableDef (*enableFrom)(const nlohmann::json&)) {
  using namespace jsonf;
  Known(j, "userList", {"rect", "box", "textArea", "frame", "textY", "style", "options", "fontSize", "entryChars",
                        "font", "text", "bg", "rowHeight", "arrow", "arrowFrame", "address", "visibility", "enable",
                        "popupList"});
  UserListDesc d;
  GetList(j, "rect", &d.rect);
  d.box = OptRect(j, "box");
  d.textArea = OptRect(j, "textArea");
  GetList(j, "frame", &d.frame);
  Get(j, "textY", &d.textY), Get(j, "style", &d.style), Get(j, "options", &d.options);
  Get(j, "fontSize", &d.fontSize), Get(j, "entryChars", &d.entryChars), Get(j, "font", &d.font);
  Get(j, "text", &d.text), Get(j, "bg", &d.bg), Get(j, "rowHeight", &d.rowHeight);
  GetList(j, "arrow", &d.arrow), GetList(j, "arrowFrame", &d.arrowFrame);
  if (j.contains("address")) d.address = addressFrom(j.at("address"), "userList address");
  if (j.contains("visibility")) d.visibility = visibilityFrom(j.at("visibility"));
  if (j.contains("enable")) d.enable = enableFrom(j.at("enable"));
  if (j.contains("popupList")) {
    // A copy, because keys are removed from it below while the caller's JSON is const. Despite the
    // key's name it is one object, not an array.
    nlohmann::json list = j.at("popupList");
    const auto take = [&](const char* key) -> const nlohmann::json* {
      return list.contains(key) ? &list.at(key) : nullptr;
    };
    // The pointers from take lead into the copy, so the controls must be read before the erase
    // that follows.
    d.popupControls = PopupControlsFrom(take("upButtons"), take("downButtons"), take("bar"), take("barBackground"),
                                        take("barThumbColour"));
    // The scroll control keys are not among the fields a user list knows, so they are taken out
    // before the remainder is read as one.
    for (const char* key : {"upButtons", "downButtons", "bar", "barBackground", "barThumbColour"}) list.erase(key);
    // The builder would silently reset these fields, so they are refused here. Refusing
    // "popupList" also keeps the nesting at one level. A "style" is accepted but the builder
    // replaces it with 0.
    for (const char* key : {"address", "visibility", "enable", "popupList"})
      if (list.contains(key)) throw std::invalid_argument(std::string("kq3 description: userList popupList: unknown field \"") + key + "\"");
    d.popupList.push_back(UserListDescFrom(list, addressFrom, visibilityFrom, enableFrom));
  }
  return d;
}

}  // namespace

EngineObject UserListFrom(const nlohmann::json& j, ObjAddress (*addressFrom)(const nlohmann::json&, std::string_view),
                          VisibilityDef (*visibilityFrom)(const nlohmann::json&),
                          EnableDef (*enableFrom)(const nlohmann::json&)) {
  return UserListObject(UserListDescFrom(j, addressFrom, visibilityFrom, enableFrom));
}

}  // namespace kq3w
