// The demo's Messages screen (22) from the built demo project, drawn by the renderer through the
// real graphics library on a headless display: with its values, paged down by presses on its
// scroll buttons, and its blinking state in both phases, each compared with its golden picture.
#include <cstdlib>
#include <string>

#include "../core_screens/screen_env.h"
#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/project_tables.h"
#include "engine/core/renderer.h"
#include "engine/core/scr_current.h"
#include "engine/objects/message_display.h"
#include "engine/objects/obj_conventions.h"
#include "engine/objects/scroll_bar.h"
#include "engine/objects/scroll_buttons.h"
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
constexpr uint16_t kMessagesScreen = 22;
// The screen's entries.
constexpr int kPaged = 0, kButtons = 1, kBar = 2, kStates = 3, kSideways = 4, kUpwards = 5;

class DemoMessages : public ScreenTest {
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
    auto& m = CurrentProjectMem();
    SetUpStringTable(m.Body(), PtrTable.slot[PPT_IMAGE_BASE] - PtrTable.slot[PPT_BODY], 2);
    ASSERT_TRUE(SetUpProjectLibraries(m.Body(), m.BodyU32(160)));
    RegisterObjectTypes();
    base_ = Open(0, kMessagesScreen);
    base_->client = {0, 0, W - 1, H - 1};
    base_->outer = base_->client;
    base_->pressed = NO_ENTRY;
    SetCurrentScr(base_);
    SetCurScrRec(base_);
  }
  void TearDown() override {
    SetCurrentScr(nullptr);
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
    const std::string dir = MSGDISP_GOLDEN_DIR, hex = tsupport::FrameHashHex(f);
    if (std::getenv("TAVREL_UPDATE_GOLDEN")) {
      ASSERT_TRUE(plat::SavePng(f, dir + "/" + name + ".png"));
      printf("%s %s\n", name.c_str(), hex.c_str());
      return;
    }
    EXPECT_EQ(hex, tsupport::GoldenHash(dir + "/hashes.txt", name)) << name;
  }
  void Deliver(int index, uint16_t value) {
    const ObjEntry& e = base_->objs[index];
    ObjNotify(e.type, e.config, e.state, 1, &value, 2);
  }
  template <typename T>
  T& StateOf(int index) {
    return *reinterpret_cast<T*>(base_->objs[index].state);
  }
  tsupport::HeadlessGlib glib_;
  ScrRec* base_ = nullptr;
};

TEST_F(DemoMessages, PagedByItsButtonsAndBlinking) {
  for (int i : {kPaged, kSideways, kUpwards}) Deliver(i, 0);
  Deliver(kStates, 2);  // the blinking state
  ASSERT_EQ(StateOf<MessageDisplayState>(kStates).blink, 1);
  ASSERT_EQ(StateOf<MessageDisplayState>(kPaged).lineCount, 25);
  for (int t = 0; t < 12; ++t)
    for (int i : {kSideways, kUpwards}) ObjTick(base_->objs[i], TICK_100MS);
  ExpectGolden(DrawAll(), "messages_shown");
  // Page down: pressed, drawn with the pressed look, released.
  const ObjEntry& b = base_->objs[kButtons];
  ASSERT_EQ(TouchDown_ScrollButtons(400, 200, b.config, b.state), 0);
  base_->pressed = kButtons;
  EXPECT_EQ(StateOf<MessageDisplayState>(kPaged).firstLine, 10);
  EXPECT_EQ(StateOf<ScrollBarState>(kBar).position, 10);
  ExpectGolden(DrawAll(), "messages_page_down_pressed");
  EXPECT_EQ(TouchUp_ScrollButtons(400, 200, b.config, b.state), 9);
  base_->pressed = NO_ENTRY;
  ASSERT_EQ(TouchDown_ScrollButtons(400, 200, b.config, b.state), 0);
  EXPECT_EQ(TouchUp_ScrollButtons(400, 200, b.config, b.state), 9);
  EXPECT_EQ(StateOf<MessageDisplayState>(kPaged).firstLine, 15);
  const plat::Frame last = DrawAll();
  ExpectGolden(last, "messages_last_page");
  // The blink-off tick hides the state's look, the blink-on tick brings it back.
  EXPECT_EQ(ObjTick(base_->objs[kStates], TICK_BLINK_OFF), REDRAW_VALUE);
  const plat::Frame off = DrawAll();
  EXPECT_NE(tsupport::FrameHashHex(off), tsupport::FrameHashHex(last));
  ExpectGolden(off, "messages_blink_off");
  EXPECT_EQ(ObjTick(base_->objs[kStates], TICK_BLINK_ON), REDRAW_VALUE);
  EXPECT_EQ(tsupport::FrameHashHex(DrawAll()), tsupport::FrameHashHex(last));
}

}  // namespace
