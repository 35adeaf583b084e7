/*
 * Paints an alarm list or a moving sign from configuration bytes and the run-time state, and
 * answers its ticks, touches and scroll commands. A row passes from screen row to list position in
 * EntryOfRow, then to an Alarm through a log record or a list entry, then to DrawRow with its
 * colours and time stamp. Touches work through drawPhase: a press sets 1 or 4, the next draw
 * paints it and moves on to 2 or 5, and a release acts on those two values alone. An alarm offered
 * for acknowledgement waits in the single gPending context, which DrawCurAlarmText and
 * PostAlarmDisplayReq read later, so the offer has to come first.
 */
#include "engine/logging/alarm_display_draw.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "alarm_records.h"
#include "engine/core/engine_state.h"
#include "engine/core/msg_post.h"
#include "engine/core/project_tables.h"
#include "engine/core/renderer.h"
#include "engine/core/scr_manager.h"
#include "engine/core/scr_origin.h"
#include "engine/core/scr_records.h"
#include "engine/core/start_screen.h"
#include "engine/core/sys_area.h"
#include "engine/history/access/logged_data.h"
#include "engine/logging/alarm_display.h"
#include "engine/logging/alarm_log.h"
#include "engine/logging/alarm_notify.h"
#include "engine/logging/alarm_scan.h"
#include "engine/objects/scroll_bar.h"
#include "engine/text/aligned_text.h"
#include "engine/text/date_time_text.h"
#include "engine/text/glib_calls.h"
#include "engine/text/labels.h"
#include "engine/text/num_text.h"
#include "engine/text/scaling.h"
#include "engine/text/obj_frame.h"
#include "log_records.h"
#include "msg_id.h"

#include "engine/special/alarm_ack.h"

namespace {

namespace ad = alarmdef;
namespace lr = logrec::alarm;

// The first seven bits follow the column numbers: column i is shown when bit i is set. The loops
// over columns 0 to 6 test 1u << i directly, so these values must not be reordered.
constexpr uint16_t kB_Date = 0x0001, kB_Time = 0x0002, kB_Category = 0x0004, kB_Level = 0x0008, kB_Text = 0x0010,
                   kB_State = 0x0020, kB_Message = 0x0040, kB_VLines = 0x0080, kB_HLines = 0x0100,
                   kB_Header = 0x0200, kB_RowNumber = 0x0400;
// The acknowledge mask covers two bits, and either one makes AckedSomeForm true.
constexpr uint16_t kFlagAckForms = 0x0006, kFlagBlink = 0x1000, kFlagRelatedScreen = 0x0200;
constexpr uint16_t kRed = 0xF800, kSolid = 0xFFFF;
constexpr int kMaxScreens = 14;
constexpr uint16_t kAckWindow = 8048;
// Byte offsets in the system area. The six text bytes fill 176 to 181 and the level word follows
// at 182, which is word index 91 for WriteSysWord.
constexpr size_t kSysAckText = 176, kSysAckLevel = 182;
// Contains bits 2, 4 and 8, so one call passes both the frame test and the content test of
// Draw_AlarmDisplay.
constexpr uint32_t kFullRedraw = 0x1100F;

// Room for one offered alarm; a new offer overwrites the previous one. It keeps plain pointers to
// the definition, the log record and the display's configuration, not copies of them.
PendingAckCtx gPending;

AlarmDisplayState* St(uint8_t* state) { return reinterpret_cast<AlarmDisplayState*>(state); }
// Copies bytes rather than casting the pointer, so an offset need not be aligned.
uint16_t U16(const uint8_t* p, size_t off) {
  uint16_t v;
  std::memcpy(&v, p + off, 2);
  return v;
}
int32_t I32(const uint8_t* p, size_t off) {
  int32_t v;
  std::memcpy(&v, p + off, 4);
  return v;
}

// The geometry in screen coordinates, before the screen origin is added. It is worked out anew
// from the configuration at each use, so nothing here has to be kept in step.
struct Layout {
  int32_t l, t, r, b;  // list area
  int32_t hdr[4];
  int32_t headerH, rowH, rowsTop;
  uint16_t a, bopt;
};
Layout LayoutOf(const uint8_t* cfg) {
  const AlarmDisplayCfg c(cfg);
  Layout L{};
  int32_t r[4];
  c.ListRect(r);
  L.l = r[0], L.t = r[1], L.r = r[2], L.b = r[3];
  for (int i = 0; i < 4; ++i) L.hdr[i] = I32(cfg, 48 + 4 * size_t(i));
  L.a = c.OptionsA(), L.bopt = c.OptionsB();
  L.headerH = (L.bopt & kB_Header) ? U16(cfg, 138) : 0;
  L.rowH = U16(cfg, 140);
  // The rule under the header takes one pixel, but only when there is a header. With top 40,
  // header height 20 and horizontal lines on, the rows start at 61.
  L.rowsTop = L.t + L.headerH + ((L.bopt & kB_HLines) && L.headerH ? 1 : 0);
  return L;
}
// Column records are 12 bytes apart: x at 156, width at 158, caption at 164. Records 0 to 6 are
// the ordinary columns, the captions of 7 to 9 serve as the state words, and 10 and 11 are the
// acknowledge and recovery times.
int32_t ColX(const uint8_t* cfg, int i) { return U16(cfg, 156 + 12 * size_t(i)); }
int32_t ColW(const uint8_t* cfg, int i) { return U16(cfg, 158 + 12 * size_t(i)); }
uint32_t ColHeader(const uint8_t* cfg, int i) {
  uint32_t v;
  std::memcpy(&v, cfg + 164 + 12 * size_t(i), 4);
  return v;
}

bool Reversed(const AlarmDisplayState* st) { return (st->order & ALD_ORDER_REVERSE) != 0; }

// The list position of row `row` (history: downwards on screen means older).
int32_t EntryOfRow(const AlarmDisplayCfg& c, const AlarmDisplayState* st, int32_t row) {
  // Position names the entry of the top row in the unreversed order; reversing mirrors it and
  // turns the step. With 10 entries and position 9, history row 3 is entry 6, and reversed it is
  // entry 3, because the walk then starts at 0 and goes up.
  const int32_t first = Reversed(st) ? st->count - 1 - st->position : st->position;
  const bool history = c.Mode() == ALD_MODE_HISTORY;
  const int32_t step = history != Reversed(st) ? -1 : 1;
  // Worked out in 64 bits so that a large row number cannot overflow before the range test; a row
  // past either end of the list gives -1.
  const int64_t p = int64_t(first) + int64_t(step) * row;
  return p >= 0 && p < st->count ? int32_t(p) : -1;
}

// One alarm, whichever list it came from. The fields may be used only after AlarmOfEntry or
// AlarmOfRec returned true; a failed lookup can leave them partly filled.
struct Alarm {
  uint8_t kind = 0;
  const uint8_t* def = nullptr;
  uint16_t number = 0;
};
// For the counts, active and moving-sign lists, whose entries hold a definition index. Fails
// without a list, outside the count, or when the index has no definition.
bool AlarmOfEntry(const AlarmDisplayState* st, int32_t pos, Alarm* out) {
  if (!st->list || pos < 0 || pos >= st->count) return false;
  const AlarmListEntry& e = const_cast<AlarmDisplayState*>(st)->Entries()[pos];
  out->kind = e.kind;
  out->def = AlarmDefPtr(e.kind, e.index);
  if (!out->def) return false;
  out->number = AlarmNumberOf(e.kind, out->def);
  return true;
}
// For log records, which carry the alarm's number instead of its index, so the definition is
// looked up by number. It fails when no definition has that number.
bool AlarmOfRec(const uint8_t* rec, Alarm* out) {
  out->kind = (rec[lr::kType] & lr::kWordAlarmType) ? 1 : 0;
  out->number = U16(rec, lr::kNumber);
  out->def = AlarmDefByNumber(out->kind, out->number);
  return out->def != nullptr;
}
// The history list holds record numbers, so the record is fetched from the log or data set at each
// use. Success needs both a positive result and a non-null pointer.
bool HistRec(const AlarmDisplayCfg& c, AlarmDisplayState* st, int32_t pos, uint8_t** rec) {
  if (!st->list || pos < 0 || pos >= st->count) return false;
  return GetAlarmOrSetRecPtr(c.DataLogId(), st->History()[pos], rec) > 0 && *rec;
}

bool AckedSomeForm(const Alarm& a) { return (AlarmFlagsOf(a.kind, a.def) & kFlagAckForms) != 0; }
bool Blinks(const Alarm& a) { return (AlarmFlagsOf(a.kind, a.def) & kFlagBlink) != 0; }
// An alarm without a state entry counts as needing no acknowledgement, so it neither blinks nor
// gets offered.
bool NotAcked(const Alarm& a) {
  const uint8_t* s = AlarmStatePtr(a.kind, a.number);
  return s && !(LoadAlarmState(s) & ALARM_ST_ACKED);
}

// No later trigger or acknowledgement of the same alarm in the log (recoveries pass).
int IsLatestAlarmRec(uint32_t logId, uint32_t from, const uint8_t* rec) {
  const bool word = (rec[lr::kType] & lr::kWordAlarmType) != 0;
  const uint16_t number = U16(rec, lr::kNumber);
  const uint32_t n = GetAlarmOrSetRecCount(logId);
  // Walks all newer records until one matches, so the cost grows with the age of the record. A
  // record that cannot be read ends the walk, and the answer is then 1.
  for (uint32_t i = from + 1; i < n; ++i) {
    uint8_t* r = nullptr;
    if (GetAlarmOrSetRecPtr(logId, i, &r) <= 0 || !r) break;
    if (r[lr::kKind] == 0) continue;
    // Word alarms must also agree in the low two type bits, while for a bit alarm it is enough
    // that the other record is not a word alarm.
    const bool same = word ? (r[lr::kType] & 0x83) == (rec[lr::kType] & 0x83) : !(r[lr::kType] & 0x80);
    if (same && U16(r, lr::kNumber) == number) return 0;
  }
  return 1;
}

// Reads a counted text: one word with the length n, then n characters. The length is fetched first
// so that the whole span can be range-checked; n = 3 asks for 8 bytes. Offset 0 or a span outside
// the project gives an empty counted text, which callers can draw without a test.
std::vector<uint16_t> PoolText(uint32_t off) {
  const uint8_t* count = off ? ProjectAt(off, 2) : nullptr;
  if (!count) return {0};
  const uint16_t n = U16(count, 0);
  const uint8_t* t = ProjectAt(uint64_t(off), 2 + 2 * uint64_t(n));
  if (!t) return {0};
  std::vector<uint16_t> v(size_t(n) + 1);
  std::memcpy(v.data(), t, 2 * v.size());
  return v;
}
std::vector<uint16_t> Ascii(const char* s) {
  std::vector<uint16_t> v(1, 0);
  // The cast to uint8_t keeps characters above 127 from being sign-extended into the 16-bit cell.
  for (; *s; ++s) v.push_back(uint8_t(*s));
  // Cell 0 was reserved for the length, which is known only now.
  v[0] = uint16_t(v.size() - 1);
  return v;
}

// The font table has one word per language. Asking for lang + 1 words proves that the entry itself
// lies inside the project; without a table or entry the font is 0.
uint32_t FontFor(const uint8_t* cfg, uint16_t lang) {
  const AlarmDisplayCfg c(cfg);
  const uint8_t* t = c.FontTable() ? ProjectAt(c.FontTable(), 2 * (uint64_t(lang) + 1)) : nullptr;
  return t ? U16(t, 2 * size_t(lang)) : 0;
}
uint32_t FontOf(const uint8_t* cfg) { return FontFor(cfg, ClampLanguageIndex()); }

// When set, it receives the texts drawn through Text, Piece, DrawMessage and the sign's plain
// pieces. Captions and state words from the string table are not reported.
AlarmTextSpyFn gSpy = nullptr;
void SpyText(int32_t x, int32_t y, const uint16_t* counted, uint16_t colour) {
  if (gSpy && counted) gSpy(x, y, std::u16string(reinterpret_cast<const char16_t*>(counted + 1), counted[0]), colour);
}

void Text(std::vector<uint16_t> s, int32_t x, int32_t y, int32_t right, int32_t rowH, uint32_t font,
          uint16_t colour) {
  SpyText(x, y, s.data(), colour);
  // The rectangle's last line is inclusive, hence the -1. The position goes in without the screen
  // origin, unlike the coordinates given to the glib calls in the list and sign drawing.
  const int32_t rect[4] = {x, y, right, y + rowH - 1};
  DrawTextInRect(s.data(), rect, font, colour, ALIGN_LEFT, 0, 1, 0);
}

uint32_t AlarmTextOf(const Alarm& a) { return uint32_t(I32(a.def, a.kind ? ad::word::kText : ad::bit::kText)); }

// What DrawRow needs beyond the configuration. A state of -1 makes the state column print the
// count instead of a word, and a null stamp leaves the date and time columns empty.
struct RowFacts {
  Alarm alarm;
  uint16_t colour = 0;  // every column but the message
  uint16_t msgColour = 0;
  int state = -1;  // history: the event kind
  int32_t count = -1;
  const uint8_t* stamp = nullptr;  // BCD time at 4, BCD date at 8 (a log record or AlarmActTime)
};

std::vector<uint16_t> Str16(const char16_t* s, uint32_t n) {
  std::vector<uint16_t> v(1, uint16_t(n));
  for (uint32_t i = 0; i < n; ++i) v.push_back(uint16_t(s[i]));
  return v;
}

// Tables 0 and 1 hold the message texts and 2 and 3 the data labels, so callers pass the alarm's
// kind or 2 plus the kind. An absent table or an index past its end gives 0, which callers take as
// no text.
uint32_t TableEntry(const AlarmDisplayState* st, int t, uint32_t i) {
  if (!st->tables[t] || i >= st->tableEntries[t]) return 0;
  uint32_t v;
  std::memcpy(&v, st->tables[t] + 4 * size_t(i), 4);
  return v;
}
// Recovers the index from the distance between the definition and the first of its kind, which
// relies on the definitions lying in one array. On failure it gives UINT32_MAX, which TableEntry
// turns into 0.
uint32_t AlarmIndexOf(const Alarm& a) {
  const uint8_t* first = AlarmDefPtr(a.kind, 0);
  const size_t size = a.kind ? ad::word::kSize : ad::bit::kSize;
  return first && a.def >= first ? uint32_t(size_t(a.def - first) / size) : UINT32_MAX;
}
// A bit mask: bit i asks for data word i to be shown, and 0 means the alarm shows no values.
uint16_t DataWordsWanted(const Alarm& a) { return U16(a.def, a.kind ? ad::word::kWantsData : ad::bit::kWantsData); }

// The alarm's message: the string-table text its kind's message table names. Gives its width.
int32_t DrawMessage(const AlarmDisplayState* st, const Alarm& a, int32_t x, int32_t y, uint16_t colour) {
  const uint32_t id = TableEntry(st, a.kind, AlarmIndexOf(a));
  if (!id) return 0;
  // The text behind the id is not resolved here, so the spy gets the id itself: string 12 is
  // reported as #12.
  if (gSpy) {
    const std::string n = "#" + std::to_string(id);
    gSpy(x, y, std::u16string(n.begin(), n.end()), colour);
  }
  return DrawStrTblTextW(x, y, id, colour);
}

// Gives the width drawn, so that the caller can move x on by it.
int32_t Piece(std::vector<uint16_t> t, int32_t x, int32_t y, uint32_t font, uint16_t colour) {
  SpyText(x, y, t.data(), colour);
  return DrawTextAt(x, y, t.data(), font, colour);
}

// One data word of a record as text: through the group's 20-byte format record (scale flag at
// 0, float gain at 4, float offset at 8, NumFormat at 12); "?" without a valid value or record.
std::vector<uint16_t> DataValueText(const AlarmGroupRt* rt, const uint8_t* rec, uint32_t i) {
  const uint32_t table = uint32_t(I32(rt->def, ad::grp::kDataFormats));
  const uint8_t* fr = table ? ProjectAt(uint64_t(table) + 20 * uint64_t(i), 20) : nullptr;
  // Bit i of the record's mask tells whether word i was captured. For i = 2 the format record is
  // at table + 40 and the mask bit is 4.
  if (!fr || !(rec[lr::kMask] & (1u << i)) || i >= AlarmLog().dataWords) return Ascii("?");
  uint32_t raw;
  std::memcpy(&raw, rec + lr::kData + 4 * size_t(i), 4);
  const NumFormat fmt = NumFormat::FromBytes(fr + 12);
  // Scaling happens before formatting, and the scaled cell is then read with the same NumFormat as
  // an unscaled value would be.
  if (fr[0]) {
    float gain, offset;
    std::memcpy(&gain, fr + 4, 4);
    std::memcpy(&offset, fr + 8, 4);
    uint32_t cell = 0;
    ScaleValue_byDataType(&cell, raw, fmt.dataType, gain, offset);
    raw = cell;
  }
  // Cell 0 takes the length and the text starts at cell 1. Num2Text is told a size two cells below
  // the real one, which leaves room for the length cell.
  std::vector<char16_t> cells(NumTextCapacity(fmt) + 2, 0);
  if (Num2Text(raw, &fmt, ::CountedText{cells.data(), uint16_t(cells.size() - 2)}) < 0) return Ascii("?");
  return Str16(cells.data() + 1, cells[0]);
}

}  // namespace

void SetAlarmTextSpy(AlarmTextSpyFn fn) { gSpy = fn; }

// Draws the wanted values as a bracketed list separated by semicolons and gives the x behind it. A
// missing record, an unknown alarm or group, or an acknowledgement record draws nothing and gives
// x back unchanged, so callers can chain the result. A negative levelColour selects the colour of
// the record's own event.
int32_t DrawAlarmDataValues(const uint8_t* cfg, const uint8_t* state, const uint8_t* rec, int32_t x, int32_t y,
                            int32_t levelColour) {
  const auto* st = reinterpret_cast<const AlarmDisplayState*>(state);
  Alarm a;
  if (!rec || !AlarmOfRec(rec, &a)) return x;
  const uint8_t ev = rec[lr::kKind];
  if (ev == 2) return x;
  const uint16_t colour = levelColour >= 0 ? uint16_t(levelColour) : U16(cfg, ev == 0 ? 86 : 84);
  // The values use the configuration's own font byte, not the row font per language from FontOf.
  const uint32_t font = cfg[112];
  const uint8_t group = rec[lr::kGroup];
  const AlarmGroupRt* rt = AlarmGroup(a.kind, group);
  if (!rt || !rt->def) return x;
  // Labels are laid out with the log-wide number of words per group, not the group's own. With 4
  // words per group, word 1 of group 3 has label 3 * 4 + 1 = 13.
  const uint32_t perGroup = std::min<uint32_t>(AlarmLog().dataWords, ALARM_DATA_WORDS_MAX);
  const uint32_t n = std::min<uint32_t>(rt->def[ad::grp::kDataWords], ALARM_DATA_WORDS_MAX);
  const uint16_t want = DataWordsWanted(a);
  x += Piece(Ascii("("), x, y, font, colour);
  bool first = true;
  for (uint32_t i = 0; i < n; ++i) {
    if (!(want & (1u << i))) continue;
    // The separator goes before a value, not after it, so skipped words leave no stray semicolon.
    if (!first) x += Piece(Ascii(";"), x, y, font, colour) + 4;
    first = false;
    if (const uint32_t label = TableEntry(st, 2 + a.kind, group * perGroup + i))
      x += DrawStrTblTextW(x, y, label, colour);
    x += Piece(DataValueText(rt, rec, i), x, y, font, colour);
  }
  return x + Piece(Ascii(")"), x, y, font, colour);
}

// Looks for what followed one trigger record and gives 1 for an acknowledgement, 2 for a recovery,
// 3 for both. With a trigger at record 5, recovery at 8, acknowledgement at 9 and the next trigger
// at 12, the answer is 3; an acknowledgement at 13 would belong to the later occurrence.
int FindAlarmFollowUps(uint32_t logId, uint32_t from, const uint8_t* rec, uint8_t** ack, uint8_t** recovery) {
  *ack = *recovery = nullptr;
  const uint32_t n = GetAlarmOrSetRecCount(logId);
  for (uint32_t i = from + 1; i < n && !(*ack && *recovery); ++i) {
    uint8_t* r = nullptr;
    if (GetAlarmOrSetRecPtr(logId, i, &r) <= 0 || !r) break;
    if (r[lr::kType] != rec[lr::kType] || r[lr::kGroup] != rec[lr::kGroup] ||
        U16(r, lr::kNumber) != U16(rec, lr::kNumber))
      continue;
    // The next trigger of the same alarm ends this occurrence, so nothing behind it may be
    // credited to the row.
    if (r[lr::kKind] == 1) break;
    uint8_t** slot = r[lr::kKind] == 0 ? recovery : ack;
    // The earliest follow-up of each sort is kept; later ones are ignored.
    if (!*slot) *slot = r;
  }
  return (*ack ? 1 : 0) | (*recovery ? 2 : 0);
}

namespace {

// Gives the x where the row's last text ended (the message's end when it is shown).
int32_t DrawRow(const uint8_t* cfg, const AlarmDisplayState* st, const Layout& L, int32_t ox, int32_t top, int32_t pos,
                const RowFacts& f) {
  const uint32_t font = FontOf(cfg);
  const int32_t y = top + cfg[110];
  // Text starts two pixels inside its column; ox here is the horizontal scroll offset, not the
  // screen origin.
  auto at = [&](int col) { return L.l + ox + ColX(cfg, col) + 2; };
  char buf[16];
  const uint8_t level = AlarmLevelOf(f.alarm.kind, f.alarm.def);
  if (L.bopt & kB_RowNumber) {
    // Numbers the list entry, not the screen row, so an alarm keeps its number while the list
    // scrolls.
    std::snprintf(buf, sizeof buf, "%d", int(pos + 1));
    Text(Ascii(buf), L.l + ox + U16(cfg, 152) + 2, y, L.r, L.rowH, font, f.colour);
  }
  if (f.stamp && (L.bopt & kB_Date)) {
    char16_t out[DATE_TIME_TEXT_CAP] = {};
    const uint32_t n = FormatDateText(cfg[105], f.stamp + lr::kBcdDate, out);
    if (n) Text(Str16(out, n), at(0), y, L.r, L.rowH, font, f.colour);
  }
  // Time formats above 8 leave the column empty.
  if (f.stamp && (L.bopt & kB_Time) && cfg[109] <= 8) {
    char16_t out[DATE_TIME_TEXT_CAP] = {};
    const uint32_t n = DateTimeText_byFormat(f.stamp + lr::kBcdTime, out, cfg[109]);
    if (n) Text(Str16(out, n), at(1), y, L.r, L.rowH, font, f.colour);
  }
  if (L.bopt & kB_Category) {
    std::snprintf(buf, sizeof buf, "%2d", AlarmCategory(f.alarm.kind, f.alarm.number));
    Text(Ascii(buf), at(2), y, L.r, L.rowH, font, f.colour);
  }
  if (L.bopt & kB_Level) {
    // Levels are stored from 0 and shown from 1: a stored 2 is drawn as 3, and the mask keeps the
    // digit between 1 and 8.
    const char lv[2] = {char('1' + (level & 7)), 0};
    Text(Ascii(lv), at(3), y, L.r, L.rowH, font, f.colour);
  }
  if (L.bopt & kB_Text) Text(PoolText(AlarmTextOf(f.alarm)), at(4), y, L.r, L.rowH, font, f.colour);
  if (L.bopt & kB_State) {
    if (f.state >= 0) {
      // The state words sit in the caption fields of column records 7 for a trigger, 8 for a
      // recovery and 9 for an acknowledgement.
      const int col = f.state == 1 ? 7 : f.state == 0 ? 8 : 9;
      DrawStringTableText(at(5), y, ColHeader(cfg, col), f.colour);
    } else {
      std::snprintf(buf, sizeof buf, "%d", int(f.count < 0 ? 0 : f.count));
      Text(Ascii(buf), at(5), y, L.r, L.rowH, font, f.colour);
    }
  }
  // Without a message column the state column's x is returned, whether or not that column is
  // shown.
  if (!(L.bopt & kB_Message)) return at(5);
  return at(6) + DrawMessage(st, f.alarm, at(6), y, f.msgColour);
}

// One row per occurrence: the acknowledgement's and the recovery's times of a trigger row.
void DrawFollowUps(const uint8_t* cfg, const AlarmDisplayState* st, const Layout& L, int32_t top, int32_t from,
                   const uint8_t* rec, int32_t lastX) {
  // Only trigger rows get follow-up times; recovery and acknowledgement rows are left as DrawRow
  // made them.
  if (rec[lr::kKind] != 1) return;
  uint8_t *ack = nullptr, *rcv = nullptr;
  FindAlarmFollowUps(AlarmDisplayCfg(cfg).DataLogId(), uint32_t(from), rec, &ack, &rcv);
  const uint32_t font = FontOf(cfg);
  const int32_t y = top + cfg[110];
  auto time = [&](const uint8_t* r, int col, uint16_t colour) {
    if (cfg[109] > 8) return;
    char16_t out[DATE_TIME_TEXT_CAP] = {};
    const uint32_t n = DateTimeText_byFormat(r + lr::kBcdTime, out, cfg[109]);
    if (n) Text(Str16(out, n), L.l + st->hOffset + ColX(cfg, col) + 2, y, L.r, L.rowH, font, colour);
  };
  if ((L.a & ALD_A_ACKS) && ack) time(ack, 10, U16(cfg, 88));
  if (rcv) {
    time(rcv, 11, U16(cfg, 86));
    Alarm a;
    // The recovery's own data values go behind the row's last text. The -1 makes them take the
    // recovery colour, matching the time in column 11.
    if ((L.bopt & kB_Message) && AlarmOfRec(rcv, &a) && DataWordsWanted(a))
      DrawAlarmDataValues(cfg, reinterpret_cast<const uint8_t*>(st), rcv, lastX + 4, y, -1);
  }
}

// The acknowledge and recovery time columns of the one-row-per-occurrence form.
std::vector<int> OccurrenceColumns(const Layout& L) {
  if (!(L.bopt & ALD_B_ONE_ROW_PER_OCCURRENCE)) return {};
  if (L.a & ALD_A_ACKS) return {10, 11};
  return {11};
}

void DrawHeader(const uint8_t* cfg, const Layout& L, const AlarmDisplayState* st, int32_t ox, int32_t oy) {
  // The band is cleared without the scroll offset while the captions below include it, so the
  // header background stays put and the captions move with the columns.
  glib::ClearRectangle(L.l + ox, L.t + oy, L.r + ox, L.t + L.headerH - 1 + oy, U16(cfg, 98));
  const uint16_t colour = U16(cfg, 134);
  const int32_t y = U16(cfg, 136);
  for (int i = 0; i < 7; ++i)
    if (L.bopt & (1u << i)) DrawStringTableText(L.l + st->hOffset + ColX(cfg, i), y, ColHeader(cfg, i), colour);
  for (int i : OccurrenceColumns(L))
    DrawStringTableText(L.l + st->hOffset + ColX(cfg, i), y, ColHeader(cfg, i), colour);
  if (L.bopt & kB_HLines) {
    glib::SetColor(U16(cfg, 66));
    glib::DrawLine(L.l + ox, L.t + L.headerH + oy, L.r + ox, L.t + L.headerH + oy);
  }
}

void DrawList(const uint8_t* cfg, AlarmDisplayState* st) {
  const AlarmDisplayCfg c(cfg);
  const Layout L = LayoutOf(cfg);
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  // Saved here and restored at the end; the function has no early return in between, and adding
  // one would leave the clip area narrowed.
  glib::SaveClipRect();
  glib::IntersectClipRect(L.l + ox, L.t + oy, L.r + ox, L.b + oy);
  glib::SetLineStyle(kSolid, 1);
  if (L.headerH) DrawHeader(cfg, L, st, ox, oy);
  const uint16_t bg = U16(cfg, 64);
  // Once a history record or its alarm cannot be resolved, this stays false and the remaining rows
  // are only cleared and ruled.
  bool resolved = true;
  // A row height of 0 from the project draws no row (the loop would never end).
  for (int32_t row = 0, top = L.rowsTop; L.rowH > 0 && top < L.b; ++row, top += L.rowH) {
    // The row's last pixel line is left for the rule. With top 61, row height 20 and lines on, 61
    // to 79 is cleared and the rule is drawn at 80.
    const int32_t inner = top + L.rowH - 1 - ((L.bopt & kB_HLines) ? 1 : 0);
    glib::ClearRectangle(L.l + ox, top + oy, L.r + ox, inner + oy, bg);
    const int32_t pos = EntryOfRow(c, st, row);
    RowFacts f;
    if (pos >= 0 && resolved) {
      if (c.Mode() == ALD_MODE_HISTORY) {
        uint8_t* rec = nullptr;
        resolved = HistRec(c, st, pos, &rec) && AlarmOfRec(rec, &f.alarm);
        if (resolved) {
          const uint8_t ev = rec[lr::kKind];
          f.state = ev;
          f.stamp = rec;
          f.colour = U16(cfg, ev == 1 ? 84 : ev == 0 ? 86 : 88);
          const Alarm& a = f.alarm;
          // Highlights a trigger row only while its acknowledgement has not been asked for and no
          // later trigger or acknowledgement exists. IsLatestAlarmRec walks the log, so it stands
          // last, behind the cheap tests.
          if (st->blinkOn && ev == 1 && rec[lr::kAckAsked] == 0 && AckedSomeForm(a) && Blinks(a) &&
              IsLatestAlarmRec(c.DataLogId(), st->History()[pos], rec))
            glib::ClearRectangle(L.l + ox, top + oy, L.r + ox, inner + oy, U16(cfg, 90));
          // Eight level colours follow each other from offset 68, two bytes apart: level 2 reads
          // offset 72.
          const uint16_t levelColour = U16(cfg, 68 + 2 * size_t(AlarmLevelOf(a.kind, a.def) & 7));
          f.msgColour = (L.a & ALD_A_LEVEL_COLOUR) ? levelColour : f.colour;
          int32_t x = DrawRow(cfg, st, L, st->hOffset, top, pos, f);
          if ((L.bopt & kB_Message) && DataWordsWanted(a))
            x = DrawAlarmDataValues(cfg, reinterpret_cast<const uint8_t*>(st), rec, x + 4, top + cfg[110], -1);
          if (L.bopt & ALD_B_ONE_ROW_PER_OCCURRENCE)
            DrawFollowUps(cfg, st, L, top, int32_t(st->History()[pos]), rec, x);
        }
      } else if (AlarmOfEntry(st, pos, &f.alarm)) {
        const uint8_t level = AlarmLevelOf(f.alarm.kind, f.alarm.def) & 7;
        f.colour = U16(cfg, 68 + 2 * size_t(level));
        // The counts list gets a count and no stamp, so its date and time columns stay empty. The
        // other branch sets the stamp in its if initialiser, which runs whether or not the row
        // blinks.
        if (c.Mode() == ALD_MODE_COUNTS) {
          f.count = AlarmActivationCount(f.alarm.kind != 0, f.alarm.number);
        } else if (f.stamp = AlarmActTimePtr(f.alarm.kind, f.alarm.number);
                   st->blinkOn && Blinks(f.alarm) && NotAcked(f.alarm)) {
          glib::ClearRectangle(L.l + ox, top + oy, L.r + ox, inner + oy, U16(cfg, 90));
        }
        f.msgColour = f.colour;
        DrawRow(cfg, st, L, st->hOffset, top, pos, f);
      }
    }
    if (L.bopt & kB_HLines) {
      glib::SetColor(U16(cfg, 66));
      glib::DrawLine(L.l + ox, top + L.rowH - 1 + oy, L.r + ox, top + L.rowH - 1 + oy);
    }
  }
  if (L.bopt & kB_VLines) {
    glib::SetColor(U16(cfg, 66));
    // Starts at column 1, so no line is drawn to the left of the date column. The lines stand 4
    // pixels before the column, 6 before its text.
    for (int i = 1; i < 7; ++i)
      if (L.bopt & (1u << i)) {
        const int32_t x = L.l + st->hOffset + ColX(cfg, i) - 4 + ox;
        glib::DrawLine(x, L.t + oy, x, L.b + oy);
      }
    for (int i : OccurrenceColumns(L)) {
      const int32_t x = L.l + st->hOffset + ColX(cfg, i) - 4 + ox;
      glib::DrawLine(x, L.t + oy, x, L.b + oy);
    }
  }
  glib::RestoreClipRect();
}

// One entry's pieces, each followed by 8 pixels: rightwards from x (direction 0) or right-aligned
// leftwards from x. Gives the x after the last piece.
int32_t DrawMarqueeEntry(const uint8_t* cfg, const AlarmDisplayState* st, const Layout& L, const Alarm& a, int32_t x,
                         int32_t y, bool right) {
  const uint32_t font = FontOf(cfg);
  const uint16_t colour = U16(cfg, 68 + 2 * size_t(AlarmLevelOf(a.kind, a.def) & 7));
  char buf[8];
  std::vector<std::vector<uint16_t>> pieces;
  if (L.bopt & kB_Category) {
    std::snprintf(buf, sizeof buf, "%2d", AlarmCategory(a.kind, a.number));
    pieces.push_back(Ascii(buf));
  }
  if (L.bopt & kB_Level) {
    const char lv[2] = {char('1' + (AlarmLevelOf(a.kind, a.def) & 7)), 0};
    pieces.push_back(Ascii(lv));
  }
  if (L.bopt & kB_Text) pieces.push_back(PoolText(AlarmTextOf(a)));
  for (auto& t : pieces) {
    SpyText(x, y, t.data(), colour);
    if (right) {
      // Right-aligned drawing moves x left by the width and the gap: from 300 a 40-pixel piece
      // leaves x at 252.
      x -= DrawTextRightAt(x, y, t.data(), font, colour) + 8;
    } else {
      x += DrawTextAt(x, y, t.data(), font, colour) + 8;
    }
  }
  if (L.bopt & kB_Message) {
    const uint32_t id = TableEntry(st, a.kind, AlarmIndexOf(a));
    if (right) {
      // An alarm without a message leaves x alone here, while the rightward branch still adds the
      // 8-pixel gap.
      if (id) x -= DrawStrTblTextRight(x, y, id, colour) + 8;
    } else {
      x += DrawMessage(st, a, x, y, colour) + 8;
    }
  }
  // The values come from the alarm's last log record, as the list entry has none. They are drawn
  // only when the pieces run rightwards; without a record nothing is added.
  if (!right && DataWordsWanted(a))
    if (const uint8_t* rec = FindLastAlarmRec(a.kind, a.number))
      x = DrawAlarmDataValues(cfg, reinterpret_cast<const uint8_t*>(st), rec, x + 4, y, colour);
  return x;
}

void DrawMarquee(const uint8_t* cfg, AlarmDisplayState* st) {
  const Layout L = LayoutOf(cfg);
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  glib::SaveClipRect();
  glib::IntersectClipRect(L.l + ox, L.t + oy, L.r + ox, L.b + oy);
  // Centres the line in the area. With top 10, bottom 49 and row height 20, y is 20, which leaves
  // 10 pixels free on both sides.
  const int32_t y = L.t + (L.b - L.rowH - L.t + 1) / 2;
  if (!cfg[107]) glib::ClearRectangle(L.l + ox, y + oy, L.r + ox, y + L.rowH - 1 + oy, U16(cfg, 64));
  const int32_t ty = y + cfg[110];
  const bool right = cfg[142] != 0;
  // The line continues from where the last draw left off: hOffset is the x of the first entry,
  // position says which entry that is.
  int32_t x = st->hOffset, entry = st->position;
  // Every entry moves x at least 32 pixels, so the loop ends within the line's width.
  for (int guard = 0; st->count > 0 && guard < 4096; ++guard) {
    if (right ? x < L.l : x >= L.r) break;
    Alarm a;
    const bool have = AlarmOfEntry(st, entry, &a);
    const int32_t end = have ? DrawMarqueeEntry(cfg, st, L, a, x, ty, right) : x;
    // Wraps to the first entry, so a short list repeats until the line is full.
    entry = entry + 1 < st->count ? entry + 1 : 0;
    x = right ? end - 32 : end + 32;
    // An entry whose end and gap have left the area is dropped by making the next one the new
    // start. With the left edge at 0, an entry from -200 to -50 gives x = -18, and the next draw
    // begins there with the following entry.
    if (right ? x > L.r : x < L.l) {
      st->hOffset = x;
      st->position = entry;
    }
  }
  glib::RestoreClipRect();
}

// Redraws through the current screen, so without one the call does nothing.
void RedrawSelf(const uint8_t* cfg, uint32_t flags) {
  if (ScrRec* r = GetCurScrRec()) DrawObj(r, AlarmDisplayCfg(cfg).ObjIndex(), flags);
}

bool RoomForScreen() { return GetScrOrder().count < kMaxScreens; }

}  // namespace

PendingAckCtx& PendingAck() { return gPending; }

int32_t AlarmDisplayRowEntry(const uint8_t* cfg, uint8_t* state, int32_t row) {
  return EntryOfRow(AlarmDisplayCfg(cfg), St(state), row);
}

// The pressed looks come first and return early, so a draw in phase 1, 4 or 6 paints just the
// header cell or the row frame. In other phases flag bits 2 and 4 ask for the frame and bit 8 for
// the content.
void Draw_AlarmDisplay(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const AlarmDisplayCfg c(cfg);
  AlarmDisplayState* st = St(state);
  if (!st->visible) return;
  const Layout L = LayoutOf(cfg);
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  if (st->drawPhase == 1) {
    const int key = st->order & 0x0F;
    if (key < 7) {
      const int32_t x = L.hdr[0] + ColX(cfg, key) + st->hOffset - 3;
      // The pressed header cell swaps the header's two colours, 98 and 134, and its caption sits
      // one pixel lower.
      glib::ClearRectangle(x + ox, L.hdr[1] + oy, x + ColW(cfg, key) + ox, L.hdr[3] - 1 + oy, U16(cfg, 134));
      DrawStringTableText(x, U16(cfg, 136) + 1, ColHeader(cfg, key), U16(cfg, 98));
    }
    st->drawPhase = 2;
    return;
  }
  if (st->drawPhase == 4 || st->drawPhase == 6) {
    const bool lines = (L.bopt & kB_HLines) != 0;
    const int32_t top = L.t + L.headerH + (lines ? 1 : 0) + st->touchedRow * L.rowH;
    const int32_t h = L.rowH - (lines ? 1 : 0);
    glib::SetLineStyle(kSolid, 1);
    // Phase 4 draws the frame around the touched row, phase 6 draws the same lines in the
    // background colour to remove it, so both must use the same geometry.
    glib::SetColor(st->drawPhase == 4 ? kRed : U16(cfg, 64));
    const int32_t l = L.l + ox, r = L.r + ox, t = top + oy, b = top + h - 1 + oy;
    glib::DrawLine(l, t, r, t);
    glib::DrawLine(l, b, r, b);
    glib::DrawLine(l, t, l, b);
    glib::DrawLine(r, t, r, b);
    ++st->drawPhase;
    return;
  }
  if ((flags & 6) && !cfg[107]) {
    int32_t r[4];
    c.ObjRect(r);
    DrawObjFrame(r[0], r[1], r[2], r[3], uint32_t(I32(cfg, 20)), uint32_t(I32(cfg, 24)), uint32_t(I32(cfg, 28)),
                 uint32_t(U16(cfg, 64)) << 16, 0, flags);
  }
  if (!(flags & 8)) return;
  if (c.Mode() == ALD_MODE_MARQUEE)
    DrawMarquee(cfg, st);
  else
    DrawList(cfg, st);
}

// Looks at the rows of one page only, so alarms scrolled out of view do not start the blinking. It
// asks the alarm's live state, not the log record, whether an acknowledgement is missing.
int HasBlinkingRow(const uint8_t* cfg, uint8_t* state) {
  const AlarmDisplayCfg c(cfg);
  AlarmDisplayState* st = St(state);
  for (int32_t row = 0; row < c.RowsPerPage(); ++row) {
    const int32_t pos = EntryOfRow(c, st, row);
    if (pos < 0) continue;
    Alarm a;
    if (c.Mode() == ALD_MODE_HISTORY) {
      uint8_t* rec = nullptr;
      if (!HistRec(c, st, pos, &rec) || !AlarmOfRec(rec, &a)) continue;
    } else if (!AlarmOfEntry(st, pos, &a)) {
      continue;
    }
    if (AckedSomeForm(a) && Blinks(a) && NotAcked(a)) return 1;
  }
  return 0;
}

// The moving sign gives 1 on each tick with flag 16, even when it has not moved yet. With cfg[120]
// = 3 and cfg[108] = 4, the offset changes by 4 pixels on every third such tick.
int32_t Tick_AlarmDisplay(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const AlarmDisplayCfg c(cfg);
  AlarmDisplayState* st = St(state);
  if (st->count <= 0) return 0;
  if (c.Mode() == ALD_MODE_MARQUEE) {
    if (!(flags & 16)) return 0;
    if (++st->marqueeTicks >= cfg[120]) {
      st->marqueeTicks = 0;
      st->hOffset += cfg[142] == 0 ? -int32_t(cfg[108]) : int32_t(cfg[108]);
    }
    return 1;
  }
  if (c.Mode() == ALD_MODE_COUNTS || !(c.OptionsA() & ALD_A_BLINK)) return 0;
  // Switching off needs no search, so the highlight also ends after the last blinking row has
  // gone. Switching on does the search, and only while the highlight is off.
  if ((flags & 128) && st->blinkOn) {
    st->blinkOn = 0;
    return 1;
  }
  if ((flags & 256) && !st->blinkOn && HasBlinkingRow(cfg, state)) {
    st->blinkOn = 1;
    return 1;
  }
  return 0;
}

// Gives -1 when the touch is not used and 0 when it is. The list is neither redrawn nor searched
// here; this only sets the phase and, for a header touch, the order.
int32_t TouchDown_AlarmDisplay(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const AlarmDisplayCfg c(cfg);
  AlarmDisplayState* st = St(state);
  if (c.Mode() == ALD_MODE_MARQUEE) return -1;
  const Layout L = LayoutOf(cfg);
  if (!L.headerH || y > L.hdr[3]) {
    const int32_t d = y - L.headerH - L.t - ((L.bopt & kB_HLines) ? 1 : 0);
    // Row height 0 from the project: no row can be touched.
    if (L.rowH <= 0) return -1;
    if (d < 0) return 0;
    // Counts from the top of the rows: 45 pixels down with row height 20 is row 2. The row may lie
    // past the last entry, which TouchUp_AlarmDisplay finds out through EntryOfRow.
    st->touchedRow = d / L.rowH;
    st->drawPhase = 4;
    return 0;
  }
  const int32_t rx = x - L.hdr[0] - st->hOffset;
  int col = -1;
  for (int i = 0; i < 7 && col < 0; ++i)
    if ((L.bopt & (1u << i)) && rx > ColX(cfg, i) && rx < ColX(cfg, i) + ColW(cfg, i)) col = i;
  // The message column cannot be sorted by, so a touch on its header is taken without effect.
  if (col < 0 || col == 6) return 0;
  const int key = st->order & 0x0F;
  // Date and time act as one key. With the list sorted by date, touching the time header becomes a
  // touch on date and so flips the direction.
  if (key <= ALD_KEY_TIME && col <= ALD_KEY_TIME) col = key;
  if (col == key) {
    const bool wasReversed = Reversed(st);
    // Flipping the direction needs no new sort, because EntryOfRow mirrors the positions.
    st->order = uint8_t(col | (wasReversed ? 0 : ALD_ORDER_REVERSE));
  } else {
    // A new key starts unreversed, and the order must be stored before the rebuild, which is
    // passed the same state.
    st->order = uint8_t(col);
    if (c.Mode() == ALD_MODE_HISTORY)
      ResortAlarmHistory(cfg, st);
    else
      BuildAlarmList(cfg, st);
  }
  st->drawPhase = 1;
  return 0;
}

namespace {
// Stores the context, publishes the alarm's text and level in the system area and then opens the
// window, so the values are in place before the window is asked for. rec is null when the alarm
// comes from the active list.
void OfferAck(const Alarm& a, uint8_t* rec, const uint8_t* cfg) {
  gPending = PendingAckCtx{a.kind, a.number, a.def, rec, cfg};
  const std::vector<uint16_t> t = PoolText(AlarmTextOf(a));
  uint8_t six[6] = {};
  // Takes at most six characters and keeps their low bytes; a shorter text leaves zeros behind it.
  for (size_t i = 0; i < 6 && i + 1 < t.size() && i < t[0]; ++i) six[i] = uint8_t(t[i + 1]);
  WriteSysBytes(kSysAckText, six, 6);
  WriteSysWord(kSysAckLevel / 2, uint16_t(AlarmLevelOf(a.kind, a.def) + 1));
  DoScrOperation(2, kAckWindow, 0, nullptr, 0, 0, 0);
}
}  // namespace

// Gives 0 when the release was used and -1 when it was not. Acknowledging takes precedence over
// the related screen, which opens only when nothing was offered.
int32_t TouchUp_AlarmDisplay(int32_t, int32_t, const uint8_t* cfg, uint8_t* state) {
  const AlarmDisplayCfg c(cfg);
  AlarmDisplayState* st = St(state);
  if (st->drawPhase == 2) {
    // Phase 3 matches none of the pressed looks, so the redraw paints the whole object in its new
    // order before the phase returns to 0.
    st->drawPhase = 3;
    RedrawSelf(cfg, kFullRedraw);
    st->drawPhase = 0;
    return 0;
  }
  if (st->drawPhase != 5) return -1;
  st->drawPhase = 6;
  // Flags of 0 are enough, since the frame is removed before the flags are looked at, and the list
  // itself is not repainted.
  RedrawSelf(cfg, 0);
  st->drawPhase = 0;
  const int32_t pos = EntryOfRow(c, st, st->touchedRow);
  if (pos < 0) return -1;
  Alarm a;
  bool offered = false;
  const bool ackWindow = (c.OptionsA() & ALD_A_ACK_WINDOW) != 0;
  if (c.Mode() == ALD_MODE_HISTORY) {
    uint8_t* rec = nullptr;
    if (!HistRec(c, st, pos, &rec) || !AlarmOfRec(rec, &a)) return -1;
    // The history asks the record: it must be the latest trigger and not yet asked for. The active
    // list below asks the live state instead.
    if (ackWindow && rec[lr::kKind] == 1 && rec[lr::kAckAsked] == 0 && AckedSomeForm(a) &&
        IsLatestAlarmRec(c.DataLogId(), st->History()[pos], rec)) {
      // With the screen limit reached the touch still counts as used, and no context is stored.
      if (!RoomForScreen()) return 0;
      OfferAck(a, rec, cfg);
      offered = true;
    }
  } else {
    if (!AlarmOfEntry(st, pos, &a)) return -1;
    if (c.Mode() == ALD_MODE_ACTIVE && ackWindow && AckedSomeForm(a) && NotAcked(a)) {
      if (!RoomForScreen()) return 0;
      OfferAck(a, nullptr, cfg);
      offered = true;
    }
  }
  if (offered) return 0;
  if (!(AlarmFlagsOf(a.kind, a.def) & kFlagRelatedScreen)) return -1;
  if (RoomForScreen()) DoScrOperation(2, U16(a.def, a.kind ? ad::word::kScreen : ad::bit::kScreen), 0, nullptr, 0, 0, 0);
  return 0;
}

// In the history the newest entry is at the top, so paging down lowers the position; elsewhere it
// raises it. With 5 rows and 20 entries, page down goes 19, 14, 9, 4 in the history and 0, 5, 10,
// 15 in the other lists.
void Scroll_AlarmDisplay(int32_t command, const uint8_t* cfg, uint8_t* state, int32_t value) {
  const AlarmDisplayCfg c(cfg);
  AlarmDisplayState* st = St(state);
  const bool hist = c.Mode() == ALD_MODE_HISTORY;
  const int32_t P = c.RowsPerPage(), N = st->count, p = st->position;
  const int32_t rowH = U16(cfg, 140), vis = I32(cfg, 144), total = I32(cfg, 148);
  int32_t np = p, off = st->hOffset;
  // The low byte is the command; higher bits say which scroll bars have to follow.
  const int cmd = command & 0xFF;
  switch (cmd) {
    case 0: np = hist ? N - 1 : 0; break;
    case 1:
      if (hist) np = p + P < N ? p + P : N - 1;
      else np = p < P ? 0 : p - P;
      break;
    case 2:
      if (hist ? p + 1 < N : p > 0) np = hist ? p + 1 : p - 1;
      break;
    case 3:
      if (hist ? p >= P : p + 1 + P <= N) np = hist ? p - 1 : p + 1;
      break;
    case 4:
      if (hist) {
        // Stops at P - 1, where the bottom row shows entry 0, so the last page stays full.
        if (p >= P) np = std::max(p - P, P - 1);
      } else if (p + 2 * P >= N) {
        if (N >= P) np = N - P;
      } else {
        np = p + P;
      }
      break;
    case 5:
      if (hist ? p >= P : p + P < N) np = hist ? P - 1 : N - P;
      break;
    case 10: {
      if (rowH <= 0) return;
      // The value is a pixel distance. With row height 16 and 20 entries, 48 means 3 rows down:
      // position 16 in the history, 3 elsewhere.
      const int32_t r = value / rowH;
      np = hist ? N - r - 1 : r;
      if (np == p) return;
      st->position = np;
      RedrawSelf(cfg, 8);
      return;
    }
    case 11:
      // The offset is zero or negative for a non-negative bar position, as the columns shift left
      // when the view moves right.
      st->hOffset = -value;
      RedrawSelf(cfg, 8);
      return;
    // Commands 20 to 27 move sideways. With 300 pixels visible of 500, the offset runs from 0 down
    // to -200; the small step is 8 pixels, the large one the visible width.
    case 20: off = 0; break;
    case 21: off = std::min(off + vis, 0); break;
    case 22: off = std::min(off + 8, 0); break;
    case 23: off = std::max(off - 8, vis - total); break;
    case 24: off = std::min(std::max(off - vis, vis - total), 0); break;
    case 25: off = total <= vis ? 0 : vis - total; break;
    default: return;
  }
  // At the end of the range nothing changed, so neither the bars nor the list are redrawn.
  if (np == p && off == st->hOffset) return;
  st->position = np;
  st->hOffset = off;
  ScrRec* r = GetCurScrRec();
  // After these commands the bar is redrawn here as well; for the others only its position and
  // thumb are updated.
  const bool single = cmd == 2 || cmd == 3 || cmd == 22 || cmd == 23 || (cmd == 4 && !hist);
  auto place = [&](const uint8_t* barCfg, uint8_t* barState, int32_t pos) {
    if (!barCfg || !barState) return;
    auto* bs = reinterpret_cast<ScrollBarState*>(barState);
    // Keeps the position within 0 and range - 1; the inner max gives clamp a valid upper bound
    // when the range is 0.
    bs->position = std::clamp(pos, 0, std::max(bs->range - 1, 0));
    CalcScrollThumb(barCfg, barState);
    if (single && r) DrawObj(r, ScrollBarCfg(barCfg).OwnIndex(), kFullRedraw);
  };
  if (command & SCROLL_SETS_VBAR) place(st->vbarCfg, st->vbarState, rowH * (hist ? N - np - 1 : np));
  if (command & SCROLL_SETS_HBAR) place(st->hbarCfg, st->hbarState, -off);
  RedrawSelf(cfg, 8);
}

// Links a bar to its display in both directions: the bar's state names the display, and the
// display keeps the bar's pointers for later scrolling. An unbound bar is left alone.
void BindScrollBar_AlarmDisplay(const uint8_t* barCfg, uint8_t* barState) {
  const uint8_t* cfg = nullptr;
  uint8_t* state = nullptr;
  GetScrollBarBound(barState, &cfg, &state);
  if (!barCfg || !cfg || !state) return;
  const AlarmDisplayCfg c(cfg);
  AlarmDisplayState* st = St(state);
  const ScrollBarCfg b(barCfg);
  const bool marquee = c.Mode() == ALD_MODE_MARQUEE;
  // The moving sign keeps page and range at 1, so its bars have nothing to scroll.
  int32_t page = 1, range = 1;
  if (b.Vertical()) {
    st->vbarCfg = barCfg, st->vbarState = barState, st->vbarIndex = b.OwnIndex();
    if (!marquee) {
      const int32_t rowH = U16(cfg, 140);
      // The counts list covers all alarm definitions, and the active alarms are counted afresh
      // instead of taking the list's count.
      const int32_t n = c.Mode() == ALD_MODE_HISTORY ? st->count
                        : c.Mode() == ALD_MODE_COUNTS ? int32_t(AlarmCount(0)) + AlarmCount(1)
                                                      : CountActiveAlarms();
      // Page and range are in pixels: with row height 20, 8 rows and 50 entries they are 160 and
      // 1000.
      page = rowH * c.RowsPerPage(), range = rowH * n;
    }
  } else {
    st->hbarCfg = barCfg, st->hbarState = barState;
    if (!marquee) page = I32(cfg, 144), range = I32(cfg, 148);
  }
  SetScrollBarPage(barCfg, barState, page);
  CalcScrollFromThumb(barCfg, barState, range);
  auto* bs = reinterpret_cast<ScrollBarState*>(barState);
  // The bar starts at its beginning, or at range - 1 when the range is not positive. The thumb is
  // worked out last because it depends on the position.
  bs->position = bs->range > 0 ? 0 : bs->range - 1;
  CalcScrollThumb(barCfg, barState);
}

// Fits the vertical bar to the list's present count and position and gives the bar's object index.
// It gives -1 without a bound bar and in the counts and moving-sign modes.
int32_t SyncScrollBar_AlarmDisplay(const uint8_t* cfg, uint8_t* state) {
  const AlarmDisplayCfg c(cfg);
  AlarmDisplayState* st = St(state);
  if (!st->vbarCfg || !st->vbarState) return -1;
  if (c.Mode() != ALD_MODE_HISTORY && c.Mode() != ALD_MODE_ACTIVE) return -1;
  const int32_t rowH = U16(cfg, 140);
  // The history is measured from its newest entry: with 50 entries, position 49 is pixel 0 and
  // position 41 is 8 rows down.
  const int32_t pos = rowH * (c.Mode() == ALD_MODE_HISTORY ? st->count - st->position - 1 : st->position);
  // The range has to be renewed before the position is clamped, because the clamp below uses it.
  CalcScrollFromThumb(st->vbarCfg, st->vbarState, rowH * st->count);
  auto* bs = reinterpret_cast<ScrollBarState*>(st->vbarState);
  bs->position = std::clamp(pos, 0, std::max(bs->range - 1, 0));
  CalcScrollThumb(st->vbarCfg, st->vbarState);
  return st->vbarIndex;
}

void DrawCurAlarmText(uint16_t lang, const int32_t rect[4], uint16_t colour) {
  // Cleared before the test for a pending alarm, so an old text does not stay on the screen when
  // there is none.
  glib::ClearRectangle(rect[0], rect[1], rect[2], rect[3], colour);
  if (!gPending.def) return;
  const uint32_t off = AlarmTextOffset(gPending.kind, gPending.number, lang);
  // The text offset counts from the text pool, while PoolText counts from the start of the project
  // body, so the distance between the two is added. A pool 0x4000 bytes in and an offset of 0x20
  // give 0x4020.
  const auto* pool = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_TEXT_POOL]);
  const uint8_t* body = CurrentProjectMem().Body().data();
  if (!off || !pool || !body || pool < body) return;
  // In the font the offering display draws its rows with in that language.
  const std::vector<uint16_t> t = PoolText(uint32_t(pool - body) + off);
  DrawTextOrGlyphs(t.data(), rect, gPending.display ? FontFor(gPending.display, lang) : 0, 0);
}

// Sends the request for the alarm OfferAck stored last.
void PostAlarmDisplayReq() {
  PostAckAlarmsReq(0, gPending.kind, gPending.def);
  // Marks the log record so that its row stops blinking and is not offered again. An alarm offered
  // from the active list has no record to mark.
  if (gPending.rec) gPending.rec[lr::kAckAsked] = 1;
}
