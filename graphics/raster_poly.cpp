// The kernel's polygons: outline through kernel lines, fill by an edge table.
#include <algorithm>
#include <cstring>

#include "graphics/raster.h"

namespace {

// Edge record in the scratch buffer (12 bytes).
struct Edge {
  int32_t x;     // current x, x 1000
  int32_t step;  // x step per scan line, x 1000
  int16_t last;  // last scan line
  int16_t next;  // offset of the next record in the buffer, 0 = end
};
static_assert(sizeof(Edge) == 12);

struct EdgeTable {
  uint8_t* base;
  Edge& at(int16_t offset) { return *reinterpret_cast<Edge*>(base + offset); }
};

// Appends the list starting at `head` to the end of the list at `*list`.
void AppendList(EdgeTable& t, int16_t* list, int16_t head) {
  while (*list) list = &t.at(*list).next;
  *list = head;
}

// Stable insertion sort of the active list by x.
int16_t SortByX(EdgeTable& t, int16_t head) {
  int16_t sorted = 0;
  while (head) {
    int16_t cur = head;
    head = t.at(cur).next;
    int16_t* link = &sorted;
    while (*link && t.at(*link).x <= t.at(cur).x) link = &t.at(*link).next;
    t.at(cur).next = *link;
    *link = cur;
  }
  return sorted;
}

void FillSpan(int32_t x0, int32_t y, int32_t x1) {
  const uint16_t pattern = grState.fillPattern < GR_PATTERN_COUNT ? grState.fillPattern : GR_PATTERN_SOLID;
  if (pattern == GR_PATTERN_SOLID) {
    grState.dashMask = 0xFFFF;
    grDrawLine(x0, y, x1, y);
    return;
  }
  // The pattern row doubled into 16 bits: the line's x mod 16 anchoring equals x mod 8.
  const uint16_t mask = static_cast<uint16_t>(grPatterns[pattern][y & 7] * 257);
  if (grState.fillTransparent == 0) {
    grState.color = grState.bkColor;
    grState.dashMask = static_cast<uint16_t>(~mask);
    grDrawLine(x0, y, x1, y);
  }
  grState.color = grState.fillColor;
  grState.dashMask = mask;
  grDrawLine(x0, y, x1, y);
}

}  // namespace

int grFillPolygon(const int16_t* points, int32_t count) {
  if (count < 2) return GR_OK;
  int32_t ymin = points[1], ymax = points[1], edges = 0;
  for (int32_t i = 0; i < count; ++i) {
    ymin = std::min<int32_t>(ymin, points[2 * i + 1]);
    ymax = std::max<int32_t>(ymax, points[2 * i + 1]);
    int32_t j = (i + 1) % count;
    if (points[2 * i + 1] != points[2 * j + 1]) ++edges;
  }
  const size_t heads = (static_cast<size_t>(ymax - ymin + 1) * 2 + 3) & ~size_t{3};
  const size_t need = heads + static_cast<size_t>(edges) * sizeof(Edge);
  if (grScratchFree() < 12 || need > grScratchFree() - 12) return GR_NO_ROOM;
  EdgeTable t{grScratchTake(need)};
  std::memset(t.base, 0, heads);
  auto* head = reinterpret_cast<int16_t*>(t.base);
  // Offsets are relative to the table start, so a record never sits at offset 0.
  int16_t free = static_cast<int16_t>(heads);

  auto X = [&](int32_t i) { return static_cast<int32_t>(points[2 * (i % count)]); };
  auto Y = [&](int32_t i) { return static_cast<int32_t>(points[2 * (i % count) + 1]); };
  // Edges cyclically, starting with the one from the second-to-last point to the last.
  for (int32_t k = 0; k < count; ++k) {
    int32_t a = count - 2 + k + count, b = a + 1;  // indexes kept positive for the modulo
    if (Y(a) == Y(b)) continue;
    int32_t upper = Y(a) < Y(b) ? a : b, lower = upper == a ? b : a;
    int32_t beyond = lower == b ? b + 1 : a - 1 + count;
    int32_t last = Y(lower);
    // The polygon goes on downward past the lower end: that vertex belongs to the next edge.
    if (Y(beyond) >= Y(lower)) last -= 1;
    int32_t dx = X(lower) - X(upper), dy = Y(lower) - Y(upper);
    Edge& e = t.at(free);
    e.x = X(upper) * 1000;
    e.step = 1000 * (dx / dy) + (1000 * (dx % dy)) / dy;
    e.last = static_cast<int16_t>(last);
    e.next = 0;
    AppendList(t, &head[Y(upper) - ymin], free);
    free = static_cast<int16_t>(free + sizeof(Edge));
  }

  const uint32_t keepColor = grState.color;
  const uint16_t keepMask = grState.dashMask, keepWidth = grState.lineWidth;
  grState.color = grState.fillColor;
  grState.dashMask = 0xFFFF;
  grState.lineWidth = 1;
  int16_t active = 0;
  for (int32_t y = ymin; y <= ymax && y <= 32767; ++y) {
    AppendList(t, &active, head[y - ymin]);
    active = SortByX(t, active);
    for (int16_t l = active; l && t.at(l).next; l = t.at(t.at(l).next).next) {
      int32_t xl = (t.at(l).x + 999) / 1000, xr = t.at(t.at(l).next).x / 1000;
      // A span that holds no pixel is left out rather than drawn reversed.
      if (xl <= xr) {
        grState.color = grState.fillColor;
        FillSpan(xl, y, xr);
      }
    }
    for (int16_t* link = &active; *link;) {
      Edge& e = t.at(*link);
      if (e.last <= y) {
        *link = e.next;
      } else {
        e.x += e.step;
        link = &e.next;
      }
    }
  }
  grState.color = keepColor;
  grState.dashMask = keepMask;
  grState.lineWidth = keepWidth;
  grScratchGive(need);
  return GR_OK;
}

int grDrawPolygon(const int16_t* points, int32_t count, int32_t flags) {
  if (count < 2) return GR_TOO_FEW_POINTS;
  if (flags & GR_SHAPE_FILL) {
    int r = grFillPolygon(points, count);
    if (r != GR_OK) return r;
    if (!(flags & GR_SHAPE_OUTLINE)) return GR_OK;
  }
  grState.bothEnds = grState.op == 0 ? 1 : 0;
  for (int32_t i = 0; i + 1 < count; ++i)
    grDrawLine(points[2 * i], points[2 * i + 1], points[2 * i + 2], points[2 * i + 3]);
  const int16_t* lastPt = points + 2 * (count - 1);
  if (lastPt[0] != points[0] || lastPt[1] != points[1]) {
    grDrawLine(lastPt[0], lastPt[1], points[0], points[1]);
    if ((flags == 0 || flags == 1) && grPixelVisible(points[0], points[1]))
      grPutPixelOp(points[0], points[1], grState.color);
  }
  grState.bothEnds = 1;
  return GR_OK;
}
