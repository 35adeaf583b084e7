#pragma once
// The project's Chinese text blocks as bytes: the two double-byte (code page 936) mapping
// blocks and the pinyin candidate block. The engine reads them and the project writer in
// tools/ makes them, so their layout is written down once here.
#include <array>
#include <cstddef>
#include <cstdint>

namespace kq3 {

// Where start-up finds them.
namespace textblk {
constexpr size_t kRecOptions = 192;         // project record, 32-bit option flags
constexpr uint32_t kOptionDbcs = 0x1;       // bit 0: the double-byte blocks are present
constexpr size_t kRecDbcsToWide = 1876;     // project record: offsets from the image base
constexpr size_t kRecWideToDbcs = 1880;
constexpr size_t kBodyPinyinPresent = 3105;  // body byte
constexpr size_t kBodyPinyinBlock = 3108;    // body word: offset from the body
}  // namespace textblk

// DBCS-to-UTF-16 block: one row of 16-bit UTF-16 values per lead byte 0x81..0xFE, back to
// back, indexed by the trail byte. Short rows hold only the trail bytes their lead uses
// (a higher trail byte reads on into the next row); the last row is whole.
namespace dbcs {
constexpr unsigned kFirstLead = 0x81, kLastLead = 0xFE;

constexpr size_t RowBytes(unsigned lead) {
  if (lead < kFirstLead || lead > kLastLead) return 0;
  if (lead <= 0xA3) return 512;
  if (lead <= 0xA7) return 496;
  if (lead <= 0xA9) return 480;
  if (lead <= 0xAF) return 336;
  if (lead <= 0xF7) return 512;
  if (lead <= 0xFD) return 336;
  return 512;
}

constexpr size_t kToWideBlockSize = [] {
  size_t n = 0;
  for (unsigned lead = kFirstLead; lead <= kLastLead; ++lead) n += RowBytes(lead);
  return n;
}();

// UTF-16-to-DBCS block: for each high byte with a non-zero row size (units of 8 bytes), in
// order, a row of 4 x size two-byte entries {lead, trail} indexed by the low byte; {0, 0}
// is no mapping.
constexpr std::array<uint8_t, 256> kWideRowUnits = [] {
  std::array<uint8_t, 256> u{};
  u[0x01] = 56, u[0x02] = 55, u[0x03] = 51, u[0x04] = 21;
  u[0x20] = 16, u[0x21] = 39, u[0x22] = 48, u[0x23] = 5, u[0x24] = 39, u[0x25] = 64, u[0x26] = 17;
  u[0x30] = 64, u[0x31] = 40, u[0x32] = 45, u[0x33] = 54;
  for (unsigned h = 0x4E; h <= 0x9E; ++h) u[h] = 64;
  u[0x9F] = 42, u[0xDC] = 1, u[0xF9] = 64, u[0xFA] = 12, u[0xFE] = 27, u[0xFF] = 58;
  return u;
}();
constexpr unsigned WideRowEntries(unsigned high) { return high < 256 ? 4u * kWideRowUnits[high] : 0; }

constexpr size_t kToDbcsBlockSize = [] {
  size_t n = 0;
  for (uint8_t units : kWideRowUnits) n += units * 8u;
  return n;
}();
}  // namespace dbcs

// Pinyin candidate block: 32-bit offset of the character data from the block start; from
// byte 8 one entry per syllable number up to the character data: 32-bit offset of the
// syllable's UTF-16 candidates in the character data, 32-bit their length in bytes.
namespace pinyinblk {
constexpr size_t kCharsOffset = 0;
constexpr size_t kIndexStart = 8;
constexpr size_t kEntryBytes = 8;
}  // namespace pinyinblk

}  // namespace kq3
