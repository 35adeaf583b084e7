#pragma once
// The part that every history object's configuration shares: its rectangle, frame words,
// condition record index and DataLogId, and the 48-byte ScaleRec and 8-byte NumFormat records
// embedded in it. Each object type says where its fields lie.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kq3w {

struct NumFormatRec {
  uint8_t dataType = 0, kind = 0, font = 1, zero = 0, digits = 5, fraction = 0, width = 5, intDigits = 5;
};

struct ScaleRecDef {
  std::array<int32_t, 4> rect{};  // left, top, right, bottom
  uint16_t colour = 0;
  uint8_t orientation = 0, flags = 0, majors = 4, minors = 1, placement = 0;
  NumFormatRec format;
  int32_t high = 100, low = 0;
  uint16_t labelBox = 0xFFFF, labelHeight = 0, labelWidth = 0;
};

std::array<uint8_t, 8> NumFormatBytes(const NumFormatRec& f);
std::array<uint8_t, 48> ScaleRecBytes(const ScaleRecDef& s);

// Where one object type keeps the shared fields (npos: the type has none).
struct HistCommonAt {
  static constexpr size_t npos = static_cast<size_t>(-1);
  size_t rect = 4;         // 4 x 32-bit
  size_t frame = npos;     // 16-bit words
  size_t condIndex = npos; // 16-bit
  size_t dataLogId = npos; // 32-bit
};
struct HistCommon {
  std::array<int32_t, 4> rect{};
  std::vector<uint16_t> frame;
  uint16_t condIndex = 0;
  uint32_t dataLogId = 0;
};
// Writes the fields into the configuration, growing it when needed.
void PutHistCommon(std::vector<uint8_t>& cfg, const HistCommonAt& at, const HistCommon& c);
void PutScaleRec(std::vector<uint8_t>& cfg, size_t at, const ScaleRecDef& s);
void PutNumFormat(std::vector<uint8_t>& cfg, size_t at, const NumFormatRec& f);

}  // namespace kq3w
