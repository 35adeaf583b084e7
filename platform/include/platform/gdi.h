#pragma once
// The GDI stand-in: a small drawing layer on a surface's memory (RGB565 or 32-bit 0x00RRGGBB).
// Pens (solid of any width, null), brushes (solid, monochrome pattern, null), copy and XOR
// raster operations, pixels, lines, rectangles, ellipses, polygons and rectangle fills, all
// clipped to the device context's clip rectangle.
//
// Conventions as the drawing code expects them: rectangles and ellipse boxes exclude their
// right and bottom edges; LineTo leaves out its end point; a wide pen is centred on the
// geometric line with round ends; a monochrome pattern brush paints its 0-bits with the text
// colour and its 1-bits with the background colour, anchored to the surface origin; polygons
// fill by the alternate (even-odd) rule at pixel centres.
#include <cstdint>

#include "platform/ddraw.h"
#include "platform/types.h"

namespace plat {

using COLORREF = uint32_t;  // 0x00BBGGRR
constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
  return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16);
}
constexpr uint8_t GetRValue(COLORREF c) { return uint8_t(c); }
constexpr uint8_t GetGValue(COLORREF c) { return uint8_t(c >> 8); }
constexpr uint8_t GetBValue(COLORREF c) { return uint8_t(c >> 16); }

struct GdiObject;
struct GdiDC;
using HGDIOBJ = GdiObject*;
using HPEN = GdiObject*;
using HBRUSH = GdiObject*;
using HBITMAP = GdiObject*;
using HDC = GdiDC*;

struct Point {
  int32_t x = 0, y = 0;
};

constexpr int PS_SOLID = 0, PS_NULL = 5;
constexpr int WHITE_BRUSH = 0, BLACK_BRUSH = 4, NULL_BRUSH = 5, WHITE_PEN = 6, BLACK_PEN = 7, NULL_PEN = 8;
constexpr int R2_XORPEN = 7, R2_COPYPEN = 13;
constexpr int TRANSPARENT = 1, OPAQUE = 2;
constexpr int NULLREGION = 1, SIMPLEREGION = 2, GDI_ERROR_REGION = 0;
constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

// A device context on a surface's memory (from DirectDrawSurface::GetDC). The clip starts as
// the whole surface. DeleteDC gives back nothing of the surface; its owner releases that.
PLAT_API HDC CreateSurfaceDC(const SurfaceDC& surface);
PLAT_API bool DeleteDC(HDC dc);

PLAT_API HPEN CreatePen(int style, int width, COLORREF colour);
PLAT_API HBRUSH CreateSolidBrush(COLORREF colour);
// Monochrome bitmaps only (1 plane, 1 bit): rows of 16-bit-aligned bytes, bit 7 of the first
// byte the leftmost pixel. A copy of the bits is kept.
PLAT_API HBITMAP CreateBitmap(int width, int height, unsigned planes, unsigned bitsPerPixel, const void* bits);
PLAT_API HBRUSH CreatePatternBrush(HBITMAP bitmap);
PLAT_API HGDIOBJ GetStockObject(int which);
// Selecting a pen or a brush returns the one it replaces; stock objects are never deleted.
PLAT_API HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
PLAT_API bool DeleteObject(HGDIOBJ object);
// Size and bits of a monochrome bitmap (false for other objects).
PLAT_API bool GetMonoBitmap(HBITMAP bitmap, int* width, int* height, const uint8_t** bits);

PLAT_API COLORREF SetTextColor(HDC dc, COLORREF colour);
PLAT_API COLORREF SetBkColor(HDC dc, COLORREF colour);
PLAT_API int SetBkMode(HDC dc, int mode);
PLAT_API int SetROP2(HDC dc, int rop);
PLAT_API int GetROP2(HDC dc);

// Narrows the clip to (left, top, right, bottom), right and bottom exclusive.
PLAT_API int IntersectClipRect(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
PLAT_API Rect GetClipBox(HDC dc);

PLAT_API COLORREF SetPixel(HDC dc, int32_t x, int32_t y, COLORREF colour);
PLAT_API COLORREF GetPixel(HDC dc, int32_t x, int32_t y);
PLAT_API bool MoveToEx(HDC dc, int32_t x, int32_t y, Point* previous);
PLAT_API bool LineTo(HDC dc, int32_t x, int32_t y);
PLAT_API bool Rectangle(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
PLAT_API bool Ellipse(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
PLAT_API bool Polygon(HDC dc, const Point* points, int count);
// Fills with the brush by copy, whatever the raster operation.
PLAT_API bool FillRect(HDC dc, const Rect* rect, HBRUSH brush);

}  // namespace plat
