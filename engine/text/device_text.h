#pragma once
// Texts held in PLC device words. A controller packs a text's bytes into 16-bit or 32-bit words
// in one of four orders (two bits of a text object's option word):
//   0      plain;
//   0x100  bytes swapped within each 16-bit word;
//   0x800  16-bit halves swapped within each 32-bit group;
//   0x900  each 4-byte group reversed.
// Text byte i comes from the device byte at its mirror i ^ 1, i ^ 2 or i ^ 3. In the group
// orders a mirror at or past the text length n gives 0; in order 0x100 the mirror of the last
// byte of an odd-length text is the other byte of its word, read from the device image.
//
// `device` is the device image from the text's first byte to the image's end: a byte the
// rules ask for outside it reads as 0, so a text can never make us read past the image.
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/text/counted_text.h"

// Compares text[0..n) with the device image read in order 0x100, 0x800, 0x900: 0 equal, 1 not.
int CompareWordPairs(const uint8_t* text, std::span<const uint8_t> device, size_t n);
int CmpBytes_SwapWords(const uint8_t* text, std::span<const uint8_t> device, size_t n);
int CmpBytes_Reverse4(const uint8_t* text, std::span<const uint8_t> device, size_t n);

// text[0..n) = the device image read in order 0x100, 0x800, 0x900.
void CopyBytes_SwapBytes(uint8_t* text, std::span<const uint8_t> device, size_t n);
void CopyBytes_SwapWords(uint8_t* text, std::span<const uint8_t> device, size_t n);
void CopyBytes_Reverse4(uint8_t* text, std::span<const uint8_t> device, size_t n);

// Turns a text of n bytes into order 0x800 or 0x900 in place before it goes to the device: the
// same mirror rule, so a written text reads back (a partial group of 1 or 2 bytes becomes 0;
// of 3 bytes (T2, 0, T0) and (0, T2, T1)).
void SwapWordsInPlace(uint8_t* buffer, size_t n);
void Reverse4InPlace(uint8_t* buffer, size_t n);

// Waiting for the graphics text subsystem: until the engine copies gqIsUsingPtrn4AsciiStr out
// of GlibFuncTable, this hook answers whether 8-bit texts are drawn with the glyph patterns
// (without one: yes, the panel's normal case). Non-zero means glyph patterns.
using AsciiGlyphPatternQuery = int (*)();
void SetAsciiGlyphPatternQuery(AsciiGlyphPatternQuery query);

// The drawable text of n bytes for a font: n codes (cut to out's capacity) and a terminator;
// a 0 byte is a blank. Font 7 keeps bytes below 0x80 and shows the others as '?'; without
// glyph patterns fonts 23, 24, 29 and 33 map bytes through their character tables. Returns the
// table used, or null.
const char16_t* ByteTextToStrGQ(const uint8_t* bytes, CountedText out, size_t n, unsigned fontId);

// The low bytes of min(count, limit) codes of a drawable text into out (limit bytes); a 0 byte
// follows when fewer than limit were copied.
void CopyWideString(uint8_t* out, const CountedText& text, size_t limit);
