// The alarm banner: shown, updated and hidden by the alarm notices, redrawn over whatever is
// drawn under it, ticked with the timed objects.
#include "engine/core/alarm_banner.h"

#include <cstddef>
#include <cstring>

#include "alarm_records.h"
#include "engine/core/engine_state.h"
#include "engine/core/main_task.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/project_tables.h"
#include "engine/core/renderer.h"
#include "engine/core/scr_origin.h"
#include "engine/logging/alarm_scan.h"

namespace {

constexpr uint32_t kFullDraw = 0x1100F, kUpdateDraw = 0x8, kStatesEvent = 0x80;
constexpr size_t kCfgRect = 4, kCfgSecondRect = 32, kCfgSecondFlag = 107;
constexpr size_t kStateRoom = 1024;

struct Banner {
  const uint8_t* cfg = nullptr;
  alignas(std::max_align_t) uint8_t state[kStateRoom] = {};
};
Banner gBanner;

ObjEntry Entry() { return ObjEntry{OBJ_ALARM_DISPLAY, 0, gBanner.cfg, gBanner.state, 0, 0}; }

const PanelRect& RectAt(size_t off) { return *reinterpret_cast<const PanelRect*>(gBanner.cfg + off); }
// The area the banner covers: its second rectangle when everything below shows through.
const PanelRect& Area() { return RectAt(gBanner.cfg[kCfgSecondFlag] ? kCfgSecondRect : kCfgRect); }

// The banner belongs to no screen: its methods run without a current screen record, so no
// screen's condition, descriptors or tables are taken for it.
template <typename F>
auto OutsideScreens(F f) {
  ScrRec* saved = GetCurScrRec();
  SetCurScrRec(nullptr);
  struct Restore {
    ScrRec* r;
    ~Restore() { SetCurScrRec(r); }
  } restore{saved};
  return f();
}

}  // namespace

void SetAlarmBannerConfig(const uint8_t* cfg) {
  Panel().alarmBannerShown = 0;
  gBanner.cfg = ObjStateSize(OBJ_ALARM_DISPLAY) <= kStateRoom ? cfg : nullptr;
}

void ResetAlarmBanner() {
  Panel().alarmBannerShown = 0;
  gBanner.cfg = nullptr;
  const auto* blk = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_ALARM_DEFS]);
  const uint8_t* body = CurrentProjectMem().Body().data();
  if (!blk || !body || blk < body) return;
  const uint64_t at = uint64_t(blk - body);
  const uint8_t* b = ProjectAt(at, alarmdef::blk::kSize);
  if (!b) return;
  uint16_t options;
  std::memcpy(&options, b + alarmdef::blk::kOptions, 2);
  if (!(options & alarmdef::blk::kOptBanner)) return;
  const uint8_t* cfg = ProjectAt(at + alarmdef::blk::kBanner, 1);
  if (!cfg || ObjConfigRoom(cfg) < ObjConfigSize(OBJ_ALARM_DISPLAY)) {
    WriteEngineRunLog(u"The alarm banner's configuration runs past the project's end; no banner is shown.");
    return;
  }
  SetAlarmBannerConfig(cfg);
}

const uint8_t* AlarmBannerConfig() { return gBanner.cfg; }
uint8_t* AlarmBannerState() { return gBanner.state; }
int IsBannerShown() { return Panel().alarmBannerShown; }

const PanelRect* GetAlarmBannerRect() { return gBanner.cfg ? &RectAt(kCfgRect) : nullptr; }

void DrawBanner(uint32_t flags, int full) {
  if (!gBanner.cfg) return;
  const PanelRect area = Area();
  if (full) {
    SetBackBufferMode();
    if (gBanner.cfg[kCfgSecondFlag]) RedrawUnderArea(area);
  }
  int32_t x = 0, y = 0;
  SwapScrOrigin(&x, &y);
  OutsideScreens([&] { ObjDraw(Entry(), flags); });
  SwapScrOrigin(&x, &y);
  if (full) {
    CopyBackToDisplay(area);
    ResetDrawing();
  }
}

void DrawBannerNoBlit() { DrawBanner(kFullDraw, 0); }

void DrawBannerIfOver(const PanelRect& area) {
  if (IsBannerOverlap(&area)) DrawBannerNoBlit();
}

void HideBanner() {
  if (!gBanner.cfg) return;
  const PanelRect area = Area();
  SetBackBufferMode();
  RedrawUnderArea(area);
  CopyBackToDisplay(area);
  ResetDrawing();
  OutsideScreens([&] { ObjRelease(Entry()); });
}

void InitAndDrawBanner() {
  if (!gBanner.cfg) return;
  OutsideScreens([&] { ObjInit(Entry()); });
  DrawBanner(kFullDraw, 1);
  Panel().alarmBannerShown = 1;
}

void ShowAlarmBanner(int on) {
  if (!gBanner.cfg) return;
  PanelTaskState& p = Panel();
  if (!on) {
    if (!p.alarmBannerShown) return;
    p.alarmBannerShown = 0;
    HideBanner();
  } else if (p.alarmBannerShown) {
    OutsideScreens([&] {
      return ObjNotify(OBJ_ALARM_DISPLAY, gBanner.cfg, gBanner.state, kStatesEvent, nullptr, 0);
    });
    DrawBanner(kUpdateDraw, 1);
  } else {
    InitAndDrawBanner();
  }
}

int32_t TickBanner(uint32_t flags) {
  if (!gBanner.cfg || !Panel().alarmBannerShown) return 0;
  return OutsideScreens([&] { return ObjTick(Entry(), flags); });
}

void TickBannerAndDraw(uint32_t flags) {
  if (TickBanner(flags) == 1) DrawBanner(kUpdateDraw, 1);
}
