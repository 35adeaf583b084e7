#include "engine/text/num_parse.h"

#include <cmath>
#include <cstring>
#include <string>

#include "engine/text/data_types.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// acc = acc * 10 + d in 32 bits; false when that wraps.
bool Accumulate(uint32_t& acc, uint32_t d) {
  const uint64_t next = uint64_t{acc} * 10 + d;
  if (next > 0xFFFFFFFFu) return false;
  acc = static_cast<uint32_t>(next);
  return true;
}

// The shared decimal scan of Str2SInt and Str2UDec. Returns 0 or the failure code for a
// positive text (the caller maps an overflow of a negative one).
enum class Scan { kOk, kBadChar, kOverflow };

Scan ScanDecimal(const char* p, int32_t fracDigits, uint32_t& acc) {
  acc = 0;
  for (; *p && *p != '.'; ++p) {
    if (!IsDigit(*p)) return Scan::kBadChar;
    if (!Accumulate(acc, static_cast<uint32_t>(*p - '0'))) return Scan::kOverflow;
  }
  int32_t given = 0;
  if (*p == '.') {
    for (++p; *p; ++p) {
      if (!IsDigit(*p)) return Scan::kBadChar;
      if (given < fracDigits) {
        if (!Accumulate(acc, static_cast<uint32_t>(*p - '0'))) return Scan::kOverflow;
        ++given;
      }
    }
  }
  for (; given < fracDigits; ++given) {
    if (!Accumulate(acc, 0)) return Scan::kOverflow;
  }
  return Scan::kOk;
}

// Hex, octal and binary: `bits` per digit; `limit` is the most acc may be before a shift.
int ScanRadix(const char* p, uint32_t* out, uint32_t max, int bits, uint32_t limit, bool skipDots) {
  if (!*p) return NUM_PARSE_EMPTY;
  uint32_t acc = 0;
  for (; *p; ++p) {
    const char c = *p;
    int d;
    if (skipDots && c == '.') continue;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return NUM_PARSE_BAD_CHAR;
    }
    if (d >= (1 << bits)) return NUM_PARSE_BAD_CHAR;
    if (acc > limit) return NUM_PARSE_TOO_LARGE;
    acc = (acc << bits) | static_cast<uint32_t>(d);
  }
  if (acc > max) return NUM_PARSE_TOO_LARGE;
  *out = acc;
  return NUM_PARSE_OK;
}

// 10^n computed in double and rounded to single, as the float parser scales.
float PowerOfTen(int n) { return static_cast<float>(std::pow(10.0, n)); }

// Beyond this many fraction digits the accumulated digits would overflow a float (and
// frac / 10^n become inf / inf); later digits are read and dropped.
constexpr int kMaxFloatFractionDigits = 38;

}  // namespace

int Str2UDec(const char* text, int32_t fracDigits, uint32_t* out, uint32_t max) {
  uint32_t acc;
  switch (ScanDecimal(text, fracDigits, acc)) {
    case Scan::kBadChar: return NUM_PARSE_BAD_CHAR;
    case Scan::kOverflow: return NUM_PARSE_TOO_LARGE;
    case Scan::kOk: break;
  }
  if (!*text) return NUM_PARSE_EMPTY;
  if (acc > max) return NUM_PARSE_TOO_LARGE;
  *out = acc;
  return NUM_PARSE_OK;
}

int Str2SInt(const char* text, int32_t fracDigits, int32_t* out, int32_t max, int32_t min) {
  const bool negative = text[0] == '-';
  const char* digits = negative ? text + 1 : text;
  uint32_t acc;
  switch (ScanDecimal(digits, fracDigits, acc)) {
    case Scan::kBadChar: return NUM_PARSE_BAD_CHAR;
    case Scan::kOverflow: return negative ? NUM_PARSE_TOO_SMALL : NUM_PARSE_TOO_LARGE;
    case Scan::kOk: break;
  }
  int32_t value;
  if (negative) {
    if (!*digits) return NUM_PARSE_BAD_CHAR;  // "-" alone
    if (acc > 2147483648u) return NUM_PARSE_TOO_LARGE;
    value = static_cast<int32_t>(0u - acc);
  } else {
    if (!*digits) return NUM_PARSE_EMPTY;
    if (acc > 2147483647u) return NUM_PARSE_TOO_LARGE;
    value = static_cast<int32_t>(acc);
  }
  *out = value;
  if (value < min) return NUM_PARSE_TOO_SMALL;
  if (value > max) return NUM_PARSE_TOO_LARGE;
  return NUM_PARSE_OK;
}

int Str2Hex(const char* text, uint32_t* out, uint32_t max) {
  return ScanRadix(text, out, max, 4, 0x0FFFFFFF, false);
}

int Str2Oct(const char* text, uint32_t* out, uint32_t max) {
  return ScanRadix(text, out, max, 3, 0x1FFFFFFF, false);
}

int Str2Bin(const char* text, uint32_t* out, uint32_t max) {
  return ScanRadix(text, out, max, 1, 0x7FFFFFFF, true);
}

int Str2Float(const char* text, float* out) {
  const char* p = text;
  const bool negative = *p == '-';
  if (negative) ++p;
  float acc = 0.0f;
  for (; IsDigit(*p); ++p) acc = acc * 10.0f + static_cast<float>(*p) - 48.0f;
  if (*p == '.') {
    float frac = 0.0f;
    int n = 0;
    for (++p; IsDigit(*p); ++p) {
      if (n == kMaxFloatFractionDigits) continue;
      frac = frac * 10.0f + static_cast<float>(*p) - 48.0f;
      ++n;
    }
    acc = acc + frac / PowerOfTen(n);
  }
  if (*p == 'e') {
    ++p;
    const bool down = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    int exponent = 0;
    for (; IsDigit(*p); ++p) {
      exponent = exponent * 10 + (*p - '0');
      if (exponent > 46) return NUM_PARSE_TOO_LARGE;
    }
    // 0 stays 0: 10^39 and above are infinite in single precision, and 0 x inf is NaN.
    if (acc != 0.0f) acc = down ? acc / PowerOfTen(exponent) : acc * PowerOfTen(exponent);
  }
  *out = negative ? -acc : acc;
  return NUM_PARSE_OK;
}

int Str2IpAddress(const char* text, uint32_t* out) {
  // The four parts, copied so that the caller's text stays as it came.
  std::string parts[4];
  int part = 0;
  for (const char* p = text; *p; ++p) {
    if (*p == '.' && part < 3) {
      ++part;
    } else {
      parts[part] += *p;
    }
  }
  if (part < 3) return -1;
  uint32_t address = 0;
  for (const std::string& s : parts) {
    uint32_t v;
    if (Str2UDec(s.c_str(), 0, &v, 255) != NUM_PARSE_OK) return -1;
    address = address << 8 | v;
  }
  *out = address;
  return 0;
}

int Str2Num_byDataType(const char* text, int32_t fracDigits, uint32_t* out, uint8_t kind) {
  // A 32-bit cell may be read as signed or unsigned; Str2SInt leaves an out-of-range
  // value in it as it does in its own out.
  int32_t* const sout = reinterpret_cast<int32_t*>(out);
  auto sint = [&](int32_t max, int32_t min) { return Str2SInt(text, fracDigits, sout, max, min); };
  switch (kind) {
    case 0: case 14: case 15: return Str2UDec(text, fracDigits, out, 65535);
    case 1: case 12: return Str2UDec(text, fracDigits, out, 0xFFFFFFFFu);
    case 2: return sint(32767, -32768);
    case 3: return sint(INT32_MAX, INT32_MIN);
    case 4: return Str2UDec(text, fracDigits, out, 9999);
    case 5: return Str2UDec(text, fracDigits, out, 99999999);
    case 6: case 19: case 30: case 31: {
      float f;
      const int result = Str2Float(text, &f);
      if (result == NUM_PARSE_OK) *out = FloatToBits(f);
      return result;
    }
    case 8: return Str2Hex(text, out, 65535);
    case 9: return Str2Hex(text, out, 0xFFFFFFFFu);
    case 10: return Str2Oct(text, out, 65535);
    case 11: return Str2Oct(text, out, 0xFFFFFFFFu);
    case 16: return Str2UDec(text, fracDigits, out, 255);
    case 17: return sint(127, -128);
    case 18: return Str2Hex(text, out, 255);
    case 20: return Str2Bin(text, out, 255);
    case 21: return Str2Bin(text, out, 65535);
    case 22: return Str2Bin(text, out, 0xFFFFFFFFu);
    default: return NUM_PARSE_BAD_CHAR;
  }
}

int WStr2Num(uint8_t dataType, const char16_t* text, void* out) {
  char narrow[128];
  size_t n = 0;
  for (; text[n]; ++n) {
    if (n == sizeof narrow - 1) return NUM_PARSE_BAD_CHAR;  // longer than 127: no cut prefix
    narrow[n] = static_cast<char>(text[n] & 0xFF);
  }
  narrow[n] = 0;
  uint32_t u;
  int32_t s;
  float f;
  int result;
  auto store = [out](const void* v, size_t width) { std::memcpy(out, v, width); };
  switch (dataType) {
    case DT_UINT16: case DT_UINT16_ALT: case DT_BCD16: case DT_UINT8: case DT_UINT8_ALT:
    case DT_UINT32: case DT_UINT32_ALT: case DT_BCD32: {
      const uint32_t max = dataType == DT_BCD16 ? 9999
                           : dataType == DT_BCD32 ? 99999999
                           : (dataType == DT_UINT8 || dataType == DT_UINT8_ALT) ? 255
                           : (dataType == DT_UINT32 || dataType == DT_UINT32_ALT) ? 0xFFFFFFFFu : 65535;
      result = Str2UDec(narrow, 0, &u, max);
      if (result != NUM_PARSE_OK) return result;
      if (max == 255) {
        const uint8_t v = static_cast<uint8_t>(u);
        store(&v, 1);
      } else if (max == 65535 || max == 9999) {
        const uint16_t v = static_cast<uint16_t>(u);
        store(&v, 2);
      } else {
        store(&u, 4);
      }
      return result;
    }
    case DT_INT16: {
      result = Str2SInt(narrow, 0, &s, 32767, -32768);
      if (result != NUM_PARSE_OK) return result;
      const int16_t v = static_cast<int16_t>(s);
      store(&v, 2);
      return result;
    }
    case DT_INT32:
      result = Str2SInt(narrow, 0, &s, INT32_MAX, INT32_MIN);
      if (result == NUM_PARSE_OK) store(&s, 4);
      return result;
    case DT_INT8: {
      result = Str2SInt(narrow, 0, &s, 127, -128);
      if (result != NUM_PARSE_OK) return result;
      const int8_t v = static_cast<int8_t>(s);
      store(&v, 1);
      return result;
    }
    case DT_FLOAT:
      result = Str2Float(narrow, &f);
      if (result == NUM_PARSE_OK) store(&f, 4);
      return result;
    default: return NUM_PARSE_BAD_CHAR;
  }
}

void StoreNum_byDataType(uint8_t dataType, uint32_t value, void* out) {
  switch (dataType) {
    case DT_UINT16: case DT_INT16: case DT_UINT16_ALT: {
      const uint16_t v = static_cast<uint16_t>(value);
      std::memcpy(out, &v, 2);
      break;
    }
    case DT_UINT32: case DT_INT32: case DT_UINT32_ALT: std::memcpy(out, &value, 4); break;
    case DT_BCD16: {
      const uint16_t v = BinToBcd16(value);
      std::memcpy(out, &v, 2);
      break;
    }
    case DT_BCD32: {
      const uint32_t v = BinToBcd32(value);
      std::memcpy(out, &v, 4);
      break;
    }
    case DT_FLOAT: {
      const float v = static_cast<float>(static_cast<int32_t>(value));
      std::memcpy(out, &v, 4);
      break;
    }
    case DT_UINT8: case DT_UINT8_ALT: case DT_INT8: {
      const uint8_t v = static_cast<uint8_t>(value);
      std::memcpy(out, &v, 1);
      break;
    }
    default: break;
  }
}
