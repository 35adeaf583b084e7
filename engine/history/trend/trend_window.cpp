// Which records a trend graph shows, and their copies into its point, pen-value and record
// buffers: the time window of time mode, the record range of sample mode, following new
// records, the time filter and the device blocks of span, ranges, limits and profile.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "dl_records.h"
#include "engine/core/engine_locks.h"
#include "engine/core/renderer.h"
#include "engine/history/access/logged_data.h"
#include "engine/history/access/record_view.h"
#include "engine/history/trend/trend_graph.h"
#include "engine/text/panel_time.h"

// The scroll bar's side of a binding (screen objects).
void SetScrollCount(const uint8_t* barCfg, uint8_t* barState, int32_t count);
void CalcScrollThumb(const uint8_t* barCfg, uint8_t* barState);
void SetScrollBarPage(const uint8_t* barCfg, uint8_t* barState, int32_t page);
void SetScrollBarPos(const uint8_t* barCfg, uint8_t* barState, int32_t position);
int32_t GetScrollBarCount(const uint8_t* barCfg, const uint8_t* barState);

namespace {

using lda::RecView;

// The view is taken afresh in each method because new records change its count. Index 0 is the
// oldest record and n - 1 the newest.
RecView Source(const TrendGraphCfg& c) { return lda::IdView(c.DataLogId()); }

// The tenth count of a record of a tenth kind (0 otherwise, or when it lies past the record).
uint32_t TenthsOf(const TrendGraphCfg& c, const RecView& v, const uint8_t* rec) {
  // With 12-byte records a count at offset 10 just fits, as 10 + 2 = 12; one at offset 11 would
  // read past the end and gives 0.
  if (!c.TenthKind() || uint32_t(c.TenthsAt()) + 2 > v.recSize) return 0;
  return lda::Get16(rec + c.TenthsAt());
}

bool Filtered(const TrendGraphCfg& c) { return c.Has(TG_FILTER_BITS); }
// Used as a divisor, so a span of 0 counts as 1.
uint32_t Span(const TrendGraphState* st) { return st->sw.span ? st->sw.span : 1; }

// Pen values and the whole record of source record `rec` into buffer entry m.
void Buffer(const TrendGraphCfg& c, TrendGraphState* st, const RecView& v, const uint8_t* rec, uint32_t m) {
  // The run must match the layout TakeBuffers made room for. With a width of 800, entry 5 of pen 2
  // lies at 2 * 802 + 5 = 1609.
  const uint32_t run = uint32_t(c.AxisLength()) + 2;
  for (int k = 0; k < c.PenCount(); ++k) {
    const uint32_t at = c.Pen(k).FieldOffset();
    int32_t value = 0;
    // A field that doesn't fit into the source record leaves the value 0. The copy by bytes also
    // allows for offsets that aren't multiples of 4.
    if (uint64_t(at) + 4 <= v.recSize) std::memcpy(&value, rec + at, 4);
    st->penValues[size_t(k) * run + m] = value;
  }
  const size_t size = c.RecSize();
  uint8_t* to = st->records + size * m;
  // The configured record size and the source's may differ: the shorter one is copied and the rest
  // of the entry is zeroed, so no bytes of an earlier copy stay behind.
  const size_t n = std::min<size_t>(size, v.recSize);
  std::memcpy(to, rec, n);
  std::memset(to + n, 0, size - n);
}

bool HaveBuffers(const TrendGraphState* st) { return st->penValues && st->records; }

// The bound bar of the time axis: the horizontal one, the vertical one for a vertical graph.
bool TimeBar(const TrendGraphCfg& c, const TrendGraphState* st, const uint8_t** cfg, uint8_t** state) {
  *cfg = c.Has(TG_VERTICAL) ? st->vbarCfg : st->hbarCfg;
  *state = c.Has(TG_VERTICAL) ? st->vbarState : st->hbarState;
  return *cfg && *state;
}

// Positions run from 0 to count - 1: with a count of 100, 250 becomes 99. A count of 0 gives -1
// first, which the last line lifts to 0.
int32_t ClampPos(int64_t pos, int32_t count) {
  if (pos > int64_t(count) - 1) pos = int64_t(count) - 1;
  return pos < 0 ? 0 : int32_t(pos);
}

// The cursor is kept as a pixel position, so after each new copy it has to be matched with the new
// buffer entries.
void PlaceCursor(const TrendGraphCfg& c, TrendGraphState* st) {
  if (!c.Has(TG_CURSOR)) return;
  if (c.Has(TG_SAMPLE_MODE))
    SetCursorSample_TrendGraph(c.data(), st, st->cursorPos);
  else
    SetCursorTime_TrendGraph(c.data(), st, st->cursorPos);
}

// A logger source's lock for one scope (data sets take none).
class LoggerHold {
 public:
  // A signed 64-bit member lets -1 stand for a data set while logger position 0 stays a valid
  // value.
  explicit LoggerHold(uint32_t id) : logger_((id & 0xFF) == 0 ? int64_t(LoggerPosOfId(id)) : -1) {
    if (logger_ >= 0) TryLockDataLogger(uint32_t(logger_));
  }
  ~LoggerHold() {
    if (logger_ >= 0) UnlockDataLogger(uint32_t(logger_));
  }
  // A copy would unlock the same logger a second time when it goes out of scope.
  LoggerHold(const LoggerHold&) = delete;
  LoggerHold& operator=(const LoggerHold&) = delete;

 private:
  int64_t logger_;
};

// Truncation toward zero; a configured rate that is not a number, or one past 32 bits, gives
// the nearest bound instead of an undefined conversion.
int32_t TruncToInt(float f) {
  // NaN is the one value that differs from itself. The upper bound is the largest float below
  // 2^31, so what passes both bounds fits the conversion.
  if (!(f == f)) return 0;
  if (f >= 2147483520.0f) return INT32_MAX;
  if (f <= -2147483648.0f) return INT32_MIN;
  return int32_t(f);
}

// A span of 100 with 3 majors gives 33 seconds. No majors count as one, and the result is at least
// 1.
uint32_t SecsPerMajor(uint32_t span, uint32_t majors) {
  const uint32_t s = span / (majors ? majors : 1);
  return s ? s : 1;
}

}  // namespace

// The middle of the plot along the time axis, which is where the cursor starts. The sum is made in
// 64 bits so that it can't overflow before it is halved; edges at 10 and 309 give 159.
int32_t TrendMiddle(const TrendGraphCfg& c) {
  return c.Has(TG_VERTICAL) ? int32_t((int64_t(c.Plot(1)) + c.Plot(3)) / 2)
                            : int32_t((int64_t(c.Plot(0)) + c.Plot(2)) / 2);
}

// Puts the end of the window on the newest record and the start one span earlier, or on the oldest
// record when the records cover less. An empty source leaves the window as it was. The span itself
// isn't changed here.
void SetWindowAtNewest_TrendGraph(const uint8_t* cfg, TrendGraphState* st) {
  const TrendGraphCfg c(cfg);
  const RecView v = Source(c);
  if (v.n == 0) return;
  uint32_t newest = v.Stamp(v.n - 1), oldest = v.Stamp(0);
  const bool filter = Filtered(c);
  // The filter narrows the records' range first, so the window can't end after filterTo.
  if (filter) {
    newest = std::min(newest, st->filterTo);
    oldest = std::max(oldest, st->filterFrom);
  }
  const uint32_t d = newest - oldest, span = st->sw.span;
  st->winEnd = newest;
  // Going back one span from the newest record could pass the start of the filter; the window then
  // begins at filterFrom.
  auto raised = [&](uint32_t s) { return filter && s < st->filterFrom ? st->filterFrom : s; };
  // Whole seconds suffice here. With a span of 60, records from 100 to 150 start the window at
  // 100, and records from 100 to 200 start it at 140.
  if (!c.TenthKind() || filter) {
    st->winStartTenths = st->winEndTenths = 0;
    const bool fits = c.TenthKind() ? d <= span : d < span;
    st->winStart = fits ? oldest : raised(newest - span);
    return;
  }
  const uint32_t nt = TenthsOf(c, v, v.At(v.n - 1)), ot = TenthsOf(c, v, v.At(0));
  if (d > span) {
    st->winStart = newest - span;
    st->winStartTenths = st->winEndTenths = nt;
  } else if (d == span) {
    // The seconds are exactly one span apart, so the tenths decide. With a span of 60, records
    // from 100.3 to 160.7 don't fit and the start moves to 100.7. Records from 100.7 to 160.3 do
    // fit, so the start stays at 100.7 and the end becomes 160.7.
    if (nt >= ot) {
      st->winStart = newest - span;
      st->winStartTenths = st->winEndTenths = nt;
    } else {
      st->winStart = oldest;
      st->winStartTenths = st->winEndTenths = ot;
    }
  } else {
    st->winStart = oldest;
    st->winStartTenths = ot;
    st->winEndTenths = nt;
  }
}

// Changes the span to fit the records, where SetWindowAtNewest_TrendGraph keeps the span and moves
// the start. The pixel rate and the seconds per division depend on the span and are worked out
// again with it.
void FitWindowToAll_TrendGraph(const uint8_t* cfg, TrendGraphState* st, uint32_t, const uint8_t* newest) {
  const TrendGraphCfg c(cfg);
  const RecView v = Source(c);
  if (v.n == 0 || !newest) return;
  uint32_t end = lda::Get32(newest), start;
  const bool filter = Filtered(c);
  if (!filter || st->dataState != TDS_SHOWN) {
    start = v.Stamp(0);
  } else {
    start = st->filterFrom;
    end = std::min(end, st->filterTo);
  }
  uint32_t span = end - start;
  st->winStartTenths = st->winEndTenths = 0;
  if (c.TenthKind() && !filter) {
    st->winStartTenths = TenthsOf(c, v, v.At(0));
    st->winEndTenths = TenthsOf(c, v, newest);
    // Rounds up to whole seconds so that the newest record stays inside: 100.2 to 160.8 is 60.6
    // seconds and needs a span of 61, not 60.
    if (st->winStartTenths < st->winEndTenths) ++span;
  }
  // A single record, or several with one stamp, would give a span of 0 and a division by zero
  // below.
  if (span == 0) span = 1;
  st->winStart = start;
  st->winEnd = end;
  st->sw.span = span;
  st->pxPerSec = float(c.AxisLength()) / float(span);
  st->secsPerMajor = SecsPerMajor(span, st->sw.majors);
}

// Fills the point, pen and record buffers from the window, with at most one record for each pixel
// offset in a row. The window must be placed before the call. No lock is taken here, so for a
// logger the caller has to hold it.
void CopyTimeView_TrendGraph(const uint8_t* cfg, TrendGraphState* st) {
  const TrendGraphCfg c(cfg);
  st->buffered = 0;
  const RecView v = Source(c);
  st->recCount = v.n;
  // A refused buffer is never written: the plot stays empty.
  if (v.n == 0 || !HaveBuffers(st) || !st->points) return;
  st->oldestStamp = v.Stamp(0);
  if (c.TenthKind() && !Filtered(c)) st->oldestTenths = TenthsOf(c, v, v.At(0));
  if (Filtered(c)) {
    // While a filter read is pending the return comes after buffered was set to 0, so the plot is
    // empty rather than showing the old range.
    if (st->dataState != TDS_SHOWN) return;
    st->oldestTenths = 0;
    st->oldestStamp = std::max(st->oldestStamp, st->filterFrom);
  }
  uint32_t first = 0;
  // The search starts at the record at or just before the window's start, so the curve can enter
  // from the plot's edge. A result above 2 means that there is no start to copy from.
  if (FindDlRecIndxBySliderPos_AtOrJustBefore3(c.DataLogId(), st->winStart, &first, st->winStartTenths) > 2) return;
  const uint32_t span = Span(st);
  // The window ends at the earlier of start + span and winEnd. The sum is made in 64 bits, so a
  // late start can't wrap round to a small limit.
  const uint32_t limit = uint32_t(std::min<uint64_t>(uint64_t(st->winStart) + span, st->winEnd));
  const int64_t w = c.AxisLength();
  // Room for W + 2 points: one before the start and one per column; also for unordered stamps.
  const uint32_t room = uint32_t(w) + 2;
  uint32_t m = 0;
  for (uint32_t i = first; i < v.n && m < room; ++i) {
    const uint8_t* rec = v.At(i);
    const uint32_t t = lda::Get32(rec);
    if (t > limit) break;
    const uint32_t tc = TenthsOf(c, v, rec);
    // Within the last second the tenths decide: with an end of 160.3 a record at 160.4 is already
    // outside.
    if (c.TenthKind() && t == limit && tc > st->winEndTenths) break;
    // A 64-bit product: windows of many days at W = 800 pass 2^31; truncated toward zero.
    int32_t off = int32_t(int64_t(int32_t(t - st->winStart)) * w / int64_t(span));
    if (c.TenthKind()) {
      // The difference may be negative. At 10 pixels per second, a record at tenth 2 in a window
      // that starts at tenth 7 moves by -5 tenths, which is 5 pixels back.
      const float f = float(int32_t(tc - st->winStartTenths)) * st->pxPerSec * 0.1f;
      off = int32_t(int64_t(off) + TruncToInt(f));
    }
    // Records that fall on the offset of the last point are skipped and the first one stays. With
    // 300 pixels for 600 seconds, records 10 and 11 seconds after the start both give offset 5, so
    // the second is dropped.
    if (m > 0 && off == st->points[m - 1].offset) continue;
    st->points[m] = TrendPoint{t, off};
    Buffer(c, st, v, rec, m);
    ++m;
  }
  st->buffered = m;
}

// Copies one record for each sample, from firstIndex on in steps of recsPerSample. As in time
// mode, the caller holds the logger's lock where one is needed.
void CopySampleView_TrendGraph(const uint8_t* cfg, TrendGraphState* st) {
  const TrendGraphCfg c(cfg);
  st->buffered = 0;
  const RecView v = Source(c);
  st->recCount = v.n;
  // The check on firstIndex must come before the subtraction below, which is unsigned and would
  // wrap to a huge count.
  if (v.n == 0 || st->firstIndex >= v.n || !HaveBuffers(st)) return;
  st->oldestStamp = v.Stamp(0);
  const uint32_t s = st->recsPerSample ? st->recsPerSample : 1;
  // The smallest of three limits: whole steps left, samples that fit and room in the buffers. With
  // 1000 records, a first index of 900 and a step of 3, there are 33 steps left.
  const uint32_t m = std::min({(v.n - st->firstIndex) / s, st->samplesFit, uint32_t(c.AxisLength()) + 2});
  for (uint32_t k = 0; k < m; ++k) Buffer(c, st, v, v.At(st->firstIndex + s * k), k);
  st->buffered = m;
}

namespace {
void SetSampleGeometry(const TrendGraphCfg& c, TrendGraphState* st) {
  // A step of 0 pixels would fit no sample at all: it counts as 1.
  st->pxPerSample = c.PxPerSample() ? c.PxPerSample() : 1;
  // The extra sample is the one at pixel 0: 300 pixels at 7 per sample give 42 + 1 = 43.
  st->samplesFit = c.AxisLength() / st->pxPerSample + 1;
}
}  // namespace

// Goes back to the newest records with the cursor in the middle and one record per sample. It
// takes no lock itself.
void ResetView_TrendGraph(const uint8_t* cfg, TrendGraphState* st) {
  const TrendGraphCfg c(cfg);
  st->hold = 0;
  st->buffered = 0;
  st->following = 1;
  st->recsPerSample = 1;
  st->cursorRec = nullptr;
  st->cursorPos = TrendMiddle(c);
  const bool sample = c.Has(TG_SAMPLE_MODE);
  if (sample) SetSampleGeometry(c, st);
  const uint32_t n = GetDlRecCount(c.DataLogId());
  st->recCount = n;
  // One record makes no line, so nothing is copied. A time axis then starts at the panel's clock.
  if (n < 2) {
    if (!sample) {
      st->winStart = GetRtcSeconds();
      st->winStartTenths = 0;
    }
    return;
  }
  if (!sample) {
    SetWindowAtNewest_TrendGraph(cfg, st);
    CopyTimeView_TrendGraph(cfg, st);
  } else {
    st->firstIndex = n > st->samplesFit ? n - st->samplesFit : 0;
    CopySampleView_TrendGraph(cfg, st);
  }
  PlaceCursor(c, st);
}

// Screen open's part under the lock (or without it, through the reset).
void OpenView_TrendGraph(const uint8_t* cfg, TrendGraphState* st) {
  const TrendGraphCfg c(cfg);
  if (c.Has(TG_INIT_UNLOCKED)) {
    ResetView_TrendGraph(cfg, st);
    return;
  }
  const uint32_t id = c.DataLogId();
  TryLockDataLogger(LoggerPosOfId(id));
  const uint32_t n = GetDlRecCount(id);
  st->recCount = n;
  if (!c.Has(TG_SAMPLE_MODE)) {
    if (n == 0) {
      st->winStart = GetRtcSeconds();
      st->winStartTenths = 0;
    } else {
      SetWindowAtNewest_TrendGraph(cfg, st);
      CopyTimeView_TrendGraph(cfg, st);
      PlaceCursor(c, st);
    }
  } else {
    SetSampleGeometry(c, st);
    st->firstIndex = 0;
    // The product is made in 64 bits. The start goes back by the records that fill the width: with
    // 500 records and 101 samples of one record each, the first index is 399.
    const uint64_t want = uint64_t(st->recsPerSample) * st->samplesFit;
    if (n > 1 && n > want) st->firstIndex = uint32_t(n - want);
    CopySampleView_TrendGraph(cfg, st);
    PlaceCursor(c, st);
  }
  UnlockDataLogger(LoggerPosOfId(id));
}

// Called for added records, with the logger's lock held by Recount. The records are copied again
// even if the window stays, since the positions in the source may have shifted.
int32_t OnNewRecsTime_TrendGraph(const uint8_t* cfg, TrendGraphState* st) {
  const TrendGraphCfg c(cfg);
  const RecView v = Source(c);
  const uint32_t n = v.n;
  if (n < 2) return 0;
  if (st->fitAll) {
    FitWindowToAll_TrendGraph(cfg, st, n, v.At(n - 1));
    CopyTimeView_TrendGraph(cfg, st);
    PlaceCursor(c, st);
    return TrendRedraw(c, 1);
  }
  // Kept from before the move; the last line compares them to find out whether a redraw is needed.
  const uint32_t end = st->winEnd, endTenths = st->winEndTenths;
  // An unchanged count after an added record means that the new one took the place of the oldest.
  if (n == st->recCount) {
    // A full ring overwrote its oldest record: a window before it moves up to it.
    const uint32_t oldest = v.Stamp(0), ot = TenthsOf(c, v, v.At(0));
    const bool before = st->winStart < oldest || (c.TenthKind() && st->winStart == oldest && st->winStartTenths < ot);
    if (before) {
      st->winStart = oldest;
      st->winEnd = oldest + st->sw.span;
      if (c.TenthKind()) st->winStartTenths = st->winEndTenths = ot;
    }
  } else {
    st->recCount = n;
  }
  // When the user has scrolled away the window stays on its time, apart from the move above.
  if (st->following) SetWindowAtNewest_TrendGraph(cfg, st);
  CopyTimeView_TrendGraph(cfg, st);
  PlaceCursor(c, st);
  return st->winEnd != end || st->winEndTenths != endTenths ? TrendRedraw(c, 1) : 0;
}

int32_t OnNewRecsSample_TrendGraph(const uint8_t* cfg, TrendGraphState* st) {
  const TrendGraphCfg c(cfg);
  const uint32_t n = GetDlRecCount(c.DataLogId());
  const uint64_t shown = uint64_t(st->recsPerSample) * st->samplesFit;
  // While following, the first index moves so that the last samples stay in view: 500 records, 2
  // per sample and 101 samples give 500 - 202 = 298. Otherwise the index stays.
  if (st->following && n > shown) st->firstIndex = uint32_t(n - shown);
  CopySampleView_TrendGraph(cfg, st);
  PlaceCursor(c, st);
  return TrendRedraw(c, 1);
}

void SetTimeRange_TrendGraph(ScrRec*, const uint8_t* cfg, TrendGraphState* st) {
  const TrendGraphCfg c(cfg);
  const uint16_t* w = st->filter;
  // Word 0 chooses the case: with bit 1 set, as in 2 or 3, the words after it hold the range; 0
  // opens the range fully; another value without that bit, such as 1, blanks the graph.
  if (!(w[0] & 2)) {
    if (w[0] != 0) {
      // Nothing is shown until the next filter read.
      st->dataState = TDS_NONE;
      st->buffered = 0;
      return;
    }
    st->filterFrom = 0;
    st->filterTo = 0xFFFFFFFFu;
  } else {
    TimeRangeQuery q{};
    q.fromYear = w[1], q.fromMonth = w[2], q.fromDay = w[3];
    q.toYear = w[4], q.toMonth = w[5], q.toDay = w[6];
    if (c.Has(TG_FILTER_TIME)) {
      q.fromHour = w[7], q.fromMinute = w[8], q.fromSecond = w[9];
      q.toHour = w[10], q.toMinute = w[11], q.toSecond = w[12];
    } else {
      // Without times the last day counts in full, up to 23:59:59, and the first starts at
      // midnight because the query was zeroed.
      q.toHour = 23, q.toMinute = 59, q.toSecond = 59;
    }
    // A to day of 65535 sets no end: the range is then open at both sides.
    st->filterFrom = 0;
    st->filterTo = 0xFFFFFFFFu;
    GetTimeRangeSecs(q, &st->filterFrom, &st->filterTo);
    // An end before the start is drawn up to the start, so later subtractions of the two don't
    // wrap.
    if (st->filterTo < st->filterFrom) st->filterTo = st->filterFrom;
  }
  const RecView v = Source(c);
  if (v.n > 0) {
    const uint32_t s0 = v.Stamp(0);
    // For a range from 100 to 500, an oldest record at 200 starts the window at 200, one at 50
    // starts it at 100, and one at 600 leaves the start alone.
    if (s0 > st->filterFrom && s0 <= st->filterTo)
      st->winStart = s0;
    else if (s0 <= st->filterFrom)
      st->winStart = st->filterFrom;
  }
  ApplyTimeRange_TrendGraph(cfg, st);
}

void ApplyTimeRange_TrendGraph(const uint8_t* cfg, TrendGraphState* st) {
  const TrendGraphCfg c(cfg);
  const uint32_t id = c.DataLogId();
  const uint32_t n = GetDlRecCount(id);
  const uint8_t* barCfg;
  uint8_t* bar;
  const uint32_t span = st->sw.span;
  if (n < 2) {
    if (!TimeBar(c, st, &barCfg, &bar)) return;
    SetScrollCount(barCfg, bar, int32_t(st->filterTo - st->filterFrom));
    SetScrollBarPage(barCfg, bar, int32_t(span));
    st->cursorPos = TrendMiddle(c);
    SetScrollBarPos(barCfg, bar, ClampPos(span / 2, GetScrollBarCount(barCfg, bar)));
    CalcScrollThumb(barCfg, bar);
    return;
  }
  uint32_t newest = 0;
  {
    // The hold covers the copying and the read of the newest stamp, and ends before the scroll bar
    // calls.
    LoggerHold hold(id);
    if (c.Has(TG_SAMPLE_MODE)) {
      // Sample mode keeps its first index and has no point buffer.
      CopySampleView_TrendGraph(cfg, st);
    } else {
      SetWindowAtNewest_TrendGraph(cfg, st);
      CopyTimeView_TrendGraph(cfg, st);
    }
    PlaceCursor(c, st);
    const RecView v = Source(c);
    if (v.n) newest = v.Stamp(v.n - 1);
  }
  if (!TimeBar(c, st, &barCfg, &bar)) return;
  // The bar counts seconds from filterFrom and ends at the newest record or the filter's end,
  // whichever is earlier.
  SetScrollCount(barCfg, bar, int32_t(std::min(newest, st->filterTo) - st->filterFrom));
  SetScrollBarPage(barCfg, bar, int32_t(span));
  const int32_t count = GetScrollBarCount(barCfg, bar);
  int64_t pos;
  if (st->cursorRec) {
    // Same origin as the count: a cursor record at 250 with a filter from 100 gives position 150.
    pos = int64_t(lda::Get32(st->cursorRec)) - int64_t(st->filterFrom);
  } else {
    st->cursorPos = TrendMiddle(c);
    pos = span / 2;
  }
  SetScrollBarPos(barCfg, bar, ClampPos(pos, count));
  CalcScrollThumb(barCfg, bar);
}

int32_t ApplySpanBlock_TrendGraph(const uint8_t* cfg, TrendGraphState* st, const uint8_t* data, uint32_t len) {
  const TrendGraphCfg c(cfg);
  // A block is taken as far as the state's room reaches.
  const size_t n = data ? std::min<size_t>(len, TREND_SPAN_BLOCK) : 0;
  // The devices may send the same block again; it is ignored once a block has been seen. The first
  // one passes even when empty, because the configured values below have to be set up.
  if (st->spanSeen && (n == 0 || std::memcmp(st->spanBlock, data, n) == 0)) return 0;
  st->spanSeen = 1;
  st->dataShown = 1;
  if (n) {
    std::memcpy(st->spanBlock, data, n);
    // The block is laid over all the span words, even those the configuration fixes; the branches
    // below put the configured values back. Words past the end of a short block keep their values.
    std::memcpy(&st->sw, data, n);
  }
  const bool tenthTime = c.TenthKind() && !c.Has(TG_SAMPLE_MODE);
  if (c.AxisFlags() & SCALE_FROM_DEVICES) {
    TrendSpanWords& s = st->sw;
    if (s.span == 0) s.span = 60;
    // Keeps the division below away from zero and limits how many divisions an axis can ask for.
    s.majors = std::clamp<uint32_t>(s.majors, 1, 100);
    s.minors = std::clamp<uint32_t>(s.minors, 1, 100);
    if (c.DayMode()) {
      // Whole days per division; a product past 32 bits keeps the most whole days that fit.
      const uint64_t days = uint64_t(s.majors) * std::max<uint32_t>(s.span / s.majors, 1);
      // In day mode the span word counts days. A span of 10 with 4 majors gives 2 days per
      // division, so 8 days or 691200 seconds.
      s.span = uint32_t(std::min<uint64_t>(days * 86400u, 0xFFFFFFFFu / 86400u * 86400u));
    }
    if (st->hbarCfg && st->hbarState) {
      const uint32_t id = c.DataLogId();
      // Count, page and position must use one unit: tenths of a second for tenth records in time
      // mode, seconds otherwise.
      SetScrollCount(st->hbarCfg, st->hbarState, int32_t(tenthTime ? GetDlTimeSpanTenths(id) : GetDlTimeSpan(id)));
      SetScrollBarPage(st->hbarCfg, st->hbarState, int32_t(tenthTime ? s.span * 10 : s.span));
      const uint32_t off = tenthTime ? GetDlRecTimeOffsetTenths(id, st->winStart, st->winStartTenths)
                                     : GetDlRecTimeOffset(id, st->winStart);
      SetScrollBarPos(st->hbarCfg, st->hbarState,
                      ClampPos(int32_t(off), GetScrollBarCount(st->hbarCfg, st->hbarState)));
      CalcScrollThumb(st->hbarCfg, st->hbarState);
      if (st->screen) DrawObj(st->screen, int(st->hbarIndex), 0x1100F);
    }
  } else {
    st->sw.span = c.Span() ? c.Span() : 60;
    st->sw.majors = c.AxisMajors();
    st->sw.minors = c.AxisMinors();
  }
  // Both values come from the final span, so they follow the branches that may still change it.
  st->pxPerSec = float(c.AxisLength()) / float(Span(st));
  st->secsPerMajor = SecsPerMajor(Span(st), st->sw.majors);
  if (!(c.Scale0Flags() & SCALE_FROM_DEVICES)) {
    st->sw.scaleLow = c.LeftLow(st->scaleIndex);
    st->sw.scaleHigh = c.LeftHigh(st->scaleIndex);
  }
  for (int k = 0; k < c.PenCount(); ++k)
    if (!c.Pen(k).RangeFromDevices()) {
      st->sw.pen[k][0] = c.Pen(k).RangeLow();
      st->sw.pen[k][1] = c.Pen(k).RangeHigh();
    }
  {
    LoggerHold hold(c.DataLogId());
    if (c.Has(TG_SAMPLE_MODE)) {
      CopySampleView_TrendGraph(cfg, st);
    } else {
      // A logger keeps growing, so its window goes to the newest record again. A data set keeps
      // its start and is copied with the new span.
      if ((c.DataLogId() & 0xFF) == 0) {
        st->recCount = GetDlRecCount(c.DataLogId());
        if (st->recCount) SetWindowAtNewest_TrendGraph(cfg, st);
      }
      CopyTimeView_TrendGraph(cfg, st);
    }
    PlaceCursor(c, st);
  }
  return TrendRedraw(c, 5);
}

int32_t ApplyLimitBlock_TrendGraph(const uint8_t* cfg, TrendGraphState* st, const uint8_t* data, uint32_t len) {
  const TrendGraphCfg c(cfg);
  const bool w32 = c.Has(TG_WORDS32), range = c.Has(TG_LIMIT_RANGE_DEV);
  const bool lines = c.Has(TG_LIMIT_LINES);
  if (!lines && !c.Has(TG_PROFILE)) return TrendRedraw(c, 4);
  // The block is kept as it came, in its own word size, so that the next one can be compared byte
  // by byte. Only 32-bit limit lines go straight into the limits that are drawn from.
  void* target = lines ? (w32 ? static_cast<void*>(st->limits) : st->rawLimits)
                       : (w32 ? static_cast<void*>(st->rawProfile32) : st->rawProfile);
  const size_t room = lines ? (w32 ? TREND_LIMIT_BYTES32 : TREND_LIMIT_BYTES16)
                            : (w32 ? TREND_PROFILE_BYTES32 : TREND_PROFILE_BYTES16);
  const size_t n = data ? std::min<size_t>(len, room) : 0;
  if (st->limitValid && (n == 0 || std::memcmp(target, data, n) == 0)) return 0;
  st->limitValid = 1;
  if (n) std::memcpy(target, data, n);
  if (lines) {
    if (!w32) {
      // The 16-bit words are widened one by one. Values 2 and 3 are taken over only when their
      // options are set, so words without a meaning here don't become limits.
      st->limits[0] = st->rawLimits[0];
      st->limits[1] = st->rawLimits[1];
      if (range) st->limits[2] = st->rawLimits[2];
      if (c.Has(TG_LIMIT2)) st->limits[3] = st->rawLimits[3];
    }
    return TrendRedraw(c, 4);
  }
  // The profile block: count, base, then (time offset, value) pairs; with the range first its
  // low and high become limit values 1 and 2.
  int32_t words[TREND_PROFILE_WORDS];
  for (int i = 0; i < TREND_PROFILE_WORDS; ++i) words[i] = w32 ? st->rawProfile32[i] : int32_t(st->rawProfile[i]);
  // With a range the words start low, high, count, base; without it count, base. The pairs follow
  // in both cases.
  const int head = range ? 4 : 2;
  if (range) {
    st->limits[0] = words[0];
    st->limits[1] = words[1];
  }
  // The pairs are bounded by the room in the block and by the configured number of points; a
  // negative configured number counts as 0.
  const int64_t most = std::min<int64_t>((TREND_PROFILE_WORDS - head) / 2, std::max<int32_t>(c.ProfilePoints(), 0));
  // A 16-bit count is read as unsigned: a word of -1 becomes 65535 and is cut to the most allowed,
  // while a 32-bit -1 becomes 0.
  const int64_t count = std::clamp<int64_t>(w32 ? int64_t(words[head - 2]) : int64_t(uint16_t(words[head - 2])), 0, most);
  std::memset(st->profile, 0, sizeof st->profile);
  st->profile[0] = int32_t(count);
  st->profile[1] = words[head - 1];
  std::memcpy(st->profile + 2, words + head, sizeof(int32_t) * size_t(TREND_PROFILE_WORDS - head));
  return TrendRedraw(c, 4);
}
