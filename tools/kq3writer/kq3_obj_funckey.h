#pragma once
// A function key (type 26) with the file parameters of its file codes: the configured name (a
// text the configuration carries), the name, result and completion devices, the dialog option
// and filter bytes. JSON key "funcKeyFile".
#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "kq3_engine.h"

namespace kq3w {

struct FuncKeyFileDesc {
  std::array<int32_t, 4> rect{0, 0, 79, 29};
  uint8_t code = 0, option = 0, fileOptions = 0, textFormat = 0;
  uint16_t flags = 0, nameMax = 0, linked = 65535, doneWord = 0;
  uint32_t param1 = 0, macro = 0;
  std::u16string name;     // the configured file name
  std::u16string filter;   // codes 14/124: up to four filter characters (instead of a name)
  std::optional<ObjAddress> nameAddress, resultAddress, doneAddress;
};
constexpr size_t kFuncKeyFileCfgSize = 0x60;

EngineObject FuncKeyFileObject(const FuncKeyFileDesc& d);
using ObjAddressParser = ObjAddress (*)(const nlohmann::json& j, std::string_view where);
EngineObject FuncKeyFileFrom(const nlohmann::json& j, ObjAddressParser address);

}  // namespace kq3w
