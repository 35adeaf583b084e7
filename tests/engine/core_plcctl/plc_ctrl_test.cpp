// The PLC control block through the simulation driver: the test writes the block into the
// driver's image, MainTask's poll reads it and its dispatcher handles the reply; echoes and
// write-backs land in the image. Recipe transfers both ways, the clock-write buffers against
// Python, panel-action refusals and hostile file names from PLC memory.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "../core_requests/link_driver.h"
#include "../core_requests/requests_env.h"
#include "engine/core/main_task.h"
#include "engine/core/main_task_tick.h"
#include "engine/core/neighbours.h"
#include "engine/core/panel_hardware.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/core/plc_ctrl.h"
#include "engine/core/sys_area.h"
#include "msg_id.h"
#include "offsim/offsim.h"
#include "platform/sync.h"
#include "support/python_output.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Addr(uint8_t link, uint32_t address, uint16_t count, uint8_t access = dad::ACCESS_READ,
                          uint16_t type = OFFSIM_DEV_WORDS) {
  const Desc d = MakeDesc({access, link, MAIN_TASK_ID, type, address, count});
  return {d.begin(), d.end()};
}
std::vector<uint8_t> Reg(uint32_t address) { return Addr(1, address, 1, dad::ACCESS_WRITE); }

constexpr uint32_t kBlockAt = 100, kRegBase = 200;
constexpr uint32_t kCopy = 0x6000;

class PlcCtrlTest : public RequestTest {
 protected:
  void TearDown() override {
    SetMainSeam(nullptr);
    RequestTest::TearDown();
  }

  // A project with the control block (8 words at PLC word 100) and status registers 0-8 at
  // PLC words 200 + n, loaded with the simulation driver serving link 1.
  bool Start(kq3w::PlcCtrlDef c, kq3w::EngineParts e = {}) {
    c.words = 8;
    c.copyOffset = kCopy;
    if (c.address.empty()) c.address = Addr(1, kBlockAt, 8);
    e.plcCtrl = c;
    for (size_t n = 0; n < 9; ++n)
      if (e.sysRegs[n].empty()) e.sysRegs[n] = Reg(kRegBase + uint32_t(n));
    if (!LoadRequests(1, 1, {}, &e)) return false;
    InitSysRegReports();
    InitPlcCtrlRequests();
    InstallRequestSeams();
    InstallPlcCtrlSeams();
    dir_ = root_.path() + "/drivers";
    fs::create_directories(dir_);
    if (!sim_.Start(dir_, "offsim", "", 1, true)) return false;
    words_ = sim_.Entry<OffSimWordsFn>("OffSim_Words");
    SetSysBit(1);
    return words_ != nullptr;
  }

  void SetPlc(uint32_t at, uint16_t v) { words_(at, &v, 1, true); }
  uint16_t GetPlc(uint32_t at) {
    uint16_t v = 0;
    words_(at, &v, 1, false);
    return v;
  }
  void SetWord(uint8_t index, uint16_t v) { SetPlc(kBlockAt + index, v); }

  // One poll and MainTask's handling of every reply it brings, echoes included.
  void Poll() {
    ASSERT_EQ(SendPlcCtrlPoll(), 1);
    Serve([] { return LoadMsgFlag(PlcCtrlPollRequest(), 19) == 0; });
  }
  // MainTask's dispatcher until done() holds and its queue has been quiet for a moment.
  template <typename Done>
  void Serve(Done done) {
    int quiet = 0;
    for (int i = 0; i < 2000 && quiet < 10; ++i) {
      if (ProcMsg_MainTsk()) {
        quiet = 0;
        continue;
      }
      quiet = done() ? quiet + 1 : 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // What PanelTask got, as "id:screen:sub-code" (screen commands), "id" otherwise; screen
  // commands are marked taken as PanelTask's handler does.
  std::vector<std::string> Panel() {
    std::vector<std::string> out;
    for (void* r : DrainQueue(PANEL_TASK_ID)) {
      const uint32_t id = MsgIdOf(r);
      if (id == MSG_SCR_CMD) {
        out.push_back(std::to_string(id) + ":" + std::to_string(MsgU16(r, 4)) + ":" + std::to_string(MsgByte(r, 6)));
        StoreMsgFlag(r, 7, 0);
      } else {
        out.push_back(std::to_string(id));
      }
    }
    return out;
  }

  // The clock write (format 2) sent and served; the seven words it carries (none if it failed).
  std::vector<uint16_t> WriteClock() {
    PrepareClockWrite();
    if (WritePanelClockToPlc() != 1) return {};
    Serve([] { return true; });
    uint8_t t[4], d[4], b[14];
    ReadSysBytes(2 * SW_BCD_TIME, t, 4);
    ReadSysBytes(2 * SW_BCD_DATE, d, 4);
    if (BuildClockWriteBuffer(2, t, d, b) != 14u) return {};
    std::vector<uint16_t> words;
    for (int i = 0; i < 7; ++i) words.push_back(static_cast<uint16_t>(b[2 * i] | b[2 * i + 1] << 8));
    return words;
  }

  std::string dir_;
  Driver sim_;
  OffSimWordsFn words_ = nullptr;
};

kq3w::PlcCtrlDef FirstLayout() {
  kq3w::PlcCtrlDef c;
  c.layout = 0;
  c.word[kq3w::PLC_DATA] = 1;
  c.word[kq3w::PLC_COMMAND] = 0;
  c.word[kq3w::PLC_EVENT1] = 2;
  c.word[kq3w::PLC_EVENT2] = 3;
  c.word[kq3w::PLC_PARAM] = 4;
  c.word[kq3w::PLC_FILE_NAME] = 5;
  return c;
}

TEST_F(PlcCtrlTest, CommandEdgesRunTheirHandlersInOrderAndAreEchoed) {
  ASSERT_TRUE(Start(FirstLayout()));
  // Bit 0 opens the data word's screen, bit 1 takes the data word as the language.
  SetWord(1, 2);
  const std::string scr = std::to_string(MSG_SCR_CMD) + ":2:4", redraw = std::to_string(MSG_REDRAW_AREA);
  struct Step {
    uint16_t cmd;
    std::vector<std::string> panel;
  } steps[] = {
      {0x0001, {scr}},
      {0x0003, {redraw}},  // only bit 1 rose
      {0x0000, {}},
      {0x0003, {scr, redraw}},  // bits 0 then 1
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.cmd);
    SetWord(0, s.cmd);
    Poll();
    EXPECT_EQ(Panel(), s.panel);
    EXPECT_EQ(GetPlc(kRegBase + 0), s.cmd) << "register 0 echoes the command word";
  }
  EXPECT_EQ(ReadSysWord(SW_LANGUAGE), 2);
  EXPECT_EQ(GetPlc(kRegBase + 7), 2) << "register 7 reports the language";

  // A falling bit 7 ends the command-driven buzzer without a handler.
  SetWord(0, 0x0080);
  Poll();
  EXPECT_EQ(Panel(), std::vector<std::string>{std::to_string(MSG_BUZZER_MODE)});
  ::Panel().buzzerModeFlag = 1;
  SetWord(0, 0);
  Poll();
  EXPECT_TRUE(Panel().empty());
  EXPECT_EQ(::Panel().buzzerModeFlag, 0);
}

// A serial link with a sub-link: the writer's station configurations give the engine its
// station byte, and only a station that takes requests lets the poll reach the PLC.
TEST_F(PlcCtrlTest, ThePollReachesThePlcThroughAStationThatTakesRequests) {
  link1Stations_ = {1};
  ASSERT_TRUE(Start(FirstLayout()));
  const uint8_t* station = StationStatusByte(1, 0);
  ASSERT_NE(station, nullptr) << "the link has a station table";
  EXPECT_TRUE(*station & STATION_TAKES_REQUESTS);
  EXPECT_NE(PtrTable.Link(0)->stationConfigs, nullptr);
  SetWord(1, 2);
  SetWord(0, 0x0001);
  Poll();
  EXPECT_EQ(Panel(), std::vector<std::string>{std::to_string(MSG_SCR_CMD) + ":2:4"});
  EXPECT_EQ(GetPlc(kRegBase + 0), 1) << "register 0 echoes the command word";
}

TEST_F(PlcCtrlTest, AStationThatTakesNoRequestsKeepsThePollBack) {
  link1Stations_ = {0};
  ASSERT_TRUE(Start(FirstLayout()));
  const uint8_t* station = StationStatusByte(1, 0);
  ASSERT_NE(station, nullptr);
  EXPECT_FALSE(*station & STATION_TAKES_REQUESTS);
  EXPECT_EQ(SendPlcCtrlPoll(), 0);
}

TEST_F(PlcCtrlTest, EventWordsRunTheirListEntries) {
  kq3w::EngineParts e;
  // Handler 4 posts a screen command: sub-code 1 for parameter 1, 10 for 2.
  e.eventActions = {{0x00000001, 4, 1}, {0x00010000, 4, 2}};
  ASSERT_TRUE(Start(FirstLayout(), e));
  SetWord(3, 0x0001);  // event word 2, bit 0: mask bit 16
  Poll();
  EXPECT_EQ(Panel(), std::vector<std::string>{std::to_string(MSG_SCR_CMD) + ":0:10"});
  EXPECT_EQ(GetPlc(kRegBase + 2), 1);
  SetWord(2, 0x0001);  // event word 1, bit 0: mask bit 0
  Poll();
  EXPECT_EQ(Panel(), std::vector<std::string>{std::to_string(MSG_SCR_CMD) + ":0:1"});
  EXPECT_EQ(GetPlc(kRegBase + 1), 1);
  SetWord(2, 0x0001);  // unchanged: nothing
  Poll();
  EXPECT_TRUE(Panel().empty());
}

TEST_F(PlcCtrlTest, CompactScreenWordInBcdLanguageAndBacklight) {
  kq3w::PlcCtrlDef c;
  c.layout = 2;
  c.options = 1;  // clear the request word after use
  c.clearAddress = Reg(kBlockAt + 2);  // the request word itself
  c.word[kq3w::PLC_SCREEN] = 2;
  c.word[kq3w::PLC_DATA] = 0;  // enables the command word (word 1)
  ASSERT_TRUE(Start(c));
  struct Case {
    uint16_t word;
    std::vector<std::string> panel;
    uint8_t backlight;
    uint16_t language;
  } cases[] = {
      {0x0215, {std::to_string(MSG_SCR_CMD) + ":215:4"}, 1, 0},  // three BCD digits
      {0xC000, {}, 1, 0},                                         // bit 15 keeps the light on
      {0x4000, {}, 0, 0},                                         // only the back-light goes off
      {0x1800, {std::to_string(MSG_REDRAW_AREA)}, 1, 2},          // language 3 - 1
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.word);
    BacklightOn();
    SetWord(2, k.word);
    Poll();
    EXPECT_EQ(Panel(), k.panel);
    EXPECT_EQ(BacklightState(), k.backlight);
    EXPECT_EQ(ReadSysWord(SW_LANGUAGE), k.language);
    // The request word is written back as 0 once it has been used (a word that asked for no
    // screen on the next poll that finds it unchanged).
    Poll();
    EXPECT_EQ(GetPlc(kBlockAt + 2), 0);
    EXPECT_TRUE(Panel().empty());
  }
  // Register 1 echoes the command word with bit 7 set until the engine runs.
  SetEngineRunning(false);
  SetWord(1, 0x0100);
  Poll();
  EXPECT_EQ(GetPlc(kRegBase + 1), 0x0180);
  SetEngineRunning(true);
  SetWord(1, 0x0300);
  Poll();
  EXPECT_EQ(GetPlc(kRegBase + 1), 0x0300);
}

TEST_F(PlcCtrlTest, UserLevelAndNameReachTheirRegisters) {
  ASSERT_TRUE(Start(FirstLayout()));
  // Bit 11: a level from the PLC, which is trusted to grant it without a password.
  SetWord(1, 3);
  SetWord(0, 0x0800);
  Poll();
  DrainQueue(PANEL_TASK_ID);
  EXPECT_EQ(ReadSysWord(SW_USER_LEVEL), 3);
  EXPECT_EQ(GetPlc(kRegBase + 6), 3);
  Serve([] { return true; });
  // Register 8 holds the user's name as 8-bit text ("PLC"); the one-word address takes "PL".
  EXPECT_EQ(GetPlc(kRegBase + 8), 'P' | 'L' << 8);
  EXPECT_STREQ(reinterpret_cast<const char*>(SysRegUserName()), "PLC");
}

// A register's request is one record: while it is out, newer values wait and only the newest
// follows on its reply; a link that takes nothing leaves it free for the next value.
TEST_F(PlcCtrlTest, ABusyStatusRegisterSendsOnlyItsNewestValueOnTheReply) {
  ASSERT_TRUE(Start(FirstLayout()));
  const uint32_t at = kRegBase + 3;
  ASSERT_EQ(SetSysReg(3, 10), 1);
  for (int i = 0; i < 2500 && GetPlc(at) != 10; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(GetPlc(at), 10);  // written; its reply waits in MainTask's queue
  EXPECT_EQ(SetSysReg(3, 11), 1);
  EXPECT_EQ(SetSysReg(3, 12), 1);
  EXPECT_EQ(*SysRegValueWord(3), 10) << "the record out was changed";
  EXPECT_EQ(GetPlc(at), 10);
  Serve([&] { return GetPlc(at) == 12 && LoadMsgFlag(SysRegRequest(3), 19) == 0; });
  EXPECT_EQ(GetPlc(at), 12);
  EXPECT_EQ(LoadMsgFlag(SysRegRequest(3), 19), 0);

  ClearSysBit(1);
  EXPECT_EQ(SetSysReg(3, 13), 0);
  SetSysBit(1);
  ASSERT_EQ(SetSysReg(3, 14), 1);
  Serve([&] { return GetPlc(at) == 14 && LoadMsgFlag(SysRegRequest(3), 19) == 0; });
  EXPECT_EQ(GetPlc(at), 14);
}

TEST_F(PlcCtrlTest, PanelActionRefusesWhilePendingAndOverlongTexts) {
  ASSERT_TRUE(Start(FirstLayout()));
  const std::string longText(128, 'a');
  EXPECT_EQ(RequestPanelAction(4, 1, 0, 1, longText.c_str(), 0, 0, 0, 0, 0), -1);
  EXPECT_TRUE(DrainQueue(PANEL_TASK_ID).empty());
  ASSERT_EQ(RequestPanelAction(4, 1, 0, 1, "a.csv", 1, 0, 0, 1, 0), 0);
  const PanelActionRec before = PanelAction();
  EXPECT_EQ(RequestPanelAction(5, 2, 0, 1, nullptr, 0, 0, 0, 0, 0), -1);
  EXPECT_EQ(PanelAction().kind, before.kind);
  EXPECT_STREQ(PanelAction().path, "a.csv");
  EXPECT_EQ(PanelAction().textFormat, 1u);
  EXPECT_EQ(PanelAction().options, 1u);
  EXPECT_EQ(RequestPanelAction_Text(7, 0, 0, nullptr, 0, nullptr, 0), -1);
  EXPECT_EQ(DrainQueue(PANEL_TASK_ID).size(), 1u);
  PanelActionDone();
  EXPECT_EQ(RequestPanelAction_Text(65535, 0, 0, nullptr, 0, nullptr, 0), -1);
  EXPECT_EQ(PanelAction().pending, 0);
}

// File command 31 exports a logger under the name the PLC gives in word area 0.
TEST_F(PlcCtrlTest, HostileFileNamesFromPlcMemoryPostNoAction) {
  ASSERT_TRUE(Start(FirstLayout()));
  uint16_t* area = Area(PPT_WORD_AREA0);
  const uint16_t last = static_cast<uint16_t>(PtrTable.slot[PPT_LAST_WORD_AREA0]);
  auto put = [&](uint16_t at, const std::string& s, bool terminate) {
    std::vector<uint8_t> b(s.begin(), s.end());
    if (terminate) b.push_back(0);
    if (b.size() % 2) b.push_back(0);
    for (size_t i = 0; i + 1 < b.size() + 1 && at + i / 2 <= last; i += 2)
      area[at + i / 2] = uint16_t(b[i] | (i + 1 < b.size() ? b[i + 1] : 0) << 8);
  };
  struct Case {
    const char* name;
    uint16_t at;
    std::string text;
    bool terminate;
    bool posted;
  } cases[] = {
      {"plain", 10, "log.csv", true, true},
      {"parent", 10, "..\\x", true, false},
      {"separator", 10, "a/b", true, false},
      {"drive", 10, "C:x", true, false},
      {"overlong", 10, std::string(200, 'a'), true, false},
      {"unterminated", uint16_t(last - 3), "abcdefgh", false, false},
      {"at the last index", last, "a", true, false},
  };
  SetWord(1, 31);
  SetWord(4, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::fill(area, area + last + 1, uint16_t(0x4141));
    put(c.at, c.text, c.terminate);
    SetWord(5, c.at);
    SetWord(0, 0);
    Poll();
    SetWord(0, 0x8000);
    Poll();
    const std::vector<void*> got = DrainQueue(PANEL_TASK_ID);
    ASSERT_EQ(got.size(), c.posted ? 1u : 0u);
    if (c.posted) {
      EXPECT_EQ(PanelAction().kind, 4);
      EXPECT_EQ(PanelAction().number, 2u);
      EXPECT_STREQ(PanelAction().path, c.text.c_str());
    }
    PanelActionDone();
  }
}

kq3w::RecipeBlock TransferBlock() {
  kq3w::RecipeBlock b{0, 6, 2, 0, 0x5000, true, true};
  b.writeAddress = Addr(1, 400, 6, dad::ACCESS_WRITE);
  b.readAddress = Addr(1, 500, 6);
  b.writeCount = b.readCount = 6;
  b.options = 0x0C;  // the transfer window both ways
  b.writeBuffer = 0x6100;
  b.readBuffer = 0x6200;
  b.swapItems = true;
  // 32-bit items at words 0 and 4 swap; the one at word 5 would reach past the record.
  b.items = {{0, 1}, {2, 0}, {4, 3}, {5, 3}};
  return b;
}

TEST_F(PlcCtrlTest, RecipeRecordsGoToThePlcAndComeBack) {
  kq3w::EngineParts e;
  e.recipes = {TransferBlock()};
  ASSERT_TRUE(Start(FirstLayout(), e));
  const uint16_t rec1[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(WriteRcpRecordWords(0, 1, 0, 6, rec1), 1);
  ASSERT_EQ(SetRcpCurRecord(0, 1, false), 1);
  DrainQueue(PANEL_TASK_ID);  // the change notices
  auto done = [] { return LoadMsgFlag(RcpBlocks().block[0].xfer[0], 19) == 0 && LoadMsgFlag(RcpBlocks().block[0].xfer[1], 19) == 0; };

  CallMainSeam(MS_WRITE_RCP_RECORD_TO_PLC);
  EXPECT_EQ(Panel(), std::vector<std::string>{std::to_string(MSG_SCR_CMD) + ":8050:8"});
  Serve(done);
  const uint16_t swapped[6] = {2, 1, 3, 4, 6, 5};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(GetPlc(400 + i), swapped[i]) << i;
  EXPECT_EQ(ReadSysWord(197), 2);
  EXPECT_EQ(Panel(), std::vector<std::string>{std::to_string(MSG_CLOSE_SCR)});

  // The same words read back into record 0 are swapped back as they are stored.
  for (int i = 0; i < 6; ++i) SetPlc(500 + i, swapped[i]);
  ASSERT_EQ(SetRcpCurRecord(0, 0, false), 1);
  CallMainSeam(MS_READ_RCP_RECORD_FROM_PLC);
  Panel();
  Serve(done);
  const uint16_t* back = GetRcpRecAddr(0, 0);
  ASSERT_NE(back, nullptr);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(back[i], rec1[i]) << i;
  EXPECT_EQ(ReadSysWord(197), 5);

  // A transfer that cannot be sent reports 1 (write) or 4 (read) and ends.
  ClearSysBit(1);
  for (auto [seam, code] : {std::pair{MS_WRITE_RCP_RECORD_TO_PLC, 1}, std::pair{MS_READ_RCP_RECORD_FROM_PLC, 4}}) {
    WriteSysWord(195, 0);
    CallMainSeam(seam);
    Panel();
    EXPECT_EQ(ReadSysWord(197), code);
    EXPECT_EQ(ReadSysWord(195), 1);
    EXPECT_TRUE(done());
  }
}

TEST_F(PlcCtrlTest, AStopEndsTheWaitForATransferWindowNeverTaken) {
  kq3w::EngineParts e;
  e.recipes = {TransferBlock()};
  ASSERT_TRUE(Start(FirstLayout(), e));
  plat::Event stop{false, false};  // auto-reset, as the kernel makes it
  MainTaskCfg.words.exitReq = &stop;
  CallMainSeam(MS_WRITE_RCP_RECORD_TO_PLC);  // PanelTask never takes the window
  // Wait for the reply, then let MainTask's dispatcher run into the window wait.
  uint8_t status = 0;
  void* reply = knPendMsg(MsgQueueTable()[MAIN_TASK_ID], 2000, &status);
  ASSERT_NE(reply, nullptr);
  knPostMsgFront(MsgQueueTable()[MAIN_TASK_ID], reply);
  auto run = std::async(std::launch::async, [] { return ProcMsg_MainTsk(); });
  EXPECT_EQ(run.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  stop.Set();
  const bool ended = run.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
  if (!ended) {  // free the dispatcher before failing: PanelTask's part takes the window
    for (void* r : DrainQueue(PANEL_TASK_ID))
      if (MsgIdOf(r) == MSG_SCR_CMD) StoreMsgFlag(r, 7, 0);
    run.wait();
  }
  ASSERT_TRUE(ended);
  EXPECT_EQ(LoadMsgFlag(RcpBlocks().block[0].xfer[0], 19), 0);
  EXPECT_TRUE(MainTaskStopRequested()) << "the stop request is kept for MainTask's loop";
  EXPECT_TRUE(MainTaskStopRequested()) << "and for every later look";
  MainTaskCfg.words.exitReq = nullptr;
}

TEST_F(PlcCtrlTest, AStopEndsTheWaitForAPendingScreenRequest) {
  kq3w::PlcCtrlDef c = FirstLayout();
  c.word[kq3w::PLC_SCREEN] = 6;
  ASSERT_TRUE(Start(c));
  SetWord(6, 12);
  Poll();
  ASSERT_EQ(DrainQueue(PANEL_TASK_ID).size(), 1u);  // PanelTask never takes it
  plat::Event stop{false, false};  // auto-reset, as the kernel makes it
  SetWord(6, 13);
  ASSERT_EQ(SendPlcCtrlPoll(), 1);
  uint8_t status = 0;
  void* reply = knPendMsg(MsgQueueTable()[MAIN_TASK_ID], 2000, &status);
  ASSERT_EQ(reply, PlcCtrlPollRequest());
  MainTaskCfg.words.exitReq = &stop;
  auto run = std::async(std::launch::async, [reply] { CallMainSeam(MS_PROC_PLC_CTRL_BLOCK, reply); });
  EXPECT_EQ(run.wait_for(std::chrono::milliseconds(250)), std::future_status::timeout) << "it waits";
  stop.Set();
  EXPECT_EQ(run.wait_for(std::chrono::seconds(3)), std::future_status::ready);
  run.wait();
  EXPECT_TRUE(DrainQueue(PANEL_TASK_ID).empty());
  EXPECT_EQ(LoadMsgFlag(PlcCtrlPollRequest(), 19), 0);
  EXPECT_TRUE(MainTaskStopRequested()) << "the stop request is kept for MainTask's loop";
  MainTaskCfg.words.exitReq = nullptr;
}

// With "wait for the clock" the start reads the PLC's clock until it holds a real date; zeros
// do not, so only the stop ends the wait, and the stop stays for MainTask's loop to acknowledge.
TEST_F(PlcCtrlTest, AStopEndsTheStartsWaitForThePlcClock) {
  kq3w::EngineParts e;
  e.clockReadAddress = Addr(1, 700, 7);
  e.clockReadFormat = 2;
  e.clockReadWait = 1;
  ASSERT_TRUE(Start(FirstLayout(), e));
  plat::Event stop{false, false};  // auto-reset, as the kernel makes it
  MainTaskCfg.words.exitReq = &stop;
  auto run = std::async(std::launch::async, [] { InitClockSync(); });
  EXPECT_EQ(run.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << "zeros are no clock";
  stop.Set();
  EXPECT_EQ(run.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  run.wait();
  EXPECT_TRUE(MainTaskStopRequested()) << "the stop request is kept for MainTask's loop";
  MainTaskCfg.words.exitReq = nullptr;
}

// The poll, a status register and the clock write on the panel's own memory (link 0): a
// written project whose address names more words than the engine's buffer holds fails the
// request and moves nothing, neither past the buffer nor out of it into panel words; an address
// of the buffer's own size moves its words.
struct PanelMemoryCase {
  const char* what;
  uint16_t pollWords, regWords, clockWords;
  bool moves;
};
class PanelMemoryRequestTest : public PlcCtrlTest, public testing::WithParamInterface<PanelMemoryCase> {};

TEST_P(PanelMemoryRequestTest, MovesNoMoreThanItsBuffer) {
  constexpr uint32_t kPollAt = 10, kRegAt = 100, kClockAt = 200;
  constexpr uint16_t kMark = 0xEEEE;
  const PanelMemoryCase& c = GetParam();
  kq3w::PlcCtrlDef ctl = FirstLayout();
  ctl.address = Addr(0, kPollAt, c.pollWords, dad::ACCESS_READ, LDT_WORD0);
  kq3w::EngineParts e;
  e.sysRegs[3] = Addr(0, kRegAt, c.regWords, dad::ACCESS_WRITE, LDT_WORD0);
  e.clockWriteAddress = Addr(0, kClockAt, c.clockWords, dad::ACCESS_WRITE, LDT_WORD0);
  e.clockWriteFormat = 2;
  ASSERT_TRUE(Start(ctl, e));
  uint16_t* area = Area(PPT_WORD_AREA0);
  ASSERT_GE(PtrTable.slot[PPT_LAST_WORD_AREA0], kClockAt + 10u);
  for (uint32_t i = 0; i < 10; ++i) area[kRegAt + i] = area[kClockAt + i] = kMark;
  auto* copy = reinterpret_cast<uint16_t*>(PtrTable.slot[PPT_PLC_CTRL_WORDS]);
  ASSERT_NE(copy, nullptr);
  const std::vector<uint16_t> before(copy, copy + 12);  // the copy and the four words after it

  Poll();
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(copy[i], c.moves && i < 8 ? area[kPollAt + i] : before[i]) << i;
  DrainQueue(PANEL_TASK_ID);

  ASSERT_EQ(SetSysReg(3, 77), 1) << "a panel-memory request always answers";
  Serve([] { return LoadMsgFlag(SysRegRequest(3), 19) == 0; });
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(area[kRegAt + i], c.moves && i == 0 ? 77 : kMark) << i;

  const std::vector<uint16_t> want = WriteClock();
  ASSERT_EQ(want.size(), 7u);
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(area[kClockAt + i], c.moves && i < 7 ? want[i] : kMark) << i;
}

INSTANTIATE_TEST_SUITE_P(Addresses, PanelMemoryRequestTest,
                         testing::Values(PanelMemoryCase{"fitting", 8, 1, 7, true},
                                         PanelMemoryCase{"overlong", 12, 3, 10, false}),
                         [](const testing::TestParamInfo<PanelMemoryCase>& i) { return std::string(i.param.what); });

TEST_F(PlcCtrlTest, ClockWriteReachesThePlc) {
  kq3w::EngineParts e;
  e.clockWriteAddress = Addr(1, 600, 7, dad::ACCESS_WRITE);
  e.clockWriteFormat = 2;
  ASSERT_TRUE(Start(FirstLayout(), e));
  const std::vector<uint16_t> want = WriteClock();
  ASSERT_EQ(want.size(), 7u);
  for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(GetPlc(600 + i), want[i]) << i;
  EXPECT_NE(GetPlc(600 + 3), 0) << "a day is never 0";
}

TEST(ClockWrite, BuffersMatchPython) {
  const std::vector<std::string> times = {"2026-12-27 23:59:59", "2028-02-29 12:34:56", "2026-12-27 00:00:00",
                                          "2099-12-31 09:08:07"};
  std::vector<std::string> args = {CLOCK_ORACLE};
  args.insert(args.end(), times.begin(), times.end());
  const nlohmann::json cases = tsupport::PythonJson(args, "/usr/bin/python3");
  ASSERT_EQ(cases.size(), times.size());
  for (const auto& c : cases) {
    uint8_t t[3], d[4];
    for (int i = 0; i < 3; ++i) t[i] = c["time"][i].get<uint8_t>();
    for (int i = 0; i < 4; ++i) d[i] = c["date"][i].get<uint8_t>();
    for (auto [format, key] : {std::pair{2, "2"}, std::pair{3, "3"}, std::pair{4, "4"}, std::pair{1, "1"},
                               std::pair{0, "1"}}) {
      SCOPED_TRACE(c.dump() + " format " + std::to_string(format));
      uint8_t out[14];
      const size_t n = BuildClockWriteBuffer(uint8_t(format), t, d, out);
      const std::vector<uint8_t> want = c["buffers"][key].get<std::vector<uint8_t>>();
      EXPECT_EQ(std::vector<uint8_t>(out, out + n), want);
    }
  }
}

}  // namespace
