#pragma once
// The fixture of the tests that open one of the built demo's screens on the renderer: the
// headless graphics library, the demo's graphics entries and built-in fonts, the renderer's
// seams, the demo project with its glyph fonts and recipe memory, and the screen opened as the
// current base screen over the whole panel.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "../core_screens/screen_env.h"
#include "../objects_demo/demo_screen_env.h"
#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/project_tables.h"
#include "engine/core/rcp_memory.h"
#include "engine/core/renderer.h"
#include "engine/core/scr_current.h"
#include "engine/core/scr_manager.h"
#include "engine/text/glyph_tables.h"
#include "graphics/gq_state.h"
#include "support/headless_glib.h"

class DemoScreenTest : public ScreenTest {
 protected:
  static constexpr int32_t W = 800, H = 480;
  void OpenDemoScreen(uint16_t screen, std::initializer_list<demo_env::EngineEntry> glib = {}) {
    ScreenTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(glib_.Open(W, H, 16));
    ASSERT_TRUE(gq.ddReady);
    demo_env::BindDemoGlib(glib);
    demo_env::UseBuiltinFonts();
    InstallRendererSeams();
    ASSERT_TRUE(demo_env::LoadDemoProject([&](const std::string& p) { return LoadFile(p); }, W, H));
    RegisterObjectTypes();
    // The start sequence's steps the screens need: the project's glyph fonts and recipe memory.
    SetUpFontTable(CurrentProjectMem().Body(), CurrentProjectMem().BodyU32(3088));
    ClearRcpMemory(1);
    BeforeOpen();
    base_ = Open(0, screen);
    ASSERT_NE(base_, nullptr);
    base_->client = {0, 0, W - 1, H - 1};
    base_->outer = base_->client;
    base_->pressed = NO_ENTRY;
    SetCurScrRec(base_);
  }
  // What a test puts in place before the screen opens (its objects' Init reads it).
  virtual void BeforeOpen() {}
  void TearDown() override {
    SetCurScrRec(nullptr);
    SetCurrentScr(nullptr);  // a test may have made its screen the screen manager's current one
    SetPanelSeam(nullptr);
    ResetProjectTextTables();
    ScreenTest::TearDown();
    Engine = EnginePointers{};
    glib_.Close();
  }
  // The screen's object as the open made it: its notice applied as the engine applies it.
  void Notify(int index, uint32_t event, const void* data, uint32_t len) {
    const ObjEntry& e = base_->objs[index];
    ApplyRedrawKind(ObjNotify(e.type, e.config, e.state, event, data, len), index, &e, 0);
  }
  tsupport::HeadlessGlib glib_;
  ScrRec* base_ = nullptr;
};
