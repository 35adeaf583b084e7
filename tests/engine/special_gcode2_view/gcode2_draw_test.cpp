// The editor drawn headless: a full repaint with line numbers, the partial repaint of the
// previous and current rows, the caret-only repaint and a found text in its own colours
// (golden PNGs by hash).
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/sys_area.h"
#include "engine/objects/scroll_bar.h"
#include "engine/special/gcode/gcode2_object.h"
#include "engine/text/builtin_fonts.h"
#include "graphics/gq_api.h"
#include "graphics/gq_pic.h"
#include "graphics/gq_state.h"
#include "graphics/gq_text.h"
#include "platform/temp_root.h"
#include "support/frame_hash.h"
#include "support/headless_glib.h"
#include "gcode_draw_env.h"
#include "view_env.h"

namespace {

// Draws the editor into a headless 320 by 120 frame and checks it through golden pictures and
// single pixels. Keys change the editor's state, Draw sets the repaint code and runs the drawing,
// and Shown fetches the presented frame. Later tests check the caret's blinking and the link to a
// scroll bar through the state alone. The frame, the pool and the current screen record are shared
// by the whole setup, so the editor has to be released before they are taken down.
class GCode2DrawTest : public GCode2ViewTest {
 protected:
  static constexpr int W = 320, H = 120;
  void SetUp() override {
    CountingPool::Install();
    ResetObjMethodTable();
    RegisterObjectTypes();
    BindSysArea(reinterpret_cast<uint8_t*>(sys_.data()), sys_.size());
    rec_ = ScrRec{};
    SetCurScrRec(&rec_);
    // If the frame cannot be opened, SetUp ends here and st is still null, which is why TearDown
    // tests it before the release.
    ASSERT_NO_FATAL_FAILURE(glib_.Open(W, H, 16));
    gcode_draw::BindRealDrawing(W, H);
    kq3w::GCodeEditor2Desc d = Editor2(5);
    d.textArea.font = 1;
    d.numbers.font = 1;
    cfgBytes = kq3w::GCodeEditor2Object(d).config;
    cfg = cfgBytes.data();
    st = std::make_unique<GCodeEditor2State>();
    Init_GCodeEditor2(cfg, reinterpret_cast<uint8_t*>(st.get()));
    Open("N10 G01 X1.5\r\nY-2 ,C3\r\nG02");
    // Shown at once, as otherwise the first tick would have to make the caret visible.
    st->caret.hidden = 0;
  }
  void TearDown() override {
    if (st) Release_GCodeEditor2(cfg, reinterpret_cast<uint8_t*>(st.get()));
    // The history lives outside the editor's state, so releasing the editor does not empty it. It
    // has to go before the leak check.
    EmptyGCodeEditor2History();
    Engine = EnginePointers{};
    glib_.Close();
    SetCurScrRec(nullptr);
    BindSysArea(nullptr, 0);
    ResetObjMethodTable();
    EXPECT_TRUE(CountingPool::live.empty()) << CountingPool::live.size() << " blocks left";
    CountingPool::live.clear();
  }
  // Drawing has to use up the repaint code, or the same repaint would run again.
  void Draw(uint8_t repaint) {
    st->program.repaint = repaint;
    Draw_GCodeEditor2(cfg, reinterpret_cast<uint8_t*>(st.get()), 0x1100F);
    EXPECT_EQ(st->program.repaint, 0);
  }
  plat::Frame Shown() {
    plat::Frame f;
    EXPECT_TRUE(plat::GetPresentedFrame(&f));
    return f;
  }
  uint16_t Pixel(const plat::Frame& f, int x, int y) { return f.pixels[size_t(y) * size_t(f.width) + size_t(x)]; }
  void ExpectGolden(const plat::Frame& f, const std::string& name) {
    tsupport::CheckGoldenFrame(GCODE2_VIEW_GOLDEN_DIR, name, f);
  }
  // Counts differing pixels over the common length only, so it relies on both frames having the
  // same size.
  static size_t Differing(const plat::Frame& a, const plat::Frame& b) {
    size_t n = 0;
    for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i) n += a.pixels[i] != b.pixels[i];
    return n;
  }
  std::array<uint16_t, 1600> sys_{};
  ScrRec rec_{};
  tsupport::HeadlessGlib glib_;
  TempDataRoot root_;
};

TEST_F(GCode2DrawTest, RepaintsAsTheGoldenPictures) {
  const GCodeEditor2Cfg c(cfg);
  const int x = 200;
  // Samples the background 2 pixels below a row's top. Column 200 has to stay clear of characters,
  // or the colour comparisons would hit a glyph.
  auto rowY = [&](int r) { return c.TextTop() + r * c.RowHeight() + 2; };
  Draw(GCODE_REPAINT_ALL);
  const plat::Frame full = Shown();
  ExpectGolden(full, "full");
  EXPECT_NE(Pixel(full, x, rowY(0)), Pixel(full, x, rowY(1))) << "the current row stands out";
  EXPECT_NE(Pixel(full, x, rowY(1)), Pixel(full, x, rowY(4))) << "rows past the text in their own colour";

  // Down to line 1 and repaint 2: the previous row back in the row colour, the current marked.
  Keys({Sp(GCE_KEY_DOWN)});
  Draw(GCODE_REPAINT_CURSOR);
  const plat::Frame partial = Shown();
  ExpectGolden(partial, "partial");
  EXPECT_EQ(Pixel(partial, x, rowY(1)), Pixel(full, x, rowY(0)));
  EXPECT_EQ(Pixel(partial, x, rowY(0)), Pixel(full, x, rowY(1)));
  // From a row past the text up: that row is cleared in the past-the-end colour again.
  Keys({Sp(GCE_KEY_DOWN), Sp(GCE_KEY_DOWN), Sp(GCE_KEY_DOWN), Sp(GCE_KEY_UP)});
  // The text fills rows 0 to 2. Three steps down from row 1 reach row 4, and one up gives row 3,
  // so both the row left and the current one lie past the text.
  ASSERT_EQ(st->program.curRowIndex, 3);
  Draw(GCODE_REPAINT_CURSOR);
  EXPECT_EQ(Pixel(Shown(), x, rowY(4)), Pixel(full, x, rowY(4)));
  EXPECT_EQ(Pixel(Shown(), x, rowY(3)), Pixel(full, x, rowY(0)));

  // The caret only (it shows once it stands right of the inner left edge): the text stays, the
  // caret changes colour with the blink.
  Keys({Sp(GCE_KEY_FIRST_ROW), Sp(GCE_KEY_END)});
  Draw(GCODE_REPAINT_ALL);
  const plat::Frame on = Shown();
  // Switches the blink colour by hand, so the two frames differ in nothing but the caret.
  st->caret.colourIndex = 1;
  Draw(GCODE_REPAINT_CARET);
  const plat::Frame off = Shown();
  ExpectGolden(off, "caret");
  const size_t changed = Differing(on, off);
  EXPECT_GT(changed, 0u);
  EXPECT_LE(changed, size_t(c.RowHeight())) << "only the caret's pixels";
}

TEST_F(GCode2DrawTest, AFoundTextInItsOwnColours) {
  st->program.inputMode = GCODE_MODE_FOUND;
  // In "N10 G01 X1.5" columns 4 to 6 hold G01; the end column 7 is not included.
  st->program.selStart = 4, st->program.selEnd = 7;
  Draw(GCODE_REPAINT_CURSOR);
  const plat::Frame found = Shown();
  ExpectGolden(found, "found");
  st->program.inputMode = GCODE_MODE_EDIT;
  // The selection is still set, so the difference between the frames comes from the input mode
  // alone.
  Draw(GCODE_REPAINT_CURSOR);
  EXPECT_GT(Differing(found, Shown()), 0u) << "out of the search the current row is in one colour";
}

}  // namespace

namespace {

TEST_F(GCode2DrawTest, TheCaretBlinksFromTheSecondTick) {
  uint8_t* s = reinterpret_cast<uint8_t*>(st.get());
  st->caret.hidden = 1;
  st->program.repaint = 0;
  EXPECT_EQ(Tick_GCodeEditor2(cfg, s, 128), 0) << "the first tick only shows the caret";
  EXPECT_EQ(st->caret.hidden, 0);
  // With the caret visible, each tick with a nonzero argument flips the colour between 0 and 1,
  // asks for a caret repaint and returns 4; an argument of 0 does nothing.
  EXPECT_EQ(Tick_GCodeEditor2(cfg, s, 256), 4);
  EXPECT_EQ(st->caret.colourIndex, 1);
  EXPECT_EQ(st->program.repaint & GCODE_REPAINT_CARET, GCODE_REPAINT_CARET);
  EXPECT_EQ(Tick_GCodeEditor2(cfg, s, 128), 4);
  EXPECT_EQ(st->caret.colourIndex, 0);
  EXPECT_EQ(Tick_GCodeEditor2(cfg, s, 0), 0);
}

TEST_F(GCode2DrawTest, ABoundVerticalBarFollowsTheView) {
  std::array<uint8_t, SCROLL_BAR_CONFIG_SIZE> bar{};
  const PanelRect r{318, 4, 330, 108};
  // The bar's rectangle starts at byte 4 of its config.
  std::memcpy(bar.data() + 4, &r, sizeof r);
  bar[36] = 1;  // vertical
  ScrollBarState bs{};
  // The bar points at the editor, and binding adds the way back, so that the editor can update the
  // bar when its view moves.
  bs.boundCfg = cfg;
  bs.boundState = reinterpret_cast<uint8_t*>(st.get());
  BindScrollBar_GCodeEditor2(bar.data(), reinterpret_cast<uint8_t*>(&bs));
  ASSERT_EQ(st->vBarCfg, bar.data());
  const int32_t h = GCodeEditor2Cfg(cfg).RowHeight();
  // The range is counted in pixels, lines times row height, and so is the position.
  EXPECT_EQ(st->vTotal, st->program.lineCount * h);
  EXPECT_EQ(bs.position, 0);
  Keys({Sp(GCE_KEY_INSERT_ROW), Sp(GCE_KEY_INSERT_ROW), Sp(GCE_KEY_INSERT_ROW), Sp(GCE_KEY_LAST_ROW)});
  EXPECT_EQ(st->vTotal, st->program.lineCount * h) << "new lines widen the range";
  // With the view still at the top, the position check below would hold even if the bar never
  // moved.
  ASSERT_GT(st->program.topIndex, 0);
  EXPECT_EQ(bs.position, st->program.topIndex * h);
  // A position of one row height divides down to top row 1.
  Scroll_GCodeEditor2(10, cfg, reinterpret_cast<uint8_t*>(st.get()), h);
  EXPECT_EQ(st->program.topIndex, 1) << "the bar's drag sets the top row";
  // The bar is local to this test, so the editor must forget it before TearDown releases the
  // editor.
  st->vBarCfg = nullptr;
}

}  // namespace
