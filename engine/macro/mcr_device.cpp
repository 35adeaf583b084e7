// Macro commands that ask other parts of the panel to act: logger and recipe-group files and
// the screen print through the single panel action, folders, logger samples, log clears,
// object events, recipe notices, the back-light and idle settings, window positions, scanner
// and identity texts, link station parameters, the CRC engine and a macro's own result.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/key_routing.h"
#include "engine/core/local_device_waiting.h"
#include "engine/core/msg_post.h"
#include "engine/core/os_layer.h"
#include "engine/core/panel_hardware.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/core/plc_ctrl.h"
#include "engine/core/project_tables.h"
#include "engine/core/rcp_memory.h"
#include "engine/core/scr_records.h"
#include "engine/logging/data_logger.h"
#include "engine/logging/file_access.h"
#include "engine/macro/mcr.h"
#include "engine/macro/mcr_file.h"
#include "engine/macro/mcr_timers.h"
#include "engine/text/str_util.h"
#include "file_req.h"
#include "kernel_services.h"
#include "link_change_rec.h"
#include "msg_id.h"

namespace {

constexpr uint16_t kRefused = 65535, kFailed = 0x8000;
constexpr uint32_t kPanelRetryMs = 30, kLinkRetryMs = 50;
// Twenty waits of 50 ms bound a wait for a busy record to about one second, during which the macro
// task does nothing else.
constexpr int kLinkTries = 20;
constexpr uint16_t kPrintScreenKind = 8;

using Opnd = McrOpnd;
// 12- and 20-byte records: operands at 2/4/8 and 3/12/16; 32- and 40-byte records: kind
// bytes 2-5, operands from byte 8.
Opnd Short(int i) { return {CmdU8(2 + i), CmdU32(4 + 8 * i), CmdU32(8 + 8 * i)}; }
Opnd Long(int i) { return {CmdU8(2 + i), CmdU32(8 + 8 * i), CmdU32(12 + 8 * i)}; }
uint16_t W(const Opnd& o) { return McrOpndW(o); }
void SetW(const Opnd& o, uint16_t v) { SetMcrOpndW(o, v); }
McrSpan Span(const Opnd& o) { return McrOpndSpan(o); }

// Bit 7 of the reply slot decides. When it is set, the screen print is refused and the logger file
// action runs with the quiet flag.
bool InBackground(const McrContext* c) { return (c->request.replySlot & 0x80) == 0; }

// The record in the pointer table has priority; ProjectRecord serves while that slot is empty.
const uint8_t* ProjectSettings() {
  const auto* p = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_PROJECT_RECORD]);
  return p ? p : reinterpret_cast<const uint8_t*>(ProjectRecord);
}
uint16_t Settings16(size_t off) {
  uint16_t v;
  std::memcpy(&v, ProjectSettings() + off, 2);
  return v;
}

// ---- Through the panel action ------------------------------------------------------------------
// The recipe block a selector names when its file work is configured, or -1.
int SelectorBlock(uint16_t b) {
  // Only the low byte selects, so 0x0103 means selector 3.
  const unsigned s = b & 0xFF;
  if (s >= 16) return -1;
  const uint8_t block = ProjectSettings()[156 + s];
  const auto* cfgs = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_RCP_CONFIGS]);
  if (block == 255 || block >= RCP_BLOCKS || !cfgs) return -1;
  uint32_t field;
  std::memcpy(&field, cfgs + size_t(block) * RCP_CONFIG_SIZE + 160, 4);
  // The selector is returned, not the block behind it. If selector 3 maps to block 7 and that
  // block's field is nonzero, the result is 3, which is what the panel action receives.
  return field ? int(s) : -1;
}

// The command runs in two passes. The first posts the request and returns its own address with the
// state at MCR_STATE_WAIT_PANEL; the second, entered in that state, stores the answer and moves
// on. The wait check must therefore come first, or the second pass would post the request again.
const uint8_t* FileActionCmd(uint16_t kind, bool quiet) {
  McrContext* c = CurMcrCtx();
  const Opnd res = Short(0), sel = Short(1);
  if (c->state == MCR_STATE_WAIT_PANEL) {
    SetW(res, c->request.status);
    c->state = MCR_STATE_RUN;
    return CmdNext(20);
  }
  // In any state other than MCR_STATE_RUN nothing is posted and the result is 65535, as for a
  // selector without configured file work.
  const int s = c->state == MCR_STATE_RUN ? SelectorBlock(W(sel)) : -1;
  if (s < 0) {
    SetW(res, kRefused);
    return CmdNext(20);
  }
  const int r = RequestPanelAction(kind, uintptr_t(s), c->request.replySlot, 2, nullptr, 0, 0, 0, quiet ? 1 : 0, 0);
  // When the panel does not accept the request, the slice ends on this same command, so it is
  // tried again later instead of being lost.
  c->state = r == 0 ? MCR_STATE_WAIT_PANEL : MCR_STATE_SLICE_END;
  return CurMcrCmd();
}

const uint8_t* mDlFileAction() {
  return FileActionCmd(FILE_REQ_DL_FILE, !InBackground(CurMcrCtx()));
}
const uint8_t* mRcpGroupFileAction() { return FileActionCmd(FILE_REQ_RCP_GROUP_FILE, true); }

const uint8_t* mPrintScreen() {
  McrContext* c = CurMcrCtx();
  const Opnd res = Long(0), scr = Long(1);
  if (c->state == MCR_STATE_WAIT_PANEL) {
    SetW(res, c->request.status);
    c->state = MCR_STATE_RUN;
    return CmdNext(32);
  }
  if (c->state != MCR_STATE_RUN) {
    // The refusals have their own codes: 3 for a state in which the macro may not post, 6 for a
    // macro outside the background and 2 for a screen that is missing or has a zero first field.
    SetW(res, 3);
    return CmdNext(32);
  }
  if (!InBackground(c)) {
    SetW(res, 6);
    return CmdNext(32);
  }
  const uint16_t n = W(scr);
  const uint8_t* cfg = FindScrConfigForQuery(n);
  if (!cfg || ScrCfg(cfg).U32<0>() == 0) {
    SetW(res, 2);
    return CmdNext(32);
  }
  if (RequestPanelAction(kPrintScreenKind, n, c->request.replySlot, 2, nullptr, 0, 0, 0, 0, 0) != 0) {
    // A refused post writes no result yet; the command ends the slice and is run again.
    c->state = MCR_STATE_SLICE_END;
    return CurMcrCmd();
  }
  // Posted: 0 at once and the macro goes on. A finished print sends nothing back (only a failed
  // one returns the record), so waiting here would wait for ever.
  SetW(res, 0);
  return CmdNext(32);
}

// ---- At once ------------------------------------------------------------------------------------
const uint8_t* mCreateFolder() {
  const Opnd res = Short(0), path = Short(1);
  // The same path is needed twice: the wide form for the validity check and the narrow form for
  // the call that creates the folder.
  char16_t wide[MCR_PATH_CHARS];
  char narrow[MCR_PATH_CHARS];
  // The path text: every byte below 128 and its NUL within 80 bytes.
  if (!McrPathText(path.kind, path.mod, path.addr, wide, narrow) || !IsValidFilePath(wide)) {
    SetW(res, kFailed);
    return CmdNext(20);
  }
  SetW(res, uint16_t(CreateDirA(narrow, McrRunningTask())));
  return CmdNext(20);
}

const uint8_t* mSampleLogger() {
  const Opnd id = Long(0), data = Long(1), size = Long(2);
  // The lookup sees only the low byte of the id, so the full word is tested below; otherwise 257
  // would sample logger 1.
  const uint8_t index = DlIndexOfId(uint8_t(W(id)));
  const uint32_t n = W(size);
  const McrSpan s = Span(data);
  // Data past the operand's area is not the macro's: such a sample is refused.
  if (W(id) < 256 && index != 255 && s.cell && n <= 2 * s.left)
    SampleDlNow(index, reinterpret_cast<const uint8_t*>(s.cell), n);
  return CmdNext(32);
}

const uint8_t* mClearLog() {
  PostLogCleared(W(Short(0)));
  return CmdNext(12);
}

const uint8_t* mNotifyEvent() {
  static constexpr uint16_t kEvents[3] = {101, 103, 104};
  const uint16_t scr = W(Short(0)), sel = W(Short(1));
  // The selector indexes kEvents, so anything above 2 leaves before the table is read, and no
  // message is sent.
  if (sel > 2) return CmdNext(20);
  void* rec = KernelServices.getMem ? KernelServices.getMem(2 * sizeof(uintptr_t)) : nullptr;
  if (!rec) return CmdNext(20);
  std::memset(rec, 0, 2 * sizeof(uintptr_t));
  MsgWord(rec, 0) = MSG_NOTIFY_EVENT;
  SetMsgU16(rec, 4, scr);
  SetMsgU16(rec, 6, kEvents[sel]);
  // A posted record is no longer this function's to touch. It is freed here only when the queue
  // did not take it.
  if (!PostMsg(PANEL_TASK_ID, rec) && KernelServices.freeMem) KernelServices.freeMem(rec);
  return CmdNext(20);
}

RcpChangeMsg gRcpChanged{};
const uint8_t* mRcpChanged() {
  // The one record is not rewritten while PanelTask still has it.
  std::atomic_ref<uint8_t> inFlight(gRcpChanged.inFlight);
  // A single static record serves all these notices, so a new one waits for the last to be taken.
  // If that takes longer than about a second, the notice is dropped and the macro goes on.
  for (int i = 0; i < kLinkTries && inFlight.load(std::memory_order_acquire); ++i) PostSleep(kLinkRetryMs);
  if (inFlight.load(std::memory_order_acquire)) return CmdNext(12);
  gRcpChanged.msgId = MSG_RCP_CHANGED;
  gRcpChanged.block = W(Short(0));
  gRcpChanged.count = 65535;
  gRcpChanged.record = 0xFFFFFFFFu;
  gRcpChanged.firstWord = 0xFFFFFFFFu;
  gRcpChanged.sender = nullptr;
  // The flag is raised after the fields are filled and before the post. Release order makes the
  // fields visible to a task that sees the flag with an acquire load.
  inFlight.store(1, std::memory_order_release);
  PostMsgRetry(PANEL_TASK_ID, &gRcpChanged, kPanelRetryMs);
  // The macro task pauses here for 300 ms after each notice that reaches the post.
  PostSleep(300);
  return CmdNext(12);
}

const uint8_t* mEndResult() {
  McrContext* c = CurMcrCtx();
  const uint16_t v = W(Short(0));
  // Only requests that carry a result word get it.
  if (c->owner) {
    // A request starts with its code, and the code tells which structure the owner pointer really
    // addresses. Writing the result through the wrong type would hit another field, so a new
    // request kind needs its case here.
    const intptr_t code = *static_cast<const intptr_t*>(c->owner);
    switch (code) {
      case MCR_REQ_SYNC_ADDR: case MCR_REQ_SYNC_SCREEN: case MCR_REQ_OBJ_ACTION: case MCR_REQ_SCR_OPEN:
      case MCR_REQ_SCR_CLOSE: case MCR_REQ_START: case MCR_REQ_OBJ_MACRO: case MCR_REQ_INPUT_MACRO:
        static_cast<McrReq*>(c->owner)->result = v;
        c->resultSet = 1;
        break;
      case MCR_REQ_RECTAB: case MCR_REQ_ADDR_184: case MCR_REQ_ADDR_227:
        static_cast<McrBkgReq*>(c->owner)->result = v;
        c->resultSet = 1;
        break;
      default: break;
    }
  }
  // The macro ends here even when no request wanted the result.
  c->state = MCR_STATE_DONE;
  return CmdNext(12);
}

// An 8-bit text into an operand's area (cut there, always ended).
void PutText(const Opnd& o, const uint8_t* text, size_t n) {
  const McrSpan s = Span(o);
  if (!s.cell || !s.left) return;
  // One byte is reserved for the NUL: an area of 4 cells holds 7 characters. The test for an empty
  // area above is needed because 0 cells would make this subtraction wrap.
  n = std::min(n, 2 * s.left - 1);
  auto* b = reinterpret_cast<uint8_t*>(s.cell);
  // An empty text may come with a null pointer, which must not reach memcpy.
  if (n) std::memcpy(b, text, n);
  b[n] = 0;
}

const uint8_t* mScannerText() {
  const Opnd res = Short(0);
  const McrSpan s = Span(res);
  // Selectors other than 1 give an empty text, so the destination does not keep an old scan.
  if (W(Short(1)) == 1 && s.cell) {
    GetScannerText(reinterpret_cast<uint8_t*>(s.cell), 2 * s.left);
  } else {
    PutText(res, nullptr, 0);
  }
  return CmdNext(20);
}

const uint8_t* mIdentity() {
  const Opnd res = Short(0);
  const uint16_t sel = W(Short(1));
  if (sel == 1 || sel == 2) {
    // The record starts at zero, so six zero cells are stored if the kernel function is absent.
    uint8_t rec[6] = {};
    if (auto f = EngineFn<int (*)(int, uint8_t*)>(Engine.knGetRec6)) f(sel - 1, rec);
    uint16_t words[6];
    // Each byte gets a cell of its own: 0xAB is stored as 0x00AB.
    for (int i = 0; i < 6; ++i) words[i] = rec[i];
    const McrSpan s = Span(res);
    if (s.cell) std::memcpy(s.cell, words, std::min<size_t>(6, s.left) * 2);
  } else if (sel == 3) {
    // One byte more than the longest name, so a full-length name still ends in a zero.
    uint8_t text[kq3::mi::kNameUnits + 1] = {};
    size_t n = 0;
    if (const auto* mi = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_MODEL_INFO]))
      for (; n < kq3::mi::kNameUnits; ++n) {
        uint16_t ch;
        std::memcpy(&ch, mi + kq3::mi::kName + 2 * n, 2);
        if (!ch) break;
        // Only the low byte of each 16-bit unit is kept.
        text[n] = uint8_t(ch);
      }
    PutText(res, text, n);
  } else {
    // Any other selector gives a text of fourteen '0' characters, not an empty one.
    static const uint8_t kZeros[] = "00000000000000";
    PutText(res, kZeros, 14);
  }
  return CmdNext(20);
}

const uint8_t* mBacklight() {
  const uint16_t v = W(Short(0));
  // Values other than 0 and 1 leave the back-light as it is.
  if (v == 0) BacklightOff();
  if (v == 1) BacklightOn();
  return CmdNext(12);
}

const uint8_t* mIdleSettings() {
  const uint16_t mode = W(Short(0)), v = W(Short(1));
  switch (mode) {
    case 0: RestoreIdleSettings(); break;
    // The operand is multiplied by 60, so 10 is stored as 600; the unsigned product of even 65535
    // fits in 32 bits.
    case 1: Panel().idleTimeout = v * 60u; break;
    case 2:
      // Screen 0 is accepted without a lookup; any other number must belong to an existing screen,
      // or the setting stays.
      if (v == 0 || FindScrConfigForQuery(v)) SetIdleScreen(v);
      break;
    case 3:
      // Levels 0 to 8 and the special value 255 are accepted; others are ignored without a sign to
      // the macro.
      if (v < 9 || v == 255) Panel().idleUserLevel = uint8_t(v);
      break;
    default: break;
  }
  return CmdNext(20);
}

uint32_t gSetting323 = 0;  // kept, read by nothing
const uint8_t* mSetting323() {
  gSetting323 = W(Short(0)) * 60u;
  return CmdNext(12);
}

// ---- Window positions ---------------------------------------------------------------------------
const uint8_t* mMoveWindow() {
  MoveWindowScr(W(Long(0)), W(Long(1)), W(Long(2)));
  return CmdNext(32);
}

// ---- Link station parameters --------------------------------------------------------------------
LinkChangeRec gLinkChange{};
// The message carries the address of this variable, which must outlive the call that posts it, so
// it cannot be a local.
uint16_t gLinkChangeStation = 0;
std::atomic_ref<uint8_t> LinkChangeBusy() { return std::atomic_ref<uint8_t>(gLinkChange.busy); }

// The record is rewritten only after the link task has taken the last one.
bool LinkChangeFree() {
  for (int i = 0; i < kLinkTries && LinkChangeBusy().load(std::memory_order_acquire); ++i) PostSleep(kLinkRetryMs);
  return !LinkChangeBusy().load(std::memory_order_acquire);
}

// The link change message to link `link`'s task: false when the queue refuses it.
bool PostLinkChange(unsigned link, uint16_t station, uint8_t oldCount) {
  std::atomic_ref<uint8_t> busy = LinkChangeBusy();
  gLinkChangeStation = station;
  gLinkChange = LinkChangeRec{MSG_LINK_CHANGE, MACRO_TASK_ID, LINK_CHANGE_STATION_PARAMS, &gLinkChangeStation, -1,
                              oldCount, 1, 0};
  // Raised before the post, because the link task may take the record at once; raising it
  // afterwards could mark a record as busy that was already released.
  busy.store(1, std::memory_order_release);
  // Links count from 1, so link 1 uses the queue at LINK_TASK_ID_BASE itself.
  const int queue = int(LINK_TASK_ID_BASE) - 1 + int(link);
  // The first try is immediate and up to twenty more follow, 50 ms apart.
  for (int i = 0; i <= kLinkTries; ++i) {
    if (i) PostSleep(kLinkRetryMs);
    if (queue < int(TASK_SLOT_COUNT) && KernelServices.msgQueues && KernelServices.postMsg &&
        KernelServices.msgQueues[queue] &&
        KernelServices.postMsg(KernelServices.msgQueues[queue], &gLinkChange) == KN_POST_STORED)
      return true;
  }
  // No task received the record, so none would clear the flag. Left up, it would make later calls
  // to LinkChangeFree time out.
  busy.store(0, std::memory_order_release);
  return false;
}

constexpr size_t kStationEntry = 20, kSingleStation = 16;
// The time limit is 255 times 100, so a single station's time in hundreds never exceeds 255.
constexpr uint16_t kMaxTime = 25500, kMaxCount = 255;

const uint8_t* mStationParams() {
  const uint16_t mode = W(Long(0)), link = W(Long(1)), station = W(Long(2));
  const McrSpan d = Span(Long(3));
  RunStationParamCmd(mode, link, station, d.cell, d.left);
  return CmdNext(40);
}

// ---- CRC ------------------------------------------------------------------------------------------
// The data cells of B, the count cut to its area.
const uint16_t* CrcData(const Opnd& o, uint16_t count, size_t* n) {
  // The macro's count is cut to the cells that really follow the operand, so the CRC never reads
  // past its area.
  const McrSpan s = Span(o);
  *n = s.cell ? std::min<size_t>(count, s.left) : 0;
  return s.cell;
}

const uint8_t* mCrc8() {
  size_t n;
  const uint16_t* d = CrcData(Long(1), W(Long(2)), &n);
  // Without data cells the CRC still runs over zero cells, so the result depends on the setup
  // alone.
  SetW(Long(0), d ? CalcCrc8(d, n) : CalcCrc8(nullptr, 0));
  return CmdNext(32);
}

const uint8_t* mCrc16() {
  size_t n;
  const uint16_t* d = CrcData(Long(1), W(Long(2)), &n);
  const uint16_t r = d ? CalcCrc16(d, n) : CalcCrc16(nullptr, 0);
  const Opnd a = Long(0);
  // The two CRC bytes go into separate cells, low byte first: 0x1234 is written as 0x00120034,
  // which is 0x0034 in the low half and 0x0012 in the high half.
  SetMcrOperandDW(a.kind, a.mod, a.addr, uint32_t(r & 0xFF) | uint32_t(r >> 8) << 16);
  return CmdNext(32);
}

const uint8_t* mCrcSetup() {
  // Cells beyond a short operand area count as zero in the setup.
  uint16_t block[8] = {};
  const McrSpan s = Span(Short(0));
  if (s.cell) std::memcpy(block, s.cell, std::min<size_t>(8, s.left) * 2);
  SetupCrc(block);
  return CmdNext(12);
}

const uint8_t* mResult3() {
  SetW(Long(0), 3);
  return CmdNext(32);
}
const uint8_t* mNop32() { return CmdNext(32); }

// Get and Put reach fields at byte offsets in raw records. They copy bytes, so an offset need not
// suit the alignment of T.
template <typename T>
T Get(const uint8_t* p, size_t off) {
  T v;
  std::memcpy(&v, p + off, sizeof v);
  return v;
}
template <typename T>
void Put(uint8_t* p, size_t off, T v) {
  std::memcpy(p + off, &v, sizeof v);
}

}  // namespace

// The position is written into the screen's own configuration record and no redraw is asked for
// here. Screens that are unknown, or neither titled nor framed, are left unchanged.
void MoveWindowScr(uint16_t scr, uint16_t x, uint16_t y) {
  auto* cfg = const_cast<uint8_t*>(FindScrConfigForQuery(scr));
  if (!cfg) return;
  const uint16_t kind = ScrCfg(cfg).U16<scfg::kKind>();
  if (kind != SCR_KIND_TITLED && kind != SCR_KIND_FRAMED) return;
  // Signed values are used because a window larger than the panel gives a negative position when
  // centred.
  const auto w = int32_t(PtrTable.slot[PPT_WINDOW_WIDTH]), h = int32_t(PtrTable.slot[PPT_WINDOW_HEIGHT]);
  const int32_t ww = ScrCfg(cfg).U16<scfg::kWidth>(), wh = ScrCfg(cfg).U16<scfg::kHeight>();
  const bool titled = kind == SCR_KIND_TITLED;
  // An x of 65535 asks for centring, and y is then ignored. On an 800 by 480 panel, a titled 400
  // by 200 window gets x 200 and y 151; a framed one gets y 140.
  if (x == 65535) {
    Put<uint8_t>(cfg, scfg::kNoCascade, 0);
    Put<int32_t>(cfg, scfg::kPosX, (w - ww - 8) / 2 + 4);
    Put<int32_t>(cfg, scfg::kPosY, titled ? (h - wh - 31) / 2 + 27 : (h - wh - 8) / 2 + 4);
    return;
  }
  // The macro gives the outer corner, while the record holds the position inside the border: 4 in
  // from the left, and 27 or 4 down depending on the title bar.
  const int32_t nx = int32_t(x) + 4, ny = int32_t(y) + (titled ? 27 : 4);
  // A window that would start in the last 8 pixels is not moved at all. At a width of 800 the
  // largest accepted x is 787.
  if (nx >= w - 8 || ny >= h - 8) return;
  Put<uint8_t>(cfg, scfg::kNoCascade, 1);
  Put<int32_t>(cfg, scfg::kPosX, nx);
  Put<int32_t>(cfg, scfg::kPosY, ny);
}

void RunStationParamCmd(uint16_t mode, uint16_t link, uint16_t station, uint16_t* d, size_t cells) {
  // The link number is checked against both the project's count and the table size before it is
  // used as an index, and d must offer the five cells that both modes use.
  if (mode > 1 || !d || cells < 5 || link < 1 || link > Settings16(50) || link > MAX_PLC_LINKS) return;
  LinkRuntime* lr = PtrTable.Link(link - 1u);
  if (lr->w0.linkKind != 1) return;
  // A link with a station count keeps one entry per station; otherwise a single parameter block
  // serves the link and the station number is not checked.
  const bool table = lr->w1.stationCount != 0;
  if (table && station >= lr->w1.stationCount) return;
  uint8_t* rec = table ? lr->stationConfigs + size_t(station) * kStationEntry : lr->linkPara;
  if (!rec) return;
  // Offsets of the time value, the count, the 32-bit and the 16-bit value.
  const size_t oTime = 10, oCount = table ? 8 : 14, o32 = table ? 4 : 0, o16 = table ? 12 : 8;
  const uint16_t stored = Get<uint16_t>(rec, oTime);
  if (mode == 0) {
    // In the single block, the top bit tells the unit. 0x8064 holds the value 100 directly, while
    // 5 without the bit means 500. Table entries hold the value as it is.
    d[0] = table ? stored : (stored & 0x8000) ? uint16_t(stored & 0x7FFF) : uint16_t(stored * 100u);
    d[1] = Get<uint8_t>(rec, oCount);
    const uint32_t v = Get<uint32_t>(rec, o32);
    d[2] = uint16_t(v);
    d[3] = uint16_t(v >> 16);
    d[4] = Get<uint16_t>(rec, o16);
    return;
  }
  // This wait comes before the record is changed, so a message slot that stays busy leaves the
  // parameters as they were.
  if (!LinkChangeFree()) return;
  uint8_t old[kStationEntry];
  // The old bytes are kept for undoing the change, and the old count also goes into the message
  // for a single block.
  std::memcpy(old, rec, table ? kStationEntry : kSingleStation);
  const uint16_t time = std::min(d[0], kMaxTime);
  // The unit already stored is kept. The limit of 25500 stays below the top bit, so the two cannot
  // mix. In hundreds the remainder is lost: 250 is stored as 2 and reads back as 200.
  Put<uint16_t>(rec, oTime, table ? time : (stored & 0x8000) ? uint16_t(time | 0x8000) : uint16_t(time / 100));
  // The limit is applied before the cast; without it, 256 would be stored as 0.
  Put<uint8_t>(rec, oCount, uint8_t(std::min(d[1], kMaxCount)));
  Put<uint32_t>(rec, o32, uint32_t(d[2]) | uint32_t(d[3]) << 16);
  Put<uint16_t>(rec, o16, d[4]);
  // If the link task cannot be told, the whole record is put back, so the stored parameters do not
  // differ from what the link was last told.
  if (!PostLinkChange(link, station, table ? 0 : old[oCount]))
    std::memcpy(rec, old, table ? kStationEntry : kSingleStation);
}

void InstallDeviceCommands() {
  McrHandler* t = McrOpcodeTable;
  t[236] = mDlFileAction;
  t[237] = mRcpGroupFileAction;
  t[25] = mPrintScreen;
  t[297] = mCreateFolder;
  t[320] = mSampleLogger;
  t[78] = mClearLog;
  t[321] = mNotifyEvent;
  t[251] = mRcpChanged;
  t[322] = mEndResult;
  t[79] = mScannerText;
  t[47] = mIdentity;
  t[324] = mBacklight;
  t[325] = mIdleSettings;
  t[323] = mSetting323;
  t[326] = mMoveWindow;
  t[342] = mStationParams;
  t[53] = mCrc8;
  t[54] = mCrc16;
  t[55] = mCrcSetup;
  t[24] = mResult3;
  t[319] = mNop32;
}
