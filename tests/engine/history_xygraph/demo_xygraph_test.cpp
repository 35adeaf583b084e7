// The demo's history screen (39) from the built demo project, drawn by the renderer through the
// real graphics library on a headless display over ninety records of the demo's logger: the X-Y
// graph (flow against pressure) with its cursor snapped to a point, whose values go to w0:50..51
// with the acknowledge in bit 0 of w0:52, and the slider over the newest record's nine words with
// its reference from w0:56..59 and its cursor output in w0:53..55; golden pictures by hash
// (TAVREL_UPDATE_GOLDEN=1).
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
#include "engine/core/req_routing.h"
#include "engine/history/slider/hist_slider.h"
#include "engine/history/xygraph/hist_graph.h"
#include "engine/text/panel_time.h"
#include "platform/display.h"
#include "support/frame_hash.h"
#include "support/headless_glib.h"

namespace {

constexpr int32_t W = 800, H = 480;
constexpr uint16_t kXyScreen = 39;
constexpr uint32_t kCap = 100, kRecSize = 28, kRecs = 90;

uint8_t Bcd(uint32_t v) { return uint8_t((v / 10) << 4 | (v % 10)); }

class DemoXyGraph : public ScreenTest {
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
    base_ = Open(0, kXyScreen);
    ASSERT_NE(base_, nullptr);
    ASSERT_EQ(base_->objCount, 4u);
    ASSERT_EQ(base_->objs[0].type, OBJ_HIST_GRAPH);
    ASSERT_EQ(base_->objs[2].type, OBJ_HIST_SLIDER);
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
  // The demo's logger 0 (nine words) with ninety records from 2026-12-27 08:00:00, a second
  // apart: flow and pressure along a loop.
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
      const uint32_t t = t0 + i;
      DateFields f;
      Secs2DateTime(t, &f);
      const uint32_t day = t % 86400;
      std::memcpy(r, &t, 4);
      r[4] = Bcd(day % 60), r[5] = Bcd(day / 60 % 60), r[6] = Bcd(day / 3600);
      r[7] = Bcd(f.day), r[8] = Bcd(f.month), r[9] = Bcd(f.year % 100);
      // A loop: flow and pressure out of step (a quarter turn), 60 records a turn.
      static const int16_t quarter[16] = {0, 42, 83, 124, 163, 200, 235, 268, 297, 323, 346, 364, 378, 390, 397, 400};
      auto wave = [](uint32_t k) {
        k %= 60;
        const uint32_t q = k % 30, at = q <= 15 ? q : 30 - q;
        return k < 30 ? quarter[at] : -quarter[at];
      };
      const uint16_t w[3] = {uint16_t(500 + wave(i)), uint16_t(500 + wave(i + 15)), 0};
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
    tsupport::CheckGoldenFrame(XY_GOLDEN_DIR, name, f);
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

TEST_F(DemoXyGraph, AsOpenedAndWithTheCursorSnapped) {
  const ObjEntry& g = base_->objs[0];
  HistGraphState* st = HgSt(g.state);
  EXPECT_EQ(st->windowStart, DateTime2SecsGreg(2026, 12, 27, 8, 0, 29)) << "one span before the newest";
  Golden("demo_xygraph_opened", DrawAll());
  ASSERT_GT(st->pointCount, 10u);
  const HistGraphPoint p = st->points[10];
  InstallRequestSeams();
  uint16_t* w = reinterpret_cast<uint16_t*>(PtrTable.slot[PPT_WORD_AREA0]);
  ASSERT_NE(w, nullptr);
  w[50] = w[51] = 0xEEEE;
  w[52] = 0;
  const int32_t x = 70 + p.x + 2, y = 330 - p.y - 3;
  ASSERT_EQ(ObjTouch(OBJM_TOUCH_DOWN, x, y, g), 13);
  ObjTouch(OBJM_TOUCH_UP, x, y, g);
  EXPECT_EQ(st->cursorX, 70 + p.x);
  EXPECT_EQ(st->cursorY, 330 - p.y);
  EXPECT_EQ(w[50], uint16_t(p.rawX));
  EXPECT_EQ(w[51], uint16_t(p.rawY));
  EXPECT_EQ(w[52], 1);  // bit 0
  // The slider: the newest record, its cursor on point 3 (x 460 + 3 x 310 / 8), the output of
  // the index, the record's fourth word and the reference's fourth word.
  const ObjEntry& sl = base_->objs[2];
  HistSliderState* ss = HsSt(sl.state);
  EXPECT_EQ(ss->recIndex, kRecs - 1);
  w[53] = w[54] = w[55] = 0xEEEE;
  w[59] = 321;
  ASSERT_EQ(ObjTouch(OBJM_TOUCH_DOWN, 460 + 116 + 4, 200, sl), 13);
  EXPECT_EQ(ss->cursorIndex, 3);
  EXPECT_EQ(ss->cursorX, 460 + 116);
  Tick_HistSlider(sl.config, sl.state, 128);
  Golden("demo_xygraph_snapped", DrawAll());
  const uint8_t* newest = recs_.data() + size_t(kRecs - 1) * kRecSize;
  uint16_t v3;
  std::memcpy(&v3, newest + 10 + 6, 2);
  EXPECT_EQ(w[53], 3);
  EXPECT_EQ(w[54], v3);
  EXPECT_EQ(w[55], 321) << "the reference read once a second";
}

}  // namespace
