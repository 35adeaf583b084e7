// Logged-data access over the generated rings: every search and copy at, between, before and
// after every stamp against the oracle's answers, the deletion against list deletion, and the
// export periods across 2024-02-29 midnight against datetime's names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/engine_locks.h"
#include "engine/core/engine_state.h"
#include "engine/history/access/logged_data.h"
#include "engine/macro/mcr.h"
#include "file_req.h"
#include "platform/msgbox.h"
#include "tests/support/logged_data.h"

// The export periods the tests use (the scheduled log exports own the real one): 0 hourly,
// 3 daily.
uint32_t GetExportPeriodEnd(uint32_t code, uint32_t t) {
  return code == 0 ? t - t % 3600 + 3599 : code == 3 ? t - t % 86400 + 86399 : 0;
}

// The logger map (device requests build the real one): the generated loggers' ids 11-18 are
// positions 0-7.
uint8_t DlIndexOfId(uint8_t id) { return id >= 11 && id <= 18 ? uint8_t(id - 11) : 255; }

namespace {

using tsupport::LoggedFixture;

uint32_t U(const std::string& s) { return static_cast<uint32_t>(std::stoul(s)); }
int32_t I(const std::string& s) { return static_cast<int32_t>(std::stol(s)); }

class LoggedData : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InitLocks(16, 0);
    fx = new LoggedFixture;
    tsupport::LoadLoggedFixture(fx);
    ASSERT_FALSE(fx->expect.empty());
  }
  static void TearDownTestSuite() {
    LoggedDataSources() = LoggedDataSrc{};
    delete fx;
    DeleteLocks();
  }
  void SetUp() override { fx->Bind(); }

  uint32_t RecSize(const std::string& name) {
    uint16_t v;
    std::memcpy(&v, fx->defs[fx->Pos(name)]->data() + dlrec::def::kRecSize, 2);
    return v;
  }
  // The oldest-first records as the copy of everything gives them.
  std::vector<uint8_t> Oldest(const std::string& name) {
    const uint32_t pos = fx->Pos(name);
    std::vector<uint8_t> buf(size_t(GetDlCapacity(DataLogIdOfLogger(pos))) * RecSize(name) + 1);
    const uint32_t n = CopyDlRecsSince(pos, buf.data(), 0, NO_TENTH_RULE);
    buf.resize(size_t(n) * RecSize(name));
    return buf;
  }
  std::vector<std::vector<std::string>> Rows(const std::string& kind) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& line : fx->expect) {
      auto w = tsupport::Words(line);
      if (w.size() > 1 && w[1] == kind) rows.emplace_back(w.begin() + 2, w.end());
    }
    EXPECT_FALSE(rows.empty()) << kind;
    return rows;
  }

  static LoggedFixture* fx;
};
LoggedFixture* LoggedData::fx = nullptr;

TEST_F(LoggedData, CountsAndRingOrder) {
  for (const auto& r : Rows("count")) EXPECT_EQ(GetDlRecCount(DataLogIdOfLogger(fx->Pos(r[0]))), U(r[1])) << r[0];
  // Capacity 5, write position 2: record 0 is slot 2, record 4 is slot 1.
  const uint32_t w = fx->Pos("wrapped");
  uint8_t *first = nullptr, *last = nullptr, *none = nullptr;
  ASSERT_EQ(GetDlRecPtrByIndx(w, 0, &first), 1);
  ASSERT_EQ(GetDlRecPtrByIndx(w, 4, &last), 1);
  EXPECT_EQ(first, fx->recs[w]->data() + 2 * RecSize("wrapped"));
  EXPECT_EQ(last, fx->recs[w]->data() + 1 * RecSize("wrapped"));
  EXPECT_EQ(GetDlRecPtrByIndx(w, 5, &none), 0);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(IsDlWrapped(DataLogIdOfLogger(w)), 1u);
  // The stop-when-full ring lies in slot order.
  const uint32_t s = fx->Pos("stopfull");
  ASSERT_EQ(GetDlRecPtrByIndx(s, 3, &first), 1);
  EXPECT_EQ(first, fx->recs[s]->data() + 3 * RecSize("stopfull"));
  // A data set: its own count, always "wrapped".
  const uint32_t set = DataLogIdOfDataSet(3, 0);
  EXPECT_EQ(GetDlRecCount(set), 12u);
  EXPECT_EQ(IsDlWrapped(set), 1u);
  EXPECT_EQ(GetDataSetRecDataPtr(3, 2), fx->sets[3].buffer + 2 * 14 + 4);
  EXPECT_EQ(GetDlTimeSpan(set), 11u * 60);
  EXPECT_EQ(GetAlarmRecCount(), 0u);  // no alarm log
  EXPECT_EQ(GetAlarmRecPtr(0, &none), 0);
}

TEST_F(LoggedData, ArraySearchVectors) {
  uint8_t recs[3][8] = {};
  for (int i = 0; i < 3; ++i) LogPut32(recs[i], 10 * (i + 1));
  struct Row {
    int kind;  // 0 at or before, 1 at or after, 2 after
    uint32_t t;
    int32_t want;
  } rows[] = {{0, 25, 1}, {0, 5, -1}, {0, 30, 2}, {2, 30, -1}, {2, 20, 2}, {1, 31, -1}, {1, 11, 1}, {1, 5, 0}};
  for (const Row& r : rows) {
    const int32_t got = r.kind == 0   ? FindStampAtOrBefore(recs[0], 8, 3, r.t)
                        : r.kind == 1 ? FindStampAtOrAfter(recs[0], 8, 3, r.t)
                                      : FindStampAfter(recs[0], 8, 3, r.t);
    EXPECT_EQ(got, r.want) << r.kind << " " << r.t;
  }
}

TEST_F(LoggedData, SearchesAgainstOracle) {
  for (const char* kind : {"aob", "aoa", "after"}) {
    for (const auto& r : Rows(kind)) {
      const auto recs = Oldest(r[0]);
      const uint32_t rs = RecSize(r[0]), n = uint32_t(recs.size() / rs);
      const int32_t got = std::string(kind) == "aob"   ? FindStampAtOrBefore(recs.data(), rs, n, U(r[1]))
                          : std::string(kind) == "aoa" ? FindStampAtOrAfter(recs.data(), rs, n, U(r[1]))
                                                       : FindStampAfter(recs.data(), rs, n, U(r[1]));
      EXPECT_EQ(got, I(r[2])) << kind << " " << r[0] << " t=" << r[1];
    }
  }
  for (const auto& r : Rows("bytime")) {
    const uint32_t pos = fx->Pos(r[0]);
    const int32_t last = int32_t(GetDlRecCount(DataLogIdOfLogger(pos))) - 1;
    EXPECT_EQ(FindDlRecIndxByTime(pos, 0, last, U(r[1])), I(r[2])) << r[0] << " t=" << r[1];
  }
  for (const auto& r : Rows("inrange"))
    EXPECT_EQ(FindDlRecIndxByTimeInRange(fx->Pos(r[0]), I(r[2]), I(r[3]), U(r[1])), I(r[4])) << r[0] << " t=" << r[1];
  for (const auto& r : Rows("atorbefore"))
    EXPECT_EQ(FindDlRecIndxAtOrBefore(DataLogIdOfLogger(fx->Pos(r[0])), U(r[1])), U(r[2])) << r[0] << " t=" << r[1];
  for (const auto& r : Rows("slider")) {
    uint32_t index = 99;
    const int res = FindDlRecIndxBySliderPos_AtOrJustBefore3(DataLogIdOfLogger(fx->Pos(r[0])), U(r[1]), &index, U(r[2]));
    EXPECT_EQ(index, U(r[3])) << r[0] << " t=" << r[1] << " c=" << r[2];
    EXPECT_EQ(res, I(r[4])) << r[0] << " t=" << r[1] << " c=" << r[2];
  }
  for (const auto& r : Rows("dsatorbefore")) EXPECT_EQ(FindDataSetRecIndxAtOrBefore(U(r[0]), U(r[1])), U(r[2])) << r[1];
  for (const auto& r : Rows("dsslider")) {
    uint32_t index = 99;
    EXPECT_EQ(FindDlRecIndxBySliderPos_AtOrJustBefore3_FB(U(r[0]), U(r[1]), &index, 0), I(r[3])) << r[1];
    EXPECT_EQ(index, U(r[2])) << r[1];
  }
}

TEST_F(LoggedData, SliderAndOffsetsAtTheEnds) {
  const uint32_t id = DataLogIdOfLogger(fx->Pos("wrapped"));
  uint8_t* newest = nullptr;
  ASSERT_EQ(GetDlRecPtr(id, 4, &newest), 1);
  const uint32_t t = LogGet32(newest);
  uint32_t index = 0;
  EXPECT_EQ(FindDlRecIndxBySliderPos_AtOrJustBefore3(id, t, &index, 0), SLIDER_AT);
  EXPECT_EQ(index, 4u);
  EXPECT_EQ(FindDlRecIndxBySliderPos_AtOrJustBefore3(id, t + 1, &index, 0), SLIDER_OUTSIDE);
  EXPECT_EQ(index, 4u);
  uint8_t* oldest = nullptr;
  ASSERT_EQ(GetDlRecPtr(id, 0, &oldest), 1);
  uint32_t stamp = 0;
  EXPECT_EQ(FindDlRecIndxByOffset(id, t - LogGet32(oldest) + 5, &stamp), 0u);
  EXPECT_EQ(stamp, LogGet32(oldest));
  EXPECT_EQ(FindDlRecIndxByOffset(id, 25, &stamp), 2u);  // records 10 s apart
  EXPECT_EQ(stamp, LogGet32(oldest) + 20);
  // Tenths: the oldest record is (s, 3); 17 tenths later is (s + 2, 0) -> the record (s + 1, 9).
  const uint32_t tid = DataLogIdOfLogger(fx->Pos("tenths"));
  uint32_t tenths = 0;
  ASSERT_EQ(GetDlRecPtr(tid, 0, &oldest), 1);
  EXPECT_EQ(FindDlRecIndxByOffsetTenths(tid, 17, &stamp, &tenths), 4u);
  EXPECT_EQ(stamp, LogGet32(oldest) + 1);
  EXPECT_EQ(tenths, 9u);
  // The span of a ring with tenths: newest (s + 5, 1) less oldest (s, 3).
  EXPECT_EQ(GetDlTimeSpan(tid), 6u);
  EXPECT_EQ(GetDlTimeSpanTenths(tid), 50u - 3 + 1);
  // Empty sources store 0.
  const uint32_t empty = DataLogIdOfLogger(200);
  stamp = tenths = 7;
  EXPECT_EQ(FindDlRecIndxByOffsetTenths(empty, 3, &stamp, &tenths), 0u);
  EXPECT_EQ(stamp, 0u);
  EXPECT_EQ(tenths, 0u);
  EXPECT_EQ(FindDlRecIndxBySliderPos_AtOrJustBefore3(empty, 5, &index, 0), SLIDER_NONE);
}

TEST_F(LoggedData, CopiesAgainstOracleSlices) {
  for (const auto& r : Rows("since")) {
    const uint32_t pos = fx->Pos(r[0]), rs = RecSize(r[0]);
    const auto all = Oldest(r[0]);
    std::vector<uint8_t> buf(all.size() + rs, 0xEE);
    const uint32_t from = U(r[3]), n = U(r[4]);
    ASSERT_EQ(CopyDlRecsSince(pos, buf.data(), U(r[1]), U(r[2])), n - from) << r[0] << " t=" << r[1] << " c=" << r[2];
    EXPECT_EQ(std::memcmp(buf.data(), all.data() + size_t(from) * rs, size_t(n - from) * rs), 0) << r[0] << " " << r[1];
  }
  for (const auto& r : Rows("window")) {
    const uint32_t pos = fx->Pos(r[0]), rs = RecSize(r[0]);
    const auto all = Oldest(r[0]);
    std::vector<uint8_t> buf(all.size() + rs, 0xEE);
    const uint32_t first = U(r[4]), count = U(r[5]);
    ASSERT_EQ(GetDlRecs(pos, U(r[1]), U(r[2]), U(r[3]), buf.data()), count)
        << r[0] << " m=" << r[1] << " from=" << r[2] << " to=" << r[3];
    EXPECT_EQ(GetDlRecs(pos, U(r[1]), U(r[2]), U(r[3]), nullptr), count);
    EXPECT_EQ(std::memcmp(buf.data(), all.data() + size_t(first) * rs, size_t(count) * rs), 0) << r[0];
  }
  for (const auto& r : Rows("opsince")) {
    std::vector<uint8_t> buf(7 * 68, 0xEE);
    const uint32_t from = U(r[1]), n = U(r[2]);
    ASSERT_EQ(CopyOpLogRecsSince(buf.data(), U(r[0])), n - from) << r[0];
    for (uint32_t i = 0; i < n - from; ++i) EXPECT_EQ(LogGet32(buf.data() + 68 * i + 16), 0xC0DE0003u + from + i);
  }
}

// Takes a copy of the ring's bytes and restores it afterwards.
struct RingBackup {
  LoggedFixture* f;
  uint32_t pos;
  std::vector<uint8_t> state, recs;
  RingBackup(LoggedFixture* fx, uint32_t p) : f(fx), pos(p) {
    state.assign(f->states[p]->data(), f->states[p]->data() + dlrec::state::kSize);
    recs.assign(f->recs[p]->data(), f->recs[p]->data() + f->recs[p]->size);
  }
  ~RingBackup() {
    std::memcpy(f->states[pos]->data(), state.data(), state.size());
    std::memcpy(f->recs[pos]->data(), recs.data(), recs.size());
  }
};

void* FailingGetMem(size_t) { return nullptr; }
void* HeapGetMem(size_t n) { return ::operator new(n); }
void HeapFreeMem(void* p) { ::operator delete(p); }

TEST_F(LoggedData, DeleteAgainstListDeletion) {
  const auto savedGet = KernelServices.getMem;
  const auto savedFree = KernelServices.freeMem;
  KernelServices.getMem = reinterpret_cast<decltype(KernelServices.getMem)>(HeapGetMem);
  KernelServices.freeMem = reinterpret_cast<decltype(KernelServices.freeMem)>(HeapFreeMem);
  for (const char* name : {"unwrapped", "wrapped", "tenths", "stopfull"}) {
    const uint32_t pos = fx->Pos(name), rs = RecSize(name), id = DataLogIdOfLogger(pos);
    const uint32_t n = GetDlRecCount(id);
    for (uint32_t i = 0; i <= n; ++i) {
      RingBackup keep(fx, pos);
      const auto before = Oldest(name);
      std::vector<uint8_t> want = before;
      if (i < n) want.erase(want.begin() + size_t(i) * rs, want.begin() + size_t(i + 1) * rs);
      ASSERT_EQ(DeleteDlRec(pos, i), i < n ? 1 : 0) << name << " " << i;
      EXPECT_EQ(Oldest(name), want) << name << " " << i;
      if (i < n && IsDlWrapped(id) == 0 && std::string(name) != "unwrapped") {
        // A wrapped ring is rewritten from slot 0 and no longer wrapped.
        EXPECT_EQ(LogGet32(fx->State(name)), n - 1);
      }
    }
  }
  // The oldest of a full ring whose write position is C - 1: slots 0..C - 2 stay in place.
  {
    const uint32_t pos = fx->Pos("tenths"), rs = RecSize("tenths");
    RingBackup keep(fx, pos);
    LogPut32(fx->State("tenths"), 8);  // capacity 9
    const std::vector<uint8_t> slots(fx->recs[pos]->data(), fx->recs[pos]->data() + 8 * rs);
    ASSERT_EQ(DeleteDlRec(pos, 0), 1);
    EXPECT_EQ(std::memcmp(fx->recs[pos]->data(), slots.data(), slots.size()), 0);
    EXPECT_EQ(LogGet32(fx->State("tenths")), 8u);
  }
  // Without memory for the rebuild the wrapped ring stays as it was.
  KernelServices.getMem = reinterpret_cast<decltype(KernelServices.getMem)>(FailingGetMem);
  {
    const uint32_t pos = fx->Pos("wrapped");
    RingBackup keep(fx, pos);
    const auto before = Oldest("wrapped");
    EXPECT_EQ(DeleteDlRec(pos, 1), 0);
    EXPECT_EQ(Oldest("wrapped"), before);
    EXPECT_EQ(IsDlWrapped(DataLogIdOfLogger(pos)), 1u);
  }
  KernelServices.getMem = savedGet;
  KernelServices.freeMem = savedFree;
}

TEST_F(LoggedData, ExportPeriodsAcrossLeapDayMidnight) {
  // The logger names live in the project data area as counted 16-bit strings.
  std::vector<uint8_t> area(256, 0);
  auto putName = [&](size_t at, std::u16string_view s) {
    const uint16_t n = uint16_t(s.size());
    std::memcpy(area.data() + at, &n, 2);
    std::memcpy(area.data() + at + 2, s.data(), 2 * s.size());
  };
  LoggedDataSources().dataArea = area.data();
  LoggedDataSources().dataAreaSize = area.size();
  uint8_t settings[48] = {};
  char16_t path[FILE_REQ_PATH_CHARS];
  FileOpReq req{};
  req.path = path;
  req.argHeight = reinterpret_cast<uintptr_t>(settings);
  for (const auto& r : Rows("export")) {
    const std::string& name = r[0];
    std::u16string uname(name.begin(), name.end());
    putName(0, uname);
    LogPut32(settings + dlrec::exportset::kName, 0);
    settings[dlrec::exportset::kDateFormat] = uint8_t(U(r[1]));
    settings[dlrec::exportset::kFlags] = uint8_t(U(r[2]));
    uint32_t t = U(r[3]), next = 77;
    std::vector<uint8_t> buf(16 * RecSize(name));
    const int32_t got = GetDlRecsByTime(fx->Pos(name), buf.data(), &t, &req, &next);
    const std::string where = name + " fmt " + r[1] + " t=" + r[3];
    ASSERT_EQ(got, I(r[4])) << where;
    EXPECT_EQ(next, U(r[5])) << where;
    EXPECT_EQ(t, U(r[6])) << where;
    EXPECT_EQ(std::u16string(path), std::u16string(r[7].begin(), r[7].end())) << where;
    // The copied records are those of the period, oldest first.
    for (int32_t i = 0; i < got; ++i) EXPECT_LE(LogGet32(buf.data() + i * RecSize(name)), U(r[6]));
  }
  // Names that would leave the folder, and unknown formats, build no path.
  for (std::u16string_view bad : {u"..\\up", u"a/b", u"a\\b", u"..", u"C:x"}) {
    putName(0, bad);
    settings[dlrec::exportset::kDateFormat] = 0;
    path[0] = u'#';
    uint32_t t = 0, next = 0;
    EXPECT_EQ(GetDlRecsByTime(fx->Pos("daily"), nullptr, &t, &req, &next), -1);
    EXPECT_EQ(t, 0u);
    EXPECT_EQ(path[0], u'#');
  }
  putName(0, u"daily");
  settings[dlrec::exportset::kFileFormat] = 3;
  uint32_t t = 0, next = 0;
  EXPECT_EQ(GetDlRecsByTime(fx->Pos("daily"), nullptr, &t, &req, &next), -1);
  settings[dlrec::exportset::kFileFormat] = 2;
  EXPECT_EQ(GetDlRecsByTime(fx->Pos("daily"), nullptr, &t, &req, &next), 3);  // 2024-02-28 22:30 .. 23:59:59
  EXPECT_EQ(std::u16string(path), u"daily_240229_000000.ldf");
  // A name that leaves no room for the stamp.
  putName(0, std::u16string(110, u'n'));
  t = 0;
  EXPECT_EQ(GetDlRecsByTime(fx->Pos("daily"), nullptr, &t, &req, &next), -1);
}

TEST_F(LoggedData, NewestWordsAndWorkBuffer) {
  const uint32_t pos = fx->Pos("unwrapped"), rs = RecSize("unwrapped");  // id 11
  uint8_t* newest = fx->recs[pos]->data() + 4 * rs;
  uint16_t* p = nullptr;
  ASSERT_EQ(GetDlNewestWordPtr(11, 1, &p), 1);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(p), newest + 10 + 2);
  EXPECT_EQ(*p, (4 * 7) ^ 0x5A5A);
  // Past the definition's two data words: zeros, never the next record.
  EXPECT_EQ(GetDlNewestWordPtr(11, 2, &p), 0);
  EXPECT_EQ(*p, 0);
  EXPECT_EQ(GetDlNewestWordPtr(99, 0, &p), 0);
  EXPECT_EQ(*p, 0);
  EXPECT_EQ(GetDlNewestStamp(pos), LogGet32(newest));
  EXPECT_EQ(GetDlNewestStamp(200), 0u);
  {
    // An empty logger: zeros, result 0, and its first slot stays as it was.
    RingBackup keep(fx, pos);
    LogPut32(fx->State("unwrapped"), 0);
    const std::vector<uint8_t> slot0(fx->recs[pos]->data(), fx->recs[pos]->data() + rs);
    EXPECT_EQ(GetDlNewestWordPtr(11, 0, &p), 0);
    EXPECT_EQ(*p, 0);
    EXPECT_EQ(std::memcmp(fx->recs[pos]->data(), slot0.data(), rs), 0);
    EXPECT_EQ(GetDlNewestStamp(pos), 0u);
  }
  uint8_t* work = fx->works[pos]->data();
  const uint16_t v = 0x1234;
  std::memcpy(work + 10 + 2, &v, 2);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(GetDlWorkBufWordPtr(11, 1)), work + 12);
  EXPECT_EQ(*GetDlWorkBufWordPtr(11, 2), 0);
  fx->runtime[pos].workState = 5;
  EXPECT_EQ(GetDlWorkBufState(11), 5);
  EXPECT_EQ(GetDlWorkBufState(99), 0);
}

TEST_F(LoggedData, StampBackAndLastAlarm) {
  const uint32_t id = DataLogIdOfLogger(fx->Pos("wrapped"));
  uint8_t* rec = nullptr;
  ASSERT_EQ(GetDlRecPtr(id, 1, &rec), 1);
  EXPECT_EQ(FindDlRecByStampBack(id, LogGet32(rec), 3), rec + 4);
  EXPECT_EQ(FindDlRecByStampBack(id, LogGet32(rec) + 1, 3), nullptr);
  EXPECT_EQ(FindDlRecByStampBack(id, LogGet32(rec), -1), nullptr);
  // An alarm log of four records, wrapped at slot 1, with tenth counts in byte 7.
  alignas(8) uint8_t hdr[32] = {}, recs[4][24] = {};
  const struct {
    uint32_t stamp;
    uint8_t tenth, type, kind;
    uint16_t number;
  } rows[4] = {{99, 9, 0x80, 1, 8}, {100, 0, 0x80, 1, 7}, {100, 5, 0x00, 1, 7}, {101, 2, 0x80, 0, 7}};
  for (int i = 0; i < 4; ++i) {  // oldest first from slot 1
    const auto& r = rows[i];
    uint8_t* slot = recs[(i + 1) % 4];
    LogPut32(slot, r.stamp);
    slot[7] = r.tenth;
    slot[11] = r.type;
    slot[12] = r.kind;
    std::memcpy(slot + 18, &r.number, 2);
  }
  hdr[8] = 1;
  LogPut32(hdr, 1);
  LogRing ring{hdr, recs[0], 4, 24};
  uint32_t appended = 4;
  LoggedDataSources().alarmRing = &ring;
  LoggedDataSources().alarmAppendCount = &appended;
  EXPECT_EQ(GetAlarmRecCount(), 4u);
  EXPECT_EQ(GetAlarmAppendCount(), 4u);
  EXPECT_EQ(FindLastAlarmRec(1, 7), recs[2]);  // the newest is not raised, the next is a bit alarm
  EXPECT_EQ(FindLastAlarmRec(0, 7), recs[3]);
  EXPECT_EQ(FindLastAlarmRec(1, 9), nullptr);
  // After (100, 3): the record stamped 100 with tenth 5 comes along, the one with tenth 0 not.
  // The first later record opens the newer piece; the tie rule reaches back into the older one.
  uint8_t out[4 * 24];
  EXPECT_EQ(CopyAlarmRecsSince(out, 100, 3), 2u);
  EXPECT_EQ(out[7], 5);
  EXPECT_EQ(CopyAlarmRecsSince(out, 100, NO_TENTH_RULE), 1u);
  EXPECT_EQ(FindAlarmRecIndxByTime(0, 3, 101), 3);
  EXPECT_EQ(FindAlarmRecIndxByTimeInRange(1, 3, 100), 1);  // the bisection ends on the first tie
  LoggedDataSources().alarmRing = nullptr;
  EXPECT_EQ(GetAlarmRecCount(), 0u);
  EXPECT_EQ(GetAlarmAppendCount(), 0u);
  EXPECT_EQ(FindLastAlarmRec(1, 7), nullptr);
}

// A macro array sum over the newest record (operand kind 4) stops at its last data word.
TEST_F(LoggedData, MacroArrayOverTheNewestRecord) {
  uint16_t* w0 = nullptr;
  uint16_t* w1 = nullptr;
  ASSERT_EQ(GetDlNewestWordPtr(11, 0, &w0), 1);  // "unwrapped": two data words
  ASSERT_EQ(GetDlNewestWordPtr(11, 1, &w1), 1);
  // ASUMU16 local 0 := sum of 50 words from word 0 of logger 11; the same from word 2; END.
  std::vector<uint8_t> code(2 * 32 + 12, 0);
  for (int i = 0; i < 2; ++i) {
    uint8_t* c = code.data() + 32 * i;
    c[0] = 113, c[2] = 13, c[3] = 4, c[4] = 255;
    c[8 + 4] = uint8_t(i);        // local word i
    c[17] = 11;                   // group: logger id 11
    c[16 + 4] = uint8_t(2 * i);   // word 0, then word 2 (past the record's data)
    c[24] = 50;                   // count
  }
  code[64] = 218;
  SetMcrCodeRegion(code.data(), code.data() + code.size());
  McrContext ctx;
  InitMcrContext(&ctx, code.data(), code.data(), nullptr, nullptr, MCR_SLOT_FIRST, MCR_STEPS_UNLIMITED);
  ctx.localWords[1] = 77;
  RunMacroSlice_Locked(&ctx);
  SetMcrCodeRegion(nullptr, nullptr);
  EXPECT_EQ(ctx.state, MCR_STATE_DONE);
  EXPECT_EQ(ctx.localWords[0], uint16_t(*w0 + *w1));
  EXPECT_EQ(ctx.localWords[1], 77);  // no such word: no cells, the destination stays
}

}  // namespace
