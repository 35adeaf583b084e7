// State traces of the schedules: panel-memory actions done within the step, the enable device,
// macros through a fake MacroTask, masters and members through the test driver, replies out
// of order, PLC settings through the simulation driver, and a restart that keeps the times.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "../core_requests/link_driver.h"
#include "offsim/offsim.h"
#include "rectab_env.h"
#include "support/python_output.h"

namespace {

using kq3w::RecTabSchedule;
using TestDriverRequestsFn = size_t (*)(void**, size_t);

constexpr uint16_t kMember = 0x1, kMaster = 0x2, kEnable = 0x4, kStart = 0x8, kEnd = 0x10, kPlc = 0x20;
constexpr uint32_t k8 = 8 * 3600, k9 = 9 * 3600;

// Every day from 08:00:00 to 09:00:00.
RecTabSchedule Daily(uint8_t action, uint16_t flags) {
  RecTabSchedule s;
  s.action = action;
  s.flags = flags;
  s.mask = 0x7F;
  s.start = {8, 0, 0};
  s.end = {9, 0, 0};
  return s;
}

class RecTabStateTest : public RecTabTest {
 protected:
  void TearDown() override {
    LoadRecTabEmpty();  // before the driver's records go
    driver_.reset();
    RecTabTest::TearDown();
  }
  TestDriverRequestsFn StartTestDriver(const std::string& name, const std::string& cfg) {
    const std::string dir = root_.path() + "/drivers";
    std::filesystem::create_directories(dir);
    driver_ = std::make_unique<Driver>();
    if (!driver_->Start(dir, name, cfg, 1, false)) return nullptr;
    SetSysBit(1);
    return driver_->Entry<TestDriverRequestsFn>("TestDriver_Requests");
  }
  // Pumps MainTask's queue until done() or 30 s.
  template <typename Fn>
  static bool PumpUntil(Fn done) {
    for (int i = 0; i < 6000; ++i) {
      PumpMain();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  std::unique_ptr<Driver> driver_;
};

TEST_F(RecTabStateTest, PanelMemoryActionsAndTheEnableDevice) {
  RecTabSchedule inhibited = Daily(0, kStart | kEnd | kEnable);
  inhibited.enable = Bit0(30, 0, dad::ACCESS_READ);
  inhibited.output = Bit0(31, 0);
  RecTabSchedule value = Daily(2, kStart | kEnd);
  value.output = Word0(32);
  value.startVal = 111;
  value.endVal = 222;
  RecTabSchedule broken = value;
  broken.output = Word0(60000);  // past area 0
  ASSERT_TRUE(LoadSchedules({inhibited, value, broken}));
  W0(30) = 1, W0(31) = 1, W0(32) = 0;
  DrainQueue(PANEL_TASK_ID);
  // Before the window: the evaluation brings every output to its end value.
  Clock(1, k8 - 1);
  StepRecTab();
  EXPECT_EQ(W0(31), 0);
  EXPECT_EQ(W0(32), 222);
  EXPECT_EQ(State(0), 20); EXPECT_EQ(State(1), 20);
  EXPECT_EQ(State(2), 0); EXPECT_EQ(Result(2), 11);
  EXPECT_FALSE(DrainQueue(PANEL_TASK_ID).empty());  // MSG_RECTAB_CHANGED
  // The window opens: the enable device reads 1, so nothing is written (40, result 0); the
  // panel-memory write completes within the step (20, 35, 30).
  Clock(1, k8);
  StepRecTab();
  EXPECT_EQ(State(0), 40); EXPECT_EQ(Result(0), 0);
  EXPECT_EQ(W0(31), 0);
  EXPECT_EQ(State(1), 30); EXPECT_EQ(Result(1), 0);
  EXPECT_EQ(W0(32), 111);
  EXPECT_EQ(State(2), 0); EXPECT_EQ(Result(2), 8);
  StepRecTab();  // still open: nothing moves
  EXPECT_EQ(State(0), 40); EXPECT_EQ(State(1), 30);
  // The window closes: 40 goes back to 20 without an end action; 30 ends (39, 20).
  Clock(1, k9);
  StepRecTab();
  EXPECT_EQ(State(0), 20);
  EXPECT_EQ(W0(31), 0);
  EXPECT_EQ(State(1), 20);
  EXPECT_EQ(W0(32), 222);
  // Enabled: the start action runs.
  W0(30) = 0;
  Clock(2, k8 + 5);
  StepRecTab();
  EXPECT_EQ(State(0), 30);
  EXPECT_EQ(W0(31), 1);
}

TEST_F(RecTabStateTest, MacrosThroughMacroTask) {
  RecTabSchedule m = Daily(4, kStart | kEnd);
  m.startMacro = 0x100;
  m.endMacro = 0x180;
  ASSERT_TRUE(LoadSchedules({m}));
  Clock(1, k8 - 10);
  StepRecTab();  // closed: the end macro
  EXPECT_EQ(State(0), 16);
  std::vector<McrBkgReq*> q = TakeMacros();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0]->code, uintptr_t(MCR_REQ_RECTAB));
  EXPECT_EQ(q[0]->macro, reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_IMAGE_BASE] + 0x180));
  EXPECT_EQ(q[0]->busy, 1);
  ReturnMacro(q[0], -1);  // an error: 20 with result 9
  EXPECT_EQ(State(0), 20); EXPECT_EQ(Result(0), 9);
  Clock(1, k8);
  StepRecTab();
  EXPECT_EQ(State(0), 33);
  q = TakeMacros();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0]->macro, reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_IMAGE_BASE] + 0x100));
  ReturnMacro(q[0], 5);  // the start macro failed: inhibited, result 6
  EXPECT_EQ(State(0), 40); EXPECT_EQ(Result(0), 6);
  Clock(1, k9);
  StepRecTab();
  EXPECT_EQ(State(0), 20);
  Clock(2, k8);
  StepRecTab();
  q = TakeMacros();
  ASSERT_EQ(q.size(), 1u);
  ReturnMacro(q[0], 0);
  EXPECT_EQ(State(0), 30); EXPECT_EQ(Result(0), 0);
  // The end macro, after its earlier failure, is posted again; this time it never returns:
  // the schedule waits, and the request is not posted a second time.
  Clock(2, k9);
  StepRecTab();
  EXPECT_EQ(State(0), 37);
  q = TakeMacros();
  ASSERT_EQ(q.size(), 1u);
  StepRecTab();
  EXPECT_TRUE(TakeMacros().empty());
  EXPECT_EQ(State(0), 37);
  // A load clears the busy byte.
  LoadRecTab(0);
  StepRecTab();
  EXPECT_EQ(State(0), 16);
  EXPECT_EQ(TakeMacros().size(), 1u);
}

// Two members before their master, all switching the master's bit on link 1.
std::vector<RecTabSchedule> Group() {
  RecTabSchedule member = Daily(0, kMember | kStart | kEnd);
  member.master = 2;
  RecTabSchedule master = Daily(0, kMaster);
  master.output = Word1(50);
  master.mask = 0;  // its own window never opens
  return {member, member, master};
}

size_t OutputWrites(TestDriverRequestsFn requests) {
  void* recs[64];
  const size_t n = requests(recs, 64);
  size_t writes = 0;
  for (size_t i = 0; i < n && i < 64; ++i) writes += static_cast<RecTabCmd*>(recs[i])->sub == RTC_OUTPUT;
  return writes;
}

TEST_F(RecTabStateTest, AMasterWritesOnceAndMovesItsMembers) {
  ASSERT_TRUE(LoadSchedules(Group(), 1));
  auto requests = StartTestDriver("okdrv", "reply=0\ndelay=20\n");
  ASSERT_NE(requests, nullptr);
  EXPECT_EQ(RecTabOutputValue(2), 255u);
  Clock(1, k8 - 1);
  StepRecTab();
  EXPECT_EQ(State(0), 18); EXPECT_EQ(State(1), 18); EXPECT_EQ(State(2), 18);
  EXPECT_EQ(RecTabOutputValue(2) & 0xFF, 0u);
  ASSERT_TRUE(PumpUntil([] { return State(2) == 20; }));
  EXPECT_EQ(State(0), 20); EXPECT_EQ(State(1), 20);
  EXPECT_EQ(OutputWrites(requests), 1u);
}

TEST_F(RecTabStateTest, AFailedMasterWriteSendsEveryMemberBack) {
  ASSERT_TRUE(LoadSchedules(Group(), 1));
  auto requests = StartTestDriver("faildrv", "reply=0x8000\n");
  ASSERT_NE(requests, nullptr);
  Clock(1, k8 - 1);
  StepRecTab();
  ASSERT_TRUE(PumpUntil([] { return State(2) == 0; }));
  EXPECT_EQ(Result(2), 11);
  EXPECT_EQ(State(0), 0); EXPECT_EQ(State(1), 0);
  EXPECT_EQ(RecTabOutputValue(2) & 0xFF, 255u);
  EXPECT_EQ(OutputWrites(requests), 1u);
}

TEST_F(RecTabStateTest, ARefusedMasterWriteResetsItsMembersAtOnce) {
  std::vector<RecTabSchedule> g = Group();
  g[2].flags |= kEnd;  // a master with an end action writes in its end step
  ASSERT_TRUE(LoadSchedules(g, 1));
  ClearSysBit(1);  // the link takes no requests
  Clock(1, k8 - 1);
  StepRecTab();
  EXPECT_EQ(State(2), 0); EXPECT_EQ(Result(2), 11);
  EXPECT_EQ(State(0), 0); EXPECT_EQ(State(1), 0);
}

TEST_F(RecTabStateTest, EnableRepliesOutOfOrderAndFailed) {
  RecTabSchedule a = Daily(2, kStart | kEnable);
  a.enable = Word1(70, 1, dad::ACCESS_READ);
  a.output = Word0(33);
  a.startVal = 7;
  RecTabSchedule b = a, c = a;
  b.output = Word0(34);
  ASSERT_TRUE(LoadSchedules({a, b, c}, 1));
  auto requests = StartTestDriver("holddrv", "reply=none\n");
  ASSERT_NE(requests, nullptr);
  W0(33) = W0(34) = 0;
  Clock(3, k8);
  StepRecTab();
  EXPECT_EQ(State(0), 11); EXPECT_EQ(State(1), 11); EXPECT_EQ(State(2), 11);
  void* recs[8] = {};
  ASSERT_TRUE(PumpUntil([&] { return requests(recs, 8) == 3; }));
  // The last reply first: 2 failed, 1 inhibited, then 0 enabled.
  RecTabCmd* r[3] = {};
  for (void* p : recs)
    if (auto* c = static_cast<RecTabCmd*>(p); c && c->index < 3) r[c->index] = c;
  ASSERT_TRUE(r[0] && r[1] && r[2]);
  RecTabCmd *r0 = r[0], *r1 = r[1], *r2 = r[2];
  r2->st.status = 0x8000;
  ExecMainCommand(r2);
  r1->data[0] = 1, r1->st.status = 0;
  ExecMainCommand(r1);
  r0->data[0] = 0, r0->st.status = 0;
  ExecMainCommand(r0);
  EXPECT_EQ(State(2), 0); EXPECT_EQ(Result(2), 5);
  EXPECT_EQ(State(1), 40); EXPECT_EQ(W0(34), 0);
  EXPECT_EQ(State(0), 30); EXPECT_EQ(W0(33), 7);
}

TEST_F(RecTabStateTest, PlcSettingsThroughTheSimulationDriver) {
  const std::string dir = root_.path() + "/drivers";
  std::filesystem::create_directories(dir);
  Driver sim;
  ASSERT_TRUE(sim.Start(dir, "offsim", "", 1, true));
  auto words = sim.Entry<OffSimWordsFn>("OffSim_Words");
  ASSERT_NE(words, nullptr);
  RecTabSchedule s = Daily(2, kStart | kEnd | kPlc);
  s.output = Word0(40);
  s.control = Word1(100, 1, dad::ACCESS_READ);
  s.settings = Word1(110, 10, dad::ACCESS_READ);
  s.status = Word1(120, 1, dad::ACCESS_WRITE);
  ASSERT_TRUE(LoadSchedules({s}, 1));
  SetSysBit(1);
  EXPECT_EQ(RecTabRecord(0)[3] & 1, 0);  // waits for the PLC's settings
  Clock(1, 12 * 3600);
  // One PLC round: a step sends the control read; the replies run until nothing is busy.
  auto round = [&] {
    StepRecTab();
    return PumpUntil([] {
      return !RecTabRequest(0, RTC_CONTROL)->st.dataType && !RecTabRequest(0, RTC_SETTINGS)->st.dataType &&
             !RecTabRequest(0, RTC_STATUS)->st.dataType;
    });
  };
  auto status = [&] {
    uint16_t v = 0xFFFF;
    words(120, &v, 1, false);
    return v;
  };
  uint16_t v = 99;
  words(120, &v, 1, true);
  uint16_t block[10] = {0, 0x3E, 10, 30, 0, 0, 14, 0, 0, 0};  // Monday-Friday 10:30-14:00
  words(110, block, 10, true);
  v = 1;
  words(100, &v, 1, true);
  ASSERT_TRUE(round());
  EXPECT_EQ(status(), 1);
  EXPECT_EQ(Result(0), 0);
  const uint8_t* rec = RecTabRecord(0);
  EXPECT_EQ(rec[3] & 1, 1);
  EXPECT_EQ(rec[8], 0x3E);
  uint32_t start, end;
  std::memcpy(&start, rec + 20, 4), std::memcpy(&end, rec + 24, 4);
  EXPECT_EQ(start, 10 * 3600u + 30 * 60); EXPECT_EQ(end, 14 * 3600u);
  // The bit stays 1: nothing is read again.
  v = 77;
  words(120, &v, 1, true);
  ASSERT_TRUE(round());
  EXPECT_EQ(status(), 77);
  // A fall writes 0; a rise with 08:00:00 to 08:00:00 is rejected: result 3, status 3.
  v = 0;
  words(100, &v, 1, true);
  ASSERT_TRUE(round());
  EXPECT_EQ(status(), 0);
  uint16_t bad[10] = {0, 0x3E, 8, 0, 0, 0, 8, 0, 0, 0};
  words(110, bad, 10, true);
  v = 1;
  words(100, &v, 1, true);
  ASSERT_TRUE(round());
  EXPECT_EQ(status(), 3);
  EXPECT_EQ(Result(0), 3);
  std::memcpy(&start, rec + 20, 4);
  EXPECT_EQ(start, 10 * 3600u + 30 * 60);  // the earlier times stay
  LoadRecTabEmpty();
}

TEST_F(RecTabStateTest, ARestartWithoutResetKeepsTheTimes) {
  RecTabSchedule s = Daily(0, kStart | kEnd | 0x400);
  s.output = Bit0(41, 0);
  ASSERT_TRUE(LoadSchedules({s, s}));
  const uint16_t words[] = {0, 1, 0, 0, 0, 0, 10, 20, 30, 11, 0, 0, 0, 0, 0x15};  // from word 88
  for (size_t k = 0; k < std::size(words); ++k) WriteSysWord(88 + k, words[k]);
  EXPECT_EQ(ApplyRecTabSettings(), 1);
  LoadRecTab(0);
  const std::string path = root_.path() + "/records.bin";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(RecTabRecord(0)), 2 * 140);
  const nlohmann::json got = tsupport::PythonJson({RECTAB_ORACLE, "records", path, "2"});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]["start"], nlohmann::json({10, 20, 30}));
  EXPECT_EQ(got[0]["end"], nlohmann::json({11, 0, 0}));
  EXPECT_EQ(got[0]["mask"], 0x15);
  EXPECT_EQ(got[0]["startSec"], 10 * 3600 + 20 * 60 + 30);
  EXPECT_EQ(got[0]["endSec"], 11 * 3600);
  EXPECT_EQ(got[0]["bits"].get<int>() & 1, 1);
  EXPECT_EQ(got[1]["start"], nlohmann::json({8, 0, 0}));  // the other one kept its own
  // Word 88 past the table changes nothing; weekday words past 7 give an empty span mask.
  WriteSysWord(88, 500);
  EXPECT_EQ(ApplyRecTabSettings(), 0);
  WriteSysWord(88, 1);
  WriteSysWord(93, 1);
  WriteSysWord(100, 40);
  WriteSysWord(101, 3);
  EXPECT_EQ(ApplyRecTabSettings(), 1);
  EXPECT_EQ(RecTabRecord(1)[8], 0);
  EXPECT_EQ(RecTabRecord(1)[12], 8);
  EXPECT_EQ(RecTabRecord(1)[0] & 0x80, 0x80);
  for (uint16_t d = 0; d < 7; ++d) {
    Clock(d, k8);
    EXPECT_EQ(IsRecTabActive(RecTabRecord(1)), d <= 3 ? 1 : 0) << d;  // up to the end day's end
  }
  // With reset the project's times come back.
  LoadRecTab(1);
  EXPECT_EQ(RecTabRecord(0)[9], 8);
  EXPECT_EQ(RecTabRecord(0)[8], 0x7F);
}

TEST_F(RecTabStateTest, HostileCountsAndPlaces) {
  // A count above 80 loads the first 80.
  std::vector<RecTabSchedule> many(81, Daily(0, kStart));
  many[79].number = 79;
  EXPECT_FALSE(LoadSchedules(many));
  EXPECT_EQ(RecTabCount(), 80u);
  EXPECT_EQ(RecTabDefinition(79)[0], 79);
  // Records outside the image: no table.
  ProjectRecord[1852 / 4] = 0x7FFFFFF0;
  LoadRecTab(1);
  EXPECT_EQ(RecTabCount(), 0u);
  StepRecTab();  // no table: nothing to do
  EXPECT_EQ(ApplyRecTabSettings(), 0);
  // A member whose master index names no schedule acts on its own output.
  RecTabSchedule lone = Daily(2, kMember | kStart | kEnd);
  lone.master = 9;
  lone.output = Word0(35);
  lone.endVal = 5;
  ASSERT_TRUE(LoadSchedules({lone, Daily(0, kStart)}));
  Clock(1, k8 - 1);
  StepRecTab();
  EXPECT_EQ(W0(35), 5);
  EXPECT_EQ(State(0), 20);
}

// PanelTask applies operator settings while MainTask steps and completes: the lock keeps the
// records whole (the threaded run checks it).
TEST_F(RecTabStateTest, SettingsFromPanelTaskWhileMainTaskSteps) {
  RecTabSchedule s = Daily(2, kStart | kEnd | 0x400);
  s.output = Word0(36);
  s.startVal = 1;
  ASSERT_TRUE(LoadSchedules({s, s}));
  const uint16_t words[] = {0, 1, 0, 0, 0, 0, 8, 0, 0, 8, 0, 1, 0, 0, 0x7F};  // from word 88
  for (size_t k = 0; k < std::size(words); ++k) WriteSysWord(88 + k, words[k]);
  Clock(1, k8);
  std::atomic<bool> stop{false};
  std::atomic<int> applied{0};
  std::thread panel([&] {
    while (!stop.load()) applied += ApplyRecTabSettings();
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int i = 0; (i < 2000 || applied.load() < 100) && std::chrono::steady_clock::now() < deadline; ++i) {
    StepRecTab();
    std::lock_guard<std::recursive_mutex> l(RecTabLock());
    EXPECT_TRUE(IsRecTabActive(RecTabRecord(1)));
  }
  stop = true;
  panel.join();
  EXPECT_GT(applied.load(), 0);
  uint32_t end;
  std::memcpy(&end, RecTabRecord(0) + 24, 4);
  EXPECT_EQ(end, 8 * 3600u + 1);
}

}  // namespace
