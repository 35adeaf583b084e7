// The screen action of a screen-button configuration, apart from the button's methods so that
// a build may put its own action in its place.
#include <cstring>

#include "engine/core/obj_dispatch.h"
#include "engine/core/neighbours.h"
#include "engine/core/obj_macro.h"
#include "engine/core/scr_current.h"
#include "engine/core/scr_manager.h"
#include "engine/core/req_routing.h"
#include "engine/core/panel_task_loop.h"
#include "engine/logging/alarm_notify.h"
#include "engine/logging/alarm_scan.h"
#include "engine/logging/op_log.h"
#include "engine/objects/obj_conventions.h"
#include "engine/objects/screen_button.h"
#include "engine/special/alarm_ack.h"

namespace {

constexpr uint16_t kOptValueBit = 0x0004;
constexpr uint16_t kNoDesc = 65535;
constexpr int kFromButton = 1;
// An alarm window: its alarm record is the notification slot that opened it.
constexpr uint8_t kOpenKindAlarm = 1;
// The touch state that the close-and-open operation resets: a popup on top is being replaced.
constexpr uint32_t kPopupReplaceMarker = 3;

ScreenButtonState* St(uint8_t* s) { return reinterpret_cast<ScreenButtonState*>(s); }

ScrRec* TouchedScr() {
  ScrRec* cur = GetCurrentScr();
  return cur && cur->number ? cur : GetScrRecBySlot(0);
}

uint16_t KindOfScr(const ScrRec* r) {
  return r && r->config ? ScrCfg(r->config).U16<scfg::kKind>() : 0;
}
uint16_t KindOfNumber(uint16_t scr) {
  const uint8_t* c = FindScrConfigForQuery(scr);
  return c ? ScrCfg(c).U16<scfg::kKind>() : 0;
}
bool InsideIndirectWindow(const ScrRec* r) { return r && (r->openKind & OPEN_KIND_MASK) == OPEN_KIND_CHILD; }

bool AwaitsAck(const ScrRec* r) {
  if ((r->openKind & OPEN_KIND_MASK) != kOpenKindAlarm || !r->kind1Req || r->kind1Byte) return false;
  return (static_cast<const AlarmNotifySlot*>(r->kind1Req)->flagsLow & ALARM_F_POPUP_ACK) != 0;
}

void AckAlarmWindow(ScrRec* r) {
  const auto* a = static_cast<const AlarmNotifySlot*>(r->kind1Req);
  r->kind1Byte = 1;
  PostAckAlarmsReq(0, a->kind ? 1 : 0, a->def);
}

// The close decision; the manager runs the window's closing step, so false when that refused
// and the window is still open.
bool CloseCurrent(ScrRec* cur) {
  const uint16_t number = cur->number;
  DoScrOperation(3, 0, kFromButton, nullptr, -1, -1, 0);
  return !(cur->number == number && FindOpenScr(number) == cur);
}

}  // namespace

int DoObjectScreenAction(const uint8_t* cfg, uint8_t* state) {
  const ScreenButtonCfg c(cfg);
  ScreenButtonState* st = St(state);
  PendingScrButton& gPending = PendingScreenButton();
  ScrRec* cur = TouchedScr();
  if (!cur) return 0;
  // 1. An alarm window that waits for acknowledgement answers only a button that acknowledges.
  if (AwaitsAck(cur)) {
    if (!c.AckFlag()) return 0;
    AckAlarmWindow(cur);
  }
  // 2. The engine's pending record; the descriptor is copied from the acting screen's table.
  gPending.config = cfg;
  gPending.descIndex = c.WriteActionDesc();
  gPending.valueBit = (c.Options() & kOptValueBit) ? 1 : 0;
  std::memset(gPending.desc, 0, sizeof gPending.desc);
  if (gPending.descIndex < kNoDesc) {
    if (const uint8_t* d = ScrDesc(cur, gPending.descIndex))
      std::memcpy(gPending.desc, d, dad::kSize);
    else
      gPending.descIndex = kNoDesc;
  }
  const bool popupTop = IsTopScrKind4099() == 1;
  const uint16_t curKind = KindOfScr(cur);
  const bool onBase = curKind == SCR_KIND_BASE, onPopup = curKind == SCR_KIND_OUTLINE;
  uint16_t open = 0;
  bool close = false;
  // 3. The decisions by action kind.
  switch (c.Kind()) {
    case 0: open = c.Target(); break;
    case 1:
      if (onBase) {
        open = PopScrHistory();
      } else {
        const ScrHistoryList& h = ScrHistory();
        if (GetScrOrder().count < 2 && h.count > 0) {
          const uint16_t last = h.scr[h.count - 1];
          if (last == 8020 || last == 8120) return 0;
        }
        close = true;
      }
      break;
    case 2:
      open = c.Target();
      close = !onBase && !onPopup;
      break;
    case 3:
      if (onBase || onPopup) return 0;
      close = true;
      break;
    default: return 0;
  }
  // 4. The macro first; the action runs again when it has ended well.
  if (c.Macro()) {
    if (!st->macroRunning) {
      ScrRec* own = GetCurScrRec() ? GetCurScrRec() : cur;
      if (!StartObjMacro(c.Macro(), own, nullptr, cfg, state)) return 0;
      PendingObjMacro().serial = own->openSerial;
      st->macroRunning = 1;
      if (c.Kind() == 1 && open) PushScrHistory(open);
      return popupTop ? 7 : 0;
    }
    st->macroRunning = 0;
  }
  if (c.Options() & OBJOPT_LOG) LogOperation(cur->number, c.Index(), 0, nullptr, 0);
  // 6. A window shown inside an indirect window is never closed by its buttons.
  if (close && InsideIndirectWindow(cur)) close = false;
  const int32_t ox = cur->client.left, oy = cur->client.top;
  if (close && CloseCurrent(cur)) close = false;
  if (open) {
    const uint16_t kind = KindOfNumber(open);
    const int windows = GetScrOrder().count;
    if (kind == SCR_KIND_BASE) {
      if (popupTop) CloseTopWindow();
      if (close) CloseWindowScr(0, 0);
      // The manager runs the base screen's closing step and keeps the screen when it refuses.
      DoScrOperation(c.Kind() == 1 ? 16 : 1, open, kFromButton, nullptr, -1, -1, 0);
      return popupTop ? 7 : 0;
    }
    if ((kind == SCR_KIND_TITLED || kind == SCR_KIND_FRAMED) && windows < SCR_WINDOW_SLOTS) {
      if (!close && !popupTop) {
        DoScrOperation(2, open, kFromButton, nullptr, -1, -1, 0);
      } else {
        if (popupTop) Panel().touchActionState = kPopupReplaceMarker;
        DoScrOperation(4, open, kFromButton, nullptr, -1, -1, 0);
      }
      return popupTop ? 7 : 0;
    }
    if (kind == SCR_KIND_OUTLINE && !IsScrOpen(open) && windows < SCR_WINDOW_SLOTS) {
      uint8_t size[4];
      GetScrSize(size, open);
      uint16_t w, h;
      std::memcpy(&w, size, 2);
      std::memcpy(&h, size + 2, 2);
      ScrOpenRec rec{};
      rec.rect = PopupPlacement(c, w, h, ox, oy, &rec.transition);
      if (popupTop) CloseTopWindow();
      DoScrOperation(2, open, kFromButton, &rec, rec.rect.left, rec.rect.top, 0);
      return 6;
    }
    if (close) DoScrOperation(3, 0, kFromButton, nullptr, -1, -1, 0);
  }
  return popupTop ? 7 : 0;
}

