// The X-Y graph's drawing, its incremental point buffer, the cursor's touches and snap, the
// read-out texts and the cursor point's value output.
#include <algorithm>
#include <cstring>
#include <optional>

#include "dl_records.h"
#include "engine/core/confirm_window.h"
#include "engine/core/engine_state.h"
#include "engine/core/req_routing.h"
#include "engine/core/scr_origin.h"
#include "engine/history/access/logged_data.h"
#include "engine/history/access/record_view.h"
#include "engine/history/trend/trend_graph.h"
#include "engine/history/xygraph/hist_graph.h"
#include "engine/text/counted_text.h"
#include "engine/text/date_time_text.h"
#include "engine/text/glib_calls.h"
#include "engine/text/num_text.h"
#include "engine/text/obj_frame.h"
#include "engine/text/scales.h"
#include "engine/text/scaling.h"
#include "engine/text/value_position.h"

namespace {

// Draws logged records as points against each other and lets a touch pick one of them. Drawing
// fills a point buffer in the state from the log, adding only records it does not hold yet, and
// paints from that buffer. Touch down and move place the cursor, and touch up snaps it to a
// buffered point, formats the read-outs and may start a value output. Such an output waits in the
// state's request slot until it is sent or its confirmation ends. Cursor positions are kept
// without the screen origin, which is added only for drawing.
constexpr int32_t kPressed = 13, kCrossArm = 32, kLastCrossArm = 4;

// Ids whose low byte is zero belong to the logger; only these take the source lock while their
// records are read.
bool FromLogger(uint32_t id) { return (id & 0xFF) == 0; }

// A field that does not fit wholly inside the record reads as 0. With recSize 12, offset 8 is read
// (8 + 4 = 12), while offset 9 gives 0.
uint32_t FieldAt(const uint8_t* rec, uint32_t recSize, uint16_t at) {
  return uint32_t(at) + 4 <= recSize ? lda::Get32(rec + at) : 0;
}

// The raw value through its channel's scaling when that is on.
uint32_t Scaled(const HistGraphState* st, uint16_t channel, uint8_t dataType, uint32_t raw) {
  // Without a channel table, or with a channel past its end, the raw value is used unscaled.
  if (!st->channels || channel >= st->channelCount) return raw;
  const uint8_t* def = st->channels + size_t(channel) * dlrec::channel::kSize;
  if (!def[dlrec::channel::kScaled]) return raw;
  float gain, offset;
  // The definition is a plain byte table, so the floats are copied out rather than read through a
  // cast pointer, which could be misaligned.
  std::memcpy(&gain, def + dlrec::channel::kGain, 4);
  std::memcpy(&offset, def + dlrec::channel::kOffset, 4);
  uint32_t out = 0;
  ScaleValue_byDataType(&out, raw, dataType, gain, offset);
  return out;
}

void Pixel(int32_t x, int32_t y, uint16_t colour) { glib::ClearRectangle(x, y, x, y, colour); }
// m is the reach on each side of the centre: m = 2 covers x - 2 to x + 2, five pixels a side, and
// m = 0 a single pixel.
void Square(int32_t x, int32_t y, int32_t m, uint16_t colour) { glib::ClearRectangle(x - m, y - m, x + m, y + m, colour); }
void Cross(int32_t x, int32_t y, int32_t arm, uint16_t colour) {
  glib::SetLineStyle(0xFFFF, 1);
  glib::SetColor(colour);
  glib::DrawLine(x - arm, y, x + arm, y);
  glib::DrawLine(x, y - arm, x, y + arm);
}

// fixedOnly: only the grids whose divisions do not wait for the control block.
void DrawGrids(const HistGraphCfg& c, const HistGraphState* st, bool fixedOnly) {
  // Flag 0x08 marks a scale whose divisions come from the control block. While nothing is plotted
  // these may not have arrived, so the fixedOnly pass leaves that grid out.
  if (c.Has(HG_H_GRID) && !(fixedOnly && (st->yScale.flags & 0x08)))
    DrawGridLinesHU(c.Plot(0), c.Plot(1), c.Plot(2), c.Plot(3), 0, c.HGridColour(), 0, 0, uint32_t(st->ctl.yDivs),
                    uint32_t(st->ctl.yMinorDivs));
  if (c.Has(HG_V_GRID) && !(fixedOnly && (st->xScale.flags & 0x08)))
    DrawGridLinesVU(c.Plot(0), c.Plot(1), c.Plot(2), c.Plot(3), 0, c.VGridColour(), 0, 0, uint32_t(st->ctl.xDivs),
                    uint32_t(st->ctl.xMinorDivs));
}

void DrawPoints(const HistGraphCfg& c, const HistGraphState* st, int32_t ox, int32_t oy) {
  const uint32_t n = st->pointCount;
  if (n == 0 || !st->points) return;
  // Points are stored upwards from the plot's bottom while screen y grows downwards, so y is
  // subtracted from the bottom edge.
  const int32_t left = ox + c.Plot(0), bottom = oy + c.Plot(3), m = c.MarkerSize();
  auto X = [&](uint32_t i) { return left + st->points[i].x; };
  auto Y = [&](uint32_t i) { return bottom - st->points[i].y; };
  auto mark = [&](uint32_t i, uint16_t colour) {
    if (c.Has(HG_MARKERS))
      Square(X(i), Y(i), m, colour);
    else
      Pixel(X(i), Y(i), colour);
  };
  glib::SetLineStyle(LineDash(c.LineStyle()), c.LineWidth());
  glib::SetColor(c.PointColour());
  if (!c.Has(HG_LINES)) {
    // A single point is both first and last; testing i == 0 first gives it the first point's
    // colour.
    for (uint32_t i = 0; i < n; ++i)
      mark(i, i == 0 ? c.FirstPointColour() : i == n - 1 ? c.LastPointColour() : c.PointColour());
    if (c.Has(HG_LAST_CROSS)) Cross(X(n - 1), Y(n - 1), kLastCrossArm, c.LastPointColour());
    return;
  }
  for (uint32_t i = 1; i < n; ++i) {
    // Style and colour are set again for each segment, so it does not depend on what drawing the
    // previous marker left set.
    glib::SetLineStyle(LineDash(c.LineStyle()), c.LineWidth());
    glib::SetColor(c.PointColour());
    glib::DrawLine(X(i - 1), Y(i - 1), X(i), Y(i));
    if (c.Has(HG_MARKERS)) Square(X(i - 1), Y(i - 1), m, i == 1 ? c.FirstPointColour() : c.PointColour());
  }
  if (c.Has(HG_MARKERS)) {
    // The first marker is repeated because the loop does not run for a single point, and because
    // later segments may have crossed it.
    Square(X(0), Y(0), m, c.FirstPointColour());
    Square(X(n - 1), Y(n - 1), m, c.LastPointColour());
  } else if (c.Has(HG_LAST_CROSS)) {
    // With lines on, the cross stands in for a missing last marker; without lines it is added on
    // top of the last point's mark.
    Cross(X(n - 1), Y(n - 1), kLastCrossArm, c.LastPointColour());
  }
}

// blockOnly limits the work to scales with flag 0x08, the ones a new control block can change; the
// fixed numbers stay as the full repaint left them.
void DrawNumbers(const HistGraphCfg& c, const HistGraphState* st, bool blockOnly) {
  if (c.Has(HG_X_NUMBERS) && (!blockOnly || (st->xScale.flags & 0x08)))
    DrawScaleNumbers(st->xScale, 8, 4, st->ctl.xLabelMin, st->ctl.xLabelMax);
  if (c.Has(HG_Y_NUMBERS) && (!blockOnly || (st->yScale.flags & 0x08)))
    DrawScaleNumbers(st->yScale, 8, 4, st->ctl.yLabelMin, st->ctl.yLabelMax);
}

void DrawTexts(const HistGraphCfg& c, const HistGraphState* st, int32_t ox, int32_t oy) {
  if (c.Has(HG_CURSOR_DATE) || c.Has(HG_CURSOR_TIME)) {
    const int32_t l = c.CursorBox(0), t = c.CursorBox(1), r = c.CursorBox(2), b = c.CursorBox(3);
    if (c.Has(HG_TRANSPARENT)) DrawRectOutline(l, t, r, b, c.OutlineColour());
    // The inside is cleared even when the text is empty, which is how an old date or time
    // disappears. The one-pixel inset keeps the outline.
    glib::ClearRectangle(ox + l + 1, oy + t + 1, ox + r - 1, oy + b - 1, c.BgColour());
    if (st->timeText[0]) {
      glib::SetTextStyle(c.CursorFont(), 1);
      glib::SetColor(c.CursorTextColour());
      glib::DrawText_H(ox + l + 2, oy + t + 2, reinterpret_cast<const uint16_t*>(st->timeText), 0);
    }
  }
  if (!c.Has(HG_READOUTS)) return;
  auto readout = [&](const HistGraphAxis& a, const char16_t* text) {
    DrawRectOutline(a.ReadoutRect(0), a.ReadoutRect(1), a.ReadoutRect(2), a.ReadoutRect(3), c.OutlineColour());
    glib::ClearRectangle(ox + a.ReadoutRect(0) + 1, oy + a.ReadoutRect(1) + 1, ox + a.ReadoutRect(2) - 1,
                         oy + a.ReadoutRect(3) - 1, c.PlotColour());
    if (!text[0]) return;
    glib::SetTextStyle(c.CursorFont(), 1);
    glib::SetColor(c.ReadoutColour());
    glib::DrawText_H(ox + a.ReadoutX(), oy + a.ReadoutY(), reinterpret_cast<const uint16_t*>(text), 0);
  };
  readout(c.XAxis(), st->xText);
  readout(c.YAxis(), st->yText);
}

// The pending output is still the object's only while its confirmation is open; a refused or
// timed-out one was returned to the pool by the confirmation itself.
bool OutputPending(const uint8_t* cfg, uint8_t* state) {
  // A stored slot counts only while the open confirmation names this same configuration and state.
  // Otherwise the pointer is stale and is just forgotten; freeing it here would return the slot a
  // second time.
  HistGraphState* st = HgSt(state);
  if (!st->outReq) return false;
  const ConfirmCtx& k = Confirm();
  if (k.config == cfg && k.state == state) return true;
  st->outReq = 0;
  return false;
}

void StartOutput(const uint8_t* cfg, uint8_t* state, const HistGraphPoint& p) {
  const HistGraphCfg c(cfg);
  HistGraphState* st = HgSt(state);
  // A second touch-up while one waits for confirmation would lose the first slot.
  if (OutputPending(cfg, state)) return;
  // Size 8 sends both raw values in full, X first. Any other size sends only their low 16 bits in
  // 4 bytes, so a raw value of 0x00012345 goes out as 0x2345.
  const bool wide = c.ValueOutSize() == 8;
  ReqSlot* slot = AllocReqSlotAddr(wide ? 8 : 4);
  if (!slot) return;
  if (wide) {
    std::memcpy(slot->data, &p.rawX, 4);
    std::memcpy(slot->data + 4, &p.rawY, 4);
  } else {
    const uint16_t w[2] = {uint16_t(p.rawX), uint16_t(p.rawY)};
    std::memcpy(slot->data, w, 4);
  }
  // Must be stored before either path below: the direct send takes the slot from here, and so does
  // the confirmation window.
  st->outReq = reinterpret_cast<uintptr_t>(slot);
  if (!c.Has(HG_CONFIRM_OUTPUT)) {
    ReqCursorDeviceIo_HistGraph(cfg, state);
    return;
  }
  OpenConfirmWindow(st->screen, OBJ_HIST_GRAPH, cfg, state, 0, st->cursorX + 1, st->cursorY + 1);
  // No window could open: nothing will send or return the slot.
  if (Confirm().state != state) {
    FreeReqSlot(slot);
    st->outReq = 0;
  }
}

}  // namespace

int32_t FindNearestPoint_HistGraph(const HistGraphPoint* points, uint32_t n, int32_t px, int32_t py,
                                   uint32_t radius) {
  // Squared distances are compared, in 64 bits so that they cannot overflow. The test is strict:
  // with radius 10 the limit is 100, so a point 9 away (81) is taken and one exactly 10 away is
  // not. Radius 0 finds nothing.
  int32_t best = -1;
  int64_t bestD = int64_t(radius) * radius;
  for (uint32_t i = 0; points && i < n; ++i) {
    const int64_t dx = int64_t(points[i].x) - px, dy = int64_t(points[i].y) - py;
    const int64_t d = dx * dx + dy * dy;
    if (d < bestD) {
      bestD = d;
      best = int32_t(i);
    }
  }
  return best;
}

// Applies the same channel scaling as the plot, so the text matches the drawn position. out must
// be as large as the state's text buffers; a value that cannot be formatted leaves it empty.
void FormatAxisValue_HistGraph(const uint8_t* cfg, const HistGraphState* st, bool yAxis, uint32_t raw,
                               char16_t* out) {
  const HistGraphCfg c(cfg);
  const HistGraphAxis a = yAxis ? c.YAxis() : c.XAxis();
  const uint32_t v = Scaled(st, a.Channel(), yAxis ? c.YDataType() : c.XDataType(), raw);
  const NumFormat f = a.Format();
  CountedText t{out, uint16_t(HG_TEXT_UNITS)};
  t.Clear();
  if (Num2Text(v, &f, t) < 0) t.Clear();
}

void BuildCursorTimeText_HistGraph(const uint8_t* cfg, HistGraphState* st, const uint8_t* rec) {
  const HistGraphCfg c(cfg);
  CountedText t{st->timeText, uint16_t(HG_TEXT_UNITS)};
  t.Clear();
  if (!rec) return;
  // The record data: its BCD time first, the stamp just before it.
  const uint8_t* bcd = rec;
  const uint32_t stamp = lda::Get32(rec - dlrec::sample::kBcdTime);
  if (c.Has(HG_CURSOR_DATE)) {
    const uint8_t f = c.CursorDateFormat();
    char16_t part[DATE_TIME_TEXT_CAP + 2] = {};
    // The format number comes from the configuration, so it is checked against the table's size
    // and for an empty entry; either case leaves the date out.
    if (f < DateFormatterTable.size() && DateFormatterTable[f]) {
      const uint32_t n = DateFormatterTable[f](bcd + 3, part);
      t.Append(std::u16string_view(part, std::min<size_t>(n, DATE_TIME_TEXT_CAP)));
    }
  }
  if (c.Has(HG_CURSOR_TIME) && c.CursorTimeFormat() <= 8) {
    // Declared outside the branch below because time may point to it until the text is built.
    uint8_t hms[4] = {};
    const uint8_t* time = bcd;
    if (c.Has(HG_ELAPSED)) {
      const lda::RecView v = lda::IdView(c.DataLogId());
      // Elapsed time counts from the log's first record, not from the first one in the window. If
      // the log is empty by now, the stamp is its own base and the result is zero.
      ElapsedSecsToBcdHms(stamp, v.n ? v.Stamp(0) : stamp, hms);
      time = hms;
    }
    char16_t part[DATE_TIME_TEXT_CAP + 2] = {};
    const uint32_t n = DateTimeText_byFormat(time, part, c.CursorTimeFormat());
    if (t.count()) t.Append(u' ');
    t.Append(std::u16string_view(part, std::min<size_t>(n, DATE_TIME_TEXT_CAP)));
  }
}

// Brings the point buffer up to date from the log and then draws from it. Existing points keep
// their positions as long as the window's first stamp is unchanged, so a change of range, scaling
// or span must set pointCount to 0 to have them mapped again.
void DrawHistGraphPlot(const uint8_t* cfg, HistGraphState* st) {
  const HistGraphCfg c(cfg);
  const uint32_t id = c.DataLogId();
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  const int32_t pl = ox + c.Plot(0), pt = oy + c.Plot(1), pr = ox + c.Plot(2), pb = oy + c.Plot(3);
  std::optional<lda::SourceLock> lock;
  // Taken before the view is opened, so that the logger's records hold still until the last one
  // has been copied.
  if (FromLogger(id)) lock.emplace(lda::SourceLock::LOGGER, LoggerPosOfId(id));
  const lda::RecView v = lda::IdView(id);
  if (st->plotting == 0 || v.n == 0 || st->firstIndex >= v.n) {
    lock.reset();
    // Cleared even for a transparent object, unlike the normal path below.
    glib::ClearRectangle(pl, pt, pr, pb, c.PlotColour());
    DrawGrids(c, st, true);
    return;
  }
  const uint32_t t0 = v.Stamp(st->firstIndex);
  // Last stamp inside the window, in 64 bits so that a late start cannot wrap. Start 100 with span
  // 60 gives 159; a record stamped 160 is outside.
  const uint64_t end = uint64_t(t0) + st->ctl.span - 1;
  if (!c.Has(HG_TRANSPARENT)) glib::ClearRectangle(pl, pt, pr, pb, c.PlotColour());
  DrawGrids(c, st, false);
  if (!st->points || st->pointCount == 0 || st->points[0].stamp != t0) {
    // Rebuilt: the indexes name other records now.
    st->pointCount = 0;
    st->cursorPoint = -1;
  }
  const HistGraphAxis xa = c.XAxis(), ya = c.YAxis();
  // Continues after the records already held: firstIndex 10 with 5 points goes on at record 15.
  // This needs point i to stand for record firstIndex + i, so no record may be skipped. When the
  // buffer is full, later records are left out; pointCap must be 0 if points is null.
  for (uint32_t i = st->firstIndex + st->pointCount; i < v.n && st->pointCount < st->pointCap; ++i) {
    const uint8_t* rec = v.At(i);
    const uint32_t stamp = lda::Get32(rec);
    // Stopping here relies on stamps rising with the index.
    if (stamp > end) break;
    HistGraphPoint& p = st->points[st->pointCount++];
    p.stamp = stamp;
    p.rawX = FieldAt(rec, v.recSize, xa.FieldOffset());
    p.rawY = FieldAt(rec, v.recSize, ya.FieldOffset());
    const uint32_t sx = Scaled(st, xa.Channel(), c.XDataType(), p.rawX);
    const uint32_t sy = Scaled(st, ya.Channel(), c.YDataType(), p.rawY);
    p.x = MapValueToPositionEx(sx, c.XDataType(), uint32_t(st->ctl.xMin), uint32_t(st->ctl.xMax), c.XLength(), 0);
    p.y = MapValueToPositionEx(sy, c.YDataType(), uint32_t(st->ctl.yMin), uint32_t(st->ctl.yMax), c.YLength(), 0);
  }
  // Drawing needs only the buffer, so the logger is released before the slower painting.
  lock.reset();
  DrawPoints(c, st, ox, oy);
}

// Bit 2 repaints frame and numbers, bit 8 the plot with its cursor, and 0x10000 only the numbers
// that depend on the control block.
void Draw_HistGraph(const uint8_t* cfg, uint8_t* state, uint32_t g) {
  const HistGraphCfg c(cfg);
  HistGraphState* st = HgSt(state);
  if (!st->visible) return;
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  // An object that waits for its control block shows no numbers until plotting has begun, as the
  // label limits are not known before.
  const bool numbersOk = !c.Has(HG_WAIT_BLOCK) || st->plotting == 1;
  if (g & 2) {
    if (!c.Has(HG_TRANSPARENT) && !c.NoFrame()) {
      const PanelRect* r = c.ObjRect();
      DrawObjFrame(r->left, r->top, r->right, r->bottom, c.FrameWord(), c.OutlineColour(), c.BgColour(),
                   uint32_t(c.BgColour()) << 16, 0, 6);
    }
    DrawRectOutline(c.Plot(0) - 1, c.Plot(1) - 1, c.Plot(2) + 1, c.Plot(3) + 1, st->yScale.colour);
    if (numbersOk) DrawNumbers(c, st, false);
  } else if ((g & 0x10000) && st->plotting == 1) {
    DrawNumbers(c, st, true);
  }
  // Drawn before the clip is narrowed, because the text boxes may lie outside the plot.
  if (st->cursorShown) DrawTexts(c, st, ox, oy);
  glib::SaveClipRect();
  // Keeps the cursor's long arms and the markers at the edge from painting over the frame and
  // numbers. The clip saved above must be restored on every path out.
  glib::IntersectClipRect(ox + c.Plot(0), oy + c.Plot(1), ox + c.Plot(2), oy + c.Plot(3));
  if (g & 8) {
    DrawHistGraphPlot(cfg, st);
    if (st->cursorShown) Cross(ox + st->cursorX, oy + st->cursorY, kCrossArm, c.CursorColour());
  }
  glib::RestoreClipRect();
}

int32_t TouchDown_HistGraph(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const HistGraphCfg c(cfg);
  HistGraphState* st = HgSt(state);
  if (!st->cursorShown || !st->visible) return -1;
  if (x != st->cursorX || y != st->cursorY) {
    st->cursorX = x;
    st->cursorY = y;
    RedrawView_HistGraph(c, st);
  }
  return kPressed;
}

int32_t TouchMove_HistGraph(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const HistGraphCfg c(cfg);
  HistGraphState* st = HgSt(state);
  if (!st->cursorShown || !st->visible) return -1;
  // Outside the plot the cursor stays at its last place inside; the edges count as inside.
  if (x >= c.Plot(0) && x <= c.Plot(2) && y >= c.Plot(1) && y <= c.Plot(3)) {
    st->cursorX = x;
    st->cursorY = y;
    RedrawView_HistGraph(c, st);
  }
  return -1;
}

// Ignores the release position and snaps from the stored cursor, so letting go outside the plot
// still uses the last accepted place.
int32_t TouchUp_HistGraph(int32_t, int32_t, const uint8_t* cfg, uint8_t* state) {
  const HistGraphCfg c(cfg);
  HistGraphState* st = HgSt(state);
  if (!st->cursorShown || !st->visible || !st->points) return -1;
  // Turns the cursor into plot units. With the plot's left at 50 and bottom at 250, a cursor at
  // (80, 200) becomes (30, 50); the lines after the search reverse this for the point found.
  const int32_t i = FindNearestPoint_HistGraph(st->points, st->pointCount, st->cursorX - c.Plot(0),
                                               c.Plot(3) - st->cursorY, c.SnapRadius());
  if (i < 0) {
    st->xText[0] = st->yText[0] = st->timeText[0] = 0;
    st->cursorPoint = -1;
    RedrawView_HistGraph(c, st);
    return -1;
  }
  // Copied, because the redraw below may rebuild the buffer before the output uses the values.
  const HistGraphPoint p = st->points[i];
  st->cursorX = c.Plot(0) + p.x;
  st->cursorY = c.Plot(3) - p.y;
  st->cursorPoint = i;
  FormatAxisValue_HistGraph(cfg, st, false, p.rawX, st->xText);
  FormatAxisValue_HistGraph(cfg, st, true, p.rawY, st->yText);
  // The log may have changed since the point was buffered, so the record is looked up by its
  // stamp. If none is found, the time text stays empty.
  BuildCursorTimeText_HistGraph(cfg, st,
                                FindDlRecByStampBack(c.DataLogId(), p.stamp, int32_t(st->firstIndex + uint32_t(i))));
  RedrawView_HistGraph(c, st);
  if (c.Has(HG_VALUE_OUTPUT)) StartOutput(cfg, state, p);
  return -1;
}

void ReqCursorDeviceIo_HistGraph(const uint8_t* cfg, uint8_t* state) {
  if (!cfg || !state) return;
  const HistGraphCfg c(cfg);
  HistGraphState* st = HgSt(state);
  auto* slot = reinterpret_cast<ReqSlot*>(st->outReq);
  // Cleared before sending, so a slot is handed over only once and a repeated call finds nothing
  // to send.
  st->outReq = 0;
  if (!slot) return;
  if (!SendDeviceRequest(st->screen, c.ValueOutDescIndex(), 0, slot, c.ObjIndex())) return;
  // Reached only when the request was accepted. 0xFFFF means no acknowledge target; the two
  // parameters are packed low byte first, so 0x12 and 0x34 give 0x3412.
  if (c.AckDescIndex() != 0xFFFF)
    SendWriteAction(ScrDesc(st->screen, c.AckDescIndex()), c.Has(HG_ACK_ONE) ? 1 : 0,
                    uint32_t(c.AckParam(0)) | uint32_t(c.AckParam(1)) << 8);
}
