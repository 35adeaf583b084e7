// The demo's viewer screen (33) as the renderer draws it from the built demo project: the
// 17-state viewer on a cell-controller word before data, with no bit set (its last state) and
// with bit 2, the cycling viewer a few states on, and the hosted view, which shows its frame
// only (the graphics library has no drawing context), each compared with its golden picture by
// hash (TAVREL_UPDATE_GOLDEN=1 renews them). Each answer's redraw is the one the engine makes.
#include <cstdlib>
#include <string>

#include "../core_screens/screen_env.h"
#include "../objects_demo/demo_screen_env.h"
#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/project_tables.h"
#include "engine/core/renderer.h"
#include "engine/objects/obj_conventions.h"
#include "engine/objects/picture_viewer.h"
#include "engine/text/project_libraries.h"
#include "engine/text/string_table.h"
#include "graphics/gq_api.h"
#include "platform/display.h"
#include "support/frame_hash.h"
#include "support/headless_glib.h"

namespace {

constexpr int32_t W = 800, H = 480;
constexpr uint16_t kViewerScreen = 33;
enum { kStates, kCycling, kHosted };

int hostCalls = 0;
intptr_t CountHost(uintptr_t, const uint8_t*, void*, void*) { return ++hostCalls, -1; }

class DemoViewer : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(glib_.Open(W, H, 16));
    ASSERT_TRUE(gq.ddReady);
    demo_env::BindDemoGlib({{&EnginePointers::gqGetCurrentDC, demo_env::Word(gqGetCurrentDC)}});
    // The host entry is counted; the drawing context is the library's own (none).
    SetHostViewSeam({CountHost, nullptr, nullptr});
    hostCalls = 0;
    InstallRendererSeams();
    ASSERT_TRUE(demo_env::LoadDemoProject([&](const std::string& p) { return LoadFile(p); }, W, H));
    RegisterObjectTypes();
    base_ = Open(0, kViewerScreen);
    ASSERT_NE(base_, nullptr);
    ASSERT_EQ(base_->objCount, 3u + demo_env::kBarButtons);
    base_->client = {0, 0, W - 1, H - 1};
    base_->outer = base_->client;
    base_->pressed = NO_ENTRY;
    SetCurScrRec(base_);
  }
  void TearDown() override {
    SetHostViewSeam({});
    SetPanelSeam(nullptr);
    ResetProjectTextTables();
    ScreenTest::TearDown();
    Engine = EnginePointers{};
    glib_.Close();
  }
  plat::Frame Presented() {
    plat::Frame f;
    EXPECT_TRUE(plat::GetPresentedFrame(&f));
    return f;
  }
  plat::Frame DrawAll() { return demo_env::DrawWholeDisplay(W, H); }
  void Apply(int index, int32_t kind) {
    switch (kind) {
      case REDRAW_VALUE: DrawObj(base_, index, 8); break;
      case REDRAW_AREA: RedrawObjArea(base_, index, 0); break;
      case REDRAW_FULL: DrawObj(base_, index, 0x1100f); break;
      default: break;
    }
  }
  int32_t Deliver(int index, uint32_t event, uint16_t value) {
    const ObjEntry& e = base_->objs[index];
    const int32_t kind = ObjNotify(e.type, e.config, e.state, event, &value, 2);
    Apply(index, kind);
    return kind;
  }
  void Tick(int n) {
    for (int i = 0; i < n; ++i) Apply(kCycling, ObjTick(base_->objs[kCycling], TICK_100MS));
  }
  uint16_t StateOf(int index) { return reinterpret_cast<const ViewerState*>(base_->objs[index].state)->stateIndex; }
  void Golden(const std::string& name, const plat::Frame& f) {
    tsupport::CheckGoldenFrame(VIEWER_DIR "/golden", name, f);
  }
  tsupport::HeadlessGlib glib_;
  ScrRec* base_ = nullptr;
};

TEST_F(DemoViewer, StatesFromTheWordTheCyclingViewerAndTheHostedFrame) {
  const plat::Frame opened = DrawAll();
  Golden("viewer_opened", opened);
  EXPECT_EQ(hostCalls, 0);  // no drawing context: the hosted view is its frame

  EXPECT_EQ(Deliver(kStates, EV_DATA, 0), REDRAW_VALUE);
  EXPECT_EQ(StateOf(kStates), 16);
  const plat::Frame last = Presented();
  EXPECT_NE(tsupport::FrameHashHex(last), tsupport::FrameHashHex(opened));
  Golden("viewer_no_bit", last);
  EXPECT_EQ(Deliver(kStates, EV_DATA, 1u << 2), REDRAW_VALUE);
  EXPECT_EQ(StateOf(kStates), 2);
  Golden("viewer_bit_2", Presented());

  // The cycling viewer switched on by its panel word, two states on.
  EXPECT_EQ(Deliver(kCycling, EV_DATA, 1), REDRAW_VALUE);
  Tick(10);
  EXPECT_EQ(StateOf(kCycling), 2);
  Golden("viewer_cycled", Presented());
  // The hosted view redraws on every data event, still without content.
  EXPECT_EQ(Deliver(kHosted, EV_DATA, 7), REDRAW_VALUE);
  EXPECT_EQ(hostCalls, 0);
  Golden("viewer_full_redraw", DrawAll());
}

}  // namespace
