#pragma once
// The text display (type 33) and text entry (type 34): descriptions, their configuration records
// and their JSON keys "textDisplay" and "textEntry".
#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>

#include "kq3_engine.h"
#include "kq3_obj_needs.h"

namespace kq3w {

struct TextDisplayDesc {
  std::array<int32_t, 4> rect{0, 0, 199, 29}, textRect{2, 2, 197, 27};
  std::array<uint32_t, 3> frameWords{};
  uint16_t areaWidth = 0, background = 0xFFFF, textColour = 0x0000, length = 16;
  uint8_t font = 1, align = 0;
  uint16_t flags = 0, label = 0;
  uint8_t charset = 0, glyphFont = 0, spacing = 0, lineHeight = 16, lineGap = 2;
  uint8_t marqueeTicks = 1, marqueeDirection = 0, marqueeStep = 2;
  // The device text; without one an input-buffer display reads the keypad's buffer.
  std::optional<ObjAddress> address;
  std::optional<VisibilityDef> visibility;
};

struct TextEntryDesc {
  std::array<int32_t, 4> rect{0, 0, 199, 29}, textRect{2, 2, 197, 27};
  std::array<uint32_t, 3> frameWords{};
  uint16_t areaWidth = 0, colourE = 0xFFFF, colourF = 0x0000;
  uint8_t length = 16, font = 1, align = 0, confirmMode = 0, idleTimeout = 0;
  uint8_t method = 0;
  uint32_t flags = 0;
  uint8_t loginLevel = 0, logKind = 0;
  uint16_t keypadScreen = 0, label = 0;
  uint8_t glyphFont = 0;
  uint16_t actionWord = 0;
  ObjAddress address;
  std::optional<ObjAddress> writeAction;
  std::optional<VisibilityDef> visibility;
  std::optional<EnableDef> enable;
};

EngineObject TextDisplayObject(const TextDisplayDesc& d);
EngineObject TextEntryObject(const TextEntryDesc& d);
// From the object's "textDisplay" / "textEntry" description (unknown keys throw).
EngineObject TextDisplayFrom(const nlohmann::json& j, ObjAddress (*addressFrom)(const nlohmann::json&, std::string_view),
                             VisibilityDef (*visibilityFrom)(const nlohmann::json&));
EngineObject TextEntryFrom(const nlohmann::json& j, ObjAddress (*addressFrom)(const nlohmann::json&, std::string_view),
                           VisibilityDef (*visibilityFrom)(const nlohmann::json&), EnableDef (*enableFrom)(const nlohmann::json&));

}  // namespace kq3w
