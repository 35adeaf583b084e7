// Trigger data against real link tasks: the simulation driver reads a screen's lists and its
// replies reach the spy objects with their redraws; the test driver holds the release records
// so that the state area's life can be watched; the link-error window's conditions and
// registers; timed writes in both phases; enable conditions; hostile records.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "../core_requests/link_driver.h"
#include "engine/core/engine_state.h"
#include "engine/core/link_error.h"
#include "engine/core/main_task.h"
#include "engine/core/panel_state.h"
#include "engine/core/req_routing.h"
#include "engine/core/scr_manager.h"
#include "engine/core/sys_area.h"
#include "engine/core/triggers.h"
#include "kernel/msg_queue.h"
#include "engine/core/local_device_waiting.h"
#include "msg_id.h"
#include "offsim/offsim.h"
#include "screen_env.h"

int offscreenDone = 0;
// The file action's completion, counted.
void ReportOffscreenRenderDone() { ++offscreenDone; }

namespace {

using HeldFn = size_t (*)(uintptr_t);
using ReturnHeldFn = size_t (*)(uintptr_t, size_t);

constexpr uint32_t kCacheBytes = 256;

kq3w::TriggerRec Single(uint8_t link, uint32_t address, uint32_t cacheOffset, uint32_t valueIndex) {
  kq3w::TriggerRec t;
  t.access = dad::ACCESS_READ;
  t.link = link;
  t.reply = PANEL_TASK_ID;
  t.devType = OFFSIM_DEV_WORDS;
  t.address = address;
  t.count = 1;
  t.cacheOffset = cacheOffset;
  t.valueIndex = valueIndex;
  return t;
}

class TriggerTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    dir_ = root_.path() + "/drivers";
    std::filesystem::create_directories(dir_);
    for (uint16_t t : {20, 31, 32, 67}) RegisterSpyType(t);
    InitReqPool();
    InstallTriggerSeams();
    InstallLinkErrorSeams();
    offscreenDone = 0;
    Panel().secsSinceLinkErrWnd = 9999;
  }
  void TearDown() override {
    SetPanelSeam(nullptr);
    MainTaskCfg.words.kernelData = nullptr;
    ScreenTest::TearDown();
  }
  // links PLC links, each a serial link on port 2 with a hold time of 3 s.
  bool LoadLinks(kq3w::EngineParts& e, size_t links, bool ethernet2 = false, bool stations2 = false) {
    kq3w::Project p;
    p.model.type = kq3::kModelPanel1;
    p.model.name = u"Panel";
    p.designerVersion = "V1.00";
    e.cacheBytes = kCacheBytes;
    e.links.resize(links);
    for (size_t i = 0; i < links; ++i) {
      kq3w::Link l;
      l.name = u"PLC" + std::u16string(1, char16_t(u'1' + i));
      l.driverFile = u"sim.dll";
      l.para[0] = 2;
      if (i == 1 && ethernet2) l.medium = 1;
      e.links[i].holdTime = 3;
      p.links.push_back(l);
    }
    if (stations2 && links >= 2) {
      p.links[1].subLinks.resize(2);
      e.links[1].stationConfigs.assign(256 * 4, 0);
      e.links[1].stationConfigs[0] = STATION_TAKES_REQUESTS;
    }
    const std::string path = root_.path() + "/trig.kq3";
    if (!kq3w::WriteEngineProject(p, e, path, &layout_)) return false;
    if (!LoadFile(path) || !BuildLinkRuntimes()) return false;
    for (size_t n = 1; n <= links; ++n) SetSysBit(unsigned(n));
    DrainQueue(PANEL_TASK_ID);
    return true;
  }
  // PanelTask's loop until done() holds (2 s at most).
  template <typename F>
  bool PumpUntil(F done) {
    for (int i = 0; i < 2000; ++i) {
      while (ProcMsg_PanelTsk() == 1) {
      }
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  void PumpFor(int ms) {
    for (int i = 0; i < ms; ++i) {
      while (ProcMsg_PanelTsk() == 1) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // The screen's lists handed back by its link tasks; the area goes with the last release.
  void Release(int slot) {
    ScrRec* r = GetScrRecBySlot(slot);
    ReleaseScrObjs(r->objCount, r->objs);
    const int held = OpenSysWindow(r);
    if (held > 0) {
      r->area = nullptr;
      r->objs = nullptr;
      r->objCount = 0;
    }
    PumpFor(100);
  }
  std::string dir_;
};

// ---- Release protocol ----------------------------------------------------------------------------
class ReleaseTest : public TriggerTest, public testing::WithParamInterface<bool> {};
INSTANTIATE_TEST_SUITE_P(ReleasedFirst, ReleaseTest, testing::Bool());

TEST_P(ReleaseTest, TheAreaIsFreedOnceAfterTheLastReleaseComesBack) {
  kq3w::EngineParts e;
  kq3w::EngineScreen base, win;
  win.number = 2;
  win.kind = 4097;
  win.releaseCount = 5;  // the configuration's count disagrees with the two links that hold lists
  win.objects = {SpyObject(31, 7, 0, 2)};
  win.triggerValues = {{1, 0}};
  win.cacheBindings = {{0, 1, 0, 2}};
  win.links.resize(3);
  win.links[1].a = {Single(1, 10, 0, 0)};
  win.links[1].readA = 1;
  win.links[2].b = {Single(2, 11, 2, 0)};
  win.links[2].readB = 1;
  e.screens = {base, win};
  ASSERT_TRUE(LoadLinks(e, 2));
  Driver d1, d2;
  ASSERT_TRUE(d1.Start(dir_, "drv1", "", 1, false));
  ASSERT_TRUE(d2.Start(dir_, "drv2", "", 2, false));
  Panel().started = 1;
  Open(0, 1);
  ScrRec* r = Open(1, 2);
  ASSERT_NE(r->area, nullptr);
  auto held1 = d1.Entry<HeldFn>("TestDriver_Held");
  auto held2 = d2.Entry<HeldFn>("TestDriver_Held");
  auto back1 = d1.Entry<ReturnHeldFn>("TestDriver_ReturnHeld");
  auto back2 = d2.Entry<ReturnHeldFn>("TestDriver_ReturnHeld");
  ASSERT_TRUE(held1 && held2 && back1 && back2);
  ASSERT_TRUE(PumpUntil([&] { return held1(MSG_ACK) == 1 && held2(MSG_ACK) == 1; }));
  RtTrigger* late = r->listA[1];
  const uint32_t freeOpen = PoolFree();

  RtTrigger* late2 = r->listB[2];
  if (GetParam()) {
    EXPECT_EQ(OpenSysWindow(r), 2);
    EXPECT_EQ(OpenSysWindow(r), 0);  // released once
    CloseWindowScr(0, 2);
  } else {
    CloseWindowScr(0, 0);  // a close that did not release first releases itself
  }
  EXPECT_EQ(late->slot, RT_TRIGGER_DETACHED);
  EXPECT_EQ(late2->slot, RT_TRIGGER_DETACHED);
  ASSERT_TRUE(PumpUntil([&] { return held1(MSG_RELEASE_SHARED) == 1 && held2(MSG_RELEASE_SHARED) == 1; }));
  EXPECT_EQ(GetScrRecBySlot(1)->number, 0);
  EXPECT_EQ(PoolFree(), freeOpen);  // the area outlives the screen

  // A reply that was under way when the screen closed finds the detached entry.
  Spy().lines.clear();
  late->status = 0;
  TriggerData(late);
  EXPECT_TRUE(Spy().lines.empty());

  ASSERT_EQ(back1(MSG_RELEASE_SHARED, 1), 1u);
  PumpFor(50);
  EXPECT_EQ(PoolFree(), freeOpen);
  ASSERT_EQ(back2(MSG_RELEASE_SHARED, 1), 1u);
  ASSERT_TRUE(PumpUntil([&] { return PoolFree() > freeOpen; }));
  back1(MSG_ACK, 1);
  back2(MSG_ACK, 1);
  PumpFor(20);
}

TEST_F(TriggerTest, AScreenWithoutLinkListsIsFreedByItsClose) {
  kq3w::EngineParts e;
  kq3w::EngineScreen base, win;
  win.number = 2;
  win.kind = 4097;
  win.releaseCount = 1;
  win.links.resize(1);
  win.links[0].a = {Single(0, 1, 0, 0)};  // panel memory only
  win.triggerValues = {{0, 0}};
  e.screens = {base, win};
  ASSERT_TRUE(LoadLinks(e, 1));
  Open(0, 1);
  ScrRec* r = Open(1, 2);
  EXPECT_EQ(OpenSysWindow(r), 0);
  EXPECT_EQ(knAcceptMsg(MsgQueueTable()[LINK_TASK_ID_BASE]), nullptr);
}

// ---- Notification through the simulation driver -------------------------------------------------
TEST_F(TriggerTest, ReadsReachTheBoundObjectsAndFailuresOnlyTheDisplays) {
  kq3w::EngineParts e;
  kq3w::EngineScreen base, win;
  // Object 5 (a numeric display) shows word 10 and the failing word; object 6 (type 20) is bound
  // to the failing word with event 1 too, object 8 (type 32) with event 3.
  base.objects = {SpyObject(31, 5, 0, 2), SpyObject(20, 6, 16, 2), SpyObject(32, 8, 32, 2)};
  base.triggerValues = {{1, 0}, {3, 1}};
  base.cacheBindings = {{0, 7, 0, 2}, {0, 1, 8, 2}, {1, 1, 8, 2}, {2, 3, 8, 2}};
  base.links.resize(2);
  base.links[1].a = {Single(1, 10, 0, 0), Single(1, 70000, 8, 1)};
  base.links[1].readA = 2;
  win.number = 2;
  win.kind = 4097;
  e.screens = {base, win};
  ASSERT_TRUE(LoadLinks(e, 1));
  Driver sim;
  ASSERT_TRUE(sim.Start(dir_, "offsim1", "", 1, true));
  auto words = sim.Entry<OffSimWordsFn>("OffSim_Words");
  ASSERT_NE(words, nullptr);
  uint16_t v = 0x0304;
  ASSERT_TRUE(words(10, &v, 1, true));
  Panel().started = 1;
  Open(0, 1);
  Open(1, 2);  // a window over the base screen: the base redraws at layer 1
  ASSERT_TRUE(PumpUntil([] { return Spy().Has("notify 5 ev 7 len 2 4 3") && Spy().Count("notify 5 ev 105") > 0; }));
  EXPECT_TRUE(Spy().Has("area 1:0 layer 1"));
  EXPECT_EQ(Spy().Count("notify 6 ev 105"), 0u);
  EXPECT_EQ(Spy().Count("notify 8 ev 105"), 0u);
  EXPECT_EQ(ReadSysWord(LinkStatusWord(1)), OFFSIM_ERR_RANGE);
  v = 0x0506;
  ASSERT_TRUE(words(10, &v, 1, true));
  ASSERT_TRUE(PumpUntil([] { return Spy().Has("notify 5 ev 7 len 2 6 5"); }));
  Release(0);
}

TEST_F(TriggerTest, TheOffScreenSlotCompletesItsFileActionOnceAllReadsAreBack) {
  kq3w::EngineParts e;
  kq3w::EngineScreen base, cap;
  cap.number = 3;
  cap.objects = {SpyObject(31, 9, 0, 2)};
  cap.triggerValues = {{1, 0}, {1, 0}};
  cap.cacheBindings = {{0, 1, 0, 2}};
  cap.links.resize(2);
  cap.links[1].a = {Single(1, 10, 0, 0), Single(1, 11, 2, 1)};
  cap.links[1].readA = 2;
  e.screens = {base, cap};
  ASSERT_TRUE(LoadLinks(e, 1));
  Driver sim;
  ASSERT_TRUE(sim.Start(dir_, "offsim1", "", 1, true));
  Panel().started = 1;
  Open(0, 1);
  ASSERT_EQ(LoadScrOffscreen(3, 42), 1);
  ASSERT_TRUE(PumpUntil([] { return offscreenDone > 0 && Spy().Count("notify 9 ev 1") >= 2; }));
  PumpFor(60);
  EXPECT_EQ(offscreenDone, 1);
  EXPECT_EQ(Spy().Count("area 3:"), 0u);  // prepared, not drawn
  CloseOffscreenScr();
  PumpFor(100);
}

// ---- Panel memory and hostile records --------------------------------------------------------------
TEST_F(TriggerTest, PanelMemoryIsReadOnEveryPassAndHostileRecordsAreIgnored) {
  kq3w::EngineParts e;
  kq3w::EngineScreen base;
  base.objects = {SpyObject(31, 5, 0, 0)};
  // The second binding names an object past the list, the third runs past the cache.
  base.triggerValues = {{3, 0}};
  base.cacheBindings = {{0, 4, 0, 2}, {9, 4, 0, 2}, {0, 5, kCacheBytes - 1, 2}};
  base.links.resize(1);
  kq3w::TriggerRec t = Single(0, 3, 0, 0);
  t.devType = 0;  // word area 0
  base.links[0].a = {t};
  e.screens = {base};
  ASSERT_TRUE(LoadLinks(e, 0));
  reinterpret_cast<uint16_t*>(PtrTable.slot[PPT_WORD_AREA0])[3] = 0x0102;
  ScrRec* r = Open(0, 1);
  Spy().lines.clear();
  Panel().started = 0;
  RedrawAllScrs();
  EXPECT_TRUE(Spy().lines.empty());  // the base screen is scanned once it is started
  Panel().started = 1;
  RedrawAllScrs();
  EXPECT_EQ(Spy().lines, std::vector<std::string>{"notify 5 ev 4 len 2 2 1"});

  Spy().lines.clear();
  RtTrigger* entry = r->listA[0];
  entry->slot = 200;  // a slot no screen has
  TriggerData(entry);
  entry->slot = 0;
  RtTrigger group{};
  group.kind = RT_TRIGGER_GROUP;
  group.projRec = entry->projRec;
  group.firstMember = entry;
  group.memberCount = 1;
  group.singleIndex = 5;  // past its members
  group.status = 1;
  TriggerGroup(&group);
  EXPECT_TRUE(Spy().lines.empty());
  group.status = 0;
  TriggerGroup(&group);
  EXPECT_EQ(Spy().lines, std::vector<std::string>{"notify 5 ev 4 len 2 2 1"});
}

// ---- Link-error window ---------------------------------------------------------------------------
TEST_F(TriggerTest, CompletionTable) {
  kq3w::EngineParts e;
  kq3w::EngineScreen base, err;
  err.number = 8005;
  err.kind = 4097;
  e.screens = {base};
  e.sysScreens = {err};
  ASSERT_TRUE(LoadLinks(e, 3, false, true));
  uint8_t kernelData[2] = {1, 0};
  MainTaskCfg.words.kernelData = kernelData;
  Panel().started = 1;
  Open(0, 1);
  uint8_t* station = StationStatusByte(2, 5);
  ASSERT_NE(station, nullptr);
  const auto* links = reinterpret_cast<uint8_t*>(PtrTable.slot[PPT_LINK_CONFIGS]);
  struct Case {
    uint16_t status;
    uint16_t linkWord;
  } cases[] = {{0, 0}, {0x9000, 16}, {0x8016, 0x16}, {0x8FFF, 0xFF}, {0x8005, 5}};
  for (bool table : {false, true})
    for (uint8_t hold : {0, 3})
      for (const Case& c : cases) {
        const unsigned link = table ? 2 : 1;
        SCOPED_TRACE(testing::Message() << "table " << table << " hold " << int(hold) << " status " << std::hex
                                        << c.status);
        const_cast<uint8_t*>(links)[kq3::link::kSize * (link - 1) + 34] = hold;
        *station = 0xC8;
        WriteSysWord(LinkStatusWord(link), 0x77);
        WriteSysWord(396 / 2, 0);
        Panel().secsSinceLinkErrWnd = 9999;
        uint8_t desc[48] = {};
        desc[dad::kAccess] = dad::ACCESS_READ | dad::ACCESS_WRITE;
        desc[dad::kLink] = uint8_t(link);
        desc[dad::kReplyTask] = PANEL_TASK_ID;
        dad::SetU16(desc, dad::kStation, 5);
        dad::SetU16(desc, dad::kDevType, 300);
        dad::SetU16(desc, dad::kCount, 4);
        ReqSlot* s = AllocReqSlotAddr(4);
        ASSERT_NE(s, nullptr);
        s->desc = desc;
        s->st.status = c.status;
        ExecObjAction(s, 0);
        FreeReqSlot(s);
        EXPECT_EQ(ReadSysWord(LinkStatusWord(link)), c.linkWord);
        if (table) EXPECT_EQ(*station & STATION_STATE_MASK, c.status == 0 ? 0 : c.status == 0x9000 ? 8 : 4);
        const bool failure = (c.status & 0x8000) && c.status != 0x9000;
        const bool opens = failure && hold && c.status != 0x8FFF && (!table || c.status == 0x8016);
        EXPECT_EQ(IsScrOpen(SCR_LINK_ERROR) != 0, opens);
        if (failure && (!table || c.status == 0x8016)) EXPECT_EQ(ReadSysWord(172 / 2), link);
        if (!opens) continue;
        EXPECT_EQ(ReadSysWord(396 / 2), 1);
        EXPECT_EQ(ReadSysWord(398 / 2), 5);
        EXPECT_EQ(ReadSysWord(174 / 2), 2);
        EXPECT_EQ(ReadSysWord(140 / 2), 1 + 3);
        EXPECT_EQ(ReadSysWord(166 / 2), 4);
        EXPECT_EQ(ReadSysWord(168 / 2), c.status);
        EXPECT_EQ(ReadSysWord(170 / 2), c.status & 0xFF);
        char name[30] = {};
        ReadSysBytes(108, name, sizeof name);
        EXPECT_EQ(std::string(name), "PLC" + std::to_string(link));
        char text[8] = {};
        ReadSysBytes(1094, text, sizeof text);
        EXPECT_STREQ(text, "COM3");
        EXPECT_EQ(LinkErrorHold(), hold);
        CloseLinkErrorWindow();
        EXPECT_FALSE(IsScrOpen(SCR_LINK_ERROR));
      }
}

TEST_F(TriggerTest, TheWindowOpensOnceInThreeSecondsAndClosesAfterItsHold) {
  kq3w::EngineParts e;
  kq3w::EngineScreen base, err;
  err.number = 8005;
  err.kind = 4097;
  e.screens = {base};
  e.sysScreens = {err};
  ASSERT_TRUE(LoadLinks(e, 2, true));
  uint8_t kernelData[2] = {1, 0};
  MainTaskCfg.words.kernelData = kernelData;
  Panel().started = 1;
  Open(0, 1);
  uint8_t desc[48] = {};
  desc[dad::kLink] = 2;  // the Ethernet link
  ReqSlot* s = AllocReqSlotAddr(4);
  ASSERT_NE(s, nullptr);
  s->desc = desc;
  auto complete = [&](uint16_t status) {
    s->st.status = status;
    return ExecObjAction(s, 0);
  };
  complete(0x8005);
  ASSERT_TRUE(IsScrOpen(SCR_LINK_ERROR));
  char text[10] = {};
  ReadSysBytes(1094, text, sizeof text);
  EXPECT_STREQ(text, "Ethernet");
  EXPECT_EQ(ReadSysWord(174 / 2), 255);
  EXPECT_EQ(ReadSysWord(398 / 2), 0);
  // A success within the hold leaves it; the second tick past the hold closes it.
  Panel().secsSinceLinkErrWnd = 3;
  complete(0);
  EXPECT_TRUE(IsScrOpen(SCR_LINK_ERROR));
  Panel().secsSinceLinkErrWnd = 4;
  complete(0);
  EXPECT_FALSE(IsScrOpen(SCR_LINK_ERROR));
  // Two seconds later a failure is too soon; a third second lets it open again.
  Panel().secsSinceLinkErrWnd = 2;
  complete(0x8005);
  EXPECT_FALSE(IsScrOpen(SCR_LINK_ERROR));
  Panel().secsSinceLinkErrWnd = 3;
  complete(0x8005);
  EXPECT_TRUE(IsScrOpen(SCR_LINK_ERROR));
  // MainTask's check never opens it: the error goes to PanelTask.
  CloseLinkErrorWindow();
  Panel().secsSinceLinkErrWnd = 9999;
  s->st.status = 0x8005;
  EXPECT_EQ(ExecObjAction(s, 1), 0);
  EXPECT_FALSE(IsScrOpen(SCR_LINK_ERROR));
  ASSERT_TRUE(PumpUntil([] { return IsScrOpen(SCR_LINK_ERROR) != 0; }));
  FreeReqSlot(s);
}

// ---- Timed writes -----------------------------------------------------------------------------------
TEST_F(TriggerTest, ATimedWriteWaitsForItsDelayThenWritesTheInverse) {
  kq3w::EngineParts e;
  e.screens = {kq3w::EngineScreen{}};
  ASSERT_TRUE(LoadLinks(e, 1));
  Driver sim;
  ASSERT_TRUE(sim.Start(dir_, "offsim1", "", 1, true));
  auto words = sim.Entry<OffSimWordsFn>("OffSim_Words");
  ASSERT_NE(words, nullptr);
  uint8_t plc[48] = {};
  plc[dad::kAccess] = dad::ACCESS_WRITE;
  plc[dad::kLink] = 1;
  plc[dad::kReplyTask] = PANEL_TASK_ID;
  dad::SetU32(plc, dad::kAddress, 20);
  dad::SetU16(plc, dad::kCount, 1);
  plc[dad::kAction] = REQ_ACTION_MOMENTARY;
  ASSERT_EQ(SendWriteAction(plc, 1, 0), 1);
  void* rec = nullptr;
  for (int i = 0; i < 2000 && !rec; ++i) {
    rec = knAcceptMsg(MsgQueueTable()[PANEL_TASK_ID]);
    if (!rec) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_NE(rec, nullptr);
  auto* s = static_cast<ReqSlot*>(rec);
  EXPECT_EQ(s->msgId, MSG_TIMED_WRITE);
  EXPECT_EQ(s->holdMs, 200u);
  uint16_t w = 0;
  words(20, &w, 1, false);
  EXPECT_EQ(w & 1, 1);
  const int index = s->fl.slotIndex;
  s->tick = plat::GetTickCount() - 150;
  EXPECT_EQ(OnTimedWrite(s), -1);  // refused: 150 of 200 ms
  s->tick = plat::GetTickCount() - 200;
  EXPECT_EQ(OnTimedWrite(s), 0);
  EXPECT_EQ(s->fl.phase, 1);
  ASSERT_TRUE(PumpUntil([&] { return ReqPoolSlotFree(index); }));  // the second phase came back
  words(20, &w, 1, false);
  EXPECT_EQ(w & 1, 0);

  // A plain write in the slot the timed write left (phase 1, delay 200): no delay, first phase,
  // so the written value is undone at once as the write's own second phase.
  plc[dad::kAction] = REQ_ACTION_WRITE;
  ReqSlot* p = AllocReqSlotAddr(4);
  ASSERT_EQ(p->fl.slotIndex, index);
  p->data[0] = 1;
  ASSERT_EQ(SendDescRequest(plc, 0, p, REQ_NO_SCREEN, REQ_NO_OBJECT), 1);
  ASSERT_TRUE(PumpUntil([&] { return ReqPoolSlotFree(index); }));
  EXPECT_EQ(p->holdMs, 0u);
  words(20, &w, 1, false);
  EXPECT_EQ(w & 1, 0);

  // The panel memory: the second write runs at once.
  uint8_t local[48] = {};
  local[dad::kAccess] = dad::ACCESS_WRITE;
  dad::SetU32(local, dad::kAddress, 5);
  dad::SetU16(local, dad::kCount, 1);
  local[dad::kAction] = REQ_ACTION_MOMENTARY;
  local[dad::kReplyTask] = PANEL_TASK_ID;
  ASSERT_EQ(SendWriteAction(local, 1, 0), 1);
  auto* area0 = reinterpret_cast<uint16_t*>(PtrTable.slot[PPT_WORD_AREA0]);
  EXPECT_EQ(area0[5] & 1, 1);
  auto* l = static_cast<ReqSlot*>(knAcceptMsg(MsgQueueTable()[PANEL_TASK_ID]));
  ASSERT_NE(l, nullptr);
  const int li = l->fl.slotIndex;
  l->tick = plat::GetTickCount() - 200;
  EXPECT_EQ(OnTimedWrite(l), 0);
  EXPECT_EQ(area0[5] & 1, 0);
  EXPECT_TRUE(ReqPoolSlotFree(li));
}

// ---- Enable conditions ------------------------------------------------------------------------------
TEST_F(TriggerTest, EnableConditions) {
  kq3w::EngineParts e;
  kq3w::EngineScreen base;
  // 0: interlock only (bit 3 of the data must be 1); 1: user level 3 only; 2: both, first byte 0.
  base.enableConds = {{{0x01, 1, 0, 1, 3}}, {{0x02, 0, 3, 0, 0}}, {{0x03, 0, 2, 0, 0}}};
  e.screens = {base};
  ASSERT_TRUE(LoadLinks(e, 0));
  Open(0, 1);
  SetCurScrRec(GetScrRecBySlot(0));
  WriteSysWord(438 / 2, 1);
  EnableState interlock{}, level{}, both{};
  InitEnableCond(0, &interlock);
  InitEnableCond(1, &level);
  InitEnableCond(2, &both);
  EXPECT_EQ(interlock.enabled, 0);
  EXPECT_EQ(level.enabled, 0);
  EnableState outside{};
  InitEnableCond(60000, &outside);  // an index past the project: no record, never operable
  EXPECT_EQ(outside.rec, nullptr);
  EXPECT_EQ(UpdateWordState(&outside, &level, 1), 0);
  EXPECT_EQ(UpdateBitState(&outside), 0);
  const uint16_t bit3 = 0x0008, none = 0;
  EXPECT_EQ(UpdateWordState(&interlock, &bit3, 2), 1);
  EXPECT_EQ(interlock.enabled, 1);
  EXPECT_EQ(UpdateWordState(&interlock, &bit3, 2), 0);  // unchanged
  EXPECT_EQ(UpdateWordState(&interlock, &none, 2), 1);
  EXPECT_EQ(interlock.enabled, 0);
  WriteSysWord(438 / 2, 3);
  EXPECT_EQ(UpdateBitState(&interlock), 0);  // no user level asked for, even after a change
  EXPECT_EQ(UpdateBitState(&level), 1);
  EXPECT_EQ(level.enabled, 1);
  EXPECT_EQ(UpdateBitState(&both), 0);  // the level is met, the interlock not yet
  EXPECT_EQ(UpdateWordState(&both, &none, 1), 1);
  EXPECT_EQ(both.enabled, 1);
  WriteSysWord(438 / 2, 0);
  EXPECT_EQ(UpdateBitState(&level), 1);
  EXPECT_EQ(level.enabled, 0);
}

}  // namespace
