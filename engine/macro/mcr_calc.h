#pragma once
// The keypad calculator behind built-in window 8042 and the temperature and humidity
// formulas of the system commands. Both run in MacroTask only.
#include <cstddef>
#include <cstdint>

#include "engine/macro/mcr.h"

enum CalcKey : uint16_t {
  CALC_MC = 0, CALC_MR = 1, CALC_MPLUS = 2, CALC_MMINUS = 3, CALC_CE = 4, CALC_C = 5, CALC_BACK = 6,
  CALC_DIV = 7, CALC_MUL = 8, CALC_SUB = 9, CALC_ADD = 10, CALC_EQ = 11, CALC_SIGN = 12, CALC_SQRT = 13,
  CALC_PERCENT = 14, CALC_RECIP = 15, CALC_DIGIT0 = 16, CALC_POINT = 26, CALC_NONE = 100,
};

// The display and the second buffer are system-word positions (written through the area's
// checked accessors), not pointers.
struct CalcState {
  size_t display;  // system word of the 15-byte display text
  size_t second;
  double accumulator, operand, memory;
  uint16_t lastKey, pendingOp;
  uint8_t error, pointEntered, newEntry;
};

// System words of window 8042.
constexpr size_t CALC_KEYS_LOW = 150, CALC_KEYS_HIGH = 151, CALC_COMMAND = 152, CALC_DISPLAY = 153,
                 CALC_SECOND = 161;
constexpr size_t CALC_DISPLAY_BYTES = 15;

void CalcReset(size_t secondWord, size_t displayWord);
void CalcClear();  // system command 0xF104
// 0 handled, 1 an operation completed and shown, -1 "Divisor Error", -2 "Overflow", -3 refused
// while an error shows or "Sqrt root Err".
int CalcOperate(uint16_t key, double* result);
int CalcApplyOperator(uint16_t key, double* result);
int CalcCompute(uint16_t op, double* result);
void CalcEnterDigit(uint16_t key);
void CalcWindowReset();  // system command 0xF102
void CalcWindowKey();    // system command 0xF103
const CalcState& CalcNow();

// Formulas 1-8 over three floats (two cells each, low word first): cells 0 and 1 in, 2 out.
void CalcHumidityFormula(uint16_t formula, McrSpan cells);
double FahrenheitToCelsius(double t);
double CelsiusToFahrenheit(double t);
double SatVaporPressure(double t);
double RhFromDewPoint(double t, double dew);
double RhFromWetBulb(double t, double wet);
double DewPointFromRh(double h, double t);
double WetBulbFromRh(double h, double t);
double RefineDewPoint(double start, double h, double t);
double RefineWetBulb(double start, double h, double t);
