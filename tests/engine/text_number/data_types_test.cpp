// Data types, default formats and the BCD, signed BCD and packed-float codecs.
#include "engine/text/data_types.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "oracle.h"
#include "util.h"

namespace {

TEST(DataTypes, DefaultFormatsByType) {
  struct Case {
    uint8_t type;
    NumFormat expect;
  };
  const Case cases[] = {
      {0, {0, 0, 1, 0, 5, 0, 5, 5}},      {14, {0, 0, 1, 0, 5, 0, 5, 5}},    {1, {1, 1, 1, 0, 10, 0, 10, 10}},
      {15, {1, 1, 1, 0, 10, 0, 10, 10}},  {2, {2, 2, 1, 0, 5, 0, 5, 5}},     {3, {3, 3, 1, 0, 10, 0, 10, 10}},
      {4, {4, 0, 1, 0, 4, 0, 4, 4}},      {5, {5, 1, 1, 0, 8, 0, 8, 8}},     {6, {6, 3, 1, 0, 10, 3, 11, 7}},
      {12, {18, 16, 1, 0, 3, 0, 3, 3}},   {18, {18, 16, 1, 0, 3, 0, 3, 3}},  {19, {19, 17, 1, 0, 3, 0, 3, 3}},
      {20, {20, 2, 1, 0, 4, 0, 4, 4}},    {21, {21, 3, 1, 0, 8, 0, 8, 8}},   {22, {22, 2, 1, 0, 3, 0, 3, 3}},
      {23, {23, 3, 1, 0, 7, 0, 7, 7}},    {24, {24, 30, 1, 0, 8, 2, 9, 6}},
  };
  for (const Case& c : cases) {
    NumFormat out;
    std::memset(&out, 0xAA, sizeof out);
    EXPECT_EQ(SetNfbyDataType(c.type, out), c.type);
    EXPECT_EQ(std::memcmp(&out, &c.expect, sizeof out), 0) << "type " << int(c.type);
  }
  EXPECT_TRUE(TakeBoxes().empty());
  // Types without a row: one box each, record untouched, the box's answer returned.
  for (int type : {7, 8, 9, 10, 11, 13, 16, 17, 25, 255}) {
    NumFormat out;
    std::memset(&out, 0xAA, sizeof out);
    EXPECT_EQ(SetNfbyDataType(static_cast<uint8_t>(type), out), plat::IDOK);
    const std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(&out), reinterpret_cast<uint8_t*>(&out) + 8);
    EXPECT_EQ(bytes, std::vector<uint8_t>(8, 0xAA)) << type;
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"SetNfbyDataType|Error - incorrect data type|16"});
  }
}

TEST(DataTypes, SignedBcdCodecs) {
  EXPECT_EQ(BinToSBcd16_SignBit(-123), 0x8123);
  EXPECT_EQ(SBcd16ToBin_SignBit(0x8123), -123);
  EXPECT_EQ(BinToSBcd16_SignDigit(-123), 0xF123);
  EXPECT_EQ(SBcd16ToBin_SignDigit(0x0123), 123);
  EXPECT_EQ(SBcd16ToBin_SignDigit(0x5123), 123);  // top digit of a positive value ignored
  EXPECT_EQ(BinToSBcd32_SignDigit(-1234567), 0xF1234567u);
  EXPECT_EQ(SBcd32ToBin_SignDigit(0x31234567), 1234567);
  EXPECT_EQ(SBcd32ToBin_SignDigit(0xF1234567), -1234567);
  EXPECT_EQ(BinToSBcd32_SignBit(-79999999), 0xF9999999u);
  EXPECT_EQ(SBcd32ToBin_SignBit(0xF9999999), -79999999);
  EXPECT_EQ(SBcd16ToBin_SignBit(0x8000), 0);  // negative zero
  EXPECT_EQ(SBcd16ToBin_SignBit(0x00A5), 105);  // digits are not checked
  EXPECT_EQ(BinToSBcd16_SignBit(8000), 0x8000);  // not clamped: reads back negative
  EXPECT_EQ(BinToSBcd16_SignBit(-65536 - 12), 0x8012);  // magnitude modulo 65536
  EXPECT_EQ(BinToSBcd32_SignBit(INT32_MIN), 0xC7483648u);  // 2147483648: its low 8 digits
  uint8_t cell[4];
  std::memset(cell, 0xEE, sizeof cell);
  SBcdToBin_byDataType(cell, DT_SBCD16_SIGNBIT, 0x8001);
  EXPECT_EQ(cell[0], 0xFF);
  EXPECT_EQ(cell[1], 0xFF);
  EXPECT_EQ(cell[2], 0xEE);  // a 16-bit result
  SBcdToBin_byDataType(cell, 99, 0xF0000010);  // decoded as 23, 32 bits
  int32_t v;
  std::memcpy(&v, cell, 4);
  EXPECT_EQ(v, -10);
  for (int32_t x = -7999; x <= 7999; ++x) ASSERT_EQ(SBcd16ToBin_SignBit(BinToSBcd16_SignBit(x)), x);
  for (int32_t x = -999; x <= 999; ++x) ASSERT_EQ(SBcd16ToBin_SignDigit(BinToSBcd16_SignDigit(x)), x);
}

TEST(DataTypes, PlainBcdAndRawConversions) {
  EXPECT_EQ(BinToBcd16(12345), 0x2345);
  EXPECT_EQ(BinToBcd32(1234567890), 0x34567890u);
  EXPECT_EQ(Bcd32ToBin(0x99999999), 99999999u);
  EXPECT_EQ(Bcd16ToBin(0x00A5), 105u);
  struct Case {
    uint8_t type;
    uint32_t raw, expect;
  };
  const float f = 1234.9f, big = 1e20f, neg = -5.0f;
  uint32_t fb, bigb, negb, nanb = 0x7FC00000;
  std::memcpy(&fb, &f, 4);
  std::memcpy(&bigb, &big, 4);
  std::memcpy(&negb, &neg, 4);
  const Case cases[] = {
      {DT_INT16, 0xFFFF, 65535},         {DT_UINT16, 0x12345678, 0x5678}, {DT_UINT16_ALT, 0x12345678, 0x5678},
      {DT_BCD16, 0x1234, 1234},          {DT_BCD32, 0x12345678, 12345678}, {DT_FLOAT, fb, 1234},
      {DT_FLOAT, bigb, 0xFFFFFFFF},      {DT_FLOAT, negb, 0},             {DT_FLOAT, nanb, 0},
      {DT_SBCD16_SIGNBIT, 0x8001, 0xFFFFFFFF}, {DT_SBCD16_SIGNDIGIT, 0xF123, static_cast<uint32_t>(-123)},
      {DT_SBCD32_SIGNBIT, 0x80000002, static_cast<uint32_t>(-2)}, {DT_FLOAT16, 0x6400, 0x6400},
      {DT_UINT32, 0xDEADBEEF, 0xDEADBEEF}, {DT_STRING, 0xDEADBEEF, 0xDEADBEEF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RawToBin_byDataType(c.type, c.raw), c.expect) << int(c.type) << " " << std::hex << c.raw;
    EXPECT_EQ(ConvertToDisplayValue(c.type, c.raw), static_cast<uint16_t>(c.expect)) << int(c.type);
  }
}

TEST(DataTypes, PackedFloatVectors) {
  // KNX datapoint 9: 21.0 is the octets 0C 1A in memory order.
  const uint16_t knx = FloatToPacked16(21.0f);
  uint8_t octets[2];
  std::memcpy(octets, &knx, 2);
  EXPECT_EQ(octets[0], 0x0C);
  EXPECT_EQ(octets[1], 0x1A);
  EXPECT_EQ(Packed16ToFloat(knx), 21.0f);

  struct Case {
    float in;
    uint16_t raw;
  };
  auto pack = [](int m, int e) {
    const uint32_t u = static_cast<uint32_t>(m) & 0xFFF;
    return static_cast<uint16_t>(((u & 0xFF) << 8) | ((u >> 11) << 7) | (e << 3) | ((u >> 8) & 7));
  };
  const Case cases[] = {
      {0.0f, 0},
      {1.0f, 0x6400},
      {-1.0f, 0x9C87},
      {100000.0f, pack(1220, 13)},  // truncated at the first exponent that fits
      {-671088.64f, pack(-2048, 15)},
      {670761.0f, pack(2047, 15)},
      {670760.96f, pack(2046, 15)},  // x 100 in single precision is just below 2047 x 2^15
      {1e9f, pack(2047, 15)},  // clamped
      {-1e9f, pack(-2048, 15)},
      {20.5f, pack(1025, 1)},
      {20.47f, pack(2046, 0)},  // 20.469999...: the mantissa is truncated, not rounded
  };
  for (const Case& c : cases) EXPECT_EQ(FloatToPacked16(c.in), c.raw) << c.in;
  EXPECT_EQ(Packed16ToFloat(0x9C87), -1.0f);
  EXPECT_FLOAT_EQ(Packed16ToFloat(pack(1220, 13)), 99942.4f);
  EXPECT_EQ(FloatToPacked16(FloatFromBits(0x7FC00000)), 0);  // NaN packs as 0
}

TEST(DataTypes, PackedFloatAllRawValuesAgainstPython) {
  const std::vector<std::string> expect = RunOracle("packed", {});
  ASSERT_EQ(expect.size(), 65536u);
  int mismatches = 0;
  for (uint32_t raw = 0; raw < 65536; ++raw) {
    char got[16];
    std::snprintf(got, sizeof got, "%08x", FloatToBits(Packed16ToFloat(static_cast<uint16_t>(raw))));
    if (expect[raw] != got && ++mismatches < 10) ADD_FAILURE() << std::hex << raw << ": " << got << " vs " << expect[raw];
  }
  EXPECT_EQ(mismatches, 0);
  // Packing a decoded value loses at most one mantissa step (the mantissa is truncated).
  for (uint32_t raw = 0; raw < 65536; ++raw) {
    const float v = Packed16ToFloat(static_cast<uint16_t>(raw));
    const double step = 0.01 * (1 << ((raw >> 3) & 15));
    ASSERT_LE(std::fabs(double{Packed16ToFloat(FloatToPacked16(v))} - v), step * 1.001) << std::hex << raw;
  }
}

}  // namespace
