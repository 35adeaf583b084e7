// The drawing API on the platform's DirectDraw and GDI stand-ins, headless, in both colour paths.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "graphics/gq_api.h"
#include "graphics/gq_state.h"
#include "platform/dll.h"
#include "graphics/raster.h"
#include "platform/display.h"
#include "platform/msgbox.h"
#include "platform/temp_root.h"
#include "platform/text.h"
#include "platform/window.h"
#include "support/frame_hash.h"
#include "support/fuzz_coord.h"
#include "support/headless_glib.h"
#include "support/present_back.h"
#include "support/surface_fill.h"

namespace {

// Drives the gq drawing calls against headless surfaces and checks the pixels, the state in gq and
// grState, and the message boxes they leave. The fixture opens the library for each test, once at
// 16 and once at 32 bits per pixel. Typically a test chooses mode 1, which draws into gq.back,
// sets colours and styles, draws, calls gqResetDrawingMode and only then reads the surface,
// because a mode keeps it locked or holds its device context. Message boxes are recorded, and
// taking them empties the record, so a check sees what came since the last one.
constexpr int W = 160, H = 120;

// A recorded message box in UTF-8, without its owner window; the test that needs the owner reads
// the plat records itself.
struct Box {
  std::string text, caption;
  unsigned flags;
};

std::vector<Box> TakeBoxes() {
  std::vector<Box> out;
  for (const auto& r : plat::TakeRecordedMessageBoxes())
    out.push_back({plat::Utf16ToUtf8(r.text), plat::Utf16ToUtf8(r.caption), r.flags});
  return out;
}

// Joins the boxes in order as [caption: text], so one string comparison checks their number, order
// and wording; no boxes give an empty string.
std::string Texts(const std::vector<Box>& boxes) {
  std::string s;
  for (const Box& b : boxes) s += "[" + b.caption + ": " + b.text + "]";
  return s;
}

// Pixels of a surface as 0x00RRGGBB (the surface must not be locked or held).
std::vector<uint32_t> ReadSurface(plat::DirectDrawSurface* s) {
  plat::DDSurfaceDesc d{};
  EXPECT_EQ(s->Lock(nullptr, &d, plat::DDLOCK_WAIT), plat::DD_OK);
  std::vector<uint32_t> px;
  for (uint32_t y = 0; y < d.dwHeight; ++y)
    for (uint32_t x = 0; x < d.dwWidth; ++x) {
      // lPitch is in bytes and may be larger than the pixels of a row, so rows are addressed
      // through it and not through the width.
      auto* row = static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch;
      // 16-bit pixels are widened and the top byte of 32-bit ones is masked off, so one expected
      // value such as 0xFFFFFF serves both depths.
      px.push_back(d.dwRGBBitCount == 16 ? plat::Rgb565ToRgb888(reinterpret_cast<uint16_t*>(row)[x])
                                         : reinterpret_cast<uint32_t*>(row)[x] & 0xFFFFFF);
    }
  s->Unlock(nullptr);
  return px;
}

// The parameter is the display's bits per pixel, which chooses between the two drawing paths.
class Gq : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    // A failed ASSERT inside Open only leaves Open; the macro ends SetUp as well.
    ASSERT_NO_FATAL_FAILURE(glib_.Open(W, H, uint32_t(GetParam())));
    ASSERT_TRUE(gq.ddReady) << Texts(TakeBoxes());
    // Drops whatever opening recorded, so a test starts with an empty list of boxes.
    TakeBoxes();
  }
  void TearDown() override { glib_.Close(); }
  // Native value of a colour written by a pixel loop or fill of this mode.
  static uint32_t Rgb(uint16_t rgb565) {
    return plat::Rgb565ToRgb888(rgb565);
  }
  bool Is16() const { return GetParam() == 16; }

  TempDataRoot root_;
  tsupport::HeadlessGlib glib_;
};

INSTANTIATE_TEST_SUITE_P(Modes, Gq, ::testing::Values(16, 32), [](const auto& i) {
  return i.param == 16 ? std::string("Rgb565") : std::string("Rgb32");
});

TEST_P(Gq, DrawingModeTransitions) {
  // Each step goes on from the mode the one before left, so the order matters. A refused
  // gqSetDrawingModeEx keeps the current mode (still 1 after the step with 0), while an unknown
  // number given to gqSetDrawingMode ends in -1. The boxes field is the exact text expected, empty
  // for none.
  struct Step {
    const char* call;
    uintptr_t arg;
    int modeAfter;
    std::string boxes;
  } steps[] = {
      {"mode", 2, -1, "[gqSetDrawingMode: Unknown drawing mode!]"},
      {"ex", 5, -1, "[gqSetDrawingModeEx: Invalid drawing mode]"},
      {"mode", 1, 1, ""},
      {"ex", 0, 1, "[gqSetDrawingModeEx: Invalid memory DC]"},
      {"ex", 5, 4, ""},
      {"mode", 0, 0, ""},  // leaving mode 4 for the primary lets the back surface go
      {"ex", 9, 4, ""},
      {"reset", 0, -1, ""},
      {"mode", 7, -1, "[gqSetDrawingMode: Unknown drawing mode!]"},
      {"mode", 1, 1, ""},
      {"reset", 0, -1, ""},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.call) + " " + std::to_string(s.arg));
    if (std::string(s.call) == "mode") {
      gqSetDrawingMode(int32_t(s.arg));
    } else if (std::string(s.call) == "ex") {
      MemoryDC_GQ m{s.arg};
      gqSetDrawingModeEx(&m);
    } else {
      EXPECT_EQ(gqResetDrawingMode(), -1);
    }
    EXPECT_EQ(gqGetCurrentDrawingMode(), s.modeAfter);
    auto boxes = TakeBoxes();
    EXPECT_EQ(Texts(boxes), s.boxes);
    for (const Box& b : boxes) EXPECT_EQ(b.flags, plat::MB_ICONSTOP);
  }
  // After the walk both surfaces are free again.
  EXPECT_EQ(gq.frameBuffer, nullptr);
  // The pixels do not matter here: ReadSurface expects its Lock to succeed, which shows that no
  // mode still holds the surface.
  ReadSurface(gq.primary);
  ReadSurface(gq.back);
}

TEST_P(Gq, EnteringModeOneResetsANarrowedClip) {
  gqSetDrawingMode(1);
  gqIntersectClipRect(10, 10, 20, 20);
  // The arguments are inclusive while gq.clip excludes its right edge, so 20 becomes 21.
  EXPECT_EQ(gq.clip->right, 21);
  gqResetDrawingMode();
  gqSetDrawingMode(1);
  gqSetBkColor(0);
  gqSetFillStyle(47, 0xFFFF, 2);
  gqFillRectangle(0, 0, W - 1, H - 1);
  gqResetDrawingMode();
  // Had the clip of 10 to 20 survived the reset, only 11 x 11 pixels would be white and the rest
  // still black.
  for (uint32_t p : ReadSurface(gq.back)) ASSERT_EQ(p, 0xFFFFFFu);
  EXPECT_TRUE(TakeBoxes().empty());
}

TEST_P(Gq, ClipStacks) {
  gqSetDrawingMode(0);
  const plat::Rect full = *gq.clip;
  gqSaveClipRect();
  gqIntersectClipRect(10, 10, 100, 100);
  const plat::Rect b = *gq.clip;
  gqSaveClipRect();
  gqIntersectClipRect(20, 20, 50, 50);
  const plat::Rect c = *gq.clip;
  gqSaveClipRect();
  gqIntersectClipRect(30, 30, 40, 40);
  gqSaveClipRect();  // a fourth: refused
  EXPECT_EQ(Texts(TakeBoxes()), "[gqSaveClipRect: nOldClipRect == MAX_OLDCLIPRECT]");
  // The refused save stored nothing, so the first restore gives back c, not the 30 to 40 clip that
  // was current at that moment.
  for (const plat::Rect& want : {c, b, full}) {
    gqRestoreClipRect();
    EXPECT_EQ(gq.clip->left, want.left);
    EXPECT_EQ(gq.clip->right, want.right);
    EXPECT_EQ(gq.clip->bottom, want.bottom);
  }
  gqRestoreClipRect();
  EXPECT_EQ(Texts(TakeBoxes()), "[gqRestoreClipRect: nOldClipRect == 0]");
  EXPECT_EQ(gq.clip->right, full.right);

  // DC saves in mode 0 come back exactly, the inner one first.
  gqIntersectClipRect(5, 6, 70, 80);
  const plat::Rect r1 = *gq.clip;
  gqSaveDC();
  gqIntersectClipRect(8, 9, 60, 61);
  const plat::Rect r2 = *gq.clip;
  gqSaveDC();
  gqIntersectClipRect(30, 30, 31, 31);
  gqRestoreDC();
  EXPECT_EQ(gq.clip->left, r2.left);
  EXPECT_EQ(gq.clip->bottom, r2.bottom);
  gqRestoreDC();
  EXPECT_EQ(gq.clip->top, r1.top);
  EXPECT_EQ(gq.clip->right, r1.right);
  EXPECT_TRUE(TakeBoxes().empty());
}

// What a restore gives back reaches the drawing at once, not only at the next lock.
TEST_P(Gq, ARestoredClipReachesTheNextDrawing) {
  for (int dc = 0; dc < 2; ++dc) {
    tsupport::FillSurfaceRaw(gq.back, 0);
    gqSetDrawingMode(1);
    dc ? gqSaveDC() : gqSaveClipRect();
    gqIntersectClipRect(10, 10, 20, 20);
    dc ? gqRestoreDC() : gqRestoreClipRect();
    gqSetLineStyle(0xFFFF, 1);
    gqSetColor(0xFFFF);
    gqSetOp(0);
    // The line lies wholly outside 10 to 20, so it shows only if the restored full clip is in
    // force; pixel 105, 100 is its middle.
    gqDrawLine(100, 100, 110, 100);
    gqResetDrawingMode();
    EXPECT_EQ(ReadSurface(gq.back)[size_t(100) * W + 105], 0xFFFFFFu) << (dc ? "gqRestoreDC" : "gqRestoreClipRect");
  }
  EXPECT_TRUE(TakeBoxes().empty());
}

TEST_P(Gq, ColoursAndSmallFunctions) {
  // RGB565 has red on top, a COLORREF has it in the low byte, so 0xF800 becomes 0x0000FF in
  // gq.color while grState.color keeps the 16-bit value.
  struct {
    int32_t rgb565;
    plat::COLORREF gdi;
  } colours[] = {{0xF800, 0x0000FF}, {0x07E0, 0x00FF00}, {0x001F, 0xFF0000}, {0xFFFF, 0xFFFFFF}, {0, 0}};
  for (auto c : colours) {
    gqSetColor(c.rgb565);
    EXPECT_EQ(gq.color, c.gdi) << c.rgb565;
    EXPECT_EQ(grState.color, uint32_t(c.rgb565));
  }
  for (uint32_t v = 0; v < 0x10000; ++v) ASSERT_EQ(gqNarrowTo565(gqGetRGB(v)), v);
  // The expected indexes follow 16 + 36 * blue + 6 * red + green, with each channel cut to levels
  // 0 to 5. Red 25 is still level 0, 26 and 76 are level 1 and 77 is level 2; blue 229 is level 4
  // and gives 16 + 144, green 230 is level 5 and gives 21.
  struct {
    plat::COLORREF colour;
    int32_t index;
  } indexes[] = {{0xFFFFFF, 231}, {0, 16}, {25, 16}, {26, 16 + 6}, {76, 22}, {77, 28}, {229 << 16, 16 + 144}, {230 << 8, 21}};
  for (auto i : indexes) EXPECT_EQ(gqGeRGBIndx(i.colour), i.index) << std::hex << i.colour;
  EXPECT_EQ(gqColorLUT[7], 0xFF0000u);
  // Index 67 is blue level 1, red level 2 and green level 3. A level is worth 0x33, so the
  // COLORREF has 0x33 on top, 0x99 in the middle and 0x66 at the bottom.
  EXPECT_EQ(gqColorLUT[16 + 36 * 1 + 6 * 2 + 3], 0x339966u);
  EXPECT_EQ(gqColorLUT[255], 0xEE00EEu);
  EXPECT_EQ(gqGreyLUT[2], 0x1C1C1Cu);
  EXPECT_EQ(MakeSameColorSameIndex[16], 0);    // black again
  EXPECT_EQ(MakeSameColorSameIndex[231], 15);  // white again
  // At most one turn is added or taken off: 800 becomes 440, not 80, and 360 stays 360.
  struct {
    int32_t in, out;
  } degrees[] = {{-30, 330}, {400, 40}, {800, 440}, {360, 360}, {0, 0}};
  for (auto d : degrees) EXPECT_EQ(gqNormalizeDegree(d.in), d.out);
  EXPECT_EQ(gqGetRadian(180), static_cast<float>(180 * 2 * (3.1416 / 360)));
  if (!Is16()) {
    gqSetDrawingMode(1);
    gqSetOp(1);
    EXPECT_EQ(plat::GetROP2(gq.dc), plat::R2_COPYPEN);
    gqSetOp(3);
    EXPECT_EQ(plat::GetROP2(gq.dc), plat::R2_XORPEN);
  }
}

TEST_P(Gq, NothingIsDrawnAfterAFailedLockOrInNoMode) {
  // Sets its own colours and styles, so that a shape which got through would be white on the black
  // surfaces.
  auto drawAll = [] {
    gqSetColor(0xFFFF);
    gqSetFillStyle(47, 0xFFFF, 2);
    gqSetLineStyle(0xFFFF, 1);
    gqFillRectangle(0, 0, W - 1, H - 1);
    gqDrawLine(0, 0, W - 1, H - 1);
    gqDrawCircle(50, 50, 20, 3);
    gqDrawArc(10, 10, 50, 50, 0, 90);
    gqDrawPieSlice(10, 10, 50, 50, 0, 90, 3);
  };
  // Unknown mode.
  gqSetDrawingMode(2);
  drawAll();
  TakeBoxes();
  for (uint32_t p : ReadSurface(gq.back)) ASSERT_EQ(p, 0u);
  for (uint32_t p : ReadSurface(gq.primary)) ASSERT_EQ(p, 0u);
  // A failed lock: someone else holds the back surface.
  plat::DDSurfaceDesc other{};
  ASSERT_EQ(gq.back->Lock(nullptr, &other, plat::DDLOCK_WAIT), plat::DD_OK);
  gqSetDrawingMode(1);
  auto boxes = TakeBoxes();
  ASSERT_GE(boxes.size(), 2u) << Texts(boxes);
  EXPECT_EQ(boxes[0].text, "g_pDDSBack->Lock failed!");
  EXPECT_EQ(boxes[0].caption, "gqGetSurface");
  EXPECT_EQ(boxes[1].caption, "Error");
  EXPECT_EQ(boxes[1].text.rfind("DirectDraw Error DDERR_", 0), 0u) << boxes[1].text;
  EXPECT_EQ(gq.frameBuffer, nullptr);
  drawAll();  // the 32-bit path asks for the context, which the other lock refuses too
  TakeBoxes();
  gq.back->Unlock(nullptr);
  gqResetDrawingMode();
  for (uint32_t p : ReadSurface(gq.back)) ASSERT_EQ(p, 0u);
}

TEST_P(Gq, DirectDrawErrorNames) {
  static const char* const kNames[] = {
      "DDERR_UNSUPPORTED", "DDERR_GENERIC", "DDERR_OUTOFMEMORY", "DDERR_INVALIDPARAMS", "DDERR_CURRENTLYNOTAVAIL",
      "DDERR_HEIGHTALIGN", "DDERR_INCOMPATIBLEPRIMARY", "DDERR_INVALIDCAPS", "DDERR_INVALIDCLIPLIST",
      "DDERR_INVALIDMODE", "DDERR_INVALIDOBJECT", "DDERR_INVALIDPIXELFORMAT", "DDERR_INVALIDRECT",
      "DDERR_LOCKEDSURFACES", "DDERR_NOALPHAHW", "DDERR_NOCLIPLIST", "DDERR_NOCOLORCONVHW",
      "DDERR_NOCOOPERATIVELEVELSET", "DDERR_NOCOLORKEYHW", "DDERR_NOFLIPHW", "DDERR_NOTFOUND", "DDERR_NOOVERLAYHW",
      "DDERR_NORASTEROPHW", "DDERR_NOSTRETCHHW", "DDERR_NOVSYNCHW", "DDERR_NOZOVERLAYHW", "DDERR_OUTOFCAPS",
      "DDERR_OUTOFVIDEOMEMORY", "DDERR_PALETTEBUSY", "DDERR_COLORKEYNOTSET", "DDERR_SURFACEBUSY",
      "DDERR_CANTLOCKSURFACE", "DDERR_SURFACELOST", "DDERR_SURFACENOTATTACHED", "DDERR_TOOBIGHEIGHT",
      "DDERR_TOOBIGSIZE", "DDERR_TOOBIGWIDTH", "DDERR_UNSUPPORTEDFORMAT", "DDERR_VERTICALBLANKINPROGRESS",
      "DDERR_WASSTILLDRAWING", "DDERR_INVALIDDIRECTDRAWGUID", "DDERR_DIRECTDRAWALREADYCREATED",
      "DDERR_PRIMARYSURFACEALREADYEXISTS", "DDERR_REGIONTOOSMALL", "DDERR_CLIPPERISUSINGHWND",
      "DDERR_NOCLIPPERATTACHED", "DDERR_NOPALETTEATTACHED", "DDERR_NOPALETTEHW", "DDERR_NOBLTHW",
      "DDERR_OVERLAYNOTVISIBLE", "DDERR_NOOVERLAYDEST", "DDERR_INVALIDPOSITION", "DDERR_NOTAOVERLAYSURFACE",
      "DDERR_EXCLUSIVEMODEALREADYSET", "DDERR_NOTFLIPPABLE", "DDERR_NOTLOCKED", "DDERR_CANTCREATEDC", "DDERR_NODC",
      "DDERR_WRONGMODE", "DDERR_IMPLICITLYCREATED", "DDERR_NOTPALETTIZED", "DDERR_DCALREADYCREATED"};
  std::vector<std::string> shown;
  // Walks the codes above kBase and skips those DDErrorName has no name for; each named one must
  // return 0 and leave exactly one box.
  for (int32_t i = 1; i <= 200; ++i) {
    int32_t code = plat::dderr_detail::kBase + i;
    if (!plat::DDErrorName(code)) continue;
    EXPECT_EQ(gqShowDDrawError(code), 0);
    auto boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Error");
    shown.push_back(boxes[0].text);
  }
  // Equal counts together with every expected name being found mean that no unexpected name was
  // shown; neither check alone would tell.
  ASSERT_EQ(shown.size(), std::size(kNames));
  for (const char* n : kNames)
    EXPECT_NE(std::find(shown.begin(), shown.end(), std::string("DirectDraw Error ") + n), shown.end()) << n;
  // Zero is DD_OK: it returns 1 and shows nothing, while an unknown code returns 0 and still shows
  // a box.
  EXPECT_EQ(gqShowDDrawError(0), 1);
  EXPECT_TRUE(TakeBoxes().empty());
  EXPECT_EQ(gqShowDDrawError(12345), 0);
  EXPECT_EQ(Texts(TakeBoxes()), "[Error: Unknown Error]");

  // The box belongs to the window that is active.
  plat::CreateParams p;
  p.style = plat::WS_POPUP | plat::WS_VISIBLE;
  p.rect = plat::Rect{0, 0, 40, 30};
  plat::HWND w = plat::CreateWindowEx(p);
  ASSERT_NE(w, nullptr);
  plat::SetActiveWindow(w);
  EXPECT_EQ(gqShowDDrawError(12345), 0);
  std::vector<plat::MessageBoxRecord> owned = plat::TakeRecordedMessageBoxes();
  // Destroyed before the ASSERT, which would otherwise leave the window behind on failure; from
  // here w is used only as a value to compare.
  plat::DestroyWindow(w);
  ASSERT_EQ(owned.size(), 1u);
  EXPECT_EQ(owned[0].owner, w);
}

TEST_P(Gq, FailedSetUpLeavesTheKernelAndTriesAgain) {
  gqDeleteDrawingModes();
  // Without surfaces a mode can be chosen, but nothing is drawn and nothing breaks.
  gqSetDrawingMode(1);
  EXPECT_EQ(gqGetCurrentDrawingMode(), 1);
  gqSetFillStyle(47, 0xFFFF, 2);
  gqFillRectangle(0, 0, 10, 10);
  gqDrawRect(0, 0, 10, 10, 3);
  gqDrawArc(0, 0, 10, 10, 0, 90);
  gqResetDrawingMode();
  EXPECT_TRUE(TakeBoxes().empty());
  // A mark in the kernel's state. It is still there after the failed gqInitGlib, and the
  // successful one replaces it with the default 9, so a failed attempt must not touch the kernel.
  grSetColor(0x4242);
  InitGlibData bad{};
  gqInitGlib(&bad);  // a screen of 0 x 0: the back surface cannot be made
  EXPECT_EQ(Texts(TakeBoxes()), "[InitDDraw: CreateSurface for g_pDDSBack failed][gqInitGlib: InitDDraw Error]");
  EXPECT_FALSE(gq.ddReady);
  EXPECT_EQ(grState.color, 0x4242u);
  gqInitGlib(&glib_.data());
  EXPECT_TRUE(TakeBoxes().empty());
  EXPECT_TRUE(gq.ddReady);
  EXPECT_EQ(grState.color, 9u);  // the kernel's defaults
}

TEST_P(Gq, LongPolygonsAndBadPatternIndexesDrawNothing) {
  gqSetDrawingMode(1);
  gqSetColor(0xFFFF);
  gqSetFillStyle(47, 0xFFFF, 2);
  std::vector<int16_t> pts(2 * 4097);
  const int16_t tri[] = {10, 10, 100, 10, 10, 100};
  for (int i = 0; i < 4097; ++i) {
    // Points 0 to 2 are the triangle's corners and all later ones repeat the last corner, so the
    // outline stays the same triangle however many points are passed.
    int v = std::min(i, 2);
    pts[2 * i] = tri[2 * v];
    pts[2 * i + 1] = tri[2 * v + 1];
  }
  gqDrawPoly(pts.data(), 4097, 2);
  // Outside 0..47: the kernel keeps its last fill (empty and transparent here), the 32-bit
  // path has no bitmap for it.
  gqSetFillStyle(0, 0xFFFF, 1);
  gqSetFillStyle(60, 0xFFFF, 2);
  gqFillRectangle(0, 0, W - 1, H - 1);
  gqResetDrawingMode();
  for (uint32_t p : ReadSurface(gq.back)) ASSERT_EQ(p, 0u);
  gqSetDrawingMode(1);
  gqSetFillStyle(47, 0xFFFF, 2);
  gqDrawPoly(pts.data(), 4096, 2);
  gqResetDrawingMode();
  // Pixel 30, 30 is inside the triangle: its sum of 60 is below the 110 of the sloped side.
  EXPECT_EQ(ReadSurface(gq.back)[size_t(30) * W + 30], 0xFFFFFFu);
}

// End to end: draw into the back surface, copy it to the display, present headless, read the
// PNG back.
TEST_P(Gq, DrawBlitPresentAndReadBack) {
  gqSetDrawingMode(1);
  gqSetBkColor(0x0000);
  gqSetFillStyle(47, 0xF800, 2);
  gqFillRectangle(10, 10, 50, 40);
  gqSetColor(0x07E0);
  gqSetLineStyle(0xFFFF, 1);
  gqDrawLine(0, 60, 100, 60);
  gqSetFillStyle(16, 0x001F, 2);
  gqDrawCircle(120, 60, 20, 3);
  gqDrawRect(60, 80, 100, 110, 1);
  gqResetDrawingMode();
  const std::vector<uint32_t> back = ReadSurface(gq.back);
  plat::Frame shown;
  ASSERT_TRUE(tsupport::PresentBackSurface(W, H, &shown));
  EXPECT_EQ(shown.pixels.size(), back.size());
  const std::string png = (std::filesystem::path(root_.path()) / "frame.png").string();
  ASSERT_TRUE(plat::WriteSnapshot(png));
  plat::Frame frame;
  ASSERT_TRUE(plat::LoadPng(png, &frame));
  ASSERT_EQ(frame.width, uint32_t(W));
  ASSERT_EQ(frame.height, uint32_t(H));
  for (int i = 0; i < W * H; ++i) ASSERT_EQ(frame.pixels[i] & 0xFFFFFF, back[i]) << i % W << "," << i / W;
  EXPECT_EQ(frame.At(20, 20) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(frame.At(5, 60) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(frame.At(60, 95) & 0xFFFFFF, 0x00FF00u);  // the rectangle's left side
  EXPECT_EQ(frame.At(5, 5) & 0xFFFFFF, 0u);
}

// Random shapes through the C layer, any coordinates: nothing outside the clip changes.
TEST_P(Gq, ShapesStayInsideTheClip) {
  // The seed depends on the depth only, so a rerun of the same build repeats the same shapes and
  // the iteration named in a failure can be found again.
  std::mt19937 rng(99 + GetParam());
  auto coord = [&] { return tsupport::FuzzCoord(rng, W); };
  const uint32_t sentinel = Is16() ? 0x1234 : 0x123456;
  for (int iter = 0; iter < 250; ++iter) {
    tsupport::FillSurfaceRaw(gq.back, sentinel);
    gqSetDrawingMode(1);
    int32_t l = int32_t(rng() % W), t = int32_t(rng() % H);
    // Never left of l or above t, but possibly past the surface: up to 159 + 79 = 238 across.
    int32_t r = l + int32_t(rng() % (W / 2)), b = t + int32_t(rng() % (H / 2));
    gqIntersectClipRect(l, t, r, b);
    gqSetColor(rng() & 0xFFFF);
    gqSetBkColor(rng() & 0xFFFF);
    gqSetOp(rng() % 4);
    // About half the lines are solid, the others have a random mask; two thirds get a width of 0
    // to 2, the rest 0 to 29.
    gqSetLineStyle(uint16_t(rng() % 2 ? 0xFFFF : rng()), rng() % 3 ? rng() % 3 : rng() % 30);
    gqSetFillStyle(int32_t(rng() % 50), rng() & 0xFFFF, int32_t(rng() % 2 + 1));
    const int32_t flags = int32_t(rng() % 4);
    const int kind = int(rng() % 8);
    switch (kind) {
      case 0: gqDrawLine(coord(), coord(), coord(), coord()); break;
      case 1: gqFillRectangle(coord(), coord(), coord(), coord()); break;
      case 2: gqDrawRect(coord(), coord(), coord(), coord(), flags); break;
      case 3: gqDrawEllipse(coord(), coord(), coord(), coord(), flags); break;
      case 4: gqDrawCircle(coord(), coord(), std::abs(coord() % 5000), flags); break;
      case 5: {
        int32_t x = coord(), y = coord(), s = int32_t(rng() % 300);
        // One size for both sides keeps the box square. Start and end are picked independently, so
        // equal angles and pairs that wrap through 0 come up too.
        gqDrawPieSlice(x, y, x + s, y + s, 90 * int32_t(rng() % 4), 90 * int32_t(rng() % 4), flags);
        gqDrawArc(x, y, x + s, y + s, 45 * int32_t(rng() % 8), 45 * int32_t(rng() % 8));
        break;
      }
      case 6: {
        int16_t pts[20];
        int n = 1 + int(rng() % 10);
        for (int i = 0; i < 2 * n; ++i) pts[i] = int16_t(coord());
        gqDrawPoly(pts, n, flags);
        break;
      }
      default:
        gqStartDrawLineFast();
        for (int i = 0; i < 5; ++i) gqDrawLineFast(coord(), coord(), coord(), coord());
        gqEndDrawLineFast();
    }
    gqResetDrawingMode();
    const std::vector<uint32_t> px = ReadSurface(gq.back);
    // ReadSurface returns 24-bit colours, so the 16-bit sentinel has to be widened in the same way
    // before the two are compared.
    const uint32_t sentinelRgb = Is16() ? plat::Rgb565ToRgb888(uint16_t(sentinel)) : sentinel;
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        // Inclusive on all four sides, as the arguments of gqIntersectClipRect are. What the
        // shapes do inside the clip is not checked here.
        if (x >= l && x <= r && y >= t && y <= b) continue;
        ASSERT_EQ(px[size_t(y) * W + x], sentinelRgb) << "iteration " << iter << " kind " << kind << " at " << x << ","
                                                      << y;
      }
    }
  }
  TakeBoxes();
}


// A handful of shapes on each path, checked once by eye (tests/graphics/golden/*.png) and then
// by a hash of the pixels. GFX_UPDATE_GOLDEN=1 writes the pictures and prints the hashes.
TEST_P(Gq, GoldenScene) {
  gqSetDrawingMode(1);
  gqSetBkColor(0x2104);
  gqSetFillStyle(0, 0, 2);
  gqFillRectangle(0, 0, W - 1, H - 1);
  gqSetBkColor(0x001F);
  gqSetFillStyle(40, 0xF800, 2);
  gqFillRectangle(4, 4, 40, 30);
  gqSetColor(0x07E0);
  gqSetLineStyle(0xFFFF, 3);
  gqDrawLine(45, 5, 95, 35);
  gqSetColor(0xFFFF);
  gqSetLineStyle(0xF0F0, 1);
  gqDrawLine(5, 40, 95, 40);
  gqSetLineStyle(0xFFFF, 1);
  gqSetFillStyle(47, 0xFFE0, 2);
  gqDrawCircle(125, 25, 20, 3);
  gqSetColor(0xF81F);
  gqSetLineStyle(0xFFFF, 4);
  gqDrawCircle(125, 85, 25, 1);
  gqSetLineStyle(0xFFFF, 1);
  gqSetColor(0xFFFF);
  gqSetFillStyle(7, 0x07FF, 1);
  gqDrawPieSlice(10, 46, 60, 96, 0, 90, 3);
  gqDrawPieSlice(10, 46, 60, 96, 180, 270, 2);
  gqSetFillStyle(12, 0xFD20, 2);
  gqDrawEllipse(62, 46, 98, 74, 3);
  // The fourth point, 30, 105, lies inside the triangle of the first three, which makes the shape
  // an arrowhead with a notch in its base.
  const int16_t tri[] = {5, 115, 30, 85, 55, 115, 30, 105};
  gqSetFillStyle(47, 0x8410, 2);
  gqDrawPoly(tri, 4, 3);
  gqSetLineStyle(0xFFFF, 2);
  gqDrawRect(64, 84, 96, 114, 1);
  gqSetLineStyle(0xFFFF, 1);
  gqSetColor(0x07E0);
  gqDrawArc(66, 48, 94, 76, 90, 180);
  gqDrawArc(66, 48, 94, 76, 270, 0);
  gqResetDrawingMode();
  EXPECT_TRUE(TakeBoxes().empty());

  plat::Frame frame;
  frame.width = W;
  frame.height = H;
  frame.pixels = ReadSurface(gq.back);
  // The hash stands for the whole picture, so a change to the scene's calls, their order or their
  // settings needs new hashes for both depths.
  const std::string hex = tsupport::FrameHashHex(frame);
  const std::string name = Is16() ? "Rgb565" : "Rgb32";
  // This way out comes before the comparison, so a run with the variable set does not check the
  // hash, only that the picture can be saved.
  if (getenv("GFX_UPDATE_GOLDEN")) {
    ASSERT_TRUE(plat::SavePng(frame, std::string(GFX_GOLDEN_DIR) + "/scene_" + name + ".png"));
    printf("%s %s\n", name.c_str(), hex.c_str());
    return;
  }
  const std::string want = tsupport::GoldenHash(GFX_TEST_DATA "/golden_hashes.txt", name);
  if (want != hex) plat::SavePng(frame, (std::filesystem::path(root_.path()) / ("scene_" + name + ".png")).string());
  EXPECT_EQ(hex, want) << "compare with " << GFX_GOLDEN_DIR << "/scene_" << name << ".png";
}


// The line and arc cases of both paths as one table: each draws on a black back surface and
// names the pixels it expects lit (all of them, or some that must and must not be).
TEST_P(Gq, LineAndArcCases) {
  // draw is a plain function pointer, so the lambdas cannot capture. White and a solid line of
  // width 1 are already set when it runs, and a case may change them. The pairs in lit and dark
  // are x, y.
  struct Case {
    const char* name;
    void (*draw)();
    std::vector<std::pair<int, int>> lit, dark;
    int count;  // exact number of lit pixels, or -1
  } cases[] = {
      {"one-pixel line", [] { gqDrawLine(5, 5, 5, 5); }, {{5, 5}}, {}, 1},
      {"solid sloped line has both ends", [] { gqDrawLine(10, 10, 30, 17); }, {{10, 10}, {30, 17}}, {}, 21},
      {"dashed sloped line of the 32-bit path leaves out its end",
       [] {
         gqSetLineStyle(0xFFFF ^ 1, 1);
         gqDrawLine(10, 10, 30, 17);
       },
       {{10, 10}}, {}, -1},
      {"arc box not square", [] { gqDrawArc(10, 10, 19, 20, 0, 90); }, {}, {}, 0},
      {"arc pair not accepted", [] { gqDrawArc(10, 10, 30, 30, 0, 180); }, {}, {}, 0},
      {"arc 0..360 not accepted", [] { gqDrawArc(10, 10, 30, 30, 0, 360); }, {}, {}, 0},
      {"arc of radius 0 is its centre", [] { gqDrawArc(40, 40, 40, 40, 0, 90); }, {{40, 40}}, {}, 1},
      {"arc of radius 512 draws nothing", [] { gqDrawArc(-400, -400, 623, 623, 0, 90); }, {}, {}, 0},
      {"arc 270..0 is the lower right quarter",
       [] { gqDrawArc(20, 20, 60, 60, 270, 0); },
       {{60, 40}, {40, 60}}, {{20, 40}, {40, 20}}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tsupport::FillSurfaceRaw(gq.back, 0);
    gqSetDrawingMode(1);
    gqSetColor(0xFFFF);
    // Set again for every case, because the dashed one leaves its own mask behind.
    gqSetLineStyle(0xFFFF, 1);
    c.draw();
    gqResetDrawingMode();
    const std::vector<uint32_t> px = ReadSurface(gq.back);
    auto on = [&](int x, int y) { return px[size_t(y) * W + x] != 0; };
    // For the arc from 270 to 0 in the box 20 to 60 the centre is 40, 40: angle 0 is at 60, 40 and
    // angle 270 below the centre at 40, 60, so 20, 40 and 40, 20 must stay dark.
    for (auto [x, y] : c.lit) EXPECT_TRUE(on(x, y)) << x << "," << y;
    for (auto [x, y] : c.dark) EXPECT_FALSE(on(x, y)) << x << "," << y;
    int n = 0;
    for (uint32_t p : px) n += p != 0;
    if (c.count >= 0) {
      EXPECT_EQ(n, c.count);
    }
    // The case is found by the start of its name: renaming it would drop this check without a
    // failure.
    if (std::string(c.name).rfind("dashed", 0) == 0) {
      // The mask's last bit is off, so the walk's 16th pixel is dark; the 32-bit path also
      // stops before the far end, the kernel draws it.
      EXPECT_EQ(on(30, 17), Is16());
    }
  }
  EXPECT_TRUE(TakeBoxes().empty());
}


// GDI drawing and pixel loops take turns on the current surface: the context is let go before
// a lock and the lock before the context, and both drawings land.
TEST_P(Gq, LockAndDeviceContextTakeTurns) {
  gqSetDrawingMode(1);
  gqSetColor(0xFFFF);
  gqSetLineStyle(0xFFFF, 1);
  // Mode 1 takes the lock at once, so the first GDI shape has to give it up.
  EXPECT_NE(gq.frameBuffer, nullptr);
  gqDrawRect(10, 10, 30, 30, 1);  // GDI in both colour modes
  EXPECT_NE(gq.dc, nullptr);
  EXPECT_EQ(gq.frameBuffer, nullptr);
  gqDrawArc(50, 10, 70, 30, 0, 90);  // a pixel loop in both colour modes
  EXPECT_EQ(gq.dc, nullptr);
  EXPECT_NE(gq.frameBuffer, nullptr);
  gqDrawEllipse(80, 10, 100, 30, 1);
  EXPECT_NE(gq.dc, nullptr);
  EXPECT_EQ(gq.frameBuffer, nullptr);
  gqResetDrawingMode();
  EXPECT_EQ(gq.dc, nullptr);
  const std::vector<uint32_t> px = ReadSurface(gq.back);
  EXPECT_EQ(px[size_t(10) * W + 20], 0xFFFFFFu);  // rectangle top
  // The arc's box has its centre at 60, 20 and a radius of 10, so angle 0 falls on 70, 20.
  EXPECT_EQ(px[size_t(20) * W + 70], 0xFFFFFFu);  // arc at 0 degrees: (right, top + r)
  EXPECT_EQ(px[size_t(20) * W + 80], 0xFFFFFFu);  // ellipse left
  EXPECT_TRUE(TakeBoxes().empty());
}


// A colour mode that does not match the display's depth draws wrongly but never outside the
// surface (the sanitizer builds watch the stores).
TEST_P(Gq, MismatchedColourModeStaysInsideTheSurface) {
  // The 16-bit display gets 3 and the 32-bit one 2. The shapes below then reach the last row and
  // column, where a store of the wrong width or at the wrong offset could pass the surface's end.
  colorMode_GLIB = Is16() ? 3 : 2;
  gqSetDrawingMode(1);
  gqSetColor(0xFFFF);
  gqSetFillStyle(47, 0xFFFF, 2);
  gqDrawArc(W - 41, H - 41, W - 1, H - 1, 270, 0);
  gqFillRectangle(0, 0, W - 1, H - 1);
  gqDrawLine(0, 0, W - 1, H - 1);
  gqDrawCircle(W - 10, H - 10, 30, 3);
  gqDrawPieSlice(W - 41, H - 41, W - 1, H - 1, 270, 0, 3);
  gqResetDrawingMode();
  TakeBoxes();
  // The arc's point at 0 degrees lands where it belongs whatever the mode.
  const std::vector<uint32_t> px = ReadSurface(gq.back);
  // A centre of 139, 99 and a radius of 20 put angle 0 at 159, 99, which is W - 1, H - 21.
  EXPECT_NE(px[size_t(H - 21) * W + (W - 1)], 0u);
}


// A screen size larger than the display: every drawing stays inside the surfaces.
TEST_P(Gq, ScreenLargerThanTheDisplayStaysInsideTheSurfaces) {
  gqDeleteDrawingModes();
  InitGlibData big = glib_.data();
  big.screenWidth = 2 * W;
  big.screenHeight = 2 * H;
  gqInitGlib(&big);
  ASSERT_TRUE(gq.ddReady);
  for (int mode : {0, 1}) {
    gqSetDrawingMode(mode);
    gqSetColor(0xFFFF);
    gqSetFillStyle(47, 0xFFFF, 2);
    gqSetLineStyle(0xFFFF, 5);
    // The shapes cross the display's right and bottom edges or, like the arc from 239 to 319, lie
    // wholly beyond them.
    gqFillRectangle(0, 0, 2 * W - 1, 2 * H - 1);
    gqDrawLine(0, 0, 2 * W - 1, 2 * H - 1);
    gqDrawCircle(W + 20, H + 20, 40, 3);
    gqDrawArc(2 * W - 81, 2 * H - 81, 2 * W - 1, 2 * H - 1, 270, 0);
    gqDrawPieSlice(W - 10, H - 10, W + 70, H + 70, 0, 0, 3);
    gqResetDrawingMode();
  }
  TakeBoxes();
  // The primary has the display's size; what fits of the fill is there.
  const std::vector<uint32_t> px = ReadSurface(gq.primary);
  EXPECT_EQ(px.size(), size_t(W) * H);
  // The last pixel of the primary is white only if the oversized fill is cut at the surface's edge
  // and not refused as a whole.
  EXPECT_EQ(px[size_t(H - 1) * W + (W - 1)], 0xFFFFFFu);
}

}  // namespace
