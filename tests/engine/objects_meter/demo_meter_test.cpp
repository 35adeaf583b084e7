// The demo's meter screen (24) as the renderer draws it from the built demo project: before any
// data, with values, after a limit change and with the light ring a few steps on, each compared
// with its golden picture by hash (TAVREL_UPDATE_GOLDEN=1 renews them). The data arrive as the
// trigger reads deliver them, and each answer's redraw is the one the engine makes.
#include <cstdlib>
#include <string>

#include "../core_screens/screen_env.h"
#include "../objects_demo/demo_screen_env.h"
#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/project_tables.h"
#include "engine/core/renderer.h"
#include "engine/objects/light_ring.h"
#include "engine/objects/obj_conventions.h"
#include "engine/text/project_libraries.h"
#include "engine/text/string_table.h"
#include "graphics/gq_api.h"
#include "graphics/gq_pic.h"
#include "graphics/gq_text.h"
#include "platform/display.h"
#include "support/frame_hash.h"
#include "support/headless_glib.h"

namespace {

constexpr int32_t W = 800, H = 480;
constexpr uint16_t kMeterScreen = 24;
enum { kTriangle, kLine, kPolar, kRing };

int lampDraws = 0;
void CountBwPic(int32_t x, int32_t y, const uint8_t* pic, int32_t transparent) {
  ++lampDraws;
  gqDrawBwPic(x, y, pic, transparent);
}

class DemoMeter : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(glib_.Open(W, H, 16));
    ASSERT_TRUE(gq.ddReady);
    demo_env::BindDemoGlib({{&EnginePointers::gqDrawArcAA, demo_env::Word(gqDrawArcAA)},
                            {&EnginePointers::gqDrawCircleAA, demo_env::Word(gqDrawCircleAA)},
                            {&EnginePointers::gqDrawLineAA, demo_env::Word(gqDrawLineAA)},
                            {&EnginePointers::gqDrawLineFloatAA, demo_env::Word(gqDrawLineFloatAA)},
                            {&EnginePointers::gqDrawBwPic, demo_env::Word(CountBwPic)}});
    InstallRendererSeams();
    ASSERT_TRUE(demo_env::LoadDemoProject([&](const std::string& p) { return LoadFile(p); }, W, H));
    RegisterObjectTypes();
    base_ = Open(0, kMeterScreen);
    ASSERT_NE(base_, nullptr);
    ASSERT_EQ(base_->objCount, 4u + demo_env::kBarButtons);
    base_->client = {0, 0, W - 1, H - 1};
    base_->outer = base_->client;
    base_->pressed = NO_ENTRY;
    SetCurScrRec(base_);
  }
  void TearDown() override {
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
  plat::Frame DrawAll() {
    gqSetDrawingMode(1);
    RedrawUnderArea({0, 0, W - 1, H - 1});
    CopyBackToDisplay({0, 0, W - 1, H - 1});
    gqResetDrawingMode();
    return Presented();
  }
  // What the engine does with a redraw kind of the object at `index`.
  void Apply(int index, int32_t kind) {
    switch (kind) {
      case REDRAW_VALUE: DrawObj(base_, index, 8); break;
      case REDRAW_AREA: RedrawObjArea(base_, index, 0); break;
      case REDRAW_FULL: DrawObj(base_, index, 0x1100f); break;
      case 5: DrawObj(base_, index, 0x11008); break;
      case REDRAW_FLAGS_100008: DrawObj(base_, index, 0x100008); break;
      default: break;
    }
  }
  int32_t Deliver(int index, uint32_t event, const void* data, uint32_t len) {
    const ObjEntry& e = base_->objs[index];
    const int32_t kind = ObjNotify(e.type, e.config, e.state, event, data, len);
    Apply(index, kind);
    return kind;
  }
  int32_t Words(uint16_t mode, uint16_t speed, uint16_t position) {
    const uint16_t w[3] = {mode, speed, position};
    return Deliver(kRing, EV_LIGHT_RING_WORDS, w, sizeof w);
  }
  void Tick(int n) {
    for (int i = 0; i < n; ++i) Apply(kRing, ObjTick(base_->objs[kRing], TICK_10MS));
  }
  void Golden(const std::string& name, const plat::Frame& f) {
    tsupport::CheckGoldenFrame(METER_DIR "/golden", name, f);
  }
  tsupport::HeadlessGlib glib_;
  ScrRec* base_ = nullptr;
};

TEST_F(DemoMeter, BeforeDataWithValuesAfterALimitChangeAndTheRingStepping) {
  const plat::Frame empty = DrawAll();
  Golden("meter_before_data", empty);

  // Values as the cell controller's words deliver them.
  const uint16_t v1 = 35, v2 = 150;
  EXPECT_EQ(Deliver(kTriangle, EV_DATA, &v1, 2), REDRAW_FLAGS_100008);
  const uint16_t range[6] = {0, 500, 0, 0, 500, 0};  // 0..500, numbers 0..500
  EXPECT_EQ(Deliver(kLine, 21, range, sizeof range), 5);
  EXPECT_EQ(Deliver(kLine, EV_DATA, &v2, 2), REDRAW_FLAGS_100008);
  const int16_t geometry[10] = {60, 50, 90, 20, 660, 150, 535, 15, 785, 255};
  EXPECT_EQ(Deliver(kPolar, EV_DATA, geometry, sizeof geometry), REDRAW_FLAGS_100008);
  EXPECT_EQ(Words(2, 0, 90), REDRAW_VALUE);
  const plat::Frame values = Presented();
  EXPECT_NE(tsupport::FrameHashHex(values), tsupport::FrameHashHex(empty));
  Golden("meter_values", values);
  const uint16_t v3 = 70;
  EXPECT_EQ(Deliver(kTriangle, EV_DATA, &v3, 2), REDRAW_FLAGS_100008);
  Golden("meter_value_moved", Presented());

  // The low limit of the first meter rises to its high limit: the middle arc goes.
  const uint16_t low = 50;
  EXPECT_EQ(Deliver(kTriangle, 12, &low, 2), 5);
  EXPECT_EQ(Deliver(kTriangle, 12, &low, 2), REDRAW_NONE);
  Golden("meter_limit_change", Presented());

  // The ring runs clockwise, one step every 10 ticks: each step repaints two lamps.
  EXPECT_EQ(Words(3, 10, 90), REDRAW_VALUE);
  lampDraws = 0;
  Tick(9);
  EXPECT_EQ(lampDraws, 0);
  Tick(1);
  EXPECT_EQ(lampDraws, 2);
  Tick(20);
  EXPECT_EQ(lampDraws, 6);
  Golden("meter_light_ring", Presented());
  // A full redraw shows the pattern last shown, every lamp drawn.
  lampDraws = 0;
  Golden("meter_full_redraw", DrawAll());
  EXPECT_EQ(lampDraws, 12);
}

}  // namespace
