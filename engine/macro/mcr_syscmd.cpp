// Opcode 223: one command whose first operand selects the work behind a built-in system
// window's button (file browser, schedules, timing, value coding, users, alarms, events,
// logger stamps, calculator, layout, mail settings). Results go to the command's operands and
// to system words only; a code no table lists does nothing.
#include "engine/macro/mcr_syscmd.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/core/engine_state.h"
#include "engine/core/event_records.h"
#include "engine/core/local_device_waiting.h"
#include "engine/core/msg_post.h"
#include "engine/core/neighbours.h"
#include "engine/core/os_layer.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/core/sys_area.h"
#include "engine/core/sys_windows.h"
#include "engine/core/user_table.h"
#include "engine/history/access/data_set_stats.h"
#include "engine/logging/alarm_display_draw.h"
#include "engine/logging/data_logger.h"
#include "engine/logging/mail_queue.h"
#include "engine/macro/mcr.h"
#include "engine/macro/mcr_calc.h"
#include "engine/macro/mcr_fbrowse.h"
#include "engine/macro/mcr_file.h"
#include "engine/macro/mcr_timers.h"
#include "engine/special/funckey/fk_date.h"
#include "engine/text/bent_path.h"
#include "engine/text/panel_time_clock.h"
#include "engine/text/str_util.h"
#include "kernel_services.h"
#include "mcr_req.h"
#include "msg_id.h"
#include "shell_callbacks.h"

namespace {

constexpr size_t kCmdLen = 32;
constexpr uint32_t kRetryMs = 30, kSleepSliceMs = 30;
constexpr uint16_t kDiffer = 65535;
constexpr size_t kModelTypeByte = 136;

using Opnd = McrOpnd;
Opnd At(size_t kindByte, size_t modOff) { return McrOpndAt(kindByte, modOff); }
Opnd P() { return At(3, 16); }
Opnd Q() { return At(4, 24); }
uint16_t W(const Opnd& o) { return McrOpndW(o); }
void SetW(const Opnd& o, uint16_t v) { SetMcrOpndW(o, v); }
McrSpan Span(const Opnd& o) { return McrOpndSpan(o); }

// An 8-bit text operand as a buffer: its cells and their size in bytes (null when none).
struct TextBuf {
  char* p = nullptr;
  size_t cap = 0;
};
TextBuf Text(const Opnd& o) {
  const McrSpan s = Span(o);
  if (!s.cell || s.left == 0) return {};
  return {reinterpret_cast<char*>(s.cell), 2 * s.left};
}
// The text up to its NUL, never past the operand's area.
std::string TextOf(const TextBuf& t) { return t.p ? std::string(t.p, strnlen(t.p, t.cap)) : std::string(); }

std::string SysText(size_t byte, size_t most) {
  std::string s;
  for (size_t i = 0; i < most; ++i) {
    const char c = char(ReadSysByte(byte + i));
    if (!c) break;
    s.push_back(c);
  }
  return s;
}

void StatusBit(uint16_t bit, bool on) {
  const uint16_t v = ReadSysWord(SW_FB_STATUS);
  WriteSysWord(SW_FB_STATUS, on ? uint16_t(v | bit) : uint16_t(v & ~bit));
}

// MacroTask's sleeps end early on the running task's stop request.
void SleepMs(uint32_t ms) {
  while (ms && !McrStopRequested()) {
    const uint32_t step = std::min(ms, kSleepSliceMs);
    PostSleep(step);
    ms -= step;
  }
}

// 0x63B0: the static record {id} (busy byte 6) to a task's queue. The queue and the id are
// operand values a PLC may write, and a receiver reads whatever its id's record holds: only
// the pairs whose receiver takes a record holding nothing but its id, and clears the busy byte,
// are posted (PanelTask's record-table start, which begins the schedule editing).
uintptr_t gIdRecord[2];

bool IdRecordReceiver(uint16_t queue, uint16_t id) { return queue == PANEL_TASK_ID && id == MSG_RECTAB_INIT; }

void PostIdRecord(uint16_t queue, uint16_t id) {
  if (!IdRecordReceiver(queue, id)) return;
  while (LoadMsgFlag(gIdRecord, 6)) {
    if (McrStopRequested()) return;
    PostSleep(kRetryMs);
  }
  gIdRecord[0] = id;
  StoreMsgFlag(gIdRecord, 6, 1);
  while (!PostMsg(queue, gIdRecord)) {
    if (McrStopRequested()) {
      StoreMsgFlag(gIdRecord, 6, 0);
      return;
    }
    PostSleep(kRetryMs);
  }
}

// ---- Dispatch helpers ---------------------------------------------------------------------------
// The base-screen change of a cycle macro. PanelTask reads the screen number in the word where
// the request carries its sub-macro table; the cycle request inside the screen record has no
// such word, so the change goes in a record of its own.
uintptr_t gChangeBase[5];

bool ChangeBaseFromCycle(uint16_t scr) {
  McrContext* c = CurMcrCtx();
  const auto* req = static_cast<const McrCycleReq*>(c->owner);
  if (!req || intptr_t(req->code) != MCR_REQ_SCR_CYCLE) return false;
  std::memset(gChangeBase, 0, sizeof gChangeBase);
  MsgWord(gChangeBase, 0) = MSG_CHANGE_BASE_SCR;
  SetMsgU16(gChangeBase, 16, scr);
  ReturnMcrReq(gChangeBase);
  c->state = MCR_STATE_ERROR;
  return true;
}

// ---- Group 0x63 ------------------------------------------------------------------------------------
uint32_t gRandState = 1;

void SelectionAfterKind(bool editing) {
  const int kind = FbSelectedKind();
  if (kind < 0) {
    StatusBit(FB_ST_FOLDER, false);
    if (editing) StatusBit(FB_ST_SELECTED, ReadSysByte(SB_FB_EDITED_NAME) != 0);
  } else if (kind == 0) {
    StatusBit(FB_ST_FOLDER, false);
    StatusBit(FB_ST_SELECTED, !editing);
  } else {
    StatusBit(FB_ST_FOLDER, true);
    StatusBit(FB_ST_SELECTED, editing);
  }
}

bool NameIsUsable(const TextBuf& t) {
  if (!t.p) return false;
  const size_t n = strnlen(t.p, t.cap);
  if (n == t.cap || n > FB_NAME_CHARS) return false;
  std::u16string wide;
  for (size_t i = 0; i < n; ++i) wide.push_back(char16_t(uint8_t(t.p[i])));
  return IsValidFileName(wide) != 0;
}

void Group63(uint16_t code) {
  switch (code) {
    case 0x6350: {
      // Queue 3 has no reader in this system: the notice is logged instead of posted.
      static bool noted = false;
      if (!noted) {
        noted = true;
        WriteEngineRunLog(u"The macro command can only be used in the MAIN macro or a CYCLE macro.");
      }
      break;
    }
    case 0x6357: case 0x6359: {
      const TextBuf out = Text(P()), path = Text(Q());
      if (out.p && path.p) FbBrowseToPath(out.p, out.cap, path.p, path.cap);
      break;
    }
    case 0x6358:
      if (const TextBuf t = Text(P()); t.p) t.p[0] = 0;
      break;
    case 0x6360: StatusBit(FB_ST_OPENED, FbOpenSelectedFolder() == 1); break;
    case 0x6361:
      if (const TextBuf t = Text(P()); t.p) FbReset(t.p, t.cap);
      break;
    case 0x6362:
      if (const TextBuf t = Text(P()); t.p) FbGetSelectedName(t.p, t.cap);
      break;
    case 0x6363: {
      const TextBuf t = Text(P());
      if (!t.p) break;
      FbSelectByName(TextOf(t).c_str());
      const bool none = ReadSysWord(SW_FB_SELECTED) >= 65534 && (ReadSysWord(SW_FB_NAME_RULES) & 0x80);
      StatusBit(FB_ST_SELECTED, !none);
      break;
    }
    case 0x6364: StatusBit(FB_ST_NAME_OK, NameIsUsable(Text(P()))); break;
    case 0x6365:
      StatusBit(FB_ST_SELECTED, ReadSysByte(SB_FB_SAVE_WINDOW) != 0);
      StatusBit(FB_ST_WINDOW_START, true);
      WriteSysWord(SW_FB_WINDOW_93, 0);
      WriteSysByte(SB_FB_EDITED_NAME, 0);
      break;
    case 0x6366: SelectionAfterKind(false); break;
    case 0x6367: SelectionAfterKind(true); break;
    case 0x6368:
      if (const TextBuf t = Text(P()); t.p) StatusBit(FB_ST_TOO_LONG, FbEnterSelected(t.p, t.cap) != 1);
      break;
    case 0x6369: {
      const TextBuf folder = Text(P());
      const McrSpan name = Span(Q());
      if (!folder.p || !name.cell || name.left <= 16) break;
      const std::string f = TextOf(folder);
      const std::string n = TextOf({reinterpret_cast<char*>(name.cell), 2 * name.left});
      name.cell[16] = uint16_t(FbCreateFolder(f.c_str(), n.c_str()));
      break;
    }
    case 0x636A: FbToggleSort(false); break;
    case 0x636B: FbToggleSort(true); break;
    case 0x6370: {
      const TextBuf out = Text(P());
      const std::string src = TextOf(Text(Q()));
      if (out.p) FbComposeFileName(out.p, out.cap, src.c_str());
      break;
    }
    case 0x6372: {
      const size_t len = TextOf(Text(P())).size() + SysText(SB_FB_EDITED_NAME, 2 * FB_PATH_CHARS).size();
      StatusBit(FB_ST_TOO_LONG, len > FB_PATH_CHARS);
      break;
    }
    case 0x6380: SetW(P(), uint16_t(FbStorageRequest())); break;
    case 0x6382: CheckTimePair(); break;
    case 0x6383: FindTimePairEntry(); break;
    case 0x6384: CheckDateReached(); break;
    case 0x6390: SleepMs(W(P())); break;
    case 0x63A0: SetW(Q(), uint16_t(RequestLoginWait(W(P()) & 0xFF))); break;
    case 0x63A1: SysSrand(ReadSysWord32(SW_BCD_TIME)); break;
    case 0x63A2: WriteSysWord32(SW_RAND_RESULT, uint32_t(SysRand()) << 16); break;
    case 0x63A3: SetCalendarFlag(1); break;
    case 0x63A4: {
      const bool hijri = GetCalendarFlag() != 0;
      WriteSysWord(SW_YEAR_RANGE, hijri ? 1379 : 0);
      WriteSysWord(SW_YEAR_RANGE + 1, hijri ? 1477 : 99);
      break;
    }
    case 0x63B0: PostIdRecord(W(P()), W(Q())); break;
    default: break;
  }
}

// ---- Group 0x66 ------------------------------------------------------------------------------------
uintptr_t gDraw230[4];

uint8_t ModelType() {
  const auto* mi = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_MODEL_INFO]);
  return mi ? mi[kModelTypeByte] : 0;
}

void Draw230(uint16_t value) {
  // The record comes back on MacroTask's queue: elsewhere nobody would take it.
  if (McrRunningTask() != 2) return;
  gDraw230[0] = MSG_DRAW_230;
  gDraw230[1] = MACRO_TASK_ID;
  gDraw230[2] = 1;
  gDraw230[3] = value;
  while (!PostMsg(PANEL_TASK_ID, gDraw230)) {
    if (McrStopRequested()) return;
    PostSleep(kRetryMs);
  }
  // Other records on queue 2 meanwhile go back to it.
  for (;;) {
    if (void* m = GetMsg(MACRO_TASK_ID)) {
      if (m == gDraw230) return;
      PostMsgRetry(MACRO_TASK_ID, m, kRetryMs);
    }
    if (McrStopRequested()) return;
    PostSleep(kRetryMs);
  }
}

void Group66(uint16_t code) {
  switch (code) {
    case 0x6619: {
      const uint8_t t = ModelType();
      if (t == 7 || t == 9)
        Draw230(W(P()));
      else
        SleepMs(3000);
      break;
    }
    case 0x6620: SleepMs(5000); break;
    case 0x6623: {
      const uint16_t p = W(P());
      SetW(Q(), (p & 0x8000) ? uint16_t(p & 0x7FFF) : uint16_t(p * 100u));
      break;
    }
    case 0x6624: {
      const uint16_t p = W(P()), q = W(Q());
      SetW(Q(), (q & 0x8000) ? uint16_t(p | 0x8000) : uint16_t(p / 100));
      break;
    }
    case 0x6640: {
      MemStats st{};
      if (KernelServices.getMemStats) KernelServices.getMemStats(&st);
      const uint32_t v[4] = {uint32_t(st.freeBlocks), uint32_t(st.largest), uint32_t(st.smallest),
                             uint32_t(st.totalFree)};
      const Opnd p = P();
      WriteMcrOperandBlock(p.kind, p.mod, p.addr, v, sizeof v);
      break;
    }
    default: break;
  }
}

// ---- Group 0x70 ------------------------------------------------------------------------------------
void Group70(uint16_t code) {
  switch (code) {
    case 0x7000: {
      const McrSpan p = Span(P());
      if (!p.cell || p.left < 2 + sizeof(DataSetCopyRange) / 2) break;
      DataSetCopyRange range;
      std::memcpy(&range, p.cell + 2, sizeof range);
      if (CopyDataSet(p.cell[0], p.cell[1], &range)) {
        SetW(Q(), 0);
        PostNotifyEvent104(p.cell[1]);
      } else {
        SetW(Q(), 0x8000);
      }
      break;
    }
    case 0x7001: {
      const McrSpan p = Span(P());
      uint32_t v = 0;
      if (!p.cell || p.left < 3 || !DataSetStatistic(p.cell[0], p.cell[1], p.cell[2], &v)) break;
      const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
      const Opnd q = Q();
      WriteMcrOperandBlock(q.kind, q.mod, q.addr, bytes, sizeof bytes);
      break;
    }
    case 0x7030: LoadUserTable(); break;
    case 0x7031: EditUserTable(); break;
    case 0x7032: CheckSetupPairUnique(); break;
    case 0x7035: PostAlarmDisplayReq(); break;
    case 0x7040:
      if (auto f = EngineFn<scb::PostStopApplication>(Engine.postStopApplication)) f();
      break;
    case 0x7042: {
      const uint32_t t = TickCount();
      const Opnd p = P();
      WriteMcrOperandBlock(p.kind, p.mod, p.addr, &t, sizeof t);
      break;
    }
    default: break;
  }
}

// ---- Group 0xF0 ------------------------------------------------------------------------------------
constexpr uint8_t Bcd(uint16_t v) { return uint8_t((v / 10) << 4 | (v % 10)); }

uint16_t TwoDigits(const std::string& t, size_t at) {
  uint16_t v = 0;
  for (size_t i = at; i < at + 2 && i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) v = uint16_t(v * 10 + (t[i] - '0'));
  return v;
}

// Two word ranges of the internal word area: 0 equal, 65535 different or outside the area.
uint16_t CompareWords(uint16_t a, uint16_t b, uint16_t bytes) {
  const McrSpan x = GetMcrOperandSpan(0, 0, a), y = GetMcrOperandSpan(0, 0, b);
  const size_t words = (size_t(bytes) + 1) / 2;
  if (!x.cell || !y.cell || x.left < words || y.left < words) return kDiffer;
  return std::memcmp(x.cell, y.cell, bytes) == 0 ? 0 : kDiffer;
}

void GroupF0(uint16_t code) {
  switch (code) {
    case 0xF001: {
      const McrSpan p = Span(P()), q = Span(Q());
      // The builder reads 52 bytes of the source and writes 60 of the destination.
      if (p.cell && q.cell && p.left >= 26 && q.left >= 30)
        AddEventRec(reinterpret_cast<const uint8_t*>(p.cell), reinterpret_cast<uint8_t*>(q.cell));
      break;
    }
    case 0xF002: {
      const McrSpan q = Span(Q());
      if (q.cell && q.left >= 23) RemoveEventRec(uint8_t(W(P())), reinterpret_cast<const uint8_t*>(q.cell));
      break;
    }
    case 0xF005: {
      const uint16_t number = W(P());
      const McrSpan q = Span(Q());
      const uint8_t index = number <= 255 ? DlIndexOfId(uint8_t(number)) : 255;
      if (index != 255 && q.cell && q.left >= 6) SetDlNextStamp(index, q.cell);
      break;
    }
    case 0xF006: case 0xF007: {
      const std::string t = TextOf(Text(P()));
      const McrSpan q = Span(Q());
      if (!q.cell || q.left < 3) break;
      q.cell[0] = TwoDigits(t, 6);
      q.cell[1] = TwoDigits(t, 3);
      q.cell[2] = TwoDigits(t, 0);
      break;
    }
    case 0xF008: {
      const McrSpan p = Span(P());
      if (p.cell && p.left >= 4) p.cell[0] = CompareWords(p.cell[1], p.cell[2], p.cell[3]);
      break;
    }
    default: break;
  }
}

// ---- Last group ------------------------------------------------------------------------------------
constexpr size_t kLayoutItems = 32;

uint32_t Cell32(const uint16_t* cells, size_t byte) {
  uint32_t v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(cells) + byte, 4);
  return v;
}

// 0xF105: up to 32 items laid out in the area; the result block gets a header and the items'
// records from byte 18.
void LayoutItems() {
  const McrSpan p = Span(P()), q = Span(Q());
  if (!p.cell || !q.cell || p.left < 200) return;
  PathElemIn in[kLayoutItems];
  size_t n = 0;
  const uint32_t mask = Cell32(p.cell, 268);
  for (; n < kLayoutItems; ++n) {
    const uint32_t key = Cell32(p.cell, 12 + 4 * n);
    if (key == 0) break;
    const uint32_t k = Cell32(p.cell, 272 + 4 * n);
    in[n].kind = uint16_t(k <= 1 ? k : 2);
    in[n].flags = uint16_t((mask >> n) & 1);
    in[n].a = int32_t(key);
    in[n].b = in[n].kind <= 1 ? int32_t(Cell32(p.cell, 140 + 4 * n)) : 0;
  }
  if (q.left < 9 + 8 * n) return;
  const int32_t width = int16_t(p.cell[2]), height = int16_t(p.cell[3]);
  const int32_t interval = (p.cell[4] & 1) ? std::clamp<int32_t>(p.cell[5], 10, 1000) : 0;
  // The layout writes only the kind and the points: the colours (and the parameters a shape
  // leaves unused) keep what the result area held.
  PathElement out[kLayoutItems];
  std::memcpy(out, reinterpret_cast<const uint8_t*>(q.cell) + 18, n * sizeof(PathElement));
  CalcArcGeometry(8, 8, width - 8, height - 8, int32_t(n), in, out, interval);
  if (p.cell[0] & 1)
    for (size_t i = 0; i < n; ++i) out[i].kind = uint16_t(out[i].kind + 4);
  q.cell[0] = uint16_t(n + 1);
  q.cell[1] = 8;
  q.cell[3] = p.cell[1];
  std::memcpy(reinterpret_cast<uint8_t*>(q.cell) + 18, out, n * sizeof(PathElement));
}

// 0xF10E: the application file named by P, confined like the other macro paths.
void OpenAndRun() {
  const Opnd p = P();
  char16_t wide[MCR_PATH_CHARS];
  char narrow[MCR_PATH_CHARS];
  if (!McrPathText(p.kind, p.mod, p.addr, wide, narrow)) return;
  if (!IsValidPathOpt(wide)) {
    WriteEngineRunLog(u"open-and-run: the application path is refused");
    return;
  }
  if (auto f = EngineFn<scb::PostOpenAndRunApplication>(Engine.postOpenAndRunApplication)) f(narrow);
}

void LastGroup(uint16_t code) {
  switch (code) {
    case 0x001F: CalcHumidityFormula(W(P()), Span(Q())); break;
    case 0xF100: ApplyDateDlgResult(); break;
    case 0xF101: ApplyDateTimeDlgResult(); break;
    case 0xF102: CalcWindowReset(); break;
    case 0xF103: CalcWindowKey(); break;
    case 0xF104: CalcClear(); break;
    case 0xF105: LayoutItems(); break;
    case 0xF106: SendMailFromMacro(); break;
    case 0xF107: LoadMailSettings(); break;
    case 0xF108: MailSettingsToSysWords(); break;
    case 0xF109: SysWordsToMailSettings(); break;
    case 0xF10A: MailAccountToSysWords(); break;
    case 0xF10B: SysWordsToMailAccount(); break;
    case 0xF10C: CutMailAccountEntries(); break;
    case 0xF10D:
      if (auto f = EngineFn<scb::PostStopApplication>(Engine.postStopApplication)) f();
      break;
    case 0xF10E: OpenAndRun(); break;
    default: break;
  }
}

const uint8_t* mSysCommand() {
  const Opnd c = At(2, 8);
  const uint16_t code = GetMcrOperandW(c.kind, c.mod, c.addr);
  if (code == 0x6340) {
    if (ChangeBaseFromCycle(W(P()))) return nullptr;
    return CmdNext(kCmdLen);
  }
  switch (code >> 8) {
    case 0x63: Group63(code); break;
    case 0x66: Group66(code); break;
    case 0x70: Group70(code); break;
    case 0xF0: GroupF0(code); break;
    default: LastGroup(code); break;
  }
  return CmdNext(kCmdLen);
}

}  // namespace

// The stamp of a logger's next sample: tested field by field, each stored once it passed; the
// stamp counts only when all six did.
void SetDlNextStamp(uint8_t index, const uint16_t f[6]) {
  uint8_t time[4], date[4];
  GetDlMacroStamp(index, time, date);
  StoreDlMacroStamp(index, time, date, false);
  struct Step {
    uint16_t value, lo, hi;
    uint8_t* to;
  } steps[] = {{f[5], 0, 99, &date[2]}, {f[4], 1, 12, &date[1]}, {f[3], 1, 31, &date[0]},
               {f[2], 0, 23, &time[2]}, {f[1], 0, 59, &time[1]}, {f[0], 0, 59, &time[0]}};
  bool ok = true;
  for (const Step& s : steps) {
    if (s.value < s.lo || s.value > s.hi) {
      ok = false;
      break;
    }
    *s.to = Bcd(s.value);
  }
  StoreDlMacroStamp(index, time, date, ok);
}

void SysSrand(uint32_t seed) { gRandState = seed; }
uint16_t SysRand() {
  gRandState = gRandState * 214013u + 2531011u;
  return uint16_t((gRandState >> 16) & 0x7FFF);
}

void InstallSysCommands() {
  McrOpcodeTable[223] = mSysCommand;
  InstallDataSetCommands();
}
