/*
 * Builds the engine object of a slider from its description: a zero-filled configuration record
 * written field by field at fixed offsets, and beside it the needs, which tie offsets in that
 * record to device addresses. An offset named in the needs has to match the field it stands for in
 * the record, so the two halves change together.
 */
#include "kq3_obj_slider.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace kq3w {

namespace {

constexpr uint16_t kSlider = 30;
constexpr size_t kSliderSize = 152;
constexpr uint8_t kWrite = 0x40;
constexpr uint16_t kTouchable = 0x4000;
constexpr uint8_t kDeviceRange = 0x04, kRange32 = 0x01;
// Room for the state as the engine keeps it (a pointer included).
constexpr uint32_t kSliderState = 160;

void PutRect(std::vector<uint8_t>& b, size_t at, const std::array<int32_t, 4>& r) {
  for (size_t k = 0; k < 4; ++k) PutField(b, at + 4 * k, r[k]);
}

}  // namespace

EngineObject SliderObject(const SliderDesc& d) {
  EngineObject o;
  o.type = kSlider;
  o.flags = kTouchable;
  o.config.assign(kSliderSize, 0);
  std::vector<uint8_t>& c = o.config;
  PutField(c, 0, o.type);
  PutRect(c, 4, d.rect);
  PutFrameBlock(c, d.rect, d.frame);
  PutRect(c, 48, d.track);
  PutField(c, 64, d.background);
  PutField(c, 66, d.knobColour);
  PutField(c, 68, d.knobFill);
  c[70] = d.direction, c[71] = d.dataType, c[72] = d.rangeFlags, c[74] = d.options;
  PutField(c, 80, d.low);
  PutField(c, 84, d.high);
  PutField(c, 92, d.label);
  const bool vertical = d.direction <= 1;
  const int32_t length = vertical ? d.track[3] - d.track[1] : d.track[2] - d.track[0];
  // The default track runs from 10 to 209: length 199, travel 175. A track of 24 or less still
  // gets 1, so no negative number reaches the unsigned cast.
  PutField(c, 98, d.travel ? d.travel : uint16_t(std::max(length - 24, 1)));
  if (d.scale) {
    if (d.scale->size() != 48) throw std::invalid_argument("kq3 engine writer: a slider's scale record is 48 bytes");
    std::memcpy(c.data() + 100, d.scale->data(), 48);
  }
  c[148] = d.noticeType, c[149] = d.noticeOperand;
  // 65535 stays here when there is no notice; with one, a write descriptor is registered for this
  // same offset.
  PutField(c, 150, uint16_t{65535});
  ObjNeeds& n = o.needs;
  n.ownIndexAt = 76;
  n.descs.push_back({88, d.address, kWrite});
  n.reads.push_back({d.address, 1, ReadBytes(d.address)});
  // A range address without the device range flag is ignored. Six words hold two 16-bit and two
  // 32-bit ends.
  if (d.range && (d.rangeFlags & kDeviceRange)) {
    ObjAddress r = *d.range;
    r.count = (d.rangeFlags & kRange32) ? 8 : 6;  // value ends, then the scale ends (32-bit each)
    n.reads.push_back({r, 21, ReadBytes(r)});
  }
  if (d.notice) n.descs.push_back({150, *d.notice, kWrite});
  if (d.visibility) NeedVisibility(n, 96, *d.visibility);
  if (d.enable) NeedEnable(n, 94, *d.enable);
  n.stateBytes = kSliderState;
  return o;
}

}  // namespace kq3w
