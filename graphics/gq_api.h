#pragma once
// The exports of gfxrt: binding, surfaces and drawing modes, drawing state, and shapes.
// Pictures, blits and text are declared by their own files.
#include <array>
#include <cstdint>

#include "glib_func_table.h"
#include "gq_records.h"
#include "platform/gdi.h"
#include "tavrel/export.h"

TAVREL_EXPORT int32_t colorMode_GLIB;
TAVREL_EXPORT bool portrait_GLIB;

TAVREL_EXPORT int32_t InitDll_Glib(const GlibInitArgs* args, GlibFuncTable* table);

// Binding, surfaces and drawing modes.
TAVREL_EXPORT void gqSetWnd(plat::HWND window, int32_t unused);
TAVREL_EXPORT void gqInitGlib(const InitGlibData* data);
TAVREL_EXPORT void gqSetDrawingMode(int32_t mode);
TAVREL_EXPORT int32_t gqResetDrawingMode();
TAVREL_EXPORT int32_t gqGetCurrentDrawingMode();
TAVREL_EXPORT void gqSetDrawingModeEx(const MemoryDC_GQ* memoryDC);
TAVREL_EXPORT void gqCreateMemoryDC(MemoryDC_GQ* memoryDC);
TAVREL_EXPORT void gqDeleteMemoryDC(MemoryDC_GQ* memoryDC);
TAVREL_EXPORT void gqSetDC(void* frameworkDC);
TAVREL_EXPORT void* gqGetCurrentDC();
TAVREL_EXPORT void gqDeleteDrawingModes();

// Drawing state, colours and clips.
TAVREL_EXPORT void gqSetColor(int32_t rgb565);
TAVREL_EXPORT void gqSetBkColor(int32_t rgb565);
TAVREL_EXPORT void gqSetOp(int32_t op);
TAVREL_EXPORT void gqSetLineStyle(uint16_t mask, uint32_t width);
TAVREL_EXPORT void gqSetFillStyle(int32_t index, int32_t rgb565, int32_t mode);
TAVREL_EXPORT void gqSetFillPattern(int32_t unused, int32_t index);
TAVREL_EXPORT void gqLoadPattern(plat::HBITMAP* bitmap, int32_t n);
TAVREL_EXPORT void gqIntersectClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
TAVREL_EXPORT void gqSaveClipRect();
TAVREL_EXPORT void gqRestoreClipRect();
TAVREL_EXPORT void gqSaveDC();
TAVREL_EXPORT void gqRestoreDC();
TAVREL_EXPORT plat::COLORREF gqGetRGB(uint32_t rgb565);
TAVREL_EXPORT int32_t gqGeRGBIndx(plat::COLORREF colour);
TAVREL_EXPORT const std::array<uint32_t, 256> gqColorLUT;
TAVREL_EXPORT const std::array<uint32_t, 16> gqGreyLUT;
TAVREL_EXPORT const std::array<uint8_t, 256> MakeSameColorSameIndex;
TAVREL_EXPORT int32_t gqSin[361];
TAVREL_EXPORT int32_t gqCos[361];

// Rectangle fill, lines and shapes.
TAVREL_EXPORT void gqFillRectangle(int32_t left, int32_t top, int32_t right, int32_t bottom);
TAVREL_EXPORT void gqDrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
TAVREL_EXPORT void gqDrawLineAA(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
TAVREL_EXPORT void gqDrawLineFloatAA(float x0, float y0, float x1, float y1, int32_t value);
TAVREL_EXPORT void gqStartDrawLineFast();
TAVREL_EXPORT void gqDrawLineFast(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
TAVREL_EXPORT void gqEndDrawLineFast();
TAVREL_EXPORT void gqDrawArc(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t start, int32_t end);
TAVREL_EXPORT void gqDrawArcAA(int32_t left, int32_t top, int32_t right, int32_t bottom, const float* start,
                               const float* end);
TAVREL_EXPORT void gqDrawPieSlice(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t start,
                                  int32_t end, int32_t flags);
TAVREL_EXPORT void gqDrawCircle(int32_t cx, int32_t cy, int32_t r, int32_t flags);
TAVREL_EXPORT void gqDrawCircleAA(int32_t cx, int32_t cy, int32_t r, int32_t flags);
TAVREL_EXPORT void gqDrawEllipse(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t flags);
TAVREL_EXPORT void gqDrawEllipseAA(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t flags);
TAVREL_EXPORT void gqDrawRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t flags);
TAVREL_EXPORT void gqDrawPoly(const int16_t* points, int32_t count, int32_t flags);
TAVREL_EXPORT void gqDrawPolyAA(const int16_t* points, int32_t count, int32_t flags);
TAVREL_EXPORT float gqGetRadian(int32_t degrees);
TAVREL_EXPORT int32_t gqNormalizeDegree(int32_t degrees);
