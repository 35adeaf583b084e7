#pragma once
// Schedules written with the project writer and loaded as MainTask's start loads them; the
// panel clock set through its system words; a fake MacroTask over MacroTask's queue.
#include <gtest/gtest.h>

#include <vector>

#include "../core_requests/requests_env.h"
#include "engine/core/main_commands.h"
#include "engine/core/sys_area.h"
#include "engine/objects/rec_tab.h"
#include "kq3_rectab.h"
#include "mcr_req.h"

constexpr uint32_t kRecords = 0x5200;  // the records' place (the run-time image: no retentive data)

inline std::vector<uint8_t> Addr(const DescSpec& s) {
  const Desc d = MakeDesc(s);
  return {d.begin(), d.end()};
}
// Panel memory: word n of area 0, and bit b of that word.
inline std::vector<uint8_t> Word0(uint32_t n, uint8_t access = dad::ACCESS_WRITE) {
  return Addr({access, 0, 0, 0, n, 1});
}
inline std::vector<uint8_t> Bit0(uint32_t n, uint8_t bit, uint8_t access = dad::ACCESS_WRITE) {
  return Addr({access, 0, 0, 256, n, 1, 0, bit});
}
// A word of link 1 (the simulation or test driver), replies to MainTask.
inline std::vector<uint8_t> Word1(uint32_t n, uint16_t count = 1, uint8_t access = dad::ACCESS_WRITE) {
  return Addr({access, 1, 0, 0, n, count});
}

class RecTabTest : public RequestTest {
 protected:
  void TearDown() override {
    LoadRecTabEmpty();
    RequestTest::TearDown();
  }
  bool LoadSchedules(const std::vector<kq3w::RecTabSchedule>& s, size_t links = 0, int reset = 1) {
    kq3w::EngineParts e;
    e.recTab = kq3w::RecTabDefs{s, kRecords};
    if (!LoadRequests(links, 1, {}, &e)) return false;
    LoadRecTab(reset);
    return RecTabCount() == s.size();
  }
  static void LoadRecTabEmpty() {
    ProjectRecord[1844 / 4] = 0;
    LoadRecTab(1);
  }
  static void Clock(uint16_t weekday, uint32_t secOfDay) {
    WriteSysWord(SW_WEEKDAY, weekday);
    WriteSysWord(SW_HOUR, uint16_t(secOfDay / 3600));
    WriteSysWord(SW_MINUTE, uint16_t(secOfDay / 60 % 60));
    WriteSysWord(SW_SECOND, uint16_t(secOfDay % 60));
  }
  static void Date(uint16_t year, uint16_t month, uint16_t day) {
    WriteSysWord(SW_YEAR, uint16_t(year - 2000));
    WriteSysWord(SW_MONTH0, uint16_t(month - 1));
    WriteSysWord(SW_DAY0, uint16_t(day - 1));
  }
  static uint8_t State(uint32_t i) { return RecTabRecord(i)[2]; }
  static uint8_t Result(uint32_t i) { return RecTabRecord(i)[4]; }
  uint16_t& W0(size_t n) { return Area(PPT_WORD_AREA0)[n]; }
  // The macro requests MacroTask was handed, in order.
  static std::vector<McrBkgReq*> TakeMacros() {
    std::vector<McrBkgReq*> out;
    for (void* r : DrainQueue(MACRO_TASK_ID)) out.push_back(static_cast<McrBkgReq*>(r));
    return out;
  }
  // MacroTask's answer: the result, busy cleared on a normal end, back to MainTask.
  static void ReturnMacro(McrBkgReq* q, intptr_t result) {
    if (result == 0) q->busy = 0;
    q->result = result;
    ExecMainCommand(q);
  }
  // MainTask's queue: every record that came back goes to MainTask's handler.
  static size_t PumpMain() {
    size_t n = 0;
    for (void* r : DrainQueue(MAIN_TASK_ID)) {
      ExecMainCommand(r);
      ++n;
    }
    return n;
  }
};
