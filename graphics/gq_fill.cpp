// Rectangle fill on both paths.
#include "graphics/gq_api.h"
#include "graphics/gq_state.h"
#include "graphics/raster.h"

plat::HBRUSH gqCreateFillBrush() {
  // The 32-bit path keeps to the kernel's indexes: anything else has no bitmap.
  plat::HBITMAP bitmap = gqPatternBitmap(gq.fillPattern);
  if (!bitmap || !gq.dc) return nullptr;
  plat::SetTextColor(gq.dc, gq.fillColor);
  plat::SetBkColor(gq.dc, gq.bkColor);
  return plat::CreatePatternBrush(bitmap);
}

uint32_t gqPixelColour() { return gqIs16Bit() ? gqNarrowTo565(gq.color) : gq.color; }

void gqFillRectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (gqIs16Bit()) {
    gqGetSurface(1);
    grFillRect(left, top, right, bottom);
    return;
  }
  gqGetDC();
  plat::HBRUSH brush = gqCreateFillBrush();
  if (!brush) return;
  plat::SetBkMode(gq.dc, plat::TRANSPARENT);
  plat::SetROP2(gq.dc, plat::R2_COPYPEN);
  plat::Rect r{left, top, right == INT32_MAX ? right : right + 1, bottom == INT32_MAX ? bottom : bottom + 1};
  plat::FillRect(gq.dc, &r, brush);
  plat::DeleteObject(brush);
}
