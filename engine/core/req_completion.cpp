// What a returned request does to the link status: the link's status word, the station's link
// state and the link-error window.
#include <atomic>
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/local_device_waiting.h"
#include "engine/core/main_task.h"
#include "engine/core/main_task_tick.h"
#include "engine/core/msg_post.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/req_routing.h"
#include "engine/core/sys_area.h"
#include "link_text_rec.h"
#include "msg_id.h"


namespace {

constexpr uint16_t kStationDisabled = 0x9000;
constexpr uint16_t kLinkStatusDisabled = 16;
constexpr uint8_t kStationFailed = 0x04;

void SetStationState(const uint8_t* desc, uint8_t state) {
  if (uint8_t* b = DescStationByte(desc)) {
    std::atomic_ref<uint8_t> byte(*b);
    uint8_t v = byte.load(std::memory_order_relaxed);
    while (!byte.compare_exchange_weak(v, static_cast<uint8_t>((v & ~STATION_STATE_MASK) | state),
                                       std::memory_order_relaxed)) {
    }
  }
}

void SetLinkStatus(unsigned link, uint16_t v) {
  // MainTask and MacroTask both complete requests: the word is shared.
  if (link != 0) StoreSysWordShared(LinkStatusWord(link), v);
}

// A task that must not open the window hands the error to PanelTask.
void PostLinkText(void* rec, const uint8_t* desc, uint16_t status) {
  if (!KernelServices.getMem) return;
  auto* t = static_cast<LinkTextRec*>(KernelServices.getMem(sizeof(LinkTextRec)));
  if (!t) return;
  t->msgId = MSG_LINK_TEXT;
  t->request = rec;
  std::memcpy(t->desc, desc, sizeof t->desc);
  t->status = status;
  if (!PostMsg(PANEL_TASK_ID, t) && KernelServices.freeMem) KernelServices.freeMem(t);
}

}  // namespace

int ExecObjAction(void* rec, int deferred) {
  auto* r = static_cast<ReqSlot*>(rec);
  if (!r || !r->desc) return 0;
  const uint8_t* desc = r->desc;
  const unsigned link = desc[dad::kLink];
  const uint16_t status = r->st.status;
  if (!(status & REQ_STATUS_FAILED)) {
    SetLinkStatus(link, 0);
    SetStationState(desc, 0);
    if (!deferred && link != 0) {
      PanelTaskState& p = Panel();
      if (p.linkErrWndShown &&
          p.secsSinceLinkErrWnd > static_cast<uint32_t>(CallPanelSeam(PS_LINK_ERROR_WINDOW_HOLD)))
        CallPanelSeam(PS_CLOSE_LINK_ERROR_WINDOW);
    }
    return 1;
  }
  if (status == kStationDisabled) {
    SetLinkStatus(link, kLinkStatusDisabled);
    return 0;
  }
  SetLinkStatus(link, status & 0xFF);
  SetStationState(desc, kStationFailed);
  if (!deferred)
    ShowLinkError(rec, desc, status);
  else
    PostLinkText(rec, desc, status);
  return 0;
}

namespace {
intptr_t PanelServe(PanelSeam which, void* rec, intptr_t, intptr_t, intptr_t) {
  if (which != PS_OBJ_ACTION_REPLY || !rec) return 0;
  ExecObjAction(rec, 0);
  FreeReqSlot(static_cast<ReqSlot*>(rec));
  return 0;
}
intptr_t MainServe(MainSeam which, void* rec, intptr_t, intptr_t) {
  return which == MS_EXEC_OBJ_ACTION ? ExecObjAction(rec, 1) : 0;
}
}  // namespace

void InstallCompletionSeams() {
  SetPanelSeam(PS_OBJ_ACTION_REPLY, PanelServe);
  SetMainSeam(MS_EXEC_OBJ_ACTION, MainServe);
}
