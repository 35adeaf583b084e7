#pragma once
// The exports of gfxrt that move blocks of pixels: pictures, the colour fill, surface blits,
// the single pixel and the screen copy for captures; and the accelerator hooks of the kernel.
#include <cstdint>

#include "gq_records.h"
#include "tavrel/export.h"

TAVREL_EXPORT void gqDrawBwPic(int32_t x, int32_t y, const uint8_t* pic, int32_t transparent);
TAVREL_EXPORT void gqDrawColorPic(int32_t x, int32_t y, const uint8_t* pic, int32_t useKey, int32_t key);
TAVREL_EXPORT void gqClearRectangle(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t rgb565);
TAVREL_EXPORT void gqBitBlt(int32_t dst, int32_t x, int32_t y, int32_t width, int32_t height, int32_t src,
                            int32_t srcX, int32_t srcY, int32_t op);
TAVREL_EXPORT void gqBitBltEx1(const MemoryDC_GQ* memoryDC);
TAVREL_EXPORT void gqBitBltEx2(const MemoryDC_GQ* memoryDC);
TAVREL_EXPORT int32_t gqSavePic2File(const MemoryDC_GQ* memoryDC, const char16_t* fileName, int32_t value);
TAVREL_EXPORT void gqDrawPixel(int32_t x, int32_t y, int32_t colour);

// Reached only through GlibFuncTable (not exported): the screen rectangle (right and bottom
// inclusive) into a caller's RGB565 buffer at the same position.
void gqCopyScreenRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t pitch, uint16_t* buffer);

// Where a hardware accelerator would take over (solid fill, screen-to-screen copy, the
// background of a glyph pattern). There is none, so they do nothing.
void gqAccelHook();
void gqAccelBlit();
void gqAccelPicHook();
