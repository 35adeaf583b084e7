// The demo's radar chart screen (36) from the built demo project: an hour round the circle over
// the demo logger's full ring (a hundred one-second records), drawn by the renderer through the real graphics library on a headless
// display, as opened and with the cursor touched, compared with golden pictures by hash
// (TAVREL_UPDATE_GOLDEN=1 renews them).
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../core_screens/screen_env.h"
#include "../objects_demo/demo_logger.h"
#include "../objects_demo/demo_screen_env.h"
#include "dl_records.h"
#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/renderer.h"
#include "engine/history/access/logged_data.h"
#include "engine/history/radar/radar_chart.h"
#include "engine/history/radar/radar_tables.h"
#include "engine/text/panel_time.h"
#include "platform/display.h"
#include "support/frame_hash.h"
#include "support/headless_glib.h"

namespace {

constexpr uint16_t kRadarScreen = 36;
constexpr uint32_t kRecs = 100, kStep = 1;

class DemoRadar : public demo_env::DemoLoggerScreenTest {
 protected:
  void SetUp() override {
    using demo_env::Word;
    ASSERT_NO_FATAL_FAILURE(OpenLoggerScreen(kRadarScreen, 1u,
                                             {{&EnginePointers::gqDrawCircle, Word(gqDrawCircle)},
                                              {&EnginePointers::gqStartDrawLineFast, Word(gqStartDrawLineFast)},
                                              {&EnginePointers::gqDrawLineFast, Word(gqDrawLineFast)},
                                              {&EnginePointers::gqEndDrawLineFast, Word(gqEndDrawLineFast)}}));
    ASSERT_EQ(base_->objs[0].type, OBJ_HRADAR_CHART);
  }
  void AfterLoad() override {
    SetUpRadarTables(CurrentProjectMem().Body());
    ASSERT_NE(RadarSinTable, nullptr) << "the demo writes the radar tables";
  }
  void TearDown() override {
    SetUpRadarTables(kq3::LeView());
    DemoLoggerScreenTest::TearDown();
  }
  // The demo's logger 0 with a hundred records (the ring full), one a second from
  // 2026-12-27 08:00:00: flow as a saw, pressure rising.
  void FillLogger() override {
    t0_ = DateTime2SecsGreg(2026, 12, 27, 8, 0, 0);
    logger_.Fill(kRecs, t0_, kStep, [](uint32_t i) {
      return demo_env::DemoLogger::Words{uint16_t(500 + (i % 20 < 10 ? 30 * (i % 10) : 300 - 30 * (i % 10))),
                                         uint16_t(300 + 4 * i), 0};
    });
  }
  void Golden(const std::string& name, const plat::Frame& f) { tsupport::CheckGoldenFrame(RADAR_GOLDEN_DIR, name, f); }

  uint32_t t0_ = 0;
};

TEST_F(DemoRadar, AnHourRoundTheCircleAndTheCursor) {
  const ObjEntry& o = base_->objs[0];
  const HRadarChartState* st = RadarSt(o.state);
  ASSERT_NE(st->points, nullptr) << "the demo's pool holds the chart's buffers";
  EXPECT_EQ(st->windowStart, t0_);
  EXPECT_EQ(st->span, 3600u);
  // 0.8 units a second: one point per angle, 80 of them from the newest (99 s in, angle 79).
  EXPECT_EQ(st->pointCount, 80u);
  EXPECT_EQ(st->points[0].angle, 79);
  EXPECT_EQ(st->points[0].connected, 1);
  Golden("demo_radar_opened", DrawAll());
  // Touched about 4 degrees right of twelve o'clock (angle 31): the record 39 s in (31.2).
  const int32_t dx = int32_t(std::lround(120 * std::sin(4 * M_PI / 180))), dy = -int32_t(std::lround(120 * std::cos(4 * M_PI / 180)));
  ASSERT_EQ(ObjTouch(OBJM_TOUCH_DOWN, 250 + dx, 240 + dy, o), 13);
  ASSERT_NE(st->cursorRecord, nullptr);
  EXPECT_EQ(st->cursorAngle, 31);
  EXPECT_EQ(lda::Get32(st->cursorRecord), t0_ + 39);
  Golden("demo_radar_cursor", DrawAll());
}

}  // namespace
