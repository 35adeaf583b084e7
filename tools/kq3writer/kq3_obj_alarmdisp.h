#pragma once
// The alarm display object (type 53) from its JSON description ("alarmDisplay").
#include <array>
#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "kq3_alarms.h"
#include "kq3_engine.h"

namespace kq3w {

EngineObject AlarmDisplayFrom(const nlohmann::json& j);
// The description alone (what names the JSON object in messages) and its four tables.
AlarmDisplayDesc AlarmDisplayDescFrom(const nlohmann::json& j, const char* what,
                                      std::array<std::vector<uint32_t>, 4>* tables);
// The four tables of string-table indexes (bit-alarm messages, word-alarm messages, bit-group and
// word-group data-word labels) placed behind the configuration; empty ones keep their offsets.
void PlaceAlarmDisplayTables(EngineObject& o, const std::array<std::vector<uint32_t>, 4>& tables);

}  // namespace kq3w
