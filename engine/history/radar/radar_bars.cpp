// The radar chart's bound scroll bars: a horizontal bar scrolls through the log by seconds
// from the oldest record; a vertical bar has nothing to scroll.
#include <algorithm>
#include <climits>

#include "engine/core/renderer.h"
#include "engine/history/access/logged_data.h"
#include "engine/history/radar/radar_chart.h"
#include "engine/objects/scroll_bar.h"

namespace {

// The last valid position is count - 1. A count of 0 would give -1, which is raised to 0.
int32_t ClampPos(int64_t pos, int32_t count) {
  if (pos > int64_t(count) - 1) pos = int64_t(count) - 1;
  return pos < 0 ? 0 : int32_t(pos);
}

// The count is never below the page. With a span of 3600 s and a log covering 600 s it is 3600, so
// the page fills the bar. Spans are unsigned and are capped at INT32_MAX before the conversion.
void RangeBar(const HRadarChartConfig& c, HRadarChartState* st, const uint8_t* bc, uint8_t* bs) {
  const int32_t page = int32_t(std::min<uint32_t>(st->span, INT32_MAX));
  st->timeBarPage = page;
  SetScrollBarPage(bc, bs, page);
  SetScrollCount(bc, bs, std::max(int32_t(std::min<uint32_t>(GetDlTimeSpan(c.DataLogId()), INT32_MAX)), page));
}

// The position is bounded by the bar's present count, so the count has to be set before this runs.
void PositionBar(const HRadarChartConfig& c, const HRadarChartState* st, const uint8_t* bc, uint8_t* bs) {
  SetScrollBarPos(bc, bs, ClampPos(int32_t(GetDlRecTimeOffset(c.DataLogId(), st->windowStart)), GetScrollBarCount(bc, bs)));
  CalcScrollThumb(bc, bs);
}

}  // namespace

void BindScrollBar_HRadarChart(const uint8_t* barCfg, uint8_t* barState) {
  const uint8_t* cfg = nullptr;
  uint8_t* state = nullptr;
  GetScrollBarBound(barState, &cfg, &state);
  if (!cfg || !state) return;
  const HRadarChartConfig c(cfg);
  HRadarChartState* st = RadarSt(state);
  const ScrollBarCfg bar(barCfg);
  if (bar.Vertical()) {
    st->sideBarCfg = barCfg;
    st->sideBarState = barState;
    SetScrollBarRange(barCfg, barState, 1, 1, 0);
    CalcScrollThumb(barCfg, barState);
    return;
  }
  st->timeBarCfg = barCfg;
  st->timeBarState = barState;
  st->timeBarIndex = bar.OwnIndex();
  RangeBar(c, st, barCfg, barState);
  const int32_t count = GetScrollBarCount(barCfg, barState);
  const int64_t page = st->span;
  // A new bar starts at the newest data: with 10000 s logged and a page of 3600 it stands at 6400.
  // A log no longer than the page starts at 0.
  SetScrollBarPos(barCfg, barState, GetDlTimeSpan(c.DataLogId()) <= page ? 0 : ClampPos(count - page, count));
  CalcScrollThumb(barCfg, barState);
}

// Brings the count up to the log's growth while keeping the page that RangeBar stored. Returns the
// bar's object index, or -1 when no time bar is bound.
int32_t SyncScrollBar_HRadarChart(const uint8_t* cfg, uint8_t* state) {
  const HRadarChartConfig c(cfg);
  HRadarChartState* st = RadarSt(state);
  if (!st->timeBarCfg || !st->timeBarState) return -1;
  SetScrollCount(st->timeBarCfg, st->timeBarState,
                 std::max(int32_t(std::min<uint32_t>(GetDlTimeSpan(c.DataLogId()), INT32_MAX)),
                          st->timeBarPage));
  PositionBar(c, st, st->timeBarCfg, st->timeBarState);
  return int32_t(st->timeBarIndex);
}

void PlaceRadarTimeBar(const uint8_t* cfg, uint8_t* state, bool withRange) {
  const HRadarChartConfig c(cfg);
  HRadarChartState* st = RadarSt(state);
  if (!st->timeBarCfg || !st->timeBarState) return;
  // After a zoom the page and count change, and PositionBar needs the new count to bound the
  // position.
  if (withRange) RangeBar(c, st, st->timeBarCfg, st->timeBarState);
  PositionBar(c, st, st->timeBarCfg, st->timeBarState);
  if (st->screen) DrawObj(st->screen, int(st->timeBarIndex), 0x1100F);
}
