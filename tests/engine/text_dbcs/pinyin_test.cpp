// Pinyin lookup: the syllable list, and candidates from a block the project writer made from
// its readable list, read through a project the kernel opened.
#include <cstring>
#include <vector>

#include "loaded_project.h"

namespace {

namespace pb = kq3::pinyinblk;

TEST(PinyinSyllables, Lookups) {
  struct Case {
    const char* text;
    int32_t number;
  } cases[] = {
      {"a", 0},    {"zuo", 406}, {"zhong", 388}, {"lv", 183},   {"ba", 5},  {"pianpang", 242}, {"nve", 229},
      {"sang", -1}, {"Zhong", -1}, {"i", -1},     {"u", -1},     {"v", -1},  {"", -1},          {"zuoo", -1},
      {"zu", 402}, {"1a", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(FindPinyinSyllable(c.text), c.number) << c.text;
  EXPECT_EQ(FindPinyinSyllable(nullptr), -1);

  const char* list[] = {"x", "y", "x"};
  EXPECT_EQ(FindInList(list, "x", 3), 0);
  EXPECT_EQ(FindInList(list, "y", 3), 1);
  EXPECT_EQ(FindInList(list, "y", 1), -1);
  EXPECT_EQ(FindInList(list, "x", 0), -1);
  EXPECT_EQ(FindInList(list, "x", -2), -1);
}

class PinyinTest : public LoadedProjectTest {
 protected:
  // Opens a project with the given candidate block as its last area.
  void OpenWithBlock(std::vector<uint8_t> block) {
    kq3w::Project p = PanelProject();
    kq3w::AddPinyinBlock(p, std::move(block));
    ASSERT_TRUE(Open(p));
    ASSERT_EQ(BodyByte(kq3::textblk::kBodyPinyinPresent), 1);
    StartTextTables();
  }
  static std::u16string Candidates(const char* text, size_t capacity = kPinyinCandidateCapacity) {
    std::u16string list(capacity + 8, u'#');
    const int n = GetPinyinCandidates(text, list.data(), capacity);
    EXPECT_EQ(list.substr(capacity), u"########") << "nothing written past the list";
    return list.substr(0, n < 0 ? 0 : n);
  }
};

// The designer's list and the engine's table number the syllables alike, and each finds its
// own candidates in the written project.
TEST_F(PinyinTest, EverySyllableFindsItsNumberAndCandidates) {
  const std::vector<kq3w::PinyinSyllable> list = kq3w::ReadPinyinList(PINYIN_LIST);
  ASSERT_EQ(list.size(), static_cast<size_t>(kPinyinSyllableCount));
  OpenWithBlock(kq3w::BuildPinyinBlock(list));
  EXPECT_TRUE(plat::TakeEventLog().empty());
  size_t withCandidates = 0;
  for (size_t n = 0; n < list.size(); ++n) {
    SCOPED_TRACE(list[n].spelling);
    EXPECT_STREQ(PinyinSyllables[n], list[n].spelling.c_str());
    EXPECT_EQ(FindPinyinSyllable(list[n].spelling.c_str()), static_cast<int32_t>(n));
    EXPECT_EQ(Candidates(list[n].spelling.c_str()), list[n].candidates);
    withCandidates += !list[n].candidates.empty();
  }
  EXPECT_GT(withCandidates, 350u);
  EXPECT_EQ(Candidates("zhong").substr(0, 1), u"\u4E2D");
  EXPECT_EQ(Candidates("sang"), u"");
  EXPECT_EQ(Candidates("zhong", 3).size(), 3u);
}

// Offsets and lengths from a damaged block stay inside the block and the list.
TEST_F(PinyinTest, HostileBlockGivesBoundedCopies) {
  const size_t entries = 6;  // the character data begins after six index entries
  const size_t chars = pb::kIndexStart + pb::kEntryBytes * entries;
  const size_t dataUnits = 5000;
  std::vector<uint8_t> block(chars + 2 * dataUnits);
  auto put = [&](size_t at, uint32_t v) { std::memcpy(block.data() + at, &v, 4); };
  put(pb::kCharsOffset, chars);
  for (size_t k = 0; k < dataUnits; ++k) {
    const uint16_t unit = static_cast<uint16_t>(0x4E00 + k);
    std::memcpy(block.data() + chars + 2 * k, &unit, 2);
  }
  auto entry = [&](int number, uint32_t offset, uint32_t bytes) {
    put(pb::kIndexStart + pb::kEntryBytes * number, offset);
    put(pb::kIndexStart + pb::kEntryBytes * number + 4, bytes);
  };
  entry(0, 0xFFFFFF00u, 4);                  // a: offset past the end
  entry(1, 0, 0xFFFFFFF0u);                  // ai: length past the end and above the list
  entry(2, 2, 11);                           // an: odd length
  entry(3, 2 * (dataUnits - 2), 0x1000);     // ang: runs past the character data
  entry(4, 0, 2 * 2048 + 2);                 // ao: one above the list
  entry(5, 0, 0);                            // ba: none
  OpenWithBlock(block);

  // The block is the image's last area: its character data runs to the image end.
  const size_t dataBytes = Body().size() - BodyWord(kq3::textblk::kBodyPinyinBlock) - chars;
  ASSERT_GE(dataBytes, 2 * dataUnits);
  EXPECT_EQ(Candidates("a"), u"");
  const std::u16string ai = Candidates("ai");
  ASSERT_EQ(ai.size(), kPinyinCandidateCapacity);
  EXPECT_EQ(ai[0], 0x4E00);
  EXPECT_EQ(ai[2047], 0x4E00 + 2047);
  EXPECT_EQ(Candidates("an"), u"\u4E01\u4E02\u4E03\u4E04\u4E05");
  EXPECT_EQ(Candidates("ang").size(), (dataBytes - 2 * (dataUnits - 2)) / 2);
  EXPECT_EQ(Candidates("ang").substr(0, 2), u"\u6186\u6187");
  EXPECT_EQ(Candidates("ao").size(), kPinyinCandidateCapacity);
  EXPECT_EQ(Candidates("ba"), u"");
  EXPECT_EQ(Candidates("bai"), u"") << "past the block's index";
  EXPECT_EQ(Candidates("zuo"), u"");
}

TEST_F(PinyinTest, BlockOutsideTheImageOffersNoCandidates) {
  const std::vector<kq3w::PinyinSyllable> list = kq3w::ReadPinyinList(PINYIN_LIST);
  struct Case {
    const char* what;
    uint32_t charsOffset;  // 0: as written
    uint32_t blockOffset;  // 0: as written
  } cases[] = {
      {"block offset past the image", 0, 0xFFFFFFFCu},
      {"character data past the image", 0x7FFFFFFFu, 0},
      {"character data inside the head", 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenWithBlock(kq3w::BuildPinyinBlock(list));
    ASSERT_FALSE(Candidates("zhong").empty());

    std::vector<uint8_t> block = kq3w::BuildPinyinBlock(list);
    if (c.charsOffset) std::memcpy(block.data(), &c.charsOffset, 4);
    kq3w::Project p = PanelProject();
    kq3w::AddPinyinBlock(p, block);
    if (c.blockOffset) p.bodyAreaWords.clear();
    ASSERT_TRUE(Open(p));
    if (c.blockOffset) {
      // No area lands there: patch the loaded body word as a damaged file would hold it.
      Loaded().Span().Put<uint32_t>(kq3::hdr::kSize + kq3::textblk::kBodyPinyinBlock, c.blockOffset);
    }
    plat::TakeEventLog();
    StartTextTables();
    EXPECT_EQ(plat::TakeEventLog().size(), 1u);
    EXPECT_EQ(Candidates("zhong"), u"");
    EXPECT_EQ(FindPinyinSyllable("zhong"), 388) << "the syllables do not depend on the block";
  }
}

}  // namespace
