// The radar chart's cursor: the record nearest to the cursor's angle and touches on the ring.
#include <cmath>
#include <cstring>

#include "engine/core/obj_dispatch.h"
#include "engine/core/rect_algebra.h"
#include "dl_records.h"
#include "engine/core/renderer.h"
#include "engine/core/req_routing.h"
#include "engine/history/radar/radar_chart.h"

// Angles run clockwise from the top, 2880 to a turn. The arctangent gives -720 to 720, and the
// offset picks the right or left half: straight up is 0, right 720, down 1440 and left 2160. A
// touch exactly on the centre divides 0 by 0, and that NaN becomes 0.
int32_t RadarTouchAngle(int32_t dx, int32_t dy) {
  const double q = double(float(dy)) / double(float(dx));
  const float p = float(std::atan(q) * 1440.0 / M_PI);
  if (std::isnan(p)) return 0;
  return int32_t(std::trunc(p)) + (dx >= 0 ? 720 : 2160);
}

int32_t FindRadarPoint(const RadarPoint* pts, uint32_t n, int32_t a) {
  if (!pts || n == 0 || a > pts[0].angle || a < pts[n - 1].angle) return -1;
  // Angles fall strictly from point 0: the last point at or above a and the one after it.
  uint32_t lo = 0, hi = n - 1;
  // Throughout the search point lo stays at or above a, and the loop ends with lo and hi adjacent.
  // For angles 100, 90 and 80 and a = 85 it ends on 90 and 80, and the tie goes to 90.
  while (hi - lo > 1) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (pts[mid].angle >= a) lo = mid;
    else hi = mid;
  }
  if (pts[lo].angle == a) return int32_t(lo);
  if (pts[hi].angle == a) return int32_t(hi);
  // Equal distance: the larger angle, the newer record.
  return pts[lo].angle - a <= a - pts[hi].angle ? int32_t(lo) : int32_t(hi);
}

void GetRecByCursor_HRadarChart(const uint8_t* cfg, uint8_t* state, int touch, int32_t x, int32_t y) {
  const HRadarChartConfig c(cfg);
  HRadarChartState* st = RadarSt(state);
  const int32_t a = touch ? RadarTouchAngle(x - c.CentreX(), y - c.CentreY()) : st->cursorAngle;
  const int32_t i = st->points && st->records ? FindRadarPoint(st->points, st->pointCount, a) : -1;
  // Outside the list the cursor keeps the raw angle and has no record.
  if (i < 0) {
    st->cursorRecord = nullptr;
    st->cursorAngle = a;
    return;
  }
  // Otherwise the cursor snaps to the point's own angle. Points and record copies share one index,
  // so entry i of both describes the same sample.
  st->cursorAngle = st->points[i].angle;
  st->cursorRecord = st->records + size_t(i) * c.RecordSize();
  if (c.Has(RC_CURSOR_OUTPUT) && st->cursorOutReq.desc) {
    st->cursorOutReq.data = const_cast<uint8_t*>(st->cursorRecord) + dlrec::sample::kData;
    ExecLocalDeviceRequest(&st->cursorOutReq);
  }
}

const PanelRect* GetTouchRect_HRadarChart(const uint8_t* cfg, uint8_t*) { return HRadarChartConfig(cfg).PlotRect(); }

namespace {

// The distance is cut to whole pixels. The inner radius itself is off the ring and the outer
// radius is on it.
bool OnRing(const HRadarChartConfig& c, int32_t x, int32_t y) {
  const double dx = double(x) - c.CentreX(), dy = double(y) - c.CentreY();
  const int64_t r = int64_t(std::sqrt(dx * dx + dy * dy));
  return c.InnerRadius() < r && r <= c.OuterRadius();
}

void Redraw(const HRadarChartConfig& c, HRadarChartState* st) {
  // Flag 8 repaints the whole plot, which removes the cursor line from its old place.
  if (st->screen) DrawObj(st->screen, c.ObjIndex(), 8);
}

}  // namespace

int32_t TouchDown_HRadarChart(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const HRadarChartConfig c(cfg);
  HRadarChartState* st = RadarSt(state);
  if (!c.Has(RC_CURSOR) || !st->visible || !OnRing(c, x, y)) return -1;
  GetRecByCursor_HRadarChart(cfg, state, 1, x, y);
  Redraw(c, st);
  // A touch that places the cursor returns 13. The move handler returns -1 even when it has moved
  // the cursor.
  return 13;
}

int32_t TouchMove_HRadarChart(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const HRadarChartConfig c(cfg);
  HRadarChartState* st = RadarSt(state);
  const PanelRect* p = c.PlotRect();
  PanelRect r;
  std::memcpy(&r, p, sizeof r);
  if (!c.Has(RC_CURSOR) || !st->visible || !OnRing(c, x, y)) return -1;
  if (x < r.left || x > r.right || y < r.top || y > r.bottom) return -1;
  GetRecByCursor_HRadarChart(cfg, state, 1, x, y);
  Redraw(c, st);
  return -1;
}

int32_t TouchUp_HRadarChart(int32_t, int32_t, const uint8_t*, uint8_t*) { return -1; }
