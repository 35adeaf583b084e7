// The second editor's edit history: entries with the character or a pool copy of a line's text.
#include "engine/special/gcode/gcode2_history.h"

#include <algorithm>
#include <cstring>

#include "engine/special/gcode/gcode2_view.h"

// Keeps a linear list of line edits that can be stepped back and forth. Key handlers call
// RecordEdit2 as they edit; Undo2 and Redo2 move `position` through the list and hand one entry to
// UndoRedoApply2, which reverses or repeats it with the editor's own line and character functions.
// None of the calls made there records anything, so a replay does not grow the list. A first edit
// in another editor empties the list and takes it over. What a new edit discards depends on
// prevInputMode and inputMode as they stand at the call.
GCodeEditor2HistoryRec GCodeEditor2History;

namespace {

GCodeEditor2HistoryRec& H() { return GCodeEditor2History; }

bool SavesText(uint8_t kind) { return kind == GCODE2_LINE_REMOVED || kind == GCODE2_LINE_EMPTIED; }

// `data` is a pool pointer for the two text-saving kinds alone; for the rest it is a character
// code or 0 and must not reach GCodeFree.
void FreeEntry(GCode2HistoryEntry& e) {
  if (SavesText(e.kind)) GCodeFree(reinterpret_cast<void*>(e.data));
  e.data = 0;
}

void DropFrom(uint32_t first) {
  for (uint32_t i = first; i < H().count; ++i) FreeEntry(H().entries[i]);
  H().count = std::min(H().count, first);
}

// The low bytes of the line's first characters, zero-terminated; null for an empty line.
char* CopyLineText(const TextLineNode* line) {
  const int32_t n = std::min<int32_t>(GCode2LineLength(line), GCODE2_SAVED_CHARS);
  if (n == 0) return nullptr;
  // The loop below writes no terminator, so the extra byte has to come zeroed from the pool.
  auto* t = static_cast<char*>(GCodeAlloc(size_t(n) + 1));
  if (!t) return nullptr;
  int32_t i = 0;
  for (const TextCharNode* c = line->first; c && i < n; c = c->next) t[i++] = char(c->code & 0xFF);
  return t;
}

void TypeText(const uint8_t* cfg, GCodeEditor2State& st, TextLineNode* line, const char* text) {
  int32_t col = 0;
  for (const char* p = text; p && *p; ++p) InsertCharAt2(cfg, st, line, col++, uint16_t(uint8_t(*p)));
}

TextLineNode* LineAt(const GCodeEditor2State& st, uint32_t row) { return ListNth(st.program.firstLine, int(row)); }

// A column at or past the line's end is passed on as a null character, which MoveCaretTo2 takes as
// the end of the line; a saved column therefore need not fit the line any more.
void CaretAt(const uint8_t* cfg, GCodeEditor2State& st, TextLineNode* line, int32_t col) {
  if (!line) return;
  const int32_t len = GCode2LineLength(line);
  MoveCaretTo2(cfg, st, line, col >= len ? nullptr : ListNth(line->first, std::max(col, 0)), 0);
}

// An empty line before row `row` (at the end when the program is shorter); it becomes current.
TextLineNode* InsertLineAt(const uint8_t* cfg, GCodeEditor2State& st, uint32_t row) {
  TextListRec& p = st.program;
  TextLineNode* at = LineAt(st, row);
  p.curLine = at;
  if (at) p.curRowIndex = int32_t(row);
  // Inserting before the top line pushes that node one row down, so topLine has to be looked up
  // again from topIndex, which stays the same.
  const bool wasTop = at && at == p.topLine;
  TextLineNode* line = NewLine2(cfg, st, at ? 1 : 0);
  if (!line) return nullptr;
  if (wasTop) p.topLine = ListNth(p.firstLine, p.topIndex);
  SyncLineNumbers2(cfg, st);
  SetScrollRangeV2(cfg, st);
  return line;
}

void RemoveLineAt(const uint8_t* cfg, GCodeEditor2State& st, uint32_t row) {
  TextLineNode* line = LineAt(st, row);
  if (!line) return;
  SetCurrentRow2(cfg, st, int32_t(row));
  RemoveCurrentLine2(cfg, st);
  CaretAt(cfg, st, st.program.curLine, 0);
}

}  // namespace

void EmptyGCodeEditor2History() {
  DropFrom(0);
  H().count = H().position = H().index = 0;
  H().owner = nullptr;
}

// The line kinds copy the text here, so they must be recorded before the line is removed or
// emptied. A typed character carries its own code and can be recorded after it went in.
void RecordEdit2(GCodeEditor2State& st, uint32_t row, uint16_t column, uint16_t character, uint8_t kind) {
  if (kind < GCODE2_TYPED || kind > GCODE2_LINE_INSERTED) return;
  if (H().owner != &st) {
    EmptyGCodeEditor2History();
    H().owner = &st;
  }
  GCode2HistoryEntry e{row, column, uintptr_t(character & 0xFF), kind};
  if (SavesText(kind)) {
    const TextLineNode* line = LineAt(st, row);
    if (!line) return;
    e.data = reinterpret_cast<uintptr_t>(CopyLineText(line));
    // a line with text whose copy the pool refused cannot be restored: not recorded
    if (!e.data && line->first) return;
  } else if (kind == GCODE2_LINE_INSERTED) {
    e.data = 0;
  }
  // The first edit after an undo or redo discards what could still be redone. With 5 entries and
  // two undos, position is 3: entries 3 and 4 are freed and the new edit becomes entry 3.
  const int32_t prev = st.program.prevInputMode;
  if ((prev == GCODE_MODE_UNDO || prev == GCODE_MODE_REDO) && st.program.inputMode == GCODE_MODE_EDIT)
    DropFrom(H().position);
  H().entries[H().count++] = e;
  H().position = H().count;
  // At 1024 entries the oldest 512 are freed and the rest moved down, so the next append has room.
  // The upper half still holds the moved pointers, but count 512 keeps them from being freed
  // twice.
  if (H().count >= GCODE2_HISTORY_SIZE) {
    constexpr uint32_t half = GCODE2_HISTORY_SIZE / 2;
    for (uint32_t i = 0; i < half; ++i) FreeEntry(H().entries[i]);
    std::memmove(H().entries, H().entries + half, half * sizeof(GCode2HistoryEntry));
    H().count = H().position = half;
  }
}

void UndoRedoApply2(const uint8_t* cfg, GCodeEditor2State& st, const GCode2HistoryEntry& e, int kind) {
  const uint16_t ch = uint16_t(e.data & 0xFF);
  const char* saved = reinterpret_cast<const char*>(e.data);
  const int32_t col = e.column;
  TextLineNode* line = LineAt(st, e.row);
  if (line) SetCurrentRow2(cfg, st, int32_t(e.row));
  switch (kind) {
    case GCODE2_TYPED:  // the typed character goes again
      if (RemoveCharAt2(cfg, st, line, col)) CaretAt(cfg, st, line, col);
      break;
    case GCODE2_BACKSPACE:
      if (!line) break;
      if (e.column == GCODE2_COLUMN_AT_END) {
        InsertCharAt2(cfg, st, line, -1, ch);
        CaretAt(cfg, st, line, GCode2LineLength(line));
      } else if (col > 0) {
        // The saved column is the caret before the removal: with caret 5 the character at index 4
        // went, so it returns to index 4 and the caret to 5.
        InsertCharAt2(cfg, st, line, col - 1, ch);
        CaretAt(cfg, st, line, col);
      }
      break;
    case GCODE2_DELETE:
      if (!line) break;
      InsertCharAt2(cfg, st, line, col, ch);
      CaretAt(cfg, st, line, col);
      break;
    case GCODE2_LINE_REMOVED:
      if (TextLineNode* back = InsertLineAt(cfg, st, e.row)) {
        TypeText(cfg, st, back, saved);
        CaretAt(cfg, st, back, col);
      }
      break;
    case GCODE2_LINE_EMPTIED:
      if (!line) break;
      EmptyLine2(st, line);
      TypeText(cfg, st, line, saved);
      CaretAt(cfg, st, line, col);
      break;
    case GCODE2_LINE_INSERTED: RemoveLineAt(cfg, st, e.row); break;
    // Redo repeats the edit itself.
    case GCODE2_REDO + GCODE2_TYPED:
      if (!line) break;
      InsertCharAt2(cfg, st, line, col, ch);
      CaretAt(cfg, st, line, col + 1);
      break;
    case GCODE2_REDO + GCODE2_BACKSPACE:
      if (col > 0 && RemoveCharAt2(cfg, st, line, col - 1)) CaretAt(cfg, st, line, col - 1);
      break;
    case GCODE2_REDO + GCODE2_DELETE:
      if (RemoveCharAt2(cfg, st, line, col)) CaretAt(cfg, st, line, col);
      break;
    case GCODE2_REDO + GCODE2_LINE_REMOVED: RemoveLineAt(cfg, st, e.row); break;
    case GCODE2_REDO + GCODE2_LINE_EMPTIED:
      if (!line) break;
      EmptyLine2(st, line);
      CaretAt(cfg, st, line, 0);
      break;
    case GCODE2_REDO + GCODE2_LINE_INSERTED:
      if (TextLineNode* fresh = InsertLineAt(cfg, st, e.row)) CaretAt(cfg, st, fresh, 0);
      break;
    default: break;
  }
}

void Undo2(const uint8_t* cfg, GCodeEditor2State& st) {
  if (H().owner != &st) return;
  // An undo that follows editing starts from the newest entry; one that follows an undo or redo
  // goes on from position.
  if (st.program.prevInputMode == GCODE_MODE_EDIT) H().position = H().count;
  if (H().position == 0) return;
  // With 3 entries done, undo applies entry 2 and leaves position 2; a redo then applies entry 2
  // again and returns position to 3.
  H().index = --H().position;
  UndoRedoApply2(cfg, st, H().entries[H().index], H().entries[H().index].kind);
  st.program.repaint |= GCODE_REPAINT_ALL;
  st.program.modified = 1;
}

void Redo2(const uint8_t* cfg, GCodeEditor2State& st) {
  if (H().owner != &st || H().position >= H().count) return;
  H().index = H().position++;
  UndoRedoApply2(cfg, st, H().entries[H().index], GCODE2_REDO + H().entries[H().index].kind);
  st.program.repaint |= GCODE_REPAINT_ALL;
  st.program.modified = 1;
}
