// The demo's message-log screen (38) from the built demo project, drawn by the renderer through
// the real graphics library on a headless display: a data-log table of the demo logger's pump
// state (grey stopped, green running, red fault) over the operation-log table of a fixed log
// naming the bit buttons of screen 2 and the table itself, compared with a golden picture by
// hash (TAVREL_UPDATE_GOLDEN=1 renews it).
#include <array>
#include <cstring>
#include <vector>

#include "../objects_demo/demo_logger.h"
#include "../objects_demo/demo_screen_fixture.h"
#include "dl_records.h"
#include "engine/history/access/logged_data.h"
#include "engine/history/tables/log_tables.h"
#include "engine/logging/op_log.h"
#include "engine/text/panel_time.h"
#include "engine_tables.h"
#include "log_records.h"
#include "support/frame_hash.h"

namespace {

constexpr uint32_t kRecs = 12, kOps = 10, kOpCap = 32;
namespace op = logrec::oplog;

using demo_env::Stamp;

class DemoLogTables : public DemoScreenTest {
 protected:
  void SetUp() override { OpenDemoScreen(38); }
  void TearDown() override {
    demo_env::DemoLogger::Unbind();
    OpLog().ring = LogRing{};
    OpLog().block = nullptr;
    DemoScreenTest::TearDown();
  }
  void BeforeOpen() override {
    // Logger 0: the pump state (word 2) cycles stopped, running, fault, 45 s apart.
    const uint32_t t0 = DateTime2SecsGreg(2026, 12, 27, 8, 0, 0);
    logger_.Fill(kRecs, t0, 45, [](uint32_t i) { return demo_env::DemoLogger::Words{0, 0, uint16_t(i % 3)}; });
    // The operation log: the bit buttons of screen 2 (text 0, "Bit button") with their data,
    // and the table itself, whose type has no text number.
    std::memset(opHdr_, 0, sizeof opHdr_);
    std::memcpy(opHdr_ + logrec::ring::kWriteIndex, &kOps, 4);
    opRecs_.assign(size_t(kOpCap) * op::kSize, 0);
    for (uint32_t i = 0; i < kOps; ++i) {
      uint8_t* r = opRecs_.data() + size_t(i) * op::kSize;
      Stamp(r, t0 + 60 * i + 7, op::kBcdTime, op::kBcdDate);
      const uint16_t screen = i % 4 == 3 ? 38 : 2, object = i % 4 == 3 ? 0 : uint16_t(2 * (i % 3));
      std::memcpy(r + op::kScreen, &screen, 2);
      std::memcpy(r + op::kObject, &object, 2);
      // Data of kinds 0 (a counted text), 1 (bytes) and 2, 5, 6 (16-bit characters).
      const uint8_t kind = uint8_t(std::array<int, 5>{0, 1, 2, 5, 6}[i % 5]);
      r[op::kKind] = kind;
      if (kind == 0) {
        const uint16_t text[4] = {3, u'O', u'F', u'F'};
        std::memcpy(r + op::kData, text, sizeof text);
        r[op::kLength] = sizeof text;
      } else if (kind == 1) {
        r[op::kData] = 'O', r[op::kData + 1] = 'N';
        r[op::kLength] = 2;
      } else {
        const uint16_t wide[2] = {u'1', uint16_t(u'0' + i)};
        std::memcpy(r + op::kData, wide, sizeof wide);
        r[op::kLength] = sizeof wide;
      }
    }
    OpLog().ring = LogRing{opHdr_, opRecs_.data(), kOpCap, op::kSize};
    OpLog().block = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_OP_LOG_SETTINGS]);
  }

  demo_env::DemoLogger logger_;
  alignas(8) uint8_t opHdr_[logrec::ring::kSize];
  std::vector<uint8_t> opRecs_;
};

TEST_F(DemoLogTables, AsOpened) {
  ASSERT_EQ(base_->objCount, 2u + demo_env::kBarButtons);
  ASSERT_EQ(base_->objs[0].type, OBJ_DATA_LOG_TABLE);
  ASSERT_EQ(base_->objs[1].type, OBJ_OPLOG_TABLE);
  const LogTableState* dl = LogTableSt(base_->objs[0].state);
  const LogTableState* ol = LogTableSt(base_->objs[1].state);
  EXPECT_EQ(dl->count, kRecs);
  EXPECT_EQ(dl->top, kRecs - 1);
  EXPECT_EQ(ol->count, kOps);
  EXPECT_EQ(ol->top, kOps - 1);
  tsupport::CheckGoldenFrame(LOG_TABLES_GOLDEN_DIR, "demo_logtables", demo_env::DrawWholeDisplay(W, H));
}

}  // namespace
