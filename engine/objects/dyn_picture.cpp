/*
 * Shows a picture that runs along a track or path, or sits where device values put it, and can
 * change its image on the way. Path points and picture entries follow the fixed record and are
 * read only as far as the project holds them. Init sets the start, Notify takes in device values,
 * Tick advances what runs by time, and both save the old rectangle before they work out a new one.
 * Rectangles exclude the screen origin, which Draw adds.
 */
#include <algorithm>
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/objects/dyn_objects.h"
#include "engine/objects/obj_conventions.h"
#include "engine/text/frame_gq.h"
#include "engine/text/shape_library.h"

namespace {

template <typename T>
T Get(const uint8_t* p, size_t off) {
  T v;
  std::memcpy(&v, p + off, sizeof v);
  return v;
}

// Byte offsets in the record. Picture mode 0 cycles on ticks, 1 takes the picture from the path
// points, 2 from the first device value. Motion 1 moves along x, 2 along y, 3 from point to point;
// 4 takes x and y from the device, 5 a point index.
constexpr size_t kPicCount = 20, kPointCount = 22, kPicMode = 24, kMotion = 25, kOptions = 26, kTicksPerPic = 27,
                 kStep = 28, kCopies = 29, kType = 30, kDirection = 31, kVis = 34, kPoints = 36;

DynPicState* St(uint8_t* s) { return reinterpret_cast<DynPicState*>(s); }

// The path points and picture entries that lie inside the record: a count beyond the project
// image reads only what is there.
uint32_t PointCount(const uint8_t* cfg) {
  // The test against kPoints keeps the unsigned subtraction from wrapping. With 100 bytes of room,
  // (100 - 36) / 12 gives 5 whole points, even if the record claims more.
  const size_t room = ObjConfigRoom(cfg);
  const size_t fit = room > kPoints ? (room - kPoints) / DYN_PIC_POINT_SIZE : 0;
  return uint32_t(std::min<size_t>(Get<uint16_t>(cfg, kPointCount), fit));
}
const uint8_t* PictureList(const uint8_t* cfg) {
  // Uses the configured point count, not the fitting one: 3 points put the list at 36 + 12 * 3 =
  // 72. If the points already overrun the room there is no list, rather than one that starts
  // inside them.
  const size_t at = kPoints + DYN_PIC_POINT_SIZE * Get<uint16_t>(cfg, kPointCount);
  return ObjConfigRoom(cfg) >= at ? cfg + at : nullptr;
}
uint32_t PictureCount(const uint8_t* cfg) {
  const size_t at = kPoints + DYN_PIC_POINT_SIZE * Get<uint16_t>(cfg, kPointCount), room = ObjConfigRoom(cfg);
  const size_t fit = room > at ? (room - at) / DYN_PIC_ENTRY_SIZE : 0;
  return uint32_t(std::min<size_t>(Get<uint16_t>(cfg, kPicCount), fit));
}

struct Point {
  int32_t x, y;
  uint16_t forwardPic, backPic;
};
// Path point i (the last one for an index beyond it); all zero without points.
Point PointAt(const uint8_t* cfg, int64_t i) {
  const uint32_t n = PointCount(cfg);
  if (n == 0) return {0, 0, 0, 0};
  const uint8_t* p = cfg + kPoints + DYN_PIC_POINT_SIZE * size_t(std::clamp<int64_t>(i, 0, n - 1));
  return {Get<int32_t>(p, 0), Get<int32_t>(p, 4), Get<uint16_t>(p, 8), Get<uint16_t>(p, 10)};
}

// The record number of the current entry, 0 for none or an index at or beyond the count.
uint16_t EntryRecNo(const uint8_t* cfg, const DynPicState* s) {
  // DYN_PIC_NONE fails this test too, because the 16-bit count cannot exceed 65535.
  if (!s->pictureList || s->picIndex >= PictureCount(cfg)) return 0;
  return Get<uint16_t>(s->pictureList, DYN_PIC_ENTRY_SIZE * size_t(s->picIndex));
}
bool TakeEntrySize(const uint8_t* cfg, DynPicState* s) {
  if (!EntryRecNo(cfg, s)) {
    s->width = s->height = 0;
    return false;
  }
  const uint8_t* e = s->pictureList + DYN_PIC_ENTRY_SIZE * size_t(s->picIndex);
  s->width = Get<uint16_t>(e, 4);
  s->height = Get<uint16_t>(e, 6);
  return true;
}

// The plain rectangle of the current size centred on (x, y).
// Device coordinates reach the edges: sums are taken wide and wrap as 32-bit words.
void Centre(DynPicState* s, int64_t x, int64_t y) {
  // Width 5 at x 100 gives left 98 and right 102, width 4 gives 98 and 101; right and bottom are
  // the last pixels inside.
  const int64_t w = s->width, h = s->height;
  s->rect.left = int32_t(x - w / 2);
  s->rect.top = int32_t(y - h / 2);
  s->rect.right = int32_t(int64_t(s->rect.left) + w - 1);
  s->rect.bottom = int32_t(int64_t(s->rect.top) + h - 1);
}

void CalcDynPicRectAtPoint(const uint8_t* cfg, DynPicState* s) {
  const Point p = PointAt(cfg, s->pathIndex);
  if (!TakeEntrySize(cfg, s)) {
    s->rect = {0, 0, 0, 0};
    return;
  }
  Centre(s, p.x, p.y);
}

// Towards larger coordinates: forwards with direction 1, or back with direction 0.
bool TowardsLarger(const uint8_t* cfg, const DynPicState* s) { return (s->forward != 0) == (cfg[kDirection] == 1); }

void CalcDynPicRect(const uint8_t* cfg, DynPicState* s) {
  if (!TakeEntrySize(cfg, s)) {
    s->rect = {0, 0, 0, 0};
    return;
  }
  const int64_t w = s->width, h = s->height, copies = cfg[kCopies], x = s->x, y = s->y;
  const uint8_t motion = cfg[kMotion];
  PanelRect& r = s->rect;
  auto w32 = [](int64_t v) { return int32_t(v); };
  if ((cfg[kOptions] & DYNPIC_COPIES) && motion == 1) {
    r.top = w32(y - h / 2), r.bottom = w32(r.top + h - 1);
    // The row of copies extends in the direction of travel. With width 10, 3 copies and x 100 it
    // runs from 95 to 124; the other way it hangs from its right edge, 105, and extends to the
    // left.
    if (TowardsLarger(cfg, s)) {
      r.left = w32(x - w / 2), r.right = w32(r.left + w * copies - 1);
    } else {
      // Kept as the designer lays it out: one pixel more than the copies' width.
      r.right = w32(x + w / 2), r.left = w32(r.right - w * copies - 1);
    }
  } else if ((cfg[kOptions] & DYNPIC_COPIES) && motion == 2) {
    r.left = w32(x - w / 2), r.right = w32(r.left + w - 1);
    if (TowardsLarger(cfg, s)) {
      r.top = w32(y - h / 2), r.bottom = w32(r.top + h * copies - 1);
    } else {
      r.bottom = w32(y + h / 2), r.top = w32(r.bottom - h * copies - 1);
    }
  } else {
    Centre(s, s->x, s->y);
  }
}

void Init_DynamicPicture(const uint8_t* cfg, uint8_t* state) {
  DynPicState* s = St(state);
  std::memset(s->lastData, 0, sizeof s->lastData);
  s->pictureList = PictureList(cfg);
  s->pathIndex = 0;
  s->cycleTicks = 0;
  s->forward = 1;
  const Point p0 = PointAt(cfg, 0);
  s->x = p0.x, s->y = p0.y;
  const uint8_t mode = cfg[kPicMode], motion = cfg[kMotion];
  if (mode != 2 && motion != 4 && motion != 5) {
    s->firstPending = 0;
    s->picIndex = mode == 1 ? p0.forwardPic : 0;
    CalcDynPicRectAtPoint(cfg, s);
    s->prevRect = s->rect;
    s->drawnOnce = 1;
  } else {
    s->firstPending = 1;
    s->picIndex = mode == 2 ? DYN_PIC_NONE : 0;
    s->width = s->height = 0;
    s->rect = s->prevRect = {0, 0, 0, 0};
    s->drawnOnce = 0;
  }
  s->visible = InitVisibility(Get<uint16_t>(cfg, kVis));
}

int32_t Notify_DynamicPicture(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  DynPicState* s = St(state);
  const uint32_t code = event & 0x7FFF;
  if (code == EV_VISIBILITY_DATA || code == EV_USER_LEVEL) {
    const int32_t r = VisibilityEvent(Get<uint16_t>(cfg, kVis), event, data, len, &s->visible);
    // The area to repaint is the one the picture occupies now, not the one it left at its last
    // move.
    if (r == REDRAW_HIDDEN) s->prevRect = s->rect;
    return r;
  }
  if (code != EV_DATA || !data) return REDRAW_NONE;
  const bool fits = len <= sizeof s->lastData;
  if (s->firstPending) {
    s->firstPending = 0;
  } else if (fits && std::memcmp(data, s->lastData, len) == 0) {
    return REDRAW_NONE;
  }
  std::memcpy(s->lastData, data, std::min<size_t>(len, sizeof s->lastData));
  int32_t v[3];
  DecodeDynValues(data, len, cfg[kType], v, 3);
  const uint8_t mode = cfg[kPicMode], motion = cfg[kMotion];
  const uint32_t m = PictureCount(cfg);
  uint32_t k = 0;
  // The picture index, when present, shifts the position values by one: mode 2 with motion 4 uses
  // v[0] for the picture and v[1], v[2] for x and y. An index outside the list is ignored and the
  // previous picture stays.
  if (mode == 2) {
    const uint16_t index = uint16_t(v[k++]);
    if (index < m) s->picIndex = index;
  }
  s->prevRect = s->rect;
  if (motion == 4 || motion == 5) {
    Point p{};
    if (motion == 4) {
      p.x = v[k], p.y = v[k + 1];
    } else {
      const uint32_t n = PointCount(cfg);
      // The index is cut to the last point: 9 with 4 points selects point 3. Without points the
      // test below clears the rectangle.
      p = PointAt(cfg, std::min<int64_t>(uint16_t(v[k]), int64_t(n) - 1));
    }
    if (TakeEntrySize(cfg, s) && (motion == 4 || PointCount(cfg) > 0)) {
      Centre(s, p.x, p.y);
      // Tick rebuilds the rectangle from x and y, so they must follow the new centre, or the next
      // picture change would jump back.
      s->x = int32_t(int64_t(s->rect.left) + s->width / 2);
      s->y = int32_t(int64_t(s->rect.top) + s->height / 2);
    } else {
      s->width = s->height = 0;
      s->rect = {0, 0, 0, 0};
    }
  } else {
    CalcDynPicRect(cfg, s);
  }
  // The first placement leaves no older area, so prevRect is set to the new rectangle; later ones
  // return REDRAW_AREA so that the old area is repainted too.
  if (s->drawnOnce) return REDRAW_AREA;
  s->prevRect = s->rect;
  s->drawnOnce = 1;
  return REDRAW_VALUE;
}

// One step of motion 1 or 2 on the coordinate `c` between `c0` and `c1`.
bool StepTrack(const uint8_t* cfg, DynPicState* s, int32_t* c, int32_t c0, int32_t c1) {
  // The step is cut at the end point, and the turn or the jump back takes a tick of its own. From
  // 0 to 25 by 10 with direction 1: 0, 10, 20, 25, then 0 again. With bounce, 25 stays for one
  // more tick while forward flips, then 15, 5, 0.
  const int64_t step = cfg[kStep];
  const bool up = cfg[kDirection] == 1;
  if (s->forward) {
    if (*c != c1) {
      *c = int32_t(up ? std::min<int64_t>(int64_t(*c) + step, c1) : std::max<int64_t>(int64_t(*c) - step, c1));
    } else if (cfg[kOptions] & DYNPIC_BOUNCE) {
      s->forward = 0;
      if (cfg[kPicMode] == 1) s->picIndex = PointAt(cfg, 1).backPic;
    } else {
      *c = c0;
    }
  } else if (*c == c0) {
    s->forward = 1;
    if (cfg[kPicMode] == 1) s->picIndex = PointAt(cfg, 0).forwardPic;
  } else {
    *c = int32_t(up ? std::max<int64_t>(int64_t(*c) - step, c0) : std::min<int64_t>(int64_t(*c) + step, c0));
  }
  return true;
}

void StepPath(const uint8_t* cfg, DynPicState* s) {
  const int32_t n = int32_t(PointCount(cfg));
  const bool bounce = (cfg[kOptions] & DYNPIC_BOUNCE) != 0;
  // With 4 points and bounce the indexes run 0, 1, 2, 3, 2, 1, 0, 0, 1: the far end turns without
  // a pause, while point 0 is held for a second tick as the direction flips.
  if (s->forward) {
    if (++s->pathIndex >= n) {
      // One point with bounce stays on point 0.
      s->pathIndex = bounce ? std::max(n - 2, 0) : 0;
      if (bounce) s->forward = 0;
    }
  } else if (--s->pathIndex < 0) {
    s->pathIndex = 0;
    if (bounce) s->forward = 1;
  }
  const Point p = PointAt(cfg, s->pathIndex);
  if (cfg[kPicMode] == 1) s->picIndex = s->forward ? p.forwardPic : p.backPic;
  s->x = p.x, s->y = p.y;
}

int32_t Tick_DynamicPicture(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  DynPicState* s = St(state);
  if (!(flags & TICK_100MS) || !s->visible) return REDRAW_NONE;
  bool changed = false;
  // The 8-bit counter is compared after the increment: 3 changes the picture every 300 ms, and 0
  // matches only when the counter wraps, after 256 ticks.
  if (cfg[kPicMode] == 0 && ++s->cycleTicks == cfg[kTicksPerPic]) {
    s->cycleTicks = 0;
    s->picIndex = uint16_t(uint32_t(s->picIndex) + 1 >= PictureCount(cfg) ? 0 : s->picIndex + 1);
    changed = true;
  }
  const uint8_t motion = cfg[kMotion];
  if (motion & 3) {
    changed = true;
    if (motion == 1) StepTrack(cfg, s, &s->x, PointAt(cfg, 0).x, PointAt(cfg, 1).x);
    if (motion == 2) StepTrack(cfg, s, &s->y, PointAt(cfg, 0).y, PointAt(cfg, 1).y);
    if (motion == 3) StepPath(cfg, s);
  }
  if (!changed) return REDRAW_NONE;
  // prevRect must take the old rectangle first, and the step above must already be done, as the
  // new rectangle depends on position, direction and picture size.
  s->prevRect = s->rect;
  CalcDynPicRect(cfg, s);
  return REDRAW_AREA;
}

void Draw_DynamicPicture(const uint8_t* cfg, uint8_t* state, uint32_t) {
  DynPicState* s = St(state);
  const uint8_t options = cfg[kOptions], motion = cfg[kMotion];
  // Only motion 4 (the position from device values) places the picture without a path point.
  if (s->firstPending || s->visible != 1 || (PointCount(cfg) == 0 && motion != 4)) return;
  const uint16_t recNo = EntryRecNo(cfg, s);
  if (!recNo) return;
  // DrawPictureRecAt takes screen coordinates.
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  const int32_t left = int32_t(int64_t(s->rect.left) + ox), top = int32_t(int64_t(s->rect.top) + oy);
  if (!(options & DYNPIC_CLIP)) {
    DrawPictureRecAt(left, top, recNo);
    return;
  }
  const Point p0 = PointAt(cfg, 0), p1 = PointAt(cfg, 1);
  const bool up = cfg[kDirection] == 1;
  // From here to the restore there must be no early return, or the narrowed clip would stay in
  // force for whatever is drawn next.
  framegq::Call<void (*)()>(Engine.gqSaveClipRect);
  using Clip = void (*)(int32_t, int32_t, int32_t, int32_t);
  // Clips to the track between points 0 and 1. With direction 0 point 1 is taken to have the
  // smaller coordinate, so the two are swapped to keep the bounds ascending.
  if (motion == 1) {
    const int64_t a = up ? p0.x : p1.x, b = up ? p1.x : p0.x;
    framegq::Call<Clip>(Engine.gqIntersectClipRect, int32_t(a + ox), oy, int32_t(b + ox), oy + 9999);
  } else {
    const int64_t a = up ? p0.y : p1.y, b = up ? p1.y : p0.y;
    framegq::Call<Clip>(Engine.gqIntersectClipRect, ox, int32_t(a + oy), ox + 9999, int32_t(b + oy));
  }
  if (options & DYNPIC_COPIES) {
    for (int32_t i = 0; (motion == 1 || motion == 2) && i < cfg[kCopies]; ++i) {
      if (motion == 1) DrawPictureRecAt(int32_t(left + int64_t(i) * s->width), top, recNo);
      else DrawPictureRecAt(left, int32_t(top + int64_t(i) * s->height), recNo);
    }
  } else {
    DrawPictureRecAt(left, top, recNo);
  }
  framegq::Call<void (*)()>(Engine.gqRestoreClipRect);
}

const PanelRect* GetRect_DynamicPicture(const uint8_t*, uint8_t* state) { return &St(state)->rect; }
const PanelRect* GetPrevRect_DynamicPicture(const uint8_t*, uint8_t* state) {
  DynPicState* s = St(state);
  return s->drawnOnce ? &s->prevRect : &s->rect;
}

}  // namespace

void RegisterDynPicture() {
  ObjColumn c;
  c.draw = Draw_DynamicPicture;
  c.init = Init_DynamicPicture;
  c.getRect = GetRect_DynamicPicture;
  c.getPrevRect = GetPrevRect_DynamicPicture;
  c.notify = Notify_DynamicPicture;
  c.tick = Tick_DynamicPicture;
  c.configSize = DYN_PIC_CONFIG_SIZE;
  c.stateSize = sizeof(DynPicState);
  RegisterObjColumn(OBJ_DYNAMIC_PICTURE, c);
}
