#include "kq3_obj_histslider.h"

#include <algorithm>
#include <cstring>

namespace kq3w {
namespace {

template <typename T>
void At(std::vector<uint8_t>& b, size_t off, T v) {
  std::memcpy(b.data() + off, &v, sizeof v);
}
void Rect(std::vector<uint8_t>& b, size_t off, const std::array<int32_t, 4>& r) { std::memcpy(b.data() + off, r.data(), 16); }

void Pen(std::vector<uint8_t>& b, size_t off, const HistSliderPenDef& p) {
  At(b, off, p.low);
  At(b, off + 4, p.high);
  At(b, off + 8, p.colour);
  b[off + 10] = p.markerSize;
  b[off + 11] = p.dashStyle;
  b[off + 12] = p.readoutMode;
  b[off + 13] = p.lineWidth;
  Rect(b, off + 16, p.box);
  Rect(b, off + 32, p.text);
}

void Colours(std::vector<uint8_t>& b, size_t off, const std::vector<uint16_t>& c, uint16_t fallback, uint16_t n) {
  for (uint16_t i = 0; i < n; ++i) At<uint16_t>(b, off + 2 * size_t(i), i < c.size() ? c[i] : fallback);
}

}  // namespace

std::vector<uint8_t> BuildHistSliderConfig(const HistSliderDesc& d) {
  const size_t n = d.points;
  std::vector<uint8_t> b(std::max<size_t>(360 + 2 * n, 358 + 4 * n), 0);
  At<uint16_t>(b, 0, 72);
  Rect(b, 4, d.rect);
  At(b, 20, d.frame);
  At(b, 24, d.frameColour);
  At(b, 28, d.frame2);
  Rect(b, 32, d.plot);
  At(b, 48, d.bgColour);
  At(b, 50, d.plotColour);
  At(b, 52, d.gridH);
  At(b, 54, d.gridV);
  At(b, 56, d.objectIndex);
  b[58] = d.dataType;
  b[59] = d.valueWidth;
  b[60] = d.cursorFont;
  b[61] = d.timeFont;
  At(b, 62, d.condIndex);
  At(b, 64, d.dataLogId);
  PutScaleRec(b, 68, d.xScale);
  PutScaleRec(b, 116, d.yScale);
  At(b, 166, d.plotHeight);
  At(b, 168, d.cursorColour);
  At(b, 170, d.options);
  At(b, 174, d.xTextColour);
  At(b, 180, d.outDesc);
  At(b, 182, d.points);
  Rect(b, 184, d.xBox);
  Rect(b, 200, d.xText);
  Rect(b, 216, d.dateRect);
  Rect(b, 232, d.timeRect);
  At(b, 248, d.timeTextColour);
  b[250] = d.dateFormat;
  b[251] = d.timeFormat;
  At(b, 252, d.refDesc);
  At(b, 254, d.refBytes);
  b[256] = d.cursorMode;
  Pen(b, 264, d.pens[0]);
  Pen(b, 312, d.pens[1]);
  // Pen 1's array (with the reference curve) begins on pen 0's last entry, as the stored layout
  // has it.
  Colours(b, 360, d.colours0, d.pens[0].colour, d.points);
  if (d.options & 0x0400) Colours(b, 358 + 2 * n, d.colours1, d.pens[1].colour, d.points);
  return b;
}

}  // namespace kq3w
