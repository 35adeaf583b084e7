#pragma once
// A history screen on the headless engine: a written project with one base screen of history
// objects (configurations through the writer's common history part), the logged-data fixture
// behind it, PanelTask served through its own queue. It delivers the logger and data-set
// events (101-104, 112) and message 215, and gives the frame, its hash and the texts drawn
// through the engine's text calls (a shim over its copies of the graphics table's words).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../engine/core_render/render_env.h"
#include "engine/core/engine_locks.h"
#include "engine/core/engine_state.h"
#include "engine/core/msg_post.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/panel_state.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/core/req_routing.h"
#include "engine/core/scr_manager.h"
#include "engine/core/scr_records.h"
#include "engine/core/sys_windows.h"
#include "graphics/gq_text.h"
#include "kq3_history.h"
#include "msg_id.h"
#include "tests/support/frame_hash.h"
#include "tests/support/logged_data.h"

namespace tsupport {

struct DrawnText {
  int32_t x, y;
  std::u16string text;  // the pattern codes drawn
};
inline std::vector<DrawnText>& DrawnTexts() {
  static std::vector<DrawnText> texts;
  return texts;
}
// The texts drawn at y (screen coordinates), left to right.
inline std::vector<std::u16string> DrawnTextsAt(int32_t y) {
  std::vector<DrawnText> at;
  for (const auto& t : DrawnTexts())
    if (t.y == y) at.push_back(t);
  std::sort(at.begin(), at.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
  std::vector<std::u16string> out;
  for (const auto& t : at) out.push_back(t.text);
  return out;
}
// The library's counted strings: the count, then the pattern codes.
inline std::u16string CountedCodes(const uint16_t* s) {
  std::u16string t;
  if (!s) return t;
  uint16_t n;
  std::memcpy(&n, s, 2);
  for (uint16_t i = 0; i < n; ++i) {
    uint16_t c;
    std::memcpy(&c, reinterpret_cast<const uint8_t*>(s) + 2 + 2 * size_t(i), 2);
    t.push_back(char16_t(c));
  }
  return t;
}
inline void ShimDrawTtText_H(int32_t x, int32_t y, const uint16_t* s, int32_t spacing, int32_t transparent) {
  DrawnTexts().push_back({x, y, CountedCodes(s)});
  gqDrawTtText_H(x, y, s, spacing, transparent);
}
inline void ShimDrawText_H(int32_t x, int32_t y, const uint16_t* s, int32_t spacing) {
  DrawnTexts().push_back({x, y, CountedCodes(s)});
  gqDrawText_H(x, y, s, spacing);
}

// A history object of the screen: its type and common fields, the rest of its configuration
// and its run-time state's place.
inline kq3w::EngineObject HistObject(uint16_t type, const kq3w::HistCommonAt& at, const kq3w::HistCommon& c,
                                     size_t cfgSize, uint32_t stateOffset) {
  kq3w::EngineObject o;
  o.type = type;
  o.stateOffset = stateOffset;
  o.config.assign(cfgSize, 0);
  kq3w::PutHistCommon(o.config, at, c);
  return o;
}

class HistoryScreenTest : public RenderTest {
 protected:
  static constexpr uint16_t kScreen = 1;
  void SetUp() override {
    RenderTest::SetUp();
    InitReqPool();
    DrawnTexts().clear();
  }
  void TearDown() override {
    LoggedDataSources() = LoggedDataSrc{};
    DeleteLocks();
    RenderTest::TearDown();
  }
  // Writes and opens the screen; the fixture's rings and data sets become the logged data.
  // `beforeOpen` runs when the project is loaded and the screen not yet open (system words).
  // `parts` adds to the project's engine parts (loggers) before it is written.
  bool LoadHistoryScreen(kq3w::EngineScreen s, const std::function<void()>& beforeOpen = nullptr,
                         const std::function<void(kq3w::EngineParts&)>& parts = nullptr) {
    s.number = kScreen;
    s.kind = SCR_KIND_BASE;
    s.width = W;
    s.height = H;
    s.links.resize(2);
    kq3w::EngineParts e;
    e.screens.push_back(s);
    if (parts) parts(e);
    if (!Load(e)) return false;
    PtrTable.slot[PPT_WINDOW_WIDTH] = W;
    PtrTable.slot[PPT_WINDOW_HEIGHT] = H;
    Engine.gqDrawTtText_H = reinterpret_cast<uintptr_t>(&ShimDrawTtText_H);
    Engine.gqDrawText_H = reinterpret_cast<uintptr_t>(&ShimDrawText_H);
    InstallScrManagerSeams();
    InstallSysWindowSeams();
    InstallObjDispatchSeams();
    Panel().started = 1;
    LoadLoggedFixture(&fx_);
    InitLocks(uint32_t(fx_.names.size()), 0);
    if (beforeOpen) beforeOpen();
    const bool ok = OpenBaseScr(kScreen, 0, 0, 0) == 1;
    Spy().lines.clear();
    return ok;
  }
  ScrRec* Base() { return GetScrRecBySlot(0); }
  // PanelTask's passes until its queue is empty.
  void Serve() {
    while (ProcMsg_PanelTsk() > 0) {
    }
  }
  // A logger or data-set event as PanelTask broadcasts it.
  void Deliver(uint32_t event, uint16_t key) { BroadcastObjUpdate(key, event); }
  // Message 215 for object `index` of the screen (the sender's static record).
  void Refresh(uint16_t index, uint32_t secs, uint32_t mode = 0) {
    refresh_[0] = MSG_REFRESH_HISTORY;
    refresh_[1] = reinterpret_cast<uintptr_t>(Base());
    refresh_[2] = index;
    refresh_[3] = secs;
    refresh_[4] = mode;
    ASSERT_TRUE(PostMsg(PANEL_TASK_ID, refresh_));
    Serve();
  }
  std::string FrameHash() { return FrameHashHex(Shown()); }
  // Oldest-first stamps of a source.
  std::vector<uint32_t> Stamps(uint32_t dataLogId) {
    std::vector<uint32_t> s;
    for (uint32_t i = 0, n = GetDlRecCount(dataLogId); i < n; ++i) {
      uint8_t* rec = nullptr;
      if (!GetDlRecPtr(dataLogId, i, &rec)) break;
      s.push_back(LogGet32(rec));
    }
    return s;
  }

  LoggedFixture fx_;
  uintptr_t refresh_[5]{};
};

}  // namespace tsupport
