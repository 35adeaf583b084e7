// The pinyin candidate block from the readable syllable list.
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "engine/text/pinyin.h"
#include "kq3_text_blocks.h"
#include "platform/text.h"
#include "text_blocks.h"

namespace kq3w {

namespace {

namespace pb = kq3::pinyinblk;
namespace tb = kq3::textblk;

void PutU32(std::vector<uint8_t>& b, size_t at, size_t v) {
  if (v > 0xFFFFFFFFu) throw std::length_error("kq3 writer: pinyin block beyond 32 bits");
  const uint32_t w = static_cast<uint32_t>(v);
  std::memcpy(b.data() + at, &w, 4);
}

}  // namespace

std::vector<PinyinSyllable> ParsePinyinList(std::string_view text) {
  std::vector<PinyinSyllable> list;
  size_t lineNo = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const size_t tab = line.find('\t');
    PinyinSyllable s;
    s.spelling = std::string(line.substr(0, tab));
    for (char c : s.spelling)
      if (c < 'a' || c > 'z')
        throw std::invalid_argument("kq3 writer: pinyin list line " + std::to_string(lineNo) + ": bad spelling");
    if (tab != std::string_view::npos) s.candidates = plat::Utf8ToUtf16(line.substr(tab + 1));
    list.push_back(std::move(s));
  }
  return list;
}

std::vector<PinyinSyllable> ReadPinyinList(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  if (!in) throw std::runtime_error("kq3 writer: cannot read " + hostPath);
  std::ostringstream text;
  text << in.rdbuf();
  return ParsePinyinList(text.str());
}

std::vector<PinyinSyllable> PinyinListFromSpellings(const std::vector<PinyinSyllable>& given) {
  std::vector<PinyinSyllable> list(kPinyinSyllableCount);
  for (size_t n = 0; n < list.size(); ++n) list[n].spelling = PinyinSyllables[n];
  for (const PinyinSyllable& s : given) {
    size_t n = 0;
    while (n < list.size() && list[n].spelling != s.spelling) ++n;
    if (n == list.size()) throw std::invalid_argument("kq3 writer: \"" + s.spelling + "\" is no pinyin syllable");
    list[n].candidates = s.candidates;
  }
  return list;
}

std::vector<uint8_t> BuildPinyinBlock(const std::vector<PinyinSyllable>& list) {
  const size_t chars = pb::kIndexStart + pb::kEntryBytes * list.size();
  std::vector<uint8_t> block(chars, 0);
  PutU32(block, pb::kCharsOffset, chars);
  for (size_t n = 0; n < list.size(); ++n) {
    const std::u16string& c = list[n].candidates;
    PutU32(block, pb::kIndexStart + pb::kEntryBytes * n, block.size() - chars);
    PutU32(block, pb::kIndexStart + pb::kEntryBytes * n + 4, 2 * c.size());
    for (char16_t u : c) {
      block.push_back(static_cast<uint8_t>(u));
      block.push_back(static_cast<uint8_t>(u >> 8));
    }
  }
  return block;
}

void AddPinyinBlock(Project& p, std::vector<uint8_t> block) {
  p.areas.push_back({kPinyinArea, std::move(block)});
  p.bodyBytes[tb::kBodyPinyinPresent] = 1;
  p.bodyAreaWords[tb::kBodyPinyinBlock] = kPinyinArea;
}

}  // namespace kq3w
