// The start screen and the screen report.
#include "engine/core/start_screen.h"

#include <atomic>
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/key_routing.h"
#include "engine/core/main_task_tick.h"
#include "engine/core/msg_post.h"
#include "engine/core/neighbours.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/scr_current.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/core/scr_manager.h"
#include "engine/core/project_tables.h"
#include "engine/core/scr_records.h"
#include "engine/core/sys_area.h"
#include "engine/core/touch_routing.h"
#include "engine/text/string_table.h"
#include "engine_tables.h"
#include "platform/sync.h"
#include "project_records.h"

namespace {

constexpr uint16_t kPlaceholderBase = 8020;  // the base under a start screen that is a window
constexpr size_t kRecStartEventMacro = 174;  // project record: the start event macro (255 none)
constexpr uint16_t kLastProjectScr = 7999;
constexpr uint32_t kReadyPollMs = 50;
constexpr size_t kRecLanguageCount = 44;
constexpr size_t kSysReportLanguage = 992;
// The keypad screens of PanelTask's table; on model types 3 and 9 portrait has its own set, 100
// higher, except the one from byte 372.
constexpr size_t kKeypadScrBytes[8] = {36, 38, 40, 42, 44, 364, 372, 374};
constexpr int kKeypadKeptInPortrait = 6;
constexpr uint16_t kPortraitKeypadOffset = 100;

uint8_t gPortrait = 0;

const uint8_t* ModelInfo() { return reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_MODEL_INFO]); }

void ResizeFrame(int mode) {
  if (auto resize = EngineFn<int (*)(int)>(Engine.knResizeFrameWnd)) resize(mode);
}

void SetKeypadScrs(const uint8_t* mi, bool portrait) {
  const uint8_t type = mi[kq3::mi::kModelType];
  if (type != 3 && type != 9) return;
  for (int i = 0; i < 8; ++i) {
    if (i == kKeypadKeptInPortrait) continue;
    Panel().keypadScr[i] = static_cast<uint16_t>(Sys16(kKeypadScrBytes[i]) + (portrait ? kPortraitKeypadOffset : 0));
  }
}

void SetDisplaySize(const uint8_t* mi, bool swapped) {
  std::memcpy(&PtrTable.slot[PPT_WINDOW_WIDTH], mi + (swapped ? kq3::mi::kHeight : kq3::mi::kWidth), 4);
  std::memcpy(&PtrTable.slot[PPT_WINDOW_HEIGHT], mi + (swapped ? kq3::mi::kWidth : kq3::mi::kHeight), 4);
}

// The kernel sets this byte once the screen window exists; nothing is drawn before it. A stop
// asked for meanwhile ends the wait (false), so PanelTask can end.
bool WaitForWindowReady() {
  auto* ready = reinterpret_cast<uint8_t*>(Engine.windowReady);
  if (!ready) return true;
  auto* exitReq = reinterpret_cast<plat::Event*>(Engine.panelExitReq);
  while (std::atomic_ref<uint8_t>(*ready).load(std::memory_order_acquire) == 0) {
    if (exitReq && exitReq->IsSet()) return false;
    PostSleep(kReadyPollMs);
  }
  return true;
}

const ObjEntry* Entry(const ScrRec* r, uint16_t n) {
  if (!r || n == NO_ENTRY || !r->objs || n >= r->objCount) return nullptr;
  return &r->objs[n];
}

uint16_t ReportableScr() {
  const ScrOrderList& o = GetScrOrder();
  for (int z = o.count - 1; z >= 0; --z) {
    const ScrRec* r = GetScrRecBySlot(o.slot[z]);
    if ((r->openKind & OPEN_KIND_MASK) == OPEN_KIND_CHILD && r->owner) r = r->owner;
    if (r->number != 0 && r->number <= kLastProjectScr) return r->number;
  }
  return GetScrRecBySlot(0)->number;
}

intptr_t Serve(PanelSeam which, void*, intptr_t a, intptr_t, intptr_t) {
  switch (which) {
    case PS_REPORT_CUR_SCR: ReportCurrentScreen(); return 1;
    case PS_SET_LANGUAGE: return SetLanguage(static_cast<uint16_t>(a));
    default: return 0;
  }
}

}  // namespace

int OpenStartScreen(uint16_t scr, int flag) {
  PanelTaskState& p = Panel();
  if (p.started) {
    if (flag == 0 && GetScrRecBySlot(0)->number == kPlaceholderBase) {
      DoScrOperation(1, scr, 0, nullptr, -1, -1, 0);
      p.closeReqCode = 0;
    }
    return 1;
  }
  const uint8_t* cfg = FindScrConfigForQuery(scr);
  if (!cfg) return 1;  // no such screen: nothing to open
  const ScrCfg c(cfg);
  const uint16_t kind = c.U16<scfg::kKind>();
  const int32_t w = c.U16<scfg::kWidth>(), h = c.U16<scfg::kHeight>();
  if (!WaitForWindowReady()) return 1;
  const uint16_t base = kind == SCR_KIND_BASE ? scr : kPlaceholderBase;
  // Loading the base screen sets the started flag and redraws the whole display.
  if (OpenBaseScr(base, 0, 0, 1) != 1) return 1;
  ResetScrHistory(base);
  // Keys and touches made while the start screen was being opened go nowhere.
  FlushTouchInput();
  // The touch-sound switch as the start sequence's panel settings left it.
  CopyTouchSoundSwitch();
  // The start event macro, unless an outside task asked for a special start.
  if (((PtrTable.slot[PPT_STARTUP_FLAGS] >> PPT_STARTUP_FLAGS_SHIFT) & 0xFFFF) == 0)
    StartEventMacro(RecordU8(kRecStartEventMacro));
  p.drawingEnabled = 1;
  ReportScreenNumber(base);
  p.lastReportedScr = base;
  if (kind == SCR_KIND_BASE) return 1;
  if (kind == SCR_KIND_OUTLINE) {
    ScrOpenRec open{};
    open.kind = 0;
    open.transition = 2;
    open.rect = {1, 1, w, h};
    DoScrOperation(2, scr, 0, &open, -1, -1, 0);
    p.scrOpCode = 0;
  } else {
    DoScrOperation(2, scr, 0, nullptr, -1, -1, 0);
    p.closeReqCode = 0;
  }
  return 1;
}

void ReportCurrentScreen() {
  PanelTaskState& p = Panel();
  const uint16_t scr = ReportableScr();
  if (scr == p.lastReportedScr) return;
  ReportScreenNumber(scr);
  p.lastReportedScr = scr;
}

void InstallStartScreenSeams() {
  gPortrait = 0;
  for (PanelSeam s : {PS_REPORT_CUR_SCR, PS_SET_LANGUAGE}) SetPanelSeam(s, Serve);
}

int SetLanguageIndex(uint16_t index) {
  if (index >= RecordU8(kRecLanguageCount)) return 0;
  WriteSysWord(LanguageWord(), index);
  return 1;
}

uint16_t ClampLanguageIndex() {
  const uint16_t index = ReadSysWord(LanguageWord());
  if (index < RecordU8(kRecLanguageCount)) return index;
  WriteSysWord(LanguageWord(), 0);
  return 0;
}

int SetLanguage(uint16_t index) {
  if (!SetLanguageIndex(index)) return 0;
  const auto w = static_cast<int32_t>(PtrTable.slot[PPT_WINDOW_WIDTH]);
  const auto h = static_cast<int32_t>(PtrTable.slot[PPT_WINDOW_HEIGHT]);
  RedrawArea(0, 0, w - 1, h - 1, SCR_WINDOW_SLOTS + 1);
  if (Sys8(kSysReportLanguage)) ReportLanguageToPlc(index);
  return 1;
}

void SetOrientation(int mode) {
  const uint8_t* mi = ModelInfo();
  if (!mi) return;
  if (mi[kq3::mi::kOrientation] == 1) {  // a portrait-only panel
    if (!gPortrait) {
      ResizeFrame(1);
      gPortrait = 1;
    }
    return;
  }
  if (mode == 1 && !gPortrait) {
    ResizeFrame(1);
    gPortrait = 1;
    SetDisplaySize(mi, true);
    SetKeypadScrs(mi, true);
  } else if (mode == 0 && gPortrait) {
    ResizeFrame(0);
    gPortrait = 0;
    SetDisplaySize(mi, false);
    SetKeypadScrs(mi, false);
  }
}

int IsPortrait() { return gPortrait; }

const uint8_t* ScrEntryConfig(const ScrRec* r, uint16_t n) {
  const ObjEntry* e = Entry(r, n);
  return e ? e->config : nullptr;
}

uint8_t* ScrEntryState(const ScrRec* r, uint16_t n) {
  const ObjEntry* e = Entry(r, n);
  return e ? e->state : nullptr;
}

void ScrollObjTo(int32_t command, uint16_t index) {
  if (const ObjEntry* e = Entry(GetCurrentScr(), index)) ObjScroll(command, *e);
}
