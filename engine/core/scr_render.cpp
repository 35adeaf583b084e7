// Screen areas: the redraw of a rectangle of one screen and of all screens under a rectangle,
// the common tail of the object redraws, the refresh of an object of the current screen, and
// PanelTask's area-redraw steps.
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "engine/core/alarm_banner.h"
#include "engine/core/main_task.h"
#include "engine/core/neighbours.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/renderer.h"
#include "engine/core/scr_current.h"
#include "engine/core/scr_origin.h"
#include "engine/text/glib_calls.h"
#include "engine/text/indicator_box.h"
#include "engine/text/shape_library.h"

namespace {

// A project's rectangle can span more than a 32-bit width; no surface is near that large, so
// the copy is first cut to a range whose width and height fit.
void Blit(int32_t dst, int32_t src, const PanelRect& a) {
  using Fn = void (*)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
  // With each edge cut to ±1048576 the width is at most 2097153, so the subtraction and the + 1
  // below cannot overflow 32 bits.
  constexpr int32_t kFar = 1 << 20;
  const int32_t l = std::clamp(a.left, -kFar, kFar), t = std::clamp(a.top, -kFar, kFar);
  const int32_t r = std::clamp(a.right, -kFar, kFar), b = std::clamp(a.bottom, -kFar, kFar);
  // Edges are inclusive, hence the + 1: left 10 and right 19 copy 10 pixels. Source and
  // destination take the same position, so the copy never shifts the picture.
  if (auto f = EngineFn<Fn>(Engine.gqBitBlt)) f(dst, l, t, r - l + 1, b - t + 1, src, l, t, 0);
}


bool Intersect(const PanelRect& a, const PanelRect& b, PanelRect* out) {
  GetIntersectRect(&a, &b, out);
  return !IsRectEmpty(*out);
}

// The frame of a window and its client part inside the area.
void DrawWindowInArea(ScrRec* w, const PanelRect& area) {
  // The frame goes first and the client part after it, the latter only where it meets the area. w
  // is used untested, so callers pass slots taken from the stacking order or tested before.
  if (IsRectOverlap(&area, &w->outer)) DrawWindowFrame(w);
  PanelRect part;
  if (Intersect(area, w->client, &part)) RedrawScrArea(w, part.left, part.top, part.right, part.bottom);
}

}  // namespace

void SetBackBufferMode() {
  if (auto f = EngineFn<void (*)(int32_t)>(Engine.gqSetDrawingMode)) f(1);
}
void ResetDrawing() {
  if (auto f = EngineFn<int32_t (*)()>(Engine.gqResetDrawingMode)) f();
}

// Surface 0 is the display and 1 the back buffer; the destination is the first argument.
void CopyDisplayToBack(const PanelRect& a) { Blit(1, 0, a); }
void CopyBackToDisplay(const PanelRect& a) { Blit(0, 1, a); }

int WindowsAbove(const ScrRec* r) {
  const ScrOrderList& o = GetScrOrder();
  // Every window lies above the base screen in slot 0, so the whole stack counts; a null record is
  // treated the same way.
  if (!r || r->slot == 0) return o.count;
  const int above = FindScrOrderIndex(r->slot);  // counted from the top
  return above < 0 ? 0 : above;
}

// Ends a redraw made in the back buffer: what may cover the object is drawn over it again, from
// the startup picture through the windows to the banner. Only then does one copy bring the area to
// the display, so no half-drawn state shows.
void FinishObjDraw(const PanelRect& area, int above, bool picture, bool banner) {
  if (picture) RedrawStartupPicture();
  const ScrOrderList& o = GetScrOrder();
  // With 5 windows and above = 2 the loop takes indices 3 and 4, the lower one first so that the
  // top window ends up on top. The max keeps an above larger than the count from giving a negative
  // index.
  for (int z = std::max(0, o.count - above); z < o.count; ++z) DrawWindowInArea(GetScrRecBySlot(o.slot[z]), area);
  if (banner) DrawBannerNoBlit();
  CopyBackToDisplay(area);
  ResetDrawing();
}

int ObjRectWithParent(ScrRec* r, int index, uint32_t flags, PanelRect* out, int32_t off[2]) {
  const ObjEntry& e = r->objs[index];
  off[0] = off[1] = 0;
  // Either of the bits 0x20 and 0x200000 asks for the rectangle worked out from type,
  // configuration and state instead of the entry's own one.
  if (flags & 0x200020) {
    int32_t box[4];
    GetObjectRectByType(box, e.type, e.config, e.state);
    *out = {box[0], box[1], box[2], box[3]};
  } else {
    const PanelRect* rect = ObjGetRect(e);
    *out = rect ? *rect : EMPTY_RECT;
  }
  if (e.flags & OBJ_IN_PARENT) {
    const ObjEntry* parent = e.parent < r->objCount ? &r->objs[e.parent] : nullptr;
    // After a 0 the caller must skip the object: *out has not been moved by the parent's offset
    // and does not give its place on the screen.
    if (!GetParentOffset(&e, parent, off, r)) return 0;
    if (!IsRectEmpty(*out)) *out = {out->left + off[0], out->top + off[1], out->right + off[0], out->bottom + off[1]};
  }
  return 1;
}

void DrawObjFull(ScrRec* r, int index, const int32_t off[2], const PanelRect& clip) {
  const ObjEntry& e = r->objs[index];
  // The origin is the client corner plus the parent's offset: 100 and 20 give 120. The first swap
  // leaves the previous origin in ox and oy, and the second one puts it back, so neither variable
  // may change in between.
  int32_t ox = r->client.left + off[0], oy = r->client.top + off[1];
  SwapScrOrigin(&ox, &oy);
  const bool tab = e.type == OBJ_TAB_CONTROL;
  if (tab) {
    glib::SaveClipRect();
    glib::IntersectClipRect(clip.left, clip.top, clip.right, clip.bottom);
  }
  ObjDraw(e, 0x1100F);
  if (tab) glib::RestoreClipRect();
  SwapScrOrigin(&ox, &oy);
}

void RedrawScrArea(ScrRec* r, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (!r || !r->config) return;
  const PanelRect abs{left, top, right, bottom};
  glib::SaveClipRect();
  glib::IntersectClipRect(left, top, right, bottom);
  // The second cut keeps the background and objects that reach past the client part from painting
  // over the window's frame.
  glib::IntersectClipRect(r->client.left, r->client.top, r->client.right, r->client.bottom);
  int32_t ox = r->client.left, oy = r->client.top;
  SwapScrOrigin(&ox, &oy);
  // Object rectangles count from the client corner: client.left 100 and left 130 give rel.left 30.
  // abs keeps the display coordinates for the clip in DrawObjFull.
  const PanelRect rel{left - r->client.left, top - r->client.top, right - r->client.left, bottom - r->client.top};
  const ScrCfg c(r->config);
  // Width in the low half, height in the high half: 320 by 240 gives 0x00F00140.
  const uint32_t size = uint32_t(c.U16<scfg::kWidth>()) | uint32_t(c.U16<scfg::kHeight>()) << 16;
  DrawObjectBackground(c.U8<scfg::kBackKind>(), r->config + scfg::kBackRec, size, rel.left, rel.top, rel.right,
                       rel.bottom);
  // Table order is drawing order, so a later entry covers an earlier one.
  for (int j = 0; r->objs && j < r->objCount; ++j) {
    PanelRect o;
    int32_t off[2];
    if (!ObjRectWithParent(r, j, 0, &o, off) || IsRectEmpty(o) || !IsRectOverlap(&o, &rel)) continue;
    DrawObjFull(r, j, off, abs);
  }
  // The origin and the clip set above are both undone here; an exit added between would leave them
  // changed for the next drawing.
  SwapScrOrigin(&ox, &oy);
  glib::RestoreClipRect();
}

void RedrawUnderArea(const PanelRect& area) {
  ScrRec* base = GetScrRecBySlot(0);
  // Without a loaded base screen the area is cleared instead, so that old pixels do not stay
  // between the windows.
  if (base && base->number && base->config)
    RedrawScrArea(base, area.left, area.top, area.right, area.bottom);
  else
    glib::ClearRectangle(area.left, area.top, area.right, area.bottom, 0xFFFF);
  const ScrOrderList& o = GetScrOrder();
  for (int z = 0; z < o.count; ++z) DrawWindowInArea(GetScrRecBySlot(o.slot[z]), area);
}

void RefreshObj(int index) {
  ScrRec* r = GetCurrentScr();
  if (!r || !r->objs || index < 0 || index >= r->objCount) return;
  SetCurScrRec(r);
  switch (r->objs[index].type) {
    case 18: case 50: case 66: case 73: DrawObj(r, index, 0x80); return;
    case 30: DrawObj(r, index, 0x8); return;
    default: DrawObj(r, index, 0x1100F); return;
  }
}

void RefreshObjFull(int index) {
  ScrRec* r = GetCurrentScr();
  if (!r || !r->objs || index < 0 || index >= r->objCount) return;
  SetCurScrRec(r);
  uint16_t type = 0;
  // The type comes from the first two bytes of the configuration, not from the entry as in
  // RefreshObj. Without a configuration it stays 0 and takes the default case.
  if (const uint8_t* cfg = r->objs[index].config) std::memcpy(&type, cfg, 2);
  switch (type) {
    case 18: case 50: case 66: case 73: DrawObj(r, index, 0x80); return;
    case 30: case 32: RedrawObjArea(r, index, 0); return;
    default: DrawObj(r, index, 0x1100F); return;
  }
}

namespace {

intptr_t Serve(PanelSeam which, void* rec, intptr_t a, intptr_t b, intptr_t) {
  // For the window steps a is a slot, for the clear step the fill colour.
  auto* area = static_cast<PanelRect*>(rec);
  switch (which) {
    case PS_BEGIN_AREA_DRAW:
      SetBackBufferMode();
      return 0;
    case PS_DRAW_BASE_SCR_AREA:
      RedrawScrArea(GetScrRecBySlot(0), area->left, area->top, area->right, area->bottom);
      return 0;
    case PS_CLEAR_DISPLAY:
      glib::ClearRectangle(area->left, area->top, area->right, area->bottom, static_cast<int32_t>(a));
      return 0;
    case PS_DRAW_STARTUP_PICTURE_IF: {
      PanelRect pic;
      if (GetStartupPictureRect(&pic) && IsRectOverlap(area, &pic)) RedrawStartupPicture();
      return 0;
    }
    case PS_DRAW_WINDOW_FRAME_IF: {
      ScrRec* w = GetScrRecBySlot(static_cast<int>(a));
      if (w && w->number && IsRectOverlap(area, &w->outer)) DrawWindowFrame(w);
      return 0;
    }
    case PS_WINDOW_CLIENT_RECT:
      // Here the rectangle is the result; for a free slot it keeps the caller's values.
      if (ScrRec* w = GetScrRecBySlot(static_cast<int>(a)); w && w->number) *area = w->client;
      return 0;
    case PS_DRAW_WINDOW_OBJS:
      RedrawScrArea(GetScrRecBySlot(static_cast<int>(a)), area->left, area->top, area->right, area->bottom);
      return 0;
    case PS_DRAW_ALARM_BANNER_IF:
      DrawBannerIfOver(*area);
      return 0;
    case PS_TICK_ALARM_BANNER:
      TickBannerAndDraw(static_cast<uint32_t>(b));
      return 0;
    case PS_END_AREA_DRAW:
      CopyBackToDisplay(*area);
      ResetDrawing();
      return 0;
    default: return 0;
  }
}

}  // namespace

// The list matches the cases of Serve one for one; a new step needs an entry in both.
void InstallRendererSeams() {
  for (PanelSeam s : {PS_BEGIN_AREA_DRAW, PS_DRAW_BASE_SCR_AREA, PS_CLEAR_DISPLAY, PS_DRAW_STARTUP_PICTURE_IF,
                      PS_DRAW_WINDOW_FRAME_IF, PS_WINDOW_CLIENT_RECT, PS_DRAW_WINDOW_OBJS, PS_DRAW_ALARM_BANNER_IF,
                      PS_TICK_ALARM_BANNER, PS_END_AREA_DRAW})
    SetPanelSeam(s, Serve);
}
