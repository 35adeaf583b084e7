#pragma once
// A function key (type 26) or its key-bound form (type 62): code, hold delay, confirmation,
// option flags, appearance, security and visibility records, bound key, user level, and the file
// parameters of its file codes: the configured name (a text the configuration carries), the
// name, result and completion devices, the dialog option and filter bytes. JSON keys "funcKey",
// "funcKeyHotkey" and (the same as "funcKey") "funcKeyFile".
#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "kq3_engine.h"
#include "kq3_obj_bit.h"
#include "kq3_obj_needs.h"

namespace kq3w {

struct FuncKeyFileDesc {
  bool hotkey = false;  // type 62: no drawing or touch area, reached through `key`
  std::array<int32_t, 4> rect{0, 0, 79, 29};
  std::array<uint32_t, 3> frameWords{};  // the frame block's words after the rectangle
  uint8_t code = 0, option = 0, fileOptions = 0, textFormat = 0;
  uint8_t holdDelay = 0, userLevel = 0;  // hold delay in 10 ms; level set with flag 0x8000
  uint16_t flags = 0, nameMax = 0, linked = 65535, doneWord = 0;
  uint32_t param1 = 0, param2 = 0, macro = 0, appearance = 0;
  std::optional<VisibilityDef> visibility;
  std::optional<EnableDef> security;
  std::optional<uint16_t> key;
  std::u16string name;     // the configured file name
  std::u16string filter;   // codes 14/124: up to four filter characters (instead of a name)
  std::optional<ObjAddress> nameAddress, resultAddress, doneAddress;
  std::optional<ObjAddress> dateAddress;  // codes 126/127: the six date words (parameter 2)
};
constexpr size_t kFuncKeyFileCfgSize = 0x60;

EngineObject FuncKeyFileObject(const FuncKeyFileDesc& d);
using ObjAddressParser = ObjAddress (*)(const nlohmann::json& j, std::string_view where);
// The JSON readers of the description's shared records.
struct FuncKeyParsers {
  ObjAddressParser address;
  VisibilityDef (*visibility)(const nlohmann::json& j);
  EnableDef (*security)(const nlohmann::json& j);
};
EngineObject FuncKeyFrom(const nlohmann::json& j, bool hotkey, const FuncKeyParsers& p);

}  // namespace kq3w
