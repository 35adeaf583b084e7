#pragma once
// The drawing API on the platform's headless display, in colour mode 2 (RGB565 surfaces) and
// a 32-bit mode, with raw access to the surfaces' pixels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/gq_api.h"
#include "graphics/gq_state.h"
#include "platform/display.h"
#include "platform/msgbox.h"
#include "platform/temp_root.h"
#include "platform/text.h"
#include "support/surface_fill.h"

namespace pictest {

constexpr int W = 96, H = 64;

inline std::string TakeBoxes() {
  std::string s;
  for (const auto& r : plat::TakeRecordedMessageBoxes())
    s.append("[").append(plat::Utf16ToUtf8(r.caption)).append(": ").append(plat::Utf16ToUtf8(r.text)).append("]");
  return s;
}

// Raw pixel values of a surface (16-bit ones widened to 32); the surface must be free.
inline std::vector<uint32_t> ReadRaw(plat::DirectDrawSurface* s) {
  plat::DDSurfaceDesc d{};
  EXPECT_EQ(s->Lock(nullptr, &d, plat::DDLOCK_WAIT), plat::DD_OK);
  std::vector<uint32_t> px;
  for (uint32_t y = 0; y < d.dwHeight; ++y) {
    auto* row = static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch;
    for (uint32_t x = 0; x < d.dwWidth; ++x)
      px.push_back(d.dwRGBBitCount == 16 ? reinterpret_cast<uint16_t*>(row)[x] : reinterpret_cast<uint32_t*>(row)[x]);
  }
  s->Unlock(nullptr);
  return px;
}

using tsupport::FillSurfaceRaw;

// A PicData_GQ record: the 8-byte header, then the rows.
inline std::vector<uint8_t> Pic(uint16_t width, uint16_t height, const std::vector<uint8_t>& rows,
                                uint8_t overlap = 0) {
  std::vector<uint8_t> p(8 + rows.size());
  std::copy(rows.begin(), rows.end(), p.begin() + 8);
  p[1] = overlap;
  p[4] = uint8_t(width), p[5] = uint8_t(width >> 8);
  p[6] = uint8_t(height), p[7] = uint8_t(height >> 8);
  return p;
}

// Parameter: bits per pixel of the display (16: colour mode 2; 32: colour mode 3).
class GqPic : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    setenv("TAVREL_HMI_DISPLAY", "headless", 1);
    unsetenv("TAVREL_HMI_SNAPSHOT");
    ASSERT_TRUE(plat::SetDisplayMode({W, H, uint32_t(GetParam())}));
    colorMode_GLIB = Is16() ? 2 : 3;
    GlibInitArgs args{nullptr};
    InitDll_Glib(&args, &table_);
    Init(nullptr);
  }
  void Init(plat::HWND window) {
    gqSetWnd(window, 0);
    data_.screenWidth = W;
    data_.screenHeight = H;
    gqInitGlib(&data_);
    ASSERT_TRUE(gq.ddReady) << TakeBoxes();
    TakeBoxes();
  }
  void TearDown() override {
    gqResetDrawingMode();
    gqDeleteDrawingModes();
    plat::CloseDisplay();
    TakeBoxes();
  }
  bool Is16() const { return GetParam() == 16; }
  // The raw value a pixel loop writes for an RGB565 colour on this surface (0x00RRGGBB on 32).
  uint32_t Native(uint16_t rgb565) const {
    if (Is16()) return rgb565;
    const plat::COLORREF c = gqGetRGB(rgb565);
    return uint32_t(plat::GetRValue(c)) << 16 | uint32_t(plat::GetGValue(c)) << 8 | plat::GetBValue(c);
  }

  TempDataRoot root_;
  GlibFuncTable table_{};
  InitGlibData data_{};
};

inline std::string ModeName(const ::testing::TestParamInfo<int>& i) { return i.param == 16 ? "Rgb565" : "Rgb32"; }

}  // namespace pictest
