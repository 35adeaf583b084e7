#pragma once
// UTF-8 and UTF-16 conversions with the system's result codes. Callers test the 32-bit
// results as signed numbers: the codes are negative.
//
// The whole-text converters take the capacity of their output (units or bytes, terminator
// included): a text that does not fit is cut after the last whole character and terminated.
// On an error the output holds what was converted before the bad sequence, terminated.
#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kUtf8Malformed = 0x80000101u;     // bad UTF-8 sequence
inline constexpr uint32_t kUtf16LoneHigh = 0x80000102u;     // high surrogate without a low one
inline constexpr uint32_t kUtfCodeTooLarge = 0x80000103u;   // code point at or above 0x200000

// For a lead byte of 0x80 or above: bytes consumed (2, 3, 4) and *cp, or kUtf8Malformed.
// Overlong forms, surrogates and code points above U+10FFFF are taken as they come. Stops at
// the first byte that is not a continuation, so it never reads past a terminator.
uint32_t Utf8DecodeChar(const uint8_t* src, uint32_t* cp);
// For cp >= 0x80: bytes written (2, 3, 4), or kUtfCodeTooLarge.
uint32_t Utf32ToUtf8Char(uint32_t cp, uint8_t* dst);
// Units written (1, 2), or kUtfCodeTooLarge.
uint32_t Utf32ToUtf16Char(uint32_t cp, char16_t* dst);
// Units consumed (1, 2) and *cp, or kUtf16LoneHigh.
uint32_t Utf16DecodeChar(const char16_t* src, uint32_t* cp);

// Zero-terminated UTF-8 to UTF-16: 0 or kUtf8Malformed.
uint32_t Utf8ToUtf16(const uint8_t* src, char16_t* dst, size_t capacity);
// Bytes the UTF-16 text needs without its terminator (2 per unit), or kUtf8Malformed.
uint32_t Utf8ToUtf16Len(const uint8_t* src);
// Zero-terminated UTF-16 to UTF-8: 0 or kUtf16LoneHigh.
uint32_t Utf16ToUtf8(const char16_t* src, uint8_t* dst, size_t capacity);
// Bytes without the terminator, or kUtf16LoneHigh.
uint32_t Utf16ToUtf8Len(const char16_t* src);
