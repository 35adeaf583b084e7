// Trigger data and object notification: the link tasks' and the panel memory's reads of a
// screen's trigger records reach the bound objects' notify methods and their redraws.
#include "engine/core/triggers.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/local_device.h"
#include "engine/core/local_device_waiting.h"
#include "engine/core/main_task.h"
#include "engine/core/msg_post.h"
#include "engine/core/neighbours.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/project_tables.h"
#include "engine/core/renderer.h"
#include "engine/core/req_routing.h"
#include "engine/core/scr_manager.h"
#include "engine/core/scr_records.h"
#include "engine/core/sys_area.h"
#include "engine/logging/data_logger.h"
#include "engine/objects/picture_viewer.h"
#include "msg_id.h"

namespace {

constexpr size_t kCacheSizeRecord = 184;
// ForEachBinding reads a binding as the object index at byte 0, the event at 2, a 32-bit cache
// offset at 4 and the data length at 8.
constexpr size_t kBindingSize = 12;
constexpr uint32_t kEvReadFailed = 105, kEvRefresh = 100, kEvFileReply = 111, kEvLoggerCleared = 102;
constexpr size_t kSysByteUserLevel = 438;
constexpr size_t kRecLoggerIndex = 92;

// Goes through memcpy so that p needs no alignment for T; the bytes are taken in the processor's
// own order.
template <typename T>
T Field(const uint8_t* p, size_t off) {
  T v;
  std::memcpy(&v, p + off, sizeof v);
  return v;
}

uint8_t* Cache() { return reinterpret_cast<uint8_t*>(PtrTable.slot[PPT_WORK_AREA_E6]); }
uint64_t CacheSize() { return Cache() ? RecordU32(kCacheSizeRecord) : 0; }

// Runs f with r as the current screen record, the previous one restored afterwards.
template <typename F>
void WithScr(ScrRec* r, F f) {
  // InitEnableCond finds its table through the current record, so object methods have to run
  // inside f. Putting the saved record back lets such runs nest.
  ScrRec* saved = GetCurScrRec();
  SetCurScrRec(r);
  f();
  SetCurScrRec(saved);
}

// Windows above the screen: the base screen lies under all of them.
int LayerOf(const ScrRec* r) {
  // With three windows open the base screen gets 3, the window at order index 0 gets 2 and the
  // last one 0. A window missing from the order list gets 0 too.
  const ScrOrderList& o = GetScrOrder();
  if (r->slot == 0) return o.count;
  const int p = FindScrOrderIndex(r->slot);
  return p < 0 ? 0 : o.count - p - 1;
}

// List 0 is the panel's own memory (see ScanLocalTriggers), so links run from 1 up to and
// including this value. The cap keeps that last index inside the list arrays.
size_t ListLinks() { return std::min<size_t>(EngineLinkCount, SCR_LINK_LISTS - 1); }

uint16_t ListCount(const uint8_t* counts, size_t link) { return counts ? Field<uint16_t>(counts, 2 * link) : 0; }

// The bound-object records of a single entry, each checked against the screen's objects and
// the cache before its data is handed on.
template <typename F>
void ForEachBinding(ScrRec* r, const RtTrigger& t, F f) {
  // valueEntry starts with two 16-bit values, the number of bindings and the index of the first.
  // With 2 and 5 the loop reads the records at bytes 60 and 72 of cacheBindings. A group yields
  // nothing here; TriggerGroup hands in its members one by one.
  if (t.kind != RT_TRIGGER_SINGLE || !t.valueEntry || !r->cacheBindings || !r->objs) return;
  const uint16_t n = Field<uint16_t>(t.valueEntry, 0), first = Field<uint16_t>(t.valueEntry, 2);
  uint8_t* cache = Cache();
  const uint64_t size = CacheSize();
  for (uint16_t k = 0; k < n; ++k) {
    const uint8_t* b = r->cacheBindings + kBindingSize * (size_t(first) + k);
    const uint16_t index = Field<uint16_t>(b, 0);
    const uint16_t event = Field<uint16_t>(b, 2);
    const uint32_t off = Field<uint32_t>(b, 4);
    const uint16_t len = Field<uint16_t>(b, 8);
    // The sum is taken in 64 bits so that an offset near the top of the 32-bit range cannot wrap
    // to a small one. A binding that fails is skipped and the others still run.
    if (index >= r->objCount || !cache || uint64_t(off) + len > size) continue;
    f(index, event, cache + off, len);
  }
}

// Every enabled link's off-screen reads are back: the leading records of both lists, a
// group's members in its place.
bool OffscreenReadsDone(const ScrRec* r) {
  // A live byte that is still set stands for a read not yet back; TriggerData clears it as the
  // data arrives. One such byte on an enabled link is enough for false.
  for (size_t n = 1; n <= ListLinks(); ++n) {
    if (!TestSysBit(unsigned(n))) continue;
    for (int l = 0; l < 2; ++l) {
      const RtTrigger* start = l == 0 ? r->listA[n] : r->listB[n];
      const uint16_t count = ListCount(l == 0 ? r->countsA : r->countsB, n);
      // Taking the smaller count keeps the loop inside the list even if the read count is larger.
      const uint16_t reads = std::min(count, ListCount(l == 0 ? r->readCountsA : r->readCountsB, n));
      for (uint16_t k = 0; start && k < reads; ++k) {
        const RtTrigger& t = start[k];
        if (t.kind == RT_TRIGGER_GROUP) {
          for (uint16_t g = 0; g < t.memberCount; ++g)
            if (std::atomic_ref<const uint8_t>(t.firstMember[g].live).load(std::memory_order_relaxed)) return false;
        } else if (std::atomic_ref<const uint8_t>(t.live).load(std::memory_order_relaxed)) {
          return false;
        }
      }
    }
  }
  return true;
}

// The object types that TriggerData tells about a failed read; other types get no event for it.
bool ShowsReadFailure(uint16_t type) { return (type >= 31 && type <= 34) || type == OBJ_MACRO_NUMERIC_ENTRY; }

// The status of a trigger read as a returned request completes it.
int Complete(RtTrigger* t) {
  // ExecObjAction works on a request slot, so a temporary one is filled from the trigger.
  // TriggerData takes a nonzero result as a good read; TriggerGroup ignores the result and calls
  // this for its effect.
  ReqSlot view{};
  view.msgId = t->kind;
  view.desc = t->projRec;
  // The link task may already be reading the next value into the record.
  view.st.status = std::atomic_ref<uint16_t>(t->status).load(std::memory_order_relaxed);
  view.st.screenSlot = t->slot;
  return ExecObjAction(&view, 0);
}

RtTrigger* TriggerAt(ScrRec* r, uint16_t t) {
  return r && r->triggers && t < r->triggerCount ? &r->triggers[t] : nullptr;
}

// A local single entry read into its cache room.
// The cache bytes from a single trigger's data to the end of the cache (0: none).
size_t CacheRoom(const RtTrigger& t) {
  const uint8_t* cache = Cache();
  // Data that lies before the cache is ruled out first, so the subtraction below cannot go
  // negative. Data at byte 900 of a 1000-byte cache leaves 100 bytes, data at or past the end
  // leaves 0.
  if (t.kind != RT_TRIGGER_SINGLE || !cache || !t.cacheData || t.cacheData < cache) return 0;
  const uint64_t at = uint64_t(t.cacheData - cache), size = CacheSize();
  return at < size ? size_t(size - at) : 0;
}

// The status goes straight into the trigger record, where Complete picks it up when the caller
// passes the record to TriggerData. Callers do that only on true, so any other result than 1
// leaves the objects alone.
bool ReadLocal(ScrRec* r, RtTrigger& t) {
  const size_t room = CacheRoom(t);
  if (!room || !t.projRec) return false;
  LocalReq q{t.projRec, t.cacheData, room, &t.status, r->number};
  return ReadLocalDevice(q) == 1;
}

bool Releasable(const ScrRec* r) { return r && r->number && r->area && !r->triggersReleased; }

}  // namespace

// ---- Trigger data ---------------------------------------------------------------------------
void TriggerData(RtTrigger* t) {
  // A reply can come in after its screen was released. OpenSysWindow has marked the record
  // detached by then, and it is dropped here. The range test must come before the slot is used for
  // the lookup.
  if (!t || t->slot == RT_TRIGGER_DETACHED || t->slot >= SCR_REC_COUNT || !t->projRec) return;
  ScrRec* r = GetScrRecBySlot(t->slot);
  if (!r->number || !r->config) return;
  const bool offscreen = t->slot == SCR_OFFSCREEN_SLOT;
  const unsigned link = t->projRec[dad::kLink];
  if (Complete(t)) {
    bool allDone = false;
    // The byte is cleared before the check because OffscreenReadsDone looks at this record as
    // well. A second reply for the same record finds 0 and so cannot report the end again.
    if (offscreen && link != 0) {
      std::atomic_ref<uint8_t> pending(t->live);
      if (pending.load(std::memory_order_relaxed)) {
        pending.store(0, std::memory_order_relaxed);
        allDone = OffscreenReadsDone(r);
      }
    }
    const int layer = offscreen ? 0 : LayerOf(r);
    WithScr(r, [&] {
      ForEachBinding(r, *t, [&](uint16_t index, uint16_t event, const uint8_t* data, uint16_t len) {
        ObjEntry& e = r->objs[index];
        const int32_t kind = ObjNotify(e.type, e.config, e.state, event, data, len);
        if (!offscreen) ApplyRedrawKind(kind, index, &e, layer);
      });
    });
    // Comes after the notifications, so the objects already hold the last value when the end is
    // reported.
    if (allDone) ReportOffscreenRenderDone();
    return;
  }
  // A failed read closes the off-screen screen as a whole, without telling its objects.
  if (offscreen) {
    CloseOffscreenScr();
    return;
  }
  const int layer = LayerOf(r);
  WithScr(r, [&] {
    ForEachBinding(r, *t, [&](uint16_t index, uint16_t event, const uint8_t* data, uint16_t len) {
      ObjEntry& e = r->objs[index];
      // A visible screen stays open on a failed read. Only bindings with event 1 pass it on, so an
      // object bound to several values hears of the failure through that one.
      if (event != 1 || !ShowsReadFailure(e.type)) return;
      ApplyRedrawKind(ObjNotify(e.type, e.config, e.state, kEvReadFailed, data, len), index, &e, layer);
    });
  });
}

void TriggerGroup(RtTrigger* g) {
  if (!g || g->slot == RT_TRIGGER_DETACHED || !g->firstMember) return;
  // A group that failed carries no usable member data, so a single member is completed for its
  // status and no object is notified.
  if (g->status != 0) {
    if (g->singleIndex < g->memberCount) Complete(&g->firstMember[g->singleIndex]);
    return;
  }
  for (uint16_t k = 0; k < g->memberCount; ++k) TriggerData(&g->firstMember[k]);
}

// Objects are notified only for records whose local read returned true, which keeps a pass over
// unchanged lists short of any redraw.
void ScanLocalTriggers(ScrRec* r) {
  if (!r || !r->number || !r->area || r->triggersReleased) return;
  for (int l = 0; l < 2; ++l) {
    RtTrigger* start = l == 0 ? r->listA[0] : r->listB[0];
    const uint16_t count = ListCount(l == 0 ? r->countsA : r->countsB, 0);
    for (uint16_t k = 0; start && k < count; ++k)
      if (ReadLocal(r, start[k])) TriggerData(&start[k]);
  }
}

// Asks for a fresh read and returns what SendLinkRequest gives; the objects change when the reply
// reaches TriggerData. A bad index or a released screen gives 0.
int ReReadScrTrigger(ScrRec* r, uint16_t t) {
  RtTrigger* e = TriggerAt(r, t);
  return e && !r->triggersReleased ? SendLinkRequest(e, CacheRoom(*e)) : 0;
}

// Unlike ReReadScrTrigger this reads the panel's own memory and notifies the objects before it
// returns.
void ReadScrTriggerNow(ScrRec* r, uint16_t t) {
  RtTrigger* e = TriggerAt(r, t);
  if (e && !r->triggersReleased && ReadLocal(r, *e)) TriggerData(e);
}

// ---- Release --------------------------------------------------------------------------------
// Only the links that hold lists get a record and only those are counted, whatever the
// configuration's count of links to release says: the area is freed once, after the last.
int OpenSysWindow(ScrRec* r) {
  if (!Releasable(r)) return 0;
  int posted = 0;
  // If links 1 and 3 hold lists, the counter goes to 1 and then 2, two records are posted and 2 is
  // returned. Link 2 gets none, so nothing waits for an answer from it.
  for (size_t n = 1; n <= ListLinks(); ++n) {
    const bool has = ListCount(r->countsA, n) || ListCount(r->countsB, n);
    if (!has || posted >= r->releaseRoom) continue;
    TriggerReleaseRec& rec = r->releaseRecs[posted];
    rec = TriggerReleaseRec{MSG_RELEASE_SHARED, r->releaseCounter, r->area, r->area, r->slot, r->number};
    // Counted before the post: a link task may send the record back at once.
    *r->releaseCounter = uint32_t(posted + 1);
    PostMsgMustSucceedV2(1, LinkTaskOf(unsigned(n)), &rec, 50);
    ++posted;
    // From here on a read that still comes back for this link is refused by the slot test in
    // TriggerData.
    for (int l = 0; l < 2; ++l) {
      RtTrigger* start = l == 0 ? r->listA[n] : r->listB[n];
      const uint16_t count = ListCount(l == 0 ? r->countsA : r->countsB, n);
      for (uint16_t k = 0; start && k < count; ++k)
        std::atomic_ref<uint8_t>(start[k].slot).store(RT_TRIGGER_DETACHED, std::memory_order_relaxed);
    }
  }
  // Set even when nothing was posted: it stops later scans and re-reads, and a second call returns
  // 0 instead of posting again.
  r->triggersReleased = 1;
  return posted;
}

int OpenSysWindow() { return OpenSysWindow(GetTopScr()); }
int DetachScrTriggers(ScrRec* r) { return OpenSysWindow(r); }

// ---- Refresh and file replies ---------------------------------------------------------------
void RefreshAllObjs() {
  auto refresh = [](ScrRec* r) {
    if (!r || !r->number || !r->objs) return;
    const int layer = LayerOf(r);
    WithScr(r, [&] {
      for (uint32_t i = 0; i < r->objCount; ++i) {
        ObjEntry& e = r->objs[i];
        const int32_t kind = ObjNotify(e.type, e.config, e.state, kEvRefresh, nullptr, 0);
        // Other kinds returned for a refresh are dropped, whereas TriggerData hands each kind to
        // ApplyRedrawKind.
        if (kind >= 2 && kind <= 4) ApplyRedrawKind(kind, int(i), &e, layer);
      }
    });
  };
  // The base screen goes first and the windows follow in their order, so windows are drawn after
  // what lies under them.
  refresh(GetScrRecBySlot(0));
  const ScrOrderList& o = GetScrOrder();
  for (int p = 0; p < o.count; ++p) refresh(GetScrRecBySlot(o.slot[p]));
}

void NotifyObjFileReply(ScrRec* r, uint16_t index, uintptr_t argument) {
  if (!r || !r->number || !r->objs || index >= r->objCount) return;
  WithScr(r, [&] {
    ObjEntry& e = r->objs[index];
    // The argument travels as the pointer value itself, not as the address of a buffer.
    const int32_t kind = ObjNotify(e.type, e.config, e.state, kEvFileReply, reinterpret_cast<const void*>(argument), 4);
    ApplyRedrawKind(kind, index, &e, LayerOf(r));
    if (e.type != OBJ_PICTURE_VIEWER) return;
    // Both bars the viewer's state names are redrawn once they are set again.
    if (ObjSyncScrollBar(e) < 0) return;
    uint16_t bars[2];
    PictureViewerBars(e.state, &bars[0], &bars[1]);
    for (uint16_t b : bars)
      if (b < r->objCount) DrawObj(r, b, 0x1100F);
  });
}

void ClearLoggerView(unsigned n) {
  const uint32_t count = DlConfiguredCount();
  // The index table is read one byte per logger, so n has to stay below 256 as well as below the
  // configured count.
  if (n >= count || n >= 256) return;
  const uint8_t index = RecordU8(kRecLoggerIndex + n);
  if (index >= count) return;
  ResetDlState(index);
  // The state is reset by the mapped index, but the objects are told the number n.
  BroadcastObjUpdate(static_cast<uint16_t>(n), kEvLoggerCleared);
}

// ---- Enable conditions ----------------------------------------------------------------------
namespace {
constexpr uint8_t kCondInterlock = 0x01, kCondUserLevel = 0x02;

uint8_t UserLevel() { return static_cast<uint8_t>(ReadSysWord(kSysByteUserLevel / 2)); }

// The enabled byte from the mask; true when it changed.
bool Recompute(EnableState* s) {
  const uint8_t before = s->enabled;
  // The mask must equal the required bits exactly. With rec[0] = 3, a met user level alone gives
  // mask 2 and the object stays disabled; without a record it is disabled too.
  s->enabled = s->rec && s->mask == s->rec[0] ? 1 : 0;
  return s->enabled != before;
}
}  // namespace

void InitEnableCond(uint16_t index, EnableState* s) {
  if (!s) return;
  const ScrRec* r = GetCurScrRec();
  s->rec = nullptr;
  // The record must lie in the project: the index comes from an object's configuration.
  const kq3::LeView body = CurrentProjectMem().Body();
  // The multiplication is done in 64 bits and all 8 bytes must fit in the project body. Otherwise
  // rec stays null and the update functions do nothing.
  if (r && r->recs8 && body.data() && r->recs8 >= body.data() &&
      body.Has(uint64_t(r->recs8 - body.data()) + 8ull * index, 8))
    s->rec = r->recs8 + 8 * size_t(index);
  s->mask = 0;
  // The interlock bit starts unmet, so an object that needs it stays disabled until
  // UpdateWordState sees its first data.
  if (s->rec && (s->rec[0] & kCondUserLevel) && UserLevel() >= s->rec[2]) s->mask |= kCondUserLevel;
  s->enabled = 0;
  Recompute(s);
}

int UpdateWordState(EnableState* s, const void* data, uint32_t size) {
  if (!s || !s->rec || !data || size == 0) return 0;
  const auto* d = static_cast<const uint8_t*>(data);
  // rec[3] chooses between testing bit rec[4] and comparing the whole first byte. With rec[3] = 0
  // and rec[1] = 5, a first byte of 5 meets the condition.
  const int value = s->rec[3] ? TestDataBit(d, size, s->rec[4]) : d[0];
  if (value == s->rec[1])
    s->mask |= kCondInterlock;
  else
    s->mask &= static_cast<uint8_t>(~kCondInterlock);
  // Reports a change of the enabled byte, not of the mask. If the user level is also required but
  // unmet, the mask may go from 0 to 1 and the result is still 0.
  return Recompute(s) ? 1 : 0;
}

int UpdateBitState(EnableState* s) {
  if (!s || !s->rec || !(s->rec[0] & kCondUserLevel)) return 0;
  if (UserLevel() >= s->rec[2])
    s->mask |= kCondUserLevel;
  else
    s->mask &= static_cast<uint8_t>(~kCondUserLevel);
  return Recompute(s) ? 1 : 0;
}

// ---- PanelTask's seam -----------------------------------------------------------------------
namespace {
intptr_t Serve(PanelSeam which, void* rec, intptr_t a, intptr_t, intptr_t) {
  switch (which) {
    case PS_TRIGGER_DATA: TriggerData(static_cast<RtTrigger*>(rec)); return 0;
    case PS_TRIGGER_GROUP: TriggerGroup(static_cast<RtTrigger*>(rec)); return 0;
    case PS_SCAN_SCR_TRIGGERS:
      // The base screen is left out until the panel has started; windows have no such wait.
      if (a == 0 && !Panel().started) return 0;
      ScanLocalTriggers(GetScrRecBySlot(static_cast<int>(a)));
      return 0;
    case PS_REFRESH_BASE_SCR: RefreshAllObjs(); return 0;
    case PS_RELEASE_TOP_WINDOW: return OpenSysWindow(GetScrRecBySlot(static_cast<int>(a)));
    default: return 0;
  }
}
}  // namespace

void InstallTriggerSeams() {
  // One function serves all five seams, so a seam added to this list needs its own case in Serve,
  // or it just returns 0.
  for (PanelSeam s : {PS_TRIGGER_DATA, PS_TRIGGER_GROUP, PS_SCAN_SCR_TRIGGERS, PS_REFRESH_BASE_SCR, PS_RELEASE_TOP_WINDOW})
    SetPanelSeam(s, Serve);
}
