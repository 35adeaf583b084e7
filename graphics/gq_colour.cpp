// Colours and their widening, the drawing-state setters, and the exported colour tables.
#include <array>

#include "graphics/gq_api.h"
#include "graphics/gq_state.h"
#include "graphics/raster.h"

namespace {

constexpr std::array<uint32_t, 256> MakeColorLut() {
  constexpr uint32_t basic[16] = {0x000000, 0x880000, 0x000088, 0x008800, 0x880088, 0x888800, 0x008888, 0xFF0000,
                                  0x888888, 0x0000FF, 0x00FF00, 0xFF00FF, 0xCCCCCC, 0xFFFF00, 0x00FFFF, 0xFFFFFF};
  constexpr uint32_t tail[24] = {0x222222, 0x444444, 0x555555, 0xB5B5B5, 0xDDDDDD, 0xEEEEEE, 0x00B5B5, 0x00DDDD,
                                 0x00EEEE, 0xB5B500, 0xDDDD00, 0xEEEE00, 0x0000B5, 0x0000DD, 0x0000EE, 0x00B500,
                                 0x00DD00, 0x00EE00, 0xB50000, 0xDD0000, 0xEE0000, 0xB500B5, 0xDD00DD, 0xEE00EE};
  std::array<uint32_t, 256> lut{};
  for (int i = 0; i < 16; ++i) lut[i] = basic[i];
  // The 6 x 6 x 6 cube: a in byte 2, b in byte 0, c in byte 1.
  for (uint32_t a = 0; a < 6; ++a)
    for (uint32_t b = 0; b < 6; ++b)
      for (uint32_t c = 0; c < 6; ++c) lut[16 + 36 * a + 6 * b + c] = (0x33 * a) << 16 | (0x33 * c) << 8 | (0x33 * b);
  for (int i = 0; i < 24; ++i) lut[232 + i] = tail[i];
  return lut;
}

constexpr std::array<uint8_t, 256> MakeSameColorIndex(const std::array<uint32_t, 256>& lut) {
  std::array<uint8_t, 256> same{};
  for (int i = 0; i < 256; ++i) {
    int first = 0;
    while (lut[first] != lut[i]) ++first;
    same[i] = static_cast<uint8_t>(first);
  }
  return same;
}

}  // namespace

const std::array<uint32_t, 256> gqColorLUT = MakeColorLut();

const std::array<uint32_t, 16> gqGreyLUT = {0x000000, 0x000000, 0x1C1C1C, 0x333333, 0x444444, 0x555555,
                                            0x666666, 0x717171, 0x7F7F7F, 0x8D8D8D, 0x999999, 0xAAAAAA,
                                            0xBABABA, 0xCCCCCC, 0xE2E2E2, 0xFFFFFF};

// Each palette index mapped to the first index of the same colour.
const std::array<uint8_t, 256> MakeSameColorSameIndex = MakeSameColorIndex(MakeColorLut());

// Zero at load; nothing in the library writes them.
int32_t gqSin[361] = {};
int32_t gqCos[361] = {};

plat::COLORREF gqWiden565(uint32_t rgb565) {
  uint32_t r = (rgb565 >> 11) & 31, g = (rgb565 >> 5) & 63, b = rgb565 & 31;
  return plat::RGB(uint8_t(r * 255 / 31), uint8_t(g * 255 / 63), uint8_t(b * 255 / 31));
}

uint16_t gqNarrowTo565(plat::COLORREF c) {
  return static_cast<uint16_t>((plat::GetRValue(c) >> 3) << 11 | (plat::GetGValue(c) >> 2) << 5 | plat::GetBValue(c) >> 3);
}

plat::COLORREF gqGetRGB(uint32_t rgb565) { return gqWiden565(rgb565 & 0xFFFF); }

int32_t gqGeRGBIndx(plat::COLORREF colour) {
  auto level = [](uint32_t v) { return (v + 25) / 51; };
  uint32_t b0 = colour & 0xFF, b1 = (colour >> 8) & 0xFF, b2 = (colour >> 16) & 0xFF;
  return static_cast<int32_t>((16 + 36 * level(b2) + 6 * level(b0) + level(b1)) % 256);
}

void gqSetColor(int32_t rgb565) {
  gq.color = gqWiden565(static_cast<uint32_t>(rgb565) & 0xFFFF);
  grSetColor(static_cast<uint32_t>(rgb565) & 0xFFFF);
}

void gqSetBkColor(int32_t rgb565) {
  gq.bkColor = gqWiden565(static_cast<uint32_t>(rgb565) & 0xFFFF);
  grSetBkColor(static_cast<uint32_t>(rgb565) & 0xFFFF);
}

void gqSetOp(int32_t op) {
  if (gqIs16Bit()) {
    grSetOp(static_cast<uint32_t>(op));
    return;
  }
  if (op < 0 || op > 3) return;
  gqGetDC();
  if (gq.dc) plat::SetROP2(gq.dc, op == 3 ? plat::R2_XORPEN : plat::R2_COPYPEN);
}

void gqSetLineStyle(uint16_t mask, uint32_t width) {
  gq.dashMask = mask;
  gq.lineWidth = width;
  grSetLineStyle(mask, width);
}

void gqSetFillStyle(int32_t index, int32_t rgb565, int32_t mode) {
  gq.fillPattern = index;
  gq.fillColor = gqWiden565(static_cast<uint32_t>(rgb565) & 0xFFFF);
  gq.fillMode = mode == 1 ? 1 : 2;
  grSetFillStyle(index, static_cast<uint32_t>(rgb565) & 0xFFFF, mode);
}

void gqSetFillPattern(int32_t, int32_t index) { gq.fillPattern = index; }
