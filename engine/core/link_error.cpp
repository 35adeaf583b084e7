// The link-error window and the replies of reads and writes on PanelTask's thread.
#include "engine/core/link_error.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/local_device_waiting.h"
#include "engine/core/main_task.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/panel_state.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/project_tables.h"
#include "engine/core/req_routing.h"
#include "engine/core/scr_manager.h"
#include "engine/core/scr_records.h"
#include "engine/core/sys_area.h"
#include "engine/core/triggers.h"
#include "engine/logging/op_log.h"
#include "engine/text/device_text.h"
#include "link_text_rec.h"
#include "msg_id.h"
#include "platform/time.h"
#include "project_records.h"

namespace {

// SysArea registers of the window (byte offsets).
constexpr size_t kRegLinkName = 108, kLinkNameBytes = 30, kRegDevClass = 140, kRegDevName = 142, kDevNameBytes = 24,
                 kRegDescCount = 166, kRegStatus = 168, kRegStatusLow = 170, kRegLink = 172, kRegPort = 174,
                 kRegShown = 396, kRegStation = 398, kRegPortText = 1094, kPortTextBytes = 12;
// Both are byte offsets in a link's configuration record: the hold time at 34 and the medium at
// 32, where 1 selects Ethernet.
constexpr size_t kLinkRecHold = 34, kLinkRecMedium = 32;
// The first status skips the station check in ShowLinkError; the second updates the link register
// but opens no window.
constexpr uint16_t kStatusNoStationCheck = 0x8016, kStatusNoWindow = 0x8FFF;
constexpr uint8_t kStationShowsErrors = 0x20;
constexpr uint32_t kMinGapSeconds = 3;
constexpr uint16_t kPortEthernet = 255;
constexpr uint8_t kReplyAfterCompletion = 2;

// Taken from the record of the last link that got as far as opening a window, so LinkErrorHold can
// answer without looking the link up again.
uint32_t holdSeconds = 0;

// The register constants are byte offsets while WriteSysWord counts words, hence the halving:
// kRegLink at byte 172 is word 86.
void Reg(size_t byte, uint16_t v) { WriteSysWord(byte / 2, v); }

// The loop includes slot SCR_WINDOW_SLOTS itself, and slots with screen number 0 are passed over.
// ShowLinkError stays away while any window is in this pressed state.
bool TitleBarDragged() {
  for (int s = 0; s <= SCR_WINDOW_SLOTS; ++s) {
    const ScrRec* r = GetScrRecBySlot(s);
    if (r->number && r->pressed == 0x8000) return true;
  }
  return false;
}

// n bytes at off from the image base, null when they do not lie in the project.
const uint8_t* ImageBytes(uint64_t off, uint64_t n) {
  // Project offsets count from the image base, while the bounds are those of the whole body, so
  // the offset is first shifted by the distance between the two and then checked. A base below the
  // body gives null, which also keeps the subtraction from wrapping.
  const kq3::LeView body = CurrentProjectMem().Body();
  const auto* base = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_IMAGE_BASE]);
  if (!base || !body.data() || base < body.data()) return nullptr;
  const uint64_t at = uint64_t(base - body.data()) + off;
  return body.Has(at, n) ? body.data() + at : nullptr;
}

// Link numbers start at 1 and records at 0, so link 3 is the record at 2 * kSize. Link 0 and
// numbers above EngineLinkCount give null.
const uint8_t* LinkRecOf(unsigned link) {
  const auto* table = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_LINK_CONFIGS]);
  return table && link >= 1 && link <= EngineLinkCount ? table + kq3::link::kSize * (link - 1) : nullptr;
}

// The link's name as 8-bit text in its 30 register bytes.
void CopyLinkName(const uint8_t* lrec) {
  uint32_t off;
  std::memcpy(&off, lrec + kq3::link::kName, 4);
  char16_t cells[kLinkNameBytes + 2] = {};
  CountedText text{cells, kLinkNameBytes};
  // A 16-bit value, then the terminated text.
  uint16_t count = 0;
  // Characters are fetched one at a time, so a name near the end of the project is still copied as
  // far as it lies inside. The copy ends at a zero character, at 30 characters or at the first one
  // outside; cell 0 stays free for the count, so character k goes to cell k + 1.
  for (; count < kLinkNameBytes; ++count) {
    const uint8_t* u = ImageBytes(uint64_t(off) + 2 + 2ull * count, 2);
    if (!u) break;
    std::memcpy(&cells[1 + count], u, 2);
    if (cells[1 + count] == 0) break;
  }
  text.Terminate(count);
  // The buffer starts as zeros and all 30 bytes are written, so a short name leaves no tail of a
  // longer earlier one in the registers.
  uint8_t out[kLinkNameBytes] = {};
  CopyWideString(out, text, kLinkNameBytes);
  WriteSysBytes(kRegLinkName, out, sizeof out);
}

// The slot holds the last valid register number, not a count, so n equal to it is still accepted.
// An absent register reads as 0.
uint16_t IndexReg16(uint16_t n) {
  const auto* regs = reinterpret_cast<const uint16_t*>(PtrTable.slot[PPT_INDEX_REGS16]);
  return regs && n <= PtrTable.slot[PPT_LAST_INDEX_REG16] ? regs[n] : 0;
}

// Word types give 0, types 256 to 511 give 1 and higher ones 2, with 3 added for a write. A write
// to type 260 gives 1 + 3 = 4.
uint16_t DeviceClass(const uint8_t* desc) {
  const uint16_t type = dad::U16(desc, dad::kDevType);
  uint16_t c = type <= 255 ? 0 : type <= 511 ? 1 : 2;
  if (desc[dad::kAccess] & dad::ACCESS_WRITE) c += 3;
  return c;
}

void FreeSlot(void* rec) { FreeReqSlot(static_cast<ReqSlot*>(rec)); }

}  // namespace

// Runs through a chain of refusals before it touches a register, and a refused error is dropped,
// not queued. Once past them it fills the registers first and opens the window last, since the
// window shows what they hold.
void ShowLinkError(void*, const uint8_t* desc, uint16_t status) {
  if (!desc) return;
  const uint8_t* kernelData = MainTaskCfg.words.kernelData;
  if (!kernelData || kernelData[0] == 0) return;
  PanelTaskState& p = Panel();
  // One window at a time: an error that arrives while it is shown does not replace the texts on
  // display.
  if (p.linkErrWndShown || TitleBarDragged()) return;
  if (!IsPanelIdle() || RunModeFlags != 0) return;
  // Leaves at least 3 seconds between openings, so a link that keeps failing cannot reopen the
  // window at once after it is closed.
  if (p.secsSinceLinkErrWnd < kMinGapSeconds) return;
  const unsigned link = desc[dad::kLink];
  const uint8_t* lrec = LinkRecOf(link);
  if (!lrec) return;
  const LinkRuntime* lr = PtrTable.Link(link - 1);
  const bool table = lr->w1.stationCount != 0;
  // With a station table, the station's own byte must have bit 0x20 set, and a station without a
  // byte shows nothing. Links without stations and status 0x8016 skip this test.
  if (table && status != kStatusNoStationCheck) {
    const uint8_t* b = DescStationByte(desc);
    if (!b || !(*b & kStationShowsErrors)) return;
  }
  // Written before the next test on purpose of order: the link number reaches its register even
  // when a hold time of 0 or status 0x8FFF keeps the window closed.
  Reg(kRegLink, static_cast<uint16_t>(link));
  if (lrec[kLinkRecHold] == 0 || status == kStatusNoWindow) return;
  holdSeconds = lrec[kLinkRecHold];
  const bool ethernet = lrec[kLinkRecMedium] == 1;
  char text[kPortTextBytes] = {};
  if (ethernet) {
    Reg(kRegPort, kPortEthernet);
    std::snprintf(text, sizeof text, "Ethernet");
  } else {
    // The port is the first 16-bit value of the link parameters and counts from 0, so port 0 is
    // shown as COM1. Without parameters it stays 0.
    uint16_t port = 0;
    if (lr->linkPara) std::memcpy(&port, lr->linkPara, 2);
    Reg(kRegPort, port);
    std::snprintf(text, sizeof text, "COM%d", port + 1);
  }
  WriteSysBytes(kRegPortText, text, sizeof text);
  Reg(kRegShown, 1);
  // On a serial link bit 15 marks an indirect station: 0x8005 takes the number from index register
  // 5, while 0x0005 is station 5 itself. An Ethernet link uses the word as it stands.
  const uint16_t word = dad::U16(desc, dad::kStation);
  uint16_t station = 0;  // an Ethernet link without a station table names none of its own
  if (!ethernet)
    station = (word & 0x8000) ? IndexReg16(word & 0x7FFF) : word;
  else if (table)
    station = word;
  Reg(kRegStation, station);
  CopyLinkName(lrec);
  Reg(kRegDevClass, DeviceClass(desc));
  const uint8_t noName[kDevNameBytes] = {};
  WriteSysBytes(kRegDevName, noName, sizeof noName);
  Reg(kRegDescCount, dad::U16(desc, dad::kCount));
  Reg(kRegStatus, status);
  Reg(kRegStatusLow, status & 0xFF);
  DoScrOperation(6, SCR_LINK_ERROR, 0, nullptr, -1, -1, 0);
  p.linkErrWndShown = 1;
  p.secsSinceLinkErrWnd = 0;
}

uint32_t LinkErrorHold() { return holdSeconds; }

// The flag is cleared first, so it is reset even when the window is no longer open and later
// errors can show again.
void CloseLinkErrorWindow() {
  Panel().linkErrWndShown = 0;
  if (!IsScrOpen(SCR_LINK_ERROR)) return;
  BringScrToFront(SCR_LINK_ERROR);
  const ScrRec* top = GetTopScr();
  // Operation 3 is given no screen number, so it is issued only once the link-error window is
  // confirmed on top; otherwise it could act on another window.
  if (!top || top->number != SCR_LINK_ERROR) return;
  DoScrOperation(3, 0, 0, nullptr, 0, 0, OpenSysWindow());
}

// Goes from the request's screen to the screen's configuration, then to the object entry and from
// its second word to the object's configuration. Any step that fails ends the reply silently, as
// when the request names no screen or object.
void ReplyToObj(void* rec) {
  auto* s = static_cast<ReqSlot*>(rec);
  if (!s || s->obj.screen == REQ_NO_SCREEN || s->obj.objIndex == REQ_NO_OBJECT) return;
  const uint8_t* cfg = FindScrConfigForQuery(s->obj.screen);
  if (!cfg) return;
  const ScrCfg c(cfg);
  // The index comes from the request, so it is held against the screen's object count before it is
  // scaled into an entry offset.
  if (s->obj.objIndex >= c.U16<scfg::kObjCount>()) return;
  const uint8_t* entry =
      ImageBytes(uint64_t(c.U32<scfg::kObjList>()) + PROJECT_OBJ_ENTRY_SIZE * s->obj.objIndex, PROJECT_OBJ_ENTRY_SIZE);
  if (!entry) return;
  uint32_t off;
  std::memcpy(&off, entry + 4, 4);
  const uint8_t* objCfg = ImageBytes(off, 20);
  if (objCfg) ObjOnReply(objCfg, s);
}

// Takes over the record: the slot is freed on every path after the null check, so callers must not
// touch it afterwards. A completion result of 0 is logged and the object gets no reply.
void OnReadReply(void* rec) {
  auto* s = static_cast<ReqSlot*>(rec);
  if (!s) return;
  if (ExecObjAction(s, 0) == 0)
    LogOperation_Words8(s);
  else if (s->fl.flags == kReplyAfterCompletion)
    ReplyToObj(s);
  FreeSlot(s);
}

// The first phase waits, completes the write and sends the opposite value; the second phase is the
// return of that second write, handled as an ordinary reply.
int OnTimedWrite(void* rec) {
  auto* s = static_cast<ReqSlot*>(rec);
  if (!s || !s->desc) return 0;
  if (s->fl.phase == 1) {
    OnReadReply(s);
    return 0;
  }
  // With tick 1000 and holdMs 500, calls before tick 1500 give -1. Nothing in the record has
  // changed by then, so it can be offered again.
  if (plat::GetTickCount() - static_cast<uint32_t>(s->tick) < static_cast<uint32_t>(s->holdMs)) return -1;
  if (ExecObjAction(s, 0) == 0) {
    if (s->msgId == MSG_WRITE) LogOperation_Words8(s);
    FreeSlot(s);
    return 0;
  }
  const uint8_t action = s->desc[dad::kAction];
  // These two actions carry their value in the data buffer; the others have it in limit. Flipping
  // the lowest bit turns 1 into 0 and 0 into 1 for the second write.
  if (action == REQ_ACTION_WRITE || action == REQ_ACTION_MOMENTARY) {
    if (s->data) s->data[0] ^= 1;
  } else {
    s->limit ^= 1;
  }
  // Link 0 is the panel itself: the request is carried out here and no reply comes back, so the
  // slot is freed at once.
  if (s->desc[dad::kLink] == 0) {
    ExecLocalDeviceRequest(s);
    FreeSlot(s);
    return 0;
  }
  // Must be set before sending, because the returned record is told apart by it; with phase 0 it
  // would be delayed and flipped again. A record that could not be sent will not return and is
  // freed here.
  s->fl.phase = 1;
  if (!SendLinkRequest(s, s->fl.dataSize)) FreeSlot(s);
  return 0;
}

namespace {
// One handler for the five seams. Only the timed write and the hold time give a meaningful result;
// the others return 0.
intptr_t Serve(PanelSeam which, void* rec, intptr_t, intptr_t, intptr_t) {
  switch (which) {
    case PS_READ_REPLY: OnReadReply(rec); return 0;
    case PS_TIMED_WRITE: return OnTimedWrite(rec);
    case PS_LINK_ERROR_WINDOW: {
      const auto* t = static_cast<const LinkTextRec*>(rec);
      if (t) ShowLinkError(t->request, t->desc, t->status);
      return 0;
    }
    case PS_LINK_ERROR_WINDOW_HOLD: return static_cast<intptr_t>(LinkErrorHold());
    case PS_CLOSE_LINK_ERROR_WINDOW: CloseLinkErrorWindow(); return 0;
    default: return 0;
  }
}
}  // namespace

// Clears the hold time and then registers Serve for each seam it handles; a seam added to Serve
// must also be added to this list.
void InstallLinkErrorSeams() {
  holdSeconds = 0;
  for (PanelSeam s : {PS_READ_REPLY, PS_TIMED_WRITE, PS_LINK_ERROR_WINDOW, PS_LINK_ERROR_WINDOW_HOLD,
                      PS_CLOSE_LINK_ERROR_WINDOW})
    SetPanelSeam(s, Serve);
}
