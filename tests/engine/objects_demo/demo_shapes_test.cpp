// The demo's shapes screen (4) as the renderer draws it from the built demo project: as opened
// and on a blink-on tick, each compared with its golden picture by hash.
#include <cstdlib>
#include <string>

#include "../core_screens/screen_env.h"
#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/project_tables.h"
#include "engine/core/renderer.h"
#include "engine/text/project_libraries.h"
#include "engine/text/string_table.h"
#include "graphics/gq_api.h"
#include "graphics/gq_pic.h"
#include "graphics/gq_text.h"
#include "platform/display.h"
#include "support/frame_hash.h"
#include "support/headless_glib.h"

namespace {

template <typename F>
uintptr_t Word(F f) {
  return reinterpret_cast<uintptr_t>(f);
}

constexpr int32_t W = 800, H = 480;
constexpr uint16_t kShapesScreen = 5;

class DemoShapes : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(glib_.Open(W, H, 16));
    ASSERT_TRUE(gq.ddReady);
    Engine = EnginePointers{};
    const std::pair<uintptr_t EnginePointers::*, uintptr_t> entries[] = {
        {&EnginePointers::gqSetColor, Word(gqSetColor)},
        {&EnginePointers::gqSetBkColor, Word(gqSetBkColor)},
        {&EnginePointers::gqSetOp, Word(gqSetOp)},
        {&EnginePointers::gqSetTextStyle, Word(gqSetTextStyle)},
        {&EnginePointers::gqClearRectangle, Word(gqClearRectangle)},
        {&EnginePointers::gqSetLineStyle, Word(gqSetLineStyle)},
        {&EnginePointers::gqSetFillStyle, Word(gqSetFillStyle)},
        {&EnginePointers::gqFillRectangle, Word(gqFillRectangle)},
        {&EnginePointers::gqDrawPixel, Word(gqDrawPixel)},
        {&EnginePointers::gqDrawLine, Word(gqDrawLine)},
        {&EnginePointers::gqDrawRect, Word(gqDrawRect)},
        {&EnginePointers::gqDrawPoly, Word(gqDrawPoly)},
        {&EnginePointers::gqDrawCircle, Word(gqDrawCircle)},
        {&EnginePointers::gqDrawEllipse, Word(gqDrawEllipse)},
        {&EnginePointers::gqDrawArc, Word(gqDrawArc)},
        {&EnginePointers::gqDrawPieSlice, Word(gqDrawPieSlice)},
        {&EnginePointers::gqDrawBwPic, Word(gqDrawBwPic)},
        {&EnginePointers::gqDrawColorPic, Word(gqDrawColorPic)},
        {&EnginePointers::gqDrawText_H, Word(gqDrawText_H)},
        {&EnginePointers::gqCalTtStrLen, Word(gqCalTtStrLen)},
        {&EnginePointers::gqCode2PtrnIndx, Word(gqCode2PtrnIndx)},
        {&EnginePointers::gqDrawTtText_H, Word(gqDrawTtText_H)},
        {&EnginePointers::gqDrawTtText_V, Word(gqDrawTtText_V)},
        {&EnginePointers::gqIsUsingPtrn4AsciiStr, Word(gqIsUsingPtrn4AsciiStr)},
        {&EnginePointers::gqSetTtPtrn, Word(gqSetTtPtrn)},
        {&EnginePointers::gqSaveClipRect, Word(gqSaveClipRect)},
        {&EnginePointers::gqRestoreClipRect, Word(gqRestoreClipRect)},
        {&EnginePointers::gqIntersectClipRect, Word(gqIntersectClipRect)},
        {&EnginePointers::gqSaveDC, Word(gqSaveDC)},
        {&EnginePointers::gqRestoreDC, Word(gqRestoreDC)},
        {&EnginePointers::gqSetDrawingMode, Word(gqSetDrawingMode)},
        {&EnginePointers::gqResetDrawingMode, Word(gqResetDrawingMode)},
        {&EnginePointers::gqBitBlt, Word(gqBitBlt)},
    };
    for (const auto& [field, word] : entries) Engine.*field = word;
    InstallRendererSeams();
    const char* bin = std::getenv("TAVREL_BIN");
    ASSERT_NE(bin, nullptr);
    ASSERT_TRUE(LoadFile(std::string(bin) + "/../demo/demo.kq3"));
    PtrTable.slot[PPT_WINDOW_WIDTH] = W;
    PtrTable.slot[PPT_WINDOW_HEIGHT] = H;
    // The start sequence's text step: the string tables and the appearance libraries.
    auto& m = CurrentProjectMem();
    SetUpStringTable(m.Body(), PtrTable.slot[PPT_IMAGE_BASE] - PtrTable.slot[PPT_BODY], 2);
    ASSERT_TRUE(SetUpProjectLibraries(m.Body(), m.BodyU32(160)));
    RegisterObjectTypes();
    base_ = Open(0, kShapesScreen);
    base_->client = {0, 0, W - 1, H - 1};
    base_->outer = base_->client;
    base_->pressed = NO_ENTRY;
  }
  void TearDown() override {
    SetPanelSeam(nullptr);
    ResetProjectTextTables();
    ScreenTest::TearDown();
    Engine = EnginePointers{};
    glib_.Close();
  }
  plat::Frame DrawAll() {
    gqSetDrawingMode(1);
    RedrawUnderArea({0, 0, W - 1, H - 1});
    CopyBackToDisplay({0, 0, W - 1, H - 1});
    gqResetDrawingMode();
    plat::Frame f;
    EXPECT_TRUE(plat::GetPresentedFrame(&f));
    return f;
  }
  void ExpectGolden(const plat::Frame& f, const std::string& name) {
    const std::string dir = OBJECTS_DEMO_GOLDEN_DIR, hex = tsupport::FrameHashHex(f);
    if (std::getenv("OBJECTS_DEMO_UPDATE_GOLDEN")) {
      ASSERT_TRUE(plat::SavePng(f, dir + "/" + name + ".png"));
      printf("%s %s\n", name.c_str(), hex.c_str());
      return;
    }
    EXPECT_EQ(hex, tsupport::GoldenHash(dir + "/hashes.txt", name)) << name;
  }
  tsupport::HeadlessGlib glib_;
  ScrRec* base_ = nullptr;
};

TEST_F(DemoShapes, AsOpenedAndOnABlinkOnTick) {
  const plat::Frame opened = DrawAll();
  ExpectGolden(opened, "shapes_opened");
  // The blink-on tick to the screen's timer objects: the blinking circle takes colour set 1.
  int redraws = 0;
  SetCurScrRec(base_);
  for (uint32_t i = 0; i < base_->objCount; ++i)
    if (ObjTick(base_->objs[i], 0x110) != 0) ++redraws;
  EXPECT_EQ(redraws, 1);
  const plat::Frame blinked = DrawAll();
  EXPECT_NE(tsupport::FrameHashHex(blinked), tsupport::FrameHashHex(opened));
  ExpectGolden(blinked, "shapes_blink_on");
}

}  // namespace
