#pragma once
// The window layer's drawing surface: 32-bit 0x00RRGGBB pixels of a top-level window, with an
// origin (the painted window's client corner) and a clip rectangle. Text uses the UI font,
// GNU Unifont (8 or 16 x 16 pixels per glyph), read from the Debian file at first use
// ($TAVREL_HMI_UI_FONT names another .hex file).
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace plat {

// Colours of the layer's own drawing.
namespace ui_colour {
constexpr uint32_t kFace = 0xD4D0C8, kHighlight = 0xFFFFFF, kShadow = 0x808080, kDarkShadow = 0x404040,
                   kText = 0x000000, kGrayText = 0x808080, kWindow = 0xFFFFFF, kSelection = 0x0A246A,
                   kSelectionText = 0xFFFFFF, kCaption = 0x0A246A, kCaptionText = 0xFFFFFF,
                   kInactiveCaption = 0x808080, kDesktop = 0x3A6EA5;
}


// A colour picture of a resource (bitmap or icon): 0xAARRGGBB, alpha 0 transparent, else opaque.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};
using PictureRef = std::shared_ptr<const Picture>;
// The picture scaled to another size (nearest pixel), or itself when the size matches.
PLAT_API PictureRef ScalePicture(const PictureRef& p, int width, int height);

// DrawText flags.
constexpr unsigned DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4, DT_BOTTOM = 0x8,
                   DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_CALCRECT = 0x400;

constexpr int kUiFontHeight = 16;
// Width of a character in the UI font: 8 or 16 (0 for a combining mark).
PLAT_API int UiCharWidth(char16_t c);
PLAT_API int UiTextWidth(std::u16string_view text);

class PLAT_API Canvas {
 public:
  Canvas(uint32_t* bits, int width, int height, int stride);
  // Logical (0, 0) lands on pixel (x, y) of the surface.
  void SetOrigin(int x, int y) { ox_ = x; oy_ = y; }
  // Narrows the clip to r (logical coordinates).
  void IntersectClip(const Rect& r);
  void SetClip(const Rect& logical);  // replaces it, within the surface
  Rect ClipBox() const;                // logical coordinates

  void Pixel(int x, int y, uint32_t rgb);
  void FillRect(const Rect& r, uint32_t rgb);
  void FrameRect(const Rect& r, uint32_t rgb);
  void Line(int x0, int y0, int x1, int y1, uint32_t rgb);  // both ends drawn
  // A raised (buttons) or sunken (edits, lists) edge of two pixels inside r.
  void Edge(const Rect& r, bool sunken);
  void FocusRect(const Rect& r);  // dotted
  void FillCircle(int cx, int cy, int radius, uint32_t rgb);
  void FrameCircle(int cx, int cy, int radius, uint32_t rgb);
  // Text in the UI font, transparent background. Returns the height drawn (or measured with
  // DT_CALCRECT, which also sets r's right and bottom). '\n' breaks lines unless DT_SINGLELINE.
  int DrawText(std::u16string_view text, Rect* r, unsigned flags, uint32_t rgb);
  void TextOut(int x, int y, std::u16string_view text, uint32_t rgb);
  // A picture at (x, y); src selects a part of it (nullptr = all). Transparent pixels are skipped.
  void DrawPicture(const Picture& p, int x, int y, const Rect* src = nullptr);

 private:
  uint32_t* bits_;
  int width_, height_, stride_;
  int ox_ = 0, oy_ = 0;
  Rect clip_;  // surface coordinates
};

}  // namespace plat
