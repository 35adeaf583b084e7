#pragma once
// The bar graph (type 41), the arc bar (type 42) and the free-standing scale (type 15): their
// configuration records from the JSON keys "barGraph", "arcBar" and "scale".
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <nlohmann/json_fwd.hpp>
#include <string_view>
#include <vector>

namespace kq3w {

// The key of one of the three present in an object, or empty.
std::string_view GaugeObjectKeyOf(const nlohmann::json& object);
uint16_t GaugeObjectType(std::string_view key);
std::vector<uint8_t> GaugeObjectConfigFrom(std::string_view key, const nlohmann::json& j);
// The address keys of a gauge whose reads keep it live, with the event each read delivers:
// the value (1), the high and low limits (11, 12), the device range (21) and the bar graph's
// two marker blocks (22, 23).
struct GaugeRead {
  const char* key;
  uint16_t event;
};
std::vector<GaugeRead> GaugeObjectReads(std::string_view key);
// A 48-byte straight scale record as the gauges describe it (for other types that carry one).
std::vector<uint8_t> ScaleRecordFrom(const nlohmann::json& j);

// The field tables of the gauge builders, shared with the meter's: each field of `fields`
// present in j is written at base + its offset; any other key is refused unless `extra` names it.
enum class GaugeKind { U8, U16, I16, I32, U32, F32, RECT };
struct GaugeField {
  const char* key;
  size_t offset;
  GaugeKind kind;
};
void PutGaugeFields(std::vector<uint8_t>& b, size_t base, const nlohmann::json& j, std::string_view where,
                    std::initializer_list<GaugeField> fields, std::initializer_list<std::string_view> extra = {});
// A DialScaleRec ("dial" of the arc bar) at `at`.
void PutDialScaleRecord(std::vector<uint8_t>& b, size_t at, const nlohmann::json& j);

}  // namespace kq3w
