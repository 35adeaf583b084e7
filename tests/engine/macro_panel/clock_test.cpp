// The clock commands on the virtual panel clock: the read-out with its adjustment value by
// model and calendar, and the setting that refuses what is not a date and time (checked
// against Python's datetime on the read-back); the host clock is never set.
#include <ctime>

#include "engine/text/panel_time_clock.h"
#include "panel_env.h"
#include "platform/clock.h"
#include "tests/support/python_lines.h"

namespace mptest {
namespace {

class McrClockTest : public McrPanelTest {
 protected:
  uint32_t modelInfo[4] = {};
  void SetUp() override {
    McrPanelTest::SetUp();
    PtrTable.slot[PPT_MODEL_INFO] = reinterpret_cast<uintptr_t>(modelInfo);
    const plat::PanelTime t{2023, 5, 1, 1, 10, 20, 30, 0};
    plat::SetFixedPanelTime(&t);
  }
  void TearDown() override {
    plat::SetFixedPanelTime(nullptr);
    SetCalendarFlag(0);
    PtrTable.slot[PPT_MODEL_INFO] = 0;
    McrPanelTest::TearDown();
  }
  // The panel clock as Python's datetime reads it back ("invalid" when it is no date).
  std::string PyReadBack() {
    const plat::PanelTime t = plat::GetPanelTime();
    const std::vector<std::string> lines = tsupport::PythonLines(
        [&](const std::string& in, const std::string& out) {
          return std::vector<std::string>{
              "-c",
              "import sys, datetime\nv=[int(x) for x in open(sys.argv[1]).read().split()]\n"
              "try: s=datetime.datetime(*v).isoformat(' ')\nexcept ValueError: s='invalid'\n"
              "open(sys.argv[2],'w').write(s+'\\n')",
              in, out};
        },
        {std::to_string(t.year) + " " + std::to_string(t.month) + " " + std::to_string(t.day) + " " +
         std::to_string(t.hour) + " " + std::to_string(t.minute) + " " + std::to_string(t.second)},
        "clock read-back");
    return lines.empty() ? "" : lines[0];
  }
};

TEST_F(McrClockTest, GetRtcAdjustmentByModelAndCalendar) {
  struct Case {
    uint32_t model;
    uint8_t raw;
    bool hijri;
    int16_t adjust;
    uint16_t year;
  };
  const Case cases[] = {{175, 0x25, false, 5, 24},  {175, 0x05, false, -2, 24}, {216, 0x3F, false, 31, 24},
                        {216, 0x1F, false, -15, 24}, {100, 0x45, false, -59, 24}, {100, 0x3F, false, 63, 24},
                        {100, 0x25, true, 37, 1378 + 24}};
  for (const Case& c : cases) {
    modelInfo[0] = c.model;
    SetCalendarFlag(c.hijri ? 1 : 0);
    const uint16_t clock[8] = {59, 58, 23, 0, 28, 1, 24, 4};  // words 46-53: day and month less 1
    for (size_t i = 0; i < 8; ++i) sys[46 + i] = clock[i];
    WriteSysByte(87, c.raw);
    std::memset(areas.words0 + 10, 0xEE, 20);
    Run({Op("GETRTC", {"w0:10"})});
    const uint16_t want[8] = {59, 58, 23, uint16_t(c.adjust), 29, 2, c.year, 4};
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(W(10 + i), want[i]) << c.model << " " << int(c.raw) << " word " << i;
    EXPECT_EQ(W(18), 0xEEEE);  // 16 bytes, no more
  }
}

TEST_F(McrClockTest, SetRtcRefusesWhatIsNoDateOrTime) {
  struct Case {
    uint16_t sec, min, hour, day, month, year;
    const char* readBack;
  };
  const Case cases[] = {
      {60, 0, 0, 1, 6, 23, "2023-05-01 10:20:30"},  {0, 60, 0, 1, 6, 23, "2023-05-01 10:20:30"},
      {0, 0, 24, 1, 6, 23, "2023-05-01 10:20:30"},  {0, 0, 0, 29, 2, 23, "2023-05-01 10:20:30"},
      {0, 0, 0, 1, 13, 23, "2023-05-01 10:20:30"},  {7, 8, 9, 29, 2, 24, "2024-02-29 09:08:07"},
      {59, 59, 23, 31, 12, 99, "2099-12-31 23:59:59"},
      // 29 February 2100 is a date by the panel's rule, but its clock ends with 2099.
      {0, 0, 0, 29, 2, 100, "2023-05-01 10:20:30"},
  };
  for (const Case& c : cases) {
    const plat::PanelTime start{2023, 5, 1, 1, 10, 20, 30, 0};
    plat::SetFixedPanelTime(&start);
    const std::time_t hostBefore = std::time(nullptr);
    const uint16_t rec[8] = {c.sec, c.min, c.hour, 0, c.day, c.month, c.year, 3};
    std::memcpy(areas.words0 + 20, rec, sizeof rec);
    Run({Op("SETRTC", {"w0:20"})});
    EXPECT_EQ(PyReadBack(), c.readBack) << c.day << "." << c.month << "." << c.year << " " << c.hour;
    EXPECT_LE(std::abs(std::time(nullptr) - hostBefore), 60);
  }
  EXPECT_TRUE(plat::TakeRecordedMessageBoxes().empty());
}

TEST_F(McrClockTest, SetRtcWithoutCellsEndsTheMacro) {
  Build({Op("SETRTC", {"#5"}), Op("KEYCANCEL", {"#1"})});
  EXPECT_EQ(Slice(), MCR_STATE_ERROR);
  const auto boxes = plat::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"Error - invalid parA");
  EXPECT_EQ(boxes[0].caption, u"mSetRTC");
  EXPECT_EQ(sys[318], 0);  // the macro went no further
}

}  // namespace
}  // namespace mptest
