// Intersection and overlap classify which edges of one rectangle fall inside the other and
// dispatch on the 4-bit case code; for well-formed rectangles they agree with max/min, and
// inverted or touching rectangles keep the behaviour callers rely on (the never-hit touch
// rectangle (1, 1, 0, 0) lying inside another is returned unchanged).
#include "engine/core/rect_algebra.h"

#include <cstring>

#include "engine/core/alarm_banner.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/scr_records.h"

namespace {

bool In(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// Case code of p in q: 8 left, 4 top, 2 right, 1 bottom inside q's span.
int CaseCode(const PanelRect& p, const PanelRect& q) {
  return (In(p.left, q.left, q.right) ? 8 : 0) | (In(p.top, q.top, q.bottom) ? 4 : 0) |
         (In(p.right, q.left, q.right) ? 2 : 0) | (In(p.bottom, q.top, q.bottom) ? 1 : 0);
}

bool AtMostOneEdge(int c) { return c == 0 || c == 1 || c == 2 || c == 4 || c == 8; }

// The second table, by d = the case code of b in a; false for the empty result.
bool SecondTable(const PanelRect& a, const PanelRect& b, PanelRect* r) {
  const int d = CaseCode(b, a);
  switch (d) {
    case 3: *r = {a.left, a.top, b.right, b.bottom}; return true;
    case 5:
      if (b.left <= a.left && b.right >= a.right) return *r = {a.left, b.top, a.right, b.bottom}, true;
      return false;
    case 6: *r = {a.left, b.top, b.right, a.bottom}; return true;
    case 7: *r = {a.left, b.top, b.right, b.bottom}; return true;
    case 9: *r = {b.left, a.top, a.right, b.bottom}; return true;
    case 10:
      if (b.top <= a.top && b.bottom >= a.bottom) return *r = {b.left, a.top, b.right, a.bottom}, true;
      return false;
    case 11: *r = {b.left, a.top, b.right, b.bottom}; return true;
    case 12: *r = {b.left, b.top, a.right, a.bottom}; return true;
    case 13: *r = {b.left, b.top, a.right, b.bottom}; return true;
    case 14: *r = {b.left, b.top, b.right, a.bottom}; return true;
    case 15: *r = b; return true;
    default: return false;  // 0, 1, 2, 4, 8
  }
}

// The first table, by c = the case code of a in b; false for the empty result.
bool Intersect(const PanelRect& a, const PanelRect& b, PanelRect* r) {
  const int c = CaseCode(a, b);
  if (AtMostOneEdge(c)) return SecondTable(a, b, r);
  switch (c) {
    case 3: *r = {b.left, b.top, a.right, a.bottom}; return true;
    case 5:
      if (a.left > b.left || a.right < b.right) return SecondTable(a, b, r);
      *r = {b.left, a.top, b.right, a.bottom};
      return true;
    case 6: *r = {b.left, a.top, a.right, b.bottom}; return true;
    case 7: *r = {b.left, a.top, a.right, a.bottom}; return true;
    case 9: *r = {a.left, b.top, b.right, a.bottom}; return true;
    case 10:
      if (a.top > b.top || a.bottom < b.bottom) return SecondTable(a, b, r);
      *r = {a.left, b.top, a.right, b.bottom};
      return true;
    case 11: *r = {a.left, b.top, a.right, a.bottom}; return true;
    case 12: *r = {a.left, a.top, b.right, b.bottom}; return true;
    case 13: *r = {a.left, a.top, b.right, a.bottom}; return true;
    case 14: *r = {a.left, a.top, a.right, b.bottom}; return true;
    default: *r = a; return true;  // 15: a wholly inside b
  }
}

}  // namespace

void GetUnionRect(const PanelRect* a, const PanelRect* b, PanelRect* out) {
  const PanelRect x = *a, y = *b;
  if (IsRectEmpty(x)) {
    *out = y;
    return;
  }
  *out = {x.left < y.left ? x.left : y.left, x.top < y.top ? x.top : y.top, x.right > y.right ? x.right : y.right,
          x.bottom > y.bottom ? x.bottom : y.bottom};
}

void GetIntersectRect(const PanelRect* a, const PanelRect* b, PanelRect* out) {
  PanelRect r;
  *out = Intersect(*a, *b, &r) ? r : EMPTY_RECT;
}

int IsRectOverlap(const PanelRect* a, const PanelRect* b) {
  if (!a || !b) return 0;
  PanelRect r;
  return Intersect(*a, *b, &r) ? 1 : 0;
}

int IsRectHiddenByUpperScr(int32_t left, int32_t top, int32_t right, int32_t bottom, int n) {
  const ScrOrderList& order = GetScrOrder();
  for (int k = 0; k < n && k < order.count; ++k) {
    const ScrRec* w = GetScrRecBySlot(order.slot[order.count - 1 - k]);
    if (!w) continue;
    const PanelRect& o = w->outer;
    if (left >= o.left && right <= o.right && top >= o.top && bottom <= o.bottom) return 1;
  }
  return 0;
}

int IsBannerOverlapAlways(const PanelRect* r) {
  const PanelRect* banner = GetAlarmBannerRect();
  return banner ? IsRectOverlap(r, banner) : 0;
}

int IsBannerOverlap(const PanelRect* r) { return Panel().alarmBannerShown ? IsBannerOverlapAlways(r) : 0; }
