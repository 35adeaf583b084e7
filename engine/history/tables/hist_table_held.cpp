// What the file task and the function keys read of a history data table: the record view's
// held record (its stamp and its copy) and the listing that the record export writes. Kept apart from the table's methods so that a program that
// gives its own readers (a test of the function keys) does not pull these in.
#include <algorithm>
#include <cstring>

#include "engine/history/access/logged_data.h"
#include "engine/history/access/record_view.h"
#include "engine/history/tables/hist_data_table.h"
#include "engine/logging/dl_export.h"

int GetHeldRecStamp_HistDataTable(const uint8_t* cfg, uint8_t* state, uint32_t* stamp) {
  const HistTableCfg c(cfg);
  const HistDataTableState* st = HistTableSt(state);
  if (GetDlRecCount(c.DataLogId()) == 0 || !st->heldValid) return 0;
  if (stamp) *stamp = st->heldStamp;
  return 1;
}

int CopySelRecs_HistDataTable(const uint8_t* cfg, uint8_t* state, uint8_t* buf) {
  const HistTableCfg c(cfg);
  const HistDataTableState* st = HistTableSt(state);
  if (!c.Has(HT_RECORD_VIEW) || !buf || !st->held || !st->heldValid || GetDlRecCount(c.DataLogId()) == 0) return 0;
  // The buffer holds one record of the table's logger; the held size is the project's to say.
  const uint8_t* def = lda::DefAt(LoggerPosOfId(c.DataLogId()));
  if (!def) return 0;
  const uint32_t recSize = lda::Get16(def + dlrec::def::kRecSize);
  std::memcpy(buf, st->held, std::min(st->heldBytes, recSize));
  return 1;
}

int GetListedRecs_HistDataTable(const uint8_t*, const uint8_t* state, uint32_t* count, const uint32_t** list) {
  *count = 0;
  *list = nullptr;
  if (!state) return 0;
  const HistDataTableState* st = HistTableSt(const_cast<uint8_t*>(state));
  *count = st->count;
  *list = st->list;
  return 1;
}
