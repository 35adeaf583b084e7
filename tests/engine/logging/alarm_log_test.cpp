// The alarm log: the ring rule and compaction decoded by an independent reader, the start
// check, the counts, the notice and what reaches FRAM.
#include <gtest/gtest.h>

#include "engine/text/panel_time.h"
#include "engine/logging/alarm_log.h"
#include "log_env.h"
#include "msg_id.h"
#include "platform/time.h"
#include "support/python_output.h"

namespace logt {
namespace {

// The kinds used here are 1 for on, 0 for off and 2 for an acknowledgement. With word false the
// event goes to the bit alarms, with true to the word alarms, which have numbers of their own.
struct Ev {
  uint16_t number;
  uint8_t kind;
  bool word = false;
  int second = 0;  // of the minute; -1: the record is stamped 2000-01-01 00:00:00
};
// The expected type is 0 for a bit alarm. For a word alarm it is 0x80 combined with the data type,
// so data type 4, which Append sets, gives 0x84.
struct Want {
  uint16_t number;
  uint8_t kind;
  uint8_t type;
};
// index is the slot the next record would take, and wrapped tells that the ring has gone round.
// Seven appends to a ring of five leave index 7 - 5 = 2, so slot 2 is the oldest, the time order
// is 2, 3, 4, 0, 1 and two records were lost.
struct RingCase {
  const char* name;
  uint32_t capacity;
  std::vector<Ev> events;
  bool compact;
  uint32_t index;
  bool wrapped;
  std::vector<uint32_t> slots;  // time order
  std::vector<Want> records;
  uint16_t dropped;             // before a compaction
};

class AlarmLogTest : public LogTest {
 protected:
  // The reader is told the places, the capacity and the record size, so dataWords must be the
  // number given to project.Alarms; a wrong record size would misplace the records after the
  // first.
  nlohmann::json Read(uint32_t capacity, uint32_t dataWords) {
    const tsupport::ScratchFile file = DumpNv("alarm_ring.bin");
    return tsupport::PythonJson({LOG_READER_SCRIPT, file.path, "alarm", std::to_string(kAlarmHdr),
                                 std::to_string(kAlarmRecs), std::to_string(capacity),
                                 std::to_string(logrec::alarm::RecSize(dataWords))});
  }
  void Append(const Ev& e, const AlarmEventSrc* src = nullptr) {
    if (e.second < 0)
      SetClock(2000, 1, 1, 0, 0, 0);
    else
      SetClock(2026, 12, 26, 23, 5, e.second, e.second * 3);
    // A copy, so the caller's source keeps its values. Number, group and data type are set here
    // even when src is given; the group, number % 3, lets the ring test check that field without a
    // column of its own.
    AlarmEventSrc def = src ? *src : AlarmEventSrc{};
    def.number = e.number;
    def.group = static_cast<uint8_t>(e.number % 3);
    def.dataType = 4;
    if (e.word)
      LogWordAlarmEvent(def, GetRtcSeconds(), e.kind);
    else
      LogAlarmEvent(def, GetRtcSeconds(), e.kind);
  }
};

TEST_F(AlarmLogTest, RingRuleAndCompactionAsAnIndependentReaderSeesThem) {
  const std::vector<RingCase> cases = {
      {"seven appends to a ring of five", 5, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}, false, 2, true,
       {2, 3, 4, 0, 1}, {{2, 1, 0}, {3, 1, 0}, {4, 1, 0}, {5, 1, 0}, {6, 1, 0}}, 2},
      {"on, off, on keeps the last on", 8, {{1, 1, false, 1}, {1, 0, false, 2}, {1, 1, false, 3}}, true, 1, false, {0},
       {{1, 1, 0}}, 0},
      {"on, off keeps nothing", 8, {{1, 1, false, 1}, {1, 0, false, 2}}, true, 0, false, {}, {}, 0},
      {"an acknowledgement after an on keeps both", 8, {{1, 1, false, 1}, {1, 2, false, 2}}, true, 2, false, {0, 1},
       {{1, 1, 0}, {1, 2, 0}}, 0},
      {"a full ring with nothing deleted", 3, {{0, 1, false, 1}, {1, 1, false, 2}, {2, 1, false, 3}}, true, 0, true,
       {0, 1, 2}, {{0, 1, 0}, {1, 1, 0}, {2, 1, 0}}, 0},
      {"a record stamped at the epoch is dropped", 8, {{0, 1, false, -1}, {1, 1, false, 5}}, true, 1, false, {0},
       {{1, 1, 0}}, 0},
      {"bit and word alarms are numbered apart", 8, {{1, 1, false, 1}, {1, 1, true, 2}, {1, 0, true, 3}}, true, 1,
       false, {0}, {{1, 1, 0}}, 0},
      {"a word alarm's type carries its data type", 4, {{2, 1, true, 7}}, false, 1, false, {0}, {{2, 1, 0x84}}, 0},
  };
  for (const RingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // InitAlarmLogger(1) empties the header but leaves the records, so without this the records of
    // the case before would still lie in the ring.
    std::fill(nv.begin(), nv.end(), 0);
    project.Alarms(c.capacity, 8, 8, 0);
    Open();
    InitAlarmLogger(1);
    for (const Ev& e : c.events) Append(e);
    // Read before the compaction, because ResetAlarmLog(1) sets the dropped count back to 0, as
    // checked below.
    EXPECT_EQ(AlarmLog().dropped, c.dropped);
    EXPECT_EQ(AlarmLog().count, std::min<uint32_t>(c.events.size(), c.capacity));
    if (c.compact) ResetAlarmLog(1);
    const nlohmann::json j = Read(c.capacity, 0);
    // After a compaction the index is the number of records kept, modulo the capacity: two kept of
    // eight give 2, while three kept in a ring of three give 0 with wrapped set, which tells a
    // full ring from an empty one.
    EXPECT_EQ(j["index"], c.index);
    EXPECT_EQ(j["copy"], c.index);
    EXPECT_EQ(j["wrapped"], c.wrapped ? 1 : 0);
    ASSERT_EQ(j["records"].size(), c.records.size());
    for (size_t i = 0; i < c.records.size(); ++i) {
      const auto& r = j["records"][i];
      EXPECT_EQ(r["slot"], c.slots[i]) << i;
      EXPECT_EQ(r["number"], c.records[i].number) << i;
      EXPECT_EQ(r["kind"], c.records[i].kind) << i;
      EXPECT_EQ(r["type"], c.records[i].type) << i;
      EXPECT_EQ(r["group"], c.records[i].number % 3) << i;
      EXPECT_TRUE(r["bcd_ok"].get<bool>()) << i;
      EXPECT_EQ(r["asked"], 0) << i;
    }
    if (c.compact) {
      EXPECT_EQ(AlarmLog().dropped, 0);
    }
    EXPECT_EQ(gLive, 0) << "compaction frees its three blocks";
    DrainQueue();
  }
}

TEST_F(AlarmLogTest, DataWordsTravelWithChangesButNeverWithAcknowledgements) {
  project.Alarms(4, 4, 0, 3);
  Open();
  InitAlarmLogger(1);
  const uint32_t words[3] = {0x11223344, 7, 0xFFFFFFFF};
  AlarmEventSrc src;
  src.wantsData = true;
  // Bits 0 and 2 are set, so the middle word, 7, is not marked. It is still stored: the mask goes
  // with the words and does not choose which are written.
  src.validMask = 0x05;
  src.dataWords = words;
  src.dataWordCount = 3;
  Append({0, 1, false, 10}, &src);
  Append({0, 2, false, 11}, &src);
  Append({0, 0, false, 12}, &src);
  const nlohmann::json j = Read(4, 3);
  ASSERT_EQ(j["records"].size(), 3u);
  EXPECT_EQ(j["records"][0]["mask"], 5);
  EXPECT_EQ(j["records"][0]["data"], nlohmann::json({0x11223344, 7, 0xFFFFFFFF}));
  // Append passes three times the second as the last clock value, so second 10 gives 30.
  EXPECT_EQ(j["records"][0]["sub"], 30);
  EXPECT_EQ(j["records"][1]["mask"], 0) << "an acknowledgement carries no data words";
  EXPECT_EQ(j["records"][2]["mask"], 5);
}

TEST_F(AlarmLogTest, StartCheckEmptiesACorruptedLogOnceWithItsBox) {
  struct Hdr {
    const char* name;
    uint32_t index, copy;
    bool clear;
    bool box, emptied;
  };
  // Slots run from 0 to capacity - 1, so with a capacity of 5 an index of 5 is out of range even
  // when its copy agrees.
  const std::vector<Hdr> cases = {
      {"index and copy differ", 3, 4, false, true, true},
      {"index and copy at the capacity", 5, 5, false, true, true},
      {"a consistent header stays", 3, 3, false, false, false},
      {"a clear start empties without a box", 3, 3, true, false, true},
  };
  for (const Hdr& c : cases) {
    SCOPED_TRACE(c.name);
    project.Alarms(5, 2, 1, 0);
    Open();
    // The header and counts are written after Open and before InitAlarmLogger, which is the call
    // that examines them. The index sits at offset 0 and its copy at 28.
    Put32(Nv(kAlarmHdr), c.index);
    Put32(Nv(kAlarmHdr + 28), c.copy);
    Nv(kAlarmHdr)[8] = 1;
    Put32(Nv(kAlarmHdr + 12), 1234);
    Put32(Nv(kAlarmHdr + 16), 5678);
    Put16(Nv(kBitCounts), 9);
    Put16(Nv(kWordCounts), 4);
    Nv(kAlarmRecs)[0] = 0xAB;
    InitAlarmLogger(c.clear ? 1 : 0);
    const auto boxes = plat::TakeRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), c.box ? 1u : 0u);
    if (c.box) {
      EXPECT_EQ(boxes[0].caption, u"InitAlarmLogger");
      EXPECT_EQ(boxes[0].text,
                u"The logged alarm data are corrupted.\n\nThe program will clear the logged data to avoid system crash.");
      EXPECT_EQ(boxes[0].flags & 0xF0, plat::MB_ICONEXCLAMATION);
    }
    EXPECT_EQ(Get32(Nv(kAlarmHdr)), c.emptied ? 0u : c.index);
    EXPECT_EQ(Get32(Nv(kAlarmHdr + 28)), c.emptied ? 0u : c.copy);
    EXPECT_EQ(Nv(kAlarmHdr)[8], c.emptied ? 0 : 1);
    EXPECT_EQ(Get32(Nv(kAlarmHdr + 12)), c.emptied ? 0u : 1234u);
    EXPECT_EQ(Get32(Nv(kAlarmHdr + 16)), c.emptied ? 0u : 5678u);
    EXPECT_EQ(AlarmActivationCount(false, 0), c.emptied ? 0 : 9);
    EXPECT_EQ(AlarmActivationCount(true, 0), c.emptied ? 0 : 4);
    EXPECT_EQ(Nv(kAlarmRecs)[0], 0xAB) << "the records themselves are not touched";
    // This count starts from 0 even when the header is kept with index 3: it is not rebuilt from
    // the retentive ring.
    EXPECT_EQ(AlarmLog().count, 0u);
  }
}

TEST_F(AlarmLogTest, ClearsCountsAndPlacesThatDoNotFit) {
  project.Alarms(5, 3, 2, 0);
  Open();
  InitAlarmLogger(1);
  // Counts are two bytes each, so this is bit alarm 1. The first activation takes it from 65534 to
  // 65535 and the second must leave it there, where a plain 16-bit increment would wrap to 0.
  Put16(Nv(kBitCounts + 2), 65534);
  CountAlarmActivation(false, 1);
  CountAlarmActivation(false, 1);
  CountAlarmActivation(true, 1);
  CountAlarmActivation(true, 2);  // past the word alarms: nothing
  EXPECT_EQ(AlarmActivationCount(false, 1), 65535) << "held once reached";
  EXPECT_EQ(AlarmActivationCount(true, 1), 1);
  // The two word alarms use four bytes, so this reads what lies just behind them, where a count
  // for alarm 2 would have gone.
  EXPECT_EQ(Get32(Nv(kWordCounts + 4)), 0u);

  // Clearing the log keeps the counts; clearing the counts tells the screens.
  Append({0, 1, false, 1});
  AlarmLog().exportState = 2;
  ResetAlarmLog(0);
  EXPECT_EQ(Get32(Nv(kAlarmHdr)), 0u);
  EXPECT_EQ(AlarmLog().count, 0u);
  EXPECT_EQ(AlarmLog().exportState, 0);
  EXPECT_EQ(AlarmActivationCount(false, 1), 65535);
  ResetAlarmLog(7);  // other modes do nothing
  // A notice still marked busy would make the next one wait out its rounds before it is posted.
  AlarmNoticeRec().busy = 0;
  ClearAlarmCounts();
  EXPECT_EQ(AlarmActivationCount(false, 1), 0);
  const std::vector<void*> posted = DrainQueue();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(static_cast<AlarmNotice*>(posted[1])->event, ALARM_EV_COUNTS_CLEARED);

  // A log whose records run past the retentive area stays off, with one run-log line.
  plat::TakeEventLog();
  project.Alarms(1000, 3, 2, 0);
  Open();
  InitAlarmLogger(0);
  EXPECT_FALSE(AlarmLog().ring.on());
  size_t lines = 0;
  for (const auto& l : plat::TakeEventLog()) lines += l.find(u"alarm log does not fit") != std::u16string::npos;
  EXPECT_EQ(lines, 1u);
  gFramWrites.clear();
  Append({0, 1, false, 1});
  EXPECT_TRUE(gFramWrites.empty());
}

TEST_F(AlarmLogTest, CompactionWithoutMemoryLeavesTheLog) {
  project.Alarms(5, 4, 0, 0);
  Open();
  InitAlarmLogger(1);
  Append({1, 1, false, 1});
  Append({1, 0, false, 2});
  const Bytes before = nv;
  for (int fail = 1; fail <= 3; ++fail) {
    // The counter restarts so that allocations fail from the first, the second and the third on in
    // turn. The on and off pair would vanish in a compaction that works, so an unchanged nv shows
    // that nothing was written.
    gAllocs = 0;
    gFailFrom = fail;
    ResetAlarmLog(1);
    EXPECT_EQ(nv, before) << fail;
    EXPECT_EQ(gLive, 0) << fail;
  }
  EXPECT_TRUE(DrainQueue().empty()) << "no notice";
}

TEST_F(AlarmLogTest, AppendsReachFramRecordFirstAndHeaderLast) {
  project.Alarms(3, 2, 0, 1);
  Open();
  InitAlarmLogger(1);
  for (int i = 0; i < 4; ++i) {
    gFramWrites.clear();
    Append({1, 1, false, i});
    ASSERT_EQ(gFramWrites.size(), 2u);
    // With one data word a record takes 24 bytes. The fourth append, i = 3, goes back to slot 0.
    // As the header is written last, a stop between the two writes leaves a header in FRAM that
    // does not yet count the new record.
    const uint32_t slot = (i % 3);
    EXPECT_EQ(gFramWrites[0].offset, kAlarmRecs + slot * 24);
    EXPECT_EQ(gFramWrites[0].bytes, Bytes(Nv(kAlarmRecs + slot * 24), Nv(kAlarmRecs + slot * 24) + 24));
    EXPECT_EQ(gFramWrites[1].offset, kAlarmHdr);
    EXPECT_EQ(gFramWrites[1].bytes, Bytes(Nv(kAlarmHdr), Nv(kAlarmHdr) + 32));
  }
  // A project that keeps no retentive data in FRAM writes none.
  gFramWrites.clear();
  // The list of writes was cleared before this second start, so the start as well as the append
  // must leave FRAM alone.
  project.body()[kModelInfoAt + kq3::mi::kModelType] = 1;
  Open();
  InitAlarmLogger(1);
  Append({1, 1, false, 9});
  EXPECT_TRUE(gFramWrites.empty());
}

TEST_F(AlarmLogTest, NoticeWaitsItsRoundsThenOverwritesAndKeepsDroppedWhenRefused) {
  project.Alarms(3, 2, 0, 0);
  Open();
  InitAlarmLogger(1);
  plat::UseVirtualClock(true, 1000);
  // Nobody takes the first notice: the second waits 100 rounds of 50 ms, then overwrites it.
  EXPECT_EQ(PostAlarmNotice(ALARM_EV_STATES), 0);
  EXPECT_EQ(AlarmNoticeRec().busy, 1);
  uint32_t t0 = plat::GetTickCount();
  EXPECT_EQ(PostAlarmNotice(ALARM_EV_LOG_CLEARED), 0);
  EXPECT_EQ(plat::GetTickCount() - t0, 5000u);
  EXPECT_EQ(AlarmNoticeRec().event, ALARM_EV_LOG_CLEARED);
  DrainQueue();

  // A full queue: 20 posts 50 ms apart, then the error; the dropped count waits for the next.
  AlarmNoticeRec().busy = 0;
  std::vector<uintptr_t> filler(MSG_QUEUE_CAPACITY);
  size_t stored = 0;
  while (knPostMsg(MsgQueueTable()[PANEL_TASK_ID], &filler[stored % filler.size()]) == KN_POST_STORED) ++stored;
  AlarmLog().dropped = 7;
  t0 = plat::GetTickCount();
  EXPECT_EQ(PostAlarmNotice(ALARM_EV_STATES), KN_POST_QUEUE_FULL);
  // Twenty posts have 19 pauses between them, 950 ms, so there is no wait after the last refusal.
  EXPECT_EQ(plat::GetTickCount() - t0, 19u * 50);
  // A refused post gives the record back, so the next notice does not wait for a reader that never
  // got this one.
  EXPECT_EQ(AlarmNoticeRec().busy, 0);
  EXPECT_EQ(AlarmLog().dropped, 7);
  DrainQueue();
  EXPECT_EQ(PostAlarmNotice(ALARM_EV_STATES), 0);
  EXPECT_EQ(AlarmLog().dropped, 0);
  const std::vector<void*> q = DrainQueue();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(static_cast<AlarmNotice*>(q[0])->msgId, MSG_NOTIFY_OBJS);
  EXPECT_EQ(static_cast<AlarmNotice*>(q[0])->dropped, 7);

  // Taken in time: the wait ends as soon as PanelTask clears the busy byte.
  std::atomic_ref<uint8_t>(AlarmNoticeRec().busy).store(0);
  EXPECT_EQ(WaitAlarmNoticeFree(), 1);
  plat::UseVirtualClock(false);
}

}  // namespace
}  // namespace logt
