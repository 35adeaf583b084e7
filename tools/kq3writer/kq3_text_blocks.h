#pragma once
// The project's Chinese text blocks (layout in text_blocks.h): the two double-byte mapping
// blocks of code page 936, filled from glibc's GBK converter so that the tables come from an
// outside reference, and the pinyin candidate block, filled from a readable list
// (pinyin_candidates.txt beside this header).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kq3_writer.h"

namespace kq3w {

// Area names the blocks take in a project.
inline constexpr char kDbcsToWideArea[] = "dbcs_to_wide";
inline constexpr char kWideToDbcsArea[] = "wide_to_dbcs";
inline constexpr char kPinyinArea[] = "pinyin_candidates";

std::vector<uint8_t> BuildDbcsToWideBlock();
std::vector<uint8_t> BuildWideToDbcsBlock();
// Adds both blocks as areas (the UTF-16-to-DBCS one last), points project record bytes 1876
// and 1880 at them and sets option bit 0.
void AddDbcsBlocks(Project& p);

struct PinyinSyllable {
  std::string spelling;
  std::u16string candidates;
};
// The readable list: one line per syllable in number order, the spelling, then after a tab
// the candidate characters (UTF-8); lines starting with '#' are comments.
std::vector<PinyinSyllable> ParsePinyinList(std::string_view text);
// The list from a host file; throws std::runtime_error when it cannot be read.
std::vector<PinyinSyllable> ReadPinyinList(const std::string& hostPath);
// The list from a few syllables: every syllable of the keypad's fixed list in number order,
// with the candidates given by spelling (the others have none); throws
// std::invalid_argument for a spelling the keypad's list does not hold.
std::vector<PinyinSyllable> PinyinListFromSpellings(const std::vector<PinyinSyllable>& given);
// One index entry per syllable, by its place in the list.
std::vector<uint8_t> BuildPinyinBlock(const std::vector<PinyinSyllable>& list);
// Adds the block, sets body byte 3105 and points body word 3108 at it.
void AddPinyinBlock(Project& p, std::vector<uint8_t> block);

}  // namespace kq3w
