#pragma once
// Text to number: keypad input of entries, macro arguments, CSV and recipe fields, address
// settings. The parsers take 8-bit text ending in a zero, check every character, accumulate
// in 32 bits with overflow detection and check the caller's limits. They show nothing and
// report through their result:
//   0 accepted, -1 a character not accepted, -2 too large (or a positive overflow),
//   -3 empty text, -4 too small (or a negative overflow).
#include <cstdint>

constexpr int NUM_PARSE_OK = 0;
constexpr int NUM_PARSE_BAD_CHAR = -1;
constexpr int NUM_PARSE_TOO_LARGE = -2;
constexpr int NUM_PARSE_EMPTY = -3;
constexpr int NUM_PARSE_TOO_SMALL = -4;

// Decimal with fraction: the number scaled by 10^fracDigits, extra fraction digits dropped.
// Str2SInt writes out before the range check, so a -2 or -4 from the limits leaves the
// out-of-range value there; every other failure leaves out unwritten.
int Str2SInt(const char* text, int32_t fracDigits, int32_t* out, int32_t max, int32_t min);
int Str2UDec(const char* text, int32_t fracDigits, uint32_t* out, uint32_t max);
// Hexadecimal, octal and binary ('.' group separators skipped); out written only on success.
int Str2Hex(const char* text, uint32_t* out, uint32_t max);
int Str2Oct(const char* text, uint32_t* out, uint32_t max);
int Str2Bin(const char* text, uint32_t* out, uint32_t max);
// Single-precision float; stops at the first character that does not fit. 0, or -2 for an
// exponent above 46.
int Str2Float(const char* text, float* out);
// "a.b.c.d" to a << 24 | b << 16 | c << 8 | d; 0 or -1 (out then unchanged).
int Str2IpAddress(const char* text, uint32_t* out);

// Parses by display kind into a 32-bit cell (a float kind stores the float's bits).
// Note for callers: the last argument is a DisplayKind, which equals the data type only for
// 0-6 (kind 12 masked, 16 unsigned 8-bit, 17 signed 8-bit, 18 hex 8-bit, 20-22 binary ...).
// Kinds 7, 13, 23-29 and above 31 give -1 without reading the text.
int Str2Num_byDataType(const char* text, int32_t fracDigits, uint32_t* out, uint8_t kind);

// UTF-16 text by data type (0 fraction digits), stored in the type's width only on success.
// Each character is narrowed to its low byte; a text of more than 127 characters gives -1.
int WStr2Num(uint8_t dataType, const char16_t* text, void* out);

// Writes a binary value as a raw value of the type: 4 and 5 as BCD, 6 as the float of the
// value taken as signed; 8, 16 or 32 bits by type; other types store nothing.
void StoreNum_byDataType(uint8_t dataType, uint32_t value, void* out);
