// Keys, touches and scroll commands of the G-code editor as scripts: every step checks the top
// row, the current row and column, the caret position and the row count.
#include "engine/objects/keypad_key.h"
#include "input_env.h"

namespace {

enum Act { kKey, kView, kScroll, kDrag11 };
struct Step {
  Act act;
  int32_t a = 0, b = 0;
  int repeat = 1;
  int top, row, column, caret, count;
};
struct Script {
  const char* name;
  std::vector<Step> steps;
};

constexpr uint16_t S(uint16_t code) { return uint16_t(GCE_KEY_SPECIAL | code); }

class GCodeKeysTest : public GCodeInputTest {
 protected:
  void Do(const Step& s) {
    for (int i = 0; i < s.repeat; ++i) {
      switch (s.act) {
        case kKey: Key(uint16_t(s.a)); break;
        case kView: ScrollView_GCodeEditor(St(), Cfg(), s.a); break;
        case kScroll: Scroll_GCodeEditor(s.a, Cfg(), reinterpret_cast<uint8_t*>(&St()), s.b); break;
        case kDrag11:
          // The thumb 11 pixels below every row in turn (rows are 22 apart: 11 from both).
          for (int r = 0; r + 1 < St().rowCount; ++r)
            Scroll_GCodeEditor(0x8000 | 10, Cfg(), reinterpret_cast<uint8_t*>(&St()), r * kRowH + 11);
          break;
      }
    }
  }
};

TEST_F(GCodeKeysTest, ScriptsOfKeysAndScrollCommands) {
  const Script scripts[] = {
      {"down at the view's bottom scrolls one row and appends at the end",
       {{kKey, S(GCE_KEY_DOWN), 0, 9, 0, 9, 1, 0, 10},
        {kKey, S(GCE_KEY_DOWN), 0, 1, 1, 10, 1, 0, 11},
        {kKey, S(GCE_KEY_DOWN), 0, 1, 2, 11, 1, 0, 12},
        {kKey, S(GCE_KEY_UP), 0, 9, 2, 2, 1, 0, 12},
        {kKey, S(GCE_KEY_UP), 0, 1, 1, 1, 1, 0, 12}}},
      {"down on the last row appends and moves into it",
       {{kKey, S(GCE_KEY_DELETE_ROW), 0, 1, 0, 0, 1, 0, 9},
        {kKey, S(GCE_KEY_LAST_ROW), 0, 1, 0, 8, 1, 0, 9},
        {kKey, S(GCE_KEY_DOWN), 0, 1, 0, 9, 1, 0, 10}}},
      {"page down near the end stops with the last row at the bottom",
       {{kKey, S(GCE_KEY_DOWN), 0, 24, 15, 24, 1, 0, 25},
        {kKey, S(GCE_KEY_FIRST_ROW), 0, 1, 0, 0, 1, 0, 25},
        {kKey, S(GCE_KEY_PAGE_DOWN), 0, 1, 10, 10, 1, 0, 25},
        {kKey, S(GCE_KEY_PAGE_DOWN), 0, 1, 15, 15, 1, 0, 25},
        {kKey, S(GCE_KEY_PAGE_DOWN), 0, 1, 15, 15, 1, 0, 25},
        {kKey, S(GCE_KEY_PAGE_UP), 0, 1, 5, 5, 1, 0, 25}}},
      {"a bar's line-down at the end does nothing, the editor's own appends",
       {{kKey, S(GCE_KEY_DOWN), 0, 14, 5, 14, 1, 0, 15},
        {kScroll, 0x8000 | 3, 0, 1, 5, 14, 1, 0, 15},
        {kView, 3, 0, 1, 6, 14, 1, 0, 16},
        {kScroll, 0x8000 | 2, 0, 1, 5, 14, 1, 0, 16},
        {kScroll, 0x8000 | 3, 0, 1, 6, 14, 1, 0, 16}}},
      {"a thumb 11 px from every row does not move; within 10 it does",
       {{kKey, S(GCE_KEY_DOWN), 0, 19, 10, 19, 1, 0, 20},
        {kKey, S(GCE_KEY_FIRST_ROW), 0, 1, 0, 0, 1, 0, 20},
        {kDrag11, 0, 0, 1, 0, 0, 1, 0, 20},
        {kScroll, 0x8000 | 10, 5 * kRowH + 10, 1, 5, 0, 1, 0, 20},
        {kScroll, 0x8000 | 10, 2 * kRowH - 10, 1, 2, 0, 1, 0, 20}}},
      {"typing, the caret keys and the edits",
       {{kKey, '1', 0, 1, 0, 0, 1, 1, 10},
        {kKey, '2', 0, 1, 0, 0, 1, 2, 10},
        {kKey, 19, 0, 1, 0, 0, 1, 2, 10},
        {kKey, 'A', 0, 1, 0, 0, 1, 2, 10},
        {kKey, S(GCE_KEY_LEFT), 0, 1, 0, 0, 1, 1, 10},
        {kKey, S(GCE_KEY_BACKSPACE), 0, 1, 0, 0, 1, 0, 10},
        {kKey, S(GCE_KEY_BACKSPACE), 0, 1, 0, 0, 1, 0, 10},
        {kKey, S(GCE_KEY_DELETE), 0, 1, 0, 0, 1, 0, 10},
        {kKey, S(GCE_KEY_UNDO), 0, 1, 0, 0, 1, 0, 10},
        {kKey, S(GCE_KEY_INSERT_ROW), 0, 1, 0, 0, 1, 0, 11},
        {kKey, S(GCE_KEY_DOWN), 0, 1, 0, 1, 1, 0, 11},
        {kKey, S(GCE_KEY_DELETE_ROW), 0, 1, 0, 1, 1, 0, 10},
        {kKey, S(99), 0, 1, 0, 1, 1, 0, 10}}},
  };
  for (const Script& sc : scripts) {
    SCOPED_TRACE(sc.name);
    Open(InputEditor());
    for (size_t i = 0; i < sc.steps.size(); ++i) {
      SCOPED_TRACE(i);
      const Step& s = sc.steps[i];
      Do(s);
      EXPECT_EQ(St().topIndex, s.top);
      EXPECT_EQ(St().curRowIndex, s.row);
      EXPECT_EQ(St().curColumn, s.column);
      EXPECT_EQ(St().caretPos, s.caret);
      EXPECT_EQ(St().rowCount, s.count);
      EXPECT_EQ(CountGCodeLines(St()), s.count);
      EXPECT_EQ(St().topRow, ListNth(St().rows, St().topIndex));
      EXPECT_EQ(St().curRow, ListNth(St().rows, St().curRowIndex));
    }
    TearDown();
    SetUp();
  }
}

TEST_F(GCodeKeysTest, TypedTextAndItsUndo) {
  Open(InputEditor());
  Typed("12");
  Special(GCE_KEY_LEFT);
  Special(GCE_KEY_BACKSPACE);
  EXPECT_EQ(Field(0, 1), "2");
  EXPECT_EQ(St().modified, 1);
  Special(GCE_KEY_UNDO);
  EXPECT_EQ(Field(0, 1), "12");
  Special(GCE_KEY_CLEAR);
  EXPECT_EQ(Field(0, 1), "");
  Special(GCE_KEY_UNDO);
  EXPECT_EQ(Field(0, 1), "12");
}

// Each undo goes one record further back and each redo one forward again.
TEST_F(GCodeKeysTest, UndoAndRedoWalkTheWholeHistory) {
  Open(InputEditor());
  Typed("123");
  const char* back[] = {"12", "1", ""};
  for (const char* want : back) {
    Special(GCE_KEY_UNDO);
    EXPECT_EQ(Field(0, 1), want);
  }
  Special(GCE_KEY_UNDO);
  EXPECT_EQ(Field(0, 1), "");
  const char* forward[] = {"1", "12", "123"};
  for (const char* want : forward) {
    Special(GCE_KEY_REDO);
    EXPECT_EQ(Field(0, 1), want);
  }
  Special(GCE_KEY_REDO);
  EXPECT_EQ(Field(0, 1), "123");
}

// Typing after undoing drops what could have been redone.
TEST_F(GCodeKeysTest, TypedTwelveUndoneTwiceThenThree) {
  Open(InputEditor());
  Typed("12");
  Special(GCE_KEY_UNDO);
  Special(GCE_KEY_UNDO);
  Typed("3");
  EXPECT_EQ(Field(0, 1), "3");
  Special(GCE_KEY_REDO);
  EXPECT_EQ(Field(0, 1), "3");
}

// The caret goes to the smallest n with (width of n characters - 1) + 3 >= d.
TEST_F(GCodeKeysTest, TouchPutsTheCaretByTheCharacterWidths) {
  Open(InputEditor());
  Special(GCE_KEY_DOWN);
  Special(GCE_KEY_DOWN);
  Typed("123");
  Special(GCE_KEY_FIRST_ROW);
  const int k = GCodeSlotOfColumn(St(), 1);
  ASSERT_GE(k, 0);
  const GCodeColumnSlot slot = St().slots[k];
  const int32_t w = GCodeTextWidth(u"1", 1, St().fontId);  // one character of the built-in font
  ASSERT_GT(w, 2);
  const int32_t y = slot.cell[1] + 2 * kRowH + kRowH / 2;
  struct Case {
    int32_t d;
    int caret;
  } cases[] = {{1, 0}, {2, 0}, {3, 1}, {w + 2, 1}, {w + 3, 2}, {2 * w + 2, 2}, {2 * w + 3, 3}, {50, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    St().inputMode = GCODE_MODE_FOUND;
    EXPECT_EQ(TouchDown_GCodeEditor(slot.cell[0] + c.d, y, Cfg(), reinterpret_cast<uint8_t*>(&St())), 0);
    EXPECT_EQ(St().curRowIndex, 2);
    EXPECT_EQ(St().curColumn, 1);
    EXPECT_EQ(St().caretPos, c.caret);
    EXPECT_EQ(St().inputMode, GCODE_MODE_EDIT);
  }
  // The header row and below the rows hit no cell.
  EXPECT_EQ(TouchDown_GCodeEditor(slot.cell[0] + 5, slot.cell[1] - 5, Cfg(), reinterpret_cast<uint8_t*>(&St())), 16);
  EXPECT_EQ(TouchDown_GCodeEditor(slot.cell[0] + 5, slot.cell[1] + kVisible * kRowH + 5, Cfg(),
                                  reinterpret_cast<uint8_t*>(&St())),
            16);
  EXPECT_EQ(St().curRowIndex, 2);
}

// Typing and caret moves put the caret where a touch before the same character puts it: the
// text area's left, the column's offset and the measured width of the text before the caret.
TEST_F(GCodeKeysTest, CaretAfterTypingSitsWhereTheWidthsPutIt) {
  Open(InputEditor());
  Typed("1234");
  const int k = GCodeSlotOfColumn(St(), St().curColumn);
  ASSERT_GE(k, 0);
  const int32_t left = GcI32(Cfg(), gcfg::kTextArea) + St().slots[k].cell[0] - St().slots[0].cell[0];
  const char16_t text[] = u"1234";
  auto want = [&](int n) { return left + GCodeTextWidth(text, n, St().fontId); };
  EXPECT_EQ(St().caretPos, 4);
  EXPECT_EQ(St().caretX, want(4));
  Special(GCE_KEY_LEFT);
  EXPECT_EQ(St().caretX, want(3));
  Special(GCE_KEY_BACKSPACE);
  EXPECT_EQ(St().caretPos, 2);
  EXPECT_EQ(St().caretX, want(2));
  Special(GCE_KEY_RIGHT);
  EXPECT_EQ(St().caretX, want(3));
}

TEST_F(GCodeKeysTest, KeyboardWindowOverTheLowerHalfKeepsTheCaretAbove) {
  Open(InputEditor());
  OpenKeyboardWindowAt(PanelRect{0, 130, 400, 250});
  // Rows 0-3 stay clear of the window (widened by 5 pixels); moving into a covered row scrolls.
  for (int i = 0; i < 3; ++i) Special(GCE_KEY_DOWN);
  EXPECT_EQ(St().topIndex, 0);
  for (int i = 0; i < 5; ++i) {
    Special(GCE_KEY_DOWN);
    EXPECT_EQ(St().curRowIndex, 4 + i);
    EXPECT_EQ(St().topIndex, 1 + i);
    EXPECT_LE(St().caretBottom, 125);
  }
  // A window that covers every row: the view stops with the cursor row at the top.
  GetScrRecBySlot(1)->outer = PanelRect{0, 0, 400, 250};
  Special(GCE_KEY_DOWN);
  EXPECT_EQ(St().curRowIndex, 9);
  EXPECT_EQ(St().topIndex, 9);
}

TEST_F(GCodeKeysTest, AKeyAfterAFindEndsTheSelection) {
  Open(InputEditor());
  Typed("12");
  Special(GCE_KEY_DOWN);
  Typed("72");
  St().inputMode = GCODE_MODE_SEARCH_ENTRY;
  FillInputBufferText("2");
  GCodeEditor_SetSearchText(scr_, Cfg(), reinterpret_cast<uint8_t*>(&St()));
  EXPECT_EQ(St().curRowIndex, 0);
  EXPECT_EQ(St().caretPos, 1);
  EXPECT_EQ(St().selStart, 1);
  EXPECT_EQ(St().inputMode, GCODE_MODE_SEARCH_ENTRY);
  Run(GCE_CMD_FIND_NEXT);
  EXPECT_EQ(St().curRowIndex, 1);
  EXPECT_EQ(St().caretPos, 1);
  EXPECT_EQ(St().inputMode, GCODE_MODE_FOUND);
  Typed("3");
  EXPECT_EQ(St().inputMode, GCODE_MODE_EDIT);
  EXPECT_EQ(Field(1, 1), "732");
}

// Five data columns of 100 pixels, column 1 fixed: commands 20-24, Home and End never move the
// fixed column; the caret follows the columns unless its column is the fixed one.
TEST_F(GCodeKeysTest, HorizontalCommandsKeepTheFixedColumn) {
  for (bool inFixed : {true, false}) {
    SCOPED_TRACE(inFixed);
    Open(InputEditor(5, 100, 1));
    if (inFixed) Special(GCE_KEY_LEFT);
    ASSERT_EQ(St().curColumn, inFixed ? 1 : 2);
    const int fixedSlot = GCodeSlotOfColumn(St(), 1);
    ASSERT_GE(fixedSlot, 0);
    const int32_t fixedLeft = St().slots[fixedSlot].cell[0];
    const int32_t caretX = St().caretX;
    struct Move {
      int32_t command;
      int first;  // the first scrolled column after it
    } moves[] = {{23, 3}, {23, 4}, {22, 3}, {24, 5}, {21, 3}, {23, 4}, {20, 2}};
    for (const Move& m : moves) {
      SCOPED_TRACE(m.command);
      ScrollView_GCodeEditor(St(), Cfg(), m.command);
      EXPECT_EQ(St().firstScrolledColumn, m.first);
      EXPECT_EQ(St().slots[GCodeSlotOfColumn(St(), 1)].cell[0], fixedLeft);
      EXPECT_EQ(St().caretX, inFixed ? caretX : caretX - 100 * (m.first - 2));
    }
    Special(GCE_KEY_END);
    EXPECT_EQ(St().curColumn, 5);
    EXPECT_EQ(St().slots[GCodeSlotOfColumn(St(), 1)].cell[0], fixedLeft);
    Special(GCE_KEY_HOME);
    EXPECT_EQ(St().curColumn, 1);
    EXPECT_EQ(St().firstScrolledColumn, 2);
    EXPECT_EQ(St().slots[GCodeSlotOfColumn(St(), 1)].cell[0], fixedLeft);
    TearDown();
    SetUp();
  }
}

}  // namespace

namespace {

// A keypad key in editor mode on the keyboard window hands its code to the focused editor of
// the window's owner: characters as they are, function keys with bit 15.
TEST_F(GCodeKeysTest, EditorKeysOfTheKeyboardWindowReachTheFocusedEditor) {
  Open(InputEditor());
  OpenKeyboardWindowAt(PanelRect{0, 200, 400, 250});
  ScrRec* window = GetScrRecBySlot(1);
  SetCurScrRec(window);
  ForwardEditorKey(0, 0, '7');
  EXPECT_EQ(Field(0, 1), "") << "no editor holds the focus";
  scr_->focus = kEditor;
  ForwardEditorKey(0, 0, '7');
  ForwardEditorKey(2, 0, '8');
  EXPECT_EQ(Field(0, 1), "78");
  ForwardEditorKey(0, 1, GCE_KEY_DOWN);
  EXPECT_EQ(St().curRowIndex, 1);
  EXPECT_EQ(GetCurScrRec(), window);
}

}  // namespace
