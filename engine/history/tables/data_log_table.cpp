// The data-log table (type 51): a data logger's records as a message log.
#include <algorithm>
#include <cstring>

#include "dl_records.h"
#include "engine/core/obj_dispatch.h"
#include "engine/history/access/logged_data.h"
#include "engine/history/access/record_view.h"
#include "engine/history/common/hist_common.h"
#include "engine/history/tables/log_table_parts.h"
#include "engine/logging/data_src_blocks.h"
#include "engine/objects/scroll_bar.h"
#include "engine/text/labels.h"

namespace {

using lda::Get16;

uint32_t LoggerCount(const DataLogTableCfg& c) { return GetDlRecCount(DataLogIdOfLogger(c.LoggerPos())); }

}  // namespace

uint16_t DataLogTableCfg::MessageCount() const { return Get16(data() + 58); }
uint16_t DataLogTableCfg::LoggerPos() const { return Get16(data() + 60); }
uint16_t DataLogTableCfg::NumberOffset() const { return Get16(data() + 64); }
// Message entries follow the table head, DATA_LOG_MESSAGE_BYTES apart: the colour is the entry's
// first word and the text reference sits 4 bytes in. The index isn't checked here, so callers take
// it from DataLogTableMessage first.
uint16_t DataLogTableCfg::MessageColour(uint16_t i) const {
  return Get16(data() + DATA_LOG_TABLE_HEAD_BYTES + size_t(i) * DATA_LOG_MESSAGE_BYTES);
}
uint32_t DataLogTableCfg::MessageText(uint16_t i) const {
  uint32_t v;
  // Copied bytewise, so the field needs no 4-byte alignment in the configuration.
  std::memcpy(&v, data() + DATA_LOG_TABLE_HEAD_BYTES + size_t(i) * DATA_LOG_MESSAGE_BYTES + 4, 4);
  return v;
}

int32_t DataLogTableMessage(const uint8_t* cfg, const uint8_t* rec, uint32_t recSize) {
  const DataLogTableCfg c(cfg);
  // The message number is a two-byte word inside the record, so both bytes must fit: offset 8 in a
  // 9-byte record gives 10 > 9 and no message. The sum is 32 bits wide, so a large offset can't
  // wrap past the check.
  if (!rec || uint32_t(c.NumberOffset()) + 2 > recSize) return -1;
  const uint16_t k = Get16(rec + c.NumberOffset());
  // A message past the count or outside the project draws nothing.
  if (k >= c.MessageCount() ||
      !dsrc::BodyRange(cfg + DATA_LOG_TABLE_HEAD_BYTES + size_t(k) * DATA_LOG_MESSAGE_BYTES, DATA_LOG_MESSAGE_BYTES))
    return -1;
  return k;
}

void Init_DataLogTable(const uint8_t* cfg, uint8_t* state) {
  const DataLogTableCfg c(cfg);
  LogTableState* st = LogTableSt(state);
  LogTableInit(c, st);
  // The count must be stored before the next line, which works out the opening top from it.
  st->count = LoggerCount(c);
  st->top = LogTableHomeTop(st->count, c.Rows(), c.OldestFirst());
}

const PanelRect* GetRect_DataLogTable(const uint8_t* cfg, uint8_t*) { return DataLogTableCfg(cfg).ObjRect(); }

void Draw_DataLogTable(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const DataLogTableCfg c(cfg);
  LogTableState* st = LogTableSt(state);
  LogTableDraw d;
  if (!LogTableBegin(c, st, flags, &d)) return;
  const uint32_t pos = c.LoggerPos();
  const uint32_t recSize = lda::LoggerView(pos).recSize;
  // The count is read again: records the table still counts may be gone.
  const uint32_t n = std::min(st->count, LoggerCount(c));
  const int32_t rowH = c.RowHeight();
  const bool oldest = c.OldestFirst();
  int32_t y = LogTableFirstRowY(c);
  // Two limits end the loop: the bottom edge d.B and kMaxRows, which holds even if y didn't grow.
  for (int64_t row = 0; y <= d.B && row < kMaxRows; ++row, y += rowH) {
    LogTableRowFill(c, d, y);
    // Signed 64-bit, because newest first counts down: with top 2, row 3 gives -1, which fails the
    // test below instead of wrapping to a huge index.
    const int64_t i = oldest ? int64_t(st->top) + row : int64_t(st->top) - row;
    uint8_t* rec = nullptr;
    // A row without a record still gets its fill and its end, so the table is ruled down to its
    // bottom. The size test comes before the date and time are read out of the record head.
    if (i >= 0 && i < int64_t(n) && recSize >= dlrec::sample::kData && GetDlRecPtrByIndx(pos, uint32_t(i), &rec) &&
        rec) {
      LogTableDateTime(c, st, d, y, rec + dlrec::sample::kBcdDate, rec + dlrec::sample::kBcdTime);
      // With -1 the row keeps its date and time and merely lacks the message text.
      const int32_t k = DataLogTableMessage(cfg, rec, recSize);
      if (k >= 0)
        DrawStringTableText(d.Col(c.TextX(), st), y + c.TextOffset(), c.MessageText(uint16_t(k)),
                            c.MessageColour(uint16_t(k)));
    }
    LogTableRowEnd(c, d, y);
  }
  LogTableEnd(c, st, d);
}

int32_t Notify_DataLogTable(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  const DataLogTableCfg c(cfg);
  LogTableState* st = LogTableSt(state);
  switch (event) {
    case HIST_EV_SHOW_BIT:
    case HIST_EV_USER_LEVEL: return LogTableVisibility(c, st, event, data, len);
    case HIST_EV_RECS_ADDED:
    // The count is taken afresh from the logger, so the event's data isn't needed.
    case HIST_EV_RECS_REWRITTEN: LogTableFollow(c, st, LoggerCount(c), c.OldestFirst()); return 1;
    case HIST_EV_LOG_CLEARED:
    // With the count at 0, the minimum in Draw_DataLogTable is 0 too, so rows come out blank until
    // a later event counts again.
    case HIST_EV_SET_FREED: st->top = st->count = 0; return 1;
    default: return 0;
  }
}

void Scroll_DataLogTable(int32_t command, const uint8_t* cfg, uint8_t* state, int32_t value) {
  const DataLogTableCfg c(cfg);
  LogTableScroll(c, LogTableSt(state), command, value, c.OldestFirst());
}

int32_t SyncScrollBar_DataLogTable(const uint8_t* cfg, uint8_t* state) {
  const DataLogTableCfg c(cfg);
  return LogTableSync(c, LogTableSt(state), c.OldestFirst());
}

void BindScrollBar_DataLogTable(const uint8_t* barCfg, uint8_t* barState) {
  const uint8_t* cfg;
  uint8_t* state;
  GetScrollBarBound(barState, &cfg, &state);
  // A bar bound to no object leaves these null, and there is nothing to set up.
  if (!cfg || !state) return;
  const DataLogTableCfg c(cfg);
  LogTableBind(c, LogTableSt(state), barCfg, barState, LoggerCount(c), c.OldestFirst());
}

void RegisterDataLogTableObject() {
  ObjColumn col;
  col.draw = Draw_DataLogTable;
  col.init = Init_DataLogTable;
  col.getRect = col.getPrevRect = GetRect_DataLogTable;
  col.notify = Notify_DataLogTable;
  col.scroll = Scroll_DataLogTable;
  col.syncScrollBar = SyncScrollBar_DataLogTable;
  col.bindScrollBar = BindScrollBar_DataLogTable;
  col.configSize = DATA_LOG_TABLE_HEAD_BYTES;
  // Must stay the type that LogTableSt casts the state to, since the functions above work on that
  // memory through it.
  col.stateSize = sizeof(LogTableState);
  RegisterObjColumn(OBJ_DATA_LOG_TABLE, col);
}
