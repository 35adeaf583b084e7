// Scaling, comparisons, statistics, BCD arithmetic and value actions by data type.
#include "engine/text/scaling.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/text/data_types.h"
#include "oracle.h"

namespace {

uint32_t FBits(float f) { return FloatToBits(f); }
// Lets negative expectations and inputs stand in the uint32_t columns as two's complement: S(-2)
// is 0xFFFFFFFE, and a 2-byte case compares only its FE FF.
uint32_t S(int32_t v) { return static_cast<uint32_t>(v); }

// The 4-byte cell after a write into a cell filled with 0xEE.
template <class F>
std::vector<uint8_t> Cell(F write) {
  std::vector<uint8_t> cell(4, 0xEE);
  write(cell.data());
  return cell;
}

// Builds the expected cell: the low bytes of the value, then 0xEE up to four. Compared with the
// result of Cell, this catches a wrong value and also a write that is wider than the type, since
// 50 in two bytes must read 32 00 EE EE.
std::vector<uint8_t> Bytes(uint32_t v, int width) {
  std::vector<uint8_t> b(4, 0xEE);
  std::memcpy(b.data(), &v, width);
  return b;
}

TEST(Scaling, RoundingAndClamps) {
  struct Case {
    uint8_t type;
    uint32_t raw;
    double gain, offset;
    uint32_t expect;
    int width;
  };
  // Scaling is raw * gain + offset, done on the number behind the raw form: BCD 0x1234 times 0.5
  // is 617 and goes back as 0x0617. Results past the range stop at its end, for BCD at the last
  // digit, so 500 * 30 becomes 0x9999. The signed BCD types are given and returned as binary, but
  // keep their own limits: 7999 with a sign bit, 999 with a sign digit. DT_STRING passes the raw
  // value through.
  const Case scale[] = {
      {DT_UINT16, 100, 0.5, 0, 50, 2},
      {DT_UINT16, 3, 0.5, 0, 2, 2},  // 1.5 rounds up
      {DT_INT16, 0xFFFD, 0.5, 0, S(-2), 2},  // -1.5 rounds away from zero
      {DT_UINT16, 60000, 2, 0, 65535, 2},
      {DT_UINT16, 10, 1, -100, 0, 2},  // negative unsigned result saturates at 0
      {DT_UINT16_ALT, 0x10005, 1, 0, 5, 2},
      {DT_UINT32, 0xFFFFFFFF, 2, 0, 0xFFFFFFFF, 4},
      {DT_INT32, 0x7FFFFFFF, 2, 0, 0x7FFFFFFF, 4},
      {DT_INT32, 0x80000000, 2, 0, 0x80000000, 4},
      {DT_INT16, 0x7000, 2, 0, 32767, 2},
      {DT_BCD16, 0x0500, 30, 0, 0x9999, 2},
      {DT_BCD16, 0x1234, 0.5, 0, 0x0617, 2},
      {DT_BCD16, 0x0010, -1, 0, 0x0000, 2},  // negative BCD result saturates at 0
      {DT_BCD32, 0x12345678, 10, 0, 0x99999999, 4},
      {DT_SBCD16_SIGNBIT, 5000, 2, 0, 7999, 2},
      {DT_SBCD16_SIGNBIT, S(-5000), 2, 0, S(-7999), 2},
      {DT_SBCD16_SIGNDIGIT, 500, 2, 0, 999, 2},
      {DT_SBCD32_SIGNBIT, 50000000, 2, 0, 79999999, 4},
      {DT_SBCD32_SIGNDIGIT, S(-5000000), 2, 0, S(-9999999), 4},
      {DT_UINT8, 200, 2, 0, 255, 1},
      {DT_INT8, 0x80, 2, 0, S(-128), 1},
      {DT_INT8, 0xFD, 0.5, 0, S(-2), 1},
      {DT_FLOAT, FBits(1.5f), 2, 0.25, FBits(3.25f), 4},
      {DT_FLOAT16, FBits(1.5f), 0.5, 0, FBits(0.75f), 4},  // taken as a 32-bit float
      {DT_STRING, 0xDEADBEEF, 2, 1, 0xDEADBEEF, 4},
  };
  for (const Case& c : scale) {
    EXPECT_EQ(Cell([&](void* p) { ScaleValue_byDataType(p, c.raw, c.type, c.gain, c.offset); }), Bytes(c.expect, c.width))
        << "type " << int(c.type) << " raw " << c.raw;
  }
  // The way back is (value - offset) / gain: (100 - 10) / 0.5 is 180, and (5 - 10) / 1 is held at
  // 0. Unsigned and BCD types fill the whole 32-bit cell here, while signed ones write only their
  // own width, hence the mixed last column.
  const Case unscale[] = {
      {DT_BCD16, 1234, 2, 0, 617, 4},  // binary in, binary 32-bit cell out
      {DT_BCD16, 9999, 0.5, 0, 9999, 4},
      {DT_BCD32, 99999999, 0.5, 0, 99999999, 4},
      {DT_UINT16, 100, 0.5, 10, 180, 4},
      {DT_UINT16, 60000, 0.5, 0, 65535, 4},
      {DT_UINT8_ALT, 100, 0.25, 0, 255, 4},
      {DT_UINT16_ALT, 5, 1, 10, 0, 4},
      {DT_INT16, 0xFFFD, 2, 0, S(-2), 2},
      {DT_INT8, 0x7F, 0.5, 0, 127, 1},
      {DT_SBCD16_SIGNDIGIT, 999, 0.5, 0, 999, 2},
      {DT_FLOAT, FBits(3.0f), 2, 1, FBits(1.0f), 4},
      {DT_UINT16, 100, 0, 0, 65535, 4},  // gain 0: +inf saturates
  };
  for (const Case& c : unscale) {
    EXPECT_EQ(Cell([&](void* p) {
                // The function wants a uint32_t and not a byte pointer, so the filler bytes are
                // copied in and out. Starting from the filler keeps unwritten upper bytes visible.
                uint32_t cell;
                std::memcpy(&cell, p, 4);
                UnscaleValue_byDataType(&cell, c.raw, c.type, c.gain, c.offset);
                std::memcpy(p, &cell, 4);
              }),
              Bytes(c.expect, c.width))
        << "type " << int(c.type) << " value " << c.raw;
  }
}

TEST(Scaling, Comparisons) {
  struct Case {
    uint8_t type;
    uint32_t a, b;
    // Both directions are stated because they are not opposites: equal values make both true, and
    // a NaN or an unsupported type makes both false.
    bool ge, le;
  };
  // Raw bits are decoded before comparing. 0x8005 with a sign bit is -5 and so lies below 1,
  // although it is the larger bit pattern. Bits above the type are ignored: 0x180 as DT_UINT8 is
  // 128, still above 127.
  const Case cases[] = {
      {DT_SBCD16_SIGNDIGIT, 0x0005, 0xF123, true, false},  // 5 >= -123
      {DT_SBCD16_SIGNBIT, 0x8005, 0x0001, false, true},
      {DT_SBCD32_SIGNBIT, 0x80000001, 0x80000002, true, false},
      {DT_SBCD32_SIGNDIGIT, 0x31234567, 0x01234567, true, true},  // top digit of a positive value ignored
      {DT_UINT16, 0x1FFFF, 0x0FFFF, true, true},
      {DT_BCD16, 0x0999, 0x1000, false, true},
      {DT_INT16, 0xFFFF, 0x0001, false, true},
      {DT_INT32, 0x80000000, 0x7FFFFFFF, false, true},
      {DT_UINT32, 0x80000000, 0x7FFFFFFF, true, false},
      {DT_UINT8, 0x180, 0x7F, true, false},
      {DT_INT8, 0x80, 0x7F, false, true},
      {DT_FLOAT, FBits(-1.0f), FBits(0.5f), false, true},
      {DT_FLOAT16, FBits(2.0f), FBits(2.0f), true, true},
      {DT_FLOAT, 0x7FC00000, FBits(0.5f), false, false},  // NaN orders with nothing
      {DT_STRING, 1, 1, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsGreaterOrEqual_byDataType(c.type, c.a, c.b), c.ge) << int(c.type) << " " << c.a << " " << c.b;
    EXPECT_EQ(IsLessOrEqual_byDataType(c.type, c.a, c.b), c.le) << int(c.type) << " " << c.a << " " << c.b;
  }
  // The two values differ only above their low 16 bits, so width code 1 must miss the difference
  // and code 2 must see it.
  EXPECT_TRUE(IsEqualByWidth(1, 0x10005, 0x20005));
  EXPECT_FALSE(IsEqualByWidth(2, 0x10005, 0x20005));
  int32_t r[4];
  SetRect4(r, 10, 20, 5, -3);
  // Entries 0 and 2 form one pair, 1 and 3 the other, and each pair is put in ascending order: 10
  // and 5 swap, and so do 20 and -3.
  NormalizeRect(r);
  EXPECT_EQ(std::vector<int32_t>(r, r + 4), (std::vector<int32_t>{5, -3, 10, 20}));
}

TEST(Scaling, StatisticsEveryTypeAveragesInItsOwnForm) {
  struct Case {
    uint8_t type;
    std::vector<uint32_t> raws;
    uint32_t average;
    int width;
  };
  // Integer averages drop the fraction, so 1 and 2 average to 1. Raw forms are decoded for the sum
  // and encoded again for the result: 0xF999 and 0x0001 are -999 and 1, their sum -998 halves to
  // -499, stored as 0xF499.
  const Case cases[] = {
      {DT_UINT16, {65535, 65535, 3}, 43691, 2},
      {DT_UINT16_ALT, {1, 2}, 1, 2},
      {DT_UINT32, {0xFFFFFFFF, 0xFFFFFFFF}, 0xFFFFFFFF, 4},  // needs the high word
      {DT_INT16, {S(-10), S(-20), 0x7FFF}, 10912, 2},
      {DT_INT32, {S(INT32_MIN), S(INT32_MIN)}, S(INT32_MIN), 4},
      {DT_BCD16, {0x9999, 0x0001}, 0x5000, 2},
      {DT_BCD32, {0x99999999, 0x99999999, 0x00000003}, 0x66666667, 4},
      {DT_FLOAT, {FBits(1.5f), FBits(2.5f), FBits(-1.0f)}, FBits(1.0f), 4},
      {DT_FLOAT16, {FBits(0.5f), FBits(1.5f)}, FBits(1.0f), 4},
      {DT_UINT8, {255, 255, 0}, 170, 1},
      {DT_UINT8_ALT, {0x1FF, 1}, 128, 1},
      {DT_INT8, {0x80, 0x80, 0x7F}, S(-43), 1},
      {DT_SBCD16_SIGNBIT, {0x8100, 0x8200}, 0x8150, 2},  // -150 again as signed BCD
      {DT_SBCD16_SIGNDIGIT, {0xF999, 0x0001}, 0xF499, 2},
      {DT_SBCD32_SIGNBIT, {0x80000010, 0x00000030}, 0x00000010, 4},
      {DT_SBCD32_SIGNDIGIT, {0xF9999999, 0xF9999999}, 0xF9999999, 4},
  };
  for (const Case& c : cases) {
    // One 64-bit cell serves as the sum for each type, so adding and dividing must be given the
    // same type code, and it has to start at zero.
    uint64_t sum = 0;
    for (uint32_t r : c.raws) AddToSum_byDataType(c.type, &sum, r);
    EXPECT_EQ(Cell([&](void* p) { DivideSum_byDataType(p, c.type, sum, static_cast<uint32_t>(c.raws.size())); }),
              Bytes(c.average, c.width))
        << "type " << int(c.type);
    // A count of 0 has to give a zero of the type's own width instead of a division by zero.
    EXPECT_EQ(Cell([&](void* p) { DivideSum_byDataType(p, c.type, sum, 0); }), Bytes(0, c.width)) << int(c.type);
  }
  uint64_t sum = 12345;
  // An unsupported type does not just skip the addition: it clears the sum collected so far.
  AddToSum_byDataType(DT_STRING, &sum, 7);
  EXPECT_EQ(sum, 0u);
  EXPECT_EQ(Cell([&](void* p) { DivideSum_byDataType(p, DT_STRING, 100, 2); }), Bytes(0, 4));
}

// A decimal number as BCD nibbles, and back.
uint32_t ToBcd(uint32_t v) { return BinToBcd32(v); }
// Both helpers work on eight digits; the four-digit cases narrow the result to 16 bits themselves.
uint32_t FromBcd(uint32_t b) { return Bcd32ToBin(b); }

TEST(Scaling, BcdArithmeticAgainstPython) {
  // The carry has to run through three nines here, and in the next lines the results wrap at the
  // digit count: 9999 + 1 is 0, and 0 - 1 is 9999.
  EXPECT_EQ(BcdAdd16(0x1999, 0x0001), 0x2000);
  EXPECT_EQ(BcdAdd16(0x9999, 0x0001), 0x0000);
  EXPECT_EQ(BcdSub16(0x1000, 0x0001), 0x0999);
  EXPECT_EQ(BcdSub16(0x0000, 0x0001), 0x9999);
  EXPECT_EQ(BcdSub32(0x00000000, 0x00000001), 0x99999999u);
  std::mt19937 rng(5105);
  std::vector<std::string> in;
  std::vector<uint32_t> as, bs;
  std::vector<int> ds;
  for (int i = 0; i < 4000; ++i) {
    const int d = i % 2 ? 4 : 8;
    // Keeps both operands within the digit count, so the casts to uint16_t below lose nothing.
    const uint32_t mod = d == 4 ? 10000 : 100000000;
    const uint32_t a = rng() % mod, b = rng() % mod;
    as.push_back(a);
    bs.push_back(b);
    ds.push_back(d);
    in.push_back(std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(d));
  }
  const std::vector<std::string> out = RunOracle("bcd", in);
  ASSERT_EQ(out.size(), in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    uint32_t sumBcd, diffBcd;
    if (ds[i] == 4) {
      sumBcd = BcdAdd16(static_cast<uint16_t>(ToBcd(as[i])), static_cast<uint16_t>(ToBcd(bs[i])));
      diffBcd = BcdSub16(static_cast<uint16_t>(ToBcd(as[i])), static_cast<uint16_t>(ToBcd(bs[i])));
    } else {
      sumBcd = BcdAdd32(ToBcd(as[i]), ToBcd(bs[i]));
      diffBcd = BcdSub32(ToBcd(as[i]), ToBcd(bs[i]));
    }
    // Converted back to decimal and joined as "sum difference", the form in which the oracle
    // answers, so one comparison covers both operations.
    ASSERT_EQ(std::to_string(FromBcd(sumBcd)) + " " + std::to_string(FromBcd(diffBcd)), out[i]) << in[i];
  }
}

TEST(Scaling, ValueActions) {
  struct Case {
    // For the bit actions 14, 15 and 17 the columns change meaning: type is a cell size code (0,
    // 1, 2 for 1, 2, 4 bytes) and operand is the bit number.
    uint32_t action, type, before, operand, limit, after;
    int width;
  };
  // Action 9 adds and stops at the limit, action 10 subtracts and stops at a lower one. Wrapping
  // is caught as well: 65530 + 10 is 4 in 16 bits, less than before, so the limit is stored. In
  // the bit cases 15 flips the bit, 14 with limit 1 sets it and 17 with limit 0 clears it. Actions
  // 11 and 16 leave the value alone.
  const Case cases[] = {
      {9, DT_UINT16, 65530, 10, 65535, 65535, 2},  // wrapped
      {9, DT_UINT16, 100, 10, 105, 105, 2},
      {9, DT_UINT16, 100, 5, 105, 105, 2},
      {9, DT_UINT16_ALT, 100, 4, 105, 104, 2},
      {9, DT_BCD16, 0x0998, 0x0005, 0x1000, 0x1000, 2},
      {9, DT_BCD16, 0x0998, 0x0001, 0x1000, 0x0999, 2},
      {9, DT_BCD32, 0x99999999, 0x00000001, 0x99999999, 0x99999999, 4},  // wrapped to 0
      {9, DT_INT16, S(-5), S(-1), 100, 100, 2},  // a negative step counts as wrapping
      {9, DT_INT16, 32767, 1, 32767, 32767, 2},
      {9, DT_INT32, S(INT32_MAX), 1, S(INT32_MAX), S(INT32_MAX), 4},
      {9, DT_INT32, S(-10), 3, 0, S(-7), 4},
      {9, DT_UINT32, 0xFFFFFFF0, 0x20, 0xFFFFFFFF, 0xFFFFFFFF, 4},
      {9, DT_UINT8, 250, 10, 255, 255, 1},
      {9, DT_INT8, 0x7F, 1, 0x7F, 0x7F, 1},
      {9, DT_FLOAT, FBits(1.5f), FBits(1.0f), FBits(10.0f), FBits(2.5f), 4},
      {9, DT_FLOAT, FBits(9.5f), FBits(1.0f), FBits(10.0f), FBits(10.0f), 4},
      {9, DT_STRING, 7, 1, 100, 7, 4},
      {10, DT_UINT16, 5, 10, 0, 0, 2},  // wrapped below zero
      {10, DT_UINT16, 50, 10, 0, 40, 2},
      {10, DT_BCD16, 0x1000, 0x0001, 0x0000, 0x0999, 2},
      {10, DT_BCD16, 0x0000, 0x0001, 0x0000, 0x0000, 2},
      {10, DT_INT16, S(-32768), 1, S(-32768), S(-32768), 2},
      {10, DT_INT8, 0x80, 1, 0x80, 0x80, 1},
      {10, DT_FLOAT, FBits(1.0f), FBits(2.0f), FBits(-0.5f), FBits(-0.5f), 4},
      {15, 1, 0x0000, 3, 0, 0x0008, 2},
      {15, 1, 0x0008, 3, 0, 0x0000, 2},
      {14, 2, 0x00000000, 31, 1, 0x80000000, 4},
      {17, 2, 0xFFFFFFFF, 31, 0, 0x7FFFFFFF, 4},
      {14, 0, 0x00, 7, 1, 0x80, 1},
      {14, 0, 0x00, 0x107, 1, 0x80, 1},  // an 8-bit cell takes the bit number's low byte
      {14, 1, 0x0000, 16, 1, 0x0000, 2},  // past the cell: nothing
      {15, 2, 0x12345678, 32, 0, 0x12345678, 4},
      {14, 0, 0x00, 8, 1, 0x00, 1},
      {15, 2, 0x12345678, 0xFFFFFFFF, 0, 0x12345678, 4},
      {11, DT_UINT16, 5, 1, 100, 5, 2},
      {16, DT_UINT16, 5, 1, 100, 5, 2},
  };
  for (const Case& c : cases) {
    // The cell holds the old value and is changed in place, with filler behind it that must
    // survive the call.
    std::vector<uint8_t> cell = Bytes(c.before, c.width);
    ConvertValue_byDataType(c.action, c.type, cell.data(), c.operand, c.limit);
    EXPECT_EQ(cell, Bytes(c.after, c.width)) << "action " << c.action << " type " << c.type << " old " << c.before;
  }
  // Compiles only while the function still matches the callback type, and the call through it
  // flips bit 0 of a 16-bit cell.
  const ValueActionFn fn = ConvertValue_byDataType;  // the callback form of requests
  uint16_t word = 0;
  fn(15, 1, &word, 0, 0);
  EXPECT_EQ(word, 1);
}

}  // namespace
