#pragma once
// The choice objects as objects of a screen: the toggle switch (type 22), the multi-state switch
// (type 57), the option list (type 24, key-bound type 60) with its list style record and value
// table, and the radio buttons (type 29); from the JSON keys "toggleSwitch",
// "multiStateSwitch", "optionList", "optionListHotkey" and "radioButtons".
#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "kq3_engine.h"
#include "kq3_obj_bit.h"

namespace kq3w {

struct ToggleSwitchDesc {
  std::array<int32_t, 4> rect{0, 0, 99, 39};
  std::optional<std::array<int32_t, 4>> touch;  // empty: the rectangle
  ObjFrameBlock frame;
  uint8_t holdTime = 0, confirmKind = 0, stackFlags = 0, loginLevel = 0;
  uint8_t actionWidth = 0, actionBit = 0, bitKind = 0, shownBit = 0;
  uint16_t options = 0, label = 0;
  ObjAddress address;  // written and read back
  std::array<uint32_t, 2> shapes{}, macros{};
  std::optional<VisibilityDef> visibility;
  std::optional<EnableDef> enable;
};

struct SegmentDef {
  std::array<int32_t, 4> rect{};
  uint32_t shape = 0;
};

struct MultiStateSwitchDesc {
  std::array<int32_t, 4> rect{0, 0, 199, 39};
  ObjFrameBlock frame;
  uint16_t separatorColour = 0, currentBack = 0, currentText = 0xFFFF, options = 0, label = 0;
  uint8_t holdTime = 0, dataType = 0, direction = 0, kind = 1;
  ObjAddress address;
  std::vector<SegmentDef> segments;
  std::vector<uint32_t> table;  // kind 3
  std::optional<VisibilityDef> visibility;
  std::optional<EnableDef> enable;
};

// The list style record: colours, row height, the drop box's arrow button and the grid.
struct ListStyleDef {
  uint16_t colourA = 0, colourB = 0xFFFF, rowHeight = 20;
  std::array<int32_t, 4> buttonRect{};
  std::array<uint32_t, 3> buttonWords{};
  int32_t cellHeight = 0, cellWidth = 0, rows = 0, columns = 0;
  std::array<int32_t, 4> popupRect{};  // the drop box's list size in the grid layout
};

// The scroll controls of a list pop-up's list: up and down scroll buttons (type-28
// configurations of one button each) and a scroll bar, linked to the list by the writer.
struct PopupControlsDef {
  std::vector<uint8_t> upButtons, downButtons;  // all three or none
  std::optional<std::array<int32_t, 4>> bar;
  uint16_t barBackground = 0xC618;
  uint32_t barThumbColour = 0;
  bool Any() const { return !upButtons.empty() || !downButtons.empty() || bar.has_value(); }
};
// A list part (a configuration of at most 512 bytes) followed by its controls, 748 bytes, as the
// list pop-up reads them.
std::vector<uint8_t> PopupListLayout(std::vector<uint8_t> part, const PopupControlsDef& controls);
// The controls from the JSON values of the keys "upButtons", "downButtons" (scroll-button
// descriptions), "bar" (a rectangle), "barBackground" and "barThumbColour"; null: absent.
PopupControlsDef PopupControlsFrom(const nlohmann::json* up, const nlohmann::json* down, const nlohmann::json* bar,
                                   const nlohmann::json* background, const nlohmann::json* thumb);
constexpr size_t POPUP_LIST_LAYOUT_BYTES = 748;

// The list that the pop-up of a drop box (styles 2 and 3) shows: a style-1 list of the same items
// on the pop-up (pop-up-relative coordinates) and its scroll controls.
struct PopupListDef {
  std::array<int32_t, 4> rect{}, listRect{};
  ObjFrameBlock frame;
  uint16_t options = 0;
  ListStyleDef listStyle;
  PopupControlsDef controls;
};

struct OptionListDesc {
  bool hotkey = false;
  std::array<int32_t, 4> rect{0, 0, 199, 39};
  ObjFrameBlock frame;  // the low half of its spare word is the grid line colour
  uint8_t kind = 1, holdTime = 0, log = 0, dataType = 0, style = 0, stackFlags = 0, cellAlign = 0;
  uint8_t actionWidth = 0, actionBit = 0;
  uint16_t options = 0, label = 0;
  std::array<int32_t, 4> listRect{};
  ObjAddress address;
  std::optional<ObjAddress> writeAction;
  std::vector<uint32_t> items;  // shapes (style 0) or text ids
  ListStyleDef listStyle;
  std::vector<uint32_t> table;
  std::optional<VisibilityDef> visibility;
  std::optional<EnableDef> enable;
  std::optional<uint16_t> key;
  std::optional<PopupListDef> popup;  // styles 2 and 3
};

struct RadioItemDef {
  std::array<int32_t, 4> rect{}, indicator{};
  std::array<uint32_t, 3> indicatorWords{};
  uint32_t shape = 0;
};

struct RadioButtonsDesc {
  std::array<int32_t, 4> rect{0, 0, 199, 99};
  uint16_t frameStyle = 0, lineColour = 0, bandColour = 0, colour1 = 0, colour2 = 0xFFFF, options = 0, label = 0;
  uint8_t holdTime = 0, dataType = 0, kind = 1, actionWidth = 0, actionBit = 0;
  ObjAddress address;
  std::optional<ObjAddress> writeAction;
  std::vector<RadioItemDef> items;
  std::vector<uint32_t> table;
  std::optional<VisibilityDef> visibility;
  std::optional<EnableDef> enable;
};

EngineObject ToggleSwitchObject(const ToggleSwitchDesc& d);
EngineObject MultiStateSwitchObject(const MultiStateSwitchDesc& d);
EngineObject OptionListObject(const OptionListDesc& d);
EngineObject RadioButtonsObject(const RadioButtonsDesc& d);

// The key of one of the choice objects present in an object, or empty; its object.
std::string_view ChoiceObjectKeyOf(const nlohmann::json& object);
EngineObject ChoiceObjectFrom(std::string_view key, const nlohmann::json& j);

}  // namespace kq3w
