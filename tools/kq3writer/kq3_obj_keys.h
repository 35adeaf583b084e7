#pragma once
// The keypad key (type 27) and its key-bound variant (type 63): description, 60-byte record
// and the JSON key "keypadKey".
#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <vector>

namespace kq3w {

struct KeypadKeyDesc {
  uint16_t type = 27;
  std::array<int32_t, 4> rect{0, 0, 39, 39};
  uint8_t kind = 0;        // 0 character, 1 function code
  uint16_t flags = 0;      // 1 editor key, 2 follows Shift, 4 follows Caps
  uint16_t code = 0, altCode = 0;
  uint16_t index = 0;      // the key's own index in the screen's object list
  uint32_t macro = 0;
  uint32_t shape = 0, altShape = 0;
  uint16_t visibility = 0;
};

std::vector<uint8_t> BuildKeypadKeyConfig(const KeypadKeyDesc& d);
// From {"type", "rect", "kind", "flags", "code", "altCode", "index", "macro", "shape",
// "altShape", "visibility"}; "code" and "altCode" take a one-character text for a character key.
std::vector<uint8_t> KeypadKeyConfigFrom(const nlohmann::json& j);

}  // namespace kq3w
