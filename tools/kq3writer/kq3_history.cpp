#include "kq3_history.h"

#include <cstring>

namespace kq3w {
namespace {

void Put(std::vector<uint8_t>& cfg, size_t at, const void* src, size_t n) {
  if (cfg.size() < at + n) cfg.resize(at + n, 0);
  std::memcpy(cfg.data() + at, src, n);
}

}  // namespace

std::array<uint8_t, 8> NumFormatBytes(const NumFormatRec& f) {
  return {f.dataType, f.kind, f.font, f.zero, f.digits, f.fraction, f.width, f.intDigits};
}

std::array<uint8_t, 48> ScaleRecBytes(const ScaleRecDef& s) {
  std::array<uint8_t, 48> b{};
  std::memcpy(b.data(), s.rect.data(), 16);
  std::memcpy(b.data() + 16, &s.colour, 2);
  b[19] = s.orientation;
  b[20] = s.flags;
  b[21] = s.majors;
  b[22] = s.minors;
  b[23] = s.placement;
  const auto nf = NumFormatBytes(s.format);
  std::memcpy(b.data() + 24, nf.data(), 8);
  std::memcpy(b.data() + 32, &s.high, 4);
  std::memcpy(b.data() + 36, &s.low, 4);
  std::memcpy(b.data() + 40, &s.labelBox, 2);
  std::memcpy(b.data() + 42, &s.labelHeight, 2);
  std::memcpy(b.data() + 44, &s.labelWidth, 2);
  return b;
}

void PutHistCommon(std::vector<uint8_t>& cfg, const HistCommonAt& at, const HistCommon& c) {
  if (at.rect != HistCommonAt::npos) Put(cfg, at.rect, c.rect.data(), 16);
  if (at.frame != HistCommonAt::npos && !c.frame.empty()) Put(cfg, at.frame, c.frame.data(), 2 * c.frame.size());
  if (at.condIndex != HistCommonAt::npos) Put(cfg, at.condIndex, &c.condIndex, 2);
  if (at.dataLogId != HistCommonAt::npos) Put(cfg, at.dataLogId, &c.dataLogId, 4);
}

void PutScaleRec(std::vector<uint8_t>& cfg, size_t at, const ScaleRecDef& s) {
  const auto b = ScaleRecBytes(s);
  Put(cfg, at, b.data(), b.size());
}

void PutNumFormat(std::vector<uint8_t>& cfg, size_t at, const NumFormatRec& f) {
  const auto b = NumFormatBytes(f);
  Put(cfg, at, b.data(), b.size());
}

}  // namespace kq3w
