#include "engine/text/num_text.h"

#include <locale.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string_view>

namespace {

// Longest text any layout builds: a width of 255, the sign, and slack.
constexpr int kMaxText = 264;

// A text under construction, kept short of kMaxText.
struct TextBuf {
  char16_t units[kMaxText];
  int n = 0;
  void Put(char16_t c) {
    if (n < kMaxText) units[n++] = c;
  }
  int Emit(CountedText out) const { return out.Assign(std::u16string_view(units, n)); }
};

// Number text uses the "C" conventions whatever locale the process runs in.
locale_t CLocale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", nullptr);
  return loc;
}

int FormatC(char* buf, size_t size, const char* fmt, ...) {
  const locale_t old = uselocale(CLocale());
  va_list ap;
  va_start(ap, fmt);
  const int n = vsnprintf(buf, size, fmt, ap);
  va_end(ap);
  uselocale(old);
  return n < 0 ? 0 : std::min<int>(n, static_cast<int>(size) - 1);
}

// A fixed-length digit string, most significant first; reading left of its start gives
// '0', so a format asking for more digits than the string holds shows leading zeros.
struct Digits {
  char d[32];
  int n;
  char FromRight(int k) const { return k < n ? d[n - 1 - k] : '0'; }
};

Digits Decimal(uint32_t v, int n) {
  Digits s{{}, n};
  for (int i = n - 1; i >= 0; --i, v /= 10) s.d[i] = static_cast<char>('0' + v % 10);
  return s;
}

// Nibbles, octal digits or bits: `bits` per digit, from the low end.
Digits Radix(uint32_t v, int n, int bits, const char* alphabet) {
  Digits s{{}, n};
  const uint32_t mask = (1u << bits) - 1;
  for (int i = n - 1; i >= 0; --i, v >>= bits) s.d[i] = alphabet[v & mask];
  return s;
}

// The layout of the integer formatters. `fraction`: whether the formatter shows a point.
int LayoutDigits(const Digits& s, const NumFormat& f, bool fraction, bool negative, CountedText out) {
  const int frac = fraction ? f.fractionDigits : 0;
  TextBuf t;
  if (f.padMode == 0) {
    // The last T digits, leading integer zeros skipped except the last integer digit.
    int intDigits = std::max(0, f.totalDigits - frac);
    int k = frac + intDigits - 1;  // digit index from the right
    while (intDigits > 1 && s.FromRight(k) == '0') {
      --intDigits;
      --k;
    }
    if (negative) t.Put(u'-');
    for (; k >= frac; --k) t.Put(static_cast<char16_t>(s.FromRight(k)));
    if (frac > 0) {
      t.Put(u'.');
      for (k = frac - 1; k >= 0; --k) t.Put(static_cast<char16_t>(s.FromRight(k)));
    }
    return t.Emit(out);
  }
  // Fixed width: W characters filled from the right (fraction, point, integer digits).
  const int w = f.width;
  char16_t cells[256];
  int pos = w - 1, k = 0;
  for (; pos >= 0 && k < frac; --pos, ++k) cells[pos] = static_cast<char16_t>(s.FromRight(k));
  if (frac > 0 && pos >= 0) cells[pos--] = u'.';
  const int intDigits = pos + 1;
  for (; pos >= 0; --pos, ++k) cells[pos] = static_cast<char16_t>(s.FromRight(k));
  if (f.padMode == 2) {
    for (int i = 0; i < intDigits - 1 && cells[i] == u'0'; ++i) cells[i] = u' ';
  }
  if (negative) t.Put(u'-');
  for (int i = 0; i < w; ++i) t.Put(cells[i]);
  return t.Emit(out);
}

int Masked(const NumFormat& f, CountedText out) {
  TextBuf t;
  for (int i = 0; i < f.totalDigits + (f.fractionDigits > 0 ? 1 : 0); ++i) t.Put(u'*');
  return t.Emit(out);
}

int EmitAscii(const char* s, int n, CountedText out) {
  TextBuf t;
  for (int i = 0; i < n; ++i) t.Put(static_cast<char16_t>(static_cast<unsigned char>(s[i])));
  return t.Emit(out);
}

uint32_t SignExtend16(uint32_t v) { return static_cast<uint32_t>(int32_t{static_cast<int16_t>(v & 0xFFFF)}); }
uint32_t SignExtend8(uint32_t v) { return static_cast<uint32_t>(int32_t{static_cast<int8_t>(v & 0xFF)}); }

}  // namespace

int UBin2DecimalText(uint32_t value, NumFormat fmt, CountedText out) {
  switch (fmt.displayKind) {
    case DK_UDEC16: return LayoutDigits(Decimal(value & 0xFFFF, 5), fmt, true, false, out);
    case DK_UDEC32: return LayoutDigits(Decimal(value, 10), fmt, true, false, out);
    case DK_UDEC8: return LayoutDigits(Decimal(value & 0xFF, 3), fmt, true, false, out);
    default: ReportIncorrectDataType(u"UBin2DecimalText"); return -1;
  }
}

int SBin2DecimalText(uint32_t value, NumFormat fmt, CountedText out) {
  bool negative;
  uint32_t magnitude;
  Digits s;
  switch (fmt.displayKind) {
    case DK_SDEC16:
      negative = (value & 0x8000) != 0;
      magnitude = negative ? 0x10000 - (value & 0xFFFF) : value & 0xFFFF;
      s = Decimal(magnitude, 5);
      break;
    case DK_SDEC32:
      negative = (value & 0x80000000u) != 0;
      magnitude = negative ? 0u - value : value;
      s = Decimal(magnitude, 10);
      break;
    case DK_SDEC8:
      negative = (value & 0x80000000u) != 0;
      magnitude = negative ? 0u - value : value;
      s = Decimal(magnitude & 0xFF, 3);
      break;
    default: ReportIncorrectDataType(u"SBin2DecimalText"); return -1;
  }
  return LayoutDigits(s, fmt, true, negative, out);
}

int Bcd2DecimalText(uint32_t value, NumFormat fmt, CountedText out) {
  // '0' + nibble: the nibbles 10-15 show as ':' to '?'.
  static constexpr char kNibble[] = "0123456789:;<=>?";
  switch (fmt.dataType) {
    case DT_BCD16: return LayoutDigits(Radix(value & 0xFFFF, 4, 4, kNibble), fmt, true, false, out);
    case DT_BCD32: return LayoutDigits(Radix(value, 8, 4, kNibble), fmt, true, false, out);
    default: ReportIncorrectDataType(u"Bcd2DecimalText"); return -1;
  }
}

int UBin2HexText(uint32_t value, NumFormat fmt, CountedText out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  switch (fmt.displayKind) {
    case DK_HEX16: return LayoutDigits(Radix(value & 0xFFFF, 4, 4, kHex), fmt, false, false, out);
    case DK_HEX32: return LayoutDigits(Radix(value, 8, 4, kHex), fmt, false, false, out);
    case DK_HEX8: return LayoutDigits(Radix(value & 0xFF, 2, 4, kHex), fmt, false, false, out);
    default: ReportIncorrectDisplayType(u"UBin2HexText"); return -1;
  }
}

int UBin2OctText(uint32_t value, NumFormat fmt, CountedText out) {
  static constexpr char kOct[] = "01234567";
  switch (fmt.displayKind) {
    case DK_OCT16: return LayoutDigits(Radix(value & 0xFFFF, 6, 3, kOct), fmt, false, false, out);
    case DK_OCT32: return LayoutDigits(Radix(value, 11, 3, kOct), fmt, false, false, out);
    default: ReportIncorrectDisplayType(u"UBin2OctText"); return -1;
  }
}

int UBin2BinText(uint32_t value, NumFormat fmt, CountedText out) {
  const int bits = fmt.displayKind == DK_BIN16 ? 16 : fmt.displayKind == DK_BIN32 ? 32 : 8;
  const Digits s = Radix(bits == 32 ? value : value & ((1u << bits) - 1), bits, 1, "01");
  if (fmt.fractionDigits != 4) return LayoutDigits(s, fmt, false, false, out);
  // Grouped by four from the right, whatever the pad mode.
  TextBuf t;
  for (int k = fmt.integerDigits - 1; k >= 0; --k) {
    t.Put(static_cast<char16_t>(s.FromRight(k)));
    if (k > 0 && k % 4 == 0) t.Put(u'.');
  }
  return t.Emit(out);
}

int Float2DecimalText(uint32_t value, NumFormat fmt, CountedText out) {
  char text[64];  // "%.10f" of the largest float takes 51 characters
  const int all = FormatC(text, sizeof text, "%.*f", std::min<int>(fmt.fractionDigits, 10),
                          static_cast<double>(FloatFromBits(value)));
  const int len = std::min(all, 32);
  const bool negative = text[0] == '-';
  const char* body = negative ? text + 1 : text;
  const int bodyLen = negative ? len - 1 : len;
  const int w = fmt.width;
  TextBuf t;
  if (negative) t.Put(u'-');
  if (bodyLen > w) {
    body += bodyLen - w;  // keep the last W characters
    for (int i = 0; i < w; ++i) t.Put(static_cast<char16_t>(body[i]));
    return t.Emit(out);
  }
  if (fmt.padMode != 0) {
    const char16_t fill = fmt.padMode == 2 ? u' ' : u'0';
    for (int i = bodyLen; i < w; ++i) t.Put(fill);
  }
  for (int i = 0; i < bodyLen; ++i) t.Put(static_cast<char16_t>(body[i]));
  return t.Emit(out);
}

int Float2ExpText(uint32_t value, NumFormat fmt, CountedText out) {
  char text[48];
  const int n = FormatC(text, sizeof text, "%.*e", std::min<int>(fmt.fractionDigits, 10),
                        static_cast<double>(FloatFromBits(value)));
  return EmitAscii(text, n, out);
}

int Num2Text(uint32_t value, const NumFormat* fmtIn, CountedText out) {
  NumFormat f = *fmtIn;
  switch (f.dataType) {
    case DT_UINT16: case DT_UINT32: case DT_UINT16_ALT: case DT_UINT32_ALT:
      switch (f.displayKind) {
        case DK_UDEC16: return UBin2DecimalText(value & 0xFFFF, f, out);
        case DK_UDEC32: return UBin2DecimalText(value, f, out);
        case DK_HEX16: return UBin2HexText(value & 0xFFFF, f, out);
        case DK_HEX32: return UBin2HexText(value, f, out);
        case DK_OCT16: return UBin2OctText(value & 0xFFFF, f, out);
        case DK_OCT32: return UBin2OctText(value, f, out);
        case DK_MASKED: return Masked(f, out);
        case DK_DEC_BY_TYPE: case DK_DEC_BY_TYPE_ALT:
          // Only DT_UINT16 itself is shown in 16 bits; its alternate 14 shows 32.
          if (f.dataType == DT_UINT16) {
            f.displayKind = DK_UDEC16;
            return UBin2DecimalText(value & 0xFFFF, f, out);
          }
          f.displayKind = DK_UDEC32;
          return UBin2DecimalText(value, f, out);
        case DK_BIN16: case DK_BIN32: return UBin2BinText(value, f, out);
        default: return -1;
      }
    case DT_INT16:
      if (f.displayKind == DK_DEC_BY_TYPE || f.displayKind == DK_DEC_BY_TYPE_ALT) f.displayKind = DK_SDEC16;
      return SBin2DecimalText(SignExtend16(value), f, out);
    case DT_INT32:
      if (f.displayKind == DK_DEC_BY_TYPE || f.displayKind == DK_DEC_BY_TYPE_ALT) f.displayKind = DK_SDEC32;
      return SBin2DecimalText(value, f, out);
    case DT_BCD16: return Bcd2DecimalText(value & 0xFFFF, f, out);
    case DT_BCD32: return Bcd2DecimalText(value, f, out);
    case DT_FLOAT:
      return f.displayKind == DK_FLOAT_FIXED ? Float2DecimalText(value, f, out) : Float2ExpText(value, f, out);
    case DT_UINT8: case DT_UINT8_ALT:
      switch (f.displayKind) {
        case DK_UDEC8: return UBin2DecimalText(value & 0xFF, f, out);
        case DK_HEX8: return UBin2HexText(value & 0xFF, f, out);
        case DK_BIN8: return UBin2BinText(value, f, out);
        default: return -1;
      }
    case DT_INT8: return SBin2DecimalText(SignExtend8(value), f, out);
    case DT_SBCD16_SIGNBIT: case DT_SBCD16_SIGNDIGIT: return SBin2DecimalText(SignExtend16(value), f, out);
    case DT_SBCD32_SIGNBIT: case DT_SBCD32_SIGNDIGIT: return SBin2DecimalText(value, f, out);
    case DT_FLOAT16:
      return Float2DecimalText(FloatToBits(Packed16ToFloat(static_cast<uint16_t>(value))), f, out);
    default: return -1;
  }
}

int Num2Str(uint32_t value, NumFormat fmt, CountedText out, uint8_t bcdIsBinary) {
  NumFormat f = fmt;
  f.padMode = 0;
  // All n digits of the formatter: T becomes n, W and I follow.
  auto widen = [&f](int n) {
    const int grow = n - f.totalDigits;
    f.totalDigits = static_cast<uint8_t>(n);
    f.width = static_cast<uint8_t>(std::clamp(f.width + grow, 0, 255));
    f.integerDigits = static_cast<uint8_t>(std::clamp(f.integerDigits + grow, 0, 255));
  };
  switch (f.dataType) {
    case DT_UINT16: case DT_UINT32: case DT_UINT16_ALT: case DT_UINT32_ALT:
      switch (f.displayKind) {
        case DK_UDEC16: widen(5); return UBin2DecimalText(value & 0xFFFF, f, out);
        case DK_UDEC32: widen(10); return UBin2DecimalText(value, f, out);
        case DK_HEX16: widen(4); return UBin2HexText(value, f, out);
        case DK_HEX32: widen(8); return UBin2HexText(value, f, out);
        case DK_OCT16: widen(6); return UBin2OctText(value, f, out);
        case DK_OCT32: widen(11); return UBin2OctText(value, f, out);
        case DK_MASKED: return Masked(fmt, out);
        case DK_BIN16: case DK_BIN32: case 27: out.Clear(); return 0;
        default: return -1;
      }
    case DT_INT16: widen(5); return SBin2DecimalText(SignExtend16(value), f, out);
    case DT_INT32: widen(10); return SBin2DecimalText(value, f, out);
    case DT_BCD16:
      if (!bcdIsBinary) {
        widen(4);
        return Bcd2DecimalText(value, f, out);
      }
      widen(5);
      f.displayKind = DK_UDEC16;
      return UBin2DecimalText(value, f, out);
    case DT_BCD32:
      if (!bcdIsBinary) {
        widen(8);
        return Bcd2DecimalText(value, f, out);
      }
      widen(10);
      f.displayKind = DK_UDEC32;
      return UBin2DecimalText(value, f, out);
    case DT_FLOAT:
      widen(10);
      return f.displayKind == DK_FLOAT_FIXED ? Float2DecimalText(value, f, out) : Float2ExpText(value, f, out);
    case DT_UINT8: case DT_UINT8_ALT:
      switch (f.displayKind) {
        case DK_UDEC8: widen(3); return UBin2DecimalText(value & 0xFF, f, out);
        case DK_HEX8: widen(2); return UBin2HexText(value & 0xFF, f, out);
        case DK_BIN8: out.Clear(); return 0;
        default: return -1;
      }
    case DT_INT8: widen(3); return SBin2DecimalText(SignExtend8(value), f, out);
    case DT_SBCD16_SIGNBIT: case DT_SBCD16_SIGNDIGIT:
      widen(5);
      f.dataType = DT_INT16;
      return SBin2DecimalText(SignExtend16(value), f, out);
    case DT_SBCD32_SIGNBIT: case DT_SBCD32_SIGNDIGIT:
      widen(10);
      f.dataType = DT_INT32;
      return SBin2DecimalText(value, f, out);
    case DT_FLOAT16: widen(8); return Float2DecimalText(value, f, out);
    default: ReportIncorrectDataType(u"Num2Str"); return -1;
  }
}

uint32_t Num2Str_byDataType(uint8_t dataType, uint32_t value, char16_t* out, size_t capacity) {
  char text[64];  // "%f" of the largest float takes 46 characters
  int n;
  switch (dataType) {
    case DT_UINT16: case DT_UINT16_ALT: n = FormatC(text, sizeof text, "%u", value & 0xFFFF); break;
    case DT_UINT32: case DT_UINT32_ALT: n = FormatC(text, sizeof text, "%u", value); break;
    case DT_UINT8: case DT_UINT8_ALT: n = FormatC(text, sizeof text, "%u", value & 0xFF); break;
    case DT_INT16: n = FormatC(text, sizeof text, "%d", static_cast<int>(static_cast<int16_t>(value))); break;
    case DT_INT32: n = FormatC(text, sizeof text, "%d", static_cast<int>(static_cast<int32_t>(value))); break;
    case DT_INT8: n = FormatC(text, sizeof text, "%d", static_cast<int>(static_cast<int8_t>(value))); break;
    case DT_BCD16: n = FormatC(text, sizeof text, "%u", Bcd16ToBin(static_cast<uint16_t>(value))); break;
    case DT_BCD32: n = FormatC(text, sizeof text, "%u", Bcd32ToBin(value)); break;
    case DT_SBCD16_SIGNBIT: case DT_SBCD16_SIGNDIGIT: case DT_SBCD32_SIGNBIT: case DT_SBCD32_SIGNDIGIT:
      n = FormatC(text, sizeof text, "%d", static_cast<int>(static_cast<int32_t>(RawToBin_byDataType(dataType, value))));
      break;
    case DT_FLOAT: case DT_FLOAT16:
      n = FormatC(text, sizeof text, "%f", static_cast<double>(FloatFromBits(value)));
      break;
    default: ReportIncorrectDataType(u"Num2Str_byDataType"); return 0;
  }
  if (capacity == 0) return 0;
  n = std::min<int>(n, static_cast<int>(capacity - 1));
  for (int i = 0; i < n; ++i) out[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
  out[n] = 0;
  return static_cast<uint32_t>(n);
}
