#pragma once
// The record table's schedules: their 492-byte definitions (the table at project-record word
// 1848, the count at 1844) and the placed offset of their 140-byte retentive records (1852).
#include <array>
#include <cstdint>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kq3w {

struct Project;

struct RecTabSchedule {
  uint8_t number = 0, action = 0;  // action: 0 bit on, 1 bit off, 2 and 3 value, 4 macros
  uint16_t flags = 0;
  // 48-byte DevAddrDesc each; empty: none.
  std::vector<uint8_t> enable, output, control, settings, startValue, endValue, status;
  uint32_t startMacro = 0, endMacro = 0;  // offsets from the image base
  uint32_t startVal = 0, endVal = 0;
  // Weekday-mask, span and date forms: mask (or the date's day), start and end times, the
  // span's end mask and weekday numbers, the date's month.
  uint8_t mask = 0, endMask = 0, spanStart = 0, spanEnd = 0, month = 0;
  std::array<uint8_t, 3> start{}, end{};
  // Periodic form: year, month, day, hour, minute, second of the first window; the period.
  std::array<uint16_t, 6> first{2000, 1, 1, 0, 0, 0};
  uint32_t period = 0;
  // Weekly form: start and end hour, minute, second per weekday.
  std::array<std::array<uint8_t, 6>, 7> week{};
  uint8_t master = 0;
};

struct RecTabDefs {
  std::vector<RecTabSchedule> schedules;
  uint32_t records = 0;  // placed offset of the records
};

std::vector<uint8_t> RecTabDefinition(const RecTabSchedule& s);
// Seconds since 2000-01-01 00:00:00 (Gregorian).
uint32_t Secs2000(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute, uint32_t second);
// Adds the definitions area "RecTabDefs", the record words and the records' retentive place.
void AddRecTab(Project& p, const RecTabDefs& d);

// {"records": offset, "schedules": [{...}]}; addresses through the writer's address reader.
using AddressReader = std::vector<uint8_t> (*)(const nlohmann::json& j, const char* where);
RecTabDefs RecTabFromJson(const nlohmann::json& j, AddressReader address);

}  // namespace kq3w
