// Rows, cursor and search of the G-code editor's store.
#include "engine/special/gcode/gcode_store.h"

#include <algorithm>
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/special/gcode/gcode_config.h"
#include "engine/special/gcode/gcode_undo.h"
#include "engine/special/gcode/gcode_view.h"
#include "engine/text/aligned_text.h"

// One record at file scope. The row and field it keeps can outlive the rows they point to, which
// is why FindNext looks them up in the list before using them.
GCodeSearch GCodeSearchRec;

// Returns zeroed memory, so new rows and fields start with null links, null text and length 0.
// Null when the kernel service is absent or gives nothing; callers must check.
void* GCodeAlloc(size_t bytes) {
  void* p = KernelServices.getMem ? KernelServices.getMem(bytes) : nullptr;
  if (p) std::memset(p, 0, bytes);
  return p;
}

void GCodeFree(void* p) {
  if (p && KernelServices.freeMem) KernelServices.freeMem(p);
}

// ---- rows -----------------------------------------------------------------------------------

void FreeGCodeLine(GCodeLine* row) {
  if (!row) return;
  for (GCodeField* f = row->fields; f;) {
    GCodeField* next = f->next;
    GCodeFree(f->text);
    GCodeFree(f);
    f = next;
  }
  GCodeFree(row);
}

// All or nothing: one empty field per data column, or null with the partly built row freed again.
GCodeLine* MakeGCodeLine(const uint8_t* cfg) {
  auto* row = static_cast<GCodeLine*>(GCodeAlloc(sizeof(GCodeLine)));
  if (!row) return nullptr;
  GCodeField* last = nullptr;
  for (int c = 0, n = GCodeDataColumns(cfg); c < n; ++c) {
    auto* f = static_cast<GCodeField*>(GCodeAlloc(sizeof(GCodeField)));
    if (!f) {
      FreeGCodeLine(row);
      return nullptr;
    }
    ListAppend(&row->fields, &last, f);
  }
  return row;
}

// Recounts by walking the whole list and stores the result, so it also corrects rowCount after an
// insertion or removal.
int32_t CountGCodeLines(GCodeEditorState& st) {
  int32_t n = 0;
  for (GCodeLine* r = st.rows; r; r = r->next) ++n;
  return st.rowCount = n;
}

// Also makes the new row current. The old count is its index: the third row appended gets index 2.
GCodeLine* AppendEmptyGCodeLine(const uint8_t* cfg, GCodeEditorState& st) {
  GCodeLine* row = MakeGCodeLine(cfg);
  if (!row) return nullptr;
  ListAppend(&st.rows, &st.lastRow, row);
  st.curRow = row;
  st.curRowIndex = st.rowCount;
  ++st.rowCount;  // the count stays whole without a walk over long programs
  return row;
}

// Inserts ahead of the cursor's row when before is 1, otherwise appends. Unlike
// AppendEmptyGCodeLine it does not make the new row current.
GCodeLine* NewGCodeLine(const uint8_t* cfg, GCodeEditorState& st, int before) {
  GCodeLine* at = before == 1 ? ListNth(st.rows, st.curRowIndex) : nullptr;
  GCodeLine* row = MakeGCodeLine(cfg);
  if (!row) return nullptr;
  if (at) {
    ListInsertBefore(&st.rows, at, row);
    // topIndex stays while rows may have shifted under it, so the pointer is fetched anew:
    // inserting at index 2 with topIndex 2 makes the new row the top one.
    st.topRow = ListNth(st.rows, st.topIndex);
  } else {
    // Also the insertion before a cursor past the last row: the row goes to the end.
    ListAppend(&st.rows, &st.lastRow, row);
  }
  CountGCodeLines(st);
  return row;
}

void RemoveGCodeLine(GCodeEditorState& st, GCodeLine* row) {
  // A row that is not in this list is neither unlinked nor freed.
  if (!row || ListIndexOf(st.rows, row) < 0) return;
  // No pointer of the state may keep the freed row.
  if (st.lastRow == row) st.lastRow = row->prev;
  // Compared before the row is freed; the replacement is looked up only after the new count is
  // known.
  const bool wasTop = st.topRow == row;
  if (st.prevRowNode == row) st.prevRowNode = nullptr;
  ListUnlink(&st.rows, &st.curRow, row);
  FreeGCodeLine(row);
  CountGCodeLines(st);
  // Clamps to the last remaining row: with topIndex 4 and four rows left, row 3 becomes the top.
  if (wasTop) st.topRow = ListNth(st.rows, std::min(st.topIndex, std::max(st.rowCount - 1, 0)));
}

// Resets the pointers and the count but not curRowIndex or topIndex; ClearGCodeEditor sets those
// itself.
void RemoveAllGCodeLines(GCodeEditorState& st) {
  for (GCodeLine* r = st.rows; r;) {
    GCodeLine* next = r->next;
    FreeGCodeLine(r);
    r = next;
  }
  st.rows = st.curRow = st.lastRow = st.topRow = st.prevRowNode = nullptr;
  st.rowCount = 0;
}

// Walks from the current row, so the cost is the distance moved: from 5 to 8 takes three steps.
// That needs curRow and curRowIndex to agree on entry. Index 0, or no current row, starts from the
// head. Walking off either end leaves curRow null while curRowIndex still takes the index.
void SetCurrentRow_GCodeEditor(const uint8_t*, GCodeEditorState& st, int32_t index) {
  st.prevRowIndex = st.curRowIndex;
  st.prevRowNode = st.curRow;
  if (index == 0 || !st.curRow) {
    st.curRow = ListNth(st.rows, index);
  } else {
    GCodeLine* r = st.curRow;
    for (int32_t d = index - st.curRowIndex; r && d > 0; --d) r = r->next;
    for (int32_t d = st.curRowIndex - index; r && d > 0; --d) r = r->prev;
    st.curRow = r;
  }
  st.curRowIndex = index;
}

// Columns count from 1 and fields from 0, so column 3 selects field 2. Returns the column that was
// current before.
int32_t SetCurrentColumn_GCodeEditor(const uint8_t*, GCodeEditorState& st, int32_t column) {
  const int32_t was = st.curColumn;
  st.prevColumn = was;
  st.curColumn = column;
  if (st.curRow) st.curRow->curField = ListNth(st.curRow->fields, column - 1);
  return was;
}

// Returns -1 for a column that is not laid out at present, which MoveCursorTo uses to tell that it
// must scroll sideways.
int GCodeSlotOfColumn(const GCodeEditorState& st, int32_t column) {
  for (int k = 0; k < st.slotCount && k < GCODE_MAX_SLOTS; ++k)
    if (st.slots[k].column == column) return k;
  return -1;
}

void PlaceCaret_GCodeEditor(const uint8_t* cfg, GCodeEditorState& st, int32_t extra) {
  const int k = GCodeSlotOfColumn(st, st.curColumn);
  const int32_t colLeft = k >= 0 ? st.slots[k].cell[0] - st.slots[0].cell[0] : 0;
  // The + 1 cancels the - 1 in GCodePrefixWidth, also for a missing field. Text area at 10, column
  // offset 50 and prefix width 24 give 10 + 50 + 23 + 1 = 84, plus extra.
  st.caretX = GcI32(cfg, gcfg::kTextArea) + colLeft +
              GCodePrefixWidth(CurrentGCodeField(st), st.caretPos, st.fontId) + 1 + extra;
  const int32_t h = GcU16(cfg, gcfg::kRowHeight), margin = cfg[gcfg::kCaretMargin];
  // The + 1 leaves one row height free above the first visible row. With area top 30, margin 4,
  // height 20, row 5 and topIndex 3, the caret runs from 30 + 2 + 60 = 92 to 92 + 20 - 4 = 108.
  st.caretTop = GcI32(cfg, gcfg::kTextArea + 4) + margin / 2 + (st.curRowIndex - st.topIndex + 1) * h;
  st.caretBottom = st.caretTop + h - margin;
}

void MoveCursorTo_GCodeEditor(GCodeEditorState& st, const uint8_t* cfg, GCodeLine* row, GCodeField* field,
                              int32_t position) {
  const int index = ListIndexOf(st.rows, row);
  if (index < 0 || !field) return;
  const int fieldNo = ListIndexOf(row->fields, field);
  // All checks come before the first change, so a refused move leaves the state as it was. A
  // position equal to the length is valid: the caret then stands after the last character.
  if (fieldNo < 0 || position < 0 || position > field->length) return;
  st.prevRowNode = st.curRow;
  st.prevRowIndex = st.curRowIndex;
  st.prevColumn = st.curColumn;
  st.curRow = row;
  st.curRowIndex = index;
  row->curField = field;
  st.caretPos = position;
  st.curColumn = fieldNo + 1;
  // Scrolls only as far as needed to show the row: with 10 visible rows and topIndex 0, moving to
  // row 12 makes topIndex 3.
  if (index < st.topIndex) st.topIndex = index;
  else if (st.visibleRows > 0 && index >= st.topIndex + st.visibleRows) st.topIndex = index - st.visibleRows + 1;
  st.topRow = ListNth(st.rows, st.topIndex);
  // Columns one at a time toward the cursor's, laying the slots out each time; bounded, since
  // the first scrolled column cannot leave the configuration's columns.
  const int first = cfg[gcfg::kFixedColumns] + 1, last = GCodeDataColumns(cfg);
  for (int guard = 0; GCodeSlotOfColumn(st, st.curColumn) < 0 && guard <= last; ++guard) {
    const int step = st.curColumn < st.firstScrolledColumn ? -1 : 1;
    const int next = st.firstScrolledColumn + step;
    if (next < first || next > last) break;
    st.firstScrolledColumn = next;
    // GCodeSlotOfColumn reads the slots this call lays out, so without it the loop condition would
    // not see the new first column.
    LayoutGCodeColumns(cfg, st);
  }
  SyncVBar_GCodeEditor(cfg, st);
  // Comes last because the caret's place depends on the final topIndex and slots.
  PlaceCaret_GCodeEditor(cfg, st, 0);
}

// ---- new and cleared store ------------------------------------------------------------------

static void FillVisibleRows(const uint8_t* cfg, GCodeEditorState& st) {
  // A failed append does not raise the count, so without the break a short pool would loop
  // forever.
  while (st.rowCount < st.visibleRows)
    if (!AppendEmptyGCodeLine(cfg, st)) break;
}

void ClearGCodeEditor(const uint8_t* cfg, GCodeEditorState& st) {
  st.inputMode = st.prevInputMode = GCODE_MODE_RESET;
  RemoveAllGCodeLines(st);
  EmptyGCodeUndo();
  FillVisibleRows(cfg, st);
  // Filling the rows left the cursor on the last one; the indexes go back to 0 before row 0 is
  // selected.
  st.caretPos = st.curRowIndex = st.topIndex = 0;
  st.topRow = st.rows;
  st.firstScrolledColumn = st.curColumn = GcU16(cfg, gcfg::kStartColumn);
  st.modified = 0;
  st.repaint = GCODE_REPAINT_ALL;
  SetCurrentRow_GCodeEditor(cfg, st, 0);
  // SetCurrentRow does not touch curField, so the field is chosen here for the new current row.
  if (st.curRow) st.curRow->curField = ListNth(st.curRow->fields, st.curColumn - 1);
  SyncVBar_GCodeEditor(cfg, st);
  PlaceCaret_GCodeEditor(cfg, st, 0);
}

// Shows the rows already in the store from the top, without creating or freeing any; used once a
// program read from the link has been parsed.
void ResetGCodeView(const uint8_t* cfg, GCodeEditorState& st) {
  st.repaint = GCODE_REPAINT_ALL;
  st.modified = 0;
  st.firstScrolledColumn = GcU16(cfg, gcfg::kStartColumn);
  st.curRow = st.rows;
  st.curRowIndex = st.topIndex = 0;
  st.topRow = st.rows;
  // Sets curField of the first row, which the move below passes on as its target, so curRow must
  // already be that row.
  SetCurrentColumn_GCodeEditor(cfg, st, 1);
  if (st.rows) MoveCursorTo_GCodeEditor(st, cfg, st.rows, st.rows->curField, 0);
  st.prevInputMode = GCODE_MODE_EDIT;
  EmptyGCodeUndo();
  SyncVBar_GCodeEditor(cfg, st);
  LayoutGCodeColumns(cfg, st);
}

// ---- search ---------------------------------------------------------------------------------

// Position of the search text in the field's characters cut to 8 bits, or -1.
static int32_t FindInField(const GCodeField* f, const GCodeSearch& s) {
  if (!f->text || s.length == 0 || s.length > f->length) return -1;
  // Tries only starts where the whole text still fits: a field of 8 characters and a text of 3
  // stop at position 5.
  for (uint32_t p = 0; p + s.length <= f->length; ++p) {
    uint32_t i = 0;
    while (i < s.length && char(f->text[p + i] & 0xFF) == s.text[i]) ++i;
    if (i == s.length) return int32_t(p);
  }
  return -1;
}

// Records the hit for FindNext and marks it: position 4 with length 3 selects 4 to 7, the end
// lying after the last character. The current row and column are not moved.
static int32_t SelectFound(GCodeEditorState& st, GCodeSearch& s, GCodeLine* r, GCodeField* f, int32_t pos) {
  s.row = r;
  s.field = f;
  st.caretPos = st.selStart = pos;
  st.selEnd = pos + int32_t(s.length);
  return pos;
}

int32_t FindFirst_GCodeEditor(GCodeEditorState& st, GCodeSearch& s) {
  // The limited length is written back, so the selection end and later searches use it too.
  s.length = std::min<uint32_t>(s.length, GCODE_SEARCH_MAX);
  for (GCodeLine* r = st.rows; r; r = r->next)
    for (GCodeField* f = r->fields; f; f = f->next)
      if (const int32_t p = FindInField(f, s); p >= 0) return SelectFound(st, s, r, f, p);
  return -1;
}

int32_t FindNext_GCodeEditor(GCodeEditorState& st, GCodeSearch& s) {
  if (!s.row || !s.field || ListIndexOf(st.rows, s.row) < 0 || ListIndexOf(s.row->fields, s.field) < 0) return -1;
  s.length = std::min<uint32_t>(s.length, GCODE_SEARCH_MAX);
  GCodeLine* r = s.row;
  // Resumes with the field after the last hit, not within the same one.
  GCodeField* f = s.field->next;
  for (;;) {
    for (; f; f = f->next)
      if (const int32_t p = FindInField(f, s); p >= 0) return SelectFound(st, s, r, f, p);
    r = r->next;
    if (!r) break;
    f = r->fields;
  }
  // One call does not wrap round: the record goes back to the first field and -1 reports the end.
  s.row = st.rows;
  s.field = st.rows ? st.rows->fields : nullptr;
  return -1;
}

// ---- measuring ------------------------------------------------------------------------------

int32_t GCodeTextWidth(const char16_t* text, int32_t n, uint32_t font) {
  if (!text || n <= 0) return 0;
  // Laid out as MeasureTextWidth is given it: the character count first, then the characters.
  // Longer text is cut to fit the array.
  uint16_t counted[1 + GCODE_MAX_CAPACITY + 1];
  n = std::min<int32_t>(n, GCODE_MAX_CAPACITY + 1);
  counted[0] = uint16_t(n);
  for (int32_t i = 0; i < n; ++i) counted[1 + i] = text[i];
  return MeasureTextWidth(counted, font);
}

// Yields one less than the measured width, so an empty prefix gives -1, the same as a missing
// field. A position past the end measures the whole field.
int32_t GCodePrefixWidth(const GCodeField* field, int32_t n, uint32_t font) {
  if (!field) return -1;
  return GCodeTextWidth(field->text, std::min<int32_t>(n, field->length), font) - 1;
}
