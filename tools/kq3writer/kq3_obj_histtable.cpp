// The history data table's configuration and its object.
#include "kq3_obj_histtable.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "kq3_json_fields.h"
#include "kq3_obj_needs.h"

namespace kq3w {

namespace {

// Column i starts at kHead + kColumn * i, so column 2 is at 304. The builder and
// HistDataTableObject both compute positions from these two values, and the texts begin right
// behind the last column.
constexpr size_t kHead = 184, kColumn = 60;
// Access flags for the device list: kRead marks a device the table takes a value from, kWrite one
// it sets.
constexpr uint8_t kRead = 0x80, kWrite = 0x40;

// A text behind the record: its 16-bit length, then the characters; the field at `field` gets
// its pool offset.
void AddText(std::vector<uint8_t>& c, std::vector<std::pair<size_t, size_t>>* self, size_t field,
             const std::u16string& text) {
  // The text goes at the current end of c, so its position is known before c grows.
  const size_t at = c.size();
  c.resize(at + 2 + 2 * text.size(), 0);
  PutField(c, at, uint16_t(text.size()));
  for (size_t k = 0; k < text.size(); ++k) PutField(c, at + 2 + 2 * k, uint16_t(text[k]));
  // The field's own bytes stay zero here. The pair (position of the field, position of the text)
  // is the link between them, so with a null self the text is in c but nothing refers to it.
  if (self) self->push_back({field, at});
}

// Kind 14: per language a run of `count` offsets; kind 15: per language `count` sorted pairs.
uint16_t AddTextTable(std::vector<uint8_t>& c, std::vector<std::pair<size_t, size_t>>* self, size_t colAt,
                      const HistTableColumnDef& col) {
  // A column without texts adds neither a table nor a link, and its count is 0.
  if (col.texts.empty()) return 0;
  const bool pairs = col.format.kind == 15;
  size_t count = 0;
  // Each language gets the same number of entries, that of the longest list, so an entry can be
  // found from the language and its index alone.
  for (const auto& lang : col.texts) count = std::max(count, lang.size());
  const size_t entry = pairs ? 8 : 4, table = c.size();
  // The whole table is reserved before any text is added, because AddText appends to the end of c.
  // Only offsets are kept, since growing c may move its storage and would leave pointers dangling.
  c.resize(table + col.texts.size() * count * entry, 0);
  // Offset 32 of the column is its text-table field; the link is recorded in the same way as for a
  // single text.
  if (self) self->push_back({colAt + 32, table});
  for (size_t l = 0; l < col.texts.size(); ++l) {
    // A copy, so that sorting leaves the caller's description as it was. Pairs with equal values
    // may end up in either order.
    auto lang = col.texts[l];
    if (pairs) std::sort(lang.begin(), lang.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t k = 0; k < count; ++k) {
      // Example for kind 14 with lists of 3 and 2 texts: count is 3 and the table takes 2 * 3 * 4
      // = 24 bytes. Language 1 starts at byte 12, and its absent third entry at byte 20 stays
      // zero.
      const size_t at = table + (l * count + k) * entry;
      if (k >= lang.size()) {
        if (pairs) PutField(c, at, uint32_t(0xFFFFFFFFu));  // padding sorts last
        continue;
      }
      if (pairs) PutField(c, at, lang[k].first);
      // For kind 15 the text's offset follows the 4-byte value, hence the + 4. For kind 14 the
      // value is not stored at all: the position in the list stands for it. An empty text gets no
      // link, so its offset field remains zero.
      if (!lang[k].second.empty()) AddText(c, self, at + (pairs ? 4 : 0), lang[k].second);
    }
  }
  return uint16_t(count);
}

}  // namespace

// Fills the head, then the column records, then appends the text tables. self collects the links
// from fields to texts and may be null when only the bytes are wanted.
std::vector<uint8_t> BuildHistDataTableConfig(const HistDataTableDesc& d, std::vector<std::pair<size_t, size_t>>* self) {
  // The fixed part is allocated in full at the start, so the columns can be written at their final
  // places and the first text table lands directly behind them. Two columns give 184 + 120 = 304
  // bytes.
  std::vector<uint8_t> c(kHead + kColumn * d.columns.size(), 0);
  PutField(c, 0, uint16_t(50));
  for (size_t k = 0; k < 4; ++k) PutField(c, 4 + 4 * k, d.rect[k]);
  for (size_t k = 0; k < 3; ++k) PutField(c, 20 + 4 * k, d.frame[k]);
  for (size_t k = 0; k < 4; ++k) PutField(c, 32 + 4 * k, d.area[k]);
  PutField(c, 48, d.rowColour);
  PutField(c, 50, d.headerColour);
  PutField(c, 52, d.headerTextColour);
  PutField(c, 54, d.dateColour);
  PutField(c, 56, d.gridColour);
  c[58] = d.rows, c[59] = d.header;
  PutField(c, 60, d.dataLogId);
  c[64] = d.valueFont;
  for (size_t k = 0; k < 5; ++k) c[65 + k] = d.kindFonts[k];
  PutField(c, 70, uint16_t(d.columns.size()));
  c[72] = d.dateShown, c[73] = d.dateFormat, c[74] = d.timeShown, c[75] = d.timeFormat;
  c[76] = d.gridH, c[77] = d.gridV, c[78] = d.textOffset;
  PutField(c, 86, d.dateWidth);
  PutField(c, 88, d.timeWidth);
  PutField(c, 90, d.dateX);
  PutField(c, 92, d.timeX);
  PutField(c, 94, d.headerTextY);
  PutField(c, 96, d.headerHeight);
  PutField(c, 98, d.rowHeight);
  PutField(c, 102, d.options);
  // A given totalWidth is a lower bound, not an override: a column that reaches further right
  // widens it. With totalWidth 0 and a last column at x = 160 of width 60, the result is 160 + 60
  // + 4 = 224.
  int32_t total = d.totalWidth;
  for (const HistTableColumnDef& col : d.columns) total = std::max(total, col.x + int32_t(col.width) + 4);
  // The area's edges are inclusive, hence the + 1: the default area from 4 to 395 gives 392.
  PutField(c, 104, d.visibleWidth ? d.visibleWidth : d.area[2] - d.area[0] + 1);
  PutField(c, 108, total);
  PutField(c, 112, d.rowNumberX);
  PutField(c, 114, d.rowNumberWidth);
  // 65535 means no device. These are the filter, condition, trigger and date-write fields, and
  // HistDataTableObject names the same offsets when an address is given.
  for (size_t at : {116, 118, 120, 130}) PutField(c, at, uint16_t(65535));
  PutField(c, 122, d.filterMask);
  PutField(c, 124, d.conditionCmd);
  PutField(c, 128, d.detailScreen);
  PutField(c, 132, d.recDateY);
  PutField(c, 140, d.recLabelX);
  PutField(c, 144, d.recLabelWidth);
  for (size_t k = 0; k < 4; ++k) PutField(c, 148 + 4 * k, d.recBox[k]);
  c[165] = d.recLines;
  PutField(c, 166, d.heldBytes);
  PutField(c, 172, d.dateHeader);
  PutField(c, 180, d.timeHeader);
  for (size_t i = 0; i < d.columns.size(); ++i) {
    const HistTableColumnDef& col = d.columns[i];
    const size_t at = kHead + kColumn * i;
    PutField(c, at, col.x);
    PutField(c, at + 4, col.width);
    PutField(c, at + 6, col.colour);
    PutField(c, at + 8, col.channel);
    PutField(c, at + 10, col.offset);
    c[at + 13] = col.wide;
    PutNumFormat(c, at + 16, col.format);
    PutField(c, at + 28, col.header);
    PutField(c, at + 36, col.flags);
    PutField(c, at + 38, col.highColour);
    PutField(c, at + 40, col.lowColour);
    // The five device fields of a column (high, low, max, min, avg), preset to no device like
    // those in the head.
    for (size_t f = 42; f <= 50; f += 2) PutField(c, at + f, uint16_t(65535));
    PutField(c, at + 52, col.high);
    PutField(c, at + 56, col.low);
  }
  // A second pass, because the texts must lie behind all the columns. The count returned for each
  // column goes to its offset 14.
  for (size_t i = 0; i < d.columns.size(); ++i) {
    const size_t at = kHead + kColumn * i;
    PutField(c, at + 14, AddTextTable(c, self, at, d.columns[i]));
  }
  return c;
}

// Pairs the bytes from the builder with what they still need: text links in selfTexts, device
// fields in needs.descs. Each position given here must match the field the builder preset to
// 65535.
EngineObject HistDataTableObject(const HistDataTableDesc& d) {
  EngineObject o;
  o.type = 50;
  o.config = BuildHistDataTableConfig(d, &o.selfTexts);
  ObjNeeds& n = o.needs;
  n.ownIndexAt = 100;
  if (d.filterAddress) n.descs.push_back({116, *d.filterAddress, kRead});
  if (d.conditionAddress) n.descs.push_back({118, *d.conditionAddress, kWrite});
  // The trigger is listed twice: as a device to write through the field at 120, and as a read
  // whose length ReadBytes derives from the address.
  if (d.triggerAddress) {
    n.descs.push_back({120, *d.triggerAddress, kWrite});
    n.reads.push_back({*d.triggerAddress, 6, ReadBytes(*d.triggerAddress)});
  }
  if (d.dateWriteAddress) n.descs.push_back({130, *d.dateWriteAddress, kWrite});
  for (size_t i = 0; i < d.columns.size(); ++i) {
    const HistTableColumnDef& col = d.columns[i];
    // at is the start of this column's record, computed as in the builder, so the device positions
    // are offsets into the whole configuration.
    const size_t at = kHead + kColumn * i;
    if (col.highAddress) n.descs.push_back({at + 42, *col.highAddress, kRead});
    if (col.lowAddress) n.descs.push_back({at + 44, *col.lowAddress, kRead});
    if (col.maxAddress) n.descs.push_back({at + 46, *col.maxAddress, kWrite});
    if (col.minAddress) n.descs.push_back({at + 48, *col.minAddress, kWrite});
    if (col.avgAddress) n.descs.push_back({at + 50, *col.avgAddress, kWrite});
  }
  if (d.visibility) NeedVisibility(n, 80, *d.visibility);
  n.stateBytes = 512;
  return o;
}

namespace {

using jsonf::Get;
using jsonf::GetList;
using jsonf::Known;

std::u16string Text16(const nlohmann::json& j) {
  std::u16string out;
  for (unsigned char ch : j.get<std::string>()) out.push_back(char16_t(ch));
  return out;
}

// A missing key gives an empty optional, so no device is registered and the field keeps 65535. The
// key doubles as the place name handed to parse.
std::optional<ObjAddress> Address(const nlohmann::json& j, const char* key, ObjAddressParser parse) {
  if (!j.contains(key)) return std::nullopt;
  return parse(j.at(key), key);
}

NumFormatRec FormatFrom(const nlohmann::json& j) {
  Known(j, "format", {"dataType", "kind", "font", "zero", "digits", "fraction", "width", "intDigits"});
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

HistTableColumnDef ColumnFrom(const nlohmann::json& j, ObjAddressParser parse) {
  Known(j, "histDataTable column",
        {"x", "width", "colour", "channel", "offset", "wide", "format", "header", "flags", "highColour", "lowColour",
         "high", "low", "highAddress", "lowAddress", "maxAddress", "minAddress", "avgAddress", "texts"});
  HistTableColumnDef c;
  Get(j, "x", &c.x);
  Get(j, "width", &c.width);
  Get(j, "colour", &c.colour);
  Get(j, "channel", &c.channel);
  Get(j, "offset", &c.offset);
  Get(j, "wide", &c.wide);
  if (j.contains("format")) c.format = FormatFrom(j.at("format"));
  Get(j, "header", &c.header);
  Get(j, "flags", &c.flags);
  Get(j, "highColour", &c.highColour);
  Get(j, "lowColour", &c.lowColour);
  Get(j, "high", &c.high);
  Get(j, "low", &c.low);
  c.highAddress = Address(j, "highAddress", parse);
  c.lowAddress = Address(j, "lowAddress", parse);
  c.maxAddress = Address(j, "maxAddress", parse);
  c.minAddress = Address(j, "minAddress", parse);
  c.avgAddress = Address(j, "avgAddress", parse);
  // texts: per language a list of [value, "text"] pairs (kind 15) or of texts (kind 14).
  if (j.contains("texts")) {
    for (const auto& lang : j.at("texts")) {
      std::vector<std::pair<uint32_t, std::u16string>> l;
      // k counts the entries of this language, pairs included, and serves as the value of a plain
      // text. ["off", "on"] becomes (0, off), (1, on), while in [[5, "a"], "b"] the text b gets
      // value 1, not 6.
      uint32_t k = 0;
      for (const auto& e : lang) {
        if (e.is_array() && e.size() == 2) l.push_back({e[0].get<uint32_t>(), Text16(e[1])});
        else if (e.is_string()) l.push_back({k, Text16(e)});
        else jsonf::Fail("histDataTable texts", "expected a text or a [value, text] pair");
        ++k;
      }
      c.texts.push_back(l);
    }
  }
  return c;
}

}  // namespace

EngineObject HistDataTableFrom(const nlohmann::json& j, ObjAddressParser parse) {
  // This list and the reads below must be kept in step: a new field needs its name here as well as
  // its own read.
  Known(j, "histDataTable",
        {"rect", "area", "frame", "rowColour", "headerColour", "headerTextColour", "dateColour", "gridColour", "rows",
         "header", "dataLogId", "valueFont", "kindFonts", "dateShown", "dateFormat", "timeShown", "timeFormat",
         "gridH", "gridV", "textOffset", "dateWidth", "timeWidth", "dateX", "timeX", "headerTextY", "headerHeight",
         "rowHeight", "options", "visibleWidth", "totalWidth", "rowNumberX", "rowNumberWidth", "filterMask",
         "detailScreen", "conditionCmd", "filterAddress", "conditionAddress", "triggerAddress", "dateWriteAddress",
         "recDateY", "recLabelX", "recLabelWidth", "recBox", "recLines", "heldBytes", "dateHeader", "timeHeader",
         "columns"});
  HistDataTableDesc d;
  GetList(j, "rect", &d.rect);
  GetList(j, "area", &d.area);
  GetList(j, "frame", &d.frame);
  Get(j, "rowColour", &d.rowColour);
  Get(j, "headerColour", &d.headerColour);
  Get(j, "headerTextColour", &d.headerTextColour);
  Get(j, "dateColour", &d.dateColour);
  Get(j, "gridColour", &d.gridColour);
  Get(j, "rows", &d.rows);
  Get(j, "header", &d.header);
  Get(j, "dataLogId", &d.dataLogId);
  Get(j, "valueFont", &d.valueFont);
  GetList(j, "kindFonts", &d.kindFonts);
  Get(j, "dateShown", &d.dateShown);
  Get(j, "dateFormat", &d.dateFormat);
  Get(j, "timeShown", &d.timeShown);
  Get(j, "timeFormat", &d.timeFormat);
  Get(j, "gridH", &d.gridH);
  Get(j, "gridV", &d.gridV);
  Get(j, "textOffset", &d.textOffset);
  Get(j, "dateWidth", &d.dateWidth);
  Get(j, "timeWidth", &d.timeWidth);
  Get(j, "dateX", &d.dateX);
  Get(j, "timeX", &d.timeX);
  Get(j, "headerTextY", &d.headerTextY);
  Get(j, "headerHeight", &d.headerHeight);
  Get(j, "rowHeight", &d.rowHeight);
  Get(j, "options", &d.options);
  Get(j, "visibleWidth", &d.visibleWidth);
  Get(j, "totalWidth", &d.totalWidth);
  Get(j, "rowNumberX", &d.rowNumberX);
  Get(j, "rowNumberWidth", &d.rowNumberWidth);
  Get(j, "filterMask", &d.filterMask);
  Get(j, "detailScreen", &d.detailScreen);
  Get(j, "conditionCmd", &d.conditionCmd);
  d.filterAddress = Address(j, "filterAddress", parse);
  d.conditionAddress = Address(j, "conditionAddress", parse);
  d.triggerAddress = Address(j, "triggerAddress", parse);
  d.dateWriteAddress = Address(j, "dateWriteAddress", parse);
  Get(j, "recDateY", &d.recDateY);
  Get(j, "recLabelX", &d.recLabelX);
  Get(j, "recLabelWidth", &d.recLabelWidth);
  GetList(j, "recBox", &d.recBox);
  Get(j, "recLines", &d.recLines);
  Get(j, "heldBytes", &d.heldBytes);
  Get(j, "dateHeader", &d.dateHeader);
  Get(j, "timeHeader", &d.timeHeader);
  // The order in the JSON list is the order of the records, so the first column ends up at offset
  // 184.
  if (j.contains("columns"))
    for (const auto& col : j.at("columns")) d.columns.push_back(ColumnFrom(col, parse));
  return HistDataTableObject(d);
}

}  // namespace kq3w
