#pragma once
// The word button (types 23 and 59), the word lamp (type 36) and the multi-action button
// (type 85) as objects of a screen: their configurations and what they need of the screen.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kq3_obj_bit.h"

namespace kq3w {

struct WordButtonDesc {
  bool hotkey = false;
  std::array<int32_t, 4> rect{0, 0, 99, 39};
  ObjFrameBlock frame;
  uint8_t mode = 0, holdTime = 0, confirmKind = 0, loginLevel = 0, stackFlags = 0;
  uint32_t options = 0;
  std::array<uint8_t, 8> format{};  // NumFormat: data type (7 text), display kind, ...
  uint32_t value = 0, limit = 0;    // constant / lowest / step, and highest / limit
  ObjAddress address;
  uint16_t repeatInterval = 0, repeatDelay = 0, label = 0, keypadScreen = 0, entryIndex = 0;
  uint32_t shape = 0, macro = 0;
  std::string text;  // the text constant (data type 7); its length is textLength
  uint8_t textLength = 0;
  std::optional<ObjAddress> writeAction, deviceLimit;  // the device limit is read as event 11
  uint8_t writeActionWidth = 0, writeActionBit = 0;
  std::optional<VisibilityDef> visibility;
  std::optional<EnableDef> enable;
  std::optional<uint16_t> key;
};

struct WordLampDesc {
  std::array<int32_t, 4> rect{0, 0, 39, 39};
  ObjFrameBlock frame;
  uint8_t options = 0, dataType = 0, kind = 1;
  ObjAddress address;
  std::vector<uint32_t> shapes;  // one per state
  std::vector<uint32_t> values;  // kind 3: the value of each state
  uint16_t label = 0;
  std::optional<VisibilityDef> visibility;
};

// One action of a multi-action list.
struct MultiAction {
  uint16_t kind = 0;  // 21 bit, 23 word, 25 screen, 26 function, 101 wait
  uint8_t mode = 0, timeCode = 0, width = 0, bit = 0;
  ObjAddress address;
  std::array<uint8_t, 8> format{};
  uint32_t value = 0, limit = 0;  // word: the word button's two values; function: the parameter
  uint16_t target = 0, waitMs = 0;
};

struct MultiActionDesc {
  std::array<int32_t, 4> rect{0, 0, 99, 39};
  std::optional<std::array<int32_t, 4>> touch;
  ObjFrameBlock frame;
  uint8_t dataType = 0, holdTime = 0, confirmKind = 0, loginLevel = 0, bitKind = 0, bit = 0;
  uint16_t options = 0, label = 0;
  std::optional<ObjAddress> state;  // the state value's address; none with one state
  std::vector<uint32_t> shapes;      // one per state
  std::vector<std::vector<MultiAction>> lists;
  std::optional<ObjAddress> writeAction;
  uint8_t writeActionWidth = 0, writeActionBit = 0;
  std::optional<VisibilityDef> visibility;
  std::optional<EnableDef> enable;
};

EngineObject WordButtonObject(const WordButtonDesc& d);
EngineObject WordLampObject(const WordLampDesc& d);
EngineObject MultiActionObject(const MultiActionDesc& d);

}  // namespace kq3w
