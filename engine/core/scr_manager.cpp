#include "engine/core/scr_manager.h"

#include "engine/core/alarm_banner.h"
#include "engine/core/req_routing.h"
#include "engine/core/sys_area.h"
#include "engine/core/sys_windows.h"

#include <algorithm>
#include <cstring>

#include "engine/core/confirm_window.h"
#include "engine/core/engine_state.h"
#include "kernel_services.h"
#include "engine/core/main_task.h"
#include "engine/core/msg_post.h"
#include "engine/core/neighbours.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/project_tables.h"
#include "engine/core/renderer.h"
#include "engine/core/scr_command.h"
#include "engine/core/scr_current.h"
#include "engine/core/scr_records.h"
#include "engine/core/triggers.h"
#include "engine/core/user_table.h"
#include "engine/logging/alarm_notify.h"
#include "engine/objects/rec_tab_display.h"
#include "msg_id.h"
#include "platform/sync.h"

namespace {

ScrHistoryList history{};
uint32_t offscreenRequest = 0;
bool windowsWithoutBase = false;
uintptr_t alarmDone[8][2] = {};
constexpr int kRevealSteps = 8;
constexpr uint32_t kRevealMs = 25, kRetryMs = 50;
constexpr int kCycleMacroStop = 24;

int32_t DisplayW() { return static_cast<int32_t>(PtrTable.slot[PPT_WINDOW_WIDTH]); }
int32_t DisplayH() { return static_cast<int32_t>(PtrTable.slot[PPT_WINDOW_HEIGHT]); }
uint16_t KindOf(const uint8_t* cfg) { return cfg ? ScrCfg(cfg).U16<scfg::kKind>() : 0; }
bool IsChild(const ScrRec* r) { return (r->openKind & OPEN_KIND_MASK) == OPEN_KIND_CHILD; }

PanelRect Moved(const PanelRect& a, int32_t dx, int32_t dy) {
  return {a.left + dx, a.top + dy, a.right + dx, a.bottom + dy};
}

void ScanTriggers(int slot) { CallPanelSeam(PS_SCAN_SCR_TRIGGERS, nullptr, slot); }

void DrainTouchRing() {
  if (auto get = EngineFn<int (*)(TsInput*)>(Engine.knGetTsInput)) {
    TsInput point{};
    for (int guard = 0; guard < 4096 && get(&point) != 0; ++guard) {
    }
  }
}

void FinalSteps() {
  ReportCurrentScreen();
  DrainTouchRing();
}

ScrRec* TopOrOwner() {
  ScrRec* top = GetTopScr();
  if (top && IsChild(top) && top->owner) top = top->owner;
  return top;
}

// The title bar of a 4097 window drawn again and copied, as active or inactive.
void RedrawTitleBarOf(ScrRec* r) {
  if (!r || KindOf(r->config) != SCR_KIND_TITLED) return;
  SetBackBufferMode();
  DrawTitleBar(r);
  PanelRect band;
  GetTitleBarRect(r, &band);
  DrawBannerIfOver(band);
  CopyBackToDisplay(band);
  ResetDrawing();
}

}  // namespace

// MacroTask holds the record's address while its cycle macro runs or waits in the queue, so
// no record may be closed or reused before the macro is stopped.
bool StopScrCycleMacro(ScrRec* r) {
  if (r->cycleMcr.code != 23) return true;
  if (!KillBkgMacro_PanelTask(kCycleMacroStop, &r->cycleMcr)) return false;
  r->cycleMcr.code = 0;
  return true;
}

namespace {

// Gives a record back: the owner's child count, the stacking order, the heap copy.
void RemoveScrRecord(ScrRec* r) {
  StopScrCycleMacro(r);
  if (IsChild(r) && r->owner) {
    if (r->owner->childCount) --r->owner->childCount;
    if (r->owner->childCount == 0) r->owner->openKind &= uint8_t(~OPEN_HAS_CHILDREN);
  }
  ScrOrderList& o = GetScrOrder();
  for (int p = 0; p < o.count; ++p)
    if (o.slot[p] == r->slot) {
      std::memmove(o.slot + p, o.slot + p + 1, size_t(o.count - p - 1));
      --o.count;
      break;
    }
  FreeScrConfigCopy(r->config);
  const uint8_t slot = r->slot;
  *r = ScrRec{};
  r->slot = slot;
}

void FreeArea(ScrRec* r) {
  if (r->area) DropReqOwnersIn(r->area, r->areaBytes);
  if (r->area && KernelServices.freeMem) KernelServices.freeMem(r->area);
  r->area = nullptr;
  r->objs = nullptr;
  r->objCount = 0;
}

// The window's slide-in: the visible part grows from one edge in 8 steps.
void Reveal(ScrRec* r, uint16_t transition) {
  const ScrCfg c(r->config);
  const int32_t w = c.U16<scfg::kWidth>() + 2, h = c.U16<scfg::kHeight>() + 2;
  const PanelRect all = IsRectEmpty(r->outer) ? r->client : r->outer;
  const int32_t s = (transition <= 3 ? w + 2 : h + 2) / kRevealSteps;
  for (int k = 1; k <= kRevealSteps; ++k) {
    PanelRect part = all;
    const int32_t n = k == kRevealSteps ? 1 << 20 : s * k;
    // The strip grows from the edge the window slides in from and shows the window's far part:
    // from the left (2) its right part first, from the top (4) its bottom part first.
    switch (transition) {
      case 2: part.right = std::min(all.right, all.left + n - 1); break;
      case 3: part.left = std::max(all.left, all.right - n + 1); break;
      case 4: part.bottom = std::min(all.bottom, all.top + n - 1); break;
      default: part.top = std::max(all.top, all.bottom - n + 1); break;
    }
    using Fn = void (*)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
    if (auto blit = EngineFn<Fn>(Engine.gqBitBlt)) {
      const int32_t sx = transition == 2 ? all.right - (part.right - part.left) : transition == 3 ? all.left : part.left;
      const int32_t sy = transition == 4 ? all.bottom - (part.bottom - part.top) : transition == 5 ? all.top : part.top;
      blit(0, part.left, part.top, part.right - part.left + 1, part.bottom - part.top + 1, 1, sx, sy, 0);
    }
    PostSleep(kRevealMs);
  }
}

// Redraws the area a closed window uncovered, then the new top's title bar.
void RedrawUncovered(const PanelRect& area) {
  const PanelTaskState& p = Panel();
  SetBackBufferMode();
  if (p.started || windowsWithoutBase) {
    RedrawUnderArea(area);
    PanelRect pic;
    if (GetStartupPictureRect(&pic) && IsRectOverlap(&area, &pic)) RedrawStartupPicture();
    DrawBannerIfOver(area);
    CopyBackToDisplay(area);
    ResetDrawing();
    RedrawTitleBarOf(TopOrOwner());
    return;
  }
  PanelRect pic;
  if (!GetStartupPictureRect(&pic)) {
    if (auto f = EngineFn<void (*)(int32_t, int32_t, int32_t, int32_t, int32_t)>(Engine.gqClearRectangle))
      f(area.left, area.top, area.right, area.bottom, 0xFFFF);
    CopyBackToDisplay(area);
  }
  ResetDrawing();
}

void AlarmFollowUp(ScrRec* r) {
  auto* req = static_cast<AlarmNotifySlot*>(r->kind1Req);
  if (!req) return;
  const uint8_t k = req->slot & 7;
  alarmDone[k][0] = MSG_ALARM_NOTIFY_DONE;
  alarmDone[k][1] = reinterpret_cast<uintptr_t>(req);
  PostMsgRetry(MAIN_TASK_ID, alarmDone[k], kRetryMs);
}

}  // namespace

ScrHistoryList& ScrHistory() { return history; }

uint16_t PopScrHistory() {
  if (history.count <= 0) return 0;
  const uint16_t s = history.scr[history.count - 1];
  if (history.count > 1) --history.count;
  return s;
}

void PushScrHistory(uint16_t scr) {
  if (history.count >= SCR_HISTORY_SIZE) {
    std::memmove(history.scr, history.scr + 1, sizeof history.scr[0] * (SCR_HISTORY_SIZE - 1));
    history.count = SCR_HISTORY_SIZE - 1;
  }
  history.scr[history.count++] = scr;
}

void ResetScrHistory(uint16_t scr) {
  history.count = 1;
  history.scr[0] = scr;
}

void ResetScrManager() {
  history = {};
  offscreenRequest = 0;
  windowsWithoutBase = false;
  SetCurrentScr(nullptr);
}

int LoadScrRecord(int slot, uint16_t scr, ScrRec* owner, const ScrOpenRec* rec, int32_t x, int32_t y, int modal) {
  ScrRec* r = GetScrRecBySlot(slot);
  const uint8_t* cfg = FindScrConfig(scr);
  if (!r || !cfg) return 0;
  const ScrCfg c(cfg);
  const int32_t W = DisplayW(), H = DisplayH();
  const int32_t w = c.U16<scfg::kWidth>(), h = c.U16<scfg::kHeight>();
  const uint8_t kind = rec ? rec->kind : 0;
  ScrOrderList& order = GetScrOrder();
  ScrRec n{};
  n.slot = static_cast<uint8_t>(slot);
  n.number = scr;
  n.config = cfg;
  n.outer = EMPTY_RECT;
  if ((kind & OPEN_KIND_MASK) == OPEN_KIND_CHILD && rec) {
    PanelRect p = rec->rect;
    p.right = std::min(p.right, p.left + w - 1);
    p.bottom = std::min(p.bottom, p.top + h - 1);
    n.client = n.outer = p;
  } else {
    int32_t ox, oy;
    if (x == -1) {
      if (scr <= 8000) {
        ox = c.I32<scfg::kPosX>();
        oy = c.I32<scfg::kPosY>();
      } else {
        ox = (W - w) / 2;
        oy = (H - h) / 2;
      }
    } else {
      ox = x;
      oy = y;
    }
    n.client = {ox, oy, ox + w - 1, oy + h - 1};
    if (rec && rec->transition) n.client = rec->rect;
    const uint16_t k = c.U16<scfg::kKind>();
    if (k == SCR_KIND_TITLED || k == SCR_KIND_FRAMED) {
      const int32_t top = k == SCR_KIND_TITLED ? 27 : 4, extraH = k == SCR_KIND_TITLED ? 30 : 7;
      if (x != -1) {
        PanelRect o;
        if (x + w + 8 < W) {
          o.left = x;
        } else {
          o.left = W - 1 - w - 7;
        }
        if (y + h + extraH + 1 < H) {
          o.top = y;
        } else {
          o.top = H - 1 - h - extraH;
        }
        o.right = o.left + w + 7;
        o.bottom = o.top + h + extraH;
        n.outer = o;
        n.client = {o.left + 4, o.top + top, o.right - 4, o.bottom - 4};
      } else {
        n.outer = {n.client.left - 4, n.client.top - top, n.client.right + 4, n.client.bottom + 4};
      }
    } else if (k == SCR_KIND_OUTLINE) {
      n.outer = {n.client.left - 1, n.client.top - 1, n.client.right + 1, n.client.bottom + 1};
    }
  }
  n.modal = static_cast<uint8_t>(modal);
  n.openedByte = 1;
  n.pressed = NO_ENTRY;
  n.owner = owner;
  n.focus = c.U8<scfg::kFocusEnabled>() ? c.U16<scfg::kFirstFocus>() : NO_ENTRY;
  n.openKind = kind;
  if ((kind & OPEN_KIND_MASK) == 1 && rec && rec->alarmReq) {
    const auto* req = static_cast<const AlarmNotifySlot*>(rec->alarmReq);
    n.kind1Req = rec->alarmReq;
    n.titleColour = req->colour;
    const int k = req->slot;
    if (!c.U8<scfg::kNoCascade>() && k >= 1) {
      int32_t d = 40 * ((k - 1) / 2 + 1);
      if (k % 2 == 0) d = -d;
      n.outer = Moved(n.outer, d, d);
      n.client = Moved(n.client, d, d);
      if (n.outer.top < 0) {
        const int32_t down = -n.outer.top;
        n.outer = Moved(n.outer, 0, down);
        n.client = Moved(n.client, 0, down);
      }
    }
  }
  if (scr == 8059 && rec) n.titleRec8059 = rec->titleRec;
  *r = n;
  // Into the order: a child above its owner and the owner's children, any other window on top.
  if ((kind & OPEN_KIND_MASK) == OPEN_KIND_CHILD && owner) {
    ++owner->childCount;
    owner->openKind |= OPEN_HAS_CHILDREN;
    int at = 0;
    if (owner->slot != 0) {
      for (int p = 0; p < order.count; ++p)
        if (order.slot[p] == owner->slot) at = p + 1;
      while (at < order.count && GetScrRecBySlot(order.slot[at])->owner == owner) ++at;
    } else {
      while (at < order.count && GetScrRecBySlot(order.slot[at])->owner == owner) ++at;
    }
    std::memmove(order.slot + at + 1, order.slot + at, size_t(order.count - at));
    order.slot[at] = static_cast<uint8_t>(slot);
    ++order.count;
  } else {
    order.slot[order.count++] = static_cast<uint8_t>(slot);
  }
  return 1;
}

namespace {

// Only once the record is whole: MacroTask reads its macro block from the request.
void StartScrCycleMacro(ScrRec* r) {
  if (!ScrCfg(r->config).U32<scfg::kCycleMacro>()) return;
  r->cycleMcr = {23, 0, r, 0};
  PostMsgToMacroTsk(&r->cycleMcr);
}

}  // namespace

ScrRec* OpenScrSlot(uint16_t scr, int userFlag, const ScrOpenRec* rec, int32_t x, int32_t y, ScrRec* owner,
                    int modal) {
  const int slot = FindFreeSlot();
  if (slot < 0 || IsScrOrderFull()) return nullptr;
  ScrRec* prevTop = TopOrOwner();
  if (!RunScrOpenMacro(FindScrConfigForQuery(scr))) return nullptr;
  if (!LoadScrRecord(slot, scr, owner, rec, x, y, modal)) return nullptr;
  ScrRec* r = GetScrRecBySlot(slot);
  if (InitScrSlot(slot) != 1) {
    RemoveScrRecord(r);
    return nullptr;
  }
  StartScrCycleMacro(r);
  if (owner) {
    RedrawTitleBarOf(prevTop);
    if (userFlag) ApplyScreenUserSettings();
  } else if (Panel().started) {
    RedrawTitleBarOf(prevTop);
  }
  SetCurrentScr(rec && (rec->kind & OPEN_KIND_MASK) == OPEN_KIND_CHILD ? owner : r);
  const uint16_t transition = rec ? rec->transition : 0;
  if (transition >= 2 && transition <= 5) {
    SetBackBufferMode();
    DrawWindowFrame(r);
    RedrawScrArea(r, r->client.left, r->client.top, r->client.right, r->client.bottom);
    Reveal(r, transition);
    if (IsBannerOverlap(IsRectEmpty(r->outer) ? &r->client : &r->outer)) DrawBanner(0x1100F, 1);
    ResetDrawing();
  } else if (IsTopSlot(slot)) {
    RedrawTopWindow();
  } else {
    SetBackBufferMode();
    const PanelRect area = r->client;
    RedrawScrArea(r, area.left, area.top, area.right, area.bottom);
    FinishObjDraw(area, WindowsAbove(r), false, IsBannerOverlap(&area) != 0);
  }
  ScanTriggers(slot);
  return r;
}

int PrepareScrClose(ScrRec* r, uintptr_t msgId, const uintptr_t args[4]) {
  if (!r->closePending) {
    int open = 0;
    SetCurScrRec(r);
    for (int i = 0; r->objs && i < r->objCount; ++i) {
      const ObjEntry& e = r->objs[i];
      if (e.type == OBJ_INDIRECT_WINDOW) open += CloseSubWindow_IndirectWindow(r, e.config, e.state);
      if (e.type == OBJ_TAB_CONTROL) CloseTabMacros(r, e.config, e.state);
    }
    if (open == 0) return 1;
    r->closePending = 1;
    r->deferredClose[0] = msgId;
    for (int k = 0; k < 4; ++k) r->deferredClose[k + 1] = args[k];
    PostMsg(PANEL_TASK_ID, r->deferredClose);
    return 0;
  }
  if (r->childCount > 0) {
    PostSleep(kRetryMs);
    PostMsg(PANEL_TASK_ID, r->deferredClose);
    return 0;
  }
  r->closePending = 0;
  return 1;
}

int OpenBaseScr(uint16_t scr, int userFlag, int keep, int noHistory) {
  ScrRec* base = GetScrRecBySlot(0);
  // The new configuration first: a screen that does not exist changes nothing.
  const uint8_t* cfg = FindScrConfig(scr);
  if (!cfg) return -1;
  const bool wasOpen = base->number != 0;
  if (wasOpen) {
    const uintptr_t args[4] = {scr, uintptr_t(userFlag), uintptr_t(keep), uintptr_t(noHistory)};
    if (!PrepareScrClose(base, MSG_OPEN_BASE_SCR, args)) {
      FreeScrConfigCopy(cfg);
      return 0;
    }
    // The new screen's cycle macro takes the same record: the old one must have stopped.
    if (!StopScrCycleMacro(base)) {
      FreeScrConfigCopy(cfg);
      return 0;
    }
    SetCurScrRec(base);
    ReleaseScrObjs(base->objCount, base->objs);
    if (!noHistory) PushScrHistory(base->number);
  }
  // A failed macro keeps the old screen: its objects are set up again in their area.
  auto fail = [&] {
    FreeScrConfigCopy(cfg);
    if (wasOpen) {
      SetCurScrRec(base);
      InitScrObjs();
    }
    return -1;
  };
  if (wasOpen && !RunScrCloseMacro(base)) return fail();
  if (!RunScrOpenMacro(cfg)) return fail();
  const ScrCfg c(cfg);
  const bool other = c.U8<scfg::kFlags>() & scfg::kFlagOtherOrientation;
  int32_t w = DisplayW(), h = DisplayH();
  if (other) std::swap(w, h);
  SetOrientation(other ? 1 : 0);
  // The keypad's object login is kept through the change and applied once the new screen is set up.
  ScrCmdState& cmd = ScrCommandState();
  if (userFlag) {
    SendPendingWriteAction();
    cmd.objLoginLevel = PendingObjectLoginLevel();
  }
  // Lists a link task still holds keep the old area until their release comes back.
  if (wasOpen && !keep) keep = OpenSysWindow(base);
  if (wasOpen && !keep) FreeArea(base);
  if (wasOpen) FreeScrConfigCopy(base->config);
  ScrRec n{};
  n.slot = 0;
  n.number = scr;
  n.config = cfg;
  n.outer = base->outer;
  n.client = {0, 0, w - 1, h - 1};
  n.pressed = NO_ENTRY;
  n.focus = c.U8<scfg::kFocusEnabled>() ? c.U16<scfg::kFirstFocus>() : NO_ENTRY;
  n.openedByte = 1;
  *base = n;
  if (InitScrSlot(0) != 1) {
    FreeScrConfigCopy(cfg);
    *base = ScrRec{};
    cmd.objLoginLevel = SCR_NO_OBJ_LOGIN;
    return -1;
  }
  if (cmd.objLoginLevel < SCR_NO_OBJ_LOGIN) {
    SetCurrentUser(USER_OBJECT, cmd.objLoginLevel);
    cmd.objLoginLevel = SCR_NO_OBJ_LOGIN;
  }
  StartScrCycleMacro(base);
  if (!GetCurrentScr() || GetCurrentScr()->slot == 0 || GetScrOrder().count == 0) SetCurrentScr(base);
  Panel().started = 1;
  RedrawArea(0, 0, base->client.right, base->client.bottom, SCR_WINDOW_SLOTS + 1);
  ScanTriggers(0);
  return 1;
}

int CloseWindowScr(int code, int keep) {
  ScrRec* r = GetTopScr();
  // With no window open there is nothing to close: the base screen only changes.
  if (!r || r->slot == 0) return 1;
  if (code != 123 && IsChild(r) && r->owner && r->owner->slot != 0) r = r->owner;
  const uintptr_t args[4] = {uintptr_t(code), 0, uintptr_t(keep), 0};
  if (!PrepareScrClose(r, MSG_CLOSE_WINDOW_SCR, args)) return 1;
  if (!StopScrCycleMacro(r)) return 0;
  SetCurScrRec(r);
  ReleaseScrObjs(r->objCount, r->objs);
  if (!RunScrCloseMacro(r)) {
    SetCurScrRec(r);
    InitScrObjs();
    return 0;
  }
  if (r->macroReturnReq) PostMsgRetry(MACRO_TASK_ID, r->macroReturnReq, kRetryMs);
  if (!keep) keep = OpenSysWindow(r);
  if (!keep) FreeArea(r);
  const PanelRect area = IsRectEmpty(r->outer) ? r->client : r->outer;
  ScrRec* owner = r->owner;
  const bool wasCurrent = GetCurrentScr() == r;
  ScrRec closed = *r;
  RemoveScrRecord(r);
  OnRecTabWindowClosed(closed.number);
  if (wasCurrent) SetCurrentScr(owner ? owner : GetScrRecBySlot(0));
  const PanelRect display{0, 0, DisplayW() - 1, DisplayH() - 1};
  PanelRect shown;
  GetIntersectRect(&area, &display, &shown);
  if (!IsRectEmpty(shown)) RedrawUncovered(shown);
  ReportCurrentScreen();
  if (code != 0 && code != 123) ApplyScreenUserSettings();
  // The count-down that was to close this window has nothing left to close.
  if (Panel().timedClosePending && TimedClose().scr == closed.number) DisarmTimedClose();
  switch (closed.openKind & OPEN_KIND_MASK) {
    case 1: AlarmFollowUp(&closed); break;
    case 2: ConfirmWindowClosed(); break;
    case 4:
      if (ReadSysWord(444 / 2) != 0) SetupCommit();
      break;
    case 8:
      // The user-management window: its edited account is stored and the user lists show it.
      if (ReadSysWord(444 / 2) & 1) {
        SaveUserTable();
        RefreshDropDownLists();
      }
      break;
    default: break;
  }
  return 1;
}

int CloseTopWindow() {
  ScrRec* top = GetTopScr();
  if (!top) return 1;
  if (!StopScrCycleMacro(top)) return 0;
  const int keep = OpenSysWindow();
  return CloseWindowScr(0, keep);
}

int CloseTopWindowByTouch() {
  const int r = CloseTopWindow();
  Panel().scrOpCode = 0;
  return r;
}

int BringToFront(ScrRec* r, int noRedraw) {
  ScrOrderList& o = GetScrOrder();
  int at = -1;
  for (int p = 0; p < o.count; ++p)
    if (o.slot[p] == r->slot) at = p;
  if (at < 0) return 0;
  if (at == o.count - 1) {
    if (!noRedraw) ReportCurrentScreen();
    return 1;
  }
  ScrRec* prevTop = GetScrRecBySlot(o.slot[o.count - 1]);
  std::memmove(o.slot + at, o.slot + at + 1, size_t(o.count - at - 1));
  o.slot[o.count - 1] = r->slot;
  if (!noRedraw) {
    PanelRect area;
    if (IsRectEmpty(r->outer))
      area = prevTop->outer;
    else
      GetUnionRect(&r->outer, &prevTop->outer, &area);
    RedrawArea(area.left, area.top, area.right, area.bottom, SCR_WINDOW_SLOTS + 1);
    ReportCurrentScreen();
  }
  return 1;
}

int BringScrToFront(uint16_t scr) {
  const ScrOrderList& o = GetScrOrder();
  for (int p = 0; p < o.count; ++p) {
    ScrRec* r = GetScrRecBySlot(o.slot[p]);
    if (r->number == scr && !IsChild(r)) return BringToFront(r, 0);
  }
  return 0;
}

int DoScrOperation(int code, uint16_t scr, int option, const ScrOpenRec* rec, int32_t x, int32_t y, int keep) {
  switch (code) {
    case 1: case 16: {
      const int r = OpenBaseScr(scr, option, keep, code == 16);
      if (r != 1) return r;
      break;
    }
    case 2:
      if (GetScrRecBySlot(0)->number == scr || IsScrOpen(scr))
        BringScrToFront(scr);
      else
        OpenScrSlot(scr, option, rec, x, y, GetTopScr(), 0);
      break;
    case 3: CloseWindowScr(option, keep); break;
    case 4: {
      if (Panel().touchActionState == 3) Panel().touchActionState = 0;
      if (CloseWindowScr(0, keep)) {
        const bool open = GetScrRecBySlot(0)->number == scr || IsScrOpen(scr);
        if (open) {
          BringScrToFront(scr);
          Panel().scrOpCode = 0;
        } else {
          OpenScrSlot(scr, option, rec, x, y, GetTopScr(), 0);
        }
      }
      break;
    }
    // `keep`: the caller released the triggers already, and the links free the area.
    case 5: CloseWindowScr(0, keep); break;
    case 6:
      if (scr != 0 && scr == Sys16(44)) SetLoginPrompt(rec ? rec->kind : 0);
      OpenScrSlot(scr, 0, rec, x, y, GetCurrentScr(), scr != 8049);
      break;
    case 7: case 8: {
      ClearKeypadInputActive();
      ScrRec* top = GetTopScr();
      if (top && top->owner) SetCurrentScr(top->owner);
      if (CloseWindowScr(0, keep)) {
        ScrRec* cur = GetCurrentScr();
        if (cur && cur->number && cur->pressed < 0x8000) {
          if (code == 7)
            RefreshObj(cur->pressed);
          else
            RefreshObjFull(cur->pressed);
        }
      }
      break;
    }
    default: break;
  }
  FinalSteps();
  return 1;
}

void OpenObjPopup(uint16_t type, const uint8_t* cfg, uint8_t* state, int32_t originX, int32_t originY,
                  uint8_t* ownerState) {
  (void)ownerState;
  ObjPopupOpener& op = PopupOpener();
  op = {type, cfg, state, originX, originY, GetCurScrRec()};
  PanelRect box, drop;
  std::memcpy(&box, cfg + 4, 16);
  std::memcpy(&drop, cfg + 20, 16);
  box = Moved(box, originX, originY);
  drop = Moved(drop, originX, originY);
  ScrOpenRec rec{};
  rec.rect.left = box.left + 1;
  rec.rect.right = box.right - 1;
  const bool below = type != OBJ_OPTION_LIST || cfg[57] == 2;
  uint16_t option = 0;
  if (type == OBJ_OPTION_LIST) std::memcpy(&option, cfg + 68, 2);
  if (type == OBJ_OPTION_LIST && (option & 0x1000)) {
    uint16_t off;
    std::memcpy(&off, cfg + 58, 2);
    int32_t size[4];
    std::memcpy(size, cfg + off + 56, 16);
    const int32_t w = size[2] - size[0], h = size[3] - size[1];
    rec.rect.right = rec.rect.left + w;
    rec.rect.top = below ? drop.bottom + 2 : drop.top - 1 - h;
    rec.rect.bottom = rec.rect.top + h;
    const int32_t W = DisplayW(), H = DisplayH();
    int32_t dx = 0, dy = 0;
    if (rec.rect.right > W - 2) dx = W - 2 - rec.rect.right;
    if (rec.rect.left + dx < 1) dx = 1 - rec.rect.left;
    if (rec.rect.bottom > H - 2) dy = H - 2 - rec.rect.bottom;
    if (rec.rect.top + dy < 1) dy = 1 - rec.rect.top;
    rec.rect = Moved(rec.rect, dx, dy);
  } else if (below) {
    rec.rect.top = drop.bottom + 2;
    rec.rect.bottom = box.bottom - 1;
  } else {
    rec.rect.top = box.top + 1;
    rec.rect.bottom = drop.top - 2;
  }
  rec.transition = below ? 4 : 5;
  DoScrOperation(6, 8013, 0, &rec, -1, -1, 0);
}

int LoadScrOffscreen(uint16_t scr, uint32_t request) {
  const uint8_t* cfg = FindScrConfig(scr);
  if (!cfg) return 0;
  if (!RunScrOpenMacro(cfg)) {
    FreeScrConfigCopy(cfg);
    return 0;
  }
  ScrRec* r = GetScrRecBySlot(SCR_OFFSCREEN_SLOT);
  const ScrCfg c(cfg);
  ScrRec n{};
  n.number = scr;
  n.slot = SCR_OFFSCREEN_SLOT;
  n.config = cfg;
  n.outer = EMPTY_RECT;
  n.client = KindOf(cfg) == SCR_KIND_BASE ? PanelRect{0, 0, DisplayW() - 1, DisplayH() - 1}
                                          : PanelRect{0, 0, c.U16<scfg::kWidth>() - 1, c.U16<scfg::kHeight>() - 1};
  n.pressed = n.focus = NO_ENTRY;
  StopScrCycleMacro(r);
  *r = n;
  offscreenRequest = request;
  if (InitScrSlot(SCR_OFFSCREEN_SLOT) != 1) {
    FreeScrConfigCopy(cfg);
    *r = ScrRec{};
    r->slot = SCR_OFFSCREEN_SLOT;
    offscreenRequest = 0;
    return 0;
  }
  StartScrCycleMacro(r);
  return 1;
}

int CloseOffscreenScr() {
  ScrRec* r = GetScrRecBySlot(SCR_OFFSCREEN_SLOT);
  if (!r->number) return 1;
  const int keep = DetachScrTriggers(r);
  const uintptr_t args[4] = {};
  PrepareScrClose(r, MSG_CLOSE_WINDOW_SCR, args);
  if (!StopScrCycleMacro(r)) return 0;
  SetCurScrRec(r);
  ReleaseScrObjs(r->objCount, r->objs);
  if (!RunScrCloseMacro(r)) return 0;
  if (!keep) FreeArea(r);
  FreeScrConfigCopy(r->config);
  *r = ScrRec{};
  r->slot = SCR_OFFSCREEN_SLOT;
  return 1;
}

void ClearOffscreenRequest() { offscreenRequest = 0; }
uint32_t OffscreenRequest() { return offscreenRequest; }

namespace {

intptr_t Serve(PanelSeam which, void* rec, intptr_t a, intptr_t b, intptr_t) {
  switch (which) {
    case PS_DO_SCR_OPERATION_POPUP: {
      // An alarm's notification slot: the pop-up keeps it as its alarm record, for its title
      // colour, its cascade, its acknowledgement and the done message when it closes.
      ScrOpenRec open{};
      open.kind = 1;
      open.alarmReq = rec;
      return DoScrOperation(6, static_cast<uint16_t>(a), 0, &open, -1, -1, 0);
    }
    case PS_OPEN_BASE_SCR: {
      const auto* w = static_cast<const uintptr_t*>(rec);
      return OpenBaseScr(static_cast<uint16_t>(w[1]), static_cast<int>(w[2] & 0xFF), static_cast<int>(w[3]),
                         static_cast<int>(w[4] & 0xFF));
    }
    case PS_CLOSE_WINDOW_SCR: {
      // The close code travels only in the deferred close message; other callers close with 0.
      const auto* w = static_cast<const uintptr_t*>(rec);
      const int code = w && w[0] == MSG_CLOSE_WINDOW_SCR ? static_cast<int>(a) : 0;
      return CloseWindowScr(code, static_cast<int>(b));
    }
    default: return 0;
  }
}

}  // namespace

void InstallScrManagerSeams() {
  for (PanelSeam s : {PS_DO_SCR_OPERATION_POPUP, PS_OPEN_BASE_SCR, PS_CLOSE_WINDOW_SCR}) SetPanelSeam(s, Serve);
}
