/*
 * Keeps the row list behind an alarm display object: log or data set records in history mode,
 * alarm definitions in the counts, active and marquee modes. Init_AlarmDisplay sizes the list from
 * the kernel pool and either builds it at once or leaves it until a filter block has been read;
 * AlarmDisplayFilterReply then marks it ready and builds it. Notify_AlarmDisplay changes the list
 * or the visibility as events arrive and answers with a redraw code. The same st->list holds
 * 32-bit record indexes in history mode and AlarmListEntry values otherwise, so the mode decides
 * how it may be read. Handlers for drawing, touch and scrolling come from a header and are only
 * registered here.
 */
#include "engine/logging/alarm_display.h"
#include "engine/logging/alarm_display_draw.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "alarm_records.h"
#include "engine/core/engine_state.h"
#include "engine/core/macro_sync.h"
#include "engine/core/neighbours.h"
#include "engine/core/project_tables.h"
#include "engine/core/renderer.h"
#include "engine/core/req_routing.h"
#include "engine/core/sys_area.h"
#include "engine/history/access/logged_data.h"
#include "engine/logging/alarm_log.h"
#include "engine/logging/alarm_scan.h"
#include "engine/logging/data_sets.h"
#include "engine/text/panel_time.h"
#include "log_records.h"

intptr_t RunCmdSync(uint32_t offset, void* objRec, const uint8_t* base, const uint8_t* subMacros)
    __attribute__((weak));

namespace {

namespace ad = alarmdef;
namespace lr = logrec::alarm;

constexpr uint32_t kEvCondBit = 5, kEvTrigger = 6, kEvUserLevel = 100, kEvDataSet = 104;
constexpr int32_t kRedrawNone = 0, kRedrawSelf = 1, kRedrawHide = 3, kRedrawShow = 4;
constexpr size_t kSysUserLevel = 438;
// Byte offsets inside one condition record. A non-zero kCondSecurity byte makes visibility depend
// on the user level; otherwise kCondBitTest chooses between testing one bit and comparing the
// first data byte with kCondShowValue.
constexpr size_t kCondRecSize = 8, kCondShowValue = 1, kCondSecurity = 2, kCondLevel = 3, kCondBitTest = 4,
                 kCondBit = 5;
constexpr uintptr_t kReqCode = 7;
// The AlarmBlock's category and text lists.
constexpr size_t kBlkTextCount = 336, kBlkTextList = 340, kBlkBitCategories = 352, kBlkWordCategories = 416,
                 kCategoryRoom = 64;
constexpr size_t kTextKeyChars = 7;

AlarmDisplayState* St(uint8_t* state) { return reinterpret_cast<AlarmDisplayState*>(state); }

// A result of 0 makes PassesFilter drop the record, so without a current screen or its macro block
// the report filter lets nothing through.
intptr_t RunFilterMacro(uint32_t offset, AlarmDisplayState* st) {
  // Referenced weakly: a program without the interpreter's synchronous run (a test binary that
  // replaces it) lets every record go on.
  if (!&RunCmdSync) return 1;
  ScrRec* r = GetCurScrRec();
  if (!r || !r->macroBlock) return 0;
  return RunCmdSync(offset, st, r->macroBlock, reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_SUB_MACROS]));
}
// Called without a null check, which holds because SetAlarmFilterMacro turns null into
// RunFilterMacro.
AlarmFilterMacroFn gFilterMacro = RunFilterMacro;

void* GetMem(size_t n) { return KernelServices.getMem ? KernelServices.getMem(n) : nullptr; }
void FreeMem(void* p) {
  if (p && KernelServices.freeMem) KernelServices.freeMem(p);
}

// Pointer and capacity are cleared together because the builders test one or the other. The count
// is left alone, so the caller has to reset it.
void FreeList(AlarmDisplayState* st) {
  FreeMem(st->list);
  st->list = nullptr;
  st->capacity = 0;
}

// (Re)allocates the list for n entries of `size` bytes; an empty list when the pool refuses.
bool AllocList(AlarmDisplayState* st, uint32_t n, size_t size) {
  // The old list goes first, so its rows are lost even when the new request is refused.
  FreeList(st);
  // Zero entries count as success with a null list; true therefore does not promise a usable
  // pointer.
  if (n == 0) return true;
  st->list = GetMem(size_t(n) * size);
  if (!st->list) {
    WriteEngineRunLog(u"The memory pool has no room for an alarm display's list; the list stays empty.");
    return false;
  }
  st->capacity = n;
  return true;
}

// Copies byte by byte because fields in project data and records need not be aligned for a direct
// 16-bit read.
uint16_t U16At(const uint8_t* p, size_t off) {
  uint16_t v;
  std::memcpy(&v, p + off, 2);
  return v;
}
uint32_t U32At(const uint8_t* p, size_t off) {
  uint32_t v;
  std::memcpy(&v, p + off, 4);
  return v;
}

// Index 0 stands for no condition, so the first slot of condRecs is not used here. Callers treat
// null as "no condition".
const uint8_t* CondRec(const AlarmDisplayCfg& c) {
  const ScrRec* r = GetCurScrRec();
  return c.CondIndex() && r && r->condRecs ? r->condRecs + size_t(c.CondIndex()) * kCondRecSize : nullptr;
}

// Asks for a redraw only when the visibility really changes, so repeated events with the same
// outcome cost no drawing.
int32_t SetVisible(AlarmDisplayState* st, bool v) {
  if (uint8_t(v) == st->visible) return kRedrawNone;
  st->visible = v;
  return v ? kRedrawShow : kRedrawHide;
}

// What the lists read of one alarm.
struct AlarmFacts {
  // Stays null in a cache slot whose definition could not be read; FactsCache::OfRec relies on
  // that.
  const uint8_t* def = nullptr;
  uint8_t kind = 0;
  uint16_t number = 0;
  // -1 when the group has no run-time record or that record has no definition.
  int category = -1;
  uint8_t level = 0;
  uint16_t id = 0;
  uint32_t text = 0;  // project offset of its counted text
  int group = -1;     // its group's index, -1 when the group has no run-time record
};

// Fails only on a null definition. A missing group still gives usable facts, with group and, for
// want of a definition, category at -1.
bool FactsOfDef(uint8_t kind, const uint8_t* def, AlarmFacts* f) {
  if (!def) return false;
  f->def = def;
  f->kind = kind;
  f->number = AlarmNumberOf(kind, def);
  f->level = AlarmLevelOf(kind, def);
  const uint8_t group = AlarmGroupOf(kind, def);
  const AlarmGroupRt* g = AlarmGroup(kind, group);
  f->group = g ? group : -1;
  f->category = g && g->def ? g->def[ad::grp::kCategory] : -1;
  f->id = U16At(def, kind ? 34 : 22);
  f->text = U32At(def, kind ? ad::word::kText : ad::bit::kText);
  return true;
}

// The first characters of a counted 16-bit text; missing ones are 0.
void TextKey(uint32_t off, uint16_t out[kTextKeyChars]) {
  std::fill(out, out + kTextKeyChars, 0);
  const uint8_t* count = off ? ProjectAt(off, 2) : nullptr;
  if (!count) return;
  // Only the characters used are asked of ProjectAt: a text of 10 gives n = 7 and a 14-byte
  // request, so its tail does not matter here.
  const uint16_t n = std::min<uint16_t>(U16At(count, 0), kTextKeyChars);
  if (const uint8_t* t = ProjectAt(uint64_t(off) + 2, 2 * uint64_t(n)))
    for (uint16_t i = 0; i < n; ++i) out[i] = U16At(t, 2 * size_t(i));
}

// The alarm's text as 8-bit characters, cut to the block's nine, NUL after fewer.
size_t Text8(uint32_t off, uint8_t out[ALD_TEXT_MAX + 1], size_t* fullLength) {
  std::memset(out, 0, ALD_TEXT_MAX + 1);
  *fullLength = 0;
  const uint8_t* count = off ? ProjectAt(off, 2) : nullptr;
  if (!count) return 0;
  const uint16_t total = U16At(count, 0);
  // The whole text is requested, not just the part copied, so a text that does not fit the project
  // counts as empty with length 0.
  const uint8_t* t = ProjectAt(uint64_t(off) + 2, 2 * uint64_t(total));
  if (!t) return 0;
  *fullLength = total;
  const size_t n = std::min<size_t>(total, ALD_TEXT_MAX);
  // Keeps the low byte only: 0x0141 becomes 0x41, so characters that differ only in the high byte
  // compare equal in the filter.
  for (size_t i = 0; i < n; ++i) out[i] = uint8_t(U16At(t, 2 * i));
  return n;
}

// The filter's text: a full block of nine matches texts that begin with it; a shorter one the
// whole text.
bool TextMatches(const AlarmFilterBlock& f, uint32_t off) {
  // With a limit of nine, the filter "PUMP FAIL" matches "PUMP FAILURE", while "PUMP" matches only
  // the text "PUMP". An empty filter text matches only alarms whose text is empty or unreadable.
  uint8_t want[ALD_TEXT_MAX + 1] = {};
  std::memcpy(want, f.text, ALD_TEXT_MAX + 1);
  // The block may use all nine places without a terminator; this one keeps strlen inside the
  // array.
  want[ALD_TEXT_MAX] = 0;
  const size_t wantLen = std::strlen(reinterpret_cast<const char*>(want));
  uint8_t have[ALD_TEXT_MAX + 1];
  size_t full = 0;
  const size_t n = Text8(off, have, &full);
  if (wantLen == ALD_TEXT_MAX) return n == ALD_TEXT_MAX && std::memcmp(have, want, ALD_TEXT_MAX) == 0;
  // Compares with the uncut length, so a longer text with the same beginning is refused.
  return full == wantLen && std::memcmp(have, want, wantLen) == 0;
}

// Needs both a filter option in the configuration and at least one flag set in the block that was
// read.
bool FilterOn(const AlarmDisplayCfg& c, const AlarmDisplayState* st) {
  return (c.OptionsA() & (ALD_A_FILTER_ON_TRIGGER | ALD_A_FILTER_AT_OPEN)) && st->filter.flags;
}

// Link 0 is the panel's own memory and is served directly; other links go through the router. A
// slot without a descriptor fails here before anything is sent.
bool ExecLocalOrRoute(ReqSlot* q, size_t capacity) {
  if (!q->desc) return false;
  if (q->desc[dad::kLink] == 0) return ExecLocalDeviceRequestIn(q, capacity) != 0;
  return RouteRequest(q, capacity) != 0;
}

// One history candidate and its sort key: up to seven 16-bit characters packed high first.
struct HistCand {
  // Four characters sit in hi and three in lo, so comparing hi and then lo compares the characters
  // in order.
  uint64_t hi, lo;
  uint32_t rec;
};

bool CandLess(const HistCand& a, const HistCand& b) { return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo; }

// Date and time leave the key at zero because their order is the record order. Texts alike in
// their first seven characters get equal keys, and an unknown category sorts as 0.
void HistKey(uint8_t key, const AlarmFacts& f, const uint8_t* rec, HistCand* c) {
  uint16_t k[kTextKeyChars] = {};
  switch (key) {
    case ALD_KEY_CATEGORY: k[0] = uint16_t(f.category < 0 ? 0 : f.category); break;
    case ALD_KEY_LEVEL: k[0] = f.level; break;
    case ALD_KEY_TEXT: TextKey(f.text, k); break;
    case ALD_KEY_STATE: k[0] = rec[lr::kKind]; break;
    default: break;
  }
  // "AB" gives hi = 0x0041004200000000 and lo = 0, which sorts before "B" with hi =
  // 0x0042000000000000. Missing characters are 0, so a shorter text comes before its own
  // extensions.
  c->hi = uint64_t(k[0]) << 48 | uint64_t(k[1]) << 32 | uint64_t(k[2]) << 16 | k[3];
  c->lo = uint64_t(k[4]) << 32 | uint64_t(k[5]) << 16 | k[6];
}

// The facts of every defined alarm by kind and number, made once per build (records name
// their alarm by number; a project holds few alarms but a log many records).
class FactsCache {
 public:
  FactsCache() {
    for (uint8_t kind = 0; kind < 2; ++kind) {
      const uint16_t n = AlarmCount(kind);
      facts_[kind].resize(n);
      for (uint16_t i = 0; i < n; ++i) {
        AlarmFacts f;
        if (!FactsOfDef(kind, AlarmDefPtr(kind, i), &f)) continue;
        // The table is indexed by alarm number and grows to the highest one seen: numbers 1, 2 and
        // 500 give 501 places, with -1 where no alarm has that number.
        if (f.number >= byNumber_[kind].size()) byNumber_[kind].resize(size_t(f.number) + 1, -1);
        // The first definition of a number answers, as the scan's lookup does.
        if (byNumber_[kind][f.number] < 0) byNumber_[kind][f.number] = i;
        facts_[kind][i] = f;
      }
    }
  }
  // A record names its alarm by kind, group and number; null when it names no defined alarm of
  // that group (a data set's file can say anything).
  const AlarmFacts* OfRec(const uint8_t* rec) const {
    const uint8_t kind = rec[lr::kType] ? 1 : 0;
    const uint16_t number = U16At(rec, lr::kNumber);
    if (number >= byNumber_[kind].size() || byNumber_[kind][number] < 0) return nullptr;
    const AlarmFacts& f = facts_[kind][size_t(byNumber_[kind][number])];
    if (!f.def || f.group < 0 || f.group != rec[lr::kGroup]) return nullptr;
    // Points into the cache, so it must not be kept after the cache is destroyed.
    return &f;
  }

 private:
  std::vector<AlarmFacts> facts_[2];
  std::vector<int32_t> byNumber_[2];
};

uint32_t HistorySourceCount(const AlarmDisplayCfg& c) { return GetAlarmOrSetRecCount(c.DataLogId()); }

// A data set's records must hold the fixed part of an alarm record.
bool SourceRecordsFit(const AlarmDisplayCfg& c) {
  if (!c.FromDataSet()) return true;
  const DataSet* sets = LoggedDataSources().dataSets;
  // Bits 16 to 23 of the id select the set: 0x00050001 gives set 5. The number is checked against
  // DATA_SET_COUNT before it indexes the table.
  const uint32_t set = (c.DataLogId() >> 16) & 0xFF;
  return sets && set < DATA_SET_COUNT && sets[set].recSize >= lr::kFixedSize;
}

int GetHistRec(const AlarmDisplayCfg& c, uint32_t n, uint8_t** out) { return GetAlarmOrSetRecPtr(c.DataLogId(), n, out); }

// Describes one record in st->report and writes it through the report request before the filter
// macro runs, so the macro can judge that record. Resetting the block first keeps values of the
// previous record out of it.
void ReportCandidate(AlarmDisplayState* st, const AlarmFacts& f, const uint8_t* rec) {
  AlarmReportBlock& b = st->report;
  b = AlarmReportBlock{};
  b.one = 1;
  b.id = f.id;
  b.kind = rec[lr::kKind];
  b.category = uint16_t(f.category < 0 ? 0 : f.category);
  // Levels are counted from 1 in the block, so level 0 is reported as 1; PassesFilter compares the
  // filter's level1 in the same way.
  b.level1 = uint16_t(f.level + 1);
  uint8_t text[ALD_TEXT_MAX + 1];
  size_t full = 0;
  Text8(f.text, text, &full);
  std::memcpy(b.text, text, sizeof b.text);
  st->reportReq.data = reinterpret_cast<uint8_t*>(&st->report);
  if (st->reportReq.desc) ExecLocalDeviceRequestIn(&st->reportReq, sizeof st->report);
}

// 1 when the record passes the PLC's filter (the report mode's macro included).
bool PassesFilter(const AlarmDisplayCfg& c, AlarmDisplayState* st, const AlarmFacts& f, const uint8_t* rec,
                  bool* endScan) {
  const AlarmFilterBlock& flt = st->filter;
  if (flt.flags & ALD_F_TIME) {
    const uint32_t t = U32At(rec, lr::kTime);
    // The scan relies on records running from oldest to newest, so the first one past the range
    // ends it. With a range of 100 to 200, records at 90, 150 and 210 are skipped, tested further
    // and taken as the end; a 160 after the 210 would not be seen.
    if (t > st->toSecs) {
      *endScan = true;
      return false;
    }
    if (t < st->fromSecs) return false;
  }
  if ((flt.flags & ALD_F_ID) && f.id != flt.id) return false;
  // Each bit of the mask admits one record kind: a mask of 5 admits kinds 0 and 2 but not 1. Kinds
  // above 2 have no bit and fail.
  if ((flt.flags & ALD_F_KINDS) && (rec[lr::kKind] > 2 || !(flt.kinds & (1u << rec[lr::kKind])))) return false;
  if ((flt.flags & ALD_F_CATEGORY) && f.category != int(flt.category)) return false;
  if ((flt.flags & ALD_F_LEVEL) && uint16_t(f.level + 1) != flt.level1) return false;
  if ((flt.flags & ALD_F_TEXT) && !TextMatches(flt, f.text)) return false;
  // Comes last so that the macro runs only for records that passed the other tests. Included is
  // applied later, so the macro can also see records the display then leaves out.
  if (flt.flags & ALD_F_REPORT) {
    ReportCandidate(st, f, rec);
    if (gFilterMacro(c.FilterMacro(), st) == 0) return false;
  }
  return true;
}

// Applies the object's own configuration, whether or not a filter is active. Kind 0 is a recovery
// and kind 2 an acknowledgement; other kinds face only the category test.
bool Included(const AlarmDisplayCfg& c, const AlarmFacts& f, const uint8_t* rec) {
  const uint8_t kind = rec[lr::kKind];
  if (kind == 0 && !(c.OptionsA() & ALD_A_RECOVERIES)) return false;
  // With one row per occurrence an acknowledgement gets no row of its own, even when the
  // acknowledgement option is set.
  if (kind == 2 && (!(c.OptionsA() & ALD_A_ACKS) || (c.OptionsB() & ALD_B_ONE_ROW_PER_OCCURRENCE))) return false;
  if (!(c.OptionsA() & ALD_A_ALL_CATEGORIES) && f.category != c.Category()) return false;
  return true;
}

// ---- Lists of the other modes --------------------------------------------------------------------

bool CategoryShown(const AlarmDisplayCfg& c, const AlarmFacts& f) {
  return (c.OptionsA() & ALD_A_ALL_CATEGORIES) || f.category == c.Category();
}

// An entry stores the definition's position within its kind, not the alarm's number, so it has to
// go through AlarmDefPtr.
bool EntryFacts(const AlarmListEntry& e, AlarmFacts* f) { return FactsOfDef(e.kind, AlarmDefPtr(e.kind, e.index), f); }

// Fills either the number or the text and leaves the other at zero, so KeyLess can compare both
// parts for any sort key.
uint64_t ListKey(uint8_t key, const AlarmListEntry& e, uint16_t text[kTextKeyChars]) {
  AlarmFacts f;
  std::fill(text, text + kTextKeyChars, 0);
  if (!EntryFacts(e, &f)) return 0;
  switch (key) {
    case ALD_KEY_DATE:
    case ALD_KEY_TIME: {
      // An alarm without an activation time gets 0 and so falls to the bottom of the descending
      // list.
      const uint8_t* t = AlarmActTimePtr(f.kind, f.number);
      return t ? U32At(t, 0) : 0;
    }
    case ALD_KEY_LEVEL: return f.level;
    case ALD_KEY_TEXT: TextKey(f.text, text); return 0;
    // The state key means the activation count in these modes, whereas HistKey uses the record's
    // kind for it.
    case ALD_KEY_STATE: return AlarmActivationCount(f.kind != 0, f.number);
    default: return 0;
  }
}

struct ListKeyRec {
  uint64_t v;
  uint16_t text[kTextKeyChars];
};

bool KeyLess(const ListKeyRec& a, const ListKeyRec& b) {
  if (a.v != b.v) return a.v < b.v;
  return std::lexicographical_compare(a.text, a.text + kTextKeyChars, b.text, b.text + kTextKeyChars);
}

// Descending by key, equal keys in their order (the neighbours swap only when the first is
// smaller); a stable sort gives the same order without the bubble's quadratic passes.
void SortListDescending(const AlarmDisplayCfg&, AlarmDisplayState* st) {
  // Only the low four bits of order hold the sort key.
  const uint8_t key = st->order & 0x0F;
  const uint32_t n = uint32_t(std::max(st->count, 0));
  // The category key keeps the order in which the list was filled: definition order, kind 0 before
  // kind 1.
  if (key == ALD_KEY_CATEGORY || n < 2) return;
  struct Item {
    ListKeyRec k;
    AlarmListEntry e;
  };
  auto* items = static_cast<Item*>(GetMem(sizeof(Item) * n));
  if (!items) {
    WriteEngineRunLog(u"The memory pool has no room to sort an alarm display's list; it keeps its order.");
    return;
  }
  AlarmListEntry* list = st->Entries();
  for (uint32_t i = 0; i < n; ++i) {
    // The pool hands out raw memory, so each Item is constructed in place. Items hold plain values
    // and need no destructor before FreeMem.
    new (&items[i]) Item{};
    items[i].e = list[i];
    items[i].k.v = ListKey(key, list[i], items[i].k.text);
  }
  // Swapping the arguments turns the ascending comparison into a descending one while ties keep
  // their order: counts 2, 5a, 5b become 5a, 5b, 2.
  std::stable_sort(items, items + n, [](const Item& a, const Item& b) { return KeyLess(b.k, a.k); });
  for (uint32_t i = 0; i < n; ++i) list[i] = items[i].e;
  FreeMem(items);
}

// Restarts the sign at the midpoint of the first and third rectangle values: 10 and 310 give an
// offset of 160.
void MarqueeStart(const AlarmDisplayCfg& c, AlarmDisplayState* st) {
  int32_t r[4];
  c.ListRect(r);
  st->marqueeTicks = 0;
  st->hOffset = (r[0] + r[2]) / 2;
}

void ResolveTables(const AlarmDisplayCfg& c, AlarmDisplayState* st) {
  // Each table holds 32-bit entries: per bit alarm, per word alarm, per bit group x data words,
  // per word group x data words.
  const uint8_t* blk = AlarmBlockPtr();
  const uint32_t bitGroups = blk ? blk[ad::blk::kBitGroups] : 0, wordGroups = blk ? blk[ad::blk::kWordGroups] : 0;
  // The cap bounds the group tables: 2 bit groups with 4 data words need 8 entries, or 32 bytes.
  const uint32_t perGroup = std::min<uint32_t>(AlarmLog().dataWords, ALARM_DATA_WORDS_MAX);
  const uint32_t entries[4] = {AlarmCount(0), AlarmCount(1), bitGroups * perGroup, wordGroups * perGroup};
  // Offsets count from the start of the project unless TableBase() is zero. Then they are relative
  // to the current screen's configuration, and base becomes that block's distance from the start
  // of the body.
  uint64_t base = 0;
  if (!c.TableBase()) {
    const ScrRec* r = GetCurScrRec();
    const uint8_t* body = CurrentProjectMem().Body().data();
    if (r && r->config && body && r->config >= body) base = uint64_t(r->config - body);
  }
  for (int i = 0; i < 4; ++i) {
    const uint32_t off = c.TableOffset(i);
    st->tables[i] = nullptr;
    st->tableEntries[i] = 0;
    // Offset 0 means that no table is configured, so it is tested before the base is added.
    if (!off || !entries[i]) continue;
    // A table that does not fit is not used rather than read past the project.
    st->tables[i] = ProjectAt(base + off, 4 * uint64_t(entries[i]));
    // The entry count is non-zero only with a valid pointer, so bounding an index by it also
    // covers a missing table.
    st->tableEntries[i] = st->tables[i] ? entries[i] : 0;
  }
}

// The descriptor may be null; ExecLocalOrRoute and ReportCandidate test it before they use the
// slot. The data pointer is kept, not copied from, so it must outlive the request.
void PrepareReq(ReqSlot* q, const uint8_t* desc, void* data) {
  *q = ReqSlot{};
  q->msgId = kReqCode;
  q->desc = desc;
  q->data = static_cast<uint8_t*>(data);
  q->obj.screen = q->obj.objIndex = 65535;
}

// The answer comes back later through AlarmDisplayFilterReply, so callers set listState
// themselves. Without a current screen nothing is posted and that state stays as it is.
void RequestFilter(const AlarmDisplayCfg& c, AlarmDisplayState* st, int flag) {
  ScrRec* r = GetCurScrRec();
  if (r) PostObjEvent(r, c.ObjIndex(), c.FilterDescIndex(), &st->filter, sizeof st->filter, flag);
}

// A bound vertical bar follows the list (the bar's own methods come with the drawing).
void SyncBar(ScrRec* r, const uint8_t* cfg, uint8_t* state) {
  AlarmDisplayState* st = St(state);
  if (!st->vbarCfg || !r) return;
  if (auto sync = ObjMethodTable.syncScrollBar[OBJ_ALARM_DISPLAY]) {
    // A negative result means there is nothing to redraw; otherwise the low 16 bits are the index
    // of the bar object.
    const int32_t sb = sync(cfg, state);
    if (sb >= 0) DrawObj(r, sb & 0xFFFF, 0x1100F);
  }
}

}  // namespace

// Null brings back the built-in macro runner.
void SetAlarmFilterMacro(AlarmFilterMacroFn fn) { gFilterMacro = fn ? fn : RunFilterMacro; }

// ---- History ------------------------------------------------------------------------------------

void BuildAlarmHistoryList(const uint8_t* cfg, AlarmDisplayState* st) {
  // Candidates are gathered with their keys in a scratch array, sorted there, and only then
  // written to the list as record indexes. Because rows are indexes, a log whose records have
  // moved needs a rebuild.
  const AlarmDisplayCfg c(cfg);
  if (st->listState != ALD_LIST_READY) return;
  const uint32_t total = HistorySourceCount(c);
  // The record count of a data set can differ from one build to the next, so its list is resized
  // here. The alarm log's list keeps the ring capacity given by Init_AlarmDisplay.
  if (c.FromDataSet() && c.Mode() == ALD_MODE_HISTORY && total != st->capacity) AllocList(st, total, 4);
  st->count = 0;
  st->position = -1;
  if (!st->list || total == 0) {
    st->position = -1;
    return;
  }
  auto* scratch = static_cast<HistCand*>(GetMem(sizeof(HistCand) * size_t(total)));
  if (!scratch) {
    WriteEngineRunLog(u"The memory pool has no room to build an alarm display's history; the list stays empty.");
    return;
  }
  const bool filter = FilterOn(c, st);
  const uint8_t key = st->order & 0x0F;
  uint32_t n = 0;
  // Records too short for the fixed part give a room of 0, so the loop does not run and the list
  // comes out empty. Otherwise the smaller limit keeps both scratch and list within bounds.
  const uint32_t room = SourceRecordsFit(c) ? std::min(total, st->capacity) : 0;
  const FactsCache cache;
  for (uint32_t i = 0; i < total && n < room; ++i) {
    uint8_t* rec = nullptr;
    if (!GetHistRec(c, i, &rec)) continue;
    const AlarmFacts* fp = cache.OfRec(rec);
    if (!fp) continue;
    const AlarmFacts& f = *fp;
    if (filter) {
      bool end = false;
      const bool pass = PassesFilter(c, st, f, rec, &end);
      // Ends the scan but keeps the rows gathered so far, which are still sorted and shown.
      if (end) break;
      if (!pass) continue;
    }
    if (!Included(c, f, rec)) continue;
    HistCand& h = scratch[n++];
    h.rec = i;
    HistKey(key, f, rec, &h);
  }
  // Keys 2-5 ascend, equal keys in record order; keys 0 and 1 keep record order.
  if (key >= ALD_KEY_CATEGORY && key <= ALD_KEY_STATE) std::stable_sort(scratch, scratch + n, CandLess);
  uint32_t* list = st->History();
  for (uint32_t i = 0; i < n; ++i) list[i] = scratch[i].rec;
  FreeMem(scratch);
  st->count = int32_t(n);
  // Selects the last row; an empty list gives -1, the same mark as the early returns.
  st->position = int32_t(n) - 1;
}

// Reorders the rows already in the list without filtering them again. Category and text follow the
// order of the project's own lists here, not the numeric or alphabetical order that
// BuildAlarmHistoryList produces.
void ResortAlarmHistory(const uint8_t* cfg, AlarmDisplayState* st) {
  const AlarmDisplayCfg c(cfg);
  const uint32_t n = uint32_t(std::max(st->count, 0));
  if (!st->list || n < 2) return;
  uint32_t* list = st->History();
  const uint8_t key = st->order & 0x0F;
  // Record indexes grow with time, so sorting the indexes themselves restores the date order.
  if (key == ALD_KEY_DATE || key == ALD_KEY_TIME) {
    std::sort(list, list + n);
    return;
  }
  struct Item {
    uint32_t rec;
    uint8_t kind, level, event, taken;
    int category;
    uint32_t text;
  };
  auto* items = static_cast<Item*>(GetMem(sizeof(Item) * n));
  if (!items) {
    WriteEngineRunLog(u"The memory pool has no room to sort an alarm display's list; it keeps its order.");
    return;
  }
  const FactsCache cache;
  const bool fit = SourceRecordsFit(c);
  for (uint32_t i = 0; i < n; ++i) {
    Item& it = items[i];
    // The 0xFF values match no kind, level or event pass, so a row whose record can't be resolved
    // is left for the final pass.
    it = Item{list[i], 0xFF, 0xFF, 0xFF, 0, -1, 0};
    uint8_t* rec = nullptr;
    if (!fit || !GetHistRec(c, list[i], &rec)) continue;
    if (const AlarmFacts* f = cache.OfRec(rec))
      it.kind = f->kind, it.level = f->level, it.event = rec[lr::kKind], it.category = f->category, it.text = f->text;
  }
  uint32_t out = 0;
  // Each pass appends its matching rows in their current order, and the taken flag stops a row
  // from being written twice. Rows 4, 7, 9 with levels 1, 0, 1 become 7, 4, 9. The list can be
  // overwritten while this runs because items already holds every index.
  auto pass = [&](auto match) {
    for (uint32_t i = 0; i < n; ++i)
      if (!items[i].taken && match(items[i])) items[i].taken = 1, list[out++] = items[i].rec;
  };
  const uint8_t* blk = AlarmBlockPtr();
  if (key == ALD_KEY_CATEGORY && blk) {
    for (int kind = 0; kind < 2; ++kind) {
      // The cap keeps the loop inside the 64 bytes each category list has in the block, whatever
      // the group count says.
      const uint8_t count = std::min<uint8_t>(blk[kind ? ad::blk::kWordGroups : ad::blk::kBitGroups], kCategoryRoom);
      const uint8_t* cats = blk + (kind ? kBlkWordCategories : kBlkBitCategories);
      for (uint8_t k = 0; k < count; ++k)
        pass([&](const Item& it) { return it.kind == kind && it.category == cats[k]; });
    }
  } else if (key == ALD_KEY_LEVEL) {
    // Levels 0 to 7 are listed lowest first; a row with a higher level falls through to the final
    // pass.
    for (uint8_t l = 0; l < 8; ++l) pass([&](const Item& it) { return it.level == l; });
  } else if (key == ALD_KEY_TEXT && blk) {
    const uint32_t count = U32At(blk, kBlkTextCount);
    // When the text list is absent or does not fit the project, no text pass runs and the rows
    // keep their order.
    const uint8_t* texts = count ? ProjectAt(U32At(blk, kBlkTextList), 4 * uint64_t(count)) : nullptr;
    for (uint32_t k = 0; texts && k < count; ++k) {
      const uint32_t off = U32At(texts, 4 * size_t(k));
      // Texts are compared by project offset, so equal wording stored at two places counts as two
      // texts.
      pass([&](const Item& it) { return it.text == off; });
    }
  } else if (key == ALD_KEY_STATE) {
    for (uint8_t e = 0; e < 3; ++e) pass([&](const Item& it) { return it.event == e; });
  }
  // Entries no pass took (an alarm missing from the lists) stay, in their order, at the end.
  pass([](const Item&) { return true; });
  FreeMem(items);
}

// ---- Counts, active alarms, moving sign -------------------------------------------------------------

int CountActiveAlarms() {
  // Counts over all categories, unlike CollectActiveAlarms, and stops at ALD_ACTIVE_MAX.
  int n = 0;
  for (uint8_t kind = 0; kind < 2; ++kind)
    for (uint16_t i = 0; i < AlarmCount(kind) && n < int(ALD_ACTIVE_MAX); ++i) {
      const uint8_t* d = AlarmDefPtr(kind, i);
      // States are looked up by alarm number while the loop runs over definition positions, hence
      // the conversion.
      const uint8_t* s = d ? AlarmStatePtr(kind, AlarmNumberOf(kind, d)) : nullptr;
      if (s && (LoadAlarmState(s) & ALARM_ST_ACTIVE)) ++n;
    }
  return n;
}

// Fills the list in definition order and leaves sorting and position to the caller. A null list
// gives a count of 0.
int CollectActiveAlarms(const uint8_t* cfg, AlarmDisplayState* st) {
  const AlarmDisplayCfg c(cfg);
  uint32_t n = 0;
  const uint32_t room = std::min(st->capacity, ALD_ACTIVE_MAX);
  AlarmListEntry* list = st->Entries();
  for (uint8_t kind = 0; kind < 2 && list; ++kind)
    for (uint16_t i = 0; i < AlarmCount(kind) && n < room; ++i) {
      AlarmFacts f;
      if (!FactsOfDef(kind, AlarmDefPtr(kind, i), &f)) continue;
      const uint8_t* s = AlarmStatePtr(kind, f.number);
      if (!s || !(LoadAlarmState(s) & ALARM_ST_ACTIVE) || !CategoryShown(c, f)) continue;
      list[n++] = AlarmListEntry{kind, 0, i};
    }
  st->count = int32_t(n);
  return int(n);
}

void BuildAlarmList(const uint8_t* cfg, AlarmDisplayState* st) {
  const AlarmDisplayCfg c(cfg);
  if (st->listState != ALD_LIST_READY || !st->list) return;
  const uint8_t key = st->order & 0x0F;
  if (c.Mode() == ALD_MODE_COUNTS) {
    // Which alarms the counts mode shows depends on the definitions, not on their states, so the
    // list is filled once and afterwards only sorted. The category key fills it again because
    // SortListDescending would otherwise leave the previous sort in place.
    if (st->count == 0 || key == ALD_KEY_CATEGORY) {
      uint32_t n = 0;
      AlarmListEntry* list = st->Entries();
      for (uint8_t kind = 0; kind < 2; ++kind)
        for (uint16_t i = 0; i < AlarmCount(kind) && n < st->capacity; ++i) {
          AlarmFacts f;
          if (FactsOfDef(kind, AlarmDefPtr(kind, i), &f) && CategoryShown(c, f)) list[n++] = AlarmListEntry{kind, 0, i};
        }
      st->count = int32_t(n);
      st->position = 0;
    }
  } else {
    CollectActiveAlarms(cfg, st);
    st->position = 0;
  }
  SortListDescending(c, st);
}

// ---- The filter block ---------------------------------------------------------------------------

void ResetView_AlarmDisplay(ScrRec* r, const uint8_t* cfg, AlarmDisplayState* st) {
  // Outside history mode this only clears the view, and the caller has to rebuild the list if rows
  // are wanted.
  const AlarmDisplayCfg c(cfg);
  st->drawPhase = 0;
  st->position = 0;
  st->count = 0;
  if (c.Mode() != ALD_MODE_HISTORY) return;
  const uint16_t a = c.OptionsA();
  if (a & (ALD_A_FILTER_ON_TRIGGER | ALD_A_FILTER_AT_OPEN)) {
    // Drops the flags the configuration does not allow, in the stored block itself, so the later
    // tests see only permitted criteria.
    st->filter.flags &= c.FilterMask();
    if (st->filter.flags & ALD_F_TIME) {
      if (a & ALD_A_FILTER_DATES) {
        const AlarmFilterBlock& f = st->filter;
        const bool times = (a & ALD_A_FILTER_TIMES) != 0;
        TimeRangeQuery q{};
        q.fromYear = f.fromYear, q.fromMonth = f.fromMonth, q.fromDay = f.fromDay;
        q.toYear = f.toYear, q.toMonth = f.toMonth, q.toDay = f.toDay;
        // Without the time option whole days are taken: from day 3 to day 5 means day 3 at
        // 00:00:00 up to day 5 at 23:59:59.
        q.fromHour = times ? f.fromHour : 0, q.fromMinute = times ? f.fromMinute : 0,
        q.fromSecond = times ? f.fromSecond : 0;
        q.toHour = times ? f.toHour : 23, q.toMinute = times ? f.toMinute : 59, q.toSecond = times ? f.toSecond : 59;
        // The block's day is a date, never the "no filter" mark of other history objects.
        if (q.toDay == TIME_RANGE_NO_FILTER) q.toDay = 0;
        GetTimeRangeSecs(q, &st->fromSecs, &st->toSecs);
      } else {
        // The time flag without the date option gets the widest range, so the time test in
        // PassesFilter lets every record through.
        st->fromSecs = 0;
        st->toSecs = 0xFFFFFFFFu;
      }
    }
  }
  BuildAlarmHistoryList(cfg, st);
  SyncBar(r, cfg, reinterpret_cast<uint8_t*>(st));
}

// Returns 1 when the new filter was applied and 0 when the read failed. A failed read leaves the
// present list untouched.
int AlarmDisplayFilterReply(ScrRec* r, const uint8_t* cfg, uint8_t* state, int ok) {
  AlarmDisplayState* st = St(state);
  if (!ok) {
    // A failed filter read is asked for again while the list still waits for it; on the
    // panel's own memory it would only fail again at once.
    const AlarmDisplayCfg c(cfg);
    const uint8_t* desc = r ? ScrDesc(r, c.FilterDescIndex()) : nullptr;
    if (st->listState != ALD_LIST_READY && desc && desc[dad::kLink] != 0) RequestFilter(c, st, 0);
    return 0;
  }
  // Only a read started by the trigger is in this state. Zeros are written back to the trigger's
  // address, so that the next non-zero value shows up as a change in Notify_AlarmDisplay.
  if (st->listState == ALD_LIST_WAITING) {
    std::memset(st->triggerReset, 0, sizeof st->triggerReset);
    st->triggerReq.data = st->triggerReset;
    ExecLocalOrRoute(&st->triggerReq, sizeof st->triggerReset);
  }
  // Must come before ResetView_AlarmDisplay, because BuildAlarmHistoryList returns at once while
  // the list is not ready.
  st->listState = ALD_LIST_READY;
  ResetView_AlarmDisplay(r, cfg, st);
  if (r) DrawObj(r, AlarmDisplayCfg(cfg).ObjIndex(), 0x8);
  return 1;
}

// ---- Methods ------------------------------------------------------------------------------------

void Init_AlarmDisplay(const uint8_t* cfg, uint8_t* state) {
  const AlarmDisplayCfg c(cfg);
  AlarmDisplayState* st = St(state);
  ScrRec* r = GetCurScrRec();
  st->vbarCfg = st->hbarCfg = nullptr;
  st->vbarState = st->hbarState = nullptr;
  st->vbarIndex = 0;
  // The pointer is overwritten, not freed, since the state may hold arbitrary bytes at this point.
  // Running this on a live state would lose its list, so Release_AlarmDisplay has to come first.
  st->list = nullptr;
  st->capacity = 0;
  const uint16_t a = c.OptionsA();
  st->listState = ALD_LIST_READY;
  if (a & (ALD_A_FILTER_ON_TRIGGER | ALD_A_FILTER_AT_OPEN)) {
    if (a & ALD_A_FILTER_ON_TRIGGER) {
      st->listState = ALD_LIST_WAITING;
      std::memset(st->triggerReset, 0, sizeof st->triggerReset);
      PrepareReq(&st->triggerReq, ScrDesc(r, c.TriggerDescIndex()), st->triggerReset);
    }
    // Overrides the waiting state when both options are set. The reply to this first read then
    // does not reset the trigger, as no trigger caused it.
    if (a & ALD_A_FILTER_AT_OPEN) st->listState = ALD_LIST_READ_AT_OPEN;
    if (c.FilterMask() & ALD_F_REPORT) PrepareReq(&st->reportReq, ScrDesc(r, c.ReportDescIndex()), &st->report);
  }
  st->lastTrigger = 0;
  const uint8_t* cond = CondRec(c);
  // No condition means visible. A security condition is decided now from the user level; any other
  // keeps the object hidden until its first condition event brings data.
  st->visible = !cond ? 1 : cond[kCondSecurity] ? ReadSysByte(kSysUserLevel) >= cond[kCondLevel] : 0;
  st->hOffset = 0;
  st->drawPhase = 0;
  st->position = 0;
  st->touchedRow = 0;
  st->order = c.InitialOrder();
  ResolveTables(c, st);
  switch (c.Mode()) {
    case ALD_MODE_COUNTS: AllocList(st, uint32_t(AlarmCount(0)) + AlarmCount(1), sizeof(AlarmListEntry)); break;
    case ALD_MODE_ACTIVE:
    case ALD_MODE_MARQUEE: AllocList(st, ALD_ACTIVE_MAX, sizeof(AlarmListEntry)); break;
    default:
      // A data set's list is not allocated here because BuildAlarmHistoryList sizes it from the
      // current record count. A ring that is off gives zero entries and so an empty list.
      if (!c.FromDataSet()) AllocList(st, AlarmLog().ring.on() ? AlarmLog().ring.capacity : 0, 4);
      break;
  }
  st->count = 0;
  // In the waiting state neither branch applies: the list stays empty and nothing is requested
  // until the trigger event.
  if (st->listState == ALD_LIST_READY) {
    if (c.Mode() == ALD_MODE_HISTORY) {
      BuildAlarmHistoryList(cfg, st);
    } else {
      BuildAlarmList(cfg, st);
      if (c.Mode() == ALD_MODE_MARQUEE) MarqueeStart(c, st);
    }
  } else if (st->listState == ALD_LIST_READ_AT_OPEN) {
    RequestFilter(c, st, 0);
  }
  st->blinkOn = 0;
}

// The count is cleared along with the list so that nothing takes freed rows for valid ones.
void Release_AlarmDisplay(const uint8_t*, uint8_t* state) {
  AlarmDisplayState* st = St(state);
  FreeList(st);
  st->count = 0;
}

// The rectangle is read in place from the configuration, so the pointer is valid only as long as
// that block is.
const PanelRect* GetRect_AlarmDisplay(const uint8_t* cfg, uint8_t*) {
  return reinterpret_cast<const PanelRect*>(cfg + 4);
}

const PanelRect* GetTouchRect_AlarmDisplay(const uint8_t* cfg, uint8_t*) {
  return reinterpret_cast<const PanelRect*>(cfg + 32);
}

int32_t Notify_AlarmDisplay(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  const AlarmDisplayCfg c(cfg);
  AlarmDisplayState* st = St(state);
  const auto* bytes = static_cast<const uint8_t*>(data);
  const uint8_t mode = c.Mode();
  // Taken before the switch, so it tells whether the list was ready when the event arrived.
  const bool ready = st->listState == ALD_LIST_READY;
  switch (event) {
    case kEvCondBit: {
      const uint8_t* cond = CondRec(c);
      if (!cond || !bytes || len == 0) return kRedrawNone;
      const bool shown = cond[kCondBitTest] ? TestDataBit(bytes, len, cond[kCondBit]) != 0
                                            : bytes[0] == cond[kCondShowValue];
      return SetVisible(st, shown);
    }
    case kEvTrigger: {
      if (!bytes || len == 0) return kRedrawNone;
      // Acts on a change to a non-zero value: 0 to 1 and 1 to 2 both request the filter, a
      // repeated 1 does not. A return to 0 is only remembered, which lets the same value trigger
      // again.
      if (bytes[0] != st->lastTrigger) {
        st->lastTrigger = bytes[0];
        if (bytes[0]) {
          // While the list waits, state and acknowledgement events do not rebuild it; the filter
          // reply does that.
          st->listState = ALD_LIST_WAITING;
          RequestFilter(c, st, 1);
        }
      }
      return kRedrawNone;
    }
    case kEvUserLevel: {
      const uint8_t* cond = CondRec(c);
      if (!cond || !cond[kCondSecurity]) return kRedrawNone;
      return SetVisible(st, ReadSysByte(kSysUserLevel) >= cond[kCondLevel]);
    }
    case kEvDataSet: {
      if ((c.DataLogId() & 0xFF) == 0) return kRedrawNone;
      // New data makes the list ready even if a filter reply is still due, so the rows are built
      // with the filter block as it stands now.
      st->listState = ALD_LIST_READY;
      st->drawPhase = 0;
      st->position = 0;
      BuildAlarmHistoryList(cfg, st);
      SyncBar(GetCurScrRec(), cfg, state);
      return kRedrawSelf;
    }
    case ALARM_EV_STATES:
      if (!ready) return kRedrawNone;
      switch (mode) {
        case ALD_MODE_HISTORY: BuildAlarmHistoryList(cfg, st); break;
        case ALD_MODE_COUNTS:
          // The rows stay the same in this mode; under the state key their order follows the
          // activation counts, which a state change can alter.
          if ((st->order & 0x0F) == ALD_KEY_STATE) BuildAlarmList(cfg, st);
          break;
        case ALD_MODE_ACTIVE:
          BuildAlarmList(cfg, st);
          st->position = 0;
          break;
        default:
          BuildAlarmList(cfg, st);
          MarqueeStart(c, st);
          break;
      }
      return kRedrawShow;
    case ALARM_EV_ACKED:
      // An acknowledgement affects the history only when it has its own row or is part of an
      // occurrence's single row.
      if (mode == ALD_MODE_HISTORY && ready &&
          ((c.OptionsA() & ALD_A_ACKS) || (c.OptionsB() & ALD_B_ONE_ROW_PER_OCCURRENCE))) {
        BuildAlarmHistoryList(cfg, st);
        return kRedrawShow;
      }
      return kRedrawNone;
    case ALARM_EV_COUNTS_CLEARED: return mode == ALD_MODE_COUNTS ? kRedrawShow : kRedrawNone;
    case ALARM_EV_LOG_CLEARED:
      if (mode != ALD_MODE_HISTORY) return kRedrawNone;
      // The rows point at records that are gone, so the list is emptied without consulting the
      // log.
      st->count = 0;
      st->position = 0;
      return kRedrawShow;
    case ALARM_EV_LOG_COMPACTED:
      if (mode != ALD_MODE_HISTORY || !ready) return kRedrawNone;
      // Old record indexes can't be trusted to name the same records after compaction, so the rows
      // are dropped and built afresh.
      st->count = 0;
      st->position = 0;
      BuildAlarmHistoryList(cfg, st);
      return kRedrawShow;
    default: return kRedrawNone;
  }
}

void RegisterAlarmDisplayObject() {
  ObjColumn col;
  col.init = Init_AlarmDisplay;
  col.getRect = col.getPrevRect = GetRect_AlarmDisplay;
  col.notify = Notify_AlarmDisplay;
  col.getTouchRect = GetTouchRect_AlarmDisplay;
  col.release = Release_AlarmDisplay;
  col.draw = Draw_AlarmDisplay;
  col.tick = Tick_AlarmDisplay;
  col.touchDown = TouchDown_AlarmDisplay;
  col.touchUp = TouchUp_AlarmDisplay;
  col.scroll = Scroll_AlarmDisplay;
  col.syncScrollBar = SyncScrollBar_AlarmDisplay;
  col.bindScrollBar = BindScrollBar_AlarmDisplay;
  col.configSize = ALARM_DISPLAY_CFG_SIZE;
  // St() lays AlarmDisplayState directly over the object's state bytes, so the registered size has
  // to be that of the struct.
  col.stateSize = sizeof(AlarmDisplayState);
  RegisterObjColumn(OBJ_ALARM_DISPLAY, col);
}
