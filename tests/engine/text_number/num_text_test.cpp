// Number to text: the layouts of the formatters, the dispatch of Num2Text and Num2Str,
// plain text by type, failures and output capacities.
#include "engine/text/num_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "oracle.h"
#include "util.h"

namespace {

// Keeps the tables short by fixing two members that the cases do not vary. For plain decimals the
// width counts the point: 5 digits with 2 after the point need a width of 6 and leave 3 integer
// digits.
NumFormat Fmt(uint8_t type, uint8_t kind, uint8_t total, uint8_t frac, uint8_t width, uint8_t integer) {
  return NumFormat{type, kind, 1, 0, total, frac, width, integer};
}

// The formatters take each value as a uint32_t, so a float travels as its bit pattern and not as a
// converted number.
uint32_t Bits(float f) { return FloatToBits(f); }

// Runs each case in three pad modes: 0 adds nothing, 1 fills with zeros and 2 with blanks. The
// sign stays in front of the filling and is not counted in the width, so -5 with two decimals and
// width 6 gives "-000.05", seven characters.
TEST(NumText, Num2TextInEveryPadMode) {
  struct Case {
    NumFormat fmt;  // padMode set per column
    uint32_t value;
    const char* text[3];  // padMode 0, 1, 2
  };
  // A number with too many digits loses its leading ones without an error: 12345 in three digits
  // shows "345", and 12345.678 in width 6 shows "345.68". Bits beyond the data type are dropped
  // first, so 0x107 as DT_UINT8 shows 7. The signed BCD types arrive here already as binary
  // numbers, so -7999 with one decimal shows "-799.9". The exponent layouts come out the same in
  // all three modes.
  const Case cases[] = {
      {Fmt(DT_UINT16, DK_UDEC16, 5, 2, 6, 3), 5, {"0.05", "000.05", "  0.05"}},
      {Fmt(DT_UINT16, DK_UDEC16, 4, 0, 4, 4), 0, {"0", "0000", "   0"}},
      {Fmt(DT_INT16, DK_SDEC16, 5, 2, 6, 3), 0xFFFB, {"-0.05", "-000.05", "-  0.05"}},
      {Fmt(DT_UINT16, DK_UDEC16, 3, 0, 3, 3), 12345, {"345", "345", "345"}},
      {Fmt(DT_UINT16, DK_UDEC16, 2, 2, 3, 0), 50, {".50", ".50", ".50"}},
      {Fmt(DT_BCD16, DK_UDEC16, 4, 1, 5, 3), 0x1234, {"123.4", "123.4", "123.4"}},
      {Fmt(DT_BCD16, DK_UDEC16, 4, 0, 4, 4), 0x00A5, {":5", "00:5", "  :5"}},  // nibble 10 shows ':'
      {Fmt(DT_UINT16, DK_HEX16, 4, 0, 4, 4), 0x00AB, {"AB", "00AB", "  AB"}},
      {Fmt(DT_UINT32, DK_HEX32, 8, 0, 8, 8), 0xDEADBEEF, {"DEADBEEF", "DEADBEEF", "DEADBEEF"}},
      {Fmt(DT_UINT16, DK_OCT16, 6, 0, 6, 6), 0xFFFF, {"177777", "177777", "177777"}},
      {Fmt(DT_UINT32, DK_OCT32, 11, 0, 11, 11), 8, {"10", "00000000010", "         10"}},
      {Fmt(DT_UINT16, DK_BIN16, 8, 4, 9, 8), 0x5C, {"0101.1100", "0101.1100", "0101.1100"}},
      {Fmt(DT_UINT8, DK_BIN8, 8, 0, 8, 8), 0x15C, {"1011100", "01011100", " 1011100"}},
      {Fmt(DT_UINT16, DK_MASKED, 4, 1, 5, 3), 1234, {"*****", "*****", "*****"}},
      {Fmt(DT_INT32, DK_SDEC32, 10, 0, 10, 10), 0x80000000, {"-2147483648", "-2147483648", "-2147483648"}},
      {Fmt(DT_INT32, DK_DEC_BY_TYPE, 10, 0, 10, 10), static_cast<uint32_t>(-42), {"-42", "-0000000042", "-        42"}},
      {Fmt(DT_INT8, DK_SDEC8, 3, 0, 3, 3), 0x80, {"-128", "-128", "-128"}},
      {Fmt(DT_UINT8, DK_UDEC8, 5, 0, 5, 5), 0x107, {"7", "00007", "    7"}},  // more digits than the type has
      {Fmt(DT_UINT8_ALT, DK_HEX8, 2, 0, 2, 2), 0x1F, {"1F", "1F", "1F"}},
      {Fmt(DT_SBCD16_SIGNBIT, DK_SDEC16, 4, 1, 5, 3), static_cast<uint32_t>(-7999), {"-799.9", "-799.9", "-799.9"}},
      {Fmt(DT_SBCD32_SIGNDIGIT, DK_SDEC32, 7, 0, 7, 7), static_cast<uint32_t>(-12), {"-12", "-0000012", "-     12"}},
      // Display kinds 14/15: DT_UINT16 in 16 bits, its alternate 14 in 32 bits.
      {Fmt(DT_UINT16, DK_DEC_BY_TYPE, 10, 0, 10, 10), 0x12345, {"9029", "0000009029", "      9029"}},
      {Fmt(DT_UINT16_ALT, DK_DEC_BY_TYPE, 10, 0, 10, 10), 0x12345, {"74565", "0000074565", "     74565"}},
      {Fmt(DT_FLOAT, DK_FLOAT_FIXED, 5, 2, 6, 4), Bits(12345.678f), {"345.68", "345.68", "345.68"}},
      {Fmt(DT_FLOAT, DK_FLOAT_FIXED, 5, 2, 6, 4), Bits(-3.14159f), {"-3.14", "-003.14", "-  3.14"}},
      {Fmt(DT_FLOAT, DK_SDEC32, 10, 2, 11, 8), Bits(1500.0f), {"1.50e+03", "1.50e+03", "1.50e+03"}},
      {NumFormatDefaults[6], Bits(-0.5f), {"-5.000e-01", "-5.000e-01", "-5.000e-01"}},
      {NumFormatDefaults[13], 0x6400, {"1.00", "000001.00", "     1.00"}},
  };
  for (const Case& c : cases) {
    for (uint8_t pad = 0; pad < 3; ++pad) {
      NumFormat f = c.fmt;
      f.padMode = pad;
      // Taken after padMode is set, so the comparison below sees only changes made by the call.
      const NumFormat before = f;
      CountedTextBuf<40> buf;
      const int n = Num2Text(c.value, &f, buf);
      EXPECT_EQ(Narrow(buf.view()), c.text[pad]) << "type " << int(f.dataType) << " kind " << int(f.displayKind)
                                                  << " pad " << int(pad);
      EXPECT_EQ(n, buf.count());
      // Cell 0 holds the count and the text starts at cell 1, which puts the terminator at count +
      // 1.
      EXPECT_EQ(buf.cells[buf.count() + 1], 0);
      EXPECT_EQ(std::memcmp(&f, &before, sizeof f), 0);  // the caller's record is left alone
    }
  }
  // Asked once after the loop: none of the cases may have raised a message box.
  EXPECT_TRUE(TakeBoxes().empty());
}

// Num2Str, unlike Num2Text, lets integers keep digits that exceed the format, and it adds no
// filling. Only the position of the point is taken over, so 5 with two decimals still shows
// "0.05".
TEST(NumText, Num2StrShowsAllDigits) {
  struct Case {
    NumFormat fmt;
    uint32_t value;
    // Says how the BCD types are read: with 0 the value 0x1234 is taken as nibbles, with 1 the
    // value 1234 is taken as a binary number, and both show "1234".
    uint8_t bcdIsBinary;
    const char* text;
  };
  // Three digits and zero filling against the five-digit value 12345 shows that neither setting
  // has an effect here.
  NumFormat padded = Fmt(DT_UINT16, DK_UDEC16, 3, 0, 3, 3);
  padded.padMode = 1;
  // -98765.25 lies exactly between two results with one decimal and goes to the even digit,
  // "-98765.2"; its width of 4 does not cut it, whereas DK_FLOAT16 keeps only the last 9
  // characters of "1234567.50". The binary display kinds give an empty text and no box.
  const Case cases[] = {
      {padded, 12345, 0, "12345"},
      {Fmt(DT_UINT16, DK_UDEC16, 5, 2, 6, 3), 5, 0, "0.05"},
      {Fmt(DT_UINT32, DK_HEX32, 2, 0, 2, 2), 0xABCDEF, 0, "ABCDEF"},
      {Fmt(DT_BCD16, DK_UDEC16, 2, 0, 2, 2), 0x1234, 0, "1234"},
      {Fmt(DT_BCD16, DK_UDEC16, 2, 0, 2, 2), 1234, 1, "1234"},
      {Fmt(DT_BCD32, DK_UDEC32, 2, 0, 2, 2), 12345678, 1, "12345678"},
      {Fmt(DT_INT16, DK_SDEC16, 2, 0, 2, 2), 0xFFFF, 0, "-1"},
      {Fmt(DT_SBCD16_SIGNBIT, DK_SDEC16, 1, 0, 1, 1), static_cast<uint32_t>(-5), 0, "-5"},
      {Fmt(DT_FLOAT16, DK_FLOAT16, 8, 2, 9, 6), Bits(12345.5f), 0, "12345.50"},
      {Fmt(DT_FLOAT16, DK_FLOAT16, 8, 2, 9, 6), Bits(1234567.5f), 0, "234567.50"},  // cut to the width
      {Fmt(DT_FLOAT, DK_FLOAT_FIXED, 3, 1, 4, 2), Bits(-98765.25f), 0, "-98765.2"},
      {Fmt(DT_UINT16, DK_MASKED, 4, 0, 4, 4), 7, 0, "****"},
      {Fmt(DT_UINT16, DK_BIN16, 16, 0, 16, 16), 7, 0, ""},
      {Fmt(DT_UINT8, DK_BIN8, 8, 0, 8, 8), 7, 0, ""},
  };
  for (const Case& c : cases) {
    CountedTextBuf<40> buf;
    Num2Str(c.value, c.fmt, buf, c.bcdIsBinary);
    EXPECT_EQ(Narrow(buf.view()), c.text) << "type " << int(c.fmt.dataType);
  }
  EXPECT_TRUE(TakeBoxes().empty());
}

// No format is involved, only the type and the raw bits: 0x12345678 as DT_UINT16 is 0x5678, shown
// as 22136. Signed BCD is decoded here from its raw form, by the top bit in 0x8123 (-123) or by
// the top digit F in 0xF0000042 (-42). Floats get six decimals.
TEST(NumText, PlainTextByDataType) {
  struct Case {
    uint8_t type;
    uint32_t value;
    const char* text;
  };
  const Case cases[] = {
      {DT_UINT16, 0x12345678, "22136"}, {DT_UINT32_ALT, 0xFFFFFFFF, "4294967295"}, {DT_INT16, 0xFFFF, "-1"},
      {DT_INT32, 0x80000000, "-2147483648"}, {DT_INT8, 0xFF, "-1"}, {DT_UINT8, 0x1FF, "255"},
      {DT_BCD16, 0x1234, "1234"}, {DT_BCD32, 0x99999999, "99999999"}, {DT_SBCD16_SIGNBIT, 0x8123, "-123"},
      {DT_SBCD32_SIGNDIGIT, 0xF0000042, "-42"}, {DT_FLOAT, Bits(1.5f), "1.500000"},
      {DT_FLOAT16, Bits(2.25f), "2.250000"},
      {DT_FLOAT, Bits(-FLT_MAX), "-340282346638528859811704183484516925440.000000"},
  };
  for (const Case& c : cases) {
    char16_t out[64];
    // The returned length leaves out the terminator, which is why out[n] has to be 0. The longest
    // case, -FLT_MAX, needs 47 characters.
    const uint32_t n = Num2Str_byDataType(c.type, c.value, out, 64);
    EXPECT_EQ(Narrow(std::u16string_view(out, n)), c.text);
    EXPECT_EQ(out[n], 0);
  }
}

TEST(NumText, FailuresShowOneBoxAndWriteNothing) {
  struct Case {
    const char* what;
    // Wrapping each call lets formatters with different parameters share one loop. Num2Text takes
    // its format by address, so those lambdas keep a local copy.
    std::function<int(CountedText)> call;
    // The first part names the function that noticed the mismatch, which need not be the one
    // called: Num2Text with a signed type and an unsigned kind is reported by SBin2DecimalText.
    const char* box;  // nullptr: no box
  };
  const Case cases[] = {
      {"signed type, unsigned kind", [](CountedText t) { NumFormat f = Fmt(DT_INT16, DK_UDEC16, 5, 0, 5, 5); return Num2Text(1, &f, t); },
       "SBin2DecimalText|Error - incorrect data type|16"},
      {"UBin2DecimalText kind", [](CountedText t) { return UBin2DecimalText(1, Fmt(0, DK_SDEC16, 5, 0, 5, 5), t); },
       "UBin2DecimalText|Error - incorrect data type|16"},
      {"Bcd2DecimalText type", [](CountedText t) { return Bcd2DecimalText(1, Fmt(DT_UINT16, 0, 5, 0, 5, 5), t); },
       "Bcd2DecimalText|Error - incorrect data type|16"},
      {"UBin2HexText kind", [](CountedText t) { return UBin2HexText(1, Fmt(0, DK_UDEC16, 4, 0, 4, 4), t); },
       "UBin2HexText|Error - incorrect display type|16"},
      {"UBin2OctText kind", [](CountedText t) { return UBin2OctText(1, Fmt(0, DK_HEX16, 6, 0, 6, 6), t); },
       "UBin2OctText|Error - incorrect display type|16"},
      {"Num2Str type 9", [](CountedText t) { return Num2Str(1, Fmt(9, 0, 5, 0, 5, 5), t, 0); },
       "Num2Str|Error - incorrect data type|16"},
      {"Num2Text type 7", [](CountedText t) { NumFormat f = Fmt(DT_STRING, 0, 5, 0, 5, 5); return Num2Text(1, &f, t); },
       nullptr},
      {"Num2Text unsigned with kind 20", [](CountedText t) { NumFormat f = Fmt(DT_UINT16, DK_BIN8, 8, 0, 8, 8); return Num2Text(1, &f, t); },
       nullptr},
      {"Num2Str unsigned with kind 14", [](CountedText t) { return Num2Str(1, Fmt(DT_UINT16, DK_DEC_BY_TYPE, 5, 0, 5, 5), t, 0); },
       nullptr},
  };
  for (const Case& c : cases) {
    SentinelCells<32> cells;
    // A capacity of 30 plus the count cell and the terminator fills the 32 cells exactly.
    EXPECT_EQ(c.call(CountedText{cells.cells, 30}), -1) << c.what;
    EXPECT_TRUE(cells.Untouched()) << c.what;
    // Read once into a variable and checked in both branches. Expecting exactly one box per case
    // works only if the boxes of earlier cases are no longer listed.
    const std::vector<std::string> boxes = TakeBoxes();
    if (c.box) {
      EXPECT_EQ(boxes, std::vector<std::string>{c.box}) << c.what;
    } else {
      EXPECT_TRUE(boxes.empty()) << c.what;
    }
  }
  SentinelCells<32> plain;
  // The plain form reports failure as length 0, not -1, because its result is an unsigned
  // character count. It must also leave out the terminator then.
  EXPECT_EQ(Num2Str_byDataType(9, 1, plain.cells, 32), 0u);
  EXPECT_TRUE(plain.Untouched());
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"Num2Str_byDataType|Error - incorrect data type|16"});
}

TEST(NumText, OutputsNeverPassTheirCapacity) {
  // A project width of 255 into a 10-unit text; the largest float in "%f" into 8 cells.
  NumFormat wide = Fmt(DT_UINT32, DK_UDEC32, 255, 0, 255, 255);
  wide.padMode = 1;
  NumFormat wideFloat = Fmt(DT_FLOAT, DK_FLOAT_FIXED, 255, 10, 255, 244);
  wideFloat.padMode = 2;
  // Both formats get the same 32 bits. The integer format reads them as 2139095039, at the far end
  // of 255 zero-filled places, and the float format reads them as FLT_MAX. Either layout is far
  // longer than the room given.
  for (const NumFormat& f : {wide, wideFloat}) {
    SentinelCells<40> cells;
    EXPECT_EQ(Num2Text(Bits(FLT_MAX), &f, CountedText{cells.cells, 10}), 10);
    EXPECT_EQ(cells.cells[0], 10);
    EXPECT_EQ(cells.cells[11], 0);
    // Cell 0 is the count, cells 1 to 10 the text and cell 11 the terminator, so the first cell
    // that must stay untouched is 12.
    for (int i = 12; i < 40; ++i) ASSERT_EQ(cells.cells[i], kSentinel) << i;
  }
  CountedTextBuf<300> big;  // the whole layout when there is room
  EXPECT_EQ(Num2Text(7, &wide, big), 255);
  EXPECT_EQ(Narrow(big.view()), std::string(254, '0') + "7");
  SentinelCells<20> plain;
  // This capacity includes the terminator, so 8 cells hold 7 characters, while a CountedText of 10
  // above holds 10. The front of the text is kept, not its end.
  EXPECT_EQ(Num2Str_byDataType(DT_FLOAT, Bits(FLT_MAX), plain.cells, 8), 7u);
  EXPECT_EQ(Narrow(std::u16string_view(plain.cells, 7)), "3402823");
  EXPECT_EQ(plain.cells[7], 0);
  EXPECT_EQ(plain.cells[8], kSentinel);
}

TEST(NumText, RandomFloatsAgainstPython) {
  std::mt19937 rng(20261221);
  std::vector<uint32_t> values;
  std::vector<NumFormat> formats;
  std::vector<std::string> fixedIn, expIn;
  for (int i = 0; i < 3000; ++i) {
    float v;
    // Random bit patterns spread over the whole exponent range and rarely hit everyday sizes, so
    // two thirds of the values are drawn from ordinary ranges.
    switch (i % 3) {
      case 0: v = FloatFromBits(rng()); break;  // any pattern, every exponent
      case 1: v = std::uniform_real_distribution<float>(-100000.0f, 100000.0f)(rng); break;
      default: v = std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng); break;
    }
    // Infinities and NaNs turn up among the random patterns and are replaced, so the comparison
    // with Python covers finite values only.
    if (!std::isfinite(v)) v = 0.5f;
    NumFormat f = Fmt(DT_FLOAT, DK_FLOAT_FIXED, 10, static_cast<uint8_t>(rng() % 13),
                      static_cast<uint8_t>(1 + rng() % 40), 7);
    f.padMode = static_cast<uint8_t>(rng() % 3);
    values.push_back(Bits(v));
    formats.push_back(f);
    char line[64];
    // The value goes to Python as its eight hex digits, so both sides start from identical bits
    // and no decimal rounding can slip in between.
    std::snprintf(line, sizeof line, "%08x %d %d %d", Bits(v), f.fractionDigits, f.width, f.padMode);
    fixedIn.push_back(line);
    expIn.push_back(line);
  }
  const std::vector<std::string> fixedOut = RunOracle("fixed", fixedIn), expOut = RunOracle("exp", expIn);
  ASSERT_EQ(fixedOut.size(), values.size());
  ASSERT_EQ(expOut.size(), values.size());
  int bad = 0;
  // Stops after about ten mismatches, so a broken formatter does not flood the log with thousands
  // of lines.
  for (size_t i = 0; i < values.size() && bad < 10; ++i) {
    // Even FLT_MAX with a sign, 39 digits, the point and 12 decimals is 53 characters, so the
    // buffer size does not cut a text and distort the comparison.
    CountedTextBuf<64> a, b;
    Float2DecimalText(values[i], formats[i], a);
    Float2ExpText(values[i], formats[i], b);
    if (Narrow(a.view()) != fixedOut[i]) ++bad, ADD_FAILURE() << fixedIn[i] << ": " << Narrow(a.view()) << " vs " << fixedOut[i];
    if (Narrow(b.view()) != expOut[i]) ++bad, ADD_FAILURE() << expIn[i] << ": " << Narrow(b.view()) << " vs " << expOut[i];
  }
}

}  // namespace
