/*
 * Runs a keypad calculator whose visible number lives as text in the system words, and computes
 * relative humidity, dew point and wet bulb temperature from float cells. A key press arrives as a
 * bit in the key words; CalcWindowKey turns it into a key code, and CalcOperate updates the shared
 * state g and the text. Operators read their number back from that text, so the display itself is
 * an operand. The state must be bound to its system words before a key is handled. The humidity
 * half shares nothing with the calculator and finds dew point and wet bulb by searching the vapour
 * pressure curve.
 */
#include "engine/macro/mcr_calc.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/core/keypad_input.h"
#include "engine/core/sys_area.h"

namespace {

constexpr double kNoOperand = 99999999999999.0, kLimit = 9999999999999.0, kTiny = 1e-12;
// A display of 12 characters still takes one more, so typed digits stop at 13; a point after them
// makes 14, the most SetDisplay stores.
constexpr size_t kMaxTyped = 12;  // a longer display takes no more characters

// Bound before the window's reset runs, so an early key works on a cleared calculator.
CalcState g{CALC_DISPLAY, CALC_SECOND, 0.0, kNoOperand, 0.0, CALC_NONE, CALC_NONE, 0, 0, 0};

std::string Display() {
  char b[CALC_DISPLAY_BYTES + 1] = {};
  ReadSysBytes(g.display * 2, b, CALC_DISPLAY_BYTES);
  return std::string(b, strnlen(b, CALC_DISPLAY_BYTES));
}

// Writes all 15 bytes, zero-padded, so a shorter text leaves nothing of the old one. At most 14
// characters are copied, which keeps the last byte a terminator.
void SetDisplay(const std::string& s) {
  char b[CALC_DISPLAY_BYTES] = {};
  std::memcpy(b, s.data(), std::min(s.size(), CALC_DISPLAY_BYTES - 1));
  WriteSysBytes(g.display * 2, b, CALC_DISPLAY_BYTES);
}

// A leading number, the rest ignored; "C" locale whatever the process's.
double Value(const std::string& s) {
  double v = 0.0;
  // Text that does not start with a number, such as a lone minus, counts as 0.
  if (std::from_chars(s.data(), s.data() + s.size(), v).ec != std::errc()) return 0.0;
  return v;
}
double DisplayValue() { return Value(Display()); }

int ErrorText(const char* text, int code) {
  SetDisplay(text);
  // The flag makes CalcOperate refuse all keys but CE and C.
  g.error = 1;
  return code;
}

// "%13.11lf", its first 14 characters, trailing zeros after a point and the point trimmed.
int Show(double v) {
  if (v > kLimit || v < -kLimit) return ErrorText("Overflow", -2);
  char b[64];
  const auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::fixed, 11);
  // Cuts rather than rounds: 9999999999999 becomes "9999999999999." here and loses its point
  // below.
  std::string s(b, std::min<size_t>(size_t(r.ptr - b), 14));
  const size_t point = s.find('.');
  // Zeros are removed only behind a point, so 100 goes from "100.0000000000" to "100." and then
  // "100".
  if (point != std::string::npos && point > 0) {
    while (s.size() > point + 1 && s.back() == '0') s.pop_back();
  }
  if (!s.empty() && s.back() == '.') s.pop_back();
  // A tiny negative such as -1e-13 formats as zeros with a minus sign.
  if (s == "-0") s = "0";
  SetDisplay(s);
  return 0;
}

// The display as an operand: near zero takes the accumulator, except after divide.
double OperandValue() {
  const double v = DisplayValue();
  // After divide a zero must stay zero, so that CalcCompute can report it as a divisor. This reads
  // pendingOp, so the caller must not yet have replaced it with the new key.
  return std::fabs(v) < kTiny && g.pendingOp != CALC_DIV ? g.accumulator : v;
}

void Clear(bool keepMemory) {
  SetDisplay("0");
  g.accumulator = 0.0;
  g.operand = kNoOperand;
  if (!keepMemory) g.memory = 0.0;
  g.lastKey = g.pendingOp = CALC_NONE;
  g.error = g.pointEntered = g.newEntry = 0;
}

// Finds a zero that the next digit should replace: position 0 in "0", position 1 in "-0", none in
// "0.5".
bool LeadingZero(const std::string& s, size_t* at) {
  const size_t z = !s.empty() && s[0] == '-' ? 1 : 0;
  if (s.size() <= z || s[z] != '0') return false;
  if (s.size() > z + 1 && s[z + 1] == '.') return false;
  *at = z;
  return true;
}

}  // namespace

const CalcState& CalcNow() { return g; }

void CalcReset(size_t secondWord, size_t displayWord) {
  g.second = secondWord;
  g.display = displayWord;
  // Clear writes "0" through g.display, so the new position has to be set first.
  Clear(false);
  WriteSysWord(g.second, 0);
}

void CalcClear() { Clear(false); }

int CalcCompute(uint16_t op, double* result) {
  if (op == CALC_NONE) return 0;
  // Any other code returns 1 with nothing computed and the display unchanged.
  if (op < CALC_DIV || op > CALC_ADD) return 1;
  double a = g.accumulator;
  switch (op) {
    case CALC_DIV:
      if (std::fabs(g.operand) <= kTiny) return ErrorText("Divisor Error", -1);
      a /= g.operand;
      break;
    case CALC_MUL: a *= g.operand; break;
    case CALC_SUB: a -= g.operand; break;
    default: a += g.operand; break;
  }
  // Stored before Show, so on overflow the accumulator and *result already hold the new value.
  g.accumulator = a;
  if (result) *result = a;
  g.operand = kNoOperand;
  return Show(a) < 0 ? -2 : 1;
}

// Works strictly left to right, without precedence. For 2 + 3 x 4 =, the plus stores 2, the
// multiply key completes 2 + 3 = 5 and becomes pending, and equals gives 20.
int CalcApplyOperator(uint16_t key, double* result) {
  if (g.pendingOp == CALC_NONE) {
    g.accumulator = DisplayValue();
    CalcCompute(CALC_NONE, result);
    g.pendingOp = key;
    return 0;
  }
  // A second operator straight after the first only replaces it: 2 + x 4 = gives 8. The range test
  // relies on CALC_DIV to CALC_ADD being consecutive.
  if (g.lastKey >= CALC_DIV && g.lastKey <= CALC_ADD && key != CALC_EQ) {
    g.pendingOp = key;
    return 0;
  }
  g.operand = OperandValue();
  const int r = CalcCompute(g.pendingOp, result);
  g.pendingOp = key;
  return r;
}

void CalcEnterDigit(uint16_t key) {
  std::string s = Display();
  if (key == CALC_POINT) {
    if (s.empty()) {
      s = "0.";
    } else if (s == "-") {
      s = "-0.";
    } else if (g.newEntry) {
      s = "0.";
      g.newEntry = 0;
    } else if (s.find('.') == std::string::npos) {
      s += '.';
    }
    g.pointEntered = 1;
    return SetDisplay(s);
  }
  // The first digit after an operator or a result starts a new number. This comes before the
  // length test, so a long old result cannot block typing.
  if (g.newEntry) {
    s.clear();
    g.newEntry = 0;
  }
  if (s.size() > kMaxTyped) return SetDisplay(s);
  const char c = char('0' + (key - CALC_DIGIT0));
  size_t zero = 0;
  if (LeadingZero(s, &zero)) {
    if (c != '0') s[zero] = c;
  } else {
    s += c;
  }
  SetDisplay(s);
}

int CalcOperate(uint16_t key, double* result) {
  if (g.error && key != CALC_CE && key != CALC_C) return -3;
  std::string s;
  switch (key) {
    case CALC_MC: case CALC_MR: case CALC_MPLUS: case CALC_MMINUS:
      g.lastKey = key;
      if (key == CALC_MC) {
        g.memory = 0.0;
      } else if (key == CALC_MR) {
        if (std::fabs(g.memory) < kTiny) {
          SetDisplay("0");
          return 0;
        }
        if (Show(g.memory) < 0) return -2;
        // The recalled number is complete, so the next digit replaces it instead of extending it.
        g.newEntry = 1;
      } else {
        g.memory += key == CALC_MPLUS ? DisplayValue() : -DisplayValue();
        g.newEntry = 1;
      }
      return 0;
    // Keeps the accumulator and the pending operator, so 8 + 3 CE 5 = gives 13.
    case CALC_CE:
      SetDisplay("0");
      g.error = g.pointEntered = 0;
      g.lastKey = key;
      return 0;
    case CALC_C:
      Clear(true);
      return 0;
    case CALC_BACK:
      s = Display();
      // Removing the digit of "-5" would leave a bare minus, so the display goes to "0".
      if (s.size() == 2 && s[0] == '-') {
        s = "0";
      } else if (s.size() >= 2) {
        if (s.back() == '.') g.pointEntered = 0;
        s.pop_back();
      } else if (s.size() == 1 && s != "0") {
        s = "0";
      }
      SetDisplay(s);
      g.lastKey = key;
      return 0;
    case CALC_DIV: case CALC_MUL: case CALC_SUB: case CALC_ADD: {
      g.newEntry = 1;
      g.pointEntered = 0;
      const int r = CalcApplyOperator(key, result);
      if (r < 0) return r;
      // Set only after CalcApplyOperator, which looks at the previous key to detect two operators
      // in a row.
      g.lastKey = key;
      return r;
    }
    case CALC_EQ: {
      const int r = CalcApplyOperator(CALC_EQ, result);
      if (r < 0) return r;
      // With no operator pending, the next one takes the shown result as its first operand, and a
      // repeated equals changes nothing.
      g.lastKey = g.pendingOp = CALC_NONE;
      g.newEntry = 1;
      return 0;
    }
    case CALC_SIGN:
      g.lastKey = key;
      s = Display();
      // Zero is toggled as text because Show turns "-0" into "0". The minus then survives typing:
      // "-0" followed by 5 gives "-5".
      if (s == "0") return SetDisplay("-0"), 0;
      if (s == "-0") return SetDisplay("0"), 0;
      return Show(-DisplayValue());
    case CALC_SQRT: {
      g.lastKey = key;
      if (DisplayValue() < -kTiny) return ErrorText("Sqrt root Err", -3);
      const int r = Show(std::sqrt(OperandValue()));
      if (r == 0) g.newEntry = 1;
      return r;
    }
    case CALC_PERCENT: {
      g.lastKey = key;
      // A percentage of the accumulator: 200 + 10 % shows 20, and equals then gives 220.
      const int r = Show(OperandValue() * 0.01 * g.accumulator);
      if (r == 0) g.newEntry = 1;
      return r;
    }
    case CALC_RECIP: {
      g.lastKey = key;
      const double v = OperandValue();
      if (std::fabs(v) < kTiny) return ErrorText("Divisor Error", -1);
      const int r = Show(1.0 / v);
      if (r == 0) g.newEntry = 1;
      return r;
    }
    default:
      if (key >= CALC_DIGIT0 && key <= CALC_POINT) CalcEnterDigit(key);
      g.lastKey = key;
      return 0;
  }
}

void CalcWindowReset() {
  for (size_t w : {CALC_KEYS_LOW, CALC_KEYS_HIGH, CALC_COMMAND, CALC_DISPLAY, CALC_SECOND}) WriteSysWord(w, 0);
  // Must follow the zeroing, since it writes the "0" into the display words.
  CalcReset(CALC_SECOND, CALC_DISPLAY);
}

void CalcWindowKey() {
  const uint16_t low = ReadSysWord(CALC_KEYS_LOW), high = ReadSysWord(CALC_KEYS_HIGH);
  if (low || high) {
    // Bit n of the low word is key n and bit n of the high word is key 16 + n, so high bit 2 is
    // digit 2. With several bits set the lowest wins and the others are dropped.
    const uint16_t key = low ? uint16_t(std::countr_zero(low)) : uint16_t(16 + std::countr_zero(high));
    double result = 0.0;
    CalcOperate(key, &result);
    WriteSysWord(CALC_KEYS_LOW, 0);
    WriteSysWord(CALC_KEYS_HIGH, 0);
    // A command present together with a key stays in its word for the next call.
    return;
  }
  const uint16_t command = ReadSysWord(CALC_COMMAND);
  // Command 1 hands the display text to the input buffer before closing the window; command 2
  // closes it without that.
  if (command == 1) FillInputBufferText(Display().c_str());
  if (command == 1 || command == 2) PostCloseWindow8042();
  WriteSysWord(CALC_COMMAND, 0);
}

// ---- Temperature and humidity ---------------------------------------------------------------
namespace {

constexpr double kCritOffset = 673.4, kA = 3.243781, kB = 0.00326014, kC = 2.00658e-09, kLn10 = 2.302585,
                 kD = 0.00121547, kAbsOffset = 1165.09, kCritPressure = 22100.0, kPsychro = 0.068191725,
                 kStep = 0.01, kNotFound = -9999.0;

float CellFloat(const uint16_t* c) {
  const uint32_t bits = uint32_t(c[0]) | uint32_t(c[1]) << 16;
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
void SetCellFloat(uint16_t* c, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  c[0] = uint16_t(bits);
  c[1] = uint16_t(bits >> 16);
}

// f(t) of the dew-point or wet-bulb search; T in Celsius, R = 1 / SatVaporPressure(T).
double DewTest(double t, double h, double r) { return h - SatVaporPressure(t) * r; }
double WetTest(double t, double h, double air, double r) {
  return h - (SatVaporPressure(t) - kPsychro * (air - t)) * r;
}

template <typename F>
double Refine(double start, F f) {
  double t = start - 1.0, previous = 0.0;
  for (;;) {
    const double v = f(t);
    if (v < 0) return v + previous > 0 ? t : t - kStep;
    previous = v;
    t = t + kStep;
    if (!(t < start)) return start;
  }
}

// Tries whole degrees 0 to 99 and refines the degree before the first negative value. A root at
// 12.34 turns negative at 13, so the fine walk starts at 12. No sign change gives kNotFound.
template <typename F>
double Search(F f, double (*refine)(double, double, double), double h, double air) {
  for (int i = 0; i < 100; ++i)
    if (f(double(i)) < 0) return refine(double(i), h, air);
  return kNotFound;
}

}  // namespace

double FahrenheitToCelsius(double t) { return (t - 32.0) * 0.5555555555555556; }
double CelsiusToFahrenheit(double t) { return t * 1.8 + 32.0; }

double SatVaporPressure(double t) {
  const double x = kCritOffset - 1.8 * t;
  const double n = (((x * x) * kC + kB) * x + kA) * x * kLn10;
  const double d = (x * kD + 1.0) * (kAbsOffset - x);
  // A zero denominator or ratio ends in a pressure of 0 instead of a division by zero; the two Rh
  // functions test for that 0.
  const double ratio = d == 0 ? 0.0 : std::exp(n / d);
  return ratio == 0 ? 0.0 : kCritPressure / ratio;
}

double RhFromDewPoint(double t, double dew) {
  const double p1 = SatVaporPressure(t), p2 = SatVaporPressure(dew);
  return (p1 == 0 ? 0.0 : p2 / p1) * 100.0;
}

double RhFromWetBulb(double t, double wet) {
  const double p1 = SatVaporPressure(t), p2 = SatVaporPressure(wet);
  return (p1 == 0 ? 0.0 : (p2 - kPsychro * (t - wet)) / p1) * 100.0;
}

// The parameter order must match the function pointer Search takes. The reciprocal is computed
// once because the walk evaluates the curve up to about a hundred times.
double RefineDewPoint(double start, double h, double t) {
  const double r = 1.0 / SatVaporPressure(t);
  return Refine(start, [&](double x) { return DewTest(x, h, r); });
}

double RefineWetBulb(double start, double h, double t) {
  const double r = 1.0 / SatVaporPressure(t);
  return Refine(start, [&](double x) { return WetTest(x, h, t, r); });
}

double DewPointFromRh(double h, double t) {
  const double r = 1.0 / SatVaporPressure(t);
  return Search([&](double x) { return DewTest(x, h, r); }, RefineDewPoint, h, t);
}

double WetBulbFromRh(double h, double t) {
  const double r = 1.0 / SatVaporPressure(t);
  return Search([&](double x) { return WetTest(x, h, t, r); }, RefineWetBulb, h, t);
}

void CalcHumidityFormula(uint16_t formula, McrSpan cells) {
  // Three floats need six cells; with fewer, nothing is read or written.
  if (!cells.cell || cells.left < 6) return;
  const double a = CellFloat(cells.cell), b = CellFloat(cells.cell + 2);
  const bool fahrenheit = formula % 2 == 0;
  // Also the output for a formula number outside 1 to 8.
  double out = kNotFound;
  switch (formula) {
    case 1: case 2: case 3: case 4: {
      // Odd formulas work in Celsius and even ones in Fahrenheit. Here both inputs are
      // temperatures, the air first.
      const double t0 = fahrenheit ? FahrenheitToCelsius(a) : a, t1 = fahrenheit ? FahrenheitToCelsius(b) : b;
      out = formula <= 2 ? RhFromDewPoint(t0, t1) : RhFromWetBulb(t0, t1);
      break;
    }
    case 5: case 6: case 7: case 8: {
      // Here the first input is relative humidity in percent, so 50 becomes the fraction 0.5.
      const double h = a * 0.01, t = fahrenheit ? FahrenheitToCelsius(b) : b;
      out = formula <= 6 ? DewPointFromRh(h, t) : WetBulbFromRh(h, t);
      // The marker must stay recognisable: converted, -9999 would become -17966.2.
      if (out != kNotFound && fahrenheit) out = CelsiusToFahrenheit(out);
      break;
    }
    default: break;
  }
  SetCellFloat(cells.cell + 4, float(out));
}
