#pragma once
// The renderer over a written project on the headless display through the real graphics
// library: box objects that fill their rectangle with their colour and note each draw.
#include <gtest/gtest.h>

#include <string>

#include "../core_screens/screen_env.h"
#include "engine/core/renderer.h"
#include "platform/display.h"
#include "support/headless_glib.h"

constexpr uint16_t BOX_TYPE = 9;  // a type whose rectangle methods the test replaces

// A box: its rectangle (screen-relative) and fill colour; its state (64 bytes at stateOffset)
// keeps the current rectangle at 32 and the previous one at 48. Draws log
// "draw <id> <flags in hex>", touch releases "up <id> <x>,<y>". Its configuration has 128
// bytes, so that input types' option words fit.
kq3w::EngineObject Box(uint16_t id, PanelRect r, uint16_t colour, uint32_t stateOffset, uint16_t flags = 0,
                       uint16_t type = BOX_TYPE);
void RegisterBoxType(uint16_t type);
// A screen filled with its background colour, placed at x, y when it is a window.
kq3w::EngineScreen BackScreen(uint16_t number, uint16_t kind, uint16_t w, uint16_t h, uint16_t back,
                              int32_t x = 0, int32_t y = 0);
// A white screen of a kind, size and place, with no objects and a small run-time area.
kq3w::EngineScreen Scr(uint16_t number, uint16_t kind, uint16_t w, uint16_t h, int32_t x = 0, int32_t y = 0);
// The current and previous rectangles of an open screen's entry.
PanelRect& BoxRect(ScrRec* r, int index);
PanelRect& BoxPrevRect(ScrRec* r, int index);

class RenderTest : public ScreenTest {
 protected:
  static constexpr int32_t W = 320, H = 240;
  void SetUp() override;
  void TearDown() override;
  // Loads the screens with the parts given (and sets the display size the engine reads).
  bool LoadScreens(const std::vector<kq3w::EngineScreen>& screens, kq3w::EngineParts e = {});
  // What the display shows now.
  plat::Frame Shown();
  // Compares the frame with the golden picture `name` by hash; CORE_RENDER_UPDATE_GOLDEN=1 writes
  // the picture and prints the hash.
  void ExpectGolden(const plat::Frame& f, const std::string& name);
  // Places a window screen's record like the manager: client origin, size, outer frame.
  void PlaceWindow(ScrRec* r, int32_t x, int32_t y);

  tsupport::HeadlessGlib glib_;
};

uint32_t Rgb(uint16_t rgb565);
