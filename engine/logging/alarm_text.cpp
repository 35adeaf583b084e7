// Logged-alarms text: one line per alarm-log record (or merge entry) in a line buffer sized
// for the worst case, so no line can run past the caller's end.
#include "engine/logging/alarm_text.h"

#include "engine/logging/log_text_line.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "alarm_records.h"
#include "engine/core/engine_state.h"
#include "engine/core/local_device.h"
#include "engine/core/project_tables.h"
#include "engine/history/access/logged_data.h"
#include "engine/logging/alarm_log.h"
#include "engine/logging/alarm_scan.h"
#include "engine/logging/data_src_blocks.h"
#include "engine/logging/data_sets.h"
#include "engine/logging/file_access.h"
#include "engine/logging/file_action_rec.h"
#include "engine/logging/file_op.h"
#include "engine/logging/text_fields.h"
#include "engine/text/date_time_text.h"
#include "engine/text/panel_time.h"
#include "engine/text/string_table.h"
#include "engine_tables.h"

namespace {

using namespace alarmdef;

constexpr size_t kSsDateFormat = 11, kSsTimeFormat = 12;
// Each value is the first word of a run of settings, one per language, because PutSettingsText
// adds the current language. For example, the activation text in language 2 is at word 311 + 2 =
// 313. The runs are 30 words apart, so a language of 30 or more would read from the next run.
constexpr uint32_t kTitleText = 281, kActText = 311, kRetText = 341, kAckText = 371, kCountsTitle = 401;
constexpr uint32_t kMessageMax = 512, kNameMax = 256, kSettingsTextMax = 512, kShortText = 6;

using logtext::kDigits;
using logtext::Line;

// Adds the number column to both the header and the lines, so it must not change between writing a
// file's header and its lines.
bool gLineNumbering = false;

// Copies the bytes instead of casting the pointer, because records and project data give no
// guarantee of alignment.
uint16_t G16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
uint32_t G32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

uint16_t Lang() { return GetCurrentLanguage(); }
uint8_t DateFmt() { return Sys8(kSsDateFormat); }
uint8_t TimeFmt() { return Sys8(kSsTimeFormat); }
// Without an alarm block the options read as 0, which turns off the optional columns.
uint16_t Options() {
  const uint8_t* b = AlarmBlockPtr();
  return b ? G16(b + blk::kOptions) : 0;
}

// Settings text n: a NUL-terminated text in the project data at project settings word n + language.
void PutSettingsText(Line& l, uint32_t n) {
  const uint32_t w = n + Lang();
  if (w >= PROJECT_RECORD_WORDS) return;
  const uint8_t* base = dsrc::ImageBase();
  const uint32_t off = ProjectRecord[w];
  for (uint32_t i = 0; base && i < kSettingsTextMax; ++i) {
    // The length is not known beforehand, so each character gets its own range check. A text
    // without a NUL ends at the edge of the project data or after 512 characters.
    const uint8_t* c = dsrc::RangeAt(base, uint64_t(off) + 2 * i, 2);
    if (!c || !G16(c)) return;
    l.Put(char16_t(G16(c)));
  }
}

// A counted text of the text pool, at most `max` characters (stops at a NUL).
void PutPoolText(Line& l, uint32_t off, uint32_t max) {
  const auto* pool = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_TEXT_POOL]);
  // Offset 0 means no text. At the place found, the first two bytes hold the count and the
  // characters follow at byte 2.
  const uint8_t* t = off && pool ? dsrc::CountedAt(pool, off) : nullptr;
  if (!t) return;
  const uint32_t n = std::min<uint32_t>(G16(t), max);
  for (uint32_t i = 0; i < n; ++i) {
    const uint16_t c = G16(t + 2 + 2 * i);
    if (!c) return;
    l.Put(char16_t(c));
  }
}

void PutDate(Line& l, const uint8_t* bcdDate) {
  char16_t b[DATE_TIME_TEXT_CAP + 4] = {};
  const uint32_t n = FormatDateText(DateFmt(), bcdDate, b);
  l.Put(std::u16string_view(b, std::min<uint32_t>(n, DATE_TIME_TEXT_CAP)));
}
// bcdTime: second, minute, hour, then the sub-second byte the format with tenths reads.
void PutTime(Line& l, const uint8_t* bcdTime) {
  const uint32_t f = TimeFmt();
  // A format above 8 prints nothing, but the callers still put their separator, so the column
  // stays in place and is empty.
  if (f > 8) return;
  char16_t b[DATE_TIME_TEXT_CAP + 4] = {};
  const uint32_t n = DateTimeText_byFormat(bcdTime, b, f);
  l.Put(std::u16string_view(b, std::min<uint32_t>(n, DATE_TIME_TEXT_CAP)));
}

// Record layout as used here: seconds stamp at byte 0, time at 4 to 6, sub-second digit at 7, date
// at 8 to 10, kind at 11, event at 12 (0 return, 1 activation, 2 acknowledgement), mask of the
// valid data words at 16, group at 17, alarm number at 18 and 4-byte data values from 20. Byte 11
// is zero for a bit alarm and nonzero for a word alarm.
uint8_t KindOf(const uint8_t* rec) { return rec[11] ? 1 : 0; }
const uint8_t* DefOf(const uint8_t* rec) { return AlarmDefByNumber(KindOf(rec), G16(rec + 18)); }
// Goes from the alarm definition through its run-time group to the group's definition. The result
// is null when the alarm or its group is unknown, so callers must test it.
const uint8_t* GroupDefOf(uint8_t kind, const uint8_t* def) {
  const AlarmGroupRt* g = def ? AlarmGroup(kind, AlarmGroupOf(kind, def)) : nullptr;
  return g ? g->def : nullptr;
}
// A mask in which bit i asks for data word i. It reads through def unchecked, so callers test def
// first.
uint16_t WantsData(uint8_t kind, const uint8_t* def) { return G16(def + (kind ? word::kWantsData : bit::kWantsData)); }
uint32_t DataSlots() { return std::min<uint32_t>(AlarmLog().dataWords, 64); }

// The group's data-word names of the current language.
void DataWordNames(uint8_t kind, uint16_t group, uint32_t count, const uint8_t* names[ALARM_DATA_WORDS_MAX]) {
  const auto* pool = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_TEXT_POOL]);
  for (uint32_t i = 0; i < ALARM_DATA_WORDS_MAX; ++i) {
    // Entries from count on are cleared as well, because callers pass an uninitialised array.
    names[i] = nullptr;
    if (i >= count || !pool) continue;
    if (const uint8_t* e = AlarmDataWordLabel(kind, group, uint8_t(i), Lang())) names[i] = dsrc::CountedAt(pool, G32(e));
  }
}

// mask chooses the words to print and valid says which of them have a value; a chosen word without
// one prints as a question mark. With count 3, mask 5, valid 1, values 7, 8, 9 and no names, the
// text is " (7; ?)".
void PutDataWords(Line& l, uint32_t count, uint32_t mask, const uint8_t* const* names, uint32_t valid,
                  const uint32_t* values) {
  if (count < 1) {
    l.Put(u" ()");
    return;
  }
  l.Put(u" (");
  // Follows what has been printed, not the index, so a skipped word 0 leaves no "; " at the front.
  bool first = true;
  for (uint32_t i = 0; i < count && i < ALARM_DATA_WORDS_MAX; ++i) {
    if (!(mask & (1u << i))) continue;
    if (!first) l.Put(u"; ");
    first = false;
    if (const uint8_t* n = names ? names[i] : nullptr) {
      const uint32_t k = std::min<uint32_t>(G16(n), kNameMax);
      for (uint32_t j = 0; j < k && G16(n + 2 + 2 * j); ++j) l.Put(char16_t(G16(n + 2 + 2 * j)));
    }
    if (valid & (1u << i))
      l.Dec(values[i]);
    else
      l.Put(u'?');
  }
  l.Put(u')');
}

void PutMessage(Line& l, uint8_t kind, uint16_t number) { PutPoolText(l, AlarmTextOffset(kind, number, Lang()), kMessageMax); }

// Writes the record as one run of fixed-width fields: kind, group, alarm number, event letter,
// valid mask, then the data slots. An activation with byte 11 = 0x81, group 2, number 0x0012 and
// mask 1 begins "A1020012A01".
void PutRCode(Line& l, const uint8_t* rec) {
  const uint8_t kind = KindOf(rec);
  if (kind) {
    l.Put(u'A');
    // Only the low four bits are written. The parser puts the 0x80 back when it reads the "A".
    l.Hex(rec[11] & 15, 1);
  } else {
    l.Put(u"D0");
  }
  l.Hex(rec[17], 2);
  l.Hex(G16(rec + 18), 4);
  l.Put(rec[12] == 0 ? u'C' : rec[12] == 1 ? u'A' : u'K');
  l.Hex(rec[16], 2);
  const uint8_t* def = DefOf(rec);
  const uint8_t* g = GroupDefOf(kind, def);
  const bool hasData = g && g[grp::kDataWords];
  for (uint32_t i = 0; i < DataSlots(); ++i) {
    if (!hasData) {
      l.s.append(8, char16_t(0));
    } else if (i < 8 && (rec[16] & (1u << i))) {
      l.Hex(G32(rec + 20 + 4 * i), 8);
    } else {
      l.Put(u"--------");
    }
  }
}

// Every enabled column puts its separator even when the definition is missing, so the columns
// after it do not shift.
void PutAlarmColumns(Line& l, uint8_t kind, const uint8_t* def, uint16_t opt) {
  if (opt & ALARM_OPT_CATEGORY) {
    const uint8_t* g = GroupDefOf(kind, def);
    l.Dec(g ? g[grp::kCategory] : 0);
    l.Sep();
  }
  if (opt & ALARM_OPT_LEVEL) {
    // Levels are stored from 0 and shown from 1; an alarm without a definition shows 1.
    l.Dec(def ? AlarmLevelOf(kind, def) + 1u : 1u);
    l.Sep();
  }
  if (opt & ALARM_OPT_SHORT_TEXT) {
    if (def) PutPoolText(l, G32(def + (kind ? word::kText : bit::kText)), kShortText);
    l.Sep();
  }
}

// rel is a distance in records from rec, not an index into the listing, and a negative one means
// there is no such record. It works only while rec still lies in the same contiguous array the
// merge table was built from.
const uint8_t* RecAtRel(const uint8_t* rec, int32_t rel) {
  return rel < 0 ? nullptr : rec + size_t(rel) * AlarmLog().ring.recSize;
}

}  // namespace

void SetAlarmLineNumbering(bool on) { gLineNumbering = on; }
bool AlarmLineNumbering() { return gLineNumbering; }

char16_t* AppendRCodeTitle(char16_t* out, char16_t* end) {
  Line l;
  l.Sep();
  l.Put(u"R-Code");
  return l.To(out, end);
}

char16_t* AppendAlarmDataWords(uint32_t count, uint32_t mask, const uint8_t* const* names, uint32_t valid,
                               const uint32_t* values, char16_t* out, char16_t* end) {
  Line l;
  PutDataWords(l, count, mask, names, valid, values);
  return l.To(out, end);
}

char16_t* WriteAlarmFileHeader(char16_t* out, char16_t* end, int full) {
  Line l;
  // The byte order mark comes first in the file, whether or not the full header follows.
  l.Put(char16_t(0xFEFF));
  if (full) {
    l.Put(u"LOGGED ALARMS FILE\r\nV1.0\r\nTYPE: ");
    l.Put(kDigits[DateFmt() % 36]);
    l.Put(kDigits[TimeFmt() % 36]);
    // The third type digit is a sum: 2 for the sub-second column plus 1 for line numbers, so both
    // together give 3. ParseAlarmLines tests the same two bits in typeFlags.
    l.Put(kDigits[((Options() & ALARM_OPT_SUBSECOND) ? 2 : 0) + (gLineNumbering ? 1 : 0)]);
    l.Put(u"000\r\n\r\n");
  }
  if (gLineNumbering) {
    l.Put(u'#');
    l.Sep();
  }
  PutSettingsText(l, kTitleText);
  if (full) {
    l.Sep();
    l.Put(u"R-Code");
  }
  l.Eol();
  return l.To(out, end);
}

// Puts one record into a line and copies it out at the end; a null record gives null. With merging
// on and an entry given, two columns for acknowledgement and return replace the single event text.
char16_t* ExportAlarmRecs(uint32_t lineNumber, const uint8_t* rec, char16_t* out, char16_t* end, int full,
                          const AlarmMergeEntry* merge) {
  if (!rec) return nullptr;
  const uint16_t opt = Options();
  const uint8_t kind = KindOf(rec);
  const uint8_t* def = DefOf(rec);
  Line l;
  if (gLineNumbering) {
    l.Dec(lineNumber);
    l.Sep();
  }
  PutDate(l, rec + 8);
  l.Sep();
  PutTime(l, rec + 4);
  l.Sep();
  if (opt & ALARM_OPT_SUBSECOND) {
    l.Put(u"0.");
    l.Put(kDigits[rec[7] % 10]);
    l.Sep();
  }
  PutAlarmColumns(l, kind, def, opt);
  if ((opt & ALARM_OPT_MERGED) && merge) {
    if (merge->kind == 1) {
      // The acknowledgement time comes first and the return time second. Either stays empty when
      // the table found no matching record.
      if (const uint8_t* a = RecAtRel(rec, merge->ackRel)) PutTime(l, a + 4);
      l.Sep();
      if (const uint8_t* r = RecAtRel(rec, merge->returnRel)) PutTime(l, r + 4);
    } else if (merge->kind == 0) {
      l.Sep();
      l.Put(u'X');
    } else {
      l.Put(u'X');
      l.Sep();
    }
    l.Sep();
  } else {
    PutSettingsText(l, rec[12] == 1 ? kActText : rec[12] == 0 ? kRetText : kAckText);
    l.Sep();
  }
  PutMessage(l, kind, G16(rec + 18));
  const uint8_t* g = GroupDefOf(kind, def);
  // Acknowledgement records show no data words. The test of def has to stay ahead of WantsData,
  // which reads through it.
  if (g && g[grp::kDataWords] && rec[12] != 2 && def && WantsData(kind, def)) {
    // Limited by the group's words, by the slots a record has and by the eight bits of the mask in
    // byte 16, so the loop below does not read beyond the record's slots.
    const uint32_t count = std::min<uint32_t>(g[grp::kDataWords], std::min<uint32_t>(DataSlots(), 8));
    const uint8_t* names[ALARM_DATA_WORDS_MAX];
    DataWordNames(kind, rec[17], count, names);
    uint32_t values[ALARM_DATA_WORDS_MAX] = {};
    for (uint32_t i = 0; i < count; ++i) values[i] = G32(rec + 20 + 4 * i);
    PutDataWords(l, count, WantsData(kind, def), names, rec[16], values);
  }
  if (full) {
    l.Sep();
    PutRCode(l, rec);
  }
  l.Eol();
  return l.To(out, end);
}

char16_t* WriteAlarmCountsHeader(char16_t* out, char16_t* end) {
  Line l;
  l.Put(char16_t(0xFEFF));
  PutSettingsText(l, kCountsTitle);
  l.Eol();
  return l.To(out, end);
}

// One index runs over the bit alarms and then the word alarms: with 100 bit alarms, index 103 is
// word alarm 3. Null is returned past the last alarm.
char16_t* FormatAlarmCountLine(uint32_t alarmIndex, char16_t* out, char16_t* end) {
  const uint32_t bits = AlarmCount(0);
  const uint8_t kind = alarmIndex < bits ? 0 : 1;
  const uint32_t index = kind ? alarmIndex - bits : alarmIndex;
  if (index >= AlarmCount(kind)) return nullptr;
  const uint8_t* def = AlarmDefPtr(kind, uint16_t(index));
  if (!def) return nullptr;
  const uint16_t number = AlarmNumberOf(kind, def);
  Line l;
  // The count listing shows these three columns whatever the project's options say.
  PutAlarmColumns(l, kind, def, ALARM_OPT_CATEGORY | ALARM_OPT_LEVEL | ALARM_OPT_SHORT_TEXT);
  // Counts and texts are looked up by alarm number, not by position in the table, hence the
  // conversion above.
  l.Dec(AlarmActivationCount(kind != 0, number));
  l.Sep();
  PutMessage(l, kind, number);
  l.Eol();
  return l.To(out, end);
}

// ---- Merged listing ---------------------------------------------------------------------------------
namespace {
bool SameAlarm(const uint8_t* a, const uint8_t* b) {
  return a[11] == b[11] && a[17] == b[17] && G16(a + 18) == G16(b + 18);
}
}  // namespace

// Searches forward from the activation at index, so the records must run from oldest to newest.
// The results are absolute indices, or -1 for none. For the events activation, return, return,
// acknowledgement at 0 to 3 it gives return 2 and acknowledgement 3.
void FindAlarmClearAndAck(uint32_t count, const uint8_t* recs, uint32_t index, int32_t* ret, int32_t* ack) {
  const uint32_t size = AlarmLog().ring.recSize;
  *ret = -1;
  *ack = -1;
  const uint8_t* a = recs + size_t(index) * size;
  for (uint32_t j = index + 1; j < count; ++j) {
    const uint8_t* r = recs + size_t(j) * size;
    if (!SameAlarm(a, r)) continue;
    // The next activation of the same alarm starts a new cycle; what follows belongs to that one.
    if (r[12] == 1) break;
    // A later return replaces an earlier one until the acknowledgement is also found.
    if (r[12] == 0) *ret = int32_t(j);
    // The first acknowledgement is kept and later ones do not replace it.
    if (r[12] == 2 && *ack < 0) *ack = int32_t(j);
    if (*ret >= 0 && *ack >= 0) break;
  }
}

// Gives each record a role: 1 is an activation with the distances to its return and
// acknowledgement, 0 or 2 a return or acknowledgement standing alone, -2 one already taken by an
// activation. With an activation at 3 and its return at 5, the distance is 2 and entry 5 becomes
// -2.
void BuildAlarmMergeTable(uint32_t count, const uint8_t* recs, AlarmMergeEntry* e) {
  const uint32_t size = AlarmLog().ring.recSize;
  for (uint32_t i = 0; i < count; ++i) e[i] = {-1, -1, -1};
  for (uint32_t i = 0; i < count; ++i) {
    // An earlier activation has already taken this record. This works in one pass because matches
    // always lie after their activation.
    if (e[i].kind != -1) continue;
    const uint8_t* r = recs + size_t(i) * size;
    if (r[12] != 1) {
      // This also catches an earlier return that a later one replaced in FindAlarmClearAndAck; it
      // stays in the listing as a lone return.
      e[i].kind = r[12];
      continue;
    }
    int32_t ret, ack;
    FindAlarmClearAndAck(count, recs, i, &ret, &ack);
    if (ret >= 0) e[ret].kind = -2;
    if (ack >= 0) e[ack].kind = -2;
    e[i] = {1, ret >= 0 ? ret - int32_t(i) : -1, ack >= 0 ? ack - int32_t(i) : -1};
  }
}

// ---- Parsing ------------------------------------------------------------------------------------------
namespace logtext {
// Only 0-9, A-F and a-f decode.
int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}
// Reads exactly n digits; p and v change only on success. "1F" with n = 2 gives 1, then 1 * 16 +
// 15 = 31. More than 8 digits would overflow the 32-bit value.
bool Hex(const char16_t*& p, const char16_t* end, int n, uint32_t* v) {
  if (end - p < n) return false;
  uint32_t x = 0;
  for (int i = 0; i < n; ++i) {
    const int d = HexDigit(p[i]);
    if (d < 0) return false;
    x = x << 4 | uint32_t(d);
  }
  p += n;
  *v = x;
  return true;
}
const char16_t* FindSep(const char16_t* p, const char16_t* end) {
  // Uses the separator set at the time of the call, with a comma when none is set, so a file must
  // be read under the separator it was written with.
  const char16_t sep = char16_t(CsvSeparator ? CsvSeparator : ',');
  while (p < end && *p != sep) ++p;
  return p < end ? p : nullptr;
}
// The date and time fields; p stops after the time's separator.
bool ParseDateTime(const char16_t*& p, const char16_t* end, uint32_t df, uint32_t tf, uint8_t date[3], uint8_t time[3]) {
  const char16_t* s = FindSep(p, end);
  if (!s || !(s - p == 8 || s - p == 10) || !ParseDateText(df, std::u16string_view(p, size_t(s - p)), date)) return false;
  // From here on p has moved, so a failure in the time leaves it past the date and the caller has
  // to drop the line.
  p = s + 1;
  s = FindSep(p, end);
  // Time format 0 takes five characters and the others eight; another length fails before any
  // digit is read.
  const ptrdiff_t want = tf == 0 ? 5 : 8;
  if (!s || s - p != want || !ParseTimeText(tf != 0, std::u16string_view(p, size_t(want)), time)) return false;
  p = s + 1;
  return true;
}
// The line's end (at CR LF) within the budget.
const char16_t* LineEnd(const char16_t* p, uint32_t budget) {
  // The bound is i + 1 because the test looks one character ahead for the LF. A NUL before the
  // line's end means the text is cut short.
  for (uint32_t i = 0; i + 1 < budget; ++i) {
    if (p[i] == 0) return nullptr;
    if (p[i] == u'\r' && p[i + 1] == u'\n') return p + i;
  }
  return nullptr;
}
}  // namespace logtext
using namespace logtext;

// Turns text lines back into records of recSize bytes, placed one after another from first. budget
// counts characters, not bytes. One bad line fails the whole call, and the records parsed before
// it are already written, so the caller must discard them.
int ParseAlarmLines(const char16_t* text, uint32_t budget, uint32_t lines, uint32_t recSize, uint8_t* first,
                    uint32_t df, uint32_t tf, uint32_t typeFlags, uint32_t* used) {
  const uint16_t opt = Options();
  // The data slots that fit behind the 20 fixed bytes, at most the eight of the mask: a record of
  // 28 bytes has (28 - 20) / 4 = 2.
  const uint32_t slots = recSize >= 20 ? std::min<uint32_t>((recSize - 20) / 4, 8) : 0;
  const char16_t* p = text;
  for (uint32_t n = 0; n < lines; ++n) {
    const char16_t* end = LineEnd(p, budget);
    if (!end) return FILE_ST_MISMATCH;
    uint8_t* rec = first + size_t(n) * recSize;
    std::memset(rec, 0, recSize);
    const char16_t* q = p;
    if (typeFlags & 1) {
      // The line number is passed over without being checked.
      const char16_t* s = FindSep(q, end);
      if (!s) return FILE_ST_MISMATCH;
      q = s + 1;
    }
    if (!ParseDateTime(q, end, df, tf, rec + 8, rec + 4)) return FILE_ST_MISMATCH;
    // The stamp is not in the text, so it is rebuilt from the date and time just parsed.
    const uint32_t stamp = BcdDateTime2Secs(rec + 8, rec + 4);
    std::memcpy(rec, &stamp, 4);
    if (typeFlags & 2) {
      if (end - q < 3 || q[0] != u'0' || q[1] != u'.' || q[2] < u'0' || q[2] > u'9') return FILE_ST_MISMATCH;
      rec[7] = uint8_t(q[2] - u'0');
      q += 3;
    }
    int skip = 1 + ((opt & ALARM_OPT_CATEGORY) ? 1 : 0) + ((opt & ALARM_OPT_LEVEL) ? 1 : 0) +
               ((opt & ALARM_OPT_SHORT_TEXT) ? 1 : 0) + ((opt & ALARM_OPT_MERGED) ? 2 : 1);
    // Each line's search for the column separators goes at most 1024 characters from here, even if
    // the line is longer.
    const char16_t* limit = std::min(end, q + 1024);
    for (; skip > 0; --skip) {
      const char16_t* s = FindSep(q, limit);
      if (!s) return FILE_ST_MISMATCH;
      q = s + 1;
    }
    uint32_t v;
    if (q < end && *q == u'D') {
      if (end - q < 2) return FILE_ST_MISMATCH;
      rec[11] = 0;
      q += 2;
    } else if (end - q >= 2 && q[0] == u'A' && q[1] >= u'0' && q[1] <= u'9') {
      // The 0x80 keeps the byte nonzero even for "A0", which would otherwise read as a bit alarm.
      // "A1" gives 0x81.
      rec[11] = uint8_t(0x80 + (q[1] - u'0'));
      q += 2;
    } else {
      return FILE_ST_MISMATCH;
    }
    if (!Hex(q, end, 2, &v)) return FILE_ST_MISMATCH;
    rec[17] = uint8_t(v);
    if (!Hex(q, end, 4, &v)) return FILE_ST_MISMATCH;
    const uint16_t number = uint16_t(v);
    std::memcpy(rec + 18, &number, 2);
    // Loaded numbers index the project's tables: unknown ones fail the line.
    const uint8_t kind = rec[11] ? 1 : 0;
    const uint8_t* b = AlarmBlockPtr();
    // Without an alarm block there are 0 groups, so the check below refuses every line.
    const uint32_t groups = b ? b[kind ? blk::kWordGroups : blk::kBitGroups] : 0;
    const uint32_t alarms = kind ? AlarmLog().wordAlarms : AlarmLog().bitAlarms;
    if (number >= alarms || rec[17] >= groups) return FILE_ST_MISMATCH;
    if (q >= end) return FILE_ST_MISMATCH;
    if (*q == u'A') rec[12] = 1;
    else if (*q == u'C') rec[12] = 0;
    else if (*q == u'K') rec[12] = 2;
    else return FILE_ST_MISMATCH;
    ++q;
    if (!Hex(q, end, 2, &v)) return FILE_ST_MISMATCH;
    rec[16] = uint8_t(v);
    for (uint32_t i = 0; i < slots; ++i) {
      if (end - q < 8) return FILE_ST_MISMATCH;
      if (rec[16] & (1u << i)) {
        if (!Hex(q, end, 8, &v)) return FILE_ST_MISMATCH;
        std::memcpy(rec + 20 + 4 * i, &v, 4);
      } else {
        // The characters of an unset slot are not looked at; its value stays 0 from the clearing
        // of the record.
        q += 8;
      }
    }
    // The 2 counts the CR LF, so the budget and p move on together to the next line.
    const uint32_t len = uint32_t(end - p) + 2;
    budget = budget > len ? budget - len : 0;
    p = end + 2;
  }
  // Set only on success, and in characters from the start of text.
  if (used) *used = uint32_t(p - text);
  return 0;
}

// ---- Mail texts -----------------------------------------------------------------------------------------
namespace {
// Builds date, time, message and, if the alarm asks for them, the data words on a second line.
// Returns the size in bytes with the terminators, so callers must not take it for a character
// count.
uint32_t MailText(uint8_t kind, const uint8_t* def, const uint8_t* date, const uint8_t* time, char16_t* out,
                  uint32_t capChars) {
  Line l;
  PutDate(l, date);
  l.Put(u' ');
  // Callers pass three time bytes, but the format with tenths reads a fourth, which is set to 0
  // here.
  uint8_t t[4] = {time[0], time[1], time[2], 0};
  PutTime(l, t);
  l.Put(u' ');
  PutMessage(l, kind, def ? AlarmNumberOf(kind, def) : 0);
  if (l.s.size() > 1023) l.s.resize(1023);
  const uint8_t* g = GroupDefOf(kind, def);
  const bool data = g && g[grp::kDataWords] && def && WantsData(kind, def);
  if (data) {
    const AlarmGroupRt* rt = AlarmGroup(kind, AlarmGroupOf(kind, def));
    const uint32_t count = std::min<uint32_t>(g[grp::kDataWords], ALARM_DATA_WORDS_MAX);
    const uint8_t* names[ALARM_DATA_WORDS_MAX];
    DataWordNames(kind, AlarmGroupOf(kind, def), count, names);
    uint32_t values[ALARM_DATA_WORDS_MAX] = {};
    // These are the group's current values, not those of a log record. They are copied as bytes
    // because the pointer may be unaligned, and words beyond dataCount stay 0.
    if (rt && rt->dataValues) std::memcpy(values, rt->dataValues, 4 * std::min<uint32_t>(count, rt->dataCount));
    l.Eol();
    // The wanted mask also serves as the valid mask, so a mail shows no question marks; a word
    // without a value prints as 0.
    PutDataWords(l, count, WantsData(kind, def), names, WantsData(kind, def), values);
    l.Put(char16_t(0));
  } else {
    l.Put(char16_t(0));
    l.Put(char16_t(0));
  }
  // Long data-word texts are cut so that the whole text, its terminator included, fits.
  if (capChars == 0) return 0;
  // With room for 10 characters and a text of 15, nine are kept, the tenth becomes the NUL and 20
  // is returned.
  if (l.s.size() > capChars) {
    l.s.resize(capChars);
    l.s.back() = 0;
  }
  std::copy(l.s.begin(), l.s.end(), out);
  return uint32_t(2 * l.s.size());
}
}  // namespace

uint32_t FormatAlarmMailText(const uint8_t* def, const uint8_t d[3], const uint8_t t[3], char16_t* out,
                             uint32_t capChars) {
  return MailText(0, def, d, t, out, capChars);
}
uint32_t FormatWordAlarmMailText(const uint8_t* def, const uint8_t d[3], const uint8_t t[3], char16_t* out,
                                 uint32_t capChars) {
  return MailText(1, def, d, t, out, capChars);
}

