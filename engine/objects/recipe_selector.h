#pragma once
// The recipe selector (type 65): the recipes of one block by name, as a list (optionally sorted),
// a drop-down box or a name box; the operator's choice becomes the block's current record.
#include <cstddef>
#include <cstdint>

#include "engine/core/triggers.h"

struct ScrRec;

constexpr uint16_t OBJ_RECIPE_SELECTOR_TYPE = 65;
constexpr size_t RECIPE_SELECTOR_CONFIG_SIZE = 156;

struct RecipeSelectorState {
  uint8_t visible;
  uint8_t touch;    // 0 none, 1 line or box, 2 drop button
  uint8_t pending;  // name input pending (cleared by the engine's cancel)
  uint8_t pad0;
  EnableState enable;
  uint8_t waiting;
  uint8_t limit;  // 255 or 127
  uint16_t last;
  const uint8_t* barCfg;
  uint8_t* barState;
  uint16_t selection;  // list position (mode 0) or record (modes 1-3); 65535 none
  uint16_t top;
  const uint8_t* blockCfg;
  const uint8_t* field;  // the name field's descriptor, null when the project gives none
  char format[6];
  uint16_t* sortIndex;
  // Behind the Part's fields: what Init found usable.
  uint16_t items;     // list items that exist and fit the state area
  uint16_t slotUnits; // units of one text slot (its width plus the terminator)
  uint16_t* slots;
};
static_assert(offsetof(RecipeSelectorState, pending) == 2, "the keypad's cancel clears byte 2");

// Bytes of state an object of `items` items and text slots of `slotWidth` characters needs.
size_t RecipeSelectorStateBytes(uint32_t items, uint32_t slotWidth);

void Init_RecipeSelector(const uint8_t* cfg, uint8_t* state);
void Draw_RecipeSelector(const uint8_t* cfg, uint8_t* state, uint32_t flags);
int32_t Notify_RecipeSelector(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
int32_t Tick_RecipeSelector(const uint8_t* cfg, uint8_t* state, uint32_t flags);
int32_t TouchDown_RecipeSelector(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchUp_RecipeSelector(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchMove_RecipeSelector(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
void Scroll_RecipeSelector(int32_t command, const uint8_t* cfg, uint8_t* state, int32_t position);
void BindScrollBar_RecipeSelector(const uint8_t* barCfg, uint8_t* barState);
int CommitInput_RecipeSelector(ScrRec* r, const uint8_t* cfg, uint8_t* state);
int ApplyDialogText_RecipeSelector(ScrRec* r, const uint8_t* cfg, uint8_t* state, const char16_t* text);
// The text of item slot i (list position), null outside; for tests and the popup.
const uint16_t* RecipeSelectorItemText(const uint8_t* state, uint32_t i);

void RegisterRecipeSelector();
