// Texts in device words: the byte orders against Python's struct, the rules of partial groups,
// write then read, and the drawable text by font.
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "engine/text/device_text.h"
#include "oracle.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Order {
  const char* name;
  size_t mirror;
  int (*compare)(const uint8_t*, std::span<const uint8_t>, size_t);
  void (*copy)(uint8_t*, std::span<const uint8_t>, size_t);
  void (*write)(uint8_t*, size_t);  // null: no writer of its own
};
const Order kOrders[] = {
    {"0x100", 1, CompareWordPairs, CopyBytes_SwapBytes, nullptr},
    {"0x800", 2, CmpBytes_SwapWords, CopyBytes_SwapWords, SwapWordsInPlace},
    {"0x900", 3, CmpBytes_Reverse4, CopyBytes_Reverse4, Reverse4InPlace},
};

Bytes Read(const Order& o, const Bytes& device, size_t n) {
  Bytes text(n, 0xEE);
  o.copy(text.data(), device, n);
  return text;
}

TEST(DeviceText, CasesOfTheSystem) {
  const Bytes text = Read(kOrders[0], {'B', 'A', 'D', 'C'}, 3);
  EXPECT_EQ(text, (Bytes{'A', 'B', 'C'}));
  EXPECT_EQ(CompareWordPairs(text.data(), Bytes{'B', 'A', 'D', 'C'}, 3), 0);
  EXPECT_EQ(CompareWordPairs(text.data(), Bytes{'B', 'A', 'D', 'X'}, 3), 1);
  EXPECT_EQ(Read(kOrders[1], {'C', 'D', 'A', 'B', 'g', 'h', 'i', 'j'}, 6), (Bytes{'A', 'B', 'C', 'D', 0, 0}));
  EXPECT_EQ(Read(kOrders[2], {'D', 'C', 'B', 'A'}, 4), (Bytes{'A', 'B', 'C', 'D'}));
  // Partial groups of 3: (D2, 0, D0) and (0, D2, D1); compares want those zeros in the text.
  EXPECT_EQ(Read(kOrders[1], {'x', 'y', 'z', 'w'}, 3), (Bytes{'z', 0, 'x'}));
  EXPECT_EQ(Read(kOrders[2], {'x', 'y', 'z', 'w'}, 3), (Bytes{0, 'z', 'y'}));
  EXPECT_EQ(CmpBytes_SwapWords(Bytes{'z', 0, 'x'}.data(), Bytes{'x', 'y', 'z', 'w'}, 3), 0);
  EXPECT_EQ(CmpBytes_SwapWords(Bytes{'z', 'y', 'x'}.data(), Bytes{'x', 'y', 'z', 'w'}, 3), 1);
  EXPECT_EQ(CmpBytes_Reverse4(Bytes{0, 'z', 'y'}.data(), Bytes{'x', 'y', 'z', 'w'}, 3), 0);
  // The other byte of an odd text's last word comes only from inside the device image.
  EXPECT_EQ(Read(kOrders[0], {'B', 'A', 'D'}, 3), (Bytes{'A', 'B', 0}));
  EXPECT_EQ(Read(kOrders[0], {'B', 'A'}, 5), (Bytes{'A', 'B', 0, 0, 0}));
  EXPECT_EQ(Read(kOrders[2], {}, 4), (Bytes{0, 0, 0, 0}));
}

// Full groups against struct: '<H' words read as '>H', halves swapped, '<I' read as '>I'.
TEST(DeviceText, FullGroupsAgreeWithPythonStruct) {
  std::mt19937 rng(135);
  std::vector<Bytes> images;
  std::vector<std::string> lines;
  for (size_t groups = 1; groups <= 8; ++groups) {
    for (int k = 0; k < 4; ++k) {
      Bytes image(4 * groups);
      std::ostringstream hex;
      for (uint8_t& b : image) {
        b = static_cast<uint8_t>(rng());
        hex << std::hex << (b >> 4) << (b & 15);
      }
      images.push_back(image);
      lines.push_back(hex.str());
    }
  }
  const std::vector<std::string> expected = RunStringsOracle("words", lines);
  ASSERT_EQ(expected.size(), images.size());
  for (size_t t = 0; t < images.size(); ++t) {
    std::istringstream in(expected[t]);
    std::string hex[3];
    in >> hex[0] >> hex[1] >> hex[2];
    const Bytes& image = images[t];
    for (int o = 0; o < 3; ++o) {
      SCOPED_TRACE(kOrders[o].name);
      const Bytes want = FromHex(hex[o]);
      EXPECT_EQ(Read(kOrders[o], image, image.size()), want);
      EXPECT_EQ(kOrders[o].compare(want.data(), image, image.size()), 0);
      Bytes other = want;
      other[rng() % other.size()] ^= 0x40;
      EXPECT_EQ(kOrders[o].compare(other.data(), image, image.size()), 1);
      if (kOrders[o].write) {
        // Writing is the same exchange: the text in device order is what struct gives.
        Bytes buffer = want;
        kOrders[o].write(buffer.data(), buffer.size());
        EXPECT_EQ(buffer, image);
      }
    }
  }
}

// What a writer puts in the device reads back as the text, except the bytes whose mirror lies
// past the text's end, which no device order can carry.
TEST(DeviceText, WrittenTextsReadBack) {
  std::mt19937 rng(900);
  for (const Order& o : kOrders) {
    if (!o.write) continue;
    SCOPED_TRACE(o.name);
    for (size_t n = 1; n <= 12; ++n) {
      Bytes text(n);
      for (uint8_t& b : text) b = static_cast<uint8_t>(1 + rng() % 255);
      Bytes device = text;
      device.resize(n + 4, 0xEE);  // the rest of the device words
      o.write(device.data(), n);
      Bytes expected = text;
      for (size_t i = 0; i < n; ++i)
        if ((i ^ o.mirror) >= n) expected[i] = 0;
      EXPECT_EQ(Read(o, device, n), expected) << n;
      EXPECT_EQ(o.compare(expected.data(), device, n), 0) << n;
      for (size_t i = n; i < device.size(); ++i) EXPECT_EQ(device[i], 0xEE) << "written past the text";
    }
  }
}

int NoGlyphPatterns() { return 0; }
int GlyphPatterns() { return 1; }

TEST(DeviceText, DrawableTextByFont) {
  CountedTextBuf<8> out;
  EXPECT_EQ(ByteTextToStrGQ(Bytes{0x41, 0x00, 0xE9}.data(), out, 3, 7), nullptr);
  EXPECT_EQ(out.view(), (std::u16string_view(u"A ?")));
  EXPECT_EQ(out.cells[4], 0);

  SetAsciiGlyphPatternQuery(NoGlyphPatterns);
  EXPECT_NE(ByteTextToStrGQ(Bytes{0xC0, 0xAD, 0x00}.data(), out, 3, 24), nullptr);
  EXPECT_EQ(out.view(), (std::u16string_view(u"\u0420\u040D ")));
  ByteTextToStrGQ(Bytes{0xA4, 0x00}.data(), out, 2, 23);
  EXPECT_EQ(out.view(), (std::u16string_view(u"\u20AC ")));
  EXPECT_EQ(ByteTextToStrGQ(Bytes{0xC0, 0x00}.data(), out, 2, 3), nullptr);  // no table: the byte
  EXPECT_EQ(out.view(), (std::u16string_view(u"\u00C0 ")));
  SetAsciiGlyphPatternQuery(GlyphPatterns);
  EXPECT_EQ(ByteTextToStrGQ(Bytes{0xC0, 0x00}.data(), out, 2, 24), nullptr);
  EXPECT_EQ(out.view(), (std::u16string_view(u"\u00C0 ")));
  SetAsciiGlyphPatternQuery(nullptr);

  // n codes always, cut to the room of the counted text.
  const Bytes ten(10, 'z');
  ByteTextToStrGQ(ten.data(), out, ten.size(), 7);
  EXPECT_EQ(out.count(), 8);
  EXPECT_EQ(out.cells[9], 0);
}

TEST(DeviceText, CopyWideStringTakesTheLowBytes) {
  CountedTextBuf<4> text;
  text.ref().Assign(u"AB\u20AC");
  uint8_t out[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  CopyWideString(out, text, 5);
  EXPECT_EQ(Bytes(out, out + 6), (Bytes{'A', 'B', 0xAC, 0, 0xEE, 0xEE}));
  std::fill(std::begin(out), std::end(out), 0xEE);
  CopyWideString(out, text, 2);
  EXPECT_EQ(Bytes(out, out + 3), (Bytes{'A', 'B', 0xEE}));
  // A count beyond the text's own room is not believed.
  text.cells[0] = 1000;
  std::fill(std::begin(out), std::end(out), 0xEE);
  CopyWideString(out, text, 6);
  EXPECT_EQ(Bytes(out, out + 6), (Bytes{'A', 'B', 0xAC, 0, 0, 0xEE}));
}

}  // namespace
