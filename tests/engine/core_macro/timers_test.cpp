// The macro timers ticked by the test (and, racing, by the real multimedia timer), the CRC
// engine against published check values and a Python model, and the time and date checks on
// the system words against Python's datetime on a fixed panel clock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/macro_timer.h"
#include "engine/core/sys_area.h"
#include "engine/macro/mcr_timers.h"
#include "kq3_macro.h"
#include "macro_env.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "project_records.h"
#include "tests/support/python_lines.h"

#ifndef MCR_MATH_PYTHON3
#define MCR_MATH_PYTHON3 "/usr/bin/python3"
#endif

namespace {

constexpr size_t kSysWords = 2048;

class McrTimerTest : public ::testing::Test {
 protected:
  McrAreas areas;
  std::vector<uint16_t> sys = std::vector<uint16_t>(kSysWords);
  uint8_t modelInfo[512] = {};

  void SetUp() override {
    BindSysArea(reinterpret_cast<uint8_t*>(sys.data()), kSysWords);
    PtrTable.slot[PPT_SYS_AREA] = reinterpret_cast<uintptr_t>(sys.data());
    PtrTable.slot[PPT_LAST_SYS_WORD] = kSysWords - 1;
    PtrTable.slot[PPT_MODEL_INFO] = reinterpret_cast<uintptr_t>(modelInfo);
    Model(3);
  }
  void TearDown() override {
    StopMacroTimersAtExit();
    SetMcrCodeRegion(nullptr, nullptr);
    BindSysArea(nullptr, 0);
    PtrTable.slot[PPT_SYS_AREA] = PtrTable.slot[PPT_LAST_SYS_WORD] = PtrTable.slot[PPT_MODEL_INFO] = 0;
    plat::SetFixedPanelTime(nullptr);
  }
  void Model(uint8_t type) { modelInfo[kq3::mi::kModelType] = type; }
  // Starts a timer, then takes the multimedia timer away so only the test ticks.
  void Start(int n, uint16_t* rec, size_t cells = 7) {
    StartMacroTimer(n, rec, cells);
    StopMmTimer();
  }
};

TEST_F(McrTimerTest, KindsExpireAsTheirPresetsSay) {
  struct Case {
    const char* name;
    uint16_t kind, preset;
    int ticks;
    std::vector<uint16_t> outputs;  // the output after each tick
    bool running;                   // still in its slot at the end
  };
  const Case cases[] = {
      {"toggle 5", 1, 5, 20, {0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0}, true},
      {"one-shot 3", 0, 3, 5, {0, 0, 1, 1, 1}, false},
      {"count 10", 2, 10, 12, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint16_t rec[7] = {c.kind, 0, c.preset, 0};
    Start(0, rec);
    int expiries = 0;
    for (int t = 0; t < c.ticks; ++t) {
      TickMacroTimers0to7();
      EXPECT_EQ(rec[3], c.outputs[size_t(t)]) << "tick " << t + 1;
      expiries += TestMacroTimerExpired(0);
    }
    EXPECT_EQ(MacroTimerActive(0) != 0, c.running);
    EXPECT_EQ(expiries, c.kind == 1 ? 4 : c.kind == 0 ? 1 : 3);
    StopMacroTimer(0);
  }
  // A count timer stops itself when its count reaches 65535.
  uint16_t count[4] = {2, 65533, 10, 0};
  Start(1, count);
  TickMacroTimers0to7();
  EXPECT_TRUE(MacroTimerActive(1));
  TickMacroTimers0to7();
  EXPECT_EQ(count[1], 65535);
  EXPECT_FALSE(MacroTimerActive(1));
}

TEST_F(McrTimerTest, RotateFieldsAndRecordsWithoutRoom) {
  struct Case {
    uint16_t width;
    uint32_t before, after;
  };
  for (const Case c : {Case{4, 0b1001, 0b0011}, Case{32, 0x80000001u, 0x00000003u}, Case{20, 0x000F8001u, 0x000F0003u}, Case{20, 0xFFF08001u, 0xFFF10002u},
                       Case{4, 0xFFF9, 0xFFF3}, Case{0, 5, 5}, Case{33, 5, 5}}) {
    uint16_t rec[7] = {3, 0, 1, 0, c.width, uint16_t(c.before), uint16_t(c.before >> 16)};
    Start(2, rec);
    TickMacroTimers0to7();
    EXPECT_EQ(rec[5] | uint32_t(rec[6]) << 16, c.after) << c.width;
    EXPECT_EQ(rec[3], 1);
    StopMacroTimer(2);
  }
  // Fewer than seven cells: the rotate is not done; fewer than four: not started at all.
  uint16_t shortRec[7] = {3, 0, 1, 0, 4, 0b1001, 0};
  Start(3, shortRec, 6);
  TickMacroTimers0to7();
  EXPECT_EQ(shortRec[5], 0b1001);
  EXPECT_EQ(shortRec[3], 1);
  uint16_t tiny[4] = {1, 0, 1, 0};
  Start(4, tiny, 3);
  EXPECT_FALSE(MacroTimerActive(4));
}

TEST_F(McrTimerTest, FastModelsTickTheirOwnSlotsTenTimesAsOften) {
  Model(255);
  uint16_t fast[4] = {2, 0, 1000, 0}, slow[4] = {2, 0, 1000, 0};
  Start(9, fast);
  Start(1, slow);
  for (int i = 0; i < 25; ++i) TickMacroTimers();
  EXPECT_EQ(fast[1], 25);
  EXPECT_EQ(slow[1], 2);
  TickMacroTimersByFlags(2);
  EXPECT_EQ(fast[1], 26);
  TickMacroTimersByFlags(16);
  EXPECT_EQ(slow[1], 3);
  // On a model without the fast tick slot 9 does not exist: no start, and a wait goes on.
  StopMacroTimersAtExit();
  Model(3);
  uint16_t other[4] = {2, 0, 1, 0};
  StartMacroTimer(9, other, 4);
  EXPECT_FALSE(MacroTimerActive(9));
  EXPECT_EQ(TestMacroTimerExpired(9), 1);
}

TEST_F(McrTimerTest, AMacroWaitsForItsTimerAndTheLastStopEndsTheMultimediaTimer) {
  areas.words0[10] = 1;  // a one-shot record in panel words 10-13: preset 2
  areas.words0[12] = 2;
  kq3w::McrList list = {kq3w::McrOp("TSTART", {kq3w::ParseMcrOperand("#4"), kq3w::ParseMcrOperand("w0:10")}),
                        kq3w::McrOp("TWAIT", {kq3w::ParseMcrOperand("#4")}),
                        kq3w::McrOp("TSTOP", {kq3w::ParseMcrOperand("#4")}), kq3w::McrOp("END")};
  const kq3w::MacroBlock block = kq3w::BuildMacroBlock({{"m", list}}, {});
  SetMcrCodeRegion(block.bytes.data(), block.bytes.data() + block.bytes.size());
  auto ctx = std::make_unique<McrContext>();
  InitMcrContext(ctx.get(), block.bytes.data() + block.macros.at("m"), block.bytes.data(), nullptr, nullptr,
                 MCR_SLOT_FIRST, MCR_STEPS_UNLIMITED);
  RunMacroSlice_Locked(ctx.get());
  ASSERT_EQ(ctx->state, MCR_STATE_SLICE_END);
  EXPECT_TRUE(MacroTimerActive(4));
  StopMmTimer();
  for (int slice = 0; slice < 2; ++slice) {
    ctx->state = MCR_STATE_RUN;
    RunMacroSlice_Locked(ctx.get());
    EXPECT_EQ(ctx->state, MCR_STATE_SLICE_END);
    TickMacroTimers0to7();
  }
  EXPECT_EQ(areas.words0[13], 1);
  ctx->state = MCR_STATE_RUN;
  RunMacroSlice_Locked(ctx.get());
  EXPECT_EQ(ctx->state, MCR_STATE_DONE);
  // The stop of the last timer stopped the multimedia timer, so it can be made again.
  EXPECT_EQ(StartMmTimer(100), 1);
  StopMmTimer();
  uint16_t rec[4] = {1, 0, 1, 0};
  StartMacroTimer(0, rec, 4);
  EXPECT_EQ(StartMmTimer(100), 0);  // the start made it again
  StopMacroTimer(0);
  EXPECT_EQ(StartMmTimer(100), 1);
  StopMmTimer();
}

// On the real multimedia timer: a start racing a one-shot's expiry in the same slot is never
// lost, and no tick writes into a record once its stop has returned.
TEST_F(McrTimerTest, StartsRacingExpiriesAreKeptAndStopsAreFinal) {
  Model(255);  // 10 ms ticks
  uint16_t keep[4] = {1, 0, 30000, 0};
  StartMacroTimer(11, keep, 4);  // holds the multimedia timer for the whole test
  for (int round = 0; round < 1000; ++round) {
    uint16_t a[4] = {0, 0, 1, 0}, b[4] = {2, 0, 60000, 0};
    StartMacroTimer(8, a, 4);
    std::this_thread::sleep_for(std::chrono::microseconds(round % 50 * 200));
    StartMacroTimer(8, b, 4);
    // b never expires: only a's one-shot could free the slot, and it must not take b with it.
    ASSERT_TRUE(MacroTimerActive(8)) << round;
    StopMacroTimer(8);
    const uint16_t after = b[1];
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    ASSERT_EQ(b[1], after) << round;
  }
  StopMacroTimer(11);
}

std::vector<uint16_t> Bytes(const std::string& s) { return std::vector<uint16_t>(s.begin(), s.end()); }

TEST(McrCrc, CheckValuesWidthsKeepTheirOwnTablesAndOnlyLowBytesCount) {
  const std::vector<uint16_t> digits = Bytes("123456789");
  const uint16_t ccitt[8] = {16, 0, 0x1021, 0, 0xFFFF, 0, 0, 0};
  const uint16_t modbus[8] = {16, 1, 0xA001, 0, 0xFFFF, 0, 0, 0};
  const uint16_t crc8[8] = {8, 0, 0x07, 0, 0, 0, 0, 0};
  SetupCrc(ccitt);
  EXPECT_EQ(CalcCrc16(digits.data(), digits.size()), 0x29B1);
  SetupCrc(modbus);
  EXPECT_EQ(CalcCrc16(digits.data(), digits.size()), 0x4B37);
  SetupCrc(crc8);
  EXPECT_EQ(CalcCrc8(digits.data(), digits.size()), 0xF4);
  // A CRC-8 setup of the other bit order (its initial value taking over, as always) leaves the
  // CRC-16 table's own order in force.
  SetupCrc(modbus);
  const uint16_t crc8Init[8] = {8, 0, 0x07, 0, 0xFFFF, 0, 0, 0};
  SetupCrc(crc8Init);
  EXPECT_EQ(CalcCrc16(digits.data(), digits.size()), 0x4B37);
  SetupCrc(modbus);
  EXPECT_EQ(CalcCrc16(digits.data(), digits.size()), 0x4B37);
  const uint16_t hi[1] = {0x0131}, lo[1] = {0x0031};
  EXPECT_EQ(CalcCrc16(hi, 1), CalcCrc16(lo, 1));
}

// Random parameters against a plain bitwise model of the same definition in Python.
TEST(McrCrc, RandomParametersMatchABitwiseModel) {
  std::mt19937 rng(69);
  std::vector<std::string> in;
  std::vector<uint16_t> got;
  for (int i = 0; i < 300; ++i) {
    const uint16_t width = rng() % 2 ? 16 : 8, flags = rng() % 2;
    const uint16_t poly = uint16_t(rng() | 1), init = uint16_t(rng()), fx = uint16_t(rng());
    std::vector<uint16_t> data(rng() % 40);
    for (auto& d : data) d = uint16_t(rng());
    const uint16_t block[8] = {width, flags, width == 8 ? uint16_t(poly & 0xFF) : poly, 0, init, 0, fx, 0};
    SetupCrc(block);
    got.push_back(width == 8 ? CalcCrc8(data.data(), data.size()) : CalcCrc16(data.data(), data.size()));
    std::ostringstream line;
    line << width << ' ' << flags << ' ' << block[2] << ' ' << init << ' ' << fx;
    for (uint16_t d : data) line << ' ' << (d & 0xFF);
    in.push_back(line.str());
  }
  const std::string script = std::string(TAVREL_TEST_SOURCE_ROOT) + "/tests/engine/core_macro/crc_oracle.py";
  const std::vector<std::string> out = tsupport::PythonLines(
      [&](const std::string& i, const std::string& o) { return std::vector<std::string>{script, i, o}; }, in,
      "crc_oracle.py", MCR_MATH_PYTHON3);
  ASSERT_EQ(out.size(), got.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(std::to_string(got[i]), out[i]) << in[i];
}

TEST_F(McrTimerTest, TimeAndDateChecksOnTheSystemWords) {
  plat::PanelTime now{};
  now.year = 2024;
  now.month = 2;
  now.day = 28;
  now.hour = 12;
  plat::SetFixedPanelTime(&now);
  auto setTimes = [&](std::array<uint16_t, 3> a, std::array<uint16_t, 3> b) {
    for (int i = 0; i < 3; ++i) sys[94 + i] = a[size_t(i)], sys[97 + i] = b[size_t(i)];
  };
  // The day check: 29 February never fits (a common-year table); months 0 and 13 never.
  struct Pair {
    uint16_t flags, month, day, equalBit, w100, w101;
    std::array<uint16_t, 3> a, b;
    uint16_t code;
  };
  const Pair pairs[] = {
      {0x10, 2, 29, 0, 0, 0, {1, 0, 0}, {2, 0, 0}, 2},    {0x10, 0, 1, 0, 0, 0, {1, 0, 0}, {2, 0, 0}, 2},
      {0x10, 13, 1, 0, 0, 0, {1, 0, 0}, {2, 0, 0}, 2},   {0x10, 2, 28, 0, 0, 0, {1, 0, 0}, {2, 0, 0}, 65535},
      {0, 0, 0, 0, 0, 0, {3, 0, 0}, {2, 59, 59}, 0},      {0, 0, 0, 0, 0, 0, {2, 0, 1}, {2, 0, 1}, 1},
      {0, 0, 0, 1, 5, 6, {2, 0, 1}, {2, 0, 1}, 65535},    {0, 0, 0, 1, 5, 5, {2, 0, 1}, {2, 0, 1}, 1},
  };
  for (const Pair& p : pairs) {
    sys[90] = p.flags, sys[91] = p.month, sys[92] = p.day, sys[93] = p.equalBit, sys[100] = p.w100, sys[101] = p.w101;
    setTimes(p.a, p.b);
    CheckTimePair();
    EXPECT_EQ(sys[104], p.code) << p.month << "/" << p.day;
  }
  setTimes({1, 0, 0}, {1, 0, 1});
  EXPECT_EQ(CompareTimePair(), -1);

  // Entries 0-2 with A < B, entry 3 equal: entry 3, code 1, bit 5.
  std::fill(sys.begin() + 106, sys.begin() + 148, 0);
  for (int e = 0; e < 3; ++e) sys[size_t(106 + 6 * e + 3)] = 5;
  for (int e = 3; e < 7; ++e) sys[size_t(106 + 6 * e)] = sys[size_t(106 + 6 * e + 3)] = 7;
  sys[90] = 0;
  FindTimePairEntry();
  EXPECT_EQ(sys[102], 3);
  EXPECT_EQ(sys[104], 1);
  EXPECT_EQ(sys[90] & 0x20, 0x20);
  for (int e = 0; e < 7; ++e) sys[size_t(106 + 6 * e)] = 0, sys[size_t(106 + 6 * e + 3)] = 1;
  FindTimePairEntry();
  EXPECT_EQ(sys[104], 65535);
  EXPECT_EQ(sys[90] & 0x20, 0);

  // Dates: year, month, day in 91-93, the time in 94-96, words 97-100 not all 0.
  struct Date {
    uint16_t year, month, day, hour, minute, second;
    uint16_t code;
  };
  const Date dates[] = {{2024, 2, 29, 0, 0, 0, 65535}, {2023, 2, 29, 0, 0, 0, 3}, {2000, 1, 1, 0, 0, 0, 5},
                        {2024, 2, 28, 12, 0, 0, 5},    {2024, 2, 28, 12, 0, 1, 65535}, {2024, 0, 0, 0, 0, 0, 3},
                        {2024, 13, 1, 0, 0, 0, 3},     {2099, 12, 31, 23, 59, 59, 65535}};
  sys[97] = 1;
  for (const Date& d : dates) {
    sys[91] = d.year, sys[92] = d.month, sys[93] = d.day, sys[94] = d.hour, sys[95] = d.minute, sys[96] = d.second;
    CheckDateReached();
    EXPECT_EQ(sys[104], d.code) << d.year << "-" << d.month << "-" << d.day << " " << d.hour << ":" << d.minute << ":"
                                << d.second;
  }
  // Random moments of 2000-2099 on the clock: the same second is reached, the next is not.
  std::mt19937 rng(2000);
  for (int i = 0; i < 500; ++i) {
    plat::PanelTime t{};
    t.year = uint16_t(2000 + rng() % 100);
    t.month = uint16_t(1 + rng() % 12);
    const bool leap = t.year % 4 == 0;
    static constexpr uint16_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    t.day = uint16_t(1 + rng() % (kDays[t.month - 1] + (leap && t.month == 2 ? 1 : 0)));
    t.hour = uint16_t(rng() % 24);
    t.minute = uint16_t(rng() % 60);
    t.second = uint16_t(rng() % 59);
    plat::SetFixedPanelTime(&t);
    sys[91] = t.year, sys[92] = t.month, sys[93] = t.day, sys[94] = t.hour, sys[95] = t.minute, sys[96] = t.second;
    CheckDateReached();
    ASSERT_EQ(sys[104], 5) << t.year << "-" << t.month << "-" << t.day;
    sys[96] = uint16_t(t.second + 1);
    CheckDateReached();
    ASSERT_EQ(sys[104], 65535) << t.year << "-" << t.month << "-" << t.day;
  }
  sys[97] = sys[98] = sys[99] = sys[100] = 0;
  CheckDateReached();
  EXPECT_EQ(sys[104], 4);
}

}  // namespace
