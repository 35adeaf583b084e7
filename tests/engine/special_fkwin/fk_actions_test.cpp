// The function keys' other actions: recipe-table rows, the alarm acknowledgement on the
// virtual clock, the built-in popups' words, sound requests from the project's sound table,
// the media requests handed to the runtime program, the numbered windows.
#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/rcp_memory.h"
#include "engine/logging/file_action.h"
#include "engine/special/alarm_ack.h"
#include "engine/special/funckey/fk_actions.h"
#include "fkwin_env.h"
#include "platform/time.h"

// The recipe table's row selection (the suite's own, ahead of the table's) and the alarm display's
// selected alarm, as their owners give them.
int32_t gSelected = 0, gEditIndex = -1;
uint8_t gSelFlag = 1;
// Hands out pointers instead of copies, so a selection changed by a row operation lands in
// gSelected, where the tests read it back. An edit index other than -1 or a flag of 0 lets a test
// hold the operations off.
int GetRowSelection_RecipeTable(const uint8_t*, uint8_t*, RcpTableSel* out) {
  *out = RcpTableSel{&gSelected, &gEditIndex, &gSelFlag};
  return 1;
}
bool gHasSelectedAlarm = false;
uint8_t gSelectedKind = 0;
const uint8_t* gSelectedDef = nullptr;
// Without a selected alarm it returns 0 and leaves kind and def unwritten, so a caller may read
// them only after a result of 1.
int GetSelectedAlarm_AlarmDisplay(ScrRec*, uint8_t* kind, const uint8_t** def) {
  if (!gHasSelectedAlarm) return 0;
  *kind = gSelectedKind;
  *def = gSelectedDef;
  return 1;
}

namespace fkwin {
namespace {

constexpr uint8_t kBlock = 2, kNoticeBlock = 7;
constexpr uint32_t kWidth = 2, kRecords = 3;
using Rows = std::vector<uint16_t>;  // kWidth words per row
const Rows kABC = {0xA1, 0xA2, 0xB1, 0xB2, 0xC1, 0xC2};
constexpr uint16_t kSentinel = 0x5A5A;

class FkRows : public FkWinTest {
 protected:
  void SetUp() override {
    FkWinTest::SetUp();
    ASSERT_TRUE(LoadPanel());
    // Reset points this engine-wide block at mem_, which dies with the fixture, so the original is
    // kept here and put back in TearDown.
    saved_ = RcpBlocks().block[kBlock];
    uint8_t* cfg = Cfg(kTable);
    cfg[rcptblcfg::kBlock] = kBlock;
    cfg[rcptblcfg::kNoticeBlock] = kNoticeBlock;
    SetRows(kRecords);
  }
  void TearDown() override {
    RcpBlocks().block[kBlock] = saved_;
    KernelServices.getMem = savedGet_;
    FkWinTest::TearDown();
  }
  static void SetRows(uint16_t n) { std::memcpy(Cfg(kTable) + rcptblcfg::kRows, &n, 2); }
  // The block holds A, B, C (and a sentinel word past its records); selection s, no cell edited.
  void Reset(int32_t s) {
    mem_ = kABC;
    mem_.push_back(kSentinel);
    RcpBlock& k = RcpBlocks().block[kBlock];
    k.buf = mem_.data(), k.width = kWidth, k.records = kRecords;
    // Both are last indexes, not counts: 2 words times 3 records gives a last word of 5 and a last
    // record of 2. The sentinel sits at word 6, just past them.
    k.lastWord = kWidth * kRecords - 1, k.lastRecord = kRecords - 1, k.curRecord = 0;
    gSelected = s, gEditIndex = -1, gSelFlag = 1;
    WriteSysWord(SW_RCP_CUR_REC + kBlock, 0);
    DrainQueue(MAIN_TASK_ID);
    Spy().lines.clear();
  }
  Rows Block() const { return Rows(mem_.begin(), mem_.begin() + kWidth * kRecords); }
  static size_t IndexNotices() {
    size_t n = 0;
    // A queued message starts with its id. Reading the queue also empties it, so a second call
    // would count only newer notices.
    for (void* m : DrainQueue(MAIN_TASK_ID)) n += *static_cast<uintptr_t*>(m) == MSG_RCP_INDEX_CHANGED;
    return n;
  }
  static bool Notified() { return Spy().Count("notify 12 ev 13") == 1; }

  RcpBlock saved_{};
  Rows mem_;
  void* (*savedGet_)(size_t) = KernelServices.getMem;
};

TEST_F(FkRows, SixCodesMoveRowsAndTheSelection) {
  const uint16_t A1 = 0xA1, A2 = 0xA2, B1 = 0xB1, B2 = 0xB2, C1 = 0xC1, C2 = 0xC2;
  struct Case {
    uint8_t code;
    int32_t from;
    Rows rows;
    int32_t sel;
  };
  // Each row names the code, the selected row, the block afterwards and the new selection.
  // Deleting row 1 pulls C up and clears the last row; inserting at 1 pushes B down and C out of
  // the block. Duplicating row 1 overwrites C with B and selects the copy at 2.
  const Case cases[] = {
      {FK_ROW_DELETE, 1, {A1, A2, C1, C2, 0, 0}, 1},       {FK_ROW_INSERT, 1, {A1, A2, 0, 0, B1, B2}, 1},
      {FK_ROW_INSERT_BELOW, 1, {A1, A2, B1, B2, 0, 0}, 2}, {FK_ROW_UP, 1, {B1, B2, A1, A2, C1, C2}, 0},
      {FK_ROW_DOWN, 1, {A1, A2, C1, C2, B1, B2}, 2},       {FK_ROW_DUPLICATE, 1, {A1, A2, B1, B2, B1, B2}, 2},
      // The last row: nothing below it to move, yet the notice goes out.
      {FK_ROW_INSERT_BELOW, 2, kABC, 2},                   {FK_ROW_DOWN, 2, kABC, 2},
      {FK_ROW_DUPLICATE, 2, kABC, 2},                      {FK_ROW_UP, 0, kABC, 0},
      // A selection outside the rows moves nothing.
      {FK_ROW_DELETE, 3, kABC, 3},                         {FK_ROW_INSERT, -1, kABC, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code) + " at " + std::to_string(c.from));
    Reset(c.from);
    RecipeTableRowOp(c.code, kTable);
    EXPECT_EQ(Block(), c.rows);
    EXPECT_EQ(mem_.back(), kSentinel);
    EXPECT_EQ(gSelected, c.sel);
    // Reset left the system word and curRecord at 0, so a selection that stays at 2 must still
    // read 0 there: they are written only when the selection changes.
    const bool moved = c.sel != c.from;
    EXPECT_EQ(IndexNotices(), moved ? 1u : 0u);
    EXPECT_EQ(ReadSysWord(SW_RCP_CUR_REC + kBlock), moved ? c.sel : 0);
    EXPECT_EQ(RcpBlocks().block[kBlock].curRecord, moved ? c.sel : 0);
    EXPECT_TRUE(Notified());
  }
}

TEST_F(FkRows, NothingWhileEditingWithoutSelectionOrBuffer) {
  Reset(1);
  gEditIndex = 0;
  RecipeTableRowOp(FK_ROW_DELETE, kTable);
  gEditIndex = -1, gSelFlag = 0;
  RecipeTableRowOp(FK_ROW_DOWN, kTable);
  gSelFlag = 1;
  // Not a recipe table, no such object.
  RecipeTableRowOp(FK_ROW_DOWN, kTrend);
  RecipeTableRowOp(FK_ROW_DOWN, 40);
  // A failed allocation must leave the rows, the selection and the queue as they were.
  KernelServices.getMem = [](size_t) -> void* { return nullptr; };
  RecipeTableRowOp(FK_ROW_DOWN, kTable);
  KernelServices.getMem = savedGet_;
  EXPECT_EQ(Block(), kABC);
  EXPECT_EQ(gSelected, 1);
  EXPECT_EQ(IndexNotices(), 0u);
  EXPECT_TRUE(Spy().lines.empty());
}

TEST_F(FkRows, TheRowCountStaysInsideTheBlock) {
  // The configuration claims 1000 rows but the block has 3 records, so the smaller count has to
  // win. Otherwise the delete would shift in words from beyond mem_.
  SetRows(1000);
  Reset(1);
  RecipeTableRowOp(FK_ROW_DELETE, kTable);
  EXPECT_EQ(Block(), (Rows{0xA1, 0xA2, 0xC1, 0xC2, 0, 0}));
  EXPECT_EQ(mem_.back(), kSentinel);
  Reset(2);
  RecipeTableRowOp(FK_ROW_DOWN, kTable);
  EXPECT_EQ(Block(), kABC);
  EXPECT_EQ(gSelected, 2);
  // Fewer rows than records: only those rows take part.
  SetRows(2);
  Reset(0);
  RecipeTableRowOp(FK_ROW_INSERT, kTable);
  // Row A moves to row 1 and B drops out, because with 2 rows the shift ends there; C in the third
  // record stays.
  EXPECT_EQ(Block(), (Rows{0, 0, 0xA1, 0xA2, 0xC1, 0xC2}));
}

// ---- Alarm acknowledgement ---------------------------------------------------------------------------
class FkAck : public FkWinTest {
 protected:
  void SetUp() override {
    FkWinTest::SetUp();
    ASSERT_TRUE(LoadPanel());
    gHasSelectedAlarm = false;
    AckAlarmsReqRecord().busy = 0;
    DrainQueue(MAIN_TASK_ID);
    plat::UseVirtualClock(true, 1000);
  }
  void TearDown() override {
    plat::UseVirtualClock(false);
    AckAlarmsReqRecord().busy = 0;
    DrainQueue(MAIN_TASK_ID);
    FkWinTest::TearDown();
  }
  static std::vector<AlarmAckReq*> Posted() {
    std::vector<AlarmAckReq*> out;
    for (void* m : DrainQueue(MAIN_TASK_ID))
      if (*static_cast<uintptr_t*>(m) == MSG_ACK_ALARMS) out.push_back(static_cast<AlarmAckReq*>(m));
    return out;
  }
};

TEST_F(FkAck, BusyRecordAndFullQueueGiveUp) {
  AckAlarmsReqRecord().busy = 1;
  PostAckAlarmsReq(3, ACK_KIND_BY_LEVEL, nullptr);
  // The wait for a busy record ends after 199 pauses of 50 ms, 9950 ms in all, and the record
  // stays busy because nothing has released it.
  EXPECT_EQ(plat::GetTickCount() - 1000, 199u * 50u);
  EXPECT_TRUE(Posted().empty());
  EXPECT_EQ(AckAlarmsReqRecord().busy, 1);
  AckAlarmsReqRecord().busy = 0;
  // A full MainTask queue: 200 tries 50 ms apart, then the record is free again.
  uintptr_t filler[1] = {MSG_TIMER};
  // The limit of 4096 keeps the loop finite, and the assertion after it proves that the queue
  // really filled up.
  int stored = 0;
  while (stored < 4096 && TryPostQueue(MAIN_TASK_ID, filler)) ++stored;
  ASSERT_LT(stored, 4096);
  const uint32_t before = plat::GetTickCount();
  PostAckAlarmsReq(3, ACK_KIND_BY_LEVEL, nullptr);
  EXPECT_EQ(plat::GetTickCount() - before, 200u * 50u);
  EXPECT_EQ(AckAlarmsReqRecord().busy, 0);
  EXPECT_TRUE(Posted().empty());
}

TEST_F(FkAck, CodeEightByParameter) {
  static const uint8_t def[8] = {};
  gHasSelectedAlarm = true, gSelectedKind = 1, gSelectedDef = def;
  struct Case {
    uint32_t param;
    bool posted;
    uint8_t level, kind;
    const uint8_t* def;
  };
  // Parameter 0 takes kind and definition from the selected alarm, 1 to 8 are levels, and larger
  // values are refused. 256 has a low byte of 0, so it would pass for parameter 0 if it were cut
  // to a byte first.
  const Case cases[] = {{0, true, 0, 1, def}, {1, true, 1, ACK_KIND_BY_LEVEL, nullptr},
                        {8, true, 8, ACK_KIND_BY_LEVEL, nullptr}, {9, false, 0, 0, nullptr},
                        {256, false, 0, 0, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.param);
    AckAlarmsByKey(Base(), c.param);
    const auto got = Posted();
    ASSERT_EQ(got.size(), c.posted ? 1u : 0u);
    if (!c.posted) continue;
    EXPECT_EQ(got[0], &AckAlarmsReqRecord());
    EXPECT_EQ(got[0]->level, c.level);
    EXPECT_EQ(got[0]->kind, c.kind);
    EXPECT_EQ(got[0]->def, c.def);
    // The next post would otherwise find the record busy, wait out its tries and post nothing.
    AckAlarmsReqRecord().busy = 0;
  }
  // Parameter 0 without a selected alarm: nothing.
  gHasSelectedAlarm = false;
  AckAlarmsByKey(Base(), 0);
  EXPECT_TRUE(Posted().empty());
}

}  // namespace
}  // namespace fkwin
