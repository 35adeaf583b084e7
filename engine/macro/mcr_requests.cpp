// What other tasks call of MacroTask: the screen open and close macros with their wait on mail
// box 1, and the kill of a background macro, all on PanelTask's thread.
#include <cstring>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/msg_post.h"
#include "engine/core/neighbours.h"
#include "engine/core/obj_macro.h"
#include "engine/core/os_layer.h"
#include "engine/core/panel_state.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/scr_records.h"
#include "engine/macro/mcr.h"
#include "engine/macro/mcr_sched.h"
#include "engine_tables.h"
#include "msg_id.h"

namespace {

constexpr uint32_t kRetryMs = 50;

uint32_t Cfg32(const uint8_t* cfg, size_t off) {
  uint32_t v;
  std::memcpy(&v, cfg + off, 4);
  return v;
}
uint16_t Cfg16(const uint8_t* cfg, size_t off) {
  uint16_t v;
  std::memcpy(&v, cfg + off, 2);
  return v;
}

}  // namespace

namespace {

// The screen button's macro (code 60): one at a time, back in mail box 1 for FinishObjMacro.
McrReq gObjReq{};

// The wait of a synchronous run: every other mail taken is kept for its own reader and put back
// afterwards, in order; the button macro's return is only marked as taken for PanelTask.
void WaitMail(const void* own, uint32_t sleepMs, int mode, int noWindowCmds) {
  std::vector<uintptr_t> kept;
  for (;;) {
    PostSleep(sleepMs);
    const uintptr_t m = GetMail(PANEL_TASK_ID);
    if (m == reinterpret_cast<uintptr_t>(own)) break;
    if (m == reinterpret_cast<uintptr_t>(&gObjReq))
      PendingObjMacro().syncTaken = 1;
    else if (m)
      kept.push_back(m);
    if (CollectPendingMsgs(mode, -1, nullptr, noWindowCmds) < 0) break;
  }
  for (uintptr_t m : kept) PutBackMail(PANEL_TASK_ID, m);
}

// A first-priority request for code at offset in the screen's macro block.
void FillScrReq(McrReq& req, intptr_t code, ScrRec* r, uint32_t offset) {
  req = McrReq{};
  req.code = code;
  req.requester = r;
  if (!r || !r->macroBlock) return;
  req.start = r->macroBlock + offset;
  req.base = r->macroBlock;
  req.subMacros = r->config ? r->macroBlock + Cfg32(r->config, scfg::kMacroData) : nullptr;
  req.screen = r->number;
}

}  // namespace

// Waits on PanelTask for the request to come back in mail box 1, serving queue 1 meanwhile.
void WaitOwnMail(const void* own) {
  WaitMail(own, 1, 1, 0);
  RemovePanelState();
}

int RunObjMacroW(ScrRec* r, uint32_t offset) {
  McrReq req;
  FillScrReq(req, MCR_REQ_OBJ_MACRO, r, offset);
  if (!req.start || !PostMcrRequest(&req)) return 0;
  WaitOwnMail(&req);
  return req.result == 0 ? 1 : 0;
}

int StartObjMacro(uint32_t offset, ScrRec* r, const void*, const uint8_t* actionArg1, uint8_t* actionArg2) {
  ObjMacroPending& p = PendingObjMacro();
  if (p.running) return 0;
  FillScrReq(gObjReq, MCR_REQ_OBJ_MACRO, r, offset);
  if (!gObjReq.start) return 0;
  p.running = 1;
  p.syncTaken = 0;
  if (!PostMcrRequest(&gObjReq)) {
    p.running = 0;
    return 0;
  }
  // The screen action FinishObjMacro performs once the macro is back.
  p.scr = r->number;
  p.type = 25;
  p.config = actionArg1;
  p.state = actionArg2;
  return 1;
}

int RunInputMacroW(uint8_t kind, ScrRec* r, uint32_t offset, uint32_t count, uint32_t* values) {
  McrReq req;
  FillScrReq(req, MCR_REQ_INPUT_MACRO, r, offset);
  if (!req.start) return 0;
  req.count = count;
  req.values = values;
  req.kind = kind;
  // One try: an input macro is not queued behind another.
  if (!KernelServices.postMail || !KernelServices.mailBoxes ||
      KernelServices.postMail(KernelServices.mailBoxes[MACRO_TASK_ID], reinterpret_cast<uintptr_t>(&req)) !=
          KN_POST_STORED)
    return 0;
  WaitMail(&req, 5, 0, 1);
  return req.result == 0 ? 1 : 0;
}

int RunScreenMacro(McrReq& req, intptr_t code, const uint8_t* cfg, const uint8_t* codeBase, uint32_t off,
                   ScrRec* requester) {
  req = McrReq{};
  req.code = code;
  req.start = codeBase + off;
  req.requester = requester;
  req.subMacros = codeBase + Cfg32(cfg, scfg::kMacroData);
  req.base = codeBase;
  req.screen = Cfg16(cfg, scfg::kNumber);
  if (!PostMcrRequest(&req)) return 0;
  WaitOwnMail(&req);
  return 1;
}

int KillBkgMacro_PanelTask(int code, void* target) {
  McrKillReq k{uintptr_t(code), target, 0};
  PostMsgRetry(MACRO_TASK_ID, &k, kRetryMs);
  void* stranger = nullptr;
  for (;;) {
    void* got = nullptr;
    if (CollectPendingMsgs(1, code, &got, 0) < 0) break;
    if (got == &k) break;
    if (got) {
      // Another kill's record: one box, and it goes back behind this one's return.
      if (!stranger)
        ShowMsgBox(u"Error - Unmatched returned message", u"KillBkgMacro_PanelTask", 0x30);
      if (stranger) PostMsgRetry(PANEL_TASK_ID, stranger, kRetryMs);
      stranger = got;
      continue;
    }
    PostSleep(kRetryMs);
  }
  if (stranger) PostMsgRetry(PANEL_TASK_ID, stranger, kRetryMs);
  return k.result >= 0 ? 1 : 0;
}
