#include "engine/text/scaling.h"

#include <cmath>
#include <compare>
#include <cstring>
#include <utility>

#include "engine/text/data_types.h"

namespace {

template <class T>
void Write(void* out, T v) {
  std::memcpy(out, &v, sizeof v);
}

template <class T>
T Read(const void* in) {
  T v;
  std::memcpy(&v, in, sizeof v);
  return v;
}

int32_t SignExtend16(uint32_t v) { return static_cast<int16_t>(v & 0xFFFF); }
int32_t SignExtend8(uint32_t v) { return static_cast<int8_t>(v & 0xFF); }

// Rounds half up and saturates into 0..max.
uint32_t RoundUnsigned(double y, uint32_t max) {
  const double r = y + 0.5;
  if (!(r > 0.0)) return 0;  // negative and NaN
  if (r >= static_cast<double>(max)) return max;
  return static_cast<uint32_t>(r);
}

// Rounds half away from zero and clamps into lo..hi.
int32_t RoundSigned(double y, int32_t lo, int32_t hi) {
  if (std::isnan(y)) return 0;
  const double r = y >= 0.0 ? y + 0.5 : y - 0.5;
  if (r >= static_cast<double>(hi)) return hi;
  if (r <= static_cast<double>(lo)) return lo;
  return static_cast<int32_t>(r);
}

// The binary number of a raw value for the comparisons, or unordered.
std::partial_ordering Compare(uint8_t dataType, uint32_t a, uint32_t b) {
  switch (dataType) {
    case DT_UINT16: case DT_BCD16: case DT_UINT16_ALT: return (a & 0xFFFF) <=> (b & 0xFFFF);
    case DT_UINT32: case DT_BCD32: case DT_UINT32_ALT: return a <=> b;
    case DT_INT16: return SignExtend16(a) <=> SignExtend16(b);
    case DT_INT32: return static_cast<int32_t>(a) <=> static_cast<int32_t>(b);
    case DT_UINT8: case DT_UINT8_ALT: return (a & 0xFF) <=> (b & 0xFF);
    case DT_INT8: return SignExtend8(a) <=> SignExtend8(b);
    case DT_FLOAT: case DT_FLOAT16: return FloatFromBits(a) <=> FloatFromBits(b);
    case DT_SBCD16_SIGNBIT: case DT_SBCD32_SIGNBIT: case DT_SBCD16_SIGNDIGIT: case DT_SBCD32_SIGNDIGIT:
      return static_cast<int32_t>(RawToBin_byDataType(dataType, a)) <=>
             static_cast<int32_t>(RawToBin_byDataType(dataType, b));
    default: return std::partial_ordering::unordered;
  }
}

// new = old +/- operand in T, wrapping; a result past the limit or on the wrong side of old
// becomes the limit.
template <class T, class Op>
void StepLimited(void* cell, T operand, T limit, bool add, Op op) {
  const T old = Read<T>(cell);
  T next = op(old, operand);
  if (add ? (next > limit || next < old) : (next < limit || next > old)) next = limit;
  Write<T>(cell, next);
}

// Wrapping arithmetic done in the unsigned type of the same width.
template <class T, class U>
T WrapAdd(T a, T b) { return static_cast<T>(static_cast<U>(static_cast<U>(a) + static_cast<U>(b))); }
template <class T, class U>
T WrapSub(T a, T b) { return static_cast<T>(static_cast<U>(static_cast<U>(a) - static_cast<U>(b))); }

template <class T, class U>
void StepInt(void* cell, uint32_t operand, uint32_t limit, bool add) {
  const T op = static_cast<T>(static_cast<U>(operand));
  const T lim = static_cast<T>(static_cast<U>(limit));
  if (add) {
    StepLimited<T>(cell, op, lim, true, WrapAdd<T, U>);
  } else {
    StepLimited<T>(cell, op, lim, false, WrapSub<T, U>);
  }
}

template <class T>
void ChangeBit(void* cell, uint32_t bit, bool toggle, bool set) {
  if (bit >= sizeof(T) * 8) return;  // no such bit in this cell
  const T mask = static_cast<T>(T{1} << bit);
  T v = Read<T>(cell);
  v = toggle ? static_cast<T>(v ^ mask) : set ? static_cast<T>(v | mask) : static_cast<T>(v & ~mask);
  Write<T>(cell, v);
}

// Digit-by-digit BCD: carries above 9, borrows below 0; the carry out of the top is dropped.
uint32_t BcdStep(uint32_t a, uint32_t b, int digits, bool add) {
  uint32_t result = 0;
  int carry = 0;
  for (int i = 0; i < digits; ++i) {
    const int da = static_cast<int>((a >> (4 * i)) & 0xF), db = static_cast<int>((b >> (4 * i)) & 0xF);
    int d = add ? da + db + carry : da - db - carry;
    carry = 0;
    if (add && d > 9) {
      d -= 10;
      carry = 1;
    } else if (!add && d < 0) {
      d += 10;
      carry = 1;
    }
    result |= static_cast<uint32_t>(d & 0xF) << (4 * i);
  }
  return result;
}

}  // namespace

namespace {

bool IsNumber(uint8_t dataType) {
  return dataType <= DT_FLOAT || dataType == DT_UINT8 || dataType == DT_UINT16_ALT || dataType == DT_UINT32_ALT ||
         (dataType >= DT_UINT8_ALT && dataType <= DT_FLOAT16);
}

// The number x of a raw value; BCD is decoded only when scaling (unscaling gets binary).
double ScaleInput(uint8_t dataType, uint32_t raw, bool decodeBcd) {
  switch (dataType) {
    case DT_UINT16: case DT_UINT16_ALT: return raw & 0xFFFF;
    case DT_INT16: case DT_SBCD16_SIGNBIT: case DT_SBCD16_SIGNDIGIT: return SignExtend16(raw);
    case DT_INT32: case DT_SBCD32_SIGNBIT: case DT_SBCD32_SIGNDIGIT: return static_cast<int32_t>(raw);
    case DT_BCD16: return decodeBcd ? Bcd16ToBin(static_cast<uint16_t>(raw)) : raw & 0xFFFF;
    case DT_BCD32: return decodeBcd ? Bcd32ToBin(raw) : raw;
    case DT_FLOAT: case DT_FLOAT16: return FloatFromBits(raw);
    case DT_UINT8: case DT_UINT8_ALT: return raw & 0xFF;
    case DT_INT8: return SignExtend8(raw);
    default: return raw;  // DT_UINT32, DT_UINT32_ALT
  }
}

// Rounds and clamps y into the type and writes it. Scaling writes BCD types as BCD; the
// unscaled results stay binary, and 0, 4, 12, 14 and 18 fill the whole 32-bit cell.
void WriteScaled(void* out, uint8_t dataType, double y, bool unscaled) {
  auto unsignedCell = [&](uint32_t v, auto narrow) {
    if (unscaled) {
      Write<uint32_t>(out, v);
    } else {
      Write(out, static_cast<decltype(narrow)>(v));
    }
  };
  switch (dataType) {
    case DT_UINT16: case DT_UINT16_ALT: unsignedCell(RoundUnsigned(y, 65535), uint16_t{}); break;
    case DT_UINT8: case DT_UINT8_ALT: unsignedCell(RoundUnsigned(y, 255), uint8_t{}); break;
    case DT_BCD16:
      if (unscaled) {
        Write<uint32_t>(out, RoundUnsigned(y, 9999));
      } else {
        Write<uint16_t>(out, BinToBcd16(RoundUnsigned(y, 9999)));
      }
      break;
    case DT_BCD32: Write<uint32_t>(out, unscaled ? RoundUnsigned(y, 99999999) : BinToBcd32(RoundUnsigned(y, 99999999))); break;
    case DT_UINT32: case DT_UINT32_ALT: Write<uint32_t>(out, RoundUnsigned(y, 0xFFFFFFFFu)); break;
    case DT_INT16: Write<int16_t>(out, static_cast<int16_t>(RoundSigned(y, -32768, 32767))); break;
    case DT_INT32: Write<int32_t>(out, RoundSigned(y, INT32_MIN, INT32_MAX)); break;
    case DT_INT8: Write<int8_t>(out, static_cast<int8_t>(RoundSigned(y, -128, 127))); break;
    case DT_SBCD16_SIGNBIT: Write<int16_t>(out, static_cast<int16_t>(RoundSigned(y, -7999, 7999))); break;
    case DT_SBCD16_SIGNDIGIT: Write<int16_t>(out, static_cast<int16_t>(RoundSigned(y, -999, 999))); break;
    case DT_SBCD32_SIGNBIT: Write<int32_t>(out, RoundSigned(y, -79999999, 79999999)); break;
    case DT_SBCD32_SIGNDIGIT: Write<int32_t>(out, RoundSigned(y, -9999999, 9999999)); break;
    case DT_FLOAT: case DT_FLOAT16: Write<float>(out, static_cast<float>(y)); break;  // no rounding
    default: break;
  }
}

}  // namespace

void* ScaleValue_byDataType(void* out, uint32_t raw, uint8_t dataType, double gain, double offset) {
  if (!IsNumber(dataType)) {
    Write<uint32_t>(out, raw);
  } else {
    WriteScaled(out, dataType, ScaleInput(dataType, raw, true) * gain + offset, false);
  }
  return out;
}

uint32_t* UnscaleValue_byDataType(uint32_t* out, uint32_t value, uint8_t dataType, double gain, double offset) {
  if (!IsNumber(dataType)) {
    *out = value;
  } else {
    WriteScaled(out, dataType, (ScaleInput(dataType, value, false) - offset) / gain, true);
  }
  return out;
}

bool IsGreaterOrEqual_byDataType(uint8_t dataType, uint32_t a, uint32_t b) { return Compare(dataType, a, b) >= 0; }
bool IsLessOrEqual_byDataType(uint8_t dataType, uint32_t a, uint32_t b) { return Compare(dataType, a, b) <= 0; }

void AddToSum_byDataType(uint8_t dataType, uint64_t* sum, uint32_t raw) {
  uint32_t low = static_cast<uint32_t>(*sum);
  const uint64_t high = *sum & 0xFFFFFFFF00000000ull;
  switch (dataType) {
    // Narrow types: the low word only, wrapping as a 32-bit two's complement sum.
    case DT_UINT16: case DT_UINT16_ALT: low += raw & 0xFFFF; break;
    case DT_UINT8: case DT_UINT8_ALT: low += raw & 0xFF; break;
    case DT_INT16: low += static_cast<uint32_t>(SignExtend16(raw)); break;
    case DT_INT8: low += static_cast<uint32_t>(SignExtend8(raw)); break;
    case DT_BCD16: low += Bcd16ToBin(static_cast<uint16_t>(raw)); break;
    case DT_SBCD16_SIGNBIT: case DT_SBCD16_SIGNDIGIT: low += RawToBin_byDataType(dataType, raw); break;
    case DT_FLOAT: case DT_FLOAT16: low = FloatToBits(FloatFromBits(low) + FloatFromBits(raw)); break;
    // Wide types: the whole 64-bit sum.
    case DT_UINT32: case DT_UINT32_ALT: *sum += raw; return;
    case DT_INT32: *sum += static_cast<uint64_t>(int64_t{static_cast<int32_t>(raw)}); return;
    case DT_BCD32: *sum += Bcd32ToBin(raw); return;
    case DT_SBCD32_SIGNBIT: case DT_SBCD32_SIGNDIGIT:
      *sum += static_cast<uint64_t>(int64_t{static_cast<int32_t>(RawToBin_byDataType(dataType, raw))});
      return;
    default: *sum = 0; return;
  }
  *sum = high | low;
}

void* DivideSum_byDataType(void* out, uint8_t dataType, uint64_t sum, uint32_t count) {
  const uint32_t low = static_cast<uint32_t>(sum);
  const int64_t n = count;
  // A count of 0 averages to 0 (every division below is then skipped).
  auto sdiv32 = [&](int64_t s) { return count ? static_cast<int32_t>(s / n) : 0; };
  auto udiv = [&](uint64_t s) { return count ? s / count : 0; };
  switch (dataType) {
    case DT_UINT16: case DT_UINT16_ALT: Write<uint16_t>(out, static_cast<uint16_t>(udiv(low))); break;
    case DT_UINT8: case DT_UINT8_ALT: Write<uint8_t>(out, static_cast<uint8_t>(udiv(low))); break;
    case DT_INT16: Write<int16_t>(out, static_cast<int16_t>(sdiv32(static_cast<int32_t>(low)))); break;
    case DT_INT8: Write<int8_t>(out, static_cast<int8_t>(sdiv32(static_cast<int32_t>(low)))); break;
    case DT_BCD16: Write<uint16_t>(out, BinToBcd16(static_cast<uint32_t>(udiv(low)))); break;
    case DT_SBCD16_SIGNBIT: Write<uint16_t>(out, BinToSBcd16_SignBit(sdiv32(static_cast<int32_t>(low)))); break;
    case DT_SBCD16_SIGNDIGIT: Write<uint16_t>(out, BinToSBcd16_SignDigit(sdiv32(static_cast<int32_t>(low)))); break;
    case DT_UINT32: case DT_UINT32_ALT: Write<uint32_t>(out, static_cast<uint32_t>(udiv(sum))); break;
    case DT_INT32: Write<int32_t>(out, sdiv32(static_cast<int64_t>(sum))); break;
    case DT_BCD32: Write<uint32_t>(out, BinToBcd32(static_cast<uint32_t>(udiv(sum)))); break;
    case DT_SBCD32_SIGNBIT: Write<uint32_t>(out, BinToSBcd32_SignBit(sdiv32(static_cast<int64_t>(sum)))); break;
    case DT_SBCD32_SIGNDIGIT: Write<uint32_t>(out, BinToSBcd32_SignDigit(sdiv32(static_cast<int64_t>(sum)))); break;
    case DT_FLOAT: case DT_FLOAT16:
      Write<float>(out, count ? FloatFromBits(low) / static_cast<float>(count) : 0.0f);
      break;
    default: Write<uint32_t>(out, 0); break;
  }
  return out;
}

uint16_t BcdAdd16(uint16_t a, uint16_t b) { return static_cast<uint16_t>(BcdStep(a, b, 4, true)); }
uint32_t BcdAdd32(uint32_t a, uint32_t b) { return BcdStep(a, b, 8, true); }
uint16_t BcdSub16(uint16_t a, uint16_t b) { return static_cast<uint16_t>(BcdStep(a, b, 4, false)); }
uint32_t BcdSub32(uint32_t a, uint32_t b) { return BcdStep(a, b, 8, false); }

void ConvertValue_byDataType(uint32_t action, uint32_t type, void* cell, uint32_t operand, uint32_t limit) {
  switch (action) {
    case VALUE_ACTION_ADD: case VALUE_ACTION_SUBTRACT: {
      const bool add = action == VALUE_ACTION_ADD;
      switch (type) {
        case DT_UINT16: case DT_UINT16_ALT: StepInt<uint16_t, uint16_t>(cell, operand, limit, add); break;
        case DT_UINT32: case DT_UINT32_ALT: StepInt<uint32_t, uint32_t>(cell, operand, limit, add); break;
        case DT_INT16: StepInt<int16_t, uint16_t>(cell, operand, limit, add); break;
        case DT_INT32: StepInt<int32_t, uint32_t>(cell, operand, limit, add); break;
        case DT_UINT8: case DT_UINT8_ALT: StepInt<uint8_t, uint8_t>(cell, operand, limit, add); break;
        case DT_INT8: StepInt<int8_t, uint8_t>(cell, operand, limit, add); break;
        case DT_BCD16:
          StepLimited<uint16_t>(cell, static_cast<uint16_t>(operand), static_cast<uint16_t>(limit), add,
                                add ? BcdAdd16 : BcdSub16);
          break;
        case DT_BCD32: StepLimited<uint32_t>(cell, operand, limit, add, add ? BcdAdd32 : BcdSub32); break;
        case DT_FLOAT: case DT_FLOAT16:
          StepLimited<float>(cell, FloatFromBits(operand), FloatFromBits(limit), add,
                             [add](float a, float b) { return add ? a + b : a - b; });
          break;
        default: break;
      }
      break;
    }
    case VALUE_ACTION_WRITE_BIT: case VALUE_ACTION_WRITE_BIT_ALT: case VALUE_ACTION_TOGGLE_BIT: {
      const bool toggle = action == VALUE_ACTION_TOGGLE_BIT;
      if (type == 1) {
        ChangeBit<uint16_t>(cell, operand & 0xFFFF, toggle, limit != 0);
      } else if (type == 2) {
        ChangeBit<uint32_t>(cell, operand & 0xFFFF, toggle, limit != 0);
      } else {
        ChangeBit<uint8_t>(cell, operand & 0xFF, toggle, limit != 0);
      }
      break;
    }
    default: break;
  }
}

bool IsEqualByWidth(uint32_t width, uint32_t a, uint32_t b) {
  return width == 1 ? (a & 0xFFFF) == (b & 0xFFFF) : a == b;
}

void SetRect4(int32_t* rect, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  rect[0] = left;
  rect[1] = top;
  rect[2] = right;
  rect[3] = bottom;
}

void NormalizeRect(int32_t* rect) {
  if (rect[0] > rect[2]) std::swap(rect[0], rect[2]);
  if (rect[1] > rect[3]) std::swap(rect[1], rect[3]);
}
