// Macro commands that act on the panel itself: the clock, window screens opened and closed by
// macros, programs started on the host, and the small service commands (sounds, operand
// addresses, keypad text and veto, the stop of the application, the operation-log clear).
#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/keypad_input.h"
#include "engine/core/msg_post.h"
#include "engine/core/neighbours.h"
#include "engine/core/os_layer.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/core/scr_command.h"
#include "engine/core/scr_records.h"
#include "engine/core/sys_area.h"
#include "engine/macro/mcr.h"
#include "engine/macro/mcr_file.h"
#include "engine/text/panel_time.h"
#include "engine/text/panel_time_clock.h"
#include "kernel_services.h"
#include "msg_id.h"
#include "shell_callbacks.h"

namespace {

constexpr uint16_t kRefused = 65535;
constexpr uint32_t kPanelRetryMs = 30;
constexpr size_t kSysKeyCancel = 318;
constexpr size_t kSysClockSecond = 46, kSysClockDay = 50, kSysClockAdjustByte = 87;
constexpr uint16_t kHijriYearBase = 1378;
// The host's path limit of the launch services, terminator not counted.
constexpr size_t kRunPathChars = 259;

using Opnd = McrOpnd;
Opnd At(size_t kindByte, size_t modOff) { return McrOpndAt(kindByte, modOff); }
uint16_t W(const Opnd& o) { return McrOpndW(o); }
void SetW(const Opnd& o, uint16_t v) { SetMcrOpndW(o, v); }
McrSpan Span(const Opnd& o) { return McrOpndSpan(o); }

void StopBox(const char16_t* text, const char16_t* caption) {
  ShowMsgBox(text, caption, 0x10);
  CurMcrCtx()->state = MCR_STATE_ERROR;
}
void WarnBox(const char16_t* text, const char16_t* caption) { ShowMsgBox(text, caption, 0x30); }

// ---- Clock ----------------------------------------------------------------------------------------
uint32_t ModelId() {
  const auto* mi = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_MODEL_INFO]);
  uint32_t id = 0;
  if (mi) std::memcpy(&id, mi, sizeof id);
  return id;
}

int16_t ClockAdjustment(uint8_t raw) {
  const uint32_t model = ModelId();
  if (model == 175 || model == 216) {
    const int mag = raw & 0x1F;
    return int16_t((raw & 0x20) ? mag : -(mag / 2));
  }
  return int16_t(raw <= 63 ? raw : raw - 128);
}

const uint8_t* mGetRTC() {
  uint16_t rec[8];
  for (size_t i = 0; i < 3; ++i) rec[i] = ReadSysWord(kSysClockSecond + i);
  rec[3] = uint16_t(ClockAdjustment(ReadSysByte(kSysClockAdjustByte)));
  rec[4] = uint16_t(ReadSysWord(kSysClockDay) + 1);
  rec[5] = uint16_t(ReadSysWord(kSysClockDay + 1) + 1);
  rec[6] = uint16_t(ReadSysWord(kSysClockDay + 2) + (GetCalendarFlag() ? kHijriYearBase : 0));
  rec[7] = ReadSysWord(kSysClockDay + 3);
  const Opnd dst = At(2, 4);
  WriteMcrOperandBlock(dst.kind, dst.mod, dst.addr, rec, sizeof rec);
  return CmdNext(12);
}

const uint8_t* mSetRTC() {
  const McrSpan s = Span(At(2, 4));
  if (!s.cell) {
    StopBox(u"Error - invalid parA", u"mSetRTC");
    return CmdNext(12);
  }
  // Cells past the area read as 0: such a record names no valid date.
  uint16_t rec[8] = {};
  std::memcpy(rec, s.cell, std::min<size_t>(8, s.left) * 2);
  if (!GetCalendarFlag() &&
      (rec[0] > 59 || rec[1] > 59 || rec[2] > 23 || CheckDate(rec[4], rec[5], rec[6] + 2000u) != 0))
    return CmdNext(12);
  SetOsClock(rec);
  return CmdNext(12);
}

// ---- Window screens -------------------------------------------------------------------------------
const uint8_t* mOpenWS() {
  McrContext* c = CurMcrCtx();
  const uint16_t n = W(At(2, 4));
  const uint8_t* cfg = FindScrConfigForQuery(n);
  const uint16_t kind = cfg ? ScrCfg(cfg).U16<scfg::kKind>() : 0;
  if (kind != SCR_KIND_TITLED && kind != SCR_KIND_FRAMED) {
    WarnBox(u"Error - opening non-window screen not allowed", u"mOpenWS");
    return CmdNext(12);
  }
  const uint32_t op = Panel().closeReqCode;
  if (IsScrOpen(n) || op == 9 || op == 11) return CmdNext(12);
  // A synchronous run cannot wait for the window, and its context (that holds the message)
  // ends with the run: PanelTask would give back a freed record.
  if (c->request.replySlot == MCR_SLOT_SYNC || c->request.replySlot == MCR_SLOT_CMD) return CmdNext(12);
  void* rec = c->data;
  std::memset(rec, 0, 3 * sizeof(uintptr_t));
  MsgWord(rec, 0) = MSG_OPEN_WS_BY_MCR;
  SetMsgU16(rec, 4, n);
  MsgWord(rec, 2) = reinterpret_cast<uintptr_t>(c);
  ReturnMcrReq(rec);
  c->state = MCR_STATE_WAIT_WINDOW;
  return CmdNext(12);
}

const uint8_t* mCloseWS() {
  McrContext* c = CurMcrCtx();
  auto* req = static_cast<McrCycleReq*>(c->owner);
  if (!req || req->code != MCR_REQ_SCR_CYCLE) {
    WarnBox(u"Error - the macro command is not in a cycle macro", u"mCloseWS");
    return CmdNext(4);
  }
  const auto* scr = static_cast<const ScrRec*>(req->screen);
  if (!scr || scr->slot == 0) {
    WarnBox(u"Error - could not close the normal screen", u"mCloseWS");
    return CmdNext(4);
  }
  // The request's words 1-2 become the close message: {MSG_CLOSE_WS, the window's record}.
  req->unused = MSG_CLOSE_WS;
  PostMsgRetry(PANEL_TASK_ID, &req->unused, kPanelRetryMs);
  c->state = MCR_STATE_ERROR;
  return CmdNext(4);
}

// ---- Programs -------------------------------------------------------------------------------------
// The one record through which a waiting run hears of its program's end (native words; the
// launcher reads words 1, 3 and 4).
enum RunWaitWord : size_t { RW_MSG_ID = 0, RW_CONTEXT = 2, RW_REQUEST = 5, RW_BUSY = 6, RW_WORDS = 7 };
static_assert(RW_CONTEXT != LR_REPLY_SLOT && RW_CONTEXT != LR_WAIT_RESULT && RW_CONTEXT != LR_PROCESS);
static_assert(RW_REQUEST >= LR_WORD_COUNT);
uintptr_t gRunWait[RW_WORDS] = {MSG_PROGRAM_ENDED, MACRO_TASK_ID};

std::atomic_ref<uintptr_t> RunWaitBusy() { return std::atomic_ref<uintptr_t>(gRunWait[RW_BUSY]); }

// The 8-bit path up to its NUL (at most kRunPathChars) as UTF-16 of the system code page.
std::u16string WidePath(const uint8_t* bytes, size_t room) {
  std::string narrow;
  for (size_t i = 0; i < room && i < kRunPathChars && bytes[i]; ++i) narrow.push_back(char(bytes[i]));
  char16_t wide[kRunPathChars + 1];
  return AnsiToWide(wide, kRunPathChars + 1, narrow.c_str()) ? std::u16string(wide) : std::u16string();
}
bool OperandPath(const Opnd& o, std::u16string* out) {
  const McrSpan s = Span(o);
  if (!s.cell) return false;
  *out = WidePath(reinterpret_cast<const uint8_t*>(s.cell), 2 * s.left);
  return true;
}
// The text carried in the record from byte `at` (L bytes).
std::u16string RecordPath(size_t at, uint16_t len) {
  std::string bytes(len, '\0');
  for (size_t i = 0; i < len; ++i) bytes[i] = char(CmdU8(at + i));
  return WidePath(reinterpret_cast<const uint8_t*>(bytes.data()), len);
}
size_t TextRecordLength(size_t head, uint16_t len) { return head + 4 * (len / 4 + 1); }

void ShellExecute(const std::u16string& path) {
  if (auto f = EngineFn<scb::ShellExecuteFile>(Engine.shellExecuteFile)) f(path.c_str());
}

const uint8_t* mRun() {
  std::u16string path;
  if (!OperandPath(At(2, 4), &path)) {
    StopBox(u"Error - invalid parA", u"mRun");
    return CmdNext(12);
  }
  ShellExecute(path);
  return CmdNext(12);
}

const uint8_t* mRunS() {
  const uint16_t len = W(At(2, 4));
  ShellExecute(RecordPath(12, len));
  return CmdNext(TextRecordLength(12, len));
}

const uint8_t* RunAndWait(size_t len, bool inRecord) {
  McrContext* c = CurMcrCtx();
  const Opnd res = At(2, 4);
  if (c->state == MCR_STATE_WAIT_PANEL) {
    SetW(res, uint16_t(gRunWait[LR_WAIT_RESULT]));
    c->state = MCR_STATE_RUN;
    return CmdNext(len);
  }
  if (c->state != MCR_STATE_RUN || RunWaitBusy().load(std::memory_order_acquire)) {
    SetW(res, kRefused);
    return CmdNext(len);
  }
  std::u16string path;
  if (inRecord) {
    path = RecordPath(20, W(At(3, 12)));
  } else if (!OperandPath(At(3, 12), &path)) {
    StopBox(u"Error - invalid parB", u"mRunW");
    return CmdNext(len);
  }
  auto launch = EngineFn<scb::LaunchAndWait>(Engine.launchAndWait);
  gRunWait[RW_CONTEXT] = c->request.replySlot;
  gRunWait[RW_REQUEST] = reinterpret_cast<uintptr_t>(&c->request);
  gRunWait[LR_WAIT_RESULT] = 0;
  // Busy before the launch: the launcher's thread may hand the record back at once.
  RunWaitBusy().store(1, std::memory_order_release);
  if (!launch || !launch(path.c_str(), gRunWait)) {
    RunWaitBusy().store(0, std::memory_order_release);
    SetW(res, kRefused);
    return CmdNext(len);
  }
  c->state = MCR_STATE_WAIT_PANEL;
  return CurMcrCmd();
}

const uint8_t* mRunW() { return RunAndWait(20, false); }
const uint8_t* mRunWS() { return RunAndWait(TextRecordLength(20, W(At(3, 12))), true); }

// ---- Service commands -----------------------------------------------------------------------------
const uint8_t* mPlaySound() {
  PostTableRequestById(W(At(2, 8)), W(At(3, 16)), W(At(4, 24)));
  return CmdNext(32);
}

uintptr_t gStopSound[2] = {MSG_STOP_SOUND, 0};
const uint8_t* mStopSound() {
  PostMsg(SOUND_TASK_ID, gStopSound);
  return CmdNext(4);
}

void PutAddress(uint32_t word) {
  const McrSpan s = Span(At(2, 4));
  if (!s.cell || s.left < 2) return;
  s.cell[0] = uint16_t(word);
  s.cell[1] = uint16_t(word >> 16);
}
const uint8_t* mGetAddrW() {
  PutAddress(CmdU32(16));
  return CmdNext(20);
}
const uint8_t* mGetAddrB() {
  const uint32_t bit = CmdU8(14);
  PutAddress(CmdU32(16) | ((bit | 0x80u) & 0xFF) << 24);
  return CmdNext(20);
}

const uint8_t* mSetKeyCancel() {
  WriteSysWord(kSysKeyCancel, W(At(2, 4)));
  return CmdNext(12);
}

const uint8_t* mSetInputText() {
  const McrSpan s = Span(At(2, 4));
  uint8_t text[INPUT_TEXT_MAX + 1] = {};
  size_t n = 0;
  if (s.cell) {
    const auto* b = reinterpret_cast<const uint8_t*>(s.cell);
    // Cut to the buffer's room and to the operand's area.
    while (n < INPUT_TEXT_MAX && n < 2 * s.left && b[n]) {
      text[n] = b[n];
      ++n;
    }
  }
  WriteSysByte(SYS_INPUT_BUF, 0);
  WriteSysBytes(SYS_INPUT_BUF + 2, text, n + 1);
  KeypadInput& k = Keypad();
  k.length = int(n);
  k.changed = 1;
  return CmdNext(12);
}

const uint8_t* mStopRun() {
  if (W(At(2, 4)) == 0)
    if (auto f = EngineFn<scb::PostStopApplication>(Engine.postStopApplication)) f();
  CurMcrCtx()->state = MCR_STATE_DONE;
  return CmdNext(12);
}

const uint8_t* mClearOpLog() {
  PostLogCleared(64);
  return CmdNext(4);
}

}  // namespace

// ---- Shared with the scheduler and the device commands ---------------------------------------------
uint8_t TakeRunWaitReply(void* rec, McrLinkReq** req) {
  if (rec != gRunWait) return 255;
  *req = reinterpret_cast<McrLinkReq*>(gRunWait[RW_REQUEST]);
  RunWaitBusy().store(0, std::memory_order_release);
  return uint8_t(gRunWait[RW_CONTEXT]);
}

bool McrStopRequested() {
  uintptr_t e = Engine.macroExitReq;
  switch (McrRunningTask()) {
    case 0: e = reinterpret_cast<uintptr_t>(MainTaskCfg.words.exitReq); break;
    case 1: e = Engine.panelExitReq; break;
    default: break;
  }
  auto* ev = reinterpret_cast<plat::Event*>(e);
  return ev && ev->IsSet();  // never cleared: the task's own loop must still see the stop
}

void PostLogCleared(uint16_t kind) {
  // One notice per running task: a wait that ended on a stop request may leave its record
  // with PanelTask, and the next one must not overwrite it while it is queued.
  alignas(uintptr_t) static uint8_t records[3][2 * sizeof(uintptr_t)];
  const uint32_t task = McrRunningTask();
  void* rec = records[task < 3 ? task : 2];
  if (LoadMsgFlag(rec, 6)) return;
  MsgWord(rec, 0) = MSG_LOG_CLEARED;
  SetMsgU16(rec, 4, kind);
  StoreMsgFlag(rec, 6, 1);
  // On PanelTask's own thread nothing else would serve the queue: the handler runs here.
  if (task == 1) {
    WindowScrCommand(rec);
    StoreMsgFlag(rec, 6, 0);
    return;
  }
  while (!PostMsg(PANEL_TASK_ID, rec)) {
    if (McrStopRequested()) {
      StoreMsgFlag(rec, 6, 0);
      return;
    }
    PostSleep(kPanelRetryMs);
  }
  while (LoadMsgFlag(rec, 6) && !McrStopRequested()) PostSleep(10);
}

void InstallPanelCommands() {
  McrHandler* t = McrOpcodeTable;
  t[219] = mGetRTC;
  t[220] = mSetRTC;
  t[221] = mOpenWS;
  t[222] = mCloseWS;
  t[299] = mRun;
  t[300] = mRunS;
  t[301] = mRunW;
  t[302] = mRunWS;
  t[189] = mPlaySound;
  t[190] = mStopSound;
  t[191] = mGetAddrW;
  t[183] = mGetAddrB;
  t[228] = mSetKeyCancel;
  t[229] = mSetInputText;
  t[255] = mStopRun;
  t[327] = mClearOpLog;
  InstallDeviceCommands();
}
