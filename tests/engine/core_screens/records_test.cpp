// Screen records: configuration lookup, the queries, hostile screen tables, and the records a
// link task holds (trigger lists, object events).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>

#include "engine/core/main_task_tick.h"
#include "engine/core/msg_post.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/core/sys_area.h"
#include "engine/logging/alarm_log.h"
#include "kernel/project_file.h"
#include "msg_id.h"
#include "screen_env.h"

namespace {

using kq3w::EngineParts;
using kq3w::EngineScreen;

EngineScreen Scr(uint16_t number, uint16_t kind = 4096) {
  EngineScreen s;
  s.number = number;
  s.kind = kind;
  s.width = static_cast<uint16_t>(100 + number % 100);
  s.height = 50;
  return s;
}

TEST_F(ScreenTest, AlarmPopupsShareOneRecord) {
  EngineParts e;
  e.screens = {Scr(1), Scr(2, 4097)};
  e.sysScreens = {Scr(8021, 4098), Scr(8121, 4099)};
  ASSERT_TRUE(Load(e));
  const uint32_t before = PoolFree();
  // Plain queries answer from the shared record and take nothing from the pool.
  uint8_t size[4];
  GetScrSize(size, 8025);
  EXPECT_EQ(size[0], 121);
  EXPECT_EQ(GetScrKind(8025), 4098);
  EXPECT_EQ(IsWindowScr(8025), 1);
  EXPECT_EQ(IsWindowScr(8125), 0);
  GetScrSize(size, 4711);
  EXPECT_EQ(std::vector<uint8_t>(size, size + 4), std::vector<uint8_t>(4, 0));
  EXPECT_EQ(PoolFree(), before);
  // Opening takes a copy with its own number; two calls give two copies.
  const uint8_t* a = FindScrConfig(8025);
  const uint8_t* b = FindScrConfig(8025);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a, b);
  EXPECT_EQ(ScrCfg(a).U16<scfg::kNumber>(), 8025);
  EXPECT_TRUE(a[scfg::kFlags] & scfg::kFlagHeapCopy);
  EXPECT_EQ(FindScrConfig(8021)[scfg::kFlags] & scfg::kFlagHeapCopy, 0);
  EXPECT_LT(PoolFree(), before);
  FreeScrConfigCopy(a);
  FreeScrConfigCopy(b);
  EXPECT_EQ(PoolFree(), before);
  EXPECT_EQ(FindScrConfig(8030), nullptr);
  EXPECT_EQ(FindScrConfig(3), nullptr);
}

TEST_F(ScreenTest, QueriesOverSlotsAndOrder) {
  EngineParts e;
  e.screens = {Scr(1), Scr(2, 4097), Scr(3, 4099), Scr(4, 4098)};
  ASSERT_TRUE(Load(e));
  EXPECT_EQ(GetTopScr(), nullptr);
  EXPECT_EQ(IsTopSlot(0), 1);
  ScrRec* base = Open(0, 1);
  EXPECT_EQ(GetTopScr(), base);
  ScrRec* w2 = Open(4, 2);
  ScrRec* child = Open(2, 3, OPEN_KIND_CHILD, w2);
  w2->openKind |= OPEN_HAS_CHILDREN;
  // A screen open only as a child window is not open for the screen rules, but it is found.
  EXPECT_EQ(IsScrOpen(3), 0);
  EXPECT_EQ(FindOpenScr(3), child);
  EXPECT_EQ(FindChildScr(3, w2), child);
  EXPECT_EQ(FindChildScr(3, base), base);
  EXPECT_EQ(IsScrOpen(2), 1);
  EXPECT_EQ(IsScrOpen(1), 0);  // the base screen is not a window
  EXPECT_EQ(IsScrOpenOrBase(1), 1);
  EXPECT_EQ(GetTopScr(), child);
  EXPECT_EQ(GetTopScrNumber(), 2);  // the child's owner
  EXPECT_EQ(IsOwnerOfTopChild(w2), 1);
  EXPECT_EQ(IsOwnerOfTopChild(base), 0);
  EXPECT_EQ(IsTopSlot(2), 1);
  EXPECT_EQ(IsTopScrKind4099(), 1);
  EXPECT_EQ(FindScrOrderIndex(2), 0);
  EXPECT_EQ(FindScrOrderIndex(4), 1);
  EXPECT_EQ(FindScrOrderIndex(9), 2);
  EXPECT_EQ(FindFreeSlot(), 1);
  EXPECT_EQ(IsScrOrderFull(), 0);
  EXPECT_EQ(GetAlarmPopupIndex(8025), 4);
  EXPECT_EQ(GetAlarmPopupIndex(8124), 3);
  EXPECT_EQ(IsTopScrSystem(), 0);
}

// Random changes to the screen table and its tables: every preparation either refuses or
// builds, and never reaches outside the project, its area or the cache (ASan watches).
TEST_F(ScreenTest, HostileScreenTablesAreRefusedOrBuilt) {
  EngineParts e;
  e.cacheBytes = 64;
  EngineScreen s = Scr(1);
  s.links.resize(2);
  s.objects = {SpyObject(31, 1, 0), SpyObject(20, 2, 16), SpyObject(24, 3, 32)};
  s.links[0].a = {kq3w::TriggerRec{false, 0, 0, 4, 0}};
  s.links[1].a = {kq3w::TriggerRec{true, 1, 1, 0, 0}, kq3w::TriggerRec{false, 0, 0, 8, 0}};
  s.links[1].readA = 2;
  s.triggerValues = {{1, 0}};
  s.cacheBindings = {{0, 40, 0, 4}};
  s.eventBindings = {{1, 0}};
  s.timerObjs = {0};
  s.cacheMode = 2;
  s.firstFocus = 2;
  s.focusEnabled = 1;
  e.screens = {s};
  ASSERT_TRUE(Load(e));
  auto* body = kernel::CurrentProject().Body();
  const size_t at = layout_.areas.at("Screens") + (layout_.imageBase - layout_.body);
  const size_t len = layout_.areas.count("SysScreens") ? layout_.areas.at("SysScreens") - layout_.areas.at("Screens")
                                                       : 4 + 268;
  std::vector<uint8_t> original(body + at, body + at + len);
  std::mt19937 g(23);
  const uint32_t before = PoolFree();
  int built = 0, refused = 0;
  for (int round = 0; round < 3000; ++round) {
    std::memcpy(body + at, original.data(), len);
    const int changes = 1 + static_cast<int>(g() % 4);
    for (int k = 0; k < changes; ++k) {
      const size_t off = 4 + g() % (len - 4);
      switch (g() % 3) {
        case 0: body[at + off] ^= static_cast<uint8_t>(1u << (g() % 8)); break;
        case 1: body[at + off] = static_cast<uint8_t>(g()); break;
        default: body[at + off] = 0xFF; break;
      }
    }
    std::memcpy(body + at + 4 + scfg::kNumber, &s.number, 2);  // keep it findable
    ScrRec* r = GetScrRecBySlot(0);
    r->number = 1;
    r->config = FindScrConfig(1);
    ASSERT_NE(r->config, nullptr);
    if (InitScrSlot(0) == 1) {
      ++built;
      Panel().started = 1;
      BroadcastObjUpdate(65535, 100);
      Panel().started = 0;
    } else {
      ++refused;
      EXPECT_EQ(r->area, nullptr);
    }
    AckTriggerLists(1);
    Panel().outstandingReqs = 0;
    Close(0);
  }
  std::memcpy(body + at, original.data(), len);
  EXPECT_GT(built, 0);
  EXPECT_GT(refused, 0);
  EXPECT_EQ(PoolFree(), before);
}

TEST_F(ScreenTest, PoolFailureBuildsNothing) {
  EngineParts e;
  EngineScreen s = Scr(1);
  e.poolBytes = 0x8000;
  s.areaSize = 0x40000;  // more than the pool holds
  s.objects = {SpyObject(31, 1, 0)};
  e.screens = {s};
  RegisterSpyType(31);
  ASSERT_TRUE(Load(e));
  ScrRec* r = GetScrRecBySlot(0);
  r->number = 1;
  r->config = FindScrConfig(1);
  EXPECT_EQ(InitScrSlot(0), 0);
  EXPECT_EQ(r->area, nullptr);
  EXPECT_EQ(r->objs, nullptr);
  EXPECT_EQ(Spy().Count("init"), 0u);
}

// A link task that holds what it was given: object events and trigger lists.
TEST_F(ScreenTest, LinkTaskHoldsItsRecords) {
  EngineParts e;
  EngineScreen a = Scr(1), b = Scr(2);
  for (EngineScreen* s : {&a, &b}) {
    s->links.resize(2);
    s->links[1].a = {kq3w::TriggerRec{false, 0, 0, 0, 0}};
    s->links[1].readA = 1;
    s->devAddrDescs = {std::vector<uint8_t>(48, 0)};
    s->devAddrDescs[0][2] = 1;  // link 1
  }
  e.cacheBytes = 16;
  e.screens = {a, b};
  ASSERT_TRUE(Load(e));
  SetLinkEnableBit(1, true);  // the link takes requests
  ScrRec* r = Open(0, 1);
  const int link1 = LINK_TASK_ID_BASE;
  std::vector<void*> held = DrainQueue(link1);
  ASSERT_EQ(held.size(), 1u);
  TriggerListReq* first = TriggerListRequest(1);
  EXPECT_EQ(held[0], first);
  EXPECT_EQ(first->listA, r->listA[1]);
  EXPECT_EQ(Panel().outstandingReqs, 1);

  // The next screen waits for the held request, then posts a pool record and leaves the held
  // one as it is.
  RtTrigger* heldList = first->listA;
  ScrRec* w = Open(1, 2);
  const uint32_t withPoolRecord = PoolFree();
  std::vector<void*> next = DrainQueue(link1);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_NE(next[0], first);
  EXPECT_EQ(first->listA, heldList);
  EXPECT_EQ(static_cast<TriggerListReq*>(next[0])->listA, w->listA[1]);
  EXPECT_EQ(Panel().outstandingReqs, 2);
  // Both come back through PanelTask's queue: the pool record is freed, the module one free.
  Panel().drawingEnabled = 1;
  for (void* rec : {held[0], next[0]}) {
    ASSERT_TRUE(PostMsg(PANEL_TASK_ID, rec));
    ASSERT_EQ(ProcMsg_PanelTsk(), 1);
  }
  EXPECT_EQ(Panel().outstandingReqs, 0);
  EXPECT_EQ(first->inFlight, 0);
  EXPECT_GT(PoolFree(), withPoolRecord);

  // Eight object events go out; a ninth finds the first still held and is refused, leaving
  // it untouched; once its reply is in, posting goes on.
  int data[9];
  for (int i = 0; i < 8; ++i) EXPECT_EQ(PostObjEvent(r, static_cast<uint16_t>(i), 0, &data[i], sizeof data[i], 0), 1) << i;
  held = DrainQueue(link1);
  ASSERT_EQ(held.size(), 8u);
  EXPECT_EQ(PostObjEvent(w, 99, 0, &data[8], sizeof data[8], 0), 0);
  ObjEventRec* ring = ObjEventRing();
  EXPECT_EQ(ring[0].data, &data[0]);
  EXPECT_EQ(ring[0].arg, 0);
  EXPECT_EQ(ring[0].scr, 1);
  EXPECT_EQ(ring[0].desc, r->devAddrDescs);
  EXPECT_EQ(GetPanelStateCount(), 8);
  ASSERT_TRUE(PostMsg(PANEL_TASK_ID, held[0]));
  ASSERT_EQ(ProcMsg_PanelTsk(), 1);
  EXPECT_EQ(PostObjEvent(w, 99, 0, &data[8], sizeof data[8], 0), 1);
  EXPECT_EQ(ring[0].data, &data[8]);
  EXPECT_EQ(ring[0].scr, 2);
  // A descriptor outside the project is refused.
  EXPECT_EQ(PostObjEvent(w, 1, 0x7FFFFFF, &data[8], sizeof data[8], 0), 0);
  DrainQueue(link1);
}

TEST_F(ScreenTest, SystemOptionListTieAndToggle) {
  RegisterSpyType(24);
  EngineParts e;
  e.screens = {Scr(1)};
  EngineScreen sys = Scr(8016, 4098);
  sys.objects = {SpyObject(31, 9, 0), SpyObject(24, 1, 64)};
  e.sysScreens = {sys};
  ASSERT_TRUE(Load(e));
  Open(0, 1);
  ScrRec* w = Open(1, 8016);
  uint8_t* state = w->objs[1].state;
  EXPECT_EQ(state[25], 1);
  uint8_t* value;
  std::memcpy(&value, state + 36, sizeof value);
  EXPECT_EQ(value, reinterpret_cast<uint8_t*>(PtrTable.slot[PPT_SYS_AREA]) + 2 * 327);
  const uint16_t five = 5;
  std::memcpy(state, &five, 2);
  Spy().lines.clear();
  ToggleSysOptionList();
  EXPECT_EQ(ReadSysWord(327), 4);
  EXPECT_EQ(Spy().lines, (std::vector<std::string>{"notify 1 ev 1 len 2 4 0", "draw 8016:1 0x8"}));
  // Once the screen has closed only the system word changes.
  Close(1);
  Spy().lines.clear();
  ToggleSysOptionList();
  EXPECT_EQ(ReadSysWord(327), 5);
  EXPECT_TRUE(Spy().lines.empty());
}

TEST_F(ScreenTest, TimedObjectsAndTheIdleKindTest) {
  RegisterSpyType(31);
  EngineParts e;
  EngineScreen base = Scr(1);
  base.objects = {SpyObject(31, 1, 0, 1), SpyObject(31, 2, 16, 5)};  // tick answers 1 and 5
  base.timerObjs = {0, 1};
  e.screens = {base, Scr(2, 4097), Scr(3, 4099)};
  ASSERT_TRUE(Load(e));
  InitPanelTask();
  Open(0, 1);
  Spy().lines.clear();
  CallPanelSeam(PS_TICK_TIMED_OBJS, nullptr, 0, 144, 2);
  EXPECT_EQ(Spy().lines, (std::vector<std::string>{"tick 1 flags 144", "draw 1:0 0x8", "tick 2 flags 144"}));
  // A child window counts as kind 1 when its owner is.
  ScrRec* popup = Open(1, 2, 1);
  EXPECT_EQ(CallPanelSeam(PS_IDLE_TOP_IS_KIND1), 1);
  Open(2, 3, OPEN_KIND_CHILD, popup);
  EXPECT_EQ(CallPanelSeam(PS_IDLE_TOP_IS_KIND1), 1);
  popup->openKind = 0;
  EXPECT_EQ(CallPanelSeam(PS_IDLE_TOP_IS_KIND1), 0);
  SetPanelSeam(nullptr);
}

// The list pop-up is placed at its opener's drop box and keeps its object count.
TEST_F(ScreenTest, ListPopupFollowsItsOpener) {
  EngineParts e;
  EngineScreen s = Scr(1);
  kq3w::EngineObject list;
  list.type = 24;
  list.config.assign(80, 0);
  const int32_t rect[4] = {100, 50, 300, 400}, drop[4] = {110, 60, 290, 80};
  std::memcpy(list.config.data() + 4, rect, 16);
  std::memcpy(list.config.data() + 20, drop, 16);
  list.config[57] = 2;  // opens below the drop box
  s.objects = {list};
  e.screens = {s};
  e.sysScreens = {Scr(8013, 4099)};
  ASSERT_TRUE(Load(e));
  ScrRec* base = Open(0, 1);
  PopupOpener() = {24, base->objs[0].config, base->objs[0].state, 10, 20};
  const uint8_t* c = FindScrConfig(8013);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(ScrCfg(c).I32<scfg::kPosX>(), 110 + 10 + 1);
  EXPECT_EQ(ScrCfg(c).I32<scfg::kPosY>(), 80 + 20 + 2);
  EXPECT_EQ(ScrCfg(c).U16<scfg::kWidth>(), 290 - 110 - 1);
  EXPECT_EQ(ScrCfg(c).U16<scfg::kHeight>(), 400 - 80 - 2);
  const uint16_t four = 4;
  std::memcpy(const_cast<uint8_t*>(c) + scfg::kObjCount, &four, 2);
  EXPECT_EQ(ScrCfg(FindScrConfig(8013)).U16<scfg::kObjCount>(), 4);
  // Opening above the drop box: the height is what lies above it.
  const_cast<uint8_t*>(base->objs[0].config)[57] = 0;
  EXPECT_EQ(ScrCfg(FindScrConfig(8013)).U16<scfg::kHeight>(), 60 - 50 - 2);
}

int localRuns = 0;
intptr_t LocalExec(PanelSeam, void*, intptr_t, intptr_t, intptr_t) { return ++localRuns, 5; }

TEST_F(ScreenTest, EventsOnThePanelsOwnMemoryRunAtOnce) {
  EngineParts e;
  EngineScreen s = Scr(1);
  s.devAddrDescs = {std::vector<uint8_t>(48, 0), std::vector<uint8_t>(48, 0), std::vector<uint8_t>(48, 0),
                    std::vector<uint8_t>(48, 0)};
  s.devAddrDescs[1][2] = 1;  // link 1
  s.devAddrDescs[2][dad::kCount] = 3;  // three words on the panel's own memory
  s.devAddrDescs[3][2] = 1, s.devAddrDescs[3][dad::kCount] = 3;  // and on link 1
  e.screens = {s};
  ASSERT_TRUE(Load(e));
  SetLinkEnableBit(1, true);  // the link takes requests
  ScrRec* r = Open(0, 1);
  localRuns = 0;
  SetPanelSeam(PS_EXEC_LOCAL_DEVICE_REQUEST, LocalExec);
  int data = 0;
  EXPECT_EQ(PostObjEvent(r, 3, 0, &data, sizeof data, 1), 1);
  EXPECT_EQ(localRuns, 1);
  EXPECT_EQ(ObjEventRing()[0].inFlight, 0);
  EXPECT_EQ(GetPanelStateCount(), 0);  // nothing is waited for
  EXPECT_EQ(ExecObjEventNow(r, 0, &data), 5);
  EXPECT_EQ(localRuns, 2);
  // Link 1 goes to its task even with the run-local flag; ExecObjEvent routes the same way.
  EXPECT_EQ(PostObjEvent(r, 4, 1, &data, sizeof data, 1), 1);
  EXPECT_EQ(localRuns, 2);
  EXPECT_EQ(GetPanelStateCount(), 1);
  const std::vector<void*> sent = DrainQueue(LINK_TASK_ID_BASE);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(ExecObjEvent(static_cast<ObjEventRec*>(sent[0])), 1);
  EXPECT_EQ(DrainQueue(LINK_TASK_ID_BASE), sent);
  // A descriptor naming more words than the buffer holds is neither run nor sent.
  for (uint32_t desc : {2u, 3u}) {
    SCOPED_TRACE(desc);
    EXPECT_EQ(PostObjEvent(r, 5, desc, &data, sizeof data, 1), 0);
    EXPECT_EQ(localRuns, 2);
    EXPECT_TRUE(DrainQueue(LINK_TASK_ID_BASE).empty());
  }
  SetPanelSeam(nullptr);
}

// The bundled demo, written by kq3-write from its description, has its two screens.
TEST_F(ScreenTest, TheDemoHasAStartScreenAndAWindow) {
  const char* bin = std::getenv("TAVREL_BIN");
  ASSERT_NE(bin, nullptr);
  ASSERT_TRUE(LoadFile(std::string(bin) + "/../demo/demo.kq3"));
  EXPECT_EQ(Sys16(0), 1);  // the start screen: the overview, whose first button opens the window
  ASSERT_NE(FindScrConfig(1), nullptr);
  EXPECT_EQ(ScrCfg(FindScrConfig(1)).U32<scfg::kOpenMacro>(), 0u) << "the overview opens nothing over itself";
  EXPECT_EQ(GetScrKind(1), SCR_KIND_BASE);
  EXPECT_EQ(IsWindowScr(2), 1);
  ScrRec* base = Open(0, 1);
  ScrRec* w = Open(1, 2);
  EXPECT_EQ(GetTopScr(), w);
  EXPECT_EQ(ScrCfg(w->config).I32<scfg::kPosX>(), 240);
  EXPECT_NE(base->config, nullptr);
}

// Every window the engine opens by number is in a project that kq3-write builds from a
// description without windows of its own: the writer's standard set, read back through the
// second screen table (alarm windows 8022-8028 and 8122-8128 through 8021's and 8121's records).
TEST_F(ScreenTest, AProjectWithoutWindowsOfItsOwnHasEveryWindowTheEngineOpens) {
  const char* bin = std::getenv("TAVREL_BIN");
  ASSERT_NE(bin, nullptr);
  nlohmann::json j = nlohmann::json::parse(std::ifstream(std::string(TAVREL_TEST_SOURCE_ROOT) + "/demo/demo.json"));
  j["engineParts"]["sysScreens"] = nlohmann::json::array();
  const std::string desc = root_.path() + "/bare.json", out = root_.path() + "/bare.kq3";
  std::ofstream(desc) << j.dump();
  ASSERT_EQ(std::system(("'" + std::string(bin) + "/kq3-write' '" + desc + "' '" + out + "' >/dev/null").c_str()), 0);
  ASSERT_TRUE(LoadFile(out));
  struct Want {
    uint16_t first, last, kind;
    const char* what;
  };
  const Want windows[] = {
      {8005, 8005, SCR_KIND_TITLED, "link error"},
      {8006, 8006, SCR_KIND_TITLED, "function-key popup"},
      {8007, 8007, SCR_KIND_TITLED, "confirmation"},
      {8010, 8010, SCR_KIND_TITLED, "function-key 26 popup"},
      {8012, 8012, SCR_KIND_TITLED, "file-action message"},
      {8014, 8014, SCR_KIND_TITLED, "system message"},
      {8016, 8016, SCR_KIND_TITLED, "file browser"},
      {8019, 8019, SCR_KIND_TITLED, "function-key 77 popup"},
      {8021, 8028, SCR_KIND_TITLED, "alarm notification"},
      {8029, 8029, SCR_KIND_TITLED, "file browser, second"},
      {8121, 8128, SCR_KIND_TITLED, "alarm notification, second family"},
      {8030, 8030, SCR_KIND_TITLED, "schedule times"},
      {8036, 8036, SCR_KIND_TITLED, "weekly schedule"},
      {8058, 8058, SCR_KIND_TITLED, "periodic schedule"},
      {8039, 8040, SCR_KIND_TITLED, "date dialogs"},
      {8042, 8042, SCR_KIND_TITLED, "calculator"},
      {8045, 8045, SCR_KIND_TITLED, "busy"},
      {8046, 8046, SCR_KIND_TITLED, "own setup"},
      {8048, 8048, SCR_KIND_TITLED, "alarm acknowledgement"},
      {8049, 8049, SCR_KIND_TITLED, "G-code keyboard"},
      {8050, 8050, SCR_KIND_TITLED, "PLC transfer"},
      {8051, 8051, SCR_KIND_BASE, "run mode"},
      {8052, 8052, SCR_KIND_TITLED, "special input keypad"},
      {8056, 8057, SCR_KIND_TITLED, "function keys 115 and 121"},
      {8060, 8060, SCR_KIND_TITLED, "mail settings"},
      {8061, 8061, SCR_KIND_TITLED, "mail account"},
      {8070, 8070, SCR_KIND_TITLED, "own setup, second"},
  };
  for (const Want& w : windows)
    for (uint16_t n = w.first; n <= w.last; ++n) {
      SCOPED_TRACE(std::to_string(n) + " " + w.what);
      const uint8_t* c = FindScrConfig(n);
      ASSERT_NE(c, nullptr);
      EXPECT_EQ(ScrCfg(c).U16<scfg::kNumber>(), n);
      EXPECT_EQ(GetScrKind(n), w.kind);
      EXPECT_GT(ScrCfg(c).U16<scfg::kObjCount>(), 0);
      if (c[scfg::kFlags] & scfg::kFlagHeapCopy) FreeScrConfigCopy(c);
    }
}

// The alarm log's notices (events 128-132, the dropped-record count as the value) reach the
// alarm displays on the alarm-object lists of the open screens, in the list's order; an alarm
// display that no list names and the bound objects hear nothing.
TEST_F(ScreenTest, AlarmNoticesReachTheAlarmDisplaysOfEveryOpenScreen) {
  EngineParts e;
  EngineScreen base = Scr(1);
  base.objects = {SpyObject(OBJ_ALARM_DISPLAY, 1, 0), SpyObject(OBJ_ALARM_DISPLAY, 2, 64), SpyObject(31, 3, 128)};
  base.alarmObjs = {1};
  base.eventBindings = {{3, 2}};
  EngineScreen window = Scr(2, 4097);
  window.objects = {SpyObject(OBJ_ALARM_DISPLAY, 4, 0), SpyObject(OBJ_ALARM_DISPLAY, 5, 64)};
  window.alarmObjs = {1, 0};
  e.screens = {base, window};
  ASSERT_TRUE(Load(e));
  InitPanelTask();
  RegisterSpyType(OBJ_ALARM_DISPLAY);
  RegisterSpyType(31);
  Open(0, 1);
  Open(1, 2);
  Panel().started = 1;
  for (const uint8_t event : {ALARM_EV_STATES, ALARM_EV_ACKED, ALARM_EV_COUNTS_CLEARED, ALARM_EV_LOG_CLEARED,
                              ALARM_EV_LOG_COMPACTED}) {
    SCOPED_TRACE(int(event));
    Spy().lines.clear();
    uintptr_t notice[2] = {MSG_NOTIFY_OBJS, 0};
    MsgByte(notice, 4) = event;
    SetMsgU16(notice, 6, 3);  // three records dropped since the last notice
    CallPanelSeam(PS_NOTIFY_OBJS, notice, MsgByte(notice, 4), MsgU16(notice, 6));
    std::vector<std::string> heard;
    for (const std::string& l : Spy().lines)
      if (l.rfind("notify ", 0) == 0) heard.push_back(l);
    const std::string ev = " ev " + std::to_string(event) + " len 3";
    std::vector<std::string> want{"notify 2" + ev, "notify 5" + ev, "notify 4" + ev};
    std::sort(heard.begin(), heard.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(heard, want);
  }
  Close(1);
  Close(0);
  SetPanelSeam(nullptr);
}

intptr_t Mine(PanelSeam which, void*, intptr_t, intptr_t, intptr_t) { return 1000 + which; }

TEST_F(ScreenTest, SeamValuesBeforeAndAfterTheStartAreAllServed) {
  EngineParts e;
  EngineScreen s = Scr(1);
  s.objects = {SpyObject(31, 1, 0)};
  s.eventBindings = {{4, 0}};
  e.screens = {s};
  ASSERT_TRUE(Load(e));
  SetPanelSeam(nullptr);
  SetPanelSeam(PS_MACRO_WAIT_RECORD, Mine);
  InitPanelTask();  // installs the dispatch's own values and the built object types
  RegisterSpyType(31);
  SetPanelSeam(PS_TIMED_CLOSE, Mine);
  Open(0, 1);
  Panel().started = 1;
  EXPECT_EQ(CallPanelSeam(PS_MACRO_WAIT_RECORD), 1000 + PS_MACRO_WAIT_RECORD);
  EXPECT_EQ(CallPanelSeam(PS_TIMED_CLOSE), 1000 + PS_TIMED_CLOSE);
  Spy().lines.clear();
  CallPanelSeam(PS_BROADCAST_OBJ_UPDATE, nullptr, 4, 103);
  EXPECT_EQ(Spy().lines, (std::vector<std::string>{"notify 1 ev 103 len 0"}));
  Spy().lines.clear();
  uintptr_t notify[2] = {MSG_NOTIFY_OBJS, 0};
  MsgByte(notify, 4) = 77;
  SetMsgU16(notify, 6, 4);
  CallPanelSeam(PS_NOTIFY_OBJS, notify, MsgByte(notify, 4), MsgU16(notify, 6));
  EXPECT_EQ(Spy().lines, (std::vector<std::string>{"notify 1 ev 77 len 0"}));
  EXPECT_EQ(CallPanelSeam(PS_LONG_PRESS), 0);  // nobody serves it
  SetPanelSeam(nullptr);
  // MainTask's seam is per value too.
  SetMainSeam(nullptr);
  SetMainSeam(MS_SEND_PLC_POLL, [](MainSeam, void*, intptr_t, intptr_t) -> intptr_t { return 7; });
  EXPECT_EQ(CallMainSeam(MS_SEND_PLC_POLL), 7);
  EXPECT_EQ(CallMainSeam(MS_SEND_CLOCK_READ), 0);
  SetMainSeam(nullptr);
}

}  // namespace

// A kernel pool laid over a memory area that the panel and the PLCs write would have its block
// headers overwritten (the next allocation then walks a broken free list): such a project is
// refused. A pool beside the areas loads.
TEST_F(ScreenTest, APoolOverAMemoryAreaIsRefused) {
  const struct Case {
    uint32_t offset, bytes;
    bool loads;
  } cases[] = {
      {0x1000, 0x1000, false},   // word area 0 at 0x1000
      {0x0F00, 0x0101, false},   // its first byte only
      {0x3000, 0x2000, false},   // the 32-bit index registers at 0x3100
      {0x0E00, 0x0200, true},    // ends where word area 0 begins
      {0x100000, 0x60000, true}, // the writer's own place
  };
  for (const Case& c : cases) {
    EngineParts e;
    e.poolOffset = c.offset;
    e.poolBytes = c.bytes;
    kq3w::Project p;
    p.model.type = kq3::kModelPanel1;
    p.model.name = u"Panel";
    p.designerVersion = "V1.00";
    p.model.workBufSize = 0x200000;
    const std::string path = root_.path() + "/pool.kq3";
    ASSERT_TRUE(kq3w::WriteEngineProject(p, e, path, &layout_));
    static std::u16string error;
    EXPECT_EQ(OpenProjectFile(path, &error), c.loads ? 1 : 0) << std::hex << c.offset;
    if (!c.loads) EXPECT_EQ(error, u"the memory pool overlaps a memory area.") << std::hex << c.offset;
    kernel::FreeProject();
  }
}

// The pool lies in the application's image: the next application, loaded without a pool of its
// own, has none (an allocation fails) rather than the previous image's.
TEST_F(ScreenTest, AProjectWithoutAPoolDoesNotKeepThePreviousOne) {
  ASSERT_TRUE(Load(EngineParts{}));
  void* block = KernelServices.getMem(64);
  ASSERT_NE(block, nullptr);
  KernelServices.freeMem(block);
  kernel::FreeProject();
  EngineParts none;
  none.poolBytes = 0;
  ASSERT_TRUE(Load(none));
  EXPECT_EQ(KernelServices.getMem(64), nullptr);
  plat::TakeRecordedMessageBoxes();
}
