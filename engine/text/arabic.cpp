#include "engine/text/arabic.h"

#include <algorithm>
#include <functional>

namespace {

constexpr char16_t kFirstLinked = 0x0622, kLastLinked = 0x06D3;
constexpr char16_t kFirstPres = 0xFE70, kLastPres = 0xFEFC;
constexpr char16_t kZeroWidthJoiner = 0x200D;
constexpr char16_t kArabicComma = 0x060C;
constexpr char16_t kFirstTashkeel = 0x064B, kLastTashkeel = 0x0652;
constexpr char16_t kDammatan = 0x064C, kKasratan = 0x064D;  // no medial forms

uint16_t LinkOffset(uint16_t link) { return link >> 8; }
bool IsTransparent(uint16_t link) { return (link & LINK_TRANSPARENT) != 0; }

// The isolated tashkeel form: the marks sit two apart at the start of the low block.
char16_t TashkeelPosition(char16_t mark) {
  return static_cast<char16_t>(kArabicPresBlockLow + 2 * (mark - kFirstTashkeel));
}

// The link of the first following character that is not transparent; 0 past the end.
uint16_t NextLink(const char16_t* text, size_t from, size_t len) {
  for (size_t k = from; k < len; ++k) {
    const uint16_t link = GetArabicLink(text[k]);
    if (!IsTransparent(link)) return link;
  }
  return 0;
}

bool IsNumberChar(char16_t c) { return IsDigitChar(c) || IsNumberSeparator(c); }

}  // namespace

uint16_t GetArabicLink(char16_t c) {
  if (c >= kFirstLinked && c <= kLastLinked) return ArabicLinkTable[c - kFirstLinked];
  if (c == kZeroWidthJoiner) return LINK_RIGHT | LINK_LEFT;
  if (c >= 0x206D && c <= 0x206F) return LINK_TRANSPARENT;
  if (c >= kFirstPres && c <= kLastPres) return ArabicPresLinkTable[c - kFirstPres];
  return 0;
}

int GetShapeClass(char16_t c) {
  if ((c >= 0x0622 && c <= 0x0625) || c == 0x0627 || c == 0x0629 || (c >= 0x062F && c <= 0x0632) ||
      c == 0x0648 || c == 0x0649)
    return 1;
  if (IsTashkeel(c)) return 2;
  if ((c >= 0x0653 && c <= 0x0655) || c == 0x0670 || (c >= 0xFE70 && c <= 0xFE7F)) return 3;
  return 0;
}

char16_t ChangeLamAlef(char16_t alef) {
  switch (alef) {
    case 0x0622: return kLamAlefMadda;
    case 0x0623: return kLamAlefHamzaAbove;
    case 0x0625: return kLamAlefHamzaBelow;
    case 0x0627: return kLamAlef;
    default: return 0;
  }
}

bool IsTashkeel(char16_t c) { return c >= kFirstTashkeel && c <= kLastTashkeel; }
bool IsDigitChar(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsNumberSeparator(char16_t c) { return c == u'%' || c == u'.' || c == u',' || c == kArabicComma; }

void ReverseWStr(char16_t* s, size_t n) { std::reverse(s, s + n); }

size_t ShapeArabicInPlace(char16_t* text, size_t len, int tashkeelFlag) {
  uint16_t last = 0, prev = 0;
  size_t lastPos = 0;
  for (size_t i = 0; i < len; ++i) {
    uint16_t curr = GetArabicLink(text[i]);
    if (LinkOffset(curr) != 0 || IsTashkeel(text[i])) {
      const uint16_t next = NextLink(text, i + 1, len);

      if ((curr & LINK_ALEF) && (last & LINK_LAM)) {
        const char16_t ligature = ChangeLamAlef(text[i]);
        if (ligature) {
          // The lam takes the ligature; the alef's place keeps a blank so the length stays.
          text[i] = u' ';
          text[lastPos] = ligature;
          i = lastPos;
        }
        last = prev;
        curr = ligature ? GetArabicLink(ligature) : 0;
      }

      int shape = ArabicShapeTable[next & 3][last & 3][curr & 3];
      const int shapeClass = GetShapeClass(text[i]);
      if (shapeClass == 1) {
        shape = (shape == 1 || shape == 3) ? 1 : 0;
      } else if (shapeClass == 2) {
        const char16_t mark = text[i];
        const bool medial = tashkeelFlag == 1 && (last & LINK_LEFT) && (next & LINK_RIGHT) && mark != kDammatan &&
                            mark != kKasratan && !((next & LINK_ALEF) && (last & LINK_LAM));
        text[i] = static_cast<char16_t>(TashkeelPosition(mark) + (medial ? 1 : 0));
        continue;  // a mark is transparent: last stays
      }
      const char16_t block = text[i] < kArabicSplitChar ? kArabicPresBlockLow : kArabicPresBlockHigh;
      text[i] = static_cast<char16_t>(block + LinkOffset(curr) + shape);
    }
    if (!IsTransparent(curr)) {
      prev = last;
      last = curr;
      lastPos = i;
    }
  }
  return len;
}

namespace {
// Whether a character of a number run stays in its place (else it moves to the front).
bool StaysInRun(const char16_t* run, size_t k) {
  const char16_t c = run[k];
  if (k == 0 || IsDigitChar(c)) return true;
  const char16_t before = run[k - 1];
  if (c == u'%') return IsDigitChar(before) || before == u'%';
  return IsDigitChar(before);
}
}  // namespace

void ReorderNumberRun(size_t n, const char16_t* run, char16_t* out) {
  size_t front = 0;
  for (size_t k = 0; k < n; ++k) front += StaysInRun(run, k) ? 0 : 1;
  // The characters moved to the front stand there the latest first.
  size_t moved = 0, kept = 0;
  for (size_t k = 0; k < n; ++k) {
    if (StaysInRun(run, k))
      out[front + kept++] = run[k];
    else
      out[front - 1 - moved++] = run[k];
  }
}

size_t ShapeArabicText(const char16_t* src, size_t len, char16_t* dst, size_t dstCapacity) {
  if (len == 0 || len > kArabicShapeMax || !src || !dst || dstCapacity < len) return 0;
  // Addresses of unrelated buffers compare only through std::less (a total order).
  const std::less<const char16_t*> below;
  const char16_t* d = dst;
  if ((!below(d, src) && below(d, src + len)) || (!below(src, d) && below(src, d + dstCapacity))) return 0;

  char16_t text[kArabicShapeMax];
  std::copy_n(src, len, text);
  ShapeArabicInPlace(text, len, 0);

  // Letters come out reversed; each number run keeps its own order where its first
  // character would stand in the reversed text.
  char16_t shown[kArabicShapeMax];
  char16_t run[kArabicShapeMax];
  size_t n = 0;
  size_t p = len;  // one past the next position to fill, moving left
  for (size_t k = 0; k < len; ++k) {
    const char16_t c = text[k];
    const bool number = IsNumberChar(c);
    if (number) run[n++] = c;
    if ((!number || k == len - 1) && n > 0) {
      ReorderNumberRun(n, run, shown + p - n);
      p -= n;
      n = 0;
    }
    if (!number) shown[--p] = c;
  }
  std::copy_n(shown, len, dst);
  return len;
}

namespace {
// The letter whose presentation forms hold c; c itself when it is none.
char16_t LetterOfForm(char16_t c) {
  if (c >= kArabicPresBlockLow && c < kArabicPresBlockLow + 2 * (kLastTashkeel - kFirstTashkeel + 1))
    return static_cast<char16_t>(kFirstTashkeel + (c - kArabicPresBlockLow) / 2);
  for (char16_t l = kFirstLinked; l <= kLastLinked; ++l) {
    const uint16_t o = LinkOffset(GetArabicLink(l));
    if (!o || (l >= kLamAlefMadda && l <= kLamAlef)) continue;
    const char16_t first = static_cast<char16_t>((l < kArabicSplitChar ? kArabicPresBlockLow : kArabicPresBlockHigh) + o);
    if (c >= first && c < first + (GetShapeClass(l) == 1 ? 2 : 4)) return l;
  }
  return c;
}
}  // namespace

size_t ArabicLogicalFromShown(const char16_t* shown, size_t len, char16_t* out, size_t cap) {
  if (!shown || !out) return 0;
  len = std::min(len, kArabicShapeMax);
  char16_t t[kArabicShapeMax];
  std::reverse_copy(shown, shown + len, t);
  for (size_t k = 0; k < len;) {
    size_t e = k;
    while (e < len && IsNumberChar(t[e])) ++e;
    std::reverse(t + k, t + e);
    k = e > k ? e : k + 1;
  }
  // The ligatures of lam with alef madda, hamza above, hamza below and plain alef, two forms each.
  constexpr char16_t kFirstLamAlef = 0xFEF5, kLastLamAlef = 0xFEFC;
  constexpr char16_t kAlefs[4] = {0x0622, 0x0623, 0x0625, 0x0627};
  size_t n = 0;
  for (size_t k = 0; k < len && n < cap; ++k) {
    const char16_t c = t[k];
    if (c < kFirstLamAlef || c > kLastLamAlef) {
      out[n++] = LetterOfForm(c);
      continue;
    }
    out[n++] = 0x0644;
    if (n < cap) out[n++] = kAlefs[(c - kFirstLamAlef) / 2];
    if (k + 1 < len && t[k + 1] == u' ') ++k;
  }
  return n;
}
