/*
 * Lays out a trend graph's configuration as one flat record: a 704-byte head with rectangles,
 * scales, limits and flags, then 16 pen slots of 68 bytes. Values are copied from the description
 * as they are, so descriptor and index fields must already hold their final numbers when the
 * caller passes them in.
 */
#include "kq3_obj_trend.h"

#include <cstring>
#include <stdexcept>

namespace kq3w {
namespace {

// 704 + 16 * 68 = 1792 bytes, the same for any number of pens.
constexpr size_t kPens = 704, kPenSize = 68, kBytes = kPens + 16 * kPenSize;

// The field's width is that of T, normally deduced from the description's member; off + sizeof v
// must stay within the record.
template <typename T>
void At(std::vector<uint8_t>& b, size_t off, T v) {
  std::memcpy(b.data() + off, &v, sizeof v);
}
void Rect(std::vector<uint8_t>& b, size_t off, const std::array<int32_t, 4>& r) { std::memcpy(b.data() + off, r.data(), 16); }

}  // namespace

std::vector<uint8_t> BuildTrendGraphConfig(const TrendGraphDesc& d) {
  // Checked before anything is written: a 17th pen would start at 704 + 16 * 68 = 1792, just past
  // the end of the record.
  if (d.pens.size() > 16) throw std::invalid_argument("trend graph: at most 16 pens");
  std::vector<uint8_t> b(kBytes, 0);
  At<uint16_t>(b, 0, 52);
  Rect(b, 4, d.rect);
  At(b, 20, d.frame);
  At(b, 24, d.frameColour);
  At(b, 28, d.backColour);
  Rect(b, 32, d.inner);
  Rect(b, 48, d.plot);
  At(b, 64, d.plotColour);
  At(b, 66, d.gridH);
  At(b, 68, d.gridV);
  b[70] = d.readoutTimeFormat;
  b[71] = uint8_t(d.pens.size());
  At(b, 72, d.dataLogId);
  At(b, 76, d.flags);
  At(b, 80, d.cursorOutDesc);
  b[82] = d.axisLabelFormat;
  b[83] = d.scaleCount;
  b[84] = d.noFrame;
  b[85] = d.dayMode;
  b[87] = d.penFont;
  At(b, 88, d.span);
  PutScaleRec(b, 92, d.timeAxis);
  // Scale records are 48 bytes apart: the left ones start at 140 to 332, the right ones at 380 to
  // 572, ending at 620 where axisLength follows. All five per side are written, whatever
  // scaleCount says.
  for (size_t i = 0; i < 5; ++i) {
    PutScaleRec(b, 140 + 48 * i, d.left[i]);
    PutScaleRec(b, 380 + 48 * i, d.right[i]);
  }
  At(b, 620, d.axisLength);
  At(b, 622, d.valueLength);
  At(b, 624, d.tenthsAt);
  At(b, 628, d.pxPerSec);
  At(b, 632, d.condIndex);
  At(b, 634, d.objectIndex);
  b[637] = d.triggerKind;
  At(b, 640, d.recSize);
  At(b, 644, d.cursorColour);
  At(b, 646, d.penMask);
  b[648] = d.readoutDateFormat;
  b[649] = d.readoutFont;
  At(b, 650, d.readoutColour);
  Rect(b, 652, d.readoutBox);
  b[668] = d.pxPerSample;
  b[669] = d.limitType;
  At(b, 670, d.limitLength);
  b[672] = d.limitStyle;
  b[673] = d.limitWidth;
  At(b, 674, d.limitColour1);
  At(b, 676, d.limitColour2);
  At(b, 678, d.filterDesc);
  At(b, 680, d.triggerDesc);
  At(b, 684, d.limitLow);
  At(b, 688, d.limitHigh);
  At(b, 692, d.profilePoints);
  for (size_t k = 0; k < d.pens.size(); ++k) {
    const TrendPenDef& p = d.pens[k];
    // The third pen (k = 2) starts at 704 + 136 = 840. Offsets below are relative to this start.
    const size_t o = kPens + kPenSize * k;
    At(b, o, p.rangeLow);
    At(b, o + 4, p.rangeHigh);
    At(b, o + 8, p.colour);
    At(b, o + 10, p.channel);
    At(b, o + 12, p.fieldOffset);
    b[o + 14] = p.lineStyle;
    b[o + 15] = p.dataType;
    b[o + 16] = p.readoutKind;
    b[o + 17] = p.rangeFromDevices;
    b[o + 18] = p.lineWidth;
    b[o + 19] = p.fill;
    Rect(b, o + 20, p.readoutBox);
    Rect(b, o + 36, p.readoutText);
    PutNumFormat(b, o + 52, p.format);
    b[o + 60] = p.fillPattern;
    At(b, o + 64, p.fillColour);
    At(b, o + 66, p.fillBack);
  }
  return b;
}

}  // namespace kq3w
