// Text to number: the parsers' results and limits, the dispatchers, and random texts
// against Python's int() and float().
#include "engine/text/num_parse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/text/data_types.h"
#include "oracle.h"

namespace {

// Filled into the cell before a call, so a parser that fails without writing can be told from one
// that fails after writing, as Str2SInt does for "-32769". A case that expected this very value as
// its result would prove nothing.
constexpr uint32_t kUntouched = 0xA5A5A5A5;

// One parser call: which parser, the text, fraction digits, limits; the expected code and
// the cell afterwards (kUntouched: not written).
enum class P { UDec, SInt, Hex, Oct, Bin, Float, Ip, ByKind };
struct ParseCase {
  P parser;
  const char* text;
  // Implied decimals: with 2, "12" is read as 1200 and "12.345" as 1234, so surplus digits are
  // cut, not rounded. RunParser passes it on for UDec, SInt and ByKind only.
  int32_t frac;
  // Held in 64 bits because the table needs both 4294967295 and -2147483648 in one type; RunParser
  // narrows them to what the chosen parser takes.
  int64_t max, min;  // ByKind: max is the display kind
  // In the table 0 is success, -1 a malformed text or a refused display kind, -2 a value too
  // large, -3 an empty text and -4 a value too far below zero. Str2Float is laxer: it takes both
  // an empty text and "abc" as 0.
  int code;
  uint32_t cell;
};

// Float results are compared as bit patterns, so the float cases of the table must match exactly,
// down to the last bit.
uint32_t FBits(float f) { return FloatToBits(f); }

// Lets one table drive parsers with different signatures. They all write to the same four bytes,
// seen as unsigned, signed or float, so a single uint32_t column can hold the expected result of
// any of them.
int RunParser(const ParseCase& c, uint32_t& cell) {
  switch (c.parser) {
    case P::UDec: return Str2UDec(c.text, c.frac, &cell, static_cast<uint32_t>(c.max));
    case P::SInt:
      return Str2SInt(c.text, c.frac, reinterpret_cast<int32_t*>(&cell), static_cast<int32_t>(c.max),
                      static_cast<int32_t>(c.min));
    case P::Hex: return Str2Hex(c.text, &cell, static_cast<uint32_t>(c.max));
    case P::Oct: return Str2Oct(c.text, &cell, static_cast<uint32_t>(c.max));
    case P::Bin: return Str2Bin(c.text, &cell, static_cast<uint32_t>(c.max));
    case P::Float: return Str2Float(c.text, reinterpret_cast<float*>(&cell));
    case P::Ip: return Str2IpAddress(c.text, &cell);
    case P::ByKind: return Str2Num_byDataType(c.text, c.frac, &cell, static_cast<uint8_t>(c.max));
  }
  // Reached only by a value outside the enum. No case expects 99, so such an entry fails instead
  // of passing unnoticed.
  return 99;
}

TEST(NumParse, CasesAndOverflowEdges) {
  const int64_t U32 = 0xFFFFFFFF, I32MAX = INT32_MAX, I32MIN = INT32_MIN;
  // With one fraction digit "429496729.5" becomes 4294967295 and just fits, while "429496729.6" is
  // one too many; "42949673" with two digits is harmless until it is scaled to 4294967300.
  // Str2SInt still writes a value that fits its 32 bits but breaks the given limits: "32768"
  // against 32767 returns -2 and leaves 32768 in the cell, where Str2UDec leaves the cell alone.
  // Str2Bin skips points, so "0101.1100" is 0x5C, which is 92.
  const ParseCase cases[] = {
      {P::UDec, "12.345", 2, 99999, 0, 0, 1234},
      {P::UDec, "12", 2, 99999, 0, 0, 1200},
      {P::UDec, "", 2, 99999, 0, -3, kUntouched},
      {P::UDec, "1.2.3", 2, 99999, 0, -1, kUntouched},
      {P::UDec, ".", 0, 99999, 0, 0, 0},  // a point alone is 0
      {P::UDec, "4294967295", 0, U32, 0, 0, 0xFFFFFFFF},
      {P::UDec, "4294967296", 0, U32, 0, -2, kUntouched},  // the accumulation wraps
      {P::UDec, "429496729.5", 1, U32, 0, 0, 4294967295},
      {P::UDec, "429496729.6", 1, U32, 0, -2, kUntouched},
      {P::UDec, "42949673", 2, U32, 0, -2, kUntouched},  // overflows while scaling
      {P::UDec, "65536", 0, 65535, 0, -2, kUntouched},
      {P::UDec, "12a", 0, 65535, 0, -1, kUntouched},
      {P::UDec, "-1", 0, 65535, 0, -1, kUntouched},
      {P::SInt, "-", 0, I32MAX, I32MIN, -1, kUntouched},
      {P::SInt, "-0", 0, I32MAX, I32MIN, 0, 0},
      {P::SInt, "", 0, I32MAX, I32MIN, -3, kUntouched},
      {P::SInt, "-2147483648", 0, I32MAX, I32MIN, 0, 0x80000000},
      {P::SInt, "2147483647", 0, I32MAX, I32MIN, 0, 0x7FFFFFFF},
      {P::SInt, "2147483648", 0, I32MAX, I32MIN, -2, kUntouched},
      {P::SInt, "-2147483649", 0, I32MAX, I32MIN, -2, kUntouched},  // magnitude above 2^31
      {P::SInt, "-4294967296", 0, I32MAX, I32MIN, -4, kUntouched},  // negative accumulation wraps
      {P::SInt, "-32769", 0, 32767, -32768, -4, static_cast<uint32_t>(-32769)},  // out-of-range value kept
      {P::SInt, "32768", 0, 32767, -32768, -2, 32768},
      {P::SInt, "-1.25", 1, 32767, -32768, 0, static_cast<uint32_t>(-12)},
      {P::SInt, "--1", 0, 32767, -32768, -1, kUntouched},
      {P::Hex, "1ffffffff", 0, U32, 0, -2, kUntouched},
      {P::Hex, "FFFFFFFF", 0, 65535, 0, -2, kUntouched},
      {P::Hex, "FFFFFFFF", 0, U32, 0, 0, 0xFFFFFFFF},
      {P::Hex, "0x10", 0, U32, 0, -1, kUntouched},
      {P::Hex, "aB", 0, 255, 0, 0, 0xAB},
      {P::Hex, "", 0, 255, 0, -3, kUntouched},
      {P::Oct, "37777777777", 0, U32, 0, 0, 0xFFFFFFFF},
      {P::Oct, "400000000000", 0, U32, 0, -2, kUntouched},
      {P::Oct, "8", 0, U32, 0, -1, kUntouched},
      {P::Bin, "0101.1100", 0, 255, 0, 0, 92},
      {P::Bin, "...", 0, 255, 0, 0, 0},
      {P::Bin, "100000000", 0, 255, 0, -2, kUntouched},
      {P::Bin, "111111111111111111111111111111111", 0, U32, 0, -2, kUntouched},
      {P::Bin, "2", 0, 255, 0, -1, kUntouched},
      {P::Float, "1.5e3", 0, 0, 0, 0, FBits(1500.0f)},
      {P::Float, "1.5E3", 0, 0, 0, 0, FBits(1.5f)},  // upper-case E is no exponent
      {P::Float, "2e47", 0, 0, 0, -2, kUntouched},
      {P::Float, "2e-46", 0, 0, 0, 0, FBits(0.0f)},  // 10^46 is infinite in single precision
      {P::Float, "abc", 0, 0, 0, 0, FBits(0.0f)},
      {P::Float, "", 0, 0, 0, 0, FBits(0.0f)},
      {P::Float, "-12.5x", 0, 0, 0, 0, FBits(-12.5f)},
      {P::Float, "0e46", 0, 0, 0, 0, FBits(0.0f)},  // not 0 x inf
      {P::Float, "0.0000000000000000000000000000000000000000000001", 0, 0, 0, 0, FBits(0.0f)},
      {P::Ip, "192.168.1.10", 0, 0, 0, 0, 0xC0A8010A},
      {P::Ip, "192.168.1", 0, 0, 0, -1, kUntouched},
      {P::Ip, "256.1.1.1", 0, 0, 0, -1, kUntouched},
      {P::Ip, "10.0.0.1.7", 0, 0, 0, 0, 0x0A000001},
      {P::Ip, "10..0.1", 0, 0, 0, -1, kUntouched},
      {P::ByKind, "junk", 0, 7, 0, -1, kUntouched},  // not read
      {P::ByKind, "65535", 0, 0, 0, 0, 65535},
      {P::ByKind, "65536", 0, 14, 0, -2, kUntouched},
      {P::ByKind, "4294967295", 0, 12, 0, 0, 0xFFFFFFFF},
      {P::ByKind, "-32768", 0, 2, 0, 0, static_cast<uint32_t>(-32768)},
      {P::ByKind, "-129", 0, 17, 0, -4, static_cast<uint32_t>(-129)},
      {P::ByKind, "10000", 0, 4, 0, -2, kUntouched},
      {P::ByKind, "99999999", 0, 5, 0, 0, 99999999},
      {P::ByKind, "2.5", 3, 6, 0, 0, FBits(2.5f)},
      {P::ByKind, "2.5", 3, 31, 0, 0, FBits(2.5f)},
      {P::ByKind, "ffff", 0, 8, 0, 0, 0xFFFF},
      {P::ByKind, "777777", 0, 10, 0, -2, kUntouched},
      {P::ByKind, "100", 0, 18, 0, -2, kUntouched},
      {P::ByKind, "1111.1111", 0, 20, 0, 0, 255},
      {P::ByKind, "1", 0, 23, 0, -1, kUntouched},
      {P::ByKind, "1", 0, 200, 0, -1, kUntouched},
  };
  for (const ParseCase& c : cases) {
    // Refilled for each case, so a value written by one parser cannot pass as the result of the
    // next.
    uint32_t cell = kUntouched;
    const int code = RunParser(c, cell);
    EXPECT_EQ(code, c.code) << "'" << c.text << "' parser " << int(c.parser);
    // Checked after failures too, since the code alone does not show whether the cell was
    // overwritten.
    EXPECT_EQ(cell, c.cell) << "'" << c.text << "' parser " << int(c.parser);
  }
  // A fraction longer than a float can accumulate reads as its first digits, not NaN.
  float f = 0.0f;
  // Taken as a whole number, 45 ones are about 1.1e44, beyond the largest float of about 3.4e38,
  // so collecting all the digits before dividing would run into infinity.
  EXPECT_EQ(Str2Float(("0." + std::string(45, '1')).c_str(), &f), 0);
  // A NaN fails here as well, because no comparison with it is true. The tolerance is about 13
  // float steps at this size.
  EXPECT_NEAR(f, 0.11111111f, 1e-7f);
}

// WStr2Num takes the cell width from the data type. Comparing bytes instead of a number shows the
// low-byte-first order and which bytes must keep their 0xEE filler: 1234 is 0x04D2, stored as D2
// 04.
TEST(NumParse, WideTextByDataType) {
  struct Case {
    uint8_t type;
    std::u16string text;
    int code;
    std::vector<uint8_t> bytes;  // the 4-byte cell afterwards
  };
  const std::vector<uint8_t> none(4, 0xEE);
  // The characters 0x0131 and 0x0132 keep 0x31 and 0x32, the digits 1 and 2, and so read as 12.
  // The two texts of zeros differ by one character to pin the longest accepted length at 127.
  const Case cases[] = {
      {DT_UINT16, u"65535", 0, {0xFF, 0xFF, 0xEE, 0xEE}},
      {DT_UINT16_ALT, u"65536", -2, none},
      {DT_UINT32, u"4294967295", 0, {0xFF, 0xFF, 0xFF, 0xFF}},
      {DT_INT16, u"-2", 0, {0xFE, 0xFF, 0xEE, 0xEE}},
      {DT_INT32, u"-2", 0, {0xFE, 0xFF, 0xFF, 0xFF}},
      {DT_BCD16, u"1234", 0, {0xD2, 0x04, 0xEE, 0xEE}},  // binary, not BCD
      {DT_BCD32, u"100000000", -2, none},
      {DT_FLOAT, u"0.5", 0, {0x00, 0x00, 0x00, 0x3F}},
      {DT_UINT8, u"255", 0, {0xFF, 0xEE, 0xEE, 0xEE}},
      {DT_INT8, u"-128", 0, {0x80, 0xEE, 0xEE, 0xEE}},
      {DT_INT8, u"128", -2, none},
      {DT_STRING, u"1", -1, none},
      {DT_SBCD16_SIGNBIT, u"1", -1, none},
      {DT_UINT16, u"\u0131\u0132", 0, {12, 0, 0xEE, 0xEE}},  // narrowed to the low bytes
      {DT_UINT16, std::u16string(127, u'0'), 0, {0, 0, 0xEE, 0xEE}},
      {DT_UINT16, std::u16string(128, u'0'), -1, none},  // too long: refused, not cut
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> cell(4, 0xEE);
    EXPECT_EQ(WStr2Num(c.type, c.text.c_str(), cell.data()), c.code) << int(c.type);
    EXPECT_EQ(cell, c.bytes) << int(c.type);
  }
}

// Here the value is converted to the form of the type: 1234 becomes the nibbles 0x1234 for
// DT_BCD16, unlike in WStr2Num, which leaves it binary. For DT_FLOAT the value is read as signed
// first, so 0xFFFFFFFE becomes -2.0f, stored as 0xC0000000. DT_STRING and DT_FLOAT16 must leave
// the cell alone.
TEST(NumParse, StoreByDataType) {
  struct Case {
    uint8_t type;
    uint32_t value;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {DT_UINT16, 0x12345678, {0x78, 0x56, 0xEE, 0xEE}}, {DT_INT16, 0xFFFFFFFE, {0xFE, 0xFF, 0xEE, 0xEE}},
      {DT_UINT32_ALT, 0x12345678, {0x78, 0x56, 0x34, 0x12}}, {DT_BCD16, 1234, {0x34, 0x12, 0xEE, 0xEE}},
      {DT_BCD32, 12345678, {0x78, 0x56, 0x34, 0x12}}, {DT_FLOAT, static_cast<uint32_t>(-2), {0, 0, 0, 0xC0}},
      {DT_INT8, 0x1FF, {0xFF, 0xEE, 0xEE, 0xEE}}, {DT_STRING, 1, {0xEE, 0xEE, 0xEE, 0xEE}},
      {DT_FLOAT16, 1, {0xEE, 0xEE, 0xEE, 0xEE}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> cell(4, 0xEE);
    StoreNum_byDataType(c.type, c.value, cell.data());
    EXPECT_EQ(cell, c.bytes) << int(c.type);
  }
}

TEST(NumParse, RandomDecimalTextsAgainstPython) {
  std::mt19937 rng(5103);
  auto digits = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + rng() % 10);
    return s;
  };
  std::vector<std::string> texts, decimalIn;
  std::vector<int> fracs;
  for (int i = 0; i < 2000; ++i) {
    // Up to 11 digits and up to 3 implied decimals stay below 10^14: large enough to reach the
    // overflow branches, yet well inside the unsigned long long that the expected value is read
    // into.
    std::string t = digits(1 + rng() % 11);
    // digits(0) is empty, so texts such as "12." occur. Up to 4 decimals against 0 to 3 kept ones
    // exercises both cutting and filling up with zeros.
    if (rng() % 2) t += "." + digits(rng() % 5);
    const int frac = static_cast<int>(rng() % 4);
    texts.push_back(t);
    fracs.push_back(frac);
    decimalIn.push_back(t + " " + std::to_string(frac));
  }
  const std::vector<std::string> expect = RunOracle("decimal", decimalIn);
  // Fatal on purpose: the loop below indexes both lists together.
  ASSERT_EQ(expect.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    const unsigned long long v = std::stoull(expect[i]);
    uint32_t u = kUntouched;
    const int code = Str2UDec(texts[i].c_str(), fracs[i], &u, 0xFFFFFFFF);
    if (v > 0xFFFFFFFFull) {
      EXPECT_EQ(code, -2) << texts[i];
    } else {
      EXPECT_EQ(code, 0) << texts[i];
      EXPECT_EQ(u, v) << texts[i];
    }
    int32_t s = 0;
    const std::string negative = "-" + texts[i];
    const int scode = Str2SInt(negative.c_str(), fracs[i], &s, INT32_MAX, INT32_MIN);
    // 2^31 itself is allowed as a magnitude, because INT32_MIN lies one further from zero than
    // INT32_MAX.
    if (v <= 2147483648ull) {
      EXPECT_EQ(scode, 0) << negative;
      EXPECT_EQ(int64_t{s}, -static_cast<int64_t>(v)) << negative;
    } else {
      // A magnitude from 2147483649 to 4294967295 still fits the unsigned accumulation and gives
      // -2; a larger one wraps it and gives -4.
      EXPECT_EQ(scode, v > 0xFFFFFFFFull ? -4 : -2) << negative;
    }
  }

  // Floats: the parser works in single precision step by step, so it may differ from the
  // correctly rounded float() by a few units in the last place.
  std::vector<std::string> floatIn;
  for (int i = 0; i < 2000; ++i) {
    std::string t = (rng() % 2 ? "-" : "") + digits(1 + rng() % 6);
    if (rng() % 2) t += "." + digits(1 + rng() % 6);
    // Exponents up to 29 either way, with at most six digits on each side of the point, keep
    // nonzero values between about 1e-35 and 1e35. That is inside the normal single-precision
    // range, so the parser has to return 0 for every text.
    if (rng() % 3 == 0) t += std::string("e") + (rng() % 2 ? "-" : "+") + std::to_string(rng() % 30);
    floatIn.push_back(t);
  }
  const std::vector<std::string> fexpect = RunOracle("float", floatIn);
  ASSERT_EQ(fexpect.size(), floatIn.size());
  for (size_t i = 0; i < floatIn.size(); ++i) {
    const float want = FloatFromBits(static_cast<uint32_t>(std::stoul(fexpect[i], nullptr, 16)));
    float got = -1.0f;
    ASSERT_EQ(Str2Float(floatIn[i].c_str(), &got), 0) << floatIn[i];
    // The relative part allows about five float steps. The tiny constant keeps the limit above
    // zero when the expected value is 0.
    EXPECT_LE(std::fabs(got - want), std::fabs(want) * 6e-7f + 1e-44f) << floatIn[i] << " " << want;
  }
}

}  // namespace
