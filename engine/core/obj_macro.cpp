// Object macro requests and their completion on PanelTask's thread.
#include "engine/core/obj_macro.h"

#include <algorithm>
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/msg_post.h"
#include "engine/core/neighbours.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/panel_state.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/core/req_routing.h"
#include "engine/core/scr_records.h"
#include "msg_id.h"
#include "platform/sync.h"

namespace {

uintptr_t gReq[OBJ_MCR_REQ_WORDS] = {};
ObjMacroPending gPending{};

constexpr uint16_t kNoValue = 65535;
constexpr uint16_t kTypeBitButtonHotkey = 58, kTypeScreenButton = 25;
constexpr uint32_t kBusyWaitMs = 1;
constexpr uint32_t kCycleMacroStop = 24;

uint16_t Cfg16(const uint8_t* cfg, size_t off) {
  uint16_t v;
  std::memcpy(&v, cfg + off, 2);
  return v;
}

bool IsMomentary(const uint8_t* cfg) { return cfg[50] == 2 || cfg[50] == 3; }

// The button types whose write waits for the macro (a momentary bit button writes from its
// own touch handling).
bool WritesAfterMacro(const uint8_t* cfg) {
  const uint16_t type = Cfg16(cfg, 0);
  if (type == OBJ_TOGGLE_SWITCH) return true;
  return (type == OBJ_BIT_BUTTON || type == kTypeBitButtonHotkey) && !IsMomentary(cfg);
}

bool ExitAsked() {
  auto* e = reinterpret_cast<plat::Event*>(Engine.panelExitReq);
  return e && e->IsSet();
}

// The prepared write of a toggle switch or bit button once its macro has run; a slot that is
// not sent goes back to the pool.
void SendPreparedWrite(const uint8_t* cfg, const uint8_t* desc, ReqSlot* slot, uint16_t scr, const uint8_t* desc2) {
  const uint16_t type = Cfg16(cfg, 0);
  if (type == OBJ_TOGGLE_SWITCH) {
    const uint16_t flags = Cfg16(cfg, 96);
    if (Cfg16(cfg, 68) != kNoValue && (flags & 0x4)) {
      SendDescRequest(desc, (flags & 0x8) ? 1 : 0, slot, scr, Cfg16(cfg, 70));
      return;
    }
  } else {
    const uint16_t flags = Cfg16(cfg, 48);
    if (Cfg16(cfg, 60) != kNoValue) {
      if (SendDescRequest(desc, (flags & 0x8) ? 1 : 0, slot, scr, Cfg16(cfg, 62)) && Cfg16(cfg, 106) != kNoValue) {
        uint32_t value;
        std::memcpy(&value, cfg + 104, 4);
        SendWriteAction(desc2, value, 0);
      }
      return;
    }
  }
  if (slot) FreeReqSlot(slot);
}

intptr_t Serve(PanelSeam which, void* rec, intptr_t, intptr_t, intptr_t) {
  switch (which) {
    case PS_OBJ_MACRO_DONE: ObjMacroDone(rec); return 1;
    case PS_FINISH_OBJ_MACRO: return FinishObjMacro();
    default: return 0;
  }
}

}  // namespace

ObjMacroPending& PendingObjMacro() { return gPending; }
uintptr_t* ObjMacroRequest() { return gReq; }

int StartMcrForObj(uint32_t mcrOffset, ScrRec* r, const uint8_t* cfg, const uint8_t* desc, ReqSlot* slot,
                   const uint8_t* desc2) {
  if (!r || !cfg) return 0;
  uint32_t subOffset = 0;
  if (r->config) std::memcpy(&subOffset, r->config + scfg::kMacroData, 4);
  std::fill(std::begin(gReq), std::end(gReq), uintptr_t{0});
  gReq[0] = MCR_CODE_OBJ_MACRO;
  gReq[1] = reinterpret_cast<uintptr_t>(r->macroBlock + mcrOffset);
  gReq[3] = reinterpret_cast<uintptr_t>(r);
  gReq[4] = reinterpret_cast<uintptr_t>(r->macroBlock + subOffset);
  gReq[5] = reinterpret_cast<uintptr_t>(r->macroBlock);
  gReq[6] = reinterpret_cast<uintptr_t>(cfg);
  SetMsgU16(gReq, 42, r->number);
  MsgWord(gReq, 11) = reinterpret_cast<uintptr_t>(desc);
  MsgWord(gReq, 12) = reinterpret_cast<uintptr_t>(slot);
  MsgWord(gReq, 13) = reinterpret_cast<uintptr_t>(desc2);
  r->objMacroRunning = 1;
  if (PostMcrRequest(gReq)) return 1;
  // Not posted: nothing will come back, so nothing may wait for it.
  r->objMacroRunning = 0;
  return 0;
}

void ObjMacroDone(void* rec) {
  if (rec != gReq) return;  // another panel state's record
  auto* r = reinterpret_cast<ScrRec*>(gReq[3]);
  const uint16_t scr = MsgU16(gReq, 42);
  if (r && r->number == scr) r->objMacroRunning = 0;
  const auto* cfg = reinterpret_cast<const uint8_t*>(gReq[6]);
  if (!cfg || !WritesAfterMacro(cfg)) return;
  auto* slot = reinterpret_cast<ReqSlot*>(MsgWord(gReq, 12));
  if (gReq[2] != 0) {
    if (slot) FreeReqSlot(slot);
    return;
  }
  SendPreparedWrite(cfg, reinterpret_cast<const uint8_t*>(MsgWord(gReq, 11)), slot, scr,
                    reinterpret_cast<const uint8_t*>(MsgWord(gReq, 13)));
}

int FinishObjMacro() {
  ObjMacroPending& p = gPending;
  if (p.syncTaken) {
    p.running = 0;
    p.syncTaken = 0;
  } else {
    const uintptr_t mail = GetMail(PANEL_TASK_ID);
    if (!mail) return 0;
    if (MsgWord(reinterpret_cast<void*>(mail), 0) != MCR_CODE_BUTTON_MACRO) {
      PutBackMail(PANEL_TASK_ID, mail);  // another reader's
      return 0;
    }
    p.running = 0;
    if (MsgWord(reinterpret_cast<void*>(mail), 2) != 0) {
      RemovePanelState();
      return 0;
    }
  }
  // The macro's panel state goes whatever follows, so input is never held for good.
  RemovePanelState();
  // Only for the opening that started it: a screen closed and reopened meanwhile has a new area.
  if (p.type == kTypeScreenButton)
    for (int s = 0; s < SCR_OFFSCREEN_SLOT; ++s) {
      const ScrRec* r = GetScrRecBySlot(s);
      if (r && r->number == p.scr && r->openSerial == p.serial) {
        DoObjectScreenAction(p.config, p.state);
        break;
      }
    }
  return 1;
}

void WaitObjMacroDone() {
  void* firstBack = nullptr;
  while (!ExitAsked()) {
    void* m = GetMsg(PANEL_TASK_ID);
    if (!m) {
      PostSleep(kBusyWaitMs);
      continue;
    }
    if (MsgIdOf(m) == MSG_PANEL_STATE_DONE) {
      RemovePanelState();
      ObjMacroDone(m);
      if (m == gReq) return;
      continue;
    }
    if (m == firstBack) PostSleep(kBusyWaitMs);
    if (!firstBack) firstBack = m;
    // Posted back in the order taken, so the queue keeps its order.
    PostMsgRetry(PANEL_TASK_ID, m, kBusyWaitMs);
    RedrawAllScrs();
  }
}

int ReleaseScrResources(ScrRec* r, int* count) {
  if (count) *count = 0;
  if (!r) return 1;
  if (r->objMacroRunning) WaitObjMacroDone();
  uint32_t cycle = 0;
  if (r->config) std::memcpy(&cycle, r->config + scfg::kCycleMacro, 4);
  if (cycle != 0) return KillBkgMacro_PanelTask(kCycleMacroStop, &r->cycleMcr);
  return 1;
}

void InstallObjMacroSeams() {
  std::fill(std::begin(gReq), std::end(gReq), uintptr_t{0});
  gPending = ObjMacroPending{};
  ForgetHeldMail();
  for (PanelSeam s : {PS_OBJ_MACRO_DONE, PS_FINISH_OBJ_MACRO}) SetPanelSeam(s, Serve);
}
