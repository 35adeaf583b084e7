#pragma once
// The recipe table (type 66): one recipe block's memory as a grid in three layouts: recipes by
// rows (mode 0), fields by rows with a column per recipe (mode 1), or the current recipe as a
// name and value form wrapping into page columns (mode 2). It scrolls both ways from its bars,
// keys and macros; selecting and editing cells come with the table's input.
#include <cstddef>
#include <cstdint>

#include "engine/core/obj_dispatch.h"
#include "engine/text/counted_text.h"

struct ScrRec;

constexpr uint16_t OBJ_RECIPE_TABLE_TYPE = OBJ_RECIPE_TABLE;
constexpr size_t RECIPE_TABLE_CONFIG_SIZE = 140;  // the fixed part; the column records follow
constexpr size_t RECIPE_TABLE_COLUMN_SIZE = 40;

struct RecipeTableState {
  uint8_t visible;
  uint8_t waiting;  // until the first current-record value
  uint8_t pad0;
  uint8_t cellSelected;  // the engine's cancel clears byte 3
  int32_t offset;        // mode 0: pixels added to every column x (0 or negative)
  int32_t firstRow;      // mode 0 first recipe, mode 1 first field row, mode 2 first field
  int32_t firstColumn;   // mode 0: the column at the left edge
  const uint8_t* fields;  // the block's field descriptors, null when none
  int32_t selRecipe;
  int32_t selColumn;  // mode 0 column (-1 the whole row); modes 1 and 2 the field
  int32_t firstRecipeColumn;
  const uint8_t* vBarCfg;
  uint8_t* vBarState;
  const uint8_t* hBarCfg;
  uint8_t* hBarState;
  int16_t last;  // the last current-record value, -1 after screen open
  // Behind the fixed fields: what Init found usable of the project's numbers.
  uint16_t fieldCount;      // descriptors that lie inside the project
  uint16_t columns;         // column records that lie inside the project
  const uint8_t* fontRec;   // the font record behind the columns, null when outside
};
static_assert(offsetof(RecipeTableState, cellSelected) == 3, "the keypad's cancel clears byte 3");

// "%d" of the value as a counted text (count first).
void IntToCountedText(int32_t value, CountedText out);

// The recipes the table shows: byte 98 cut to the memory block's records.
int32_t RecipeTableRecipes(const uint8_t* cfg);

void Init_RecipeTable(const uint8_t* cfg, uint8_t* state);
void Draw_RecipeTable(const uint8_t* cfg, uint8_t* state, uint32_t flags);
void DrawRows_RecipeTable(const uint8_t* cfg, uint8_t* state, uint32_t flags);
void DrawColumns_RecipeTable(const uint8_t* cfg, uint8_t* state, uint32_t flags);
void DrawForm_RecipeTable(const uint8_t* cfg, uint8_t* state, uint32_t flags);
// One cell of recipe `recipe` in column (field) `column`, at its place on the current page.
void DrawCell_RecipeTable(const uint8_t* cfg, uint8_t* state, int32_t recipe, int32_t column, bool highlighted);
const PanelRect* GetRect_RecipeTable(const uint8_t* cfg, uint8_t* state);
const PanelRect* GetTouchRect_RecipeTable(const uint8_t* cfg, uint8_t* state);
int32_t Notify_RecipeTable(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
int32_t TouchDown_RecipeTable(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchUp_RecipeTable(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
// Enter of the keypad on the selected cell: 0 stored, -1 refused, or the parser's code.
int CommitInput_RecipeTable(ScrRec* r, const uint8_t* cfg, uint8_t* state);
// The system text dialog's reply for a 16-bit text cell; 0.
int ApplyDialogText_RecipeTable(ScrRec* r, const uint8_t* cfg, uint8_t* state, const char16_t* text);
int32_t TouchMove_RecipeTable(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
void Scroll_RecipeTable(int32_t command, const uint8_t* cfg, uint8_t* state, int32_t position);
void BindScrollBar_RecipeTable(const uint8_t* barCfg, uint8_t* barState);

void RegisterRecipeTable();
