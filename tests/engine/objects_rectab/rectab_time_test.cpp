// The schedule windows against independent Python models (every second of the week; periodic
// schedules against datetime), the special day, and the PLC settings check as one table.
#include <nlohmann/json.hpp>

#include "engine/text/panel_time_clock.h"
#include "rectab_env.h"
#include "support/python_output.h"

namespace {

using kq3w::RecTabSchedule;
using nlohmann::json;

// Bits in a schedule's flags that pick its form; with none of them set it is the plain weekday
// mask that Mask() builds.
constexpr uint16_t kSpan = 0x80, kDate = 0x200, kWeekly = 0x4000, kPeriodic = 0x8000;

// Turns hour, minute, second into seconds since midnight: {17, 30, 0} gives 63000.
uint32_t Secs(const std::array<uint8_t, 3>& t) { return t[0] * 3600u + t[1] * 60u + t[2]; }

// Bit d of the mask stands for weekday d with Sunday as 0, so 0x2A has bits 1, 3 and 5 set. The
// flags keep their default.
RecTabSchedule Mask(uint8_t mask, std::array<uint8_t, 3> start, std::array<uint8_t, 3> end) {
  RecTabSchedule s;
  s.mask = mask;
  s.start = start;
  s.end = end;
  return s;
}
// The two days are stored twice, as single-bit masks and as plain numbers, and both must agree:
// Span(5, 1) gives mask 0x20, endMask 0x02, spanStart 5 and spanEnd 1.
RecTabSchedule Span(uint8_t from, uint8_t to, std::array<uint8_t, 3> start, std::array<uint8_t, 3> end) {
  RecTabSchedule s = Mask(uint8_t(1u << from), start, end);
  s.flags = kSpan;
  s.endMask = uint8_t(1u << to);
  s.spanStart = from;
  s.spanEnd = to;
  return s;
}

TEST_F(RecTabTest, WindowsMatchABruteForceModelOverEveryWeekdayAndSecond) {
  RecTabSchedule weekly;
  weekly.flags = kWeekly;
  // Each day gets a different window, from 01:15:00 to 20:00:30 on day 0 up to 07:15:00 to
  // 14:00:30 on day 6, so reading the wrong day's entry moves an edge.
  for (uint8_t d = 0; d < 7; ++d) weekly.week[d] = {uint8_t(d + 1), 15, 0, uint8_t(20 - d), 0, 30};
  weekly.week[3] = {9, 0, 0, 9, 0, 0};  // an empty window on Wednesday
  const std::vector<RecTabSchedule> s = {
      Span(5, 1, {8, 0, 0}, {17, 30, 0}),   // over the week's end
      Span(1, 4, {22, 0, 0}, {6, 0, 1}),    // inside the week
      Span(2, 2, {7, 0, 0}, {12, 0, 0}),    // one day
      Mask(0x2A, {8, 0, 0}, {16, 0, 0}),    // Monday, Wednesday, Friday
      Mask(0x7F, {23, 59, 59}, {23, 59, 58}),  // start after end: never
      weekly,
  };
  // Schedule i of the vector is asked for later as RecTabRecord(i), and the oracle's answers are
  // matched by the same index.
  ASSERT_TRUE(LoadSchedules(s));
  json cases = json::array();
  for (const RecTabSchedule& c : s) {
    json j = {{"start", Secs(c.start)}, {"end", Secs(c.end)}};
    if (c.flags & kWeekly) {
      j["form"] = "weekly";
      // One [start, end] pair in seconds per weekday, in day order; day 0 becomes [4500, 72030].
      for (const auto& w : c.week)
        j["week"].push_back({w[0] * 3600 + w[1] * 60 + w[2], w[3] * 3600 + w[4] * 60 + w[5]});
    } else if (c.flags & kSpan) {
      j["form"] = "span", j["s"] = c.spanStart, j["e"] = c.spanEnd;
    } else {
      j["form"] = "mask", j["mask"] = c.mask;
    }
    cases.push_back(j);
  }
  json got = json::array();
  for (uint32_t i = 0; i < s.size(); ++i) {
    json edges = json::array();
    // -1 differs from both answers, so the first second of the week gives an edge even for a
    // schedule that is never on. It is not reset at midnight: a window running into the next day
    // adds no edge there.
    int last = -1;
    for (uint16_t d = 0; d < 7; ++d)
      for (uint32_t now = 0; now < 86400; ++now) {
        Clock(d, now);
        const int v = IsRecTabActive(RecTabRecord(i));
        // Only changes are kept, so 604800 answers shrink to a short list of day, second and new
        // value that can be compared and printed.
        if (v != last) edges.push_back({d, now, v}), last = v;
      }
    got.push_back(edges);
  }
  const json want = tsupport::PythonJson({RECTAB_ORACLE, "windows", cases.dump()});
  // Must stop the test on a mismatch, because the loop below indexes want by schedule.
  ASSERT_EQ(want.size(), s.size());
  for (size_t i = 0; i < s.size(); ++i) EXPECT_EQ(got[i], want[i]) << "schedule " << i;
  // The span 5 to 1: days 6 and 0 all day, day 5 after its start, day 1 before its end.
  for (auto [d, now, on] : {std::tuple{6, 0u, 1}, {0, 86399u, 1}, {5, 28799u, 0}, {5, 28800u, 1}, {1, 62999u, 1},
                            {1, 63000u, 0}, {3, 43200u, 0}}) {
    // Fixed answers that do not rest on the model: 28800 is 08:00:00 and already on, 63000 is
    // 17:30:00 and already off, so the start second belongs to the window and the end second does
    // not.
    Clock(uint16_t(d), now);
    EXPECT_EQ(IsRecTabActive(RecTabRecord(0)), on) << d << " " << now;
  }
}

// An answer depends on the earlier ones, since a boundary that has fired stays quiet until the
// next. The times are therefore asked in their listed order on the same record, and both the
// answer and the boundary stored in the record are compared.
TEST_F(RecTabTest, PeriodicSchedulesMatchDatetime) {
  struct Case {
    // Year, month, day, hour, minute, second; the entries of times use the same order.
    std::array<uint16_t, 6> first;
    // In seconds, so 2 * 86400 is a start on every second day.
    uint32_t period;
    std::vector<std::array<uint16_t, 6>> times;
  };
  const std::vector<Case> cases = {
      // Long before the load: active at the first test, again at the next (latest boundary),
      // then once a period.
      {{2026, 1, 1, 6, 0, 0}, 3600,
       {{2026, 12, 27, 10, 20, 0}, {2026, 12, 27, 10, 20, 1}, {2026, 12, 27, 10, 59, 59},
        {2026, 12, 27, 11, 0, 0}, {2026, 12, 27, 11, 0, 1}, {2026, 12, 27, 13, 30, 0}}},
      // Starting in the future: nothing before it; a period over a leap day.
      {{2028, 2, 28, 12, 0, 0}, 2 * 86400,
       {{2028, 2, 28, 11, 59, 59}, {2028, 2, 28, 12, 0, 0}, {2028, 2, 29, 12, 0, 0}, {2028, 3, 1, 12, 0, 0},
        {2028, 3, 1, 11, 0, 0}}},
      // Period 0: never.
      {{2026, 1, 1, 0, 0, 0}, 0, {{2026, 6, 1, 0, 0, 0}, {2027, 6, 1, 0, 0, 0}}},
  };
  std::vector<RecTabSchedule> s;
  json in = json::array();
  for (const Case& c : cases) {
    RecTabSchedule r;
    r.flags = kPeriodic;
    r.first = c.first;
    r.period = c.period;
    s.push_back(r);
    json times = json::array();
    for (const auto& t : c.times) times.push_back(t);
    in.push_back({{"first", c.first}, {"period", c.period}, {"times", times}});
  }
  ASSERT_TRUE(LoadSchedules(s));
  json got = json::array();
  for (uint32_t i = 0; i < cases.size(); ++i) {
    json answers = json::array();
    for (const auto& t : cases[i].times) {
      Date(t[0], t[1], t[2]);
      WriteSysWord(SW_HOUR, t[3]), WriteSysWord(SW_MINUTE, t[4]), WriteSysWord(SW_SECOND, t[5]);
      const int on = IsRecTabActive(RecTabRecord(i));
      uint32_t last;
      // Read after the call, so the pair shows the boundary that the call left behind. The copy
      // avoids a 32-bit read through a byte pointer.
      std::memcpy(&last, RecTabRecord(i) + 24, 4);
      answers.push_back({on, last});
    }
    got.push_back(answers);
  }
  const json want = tsupport::PythonJson({RECTAB_ORACLE, "periodic", in.dump()});
  EXPECT_EQ(got, want);
}

TEST_F(RecTabTest, ADateScheduleOfTodayKeepsTheWeeklyOnesOff) {
  RecTabSchedule date;
  date.flags = kDate;
  // A date schedule keeps the day of the month here, not weekday bits.
  date.mask = 27;  // the day
  date.month = 12;
  date.start = {0, 0, 0};
  date.end = {12, 0, 0};
  RecTabSchedule enabled = date;  // the same day with an enable device: read at the check
  enabled.flags |= 0x4;
  enabled.enable = Bit0(20, 0, dad::ACCESS_READ);
  ASSERT_TRUE(LoadSchedules({Mask(0x7F, {0, 0, 0}, {23, 0, 0}), date}));
  Date(2026, 12, 27);
  // 08:00 lies inside both windows, so only the special day can decide which of the two is on.
  Clock(0, 8 * 3600);
  CheckRecTabSpecialDay();
  EXPECT_EQ(RecTabSpecialDay(), 1);
  EXPECT_EQ(IsRecTabActive(RecTabRecord(0)), 0);
  EXPECT_EQ(IsRecTabActive(RecTabRecord(1)), 1);
  // Another day: the weekly one runs, the date one waits.
  Date(2026, 12, 28);
  // The special day is worked out by this call, so it is repeated after the date changes. The
  // weekday needs no care, as mask 0x7F takes all seven.
  CheckRecTabSpecialDay();
  EXPECT_EQ(RecTabSpecialDay(), 0);
  EXPECT_EQ(IsRecTabActive(RecTabRecord(0)), 1);
  EXPECT_EQ(IsRecTabActive(RecTabRecord(1)), 0);
  // With only an enable device the check reads it: 0 makes the day special, 1 does not.
  for (uint16_t bit : {0, 1}) {
    // Loaded afresh for each value, so the second pass does not start from records the first one
    // used.
    ASSERT_TRUE(LoadSchedules({Mask(0x7F, {0, 0, 0}, {23, 0, 0}), enabled}));
    Date(2026, 12, 27);
    W0(20) = bit;
    CheckRecTabSpecialDay();
    EXPECT_EQ(RecTabSpecialDay(), bit == 0 ? 1 : 0) << bit;
    EXPECT_EQ(RecTabRequest(1, RTC_ENABLE)->sub, RTC_ENABLE);  // renumbered back
  }
}

TEST_F(RecTabTest, PlcSettingsCheck) {
  RecTabSchedule date;
  date.flags = kDate;
  // The schedule number in each case below picks one of these: 0 is the date form, 1 the weekday
  // mask, 2 the span.
  ASSERT_TRUE(LoadSchedules({date, Mask(1, {}, {}), Span(1, 2, {}, {})}));
  // Lays out the ten words: w1 and w5 are the start and end day words, each followed by hour,
  // minute and second.
  auto w = [](uint16_t w1, uint16_t w5, std::array<uint16_t, 3> a, std::array<uint16_t, 3> b) {
    return std::array<uint16_t, 10>{0, w1, a[0], a[1], a[2], w5, b[0], b[1], b[2], 0};
  };
  struct Case {
    const char* name;
    int schedule;
    uint8_t calendar;
    // For the date form the day word has the month in its high byte and the day in its low byte:
    // 0x021D is month 2, day 29. For the span it holds weekday bits, so 0x02 to 0x04 crosses
    // midnight and 0x02 to 0x02 does not.
    std::array<uint16_t, 10> w;
    int want;
  } cases[] = {
      {"29 February", 0, 0, w(0x021D, 0, {8, 0, 0}, {9, 0, 0}), 1},
      {"30 February", 0, 0, w(0x021E, 0, {8, 0, 0}, {9, 0, 0}), 0},
      {"month 13", 0, 0, w(0x0D01, 0, {8, 0, 0}, {9, 0, 0}), 0},
      {"day 0", 0, 0, w(0x0100, 0, {8, 0, 0}, {9, 0, 0}), 0},
      {"a date ending before it starts", 0, 0, w(0x0101, 0, {9, 0, 0}, {8, 0, 0}), 0},
      {"Hijri month 6 has 31 days", 0, 1, w(0x061F, 0, {8, 0, 0}, {9, 0, 0}), 1},
      {"Hijri month 7 has 30", 0, 1, w(0x071F, 0, {8, 0, 0}, {9, 0, 0}), 0},
      {"Hijri month 12 day 30", 0, 1, w(0x0C1E, 0, {8, 0, 0}, {9, 0, 0}), 1},
      {"08:00:00 to 08:00:00", 1, 0, w(1, 1, {8, 0, 0}, {8, 0, 0}), 0},
      {"08:00:00 to 08:00:01", 1, 0, w(1, 1, {8, 0, 0}, {8, 0, 1}), 1},
      {"a span over days: any times", 2, 0, w(0x02, 0x04, {9, 0, 0}, {8, 0, 0}), 1},
      {"a span within one day needs start before end", 2, 0, w(0x02, 0x02, {9, 0, 0}, {8, 0, 0}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetCalendarFlag(c.calendar);
    EXPECT_EQ(CheckRecTabSettings(c.schedule, c.w.data()), c.want);
  }
  // The calendar flag outlives the loop, so it is put back to 0 for whatever runs next.
  SetCalendarFlag(0);
}

}  // namespace
