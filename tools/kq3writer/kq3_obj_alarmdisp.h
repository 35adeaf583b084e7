#pragma once
// The alarm display object (type 53) from its JSON description ("alarmDisplay").
#include <nlohmann/json.hpp>

#include "kq3_engine.h"

namespace kq3w {

EngineObject AlarmDisplayFrom(const nlohmann::json& j);

}  // namespace kq3w
