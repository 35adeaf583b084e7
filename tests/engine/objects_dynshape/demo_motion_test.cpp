// The demo's motion screen (23) opened from the built demo project and drawn by the renderer
// through the real graphics library: before its device data, after the first blocks (device
// words put into the link data cache where the screen's reads land, then delivered through the
// screen's bindings) and after 5 and 10 ticks of 100 ms with the engine's area redraws. Each
// picture is compared with its golden one by hash, and the redrawn areas with a full redraw.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../core_screens/screen_env.h"
#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/project_tables.h"
#include "engine/core/renderer.h"
#include "engine/objects/obj_conventions.h"
#include "engine/text/project_libraries.h"
#include "engine/text/string_table.h"
#include "graphics/gq_api.h"
#include "graphics/gq_pic.h"
#include "platform/display.h"
#include "support/frame_hash.h"
#include "support/headless_glib.h"
#include "../objects_demo/demo_screen_env.h"

void NotifyBindingsFromCache(const uint8_t* bindings, uint16_t count, ObjEntry* list, uint8_t mode);

namespace {

template <typename F>
uintptr_t Word(F f) {
  return reinterpret_cast<uintptr_t>(f);
}

constexpr int32_t W = 800, H = 480;
constexpr uint16_t kMotionScreen = 23;
// The screen's reads: the circle, the rectangle, the line and the elbow, one binding each.
constexpr uint16_t kReads = 4;

class DemoMotion : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(glib_.Open(W, H, 16));
    ASSERT_TRUE(gq.ddReady);
    Engine = EnginePointers{};
    const std::pair<uintptr_t EnginePointers::*, uintptr_t> entries[] = {
        {&EnginePointers::gqSetColor, Word(gqSetColor)},         {&EnginePointers::gqSetBkColor, Word(gqSetBkColor)},
        {&EnginePointers::gqSetOp, Word(gqSetOp)},               {&EnginePointers::gqClearRectangle, Word(gqClearRectangle)},
        {&EnginePointers::gqSetLineStyle, Word(gqSetLineStyle)}, {&EnginePointers::gqSetFillStyle, Word(gqSetFillStyle)},
        {&EnginePointers::gqFillRectangle, Word(gqFillRectangle)}, {&EnginePointers::gqDrawPixel, Word(gqDrawPixel)},
        {&EnginePointers::gqDrawLine, Word(gqDrawLine)},         {&EnginePointers::gqDrawRect, Word(gqDrawRect)},
        {&EnginePointers::gqDrawCircle, Word(gqDrawCircle)},     {&EnginePointers::gqDrawBwPic, Word(gqDrawBwPic)},
        {&EnginePointers::gqDrawColorPic, Word(gqDrawColorPic)}, {&EnginePointers::gqSaveClipRect, Word(gqSaveClipRect)},
        {&EnginePointers::gqRestoreClipRect, Word(gqRestoreClipRect)},
        {&EnginePointers::gqIntersectClipRect, Word(gqIntersectClipRect)},
        {&EnginePointers::gqSaveDC, Word(gqSaveDC)},             {&EnginePointers::gqRestoreDC, Word(gqRestoreDC)},
        {&EnginePointers::gqSetDrawingMode, Word(gqSetDrawingMode)},
        {&EnginePointers::gqResetDrawingMode, Word(gqResetDrawingMode)}, {&EnginePointers::gqBitBlt, Word(gqBitBlt)},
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
    ASSERT_EQ(ProjectLibs.colourArrayCount, 1u);
    RegisterObjectTypes();
    base_ = Open(0, kMotionScreen);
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
  plat::Frame Presented() {
    CopyBackToDisplay({0, 0, W - 1, H - 1});
    gqResetDrawingMode();
    plat::Frame f;
    EXPECT_TRUE(plat::GetPresentedFrame(&f));
    gqSetDrawingMode(1);
    return f;
  }
  plat::Frame DrawAll() {
    gqSetDrawingMode(1);
    RedrawUnderArea({0, 0, W - 1, H - 1});
    return Presented();
  }
  // The device words of the object at `index`, where its read lands in the link data cache.
  void PutWords(uint16_t index, const std::vector<uint16_t>& words) {
    auto* cache = reinterpret_cast<uint8_t*>(PtrTable.slot[PPT_WORK_AREA_E6]);
    ASSERT_NE(cache, nullptr);
    for (uint16_t k = 0; k < kReads; ++k) {
      const uint8_t* b = base_->cacheBindings + 12 * k;
      uint16_t obj, len;
      uint32_t off;
      std::memcpy(&obj, b, 2), std::memcpy(&off, b + 4, 4), std::memcpy(&len, b + 8, 2);
      if (obj != index) continue;
      ASSERT_EQ(len, 2 * words.size());
      std::memcpy(cache + off, words.data(), len);
      return;
    }
    FAIL() << "no read bound to object " << index;
  }
  // Ticks of 100 ms to the screen's timer objects, each answered as the engine answers it.
  void Ticks(int n) {
    SetCurScrRec(base_);
    for (int t = 0; t < n; ++t)
      for (uint32_t i = 0; i < base_->objCount; ++i) {
        const uint16_t type = base_->objs[i].type;
        if (type != 64 && type != 69) continue;
        const int32_t kind = ObjTick(base_->objs[i], TICK_100MS);
        if (kind) ApplyRedrawKind(kind, int(i), &base_->objs[i], 0);
      }
  }
  tsupport::HeadlessGlib glib_;
  ScrRec* base_ = nullptr;
};

TEST_F(DemoMotion, BeforeDataAfterTheFirstBlocksAndAfterTicks) {
  const std::string dir = DYNSHAPE_GOLDEN_DIR;
  ASSERT_EQ(base_->objCount, 7u + demo_env::kBarButtons);
  const plat::Frame before = DrawAll();
  tsupport::CheckGoldenFrame(dir, "motion_before_data", before);
  // Circle: centre, radius, colour; rectangle: x, y, width, height, colour; line: end points,
  // colour and style code 2 (5 pixels); the elbow: state 2.
  PutWords(0, {200, 120, 25, 0xF800});
  PutWords(1, {560, 40, 120, 50, 0x07E0});
  PutWords(2, {300, 60, 420, 130, 0x001F, 2});
  PutWords(5, {2});
  SetCurScrRec(base_);
  NotifyBindingsFromCache(base_->cacheBindings, kReads, base_->objs, 0);
  const plat::Frame first = DrawAll();
  EXPECT_NE(tsupport::FrameHashHex(first), tsupport::FrameHashHex(before));
  tsupport::CheckGoldenFrame(dir, "motion_first_block", first);
  for (int ticks : {5, 10}) {
    SCOPED_TRACE(std::to_string(ticks) + " ticks");
    Ticks(5);
    const plat::Frame moved = Presented();
    tsupport::CheckGoldenFrame(dir, "motion_tick" + std::to_string(ticks), moved);
    // The areas the pictures left were repainted: a full redraw shows the same.
    EXPECT_EQ(tsupport::FrameHashHex(DrawAll()), tsupport::FrameHashHex(moved));
  }
}

}  // namespace
