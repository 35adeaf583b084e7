#pragma once
// The meter (type 43) and the light ring (type 78): their configurations from the JSON keys
// "meter" and "lightRing", and the device reads that keep them live.
#include <nlohmann/json_fwd.hpp>

#include "kq3_engine.h"

namespace kq3w {

EngineObject MeterFrom(const nlohmann::json& j);
EngineObject LightRingFrom(const nlohmann::json& j);

}  // namespace kq3w
