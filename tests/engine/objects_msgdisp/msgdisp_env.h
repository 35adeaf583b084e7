#pragma once
// Written screens with message displays, scroll buttons, bars and a spy list, in a project whose
// texts come in English and German (glyph font 8), drawn headless through the real library with
// the polygon and pattern-text entries recorded on their way to it; touches go through the
// kernel's touch ring on a virtual clock.
#include <filesystem>
#include <string>
#include <vector>

#include "../core_render/render_env.h"
#include "../core_touch/touch_spy.h"
#include "engine/core/engine_state.h"
#include "engine/core/panel_hardware.h"
#include "engine/core/panel_state.h"
#include "engine/core/panel_timers.h"
#include "engine/core/project_tables.h"
#include "engine/core/scr_current.h"
#include "engine/core/scr_manager.h"
#include "engine/core/sys_area.h"
#include "engine/core/touch_routing.h"
#include "engine/objects/message_display.h"
#include "engine/objects/obj_conventions.h"
#include "engine/objects/scroll_bar.h"
#include "engine/objects/scroll_buttons.h"
#include "engine/text/glyph_tables.h"
#include "engine/text/labels.h"
#include "engine/text/project_libraries.h"
#include "engine/text/string_table.h"
#include "graphics/gq_api.h"
#include "graphics/gq_pic.h"
#include "graphics/gq_text.h"
#include "kernel_services.h"
#include "kq3_libraries.h"
#include "kq3_obj_msgdisp.h"
#include "kq3_obj_scroll.h"
#include "platform/time.h"

namespace msgtest {

inline const std::string kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr uint16_t LIST_TYPE = 42;  // the spy list
constexpr size_t kLanguageWord = 317;

struct PolyCall {
  int32_t count, mode;
  std::vector<int16_t> points;
};
struct TextCall {
  int32_t x, y;
};
std::vector<PolyCall>& Polys();
std::vector<TextCall>& Texts();

// The spy list: pages of 10 over 100 rows; its Scroll row logs "scroll <command> <arg>".
struct ListState {
  int32_t first;
};

class MsgTest : public RenderTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Texts: 1 the 25-line message ("Line n" / "Zeile n"), 2 the marquee word ("ALARM" /
  // "ALARMMELDUNG"), 3 the two-line upward text. Labels 1-3 show them (label 2 blinks with
  // look 1); shapes 1-3 carry labels 1-3 on fill colours.
  kq3w::TextLibraries Libraries() const;
  // Screen 1 with the objects (and condition records); opened as the base screen.
  bool Open(std::vector<kq3w::EngineObject> objects, std::vector<std::array<uint8_t, 8>> condRecs = {});
  void Pen(int32_t type, int32_t x, int32_t y) {
    knAddTsInput(type, x, y);
    DrainTouchInput();
  }
  void Tick100(int n) {
    for (int i = 0; i < n; ++i) ProcTimerMsg_PanelTsk(100);
  }
  ScrRec* Base() { return GetScrRecBySlot(0); }
  template <typename T>
  T& StateOf(int index) {
    return *reinterpret_cast<T*>(Base()->objs[index].state);
  }
  const uint8_t* Cfg(int index) { return Base()->objs[index].config; }
  void Deliver(int index, uint16_t value) {
    SetCurScrRec(Base());
    ObjNotify(Base()->objs[index].type, Cfg(index), Base()->objs[index].state, 1, &value, 2);
  }

  kq3w::GlyphTables patterns_;
  SetUp4DisplayingText setup_{};
  bool skipped_ = false;
};

kq3w::EngineObject MessageObj(kq3w::MessageDisplayDesc d);
kq3w::EngineObject ListObj(PanelRect r, uint32_t stateOffset);
kq3w::EngineObject BarObj(PanelRect r, uint16_t bound, uint16_t own, uint32_t stateOffset);
kq3w::EngineObject ButtonsObj(const kq3w::ScrollButtonsDesc& d, uint32_t stateOffset);

}  // namespace msgtest
