// The record table's state machine: the one-second step, the start and end actions, the
// replies of their device and macro requests, and the masters with their members.
#include <atomic>
#include <mutex>

#include "engine/core/engine_state.h"
#include "engine/core/msg_post.h"
#include "engine/core/req_routing.h"
#include "engine/core/sys_area.h"
#include "engine/objects/rec_tab.h"
#include "engine/objects/rec_tab_table.h"
#include "kernel_services.h"

namespace rectab {
namespace {

// Most callers test only for SENT. EvalRecTabEnd also tells REFUSED, a request that routing turned
// down, from FAILED, a missing descriptor or a local request that did not execute.
enum SendResult { SENT, FAILED, REFUSED };

uint8_t Kind(const Entry& x) { return x.def[rtdef::kAction]; }
bool IsMaster(const Entry& x) { return DefFlags(x) & RTF_MASTER; }
// A member acts through a master only when its master index names a schedule.
int MasterOf(int i) {
  // A master index at or past the schedule count gives -1, and the member is then handled like a
  // schedule of its own.
  const Entry& x = T().e[i];
  const uint8_t m = x.def[rtdef::kMaster];
  return (DefFlags(x) & RTF_MEMBER) && m < T().count ? m : -1;
}
// A low byte of 255 means that no member has set the master's output yet; ResetRecTabMembers puts
// it back to that.
bool OutputUnset(const Entry& x) { return (x.output & 0xFF) == 255; }
// The upper 24 bits stay: 0x12345678 with b = 1 becomes 0x12345601.
void SetLowByte(uint32_t& v, uint8_t b) { v = (v & ~0xFFu) | b; }

uint32_t StartValueOf(const Entry& x) {
  switch (Kind(x)) {
    case RTA_BIT_ON: return 1;
    case RTA_BIT_OFF: return 0;
    default: return Get32(x.def, rtdef::kStartVal);
  }
}
uint32_t EndValueOf(const Entry& x) {
  switch (Kind(x)) {
    case RTA_BIT_ON: return 0;
    case RTA_BIT_OFF: return 1;
    default: return Get32(x.def, rtdef::kEndVal);
  }
}

// A device step: a panel-memory request is done at once and its reply handled within the
// step; any other goes to its link task and the schedule waits in `wait`.
SendResult Send(int i, unsigned sub, uint8_t wait) {
  RecTabCmd& c = T().e[i].cmd[sub];
  if (!c.desc) return FAILED;
  // Link 0 is panel memory. The waiting state is stored before the reply handler runs, because the
  // handler reads it to tell evaluation from a normal start or end. When Send returns, the
  // schedule may therefore already have left `wait`.
  if (c.desc[dad::kLink] == 0) {
    if (!ExecLocal(c)) return FAILED;
    SetStateResult(i, wait, 0);
    ProcRecTabCmd(&c);
    return SENT;
  }
  // A refused request leaves the state as it was, so the caller chooses where to go back to.
  if (!RouteRequest(&c, Room(c))) return REFUSED;
  SetState(i, wait);
  return SENT;
}

// The request lives in the table entry and is lent to the macro task: busy stays 1 from the post
// until OnRecTabMacroDone clears it, and a second post in between is refused.
bool PostMacro(int i, int which, uint8_t kind) {
  McrBkgReq& q = T().e[i].macro[which];
  std::atomic_ref<uint8_t> busy(q.busy);
  if (q.code != MCR_REQ_RECTAB || !q.macro || busy.load(std::memory_order_acquire)) return false;
  // The kind travels with the request and tells OnRecTabMacroDone which waiting state the reply
  // belongs to. It is written before the release store of busy.
  q.pad[0] = kind;
  q.result = 0;
  busy.store(1, std::memory_order_release);
  MsgQueueBlk* const* queues = KernelServices.msgQueues;
  if (queues && queues[MACRO_TASK_ID] && KernelServices.postMsg &&
      KernelServices.postMsg(queues[MACRO_TASK_ID], &q) == KN_POST_STORED)
    return true;
  // Nothing was queued, so no reply will come to clear the byte; left at 1 it would block the next
  // try.
  busy.store(0, std::memory_order_release);
  return false;
}

bool Active(int i) { return IsRecTabActive(T().e[i].rec) != 0; }

// The start as reached from state 0: it waits in 12, 13 or 14, and a request that cannot be sent
// puts the schedule back to 0, to be evaluated again at the next step.
void StartRecTabActionEval(int i) {
  Entry& x = T().e[i];
  if (Kind(x) == RTA_MACRO) {
    if (PostMacro(i, 0, 12))
      SetState(i, 12);
    else
      SetStateResult(i, 0, 6);
  } else if (DefFlags(x) & RTF_VALUE_DEV) {
    if (Send(i, RTC_START_VALUE, 13) != SENT) SetStateResult(i, 0, 7);
  } else {
    x.output = StartValueOf(x);
    if (Send(i, RTC_OUTPUT, 14) != SENT) SetStateResult(i, 0, 8);
  }
}

// The same start as reached from idle state 20: it waits in 33, 34 or 35, and a failed send
// returns to 20, where StepRecTab tries again while the schedule is active.
void StartRecTabAction(int i) {
  Entry& x = T().e[i];
  if (Kind(x) == RTA_MACRO) {
    if (PostMacro(i, 0, 33))
      SetState(i, 33);
    else
      SetStateResult(i, 20, 6);
  } else if (DefFlags(x) & RTF_VALUE_DEV) {
    if (Send(i, RTC_START_VALUE, 34) != SENT) SetStateResult(i, 20, 7);
  } else {
    x.output = StartValueOf(x);
    if (Send(i, RTC_OUTPUT, 35) != SENT) SetStateResult(i, 20, 8);
  }
}

// A failed send goes back to 30, so the end is tried again at the next step as long as the
// schedule is still inactive.
void EndRecTabAction(int i) {
  Entry& x = T().e[i];
  if (Kind(x) == RTA_MACRO) {
    if (PostMacro(i, 1, 37))
      SetState(i, 37);
    else
      SetStateResult(i, 30, 9);
  } else if (DefFlags(x) & RTF_VALUE_DEV) {
    if (Send(i, RTC_END_VALUE, 38) != SENT) SetStateResult(i, 30, 10);
  } else {
    x.output = EndValueOf(x);
    if (Send(i, RTC_OUTPUT, 39) != SENT) SetStateResult(i, 30, 11);
  }
}

void EvalRecTabStart(int i) {
  Entry& x = T().e[i];
  if (DefFlags(x) & RTF_ENABLE) {
    Send(i, RTC_ENABLE, 11);  // a failure leaves 0 for the next step
    return;
  }
  if (const int m = MasterOf(i); m >= 0) {
    // A member sends nothing itself. It leaves its request bit and the wanted value with the
    // master and waits in 14 until the master's write completes in OnRecTabOutput.
    x.rec[rtrec::kBits] |= rtrec::BIT_START_REQ;
    SetLowByte(T().e[m].output, Kind(x) == RTA_BIT_ON ? 1 : 0);
    SetState(i, 14);
    return;
  }
  StartRecTabActionEval(i);
}

void EvalRecTabEnd(int i) {
  Entry& x = T().e[i];
  if (Kind(x) == RTA_MACRO) {
    if (PostMacro(i, 1, 16))
      SetState(i, 16);
    else
      SetStateResult(i, 0, 9);
    return;
  }
  if (DefFlags(x) & RTF_VALUE_DEV) {
    if (Send(i, RTC_END_VALUE, 17) != SENT) SetStateResult(i, 0, 10);
    return;
  }
  if (const int m = MasterOf(i); m >= 0) {
    x.rec[rtrec::kBits] |= rtrec::BIT_END_REQ;
    // A start overwrites the master's byte but an end fills it only when unset, so a start wins in
    // either order: with two RTA_BIT_ON members, one ending (0) and one starting (1), the master
    // ends up with 1.
    if (OutputUnset(T().e[m])) SetLowByte(T().e[m].output, Kind(x) == RTA_BIT_ON ? 0 : 1);
    SetState(i, 18);
    return;
  }
  if (IsMaster(x)) {
    // The members' value goes first; the master's own end value counts only when none of them set
    // the byte.
    if (OutputUnset(x)) SetLowByte(x.output, Kind(x) == RTA_BIT_ON ? 0 : 1);
    const SendResult r = Send(i, RTC_OUTPUT, 18);
    if (r != SENT) {
      // The members waiting on this write are put back to 0 as well, otherwise they would wait for
      // a reply that never comes.
      ResetRecTabMembers(i);
      SetStateResult(i, 0, 11);
      // A link that refused the write is given a moment before the next schedule.
      if (r == REFUSED) PostSleep(50);
    }
    return;
  }
  x.output = EndValueOf(x);
  if (Send(i, RTC_OUTPUT, 18) != SENT) SetStateResult(i, 0, 11);
}

// A master without actions writes what its members set; unset, it stays in 0 and is evaluated
// again at the next step.
void EvalRecTabMaster(int i) {
  if (OutputUnset(T().e[i])) return;
  if (Send(i, RTC_OUTPUT, 18) != SENT) SetStateResult(i, 0, 11);
}

// An active schedule with RTF_START takes the start branch even when it also has RTF_END. An
// invalid one goes straight to idle without any action.
void EvalRecTab(int i) {
  Entry& x = T().e[i];
  const uint16_t flags = DefFlags(x);
  if (!Valid(x))
    SetState(i, 20);
  else if ((flags & RTF_START) && Active(i))
    EvalRecTabStart(i);
  else if (flags & RTF_END)
    EvalRecTabEnd(i);
  else if (flags & RTF_MASTER)
    EvalRecTabMaster(i);
  else
    SetState(i, 20);
}

void BeginRecTabStart(int i) {
  if (DefFlags(T().e[i]) & RTF_ENABLE) {
    if (Send(i, RTC_ENABLE, 32) != SENT) SetStateResult(i, 20, 5);
    return;
  }
  StartRecTabAction(i);
}

// One control-word read per step, to the next flag-32 schedule.
void PollPlcSettings() {
  Table& t = T();
  if (t.plcCount == 0) return;
  // The index is brought back into range before use, so a list that has become shorter is not read
  // past its count.
  if (t.plcNext >= t.plcCount) t.plcNext = 0;
  const int i = t.plcList[t.plcNext];
  t.plcNext = (t.plcNext + 1) % t.plcCount;
  if (!Busy(t.e[i].cmd[RTC_CONTROL])) ReadRecTabControl(i);
}

}  // namespace

// The state still holds the waiting value here: 11 means evaluation, otherwise the request came
// from idle. A nonzero enable value holds the schedule in 40, which StepRecTab leaves only once
// the schedule is inactive.
void OnRecTabEnable(RecTabCmd* c) {
  const int i = c->index;
  Entry& x = T().e[i];
  const bool eval = x.rec[rtrec::kState] == 11;
  if (c->st.status >= REQ_STATUS_FAILED)
    SetStateResult(i, eval ? 0 : 20, 5);
  else if (x.enable != 0)
    SetStateResult(i, 40, 0);
  else if (eval)
    StartRecTabActionEval(i);
  else
    StartRecTabAction(i);
}

// The second half of a start with a device value: the value just read becomes the output and a
// write follows, waiting in 14 or 35 to match the path it came from.
void OnRecTabStartValue(RecTabCmd* c) {
  const int i = c->index;
  Entry& x = T().e[i];
  const bool eval = x.rec[rtrec::kState] == 13;
  if (c->st.status >= REQ_STATUS_FAILED) {
    SetStateResult(i, eval ? 0 : 20, 7);
    return;
  }
  x.output = x.startValue;
  if (Send(i, RTC_OUTPUT, eval ? 14 : 35) != SENT) SetStateResult(i, eval ? 0 : 20, 7);
}

void OnRecTabEndValue(RecTabCmd* c) {
  const int i = c->index;
  Entry& x = T().e[i];
  const bool eval = x.rec[rtrec::kState] == 17;
  if (c->st.status >= REQ_STATUS_FAILED) {
    SetStateResult(i, eval ? 0 : 30, 10);
    return;
  }
  x.output = x.endValue;
  if (Send(i, RTC_OUTPUT, eval ? 18 : 39) != SENT) SetStateResult(i, eval ? 0 : 30, 10);
}

void OnRecTabOutput(RecTabCmd* c) {
  const int i = c->index;
  Entry& x = T().e[i];
  // Taken before any SetState below, since both the failure and the success branch choose the next
  // state by it.
  const uint8_t st = x.rec[rtrec::kState];
  const bool masterWrite = IsMaster(x) && (st == 14 || st == 18);
  if (c->st.status >= REQ_STATUS_FAILED) {
    if (masterWrite) ResetRecTabMembers(i);
    switch (st) {
      case 35: SetStateResult(i, 20, 8); break;
      case 14: SetStateResult(i, 0, 8); break;
      case 18: SetStateResult(i, 0, 11); break;
      case 39: SetStateResult(i, 30, 11); break;
      default: break;
    }
    return;
  }
  // Only lower indexes are searched, so a master has to stand after its members. A member with its
  // end bit set goes to idle even if the start bit is set too.
  if (masterWrite)
    for (int j = 0; j < i; ++j) {
      if (MasterOf(j) != i) continue;
      const uint8_t bits = T().e[j].rec[rtrec::kBits];
      if (bits & rtrec::BIT_END_REQ)
        SetState(j, 20);
      else if (bits & rtrec::BIT_START_REQ)
        SetState(j, 30);
    }
  switch (st) {
    case 35: case 14: SetState(i, 30); break;
    case 18: case 39: SetState(i, 20); break;
    default: break;
  }
  SetResult(i, 0);
}

}  // namespace rectab

using namespace rectab;

void ResetRecTabMembers(int m) {
  std::lock_guard<std::recursive_mutex> l(RecTabLock());
  // Members are looked for below m only, as in OnRecTabOutput.
  for (int j = 0; j < m; ++j)
    if (MasterOf(j) == m) SetState(j, 0);
  SetLowByte(T().e[m].output, 255);
}

void OnRecTabMacroDone(void* msg) {
  if (!msg) return;
  std::lock_guard<std::recursive_mutex> l(RecTabLock());
  auto* q = static_cast<McrBkgReq*>(msg);
  const uint32_t i = q->number;
  // The pointer must be one of this entry's own two requests; a message that merely carries a
  // valid number is dropped.
  if (i >= T().count || (q != &T().e[i].macro[0] && q != &T().e[i].macro[1])) return;
  const uint8_t kind = q->pad[0];
  const bool start = kind == 12 || kind == 33;
  if (!start && kind != 16 && kind != 37) return;
  // The request is back: MacroTask keeps the busy byte of a macro that failed, which would
  // refuse this schedule's macro until the next load.
  std::atomic_ref<uint8_t>(q->busy).store(0, std::memory_order_release);
  // A start macro that ran and failed goes to 40 and is not repeated during this active period,
  // unlike one that could not be posted.
  if (q->result != 0)
    SetStateResult(int(i), start ? 40 : 20, start ? 6 : 9);
  else
    SetStateResult(int(i), start ? 30 : 20, 0);
}

void StepRecTab() {
  // The lock is recursive because the step can reach ResetRecTabMembers, which takes it again.
  std::lock_guard<std::recursive_mutex> l(RecTabLock());
  Table& t = T();
  if (t.count == 0) return;
  PollPlcSettings();
  bool idled = false;
  // Ascending order lets members leave their values before a master with a higher index is
  // evaluated in the same step.
  for (int i = 0; i < int(t.count); ++i) {
    Entry& x = t.e[i];
    switch (x.rec[rtrec::kState]) {
      case 40:
        if (!Active(i)) SetState(i, 20), idled = true;
        break;
      case 30:
        if (Active(i)) break;
        if (DefFlags(x) & RTF_END)
          EndRecTabAction(i);
        else
          SetState(i, 20), idled = true;
        break;
      case 0: EvalRecTab(i); break;
      case 20:
        if (Valid(x) && Active(i)) BeginRecTabStart(i);
        break;
      // The remaining states wait for a reply and are moved on by the reply handlers.
      default: break;
    }
  }
  const uint16_t s = ReadSysWord(SW_SECOND), m = ReadSysWord(SW_MINUTE), h = ReadSysWord(SW_HOUR);
  // From 00:00:01 to 00:00:59 the message goes out at every step, even when no schedule changed.
  if (idled || (h == 0 && m == 0 && s >= 1 && s <= 59)) PostChanged();
}
