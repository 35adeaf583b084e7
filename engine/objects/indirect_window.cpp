/*
 * Lets one screen area either host a child window whose screen number arrives as device data, or
 * run macros as the object is shown and hidden. The callbacks keep what is wanted in
 * IndirectWindowState; in window mode they only post a request to PanelTask's queue, and
 * OnWsResult later does the opening or closing and updates shownWindow and child. In macro mode
 * the opening macro runs on show, the next Draw posts the background macro, and hiding or closing
 * stops it again. RegisterIndirectWindowObject installs both the callbacks and the queue handler,
 * so neither mode works before it has run.
 */
#include "engine/objects/indirect_window.h"

#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/msg_post.h"
#include "engine/core/neighbours.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/scr_manager.h"
#include "engine/objects/obj_conventions.h"
#include "engine/objects/state_mapping.h"
#include "engine/text/glib_calls.h"
#include "engine/text/shape_library.h"
#include "kernel_services.h"
#include "msg_id.h"
#include "task_binding.h"
#include "ws_result.h"

namespace {

constexpr uint32_t EV_CLOSE_WINDOW = 107;
constexpr uint8_t kBackFromArea = 3;

IndirectWindowState* St(uint8_t* s) { return reinterpret_cast<IndirectWindowState*>(s); }

bool IsWindowScreen(uint16_t scr) {
  const uint16_t k = GetScrKind(scr);
  return scr != 0 && (k == SCR_KIND_TITLED || k == SCR_KIND_FRAMED);
}

// A request to PanelTask's own queue, so the window changes after the current event.
void PostWs(uint16_t op, uint16_t scr, const uint8_t* cfg, uint8_t* state) {
  // The holder is the screen that is current at the call, so a caller acting for another screen
  // must select that one first, as CloseSubWindow_IndirectWindow does.
  ScrRec* holder = GetCurScrRec();
  if (!holder || !KernelServices.getMem) return;
  auto* m = static_cast<WsResultMsg*>(KernelServices.getMem(sizeof(WsResultMsg)));
  if (!m) return;
  *m = WsResultMsg{MSG_WS_RESULT, op, scr, holder, cfg, state, holder->openSerial};
  // A record that could not be queued still belongs to this function and has to be freed here.
  if (!PostMsg(PANEL_TASK_ID, m) && KernelServices.freeMem) KernelServices.freeMem(m);
}

void StopBkgAndClose(ScrRec* r, const IndirectWindowCfg& c, IndirectWindowState* st) {
  // The kill is given the same record in the state that Draw posted to start the macro, and it
  // goes out before the closing macro is started.
  if (c.BkgMacro()) KillBkgMacro_PanelTask(MCR_REQ_OBJ_BKG_KILL, &st->bkgReq);
  if (c.CloseMacro()) RunObjMacroW(r, c.CloseMacro());
}

}  // namespace

void Init_IndirectWindow(const uint8_t* cfg, uint8_t* state) {
  const IndirectWindowCfg c(cfg);
  IndirectWindowState* st = St(state);
  *st = IndirectWindowState{};
  if (c.VisibilityIndex()) {
    st->shown = InitVisibility(c.VisibilityIndex()) ? 1 : 0;
  } else {
    st->shown = 1;
    // With no visibility index no visibility change will start the macros, so the opening one runs
    // here and pending leaves the background macro to the first Draw.
    if (!c.WindowMode()) {
      if (c.OpenMacro()) RunObjMacroW(GetCurScrRec(), c.OpenMacro());
      st->pending = 1;
    }
  }
  // In window mode pending means that no data has come yet: the first value is then handled even
  // if its bytes equal the zeroed lastData.
  if (c.WindowMode()) st->pending = 1;
}

void Draw_IndirectWindow(const uint8_t* cfg, uint8_t* state, uint32_t) {
  const IndirectWindowCfg c(cfg);
  IndirectWindowState* st = St(state);
  if (c.WindowMode()) return;
  if (st->shown && (c.Options() & 0x0001)) {
    const PanelRect a = c.Area();
    if (c.BackKind() == kBackFromArea) {
      int32_t ox, oy;
      GetScrOrigin(&ox, &oy);
      glib::SaveClipRect();
      glib::IntersectClipRect(a.left + ox, a.top + oy, a.right + ox, a.bottom + oy);
    }
    DrawObjectBackground(c.BackKind(), c.BackRec(), c.SizeWord(), a.left, a.top, a.right, a.bottom);
    if (c.BackKind() == kBackFromArea) glib::RestoreClipRect();
  }
  // Cleared before posting, so one showing starts the background macro once however often the
  // object is redrawn.
  if (st->pending) {
    st->pending = 0;
    if (c.BkgMacro()) {
      st->bkgReq = McrObjBkgReq{MCR_REQ_OBJ_BKG, GetCurScrRec(), c.BkgMacro(), c.BkgParam()};
      PostMsgToMacroTsk(&st->bkgReq);
    }
  }
}

int32_t Notify_IndirectWindow(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  const IndirectWindowCfg c(cfg);
  IndirectWindowState* st = St(state);
  switch (event & 0x7FFF) {
    case EV_DATA: {
      if (!c.WindowMode()) return REDRAW_NONE;
      uint8_t d[4] = {};
      if (data) std::memcpy(d, data, len < 4 ? len : 4);
      // Only the bytes received are compared, but four are stored with the missing ones zero. An
      // empty message therefore compares equal and is dropped unless it is the first.
      const uint32_t n = len < 4 ? len : 4;
      if (st->pending)
        st->pending = 0;
      else if (std::memcmp(d, st->lastData, n) == 0)
        return REDRAW_NONE;
      std::memcpy(st->lastData, d, 4);
      uint32_t v;
      std::memcpy(&v, d, 4);
      st->requested = ReadValueByFormat(1, c.DataType(), v, 65535, {});
      // While hidden the number is only remembered; the change to visible opens it.
      if (!st->shown) return REDRAW_NONE;
      // Going from 0 to window 12 opens, 12 to 15 replaces, and 15 to 0 or to a screen that is no
      // window closes.
      if (IsWindowScreen(st->requested)) {
        if (st->requested != st->shownWindow)
          PostWs(st->shownWindow ? WS_REPLACE : WS_OPEN, st->requested, cfg, state);
      } else if (st->shownWindow) {
        PostWs(WS_CLOSE, 0, cfg, state);
      }
      return REDRAW_NONE;
    }
    case EV_VISIBILITY_DATA: {
      const uint8_t was = st->shown;
      VisibilityEvent(c.VisibilityIndex(), EV_VISIBILITY_DATA, data, len, &st->shown);
      // Brought to 0 or 1 so that the comparison with the old value sees real changes only.
      st->shown = st->shown ? 1 : 0;
      if (st->shown == was) return REDRAW_NONE;
      if (st->shown) {
        if (c.WindowMode()) {
          if (IsWindowScreen(st->requested)) PostWs(WS_OPEN, st->requested, cfg, state);
          return REDRAW_NONE;
        }
        if (c.OpenMacro()) RunObjMacroW(GetCurScrRec(), c.OpenMacro());
        st->pending = 1;
        return REDRAW_FULL;
      }
      if (c.WindowMode()) {
        if (st->shownWindow) PostWs(WS_CLOSE, 0, cfg, state);
        return REDRAW_NONE;
      }
      StopBkgAndClose(GetCurScrRec(), c, st);
      return REDRAW_HIDDEN;
    }
    case EV_CLOSE_WINDOW:
      // The requested number and lastData stay, so a repeat of the same data does not reopen the
      // window, while hiding and showing the object does.
      if (st->shown && st->shownWindow) PostWs(WS_CLOSE, 0, cfg, state);
      return REDRAW_NONE;
    default: return REDRAW_NONE;
  }
}

int CloseSubWindow_IndirectWindow(ScrRec* r, const uint8_t* cfg, uint8_t* state) {
  const IndirectWindowCfg c(cfg);
  IndirectWindowState* st = St(state);
  if (!st->shown) return 0;
  if (!c.WindowMode()) {
    StopBkgAndClose(r, c, st);
    return 0;
  }
  if (!st->shownWindow) return 0;
  ScrRec* keep = GetCurScrRec();
  // PostWs takes the holder from the current screen, so r is made current for the call and the
  // former one put back. The result 1 tells the caller that a close was requested.
  SetCurScrRec(r);
  PostWs(WS_CLOSE, 0, cfg, state);
  SetCurScrRec(keep);
  return 1;
}

void OnWsResult(void* rec) {
  auto* m = static_cast<WsResultMsg*>(rec);
  // A request whose screen closed (or closed and reopened) while it was queued names freed
  // configuration and state: dropped untouched.
  if (!m || !m->holder || m->holder->number == 0 || m->holder->openSerial != m->holderSerial) return;
  IndirectWindowState* st = St(m->state);
  ScrRec* holder = m->holder;
  if (m->operation == WS_CLOSE || m->operation == WS_REPLACE) {
    ScrRec* child = st->shownWindow ? FindChildScr(st->shownWindow, holder) : nullptr;
    if (child) {
      BringToFront(child, 1);
      // If the close fails, shownWindow still names the open window and a replacement is given up.
      if (!CloseWindowScr(123, 0)) return;
    }
    st->shownWindow = 0;
    st->child = nullptr;
    if (m->operation == WS_CLOSE) return;
  }
  if (m->operation != WS_OPEN && m->operation != WS_REPLACE) return;
  ScrOpenRec o{};
  o.kind = OPEN_KIND_CHILD;
  const PanelRect a = IndirectWindowCfg(m->config).Area();
  // The configured area is relative to the holder's client area: left 10 with a client left of 100
  // opens at 110.
  const int32_t ox = holder->client.left, oy = holder->client.top;
  o.rect = {a.left + ox, a.top + oy, a.right + ox, a.bottom + oy};
  if (ScrRec* w = OpenScrSlot(m->screen, 0, &o, o.rect.left, o.rect.top, holder, 0)) {
    st->child = w;
    st->shownWindow = m->screen;
  }
}

namespace {
intptr_t ServeWs(PanelSeam which, void* rec, intptr_t, intptr_t, intptr_t) {
  if (which == PS_WS_RESULT) OnWsResult(rec);
  return 0;
}
}  // namespace

void RegisterIndirectWindowObject() {
  ObjColumn w;
  w.init = Init_IndirectWindow;
  w.draw = Draw_IndirectWindow;
  w.getRect = w.getPrevRect = ObjReturnCfgRect;
  w.notify = Notify_IndirectWindow;
  w.configSize = INDIRECT_WINDOW_CONFIG_SIZE;
  w.stateSize = sizeof(IndirectWindowState);
  RegisterObjColumn(OBJ_INDIRECT_WINDOW, w);
  SetPanelSeam(PS_WS_RESULT, ServeWs);
}
