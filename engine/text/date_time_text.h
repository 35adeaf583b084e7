#pragma once
// Date and time text: every time and date format of the panel, the parsers that read typed or
// imported text back into BCD bytes, and the date stamps of file names. Texts are UTF-16
// characters followed by a zero; the formatters return the number of characters. The only
// global input is the calendar flag (solar Hijri year shown as the BCD year plus 1378).
#include <array>
#include <cstdint>
#include <string_view>

// Time formats (from a BCD time: second, minute, hour; format 5 also a tenth digit).
enum TimeFormat : uint32_t {
  TF_HH_MM = 0,         // HH:MM
  TF_HH_MM_SS = 1,      // HH:MM:SS
  TF_MM_SS = 2,         // MM:SS (minute, second)
  TF_12H_HH_MM = 3,     // hh:MM AM
  TF_12H_HH_MM_SS = 4,  // hh:MM:SS PM
  TF_HH_MM_SS_T = 5,    // HH:MM:SS.t
  TF_HH = 6,
  TF_MM = 7,  // minute
  TF_SS = 8,
  TF_SS_2 = 9,
  TIME_FORMAT_COUNT = 10,
};

// Date formats (from a BCD date: day, month, two-digit year). Ids 16-22 have no formatter.
enum DateFormat : uint32_t {
  DF_DD_MM_YY_SLASH = 0,
  DF_MM_DD_YY_SLASH = 1,
  DF_YY_MM_DD_SLASH = 2,
  DF_DD_MM_YY_DOT = 3,
  DF_MM_DD_YY_DOT = 4,
  DF_YY_MM_DD_DOT = 5,
  DF_DD_MM_YY_DASH = 6,
  DF_MM_DD_YY_DASH = 7,
  DF_YY_MM_DD_DASH = 8,
  DF_MMMDD = 9,
  DF_DD_MM_SLASH = 10,
  DF_MM_DD_SLASH = 11,
  DF_DD_MM_DOT = 12,
  DF_MM_DD_DOT = 13,
  DF_DD_MM_DASH = 14,
  DF_MM_DD_DASH = 15,
  DF_DD_MMM_YY = 23,
  DF_MMM_DD_YY = 24,
  DF_YY_MMM_DD = 25,
  DF_YYYY_MM_DD_SLASH = 26,
  DF_YYYY_MM_DD_DASH = 27,
  DATE_FORMAT_COUNT = 28,
};

// Characters of the longest text plus the terminator: what a caller's buffer must hold.
inline constexpr uint32_t DATE_TIME_TEXT_CAP = 12;
// The name of month m is the three characters at 3 m; entry 0 is three blanks.
inline constexpr std::u16string_view MonthNames = u"   JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";

using DateFormatter = uint32_t (*)(const uint8_t bcdDate[3], char16_t* out);
using DateParser = int (*)(std::u16string_view text, uint8_t bcdDate[3]);
// Empty slots are null: reach them through FormatDateText and ParseDateText.
extern const std::array<DateFormatter, DATE_FORMAT_COUNT> DateFormatterTable;
extern const std::array<DateParser, DATE_FORMAT_COUNT> DateParserTable;

// bcdTime: 3 bytes, a fourth for format 5. A format above 9 writes nothing and gives 0.
uint32_t DateTimeText_byFormat(const uint8_t* bcdTime, char16_t* out, uint32_t fmt);
// A format without a formatter (16-22, 28 and above) writes nothing and gives 0.
uint32_t FormatDateText(uint32_t fmt, const uint8_t bcdDate[3], char16_t* out);
// 1 accepted, 0 rejected (also for a format without a parser). Only digit ranges are checked.
int ParseDateText(uint32_t fmt, std::u16string_view text, uint8_t bcdDate[3]);

// The current panel time and date; a time format above 8 writes nothing.
uint32_t TimeText_Cur(uint32_t fmt, char16_t* out);
uint32_t DateText_Cur(uint32_t fmt, char16_t* out);

uint32_t TimeTextLen(uint32_t fmt);
uint32_t DateTextLen(uint32_t fmt);

// "HH:MM" or, withSeconds, "HH:MM:SS" into second, minute, hour. 1 accepted, 0 rejected; the
// bytes are written only when accepted. Callers holding a time format pass format != 0.
int ParseTimeText(bool withSeconds, std::u16string_view text, uint8_t bcdTime[3]);

// "_YYMMDD" then by mode 0 "_HHMMSS", 1 "_HHMM", 2 "_HH", 3 nothing; no terminator. Returns
// the position behind the last character; a mode above 3 writes nothing.
char16_t* DateStampText_Cur(char16_t* out, uint32_t mode);
char16_t* DateStampText_bySecs(uint32_t secs, char16_t* out, uint32_t mode);
