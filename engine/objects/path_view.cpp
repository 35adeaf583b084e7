/*
 * Shows a path copied from panel memory and lets the operator pick one of its points with a
 * crosshair. A rising load bit makes Notify_PathView copy the block into the slot's table entry;
 * the state keeps a second pointer to that copy, so both must change together. Init_PathView takes
 * up a copy that is already there. Touch down and move place the crosshair, and touch up searches
 * around it. The point found waits in pickSlot until SendPoint_PathView sends it, at once or by
 * way of the confirmation window.
 */
#include "engine/objects/path_view.h"

#include <cmath>
#include <cstring>

#include "engine/core/confirm_window.h"
#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/project_tables.h"
#include "engine/core/renderer.h"
#include "engine/core/req_routing.h"
#include "engine/core/triggers.h"
#include "engine/macro/mcr.h"
#include "engine/objects/obj_conventions.h"
#include "engine/text/glib_calls.h"
#include "engine/text/obj_frame.h"
#include "kernel_services.h"
#include "req_slot.h"

namespace {

constexpr uint32_t EV_LOAD_BIT = 6, EV_CLEAR_BIT = 7;
constexpr uint32_t DRAW_BORDER = 0x2, DRAW_BODY = 0x8, DRAW_CROSS_NEW = 0x1000, DRAW_CROSS_OLD = 0x2000;
constexpr uint8_t kOptConfirm = 16, kOptActionValue = 8;
constexpr uint16_t kNoAction = 65535;
constexpr uint16_t kConfirmPathView = 75;
constexpr int32_t kCrossHalf = 32;
constexpr double kDegPerRad = 57.29577957855229;

PathViewState* St(uint8_t* s) { return reinterpret_cast<PathViewState*>(s); }

uint16_t PathCount(const uint8_t* path) {
  uint16_t n;
  std::memcpy(&n, path, 2);
  return n;
}
PathElement ElementAt(const uint8_t* path, size_t i) {
  PathElement e;
  std::memcpy(&e, path + 2 + PATH_ELEMENT_SIZE * i, sizeof e);
  return e;
}

// The entry is cleared even when nothing could be freed, so the table keeps no pointer to a
// released copy.
void FreePath(uintptr_t* entry) {
  if (*entry && KernelServices.freeMem) KernelServices.freeMem(reinterpret_cast<void*>(*entry));
  *entry = 0;
}

// A copy of the block the descriptor names, taking only the elements inside its memory area.
uint8_t* CopyPathBlock(ScrRec* r, uint16_t descIndex) {
  const uint8_t* desc = r ? ScrDesc(r, descIndex) : nullptr;
  if (!desc || !KernelServices.getMem) return nullptr;
  uint16_t devType;
  uint32_t address;
  std::memcpy(&devType, desc + dad::kDevType, 2);
  std::memcpy(&address, desc + dad::kAddress, 4);
  const McrSpan s = GetMcrOperandSpan(uint8_t(devType), uint32_t(desc[dad::kBlock]) << 8, address & 0xFFFF);
  if (!s.cell || s.left == 0) return nullptr;
  size_t n = PathCount(reinterpret_cast<const uint8_t*>(s.cell));
  // left counts 16-bit words, the count word among them, and an element takes 8: with 20 words
  // left, 19 / 8 gives 2 elements. The test above keeps left - 1 from wrapping at 0.
  const size_t fits = (s.left - 1) / (PATH_ELEMENT_SIZE / 2);
  if (n > fits) n = fits;
  const size_t bytes = n * PATH_ELEMENT_SIZE + 2;
  auto* copy = static_cast<uint8_t*>(KernelServices.getMem(bytes));
  if (!copy) return nullptr;
  std::memcpy(copy, s.cell, bytes);
  // The copied count may exceed what was taken, and later readers go by the count alone, so the
  // clipped one replaces it.
  const uint16_t count = uint16_t(n);
  std::memcpy(copy, &count, 2);
  return copy;
}

void DrawCross(const PathViewCfg& c, int32_t x, int32_t y) {
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  x += ox, y += oy;
  // In this mode a second drawing at the same place takes the cross away again, which is how
  // Draw_PathView removes the old one.
  glib::SetOp(3);
  glib::SetColor(c.CrossColour());
  glib::SetLineStyle(0xFFFF, 1);
  glib::DrawLine(x - kCrossHalf, y, x + kCrossHalf, y);
  glib::DrawLine(x, y - kCrossHalf, x, y + kCrossHalf);
  glib::SetOp(0);
}

uint32_t CurrentWidth = 1;  // kind-8 elements set it for every later element and draw

// p holds the centre, then the two end points. The radius is the mean of their distances: ends
// (10, 0) and (0, -12) around (0, 0) give 11, with angles 0 and 90.
void DrawArcElement(const PathElement& e, int32_t x0, int32_t y0) {
  const int32_t dx1 = e.p[2] - e.p[0], dy1 = e.p[3] - e.p[1], dx2 = e.p[4] - e.p[0], dy2 = e.p[5] - e.p[1];
  const double r1 = std::sqrt(double(dx1) * dx1 + double(dy1) * dy1);
  const double r2 = std::sqrt(double(dx2) * dx2 + double(dy2) * dy2);
  const double r = (r1 + r2) * 0.5;
  if (!(r > 0)) return;
  const float a1 = PathArcAngle(dx1, dy1, r1), a2 = PathArcAngle(dx2, dy2, r2);
  const double cx = double(x0) + e.p[0], cy = double(y0) + e.p[1];
  glib::Call(Engine.gqDrawArc, int32_t(cx - r), int32_t(cy - r), int32_t(cx + r), int32_t(cy + r), int32_t(a1),
             int32_t(a2));
}

// Block order matters, since kind 8 changes the width for what follows. Kinds 4, 5 and 6 draw like
// 0, 1 and 2, but FindNearestPathPoint offers no point of them.
void DrawElements(const uint8_t* path, int32_t x0, int32_t y0) {
  const size_t n = PathCount(path);
  for (size_t i = 0; i < n; ++i) {
    const PathElement e = ElementAt(path, i);
    switch (e.kind) {
      case 0: case 4:
        glib::Call(Engine.gqDrawPixel, int32_t(x0 + e.p[0]), int32_t(y0 + e.p[1]), int32_t(e.colour));
        break;
      case 1: case 5:
        glib::SetColor(e.colour);
        glib::SetLineStyle(uint16_t(e.p[4]), CurrentWidth);
        glib::DrawLine(x0 + e.p[0], y0 + e.p[1], x0 + e.p[2], y0 + e.p[3]);
        break;
      case 2: case 6:
        glib::SetColor(e.colour);
        glib::SetLineStyle(0xFFFF, CurrentWidth);
        DrawArcElement(e, x0, y0);
        break;
      case 3:
        glib::SetColor(e.colour);
        glib::SetLineStyle(0xFFFF, CurrentWidth);
        glib::DrawCircle(x0 + e.p[0], y0 + e.p[1], e.p[2], 1);
        break;
      case 7: {
        glib::SetColor(e.colour);
        glib::SetLineStyle(0xFFFF, CurrentWidth);
        const float from = 0.0f, to = 360.0f;
        const int32_t cx = x0 + e.p[0], cy = y0 + e.p[1], rr = e.p[2];
        glib::Call(Engine.gqDrawArcAA, int32_t(cx - rr), int32_t(cy - rr), int32_t(cx + rr), int32_t(cy + rr), &from,
                   &to);
        break;
      }
      case 8: CurrentWidth = uint32_t(uint16_t(e.p[0])); break;
      default: break;
    }
  }
}

void Redraw(const PathViewCfg& c, uint32_t flags) {
  if (ScrRec* r = GetCurScrRec()) DrawObj(r, c.OwnIndex(), flags);
}

// prevCross still holds the place where the cross is drawn; Draw_PathView removes that one, draws
// the new one and then moves prevCross on. Writing prevCross here would leave the old cross on the
// screen.
void MoveCross(const PathViewCfg& c, PathViewState* st, int32_t x, int32_t y) {
  st->crossX = x, st->crossY = y;
  Redraw(c, DRAW_CROSS_OLD | DRAW_CROSS_NEW);
}

}  // namespace

// acos covers 0 to 180, so a point below the centre (y grows downward) is mirrored: with r 5, (0,
// -5) gives 90 and (0, 5) gives 270.
float PathArcAngle(int32_t dx, int32_t dy, double r) {
  if (!(r > 0)) return 0.0f;
  double q = double(dx) / r;
  // Outside -1 to 1 acos returns NaN, so a ratio pushed past the limit is held there.
  if (q > 1.0) q = 1.0;
  if (q < -1.0) q = -1.0;
  float a = float(std::acos(q) * kDegPerRad);
  if (dy > 0) a = 360.0f - a;
  return a;
}

bool FindNearestPathPoint(const PathElement* elements, size_t count, uint32_t radius, int32_t x, int32_t y,
                          PathPoint* out) {
  // Distances are compared as squares. With radius 10 the limit is 100: a point off by (6, 8)
  // gives 100 and is refused, one off by (6, 7) gives 85 and becomes the new best. When nothing is
  // found, out stays as it was.
  const int64_t limit = int64_t(radius) * radius;
  int64_t best = limit;
  bool found = false;
  auto consider = [&](size_t i, int16_t px, int16_t py, uint16_t end) {
    const int64_t dx = int64_t(px) - x, dy = int64_t(py) - y, d = dx * dx + dy * dy;
    if (d >= best) return;
    best = d;
    found = true;
    *out = PathPoint{uint16_t(px), uint16_t(py), uint16_t(i), end};
  };
  for (size_t i = 0; i < count; ++i) {
    const PathElement& e = elements[i];
    switch (e.kind) {
      case 0: case 3: consider(i, e.p[0], e.p[1], 0); break;
      case 1: consider(i, e.p[0], e.p[1], 0), consider(i, e.p[2], e.p[3], 1); break;
      // An arc offers its two end points and not its centre, while a circle offers its centre.
      case 2: consider(i, e.p[2], e.p[3], 0), consider(i, e.p[4], e.p[5], 1); break;
      default: break;
    }
  }
  return found;
}

uintptr_t* PathSlotEntry(uint32_t slot) {
  uintptr_t* table = PathTable();
  return table && slot < PathSlotCount() ? table + slot : nullptr;
}

void Init_PathView(const uint8_t* cfg, uint8_t* state) {
  const PathViewCfg c(cfg);
  PathViewState* st = St(state);
  *st = PathViewState{};
  // A load bit that is already on at opening is therefore no rising edge; it must be seen off
  // first. clearBit starts at 0, so a clear bit that is on at its first notification does clear.
  st->loadBit = 1;
  st->visible = InitVisibility(c.VisibilityIndex());
  st->screen = GetCurScrRec();
  st->crossX = st->prevCrossX = c.ViewLeft() + (c.ViewRight() - c.ViewLeft()) / 2;
  st->crossY = st->prevCrossY = c.ViewTop() + (c.ViewBottom() - c.ViewTop()) / 2;
  st->enabled = 1;
  // With an enable condition the view starts disabled and waits for matching EV_ENABLE_DATA; index
  // 0 means no condition.
  if (c.EnableIndex()) {
    EnableState e{};
    InitEnableCond(c.EnableIndex(), &e);
    st->enableRec = e.rec;
    st->enabled = 0;
  }
  const uintptr_t* entry = PathSlotEntry(c.Slot());
  st->path = entry ? reinterpret_cast<const uint8_t*>(*entry) : nullptr;
}

void Draw_PathView(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const PathViewCfg c(cfg);
  PathViewState* st = St(state);
  if (!st->visible) return;
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  if ((flags & DRAW_BORDER) && !c.Transparent()) {
    int32_t f[4];
    std::memcpy(f, cfg + 20, sizeof f);
    DrawObjFrame(f[0], f[1], f[2], f[3], c.FrameWord(), c.ColourWord(), c.SpareWord(), 0, 0, DRAW_BORDER);
  }
  const int32_t l = c.ViewLeft() + ox, t = c.ViewTop() + oy;
  glib::SaveClipRect();
  glib::IntersectClipRect(l, t, c.ViewRight() + ox, c.ViewBottom() + oy);
  bool repainted = false;
  if (flags & DRAW_BODY) {
    if (!c.Transparent()) {
      glib::ClearRectangle(l, t, c.ViewRight() + ox, c.ViewBottom() + oy, c.Background());
      repainted = true;
    }
    if (st->path) DrawElements(st->path, l, t);
  }
  if (st->enabled) {
    // A cleared background has already removed the old cross, and drawing it again would bring it
    // back. A repaint also needs the new cross even when its flag is not set.
    if ((flags & DRAW_CROSS_OLD) && !repainted) DrawCross(c, st->prevCrossX, st->prevCrossY);
    if ((flags & DRAW_CROSS_NEW) || repainted) {
      DrawCross(c, st->crossX, st->crossY);
      st->prevCrossX = st->crossX, st->prevCrossY = st->crossY;
    }
  }
  glib::RestoreClipRect();
}

int32_t Notify_PathView(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  const PathViewCfg c(cfg);
  PathViewState* st = St(state);
  uint8_t d[4] = {};
  if (data) std::memcpy(d, data, len < 4 ? len : 4);
  switch (event & 0x7FFF) {
    case EV_ENABLE_DATA: {
      if (!st->enableRec || !data || len == 0) return REDRAW_NONE;
      const auto* bytes = static_cast<const uint8_t*>(data);
      // A non-zero byte 3 of the record selects the bit numbered in byte 4; otherwise the first
      // data byte is compared.
      const int value = st->enableRec[3] ? TestDataBit(bytes, len, st->enableRec[4]) : bytes[0];
      const uint8_t now = value == st->enableRec[1] ? 1 : 0;
      if (now == st->enabled) return REDRAW_NONE;
      // The crosshair goes while it can still be drawn (only an enabled view draws it).
      if (!now) Redraw(c, DRAW_CROSS_OLD);
      st->enabled = now;
      return REDRAW_FULL;
    }
    case EV_VISIBILITY_DATA: {
      const uint8_t was = st->visible;
      VisibilityEvent(c.VisibilityIndex(), EV_VISIBILITY_DATA, data, len, &st->visible);
      st->visible = st->visible ? 1 : 0;
      if (st->visible == was) return REDRAW_NONE;
      return st->visible ? REDRAW_FULL : REDRAW_HIDDEN;
    }
    case EV_LOAD_BIT: {
      const uint8_t on = TestBitCond(c.LoadKind(), c.LoadBit(), d) ? 1 : 0;
      const bool rise = on && !st->loadBit;
      // Stored before the return, so a bit that stays on loads once.
      st->loadBit = on;
      if (!rise) return REDRAW_NONE;
      uintptr_t* entry = PathSlotEntry(c.Slot());
      if (!entry) return REDRAW_NONE;  // a slot the project does not count: nothing is loaded
      // The old copy goes first, so a failed copy leaves the entry and path null and the view
      // empty. path pointed into the freed block and must be set again at once.
      FreePath(entry);
      *entry = reinterpret_cast<uintptr_t>(CopyPathBlock(st->screen, c.PathDesc()));
      st->path = reinterpret_cast<const uint8_t*>(*entry);
      return REDRAW_VALUE;
    }
    case EV_CLEAR_BIT: {
      const uint8_t on = TestBitCond(c.ClearKind(), c.ClearBit(), d) ? 1 : 0;
      const bool rise = on && !st->clearBit;
      st->clearBit = on;
      if (!rise) return REDRAW_NONE;
      if (uintptr_t* entry = PathSlotEntry(c.Slot())) FreePath(entry);
      st->path = nullptr;
      // A transparent view does not clear its own background when drawn, so the area has to be
      // redrawn to remove the path.
      return c.Transparent() ? REDRAW_AREA : REDRAW_VALUE;
    }
    default: return REDRAW_NONE;
  }
}

int32_t TouchDown_PathView(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  PathViewState* st = St(state);
  if (!st->enabled || !st->visible) return -1;
  if (x != st->crossX || y != st->crossY) MoveCross(PathViewCfg(cfg), st, x, y);
  return 13;
}

// A move outside the view leaves the cross at its last place, which touch up then uses.
int32_t TouchMove_PathView(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const PathViewCfg c(cfg);
  PathViewState* st = St(state);
  if (st->enabled && st->visible && x >= c.ViewLeft() && x <= c.ViewRight() && y >= c.ViewTop() &&
      y <= c.ViewBottom())
    MoveCross(c, st, x, y);
  return -1;
}

int32_t TouchUp_PathView(int32_t, int32_t, const uint8_t* cfg, uint8_t* state) {
  const PathViewCfg c(cfg);
  PathViewState* st = St(state);
  if (!st->enabled || !st->visible || !st->path) return -1;
  // Elements follow the 16-bit count, so they are 2-byte aligned like the record.
  const auto* elements = reinterpret_cast<const PathElement*>(st->path + 2);
  PathPoint pt{};
  // Path coordinates count from the view's top left corner: with ViewLeft 40, a cross at 100
  // searches at 60. The point found is shifted back the same way for display.
  const bool found = FindNearestPathPoint(elements, PathCount(st->path), c.Radius(), st->crossX - c.ViewLeft(),
                                          st->crossY - c.ViewTop(), &pt);
  if (!found) return -1;
  ReqSlot* slot = AllocReqSlotAddr(sizeof(PathPoint));
  if (!slot) return -1;
  std::memcpy(slot->data, &pt, sizeof pt);
  MoveCross(c, st, int16_t(pt.x) + c.ViewLeft(), int16_t(pt.y) + c.ViewTop());
  // Must be stored before the window opens or SendPoint_PathView runs, as both take the request
  // from here.
  st->pickSlot = reinterpret_cast<uintptr_t>(slot);
  if (c.Options() & kOptConfirm)
    OpenConfirmWindow(st->screen, kConfirmPathView, cfg, state, 0, st->crossX + 1, st->crossY + 1);
  else
    SendPoint_PathView(cfg, state);
  return -1;
}

void SendPoint_PathView(const uint8_t* cfg, uint8_t* state) {
  const PathViewCfg c(cfg);
  PathViewState* st = St(state);
  auto* slot = reinterpret_cast<ReqSlot*>(st->pickSlot);
  // Emptied before sending, so a second call for the same pick sends nothing.
  st->pickSlot = 0;
  if (!slot) return;
  if (!SendDeviceRequest(st->screen, c.PointDesc(), 0, slot, c.OwnIndex())) return;
  // The action follows only a point request that was accepted. Its type sits in the low byte and
  // its operand in the next: type 2 with operand 5 gives 0x0502.
  if (c.ActionDesc() != kNoAction)
    SendWriteAction(ScrDesc(st->screen, c.ActionDesc()), (c.Options() & kOptActionValue) ? 1 : 0,
                    uint32_t(c.ActionType()) | uint32_t(c.ActionOperand()) << 8);
}

void RegisterPathViewObject() {
  ObjColumn w;
  w.init = Init_PathView;
  w.draw = Draw_PathView;
  w.getRect = w.getPrevRect = w.getTouchRect = [](const uint8_t* cfg, uint8_t*) {
    return reinterpret_cast<const PanelRect*>(cfg + 20);
  };
  w.notify = Notify_PathView;
  w.touchDown = TouchDown_PathView;
  w.touchUp = TouchUp_PathView;
  w.touchMove = TouchMove_PathView;
  w.configSize = PATH_VIEW_CONFIG_SIZE;
  w.stateSize = sizeof(PathViewState);
  RegisterObjColumn(75, w);
}
