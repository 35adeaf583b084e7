// The PLC control block and what hangs off it: command edges, event actions, the screen
// request word, status registers, the panel-action record, recipe transfers and the clock
// write. Everything here runs on MainTask; the records handed to PanelTask carry their own
// pending bytes.
#include "engine/core/plc_ctrl.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/local_device_waiting.h"
#include "engine/core/main_task.h"
#include "engine/core/main_task_tick.h"
#include "engine/core/msg_post.h"
#include "engine/core/neighbours.h"
#include "engine/core/panel_hardware.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/core/panel_timers.h"
#include "engine/core/project_tables.h"
#include "engine/core/rcp_memory.h"
#include "engine/core/req_routing.h"
#include "engine/core/scr_records.h"
#include "engine/core/start_screen.h"
#include "engine/core/sys_area.h"
#include "engine/logging/data_logger.h"
#include "engine/core/touch_routing.h"
#include "engine/logging/alarm_log.h"
#include "engine/text/panel_time_bcd.h"
#include "msg_id.h"
#include "platform/file.h"

// What the control block calls of the logging, file and special subsystems (weak stand-ins
// in neighbours.cpp until their owners land).

namespace {

// SysSettings offsets of the control block.
constexpr size_t kPresent = 384, kLayout = 385, kWords = 388, kOptions = 389, kMask = 390, kCopy = 396,
                 kPollRec = 400, kPollAddr = 404, kCopyAlt = 424, kClearAddr = 456, kClearRec = 504, kScrWord = 508,
                 kPairs = 512;
constexpr size_t kSysRegCfg = 572, kSysRegBytes = 60, kSysRegAddr = 8;
constexpr size_t kUserOptions = 1656;
constexpr size_t kClockWriteFormat = 1537, kClockWriteAddr = 1548, kClockRead = 1596, kClockReadPeriodic = 1598,
                 kClockReadWait = 1601, kClockReadAddr = 1608;
// Project record: where the event-action list lies (an image-base offset; 0: none).
constexpr size_t kRecEventActions = 1892;
constexpr size_t SW_RCP_ENDED = 195, SW_RCP_PERCENT = 196, SW_RCP_RESULT = 197;
constexpr uint16_t kTransferWindow = 8050;
constexpr size_t kTouchSoundByte = 2 * SW_TOUCH_SOUND;

struct CtrlBlock {
  bool present = false;
  uint8_t layout = 0;
  uint16_t words = 0, mask = 0;
  uint16_t* copy = nullptr;
  uint16_t *scr = nullptr, *data = nullptr, *cmd = nullptr, *ev1 = nullptr, *param = nullptr, *ev2 = nullptr,
           *dl = nullptr, *fileName = nullptr, *param3 = nullptr, *rcpRecord = nullptr;
  uint16_t lastCmd = 0, lastEv1 = 0, lastEv2 = 0, lastScr = 0;
  bool clearAfterUse = false, haveClear = false;
  ReqSlot poll{}, clear{};
  uint16_t zero = 0;
};
CtrlBlock gCb;

struct ScrCmdMsg {
  uintptr_t msgId;
  uint16_t screen;
  uint8_t subCode;
  uint8_t pending;  // byte 7: set until the screen command has taken it
};
ScrCmdMsg gScrReq{}, gCmdScr{}, gHandlerScr{}, gWindowCmd{};
uintptr_t gCloseScr[2] = {MSG_CLOSE_SCR, 0};
uintptr_t gCloseWindow[2] = {MSG_CLOSE_SCR, kTransferWindow};
uintptr_t gBuzzer[2] = {MSG_BUZZER_MODE, 0};
uintptr_t gRedraw[6] = {MSG_REDRAW_AREA, 0, 0, 0, 0, 0};
uintptr_t gStopSound[2] = {MSG_STOP_SOUND, 0};
PanelActionRec gAction{};
std::atomic<bool> gEngineRunning{false};
std::atomic<uint32_t> gNameUser{USER_INIT};  // the user whose name register 8 reports (any task)
uint8_t gUserName[42] = {};

// Project macro requests of event handler 1 (code 40, n in word 1; byte 5 busy while queued).
uintptr_t gProjectMacro[4][8] = {};

// Clock requests: 14-byte buffers.
ReqSlot gClockWrite{}, gClockRead{};
uint8_t gClockWriteBuf[14] = {}, gClockReadBuf[14] = {};
bool gClockWritePrepared = false, gClockReadPrepared = false;

// Recipe transfer addresses (a copy with the configured count unless used as it is).
uint8_t gRcpAddr[RCP_BLOCKS][2][dad::kSize] = {};

const uint8_t* Settings() { return reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_SYS_SETTINGS]); }
uint8_t* Image() { return reinterpret_cast<uint8_t*>(MainTaskCfg.words.appImage); }
size_t ImageSize() { return CurrentProjectMem().Image().size(); }

// n bytes of the engine data buffer at off, null outside.
uint8_t* ImageSpan(uint64_t off, uint64_t n) {
  uint8_t* img = Image();
  const uint64_t size = ImageSize();
  if (!img || off > size || n > size - off) return nullptr;
  return img + off;
}

bool StopRequested() { return MainTaskStopRequested(); }

// Posts a static record, retrying every ms; false when the stop request came first (the
// request is left for MainTask's loop).
bool PostUntil(int queue, void* rec, uint32_t ms) {
  while (!PostMsg(queue, rec)) {
    if (StopRequested()) return false;
    PostSleep(ms);
  }
  return true;
}

uint16_t LanguageCount() { return RecordU8(44); }

uint16_t CurrentBaseScreen() {
  ScrRec* r = GetScrRecBySlot(0);
  return r ? std::atomic_ref<uint16_t>(r->number).load(std::memory_order_relaxed) : 0;
}

void RedrawWholeScreen() {
  gRedraw[1] = 0;
  gRedraw[2] = 0;
  gRedraw[3] = static_cast<uintptr_t>(PtrTable.slot[PPT_WINDOW_WIDTH] - 1);
  gRedraw[4] = static_cast<uintptr_t>(PtrTable.slot[PPT_WINDOW_HEIGHT] - 1);
  gRedraw[5] = 0;
  PostMsg(PANEL_TASK_ID, gRedraw);
}

// Language from the PLC: the language register and a redraw; false when out of range.
bool TakeLanguage(uint16_t language) {
  if (language >= LanguageCount()) return false;
  WriteSysWord(SW_LANGUAGE, language);
  RedrawWholeScreen();
  return true;
}

void PostScrCmd(ScrCmdMsg& m, uint16_t screen, uint8_t subCode, uint32_t retryMs) {
  std::atomic_ref<uint8_t> pending(m.pending);
  if (pending.load(std::memory_order_acquire)) return;  // still at PanelTask
  m.msgId = MSG_SCR_CMD;
  m.screen = screen;
  m.subCode = subCode;
  pending.store(1, std::memory_order_release);
  if (retryMs == 0) {
    if (!PostMsg(PANEL_TASK_ID, &m)) pending.store(0, std::memory_order_release);
  } else if (!PostUntil(PANEL_TASK_ID, &m, retryMs)) {
    pending.store(0, std::memory_order_release);
  }
}

// ---- Word pointers ----------------------------------------------------------------------------
uint16_t* WordOfCopy(size_t enableAt) {
  if (!Settings()[enableAt]) return nullptr;
  const uint8_t index = Settings()[enableAt + 1];
  return index < gCb.words ? gCb.copy + index : nullptr;
}
uint16_t* FixedWord(size_t enableAt, uint16_t index) {
  return Settings()[enableAt] && index < gCb.words ? gCb.copy + index : nullptr;
}

// ---- File commands ----------------------------------------------------------------------------
// The file name a PLC gives: 8-bit text in word area 0 from word N, read only inside the
// area, at most 127 characters, a plain file name. Null when any of that does not hold.
const char* PlcFileName(char* out) {
  if (!gCb.fileName) return nullptr;
  const auto* area = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_WORD_AREA0]);
  const uint64_t last = PtrTable.slot[PPT_LAST_WORD_AREA0];
  const uint16_t n = *gCb.fileName;
  if (!area || n >= last) return nullptr;
  const uint64_t bytes = (last + 1 - n) * 2;
  const uint8_t* p = area + 2 * uint64_t(n);
  size_t len = 0;
  while (len < bytes && len < 128 && p[len] != 0) ++len;
  if (len == bytes || len > 127 || len == 0) return nullptr;  // unterminated or over-long
  std::u16string name(p, p + len);
  if (!plat::IsPlainFileName(name)) return nullptr;
  std::memcpy(out, p, len);
  out[len] = 0;
  return out;
}

void FileCommand(uint16_t code) {
  struct Row {
    uint16_t code, kind;
    bool needsP, option, named;
  };
  static constexpr Row kRows[] = {
      {1, 4, true, true, false},    {14, 4, true, false, false},  {2, 5, false, true, false},
      {15, 5, false, false, false}, {3, 6, false, true, false},   {16, 6, false, false, false},
      {4, 2, true, true, false},    {17, 2, true, false, false},  {5, 3, true, false, false},
      {6, 11, true, false, false},  {7, 30, true, false, false},  {19, 30, true, false, false},
      {9, 14, false, true, false},  {18, 14, false, false, false}, {10, 15, true, false, false},
      {11, 16, true, false, false}, {12, 17, true, false, false}, {13, 18, true, false, false},
      {30, 39, true, false, false}, {31, 4, true, false, true},   {32, 5, false, false, true},
      {33, 6, false, false, true},  {34, 2, true, false, true},   {35, 3, true, false, true},
      {39, 14, false, false, true}, {40, 15, true, false, true},  {41, 16, true, false, true},
      {42, 17, true, false, true},  {43, 18, true, false, true},  {60, 39, true, false, true},
  };
  const bool sound = RecordU32(208) != 0;
  switch (code) {
    case 20:
      if (gCb.param && gCb.fileName && sound)
        PostTableRequestById(*gCb.param, *gCb.fileName, gCb.param3 ? *gCb.param3 : 0);
      return;
    case 21:
      if (sound) PostMsg(SOUND_TASK_ID, gStopSound);
      return;
    case 28:
    case 29:
      WriteSysByte(kTouchSoundByte, code == 28 ? 1 : 0);
      CopyTouchSoundSwitch();
      return;
    default: break;
  }
  for (const Row& r : kRows) {
    if (r.code != code) continue;
    if (r.needsP && !gCb.param) return;
    char name[128];
    const char* text = r.named ? PlcFileName(name) : nullptr;
    if (r.named && !text) return;  // no usable name: as an unconfigured name word
    RequestPanelAction(r.kind, r.needsP ? *gCb.param : 0, 0, 1, text, r.option ? 1 : 0, 0, 0, 0, 0);
    return;
  }
}

// ---- Command tables ---------------------------------------------------------------------------
void SelectRcpFromPlc() {
  unsigned b;
  uint16_t rec;
  if (!SelectRcpTarget(1, &b, &rec)) return;
  SetRcpCurBlock(static_cast<uint16_t>(b));
  SetRcpCurRecord(b, rec, false);
  ReportRcpBlock();
}

void FirstLayoutCommand(int bit) {
  const uint16_t data = gCb.data ? *gCb.data : 0;
  switch (bit) {
    case 0:
      if (gCb.data) PostScrCmd(gCmdScr, data, 4, 0);
      break;
    case 1:
      if (gCb.data && TakeLanguage(data) && SysRegEnabled(7)) SetSysReg(7, data);
      break;
    case 2: SelectRcpFromPlc(); break;
    case 3: ReadRcpRecordFromPlc(1); break;
    case 4: WriteRcpRecordToPlc(1); break;
    case 5: ResetAlarmLog(0); break;
    case 6: ClearAlarmCounts(); break;
    case 7:
      gBuzzer[1] = data;
      PostMsg(PANEL_TASK_ID, gBuzzer);
      break;
    case 8: RequestPanelAction(8, data, 0, 0, nullptr, 0, 0, 0, 0, 0); break;
    case 10: BacklightOff(); break;
    // The PLC is trusted to grant a level without a password.
    case 11:
      if (gCb.data && data < 10) SetUserLevel(USER_PLC, data);
      break;
    case 12: PostMsg(PANEL_TASK_ID, gCloseScr); break;
    case 15:
      if (gCb.data) FileCommand(data);
      break;
    default: break;
  }
}

void CompactCommand(int bit) {
  static constexpr uint32_t kMasks[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x20, 0x40, 0x80, 0x01, 0x02, 0x04, 0x08};
  switch (bit) {
    case 0: ResetAlarmLog(0); break;
    case 1: ClearAlarmCounts(); break;
    case 4: WriteRcpRecordToPlc(2); break;
    case 5: {
      RcpBlock& k = RcpBlocks().block[0];
      if (gCb.rcpRecord && k.buf && *gCb.rcpRecord < k.records) {
        SetRcpCurRecord(0, *gCb.rcpRecord, false);
        ReportRcpIndex();
      }
      break;
    }
    case 6: ReadRcpRecordFromPlc(2); break;
    case 7:
      gBuzzer[1] = 0;
      PostMsg(PANEL_TASK_ID, gBuzzer);
      break;
    default:
      if (kMasks[bit]) RunPlcEventActions(kMasks[bit]);
      break;
  }
}

void ScreenChange(uint16_t screen) {
  if (screen != CurrentBaseScreen()) {
    while (std::atomic_ref<uint8_t>(gScrReq.pending).load(std::memory_order_acquire)) {
      if (StopRequested()) return;
      PostSleep(100);
    }
    PostScrCmd(gScrReq, screen, 4, 100);
  }
  if (gCb.clearAfterUse && gCb.haveClear) {
    SendLinkRequest(&gCb.clear, sizeof gCb.zero);
    gCb.lastScr = 0;
  }
}

void ScreenWord() {
  const uint16_t v = *gCb.scr;
  if (v == gCb.lastScr) {
    if (v != 0 && gCb.clearAfterUse && gCb.haveClear) {
      SendLinkRequest(&gCb.clear, sizeof gCb.zero);
      gCb.lastScr = 0;
    }
    return;
  }
  gCb.lastScr = v;
  if (v == 0) return;
  if (gCb.layout == 0) {
    ScreenChange(v);
    return;
  }
  uint16_t screen = v & 0x3FF;
  if (gCb.layout >= 2) screen = static_cast<uint16_t>((v & 0xF) + ((v >> 4) & 0xF) * 10 + ((v >> 8) & 0x3) * 100);
  if (screen) ScreenChange(screen);
  if (const uint16_t lang = (v >> 11) & 7) TakeLanguage(static_cast<uint16_t>(lang - 1));
  if ((v & 0x4000) && !(v & 0x8000)) BacklightOff();
}

void EventWord(uint16_t* word, uint16_t& last, int reg, int shift) {
  if (!word || *word == last) return;
  const uint16_t v = *word;
  const uint16_t rising = v & static_cast<uint16_t>(~last);
  last = v;
  if (SysRegEnabled(reg)) SetSysReg(reg, v);
  if (rising) RunPlcEventActions(uint32_t(rising) << shift);
}

}  // namespace

// ---- Start --------------------------------------------------------------------------------------
void InitPlcCtrlRequests() {
  gCb = CtrlBlock{};
  PtrTable.slot[PPT_PLC_CTRL_WORDS] = 0;
  PtrTable.slot[PPT_LAST_PLC_CTRL_WORD] = 0;
  PtrTable.slot[PPT_DL_CTRL_WORD] = 0;
  gScrReq = gCmdScr = gHandlerScr = gWindowCmd = ScrCmdMsg{};
  const uint8_t* ss = Settings();
  if (!ss || !ss[kPresent]) return;
  const uint16_t words = Sys16(kWords);
  const uint32_t off = Sys32(kCopy) ? Sys32(kCopy) : Sys32(kCopyAlt);
  auto* copy = reinterpret_cast<uint16_t*>(ImageSpan(off, uint64_t(words) * 2));
  if (words == 0 || !copy || reinterpret_cast<uintptr_t>(copy) % 2) {
    WriteEngineRunLog(u"The PLC control block lies outside the data buffer: it is not polled.");
    return;
  }
  gCb.present = true;
  gCb.layout = ss[kLayout];
  gCb.words = words;
  gCb.mask = Sys16(kMask);
  gCb.copy = copy;
  PtrTable.slot[PPT_PLC_CTRL_WORDS] = reinterpret_cast<uintptr_t>(copy);
  PtrTable.slot[PPT_LAST_PLC_CTRL_WORD] = words - 1u;
  gCb.poll.msgId = MSG_PLC_CTRL_POLL;
  gCb.poll.desc = ss + kPollAddr;
  gCb.poll.data = reinterpret_cast<uint8_t*>(copy);
  gCb.clearAfterUse = ss[kOptions] & 1;
  gCb.scr = WordOfCopy(kScrWord);
  if (Sys32(kClearRec)) {
    gCb.haveClear = true;
    gCb.clear.msgId = MSG_SCR_REQ_CLEAR;
    gCb.clear.desc = ss + kClearAddr;
    gCb.clear.data = reinterpret_cast<uint8_t*>(&gCb.zero);
  }
  if (gCb.layout == 0) {
    uint16_t** targets[] = {&gCb.data, &gCb.cmd, &gCb.ev1, &gCb.param, &gCb.ev2, &gCb.dl, &gCb.fileName, &gCb.param3};
    for (size_t i = 0; i < std::size(targets); ++i) *targets[i] = WordOfCopy(kPairs + 4 * i);
    PtrTable.slot[PPT_DL_CTRL_WORD] = reinterpret_cast<uintptr_t>(gCb.dl);
  } else {
    gCb.cmd = FixedWord(kPairs, 1);
    gCb.rcpRecord = FixedWord(kPairs + 16, 5);
  }
  std::memset(copy, 0, size_t(words) * 2);
}

ReqSlot* PlcCtrlPollRequest() { return gCb.present ? &gCb.poll : nullptr; }

int SendPlcCtrlPoll() {
  if (!gCb.present) return 0;
  std::atomic_ref<uint8_t> inFlight(gCb.poll.st.dataType);
  if (inFlight.load(std::memory_order_acquire)) return 0;
  gCb.poll.st.status = 0;
  inFlight.store(1, std::memory_order_release);
  if (SendLinkRequest(&gCb.poll, 2 * size_t(gCb.words))) return 1;
  inFlight.store(0, std::memory_order_release);
  return 0;
}

void ProcPlcCtrlBlock(void* rec) {
  auto* r = static_cast<ReqSlot*>(rec);
  if (!gCb.present || r != &gCb.poll) return;
  std::atomic_ref<uint8_t> inFlight(r->st.dataType);
  if (!ExecObjAction(rec, 1)) {
    inFlight.store(0, std::memory_order_release);
    return;
  }
  if (gCb.cmd) {
    const uint16_t v = *gCb.cmd & gCb.mask;
    if (v != gCb.lastCmd) {
      const uint16_t rising = v & static_cast<uint16_t>(~gCb.lastCmd);
      const uint16_t falling = gCb.lastCmd & static_cast<uint16_t>(~v);
      gCb.lastCmd = v;
      const int echo = gCb.layout == 0 ? 0 : 1;
      if (SysRegEnabled(echo)) SetSysReg(echo, v);
      for (int bit = 0; bit < 16; ++bit)
        if (rising & (1u << bit)) gCb.layout == 0 ? FirstLayoutCommand(bit) : CompactCommand(bit);
      if (falling & 0x80) ClearBuzzerMode();
    }
  }
  if (gCb.layout == 0) {
    EventWord(gCb.ev1, gCb.lastEv1, 1, 0);
    EventWord(gCb.ev2, gCb.lastEv2, 2, 16);
  }
  if (gCb.scr) ScreenWord();
  inFlight.store(0, std::memory_order_release);
}

// ---- Status registers -------------------------------------------------------------------------
void SetEngineRunning(bool on) { gEngineRunning.store(on); }
bool EngineRunning() { return gEngineRunning.load(); }

namespace {
void FillUserName() {
  std::memset(gUserName, 0, sizeof gUserName);
  if (ReadSysWord(SW_USER_LEVEL) == 0) return;
  const uint8_t options = Sys8(kUserOptions);
  const bool wide = options & 0x40;
  std::u16string name;
  static const char16_t* kNames[] = {u"DEVELOPER", u"INIT", u"PLC", u"OBJECT"};
  const uint32_t id = gNameUser;
  if (id >= USER_DEVELOPER && id <= USER_OBJECT) {
    name = kNames[id - USER_DEVELOPER];
  } else if (!(options & 0x20) || id >= 32) {
    name = u"OPERATOR";
  } else {
    const uint8_t* at = UserTableBlock + 176 + 40 * size_t(id);
    for (size_t i = 0; i < 20; ++i) {
      const char16_t c = static_cast<char16_t>(at[2 * i] | at[2 * i + 1] << 8);
      if (!c) break;
      name.push_back(c);
    }
  }
  for (size_t i = 0; i < name.size() && i < 20; ++i) {
    if (wide) {
      gUserName[2 * i] = static_cast<uint8_t>(name[i]);
      gUserName[2 * i + 1] = static_cast<uint8_t>(name[i] >> 8);
    } else {
      gUserName[i] = static_cast<uint8_t>(name[i]);
    }
  }
}
}  // namespace

const uint8_t* SysRegUserName() { return gUserName; }

namespace {
// A register's request is one record: it may be out with the link task only once, so a value
// asked for meanwhile waits in the register's pending word (the newest wins).
constexpr uint32_t kPendingValue = 0x10000;

bool ClaimSysReg(SysRegReq* q) {
  uint8_t idle = 0;
  return std::atomic_ref<uint8_t>(q->inFlight).compare_exchange_strong(idle, 1, std::memory_order_acq_rel);
}

// Only the holder of the claim writes the value word or the name buffer.
int SendSysReg(int reg, SysRegReq* q, uint16_t value) {
  size_t room = sizeof gUserName;
  if (reg == 8 && Sys8(kLayout) == 0) {
    FillUserName();
    q->data = gUserName;
  } else {
    *SysRegValueWord(reg) = value;
    q->data = SysRegValueWord(reg);
    room = sizeof(uint16_t);
  }
  q->status = 0;
  return SendLinkRequest(q, room);
}

// The claim holder sends the newest kept value; with none left, or when the link refuses it,
// the request is free again (then a value kept meanwhile is taken up once more). Every value
// is kept before its setter tries to claim, so a value kept while the request was out goes out
// on the reply, and nothing sent overtakes a newer value. Gives the first send's result (1 when
// there was nothing to send).
int SendKeptSysReg(int reg, SysRegReq* q) {
  std::atomic<uint32_t>& kept = *SysRegPending(reg);
  int first = -1;
  for (;;) {
    const uint32_t p = kept.exchange(0);
    if (p & kPendingValue) {
      const int r = SendSysReg(reg, q, static_cast<uint16_t>(p));
      if (first < 0) first = r;
      if (r) return first;
    }
    std::atomic_ref<uint8_t>(q->inFlight).store(0, std::memory_order_release);
    if (!(kept.load() & kPendingValue) || !ClaimSysReg(q)) return first < 0 ? 1 : first;
  }
}
}  // namespace

int SetSysReg(int reg, uint16_t value) {
  SysRegReq* q = SysRegRequest(reg);
  if (!q || !q->msgId) return 0;
  if (reg == 1 && Sys8(kLayout) != 0) {
    value = EngineRunning() ? static_cast<uint16_t>(value & ~0x80) : static_cast<uint16_t>(value | 0x80);
  }
  SysRegPending(reg)->store(value | kPendingValue);
  if (!ClaimSysReg(q)) return 1;  // the reply sends it
  return SendKeptSysReg(reg, q);
}

void OnSysRegReply(void* rec) {
  const int reg = MsgByte(rec, 18);
  SysRegReq* q = SysRegRequest(reg);
  if (q && static_cast<void*>(q) == rec) SendKeptSysReg(reg, q);
}

void ReportUserToSysRegs(uint32_t user, uint32_t level) {
  gNameUser = user;
  if (SysRegEnabled(6)) SetSysReg(6, static_cast<uint16_t>(level));
  if (Sys8(kLayout) == 0 && SysRegEnabled(8)) SetSysReg(8, 0);
}

void ReportLanguageToPlc(uint16_t language) {
  if (SysRegEnabled(7)) SetSysReg(7, language);
}

// ---- Event actions ----------------------------------------------------------------------------
void RunPlcEventHandler(uint16_t handler, uint16_t param) {
  switch (handler) {
    case 1: {
      if (param > 3) return;
      uintptr_t* m = gProjectMacro[param];
      std::atomic_ref<uint8_t> busy(MsgByte(m, 5));
      if (busy.load(std::memory_order_acquire)) return;
      m[0] = 40;
      m[1] = param;
      m[2] = 0;
      busy.store(1, std::memory_order_release);
      if (!PostMsgToMacroTsk(m)) busy.store(0, std::memory_order_release);
      return;
    }
    case 2: WritePanelClockToPlc(); return;
    case 3:
      if (gClockReadPrepared) {
        gClockRead.st.status = 0;
        SendLinkRequest(&gClockRead, sizeof gClockReadBuf);
      }
      return;
    case 4: PostScrCmd(gHandlerScr, 0, param == 1 ? 1 : param == 2 ? 10 : 3, 50); return;
    case 5: SetUserLevel(USER_PLC, 0); return;
    case 6: TriggerDlRead(param); return;
    case 7: ClearDl(param); return;
    default: return;
  }
}

void RunPlcEventActions(uint32_t mask) {
  const uint32_t off = RecordU32(kRecEventActions);
  if (!off) return;
  const kq3::LeView body = CurrentProjectMem().Body();
  const auto* base = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_IMAGE_BASE]);
  if (!base || !body.data() || base < body.data()) return;
  const uint64_t at = uint64_t(base - body.data()) + off;
  const uint32_t count = body.U32(at).value_or(0);
  if (!body.Has(at + 4, uint64_t(count) * 8)) return;  // a list outside the project runs nothing
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t e = at + 4 + 8 * uint64_t(i);
    if (body.U32(e).value_or(0) & mask) RunPlcEventHandler(body.U16(e + 4).value_or(0), body.U16(e + 6).value_or(0));
  }
}

// ---- Panel action -------------------------------------------------------------------------------
PanelActionRec& PanelAction() { return gAction; }
void PanelActionDone() { std::atomic_ref<uint8_t>(gAction.pending).store(0, std::memory_order_release); }

int RequestPanelAction(uint16_t kind, uintptr_t p1, uint16_t p2, uint16_t p3, const char* text, uint32_t optionWord,
                       uintptr_t p5, uintptr_t p6, int setOption, uint8_t optionByte) {
  std::atomic_ref<uint8_t> pending(gAction.pending);
  if (pending.load(std::memory_order_acquire)) return -1;
  size_t len = 0;
  if (text) {
    while (len < 128 && text[len]) ++len;
    if (len > 127) return -1;
  }
  gAction = PanelActionRec{};
  gAction.id = MSG_PANEL_ACTION;
  gAction.kind = kind;
  gAction.number = p1;
  gAction.requesterTag = p2;
  gAction.requester = p3;
  gAction.sinceFlag = optionByte;
  if (text) {
    std::memcpy(gAction.name, text, len);
    gAction.path = gAction.name;
  }
  // The options word: text format, options (bit 0 the quiet flag), data-set index.
  gAction.textFormat = static_cast<uint8_t>(optionWord);
  gAction.options = static_cast<uint8_t>((optionWord >> 8) | (setOption ? 1u : 0u));
  gAction.dataSetIndex = static_cast<uint8_t>(optionWord >> 16);
  gAction.copyArg1 = p5;
  gAction.copyArg2 = p6;
  pending.store(1, std::memory_order_release);
  if (PostMsg(PANEL_TASK_ID, &gAction)) return 0;
  pending.store(0, std::memory_order_release);
  return -1;
}

int RequestPanelAction_Text(uint16_t kind, uint16_t p2, uint32_t p32, const void* textAddr, uint16_t p1,
                            const uint8_t* text100, int optionFlag) {
  std::atomic_ref<uint8_t> pending(gAction.pending);
  if (pending.load(std::memory_order_acquire) || kind == 65535) return -1;
  gAction = PanelActionRec{};
  gAction.id = MSG_PANEL_ACTION;
  gAction.kind = kind;
  gAction.number = p1;
  gAction.requesterTag = p2;
  gAction.requester = 2;
  gAction.path = static_cast<const char*>(textAddr);
  gAction.textArg = p32;
  if (text100) std::memcpy(gAction.text100, text100, sizeof gAction.text100);
  gAction.options = optionFlag ? 1 : 0;
  pending.store(1, std::memory_order_release);
  if (PostMsg(PANEL_TASK_ID, &gAction)) return 0;
  pending.store(0, std::memory_order_release);
  return -1;
}

// ---- Recipe transfers ---------------------------------------------------------------------------
namespace {
constexpr size_t kCfgWriteOn = 9, kCfgReadOn = 10, kCfgOptions = 14, kCfgWriteAddr = 16, kCfgWriteCount = 64,
                 kCfgWriteAsIs = 68, kCfgReadAddr = 80, kCfgReadDefaultBuf = 100, kCfgReadCount = 128,
                 kCfgReadAsIs = 132, kCfgItems = 144, kCfgCopyWords = 146, kCfgItemList = 148, kCfgSwap = 167,
                 kCfgReadBuf = 264, kCfgWriteBuf = 268;
uint16_t CfgU16(const uint8_t* c, size_t off) { return dad::U16(c, off); }
uint32_t CfgU32(const uint8_t* c, size_t off) { return dad::U32(c, off); }

bool IsFourByteType(uint16_t t) { return t == 1 || t == 3 || t == 5 || t == 6 || t == 15 || t == 21 || t == 23; }

// The words a transfer moves: the configured count, else the record width; never more than
// the record and the engine's buffer hold.
struct Xfer {
  RcpBlock* k;
  unsigned b;
  uint16_t record;
  uintptr_t* rec;
  uint8_t* desc;
  uint16_t words;
  uint8_t* buf;
};

bool PrepareXfer(int mode, bool read, Xfer* x) {
  if (!SelectRcpTarget(mode, &x->b, &x->record)) return false;
  x->k = &RcpBlocks().block[x->b];
  const uint8_t* c = x->k->config;
  if (!c || !c[read ? kCfgReadOn : kCfgWriteOn]) return false;
  x->rec = x->k->xfer[read ? 1 : 0];
  if (LoadMsgFlag(x->rec, 19)) return false;
  const size_t addrAt = read ? kCfgReadAddr : kCfgWriteAddr;
  uint8_t* copy = gRcpAddr[x->b][read ? 1 : 0];
  std::memcpy(copy, c + addrAt, dad::kSize);
  const uint16_t count = CfgU16(c, read ? kCfgReadCount : kCfgWriteCount);
  if (CfgU32(c, read ? kCfgReadAsIs : kCfgWriteAsIs) != 1) dad::SetU16(copy, dad::kCount, count);
  x->desc = copy;
  x->words = dad::U16(copy, dad::kCount);
  uint32_t bufOff = CfgU32(c, read ? kCfgReadBuf : kCfgWriteBuf);
  if (read && bufOff == 0) bufOff = CfgU32(c, kCfgReadDefaultBuf);
  x->buf = ImageSpan(bufOff, uint64_t(x->words) * 2);
  return x->buf != nullptr && x->words != 0;
}

bool SendXfer(Xfer& x, bool read) {
  const bool window = x.k->config[kCfgOptions] & (read ? 0x08 : 0x04);
  MsgWord(x.rec, 1) = reinterpret_cast<uintptr_t>(x.desc);
  MsgWord(x.rec, 2) = reinterpret_cast<uintptr_t>(x.buf);
  auto* slot = reinterpret_cast<ReqSlot*>(x.rec);
  slot->valueAction = nullptr;
  slot->st.status = 0;
  SetMsgU16(x.rec, 20, 0);
  MsgByte(x.rec, 14) = 0;
  if (read) SetMsgU16(x.rec, 12, x.record);
  StoreMsgFlag(x.rec, 19, 1);
  if (SendLinkRequest(x.rec, 2 * size_t(x.words))) return true;
  StoreMsgFlag(x.rec, 19, 0);
  if (window) {
    SetRcpTransferCode(read ? 4 : 1);
    SetRcpTransferDone();
  }
  return false;
}
}  // namespace

bool SelectRcpTarget(int mode, unsigned* block, uint16_t* record) {
  RcpBlockTable& t = RcpBlocks();
  unsigned configured = 0, only = RCP_BLOCKS, first = RCP_BLOCKS;
  for (unsigned b = 0; b < RCP_BLOCKS; ++b)
    if (t.block[b].buf) {
      ++configured;
      only = b;
      if (first == RCP_BLOCKS) first = b;
    }
  unsigned b;
  uint32_t rec;
  if (mode == 2) {
    if (first != 0) return false;
    b = 0;
    rec = t.block[0].curRecord;
  } else if (configured == 1) {
    b = only;
    rec = mode == 1 ? (gCb.data ? *gCb.data : 0) : t.block[b].curRecord;
  } else if (mode == 1) {
    if (!gCb.param) return false;
    b = *gCb.param;
    if (b >= RCP_BLOCKS) return false;
    rec = gCb.data ? *gCb.data : 0;
  } else {
    b = t.curBlock;
    if (b >= RCP_BLOCKS) return false;
    rec = t.block[b].curRecord;
  }
  if (b >= RCP_BLOCKS || !t.block[b].buf || rec >= t.block[b].records) return false;
  *block = b;
  *record = static_cast<uint16_t>(rec);
  return true;
}

void SwapRcpItemWords(const uint8_t* cfg, uint16_t* words, size_t n) {
  if (!cfg) return;
  const kq3::LeView body = CurrentProjectMem().Body();
  const auto* base = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_IMAGE_BASE]);
  if (!base || !body.data() || base < body.data()) return;
  const uint8_t items = cfg[kCfgItems];
  const uint64_t at = uint64_t(base - body.data()) + CfgU32(cfg, kCfgItemList);
  if (!body.Has(at, uint64_t(items) * 36)) return;
  for (uint8_t i = 0; i < items; ++i) {
    const uint64_t item = at + 36 * uint64_t(i);
    const uint16_t off = body.U16(item + 4).value_or(0), type = body.U16(item + 6).value_or(0);
    if (!IsFourByteType(type) || size_t(off) + 1 >= n) continue;
    std::swap(words[off], words[off + 1]);
  }
}

void WriteRcpRecordToPlc(int mode) {
  Xfer x{};
  if (!PrepareXfer(mode, false, &x)) return;
  const uint8_t* c = x.k->config;
  if (c[kCfgOptions] & 0x04) OpenRcpTransferWindow(0);
  uint16_t n = CfgU16(c, kCfgCopyWords);
  if (n == 0) n = static_cast<uint16_t>(x.k->width);
  // Never more than the record or the buffer holds.
  if (n > x.k->width) n = static_cast<uint16_t>(x.k->width);
  if (n > x.words) n = x.words;
  const uint16_t* src = GetRcpRecAddr(x.b, x.record);
  if (!src) return;
  std::memcpy(x.buf, src, size_t(n) * 2);
  if (c[kCfgSwap]) {
    std::vector<uint16_t> tmp(n);
    std::memcpy(tmp.data(), x.buf, size_t(n) * 2);
    SwapRcpItemWords(c, tmp.data(), n);
    std::memcpy(x.buf, tmp.data(), size_t(n) * 2);
  }
  SendXfer(x, false);
}

void ReadRcpRecordFromPlc(int mode) {
  Xfer x{};
  if (!PrepareXfer(mode, true, &x)) return;
  if (x.k->config[kCfgOptions] & 0x08) OpenRcpTransferWindow(3);
  SendXfer(x, true);
}

void OpenRcpTransferWindow(uint16_t code) {
  WriteSysWord(SW_RCP_ENDED, 0);
  WriteSysWord(SW_RCP_PERCENT, 0);
  WriteSysWord(SW_RCP_RESULT, code);
  PostScrCmd(gWindowCmd, kTransferWindow, 8, 10);
}
void CloseRcpTransferWindow() { PostUntil(PANEL_TASK_ID, gCloseWindow, 10); }
int IsRcpTransferWindowTaken() {
  return std::atomic_ref<uint8_t>(gWindowCmd.pending).load(std::memory_order_acquire) == 0 ? 1 : 0;
}
void SetRcpTransferProgress(uint16_t n) { WriteSysWord(SW_RCP_PERCENT, n); }
void SetRcpTransferCode(uint16_t n) { WriteSysWord(SW_RCP_RESULT, n); }
void SetRcpTransferDone() { WriteSysWord(SW_RCP_ENDED, 1); }

namespace {
// One chunk carries the whole transfer: the address's word count in one request.
intptr_t ChunkCfg(void* rec, bool read, RcpChunkCfg* out) {
  const uint8_t b = MsgByte(rec, 18);
  if (b >= RCP_BLOCKS) return 0;
  RcpBlock& k = RcpBlocks().block[b];
  if (!k.config || rec != k.xfer[read ? 1 : 0]) return 0;
  const auto* desc = reinterpret_cast<const uint8_t*>(MsgWord(rec, 1));
  const uint16_t words = desc ? dad::U16(desc, dad::kCount) : 0;
  *out = RcpChunkCfg{};
  out->blockNumber = b;
  out->wordsPerChunk = words;
  out->chunkCount = 1;
  out->lastChunkWords = words;
  out->addressWords = words;
  out->showWindow = k.config[kCfgOptions] & (read ? 0x08 : 0x04);
  out->dataStart = reinterpret_cast<uint8_t*>(MsgWord(rec, 2));
  return 1;
}

void StoreRcpRecord(void* rec, const RcpChunkCfg* cfg) {
  const uint8_t b = cfg->blockNumber;
  RcpBlock& k = RcpBlocks().block[b];
  if (!k.buf || !cfg->dataStart) return;
  const uint16_t record = MsgU16(rec, 12);
  uint32_t n = CfgU16(k.config, kCfgReadCount);
  if (n == 0 || n > k.width) n = k.width;
  if (n > cfg->addressWords) n = cfg->addressWords;
  std::vector<uint16_t> tmp(n);
  std::memcpy(tmp.data(), cfg->dataStart, size_t(n) * 2);
  if (k.config[kCfgSwap]) SwapRcpItemWords(k.config, tmp.data(), n);
  WriteRcpRecordWords(b, record, 0, n, tmp.data());
}
}  // namespace

// ---- Clock ----------------------------------------------------------------------------------------
size_t BuildClockWriteBuffer(uint8_t format, const uint8_t t[3], const uint8_t d[4], uint8_t out[14]) {
  std::memset(out, 0, 14);
  const uint8_t bcd[7] = {t[0], t[1], t[2], d[0], d[1], d[2], d[3]};
  switch (format) {
    case 2:
      for (int i = 0; i < 7; ++i) out[2 * i] = bcd[i];
      return 14;
    case 3:
      for (int i = 0; i < 7; ++i) out[2 * i] = i == 6 ? bcd[i] : static_cast<uint8_t>(BcdByteToBin(bcd[i]));
      return 14;
    case 4:
      std::memcpy(out, bcd, 7);
      return 8;
    default: {
      const uint8_t order[7] = {1, 2, 3, 4, 5, 6, 0};
      for (int i = 0; i < 7; ++i) out[i] = bcd[order[i]];
      return 8;
    }
  }
}

void PrepareClockWrite() {
  const uint8_t* ss = Settings();
  gClockWritePrepared = false;
  if (!ss || !ss[1536]) return;
  gClockWrite = ReqSlot{};
  gClockWrite.msgId = MSG_CLOCK_TO_PLC;
  gClockWrite.desc = ss + kClockWriteAddr;
  gClockWrite.data = gClockWriteBuf;
  gClockWritePrepared = true;
  if (ss[1538]) {
    MainTick().clockWriteMinutes = 0;
    WritePanelClockToPlc();
  }
}

int WritePanelClockToPlc() {
  if (!gClockWritePrepared) return 0;
  ReadRtcTime();
  uint8_t t[4], d[4];
  ReadSysBytes(2 * SW_BCD_TIME, t, 4);
  ReadSysBytes(2 * SW_BCD_DATE, d, 4);
  BuildClockWriteBuffer(Sys8(kClockWriteFormat), t, d, gClockWriteBuf);
  gClockWrite.st.status = 0;
  return SendLinkRequest(&gClockWrite, sizeof gClockWriteBuf);
}

namespace {
bool SendClockReadUntilTaken() {
  while (!SendLinkRequest(&gClockRead, sizeof gClockReadBuf)) {
    if (StopRequested()) return false;
    PostSleep(100);
  }
  return true;
}
}  // namespace

void InitClockSync() {
  const uint8_t* ss = Settings();
  gClockReadPrepared = false;
  if (!ss || !ss[kClockRead]) return;
  gClockRead = ReqSlot{};
  gClockRead.msgId = MSG_SYNC_CLOCK;
  gClockRead.desc = ss + kClockReadAddr;
  gClockRead.data = gClockReadBuf;
  gClockReadPrepared = true;
  if (ss[kClockReadPeriodic]) MainTick().clockReadMinutes = 0;
  if (!ss[kClockReadWait]) {
    SendLinkRequest(&gClockRead, sizeof gClockReadBuf);
    return;
  }
  if (!SendClockReadUntilTaken()) return;
  for (;;) {
    // The stop request stays for MainTask's loop, which acknowledges it.
    if (StopRequested()) return;
    void* r = GetMsg(MAIN_TASK_ID);
    if (!r) {
      PostSleep(100);
      continue;
    }
    if (MsgIdOf(r) != MSG_SYNC_CLOCK) {
      PostMsg(MAIN_TASK_ID, r);
      PostSleep(100);
      continue;
    }
    if (OnClockRead(r)) return;
    PostSleep(100);
    gClockRead.st.status = 0;
    if (!SendClockReadUntilTaken()) return;
  }
}

namespace {
intptr_t MainServe(MainSeam which, void* rec, intptr_t a, intptr_t b) {
  switch (which) {
    case MS_PLC_POLL_EXISTS: return gCb.present ? 1 : 0;
    case MS_SEND_PLC_POLL: return SendPlcCtrlPoll();
    case MS_PROC_PLC_CTRL_BLOCK: ProcPlcCtrlBlock(rec); return 0;
    case MS_SET_SYS_REG: return SetSysReg(static_cast<int>(a), static_cast<uint16_t>(b));
    case MS_SEND_CLOCK_WRITE: return WritePanelClockToPlc();
    case MS_SEND_CLOCK_READ:
      if (!gClockReadPrepared) return 0;
      gClockRead.st.status = 0;
      return SendLinkRequest(&gClockRead, sizeof gClockReadBuf);
    case MS_RCP_CHUNK_CFG: return ChunkCfg(rec, a != 0, reinterpret_cast<RcpChunkCfg*>(b));
    case MS_WRITE_RCP_RECORD_TO_PLC: WriteRcpRecordToPlc(0); return 0;
    case MS_READ_RCP_RECORD_FROM_PLC: ReadRcpRecordFromPlc(0); return 0;
    case MS_RCP_WINDOW_TAKEN: return IsRcpTransferWindowTaken();
    case MS_CLOSE_RCP_WINDOW: CloseRcpTransferWindow(); return 0;
    case MS_STORE_RCP_RECORD: StoreRcpRecord(rec, reinterpret_cast<const RcpChunkCfg*>(a)); return 0;
    default: return 0;
  }
}
}  // namespace

void InstallPlcCtrlSeams() {
  for (MainSeam v : {MS_PLC_POLL_EXISTS, MS_SEND_PLC_POLL, MS_PROC_PLC_CTRL_BLOCK, MS_SET_SYS_REG, MS_SEND_CLOCK_WRITE,
                     MS_SEND_CLOCK_READ, MS_RCP_CHUNK_CFG, MS_WRITE_RCP_RECORD_TO_PLC, MS_READ_RCP_RECORD_FROM_PLC,
                     MS_RCP_WINDOW_TAKEN, MS_CLOSE_RCP_WINDOW, MS_STORE_RCP_RECORD})
    SetMainSeam(v, MainServe);
}
