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
#include "../objects_demo/demo_logger.h"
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

constexpr uint16_t kXyScreen = 39;
constexpr uint32_t kRecs = 90;

class DemoXyGraph : public demo_env::DemoLoggerScreenTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OpenLoggerScreen(kXyScreen, 4u));
    ASSERT_EQ(base_->objs[0].type, OBJ_HIST_GRAPH);
    ASSERT_EQ(base_->objs[2].type, OBJ_HIST_SLIDER);
  }
  // The demo's logger 0 with ninety records from 2026-12-27 08:00:00, a second apart: flow and
  // pressure along a loop, out of step by a quarter turn, 60 records a turn.
  void FillLogger() override {
    logger_.Fill(kRecs, DateTime2SecsGreg(2026, 12, 27, 8, 0, 0), 1, [](uint32_t i) {
      static const int16_t quarter[16] = {0, 42, 83, 124, 163, 200, 235, 268, 297, 323, 346, 364, 378, 390, 397, 400};
      auto wave = [](uint32_t k) {
        k %= 60;
        const uint32_t q = k % 30, at = q <= 15 ? q : 30 - q;
        return k < 30 ? quarter[at] : -quarter[at];
      };
      return demo_env::DemoLogger::Words{uint16_t(500 + wave(i)), uint16_t(500 + wave(i + 15)), 0};
    });
  }
  void Golden(const std::string& name, const plat::Frame& f) {
    tsupport::CheckGoldenFrame(XY_GOLDEN_DIR, name, f);
  }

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
  const uint8_t* newest = logger_.Record(kRecs - 1);
  uint16_t v3;
  std::memcpy(&v3, newest + 10 + 6, 2);
  EXPECT_EQ(w[53], 3);
  EXPECT_EQ(w[54], v3);
  EXPECT_EQ(w[55], 321) << "the reference read once a second";
}

}  // namespace
