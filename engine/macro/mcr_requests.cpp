// What other tasks call of MacroTask: the screen open and close macros with their wait on mail
// box 1, and the kill of a background macro, all on PanelTask's thread.
#include <cstring>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/msg_post.h"
#include "engine/core/neighbours.h"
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

// Waits on PanelTask for the request to come back in mail box 1, serving queue 1 meanwhile.
// Every other mail taken is kept for its own reader and put back afterwards, in order.
void WaitOwnMail(const void* own) {
  std::vector<uintptr_t> kept;
  for (;;) {
    PostSleep(1);
    const uintptr_t m = GetMail(PANEL_TASK_ID);
    if (m == reinterpret_cast<uintptr_t>(own)) break;
    if (m) kept.push_back(m);
    if (CollectPendingMsgs(1, -1, nullptr, 0) < 0) break;
  }
  RemovePanelState();
  for (uintptr_t m : kept) PutBackMail(PANEL_TASK_ID, m);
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
