// PanelTask's operations that the object dispatch serves: the event broadcasts, the tie of
// the system option list, the record-table and station redraws, the idle test of the top
// window and the timed objects' tick.
#include <cstring>
#include <initializer_list>

#include "engine/core/obj_dispatch.h"
#include "engine/core/panel_task_loop.h"
#include "engine/logging/alarm_log.h"

namespace {

uint8_t OpenKind(const ScrRec* r) { return r ? r->openKind & OPEN_KIND_MASK : 0; }

// A child window counts as kind 1 when its owner is.
intptr_t TopIsKind1() {
  const ScrOrderList& o = GetScrOrder();
  if (o.count == 0) return 0;
  const ScrRec* top = GetScrRecBySlot(o.slot[o.count - 1]);
  if (OpenKind(top) == OPEN_KIND_CHILD) top = top->owner;
  return OpenKind(top) == 1 ? 1 : 0;
}

void TickTimedObjs(int slot, uint32_t flags, int layer) {
  ScrRec* r = GetScrRecBySlot(slot);
  if (!r || !r->number || !r->timerObjs || !r->config) return;
  const uint16_t n = ScrCfg(r->config).U16<scfg::kTimerCount>();
  ScrRec* saved = GetCurScrRec();
  SetCurScrRec(r);
  for (uint16_t k = 0; k < n; ++k) {
    uint16_t index;
    std::memcpy(&index, r->timerObjs + 2 * k, 2);
    if (index >= r->objCount) continue;
    const int32_t result = ObjTick(r->objs[index], flags);
    switch (result) {
      case 1: case 2: case 3: case 4: case 8: ApplyRedrawKind(result, index, &r->objs[index], layer); break;
      default: break;
    }
  }
  SetCurScrRec(saved);
}

intptr_t Serve(PanelSeam which, void* rec, intptr_t a, intptr_t b, intptr_t c) {
  switch (which) {
    case PS_BROADCAST_OBJ_UPDATE: BroadcastObjUpdate(static_cast<uint16_t>(a), static_cast<uint32_t>(b)); return 0;
    // The record's event is a, its value b: the alarm log's notices (with the records it
    // dropped since the last one) go to the screens' alarm displays, others to the bound objects.
    case PS_NOTIFY_OBJS:
      if (a >= ALARM_EV_STATES && a <= ALARM_EV_LOG_COMPACTED)
        BroadcastAlarmEvent(static_cast<uint32_t>(a), static_cast<uint32_t>(b));
      else
        BroadcastObjUpdate(static_cast<uint16_t>(b), static_cast<uint32_t>(a));
      return 0;
    case PS_TOGGLE_SYS_OPTION_LIST: ToggleSysOptionList(); return 0;
    case PS_REDRAW_STATION_OBJS: RedrawObjsOfType(rec); return 0;
    case PS_IDLE_TOP_IS_KIND1: return TopIsKind1();
    case PS_TICK_TIMED_OBJS: TickTimedObjs(static_cast<int>(a), static_cast<uint32_t>(b), static_cast<int>(c)); return 0;
    default: return 0;
  }
}

}  // namespace

void InstallObjDispatchSeams() {
  for (PanelSeam s : {PS_BROADCAST_OBJ_UPDATE, PS_NOTIFY_OBJS, PS_TOGGLE_SYS_OPTION_LIST,
                      PS_REDRAW_STATION_OBJS, PS_IDLE_TOP_IS_KIND1, PS_TICK_TIMED_OBJS})
    SetPanelSeam(s, Serve);
}
