/*
 * Builds screen and object configurations in memory and runs them through the real graphics
 * library on a headless display. Tests describe screens with Box, Scr or BackScreen and hand them
 * to LoadScreens. Init then copies a box's configured rectangle into its run-time state, which
 * Draw and the rectangle getters read from then on. SetUp must come first, since it opens the
 * display and fills the global Engine table through which drawing functions are reached; TearDown
 * clears both again.
 */
#include "render_env.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/scr_origin.h"
#include "graphics/gq_pic.h"
#include "graphics/gq_api.h"
#include "graphics/gq_text.h"
#include "support/frame_hash.h"

namespace {

constexpr size_t kCurAt = 32, kPrevAt = 48;

// Engine keeps its functions as plain integers, so the compiler cannot check a replacement's
// signature: it must match the function it stands in for.
template <typename F>
uintptr_t Word(F* f) {
  return reinterpret_cast<uintptr_t>(f);
}

uint16_t Id(const uint8_t* cfg) {
  uint16_t v;
  std::memcpy(&v, cfg + 20, 2);
  return v;
}

// The previous rectangle starts empty because nothing has been drawn yet. Later moves change only
// the state, never the configuration.
void Init(const uint8_t* c, uint8_t* s) {
  std::memcpy(s + kCurAt, c + 4, 16);
  std::memcpy(s + kPrevAt, &EMPTY_RECT, 16);
}
const PanelRect* Cur(const uint8_t*, uint8_t* s) { return reinterpret_cast<const PanelRect*>(s + kCurAt); }
const PanelRect* Prev(const uint8_t*, uint8_t* s) { return reinterpret_cast<const PanelRect*>(s + kPrevAt); }
int32_t TouchUp(int32_t x, int32_t y, const uint8_t* c, uint8_t*) {
  Spy().Add("up " + std::to_string(Id(c)) + " " + std::to_string(x) + "," + std::to_string(y));
  return 0;
}
void Draw(const uint8_t* c, uint8_t* s, uint32_t flags) {
  char line[40];
  std::snprintf(line, sizeof line, "draw %u 0x%X", Id(c), flags);
  Spy().Add(line);
  PanelRect r;
  std::memcpy(&r, s + kCurAt, 16);
  uint16_t colour;
  std::memcpy(&colour, c + 26, 2);
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  // The rectangle is screen-relative with inclusive edges. With the origin at 30,40, a box at
  // 60,40..109,69 fills 90,80..139,109 on the display.
  gqClearRectangle(r.left + ox, r.top + oy, r.right + ox, r.bottom + oy, colour);
}

}  // namespace

kq3w::EngineObject Box(uint16_t id, PanelRect r, uint16_t colour, uint32_t stateOffset, uint16_t flags,
                       uint16_t type) {
  kq3w::EngineObject o = SpyObject(type, id, stateOffset, 0, flags);
  // Must precede the copies below, which write up to byte 27 of the configuration.
  o.config.resize(128, 0);
  std::memcpy(o.config.data() + 4, &r, 16);
  std::memcpy(o.config.data() + 26, &colour, 2);
  return o;
}

kq3w::EngineScreen Scr(uint16_t number, uint16_t kind, uint16_t w, uint16_t h, int32_t x, int32_t y) {
  kq3w::EngineScreen s = BackScreen(number, kind, w, h, 0xFFFF, x, y);
  // Room for four 64-byte box states, at offsets 0, 64, 128 and 192; a fifth box needs a larger
  // area.
  s.areaSize = 256;
  return s;
}

void RegisterBoxType(uint16_t type) {
  ObjColumn c;
  c.touchUp = TouchUp;
  c.init = Init;
  c.getRect = Cur;
  c.getPrevRect = Prev;
  c.draw = Draw;
  RegisterObjColumn(type, c);
}

// The reference points into live state, so assigning to it moves the box. The index is the
// position in the object list, not the id: box 4 of a screen holding boxes 1 to 4 is index 3.
PanelRect& BoxRect(ScrRec* r, int index) { return *reinterpret_cast<PanelRect*>(r->objs[index].state + kCurAt); }
PanelRect& BoxPrevRect(ScrRec* r, int index) {
  return *reinterpret_cast<PanelRect*>(r->objs[index].state + kPrevAt);
}

uint32_t Rgb(uint16_t c) { return plat::Rgb565ToRgb888(c); }

void RenderTest::SetUp() {
  ScreenTest::SetUp();
  ASSERT_NO_FATAL_FAILURE(glib_.Open(W, H, 16));
  ASSERT_TRUE(gq.ddReady);
  // Drops replacements a test made in the table, such as a recording blit.
  Engine = EnginePointers{};
  Engine.gqSetColor = Word(gqSetColor);
  Engine.gqSetBkColor = Word(gqSetBkColor);
  Engine.gqClearRectangle = Word(gqClearRectangle);
  Engine.gqSetLineStyle = Word(gqSetLineStyle);
  Engine.gqDrawLine = Word(gqDrawLine);
  Engine.gqDrawBwPic = Word(gqDrawBwPic);
  Engine.gqDrawColorPic = Word(gqDrawColorPic);
  Engine.gqSetFillStyle = Word(gqSetFillStyle);
  Engine.gqFillRectangle = Word(gqFillRectangle);
  Engine.gqDrawRect = Word(gqDrawRect);
  Engine.gqSaveClipRect = Word(gqSaveClipRect);
  Engine.gqRestoreClipRect = Word(gqRestoreClipRect);
  Engine.gqIntersectClipRect = Word(gqIntersectClipRect);
  Engine.gqSetDrawingMode = Word(gqSetDrawingMode);
  Engine.gqResetDrawingMode = Word(gqResetDrawingMode);
  Engine.gqBitBlt = Word(gqBitBlt);
  Engine.gqDrawTtText_H = Word(gqDrawTtText_H);
  RegisterBoxType(BOX_TYPE);
  InstallRendererSeams();
  gqClearRectangle(0, 0, W - 1, H - 1, 0x0000);
}

void RenderTest::TearDown() {
  SetPanelSeam(nullptr);
  Engine = EnginePointers{};
  int32_t x = 0, y = 0;
  // The origin is global and Draw adds it, so a window's leftover offset would shift the next
  // test's boxes.
  SwapScrOrigin(&x, &y);
  glib_.Close();
  ScreenTest::TearDown();
}

bool RenderTest::LoadScreens(const std::vector<kq3w::EngineScreen>& screens, kq3w::EngineParts e) {
  // Number 8000 itself still counts as a project screen; system screens start at 8001.
  for (const auto& s : screens) (s.number > 8000 ? e.sysScreens : e.screens).push_back(s);
  for (auto& s : e.screens) s.links.resize(2);
  for (auto& s : e.sysScreens) s.links.resize(2);
  if (!Load(e)) return false;
  PtrTable.slot[PPT_WINDOW_WIDTH] = W;
  PtrTable.slot[PPT_WINDOW_HEIGHT] = H;
  return true;
}

plat::Frame RenderTest::Shown() {
  plat::Frame f;
  EXPECT_TRUE(plat::GetPresentedFrame(&f));
  return f;
}

void RenderTest::ExpectGolden(const plat::Frame& f, const std::string& name) {
  const std::string hex = tsupport::FrameHashHex(f);
  const std::string dir = CORE_RENDER_GOLDEN_DIR;
  // Setting the variable to any value, even 0, selects update mode. The hash is only printed, so
  // hashes.txt has to be edited by hand.
  if (getenv("CORE_RENDER_UPDATE_GOLDEN")) {
    ASSERT_TRUE(plat::SavePng(f, dir + "/" + name + ".png"));
    printf("%s %s\n", name.c_str(), hex.c_str());
    return;
  }
  const std::string want = tsupport::GoldenHash(dir + "/hashes.txt", name);
  if (want != hex) plat::SavePng(f, root_.path() + "/" + name + ".png");
  EXPECT_EQ(hex, want) << "compare with " << dir << "/" << name << ".png";
}

// A titled 120 x 70 window at 30,40 gets client 30,40..149,109 and outer 26,13..153,113: 4 pixels
// of frame, but 27 above for the title bar. The stacking order is left alone.
void RenderTest::PlaceWindow(ScrRec* r, int32_t x, int32_t y) {
  const ScrCfg c(r->config);
  const int32_t w = c.U16<scfg::kWidth>(), h = c.U16<scfg::kHeight>();
  r->client = {x, y, x + w - 1, y + h - 1};
  switch (c.U16<scfg::kKind>()) {
    case SCR_KIND_TITLED: r->outer = {x - 4, y - 27, x + w - 1 + 4, y + h - 1 + 4}; break;
    case SCR_KIND_FRAMED: r->outer = {x - 4, y - 4, x + w - 1 + 4, y + h - 1 + 4}; break;
    case SCR_KIND_OUTLINE: r->outer = {x - 1, y - 1, x + w, y + h}; break;
    default: r->outer = r->client; break;
  }
  r->pressed = NO_ENTRY;
}

kq3w::EngineScreen BackScreen(uint16_t number, uint16_t kind, uint16_t w, uint16_t h, uint16_t back, int32_t x,
                              int32_t y) {
  kq3w::EngineScreen s;
  s.number = number;
  s.kind = kind;
  s.width = w;
  s.height = h;
  s.x = x;
  s.y = y;
  // The colour is stored low byte first: 0xDEFB becomes 0xFB, 0xDE.
  s.backRec = {0, 0, uint8_t(back & 0xFF), uint8_t(back >> 8)};
  s.areaSize = 1024;
  return s;
}
