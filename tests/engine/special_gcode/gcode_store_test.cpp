// Number rules keystroke by keystroke, the row store against a model, and the search.
#include <list>
#include <random>
#include <string>

#include "engine/special/gcode/gcode_text.h"
#include "gcode_env.h"

namespace {

// Types the keys as the key handler does (a taken character moves the caret right); '^' puts
// the caret at the field's start. `taken` has one 0/1 per character key.
std::string TypeKeys(const uint8_t* cfg, GCodeEditorState& st, const std::string& keys) {
  std::string taken;
  for (char k : keys) {
    if (k == '^') {
      MoveCursorTo_GCodeEditor(st, cfg, st.curRow, CurrentGCodeField(st), 0);
      continue;
    }
    const int ok = InsertGCodeChar(cfg, st, char16_t(k));
    if (ok) CaretRight_GCodeEditor(st, cfg);
    taken.push_back(ok ? '1' : '0');
  }
  return taken;
}

class GCodeNumberTest : public GCodeStoreTest {
 protected:
  void SetUp() override {
    CountingPool::Install();
    kq3w::GCodeEditorDesc s = StandardEditor();
    s.formats = {
        {"A", true, false, 3, 2, 0, 0},     // signed 3.2
        {"B", false, false, 1, 3, 0, 0},    // 1.3
        {"C", false, false, 2, 2, 0, 0},    // 2.2
        {"D", true, true, 3, 1, 100, 0},    // signed 3.1, range 0..100
        {"E", false, false, 25, 10, 0, 0},  // capacity capped at 31
    };
    s.columns.resize(1);
    for (uint16_t f = 0; f < s.formats.size(); ++f) s.columns.push_back({uint16_t(30 + 60 * f), 60, f, 0});
    Configure(s);
  }
};

TEST_F(GCodeNumberTest, KeystrokesFollowTheNumberRules) {
  struct Case {
    int column;
    std::string keys, taken, text;
  } cases[] = {
      {1, "-12.5", "11111", "-12.5"},
      {1, "-1234", "11110", "-123"},   // a fourth integer digit
      {1, "1.256", "11110", "1.25"},   // a third fraction digit
      {1, "1a", "10", "1"},
      {1, "1.2.", "1110", "1.2"},      // a second point
      {1, "-a", "10", "-"},            // a letter after the sign
      {1, "+1", "01", "1"},
      {2, "1.2", "110", "1."},         // two characters after one integer digit
      {3, "12.5", "1111", "12.5"},
      {3, "1.25", "1110", "1.2"},
      {4, "100", "111", "100"},
      {4, "100.5", "11110", "100."},   // counts as 101
      {4, "-1", "10", "-"},            // below the smallest
      {4, "99.9", "1111", "99.9"},
      {5, std::string(20, '1') + "." + std::string(10, '1') + "^1", std::string(31, '1') + "0",
       std::string(20, '1') + "." + std::string(10, '1')},  // a full field, even at the caret's start
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.column) + " " + c.keys);
    ClearGCodeEditor(cfg, st);
    GoTo(st, 0, c.column);
    EXPECT_EQ(TypeKeys(cfg, st, c.keys), c.taken);
    EXPECT_EQ(Cur(), c.text);
    EXPECT_LE(CurrentGCodeField(st)->length, CurrentGCodeField(st)->capacity);
  }
}

TEST_F(GCodeNumberTest, ValidateResults) {
  const uint8_t* formats = GCodeFormats(cfg);
  struct {
    std::u16string text;
    int format, result;
  } cases[] = {
      {u"", 0, -3}, {u"-", 0, 0}, {u"-.5", 0, -3}, {u"12.", 0, 0}, {u"1 ", 0, -3}, {u"1.2", 1, -4},
      {u"100.0", 3, 0}, {u"0.5", 3, 0}, {u"100.5", 3, -4}, {u"-0", 3, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ValidateGCodeNumber(formats, c.text.data(), int(c.text.size()), c.format), c.result)
        << std::string(c.text.begin(), c.text.end());
}

TEST_F(GCodeStoreTest, DeletesAndCaretMovesAtTheEdges) {
  GoTo(st, 0, 3);
  TypeKeys(cfg, st, "-1.5");
  DeleteChar_GCodeEditor(st, cfg);  // at the end: nothing
  EXPECT_EQ(Cur(), "-1.5");
  MoveCursorTo_GCodeEditor(st, cfg, st.curRow, CurrentGCodeField(st), 0);
  Backspace_GCodeEditor(st, cfg);  // at 0: nothing
  EXPECT_EQ(Cur(), "-1.5");
  DeleteChar_GCodeEditor(st, cfg);
  EXPECT_EQ(Cur(), "1.5");
  CaretRight_GCodeEditor(st, cfg);
  Backspace_GCodeEditor(st, cfg);
  EXPECT_EQ(Cur(), ".5");
  EXPECT_EQ(st.caretPos, 0);
  ClearField_GCodeEditor(st, cfg);
  EXPECT_EQ(Cur(), "");
  // Left from the start of column 3 ends at the end of column 2; column 1's start stays.
  GoTo(st, 0, 2);
  TypeKeys(cfg, st, "12");
  GoTo(st, 0, 3);
  st.caretPos = 0;
  CaretLeft_GCodeEditor(st, cfg);
  EXPECT_EQ(st.curColumn, 2);
  EXPECT_EQ(st.caretPos, 2);
  GoTo(st, 0, 1);
  st.caretPos = 0;
  CaretLeft_GCodeEditor(st, cfg);
  EXPECT_EQ(st.curColumn, 1);
  GoTo(st, 0, 5);
  CaretRight_GCodeEditor(st, cfg);
  EXPECT_EQ(st.curColumn, 5) << "right at the end of the last column stays";
  GoTo(st, 0, 2);
  CaretRight_GCodeEditor(st, cfg);
  EXPECT_EQ(st.curColumn, 3);
  EXPECT_EQ(st.caretPos, 0);
  CaretLastColumn_GCodeEditor(st, cfg);
  EXPECT_EQ(st.curColumn, 5);
  CaretFirstColumn_GCodeEditor(st, cfg);
  EXPECT_EQ(st.curColumn, 1);
}

// Rows named by the number typed into column 1, against a list model.
TEST_F(GCodeStoreTest, RowOperationsAgreeWithAListModel) {
  std::mt19937 rng(83);
  RemoveAllGCodeLines(other);  // the pool then holds this store's blocks only
  for (int round = 0; round < 40; ++round) {
    ClearGCodeEditor(cfg, st);
    std::list<std::string> model(size_t(st.rowCount), "");
    int cursor = 0, nextId = 1;
    auto name = [&](GCodeLine* row) {
      if (!row) return;
      const std::string id = std::to_string(nextId++ % 10000);
      row->curField = row->fields;
      GCodeEditorState tmp = st;
      tmp.curRow = row;
      tmp.curColumn = 1;
      tmp.caretPos = 0;
      for (char c : id) InsertGCodeChar(cfg, tmp, c), ++tmp.caretPos;
    };
    for (int step = 0; step < 60; ++step) {
      CountingPool::failAfter = rng() % 8 == 0 ? long(rng() % 4) : -1;
      const int op = int(rng() % 4);
      if (op == 0) {  // append
        GCodeLine* row = NewGCodeLine(cfg, st, 0);
        CountingPool::failAfter = -1;
        if (row) {
          name(row);
          model.push_back(Cell(st, st.rowCount - 1, 1));
        }
      } else if (op == 1 && st.curRow) {  // insert before the cursor row
        GCodeLine* row = NewGCodeLine(cfg, st, 1);
        CountingPool::failAfter = -1;
        if (row) {
          st.curRow = row;
          name(row);
          model.insert(std::next(model.begin(), cursor), Cell(st, cursor, 1));
        }
      } else if (op == 2 && st.curRow) {  // remove the cursor row
        RemoveGCodeLine(st, st.curRow);
        model.erase(std::next(model.begin(), cursor));
        CountingPool::failAfter = -1;
        // As the key handler does: never without a row, never without a cursor row.
        if (model.empty()) {
          ASSERT_NE(AppendEmptyGCodeLine(cfg, st), nullptr);
          model.push_back("");
        } else if (cursor == int(model.size())) {
          SetCurrentRow_GCodeEditor(cfg, st, --cursor);
        }
      } else if (!model.empty()) {  // cursor move
        cursor = int(rng() % model.size());
        SetCurrentRow_GCodeEditor(cfg, st, cursor);
      }
      CountingPool::failAfter = -1;
      ASSERT_EQ(st.rowCount, int(model.size()));
      ASSERT_EQ(st.curRowIndex, cursor);
      ASSERT_EQ(st.curRow, ListNth(st.rows, cursor));
      int i = 0;
      const GCodeLine* prev = nullptr;
      for (const std::string& id : model) {
        const GCodeLine* r = ListNth(st.rows, i);
        ASSERT_EQ(r->prev, prev);
        ASSERT_EQ(Cell(st, i++, 1), id);
        prev = r;
      }
      ASSERT_EQ(st.lastRow, prev);
      // Every live block belongs to a row: one per row, one per field, one per buffer.
      size_t blocks = 0;
      for (const GCodeLine* r = st.rows; r; r = r->next) {
        ++blocks;
        for (const GCodeField* f = r->fields; f; f = f->next) blocks += 1 + (f->text != nullptr);
      }
      ASSERT_EQ(CountingPool::live.size(), blocks);
    }
  }
}

TEST_F(GCodeStoreTest, SearchTakesOneMatchPerField) {
  ParseGCodeLines("N1 G10 X-1.1\r\nY1\r\n", cfg, st);
  GCodeSearch& s = GCodeSearchRec;
  s = GCodeSearch{};
  s.length = 1;
  s.text[0] = '1';
  EXPECT_EQ(FindFirst_GCodeEditor(st, s), 0);
  EXPECT_EQ(s.field, st.rows->fields);
  EXPECT_EQ(st.selStart, 0);
  EXPECT_EQ(st.selEnd, 1);
  EXPECT_EQ(FindNext_GCodeEditor(st, s), 0);
  EXPECT_EQ(s.field, ListNth(st.rows->fields, 1)) << "G10";
  EXPECT_EQ(FindNext_GCodeEditor(st, s), 1);
  EXPECT_EQ(s.field, ListNth(st.rows->fields, 2)) << "the first 1 of -1.1";
  EXPECT_EQ(FindNext_GCodeEditor(st, s), 0);
  EXPECT_EQ(s.row, st.rows->next) << "not the second 1 of -1.1, but Y1";
  EXPECT_EQ(FindNext_GCodeEditor(st, s), -1);
  EXPECT_EQ(s.row, st.rows);
  EXPECT_EQ(s.field, st.rows->fields);
  EXPECT_EQ(FindNext_GCodeEditor(st, s), 0);
  EXPECT_EQ(s.field, ListNth(st.rows->fields, 1)) << "after a miss the next find starts after row 0's first field";
  RemoveAllGCodeLines(st);
  EXPECT_EQ(FindNext_GCodeEditor(st, s), -1) << "a stored row that left the store";
}

}  // namespace
