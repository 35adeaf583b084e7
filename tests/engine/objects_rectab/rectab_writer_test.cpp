// The writer's schedule definitions: the JSON keys give the C++ API's bytes, the fields land
// at their offsets, and the periodic start agrees with the engine's own calendar.
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "engine/text/panel_time.h"
#include "kq3_engine.h"
#include "kq3_json.h"
#include "kq3_rectab.h"

namespace {

// Copies the four bytes, so the offset needs no alignment; at + 4 must not pass the end of the
// vector.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, &b[at], 4);
  return v;
}

TEST(RecTabWriter, JsonAndApiGiveTheSameDefinitions) {
  // JSON has no hex numbers: flags 32792 is 0x8018 and 16408 is 0x4018.
  const nlohmann::json j = nlohmann::json::parse(R"({"engineParts": {"recTab": {"records": 4096, "schedules": [
    {"number": 7, "action": 4, "flags": 32792, "startMacro": 256, "endMacro": 512, "first": [2026, 3, 1, 6, 30, 15],
     "period": 3600, "master": 3, "output": {"link": 0, "type": 0, "address": 161, "access": 64}},
    {"action": 2, "flags": 16408, "startVal": 5, "endVal": 6,
     "week": [[1,2,3,4,5,6],[0,0,0,0,0,0],[0,0,0,0,0,0],[0,0,0,0,0,0],[0,0,0,0,0,0],[0,0,0,0,0,0],[7,0,0,8,0,1]]}]}}})");
  const std::optional<kq3w::EngineParts> parts = kq3w::EnginePartsFromJson(j);
  // The lines below dereference parts and index its schedules, so a failed parse has to end the
  // test here.
  ASSERT_TRUE(parts && parts->recTab);
  ASSERT_EQ(parts->recTab->schedules.size(), 2u);
  EXPECT_EQ(parts->recTab->records, 4096u);
  kq3w::RecTabSchedule a;
  a.number = 7, a.action = 4, a.flags = 0x8018, a.startMacro = 256, a.endMacro = 512, a.period = 3600, a.master = 3;
  a.first = {2026, 3, 1, 6, 30, 15};
  // Copied from the parsed schedule, so comparing the two definitions says nothing about the
  // output; its address is checked separately at 52 + 8.
  a.output = parts->recTab->schedules[0].output;
  const std::vector<uint8_t> def = kq3w::RecTabDefinition(parts->recTab->schedules[0]);
  EXPECT_EQ(def, kq3w::RecTabDefinition(a));
  ASSERT_EQ(def.size(), 492u);
  EXPECT_EQ(def[0], 7);
  EXPECT_EQ(def[1], 4);
  EXPECT_EQ(def[2] | def[3] << 8, 0x8018);
  EXPECT_EQ(def[52 + 8], 161);  // the output's address
  EXPECT_EQ(U32(def, 340), 256u);
  EXPECT_EQ(U32(def, 344), 512u);
  EXPECT_EQ(def[356] | def[357] << 8, 2026);
  // The periodic start is stored both as calendar fields, with the year at 356, and as this count
  // of seconds.
  EXPECT_EQ(U32(def, 364), DateTime2SecsGreg(2026, 3, 1, 6, 30, 15));
  EXPECT_EQ(U32(def, 368), 3600u);
  EXPECT_EQ(def[488], 3);
  const std::vector<uint8_t> week = kq3w::RecTabDefinition(parts->recTab->schedules[1]);
  EXPECT_EQ(U32(week, 348), 5u);
  EXPECT_EQ(U32(week, 352), 6u);
  EXPECT_EQ(week[376 + 2], 3);
  // Weekly entries are 16 bytes each from 376, with the start in seconds at +8 and the end at +12.
  // Day 0 starts at 01:02:03, which is 3723; day 6 ends at 08:00:01, which is 28801.
  EXPECT_EQ(U32(week, 376 + 8), 3600u + 120 + 3);
  EXPECT_EQ(U32(week, 376 + 6 * 16 + 12), 8 * 3600u + 1);
  EXPECT_THROW(kq3w::EnginePartsFromJson(nlohmann::json::parse(R"({"engineParts": {"recTab": {"schedules": [{"mask": 1, "colour": 2}]}}})")),
               std::invalid_argument);
}

}  // namespace
