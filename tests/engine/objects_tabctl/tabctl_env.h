#pragma once
// What the tab control and path view suites share: a written screen on the headless display
// with the drawing entries these objects use, touched through the kernel's touch ring.
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../core_render/render_env.h"
#include "../core_touch/touch_spy.h"
#include "engine/core/engine_state.h"
#include "engine/core/msg_post.h"
#include "engine/core/panel_hardware.h"
#include "engine/core/panel_state.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/scr_manager.h"
#include "engine/core/touch_routing.h"
#include "graphics/gq_api.h"
#include "graphics/gq_pic.h"
#include "kernel_services.h"
#include "mcr_req.h"
#include "platform/time.h"
#include "support/frame_hash.h"

class TabPathTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    Engine.gqSetOp = reinterpret_cast<uintptr_t>(gqSetOp);
    Engine.gqDrawPixel = reinterpret_cast<uintptr_t>(gqDrawPixel);
    Engine.gqDrawArc = reinterpret_cast<uintptr_t>(gqDrawArc);
    Engine.gqDrawArcAA = reinterpret_cast<uintptr_t>(gqDrawArcAA);
    Engine.gqDrawCircle = reinterpret_cast<uintptr_t>(gqDrawCircle);
    plat::UseVirtualClock(true, 100000);
    RegisterObjectTypes();
    UseKernelInputRings();
    ResetScrManager();
    BacklightOn();
  }
  void TearDown() override {
    ResetScrManager();
    plat::UseVirtualClock(false);
    RenderTest::TearDown();
  }
  // Base 1 holds the objects; base 2 is empty. The project counts `pathSlots` path slots.
  bool OpenBase(std::vector<kq3w::EngineObject> objects, std::vector<uint8_t> macro = {},
                uint32_t pathSlots = 4, std::vector<kq3w::EngineScreen> extra = {}) {
    kq3w::EngineScreen base = BackScreen(1, SCR_KIND_BASE, W, H, 0x0000);
    base.objects = std::move(objects);
    base.macroBlock = std::move(macro);
    base.areaSize = 16384;
    kq3w::EngineParts e;
    e.screens = {base, BackScreen(2, SCR_KIND_BASE, W, H, 0x001F)};
    for (auto& s : extra) (s.number > 8000 ? e.sysScreens : e.screens).push_back(std::move(s));
    e.pathSlots = pathSlots;
    for (auto& s : e.screens) s.links.resize(2);
    for (auto& s : e.sysScreens) s.links.resize(2);
    if (!Load(e)) return false;
    PtrTable.slot[PPT_WINDOW_WIDTH] = W;
    PtrTable.slot[PPT_WINDOW_HEIGHT] = H;
    InstallTouchSeams();
    InitTouchRouting();
    Panel().started = 1;
    return OpenBaseScr(1, 0, 0, 0) == 1;
  }
  void Pen(int32_t type, int32_t x, int32_t y) {
    knAddTsInput(type, x, y);
    DrainTouchInput();
  }
  void Press(int32_t x, int32_t y) {
    plat::AdvanceVirtualClock(500);  // far enough apart to count as new presses
    Pen(TS_PEN_DOWN, x, y);
  }
  void Tap(int32_t x, int32_t y) {
    Press(x, y);
    Pen(TS_PEN_UP, x, y);
  }
  ScrRec* Base() { return GetScrRecBySlot(0); }
  ObjEntry& Obj(int i) { return Base()->objs[i]; }
  // The base screen drawn again whole, as the display shows it then.
  plat::Frame Redrawn() {
    gqSetDrawingMode(1);
    RedrawUnderArea({0, 0, W - 1, H - 1});
    CopyBackToDisplay({0, 0, W - 1, H - 1});
    gqResetDrawingMode();
    return Shown();
  }
  std::string Hash() { return tsupport::FrameHashHex(Redrawn()); }
};

// MacroTask played by a thread: a run (mail) ends well at once, a kill (queue) is answered, a
// background start (queue) is noted only. Note lets the test put its own steps in the log.
class FakeMacroTask {
 public:
  FakeMacroTask() : thread_([this] { Run(); }) {}
  ~FakeMacroTask() {
    stop_ = true;
    thread_.join();
  }
  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> g(m_);
    return log_;
  }
  // Waits (real time, up to 30 s) for n entries.
  std::vector<std::string> LogOf(size_t n) {
    for (int i = 0; i < 30000 && Log().size() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Log();
  }
  void Note(std::string s) {
    std::lock_guard<std::mutex> g(m_);
    log_.push_back(std::move(s));
  }
  void Clear() {
    std::lock_guard<std::mutex> g(m_);
    log_.clear();
  }

 private:
  void Run() {
    while (!stop_) {
      if (uintptr_t m = knAcceptMail(MailBoxTable()[MACRO_TASK_ID])) {
        auto* q = reinterpret_cast<McrReq*>(m);
        const auto* r = static_cast<const ScrRec*>(q->requester);
        Note("run " + std::to_string(r && q->start ? q->start - r->macroBlock : -1));
        q->result = 0;
        PostMail(PANEL_TASK_ID, m);
      }
      if (void* msg = knAcceptMsg(MsgQueueTable()[MACRO_TASK_ID])) {
        const uintptr_t code = *static_cast<const uintptr_t*>(msg);
        if (code == MCR_REQ_OBJ_BKG) {
          const auto* b = static_cast<const McrObjBkgReq*>(msg);
          std::lock_guard<std::mutex> g(m_);
          running_.push_back(msg);
          log_.push_back("bkg " + std::to_string(b->offset) + " " + std::to_string(b->period));
        } else if (code == MCR_REQ_OBJ_BKG_KILL) {
          auto* k = static_cast<McrKillReq*>(msg);
          std::string what = "kill other";
          {
            std::lock_guard<std::mutex> g(m_);
            for (void*& b : running_)
              if (b && b == k->target) {
                what = "kill " + std::to_string(static_cast<const McrObjBkgReq*>(b)->offset);
                b = nullptr;
              }
          }
          Note(what);
          k->result = 0;
          knPostMsg(MsgQueueTable()[PANEL_TASK_ID], k);
        } else {
          Note("msg " + std::to_string(code));
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  std::mutex m_;
  std::vector<std::string> log_;
  std::vector<void*> running_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
