#include "engine/text/str_util.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/text/code_page_tables.h"

namespace {

// Flags for the characters 32-63 that a check refuses; below 32 always invalid.
constexpr uint32_t Flag(char c) { return 1u << (static_cast<unsigned>(c) - 32); }
constexpr uint32_t kNameInvalid32 =
    Flag('"') | Flag('*') | Flag('.') | Flag('/') | Flag(':') | Flag('<') | Flag('>') | Flag('?');
constexpr uint32_t kPathInvalid32 = Flag('"') | Flag('*') | Flag(':') | Flag('<') | Flag('>') | Flag('?');

bool CharsValid(std::u16string_view s, uint32_t invalid32, bool backslashInvalid) {
  for (char16_t c : s) {
    if (c < 32) return false;
    if (c < 64) {
      if (invalid32 & (1u << (c - 32))) return false;
    } else if (c == u'|' || (backslashInvalid && c == u'\\')) {
      return false;
    }
  }
  return true;
}

std::u16string_view SkipDrive(std::u16string_view path) {
  if (path.size() >= 2 && path[1] == u':') {
    const char16_t d = path[0] | 0x20;
    if (d == u'c' || d == u'd' || d == u'e') path.remove_prefix(2);
  }
  return path;
}

// True when the ".." parts of a path lead above the folder it starts from: such a path can
// only be meant to reach outside the storage it names.
bool ClimbsAboveStart(std::u16string_view path) {
  long depth = 0;
  while (!path.empty()) {
    const size_t end = std::min(path.find(u'\\'), path.find(u'/'));
    const std::u16string_view part = path.substr(0, end);
    if (part == u"..") {
      if (--depth < 0) return true;
    } else if (!part.empty() && part != u".") {
      ++depth;
    }
    if (end == std::u16string_view::npos) break;
    path.remove_prefix(end + 1);
  }
  return false;
}

// The three parts of a path by its last backslash and its last '.'.
struct PathParts {
  std::u16string_view folder, name, ext;
  bool hasFolder = false, hasExt = false;
};

PathParts Split(std::u16string_view path) {
  PathParts p;
  const size_t bs = path.rfind(u'\\'), dot = path.rfind(u'.');
  size_t nameStart = 0, nameEnd = path.size();
  if (bs != std::u16string_view::npos) {
    p.hasFolder = true;
    p.folder = path.substr(0, bs + 1);
    nameStart = bs + 1;
  }
  if (dot != std::u16string_view::npos) {
    p.hasExt = true;
    p.ext = path.substr(dot + 1);
    nameEnd = dot;
  }
  p.name = nameEnd > nameStart ? path.substr(nameStart, nameEnd - nameStart) : std::u16string_view();
  return p;
}

void CopyPart(std::u16string_view part, char16_t* out) {
  std::copy(part.begin(), part.end(), out);
  out[part.size()] = 0;
}

uint16_t ReadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The units of a counted text at area[offset] that lie inside the area, at most max.
struct CountedSource {
  const uint8_t* units = nullptr;
  size_t count = 0;
};

CountedSource LocateCounted(std::span<const uint8_t> area, size_t offset, size_t max) {
  CountedSource s;
  if (offset > area.size() || area.size() - offset < 2) return s;
  const size_t inside = (area.size() - offset - 2) / 2;
  s.units = area.data() + offset + 2;
  s.count = std::min({static_cast<size_t>(ReadLe16(area.data() + offset)), max, inside});
  return s;
}

char16_t* CopyUnits(const CountedSource& s, char16_t* dst) {
  for (size_t i = 0; i < s.count; ++i) dst[i] = ReadLe16(s.units + 2 * i);
  return dst + s.count;
}

char16_t UpperAz(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c; }
unsigned char LowerAz(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 0x20) : c; }

}  // namespace

int IsValidFileName(std::u16string_view name) {
  return !name.empty() && CharsValid(name, kNameInvalid32, true);
}

int IsValidNameChars(std::u16string_view path) { return CharsValid(path, kPathInvalid32, false); }

int IsValidPathOpt(std::u16string_view path) {
  if (path.empty()) return 0;
  path = SkipDrive(path);
  return IsValidNameChars(path) && !ClimbsAboveStart(path);
}

int IsValidFilePath(std::u16string_view path) {
  if (path.empty()) return 0;
  path = SkipDrive(path);
  const PathParts p = Split(path);
  return IsValidNameChars(p.folder) && IsValidFileName(p.name) && !ClimbsAboveStart(path);
}

int IsValidExt(const char16_t* ext) {
  for (size_t i = 0; i < 3 && ext[i] != 0; ++i)
    if (ext[i] == u'.' || ext[i] == u'\\' || ext[i] == u'|') return 0;
  return 1;
}

void SplitPath(const char16_t* path, char16_t* folder, char16_t* name, char16_t* ext) {
  const PathParts p = Split(std::u16string_view(path, WStrNLen(path, kSplitPathPart - 1)));
  if (p.hasFolder) CopyPart(p.folder, folder);
  if (p.hasExt) CopyPart(p.ext, ext);
  CopyPart(p.name, name);
}

const char16_t* GetFontCharTable(unsigned fontId) {
  switch (fontId) {
    case 23: return kFontTableLatin9;
    case 24: return kFontTableIso8859_5;
    case 29: return kFontTableLatin5;
    case 33: return kFontTableLatin2;
    default: return nullptr;
  }
}

int AStrToWStrN(const char* src, char16_t* dst, size_t max) {
  size_t n = 0;
  while (src[n] != 0) {
    if (static_cast<unsigned char>(src[n]) >= 128) break;
    ++n;
  }
  if (src[n] != 0 || n + 1 > max) {
    if (max > 0) dst[0] = 0;
    return 0;
  }
  for (size_t i = 0; i <= n; ++i) dst[i] = static_cast<unsigned char>(src[i]);
  return 1;
}

char16_t* AStrToWStrNoTerm(char16_t* dst, size_t capacity, const char* src) {
  for (size_t i = 0; i < capacity && src[i] != 0; ++i) *dst++ = static_cast<unsigned char>(src[i]);
  return dst;
}

void AStrToWStr(char16_t* dst, size_t capacity, const char* src) {
  if (capacity == 0) return;
  *AStrToWStrNoTerm(dst, capacity - 1, src) = 0;
}

char16_t* WStrNCopy(char16_t* dst, const char16_t* src, size_t n) {
  size_t i = 0;
  for (; i < n && src[i] != 0; ++i) dst[i] = src[i];
  dst[i] = 0;
  return dst + i;
}

char* WToANCopy(char* dst, const char16_t* src, size_t n, char16_t maxChar) {
  size_t i = 0;
  for (; i < n && src[i] != 0; ++i) dst[i] = src[i] > maxChar ? '?' : static_cast<char>(src[i] & 0xFF);
  dst[i] = 0;
  return dst + i;
}

char16_t* WStrCopyNoTerm(char16_t* dst, size_t capacity, const char16_t* src) {
  for (size_t i = 0; i < capacity && src[i] != 0; ++i) *dst++ = src[i];
  return dst;
}

char16_t* WStrCopy(char16_t* dst, size_t capacity, const char16_t* src) {
  if (capacity > 0) *WStrCopyNoTerm(dst, capacity - 1, src) = 0;
  return dst;
}

size_t CopyCountedWStr(std::span<const uint8_t> area, size_t offset, char16_t* dst, size_t max) {
  const CountedSource s = LocateCounted(area, offset, max);
  *CopyUnits(s, dst) = 0;
  return s.count + 1;
}

char16_t* CopyCountedWStrRaw(std::span<const uint8_t> area, size_t offset, char16_t* dst, size_t max) {
  return CopyUnits(LocateCounted(area, offset, max), dst);
}

char16_t* IntToWStr(int32_t value, char16_t* dst) {
  char text[kIntTextCells];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  AStrToWStr(dst, kIntTextCells, text);
  return dst;
}

void AStrUpper(char* text) {
  for (; *text != 0; ++text)
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 0x20);
}

size_t WStrNLen(const char16_t* s, size_t max) {
  size_t n = 0;
  while (n < max && s[n] != 0) ++n;
  return n;
}

const char16_t* WStrRChrBackslash(const char16_t* s) {
  const char16_t* last = nullptr;
  for (; *s != 0; ++s)
    if (*s == u'\\') last = s;
  return last;
}

const char16_t* GetNthWStr(std::u16string_view block, size_t n) {
  size_t at = 0;
  for (size_t i = 0; i < n; ++i) {
    const size_t end = block.find(u'\0', at);
    if (end == std::u16string_view::npos) return nullptr;
    at = end + 1;
  }
  if (at >= block.size() || block.find(u'\0', at) == std::u16string_view::npos) return nullptr;
  return block.data() + at;
}

int WStrCmpNoCase(const char16_t* a, const char16_t* b) {
  for (size_t i = 0;; ++i) {
    const char16_t x = UpperAz(a[i]), y = UpperAz(b[i]);
    if (x != y) return x > y ? 1 : -1;
    if (x == 0) return 0;
  }
}

int WStrNCmpPrefix(const char16_t* a, const char16_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (a[i] == 0) return -1;
    if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
  }
  return 0;
}

int AStrWStrNICmpEq(const char* a, const char16_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const char16_t x = UpperAz(static_cast<unsigned char>(a[i])), y = UpperAz(b[i]);
    if (x != y) return 0;
    if (x == 0) return 1;
  }
  return 1;
}

int AStrNICmpEq(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = LowerAz(static_cast<unsigned char>(a[i])), y = LowerAz(static_cast<unsigned char>(b[i]));
    if (x != y) return -1;
    if (x == 0) return 0;
  }
  return 0;
}

int AStrICmpEq(const char* a, const char* b) { return AStrNICmpEq(a, b, SIZE_MAX); }
