/*
 * Builds the scroll bar's fixed 44-byte record from its description, computing the track length
 * when none is given. Bytes not written stay zero.
 */
#include "kq3_obj_scroll.h"

#include <cstring>

namespace kq3w {
namespace {
constexpr size_t kRecordBytes = 44;
template <typename T>
void Put(std::vector<uint8_t>& b, size_t off, T v) {
  std::memcpy(&b[off], &v, sizeof v);
}
}  // namespace

std::vector<uint8_t> BuildScrollBarConfig(const ScrollBarDesc& s) {
  std::vector<uint8_t> b(kRecordBytes, 0);
  Put<uint16_t>(b, 0, 20);
  for (int i = 0; i < 4; ++i) Put<int32_t>(b, 4 + 4 * i, s.rect[i]);
  Put<uint16_t>(b, 22, uint16_t(s.thumbColour));
  Put<uint16_t>(b, 24, s.background);
  Put<uint16_t>(b, 26, uint16_t(s.thumbColour >> 16));
  Put<uint16_t>(b, 28, s.boundIndex);
  Put<uint16_t>(b, 32, s.ownIndex);
  Put<uint16_t>(b, 34, s.visibility);
  b[36] = s.vertical ? 1 : 0;
  // Edges are inclusive: a vertical bar from 0 to 99 is 100 long, and its width plays no part.
  const int32_t length = s.vertical ? s.rect[3] - s.rect[1] + 1 : s.rect[2] - s.rect[0] + 1;
  Put<int32_t>(b, 40, s.trackLength ? s.trackLength : length);
  return b;
}

}  // namespace kq3w
