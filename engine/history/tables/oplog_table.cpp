// The operation-log table (type 17): the operation log, live or loaded into a data set, with
// each record's object description from the operation-log text table and its data.
#include <algorithm>
#include <cstring>

#include "engine/core/obj_dispatch.h"
#include "engine/core/project_tables.h"
#include "engine/history/access/record_view.h"
#include "engine/history/common/hist_common.h"
#include "engine/history/common/oplog_fields.h"
#include "engine/history/tables/log_table_parts.h"
#include "engine/logging/data_sets.h"
#include "engine/logging/data_src_blocks.h"
#include "engine/logging/op_log.h"
#include "engine/objects/scroll_bar.h"
#include "engine/text/aligned_text.h"
#include "engine/text/glib_calls.h"
#include "log_records.h"

namespace op = logrec::oplog;

namespace {

constexpr size_t kRecLanguageCount = 44;  // project-record byte

using lda::Get16;
using lda::Get32;

// A data set whose records are shorter than an operation-log record gives none.
uint32_t SourceCount(const OpLogTableCfg& c) {
  // The set number is checked before it indexes DataSetTable, so the order of the tests matters. A
  // count of 0 keeps the draw loop from reading any record of such a set.
  if (c.FromDataSet() && (c.Source()[2] >= DATA_SET_COUNT || DataSetTable[c.Source()[2]].recSize < op::kSize)) return 0;
  return GetOpLogRecCount(c.Source());
}

// The top at open: newest first; with the order option the oldest page, whose last row is the
// oldest record.
uint32_t HomeTop(const OpLogTableCfg& c, uint32_t n) {
  if (n == 0) return 0;
  // Rows run down from the top index, so the oldest page starts at rows - 1: with 50 records and 8
  // rows it shows 7 to 0. With 3 records the top is 2.
  if (c.Options() & LOG_TABLE_OLDEST_FIRST) return std::min<uint32_t>(uint32_t(c.Rows()) - 1, n - 1);
  return n - 1;
}

// Text k of the group in the language, false when the number, the table or the text lies
// outside the project.
bool DescriptionText(const OpLogTableCfg& c, uint32_t lang, uint32_t k, LogTableText& t) {
  t.Clear();
  const uint8_t* blk = OpLog().block;
  if (!blk) return false;
  const uint32_t perLanguage = Get32(blk + logrec::opblock::kTextsPerLanguage);
  // A stored language count of 0 is taken as 1, so language 0 can still be looked up.
  const uint32_t languages = std::max<uint32_t>(RecordU8(kRecLanguageCount), 1);
  // Without these limits a text number that is too large would land in the entries of the next
  // language or group and show a wrong description.
  if (k >= perLanguage || lang >= languages) return false;
  const uint64_t entry = OpLogTextIndex(c.TextGroup(), lang, k, languages, perLanguage);
  const uint8_t* e = dsrc::RangeAt(dsrc::ImageBase(), uint64_t(Get32(blk + logrec::opblock::kTextTable)) + 4 * entry, 4);
  // An entry holds the text's image-base offset, and 0 marks an entry without text.
  if (!e || Get32(e) == 0) return false;
  return LogTableImageText(Get32(e), t);
}

// The text number of the object that a live record names.
bool LiveTextNumber(const uint8_t* rec, uint16_t* number) {
  const uint8_t* cfg = GetOpRecSourcePtr(rec);
  // The pointer must lie in the project body before it is subtracted below. The bytes left from
  // there to the body's end go along as the limit for reading the object.
  if (!cfg || !dsrc::BodyRange(cfg, 0)) return false;
  const kq3::LeView body = CurrentProjectMem().Body();
  const size_t avail = body.size() - size_t(cfg - body.data());
  uint16_t type = 0;
  return GetOpLogTextNumber(cfg, avail, &type, number);
}

// A data set's data: a counted 16-bit text, kind 0 as it is, other kinds in parentheses.
uint32_t SetDataText(const uint8_t* rec, uint16_t* out) {
  // Returns before out is written, so a caller must test the result and not read out[0].
  if (rec[op::kLength] == 0) return 0;
  const uint8_t* d = rec + op::kData;
  // The stored count is not taken as it is: it is limited to the characters that fit in the data
  // field after the two count bytes.
  const uint32_t n = std::min<uint32_t>(Get16(d), (op::kDataMax - 2) / 2);
  const bool wrap = rec[op::kKind] != 0;
  uint32_t k = 0;
  if (wrap) out[1 + k++] = u'(';
  for (uint32_t i = 0; i < n; ++i) out[1 + k++] = Get16(d + 2 + 2 * i);
  if (wrap) out[1 + k++] = u')';
  out[0] = uint16_t(k);
  out[1 + k] = 0;
  return k;
}

// The source decides how the text is formed and the data kind how it is drawn: kind 2 with the
// font record of the configuration, kinds 5 and 6 as a glyph run, the rest as an ordinary cell.
void DrawData(const OpLogTableCfg& c, const LogTableDraw& d, const uint8_t* rec, bool fromSet, int32_t x, int32_t y) {
  uint16_t text[OPLOG_DATA_TEXT_CAP + 2];
  const uint32_t n = fromSet ? SetDataText(rec, text) : FormatOpLogData(rec, text);
  if (n == 0) return;
  const uint8_t kind = rec[op::kKind];
  const int32_t ty = y + c.TextOffset();
  if (kind == 2) {
    glib::DrawUnicodeStr(d.ox + x, d.oy + ty, reinterpret_cast<const char16_t*>(text + 1), 24, c.FontRecord(),
                         c.DateColour());
    return;
  }
  if (kind == 5 || kind == 6) {
    DrawGlyphRun(d.ox + x, d.oy + ty, int32_t(n), text + 1, d.font, 0, c.DateColour());
    return;
  }
  LogTableText t;
  t.Set(reinterpret_cast<const char16_t*>(text + 1), n);
  // A font of 0, either stored or because the kind has no font byte, falls back to the current
  // language's font.
  const uint8_t font = c.KindFont(kind);
  LogTableCell(d, t, x, ty, c.RowHeight() - c.TextOffset(), font ? font : d.font, c.DateColour());
}

}  // namespace

uint16_t OpLogTableCfg::DescColour() const { return Get16(data() + 94); }
uint16_t OpLogTableCfg::TextGroup() const { return Get16(data() + 104); }
uint8_t OpLogTableCfg::KindFont(uint8_t kind) const {
  switch (kind) {
    case 3: return data()[106];
    case 4: return data()[107];
    case 8: return data()[108];
    case 9: return data()[109];
    default: return 0;
  }
}

// Entries are ordered by group, then language, then text. With 3 languages of 100 texts, group 2,
// language 1, text 5 is entry (3 * 2 + 1) * 100 + 5 = 705.
uint64_t OpLogTextIndex(uint32_t group, uint32_t language, uint32_t text, uint32_t languages, uint32_t perLanguage) {
  return (uint64_t(languages) * group + language) * perLanguage + text;
}

uint32_t FormatOpLogData(const uint8_t* rec, uint16_t* out) {
  // Count and closing 0 are cleared first, so out is a valid empty text on the early return as
  // well.
  out[0] = out[1] = 0;
  const uint32_t len = std::min<uint32_t>(rec[op::kLength], op::kDataMax);
  if (len == 0) return 0;
  const uint8_t* d = rec + op::kData;
  uint32_t k = 0;
  switch (rec[op::kKind]) {
    case 0: {
      // The count comes from stored bytes: at most the characters the data bytes hold.
      const uint32_t n = std::min<uint32_t>(Get16(d), (op::kDataMax - 2) / 2);
      for (; k < n; ++k) out[1 + k] = Get16(d + 2 + 2 * k);
      break;
    }
    case 1:
    case 3:
    case 4:
    case 8:
    case 9:
      out[1 + k++] = u'(';
      // One byte becomes one 16-bit unit: three data bytes give a count of 5 with the parentheses.
      for (uint32_t i = 0; i < len; ++i) out[1 + k++] = d[i];
      out[1 + k++] = u')';
      break;
    case 2:
    case 5:
    case 6:
      out[1 + k++] = u'(';
      // The length is in bytes and each character takes two; an odd last byte is dropped, so
      // length 5 gives 2 characters.
      for (uint32_t i = 0; i < len / 2; ++i) out[1 + k++] = Get16(d + 2 * i);
      out[1 + k++] = u')';
      break;
    default: break;
  }
  out[0] = uint16_t(k);
  out[1 + k] = 0;
  return k;
}

// Goes back to the opening page and drops the scroll position, which suits a newly loaded source.
// Added records go through LogTableFollow instead, which carries the position along.
void Recount_OpLogTable(const uint8_t* cfg, uint8_t* state) {
  const OpLogTableCfg c(cfg);
  LogTableState* st = LogTableSt(state);
  st->count = SourceCount(c);
  st->top = HomeTop(c, st->count);
}

void Init_OpLogTable(const uint8_t* cfg, uint8_t* state) {
  // LogTableInit zeroes the whole state, so the recount has to come second.
  LogTableInit(OpLogTableCfg(cfg), LogTableSt(state));
  Recount_OpLogTable(cfg, state);
}

// There is nothing to free: the state holds plain values and pointers to objects that the table
// did not allocate.
void Release_OpLogTable(const uint8_t*, uint8_t*) {}

const PanelRect* GetRect_OpLogTable(const uint8_t* cfg, uint8_t*) { return OpLogTableCfg(cfg).ObjRect(); }

void Draw_OpLogTable(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const OpLogTableCfg c(cfg);
  LogTableState* st = LogTableSt(state);
  LogTableDraw d;
  if (!LogTableBegin(c, st, flags, &d)) return;
  const bool fromSet = c.FromDataSet();
  // The count is read again: a freed or shorter source must not be read past its end.
  const uint32_t n = std::min(st->count, SourceCount(c));
  const int32_t rowH = c.RowHeight();
  int32_t y = LogTableFirstRowY(c);
  // A last row that is only partly inside the area is still drawn and cut by the clip. Rows
  // without a record also get their fill and grid line, which removes what stood there before.
  for (int64_t row = 0; y <= d.B && row < kMaxRows; ++row, y += rowH) {
    LogTableRowFill(c, d, y);
    // Signed 64-bit, so that the index can run below 0 after the oldest record: top 2 shows 2, 1,
    // 0 and then rows without a record.
    const int64_t i = int64_t(st->top) - row;
    const uint8_t* rec = i >= 0 && i < int64_t(n) ? GetOpLogRecPtr(c.Source(), uint32_t(i)) : nullptr;
    if (rec) {
      LogTableDateTime(c, st, d, y, rec + op::kBcdDate, rec + op::kBcdTime);
      uint16_t number = 0;
      // A set record stores the text number itself, while a live record names an object that has
      // to be found in the project first. If that fails, the row keeps its date and time but shows
      // neither description nor data.
      const bool described = fromSet ? (number = Get16(rec + op::kObject), true) : LiveTextNumber(rec, &number);
      if (described) {
        LogTableText t;
        int32_t x = d.Col(c.TextX(), st);
        if (DescriptionText(c, d.lang, number, t))
          x = LogTableCell(d, t, x, y + c.TextOffset(), rowH - c.TextOffset(), d.font, c.DescColour());
        // x is the end of the description, or the column start when no text was found, so the data
        // moves left into the empty place.
        DrawData(c, d, rec, fromSet, x + 4, y);
      }
    }
    LogTableRowEnd(c, d, y);
  }
  LogTableEnd(c, st, d);
}

int32_t Notify_OpLogTable(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  const OpLogTableCfg c(cfg);
  LogTableState* st = LogTableSt(state);
  switch (event) {
    case HIST_EV_SHOW_BIT:
    case HIST_EV_USER_LEVEL: return LogTableVisibility(c, st, event, data, len);
    // The count is read from the source, not from the event's data, so several added records are
    // taken in one step.
    case HIST_EV_RECS_ADDED: LogTableFollow(c, st, SourceCount(c), false); return 1;
    case HIST_EV_LOG_CLEARED: st->top = st->count = 0; return 1;
    case HIST_EV_SET_CHANGED:
      // A table on the live log does not depend on data sets and reports these events as not
      // handled.
      if (!c.FromDataSet()) return 0;
      Recount_OpLogTable(cfg, state);
      if (st->vbarCfg && st->vbarState) {
        const int32_t range = GetScrollBarCount(st->vbarCfg, st->vbarState);
        SetScrollBarPos(st->vbarCfg, st->vbarState, range < 1 ? range - 1 : 0);
        LogTableRedrawBar(st->vbarIndex);
      }
      return 1;
    case HIST_EV_SET_FREED:
      // The freed set's records are gone: nothing of it is read again.
      if (!c.FromDataSet()) return 0;
      st->top = st->count = 0;
      return 1;
    default: return 0;
  }
}

void Scroll_OpLogTable(int32_t command, const uint8_t* cfg, uint8_t* state, int32_t value) {
  // The order option is not passed on: rows run from newer to older under either setting, and the
  // option only picks the opening page in HomeTop.
  LogTableScroll(OpLogTableCfg(cfg), LogTableSt(state), command, value, false);
}

int32_t SyncScrollBar_OpLogTable(const uint8_t* cfg, uint8_t* state) {
  return LogTableSync(OpLogTableCfg(cfg), LogTableSt(state), false);
}

void BindScrollBar_OpLogTable(const uint8_t* barCfg, uint8_t* barState) {
  const uint8_t* cfg;
  uint8_t* state;
  // The call starts from the bar, which knows its table; a bar bound to none is left alone.
  GetScrollBarBound(barState, &cfg, &state);
  if (!cfg || !state) return;
  const OpLogTableCfg c(cfg);
  LogTableBind(c, LogTableSt(state), barCfg, barState, SourceCount(c), false);
}

void RegisterOpLogTableObject() {
  ObjColumn col;
  col.draw = Draw_OpLogTable;
  col.init = Init_OpLogTable;
  col.getRect = col.getPrevRect = GetRect_OpLogTable;
  col.notify = Notify_OpLogTable;
  col.scroll = Scroll_OpLogTable;
  col.syncScrollBar = SyncScrollBar_OpLogTable;
  col.bindScrollBar = BindScrollBar_OpLogTable;
  col.release = Release_OpLogTable;
  // The size includes the font record behind the 140-byte head, because DrawData reads it in place
  // for kind 2: 140 + 16 = 156 bytes.
  col.configSize = OPLOG_TABLE_HEAD_BYTES + OPLOG_TABLE_FONT_RECORD_BYTES;
  col.stateSize = sizeof(LogTableState);
  RegisterObjColumn(OBJ_OPLOG_TABLE, col);
}
