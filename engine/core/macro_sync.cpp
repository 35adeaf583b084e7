// Synchronous macro runs: slice by slice under the macro lock, so MacroTask's macros and a
// synchronous run interleave; a run on PanelTask keeps queue 1 moving while it waits.
#include "engine/core/macro_sync.h"

#include <atomic>
#include <memory>

#include "engine/core/engine_locks.h"
#include "engine/core/msg_post.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/engine_state.h"
#include "engine/core/project_tables.h"
#include "engine/macro/mcr_timers.h"

namespace {

constexpr uint32_t WAIT_SLEEP_MS = 10;
std::atomic<MacroSliceFn> gSlice{nullptr};

uint8_t LoadSlot(McrContext* c) {
  return std::atomic_ref<uint8_t>(c->request.replySlot).load(std::memory_order_acquire);
}
void ClearAnswered(McrContext* c) {
  std::atomic_ref<uint8_t>(c->request.replySlot).fetch_and(static_cast<uint8_t>(~MCR_SLOT_ANSWERED), std::memory_order_acq_rel);
}

// Sleeps until the awaited answer has come; a command run (PanelTask's thread) serves the
// queue meanwhile, since the answer it waits for comes through it.
void WaitAnswer(McrContext* c, int collectMode) {
  const uint8_t own = LoadSlot(c) & uint8_t(~MCR_SLOT_ANSWERED);
  const bool action = c->state == MCR_STATE_WAIT_PANEL;
  for (;;) {
    const uint8_t s = LoadSlot(c);
    if (s & MCR_SLOT_ANSWERED) break;
    if (action && TakeSyncActionAnswer(own, &c->request.status)) return;
    if (s == MCR_SLOT_CMD) CollectPendingMsgs(collectMode, -1, nullptr, 0);
    PostSleep(WAIT_SLEEP_MS);
  }
  ClearAnswered(c);
}

// The project's address of an offset with at least one code word behind it (null outside).
const uint8_t* ProjectCode(uint32_t offset) {
  ProjectMem& m = CurrentProjectMem();
  const uint8_t* body = m.Body().data();
  const auto* image = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_IMAGE_BASE]);
  if (!body || !image || image < body) return nullptr;
  const uint64_t at = uint64_t(image - body) + offset;
  return at + 4 <= m.Body().size() ? body + at : nullptr;
}

intptr_t Run(const uint8_t* code, const uint8_t* base, const uint8_t* subMacros, uint8_t slot, intptr_t reqCode,
             void* requester) {
  McrReq req{};
  req.code = reqCode;
  req.start = code;
  req.requester = requester;
  req.subMacros = subMacros;
  req.base = base;
  // Large (its data buffer), so not on a thread's stack.
  auto ctx = std::make_unique<McrContext>();
  InitMcrContext(ctx.get(), code, base, subMacros, &req, slot, MCR_STEPS_UNLIMITED);
  const intptr_t result = RunSyncMacroLoop(ctx.get());
  // A timer started on the macro's local words ends with them.
  StopMacroTimersIn(ctx->localWords, sizeof ctx->localWords);
  return result;
}

}  // namespace

void SetSyncMacroSlice(MacroSliceFn fn) { gSlice.store(fn, std::memory_order_release); }


intptr_t RunSyncMacroLoop(McrContext* ctx) {
  if (ctx->start) {
    uint32_t first = 0;
    for (int i = 0; i < 4; ++i) first |= uint32_t(ctx->start[i]) << (8 * i);
    if (first == 0) {
      ctx->start += 4;
      ctx->resume += 4;
    }
  }
  for (;;) {
    if (MacroSliceFn f = gSlice.load(std::memory_order_acquire)) {
      LockMacro();
      f(ctx);
      UnlockMacro();
    } else {
      RunMacroSlice_Locked(ctx);
    }
    switch (ctx->state) {
      case MCR_STATE_WAIT_LINK:
      case MCR_STATE_WAIT_PANEL:
        WaitAnswer(ctx, 0);
        break;
      case MCR_STATE_WAIT_OPEN_SCR:
      case MCR_STATE_WAIT_CLOSE_SCR:
        if (LoadSlot(ctx) & MCR_SLOT_ANSWERED)
          ClearAnswered(ctx);
        else
          WaitAnswer(ctx, 1);
        break;
      case MCR_STATE_SLICE_END:
      case MCR_STATE_WAIT_WINDOW:
        return -2;
      case MCR_STATE_DONE:
        return ctx->owner ? static_cast<McrReq*>(ctx->owner)->result : 0;
      case MCR_STATE_ERROR:
        return -1;
      default:
        break;  // 0, 6 and above 9: the next slice
    }
    // The state stays: the waiting command's next entry is its completion phase.
  }
}

intptr_t RunMacroSync(uint32_t offset) {
  const uint8_t* code = ProjectCode(offset);
  if (!code) return -2;
  return Run(code, reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_IMAGE_BASE]),
             reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_SUB_MACROS]), MCR_SLOT_SYNC, -1, nullptr);
}

intptr_t RunCmdSync(uint32_t offset, void* objRec, const uint8_t* base, const uint8_t* subMacros) {
  if (!base) return -2;
  return Run(base + offset, base, subMacros, MCR_SLOT_CMD, -2, objRec);
}
