// The X-Y graph's method row: screen open, the events, the window commands, the bound scroll
// bars and release. The logger's lock is held while the window is placed and left before any
// redraw.
#include "engine/history/xygraph/hist_graph.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "dl_records.h"
#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/project_tables.h"
#include "engine/core/renderer.h"
#include "engine/core/req_routing.h"
#include "engine/history/access/logged_data.h"
#include "engine/history/access/record_view.h"
#include "engine/history/common/hist_common.h"
#include "engine/objects/obj_conventions.h"
#include "engine/objects/scroll_bar.h"

namespace {

constexpr uint32_t EV_CURSOR_COND = 4, EV_CONTROL_BLOCK = 21;
// Zooming out stops at this multiple of the configured span: a span of 60 seconds grows to at most
// 7680.
constexpr uint32_t kMaxZoomFactor = 128;

bool FromLogger(uint32_t id) { return (id & 0xFF) == 0; }

// The source's lock for one scope (data-logger sources only).
class SrcLock {
 public:
  // For a data set the optional stays empty, so both leaving and the end of the scope do nothing.
  explicit SrcLock(uint32_t id) {
    if (FromLogger(id)) lock_.emplace(lda::SourceLock::LOGGER, LoggerPosOfId(id));
  }
  // Gives the lock back before the scope ends, as needed ahead of a redraw. The destructor then
  // finds the optional empty and doesn't unlock twice. Records shouldn't be read after this.
  void Leave() { lock_.reset(); }

 private:
  std::optional<lda::SourceLock> lock_;
};

void* TakeMem(size_t n) { return KernelServices.getMem ? KernelServices.getMem(n ? n : 1) : nullptr; }
void GiveMem(void* p) {
  if (p && KernelServices.freeMem) KernelServices.freeMem(p);
}

void ClearTexts(HistGraphState* st) { st->xText[0] = st->yText[0] = st->timeText[0] = 0; }

// The capacity goes to 0 with the pointer, so SizePoints sees that there is no buffer to keep.
void FreePoints(HistGraphState* st) {
  GiveMem(st->points);
  st->points = nullptr;
  st->pointCap = st->pointCount = 0;
}

// One point per record the source can hold now. A data set refilled with more records than
// at screen open gets a buffer of its new size.
void SizePoints(const HistGraphCfg& c, HistGraphState* st) {
  const uint32_t cap = GetDlCapacity(c.DataLogId());
  // An unchanged capacity keeps the buffer and its points, so a caller that needs it empty calls
  // EmptyPoints as well.
  if (st->points && st->pointCap == cap) return;
  FreePoints(st);
  if (cap == 0) return;
  st->points = static_cast<HistGraphPoint*>(TakeMem(size_t(cap) * sizeof(HistGraphPoint)));
  // On refusal the pointer stays null and the capacity 0, and a later call tries again.
  if (!st->points) return;
  st->pointCap = cap;
  st->points[0].stamp = 0;
}

// Drops the plotted points but keeps the memory. The cursor's point goes to -1 because its index
// would refer to a point that no longer counts.
void EmptyPoints(HistGraphState* st) {
  st->pointCount = 0;
  st->cursorPoint = -1;
  if (st->points) st->points[0].stamp = 0;
}

void FindChannels(const HistGraphCfg& c, HistGraphState* st) {
  st->channels = nullptr;
  st->channelCount = 0;
  const uint8_t* def = lda::DefAt(LoggerPosOfId(c.DataLogId()));
  const LoggedDataSrc& src = LoggedDataSources();
  if (!def || !src.dataArea) return;
  const uint16_t count = lda::Get16(def + dlrec::def::kChannels);
  const uint64_t at = lda::Get32(def + dlrec::def::kChannelTable);
  // The end of the table is checked in 64 bits, since a 32-bit sum could wrap and pass. Until this
  // check has passed the state says that there are no channels.
  if (count == 0 || at + uint64_t(count) * dlrec::channel::kSize > src.dataAreaSize) return;
  st->channels = src.dataArea + at;
  st->channelCount = count;
}

void ScaleFromConfig(const uint8_t* rec, ScaleRec* out, int32_t* divs, int32_t* minors, int32_t* labelMin,
                     int32_t* labelMax) {
  // The whole record is copied, but with flag 0x08 the divisions and label limits are left alone,
  // because they then come from the control block.
  std::memcpy(out, rec, sizeof *out);
  if (out->flags & 0x08) return;
  *divs = out->majorCount;
  *minors = out->minorCount;
  *labelMax = out->objectLow;  // +32
  *labelMin = out->objectHigh;  // +36
}

void LoadScales(const HistGraphCfg& c, HistGraphState* st) {
  ScaleFromConfig(c.XScale(), &st->xScale, &st->ctl.xDivs, &st->ctl.xMinorDivs, &st->ctl.xLabelMin,
                  &st->ctl.xLabelMax);
  ScaleFromConfig(c.YScale(), &st->yScale, &st->ctl.yDivs, &st->ctl.yMinorDivs, &st->ctl.yLabelMin,
                  &st->ctl.yLabelMax);
}

int32_t ClampPos(int64_t pos, int32_t count) {
  if (pos > int64_t(count) - 1) pos = int64_t(count) - 1;
  return pos < 0 ? 0 : int32_t(pos);
}

// At least one page long: records covering 20 seconds with a page of 60 give a count of 60, so the
// thumb can't be larger than the bar.
int32_t BarCount(uint32_t id, uint32_t page) { return int32_t(std::max(GetDlTimeSpan(id), page)); }

// Takes the position from windowStart and clamps it against the bar's present count, so callers
// set both before.
void PositionTimeBar(const HistGraphCfg& c, HistGraphState* st) {
  const uint8_t* bc = st->timeBarCfg;
  uint8_t* bs = st->timeBarState;
  if (!bc || !bs) return;
  SetScrollBarPos(bc, bs, ClampPos(GetDlRecTimeOffset(c.DataLogId(), st->windowStart), GetScrollBarCount(bc, bs)));
  CalcScrollThumb(bc, bs);
}

void DrawTimeBar(HistGraphState* st) {
  if (st->screen && st->timeBarCfg && st->timeBarState) DrawObj(st->screen, int(st->timeBarIndex), 0x1100F);
}

// The record of the screen's second condition table (8 bytes each), null when it lies
// outside the project.
const uint8_t* CursorCondRec(const ScrRec* r, uint16_t index) {
  // Index 0 means that the object has no cursor condition.
  if (!index || !r || !r->recs8) return nullptr;
  const kq3::LeView body = CurrentProjectMem().Body();
  // The pointer is compared first so that the subtraction can't go negative. Then the record's 8
  // bytes must fit: index 3 needs bytes 24 to 31 of the table.
  if (!body.data() || r->recs8 < body.data() || !body.Has(uint64_t(r->recs8 - body.data()) + 8ull * index, 8))
    return nullptr;
  return r->recs8 + 8 * size_t(index);
}

// Event 101: the window follows the new records.
int32_t RecordsAdded(const HistGraphCfg& c, HistGraphState* st) {
  if (st->paused) return 0;
  const uint32_t id = c.DataLogId();
  SrcLock lock(id);
  const lda::RecView v = lda::IdView(id);
  const uint32_t n = v.n;
  if (n == 0) return 0;
  const uint32_t oldest = v.Stamp(0), newest = v.Stamp(n - 1);
  // A newestStamp of 0 means that nothing was seen since the screen opened or the log was cleared;
  // such a source takes the branch at the end, which starts at the oldest record.
  if (n >= 2 && st->newestStamp != 0) {
    // The ring has overwritten the start of the window, so it moves up to the oldest record left.
    if (st->windowStart < oldest) {
      st->windowStart = oldest;
      st->firstIndex = 0;
    }
    const uint32_t span = st->ctl.span;
    // Until the records fill one span the window stays still and the curve grows into it. After
    // that, or once the ring has wrapped, the window moves along.
    if (IsDlWrapped(id) || st->newestStamp - st->windowStart >= span) {
      // The window moves by as much as the newest stamp did. With a start of 100, a span of 60 and
      // a newest stamp going from 165 to 170, the new start is 105.
      uint32_t start = st->windowStart + (newest - st->newestStamp);
      // After a jump in the stamps the moved start may lie past the newest record; the window is
      // then set to end on that record.
      if (start > newest) start = newest - span + 1;
      st->windowStart = start;
      st->firstIndex = FindDlRecIndxAtOrBefore(id, start);
    }
    st->newestStamp = newest;
    lock.Leave();
    // A transparent graph has its area redrawn at once and reports 0, so the caller doesn't redraw
    // it a second time.
    if (c.Has(HG_TRANSPARENT)) {
      RedrawView_HistGraph(c, st);
      return 0;
    }
    return 1;
  }
  st->newestStamp = newest;
  st->firstIndex = 0;
  st->windowStart = oldest;
  return 0;
}

// Event 21.
int32_t ControlBlock(const HistGraphCfg& c, HistGraphState* st, const uint8_t* data, uint32_t len) {
  if (!data) return 0;
  const uint32_t n = std::min<uint32_t>(len, HG_BLOCK_BYTES);
  // A repeated block changes nothing. While the graph still waits for its first block plotting is
  // 0, so that one gets through.
  if (st->plotting == 1 && n == st->blockLen && std::memcmp(data, st->blockCopy, n) == 0) return 0;
  st->plotting = 1;
  std::memcpy(st->blockCopy, data, n);
  st->blockLen = n;
  // The block is laid over the control values; a short one leaves the later values as they were.
  // The scales fixed by the configuration are restored further down.
  std::memcpy(&st->ctl, data, n);
  if (st->ctl.span == 0) st->ctl.span = 60;
  if (st->timeBarCfg && st->timeBarState) {
    const uint32_t id = c.DataLogId();
    // Page and count come before the position, which is clamped against the count.
    SetScrollBarPage(st->timeBarCfg, st->timeBarState, int32_t(st->ctl.span));
    SetScrollCount(st->timeBarCfg, st->timeBarState, BarCount(id, st->ctl.span));
    PositionTimeBar(c, st);
    DrawTimeBar(st);
  }
  auto axis = [](const uint8_t* rec, ScaleRec* s, int32_t* divs, int32_t* minors, int32_t* lmin, int32_t* lmax) {
    // With flag 0x08 the divisions come from the block. The clamp to 1 to 100 also lets them fit
    // the scale record's 8-bit fields.
    if (s->flags & 0x08) {
      *divs = std::clamp(*divs, 1, 100);
      *minors = std::clamp(*minors, 1, 100);
      s->majorCount = uint8_t(*divs);
      s->minorCount = uint8_t(*minors);
    } else {
      ScaleFromConfig(rec, s, divs, minors, lmin, lmax);
    }
  };
  axis(c.XScale(), &st->xScale, &st->ctl.xDivs, &st->ctl.xMinorDivs, &st->ctl.xLabelMin, &st->ctl.xLabelMax);
  axis(c.YScale(), &st->yScale, &st->ctl.yDivs, &st->ctl.yMinorDivs, &st->ctl.yLabelMin, &st->ctl.yLabelMax);
  // The points were gathered for the old span and limits, so they have to be built again.
  EmptyPoints(st);
  return c.Has(HG_TRANSPARENT) ? 2 : 5;
}

}  // namespace

void RedrawView_HistGraph(const HistGraphCfg& c, HistGraphState* st) {
  ScrRec* r = st->screen;
  if (!r) return;
  // A transparent graph needs what lies beneath it drawn too, so its whole area is redrawn instead
  // of the object alone.
  if (c.Has(HG_TRANSPARENT))
    RedrawObjArea(r, c.ObjIndex(), FindScrOrderIndex(r->slot));
  else
    DrawObj(r, c.ObjIndex(), 8);
}

// Starts at the oldest record with the cursor back at its home position. It takes no lock. An
// empty source leaves windowStart alone, and the newestStamp of 0 makes RecordsAdded set it later.
void ResetView_HistGraph(const uint8_t* cfg, HistGraphState* st) {
  const HistGraphCfg c(cfg);
  st->cursorX = st->homeX;
  st->cursorY = st->homeY;
  st->firstIndex = 0;
  const lda::RecView v = lda::IdView(c.DataLogId());
  if (v.n) {
    st->windowStart = v.Stamp(0);
    st->newestStamp = v.Stamp(v.n - 1);
  } else {
    st->newestStamp = 0;
  }
  EmptyPoints(st);
  ClearTexts(st);
}

// The state is wiped without freeing, so an earlier point buffer must have been released. The
// scales and the span are set before the window is placed.
void Init_HistGraph(const uint8_t* cfg, uint8_t* state) {
  const HistGraphCfg c(cfg);
  HistGraphState* st = HgSt(state);
  ScrRec* r = GetCurScrRec();
  *st = HistGraphState{};
  st->screen = r;
  FindChannels(c, st);
  if (c.Has(HG_WAIT_BLOCK)) {
    st->plotting = 0;
    // A usable span until the first control block brings the real one.
    st->ctl.span = 60;
  } else {
    st->plotting = 1;
    st->ctl.span = c.Span();
  }
  // With a cursor condition the cursor starts hidden and event 4 decides; without one the
  // configured flag does.
  st->cursorShown = c.CursorCondIndex() ? 0 : c.Has(HG_CURSOR) ? 1 : 0;
  // The home position is 4 pixels past the middle: plot edges at 100 and 300 give 204.
  // ResetView_HistGraph returns the cursor here.
  st->cursorX = st->homeX = (c.Plot(0) + c.Plot(2)) / 2 + 4;
  st->cursorY = st->homeY = (c.Plot(1) + c.Plot(3)) / 2 + 4;
  LoadScales(c, st);
  st->ctl.xMin = c.XAxis().Min();
  st->ctl.xMax = c.XAxis().Max();
  st->ctl.yMin = c.YAxis().Min();
  st->ctl.yMax = c.YAxis().Max();
  const uint32_t id = c.DataLogId();
  if (c.Has(HG_INIT_UNLOCKED)) {
    ResetView_HistGraph(cfg, st);
  } else {
    SrcLock lock(id);
    const lda::RecView v = lda::IdView(id);
    if (v.n == 0) {
      st->newestStamp = 0;
      st->firstIndex = 0;
    } else {
      const uint32_t newest = v.Stamp(v.n - 1), oldest = v.Stamp(0);
      st->newestStamp = newest;
      st->windowStart = oldest;
      st->firstIndex = 0;
      // When the records cover a span or more, the newest part is shown: from 100 to 250 with a
      // span of 60 the window starts at 190. Otherwise it starts at the oldest record.
      if (newest - oldest >= c.Span()) {
        st->windowStart = newest - c.Span();
        st->firstIndex = FindDlRecIndxAtOrBefore(id, st->windowStart);
      }
    }
  }
  st->visible = HistInitialVisible(HistCondRec(r, c.CondIndex()));
  st->valueOutDesc = ScrDesc(r, c.ValueOutDescIndex());
  SizePoints(c, st);
  st->cursorPoint = -1;
  ClearTexts(st);
  st->pointCount = 0;
}

const PanelRect* GetRect_HistGraph(const uint8_t* cfg, uint8_t*) { return HistGraphCfg(cfg).ObjRect(); }
const PanelRect* GetTouchRect_HistGraph(const uint8_t* cfg, uint8_t*) { return HistGraphCfg(cfg).PlotRectPtr(); }

int32_t Notify_HistGraph(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  const HistGraphCfg c(cfg);
  HistGraphState* st = HgSt(state);
  const auto* bytes = static_cast<const uint8_t*>(data);
  switch (event) {
    case EV_CURSOR_COND: {
      const uint8_t* rec = CursorCondRec(st->screen, c.CursorCondIndex());
      if (!rec || !bytes || len == 0) return 0;
      // Byte 3 of the record chooses between testing the single bit named by byte 4 and taking the
      // whole first data byte. The result is compared with byte 1.
      const uint32_t tested = rec[3] ? uint32_t(TestDataBit(bytes, len, rec[4])) : bytes[0];
      const uint8_t shown = tested == rec[1] ? 1 : 0;
      if (shown == st->cursorShown) return 0;
      st->cursorShown = shown;
      return c.Has(HG_TRANSPARENT) ? 2 : 4;
    }
    case EV_CONTROL_BLOCK: return ControlBlock(c, st, bytes, len);
    case HIST_EV_SHOW_BIT:
    case HIST_EV_USER_LEVEL: {
      HistNotifyPart part;
      part.visible = &st->visible;
      const int32_t kind = HistCommonNotify(HistCondRec(st->screen, c.CondIndex()), part, cfg, state, event, data, len);
      if (kind < 0) return 0;
      // The shared rules don't know about transparency, so their kind 4 for the show bit becomes 2
      // here, as for the cursor above.
      return event == HIST_EV_SHOW_BIT && kind == 4 && c.Has(HG_TRANSPARENT) ? 2 : kind;
    }
    case HIST_EV_RECS_ADDED: return RecordsAdded(c, st);
    case HIST_EV_LOG_CLEARED:
    case HIST_EV_SET_FREED:
      st->firstIndex = 0;
      // The 0 sends the next added records down the first-records branch of RecordsAdded, which
      // places the window anew.
      st->newestStamp = 0;
      EmptyPoints(st);
      ClearTexts(st);
      return HgRedraw(c, 1);
    case HIST_EV_RECS_REWRITTEN:
    case HIST_EV_SET_CHANGED:
      // A refilled data set may hold more records than the buffer was taken for.
      SizePoints(c, st);
      // Comes after the sizing so that the reset empties the buffer that will be used.
      ResetView_HistGraph(cfg, st);
      return HgRedraw(c, 1);
    default: return 0;
  }
}

// Works out the new window in local values under the lock, and stores it after the lock was left.
// Commands that can't move the window return early, without a redraw.
void Scroll_HistGraph(int32_t command, const uint8_t* cfg, uint8_t* state, int32_t argument) {
  const HistGraphCfg c(cfg);
  HistGraphState* st = HgSt(state);
  const uint32_t id = c.DataLogId();
  command &= 0xFF;
  // Pausing touches no records, so it needs no lock and also works on an empty source. Ending the
  // pause doesn't move the window; the next added records do.
  if (command == 26) {
    st->paused = !st->paused;
    return;
  }
  SrcLock lock(id);
  const lda::RecView v = lda::IdView(id);
  const uint32_t n = v.n;
  if (n == 0) return;
  const uint32_t f = v.Stamp(0), l = v.Stamp(n - 1), s = st->ctl.span, S = st->windowStart;
  const uint32_t cfgSpan = c.Span();
  uint32_t start = S, index = st->firstIndex, span = s;
  // The start and its record index must belong together, so they are set in one place.
  auto place = [&](uint32_t t) {
    start = t;
    index = FindDlRecIndxAtOrBefore(id, t);
  };
  // Moves towards the oldest record and stops there: with the oldest at 100 and a start of 130, a
  // step of 54 ends at 100. False means that the first record is already in view.
  auto back = [&](uint32_t step) {
    if (st->firstIndex == 0) return false;
    if (S >= step && S - step >= f) {
      place(S - step);
    } else {
      start = f;
      index = 0;
    }
    return true;
  };
  auto forward = [&](uint32_t step) {
    uint64_t lp = l;
    // A last record with tenths lies past its whole second, so the end moves up by one. A stamp of
    // 200 with 5 tenths gives an end of 201, and with a span of 60 the latest start is 141.
    if (c.TenthKind() && uint32_t(c.TenthOffset()) + 2 <= v.recSize && lda::Get16(v.At(n - 1) + c.TenthOffset()) != 0)
      ++lp;
    if (n < 3 || lp - f <= s) return false;
    const uint64_t next = uint64_t(S) + step;
    // The step is cut where the window would pass the end. The sum is in 64 bits, so it can't wrap
    // and look small.
    place(next + s < lp ? uint32_t(next) : uint32_t(lp - s));
    return true;
  };
  bool zoomed = false;
  switch (command) {
    case 11: {
      if (n < 3) return;
      uint32_t stamp = 0;
      // The argument is an offset as the scroll bar counts it. The bar is already where the user
      // put it, so this case redraws the graph and leaves the bar alone.
      uint32_t idx = FindDlRecIndxByOffset(id, uint32_t(argument), &stamp);
      if (idx >= n) return;
      // One step back from the last record keeps two in view, enough for a line.
      if (idx == n - 1) {
        --idx;
        stamp = v.Stamp(idx);
      }
      st->windowStart = stamp;
      st->firstIndex = idx;
      lock.Leave();
      RedrawView_HistGraph(c, st);
      return;
    }
    case 20: start = f, index = 0; break;
    case 21:
      // A large step is nine tenths of the span and a small one a tenth: 54 and 6 seconds for a
      // span of 60. The product is in 64 bits, and the minimum of 1 lets short spans still move.
      if (!back(std::max<uint32_t>(uint32_t(uint64_t(s) * 9 / 10), 1))) return;
      break;
    case 22:
      if (!back(std::max<uint32_t>(s / 10, 1))) return;
      break;
    case 24:
      if (!forward(std::max<uint32_t>(uint32_t(uint64_t(s) * 9 / 10), 1))) return;
      break;
    case 23:
      if (!forward(std::max<uint32_t>(s / 10, 1))) return;
      break;
    case 25:
      if (l - f <= s) return;
      // The window includes the newest second: with the newest at 200 and a span of 60 it starts
      // at 141.
      place(l - s + 1);
      break;
    case 28: {
      if (!c.Has(HG_ZOOM) || n < 2 || s <= cfgSpan) return;
      span = s / 2;
      // Halves the span around the same middle: a start of 100 with 120 seconds becomes 130 with
      // 60, and both have 160 in the middle. Near the newest record the window is set to end there
      // instead.
      const uint64_t next = uint64_t(S) + s / 4;
      if (next + span < l) {
        place(uint32_t(next));
      } else if (l >= span && l - span >= f) {
        place(l - span);
      }
      zoomed = true;
      break;
    }
    case 29: {
      // With a configured span of 0 there is no factor to stop at: zoom out does nothing.
      if (!c.Has(HG_ZOOM) || n < 2 || cfgSpan == 0 || s / cfgSpan >= kMaxZoomFactor || s > UINT32_MAX / 2) return;
      span = 2 * s;
      // Doubles the span around the same middle: 200 with 60 seconds becomes 170 with 120. If that
      // would begin before the oldest record, the window starts on it.
      if (S < s / 2 || S - s / 2 < f) {
        start = f;
        index = 0;
      } else {
        place(S - s / 2);
      }
      zoomed = true;
      break;
    }
    case 30:
      if (!c.Has(HG_ZOOM) || n < 2) return;
      // Back to the configured span with the start unchanged.
      span = cfgSpan;
      zoomed = true;
      break;
    default: return;
  }
  // Nothing changed, for example when the oldest record was asked for and is shown already, so no
  // redraw follows.
  if (start == S && index == st->firstIndex && span == s) return;
  lock.Leave();
  if (span != s) {
    st->ctl.span = span;
    // The buffer ends at the old span's end: a shorter window would keep points past it.
    EmptyPoints(st);
  }
  if (zoomed && st->timeBarCfg && st->timeBarState) {
    // The bar's page and count depend on the span, so they change with a zoom only, and before the
    // position is clamped against them.
    SetScrollBarPage(st->timeBarCfg, st->timeBarState, int32_t(span));
    SetScrollCount(st->timeBarCfg, st->timeBarState, BarCount(id, span));
  }
  // Must be stored before PositionTimeBar, which reads the start from the state.
  st->windowStart = start;
  st->firstIndex = index;
  PositionTimeBar(c, st);
  DrawTimeBar(st);
  RedrawView_HistGraph(c, st);
}

// The bar knows its graph and not the other way round, so the graph is looked up through the bar.
// Its state then keeps the bar's pointers, which Scroll_HistGraph and the events use later.
void BindScrollBar_HistGraph(const uint8_t* barCfg, uint8_t* barState) {
  const uint8_t* cfg = nullptr;
  uint8_t* state = nullptr;
  GetScrollBarBound(barState, &cfg, &state);
  if (!cfg || !state) return;
  const HistGraphCfg c(cfg);
  HistGraphState* st = HgSt(state);
  const ScrollBarCfg bar(barCfg);
  if (bar.Vertical()) {
    st->sideBarCfg = barCfg;
    st->sideBarState = barState;
    // A vertical bar has no time to scroll over, so it gets a fixed range and is kept apart from
    // the time bar.
    SetScrollBarRange(barCfg, barState, 1, 1, 0);
    return;
  }
  st->timeBarCfg = barCfg;
  st->timeBarState = barState;
  st->timeBarIndex = bar.OwnIndex();
  const uint32_t id = c.DataLogId(), page = st->ctl.span;
  SetScrollBarPage(barCfg, barState, int32_t(page));
  SetScrollCount(barCfg, barState, BarCount(id, page));
  const int32_t count = GetScrollBarCount(barCfg, barState);
  // The bar starts on the last page: a count of 600 with a page of 60 gives 540. When one page
  // holds the whole time the position is 0.
  SetScrollBarPos(barCfg, barState, GetDlTimeSpan(id) <= page ? 0 : ClampPos(int64_t(count) - page, count));
  CalcScrollThumb(barCfg, barState);
}

// Brings the bar's count and position in line with the records and the window, and returns the
// bar's object index, or -1 when no time bar is bound.
int32_t SyncScrollBar_HistGraph(const uint8_t* cfg, uint8_t* state) {
  const HistGraphCfg c(cfg);
  HistGraphState* st = HgSt(state);
  if (!st->timeBarCfg || !st->timeBarState) return -1;
  const int32_t page = int32_t(st->ctl.span);
  SetScrollCount(st->timeBarCfg, st->timeBarState, BarCount(c.DataLogId(), uint32_t(page)));
  PositionTimeBar(c, st);
  return int32_t(st->timeBarIndex);
}

void Release_HistGraph(const uint8_t*, uint8_t* state) { FreePoints(HgSt(state)); }

void RegisterHistGraphObject() {
  ObjColumn col;
  col.init = Init_HistGraph;
  col.getRect = col.getPrevRect = GetRect_HistGraph;
  col.notify = Notify_HistGraph;
  col.draw = Draw_HistGraph;
  col.touchDown = TouchDown_HistGraph;
  col.touchMove = TouchMove_HistGraph;
  col.touchUp = TouchUp_HistGraph;
  col.scroll = Scroll_HistGraph;
  col.syncScrollBar = SyncScrollBar_HistGraph;
  col.bindScrollBar = BindScrollBar_HistGraph;
  col.getTouchRect = GetTouchRect_HistGraph;
  col.release = Release_HistGraph;
  // Gives the dispatcher access to the request slot inside the state, so the state must stay in
  // place while that request is pending.
  col.pendingReq = [](uint8_t* state) { return &HgSt(state)->outReq; };
  col.configSize = HG_CONFIG_BYTES;
  col.stateSize = sizeof(HistGraphState);
  RegisterObjColumn(OBJ_HIST_GRAPH, col);
}
