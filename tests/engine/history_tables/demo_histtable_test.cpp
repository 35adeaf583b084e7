// The demo's history data table screen (35) from the built demo project, drawn by the renderer
// through the real graphics library on a headless display over thirty records of the demo's
// logger: as opened and with a row selected, compared with golden pictures by hash
// (TAVREL_UPDATE_GOLDEN=1 renews them).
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
#include "engine/history/tables/hist_data_table.h"
#include "engine/text/panel_time.h"
#include "platform/display.h"
#include "support/frame_hash.h"
#include "support/headless_glib.h"

namespace {

constexpr int32_t W = 800, H = 480;
constexpr uint16_t kTableScreen = 35;
constexpr uint32_t kCap = 100, kRecSize = 28, kRecs = 30;

uint8_t Bcd(uint32_t v) { return uint8_t((v / 10) << 4 | (v % 10)); }

class DemoHistTable : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(glib_.Open(W, H, 16));
    ASSERT_TRUE(gq.ddReady);
    demo_env::BindDemoGlib();
    InstallRendererSeams();
    ASSERT_TRUE(demo_env::LoadDemoProject([&](const std::string& p) { return LoadFile(p); }, W, H));
    BindLogger();
    RegisterObjectTypes();
    base_ = Open(0, kTableScreen);
    ASSERT_NE(base_, nullptr);
    ASSERT_EQ(base_->objCount, 2u);
    ASSERT_EQ(base_->objs[0].type, OBJ_HIST_DATA_TABLE_TYPE);
    base_->client = {0, 0, W - 1, H - 1};
    base_->outer = base_->client;
    base_->pressed = NO_ENTRY;
    SetCurScrRec(base_);
  }
  void TearDown() override {
    LoggedDataSources() = LoggedDataSrc{};
    SetPanelSeam(nullptr);
    ResetProjectTextTables();
    ScreenTest::TearDown();
    Engine = EnginePointers{};
    glib_.Close();
  }
  // The demo's logger 0 (nine words) with thirty records from 2026-12-27 08:00:00, 30 s apart:
  // flow, pressure and the pump state (0 stopped, 1 running, 2 fault).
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
    const uint32_t t0 = DateTime2SecsGreg(2026, 12, 27, 8, 0, 0);
    for (uint32_t i = 0; i < kRecs; ++i) {
      uint8_t* r = recs_.data() + size_t(i) * kRecSize;
      const uint32_t t = t0 + 30 * i;
      DateFields f;
      Secs2DateTime(t, &f);
      const uint32_t day = t % 86400;
      std::memcpy(r, &t, 4);
      r[4] = Bcd(day % 60), r[5] = Bcd(day / 60 % 60), r[6] = Bcd(day / 3600);
      r[7] = Bcd(f.day), r[8] = Bcd(f.month), r[9] = Bcd(f.year % 100);
      const uint16_t w[3] = {uint16_t((50 + 97 * i) % 900), uint16_t(200 + 7 * i), uint16_t(i % 3)};
      std::memcpy(r + 10, w, sizeof w);
    }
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
  void Golden(const std::string& name, const plat::Frame& f) {
    tsupport::CheckGoldenFrame(HIST_TABLE_GOLDEN_DIR, name, f);
  }

  alignas(8) uint8_t def_[dlrec::def::kSize];
  alignas(8) uint8_t state_[dlrec::state::kSize];
  alignas(8) uint8_t work_[kRecSize] = {};
  std::vector<uint8_t> recs_;
  const uint8_t* defs_[1] = {};
  uint8_t* states_[1] = {};
  DlRuntime runtime_[1];
  tsupport::HeadlessGlib glib_;
  ScrRec* base_ = nullptr;
};

TEST_F(DemoHistTable, AsOpenedAndWithARowSelected) {
  const ObjEntry& t = base_->objs[0];
  const HistDataTableState* st = HistTableSt(t.state);
  EXPECT_EQ(st->count, kRecs);
  EXPECT_EQ(st->top, kRecs - 1);
  Golden("demo_histtable_opened", DrawAll());
  // The fourth row (newest first: record 26) selected by touch.
  ASSERT_EQ(ObjTouch(OBJM_TOUCH_DOWN, 100, 24 + 22 + 1 + 3 * 20 + 8, t), 0);
  EXPECT_EQ(st->selected, 1);
  EXPECT_EQ(st->selRec, kRecs - 4);
  Golden("demo_histtable_selected", DrawAll());
}

}  // namespace
