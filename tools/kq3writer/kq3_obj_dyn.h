#pragma once
// The dynamic circle (48), rectangle (49) and line (84), the dynamic picture (64) and the flow
// picture (69): their configurations from the JSON keys "dynCircle", "dynRectangle", "dynLine",
// "dynPicture" and "flowPicture", with the device block each reads (its "address", delivered
// as event 1) and the timer ticks of the picture types.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

#include "kq3_engine.h"

namespace kq3w {

// The key of one of the five present in an object, or empty.
std::string_view DynObjectKeyOf(const nlohmann::json& object);
EngineObject DynObjectFrom(std::string_view key, const nlohmann::json& j, const std::optional<ObjAddress>& address);

}  // namespace kq3w
