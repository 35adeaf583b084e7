// GDI stand-in: device contexts, pens, brushes, bitmaps and the context's state.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "gdi_internal.h"

namespace plat {

namespace {

GdiObject* MakeStock(GdiKind kind, int penStyle, BrushKind brush, COLORREF colour) {
  auto* o = new GdiObject;
  o->kind = kind;
  o->stock = true;
  o->penStyle = penStyle;
  o->brush = brush;
  o->colour = colour;
  return o;
}

GdiObject* Stock(int which) {
  static GdiObject* const objects[] = {
      MakeStock(GdiKind::Brush, PS_SOLID, BrushKind::Solid, RGB(255, 255, 255)),  // WHITE_BRUSH
      nullptr,
      nullptr,
      nullptr,
      MakeStock(GdiKind::Brush, PS_SOLID, BrushKind::Solid, 0),                 // BLACK_BRUSH
      MakeStock(GdiKind::Brush, PS_SOLID, BrushKind::Null, 0),                  // NULL_BRUSH
      MakeStock(GdiKind::Pen, PS_SOLID, BrushKind::Solid, RGB(255, 255, 255)),  // WHITE_PEN
      MakeStock(GdiKind::Pen, PS_SOLID, BrushKind::Solid, 0),                   // BLACK_PEN
      MakeStock(GdiKind::Pen, PS_NULL, BrushKind::Solid, 0),                    // NULL_PEN
  };
  if (which < 0 || which >= int(std::size(objects))) return nullptr;
  return objects[which];
}

}  // namespace

HDC CreateSurfaceDC(const SurfaceDC& surface) {
  if (!surface.bits || (surface.bitsPerPixel != 16 && surface.bitsPerPixel != 32)) return nullptr;
  auto* dc = new GdiDC;
  dc->surface = surface;
  dc->clip = Rect{0, 0, int32_t(surface.width), int32_t(surface.height)};
  dc->pen = Stock(BLACK_PEN);
  dc->brush = Stock(WHITE_BRUSH);
  return dc;
}

bool DeleteDC(HDC dc) {
  delete dc;
  return dc != nullptr;
}

HPEN CreatePen(int style, int width, COLORREF colour) {
  auto* o = new GdiObject;
  o->kind = GdiKind::Pen;
  o->penStyle = style == PS_NULL ? PS_NULL : PS_SOLID;
  o->penWidth = std::max(width, 1);
  o->colour = colour & 0xFFFFFF;
  return o;
}

HBRUSH CreateSolidBrush(COLORREF colour) {
  auto* o = new GdiObject;
  o->kind = GdiKind::Brush;
  o->brush = BrushKind::Solid;
  o->colour = colour & 0xFFFFFF;
  return o;
}

HBITMAP CreateBitmap(int width, int height, unsigned planes, unsigned bitsPerPixel, const void* bits) {
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096 || planes != 1 || bitsPerPixel != 1)
    return nullptr;
  auto* o = new GdiObject;
  o->kind = GdiKind::Bitmap;
  o->width = width;
  o->height = height;
  o->stride = ((width + 15) / 16) * 2;
  o->bits.assign(size_t(o->stride) * height, 0);
  if (bits) std::memcpy(o->bits.data(), bits, o->bits.size());
  return o;
}

HBRUSH CreatePatternBrush(HBITMAP bitmap) {
  if (!bitmap || bitmap->kind != GdiKind::Bitmap) return nullptr;
  auto* o = new GdiObject(*bitmap);
  o->kind = GdiKind::Brush;
  o->brush = BrushKind::Pattern;
  return o;
}

HGDIOBJ GetStockObject(int which) { return Stock(which); }

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  if (!dc || !object) return nullptr;
  HGDIOBJ previous = nullptr;
  if (object->kind == GdiKind::Pen) {
    previous = dc->pen;
    dc->pen = object;
  } else if (object->kind == GdiKind::Brush) {
    previous = dc->brush;
    dc->brush = object;
  }
  return previous;
}

bool DeleteObject(HGDIOBJ object) {
  if (!object || object->stock) return false;
  delete object;
  return true;
}

bool GetMonoBitmap(HBITMAP bitmap, int* width, int* height, const uint8_t** bits) {
  if (!bitmap || bitmap->kind != GdiKind::Bitmap) return false;
  *width = bitmap->width;
  *height = bitmap->height;
  *bits = bitmap->bits.data();
  return true;
}

COLORREF SetTextColor(HDC dc, COLORREF colour) {
  if (!dc) return CLR_INVALID;
  return std::exchange(dc->text, colour & 0xFFFFFF);
}

COLORREF SetBkColor(HDC dc, COLORREF colour) {
  if (!dc) return CLR_INVALID;
  return std::exchange(dc->bk, colour & 0xFFFFFF);
}

int SetBkMode(HDC dc, int mode) {
  if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  return std::exchange(dc->bkMode, mode);
}

int SetROP2(HDC dc, int rop) {
  if (!dc || (rop != R2_COPYPEN && rop != R2_XORPEN)) return 0;
  return std::exchange(dc->rop, rop);
}

int GetROP2(HDC dc) { return dc ? dc->rop : 0; }

int IntersectClipRect(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (!dc) return GDI_ERROR_REGION;
  Rect& c = dc->clip;
  c.left = std::max(c.left, left);
  c.top = std::max(c.top, top);
  c.right = std::min(c.right, right);
  c.bottom = std::min(c.bottom, bottom);
  if (c.left >= c.right || c.top >= c.bottom) {
    c = Rect{};
    return NULLREGION;
  }
  return SIMPLEREGION;
}

Rect GetClipBox(HDC dc) { return dc ? dc->clip : Rect{}; }

bool MoveToEx(HDC dc, int32_t x, int32_t y, Point* previous) {
  if (!dc) return false;
  if (previous) *previous = dc->pos;
  dc->pos = Point{x, y};
  return true;
}

}  // namespace plat
