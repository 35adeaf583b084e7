// The rules shared by history objects, with spy objects of the history types on the headless
// history screen: message 215 by type and time, the cursor read-out, events 5 and 100 over the
// condition record, the logger and data-set events, and the logger lock held for the search
// and left for the redraw.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "engine/core/sys_area.h"
#include "graphics/gq_pic.h"
#include "engine/history/access/data_set_stats.h"
#include "engine/history/common/hist_common.h"
#include "engine/text/panel_time.h"
#include "tests/support/history_screen.h"

namespace {

using tsupport::HistoryScreenTest;

// The spies' configuration: the common fields where the writer puts them, the id at 20 for
// the log. State: visible, top index, its stamp, the count, the moves made.
const kq3w::HistCommonAt kAt{4, kq3w::HistCommonAt::npos, 24, 28};
struct SpyState {
  uint8_t visible;
  uint8_t pad[3];
  uint32_t top, stamp, count, moves;
};
uint16_t IdOf(const uint8_t* c) {
  uint16_t v;
  std::memcpy(&v, c + 20, 2);
  return v;
}
uint16_t CondOf(const uint8_t* c) {
  uint16_t v;
  std::memcpy(&v, c + 24, 2);
  return v;
}
uint32_t SourceOf(const uint8_t* c, uint8_t*) {
  uint32_t v;
  std::memcpy(&v, c + 28, 4);
  return v;
}
SpyState* St(uint8_t* s) { return reinterpret_cast<SpyState*>(s); }

std::function<void()> DuringPlace, DuringDraw;

void SpyInit(const uint8_t* c, uint8_t* s) {
  St(s)->visible = HistInitialVisible(HistCondRec(GetCurScrRec(), CondOf(c)));
  St(s)->count = GetDlRecCount(SourceOf(c, s));
}
const PanelRect* SpyRect(const uint8_t* c, uint8_t*) { return reinterpret_cast<const PanelRect*>(c + 4); }
void SpyDraw(const uint8_t* c, uint8_t* s, uint32_t flags) {
  Spy().Add("draw " + std::to_string(IdOf(c)) + " top " + std::to_string(St(s)->top));
  if (DuringDraw) DuringDraw();
  const PanelRect& r = *SpyRect(c, s);
  gqClearRectangle(r.left, r.top, r.right, r.bottom, uint16_t(0x1000 + 0x111 * St(s)->top));
  const std::u16string text = u"top " + std::u16string(1, char16_t(u'0' + St(s)->top % 10));
  std::vector<uint16_t> w = {uint16_t(text.size())};
  w.insert(w.end(), text.begin(), text.end());
  reinterpret_cast<void (*)(int32_t, int32_t, const uint16_t*, int32_t, int32_t)>(Engine.gqDrawTtText_H)(
      r.left + 2, r.top + 2, w.data(), 0, 1);
  (void)flags;
}
int32_t Recount(const uint8_t* c, uint8_t* s, uint32_t) {
  St(s)->count = GetDlRecCount(SourceOf(c, s));
  return 1;
}
void Forget(const uint8_t*, uint8_t* s, uint32_t) { St(s)->count = St(s)->top = 0; }
int32_t SpyNotify(const uint8_t* c, uint8_t* s, uint32_t ev, const void* data, uint32_t len) {
  HistNotifyPart part;
  part.visible = &St(s)->visible;
  part.recount = Recount;
  part.forget = Forget;
  const int32_t kind = HistCommonNotify(HistCondRec(GetCurScrRec(), CondOf(c)), part, c, s, ev, data, len);
  Spy().Add("notify " + std::to_string(IdOf(c)) + " ev " + std::to_string(ev) + " -> " + std::to_string(kind));
  return kind < 0 ? 0 : kind;
}
int SpyPlace(ScrRec*, const uint8_t* c, uint8_t* s, uint32_t index, uint32_t stamp, uint32_t mode) {
  if (DuringPlace) DuringPlace();
  St(s)->top = index;
  St(s)->stamp = stamp;
  ++St(s)->moves;
  Spy().Add("place " + std::to_string(IdOf(c)) + " " + std::to_string(index) + " mode " + std::to_string(mode));
  return 1;
}
// The trend-like read-out: the stamp of the first record in view, 0 without records.
uint32_t SpyCursor(const uint8_t*, uint8_t* s) { return St(s)->count ? St(s)->stamp : 0; }

constexpr uint16_t kTable = 50, kTrend = 52, kRadar = 79, kLogTable = 51, kOpTable = 72;
constexpr uint32_t kLogger = 1;  // the fixture's "wrapped" ring
constexpr uint32_t kSet = 3;     // the fixture's data set
const uint32_t kLoggerId = DataLogIdOfLogger(kLogger), kSetId = DataLogIdOfDataSet(kSet, 0);

class HistoryCommon : public HistoryScreenTest {
 protected:
  void SetUp() override {
    HistoryScreenTest::SetUp();
    for (uint16_t t : {kTable, kTrend, kRadar, kLogTable, kOpTable}) {
      ObjColumn col;
      col.init = SpyInit;
      col.draw = SpyDraw;
      col.getRect = SpyRect;
      col.getPrevRect = SpyRect;
      col.notify = SpyNotify;
      RegisterObjColumn(t, col);
    }
    part_.dataLogId = SourceOf;
    part_.place = SpyPlace;
    for (uint16_t t : {kTable, kTrend, kRadar}) {
      SetHistGoToPart(t, &part_);
      SetHistCursorReader(t, SpyCursor);
    }
  }
  void TearDown() override {
    for (uint16_t t : {kTable, kTrend, kRadar}) {
      SetHistGoToPart(t, nullptr);
      SetHistCursorReader(t, nullptr);
    }
    DuringPlace = DuringDraw = nullptr;
    HistoryScreenTest::TearDown();
  }
  // Objects 0-4: table (logger), trend (data set), radar (logger), data-log table and
  // operation-log table (logger); 5-8 carry condition records 1-4.
  bool Open(uint8_t level = 9) {
    kq3w::EngineScreen s;
    s.areaSize = 1024;
    auto obj = [&](uint16_t type, uint16_t id, uint32_t source, uint16_t cond, int slot) {
      kq3w::HistCommon c;
      c.rect = {10 + 60 * (slot % 5), 10 + 60 * (slot / 5), 60 + 60 * (slot % 5), 60 + 60 * (slot / 5)};
      c.condIndex = cond;
      c.dataLogId = source;
      kq3w::EngineObject o = tsupport::HistObject(type, kAt, c, 40, 64 + 24 * slot);
      std::memcpy(o.config.data() + 20, &id, 2);
      return o;
    };
    s.objects = {obj(kTable, 10, kLoggerId, 0, 0),   obj(kTrend, 11, kSetId, 0, 1),
                 obj(kRadar, 12, kLoggerId, 0, 2),   obj(kLogTable, 13, kLoggerId, 0, 3),
                 obj(kOpTable, 14, kLoggerId, 0, 4), obj(kTrend, 15, kSetId, 1, 5),
                 obj(kTrend, 16, kSetId, 2, 6),      obj(kTrend, 17, kSetId, 3, 7),
                 obj(kTrend, 18, kSetId, 4, 8)};
    // Condition records: 1 shows on value 1 without security; 2 shows on bit 3 set; 3 and 4
    // have security with levels 2 and 5.
    s.condRecs = {{}, {0, 1, 0, 0, 0, 0}, {0, 1, 0, 0, 1, 3}, {0, 1, 1, 2, 0, 0}, {0, 1, 1, 5, 0, 0}};
    // Logger events reach objects 0, 2, 3; data-set events object 1.
    s.eventBindings = {{uint16_t(kLogger), 0}, {uint16_t(0xFF | kSet << 8), 1}, {uint16_t(kLogger), 2},
                       {uint16_t(kLogger), 3}};
    return LoadHistoryScreen(s, [&] { WriteSysByte(438, level); });
  }
  SpyState* State(int i) { return St(Base()->objs[i].state); }
  PanelRect RectOf(int i) { return *SpyRect(Base()->objs[i].config, nullptr); }

  HistGoToPart part_;
};

TEST_F(HistoryCommon, GoToTimeByTypeAndTime) {
  ASSERT_TRUE(Open());
  const auto st = Stamps(kLoggerId);
  ASSERT_GE(st.size(), 3u);
  ASSERT_LT(st[1], st[2]);
  // Types 51 and 72 take no move.
  Refresh(3, st[2]);
  Refresh(4, st[2]);
  EXPECT_EQ(State(3)->moves + State(4)->moves, 0u);
  EXPECT_EQ(Spy().Count("draw"), 0u);
  // Before the oldest and after the newest record: unchanged, not redrawn.
  Refresh(0, st.front() - 1);
  Refresh(2, st.back() + 1);
  EXPECT_EQ(State(0)->moves + State(2)->moves, 0u);
  EXPECT_EQ(Spy().Count("draw"), 0u);
  // Between two records: the one just before; the mode word reaches the table's part.
  const std::string before = FrameHash();
  Refresh(0, st[2] - 1, 2);
  EXPECT_TRUE(Spy().Has("place 10 1 mode 2"));
  EXPECT_EQ(State(0)->stamp, st[1]);
  EXPECT_TRUE(Spy().Has("draw 10 top 1"));
  EXPECT_NE(FrameHash(), before);
  const auto& texts = tsupport::DrawnTexts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back().text, u"top 1");
  EXPECT_EQ(texts.back().x, RectOf(0).left + 2);
  // A data-set source takes the same rule, and the radar the mode 0.
  const auto ds = Stamps(kSetId);
  Refresh(1, ds[5]);
  EXPECT_EQ(State(1)->top, 5u);
  Refresh(2, st.back());
  EXPECT_TRUE(Spy().Has("place 12 " + std::to_string(st.size() - 1) + " mode 0"));
}

TEST_F(HistoryCommon, CursorReadOut) {
  ASSERT_TRUE(Open());
  uint16_t dt[6] = {9, 9, 9, 9, 9, 9};
  State(1)->count = 0;
  GetHistCursorDateTime(Base(), 1, dt);
  EXPECT_EQ(std::vector<uint16_t>(dt, dt + 6), (std::vector<uint16_t>{0, 1, 1, 0, 0, 0}));
  // With records in view: the first record's time, fields as the calendar gives them.
  const auto ds = Stamps(kSetId);
  State(1)->count = uint32_t(ds.size());
  Refresh(1, ds[4] + 30);
  ASSERT_EQ(State(1)->stamp, ds[4]);
  DateFields f;
  Secs2DateTime(ds[4], &f);
  GetHistCursorDateTime(Base(), 1, dt);
  EXPECT_EQ(std::vector<uint16_t>(dt, dt + 6),
            (std::vector<uint16_t>{f.year, f.month, f.day, uint16_t(ds[4] / 3600 % 24), uint16_t(ds[4] / 60 % 60),
                                   uint16_t(ds[4] % 60)}));
  uint16_t d[3] = {};
  GetHistCursorDate(Base(), 1, d);
  EXPECT_EQ(std::vector<uint16_t>(d, d + 3), (std::vector<uint16_t>{24, 2, 28}));
  // Other types and indexes past the list read 0.
  EXPECT_EQ(GetHistCursorSecs(Base(), 3), 0u);
  EXPECT_EQ(GetHistCursorSecs(Base(), 99), 0u);
}

TEST_F(HistoryCommon, ShowConditionAndUserLevel) {
  ASSERT_TRUE(Open(3));
  // At open: no record shows; security off hides until the bit says; level 3 meets 2, not 5.
  EXPECT_EQ(State(0)->visible, 1);
  EXPECT_EQ(State(5)->visible, 0);
  EXPECT_EQ(State(6)->visible, 0);
  EXPECT_EQ(State(7)->visible, 1);
  EXPECT_EQ(State(8)->visible, 0);
  struct Row {
    const char* what;
    int obj;
    uint32_t event;
    uint8_t level;
    std::vector<uint8_t> data;
    int32_t kind;
    uint8_t visible;
  };
  const Row rows[] = {
      {"value shows", 5, 5, 3, {1}, 4, 1},
      {"same value: nothing", 5, 5, 3, {1}, 0, 1},
      {"other value hides", 5, 5, 3, {2}, 3, 0},
      {"bit 3 set shows", 6, 5, 3, {0x08}, 4, 1},
      {"bit 3 clear hides", 6, 5, 3, {0xF7}, 3, 0},
      {"bit 3 of a word", 6, 5, 3, {0x08, 0x00}, 4, 1},
      {"no record: nothing", 0, 5, 3, {0}, 0, 1},
      {"security off: level ignored", 5, 100, 0, {}, 0, 0},
      {"level below 5 stays hidden", 8, 100, 4, {}, 0, 0},
      {"level 5 shows", 8, 100, 5, {}, 4, 1},
      {"level 1 hides", 7, 100, 1, {}, 3, 0},
      {"level 2 shows again", 7, 100, 2, {}, 4, 1},
  };
  SetCurScrRec(Base());
  for (const Row& r : rows) {
    WriteSysByte(438, r.level);
    const ObjEntry& e = Base()->objs[r.obj];
    EXPECT_EQ(ObjNotify(e.type, e.config, e.state, r.event, r.data.empty() ? nullptr : r.data.data(),
                        uint32_t(r.data.size())),
              r.kind)
        << r.what;
    EXPECT_EQ(State(r.obj)->visible, r.visible) << r.what;
  }
}

TEST_F(HistoryCommon, LoggerAndDataSetEvents) {
  ASSERT_TRUE(Open());
  const uint32_t n = GetDlRecCount(kLoggerId);
  State(0)->count = State(2)->count = 0;
  Deliver(101, kLogger);
  EXPECT_EQ(State(0)->count, n);
  EXPECT_EQ(State(2)->count, n);
  EXPECT_TRUE(Spy().Has("notify 10 ev 101 -> 1"));
  EXPECT_TRUE(Spy().Has("draw 10 top 0"));
  EXPECT_FALSE(Spy().Has("notify 11 ev 101 -> 1"));
  Deliver(103, kLogger);
  EXPECT_TRUE(Spy().Has("notify 12 ev 103 -> 1"));
  State(0)->top = 3;
  Deliver(102, kLogger);
  EXPECT_EQ(State(0)->count, 0u);
  EXPECT_EQ(State(0)->top, 0u);
  // Event 104 from the macros' copy reaches the object bound to the set, 112 forgets.
  State(1)->count = 0;
  Spy().lines.clear();
  PostNotifyEvent104(kSet);
  Serve();
  EXPECT_TRUE(Spy().Has("notify 11 ev 104 -> 1"));
  EXPECT_EQ(State(1)->count, GetDlRecCount(kSetId));
  EXPECT_FALSE(Spy().Has("notify 10 ev 104 -> 1"));
  PostNotifyEvent104(kSet + 1);
  Serve();
  EXPECT_EQ(Spy().Count("notify 11 ev 104"), 1u);
  Deliver(112, kSet);
  EXPECT_TRUE(Spy().Has("notify 11 ev 112 -> 1"));
  EXPECT_EQ(State(1)->count, 0u);
}

TEST_F(HistoryCommon, LoggerLockHeldForTheSearchOnly) {
  ASSERT_TRUE(Open());
  const auto st = Stamps(kLoggerId);
  int placeTry = -1, drawTry = -1;
  std::thread during;
  // A blocking try: 1 when it had to wait for the holder.
  std::atomic<bool> trying{false};
  DuringPlace = [&] {
    during = std::thread([&] {
      trying = true;
      placeTry = TryLockDataLogger(kLogger);
      UnlockDataLogger(kLogger);
    });
    // The other thread tries while the search still holds the lock.
    while (!trying) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  };
  DuringDraw = [&] {
    std::thread t([&] {
      drawTry = TryLockDataLogger(kLogger);
      UnlockDataLogger(kLogger);
    });
    t.join();
  };
  Refresh(0, st[1]);
  during.join();
  EXPECT_EQ(placeTry, 1);
  EXPECT_EQ(drawTry, 0);
  EXPECT_EQ(State(0)->top, 1u);
}

}  // namespace
