// The history data table: configuration readers, the shown-record list and its filter, the
// scroll commands, the events and the go-to-time part.
#include "engine/history/tables/hist_data_table.h"
#include "engine/history/tables/row_scroll.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "dl_records.h"
#include "engine/core/engine_locks.h"
#include "engine/core/engine_state.h"
#include "engine/core/local_device.h"
#include "engine/core/neighbours.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/panel_state.h"
#include "engine/core/renderer.h"
#include "engine/core/req_routing.h"
#include "engine/core/scr_manager.h"
#include "engine/core/scr_records.h"
#include "engine/history/access/logged_data.h"
#include "engine/history/access/record_view.h"
#include "engine/history/common/hist_common.h"
#include "engine/objects/scroll_bar.h"
#include "engine/text/panel_time.h"
#include "engine_tables.h"
#include "kernel_services.h"

// Referenced weakly: a program without the interpreter keeps every record.
intptr_t RunCmdSync(uint32_t offset, void* objRec, const uint8_t* base, const uint8_t* subMacros)
    __attribute__((weak));

namespace {

using lda::Get16;
using lda::Get32;

int32_t S32(const uint8_t* p) { return int32_t(Get32(p)); }

// A request for 0 bytes asks for 1 instead. Without the kernel service the result is null, so
// callers test the pointer before they store a size beside it.
void* TakeMem(size_t n) { return KernelServices.getMem ? KernelServices.getMem(n ? n : 1) : nullptr; }
void GiveMem(void* p) {
  if (p && KernelServices.freeMem) KernelServices.freeMem(p);
}

bool IsLoggerId(uint32_t id) { return !IsDataSetId(id); }

uint32_t RowsOf(const HistTableCfg& c) { return c.Rows(); }

// The record at shown position i (through the list when the table filters); false when none.
bool RecordIndex(const HistTableCfg& c, const HistDataTableState* st, uint32_t i, uint32_t* out) {
  // With a filter, i is a place in the list and the entry there is the record index: for a list of
  // 4, 7, 9, position 1 gives record 7. Without one, position and record index are the same.
  if (c.Filtering()) {
    if (!st->list || i >= st->count || i >= st->listCap) return false;
    *out = st->list[i];
    return true;
  }
  if (i >= st->count) return false;
  *out = i;
  return true;
}

// Returns 0 when the record can't be had, so callers can't tell that from a stamp of 0.
uint32_t StampOf(uint32_t id, uint32_t index) {
  uint8_t* rec = nullptr;
  if (!GetDlRecPtr(id, index, &rec) || !rec) return 0;
  return Get32(rec + dlrec::sample::kTime);
}

// The top at open and after a reset: the newest (newest first) or the last page's first.
uint32_t HomeTop(const HistTableCfg& c, uint32_t n) {
  // For 100 records and 10 rows, newest first starts at 99 and counts down the rows, while oldest
  // first starts at 90. With 4 records oldest first starts at 0, as the page isn't full.
  if (n == 0) return 0;
  if (c.NewestFirst()) return n - 1;
  return n > RowsOf(c) ? n - RowsOf(c) : 0;
}

// The old list is freed first and its entries aren't carried over, so the caller must reset the
// count and filter again. If memory runs out, the list stays null with a capacity of 0, and the
// filter pass then does nothing.
void AllocList(HistDataTableState* st, uint32_t cap) {
  GiveMem(st->list);
  st->list = nullptr;
  st->listCap = 0;
  if (cap == 0) return;
  st->list = static_cast<uint32_t*>(TakeMem(size_t(cap) * sizeof(uint32_t)));
  if (st->list) st->listCap = cap;
}

// A logger's list is sized for its full capacity and so lasts while records come in. A data set's
// list fits just its present count, which is why RecountPart allocates it again.
uint32_t ListCapacity(uint32_t id) { return IsLoggerId(id) ? GetDlCapacity(id) : GetDlRecCount(id); }

// Bar positions by the table's order.
int32_t VBarPos(const HistTableCfg& c, const HistDataTableState* st) {
  // Newest first measures from the newest record: with 100 records, top 99 gives 0 and top 89
  // gives ten row heights. An empty table would give minus one row, hence the floor of 0. The
  // products are formed in 64 bits.
  const int64_t h = c.RowHeight();
  if (c.NewestFirst()) return int32_t(std::max<int64_t>(0, (int64_t(st->count) - st->top - 1) * h));
  return int32_t(int64_t(st->top) * h);
}

// The lower limit is applied last, so it wins if the limits cross.
int32_t Clamp(int64_t v, int64_t lo, int64_t hi) { return int32_t(std::max(lo, std::min(v, hi))); }

void RedrawBar(int32_t index) {
  // An index of -1, set by Init_HistDataTable, means no bar is bound.
  if (index < 0) return;
  if (ScrRec* r = GetCurScrRec()) DrawObj(r, index & 0xFFFF, 0x1100F);
}

void RedrawTable(const HistTableCfg& c) {
  if (ScrRec* r = GetCurScrRec()) DrawObj(r, c.ObjIndex(), 0x88);
}

void PlaceVBar(const HistTableCfg& c, HistDataTableState* st, bool redraw) {
  if (!st->vbarCfg || !st->vbarState) return;
  const int32_t range = GetScrollBarCount(st->vbarCfg, st->vbarState);
  // The position is held to 0..range - 1, and to 0 when the range is 0. The bar's range therefore
  // has to be set before this call.
  SetScrollBarPos(st->vbarCfg, st->vbarState, Clamp(VBarPos(c, st), 0, std::max(0, range - 1)));
  if (redraw) RedrawBar(st->vbarIndex);
}

void PlaceHBar(HistDataTableState* st, bool redraw) {
  if (!st->hbarCfg || !st->hbarState) return;
  const int32_t range = GetScrollBarCount(st->hbarCfg, st->hbarState);
  // The table stores its sideways shift negated: an offset of -40 puts the bar at 40.
  SetScrollBarPos(st->hbarCfg, st->hbarState, Clamp(-int64_t(st->hOffset), 0, std::max(0, range - 1)));
  if (redraw) RedrawBar(st->hbarIndex);
}

// Count and top anew, as at open.
void Recount(const HistTableCfg& c, HistDataTableState* st) {
  const uint32_t id = c.DataLogId();
  // A filtering table shows nothing until a filter pass fills the list. Setting examined to 0
  // makes that pass start again at the first record.
  if (c.Filtering()) {
    st->count = st->examined = st->top = 0;
    return;
  }
  st->count = GetDlRecCount(id);
  st->top = HomeTop(c, st->count);
}

void Forget(HistDataTableState* st) {
  st->top = st->count = st->examined = 0;
  st->selected = 0;
}

// The record's data words go to the condition device and the command decides.
bool PassesCondition(const HistTableCfg& c, HistDataTableState* st, const uint8_t* rec, uint32_t recSize) {
  // Without the interpreter or a command there is nothing to decide, so the record is kept.
  if (!RunCmdSync || !c.ConditionCmd()) return true;
  ScrRec* r = st->screen;
  const uint8_t* def = lda::DefAt(LoggerPosOfId(c.DataLogId()));
  uint32_t bytes = def ? uint32_t(Get16(def + dlrec::def::kDataWords)) * 2 : 0;
  // This test has to precede the subtraction below, which is unsigned and would wrap for a record
  // shorter than its head.
  if (recSize < dlrec::sample::kData) return false;
  bytes = std::min<uint32_t>(bytes, recSize - uint32_t(dlrec::sample::kData));
  if (const uint8_t* desc = ScrDesc(r, c.ConditionDesc()); desc && bytes) {
    uint8_t data[512] = {};
    // At most 512 data bytes go to the device; a longer record contributes its first 512.
    const uint32_t n = std::min<uint32_t>(bytes, sizeof data);
    std::memcpy(data, rec + dlrec::sample::kData, n);
    WriteLocalDevice(LocalReq{desc, data, n, nullptr, REQ_NO_SCREEN});
  }
  if (!r || !r->macroBlock) return true;
  // Runs after the write above, so that the command finds this record's values in the condition
  // device, and not those of the record before. A result other than 0 keeps the record.
  return RunCmdSync(c.ConditionCmd(), r, r->macroBlock, reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_SUB_MACROS])) != 0;
}

bool Keeps(const HistTableCfg& c, HistDataTableState* st, const uint8_t* rec, uint32_t recSize, bool* stop) {
  // The flags come from the filter block read at run time, not from the configuration. With none
  // set, records pass without a look at their time or condition.
  const uint16_t flags = st->filter[0];
  if (flags == 0) return true;
  if (flags & HT_FLAG_RANGE) {
    const uint32_t t = Get32(rec + dlrec::sample::kTime);
    // Both limits are inclusive. The first record later than the end stops the whole pass, which
    // relies on records standing in time order. The range is tested before the condition, so the
    // command doesn't run for records outside it.
    if (t > st->to) {
      *stop = true;
      return false;
    }
    if (t < st->from) return false;
  }
  // Both must agree: the filter block asks for the condition and the configuration provides one.
  if ((flags & HT_FLAG_CONDITION) && c.Has(HT_CONDITION)) return PassesCondition(c, st, rec, recSize);
  return true;
}

void LoadLimits(const HistTableCfg& c, HistDataTableState* st, bool* changed);

}  // namespace

// ---- configuration readers ---------------------------------------------------------------------
int32_t HistTableColumn::X() const { return S32(p_); }
uint16_t HistTableColumn::Width() const { return Get16(p_ + 4); }
uint16_t HistTableColumn::Colour() const { return Get16(p_ + 6); }
uint16_t HistTableColumn::Channel() const { return Get16(p_ + 8); }
uint16_t HistTableColumn::Offset() const { return Get16(p_ + 10); }
uint16_t HistTableColumn::TextCount() const { return Get16(p_ + 14); }
uint32_t HistTableColumn::Header() const { return Get32(p_ + 28); }
uint32_t HistTableColumn::TextTable() const { return Get32(p_ + 32); }
uint16_t HistTableColumn::Flags() const { return Get16(p_ + 36); }
uint16_t HistTableColumn::HighColour() const { return Get16(p_ + 38); }
uint16_t HistTableColumn::LowColour() const { return Get16(p_ + 40); }
uint16_t HistTableColumn::HighDesc() const { return Get16(p_ + 42); }
uint16_t HistTableColumn::LowDesc() const { return Get16(p_ + 44); }
uint16_t HistTableColumn::MaxDesc() const { return Get16(p_ + 46); }
uint16_t HistTableColumn::MinDesc() const { return Get16(p_ + 48); }
uint16_t HistTableColumn::AvgDesc() const { return Get16(p_ + 50); }
uint32_t HistTableColumn::High() const { return Get32(p_ + 52); }
uint32_t HistTableColumn::Low() const { return Get32(p_ + 56); }

// Points into the configuration itself, so the result is valid just as long as that memory is.
const PanelRect* HistTableCfg::ObjRect() const { return reinterpret_cast<const PanelRect*>(p_ + 4); }
const PanelRect* HistTableCfg::Area() const { return reinterpret_cast<const PanelRect*>(p_ + 32); }
int32_t HistTableCfg::AreaLeft() const { return S32(p_ + 32); }
int32_t HistTableCfg::AreaTop() const { return S32(p_ + 36); }
int32_t HistTableCfg::AreaRight() const { return S32(p_ + 40); }
int32_t HistTableCfg::AreaBottom() const { return S32(p_ + 44); }
uint16_t HistTableCfg::RowColour() const { return Get16(p_ + 48); }
uint16_t HistTableCfg::HeaderColour() const { return Get16(p_ + 50); }
uint16_t HistTableCfg::HeaderTextColour() const { return Get16(p_ + 52); }
uint16_t HistTableCfg::DateColour() const { return Get16(p_ + 54); }
uint16_t HistTableCfg::GridColour() const { return Get16(p_ + 56); }
uint32_t HistTableCfg::DataLogId() const { return Get32(p_ + 60); }
// The font byte depends on the kind passed in; kinds other than the three listed share byte 66.
uint8_t HistTableCfg::KindFont(uint8_t kind) const {
  switch (kind) {
    case 23: return p_[65];
    case 29: return p_[67];
    case 33: return p_[69];
    default: return p_[66];
  }
}
uint16_t HistTableCfg::ColumnCount() const { return Get16(p_ + 70); }
uint16_t HistTableCfg::CondIndex() const { return Get16(p_ + 80); }
int32_t HistTableCfg::DateWidth() const { return Get16(p_ + 86); }
int32_t HistTableCfg::TimeWidth() const { return Get16(p_ + 88); }
// Positions are signed 16-bit values, so 0xFFFF reads as -1, while the widths above stay unsigned.
int32_t HistTableCfg::DateX() const { return int16_t(Get16(p_ + 90)); }
int32_t HistTableCfg::TimeX() const { return int16_t(Get16(p_ + 92)); }
int32_t HistTableCfg::HeaderTextY() const { return int16_t(Get16(p_ + 94)); }
// A hidden header has height 0, whatever is configured, so the first row moves up to the top of
// the area.
int32_t HistTableCfg::HeaderHeight() const { return HeaderShown() ? Get16(p_ + 96) : 0; }
// A configured height of 0 becomes 1, because TouchDown_HistDataTable divides by the row height.
int32_t HistTableCfg::RowHeight() const { return Get16(p_ + 98) ? Get16(p_ + 98) : 1; }
uint16_t HistTableCfg::ObjIndex() const { return Get16(p_ + 100); }
uint16_t HistTableCfg::Options() const { return Get16(p_ + 102); }
int32_t HistTableCfg::VisibleWidth() const { return S32(p_ + 104); }
int32_t HistTableCfg::TotalWidth() const { return S32(p_ + 108); }
int32_t HistTableCfg::RowNumberX() const { return int16_t(Get16(p_ + 112)); }
int32_t HistTableCfg::RowNumberWidth() const { return Get16(p_ + 114); }
uint16_t HistTableCfg::FilterDesc() const { return Get16(p_ + 116); }
uint16_t HistTableCfg::ConditionDesc() const { return Get16(p_ + 118); }
uint16_t HistTableCfg::TriggerDesc() const { return Get16(p_ + 120); }
uint16_t HistTableCfg::FilterMask() const { return Get16(p_ + 122); }
uint32_t HistTableCfg::ConditionCmd() const { return Get32(p_ + 124); }
uint16_t HistTableCfg::DetailScreen() const { return Get16(p_ + 128); }
uint16_t HistTableCfg::DateWriteDesc() const { return Get16(p_ + 130); }
int32_t HistTableCfg::RecDateY() const { return S32(p_ + 132); }
int32_t HistTableCfg::RecLabelX() const { return S32(p_ + 140); }
int32_t HistTableCfg::RecLabelWidth() const { return S32(p_ + 144); }
const int32_t* HistTableCfg::RecBox() const { return reinterpret_cast<const int32_t*>(p_ + 148); }
uint16_t HistTableCfg::HeldBytes() const { return Get16(p_ + 166); }
uint32_t HistTableCfg::DateHeader() const { return Get32(p_ + 172); }
uint32_t HistTableCfg::TimeHeader() const { return Get32(p_ + 180); }

HistDataTableState* HistTableSt(uint8_t* state) { return reinterpret_cast<HistDataTableState*>(state); }

// ---- the text-kind-15 search -------------------------------------------------------------------
int32_t FindValueTextOfs(const uint8_t* table, uint32_t count, uint32_t language, uint32_t value) {
  // A count of 0 finds nothing (the bounds would lie outside the language's pairs). The
  // search is a plain halving between the language's first and last pair: it ends on every
  // sorted table, also where the value falls between two neighbours.
  if (!table || count == 0) return -1;
  // Each language has count pairs of 8 bytes, a value and then its text offset. With a count of 3,
  // language 2 covers pairs 6 to 8, so the range is [6, 9). The product is formed in 64 bits and
  // can't wrap.
  uint64_t lo = uint64_t(count) * language, hi = lo + count;  // [lo, hi)
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo) / 2;
    const uint32_t v = Get32(table + mid * 8);
    if (v == value) return int32_t(Get32(table + mid * 8 + 4));
    // For the values 10, 20, 30 and a search for 25, the middle 20 is too small and moves lo past
    // it; 30 is too large and pulls hi down to lo. The loop ends and the result is -1.
    if (v < value)
      lo = mid + 1;
    else
      hi = mid;
  }
  return -1;
}

// ---- filter -------------------------------------------------------------------------------------
void FilterRecs_HistDataTable(const uint8_t* cfg, uint8_t* state) {
  const HistTableCfg c(cfg);
  HistDataTableState* st = HistTableSt(state);
  // There is no list when the table doesn't filter or when its memory couldn't be had.
  if (!st->list) return;
  const uint32_t id = c.DataLogId();
  const lda::RecView v = lda::IdView(id);
  const bool logger = IsLoggerId(id);
  uint32_t first = 0;
  // A logger is filtered step by step: the list is kept and a pass looks only at records that came
  // since the last one. For a data set the list is emptied and built from record 0 again.
  if (logger) {
    // Records overwritten since the last pass: the list's oldest entries go, the rest move down.
    uint32_t gone = 0;
    // If the ring had already wrapped, the write position's advance is the number of records lost:
    // from 95 to 5 with a capacity of 100 gives (5 + 100 - 95) % 100 = 10. On the first wrap it is
    // the write position itself, so 3 means the three oldest are gone.
    if (v.wrapped && v.cap) {
      if (st->lastWrapped)
        gone = uint32_t((uint64_t(v.w) + v.cap - st->lastWritePos) % v.cap);
      else
        gone = v.w;
    }
    // Record indexes count from the oldest, so survivors shift down by the number lost: with 10
    // gone, a list of 2, 12, 30 becomes 2, 20. The list is packed in place, which works because k
    // never runs ahead of i.
    if (gone) {
      uint32_t k = 0;
      for (uint32_t i = 0; i < st->count; ++i)
        if (st->list[i] >= gone) st->list[k++] = st->list[i] - gone;
      const uint32_t dropped = st->count - k;
      st->count = k;
      // The mark moves with the records: 60 examined and 10 gone leaves 50, the place where the
      // unseen ones now begin.
      st->examined = st->examined > gone ? st->examined - gone : 0;
      if (c.NewestFirst()) st->top = st->top >= dropped ? st->top - dropped : 0;
    }
    // Remembered for the next pass, which measures its losses against these two values.
    st->lastWritePos = v.w;
    st->lastWrapped = v.wrapped;
    first = std::min(st->examined, v.n);
  } else {
    st->count = 0;
  }
  bool stop = false;
  // The list's capacity is part of the loop condition, so the store below can't run past its end.
  for (uint32_t i = first; i < v.n && !stop && st->count < st->listCap; ++i) {
    const uint8_t* rec = v.At(i);
    if (Keeps(c, st, rec, v.recSize, &stop)) st->list[st->count++] = i;
  }
  // Needs the final count. Each completed pass thus brings the table back to its home position.
  st->top = HomeTop(c, st->count);
  // Records left out by a stop count as examined too, since they lie past the end of the range. A
  // changed range sets this back to 0 and looks at them again.
  st->examined = v.n;
}

void SetTimeRange_HistDataTable(ScrRec*, const uint8_t* cfg, uint8_t* state) {
  const HistTableCfg c(cfg);
  HistDataTableState* st = HistTableSt(state);
  // A new range makes earlier decisions void, so the list is emptied and the next pass starts at
  // record 0. The two ring marks are cleared with it, as there are no old entries left to shift.
  st->top = st->count = st->examined = 0;
  st->lastWritePos = 0;
  st->lastWrapped = 0;
  // Drops flag bits that the configured mask doesn't allow, before the flags are tested here or in
  // Keeps.
  st->filter[0] &= c.FilterMask();
  const uint16_t* w = st->filter;
  // Words 1 to 3 hold the start date and 4 to 6 the end date, as year, month, day. Words 7 to 9
  // and 10 to 12 hold the matching times.
  if ((w[0] & HT_FLAG_RANGE) && c.Has(HT_FILTER_DATE)) {
    TimeRangeQuery q{};
    q.fromYear = w[1], q.fromMonth = w[2], q.fromDay = w[3];
    q.toYear = w[4], q.toMonth = w[5], q.toDay = w[6];
    if (c.Has(HT_FILTER_TIME)) {
      q.fromHour = w[7], q.fromMinute = w[8], q.fromSecond = w[9];
      q.toHour = w[10], q.toMinute = w[11], q.toSecond = w[12];
    } else {
      // Without time words the range covers whole days: the start time stays 0:00:00 from the
      // zeroed query and the end becomes 23:59:59.
      q.toHour = 23, q.toMinute = 59, q.toSecond = 59;
    }
    GetTimeRangeSecs(q, &st->from, &st->to);
  } else {
    st->from = 0;
    // No 32-bit stamp is above this value or below 0, so the range lets every record through.
    st->to = 0xFFFFFFFFu;
  }
  // While a filter read is still pending the list stays empty, and the reply calls this function
  // again with the status set to ready.
  if (st->filterStatus == HTF_READY) FilterRecs_HistDataTable(cfg, state);
  PlaceVBar(c, st, true);
}

namespace {
void RequestFilter(HistDataTableState* st, const HistTableCfg& c, int runLocal);
}  // namespace

int HistDataTableFilterReply(ScrRec* r, const uint8_t* cfg, uint8_t* state, int ok) {
  const HistTableCfg c(cfg);
  HistDataTableState* st = HistTableSt(state);
  // Only a read in the waiting state clears the trigger; the read made at opening has its own
  // status and leaves the trigger alone.
  if (st->filterStatus == HTF_WAITING && st->triggerReq.desc) {
    // The trigger goes back to 0 once its read is served, whether or not it succeeded.
    std::memset(st->triggerZero, 0, sizeof st->triggerZero);
    st->triggerReq.data = st->triggerZero;
    // Link 0 is the panel's own memory and is written on the spot. Other links go through the
    // request routing.
    if (st->triggerReq.desc[dad::kLink] == 0)
      ExecLocalDeviceRequestIn(&st->triggerReq, sizeof st->triggerZero);
    else
      RouteRequest(&st->triggerReq, sizeof st->triggerZero);
  }
  if (!ok) {
    // A failed filter read is asked for again while the table still waits for it; on the
    // panel's own memory it would only fail again at once.
    const uint8_t* desc = ScrDesc(r, c.FilterDesc());
    if (st->filterStatus != HTF_READY && desc && desc[dad::kLink] != 0) RequestFilter(st, c, 0);
    return 0;
  }
  // The read arrives in its own buffer and is taken over only here, so a failed read leaves the
  // filter in force untouched. The status has to be ready before the next call, which otherwise
  // skips the filter pass.
  std::memcpy(st->filter, st->filterRead, sizeof st->filter);
  st->filterStatus = HTF_READY;
  SetTimeRange_HistDataTable(r, cfg, state);
  // The core redraws the table after the reply.
  return 1;
}

// ---- lifecycle -----------------------------------------------------------------------------------
namespace {

void PrepareTriggerReq(ScrRec* r, const HistTableCfg& c, HistDataTableState* st) {
  st->triggerReq = ReqSlot{};
  st->triggerReq.msgId = 7;
  st->triggerReq.desc = ScrDesc(r, c.TriggerDesc());
  // The request and its data both live in the table's state, so the state must stay in place while
  // the request is under way.
  st->triggerReq.data = st->triggerZero;
  st->triggerReq.obj.screen = st->triggerReq.obj.objIndex = 65535;
}

void RequestFilter(HistDataTableState* st, const HistTableCfg& c, int runLocal) {
  // The read goes into filterRead and not into the live filter; HistDataTableFilterReply moves it
  // across.
  if (st->screen) PostObjEvent(st->screen, c.ObjIndex(), c.FilterDesc(), st->filterRead, sizeof st->filterRead, runLocal);
}

bool ReadLocal(ScrRec* r, uint16_t descIndex, void* out, size_t n) {
  const uint8_t* desc = ScrDesc(r, descIndex);
  // Only devices in the panel's own memory are read, so the call doesn't wait for a link. On false
  // the caller keeps the value it had.
  if (!desc || desc[dad::kLink] != 0) return false;
  return ReadLocalDevice(LocalReq{desc, static_cast<uint8_t*>(out), n, nullptr, REQ_NO_SCREEN}) == 1;
}

void LoadLimits(const HistTableCfg& c, HistDataTableState* st, bool* changed) {
  // Without statistics memory there is nowhere to keep limits, and statsCount is 0.
  if (!st->stats) return;
  for (uint16_t i = 0; i < st->statsCount; ++i) {
    const HistTableColumn col = c.Column(i);
    HistColumnStats& s = st->stats[i];
    uint32_t v = 0;
    if ((col.Flags() & HC_HIGH_DEVICE) && ReadLocal(st->screen, col.HighDesc(), &v, 4)) {
      // The first successful read counts as a change even if the value is 0, because highRead
      // tells a real 0 from one not yet read. A failed read keeps the last limit.
      if (changed && (!s.highRead || v != s.high)) *changed = true;
      s.high = v, s.highRead = 1;
    }
    v = 0;
    if ((col.Flags() & HC_LOW_DEVICE) && ReadLocal(st->screen, col.LowDesc(), &v, 4)) {
      if (changed && (!s.lowRead || v != s.low)) *changed = true;
      s.low = v, s.lowRead = 1;
    }
  }
}

}  // namespace

void Init_HistDataTable(const uint8_t* cfg, uint8_t* state) {
  const HistTableCfg c(cfg);
  HistDataTableState* st = HistTableSt(state);
  ScrRec* r = GetCurScrRec();
  *st = HistDataTableState{};
  // Must follow the reset above, which would leave 0, and 0 is a valid object index for RedrawBar.
  st->vbarIndex = st->hbarIndex = -1;
  st->screen = r;
  st->to = 0xFFFFFFFFu;
  st->visible = HistInitialVisible(HistCondRec(r, c.CondIndex()));
  const uint32_t id = c.DataLogId();
  if (c.Filtering()) {
    AllocList(st, ListCapacity(id));
    // Waiting means that nothing is shown until a trigger brings a filter block. If the table
    // filters at opening, the status is changed before the read is posted, so that its reply finds
    // the right one.
    st->filterStatus = HTF_WAITING;
    if (c.Has(HT_FILTER_TRIGGER)) PrepareTriggerReq(r, c, st);
    if (c.Has(HT_FILTER_AT_OPEN)) {
      st->filterStatus = HTF_AT_OPEN;
      RequestFilter(st, c, 0);
    }
  } else {
    st->filterStatus = HTF_READY;
  }
  // Opens an unfiltered table at its home position, and a filtering one empty until its reply.
  Recount(c, st);
  if (c.Has(HT_STATISTICS) && c.ColumnCount()) {
    st->stats = static_cast<HistColumnStats*>(TakeMem(size_t(c.ColumnCount()) * sizeof(HistColumnStats)));
    // If memory runs out, the table goes on without statistics: the pointer stays null and the
    // count 0.
    if (st->stats) {
      std::memset(static_cast<void*>(st->stats), 0, size_t(c.ColumnCount()) * sizeof(HistColumnStats));
      st->statsCount = c.ColumnCount();
      // Null, as nothing has been drawn yet that a changed limit could affect.
      LoadLimits(c, st, nullptr);
    }
  }
  if (c.Has(HT_RECORD_VIEW) && c.HeldBytes()) {
    st->held = static_cast<uint8_t*>(TakeMem(c.HeldBytes()));
    if (st->held) {
      std::memset(st->held, 0, c.HeldBytes());
      st->heldBytes = c.HeldBytes();
    }
  }
}

void Release_HistDataTable(const uint8_t*, uint8_t* state) {
  HistDataTableState* st = HistTableSt(state);
  GiveMem(st->list);
  GiveMem(st->stats);
  GiveMem(st->held);
  // With the pointers cleared and the sizes at 0, a second release frees nothing, and RecordIndex
  // finds no list.
  st->list = nullptr;
  st->stats = nullptr;
  st->held = nullptr;
  st->listCap = st->heldBytes = 0;
  st->statsCount = 0;
  st->heldValid = 0;
}

const PanelRect* GetRect_HistDataTable(const uint8_t* cfg, uint8_t*) { return HistTableCfg(cfg).ObjRect(); }
const PanelRect* GetTouchRect_HistDataTable(const uint8_t* cfg, uint8_t*) { return HistTableCfg(cfg).Area(); }

// ---- events -------------------------------------------------------------------------------------
namespace {

int32_t OnNewRecords(const HistTableCfg& c, HistDataTableState* st) {
  // A frozen table or a selected row keeps the view still. The stored count isn't touched, so a
  // later call sees the whole growth at once and catches up.
  if (st->frozen || st->selected) return 0;
  if (c.Filtering()) {
    if (st->filterStatus == HTF_READY) FilterRecs_HistDataTable(c.data(), reinterpret_cast<uint8_t*>(st));
    return 1;
  }
  const uint32_t n = GetDlRecCount(c.DataLogId()), old = st->count, rows = RowsOf(c);
  if (n > old) {
    if (old == 0) {
      // The first records to arrive set the start: the newest one, or record 0 for oldest first.
      st->top = c.NewestFirst() ? n - 1 : 0;
    } else if (!c.Has(HT_RECORD_VIEW)) {
      // Oldest first moves on with the growth but not past the last full page. With 10 rows, going
      // from 5 to 12 records takes top 0 to 7; since 7 + 10 > 12, it is set back to 2. While the
      // records don't fill the rows, the top stays put.
      if (!c.NewestFirst()) {
        if (n >= rows) {
          st->top += n - old;
          if (uint64_t(st->top) + rows > n) st->top = n - rows;
        }
      } else {
        // Keeps the distance to the newest record: top 89 of 100 becomes 94 of 105.
        st->top += n - old;
      }
    }
  }
  st->count = n;
  // The count can also have shrunk; the top then falls back to the last record.
  if (st->top >= n && n) st->top = n - 1;
  return 1;
}

int32_t RecountPart(const uint8_t* cfg, uint8_t* state, uint32_t event) {
  const HistTableCfg c(cfg);
  HistDataTableState* st = HistTableSt(state);
  if (event == HIST_EV_RECS_ADDED) return OnNewRecords(c, st);
  // A data set's list was sized for its former count, so it is allocated anew. The order matters:
  // the list first, then the reset of count and examined, then the filter pass that fills it.
  if (c.Filtering() && !IsLoggerId(c.DataLogId())) AllocList(st, GetDlRecCount(c.DataLogId()));
  Recount(c, st);
  if (c.Filtering() && st->filterStatus == HTF_READY) FilterRecs_HistDataTable(cfg, state);
  if (st->vbarCfg && st->vbarState) {
    const int32_t range = GetScrollBarCount(st->vbarCfg, st->vbarState);
    SetScrollBarPos(st->vbarCfg, st->vbarState, range < 1 ? range - 1 : 0);
    RedrawBar(st->vbarIndex);
  }
  return 1;
}

void ForgetPart(const uint8_t*, uint8_t* state, uint32_t) { Forget(HistTableSt(state)); }

}  // namespace

int32_t Notify_HistDataTable(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  const HistTableCfg c(cfg);
  HistDataTableState* st = HistTableSt(state);
  if (event == 6) {
    // An event without data counts as 0.
    const uint8_t b = data && len ? *static_cast<const uint8_t*>(data) : 0;
    // Only a change of the byte acts. Going from 0 to 1 starts a filter read, a repeated 1 does
    // nothing, and the return to 0 is merely noted, which makes the table ready for the next
    // trigger.
    if (b != st->trigger) {
      st->trigger = b;
      if (b && c.Filtering()) {
        // Takes the table out of the ready state, so new records aren't filtered by the old block
        // while the read is pending, and tells the reply to clear the trigger.
        st->filterStatus = HTF_WAITING;
        RequestFilter(st, c, 1);
      }
    }
    return 0;
  }
  // With this option the event ends here, so the table keeps its count and top when the log is
  // cleared.
  if (event == HIST_EV_LOG_CLEARED && (MainTaskCfg.words.options & MTI_NO_LINKS)) return 0;
  HistNotifyPart part;
  // The common handler gets the visible flag by address, and the two functions do this table's own
  // recounting and forgetting.
  part.visible = &st->visible;
  part.recount = RecountPart;
  part.forget = ForgetPart;
  const int32_t kind = HistCommonNotify(HistCondRec(st->screen, c.CondIndex()), part, cfg, state, event, data, len);
  return kind < 0 ? 0 : kind;
}

int32_t Tick_HistDataTable(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const HistTableCfg c(cfg);
  HistDataTableState* st = HistTableSt(state);
  if (!(flags & 0x100) || !c.Has(HT_STATISTICS)) return 0;
  bool changed = false;
  LoadLimits(c, st, &changed);
  // Reports 1 only when a limit differs from the stored one, so a tick with steady limits asks for
  // nothing.
  return changed ? 1 : 0;
}

// ---- touch ---------------------------------------------------------------------------------------
namespace {

// The selected record into its logger's one-record work buffer; the work state names it.
void CopyToWorkBuffer(uint32_t id, uint32_t rec) {
  // Work buffers belong to loggers; a data set has no entry in the runtime table.
  if (!IsLoggerId(id)) return;
  const uint32_t pos = LoggerPosOfId(id);
  const LoggedDataSrc& src = LoggedDataSources();
  const lda::RecView v = lda::LoggerView(pos);
  uint8_t* p = nullptr;
  if (!src.dlRuntime || pos >= src.dlCount || !src.dlRuntime[pos].workBuf || !GetDlRecPtr(id, rec, &p) || !p) return;
  std::memcpy(src.dlRuntime[pos].workBuf, p, v.recSize);
  // The record is named as its index plus 1, so record 0 is stored as 1. The data is copied before
  // this is written.
  std::atomic_ref<uint16_t>(src.dlRuntime[pos].workState).store(uint16_t(rec + 1), std::memory_order_relaxed);
}

}  // namespace

int32_t TouchDown_HistDataTable(int32_t, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const HistTableCfg c(cfg);
  HistDataTableState* st = HistTableSt(state);
  if (!st->visible || !c.Has(HT_TOUCH_SELECT)) return -1;
  // Rows begin below the header and, if there are horizontal grid lines, one pixel further down:
  // an area top of 100 and a header of 20 give 121.
  const int64_t first = int64_t(c.AreaTop()) + c.HeaderHeight() + (c.GridH() && c.HeaderShown() ? 1 : 0);
  // Ending the selection is the default. It holds for a touch on the header, on a row without a
  // record, and on the row already selected.
  bool end = true;
  uint32_t rec = 0;
  if (y >= first) {
    // With the first row at 121 and a height of 20, y 171 is row 2; newest first with top 99 makes
    // that position 97.
    const int64_t row = (y - first) / c.RowHeight();
    const int64_t pos = c.NewestFirst() ? int64_t(st->top) - row : int64_t(st->top) + row;
    if (row < RowsOf(c) && pos >= 0 && RecordIndex(c, st, uint32_t(pos), &rec)) {
      if (st->selected && st->selRec == uint32_t(pos)) {
        end = true;
      } else {
        end = false;
        st->selected = 1;
        // Holds the position in the shown order, not the record index, which differs once a filter
        // is on.
        st->selRec = uint32_t(pos);
        if (c.Has(HT_WORK_BUFFER)) CopyToWorkBuffer(c.DataLogId(), rec);
      }
    }
  }
  if (end) {
    // The old state is kept aside because the selection must be cleared first: OnNewRecords
    // returns at once while a row is selected. It then takes in what arrived meanwhile.
    const bool was = st->selected;
    st->selected = 0;
    if (was && !c.Has(HT_NO_CATCH_UP)) OnNewRecords(c, st);
  }
  RedrawTable(c);
  return 0;
}

int32_t TouchUp_HistDataTable(int32_t, int32_t, const uint8_t* cfg, uint8_t* state) {
  const HistTableCfg c(cfg);
  const HistDataTableState* st = HistTableSt(state);
  // Relies on the touch-down, which has already put the selected record in the work buffer. A
  // touch that ended the selection opens nothing.
  if (st->selected && c.Has(HT_WORK_BUFFER) && c.DetailScreen())
    OpenScrSlot(c.DetailScreen(), 0, nullptr, 0, 0, st->screen, 0);
  return -1;
}

int32_t TouchMove_HistDataTable(int32_t, int32_t, const uint8_t*, uint8_t*) { return 0; }

// ---- scrolling -----------------------------------------------------------------------------------
void Scroll_HistDataTable(int32_t command, const uint8_t* cfg, uint8_t* state, int32_t value) {
  const HistTableCfg c(cfg);
  HistDataTableState* st = HistTableSt(state);
  // The low byte is the command. The two high bits tell which bars have to be placed again once
  // the table has moved.
  const uint32_t cmd = uint32_t(command) & 0xFF;
  const bool vFlag = (command & 0x8000) != 0, hFlag = (command & 0x4000) != 0;
  const int64_t n = st->count, rows = RowsOf(c), top = st->top;
  const bool newest = c.NewestFirst();
  // Worked out up front, but used only for commands up to 5; command 10 replaces it.
  int64_t t = RowScrollTop(cmd, n, rows, top, newest);
  bool changed = false;
  switch (cmd) {
    case 10: {
      // Commands 10 and 11 carry an absolute position in value. They redraw the table on a change
      // and return without placing a bar.
      t = RowScrollTopAt(value, c.RowHeight(), n, newest);
      if (t != top) {
        st->top = uint32_t(t);
        RedrawTable(c);
      }
      return;
    }
    case 11:
      if (int64_t(st->hOffset) != -int64_t(value)) {
        // Negated in 64 bits, as the smallest 32-bit value has no positive counterpart; the clamp
        // then brings it into range.
        st->hOffset = Clamp(-int64_t(value), INT32_MIN, INT32_MAX);
        RedrawTable(c);
      }
      return;
    // Unfreezing doesn't move the table by itself; the next event for new records makes up the
    // difference.
    case 26: st->frozen = !st->frozen; return;
    default: break;
  }
  const int32_t h = ColumnScrollOffset(cmd, st->hOffset, c.VisibleWidth(), c.TotalWidth());
  // Commands 20 to 25 shift the columns and those up to 5 move the rows. Others leave changed
  // false and end below.
  if (cmd >= 20 && cmd <= 25) {
    changed = h != st->hOffset;
    st->hOffset = h;
  } else if (cmd <= 5) {
    changed = t != top;
    st->top = uint32_t(t);
  }
  if (!changed) return;
  // For the other commands the bar is placed without being redrawn here.
  const bool redrawBar = cmd == 2 || cmd == 3 || cmd == 22 || cmd == 23;
  if (vFlag) PlaceVBar(c, st, redrawBar);
  if (hFlag) PlaceHBar(st, redrawBar);
  RedrawTable(c);
}

int32_t SyncScrollBar_HistDataTable(const uint8_t* cfg, uint8_t* state) {
  const HistTableCfg c(cfg);
  HistDataTableState* st = HistTableSt(state);
  if (!st->vbarCfg || !st->vbarState) return -1;
  // The range is the height of all shown rows, so 1000 records of 20 pixels give 20000. It must be
  // set before PlaceVBar, which limits the position by it.
  const int32_t range = Clamp(int64_t(c.RowHeight()) * st->count, 0, INT32_MAX);
  SetScrollBarRange(st->vbarCfg, st->vbarState, c.RowHeight() * int32_t(RowsOf(c)), range, 0);
  PlaceVBar(c, st, false);
  return st->vbarIndex;
}

void BindScrollBar_HistDataTable(const uint8_t* barCfg, uint8_t* barState) {
  const uint8_t* cfg;
  uint8_t* state;
  GetScrollBarBound(barState, &cfg, &state);
  if (!cfg || !state) return;
  const HistTableCfg c(cfg);
  HistDataTableState* st = HistTableSt(state);
  const ScrollBarCfg bar(barCfg);
  if (bar.Vertical()) {
    // The table keeps these pointers for later scrolling and events, so the bar's configuration
    // and state must outlive that use.
    st->vbarCfg = barCfg, st->vbarState = barState, st->vbarIndex = bar.OwnIndex();
    const int32_t range = Clamp(int64_t(c.RowHeight()) * st->count, 0, INT32_MAX);
    SetScrollBarRange(barCfg, barState, c.RowHeight() * int32_t(RowsOf(c)), range, 0);
    PlaceVBar(c, st, false);
  } else {
    st->hbarCfg = barCfg, st->hbarState = barState, st->hbarIndex = bar.OwnIndex();
    // Widths below 1 are raised to 1, so the bar isn't given an empty range.
    SetScrollBarRange(barCfg, barState, std::max(1, c.VisibleWidth()), std::max(1, c.TotalWidth()), 0);
    PlaceHBar(st, false);
  }
}

// ---- readers of other tasks' requests ------------------------------------------------------------
uint32_t GetTopRecStamp_HistDataTable(const uint8_t* cfg, uint8_t* state) {
  const HistTableCfg c(cfg);
  const HistDataTableState* st = HistTableSt(state);
  uint32_t rec = 0;
  // The top is a shown position, so it goes through the list first. An empty table gives 0.
  if (!RecordIndex(c, st, st->top, &rec)) return 0;
  return StampOf(c.DataLogId(), rec);
}

// ---- go to time ----------------------------------------------------------------------------------
namespace {

uint32_t GoToId(const uint8_t* cfg, uint8_t*) { return HistTableCfg(cfg).DataLogId(); }

// Only unfiltered tables move.
int GoToPlace(ScrRec*, const uint8_t* cfg, uint8_t* state, uint32_t index, uint32_t, uint32_t) {
  const HistTableCfg c(cfg);
  HistDataTableState* st = HistTableSt(state);
  // The index passed in is a record index, which a filtering table can't use as a place in its
  // list.
  if (c.Filtering()) return 0;
  // Counted again before the bar is placed, because its position and the newest-first order depend
  // on the count.
  st->count = GetDlRecCount(c.DataLogId());
  st->top = index;
  PlaceVBar(c, st, false);
  return 1;
}


// The date dialog's date (system words: year - 2000, month, day, hour, minute, second) into the
// from (mode 1) or to (mode 2) part of the table's filter block, which goes to its device.
void SetFilterDate(ScrRec* r, const HistTableCfg& c, HistDataTableState* st, uint32_t mode) {
  uint16_t block[HIST_FILTER_WORDS];
  // Starts from the whole present filter, so the words the dialog doesn't set are written back
  // unchanged.
  std::memcpy(block, st->filter, sizeof block);
  // A panel-memory filter device is read at once; a PLC one keeps the last block read.
  ReadLocal(r, c.FilterDesc(), block, sizeof block);
  uint16_t dlg[6];
  // System word 88 chooses the source. With 1 the date comes from words 89 to 91 with a full year,
  // so 2024 becomes 24. Otherwise it comes from words 52, 51 and 50, where month and day count
  // from 0 and get 1 added.
  if (GetSysWord(88) == 1) {
    dlg[0] = uint16_t(GetSysWord(89) - 2000), dlg[1] = GetSysWord(90), dlg[2] = GetSysWord(91);
  } else {
    dlg[0] = GetSysWord(52), dlg[1] = uint16_t(GetSysWord(51) + 1), dlg[2] = uint16_t(GetSysWord(50) + 1);
  }
  dlg[3] = GetSysWord(94), dlg[4] = GetSysWord(95), dlg[5] = GetSysWord(96);
  // Mode 1 fills the date at word 1 and the time at word 7, mode 2 those at words 4 and 10, the
  // places SetTimeRange_HistDataTable reads them from.
  const size_t d = mode == 1 ? 1 : 4, t = mode == 1 ? 7 : 10;
  block[d] = dlg[0], block[d + 1] = dlg[1], block[d + 2] = dlg[2];
  if (c.Has(HT_FILTER_TIME)) block[t] = dlg[3], block[t + 1] = dlg[4], block[t + 2] = dlg[5];
  const uint8_t* desc = ScrDesc(r, c.DateWriteDesc());
  if (!desc) return;
  if (desc[dad::kLink] == 0) {
    WriteLocalDevice(LocalReq{desc, reinterpret_cast<uint8_t*>(block), sizeof block, nullptr, REQ_NO_SCREEN});
    return;
  }
  if (ReqSlot* q = AllocReqSlotAddr(sizeof block)) {
    q->msgId = 7;
    q->desc = desc;
    // The block is a local variable, so the request needs its own copy that lasts beyond this
    // function.
    std::memcpy(q->inlineData, block, std::min(sizeof block, sizeof q->inlineData));
    // If the block doesn't fit the slot, the slot is given back and nothing is sent, rather than a
    // filter cut short.
    if (sizeof block > sizeof q->inlineData) {
      FreeReqSlot(q);
      return;
    }
    q->data = q->inlineData;
    // A slot that couldn't be routed is still ours and has to be freed here.
    if (!RouteRequest(q, sizeof q->inlineData)) FreeReqSlot(q);
  }
}

// Modes 1 and 2: only a filtering table with the date filter takes the dialog's date.
void GoToFilterDate(ScrRec* r, const uint8_t* cfg, uint8_t* state, uint32_t mode) {
  const HistTableCfg c(cfg);
  HistDataTableState* st = HistTableSt(state);
  if (c.Filtering() && (st->filter[0] & HT_FLAG_RANGE) && c.Has(HT_FILTER_DATE)) SetFilterDate(r, c, st, mode);
}

const HistGoToPart kGoTo{GoToId, GoToPlace, GoToFilterDate};

}  // namespace

static uint32_t HistTableCursorSecs(const uint8_t* cfg, uint8_t* state) { return GetTopRecStamp_HistDataTable(cfg, state); }

void RegisterHistDataTableObject() {
  ObjColumn col;
  col.draw = Draw_HistDataTable;
  col.init = Init_HistDataTable;
  col.getRect = col.getPrevRect = GetRect_HistDataTable;
  col.notify = Notify_HistDataTable;
  col.tick = Tick_HistDataTable;
  col.getTouchRect = GetTouchRect_HistDataTable;
  col.touchDown = TouchDown_HistDataTable;
  col.touchUp = TouchUp_HistDataTable;
  col.touchMove = TouchMove_HistDataTable;
  col.scroll = Scroll_HistDataTable;
  col.syncScrollBar = SyncScrollBar_HistDataTable;
  col.bindScrollBar = BindScrollBar_HistDataTable;
  // Needed because Init_HistDataTable takes up to three blocks of kernel memory that the state
  // alone refers to.
  col.release = Release_HistDataTable;
  col.configSize = HIST_TABLE_HEAD_BYTES;
  // Must cover the whole structure, as Init_HistDataTable assigns all of it.
  col.stateSize = sizeof(HistDataTableState);
  RegisterObjColumn(OBJ_HIST_DATA_TABLE_TYPE, col);
  SetHistCursorReader(OBJ_HIST_DATA_TABLE_TYPE, HistTableCursorSecs);
  // The part is passed by address; it has static storage, so it stays valid after this function
  // returns.
  SetHistGoToPart(OBJ_HIST_DATA_TABLE_TYPE, &kGoTo);
}
