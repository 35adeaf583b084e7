#pragma once
// The UI font: GNU Unifont glyphs of the Basic Multilingual Plane, 16 pixels high.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace plat::win {

class Font {
 public:
  // 8 or 16; a character the font lacks is drawn as a box of 8.
  int Width(char16_t c) const { return widths_[c] ? widths_[c] : 8; }
  // 16 rows of two bytes (bit 7 of the first byte the leftmost pixel).
  const uint8_t* Glyph(char16_t c) const { return widths_[c] ? &bits_[size_t(c) * 32] : kMissing; }
  bool Loaded() const { return loaded_; }

 private:
  friend const Font& UiFont();
  std::vector<uint8_t> bits_ = std::vector<uint8_t>(65536 * 32);
  std::vector<uint8_t> widths_ = std::vector<uint8_t>(65536);
  bool loaded_ = false;
  static const uint8_t kMissing[32];
};

// Loaded at first use from $TAVREL_HMI_UI_FONT or the Debian package's unifont.hex.
const Font& UiFont();

}  // namespace plat::win
