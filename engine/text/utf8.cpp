#include "engine/text/utf8.h"

namespace {

bool IsError(uint32_t r) { return (r & 0x80000000u) != 0; }

uint32_t Utf8Size(uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// The next character of a zero-terminated text: units consumed (0 at the terminator) and the
// code point, or an error.
uint32_t Next(const uint8_t* src, uint32_t* cp) {
  if (src[0] < 0x80) {
    *cp = src[0];
    return src[0] == 0 ? 0 : 1;
  }
  return Utf8DecodeChar(src, cp);
}

uint32_t Next(const char16_t* src, uint32_t* cp) {
  if (src[0] == 0) {
    *cp = 0;
    return 0;
  }
  return Utf16DecodeChar(src, cp);
}

// One code point in the output's form; a decoded code point is always below 0x200000.
uint32_t Encode(uint32_t cp, char16_t* out) { return Utf32ToUtf16Char(cp, out); }
uint32_t Encode(uint32_t cp, uint8_t* out) {
  if (cp >= 0x80) return Utf32ToUtf8Char(cp, out);
  out[0] = static_cast<uint8_t>(cp);
  return 1;
}

// Converts a zero-terminated text into dst (capacity units, terminator included; cut after a
// whole character), or with dst null counts the bytes of the output into *bytes. Stops at
// the first error, which it returns; what came before stays, terminated.
template <typename In, typename Out>
uint32_t Transcode(const In* src, Out* dst, size_t capacity, uint32_t* bytes) {
  if (dst && capacity == 0) return 0;
  size_t out = 0;
  uint32_t result = 0;
  for (;;) {
    uint32_t cp = 0;
    const uint32_t used = Next(src, &cp);
    if (IsError(used)) {
      result = used;
      break;
    }
    if (used == 0) break;
    Out units[4];
    const uint32_t n = Encode(cp, units);
    if (dst) {
      if (out + n + 1 > capacity) break;
      for (uint32_t i = 0; i < n; ++i) dst[out + i] = units[i];
    }
    out += n;
    src += used;
  }
  if (dst) dst[out] = 0;
  if (bytes) *bytes = static_cast<uint32_t>(out * sizeof(Out));
  return result;
}

// Bytes of the converted text without its terminator, or the error.
template <typename In, typename Out>
uint32_t OutputLength(const In* src) {
  uint32_t bytes = 0;
  const uint32_t result = Transcode<In, Out>(src, nullptr, 0, &bytes);
  return result ? result : bytes;
}

}  // namespace

uint32_t Utf8DecodeChar(const uint8_t* src, uint32_t* cp) {
  const uint8_t lead = src[0];
  uint32_t n, value;
  if ((lead & 0xE0) == 0xC0) {
    n = 2, value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    n = 3, value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    n = 4, value = lead & 0x07;
  } else {
    return kUtf8Malformed;
  }
  for (uint32_t i = 1; i < n; ++i) {
    if ((src[i] & 0xC0) != 0x80) return kUtf8Malformed;
    value = (value << 6) | (src[i] & 0x3F);
  }
  *cp = value;
  return n;
}

uint32_t Utf32ToUtf8Char(uint32_t cp, uint8_t* dst) {
  if (cp >= 0x200000) return kUtfCodeTooLarge;
  const uint32_t n = Utf8Size(cp < 0x80 ? 0x80 : cp);
  static constexpr uint8_t kLead[5] = {0, 0, 0xC0, 0xE0, 0xF0};
  for (uint32_t i = n - 1; i > 0; --i, cp >>= 6) dst[i] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
  dst[0] = static_cast<uint8_t>(kLead[n] | cp);
  return n;
}

uint32_t Utf32ToUtf16Char(uint32_t cp, char16_t* dst) {
  if (cp >= 0x200000) return kUtfCodeTooLarge;
  if (cp < 0x10000) {
    dst[0] = static_cast<char16_t>(cp);
    return 1;
  }
  // Past U+10FFFF the pair is what the formula gives; such code points are not refused.
  dst[0] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
  dst[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  return 2;
}

uint32_t Utf16DecodeChar(const char16_t* src, uint32_t* cp) {
  const char16_t u = src[0];
  if (u >= 0xD800 && u <= 0xDBFF) {
    const char16_t low = src[1];
    if (low < 0xDC00 || low > 0xDFFF) return kUtf16LoneHigh;
    *cp = 0x10000 + ((u & 0x3FFu) << 10) + (low & 0x3FFu);
    return 2;
  }
  *cp = u;
  return 1;
}

uint32_t Utf8ToUtf16(const uint8_t* src, char16_t* dst, size_t capacity) {
  return Transcode(src, dst, capacity, nullptr);
}

uint32_t Utf8ToUtf16Len(const uint8_t* src) { return OutputLength<uint8_t, char16_t>(src); }

uint32_t Utf16ToUtf8(const char16_t* src, uint8_t* dst, size_t capacity) {
  return Transcode(src, dst, capacity, nullptr);
}

uint32_t Utf16ToUtf8Len(const char16_t* src) { return OutputLength<char16_t, uint8_t>(src); }
