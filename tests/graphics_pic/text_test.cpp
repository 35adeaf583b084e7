// Text: the built-in fonts, glyph-pattern measurement, translation and drawing, and a golden
// picture of every font.
#include <cstring>
#include <fstream>
#include <functional>

#include "engine/text/builtin_fonts.h"
#include "graphics/gq_pic.h"
#include "graphics/gq_text.h"
#include "kq3_glyphs.h"
#include "kq3_json.h"
#include "nlohmann/json.hpp"
#include "pic_fixture.h"
#include "support/frame_hash.h"
#include "support/file_read.h"
#include "support/python_output.h"

namespace pictest {
namespace {

constexpr uint16_t kFg = 0xFFFF, kBg = 0x001F, kSentinel = 0x4208;

std::vector<uint16_t> Str(std::initializer_list<uint16_t> codes) {
  std::vector<uint16_t> s{uint16_t(codes.size())};
  s.insert(s.end(), codes);
  return s;
}

std::vector<uint16_t> Str(const char* text) {
  std::vector<uint16_t> s{uint16_t(std::strlen(text))};
  for (const char* p = text; *p; ++p) s.push_back(uint8_t(*p));
  return s;
}

// Hand-made pattern tables: pattern i has the advance, height and overlap given, with a
// frame of ink (so that its 1-bits and 0-bits are both there).
struct Patterns {
  std::vector<int32_t> table;
  std::vector<uint8_t> pool;
  std::vector<uint8_t> pages;
  std::vector<uint16_t> index;
  SetUp4DisplayingText setup{};

  void Add(uint16_t width, uint16_t height, uint8_t overlap) {
    const size_t rowBytes = (width + 15) / 16 * 2;
    std::vector<uint8_t> rows(rowBytes * height, 0);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (y == 0 || x == 0 || y == height - 1 || x == width - 1) rows[y * rowBytes + x / 8] |= 0x80 >> (x % 8);
    table.push_back(int32_t(pool.size()));
    const std::vector<uint8_t> pic = Pic(width, height, rows, overlap);
    pool.insert(pool.end(), pic.begin(), pic.end());
  }
  void Install(bool ascii = true) {
    setup = SetUp4DisplayingText{table.data(), pool.data(), pages.data(), index.data(), ascii ? 1u : 0u, 0,
                                 table.size(), pool.size(), pages.size() / 4, index.size()};
    gqSetTtPtrn(&setup);
  }
};

class GqText : public GqPic {
 protected:
  void SetUp() override {
    GqPic::SetUp();
    data_.glyphs0 = kBuiltinFont6x8;
    data_.glyphs1 = kBuiltinFont8x12;
    data_.glyphs2 = kBuiltinFont12x16;
    data_.glyphWidths = kBuiltinFontWidths;
    data_.glyphHeights = kBuiltinFontHeights;
    gqInitGlib(&data_);
    FillSurfaceRaw(gq.back, Native(kSentinel));
    gqSetDrawingMode(1);
    gqSetColor(kFg);
    gqSetBkColor(kBg);
  }
  void TearDown() override {
    gqSetTtPtrn(nullptr);
    gqSetPtrnIndxTblOffset(0);
    gqSetTextStyle(0, 0);
    GqPic::TearDown();
  }
  std::vector<uint32_t> Finish() {
    gqResetDrawingMode();
    EXPECT_EQ(TakeBoxes(), "");
    return ReadRaw(gq.back);
  }
  // 1 when built-in glyph `code` of `style` has ink at (gx, gy) of its cell.
  static bool Ink(int style, uint16_t code, int gx, int gy) {
    const uint8_t* tables[3] = {kBuiltinFont6x8, kBuiltinFont8x12, kBuiltinFont12x16};
    const int bytes[3] = {8, 12, 32}, rowBytes[3] = {1, 1, 2};
    const uint8_t* row = tables[style] + code * bytes[style] + gy * rowBytes[style];
    return gx < 8 * rowBytes[style] && (row[gx / 8] & (0x80 >> (gx % 8)));
  }
  void ExpectPixels(const std::vector<uint32_t>& px, const std::function<uint16_t(int, int)>& want) {
    int wrong = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        if (px[size_t(y) * W + x] != Native(want(x, y)) && ++wrong < 5)
          ADD_FAILURE() << "pixel " << x << "," << y << " holds " << std::hex << px[size_t(y) * W + x];
    EXPECT_EQ(wrong, 0);
  }
};

INSTANTIATE_TEST_SUITE_P(Modes, GqText, ::testing::Values(16, 32), ModeName);

// Style 1, spacing 2, three characters: 10 pixels per character and an opaque box 31 x 13.
TEST_P(GqText, HorizontalBuiltInTextAdvancesAndClearsItsBox) {
  gqSetTextStyle(1, 0);
  const std::vector<uint16_t> s = Str("A#g");
  gqDrawText_H(5, 7, s.data(), 2);
  ExpectPixels(Finish(), [&](int x, int y) {
    if (x < 5 || x > 35 || y < 7 || y > 19) return kSentinel;
    const int i = (x - 5) / 10, gx = (x - 5) % 10, gy = y - 7;
    return i < 3 && gy < 12 && Ink(1, s[1 + i], gx, gy) ? kFg : kBg;
  });
}

// Opaque vertical text fills its box with the background and keeps its glyphs; transparent
// text touches only the glyphs' ink.
TEST_P(GqText, VerticalBuiltInTextOpaqueAndTransparent) {
  const std::vector<uint16_t> s = Str("Hi");
  gqSetTextStyle(0, 0);
  gqDrawText_V(3, 2, s.data());
  gqSetTextStyle(2, 1);
  gqDrawText_V(40, 2, s.data());
  ExpectPixels(Finish(), [&](int x, int y) {
    if (x >= 3 && x <= 9 && y >= 2 && y <= 18) {
      const int i = (y - 2) / 8;
      return i < 2 && Ink(0, s[1 + i], x - 3, (y - 2) % 8) ? kFg : kBg;
    }
    if (x >= 40 && x < 52 && y >= 2 && y < 34) return Ink(2, s[1 + (y - 2) / 16], x - 40, (y - 2) % 16) ? kFg : kSentinel;
    return kSentinel;
  });
}

// Codes past the table and styles outside 0..2 draw no glyphs.
TEST_P(GqText, BuiltInTextOutsideItsTablesDrawsNothing) {
  gqSetTextStyle(0, 1);
  const std::vector<uint16_t> s = Str({uint16_t(GQ_BUILTIN_GLYPHS), 0xFFFE});
  gqDrawText_H(0, 0, s.data(), 0);
  gqSetTextStyle(3, 0);
  gqDrawText_H(0, 20, Str("A").data(), 0);
  gqDrawText_V(0, 20, Str("A").data());
  ExpectPixels(Finish(), [](int, int) { return kSentinel; });
}

TEST_P(GqText, GlyphPatternMeasurement) {
  Patterns p;
  p.Add(10, 5, 0);   // 0
  p.Add(12, 5, 0);   // 1
  p.Add(8, 5, 2);    // 2
  p.Add(7, 5, 0);    // 3: its offset is negative (set below)
  p.Add(9, 5, 0);    // 4: its rows run past the pool's end (cut below)
  p.pool.resize(p.pool.size() - 1);
  p.table[3] = -8;
  p.Install();
  struct Case {
    std::vector<uint16_t> str;
    int32_t width;
  } cases[] = {
      {Str({}), 0},
      {Str({0, 1, 2}), 26},  // 30 less 2 x the last pattern's overlap
      {Str({0, 1}), 22},
      {Str({2, 2}), 14},
      {Str({0, 3}), 10},  // patterns outside the pool measure 0
      {Str({4}), 0},
      {Str({5, 99, GQ_NO_PATTERN}), 0},  // indexes past the pattern table
      {{STR_GQ_WIDE, 0, 0, 0}, 0},       // the wide form needs a system font: 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.str));
    EXPECT_EQ(gqCalTtStrLen(c.str.data()), c.width);
  }
  EXPECT_EQ(gqCalTtStrLen4AsciiStr(8, Str({0}).data()), 0);
  EXPECT_EQ(gqGetTtPtrnTbl(), p.table.data());
  EXPECT_EQ(gqGetTtPtrnPool(), p.pool.data());
  Finish();
}

TEST_P(GqText, CodesBecomePatternIndexesThroughTheCodePage) {
  Patterns p;
  p.Add(4, 4, 0);
  p.pages.assign(10 * 4, 0);
  p.pages[9 * 4 + 2] = 64;  // page 9 starts at entry 64
  for (int c = 0; c < 128; ++c) p.index.push_back(uint16_t(c % 3));
  p.index[65] = 7;
  struct Case {
    bool ascii;
    int32_t page, font;
    std::vector<uint16_t> in, out;
  } cases[] = {
      {false, 0, 8, Str({65, 66}), Str({65, 66})},  // patterns not used: unchanged
      {true, 0, 8, Str({65, 66, 200}), Str({7, 0, GQ_NO_PATTERN})},  // 200: past the index table
      {true, 1, 8, Str({1, 2}), Str({7, 66 % 3})},                   // page 1 + font 8 = record 9
      {true, 0, 10, Str({1}), Str({GQ_NO_PATTERN})},                 // no record 10
      {true, -9, 8, Str({1}), Str({GQ_NO_PATTERN})},
      {true, 0, 8, {STR_GQ_WIDE, 65, 66}, {STR_GQ_WIDE, 65, 66}},    // wide form: unchanged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    p.Install(c.ascii);
    EXPECT_EQ(gqIsUsingPtrn4AsciiStr(), c.ascii ? 1 : 0);
    gqSetPtrnIndxTblOffset(c.page);
    std::vector<uint16_t> s = c.in;
    gqCode2PtrnIndx(c.font, s.data());
    EXPECT_EQ(s, c.out);
  }
  Finish();
}

// Overlap 0 on the first pattern: no background box even in opaque mode; each pattern's 0-bits
// paint the background. A non-zero overlap fills the box first and draws the glyphs
// transparent, each moved back by its overlap.
TEST_P(GqText, GlyphPatternTextWithAndWithoutOverlap) {
  Patterns p;
  p.Add(6, 4, 0);  // 0
  p.Add(5, 7, 0);  // 1
  p.Add(6, 4, 2);  // 2
  p.Install();
  gqDrawTtText_H(2, 2, Str({0, 1, GQ_NO_PATTERN, 0}).data(), 1, 0);
  gqDrawTtText_H(2, 20, Str({2, 2, 2}).data(), 1, 0);
  gqDrawTtText_V(60, 2, Str({0, 1}).data(), 1);
  auto frame = [](int x, int y, int l, int t, int w, int h) {
    return x == l || y == t || x == l + w - 1 || y == t + h - 1;
  };
  ExpectPixels(Finish(), [&](int x, int y) {
    // Row 1: 0 at x 2, 1 at x 9, the unknown index takes no room, 0 again at x 15.
    if (y >= 2 && y < 6 && x >= 2 && x < 8) return frame(x, y, 2, 2, 6, 4) ? kFg : kBg;
    if (y >= 2 && y < 9 && x >= 9 && x < 14) return frame(x, y, 9, 2, 5, 7) ? kFg : kBg;
    if (y >= 2 && y < 6 && x >= 15 && x < 21) return frame(x, y, 15, 2, 6, 4) ? kFg : kBg;
    // Row 2: glyphs at 2, 7, 12 (advance 6 + spacing 1 - overlap 2); the box spans
    // 14 (measured) + 3 (spacing) pixels, as tall as the first pattern.
    if (y >= 20 && y < 24 && x >= 2 && x < 19) {
      for (int l : {2, 7, 12})
        if (x >= l && x < l + 6 && frame(x, y, l, 20, 6, 4)) return kFg;
      return kBg;
    }
    // Vertical, transparent: only the frames.
    if (x >= 60 && x < 66 && y >= 2 && y < 6) return frame(x, y, 60, 2, 6, 4) ? kFg : kSentinel;
    if (x >= 60 && x < 65 && y >= 6 && y < 13) return frame(x, y, 60, 6, 5, 7) ? kFg : kSentinel;
    return kSentinel;
  });
}

uint32_t Word(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// A project described in JSON carries the built-in fonts and rendered glyph patterns where
// the engine finds them (body words 8-14); drawn from the image they give the same picture as
// the tables they were made from. The engine bounds each table by the image's end.
TEST_P(GqText, ProjectCarriesTheTextTablesTheLibraryDraws) {
  const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!std::filesystem::exists(font)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  const nlohmann::json description = {
      {"builtinFonts", true},
      {"glyphFonts", {{{"id", 8}, {"font", font}, {"size", 14}, {"range", {32, 126}}}}}};
  kq3w::Layout lay;
  const std::vector<uint8_t> image = kq3w::BuildProject(kq3w::ProjectFromJson(description), &lay);
  const uint8_t* body = image.data() + lay.body;
  const uint8_t* end = image.data() + image.size();
  auto at = [&](uint32_t word) { return body + Word(body + 4 * word); };
  ASSERT_EQ(std::memcmp(at(8), kBuiltinFont6x8, sizeof kBuiltinFont6x8), 0);
  ASSERT_EQ(std::memcmp(at(9), kBuiltinFont8x12, sizeof kBuiltinFont8x12), 0);
  ASSERT_EQ(std::memcmp(at(10), kBuiltinFont12x16, sizeof kBuiltinFont12x16), 0);
  // The copy is 4-byte aligned like the engine's loaded image; the tables' sizes come from
  // how far each lies from the image's end.
  std::vector<uint32_t> aligned((image.size() + 3) / 4);
  std::memcpy(aligned.data(), image.data(), image.size());
  auto in = [&](uint32_t word) { return reinterpret_cast<const uint8_t*>(aligned.data()) + (at(word) - image.data()); };
  const SetUp4DisplayingText fromImage{reinterpret_cast<const int32_t*>(in(11)), in(12), in(13),
                                       reinterpret_cast<const uint16_t*>(in(14)), 1, 0,
                                       size_t(end - at(11)) / 4, size_t(end - at(12)),
                                       size_t(end - at(13)) / 4, size_t(end - at(14)) / 2};
  const kq3w::GlyphTables t = kq3w::RenderGlyphPatterns({{8, font, 14, u"", 0}});
  EXPECT_EQ(t.patternCount(), 0u);
  std::u16string ascii;
  for (char16_t c = 32; c < 127; ++c) ascii += c;
  const kq3w::GlyphTables direct = kq3w::RenderGlyphPatterns({{8, font, 14, ascii, 0}});
  const SetUp4DisplayingText fromTables{reinterpret_cast<const int32_t*>(direct.patterns.data()), direct.pool.data(),
                                        direct.pages.data(), reinterpret_cast<const uint16_t*>(direct.index.data()),
                                        1, 0, direct.patternCount(), direct.pool.size(), direct.pageCount(),
                                        direct.indexCount()};
  std::vector<uint32_t> pictures[2];
  gqResetDrawingMode();
  for (int k = 0; k < 2; ++k) {
    gqSetTtPtrn(k == 0 ? &fromImage : &fromTables);
    FillSurfaceRaw(gq.back, 0);
    gqSetDrawingMode(1);
    std::vector<uint16_t> s = Str("Pump 7 on");
    gqCode2PtrnIndx(8, s.data());
    EXPECT_GT(gqCalTtStrLen(s.data()), 40);
    gqDrawTtText_H(2, 2, s.data(), 0, 1);
    pictures[k] = Finish();
  }
  EXPECT_EQ(pictures[0], pictures[1]);
  int ink = 0;
  for (uint32_t p : pictures[0]) ink += p != 0;
  EXPECT_GT(ink, 60);
}

// Every font on one picture: a line of each built-in font, and glyph-pattern text rendered
// by the project writer from DejaVu Sans. Checked once by eye (golden/text_*.png), then by
// a hash of the pixels; GFX_UPDATE_GOLDEN=1 writes the pictures and prints the hashes.
TEST_P(GqText, GoldenLines) {
  const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!std::filesystem::exists(font)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  std::u16string ascii;
  for (char16_t c = 0x20; c < 0x7F; ++c) ascii += c;
  const kq3w::GlyphTables t = kq3w::RenderGlyphPatterns({{8, font, 13, ascii, 0}, {9, font, 11, ascii, 1}});
  SetUp4DisplayingText setup{reinterpret_cast<const int32_t*>(t.patterns.data()), t.pool.data(), t.pages.data(),
                             reinterpret_cast<const uint16_t*>(t.index.data()), 1, 0, t.patternCount(),
                             t.pool.size(), t.pageCount(), t.indexCount()};
  gqSetTtPtrn(&setup);

  gqSetBkColor(0x0000);
  gqClearRectangle(0, 0, W - 1, H - 1, 0x0000);
  gqSetColor(0xFFE0);
  const char* lines[3] = {"Tavrel 6x8 g&@", "Panel 0.5%", "Ok 12"};
  for (int style = 0; style < 3; ++style) {
    gqSetTextStyle(style, 1);
    gqDrawText_H(1, 1 + 9 * style + (style == 2 ? 4 : 0), Str(lines[style]).data(), 0);
  }
  gqSetColor(0xFFFF);
  gqSetBkColor(0x001F);
  std::vector<uint16_t> line = Str("Motor 42 rpm");
  gqCode2PtrnIndx(8, line.data());
  gqDrawTtText_H(1, 42, line.data(), 0, 0);
  std::vector<uint16_t> tight = Str("Valve");
  gqCode2PtrnIndx(9, tight.data());
  gqSetColor(0x07E0);
  gqDrawTtText_H(62, 25, tight.data(), 0, 0);
  const std::vector<uint32_t> raw = Finish();

  plat::Frame frame;
  frame.width = W;
  frame.height = H;
  for (uint32_t p : raw) frame.pixels.push_back(Is16() ? plat::Rgb565ToRgb888(uint16_t(p)) : p & 0xFFFFFF);
  const std::string hex = tsupport::FrameHashHex(frame);
  const std::string name = "text_" + ModeName({GetParam(), 0});
  if (getenv("GFX_UPDATE_GOLDEN")) {
    ASSERT_TRUE(plat::SavePng(frame, std::string(GFX_PIC_GOLDEN_DIR) + "/" + name + ".png"));
    printf("%s %s\n", name.c_str(), hex.c_str());
    return;
  }
  const std::string want = tsupport::GoldenHash(GFX_PIC_GOLDEN_DIR "/hashes.txt", name);
  if (want != hex) plat::SavePng(frame, (std::filesystem::path(root_.path()) / (name + ".png")).string());
  EXPECT_EQ(hex, want) << "compare with " << GFX_PIC_GOLDEN_DIR << "/" << name << ".png";
}

}  // namespace
}  // namespace pictest

namespace pictest {
namespace {


// The committed tables are exactly what the generator makes from the hand-drawn art and from
// the Debian package's Unifont, so they can be made again and checked.
TEST(BuiltinFonts, TablesAreTheGeneratorsOutput) {
  const char* source = TAVREL_SOURCE_DIR;
  const std::string hex = "/usr/share/unifont/unifont.hex";
  if (!std::filesystem::exists(hex)) GTEST_SKIP() << "the unifont package is not installed";
  const auto out = std::filesystem::temp_directory_path() / ("builtin_fonts_" + std::to_string(getpid()) + ".h");
  ASSERT_EQ(tsupport::RunPythonOutput({std::string(source) + "/scripts/gen_builtin_fonts.py", hex, out.string()}).status, 0);
  EXPECT_EQ(tsupport::ReadFileText(out), tsupport::ReadFileText(std::filesystem::path(source) / "engine/text/builtin_fonts.h"));
  std::filesystem::remove(out);
  // Every printable ASCII glyph of every font has ink; the space and the control codes none.
  const uint8_t* tables[3] = {kBuiltinFont6x8, kBuiltinFont8x12, kBuiltinFont12x16};
  const size_t bytes[3] = {8, 12, 32};
  for (int f = 0; f < 3; ++f)
    for (int c = 0; c < 128; ++c) {
      int ink = 0;
      for (size_t k = 0; k < bytes[f]; ++k) ink += tables[f][c * bytes[f] + k] != 0;
      EXPECT_EQ(ink != 0, c > 0x20 && c < 0x7F) << "font " << f << " code " << c;
    }
}

}  // namespace
}  // namespace pictest
