// The record table display over written schedules: date, time and day texts against Python's
// "%02u", the edit-button touches with the one-edit lock and the window-close mend, the settings
// words per schedule form with the window and popup position, and the scroll commands.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../objects_rectab/rectab_env.h"
#include "engine/core/local_device.h"
#include "engine/core/scr_manager.h"
#include "engine/core/scr_records.h"
#include "engine/objects/rec_tab_display.h"
#include "kq3_engine.h"
#include "kq3_obj_rectabdisp.h"
#include <nlohmann/json.hpp>
#include "../objects_demo/demo_screen_env.h"
#include "graphics/gq_state.h"
#include "platform/display.h"
#include "support/headless_glib.h"
#include "support/present_back.h"
#include "support/python_lines.h"

namespace {

using kq3w::RecTabSchedule;

// Button and column x values count from the list's left edge, so the button covers screen x 110 to
// 150. The first row begins at y 40, below the header.
constexpr int32_t kListL = 10, kListT = 20, kHeader = 20, kRow = 20, kBtnL = 100, kBtnR = 140;
// With 300 of 500 pixels visible, the horizontal offset runs from 0 down to -200.
constexpr int32_t kVisible = 300, kTotal = 500;
constexpr uint16_t kLamps[4] = {0x001F, 0x07E0, 0xFFE0, 0xF800};  // idle, active, inhibited, failed
constexpr uint16_t kBg = 0xFFFF;
constexpr uint32_t kOutside = 0xFFFFFF00u;  // a table offset beyond the project: font and width 0

template <typename T>
void Put(std::vector<uint8_t>& c, size_t off, T v) {
  // The type of v decides how many bytes are written, which is why callers name T. The vector must
  // already reach past off + sizeof v.
  std::memcpy(c.data() + off, &v, sizeof v);
}

// Type 73 listing the given schedule indexes, five rows per page.
std::vector<uint8_t> DisplayCfg(const std::vector<uint8_t>& list) {
  // The fixed part is followed by eight bytes for each listed schedule; whatever is not written
  // below stays zero.
  std::vector<uint8_t> c(REC_TAB_DISPLAY_CONFIG_SIZE + 8 * list.size(), 0);
  Put<uint16_t>(c, 0, 73);
  // Left, top, right, bottom with both ends included: the list covers x 10 to 409 and y 20 to 239.
  const int32_t obj[4] = {0, 0, 419, 239}, lst[4] = {kListL, kListT, kListL + 399, kListT + 219};
  std::memcpy(c.data() + 4, obj, 16);
  std::memcpy(c.data() + 32, lst, 16);
  Put<uint32_t>(c, 68, kOutside);
  for (size_t k = 0; k < 4; ++k) Put<uint16_t>(c, 56 + 2 * k, kLamps[k]);
  Put<uint16_t>(c, 48, kBg);
  // Text top, rows per page and the number of listed schedules.
  c[76] = 2, c[77] = 5, c[78] = uint8_t(list.size());
  Put<uint16_t>(c, 92, kHeader);
  Put<uint16_t>(c, 94, kRow);
  Put<int32_t>(c, 96, kVisible);
  Put<int32_t>(c, 100, kTotal);
  Put<int32_t>(c, 104, kBtnL);
  Put<int32_t>(c, 108, kBtnR);
  const uint16_t xs[7] = {0, 30, 80, 100, 150, 220, 290};
  // Seven column records, 12 bytes apart. The lamps stand in the column at x 80.
  for (size_t k = 0; k < 7; ++k) Put<uint16_t>(c, 112 + 12 * k, xs[k]);
  // Nine text records, 12 bytes apart, each with a width table offset and, eight bytes on, a text
  // id from 100 to 108.
  for (size_t k = 0; k < 9; ++k) Put<uint32_t>(c, 196 + 12 * k, kOutside), Put<uint32_t>(c, 204 + 12 * k, 100 + k);
  // The schedule indexes are single bytes in list order, and the name ids lie eight bytes apart in
  // the same order. Indexes are not checked here, so a test can list one that does not exist.
  for (size_t k = 0; k < list.size(); ++k) c[304 + k] = list[k], Put<uint32_t>(c, 388 + 8 * k, 200 + k);
  return c;
}

// The common starting point for the tests, which then change the fields their form needs. Hour,
// minute and second of the start all differ and are below ten, so swapped parts or a lost leading
// zero would show in the texts.
RecTabSchedule Sched(uint8_t number, uint16_t flags) {
  RecTabSchedule s;
  s.number = number;
  s.flags = flags;
  s.output = Word0(84);
  s.mask = 0x0A;  // Monday and Wednesday
  s.start = {8, 5, 9};
  s.end = {17, 30, 0};
  return s;
}

struct Opened {
  uint16_t scr;
  int32_t x, y;
};
// Global because the opener is a plain function without a context argument; SetUp empties it for
// each test.
std::vector<Opened> gOpened;
// Notes the request and reports success without opening anything, so a test that needs a real
// window has to open it itself.
int RecordOpen(uint16_t scr, int32_t x, int32_t y) {
  gOpened.push_back({scr, x, y});
  return 1;
}

// Adds the display to the schedule fixture. A test calls Load first, which fills scr_, cfg_ and
// state_; Down and Up then work on the open screen's own object.
class RecTabDisplay : public RecTabTest {
 protected:
  void SetUp() override {
    RecTabTest::SetUp();
    gOpened.clear();
    SetRecTabWindowOpener(RecordOpen);
  }
  void TearDown() override {
    SetRecTabWindowOpener(nullptr);
    // The edit lock is not part of the display's state, so a test that ends with an edit under way
    // would block the next one without this.
    SetRecTabEditAllowed(1);
    RecTabTest::TearDown();
  }
  // The schedules and a base screen 2 holding the display; a plain settings window 8030.
  bool Load(const std::vector<RecTabSchedule>& s, const std::vector<uint8_t>& list) {
    kq3w::EngineParts e;
    e.recTab = kq3w::RecTabDefs{s, kRecords};
    kq3w::EngineScreen base;
    base.number = 2;
    kq3w::EngineObject o;
    o.type = 73;
    o.config = DisplayCfg(list);
    base.objects.push_back(o);
    e.screens.push_back(base);
    kq3w::EngineScreen win;
    win.number = 8030;
    win.kind = 4097;
    win.width = 200, win.height = 100;
    e.sysScreens.push_back(win);
    if (!LoadRequests(0, 1, {}, &e)) return false;
    LoadRecTab(1);
    // If the count differs from the list passed in, the tests' indexes would point at the wrong
    // records.
    if (RecTabCount() != s.size()) return false;
    scr_ = Open(0, 2);
    // Checked before cfg_ and state_ are taken, since both come from the first object on the
    // screen.
    if (!scr_ || !scr_->objs || scr_->objs[0].type != 73) return false;
    cfg_ = scr_->objs[0].config;
    state_ = scr_->objs[0].state;  // the screen's own, which its redraws use
    Init_RecTabDisplay(cfg_, state_);
    return true;
  }
  RecTabDisplayState* St() { return reinterpret_cast<RecTabDisplayState*>(state_); }
  // A point on list position pos (the page starting at the top row 0), at x inside the list.
  static int32_t RowY(int32_t pos) { return kListT + kHeader + pos * kRow + kRow / 2; }
  // The middle of the edit button, screen x 130.
  static int32_t BtnX() { return kListL + (kBtnL + kBtnR) / 2; }
  int32_t Down(int32_t x, int32_t y) { return TouchDown_RecTabDisplay(x, y, cfg_, state_); }
  // The release passes 0, 0, which lies outside the button, and can still start an edit. What
  // counts is the press stored in the state, not the point of release.
  int32_t Up() { return TouchUp_RecTabDisplay(0, 0, cfg_, state_); }

  ScrRec* scr_ = nullptr;
  const uint8_t* cfg_ = nullptr;
  uint8_t* state_ = nullptr;
};

// ---- texts -------------------------------------------------------------------------------

TEST(RecTabDisplayText, DatesMatchPythonFormatting) {
  struct Case {
    uint8_t format, day, month;
  };
  // Formats 0 and 1 use a slash, 2 and 3 a dot; 0 and 2 put the day first, 1 and 3 the month. Day
  // 7 of month 3 in format 3 is therefore 03.07.
  const std::vector<Case> cases = {{0, 7, 3}, {1, 7, 3}, {2, 7, 3}, {3, 7, 3}, {0, 31, 12}, {3, 1, 10}};
  std::vector<std::string> input;
  for (const Case& c : cases) input.push_back(std::to_string(c.format) + " " + std::to_string(c.day) + " " +
                                              std::to_string(c.month));
  // Reads one "format day month" line at a time and writes one text line for each, so line i of
  // the output belongs to case i.
  const char* code =
      "import sys\n"
      "out = open(sys.argv[2], 'w')\n"
      "for line in open(sys.argv[1]):\n"
      "    f, d, m = map(int, line.split())\n"
      "    a, b = (d, m) if f in (0, 2) else (m, d)\n"
      "    out.write(('%02u' + ('/' if f < 2 else '.') + '%02u') % (a, b) + '\\n')\n";
  // With -c, Python sees the input path as sys.argv[1] and the output path as sys.argv[2].
  const auto want = tsupport::PythonLines(
      [&](const std::string& in, const std::string& out) { return std::vector<std::string>{"-c", code, in, out}; },
      input, "date texts");
  ASSERT_EQ(want.size(), cases.size());
  EXPECT_EQ(want[0], "07/03");
  EXPECT_EQ(want[3], "03.07");
  for (size_t i = 0; i < cases.size(); ++i) {
    char text[8];
    ASSERT_TRUE(ShortDateText(cases[i].format, cases[i].day, cases[i].month, text));
    EXPECT_EQ(text, want[i]) << i;
  }
  // Filled beforehand, so the test shows that an unknown format clears the buffer as well as
  // returning false.
  char text[8] = "x";
  EXPECT_FALSE(ShortDateText(4, 7, 3, text));
  EXPECT_STREQ(text, "");
}

TEST_F(RecTabDisplay, TimesAndDaysByForm) {
  RecTabSchedule weekly = Sched(2, RTF_WEEKLY);
  // Only Wednesday's entry is filled in, so the expected times appear only if the entry is chosen
  // by the clock's weekday.
  weekly.week[3] = {6, 0, 0, 7, 45, 5};
  RecTabSchedule span = Sched(3, RTF_SPAN);
  // Masks and day numbers have to describe the same days: 0x04 is bit 2 and 0x20 is bit 5.
  span.mask = 0x04, span.endMask = 0x20, span.spanStart = 2, span.spanEnd = 5;
  RecTabSchedule plc = Sched(4, RTF_PLC);  // waits for the PLC: no valid times
  ASSERT_TRUE(Load({Sched(1, 0), weekly, span, plc, Sched(5, RTF_PERIODIC)}, {0, 1, 2, 3, 4}));
  struct Case {
    uint32_t i;
    const char *start, *end;
    // The weekday shown before the time, or -1 when there is none; only the span has them.
    int startDay, endDay;
    // Ids 0 to 6 are weekdays, 7 is the separator and 8 the weekly label, so mask 0x0A gives 1, 7,
    // 3.
    std::vector<uint8_t> days;
  };
  const std::vector<Case> cases = {
      {0, "08:05:09", "17:30:00", -1, -1, {1, 7, 3}},  // Monday, separator, Wednesday
      {1, "06:00:00", "07:45:05", -1, -1, {8}},        // today's (Wednesday's) entry; the weekly label
      {2, "08:05:09", "17:30:00", 2, 5, {}},           // weekday names before the times
      {3, "??:??:??", "??:??:??", -1, -1, {1, 7, 3}},
  };
  for (const Case& c : cases) {
    const uint8_t* rec = RecTabRecord(c.i);
    char text[12];
    int day;
    ASSERT_TRUE(RecTabTimeText(rec, false, 3, text, &day)) << c.i;
    EXPECT_STREQ(text, c.start) << c.i;
    EXPECT_EQ(day, c.startDay) << c.i;
    ASSERT_TRUE(RecTabTimeText(rec, true, 3, text, &day)) << c.i;
    EXPECT_STREQ(text, c.end) << c.i;
    EXPECT_EQ(day, c.endDay) << c.i;
    uint8_t ids[16];
    const int n = RecTabDayTexts(rec, ids);
    // Only the first n ids are filled in, so just those are compared; the span gives none.
    EXPECT_EQ(std::vector<uint8_t>(ids, ids + n), c.days) << c.i;
  }
  char text[12];
  int day;
  EXPECT_FALSE(RecTabTimeText(RecTabRecord(4), false, 3, text, &day));  // periodic: no time text
}

// ---- touches and the settings words --------------------------------------------------------

TEST_F(RecTabDisplay, TouchesThatStartNoEdit) {
  // Position 2 lists index 9, not below the count of two.
  ASSERT_TRUE(Load({Sched(1, RTF_EDIT), Sched(2, 0)}, {0, 1, 9}));
  struct Case {
    const char* what;
    // The x values 109 and 151 miss the button by one pixel on either side, and y 39 is the last
    // line of the header. Position 3 would be on the page, but only three schedules are listed.
    int32_t x, y;
  };
  const std::vector<Case> cases = {
      {"not editable", BtnX(), RowY(1)},
      {"outside the button", kListL + kBtnR + 1, RowY(0)},
      {"left of the button", kListL + kBtnL - 1, RowY(0)},
      {"header band", BtnX(), kListT + kHeader - 1},
      {"index past the count", BtnX(), RowY(2)},
      {"past the listed count", BtnX(), RowY(3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Down(c.x, c.y), -1) << c.what;
    // A refused press must leave no trace, or the release further down would act on it.
    EXPECT_EQ(St()->pressed, 0) << c.what;
  }
  EXPECT_EQ(Up(), -1);  // nothing pressed
  EXPECT_EQ(Down(kListL + kBtnL, RowY(0)), 0);  // the button's edges count
  EXPECT_EQ(St()->pressPart, REC_TAB_PART_EDIT);
  // Leaving the pressed row cancels the press: the release that follows returns -1 and no window
  // is asked for.
  EXPECT_EQ(TouchMove_RecTabDisplay(BtnX(), RowY(1), cfg_, state_), 4);  // slid off the row
  EXPECT_EQ(Up(), -1);
  EXPECT_TRUE(gOpened.empty());
}

TEST_F(RecTabDisplay, OneEditAtATime) {
  ASSERT_TRUE(Load({Sched(1, RTF_EDIT)}, {0}));
  ASSERT_EQ(Down(BtnX(), RowY(0)), 0);
  ASSERT_EQ(Up(), 0);
  // The release that starts the edit also takes the lock, and further presses are refused until it
  // is lifted.
  EXPECT_EQ(RecTabEditAllowed(), 0);
  EXPECT_EQ(Down(BtnX(), RowY(0)), -1);  // until message 167
  // Applying the settings with word 89 at 0 ends the edit and lifts the lock.
  SetSysWord(89, 0);
  ApplyRecTabSettings();
  EXPECT_EQ(Down(BtnX(), RowY(0)), 0);
  ASSERT_EQ(Up(), 0);
  EXPECT_EQ(Down(BtnX(), RowY(0)), -1);
  // The window closed without its confirmation: the next edit may start.
  ScrRec* w = Open(1, 8030, 0, scr_);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(CloseWindowScr(0, 0), 1);
  // Closing the window must lift the lock by itself, as ApplyRecTabSettings is not called this
  // time.
  EXPECT_EQ(RecTabEditAllowed(), 1);
  EXPECT_EQ(Down(BtnX(), RowY(0)), 0);
}

TEST_F(RecTabDisplay, SettingsWordsPerForm) {
  RecTabSchedule weekly = Sched(12, RTF_EDIT | RTF_WEEKLY);
  // The hours differ from day to day, so an entry written to another day's words is noticed.
  for (uint8_t d = 0; d < 7; ++d) weekly.week[d] = {d, 1, 2, uint8_t(d + 10), 3, 4};
  RecTabSchedule periodic = Sched(13, RTF_EDIT | RTF_PERIODIC);
  periodic.first = {2026, 12, 27, 9, 8, 7};
  // 191167 seconds, which the settings words must split into 2 days, 5 hours, 6 minutes and 7
  // seconds.
  periodic.period = 2 * 86400 + 5 * 3600 + 6 * 60 + 7;
  RecTabSchedule date = Sched(14, RTF_EDIT | RTF_DATE);
  date.mask = 7, date.month = 3;
  RecTabSchedule span = Sched(15, RTF_EDIT | RTF_SPAN);
  span.mask = 0x10, span.endMask = 0x02, span.spanStart = 4, span.spanEnd = 1;
  ASSERT_TRUE(Load({weekly, periodic, date, Sched(11, RTF_EDIT), span}, {0, 1, 2, 3, 4}));
  struct Case {
    const char* what;
    uint16_t window;
    std::vector<std::pair<size_t, uint16_t>> words;
  };
  // Words common to all forms: 88 holds the place in the list and 103 the schedule's own number.
  // The numbers are deliberately not in list order, so the two cannot be confused.
  std::vector<std::pair<size_t, uint16_t>> week = {{88, 0}, {103, 12}};
  for (uint16_t d = 0; d < 7; ++d) {
    const uint16_t v[6] = {d, 1, 2, uint16_t(d + 10), 3, 4};
    // Six words per day from 106 on, start before end; day 6 finishes at word 147.
    for (size_t k = 0; k < 6; ++k) week.push_back({106 + 6 * d + k, v[k]});
  }
  const std::vector<Case> cases = {
      {"weekly", 8036, week},
      {"periodic", 8058,
       {{88, 1}, {103, 13}, {90, 0}, {91, 2026}, {92, 12}, {93, 27}, {94, 9}, {95, 8}, {96, 7},
        {97, 2}, {98, 5}, {99, 6}, {100, 7}}},
      {"date", 8030, {{88, 2}, {103, 14}, {90, 16}, {91, 3}, {92, 7}, {94, 8}, {95, 5}, {96, 9},
                      {97, 17}, {98, 30}, {99, 0}}},
      {"mask", 8030, {{88, 3}, {103, 11}, {90, 10}, {93, 0}, {102, 0x0A}, {94, 8}, {99, 0}}},
      {"span", 8030, {{88, 4}, {103, 15}, {90, 13}, {93, 1}, {100, 4}, {101, 1}, {97, 17}}},
  };
  for (size_t pos = 0; pos < cases.size(); ++pos) {
    const Case& c = cases[pos];
    // Overwrites what the previous case left behind, so an expected value counts only if this edit
    // wrote it.
    for (size_t w = 88; w < 160; ++w) SetSysWord(w, 0xEEEE);
    gOpened.clear();
    ASSERT_EQ(Down(BtnX(), RowY(int32_t(pos))), 0) << c.what;
    ASSERT_EQ(Up(), 0) << c.what;
    // Only the words named in the case are compared; the others may hold anything.
    for (const auto& [w, v] : c.words) EXPECT_EQ(GetSysWord(w), v) << c.what << " word " << w;
    ASSERT_EQ(gOpened.size(), 1u) << c.what;
    EXPECT_EQ(gOpened[0].scr, c.window) << c.what;
    int32_t ox, oy;
    GetScrOrigin(&ox, &oy);
    // The popup is asked for at the middle of the button, 120, counted from the screen's origin,
    // and level with that origin in y.
    EXPECT_EQ(gOpened[0].x, (kBtnL + kBtnR) / 2 + ox) << c.what;
    EXPECT_EQ(gOpened[0].y, oy) << c.what;
    // Ends this edit, as the press of the next case would otherwise be refused.
    SetSysWord(89, 0);
    ApplyRecTabSettings();
  }
}

// ---- scrolling -----------------------------------------------------------------------------

TEST_F(RecTabDisplay, ScrollCommands) {
  std::vector<RecTabSchedule> s;
  std::vector<uint8_t> list;
  for (uint8_t i = 0; i < 12; ++i) s.push_back(Sched(i, 0)), list.push_back(i);
  ASSERT_TRUE(Load(s, list));  // 12 listed, 5 per page; width 300 of 500
  struct Case {
    // Top row and offset before the command, its argument, then both values afterwards.
    int32_t cmd, top0, off0, pos, top, off;
  };
  // With 12 rows and 5 per page, the page commands stop at top 7: command 4 goes from 2 to 7, and
  // from 8 back to 7. The single step, command 3, goes on to row 11. Sideways, 22 and 23 move by 8
  // and 21 by the visible 300, held between 0 and -200: -196 becomes -200, and -350 becomes -50.
  // An unknown command changes nothing.
  const std::vector<Case> cases = {
      {0, 7, 0, 0, 0, 0},     {1, 7, 0, 0, 2, 0},      {1, 3, 0, 0, 0, 0},     {2, 3, 0, 0, 2, 0},
      {2, 0, 0, 0, 0, 0},     {3, 10, 0, 0, 11, 0},    {3, 11, 0, 0, 11, 0},   {4, 2, 0, 0, 7, 0},
      {4, 8, 0, 0, 7, 0},     {5, 0, 0, 0, 7, 0},      {5, 7, 0, 0, 7, 0},     {10, 0, 0, 4, 4, 0},
      {11, 0, 0, 30, 0, -30}, {20, 0, -50, 0, 0, 0},   {21, 0, -250, 0, 0, -0}, {21, 0, -350, 0, 0, -50},
      {22, 0, -5, 0, 0, 0},   {22, 0, -50, 0, 0, -42}, {23, 0, 0, 0, 0, -8},   {23, 0, -196, 0, 0, -200},
      {24, 0, 0, 0, 0, -200}, {25, 0, 0, 0, 0, -200},  {99, 3, -8, 0, 3, -8},
  };
  for (const Case& c : cases) {
    // Set directly, so no case depends on where the previous one stopped.
    St()->top = c.top0, St()->offset = c.off0;
    Scroll_RecTabDisplay(c.cmd, cfg_, state_, c.pos);
    EXPECT_EQ(St()->top, c.top) << c.cmd << " from " << c.top0;
    EXPECT_EQ(St()->offset, c.off) << c.cmd << " from " << c.off0;
  }
}

// ---- the writer ----------------------------------------------------------------------------

TEST(RecTabDisplayWriter, JsonGivesTheSameConfiguration) {
  // The same values as the constants above in decimal: 31, 2016, 65504 and 63488 are kLamps, and
  // 4294967040 is kOutside.
  const nlohmann::json j = nlohmann::json::parse(R"({
    "rect": [0, 0, 419, 239], "list": [10, 20, 409, 239], "frameStyle": [0, 0, 0], "bg": 65535, "grid": 0,
    "text": 0, "flags": 0, "lamps": [31, 2016, 65504, 63488], "fontTable": 4294967040, "textTop": 2,
    "rowsPerPage": 5, "headerColour": 0, "headerBg": 0, "headerY": 0, "headerHeight": 20, "rowHeight": 20,
    "visibleWidth": 300, "totalWidth": 500, "buttonLeft": 100, "buttonRight": 140,
    "columnX": [0, 30, 80, 100, 150, 220, 290], "columnText": [0, 0, 0, 0, 0, 0, 0],
    "widthTable": [4294967040, 4294967040, 4294967040, 4294967040, 4294967040, 4294967040, 4294967040,
                   4294967040, 4294967040],
    "textId": [100, 101, 102, 103, 104, 105, 106, 107, 108],
    "schedules": [0, 1, 9], "names": [200, 201, 202]})");
  const kq3w::EngineObject o = kq3w::RecTabDisplayFrom(j);
  EXPECT_EQ(o.type, 73);
  // Compares every byte with the configuration built by hand, so a value at a wrong offset fails,
  // as does a stray one where zero belongs.
  EXPECT_EQ(o.config, DisplayCfg({0, 1, 9}));
  EXPECT_TRUE(o.selfTexts.empty());
  // A font per language: carried behind the name records, its place written into the table field.
  nlohmann::json withFonts = j;
  withFonts["fonts"] = {1, 2};
  const kq3w::EngineObject f = kq3w::RecTabDisplayFrom(withFonts);
  // The place right behind the three name records, where the added fonts must begin.
  const size_t tail = REC_TAB_DISPLAY_CONFIG_SIZE + 8 * 3;
  ASSERT_EQ(f.config.size(), tail + 4);
  EXPECT_EQ(std::vector<uint8_t>(f.config.begin() + long(tail), f.config.end()), (std::vector<uint8_t>{1, 0, 2, 0}));
  // Pairs the font table field at 68 with the place of the data it refers to, both as offsets
  // within this configuration.
  EXPECT_EQ(f.selfTexts, (std::vector<std::pair<size_t, size_t>>{{68, tail}}));
  EXPECT_THROW(kq3w::RecTabDisplayFrom(nlohmann::json::parse(R"({"rows": 3})")), std::exception);
}

// ---- drawing -------------------------------------------------------------------------------

class RecTabDisplayDrawn : public RecTabDisplay {
 protected:
  static constexpr int32_t kW = 420, kH = 240;
  void SetUp() override {
    RecTabDisplay::SetUp();
    // A fatal failure inside Open only leaves Open, so this wrapper is needed to end SetUp as
    // well.
    ASSERT_NO_FATAL_FAILURE(glib_.Open(kW, kH, 16));
    ASSERT_TRUE(gq.ddReady);
    demo_env::BindDemoGlib();
    demo_env::UseBuiltinFonts();
    gqSetDrawingMode(1);
    // A colour used by neither the lamps nor the list background, so a spot that was never drawn
    // cannot pass for either.
    gqClearRectangle(0, 0, kW - 1, kH - 1, 0x39E7);
  }
  void TearDown() override {
    // Engine is global, so it is emptied while glib is still open, and the next test does not find
    // this one's pointers.
    Engine = EnginePointers{};
    glib_.Close();
    RecTabDisplay::TearDown();
  }
  // Drawing mode is switched off to present the back surface and then on again, so a test can go
  // on drawing after taking a frame.
  plat::Frame Shown() {
    gqResetDrawingMode();
    plat::Frame f;
    EXPECT_TRUE(tsupport::PresentBackSurface(kW, kH, &f));
    gqSetDrawingMode(1);
    return f;
  }
  static uint32_t Pixel(const plat::Frame& f, int32_t x, int32_t y) {
    return f.pixels[size_t(y) * f.width + size_t(x)] & 0xFFFFFF;
  }
  // Widens the 5-6-5 bits to eight by repeating the top bits at the bottom, so full intensity
  // gives 255: 0xFFE0 becomes 0xFFFF00.
  static uint32_t Rgb(uint16_t c) {
    const uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
  }
  // The middle of list position pos's lamp (column x 80, text top 2, rows of 20).
  static int32_t LampX() { return kListL + 80 + kRow / 2; }
  // For position 0 this is y 50, and LampX is 100, well inside the outline checked at x 90.
  static int32_t LampY(int32_t pos) { return kListT + kHeader + pos * kRow + 2 + 3 + 5; }
  tsupport::HeadlessGlib glib_;
};

TEST_F(RecTabDisplayDrawn, LampsByStateAndResult) {
  ASSERT_TRUE(Load({Sched(1, 0), Sched(2, 0), Sched(3, 0), Sched(4, 0), Sched(5, RTF_EDIT)}, {0, 1, 2, 3, 4}));
  struct Case {
    uint8_t state, result;
    uint16_t colour;
  };
  const Case cases[5] = {{0, 0, kLamps[0]}, {13, 0, kLamps[1]}, {40, 0, kLamps[2]}, {13, 5, kLamps[3]},
                         {35, 0, kLamps[1]}};
  // Byte 2 of a record is its state and byte 4 its result. A result other than 0 wins over the
  // state: 13 is active with result 0 but failed with 5. States 13 and 35 share the active colour.
  for (uint32_t i = 0; i < 5; ++i) RecTabRecord(i)[2] = cases[i].state, RecTabRecord(i)[4] = cases[i].result;
  Draw_RecTabDisplay(cfg_, state_, 0x1100F);
  plat::Frame f = Shown();
  for (int32_t pos = 0; pos < 5; ++pos) {
    EXPECT_EQ(Pixel(f, LampX(), LampY(pos)), Rgb(cases[pos].colour)) << pos;
    // The lamp's left edge has to be black, which also confirms that the lamp starts exactly at
    // its column.
    EXPECT_EQ(Pixel(f, kListL + 80, LampY(pos)), 0u) << "outline " << pos;
  }
  EXPECT_EQ(Pixel(f, kListL + 250, kListT + kHeader + 5 * kRow + 10), Rgb(kBg));  // an empty row
  // The editable row's button is drawn in its own colour; the others have none there.
  EXPECT_NE(Pixel(f, BtnX(), RowY(4)), Pixel(f, BtnX(), RowY(0)));
  // Drawn again after a change of state, the lamp follows.
  RecTabRecord(0)[2] = 40;
  Draw_RecTabDisplay(cfg_, state_, 0x8);
  f = Shown();
  EXPECT_EQ(Pixel(f, LampX(), LampY(0)), Rgb(kLamps[2]));
}

}  // namespace
