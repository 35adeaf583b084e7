// Macro string commands and the number, clock and logger text commands. Texts live in the
// bytes of word cells (low byte first); every read stops at the operand's area end and every
// write is cut there, a cut text keeping its terminator inside the area.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/neighbours.h"
#include "engine/logging/data_logger.h"
#include "engine/core/project_tables.h"
#include "engine/core/sys_area.h"
#include "engine/macro/mcr.h"
#include "engine/text/data_types.h"
#include "engine/text/date_time_text.h"
#include "engine/text/dbcs.h"
#include "engine/text/num_parse.h"
#include "engine/text/num_text.h"
#include "engine/text/scaling.h"

namespace {

// One operand as its record gives it: a kind byte and two 32-bit words, handed on unchanged to the
// operand accessors.
struct Opnd {
  uint8_t kind;
  uint32_t mod, addr;
};
// 20-byte records: kinds at 2-3, operands at 4 and 12. 32- and 40-byte records: kinds from
// byte 2, operands from byte 8.
Opnd Op2(int i) { return {CmdU8(2 + i), CmdU32(4 + 8 * i), CmdU32(8 + 8 * i)}; }
// OpN(2), for example, takes its kind from byte 4 and its words from bytes 24 and 28. OpN(3) ends
// at byte 39, so it exists only in the 40-byte records.
Opnd OpN(int i) { return {CmdU8(2 + i), CmdU32(8 + 8 * i), CmdU32(12 + 8 * i)}; }

uint16_t W(const Opnd& o) { return GetMcrOperandW(o.kind, o.mod, o.addr); }
uint32_t DW(const Opnd& o) { return GetMcrOperandDW(o.kind, o.mod, o.addr); }
void SetW(const Opnd& o, uint16_t v) { SetMcrOperandW(o.kind, o.mod, o.addr, v); }

// The bytes of an operand's cells up to its area end.
struct Bytes {
  // Null together with n = 0 when the operand has no cells; readers then get an empty text and
  // writers do nothing.
  uint8_t* p = nullptr;
  size_t n = 0;
};
Bytes BytesOf(const Opnd& o) {
  const McrSpan s = GetMcrOperandSpan(o.kind, o.mod, o.addr);
  if (!s.cell) {
    // Only kinds with word cells can lie outside their area; others hold no text.
    if (o.kind <= 3 || o.kind == 12 || o.kind == 13 || o.kind == 17) McrNoteBounds();
    return {};
  }
  return {reinterpret_cast<uint8_t*>(s.cell), 2 * s.left};
}

// An 8-bit text to its NUL, or to its area end when it has none.
std::string ReadText(const Opnd& o) {
  const Bytes b = BytesOf(o);
  std::string t(b.n, '\0');
  if (b.n) std::memcpy(t.data(), b.p, b.n);
  // Without a NUL, find returns npos, and the minimum keeps the whole area as the text.
  t.resize(std::min(t.find('\0'), t.size()));
  return t;
}
std::u16string ReadWide(const Opnd& o) {
  const McrSpan s = GetMcrOperandSpan(o.kind, o.mod, o.addr);
  std::u16string t(s.cell ? s.left : 0, u'\0');
  if (!t.empty()) std::memcpy(t.data(), s.cell, 2 * t.size());
  t.resize(std::min(t.find(u'\0'), t.size()));
  return t;
}

// Writes t at byte `at` of the operand, cut at the area end; with nul, ends it with a NUL that
// a cut text gets on its area's last byte.
void PutText(const Opnd& o, size_t at, std::string_view t, bool nul) {
  const Bytes b = BytesOf(o);
  if (at >= b.n) return;
  const size_t room = b.n - at;
  size_t n = std::min(t.size(), room);
  // A text that fills the room gives up its last byte to the NUL: "ABCD" in a 4-byte area is
  // stored as "ABC" and a NUL. Without nul all four bytes are written and nothing ends the text.
  if (nul && n == room) --n;
  if (n) std::memcpy(b.p + at, t.data(), n);
  if (nul) b.p[at + n] = 0;
}
void SetText(const Opnd& o, std::string_view t) { PutText(o, 0, t, true); }
void SetWide(const Opnd& o, std::u16string_view t) {
  const McrSpan s = GetMcrOperandSpan(o.kind, o.mod, o.addr);
  if (!s.cell) return;
  // One cell is held back for the 0 word, so this counts on a non-null span having at least one
  // cell left.
  const size_t n = std::min(t.size(), s.left - 1);
  if (n) std::memcpy(s.cell, t.data(), 2 * n);
  const char16_t zero = 0;
  std::memcpy(s.cell + n, &zero, 2);
}

// 65535 is -1 when the macro reads the result word as signed.
uint16_t Order(int c) { return c < 0 ? 65535 : c > 0 ? 1 : 0; }
// Byte-wise unsigned comparison of at most `limit` bytes, each text ending in its NUL.
int Compare(const std::string& a, const std::string& b, size_t limit, bool fold) {
  for (size_t i = 0; i < limit; ++i) {
    // A text reads as 0 past its end, so a prefix sorts first: "AB" against "ABC" compares 0 with
    // 'C' and gives -1.
    int x = i < a.size() ? uint8_t(a[i]) : 0, y = i < b.size() ? uint8_t(b[i]) : 0;
    // Only the ASCII letters are folded; bytes from 128 up compare as they are.
    if (fold) {
      if (x >= 'A' && x <= 'Z') x += 32;
      if (y >= 'A' && y <= 'Z') y += 32;
    }
    if (x != y) return x < y ? -1 : 1;
    // Both texts ended at the same place, so they are equal; this also ends the loop when the
    // limit is SIZE_MAX.
    if (x == 0) return 0;
  }
  return 0;
}

// ReadText returns a copy, so the source is complete before the first destination byte changes,
// even when the two operands overlap.
const uint8_t* mStrCopy() {  // 286
  SetText(Op2(0), ReadText(Op2(1)));
  return CmdNext(20);
}
const uint8_t* mStrCat() {  // 287
  const std::string a = ReadText(Op2(0));
  // The append starts on the old NUL. If the first text fills its area without a NUL, the start
  // equals the area's size and PutText writes nothing.
  PutText(Op2(0), a.size(), ReadText(Op2(1)), true);
  return CmdNext(20);
}
const uint8_t* mStrLen() {  // 288
  SetW(Op2(0), uint16_t(ReadText(Op2(1)).size()));
  return CmdNext(20);
}
// Counts 16-bit units up to the 0 word, not bytes.
const uint8_t* mWideLen() {  // 343
  SetW(Op2(0), uint16_t(ReadWide(Op2(1)).size()));
  return CmdNext(20);
}
const uint8_t* mStrCmp() {  // 305
  SetW(OpN(0), Order(Compare(ReadText(OpN(1)), ReadText(OpN(2)), SIZE_MAX, false)));
  return CmdNext(32);
}
const uint8_t* mStrCmpFold() {  // 306
  SetW(OpN(0), Order(Compare(ReadText(OpN(1)), ReadText(OpN(2)), SIZE_MAX, true)));
  return CmdNext(32);
}
// The fourth operand is the limit in bytes; a limit of 0 compares nothing and gives 0, equal.
const uint8_t* mStrNCmp() {  // 307
  SetW(OpN(0), Order(Compare(ReadText(OpN(1)), ReadText(OpN(2)), W(OpN(3)), false)));
  return CmdNext(40);
}
const uint8_t* mStrChr() {  // 309
  const std::string b = ReadText(OpN(1));
  const char c = char(W(OpN(2)) & 0xFF);
  // Searching for 0 finds the terminator, as strchr does, so the result is the text's length.
  const size_t at = c ? b.find(c) : b.size();
  SetW(OpN(0), at == std::string::npos ? 65535 : uint16_t(at));
  return CmdNext(32);
}
// Writes no NUL: the bytes behind the blanks keep their content, and a count larger than the area
// is cut by PutText.
const uint8_t* mSpaces() {  // 39
  PutText(Op2(0), 0, std::string(W(Op2(1)), ' '), false);
  return CmdNext(20);
}
// Overwrites in place from the byte offset in the third operand, without a NUL, so the text behind
// the inserted part stays. An offset at or past the area's end writes nothing.
const uint8_t* mStrPut() {  // 38
  PutText(OpN(0), W(OpN(2)), ReadText(OpN(1)), false);
  return CmdNext(32);
}
const uint8_t* mStrRight() {  // 37
  const std::string b = ReadText(OpN(1));
  // The operand is the index of the field's last byte, hence the + 1. With 4 the field has 5
  // bytes: "AB" goes to bytes 3 and 4 and leaves bytes 0 to 2 untouched, while "ABCDEFG" keeps its
  // last five, "CDEFG".
  const size_t room = size_t(W(OpN(2))) + 1;
  if (b.size() <= room)
    PutText(OpN(0), room - b.size(), b, false);
  else
    PutText(OpN(0), 0, std::string_view(b).substr(b.size() - room), false);
  return CmdNext(32);
}

// Bounds the 16-bit units of one conversion: those produced by mDbcsToWide and those read by
// mWideToDbcs.
constexpr size_t kDbcsLimit = 1024;
// While this bit is clear, both conversions store an empty text and a count of 0.
bool DbcsOn() { return RecordU16(192) & 1; }

const uint8_t* mDbcsToWide() {  // 344
  std::u16string out;
  if (DbcsOn()) {
    const std::string c = ReadText(OpN(2));
    const auto* p = reinterpret_cast<const uint8_t*>(c.data());
    for (size_t i = 0; i < c.size() && out.size() < kDbcsLimit;) {
      uint16_t w;
      // The text's NUL stands behind the last byte, so a pair never reads past it.
      const int used = DbcsToWide(p + i, c.size() - i >= 2 ? 2 : 1, &w);
      if (used == 0) break;  // an unmapped pair ends the text (it would consume nothing)
      out.push_back(char16_t(w));
      i += size_t(used);
    }
  }
  SetWide(OpN(1), out);
  // The count is taken before SetWide cuts the text, so it can be larger than what the destination
  // holds.
  SetW(OpN(0), DbcsOn() ? uint16_t(out.size()) : 0);
  return CmdNext(32);
}
const uint8_t* mWideToDbcs() {  // 345
  std::string out;
  size_t read = 0;
  if (DbcsOn()) {
    const std::u16string c = ReadWide(OpN(2));
    for (; read < c.size() && read < kDbcsLimit; ++read) {
      uint8_t pair[2];
      const int n = WideToDbcs(c[read], pair);
      // A unit without a conversion ends the text and is not counted in read.
      if (n == 0) break;
      out.append(reinterpret_cast<const char*>(pair), size_t(n));
    }
  }
  SetText(OpN(1), out);
  // Reports the 16-bit units consumed, not the bytes produced, which can be more because a unit
  // may give two bytes.
  SetW(OpN(0), uint16_t(read));
  return CmdNext(32);
}

// Number texts, all in the "C" locale's digits.
std::string DecText(uint32_t v, unsigned width) {
  std::string t = std::to_string(v);
  // Width 0 means the plain number without padding or cutting.
  if (width == 0) return t;
  width = std::min(width, 12u);
  if (t.size() < width) return std::string(width - t.size(), '0') + t;
  // A number too long for the width loses its high digits: at width 4, 12345 becomes "2345", while
  // 42 was padded to "0042" above.
  return t.substr(t.size() - width);
}
std::string FixedText(int64_t v, unsigned f) {
  const bool neg = v < 0;
  // The sign is taken off first so that padding works on digits alone: -5 with f = 3 becomes
  // "0.005" and then "-0.005"; 12345 with f = 2 becomes "123.45".
  std::string d = std::to_string(neg ? -v : v);
  if (f > 0) {
    if (d.size() > f)
      d.insert(d.size() - f, 1, '.');
    else
      d = "0." + std::string(f - d.size(), '0') + d;
  }
  return neg ? "-" + d : d;
}

const uint8_t* mDec16() {  // 290
  SetText(OpN(0), DecText(W(OpN(1)), W(OpN(2))));
  return CmdNext(32);
}
const uint8_t* mDec32() {  // 292
  SetText(OpN(0), DecText(DW(OpN(1)), W(OpN(2))));
  return CmdNext(32);
}

// The opcode fixes the source's width and sign. All four go through int64_t, which holds the full
// unsigned 32-bit range and lets FixedText negate the lowest signed value without overflow.
template <int kOp>
const uint8_t* mFixed() {  // 241-244
  const unsigned f = W(OpN(2));
  int64_t v;
  if constexpr (kOp == 241) v = int16_t(W(OpN(1)));
  else if constexpr (kOp == 242) v = W(OpN(1));
  else if constexpr (kOp == 243) v = int32_t(DW(OpN(1)));
  else v = DW(OpN(1));
  // The decimals are capped at 5 for the 16-bit sources and at 10 for the 32-bit ones, the digit
  // counts of their largest values.
  SetText(OpN(0), FixedText(v, std::min(f, kOp <= 242 ? 5u : 10u)));
  return CmdNext(32);
}
const uint8_t* mFloatText() {  // 249
  const int c = std::min<int>(W(OpN(2)), 9);
  // Room for the longest finite value: a sign, 39 integer digits, the point and 9 decimals make 50
  // characters.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", c, double(FloatFromBits(DW(OpN(1)))));
  SetText(OpN(0), buf);
  return CmdNext(32);
}

// 0 on any conversion error.
uint32_t TextToNumber(const std::string& text, unsigned length, int32_t frac, DisplayKind kind) {
  // Length 0 takes the whole text, any other length at most 63 characters. The cut comes before
  // the plus sign is dropped, so "+12" with length 2 is parsed as "1".
  std::string t = length ? text.substr(0, std::min(length, 63u)) : text;
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  uint32_t v = 0;
  return Str2Num_byDataType(t.c_str(), frac, &v, kind) == NUM_PARSE_OK ? v : 0;
}
template <DisplayKind kKind>
const uint8_t* mTextNum() {  // 245-248
  const uint32_t v = TextToNumber(ReadText(OpN(1)), W(OpN(2)), W(OpN(3)), kKind);
  const Opnd a = OpN(0);
  // The 16-bit kinds store one word, so the cell behind the destination is left alone.
  if constexpr (kKind == DK_SDEC16 || kKind == DK_UDEC16) SetW(a, uint16_t(v));
  else SetMcrOperandDW(a.kind, a.mod, a.addr, v);
  return CmdNext(40);
}
const uint8_t* mTextFloat() {  // 250
  const uint32_t v = TextToNumber(ReadText(OpN(1)), W(OpN(2)), 9, DK_FLOAT_FIXED);
  const Opnd a = OpN(0);
  // The parser hands the float back as its bit pattern in v, so it is reinterpreted here, not
  // converted.
  SetMcrOperandF(a.kind, a.mod, a.addr, FloatFromBits(v));
  return CmdNext(32);
}

// BCD clock bytes: second, minute, hour; day, month, year.
struct Stamp {
  uint8_t time[3], date[3];
};
Stamp ClockStamp() {
  Stamp s{};
  // Three bytes from 84 and three from 88: byte 87 between them is no part of the stamp.
  ReadSysBytes(84, s.time, 3);
  ReadSysBytes(88, s.date, 3);
  return s;
}
// The newest sample of logger `id` (1000 = the clock); false when there is no such logger.
bool SourceStamp(uint16_t id, Stamp* s) {
  if (id == 1000) return *s = ClockStamp(), true;
  DlSourceView v{};
  // The stamp occupies bytes 4 to 9 of a sample, so a record under 10 bytes cannot supply it.
  if (!DlSourceViewOf(id, &v) || !v.newest || v.newestBytes < 10) return false;
  std::memcpy(s->time, v.newest + 4, 3);
  std::memcpy(s->date, v.newest + 7, 3);
  return true;
}

template <class T>
T Get(const uint8_t* p) {
  // Copied through memcpy because the fields lie at byte offsets that need not be aligned for T.
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// A logger channel's newest value as text; `wide` for a 16-bit text (its bytes in the
// string). False when nothing is to be written.
bool DlChannelText(uint16_t id, uint16_t ch, std::string* out, bool* wide) {
  *wide = false;
  DlSourceView v{};
  // 244 bytes reach just past the last definition field read below, the 32-bit channel table
  // offset at byte 240.
  if (!DlSourceViewOf(id, &v) || !v.def || v.defBytes < 244) return false;
  if (ch >= Get<uint16_t>(v.def + 28)) {
    // Channel number 65535 asks for the logger's status instead of a value; other numbers beyond
    // the channel count write nothing.
    if (ch != 65535) return false;
    *out = std::to_string(v.status);
    return true;
  }
  // Summed in 64 bits so that a large table offset cannot wrap round and pass the bounds check.
  // Each channel entry has 36 bytes.
  const uint64_t at = uint64_t(Get<uint32_t>(v.def + 240)) + 36u * ch;
  if (!v.channels || at + 36 > v.channelBytes || !v.newest) return false;
  const uint8_t* c = v.channels + at;
  // The values start behind the 10 bytes of sample header, and the channel's offset counts words:
  // offset 3 gives byte 16.
  const size_t data = 10 + 2 * size_t(Get<uint16_t>(c + 4));
  const uint8_t type = c[6];
  // The sample's bytes from the channel's offset, never past the record.
  auto take = [&](size_t n) {
    // An offset beyond the sample yields an empty string; this test also keeps the subtraction
    // below from wrapping.
    if (data >= v.newestBytes) return std::string();
    return std::string(reinterpret_cast<const char*>(v.newest + data), std::min(n, v.newestBytes - data));
  };
  if (type == DT_STRING) {
    *out = take(c[7]);
    out->resize(std::min(out->find('\0'), out->size()));
    return true;
  }
  if (type == 13) {
    *out = take(2 * size_t(c[7]));
    *wide = true;
    return true;
  }
  std::string raw = take(4);
  // Near the record's end fewer than 4 bytes may be left; zero fill makes the 32-bit read below
  // possible.
  raw.resize(4, '\0');
  uint32_t value = Get<uint32_t>(reinterpret_cast<const uint8_t*>(raw.data()));
  // A nonzero byte 11 turns on scaling, with its two float parameters at bytes 12 and 16 of the
  // entry.
  if (c[11]) {
    uint32_t scaled = 0;
    ScaleValue_byDataType(&scaled, value, type, FloatFromBits(Get<uint32_t>(c + 12)),
                          FloatFromBits(Get<uint32_t>(c + 16)));
    value = scaled;
  }
  const uint8_t total = c[9], frac = c[10];
  // The point takes one extra character: total 5 with frac 2 gives a width of 6 and 3 integer
  // digits, while frac 0 gives 5 and 5.
  const NumFormat fmt{type, c[8], 0, 0, total, frac, uint8_t(frac ? total + 1 : total), uint8_t(total - frac)};
  char16_t cells[2 + 64] = {};
  // A failed format still returns true, with an empty text for the caller to store.
  if (Num2Text(value, &fmt, CountedText{cells, 64}) < 0) return true;
  // Cell 0 holds the character count, so the text starts at cell 1.
  for (size_t i = 1; i <= cells[0] && cells[i]; ++i) out->push_back(char(cells[i]));
  return true;
}

std::string Bcd2(uint8_t b) { return {char('0' + (b >> 4 & 0xF)), char('0' + (b & 0xF))}; }
std::string Month(uint8_t bcd) {
  const unsigned m = (bcd >> 4) * 10u + (bcd & 0xF);
  // Three blanks keep the name's width, so the parts behind it do not move.
  if (m > 12) return "   ";
  std::string out;
  for (char16_t c : MonthNames.substr(3 * m, 3)) out.push_back(char(c));
  return out;
}
// The bytes come as day, month, year and are written year first. For 9 March 24, mode 0 gives
// "240309" and mode 1 "2403"; modes 2 and up put the month's name in place of its digits.
std::string DateCodeText(const uint8_t d[3], unsigned mode) {
  switch (mode) {
    case 0: return Bcd2(d[2]) + Bcd2(d[1]) + Bcd2(d[0]);
    case 1: return Bcd2(d[2]) + Bcd2(d[1]);
    case 2: return Bcd2(d[2]) + Month(d[1]) + Bcd2(d[0]);
    default: return Bcd2(d[2]) + Month(d[1]);
  }
}
std::string HhMm(const uint8_t t[3]) { return Bcd2(t[2]) + Bcd2(t[1]); }
std::string HhMmSs(const uint8_t t[3]) { return HhMm(t) + Bcd2(t[0]); }
std::string Narrow(const char16_t* w, uint32_t n) {
  std::string out;
  for (uint32_t i = 0; i < n; ++i) out.push_back(char(w[i]));
  return out;
}

const uint8_t* mClockTime() {  // 294
  const Stamp s = ClockStamp();
  SetText(Op2(0), W(Op2(1)) ? HhMm(s.time) : HhMmSs(s.time));
  return CmdNext(20);
}
const uint8_t* mClockDate() {  // 295
  const Stamp s = ClockStamp();
  SetText(Op2(0), DateCodeText(s.date, W(Op2(1))));
  return CmdNext(20);
}
// Modes 0 and 2 write the month in digits, the others by name; modes 0 and 1 include the seconds.
// Mode 0 gives for example "240309_174502", mode 2 "240309_1745".
const uint8_t* mClockStamp() {  // 296
  const Stamp s = ClockStamp();
  const unsigned mode = W(Op2(1));
  const std::string date = DateCodeText(s.date, mode == 0 || mode == 2 ? 0 : 2);
  SetText(Op2(0), date + "_" + (mode <= 1 ? HhMmSs(s.time) : HhMm(s.time)));
  return CmdNext(20);
}
const uint8_t* mSourceTime() {  // 291
  // Cleared first, so an unknown logger or an unsupported format code leaves an empty text and not
  // the previous one.
  SetText(OpN(0), "");
  Stamp s;
  if (!SourceStamp(W(OpN(1)), &s)) return CmdNext(32);
  const unsigned c = W(OpN(2));
  if (c == 1000) {
    SetText(OpN(0), HhMmSs(s.time));
  } else if (c == 1001) {
    SetText(OpN(0), HhMm(s.time));
  } else if (c <= 4) {
    char16_t w[DATE_TIME_TEXT_CAP + 4] = {};
    const uint8_t t[4] = {s.time[0], s.time[1], s.time[2], 0};
    SetText(OpN(0), Narrow(w, DateTimeText_byFormat(t, w, c)));
  }
  return CmdNext(32);
}
const uint8_t* mSourceDate() {  // 289
  SetText(OpN(0), "");
  Stamp s;
  if (!SourceStamp(W(OpN(1)), &s)) return CmdNext(32);
  const unsigned c = W(OpN(2));
  if (c >= 1000 && c <= 1003) {
    // Codes 1000 to 1003 map onto modes 0 to 3 of DateCodeText.
    SetText(OpN(0), DateCodeText(s.date, c - 1000));
  } else if (c <= 8 || (c >= 23 && c <= 27)) {
    char16_t w[DATE_TIME_TEXT_CAP + 4] = {};
    SetText(OpN(0), Narrow(w, FormatDateText(c, s.date, w)));
  }
  return CmdNext(32);
}
template <bool kWide>
const uint8_t* mSourceNumber() {  // 293, 308
  const uint16_t src = W(OpN(1));
  // With source 1000 the third operand is the number itself and the fourth its width; otherwise
  // the third operand is a channel of the logger.
  if (src == 1000) {
    SetText(OpN(0), DecText(kWide ? DW(OpN(2)) : W(OpN(2)), W(OpN(3))));
    return CmdNext(40);
  }
  SetText(OpN(0), "");
  std::string t;
  bool wide = false;
  if (!DlChannelText(src, W(OpN(2)), &t, &wide)) return CmdNext(40);
  if (!wide) {
    SetText(OpN(0), t);
  } else {
    // A 16-bit text ends with a 0 word, a cut one on its area's last word.
    const Bytes b = BytesOf(OpN(0));
    if (b.n >= 2) {
      // Only whole words are copied, leaving room for the 0 word: a 10-byte text in an 8-byte area
      // keeps 6 bytes.
      const size_t n = std::min(t.size() & ~size_t(1), b.n - 2);
      std::memcpy(b.p, t.data(), n);
      std::memset(b.p + n, 0, 2);
    }
  }
  return CmdNext(40);
}

}  // namespace

// Each handler steps over its own record through CmdNext, so an opcode entered here must have the
// record length its handler assumes; otherwise the run continues in the middle of a command.
void InstallStringCommands() {
  McrHandler* t = McrOpcodeTable;
  t[286] = mStrCopy;
  t[287] = mStrCat;
  t[288] = mStrLen;
  t[343] = mWideLen;
  t[305] = mStrCmp;
  t[306] = mStrCmpFold;
  t[307] = mStrNCmp;
  t[309] = mStrChr;
  t[39] = mSpaces;
  t[38] = mStrPut;
  t[37] = mStrRight;
  t[344] = mDbcsToWide;
  t[345] = mWideToDbcs;
  t[290] = mDec16;
  t[292] = mDec32;
  t[293] = mSourceNumber<false>;
  t[308] = mSourceNumber<true>;
  t[241] = mFixed<241>;
  t[242] = mFixed<242>;
  t[243] = mFixed<243>;
  t[244] = mFixed<244>;
  t[249] = mFloatText;
  t[245] = mTextNum<DK_SDEC16>;
  t[246] = mTextNum<DK_UDEC16>;
  t[247] = mTextNum<DK_SDEC32>;
  t[248] = mTextNum<DK_UDEC32>;
  t[250] = mTextFloat;
  t[294] = mClockTime;
  t[295] = mClockDate;
  t[296] = mClockStamp;
  t[291] = mSourceTime;
  t[289] = mSourceDate;
}
