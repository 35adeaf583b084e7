#pragma once
// The bar graph (type 41), the arc bar (type 42) and the free-standing scale (type 15): their
// configuration records from the JSON keys "barGraph", "arcBar" and "scale".
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string_view>
#include <vector>

namespace kq3w {

// The key of one of the three present in an object, or empty.
std::string_view GaugeObjectKeyOf(const nlohmann::json& object);
uint16_t GaugeObjectType(std::string_view key);
std::vector<uint8_t> GaugeObjectConfigFrom(std::string_view key, const nlohmann::json& j);
// A 48-byte straight scale record as the gauges describe it (for other types that carry one).
std::vector<uint8_t> ScaleRecordFrom(const nlohmann::json& j);

}  // namespace kq3w
