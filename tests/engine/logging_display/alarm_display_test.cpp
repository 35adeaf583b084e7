// The alarm display's lists: the history over the alarm log's records (filter, report mode,
// inclusion rules, ordering, re-sort), the counts and active lists, the object events per list
// state and the filter block's road from the PLC back into the list.
#include <algorithm>
#include <memory>

#include "alarm_scan_env.h"
#include "engine/core/obj_dispatch.h"
#include "engine/history/access/logged_data.h"
#include "engine/logging/alarm_display.h"
#include "engine/logging/alarm_display_draw.h"
#include "engine/logging/alarm_notify.h"
#include "engine/objects/scroll_bar.h"
#include "engine/core/scr_origin.h"
#include "support/frame_hash.h"
#include "engine/text/builtin_fonts.h"
#include "graphics/gq_api.h"
#include "graphics/gq_pic.h"
#include "graphics/gq_state.h"
#include "graphics/gq_text.h"
#include "support/headless_glib.h"
#include "support/python_output.h"
#include "engine/text/data_types.h"
#include "engine/logging/data_sets.h"
#include "kq3_alarms.h"

namespace logt {
namespace {

// Alarms: 0 "PUMP" (group 0, level 2), 1 "FAN" (group 0, level 0), 2 "ALPHA" (group 1, level 1).
// Group 0 has category 1, group 1 category 2.
constexpr size_t kTextAt = 7000, kDescsAt = 7600, kCondsAt = 7900;
constexpr uint16_t kFilterWord = 100, kReportWord = 140, kTriggerWord = 170;
const char16_t* const kTexts[3] = {u"PUMP", u"FAN", u"ALPHA"};
constexpr uint8_t kLevels[3] = {2, 0, 1};
constexpr uint16_t kIds[3] = {501, 502, 503};

struct Ev {
  uint16_t alarm;
  uint8_t kind;
  uint32_t time;
};

std::vector<uint32_t> ListOf(AlarmDisplayState& st) {
  return std::vector<uint32_t>(st.History(), st.History() + std::max(st.count, 0));
}

class AlarmDisplayTest : public AlarmScanTest {
 protected:
  ScrRec scr{};
  std::unique_ptr<AlarmDisplayState> st = std::make_unique<AlarmDisplayState>();
  std::vector<uint8_t> cfg;
  kq3w::AlarmDisplayDesc disp;

  void SetUp() override {
    AlarmScanTest::SetUp();
    capacity = 8;
    Layout({{.mode = 1, .alarms = 2, .first = 0, .address = 10}, {.mode = 1, .alarms = 1, .first = 2, .address = 11}},
           {{.level = 2, .group = 0, .bit = 0, .number = 0},
            {.level = 0, .group = 0, .bit = 1, .number = 1},
            {.level = 1, .group = 1, .bit = 0, .number = 2}});
    Body(kBitGroupsAt)[ad::grp::kCategory] = 1;
    Body(kBitGroupsAt + ad::grp::kSize)[ad::grp::kCategory] = 2;
    size_t at = kTextAt;
    for (int i = 0; i < 3; ++i) {
      uint8_t* a = Body(kBitAlarmsAt + size_t(i) * ad::bit::kSize);
      const std::u16string t = kTexts[i];
      Put32(a + ad::bit::kText, uint32_t(at));
      Put16(a + 22, kIds[i]);
      Put16(Body(at), uint16_t(t.size()));
      std::memcpy(Body(at + 2), t.data(), 2 * t.size());
      at += 2 + 2 * t.size() + 2;
    }
    // Sort lists: bit categories 2 then 1; texts FAN, ALPHA, PUMP.
    B()[352] = 2, B()[353] = 1;
    Put32(B() + 336, 3);
    Put32(B() + 340, uint32_t(at));
    Put32(Body(at), Get32(Body(kBitAlarmsAt + 1 * ad::bit::kSize + ad::bit::kText)));
    Put32(Body(at + 4), Get32(Body(kBitAlarmsAt + 2 * ad::bit::kSize + ad::bit::kText)));
    Put32(Body(at + 8), Get32(Body(kBitAlarmsAt + 0 * ad::bit::kSize + ad::bit::kText)));
    // The screen's descriptors: filter block (22 words), report block (10 words), trigger (1).
    auto desc = [&](int i, uint16_t address, uint16_t count, uint8_t access) {
      uint8_t* d = Body(kDescsAt + size_t(i) * dad::kSize);
      std::memset(d, 0, dad::kSize);
      d[dad::kAccess] = access;
      dad::SetU16(d, dad::kDevType, LDT_WORD0);
      dad::SetU32(d, dad::kAddress, address);
      dad::SetU16(d, dad::kCount, count);
    };
    desc(0, kFilterWord, 22, dad::ACCESS_READ);
    desc(1, kReportWord, 10, dad::ACCESS_WRITE);
    desc(2, kTriggerWord, 1, dad::ACCESS_WRITE);
    Start();
    BindEngineLoggedData();
    scr.number = 1;
    scr.config = Body(kDescsAt);
    scr.devAddrDescs = Body(kDescsAt);
    scr.condRecs = Body(kCondsAt);
    SetCurScrRec(&scr);
    ResetObjDispatch();
    SetCurScrRec(&scr);
    disp.filterDesc = 0, disp.reportDesc = 1, disp.triggerDesc = 2;
  }
  void TearDown() override {
    Release_AlarmDisplay(cfg.data(), Raw());
    SetAlarmFilterMacro(nullptr);
    SetCurScrRec(nullptr);
    AlarmScanTest::TearDown();
  }
  uint8_t* Raw() { return reinterpret_cast<uint8_t*>(st.get()); }
  void Log(const std::vector<Ev>& evs) {
    for (const Ev& e : evs) {
      AlarmEventSrc src;
      src.group = e.alarm == 2 ? 1 : 0;
      src.number = e.alarm;
      LogAlarmEvent(src, e.time, e.kind);
    }
    Settle();
  }
  void Open() {
    cfg = kq3w::AlarmDisplayConfig(disp);
    Release_AlarmDisplay(cfg.data(), Raw());
    Init_AlarmDisplay(cfg.data(), Raw());
  }
};

// The history's cases over one log: which records list, in which order.
TEST_F(AlarmDisplayTest, HistoryListsWhatTheFilterAndTheRulesLet) {
  struct Case {
    const char* what;
    uint32_t records;  // appended, alternating kinds 1, 0, 2 over alarms 0, 1, 2
    uint16_t a, b;
    uint8_t category, order;
    AlarmFilterBlock filter;
    uint32_t toSecs;
    std::vector<uint32_t> want;
  };
  const AlarmFilterBlock none{};
  auto kinds = [](uint16_t bits) { AlarmFilterBlock f{}; f.flags = ALD_F_KINDS; f.kinds = bits; return f; };
  AlarmFilterBlock upTo{};
  upTo.flags = ALD_F_TIME;
  AlarmFilterBlock cat2{};
  cat2.flags = ALD_F_CATEGORY, cat2.category = 2;
  AlarmFilterBlock text{};
  text.flags = ALD_F_TEXT;
  std::memcpy(text.text, "FAN", 3);
  AlarmFilterBlock id{};
  id.flags = ALD_F_ID | ALD_F_LEVEL, id.id = 503, id.level1 = 2;
  const uint16_t all = ALD_A_ALL_CATEGORIES | ALD_A_RECOVERIES | ALD_A_ACKS;
  const uint16_t filt = all | ALD_A_FILTER_AT_OPEN;
  const Case cases[] = {
      {"unwrapped: 0 to index - 1", 5, all, 0, 0, 0, none, 0, {0, 1, 2, 3, 4}},
      {"wrapped: all, oldest first", 11, all, 0, 0, 0, none, 0, {0, 1, 2, 3, 4, 5, 6, 7}},
      {"triggers only without recoveries and acks", 6, ALD_A_ALL_CATEGORIES, 0, 0, 0, none, 0, {0, 3}},
      {"one row per occurrence never lists acks", 6, all, ALD_B_ONE_ROW_PER_OCCURRENCE, 0, 0, none, 0, {0, 1, 3, 4}},
      {"category byte without 0x0004", 6, ALD_A_RECOVERIES | ALD_A_ACKS, 0, 2, 0, none, 0, {2, 5}},
      {"kind bits 5: recoveries and acks", 6, filt, 0, 0, 0, kinds(5), 0, {1, 2, 4, 5}},
      {"kind bits 0 show nothing", 6, filt, 0, 0, 0, kinds(0), 0, {}},
      {"a record newer than 'to' ends the scan", 6, filt, 0, 0, 0, upTo, 1003, {0, 1, 2, 3}},
      {"category filter", 6, filt, 0, 0, 0, cat2, 0, {2, 5}},
      {"text filter, whole text", 6, filt, 0, 0, 0, text, 0, {1, 4}},
      {"identification and level", 6, filt, 0, 0, 0, id, 0, {2, 5}},
      {"by level: 0, then 1, then 2", 6, all, 0, 0, ALD_KEY_LEVEL, none, 0, {1, 4, 2, 5, 0, 3}},
      {"by text: ALPHA, FAN, PUMP", 6, all, 0, 0, ALD_KEY_TEXT, none, 0, {2, 5, 1, 4, 0, 3}},
      {"by event kind", 6, all, 0, 0, ALD_KEY_STATE, none, 0, {1, 4, 0, 3, 2, 5}},
      {"by category", 6, all, 0, 0, ALD_KEY_CATEGORY, none, 0, {0, 1, 3, 4, 2, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetAlarmLog(0);
    std::vector<Ev> evs;
    const uint8_t kindOf[3] = {1, 0, 2};
    for (uint32_t i = 0; i < c.records; ++i) evs.push_back({uint16_t(i % 3), kindOf[i % 3], 1000 + i});
    Log(evs);
    disp.optionsA = c.a, disp.optionsB = c.b, disp.category = c.category, disp.order = c.order;
    disp.filterMask = 0xFFFF;
    Open();
    if (c.a & ALD_A_FILTER_AT_OPEN) {
      st->filter = c.filter;
      st->listState = ALD_LIST_READY;
      st->fromSecs = 0, st->toSecs = c.toSecs ? c.toSecs : 0xFFFFFFFFu;
      BuildAlarmHistoryList(cfg.data(), st.get());
    }
    // The wrapped ring's oldest record is the 4th appended (11 - 8).
    std::vector<uint32_t> want = c.want;
    EXPECT_EQ(ListOf(*st), want);
    EXPECT_EQ(st->position, st->count - 1);
  }
}

// Report mode: every candidate's block lands in the panel's words; the macro's 0 drops it.
TEST_F(AlarmDisplayTest, ReportModeAsksTheMacroForEveryCandidate) {
  Log({{0, 1, 10}, {1, 1, 11}, {2, 1, 12}, {0, 0, 13}});
  disp.optionsA = ALD_A_ALL_CATEGORIES | ALD_A_RECOVERIES | ALD_A_FILTER_AT_OPEN;
  disp.filterMask = 0xFFFF;
  disp.filterMacro = 77;
  Open();
  static std::vector<std::array<uint16_t, 10>> seen;
  static std::array<uint16_t, kWords>* wordsP;
  seen.clear();
  wordsP = &words;
  SetAlarmFilterMacro([](uint32_t off, AlarmDisplayState*) -> intptr_t {
    EXPECT_EQ(off, 77u);
    std::array<uint16_t, 10> b;
    std::copy_n(wordsP->begin() + kReportWord, 10, b.begin());
    seen.push_back(b);
    return b[1] == 502 ? 0 : 1;  // FAN is rejected
  });
  st->filter = AlarmFilterBlock{};
  st->filter.flags = ALD_F_REPORT;
  st->listState = ALD_LIST_READY;
  BuildAlarmHistoryList(cfg.data(), st.get());
  EXPECT_EQ(ListOf(*st), (std::vector<uint32_t>{0, 2, 3}));
  ASSERT_EQ(seen.size(), 4u);
  const std::array<uint16_t, 10> pump = {1, 501, 1, 1, 3, 'P' | 'U' << 8, 'M' | 'P' << 8, 0, 0, 0};
  const std::array<uint16_t, 10> alphaBlk = {1, 503, 1, 2, 2, 'A' | 'L' << 8, 'P' | 'H' << 8, 'A', 0, 0};
  EXPECT_EQ(seen[0], pump);
  EXPECT_EQ(seen[2], alphaBlk);
  EXPECT_EQ(seen[3][2], 0);  // the recovery's event kind
}

// The re-sort's passes follow the AlarmBlock's lists; category then date gives record order.
TEST_F(AlarmDisplayTest, ResortFollowsTheBlockListsAndDateRestoresRecordOrder) {
  Log({{0, 1, 10}, {2, 1, 11}, {1, 1, 12}, {2, 1, 13}, {0, 1, 14}});
  disp.optionsA = ALD_A_ALL_CATEGORIES;
  Open();
  const struct {
    uint8_t key;
    std::vector<uint32_t> want;
  } steps[] = {
      {ALD_KEY_CATEGORY, {1, 3, 0, 2, 4}},  // category 2 listed first by the block
      {ALD_KEY_DATE, {0, 1, 2, 3, 4}},
      {ALD_KEY_TEXT, {2, 1, 3, 0, 4}},      // FAN, ALPHA, PUMP
      {ALD_KEY_LEVEL, {2, 1, 3, 0, 4}},
      {ALD_KEY_TIME, {0, 1, 2, 3, 4}},
  };
  for (const auto& s : steps) {
    st->order = s.key;
    ResortAlarmHistory(cfg.data(), st.get());
    EXPECT_EQ(ListOf(*st), s.want) << int(s.key);
    EXPECT_EQ(st->position, 4);
  }
}

// Counts and active lists: definition order, the category rule, descending keys kept stable.
TEST_F(AlarmDisplayTest, CountsAndActiveListsSortDescendingAndStable) {
  auto entries = [&] {
    std::vector<int> out;
    for (int i = 0; i < st->count; ++i) out.push_back(st->Entries()[i].index);
    return out;
  };
  CountAlarmActivation(false, 0);
  CountAlarmActivation(false, 2);
  CountAlarmActivation(false, 2);
  disp.mode = ALD_MODE_COUNTS;
  disp.order = ALD_KEY_STATE;
  Open();
  EXPECT_EQ(entries(), (std::vector<int>{2, 0, 1}));
  disp.order = ALD_KEY_LEVEL;
  Open();
  EXPECT_EQ(entries(), (std::vector<int>{0, 2, 1}));
  disp.optionsA = 0, disp.category = 1, disp.order = ALD_KEY_CATEGORY;
  Open();
  EXPECT_EQ(entries(), (std::vector<int>{0, 1}));

  *AlarmStatePtr(0, 1) = ALARM_ST_ACTIVE;
  *AlarmStatePtr(0, 2) = ALARM_ST_ACTIVE;
  Put32(AlarmActTimePtr(0, 1), 50);
  Put32(AlarmActTimePtr(0, 2), 90);
  disp.optionsA = ALD_A_ALL_CATEGORIES, disp.mode = ALD_MODE_ACTIVE, disp.order = ALD_KEY_DATE;
  Open();
  EXPECT_EQ(entries(), (std::vector<int>{2, 1}));
  EXPECT_EQ(CountActiveAlarms(), 2);
  disp.mode = ALD_MODE_MARQUEE;
  disp.listRect = {100, 0, 300, 50};
  Open();
  EXPECT_EQ(st->hOffset, 200);
  *AlarmStatePtr(0, 1) = 0;
  EXPECT_EQ(Notify_AlarmDisplay(cfg.data(), Raw(), ALARM_EV_STATES, nullptr, 0), 4);
  EXPECT_EQ(entries(), (std::vector<int>{2}));
}

// Events against the list states: what each answers and whether it rebuilds.
TEST_F(AlarmDisplayTest, EventsAnswerByListState) {
  Log({{0, 1, 10}, {1, 1, 11}});
  struct Case {
    uint32_t event;
    uint8_t mode, listState;
    uint16_t a;
    int32_t want;
    bool rebuilt;
  };
  const uint16_t all = ALD_A_ALL_CATEGORIES;
  const Case cases[] = {
      {ALARM_EV_STATES, ALD_MODE_HISTORY, 1, all, 4, true},
      {ALARM_EV_STATES, ALD_MODE_HISTORY, 0, all, 0, false},
      {ALARM_EV_STATES, ALD_MODE_HISTORY, 2, all, 0, false},
      {ALARM_EV_ACKED, ALD_MODE_HISTORY, 1, all, 0, false},
      {ALARM_EV_ACKED, ALD_MODE_HISTORY, 1, all | ALD_A_ACKS, 4, true},
      {ALARM_EV_ACKED, ALD_MODE_HISTORY, 0, all | ALD_A_ACKS, 0, false},
      {ALARM_EV_COUNTS_CLEARED, ALD_MODE_HISTORY, 1, all, 0, false},
      {ALARM_EV_COUNTS_CLEARED, ALD_MODE_COUNTS, 0, all, 4, false},
      {ALARM_EV_LOG_CLEARED, ALD_MODE_HISTORY, 0, all, 4, false},
      {ALARM_EV_LOG_CLEARED, ALD_MODE_ACTIVE, 1, all, 0, false},
      {ALARM_EV_LOG_COMPACTED, ALD_MODE_HISTORY, 1, all, 4, true},
      {ALARM_EV_LOG_COMPACTED, ALD_MODE_HISTORY, 2, all, 0, false},
      {104, ALD_MODE_HISTORY, 0, all, 0, false},  // the alarm log is no data set
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "event " << c.event << " state " << int(c.listState));
    disp.mode = c.mode, disp.optionsA = c.a;
    Open();
    st->listState = c.listState;
    st->count = 0, st->position = 7;
    EXPECT_EQ(Notify_AlarmDisplay(cfg.data(), Raw(), c.event, nullptr, 0), c.want);
    if (c.mode == ALD_MODE_HISTORY) {
      EXPECT_EQ(st->count, c.rebuilt ? 2 : 0);
    }
    if (c.event == ALARM_EV_LOG_CLEARED && c.want) {
      EXPECT_EQ(st->position, 0);
    }
  }
}

// A trigger change posts one filter read; its reply resets the trigger and rebuilds.
TEST_F(AlarmDisplayTest, TriggerReadsTheFilterAndTheReplyResetsIt) {
  Log({{0, 1, 10}, {1, 1, 11}, {2, 1, 12}});
  disp.optionsA = ALD_A_ALL_CATEGORIES | ALD_A_FILTER_ON_TRIGGER;
  disp.filterMask = ALD_F_CATEGORY;
  Open();
  EXPECT_EQ(st->listState, ALD_LIST_WAITING);
  EXPECT_EQ(st->count, 0);
  const uint8_t same = 0, on = 3;
  EXPECT_EQ(Notify_AlarmDisplay(cfg.data(), Raw(), 6, &same, 1), 0);
  EXPECT_EQ(ObjEventRing()[0].msgId, 0u);
  EXPECT_EQ(Notify_AlarmDisplay(cfg.data(), Raw(), 6, &on, 1), 0);
  ObjEventRec& rec = ObjEventRing()[0];
  ASSERT_EQ(rec.data, &st->filter);
  EXPECT_EQ(ObjEventRing()[1].msgId, 0u);
  // The PLC's block: category filter on 2, the masked-off kinds flag set too.
  words[kFilterWord] = ALD_F_CATEGORY | ALD_F_KINDS;
  words[kFilterWord + 15] = 2;
  words[kTriggerWord] = 3;
  ASSERT_EQ(ExecLocalDeviceRequestIn(&rec, sizeof(AlarmFilterBlock)), 1);
  EXPECT_EQ(AlarmDisplayFilterReply(nullptr, cfg.data(), Raw(), 1), 1);
  EXPECT_EQ(words[kTriggerWord], 0);
  EXPECT_EQ(st->listState, ALD_LIST_READY);
  EXPECT_EQ(st->filter.flags, ALD_F_CATEGORY);
  EXPECT_EQ(ListOf(*st), (std::vector<uint32_t>{2}));
}

// A failed filter read is asked for again while the list waits, through a PLC link only (on
// the panel's own memory it would fail again at once); a list that is ready asks for nothing.
TEST_F(AlarmDisplayTest, AFailedFilterReadIsAskedForAgainOnAPlcLink) {
  disp.optionsA = ALD_A_ALL_CATEGORIES | ALD_A_FILTER_ON_TRIGGER;
  disp.filterMask = ALD_F_CATEGORY;
  Open();
  struct Case {
    uint8_t link, listState;
    bool asked;
  };
  const Case cases[] = {{1, ALD_LIST_WAITING, true}, {0, ALD_LIST_WAITING, false}, {1, ALD_LIST_READY, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "link " << int(c.link) << " state " << int(c.listState));
    Body(kDescsAt)[dad::kLink] = c.link;  // the filter block's descriptor
    ResetObjDispatch();
    SetCurScrRec(&scr);
    st->listState = c.listState;
    EXPECT_EQ(AlarmDisplayFilterReply(&scr, cfg.data(), Raw(), 0), 0);
    EXPECT_EQ(st->listState, c.listState);
    const ObjEventRec& rec = ObjEventRing()[0];
    EXPECT_EQ(rec.msgId, c.asked ? uintptr_t(MSG_OBJ_EVENT) : 0u);
    if (c.asked) {
      EXPECT_EQ(rec.desc, Body(kDescsAt));
      EXPECT_EQ(rec.data, &st->filter);
    }
  }
  Body(kDescsAt)[dad::kLink] = 0;
  ResetObjDispatch();
  SetCurScrRec(&scr);
}

// Memory: a pool that refuses leaves an empty list; a data set gets a list of its new size.
TEST_F(AlarmDisplayTest, RefusedMemoryLeavesAnEmptyList) {
  Log({{0, 1, 10}, {1, 1, 11}});
  disp.optionsA = ALD_A_ALL_CATEGORIES;
  Open();
  ASSERT_EQ(st->count, 2);
  gFailFrom = gAllocs + 1;  // the scratch array
  BuildAlarmHistoryList(cfg.data(), st.get());
  EXPECT_EQ(st->count, 0);
  Release_AlarmDisplay(cfg.data(), Raw());
  Init_AlarmDisplay(cfg.data(), Raw());  // the list itself
  EXPECT_EQ(st->count, 0);
  EXPECT_EQ(st->list, nullptr);
  EXPECT_EQ(Notify_AlarmDisplay(cfg.data(), Raw(), ALARM_EV_STATES, nullptr, 0), 4);
  EXPECT_EQ(st->count, 0);
  gFailFrom = 0;
  const int live = gLive;
  Release_AlarmDisplay(cfg.data(), Raw());
  EXPECT_EQ(gLive, live);
}

// A data set's history: the list follows the set's count (one new list per change) and holds
// 32-bit record numbers, so a set past 65,536 records lists every record once.
TEST_F(AlarmDisplayTest, DataSetListFollowsItsCountPast16Bits) {
  constexpr uint32_t kSet = 3, kMax = 70000;
  const uint16_t recSize = uint16_t(logrec::alarm::RecSize(dataWordsPerRec));
  std::vector<uint8_t> buf(size_t(kMax) * recSize, 0);
  for (uint32_t i = 0; i < kMax; ++i) {
    uint8_t* r = buf.data() + size_t(i) * recSize;
    Put32(r + logrec::alarm::kTime, 1000 + i);
    r[logrec::alarm::kKind] = 1;
    Put16(r + logrec::alarm::kNumber, uint16_t(i % 2));  // alarms 0 and 1, both of group 0
  }
  DataSet& ds = DataSetTable[kSet];
  ds = DataSet{};
  ds.kind = DS_KIND_ALARM_LOG, ds.recSize = recSize, ds.buffer = buf.data(), ds.bufferBytes = buf.size();
  disp.optionsA = ALD_A_ALL_CATEGORIES;
  disp.dataLogId = 1 | kSet << 16;
  Open();
  EXPECT_EQ(st->list, nullptr);  // the build allocates it
  const struct {
    uint32_t count;
    int allocs;  // the list (when the count changed) and the scratch array
  } steps[] = {{10, 2}, {10, 1}, {20, 2}, {kMax, 2}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.count);
    ds.count = s.count;
    const int before = gAllocs;
    EXPECT_EQ(Notify_AlarmDisplay(cfg.data(), Raw(), 104, nullptr, 0), 1);
    EXPECT_EQ(gAllocs - before, s.allocs);
    EXPECT_EQ(st->capacity, s.count);
    ASSERT_EQ(st->count, int32_t(s.count));
    const std::vector<uint32_t> got = ListOf(*st);
    for (uint32_t i = 0; i < s.count; ++i) ASSERT_EQ(got[i], i);
  }
  Release_AlarmDisplay(cfg.data(), Raw());
  ds = DataSet{};
}

// The four tables at 300 are used only where the whole table lies in the project.
TEST_F(AlarmDisplayTest, TablesPastTheProjectAreNotUsed) {
  disp.tables = {uint32_t(kTextAt), uint32_t(kBodySize - 8), 0xFFFFFFF0u, 0};
  Open();
  EXPECT_EQ(st->tables[0], Body(kTextAt));
  EXPECT_EQ(st->tableEntries[0], 3u);
  EXPECT_EQ(st->tables[1], nullptr);  // no word alarms: no entries to read
  EXPECT_EQ(st->tables[2], nullptr);  // past the project
  EXPECT_EQ(st->tables[3], nullptr);
  disp.tables = {uint32_t(kBodySize - 8), 0, 0, 0};  // 3 entries do not fit in 8 bytes
  Open();
  EXPECT_EQ(st->tables[0], nullptr);
}

// A record that names no alarm (a loaded file says anything) is not listed.
TEST_F(AlarmDisplayTest, RecordsNamingNoAlarmAreSkipped) {
  Log({{0, 1, 10}, {1, 1, 11}, {2, 1, 12}});
  uint8_t* r1 = nullptr;
  ASSERT_EQ(GetAlarmRecPtr(1, &r1), 1);
  Put16(r1 + logrec::alarm::kNumber, 999);
  uint8_t* r2 = nullptr;
  ASSERT_EQ(GetAlarmRecPtr(2, &r2), 1);
  r2[logrec::alarm::kGroup] = 0;  // alarm 2 belongs to group 1
  disp.optionsA = ALD_A_ALL_CATEGORIES;
  disp.order = ALD_KEY_TEXT;
  Open();
  EXPECT_EQ(ListOf(*st), (std::vector<uint32_t>{0}));
}


// ---- Touches, scrolling and bars --------------------------------------------------------------

constexpr uint16_t kAckForms = 0x0006, kBlinkFlag = 0x1000;
// Header 0-19 at the list top, rows of 20 below; date 0-40, time 40-80, text 80-160.
void TouchLayout(kq3w::AlarmDisplayDesc& d) {
  d.rect = {0, 0, 199, 119};
  d.listRect = {0, 0, 199, 119};
  d.headerRect = {0, 0, 199, 19};
  d.optionsB = 0x0200 | 0x0001 | 0x0002 | 0x0010;
  d.columns[0] = {0, 40, 0};
  d.columns[1] = {40, 40, 0};
  d.columns[4] = {80, 80, 0};
  d.rowsPerPage = 5;
  d.visibleWidth = 100, d.totalWidth = 300;
}

TEST_F(AlarmDisplayTest, HeaderTouchesSortAndDateAndTimeAreOneKey) {
  Log({{0, 1, 10}, {1, 1, 11}, {2, 1, 12}});
  TouchLayout(disp);
  disp.order = ALD_KEY_TIME;
  Open();
  ASSERT_EQ(TouchDown_AlarmDisplay(10, 5, cfg.data(), Raw()), 0);  // the date header
  EXPECT_EQ(st->order, ALD_KEY_TIME | ALD_ORDER_REVERSE);
  EXPECT_EQ(st->drawPhase, 1);
  Draw_AlarmDisplay(cfg.data(), Raw(), 8);
  EXPECT_EQ(st->drawPhase, 2);
  EXPECT_EQ(TouchUp_AlarmDisplay(10, 5, cfg.data(), Raw()), 0);
  EXPECT_EQ(st->drawPhase, 0);
  ASSERT_EQ(TouchDown_AlarmDisplay(50, 5, cfg.data(), Raw()), 0);  // the time header
  EXPECT_EQ(st->order, ALD_KEY_TIME);
  ASSERT_EQ(TouchDown_AlarmDisplay(100, 5, cfg.data(), Raw()), 0);  // the text header sorts anew
  EXPECT_EQ(st->order, ALD_KEY_TEXT);
  EXPECT_EQ(ListOf(*st), (std::vector<uint32_t>{1, 2, 0}));  // the block's text order: FAN, ALPHA, PUMP
  // A touch on a column edge or outside every column changes nothing.
  st->drawPhase = 0;
  EXPECT_EQ(TouchDown_AlarmDisplay(40, 5, cfg.data(), Raw()), 0);
  EXPECT_EQ(st->order, ALD_KEY_TEXT);
  EXPECT_EQ(st->drawPhase, 0);
}

TEST_F(AlarmDisplayTest, RowTouchActsOnTheEntryDrawnThereAndRowHeightZeroAnswersMinusOne) {
  Log({{0, 1, 10}, {1, 1, 11}, {2, 1, 12}});
  TouchLayout(disp);
  Open();
  ASSERT_EQ(st->count, 3);
  ASSERT_EQ(TouchDown_AlarmDisplay(10, 25, cfg.data(), Raw()), 0);
  EXPECT_EQ(st->touchedRow, 0);
  EXPECT_EQ(st->drawPhase, 4);
  EXPECT_EQ(AlarmDisplayRowEntry(cfg.data(), Raw(), 0), 2);  // newest on top
  st->order |= ALD_ORDER_REVERSE;
  EXPECT_EQ(AlarmDisplayRowEntry(cfg.data(), Raw(), 0), 0);  // the oldest, as drawn
  EXPECT_EQ(AlarmDisplayRowEntry(cfg.data(), Raw(), 3), -1);
  ASSERT_EQ(TouchDown_AlarmDisplay(10, 65, cfg.data(), Raw()), 0);
  EXPECT_EQ(st->touchedRow, 2);
  disp.rowHeight = 0;
  Open();
  st->drawPhase = 0;
  EXPECT_EQ(TouchDown_AlarmDisplay(10, 65, cfg.data(), Raw()), -1);
  EXPECT_EQ(st->drawPhase, 0);
  Draw_AlarmDisplay(cfg.data(), Raw(), 8);  // returns: no row is drawn
}

TEST_F(AlarmDisplayTest, RowReleaseOffersTheAlarmAndTheWindowAcknowledgesIt) {
  Put16(Body(kBitAlarmsAt + 0 * ad::bit::kSize + ad::bit::kFlags), ALARM_F_LOG | ALARM_F_ACTIVE_HIGH | kAckForms);
  Log({{0, 1, 10}, {1, 1, 11}});
  TouchLayout(disp);
  disp.optionsA |= ALD_A_ACK_WINDOW;
  Open();
  ASSERT_EQ(st->count, 2);
  uint8_t* rec = nullptr;
  ASSERT_GT(GetAlarmRecPtr(0, &rec), 0);
  struct Step {
    int32_t y;
    int32_t want;
  };
  // Row 1 holds record 0 (PUMP, acknowledgeable); row 0 record 1 (FAN: neither window nor screen).
  for (const Step& s : {Step{25, -1}, Step{45, 0}}) {
    ASSERT_EQ(TouchDown_AlarmDisplay(10, s.y, cfg.data(), Raw()), 0);
    Draw_AlarmDisplay(cfg.data(), Raw(), 8);
    ASSERT_EQ(st->drawPhase, 5);
    EXPECT_EQ(TouchUp_AlarmDisplay(10, s.y, cfg.data(), Raw()), s.want);
    EXPECT_EQ(st->drawPhase, 0);
  }
  EXPECT_EQ(PendingAck().rec, rec);
  EXPECT_EQ(PendingAck().number, 0);
  char six[7] = {};
  ReadSysBytes(176, six, 6);
  EXPECT_STREQ(six, "PUMP");
  EXPECT_EQ(ReadSysWord(91), 3);  // level 2 + 1
  PostAlarmDisplayReq();
  EXPECT_EQ(rec[logrec::alarm::kAckAsked], 1);
  void* msg = knAcceptMsg(MsgQueueTable()[0]);
  ASSERT_NE(msg, nullptr);
  AckAlarms(msg);
  Settle();
  const uint32_t n = GetAlarmRecCount();
  ASSERT_EQ(n, 3u);
  uint8_t* ack = nullptr;
  ASSERT_GT(GetAlarmRecPtr(2, &ack), 0);
  EXPECT_EQ(ack[logrec::alarm::kKind], 2);
  EXPECT_EQ(ack[logrec::alarm::kNumber], 0);
  // The record asked once is not offered again.
  Open();
  ASSERT_EQ(TouchDown_AlarmDisplay(10, 65, cfg.data(), Raw()), 0);
  Draw_AlarmDisplay(cfg.data(), Raw(), 8);
  EXPECT_EQ(TouchUp_AlarmDisplay(10, 65, cfg.data(), Raw()), -1);
}

// Every command over the history (a higher position is higher on screen) and the other modes.
TEST_F(AlarmDisplayTest, ScrollCommandsMoveByTheTable) {
  TouchLayout(disp);
  struct Case {
    uint8_t mode;
    int32_t n, p, cmd, value, off;
    int32_t wantP, wantOff;
  };
  const Case cases[] = {
      {0, 20, 3, 0, 0, 0, 19, 0},    {0, 20, 3, 1, 0, 0, 8, 0},    {0, 20, 17, 1, 0, 0, 19, 0},
      {0, 20, 3, 2, 0, 0, 4, 0},     {0, 20, 19, 2, 0, 0, 19, 0},  {0, 20, 6, 3, 0, 0, 5, 0},
      {0, 20, 4, 3, 0, 0, 4, 0},     {0, 20, 6, 4, 0, 0, 4, 0},    {0, 20, 12, 4, 0, 0, 7, 0},
      {0, 20, 3, 4, 0, 0, 3, 0},     {0, 20, 12, 5, 0, 0, 4, 0},   {0, 20, 3, 5, 0, 0, 3, 0},
      {0, 20, 3, 10, 40, 0, 17, 0},  {1, 20, 7, 0, 0, 0, 0, 0},    {1, 20, 7, 1, 0, 0, 2, 0},
      {1, 20, 3, 1, 0, 0, 0, 0},     {1, 20, 7, 2, 0, 0, 6, 0},    {1, 20, 0, 2, 0, 0, 0, 0},
      {1, 20, 7, 3, 0, 0, 8, 0},     {1, 20, 15, 3, 0, 0, 15, 0},  {1, 20, 7, 4, 0, 0, 12, 0},
      {1, 20, 12, 4, 0, 0, 15, 0},   {1, 3, 0, 4, 0, 0, 0, 0},     {1, 20, 7, 5, 0, 0, 15, 0},
      {1, 20, 15, 5, 0, 0, 15, 0},   {1, 20, 0, 10, 60, 0, 3, 0},  {1, 20, 7, 6, 0, -8, 7, -8},
      {2, 20, 7, 27, 0, -8, 7, -8},  {1, 20, 0, 20, 0, -50, 0, 0}, {1, 20, 0, 21, 0, -250, 0, -150},
      {1, 20, 0, 21, 0, -50, 0, 0},  {1, 20, 0, 22, 0, -4, 0, 0},  {1, 20, 0, 23, 0, -196, 0, -200},
      {1, 20, 0, 23, 0, -200, 0, -200}, {1, 20, 0, 24, 0, -150, 0, -200}, {1, 20, 0, 25, 0, 0, 0, -200},
      {1, 20, 0, 11, 30, 0, 0, -30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " cmd " << c.cmd << " p " << c.p);
    disp.mode = c.mode;
    cfg = kq3w::AlarmDisplayConfig(disp);
    st->count = c.n, st->position = c.p, st->hOffset = c.off;
    Scroll_AlarmDisplay(c.cmd, cfg.data(), Raw(), c.value);
    EXPECT_EQ(st->position, c.wantP);
    EXPECT_EQ(st->hOffset, c.wantOff);
  }
}

TEST_F(AlarmDisplayTest, BoundBarsFollowBindSyncAndScroll) {
  Log({{0, 1, 10}, {1, 1, 11}, {2, 1, 12}, {0, 0, 13}, {1, 0, 14}, {2, 0, 15}, {0, 1, 16}});
  TouchLayout(disp);
  disp.optionsA |= ALD_A_RECOVERIES;
  Open();
  ASSERT_EQ(st->count, 7);
  auto barCfg = [](bool vertical, uint16_t own) {
    std::vector<uint8_t> b(SCROLL_BAR_CONFIG_SIZE, 0);
    Put32(b.data() + 4, 0), Put32(b.data() + 8, 0), Put32(b.data() + 12, 15), Put32(b.data() + 16, 99);
    Put16(b.data() + 32, own);
    b[36] = vertical;
    Put32(b.data() + 40, 100);
    return b;
  };
  std::vector<uint8_t> vcfg = barCfg(true, 9), hcfg = barCfg(false, 10);
  ScrollBarState v{}, h{};
  v.boundCfg = h.boundCfg = cfg.data();
  v.boundState = h.boundState = Raw();
  BindScrollBar_AlarmDisplay(vcfg.data(), reinterpret_cast<uint8_t*>(&v));
  BindScrollBar_AlarmDisplay(hcfg.data(), reinterpret_cast<uint8_t*>(&h));
  EXPECT_EQ(v.page, 100);
  EXPECT_EQ(v.range, 140);
  EXPECT_EQ(v.position, 0);
  EXPECT_EQ(h.page, 100);
  EXPECT_EQ(h.range, 300);
  EXPECT_EQ(st->vbarIndex, 9);
  st->position = 4;
  EXPECT_EQ(SyncScrollBar_AlarmDisplay(cfg.data(), Raw()), 9);
  EXPECT_EQ(v.position, 40);  // 20 x (7 - 4 - 1)
  Scroll_AlarmDisplay(2 | SCROLL_SETS_VBAR, cfg.data(), Raw(), 0);
  EXPECT_EQ(st->position, 5);
  EXPECT_EQ(v.position, 20);
  Scroll_AlarmDisplay(23 | SCROLL_SETS_HBAR, cfg.data(), Raw(), 0);
  EXPECT_EQ(st->hOffset, -8);
  EXPECT_EQ(h.position, 8);
  disp.mode = ALD_MODE_COUNTS;
  cfg = kq3w::AlarmDisplayConfig(disp);
  EXPECT_EQ(SyncScrollBar_AlarmDisplay(cfg.data(), Raw()), -1);
}

TEST_F(AlarmDisplayTest, TicksBlinkUnacknowledgedRowsAndStepTheMovingSign) {
  Put16(Body(kBitAlarmsAt + 0 * ad::bit::kSize + ad::bit::kFlags),
        ALARM_F_LOG | ALARM_F_ACTIVE_HIGH | kAckForms | kBlinkFlag);
  Log({{0, 1, 10}});
  *AlarmStatePtr(0, 0) = ALARM_ST_ACTIVE;
  TouchLayout(disp);
  disp.optionsA |= ALD_A_BLINK;
  Open();
  ASSERT_EQ(st->count, 1);
  EXPECT_EQ(Tick_AlarmDisplay(cfg.data(), Raw(), 128), 0);
  EXPECT_EQ(Tick_AlarmDisplay(cfg.data(), Raw(), 256), 1);
  EXPECT_EQ(st->blinkOn, 1);
  EXPECT_EQ(Tick_AlarmDisplay(cfg.data(), Raw(), 128), 1);
  EXPECT_EQ(st->blinkOn, 0);
  *AlarmStatePtr(0, 0) = ALARM_ST_ACTIVE | ALARM_ST_ACKED;
  EXPECT_EQ(Tick_AlarmDisplay(cfg.data(), Raw(), 256), 0);
  disp.mode = ALD_MODE_MARQUEE;
  disp.marqueeSpeed = 2, disp.marqueeStep = 3;
  Open();
  ASSERT_EQ(st->count, 1);
  const int32_t x = st->hOffset;
  EXPECT_EQ(Tick_AlarmDisplay(cfg.data(), Raw(), 16), 1);
  EXPECT_EQ(st->hOffset, x);
  EXPECT_EQ(Tick_AlarmDisplay(cfg.data(), Raw(), 16), 1);
  EXPECT_EQ(st->hOffset, x - 3);
}

// The graphics library on a 200 x 120 headless display, bound into the engine's words.
class Headless {
 public:
  void Open() {
    ASSERT_NO_FATAL_FAILURE(glib.Open(200, 120, 16));
    auto word = [](auto f) { return reinterpret_cast<uintptr_t>(f); };
    Engine = EnginePointers{};
    Engine.gqSetColor = word(gqSetColor), Engine.gqClearRectangle = word(gqClearRectangle);
    Engine.gqDrawLine = word(gqDrawLine), Engine.gqSetLineStyle = word(gqSetLineStyle);
    Engine.gqSaveClipRect = word(gqSaveClipRect), Engine.gqRestoreClipRect = word(gqRestoreClipRect);
    Engine.gqIntersectClipRect = word(gqIntersectClipRect), Engine.gqFillRectangle = word(gqFillRectangle);
    Engine.gqSetFillStyle = word(gqSetFillStyle), Engine.gqDrawRect = word(gqDrawRect);
    Engine.gqDrawBwPic = word(gqDrawBwPic), Engine.gqSetBkColor = word(gqSetBkColor);
    Engine.gqSetTextStyle = word(gqSetTextStyle), Engine.gqDrawText_H = word(gqDrawText_H);
    Engine.gqDrawTtText_H = word(gqDrawTtText_H), Engine.gqCalTtStrLen = word(gqCalTtStrLen);
    Engine.gqIsUsingPtrn4AsciiStr = word(gqIsUsingPtrn4AsciiStr);
    gq.glyphs[0] = kBuiltinFont6x8, gq.glyphs[1] = kBuiltinFont8x12, gq.glyphs[2] = kBuiltinFont12x16;
    gq.glyphWidths = kBuiltinFontWidths, gq.glyphHeights = kBuiltinFontHeights;
    gqSetDrawingMode(0);
    gqClearRectangle(0, 0, 199, 119, 0x0000);
  }
  ~Headless() {
    Engine = EnginePointers{};
    glib.Close();
  }
  // Letting the primary go presents it.
  plat::Frame Frame() {
    gqResetDrawingMode();
    plat::Frame f;
    EXPECT_TRUE(plat::GetPresentedFrame(&f));
    gqSetDrawingMode(0);
    return f;
  }

 private:
  tsupport::HeadlessGlib glib;
};

// The history drawn headless: header band, rows in their event colours, grid lines, a blinking
// row, then the inverted header cell of a press and the red frame of a row press.
TEST_F(AlarmDisplayTest, HistoryDrawsRowsGridBlinkAndPressLooks) {
  Put16(Body(kBitAlarmsAt + 0 * ad::bit::kSize + ad::bit::kFlags),
        ALARM_F_LOG | ALARM_F_ACTIVE_HIGH | kAckForms | kBlinkFlag);
  Log({{0, 1, 10}, {1, 1, 11}, {1, 0, 12}});
  *AlarmStatePtr(0, 0) = ALARM_ST_ACTIVE;
  TouchLayout(disp);
  disp.optionsA |= ALD_A_RECOVERIES | ALD_A_BLINK;
  disp.optionsB |= 0x0008 | 0x0020 | 0x0080 | 0x0100;
  disp.columns[0] = {0, 52, 0};
  disp.columns[1] = {52, 52, 0};
  disp.columns[4] = {104, 56, 0};
  disp.columns[3] = {160, 20, 0};
  disp.columns[5] = {180, 20, 0};
  disp.timeFormat = 0;
  disp.grid = 0x0000, disp.headerText = 0xFFFF, disp.headerTextY = 4;
  Open();
  ASSERT_EQ(st->count, 3);
  Headless screen;
  ASSERT_NO_FATAL_FAILURE(screen.Open());
  auto px = [](const plat::Frame& f, int x, int y) { return f.pixels[size_t(y) * f.width + size_t(x)]; };
  Tick_AlarmDisplay(cfg.data(), Raw(), 256);
  ASSERT_EQ(st->blinkOn, 1);
  Draw_AlarmDisplay(cfg.data(), Raw(), 8);
  plat::Frame f = screen.Frame();
  // Header band, the grid line under it, row 2 (record 0, the blinking trigger) in the blink
  // colour, row 0 (the recovery) in the background, a vertical line left of the time column.
  EXPECT_EQ(px(f, 2, 2), plat::Rgb565ToRgb888(disp.headerBackground));
  EXPECT_EQ(px(f, 120, 20), plat::Rgb565ToRgb888(disp.grid));
  EXPECT_EQ(px(f, 195, 63), plat::Rgb565ToRgb888(disp.blinkColour));
  EXPECT_EQ(px(f, 195, 23), plat::Rgb565ToRgb888(disp.background));
  EXPECT_EQ(px(f, 48, 30), plat::Rgb565ToRgb888(disp.grid));
  tsupport::CheckGoldenFrame(ALARM_GOLDEN_DIR, "history_blink", f);
  st->order = ALD_KEY_TEXT, st->drawPhase = 1;
  Draw_AlarmDisplay(cfg.data(), Raw(), 8);
  st->touchedRow = 1, st->drawPhase = 4;
  Draw_AlarmDisplay(cfg.data(), Raw(), 8);
  EXPECT_EQ(st->drawPhase, 5);
  f = screen.Frame();
  EXPECT_EQ(px(f, 120, 2), plat::Rgb565ToRgb888(disp.headerText));  // the inverted text header cell
  EXPECT_EQ(px(f, 0, 41), plat::Rgb565ToRgb888(0xF800));
  EXPECT_EQ(px(f, 199, 50), plat::Rgb565ToRgb888(0xF800));
  tsupport::CheckGoldenFrame(ALARM_GOLDEN_DIR, "history_pressed", f);
}

// The moving sign with one active alarm repeats it every (its width + 32) pixels and moves by
// its step once per speed ticks.
TEST_F(AlarmDisplayTest, MovingSignRepeatsItsAlarmAndMoves) {
  Log({{0, 1, 10}});
  *AlarmStatePtr(0, 0) = ALARM_ST_ACTIVE;
  TouchLayout(disp);
  disp.mode = ALD_MODE_MARQUEE;
  disp.optionsB = 0x0010;
  disp.listRect = {0, 0, 199, 39};
  disp.levelColours[2] = 0xF800;
  disp.marqueeStep = 5, disp.marqueeSpeed = 1;
  Open();
  ASSERT_EQ(st->count, 1);
  Headless screen;
  ASSERT_NO_FATAL_FAILURE(screen.Open());
  // The columns of the line that hold text pixels.
  auto lit = [&](const plat::Frame& f) {
    std::vector<int> cols;
    for (int x = 0; x < 200; ++x)
      for (int y = 0; y < 40; ++y)
        if (f.At(x, y) == plat::Rgb565ToRgb888(0xF800)) {
          cols.push_back(x);
          break;
        }
    return cols;
  };
  for (const char* name : {"marquee_0", "marquee_1"}) {
    Draw_AlarmDisplay(cfg.data(), Raw(), 8);
    const plat::Frame f = screen.Frame();
    const std::vector<int> cols = lit(f);
    ASSERT_FALSE(cols.empty());
    // "PUMP" in the 6-pixel font: 24 pixels, 8 after it, 32 between the entries.
    for (int x : cols)
      if (x + 64 < 200) EXPECT_TRUE(std::binary_search(cols.begin(), cols.end(), x + 64)) << name << " " << x;
    tsupport::CheckGoldenFrame(ALARM_GOLDEN_DIR, name, f);
    const int32_t before = st->hOffset;
    ASSERT_EQ(Tick_AlarmDisplay(cfg.data(), Raw(), 16), 1);
    EXPECT_EQ(st->hOffset, before - 5);
  }
}


// Every text the display drew as a point text, through its spy.
struct Drawn {
  int32_t x, y;
  std::u16string text;
  uint16_t colour;
};
std::vector<Drawn> gDrawn;
void RecordText(int32_t x, int32_t y, const std::u16string& t, uint16_t colour) { gDrawn.push_back({x, y, t, colour}); }
std::u16string U16Of(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class AlarmDisplayTextTest : public AlarmDisplayTest {
 protected:
  static constexpr size_t kFormatsAt = 7400, kMessagesAt = 7460;
  void SetUp() override {
    AlarmDisplayTest::SetUp();
    gDrawn.clear();
    SetAlarmTextSpy(RecordText);
  }
  void TearDown() override {
    SetAlarmTextSpy(nullptr);
    AlarmDisplayTest::TearDown();
  }
  uint8_t* Rec(uint32_t i) {
    uint8_t* r = nullptr;
    EXPECT_GT(GetAlarmOrSetRecPtr(0, i, &r), 0);
    return r;
  }
  void SetData(uint32_t i, uint8_t mask, uint32_t d0, uint32_t d1) {
    uint8_t* r = Rec(i);
    r[logrec::alarm::kMask] = mask;
    std::memcpy(r + logrec::alarm::kData, &d0, 4);
    std::memcpy(r + logrec::alarm::kData + 4, &d1, 4);
  }
  std::vector<Drawn> Texts(uint16_t colour) const {
    std::vector<Drawn> v;
    for (const Drawn& d : gDrawn)
      if (d.colour == colour) v.push_back(d);
    return v;
  }
};

uint32_t FloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// Python's % formatting of gain * raw + offset in single precision.
std::string PyScaled(float raw, float gain, float offset, int decimals) {
  const std::string prog = "import struct,sys\n"
                           "f=lambda v: struct.unpack('f', struct.pack('f', v))[0]\n"
                           "r,g,o,d=map(float,sys.argv[1:5])\n"
                           "print('%.*f' % (int(d), f(f(r)*f(g)+f(o))))";
  const tsupport::PythonRun r =
      tsupport::RunPythonOutput({"-c", prog, std::to_string(raw), std::to_string(gain), std::to_string(offset),
                                 std::to_string(decimals)});
  EXPECT_EQ(r.status, 0) << r.cmd;
  std::string out = r.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Data values of trigger, recovery and acknowledgement records: "(" value ";" value ")", a
// clear valid bit as "?", scaled values as Python formats the same float, event colours.
TEST_F(AlarmDisplayTextTest, DataValuesFormatScaleAndMarkMissingValues) {
  Body(kBitGroupsAt)[ad::grp::kDataWords] = 2;
  Put32(Body(kBitGroupsAt) + ad::grp::kDataFormats, kFormatsAt);
  Put16(Body(kBitAlarmsAt + ad::bit::kWantsData), 0x0003);
  uint8_t* f0 = Body(kFormatsAt);
  std::memset(f0, 0, 40);
  f0[0] = 1;
  const float gain = 0.5f, offset = 1.25f;
  std::memcpy(f0 + 4, &gain, 4);
  std::memcpy(f0 + 8, &offset, 4);
  const uint8_t fmt0[8] = {DT_FLOAT, DK_FLOAT_FIXED, 0, 0, 5, 2, 6, 3};
  const uint8_t fmt1[8] = {DT_UINT16, DK_UDEC16, 0, 0, 5, 0, 5, 5};
  std::memcpy(f0 + 12, fmt0, 8);
  std::memcpy(f0 + 32, fmt1, 8);
  Log({{0, 1, 10}, {0, 0, 12}, {0, 2, 13}});
  SetData(0, 0x01, FloatBits(3.0f), 77);
  SetData(1, 0x03, FloatBits(-5.5f), 42);
  SetData(2, 0x03, FloatBits(1.0f), 1);
  TouchLayout(disp);
  Open();
  auto trimmed = [](std::vector<Drawn> v) {
    std::vector<std::u16string> t;
    for (Drawn& d : v) {
      while (!d.text.empty() && d.text.front() == u' ') d.text.erase(0, 1);
      t.push_back(d.text);
    }
    return t;
  };
  const struct {
    uint32_t rec;
    uint16_t colour;
    std::vector<std::u16string> texts;
  } cases[] = {
      {0, disp.triggeredColour, {u"(", U16Of(PyScaled(3.0f, gain, offset, 2)), u";", u"?", u")"}},
      {1, disp.recoveryColour, {u"(", U16Of(PyScaled(-5.5f, gain, offset, 2)), u";", u"42", u")"}},
      {2, disp.ackedColour, {}},
  };
  for (const auto& c : cases) {
    gDrawn.clear();
    const int32_t end = DrawAlarmDataValues(cfg.data(), Raw(), Rec(c.rec), 30, 7, -1);
    EXPECT_EQ(trimmed(gDrawn), c.texts) << "record " << c.rec;
    for (const Drawn& d : gDrawn) EXPECT_EQ(d.colour, c.colour) << "record " << c.rec;
    if (c.texts.empty()) EXPECT_EQ(end, 30);
  }
  // The moving sign's colour is the caller's.
  gDrawn.clear();
  DrawAlarmDataValues(cfg.data(), Raw(), Rec(0), 0, 0, 0x1234);
  EXPECT_EQ(Texts(0x1234).size(), 5u);
}

// One row per occurrence: each trigger finds its first acknowledgement and recovery before the
// alarm's next trigger; the row draws their times in columns 10 and 11 and the message in the
// level colour.
TEST_F(AlarmDisplayTextTest, OneRowPerOccurrenceShowsAcknowledgeAndRecoveryTimes) {
  // 0 PUMP on, 1 FAN on, 2 PUMP acked, 3 PUMP off, 4 FAN on again, 5 FAN off, 6 PUMP on.
  Log({{0, 1, 10}, {1, 1, 11}, {0, 2, 12}, {0, 0, 13}, {1, 1, 14}, {1, 0, 15}, {0, 1, 16}});
  const struct {
    uint32_t from;
    int found;
    int ack, recovery;  // record numbers, -1 none
  } cases[] = {{0, 3, 2, 3}, {1, 0, -1, -1}, {4, 2, -1, 5}, {6, 0, -1, -1}};
  for (const auto& c : cases) {
    uint8_t *ack = nullptr, *rcv = nullptr;
    EXPECT_EQ(FindAlarmFollowUps(0, c.from, Rec(c.from), &ack, &rcv), c.found) << c.from;
    EXPECT_EQ(ack, c.ack < 0 ? nullptr : Rec(uint32_t(c.ack))) << c.from;
    EXPECT_EQ(rcv, c.recovery < 0 ? nullptr : Rec(uint32_t(c.recovery))) << c.from;
  }
  // Record i at 01:0i.
  for (uint32_t i = 0; i < 7; ++i)
    Rec(i)[logrec::alarm::kBcdTime + 1] = uint8_t(i),
                                     Rec(i)[logrec::alarm::kBcdTime + 2] = 0x01;
  for (uint32_t i = 0; i < 3; ++i) Put32(Body(kMessagesAt + 4 * i), 11 + i);
  TouchLayout(disp);
  disp.tables[0] = kMessagesAt;
  disp.levelColours = {0x0101, 0x0202, 0x0303, 0, 0, 0, 0, 0};
  disp.optionsA |= ALD_A_ACKS | ALD_A_LEVEL_COLOUR;
  disp.optionsB = 0x0002 | 0x0040 | ALD_B_ONE_ROW_PER_OCCURRENCE;
  disp.columns[1] = {0, 40, 0};
  disp.columns[6] = {40, 40, 0};
  disp.columns[10] = {100, 40, 0};
  disp.columns[11] = {150, 40, 0};
  disp.timeFormat = 0;
  Open();
  ASSERT_EQ(st->count, 4);  // the triggers
  Headless screen;
  ASSERT_NO_FATAL_FAILURE(screen.Open());
  Draw_AlarmDisplay(cfg.data(), Raw(), 8);
  tsupport::CheckGoldenFrame(ALARM_GOLDEN_DIR, "history_occurrences", screen.Frame());
  auto at = [](const std::vector<Drawn>& v, int32_t x) {
    std::vector<std::u16string> t;
    for (const Drawn& d : v)
      if (d.x == x) t.push_back(d.text);
    return t;
  };
  // Newest first: the triggers 6, 4, 1, 0; FAN's trigger 1 ends at its next trigger.
  EXPECT_EQ(at(Texts(disp.triggeredColour), 2), (std::vector<std::u16string>{u"01:06", u"01:04", u"01:01", u"01:00"}));
  EXPECT_EQ(at(Texts(disp.ackedColour), 102), (std::vector<std::u16string>{u"01:02"}));
  EXPECT_EQ(at(Texts(disp.recoveryColour), 152), (std::vector<std::u16string>{u"01:05", u"01:03"}));
  ASSERT_EQ(gDrawn.size(), 11u);
  EXPECT_EQ(gDrawn[4].y, 22);  // FAN's recovery on its own trigger's row
  EXPECT_EQ(gDrawn[9].y, 62);  // PUMP's acknowledgement on the oldest row
  // Messages by the bit-alarm message table, in the level colours of PUMP (2) and FAN (0).
  EXPECT_EQ(at(Texts(0x0303), 42), (std::vector<std::u16string>{u"#11", u"#11"}));
  EXPECT_EQ(at(Texts(0x0101), 42), (std::vector<std::u16string>{u"#12", u"#12"}));
}

}  // namespace
}  // namespace logt
