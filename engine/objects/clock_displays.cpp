/*
 * Draws the time, the date and the day of the week. Time and date share DrawClockText, which takes
 * BCD bytes from the panel's system area or from a data logger's newest sample, turns them into
 * text and draws them inside an optional frame. The weekday display picks one of seven shapes by
 * the day number in its state. The tick functions act once a second and ask for a redraw; date and
 * weekday do so only when the value has changed.
 */
#include "engine/objects/clock_displays.h"

#include <cstring>

#include "engine/core/obj_dispatch.h"
#include "engine/core/sys_area.h"
#include "engine/history/access/record_view.h"
#include "engine/logging/data_logger.h"
#include "engine/objects/obj_conventions.h"
#include "engine/text/aligned_text.h"
#include "engine/text/date_time_text.h"
#include "engine/text/obj_frame.h"
#include "engine/text/project_libraries.h"
#include "engine/text/shape_library.h"
#include "dl_records.h"

namespace {

class ClockCfg : public FixedRec<CLOCK_DISPLAY_CONFIG_SIZE> {
 public:
  using FixedRec::FixedRec;
  uint16_t Background() const { return U16<32>(); }
  uint16_t TextColour() const { return U16<34>(); }
  uint16_t Width() const { return U16<36>(); }
  uint8_t Format() const { return U8<38>(); }
  uint8_t Font() const { return U8<39>(); }
  uint8_t Align() const { return U8<40>(); }
  bool NoFrame() const { return (U8<41>() & 0x80) != 0; }
  // Zero selects the panel's own clock; any other value selects the logger whose number is in the
  // next byte.
  bool PanelClock() const { return U8<42>() == 0; }
  uint8_t Logger() const { return U8<43>(); }
};

class WeekdayCfg : public FixedRec<DAY_OF_WEEK_CONFIG_SIZE> {
 public:
  using FixedRec::FixedRec;
  bool NoFrame() const { return (U8<50>() & 0x80) != 0; }
  // The table holds one shape per day at bytes 52 to 79, so day must be 0 to 6; day 6 reads at 76.
  // The caller replaces larger values before calling.
  uint32_t Shape(unsigned day) const {
    uint32_t v;
    std::memcpy(&v, data() + 52 + 4 * day, 4);
    return v;
  }
};

constexpr size_t kSysTime = 84, kSysDate = 88, kSysWeekday = 91;
constexpr uint32_t kFormatNoText = 0;

void Rect(const uint8_t* cfg, size_t off, int32_t out[4]) { std::memcpy(out, cfg + off, 16); }

// Reads the frame rectangle at bytes 4 to 19 and the three words after it at 20 to 31, so it
// serves both configuration types.
void Frame(const uint8_t* cfg, uint32_t fill, uint32_t pattern, uint32_t flags) {
  int32_t r[4];
  Rect(cfg, 4, r);
  uint32_t w[3];
  std::memcpy(w, cfg + 20, sizeof w);
  DrawObjFrame(r[0], r[1], r[2], r[3], w[0], w[1], w[2], fill, pattern, flags);
}

// The BCD time or date of the data logger's newest sample; false while it has none.
bool LatestSample(uint8_t number, bool time, uint8_t bcd[4]) {
  const uint8_t logger = DlIndexOfNumber(number);
  if (logger == 255) return false;
  // The lock is held until the function returns, so the record cannot change while its bytes are
  // copied; the drawing then uses the copy without the lock.
  lda::SourceLock lock(lda::SourceLock::LOGGER, logger);
  const lda::RecView v = lda::LoggerView(logger);
  if (!v.base || v.n == 0) return false;
  // The view's last record is the newest one; the check for n above keeps the index from going
  // below zero.
  const uint8_t* rec = v.At(v.n - 1);
  if (time)
    std::memcpy(bcd, rec + dlrec::sample::kBcdTime, 3);
  else
    std::memcpy(bcd, rec + dlrec::sample::kBcdDate, 3);
  return true;
}

// The frame with the background colour, then the counted text in the text rectangle.
void DrawClockText(const uint8_t* cfg, uint32_t flags, bool time) {
  const ClockCfg c(cfg);
  if (!c.NoFrame()) Frame(cfg, uint32_t(c.Background()) << 16, 0, flags);
  if (!(flags & DRAW_CONTENT)) return;
  // The BCD time (second, minute, hour, 0) or date (day, month, year) shown.
  uint8_t bcd[4] = {};
  if (c.PanelClock()) {
    // A time fills all four bytes and a date three; a logger sample fills three in both cases and
    // leaves the fourth at 0.
    ReadSysBytes(time ? kSysTime : kSysDate, bcd, time ? 4 : 3);
  } else if (!LatestSample(c.Logger(), time, bcd)) {
    return;  // no sample yet: the frame alone
  }
  // The first word is kept for the length and the characters start at the second, which gives the
  // counted text that DrawTextInRect receives.
  uint16_t text[1 + DATE_TIME_TEXT_CAP + 4] = {};
  auto* chars = reinterpret_cast<char16_t*>(text + 1);
  uint32_t n;
  if (time)
    n = c.Format() <= TF_SS ? DateTimeText_byFormat(bcd, chars, c.Format()) : kFormatNoText;
  else
    n = FormatDateText(c.Format(), bcd, chars);
  if (n == kFormatNoText) return;
  text[0] = uint16_t(n);
  int32_t tr[4];
  Rect(cfg, 44, tr);
  DrawTextInRect(text, tr, c.Font(), c.TextColour(), c.Align(), c.Width(), 0, c.Background());
}

// A frameless object paints no filled frame over its old content, so it asks for its area to be
// redrawn.
int32_t Changed(bool noFrame) { return noFrame ? REDRAW_AREA : REDRAW_VALUE; }

}  // namespace

void Draw_TimeDisplay(const uint8_t* cfg, uint8_t*, uint32_t flags) { DrawClockText(cfg, flags, true); }

int32_t Tick_TimeDisplay(const uint8_t* cfg, uint8_t*, uint32_t flags) {
  const ClockCfg c(cfg);
  // Asks for a redraw on every one-second tick without comparing values. A display tied to a
  // logger gets no redraw from here.
  return (flags & TICK_1S) && c.PanelClock() ? Changed(c.NoFrame()) : REDRAW_NONE;
}

void Draw_DateDisplay(const uint8_t* cfg, uint8_t*, uint32_t flags) { DrawClockText(cfg, flags, false); }

int32_t Tick_DateDisplay(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const ClockCfg c(cfg);
  if (!(flags & TICK_1S) || !c.PanelClock()) return REDRAW_NONE;
  auto* st = reinterpret_cast<DateDisplayState*>(state);
  uint8_t now[3];
  ReadSysBytes(kSysDate, now, sizeof now);
  // The date last seen is kept in the state, so the display is redrawn when the date changes and
  // not every second.
  if (std::memcmp(now, st->shownDate, sizeof now) == 0) return REDRAW_NONE;
  std::memcpy(st->shownDate, now, sizeof now);
  return c.NoFrame() ? REDRAW_AREA : REDRAW_FLAGS_100008;
}

void Init_DayOfWeekDisplay(const uint8_t*, uint8_t* state) {
  reinterpret_cast<DayOfWeekState*>(state)->weekday = ReadSysByte(kSysWeekday);
}

void Draw_DayOfWeekDisplay(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const WeekdayCfg c(cfg);
  const uint16_t day = reinterpret_cast<DayOfWeekState*>(state)->weekday;
  // A day above 6 borrows the first shape for the frame colours only; its picture is not drawn.
  // Day 9, for example, gets that frame with the unknown mark, or nothing at all without a frame.
  const uint32_t shape = c.Shape(day <= 6 ? day : 0);
  uint32_t fill = 0, pattern = 0;
  if (const uint8_t* s = GetShapeRec(shape)) ShapeFrameWords(s, false, &fill, &pattern);
  if (!c.NoFrame()) Frame(cfg, fill, pattern, flags);
  if (day > 6) {
    if (c.NoFrame()) return;
    int32_t r[4];
    Rect(cfg, 4, r);
    DrawUnknownStateMark(r[0], r[1], r[2], r[3]);
    return;
  }
  if (flags & DRAW_CONTENT) DrawPictureFromLibrary(shape, flags);
}

int32_t Tick_DayOfWeekDisplay(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const WeekdayCfg c(cfg);
  if (!(flags & TICK_1S)) return REDRAW_NONE;
  auto* st = reinterpret_cast<DayOfWeekState*>(state);
  const uint8_t now = ReadSysByte(kSysWeekday);
  if (now == st->weekday) return REDRAW_NONE;
  st->weekday = now;
  return Changed(c.NoFrame());
}

void RegisterClockDisplays() {
  ObjColumn t;
  t.getRect = t.getPrevRect = ObjReturnCfgRect;
  t.configSize = CLOCK_DISPLAY_CONFIG_SIZE;
  t.draw = Draw_TimeDisplay;
  t.tick = Tick_TimeDisplay;
  RegisterObjColumn(OBJ_TIME_DISPLAY, t);
  t.draw = Draw_DateDisplay;
  t.tick = Tick_DateDisplay;
  // Set only after the time display is registered, because that one keeps no state, while the date
  // needs room for the date last seen.
  t.stateSize = sizeof(DateDisplayState);
  RegisterObjColumn(OBJ_DATE_DISPLAY, t);
  ObjColumn w;
  w.getRect = w.getPrevRect = ObjReturnCfgRect;
  w.configSize = DAY_OF_WEEK_CONFIG_SIZE;
  w.stateSize = sizeof(DayOfWeekState);
  w.init = Init_DayOfWeekDisplay;
  w.draw = Draw_DayOfWeekDisplay;
  w.tick = Tick_DayOfWeekDisplay;
  RegisterObjColumn(OBJ_DAY_OF_WEEK_DISPLAY, w);
}
