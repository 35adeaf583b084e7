/*
 * Builds a small project file, loads it through the engine's own loader and opens its base screen,
 * so that tests can touch objects on a running panel. SetUp prepares the drawing entries, virtual
 * clock, input rings and object types; Open then writes, loads and starts the project, and Pen and
 * Tap feed it touches. Logged operations gather in one list shared by the process, which SetUp
 * empties. The accessors read the base screen's live records, so they need a successful Open
 * first.
 */
#include "service_env.h"

#include <cstring>
#include <filesystem>

#include "engine/core/engine_state.h"
#include "engine/core/keypad_input.h"
#include "engine/core/main_task.h"
#include "engine/core/panel_hardware.h"
#include "engine/core/panel_state.h"
#include "engine/core/project_tables.h"
#include "engine/core/scr_current.h"
#include "engine/core/scr_manager.h"
#include "engine/core/touch_routing.h"
#include "engine/logging/op_log.h"
#include "engine/objects/scroll_bar.h"
#include "engine/objects/station_table.h"
#include "engine/objects/user_list.h"
#include "graphics/gq_api.h"
#include "graphics/gq_pic.h"
#include "graphics/gq_text.h"
#include "kernel/clock_input.h"
#include "engine_tables.h"
#include "kernel_services.h"
#include "platform/time.h"
#include "../core_touch/touch_spy.h"

// The table's operation-log entries, recorded.
void LogOperation(uint16_t screen, uint16_t object, uint32_t length, const void* data, uint8_t) {
  const auto* p = static_cast<const uint8_t*>(data);
  // The bytes are copied, so a recorded entry stays valid after the caller's buffer is gone.
  svctest::LoggedOps().push_back({screen, object, length, std::vector<uint8_t>(p, p + length)});
}

int RunScrOpenMacro(const uint8_t*) { return 1; }
int RunScrCloseMacro(ScrRec*) { return 1; }

namespace svctest {

namespace {
template <typename F>
uintptr_t Word(F f) {
  // The Engine table holds its drawing functions as integers, so each pointer is converted before
  // it is stored.
  return reinterpret_cast<uintptr_t>(f);
}
}  // namespace

std::vector<Logged>& LoggedOps() {
  static std::vector<Logged> v;
  return v;
}

void ServiceTest::SetUp() {
  RenderTest::SetUp();
  LoggedOps().clear();
  dir_ = root_.path() + "/drivers";
  std::filesystem::create_directories(dir_);
  Engine.gqSaveDC = Word(gqSaveDC);
  Engine.gqRestoreDC = Word(gqRestoreDC);
  Engine.gqSetOp = Word(gqSetOp);
  Engine.gqSetTextStyle = Word(gqSetTextStyle);
  Engine.gqDrawText_H = Word(gqDrawText_H);
  Engine.gqIsUsingPtrn4AsciiStr = Word(gqIsUsingPtrn4AsciiStr);
  plat::UseVirtualClock(true, 100000);
  UseKernelInputRings();
  ResetScrManager();
  BacklightOn();
  RegisterScrollBarObject();
  RegisterStationTable();
  RegisterDropDownList();
}

// Screens are reset while the virtual clock still runs; the base class is torn down last,
// mirroring SetUp.
void ServiceTest::TearDown() {
  ResetScrManager();
  plat::UseVirtualClock(false);
  RenderTest::TearDown();
}

// Returns true only when the base screen opened. Failures to write the project or build the link
// tables are also reported to the test. The order matters: the link tables are built from the
// loaded file, and the screen opens after input and touch routing are ready.
bool ServiceTest::Open(std::vector<kq3w::EngineObject> objects, bool ethernet, uint8_t flags37,
                       std::vector<kq3w::EngineObject> loginObjects) {
  kq3w::Project p;
  p.model.type = kq3::kModelPanel1;
  p.model.name = u"Panel";
  p.designerVersion = "V1.00";
  p.languages = {u"English"};
  kq3w::Link link;
  link.name = u"Cell";
  link.driverFile = u"sim.dll";
  link.medium = ethernet ? 1 : 0;
  link.flags37 = flags37;
  // The serial case gets a single sub-link, the Ethernet case one for each station.
  link.subLinks.resize(ethernet ? kStations : 1);
  p.links.push_back(link);
  kq3w::EngineParts e;
  e.keypadScreens = {kNumericKp, 0, 0, 0, kLoginKp, 0, 0, 0};
  e.links.resize(1);
  if (ethernet) {
    std::vector<uint8_t>& c = e.links[0].stationConfigs;
    c.assign(size_t(kStations) * 20, 0);
    for (uint16_t s = 0; s < kStations; ++s) {
      // Records are 20 bytes apart, so station 2 starts at byte 40 and holds 1002 at offset 10.
      // StationRec relies on the same spacing.
      uint8_t* r = c.data() + 20 * s;
      const uint32_t ip = 0x0A000100u + s;
      const uint16_t second = 3, first = uint16_t(1000 + s);
      std::memcpy(r + 4, &ip, 4);
      std::memcpy(r + 8, &second, 2);
      std::memcpy(r + 10, &first, 2);
    }
  } else {
    e.links[0].stationConfigs.assign(256 * 4, 0);
  }
  kq3w::EngineScreen base = BackScreen(1, SCR_KIND_BASE, W, H, 0xFFFF);
  base.objects = std::move(objects);
  // Raises a smaller area to 8192 bytes and leaves a larger one as it is.
  base.areaSize = std::max<uint32_t>(base.areaSize, 8192);
  base.links.resize(2);
  e.screens = {base};
  for (uint16_t s : {kNumericKp, kLoginKp, kSpecialKp}) {
    kq3w::EngineScreen w = Scr(s, SCR_KIND_FRAMED, s == kLoginKp ? 220 : 100, s == kLoginKp ? 120 : 80);
    // Only the login window receives objects; the other two stay empty.
    if (s == kLoginKp) w.objects = loginObjects;
    w.links.resize(2);
    e.sysScreens.push_back(w);
  }
  const std::string path = root_.path() + "/app.kq3";
  if (!kq3w::WriteEngineProject(p, e, path, &layout_)) {
    ADD_FAILURE() << "project not written";
    return false;
  }
  if (!LoadFile(path)) return false;
  MainTaskCfg.newData = true;
  if (!BuildLinkRuntimes()) {
    ADD_FAILURE() << "link tables not built";
    return false;
  }
  PtrTable.slot[PPT_WINDOW_WIDTH] = W;
  PtrTable.slot[PPT_WINDOW_HEIGHT] = H;
  InitKeypadInput();
  // The hook runs with the project loaded and the link tables built, but before any screen opens,
  // so a test can still adjust them.
  if (beforeOpen_) beforeOpen_();
  InstallTouchSeams();
  InitTouchRouting();
  Panel().started = 1;
  return OpenBaseScr(1, 0, 0, 0) == 1;
}

void ServiceTest::Pen(int32_t type, int32_t x, int32_t y) {
  knAddTsInput(type, x, y);
  // Draining at once means the touch has been handled when Pen returns.
  DrainTouchInput();
}

void ServiceTest::Tap(int32_t x, int32_t y) {
  // Moves the clock first, so successive taps are at least 200 ms apart; press and release share
  // one time.
  plat::AdvanceVirtualClock(200);
  Pen(TS_PEN_DOWN, x, y);
  Pen(TS_PEN_UP, x, y);
}

ScrRec* ServiceTest::Base() { return GetScrRecBySlot(0); }
uint8_t* ServiceTest::ObjState(int index) { return Base()->objs[index].state; }
const uint8_t* ServiceTest::Cfg(int index) { return Base()->objs[index].config; }

// Null when the link has no station configuration. The 20-byte step fits the records of an
// Ethernet project only, and the station must be below kStations.
uint8_t* ServiceTest::StationRec(uint16_t station) {
  const LinkRuntime* lr = PtrTable.Link(0);
  return lr->stationConfigs ? lr->stationConfigs + 20 * size_t(station) : nullptr;
}

}  // namespace svctest
