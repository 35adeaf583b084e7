#pragma once
// Raw pixel writes on a DirectDraw stand-in surface, for drawing tests that set up a known
// background.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/display.h"

namespace tsupport {

// Every pixel of `s` set to `raw` (16 or 32 bits a pixel); the surface must be free.
inline void FillSurfaceRaw(plat::DirectDrawSurface* s, uint32_t raw) {
  plat::DDSurfaceDesc d{};
  ASSERT_EQ(s->Lock(nullptr, &d, plat::DDLOCK_WAIT), plat::DD_OK);
  for (uint32_t y = 0; y < d.dwHeight; ++y) {
    auto* row = static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch;
    for (uint32_t x = 0; x < d.dwWidth; ++x) {
      if (d.dwRGBBitCount == 16) reinterpret_cast<uint16_t*>(row)[x] = uint16_t(raw);
      else reinterpret_cast<uint32_t*>(row)[x] = raw;
    }
  }
  s->Unlock(nullptr);
}

}  // namespace tsupport
