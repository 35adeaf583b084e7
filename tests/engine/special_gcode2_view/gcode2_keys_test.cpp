// Keys and touches as a script: each step checks the lines, the caret column, the current and
// top rows, the first column and the line count.
#include <cstring>

#include "engine/core/obj_dispatch.h"
#include "engine/core/scr_records.h"
#include "engine/objects/keypad_key.h"

#include "view_env.h"

namespace {

// The keys of one step and the whole state expected after them. Rows count from 0, and each step
// goes on from where the one before ended.
struct Step {
  const char* what;
  std::vector<uint16_t> keys;
  std::vector<std::string> lines;  // empty: the lines as the step before left them
  int32_t caretCol, curRow, topRow, firstCol, lineCount;
};

// A script starts from a newly opened program and an empty history, so scripts do not depend on
// their order.
struct Script {
  const char* name;
  std::vector<Step> steps;
};

// reading leaves an empty line after the text
const std::vector<std::string> kStart = {"L0", "L1", "L2", "L3", "L4", "L5", "L6", "L7", ""};

// The vector is taken by value, so kStart stays as it is for the other steps.
std::vector<std::string> With(std::vector<std::string> v, size_t at, const std::string& s) {
  v[at] = s;
  return v;
}
// An index equal to the size appends, as Inserted(kStart, 9, "") does with the nine lines of
// kStart.
std::vector<std::string> Inserted(std::vector<std::string> v, size_t at, const std::string& s) {
  v.insert(v.begin() + long(at), s);
  return v;
}

class GCode2KeysTest : public GCode2ViewTest {};

TEST_F(GCode2KeysTest, ScriptsOfKeys) {
  // Five rows are shown over nine lines, so the moves below have to scroll.
  Configure(Editor2(5));
  const std::vector<Script> scripts = {
      {"typing then undo restores the line and the caret",
       {{"end", {Sp(GCE_KEY_END)}, kStart, 2, 0, 0, 0, 9},
        {"type X", {'X'}, With(kStart, 0, "L0X"), 3, 0, 0, 0, 9},
        {"undo", {Sp(GCE_KEY_UNDO)}, kStart, 2, 0, 0, 0, 9}}},
      {"backspace at column 0 and delete at the end do nothing",
       {{"backspace", {Sp(GCE_KEY_BACKSPACE)}, kStart, 0, 0, 0, 0, 9},
        {"end, delete", {Sp(GCE_KEY_END), Sp(GCE_KEY_DELETE)}, kStart, 2, 0, 0, 0, 9},
        {"backspace at column 0 of line 1 joins nothing", {Sp(GCE_KEY_DOWN), Sp(GCE_KEY_HOME), Sp(GCE_KEY_BACKSPACE)}, kStart, 0, 1, 0, 0, 9}}},
      {"up on the top shown row scrolls, the next press moves",
       {{"down to the last shown row", {Sp(GCE_KEY_DOWN), Sp(GCE_KEY_DOWN), Sp(GCE_KEY_DOWN), Sp(GCE_KEY_DOWN)}, kStart, 0, 4, 0, 0, 9},
        {"down scrolls with the caret", {Sp(GCE_KEY_DOWN)}, kStart, 0, 5, 1, 0, 9},
        {"up to the top shown row", {Sp(GCE_KEY_UP), Sp(GCE_KEY_UP), Sp(GCE_KEY_UP), Sp(GCE_KEY_UP)}, kStart, 0, 1, 1, 0, 9},
        {"up scrolls, the caret stays on its line", {Sp(GCE_KEY_UP)}, kStart, 0, 1, 0, 0, 9},
        {"up again moves", {Sp(GCE_KEY_UP)}, kStart, 0, 0, 0, 0, 9},
        {"up at line 0 stays", {Sp(GCE_KEY_UP)}, kStart, 0, 0, 0, 0, 9}}},
      {"new line on line 5 pushes the old line 5 down",
       {{"to line 5", {Sp(GCE_KEY_DOWN), Sp(GCE_KEY_DOWN), Sp(GCE_KEY_DOWN), Sp(GCE_KEY_DOWN), Sp(GCE_KEY_DOWN)}, kStart, 0, 5, 1, 0, 9},
        {"new line", {Sp(GCE_KEY_INSERT_ROW)}, Inserted(kStart, 5, ""), 0, 5, 1, 0, 10},
        {"undo removes it", {Sp(GCE_KEY_UNDO)}, kStart, 0, 5, 1, 0, 9}}},
      {"down on the last line appends an empty line",
       {{"line 7", {Sp(GCE_KEY_LAST_ROW), Sp(GCE_KEY_UP)}, kStart, 0, 7, 4, 0, 9},
        {"end", {Sp(GCE_KEY_END)}, kStart, 2, 7, 4, 0, 9},
        {"down to the last line", {Sp(GCE_KEY_DOWN)}, kStart, 0, 8, 4, 0, 9},
        {"down appends", {Sp(GCE_KEY_DOWN)}, Inserted(kStart, 9, ""), 0, 9, 5, 0, 10},
        {"first line", {Sp(GCE_KEY_FIRST_ROW)}, Inserted(kStart, 9, ""), 0, 0, 0, 0, 10}}},
      {"delete line and clear line",
       {{"delete line 0", {Sp(GCE_KEY_DELETE_ROW)}, {"L1", "L2", "L3", "L4", "L5", "L6", "L7", ""}, 0, 0, 0, 0, 8},
        {"end, clear line", {Sp(GCE_KEY_END), Sp(GCE_KEY_CLEAR)}, {"", "L2", "L3", "L4", "L5", "L6", "L7", ""}, 0, 0, 0, 0, 8},
        {"undo the clear: the caret column comes back", {Sp(GCE_KEY_UNDO)}, {"L1", "L2", "L3", "L4", "L5", "L6", "L7", ""}, 2, 0, 0, 0, 8},
        {"undo the removal", {Sp(GCE_KEY_UNDO)}, kStart, 0, 0, 0, 0, 9},
        {"redo both", {Sp(GCE_KEY_REDO), Sp(GCE_KEY_REDO)}, {"", "L2", "L3", "L4", "L5", "L6", "L7", ""}, 0, 0, 0, 0, 8}}},
      {"page down and up move the caret with the view",
       {{"page down", {Sp(GCE_KEY_PAGE_DOWN)}, kStart, 0, 4, 4, 0, 9},
        {"page up", {Sp(GCE_KEY_PAGE_UP)}, kStart, 0, 0, 0, 0, 9}}},
  };
  for (const Script& s : scripts) {
    SCOPED_TRACE(s.name);
    // Undo steps must find only the edits of their own script.
    EmptyGCodeEditor2History();
    Open(cfg, *st, "L0\r\nL1\r\nL2\r\nL3\r\nL4\r\nL5\r\nL6\r\nL7");
    std::vector<std::string> lines = kStart;
    for (const Step& step : s.steps) {
      SCOPED_TRACE(step.what);
      Keys(step.keys);
      // The expected lines are carried from step to step, so a step with an empty list still has
      // its text checked.
      if (!step.lines.empty()) lines = step.lines;
      EXPECT_EQ(Lines(P()), lines);
      EXPECT_EQ(P().caretCol, step.caretCol);
      EXPECT_EQ(P().curRowIndex, step.curRow);
      // The program keeps both a pointer to the current line and its index. Walking the list from
      // the first line shows whether an edit or a scroll moved one without the other; the top line
      // gets the same check.
      EXPECT_EQ(ListIndexOf(P().firstLine, P().curLine), step.curRow) << "the current line matches its index";
      EXPECT_EQ(P().topIndex, step.topRow);
      EXPECT_EQ(ListIndexOf(P().firstLine, P().topLine), step.topRow) << "the top line matches its index";
      EXPECT_EQ(P().firstCol, step.firstCol);
      EXPECT_EQ(P().lineCount, step.lineCount);
      EXPECT_EQ(st->numberList.lineCount, P().lineCount + 1) << "one number line more than the program";
    }
  }
}

// A line holds 128 characters at most. The refused character must leave the text, the history and
// the modified mark alone, or an undo would take back an edit that never happened.
TEST_F(GCode2KeysTest, AFullLineIgnoresTheNextCharacterAndRecordsNothing) {
  Open(std::string(128, 'A'));
  Keys({Sp(GCE_KEY_END)});
  const uint32_t count = GCodeEditor2History.count;
  Type("B");
  EXPECT_EQ(Lines(P())[0], std::string(128, 'A'));
  EXPECT_EQ(GCodeEditor2History.count, count);
  EXPECT_EQ(P().modified, 0);
}

// The view shows 40 of the 128 columns, so the first column may reach 88 at most, while the caret
// at column 100 must still be drawn inside the text area.
TEST_F(GCode2KeysTest, TypingPastTheRightEdgeScrollsWithinTheLimit) {
  Open("");
  Type(std::string(100, 'G'));
  EXPECT_EQ(P().caretCol, 100);
  EXPECT_GT(P().firstCol, 0) << "the view followed the caret";
  EXPECT_LE(P().firstCol, 128 - 40);
  int16_t x;
  // The caret's x is a 16-bit value at offset 28 of its configuration, copied out with memcpy so
  // that no alignment is assumed.
  std::memcpy(&x, st->caret.config + 28, 2);
  EXPECT_LE(x, GCodeEditor2Cfg(cfg).InnerRight()) << "the caret stays inside the text area";
  Keys({Sp(GCE_KEY_HOME)});
  EXPECT_EQ(P().firstCol, 0);
  EXPECT_EQ(P().caretCol, 0);
}

TEST_F(GCode2KeysTest, HorizontalScrollStopsAt128MinusTheColumnsShown) {
  uint8_t* s = reinterpret_cast<uint8_t*>(st.get());
  // Five calls with code 24 reach column 88 and do not pass it. From there code 23 changes
  // nothing, code 22 goes back one column to 87 and code 20 returns to 0. Code 11 takes a
  // position, and 20000 is cut to the same limit of 88.
  for (int i = 0; i < 5; ++i) Scroll_GCodeEditor2(24, cfg, s, 0);
  EXPECT_EQ(P().firstCol, 128 - 40);
  Scroll_GCodeEditor2(23, cfg, s, 0);
  EXPECT_EQ(P().firstCol, 128 - 40);
  Scroll_GCodeEditor2(22, cfg, s, 0);
  EXPECT_EQ(P().firstCol, 128 - 41);
  Scroll_GCodeEditor2(20, cfg, s, 0);
  EXPECT_EQ(P().firstCol, 0);
  Scroll_GCodeEditor2(11, cfg, s, 20 * 1000);
  EXPECT_EQ(P().firstCol, 128 - 40);
}

TEST_F(GCode2KeysTest, TouchesOutsideTheRowsOrPastTheLastLineChangeNothing) {
  Configure(Editor2(5));
  Open("L0\r\nL1\r\nG01 X10\r\nL3\r\nL4\r\nL5\r\nL6\r\nL7");
  uint8_t* s = reinterpret_cast<uint8_t*>(st.get());
  // Rows start at y 4 and are 20 pixels high, so y 54 lies in shown row 2. The x is the text's
  // left edge plus the width of the first four characters of "G01 X10", which puts the caret
  // inside that line.
  const GCodeEditor2Cfg c(cfg);
  // a row of the text: the caret goes to the touched character
  EXPECT_EQ(TouchDown_GCodeEditor2(c.TextLeft() + GCode2LineWidth(cfg, ListNth(P().firstLine, 2), 4), 4 + 2 * 20 + 10, cfg, s), 0);
  EXPECT_EQ(P().curRowIndex, 2);
  EXPECT_GT(P().caretCol, 0);
  EXPECT_LT(P().caretCol, 7);
  // The column is kept to show that none of the later touches moves the caret.
  const int32_t col = P().caretCol;
  // below the last shown row, inside the object
  EXPECT_EQ(TouchDown_GCodeEditor2(100, 4 + 5 * 20 + 2, cfg, s), 16);
  // outside the object
  EXPECT_EQ(TouchDown_GCodeEditor2(400, 20, cfg, s), 16);
  EXPECT_EQ(P().curRowIndex, 2);
  EXPECT_EQ(P().caretCol, col);
  // rows past the last line once the view shows the end
  Scroll_GCodeEditor2(10, cfg, s, 7 * 20);
  ASSERT_EQ(P().topIndex, 7);
  EXPECT_EQ(TouchDown_GCodeEditor2(60, 4 + 3 * 20 + 5, cfg, s), 0);
  EXPECT_EQ(P().curRowIndex, 2);
  EXPECT_EQ(P().caretCol, col);
  // Unlike the Down key on the last line, a touch below it appends nothing.
  EXPECT_EQ(P().lineCount, 9);
}

}  // namespace

namespace {

// The editor keyboard window (8049) as the base record stands in for it here.
class GCode2KeyboardTest : public GCode2ViewTest {
 protected:
  // The text is opened again because the configuration changes after the base SetUp has opened it.
  void SetUp() override {
    GCode2ViewTest::SetUp();
    ResetScrRecs();
    Configure(Editor2(5));
    Open("L0\r\nL1\r\nL2\r\nL3\r\nL4\r\nL5\r\nL6\r\nL7");
  }
  void TearDown() override {
    // The keyboard record must not stay behind, or it would scroll the view in a later test.
    ResetScrRecs();
    GCode2ViewTest::TearDown();
  }
  void Keyboard(int32_t top, int32_t bottom) {
    ScrRec* w = GetScrRecBySlot(0);
    w->number = 8049;
    w->outer = PanelRect{0, top, 319, bottom};
  }
};

TEST_F(GCode2KeyboardTest, TheViewScrollsUntilTheCaretIsAboveTheKeyboard) {
  Keyboard(64, 200);
  Keys({Sp(GCE_KEY_DOWN), Sp(GCE_KEY_DOWN), Sp(GCE_KEY_DOWN)});
  EXPECT_EQ(P().curRowIndex, 3);
  EXPECT_EQ(P().topIndex, 1) << "one row up brings the caret above the widened window";
  Keys({Sp(GCE_KEY_DOWN)});
  EXPECT_EQ(P().curRowIndex, 4);
  EXPECT_EQ(P().topIndex, 2);
}

// No scroll can uncover the caret here. It has to stop once the caret's line is the top row, since
// going on would push that line out of view, and a further key must not scroll either.
TEST_F(GCode2KeyboardTest, AKeyboardOverEveryRowStopsAtTheTopRow) {
  Keyboard(0, 200);
  Keys({Sp(GCE_KEY_DOWN), Sp(GCE_KEY_DOWN), Sp(GCE_KEY_DOWN)});
  EXPECT_EQ(P().curRowIndex, 3);
  EXPECT_EQ(P().topIndex, 3) << "the caret's row became the top row";
  Keys({Sp(GCE_KEY_RIGHT)});
  EXPECT_EQ(P().topIndex, 3);
}

TEST_F(GCode2KeyboardTest, NoKeyboardNoScroll) {
  Keys({Sp(GCE_KEY_DOWN), Sp(GCE_KEY_DOWN), Sp(GCE_KEY_DOWN), Sp(GCE_KEY_DOWN)});
  EXPECT_EQ(P().topIndex, 0);
}

}  // namespace

namespace {

// A keypad key in editor mode hands its code to the focused editor of the second form too.
TEST_F(GCode2KeyboardTest, EditorKeysReachAFocusedSecondFormEditor) {
  ScrRec* base = GetScrRecBySlot(0);
  // The entry lives on this test's stack and the screen record only points to it, so the current
  // screen is reset before the test ends.
  ObjEntry e{OBJ_GCODE_EDITOR2, 0, cfg, reinterpret_cast<uint8_t*>(st.get()), 0, 0};
  base->number = 1;
  base->objs = &e;
  base->objCount = 1;
  base->focus = 0;
  SetCurScrRec(base);
  // The second argument tells a special code (1) from a plain character (0), so the codes are
  // passed without the Sp() mark.
  ForwardEditorKey(0, 1, GCE_KEY_END);
  ForwardEditorKey(0, 0, 'Q');
  ForwardEditorKey(0, 1, GCE_KEY_DOWN);
  EXPECT_EQ(Lines(P())[0], "L0Q");
  EXPECT_EQ(P().curRowIndex, 1);
  SetCurScrRec(nullptr);
}

}  // namespace
