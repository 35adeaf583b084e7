#include "engine/text/pinyin.h"

#include <algorithm>
#include <cstring>

#include "engine/text/dbcs_run_log.h"

namespace {

// Group start and size by first letter a..z; i, u and v begin no syllable.
constexpr PinyinGroup kGroups[26] = {
    {0, 5},   {5, 16},  {21, 34},  {55, 22},  {77, 3},   {80, 9},   {89, 19},  {108, 19}, {0, 0},
    {127, 14}, {141, 19}, {160, 25}, {185, 19}, {204, 26}, {230, 2},  {232, 18}, {250, 14}, {264, 14},
    {278, 35}, {313, 19}, {0, 0},   {0, 0},   {332, 9},  {341, 14}, {355, 15}, {370, 37},
};

constexpr bool GroupsTile() {
  int next = 0, groups = 0;
  for (const PinyinGroup& g : kGroups) {
    if (!g.count) continue;
    if (g.start != next) return false;
    next += g.count;
    ++groups;
  }
  return next == kPinyinSyllableCount && groups == kPinyinGroupCount;
}
static_assert(GroupsTile(), "the groups cover the syllables in order");

// The recorded block: its index entries and its character data (up to the image end).
struct CandidateBlock {
  kq3::LeView index;
  kq3::LeView chars;
  size_t entries = 0;
};
CandidateBlock g_block;

}  // namespace

PinyinGroup GetPinyinGroup(char first) {
  if (first < 'a' || first > 'z') return {};
  return kGroups[first - 'a'];
}

void InitPinyinIndex(kq3::LeView body, uint32_t blockOffset) {
  g_block = {};
  // The index runs from byte 8 to the character data, at most one entry per syllable.
  const kq3::LeView block = body.From(blockOffset);
  const auto charsAt = block.U32(kq3::pinyinblk::kCharsOffset);
  if (!charsAt || *charsAt < kq3::pinyinblk::kIndexStart || *charsAt > block.size()) {
    WriteTextRunLog(u"Pinyin candidate block lies outside the project image; no candidates are offered");
    return;
  }
  g_block.entries = std::min<size_t>((*charsAt - kq3::pinyinblk::kIndexStart) / kq3::pinyinblk::kEntryBytes, kPinyinSyllableCount);
  g_block.index = block.Sub(kq3::pinyinblk::kIndexStart, g_block.entries * kq3::pinyinblk::kEntryBytes);
  g_block.chars = block.From(*charsAt);
}

int FindInList(const char* const* list, const char* key, int count) {
  for (int i = 0; i < count; ++i)
    if (std::strcmp(list[i], key) == 0) return i;
  return -1;
}

int32_t FindPinyinSyllable(const char* text8) {
  if (!text8) return -1;
  const PinyinGroup g = GetPinyinGroup(text8[0]);
  if (!g.count) return -1;
  const int at = FindInList(PinyinSyllables + g.start, text8, g.count);
  return at < 0 ? -1 : g.start + at;
}

int GetPinyinCandidates(const char* text8, char16_t* list, size_t capacity) {
  const int32_t number = FindPinyinSyllable(text8);
  if (number < 0 || static_cast<size_t>(number) >= g_block.entries) return 0;
  const size_t entry = static_cast<size_t>(number) * kq3::pinyinblk::kEntryBytes;
  const uint32_t offset = *g_block.index.U32(entry);
  const uint32_t bytes = *g_block.index.U32(entry + 4);
  // The length as the project gives it, held to the character data and to the list.
  if (offset > g_block.chars.size()) return 0;
  const size_t n = std::min<size_t>(std::min<size_t>(bytes, g_block.chars.size() - offset) / 2, capacity);
  for (size_t k = 0; k < n; ++k) list[k] = static_cast<char16_t>(*g_block.chars.U16(offset + 2 * k));
  return static_cast<int>(n);
}
