// The current-language repair, the origin kept by the offset label, and a hostile project:
// ids, numbers, glyph codes and offsets past their tables draw nothing (and stay inside the
// image, which the sanitizer builds check).
#include <gtest/gtest.h>

#include <functional>

#include "engine/text/aligned_text.h"
#include "engine/text/indicator_box.h"
#include "engine/text/labels.h"
#include "engine/text/shape_library.h"
#include "text_env.h"

namespace texttest {
namespace {

void Put32(const uint8_t* at, uint32_t v) { std::memcpy(const_cast<uint8_t*>(at), &v, 4); }
void Put16(const uint8_t* at, uint16_t v) { std::memcpy(const_cast<uint8_t*>(at), &v, 2); }

class TextRobustness : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kFont)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    InstallShim();
  }
  void TearDown() override {
    SetOrigin(0, 0);
    p_.Unload();
  }
  // Two languages; text 1, label 1, object label 1, shape 1 with picture record 1 (picture
  // 1), one project font from code 0x410.
  void Load() {
    p_.RenderPatterns();
    p_.libs.strings.languages = {{{0, 0, {{5, 6, u"Pump"}}}}, {{0, 0, {{7, 8, u"Привод"}}}}};
    p_.libs.labels = {{}, {0x1234, 0, 1, 0, 1, 0}};
    p_.libs.objLabels = {{}, {0x1111, 0x2222, 1, 1, 0, {10, 20, 60, 40}, 0x3333}};
    p_.libs.pictures = {kq3w::ColourPicture(1, 1, {0}), kq3w::ColourPicture(4, 4, std::vector<uint16_t>(16, 0x07E0))};
    p_.libs.pictureRecs = {{}, {0, 0, 0, 0, 0, 1, 3, 4}};
    p_.libs.shapes = {{}, {0, 0, 0, 0, 1, 1}};
    p_.fonts = {{kFont, 14, u"АБВ", true}};
    p_.Load(2);
  }
  TextProject p_;
};

// A language word equal to the count draws language 0 and is written back as 0; before
// MainTask has started the register is word 314.
TEST_F(TextRobustness, LanguageOutsideTheCountIsRepaired) {
  Load();
  const int32_t pump = gqCalTtStrLen(p_.Patterns(u"Pump").data());
  const int32_t privod = gqCalTtStrLen(p_.Patterns(u"Привод").data());
  ASSERT_NE(pump, privod);
  WriteSysWord(317, 1);
  EXPECT_EQ(DrawStrTblTextW(0, 0, 1, 0), privod);
  EXPECT_EQ(ReadSysWord(317), 1);
  WriteSysWord(317, 2);
  EXPECT_EQ(DrawStrTblTextW(0, 0, 1, 0), pump);
  EXPECT_EQ(ReadSysWord(317), 0);
  SelectLanguageWord(false);
  WriteSysWord(314, 7);
  WriteSysWord(317, 1);
  EXPECT_EQ(GetCurrentLanguage(), 0);
  EXPECT_EQ(ReadSysWord(314), 0);
  EXPECT_EQ(ReadSysWord(317), 1);
  SelectLanguageWord(true);
}

// DrawTextRec moves the origin for the label and puts it back, also when the text is missing.
TEST_F(TextRobustness, OffsetLabelRestoresTheOrigin) {
  Load();
  SetOrigin(30, 40);
  DrawTextRec(1, 5, 7);
  ASSERT_EQ(Named("drawTt").size(), 1u);
  EXPECT_EQ(Named("drawTt")[0].a[0], 30 + 5 + 5);
  EXPECT_EQ(Named("drawTt")[0].a[1], 40 + 7 + 6);
  EXPECT_EQ(Named("clear")[0].a[0], 30 + 5 + 10) << "the box moves with it";
  EXPECT_EQ(Origin(), (std::pair<int32_t, int32_t>{30, 40}));
  Put32(GetObjLabelRec(1) + OBJ_LABEL_TEXT, 99);  // no text 99
  Calls().clear();
  DrawTextRec(1, 5, 7);
  EXPECT_TRUE(Named("drawTt").empty());
  EXPECT_EQ(Origin(), (std::pair<int32_t, int32_t>{30, 40}));
}

// Each case spoils one table of a fresh project, then draws through it: nothing is drawn.
TEST_F(TextRobustness, HostileTablesDrawNothing) {
  struct Case {
    const char* what;
    std::function<void(TextProject&)> spoil;
    std::function<void()> draw;
  } cases[] = {
      {"text id past the index table", [](TextProject&) {}, [] { DrawStringTableText(0, 0, 1u << 30, 0); }},
      {"entry offset past the record area",
       [](TextProject&) { Put32(ProjectStringTable.indexTable[0] + 4, 0xFFFFFF00u); },
       [] { DrawStringTableText(0, 0, 1, 0); }},
      {"line count past the record area",
       [](TextProject&) { Put16(FindStrTblEntry(0, 1) + 2, 0xFFFF); }, [] { DrawLabelFromLibrary(1, -1); }},
      {"line placed past the 32-bit range",
       [](TextProject&) { Put32(FindStrTblEntry(0, 1) + STR_ENTRY_LINES, 0x80000000u); },
       [] {
         SetOrigin(-428, 0);
         DrawLabelFromLibrary(1, -1);
       }},
      {"line text past the pool",
       [](TextProject&) { Put32(FindStrTblEntry(0, 1) + 12, uint32_t(ProjectStringTable.poolBytes)); },
       [] { DrawStrTblTextW(0, 0, 1, 0); }},
      {"line text running out of the pool",
       [](TextProject&) {
         StrTblLine line;
         ASSERT_TRUE(GetStrTblLine(FindStrTblEntry(0, 1), 0, &line));
         Put16(reinterpret_cast<const uint8_t*>(line.text), 0x7FFF);
       },
       [] { DrawStrTblTextRight(9, 0, 1, 0); }},
      {"label, object label, shape and record numbers",
       [](TextProject&) {},
       [] {
         DrawObjectLabel(40);
         DrawLabelFromLibrary(40, -1);
         DrawPictureRecNo(40);
         DrawShapePictureRec(40);
         DrawShapeLabelAt(0, 0, 0, 40);
         uint8_t block[28] = {};
         DrawObjectAppearance(0, block, 40, 1, 0, 0x10E);
         DrawIndicatorBox(block, 40);
       }},
      {"picture number past the index",
       [](TextProject&) { Put16(GetPictureRec(1) + PIC_REC_PICTURE, 500); }, [] { DrawPictureRecNo(1); }},
      {"picture offset past the data",
       [](TextProject&) { Put32(ProjectLibs.pictureIndex + 4, uint32_t(ProjectLibs.pictureBytes)); },
       [] { DrawShapePictureRec(1); }},
      {"picture rows past the data",
       [](TextProject&) { Put16(ProjectLibs.pictureBase + RecU32(ProjectLibs.pictureIndex, 4) + 6, 0xFFFF); }, [] { DrawPictureRecAt(0, 0, 1); }},
      {"background picture past the index",
       [](TextProject&) {},
       [] {
         const uint8_t bg[4] = {0xFF, 0x7F, 0, 0};
         DrawObjectBackground(3, bg, 320 | 240 << 16, 0, 0, 10, 10);
       }},
      {"font number past the table", [](TextProject&) {},
       [] {
         std::vector<uint16_t> t{1, 0x410};
         const int32_t rect[4] = {0, 0, 50, 10};
         DrawGlyphRunAligned(t.data(), 5, 8, 0, 0, rect, 51, 0, 0, 0);
       }},
      {"glyph code past the font's index", [](TextProject&) {},
       [] { std::vector<uint16_t> t{2, 0x2000, 0x410}; DrawGlyphRun(0, 0, 2, t.data() + 1, 0, 8, 0); }},
      {"glyph offset past the glyphs",
       [](TextProject&) { Put16(GetFontRec(0)->index, 0xFFFF); },
       [] { std::vector<uint16_t> t{1, 0x410}; DrawGlyphRun(0, 0, 1, t.data() + 1, 0, 8, 0); }},
      {"ASCII glyph of a code page past the table", [](TextProject&) {},
       [] { std::vector<uint16_t> t{1, u'A'}; DrawGlyphRun(0, 0, 1, t.data() + 1, 0, 4000, 0); }},
      {"pattern index past the pattern table", [](TextProject&) {},
       [] {
         const uint16_t t[3] = {2, 0xFFF0, 0xFFFE};
         DrawGlyphTextRightAt(50, 0, t, 0, 0, 0);
         DrawPatternRun(0, 0, t + 1, 2);
         const int32_t rect[4] = {0, 0, 40, 40};
         DrawTextInBoxClipped(t, rect);
       }},
      {"library chain past the body",
       [](TextProject& p) {
         Put32(p.body().data() + *p.body().U32(kq3w::kBodyLibraries), 0xFFFFFFF0u);
         EXPECT_FALSE(SetUpProjectLibraries(p.body(), *p.body().U32(kq3w::kBodyLibraries)));
       },
       [] { DrawPictureRecNo(1); DrawObjectLabel(1); }},
      {"font table count past the body",
       [](TextProject& p) {
         Put32(p.body().data() + *p.body().U32(kq3w::kBodyFontTable), 0x10000000u);
         EXPECT_FALSE(SetUpFontTable(p.body(), *p.body().U32(kq3w::kBodyFontTable)));
       },
       [] { std::vector<uint16_t> t{1, 0x410}; DrawGlyphRun(0, 0, 1, t.data() + 1, 0, 8, 0); }},
      {"no font table (offset 0)",
       [](TextProject& p) { EXPECT_FALSE(SetUpFontTable(p.body(), 0)); },
       [] { std::vector<uint16_t> t{1, 0x410}; DrawGlyphRun(0, 0, 1, t.data() + 1, 0, 8, 0); }},
      {"language arrays past the body",
       [](TextProject& p) {
         Put32(p.body().data() + kq3w::kBodyStringRecords, 0xFFFFFF00u);
         SetUpStringTable(p.body(), p.imageBaseOff(), 2);
       },
       [] { DrawStringTableText(0, 0, 1, 0); DrawStringTableTextAt(0, 0, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    p_.Unload();
    p_ = TextProject{};
    Load();
    c.spoil(p_);
    Calls().clear();
    c.draw();
    EXPECT_EQ(DrawCalls(), 0u);
  }
  // The same draws on the whole project do draw (the cases spoil only their table).
  p_.Unload();
  p_ = TextProject{};
  Load();
  Calls().clear();
  DrawStringTableText(0, 0, 1, 0);
  DrawPictureRecNo(1);
  std::vector<uint16_t> t{1, 0x410};
  DrawGlyphRun(0, 0, 1, t.data() + 1, 0, 8, 0);
  EXPECT_EQ(Named("drawTt").size(), 1u);
  EXPECT_EQ(Named("drawColour").size(), 1u);
  EXPECT_EQ(Named("drawBw").size(), 1u);
}

}  // namespace
}  // namespace texttest
