// The demo's radar chart screen (36) from the built demo project: an hour round the circle over
// the demo logger's full ring (a hundred one-second records), drawn by the renderer through the real graphics library on a headless
// display, as opened and with the cursor touched, compared with golden pictures by hash
// (TAVREL_UPDATE_GOLDEN=1 renews them).
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../core_screens/screen_env.h"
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

constexpr int32_t W = 800, H = 480;
constexpr uint16_t kRadarScreen = 36;
constexpr uint32_t kCap = 100, kRecSize = 28, kRecs = 100, kStep = 1;

uint8_t Bcd(uint32_t v) { return uint8_t((v / 10) << 4 | (v % 10)); }

class DemoRadar : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(glib_.Open(W, H, 16));
    ASSERT_TRUE(gq.ddReady);
    demo_env::BindDemoGlib();
    Engine.gqDrawCircle = reinterpret_cast<uintptr_t>(&gqDrawCircle);
    Engine.gqStartDrawLineFast = reinterpret_cast<uintptr_t>(&gqStartDrawLineFast);
    Engine.gqDrawLineFast = reinterpret_cast<uintptr_t>(&gqDrawLineFast);
    Engine.gqEndDrawLineFast = reinterpret_cast<uintptr_t>(&gqEndDrawLineFast);
    InstallRendererSeams();
    ASSERT_TRUE(demo_env::LoadDemoProject([&](const std::string& p) { return LoadFile(p); }, W, H));
    SetUpRadarTables(CurrentProjectMem().Body());
    ASSERT_NE(RadarSinTable, nullptr) << "the demo writes the radar tables";
    BindLogger();
    RegisterObjectTypes();
    base_ = Open(0, kRadarScreen);
    ASSERT_NE(base_, nullptr);
    ASSERT_EQ(base_->objCount, 1u);
    ASSERT_EQ(base_->objs[0].type, OBJ_HRADAR_CHART);
    base_->client = {0, 0, W - 1, H - 1};
    base_->outer = base_->client;
    base_->pressed = NO_ENTRY;
    SetCurScrRec(base_);
  }
  void TearDown() override {
    SetUpRadarTables(kq3::LeView());
    LoggedDataSources() = LoggedDataSrc{};
    SetPanelSeam(nullptr);
    ResetProjectTextTables();
    ScreenTest::TearDown();
    Engine = EnginePointers{};
    glib_.Close();
  }
  // The demo's logger 0 (nine words, one record a second) with a hundred records from
  // 2026-12-27 08:00:00: flow as a saw, pressure rising.
  void BindLogger() {
    std::memset(def_, 0, sizeof def_);
    std::memset(state_, 0, sizeof state_);
    const uint32_t cap = kCap, n = kRecs;
    const uint16_t words = 9, size = kRecSize;
    std::memcpy(def_ + dlrec::def::kCapacity, &cap, 4);
    std::memcpy(def_ + dlrec::def::kDataWords, &words, 2);
    std::memcpy(def_ + dlrec::def::kRecSize, &size, 2);
    std::memcpy(state_ + dlrec::state::kWritePos, &n, 4);
    recs_.assign(size_t(kCap) * kRecSize, 0);
    t0_ = DateTime2SecsGreg(2026, 12, 27, 8, 0, 0);
    for (uint32_t i = 0; i < kRecs; ++i) {
      uint8_t* r = recs_.data() + size_t(i) * kRecSize;
      const uint32_t t = t0_ + kStep * i;
      DateFields f;
      Secs2DateTime(t, &f);
      const uint32_t day = t % 86400;
      std::memcpy(r, &t, 4);
      r[4] = Bcd(day % 60), r[5] = Bcd(day / 60 % 60), r[6] = Bcd(day / 3600);
      r[7] = Bcd(f.day), r[8] = Bcd(f.month), r[9] = Bcd(f.year % 100);
      const uint16_t w[2] = {uint16_t(500 + (i % 20 < 10 ? 30 * (i % 10) : 300 - 30 * (i % 10))),
                             uint16_t(300 + 4 * i)};
      std::memcpy(r + 10, w, sizeof w);
    }
    std::memcpy(state_ + dlrec::state::kWritePos, &n, 4);
    state_[dlrec::state::kWrapped] = 1;  // the ring is full
    defs_[0] = def_;
    states_[0] = state_;
    runtime_[0] = DlRuntime{recs_.data(), work_, 0};
    LoggedDataSrc& src = LoggedDataSources();
    src = LoggedDataSrc{};
    src.dlDefs = defs_;
    src.dlStates = states_;
    src.dlRuntime = runtime_;
    src.dlCount = 1;
  }
  plat::Frame DrawAll() { return demo_env::DrawWholeDisplay(W, H); }
  void Golden(const std::string& name, const plat::Frame& f) { tsupport::CheckGoldenFrame(RADAR_GOLDEN_DIR, name, f); }

  alignas(8) uint8_t def_[dlrec::def::kSize];
  alignas(8) uint8_t state_[dlrec::state::kSize];
  alignas(8) uint8_t work_[kRecSize] = {};
  std::vector<uint8_t> recs_;
  const uint8_t* defs_[1] = {};
  uint8_t* states_[1] = {};
  DlRuntime runtime_[1];
  tsupport::HeadlessGlib glib_;
  ScrRec* base_ = nullptr;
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
