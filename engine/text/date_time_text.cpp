#include "engine/text/date_time_text.h"

#include <utility>

#include "engine/text/panel_time.h"
#include "engine/text/panel_time_bcd.h"
#include "engine/text/panel_time_clock.h"

namespace {

// Layouts, one character per field: H hour, I 12-hour hour, M minute, S second, p "AM"/"PM",
// t tenth digit; d day, m month, y two-digit year, Y four-digit year, b month name. Every
// other character stands for itself.
constexpr std::array<std::u16string_view, TIME_FORMAT_COUNT> kTimeLayouts = {
    u"H:M", u"H:M:S", u"M:S", u"I:M p", u"I:M:S p", u"H:M:S.t", u"H", u"M", u"S", u"S"};

constexpr std::array<std::u16string_view, DATE_FORMAT_COUNT> kDateLayouts = {
    u"d/m/y", u"m/d/y", u"y/m/d", u"d.m.y", u"m.d.y", u"y.m.d", u"d-m-y", u"m-d-y", u"y-m-d", u"bd",
    u"d/m",   u"m/d",   u"d.m",   u"m.d",   u"d-m",   u"m-d",   u"",      u"",      u"",      u"",
    u"",      u"",      u"",      u"d-b-y", u"b-d-y", u"y-b-d", u"Y/m/d", u"Y-m-d"};

constexpr bool HasDateParser(uint32_t fmt) { return fmt <= 8 || fmt == 26 || fmt == 27; }

// The solar Hijri year shown for a BCD year byte.
constexpr uint32_t kHijriYearBase = 1378;

constexpr uint32_t FieldWidth(char16_t c) {
  switch (c) {
    case u'H':
    case u'I':
    case u'M':
    case u'S':
    case u'p':
    case u'd':
    case u'm':
    case u'y':
      return 2;
    case u'b':
      return 3;
    case u'Y':
      return 4;
    default:
      return 1;
  }
}

constexpr uint32_t TextLength(std::u16string_view layout) {
  uint32_t n = 0;
  for (char16_t c : layout) n += FieldWidth(c);
  return n;
}

char16_t* PutNibbles(char16_t* out, uint8_t b) {
  *out++ = static_cast<char16_t>(u'0' + (b >> 4));
  *out++ = static_cast<char16_t>(u'0' + (b & 0x0F));
  return out;
}

char16_t* PutDecimal(char16_t* out, uint32_t v, int digits) {
  for (int i = digits - 1; i >= 0; --i) {
    out[i] = static_cast<char16_t>(u'0' + v % 10);
    v /= 10;
  }
  return out + digits;
}

// Month bytes 01..09 and 10..12 have names; any other byte shows entry 0 (three blanks).
std::u16string_view MonthName(uint8_t bcdMonth) {
  uint32_t m = (bcdMonth & 0x0F) <= 9 ? BcdByteToBin(bcdMonth) : 0;
  if (m > 12) m = 0;
  return MonthNames.substr(3 * m, 3);
}

char16_t* PutHour12(char16_t* out, uint8_t bcdHour) {
  uint32_t h = BcdByteToBin(bcdHour);
  if (h >= 12) return PutDecimal(out, h == 12 ? 12 : h - 12, 2);
  if (h == 0) return PutDecimal(out, 12, 2);
  return PutNibbles(out, bcdHour);
}

uint32_t FormatTime(std::u16string_view layout, const uint8_t* t, char16_t* out) {
  char16_t* p = out;
  for (char16_t c : layout) {
    switch (c) {
      case u'H':
        p = PutNibbles(p, t[2]);
        break;
      case u'I':
        p = PutHour12(p, t[2]);
        break;
      case u'M':
        p = PutNibbles(p, t[1]);
        break;
      case u'S':
        p = PutNibbles(p, t[0]);
        break;
      case u'p':
        *p++ = BcdByteToBin(t[2]) >= 12 ? u'P' : u'A';
        *p++ = u'M';
        break;
      case u't':
        *p++ = static_cast<char16_t>(u'0' + t[3]);
        break;
      default:
        *p++ = c;
        break;
    }
  }
  *p = 0;
  return static_cast<uint32_t>(p - out);
}

uint32_t FormatDate(std::u16string_view layout, const uint8_t* d, char16_t* out) {
  const bool hijri = GetCalendarFlag() != 0;
  const uint32_t hijriYear = BcdByteToBin(d[2]) + kHijriYearBase;
  char16_t* p = out;
  for (char16_t c : layout) {
    switch (c) {
      case u'd':
        p = PutNibbles(p, d[0]);
        break;
      case u'm':
        p = PutNibbles(p, d[1]);
        break;
      case u'y':
        p = hijri ? PutDecimal(p, hijriYear % 100, 2) : PutNibbles(p, d[2]);
        break;
      case u'Y':
        if (hijri) {
          p = PutDecimal(p, hijriYear, 4);
        } else {
          *p++ = u'2';
          *p++ = u'0';
          p = PutNibbles(p, d[2]);
        }
        break;
      case u'b':
        for (char16_t n : MonthName(d[1])) *p++ = n;
        break;
      default:
        *p++ = c;
        break;
    }
  }
  *p = 0;
  return static_cast<uint32_t>(p - out);
}

bool IsDigit(char16_t c, char16_t highest = u'9') { return c >= u'0' && c <= highest; }

// Two digits at text[pos], the tens digit at most `tensMax`, as one BCD byte.
bool ReadBcdPair(std::u16string_view text, uint32_t pos, char16_t tensMax, uint8_t* out) {
  if (!IsDigit(text[pos], tensMax) || !IsDigit(text[pos + 1])) return false;
  *out = static_cast<uint8_t>((text[pos] - u'0') << 4 | (text[pos + 1] - u'0'));
  return true;
}

// Fields of a text by its layout into out[0..2] (second, minute, hour or day, month, year).
// Only digit ranges are checked; the callers validate the values. Under the calendar flag
// the year is read back as the inverse of what the formatters write.
bool ParseByLayout(std::u16string_view layout, std::u16string_view text, uint8_t out[3]) {
  if (text.size() < TextLength(layout)) return false;
  const bool hijri = GetCalendarFlag() != 0;
  uint8_t f[3] = {0, 0, 0};
  uint32_t pos = 0;
  for (char16_t c : layout) {
    bool ok = true;
    switch (c) {
      case u'S':
        ok = ReadBcdPair(text, pos, u'5', &f[0]);
        break;
      case u'M':
        ok = ReadBcdPair(text, pos, u'5', &f[1]);
        break;
      case u'H':
        ok = ReadBcdPair(text, pos, u'2', &f[2]);
        break;
      case u'd':
        ok = ReadBcdPair(text, pos, u'3', &f[0]);
        break;
      case u'm':
        ok = ReadBcdPair(text, pos, u'1', &f[1]);
        break;
      case u'y':
        ok = ReadBcdPair(text, pos, u'9', &f[2]);
        // Shown as (year + 1378) mod 100.
        if (ok && hijri)
          f[2] = BinToBcdByte((BcdByteToBin(f[2]) + 100 - kHijriYearBase % 100) % 100);
        break;
      case u'Y':
        if (!hijri) {
          ok =
              text[pos] == u'2' && text[pos + 1] == u'0' && ReadBcdPair(text, pos + 2, u'9', &f[2]);
        } else {
          uint32_t year = 0;
          for (uint32_t i = 0; i < 4 && ok; ++i) {
            ok = IsDigit(text[pos + i]);
            year = year * 10 + (text[pos + i] - u'0');
          }
          ok = ok && year >= kHijriYearBase && year <= kHijriYearBase + 99;
          if (ok) f[2] = BinToBcdByte(year - kHijriYearBase);
        }
        break;
      default:
        ok = text[pos] == c;
        break;
    }
    if (!ok) return false;
    pos += FieldWidth(c);
  }
  out[0] = f[0];
  out[1] = f[1];
  out[2] = f[2];
  return true;
}

template <uint32_t Id>
uint32_t FormatDateId(const uint8_t bcdDate[3], char16_t* out) {
  return FormatDate(kDateLayouts[Id], bcdDate, out);
}

template <uint32_t Id>
int ParseDateId(std::u16string_view text, uint8_t bcdDate[3]) {
  return ParseByLayout(kDateLayouts[Id], text, bcdDate) ? 1 : 0;
}

template <uint32_t... Id>
constexpr std::array<DateFormatter, DATE_FORMAT_COUNT> MakeFormatters(
    std::integer_sequence<uint32_t, Id...>) {
  return {(kDateLayouts[Id].empty() ? nullptr : &FormatDateId<Id>)...};
}

template <uint32_t... Id>
constexpr std::array<DateParser, DATE_FORMAT_COUNT> MakeParsers(
    std::integer_sequence<uint32_t, Id...>) {
  return {(HasDateParser(Id) ? &ParseDateId<Id> : nullptr)...};
}

char16_t* WriteStamp(char16_t* out, uint32_t mode, uint8_t yy, uint8_t mm, uint8_t dd,
                     const uint8_t bcdTime[3]) {
  if (mode > 3) return out;
  *out++ = u'_';
  out = PutNibbles(out, yy);
  out = PutNibbles(out, mm);
  out = PutNibbles(out, dd);
  if (mode == 3) return out;
  *out++ = u'_';
  out = PutNibbles(out, bcdTime[2]);
  if (mode <= 1) out = PutNibbles(out, bcdTime[1]);
  if (mode == 0) out = PutNibbles(out, bcdTime[0]);
  return out;
}

}  // namespace

const std::array<DateFormatter, DATE_FORMAT_COUNT> DateFormatterTable =
    MakeFormatters(std::make_integer_sequence<uint32_t, DATE_FORMAT_COUNT>{});
const std::array<DateParser, DATE_FORMAT_COUNT> DateParserTable =
    MakeParsers(std::make_integer_sequence<uint32_t, DATE_FORMAT_COUNT>{});

uint32_t DateTimeText_byFormat(const uint8_t* bcdTime, char16_t* out, uint32_t fmt) {
  if (fmt >= TIME_FORMAT_COUNT) return 0;
  return FormatTime(kTimeLayouts[fmt], bcdTime, out);
}

uint32_t FormatDateText(uint32_t fmt, const uint8_t bcdDate[3], char16_t* out) {
  if (fmt >= DATE_FORMAT_COUNT || DateFormatterTable[fmt] == nullptr) return 0;
  return DateFormatterTable[fmt](bcdDate, out);
}

int ParseDateText(uint32_t fmt, std::u16string_view text, uint8_t bcdDate[3]) {
  if (fmt >= DATE_FORMAT_COUNT || DateParserTable[fmt] == nullptr) return 0;
  return DateParserTable[fmt](text, bcdDate);
}

uint32_t TimeText_Cur(uint32_t fmt, char16_t* out) {
  if (fmt > TF_SS) return 0;
  PanelClock c = ReadPanelClock();
  return DateTimeText_byFormat(c.bcdTime, out, fmt);
}

uint32_t DateText_Cur(uint32_t fmt, char16_t* out) {
  PanelClock c = ReadPanelClock();
  return FormatDateText(fmt, c.bcdDate, out);
}

uint32_t TimeTextLen(uint32_t fmt) { return fmt <= TF_SS ? TextLength(kTimeLayouts[fmt]) : 0; }

// Format 27 counts as the 10 characters it writes.
uint32_t DateTextLen(uint32_t fmt) {
  return fmt < DATE_FORMAT_COUNT ? TextLength(kDateLayouts[fmt]) : 0;
}

int ParseTimeText(bool withSeconds, std::u16string_view text, uint8_t bcdTime[3]) {
  return ParseByLayout(withSeconds ? kTimeLayouts[TF_HH_MM_SS] : kTimeLayouts[TF_HH_MM], text,
                       bcdTime)
             ? 1
             : 0;
}

char16_t* DateStampText_Cur(char16_t* out, uint32_t mode) {
  PanelClock c = ReadPanelClock();
  // Under the calendar flag the year word already counts Hijri years from 1378.
  uint8_t yy = GetCalendarFlag() ? BinToBcdByte((c.year + kHijriYearBase) % 100) : c.bcdDate[2];
  return WriteStamp(out, mode, yy, c.bcdDate[1], c.bcdDate[0], c.bcdTime);
}

char16_t* DateStampText_bySecs(uint32_t secs, char16_t* out, uint32_t mode) {
  DateFields f;
  Secs2DateTime(secs, &f);
  uint32_t year = GetCalendarFlag() ? f.year + kHijriYearBase : f.year;
  uint32_t t = SecondsToBcdTime(secs);
  const uint8_t bcdTime[3] = {static_cast<uint8_t>(t), static_cast<uint8_t>(t >> 8),
                              static_cast<uint8_t>(t >> 16)};
  return WriteStamp(out, mode, BinToBcdByte(year % 100), BinToBcdByte(f.month), BinToBcdByte(f.day),
                    bcdTime);
}
