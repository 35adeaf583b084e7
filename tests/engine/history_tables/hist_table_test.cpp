// The history data table on the headless history screen over the oracle's 100-record logger:
// scrolling and the logger events in both orders with bound bars, the row texts against
// Python's datetime, message 215 against bisect, the date and time-of-day filter, page
// statistics in panel memory, the text-kind-15 search against bisect, and golden pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/logging/dl_export.h"
#include "engine/core/local_device.h"
#include "engine/core/macro_sync.h"
#include "engine/history/common/hist_common.h"
#include "engine/history/tables/hist_data_table.h"
#include "engine/objects/scroll_bar.h"
#include "kq3_macro.h"
#include "kq3_obj_histtable.h"
#include "kq3_obj_scroll.h"
#include "tests/support/history_screen.h"
#include <nlohmann/json.hpp>

namespace {

constexpr uint32_t kTableState = 64, kVBarState = 1024, kHBarState = 1280;
constexpr uint16_t kFilterWord = 160, kTriggerWord = 175, kStatWord = 180;

struct Rec {
  uint32_t stamp;
  std::string date, time;
  uint32_t w[3];
};

std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class HistTable : public tsupport::HistoryScreenTest {
 protected:
  void SetUp() override {
    HistoryScreenTest::SetUp();
    fx_ = tsupport::LoggedFixture{};
    recs_.clear();
    blobs_.clear();
    RegisterHistDataTableObject();
    RegisterScrollBarObject();
    const std::string script =
        std::string(TAVREL_TEST_SOURCE_ROOT) + "/tests/engine/history_tables/hist_table_oracle.py";
    lines_ = tsupport::PythonLines(
        [&](const std::string&, const std::string& out) { return std::vector<std::string>{script, out}; }, {},
        "hist_table_oracle.py");
    for (const std::string& line : lines_) {
      const auto w = tsupport::Words(line);
      if (w.empty()) continue;
      if (w[0] == "dl") blobs_[w[1]] = tsupport::FromHex(w[2]);
      if (w[0] == "rec")
        recs_.push_back({uint32_t(std::stoul(w[2])), w[3], w[4],
                         {uint32_t(std::stoul(w[5])), uint32_t(std::stoul(w[6])), uint32_t(std::stoul(w[7]))}});
      if (w[0] == "stat") stat_ = {uint32_t(std::stoul(w[1])), uint32_t(std::stoul(w[2])), uint32_t(std::stoul(w[3]))};
    }
    ASSERT_EQ(recs_.size(), 100u);
    // The table's ring goes behind the shared fixture's loggers.
    tsupport::LoggedFixture shared;
    tsupport::LoadLoggedFixture(&shared);
    pos_ = uint32_t(shared.names.size());
    LoggedDataSources() = LoggedDataSrc{};
  }
  void TearDown() override {
    SetHistCursorReader(50, nullptr);
    SetHistGoToPart(50, nullptr);
    HistoryScreenTest::TearDown();
  }

  kq3w::HistDataTableDesc Desc(bool oldestFirst) {
    kq3w::HistDataTableDesc d;
    d.rect = {10, 10, 409, 259};
    d.area = {14, 14, 405, 255};
    d.rows = 10;
    d.rowHeight = 20;
    d.headerHeight = 20;
    d.options = oldestFirst ? HT_OLDEST_FIRST : 0;
    d.dateX = 4, d.dateWidth = 70, d.timeX = 80, d.timeWidth = 70;
    d.rowColour = 0xFFFF, d.headerColour = 0xC618, d.gridColour = 0x4208, d.dateColour = 0x0010;
    kq3w::HistTableColumnDef v;
    v.x = 160, v.width = 60, v.offset = 10, v.colour = 0x8000;
    v.format.digits = 5, v.format.width = 5, v.format.intDigits = 5;
    kq3w::HistTableColumnDef k15 = v;
    k15.x = 230, k15.width = 80, k15.offset = 12, k15.format.kind = 15;
    k15.texts = {{{10, u"TEN"}, {20, u"TWENTY"}, {30, u"THIRTY"}}, {{10, u"ZEHN"}, {30, u"DREISSIG"}}};
    kq3w::HistTableColumnDef w2 = v;
    w2.x = 320, w2.offset = 14;
    d.columns = {v, k15, w2};
    d.visibleWidth = 392, d.totalWidth = 600;
    return d;
  }

  // The table (object 0) and, with bars, a vertical (1) and a horizontal (2) one.
  bool Open(kq3w::HistDataTableDesc d, bool bars = false, const std::string& ring = "tbl",
            const kq3w::MacroBlock* macros = nullptr) {
    kq3w::EngineScreen s;
    if (macros) kq3w::SetScreenMacros(s, *macros);
    s.areaSize = kHBarState + 512;
    d.dataLogId = DataLogIdOfLogger(pos_);
    kq3w::EngineObject o = kq3w::HistDataTableObject(d);
    o.stateOffset = kTableState;
    s.objects = {o};
    if (bars) {
      for (int k = 0; k < 2; ++k) {
        kq3w::ScrollBarDesc b;
        b.vertical = k == 0;
        if (b.vertical) b.rect[0] = 412, b.rect[1] = 10, b.rect[2] = 427, b.rect[3] = 259;
        else b.rect[0] = 10, b.rect[1] = 262, b.rect[2] = 409, b.rect[3] = 277;
        b.boundIndex = 0;
        b.ownIndex = uint16_t(1 + k);
        kq3w::EngineObject bar;
        bar.type = OBJ_SCROLL_BAR;
        bar.stateOffset = k == 0 ? kVBarState : kHBarState;
        bar.config = kq3w::BuildScrollBarConfig(b);
        s.objects.push_back(bar);
      }
    }
    ring_ = ring;
    return LoadHistoryScreen(s, [&] {
      fx_.Add(ring, blobs_.at(ring));
      fx_.Bind();
      ASSERT_EQ(fx_.Pos(ring), pos_);
      DeleteLocks();
      InitLocks(uint32_t(fx_.names.size()), 0);
    }, [&](kq3w::EngineParts&) {});
  }
  uint32_t Pos() { return fx_.Pos(ring_); }
  uint32_t Id() { return DataLogIdOfLogger(Pos()); }
  const ObjEntry& Obj(int i = 0) { return Base()->objs[i]; }
  HistDataTableState* St() { return HistTableSt(Obj().state); }
  ScrollBarState* Bar(int i) { return reinterpret_cast<ScrollBarState*>(Obj(i).state); }
  void Scroll(int32_t cmd, int32_t value = 0) { Scroll_HistDataTable(cmd, Obj().config, Obj().state, value); }
  int32_t Notify(uint32_t ev, const void* data = nullptr, uint32_t len = 0) {
    return Notify_HistDataTable(Obj().config, Obj().state, ev, data, len);
  }
  int32_t Touch(int32_t y) { return TouchDown_HistDataTable(20, y, Obj().config, Obj().state); }
  // Appends records to the ring as the logger does (after the oracle's last one).
  void Append(uint32_t k) {
    uint8_t* st = fx_.State(ring_);
    uint32_t w;
    std::memcpy(&w, st, 4);
    uint8_t* recs = fx_.recs[Pos()]->data();
    for (uint32_t i = 0; i < k; ++i, ++w) {
      std::memcpy(recs + size_t(w) * 16, recs + size_t(w - 1) * 16, 16);
      const uint32_t t = LogGet32(recs + size_t(w) * 16) + 60;
      std::memcpy(recs + size_t(w) * 16, &t, 4);
    }
    std::memcpy(st, &w, 4);
  }
  plat::Frame Draw() {
    tsupport::DrawnTexts().clear();
    DrawObj(Base(), 0, 0x1100F);
    return Shown();
  }
  // The texts drawn at y (screen coordinates), left to right.
  std::vector<std::u16string> TextsAt(int32_t y) { return tsupport::DrawnTextsAt(y); }
  uint16_t LocalWord(uint16_t n) {
    const LocalCells a = LocalArea(PPT_WORD_AREA0, PPT_LAST_WORD_AREA0);
    uint16_t v = 0;
    if (a.base && n < a.count) std::memcpy(&v, a.base + 2 * size_t(n), 2);
    return v;
  }
  void SetWord(uint16_t n, uint16_t v) {
    const LocalCells a = LocalArea(PPT_WORD_AREA0, PPT_LAST_WORD_AREA0);
    ASSERT_NE(a.base, nullptr);
    ASSERT_LT(n, a.count);
    std::memcpy(a.base + 2 * size_t(n), &v, 2);
  }

  std::vector<std::string> lines_;
  std::map<std::string, std::vector<uint8_t>> blobs_;
  std::vector<Rec> recs_;
  std::array<uint32_t, 3> stat_{};
  std::string ring_;
  uint32_t pos_ = 0;
};

TEST_F(HistTable, StateFitsTheWritersRoom) { EXPECT_LE(sizeof(HistDataTableState), 512u); }

// The commands in sequence, with the top and the bound bars after each, in both orders.
TEST_F(HistTable, ScrollCommandsAndBarsBothOrders) {
  struct Step {
    int32_t cmd, value;
    int64_t top;  // -1: unchanged
  };
  const std::vector<Step> newest = {{5 | 0x8000, 0, 9},    {0 | 0x8000, 0, 99}, {4 | 0x8000, 0, 89},
                                    {3 | 0x8000, 0, 88},   {2 | 0x8000, 0, 89}, {1 | 0x8000, 0, 99},
                                    {1 | 0x8000, 0, 99},   {2 | 0x8000, 0, 99}, {10, 400, 79},
                                    {10, 5000, 0},         {3 | 0x8000, 0, 0},  {4 | 0x8000, 0, 0},
                                    {1 | 0x8000, 0, 10},   {4 | 0x8000, 0, 9},  {5 | 0x8000, 0, 9}};
  const std::vector<Step> oldest = {{0 | 0x8000, 0, 0},  {4 | 0x8000, 0, 10}, {3 | 0x8000, 0, 11},
                                    {2 | 0x8000, 0, 10}, {5 | 0x8000, 0, 90}, {3 | 0x8000, 0, 90},
                                    {4 | 0x8000, 0, 90}, {1 | 0x8000, 0, 80}, {10, 400, 20},
                                    {10, 5000, 99},      {0 | 0x8000, 0, 0},  {1 | 0x8000, 0, 0},
                                    {2 | 0x8000, 0, 0}};
  for (const bool old : {false, true}) {
    SCOPED_TRACE(old ? "oldest first" : "newest first");
    ASSERT_TRUE(Open(Desc(old), true));
    EXPECT_EQ(St()->count, 100u);
    EXPECT_EQ(St()->top, old ? 90u : 99u);
    EXPECT_EQ(Bar(1)->range, 2000);
    EXPECT_EQ(Bar(1)->position, old ? 1800 : 0);
    for (const Step& s : old ? oldest : newest) {
      SCOPED_TRACE("command " + std::to_string(s.cmd & 0xFF) + " value " + std::to_string(s.value));
      const uint32_t was = St()->top;
      const int32_t barWas = Bar(1)->position;
      Scroll(s.cmd, s.value);
      EXPECT_EQ(St()->top, uint32_t(s.top));
      if (St()->top == was || !(s.cmd & 0x8000)) {
        EXPECT_EQ(Bar(1)->position, barWas) << "the bar moves only with the flag and a change";
      } else {
        const int32_t want = old ? int32_t(s.top) * 20 : (100 - int32_t(s.top) - 1) * 20;
        EXPECT_EQ(Bar(1)->position, std::min(want, 1999));
      }
    }
    // Horizontal: visible 392 of 600 pixels.
    const std::vector<std::pair<int32_t, int32_t>> h = {{25, -208}, {22, -200}, {23, -208}, {23, -208},
                                                        {21, 0},    {24, -208}, {20, 0},    {11, 0}};
    for (const auto& [cmd, off] : h) {
      SCOPED_TRACE("horizontal command " + std::to_string(cmd));
      Scroll(cmd | 0x4000, cmd == 11 ? 0 : 0);
      EXPECT_EQ(St()->hOffset, off);
      if (cmd != 11) EXPECT_EQ(Bar(2)->position, -off);
    }
    Scroll(11, 57);
    EXPECT_EQ(St()->hOffset, -57);
    Scroll(26);
    EXPECT_EQ(St()->frozen, 1);
    TearDown();
    SetUp();
  }
}

// A selection stays while records arrive; touching it again follows the newest. A frozen
// table keeps its view; a cleared log empties it.
TEST_F(HistTable, SelectionNewRecordsAndClear) {
  for (const bool old : {false, true}) {
    SCOPED_TRACE(old ? "oldest first" : "newest first");
    kq3w::HistDataTableDesc d = Desc(old);
    d.options |= HT_TOUCH_SELECT | HT_WORK_BUFFER;
    ASSERT_TRUE(Open(d));
    const int32_t row2 = 14 + 20 + 1 + 2 * 20 + 5;
    ASSERT_EQ(Touch(row2), 0);
    ASSERT_EQ(St()->selected, 1);
    const uint32_t sel = old ? 92u : 97u;
    EXPECT_EQ(St()->selRec, sel);
    // The logger's work buffer holds the record and its state names it.
    EXPECT_EQ(fx_.runtime[Pos()].workState, sel + 1);
    EXPECT_EQ(LogGet32(fx_.runtime[Pos()].workBuf), recs_[sel].stamp);
    Append(3);
    EXPECT_EQ(Notify(HIST_EV_RECS_ADDED), 0);
    EXPECT_EQ(St()->top, old ? 90u : 99u);
    EXPECT_EQ(St()->count, 100u);
    ASSERT_EQ(Touch(row2), 0);
    EXPECT_EQ(St()->selected, 0);
    EXPECT_EQ(St()->count, 103u);
    EXPECT_EQ(St()->top, old ? 93u : 102u);
    // Frozen: no catch-up.
    Scroll(26);
    Append(2);
    EXPECT_EQ(Notify(HIST_EV_RECS_ADDED), 0);
    EXPECT_EQ(St()->count, 103u);
    Scroll(26);
    EXPECT_EQ(Notify(HIST_EV_RECS_ADDED), 1);
    EXPECT_EQ(St()->count, 105u);
    EXPECT_EQ(St()->top, old ? 95u : 104u);
    // Touching above the rows ends nothing but is handled; a disabled table does not take it.
    EXPECT_EQ(Notify(HIST_EV_SET_FREED), 1);
    EXPECT_EQ(St()->count, 0u);
    EXPECT_EQ(St()->top, 0u);
    TearDown();
    SetUp();
  }
  kq3w::HistDataTableDesc d = Desc(false);
  ASSERT_TRUE(Open(d));
  EXPECT_EQ(Touch(100), -1) << "rows cannot be selected without the option";
}

// Every row's texts against the oracle; message 215 puts the top on bisect_right - 1, a time
// before the oldest record leaves the view.
TEST_F(HistTable, RowTextsAndGoToTime) {
  kq3w::HistDataTableDesc d = Desc(false);
  d.options |= HT_ROW_NUMBERS;
  d.rowNumberX = 4, d.rowNumberWidth = 30, d.dateX = 40, d.timeX = 116;
  for (size_t k = 0; k < 3; ++k) d.columns[k].x = std::array<int32_t, 3>{190, 256, 340}[k];
  ASSERT_TRUE(Open(d));
  std::vector<uint32_t> stamps;
  for (const Rec& r : recs_) stamps.push_back(r.stamp);
  auto check = [&](uint32_t top) {
    Draw();
    for (uint32_t row = 0; row < 10; ++row) {
      const uint32_t i = top - row;
      SCOPED_TRACE("row " + std::to_string(row) + " record " + std::to_string(i));
      const int32_t y = 14 + 20 + 1 + int32_t(row) * 20 + 2;
      const auto texts = TextsAt(y);
      ASSERT_GE(texts.size(), 5u);
      EXPECT_EQ(texts[0], U16(std::to_string(i + 1)));
      EXPECT_EQ(texts[1], U16(recs_[i].date));
      EXPECT_EQ(texts[2], U16(recs_[i].time));
      EXPECT_EQ(texts[3], U16(std::to_string(recs_[i].w[0])));
      const char16_t* words[] = {u"TEN", u"TWENTY", u"THIRTY", nullptr};
      const uint32_t k = recs_[i].w[1] / 10 - 1;
      if (words[k]) {
        EXPECT_EQ(texts[4], words[k]);
        ASSERT_EQ(texts.size(), 6u);
        EXPECT_EQ(texts[5], U16(std::to_string(recs_[i].w[2])));
      } else {
        EXPECT_EQ(texts[4], U16(std::to_string(recs_[i].w[2]))) << "a value without a text leaves its cell empty";
      }
    }
  };
  check(99);
  for (const uint32_t t : {stamps[40] + 1, stamps[55], stamps[99] - 1, stamps[12]}) {
    Refresh(0, t);
    const uint32_t want = uint32_t(std::upper_bound(stamps.begin(), stamps.end(), t) - stamps.begin()) - 1;
    EXPECT_EQ(St()->top, want);
    EXPECT_EQ(GetTopRecStamp_HistDataTable(Obj().config, Obj().state), stamps[want]);
    uint16_t dt[3];
    GetHistCursorDate(Base(), 0, dt);
    EXPECT_EQ(dt[0], 26);
    check(std::max(want, 9u));
  }
  const uint32_t before = St()->top;
  Refresh(0, stamps[0] - 1);
  EXPECT_EQ(St()->top, before);
}

// Fields that point outside the record or the project leave their cells empty; the held
// record's copy takes no more than one logger record.
TEST_F(HistTable, OutsideFieldsLeaveCellsEmpty) {
  kq3w::HistDataTableDesc d = Desc(false);
  d.columns[0].offset = 15;                 // a 16-bit value would end past the 16-byte record
  d.columns[2].offset = 400;
  d.columns[1].texts.clear();               // kind 15 without a table: the offset is patched below
  d.options |= HT_RECORD_VIEW;
  d.recBox = {14, 60, 405, 255};
  d.recLines = 3;
  d.heldBytes = 64;
  ASSERT_TRUE(Open(d));
  // A text table far outside the project.
  uint8_t* cfg = const_cast<uint8_t*>(Obj().config);
  const uint32_t far = 0xFFFFFF00u, count = 4;
  std::memcpy(cfg + 184 + 60 + 32, &far, 4);
  std::memcpy(cfg + 184 + 60 + 14, &count, 2);
  Draw();
  for (int i = 0; i < 3; ++i) {
    const auto texts = TextsAt(60 + 20 * i + 2);
    EXPECT_TRUE(texts.empty()) << "line " << i << ": " << (texts.empty() ? "" : std::string(texts[0].begin(), texts[0].end()));
  }
  uint8_t held[64];
  std::memset(held, 0xEE, sizeof held);
  ASSERT_EQ(CopySelRecs_HistDataTable(Obj().config, Obj().state, held), 1);
  EXPECT_EQ(LogGet32(held), recs_[99].stamp);
  // The file task's buffer holds one logger record: a larger held size copies nothing past it.
  for (size_t k = 16; k < 64; ++k) ASSERT_EQ(held[k], 0xEE) << k;
}

// The filter block by date and time of day from panel memory through the trigger; the trigger
// is cleared; a to-day of 65535 opens the from side and keeps the to.
TEST_F(HistTable, FilterByDateAndTimeOfDay) {
  kq3w::HistDataTableDesc d = Desc(false);
  d.options |= HT_FILTER_TRIGGER | HT_FILTER_DATE | HT_FILTER_TIME;
  d.filterAddress = kq3w::ObjAddress{0, 0, kFilterWord, 0, 13};
  d.triggerAddress = kq3w::ObjAddress{0, 0, kTriggerWord, 0, 1};
  ASSERT_TRUE(Open(d));
  EXPECT_EQ(St()->filterStatus, HTF_WAITING);
  EXPECT_EQ(St()->count, 0u);
  // 2026-11-30 23:40:00 .. 2026-12-01 00:20:00.
  const uint16_t block[13] = {HT_FLAG_RANGE | 0x100, 26, 11, 30, 26, 12, 1, 23, 40, 0, 0, 20, 0};
  for (uint16_t k = 0; k < 13; ++k) SetWord(uint16_t(kFilterWord + k), block[k]);
  SetWord(kTriggerWord, 1);
  const uint8_t on = 1;
  EXPECT_EQ(Notify(6, &on, 1), 0);
  Serve();
  ASSERT_EQ(St()->filterStatus, HTF_READY);
  EXPECT_EQ(LocalWord(kTriggerWord), 0) << "the trigger is cleared once its block was read";
  const uint32_t from = recs_[0].stamp - (23 * 3600 + 30 * 60) + 23 * 3600 + 40 * 60;
  const uint32_t to = from + 40 * 60;
  std::vector<uint32_t> want;
  for (uint32_t i = 0; i < 100; ++i)
    if (recs_[i].stamp >= from && recs_[i].stamp <= to) want.push_back(i);
  ASSERT_FALSE(want.empty());
  ASSERT_LT(want.size(), 100u);
  EXPECT_EQ(St()->from, from);
  EXPECT_EQ(St()->to, to);
  EXPECT_EQ(St()->filter[0], HT_FLAG_RANGE | 0x100);
  ASSERT_EQ(St()->count, want.size());
  for (size_t k = 0; k < want.size(); ++k) EXPECT_EQ(St()->list[k], want[k]);
  EXPECT_EQ(St()->top, want.size() - 1);
  EXPECT_EQ(GetTopRecStamp_HistDataTable(Obj().config, Obj().state), recs_[want.back()].stamp);
  // The record export (kind 23) writes what the table lists.
  uint32_t listed = 0;
  const uint32_t* list = nullptr;
  EXPECT_EQ(GetListedRecs_HistDataTable(Obj().config, Obj().state, &listed, &list), 1);
  ASSERT_EQ(listed, want.size());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(std::vector<uint32_t>(list, list + listed), want);
  // New records past `to` stay out.
  Append(2);
  EXPECT_EQ(Notify(HIST_EV_RECS_ADDED), 1);
  EXPECT_EQ(St()->count, want.size());
  // To-day 65535: from becomes 0, to keeps its value.
  SetWord(kFilterWord + 6, 65535);
  const uint8_t off = 0;
  Notify(6, &off, 1);
  Notify(6, &on, 1);
  Serve();
  EXPECT_EQ(St()->from, 0u);
  EXPECT_EQ(St()->to, to);
  EXPECT_EQ(St()->count, want.back() + 1);
}

// A failed filter read is asked for again through its PLC link while the table waits for it;
// a table whose filter is in place asks for nothing.
TEST_F(HistTable, AFailedFilterReadIsAskedForAgain) {
  kq3w::HistDataTableDesc d = Desc(false);
  d.options |= HT_FILTER_TRIGGER | HT_FILTER_DATE;
  d.filterAddress = kq3w::ObjAddress{1, 0, kFilterWord, 0, 13};
  d.triggerAddress = kq3w::ObjAddress{0, 0, kTriggerWord, 0, 1};
  ASSERT_TRUE(Open(d));
  for (const uint8_t status : {uint8_t(HTF_WAITING), uint8_t(HTF_READY)}) {
    SCOPED_TRACE(int(status));
    ResetObjDispatch();
    SetCurScrRec(Base());
    St()->filterStatus = status;
    EXPECT_EQ(HistDataTableFilterReply(Base(), Obj().config, Obj().state, 0), 0);
    EXPECT_EQ(St()->filterStatus, status);
    const ObjEventRec& rec = ObjEventRing()[0];
    EXPECT_EQ(rec.msgId, status == HTF_WAITING ? uintptr_t(MSG_OBJ_EVENT) : 0u);
    if (rec.msgId) EXPECT_EQ(rec.data, St()->filterRead);
  }
  ResetObjDispatch();
}

// With the macro interpreter: each record's data words go to the condition device and the
// condition command keeps the records it passes (here those whose second word is 20; the
// synchronous run's result is non-zero for a macro that stops).
TEST_F(HistTable, ConditionCommandKeepsWhatItPasses) {
  ASSERT_NE(&RunCmdSync, nullptr);
  const kq3w::MacroBlock block = kq3w::BuildMacroBlock(
      {{"cond",
        {kq3w::McrOp("JE16", {kq3w::ParseMcrOperand("w0:191"), kq3w::McrOperand::Const(20)}, "keep"),
         kq3w::McrOp("END"), kq3w::McrLabel("keep"), kq3w::McrOp("STOP")}}},
      {});
  kq3w::HistDataTableDesc d = Desc(false);
  d.options |= HT_FILTER_TRIGGER | HT_CONDITION;
  d.filterAddress = kq3w::ObjAddress{0, 0, kFilterWord, 0, 13};
  d.triggerAddress = kq3w::ObjAddress{0, 0, kTriggerWord, 0, 1};
  d.conditionAddress = kq3w::ObjAddress{0, 0, 190, 0, 3};
  d.conditionCmd = block.macros.at("cond");
  ASSERT_TRUE(Open(d, false, "tbl", &block));
  for (uint16_t k = 0; k < 13; ++k) SetWord(uint16_t(kFilterWord + k), k == 0 ? HT_FLAG_CONDITION : 0);
  const uint8_t on = 1;
  Notify(6, &on, 1);
  Serve();
  ASSERT_EQ(St()->filterStatus, HTF_READY);
  std::vector<uint32_t> want;
  for (uint32_t i = 0; i < 100; ++i)
    if (recs_[i].w[1] == 20) want.push_back(i);
  ASSERT_EQ(St()->count, want.size());
  for (size_t k = 0; k < want.size(); ++k) EXPECT_EQ(St()->list[k], want[k]);
  // The last record examined is in the condition device.
  EXPECT_EQ(LocalWord(190), recs_[99].w[0]);
  // Without the condition flag in the block every record is shown.
  SetWord(kFilterWord, 0);
  const uint8_t off = 0;
  Notify(6, &off, 1);
  Notify(6, &on, 1);
  Serve();
  EXPECT_EQ(St()->count, 100u);
}

// The page of three records writes Python's maximum, minimum and truncated average.
TEST_F(HistTable, PageStatisticsOfThreeRecords) {
  kq3w::HistDataTableDesc d = Desc(true);
  d.options |= HT_STATISTICS;
  d.columns[0].flags = HC_PAGE_MAX | HC_PAGE_MIN | HC_PAGE_AVG | HC_HIGH | HC_LOW;
  d.columns[0].high = 300, d.columns[0].low = 50;
  d.columns[0].maxAddress = kq3w::ObjAddress{0, 0, kStatWord, 0, 1};
  d.columns[0].minAddress = kq3w::ObjAddress{0, 0, kStatWord + 1, 0, 1};
  d.columns[0].avgAddress = kq3w::ObjAddress{0, 0, kStatWord + 2, 0, 1};
  ASSERT_TRUE(Open(d, false, "three"));
  ASSERT_EQ(St()->count, 3u);
  const plat::Frame f = Draw();
  EXPECT_EQ(LocalWord(kStatWord), stat_[0]);
  EXPECT_EQ(LocalWord(kStatWord + 1), stat_[1]);
  EXPECT_EQ(LocalWord(kStatWord + 2), stat_[2]);
  // Limit colours: 301 at or above 300 (high colour), 45 at or below 50 (low colour).
  const int32_t cx = 14 + 160 + 30;
  EXPECT_EQ(f.At(uint32_t(cx), uint32_t(14 + 21 + 2 * 20 + 17)), plat::Rgb565ToRgb888(0xF800));
  EXPECT_EQ(f.At(uint32_t(cx), uint32_t(14 + 21 + 1 * 20 + 17)), plat::Rgb565ToRgb888(0x001F));
  EXPECT_EQ(f.At(uint32_t(cx), uint32_t(14 + 21 + 0 * 20 + 17)), plat::Rgb565ToRgb888(0xFFFF));
  // A high limit read from panel memory: taken at open, read again on ticks with flag 0x100.
  TearDown();
  SetUp();
  d.columns[0].flags |= HC_HIGH_DEVICE;
  d.columns[0].highAddress = kq3w::ObjAddress{0, 0, kStatWord + 4, 0, 1};
  ASSERT_TRUE(Open(d, false, "three"));
  SetWord(kStatWord + 4, 100);
  EXPECT_EQ(Tick_HistDataTable(Obj().config, Obj().state, 0x10), 0) << "no re-read without flag 0x100";
  EXPECT_EQ(Tick_HistDataTable(Obj().config, Obj().state, 0x110), 1);
  EXPECT_EQ(Tick_HistDataTable(Obj().config, Obj().state, 0x110), 0) << "unchanged";
  const plat::Frame g = Draw();
  EXPECT_EQ(g.At(uint32_t(cx), uint32_t(14 + 21 + 0 * 20 + 17)), plat::Rgb565ToRgb888(0xF800)) << "120 >= 100";
}

// Checked once by eye, then by hash: the newest-first table with row numbers, a kind-15 column,
// limit colours, grid lines and a selected row; the record view; the table scrolled sideways.
TEST_F(HistTable, GoldenPictures) {
  kq3w::HistDataTableDesc d = Desc(false);
  d.options |= HT_ROW_NUMBERS | HT_TOUCH_SELECT | HT_STATISTICS;
  d.rowNumberX = 4, d.rowNumberWidth = 30, d.dateX = 40, d.timeX = 116;
  for (size_t k = 0; k < 3; ++k) d.columns[k].x = std::array<int32_t, 3>{190, 256, 340}[k];
  d.columns[0].flags = HC_HIGH | HC_LOW;
  d.columns[0].high = 295, d.columns[0].low = 280;
  d.columns[2].flags = HC_HIGH | HC_LOW;
  d.columns[2].high = 150, d.columns[2].low = 40;
  // The picture is 320 x 240 (the headless screen draws no glyphs: the layout and colours show).
  d.rect = {2, 2, 317, 237}, d.area = {4, 4, 315, 235};
  d.visibleWidth = 312;
  ASSERT_TRUE(Open(d));
  ASSERT_EQ(Touch(4 + 21 + 3 * 20 + 5), 0);
  tsupport::CheckGoldenFrame(HIST_TABLE_GOLDEN_DIR, "hist_table_rows", Draw());
  Scroll(25);
  tsupport::CheckGoldenFrame(HIST_TABLE_GOLDEN_DIR, "hist_table_scrolled", Draw());
  TearDown();
  SetUp();
  kq3w::HistDataTableDesc r = Desc(false);
  r.options |= HT_RECORD_VIEW | HT_ROW_NUMBERS;
  r.rect = {2, 2, 317, 237}, r.area = {4, 4, 315, 235};
  r.recBox = {8, 60, 311, 231};
  r.recDateY = 30;
  r.recLabelX = 60, r.recLabelWidth = 120;
  r.rowNumberX = 4, r.rowNumberWidth = 30;
  r.recLines = 3;
  r.heldBytes = 16;
  for (size_t k = 0; k < 3; ++k) r.columns[k].x = 190;
  ASSERT_TRUE(Open(r));
  Scroll(1);  // no page in the record view: the top stays
  Scroll(3);
  EXPECT_EQ(St()->top, 98u);
  tsupport::CheckGoldenFrame(HIST_TABLE_GOLDEN_DIR, "hist_table_record", Draw());
  // The held record is the one shown, and the file task's copy takes it.
  uint32_t stamp = 0;
  ASSERT_EQ(GetHeldRecStamp_HistDataTable(Obj().config, Obj().state, &stamp), 1);
  EXPECT_EQ(stamp, recs_[98].stamp);
  uint8_t buf[16] = {};
  ASSERT_EQ(CopySelRecs_HistDataTable(Obj().config, Obj().state, buf), 1);
  EXPECT_EQ(LogGet32(buf), recs_[98].stamp);
  EXPECT_EQ(buf[14] | buf[15] << 8, int(recs_[98].w[2]));
}

// The writer's JSON form: the fields land where the table reads them, unknown keys are refused.
TEST(HistTableWriter, JsonFieldsAndRefusals) {
  const auto j = nlohmann::json::parse(R"({"rows": 12, "options": 2568, "dataLogId": 3, "rowHeight": 18,
      "triggerAddress": {"address": 175},
      "columns": [{"x": 10, "offset": 12, "flags": 5, "high": 800, "format": {"kind": 15},
                   "texts": [[[2, "B"], [1, "A"]], [[1, "X"]]]}]})");
  const kq3w::EngineObject o = kq3w::HistDataTableFrom(j, [](const nlohmann::json& a, std::string_view) {
    kq3w::ObjAddress r;
    r.address = a.at("address").get<uint32_t>();
    return r;
  });
  EXPECT_EQ(o.type, 50);
  const HistTableCfg c(o.config.data());
  EXPECT_EQ(c.Rows(), 12);
  EXPECT_EQ(c.Options(), 2568);
  EXPECT_EQ(c.DataLogId(), 3u);
  EXPECT_EQ(c.RowHeight(), 18);
  EXPECT_EQ(c.ColumnCount(), 1);
  const HistTableColumn col = c.Column(0);
  EXPECT_EQ(col.X(), 10);
  EXPECT_EQ(col.Offset(), 12);
  EXPECT_EQ(col.High(), 800u);
  EXPECT_EQ(col.TextKind(), 15);
  EXPECT_EQ(col.TextCount(), 2) << "the longest language's pairs";
  // The table (sorted per language) and its texts are patched to pool offsets when written.
  ASSERT_EQ(o.selfTexts.size(), 4u);
  EXPECT_EQ(o.selfTexts[0].first, 184u + 32u);
  const size_t table = o.selfTexts[0].second;
  EXPECT_EQ(LogGet32(o.config.data() + table), 1u);
  EXPECT_EQ(LogGet32(o.config.data() + table + 8), 2u);
  EXPECT_EQ(LogGet32(o.config.data() + table + 24), 0xFFFFFFFFu) << "padding sorts last";
  ASSERT_EQ(o.needs.reads.size(), 1u);
  EXPECT_EQ(o.needs.reads[0].event, 6);
  EXPECT_THROW(kq3w::HistDataTableFrom(nlohmann::json::parse(R"({"rowz": 1})"), nullptr), std::invalid_argument);
}

// The kind-15 search against bisect over random sorted pairs per language.
TEST(HistTableText, FindValueTextOfsAgainstBisect) {
  const std::string script = std::string(TAVREL_TEST_SOURCE_ROOT) + "/tests/engine/history_tables/hist_table_oracle.py";
  const auto lines = tsupport::PythonLines(
      [&](const std::string&, const std::string& out) { return std::vector<std::string>{script, out}; }, {},
      "hist_table_oracle.py");
  std::map<uint32_t, std::vector<uint8_t>> tables;
  size_t probes = 0, found = 0;
  for (const std::string& line : lines) {
    const auto w = tsupport::Words(line);
    if (w.empty()) continue;
    if (w[0] == "pairs") {
      std::vector<uint8_t>& t = tables[uint32_t(std::stoul(w[1]))];
      for (size_t k = 3; k + 1 < w.size(); k += 2)
        for (const std::string& s : {w[k], w[k + 1]}) {
          const uint32_t v = uint32_t(std::stoul(s));
          const auto* b = reinterpret_cast<const uint8_t*>(&v);
          t.insert(t.end(), b, b + 4);
        }
    }
    if (w[0] == "fv") {
      const uint32_t count = uint32_t(std::stoul(w[1])), lang = uint32_t(std::stoul(w[2]));
      const uint32_t v = uint32_t(std::stoul(w[3]));
      const int32_t want = int32_t(std::stol(w[4]));
      const std::vector<uint8_t>& t = tables[count];
      EXPECT_EQ(FindValueTextOfs(t.empty() ? nullptr : t.data(), count, lang, v), want)
          << "count " << count << " language " << lang << " value " << v;
      ++probes;
      found += want >= 0;
    }
  }
  EXPECT_GT(probes, 200u);
  EXPECT_GT(found, 50u);
  const uint8_t any[8] = {};
  EXPECT_EQ(FindValueTextOfs(any, 0, 0, 0), -1) << "a count of 0 finds nothing";
}

}  // namespace
