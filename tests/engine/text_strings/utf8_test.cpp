// UTF-8 and UTF-16 conversions: the system's vectors, random text against Python's encoders,
// and a bounded fuzz run over exactly sized buffers (ASan sees any read past the terminator).
#include <algorithm>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "engine/text/utf8.h"
#include "oracle.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Units = std::u16string;

Units ToUtf16(const Bytes& src, size_t capacity, uint32_t* result) {
  Units out(capacity, u'\xFFFF');
  *result = Utf8ToUtf16(src.data(), out.data(), capacity);
  const size_t end = out.find(u'\0');
  EXPECT_NE(end, Units::npos) << "output not terminated";
  return out.substr(0, end);
}

TEST(Utf, VectorsOfTheSystem) {
  struct Case {
    Bytes utf8;  // zero-terminated
    Units text;
    uint32_t result;
  };
  const Case cases[] = {
      {{0xE2, 0x82, 0xAC, 0x00}, u"\u20AC", 0},
      {{0xF0, 0x9F, 0x98, 0x80, 0x00}, u"\xD83D\xDE00", 0},
      {{0xF1, 0x80, 0x80, 0x80, 0x00}, u"\xD8C0\xDC00", 0},
      {{0xC3, 0x28, 0x00}, u"", kUtf8Malformed},
      // What came before a bad sequence stays, terminated.
      {{'A', 0xC3, 0x28, 0x00}, u"A", kUtf8Malformed},
      {{'A', 0xE2, 0x82, 0x00}, u"A", kUtf8Malformed},
      {{'A', 0x80, 0x00}, u"A", kUtf8Malformed},
      {{'A', 0xF8, 0x80, 0x80, 0x80, 0x80, 0x00}, u"A", kUtf8Malformed},
      // Overlong forms and surrogate code points pass as the system took them.
      {{0xC0, 0xAF, 0x00}, u"/", 0},
      {{0xED, 0xA0, 0x80, 0x00}, u"\xD800", 0},
  };
  for (const Case& c : cases) {
    uint32_t result = 0;
    const Units got = ToUtf16(c.utf8, 8, &result);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(got, c.text);
    const uint32_t len = Utf8ToUtf16Len(c.utf8.data());
    EXPECT_EQ(len, c.result ? c.result : 2 * static_cast<uint32_t>(c.text.size()));
  }
  const Bytes aEuro = {'A', 0xE2, 0x82, 0xAC, 0x00};
  EXPECT_EQ(Utf8ToUtf16Len(aEuro.data()), 4u);
  EXPECT_LT(static_cast<int32_t>(Utf8ToUtf16Len(Bytes{0xC3, 0x28, 0}.data())), 0);

  // A text that does not fit is cut after a whole character.
  uint32_t result = 1;
  EXPECT_EQ(ToUtf16({'A', 0xF0, 0x9F, 0x98, 0x80, 'B', 0}, 3, &result), u"A");
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(ToUtf16({'A', 0xF0, 0x9F, 0x98, 0x80, 'B', 0}, 4, &result), u"A\xD83D\xDE00");

  uint8_t out[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(Utf16ToUtf8(u"\xD83D\xDE00", out, sizeof out), 0u);
  EXPECT_EQ(Bytes(out, out + 5), (Bytes{0xF0, 0x9F, 0x98, 0x80, 0x00}));
  EXPECT_EQ(Utf16ToUtf8(u"x\xD83D\x0041", out, sizeof out), kUtf16LoneHigh);
  EXPECT_EQ(Bytes(out, out + 2), (Bytes{'x', 0}));
  EXPECT_EQ(Utf16ToUtf8Len(u"\xD83D\x0041"), kUtf16LoneHigh);
  EXPECT_EQ(Utf16ToUtf8Len(u"\xDC00"), 3u);  // a lone low surrogate is taken as it is

  uint8_t four[4];
  EXPECT_EQ(Utf32ToUtf8Char(0x1FFFFF, four), 4u);
  EXPECT_EQ(Utf32ToUtf8Char(0x200000, four), kUtfCodeTooLarge);
  char16_t pair[2];
  EXPECT_EQ(Utf32ToUtf16Char(0x200000, pair), kUtfCodeTooLarge);
  uint32_t cp = 0;
  EXPECT_EQ(Utf16DecodeChar(u"\xDBFF\xDFFF", &cp), 2u);
  EXPECT_EQ(cp, 0x10FFFFu);
  EXPECT_EQ(Utf8DecodeChar(Bytes{0xBF, 0x80, 0}.data(), &cp), kUtf8Malformed);
}

// Random valid text with characters of every size, astral ones included.
TEST(Utf, RandomTextAgreesWithPython) {
  std::mt19937 rng(16);
  std::vector<std::vector<uint32_t>> texts;
  std::vector<std::string> lines;
  for (int t = 0; t < 300; ++t) {
    std::vector<uint32_t> cps(rng() % 40);
    std::ostringstream line;
    for (uint32_t& cp : cps) {
      static constexpr uint32_t kFrom[] = {0x01, 0x80, 0x800, 0xE000, 0x10000};
      static constexpr uint32_t kTo[] = {0x7F, 0x7FF, 0xD7FF, 0xFFFF, 0x10FFFF};
      const unsigned r = rng() % 5;
      cp = kFrom[r] + rng() % (kTo[r] - kFrom[r] + 1);
      line << std::hex << cp << ' ';
    }
    texts.push_back(cps);
    lines.push_back(line.str() + "20");  // a blank keeps no line empty
    texts.back().push_back(0x20);
  }
  const std::vector<std::string> expected = RunStringsOracle("utf", lines);
  ASSERT_EQ(expected.size(), texts.size());
  for (size_t t = 0; t < texts.size(); ++t) {
    std::istringstream in(expected[t]);
    std::string utf8Hex, utf16Hex;
    in >> utf8Hex >> utf16Hex;
    Bytes utf8 = FromHex(utf8Hex);
    const Bytes le = FromHex(utf16Hex);
    Units utf16;
    for (size_t i = 0; i + 1 < le.size(); i += 2) utf16.push_back(static_cast<char16_t>(le[i] | (le[i + 1] << 8)));

    Bytes gotUtf8(utf8.size() + 1);
    EXPECT_EQ(Utf16ToUtf8(utf16.c_str(), gotUtf8.data(), gotUtf8.size()), 0u);
    EXPECT_EQ(Utf16ToUtf8Len(utf16.c_str()), utf8.size());
    utf8.push_back(0);
    EXPECT_EQ(gotUtf8, utf8) << expected[t];
    uint32_t result = 1;
    EXPECT_EQ(ToUtf16(utf8, utf16.size() + 1, &result), utf16) << expected[t];
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(Utf8ToUtf16Len(utf8.data()), 2 * utf16.size());

    // Character by character.
    size_t at8 = 0, at16 = 0;
    for (uint32_t cp : texts[t]) {
      uint8_t b[4];
      char16_t u[2];
      const uint32_t n8 = cp < 0x80 ? 1 : Utf32ToUtf8Char(cp, b);
      if (cp < 0x80) b[0] = static_cast<uint8_t>(cp);
      const uint32_t n16 = Utf32ToUtf16Char(cp, u);
      ASSERT_TRUE(n8 <= 4 && n16 <= 2);
      EXPECT_EQ(Bytes(b, b + n8), Bytes(utf8.begin() + at8, utf8.begin() + at8 + n8));
      EXPECT_EQ(Units(u, n16), utf16.substr(at16, n16));
      uint32_t back = 0;
      EXPECT_EQ(Utf16DecodeChar(utf16.c_str() + at16, &back), n16);
      EXPECT_EQ(back, cp);
      if (cp >= 0x80) {
        EXPECT_EQ(Utf8DecodeChar(utf8.data() + at8, &back), n8);
        EXPECT_EQ(back, cp);
      }
      at8 += n8;
      at16 += n16;
    }
  }
}

// Random bytes weighted towards lead and continuation bytes, each text in a buffer that ends
// with its terminator, and outputs exactly as large as the capacity given.
TEST(Utf, FuzzStaysInsideItsBuffersAndLengthsAgree) {
  std::mt19937 rng(1601);
  for (int iter = 0; iter < 20000; ++iter) {
    const size_t len = rng() % 24;
    Bytes src(len + 1);
    for (size_t i = 0; i < len; ++i) {
      const unsigned kind = rng() % 4;
      src[i] = kind == 0 ? 1 + rng() % 0x7F : kind == 1 ? 0x80 + rng() % 0x40 : 0xC0 + rng() % 0x40;
    }
    src[len] = 0;
    const uint32_t len16 = Utf8ToUtf16Len(src.data());
    // Every byte gives at most one unit, so len + 1 units hold any text of these bytes.
    std::vector<char16_t> full(len + 1, u'\xFFFF');
    const uint32_t whole = Utf8ToUtf16(src.data(), full.data(), full.size());
    ASSERT_TRUE(whole == 0 || whole == kUtf8Malformed);
    ASSERT_EQ(whole == kUtf8Malformed, len16 == kUtf8Malformed) << iter;
    size_t written = 0;  // units before the terminator the converter wrote
    if (whole == 0) {
      // Overlong forms may decode to a NUL unit, so the length names the terminator.
      written = len16 / 2;
      ASSERT_EQ(len16 % 2, 0u);
      ASSERT_LE(written, len);
      EXPECT_EQ(full[written], 0) << iter;
      for (size_t i = written + 1; i < full.size(); ++i) EXPECT_EQ(full[i], u'\xFFFF') << iter;
    } else {
      written = std::find(full.begin(), full.end(), u'\0') - full.begin();
      ASSERT_LT(written, full.size()) << "partial output not terminated";
    }
    // A smaller output is cut after a whole character: a terminated prefix of the full text.
    const size_t capacity = 1 + rng() % (len + 1);
    std::vector<char16_t> out(capacity, u'\xFFFF');
    const uint32_t cut = Utf8ToUtf16(src.data(), out.data(), capacity);
    EXPECT_TRUE(cut == whole || cut == 0);
    const size_t kept = std::find(out.begin(), out.end(), u'\0') - out.begin();
    ASSERT_LT(kept, capacity);
    if (whole == 0) {
      EXPECT_TRUE(std::equal(out.begin(), out.begin() + kept, full.begin()));
    }

    // The other direction over random units, lone surrogates included.
    std::vector<char16_t> u16(rng() % 12 + 1, u'\0');
    for (size_t i = 0; i + 1 < u16.size(); ++i) {
      const unsigned kind = rng() % 3;
      u16[i] = static_cast<char16_t>(kind == 0 ? 0xD800 + rng() % 0x800 : 1 + rng() % 0xFFFF);
    }
    const uint32_t len8 = Utf16ToUtf8Len(u16.data());
    Bytes utf8(3 * u16.size(), 0xEE);  // 3 bytes per unit at most, the terminator included
    const uint32_t r = Utf16ToUtf8(u16.data(), utf8.data(), utf8.size());
    ASSERT_EQ(r == kUtf16LoneHigh, len8 == kUtf16LoneHigh);
    if (r == 0) {
      EXPECT_EQ(utf8[len8], 0) << iter;
    }
  }
}

}  // namespace
