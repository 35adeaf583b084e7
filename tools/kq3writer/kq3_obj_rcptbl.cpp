/*
 * Builds the engine object of a recipe table, either from a filled description or from its JSON
 * form. RecipeTableFrom checks the keys, copies the given ones over the description's defaults and
 * hands the result to RecipeTableObject, which lays out one byte record: 140 fixed bytes, 40 bytes
 * per column, then the font record. Beside the record the object carries its needs: where its own
 * index belongs, the read of the current record, an optional visibility and the state room.
 */
#include "kq3_obj_rcptbl.h"

#include <nlohmann/json.hpp>

#include "kq3_json_fields.h"

namespace kq3w {

namespace {

constexpr uint16_t kRecipeTable = 66;
constexpr size_t kFixed = 140, kColumn = 40;
constexpr uint32_t kStateBytes = 128;  // the typed state with room

}  // namespace

// Fallbacks that depend on another field (table, visibleWidth, fieldBlock, cell edges) are
// resolved here and not while parsing, so a description filled in code gets them as well.
EngineObject RecipeTableObject(const RecipeTableObjDesc& d) {
  EngineObject o;
  o.type = kRecipeTable;
  // Zero-filled at its final size, since the lines below write only some bytes; 60 to 63 and 74,
  // for instance, are not set here. Two columns and a 10-byte font record make 140 + 80 + 10 = 230
  // bytes.
  o.config.assign(kFixed + kColumn * d.columns.size() + d.fontRecord.size(), 0);
  std::vector<uint8_t>& c = o.config;
  PutField(c, 0, o.type);
  const std::array<int32_t, 4> table = d.table.value_or(d.rect);
  for (size_t k = 0; k < 4; ++k) PutField(c, 4 + 4 * k, d.rect[k]), PutField(c, 32 + 4 * k, table[k]);
  for (size_t k = 0; k < 3; ++k) PutField(c, 20 + 4 * k, d.frameStyle[k]);
  PutField(c, 48, d.cellBg), PutField(c, 50, d.bandBg), PutField(c, 52, d.labelColour);
  PutField(c, 54, d.numberColour), PutField(c, 56, d.gridColour);
  c[58] = d.block, c[59] = d.grid;
  for (size_t k = 0; k < 6; ++k) c[64 + k] = d.fonts[k];
  c[72] = d.separators, c[73] = d.textTop, c[75] = d.rowsPerPage;
  PutField(c, 82, d.numberWidth), PutField(c, 86, d.headerY), PutField(c, 88, d.headerHeight);
  PutField(c, 90, d.rowHeight);
  c[94] = d.flags, c[95] = d.fieldBlock.value_or(d.block), c[97] = d.mode;
  PutField(c, 98, d.recipes);
  // Edges are inclusive, hence the + 1: the default rectangle runs from 0 to 299 and gives 300.
  PutField(c, 100, d.visibleWidth ? d.visibleWidth : table[2] - table[0] + 1);
  PutField(c, 108, d.nameWidth);
  PutField(c, 110, uint16_t(d.columns.size()));
  PutField(c, 112, d.firstRecipeX), PutField(c, 116, d.recipeColumnWidth), PutField(c, 120, d.recipeColumnsShown);
  PutField(c, 124, d.columnsPerPage), PutField(c, 128, d.pageColumnWidth), PutField(c, 136, d.headerText);
  for (size_t i = 0; i < d.columns.size(); ++i) {
    const RecipeTableColumn& k = d.columns[i];
    const size_t at = kFixed + kColumn * i;
    PutField(c, at, k.x), PutField(c, at + 4, k.width), PutField(c, at + 6, k.colour);
    PutField(c, at + 8, k.field), PutField(c, at + 10, k.word);
    for (size_t b = 0; b < 8; ++b) c[at + 12 + b] = k.format[b];
    PutField(c, at + 24, k.text);
    // One nonzero edge is enough to take both as given: 0 and 50 stay 0 and 50. With both zero the
    // cell spans the column, so x 10 and width 60 give 10 and 70.
    const bool edges = k.cellLeft || k.cellRight;
    PutField(c, at + 28, edges ? k.cellLeft : k.x);
    PutField(c, at + 32, edges ? k.cellRight : k.x + int32_t(k.width));
  }
  // Must start right behind the last column record, in the room reserved above; an empty font
  // record copies nothing.
  std::copy(d.fontRecord.begin(), d.fontRecord.end(), c.begin() + long(kFixed + kColumn * d.columns.size()));
  ObjNeeds& n = o.needs;
  n.ownIndexAt = 92;
  n.reads.push_back({d.current, 1, 2});
  if (d.visibility) NeedVisibility(n, 76, *d.visibility);
  n.stateBytes = kStateBytes;
  return o;
}

EngineObject RecipeTableFrom(const nlohmann::json& j, ObjAddressParser address) {
  using namespace jsonf;
  Known(j, "recipeTable",
        {"rect", "table", "frameStyle", "cellBg", "bandBg", "labelColour", "numberColour", "gridColour", "block",
         "grid", "fonts", "separators", "textTop", "rowsPerPage", "numberWidth", "headerY", "headerHeight",
         "rowHeight", "flags", "mode", "fieldBlock", "recipes", "nameWidth", "visibleWidth", "firstRecipeX",
         "recipeColumnWidth", "recipeColumnsShown", "columnsPerPage", "pageColumnWidth", "headerText", "columns",
         "fontRecord", "current"});
  RecipeTableObjDesc d;
  GetList(j, "rect", &d.rect);
  d.table = OptRect(j, "table");
  GetList(j, "frameStyle", &d.frameStyle);
  Get(j, "cellBg", &d.cellBg), Get(j, "bandBg", &d.bandBg), Get(j, "labelColour", &d.labelColour);
  Get(j, "numberColour", &d.numberColour), Get(j, "gridColour", &d.gridColour);
  Get(j, "block", &d.block), Get(j, "grid", &d.grid);
  GetList(j, "fonts", &d.fonts);
  Get(j, "separators", &d.separators), Get(j, "textTop", &d.textTop), Get(j, "rowsPerPage", &d.rowsPerPage);
  Get(j, "numberWidth", &d.numberWidth), Get(j, "headerY", &d.headerY), Get(j, "headerHeight", &d.headerHeight);
  Get(j, "rowHeight", &d.rowHeight), Get(j, "flags", &d.flags), Get(j, "mode", &d.mode);
  // Read only when present, so that an absent key leaves the optional empty and the builder falls
  // back to block.
  if (j.contains("fieldBlock")) d.fieldBlock = j.at("fieldBlock").get<uint8_t>();
  Get(j, "recipes", &d.recipes), Get(j, "nameWidth", &d.nameWidth), Get(j, "visibleWidth", &d.visibleWidth);
  Get(j, "firstRecipeX", &d.firstRecipeX), Get(j, "recipeColumnWidth", &d.recipeColumnWidth);
  Get(j, "recipeColumnsShown", &d.recipeColumnsShown), Get(j, "columnsPerPage", &d.columnsPerPage);
  Get(j, "pageColumnWidth", &d.pageColumnWidth), Get(j, "headerText", &d.headerText);
  if (j.contains("columns")) {
    if (!j.at("columns").is_array()) Fail("recipeTable", "\"columns\" must be an array");
    for (const nlohmann::json& k : j.at("columns")) {
      Known(k, "recipeTable column",
            {"x", "width", "colour", "field", "word", "format", "text", "cellLeft", "cellRight"});
      RecipeTableColumn col;
      Get(k, "x", &col.x), Get(k, "width", &col.width), Get(k, "colour", &col.colour);
      Get(k, "field", &col.field), Get(k, "word", &col.word), GetList(k, "format", &col.format);
      Get(k, "text", &col.text), Get(k, "cellLeft", &col.cellLeft), Get(k, "cellRight", &col.cellRight);
      d.columns.push_back(col);
    }
  }
  Get(j, "fontRecord", &d.fontRecord);
  // There is no default for this one: the object's read is made from it.
  if (!j.contains("current")) Fail("recipeTable", "expected the address of the block's current record");
  d.current = address(j.at("current"), "recipeTable current");
  return RecipeTableObject(d);
}

}  // namespace kq3w
