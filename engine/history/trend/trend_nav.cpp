// The trend graph's cursor, touch, navigation commands, bound scroll bars and go-to-time.
// Everything runs on PanelTask; the logger's lock is held while counting, searching and
// copying and left before any redraw.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/core/engine_locks.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/renderer.h"
#include "engine/core/scr_records.h"
#include "engine/history/access/logged_data.h"
#include "engine/history/common/hist_common.h"
#include "engine/history/access/record_view.h"
#include "engine/history/trend/trend_graph.h"
#include "engine/objects/scroll_bar.h"

namespace {

constexpr int32_t kPressed = 13;
constexpr uint32_t kMaxZoomOutSpan = 31622400;  // 366 days

// The pixel where the time axis starts: the plot's top edge on a vertical graph, its left edge
// otherwise. Cursor distances are measured from here.
int32_t AxisOrigin(const TrendGraphCfg& c) { return c.Has(TG_VERTICAL) ? c.Plot(1) : c.Plot(0); }

// Gives 0 unless the trigger kind is 3 or 5 and both bytes of the field lie inside the record: at
// offset 10 a 12-byte record is read, at offset 11 it is not. Graphs of other kinds therefore
// carry zero tenths through the window arithmetic.
uint32_t TenthsAt(const TrendGraphCfg& c, const uint8_t* rec) {
  if (!c.TenthKind() || !rec || uint32_t(c.TenthsAt()) + 2 > c.RecSize()) return 0;
  return lda::Get16(rec + c.TenthsAt());
}

// Scoped hold on the logger's lock. Only an id whose low byte is 0 maps to a logger position; for
// other ids logger_ stays -1 and nothing is locked or unlocked. Every early return in the callers
// relies on the destructor to leave the lock.
class Hold {
 public:
  explicit Hold(uint32_t id) : logger_((id & 0xFF) == 0 ? int64_t(LoggerPosOfId(id)) : -1) {
    if (logger_ >= 0) TryLockDataLogger(uint32_t(logger_));
  }
  void Leave() {
    if (logger_ >= 0) UnlockDataLogger(uint32_t(logger_));
    // Makes a second call do nothing, so the destructor does not unlock again after a caller has
    // left early to redraw.
    logger_ = -1;
  }
  ~Hold() { Leave(); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  int64_t logger_;
};

// Keeps a bar position within 0 .. count - 1: position 120 with count 100 gives 99. The upper
// bound is applied first, so an empty range, which yields -1, still ends at 0.
int32_t ClampPos(int64_t pos, int32_t count) {
  if (pos > int64_t(count) - 1) pos = int64_t(count) - 1;
  return pos < 0 ? 0 : int32_t(pos);
}

// Finds the bar that runs along the time axis, vertical for a vertical graph. False until
// BindScrollBar_TrendGraph has stored one, and callers then skip the bar work.
bool TimeBar(const TrendGraphCfg& c, const TrendGraphState* st, const uint8_t** cfg, uint8_t** state) {
  *cfg = c.Has(TG_VERTICAL) ? st->vbarCfg : st->hbarCfg;
  *state = c.Has(TG_VERTICAL) ? st->vbarState : st->hbarState;
  return *cfg && *state;
}
uint32_t TimeBarIndex(const TrendGraphCfg& c, const TrendGraphState* st) {
  return c.Has(TG_VERTICAL) ? st->vbarIndex : st->hbarIndex;
}

// A stored 0 counts as 1, because the result is used as a divisor.
uint32_t RecsPerSample(const TrendGraphState* st) { return st->recsPerSample ? st->recsPerSample : 1; }

// Run after each copy of the view: cursorRec points into the records buffer, whose contents have
// just changed. The old coordinate is matched against the new points, so the cursor may snap to a
// slightly different pixel or lose its record.
void PlaceCursor(const TrendGraphCfg& c, TrendGraphState* st) {
  if (!c.Has(TG_CURSOR)) return;
  if (c.Has(TG_SAMPLE_MODE))
    SetCursorSample_TrendGraph(c.data(), st, st->cursorPos);
  else
    SetCursorTime_TrendGraph(c.data(), st, st->cursorPos);
}

void Redraw(const TrendGraphCfg& c, TrendGraphState* st) {
  ScrRec* r = st->screen;
  if (!r) return;
  if (c.Has(TG_TRANSPARENT))
    RedrawObjArea(r, c.ObjIndex(), FindScrOrderIndex(r->slot));
  else
    DrawObj(r, c.ObjIndex(), 8);
}

void DrawBar(TrendGraphState* st, uint32_t index) {
  if (st->screen) DrawObj(st->screen, int(index), 0x1100F);
}

// Time mode: page and range of the bar (after binding, a zoom or fit-all).
void RangeTimeBar(const TrendGraphCfg& c, TrendGraphState* st, const uint8_t* bc, uint8_t* bs) {
  const uint32_t id = c.DataLogId();
  const uint32_t span = st->sw.span;
  // Page and count must share one unit. Trigger kinds 3 and 5 use tenths, so a span of 60 becomes
  // a page of 600; the others use seconds.
  SetScrollBarPage(bc, bs, int32_t(c.TenthKind() ? uint64_t(span) * 10 : span));
  SetScrollCount(bc, bs, int32_t(c.TenthKind() ? GetDlTimeSpanTenths(id) : GetDlTimeSpan(id)));
}

// The window start as a bar position, in the same unit that RangeTimeBar uses for page and count.
int32_t StartOffset(const TrendGraphCfg& c, uint32_t start, uint32_t tenths) {
  const uint32_t id = c.DataLogId();
  return int32_t(c.TenthKind() ? GetDlRecTimeOffsetTenths(id, start, tenths) : GetDlRecTimeOffset(id, start));
}

// Clamps against the bar's present count, so a new count has to be set before this call. It does
// not draw; the caller does that.
void PositionTimeBar(const TrendGraphCfg& c, TrendGraphState* st, const uint8_t* bc, uint8_t* bs) {
  const int32_t count = GetScrollBarCount(bc, bs);
  SetScrollBarPos(bc, bs, ClampPos(StartOffset(c, st->winStart, st->winStartTenths), count));
  CalcScrollThumb(bc, bs);
}

// The bar counts samples, not records: 1000 records at 4 per sample give a count of 250. The page
// is passed on only after a zoom, when samplesFit has changed.
void SetSampleBar(const TrendGraphCfg& c, TrendGraphState* st, bool withPage) {
  const uint8_t* bc;
  uint8_t* bs;
  if (!TimeBar(c, st, &bc, &bs)) return;
  if (withPage) SetScrollBarPage(bc, bs, int32_t(st->samplesFit));
  SetScrollCount(bc, bs, int32_t(st->recCount / RecsPerSample(st)));
}

// Converts the first record index to samples, so index 40 at 4 records per sample is position 10.
// Unlike PositionTimeBar it also draws the bar.
void PositionSampleBar(const TrendGraphCfg& c, TrendGraphState* st) {
  const uint8_t* bc;
  uint8_t* bs;
  if (!TimeBar(c, st, &bc, &bs)) return;
  SetScrollBarPos(bc, bs, ClampPos(st->firstIndex / RecsPerSample(st), GetScrollBarCount(bc, bs)));
  CalcScrollThumb(bc, bs);
  DrawBar(st, TimeBarIndex(c, st));
}

// Never gives 0: a span of 5 over 10 majors comes out as 1, and 0 majors count as one.
uint32_t SecsPerMajor(uint32_t span, uint32_t majors) {
  const uint32_t s = span / (majors ? majors : 1);
  return s ? s : 1;
}

}  // namespace

// Snaps the cursor to the nearest buffered point by a binary search, which needs the offsets in
// ascending order. With fewer than two points, or a coordinate outside the first and last, the
// coordinate is kept but cursorRec stays null, so no record is selected.
void SetCursorTime_TrendGraph(const uint8_t* cfg, TrendGraphState* st, int32_t c) {
  const TrendGraphCfg g(cfg);
  const int32_t o = AxisOrigin(g);
  const int64_t d = int64_t(c) - o;
  const uint32_t m = st->buffered;
  st->cursorRec = nullptr;
  st->cursorPos = c;
  if (m < 2 || !st->points || !st->records || d < st->points[0].offset || d > st->points[m - 1].offset) return;
  auto x = [&](uint32_t i) { return int64_t(st->points[i].offset); };
  uint32_t i;
  if (d == x(0)) {
    i = 0;
  } else if (d == x(m - 1)) {
    i = m - 1;
  } else {
    uint32_t lo = 0, hi = m - 1;
    i = hi / 2;
    // Narrows lo and hi until i stops moving, then compares the neighbour. With offsets 0, 10, 20,
    // 30 and d = 17, i goes 1, 2, 1 and then steps to 2, because 20 is 3 away and 10 is 7 away. A
    // tie stays on the lower point.
    for (;;) {
      if (x(i) == d) break;
      if (x(i) > d) {
        hi = i;
        i = (lo + i) / 2;
        if (i < hi) continue;
        if (i > 0 && d - x(i - 1) < x(i) - d) --i;
        break;
      }
      lo = i;
      i = (hi + i) / 2;
      if (i > lo) continue;
      if (i + 1 < m && x(i + 1) - d < d - x(i)) ++i;
      break;
    }
  }
  const int64_t pos = o + x(i);
  // A buffered point may lie before the window start with a negative offset. The cursor then rests
  // on the axis origin without a record.
  if (pos < o) {
    st->cursorPos = o;
    return;
  }
  st->cursorPos = int32_t(pos);
  // points and records run in parallel, so one index serves both.
  st->cursorRec = st->records + size_t(g.RecSize()) * i;
}

void SetCursorSample_TrendGraph(const uint8_t* cfg, TrendGraphState* st, int32_t c) {
  const TrendGraphCfg g(cfg);
  const int32_t o = AxisOrigin(g);
  const uint32_t p = st->pxPerSample ? st->pxPerSample : 1, m = st->buffered, s = RecsPerSample(st);
  // Unsigned on purpose of the test below: a coordinate before the origin wraps to a huge value,
  // and q then falls outside the buffered samples.
  const uint32_t rel = uint32_t(int64_t(c) - o);
  uint32_t q = rel / p;
  st->cursorRec = nullptr;
  st->cursorPos = c;
  if (m == 0 || q >= m || !st->records) return;
  // Rounds to the nearer sample, and only while the buffer and the record count reach further.
  // With 8 pixels per sample and rel = 29, q is 3; 29 is 5 past 24 but 3 short of 32, so q becomes
  // 4. A tie keeps the lower sample.
  if (q < m - 1 && rel - p * q > (q + 1) * p - rel && uint64_t(st->firstIndex) + uint64_t(s) * q + 1 < st->recCount)
    ++q;
  st->cursorPos = int32_t(o + int64_t(p) * q);
  st->cursorRec = st->records + size_t(g.RecSize()) * q;
}

int32_t TouchDown_TrendGraph(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const TrendGraphCfg c(cfg);
  TrendGraphState* st = TrendSt(state);
  if (!c.Has(TG_CURSOR) || !st->visible) return -1;
  const int32_t at = c.Has(TG_VERTICAL) ? y : x;
  // The cursor already stands here, so the press is accepted without a new search or redraw.
  if (at == st->cursorPos) return kPressed;
  if (c.Has(TG_SAMPLE_MODE))
    SetCursorSample_TrendGraph(cfg, st, at);
  else
    SetCursorTime_TrendGraph(cfg, st, at);
  Redraw(c, st);
  return kPressed;
}

int32_t TouchMove_TrendGraph(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const TrendGraphCfg c(cfg);
  TrendGraphState* st = TrendSt(state);
  if (!c.Has(TG_CURSOR) || !st->visible) return -1;
  // Dragging outside the plot leaves the cursor at its last place; the plot's edges count as
  // inside.
  if (x < c.Plot(0) || x > c.Plot(2) || y < c.Plot(1) || y > c.Plot(3)) return -1;
  const int32_t at = c.Has(TG_VERTICAL) ? y : x;
  if (c.Has(TG_SAMPLE_MODE))
    SetCursorSample_TrendGraph(cfg, st, at);
  else
    SetCursorTime_TrendGraph(cfg, st, at);
  Redraw(c, st);
  return -1;
}

int32_t TouchUp_TrendGraph(int32_t, int32_t, const uint8_t*, uint8_t*) { return -1; }

// Applies one command to firstIndex and the sample zoom. It returns 1 when the caller must copy
// and redraw, 0 when the view stays as it was. n is the record count read under the caller's lock;
// fp is signed and 64 bits wide so that a step may pass either end before the clamp.
int ScrollSamples_TrendGraph(int32_t command, const uint8_t* cfg, uint8_t* state, int32_t position, uint32_t n) {
  const TrendGraphCfg c(cfg);
  TrendGraphState* st = TrendSt(state);
  uint32_t s = RecsPerSample(st);
  const uint32_t f = st->firstIndex, k = st->samplesFit ? st->samplesFit : 1;
  const uint32_t w = c.AxisLength();
  const uint64_t page = uint64_t(s) * k;
  int64_t fp = f;
  bool changed = false;
  // Call only after pxPerSample and recsPerSample have their new values, since both the fit and
  // the bar's count derive from them. An axis of 400 pixels at 4 per sample fits 101 samples.
  // Setting changed forces a copy even if firstIndex does not move.
  auto rezoom = [&] {
    st->samplesFit = w / st->pxPerSample + 1;
    SetSampleBar(c, st, true);
    changed = true;
  };
  switch (command) {
    case 11:
      if (n <= 2ull * s) return 0;
      fp = int64_t(s) * position;
      break;
    case 20: fp = 0; break;
    case 21: fp = f < page ? 0 : int64_t(f - page); break;
    case 22: fp = f >= s ? int64_t(f - s) : f; break;
    case 23:
      fp = int64_t(f) + s;
      // Near the end the start stops two samples before it: with n = 100, s = 4 and f = 92, the
      // step gives 96 and is set back to 92, so nothing changes.
      if (fp >= int64_t(n) - s) fp = int64_t(n) - 2 * int64_t(s);
      break;
    case 24:
      if (n <= page) {
        fp = 0;
      } else {
        fp = int64_t(f) + int64_t(page);
        // The last page is kept full: with n = 1000, a page of 300 and f = 500, the start becomes
        // 700 instead of 800.
        if (fp + int64_t(page) >= int64_t(n)) fp = int64_t(n) - int64_t(page);
      }
      break;
    case 25: fp = n <= page ? 0 : int64_t(n - page); break;
    case 26: st->hold = !st->hold; return 0;
    case 28:
      if (!c.Has(TG_ZOOM)) return 0;
      // Zooming in first halves the records per sample down to 1 and only then doubles the pixels
      // per sample. Command 29 walks the same path backwards, up to 1024 records per sample.
      if (st->pxPerSample == 1 && s > 1) {
        st->recsPerSample = s = s / 2;
      } else {
        if (st->pxPerSample >= 32) return 0;
        st->pxPerSample *= 2;
      }
      rezoom();
      break;
    case 29:
      if (!c.Has(TG_ZOOM)) return 0;
      if (st->pxPerSample == 1) {
        if (s >= 1024) return 0;
        st->recsPerSample = s = 2 * s;
      } else {
        st->pxPerSample /= 2;
      }
      rezoom();
      // Once all samples fit in the view, it starts at the first record.
      if (n / s < st->samplesFit) fp = 0;
      break;
    case 30:
      if (!c.Has(TG_ZOOM)) return 0;
      st->pxPerSample = c.PxPerSample() ? c.PxPerSample() : 1;
      st->recsPerSample = s = 1;
      rezoom();
      if (n < st->samplesFit) fp = 0;
      break;
    default: return 0;
  }
  // Commands 11 and 23 can name a first index past the data (or below 0): it is kept within
  // 0 .. n - s, so that the view always shows a sample.
  fp = std::clamp<int64_t>(fp, 0, n > s ? int64_t(n - s) : 0);
  if (uint32_t(fp) == f && !changed) return 0;
  st->firstIndex = uint32_t(fp);
  // The view follows new data while its last sample reaches the end of the records. The 64-bit
  // product keeps a wide zoom from wrapping.
  st->following = uint64_t(s) * st->samplesFit + st->firstIndex >= n;
  // Command 11 takes its start from the position passed in, so the bar is not moved again.
  if (command != 11) PositionSampleBar(c, st);
  return 1;
}

void Scroll_TrendGraph(int32_t command, const uint8_t* cfg, uint8_t* state, int32_t position) {
  const TrendGraphCfg c(cfg);
  TrendGraphState* st = TrendSt(state);
  const uint32_t id = c.DataLogId();
  command &= 0xFF;
  // Taken before the count, so that n, the record pointers and the copied view all describe the
  // same state of the logger.
  Hold hold(id);
  const uint32_t n = GetDlRecCount(id);
  if (n < 2) return;
  // Vertical graphs receive another command numbering: 0 to 7 become 20 to 27, 10 becomes 11, and
  // 28 to 31 pass unchanged. Everything else is dropped.
  if (c.Has(TG_VERTICAL)) {
    if (command <= 7)
      command += 20;
    else if (command == 10)
      command = 11;
    else if (command < 28 || command > 31)
      return;
  }
  if (c.Has(TG_SAMPLE_MODE)) {
    if (ScrollSamples_TrendGraph(command, cfg, state, position, n) != 1) return;
    CopySampleView_TrendGraph(cfg, st);
    PlaceCursor(c, st);
    hold.Leave();
    Redraw(c, st);
    return;
  }
  uint8_t* oldest = nullptr;
  uint8_t* newest = nullptr;
  GetDlRecPtr(id, 0, &oldest);
  GetDlRecPtr(id, n - 1, &newest);
  if (!oldest || !newest) return;
  // The stamp is the first four bytes of a record. O and R bound the stored data for the cases
  // below.
  const uint32_t O = lda::Get32(oldest), R = lda::Get32(newest);
  const uint32_t Ot = TenthsAt(c, oldest), Rt = TenthsAt(c, newest);
  const uint32_t T = st->winStart;
  uint32_t span = st->sw.span ? st->sw.span : 1;
  uint32_t S = T, E = st->winEnd, a = st->winStartTenths, b = st->winEndTenths;
  bool rerange = false, fitted = false;
  // Zooming keeps the window's start and moves its end: T = 1000 with a span of 60 halved shows
  // 1000 to 1030. The tenths restart at 0. rerange gets past the unchanged-window test and gives
  // the bar its new page.
  auto zoomed = [&] {
    st->fitAll = 0;
    st->sw.span = span;
    S = T;
    E = T + span;
    a = b = 0;
    st->secsPerMajor = SecsPerMajor(span, st->sw.majors);
    rerange = true;
  };
  switch (command) {
    case 11: {
      uint32_t stamp = 0, tenths = 0;
      uint32_t idx = c.TenthKind() ? FindDlRecIndxByOffsetTenths(id, position, &stamp, &tenths)
                                   : FindDlRecIndxByOffset(id, uint32_t(position), &stamp);
      if (idx >= n) return;
      // Starts one record earlier than the last, so that the window has a record after its start.
      if (idx == n - 1 && idx > 0) --idx;
      uint8_t* rec = nullptr;
      GetDlRecPtr(id, idx, &rec);
      if (!rec) return;
      S = lda::Get32(rec);
      a = b = TenthsAt(c, rec);
      E = S + span;
      break;
    }
    case 20:
      S = O;
      a = b = Ot;
      E = S + span;
      // A log shorter than the span ends the window at the newest record: O = 1000, R = 1040 and a
      // span of 60 give 1000 to 1040. The span itself is unchanged.
      if (E > R) {
        E = R;
        b = Rt;
      }
      break;
    case 21:
    case 22: {
      // Command 21 moves back a full span, 22 a tenth of it. Spans below 10 would give a zero
      // step, so the step is at least 1.
      uint32_t step = command == 21 ? span : span / 10;
      if (step == 0) step = 1;
      // An unsigned start that would pass below zero goes to the oldest record.
      S = T >= step ? T - step : 0;
      if (S <= O) {
        S = O;
        a = Ot;
      } else {
        a = 0;
      }
      b = a;
      E = S + span;
      break;
    }
    case 23: {
      uint32_t step = span / 10;
      if (step == 0) step = 1;
      S = T + step;
      a = st->winStartTenths;
      b = st->winEndTenths;
      E = S + span;
      // Refuses a step that would put the start on or past the newest record.
      if (S > R || (S == R && a >= Rt)) return;
      break;
    }
    case 24:
    case 25: {
      S = T + span;
      E = T + 2 * span;
      a = st->winStartTenths;
      b = st->winEndTenths;
      if (command == 25 || E > R || (E == R && b > Rt)) {
        // The newest window is worked out on a copy, because the filter range and the
        // unchanged-window test below may still reject or shift it before it is stored.
        TrendGraphState copy = *st;
        SetWindowAtNewest_TrendGraph(cfg, &copy);
        S = copy.winStart;
        E = copy.winEnd;
        a = copy.winStartTenths;
        b = copy.winEndTenths;
      }
      break;
    }
    case 26: st->hold = !st->hold; return;
    case 28:
      if (!c.Has(TG_ZOOM)) return;
      st->fitAll = 0;
      if (span < 2) return;
      span /= 2;
      st->pxPerSec = float(c.AxisLength()) / float(span);
      zoomed();
      break;
    case 29:
      if (!c.Has(TG_ZOOM)) return;
      st->fitAll = 0;
      // Tests the span before doubling, so a span of exactly 366 days can still be doubled once.
      if (span > kMaxZoomOutSpan) return;
      span *= 2;
      st->pxPerSec = float(c.AxisLength()) / float(span);
      zoomed();
      break;
    case 30: {
      if (!c.Has(TG_ZOOM)) return;
      // After a fit-all the reset must run even when the span happens to equal the configured one.
      // A configured span of 0 falls back to 60 seconds with a matching scale.
      if (span == c.Span() && !st->fitAll) return;
      span = c.Span() ? c.Span() : 60;
      st->pxPerSec = c.Span() ? c.PxPerSec() : float(c.AxisLength()) / 60.0f;
      zoomed();
      break;
    }
    case 31:
      if (st->fitAll) return;
      // Sets the window in the state directly, which is why fitted skips the filter shift and the
      // storing below.
      FitWindowToAll_TrendGraph(cfg, st, n, newest);
      st->fitAll = 1;
      rerange = fitted = true;
      break;
    default: return;
  }
  if (!fitted) {
    // Shifts the window into the filtered range without changing its length, end first and then
    // start, so the start wins. For a range of 1000 to 1030, a window of 1010 to 1070 moves to 970
    // to 1030 and then to 1000 to 1060.
    if (c.Has(TG_FILTER_BITS)) {
      if (st->dataState != TDS_SHOWN) return;
      if (E > st->filterTo) {
        const uint32_t back = E - st->filterTo;
        E -= back;
        // Limits the subtraction so that the unsigned start stops at 0 instead of wrapping.
        S -= std::min(S, back);
      }
      if (S < st->filterFrom) {
        const uint32_t fwd = st->filterFrom - S;
        S += fwd;
        E += fwd;
      }
    }
    const bool same = S == st->winStart && E == st->winEnd &&
                      (!c.TenthKind() || (a == st->winStartTenths && b == st->winEndTenths));
    if (same && !rerange) return;
    st->winStart = S;
    st->winEnd = E;
    st->winStartTenths = a;
    st->winEndTenths = b;
  }
  st->following = st->winEnd >= R;
  CopyTimeView_TrendGraph(cfg, st);
  const uint8_t* bc;
  uint8_t* bs;
  if (command != 11 && TimeBar(c, st, &bc, &bs)) {
    // The range goes first, because PositionTimeBar clamps against the count set here.
    if (rerange) RangeTimeBar(c, st, bc, bs);
    PositionTimeBar(c, st, bc, bs);
    DrawBar(st, TimeBarIndex(c, st));
  }
  PlaceCursor(c, st);
  hold.Leave();
  Redraw(c, st);
}

void BindScrollBar_TrendGraph(const uint8_t* barCfg, uint8_t* barState) {
  const uint8_t* cfg = nullptr;
  uint8_t* state = nullptr;
  GetScrollBarBound(barState, &cfg, &state);
  if (!cfg || !state) return;
  const TrendGraphCfg c(cfg);
  TrendGraphState* st = TrendSt(state);
  const ScrollBarCfg bar(barCfg);
  const bool vertical = bar.Vertical();
  // A bar lying across the time axis is not stored; it only gets a fixed range, and TimeBar never
  // returns it.
  if (vertical != c.Has(TG_VERTICAL)) {
    SetScrollBarRange(barCfg, barState, 1, 1, 0);
    return;
  }
  if (vertical) {
    st->vbarCfg = barCfg;
    st->vbarState = barState;
    st->vbarIndex = bar.OwnIndex();
  } else {
    st->hbarCfg = barCfg;
    st->hbarState = barState;
    st->hbarIndex = bar.OwnIndex();
  }
  if (c.Has(TG_SAMPLE_MODE)) {
    const int32_t pageK = int32_t(st->samplesFit);
    SetScrollBarPage(barCfg, barState, pageK);
    SetScrollCount(barCfg, barState, int32_t(st->recCount / RecsPerSample(st)));
    const int32_t count = GetScrollBarCount(barCfg, barState);
    SetScrollBarPos(barCfg, barState, st->recCount <= uint32_t(pageK) ? 0 : ClampPos(st->firstIndex / RecsPerSample(st), count));
  } else {
    RangeTimeBar(c, st, barCfg, barState);
    const int32_t count = GetScrollBarCount(barCfg, barState);
    const int64_t page = c.TenthKind() ? int64_t(st->sw.span) * 10 : st->sw.span;
    // A newly bound time bar starts at the newest end: a count of 3600 with a page of 60 gives
    // 3540. If everything fits on one page it starts at 0.
    SetScrollBarPos(barCfg, barState, count <= page ? 0 : ClampPos(count - page, count));
  }
  CalcScrollThumb(barCfg, barState);
}

// Brings the bound bar in line with the present window and returns its object index without
// drawing it, or -1 when none is bound.
int32_t SyncScrollBar_TrendGraph(const uint8_t* cfg, uint8_t* state) {
  const TrendGraphCfg c(cfg);
  TrendGraphState* st = TrendSt(state);
  const uint8_t* bc;
  uint8_t* bs;
  if (!TimeBar(c, st, &bc, &bs)) return -1;
  const uint32_t id = c.DataLogId();
  if (c.Has(TG_SAMPLE_MODE)) {
    SetScrollCount(bc, bs, int32_t(st->recCount / RecsPerSample(st)));
    SetScrollBarPos(bc, bs, ClampPos(st->firstIndex / RecsPerSample(st), GetScrollBarCount(bc, bs)));
  } else {
    if (!c.Has(TG_VERTICAL))
      SetScrollBarPage(bc, bs, int32_t(c.TenthKind() ? uint64_t(st->sw.span) * 10 : st->sw.span));
    SetScrollCount(bc, bs, int32_t(c.TenthKind() ? GetDlTimeSpanTenths(id) : GetDlTimeSpan(id)));
    PositionTimeBar(c, st, bc, bs);
  }
  CalcScrollThumb(bc, bs);
  return int32_t(TimeBarIndex(c, st));
}

// Moves the view to time t and ignores times outside the stored records. In time mode the window
// starts exactly at t; in sample mode it starts at the record index found for t. The last
// parameter is not used.
void GoToTime_TrendGraph(ScrRec* r, const uint8_t* cfg, uint8_t* state, uint32_t t, uint32_t) {
  if (!cfg || !state) return;
  // A go-to part installed for the type (another type-52 column) keeps the shared move.
  if (const HistGoToPart* p = GetHistGoToPart(HIST_OBJ_TREND_GRAPH)) {
    HistGoToTime(r, cfg, state, t, 0, *p);
    return;
  }
  const TrendGraphCfg c(cfg);
  TrendGraphState* st = TrendSt(state);
  const uint32_t id = c.DataLogId();
  Hold hold(id);
  const uint32_t n = GetDlRecCount(id);
  if (n == 0) return;
  uint8_t* oldest = nullptr;
  uint8_t* newest = nullptr;
  GetDlRecPtr(id, 0, &oldest);
  GetDlRecPtr(id, n - 1, &newest);
  if (!oldest || !newest || t < lda::Get32(oldest) || t > lda::Get32(newest)) return;
  const uint8_t* bc;
  uint8_t* bs;
  const bool bar = TimeBar(c, st, &bc, &bs);
  if (!c.Has(TG_SAMPLE_MODE)) {
    st->winStart = t;
    st->winEnd = t + st->sw.span;
    st->winEndTenths = 0;
    CopyTimeView_TrendGraph(cfg, st);
    hold.Leave();
    if (bar) {
      PositionTimeBar(c, st, bc, bs);
      DrawBar(st, TimeBarIndex(c, st));
    }
    PlaceCursor(c, st);
    st->following = lda::Get32(newest) <= st->winEnd;
  } else {
    uint32_t index = 0;
    // A result of 3 leaves the view untouched; the lock is released on return.
    if (FindDlRecIndxBySliderPos_AtOrJustBefore3(id, t, &index, 0) == 3) return;
    st->firstIndex = index;
    CopySampleView_TrendGraph(cfg, st);
    hold.Leave();
    PlaceCursor(c, st);
    if (bar) {
      SetScrollCount(bc, bs, int32_t(n / RecsPerSample(st)));
      SetScrollBarPos(bc, bs, ClampPos(st->firstIndex / RecsPerSample(st), GetScrollBarCount(bc, bs)));
      CalcScrollThumb(bc, bs);
      DrawBar(st, TimeBarIndex(c, st));
    }
    st->following = n <= uint64_t(RecsPerSample(st)) * st->samplesFit + st->firstIndex;
  }
  // Stored before the redraw, because Redraw draws through st->screen and does nothing while it is
  // null.
  if (r) st->screen = r;
  Redraw(c, st);
}
