#include "engine/text/device_text.h"

#include <algorithm>
#include <atomic>

#include "engine/text/str_util.h"

namespace {

// The mirror masks of the three orders.
enum Mirror : size_t { kSwapBytes = 1, kSwapWords = 2, kReverse4 = 3 };

// Text byte i read from the device image in the order of `mirror`.
uint8_t ReadMirrored(std::span<const uint8_t> device, size_t n, size_t i, size_t mirror) {
  const size_t from = i ^ mirror;
  // Order 0x100 takes the other byte of an odd text's last word; the group orders stop at n.
  const size_t limit = mirror == kSwapBytes ? n + 1 : n;
  return from < limit && from < device.size() ? device[from] : 0;
}

int CompareMirrored(const uint8_t* text, std::span<const uint8_t> device, size_t n, size_t mirror) {
  for (size_t i = 0; i < n; ++i)
    if (text[i] != ReadMirrored(device, n, i, mirror)) return 1;
  return 0;
}

void CopyMirrored(uint8_t* text, std::span<const uint8_t> device, size_t n, size_t mirror) {
  for (size_t i = 0; i < n; ++i) text[i] = ReadMirrored(device, n, i, mirror);
}

void MirrorInPlace(uint8_t* buffer, size_t n, size_t mirror) {
  const size_t full = n & ~size_t{3};
  for (size_t g = 0; g < full; g += 4) {
    uint8_t group[4];
    std::copy_n(buffer + g, 4, group);
    for (size_t j = 0; j < 4; ++j) buffer[g + j] = group[j ^ mirror];
  }
  // The partial group reads from the text itself, so the rule sees the bytes before the write.
  uint8_t tail[3] = {};
  const size_t r = n - full;
  std::copy_n(buffer + full, r, tail);
  CopyMirrored(buffer + full, std::span<const uint8_t>(tail, r), r, mirror);
}

// Set once at start, read by PanelTask's drawing.
std::atomic<AsciiGlyphPatternQuery> g_glyphQuery{nullptr};

bool UsesGlyphPatterns() {
  const AsciiGlyphPatternQuery query = g_glyphQuery.load(std::memory_order_acquire);
  return query == nullptr || query() != 0;
}

}  // namespace

int CompareWordPairs(const uint8_t* text, std::span<const uint8_t> device, size_t n) {
  return CompareMirrored(text, device, n, kSwapBytes);
}
int CmpBytes_SwapWords(const uint8_t* text, std::span<const uint8_t> device, size_t n) {
  return CompareMirrored(text, device, n, kSwapWords);
}
int CmpBytes_Reverse4(const uint8_t* text, std::span<const uint8_t> device, size_t n) {
  return CompareMirrored(text, device, n, kReverse4);
}

void CopyBytes_SwapBytes(uint8_t* text, std::span<const uint8_t> device, size_t n) {
  CopyMirrored(text, device, n, kSwapBytes);
}
void CopyBytes_SwapWords(uint8_t* text, std::span<const uint8_t> device, size_t n) {
  CopyMirrored(text, device, n, kSwapWords);
}
void CopyBytes_Reverse4(uint8_t* text, std::span<const uint8_t> device, size_t n) {
  CopyMirrored(text, device, n, kReverse4);
}

void SwapWordsInPlace(uint8_t* buffer, size_t n) { MirrorInPlace(buffer, n, kSwapWords); }
void Reverse4InPlace(uint8_t* buffer, size_t n) { MirrorInPlace(buffer, n, kReverse4); }

void SetAsciiGlyphPatternQuery(AsciiGlyphPatternQuery query) {
  g_glyphQuery.store(query, std::memory_order_release);
}

const char16_t* ByteTextToStrGQ(const uint8_t* bytes, CountedText out, size_t n, unsigned fontId) {
  const char16_t* table = nullptr;
  if (fontId != 7 && !UsesGlyphPatterns()) table = GetFontCharTable(fontId);
  const size_t count = std::min<size_t>(n, out.capacity);
  char16_t* units = out.units();
  for (size_t i = 0; i < count; ++i) {
    const uint8_t b = bytes[i];
    if (fontId == 7)
      units[i] = b == 0 ? u' ' : b < 0x80 ? b : u'?';
    else if (table)
      units[i] = table[b];  // the font tables give a blank for 0
    else
      units[i] = b == 0 ? u' ' : b;
  }
  out.Terminate(count);
  return table;
}

void CopyWideString(uint8_t* out, const CountedText& text, size_t limit) {
  const size_t count = std::min<size_t>({text.count(), text.capacity, limit});
  const char16_t* units = text.units();
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(units[i] & 0xFF);
  if (count < limit) out[count] = 0;
}
