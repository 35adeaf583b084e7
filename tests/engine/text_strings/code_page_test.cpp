// Code pages against Python's codecs: every UTF-16 unit and every byte.
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "engine/text/code_page.h"
#include "engine/text/str_util.h"
#include "oracle.h"

namespace {

struct Codec {
  std::vector<char16_t> decode;        // 256 units
  std::map<char16_t, uint8_t> encode;  // every unit the codec encodes
};

const std::map<std::string, Codec>& Codecs() {
  static const std::map<std::string, Codec> codecs = [] {
    std::map<std::string, Codec> result;
    for (const std::string& line : RunStringsOracle("codepages", {})) {
      std::istringstream in(line);
      std::string kind, name, item;
      in >> kind >> name;
      Codec& c = result[name];
      while (in >> item) {
        if (kind == "decode") {
          c.decode.push_back(static_cast<char16_t>(std::stoul(item, nullptr, 16)));
        } else {
          c.encode[static_cast<char16_t>(std::stoul(item.substr(0, 4), nullptr, 16))] =
              static_cast<uint8_t>(std::stoul(item.substr(5), nullptr, 16));
        }
      }
    }
    return result;
  }();
  return codecs;
}

struct Page {
  const char* codec;
  uint8_t (*toByte)(char16_t);
  bool (*canEncode)(char16_t);
  int fontId;                      // font table checked against the codec, or -1
  char16_t (*toUnit)(uint8_t);     // the byte converter of its own, or null
};

char16_t ViaFontTable24(uint8_t b) { return GetFontCharTable(24)[b]; }
char16_t ViaFontTable29(uint8_t b) { return GetFontCharTable(29)[b]; }

const Page kPages[] = {
    {"iso8859_15", Ucs2ToLatin9Char, CanEncodeLatin9, 23, Latin9ToUcs2Char},
    {"iso8859_5", Ucs2ToIso8859_5Char, CanEncodeIso8859_5, 24, ViaFontTable24},
    {"iso8859_9", Ucs2ToLatin5Char, CanEncodeLatin5, 29, ViaFontTable29},
    {"iso8859_2", Ucs2ToTableCodePageChar, CanEncodeTableCodePage, 33, TableCodePageToUcs2Char},
    {"cp1256", Ucs2ToCp1256Char, CanEncodeCp1256, -1, Cp1256ToUcs2Char},
};

// What a font shows for a byte: the codec's unit, except a blank for 0 and, in the
// Cyrillic font, U+040D for 0xAD.
char16_t FontUnit(const Codec& c, int fontId, unsigned b) {
  if (b == 0) return u' ';
  if (fontId == 24 && b == 0xAD) return 0x040D;
  return c.decode[b];
}

TEST(CodePages, EveryUnitAndEveryByteAgreeWithPython) {
  const auto& codecs = Codecs();
  ASSERT_EQ(codecs.size(), 5u);
  for (const Page& page : kPages) {
    SCOPED_TRACE(page.codec);
    const Codec& c = codecs.at(page.codec);
    ASSERT_EQ(c.decode.size(), 256u);
    int wrong = 0;
    for (unsigned u = 0; u < 0x10000 && wrong < 5; ++u) {
      const char16_t unit = static_cast<char16_t>(u);
      const auto it = c.encode.find(unit);
      const bool encodes = it != c.encode.end();
      if (page.canEncode(unit) != encodes) {
        ADD_FAILURE() << "CanEncode U+" << std::hex << u << " is " << !encodes;
        ++wrong;
      } else if (encodes && page.toByte(unit) != it->second) {
        ADD_FAILURE() << "U+" << std::hex << u << " gives " << int(page.toByte(unit)) << ", not " << int(it->second);
        ++wrong;
      }
    }
    for (unsigned b = 0; b < 256; ++b) {
      const char16_t font = page.fontId >= 0 ? FontUnit(c, page.fontId, b) : c.decode[b];
      if (page.fontId >= 0) {
        EXPECT_EQ(GetFontCharTable(page.fontId)[b], font) << "font byte " << b;
      }
      // Latin-9 and Windows-1256 have byte converters of their own that follow the codec.
      const char16_t own = page.fontId == 23 || page.fontId < 0 ? c.decode[b] : font;
      EXPECT_EQ(page.toUnit(static_cast<uint8_t>(b)), own) << "byte " << b;
    }
  }
}

TEST(CodePages, RulesOfTheConverters) {
  EXPECT_EQ(Ucs2ToIso8859_5Char(0x0416), 0xB6);
  EXPECT_EQ(Ucs2ToIso8859_5Char(0x00E9), '?');
  EXPECT_FALSE(CanEncodeIso8859_5(0x040D));
  EXPECT_EQ(Ucs2ToLatin5Char(0x0130), 0xDD);
  EXPECT_EQ(Ucs2ToLatin5Char(0x0150), '?');
  EXPECT_EQ(Ucs2ToLatin9Char(0x20AC), 0xA4);
  EXPECT_FALSE(CanEncodeLatin9(0x00A4));
  EXPECT_EQ(Ucs2ToLatin9Char(0x0416), 0x16);  // no code: the low byte, callers test first
  EXPECT_EQ(Ucs2ToTableCodePageChar(0x0141), 0xA3);
  EXPECT_EQ(Ucs2ToTableCodePageChar(0x00C4), 0xC4);
  EXPECT_EQ(Ucs2ToTableCodePageChar(0x20AC), '?');
  EXPECT_EQ(Ucs2ToCp1256Char(0x0627), 0xC7);
  EXPECT_EQ(Ucs2ToAsciiChar(u'A'), 'A');
  EXPECT_EQ(Ucs2ToAsciiChar(0x80), '?');
  EXPECT_EQ(Ucs2ToAsciiChar(0x20AC), '?');
  Ucs2ToCharFunc installed = Ucs2ToCharPassThru;
  EXPECT_EQ(installed(0x20AC), 0x20AC);
  EXPECT_EQ(GetFontCharTable(24)[0xB0], 0x0410);
  EXPECT_EQ(GetFontCharTable(25), nullptr);
  EXPECT_EQ(GetFontCharTable(7), nullptr);
}

}  // namespace
