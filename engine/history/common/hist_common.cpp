// The rules that every history object shares.
#include "engine/history/common/hist_common.h"

#include <cstring>

#include "dl_records.h"
#include "engine/core/engine_locks.h"
#include "engine/core/neighbours.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/panel_state.h"
#include "engine/core/renderer.h"
#include "engine/core/scr_records.h"
#include "engine/history/access/logged_data.h"
#include "engine/text/panel_time.h"

namespace {

constexpr int32_t kNone = 0, kRedraw = 1, kHide = 3, kShow = 4;

struct TypeParts {
  uint16_t type;
  HistGoToPart goTo;
  bool hasGoTo;
  HistCursorReader reader;
};
TypeParts Parts[] = {{HIST_OBJ_DATA_TABLE, {}, false, nullptr},
                     {HIST_OBJ_TREND_GRAPH, {}, false, nullptr},
                     {HIST_OBJ_RADAR_CHART, {}, false, nullptr}};

TypeParts* PartsOf(uint16_t type) {
  for (TypeParts& p : Parts)
    if (p.type == type) return &p;
  return nullptr;
}

int32_t Visibility(uint8_t* visible, bool shown) {
  if (!visible || *visible == uint8_t(shown)) return kNone;
  *visible = shown;
  return shown ? kShow : kHide;
}

uint32_t StampAt(uint32_t id, uint32_t index) {
  uint8_t* rec = nullptr;
  if (!GetDlRecPtr(id, index, &rec) || !rec) return 0;
  uint32_t t;
  std::memcpy(&t, rec + dlrec::sample::kTime, 4);
  return t;
}

// A logger source's lock for the count, the search and the stamp; data sets take none.
class SourceHold {
 public:
  explicit SourceHold(uint32_t id) : logger_(IsDataSetId(id) ? -1 : int64_t(LoggerPosOfId(id))) {
    if (logger_ >= 0) TryLockDataLogger(uint32_t(logger_));
  }
  void Leave() {
    if (logger_ >= 0) UnlockDataLogger(uint32_t(logger_));
    logger_ = -1;
  }
  ~SourceHold() { Leave(); }
  SourceHold(const SourceHold&) = delete;
  SourceHold& operator=(const SourceHold&) = delete;

 private:
  int64_t logger_;
};

int IndexOf(const ScrRec* r, const uint8_t* cfg) {
  if (!r || !r->objs) return -1;
  for (uint16_t i = 0; i < r->objCount; ++i)
    if (r->objs[i].config == cfg) return i;
  return -1;
}

void RedrawWithBar(ScrRec* r, const uint8_t* cfg) {
  const int index = IndexOf(r, cfg);
  if (index < 0) return;
  ScrRec* saved = GetCurScrRec();
  SetCurScrRec(r);
  DrawObj(r, index, 0x1100F);
  const ObjEntry& e = r->objs[index];
  if (HasObjMethod(OBJM_SYNC_SCROLLBAR, e.type)) {
    const int32_t sb = ObjSyncScrollBar(e);
    if (sb >= 0) DrawObj(r, sb & 0xFFFF, 0x1100F);
  }
  SetCurScrRec(saved);
}

}  // namespace

const uint8_t* HistCondRec(const ScrRec* r, uint16_t condIndex) {
  return condIndex && r && r->condRecs ? r->condRecs + size_t(condIndex) * condrec::kSize : nullptr;
}

uint8_t HistInitialVisible(const uint8_t* cond) {
  if (!cond) return 1;
  return cond[condrec::kSecurity] && GetCurUserLevel() >= cond[condrec::kLevel];
}

int32_t HistCommonNotify(const uint8_t* cond, const HistNotifyPart& part, const uint8_t* cfg, uint8_t* state,
                         uint32_t event, const void* data, uint32_t len) {
  switch (event) {
    case HIST_EV_SHOW_BIT: {
      const auto* bytes = static_cast<const uint8_t*>(data);
      if (!cond || !bytes || len == 0) return kNone;
      const uint32_t value =
          cond[condrec::kBitTest] ? uint32_t(TestDataBit(bytes, len, cond[condrec::kBit])) : bytes[0];
      return Visibility(part.visible, value == cond[condrec::kShowValue]);
    }
    case HIST_EV_USER_LEVEL:
      if (!cond || !cond[condrec::kSecurity]) return kNone;
      return Visibility(part.visible, GetCurUserLevel() >= cond[condrec::kLevel]);
    case HIST_EV_RECS_ADDED:
    case HIST_EV_RECS_REWRITTEN:
    case HIST_EV_SET_CHANGED:
      return part.recount ? part.recount(cfg, state, event) : kRedraw;
    case HIST_EV_LOG_CLEARED:
    case HIST_EV_SET_FREED:
      if (event == HIST_EV_LOG_CLEARED && part.ignoreClear) return kNone;
      if (part.forget) part.forget(cfg, state, event);
      return kRedraw;
    default:
      return -1;
  }
}

void SetHistGoToPart(uint16_t type, const HistGoToPart* part) {
  if (TypeParts* p = PartsOf(type)) {
    p->hasGoTo = part != nullptr;
    p->goTo = part ? *part : HistGoToPart{};
  }
}

const HistGoToPart* GetHistGoToPart(uint16_t type) {
  const TypeParts* p = PartsOf(type);
  return p && p->hasGoTo ? &p->goTo : nullptr;
}

int HistGoToTime(ScrRec* r, const uint8_t* cfg, uint8_t* state, uint32_t secs, uint32_t mode,
                 const HistGoToPart& part) {
  if (!cfg || !part.dataLogId || !part.place) return 0;
  const uint32_t id = part.dataLogId(cfg, state);
  int moved = 0;
  {
    SourceHold hold(id);
    const uint32_t n = GetDlRecCount(id);
    if (n == 0 || secs < StampAt(id, 0) || secs > StampAt(id, n - 1)) return 0;
    uint32_t index = 0;
    const int found = FindDlRecIndxBySliderPos_AtOrJustBefore3(id, secs, &index, 0);
    if (found != SLIDER_AT && found != SLIDER_JUST_BEFORE) return 0;
    moved = part.place(r, cfg, state, index, StampAt(id, index), mode);
    hold.Leave();
  }
  if (moved) RedrawWithBar(r, cfg);
  return moved;
}

void SetHistCursorReader(uint16_t type, HistCursorReader reader) {
  if (TypeParts* p = PartsOf(type)) p->reader = reader;
}

uint32_t GetHistCursorSecs(ScrRec* r, uint16_t index) {
  if (!r || !r->objs || index >= r->objCount) return 0;
  const ObjEntry& e = r->objs[index];
  const TypeParts* p = PartsOf(e.type);
  return p && p->reader ? p->reader(e.config, e.state) : 0;
}

void GetHistCursorDate(ScrRec* r, uint16_t index, uint16_t out[3]) {
  DateFields f;
  Secs2DateTime(GetHistCursorSecs(r, index), &f);
  out[0] = f.year;
  out[1] = f.month;
  out[2] = f.day;
}

void GetHistCursorDateTime(ScrRec* r, uint16_t index, uint16_t out[6]) {
  const uint32_t t = GetHistCursorSecs(r, index);
  DateFields f;
  Secs2DateTime(t, &f);
  out[0] = f.year;
  out[1] = f.month;
  out[2] = f.day;
  out[3] = uint16_t(t / 3600 % 24);
  out[4] = uint16_t(t / 60 % 60);
  out[5] = uint16_t(t % 60);
}

// Message 215's entries: each object's part, once installed, makes the move. The objects may
// also define these entries themselves.
__attribute__((weak)) void GoToTime_HistDataTable(ScrRec* r, const uint8_t* cfg, uint8_t* state, uint32_t secs,
                                                  uint32_t mode) {
  const HistGoToPart* p = GetHistGoToPart(HIST_OBJ_DATA_TABLE);
  if (!p) return;
  if ((mode == 1 || mode == 2) && p->filterDate)
    p->filterDate(r, cfg, state, mode);
  else
    HistGoToTime(r, cfg, state, secs, mode, *p);
}
