#pragma once
// A written panel with the built-in windows 8012, 8009, 8010 and a keypad window, on the
// headless display, served through PanelTask's own queue.
#include <vector>

#include "../core_render/render_env.h"
#include "engine/core/engine_state.h"
#include "engine/core/macro_sync.h"
#include "engine/core/main_commands.h"
#include "engine/core/msg_post.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/panel_state.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/core/req_routing.h"
#include "engine/core/scr_manager.h"
#include "engine/core/scr_records.h"
#include "engine/core/sys_area.h"
#include "engine/core/sys_windows.h"
#include "msg_id.h"

constexpr uint16_t KEYPAD_SCR = 8001, LOGIN_SCR = 8049, RECIPE_SPY_ID = 7, PLOT_ID = 9;

class SysWindowTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    InitReqPool();
  }
  void TearDown() override {
    SetSyncMacroSlice(nullptr);
    RenderTest::TearDown();
  }
  // The base screen 1 holds a recipe selector spy and a trend graph box.
  bool LoadPanel() {
    RegisterSpyType(OBJ_RECIPE_SELECTOR);
    RegisterBoxType(OBJ_TREND_GRAPH);
    kq3w::EngineScreen base = Scr(1, SCR_KIND_BASE, W, H);
    base.objects = {SpyObject(OBJ_RECIPE_SELECTOR, RECIPE_SPY_ID, 0),
                    Box(PLOT_ID, {10, 10, 40, 40}, 0x07E0, 64, 0, OBJ_TREND_GRAPH), FunctionKey()};
    // Address 0: local word 60, written by the function key's completion.
    std::vector<uint8_t> desc(48, 0);
    desc[dad::kAccess] = dad::ACCESS_WRITE;
    dad::SetU32(desc.data(), dad::kAddress, 60);
    dad::SetU16(desc.data(), dad::kCount, 1);
    base.devAddrDescs = {desc};
    std::vector<kq3w::EngineScreen> s = {base};
    for (uint16_t n : {uint16_t(8012), uint16_t(8009), uint16_t(8010), KEYPAD_SCR, LOGIN_SCR})
      s.push_back(Scr(n, SCR_KIND_TITLED, 100, 60, 20, 20));
    kq3w::EngineParts e;
    for (auto& x : s) {
      x.links.resize(2);
      (x.number > 8000 ? e.sysScreens : e.screens).push_back(x);
    }
    e.poolBytes = 0x48000;  // room for the outside requester's exchange buffer
    if (!Load(e)) return false;
    PtrTable.slot[PPT_WINDOW_WIDTH] = W;
    PtrTable.slot[PPT_WINDOW_HEIGHT] = H;
    InstallScrManagerSeams();
    InstallSysWindowSeams();
    InstallPanelCommandSeams();
    InstallCompletionSeams();
    ResetSysWindows();
    Panel().started = 1;
    Panel().keypadScr[0] = KEYPAD_SCR;
    Panel().keypadScr[4] = LOGIN_SCR;
    const bool ok = OpenBaseScr(1, 0, 0, 0) == 1;
    Spy().lines.clear();
    return ok;
  }
  // A function key (type 26) whose completion write names address 0, value bit 2 set.
  static kq3w::EngineObject FunctionKey() {
    kq3w::EngineObject o = SpyObject(26, 11, 128);
    o.config.resize(128, 0);
    o.config[38] = 0x04;
    o.config[86] = 0;  // address index 0 (65535: none)
    o.config[87] = 0;
    return o;
  }
  // PanelTask's passes until its queue is empty.
  void Serve() {
    while (ProcMsg_PanelTsk() > 0) {
    }
  }
  void Post(void* rec) { ASSERT_TRUE(PostMsg(PANEL_TASK_ID, rec)); }
  uint16_t Top() { return GetTopScrNumber(); }
  size_t RecipeNotices() { return Spy().Count("notify 7 ev 13"); }
};
