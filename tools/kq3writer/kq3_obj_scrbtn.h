#pragma once
// The screen button (types 25 and 61) and the indirect window (type 74): descriptions, their
// configuration records and their JSON keys "screenButton" and "indirectWindow".
#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <map>
#include <string>
#include <vector>

#include "kq3_obj_needs.h"

namespace kq3w {

struct EngineScreen;

struct ScreenButtonDesc {
  uint16_t type = 25;
  std::array<int32_t, 4> rect{0, 0, 79, 29}, frame{0, 0, 79, 29};
  std::array<uint32_t, 3> frameWords{};
  uint8_t kind = 0, holdTime = 0, placement = 0, login = 0, loginLevel = 0, ack = 0;
  uint16_t target = 0, options = 0, label = 0, enable = 0, visibility = 0;
  uint32_t shape = 0, macro = 0;
  uint16_t objectIndex = 0;
  uint8_t actionWidth = 0, actionBit = 0;
  uint16_t actionDesc = 65535;
  int32_t shapeDx = 0, shapeDy = 0;
};

struct IndirectWindowDesc {
  std::array<int32_t, 4> rect{0, 0, 199, 99};
  uint16_t options = 0x0002, visibility = 0;
  uint8_t dataType = 0;
  uint32_t openMacro = 0, bkgMacro = 0, closeMacro = 0;
  uint16_t bkgParam = 0;
  uint8_t backKind = 0;
  uint32_t sizeWord = 0;
  std::array<uint8_t, 6> backRec{};
};

std::vector<uint8_t> BuildScreenButtonConfig(const ScreenButtonDesc& d);   // 96 bytes
std::vector<uint8_t> BuildIndirectWindowConfig(const IndirectWindowDesc& d);  // 58 bytes
std::vector<uint8_t> ScreenButtonConfigFrom(const nlohmann::json& j);
std::vector<uint8_t> IndirectWindowConfigFrom(const nlohmann::json& j);
// The descriptors a "screenButton" description names ("writeAction").
ObjNeeds ScreenButtonNeedsFrom(const nlohmann::json& j);
// A "macro" given as the name of one of the screen's macros: its offset in the screen's block.
void PlaceScreenButtonMacro(std::vector<uint8_t>& config, const nlohmann::json& j,
                            const std::map<std::string, uint32_t>& macros);

// The button bar ("buttonBar": {"buttons": [screenButton descriptions]}): appended to every base
// screen (kind 4096) of `screens` whose description does not say "buttonBar": false, on top of
// its objects. A "target" of "next" or "prev" names the neighbouring base screen with a bar in
// list order (the last one's next is the first).
void AddButtonBar(const nlohmann::json& bar, const nlohmann::json& screenDescs, std::vector<EngineScreen>& screens);

}  // namespace kq3w
