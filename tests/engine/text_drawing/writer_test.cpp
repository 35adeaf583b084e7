// The project writer's JSON description of texts, libraries and project fonts gives the same
// project as its C++ description.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/text/pinyin.h"
#include "kq3_json.h"
#include "kq3_text_blocks.h"
#include "nlohmann/json.hpp"
#include "text_env.h"

namespace texttest {
namespace {

TEST(TextWriter, JsonDescriptionMatchesTheLibraryCalls) {
  if (!std::filesystem::exists(kFont)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  nlohmann::json desc = nlohmann::json::parse(R"({
    "languages": ["English", "Русский"],
    "glyphFonts": [{"id": 8, "size": 12, "chars": "ПРИВОД", "range": [32, 126]}],
    "texts": {"font": 8, "languages": [
      [{"lines": [{"x": 3, "y": 4, "text": "Pump"}]}, {"direction": 1, "pitch": 9, "lines": [{"text": "AB"}]}],
      [{"lines": [{"x": 5, "y": 6, "text": "ПРИВОД"}]}]]},
    "labels": [{"colour": 4660, "text": 1, "spacing": 2}],
    "objectLabels": [{"boxKind": 3, "text": 2, "rect": [1, 2, 30, 40]}],
    "pictures": [{"width": 2, "height": 1, "pixels": [1, 2]}, {"width": 3, "height": 2, "bits": "e000a000"}],
    "pictureRecords": [{"picture": 1, "x": -3, "mode": 1}],
    "shapes": [{"label": 1, "picture": 1, "fillColour": 63488}],
    "projectFonts": [{"size": 14, "range": [1040, 1043], "equalBlocks": false}]
  })");
  desc["glyphFonts"][0]["font"] = kFont;
  desc["projectFonts"][0]["font"] = kFont;
  kq3w::Project direct;
  direct.languages = {u"English", u"Русский"};
  std::u16string chars = u"ПРИВОД";
  for (char16_t c = 32; c <= 126; ++c) chars += c;
  const kq3w::GlyphTables tables = kq3w::RenderGlyphPatterns({{8, kFont, 12, chars, 0}});
  kq3w::AddGlyphPatterns(direct, tables);
  kq3w::TextLibraries libs;
  libs.strings.languages = {{{0, 0, {{3, 4, u"Pump"}}}, {1, 9, {{0, 0, u"AB"}}}}, {{0, 0, {{5, 6, u"ПРИВОД"}}}}};
  libs.labels = {{4660, 0xFFFF, 1, 2, 1, 0}};
  kq3w::ObjLabelDesc o;
  o.boxKind = 3;
  o.text = 2;
  o.rect = {1, 2, 30, 40};
  libs.objLabels = {o};
  libs.pictures = {kq3w::ColourPicture(2, 1, {1, 2}), kq3w::BwPicture(3, 2, {0xE0, 0x00, 0xA0, 0x00})};
  kq3w::PictureRecDesc r;
  r.picture = 1;
  r.x = -3;
  r.mode = 1;
  libs.pictureRecs = {r};
  kq3w::ShapeDesc s;
  s.label = 1;
  s.picture = 1;
  s.fillColour = 63488;
  libs.shapes = {s};
  kq3w::AddTextLibraries(direct, tables, libs);
  kq3w::AddProjectFonts(direct, {{kFont, 14, u"АБВГ", false}});
  EXPECT_EQ(kq3w::BuildProject(kq3w::ProjectFromJson(desc)), kq3w::BuildProject(direct));
  desc["texts"]["languages"][1][0]["lines"][0]["x"] = 6;
  EXPECT_NE(kq3w::BuildProject(kq3w::ProjectFromJson(desc)), kq3w::BuildProject(direct));
  EXPECT_THROW(kq3w::ProjectFromJson(nlohmann::json::parse(R"({"labels": [{"colour": 1, "size": 2}]})")),
               std::invalid_argument);
}

// "ranges" names several [first, last] code ranges beside "range": the same fonts as the codes
// listed one by one; a range turned round, out of the codes or not a pair is refused.
TEST(TextWriter, FontRangesAddEveryCodeOfEachRange) {
  if (!std::filesystem::exists(kFont)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  nlohmann::json desc = nlohmann::json::parse(R"({
    "glyphFonts": [{"id": 8, "size": 12, "range": [48, 49], "ranges": [[65, 66], [1575, 1576], [65166, 65166]]}],
    "projectFonts": [{"size": 14, "ranges": [[1575, 1576], [65166, 65167]], "equalBlocks": true}]
  })");
  desc["glyphFonts"][0]["font"] = kFont;
  desc["projectFonts"][0]["font"] = kFont;
  kq3w::Project direct;
  kq3w::AddGlyphPatterns(direct, kq3w::RenderGlyphPatterns({{8, kFont, 12, u"01AB\u0627\u0628\uFE8E", 0}}));
  kq3w::AddProjectFonts(direct, {{kFont, 14, u"\u0627\u0628\uFE8E\uFE8F", true}});
  EXPECT_EQ(kq3w::BuildProject(kq3w::ProjectFromJson(desc)), kq3w::BuildProject(direct));
  desc["glyphFonts"][0]["ranges"][1] = {1575, 1577};
  EXPECT_NE(kq3w::BuildProject(kq3w::ProjectFromJson(desc)), kq3w::BuildProject(direct));
  for (const char* bad : {R"([[66, 65]])", R"([[65]])", R"([[0, 65536]])", R"([65, 66])", R"(65)"}) {
    nlohmann::json b = desc;
    b["glyphFonts"][0]["ranges"] = nlohmann::json::parse(bad);
    EXPECT_THROW(kq3w::ProjectFromJson(b), std::invalid_argument) << bad;
  }
  desc["projectFonts"][0]["ranges"] = nlohmann::json::parse(R"([[100, 200]])");
  EXPECT_THROW(kq3w::ProjectFromJson(desc), std::invalid_argument);
}

// A code page without a glyph font of its own (ids 0-7 and 9 below) has an ASCII sub-table
// inside the index table with no pattern in it, never a start past the table, whose entries the
// engine would take from whatever the project holds behind it.
TEST(TextWriter, CodePagesWithoutAFontResolveNoPattern) {
  if (!std::filesystem::exists(kFont)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  const kq3w::GlyphTables t = kq3w::RenderGlyphPatterns({{8, kFont, 12, u"AB", 0}, {10, kFont, 12, u"C", 0}});
  ASSERT_EQ(t.pageCount(), 11u);
  const auto start = [&](size_t id) { return size_t(t.pages[4 * id + 2] | t.pages[4 * id + 3] << 8); };
  const auto entry = [&](size_t at) { return uint16_t(t.index[2 * at] | t.index[2 * at + 1] << 8); };
  EXPECT_NE(entry(start(8) + 'A'), kq3w::kNoPattern);
  EXPECT_NE(entry(start(10) + 'C'), kq3w::kNoPattern);
  for (size_t id : {0, 3, 7, 9}) {
    SCOPED_TRACE(id);
    ASSERT_LE(start(id) + 128, t.indexCount());
    for (size_t c = 0; c < 128; ++c) EXPECT_EQ(entry(start(id) + c), kq3w::kNoPattern) << c;
  }
}

// The Chinese text blocks the writer's API makes come from the description too.
TEST(TextWriter, JsonDescriptionCarriesTheDoubleByteAndPinyinBlocks) {
  nlohmann::json desc = nlohmann::json::parse(R"({"dbcsTables": true})");
  desc["pinyinList"] = PINYIN_LIST;
  kq3w::Project direct;
  kq3w::AddDbcsBlocks(direct);
  kq3w::AddPinyinBlock(direct, kq3w::BuildPinyinBlock(kq3w::ReadPinyinList(PINYIN_LIST)));
  EXPECT_EQ(kq3w::BuildProject(kq3w::ProjectFromJson(desc)), kq3w::BuildProject(direct));
  EXPECT_NE(kq3w::BuildProject(kq3w::ProjectFromJson(nlohmann::json::parse(R"({"dbcsTables": false})"))),
            kq3w::BuildProject(direct));
  EXPECT_THROW(kq3w::ProjectFromJson(nlohmann::json::parse(R"({"pinyinList": "/no/such/list.txt"})")), std::runtime_error);
}

// A pinyin list given by spelling: the engine finds each syllable's candidates by its number,
// the others have none; a font "fromPinyin" holds exactly the candidates.
TEST(TextWriter, APinyinListBySpellingGivesTheCandidatesTheEngineLooksUp) {
  const std::string unifont = "/usr/share/fonts/opentype/unifont/unifont.otf";
  if (!std::filesystem::exists(unifont)) GTEST_SKIP() << "fonts-unifont is not installed";
  nlohmann::json desc = nlohmann::json::parse(R"({"pinyinList": {"zuo": "做坐", "a": "啊", "ni": "你尼泥"},
                                                  "projectFonts": [{"size": 16, "fromPinyin": true}]})");
  desc["projectFonts"][0]["font"] = unifont;
  const kq3w::Project p = kq3w::ProjectFromJson(desc);
  const auto area = std::find_if(p.areas.begin(), p.areas.end(), [](const kq3w::Area& a) { return a.name == kq3w::kPinyinArea; });
  ASSERT_NE(area, p.areas.end());
  InitPinyinIndex(kq3::LeView(area->bytes.data(), area->bytes.size()), 0);
  const auto candidates = [](const char* spelling) {
    char16_t list[16] = {};
    return std::u16string(list, size_t(GetPinyinCandidates(spelling, list, 16)));
  };
  EXPECT_EQ(candidates("a"), u"啊");
  EXPECT_EQ(candidates("ni"), u"你尼泥");
  EXPECT_EQ(candidates("zuo"), u"做坐");
  EXPECT_EQ(candidates("hao"), u"");
  kq3w::Project direct;
  kq3w::AddProjectFonts(direct, {{unifont, 16, u"啊你尼泥做坐", true}});
  kq3w::AddPinyinBlock(direct, area->bytes);
  EXPECT_EQ(kq3w::BuildProject(p), kq3w::BuildProject(direct));
  const uint8_t none[8] = {8};
  InitPinyinIndex(kq3::LeView(none, sizeof none), 0);
  // A spelling that is no syllable, and a font from the candidates of a project without them.
  EXPECT_THROW(kq3w::ProjectFromJson(nlohmann::json::parse(R"({"pinyinList": {"sang": "桑"}})")), std::invalid_argument);
  nlohmann::json bare = nlohmann::json::parse(R"({"projectFonts": [{"size": 16, "fromPinyin": true}]})");
  bare["projectFonts"][0]["font"] = unifont;
  EXPECT_THROW(kq3w::ProjectFromJson(bare), std::invalid_argument);
}

}  // namespace
}  // namespace texttest
