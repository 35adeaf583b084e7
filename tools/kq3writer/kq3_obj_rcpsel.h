#pragma once
// The recipe selector (type 65) as an object of a screen: its configuration, the read that
// brings the block's current record, and the room of its text slots and sort index.
#include <array>
#include <cstdint>
#include <optional>

#include "kq3_engine.h"
#include "kq3_obj_choice.h"

namespace kq3w {

struct RecipeSelectorObjDesc {
  std::array<int32_t, 4> rect{0, 0, 199, 99};
  std::optional<std::array<int32_t, 4>> frame, textRect;  // empty: the rectangle
  std::array<uint32_t, 3> frameStyle{1, 0, 0}, buttonStyle{1, 0, 0};
  std::array<int32_t, 4> button{0, 0, 0, 0};
  int32_t nameTop = 0;
  uint8_t sorted = 0, mode = 0;
  // Names through the glyph font (bit 0, 16-bit names): the default model draws no 8-bit names.
  uint16_t flags = 0x1;
  uint8_t block = 0, logKind = 0, tableFont = 0, glyphFont = 0;
  uint16_t field = 0, slotWidth = 24, items = 0;
  uint16_t font = 0, colourA = 0, colourB = 0xFFFF, lineHeight = 20;
  uint16_t buttonFill = 0xC618;
  std::optional<uint16_t> memBlock;  // empty: the block above
  ObjAddress current;                // the block's current record (16-bit)
  std::optional<VisibilityDef> visibility;
  std::optional<EnableDef> enable;
  // Modes 1 and 3: the list (mode 0, pop-up-relative) that the list pop-up shows, at most one,
  // and its scroll controls.
  std::vector<RecipeSelectorObjDesc> popupList;
  PopupControlsDef popupControls;
};

EngineObject RecipeSelectorObject(const RecipeSelectorObjDesc& d);

}  // namespace kq3w
