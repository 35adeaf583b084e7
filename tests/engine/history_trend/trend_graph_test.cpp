// The trend graph's configuration, lifecycle and data windows: the copies against the Python
// transcription over a 1-s wrapped ring, a tenth-count ring, an unordered ring and a 45-day
// data set; screen open and the object events as one table on the headless history screen;
// following new records; the time filter through panel-memory descriptors; hostile device
// blocks and a pool that refuses each buffer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>

#include "engine/core/engine_state.h"
#include "engine/core/local_device.h"
#include "engine/core/req_routing.h"
#include "engine/logging/data_logger.h"
#include "engine/history/common/hist_common.h"
#include "engine/history/trend/trend_graph.h"
#include "engine/text/panel_time.h"
#include "kq3_json.h"
#include "kq3_obj_trend.h"
#include <nlohmann/json.hpp>
#include "tests/support/history_screen.h"

namespace {

using tsupport::LoggedFixture;

// ---- the kernel pool, told to refuse one call -------------------------------------------------
int gRefuseAt = -1, gCalls = 0;
// Calls are counted from 0 and a refused call counts too, so exactly one request fails: with
// gRefuseAt 1 the first succeeds, the second returns null and the third succeeds again. At -1 no
// call matches. Granted memory is zero-filled.
void* TestGetMem(size_t n) {
  if (gCalls++ == gRefuseAt) return nullptr;
  return std::calloc(1, n);
}
void TestFreeMem(void* p) { std::free(p); }

// Swaps the process-wide pool hooks for the counting ones and puts the old ones back at scope end.
// Declare it before any Graph in the same scope: locals are destroyed in reverse order, so a
// graph's buffers, which came from calloc, are still released while TestFreeMem is installed.
struct PoolScope {
  // These initialisers run before the constructor body, so they capture the hooks that were in
  // place before the swap.
  GetMemFn get = KernelServices.getMem;
  FreeMemFn put = KernelServices.freeMem;
  explicit PoolScope(int refuse = -1) {
    gRefuseAt = refuse;
    gCalls = 0;
    KernelServices.getMem = TestGetMem;
    KernelServices.freeMem = TestFreeMem;
  }
  ~PoolScope() {
    KernelServices.getMem = get;
    KernelServices.freeMem = put;
  }
};

// ---- a graph called directly -------------------------------------------------------------------
constexpr size_t kCanary = 64;
// Owns a config block and a state block and calls the trend graph's functions on them without a
// screen. Init is separate from construction, so a test can finish its setup first; the destructor
// releases the buffers while cfg and mem still exist.
struct Graph {
  std::vector<uint8_t> cfg;
  // The state is followed by 64 guard bytes, filled with 0xA5 by the constructor, so that a write
  // past the end of TrendGraphState can be detected.
  tsupport::AlignedBytes mem{sizeof(TrendGraphState) + kCanary};
  explicit Graph(const kq3w::TrendGraphDesc& d) : cfg(kq3w::BuildTrendGraphConfig(d)) {
    std::memset(mem.data() + sizeof(TrendGraphState), 0xA5, kCanary);
  }
  ~Graph() { Release_TrendGraph(cfg.data(), mem.data()); }
  TrendGraphState* st() { return TrendSt(mem.data()); }
  void Init() { Init_TrendGraph(cfg.data(), mem.data()); }
  int32_t Notify(uint32_t ev, const void* data, uint32_t len) { return Notify_TrendGraph(cfg.data(), mem.data(), ev, data, len); }
  bool CanaryIntact() {
    for (size_t i = 0; i < kCanary; ++i)
      if (mem.data()[sizeof(TrendGraphState) + i] != 0xA5) return false;
    return true;
  }
  // Pen values lie pen after pen, each pen taking AxisLength + 2 slots. With an axis of 137 the
  // step is 139, so point 5 of pen 2 is at 2 * 139 + 5 = 283.
  int32_t PenValue(int k, uint32_t i) { return st()->penValues[size_t(k) * (TrendGraphCfg(cfg.data()).AxisLength() + 2) + i]; }
};

// Describes a graph with three pens. With tenths set, the record carries its tenths at offset 18,
// which is why such callers pass a record size of 20 instead of 18.
kq3w::TrendGraphDesc Desc(uint32_t id, uint16_t w, uint32_t span, uint32_t recSize, bool tenths) {
  kq3w::TrendGraphDesc d;
  d.dataLogId = id;
  d.axisLength = w;
  d.span = span;
  // A span of 0 counts as 60 here, which avoids a division by zero; 137 pixels over 100 s give
  // 1.37 pixels per second.
  d.pxPerSec = float(w) / float(span ? span : 60);
  d.recSize = recSize;
  d.triggerKind = tenths ? 3 : 0;
  d.tenthsAt = tenths ? 18 : 0;
  // The tests read pen values as 4 bytes, so neighbouring pens overlap by two bytes, and the last
  // one covers bytes 14 to 17, the end of an 18-byte record.
  for (uint16_t at : {10, 12, 14}) {
    kq3w::TrendPenDef p;
    p.fieldOffset = at;
    d.pens.push_back(p);
  }
  return d;
}

// Runs the Python script once per test and loads the data sources it prints, so the engine and the
// script work on identical bytes. The remaining lines stay in lines_ for the tests to pick out
// their expected results.
class TrendWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string script = std::string(TAVREL_TEST_SOURCE_ROOT) + "/tests/engine/history_trend/trend_oracle.py";
    lines_ = tsupport::PythonLines(
        [&](const std::string&, const std::string& out) { return std::vector<std::string>{script, out}; }, {},
        "trend_oracle.py");
    for (const std::string& line : lines_) {
      const auto w = tsupport::Words(line);
      if (w.size() < 2) continue;
      // A "dl" line names a logger and gives its bytes in hex; a "ds" line does the same for a
      // data set, identified by number. Other kinds of line are passed over here.
      if (w[0] == "dl") fx_.Add(w[1], tsupport::FromHex(w[2]));
      else if (w[0] == "ds") fx_.AddSet(uint32_t(std::stoul(w[1])), tsupport::FromHex(w[2]));
    }
    // Binding waits until every source has been added, and the lock count is taken from the
    // finished list of names.
    fx_.Bind();
    InitLocks(uint32_t(fx_.names.size()), 0);
  }
  void TearDown() override {
    // The source table is global, so it is cleared before fx_, which holds the data, is destroyed.
    LoggedDataSources() = LoggedDataSrc{};
    DeleteLocks();
  }
  // "set2" is the one name that stands for a data set; all others are looked up as loggers by
  // their position in the fixture.
  uint32_t IdOf(const std::string& name) {
    return name == "set2" ? DataLogIdOfDataSet(2, 0) : DataLogIdOfLogger(fx_.Pos(name));
  }
  // Record j (oldest first) of a source.
  const uint8_t* Rec(uint32_t id, uint32_t j) {
    // Starting from null means that a lookup which sets nothing yields null rather than a stray
    // pointer.
    uint8_t* r = nullptr;
    GetDlRecPtr(id, j, &r);
    return r;
  }
  std::vector<std::string> lines_;
  LoggedFixture fx_;
};

// Every case of the oracle: the window placed, then each buffered point (record, stamp,
// offset), every pen's value and the whole record, element by element.
TEST_F(TrendWindows, CopiesMatchTheTranscription) {
  PoolScope pool;
  int cases = 0;
  bool negative = false, full = false;
  for (const std::string& line : lines_) {
    const auto w = tsupport::Words(line);
    // An "x" line holds name, axis length, mode, start and end each with their tenths, and span in
    // words 1 to 8. From word 9 on come three words per expected point: record index, stamp and
    // pixel offset.
    if (w.empty() || w[0] != "x") continue;
    const std::string name = w[1], mode = w[3];
    const uint16_t W = uint16_t(std::stoul(w[2]));
    SCOPED_TRACE(name + " " + w[2] + " " + mode);
    const uint32_t start = uint32_t(std::stoul(w[4])), startT = uint32_t(std::stoul(w[5])),
                   end = uint32_t(std::stoul(w[6])), endT = uint32_t(std::stoul(w[7])),
                   span = uint32_t(std::stoul(w[8]));
    const uint32_t id = IdOf(name);
    const bool tenths = name == "tenth";
    // A "fit" case is configured with 60 s instead of the expected span, so the span check below
    // tests what the fitting worked out and not the configured value.
    Graph g(Desc(id, W, mode == "fit" ? 60 : span, tenths ? 20 : 18, tenths));
    g.Init();
    TrendGraphState* st = g.st();
    // "at" places the window by hand and copies; "fit" derives it from all records. In any other
    // mode the window that Init left is checked as it is.
    if (mode == "at") {
      st->winStart = start, st->winStartTenths = startT, st->winEnd = end, st->winEndTenths = endT;
      CopyTimeView_TrendGraph(g.cfg.data(), st);
    } else if (mode == "fit") {
      const uint32_t n = GetDlRecCount(id);
      // Index n - 1 is the newest record, since Rec counts from the oldest.
      FitWindowToAll_TrendGraph(g.cfg.data(), st, n, Rec(id, n - 1));
      CopyTimeView_TrendGraph(g.cfg.data(), st);
    }
    EXPECT_EQ(st->winStart, start);
    EXPECT_EQ(st->winStartTenths, startT);
    EXPECT_EQ(st->winEnd, end);
    EXPECT_EQ(st->winEndTenths, endT);
    EXPECT_EQ(st->sw.span, span);
    const size_t n = (w.size() - 9) / 3;
    // This must be an ASSERT: the loop below indexes the graph's buffers up to n, which is only
    // valid if that many points were stored.
    ASSERT_EQ(st->buffered, n);
    for (size_t i = 0; i < n; ++i) {
      const uint32_t j = uint32_t(std::stoul(w[9 + 3 * i]));
      const uint32_t t = uint32_t(std::stoul(w[10 + 3 * i]));
      const int32_t off = std::stoi(w[11 + 3 * i]);
      ASSERT_EQ(st->points[i].stamp, t) << i;
      ASSERT_EQ(st->points[i].offset, off) << i;
      // An offset below 0 belongs to a record stamped before the window's start; at least one case
      // has to produce one.
      negative = negative || off < 0;
      const uint8_t* rec = Rec(id, j);
      for (int k = 0; k < 3; ++k) {
        int32_t v;
        // Copied with memcpy because a field at offset 10, 12 or 14 of a byte record need not be
        // aligned for a 32-bit read.
        std::memcpy(&v, rec + 10 + 2 * k, 4);
        ASSERT_EQ(g.PenValue(k, uint32_t(i)), v) << "pen " << k << " point " << i;
      }
      // The stored copies are one configured record size apart, 20 bytes for the tenth-count
      // source, while the comparison covers the first 18 bytes.
      ASSERT_EQ(std::memcmp(st->records + TrendGraphCfg(g.cfg.data()).RecSize() * i, rec, 18), 0) << i;
    }
    // The buffers have AxisLength + 2 slots per pen, so this count is the largest a window can
    // hold.
    full = full || n == size_t(W) + 2;
    ++cases;
  }
  // A fixed count makes the test fail if the script prints fewer cases, which would otherwise pass
  // unnoticed.
  EXPECT_EQ(cases, 24);
  EXPECT_TRUE(negative) << "a window with a record before its start";
  EXPECT_TRUE(full) << "a window that fills the buffers";
}

// Appending to a full ring: old data in view is pushed to the oldest record with its span;
// following keeps the newest; fit-all keeps everything; sample mode moves its first index.
TEST_F(TrendWindows, FollowingNewRecords) {
  PoolScope pool;
  const uint32_t id = IdOf("sec1"), pos = fx_.Pos("sec1");
  uint8_t* ringState = fx_.State("sec1");
  uint8_t* recs = fx_.recs[pos]->data();
  const uint32_t cap = 3000;
  uint32_t last = 0;
  {
    uint8_t* r = nullptr;
    GetDlRecPtr(id, cap - 1, &r);
    last = LogGet32(r);
  }
  // The logger's append: the slot at the write position, then the position moves on.
  auto append = [&](int count) {
    for (int i = 0; i < count; ++i) {
      // The ring state's first word is the next write position. In a full ring that slot holds the
      // oldest record, so each append drops one record and the oldest index moves on by one.
      const uint32_t w = LogGet32(ringState);
      uint8_t* slot = recs + size_t(w) * 18;
      // Only the stamp is filled in; the pen fields of appended records are zero.
      std::memset(slot, 0, 18);
      LogPut32(slot, ++last);
      LogPut32(ringState, (w + 1) % cap);
    }
  };
  // Four graphs watch the same ring, so one batch of appended records is checked under each way of
  // moving the view.
  Graph old(Desc(id, 800, 600, 18, false)), follow(Desc(id, 800, 600, 18, false)), fit(Desc(id, 800, 600, 18, false));
  kq3w::TrendGraphDesc sd = Desc(id, 800, 600, 18, false);
  sd.flags = TG_SAMPLE_MODE;
  sd.pxPerSample = 8;
  Graph sample(sd);
  for (Graph* g : {&old, &follow, &fit, &sample}) g->Init();
  const uint32_t oldest0 = Rec(id, 0) ? LogGet32(Rec(id, 0)) : 0;
  // The window starts 10 s after the oldest record. The 25 one-second records appended below
  // overwrite its first part, which forces the move.
  old.st()->following = 0;
  old.st()->winStart = oldest0 + 10;
  old.st()->winEnd = oldest0 + 610;
  fit.st()->fitAll = 1;
  // 800 pixels at 8 per sample hold 100 steps and therefore 101 samples; the first index is then
  // 3000 - 101 = 2899.
  EXPECT_EQ(sample.st()->samplesFit, 101u);
  EXPECT_EQ(sample.st()->firstIndex, cap - 101);
  // Moved away from the newest records by hand, so that returning to 2899 shows that the event did
  // it.
  sample.st()->firstIndex = 5;
  append(25);
  // Appending writes only to the ring; the graphs learn of the records through this event.
  for (Graph* g : {&old, &follow, &fit, &sample}) g->Notify(HIST_EV_RECS_ADDED, nullptr, 0);
  const uint32_t oldest = LogGet32(Rec(id, 0)), newest = LogGet32(Rec(id, cap - 1));
  EXPECT_EQ(oldest, oldest0 + 25);
  EXPECT_EQ(old.st()->winStart, oldest);
  EXPECT_EQ(old.st()->winEnd, oldest + 600);
  EXPECT_EQ(old.st()->points[0].stamp, oldest);
  EXPECT_EQ(follow.st()->winEnd, newest);
  EXPECT_EQ(follow.st()->winStart, newest - 600);
  EXPECT_EQ(follow.st()->points[follow.st()->buffered - 1].stamp, newest);
  EXPECT_EQ(fit.st()->winStart, oldest);
  EXPECT_EQ(fit.st()->winEnd, newest);
  EXPECT_EQ(fit.st()->sw.span, newest - oldest);
  EXPECT_EQ(sample.st()->firstIndex, cap - 101) << "following moves the first index";
  // Hold: new records are ignored.
  follow.st()->hold = 1;
  // The ring is now 5 s ahead of the newest stamp read above, yet the window end must still equal
  // that stamp.
  append(5);
  EXPECT_EQ(follow.Notify(HIST_EV_RECS_ADDED, nullptr, 0), 0);
  EXPECT_EQ(follow.st()->winEnd, newest);
}

// Hostile event 21 and 51 blocks of bounded random length over every flag mix, and a pool
// that refuses each of the three buffers: nothing is written outside the state or buffers.
TEST_F(TrendWindows, HostileBlocksAndRefusedBuffers) {
  const uint32_t id = IdOf("tenth");
  // A fixed seed makes the blocks the same on every run, so a failure can be repeated.
  std::mt19937 rng(90);
  std::vector<uint8_t> block(600);
  const uint32_t mixes[] = {TG_LIMIT_LINES, TG_LIMIT_LINES | TG_WORDS32 | TG_LIMIT2 | TG_LIMIT_RANGE_DEV, TG_PROFILE,
                            TG_PROFILE | TG_WORDS32, TG_PROFILE | TG_LIMIT_RANGE_DEV,
                            TG_PROFILE | TG_WORDS32 | TG_LIMIT_RANGE_DEV | TG_SAMPLE_MODE};
  for (int refuse = -1; refuse < 3; ++refuse) {
    for (uint32_t mix : mixes) {
      // Created afresh for each graph so that the call count starts at 0 and refuse selects that
      // graph's first, second or third buffer.
      PoolScope pool(refuse);
      kq3w::TrendGraphDesc d = Desc(id, 137, 100, 20, true);
      d.flags = mix;
      d.timeAxis.flags = (mix & TG_WORDS32) ? 0x08 : 0;
      d.dayMode = (mix & TG_PROFILE) ? 1 : 0;
      // Both values lie outside the range of 0 to 49 that the stored count is held to at the end
      // of the loop.
      d.profilePoints = (mix & TG_WORDS32) ? 1000 : -5;
      Graph g(d);
      g.Init();
      // Sample mode takes two buffers, time mode three.
      const bool refused = refuse >= 0 && refuse < ((mix & TG_SAMPLE_MODE) ? 2 : 3);
      // One refused buffer leaves all three pointers null, including those of requests that were
      // granted.
      if (refused) {
        EXPECT_EQ(g.st()->points, nullptr);
        EXPECT_EQ(g.st()->penValues, nullptr);
        EXPECT_EQ(g.st()->records, nullptr);
      }
      for (int i = 0; i < 200; ++i) {
        // Lengths run from 0 to 599, so empty and cut-off blocks occur and the 600-byte block is
        // not overrun.
        const uint32_t len = rng() % 600;
        for (uint32_t b = 0; b < len; ++b) block[b] = uint8_t(rng());
        g.Notify(i % 2 ? 51 : 21, block.data(), len);
        // Record events are mixed in so that the copies run again with whatever span the random
        // blocks have just set.
        if (i % 17 == 0) g.Notify(HIST_EV_RECS_ADDED, nullptr, 0);
        if (i % 23 == 0) g.Notify(HIST_EV_RECS_REWRITTEN, nullptr, 0);
      }
      EXPECT_TRUE(g.CanaryIntact());
      // The span divides the axis length to give pixels per second, so it must not reach 0
      // whatever a block contains.
      EXPECT_GE(g.st()->sw.span, 1u);
      EXPECT_LE(g.st()->profile[0], 49);
      EXPECT_GE(g.st()->profile[0], 0);
      if (refused) EXPECT_EQ(g.st()->buffered, 0u);
    }
  }
}

// Event 51's words: 16-bit limits with the range first and a second line; a profile count cut
// to the configured points.
TEST_F(TrendWindows, LimitAndProfileWords) {
  PoolScope pool;
  kq3w::TrendGraphDesc d = Desc(IdOf("sec1"), 137, 100, 18, false);
  d.flags = TG_LIMIT_LINES | TG_LIMIT_RANGE_DEV | TG_LIMIT2;
  Graph lim(d);
  lim.Init();
  // Eight bytes make four 16-bit words: the range 10 to 900, then the two limit values 300 and
  // 700.
  const uint16_t words[4] = {10, 900, 300, 700};
  EXPECT_EQ(lim.Notify(51, words, 8), 4);
  EXPECT_EQ(lim.st()->limitValid, 1);
  EXPECT_EQ(std::vector<int32_t>(lim.st()->limits, lim.st()->limits + 4), (std::vector<int32_t>{10, 900, 300, 700}));
  EXPECT_EQ(lim.Notify(51, words, 8), 0) << "the same words again";
  d.flags = TG_PROFILE;
  d.profilePoints = 3;
  Graph prof(d);
  prof.Init();
  // The first word asks for 9 points but 3 are configured, so 3 is stored as the count. The words
  // after it keep their order.
  const uint16_t p[10] = {9, 5, 0, 100, 10, 200, 20, 300, 30, 400};
  EXPECT_EQ(prof.Notify(51, p, sizeof p), 4);
  EXPECT_EQ(std::vector<int32_t>(prof.st()->profile, prof.st()->profile + 6), (std::vector<int32_t>{3, 5, 0, 100, 10, 200}));
}

// ---- on the headless history screen -----------------------------------------------------------
constexpr uint32_t kWrapped = 1;  // the fixture's "wrapped" logger position

// Opens the graph as a registered object on a loaded screen, so that its events pass through the
// engine's object dispatch and not straight to its functions.
class TrendScreen : public tsupport::HistoryScreenTest {
 protected:
  void SetUp() override {
    HistoryScreenTest::SetUp();
    RegisterTrendGraphObject();
  }
  void TearDown() override {
    // The options and the cursor reader are process-wide; left set, they would carry over into the
    // next test or table row.
    MainTaskCfg.words.options = 0;
    SetHistCursorReader(52, nullptr);
    HistoryScreenTest::TearDown();
  }
  // The basic graph that tests alter before opening. Its axis length of 240 equals the plot width,
  // 280 - 40, so the 60 s span gives 4 pixels per second.
  kq3w::TrendGraphDesc Base52() {
    kq3w::TrendGraphDesc d;
    d.dataLogId = DataLogIdOfLogger(kWrapped);
    d.rect = {10, 10, 300, 220};
    d.plot = {40, 20, 280, 180};
    d.axisLength = 240;
    d.span = 60;
    d.recSize = 14;
    d.scaleCount = 3;
    // Each scale has its own limits so that a switch can be recognised: scale 2 runs from -200 to
    // 1200.
    for (int i = 0; i < 3; ++i) d.left[size_t(i)].low = -100 * i, d.left[size_t(i)].high = 1000 + 100 * i;
    for (int k = 0; k < 3; ++k) d.pens.push_back(kq3w::TrendPenDef{});
    return d;
  }
  // Loads a screen whose only object is the graph, which lets St and Notify use entry 0. The
  // optional callbacks let a test add engine parts or fill a logger before the graph opens.
  bool OpenGraph(const kq3w::TrendGraphDesc& d, std::vector<std::vector<uint8_t>> descs = {},
                 const std::function<void()>& beforeOpen = nullptr,
                 const std::function<void(kq3w::EngineParts&)>& parts = nullptr) {
    kq3w::EngineScreen s;
    s.areaSize = 256;
    kq3w::EngineObject o;
    o.type = 52;
    o.stateOffset = 64;
    o.config = kq3w::BuildTrendGraphConfig(d);
    s.objects = {o};
    s.devAddrDescs = std::move(descs);
    s.eventBindings = {{uint16_t(kWrapped), 0}};
    return LoadHistoryScreen(s, beforeOpen, parts);
  }
  TrendGraphState* St() { return TrendSt(Base()->objs[0].state); }
  int32_t Notify(uint32_t ev, const void* data, uint32_t len) {
    const ObjEntry& e = Base()->objs[0];
    return ObjNotify(e.type, e.config, e.state, ev, data, len);
  }
};

// One notification and the value it must return.
struct Event {
  uint32_t ev;
  std::vector<uint8_t> data;
  int32_t result;
};
// Packs the values as consecutive 32-bit words in the machine's own byte order, as an event's data
// block.
std::vector<uint8_t> Words32(std::initializer_list<uint32_t> w) {
  std::vector<uint8_t> b(4 * w.size());
  std::memcpy(b.data(), std::data(w), b.size());
  return b;
}

// Each row alters the basic description, sends its events in order and then checks the state.
// Later events rely on what earlier ones left, which is how a repeated block is seen to return 0.
TEST_F(TrendScreen, OpenAndEvents) {
  struct Row {
    const char* name;
    std::function<void(kq3w::TrendGraphDesc&)> config;
    std::vector<Event> events;
    std::function<void(TrendGraphState&)> check;
  };
  const std::vector<Row> rows = {
      {"span 0: 60 s at W / 60", [](auto& d) { d.span = 0; }, {},
       [](TrendGraphState& s) {
         EXPECT_EQ(s.sw.span, 60u);
         // Written as a product with 1/60 because the comparison is exact and a plain division
         // could round differently.
         EXPECT_EQ(s.pxPerSec, 240.0f * (1.0f / 60.0f));
         EXPECT_EQ(s.visible, 1);
         EXPECT_EQ(s.dataShown, 1);
       }},
      {"axis from devices: 120 s in 2 majors", [](auto& d) { d.timeAxis.flags = 8; }, {},
       [](TrendGraphState& s) {
         EXPECT_EQ(s.sw.span, 120u);
         EXPECT_EQ(s.sw.majors, 2u);
         EXPECT_EQ(s.secsPerMajor, 60u);
       }},
      {"day mode: 172,800 s, then event 21 of 10 days in 4 majors",
       [](auto& d) { d.timeAxis.flags = 8, d.dayMode = 1, d.flags = TG_WAIT_SPAN; },
       {{21, Words32({10, 4, 2}), 5}, {21, Words32({10, 4, 2}), 0}},
       [](TrendGraphState& s) {
         // Ten days over 4 majors give 2 whole days each, 172,800 s, so the span becomes 4 *
         // 172,800 = 691,200 s, or 8 days.
         EXPECT_EQ(s.sw.span, 691200u);
         EXPECT_EQ(s.secsPerMajor, 172800u);
         EXPECT_EQ(s.dataShown, 1);
       }},
      {"majors 0 and 250", [](auto& d) { d.timeAxis.flags = 8; },
       {{21, Words32({30, 0, 250}), 5}},
       [](TrendGraphState& s) {
         // The requested 0 majors are raised to 1 and the 250 minors cut to 100.
         EXPECT_EQ(s.sw.majors, 1u);
         EXPECT_EQ(s.sw.minors, 100u);
         EXPECT_EQ(s.pxPerSec, 240.0f / 30.0f);
       }},
      {"pen mask 0 hides all, bits above the pens ignored", [](auto& d) { d.flags = TG_PEN_MASK; },
       {{1, {0, 0}, 1}, {1, {0, 0}, 0}, {1, {0xF8, 0xFF}, 1}, {1, {0x05, 0}, 1}},
       [](TrendGraphState& s) {
         // The last mask, 0x0005, shows pens 0 and 2 and hides pen 1. The one before, 0xFFF8,
         // returns 1 although its bits for the three pens are 0, as they were before.
         EXPECT_EQ(s.penHidden[0], 0);
         EXPECT_EQ(s.penHidden[1], 1);
         EXPECT_EQ(s.penHidden[2], 0);
       }},
      {"event 26: current and invalid scales change nothing", nullptr,
       {{26, {0, 0}, 0}, {26, {3, 0}, 0}, {26, {2, 0}, 4}},
       [](TrendGraphState& s) {
         // Scale 0 is already current and 3 is past the last of the three scales, so only the
         // request for 2 takes effect.
         EXPECT_EQ(s.scaleIndex, 2);
         EXPECT_EQ(s.sw.scaleLow, -200);
         EXPECT_EQ(s.sw.scaleHigh, 1200);
       }},
      {"one scale: event 26 is ignored", [](auto& d) { d.scaleCount = 1; }, {{26, {1, 0}, 0}},
       [](TrendGraphState& s) { EXPECT_EQ(s.scaleIndex, 0); }},
      {"transparent: redraws are area redraws", [](auto& d) { d.flags = TG_PEN_MASK | TG_TRANSPARENT; },
       {{1, {1, 0}, 2}, {54, {0}, 2}, {54, {0}, 0}, {54, {1}, 2}}, nullptr},
      {"112 empties the view", nullptr, {{112, {}, 1}},
       [](TrendGraphState& s) {
         EXPECT_EQ(s.buffered, 0u);
         EXPECT_EQ(s.recCount, 0u);
         EXPECT_EQ(s.following, 1);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    kq3w::TrendGraphDesc d = Base52();
    if (row.config) row.config(d);
    ASSERT_TRUE(OpenGraph(d));
    TrendGraphState& s = *St();
    // The wrapped logger's five records 10 s apart: one column each, or all in one column of a
    // day-long window.
    EXPECT_EQ(s.buffered, s.sw.span > 10000 ? 1u : 5u);
    const auto stamps = Stamps(DataLogIdOfLogger(kWrapped));
    EXPECT_EQ(GetHistCursorSecs(Base(), 0), stamps.front());
    for (const Event& e : row.events) EXPECT_EQ(Notify(e.ev, e.data.data(), uint32_t(e.data.size())), e.result) << e.ev;
    if (row.check) row.check(s);
    // Rebuilds the fixture by hand so that each row starts from a fresh screen; the reference s is
    // invalid from here on. The last SetUp is matched by the framework's own TearDown.
    TearDown();
    SetUp();
  }
}

// Event 102 is ignored while the engine's option bit 4 is set; otherwise it empties the view.
TEST_F(TrendScreen, LogClearedUnderTheOption) {
  ASSERT_TRUE(OpenGraph(Base52()));
  MainTaskCfg.words.options = MTI_NO_LINKS;
  EXPECT_EQ(Notify(102, nullptr, 0), 0);
  EXPECT_EQ(St()->buffered, 5u);
  MainTaskCfg.words.options = 0;
  EXPECT_EQ(Notify(102, nullptr, 0), 1);
  EXPECT_EQ(St()->buffered, 0u);
  // With no points buffered, the cursor has no record to report and its time is 0.
  EXPECT_EQ(GetHistCursorSecs(Base(), 0), 0u);
}

// The time filter read from panel memory when the trigger byte becomes non-zero: requested
// once per change, the trigger written back 0, the range from the words.
TEST_F(TrendScreen, FilterThroughPanelMemory) {
  // Builds one descriptor for a run of 16-bit words in panel memory.
  auto desc = [](uint32_t address, uint16_t count, uint8_t access) {
    std::vector<uint8_t> b(dad::kSize, 0);
    b[dad::kAccess] = access;
    dad::SetU16(b.data(), dad::kDevType, LDT_WORD0);
    dad::SetU32(b.data(), dad::kAddress, address);
    dad::SetU16(b.data(), dad::kCount, count);
    return b;
  };
  kq3w::TrendGraphDesc d = Base52();
  d.flags = TG_FILTER_TRIGGER;
  d.filterDesc = 0;
  d.triggerDesc = 1;
  // The list order matters: entry 0 is the 13 filter words at 100 and entry 1 the trigger word at
  // 120, matching filterDesc and triggerDesc above.
  ASSERT_TRUE(OpenGraph(d, {desc(100, 13, dad::ACCESS_READ), desc(120, 1, dad::ACCESS_WRITE)}));
  InstallRequestSeams();
  uint16_t* area = reinterpret_cast<uint16_t*>(PtrTable.slot[PPT_WORD_AREA0]);
  ASSERT_NE(area, nullptr);
  // With the filter trigger configured, opening shows no data until a filter has been read.
  EXPECT_EQ(St()->dataState, TDS_NONE);
  std::vector<std::array<uint32_t, 8>> ranges;
  const std::string script = std::string(TAVREL_TEST_SOURCE_ROOT) + "/tests/engine/history_trend/trend_oracle.py";
  for (const std::string& line : tsupport::PythonLines(
           [&](const std::string&, const std::string& out) { return std::vector<std::string>{script, out}; }, {},
           "trend_oracle.py")) {
    const auto w = tsupport::Words(line);
    // An "f" line carries six date words, then the expected first and last second of the range.
    if (w.size() == 9 && w[0] == "f") {
      std::array<uint32_t, 8> r{};
      for (int i = 0; i < 8; ++i) r[size_t(i)] = uint32_t(std::stoul(w[size_t(i) + 1]));
      ranges.push_back(r);
    }
  }
  ASSERT_EQ(ranges.size(), 3u);
  // Overwrites only as many words as it is given; the rest keep their earlier values.
  auto setWords = [&](std::vector<uint16_t> w) { std::copy(w.begin(), w.end(), area + 100); };
  // Sets the byte in panel memory as well as in the event, so that the graph's write-back of 0 can
  // be seen there.
  auto trigger = [&](uint8_t b) {
    area[120] = b;
    return Notify(6, &b, 1);
  };
  const auto& r0 = ranges[0];
  setWords({2, uint16_t(r0[0]), uint16_t(r0[1]), uint16_t(r0[2]), uint16_t(r0[3]), uint16_t(r0[4]), uint16_t(r0[5])});
  EXPECT_EQ(trigger(1), 0);
  EXPECT_EQ(area[120], 0) << "the trigger is written back";
  EXPECT_EQ(St()->dataState, TDS_SHOWN);
  EXPECT_EQ(St()->filterFrom, r0[6]);
  EXPECT_EQ(St()->filterTo, r0[7]);
  // The byte stays non-zero: no second read, though the words changed.
  setWords({2, 24, 2, 29, 24, 2, 29});
  trigger(1);
  EXPECT_EQ(St()->filterFrom, r0[6]);
  // Going back to 0 reads nothing; it only allows the next non-zero byte to count as a change.
  trigger(0);
  EXPECT_EQ(St()->filterFrom, r0[6]);
  trigger(1);
  // These are the words set before the ignored trigger, now read for the first time.
  EXPECT_EQ(St()->filterFrom, ranges[1][6]);
  EXPECT_EQ(St()->filterTo, ranges[1][7]);
  // To before from: the single second from.
  const auto& r2 = ranges[2];
  setWords({2, uint16_t(r2[0]), uint16_t(r2[1]), uint16_t(r2[2]), uint16_t(r2[3]), uint16_t(r2[4]), uint16_t(r2[5])});
  trigger(0);
  trigger(1);
  EXPECT_EQ(St()->filterFrom, r2[6]);
  EXPECT_EQ(St()->filterTo, r2[6]);
  // A to day of 65535: no filter.
  setWords({2, 24, 2, 28, 24, 2, 65535});
  trigger(0);
  trigger(1);
  EXPECT_EQ(St()->filterFrom, 0u);
  // The range from 0 to the largest 32-bit second takes in every stamp, so all five records
  // return.
  EXPECT_EQ(St()->filterTo, 0xFFFFFFFFu);
  EXPECT_EQ(St()->buffered, 5u);
  // Control word 1: nothing shown until the next read.
  setWords({1});
  trigger(0);
  trigger(1);
  EXPECT_EQ(St()->dataState, TDS_NONE);
  EXPECT_EQ(St()->buffered, 0u);
}

// The writer's description key: the same bytes as the builder, unknown fields refused.
TEST(TrendWriter, DescriptionKey) {
  // Wraps the graph's JSON in the smallest document that has one screen with one object.
  const auto parts = [](const std::string& graph) {
    return kq3w::EnginePartsFromJson(nlohmann::json::parse(
        R"({"engineParts": {"screens": [{"objects": [{"type": 52, "trendGraph": )" + graph + "}]}]}}"));
  };
  const auto e = parts(R"({"dataLogId": 256, "flags": 1048576, "span": 0, "axisLength": 137, "pxPerSample": 3,
      "timeAxis": {"flags": 8, "majors": 4}, "left": [{"low": -5, "high": 50}],
      "pens": [{"fieldOffset": 12, "rangeFromDevices": 1}, {"colour": 31}]})");
  ASSERT_TRUE(e.has_value());
  // Sets the same fields as the JSON and leaves the others at their defaults, so the byte
  // comparison also proves that omitted keys get those defaults.
  kq3w::TrendGraphDesc d;
  d.dataLogId = 256, d.flags = TG_SAMPLE_MODE, d.span = 0, d.axisLength = 137, d.pxPerSample = 3;
  d.timeAxis.flags = 8, d.timeAxis.majors = 4;
  d.left[0].low = -5, d.left[0].high = 50;
  d.pens.resize(2);
  d.pens[0].fieldOffset = 12, d.pens[0].rangeFromDevices = 1;
  d.pens[1].colour = 31;
  EXPECT_EQ(e->screens.at(0).objects.at(0).config, kq3w::BuildTrendGraphConfig(d));
  const TrendGraphCfg c(e->screens[0].objects[0].config.data());
  EXPECT_EQ(c.PenCount(), 2);
  EXPECT_EQ(c.Pen(0).FieldOffset(), 12);
  EXPECT_EQ(c.LeftLow(0), -5);
  // A misspelt key must throw and not be dropped, or a typing error would quietly give a default
  // graph.
  EXPECT_THROW(parts(R"({"penz": []})"), std::invalid_argument);
}

// A real logger's ring (the project's logger, samples through the logger's own store with the
// macro stamp): once it wraps under a view of old data, the window moves up to the oldest
// record and keeps its span.
TEST_F(TrendScreen, RealLoggerRingWraps) {
  const uint32_t t0 = DateTime2SecsGreg(2024, 2, 28, 12, 0, 0);
  // Stores one record at second t. The stamp is set as BCD just before sampling (59 becomes 0x59),
  // so the logger takes the test's time and not the clock's.
  auto sample = [](uint32_t t, uint16_t v) {
    DateFields f;
    Secs2DateTime(t, &f);
    auto bcd = [](uint32_t x) { return uint8_t((x / 10) << 4 | x % 10); };
    const uint8_t time[4] = {bcd(t % 60), bcd(t / 60 % 60), bcd(t / 3600 % 24), 0};
    const uint8_t date[4] = {bcd(f.day), bcd(f.month), bcd(f.year % 100), 0};
    SetDlMacroStamp(0, time, date);
    const uint16_t data[2] = {v, uint16_t(v + 1)};
    return SampleDlNow(0, reinterpret_cast<const uint8_t*>(data), 4);
  };
  kq3w::TrendGraphDesc d = Base52();
  d.dataLogId = DataLogIdOfLogger(0);
  d.pens.resize(1);
  ASSERT_TRUE(OpenGraph(
      d, {},
      [&] {
        InitDataLogger(1);
        // Fills all 8 slots, t0 to t0 + 70, before the graph opens.
        for (uint16_t i = 0; i < 8; ++i) ASSERT_EQ(sample(t0 + 10 * i, i), 1);
      },
      [](kq3w::EngineParts& e) {
        kq3w::DataLoggerDef l;
        l.number = 0;
        l.capacity = 8;
        l.dataBytes = 4;
        l.macroDataMax = 4;
        l.options = dlrec::def::kOptMacroStamp;
        l.records = 0x6000;
        l.readBuf = 0x6100;
        e.loggers = {l};
        e.dlStates = 0x40;
      }));
  TrendGraphState& s = *St();
  ASSERT_EQ(GetDlRecCount(DataLogIdOfLogger(0)), 8u);
  // The newest record is at t0 + 70, so the window starts at t0 + 10 and leaves out the first of
  // the eight.
  EXPECT_EQ(s.winStart, t0 + 10);  // the newest 60 s
  EXPECT_EQ(s.buffered, 7u);
  // The pen reads 32 bits across both data words: sample 1 stored 1 and 2, with the second word in
  // the upper half.
  EXPECT_EQ(s.penValues[0], 1 | 2 << 16);
  s.following = 0;
  s.winStart = t0 + 5;
  s.winEnd = t0 + 65;
  // Three more samples in a ring of 8 overwrite samples 0 to 2, which makes sample 3, at t0 + 30,
  // the oldest.
  for (uint16_t i = 8; i < 11; ++i) ASSERT_EQ(sample(t0 + 10 * i, i), 1);
  EXPECT_EQ(Notify(HIST_EV_RECS_ADDED, nullptr, 0), 1);
  EXPECT_EQ(s.winStart, t0 + 30) << "the oldest record after the wrap";
  EXPECT_EQ(s.winEnd, t0 + 90);
  EXPECT_EQ(s.points[0].stamp, t0 + 30);
  EXPECT_EQ(s.penValues[0], 3 | 4 << 16);
  FreeDataLoggerBuffers();
}

}  // namespace
