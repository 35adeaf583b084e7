#pragma once
// String and file-name utilities: copies between 8-bit and 16-bit text, bounded copies of
// counted texts out of project and device data, compares and searches, the checks that file
// functions, macros and file dialogs apply to names and paths, and the character tables of
// the built-in fonts that show single-byte code pages.
//
// Texts are zero-terminated unless a function takes a view. Writers that copy outside text
// take the capacity of their destination in cells, terminator included, cut and terminate.
// The functions shared with the kernel (WStrLen, WStrCat, WStrChr, WStrCmp, ...) are in
// "wstr/wstr.h".
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "wstr/wstr.h"

// ---- Names and paths (1 valid, 0 invalid) ----
// The pointer forms check the text up to its terminator; the view forms check every unit of
// the view, so a NUL inside it is refused like any other control character.

// A name without folder and extension.
int IsValidFileName(std::u16string_view name);
inline int IsValidFileName(const char16_t* name) { return IsValidFileName(std::u16string_view(name)); }
// The characters of a folder path (an empty text is valid).
int IsValidNameChars(std::u16string_view path);
inline int IsValidNameChars(const char16_t* path) { return IsValidNameChars(std::u16string_view(path)); }
// A folder path after an optional drive prefix (C:, D:, E:); empty is invalid, and so is a
// path whose ".." parts climb above its start.
int IsValidPathOpt(std::u16string_view path);
inline int IsValidPathOpt(const char16_t* path) { return IsValidPathOpt(std::u16string_view(path)); }
// A file path: optional drive, folder part by IsValidNameChars, name part by IsValidFileName,
// any extension; ".." may not climb above the start.
int IsValidFilePath(std::u16string_view path);
inline int IsValidFilePath(const char16_t* path) { return IsValidFilePath(std::u16string_view(path)); }
// 0 when one of the first three characters is '.', '\' or '|', else 1.
int IsValidExt(const char16_t* ext);

// Cells of each SplitPath output: the first 80 characters of the path are looked at.
inline constexpr size_t kSplitPathPart = 81;
// folder = up to and including the last backslash (not written without one), ext = after the
// last '.' (not written without one), name = between them (empty when the last '.' stands
// before the last backslash). Each output holds kSplitPathPart cells.
void SplitPath(const char16_t* path, char16_t* folder, char16_t* name, char16_t* ext);

// The 256-entry byte-to-UTF-16 table of font 23, 24, 29 or 33; null for other fonts.
const char16_t* GetFontCharTable(unsigned fontId);

// ---- Copies and conversions ----

// Widens into max cells; 0 (output empty) at a byte >= 128 or when the text with its
// terminator does not fit, else 1.
int AStrToWStrN(const char* src, char16_t* dst, size_t max);
// Widens (bytes taken as unsigned).
void AStrToWStr(char16_t* dst, size_t capacity, const char* src);
// Widens without writing a terminator; returns the position behind the last unit written.
char16_t* AStrToWStrNoTerm(char16_t* dst, size_t capacity, const char* src);
// Copies at most n characters into n + 1 cells; returns the position of the terminator.
char16_t* WStrNCopy(char16_t* dst, const char16_t* src, size_t n);
// Narrows at most n characters into n + 1 bytes, a character above maxChar as '?'; returns
// the position of the terminator.
char* WToANCopy(char* dst, const char16_t* src, size_t n, char16_t maxChar);
// Narrows to the low byte of each character (the kernel's WStrToAnsi).
inline void WStrToAStr(char* dst, size_t capacity, const char16_t* src) { WStrToAnsi(dst, capacity, src); }
inline void WStrToAStr(const char16_t* src, char* dst, size_t capacity) { WStrToAnsi(dst, capacity, src); }
// Copies src; cut to the capacity.
char16_t* WStrCopy(char16_t* dst, size_t capacity, const char16_t* src);
// Copies the characters without a terminator; returns the position behind the last one.
char16_t* WStrCopyNoTerm(char16_t* dst, size_t capacity, const char16_t* src);

// The counted text at area[offset] (an unsigned 16-bit little-endian count, then the
// characters) as far as it lies inside the area. CopyCountedWStr copies at most max of them
// into max + 1 cells, terminates, and returns the number copied + 1; CopyCountedWStrRaw copies
// at most max without a terminator and returns the position behind them.
size_t CopyCountedWStr(std::span<const uint8_t> area, size_t offset, char16_t* dst, size_t max);
char16_t* CopyCountedWStrRaw(std::span<const uint8_t> area, size_t offset, char16_t* dst, size_t max);

// Cells IntToWStr needs: "-2147483648" and the terminator.
inline constexpr size_t kIntTextCells = 12;
// "%d" of the value; dst holds kIntTextCells. Returns dst.
char16_t* IntToWStr(int32_t value, char16_t* dst);
// 'a'-'z' to upper case in place.
void AStrUpper(char* text);

// ---- Lengths, searches, compares ----

inline size_t WideStrLen(const char16_t* s) { return WStrLen(s); }
// Characters, at most max (never reads beyond s[max - 1]).
size_t WStrNLen(const char16_t* s, size_t max);
// Last backslash, or null.
const char16_t* WStrRChrBackslash(const char16_t* s);
// The n-th (from 0) of the consecutive zero-terminated texts of a block; null when it does not
// begin, or is not terminated, inside the block.
const char16_t* GetNthWStr(std::u16string_view block, size_t n);
// Ordered compare with 'a'-'z' folded to upper case: -1, 0, 1.
int WStrCmpNoCase(const char16_t* a, const char16_t* b);
// 0 when the first n characters of a are present and equal to b's; 1 when a's character is
// greater at the first difference; -1 when it is smaller or a ends first.
int WStrNCmpPrefix(const char16_t* a, const char16_t* b, size_t n);
// 1 when the first n characters are equal with 'a'-'z' folded on both sides (texts that end
// together within them are equal), else 0.
int AStrWStrNICmpEq(const char* a, const char16_t* b, size_t n);
// 0 when equal with 'A'-'Z' folded (the same length), else -1.
int AStrICmpEq(const char* a, const char* b);
// The same over the first n characters; -1 when one text ends before the other within them.
int AStrNICmpEq(const char* a, const char* b, size_t n);
