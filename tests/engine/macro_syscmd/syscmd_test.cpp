// The system command through assembled macros: one table of sub-commands from the words before
// to the words after, the base-screen change of a cycle macro, and the panel platform's
// pseudo-random sequence.
#include <map>
#include <string>
#include <vector>

#include "../macro_panel/panel_env.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/logging/data_logger.h"
#include "engine/special/alarm_ack.h"
#include "platform/sync.h"
#include "engine/macro/mcr_syscmd.h"
#include "engine/text/panel_time_clock.h"
#include "mcr_req.h"
#include "msg_id.h"

namespace mptest {
namespace {

class SysCmdTest : public McrPanelTest {
 protected:
  void SetUp() override {
    McrPanelTest::SetUp();
    // The table takes them weakly: a test binary links them by asking.
    InstallSysCommands();
  }
  void TearDown() override {
    SetCalendarFlag(0);
    McrPanelTest::TearDown();
  }
  // "w0:N" or "sys:N".
  uint16_t& Cell(const std::string& a) {
    const size_t colon = a.find(':');
    const size_t n = std::stoul(a.substr(colon + 1));
    return a.compare(0, colon, "sys") == 0 ? sys.at(n) : areas.words0[n];
  }
  void PutSysText(size_t byte, const std::string& t) { std::memcpy(reinterpret_cast<uint8_t*>(sys.data()) + byte, t.c_str(), t.size() + 1); }
};

struct Row {
  std::string name;
  std::vector<Cmd> cmds;
  std::vector<std::pair<std::string, uint16_t>> before;
  std::vector<std::pair<size_t, std::string>> texts;  // word area 0 word, text
  std::vector<std::pair<std::string, uint16_t>> after;
};

Cmd Sys(uint16_t code, const std::string& p = "#0", const std::string& q = "#0") {
  return Op("SYSCMD", {"#" + std::to_string(code), p, q});
}

TEST_F(SysCmdTest, SubCommandsFromWordsBeforeToWordsAfter) {
  const std::string folder70 = "C:\\" + std::string(67, 'f');
  const std::vector<Row> rows = {
      {"x100", {Sys(0x6623, "#250", "w0:10")}, {}, {}, {{"w0:10", 25000}}},
      {"x100 coded", {Sys(0x6623, "#32775", "w0:10")}, {}, {}, {{"w0:10", 7}}},
      {"/100", {Sys(0x6624, "#25000", "w0:11")}, {{"w0:11", 0}}, {}, {{"w0:11", 250}}},
      {"/100 coded", {Sys(0x6624, "#25000", "w0:11")}, {{"w0:11", 0x8000}}, {}, {{"w0:11", 25000 | 0x8000}}},
      {"folder path too long", {Sys(0x6369, "w0:20", "w0:60")}, {{"w0:76", 99}}, {{20, folder70}, {60, "ten_chars_"}},
       {{"w0:76", 7}}},
      {"name usable", {Sys(0x6364, "w0:20")}, {{"sys:329", 0}}, {{20, "goodname"}}, {{"sys:329", 0x40}}},
      {"name with *", {Sys(0x6364, "w0:20")}, {{"sys:329", 0x41}}, {{20, "bad*name"}}, {{"sys:329", 0x01}}},
      {"name of 49", {Sys(0x6364, "w0:20")}, {{"sys:329", 0x40}}, {{20, std::string(49, 'n')}}, {{"sys:329", 0}}},
      {"window start", {Sys(0x6365)}, {{"sys:329", 0x1}, {"sys:93", 5}, {"sys:264", 1}, {"sys:939", 'a'}}, {},
       {{"sys:329", 0x6305}, {"sys:93", 0}, {"sys:939", 0}}},
      {"nothing selected", {Sys(0x6366)}, {{"sys:329", 0x804}, {"sys:327", 65535}}, {}, {{"sys:329", 0x4}}},
      {"nothing selected, name typed", {Sys(0x6367)}, {{"sys:329", 0x800}, {"sys:327", 65535}, {"sys:939", 'a'}}, {},
       {{"sys:329", 0x4}}},
      {"path and name 81", {Sys(0x6372, "w0:20")}, {{"sys:329", 0}, {"sys:939", 'a'}}, {{20, std::string(80, 'p')}},
       {{"sys:329", 0x80}}},
      {"path and name 80", {Sys(0x6372, "w0:20")}, {{"sys:329", 0x80}, {"sys:939", 'a'}}, {{20, std::string(79, 'p')}},
       {{"sys:329", 0}}},
      {"Hijri year range", {Sys(0x63A3), Sys(0x63A4)}, {}, {}, {{"sys:88", 1379}, {"sys:89", 1477}}},
      {"Gregorian year range", {Sys(0x63A4)}, {{"sys:88", 5}, {"sys:89", 5}}, {}, {{"sys:88", 0}, {"sys:89", 99}}},
      {"time text", {Sys(0xF006, "w0:20", "w0:40")}, {}, {{20, "12:34:56"}},
       {{"w0:40", 56}, {"w0:41", 34}, {"w0:42", 12}}},
      {"equal ranges",
       {Sys(0xF008, "w0:100")},
       {{"w0:100", 9}, {"w0:101", 120}, {"w0:102", 130}, {"w0:103", 6}, {"w0:120", 1}, {"w0:121", 2}, {"w0:122", 3},
        {"w0:130", 1}, {"w0:131", 2}, {"w0:132", 3}, {"w0:133", 4}},
       {},
       {{"w0:100", 0}}},
      {"different ranges",
       {Sys(0xF008, "w0:100")},
       {{"w0:101", 120}, {"w0:102", 130}, {"w0:103", 6}, {"w0:120", 1}, {"w0:121", 2}, {"w0:122", 4}, {"w0:130", 1},
        {"w0:131", 2}, {"w0:132", 3}},
       {},
       {{"w0:100", 65535}}},
      {"range past the area",
       {Sys(0xF008, "w0:100")},
       {{"w0:100", 0}, {"w0:101", 250}, {"w0:102", 250}, {"w0:103", 20}},
       {},
       {{"w0:100", 65535}}},
      {"unlisted code", {Sys(0x6399, "#1", "w0:10"), Sys(0x70FF, "#1", "w0:10"), Sys(0x6623, "#1", "w0:12")},
       {{"w0:10", 77}, {"sys:329", 0x123}}, {}, {{"w0:10", 77}, {"sys:329", 0x123}, {"w0:12", 100}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::fill(std::begin(areas.words0), std::end(areas.words0), 0);
    std::fill(sys.begin(), sys.end(), 0);
    SetCalendarFlag(0);
    for (const auto& [a, v] : r.before) Cell(a) = v;
    for (const auto& [w, t] : r.texts) PutText(w, t);
    Run(r.cmds);
    for (const auto& [a, v] : r.after) EXPECT_EQ(Cell(a), v) << a;
  }
}

TEST_F(SysCmdTest, ChangeBaseEndsACycleMacroAndIsIgnoredElsewhere) {
  McrCycleReq cycle{MCR_REQ_SCR_CYCLE, 0, nullptr, 0};
  Build({Op("SYS.CHANGEBASE", {"#17"}), Sys(0x6623, "#1", "w0:12")}, 0, &cycle);
  EXPECT_EQ(Slice(), MCR_STATE_ERROR);
  EXPECT_EQ(W(12), 0) << "the macro ended at the change";
  const auto panel = PostedTo(PANEL_TASK_ID);
  ASSERT_EQ(panel.size(), 1u);
  EXPECT_EQ(MsgWord(panel[0], 0), uintptr_t(MSG_CHANGE_BASE_SCR));
  EXPECT_EQ(MsgU16(panel[0], 16), 17);
  EXPECT_EQ(cycle.code, uintptr_t(MCR_REQ_SCR_CYCLE)) << "the screen's own cycle request stays as it was";

  McrCycleReq open{MCR_REQ_SCR_OPEN, 0, nullptr, 0};
  Run({Op("SYS.CHANGEBASE", {"#18"}), Sys(0x6623, "#1", "w0:12")}, 0, &open);
  EXPECT_EQ(W(12), 100);
  EXPECT_EQ(PostedTo(PANEL_TASK_ID).size(), 1u);
}

TEST_F(SysCmdTest, LoggerStampCountsOnlyWhenAllSixFieldsAreValid) {
  uint8_t time[4], date[4];
  const uint8_t none[4] = {};
  StoreDlMacroStamp(3, none, none, false);
  // seconds, minutes, hours, day, month, year
  uint16_t f[6] = {56, 34, 12, 29, 2, 24};
  SetDlNextStamp(3, f);
  ASSERT_TRUE(GetDlMacroStamp(3, time, date));
  EXPECT_EQ(std::vector<uint8_t>(time, time + 3), (std::vector<uint8_t>{0x56, 0x34, 0x12}));
  EXPECT_EQ(std::vector<uint8_t>(date, date + 3), (std::vector<uint8_t>{0x29, 0x02, 0x24}));

  // Month 13: the flag is cleared, the year (tested first) already stored, the rest kept.
  f[4] = 13;
  f[5] = 31;
  SetDlNextStamp(3, f);
  EXPECT_FALSE(GetDlMacroStamp(3, time, date));
  EXPECT_EQ(date[2], 0x31);
  EXPECT_EQ(date[1], 0x02);
  // Through the command: no logger has id 6 in an empty map, so nothing changes.
  StoreDlMacroStamp(3, time, date, true);
  std::copy(f, f + 6, areas.words0 + 40);
  areas.words0[44] = 2;
  Run({Op("SYS.DLSTAMP", {"#6", "w0:40"})});
  EXPECT_TRUE(GetDlMacroStamp(3, time, date));
  EXPECT_EQ(date[2], 0x31);
}

std::vector<std::string> gOpened;
intptr_t RecordOpen(const char* path) {
  gOpened.push_back(path);
  return 1;
}

TEST_F(SysCmdTest, WindowButtonsReachTheirServices) {
  // Window 8048's button: MainTask is asked to acknowledge the pending alarm.
  AckAlarmsReqRecord().busy = 0;
  Run({Op("SYSCMD", {"#28725"})});
  const auto main = PostedTo(MAIN_TASK_ID);
  ASSERT_EQ(main.size(), 1u);
  EXPECT_EQ(main[0], static_cast<void*>(&AckAlarmsReqRecord()));
  EXPECT_EQ(AckAlarmsReqRecord().msgId, uintptr_t(MSG_ACK_ALARMS));
  AckAlarmsReqRecord().busy = 0;

  // Another application: a path that climbs out of its root is refused.
  gOpened.clear();
  Engine.postOpenAndRunApplication = reinterpret_cast<uintptr_t>(&RecordOpen);
  PutText(20, "\\SDMemory\\apps\\line2.kq3");
  PutText(60, "..\\..\\etc\\passwd");
  Run({Op("SYS.OPENRUN", {"w0:20"}), Op("SYS.OPENRUN", {"w0:60"})});
  EXPECT_EQ(gOpened, (std::vector<std::string>{"\\SDMemory\\apps\\line2.kq3"}));
}

// 0x63B0 posts its one-word record only where the receiver takes such a record and clears its
// busy byte: PanelTask's record-table start. Every other (queue, id) pair, from macro or PLC
// values, posts nothing.
TEST_F(SysCmdTest, TheIdRecordGoesOnlyWhereItsReceiverTakesIt) {
  struct Case {
    uint16_t queue, id;
    bool posted;
  };
  const Case cases[] = {{PANEL_TASK_ID, MSG_RECTAB_INIT, true}, {PANEL_TASK_ID, MSG_LOG_CLEARED, false},
                        {MAIN_TASK_ID, MSG_RECTAB_INIT, false}, {MACRO_TASK_ID, MSG_RECTAB_INIT, false},
                        {PANEL_TASK_ID, 0, false},               {3, 0x6350, false},
                        {65535, 65535, false},                   {PANEL_TASK_ID, MSG_RECTAB_INIT + 256, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.queue) + " " + std::to_string(c.id));
    areas.words0[10] = c.queue;
    areas.words0[11] = c.id;
    P().recs.clear();
    Run({Sys(0x63B0, "w0:10", "w0:11")});
    std::vector<std::pair<int, void*>> recs = P().recs;
    if (!c.posted) {
      EXPECT_TRUE(recs.empty());
      continue;
    }
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].first, c.queue);
    EXPECT_EQ(MsgIdOf(recs[0].second), c.id);
    EXPECT_EQ(MsgByte(recs[0].second, 6), 1);  // busy until the receiver has taken it
    StoreMsgFlag(recs[0].second, 6, 0);        // PanelTask's part
  }
}

TEST_F(SysCmdTest, SleepsEndOnTheStopRequest) {
  plat::Event stop{true, true};
  Engine.macroExitReq = reinterpret_cast<uintptr_t>(&stop);
  // Without the stop these would hold the test for over a minute.
  Run({Op("SYS.SLEEP", {"#65535"}), Op("SYS.SLEEP5S"), Sys(0x6623, "#3", "w0:12")});
  EXPECT_EQ(W(12), 300);
}

TEST_F(SysCmdTest, LayoutWritesTheHeaderAndOneRecordPerItem) {
  // Two straight pieces and a circle in a 200 x 120 area, result codes mapped to 4..7.
  auto put32 = [&](size_t byte, uint32_t v) { std::memcpy(Bytes(0) + byte, &v, 4); };
  areas.words0[0] = 1;
  areas.words0[1] = 0x55;
  areas.words0[2] = 200;
  areas.words0[3] = 120;
  put32(12, 60), put32(16, 40), put32(20, 90);
  put32(140, 30), put32(144, 0);
  put32(272, 0), put32(276, 0), put32(280, 9);
  std::fill(areas.words0 + 200, areas.words0 + 256, 0xABCD);
  Run({Op("SYS.LAYOUT", {"w0:0", "w0:200"})});
  EXPECT_EQ(W(200), 4) << "three items and the header";
  EXPECT_EQ(W(201), 8);
  EXPECT_EQ(W(203), 0x55);
  const uint16_t kinds[3] = {W(209), W(217), W(225)};
  EXPECT_EQ(kinds[0], 1 + 4);
  EXPECT_EQ(kinds[1], 1 + 4);
  EXPECT_EQ(kinds[2], 3 + 4);
  EXPECT_EQ(W(233), 0xABCD) << "nothing past the last item";
  // What the layout does not write keeps what the area held: the colours, a straight piece's
  // p5, a circle's p3..p5, the header's colour.
  for (size_t cell : {202, 210, 218, 226, 216, 224, 230, 231, 232}) EXPECT_EQ(W(cell), 0xABCD) << "cell " << cell;
}

TEST_F(SysCmdTest, RandFollowsThePlatformRunTime) {
  WriteSysWord32(42, 1);
  Run({Op("SYS.SRAND")});
  for (uint16_t want : {41, 18467, 6334}) {
    sys[520] = 0xFFFF;
    Run({Op("SYS.RAND")});
    EXPECT_EQ(sys[521], want);
    EXPECT_EQ(sys[520], 0);
  }
}

}  // namespace
}  // namespace mptest
