// The parts the XY plot and the line chart share.
#include "engine/objects/plot_core.h"

#include <algorithm>
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/renderer.h"
#include "engine/core/req_routing.h"
#include "engine/core/scr_origin.h"
#include "engine/core/scr_records.h"
#include "engine/text/aligned_text.h"
#include "engine/text/obj_frame.h"
#include "engine/text/scales.h"
#include "engine/text/glib_calls.h"
#include "engine/text/num_text.h"
// After the counted-text header: its helper of the same name comes later.
#include "engine/objects/obj_conventions.h"

namespace plot {
namespace {
// Rounds up to a multiple of 4, so 13 becomes 16.
constexpr size_t Align4(size_t n) { return (n + 3) & ~size_t(3); }
constexpr uintptr_t kReqCode = 7;
}  // namespace

// Every block value is counted as 4 bytes, so the room is enough for 16-bit and 32-bit values
// alike; the extra 1 is the leading count. For 2 curves, 10 points, 2 values per point and 1
// array: 48 range bytes + 41 * 4 + 80 = 292.
size_t TailBytes(uint32_t curves, uint32_t points, uint32_t perPoint, uint32_t arrays) {
  const uint64_t values = uint64_t(curves) * points * perPoint + 1;
  const uint64_t range = 16 + uint64_t(curves) * 16;
  return size_t(range + Align4(size_t(values * 4)) + uint64_t(arrays) * curves * points * 4);
}

// Must run before the range, block or arrays are located, since their offsets come from the sizes
// stored here. If not even zero points fit, all counts and sizes stay 0, which makes the block
// readers return 0 and RequestBlock do nothing.
void LayOut(PlotHead* h, size_t head, size_t room, uint32_t curves, uint32_t points, uint32_t perPoint,
            uint32_t arrays) {
  const size_t base = Align4(head);
  h->curves = uint16_t(curves), h->points = 0, h->rangeBytes = 0, h->blockBytes = 0;
  if (room < base + TailBytes(curves, 0, perPoint, arrays)) {
    h->curves = 0;
    return;
  }
  // Only the points that fit the state are used.
  const size_t free = room - base - TailBytes(curves, 0, perPoint, arrays);
  const uint64_t perCurvePoint = uint64_t(perPoint) * 4 + uint64_t(arrays) * 4;
  // With base 40, room 300, 2 curves, 2 values per point and 1 array, 300 - 40 - 52 leaves 208
  // bytes. A point takes 12 bytes per curve, so 208 / 24 gives 8 points, even if 20 were
  // configured.
  uint64_t fit = curves ? free / (perCurvePoint * curves) : 0;
  fit = std::min<uint64_t>(fit, points);
  while (fit > 0 && base + TailBytes(curves, uint32_t(fit), perPoint, arrays) > room) --fit;
  h->points = uint32_t(fit);
  // Four 32-bit axis ends come first, then room for four values per curve.
  h->rangeBytes = 16 + uint32_t(curves) * 16;
  h->blockBytes = uint32_t(Align4(size_t((uint64_t(curves) * fit * perPoint + 1) * 4)));
}

// Measures from the state to the end of the current screen's area; a state outside that area gets
// the caller's fixed size.
size_t StateRoom(const uint8_t* state, size_t fixed) {
  const ScrRec* r = GetCurScrRec();
  if (r && r->area && state >= r->area && state < r->area + r->areaBytes)
    return size_t(r->area + r->areaBytes - state);
  return fixed;
}

int32_t* Arrays(uint8_t* state, size_t head, const PlotHead* h) {
  return reinterpret_cast<int32_t*>(state + Align4(head) + h->rangeBytes + h->blockBytes);
}

// Missing or short data is filled up with zero bytes before the test. A bit that stays on reports
// a rise once, because the memory is updated on every call.
int Rise(uint8_t kind, uint8_t bit, const void* data, uint32_t len, uint8_t* last) {
  uint8_t buf[4] = {};
  if (data) std::memcpy(buf, data, std::min<uint32_t>(len, 4));
  const uint8_t now = uint8_t(TestBitCond(kind, bit, buf));
  const int rise = now && !*last;
  *last = now;
  return rise;
}

int StoreRange(uint8_t* range, PlotHead* h, const void* data, uint32_t len) {
  const size_t n = std::min<size_t>(len, h->rangeBytes);
  // Taken before the flag is set, so the first delivery counts as a change even if its bytes equal
  // what the state already held.
  const bool first = !h->rangeReady;
  if (!data || n == 0) return 0;
  const bool changed = std::memcmp(range, data, n) != 0;
  std::memcpy(range, data, n);
  h->rangeReady = 1;
  return first || changed;
}

int32_t RangeNumber(const uint8_t* range, int k) {
  int32_t v;
  std::memcpy(&v, range + 4 * k, 4);
  return v;
}

uint32_t RangeValue(const uint8_t* range, const PlotHead* h, uint32_t curve, int k) {
  const size_t vs = h->words32 ? 4 : 2;
  // For curve 1 and k 2 the offset is 16 + 6 * 4 = 40 with 32-bit values and 16 + 6 * 2 = 28 with
  // 16-bit ones. Anything past the range reads as 0.
  const size_t at = 16 + (size_t(curve) * 4 + size_t(k)) * vs;
  uint32_t v = 0;
  if (at + vs <= h->rangeBytes) std::memcpy(&v, range + at, vs);
  return v;
}

uint32_t BlockValue(const uint8_t* block, const PlotHead* h, uint64_t n16) {
  const size_t vs = h->words32 ? 4 : 2;
  // The index counts 16-bit units whatever the value size, so the caller doubles it for 32-bit
  // values: the second such value has n16 = 2 and lies at 4 + 4 = 8, after the count.
  const uint64_t at = vs + 2 * n16;
  uint32_t v = 0;
  if (at + vs <= h->blockBytes) std::memcpy(&v, block + at, vs);
  return v;
}

// The count is stored in the data type's own encoding and is converted before use.
uint32_t BlockCount(const uint8_t* block, const PlotHead* h, uint8_t type) {
  uint32_t v = 0;
  if (h->blockBytes >= 4) std::memcpy(&v, block, h->words32 ? 4 : 2);
  return RawToBin_byDataType(type, v);
}

void RequestBlock(uint16_t desc, uint16_t ownIndex, uint8_t* block, const PlotHead* h) {
  ScrRec* r = GetCurScrRec();
  const uint8_t* d = r ? ScrDesc(r, desc) : nullptr;
  if (!d || h->blockBytes == 0) return;
  // The read lands in the state: one asking for more than the block's room is refused.
  if (2 * size_t(dad::U16(d, dad::kCount)) > h->blockBytes) {
    WriteEngineRunLog(u"A plot's block read is longer than its state holds: the block is not read.");
    return;
  }
  PostObjEvent(r, ownIndex, desc, block, h->blockBytes, 0);
}

// Only the pointer to the data is kept, so the buffer must live until the write has run. Without a
// current screen the descriptor stays null and WriteLocal does nothing.
void PrepareWrite(ReqSlot* q, uint16_t desc, uint8_t* data) {
  *q = ReqSlot{};
  q->msgId = kReqCode;
  ScrRec* r = GetCurScrRec();
  q->desc = r ? ScrDesc(r, desc) : nullptr;
  q->data = data;
  q->obj.screen = q->obj.objIndex = 65535;
}

void WriteLocal(ReqSlot* q, size_t bytes) {
  // Executed on panel memory: a PLC address is not written there.
  if (!q->desc || q->desc[dad::kLink] != 0) return;
  ExecLocalDeviceRequestIn(q, bytes);
}

ScaleRec ScaleAt(const uint8_t* p) {
  ScaleRec s;
  std::memcpy(&s, p, sizeof s);
  return s;
}

void DrawReadout(const char16_t* prefix, uint32_t value, const NumFormat& f, const int32_t* rect, uint32_t font,
                 uint16_t colour) {
  // Cell 0 of a counted text holds its length and the characters start at cell 1, so "X:" and
  // "12.5" give a length of 6. The prefix has to stay short, as the buffer has only 44 cells.
  CountedTextBuf<40> num;
  if (Num2Text(value, &f, num) < 0) return;
  CountedTextBuf<44> text;
  uint16_t n = 0;
  for (const char16_t* p = prefix; *p; ++p) text.cells[1 + n++] = *p;
  for (char16_t u : num.view()) text.cells[1 + n++] = u;
  text.cells[0] = n;
  int32_t r[4];
  std::memcpy(r, rect, sizeof r);
  DrawTextInRect(reinterpret_cast<uint16_t*>(text.cells), r, font, colour, ALIGN_LEFT, r[2] - r[0] + 1, 1, 0);
}

void Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1) { glib::DrawLine(x0, y0, x1, y1); }

// Takes screen coordinates with the origin already added, and leaves its line style and colour set
// in the drawing context.
void PlotOutline(int32_t l, int32_t t, int32_t r, int32_t b, uint16_t colour) {
  glib::SetLineStyle(0xFFFF, 1);
  glib::SetColor(colour);
  Line(l, t, r, t);
  Line(r, t, r, b);
  Line(r, b, l, b);
  Line(l, b, l, t);
}

void DrawBox(const int32_t* rect, uint16_t outline, uint16_t inside) {
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  int32_t b[4];
  std::memcpy(b, rect, sizeof b);
  PlotOutline(b[0] + ox, b[1] + oy, b[2] + ox, b[3] + oy, outline);
  // The corners are inclusive, so a box needs 3 pixels each way to have an inside: from 10 to 12,
  // only 11 is cleared.
  if (b[2] - b[0] >= 2 && b[3] - b[1] >= 2) glib::ClearRectangle(b[0] + ox + 1, b[1] + oy + 1, b[2] + ox - 1, b[3] + oy - 1, inside);
}

void* TakeMem(size_t n) { return KernelServices.getMem ? KernelServices.getMem(n) : nullptr; }
void FreeMem(void* p) {
  if (p && KernelServices.freeMem) KernelServices.freeMem(p);
}

// A transparent plot has its area redrawn so that what lies behind it is restored; an opaque one
// draws itself directly. Returns 0 when there is no screen or the index is out of range.
int32_t OwnRedraw(bool transparent, uint16_t ownIndex, uint32_t flags) {
  ScrRec* r = GetCurScrRec();
  if (!r || ownIndex >= r->objCount || !r->objs) return 0;
  if (transparent)
    ApplyRedrawKind(REDRAW_AREA, ownIndex, &r->objs[ownIndex], 0);
  else
    DrawObj(r, ownIndex, flags);
  return 1;
}

void DrawPlotFrame(const uint8_t* cfg, const PlotHead& h, const uint8_t* range, uint32_t flags, const PlotFrame& f,
                   int32_t l, int32_t t, int32_t r, int32_t b) {
  const auto i32 = [cfg](size_t at) {
    int32_t v;
    std::memcpy(&v, cfg + at, 4);
    return v;
  };
  const auto u32 = [cfg](size_t at) {
    uint32_t v;
    std::memcpy(&v, cfg + at, 4);
    return v;
  };
  uint16_t spare;
  std::memcpy(&spare, cfg + 0x34, 2);
  bool xs = false, ys = false;
  if (flags & 6) {
    if (!f.transparent)
      DrawObjFrame(i32(4), i32(8), i32(12), i32(16), u32(0x14), u32(0x18), u32(0x1c), uint32_t(spare) << 16, 0,
                   flags);
    // Drawn one pixel outside the plot area, so the curves never share pixels with the outline.
    if (f.plotFlags & 0x3c) PlotOutline(l - 1, t - 1, r + 1, b + 1, f.outlineColour);
    xs = f.xScale, ys = f.yScale;
  } else if ((flags & 0x10000) && h.rangeReady) {
    // Only device-fed ends can have changed here; the numbers of a configured axis still stand
    // from the full draw.
    xs = f.xScale && f.xFromDevice;
    ys = f.yScale && f.yFromDevice;
  }
  if (xs)
    DrawScaleNumbers(ScaleAt(f.xScaleRec), 8, 4, f.xFromDevice ? RangeNumber(range, 0) : f.xLow,
                     f.xFromDevice ? RangeNumber(range, 1) : f.xHigh);
  if (ys)
    DrawScaleNumbers(ScaleAt(f.yScaleRec), 8, 4, f.yFromDevice ? RangeNumber(range, 2) : f.yLow,
                     f.yFromDevice ? RangeNumber(range, 3) : f.yHigh);
}

}  // namespace plot

// The rounding has to match the one in LayOut, or the range and block would be read from the wrong
// place.
uint8_t* PlotRange(uint8_t* state, size_t head) { return state + ((head + 3) & ~size_t(3)); }
uint8_t* PlotBlock(uint8_t* state, size_t head) {
  const auto* h = reinterpret_cast<const PlotHead*>(state);
  return PlotRange(state, head) + h->rangeBytes;
}
