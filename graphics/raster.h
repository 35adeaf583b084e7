#pragma once
// The raster kernel: 16-bit RGB565 drawing straight into a locked surface, with its own
// copy of the drawing state and its own clip. It knows nothing of surfaces or modes; the
// C layer (gq*) feeds it.
#include <cstddef>
#include <cstdint>

struct InitGlibData;

// Kernel clip rectangle, all bounds inclusive.
struct GrClip {
  int16_t left, top, right, bottom;
};

constexpr int GR_CLIP_STACK_DEPTH = 5;
constexpr int GR_PATTERN_COUNT = 48;
constexpr int GR_PATTERN_SOLID = 47;
constexpr size_t GR_SCRATCH_BYTES = 16384;

// Result codes of the shape routines.
constexpr int GR_OK = 0;
constexpr int GR_TOO_FEW_POINTS = 1;
constexpr int GR_NO_ROOM = -2;
// Result of the pointer-taking wrappers when nothing is left.
constexpr int GR_OUTSIDE = -27;

// Shape flags shared with the C layer.
constexpr int GR_SHAPE_OUTLINE = 0x1;
constexpr int GR_SHAPE_FILL = 0x2;
constexpr int GR_SHAPE_NO_CENTRE = 0x8000;

struct GrState {
  uint16_t* frameBuffer;  // null: nothing is drawn
  int32_t target;         // 0 primary, 1 back, -1 none
  // Geometry as gqInitGlib writes it.
  int32_t width, height, area, rowLength, heightDiv8, height2, area2;
  int32_t portrait;
  uint32_t color, bkColor;
  uint16_t op;
  uint16_t clipOn;
  GrClip clip;
  int32_t clipCount;
  GrClip clipStack[GR_CLIP_STACK_DEPTH];
  uint16_t fillPattern;
  uint32_t fillColor;
  uint16_t fillTransparent;
  uint16_t dashMask, lineWidth;
  uint16_t bothEnds;
  // Font tables of the record given to grInitGlib (for the kernel's own text routines).
  const void* glyphTables[3];
  const void* glyphWidths;
  const void* glyphHeights;
  // Scratch for the shapes: nested users take room from the current offset and give it back.
  size_t scratchUsed;
  alignas(8) uint8_t scratch[GR_SCRATCH_BYTES];
};

extern GrState grState;
extern const uint8_t grPatterns[GR_PATTERN_COUNT][8];
extern const uint16_t grCosTable[91];
extern const uint16_t grTanTable[90];

// State and initialisation.
void grInitGlib(const InitGlibData* init);
void grSetGeometry(int32_t width, int32_t height);
void grSetFrameBuffer(uint16_t* frameBuffer, int32_t rowLength);
void grSetColor(uint32_t rgb565);
void grSetBkColor(uint32_t rgb565);
void grSetOp(uint32_t op);
void grSetLineStyle(uint32_t mask, uint32_t width);
void grSetFillStyle(int32_t index, uint32_t rgb565, int32_t mode);
void grSetFillPattern(int32_t a, int32_t b);
void grEnableClip(int32_t on);
int32_t grIsClipEnabled();

// Clipping.
void grSetClipRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void grResetClip(int32_t target);
void grResetClipTarget0();
int32_t grGetTarget();
void grIntersectClipRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void grGetClipRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
void grPushClip();
void grPopClip();
bool grClipRect(int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1);
bool grClipToScreen(int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1);
bool grClipLine(int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1);
bool grClipLineToScreen(int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1);
bool grPointOnScreen(int32_t x, int32_t y);
bool grPointInClip(int32_t x, int32_t y);
int grPointTest(int32_t x, int32_t y);
int grClipLineP(int16_t* x0, int16_t* y0, int16_t* x1, int16_t* y1);
int grClipRectP(int16_t* x0, int16_t* y0, int16_t* x1, int16_t* y1);

// Pixels.
void grPutPixel(int32_t x, int32_t y, uint32_t rgb565);
uint32_t grGetPixel(int32_t x, int32_t y);
void grPutPixelOp(int32_t x, int32_t y, uint32_t rgb565);
// The kernel's plot used by outlines: on screen, inside the clip when clipping is on.
bool grPixelVisible(int32_t x, int32_t y);

// Rectangle fill with the screen-anchored 8 x 8 patterns.
void grFillRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// Lines.
void grDrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
uint32_t grISqrt(uint32_t n);
uint64_t grISqrt64(uint64_t n);  // the same over 64 bits, for lengths that do not fit 32

// Shapes (points are signed 16-bit x, y pairs).
int grDrawPieSlice(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t start, int32_t end, int32_t flags);
int grDrawPolygon(const int16_t* points, int32_t count, int32_t flags);
int grFillPolygon(const int16_t* points, int32_t count);
int grDrawCircle(int32_t cx, int32_t cy, int32_t r, int32_t flags);
int grDrawEllipse(int32_t cx, int32_t cy, int32_t rx, int32_t ry, int32_t flags);
// Trigonometry x 10000 over whole degrees; grSin gives -10000 sin (screen y grows down).
int32_t grCos(int32_t degrees);
int32_t grSin(int32_t degrees);

// Scratch buffer: take and give back room, innermost first.
uint8_t* grScratchTake(size_t bytes);
void grScratchGive(size_t bytes);
size_t grScratchFree();

// Address of pixel (x, y) on the current target; callers have clipped.
inline uint16_t* grPixelAddress(int32_t x, int32_t y) {
  return grState.frameBuffer + (static_cast<ptrdiff_t>(y) * grState.rowLength + x);
}

// Combine one pixel with the colour by the raster operation.
inline void grCombine(uint16_t* p, uint16_t colour, uint16_t op) {
  switch (op) {
    case 1: *p &= colour; break;
    case 2: *p |= colour; break;
    case 3: *p ^= colour; break;
    default: *p = colour; break;
  }
}
