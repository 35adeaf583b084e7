/*
 * Checks the text helpers against tables of inputs and exact results: UTF-16 to and from UTF-8 and
 * Windows-1252, other code pages, case folding, and printf-style formatting into UTF-16. Broken
 * input has to give replacement characters and not an error, while an unsupported code page is
 * refused. The formatting tests also cover long results and a thread with another locale. Many
 * comparisons turn both sides into UTF-8 first.
 */
#include "platform/text.h"

#include <locale.h>

#include <cmath>
#include <gtest/gtest.h>

namespace {

TEST(TextConversion, Utf8RoundTripAndBrokenInput) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  // The number of U+FFFD matters: the overlong C0 AF gives one for each byte, while an encoded
  // surrogate or a value above the range gives one for the whole sequence. The stray-byte literal
  // is split before its b, which would otherwise be read as another hex digit.
  const Case cases[] = {
      {"", u""},
      {"abc", u"abc"},
      {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},                 // surrogate pair
      {"a\x80" "b", u"a\uFFFD" u"b"},                      // stray continuation byte
      {"\xC3", u"\uFFFD"},                                 // cut-off sequence
      {"\xE2\x82" "x", u"\uFFFD" u"x"},                    // cut-off, resumes at 'x'
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                       // overlong
      {"\xED\xA0\x80", u"\uFFFD"},                         // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD"},                     // above U+10FFFF
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plat::Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
  }
  EXPECT_EQ(plat::Utf16ToUtf8(u"\u00E9\u20AC\U0001F600"), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(plat::Utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");  // lone high
  EXPECT_EQ(plat::Utf16ToUtf8(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");         // lone low
}

TEST(TextConversion, Windows1252BothWays) {
  // Every byte converts and comes back unchanged.
  std::string all;
  // Byte 0 is left out, so byte b sits at index b - 1. The round trip includes bytes that
  // Windows-1252 leaves unassigned, so each of those needs a code unit of its own.
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::u16string wide = plat::AnsiToUtf16(all);
  ASSERT_EQ(wide.size(), all.size());
  EXPECT_EQ(plat::Utf16ToAnsi(wide), all);
  EXPECT_EQ(wide[0x80 - 1], u'\u20AC');
  EXPECT_EQ(wide[0x9F - 1], u'\u0178');
  EXPECT_EQ(wide[0xE9 - 1], u'\u00E9');
  EXPECT_EQ(plat::Utf16ToAnsi(u"a\u4E2D\U0001F600b"), "a??b");  // a pair is one character
  EXPECT_EQ(plat::Utf16ToAnsi(u"\u4E2D", '_'), "_");
}

TEST(TextConversion, CodePages) {
  struct Case {
    unsigned codePage;
    std::string bytes;
    std::u16string text;
  };
  const Case cases[] = {
      {936, "\xD6\xD0\xCE\xC4 QR", u"\u4E2D\u6587 QR"},
      {950, "\xA4\xA4\xA4\xE5", u"\u4E2D\u6587"},
      {936, "a\xD6", u"a\uFFFD"},                 // cut-off double-byte character
      {950, "\xFF\xFFz", u"\uFFFD\uFFFDz"},      // bytes Big5 does not assign
      {1252, "\x80", u"\u20AC"},
      {65001, "\xE2\x82\xAC", u"\u20AC"},
  };
  for (const Case& c : cases) {
    std::u16string out;
    ASSERT_TRUE(plat::MultiByteToUtf16(c.codePage, c.bytes, &out)) << c.codePage;
    EXPECT_EQ(plat::Utf16ToUtf8(out), plat::Utf16ToUtf8(c.text)) << c.codePage;
  }
  // An unsupported code page must leave the output alone, not clear it.
  std::u16string out = u"kept";
  EXPECT_FALSE(plat::MultiByteToUtf16(932, "x", &out));
  EXPECT_EQ(out, u"kept");
}

TEST(TextConversion, CaseFolding) {
  EXPECT_TRUE(plat::EqualsNoCase(u"SDMemory/LOG.csv", u"sdmemory/log.CSV"));
  // The pairs have no common distance: U+00C9 is 0x20 below its small letter, U+0100 only 1, and
  // U+0178 pairs with the lower U+00FF.
  EXPECT_TRUE(plat::EqualsNoCase(u"\u00C9T\u00C9 \u0100\u0139\u0178 \u0391\u0416\u0401", u"\u00E9t\u00E9 \u0101\u013A\u00FF \u03B1\u0436\u0451"));
  // These two are also 0x20 apart, so a rule that shifted the whole range of accented letters
  // would make them equal.
  EXPECT_FALSE(plat::EqualsNoCase(u"\u00D7", u"\u00F7"));  // multiplication and division signs
  EXPECT_FALSE(plat::EqualsNoCase(u"ab", u"abc"));
  EXPECT_EQ(plat::FoldCase(u'1'), u'1');
}

// Hands VFormatW a va_list built from real arguments, so that this entry is tested apart from
// FormatW.
std::u16string ThroughVa(const char16_t* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::u16string s = plat::VFormatW(fmt, ap);
  va_end(ap);
  return s;
}

TEST(FormatW, Conversions) {
  const char16_t* wide = u"Wide";
  const char* narrow = "n\xE9";  // Windows-1252 e-acute
  struct Case {
    std::u16string got, want;
  };
  // %hd cuts 70000 to 16 bits, 70000 - 65536 = 4464, and %hhu cuts 300 to 44. A negative * width
  // means left-justified, so -3 pads 1 on the right to three characters. Exact ties round to even:
  // 2.5 gives 2 and 1.25 gives 1.2. %s takes UTF-16, while %hs and %S take Windows-1252 bytes;
  // likewise byte 0x80 under %hc becomes the euro sign.
  const Case cases[] = {
      {plat::FormatW(u"plain"), u"plain"},
      {plat::FormatW(u"%d|%i|%5d|%-5d|%05d|%+d|% d", 42, -7, 42, 42, -42, 3, 3), u"42|-7|   42|42   |-0042|+3| 3"},
      {plat::FormatW(u"%.2d:%.2u:%02u", 5, 7u, 9u), u"05:07:09"},
      {plat::FormatW(u"%u %x %X %#x %o %08X", 4294967295u, 255u, 255u, 255u, 8u, 0xBEEFu), u"4294967295 ff FF 0xff 10 0000BEEF"},
      {plat::FormatW(u"%hd %hu %hhu", 70000, 70000u, 300u), u"4464 4464 44"},
      {plat::FormatW(u"%ld %lld %llu %zu", -5L, -9000000000LL, 18446744073709551615ULL, size_t{12}),
       u"-5 -9000000000 18446744073709551615 12"},
      {plat::FormatW(u"%*d|%-*d|%.*d", 4, 1, 4, 2, 3, 3), u"   1|2   |003"},
      {plat::FormatW(u"%*d", -3, 1), u"1  "},
      {plat::FormatW(u"%s|%ls|%6s|%-6s|%.2s", wide, wide, wide, wide, wide), u"Wide|Wide|  Wide|Wide  |Wi"},
      {plat::FormatW(u"%hs|%S|%.1hs", narrow, narrow, narrow), u"n\u00E9|n\u00E9|n"},
      {plat::FormatW(u"%s %hs", static_cast<const char16_t*>(nullptr), static_cast<const char*>(nullptr)), u"(null) (null)"},
      {plat::FormatW(u"%c%c%hc%3c", u'A', u'\u20AC', '\x80', u'z'), u"A\u20AC\u20AC  z"},
      {plat::FormatW(u"%f %.0f %.10f %13.11lf", 1.5, 2.5, 1.0 / 3, 3.14159265358979), u"1.500000 2 0.3333333333 3.14159265359"},
      {plat::FormatW(u"%e %.10e %E %g %G", 12345.678, 0.5, 1e-10, 0.0001, 1e20), u"1.234568e+04 5.0000000000e-01 1.000000E-10 0.0001 1E+20"},
      {plat::FormatW(u"%8.3f|%-8.2f|%+.1f", 3.14159, 2.0, 1.25), u"   3.142|2.00    |+1.2"},
      {plat::FormatW(u"%f %f", INFINITY, -INFINITY), u"inf -inf"},
      {plat::FormatW(u"100%% %d%%", 5), u"100% 5%"},
      {plat::FormatW(u"%w %q"), u"%w %q"},          // unknown conversions stay visible
      {plat::FormatW(u"%n", nullptr), u"%n"},       // never writes through a pointer
      {plat::FormatW(u"end %"), u"end %"},
      {plat::FormatW(u"end %-5"), u"end %-5"},
      {plat::FormatW(u"The queue #%d is full", 4), u"The queue #4 is full"},
      {plat::FormatW(u"Failed to load %s. (Error code = %d)", u"gfxrt.dll", 126), u"Failed to load gfxrt.dll. (Error code = 126)"},
      {ThroughVa(u"%d-%ls", 7, u"v"), u"7-v"},
  };
  int line = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(plat::Utf16ToUtf8(c.got), plat::Utf16ToUtf8(c.want)) << "case " << line;
    ++line;
  }
  EXPECT_EQ(plat::FormatW(u"%p", nullptr).empty(), false);
  EXPECT_EQ(plat::FormatW(nullptr), u"");
}

TEST(FormatW, NumbersIgnoreTheProcessLocale) {
  // A locale with a decimal comma, when the host has one; the "C" rules must hold regardless.
  const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "C.UTF-8"};
  // newlocale returns 0 for a locale the host lacks, so the loop takes the first that exists.
  // C.UTF-8, the last choice, has a decimal point.
  locale_t comma = static_cast<locale_t>(0);
  for (const char* n : names) {
    comma = newlocale(LC_ALL_MASK, n, static_cast<locale_t>(0));
    if (comma) break;
  }
  ASSERT_TRUE(comma);
  // Changes the locale of this thread only. It must be put back before freelocale, since a locale
  // still in use may not be freed.
  locale_t old = uselocale(comma);
  std::u16string s = plat::FormatW(u"%.2f", 1.25);
  uselocale(old);
  freelocale(comma);
  EXPECT_EQ(s, u"1.25");
}

TEST(FormatW, LongResults) {
  std::u16string big = plat::FormatW(u"%300d|%.200f", 1, 1.0);
  // 300 for the padded number, 1 for the bar, and 202 for "1." with 200 decimals. The number's
  // only digit is at index 299 and the bar at 300.
  EXPECT_EQ(big.size(), 300u + 1 + 202);
  EXPECT_EQ(big.substr(298, 3), u" 1|");
  std::u16string longText(5000, u'x');
  EXPECT_EQ(plat::FormatW(u"[%s]", longText.c_str()).size(), 5002u);
}

}  // namespace
