// The date windows 8039 and 8040: what they show from a history object or six device words,
// the dates they refuse or clamp, the seconds they post against Python's datetime, and the
// words they write back.
#include <string>
#include <vector>

#include "engine/history/common/hist_common.h"
#include "engine/special/funckey/fk_date.h"
#include "fkwin_env.h"
#include "support/python_output.h"

namespace fkwin {
namespace {

uint32_t gCursorSecs = 0;
uint32_t CursorReader(const uint8_t*, uint8_t*) { return gCursorSecs; }

// Seconds since 2000-01-01 of a date and time, by Python's datetime.
uint32_t PythonSecs(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  const nlohmann::json j = tsupport::PythonJson(
      {"-c", "import datetime, json, sys\n"
             "a = [int(x) for x in sys.argv[1:]]\n"
             "print(json.dumps(int((datetime.datetime(*a) - datetime.datetime(2000, 1, 1)).total_seconds())))\n",
       std::to_string(y), std::to_string(mo), std::to_string(d), std::to_string(h), std::to_string(mi),
       std::to_string(s)});
  // A failed run gives 0xFFFFFFFF, which is larger than any count the tests expect, so the
  // comparison fails instead of passing by chance.
  return j.is_number() ? j.get<uint32_t>() : 0xFFFFFFFFu;
}

class FkDate : public FkWinTest {
 protected:
  void SetUp() override {
    FkWinTest::SetUp();
    SetCalendarFlag(0);
    gCursorSecs = 0;
    ASSERT_TRUE(LoadPanel());
    // The reader and the calendar flag outlive the fixture; TearDown puts both back so that other
    // tests do not inherit them.
    SetHistCursorReader(OBJ_TREND_GRAPH, CursorReader);
  }
  void TearDown() override {
    SetHistCursorReader(OBJ_TREND_GRAPH, nullptr);
    SetCalendarFlag(0);
    FkWinTest::TearDown();
  }
  // The refresh records PanelTask received.
  static std::vector<uintptr_t*> Refreshes() {
    std::vector<uintptr_t*> out;
    for (void* m : DrainQueue(PANEL_TASK_ID))
      if (*static_cast<uintptr_t*>(m) == MSG_REFRESH_HISTORY) out.push_back(static_cast<uintptr_t*>(m));
    return out;
  }
  static void Pick(uint16_t year, uint16_t month, uint16_t day) {
    // Source 1 makes the confirmation read the date from the words below. Both status words are
    // cleared so that a later DATE_DLG_REOPEN can only come from the confirmation.
    WriteSysWord(SW_DATE_SOURCE, 1);
    WriteSysWord(SW_DATE_YEAR, year), WriteSysWord(SW_DATE_MONTH, month), WriteSysWord(SW_DATE_DAY, day);
    WriteSysWord(SW_DATE_STATUS, 0), WriteSysWord(SW_DATE_TIME_STATUS, 0);
  }
};

TEST_F(FkDate, HistoryWindowsShowTheCursorTime) {
  // An empty trend view stands at time 0: 2000-01-01.
  EXPECT_EQ(OpenHistDateDlg(0, kTrend, 5), 1);
  // The words run from 88: source, year, month, day and the date window's status.
  EXPECT_EQ(SysWords(SW_DATE_SOURCE, 5), (std::vector<uint16_t>{1, 2000, 1, 1, 2}));
  EXPECT_TRUE(IsScrOpen(SCR_DATE_DLG));
  CloseWindows();
  gCursorSecs = PythonSecs(2024, 5, 6, 12, 34, 56);
  EXPECT_EQ(OpenHistDateTimeDlg(0, kTrend, 5), 1);
  // The date-time window adds hour, minute and second at positions 7 to 9 and its own status last.
  EXPECT_EQ(SysWords(SW_DATE_SOURCE, 10), (std::vector<uint16_t>{1, 2024, 5, 6, 2, 0, 12, 34, 56, 2}));
  EXPECT_TRUE(IsScrOpen(SCR_DATE_TIME_DLG));
}

TEST_F(FkDate, ConfirmedDatesPostTheirSecondsOrAreRefused) {
  ASSERT_EQ(OpenHistDateDlg(0, kTrend, 7), 1);
  // Discards whatever opening the window posted, so that only records from the confirmations below
  // are counted.
  DrainQueue(PANEL_TASK_ID);
  struct Case {
    uint16_t year, month, day;
    bool ok;
    uint16_t day91;  // word 91 afterwards
    // The panel's leap rule is divisibility by 4: from 1 March 2100 on its count is a day
    // ahead of Python's calendar.
    int aheadDays = 0;
  };
  // A day past the month's end is refused and clamped, so 31 April leaves 30 and 29 February 2023
  // leaves 28. Day 0 and dates with a bad month or year are refused with the day word unchanged.
  // 2135 is accepted as a year, 2136 is not.
  const Case cases[] = {
      {2024, 5, 6, true, 6},    {2024, 2, 29, true, 29},  {2100, 2, 29, true, 29}, {2135, 12, 31, true, 31, 1},
      {2024, 4, 31, false, 30}, {2023, 2, 29, false, 28}, {2024, 1, 0, false, 0},  {2024, 0, 5, false, 5},
      {2024, 13, 5, false, 5},  {2024, 255, 5, false, 5}, {1999, 5, 5, false, 5},  {65535, 5, 5, false, 5},
      {2136, 1, 1, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day));
    Pick(c.year, c.month, c.day);
    EXPECT_EQ(ApplyDateDlgResult(), c.ok ? 1 : 0);
    EXPECT_EQ(ReadSysWord(SW_DATE_DAY), c.day91);
    EXPECT_EQ(ReadSysWord(SW_DATE_STATUS), c.ok ? 0 : DATE_DLG_REOPEN);
    const auto posted = Refreshes();
    ASSERT_EQ(posted.size(), c.ok ? 1u : 0u);
    if (!c.ok) continue;
    EXPECT_EQ(posted[0], RefreshHistoryRecord());
    EXPECT_EQ(posted[0][1], reinterpret_cast<uintptr_t>(Base()));
    EXPECT_EQ(posted[0][2], kTrend);
    // Python has no 29 February 2100, so its 1 March is used: the panel's extra day takes that
    // day's seconds. From then on the panel's dates lie 86400 seconds later, as in the 2135 row.
    const uint32_t python = c.year == 2100 && c.month == 2 && c.day == 29 ? PythonSecs(2100, 3, 1)
                                                                         : PythonSecs(c.year, c.month, c.day);
    EXPECT_EQ(posted[0][3], python + 86400u * uint32_t(c.aheadDays));
    EXPECT_EQ(posted[0][4], 7u);
  }
}

TEST_F(FkDate, CalendarWordsAndTheSolarHijriCalendar) {
  ASSERT_EQ(OpenHistDateTimeDlg(0, kTrend, 1), 1);
  DrainQueue(PANEL_TASK_ID);
  // Word 88 other than 1: the calendar words 50-52 (day - 1, month - 1, year field).
  WriteSysWord(SW_DATE_SOURCE, 0);
  // Day and month count from 0 and the year from 2000, so 5, 4, 24 means 6 May 2024.
  WriteSysWord(SW_DAY0, 5), WriteSysWord(SW_MONTH0, 4), WriteSysWord(SW_YEAR, 24);
  WriteSysWord(SW_TIME_HOUR, 10), WriteSysWord(SW_TIME_MINUTE, 20), WriteSysWord(SW_TIME_SECOND, 30);
  EXPECT_EQ(ApplyDateTimeDlgResult(), 1);
  auto posted = Refreshes();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0][3], PythonSecs(2024, 5, 6, 10, 20, 30));
  // Hostile calendar words and a time past the day are refused.
  for (auto [day0, month0, year, hour] : std::vector<std::array<uint16_t, 4>>{
           {5, 12, 24, 10}, {5, 65535, 24, 10}, {65535, 4, 24, 10}, {5, 4, 136, 10}, {5, 4, 24, 24}}) {
    // One word is out of range in each row: month index 12, 65535 for the month and then for the
    // day, year 136 (that is 2136), hour 24. 65535 is the value that would wrap to 0 if 1 were
    // added in 16 bits.
    WriteSysWord(SW_DAY0, day0), WriteSysWord(SW_MONTH0, month0), WriteSysWord(SW_YEAR, year);
    WriteSysWord(SW_TIME_HOUR, hour);
    WriteSysWord(SW_DATE_TIME_STATUS, 0);
    EXPECT_EQ(ApplyDateTimeDlgResult(), 0) << month0 << " " << year << " " << hour;
    EXPECT_EQ(ReadSysWord(SW_DATE_TIME_STATUS), DATE_DLG_REOPEN);
    EXPECT_TRUE(Refreshes().empty());
  }
  // Under the solar Hijri calendar the second month has 31 days, and the seconds are that
  // calendar's count.
  SetCalendarFlag(1);
  WriteSysWord(SW_TIME_HOUR, 0), WriteSysWord(SW_TIME_MINUTE, 0), WriteSysWord(SW_TIME_SECOND, 0);
  // 31 February does not exist in the Gregorian calendar, so acceptance shows that the month
  // lengths follow the calendar flag.
  Pick(2025, 2, 31);
  EXPECT_EQ(ApplyDateTimeDlgResult(), 1);
  posted = Refreshes();
  ASSERT_EQ(posted.size(), 1u);
  // The posted count is compared with the engine's own conversion, then converted back to show
  // that the date survives the round trip. The year goes in as 25, without its century.
  EXPECT_EQ(posted[0][3], DateTime2Secs(0, 0, 0, 31, 2, 25));
  DateFields f;
  Secs2DateTime(uint32_t(posted[0][3]), &f);
  EXPECT_EQ(f.year, 25);
  EXPECT_EQ(f.month, 2);
  EXPECT_EQ(f.day, 31);
}

TEST_F(FkDate, DeviceWordsAreShownAndWrittenBack) {
  // Device words hold second, minute, hour, day, month and year in that order, while the window's
  // words start with the year.
  SetLocalWords(kDateWord, {56, 34, 12, 6, 5, 2024});
  EXPECT_EQ(OpenDeviceDateTimeDlg(kDateDesc), 1);
  EXPECT_EQ(SysWords(SW_DATE_SOURCE, 10), (std::vector<uint16_t>{1, 2024, 5, 6, 0, 0, 12, 34, 56, 2}));
  EXPECT_TRUE(IsScrOpen(SCR_DATE_TIME_DLG));
  DrainQueue(PANEL_TASK_ID);
  Pick(2025, 1, 2);
  WriteSysWord(SW_TIME_HOUR, 1), WriteSysWord(SW_TIME_MINUTE, 2), WriteSysWord(SW_TIME_SECOND, 3);
  EXPECT_EQ(ApplyDateTimeDlgResult(), 1);
  EXPECT_EQ(LocalWords(kDateWord, 6), (std::vector<uint16_t>{3, 2, 1, 2, 1, 2025}));
  // Window 8039 writes the date and a time of 0.
  CloseWindows();
  EXPECT_EQ(OpenDeviceDateDlg(kDateDesc), 1);
  EXPECT_EQ(SysWords(SW_DATE_YEAR, 4), (std::vector<uint16_t>{2025, 1, 2, 2}));
  Pick(2024, 2, 29);
  EXPECT_EQ(ApplyDateDlgResult(), 1);
  EXPECT_EQ(LocalWords(kDateWord, 6), (std::vector<uint16_t>{0, 0, 0, 29, 2, 2024}));
  // A refused date writes nothing.
  Pick(2024, 13, 1);
  EXPECT_EQ(ApplyDateDlgResult(), 0);
  EXPECT_EQ(LocalWords(kDateWord, 6), (std::vector<uint16_t>{0, 0, 0, 29, 2, 2024}));
  // Device windows write their result to memory and post no history refresh, neither for the
  // accepted dates nor for the refused one.
  EXPECT_TRUE(Refreshes().empty());
}

TEST_F(FkDate, DeviceWordsOutsidePanelMemoryOpenNothing) {
  CloseWindows();
  // 0x10000 does not fit in 16 bits; cut to a word it would turn into descriptor 0.
  for (uint32_t desc : {uint32_t(kLinkDesc), uint32_t(kShortDesc), 0x10000u}) {
    SCOPED_TRACE(desc);
    WriteSysWord(SW_DATE_STATUS, 0);
    EXPECT_EQ(OpenDeviceDateDlg(desc), -1);
    EXPECT_EQ(OpenDeviceDateTimeDlg(desc), -1);
    EXPECT_FALSE(IsScrOpen(SCR_DATE_DLG));
    EXPECT_FALSE(IsScrOpen(SCR_DATE_TIME_DLG));
    EXPECT_EQ(ReadSysWord(SW_DATE_STATUS), 0);
  }
}

}  // namespace
}  // namespace fkwin
