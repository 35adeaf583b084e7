// The macro interpreter: one slice of a context's commands through the opcode table. Every read
// of a command is checked against the macro code it lies in.
#include <atomic>
#include <cstring>

#include "engine/core/engine_locks.h"
#include "engine/core/engine_state.h"
#include "engine/core/os_layer.h"
#include "engine/core/project_tables.h"
#include "engine/macro/mcr.h"
#include "engine/macro/mcr_timers.h"

namespace {

// Shared by every thread that runs a slice; only used under the macro lock.
McrContext* gCur = nullptr;
const uint8_t* gCmd = nullptr;

bool InCode(const McrContext* c, const uint8_t* p, size_t n) {
  return p && c->codeLo && p >= c->codeLo && p <= c->codeHi && size_t(c->codeHi - p) >= n;
}

void ShowWarning(const char16_t* text, const char16_t* caption) { ShowMsgBox(text, caption, 0x30); }

}  // namespace

// Weak: the file commands pull in the file layer, and a test that fakes that layer links the
// interpreter without them (the module holds the whole library, so it has them).
__attribute__((weak)) void InstallFileCommands();
// Weak for the same reason: the panel and device commands use the file and logger layers.
__attribute__((weak)) void InstallPanelCommands();
// Weak for the same reason: the system and data-set commands reach the loggers and windows.
__attribute__((weak)) void InstallSysCommands();

McrHandler McrOpcodeTable[MCR_OPCODES];

namespace {
struct TableInit {
  TableInit() {
    for (auto& h : McrOpcodeTable) h = mDefault;
    InstallControlCommands();
    InstallMathCommands();
    InstallMoveCommands();
    InstallStringCommands();
    InstallTimerCommands();
    if (InstallFileCommands) InstallFileCommands();
    if (InstallPanelCommands) InstallPanelCommands();
    if (InstallSysCommands) InstallSysCommands();
  }
} gTableInit;
}  // namespace

uint32_t McrAddrToCell(const McrContext* c, const uint8_t* a) {
  return (a && c->codeLo && a >= c->codeLo) ? uint32_t(a - c->codeLo) : 0xFFFFFFFFu;
}

const uint8_t* McrCellToAddr(const McrContext* c, uint32_t cell) {
  if (!c->codeLo || cell == 0xFFFFFFFFu || cell > size_t(c->codeHi - c->codeLo)) return nullptr;
  return c->codeLo + cell;
}

namespace {
std::atomic<const uint8_t*> gRegionLo{nullptr}, gRegionHi{nullptr};
}  // namespace

void SetMcrCodeRegion(const uint8_t* lo, const uint8_t* hi) {
  gRegionHi.store(hi, std::memory_order_release);
  gRegionLo.store(lo, std::memory_order_release);
}

void SetMcrCodeBounds(McrContext* c, const uint8_t* lo, const uint8_t* hi) {
  if (!lo && gRegionLo.load(std::memory_order_acquire)) {
    lo = gRegionLo.load(std::memory_order_acquire);
    hi = gRegionHi.load(std::memory_order_acquire);
  }
  if (!lo) {
    const kq3::LeView body = CurrentProjectMem().Body();
    lo = body.data();
    hi = lo ? lo + body.size() : nullptr;
  }
  c->codeLo = lo;
  c->codeHi = hi;
}

void InitMcrContext(McrContext* c, const uint8_t* start, const uint8_t* base, const uint8_t* subMacros,
                    void* owner, uint8_t slot, uint32_t steps) {
  std::memset(static_cast<void*>(c), 0, sizeof *c);
  c->start = c->resume = start;
  c->stackIndex = -1;
  c->stepsPerSlice = steps;
  c->oneShot = 1;
  c->subMacroTable = subMacros;
  c->base = base;
  c->owner = owner;
  c->screen = owner ? static_cast<McrReq*>(owner)->requester : nullptr;
  c->request.replySlot = slot;
  c->request.data = c->data;
  SetMcrCodeBounds(c, nullptr, nullptr);
}

McrContext* CurMcrCtx() { return gCur; }
const uint8_t* CurMcrCmd() { return gCmd; }

uint8_t CmdU8(size_t off) { return gCur && InCode(gCur, gCmd + off, 1) ? gCmd[off] : 0; }
uint16_t CmdU16(size_t off) { return uint16_t(CmdU8(off) | CmdU8(off + 1) << 8); }
uint32_t CmdU32(size_t off) { return CmdU16(off) | uint32_t(CmdU16(off + 2)) << 16; }
int32_t CmdS32(size_t off) { return int32_t(CmdU32(off)); }
const uint8_t* CmdNext(size_t len) { return gCmd + len; }
const uint8_t* CmdJump(int32_t offset) {
  // Computed as an integer: a project's offset may point anywhere, the slice checks it.
  return reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(gCmd) + uintptr_t(intptr_t(offset)));
}

void McrNoteBounds() {
  McrContext* c = gCur;
  if (c && c->boundsNoted) return;
  if (c) c->boundsNoted = 1;
  WriteEngineRunLog(u"macro operand outside its area: read as 0, write dropped");
}

void McrIllegalState(const char16_t* caption) {
  ShowWarning(u"Error - illegal macro processor state", caption);
  if (gCur) gCur->state = MCR_STATE_ERROR;
}

bool McrPush(uint32_t v) {
  McrContext* c = gCur;
  if (c->stackIndex + 1 >= MCR_STACK_ENTRIES) {
    ShowWarning(u"Error - stack overflows", u"mPush");
    return false;
  }
  c->stack[++c->stackIndex] = v;
  return true;
}

bool McrPop(uint32_t* v) {
  McrContext* c = gCur;
  if (c->stackIndex < 0) {
    ShowWarning(u"Error - stack underflows", u"mPop");
    *v = 0;
    return false;
  }
  *v = c->stack[c->stackIndex--];
  return true;
}

const uint8_t* mDefault() {
  ShowMsgBox(u"Error - unrecognized macro command", u"mDefault", 0x30);
  gCur->state = MCR_STATE_ERROR;
  gCur->errorCode = 3;
  return nullptr;
}

void RunMacroSlice(McrContext* c) {
  McrContext* const outerCtx = gCur;
  const uint8_t* const outerCmd = gCmd;
  gCur = c;
  gCmd = c->resume;
  uint32_t steps = 0;
  while (gCmd) {
    if (!InCode(c, gCmd, 2)) {
      // The project sent the macro outside its code.
      c->state = MCR_STATE_ERROR;
      c->errorCode = 3;
      break;
    }
    const uint16_t op = CmdU16(0);
    const uint8_t* next = op < MCR_OPCODES ? McrOpcodeTable[op]() : mDefault();
    const uint8_t s = c->state;
    if (s != MCR_STATE_RUN) {
      if (s == 1 || s == 2 || s == 3 || s == 7 || s == 8 || s == 9) c->resume = next;
      break;
    }
    if (!next) {
      // No next command and no final state: the macro ends with an error.
      c->state = MCR_STATE_ERROR;
      break;
    }
    if (++steps >= c->stepsPerSlice) {
      c->state = MCR_STATE_SLICE_END;
      c->resume = next;
      break;
    }
    gCmd = next;
  }
  gCur = outerCtx;
  gCmd = outerCmd;
}

void RunMacroSlice_Locked(McrContext* c) {
  LockMacro();
  RunMacroSlice(c);
  UnlockMacro();
}

int TryRunMacroSlice(McrContext* c) {
  if (!TryLockMacro()) return 0;
  RunMacroSlice(c);
  UnlockMacro();
  return 1;
}
