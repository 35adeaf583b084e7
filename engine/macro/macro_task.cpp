// MacroTask: one first-priority macro and up to 64 background macros, slice by slice under the
// macro lock; every request goes back to the task that asked for it.
#include <atomic>
#include <cstddef>
#include <cstring>

#include "engine/core/engine_locks.h"
#include "engine/core/engine_state.h"
#include "engine/core/local_device_waiting.h"
#include "engine/core/macro_sync.h"
#include "engine/core/msg_post.h"
#include "engine/core/neighbours.h"
#include "engine/core/os_layer.h"
#include "engine/core/panel_state.h"
#include "engine/core/project_tables.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/core/scr_records.h"
#include "engine/core/sys_area.h"
#include "engine/logging/file_action_rec.h"
#include "engine/logging/mail_queue.h"
#include "engine/macro/mcr.h"
#include "engine/macro/mcr_timers.h"
#include "engine/macro/mcr_sched.h"
#include "engine_tables.h"
#include "file_req.h"
#include "msg_id.h"
#include "platform/sync.h"
#include "task_binding.h"

namespace {

constexpr int kSlots = 64;
constexpr uint32_t kRetryMs = 50;
constexpr uint32_t kDefaultPeriodMs = 250;
// The mail settings window's test-mail outcome (19 sent, 20 failed) and its done flag.
constexpr size_t SW_MAIL_TEST_RESULT = 227, SW_MAIL_TEST_DONE = 254;

struct Sched {
  McrContext* slot[kSlots];
  McrContext* first;
  int current;
  int nextFree;
};
Sched g{};

void ErrorBox(const char16_t* text, const char16_t* caption) { ShowMsgBox(text, caption, 0x10); }

McrContext* NewCtx() {
  void* p = KernelServices.getMem ? KernelServices.getMem(sizeof(McrContext)) : nullptr;
  return static_cast<McrContext*>(p);
}
void FreeCtx(McrContext* c) {
  if (c) StopMacroTimersIn(c->localWords, sizeof c->localWords);
  FreeMcrMoveBlock(c);
  if (c && KernelServices.freeMem) KernelServices.freeMem(c);
}

intptr_t CodeOf(const void* req) { return req ? *static_cast<const intptr_t*>(req) : 0; }

bool IsFirstPriority(intptr_t code) {
  return code == 12 || code == 21 || code == 22 || code == 31 || code == 60 || code == 63;
}

int FindFree(int from) {
  for (int i = 0; i < kSlots; ++i) {
    const int s = (from + i) % kSlots;
    if (!g.slot[s]) return s;
  }
  return -1;
}

// The slot a start takes: nextFree, or a search of the whole ring when none was known.
int TakeSlot() {
  if (g.nextFree < 0 || g.slot[g.nextFree]) g.nextFree = FindFree(0);
  return g.nextFree;
}

void ReleaseSlot(int s) {
  FreeCtx(g.slot[s]);
  g.slot[s] = nullptr;
}

uint16_t Cfg16(const uint8_t* cfg, size_t off) {
  uint16_t v = 0;
  if (cfg) std::memcpy(&v, cfg + off, 2);
  return v;
}
uint32_t Cfg32(const uint8_t* cfg, size_t off) {
  uint32_t v = 0;
  if (cfg) std::memcpy(&v, cfg + off, 4);
  return v;
}

const uint8_t* ImageBase() { return reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_IMAGE_BASE]); }
const uint8_t* SubMacros() { return reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_SUB_MACROS]); }

uint32_t PeriodOf(const McrContext* c) {
  const void* req = c->owner;
  switch (CodeOf(req)) {
    case MCR_REQ_PROJECT_BKG: return uint32_t(static_cast<const McrBkgReq*>(req)->period);
    case MCR_REQ_OBJ_BKG: return uint32_t(static_cast<const McrObjBkgReq*>(req)->period);
    case MCR_REQ_SCR_CYCLE: {
      const auto* r = static_cast<const ScrRec*>(c->screen);
      return r ? Cfg16(r->config, kScrCyclePeriod) : 0;
    }
    default: return kDefaultPeriodMs;
  }
}

void NextBkgMacro() {
  bool seen = false;
  const int from = g.current < 0 ? 0 : g.current + 1;
  for (int i = 0; i < kSlots; ++i) {
    const int s = (from + i) % kSlots;
    McrContext* c = g.slot[s];
    if (!c) continue;
    seen = true;
    const intptr_t code = CodeOf(c->owner);
    bool due;
    if (IsFirstPriority(code) || code == MCR_REQ_ADDR_227) {
      due = true;
    } else {
      const uint32_t period = PeriodOf(c);
      if (period == 0 && code == MCR_REQ_PROJECT_BKG) {
        due = true;
      } else if (period == 0 && (code == MCR_REQ_SCR_CYCLE || code == MCR_REQ_OBJ_BKG)) {
        PostSleep(1);
        due = true;
      } else {
        due = c->lastEndTick == 0 || uint32_t(TickCount() - c->lastEndTick) >= period;
      }
    }
    if (due) {
      g.current = s;
      return;
    }
  }
  g.current = seen ? -2 : -1;
}

// Runs a slice if the lock is free at once; a busy lock ends the slice as a step limit.
void Slice(McrContext* c) {
  if (!TryRunMacroSlice(c)) {
    PostSleep(1);
    c->state = MCR_STATE_SLICE_END;
  }
}

int InitFirstPriorityMacro(McrReq* req) {
  McrContext* c = NewCtx();
  if (!c) {
    ErrorBox(u"Error - insufficient memory", u"InitFirstPriorityMacro");
    req->result = -1;
    return 0;
  }
  InitMcrContext(c, req->start, req->base, req->subMacros, req, MCR_SLOT_FIRST, MCR_STEPS_UNLIMITED);
  if (req->code == MCR_REQ_INPUT_MACRO && req->values) {
    const size_t n = req->count < (MCR_LOCAL_WORDS - 4) / 2 ? req->count : (MCR_LOCAL_WORDS - 4) / 2;
    std::memcpy(&c->localWords[4], req->values, n * 4);
    // The value array always has its result word 10 behind the counted values.
    if (req->kind == 2 || req->kind == 3) std::memcpy(&c->localWords[0], &req->values[10], 4);
  }
  g.first = c;
  return 1;
}

int InitBkgMacro(void* req) {
  const int s = TakeSlot();
  if (s < 0) {
    ErrorBox(u"Error - too many background macros", u"InitBkgMacro");
    return 0;
  }
  McrContext* c = NewCtx();
  if (!c) {
    ErrorBox(u"Error - insufficient memory", u"InitBkgMacro");
    return 0;
  }
  const intptr_t code = CodeOf(req);
  const uint8_t* start = nullptr;
  const uint8_t* base = ImageBase();
  const uint8_t* subs = SubMacros();
  uint8_t oneShot = 1;
  ScrRec* screen = nullptr;
  switch (code) {
    case MCR_REQ_SCR_CYCLE: {
      screen = static_cast<ScrRec*>(static_cast<McrCycleReq*>(req)->screen);
      base = screen ? screen->macroBlock : nullptr;
      start = base ? base + Cfg32(screen->config, scfg::kCycleMacro) : nullptr;
      subs = base ? base + Cfg32(screen->config, scfg::kMacroData) : nullptr;
      oneShot = 0;
      break;
    }
    case MCR_REQ_PROJECT_BKG:
      start = base ? base + ReadProjectBkgMacroOffset() : nullptr;
      oneShot = 0;
      break;
    case MCR_REQ_PROJECT_MACRO:
      start = ProjectMacroAddress(static_cast<McrBkgReq*>(req)->number);
      break;
    case MCR_REQ_PERIODIC: start = static_cast<McrBkgReq*>(req)->macro41; break;
    case MCR_REQ_RECTAB: case MCR_REQ_ADDR_184: case MCR_REQ_ADDR_227:
      start = static_cast<McrBkgReq*>(req)->macro;
      break;
    case MCR_REQ_OBJ_BKG: {
      auto* o = static_cast<McrObjBkgReq*>(req);
      auto* r = static_cast<ScrRec*>(o->screen);
      base = r ? r->macroBlock : nullptr;
      start = base ? base + o->offset : nullptr;
      subs = base ? base + Cfg32(r->config, scfg::kMacroData) : nullptr;
      oneShot = 0;
      break;
    }
    default: break;
  }
  InitMcrContext(c, start, base, subs, nullptr, uint8_t(s), MCR_STEPS_BKG);
  c->owner = req;
  c->oneShot = oneShot;
  c->screen = screen;
  // A macro that begins with a zero word starts behind it.
  if (c->start && c->start >= c->codeLo && c->codeHi - c->start >= 4) {
    uint32_t w;
    std::memcpy(&w, c->start, 4);
    if (w == 0) c->start += 4;
  }
  c->resume = c->start;
  g.slot[s] = c;
  g.current = s;
  g.nextFree = FindFree((s + 1) % kSlots);
  if (g.nextFree == s) g.nextFree = -1;
  return 1;
}

void DowngradeToBkgMcr() {
  const int s = TakeSlot();
  if (s < 0) {
    ErrorBox(u"Error - too many background macros", u"DowngradeToBkgMcr");
    return;
  }
  McrContext* c = g.first;
  g.slot[s] = c;
  g.first = nullptr;
  g.current = s;
  // PanelTask reads the slot of a context whose window message it holds.
  std::atomic_ref<uint8_t>(c->request.replySlot).store(uint8_t(s), std::memory_order_release);
  g.nextFree = FindFree((s + 1) % kSlots);
  if (g.nextFree == s) g.nextFree = -1;
}

void FinishFirst(intptr_t result) {
  McrContext* c = g.first;
  auto* req = static_cast<McrReq*>(c->owner);
  if (result == 0 && req->code == MCR_REQ_INPUT_MACRO && req->values)
    std::memcpy(&req->values[10], &c->localWords[2], 4);
  // A result the macro gave itself stays when it ended normally.
  if (!(result == 0 && c->resultSet)) req->result = result;
  FreeCtx(c);
  g.first = nullptr;
  ReturnMcrReq(req);
}

void RunFirstPriorityMacro() {
  McrContext* c = g.first;
  if (c->waiting) return;
  Slice(c);
  switch (c->state) {
    case 1: case 2: case 7: c->waiting = 1; break;
    case 3: c->state = MCR_STATE_RUN; break;
    case 4: FinishFirst(0); break;
    case 5: FinishFirst(-1); break;
    case 8: case 9:
      c->waiting = 1;
      DowngradeToBkgMcr();
      break;
    default: break;
  }
}

void EndBkg(int s, bool ok) {
  McrContext* c = g.slot[s];
  void* req = c->owner;
  const intptr_t code = CodeOf(req);
  const bool keep = ok && c->resultSet;
  if (IsFirstPriority(code)) {
    if (!keep) static_cast<McrReq*>(req)->result = ok ? 0 : -1;
    ReturnMcrReq(req);
  } else if (code == MCR_REQ_RECTAB || code == MCR_REQ_ADDR_184 || code == MCR_REQ_ADDR_227) {
    auto* b = static_cast<McrBkgReq*>(req);
    if (ok && code != MCR_REQ_ADDR_227) std::atomic_ref<uint8_t>(b->busy).store(0, std::memory_order_release);
    if (!keep) b->result = ok ? 0 : -1;
    PostMsgRetry(MAIN_TASK_ID, req, kRetryMs);
  } else if (ok && code != MCR_REQ_SCR_CYCLE && code != MCR_REQ_OBJ_BKG) {
    std::atomic_ref<uint8_t>(static_cast<McrBkgReq*>(req)->busy).store(0, std::memory_order_release);
  }
  ReleaseSlot(s);
}

void RunBkgMacroSlice() {
  const int s = g.current;
  McrContext* c = g.slot[s];
  if (!c || c->waiting) return NextBkgMacro();
  Slice(c);
  switch (c->state) {
    case 1: case 2: case 7: case 8: case 9: c->waiting = 1; break;
    case 3: c->state = MCR_STATE_RUN; break;
    case 4:
      if (!c->oneShot) {
        c->lastEndTick = TickCount();
        if (c->lastEndTick == 0) c->lastEndTick = 1;
        c->resume = c->start;
        c->stackIndex = -1;
        c->state = c->waiting = c->errorCode = 0;
      } else {
        EndBkg(s, true);
      }
      break;
    case 5: EndBkg(s, false); break;
    default: break;
  }
  NextBkgMacro();
}

void KillBkgMacro(McrKillReq* k) {
  int s = -1;
  for (int i = 0; i < kSlots; ++i)
    if (g.slot[i] && g.slot[i]->owner == k->target) s = i;
  if (s < 0) {
    k->result = 0;
    return ReturnMcrReq(k);
  }
  McrContext* c = g.slot[s];
  if (!c->waiting) {
    ReleaseSlot(s);
    g.current = s;
    NextBkgMacro();
    k->result = 0;
    return ReturnMcrReq(k);
  }
  if (c->state == MCR_STATE_WAIT_WINDOW) {
    ShowMsgBox(u"Error - tried to close a window screen whose Open_WS has not completed yet", u"KillBkgMacro", 0x30);
    c->state = MCR_STATE_KILLED;
    k->result = 1;
    return ReturnMcrReq(k);
  }
  if (c->state == MCR_STATE_WAIT_OPEN_SCR || c->state == MCR_STATE_WAIT_CLOSE_SCR) {
    c->state = MCR_STATE_KILLED;
    k->result = 1;
    return ReturnMcrReq(k);
  }
  c->state = MCR_STATE_KILLED;
  c->owner = k;
  k->result = 0;
}

// The tail of a reply for the macro in reply slot `slot`.
void ReplyTail(uint8_t slot, bool returnKilled) {
  if (slot == MCR_SLOT_FIRST) {
    if (g.first) g.first->waiting = 0;
    return;
  }
  if (slot >= kSlots || !g.slot[slot]) return;
  McrContext* c = g.slot[slot];
  if (c->state == MCR_STATE_KILLED) {
    if (returnKilled) ReturnMcrReq(c->owner);
    ReleaseSlot(slot);
    g.current = slot;
    NextBkgMacro();
    return;
  }
  c->waiting = 0;
  if (g.current <= 0) g.current = slot;
}

McrContext* CtxOfData(void* msg) {
  return reinterpret_cast<McrContext*>(static_cast<uint8_t*>(msg) - offsetof(McrContext, data));
}

// The context a window reply names: only one of MacroTask's own.
bool Known(const McrContext* c) {
  if (!c) return false;
  if (c == g.first) return true;
  for (McrContext* s : g.slot)
    if (s == c) return true;
  return false;
}

void WindowReply(McrContext* c) {
  if (!Known(c)) return;
  if (c->request.replySlot == MCR_SLOT_FIRST) {
    c->waiting = 0;
    return;
  }
  ReplyTail(c->request.replySlot, false);
}

void DeviceReply(void* rec) {
  auto* r = static_cast<McrLinkReq*>(rec);
  const uint8_t slot = r->replySlot;
  if (slot == MCR_SLOT_SYNC || slot == MCR_SLOT_CMD) {
    std::atomic_ref<uint8_t>(r->replySlot).fetch_or(MCR_SLOT_ANSWERED, std::memory_order_acq_rel);
    return;
  }
  // The link status word, the station's mark and, for a failure, the link text to PanelTask.
  if (r->msgId == 6 || r->msgId == 7 || r->msgId == 120) ExecObjAction(rec, 1);
  ReplyTail(slot, true);
}

bool SyncSlot(uint8_t slot) { return slot == MCR_SLOT_SYNC || slot == MCR_SLOT_CMD; }

}  // namespace

// Weak: without the program commands linked no run-wait record exists.
__attribute__((weak)) uint8_t TakeRunWaitReply(void* rec, McrLinkReq** req);

namespace {

// The run-wait record back from the launcher: its macro goes on.
void ProgramEnded(void* rec) {
  McrLinkReq* req = nullptr;
  const uint8_t slot = TakeRunWaitReply ? TakeRunWaitReply(rec, &req) : 255;
  if (slot == 255) return;
  if (SyncSlot(slot)) {
    if (req) std::atomic_ref<uint8_t>(req->replySlot).fetch_or(MCR_SLOT_ANSWERED, std::memory_order_acq_rel);
    return;
  }
  ReplyTail(slot, true);
}

McrContext* CtxOfSlot(uint8_t slot) {
  if (slot == MCR_SLOT_FIRST) return g.first;
  return slot < kSlots ? g.slot[slot] : nullptr;
}

// A file request sent for a macro: its status becomes the context's; its action record is free.
void FileReply(FileOpReq* r) {
  const uint8_t slot = uint8_t(r->requesterTag);
  if (auto* a = static_cast<PanelActionRec*>(r->actionRec))
    std::atomic_ref<uint8_t>(a->pending).store(0, std::memory_order_release);
  const intptr_t status = std::atomic_ref<intptr_t>(r->status).exchange(0, std::memory_order_acq_rel);
  if (SyncSlot(slot)) return AnswerSyncAction(slot, uint16_t(status));
  if (McrContext* c = CtxOfSlot(slot))
    c->request.status = slot == MCR_SLOT_FIRST ? (status == 0 ? 0 : 0xFFFF) : uint16_t(status);
  ReplyTail(slot, true);
}

// A panel action handed back to its macro: 1 when it failed, else 0.
void ActionReply(PanelActionRec* a) {
  const uint8_t slot = uint8_t(a->requesterTag);
  const uint16_t status = a->result != 0 ? 1 : 0;
  std::atomic_ref<uint8_t>(a->pending).store(0, std::memory_order_release);
  if (SyncSlot(slot)) return AnswerSyncAction(slot, status);
  if (McrContext* c = CtxOfSlot(slot)) c->request.status = status;
  ReplyTail(slot, true);
}

// A test mail (0xF106) came back from the mail sender: its outcome for the settings window,
// then the record goes back to the mail queue's own store.
void OnMacroMailResult(MailReq* r) {
  WriteSysWord(SW_MAIL_TEST_RESULT, r->result != 0 ? 20 : 19);
  WriteSysWord(SW_MAIL_TEST_DONE, 1);
  RemoveMailReq(r);
}

void ProcMsg_MacroTsk() {
  if (!g.first)
    if (uintptr_t mail = GetMail(MACRO_TASK_ID)) {
      auto* req = reinterpret_cast<McrReq*>(mail);
      if (IsFirstPriority(req->code) && !InitFirstPriorityMacro(req) && req->code != MCR_REQ_START) {
        req->result = -1;
        ReturnMcrReq(req);
      }
    }
  if (void* m = GetMsg(MACRO_TASK_ID)) {
    switch (CodeOf(m)) {
      case 23: case 32: case 40: case 41: case 169: case 173: case 184: case 227: InitBkgMacro(m); break;
      case 24: case 174: KillBkgMacro(static_cast<McrKillReq*>(m)); break;
      case 6: case 7: case 120: case 146: DeviceReply(m); break;
      case MSG_PROGRAM_ENDED: ProgramEnded(m); break;
      case MSG_FILE_REQUEST: FileReply(static_cast<FileOpReq*>(m)); break;
      case MSG_PANEL_ACTION: ActionReply(static_cast<PanelActionRec*>(m)); break;
      case MSG_MAIL: OnMacroMailResult(static_cast<MailReq*>(m)); break;
      case MSG_OPEN_WS_BY_MCR: {
        McrContext* c = CtxOfData(m);
        if (!Known(c)) break;
        if (c->state == MCR_STATE_KILLED) {
          for (int s = 0; s < kSlots; ++s)
            if (g.slot[s] == c) {
              ReleaseSlot(s);
              g.current = s;
              NextBkgMacro();
            }
        } else {
          c->waiting = 0;
          c->state = MCR_STATE_RUN;
        }
        break;
      }
      case MSG_CLOSE_WS_BY_MCR: WindowReply(reinterpret_cast<McrContext*>(MsgWord(m, 2))); break;
      case MSG_OPEN_SCR: WindowReply(reinterpret_cast<McrContext*>(MsgWord(m, 3))); break;
      default: break;
    }
  }
  if (g.first && !g.first->waiting) return RunFirstPriorityMacro();
  if (g.current >= 0) return RunBkgMacroSlice();
  if (g.current == -1) return PostSleep(g.first ? 1 : 50);
  PostSleep(50);
  PostSleep(g.first ? 1 : 50);
  g.current = -1;
  NextBkgMacro();
  if (g.current >= 0) RunBkgMacroSlice();
}

bool ExitRequested() {
  auto* e = reinterpret_cast<plat::Event*>(Engine.macroExitReq);
  return e && e->IsSet();  // looked at, never cleared: the macro waits look at it too
}

}  // namespace

void ReturnMcrReq(void* req) {
  switch (CodeOf(req)) {
    case MCR_REQ_START: PostMsgRetry(MAIN_TASK_ID, req, kRetryMs); break;
    case 21: case 22: case 60: case 63: PostMailRetry(PANEL_TASK_ID, reinterpret_cast<uintptr_t>(req), kRetryMs); break;
    default: PostMsgRetry(PANEL_TASK_ID, req, kRetryMs); break;
  }
}

uint32_t MacroTask(void*) {
  SetTaskStopEvent(Engine.macroExitReq);
  for (auto& s : g.slot) s = nullptr;
  g.first = nullptr;
  g.current = -1;
  g.nextFree = 0;
  while (!ExitRequested()) ProcMsg_MacroTsk();
  StopMacroTimersAtExit();
  // Contexts still held go back to the pool.
  for (int s = 0; s < kSlots; ++s)
    if (g.slot[s]) ReleaseSlot(s);
  if (g.first) FreeCtx(g.first);
  g.first = nullptr;
  if (auto* e = reinterpret_cast<plat::Event*>(Engine.macroExitAck)) e->Set();
  return 0;
}

int PostMcrRequest(void* mcrReq) {
  for (int i = 0; i < 21; ++i) {
    if (i) PostSleep(kRetryMs);
    if (KernelServices.postMail && KernelServices.mailBoxes &&
        KernelServices.postMail(KernelServices.mailBoxes[MACRO_TASK_ID], reinterpret_cast<uintptr_t>(mcrReq)) ==
            KN_POST_STORED) {
      const intptr_t code = CodeOf(mcrReq);
      if (code != MCR_REQ_START && code != MCR_REQ_INPUT_MACRO) AddPanelState(PANEL_STATE_MACRO);
      return 1;
    }
  }
  return 0;
}

int PostMsgToMacroTsk(void* record) {
  for (int i = 0; i < 21; ++i) {
    if (i) PostSleep(kRetryMs);
    if (PostMsg(MACRO_TASK_ID, record) == 1) return 1;
  }
  return 0;
}

// PanelTask: a context of MacroTask's waits for its message on queue 2; a synchronous run is
// told its answer came.
int McrCtxWaiting(void* ctx) {
  auto* c = static_cast<McrContext*>(ctx);
  const uint8_t s = std::atomic_ref<uint8_t>(c->request.replySlot).load(std::memory_order_acquire);
  return (s & ~MCR_SLOT_ANSWERED) != MCR_SLOT_SYNC && (s & ~MCR_SLOT_ANSWERED) != MCR_SLOT_CMD;
}
void EndMcrCtxWait(void* ctx) {
  auto* c = static_cast<McrContext*>(ctx);
  std::atomic_ref<uint8_t>(c->request.replySlot).fetch_or(MCR_SLOT_ANSWERED, std::memory_order_acq_rel);
}

uint32_t ReadProjectBkgMacroOffset() { return Sys32(kSysBkgMacro); }

const uint8_t* ProjectMacroAddress(uint8_t n) {
  const uint8_t* base = ImageBase();
  if (!base || n >= Sys32(kSysProjectMacroCount)) return nullptr;
  const uint8_t* entry = base + Sys32(kSysProjectMacros) + size_t(n) * 16;
  const kq3::LeView body = CurrentProjectMem().Body();
  if (entry < body.data() || entry + 4 > body.data() + body.size()) return nullptr;
  uint32_t off;
  std::memcpy(&off, entry, 4);
  return base + off;
}
