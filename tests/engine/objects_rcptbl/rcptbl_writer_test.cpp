// The writer's "recipeTable" key against its C++ description: the same configuration bytes and
// reads, and unknown fields refused.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "kq3_obj_rcptbl.h"

namespace {

// Address resolver handed to RecipeTableFrom. It ignores its second argument and builds the
// address from the two JSON keys alone; at() throws if either is absent.
kq3w::ObjAddress Word(const nlohmann::json& j, std::string_view) {
  kq3w::ObjAddress a;
  a.devType = j.at("devType").get<uint16_t>();
  a.address = j.at("address").get<uint32_t>();
  return a;
}

// Builds the same table twice, from JSON through RecipeTableFrom and from a filled descriptor
// through RecipeTableObject, so every value below has to appear in both.
TEST(RecipeTableWriter, JsonGivesTheDescribedConfiguration) {
  const nlohmann::json j = nlohmann::json::parse(R"({
    "rect": [10, 20, 309, 219], "table": [12, 22, 307, 217], "block": 3, "mode": 1, "recipes": 12,
    "rowsPerPage": 5, "rowHeight": 22, "headerHeight": 18, "flags": 12, "fonts": [1, 2, 0, 9, 1, 1],
    "firstRecipeX": 100, "recipeColumnWidth": 70, "recipeColumnsShown": 3, "columnsPerPage": 3,
    "headerText": 7, "fontRecord": [1, 2, 3, 4],
    "columns": [{"x": 60, "width": 50, "colour": 31, "field": 2, "word": 4, "format": [7, 23, 0, 0, 0, 0, 8, 0],
                 "text": 9}],
    "current": {"devType": 7, "address": 3}})");
  const kq3w::EngineObject o = kq3w::RecipeTableFrom(j, Word);
  kq3w::RecipeTableObjDesc d;
  d.rect = {10, 20, 309, 219};
  d.table = std::array<int32_t, 4>{12, 22, 307, 217};
  d.block = 3, d.mode = 1, d.recipes = 12, d.rowsPerPage = 5, d.rowHeight = 22, d.headerHeight = 18, d.flags = 12;
  d.fonts = {1, 2, 0, 9, 1, 1};
  d.firstRecipeX = 100, d.recipeColumnWidth = 70, d.recipeColumnsShown = 3, d.columnsPerPage = 3;
  d.headerText = 7, d.fontRecord = {1, 2, 3, 4};
  kq3w::RecipeTableColumn c;
  c.x = 60, c.width = 50, c.colour = 31, c.field = 2, c.word = 4, c.format = {7, 23, 0, 0, 0, 0, 8, 0}, c.text = 9;
  d.columns = {c};
  d.current.devType = 7, d.current.address = 3;
  const kq3w::EngineObject want = kq3w::RecipeTableObject(d);
  EXPECT_EQ(o.type, 66);
  // Equality only shows that the two paths agree; the literal offsets below pin the layout itself.
  EXPECT_EQ(o.config, want.config);
  // 140 fixed bytes, one 40-byte column and a 4-byte font record make 184. ASSERT stops the test
  // here because the lines below index as far as byte 180.
  ASSERT_EQ(o.config.size(), 140u + 40u + 4u);
  EXPECT_EQ(o.config[95], 3);                      // the descriptors' block follows the memory block
  EXPECT_EQ(o.config[140 + 28], 60);               // the cell edges default to the column's x ...
  EXPECT_EQ(o.config[140 + 32], 110);              // ... and x + width
  EXPECT_EQ(o.config[184 - 4], 1);                 // the font record behind the columns
  ASSERT_EQ(o.needs.reads.size(), 1u);
  EXPECT_EQ(o.needs.reads[0].event, 1);
  EXPECT_EQ(o.needs.reads[0].address.address, 3u);
  // Byte 92 is also where Make in recipe_table_test.cpp writes the object's index before Init.
  EXPECT_EQ(o.needs.ownIndexAt, 92u);
  // Works on a copy, so j stays valid for the next case; the misspelt key sits inside a column,
  // not at the top level.
  nlohmann::json bad = j;
  bad["columns"][0]["colur"] = 1;
  EXPECT_THROW(kq3w::RecipeTableFrom(bad, Word), std::invalid_argument);
  // Starts again from j, otherwise the leftover "colur" could cause the throw instead of the
  // missing "current".
  bad = j;
  bad.erase("current");
  EXPECT_THROW(kq3w::RecipeTableFrom(bad, Word), std::invalid_argument);
}

}  // namespace
