// The renderer on written screens through the real graphics library: what is drawn (the box
// objects note their draws) and what reaches the display.
#include <cstring>

#include "graphics/gq_api.h"
#include "graphics/gq_pic.h"
#include "render_env.h"

namespace {

using kq3w::EngineScreen;

constexpr uint16_t kRed = 0xF800, kGreen = 0x07E0, kBlue = 0x001F, kYellow = 0xFFE0, kCyan = 0x07FF;


void SetMode1() { gqSetDrawingMode(1); }

class RendererTest : public RenderTest {
 protected:
  // Base screen 1: four boxes; 2 overlaps 1 and carries 0x8000, 3 overlaps 1 without it.
  // Window 2 (4098, 100 x 60) and window 3 (4097 with a close button, 120 x 70).
  void SetUpScreens() {
    EngineScreen base = BackScreen(1, SCR_KIND_BASE, W, H, 0xDEFB);
    base.objects = {Box(1, {20, 20, 99, 79}, kRed, 0), Box(2, {60, 40, 139, 119}, kGreen, 64, OBJ_OVERLAPS),
                    Box(3, {80, 60, 159, 99}, kBlue, 128), Box(4, {200, 150, 259, 199}, kYellow, 192)};
    EngineScreen framed = BackScreen(2, SCR_KIND_FRAMED, 100, 60, 0xFFFF);
    framed.objects = {Box(5, {10, 10, 49, 39}, kCyan, 0)};
    EngineScreen titled = BackScreen(3, SCR_KIND_TITLED, 120, 70, 0xFFFF);
    titled.titleFlags = 1;
    titled.objects = {Box(6, {20, 20, 59, 49}, kBlue, 0)};
    EngineScreen outlined = BackScreen(4, SCR_KIND_OUTLINE, 60, 40, 0xFFE0);
    ASSERT_TRUE(LoadScreens({base, framed, titled, outlined}));
    base_ = Open(0, 1);
    PlaceWindow(base_, 0, 0);
    base_->outer = EMPTY_RECT;
  }
  // The whole display drawn from the records, as an uncovered area is.
  plat::Frame DrawAll() {
    SetMode1();
    RedrawUnderArea({0, 0, W - 1, H - 1});
    CopyBackToDisplay({0, 0, W - 1, H - 1});
    gqResetDrawingMode();
    return Shown();
  }
  std::vector<std::string> Draws() {
    std::vector<std::string> out;
    for (const auto& l : Spy().lines)
      if (l.rfind("draw", 0) == 0) out.push_back(l);
    return out;
  }
  ScrRec* base_ = nullptr;
};

TEST_F(RendererTest, BaseScreenAndWindowsGolden) {
  SetUpScreens();
  ExpectGolden(DrawAll(), "base");

  ScrRec* titled = Open(1, 3);
  PlaceWindow(titled, 30, 40);
  plat::Frame f = DrawAll();
  ExpectGolden(f, "titled_active");
  const PanelRect bar{titled->client.left, titled->client.top - 23, titled->client.right, titled->client.top - 2};
  EXPECT_EQ(f.At(uint32_t(bar.left + 2), uint32_t(bar.bottom)), Rgb(COLOUR_DARK_BLUE));

  // A framed window over it and an outlined one: the titled window turns inactive.
  ScrRec* framed = Open(2, 2);
  PlaceWindow(framed, 100, 80);
  ScrRec* outlined = Open(3, 4);
  PlaceWindow(outlined, 230, 20);
  f = DrawAll();
  ExpectGolden(f, "stacked");
  EXPECT_EQ(f.At(uint32_t(bar.left + 2), uint32_t(bar.bottom)), Rgb(COLOUR_DARK_GREY));
  // The outline is one black pixel around the client area.
  EXPECT_EQ(f.At(229, 30), Rgb(0x0000));
  EXPECT_EQ(f.At(230, 30), Rgb(0xFFE0));
}

// The rows of the 3D frame at its top-left and bottom-right corners.
TEST_F(RendererTest, FrameRowsAndTitleLine) {
  SetUpScreens();
  ScrRec* titled = Open(1, 3);
  PlaceWindow(titled, 30, 40);
  const plat::Frame f = DrawAll();
  const int32_t l = titled->outer.left, t = titled->outer.top, r = titled->outer.right, b = titled->outer.bottom;
  struct Px {
    int32_t x, y;
    uint16_t colour;
  };
  const Px cases[] = {
      {l, t, COLOUR_LIGHT_GREY},      {l + 5, t, COLOUR_LIGHT_GREY}, {l, b - 1, COLOUR_LIGHT_GREY},
      {r, t, 0x0000},                 {l + 5, b, 0x0000},            {r, b, 0x0000},
      {l + 1, t + 1, 0xFFFF},         {l + 1, b - 2, 0xFFFF},        {r - 1, t + 5, COLOUR_DARK_GREY},
      {l + 5, b - 1, COLOUR_DARK_GREY}, {l + 2, t + 9, COLOUR_LIGHT_GREY}, {l + 3, t + 9, COLOUR_LIGHT_GREY},
      {r - 3, b - 3, COLOUR_LIGHT_GREY}, {l + 10, titled->client.top - 1, COLOUR_LIGHT_GREY},
      {l + 4, titled->client.top, 0xFFFF},  // the client area's background
  };
  for (const Px& p : cases)
    EXPECT_EQ(f.At(uint32_t(p.x), uint32_t(p.y)), Rgb(p.colour)) << p.x - l << "," << p.y - t;
}

// The cross glyph is centred in the face with integer halves: on the 18-pixel button the
// pressed face (one pixel further right and down) leaves the glyph where it was; on a 17-pixel
// button it moves by one.
TEST_F(RendererTest, CloseButtonGlyph) {
  SetUpScreens();
  struct Case {
    int32_t size;
    int pressed;
    int32_t glyphX, glyphY;  // relative to the button's corner
  };
  const Case cases[] = {{18, 0, 5, 5}, {18, 1, 5, 5}, {17, 0, 4, 4}, {17, 1, 5, 5}};
  for (const Case& c : cases) {
    SetMode1();
    gqClearRectangle(0, 0, 40, 40, kRed);
    DrawCloseButton(10, 10, 10 + c.size - 1, 10 + c.size - 1, c.pressed);
    CopyBackToDisplay({0, 0, 40, 40});
    gqResetDrawingMode();
    const plat::Frame f = Shown();
    static const uint8_t rows[8] = {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81};
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const bool ink = rows[y] & (0x80 >> x);
        EXPECT_EQ(f.At(uint32_t(10 + c.glyphX + x), uint32_t(10 + c.glyphY + y)), Rgb(ink ? 0x0000 : COLOUR_LIGHT_GREY))
            << c.size << "/" << c.pressed << " " << x << "," << y;
      }
    const uint16_t outerTopLeft = c.pressed ? 0x0000 : 0xFFFF, innerBottom = c.pressed ? COLOUR_LIGHT_GREY : COLOUR_DARK_GREY;
    EXPECT_EQ(f.At(12, 10), Rgb(outerTopLeft));
    EXPECT_EQ(f.At(12, uint32_t(10 + c.size - 2)), Rgb(innerBottom));
  }
}

// DrawObj: an object wholly under a window is not drawn; one partly under it is, with the
// window's part drawn again over it; later objects with 0x8000 that overlap are drawn again.
TEST_F(RendererTest, DrawObjKeepsTheStacking) {
  SetUpScreens();
  ScrRec* framed = Open(1, 2);
  PlaceWindow(framed, 190, 140);  // outer 186..293, 136..203: box 4 lies wholly inside
  DrawAll();
  struct Case {
    int index;
    std::vector<std::string> draws;
  };
  const Case cases[] = {
      {3, {}},                                              // covered by the window
      {0, {"draw 1 0x1100F", "draw 2 0x1100F"}},            // box 2 (0x8000) again, box 3 not
      {1, {"draw 2 0x1100F"}},                              // nothing later overlaps it
      {2, {"draw 3 0x1100F"}},                              // box 2 is earlier: not redrawn
  };
  for (const Case& c : cases) {
    Spy().lines.clear();
    SetCurScrRec(base_);
    DrawObj(base_, c.index, 0x1100F);
    EXPECT_EQ(Draws(), c.draws) << c.index;
  }
  // Box 3 partly under the window: drawn, and the window is drawn over it before the copy.
  BoxRect(base_, 2) = {150, 120, 209, 159};
  Spy().lines.clear();
  DrawObj(base_, 2, 0x1100F);
  EXPECT_EQ(Draws(), (std::vector<std::string>{"draw 3 0x1100F", "draw 5 0x1100F"}));
  plat::Frame f = Shown();
  EXPECT_EQ(f.At(160, 130), Rgb(kBlue));
  EXPECT_EQ(f.At(200, 150), Rgb(kCyan));
  // An object of a window with another window above it: that one is drawn over it.
  ScrRec* titled = Open(2, 3);
  PlaceWindow(titled, 30, 40);
  GetScrOrder().slot[0] = 2;  // the titled window below the framed one
  GetScrOrder().slot[1] = 1;
  PlaceWindow(framed, 100, 80);
  DrawAll();
  BoxRect(titled, 0) = {60, 40, 109, 69};  // display 90..139, 80..109: under the framed window's edge
  Spy().lines.clear();
  SetCurScrRec(titled);
  DrawObj(titled, 0, 0x1100F);
  EXPECT_EQ(Draws(), (std::vector<std::string>{"draw 6 0x1100F", "draw 5 0x1100F"}));
  f = Shown();
  EXPECT_EQ(f.At(92, 82), Rgb(kBlue));
  EXPECT_EQ(f.At(112, 92), Rgb(kCyan));
  SetCurScrRec(base_);
  PlaceWindow(framed, 190, 140);
  f = DrawAll();
  EXPECT_EQ(f.At(200, 150), Rgb(kCyan));   // the window's box
  EXPECT_EQ(f.At(195, 145), Rgb(0xFFFF));  // the window's background
}

// A draw that names the part it changes: DrawObj copies, clips and lays the later 0x8000
// objects over that part alone, and the display keeps the rest of the rectangle as it was; a
// part outside the rectangle, or a draw that names none, gets the whole rectangle.
PanelRect gPart = EMPTY_RECT;
bool PartOfValueDraw(const uint8_t*, const uint8_t*, uint32_t flags, PanelRect* area) {
  if (flags != 8) return false;
  *area = gPart;
  return true;
}

TEST_F(RendererTest, DrawObjCopiesOnlyThePartADrawNames) {
  SetUpScreens();
  ObjColumn part;
  part.drawArea = PartOfValueDraw;
  RegisterObjColumn(BOX_TYPE, part);
  struct Px {
    int x, y;
    uint16_t colour;
  };
  struct Case {
    const char* what;
    PanelRect part;
    uint32_t flags;
    std::vector<std::string> draws;
    std::vector<Px> pixels;
  };
  const Case cases[] = {
      {"inside, clear of box 2", {30, 30, 49, 49}, 8, {"draw 1 0x8"}, {{30, 30, kRed}, {49, 49, kRed}, {29, 30, 0}, {50, 49, 0}}},
      {"meeting box 2", {50, 30, 79, 59}, 8, {"draw 1 0x8", "draw 2 0x1100F"},
       {{55, 35, kRed}, {59, 59, kRed}, {49, 30, 0}, {55, 60, 0}}},
      // Box 2 is laid again over box 1's rectangle only: box 3 beside it stays over box 2.
      {"cut to the rectangle", {90, 70, 120, 100}, 8, {"draw 1 0x8", "draw 2 0x1100F"},
       {{95, 75, kGreen}, {110, 90, kBlue}, {55, 75, 0}}},
      {"outside the rectangle", {200, 150, 259, 199}, 8, {"draw 1 0x8", "draw 2 0x1100F"},
       {{20, 20, kRed}, {59, 79, kRed}, {110, 90, kBlue}}},
      {"no part named", {30, 30, 49, 49}, 0x1100F, {"draw 1 0x1100F", "draw 2 0x1100F"}, {{20, 20, kRed}, {59, 79, kRed}}},
  };
  for (const Case& c : cases) {
    DrawAll();
    // Box 1's part clear of box 2 blackened on the display.
    SetMode1();
    gqClearRectangle(20, 20, 59, 79, 0x0000);
    CopyBackToDisplay({20, 20, 59, 79});
    gqResetDrawingMode();
    gPart = c.part;
    Spy().lines.clear();
    DrawObj(base_, 0, c.flags);
    EXPECT_EQ(Draws(), c.draws) << c.what;
    const plat::Frame f = Shown();
    for (const Px& p : c.pixels)
      EXPECT_EQ(f.At(uint32_t(p.x), uint32_t(p.y)), Rgb(p.colour)) << c.what << " " << p.x << "," << p.y;
    EXPECT_EQ(f.At(70, 50), Rgb(kGreen)) << c.what;  // box 2 stays over box 1
  }
}

// A hostile rectangle wider than 32 bits: its visible part is copied to the display like any other.
TEST_F(RendererTest, DrawObjOfARectangleWiderThan32BitsCopiesItsVisiblePart) {
  SetUpScreens();
  DrawAll();
  BoxRect(base_, 3) = {-2000000000, 150, 2030043101, 199};
  SetMode1();
  DrawObj(base_, 3, 0x1100F);
  gqResetDrawingMode();
  const plat::Frame f = Shown();
  EXPECT_EQ(f.At(5, 160), Rgb(kYellow));
  EXPECT_EQ(f.At(uint32_t(W - 1), 199), Rgb(kYellow));
  EXPECT_NE(f.At(5, 140), Rgb(kYellow));
}

// The area of an object: the union of its rectangles; the erase leaves the objects before it
// and redraws later ones only with 0x8000; an empty previous rectangle reaches the screen's
// right and bottom edges.
TEST_F(RendererTest, AreaRedrawsAndErase) {
  SetUpScreens();
  DrawAll();
  struct Case {
    const char* what;
    int index;
    PanelRect cur, prev;
    bool erase;
    std::vector<std::string> draws;
  };
  const Case cases[] = {
      {"moved", 2, {80, 60, 159, 99}, {10, 10, 19, 19}, false,
       {"draw 1 0x1100F", "draw 2 0x1100F", "draw 3 0x1100F"}},
      {"erase box 1", 0, {20, 20, 99, 79}, {20, 20, 99, 79}, true, {"draw 2 0x1100F"}},
      {"erase box 3", 2, {80, 60, 159, 99}, {80, 60, 159, 99}, true, {"draw 1 0x1100F", "draw 2 0x1100F"}},
      {"no previous", 2, {150, 110, 159, 119}, EMPTY_RECT, false, {"draw 3 0x1100F", "draw 4 0x1100F"}},
      {"no current", 2, EMPTY_RECT, {0, 0, 5, 5}, false, {}},
  };
  for (const Case& c : cases) {
    BoxRect(base_, c.index) = c.cur;
    BoxPrevRect(base_, c.index) = c.prev;
    Spy().lines.clear();
    SetCurScrRec(base_);
    if (c.erase)
      RedrawObjArea2(base_, c.index, 0);
    else
      RedrawObjArea(base_, c.index, 0);
    EXPECT_EQ(Draws(), c.draws) << c.what;
  }
  // The erased box 3 left box 1 and the background.
  BoxRect(base_, 2) = EMPTY_RECT;
  BoxPrevRect(base_, 2) = {80, 60, 159, 99};
  RedrawObjArea2(base_, 2, 0);
  const plat::Frame f = Shown();
  EXPECT_EQ(f.At(90, 70), Rgb(kGreen));  // box 1 under box 2, both drawn again
  EXPECT_EQ(f.At(150, 90), Rgb(0xDEFB));
}

}  // namespace
