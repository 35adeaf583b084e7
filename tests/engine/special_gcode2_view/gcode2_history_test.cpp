// The edit history: its size limit, undo and redo of every kind, the redo part dropped by
// typing, one editor's history never replayed on another, and no saved copies left after New.
#include "view_env.h"

namespace {

class GCode2HistoryTest : public GCode2ViewTest {};

// Filling the history to its size drops the older half at once, so entries 512 to 1023 move down
// to 0 to 511. Even edits are typed characters and odd ones emptied lines, which is why the kept
// half starts with one kind and ends with the other.
TEST_F(GCode2HistoryTest, AFullHistoryKeepsTheNewestHalf) {
  for (uint32_t i = 0; i < GCODE2_HISTORY_SIZE; ++i)
    RecordEdit2(*st, i % 8, 0, 0, (i % 2) ? GCODE2_LINE_EMPTIED : GCODE2_TYPED);
  EXPECT_EQ(GCodeEditor2History.count, GCODE2_HISTORY_SIZE / 2);
  EXPECT_EQ(GCodeEditor2History.position, GCODE2_HISTORY_SIZE / 2);
  EXPECT_EQ(GCodeEditor2History.entries[0].kind, GCODE2_TYPED) << "entry 512 is the first kept";
  EXPECT_EQ(GCodeEditor2History.entries[511].kind, GCODE2_LINE_EMPTIED);
  // the dropped half gave its saved texts back: 256 line copies are left
  size_t copies = 0;
  // An entry counts only while its data is a live block of the counting pool. Of the 512 kept
  // entries the 256 emptied lines hold a copy.
  for (uint32_t i = 0; i < GCodeEditor2History.count; ++i)
    if (GCodeEditor2History.entries[i].data && CountingPool::live.count(reinterpret_cast<void*>(GCodeEditor2History.entries[i].data)))
      ++copies;
  EXPECT_EQ(copies, 256u);
}

// One edit with its expected result. The caret column after the undo equals the column that the
// setup moves reached before the edit.
struct KindCase {
  const char* name;
  std::vector<uint16_t> setup;  // moves before the edit
  std::vector<uint16_t> edit;
  std::vector<std::string> edited;
  int32_t caretAfterUndo;
};

TEST_F(GCode2HistoryTest, UndoAndRedoOfEachKind) {
  // Opening a three-line text here gives ten lines, the rest empty. Removing a line then leaves
  // nine and inserting one gives eleven, with no padding back to ten.
  const std::vector<std::string> start = {"AB", "CD", "EF", "", "", "", "", "", "", ""};
  auto with = [&](size_t at, const std::string& s) {
    auto v = start;
    v[at] = s;
    return v;
  };
  auto without = [&](size_t at) {
    auto v = start;
    v.erase(v.begin() + long(at));
    return v;
  };
  auto inserted = [&](size_t at) {
    auto v = start;
    v.insert(v.begin() + long(at), "");
    return v;
  };
  const KindCase cases[] = {
      {"typed", {Sp(GCE_KEY_DOWN), Sp(GCE_KEY_RIGHT)}, {'x'}, with(1, "CxD"), 1},
      {"backspace", {Sp(GCE_KEY_DOWN), Sp(GCE_KEY_END)}, {Sp(GCE_KEY_BACKSPACE)}, with(1, "C"), 2},
      {"delete", {Sp(GCE_KEY_DOWN)}, {Sp(GCE_KEY_DELETE)}, with(1, "D"), 0},
      {"line removed", {Sp(GCE_KEY_DOWN), Sp(GCE_KEY_RIGHT)}, {Sp(GCE_KEY_DELETE_ROW)}, without(1), 1},
      {"line emptied", {Sp(GCE_KEY_DOWN), Sp(GCE_KEY_END)}, {Sp(GCE_KEY_CLEAR)}, with(1, ""), 2},
      {"line inserted", {Sp(GCE_KEY_DOWN)}, {Sp(GCE_KEY_INSERT_ROW)}, inserted(1), 0},
  };
  for (const KindCase& k : cases) {
    SCOPED_TRACE(k.name);
    // The history outlives a program, so it is emptied per case. Otherwise the second undo below
    // could reach an edit of the case before.
    EmptyGCodeEditor2History();
    Open("AB\r\nCD\r\nEF");
    Keys(k.setup);
    Keys(k.edit);
    EXPECT_EQ(Lines(P()), k.edited);
    Keys({Sp(GCE_KEY_UNDO)});
    EXPECT_EQ(Lines(P()), start);
    EXPECT_EQ(P().curRowIndex, 1);
    EXPECT_EQ(P().caretCol, k.caretAfterUndo);
    // Undo counts as a change too: the text is back to what was opened, yet the program stays
    // marked as modified.
    EXPECT_EQ(P().modified, 1);
    Keys({Sp(GCE_KEY_UNDO)});
    EXPECT_EQ(Lines(P()), start) << "undo at the oldest entry does nothing";
    Keys({Sp(GCE_KEY_REDO)});
    EXPECT_EQ(Lines(P()), k.edited) << "redo repeats the edit exactly";
    Keys({Sp(GCE_KEY_REDO)});
    EXPECT_EQ(Lines(P()), k.edited) << "redo at the newest entry does nothing";
  }
}

TEST_F(GCode2HistoryTest, TypingAfterAnUndoDropsTheRedoPart) {
  Keys({Sp(GCE_KEY_END)});
  Type("XY");
  Keys({Sp(GCE_KEY_UNDO)});
  EXPECT_EQ(Lines(P())[0], "L0X");
  Type("Z");
  EXPECT_EQ(Lines(P())[0], "L0XZ");
  // After the undo the position is 1 of 2. Typing Z cuts off the entry for Y and appends its own,
  // leaving X and Z.
  EXPECT_EQ(GCodeEditor2History.count, 2u);
  Keys({Sp(GCE_KEY_REDO)});
  EXPECT_EQ(Lines(P())[0], "L0XZ");
  Keys({Sp(GCE_KEY_UNDO), Sp(GCE_KEY_UNDO)});
  EXPECT_EQ(Lines(P())[0], "L0");
}

TEST_F(GCode2HistoryTest, AnEditorNeverUndoesAnothersEdits) {
  auto otherState = std::make_unique<GCodeEditor2State>();
  GCodeEditor2State& other = *otherState;
  Open(cfg, other, "L0\r\nL1");
  Keys({Sp(GCE_KEY_END)});
  Type("A");
  // Keys() reaches only the fixture's editor, so the second one gets its keys here, with the same
  // configuration.
  auto otherKey = [&](uint16_t k) { GCodeEditor2_OnKey(cfg, reinterpret_cast<uint8_t*>(&other), k, 0, 0); };
  otherKey(Sp(GCE_KEY_UNDO));
  EXPECT_EQ(Lines(other.program)[0], "L0") << "the other editor's line is untouched";
  EXPECT_EQ(Lines(P())[0], "L0A");
  otherKey(Sp(GCE_KEY_END));
  // This edit takes the history over, so the first editor's A can no longer be undone.
  otherKey('B');
  Keys({Sp(GCE_KEY_UNDO)});
  EXPECT_EQ(Lines(P())[0], "L0A") << "the history now holds the other editor's edits only";
  otherKey(Sp(GCE_KEY_UNDO));
  EXPECT_EQ(Lines(other.program)[0], "L0");
  // The fixture does not know this local editor, so its lines are freed here before the state goes
  // away.
  FreeGCodeEditor2Lines(cfg, other);
}

TEST_F(GCode2HistoryTest, NewLeavesNoSavedCopies) {
  // Removing L0 and emptying L1 record two edits; the End key between them records none.
  Keys({Sp(GCE_KEY_DELETE_ROW), Sp(GCE_KEY_END), Sp(GCE_KEY_CLEAR)});
  ASSERT_EQ(GCodeEditor2History.count, 2u);
  ClearGCodeEditor2(cfg, *st);
  EXPECT_EQ(GCodeEditor2History.count, 0u);
  EXPECT_EQ(GCodeEditor2History.position, 0u);
  // only the fresh store's lines and line numbers are live
  FreeGCodeEditor2Lines(cfg, *st);
  EXPECT_TRUE(CountingPool::live.empty()) << CountingPool::live.size() << " blocks left";
}

}  // namespace
