// Alarm scanning through the request routing and the panel's own memory, checked against the
// state bytes and the log records as the independent ring reader decodes them.
#include "alarm_scan_env.h"

namespace logt {
namespace {

using Ev = std::array<int, 3>;  // word alarm?, number, kind

struct Step {
  std::vector<std::pair<uint16_t, uint16_t>> set;  // word area 0: address, value
  int seconds = 1, fastTicks = 0;
  std::vector<uint8_t> bitStates = {}, wordStates = {};  // expected after the step (by number)
};
struct ScanCase {
  const char* name;
  std::vector<Grp> bitGroups;
  std::vector<BitA> bits;
  std::vector<Grp> wordGroups;
  std::vector<WordA> wordAlarms;
  std::vector<Step> steps;
  std::vector<Ev> events;
  std::vector<std::vector<int>> data = {};  // data words of each record, when checked
};

constexpr uint16_t kLogHigh = ALARM_F_LOG | ALARM_F_ACTIVE_HIGH;

TEST_F(AlarmScanTest, ScansEvaluateAndLogEachChangeOnce) {
  const std::vector<ScanCase> cases = {
      {"an inverted bit alarm reading 0 at the first scan is active",
       {{.mode = 0, .alarms = 1, .address = 10}},
       {{.bit = 0, .flags = ALARM_F_LOG, .number = 0}},
       {},
       {},
       {{{{10, 0}}, 1, 0, {1}}, {{{10, 1}}, 1, 0, {0}}},
       {{0, 0, 1}, {0, 0, 0}}},
      {"mode 2: 3 to 5 ends the one then starts the other; the bound ends it and starts none",
       {{.mode = 2, .count8 = 8, .alarms = 2, .address = 10}},
       {{.bit = 3, .number = 0}, {.bit = 5, .number = 1}},
       {},
       {},
       {{{{10, 3}}, 1, 0, {1, 0}}, {{{10, 5}}, 1, 0, {0, 1}}, {{{10, 8}}, 1, 0, {0, 0}}},
       {{0, 0, 1}, {0, 0, 0}, {0, 1, 1}, {0, 1, 0}}},
      {"a high alarm over 95, 100, 95, 89 with limit 100, release 90",
       {},
       {},
       {{.mode = 0, .count8 = 4, .alarms = 1, .address = 20, .words = 4}},
       {{.offset = 1, .number = 0, .limit = 100, .release = 90}},
       {{{{21, 95}}, 1, 0, {}, {0}},
        {{{21, 100}}, 1, 0, {}, {1}},
        {{{21, 95}}, 1, 0, {}, {1}},
        {{{21, 89}}, 1, 0, {}, {0}}},
       {{1, 0, 1}, {1, 0, 0}}},
      {"signed 16-bit limit 0xFFF6 compares as -10",
       {},
       {},
       {{.mode = 0, .count8 = 1, .alarms = 1, .address = 20}},
       {{.type = 2, .compare = 0, .number = 0, .limit = 0xFFF6, .release = 0xFFF6}},
       {{{{20, 5}}, 1, 0, {}, {0}}, {{{20, 0xFFF5}}, 1, 0, {}, {1}}, {{{20, 0xFFF7}}, 1, 0, {}, {0}}},
       {{1, 0, 1}, {1, 0, 0}}},
      {"three alarms on one address: one read, 95 makes the first two active",
       {},
       {},
       {{.mode = 1, .count8 = 4, .alarms = 3, .address = 0}},
       {{.shared = 3, .offset = 2, .number = 0, .readAddr = 0, .limit = 80, .release = 80},
        {.offset = 2, .number = 1, .limit = 90, .release = 90},
        {.offset = 2, .number = 2, .limit = 100, .release = 100}},
       {{{{30, 95}}, 1, 0, {}, {1, 1, 0}}},
       {{1, 0, 1}, {1, 1, 1}}},
      {"two changes share one data-word read",
       {{.mode = 0, .alarms = 2, .address = 10, .words = 1, .dataWords = 2, .dataAddress = 40}},
       {{.bit = 0, .flags = kLogHigh, .number = 0, .wantsData = 1},
        {.bit = 1, .flags = kLogHigh, .number = 1, .wantsData = 1}},
       {},
       {},
       {{{{10, 0x0101}, {40, 7}, {41, 9}}, 1, 0, {1, 1}}},
       {{0, 0, 1}, {0, 1, 1}},
       {{7, 9}, {7, 9}}},
      {"one multi-address request in two descriptors reads all data words",
       {{.mode = 0, .alarms = 2, .address = 10, .words = 1, .dataWords = 2, .dataAddress = 40, .dataMulti = 1,
         .dataMulti2 = 1}},
       {{.bit = 0, .flags = kLogHigh, .number = 0, .wantsData = 1},
        {.bit = 1, .flags = kLogHigh, .number = 1, .wantsData = 1}},
       {},
       {},
       {{{{10, 0x0101}, {40, 7}, {41, 9}}, 1, 0, {1, 1}}},
       {{0, 0, 1}, {0, 1, 1}},
       {{7, 9}, {7, 9}}},
      {"interval 0x8003 is read by the fast scan at tick 3",
       {{.mode = 0, .interval = 0x8003, .alarms = 1, .address = 10}},
       {{.bit = 0, .flags = kLogHigh, .number = 0}},
       {},
       {},
       {{{{10, 1}}, 1, 1, {0}}, {{}, 0, 1, {1}}},
       {{0, 0, 1}}},
      {"mode 2 where only the new alarm asks for data words logs the return once",
       {{.mode = 2, .count8 = 8, .alarms = 2, .address = 10, .dataWords = 1, .dataAddress = 40}},
       {{.bit = 3, .number = 0}, {.bit = 5, .number = 1, .wantsData = 1}},
       {},
       {},
       {{{{10, 3}}, 1, 0, {1, 0}}, {{{10, 5}, {40, 44}}, 1, 0, {0, 1}}},
       {{0, 0, 1}, {0, 0, 0}, {0, 1, 1}},
       {{}, {}, {44}}},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    nextAddr = 0;
    for (const Grp& g : c.wordGroups)
      if (g.mode == 1) AddDesc(30, 1);  // the shared address of the word alarms
    Layout(c.bitGroups, c.bits, c.wordGroups, c.wordAlarms);
    Start();
    for (size_t s = 0; s < c.steps.size(); ++s) {
      SCOPED_TRACE("step " + std::to_string(s));
      const Step& st = c.steps[s];
      for (auto [a, v] : st.set) words[a] = v;
      Scan(st.seconds);
      for (int t = 0; t < st.fastTicks; ++t) {
        ScanAlarmsTimed();
        Settle();
      }
      for (size_t n = 0; n < st.bitStates.size(); ++n) EXPECT_EQ(State(0, uint16_t(n)) & 1, st.bitStates[n]) << n;
      for (size_t n = 0; n < st.wordStates.size(); ++n) EXPECT_EQ(State(1, uint16_t(n)) & 1, st.wordStates[n]) << n;
    }
    EXPECT_EQ(Events(), c.events);
    if (!c.data.empty()) {
      const auto recs = Records();
      ASSERT_EQ(recs.size(), c.data.size());
      for (size_t i = 0; i < recs.size(); ++i) {
        if (c.data[i].empty()) {
          EXPECT_EQ(recs[i]["mask"], 0) << i;
          continue;
        }
        EXPECT_EQ(recs[i]["mask"], (1 << c.data[i].size()) - 1) << i;
        for (size_t k = 0; k < c.data[i].size(); ++k) EXPECT_EQ(recs[i]["data"][k], c.data[i][k]) << i;
      }
    }
  }
}

// The alarm-active bit (system word 1030 bit 0) follows the alarms after each state broadcast
// when the project asks for it or for the banner; other bits of the word stay; without either
// option the word is left alone.
TEST_F(AlarmScanTest, TheAlarmActiveBitFollowsTheAlarmsWhenTheProjectAsksForIt) {
  for (const uint16_t options : {uint16_t(0), ad::blk::kOptActiveBit, ad::blk::kOptBanner}) {
    SCOPED_TRACE(options);
    TearDown();
    SetUp();
    nextAddr = 0;
    Layout({{.mode = 0, .alarms = 2, .address = 10}},
           {{.bit = 0, .flags = kLogHigh, .number = 0}, {.bit = 1, .flags = kLogHigh, .number = 1}});
    Put16(B() + ad::blk::kOptions, options);
    Start();
    sys[SW_ALARM_ACTIVE] = 0x0100;
    const uint16_t on = options ? 0x0101 : 0x0100;
    for (const auto& [value, want] : std::vector<std::pair<uint16_t, uint16_t>>{
             {0, 0x0100}, {2, on}, {3, on}, {1, on}, {0, 0x0100}}) {
      SCOPED_TRACE(value);
      words[10] = value;
      Scan();
      UpdateAlarmActiveBit();
      EXPECT_EQ(sys[SW_ALARM_ACTIVE], want);
    }
  }
}

TEST_F(AlarmScanTest, RoundRobinReadsOneAlarmOrAddressPerInterval) {
  // Bit mode 3: each alarm its own address; word mode 1: blocks of two alarms, then one.
  nextAddr = 0;
  for (uint16_t k = 0; k < 3; ++k) AddDesc(uint16_t(50 + k), 1);
  AddDesc(60, 1);
  AddDesc(61, 1);
  Layout({{.mode = 3, .alarms = 3}}, {{.bit = 0, .flags = kLogHigh, .number = 0, .readAddr = 0},
                                      {.bit = 1, .flags = kLogHigh, .number = 1, .readAddr = 1},
                                      {.bit = 2, .flags = kLogHigh, .number = 2, .readAddr = 2}},
         {{.mode = 1, .count8 = 4, .alarms = 3}},
         {{.shared = 2, .offset = 0, .number = 0, .readAddr = 3, .limit = 1, .release = 1},
          {.offset = 0, .number = 1, .limit = 1, .release = 1},
          {.shared = 1, .offset = 1, .number = 2, .readAddr = 4, .limit = 1, .release = 1}});
  Start();
  words[50] = words[51] = words[52] = 1;
  words[60] = words[61] = 1;
  const std::vector<std::array<uint8_t, 6>> want = {
      {1, 0, 0, 1, 1, 0}, {1, 1, 0, 1, 1, 1}, {1, 1, 1, 1, 1, 1}};
  for (size_t s = 0; s < want.size(); ++s) {
    Scan();
    const std::array<uint8_t, 6> got = {uint8_t(State(0, 0) & 1), uint8_t(State(0, 1) & 1), uint8_t(State(0, 2) & 1),
                                        uint8_t(State(1, 0) & 1), uint8_t(State(1, 1) & 1), uint8_t(State(1, 2) & 1)};
    EXPECT_EQ(got, want[s]) << "second " << s;
  }
  EXPECT_EQ(Events(), (std::vector<Ev>{{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {1, 2, 1}, {0, 2, 1}}));
}

TEST_F(AlarmScanTest, MultiAddressBlocksReadOneBlockPerInterval) {
  // Bit mode 3 in blocks of three and one alarm; word mode 1 in one block of two addresses
  // (two alarms sharing the first, one on the second, which reads two words).
  nextAddr = 0;
  for (uint16_t k = 0; k < 4; ++k) AddDesc(uint16_t(50 + k), 1);  // 0-3
  AddDesc(60, 1);                                                  // 4
  AddDesc(70, 2);                                                  // 5
  AddMulti(0, 3);                                                  // 6: bit block 0
  AddMulti(3, 1);                                                  // 7: bit block 1
  AddMulti(0, 2);                                                  // 8: word block 0
  std::vector<BitA> bits;
  for (uint16_t k = 0; k < 4; ++k) bits.push_back({.bit = k, .flags = kLogHigh, .number = k, .readAddr = k});
  Layout({{.mode = 3, .alarms = 4, .blocks = 2, .firstBlock = 6}}, bits,
         {{.mode = 1, .count8 = 4, .alarms = 3, .blocks = 1, .firstBlock = 8}},
         {{.shared = 2, .offset = 0, .number = 0, .readAddr = 4, .limit = 5, .release = 5},
          {.offset = 0, .number = 1, .limit = 9, .release = 9},
          {.type = 1, .shared = 1, .offset = 2, .number = 2, .readAddr = 5, .limit = 0x10000, .release = 0x10000}});
  Start();
  for (uint16_t k = 0; k < 4; ++k) words[50 + k] = 1;
  words[60] = 7;
  words[70] = 0, words[71] = 1;  // 0x10000, low word first
  Scan();
  EXPECT_EQ((std::array<int, 4>{State(0, 0) & 1, State(0, 1) & 1, State(0, 2) & 1, State(0, 3) & 1}),
            (std::array<int, 4>{1, 1, 1, 0}));
  EXPECT_EQ((std::array<int, 3>{State(1, 0) & 1, State(1, 1) & 1, State(1, 2) & 1}), (std::array<int, 3>{1, 0, 1}));
  // The words of each address reach the last-values area at their first alarm's offset.
  const uint8_t* last = image.data() + kStates + 64 * 4;
  EXPECT_EQ(last[0], 7);
  EXPECT_EQ((std::array<uint8_t, 4>{last[4], last[5], last[6], last[7]}), (std::array<uint8_t, 4>{0, 0, 1, 0}));
  Scan();
  EXPECT_EQ(State(0, 3) & 1, 1);
  words[50] = 0;
  Scan();  // block 0 again
  EXPECT_EQ(State(0, 0) & 1, 0);
  EXPECT_EQ(Events(), (std::vector<Ev>{{0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {1, 0, 1}, {1, 2, 1}, {0, 3, 1}, {0, 0, 0}}));
}

TEST_F(AlarmScanTest, MultiAddressBlocksThatDoNotMatchTheirAlarmsAreRefused) {
  struct Bad {
    const char* name;
    uint32_t first, blocks;
    uint16_t count;
    uint8_t access;
  };
  const Bad bad[] = {{"a block past the entries", 2, 1, 3, dad::ACCESS_READ | dad::ACCESS_GROUP},
                     {"an empty block", 0, 1, 0, dad::ACCESS_READ | dad::ACCESS_GROUP},
                     {"a block that is no multi-address read", 0, 1, 2, dad::ACCESS_READ},
                     {"more blocks than entries", 0, 5, 1, dad::ACCESS_READ | dad::ACCESS_GROUP}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    TearDown();
    SetUp();
    nextAddr = 0;
    AddDesc(50, 1);
    AddDesc(51, 1);
    const uint16_t m = AddMulti(b.first, b.count);
    Body(kAddrAt + size_t(m) * dad::kSize)[dad::kAccess] = b.access;
    for (uint32_t k = 1; k < b.blocks; ++k) AddMulti(0, 1);
    Layout({{.mode = 3, .alarms = 2, .blocks = b.blocks, .firstBlock = m}},
           {{.bit = 0, .flags = kLogHigh, .number = 0, .readAddr = 0}, {.bit = 1, .flags = kLogHigh, .number = 1, .readAddr = 1}});
    Start();
    words[50] = words[51] = 1;
    Scan(3);
    EXPECT_EQ(State(0, 0) | State(0, 1), 0);
    EXPECT_TRUE(Events().empty());
  }
}

TEST_F(AlarmScanTest, HostileTablesStayInsideTheirAreas) {
  // Bounded random mutation of the block and the tables; ASan tells any stray access.
  std::mt19937 rng(75);
  for (int round = 0; round < 150; ++round) {
    TearDown();
    SetUp();
    nextAddr = 0;
    AddDesc(30, 1);
    Layout({{.mode = uint8_t(round % 5), .alarms = 2, .address = 10, .dataWords = 1, .dataAddress = 40}},
           {{.bit = 0, .number = 0, .wantsData = 1}, {.bit = 3, .number = 1}},
           {{.mode = uint8_t(round % 2), .count8 = 2, .alarms = 2, .address = 20, .words = 2}},
           {{.shared = 2, .offset = 1, .number = 0, .readAddr = 0, .limit = 5}, {.offset = 0, .number = 1, .limit = 3}});
    const std::pair<size_t, size_t> spans[] = {{kAlarmBlockAt, ad::blk::kSize}, {kBitGroupsAt, 2 * ad::grp::kSize},
                                               {kBitAlarmsAt, 2 * ad::bit::kSize}, {kWordAlarmsAt, 2 * ad::word::kSize},
                                               {kAddrAt, 3 * dad::kSize}};
    for (int m = 0; m < 6; ++m) {
      const auto& [at, n] = spans[rng() % std::size(spans)];
      const size_t off = at + rng() % n;
      if (off >= kAlarmBlockAt + logrec::alarmblk::kRecords && off < kAlarmBlockAt + 308) continue;  // the log's places
      project.body()[off] = uint8_t(rng());
    }
    Start();
    for (int s = 0; s < 4; ++s) {
      for (auto& w : words) w = uint16_t(rng());
      Scan();
      ScanAlarmsTimed();
      Settle();
    }
    AlarmAckReq ack{MSG_ACK_ALARMS, 0, 1, 8, nullptr};
    AckAlarms(&ack);
    EXPECT_EQ(ack.busy, 0);
    Settle();
  }
}

}  // namespace
}  // namespace logt
