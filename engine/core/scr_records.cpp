// Screen records: finding a screen's configuration, preparing a slot from it (addresses of
// its tables, the run-time area, the run-time trigger records, the trigger lists for the link
// tasks, the objects), and the queries on open screens.
#include "engine/core/scr_records.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/list_popup.h"
#include "engine/core/main_task.h"
#include "engine/core/msg_post.h"
#include "engine/core/neighbours.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/project_tables.h"
#include "msg_id.h"

namespace {

ScrRec recs[SCR_REC_COUNT];
ScrOrderList order{};
ObjPopupOpener opener{};
uint8_t popupCfg[SCR_CONFIG_SIZE];  // the list pop-up's configuration (one pop-up at a time)

TriggerListReq listReqs[SCR_LINK_LISTS];
// Trigger-list requests taken from the pool while the module-level one was still out.
constexpr int kPoolReqMax = SCR_LINK_LISTS;
TriggerListReq* poolReqs[kPoolReqMax];

constexpr uint32_t kReqWaits = 20, kReqWaitMs = 30;
constexpr size_t kCacheSizeRecord = 184;

template <typename T>
T Get(const uint8_t* p, size_t off) {
  T v;
  std::memcpy(&v, p + off, sizeof v);
  return v;
}

const uint8_t* ImageBase() { return reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_IMAGE_BASE]); }

// The project data from the image base, as the screens' offsets count.
struct ProjectSpan {
  const uint8_t* base = nullptr;
  uint64_t size = 0;
  ProjectSpan() {
    const kq3::LeView body = CurrentProjectMem().Body();
    base = ImageBase();
    if (base && body.data() && base >= body.data() && uint64_t(base - body.data()) <= body.size())
      size = body.size() - uint64_t(base - body.data());
    else
      base = nullptr;
  }
  // Address of n bytes at off, null when they do not lie in the project.
  const uint8_t* At(uint64_t off, uint64_t n) const { return base && off <= size && n <= size - off ? base + off : nullptr; }
};

// A screen table: a 32-bit count, then the 268-byte records.
const uint8_t* SearchTable(size_t slot, uint16_t scr) {
  const auto* table = reinterpret_cast<const uint8_t*>(PtrTable.slot[slot]);
  if (!table) return nullptr;
  const kq3::LeView body = CurrentProjectMem().Body();
  if (table < body.data()) return nullptr;
  const uint64_t at = uint64_t(table - body.data());
  const uint32_t n = body.U32(at).value_or(0);
  if (!body.Has(at + 4, uint64_t(n) * SCR_CONFIG_SIZE)) return nullptr;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* rec = table + 4 + size_t(i) * SCR_CONFIG_SIZE;
    if (ScrCfg(rec).U16<scfg::kNumber>() == scr) return rec;
  }
  return nullptr;
}

// The number whose record a screen shares (the alarm pop-ups), or the number itself.
uint16_t SharedNumber(uint16_t scr) {
  if (scr >= 8022 && scr <= 8028) return 8021;
  if (scr >= 8122 && scr <= 8128) return 8121;
  return scr;
}

const uint8_t* LookUp(uint16_t scr) {
  if (scr == 0) return nullptr;
  if (scr < 8001) return SearchTable(PPT_SCREEN_TABLE, scr);
  return SearchTable(PPT_SYS_SCREEN_TABLE, SharedNumber(scr));
}

template <typename T>
void Put(uint8_t* p, size_t off, T v) {
  std::memcpy(p + off, &v, sizeof v);
}

// The list pop-up placed under (or over) the drop box of its opener.
const uint8_t* BuildPopupCfg(const uint8_t* found) {
  const uint16_t kept = Get<uint16_t>(popupCfg, scfg::kObjCount);
  std::memcpy(popupCfg, found, SCR_CONFIG_SIZE);
  Put<uint16_t>(popupCfg, scfg::kObjCount, kept);
  const uint8_t* o = opener.config;
  const ProjectSpan span;
  if (!o || !span.base || o < span.base || !span.At(uint64_t(o - span.base), 72)) return popupCfg;
  const int32_t dl = Get<int32_t>(o, 20), dt = Get<int32_t>(o, 24), dr = Get<int32_t>(o, 28), db = Get<int32_t>(o, 32);
  const int32_t top = Get<int32_t>(o, 8), bottom = Get<int32_t>(o, 16);
  int32_t w = dr - dl - 1, h = bottom - db - 2;
  if (opener.type == OBJ_OPTION_LIST) {
    if (o[57] != 2) h = dt - top - 2;
    if (Get<uint16_t>(o, 68) & (1u << 12)) {
      const uint8_t* size = span.At(uint64_t(o - span.base) + Get<uint16_t>(o, 58), 72);
      if (size) {
        w = Get<int32_t>(size, 64) - Get<int32_t>(size, 56) + 1;
        h = Get<int32_t>(size, 68) - Get<int32_t>(size, 60) + 1;
      }
    }
  }
  Put<int32_t>(popupCfg, scfg::kPosX, dl + opener.originX + 1);
  Put<int32_t>(popupCfg, scfg::kPosY, db + opener.originY + 2);
  Put<uint16_t>(popupCfg, scfg::kWidth, static_cast<uint16_t>(w));
  Put<uint16_t>(popupCfg, scfg::kHeight, static_cast<uint16_t>(h));
  return popupCfg;
}

bool IsChild(const ScrRec& r) { return (r.openKind & OPEN_KIND_MASK) == OPEN_KIND_CHILD; }

ScrRec* TopWindow() { return order.count > 0 ? &recs[order.slot[order.count - 1]] : nullptr; }

}  // namespace

ScrOrderList& GetScrOrder() { return order; }
ScrRec* GetScrRecBySlot(int slot) { return slot >= 0 && slot < SCR_REC_COUNT ? &recs[slot] : nullptr; }
ObjPopupOpener& PopupOpener() { return opener; }

void ForgetScrRecs() {
  for (int s = 0; s < SCR_REC_COUNT; ++s) {
    recs[s] = ScrRec{};
    recs[s].slot = static_cast<uint8_t>(s);
  }
  order = ScrOrderList{};
  opener = ObjPopupOpener{};
  std::memset(popupCfg, 0, sizeof popupCfg);
  for (TriggerListReq& q : listReqs) q = TriggerListReq{};
  for (TriggerListReq*& p : poolReqs) p = nullptr;
}

void ResetScrRecs() {
  for (ScrRec& r : recs) FreeScrConfigCopy(r.config);
  for (TriggerListReq* p : poolReqs)
    if (p && KernelServices.freeMem) KernelServices.freeMem(p);
  ForgetScrRecs();
}

const uint8_t* FindScrConfig(uint16_t scr) {
  const uint8_t* found = LookUp(scr);
  if (!found) return nullptr;
  if (SharedNumber(scr) != scr) {
    auto* copy = KernelServices.getMem ? static_cast<uint8_t*>(KernelServices.getMem(SCR_CONFIG_SIZE)) : nullptr;
    if (!copy) return nullptr;
    std::memcpy(copy, found, SCR_CONFIG_SIZE);
    Put<uint16_t>(copy, scfg::kNumber, scr);
    copy[scfg::kFlags] |= scfg::kFlagHeapCopy;
    return copy;
  }
  if (scr == 8013 || scr == 8113) return BuildPopupCfg(found);
  return found;
}

const uint8_t* FindScrConfigForQuery(uint16_t scr) {
  if (const ScrRec* r = FindOpenScr(scr); r && r->number == scr && r->config) return r->config;
  return LookUp(scr);
}

void FreeScrConfigCopy(const uint8_t* cfg) {
  if (cfg && (cfg[scfg::kFlags] & scfg::kFlagHeapCopy) && cfg != popupCfg && KernelServices.freeMem)
    KernelServices.freeMem(const_cast<uint8_t*>(cfg));
}

// ---- Preparing a slot ---------------------------------------------------------------------------
namespace {

struct ListPlan {
  const uint8_t* recs = nullptr;  // the link's project records
  uint16_t count = 0;
  uint32_t first = 0;  // index of its first run-time record
};

struct SlotPlan {
  const uint8_t* objList = nullptr;
  uint16_t objCount = 0;
  uint32_t areaSize = 0;
  ListPlan lists[2][SCR_LINK_LISTS];
  uint32_t triggers = 0;
  size_t popupStatesAt = 0;  // the list pop-up's object states, behind the project's area
};

void Refuse(uint16_t scr, const char16_t* what) {
  std::u16string line = u"Screen ";
  for (char ch : std::to_string(scr)) line += static_cast<char16_t>(ch);
  line += u": ";
  line += what;
  line += u" lies outside the project; the screen is not prepared.";
  WriteEngineRunLog(line.c_str());
}

constexpr size_t AlignUp(size_t v, size_t a) { return (v + a - 1) / a * a; }

// Every offset and count the preparation follows, checked before anything is built.
bool PlanSlot(ScrRec& r, const ProjectSpan& span, SlotPlan& plan) {
  const ScrCfg c(r.config);
  const uint16_t scr = r.number;
  auto table = [&](uint32_t off, uint64_t n, uint8_t*& out, const char16_t* what) {
    const uint8_t* p = span.At(off, n);
    if (!p) Refuse(scr, what);
    out = const_cast<uint8_t*>(p);
    return p != nullptr;
  };
  const size_t links = std::min<size_t>(EngineLinkCount, SCR_LINK_LISTS - 1);
  const uint64_t perLink16 = 2 * (links + 1), perLink32 = 4 * (links + 1);
  uint8_t* countsA = nullptr, *countsB = nullptr, *readsA = nullptr, *readsB = nullptr, *offsA = nullptr,
          *offsB = nullptr, *objList = nullptr;
  if (!table(c.U32<scfg::kTrigValues>(), 0, r.trigValues, u"its trigger value table") ||
      !table(c.U32<scfg::kCacheBindings>(), 0, r.cacheBindings, u"its cache bindings") ||
      !table(c.U32<scfg::kRecs8>(), 0, r.recs8, u"its 8-byte record table") ||
      !table(c.U32<scfg::kCondRecs>(), 0, r.condRecs, u"its condition records") ||
      !table(c.U32<scfg::kTimerList>(), 2ull * c.U16<scfg::kTimerCount>(), r.timerObjs, u"its timer-object list") ||
      !table(c.U32<scfg::kBindings>(), 4ull * c.U16<scfg::kBindingCount>(), r.eventBindings, u"its event bindings") ||
      !table(c.U32<scfg::kAlarmList>(), 2ull * c.U16<scfg::kAlarmCount>(), r.alarmObjs, u"its alarm-object list") ||
      !table(c.U32<scfg::kRecs12>(), 0, r.recs12, u"its 12-byte record table") ||
      !table(c.U32<scfg::kDevAddrDescs>(), 0, r.devAddrDescs, u"its device address table") ||
      !table(c.U32<scfg::kDescTrigIndex>(), 0, r.descTrigIndex, u"its descriptor trigger index") ||
      !table(c.U32<scfg::kCountsA>(), perLink16, countsA, u"its list A counts") ||
      !table(c.U32<scfg::kCountsB>(), perLink16, countsB, u"its list B counts") ||
      !table(c.U32<scfg::kReadCountsA>(), perLink16, readsA, u"its list A read counts") ||
      !table(c.U32<scfg::kReadCountsB>(), perLink16, readsB, u"its list B read counts") ||
      !table(c.U32<scfg::kOffsetsA>(), perLink32, offsA, u"its list A offsets") ||
      !table(c.U32<scfg::kOffsetsB>(), perLink32, offsB, u"its list B offsets") ||
      !table(c.U32<scfg::kObjList>(), uint64_t(PROJECT_OBJ_ENTRY_SIZE) * c.U16<scfg::kObjCount>(), objList,
             u"its object list"))
    return false;
  r.hotkeys = nullptr;
  if (const uint16_t n = c.U16<scfg::kHotkeyCount>()) {
    uint8_t* keys = nullptr;
    if (!table(c.U32<scfg::kHotkeyList>(), 4ull * n, keys, u"its hotkey table")) return false;
    r.hotkeys = keys;
  }
  r.countsA = countsA, r.countsB = countsB, r.readCountsA = readsA, r.readCountsB = readsB;
  r.offsetsA = offsA, r.offsetsB = offsB;
  plan.objList = objList;
  plan.objCount = r.number == 8013 ? 0 : c.U16<scfg::kObjCount>();
  plan.areaSize = c.U32<scfg::kAreaSize>();
  if (c.U32<scfg::kRtObjList>() > plan.areaSize || c.U32<scfg::kRtTriggers>() > plan.areaSize) {
    Refuse(scr, u"its run-time list offset");
    return false;
  }
  for (uint16_t i = 0; i < plan.objCount; ++i) {
    const uint8_t* e = objList + PROJECT_OBJ_ENTRY_SIZE * i;
    if (!span.At(Get<uint32_t>(e, 4), 20) || Get<uint32_t>(e, 8) >= plan.areaSize) {
      Refuse(scr, u"an object's configuration or state");
      return false;
    }
  }
  // Each type's state as the engine keeps it may be larger than the room the project left.
  for (uint16_t i = 0; i < plan.objCount; ++i) {
    const uint8_t* e = objList + PROJECT_OBJ_ENTRY_SIZE * i;
    const uint64_t end = uint64_t(Get<uint32_t>(e, 8)) + ObjStateSize(Get<uint16_t>(e, 0));
    if (end > plan.areaSize) plan.areaSize = uint32_t(end);
  }
  if (r.number == 8013) {
    plan.popupStatesAt = AlignUp(plan.areaSize, alignof(std::max_align_t));
    plan.areaSize = uint32_t(plan.popupStatesAt + ListPopupStateRoom(opener.type));
  }
  const uint8_t* cache = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_WORK_AREA_E6]);
  const uint64_t cacheSize = cache ? RecordU32(kCacheSizeRecord) : 0;
  for (int l = 0; l < 2; ++l) {
    const uint8_t* counts = l == 0 ? countsA : countsB;
    const uint8_t* reads = l == 0 ? readsA : readsB;
    const uint8_t* offs = l == 0 ? offsA : offsB;
    for (size_t n = 0; n <= links; ++n) {
      ListPlan& lp = plan.lists[l][n];
      lp.count = Get<uint16_t>(counts, 2 * n);
      lp.first = plan.triggers;
      if (Get<uint16_t>(reads, 2 * n) > lp.count) {
        Refuse(scr, u"a trigger read count");
        return false;
      }
      if (lp.count == 0) continue;
      lp.recs = span.At(Get<uint32_t>(offs, 4 * n), uint64_t(TRIGGER_REC_SIZE) * lp.count);
      if (!lp.recs) {
        Refuse(scr, u"a trigger list");
        return false;
      }
      for (uint16_t k = 0; k < lp.count; ++k) {
        const TriggerRecCfg t(lp.recs + TRIGGER_REC_SIZE * k);
        const bool ok = t.IsGroup()
                            ? uint64_t(t.FirstMember()) + t.MemberCount() <= lp.count
                            : t.CacheOffset() < cacheSize &&
                                  span.At(uint64_t(r.trigValues - span.base) + 4ull * t.ValueIndex(), 4) != nullptr;
        if (ok && !t.IsGroup()) {
          const uint8_t* v = r.trigValues + 4ull * t.ValueIndex();
          const uint64_t run = uint64_t(r.cacheBindings - span.base) + 12ull * Get<uint16_t>(v, 2);
          if (!span.At(run, 12ull * Get<uint16_t>(v, 0))) {
            Refuse(scr, u"a trigger's cache bindings");
            return false;
          }
        }
        if (!ok) {
          Refuse(scr, u"a trigger record's member, cache or value");
          return false;
        }
      }
      plan.triggers += lp.count;
    }
  }
  return true;
}

}  // namespace

int InitScrSlot(int slot) {
  ScrRec* r = GetScrRecBySlot(slot);
  if (!r || !r->config) return 0;
  static uint32_t serial = 0;
  r->openSerial = ++serial;
  r->inputState = 0;
  const ProjectSpan span;
  static SlotPlan plan;  // large; PanelTask's thread only
  plan = SlotPlan{};
  ScrRec keep = *r;
  if (!span.base || !PlanSlot(*r, span, plan)) {
    *r = keep;
    return 0;
  }
  const ScrCfg c(r->config);
  // The run-time area as the project sizes it, then the engine's own object entries and
  // trigger records (native records, larger than the ones the project leaves room for).
  const size_t areaBytes = AlignUp(plan.areaSize, alignof(std::max_align_t));
  const size_t objBytes = AlignUp(sizeof(ObjEntry) * plan.objCount, alignof(std::max_align_t));
  // Room for the release records of the links that read something (one each).
  uint16_t releaseRoom = 0;
  for (size_t n = 1; n < SCR_LINK_LISTS; ++n)
    if (plan.lists[0][n].count || plan.lists[1][n].count) ++releaseRoom;
  const size_t trigBytes = AlignUp(sizeof(RtTrigger) * plan.triggers, alignof(std::max_align_t));
  const size_t releaseBytes =
      releaseRoom ? alignof(std::max_align_t) + sizeof(TriggerReleaseRec) * releaseRoom : 0;
  const size_t total = areaBytes + objBytes + trigBytes + releaseBytes;
  uint8_t* block = nullptr;
  if (total) {
    block = KernelServices.getMem ? static_cast<uint8_t*>(KernelServices.getMem(total)) : nullptr;
    if (!block) {
      *r = keep;
      WriteEngineRunLog(u"The memory pool has no room for a screen's run-time area; the screen is not prepared.");
      return 0;
    }
    std::memset(block, 0, total);
  }
  r->area = block;
  r->areaBytes = block ? areaBytes : 0;
  r->objs = plan.objCount ? reinterpret_cast<ObjEntry*>(block + areaBytes) : nullptr;
  r->objCount = plan.objCount;
  r->triggerCount = plan.triggers;
  auto* triggers = plan.triggers ? reinterpret_cast<RtTrigger*>(block + areaBytes + objBytes) : nullptr;
  r->triggers = triggers;
  r->releaseRoom = releaseRoom;
  r->releaseCounter = releaseRoom ? reinterpret_cast<uint32_t*>(block + areaBytes + objBytes + trigBytes) : nullptr;
  r->releaseRecs = releaseRoom ? reinterpret_cast<TriggerReleaseRec*>(block + areaBytes + objBytes + trigBytes +
                                                                      alignof(std::max_align_t))
                               : nullptr;
  r->triggersReleased = 0;
  r->macroBlock = const_cast<uint8_t*>(span.base) + c.U32<scfg::kMacroBlock>();
  r->macroAddr = r->macroBlock + c.U32<scfg::kMacroOffset>();

  // Run-time trigger records, per link: list A, then list B.
  auto* cache = reinterpret_cast<uint8_t*>(PtrTable.slot[PPT_WORK_AREA_E6]);
  std::fill(std::begin(r->listA), std::end(r->listA), nullptr);
  std::fill(std::begin(r->listB), std::end(r->listB), nullptr);
  const size_t links = std::min<size_t>(EngineLinkCount, SCR_LINK_LISTS - 1);
  for (int l = 0; l < 2; ++l)
    for (size_t n = 0; n <= links; ++n) {
      const ListPlan& lp = plan.lists[l][n];
      RtTrigger* start = triggers ? triggers + lp.first : nullptr;
      (l == 0 ? r->listA : r->listB)[n] = start;
      for (uint16_t k = 0; k < lp.count; ++k) {
        const uint8_t* pr = lp.recs + TRIGGER_REC_SIZE * k;
        const TriggerRecCfg t(pr);
        RtTrigger& rt = start[k];
        rt.projRec = pr;
        if (t.IsGroup()) {
          rt.kind = RT_TRIGGER_GROUP;
          rt.firstMember = start + t.FirstMember();
          rt.memberCount = t.MemberCount();
        } else {
          rt.kind = RT_TRIGGER_SINGLE;
          rt.cacheData = cache + t.CacheOffset();
          rt.valueEntry = r->trigValues + 4ull * t.ValueIndex();
        }
        rt.slot = r->slot;
        rt.live = 1;
      }
    }

  const int posted = PostScrTriggerLists(r);
  SetCurScrRec(r);
  if (r->number == 8013)
    Put<uint16_t>(popupCfg, scfg::kObjCount, BuildListPopup(*r, plan.popupStatesAt));
  else
    InitScrObjs();
  if (r->number == 8016 || r->number == 8029) TieSysOptionList(r);
  if (c.U8<scfg::kCacheMode>() != 0 && slot != SCR_OFFSCREEN_SLOT) NotifyFromLinkCache(r);
  if (!posted && slot == SCR_OFFSCREEN_SLOT) ReportOffscreenRenderDone();
  return 1;
}

// ---- Trigger lists for the link tasks ---------------------------------------------------------
TriggerListReq* TriggerListRequest(int link) {
  return link >= 1 && link < SCR_LINK_LISTS ? &listReqs[link] : nullptr;
}

int PostScrTriggerLists(ScrRec* r) {
  if (!r || !r->config || !r->readCountsA || !r->readCountsB) return 0;
  PanelTaskState& p = Panel();
  for (uint32_t i = 0; i < kReqWaits && p.outstandingReqs > 0; ++i) {
    PostSleep(kReqWaitMs);
    if (CollectPendingMsgs(0, -1, nullptr, 0) < 0) break;  // stopping: the links may never answer
  }
  const ScrCfg c(r->config);
  const size_t links = std::min<size_t>(EngineLinkCount, SCR_LINK_LISTS - 1);
  int posted = 0;
  for (size_t n = 1; n <= links; ++n) {
    const uint16_t a = Get<uint16_t>(r->readCountsA, 2 * n), b = Get<uint16_t>(r->readCountsB, 2 * n);
    if (a == 0 && b == 0) continue;
    TriggerListReq* q = &listReqs[n];
    // A request a link task still holds is never filled again: the new lists go in a pool
    // record that the MSG_ACK handler frees.
    if (std::atomic_ref<uint8_t>(q->inFlight).load(std::memory_order_acquire)) {
      int free = -1;
      for (int k = 0; k < kPoolReqMax && free < 0; ++k)
        if (!poolReqs[k]) free = k;
      q = free >= 0 && KernelServices.getMem ? static_cast<TriggerListReq*>(KernelServices.getMem(sizeof *q)) : nullptr;
      if (!q) {
        WriteEngineRunLog(u"No record for a screen's trigger lists: the link does not read them.");
        continue;
      }
      poolReqs[free] = q;
    }
    *q = TriggerListReq{MSG_ACK, r->listA[n], r->listB[n], a, b, r->slot, c.U8<scfg::kReadMode>(), 1};
    PostMsgMustSucceedV2(1, LINK_TASK_ID_BASE - 1 + static_cast<int>(n), q, 50);
    ++p.outstandingReqs;
    posted = 1;
  }
  return posted;
}

void OnTriggerListAck(void* rec) {
  for (TriggerListReq& q : listReqs)
    if (&q == rec) {
      std::atomic_ref<uint8_t>(q.inFlight).store(0, std::memory_order_release);
      return;
    }
  for (TriggerListReq*& q : poolReqs)
    if (q && q == rec) {
      if (KernelServices.freeMem) KernelServices.freeMem(q);
      q = nullptr;
      return;
    }
}

// ---- Queries ------------------------------------------------------------------------------------
int IsScrOpen(uint16_t scr) {
  for (int s = 1; s <= SCR_WINDOW_SLOTS; ++s)
    if (scr != 0 && recs[s].number == scr && !IsChild(recs[s])) return 1;
  return 0;
}

int IsScrOpenOrBase(uint16_t scr) { return scr != 0 && recs[0].number == scr ? 1 : IsScrOpen(scr); }

ScrRec* FindOpenScr(uint16_t scr) {
  if (scr == 0) return nullptr;
  for (int p = 0; p < order.count; ++p)
    if (recs[order.slot[p]].number == scr) return &recs[order.slot[p]];
  return recs[0].number == scr ? &recs[0] : nullptr;
}

ScrRec* FindChildScr(uint16_t scr, const ScrRec* owner) {
  for (int p = 0; p < order.count; ++p) {
    ScrRec& w = recs[order.slot[p]];
    if (w.number == scr && w.owner == owner) return &w;
  }
  return &recs[0];
}

ScrRec* GetTopScr() {
  if (ScrRec* w = TopWindow()) return w;
  return recs[0].number ? &recs[0] : nullptr;
}

uint16_t GetTopScrNumber() {
  if (ScrRec* w = TopWindow()) return IsChild(*w) && w->owner ? w->owner->number : w->number;
  return recs[0].number;
}

int IsTopSlot(int slot) {
  if (order.count == 0) return slot == 0 ? 1 : 0;
  return order.slot[order.count - 1] == slot ? 1 : 0;
}

int IsOwnerOfTopChild(const ScrRec* r) {
  const ScrRec* w = TopWindow();
  return r && (r->openKind & OPEN_HAS_CHILDREN) && w && IsChild(*w) && w->owner == r ? 1 : 0;
}

int IsTopScrKind4099() {
  const ScrRec* t = GetTopScr();
  return t && t->config && ScrCfg(t->config).U16<scfg::kKind>() == SCR_KIND_OUTLINE ? 1 : 0;
}

int IsTopScrSystem() {
  const ScrRec* t = GetTopScr();
  if (!t) return 0;
  if (t->number >= 8001) return 1;
  if (!IsKeypadInputActive()) return 0;
  for (uint16_t k : Panel().keypadScr)
    if (k != 0 && k == t->number) return 1;
  return 0;
}

uint16_t GetScrKind(uint16_t scr) {
  const uint8_t* c = FindScrConfigForQuery(scr);
  return c ? ScrCfg(c).U16<scfg::kKind>() : 0;
}

int IsWindowScr(uint16_t scr) {
  const uint16_t k = GetScrKind(scr);
  return k == SCR_KIND_TITLED || k == SCR_KIND_FRAMED ? 1 : 0;
}

void GetScrSize(uint8_t out[4], uint16_t scr) {
  std::memset(out, 0, 4);
  if (const uint8_t* c = FindScrConfigForQuery(scr)) std::memcpy(out, c + scfg::kWidth, 4);
}

int GetAlarmPopupIndex(uint16_t scr) { return scr >= 8101 ? scr - 8121 : scr - 8021; }

int IsScrOrderFull() { return order.count >= SCR_WINDOW_SLOTS ? 1 : 0; }

int FindFreeSlot() {
  for (int s = 1; s <= SCR_WINDOW_SLOTS; ++s)
    if (recs[s].number == 0) return s;
  return -1;
}

int FindScrOrderIndex(int slot) {
  for (int p = 0; p < order.count; ++p)
    if (order.slot[p] == slot) return order.count - 1 - p;
  return order.count;
}

namespace {
struct RecsInit {
  RecsInit() {
    for (int s = 0; s < SCR_REC_COUNT; ++s) recs[s].slot = static_cast<uint8_t>(s);
  }
} recsInit;
}  // namespace
