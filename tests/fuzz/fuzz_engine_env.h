#pragma once
// The engine targets' panel: the headless graphics library with the demo's drawing entries and
// built-in fonts, the renderer's seams, the kernel's queues and pool; a project file loaded as
// the start-up loads it (the kernel's open, the engine's tables, string tables, appearance
// libraries, glyph fonts, recipe memory) and its screens opened, drawn, ticked and touched as
// PanelTask does. The tests' screen fixture, made once for the whole run. MacroTask is not run:
// a stand-in hands every macro request back unrun, as done, so that a screen's synchronous
// macros (entering, leaving) end, and answers every kill of a background macro.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/key_routing.h"
#include "engine/core/local_device.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/project_tables.h"
#include "engine/core/rcp_memory.h"
#include "engine/core/renderer.h"
#include "engine/core/scr_manager.h"
#include "engine/core/touch_routing.h"
#include "engine/text/glyph_tables.h"
#include "engine/text/project_libraries.h"
#include "engine/text/string_table.h"
#include "engine/core_screens/screen_env.h"
#include "engine/objects_demo/demo_screen_env.h"
#include "fuzz_env.h"
#include "graphics/gq_state.h"
#include "kernel/msg_queue.h"
#include "mcr_req.h"
#include "kernel/project_file.h"
#include "platform/text.h"
#include "support/headless_glib.h"

namespace fuzz {

class EngineEnv : public ScreenTest {
 public:
  static constexpr int32_t W = 800, H = 480;
  static EngineEnv& Get() {
    static EngineEnv* env = [] {
      auto* e = new EngineEnv;
      fuzz::DataRoot();
      fuzz::AnswerBoxes(0);
      e->glib_.Open(W, H, 16);
      if (!gq.ddReady) __builtin_trap();
      std::thread([e] {
        for (;;) {
          {
            std::lock_guard<std::mutex> g(e->macroLock_);
            if (e->macroOn_) {
              if (const uintptr_t m = knAcceptMail(MailBoxTable()[MACRO_TASK_ID]))
                knPostMail(MailBoxTable()[PANEL_TASK_ID], m);
              // Background macros run nowhere: a start is let go, a kill (which the panel
              // waits for, as when a screen with a cycle macro closes) finds none.
              while (void* q = knAcceptMsg(MsgQueueTable()[MACRO_TASK_ID])) {
                auto* k = static_cast<McrKillReq*>(q);
                if (k->code != 24 && k->code != 174) continue;
                k->result = 0;
                knPostMsg(MsgQueueTable()[PANEL_TASK_ID], k);
              }
            }
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }).detach();
      return e;
    }();
    return *env;
  }
  void TestBody() override {}

  // The project at `path` loaded; false when the kernel or the engine's tables refuse it (as
  // the start-up then stops).
  bool LoadProject(const std::string& path) {
    ScreenTest::SetUp();
    demo_env::BindDemoGlib();
    demo_env::UseBuiltinFonts();
    InstallRendererSeams();
    static std::u16string error;
    if (OpenProjectFile(path, &error) != 1) return false;
    PtrTable.slot[PPT_WINDOW_WIDTH] = uint64_t(W);
    PtrTable.slot[PPT_WINDOW_HEIGHT] = uint64_t(H);
    auto& m = CurrentProjectMem();
    SetUpStringTable(m.Body(), PtrTable.slot[PPT_IMAGE_BASE] - PtrTable.slot[PPT_BODY], 2);
    if (!SetUpProjectLibraries(m.Body(), m.BodyU32(160))) return false;
    RegisterObjectTypes();
    SetUpFontTable(m.Body(), m.BodyU32(3088));
    ClearRcpMemory(1);
    std::lock_guard<std::mutex> g(macroLock_);
    macroOn_ = true;
    return true;
  }

  // Screen `scr` opened as the base screen over the whole panel (null when the project has no
  // such screen or its preparation refuses it).
  ScrRec* OpenBase(uint16_t scr) {
    ScrRec* r = GetScrRecBySlot(0);
    r->number = scr;
    r->config = FindScrConfig(scr);
    if (!r->config || InitScrSlot(0) != 1) {
      if (r->config) FreeScrConfigCopy(r->config);
      const uint8_t s = r->slot;
      *r = ScrRec{};
      r->slot = s;
      return nullptr;
    }
    r->client = {0, 0, W - 1, H - 1};
    r->outer = r->client;
    r->pressed = NO_ENTRY;
    SetCurScrRec(r);
    return r;
  }

  // What PanelTask does with an open screen: everything drawn, every object ticked, the touches
  // routed (x, y pairs scaled to the panel) and the keys, drawn again; then what they queued is
  // let go.
  void Exercise(ScrRec* r, const uint8_t* touches, size_t n) {
    demo_env::DrawWholeDisplay(W, H);
    for (int i = 0; i < r->objCount; ++i) ObjTick(r->objs[i], 0);
    InitTouchRouting();
    for (size_t i = 0; i + 1 < n; i += 2) {
      const int32_t x = int32_t(touches[i]) * W / 256, y = int32_t(touches[i + 1]) * H / 256;
      TouchDown(x, y);
      TouchMove(x + 3, y + 2);
      TouchUp(x + 3, y + 2);
    }
    // The same bytes as keys: a key code and the character it types.
    InitKeyRouting();
    for (size_t i = 0; i + 1 < n; i += 2) {
      KeyDown(touches[i], touches[i + 1]);
      KeyUp(touches[i], touches[i + 1]);
    }
    demo_env::DrawWholeDisplay(W, H);
    for (int id = 0; id <= SOUND_TASK_ID; ++id) DrainQueue(id);
  }

  void Unload() {
    {
      std::lock_guard<std::mutex> g(macroLock_);
      macroOn_ = false;
    }
    SetCurScrRec(nullptr);
    SetPanelSeam(nullptr);
    ResetProjectTextTables();
    ScreenTest::TearDown();
    while (knAcceptMail(MailBoxTable()[PANEL_TASK_ID])) {
    }
    while (knAcceptMail(MailBoxTable()[MACRO_TASK_ID])) {
    }
    Engine = EnginePointers{};
    fuzz::DropRecords();
  }

 private:
  tsupport::HeadlessGlib glib_;
  std::mutex macroLock_;
  bool macroOn_ = false;
};

}  // namespace fuzz
