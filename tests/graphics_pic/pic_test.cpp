// Pictures, pixels, the colour fill, surface blits and screen copies on both drawing paths.
#include <cstring>
#include <functional>
#include <random>

#include "graphics/gq_pic.h"
#include "pic_fixture.h"

namespace pictest {
namespace {

constexpr uint16_t kFg = 0xF800, kBg = 0x001F, kSentinel = 0x4208;

INSTANTIATE_TEST_SUITE_P(Modes, GqPic, ::testing::Values(16, 32), ModeName);

// Each case draws on the back surface filled with the sentinel colour and names, for every
// pixel, what it must hold afterwards.
TEST_P(GqPic, PictureCases) {
  // The rows of a 17-pixel picture take 4 bytes; its 17th pixel is bit 7 of the third byte.
  static const std::vector<uint8_t> k17 = Pic(17, 2, {0x80, 0x00, 0x80, 0x00, 0x00, 0x01, 0x00, 0x00});
  // Left edge 3 pixels left of the clip: drawing starts with bit 4 of the first byte.
  static const std::vector<uint8_t> kClipped = Pic(8, 1, {0xE9, 0x00});
  struct Case {
    const char* name;
    std::function<void()> draw;
    std::function<uint16_t(int x, int y)> expect;  // RGB565 colour, kSentinel = unchanged
  } cases[] = {
      {"17 pixels, transparent: only the 1-bits",
       [] { gqDrawBwPic(10, 5, k17.data(), 1); },
       [](int x, int y) {
         if ((y == 5 && (x == 10 || x == 26)) || (y == 6 && x == 25)) return kFg;
         return kSentinel;
       }},
      {"17 pixels, two colours: the 0-bits in the background colour",
       [] { gqDrawBwPic(10, 5, k17.data(), 0); },
       [](int x, int y) {
         if (x < 10 || x > 26 || y < 5 || y > 6) return kSentinel;
         return ((y == 5 && (x == 10 || x == 26)) || (y == 6 && x == 25)) ? kFg : kBg;
       }},
      {"left edge 3 pixels left of the clip starts at bit 4",
       [] {
         gqIntersectClipRect(20, 0, W - 1, H - 1);
         gqDrawBwPic(17, 3, kClipped.data(), 0);
       },
       [](int x, int y) {
         if (y != 3 || x < 20 || x > 24) return kSentinel;
         return (0xE9 << (x - 17)) & 0x80 ? kFg : kBg;  // 0xE9: pixels 3 and 6 of the 8
       }},
      {"picture wholly outside the clip draws nothing",
       [] {
         gqIntersectClipRect(40, 40, 50, 50);
         gqDrawBwPic(10, 5, k17.data(), 0);
       },
       [](int, int) { return kSentinel; }},
      {"picture across the screen's bottom-right corner",
       [] { gqDrawBwPic(W - 9, H - 1, k17.data(), 0); },
       [](int x, int y) {
         if (y != H - 1 || x < W - 9) return kSentinel;
         return x == W - 9 ? kFg : kBg;
       }},
      {"pixel inside the clip",
       [] { gqDrawPixel(3, 4, 0x07E0); },
       [](int x, int y) { return x == 3 && y == 4 ? uint16_t(0x07E0) : kSentinel; }},
      {"pixel outside the clip",
       [] {
         gqIntersectClipRect(10, 10, 20, 20);
         gqDrawPixel(3, 4, 0x07E0);
         gqDrawPixel(-1, 4, 0x07E0);
         gqDrawPixel(W, H, 0x07E0);
       },
       [](int, int) { return kSentinel; }},
      {"colour fill, right and bottom inclusive, not clipped by the C layer",
       [] {
         gqIntersectClipRect(0, 0, 1, 1);
         gqClearRectangle(5, 6, 7, 8, 0x07FF);
       },
       [](int x, int y) { return x >= 5 && x <= 7 && y >= 6 && y <= 8 ? uint16_t(0x07FF) : kSentinel; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FillSurfaceRaw(gq.back, Native(kSentinel));
    gqSetDrawingMode(1);
    gqSetColor(kFg);
    gqSetBkColor(kBg);
    c.draw();
    gqResetDrawingMode();
    EXPECT_EQ(TakeBoxes(), "");
    const std::vector<uint32_t> px = ReadRaw(gq.back);
    int wrong = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        if (px[size_t(y) * W + x] != Native(c.expect(x, y)) && ++wrong < 5)
          ADD_FAILURE() << "pixel " << x << "," << y << " holds " << std::hex << px[size_t(y) * W + x];
    EXPECT_EQ(wrong, 0);
  }
}

// gqDrawPixel keeps the GDI order on a 32-bit surface (red in the low byte), and the screen
// copy reads that order back: a pixel 0x0000FF becomes RGB565 red.
TEST_P(GqPic, PixelAndScreenCopyOrders) {
  FillSurfaceRaw(gq.back, 0);
  gqSetDrawingMode(1);
  gqDrawPixel(2, 3, 0xF800);
  gqResetDrawingMode();
  EXPECT_EQ(ReadRaw(gq.back)[3 * W + 2], Is16() ? 0xF800u : 0x0000FFu);

  std::vector<uint16_t> buffer(size_t(W) * H, 0x1234);
  gqSetDrawingMode(1);
  gqCopyScreenRect(2, 3, 2, 3, W * 2, buffer.data());
  gqResetDrawingMode();
  EXPECT_EQ(buffer[3 * W + 2], 0xF800);
  EXPECT_EQ(buffer[3 * W + 3], 0x1234);  // right edge inclusive, nothing beyond
}

// The screen copy keeps to the surface: a rectangle reaching far past every edge copies the
// whole screen and writes nothing outside the buffer that covers it (the sanitizers watch).
TEST_P(GqPic, ScreenCopyIsClippedToTheSurface) {
  FillSurfaceRaw(gq.back, Native(0x07E0));
  std::vector<uint16_t> buffer(size_t(W) * H, 0);
  gqSetDrawingMode(1);
  gqCopyScreenRect(-50, -50, W + 50, H + 50, W * 2, buffer.data());
  gqCopyScreenRect(W, 0, W + 10, 5, W * 2, buffer.data());
  gqResetDrawingMode();
  for (uint16_t p : buffer) ASSERT_EQ(p, Is16() ? 0x07E0 : uint16_t(0x07E0));
}

// Colour mode 2: a colour picture drawn, copied out and compared byte for byte.
TEST(GqPicCapture, ColourPictureRoundTripsInColourMode2) {
  // Built by hand (not parameterised): only colour mode 2 keeps RGB565 pictures unchanged.
  std::vector<uint8_t> pic = Pic(W, H, {});
  std::mt19937 rng(7);
  for (int i = 0; i < W * H; ++i) {
    const uint16_t v = uint16_t(rng());
    pic.push_back(uint8_t(v));
    pic.push_back(uint8_t(v >> 8));
  }
  TempDataRoot root;
  setenv("TAVREL_HMI_DISPLAY", "headless", 1);
  ASSERT_TRUE(plat::SetDisplayMode({W, H, 16}));
  colorMode_GLIB = 2;
  GlibFuncTable table{};
  GlibInitArgs args{nullptr};
  InitDll_Glib(&args, &table);
  InitGlibData data{};
  data.screenWidth = W;
  data.screenHeight = H;
  gqSetWnd(nullptr, 0);
  gqInitGlib(&data);
  ASSERT_TRUE(gq.ddReady);
  auto copy = reinterpret_cast<void (*)(int32_t, int32_t, int32_t, int32_t, int32_t, uint16_t*)>(
      table.word[GLIB_COPY_SCREEN_RECT]);
  ASSERT_NE(copy, nullptr);
  gqSetDrawingMode(1);
  gqDrawColorPic(0, 0, pic.data(), 0, 0);
  std::vector<uint16_t> out(size_t(W) * H);
  copy(0, 0, W - 1, H - 1, W * 2, out.data());
  gqResetDrawingMode();
  EXPECT_EQ(std::memcmp(out.data(), pic.data() + 8, out.size() * 2), 0);
  gqDeleteDrawingModes();
  plat::CloseDisplay();
  TakeBoxes();
}

// The key colour is left out; every other pixel of the picture is copied unchanged.
TEST_P(GqPic, ColourPictureKeyIsLeftOut) {
  constexpr uint16_t kKey = 0x1234;
  std::vector<uint8_t> rows;
  const uint32_t pixels[4] = {Native(kKey), Native(0xFFE0), Native(kKey), Native(0x07E0)};
  for (uint32_t p : pixels)
    for (int b = 0; b < (Is16() ? 2 : 4); ++b) rows.push_back(uint8_t(p >> (8 * b)));
  const std::vector<uint8_t> pic = Pic(4, 1, rows);
  for (int key : {0, 1}) {
    SCOPED_TRACE(key);
    FillSurfaceRaw(gq.back, Native(kSentinel));
    gqSetDrawingMode(1);
    gqDrawColorPic(-1, 2, pic.data(), key, kKey);  // the first pixel is off the screen
    gqDrawColorPic(10, 10, Pic(0, 5, {}).data(), 0, 0);
    gqResetDrawingMode();
    const std::vector<uint32_t> px = ReadRaw(gq.back);
    EXPECT_EQ(px[2 * W + 0], Native(0xFFE0));
    EXPECT_EQ(px[2 * W + 1], key ? Native(kSentinel) : Native(kKey));
    EXPECT_EQ(px[2 * W + 2], Native(0x07E0));
    EXPECT_EQ(px[2 * W + 3], Native(kSentinel));
    EXPECT_EQ(px[10 * W + 10], Native(kSentinel));
  }
}

// Back to primary with each raster operation; operation 7 copies.
TEST_P(GqPic, BlitOperations) {
  const uint32_t a = Is16() ? 0xF0F0 : 0x00F0F0F0, b = Is16() ? 0x3C3C : 0x003C3C3C;
  struct Case {
    int op;
    uint32_t want;
  } cases[] = {{0, a}, {1, a & b}, {2, a | b}, {3, a ^ b}, {7, a}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    FillSurfaceRaw(gq.back, a);
    FillSurfaceRaw(gq.primary, b);
    gqSetDrawingMode(1);
    gqBitBlt(0, 4, 4, 8, 8, 1, 0, 0, c.op);
    gqBitBlt(2, 0, 0, W, H, 1, 0, 0, 0);  // no such surface: nothing
    gqResetDrawingMode();
    EXPECT_EQ(TakeBoxes(), "");
    const std::vector<uint32_t> px = ReadRaw(gq.primary);
    EXPECT_EQ(px[4 * W + 4], c.want);
    EXPECT_EQ(px[11 * W + 11], c.want);
    EXPECT_EQ(px[12 * W + 12], b);
    EXPECT_EQ(px[3 * W + 3], b);
  }
}

// The window's screen position moves the primary's coordinates; the destination is clipped
// to the window's area and the source moves with the cut.
TEST_P(GqPic, BlitToThePrimaryLandsAtTheWindowPosition) {
  gqDeleteDrawingModes();
  auto* window = reinterpret_cast<plat::HWND>(uintptr_t(0x5000));
  plat::SetWindowRectQuery([window](plat::HWND w, plat::Rect* r) {
    if (w != window) return false;
    *r = plat::Rect{20, 10, 20 + W, 10 + H};
    return true;
  });
  Init(window);
  FillSurfaceRaw(gq.primary, 0);
  FillSurfaceRaw(gq.back, 0);
  gqSetDrawingMode(1);
  gqDrawPixel(0, 0, 0xFFFF);
  gqDrawPixel(5, 5, 0xFFFF);
  gqResetDrawingMode();
  const uint32_t white = Is16() ? 0xFFFF : 0xFFFFFF;
  auto lit = [](const std::vector<uint32_t>& px) {
    int n = 0;
    for (uint32_t p : px) n += p != 0;
    return n;
  };
  gqBitBlt(0, 0, 0, 8, 8, 1, 0, 0, 0);
  std::vector<uint32_t> px = ReadRaw(gq.primary);
  EXPECT_EQ(px[10 * W + 20], white);
  EXPECT_EQ(px[15 * W + 25], white);
  EXPECT_EQ(lit(px), 2);
  // Cut at the window's left and top edges: the back surface's (5, 5) lands on the window's
  // corner, and its (10, 10), which is black, where (5, 5) was before.
  gqBitBlt(0, -5, -5, 16, 16, 1, 0, 0, 0);
  EXPECT_EQ(TakeBoxes(), "");
  plat::SetWindowRectQuery(nullptr);
  px = ReadRaw(gq.primary);
  EXPECT_EQ(px[10 * W + 20], white);
  EXPECT_EQ(px[15 * W + 25], 0u);
  EXPECT_EQ(lit(px), 1);
}

// A blit the surfaces refuse is reported with both surfaces' capabilities.
TEST_P(GqPic, RefusedBlitIsReported) {
  gqSetDrawingMode(1);  // the back surface stays locked by hand below
  gqResetDrawingMode();
  plat::DDSurfaceDesc d{};
  ASSERT_EQ(gq.back->Lock(nullptr, &d, plat::DDLOCK_WAIT), plat::DD_OK);
  gqBitBlt(0, 0, 0, 8, 8, 1, 0, 0, 0);
  gq.back->Unlock(nullptr);
  const std::string boxes = TakeBoxes();
  EXPECT_NE(boxes.find("[gqBitBlt: Blt failed! src=1 dst=0 "), std::string::npos) << boxes;
  EXPECT_NE(boxes.find("[Error: DirectDraw Error DDERR_SURFACEBUSY]"), std::string::npos) << boxes;
}

}  // namespace
}  // namespace pictest
