// Bounded fuzzing of the block readers: random images, offsets and candidate entries never
// read outside the image (run under ASan) and never copy past the list.
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "engine/text/dbcs.h"
#include "engine/text/pinyin.h"
#include "platform/msgbox.h"

namespace {

namespace pb = kq3::pinyinblk;

TEST(TextBlockFuzz, PinyinBlocksStayInsideTheImage) {
  std::mt19937 rng(20261222);
  std::vector<char16_t> list(kPinyinCandidateCapacity + 1);
  int copies = 0;
  for (int round = 0; round < 300; ++round) {
    // An image that ends right behind the block, so any overread leaves the allocation.
    std::vector<uint8_t> image(std::uniform_int_distribution<size_t>(0, 6000)(rng));
    for (uint8_t& b : image) b = static_cast<uint8_t>(rng());
    const uint32_t blockAt = std::uniform_int_distribution<uint32_t>(0, static_cast<uint32_t>(image.size()) + 16)(rng);
    if (blockAt + 4 <= image.size()) {
      // Mostly plausible character-data offsets, sometimes anything.
      const uint32_t chars = rng() % 4 ? static_cast<uint32_t>(pb::kIndexStart + pb::kEntryBytes * (rng() % 420)) : rng();
      std::memcpy(image.data() + blockAt, &chars, 4);
      // Entries near the data, so that copies happen and run into the image end.
      for (size_t e = blockAt + pb::kIndexStart; e + pb::kEntryBytes <= image.size() && e < blockAt + chars;
           e += pb::kEntryBytes) {
        const uint32_t entry[2] = {static_cast<uint32_t>(rng() % 4000), static_cast<uint32_t>(rng() % 8000)};
        if (rng() % 4) std::memcpy(image.data() + e, entry, sizeof entry);
      }
    }
    InitPinyinIndex(kq3::LeView(image.data(), image.size()), blockAt);
    for (int n = 0; n < kPinyinSyllableCount; n += 1 + static_cast<int>(rng() % 7)) {
      list.back() = u'#';
      const size_t capacity = rng() % 2 ? kPinyinCandidateCapacity : rng() % 16;
      const int got = GetPinyinCandidates(PinyinSyllables[n], list.data(), capacity);
      ASSERT_GE(got, 0);
      ASSERT_LE(static_cast<size_t>(got), capacity);
      ASSERT_EQ(list.back(), u'#');
      copies += got > 0;
    }
  }
  EXPECT_GT(copies, 300);
  plat::TakeEventLog();
}

TEST(TextBlockFuzz, DbcsBlocksStayInsideTheImage) {
  std::mt19937 rng(936);
  const size_t both = kq3::dbcs::kToWideBlockSize + kq3::dbcs::kToDbcsBlockSize;
  int built = 0;
  for (int round = 0; round < 60; ++round) {
    std::vector<uint8_t> image(std::uniform_int_distribution<size_t>(both - 64, both + 64)(rng));
    for (uint8_t& b : image) b = static_cast<uint8_t>(rng());
    const auto off = [&] { return std::uniform_int_distribution<uint32_t>(0, static_cast<uint32_t>(image.size()))(rng); };
    // Often the two blocks back to back at the end, where a bad size check would show.
    uint32_t toWide = off(), toDbcs = off();
    if (round % 2) {
      toWide = static_cast<uint32_t>(image.size() - both + rng() % 9);
      toDbcs = static_cast<uint32_t>(toWide + kq3::dbcs::kToWideBlockSize);
    }
    InitDbcsTables(kq3::LeView(image.data(), image.size()), toWide, toDbcs);
    built += DbcsRowTable()[0xFE] != nullptr;
    for (int k = 0; k < 4000; ++k) {
      const uint8_t bytes[2] = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
      uint16_t out;
      const int r = DbcsToWide(bytes, 2, &out);
      ASSERT_TRUE(r >= 0 && r <= 2);
      uint8_t pair[2];
      const int w = WideToDbcs(static_cast<char16_t>(rng()), pair);
      ASSERT_TRUE(w >= 0 && w <= 2);
    }
  }
  EXPECT_GT(built, 5);
  plat::TakeEventLog();
}

}  // namespace
