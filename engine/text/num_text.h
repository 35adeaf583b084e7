#pragma once
// Number to text: device values in the layout of a NumFormat (displays), with all their
// digits (the start text of an entry), and plain text by data type (files and tables).
//
// Every writer takes its output with its capacity and never writes past it: a text that
// does not fit is cut and terminated. On a failure nothing is written. The formatters and
// Num2Text/Num2Str return the count written, or -1 when they wrote nothing.
#include <cstddef>
#include <cstdint>

#include "engine/text/counted_text.h"
#include "engine/text/data_types.h"

// Room a caller gives for any text of a format: width + 2, and 33 for a fixed-point float.
constexpr size_t NumTextCapacity(const NumFormat& fmt) {
  return fmt.width + 2u > 33u ? fmt.width + 2u : 33u;
}

// Value conventions: unsigned, BCD and float types raw; DT_FLOAT16 raw (unpacked here);
// DT_INT16 and DT_INT8 raw (sign-extended here); the signed BCD types 20-23 already decoded
// to a binary integer by the caller.
int Num2Text(uint32_t value, const NumFormat* fmt, CountedText out);

// Like Num2Text with all the digits of the type, no padding. With bcdIsBinary non-zero a
// DT_BCD16/DT_BCD32 value is already binary; the signed BCD types come decoded and
// DT_FLOAT16 comes as a 32-bit float.
int Num2Str(uint32_t value, NumFormat fmt, CountedText out, uint8_t bcdIsBinary);

// Plain text of a raw value ("%u", "%d", "%f" by type) into out, which holds `capacity`
// units including the terminator. Code 24 is a 32-bit float here (unpack a packed value
// first). Returns the length; 0 for a type that is not a number (after the error box).
uint32_t Num2Str_byDataType(uint8_t dataType, uint32_t value, char16_t* out, size_t capacity);

// The formatters, one per kind of digit string.
int UBin2DecimalText(uint32_t value, NumFormat fmt, CountedText out);   // kinds 0, 1, 16
int SBin2DecimalText(uint32_t value, NumFormat fmt, CountedText out);   // kinds 2, 3, 17
int Bcd2DecimalText(uint32_t value, NumFormat fmt, CountedText out);    // types 4, 5
int UBin2HexText(uint32_t value, NumFormat fmt, CountedText out);       // kinds 8, 9, 18
int UBin2OctText(uint32_t value, NumFormat fmt, CountedText out);       // kinds 10, 11
int UBin2BinText(uint32_t value, NumFormat fmt, CountedText out);       // kinds 21, 22, else 8 bits
int Float2DecimalText(uint32_t value, NumFormat fmt, CountedText out);  // value = float bits
int Float2ExpText(uint32_t value, NumFormat fmt, CountedText out);      // value = float bits
