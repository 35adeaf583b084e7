// The keypad calculator of window 8042 typed key by key into the system words, its window
// path with a stand-in PanelTask, and the temperature and humidity formulas, against a Python
// transcription of the same steps.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../core_tasks/core_env.h"
#include "engine/core/keypad_input.h"
#include "engine/core/msg_post.h"
#include "engine/core/panel_task_loop_msg.h"
#include "engine/core/sys_area.h"
#include "engine/macro/mcr_calc.h"
#include "kernel/msg_queue.h"
#include "msg_id.h"
#include "tests/support/python_lines.h"

#ifndef MCR_MATH_PYTHON3
#define MCR_MATH_PYTHON3 "/usr/bin/python3"
#endif

namespace {

std::vector<std::string> Oracle(const std::vector<std::string>& in) {
  const std::string script = std::string(TAVREL_TEST_SOURCE_ROOT) + "/tests/engine/core_macro/calc_oracle.py";
  return tsupport::PythonLines(
      [&](const std::string& i, const std::string& o) { return std::vector<std::string>{script, i, o}; }, in,
      "calc_oracle.py", MCR_MATH_PYTHON3);
}

class CalcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(sys_, 0, sizeof sys_);
    BindSysArea(sys_, kWords);
    CalcWindowReset();
  }
  void TearDown() override { BindSysArea(nullptr, 0); }

  // Keys as written: digits, '.', + - * /, '=', ~ sign, r root, % percent, i 1/x, b backspace,
  // e CE, c C, and M with C, R, + or -.
  void Type(const std::string& keys) {
    for (size_t i = 0; i < keys.size(); ++i) {
      const char c = keys[i];
      static const std::string named = ".+-*/=~r%ibec";
      static const uint16_t namedKeys[] = {CALC_POINT, CALC_ADD, CALC_SUB, CALC_MUL, CALC_DIV,
                                           CALC_EQ, CALC_SIGN, CALC_SQRT, CALC_PERCENT, CALC_RECIP,
                                           CALC_BACK, CALC_CE, CALC_C};
      uint16_t k = CALC_NONE;
      if (c >= '0' && c <= '9') k = uint16_t(CALC_DIGIT0 + (c - '0'));
      if (const size_t at = named.find(c); at != std::string::npos) k = namedKeys[at];
      if (c == 'M') {  // M followed by C, R, + or -
        const char m = keys[++i];
        k = m == 'C' ? CALC_MC : m == 'R' ? CALC_MR : m == '+' ? CALC_MPLUS : CALC_MMINUS;
      }
      ASSERT_NE(k, CALC_NONE) << c;
      double result = 0;
      CalcOperate(k, &result);
    }
  }
  std::string Display() {
    char b[16] = {};
    std::memcpy(b, sys_ + CALC_DISPLAY * 2, 15);
    return b;
  }

  static constexpr size_t kWords = 2048;
  uint8_t sys_[kWords * 2];
};

TEST_F(CalcTest, KeySequencesShowWhatAPocketCalculatorShows) {
  struct Case {
    const char* keys;
    const char* shown;
  } const cases[] = {
      {"5*=", "25"}, {"5+=", "10"}, {"5-=", "0"},
      {"5/0=", "Divisor Error"}, {"5/0=7+1", "Divisor Error"}, {"5/0=e", "0"}, {"5/0=c3", "3"},
      {"7+0=", "14"}, {"6+*2=", "12"}, {"1/3=", "0.33333333333"},
      {"9999999999999+1=", "Overflow"}, {"9999999999998+1=", "9999999999999"},
      {"4~r", "Sqrt root Err"}, {"9+0r", "3"}, {"2+5r", "2.2360679775"},
      {"50+10%", "5"}, {"4i", "0.25"}, {"0i", "Divisor Error"},
      {"5M+c2M+MR", "7"}, {"5M+3M-MR", "2"}, {"5M+MCMR", "0"}, {"5M+cMR", "5"},
      {"12345678901234", "1234567890123"}, {"00", "0"}, {"05", "5"}, {".", "0."}, {"0.05", "0.05"},
      {"5~b", "0"}, {"7b", "0"}, {"1.5b", "1."}, {"1.5b.", "1."}, {"~", "-0"}, {"~~", "0"},
      {"3~", "-3"}, {"2+3=4", "4"}, {"2+3=*2=", "10"}, {"1.5+1.25=", "2.75"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    CalcWindowReset();
    Type(c.keys);
    EXPECT_EQ(Display(), c.shown);
  }
  // The point stays entered while only digits after it go.
  CalcWindowReset();
  Type("1.5b");
  EXPECT_EQ(CalcNow().pointEntered, 1);
  Type("b");
  EXPECT_EQ(Display(), "1");
  EXPECT_EQ(CalcNow().pointEntered, 0);
  // An error refuses every key but CE and C, without changing anything.
  CalcWindowReset();
  Type("5/0=");
  double r = 0;
  EXPECT_EQ(CalcOperate(CALC_DIGIT0 + 3, &r), -3);
  EXPECT_EQ(CalcOperate(CALC_ADD, &r), -3);
  EXPECT_EQ(Display(), "Divisor Error");
  // An operation's value reaches the caller.
  CalcWindowReset();
  Type("6*7");
  EXPECT_EQ(CalcOperate(CALC_EQ, &r), 0);
  EXPECT_EQ(r, 42.0);
}

TEST_F(CalcTest, RandomComputationsMatchDoubleArithmetic) {
  std::mt19937 rng(20261227);
  std::vector<std::string> in;
  std::vector<std::string> keys;
  const char ops[] = {'+', '-', '*', '/'};
  auto operand = [&](bool large) {
    std::string s;
    if (large) {
      s = "999999999999" + std::to_string(rng() % 10);
    } else {
      const int whole = int(rng() % 100000) + 1;
      s = std::to_string(whole);
      if (rng() % 2) s += "." + std::to_string(rng() % 1000 + 1);
    }
    return s;
  };
  for (int i = 0; i < 300; ++i) {
    const bool large = i % 10 == 0;
    const std::string a = operand(large), b = operand(large && i % 20 == 0);
    const char op = ops[rng() % 4];
    const bool negative = rng() % 4 == 0;
    in.push_back("calc " + std::string(negative ? "-" : "") + a + " " + op + " " + b);
    keys.push_back(a + (negative ? "~" : "") + op + b + "=");
  }
  const std::vector<std::string> want = Oracle(in);
  ASSERT_EQ(want.size(), in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    CalcWindowReset();
    Type(keys[i]);
    EXPECT_EQ(Display(), want[i]) << in[i];
  }
}

// Window 8042's path: key bits in words 150 and 151, the confirm and cancel commands in 152.
TEST_F(CalcTest, TheWindowsKeyBitsAndCommands) {
  UseKernelQueues();
  InitKeypadInput();
  auto key = [&](uint16_t k) {
    WriteSysWord(k < 16 ? CALC_KEYS_LOW : CALC_KEYS_HIGH, uint16_t(1u << (k % 16)));
    CalcWindowKey();
    EXPECT_EQ(ReadSysWord(CALC_KEYS_LOW), 0);
    EXPECT_EQ(ReadSysWord(CALC_KEYS_HIGH), 0);
  };
  for (uint16_t k : {uint16_t(CALC_DIGIT0 + 4), uint16_t(CALC_DIGIT0 + 2), uint16_t(CALC_POINT),
                     uint16_t(CALC_DIGIT0 + 5)})
    key(k);
  EXPECT_EQ(Display(), "42.5");
  // Two bits at once: the lowest one counts.
  WriteSysWord(CALC_KEYS_LOW, uint16_t(1u << CALC_SIGN | 1u << CALC_PERCENT));
  CalcWindowKey();
  EXPECT_EQ(Display(), "-42.5");
  // Confirm: the text goes to the keypad input buffer and window 8042 is asked to close.
  WriteSysWord(CALC_COMMAND, 1);
  CalcWindowKey();
  EXPECT_EQ(ReadSysWord(CALC_COMMAND), 0);
  char text[INPUT_TEXT_MAX + 1] = {};
  InputBufferText(text);
  EXPECT_STREQ(text, "-42.5");
  void* close = knAcceptMsg(MsgQueueTable()[PANEL_TASK_ID]);
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(MsgIdOf(close), uint32_t(MSG_CLOSE_WS_BY_MCR));
  EXPECT_EQ(MsgU16(close, 4), 8042);
  EXPECT_EQ(MsgByte(close, 6), 1);
  StoreMsgFlag(close, 7, 0);  // PanelTask took it
  // Cancel only closes.
  InitKeypadInput();
  WriteSysWord(CALC_COMMAND, 2);
  CalcWindowKey();
  InputBufferText(text);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(knAcceptMsg(MsgQueueTable()[PANEL_TASK_ID]), close);
  StoreMsgFlag(close, 7, 0);
  EXPECT_EQ(knAcceptMsg(MsgQueueTable()[PANEL_TASK_ID]), nullptr);
  // Another command does nothing but is cleared.
  WriteSysWord(CALC_COMMAND, 7);
  CalcWindowKey();
  EXPECT_EQ(ReadSysWord(CALC_COMMAND), 0);
  EXPECT_EQ(knAcceptMsg(MsgQueueTable()[PANEL_TASK_ID]), nullptr);
}

TEST(CalcEarly, AKeyBeforeTheWindowsResetWorksOnAClearedCalculator) {
  std::vector<uint8_t> sys(4096, 0);
  BindSysArea(sys.data(), sys.size() / 2);
  WriteSysWord(CALC_KEYS_HIGH, 1u << 7);  // digit 7
  CalcWindowKey();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sys.data() + CALC_DISPLAY * 2)), "7");
  BindSysArea(nullptr, 0);
}

float Bits(const std::string& hex) {
  const uint32_t v = uint32_t(std::stoul(hex, nullptr, 16));
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

// The three floats through a cell span: two 16-bit cells each, low word first.
float Formula(uint16_t f, float a, float b) {
  uint16_t cells[6] = {};
  uint32_t w;
  std::memcpy(&w, &a, 4);
  cells[0] = uint16_t(w), cells[1] = uint16_t(w >> 16);
  std::memcpy(&w, &b, 4);
  cells[2] = uint16_t(w), cells[3] = uint16_t(w >> 16);
  CalcHumidityFormula(f, McrSpan{cells, 6});
  w = uint32_t(cells[4]) | uint32_t(cells[5]) << 16;
  float r;
  std::memcpy(&r, &w, 4);
  return r;
}

TEST(Humidity, AnchorsFromTheFormulasOwnValues) {
  EXPECT_NEAR(SatVaporPressure(0), 0.6117, 5e-5);
  EXPECT_NEAR(SatVaporPressure(20), 2.3370, 5e-5);
  EXPECT_NEAR(SatVaporPressure(100), 101.297, 5e-4);
  EXPECT_FLOAT_EQ(Formula(1, 25, 20), 73.81613f);
  EXPECT_FLOAT_EQ(Formula(3, 25, 20), 63.046745f);
  EXPECT_NEAR(Formula(5, 50, 25), 13.85f, 1e-4);
  EXPECT_NEAR(Formula(7, 50, 25), 17.99f, 1e-4);
  EXPECT_NEAR(Formula(5, 5, -10), -1.01f, 1e-4);
  EXPECT_EQ(Formula(0, 50, 25), -9999.0f);
  EXPECT_EQ(Formula(9, 50, 25), -9999.0f);
  EXPECT_EQ(Formula(2, 77, 68), Formula(1, 25, 20));
  // Fewer than three floats left in the area: nothing computed, nothing written.
  uint16_t cells[6] = {1, 2, 3, 4, 5, 6};
  CalcHumidityFormula(1, McrSpan{cells, 5});
  EXPECT_EQ(cells[4], 5);
  EXPECT_EQ(cells[5], 6);
}

TEST(Humidity, EveryFormulaOverAGridMatchesThePythonSteps) {
  std::vector<std::string> in;
  std::vector<float> got;
  for (uint16_t f = 1; f <= 8; ++f)
    for (int t = -10; t <= 60; t += 5)
      for (int h = 5; h <= 100; h += 19) {
        // Formulas 1-4 take two temperatures (the second below the first), 5-8 humidity and air.
        const bool fahr = f % 2 == 0;
        const float air = fahr ? float(t * 1.8 + 32) : float(t);
        const float a = f <= 4 ? air : float(h), b = f <= 4 ? air - float(h) / 10.0f : air;
        in.push_back("hum " + std::to_string(f) + " " + std::to_string(a) + " " + std::to_string(b));
        got.push_back(Formula(f, std::stof(std::to_string(a)), std::stof(std::to_string(b))));
      }
  const std::vector<std::string> want = Oracle(in);
  ASSERT_EQ(want.size(), in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    const float w = Bits(want[i]);
    uint32_t gb, wb;
    std::memcpy(&gb, &got[i], 4);
    std::memcpy(&wb, &w, 4);
    const int64_t ulps = int64_t(gb) - int64_t(wb);
    EXPECT_LE(std::llabs(ulps), 1) << in[i] << ": " << got[i] << " against " << w;
  }
}

}  // namespace
