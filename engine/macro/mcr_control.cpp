// Control flow, stack and screen commands: jumps, compares, CALL/RET, FOR/NEXT, END, stations,
// and the screen open, window close and text-out requests to PanelTask.
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/msg_post.h"
#include "engine/core/neighbours.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/core/scr_command.h"
#include "engine/core/scr_records.h"
#include "engine/core/station_cmd.h"
#include "engine/macro/mcr.h"
#include "msg_id.h"
#include "engine/core/local_device_waiting.h"
#include "platform/time.h"
#include "task_binding.h"

namespace {

constexpr uint32_t kRetryMs = 50;

// Operand n of a layout: kind byte, modifier and address offsets.
struct Opnd {
  uint8_t kind;
  uint32_t mod, addr;
};
// The readers give 0 outside the code, so a command cut off at its end yields zero fields instead
// of stray memory.
Opnd At(size_t kindByte, size_t modOff) { return {CmdU8(kindByte), CmdU32(modOff), CmdU32(modOff + 4)}; }
uint16_t W(const Opnd& o) { return GetMcrOperandW(o.kind, o.mod, o.addr); }
uint32_t DW(const Opnd& o) { return GetMcrOperandDW(o.kind, o.mod, o.addr); }
// Takes the 32 bits as a float's bit pattern; it does not convert an integer value.
float F(const Opnd& o) {
  const uint32_t v = DW(o);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

// Compare and jump: offset at 8, operand 1 at 16 (kind 3), operand 2 at 24 (kind 4).
template <typename Cmp>
const uint8_t* CmpJump(Cmp cmp) {
  const Opnd a = At(3, 16), b = At(4, 24);
  // The offset counts from this command's own start, not from the one after it. Not jumping steps
  // over the 32 bytes of the command.
  return cmp(a, b) ? CmdJump(CmdS32(8)) : CmdNext(32);
}

// T decides the signedness: 0xFFFF compared with 1 is smaller as int16_t (-1) and greater as
// uint16_t (65535).
#define CMP16(name, T, op) \
  const uint8_t* name() { return CmpJump([](const Opnd& a, const Opnd& b) { return T(W(a)) op T(W(b)); }); }
#define CMP32(name, T, op) \
  const uint8_t* name() { return CmpJump([](const Opnd& a, const Opnd& b) { return T(DW(a)) op T(DW(b)); }); }
// By the float comparison rules a NaN operand fails all of these tests except not-equal.
#define CMPF(name, op) \
  const uint8_t* name() { return CmpJump([](const Opnd& a, const Opnd& b) { return F(a) op F(b); }); }

CMP16(mJE16, uint16_t, ==) CMP32(mJE32, uint32_t, ==) CMPF(mJEF, ==)
CMP16(mJNE16, uint16_t, !=) CMP32(mJNE32, uint32_t, !=) CMPF(mJNEF, !=)
CMP16(mJGS16, int16_t, >) CMP16(mJGU16, uint16_t, >) CMP32(mJGS32, int32_t, >) CMP32(mJGU32, uint32_t, >) CMPF(mJGF, >)
CMP16(mJGES16, int16_t, >=) CMP16(mJGEU16, uint16_t, >=) CMP32(mJGES32, int32_t, >=) CMP32(mJGEU32, uint32_t, >=)
CMPF(mJGEF, >=)
CMP16(mJLS16, int16_t, <) CMP16(mJLU16, uint16_t, <) CMP32(mJLS32, int32_t, <) CMP32(mJLU32, uint32_t, <) CMPF(mJLF, <)
CMP16(mJLES16, int16_t, <=) CMP16(mJLEU16, uint16_t, <=) CMP32(mJLES32, int32_t, <=) CMP32(mJLEU32, uint32_t, <=)
CMPF(mJLEF, <=)

const uint8_t* mJAnd16() { return CmpJump([](const Opnd& a, const Opnd& b) { return (W(a) & W(b)) != 0; }); }
const uint8_t* mJAnd32() { return CmpJump([](const Opnd& a, const Opnd& b) { return (DW(a) & DW(b)) != 0; }); }
const uint8_t* mJNAnd16() { return CmpJump([](const Opnd& a, const Opnd& b) { return (W(a) & W(b)) == 0; }); }
const uint8_t* mJNAnd32() { return CmpJump([](const Opnd& a, const Opnd& b) { return (DW(a) & DW(b)) == 0; }); }

// This layout is shorter than CmpJump's: the offset is at 4, the operand's words are at 12, and
// the length is 20.
const uint8_t* BitJump(int want) {
  const Opnd o = At(3, 12);
  return GetMcrOperandBit(o.kind, o.mod, o.addr) == want ? CmdJump(CmdS32(4)) : CmdNext(20);
}
const uint8_t* mJBitOn() { return BitJump(1); }
const uint8_t* mJBitOff() { return BitJump(0); }

const uint8_t* mJmp() { return CmdJump(CmdS32(4)); }
const uint8_t* mNop12() { return CmdNext(12); }
const uint8_t* mNop20() { return CmdNext(20); }
// Returns no next command and leaves the state alone, unlike mStopError and mEnd, which set it.
const uint8_t* mReserved() { return nullptr; }

// Pushes a frame of two cells, the return address and then the marker on top, which is the order
// mRet unwinds.
const uint8_t* mCall() {
  McrContext* c = CurMcrCtx();
  const uint32_t n = CmdU32(4);
  // A full stack would hold half a frame that RET misreads: the macro ends here.
  if (!McrPush(McrAddrToCell(c, CmdNext(12)))) {
    c->state = MCR_STATE_ERROR;
    return nullptr;
  }
  if (!McrPush(MCR_FRAME_MARKER)) {
    // Takes back the return address pushed just before, so no half frame remains.
    --c->stackIndex;
    c->state = MCR_STATE_ERROR;
    return nullptr;
  }
  // Table entries are 12 bytes apart and begin with a 4-byte code offset: sub-macro 2 is read at
  // byte 24. A context without a table ends up in the error branch.
  const uint8_t* entry = c->subMacroTable ? c->subMacroTable + size_t(n) * 12 : nullptr;
  // The entry is project data: read only when it lies in the code.
  if (!entry || n > 0x0FFFFFFF || entry < c->codeLo || entry > c->codeHi || c->codeHi - entry < 4) {
    c->state = MCR_STATE_ERROR;
    c->errorCode = 3;
    return nullptr;
  }
  uint32_t off;
  std::memcpy(&off, entry, 4);
  // The offset counts from base, not from the table or this command. The sum is done on integers
  // because the result may lie outside the code, which ends the macro.
  return reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(c->base) + off);
}

// Drops whatever lies above the marker, such as the count of a FOR loop left early, then pops the
// return address. Loop counts are kept to 16 bits, so they can never be mistaken for the marker.
const uint8_t* mRet() {
  McrContext* c = CurMcrCtx();
  uint32_t v = 0;
  while (c->stackIndex >= 0) {
    v = c->stack[c->stackIndex--];
    if (v == MCR_FRAME_MARKER) {
      uint32_t back;
      if (!McrPop(&back)) return nullptr;
      return McrCellToAddr(c, back);
    }
  }
  // No marker was found and the stack is now empty, so this pop is bound to fail.
  McrPop(&v);  // the underflow box
  return nullptr;
}

const uint8_t* mFor() {
  const Opnd o = At(3, 12);
  const uint16_t count = W(o);
  // A zero count jumps past the loop, so the body does not run even once.
  if (count == 0) return CmdJump(CmdS32(4));
  McrPush(count);
  return CmdNext(20);
}

// The stack holds the true count, so a body that writes to the loop's operand does not change the
// number of passes. The remaining count is copied to that operand before each repeat: FOR 3 shows
// the body 3, 2, 1, and the operand stays at 1 afterwards.
const uint8_t* mNext() {
  McrContext* c = CurMcrCtx();
  uint32_t count = 0;
  // An empty stack would count 65535 passes: the loop ends instead.
  if (!McrPop(&count)) return CmdNext(12);
  count = (count - 1) & 0xFFFF;
  if (count == 0) return CmdNext(12);
  const uint8_t* body = CmdJump(CmdS32(4));
  // The jump lands on the first command of the body, directly behind the 20-byte FOR, so stepping
  // back 20 bytes finds the FOR itself.
  const uint8_t* head = reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(body) - 20);
  if (head >= c->codeLo && head <= c->codeHi && c->codeHi - head >= 20) {
    uint32_t mod, addr;
    // Read directly, at the offsets mFor uses, because the Cmd readers see only the current
    // command, which is the NEXT. If the FOR lies outside the code, the loop still repeats but its
    // operand is not updated.
    std::memcpy(&mod, head + 12, 4);
    std::memcpy(&addr, head + 16, 4);
    SetMcrOperandW(head[3], mod, addr, uint16_t(count));
  }
  // Reuses the cell popped above, so this push cannot overflow the stack.
  McrPush(count);
  return body;
}

const uint8_t* mStopError() {
  CurMcrCtx()->state = MCR_STATE_ERROR;
  return nullptr;
}
const uint8_t* mEnd() {
  CurMcrCtx()->state = MCR_STATE_DONE;
  return nullptr;
}

const uint8_t* mStation() {
  SetStationEnabled(W(At(2, 8)), W(At(3, 16)), W(At(4, 24)));
  return CmdNext(32);
}
const uint8_t* mStationStatus() {
  const Opnd dst = At(2, 8);
  // The first operand receives the result; the other two are the arguments of the query.
  SetMcrOperandW(dst.kind, dst.mod, dst.addr, GetStationStatus(W(At(3, 16)), W(At(4, 24))));
  return CmdNext(32);
}

// Returns a zeroed block, or null when there is no allocator or no memory. The zeroing matters:
// message words a caller does not set, such as the context to resume, must read as 0.
void* PoolBlock(size_t bytes) {
  void* p = KernelServices.getMem ? KernelServices.getMem(uint32_t(bytes)) : nullptr;
  if (p) std::memset(p, 0, bytes);
  return p;
}

intptr_t ReqCode(const McrContext* c) { return c->owner ? static_cast<const McrReq*>(c->owner)->code : 0; }
// Runs with these codes do not wait in mCloseWnd; their record goes into a pool block instead of
// the context's buffer.
bool IsFirstPriorityCode(intptr_t code) {
  return code == 12 || code == 21 || code == 22 || code == 31 || code == 60 || code == 63;
}

// Posts to PanelTask until accepted; a synchronous screen run is PanelTask itself, so it serves
// its own queue once before posting again.
void PostToPanel(void* rec, bool onPanelThread) {
  if (PostMsg(PANEL_TASK_ID, rec) == 1) return;
  if (onPanelThread) CollectPendingMsgs(0, -1, nullptr, 0);
  PostMsgRetry(PANEL_TASK_ID, rec, kRetryMs);
}

// Runs in two passes. The first posts the request, sets a wait state and returns its own address;
// when the command is entered again, the state is no longer RUN, so it restores RUN and moves on.
const uint8_t* mOpenScr() {
  McrContext* c = CurMcrCtx();
  if (c->state != MCR_STATE_RUN) {
    c->state = MCR_STATE_RUN;
    return CmdNext(32);
  }
  const uint16_t n = W(At(2, 8));
  const uint16_t x = W(At(3, 16)), y = W(At(4, 24));
  const ScrRec* base = GetScrRecBySlot(0);
  // Nothing is posted when the screen is already the base screen or open, so the macro does not
  // wait.
  if ((base && base->number == n) || IsScrOpen(n)) return CmdNext(32);
  const intptr_t code = ReqCode(c);
  // The number of the screen this macro belongs to, taken from the request or the context's
  // screen; 0 means none, and then the open never counts as replacing it.
  uint16_t own = 0;
  if (code == MCR_REQ_SCR_OPEN) {
    own = static_cast<const McrReq*>(c->owner)->screen;
  } else if (c->screen) {
    own = static_cast<const ScrRec*>(c->screen)->number;
  }
  if (!FindScrConfig(n)) return CmdNext(32);
  const bool replaces = own && GetScrKind(own) == SCR_KIND_BASE && GetScrKind(n) == SCR_KIND_BASE;
  // When a base screen's macro opens another base screen, the run ends here, so the record cannot
  // stay in the context and takes a pool block. Otherwise the context's own buffer serves, as the
  // macro waits and leaves it untouched.
  void* rec = replaces ? PoolBlock(4 * sizeof(uintptr_t)) : static_cast<void*>(c->data);
  if (!rec) return CmdNext(32);
  if (!replaces) std::memset(rec, 0, 4 * sizeof(uintptr_t));
  MsgWord(rec, 0) = MSG_OPEN_SCR;
  SetMsgU16(rec, 4, n);
  SetMsgU16(rec, 6, x);
  SetMsgU16(rec, 8, y);
  // Names the context that waits for the reply; 0 when the macro ends and nothing is to be
  // resumed.
  MsgWord(rec, 3) = replaces ? 0 : reinterpret_cast<uintptr_t>(c);
  PostToPanel(rec, c->request.replySlot == MCR_SLOT_CMD);
  if (replaces) {
    c->state = code == MCR_REQ_SCR_CYCLE ? MCR_STATE_ERROR : MCR_STATE_DONE;
    return CmdNext(32);
  }
  c->state = MCR_STATE_WAIT_OPEN_SCR;
  return CurMcrCmd();
}

// Only background runs wait for the window to close, with the same two passes as mOpenScr. All
// others post a pool block and go straight on.
const uint8_t* mCloseWnd() {
  McrContext* c = CurMcrCtx();
  if (c->state != MCR_STATE_RUN) {
    c->state = MCR_STATE_RUN;
    return CmdNext(12);
  }
  const uint16_t n = W(At(2, 4));
  const intptr_t code = ReqCode(c);
  const bool background = !IsFirstPriorityCode(code) && code != MCR_REQ_SYNC_ADDR && code != MCR_REQ_SYNC_SCREEN;
  void* rec = background ? static_cast<void*>(c->data) : PoolBlock(3 * sizeof(uintptr_t));
  if (!rec) return CmdNext(12);
  // Needed for the context's buffer, which still holds the data of earlier commands.
  std::memset(rec, 0, 3 * sizeof(uintptr_t));
  MsgWord(rec, 0) = MSG_CLOSE_WS_BY_MCR;
  SetMsgU16(rec, 4, n);
  // This run is on PanelTask's own thread, so the close is tried by a direct call. Only when that
  // returns 0 is the record queued and the screens redrawn.
  if (code == MCR_REQ_SYNC_SCREEN) {
    MsgByte(rec, 6) = 2;
    MsgByte(rec, 7) = 1;
    if (!WindowScrCommand(rec)) {
      PostMsgRetry(PANEL_TASK_ID, rec, kRetryMs);
      RedrawAllScrs();
    }
    return CmdNext(12);
  }
  // Byte 6 differs by sender: 0 or 3 here, 2 for the synchronous screen run above, 1 in
  // PostCloseWindow8042.
  MsgByte(rec, 6) = code == MCR_REQ_SYNC_ADDR ? 3 : 0;
  if (background) MsgWord(rec, 2) = reinterpret_cast<uintptr_t>(c);
  PostMsgRetry(PANEL_TASK_ID, rec, kRetryMs);
  if (!background) return CmdNext(12);
  c->state = MCR_STATE_WAIT_CLOSE_SCR;
  return CurMcrCmd();
}

const uint8_t* mTextOut() {
  const Opnd k = At(2, 4), v = At(3, 12);
  const uint16_t kind = W(k);
  void* rec = PoolBlock(3 * sizeof(uintptr_t));
  if (!rec) return CmdNext(20);
  MsgWord(rec, 0) = MSG_TEXT_OUT_260;
  MsgWord(rec, 1) = kind;
  // Kind 1 sends the second operand's value; other kinds send the address of its cell, which is
  // null if the operand has none.
  MsgWord(rec, 2) = kind == 1 ? W(v) : reinterpret_cast<uintptr_t>(GetMcrOperandWordPtr(v.kind, uint16_t(v.mod), v.addr));
  PostMsgRetry(PANEL_TASK_ID, rec, 30);
  return CmdNext(20);
}

// The one close request of window 8042; PanelTask clears its in-use byte.
alignas(uintptr_t) uint8_t gClose8042[3 * sizeof(uintptr_t)];

}  // namespace

void InstallControlCommands() {
  McrHandler* t = McrOpcodeTable;
  t[61] = mOpenScr;
  t[62] = mCloseWnd;
  t[63] = mTextOut;
  t[85] = mNop12;
  t[86] = mNop20;
  t[141] = mJmp;
  // Equality does not depend on the sign, so the signed and unsigned opcodes share one handler.
  t[144] = t[145] = mJE16;
  t[146] = t[147] = mJE32;
  t[148] = mJEF;
  t[152] = t[153] = mJNE16;
  t[154] = t[155] = mJNE32;
  t[156] = mJNEF;
  // The order within these arrays is the opcode order: signed 16, unsigned 16, signed 32, unsigned
  // 32, float. Opcode 171 is 168 + 3 and so gets mJGEU32.
  const McrHandler gt[] = {mJGS16, mJGU16, mJGS32, mJGU32, mJGF};
  const McrHandler ge[] = {mJGES16, mJGEU16, mJGES32, mJGEU32, mJGEF};
  const McrHandler lt[] = {mJLS16, mJLU16, mJLS32, mJLU32, mJLF};
  const McrHandler le[] = {mJLES16, mJLEU16, mJLES32, mJLEU32, mJLEF};
  for (int i = 0; i < 5; ++i) {
    t[160 + i] = gt[i];
    t[168 + i] = ge[i];
    t[176 + i] = lt[i];
    t[184 + i] = le[i];
  }
  t[192] = mJAnd16;
  t[193] = mJAnd32;
  t[194] = mJNAnd16;
  t[195] = mJNAnd32;
  t[196] = mJBitOn;
  t[197] = mJBitOff;
  t[198] = mCall;
  t[199] = mRet;
  t[200] = mFor;
  t[201] = mNext;
  t[202] = mStopError;
  // 211 is missing from this run because it has a handler of its own.
  for (int op : {208, 209, 210, 212, 213, 214, 215, 216, 217}) t[op] = mReserved;
  t[211] = mStation;
  t[218] = mEnd;
  t[298] = mStationStatus;
}

void PostOpenWindow8014(uint16_t scr, uint16_t x, int y) {
  // A pool block that PanelTask frees once it has opened the window: no record stays in use.
  void* rec = PoolBlock(4 * sizeof(uintptr_t));
  // Without a block the request is dropped and the caller is not told.
  if (!rec) return;
  MsgWord(rec, 0) = MSG_OPEN_SCR;
  SetMsgU16(rec, 4, scr);
  SetMsgU16(rec, 6, x);
  SetMsgU16(rec, 8, uint16_t(y));
  PostMsgRetry(PANEL_TASK_ID, rec, kRetryMs);
}

void PostCloseWindow8042() {
  // There is a single static record, so the loop below waits in 10 ms sleeps until the previous
  // request has been handled; filling it earlier would overwrite a message still in the queue.
  void* rec = gClose8042;
  while (LoadMsgFlag(rec, 7)) plat::Sleep(10);
  MsgWord(rec, 0) = MSG_CLOSE_WS_BY_MCR;
  SetMsgU16(rec, 4, 8042);
  MsgByte(rec, 6) = 1;
  // Set after the fields are filled but before the post. If it were set after the post, PanelTask
  // could clear it first, and the next call would wait on a flag nobody clears.
  StoreMsgFlag(rec, 7, 1);
  PostMsgRetry(PANEL_TASK_ID, rec, kRetryMs);
}
