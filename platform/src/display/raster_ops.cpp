#include "display/raster_ops.h"

#include <cstring>
#include <vector>

namespace plat::raster {
namespace {

// 32-byte blocks through the compiler's vector type: SIMD loads and stores on x86-64 and
// aarch64 alike; memcpy keeps unaligned access defined. On x86-64 the loops also exist as AVX2
// clones, picked at load time where the processor has it (as memset and memcpy do).
// ThreadSanitizer cannot run the load-time resolvers, so its builds keep the plain loops.
typedef uint64_t Block __attribute__((vector_size(32)));
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define PLAT_SIMD_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define PLAT_SIMD_CLONES
#endif
constexpr size_t kBlock = sizeof(Block);

#define PLAT_COMBINE_ROW(name, expr)                                          \
  PLAT_SIMD_CLONES void name(uint8_t* d, const uint8_t* s, size_t n) {        \
    size_t i = 0;                                                             \
    for (; i + kBlock <= n; i += kBlock) {                                    \
      Block a, b;                                                             \
      std::memcpy(&a, d + i, kBlock);                                         \
      std::memcpy(&b, s + i, kBlock);                                         \
      a = expr;                                                               \
      std::memcpy(d + i, &a, kBlock);                                         \
    }                                                                         \
    for (; i < n; ++i) {                                                      \
      uint8_t a = d[i], b = s[i];                                             \
      d[i] = uint8_t(expr);                                                   \
    }                                                                         \
  }
PLAT_COMBINE_ROW(AndRow, a & b)
PLAT_COMBINE_ROW(OrRow, a | b)
PLAT_COMBINE_ROW(XorRow, a ^ b)
#undef PLAT_COMBINE_ROW

void Row(uint8_t* d, const uint8_t* s, size_t n, Op op) {
  switch (op) {
    case Op::Copy: std::memmove(d, s, n); break;
    case Op::And: AndRow(d, s, n); break;
    case Op::Or: OrRow(d, s, n); break;
    case Op::Xor: XorRow(d, s, n); break;
  }
}

// n bytes of an 8-byte pattern from d on (d is where a pixel starts, and both pixel sizes
// divide 8, so the pattern's phase holds at every 8-byte step).
PLAT_SIMD_CLONES void FillSpan(uint8_t* d, size_t n, uint64_t pattern) {
  const Block v = {pattern, pattern, pattern, pattern};
  size_t i = 0;
  for (; i + 4 * kBlock <= n; i += 4 * kBlock) {
    std::memcpy(d + i, &v, kBlock);
    std::memcpy(d + i + kBlock, &v, kBlock);
    std::memcpy(d + i + 2 * kBlock, &v, kBlock);
    std::memcpy(d + i + 3 * kBlock, &v, kBlock);
  }
  for (; i + kBlock <= n; i += kBlock) std::memcpy(d + i, &v, kBlock);
  for (; i + 8 <= n; i += 8) std::memcpy(d + i, &pattern, 8);
  if (i < n) std::memcpy(d + i, &pattern, n - i);
}

}  // namespace

void Fill(uint8_t* dst, ptrdiff_t pitch, uint32_t w, uint32_t h, uint32_t bpp, uint32_t value) {
  const size_t rowBytes = size_t(w) * (bpp / 8);
  const uint64_t pattern = bpp == 16 ? 0x0001000100010001ull * (value & 0xFFFF) : 0x0000000100000001ull * value;
  // Contiguous rows are one span.
  const bool contiguous = ptrdiff_t(rowBytes) == pitch;
  const size_t spanBytes = contiguous ? rowBytes * h : rowBytes;
  const uint32_t spans = contiguous ? 1 : h;
  const bool bytewise = (pattern & 0xFF) * 0x0101010101010101ull == pattern;
  for (uint32_t y = 0; y < spans; ++y) {
    uint8_t* d = dst + ptrdiff_t(y) * pitch;
    if (bytewise)
      std::memset(d, int(pattern & 0xFF), spanBytes);
    else
      FillSpan(d, spanBytes, pattern);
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
