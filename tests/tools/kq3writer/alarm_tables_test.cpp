// The alarm tables the writer lays into the AlarmBlock: descriptions it cannot write as the
// engine reads them are refused instead of written wrong.
#include <gtest/gtest.h>

#include <stdexcept>

#include "kq3_engine.h"

namespace {

kq3w::EngineParts Parts() {
  kq3w::EngineParts e;
  e.alarmLog = kq3w::AlarmLogDef{.capacity = 8, .bitAlarms = 2, .wordAlarms = 0, .header = 0x1400, .records = 0x1420};
  kq3w::AlarmScanDesc s;
  s.dataArea = 0x9000;
  s.bitGroups.resize(2);
  s.bits = {{.group = 0, .texts = {u"A"}}, {.group = 1, .bit = 1, .texts = {u"B"}}};
  e.alarms = s;
  return e;
}

kq3w::Project Proj() {
  kq3w::Project p;
  p.languages = {u"English"};
  p.nvSize = 0x2000;
  return p;
}

TEST(AlarmTables, DescriptionsTheEngineCannotReadAreRefused) {
  EXPECT_NO_THROW(kq3w::BuildEngineProject(Proj(), Parts()));
  const struct {
    const char* what;
    void (*spoil)(kq3w::EngineParts&);
  } bad[] = {
      {"a group's alarms apart", [](kq3w::EngineParts& e) { e.alarms->bits[0].group = 1, e.alarms->bits[1].group = 0; }},
      {"an alarm of a missing group", [](kq3w::EngineParts& e) { e.alarms->bits[1].group = 2; }},
      {"counts other than the log's", [](kq3w::EngineParts& e) { e.alarmLog->bitAlarms = 3; }},
      // The image ends with the kernel pool.
      {"run-time tables past the image", [](kq3w::EngineParts& e) { e.alarms->dataArea = e.poolOffset + e.poolBytes - 16; }},
      {"nine data words", [](kq3w::EngineParts& e) { e.alarms->bitGroups[0].dataWords.resize(9); }},
      {"texts in more languages than the project", [](kq3w::EngineParts& e) { e.alarms->bits[0].texts.push_back(u"X"); }},
      {"alarms without the log's fields", [](kq3w::EngineParts& e) { e.alarmLog.reset(); }},
      {"a category list of other than one per group", [](kq3w::EngineParts& e) { e.alarms->bitCategories = {1}; }},
      {"a text list naming no alarm", [](kq3w::EngineParts& e) { e.alarms->textOrder = {{0, 2}}; }},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.what);
    kq3w::EngineParts e = Parts();
    b.spoil(e);
    EXPECT_THROW(kq3w::BuildEngineProject(Proj(), e), std::invalid_argument);
  }
}

}  // namespace
