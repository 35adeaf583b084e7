#pragma once
// The C layer's module-wide state: surfaces, drawing mode, the lock or device context held on
// the current surface, and the drawing state of the 32-bit path and the pixel loops.
#include <cstdint>
#include <string_view>

#include "gq_records.h"
#include "platform/ddraw.h"
#include "platform/gdi.h"

constexpr int MAX_OLDCLIPRECT = 3;
constexpr int GQ_DC_SAVE_DEPTH = 16;
constexpr int GQ_PATTERN_COUNT = 48;
constexpr int GQ_PATTERN_FIRST_ID = 4307;  // resource ids 4307..4354 of strres

struct GqState {
  plat::HWND window = nullptr;
  int32_t originX = 0, originY = 0;

  plat::DirectDraw* dd = nullptr;
  plat::DirectDrawSurface* primary = nullptr;
  plat::DirectDrawSurface* back = nullptr;
  plat::DirectDrawClipper* windowClipper = nullptr;
  plat::DirectDrawClipper* listClipper = nullptr;
  bool ddReady = false;
  plat::RgnData* clipPrimary = nullptr;
  plat::RgnData* clipBack = nullptr;

  int32_t mode = -1;
  plat::DirectDrawSurface* surface = nullptr;  // current surface
  uint8_t* frameBuffer = nullptr;              // null unless the current surface is locked
  int32_t pitch = 0;
  int32_t lockedWidth = 0, lockedHeight = 0;  // size of the locked surface
  plat::Rect* clip = nullptr;  // the current surface's clip rectangle (right, bottom exclusive)
  plat::HDC dc = nullptr;      // device context held on the current surface
  plat::SurfaceDC surfaceDC{};
  plat::DDSurfaceDesc descPrimary{}, descBack{};

  int32_t screenWidth = 0, screenHeight = 0;
  const uint8_t* glyphs[3] = {};
  const int32_t* glyphWidths = nullptr;
  const int32_t* glyphHeights = nullptr;
  plat::HBITMAP patterns[GQ_PATTERN_COUNT] = {};

  // Drawing state of the C layer (colours in their 24-bit GDI form).
  plat::COLORREF color = 0, bkColor = 0, fillColor = 0;
  int32_t fillPattern = 0;
  int32_t fillMode = 0;
  uint16_t dashMask = 0;
  uint32_t lineWidth = 0;
  int32_t textStyle = 0, textMode = 0;

  plat::Rect clipSave[MAX_OLDCLIPRECT] = {};
  int32_t nOldClipRect = 0;
  plat::Rect dcSavePrimary[GQ_DC_SAVE_DEPTH] = {}, dcSaveBack[GQ_DC_SAVE_DEPTH] = {};
  int32_t dcSavePrimaryCount = 0, dcSaveBackCount = 0;

  // The pen of a fast-line batch on the 32-bit path.
  plat::HPEN fastPen = nullptr;
  plat::HGDIOBJ fastOldPen = nullptr;
};

extern GqState gq;

// Lock (1) or unlock (0) the current surface; a held device context is released first.
// The raster kernel always sees the locked address, or null.
void gqGetSurface(int32_t lock);
// Take the current surface's device context (unlocking it first), clipped to the C-layer clip.
void gqGetDC();

// Message box of the library: no owner, the caption the failing function's name.
void gqMessage(std::u16string_view text, std::u16string_view caption, unsigned flags);

// RGB565 widened into a 24-bit GDI colour (0x00BBGGRR) and back.
plat::COLORREF gqWiden565(uint32_t rgb565);
uint16_t gqNarrowTo565(plat::COLORREF colour);
// Bits per pixel of the locked current surface (0 when nothing is locked).
uint32_t gqLockedBitsPerPixel();
// True when colour mode 2 (the 16-bit path) is selected.
bool gqIs16Bit();
// The pattern bitmap of fill index n, or null outside 0..47.
plat::HBITMAP gqPatternBitmap(int32_t n);
// Loads the fill-pattern bitmaps (at InitDll_Glib).
void gqLoadPatternBitmaps(plat::HMODULE strres);
// A pattern brush of the current fill index with the fill and background colours set on
// the held device context; null (nothing to fill with) for an index outside 0..47.
plat::HBRUSH gqCreateFillBrush();
// The foreground colour as the surface's pixel loops write it: RGB565 in colour mode 2,
// otherwise the 24-bit GDI value itself.
uint32_t gqPixelColour();

// Internal entry points (not exported): the DirectDraw error box (1 for a zero result), the
// lock pair nothing in the library calls, and the line entry of the kernel's second polygon.
int32_t gqShowDDrawError(int32_t result);
void LockVideoBuffer();
void UnlockVideoBuffer();
void gqDrawLineForKernel(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
