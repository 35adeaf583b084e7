// The history slider's method row: screen open, drawing of the record and reference curves and
// the read-outs, the cursor, the once-a-second reference read, the events, the record commands
// and the bound scroll bars. Records are read without the logger's lock, as the tables do.
#include "engine/history/slider/hist_slider.h"

#include <algorithm>
#include <cstring>

#include "dl_records.h"
#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/renderer.h"
#include "engine/core/req_routing.h"
#include "engine/core/scr_origin.h"
#include "engine/history/access/logged_data.h"
#include "engine/history/access/record_view.h"
#include "engine/history/common/hist_common.h"
#include "engine/history/trend/trend_graph.h"
#include "engine/objects/scroll_bar.h"
#include "engine/text/aligned_text.h"
#include "engine/text/counted_text.h"
#include "engine/text/date_time_text.h"
#include "engine/text/glib_calls.h"
#include "engine/text/num_text.h"
#include "engine/text/obj_frame.h"
#include "engine/text/scales.h"
#include "engine/text/value_position.h"

namespace {

// EV_REF_SHOWN carries its new state in the first payload byte. kTickSecond is the bit that lets
// Tick_HistSlider do its read; ticks without it return at once.
constexpr uint32_t EV_REF_SHOWN = 25, kTickSecond = 128;
// Byte offsets in a logged record: a 32-bit stamp at 0, time from 4, date from 7, and the values
// from 10 to the record's end.
constexpr size_t kValuesAt = 10, kTimeAt = 4, kDateAt = 7;
constexpr int32_t kPressed = 13;
constexpr size_t kText = 40;

// Copies the bytes instead of casting the pointer, so the offset need not be aligned for an
// int32_t.
int32_t I32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
// The limits lie inside the scale records: high at +32 and low at +36. The X scale starts at 68,
// so its high is at 100; the Y scale starts at 116, so its high is at 148.
int32_t XHigh(const HistSliderCfg& c) { return I32(c.data() + 100); }
int32_t XLow(const HistSliderCfg& c) { return I32(c.data() + 104); }
int32_t YHigh(const HistSliderCfg& c) { return I32(c.data() + 148); }
int32_t YLow(const HistSliderCfg& c) { return I32(c.data() + 152); }

ScaleRec ScaleAt(const uint8_t* p) {
  ScaleRec s;
  std::memcpy(&s, p, sizeof s);
  return s;
}

// Gives the raw bits, zero-extended from 16 when values are narrow; the data type passed on with
// them decides how they are read. The index is not checked here, so callers bound it by the point
// count or by RefPoints.
uint32_t ValueAt(const HistSliderCfg& c, const uint8_t* values, uint32_t i) {
  if (c.Wide()) return lda::Get32(values + 4 * size_t(i));
  return lda::Get16(values + 2 * size_t(i));
}

uint16_t ColourAt(const uint8_t* colours, uint32_t i) { return lda::Get16(colours + 2 * size_t(i)); }

// n cut to what the record holds and to the colour arrays the image holds.
uint16_t UsablePoints(const HistSliderCfg& c) {
  uint32_t n = c.PointCount();
  const lda::RecView v = lda::IdView(c.DataLogId());
  // A record of 50 bytes with 2-byte values holds (50 - 10) / 2 = 20 points, and one with no bytes
  // past its header holds none. While the view reports no record size, the configured count
  // stands.
  if (v.recSize) n = std::min<uint32_t>(n, v.recSize > kValuesAt ? (v.recSize - kValuesAt) / c.ValueBytes() : 0);
  const size_t room = ObjConfigRoom(c.data());
  const size_t per = c.Has(HS_REFERENCE) ? 4 : 2;  // pen 1's array follows pen 0's
  // Colours start at byte 360. With a reference each point costs two 16-bit colours, so 440 bytes
  // of room allow (440 - 360) / 4 = 20 points.
  const size_t fit = room > 360 ? (room - 360) / per : 0;
  return uint16_t(std::min<size_t>(n, fit));
}

// The reference block may be shorter than a record: 20 bytes of 2-byte values give 10 points even
// when the record has 15.
uint32_t RefPoints(const HistSliderCfg& c, const HistSliderState* st) {
  return std::min<uint32_t>(st->points, c.RefBytes() / c.ValueBytes());
}

const uint8_t* RecordAt(const HistSliderCfg& c, uint32_t index) {
  uint8_t* rec = nullptr;
  return GetDlRecPtr(c.DataLogId(), index, &rec) ? rec : nullptr;
}

// Asked afresh on each call because the log can grow or be emptied between calls; an index kept in
// the state may therefore be out of date.
uint32_t Count(const HistSliderCfg& c) { return lda::IdView(c.DataLogId()).n; }

// A read of the reference block into buf; 1 when it was read.
int ReadReference(const HistSliderCfg& c, HistSliderState* st, uint8_t* buf) {
  ReqSlot q{};
  q.msgId = 6;
  q.desc = ScrDesc(st->screen, c.RefDescIndex());
  q.data = buf;
  q.obj.screen = q.obj.objIndex = 65535;
  // Without a descriptor nothing is requested and buf keeps its contents. Otherwise buf must have
  // room for HS_REF_MAX bytes, the limit handed to the request.
  if (!q.desc) return 0;
  return ExecLocalDeviceRequestIn(&q, HS_REF_MAX);
}

// The upper limit is applied first and zero last, so an empty range (count 0) ends at 0 and not at
// -1. The 64-bit argument lets callers pass differences that go below zero.
int32_t ClampPos(int64_t pos, int32_t count) {
  if (pos > int64_t(count) - 1) pos = int64_t(count) - 1;
  return pos < 0 ? 0 : int32_t(pos);
}

// A slot counts only when both its pointers are set. If both bars are bound, the reversed one is
// chosen and the forward one is not moved.
int BoundBar(const HistSliderState* st) {
  if (st->barCfg[0] && st->barState[0]) return 0;
  if (st->barCfg[1] && st->barState[1]) return 1;
  return -1;
}

void PositionBar(const HistSliderCfg& c, HistSliderState* st, int k) {
  const uint32_t n = Count(c);
  const int32_t range = GetScrollBarCount(st->barCfg[k], st->barState[k]);
  // Slot 0 runs backwards: of 100 records, index 99 (the newest) is position 0 and index 0 is
  // position 99. Slot 1 uses the index as it is.
  const int64_t pos = n == 0 ? 0 : k == 0 ? int64_t(n) - st->recIndex - 1 : int64_t(st->recIndex);
  SetScrollBarPos(st->barCfg[k], st->barState[k], ClampPos(pos, range));
  CalcScrollThumb(st->barCfg[k], st->barState[k]);
}

// The text is counted, with its length in cell 0. The rectangle is passed without the screen
// origin, unlike in ClearRect, and its right edge is inclusive, hence the + 1 in the width.
void DrawText(uint16_t* text, const int32_t* rect, uint32_t font, uint16_t colour) {
  DrawTextInRect(text, rect, font, colour, 0, rect[2] - rect[0] + 1, 1, 0);
}

void ClearRect(const int32_t* r, uint16_t colour, int32_t ox, int32_t oy) {
  glib::ClearRectangle(ox + r[0], oy + r[1], ox + r[2], oy + r[3], colour);
}

void DrawBox(const int32_t* r, uint16_t outline, uint16_t fill, int32_t ox, int32_t oy) {
  DrawRectOutline(r[0], r[1], r[2], r[3], outline);
  // The fill is inset by one pixel on each side so that it does not wipe the outline just drawn.
  glib::ClearRectangle(ox + r[0] + 1, oy + r[1] + 1, ox + r[2] - 1, oy + r[3] - 1, fill);
}

void DrawDateTime(const HistSliderCfg& c, const uint8_t* rec, int32_t ox, int32_t oy) {
  if (c.Has(HS_DATE)) {
    ClearRect(c.DateRect(), c.BgColour(), ox, oy);
    const uint8_t f = c.DateFormat();
    // The format byte indexes a table, so both its range and the entry are checked. The field has
    // already been cleared, so with no record or no formatter it stays blank.
    if (rec && f < DateFormatterTable.size() && DateFormatterTable[f]) {
      char16_t t[DATE_TIME_TEXT_CAP + 2] = {};
      // The formatter writes from cell 1 and its length goes into cell 0, capped so that the count
      // never exceeds what the buffer can hold.
      t[0] = char16_t(std::min<uint32_t>(DateFormatterTable[f](rec + kDateAt, t + 1), DATE_TIME_TEXT_CAP));
      DrawText(reinterpret_cast<uint16_t*>(t), c.DateRect(), c.TimeFont(), c.TimeTextColour());
    }
  }
  if (c.Has(HS_TIME)) {
    ClearRect(c.TimeRect(), c.BgColour(), ox, oy);
    if (rec && c.TimeFormat() <= 8) {
      uint8_t hms[4] = {};
      const uint8_t* time = rec + kTimeAt;
      if (c.Has(HS_ELAPSED)) {
        const lda::RecView v = lda::IdView(c.DataLogId());
        // Elapsed time runs from the stamp of record 0. If the set has become empty meanwhile, the
        // record's own stamp serves as the start, so both arguments are equal.
        ElapsedSecsToBcdHms(lda::Get32(rec), v.n ? v.Stamp(0) : lda::Get32(rec), hms);
        time = hms;
      }
      char16_t t[DATE_TIME_TEXT_CAP + 2] = {};
      t[0] = char16_t(std::min<uint32_t>(DateTimeText_byFormat(time, t + 1, c.TimeFormat()), DATE_TIME_TEXT_CAP));
      DrawText(reinterpret_cast<uint16_t*>(t), c.TimeRect(), c.TimeFont(), c.TimeTextColour());
    }
  }
}

// "X:" or "Y:" and the value.
void Labelled(CountedText t, char16_t axis, const char16_t* value, uint16_t n) {
  // The head takes two cells, which is why callers give this a buffer of kText + 2.
  const char16_t head[2] = {axis, u':'};
  t.Assign(std::u16string_view(head, 2));
  t.Append(std::u16string_view(value, n));
}

void DrawCursorReadouts(const HistSliderCfg& c, HistSliderState* st, const uint8_t* rec, int32_t ox, int32_t oy) {
  const uint32_t n = st->points;
  // False when the cursor stands past the end of a short reference block, which keeps the read of
  // st->ref below within the bytes that were fetched.
  const bool refValues = c.Has(HS_REFERENCE) && st->cursorIndex < RefPoints(c, st);
  if (c.Has(HS_X_BOX)) {
    DrawBox(c.XBoxRect(), uint16_t(c.FrameColour()), c.PlotColour(), ox, oy);
    if (rec || st->refShown) {
      CountedTextBuf<kText> value;
      value.cells[0] = 0;
      if (c.Has(HS_X_NUMBERS)) {
        const int64_t lo = XLow(c), hi = XHigh(c);
        // Spreads the scale over the points: with limits 0 and 100 and 11 points, index 5 reads 0
        // + 100 * 5 / 10 = 50. A single point reads the low limit, avoiding a division by zero,
        // and 64 bits hold the product.
        const int64_t x = n > 1 ? lo + (hi - lo) * st->cursorIndex / int64_t(n - 1) : lo;
        const NumFormat f = ScaleAt(c.XScale()).format;
        // A number that cannot be formatted leaves only the "X:" label.
        if (Num2Text(uint32_t(x), &f, value) < 0) value.ref().Clear();
      } else {
        value.cells[0] = char16_t(Num2Str_byDataType(DT_UINT16, st->cursorIndex, value.cells + 1, kText + 1));
      }
      CountedTextBuf<kText + 2> t;
      Labelled(t, u'X', value.cells + 1, value.cells[0]);
      DrawText(reinterpret_cast<uint16_t*>(t.cells), c.XTextRect(), c.CursorFont(), c.XTextColour());
    }
  }
  uint32_t v[2] = {0, 0};
  // The cursor index is checked against the current point count, which may have shrunk since the
  // index was set.
  const bool hasRec = rec && st->cursorIndex < n;
  if (hasRec) v[0] = ValueAt(c, rec + kValuesAt, st->cursorIndex);
  if (refValues) v[1] = ValueAt(c, st->ref, st->cursorIndex);
  for (int k = 0; k < 2; ++k) {
    if (k == 1 && !c.Has(HS_REFERENCE)) break;
    const HistSliderPen pen = c.Pen(k);
    if (pen.ReadoutMode() == 0) continue;
    DrawBox(pen.BoxRect(), uint16_t(c.FrameColour()), c.PlotColour(), ox, oy);
    // The box is already drawn at this point, so a missing record or a hidden reference leaves an
    // empty box and no stale number.
    if (k == 0 ? !hasRec : !(st->refShown && refValues)) continue;
    CountedTextBuf<kText> value;
    value.cells[0] = 0;
    if (pen.ReadoutMode() == 1) {
      value.cells[0] = char16_t(Num2Str_byDataType(c.DataType(), v[k], value.cells + 1, kText + 1));
    } else {
      // Mode 1 prints the raw value; other nonzero modes convert it to the Y scale through a
      // position out of 10000. Position 2500 on a scale from 100 to 500 shows 100 + 400 * 2500 /
      // 10000 = 200.
      const int64_t p = MapValueToPositionEx(v[k], c.DataType(), uint32_t(pen.Low()), uint32_t(pen.High()), 10000, 0);
      const int64_t shown = YLow(c) + (int64_t(YHigh(c)) - YLow(c)) * p / 10000;
      const NumFormat f = ScaleAt(c.YScale()).format;
      if (Num2Text(uint32_t(shown), &f, value) < 0) value.ref().Clear();
    }
    CountedTextBuf<kText + 2> t;
    Labelled(t, u'Y', value.cells + 1, value.cells[0]);
    DrawText(reinterpret_cast<uint16_t*>(t.cells), pen.TextRect(), c.CursorFont(), pen.Colour());
  }
  // Runs on every draw that has a record under the cursor, whether or not the cursor moved. The
  // output is index, record value and reference value; the last is 0 where the reference has no
  // such point, but is sent even while the reference is hidden.
  if (c.Has(HS_CURSOR_OUT) && hasRec && st->outReq.desc) {
    if (c.Wide()) {
      st->outWords[0] = st->cursorIndex, st->outWords[1] = v[0], st->outWords[2] = v[1];
    } else {
      // Narrow values are packed into three adjacent 16-bit words, 6 bytes in all, where wide ones
      // take three 32-bit words, 12 bytes.
      const uint16_t w[3] = {st->cursorIndex, uint16_t(v[0]), uint16_t(v[1])};
      std::memcpy(st->outWords, w, sizeof w);
    }
    st->outReq.data = reinterpret_cast<uint8_t*>(st->outWords);
    ExecLocalDeviceRequestIn(&st->outReq, c.Wide() ? 12 : 6);
  }
}

// The fast line calls are optional engine entries. When they are absent, start and end do nothing
// and LineFast falls back to the ordinary line call.
void StartLineFast() {
  if (auto f = EngineFn<void (*)()>(Engine.gqStartDrawLineFast)) f();
}
void LineFast(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (auto f = EngineFn<void (*)(int32_t, int32_t, int32_t, int32_t)>(Engine.gqDrawLineFast))
    f(x0, y0, x1, y1);
  else
    glib::DrawLine(x0, y0, x1, y1);
}
void EndLineFast() {
  if (auto f = EngineFn<void (*)()>(Engine.gqEndDrawLineFast)) f();
}

}  // namespace

// With left 10, right 110 and 11 points, point 5 is at 10 + 5 * 100 / 10 = 60, and the last point
// falls exactly on right. The width is taken as 16 bits, so right must not be less than left.
int32_t PointX_HistSlider(int32_t left, int32_t right, uint32_t i, uint32_t n) {
  if (n < 2) return left;
  return left + int32_t(uint64_t(i) * uint16_t(right - left) / (n - 1));
}

void DrawRecordCurve(const uint8_t* cfg, int k, const uint8_t* colours, const uint8_t* values, uint32_t n,
                     uint32_t drawn, int32_t L, int32_t T, int32_t R, int32_t B) {
  const HistSliderCfg c(cfg);
  if (n == 0 || !values) return;
  // Spacing keeps the full point count while n is cut to the values present. A reference with 6 of
  // 11 values thus covers the left half of the plot, and its points stay aligned with the
  // record's.
  const uint32_t spacing = n;
  n = std::min(n, drawn);
  const HistSliderPen pen = c.Pen(k);
  glib::SetLineStyle(LineDash(pen.DashStyle()), pen.LineWidth());
  glib::SetColor(pen.Colour());
  auto X = [&](uint32_t i) { return PointX_HistSlider(L, R, i, spacing); };
  // Screen y grows downwards, so the mapped height is subtracted from the bottom edge.
  auto Y = [&](uint32_t i) {
    return B - MapValueToPositionEx(ValueAt(c, values, i), c.DataType(), uint32_t(pen.Low()), uint32_t(pen.High()),
                                    c.PlotHeight(), 0);
  };
  if (n == 0) return;
  if (c.Has(HS_LINES) && n > 1) {
    StartLineFast();
    // Each segment takes the colour of the point it starts from.
    for (uint32_t i = 1; i < n; ++i) {
      glib::SetColor(ColourAt(colours, i - 1));
      LineFast(X(i - 1), Y(i - 1), X(i), Y(i));
    }
    EndLineFast();
  }
  if (c.Has(HS_MARKERS)) {
    const int32_t m = pen.MarkerSize();
    for (uint32_t i = 0; i < n; ++i) {
      // A marker is a square of m pixels around the point, cut to the plot: size 5 at x 50 covers
      // 48 to 52, size 4 covers 48 to 51. Size 0, or a square wholly outside, draws nothing.
      const int32_t l = std::max(X(i) - m / 2, L), t = std::max(Y(i) - m / 2, T);
      const int32_t r = std::min(X(i) - m / 2 + m - 1, R), b = std::min(Y(i) - m / 2 + m - 1, B);
      if (m > 0 && l <= r && t <= b) glib::ClearRectangle(l, t, r, b, ColourAt(colours, i));
    }
  }
  // With neither lines nor markers chosen, each value is a single pixel in the pen's colour, and
  // the per-point colours are not used.
  if (!c.Has(HS_MARKERS) && !c.Has(HS_LINES))
    for (uint32_t i = 0; i < n; ++i) glib::ClearRectangle(X(i), Y(i), X(i), Y(i), pen.Colour());
}

// Snaps x to the nearest point, stores that point's index in the state and returns the point's x
// for the caller to store. Coordinates are without the screen origin, which Draw_HistSlider adds
// to cursorX.
int32_t FindCursorPoint_HistSlider(const uint8_t* cfg, uint8_t* state, int32_t x) {
  const HistSliderCfg c(cfg);
  HistSliderState* st = HsSt(state);
  const uint32_t n = st->points;
  // With no records and no visible reference there is nothing to pick, so the index is left alone
  // and x comes back unchanged.
  if (Count(c) == 0 && !st->refShown) return x;
  const int32_t L = c.Plot(0), R = c.Plot(2);
  for (uint32_t i = 1; i < n; ++i) {
    const int32_t a = PointX_HistSlider(L, R, i - 1, n), b = PointX_HistSlider(L, R, i, n);
    if (x < a || x > b) continue;
    // A tie goes left: between points at 10 and 20, x = 15 picks 10 and x = 16 picks 20.
    const bool left = x - a <= b - x;
    st->cursorIndex = uint16_t(left ? i - 1 : i);
    return left ? a : b;
  }
  // With one point or none the loop never runs, and the index becomes 0.
  st->cursorIndex = uint16_t(n ? n - 1 : 0);
  return x;
}

void ResetView_HistSlider(const uint8_t* cfg, uint8_t* state) {
  const HistSliderCfg c(cfg);
  HistSliderState* st = HsSt(state);
  const uint32_t n = Count(c);
  // Shows the newest record; the test keeps an empty log from wrapping 0 - 1 to a huge index.
  st->recIndex = n ? n - 1 : 0;
  st->cursorIndex = 0;
  st->cursorX = (c.Plot(0) + c.Plot(2)) / 2;
}

void Init_HistSlider(const uint8_t* cfg, uint8_t* state) {
  const HistSliderCfg c(cfg);
  HistSliderState* st = HsSt(state);
  ScrRec* r = GetCurScrRec();
  *st = HistSliderState{};
  // Must be set before ReadReference, which looks up its descriptor through st->screen.
  st->screen = r;
  st->points = UsablePoints(c);
  ResetView_HistSlider(cfg, state);
  st->lastCount = Count(c);
  st->outReq.msgId = 6;
  st->outReq.desc = ScrDesc(r, c.OutDescIndex());
  st->outReq.obj.screen = st->outReq.obj.objIndex = 65535;
  st->colours[0] = cfg + 360;
  st->refShown = 0;
  if (c.Has(HS_REFERENCE)) {
    uint8_t buf[HS_REF_MAX] = {};
    // If this first read fails, the reference stays all zeros from the reset above, and it is
    // still shown unless configured hidden.
    if (ReadReference(c, st, buf)) std::memcpy(st->ref, buf, c.RefBytes());
    st->refShown = c.Has(HS_REF_HIDDEN) ? 0 : 1;
    st->colours[1] = cfg + 358 + 2 * size_t(st->points);
  }
  st->visible = HistInitialVisible(HistCondRec(r, c.CondIndex()));
}

const PanelRect* GetRect_HistSlider(const uint8_t* cfg, uint8_t*) { return HistSliderCfg(cfg).ObjRect(); }
// Touches are offered over the plot alone, not over the whole object frame.
const PanelRect* GetTouchRect_HistSlider(const uint8_t* cfg, uint8_t*) { return HistSliderCfg(cfg).PlotRectPtr(); }

// The flags choose how much is redrawn: 0x0006 the frame and scale numbers, 0x3008 the plot. The
// date, time and cursor read-outs are refreshed on every call while the object is visible.
void Draw_HistSlider(const uint8_t* cfg, uint8_t* state, uint32_t g) {
  const HistSliderCfg c(cfg);
  HistSliderState* st = HsSt(state);
  if (!st->visible) return;
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  const ScaleRec xs = ScaleAt(c.XScale()), ys = ScaleAt(c.YScale());
  if (g & 0x0006) {
    const PanelRect* r = c.ObjRect();
    DrawObjFrame(r->left, r->top, r->right, r->bottom, c.FrameWord(), c.FrameColour(), c.FrameWord2(),
                 uint32_t(c.BgColour()) << 16, 0, 6);
    // The mask joins the number and grid options, so any one of them brings the outline. It lies
    // one pixel outside the plot, where clearing the plot does not touch it.
    if (c.Has(HS_OUTLINE_ANY)) DrawRectOutline(c.Plot(0) - 1, c.Plot(1) - 1, c.Plot(2) + 1, c.Plot(3) + 1, ys.colour);
    if (c.Has(HS_X_NUMBERS)) DrawScaleNumbers(xs, 8, 4, XLow(c), XHigh(c));
    if (c.Has(HS_Y_NUMBERS)) DrawScaleNumbers(ys, 8, 4, YLow(c), YHigh(c));
  }
  const uint32_t count = Count(c);
  const uint8_t* rec = RecordAt(c, st->recIndex);
  // The stored index can point past the records after the log shrank or was cleared. The view then
  // moves to the newest record, and the corrected index is kept in the state.
  if (!rec) {
    st->recIndex = count ? count - 1 : 0;
    rec = count ? RecordAt(c, st->recIndex) : nullptr;
  }
  DrawDateTime(c, rec, ox, oy);
  if (c.Has(HS_CURSOR)) DrawCursorReadouts(c, st, rec, ox, oy);
  if (!(g & 0x3008)) return;
  // The glib calls and DrawRecordCurve take coordinates with the origin added; the grid helpers
  // below are given the plain plot coordinates.
  const int32_t L = ox + c.Plot(0), T = oy + c.Plot(1), R = ox + c.Plot(2), B = oy + c.Plot(3);
  // Confines curves, markers and cursor to the plot. Any return added before the matching restore
  // would leave the clip in force for later drawing.
  glib::SaveClipRect();
  glib::IntersectClipRect(L, T, R, B);
  glib::ClearRectangle(L, T, R, B, c.PlotColour());
  if (c.Has(HS_V_GRID)) DrawGridLinesV(c.Plot(0), c.Plot(1), c.Plot(2), c.Plot(3), xs, c.VGridColour(), 0, 0);
  if (c.Has(HS_H_GRID)) DrawGridLinesH(c.Plot(0), c.Plot(1), c.Plot(2), c.Plot(3), ys, c.HGridColour(), 0);
  if (rec) DrawRecordCurve(cfg, 0, st->colours[0], rec + kValuesAt, st->points, st->points, L, T, R, B);
  if (st->refShown && c.Has(HS_REFERENCE))
    DrawRecordCurve(cfg, 1, st->colours[1], st->ref, st->points, RefPoints(c, st), L, T, R, B);
  // In cursor mode 0xFE a draw carrying bit 0x1000 leaves the cursor line out.
  if (c.Has(HS_CURSOR) && !(c.CursorMode() == 0xFE && (g & 0x1000))) {
    // The curves leave their own dash and width set, so the cursor's style has to be chosen again.
    glib::SetLineStyle(0xFFFF, 1);
    glib::SetColor(c.CursorColour());
    glib::DrawLine(ox + st->cursorX, T, ox + st->cursorX, B);
  }
  glib::RestoreClipRect();
}

int32_t Notify_HistSlider(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  const HistSliderCfg c(cfg);
  HistSliderState* st = HsSt(state);
  switch (event) {
    case HIST_EV_SHOW_BIT:
    case HIST_EV_USER_LEVEL: {
      HistNotifyPart part;
      part.visible = &st->visible;
      const int32_t kind = HistCommonNotify(HistCondRec(st->screen, c.CondIndex()), part, cfg, state, event, data, len);
      // A negative answer from the shared handler is turned into 0, the same result as an event
      // that changes nothing.
      return kind < 0 ? 0 : kind;
    }
    case EV_REF_SHOWN: {
      // A missing or empty payload counts as "hide".
      const uint8_t shown = data && len && *static_cast<const uint8_t*>(data) ? 1 : 0;
      if (shown == st->refShown) return 0;
      st->refShown = shown;
      return 4;
    }
    case HIST_EV_RECS_ADDED: {
      const uint32_t n = Count(c);
      // Keeps the view's distance from the newest record: index 50 of 100 becomes 53 of 103. If
      // the count did not grow the index stays, and one past the end is put right by the next
      // draw.
      if (n > st->lastCount) st->recIndex = st->recIndex ? st->recIndex + (n - st->lastCount) : 1;
      st->lastCount = n;
      return 1;
    }
    case HIST_EV_LOG_CLEARED:
    case HIST_EV_SET_FREED:
      // The remembered count is cleared too, so that the next added records are counted from zero.
      st->recIndex = st->lastCount = 0;
      return 1;
    case HIST_EV_RECS_REWRITTEN:
    case HIST_EV_SET_CHANGED:
      // A refilled data set may hold records of another size.
      st->points = UsablePoints(c);
      if (c.Has(HS_REFERENCE)) st->colours[1] = cfg + 358 + 2 * size_t(st->points);
      ResetView_HistSlider(cfg, state);
      return 1;
    default: return 0;
  }
}

int32_t Tick_HistSlider(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const HistSliderCfg c(cfg);
  HistSliderState* st = HsSt(state);
  if (!c.Has(HS_REFERENCE) || !(flags & kTickSecond)) return 0;
  uint8_t buf[HS_REF_MAX];
  // Starting from the last copy means that bytes a read does not fill compare as unchanged.
  std::memcpy(buf, st->ref, sizeof buf);
  // A failed read keeps the last copy.
  if (!ReadReference(c, st, buf) || std::memcmp(buf, st->ref, c.RefBytes()) == 0) return 0;
  std::memcpy(st->ref, buf, c.RefBytes());
  // A hidden reference is still kept up to date, so it is current when shown again, but it asks
  // for no redraw.
  return st->refShown ? 1 : 0;
}

int32_t TouchDown_HistSlider(int32_t x, int32_t, const uint8_t* cfg, uint8_t* state) {
  const HistSliderCfg c(cfg);
  HistSliderState* st = HsSt(state);
  if (!c.Has(HS_CURSOR) || !st->visible) return -1;
  const int32_t at = FindCursorPoint_HistSlider(cfg, state, x);
  // A press that snaps to the same place causes no redraw, yet still returns kPressed.
  if (at != st->cursorX) {
    st->cursorX = at;
    if (st->screen) DrawObj(st->screen, c.ObjIndex(), 0x3000);
  }
  return kPressed;
}

int32_t TouchMove_HistSlider(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const HistSliderCfg c(cfg);
  HistSliderState* st = HsSt(state);
  if (!c.Has(HS_CURSOR) || !st->visible) return -1;
  // A drag that leaves the plot is ignored, so the cursor stays at its last point inside.
  if (x < c.Plot(0) || x > c.Plot(2) || y < c.Plot(1) || y > c.Plot(3)) return -1;
  st->cursorX = FindCursorPoint_HistSlider(cfg, state, x);
  if (st->screen) DrawObj(st->screen, c.ObjIndex(), 0x3000);
  return -1;
}

int32_t TouchUp_HistSlider(int32_t, int32_t, const uint8_t*, uint8_t*) { return -1; }

void Scroll_HistSlider(int32_t command, const uint8_t* cfg, uint8_t* state, int32_t argument) {
  const HistSliderCfg c(cfg);
  HistSliderState* st = HsSt(state);
  const uint32_t n = Count(c);
  if (n == 0) return;
  // Only the low byte selects the command. Codes 0 to 5 and 25 down to 20 pair up: newest, ten
  // newer, one newer, one older, ten older, oldest.
  command &= 0xFF;
  const uint32_t newest = n - 1, cur = st->recIndex;
  uint32_t next = cur;
  switch (command) {
    case 0: case 25: next = newest; break;
    // The sum is made in 64 bits so that it cannot wrap before being held to the newest record.
    case 1: case 24: next = uint32_t(std::min<uint64_t>(uint64_t(cur) + 10, newest)); break;
    case 2: case 23:
      // At either end a single step returns without redrawing anything.
      if (cur >= newest) return;
      next = cur + 1;
      break;
    case 3: case 22:
      if (cur == 0) return;
      next = cur - 1;
      break;
    case 4: case 21: next = cur > 10 ? cur - 10 : 0; break;
    case 5: case 20: next = 0; break;
    case 6: case 7: case 26: case 27: return;
    case 10:
    case 11: {
      // A position from outside is kept to the records there are.
      const int64_t want = command == 10 ? int64_t(n) - argument - 1 : int64_t(argument);
      next = uint32_t(std::clamp<int64_t>(want, 0, newest));
      if (next == cur) return;
      st->recIndex = next;
      if (st->screen) DrawObj(st->screen, c.ObjIndex(), 8);
      return;
    }
    default: break;
  }
  st->recIndex = next;
  // Commands that step or jump move the bound bar along, so its thumb matches the record shown.
  if (const int k = BoundBar(st); k >= 0) {
    PositionBar(c, st, k);
    if (st->screen) DrawObj(st->screen, int(st->barIndex[k]), 0x1100F);
  }
  if (st->screen) DrawObj(st->screen, c.ObjIndex(), 8);
}

void BindScrollBar_HistSlider(const uint8_t* barCfg, uint8_t* barState) {
  const uint8_t* cfg = nullptr;
  uint8_t* state = nullptr;
  GetScrollBarBound(barState, &cfg, &state);
  // A bar with no bound slider is left as it is.
  if (!cfg || !state) return;
  const HistSliderCfg c(cfg);
  HistSliderState* st = HsSt(state);
  const ScrollBarCfg bar(barCfg);
  // A vertical bar takes the reversed slot, which puts the newest record at position 0; a
  // horizontal one runs forward. A second bar of the same direction replaces the first.
  const int k = bar.Vertical() ? 0 : 1;
  st->barCfg[k] = barCfg;
  st->barState[k] = barState;
  st->barIndex[k] = bar.OwnIndex();
  const uint32_t n = Count(c);
  // The count must be set before the range is read back, because the forward bar's position is
  // clamped to that range. Both forms start at the newest record.
  SetScrollCount(barCfg, barState, int32_t(n));
  const int32_t range = GetScrollBarCount(barCfg, barState);
  SetScrollBarPos(barCfg, barState, k == 0 ? 0 : ClampPos(int64_t(n) - 1, range));
  CalcScrollThumb(barCfg, barState);
}

int32_t SyncScrollBar_HistSlider(const uint8_t* cfg, uint8_t* state) {
  const HistSliderCfg c(cfg);
  HistSliderState* st = HsSt(state);
  const int k = BoundBar(st);
  if (k < 0) return -1;
  // Count first, then position, since PositionBar clamps to the bar's current count. The result is
  // the index of the bar that was updated, or -1 when none is bound.
  SetScrollCount(st->barCfg[k], st->barState[k], int32_t(Count(c)));
  PositionBar(c, st, k);
  return int32_t(st->barIndex[k]);
}

void RegisterHistSliderObject() {
  ObjColumn col;
  col.init = Init_HistSlider;
  // The rectangle comes straight from the configuration and does not move, so the previous and
  // current rectangles share one function.
  col.getRect = col.getPrevRect = GetRect_HistSlider;
  col.notify = Notify_HistSlider;
  col.tick = Tick_HistSlider;
  col.draw = Draw_HistSlider;
  col.touchDown = TouchDown_HistSlider;
  col.touchMove = TouchMove_HistSlider;
  col.touchUp = TouchUp_HistSlider;
  col.scroll = Scroll_HistSlider;
  col.syncScrollBar = SyncScrollBar_HistSlider;
  col.bindScrollBar = BindScrollBar_HistSlider;
  col.getTouchRect = GetTouchRect_HistSlider;
  col.configSize = HS_CONFIG_BYTES;
  // HsSt casts the raw state bytes to HistSliderState, so the registered size must follow that
  // struct.
  col.stateSize = sizeof(HistSliderState);
  RegisterObjColumn(OBJ_HIST_SLIDER, col);
}
