#pragma once
// Data types of device values, number formats, and the codecs between raw patterns and
// binary numbers (BCD, signed BCD, the 16-bit packed float). Stateless; any task may call.
#include <cstdint>
#include <cstring>
#include <string_view>

// Storage format of a device value.
using DataType = uint8_t;
constexpr DataType DT_UINT16 = 0;
constexpr DataType DT_UINT32 = 1;
constexpr DataType DT_INT16 = 2;
constexpr DataType DT_INT32 = 3;
constexpr DataType DT_BCD16 = 4;
constexpr DataType DT_BCD32 = 5;
constexpr DataType DT_FLOAT = 6;
constexpr DataType DT_STRING = 7;
constexpr DataType DT_UINT8 = 12;
constexpr DataType DT_UINT16_ALT = 14;
constexpr DataType DT_UINT32_ALT = 15;
constexpr DataType DT_UINT8_ALT = 18;
constexpr DataType DT_INT8 = 19;
constexpr DataType DT_SBCD16_SIGNBIT = 20;
constexpr DataType DT_SBCD32_SIGNBIT = 21;
constexpr DataType DT_SBCD16_SIGNDIGIT = 22;
constexpr DataType DT_SBCD32_SIGNDIGIT = 23;
constexpr DataType DT_FLOAT16 = 24;

// How a value is written as text.
using DisplayKind = uint8_t;
constexpr DisplayKind DK_UDEC16 = 0;
constexpr DisplayKind DK_UDEC32 = 1;
constexpr DisplayKind DK_SDEC16 = 2;
constexpr DisplayKind DK_SDEC32 = 3;
constexpr DisplayKind DK_FLOAT_FIXED = 6;
constexpr DisplayKind DK_HEX16 = 8;
constexpr DisplayKind DK_HEX32 = 9;
constexpr DisplayKind DK_OCT16 = 10;
constexpr DisplayKind DK_OCT32 = 11;
constexpr DisplayKind DK_MASKED = 12;
constexpr DisplayKind DK_DEC_BY_TYPE = 14;
constexpr DisplayKind DK_DEC_BY_TYPE_ALT = 15;
constexpr DisplayKind DK_UDEC8 = 16;
constexpr DisplayKind DK_SDEC8 = 17;
constexpr DisplayKind DK_HEX8 = 18;
constexpr DisplayKind DK_BIN8 = 20;
constexpr DisplayKind DK_BIN16 = 21;
constexpr DisplayKind DK_BIN32 = 22;
constexpr DisplayKind DK_FLOAT16 = 30;

// Number format, 8 bytes as stored in object and logger configurations of the project.
struct NumFormat {
  uint8_t dataType;
  uint8_t displayKind;
  uint8_t fontId;   // font of scale numbers; the conversions do not read it
  uint8_t padMode;  // 0 leading zeros suppressed, 1 kept, 2 blanked (fixed width)
  uint8_t totalDigits;
  uint8_t fractionDigits;  // 0 = no point; 4 with DK_BIN* = bits grouped by four
  uint8_t width;           // characters: totalDigits, +1 for the point
  uint8_t integerDigits;

  // From the 8 bytes of a project record.
  static NumFormat FromBytes(const uint8_t* bytes) {
    return {bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7]};
  }
};
static_assert(sizeof(NumFormat) == 8);

// The default format of each data type, in row order.
extern const NumFormat NumFormatDefaults[14];

// Copies the default row of the data type into out; returns the data type. A type without a
// row shows "Error - incorrect data type", leaves out untouched and returns the box's answer.
int SetNfbyDataType(uint8_t dataType, NumFormat& out);

// Signed BCD (types 20-23). The decoders check no digit: a nibble of 10..15 counts as
// that many units of its place. A negative pattern of magnitude 0 decodes as 0.
int SBcd16ToBin_SignBit(uint16_t raw);        // 20: sign in bit 15
int16_t SBcd16ToBin_SignDigit(uint16_t raw);  // 22: top digit F = negative
int32_t SBcd32ToBin_SignBit(uint32_t raw);    // 21: sign in bit 31
int32_t SBcd32ToBin_SignDigit(uint32_t raw);  // 23: top digit F = negative
// Decodes by type into out: 20 and 22 store 16 bits, 21 32 bits, any other code is
// decoded as 23 and stores 32 bits.
void SBcdToBin_byDataType(void* out, uint8_t dataType, uint32_t raw);
// Encoders: the lowest digits of the magnitude, then the sign; nothing is clamped.
uint16_t BinToSBcd16_SignBit(int32_t value);
uint16_t BinToSBcd16_SignDigit(int32_t value);
uint32_t BinToSBcd32_SignBit(int32_t value);
uint32_t BinToSBcd32_SignDigit(int32_t value);

// Plain BCD: 4 and 8 digits, units in the low nibble; digits above are dropped.
uint32_t Bcd16ToBin(uint16_t raw);
uint32_t Bcd32ToBin(uint32_t raw);
uint16_t BinToBcd16(uint32_t value);
uint32_t BinToBcd32(uint32_t value);

// The 16-bit packed float (type 24): 0.01 x M x 2^E, the KNX 2-octet float in memory order.
uint16_t FloatToPacked16(float value);
float Packed16ToFloat(uint16_t raw);

// Raw value to a binary number: 0, 2, 14 the low 16 bits (not sign-extended); 4, 5 BCD
// decoded; 6 the float as an unsigned integer (saturating); 20-23 signed BCD decoded
// (two's complement); anything else unchanged.
uint32_t RawToBin_byDataType(uint8_t dataType, uint32_t raw);
// The same, cut to 16 bits.
uint16_t ConvertToDisplayValue(uint8_t dataType, uint32_t raw);

// Saturating conversions of the port: NaN gives 0, values beyond the range its end,
// the fraction is dropped toward zero.
uint32_t SaturateToU32(double v);
int32_t SaturateToI32(double v);

// A 32-bit word read as a float, and back.
inline float FloatFromBits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}
inline uint32_t FloatToBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

// The conversions' failure report: a box without owner, stop icon, the function's name as
// caption. Returns the box's answer.
int ReportIncorrectDataType(std::u16string_view caption);
int ReportIncorrectDisplayType(std::u16string_view caption);
