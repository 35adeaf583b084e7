#pragma once
// The tab control (type 16) and the path view (type 75) as objects of a screen.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kq3_engine.h"

namespace kq3w {

struct TabDesc {
  std::array<int32_t, 4> rect{0, 0, 79, 29};
  uint32_t shape = 0;
  uint32_t enterMacro = 0, bkgMacro = 0, leaveMacro = 0;  // offsets in the screen's macro block
  // Macros by name, placed by PlaceTabMacros once the screen's macro block is built.
  std::string enterName, bkgName, leaveName;
  uint16_t bkgParam = 0;
  uint8_t backKind = 0;  // 0 colour, 1 pattern, 2 picture from the screen corner, 3 from the area
  uint32_t sizeWord = 0;
  std::array<uint8_t, 6> backRec{0, 0, 0xFF, 0xFF, 0, 0};
};

struct TabControlDesc {
  std::array<int32_t, 4> rect{0, 0, 399, 299};
  std::optional<std::array<int32_t, 4>> border, strip, page;  // empty: derived from the tabs
  uint16_t style = 1, colour1 = 0, colour2 = 0xFFFF, highFill = 0xFFFF, highLabel = 0, options = 0;
  std::vector<TabDesc> tabs;
};

std::vector<uint8_t> BuildTabControlConfig(const TabControlDesc& d);  // 84 + 68 n bytes
EngineObject TabControlObject(const TabControlDesc& d);
// Writes the named macros' offsets into a tab control's configuration; throws on a name the
// block does not hold.
void PlaceTabMacros(std::vector<uint8_t>& config, const std::vector<TabDesc>& tabs,
                    const std::map<std::string, uint32_t>& macros);

struct PathViewDesc {
  std::array<int32_t, 4> view{10, 10, 209, 209};
  std::optional<std::array<int32_t, 4>> frame;  // empty: the view
  std::array<uint32_t, 3> frameWords{};
  uint8_t options = 0, radius = 10;
  uint16_t background = 0xFFFF, crossColour = 0xF800;
  uint32_t slot = 0;
  uint8_t loadKind = 1, loadBit = 0, clearKind = 1, clearBit = 1;
  uint8_t actionType = 0, actionOperand = 0;
  ObjAddress block;                       // the path block (count, then 16-byte elements)
  ObjAddress point;                       // the picked point (4 words)
  ObjAddress loadAddress, clearAddress;   // the words holding the load and clear bits
  std::optional<ObjAddress> writeAction;  // the write action's address
  std::optional<VisibilityDef> visibility;
  std::optional<EnableDef> enable;
};

EngineObject PathViewObject(const PathViewDesc& d);

}  // namespace kq3w
