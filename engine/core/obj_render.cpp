// Drawing one object in place and redrawing an object's area. Kept apart from the area and
// window drawing so that a test can put its own recorders in place of these three alone.
#include <algorithm>

#include "engine/core/main_task.h"
#include "engine/core/neighbours.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/renderer.h"
#include "engine/core/scr_origin.h"
#include "engine/text/glib_calls.h"
#include "engine/text/shape_library.h"

namespace {

PanelRect Moved(const PanelRect& a, int32_t dx, int32_t dy) {
  return {a.left + dx, a.top + dy, a.right + dx, a.bottom + dy};
}


// Steps shared by the three: whether the area meets the banner and the start-up picture, the
// back buffer filled from the display, the clip narrowed to the area and the screen.
struct AreaStart {
  bool banner = false, picture = false;
};
AreaStart BeginArea(const ScrRec* r, const PanelRect& abs) {
  AreaStart s;
  s.banner = IsBannerOverlap(&abs) != 0;
  PanelRect pic;
  s.picture = r->slot == 0 && GetStartupPictureRect(&pic) && IsRectOverlap(&abs, &pic);
  SetBackBufferMode();
  CopyDisplayToBack(abs);
  glib::SaveClipRect();
  glib::IntersectClipRect(abs.left, abs.top, abs.right, abs.bottom);
  glib::IntersectClipRect(r->client.left, r->client.top, r->client.right, r->client.bottom);
  return s;
}

// The screen's background in a screen-relative area (the origin is the screen's).
void DrawBackground(const ScrRec* r, const PanelRect& rel) {
  const ScrCfg c(r->config);
  const uint32_t size = uint32_t(c.U16<scfg::kWidth>()) | uint32_t(c.U16<scfg::kHeight>()) << 16;
  DrawObjectBackground(c.U8<scfg::kBackKind>(), r->config + scfg::kBackRec, size, rel.left, rel.top, rel.right,
                       rel.bottom);
}

// Draws the entries [from, to) that overlap the screen-relative area, those without 0x8000
// only when `all`, skipping `skip`.
void DrawOverlapping(ScrRec* r, int from, int to, int skip, bool all, const PanelRect& rel, const PanelRect& abs) {
  for (int j = from; j < to; ++j) {
    if (j == skip || (!all && !(r->objs[j].flags & OBJ_OVERLAPS))) continue;
    PanelRect o;
    int32_t off[2];
    if (!ObjRectWithParent(r, j, 0, &o, off) || IsRectEmpty(o) || !IsRectOverlap(&o, &rel)) continue;
    DrawObjFull(r, j, off, abs);
  }
}

// The area clamped to the screen and made absolute; false when the windows above cover it.
bool RedrawAreaOf(ScrRec* r, int index, int layer, const PanelRect& area, bool erase) {
  const ScrCfg c(r->config);
  PanelRect rel{std::max(area.left, 0), std::max(area.top, 0), std::min<int32_t>(area.right, c.U16<scfg::kWidth>() - 1),
                std::min<int32_t>(area.bottom, c.U16<scfg::kHeight>() - 1)};
  if (rel.left > rel.right || rel.top > rel.bottom) return false;
  const PanelRect abs = Moved(rel, r->client.left, r->client.top);
  if (IsRectHiddenByUpperScr(abs.left, abs.top, abs.right, abs.bottom, layer)) return false;
  int32_t ox = r->client.left, oy = r->client.top;
  SwapScrOrigin(&ox, &oy);
  const AreaStart s = BeginArea(r, abs);
  DrawBackground(r, rel);
  if (erase) {
    DrawOverlapping(r, 0, index, -1, true, rel, abs);
    DrawOverlapping(r, index + 1, r->objCount, -1, false, rel, abs);
  } else {
    DrawOverlapping(r, 0, r->objCount, -1, true, rel, abs);
  }
  glib::RestoreClipRect();
  SwapScrOrigin(&ox, &oy);
  FinishObjDraw(abs, layer, s.picture, s.banner);
  return true;
}

}  // namespace

int DrawObj(ScrRec* r, int index, uint32_t flags) {
  if (!r || !r->objs || index < 0 || index >= r->objCount) return 0;
  const int above = WindowsAbove(r);
  PanelRect rel;
  int32_t off[2];
  if (!ObjRectWithParent(r, index, flags, &rel, off)) return 0;
  if (IsRectEmpty(rel)) return 1;  // nothing to draw
  const PanelRect whole = Moved(rel, r->client.left, r->client.top);
  if (IsRectHiddenByUpperScr(whole.left, whole.top, whole.right, whole.bottom, above)) return 1;
  // A draw that changes only part of the rectangle (a needle's sweep) copies, clips and lays
  // the objects above over that part alone: the rest of the display keeps what it shows.
  PanelRect part;
  if (ObjDrawArea(r->objs[index], flags, &part) && !IsRectEmpty(part)) {
    const PanelRect moved = Moved(part, off[0], off[1]);
    GetIntersectRect(&moved, &rel, &part);
    if (!IsRectEmpty(part)) rel = part;
  }
  const PanelRect abs = Moved(rel, r->client.left, r->client.top);
  int32_t ox = r->client.left + off[0], oy = r->client.top + off[1];
  SwapScrOrigin(&ox, &oy);
  const AreaStart s = BeginArea(r, abs);
  ObjDraw(r->objs[index], flags);
  int32_t own[2] = {r->client.left, r->client.top};
  SwapScrOrigin(&own[0], &own[1]);
  DrawOverlapping(r, index + 1, r->objCount, -1, false, rel, abs);
  glib::RestoreClipRect();
  SwapScrOrigin(&ox, &oy);
  FinishObjDraw(abs, above, s.picture, s.banner);
  return 1;
}

void RedrawObjArea(ScrRec* r, int index, int layer) {
  if (!r || !r->objs || index < 0 || index >= r->objCount) return;
  const ObjEntry& e = r->objs[index];
  const PanelRect* cur = ObjGetRect(e);
  const PanelRect* prev = ObjGetPrevRect(e);
  PanelRect c = cur ? *cur : EMPTY_RECT, p = prev ? *prev : EMPTY_RECT;
  if (e.flags & OBJ_IN_PARENT) {
    PanelRect ignored;
    int32_t off[2];
    if (!ObjRectWithParent(r, index, 0, &ignored, off)) return;
    if (!IsRectEmpty(c)) c = Moved(c, off[0], off[1]);
    if (!IsRectEmpty(p)) p = Moved(p, off[0], off[1]);
  }
  PanelRect area;
  GetUnionRect(&c, &p, &area);
  if (IsRectEmpty(area)) return;
  RedrawAreaOf(r, index, layer, area, false);
}

void RedrawObjArea2(ScrRec* r, int index, int layer) {
  if (!r || !r->objs || index < 0 || index >= r->objCount) return;
  const PanelRect* prev = ObjGetPrevRect(r->objs[index]);
  if (!prev || IsRectEmpty(*prev)) return;
  RedrawAreaOf(r, index, layer, *prev, true);
}
