#pragma once
// The editor command keys (type 77): a group of keys that look like bit buttons and send
// G-code editor commands to the editor after them on the screen.
#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "kq3_engine.h"
#include "kq3_obj_bit.h"

namespace kq3w {

struct EditorKeyDef {
  std::array<int32_t, 4> rect{0, 0, 59, 29};  // the key's look and its touch rectangle
  uint8_t command = 6;                        // the editor command it sends
  ObjFrameBlock frame;
  uint16_t options = 0;                       // bit 1: no repaint on release; bit 5: shape on release
  std::array<uint32_t, 2> shapes{};           // released and pressed looks
  uint16_t label = 0;
};

struct EditorKeysDesc {
  bool frame = false;
  uint8_t form = 0;  // 0 the first editor form (type 83), else the second (type 82)
  std::array<uint32_t, 3> frameWords{};
  std::array<uint16_t, 4> frameExtra{};
  std::optional<VisibilityDef> visibility;  // the condition record at offset 46
  std::vector<EditorKeyDef> keys;
};

// The configuration: 52 bytes, then 120 per key. The group's rectangle encloses the keys.
std::vector<uint8_t> BuildEditorKeysConfig(const EditorKeysDesc& d);
EngineObject EditorKeysObject(const EditorKeysDesc& d);

// "editorKeys": {"frame", "form", "frameWords", "keys": [{"rect", "command", "frame", "options",
// "shapes", "label"}]} (a key's "frame" is {appearance, words} as for a bit button).
EngineObject EditorKeysFrom(const nlohmann::json& j);

}  // namespace kq3w
