// A written project on the simulation driver: a numeric entry's committed value goes through
// the request pool and the link task into the simulated PLC, is read back by the screen's
// trigger and shown by the numeric display bound to the same word.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "../core_requests/link_driver.h"
#include "engine/core/engine_state.h"
#include "engine/core/keypad_input.h"
#include "engine/core/link_error.h"
#include "engine/core/main_task.h"
#include "engine/core/panel_state.h"
#include "engine/core/req_routing.h"
#include "engine/core/scr_manager.h"
#include "engine/core/sys_area.h"
#include "engine/core/triggers.h"
#include "engine/objects/gauges.h"
#include "engine/objects/numeric_entry.h"
#include "engine/objects/numeric_entry_cfg.h"
#include "engine/objects/keypad_key.h"
#include "engine/objects/macro_numeric_entry.h"
#include "engine/objects/screen_button.h"
#include "engine/objects/scroll_buttons.h"
#include "kq3_json.h"
#include <nlohmann/json.hpp>
#include <optional>
#include "entry_notice_rec.h"
#include "kernel/mem_pool.h"
#include "platform/msgbox.h"
#include "kernel/msg_queue.h"
#include "msg_id.h"
#include "offsim/offsim.h"
#include "req_slot.h"
#include "screen_env.h"

namespace {

class NumericOffsim : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    dir_ = root_.path() + "/drivers";
    std::filesystem::create_directories(dir_);
    RegisterNumericObjects();
    InitReqPool();
    InitKeypadInput();
    InstallTriggerSeams();
    InstallLinkErrorSeams();
  }
  void TearDown() override {
    SetPanelSeam(nullptr);
    MainTaskCfg.words.kernelData = nullptr;
    ScreenTest::TearDown();
  }
  bool LoadLink(kq3w::EngineParts& e) {
    kq3w::Project p;
    p.model.type = kq3::kModelPanel1;
    p.model.name = u"Panel";
    p.designerVersion = "V1.00";
    e.cacheBytes = 64;
    e.links.resize(1);
    kq3w::Link l;
    l.name = u"PLC1";
    l.driverFile = u"sim.dll";
    l.para[0] = 2;
    e.links[0].holdTime = 3;
    p.links.push_back(l);
    const std::string path = root_.path() + "/numbers.kq3";
    if (!kq3w::WriteEngineProject(p, e, path, &layout_)) return false;
    if (!LoadFile(path) || !BuildLinkRuntimes()) return false;
    SetSysBit(1);
    DrainQueue(PANEL_TASK_ID);
    return true;
  }
  // Writes a JSON description of screens over link 1 as the writer does and loads it.
  bool LoadDescribed(const nlohmann::json& j) {
    std::optional<kq3w::EngineParts> e = kq3w::EnginePartsFromJson(j);
    if (!e) return false;
    e->screens[0].links.resize(2);
    return LoadLink(*e);
  }
  // Loads the description, starts the simulated PLC with its bits 5 and 6 set and opens screen 1
  // (none when any step fails).
  ScrRec* OpenWithBitsOn(const nlohmann::json& j, Driver& sim, OffSimBitsFn* bits) {
    if (!LoadDescribed(j) || !sim.Start(dir_, "offsim1", "", 1, true)) return nullptr;
    *bits = sim.Entry<OffSimBitsFn>("OffSim_Bits");
    uint8_t on[2] = {1, 1};
    if (!*bits || !(*bits)(5, on, 2, true)) return nullptr;
    Panel().started = 1;
    return Open(0, 1);
  }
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
  std::string dir_;
};

std::vector<uint8_t> WordDesc(uint32_t address) {
  std::vector<uint8_t> d(dad::kSize, 0);
  d[dad::kAccess] = dad::ACCESS_WRITE;
  d[dad::kLink] = 1;
  d[dad::kReplyTask] = PANEL_TASK_ID;
  dad::SetU16(d.data(), dad::kDevType, OFFSIM_DEV_WORDS);
  dad::SetU32(d.data(), dad::kAddress, address);
  dad::SetU16(d.data(), dad::kCount, 1);
  return d;
}

constexpr NumFormat kFormat{DT_UINT16, 0, 1, 0, 5, 0, 5, 5};

// Screen 1: a numeric display and a numeric entry (0..1000) over PLC word 10, read by the
// screen's trigger; notice: the entry's notification record index (65535 none).
kq3w::EngineParts EntryProject(uint16_t notice = 65535) {
  kq3w::EngineParts e;
  kq3w::EngineScreen base;
  base.areaSize = 1024;
  kq3w::EngineObject display, entry;
  display.type = 31;
  display.config.assign(NUMERIC_DISPLAY_CONFIG_SIZE, 0);
  display.config[0] = 31;
  std::memcpy(display.config.data() + 68, &kFormat, 8);
  display.stateOffset = 0;
  entry.type = 32;
  entry.config.assign(NUMERIC_ENTRY_CONFIG_SIZE, 0);
  entry.config[0] = 32;
  std::memcpy(entry.config.data() + 68, &kFormat, 8);
  const int32_t frame[4] = {0, 40, 100, 70};
  std::memcpy(entry.config.data() + 40, frame, 16);
  const uint32_t high = 1000;
  std::memcpy(entry.config.data() + 96, &high, 4);
  const uint16_t own = 1, none = 65535;
  std::memcpy(entry.config.data() + 126, &own, 2);
  std::memcpy(entry.config.data() + 138, &notice, 2);
  std::memcpy(entry.config.data() + 146, &none, 2);
  entry.stateOffset = 256;
  base.objects = {display, entry};
  base.devAddrDescs = {WordDesc(10)};
  kq3w::TriggerRec t;
  t.access = dad::ACCESS_READ;
  t.link = 1;
  t.reply = PANEL_TASK_ID;
  t.devType = OFFSIM_DEV_WORDS;
  t.address = 10;
  t.count = 1;
  base.links.resize(2);
  base.links[1].a = {t};
  base.links[1].readA = 1;
  base.triggerValues = {{2, 0}};
  base.cacheBindings = {{0, 1, 0, 2}, {1, 1, 0, 2}};
  e.screens = {base};
  return e;
}

// The entry's notification record waits in PanelTask's queue when the entry goes (its screen
// closes): the record stays the message's until PanelTask takes it, and is given back then.
TEST_F(NumericOffsim, ANotificationRecordQueuedWhenItsEntryGoesIsFreedWhenTaken) {
  kq3w::EngineParts e = EntryProject(0);
  ASSERT_TRUE(LoadLink(e));
  Driver sim;
  ASSERT_TRUE(sim.Start(dir_, "offsim1", "", 1, true));
  auto freeBytes = [] {
    MemStats m{};
    knGetMemStats(&m);
    return m.totalFree;
  };
  Panel().started = 1;
  ScrRec* r = Open(0, 1);
  ASSERT_NE(r, nullptr);
  ObjEntry& o = r->objs[1];
  auto* st = reinterpret_cast<NumericEntryState*>(o.state);
  ASSERT_NE(st->notice, nullptr);
  EntryNoticeRec* n = st->notice;
  ASSERT_TRUE(PumpUntil([&] { return st->status == 0; }));
  SetCurScrRec(r);
  ASSERT_EQ(TouchDown_NumericEntry(5, 50, o.config, o.state), 0);
  ASSERT_EQ(TouchUp_NumericEntry(5, 50, o.config, o.state), 0);
  FillInputBufferText("777");
  ASSERT_EQ(CommitInput_NumericEntry(r, o.config, o.state, 0), 0);
  ASSERT_EQ(n->busy, 1u) << "posted to PanelTask";
  Release_NumericEntry(o.config, o.state);
  EXPECT_EQ(st->notice, nullptr);
  EXPECT_EQ(n->busy, ENTRY_NOTICE_RELEASED) << "still queued: not freed yet";
  const uintptr_t queued = freeBytes();
  ASSERT_TRUE(PumpUntil([&] { return freeBytes() > queued; })) << "PanelTask gives the record back";
  EXPECT_TRUE(plat::TakeRecordedMessageBoxes().empty()) << "no block freed twice";
}

TEST_F(NumericOffsim, CommittedValueReachesThePlcAndTheDisplayShowsIt) {
  kq3w::EngineParts e = EntryProject();
  ASSERT_TRUE(LoadLink(e));
  Driver sim;
  ASSERT_TRUE(sim.Start(dir_, "offsim1", "", 1, true));
  auto words = sim.Entry<OffSimWordsFn>("OffSim_Words");
  ASSERT_NE(words, nullptr);
  uint16_t v = 50;
  ASSERT_TRUE(words(10, &v, 1, true));
  Panel().started = 1;
  ScrRec* r = Open(0, 1);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->objCount, 2);
  auto* shown = reinterpret_cast<NumericDisplayState*>(r->objs[0].state);
  auto* st = reinterpret_cast<NumericEntryState*>(r->objs[1].state);
  ASSERT_TRUE(PumpUntil([&] { return shown->status == 0 && st->status == 0; }));
  EXPECT_EQ(shown->value, 50u);

  SetCurScrRec(r);
  EXPECT_EQ(TouchDown_NumericEntry(5, 50, r->objs[1].config, r->objs[1].state), 0);
  EXPECT_EQ(TouchUp_NumericEntry(5, 50, r->objs[1].config, r->objs[1].state), 0);
  FillInputBufferText("1001");
  EXPECT_EQ(CommitInput_NumericEntry(r, r->objs[1].config, r->objs[1].state, 0), -1);
  FillInputBufferText("777");
  EXPECT_EQ(CommitInput_NumericEntry(r, r->objs[1].config, r->objs[1].state, 0), 0);
  ASSERT_TRUE(PumpUntil([&] {
    uint16_t now = 0;
    words(10, &now, 1, false);
    return now == 777 && shown->value == 777;
  })) << "PLC " << [&] { uint16_t now = 0; words(10, &now, 1, false); return now; }() << ", shown " << shown->value;
  CountedTextBuf<16> text;
  ASSERT_TRUE(DisplayValueText(r->objs[0].config, shown, text));
  std::u16string s(text.view());
  EXPECT_EQ(s.substr(s.find_first_not_of(u' ')), u"777");
  ASSERT_TRUE(PumpUntil([&] { return st->req == 0; })) << "the write's slot comes back";
}

// Gauges described in JSON: the bar graph's value, limits and device range, the arc bar's
// value and the scale's device range reach them from the PLC through the screen's reads.
TEST_F(NumericOffsim, GaugeReadsFromTheDescriptionReachTheirObjects) {
  const nlohmann::json j = nlohmann::json::parse(R"({"engineParts": {"screens": [{"number": 1, "areaSize": 1024,
      "objects": [
        {"stateOffset": 0, "barGraph": {"rect": [0, 0, 40, 100], "barRect": [5, 5, 20, 95], "length": 90,
          "fullEnd": 100, "value": {"link": 1, "address": 20, "count": 2},
          "highAddress": {"link": 1, "address": 22, "count": 2}, "lowAddress": {"link": 1, "address": 24, "count": 2},
          "range": {"link": 1, "address": 40, "count": 8}}},
        {"stateOffset": 256, "arcBar": {"rect": [50, 0, 150, 100], "endValue": 100,
          "value": {"link": 1, "address": 20, "count": 2}}},
        {"stateOffset": 512, "scale": {"rect": [0, 110, 200, 140], "range": {"link": 1, "address": 30, "count": 8}}}
      ]}]}})");
  ASSERT_TRUE(LoadDescribed(j));
  RegisterGaugeObjects();
  Driver sim;
  ASSERT_TRUE(sim.Start(dir_, "offsim1", "", 1, true));
  auto words = sim.Entry<OffSimWordsFn>("OffSim_Words");
  ASSERT_NE(words, nullptr);
  const uint16_t plc[] = {42, 0, 90, 0, 5, 0};
  ASSERT_TRUE(words(20, const_cast<uint16_t*>(plc), 6, true));
  const int32_t block[4] = {5, 2, 0, 200}, range[4] = {0, 1000, 0, 0};
  ASSERT_TRUE(words(30, reinterpret_cast<uint16_t*>(const_cast<int32_t*>(block)), 8, true));
  ASSERT_TRUE(words(40, reinterpret_cast<uint16_t*>(const_cast<int32_t*>(range)), 8, true));
  Panel().started = 1;
  ScrRec* r = Open(0, 1);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->objCount, 3);
  auto* bar = reinterpret_cast<BarGraphState*>(r->objs[0].state);
  auto* arc = reinterpret_cast<LinearMeterState*>(r->objs[1].state);
  auto* scale = reinterpret_cast<ScaleState*>(r->objs[2].state);
  ASSERT_TRUE(PumpUntil([&] { return bar->value == 42 && arc->value == 42 && scale->block[0] == 5; }))
      << "bar " << bar->value << ", arc " << arc->value << ", scale " << scale->block[0];
  EXPECT_EQ(bar->high, 90u);
  EXPECT_EQ(bar->low, 5u);
  EXPECT_EQ(std::memcmp(bar->range, range, sizeof range), 0);
  EXPECT_EQ(scale->block[3], 200);
}

}  // namespace

namespace {

// Visibility and enable records given by their fields, and the numeric objects' limit and
// format reads: written by the writer, they reach the objects from the PLC as the screen's reads
// deliver them (a display and an entry shown by bit 5, the entry enabled by bit 6, a screen
// button shown by bit 7; limits at 50/52 and a dynamic format at 54).
TEST_F(NumericOffsim, RecordsAndLimitReadsFromTheDescriptionReachTheirObjects) {
  const nlohmann::json j = nlohmann::json::parse(R"({"engineParts": {"screens": [{"number": 1, "areaSize": 1024,
      "objects": [
        {"type": 31, "stateOffset": 0, "numericDisplay": {"rect": [0, 0, 99, 39], "format": [0, 0, 1, 0, 5, 0, 5, 5],
          "visibility": {"value": 1, "address": {"link": 1, "devType": 1, "address": 5}},
          "highAddress": {"link": 1, "address": 50}, "lowAddress": {"link": 1, "address": 52},
          "formatAddress": {"link": 1, "address": 54, "count": 4}}},
        {"type": 32, "stateOffset": 256, "numericEntry": {"rect": [0, 50, 99, 89], "format": [0, 0, 1, 0, 5, 0, 5, 5],
          "address": {"link": 1, "address": 10},
          "visibility": {"value": 1, "address": {"link": 1, "devType": 1, "address": 5}},
          "enable": {"needs": 1, "value": 1, "address": {"link": 1, "devType": 1, "address": 6}},
          "highAddress": {"link": 1, "address": 50}, "lowAddress": {"link": 1, "address": 52},
          "writeAction": {"link": 1, "address": 60}, "actionWord": 1}},
        {"type": 25, "stateOffset": 512, "screenButton": {"rect": [0, 100, 99, 139], "kind": 0, "target": 1,
          "visibility": {"value": 1, "address": {"link": 1, "devType": 1, "address": 7}},
          "enable": {"needs": 1, "value": 1, "address": {"link": 1, "devType": 1, "address": 6}}}}
      ]}]}})");
  ASSERT_TRUE(LoadDescribed(j));
  RegisterScreenButtonObjects();
  Driver sim;
  ASSERT_TRUE(sim.Start(dir_, "offsim1", "", 1, true));
  auto words = sim.Entry<OffSimWordsFn>("OffSim_Words");
  auto bits = sim.Entry<OffSimBitsFn>("OffSim_Bits");
  ASSERT_TRUE(words && bits);
  const uint16_t plc[] = {900, 0, 100, 0, 4, 1, 0, 0};  // high, low, then total 4 and fraction 1
  ASSERT_TRUE(words(50, const_cast<uint16_t*>(plc), 8, true));
  uint8_t on[3] = {1, 1, 1};
  ASSERT_TRUE(bits(5, on, 3, true));
  Panel().started = 1;
  ScrRec* r = Open(0, 1);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->objCount, 3);
  auto* disp = reinterpret_cast<NumericDisplayState*>(r->objs[0].state);
  auto* entry = reinterpret_cast<NumericEntryState*>(r->objs[1].state);
  auto* button = reinterpret_cast<ScreenButtonState*>(r->objs[2].state);
  ASSERT_TRUE(PumpUntil([&] {
    return disp->visible && disp->high == 900 && disp->low == 100 && disp->dynamic[0] == 4 && entry->visible &&
           entry->enable.enabled && entry->high == 900 && entry->low == 100 && button->visible && button->enable.enabled;
  })) << "display " << int(disp->visible) << " " << disp->high << " " << disp->low << " " << int(disp->dynamic[0])
      << ", entry " << int(entry->visible) << " " << int(entry->enable.enabled) << " " << entry->high << " "
      << entry->low << ", button " << int(button->visible) << " " << int(button->enable.enabled);
  EXPECT_EQ(disp->format.totalDigits, 4);
  // The entry's notification write names its own address in the screen's table.
  const NumEntryCfg entryCfg(r->objs[1].config);
  const uint8_t* action = ScrDesc(r, entryCfg.ActionDesc());
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action[dad::kLink], 1);
  EXPECT_EQ(dad::U32(action, dad::kAddress), 60u);
  EXPECT_EQ(entryCfg.ActionWord() & 0xFF, 1u);
  // The controller hides the display and the entry and locks the entry and the button.
  uint8_t off[2] = {0, 0};
  ASSERT_TRUE(bits(5, off, 2, true));
  EXPECT_TRUE(PumpUntil([&] {
    return !disp->visible && !entry->visible && !entry->enable.enabled && button->visible && !button->enable.enabled;
  })) << "display " << int(disp->visible) << ", entry " << int(entry->visible) << " " << int(entry->enable.enabled)
      << ", button " << int(button->visible) << " " << int(button->enable.enabled);
}

// The same for the keypad key and the scroll buttons (shown by bit 5) and the macro numeric
// entry (shown by bit 5, enabled by bit 6).
TEST_F(NumericOffsim, KeyScrollAndMacroEntryRecordsFromTheDescriptionReachTheirObjects) {
  const nlohmann::json j = nlohmann::json::parse(R"({"engineParts": {"screens": [{"number": 1, "areaSize": 1024,
      "objects": [
        {"type": 27, "stateOffset": 0, "keypadKey": {"rect": [0, 0, 39, 39], "kind": 0, "code": 65,
          "visibility": {"value": 1, "address": {"link": 1, "devType": 1, "address": 5}}}},
        {"stateOffset": 128, "scrollButtons": {"rect": [50, 0, 89, 79],
          "visibility": {"value": 1, "address": {"link": 1, "devType": 1, "address": 5}}}},
        {"stateOffset": 256, "macroNumericEntry": {"rect": [0, 100, 99, 139], "address": {"link": 1, "address": 10},
          "visibility": {"value": 1, "address": {"link": 1, "devType": 1, "address": 5}},
          "enable": {"needs": 1, "value": 1, "address": {"link": 1, "devType": 1, "address": 6}}}}
      ]}]}})");
  RegisterKeypadKeys();
  RegisterScrollButtons();
  RegisterMacroNumericEntry();
  Driver sim;
  OffSimBitsFn bits = nullptr;
  ScrRec* r = OpenWithBitsOn(j, sim, &bits);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->objCount, 3);
  auto* key = reinterpret_cast<KeypadKeyState*>(r->objs[0].state);
  auto* scroll = reinterpret_cast<ScrollButtonsState*>(r->objs[1].state);
  auto* entry = reinterpret_cast<MacroNumericEntryState*>(r->objs[2].state);
  const auto seen = [&] {
    return "key " + std::to_string(key->visible) + ", scroll " + std::to_string(scroll->visible) + ", entry " +
           std::to_string(entry->visible) + " " + std::to_string(entry->enable.enabled);
  };
  ASSERT_TRUE(PumpUntil([&] { return key->visible && scroll->visible && entry->visible && entry->enable.enabled; }))
      << seen();
  uint8_t off[2] = {0, 0};
  ASSERT_TRUE(bits(5, off, 2, true));
  EXPECT_TRUE(PumpUntil([&] { return !key->visible && !scroll->visible && !entry->visible && !entry->enable.enabled; }))
      << seen();
}

}  // namespace

namespace {

// The entry's command record, named by a screen macro or written out in place: the writer puts
// the macro's offset in the screen's macro code at 140, and a committed value runs it with the
// write, so its mark lands in panel memory while the value goes to the PLC.
TEST_F(NumericOffsim, TheEntrysCommandRunsWithItsWrite) {
  const nlohmann::json j = nlohmann::json::parse(R"({"engineParts": {"screens": [{"number": 1, "areaSize": 1024,
      "macros": {"spare": [{"op": "MovW_WW", "args": ["w0:22", "#5"]}, {"op": "END"}],
                 "written": [{"op": "MovW_WW", "args": ["w0:20", "#77"]}, {"op": "END"}]},
      "objects": [
        {"type": 32, "stateOffset": 0, "numericEntry": {"rect": [0, 0, 99, 39], "frame": [0, 0, 99, 39],
          "format": [0, 0, 1, 0, 5, 0, 5, 5], "high": 1000, "address": {"link": 1, "address": 10},
          "command": "written"}},
        {"type": 32, "stateOffset": 256, "numericEntry": {"rect": [0, 50, 99, 89], "frame": [0, 50, 99, 89],
          "format": [0, 0, 1, 0, 5, 0, 5, 5], "high": 1000, "address": {"link": 1, "address": 11}, "flags": 256,
          "command": [{"op": "MovW_WW", "args": ["w0:21", "#88"]}, {"op": "END"}]}}
      ]}]}})");
  ASSERT_TRUE(LoadDescribed(j));
  Driver sim;
  ASSERT_TRUE(sim.Start(dir_, "offsim1", "", 1, true));
  auto words = sim.Entry<OffSimWordsFn>("OffSim_Words");
  ASSERT_NE(words, nullptr);
  auto* w0 = reinterpret_cast<uint16_t*>(PtrTable.slot[PPT_WORD_AREA0]);
  ASSERT_NE(w0, nullptr);
  Panel().started = 1;
  ScrRec* r = Open(0, 1);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->objCount, 2);
  const struct {
    int y;
    const char* typed;
    size_t mark;
    uint16_t marked;
    uint32_t plc;
  } cases[] = {{10, "321", 20, 77, 10}, {60, "654", 21, 88, 11}};
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(k);
    const auto& c = cases[k];
    ObjEntry& o = r->objs[k];
    EXPECT_NE(NumEntryCfg(o.config).Command(), 0u);
    auto* st = reinterpret_cast<NumericEntryState*>(o.state);
    ASSERT_TRUE(PumpUntil([&] { return st->status == 0; }));
    SetCurScrRec(r);
    ASSERT_EQ(TouchDown_NumericEntry(5, c.y, o.config, o.state), 0);
    ASSERT_EQ(TouchUp_NumericEntry(5, c.y, o.config, o.state), 0);
    FillInputBufferText("1001");
    ASSERT_EQ(CommitInput_NumericEntry(r, o.config, o.state, 0), -1);
    EXPECT_EQ(w0[c.mark], 0) << "a refused value runs no command";
    FillInputBufferText(c.typed);
    ASSERT_EQ(CommitInput_NumericEntry(r, o.config, o.state, 0), 0);
    EXPECT_EQ(w0[c.mark], c.marked) << "the command ran with the write";
    ASSERT_TRUE(PumpUntil([&] {
      uint16_t now = 0;
      words(c.plc, &now, 1, false);
      return now == uint16_t(std::stoi(c.typed));
    }));
  }
  EXPECT_EQ(w0[22], 0) << "no other macro ran";
}

// A command naming no macro of its screen is refused by the writer.
TEST_F(NumericOffsim, AnEntryCommandNamingNoMacroIsRefused) {
  const nlohmann::json j = nlohmann::json::parse(R"({"engineParts": {"screens": [{"number": 1, "areaSize": 1024,
      "macros": {"written": [{"op": "END"}]},
      "objects": [{"type": 32, "numericEntry": {"rect": [0, 0, 9, 9], "command": "missing"}}]}]}})");
  EXPECT_THROW(kq3w::EnginePartsFromJson(j), std::invalid_argument);
}

}  // namespace

namespace {

// The screen's own visibility and enable records, given by their fields and named by index by
// several objects: each object reads the record's control bit itself, so the controller shows,
// hides, locks and frees them together (a display and an entry shown by bit 5, the entry and a
// screen button enabled by bit 6).
TEST_F(NumericOffsim, ScreenRecordsNamedByIndexReachEveryObjectNamingThem) {
  const nlohmann::json j = nlohmann::json::parse(R"({"engineParts": {"screens": [{"number": 1, "areaSize": 1024,
      "visibilityRecords": [{"value": 1, "address": {"link": 1, "devType": 1, "address": 5}}],
      "enableRecords": [{"needs": 1, "value": 1, "address": {"link": 1, "devType": 1, "address": 6}}],
      "objects": [
        {"type": 31, "stateOffset": 0, "numericDisplay": {"rect": [0, 0, 99, 39], "format": [0, 0, 1, 0, 5, 0, 5, 5],
          "visibility": 1}},
        {"type": 32, "stateOffset": 256, "numericEntry": {"rect": [0, 50, 99, 89], "format": [0, 0, 1, 0, 5, 0, 5, 5],
          "address": {"link": 1, "address": 10}, "visibility": 1, "enable": 1}},
        {"type": 25, "stateOffset": 512, "screenButton": {"rect": [0, 100, 99, 139], "kind": 0, "target": 1,
          "enable": 1}}
      ]}]}})");
  RegisterScreenButtonObjects();
  Driver sim;
  OffSimBitsFn bits = nullptr;
  ScrRec* r = OpenWithBitsOn(j, sim, &bits);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->objCount, 3);
  auto* disp = reinterpret_cast<NumericDisplayState*>(r->objs[0].state);
  auto* entry = reinterpret_cast<NumericEntryState*>(r->objs[1].state);
  auto* button = reinterpret_cast<ScreenButtonState*>(r->objs[2].state);
  const auto seen = [&] {
    return "display " + std::to_string(disp->visible) + ", entry " + std::to_string(entry->visible) + " " +
           std::to_string(entry->enable.enabled) + ", button " + std::to_string(button->visible) + " " +
           std::to_string(button->enable.enabled);
  };
  ASSERT_TRUE(PumpUntil([&] {
    return disp->visible && entry->visible && entry->enable.enabled && button->visible && button->enable.enabled;
  })) << seen();
  // The entry and the display name one record, the entry and the button another.
  EXPECT_EQ(NumEntryCfg(r->objs[1].config).VisibilityIndex(), 1);
  EXPECT_EQ(NumEntryCfg(r->objs[1].config).EnableIndex(), 1);
  uint8_t off[2] = {0, 0};
  ASSERT_TRUE(bits(5, off, 2, true));
  EXPECT_TRUE(PumpUntil([&] {
    return !disp->visible && !entry->visible && !entry->enable.enabled && button->visible && !button->enable.enabled;
  })) << seen();
}

}  // namespace
