#include "display/raster_ops.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace plat::raster {
namespace {

// Row combine on 64-bit words with a byte tail; memcpy keeps unaligned access defined.
template <typename F>
void CombineRow(uint8_t* d, const uint8_t* s, size_t n, F f) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t a, b;
    std::memcpy(&a, d + i, 8);
    std::memcpy(&b, s + i, 8);
    a = f(a, b);
    std::memcpy(d + i, &a, 8);
  }
  for (; i < n; ++i) d[i] = uint8_t(f(uint64_t(d[i]), uint64_t(s[i])));
}

void Row(uint8_t* d, const uint8_t* s, size_t n, Op op) {
  switch (op) {
    case Op::Copy: std::memmove(d, s, n); break;
    case Op::And: CombineRow(d, s, n, [](uint64_t a, uint64_t b) { return a & b; }); break;
    case Op::Or: CombineRow(d, s, n, [](uint64_t a, uint64_t b) { return a | b; }); break;
    case Op::Xor: CombineRow(d, s, n, [](uint64_t a, uint64_t b) { return a ^ b; }); break;
  }
}

}  // namespace

void Fill(uint8_t* dst, ptrdiff_t pitch, uint32_t w, uint32_t h, uint32_t bpp, uint32_t value) {
  const size_t rowBytes = size_t(w) * (bpp / 8);
  uint64_t pattern = bpp == 16 ? 0x0001000100010001ull * (value & 0xFFFF) : 0x0000000100000001ull * value;
  // A row of the pattern, then whole rows at once when the rows are contiguous.
  const bool contiguous = ptrdiff_t(rowBytes) == pitch;
  const size_t spanBytes = contiguous ? rowBytes * h : rowBytes;
  const uint32_t spans = contiguous ? 1 : h;
  const bool bytewise = (pattern & 0xFF) * 0x0101010101010101ull == pattern;
  for (uint32_t y = 0; y < spans; ++y) {
    uint8_t* d = dst + ptrdiff_t(y) * pitch;
    if (bytewise) {
      std::memset(d, int(pattern & 0xFF), spanBytes);
      continue;
    }
    size_t i = 0;
    // Align to 8 bytes with whole pixels (both formats divide 8).
    const size_t px = bpp / 8;
    while (i < spanBytes && (reinterpret_cast<uintptr_t>(d + i) & 7) != 0) {
      std::memcpy(d + i, &pattern, px);
      i += px;
    }

    auto* q = reinterpret_cast<uint64_t*>(d + i);
    const size_t words = (spanBytes - i) / 8;
    std::fill_n(q, words, pattern);
    i += words * 8;
    for (; i < spanBytes; i += px) std::memcpy(d + i, &pattern, px);
  }
}

void Blit(uint8_t* dst, ptrdiff_t dstPitch, const uint8_t* src, ptrdiff_t srcPitch, size_t rowBytes, uint32_t h,
          Op op) {
  if (h == 0 || rowBytes == 0) return;
  const uint8_t* srcEnd = src + ptrdiff_t(h - 1) * srcPitch + ptrdiff_t(rowBytes);
  const uint8_t* dstEnd = dst + ptrdiff_t(h - 1) * dstPitch + ptrdiff_t(rowBytes);
  const bool overlap = dst < srcEnd && src < dstEnd;
  if (op == Op::Copy && dstPitch == srcPitch && ptrdiff_t(rowBytes) == dstPitch) {
    std::memmove(dst, src, rowBytes * h);
    return;
  }
  if (!overlap) {
    for (uint32_t y = 0; y < h; ++y) Row(dst + ptrdiff_t(y) * dstPitch, src + ptrdiff_t(y) * srcPitch, rowBytes, op);
    return;
  }
  // Overlapping areas of one surface: walk rows away from the overlap; inside a row the
  // combining operations read a copy of the source row.
  std::vector<uint8_t> tmp(op == Op::Copy ? 0 : rowBytes);
  auto one = [&](uint32_t y) {
    uint8_t* d = dst + ptrdiff_t(y) * dstPitch;
    const uint8_t* s = src + ptrdiff_t(y) * srcPitch;
    if (op == Op::Copy) {
      std::memmove(d, s, rowBytes);
    } else {
      std::memcpy(tmp.data(), s, rowBytes);
      Row(d, tmp.data(), rowBytes, op);
    }
  };
  if (dst > src) {
    for (uint32_t y = h; y-- > 0;) one(y);
  } else {
    for (uint32_t y = 0; y < h; ++y) one(y);
  }
}

}  // namespace plat::raster
