// Where the aligned-text and string-table helpers put their texts, read from the positions
// that a recording shim over the graphics entries receives (the shim measures and translates
// with the real library).
#include <gtest/gtest.h>

#include "engine/text/aligned_text.h"
#include "engine/text/labels.h"
#include "text_env.h"

namespace texttest {
namespace {

constexpr int32_t OX = 100, OY = 50;

class TextPlacement : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kFont)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    InstallShim();
    SetOrigin(OX, OY);
    p_.RenderPatterns();
    kq3w::StringTableDesc& st = p_.libs.strings;
    st.languages.resize(2);
    st.languages[0] = {{0, 0, {{5, 6, u"Pump"}}},
                       {0, 10, {{3, 0, u"a"}, {3, 0, u"b"}, {3, 0, u"c"}, {3, 0, u"d"}}},
                       {1, 0, {{1, 2, u"AB"}}},
                       {0, 0, {{0, 0, u"WWWWWWWWWWWW"}}}};
    st.languages[1] = {{0, 0, {{7, 8, u"Насос"}}}};
    p_.libs.labels = {{}, {0x1234, 0x00FF, 0, 3, 1, 0x0F0F}, {0x4444, 0x5555, 1, 1, 2, 0}, {0x1234, 0, 1, 0, 3, 0}};
    p_.libs.objLabels = {{}, {0x1111, 0x2222, 2, 1, 2, {10, 20, 60, 40}, 0x3333}};
    p_.Load(2);
  }
  void TearDown() override {
    SetOrigin(0, 0);
    p_.Unload();
  }
  int32_t Width(std::u16string_view s) const { return gqCalTtStrLen(p_.Patterns(s).data()); }
  // The x and y of every drawn pattern text, in order.
  static std::vector<std::pair<intptr_t, intptr_t>> TtPoints(const char* name = "drawTt") {
    std::vector<std::pair<intptr_t, intptr_t>> out;
    for (const Call& c : Named(name)) out.emplace_back(c.a[0], c.a[1]);
    return out;
  }
  TextProject p_;
};

// The four placements, rounding toward zero, codes outside them, and the bitmap widths.
TEST_F(TextPlacement, AlignedTextInARectangle) {
  struct Case {
    uint32_t font;
    uint16_t count;
    uint8_t align;
    int32_t left, right, boxWidth;
    int32_t x, result;
  } cases[] = {
      {1, 5, ALIGN_CENTRE, 10, 109, 100, 40, 70},  // w 40
      {1, 5, ALIGN_CENTRE, 10, 42, 33, 7, 37},     // W - w = -7: left - 3
      {0, 4, ALIGN_RIGHT, 10, 60, 999, 34, 48},    // right - w - 2 whatever W says
      {2, 3, ALIGN_LEFT, 10, 60, 51, 12, 38},
      {5, 2, 9, 10, 60, 51, 12, 34},               // an unknown code acts as left
      {6, 3, ALIGN_LEFT, 10, 60, 51, 12, 2},       // font 6 measures 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "font " << c.font << " align " << int(c.align));
    Calls().clear();
    std::vector<uint16_t> text(1 + c.count, u'8');
    text[0] = c.count;
    const int32_t rect[4] = {c.left, 7, c.right, 30};
    EXPECT_EQ(DrawTextInRect(text.data(), rect, c.font, 0x1234, c.align, c.boxWidth, 0, 0x4321), c.result);
    EXPECT_EQ(Named("drawText"), (std::vector<Call>{{"drawText", {OX + c.x, OY + 7, c.count, 0}}}));
    EXPECT_EQ(Named("style"), (std::vector<Call>{{"style", {c.font, 0}}}));
    EXPECT_EQ(Named("bk"), (std::vector<Call>{{"bk", {0x4321}}}));
  }
  EXPECT_EQ(PlaceText(ALIGN_ON_POINT, 100, 0, 0, 41), 80);
  EXPECT_EQ(PlaceText(ALIGN_ON_POINT, 100, 0, 0, -41), 120);
  // Spaced: (8 + 2) x 3 - 2 = 28 wide, right-aligned.
  Calls().clear();
  std::vector<uint16_t> three = Codes(u"123");
  const int32_t rect[4] = {0, 0, 99, 9};
  DrawTextInRectSpaced(three.data(), 1, 0, ALIGN_RIGHT, rect, 100, 1, 0, 2);
  EXPECT_EQ(Named("drawText"), (std::vector<Call>{{"drawText", {OX + 99 - 28 - 2, OY, 3, 2}}}));
  // Without glyph patterns for 8-bit texts the system-font entries draw pattern fonts (the
  // rectangle offset by the origin first); a wide-form text in a bitmap font is no text.
  UsingPatterns() = 0;
  Calls().clear();
  std::vector<uint16_t> sys = Codes(u"Pump");
  EXPECT_EQ(DrawTextInRect(sys.data(), rect, 9, 0, ALIGN_RIGHT, 100, 1, 0), 99 - 904 - 2 + 904);
  EXPECT_EQ(Named("drawWin"), (std::vector<Call>{{"drawWin", {OX + 99 - 904 - 2, OY, 4, 0, 1, 9}}}));
  EXPECT_EQ(MeasureTextWidth(sys.data(), 9), 904);
  EXPECT_EQ(sys, Codes(u"Pump")) << "the system-font path does not translate";
  Calls().clear();
  uint16_t wide[2] = {STR_GQ_WIDE, 0};
  EXPECT_EQ(DrawTextInRect(wide, rect, 1, 0, ALIGN_LEFT, 100, 1, 0), 0);
  EXPECT_EQ(DrawTextAt(0, 0, wide, 2, 0), 0);
  EXPECT_EQ(DrawCalls(), 0u);
  UsingPatterns() = 1;
  // An empty text draws nothing and answers 0.
  Calls().clear();
  uint16_t empty[1] = {0};
  EXPECT_EQ(DrawTextInRect(empty, rect, 8, 0, 0, 100, 0, 0), 0);
  EXPECT_EQ(DrawCalls(), 0u);
}

// A pattern font translates the codes it draws, in place; measuring works on a copy.
TEST_F(TextPlacement, PatternFontTextIsTranslatedWhenDrawnOnly) {
  std::vector<uint16_t> text = Codes(u"Pump");
  const std::vector<uint16_t> codes = text;
  const int32_t w = Width(u"Pump");
  EXPECT_EQ(MeasureTextWidth(text.data(), 8), w);
  EXPECT_EQ(text, codes);
  const int32_t rect[4] = {20, 3, 220, 20};
  EXPECT_EQ(DrawTextInRect(text.data(), rect, 8, 0, ALIGN_CENTRE, 201, 1, 0), (201 - w) / 2 + w);
  EXPECT_EQ(text, p_.Patterns(u"Pump"));
  EXPECT_EQ(TtPoints(), (std::vector<std::pair<intptr_t, intptr_t>>{{OX + 20 + (201 - w) / 2, OY + 3}}));
  // Right end at a point.
  Calls().clear();
  std::vector<uint16_t> again = Codes(u"Pump");
  EXPECT_EQ(DrawTextRightAt(300, 9, again.data(), 8, 0x0F00), w);
  EXPECT_EQ(TtPoints(), (std::vector<std::pair<intptr_t, intptr_t>>{{OX + 300 - w, OY + 9}}));
}

// Project glyph fonts: three glyphs 10 wide that pull the next one back by 2.
TEST_F(TextPlacement, GlyphRunsMeasureWithTheirOverlapAndSpacing) {
  std::vector<uint8_t> glyphs;
  for (int g = 0; g < 3; ++g) {
    const std::vector<uint8_t> pic = kq3w::BwPicture(10, 4, std::vector<uint8_t>(8, 0xFF));
    glyphs.insert(glyphs.end(), pic.begin(), pic.end());
    glyphs[glyphs.size() - pic.size() + 1] = 2;  // overlap
  }
  const uint16_t index16[3] = {0, 1, 2};
  const uint32_t index32[3] = {0, 16, 32};
  const FontRec fonts[2] = {{reinterpret_cast<const uint8_t*>(index16), glyphs.data(), 200, 16, 6, glyphs.size()},
                            {reinterpret_cast<const uint8_t*>(index32), glyphs.data(), 200, 0, 12, glyphs.size()}};
  SetFontTable(fonts, 2);
  struct Case {
    uint32_t font;
    std::vector<uint16_t> codes;
    int32_t spacing, width;
    size_t drawn;
  } cases[] = {
      {0, {200, 201, 202}, 1, 3 * 8 + 2 + 2, 3},
      {1, {200, 201, 202}, 1, 28, 3},
      {0, {200, 0, 201}, 1, 8 + 2 + 2, 1},   // a 0 ends the run; the spacing counts all three
      {0, {150, 202}, 0, 8 + 10, 2},         // below the first code: the first glyph
      {0, {203}, 0, 0, 0},                   // past the index: no run at all
      {0, {200, 203, 201}, 1, 8 + 2 + 2, 1}, // a code without a glyph ends the run as a 0 does
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.codes));
    const uint8_t* list[MAX_GLYPH_RUN];
    EXPECT_EQ(MeasureGlyphRun(c.font, 0, int32_t(c.codes.size()), c.codes.data(), list, c.spacing), c.width);
    Calls().clear();
    DrawGlyphRun(5, 6, int32_t(c.codes.size()), c.codes.data(), c.font, 0, 0x1234);
    const std::vector<Call> drawn = Named("drawBw");
    ASSERT_EQ(drawn.size(), c.drawn);
    for (size_t i = 0; i < drawn.size(); ++i) EXPECT_EQ(drawn[i].a[0], 5 + 8 * intptr_t(i));
  }
  // Aligned, opaque: the background box spans the measured width and the first glyph's height.
  Calls().clear();
  std::vector<uint16_t> text{3, 200, 201, 202};
  const int32_t rect[4] = {10, 20, 109, 40};
  DrawGlyphRunAligned(text.data(), 0, 0, 0x1234, ALIGN_CENTRE, rect, 100, 0, 0x00FF, 1);
  const int32_t x = OX + 10 + (100 - 28) / 2;
  EXPECT_EQ(Named("clear"), (std::vector<Call>{{"clear", {x, OY + 20, x + 27, OY + 23, 0x00FF}}}));
  EXPECT_EQ(Named("drawBw").front().a[0], x);
  EXPECT_EQ(Named("drawBw").back().a[0], x + 2 * 9);
  // Runs of 0 or more than 2048 glyphs do nothing.
  std::vector<uint16_t> tooLong(1 + MAX_GLYPH_RUN + 1, 200);
  tooLong[0] = MAX_GLYPH_RUN + 1;
  EXPECT_EQ(MeasureTextWithFont(tooLong.data(), 0, 0, 0), 0);
  SetFontTable(nullptr, 0);
}

// String-table texts: the current language, centring toward zero, right ends, alignment
// codes, stacked lines, vertical entries and the object label's box.
TEST_F(TextPlacement, StringTableTextsArePlacedByTheirOperation) {
  const int32_t pump = Width(u"Pump"), nasos = Width(u"Насос"), wide = Width(u"WWWWWWWWWWWW");
  ASSERT_GT(wide, 40);
  using Points = std::vector<std::pair<intptr_t, intptr_t>>;
  EXPECT_EQ(DrawStrTblTextW(10, 11, 1, 0x1234), pump);
  EXPECT_EQ(TtPoints(), (Points{{OX + 10, OY + 11}}));
  Calls().clear();
  WriteSysWord(317, 1);
  EXPECT_EQ(DrawStrTblTextRight(200, 11, 1, 0x1234), nasos);
  EXPECT_EQ(TtPoints(), (Points{{OX + 200 - nasos, OY + 11}}));
  WriteSysWord(317, 0);
  Calls().clear();
  DrawStrTblTextCentred(10, 49, 5, 4, 0);  // wider than the span: starts left of x0
  EXPECT_EQ(TtPoints(), (Points{{OX + 10 + (49 - wide - 10 + 1) / 2, OY + 5}}));
  EXPECT_LT(TtPoints()[0].first, OX + 10);
  for (int32_t align : {-1, 0, 1, 2, 3, 7}) {
    SCOPED_TRACE(align);
    Calls().clear();
    EXPECT_EQ(DrawStrTblTextAligned(100, 9, 300, align, 1, 0), pump);
    const int32_t want[] = {100, 102, 100 + (300 - pump - 100 + 1) / 2, 300 - pump - 2, 100 - pump / 2, 102};
    EXPECT_EQ(TtPoints(), (Points{{want[align == -1 ? 0 : align == 7 ? 5 : align + 1], 9}}));
  }
  // Stacked lines, pitch 10 and gap 2 in the band 15..30: line 0 (0..10) is skipped, lines 1
  // and 2 at 12 and 24 are drawn, line 3 at 36 ends the loop.
  Calls().clear();
  const uint8_t* label2 = GetLabelRec(2);
  DrawTextLinesAt(0, 15, 30, label2, GetStrTblEntry(label2), 2);
  EXPECT_EQ(TtPoints(), (Points{{OX + 3, OY + 12}, {OX + 3, OY + 24}}));
  for (const Call& c : Named("drawTt")) EXPECT_EQ(c.a[3], 1) << "the label's spacing";
  // A vertical entry draws downward, without the label's spacing.
  Calls().clear();
  DrawLabelFromLibrary(3, -1);
  EXPECT_EQ(TtPoints("drawTtV"), (Points{{OX + 1, OY + 2}}));
  EXPECT_TRUE(Named("drawTt").empty());
  // The object label: its framed box, then the text at the line's place in its colours.
  Calls().clear();
  DrawObjectLabel(1);
  const std::vector<Call> boxes = Named("clear");
  ASSERT_EQ(boxes.size(), 5u);
  EXPECT_EQ(boxes[0], (Call{"clear", {OX + 10, OY + 20, OX + 59, OY + 20, 0x1111}}));
  EXPECT_EQ(boxes[4], (Call{"clear", {OX + 11, OY + 21, OX + 59, OY + 39, 0x3333}}));
  EXPECT_EQ(TtPoints(), (Points{{OX + 5, OY + 6}}));
  EXPECT_EQ(Named("drawTt")[0].a[3], 2);
  EXPECT_EQ(Named("drawTt")[0].a[4], 1);
  EXPECT_EQ(Named("color"), (std::vector<Call>{{"color", {0x2222}}}));
  // A window title is absolute and white.
  Calls().clear();
  DrawStringTableTextAt(3, 4, 1);
  EXPECT_EQ(TtPoints(), (Points{{3, 4}}));
  EXPECT_EQ(Named("color"), (std::vector<Call>{{"color", {0xFFFF}}}));
}

// Colour -1 takes the label's own colour; any other value, 0xFFFF too, is used as it is.
TEST_F(TextPlacement, LabelColourArgument) {
  for (int32_t colour : {-1, 0xFFFF, 0}) {
    Calls().clear();
    DrawLabelFromLibrary(1, colour);
    EXPECT_EQ(Named("color"), (std::vector<Call>{{"color", {colour == -1 ? 0x1234 : colour}}}));
    EXPECT_EQ(Named("drawTt")[0].a[4], 0) << "the label is opaque";
  }
}

// A project text in a clip rectangle (absolute, no origin added): the codes in a bitmap font,
// their glyph patterns in a pattern font with or without the model's ASCII patterns; the
// caller's text stays codes.
std::vector<std::vector<uint16_t>>& TtTexts() {
  static std::vector<std::vector<uint16_t>> t;
  return t;
}
void RecordTt(int32_t x, int32_t y, const uint16_t* s, int32_t sp, int32_t t) {
  shim::DrawTtText_H(x, y, s, sp, t);
  TtTexts().emplace_back(s, s + 1 + s[0]);
}

TEST_F(TextPlacement, TextOrGlyphsInAClipRectangle) {
  Engine.gqDrawTtText_H = W(RecordTt);
  const int32_t rect[4] = {30, 40, 130, 60};
  struct Case {
    const char* what;
    std::u16string text;
    uint32_t font;
    int32_t usingPatterns;
    std::vector<uint16_t> patterns;  // the pattern text drawn; empty: none
  } cases[] = {
      {"pattern font, ASCII patterns", u"Pump", 8, 1, p_.Patterns(u"Pump")},
      {"pattern font, no ASCII patterns", u"Pump", 8, 0, p_.Patterns(u"Pump")},
      {"a code outside the page", u"P\u2000", 8, 0, {2, p_.Patterns(u"P")[1], 0xFFFF}},
      {"bitmap font", u"AB", 1, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Calls().clear();
    TtTexts().clear();
    BuiltinTexts().clear();
    UsingPatterns() = c.usingPatterns;
    const std::vector<uint16_t> text = Codes(c.text), before = text;
    DrawTextOrGlyphs(text.data(), rect, c.font, 0x1234);
    EXPECT_EQ(text, before);
    EXPECT_EQ(Named("color"), (std::vector<Call>{{"color", {0x1234}}}));
    if (c.font < 8) {
      EXPECT_EQ(Named("style"), (std::vector<Call>{{"style", {1, 1}}}));
      EXPECT_EQ(Named("drawText"), (std::vector<Call>{{"drawText", {32, 40, 2, 0}}}));
      EXPECT_EQ(BuiltinTexts(), (std::vector<std::u16string>{c.text}));
      EXPECT_TRUE(TtTexts().empty());
      continue;
    }
    EXPECT_EQ(Named("code2ptrn").size(), size_t(c.usingPatterns));
    ASSERT_EQ(TtTexts().size(), 1u);
    EXPECT_EQ(TtTexts()[0], c.patterns);
    EXPECT_EQ(TtPoints(), (std::vector<std::pair<intptr_t, intptr_t>>{{32, 40}}));
  }
  UsingPatterns() = 1;
  // Null and empty draw nothing.
  Calls().clear();
  const uint16_t empty[1] = {0};
  DrawTextOrGlyphs(nullptr, rect, 8, 0);
  DrawTextOrGlyphs(empty, rect, 1, 0);
  EXPECT_EQ(DrawCalls(), 0u);
}

}  // namespace
}  // namespace texttest
