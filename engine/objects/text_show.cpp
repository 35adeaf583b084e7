/*
 * Device bytes become drawable text here in steps: TakeDeviceText reorders and stores them and
 * tells whether they changed, CharsToShow counts the units to show, and ShowText converts that
 * many. The caller owns the buffers and must pass the same first offset to the last two.
 */
#include "engine/objects/text_show.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "engine/text/device_text.h"

namespace textobj {

TextByteOrder OrderOf(uint32_t bits, uint32_t swapBytes, uint32_t swapWords) {
  const bool b = (bits & swapBytes) != 0, w = (bits & swapWords) != 0;
  // Swapping the bytes of each word and then the words reverses all four: 1 2 3 4 becomes 2 1 4 3,
  // then 4 3 2 1.
  if (b && w) return ORDER_REVERSE4;
  if (w) return ORDER_SWAP_WORDS;
  return b ? ORDER_SWAP_BYTES : ORDER_PLAIN;
}

uint16_t CharsToShow(const uint8_t* raw, size_t rawBytes, uint16_t first, uint16_t length, bool endsAtZero,
                     bool unit16, bool doubleByte) {
  if (!endsAtZero) return length;
  uint16_t n = 0;
  if (unit16) {
    for (size_t i = first; n < length && 2 * i + 1 < rawBytes; ++i, ++n) {
      uint16_t u;
      std::memcpy(&u, raw + 2 * i, 2);
      if (!u) break;
    }
    return n;
  }
  size_t i = first;
  while (n < length && i < rawBytes && raw[i]) {
    // A lead byte takes its trail byte along, so a zero in second place does not end the text.
    const size_t step = doubleByte && raw[i] >= 0x80 ? 2 : 1;
    i += step;
    n = uint16_t(n + step);
  }
  // A pair begun at the last place overshoots: with length 2, a single byte and then a pair give
  // 3, cut to 2.
  return std::min(n, length);
}

void ShowText(const TextLook& look, const uint8_t* raw, uint16_t first, uint16_t chars, const char16_t* utf16,
              uint16_t utf16Count, TextRun out) {
  out.Clear();
  if (look.masked) {
    for (uint16_t i = 0; i < chars; ++i) out.Append(u'*');
    return;
  }
  if (!look.wide) {
    ByteTextToStrGQ(raw + first, out, chars, look.charset);
    return;
  }
  if (!look.unit16) {
    // One byte, one character: the Latin range the flag allows, others as "?".
    const unsigned top = look.high8 ? 256 : 128;
    for (uint16_t i = 0; i < chars; ++i) {
      const uint8_t b = raw[first + i];
      out.Append(b == 0 ? u' ' : b < top ? char16_t(b) : u'?');
    }
    return;
  }
  if (look.doubleByte) {
    const uint8_t* p = raw + first;
    for (uint16_t i = 0; i < chars;) {
      // A lead byte in the last place has no partner within chars and is appended alone.
      if (p[i] >= 0x80 && i + 1 < chars) {
        out.Append(char16_t((p[i] << 8) | p[i + 1]));
        i += 2;
      } else {
        out.Append(p[i] ? char16_t(p[i]) : u' ');
        ++i;
      }
    }
    return;
  }
  if (look.utf8) {
    out.Assign(std::u16string_view(utf16, std::min(chars, utf16Count)));
    return;
  }
  for (uint16_t i = 0; i < chars; ++i) {
    uint16_t u;
    std::memcpy(&u, raw + 2 * (first + i), 2);
    out.Append(u ? char16_t(u) : u' ');
  }
}

}  // namespace textobj

bool TakeDeviceText(uint8_t* text, const uint8_t* data, size_t len, size_t n, TextByteOrder order) {
  const std::span<const uint8_t> d(data, data ? len : 0);
  switch (order) {
    case ORDER_SWAP_BYTES:
      if (CompareWordPairs(text, d, n) == 0) return false;
      CopyBytes_SwapBytes(text, d, n);
      return true;
    case ORDER_SWAP_WORDS:
      if (CmpBytes_SwapWords(text, d, n) == 0) return false;
      CopyBytes_SwapWords(text, d, n);
      return true;
    case ORDER_REVERSE4:
      if (CmpBytes_Reverse4(text, d, n) == 0) return false;
      CopyBytes_Reverse4(text, d, n);
      return true;
    default: {
      // Data shorter than n is padded with zeros, so the comparison and the copy cover n bytes and
      // no old tail survives; n must not exceed TEXT_RAW_MAX.
      uint8_t plain[TEXT_RAW_MAX] = {};
      const size_t m = std::min(n, d.size());
      if (m) std::memcpy(plain, d.data(), m);
      if (std::memcmp(plain, text, n) == 0) return false;
      std::memcpy(text, plain, n);
      return true;
    }
  }
}
