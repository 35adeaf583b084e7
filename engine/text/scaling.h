#pragma once
// Arithmetic on device values by data type: gain/offset scaling, comparisons, statistics
// sums and averages, BCD addition and subtraction, and the in-place value actions of
// requests. Stateless; the cells are the caller's. Code 24 is taken as a 32-bit float here
// (unpack a packed value first, pack the result before writing it to a device).
//
// Raw cells are written in the width of their type: 8 bits (12, 18, 19), 16 bits (0, 2, 4,
// 14, 20, 22), 32 bits (the others) unless a routine says otherwise. Float results that do
// not fit an unsigned or BCD type saturate: negative and NaN give 0, above the range the
// range's end.
#include <cstdint>

// y = x * gain + offset, rounded half away from zero (unsigned and BCD types add 0.5),
// clamped to the type's range and written in the type's raw form. Returns out.
void* ScaleValue_byDataType(void* out, uint32_t raw, uint8_t dataType, double gain, double offset);
// x = (y - offset) / gain from a binary value (BCD types not decoded, results binary and
// clamped at 9999 / 99999999). Types 0, 4, 12, 14 and 18 write the whole 32-bit cell, the
// others their own width at its start. Returns out.
uint32_t* UnscaleValue_byDataType(uint32_t* out, uint32_t value, uint8_t dataType, double gain, double offset);

// a >= b and a <= b between two raw values of the type (signed BCD decoded); false for a
// code that is not a number and for NaN.
bool IsGreaterOrEqual_byDataType(uint8_t dataType, uint32_t a, uint32_t b);
bool IsLessOrEqual_byDataType(uint8_t dataType, uint32_t a, uint32_t b);

// Statistics: a 64-bit sum; the 8- and 16-bit and float types accumulate in its low word.
// Signed BCD values are summed decoded; other codes clear the sum.
void AddToSum_byDataType(uint8_t dataType, uint64_t* sum, uint32_t raw);
// The average written in the raw form of the type (signed BCD encoded again); 0 for a
// count of 0 and for codes that are not numbers.
void* DivideSum_byDataType(void* out, uint8_t dataType, uint64_t sum, uint32_t count);

// BCD arithmetic with decimal carries, modulo 10^4 / 10^8 (a borrow out of the top digit
// leaves the ten's complement).
uint16_t BcdAdd16(uint16_t a, uint16_t b);
uint32_t BcdAdd32(uint32_t a, uint32_t b);
uint16_t BcdSub16(uint16_t a, uint16_t b);
uint32_t BcdSub32(uint32_t a, uint32_t b);

// Value action codes of requests.
constexpr uint32_t VALUE_ACTION_ADD = 9;        // add, limited above
constexpr uint32_t VALUE_ACTION_SUBTRACT = 10;  // subtract, limited below
constexpr uint32_t VALUE_ACTION_WRITE_BIT = 14;
constexpr uint32_t VALUE_ACTION_TOGGLE_BIT = 15;
constexpr uint32_t VALUE_ACTION_WRITE_BIT_ALT = 17;

// Applies a value action in place: the default completion callback of request slots and
// of macro bit and word moves, and the update routine handed to link drivers.
// Add/subtract: `type` is a DataType; a result past `limit`, or one that wrapped, becomes
// `limit`. Bit actions: `type` 1 = 16-bit cell, 2 = 32-bit cell, else 8-bit; `operand` is the
// bit number (a bit at or past the cell's width changes nothing); for writes `limit`
// non-zero sets the bit and 0 clears it.
void ConvertValue_byDataType(uint32_t action, uint32_t type, void* cell, uint32_t operand, uint32_t limit);
using ValueActionFn = void (*)(uint32_t action, uint32_t type, void* cell, uint32_t operand, uint32_t limit);

// The low 16 bits compared when width is 1, all 32 bits otherwise.
bool IsEqualByWidth(uint32_t width, uint32_t a, uint32_t b);

// Rectangles: left, top, right, bottom as signed 32-bit values.
void SetRect4(int32_t* rect, int32_t left, int32_t top, int32_t right, int32_t bottom);
// Swaps the edges so that left <= right and top <= bottom.
void NormalizeRect(int32_t* rect);
