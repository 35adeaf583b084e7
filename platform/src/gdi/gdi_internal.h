#pragma once
// Objects and device contexts of the GDI stand-in.
#include <vector>

#include "platform/gdi.h"

namespace plat {

enum class GdiKind { Pen, Brush, Bitmap };
enum class BrushKind { Solid, Pattern, Null };

struct GdiObject {
  GdiKind kind = GdiKind::Pen;
  bool stock = false;
  // Pens and solid brushes.
  int penStyle = PS_SOLID;
  int penWidth = 1;
  COLORREF colour = 0;
  BrushKind brush = BrushKind::Solid;
  // Bitmaps and pattern brushes (a pattern brush keeps its own copy of the bits).
  int width = 0, height = 0, stride = 0;
  std::vector<uint8_t> bits;
};

struct GdiDC {
  SurfaceDC surface;
  Rect clip;
  HPEN pen;
  HBRUSH brush;
  COLORREF text = 0, bk = 0xFFFFFF;
  int bkMode = OPAQUE;
  int rop = R2_COPYPEN;
  Point pos;
};

}  // namespace plat
