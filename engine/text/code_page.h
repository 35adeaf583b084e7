#pragma once
// Single-byte code pages of the built-in fonts (font ids 23, 24, 29, 33), Windows-1256 and
// plain ASCII (font id 7): one UTF-16 unit to one byte and back, and the tests whether a unit
// has a code. Recipe and logged-data files and string fields written to a PLC use the code
// page of the text's font.
#include <cstdint>

// The converter the engine installs when no code page applies: the unit unchanged.
using Ucs2ToCharFunc = char16_t (*)(char16_t);
char16_t Ucs2ToCharPassThru(char16_t c);

// Font 7: units below 0x80 kept, any other as '?'.
uint8_t Ucs2ToAsciiChar(char16_t c);

// ISO 8859-15 (font 23). Ucs2ToLatin9Char gives the low byte of a unit without a code, so
// callers test with CanEncodeLatin9 first.
uint8_t Ucs2ToLatin9Char(char16_t c);
bool CanEncodeLatin9(char16_t c);
char16_t Latin9ToUcs2Char(uint8_t b);

// ISO 8859-5 (font 24); bytes to units through font table 24.
uint8_t Ucs2ToIso8859_5Char(char16_t c);
bool CanEncodeIso8859_5(char16_t c);

// ISO 8859-9 (font 29); bytes to units through font table 29.
uint8_t Ucs2ToLatin5Char(char16_t c);
bool CanEncodeLatin5(char16_t c);

// The table code page, ISO 8859-2 (font 33).
uint8_t Ucs2ToTableCodePageChar(char16_t c);
bool CanEncodeTableCodePage(char16_t c);
char16_t TableCodePageToUcs2Char(uint8_t b);

// Windows-1256 (Arabic).
uint8_t Ucs2ToCp1256Char(char16_t c);
bool CanEncodeCp1256(char16_t c);
char16_t Cp1256ToUcs2Char(uint8_t b);
