// The double-byte blocks from glibc's GBK converter.
#include <iconv.h>

#include <cstring>
#include <stdexcept>

#include "kq3_text_blocks.h"
#include "text_blocks.h"

namespace kq3w {

namespace {

namespace db = kq3::dbcs;
namespace tb = kq3::textblk;

// One conversion descriptor, closed with its scope.
class Converter {
 public:
  // One descriptor serves a whole table build, and copying is deleted because two objects holding
  // the same cd_ would close it twice.
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    // iconv_open reports failure as the value -1 cast to iconv_t, so a null test would miss it.
    if (cd_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("kq3 writer: no GBK converter in iconv");
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts all of in; the output only when every byte converted and exactly outBytes came out.
  bool Convert(const uint8_t* in, size_t inBytes, uint8_t* out, size_t outBytes) {
    char buf[16];
    char* src = reinterpret_cast<char*>(const_cast<uint8_t*>(in));
    char* dst = buf;
    size_t inLeft = inBytes, outLeft = sizeof buf;
    const size_t r = iconv(cd_, &src, &inLeft, &dst, &outLeft);
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state after a failure
    // The output size is checked as well as the return value: a character that converts to four
    // bytes is refused when the caller has a two-byte entry.
    if (r == static_cast<size_t>(-1) || inLeft != 0 || sizeof buf - outLeft != outBytes) return false;
    std::memcpy(out, buf, outBytes);
    return true;
  }

 private:
  iconv_t cd_;
};

}  // namespace

// Lays one row per lead byte end to end, RowBytes(lead) long, with the trail byte as index into
// two-byte entries.
std::vector<uint8_t> BuildDbcsToWideBlock() {
  Converter gbk("UTF-16LE", "GBK");
  std::vector<uint8_t> block;
  block.reserve(db::kToWideBlockSize);
  for (unsigned lead = db::kFirstLead; lead <= db::kLastLead; ++lead) {
    const size_t at = block.size();
    block.resize(at + db::RowBytes(lead), 0);
    for (unsigned trail = 1; trail < db::RowBytes(lead) / 2; ++trail) {
      const uint8_t pair[2] = {static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)};
      // The result can be ignored: a pair without a conversion leaves its entry untouched, so it
      // keeps the 0 from the resize.
      gbk.Convert(pair, 2, block.data() + at + 2 * trail, 2);
    }
  }
  return block;
}

// Rows follow the high byte of the character and differ in length, as WideRowEntries(high) gives
// it. A character with no double-byte form keeps a zero entry.
std::vector<uint8_t> BuildWideToDbcsBlock() {
  Converter gbk("GBK", "UTF-16LE");
  std::vector<uint8_t> block;
  block.reserve(db::kToDbcsBlockSize);
  for (unsigned high = 0; high < 256; ++high) {
    const size_t at = block.size();
    block.resize(at + 2 * db::WideRowEntries(high), 0);
    for (unsigned low = 0; low < db::WideRowEntries(high); ++low) {
      const char16_t c = static_cast<char16_t>(high << 8 | low);
      // UTF-16LE wants the low byte first, so U+4E2D goes in as 2D 4E.
      const uint8_t unit[2] = {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8)};
      uint8_t pair[2];
      // Only double-byte results go in: single bytes are the characters below 0x100.
      if (gbk.Convert(unit, 2, pair, 2) && pair[0] >= db::kFirstLead) std::memcpy(block.data() + at + 2 * low, pair, 2);
    }
  }
  return block;
}

void AddDbcsBlocks(Project& p) {
  p.areas.push_back({kDbcsToWideArea, BuildDbcsToWideBlock()});
  p.areas.push_back({kWideToDbcsArea, BuildWideToDbcsBlock()});
  p.recordAreaWords[tb::kRecDbcsToWide] = kDbcsToWideArea;
  p.recordAreaWords[tb::kRecWideToDbcs] = kWideToDbcsArea;
  // The option bit is OR-ed in, so options set earlier survive.
  p.recordWords[tb::kRecOptions] |= tb::kOptionDbcs;
}

}  // namespace kq3w
