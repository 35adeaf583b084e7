#pragma once
// The service objects: the station table (type 18), its rows over the stations of one link,
// and the drop-down user list (type 86). JSON keys "stationTable", "userList".
#include <array>
#include <cstdint>
#include <string_view>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <vector>

#include "kq3_engine.h"
#include "kq3_obj_choice.h"
#include "kq3_obj_needs.h"

namespace kq3w {

struct StationRowDesc {
  uint8_t station = 0;  // the station of a link without a station list
  uint32_t label = 0;   // text id
};

struct StationTableDesc {
  std::array<int32_t, 4> rect{0, 0, 599, 239};
  std::optional<std::array<int32_t, 4>> area;  // empty: the rectangle inset by 2
  std::array<uint32_t, 3> frame{1, 0, 0};
  uint16_t bg = 0xFFFF, grid = 0x8410, text = 0, options = 0x0187;
  std::vector<uint16_t> fonts{1};  // per language, carried as the table's font list
  uint8_t textOffset = 3, link = 1, visibleRows = 5;
  uint16_t headerColour = 0, headerBg = 0xC618, headerY = 0, headerHeight = 20, rowHeight = 20;
  std::array<int32_t, 10> touch{};      // left, right of switch 1, switch 2, number 1, number 2, IPv4
  std::array<int16_t, 7> columnX{};     // label, station, switch 1, switch 2, number 1, number 2, IPv4
  std::array<uint32_t, 7> headerText{};
  uint32_t setText = 0, clearText = 0;
  std::vector<StationRowDesc> rows;
  std::optional<VisibilityDef> visibility;
};

struct UserListDesc {
  std::array<int32_t, 4> rect{0, 0, 199, 99};
  std::optional<std::array<int32_t, 4>> box, textArea;  // empty: the rectangle, the box inset by 2
  std::array<uint32_t, 3> frame{1, 0, 0};
  int32_t textY = 0;
  uint8_t style = 0, options = 0x01, fontSize = 1;
  uint16_t entryChars = 32;
  uint16_t font = 1, text = 0, bg = 0xFFFF, rowHeight = 20;
  std::array<int32_t, 4> arrow{};
  std::array<uint32_t, 3> arrowFrame{1, 0xC618u << 16, 0};
  std::optional<ObjAddress> address;  // the user number that selects the shown user
  std::optional<VisibilityDef> visibility;
  std::optional<EnableDef> enable;
  // Styles 1 and 3: the open list (style 0, pop-up-relative) that the list pop-up shows, at
  // most one, and its scroll controls.
  std::vector<UserListDesc> popupList;
  PopupControlsDef popupControls;
};

EngineObject StationTableObject(const StationTableDesc& d);
EngineObject UserListObject(const UserListDesc& d);
EngineObject StationTableFrom(const nlohmann::json& j, VisibilityDef (*visibilityFrom)(const nlohmann::json&));
EngineObject UserListFrom(const nlohmann::json& j, ObjAddress (*addressFrom)(const nlohmann::json&, std::string_view),
                          VisibilityDef (*visibilityFrom)(const nlohmann::json&),
                          EnableDef (*enableFrom)(const nlohmann::json&));

}  // namespace kq3w
