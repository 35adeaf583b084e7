#include "kq3_rectab.h"

#include <cstring>
#include <nlohmann/json.hpp>

#include "kq3_json_fields.h"
#include "kq3_writer.h"

namespace kq3w {

namespace {

constexpr uint32_t kRecCount = 1844, kRecDefs = 1848, kRecRecords = 1852;
constexpr uint16_t kPeriodic = 0x8000, kWeekly = 0x4000;

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }

uint32_t DaySecs(const uint8_t* hms) { return uint32_t(hms[0]) * 3600 + uint32_t(hms[1]) * 60 + hms[2]; }

void PutAddress(std::vector<uint8_t>& b, size_t at, const std::vector<uint8_t>& a) {
  if (a.empty()) return;
  if (a.size() != 48) jsonf::Fail("schedule", "an address is 48 bytes");
  std::memcpy(&b[at], a.data(), 48);
}

}  // namespace

uint32_t Secs2000(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute, uint32_t second) {
  static constexpr uint16_t kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  uint32_t days = 0;
  // Every fourth year is a leap year, as in the panel's own calendar (2000-2099 agree).
  for (uint32_t y = 2000; y < year; ++y) days += y % 4 == 0 ? 366 : 365;
  const bool leap = year % 4 == 0;
  days += kBefore[(month - 1) % 12] + (leap && month > 2 ? 1 : 0) + day - 1;
  return ((days * 24 + hour) * 60 + minute) * 60 + second;
}

std::vector<uint8_t> RecTabDefinition(const RecTabSchedule& s) {
  std::vector<uint8_t> b(492, 0);
  b[0] = s.number;
  b[1] = s.action;
  std::memcpy(&b[2], &s.flags, 2);
  PutAddress(b, 4, s.enable);
  PutAddress(b, 52, s.output);
  PutAddress(b, 100, s.control);
  PutAddress(b, 148, s.settings);
  PutAddress(b, 196, s.startValue);
  PutAddress(b, 244, s.endValue);
  PutAddress(b, 292, s.status);
  Put32(b, 340, s.startMacro);
  Put32(b, 344, s.endMacro);
  Put32(b, 348, s.startVal);
  Put32(b, 352, s.endVal);
  if (s.flags & kPeriodic) {
    std::memcpy(&b[356], &s.first[0], 2);
    for (size_t k = 1; k < 6; ++k) b[357 + k] = static_cast<uint8_t>(s.first[k]);
    Put32(b, 364, Secs2000(s.first[0], s.first[1], s.first[2], s.first[3], s.first[4], s.first[5]));
    Put32(b, 368, s.period);
  } else {
    b[356] = s.mask;
    std::memcpy(&b[357], s.start.data(), 3);
    b[360] = s.endMask;
    std::memcpy(&b[361], s.end.data(), 3);
    b[364] = s.spanStart;
    b[365] = s.spanEnd;
    b[367] = s.month;
    Put32(b, 368, DaySecs(s.start.data()));
    Put32(b, 372, DaySecs(s.end.data()));
  }
  if (s.flags & kWeekly)
    for (size_t d = 0; d < 7; ++d) {
      const size_t at = 376 + 16 * d;
      std::memcpy(&b[at], s.week[d].data(), 6);
      Put32(b, at + 8, DaySecs(s.week[d].data()));
      Put32(b, at + 12, DaySecs(s.week[d].data() + 3));
    }
  b[488] = s.master;
  return b;
}

void AddRecTab(Project& p, const RecTabDefs& d) {
  if (d.schedules.empty()) return;
  std::vector<uint8_t> area;
  for (const RecTabSchedule& s : d.schedules) {
    const std::vector<uint8_t> def = RecTabDefinition(s);
    area.insert(area.end(), def.begin(), def.end());
  }
  p.areas.push_back({"RecTabDefs", area});
  p.recordAreaWords[kRecDefs] = "RecTabDefs";
  p.recordWords[kRecCount] = static_cast<uint32_t>(d.schedules.size());
  p.recordWords[kRecRecords] = d.records;
  p.nvAreas.push_back({d.records, static_cast<uint32_t>(140 * d.schedules.size())});
}

RecTabDefs RecTabFromJson(const nlohmann::json& j, AddressReader address) {
  jsonf::Known(j, "recTab", {"records", "schedules"});
  RecTabDefs d;
  jsonf::Get(j, "records", &d.records);
  if (!j.contains("schedules")) return d;
  for (const nlohmann::json& s : j.at("schedules")) {
    jsonf::Known(s, "schedule", {"number", "action", "flags", "enable", "output", "control", "settings", "startValue",
                                 "endValue", "status", "startMacro", "endMacro", "startVal", "endVal", "mask",
                                 "endMask", "spanStart", "spanEnd", "month", "day", "start", "end", "first",
                                 "period", "week", "master"});
    RecTabSchedule r;
    jsonf::Get(s, "number", &r.number);
    jsonf::Get(s, "action", &r.action);
    jsonf::Get(s, "flags", &r.flags);
    for (auto [key, out] : {std::pair{"enable", &r.enable}, std::pair{"output", &r.output},
                            std::pair{"control", &r.control}, std::pair{"settings", &r.settings},
                            std::pair{"startValue", &r.startValue}, std::pair{"endValue", &r.endValue},
                            std::pair{"status", &r.status}})
      if (s.contains(key)) *out = address(s.at(key), key);
    jsonf::Get(s, "startMacro", &r.startMacro);
    jsonf::Get(s, "endMacro", &r.endMacro);
    jsonf::Get(s, "startVal", &r.startVal);
    jsonf::Get(s, "endVal", &r.endVal);
    jsonf::Get(s, "mask", &r.mask);
    jsonf::Get(s, "day", &r.mask);  // a date schedule keeps its day in the mask byte
    jsonf::Get(s, "endMask", &r.endMask);
    jsonf::Get(s, "spanStart", &r.spanStart);
    jsonf::Get(s, "spanEnd", &r.spanEnd);
    jsonf::Get(s, "month", &r.month);
    jsonf::GetList(s, "start", &r.start);
    jsonf::GetList(s, "end", &r.end);
    jsonf::GetList(s, "first", &r.first);
    jsonf::Get(s, "period", &r.period);
    jsonf::Get(s, "master", &r.master);
    if (s.contains("week")) {
      const nlohmann::json& w = s.at("week");
      if (!w.is_array() || w.size() != 7) jsonf::Fail("week", "expected 7 days of [h, m, s, h, m, s]");
      for (size_t k = 0; k < 7; ++k) {
        if (!w[k].is_array() || w[k].size() != 6) jsonf::Fail("week", "expected [h, m, s, h, m, s]");
        for (size_t n = 0; n < 6; ++n) r.week[k][n] = w[k][n].get<uint8_t>();
      }
    }
    d.schedules.push_back(r);
  }
  return d;
}

}  // namespace kq3w
