#include "engine/text/data_types.h"

#include <cmath>
#include <cstring>

#include "platform/msgbox.h"

const NumFormat NumFormatDefaults[14] = {
    {0, 0, 1, 0, 5, 0, 5, 5},    {1, 1, 1, 0, 10, 0, 10, 10}, {2, 2, 1, 0, 5, 0, 5, 5},
    {3, 3, 1, 0, 10, 0, 10, 10}, {4, 0, 1, 0, 4, 0, 4, 4},    {5, 1, 1, 0, 8, 0, 8, 8},
    {6, 3, 1, 0, 10, 3, 11, 7},  {20, 2, 1, 0, 4, 0, 4, 4},   {21, 3, 1, 0, 8, 0, 8, 8},
    {22, 2, 1, 0, 3, 0, 3, 3},   {23, 3, 1, 0, 7, 0, 7, 7},   {18, 16, 1, 0, 3, 0, 3, 3},
    {19, 17, 1, 0, 3, 0, 3, 3},  {24, 30, 1, 0, 8, 2, 9, 6},
};

int ReportIncorrectDataType(std::u16string_view caption) {
  return plat::MessageBox(nullptr, u"Error - incorrect data type", caption, plat::MB_ICONSTOP);
}

int ReportIncorrectDisplayType(std::u16string_view caption) {
  return plat::MessageBox(nullptr, u"Error - incorrect display type", caption, plat::MB_ICONSTOP);
}

int SetNfbyDataType(uint8_t dataType, NumFormat& out) {
  int row;
  switch (dataType) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
      row = dataType;
      break;
    case 12:
    case 18:
      row = 11;
      break;
    case 14:
      row = 0;
      break;
    case 15:
      row = 1;
      break;
    case 19:
      row = 12;
      break;
    case 20:
      row = 7;
      break;
    case 21:
      row = 8;
      break;
    case 22:
      row = 9;
      break;
    case 23:
      row = 10;
      break;
    case 24:
      row = 13;
      break;
    default:
      return ReportIncorrectDataType(u"SetNfbyDataType");
  }
  out = NumFormatDefaults[row];
  return dataType;
}

// Sums nibbles as decimal places, without checking digit values.
static uint32_t DecodeNibbles(uint32_t raw, int digits) {
  uint32_t value = 0, place = 1;
  for (int i = 0; i < digits; ++i, raw >>= 4, place *= 10) value += (raw & 0xF) * place;
  return value;
}

// The lowest `digits` decimal digits of value, units in the low nibble.
static uint32_t EncodeNibbles(uint32_t value, int digits) {
  uint32_t raw = 0;
  for (int i = 0; i < digits; ++i, value /= 10) raw |= (value % 10) << (4 * i);
  return raw;
}

uint32_t Bcd16ToBin(uint16_t raw) { return DecodeNibbles(raw, 4); }
uint32_t Bcd32ToBin(uint32_t raw) { return DecodeNibbles(raw, 8); }
uint16_t BinToBcd16(uint32_t value) { return static_cast<uint16_t>(EncodeNibbles(value, 4)); }
uint32_t BinToBcd32(uint32_t value) { return EncodeNibbles(value, 8); }

int SBcd16ToBin_SignBit(uint16_t raw) {
  const int magnitude = static_cast<int>(DecodeNibbles(raw & 0x7FFF, 4));
  return (raw & 0x8000) ? -magnitude : magnitude;
}

int16_t SBcd16ToBin_SignDigit(uint16_t raw) {
  const int magnitude = static_cast<int>(DecodeNibbles(raw & 0x0FFF, 3));
  return static_cast<int16_t>((raw & 0xF000) == 0xF000 ? -magnitude : magnitude);
}

int32_t SBcd32ToBin_SignBit(uint32_t raw) {
  const int32_t magnitude = static_cast<int32_t>(DecodeNibbles(raw & 0x7FFFFFFF, 8));
  return (raw & 0x80000000u) ? -magnitude : magnitude;
}

int32_t SBcd32ToBin_SignDigit(uint32_t raw) {
  const int32_t magnitude = static_cast<int32_t>(DecodeNibbles(raw & 0x0FFFFFFF, 7));
  return (raw & 0xF0000000u) == 0xF0000000u ? -magnitude : magnitude;
}

void SBcdToBin_byDataType(void* out, uint8_t dataType, uint32_t raw) {
  if (dataType == DT_SBCD16_SIGNBIT || dataType == DT_SBCD16_SIGNDIGIT) {
    const int16_t v = dataType == DT_SBCD16_SIGNBIT
                          ? static_cast<int16_t>(SBcd16ToBin_SignBit(static_cast<uint16_t>(raw)))
                          : SBcd16ToBin_SignDigit(static_cast<uint16_t>(raw));
    std::memcpy(out, &v, sizeof v);
    return;
  }
  const int32_t v =
      dataType == DT_SBCD32_SIGNBIT ? SBcd32ToBin_SignBit(raw) : SBcd32ToBin_SignDigit(raw);
  std::memcpy(out, &v, sizeof v);
}

// |value| without overflow for the most negative input.
static uint32_t Magnitude(int32_t value) {
  return value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
}

uint16_t BinToSBcd16_SignBit(int32_t value) {
  const uint32_t raw = EncodeNibbles(Magnitude(value) & 0xFFFF, 4);
  return static_cast<uint16_t>(value < 0 ? raw | 0x8000 : raw);
}

uint16_t BinToSBcd16_SignDigit(int32_t value) {
  const uint32_t raw = EncodeNibbles(Magnitude(value) & 0xFFFF, 3);
  return static_cast<uint16_t>(value < 0 ? raw | 0xF000 : raw);
}

uint32_t BinToSBcd32_SignBit(int32_t value) {
  const uint32_t raw = EncodeNibbles(Magnitude(value), 8);
  return value < 0 ? raw | 0x80000000u : raw;
}

uint32_t BinToSBcd32_SignDigit(int32_t value) {
  const uint32_t raw = EncodeNibbles(Magnitude(value), 7);
  return value < 0 ? raw | 0xF0000000u : raw;
}

uint16_t FloatToPacked16(float value) {
  float v = value * 100.0f;
  // 2047 x 2^15 and -2048 x 2^15: the ends of the packed range.
  if (v > 67076096.0f) {
    v = 67076096.0f;
  } else if (v < -67108864.0f) {
    v = -67108864.0f;
  }
  if (std::isnan(v)) v = 0.0f;  // NaN has no packed form; it packs as 0
  uint32_t e = 0;
  while (v < -2048.0f || v > 2047.0f) {
    v *= 0.5f;
    ++e;
  }
  const uint32_t m = static_cast<uint32_t>(static_cast<int32_t>(v)) & 0xFFF;
  return static_cast<uint16_t>(((m & 0xFF) << 8) | ((m >> 11) << 7) | (e << 3) | ((m >> 8) & 0x7));
}

float Packed16ToFloat(uint16_t raw) {
  static constexpr double kPow2[16] = {1.0,    2.0,    4.0,     8.0,    16.0,   32.0,
                                       64.0,   128.0,  256.0,   512.0,  1024.0, 2048.0,
                                       4096.0, 8192.0, 16384.0, 32768.0};
  int m = ((raw & 0x7) << 8) | (raw >> 8);
  if (raw & 0x80) m -= 2048;
  const int e = (raw >> 3) & 0xF;
  return static_cast<float>(kPow2[e] * m * 0.01);
}

uint32_t SaturateToU32(double v) {
  if (!(v > 0.0)) return 0;  // negative and NaN
  if (v >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(v);
}

int32_t SaturateToI32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

uint32_t RawToBin_byDataType(uint8_t dataType, uint32_t raw) {
  switch (dataType) {
    case DT_UINT16:
    case DT_INT16:
    case DT_UINT16_ALT:
      return raw & 0xFFFF;
    case DT_BCD16:
      return Bcd16ToBin(static_cast<uint16_t>(raw));
    case DT_BCD32:
      return Bcd32ToBin(raw);
    case DT_FLOAT:
      return SaturateToU32(FloatFromBits(raw));
    case DT_SBCD16_SIGNBIT:
      return static_cast<uint32_t>(SBcd16ToBin_SignBit(static_cast<uint16_t>(raw)));
    case DT_SBCD16_SIGNDIGIT:
      return static_cast<uint32_t>(int32_t{SBcd16ToBin_SignDigit(static_cast<uint16_t>(raw))});
    case DT_SBCD32_SIGNBIT:
      return static_cast<uint32_t>(SBcd32ToBin_SignBit(raw));
    case DT_SBCD32_SIGNDIGIT:
      return static_cast<uint32_t>(SBcd32ToBin_SignDigit(raw));
    default:
      return raw;
  }
}

uint16_t ConvertToDisplayValue(uint8_t dataType, uint32_t raw) {
  return static_cast<uint16_t>(RawToBin_byDataType(dataType, raw));
}
