// The radar chart's data window: rounding, the gap limit and record step, the point lists,
// screen open, the reset to the newest data, the object events and the scroll commands.
#include <algorithm>
#include <climits>
#include <cstring>

#include "dl_records.h"
#include "engine/core/engine_locks.h"
#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/renderer.h"
#include "engine/core/req_routing.h"
#include "engine/history/access/logged_data.h"
#include "engine/history/common/hist_common.h"
#include "engine/history/radar/radar_chart.h"
#include "engine/history/radar/radar_tables.h"
#include "engine/history/trend/trend_graph.h"
#include "engine/text/panel_time.h"
#include "engine/text/panel_time_clock.h"

namespace {

constexpr uint32_t EV_PEN_MASK = 1, EV_BLOCK = 26;

// A request for zero bytes becomes one byte, so a chart without pens does not ask for an empty
// buffer.
void* TakeMem(size_t n) { return KernelServices.getMem ? KernelServices.getMem(n ? n : 1) : nullptr; }
void GiveMem(void* p) {
  if (p && KernelServices.freeMem) KernelServices.freeMem(p);
}

// Clears each pointer after freeing it, so a second call finds nothing to free; pointCount drops
// to 0 with the buffers it describes.
void FreeBuffers(HRadarChartState* st) {
  GiveMem(st->points);
  GiveMem(st->penValues);
  GiveMem(st->records);
  GiveMem(st->penXY);
  st->points = nullptr;
  st->penValues = nullptr;
  st->records = nullptr;
  st->penXY = nullptr;
  st->pointCount = 0;
  st->cursorRecord = nullptr;
}

// Taken together: a refused buffer leaves none, so the chart draws its frame only.
void TakeBuffers(const HRadarChartConfig& c, HRadarChartState* st) {
  const size_t pens = size_t(c.PenCount());
  st->points = static_cast<RadarPoint*>(TakeMem(RADAR_POINTS * sizeof(RadarPoint)));
  // One row of RADAR_POINTS values per pen: point n of pen p sits at p * RADAR_POINTS + n.
  st->penValues = static_cast<int32_t*>(TakeMem(pens * RADAR_POINTS * sizeof(int32_t)));
  st->records = static_cast<uint8_t*>(TakeMem(RADAR_POINTS * size_t(c.RecordSize())));
  st->penXY = static_cast<int16_t*>(TakeMem(pens * RADAR_POINTS * 2 * sizeof(int16_t)));
  if (!st->points || !st->penValues || !st->records || !st->penXY) FreeBuffers(st);
}

// The logger period in seconds, 0 when the trigger kind has none.
uint32_t PeriodOf(const HRadarChartConfig& c) {
  switch (c.TriggerKind()) {
    case 0: return c.PeriodCount();
    case 2: return 60u * c.PeriodCount();
    case 3:
    case 5: return 1;
    default: return 0;
  }
}

bool FromLogger(uint32_t id) { return (id & 0xFF) == 0; }

// The logger lock named by byte 1 of the id, held for one scope when asked for.
class Hold {
 public:
  Hold(uint32_t id, bool take) : pos_(LoggerPosOfId(id)), on_(take) {
    if (on_) TryLockDataLogger(pos_);
  }
  ~Hold() {
    if (on_) UnlockDataLogger(pos_);
  }
  // A copy would unlock the same logger a second time when it goes out of scope.
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  uint32_t pos_;
  bool on_;
};

// Rounds only at zoom level 0; a zoomed window keeps its exact start. It reads zoomLevel and span,
// so both must be up to date before the call.
uint32_t Rounded(const HRadarChartConfig& c, const HRadarChartState* st, uint32_t t) {
  return st->zoomLevel == 0 ? RoundWindowStart(c.LabelTimeFormat(), st->span, t) : t;
}

// The newest record at or before t (the slider search), n - 1 when it finds none.
uint32_t SliderIndex(const HRadarChartConfig& c, uint32_t t, uint32_t n) {
  uint32_t idx = 0;
  if (FindDlRecIndxBySliderPos_AtOrJustBefore3(c.DataLogId(), t, &idx, 0) > SLIDER_JUST_BEFORE || idx >= n) return n - 1;
  return idx;
}

// Elapsed time counts from the oldest record; the labels start at the window's elapsed time.
void SetElapsed(const lda::RecView& v, HRadarChartState* st) {
  st->elapsedRef = v.n ? v.Stamp(0) : st->windowStart;
  uint8_t b[3];
  ElapsedSecsToBcdHms(st->windowStart, st->elapsedRef, b);
  st->elapsedLabelBase = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16;
}

// Stores the start before SetElapsed, which reads it. windowEnd and newestIndex are left to the
// caller, who must set them before building points.
void Place(const HRadarChartConfig& c, HRadarChartState* st, const lda::RecView& v, uint32_t s) {
  st->windowStart = s;
  SetElapsed(v, st);
  (void)c;
}

float BlockFloat(const uint8_t* b, size_t off) {
  float f;
  std::memcpy(&f, b + off, 4);
  return f;
}
int32_t BlockI32(const uint8_t* b, size_t off) {
  int32_t v;
  std::memcpy(&v, b + off, 4);
  return v;
}

// Clamps a limit to pen 0's current range: with a range of 0 to 100, 130 becomes 100 and -5
// becomes 0.
float IntoPen0(const HRadarChartConfig& c, const HRadarChartState* st, float v) {
  const float lo = RadarPen0Float(c, st->penMin[0]), hi = RadarPen0Float(c, st->penMax[0]);
  return v < lo ? lo : v > hi ? hi : v;
}

// The logger's DlChannelDef table (the definition named by byte 1 of the id).
void FindChannels(const HRadarChartConfig& c, HRadarChartState* st) {
  st->channels = nullptr;
  st->channelCount = 0;
  const uint8_t* def = lda::DefAt(LoggerPosOfId(c.DataLogId()));
  const LoggedDataSrc& src = LoggedDataSources();
  if (!def || !src.dataArea) return;
  const uint16_t count = lda::Get16(def + dlrec::def::kChannels);
  // Held in 64 bits so that offset plus table size cannot wrap and slip under dataAreaSize. The
  // fields were cleared above, so an early return leaves no channels.
  const uint64_t at = lda::Get32(def + dlrec::def::kChannelTable);
  if (count == 0 || at + uint64_t(count) * dlrec::channel::kSize > src.dataAreaSize) return;
  st->channels = src.dataArea + at;
  st->channelCount = count;
}

// A transparent chart needs what lies beneath it painted again, so its whole area is redrawn in
// screen order; an opaque one is drawn alone.
void RedrawChart(const HRadarChartConfig& c, HRadarChartState* st) {
  ScrRec* r = st->screen;
  if (!r) return;
  if (c.Has(RC_TRANSPARENT))
    RedrawObjArea(r, c.ObjIndex(), FindScrOrderIndex(r->slot));
  else
    DrawObj(r, c.ObjIndex(), 8);
}

void PlaceCursor(const HRadarChartConfig& c, uint8_t* state) {
  if (c.Has(RC_CURSOR)) GetRecByCursor_HRadarChart(c.data(), state, 0, 0, 0);
}

int32_t Redraw(const HRadarChartConfig& c, int32_t kind) {
  return (kind == 1 || kind == 4) && c.Has(RC_TRANSPARENT) ? 2 : kind;
}

}  // namespace

// Formats 0 and 7 round down to the minute: 7300 becomes 7260. Format 6 rounds down to the hour,
// 7300 to 7200, or to the day when the span is exactly 86400 seconds. Other formats keep t.
uint32_t RoundWindowStart(uint8_t format, uint32_t span, uint32_t t) {
  if (format == 0 || format == 7) return t - t % 60;
  if (format == 6) return span == 86400 ? t - t % 86400 : t - t % 3600;
  return t;
}

// The largest angle step between neighbouring points that still counts as connected. A 10 second
// period in a 3600 second span gives 10 * 2880 / 3600 = 8, and one is added because cutting both
// angles to whole units can widen a step by one. Without a period the limit is so large that no
// gap shows. Depends on span, so it must be recomputed after span changes.
uint32_t CalcRadarGapLimit(const uint8_t* cfg, const HRadarChartState* st) {
  const uint32_t p = PeriodOf(HRadarChartConfig(cfg));
  if (p == 0) return INT32_MAX;
  const uint64_t q = uint64_t(p) * RADAR_TURN / (st->span ? st->span : 60);
  return q == 0 ? 1 : uint32_t(std::min<uint64_t>(q + 1, INT32_MAX));
}

// How many records each step of the point walk covers, so long spans with short periods stay
// quick. One-second records over 86400 seconds give 86400 / 5760 + 1 = 16. Depends on span, like
// the gap limit.
uint32_t CalcRadarRecStep(const uint8_t* cfg, const HRadarChartState* st) {
  const uint32_t p = PeriodOf(HRadarChartConfig(cfg));
  if (p == 0) return 1;
  return (st->span / p) / 5760 + 1;
}

// Turns the records of the window into points, walking from the newest back to the oldest. A
// record's angle is its share of the span in units of 1/8 degree: 900 seconds into a 3600 second
// window is 720, a quarter turn. Outside mode 1 the caller sets windowStart, windowEnd, span and
// newestIndex first; in mode 1 the window is taken from the log here.
void BuildRadarPointsOver(const lda::RecView& v, const uint8_t* cfg, uint8_t* state) {
  const HRadarChartConfig c(cfg);
  HRadarChartState* st = RadarSt(state);
  if (!st->building) return;
  if (!st->points) {
    st->pointCount = 0;
    return;
  }
  const int64_t s = st->span ? st->span : 60;
  int64_t S = st->windowStart, phase = 0;
  const bool continuous = c.Mode() == 1;
  if (continuous) {
    if (v.n < 2) {
      st->pointCount = 0;
      return;
    }
    const int64_t f = v.Stamp(0), l = v.Stamp(v.n - 1);
    st->windowEnd = uint32_t(l);
    const int64_t d = l - f;
    if (!c.Has(RC_WEEK_ALIGNED)) {
      if (s < d) {
        S = l - s;
        st->windowStart = uint32_t(S);
        // The data has gone round more than once, so the newest record lands at the phase and
        // moves on with the elapsed time. With s = 3600 and d = 9000 the remainder is 1800, the
        // phase 1441, and the newest angle (2880 + 1441) % 2880 = 1441.
        phase = ((d % s) * RADAR_TURN) / s + 1;
      } else {
        S = f;
      }
    } else {
      // Gregorian day 0 (1 January 2000) was a Saturday, Hijri day 0 (21 March 1999) a Sunday.
      const int64_t day = f / 86400, w = GetCalendarFlag() ? day % 7 : (day + 6) % 7;
      // Whole days from the week's start day to the day of the oldest record, kept in 0..6 by
      // adding 7 before the second remainder: w = 2 with start day 5 gives -3, then 4.
      const int64_t k = ((w - c.WeekStartDay()) % 7 + 7) % 7;
      // Seconds from the start of that week to the oldest record: the whole days plus the time of
      // day of f.
      const int64_t o = 86400 * k + (f - 86400 * day);
      if (s < d) {
        S = l - s;
        st->windowStart = uint32_t(S);
        phase = (((o + d) % s) * RADAR_TURN) / s + 1;
      } else {
        S = f;
        phase = (o * RADAR_TURN) / s;
      }
    }
    st->newestIndex = v.n - 1;
  }
  if (v.n == 0) {
    st->pointCount = 0;
    return;
  }
  // The stored index may lie past the end if the log now holds fewer records. After the clamp,
  // records stamped later than windowEnd are stepped over.
  int64_t i = std::min<int64_t>(st->newestIndex, int64_t(v.n) - 1);
  while (i >= 0 && v.Stamp(uint32_t(i)) > st->windowEnd) --i;
  if (i < 0) {
    st->pointCount = 0;
    return;
  }
  // The tenths field is used only if its two bytes fit in the record; otherwise angles come from
  // whole seconds.
  const bool tenths = c.TenthKind() && uint32_t(c.TenthOffset()) + 2 <= v.recSize;
  const int pens = c.PenCount();
  const uint32_t rs = std::min(c.RecordSize(), v.recSize);
  const int64_t step = st->recStep ? st->recStep : 1;
  // Seeded one above the whole-second angle of the starting record, so the comparisons below have
  // a previous angle before any point is stored.
  int64_t aPrev = ((int64_t(v.Stamp(uint32_t(i))) - S) * RADAR_TURN) / s + 1;
  uint32_t count = 0;
  for (; i >= 0 && count < RADAR_POINTS; i -= step) {
    const uint8_t* rec = v.At(uint32_t(i));
    const int64_t t = lda::Get32(rec);
    // Stamps are taken to rise with the index, so the first record before the window ends the
    // walk.
    if (t < S) break;
    int64_t a = ((t - S) * RADAR_TURN) / s;
    if (tenths) a = (((t - S) * 10 + lda::Get16(rec + c.TenthOffset())) * RADAR_TURN) / (10 * s);
    // Stored angles strictly fall, so of several records at one angle the newest is kept. Over
    // 86400 seconds one unit is 30 seconds, and one-second records collapse to a single point per
    // unit.
    if (a >= aPrev) continue;
    for (int p = 0; p < pens; ++p) {
      // A pen whose field would reach past the record reads as 0 instead of running into the next
      // record.
      const uint32_t at = c.Pen(p).FieldOffset();
      st->penValues[size_t(p) * RADAR_POINTS + count] = at + 4 <= v.recSize ? int32_t(lda::Get32(rec + at)) : 0;
    }
    // Tells whether this point joins the newer one stored just before it. The test uses angles
    // before the phase is added, so crossing the zero angle in mode 1 is not taken for a gap.
    st->points[count].connected = aPrev - a <= int64_t(st->gapLimit) ? 1 : 0;
    st->points[count].angle = int32_t(continuous ? (a + phase) % RADAR_TURN : a);
    // Slots are RecordSize() apart whatever the logger's record length; the smaller of the two
    // sizes is copied, which keeps the read and the write in bounds.
    std::memcpy(st->records + size_t(count) * c.RecordSize(), rec, rs);
    aPrev = a;
    ++count;
  }
  st->pointCount = count;
}

void BuildRadarPoints(const uint8_t* cfg, uint8_t* state) {
  BuildRadarPointsOver(lda::IdView(HRadarChartConfig(cfg).DataLogId()), cfg, state);
}

// Returns to the newest data at zoom level 0, dropping pause and zoom. If the whole log fits in
// the span, the window starts at the oldest record, otherwise one span before the newest. It takes
// no lock itself.
void ResetRadarWindow(const uint8_t* cfg, uint8_t* state) {
  const HRadarChartConfig c(cfg);
  HRadarChartState* st = RadarSt(state);
  // In units of 1/8 degree this is 315 degrees, seven eighths of the way through the window.
  st->cursorAngle = 2520;
  st->paused = 0;
  st->zoomLevel = 0;
  const lda::RecView v = lda::IdView(c.DataLogId());
  uint32_t s;
  if (v.n > 0) {
    st->noData = 0;
    st->span = c.Span();
    const uint32_t l = v.Stamp(v.n - 1), f = v.Stamp(0);
    if (l - f < st->span) {
      s = Rounded(c, st, f);
      st->newestIndex = v.n - 1;
    } else {
      s = Rounded(c, st, l - st->span);
      // Rounding moves the start back and the end with it, so the newest record can fall outside.
      // With l = 10030, a span of 3600 and minute rounding, the start 6430 becomes 6420 and the
      // window ends at 10020, hence the search rather than n - 1.
      st->newestIndex = SliderIndex(c, s + st->span, v.n);
    }
    Place(c, st, v, s);
    st->windowEnd = s + st->span;
    st->pointCount = 0;
    BuildRadarPointsOver(v, cfg, state);
    PlaceCursor(c, state);
  } else {
    st->noData = 1;
    s = Rounded(c, st, GetRtcSeconds());
    st->newestIndex = 0;
    Place(c, st, v, s);
    st->windowEnd = s + st->span;
    st->pointCount = 0;
  }
}

// Command 1 halves the span, 2 doubles it and other values return to the configured span. Each
// refusal comes before the first write to the state, so a false result leaves the chart as it was.
bool ZoomRadarChartOver(const lda::RecView& v, uint32_t command, const uint8_t* cfg, uint8_t* state) {
  const HRadarChartConfig c(cfg);
  HRadarChartState* st = RadarSt(state);
  if (!c.Has(RC_ZOOM) || v.n < 2 || st->span < 3) return false;
  int32_t level = 0;
  if (command == 1) {
    if (st->zoomLevel >= 8) return false;
    level = st->zoomLevel + 1;
  } else if (command == 2) {
    if (st->zoomLevel <= -8) return false;
    level = st->zoomLevel - 1;
  }
  const uint64_t base = c.Span();
  // Each level is a factor of two from the configured span, not from the current one: with 3600
  // seconds, level 2 gives 900 and level -2 gives 14400. The 64-bit shift keeps the eighth
  // doubling from overflowing before the one-day limit is tested.
  const uint64_t ns = level >= 0 ? base >> level : base << (-level);
  if (ns > 86400 || ns == 0) return false;
  const uint32_t s = uint32_t(ns);
  const uint32_t f = v.Stamp(0), l = v.Stamp(v.n - 1);
  const uint32_t majors = st->majorDivs ? st->majorDivs : 1;
  const uint32_t k = s / majors;
  if (k == 0) return false;
  st->zoomLevel = level;
  // The time of one major division is packed as BCD with seconds in the low byte, then minutes,
  // then hours: 5400 seconds becomes 0x013000.
  const uint32_t h = (k / 3600) % 24, m = (k / 60) % 60, sec = k % 60;
  auto bcd = [](uint32_t x) { return ((x / 10) << 4) | (x % 10); };
  st->labelStep = bcd(sec) | (bcd(m) << 8) | (bcd(h) << 16);
  st->pointCount = 0;
  const bool cursor = c.Has(RC_CURSOR) && st->cursorRecord;
  const bool fits = uint64_t(l) - f + 1 < s;
  uint32_t next;
  if (cursor) {
    const uint32_t t = lda::Get32(st->cursorRecord);
    if (!fits) {
      next = st->windowStart;
      // If the cursor's record would fall past the shorter window, the start moves to an eighth of
      // a span before it. With t = 5000, s = 800 and a start of 3600, the window moves to 4900 and
      // the cursor lands at 100 * 2880 / 800 = 360, or 45 degrees. The start never goes before the
      // oldest record.
      if (uint64_t(t) >= uint64_t(st->windowStart) + s) next = std::max(t >= s / 8 ? t - s / 8 : 0u, f);
    } else {
      next = f;
    }
    if (level == 0) next = RoundWindowStart(c.LabelTimeFormat(), s, next);
    const int64_t a = t >= next ? (int64_t(t - next) * RADAR_TURN) / s : 0;
    st->cursorAngle = int32_t(std::min<int64_t>(a, RADAR_TURN));
  } else {
    next = fits ? (level == 0 ? RoundWindowStart(c.LabelTimeFormat(), s, f) : f) : st->windowStart;
  }
  const uint64_t e = uint64_t(next) + s;
  if (e <= l) {
    st->windowEnd = uint32_t(e);
    st->newestIndex = SliderIndex(c, uint32_t(e), v.n);
  } else {
    // The window reaches past the data, so its end is cut to the newest stamp; the span still sets
    // the scale of the angles.
    st->windowEnd = l;
    st->newestIndex = v.n - 1;
  }
  Place(c, st, v, next);
  // The span has to change before the gap limit and record step, which derive from it, and all
  // three before the points are built.
  st->span = s;
  st->gapLimit = CalcRadarGapLimit(cfg, st);
  st->recStep = CalcRadarRecStep(cfg, st);
  BuildRadarPointsOver(v, cfg, state);
  // Following stays on only while the newest record is in view, so that new records do not pull
  // the user away from older data.
  st->followNewest = st->newestIndex == v.n - 1 ? 1 : 0;
  if (cursor) PlaceCursor(c, state);
  else st->cursorAngle = 0;
  return true;
}

void ZoomRadarChart(uint32_t command, const uint8_t* cfg, uint8_t* state) {
  ZoomRadarChartOver(lda::IdView(HRadarChartConfig(cfg).DataLogId()), command, cfg, state);
}

void Init_HRadarChart(const uint8_t* cfg, uint8_t* state) {
  const HRadarChartConfig c(cfg);
  HRadarChartState* st = RadarSt(state);
  *st = HRadarChartState{};
  st->screen = GetCurScrRec();
  // Without this flag BuildRadarPointsOver returns at once, so it is set before the first window
  // is built.
  st->building = 1;
  FindChannels(c, st);
  st->cursorOutReq.msgId = 7;
  st->cursorOutReq.desc = st->screen ? ScrDesc(st->screen, c.CursorOutDesc()) : nullptr;
  st->cursorOutReq.obj.screen = st->cursorOutReq.obj.objIndex = 65535;
  st->cursorAngle = 2520;
  st->span = c.Span();
  st->majorDivs = c.MajorDivs();
  st->minorDivs = c.MinorDivs();
  st->labelStep = c.LabelStep();
  st->scale1Min = c.ScaleMin(0);
  st->scale1Max = c.ScaleMax(0);
  st->scale2Min = c.ScaleMin(1);
  st->scale2Max = c.ScaleMax(1);
  for (int p = 0; p < c.PenCount(); ++p) {
    st->penMin[p] = c.Pen(p).Min();
    st->penMax[p] = c.Pen(p).Max();
  }
  st->visible = HistInitialVisible(st->screen ? HistCondRec(st->screen, c.CondIndex()) : nullptr);
  st->penMask = c.PenMaskBits();
  st->gapLimit = CalcRadarGapLimit(cfg, st);
  st->recStep = CalcRadarRecStep(cfg, st);
  // Comes before the first build, which stores no points while the buffers are null.
  TakeBuffers(c, st);
  NoteRadarTablesMissing();
  st->followNewest = 1;
  if (c.Has(RC_INIT_UNLOCKED)) {
    ResetRadarWindow(cfg, state);
  } else {
    // Opens the window by the same rules as ResetRadarWindow, but holds the logger lock from the
    // view through the build and also notes the newest stamp.
    Hold hold(c.DataLogId(), true);
    const lda::RecView v = lda::IdView(c.DataLogId());
    uint32_t s;
    if (v.n == 0) {
      st->noData = 1;
      s = Rounded(c, st, GetRtcSeconds());
      st->newestIndex = 0;
    } else {
      st->noData = 0;
      const uint32_t l = v.Stamp(v.n - 1), f = v.Stamp(0);
      st->newestAtOpen = l;
      if (l - f < st->span) {
        s = Rounded(c, st, f);
        st->newestIndex = v.n - 1;
      } else {
        s = Rounded(c, st, l - st->span);
        st->newestIndex = SliderIndex(c, s + st->span, v.n);
      }
    }
    Place(c, st, v, s);
    st->windowEnd = s + st->span;
    st->pointCount = 0;
    BuildRadarPointsOver(v, cfg, state);
  }
  st->spokeCount = st->majorDivs * st->minorDivs;
  // Set when the chart is in mode 1 or takes a setting from the data block. It makes OnBlock
  // accept the first block even if it equals the zeroed copy in the state.
  st->waitBlock = c.Mode() == 1 || c.Has(RC_SPAN_FROM_BLOCK | RC_LIMITS | RC_DIVS_FROM_BLOCK | RC_LIMIT3) ||
                          (c.ScaleFlags(0) & 8) || (c.ScaleFlags(1) & 8)
                      ? 1
                      : 0;
}

void Release_HRadarChart(const uint8_t*, uint8_t* state) { FreeBuffers(RadarSt(state)); }

namespace {

// Applies a new data block and rebuilds the points. A block equal to the stored one is ignored
// unless the first is still awaited. Values are taken in dependency order: the span before the gap
// limit and step, and everything before the build.
int32_t OnBlock(const HRadarChartConfig& c, const uint8_t* cfg, uint8_t* state, const void* data, uint32_t len) {
  HRadarChartState* st = RadarSt(state);
  // At most the block's own size is taken.
  const size_t take = std::min<size_t>(len, sizeof st->block);
  if (!st->waitBlock && data && std::memcmp(st->block, data, take) == 0) return 0;
  st->waitBlock = 0;
  if (data) std::memcpy(st->block, data, take);
  const uint8_t* b = st->block;
  if (c.Has(RC_DIVS_FROM_BLOCK)) {
    const uint16_t ma = lda::Get16(b + 12), mi = lda::Get16(b + 14);
    // A count outside 2..64, or 1..10 for minor divisions, falls back to the configured one, so a
    // zero from the block is not used as a count.
    st->majorDivs = ma >= 2 && ma <= 64 ? ma : c.MajorDivs();
    st->minorDivs = mi >= 1 && mi <= 10 ? mi : c.MinorDivs();
    st->spokeCount = st->majorDivs * st->minorDivs;
  }
  if (c.Has(RC_SPAN_FROM_BLOCK)) {
    const uint32_t s = lda::Get32(b + 8);
    st->span = s ? s : 60;
    st->gapLimit = CalcRadarGapLimit(cfg, st);
    st->recStep = CalcRadarRecStep(cfg, st);
  }
  if (c.Has(RC_LIMITS)) {
    st->limit1 = IntoPen0(c, st, BlockFloat(b, 0));
    st->limit2 = IntoPen0(c, st, BlockFloat(b, 4));
    // Each limit is clamped first and then the pair is ordered, so limit1 is the lower one
    // whichever way round the block gives them.
    if (st->limit2 < st->limit1) std::swap(st->limit1, st->limit2);
  }
  if (c.Has(RC_LIMIT3)) st->limit3 = IntoPen0(c, st, BlockFloat(b, 16));
  if (c.ScaleFlags(0) & 8) {
    const int32_t x = BlockI32(b, 24), y = BlockI32(b, 28);
    st->scale1Min = std::min(x, y);
    st->scale1Max = std::max(x, y);
  }
  if (c.ScaleFlags(1) & 8) {
    const int32_t x = BlockI32(b, 32), y = BlockI32(b, 36);
    st->scale2Min = std::min(x, y);
    st->scale2Max = std::max(x, y);
  }
  if (c.Has(RC_CONTROL_WORD)) {
    const uint16_t w = lda::Get16(b + 20);
    // Only a bit that goes from 0 to 1 acts: bit 0 sets the hold and bit 1 clears it. If both rise
    // in one block the clear runs last and wins; a bit that stays set does nothing more.
    if ((w & 1) && !(st->lastControlWord & 1)) st->holdBits |= 1;
    if ((w & 2) && !(st->lastControlWord & 2)) st->holdBits &= uint8_t(~1u);
    st->lastControlWord = w;
  }
  for (int p = 0; p < c.PenCount(); ++p) {
    if (!c.Pen(p).RangeFromBlock()) continue;
    // Each pen has eight bytes from byte 40 on, minimum then maximum: pen 2 reads bytes 56 and 60.
    int32_t lo = BlockI32(b, 40 + 8 * size_t(p)), hi = BlockI32(b, 44 + 8 * size_t(p));
    if (float(lo) > float(hi)) std::swap(lo, hi);
    st->penMin[p] = lo;
    st->penMax[p] = hi;
  }
  Hold hold(c.DataLogId(), true);
  BuildRadarPoints(cfg, state);
  return Redraw(c, 4);
}

// Decides whether new records change the picture; 0 means no redraw. Mode 1 rebuilds from the log,
// since its window moves with the data. Otherwise the first data opens a window, a newest stamp
// outside the window shifts it if the chart follows, and one inside extends windowEnd.
int32_t OnRecsAdded(const HRadarChartConfig& c, const uint8_t* cfg, uint8_t* state) {
  HRadarChartState* st = RadarSt(state);
  if (st->paused) return 0;
  Hold hold(c.DataLogId(), true);
  const lda::RecView v = lda::IdView(c.DataLogId());
  if (v.n < 2) return 0;
  if (c.Mode() == 1) {
    BuildRadarPointsOver(v, cfg, state);
    PlaceCursor(c, state);
    return Redraw(c, 1);
  }
  const uint32_t l = v.Stamp(v.n - 1), f = v.Stamp(0);
  if (st->noData) {
    st->noData = 0;
    const uint32_t s = Rounded(c, st, f);
    Place(c, st, v, s);
    st->windowEnd = s + st->span;
    st->newestIndex = v.n - 1;
  } else if (l < st->windowStart || uint64_t(l) > uint64_t(st->windowStart) + st->span) {
    if (!st->followNewest) return 0;
    // The guard stops the subtraction from wrapping when the newest stamp is smaller than the
    // span, and the maximum keeps the start from going before the oldest record.
    const uint32_t s = Rounded(c, st, std::max(l >= st->span ? l - st->span : 0, f));
    Place(c, st, v, s);
    st->windowEnd = s + st->span;
    st->newestIndex = v.n - 1;
  } else {
    // Rebuilt once the newest stamp is recStep periods past the newest point: a count test
    // would never (or always) fire once the ring has wrapped.
    const uint32_t p = PeriodOf(c);
    // Slot 0 of records holds the newest point. With a step of 16, a one-second period and that
    // point at 1000, nothing is rebuilt until the newest stamp reaches 1016.
    if (st->recStep > 1 && p && st->records && st->pointCount &&
        uint64_t(l) < uint64_t(lda::Get32(st->records)) + uint64_t(st->recStep) * p)
      return 0;
    st->windowEnd = l;
    st->newestIndex = v.n - 1;
  }
  BuildRadarPointsOver(v, cfg, state);
  PlaceCursor(c, state);
  return Redraw(c, 1);
}

}  // namespace

int32_t Notify_HRadarChart(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  const HRadarChartConfig c(cfg);
  HRadarChartState* st = RadarSt(state);
  switch (event) {
    case EV_PEN_MASK: {
      if (!c.Has(RC_PEN_MASK) || !data || len < 2) return 0;
      // Bits for pens outside the configured mask are dropped first, so a change in them alone
      // causes no redraw.
      const uint16_t m = uint16_t(lda::Get16(static_cast<const uint8_t*>(data)) & c.PenMaskBits());
      if (m == st->penMask) return 0;
      st->penMask = m;
      for (int p = 0; p < RADAR_MAX_PENS; ++p) st->penHidden[p] = ((m >> p) & 1) ? 0 : 1;
      return Redraw(c, 1);
    }
    case EV_BLOCK: return OnBlock(c, cfg, state, data, len);
    case HIST_EV_SHOW_BIT:
    case HIST_EV_USER_LEVEL: {
      HistNotifyPart part;
      part.visible = &st->visible;
      const int32_t k = HistCommonNotify(st->screen ? HistCondRec(st->screen, c.CondIndex()) : nullptr, part, cfg,
                                         state, event, data, len);
      return k < 0 ? 0 : k;
    }
    case HIST_EV_RECS_ADDED: return OnRecsAdded(c, cfg, state);
    // No records are left to show, so the window restarts at the current time and the points,
    // cursor record and hold are dropped. noData makes the next OnRecsAdded with enough records
    // open a fresh window.
    case HIST_EV_LOG_CLEARED:
    case HIST_EV_SET_FREED: {
      st->noData = 1;
      const uint32_t s = GetRtcSeconds();
      st->windowStart = s;
      st->windowEnd = s + st->span;
      st->elapsedRef = s;
      st->elapsedLabelBase = 0;
      st->holdBits &= uint8_t(~1u);
      st->newestIndex = 0;
      st->pointCount = 0;
      st->cursorRecord = nullptr;
      return Redraw(c, 1);
    }
    case HIST_EV_RECS_REWRITTEN:
    case HIST_EV_SET_CHANGED:
      ResetRadarWindow(cfg, state);
      st->pointCount = 0;
      BuildRadarPoints(cfg, state);
      PlaceCursor(c, state);
      return Redraw(c, 1);
    default: return 0;
  }
}

// Works out a new window start for the command, then rounds it, rebuilds and redraws. Mode 1
// ignores scrolling because its window is derived from the log on each build. Pause and zoom
// return early, as they do not move the start this way.
void Scroll_HRadarChart(int32_t command, const uint8_t* cfg, uint8_t* state, int32_t arg) {
  const HRadarChartConfig c(cfg);
  HRadarChartState* st = RadarSt(state);
  if (c.Mode() == 1) return;
  Hold hold(c.DataLogId(), FromLogger(c.DataLogId()));
  const lda::RecView v = lda::IdView(c.DataLogId());
  if (v.n == 0) return;
  const uint32_t f = v.Stamp(0), l = v.Stamp(v.n - 1), S = st->windowStart, s = st->span;
  // One small step is the time between two spokes: 3600 seconds with 60 spokes gives 60. It is at
  // least 1, also when there are no spokes.
  const uint32_t step = st->spokeCount && s / st->spokeCount ? s / st->spokeCount : 1;
  uint32_t next;
  switch (command) {
    case 11: {
      if (v.n < 3) return;
      // Preset to the current start, so a lookup that leaves it untouched asks for the same place
      // again.
      uint32_t stamp = S;
      FindDlRecIndxByOffset(c.DataLogId(), uint32_t(arg), &stamp);
      next = stamp;
      break;
    }
    case 20: next = f; break;
    // Goes back one whole window, with 0 in place of a wrapped result when the span exceeds the
    // start, and stops at the oldest record.
    case 21: next = std::max(s > S ? 0u : S - s, f); break;
    case 22:
      if (S < step) return;
      next = std::max(S - step, f);
      break;
    case 23:
      // No step forward when the whole log fits in the window, or when the new start would reach
      // the newest record and leave nothing to draw.
      if (l - f <= s || uint64_t(S) + step >= l) return;
      next = S + step;
      break;
    case 24:
      if (uint64_t(S) + s >= l) return;
      next = S + s;
      break;
    case 25: next = l - f > s ? l - s : f; break;
    case 26: st->paused ^= 1; return;
    case 28:
    case 29:
    case 30:
      if (!c.Has(RC_ZOOM)) return;
      if (!ZoomRadarChartOver(v, command == 28 ? 1 : command == 29 ? 2 : 0, cfg, state)) return;
      RedrawChart(c, st);
      PlaceRadarTimeBar(cfg, state, true);
      return;
    default: return;
  }
  next = Rounded(c, st, next);
  // Compared after rounding, since rounding can bring a small move back to the current start;
  // nothing is rebuilt then.
  if (next == S) return;
  Place(c, st, v, next);
  const uint64_t e = uint64_t(next) + s;
  if (e > l) {
    st->windowEnd = l;
    st->newestIndex = v.n - 1;
  } else {
    st->windowEnd = uint32_t(e);
    st->newestIndex = SliderIndex(c, uint32_t(e), v.n);
  }
  BuildRadarPointsOver(v, cfg, state);
  st->followNewest = st->newestIndex == v.n - 1 ? 1 : 0;
  PlaceCursor(c, state);
  if (command != 11) PlaceRadarTimeBar(cfg, state, false);
  RedrawChart(c, st);
}

void GoToTime_HRadarChart(ScrRec* r, const uint8_t* cfg, uint8_t* state, uint32_t t, uint32_t) {
  if (!cfg || !state) return;
  // A go-to part installed for the type keeps the shared move.
  if (const HistGoToPart* p = GetHistGoToPart(HIST_OBJ_RADAR_CHART)) {
    HistGoToTime(r, cfg, state, t, 0, *p);
    return;
  }
  const HRadarChartConfig c(cfg);
  HRadarChartState* st = RadarSt(state);
  {
    // The inner scope releases the logger before the cursor, redraw and time bar work. A time
    // outside the log's range returns with the window unchanged.
    Hold hold(c.DataLogId(), FromLogger(c.DataLogId()));
    const lda::RecView v = lda::IdView(c.DataLogId());
    if (v.n == 0 || t < v.Stamp(0) || t > v.Stamp(v.n - 1)) return;
    const uint32_t s = Rounded(c, st, t);
    st->windowEnd = s + st->span;
    st->newestIndex = SliderIndex(c, s + st->span, v.n);
    Place(c, st, v, s);
    st->pointCount = 0;
    BuildRadarPointsOver(v, cfg, state);
    st->followNewest = st->newestIndex == v.n - 1 ? 1 : 0;
  }
  PlaceCursor(c, state);
  // Stored before RedrawChart, which draws on st->screen and does nothing while it is null.
  if (r) st->screen = r;
  RedrawChart(c, st);
  PlaceRadarTimeBar(cfg, state, false);
}

const PanelRect* GetRect_HRadarChart(const uint8_t* cfg, uint8_t*) { return HRadarChartConfig(cfg).ObjRect(); }

// Gives the start of the visible window, not the time under the cursor.
uint32_t GetCursorSecs_HRadarChart(const uint8_t*, uint8_t* state) { return RadarSt(state)->windowStart; }

// Enters the chart's handlers in the object table under its type. The sizes describe the config
// and state blocks the handlers receive, and Init_HRadarChart writes a full HRadarChartState, so
// stateSize must stay that struct's size.
void RegisterHRadarChartObject() {
  ObjColumn col;
  col.init = Init_HRadarChart;
  col.draw = Draw_HRadarChart;
  col.getRect = col.getPrevRect = GetRect_HRadarChart;
  col.notify = Notify_HRadarChart;
  col.scroll = Scroll_HRadarChart;
  col.getTouchRect = GetTouchRect_HRadarChart;
  col.touchDown = TouchDown_HRadarChart;
  col.touchMove = TouchMove_HRadarChart;
  col.touchUp = TouchUp_HRadarChart;
  col.syncScrollBar = SyncScrollBar_HRadarChart;
  col.bindScrollBar = BindScrollBar_HRadarChart;
  col.release = Release_HRadarChart;
  col.configSize = RADAR_CONFIG_BYTES;
  col.stateSize = sizeof(HRadarChartState);
  RegisterObjColumn(OBJ_HRADAR_CHART, col);
  SetHistCursorReader(OBJ_HRADAR_CHART, GetCursorSecs_HRadarChart);
}
