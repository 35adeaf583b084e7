/*
 * Translates between device values and state indexes in both directions. ReadValueByFormat picks a
 * reader by kind and has NO_STATE_INDEX for values that name no state; WriteValueByFormat goes
 * through the same kinds the other way. Nothing is kept between calls, so an index survives the
 * round trip only if both calls get the same kind, data type and table.
 */
#include "engine/objects/state_mapping.h"

#include <algorithm>
#include <cstring>

#include "engine/text/data_types.h"

namespace {

bool Narrow16(uint8_t t) {
  return t == DT_UINT16 || t == DT_INT16 || t == DT_BCD16 || t == DT_UINT8_ALT || t == DT_INT8;
}

// Bits the bit-position kind scans in a value of the type.
int BitWidth(uint8_t t) {
  if (t == DT_UINT16 || t == DT_INT16 || t == DT_BCD16) return 16;
  if (t == DT_UINT8_ALT || t == DT_INT8) return 8;
  return 32;
}

// The sign of count is tested before the cast, since a negative count would become a huge limit
// and let nearly any index through.
uint16_t Below(uint32_t index, int32_t count) {
  return count > 0 && index < uint32_t(count) ? uint16_t(index) : NO_STATE_INDEX;
}

uint16_t ReadNumber(uint8_t t, uint32_t value, int32_t count) {
  switch (t) {
    case DT_UINT16: case DT_INT16: return Below(value & 0xFFFF, count);
    case DT_UINT32: case DT_INT32: return Below(value, count);
    case DT_BCD16: return Below(Bcd16ToBin(uint16_t(value)), count);
    case DT_BCD32: return Below(Bcd32ToBin(value), count);
    case DT_UINT8_ALT: case DT_INT8: return Below(value & 0xFF, count);
    default: return 0;
  }
}

// The lowest set bit wins: 0x0C gives state 2, although bit 3 is set too.
uint16_t ReadBitPos(uint8_t t, uint32_t value, int32_t count) {
  const int width = BitWidth(t);
  const int scan = std::min(count, int32_t(width));
  for (int b = 0; b < scan; ++b)
    if (value & (1u << b)) return uint16_t(b);
  // The state after the bits stands for a word with none of them set.
  return count > width ? uint16_t(width) : NO_STATE_INDEX;
}

uint16_t ReadTable(uint8_t t, uint32_t value, int32_t count, ValueTable table) {
  if (count < 1) return NO_STATE_INDEX;
  // Both sides are masked, so for the narrow types bits above 15 in the value or the entry do not
  // spoil the match.
  const uint32_t mask = Narrow16(t) ? 0xFFFFu : 0xFFFFFFFFu;
  const size_t n = std::min<size_t>(size_t(count), table.size() / 4);
  for (size_t i = 0; i < n; ++i)
    if ((*table.U32(4 * i) & mask) == (value & mask)) return uint16_t(i);
  return NO_STATE_INDEX;
}

template <typename T>
void Put(uint8_t* dest, T v) {
  std::memcpy(dest, &v, sizeof v);
}

}  // namespace

uint16_t ReadValueByFormat(uint8_t kind, uint8_t dataType, uint32_t value, int32_t count, ValueTable table) {
  switch (kind) {
    case VALUE_FORMAT_BIT:
      // Just the low byte counts, so 0x100 reads as state 0.
      if ((value & 0xFF) == 0) return 0;
      return count < 2 ? NO_STATE_INDEX : 1;
    case VALUE_FORMAT_NUMBER: return ReadNumber(dataType, value, count);
    case VALUE_FORMAT_BIT_POS: return ReadBitPos(dataType, value, count);
    case VALUE_FORMAT_TABLE: return ReadTable(dataType, value, count, table);
    default: return NO_STATE_INDEX;
  }
}

uint8_t* WriteValueByFormat(uint8_t* dest, uint32_t index, uint8_t kind, uint8_t dataType, ValueTable table) {
  if (!dest) return dest;
  switch (kind) {
    case VALUE_FORMAT_BIT: dest[0] = index != 0 ? 1 : 0; break;
    case VALUE_FORMAT_NUMBER:
      switch (dataType) {
        case DT_UINT16: case DT_INT16: Put(dest, uint16_t(index)); break;
        case DT_UINT32: case DT_INT32: Put(dest, index); break;
        case DT_BCD16: Put(dest, BinToBcd16(index)); break;
        case DT_BCD32: Put(dest, BinToBcd32(index)); break;
        case DT_UINT8_ALT: case DT_INT8: dest[0] = uint8_t(index); break;
        default: break;
      }
      break;
    case VALUE_FORMAT_BIT_POS:
      // Shifting a 32-bit word by 32 or more is undefined in C++, hence the limit.
      if (index < 32) Put(dest, uint32_t(1u << index));
      break;
    case VALUE_FORMAT_TABLE:
      // The second test stops an index whose offset wraps: with a 32-bit size_t, 0x40000000 times
      // 4 is 0 and would pick the first entry.
      if (auto v = table.U32(size_t(index) * 4); v && index < table.size() / 4) Put(dest, *v);
      break;
    default: break;
  }
  return dest;
}
