// The demo's history data table screen (35) from the built demo project, drawn by the renderer
// through the real graphics library on a headless display over thirty records of the demo's
// logger: as opened and with a row selected, compared with golden pictures by hash
// (TAVREL_UPDATE_GOLDEN=1 renews them).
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
#include "engine/history/tables/hist_data_table.h"
#include "engine/text/panel_time.h"
#include "platform/display.h"
#include "support/frame_hash.h"
#include "support/headless_glib.h"

namespace {

constexpr uint16_t kTableScreen = 35;
constexpr uint32_t kRecs = 30;

class DemoHistTable : public demo_env::DemoLoggerScreenTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OpenLoggerScreen(kTableScreen, 2u));
    ASSERT_EQ(base_->objs[0].type, OBJ_HIST_DATA_TABLE_TYPE);
  }
  // The demo's logger 0 with thirty records from 2026-12-27 08:00:00, 30 s apart: flow,
  // pressure and the pump state (0 stopped, 1 running, 2 fault).
  void FillLogger() override {
    logger_.Fill(kRecs, DateTime2SecsGreg(2026, 12, 27, 8, 0, 0), 30, [](uint32_t i) {
      return demo_env::DemoLogger::Words{uint16_t((50 + 97 * i) % 900), uint16_t(200 + 7 * i), uint16_t(i % 3)};
    });
  }
  void Golden(const std::string& name, const plat::Frame& f) {
    tsupport::CheckGoldenFrame(HIST_TABLE_GOLDEN_DIR, name, f);
  }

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
