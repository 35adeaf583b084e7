// The trend graph's method row: screen open, the rectangles, the object events and release,
// the filter read's reply and the cursor date of the date dialogs.
#include <algorithm>
#include <cstring>

#include "dl_records.h"
#include "engine/core/engine_locks.h"
#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/req_routing.h"
#include "engine/history/access/logged_data.h"
#include "engine/history/access/record_view.h"
#include "engine/history/common/hist_common.h"
#include "engine/history/trend/trend_graph.h"
#include "engine/text/panel_time.h"

namespace {

// Both requests this file prepares, the cursor output and the trigger reset, carry this code in
// msgId.
constexpr uintptr_t kReqCode = 7;
constexpr uint32_t EV_PEN_MASK = 1, EV_TRIGGER = 6, EV_SPAN = 21, EV_SCALE = 26, EV_LIMITS = 51, EV_CURSOR = 54;

// A size of 0 is asked for as 1 byte, so a null result means that the pool is absent or refused,
// not that nothing was wanted.
void* TakeMem(size_t n) { return KernelServices.getMem ? KernelServices.getMem(n ? n : 1) : nullptr; }
void GiveMem(void* p) {
  if (p && KernelServices.freeMem) KernelServices.freeMem(p);
}

// The pointers are nulled so that a second call frees nothing, and buffered drops to 0 so that no
// reader looks for entries in buffers that are gone.
void FreeBuffers(TrendGraphState* st) {
  GiveMem(st->points);
  GiveMem(st->penValues);
  GiveMem(st->records);
  st->points = nullptr;
  st->penValues = nullptr;
  st->records = nullptr;
  st->buffered = 0;
  st->cursorRec = nullptr;
}

// The three buffers are taken together: when the pool refuses one, none is kept.
void TakeBuffers(const TrendGraphCfg& c, TrendGraphState* st) {
  const size_t w = c.AxisLength();
  // Sample mode places its records by index and needs no points. CopyTimeView_TrendGraph fills at
  // most w + 2 entries, so with w = 800 the 1802 taken here leave 1000 to spare.
  if (!c.Has(TG_SAMPLE_MODE)) st->points = static_cast<TrendPoint*>(TakeMem((w + 1002) * sizeof(TrendPoint)));
  // The values lie pen after pen, in runs of w + 2. With w = 800 and 4 pens that is 4 * 802 + 2000
  // = 5208 values.
  st->penValues = static_cast<int32_t*>(TakeMem(((w + 2) * c.PenCount() + 2000) * sizeof(int32_t)));
  st->records = static_cast<uint8_t*>(TakeMem((w + 2) * size_t(c.RecSize())));
  if ((!c.Has(TG_SAMPLE_MODE) && !st->points) || !st->penValues || !st->records) FreeBuffers(st);
}

// The logger's DlChannelDef table (the definition named by byte 1 of the id), null when it
// lies outside the data area.
void FindChannels(const TrendGraphCfg& c, TrendGraphState* st) {
  st->channels = nullptr;
  st->channelCount = 0;
  const uint8_t* def = lda::DefAt(LoggerPosOfId(c.DataLogId()));
  const LoggedDataSrc& src = LoggedDataSources();
  if (!def || !src.dataArea) return;
  const uint16_t count = lda::Get16(def + dlrec::def::kChannels);
  const uint64_t at = lda::Get32(def + dlrec::def::kChannelTable);
  // The sum is made in 64 bits, so an offset close to 2^32 can't wrap round and pass for one
  // inside the data area.
  if (count == 0 || at + uint64_t(count) * dlrec::channel::kSize > src.dataAreaSize) return;
  st->channels = src.dataArea + at;
  st->channelCount = count;
}

// The slot keeps both pointers, so the descriptor and the data must stay in place for as long as
// the request may run.
void PrepareReq(ReqSlot* q, const uint8_t* desc, uint8_t* data) {
  *q = ReqSlot{};
  q->msgId = kReqCode;
  q->desc = desc;
  q->data = data;
  q->obj.screen = q->obj.objIndex = 65535;
}

// A low byte of 0 marks a data logger: 0x0300 is a logger's id, 0x0301 a data set's.
bool FromLogger(uint32_t id) { return (id & 0xFF) == 0; }

// Events 101, 103, 104 through the shared rules.
int32_t Recount(const uint8_t* cfg, uint8_t* state, uint32_t event) {
  const TrendGraphCfg c(cfg);
  TrendGraphState* st = TrendSt(state);
  // Events other than added records may have changed what is already on screen, so the view is
  // rebuilt from scratch instead of being moved on.
  if (event != HIST_EV_RECS_ADDED) {
    ResetView_TrendGraph(cfg, st);
    return 1;
  }
  if (st->hold) return 0;
  const uint32_t id = c.DataLogId();
  const bool logger = FromLogger(id);
  if (logger) TryLockDataLogger(LoggerPosOfId(id));
  int32_t kind = 0;
  bool go = true;
  // With a filter, new records matter only while the newest still lies inside the range. With
  // filterTo = 1000 a newest stamp of 1005 leaves the view alone and the result 0.
  if (c.Has(TG_FILTER_BITS)) {
    const lda::RecView v = lda::IdView(id);
    go = st->dataState == TDS_SHOWN && v.n > 0 && v.Stamp(v.n - 1) <= st->filterTo;
  }
  if (go) kind = c.Has(TG_SAMPLE_MODE) ? OnNewRecsSample_TrendGraph(cfg, st) : OnNewRecsTime_TrendGraph(cfg, st);
  if (logger) UnlockDataLogger(LoggerPosOfId(id));
  return kind;
}

// Events 102 and 112: the view is emptied.
void Forget(const uint8_t* cfg, uint8_t* state, uint32_t) {
  const TrendGraphCfg c(cfg);
  TrendGraphState* st = TrendSt(state);
  // Following is switched on again, so the next records pull the view to the newest one even if
  // the user had scrolled away before.
  st->following = 1;
  st->recCount = st->buffered = st->firstIndex = 0;
  st->cursorRec = nullptr;
  if (!c.Has(TG_SAMPLE_MODE)) {
    st->winStart = GetRtcSeconds();
    st->winStartTenths = 0;
  }
}

uint8_t FirstByte(const void* data, uint32_t len) { return data && len ? *static_cast<const uint8_t*>(data) : 0; }
// A one-byte payload goes into the first byte of a zeroed word, so on a little-endian target the
// byte 5 reads as 5. No payload reads as 0.
uint16_t FirstWord(const void* data, uint32_t len) {
  if (!data || len == 0) return 0;
  uint16_t v = 0;
  std::memcpy(&v, data, len >= 2 ? 2 : 1);
  return v;
}

}  // namespace

// The order counts: span, pixel rate, divisions and buffers must stand before OpenView_TrendGraph,
// which places the window and copies records with them. The state is wiped first without freeing,
// so buffers of an earlier run must have gone through Release_TrendGraph.
void Init_TrendGraph(const uint8_t* cfg, uint8_t* state) {
  const TrendGraphCfg c(cfg);
  TrendGraphState* st = TrendSt(state);
  ScrRec* r = GetCurScrRec();
  *st = TrendGraphState{};
  st->screen = r;
  FindChannels(c, st);
  // With the wait flag this stays 0 until ApplySpanBlock_TrendGraph takes the first block.
  st->dataShown = c.Has(TG_WAIT_SPAN) ? 0 : 1;
  st->cursorPos = TrendMiddle(c);
  const uint32_t w = c.AxisLength();
  if (!(c.AxisFlags() & SCALE_FROM_DEVICES)) {
    st->sw.span = c.Span();
    st->pxPerSec = c.PxPerSec();
    // A span of 0 would later divide by zero, so 60 seconds stand in. With w = 300 the rate is
    // then 5 pixels per second.
    if (st->sw.span == 0) {
      st->sw.span = 60;
      st->pxPerSec = float(w) * (1.0f / 60.0f);
    }
    st->sw.majors = c.AxisMajors();
    st->sw.minors = c.AxisMinors();
  } else {
    // Starting values until the devices send a span block: two days or two minutes, so that with 2
    // majors a division is one day or one minute.
    st->sw.span = c.DayMode() ? 172800 : 120;
    st->pxPerSec = float(w) / float(st->sw.span);
    st->sw.majors = 2;
    st->sw.minors = 1;
  }
  // At least one second per division: a span of 3 with 5 majors gives 0, which is raised to 1.
  const uint32_t per = st->sw.span / (st->sw.majors ? st->sw.majors : 1);
  st->secsPerMajor = per ? per : 1;
  if (!(c.Scale0Flags() & SCALE_FROM_DEVICES)) {
    st->sw.scaleLow = c.LeftLow(0);
    st->sw.scaleHigh = c.LeftHigh(0);
  }
  for (int k = 0; k < c.PenCount(); ++k) {
    st->sw.pen[k][0] = c.Pen(k).RangeLow();
    st->sw.pen[k][1] = c.Pen(k).RangeHigh();
  }
  st->visible = HistInitialVisible(HistCondRec(r, c.CondIndex()));
  PrepareReq(&st->cursorReq, ScrDesc(r, c.CursorOutDesc()), nullptr);
  st->penMask = c.PenMask();
  TakeBuffers(c, st);
  st->following = 1;
  st->recsPerSample = 1;
  OpenView_TrendGraph(cfg, st);
  st->dataState = TDS_SHOWN;
  if (c.Has(TG_FILTER_TRIGGER)) {
    st->trigger = 0;
    PrepareReq(&st->triggerReq, ScrDesc(r, c.TriggerDesc()), &st->trigger);
    st->dataState = TDS_NONE;
  }
  // This comes after the trigger's setting and wins when both flags are set: the filter is then
  // asked for at once, without waiting for a trigger.
  if (c.Has(TG_FILTER_AT_OPEN)) st->dataState = TDS_WAIT_FIRST;
  st->lastTrigger = 0;
  if (st->dataState == TDS_WAIT_FIRST && r) PostObjEvent(r, c.ObjIndex(), c.FilterDesc(), st->filter, sizeof st->filter, 0);
  st->cursorShown = 1;
}

const PanelRect* GetRect_TrendGraph(const uint8_t* cfg, uint8_t*) { return TrendGraphCfg(cfg).ObjRect(); }
const PanelRect* GetTouchRect_TrendGraph(const uint8_t* cfg, uint8_t*) { return TrendGraphCfg(cfg).PlotRectPtr(); }

int32_t Notify_TrendGraph(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  const TrendGraphCfg c(cfg);
  TrendGraphState* st = TrendSt(state);
  const auto* bytes = static_cast<const uint8_t*>(data);
  switch (event) {
    case EV_PEN_MASK: {
      if (!c.Has(TG_PEN_MASK)) return 0;
      // The device can hide configured pens but can't add others. A configured mask of 0x0F and a
      // word of 0x35 give 0x05, so pens 0 and 2 stay and pens 1 and 3 are hidden.
      const uint16_t m = c.PenMask() & FirstWord(data, len);
      if (m == st->penMask) return 0;
      st->penMask = m;
      for (int k = 0; k < c.PenCount(); ++k) st->penHidden[k] = (m >> k & 1) == 0;
      return TrendRedraw(c, 1);
    }
    case EV_TRIGGER: {
      const uint8_t b = FirstByte(data, len);
      // A change to a non-zero byte starts the filter read. 0 to 1 does and so does 1 to 2, a
      // repeated 1 does not, and a return to 0 just arms the next one.
      if (b != st->lastTrigger) {
        st->lastTrigger = b;
        if (b != 0) {
          // Until the reply arrives a filtered time view copies no records. This state also tells
          // TrendGraphFilterReply to reset the trigger.
          st->dataState = TDS_NONE;
          if (st->screen) PostObjEvent(st->screen, c.ObjIndex(), c.FilterDesc(), st->filter, sizeof st->filter, 1);
        }
      }
      return 0;
    }
    case EV_SPAN: return ApplySpanBlock_TrendGraph(cfg, st, bytes, len);
    case EV_SCALE: {
      if (c.ScaleCount() < 2) return 0;
      const uint16_t n = FirstWord(data, len);
      // An index past the configured scales is dropped, so LeftLow and LeftHigh are asked for
      // existing scales here.
      if (n == st->scaleIndex || n >= c.ScaleCount()) return 0;
      st->scaleIndex = n;
      if (!(c.Scale0Flags() & SCALE_FROM_DEVICES)) {
        st->sw.scaleLow = c.LeftLow(n);
        st->sw.scaleHigh = c.LeftHigh(n);
      }
      return TrendRedraw(c, 4);
    }
    case EV_LIMITS: return ApplyLimitBlock_TrendGraph(cfg, st, bytes, len);
    case EV_CURSOR: {
      const uint8_t b = FirstByte(data, len);
      if (st->cursorShown && b == 0) {
        st->cursorShown = 0;
        return TrendRedraw(c, 4);
      }
      if (!st->cursorShown && b != 0) {
        st->cursorShown = 1;
        return TrendRedraw(c, 4);
      }
      return 0;
    }
    default: break;
  }
  HistNotifyPart part;
  part.visible = &st->visible;
  part.recount = Recount;
  part.forget = Forget;
  part.ignoreClear = (MainTaskCfg.words.options & MTI_NO_LINKS) != 0;
  const int32_t kind = HistCommonNotify(HistCondRec(st->screen, c.CondIndex()), part, cfg, state, event, data, len);
  // A negative kind from the shared rules means no redraw and is turned into 0.
  return kind < 0 ? 0 : TrendRedraw(c, kind);
}

void Release_TrendGraph(const uint8_t*, uint8_t* state) { FreeBuffers(TrendSt(state)); }

int TrendGraphFilterReply(ScrRec* r, const uint8_t* cfg, uint8_t* state, int ok) {
  // A failed read leaves the filter and the data state as they were.
  if (!ok) return 0;
  TrendGraphState* st = TrendSt(state);
  // A read made at screen open waits in TDS_WAIT_FIRST and skips this. Otherwise a zeroed block
  // goes to the trigger's descriptor, run locally when its link byte is 0 and routed when it is
  // not.
  if (st->dataState == TDS_NONE && st->triggerReq.desc) {
    st->trigger = 0;
    std::memset(st->triggerReset, 0, sizeof st->triggerReset);
    st->triggerReq.data = st->triggerReset;
    if (st->triggerReq.desc[dad::kLink] == 0)
      ExecLocalDeviceRequestIn(&st->triggerReq, sizeof st->triggerReset);
    else
      RouteRequest(&st->triggerReq, sizeof st->triggerReset);
  }
  // This must come before SetTimeRange_TrendGraph: a filtered time view is copied in this state
  // only, and the filter words may still set the state back to TDS_NONE.
  st->dataState = TDS_SHOWN;
  SetTimeRange_TrendGraph(r, cfg, st);
  return 0;
}

// The date is the stamp of the first buffered record, read from its first four bytes; 0 means that
// nothing is buffered.
uint32_t GetCursorSecs_TrendGraph(const uint8_t*, uint8_t* state) {
  const TrendGraphState* st = TrendSt(state);
  return st->buffered && st->records ? lda::Get32(st->records) : 0;
}

void RegisterTrendGraphObject() {
  ObjColumn col;
  col.init = Init_TrendGraph;
  col.getRect = col.getPrevRect = GetRect_TrendGraph;
  col.notify = Notify_TrendGraph;
  col.draw = Draw_TrendGraph;
  col.touchDown = TouchDown_TrendGraph;
  col.touchMove = TouchMove_TrendGraph;
  col.touchUp = TouchUp_TrendGraph;
  col.scroll = Scroll_TrendGraph;
  col.syncScrollBar = SyncScrollBar_TrendGraph;
  col.bindScrollBar = BindScrollBar_TrendGraph;
  col.getTouchRect = GetTouchRect_TrendGraph;
  col.release = Release_TrendGraph;
  col.configSize = TREND_CONFIG_BYTES;
  col.stateSize = sizeof(TrendGraphState);
  RegisterObjColumn(OBJ_TREND_GRAPH_TYPE, col);
  SetHistCursorReader(OBJ_TREND_GRAPH_TYPE, GetCursorSecs_TrendGraph);
}
