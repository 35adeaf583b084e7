// The resource library: finds a resource by type and number in the compiled description
// (resources.txt) and serves the fill-pattern bitmaps from their table.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "tavrel/export.h"

extern const char kStrresResourceText[];

namespace {

// Resource types, as the platform's resource loader asks for them.
constexpr uint32_t kDialog = 1, kString = 2, kBitmap = 3, kIcon = 4, kMonoBitmap = 5;

struct PatternResource {
  int32_t id;
  uint8_t rows[16];
};
// The one table of the fill patterns (the graphics library includes the same file).
const PatternResource kPatternResources[] = {
#include "outside/strres/patterns.inc"
};

using Key = std::pair<uint32_t, uint32_t>;

struct Index {
  std::map<Key, std::string_view> blocks;  // dialogs, bitmaps, icons: their lines up to END
  std::map<uint32_t, std::string> strings;
  std::map<uint32_t, std::string> patterns;  // width, height (16-bit LE), then the rows
};

// The text of a quoted string on a STRING line (\" \\ \n \t escapes).
bool Unquote(std::string_view s, std::string* out) {
  const size_t open = s.find('"');
  if (open == std::string_view::npos) return false;
  out->clear();
  for (size_t i = open + 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') return true;
    if (c == '\\' && i + 1 < s.size()) {
      const char e = s[++i];
      c = e == 'n' ? '\n' : e == 't' ? '\t' : e;
    }
    out->push_back(c);
  }
  return false;
}

const Index& TheIndex() {
  static Index index;
  static std::once_flag once;
  std::call_once(once, [] {
    const std::string_view text(kStrresResourceText);
    size_t at = 0;
    size_t blockStart = std::string_view::npos;
    Key blockKey{};
    while (at < text.size()) {
      size_t nl = text.find('\n', at);
      if (nl == std::string_view::npos) nl = text.size();
      const std::string_view line = text.substr(at, nl - at);
      const size_t first = line.find_first_not_of(" \t");
      const std::string_view word = first == std::string_view::npos ? std::string_view() : line.substr(first, line.find_first_of(" \t\r", first) - first);
      if (blockStart == std::string_view::npos) {
        uint32_t type = word == "DIALOG" ? kDialog : word == "BITMAP" ? kBitmap : word == "ICON" ? kIcon : word == "STRING" ? kString : 0;
        if (type) {
          const uint32_t id = uint32_t(std::strtoul(std::string(line.substr(first + word.size())).c_str(), nullptr, 10));
          if (type == kString) {
            std::string s;
            if (Unquote(line.substr(first + word.size()), &s)) index.strings[id] = s;
          } else {
            blockStart = at;
            blockKey = Key{type, id};
          }
        }
      } else if (word == "END") {
        index.blocks[blockKey] = text.substr(blockStart, nl - blockStart);
        blockStart = std::string_view::npos;
      }
      at = nl + 1;
    }
    for (const PatternResource& p : kPatternResources) {
      std::string b = {8, 0, 8, 0};
      b.append(reinterpret_cast<const char*>(p.rows), sizeof p.rows);
      index.patterns[uint32_t(p.id)] = b;
    }
  });
  return index;
}

}  // namespace

// The bytes of resource (type, id), or nullptr when the library has none.
TAVREL_EXPORT const char* StrresFindResource(uint32_t type, uint32_t id, size_t* size) {
  const Index& index = TheIndex();
  if (type == kString) {
    auto it = index.strings.find(id);
    if (it == index.strings.end()) return nullptr;
    if (size) *size = it->second.size();
    return it->second.c_str();
  }
  if (type == kMonoBitmap) {
    auto it = index.patterns.find(id);
    if (it == index.patterns.end()) return nullptr;
    if (size) *size = it->second.size();
    return it->second.data();
  }
  auto it = index.blocks.find(Key{type, id});
  if (it == index.blocks.end()) return nullptr;
  if (size) *size = it->second.size();
  return it->second.data();
}
