#pragma once
// The bit button (type 21), its key-bound variant (type 58) and the bit lamp (type 35) as
// objects of a screen: their configurations and what they need of the screen (the written
// address, the read that keeps the shown bit live, visibility, enable, timer and key).
#include <array>
#include <cstdint>
#include <optional>

#include "kq3_engine.h"

namespace kq3w {

// The frame block: the appearance rectangle (empty: the object's rectangle), then the frame,
// colour and spare words.
struct ObjFrameBlock {
  std::optional<std::array<int32_t, 4>> appearance;
  std::array<uint32_t, 3> words{};
};

struct BitButtonDesc {
  bool hotkey = false;  // type 58: no drawing or touch area, reached through `key`
  std::array<int32_t, 4> rect{0, 0, 99, 39};
  std::optional<std::array<int32_t, 4>> touch;  // empty: the rectangle
  ObjFrameBlock frame;
  uint16_t options = 0;
  uint8_t mode = 0, holdTime = 0, confirmKind = 0, timeCode = 0;
  uint8_t actionWidth = 0, actionBit = 0, stackFlags = 0;
  uint8_t shownBit = 0, bitKind = 0, loginLevel = 0;
  ObjAddress address;  // the bit written and read back
  std::array<uint32_t, 2> shapes{};  // for states 0 and 1
  std::array<uint32_t, 2> macros{};  // run on writing 0 and 1
  uint16_t label = 0;
  std::optional<ObjAddress> writeAction;
  uint8_t writeActionWidth = 0, writeActionBit = 0;
  std::optional<VisibilityDef> visibility;
  std::optional<EnableDef> enable;
  std::optional<uint16_t> key;
};

struct BitLampDesc {
  std::array<int32_t, 4> rect{0, 0, 39, 39};
  ObjFrameBlock frame;
  uint8_t bitKind = 0, bit = 0;
  uint16_t options = 0;
  ObjAddress address;  // the bit shown
  std::array<uint32_t, 2> shapes{};
  uint16_t label = 0;
  std::optional<VisibilityDef> visibility;
};

EngineObject BitButtonObject(const BitButtonDesc& d);
EngineObject BitLampObject(const BitLampDesc& d);

// The frame block at offset 20 of a configuration.
void PutFrameBlock(std::vector<uint8_t>& cfg, const std::array<int32_t, 4>& rect, const ObjFrameBlock& f);

}  // namespace kq3w
