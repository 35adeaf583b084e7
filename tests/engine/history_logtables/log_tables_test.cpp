// The data-log table (type 51) and the operation-log table (type 17) on the headless history
// screen over the oracle's 20-record logger and operation log: scrolling and events for both
// types and orders, bound bars, the row texts against Python's datetime, the data texts of
// every kind, a freed data set, and the operation-log text numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/history/common/hist_common.h"
#include "engine/history/common/oplog_fields.h"
#include "engine/history/tables/log_tables.h"
#include "engine/logging/data_sets.h"
#include "engine/logging/op_log.h"
#include "engine/objects/scroll_bar.h"
#include "kq3_obj_logtables.h"
#include "kq3_obj_scroll.h"
#include "log_records.h"
#include "tests/support/history_screen.h"

namespace {

constexpr uint32_t kTableState = 64, kVBarState = 1024;
constexpr uint32_t kSet = 3;  // the data set of the loaded-log tables
namespace op = logrec::oplog;

std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::u16string FromHex16(const std::string& h) {
  if (h == "-") return {};
  const std::vector<uint8_t> b = tsupport::FromHex(h);
  std::u16string s;
  for (size_t i = 0; i + 1 < b.size(); i += 2) s.push_back(char16_t(b[i] | b[i + 1] << 8));
  return s;
}

struct Row {
  std::string date, time;
  std::u16string desc, data;
  uint32_t number = 0;
};

enum class Kind { DataLog, DataLogOldest, OpLog, OpLogOption, OpLogSet };

class LogTables : public tsupport::HistoryScreenTest {
 protected:
  void SetUp() override {
    HistoryScreenTest::SetUp();
    fx_ = tsupport::LoggedFixture{};
    RegisterDataLogTableObject();
    RegisterOpLogTableObject();
    RegisterScrollBarObject();
    const std::string script =
        std::string(TAVREL_TEST_SOURCE_ROOT) + "/tests/engine/history_logtables/log_tables_oracle.py";
    lines_ = tsupport::PythonLines(
        [&](const std::string&, const std::string& out) { return std::vector<std::string>{script, out}; }, {},
        "log_tables_oracle.py");
    drecs_.clear();
    orecs_.clear();
    for (const std::string& line : lines_) {
      const auto w = tsupport::Words(line);
      if (w.empty()) continue;
      if (w[0] == "dl") logger_ = tsupport::FromHex(w[2]);
      if (w[0] == "op") opBlob_ = tsupport::FromHex(w[1]);
      if (w[0] == "drec") drecs_.push_back({w[2], w[3], {}, {}, uint32_t(std::stoul(w[4]))});
      if (w[0] == "orec") orecs_.push_back({w[2], w[3], FromHex16(w[4]), FromHex16(w[5]), 0});
    }
    ASSERT_EQ(drecs_.size(), 20u);
    ASSERT_EQ(orecs_.size(), 20u);
    tsupport::LoggedFixture shared;
    tsupport::LoadLoggedFixture(&shared);
    pos_ = uint32_t(shared.names.size());
    LoggedDataSources() = LoggedDataSrc{};
  }
  void TearDown() override {
    OpLog().ring = LogRing{};
    OpLog().block = nullptr;
    DataSetTable[kSet] = DataSet{};
    setBuf_.clear();
    HistoryScreenTest::TearDown();
  }

  static void Layout(kq3w::LogTableCommonDesc& d) {
    d.rect = {10, 10, 309, 229};
    d.area = {12, 12, 307, 227};
    d.rows = 5;
    d.rowHeight = 20;
    d.headerHeight = 20;
    d.dateX = 4, d.timeX = 80, d.textX = 150;
    d.visibleWidth = 296, d.totalWidth = 500;
    d.rowColour = 0xFFFF, d.headerColour = 0xC618, d.gridColour = 0x4208, d.dateColour = 0x0010;
  }

  // The table (object 0), a function key naming text 7 (1), a box without a text number (2)
  // and a vertical bar (3).
  bool Open(Kind k, bool bar = true) {
    kind_ = k;
    kq3w::EngineScreen s;
    s.areaSize = kVBarState + 512;
    kq3w::EngineObject t;
    if (k == Kind::DataLog || k == Kind::DataLogOldest) {
      kq3w::DataLogTableDesc d;
      Layout(d);
      d.options = k == Kind::DataLogOldest ? LOG_TABLE_OLDEST_FIRST : 0;
      d.loggerPos = uint16_t(pos_);
      d.numberOffset = 10;
      d.messages = {{0xF800, 11}, {0x07E0, 12}, {0x001F, 13}, {0x8410, 14}};
      t = kq3w::DataLogTableObject(d);
    } else {
      kq3w::OpLogTableDesc d;
      Layout(d);
      d.options = k == Kind::OpLogOption ? LOG_TABLE_OLDEST_FIRST : 0;
      d.textGroup = 1;
      d.descColour = 0x8000;
      d.sourceKind = k == Kind::OpLogSet ? 1 : 0;
      d.dataSet = uint8_t(kSet);
      t = kq3w::OpLogTableObject(d);
    }
    t.stateOffset = kTableState;
    if (shownBy_) {
      // Condition record 1: shown while the show bit's byte is 1, security off.
      s.condRecs = {{}, {0, 1, 0, 0, 0, 0, 0, 0}};
      const uint16_t one = 1;
      std::memcpy(t.config.data() + (IsDataLog() ? 84 : 76), &one, 2);
    }
    s.objects = {t};
    kq3w::EngineObject key;
    key.type = 26;
    key.config.assign(72, 0);
    const uint16_t seven = 7;
    std::memcpy(key.config.data() + 68, &seven, 2);
    key.stateOffset = 512;
    s.objects.push_back(key);
    kq3w::EngineObject box;
    box.type = 9;
    box.config.assign(128, 0);
    box.stateOffset = 576;
    s.objects.push_back(box);
    if (bar) {
      kq3w::ScrollBarDesc b;
      b.vertical = true;
      b.rect[0] = 310, b.rect[1] = 10, b.rect[2] = 319, b.rect[3] = 229;
      b.boundIndex = 0;
      b.ownIndex = 3;
      kq3w::EngineObject o;
      o.type = OBJ_SCROLL_BAR;
      o.stateOffset = kVBarState;
      o.config = kq3w::BuildScrollBarConfig(b);
      s.objects.push_back(o);
    }
    return LoadHistoryScreen(
        s,
        [&] {
          fx_.Add("msg", logger_);
          fx_.AddOp(opBlob_);
          fx_.Bind();
          ASSERT_EQ(fx_.Pos("msg"), pos_);
          DeleteLocks();
          InitLocks(uint32_t(fx_.names.size()), 0);
          OpLog().ring = fx_.opRing;
          OpLog().block = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_OP_LOG_SETTINGS]);
          if (kind_ == Kind::OpLogSet) LoadSet();
        },
        [&](kq3w::EngineParts& e) {
          e.opLog = kq3w::OpLogDef{};
          e.opLog->capacity = 32;
          e.opLog->header = 0x2000;
          e.opLog->records = 0x2100;
          e.opLog->startSource = 68u | 3u << 16;  // a pseudo configuration of type 68, text 3
          std::vector<std::u16string> wrong(8, u"group 0"), right(8);
          right[3] = u"Started", right[7] = u"Fan key";
          e.opLog->texts = {{wrong}, {right}};
        });
  }
  // The live records as a loaded operation-log data set.
  void LoadSet() {
    const uint32_t n = OpLog().ring.Count();
    setBuf_.assign(size_t(n) * op::kSize, 0);
    for (uint32_t i = 0; i < n; ++i) std::memcpy(setBuf_.data() + size_t(i) * op::kSize, OpLog().ring.Nth(i), op::kSize);
    DataSet& e = DataSetTable[kSet];
    e = DataSet{};
    e.kind = DS_KIND_OP_LOG;
    e.recSize = op::kSize;
    e.count = n;
    e.capacity = n;
    e.buffer = setBuf_.data();
    e.bufferBytes = setBuf_.size();
  }
  const ObjEntry& Obj(int i = 0) { return Base()->objs[i]; }
  LogTableState* St() { return LogTableSt(Obj().state); }
  ScrollBarState* Bar() { return reinterpret_cast<ScrollBarState*>(Obj(3).state); }
  bool IsDataLog() const { return kind_ == Kind::DataLog || kind_ == Kind::DataLogOldest; }
  void Scroll(int32_t cmd, int32_t value = 0) {
    if (IsDataLog()) Scroll_DataLogTable(cmd, Obj().config, Obj().state, value);
    else Scroll_OpLogTable(cmd, Obj().config, Obj().state, value);
  }
  int32_t Notify(uint32_t ev) {
    return IsDataLog() ? Notify_DataLogTable(Obj().config, Obj().state, ev, nullptr, 0)
                       : Notify_OpLogTable(Obj().config, Obj().state, ev, nullptr, 0);
  }
  // Appends k records to the logger ring or the operation log, copies of the newest one.
  void Append(uint32_t k) {
    if (IsDataLog()) {
      uint8_t* st = fx_.State("msg");
      uint32_t w;
      std::memcpy(&w, st, 4);
      uint8_t* recs = fx_.recs[pos_]->data();
      for (uint32_t i = 0; i < k; ++i, ++w) std::memcpy(recs + size_t(w) * 12, recs + size_t(w - 1) * 12, 12);
      std::memcpy(st, &w, 4);
      return;
    }
    uint32_t w;
    std::memcpy(&w, fx_.opHdr.data(), 4);
    for (uint32_t i = 0; i < k; ++i, ++w)
      std::memcpy(fx_.opRecs.data() + size_t(w) * 68, fx_.opRecs.data() + size_t(w - 1) * 68, 68);
    std::memcpy(fx_.opHdr.data(), &w, 4);
  }
  plat::Frame Draw() {
    tsupport::DrawnTexts().clear();
    DrawObj(Base(), 0, 0x1100F);
    return Shown();
  }
  std::vector<std::u16string> TextsAt(int32_t y) { return tsupport::DrawnTextsAt(y); }
  static int32_t RowY(uint32_t row) { return 12 + 20 + 1 + int32_t(row) * 20 + 2; }

  std::vector<std::string> lines_;
  std::vector<uint8_t> logger_, opBlob_, setBuf_;
  std::vector<Row> drecs_, orecs_;
  uint32_t pos_ = 0;
  Kind kind_ = Kind::DataLog;
  bool shownBy_ = false;
};

TEST_F(LogTables, StateFitsTheWritersRoom) { EXPECT_LE(sizeof(LogTableState), 128u); }

// Both types and orders: the top at open, the commands, the bound bar, new records, a cleared
// log and an empty one, as one table of 20 records and 5 rows.
TEST_F(LogTables, ScrollingAndEventsBothTypesAndOrders) {
  struct Case {
    Kind kind;
    const char* name;
    uint32_t home;
    bool oldest;  // commands and bar as oldest first
    std::vector<std::pair<int32_t, uint32_t>> steps;  // command, top after it
    uint32_t afterThree;                              // the top once 3 records arrive at home
  };
  // Newest first: 5 gives 4, 0 gives 19, 3 at 4 nothing. Oldest first (type 51 with the
  // option) the commands follow the history data table's oldest-first order.
  const std::vector<std::pair<int32_t, uint32_t>> newest = {{5, 4}, {3, 4}, {0, 19}, {4, 14}, {3, 13}, {2, 14},
                                                            {1, 19}, {2, 19}, {4, 14}, {4, 9}, {4, 4}, {4, 4}};
  const std::vector<std::pair<int32_t, uint32_t>> oldest = {{0, 0}, {2, 0}, {3, 1}, {4, 6}, {4, 11}, {4, 15},
                                                            {3, 15}, {1, 10}, {2, 9}, {5, 15}, {1, 10}, {0, 0}};
  const std::vector<Case> cases = {
      {Kind::DataLog, "data log, newest first", 19, false, newest, 22},
      {Kind::DataLogOldest, "data log, oldest first", 15, true, oldest, 18},
      {Kind::OpLog, "operation log", 19, false, newest, 22},
      // The option only places the top at open: on the oldest page, its last row the oldest.
      {Kind::OpLogOption, "operation log with the order option", 4, false, newest, 7},
      {Kind::OpLogSet, "operation-log data set", 19, false, newest, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Open(c.kind));
    EXPECT_EQ(St()->count, 20u);
    EXPECT_EQ(St()->top, c.home);
    EXPECT_EQ(Bar()->range, 400);
    const auto barAt = [&](uint32_t top) { return c.oldest ? int32_t(top) * 20 : (20 - int32_t(top) - 1) * 20; };
    EXPECT_EQ(Bar()->position, barAt(c.home));
    for (const auto& [cmd, top] : c.steps) {
      SCOPED_TRACE("command " + std::to_string(cmd));
      Scroll(cmd | 0x8000);
      EXPECT_EQ(St()->top, top);
      EXPECT_EQ(Bar()->position, std::min(barAt(top), 399));
    }
    // The bar's position back: command 10.
    Scroll(10, 5 * 20);
    EXPECT_EQ(St()->top, c.oldest ? 5u : 14u);
    // Horizontal: 296 of 500 pixels.
    for (const auto& [cmd, off] : std::vector<std::pair<int32_t, int32_t>>{{25, -204}, {22, -196}, {23, -204}, {20, 0}}) {
      Scroll(cmd);
      EXPECT_EQ(St()->hOffset, off) << "horizontal command " << cmd;
    }
    // New records at the home position: the newest stays in view.
    Scroll(c.oldest ? 5 : 0);
    if (c.kind == Kind::OpLogOption) Scroll(5);
    ASSERT_EQ(St()->top, c.home);
    if (c.kind != Kind::OpLogSet) {
      Append(3);
      EXPECT_EQ(Notify(HIST_EV_RECS_ADDED), 1);
      EXPECT_EQ(St()->count, 23u);
      EXPECT_EQ(St()->top, c.afterThree);
    }
    // A cleared log: nothing to show, every command ignored.
    EXPECT_EQ(Notify(HIST_EV_LOG_CLEARED), 1);
    EXPECT_EQ(St()->count, 0u);
    for (int32_t cmd : {0, 1, 2, 3, 4, 5, 10, 25}) {
      Scroll(cmd | 0x8000, 100);
      EXPECT_EQ(St()->top, 0u) << "command " << cmd << " on an empty table";
      EXPECT_EQ(St()->hOffset, 0);
    }
    TearDown();
    SetUp();
  }
}

// Events 5 and 100: a condition record with security off starts hidden until the show bit
// says so; the user-level event leaves it.
TEST_F(LogTables, ShowBitAndUserLevel) {
  for (const Kind k : {Kind::DataLog, Kind::OpLog}) {
    shownBy_ = true;
    ASSERT_TRUE(Open(k));
    EXPECT_EQ(St()->visible, 0);
    const uint8_t on = 1, off = 0;
    const auto notify = [&](uint32_t ev, const uint8_t* b) {
      return IsDataLog() ? Notify_DataLogTable(Obj().config, Obj().state, ev, b, 1)
                         : Notify_OpLogTable(Obj().config, Obj().state, ev, b, 1);
    };
    EXPECT_EQ(notify(HIST_EV_SHOW_BIT, &on), 4);
    EXPECT_EQ(St()->visible, 1);
    EXPECT_EQ(notify(HIST_EV_USER_LEVEL, nullptr), 0) << "security off: the user level does not decide";
    EXPECT_EQ(notify(HIST_EV_SHOW_BIT, &off), 3);
    EXPECT_EQ(St()->visible, 0);
    Draw();
    EXPECT_TRUE(TextsAt(RowY(0)).empty()) << "a hidden table draws nothing";
    TearDown();
    SetUp();
    shownBy_ = false;
  }
}

// Event 112 on a freed data set: the table drops the set's records (and redraws), and a table
// that missed the event reads nothing past the set's count either.
TEST_F(LogTables, FreedDataSetIsNotRead) {
  ASSERT_TRUE(Open(Kind::OpLogSet));
  Draw();
  ASSERT_FALSE(TextsAt(RowY(0)).empty());
  // The set is freed as FreeDataSet does: count 0, buffer gone.
  std::atomic_ref<uint32_t>(DataSetTable[kSet].count).store(0);
  DataSetTable[kSet].buffer = nullptr;
  setBuf_.clear();
  setBuf_.shrink_to_fit();
  Draw();
  EXPECT_TRUE(TextsAt(RowY(0)).empty()) << "the count is read again before every record";
  EXPECT_EQ(Notify(HIST_EV_SET_FREED), 1);
  EXPECT_EQ(St()->count, 0u);
  EXPECT_EQ(St()->top, 0u);
  // A live-log table keeps its records on 112 (the event names data sets).
  TearDown();
  SetUp();
  ASSERT_TRUE(Open(Kind::OpLog));
  EXPECT_EQ(Notify(HIST_EV_SET_FREED), 0);
  EXPECT_EQ(St()->count, 20u);
  // Event 104 re-counts only a data-set source; 103 is not the operation log's.
  EXPECT_EQ(Notify(HIST_EV_SET_CHANGED), 0);
  EXPECT_EQ(Notify(HIST_EV_RECS_REWRITTEN), 0);
}

// Event 104 on a data-set table: counted anew from the set, the bar back at 0.
TEST_F(LogTables, DataSetChangeRecounts) {
  ASSERT_TRUE(Open(Kind::OpLogSet));
  Scroll(5 | 0x8000);
  ASSERT_EQ(St()->top, 4u);
  std::atomic_ref<uint32_t>(DataSetTable[kSet].count).store(12);
  EXPECT_EQ(Notify(HIST_EV_SET_CHANGED), 1);
  EXPECT_EQ(St()->count, 12u);
  EXPECT_EQ(St()->top, 11u);
  EXPECT_EQ(Bar()->position, 0);
  // A set of records shorter than an operation-log record is not read.
  DataSetTable[kSet].recSize = 20;
  EXPECT_EQ(Notify(HIST_EV_SET_CHANGED), 1);
  EXPECT_EQ(St()->count, 0u);
}

// The data-log rows: date and time by Python's datetime, the message by number (none for the
// number equal to the message count), both orders.
TEST_F(LogTables, DataLogRows) {
  for (const bool oldest : {false, true}) {
    SCOPED_TRACE(oldest ? "oldest first" : "newest first");
    ASSERT_TRUE(Open(oldest ? Kind::DataLogOldest : Kind::DataLog, false));
    Draw();
    const uint32_t top = St()->top;
    uint8_t* rec = nullptr;
    for (uint32_t row = 0; row < 10; ++row) {
      const int64_t i = oldest ? int64_t(top) + row : int64_t(top) - row;
      const auto texts = TextsAt(RowY(row));
      if (i < 0 || i >= 20) {
        EXPECT_TRUE(texts.empty()) << "row " << row << " has no record";
        continue;
      }
      SCOPED_TRACE("row " + std::to_string(row) + " record " + std::to_string(i));
      ASSERT_GE(texts.size(), 2u);
      EXPECT_EQ(texts[0], U16(drecs_[i].date));
      EXPECT_EQ(texts[1], U16(drecs_[i].time));
      ASSERT_EQ(GetDlRecPtrByIndx(pos_, uint32_t(i), &rec), 1);
      const int32_t m = DataLogTableMessage(Obj().config, rec, 12);
      EXPECT_EQ(m, drecs_[i].number < 4 ? int32_t(drecs_[i].number) : -1);
    }
    // A number field past the record names no message.
    EXPECT_EQ(DataLogTableMessage(Obj().config, rec, 11), -1);
    TearDown();
    SetUp();
  }
}

// The operation-log rows over the live log: the description of the named object's text number
// in the configured group (a function key's text 7, the start source's text 3), the data in
// parentheses after it; an object type without a text number or a missing object shows date
// and time only.
TEST_F(LogTables, OpLogRowsLive) {
  ASSERT_TRUE(Open(Kind::OpLog, false));
  Scroll(2);  // top 19 already: stays
  for (const uint32_t top : {19u, 9u}) {
    if (top == 9) Scroll(10, 10 * 20);
    ASSERT_EQ(St()->top, top);
    Draw();
    for (uint32_t row = 0; row < 10; ++row) {
      const uint32_t i = top - row;
      SCOPED_TRACE("row " + std::to_string(row) + " record " + std::to_string(i));
      const Row& r = orecs_[i];
      const auto texts = TextsAt(RowY(row));
      std::vector<std::u16string> want = {U16(r.date), U16(r.time)};
      if (!r.desc.empty()) {
        want.push_back(r.desc);
        // Kinds 2, 5 and 6 draw as 16-bit texts outside the pattern-text calls.
        const uint32_t kind = i % 8;
        if (!r.data.empty() && kind != 2 && kind != 5 && kind != 6) want.push_back(r.data);
      }
      EXPECT_EQ(texts, want);
    }
  }
}

// The loaded log: the record's object id is the text number.
TEST_F(LogTables, OpLogRowsFromDataSet) {
  ASSERT_TRUE(Open(Kind::OpLogSet, false));
  const uint16_t seven = 7, none = 2;
  for (uint32_t i = 0; i < 20; ++i) {
    uint8_t* rec = setBuf_.data() + size_t(i) * op::kSize;
    std::memcpy(rec + op::kObject, i % 2 ? &seven : &none, 2);
    // A counted text as the loader writes it.
    const uint16_t text[3] = {2, u'o', u'k'};
    std::memcpy(rec + op::kData, text, sizeof text);
    rec[op::kLength] = sizeof text;
  }
  Draw();
  for (uint32_t row = 0; row < 10; ++row) {
    const uint32_t i = 19 - row;
    SCOPED_TRACE("record " + std::to_string(i));
    std::vector<std::u16string> want = {U16(orecs_[i].date), U16(orecs_[i].time)};
    if (i % 2) want.push_back(u"Fan key");
    const uint32_t kind = i % 8;
    if (kind != 2 && kind != 5 && kind != 6) want.push_back(kind == 0 ? u"ok" : u"(ok)");
    EXPECT_EQ(TextsAt(RowY(row)), want);
  }
}

// FormatOpLogData for every kind against the oracle, and the text-table index formula.
TEST(OpLogText, DataTextsAndTextIndex) {
  const std::string script = std::string(TAVREL_TEST_SOURCE_ROOT) + "/tests/engine/history_logtables/log_tables_oracle.py";
  const auto lines = tsupport::PythonLines(
      [&](const std::string&, const std::string& out) { return std::vector<std::string>{script, out}; }, {},
      "log_tables_oracle.py");
  size_t kinds = 0, indexes = 0;
  for (const std::string& line : lines) {
    const auto w = tsupport::Words(line);
    if (w.size() == 4 && w[0] == "data") {
      SCOPED_TRACE(line.substr(0, 8));
      const std::vector<uint8_t> rec = tsupport::FromHex(w[2]);
      uint16_t out[OPLOG_DATA_TEXT_CAP + 2];
      const uint32_t n = FormatOpLogData(rec.data(), out);
      const std::u16string want = FromHex16(w[3]);
      EXPECT_EQ(n, want.size());
      EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out + 1), n), want);
      EXPECT_EQ(out[0], n);
      EXPECT_EQ(out[1 + n], 0) << "the text ends with a 0";
      ++kinds;
    }
    if (w.size() == 7 && w[0] == "ix") {
      EXPECT_EQ(OpLogTextIndex(std::stoul(w[1]), std::stoul(w[2]), std::stoul(w[3]), std::stoul(w[4]), std::stoul(w[5])),
                std::stoull(w[6]))
          << line;
      ++indexes;
    }
  }
  EXPECT_EQ(kinds, 11u);
  EXPECT_EQ(indexes, 40u);
  // The longest data (52 bytes of kind 1) fits the text.
  uint8_t rec[68] = {};
  rec[op::kLength] = 200, rec[op::kKind] = 1;
  uint16_t out[OPLOG_DATA_TEXT_CAP + 2];
  EXPECT_EQ(FormatOpLogData(rec, out), 54u);
}

// OpLogFieldTable: each filled type reads its own offset; other types and types from 88 give
// none, as does a field past the configuration's end.
TEST(OpLogFields, EachTypeReadsItsOffset) {
  const std::map<uint16_t, size_t> want = {{21, 102}, {22, 94}, {23, 88}, {24, 96}, {25, 82},
                                           {26, 68},  {29, 48}, {30, 90}, {32, 134}, {34, 100},
                                           {57, 72},  {65, 70}, {67, 152}, {68, 2},  {85, 76}};
  std::vector<uint8_t> cfg(200);
  for (size_t i = 0; i < cfg.size(); ++i) cfg[i] = uint8_t(i * 7 + 3);
  for (uint16_t type = 0; type < 100; ++type) {
    SCOPED_TRACE("type " + std::to_string(type));
    std::memcpy(cfg.data(), &type, 2);
    uint16_t t = 0, number = 0;
    const auto it = want.find(type);
    if (type >= OP_LOG_FIELD_TYPES) {
      EXPECT_FALSE(GetOpLogTextNumber(cfg.data(), cfg.size(), &t, &number));
      continue;
    }
    if (it == want.end()) {
      EXPECT_EQ(OpLogFieldTable[type], nullptr);
      EXPECT_FALSE(GetOpLogTextNumber(cfg.data(), cfg.size(), &t, &number));
      continue;
    }
    ASSERT_NE(OpLogFieldTable[type], nullptr);
    const size_t at = it->second;
    const uint16_t expect = uint16_t(cfg[at] | cfg[at + 1] << 8);
    EXPECT_EQ(OpLogFieldTable[type](cfg.data()), expect);
    ASSERT_TRUE(GetOpLogTextNumber(cfg.data(), cfg.size(), &t, &number));
    EXPECT_EQ(t, type);
    EXPECT_EQ(number, OpLogFieldTable[type](cfg.data()));
    EXPECT_FALSE(GetOpLogTextNumber(cfg.data(), at + 1, &t, &number)) << "the field ends past the configuration";
  }
}

}  // namespace
