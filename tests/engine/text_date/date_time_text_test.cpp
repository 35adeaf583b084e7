/*
 * Checks the date and time text functions from both directions: packed BCD bytes written out as
 * text, and text read back into bytes. Expected values come from an outside oracle, from
 * hand-written tables and from round trips in which formatter and parser must agree. Time bytes
 * run second, minute, hour, tenth and date bytes day, month, year, so the lowest unit comes first
 * whatever order the text shows. The calendar is a global flag, so tests that need solar Hijri
 * hold a CalendarScope around each call, and its destructor restores Gregorian for the next case.
 */
#include "engine/text/date_time_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>

#include "date_oracle.h"
#include "engine/text/panel_time_bcd.h"

namespace {

// Reads the digits as hex so that the two characters become the two BCD nibbles: "59" gives 0x59,
// not 59.
uint8_t Hex(const std::string& s) { return static_cast<uint8_t>(std::stoul(s, nullptr, 16)); }

// The zeroed buffer makes the result an empty string when the format has no text, because the
// formatter then writes no terminator.
std::string TimeText(const uint8_t t[4], uint32_t fmt, uint32_t* len) {
  char16_t buf[DATE_TIME_TEXT_CAP] = {};
  *len = DateTimeText_byFormat(t, buf, fmt);
  return Narrow(buf);
}

std::string DateText(const uint8_t d[3], uint32_t fmt, uint32_t* len) {
  char16_t buf[DATE_TIME_TEXT_CAP] = {};
  *len = FormatDateText(fmt, d, buf);
  return Narrow(buf);
}

// Gregorian time and date texts of every format against Python's strftime.
TEST(DateTimeText, GregorianFormatsAgainstStrftime) {
  int times = 0, dates = 0;
  // Each line holds kind, format number, three BCD bytes, one extra number and the expected text;
  // the extra number is used only for times, as the tenths.
  for (const std::string& line : RunDateOracle("formats")) {
    std::istringstream in(line);
    std::string kind, b0, b1, b2, expected;
    unsigned fmt, extra;
    in >> kind >> fmt >> b0 >> b1 >> b2 >> extra;
    // Takes the whole rest of the line, since a text such as "12:05 AM" contains a blank that >>
    // would stop at.
    std::getline(in >> std::ws, expected);
    SCOPED_TRACE(line);
    uint32_t len = 0;
    if (kind == "T") {
      const uint8_t t[4] = {Hex(b0), Hex(b1), Hex(b2), uint8_t(extra)};
      EXPECT_EQ(TimeText(t, fmt, &len), expected);
      ++times;
    } else {
      const uint8_t d[3] = {Hex(b0), Hex(b1), Hex(b2)};
      EXPECT_EQ(DateText(d, fmt, &len), expected);
      EXPECT_EQ(DateTextLen(fmt), expected.size());
      ++dates;
    }
    EXPECT_EQ(len, expected.size());
  }
  // Exact totals catch an oracle that stops early, which the loop alone would accept. Nine time
  // formats and 21 date formats have a text, giving 90 and 315 lines.
  EXPECT_EQ(times, 9 * 10);
  EXPECT_EQ(dates, 15 * 21);
}

// The cases the system itself lists, the solar Hijri forms and the formats without text.
TEST(DateTimeText, FormatTable) {
  struct Case {
    uint8_t hijri;
    char kind;  // 'T' time, 'D' date
    uint32_t fmt;
    uint8_t b[4];
    const char* text;
  };
  // In Hijri mode the stored year still counts from 0 to 99, but 0 stands for 1378. Year 0x24 is
  // therefore 1378 + 24 = 1402 and prints as "02" in two digits, and 0x99 is 1477. A month byte
  // that names no month, such as 0x00, 0x13 or 0x0A, prints three blanks, so the text keeps its
  // length.
  const Case cases[] = {
      {0, 'T', 3, {0x00, 0x05, 0x00}, "12:05 AM"},
      {0, 'T', 3, {0x00, 0x05, 0x09}, "09:05 AM"},
      {0, 'T', 3, {0x00, 0x05, 0x12}, "12:05 PM"},
      {0, 'T', 3, {0x00, 0x05, 0x13}, "01:05 PM"},
      {0, 'T', 4, {0x59, 0x59, 0x23}, "11:59:59 PM"},
      {0, 'T', 5, {0x07, 0x30, 0x14, 3}, "14:30:07.3"},
      {0, 'T', 10, {0x07, 0x30, 0x14}, ""},
      {0, 'T', 200, {0x07, 0x30, 0x14}, ""},
      {0, 'D', 23, {0x05, 0x01, 0x24}, "05-JAN-24"},
      {1, 'D', 23, {0x05, 0x01, 0x24}, "05-JAN-02"},
      {0, 'D', 26, {0x31, 0x12, 0x99}, "2099/12/31"},
      {1, 'D', 26, {0x31, 0x12, 0x99}, "1477/12/31"},
      {1, 'D', 27, {0x01, 0x01, 0x00}, "1378-01-01"},
      {1, 'D', 0, {0x10, 0x05, 0x24}, "10/05/02"},
      {1, 'D', 8, {0x10, 0x05, 0x22}, "00-05-10"},
      {1, 'D', 9, {0x10, 0x05, 0x24}, "MAY10"},
      {0, 'D', 9, {0x10, 0x00, 0x24}, "   10"},
      {0, 'D', 9, {0x10, 0x13, 0x24}, "   10"},
      {0, 'D', 24, {0x10, 0x20, 0x24}, "   -10-24"},
      {0, 'D', 25, {0x10, 0x0A, 0x24}, "24-   -10"},
      {0, 'D', 16, {0x10, 0x05, 0x24}, ""},
      {0, 'D', 22, {0x10, 0x05, 0x24}, ""},
      {0, 'D', 28, {0x10, 0x05, 0x24}, ""},
      {0, 'D', 0xFFFFFFFF, {0x10, 0x05, 0x24}, ""},
  };
  for (const Case& c : cases) {
    CalendarScope calendar(c.hijri);
    SCOPED_TRACE(std::string(1, c.kind) + std::to_string(c.fmt) + " " + c.text);
    char16_t buf[DATE_TIME_TEXT_CAP];
    // The filler shows whether the formatter touched the buffer at all, which a zeroed buffer
    // could not.
    std::fill(std::begin(buf), std::end(buf), u'#');
    uint32_t len =
        c.kind == 'T' ? DateTimeText_byFormat(c.b, buf, c.fmt) : FormatDateText(c.fmt, c.b, buf);
    EXPECT_EQ(len, std::strlen(c.text));
    if (len == 0) {
      EXPECT_EQ(buf[0], u'#');  // nothing written, not even the terminator
    } else {
      EXPECT_EQ(Narrow(buf), c.text);
    }
  }
  for (uint32_t f = 16; f <= 22; ++f) EXPECT_EQ(DateFormatterTable[f], nullptr);
}

TEST(DateTimeText, Lengths) {
  // The index is the format number, and 0 means that the format has no text.
  const uint32_t time[] = {5, 8, 5, 8, 11, 10, 2, 2, 2, 0, 0};
  for (uint32_t f = 0; f < std::size(time); ++f) EXPECT_EQ(TimeTextLen(f), time[f]) << f;
  const uint32_t date[] = {8, 8, 8, 8, 8, 8, 8, 8, 8, 5, 5, 5,  5,  5, 5,
                           5, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9, 10, 10, 0};
  for (uint32_t f = 0; f < std::size(date); ++f) EXPECT_EQ(DateTextLen(f), date[f]) << f;
  EXPECT_EQ(DateTextLen(27), 10u);  // the text format 27 writes
}

TEST(DateTimeText, Parsers) {
  struct Case {
    uint8_t hijri;
    int fmt;  // -1 time without seconds, -2 time with seconds
    const char16_t* text;
    int ok;
    uint8_t b[3];
  };
  // A two-digit year field reads just two digits, so "31/12/2024" in format 0 yields year 0x20.
  // Four-digit years must lie in the calendar's own century: 2024 passes in Gregorian and 1402
  // fails, and the reverse holds in Hijri, where 1378 to 1477 are accepted. Two-digit Hijri years
  // wrap at 78: "78" becomes 0x00, "77" becomes 0x99 and "02" becomes 0x24.
  const Case cases[] = {
      {0, -2, u"23:59:59", 1, {0x59, 0x59, 0x23}},
      {0, -1, u"24:00", 1, {0x00, 0x00, 0x24}},
      {0, -1, u"12:34:56", 1, {0x00, 0x34, 0x12}},  // the rest is not looked at
      {0, -1, u"2a:00", 0, {}},
      {0, -1, u"12-00", 0, {}},
      {0, -1, u"12:60", 0, {}},
      {0, -1, u"32:00", 0, {}},
      {0, -2, u"12:00", 0, {}},
      {0, -2, u"12:00:60", 0, {}},
      {0, -2, u"12:00-00", 0, {}},
      {0, 0, u"31/12/24", 1, {0x31, 0x12, 0x24}},
      {0, 0, u"31/12/2024", 1, {0x31, 0x12, 0x20}},
      {0, 0, u"39/19/24", 1, {0x39, 0x19, 0x24}},  // digit ranges only
      {0, 0, u"41/12/24", 0, {}},
      {0, 0, u"31/22/24", 0, {}},
      {0, 0, u"31.12.24", 0, {}},
      {0, 0, u"31/12/2", 0, {}},
      {0, 0, u"31/12/x4", 0, {}},
      {0, 1, u"12/31/24", 1, {0x31, 0x12, 0x24}},
      {0, 5, u"24.12.31", 1, {0x31, 0x12, 0x24}},
      {0, 7, u"12-31-24", 1, {0x31, 0x12, 0x24}},
      {0, 26, u"2024/05/10", 1, {0x10, 0x05, 0x24}},
      {0, 27, u"2024-05-10", 1, {0x10, 0x05, 0x24}},
      {0, 26, u"2024-05-10", 0, {}},
      {0, 26, u"1402/05/10", 0, {}},
      {0, 26, u"2124/05/10", 0, {}},
      {0, 26, u"2024/05/1", 0, {}},
      {1, 26, u"1402/05/10", 1, {0x10, 0x05, 0x24}},
      {1, 27, u"1378-01-01", 1, {0x01, 0x01, 0x00}},
      {1, 27, u"1477-12-29", 1, {0x29, 0x12, 0x99}},
      {1, 26, u"1377/12/29", 0, {}},
      {1, 26, u"1478/01/01", 0, {}},
      {1, 26, u"14x2/05/10", 0, {}},
      {1, 26, u"2024/05/10", 0, {}},
      {1, 0, u"10/05/02", 1, {0x10, 0x05, 0x24}},
      {1, 0, u"01/01/78", 1, {0x01, 0x01, 0x00}},
      {1, 0, u"01/01/77", 1, {0x01, 0x01, 0x99}},
      {0, 9, u"MAY10", 0, {}},
      {0, 16, u"10/05/24", 0, {}},
      {0, 28, u"10/05/24", 0, {}},
  };
  for (const Case& c : cases) {
    CalendarScope calendar(c.hijri);
    SCOPED_TRACE(Narrow(c.text) + " fmt " + std::to_string(c.fmt));
    // A rejected text must leave the output alone, so the bytes start with a value that is not
    // valid BCD and are compared with it after a failure.
    uint8_t out[3] = {0xEE, 0xEE, 0xEE};
    int ok = c.fmt < 0 ? ParseTimeText(c.fmt == -2, c.text, out)
                       : ParseDateText(uint32_t(c.fmt), c.text, out);
    EXPECT_EQ(ok, c.ok);
    static const uint8_t untouched[3] = {0xEE, 0xEE, 0xEE};
    const uint8_t* want = c.ok ? c.b : untouched;
    EXPECT_EQ(out[0], want[0]);
    EXPECT_EQ(out[1], want[1]);
    EXPECT_EQ(out[2], want[2]);
  }
  for (uint32_t f = 0; f < DATE_FORMAT_COUNT; ++f)
    EXPECT_EQ(DateParserTable[f] != nullptr, f <= 8 || f == 26 || f == 27) << f;
}

// Every date of the 100 years, written and read back by every format that has a parser,
// in both calendars.
TEST(DateTimeText, FormatThenParseGivesTheDateBack) {
  for (uint8_t hijri : {0, 1}) {
    CalendarScope calendar(hijri);
    uint8_t date[3] = {0x01, 0x01, 0x00};
    // The years 2000 to 2099 contain 25 leap days, so 36500 + 25 = 36525 days; the Hijri walk
    // takes 36500 + 23 = 36523.
    const uint32_t total = hijri ? 365 * 100 + 23 : 36525;
    for (uint32_t day = 0; day < total; ++day) {
      for (uint32_t f = 0; f < DATE_FORMAT_COUNT; ++f) {
        if (DateParserTable[f] == nullptr) continue;
        char16_t buf[DATE_TIME_TEXT_CAP];
        uint32_t len = FormatDateText(f, date, buf);
        uint8_t back[3] = {};
        ASSERT_EQ(ParseDateText(f, {buf, len}, back), 1) << Narrow(buf);
        ASSERT_TRUE(back[0] == date[0] && back[1] == date[1] && back[2] == date[2])
            << Narrow(buf) << " fmt " << f << " calendar " << int(hijri);
      }
      AddBcdDays(date, 1);
    }
  }
  // The step of 37 shares no factor with 60, so the seconds run through all 60 values while only
  // 2336 times of the day are tried.
  for (uint32_t s = 0; s < 86400; s += 37) {
    const uint32_t t = SecondsToBcdTime(s);
    const uint8_t bcd[4] = {uint8_t(t), uint8_t(t >> 8), uint8_t(t >> 16), 0};
    char16_t buf[DATE_TIME_TEXT_CAP];
    for (uint32_t f : {TF_HH_MM, TF_HH_MM_SS}) {
      uint32_t len = DateTimeText_byFormat(bcd, buf, f);
      uint8_t back[3] = {0xEE, 0xEE, 0xEE};
      ASSERT_EQ(ParseTimeText(f != TF_HH_MM, {buf, len}, back), 1);
      // Without seconds in the text the parser must store 0 there; the 0xEE start value would
      // reveal a byte left unwritten.
      ASSERT_EQ(back[0], f == TF_HH_MM ? 0 : bcd[0]);
      ASSERT_EQ(back[1], bcd[1]);
      ASSERT_EQ(back[2], bcd[2]);
    }
  }
}

}  // namespace

namespace {

// Bounded fuzzing of every parser: well-formed texts with random damage (replaced units,
// cut short), in both calendars. An accepted text always writes back as itself.
TEST(DateTimeText, ParsersFuzz) {
  // The fixed seed repeats the same sequence on every run, so a failure can be reproduced.
  std::mt19937 rng(1502);
  const std::u16string_view alphabet = u"0123456789/.-: 1\u0660\uFFFF";
  int accepted = 0, rejected = 0;
  for (int i = 0; i < 100000; ++i) {
    CalendarScope calendar(static_cast<uint8_t>(i & 1));
    const int fmt = int(rng() % 31) - 2;  // -2, -1: time with and without seconds
    // Mostly in the digit ranges the parsers accept (second, minute, hour or day, month,
    // year), sometimes beyond them.
    const uint32_t a = rng() % 64, b = rng() % (fmt < 0 ? 64 : 20), c = rng() % 100;
    // Days reach 41 and minutes 63, slightly past what the parsers take, so some texts are refused
    // even without damage.
    const uint8_t seed[4] = {BinToBcdByte(fmt < 0 ? a : a % 42), BinToBcdByte(b),
                             BinToBcdByte(fmt < 0 ? c % 30 : c), 0};
    char16_t text[DATE_TIME_TEXT_CAP] = {};
    size_t n = fmt < 0 ? DateTimeText_byFormat(seed, text, fmt == -2 ? TF_HH_MM_SS : TF_HH_MM)
                       : FormatDateText(uint32_t(fmt), seed, text);
    // Formats without a text fall back to a slash date, which gives their missing parser something
    // non-empty to refuse.
    if (n == 0) n = FormatDateText(DF_YYYY_MM_DD_SLASH, seed, text);
    for (int damage = rng() % 3; damage > 0; --damage) {
      // One damage step in four first cuts the text, possibly to nothing, hence the n > 0 test
      // before the modulo below.
      if (rng() % 4 == 0) n = rng() % (n + 1);
      if (n > 0) text[rng() % n] = rng() % 8 ? alphabet[rng() % alphabet.size()] : char16_t(rng());
    }
    const std::u16string_view view(text, n);
    // The fourth byte stays 0 because the time formatter takes four bytes while the parser fills
    // three.
    uint8_t out[4] = {0, 0, 0, 0};
    char16_t back[DATE_TIME_TEXT_CAP];
    uint32_t len;
    if (fmt < 0) {
      if (!ParseTimeText(fmt == -2, view, out)) {
        ++rejected;
        continue;
      }
      len = DateTimeText_byFormat(out, back, fmt == -2 ? TF_HH_MM_SS : TF_HH_MM);
    } else {
      if (!ParseDateText(uint32_t(fmt), view, out)) {
        ++rejected;
        continue;
      }
      len = FormatDateText(uint32_t(fmt), out, back);
    }
    ++accepted;
    // A text cut shorter than its format must not be accepted, so the rewritten text can never be
    // longer than the input.
    ASSERT_LE(len, n);
    ASSERT_EQ(Narrow({back, len}), Narrow(view.substr(0, len))) << "fmt " << fmt;
  }
  // Both floors keep the test from passing emptily, for example if a parser refused everything and
  // the comparison above never ran.
  EXPECT_GT(accepted, 5000);
  EXPECT_GT(rejected, 5000);
}

}  // namespace
