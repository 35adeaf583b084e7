// Reads GNU Unifont's .hex format: one glyph per line, "XXXX:" and 32 (8 wide) or 64 (16 wide)
// hex digits, 16 rows top to bottom.
#include "window/font.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/msgbox.h"
#include "platform/text.h"

namespace plat::win {

// Loads the program's one UI font on the first call of UiFont. std::call_once lets one thread read
// the file while others that arrive meanwhile wait for it. Each accepted line fills a 32-byte slot
// in bits_ and an entry in widths_, both indexed by the character code. A width left at 0 marks a
// character without a glyph, for which Font::Glyph returns kMissing.
const uint8_t Font::kMissing[32] = {0xFF, 0, 0x81, 0, 0x81, 0, 0x81, 0, 0x81, 0, 0x81, 0, 0x81, 0, 0x81, 0,
                                    0x81, 0, 0x81, 0, 0x81, 0, 0x81, 0, 0x81, 0, 0x81, 0, 0x81, 0, 0xFF, 0};

namespace {

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

const Font& UiFont() {
  static Font font;
  static std::once_flag once;
  std::call_once(once, [] {
    const char* env = std::getenv("TAVREL_HMI_UI_FONT");
    const std::string path = env && *env ? env : "/usr/share/unifont/unifont.hex";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) {
      // Returning normally still counts as done for call_once, so the file is not tried again.
      LogEvent(Utf8ToUtf16("UI font " + path + " cannot be opened; texts show as boxes"));
      return;
    }
    char line[160];
    while (std::fgets(line, sizeof line, f)) {
      char* colon = std::strchr(line, ':');
      if (!colon) continue;
      unsigned long cp = std::strtoul(line, nullptr, 16);
      // The tables have 65536 entries; a higher code would write past them.
      if (cp > 0xFFFF) continue;
      const char* h = colon + 1;
      size_t n = 0;
      while (Hex(h[n]) >= 0) ++n;
      if (n != 32 && n != 64) continue;
      uint8_t* g = &font.bits_[cp * 32];
      const int bytesPerRow = int(n / 32);
      for (int row = 0; row < 16; ++row)
        for (int b = 0; b < bytesPerRow; ++b) {
          const char* p = h + (row * bytesPerRow + b) * 2;
          g[row * 2 + b] = uint8_t(Hex(p[0]) << 4 | Hex(p[1]));
        }
      font.widths_[cp] = uint8_t(bytesPerRow * 8);
    }
    std::fclose(f);
    font.loaded_ = true;
  });
  return font;
}

}  // namespace plat::win
