// The edit history: records of edits with the character or a pool copy of what was removed.
#include "engine/special/gcode/gcode_undo.h"

#include <cstring>

#include "engine/special/gcode/gcode_config.h"
#include "engine/special/gcode/gcode_view.h"

GCodeUndoLog GCodeUndo;

namespace {

void FreeFieldList(GCodeField* f) {
  while (f) {
    GCodeField* next = f->next;
    GCodeFree(f->text);
    GCodeFree(f);
    f = next;
  }
}

void FreeRecData(GCodeUndoRec& r) {
  if (r.kind == GCODE_UNDO_ROW_DELETED) FreeFieldList(reinterpret_cast<GCodeField*>(r.data));
  else if (r.kind == GCODE_UNDO_FIELD_CLEARED) GCodeFree(reinterpret_cast<void*>(r.data));
  r.data = 0;
}

// A copy of a field list: each field with its capacity, length and a copy of its buffer.
GCodeField* CopyFieldList(const GCodeField* src) {
  GCodeField* head = nullptr;
  GCodeField* last = nullptr;
  for (; src; src = src->next) {
    auto* f = static_cast<GCodeField*>(GCodeAlloc(sizeof(GCodeField)));
    if (!f) break;
    ListAppend(&head, &last, f);
    if (src->text && src->capacity) {
      f->text = static_cast<char16_t*>(GCodeAlloc(src->capacity * sizeof(char16_t)));
      if (!f->text) break;
      std::memcpy(f->text, src->text, src->capacity * sizeof(char16_t));
      f->capacity = src->capacity;
      f->length = src->length;
    }
  }
  if (src) {  // the pool ran short: no half copy
    FreeFieldList(head);
    return nullptr;
  }
  return head;
}

char* CopyFieldText(const GCodeField* f) {
  auto* t = static_cast<char*>(GCodeAlloc(size_t(f->length) + 1));
  if (t)
    for (uint16_t i = 0; i < f->length; ++i) t[i] = char(f->text[i] & 0xFF);
  return t;
}

void DropFrom(uint32_t first) {
  for (uint32_t i = first; i < GCodeUndo.count; ++i) FreeRecData(GCodeUndo.recs[i]);
  GCodeUndo.count = first;
}

void TypeChar(GCodeEditorState& st, const uint8_t* cfg, char16_t c) { InsertGCodeChar(cfg, st, c); }

// The record's row becomes current, and for field edits its column and field.
GCodeField* EnterRecord(GCodeEditorState& st, const uint8_t* cfg, const GCodeUndoRec& r, bool column) {
  SetCurrentRow_GCodeEditor(cfg, st, int32_t(r.row));
  if (column) SetCurrentColumn_GCodeEditor(cfg, st, r.column);
  return CurrentGCodeField(st);
}

void MoveTo(GCodeEditorState& st, const uint8_t* cfg, GCodeField* f, int32_t pos) {
  if (st.curRow && f) MoveCursorTo_GCodeEditor(st, cfg, st.curRow, f, pos);
}

// Typing undone and backspace redone: the character before the recorded position goes.
void BackspaceAt(GCodeEditorState& st, const uint8_t* cfg, const GCodeUndoRec& r) {
  GCodeField* f = EnterRecord(st, cfg, r, true);
  MoveTo(st, cfg, f, r.position);
  if (f && st.caretPos == r.position) Backspace_GCodeEditor(st, cfg);
}

// Backspace undone and typing redone: the character comes back before the recorded position.
void RetypeBefore(GCodeEditorState& st, const uint8_t* cfg, const GCodeUndoRec& r, char16_t c) {
  GCodeField* f = EnterRecord(st, cfg, r, true);
  if (!f || r.position == 0) return;
  MoveTo(st, cfg, f, r.position - 1);
  if (st.caretPos != r.position - 1) return;
  TypeChar(st, cfg, c);
  MoveTo(st, cfg, f, r.position);
}

void InsertRowAtCursor(GCodeEditorState& st, GCodeLine* row) {
  if (GCodeLine* at = ListNth(st.rows, st.curRowIndex)) ListInsertBefore(&st.rows, at, row);
  else ListAppend(&st.rows, &st.lastRow, row);
  CountGCodeLines(st);
  st.curRow = row;
  st.curRowIndex = ListIndexOf(st.rows, row);
  st.topRow = ListNth(st.rows, st.topIndex);
}

void Reverse(GCodeEditorState& st, const uint8_t* cfg, const GCodeUndoRec& r) {
  const char16_t c = char16_t(r.data & 0xFF);
  switch (r.kind) {
    case GCODE_UNDO_TYPED: BackspaceAt(st, cfg, r); break;
    case GCODE_UNDO_BACKSPACE: RetypeBefore(st, cfg, r, c); break;
    case GCODE_UNDO_DELETE: {
      GCodeField* f = EnterRecord(st, cfg, r, true);
      MoveTo(st, cfg, f, r.position);
      if (f && st.caretPos == r.position) TypeChar(st, cfg, c);
      break;
    }
    case GCODE_UNDO_ROW_DELETED: {
      SetCurrentRow_GCodeEditor(cfg, st, int32_t(r.row));
      auto* row = static_cast<GCodeLine*>(GCodeAlloc(sizeof(GCodeLine)));
      if (!row) break;
      row->fields = CopyFieldList(reinterpret_cast<const GCodeField*>(r.data));
      if (!row->fields) {
        GCodeFree(row);
        break;
      }
      InsertRowAtCursor(st, row);
      SetCurrentColumn_GCodeEditor(cfg, st, r.column);
      SyncVBar_GCodeEditor(cfg, st);
      MoveTo(st, cfg, CurrentGCodeField(st), r.position);
      break;
    }
    case GCODE_UNDO_FIELD_CLEARED: {
      GCodeField* f = EnterRecord(st, cfg, r, true);
      const char* saved = reinterpret_cast<const char*>(r.data);
      if (!f || !saved) break;
      MoveTo(st, cfg, f, 0);  // the cleared field: typing starts at its beginning
      for (const char* p = saved; *p; ++p)
        if (InsertGCodeChar(cfg, st, char16_t(uint8_t(*p)))) CaretRight_GCodeEditor(st, cfg);
      SetCurrentColumn_GCodeEditor(cfg, st, r.column);
      break;
    }
    case GCODE_UNDO_ROW_INSERTED: {
      SetCurrentRow_GCodeEditor(cfg, st, int32_t(r.row));
      RemoveGCodeLine(st, st.curRow);
      st.topRow = ListNth(st.rows, st.topIndex);
      GCodeField* f = EnterRecord(st, cfg, r, true);
      SyncVBar_GCodeEditor(cfg, st);
      MoveTo(st, cfg, f, r.position);
      break;
    }
  }
}

void Apply(GCodeEditorState& st, const uint8_t* cfg, const GCodeUndoRec& r) {
  const char16_t c = char16_t(r.data & 0xFF);
  switch (r.kind) {
    case GCODE_UNDO_TYPED: RetypeBefore(st, cfg, r, c); break;
    case GCODE_UNDO_BACKSPACE: BackspaceAt(st, cfg, r); break;
    case GCODE_UNDO_DELETE: {
      GCodeField* f = EnterRecord(st, cfg, r, true);
      MoveTo(st, cfg, f, r.position);
      if (f && st.caretPos == r.position) DeleteChar_GCodeEditor(st, cfg);
      break;
    }
    case GCODE_UNDO_ROW_DELETED: {
      SetCurrentRow_GCodeEditor(cfg, st, int32_t(r.row));
      const bool wasLast = st.curRow && st.curRow == st.lastRow;
      RemoveGCodeLine(st, st.curRow);
      if (wasLast) st.curRow = st.lastRow;
      if (st.curRow) st.curRowIndex = ListIndexOf(st.rows, st.curRow);
      st.topRow = ListNth(st.rows, st.topIndex);
      break;
    }
    case GCODE_UNDO_FIELD_CLEARED: {
      EnterRecord(st, cfg, r, true);
      ClearField_GCodeEditor(st, cfg);
      ScrollView_GCodeEditor(st, cfg, GCODE_VIEW_START_COLUMN);
      break;
    }
    case GCODE_UNDO_ROW_INSERTED: {
      SetCurrentRow_GCodeEditor(cfg, st, int32_t(r.row));
      GCodeLine* row = MakeGCodeLine(cfg);
      if (!row) break;
      InsertRowAtCursor(st, row);
      SyncVBar_GCodeEditor(cfg, st);
      SetCurrentColumn_GCodeEditor(cfg, st, r.column);
      st.caretPos = 0;
      PlaceCaret_GCodeEditor(cfg, st, 0);
      break;
    }
  }
}

}  // namespace

void EmptyGCodeUndo() {
  DropFrom(0);
  GCodeUndo.cursor = GCodeUndo.applied = 0;
  GCodeUndo.owner = nullptr;
}

void PushGCodeUndo(GCodeEditorState& st, uint32_t row, uint16_t column, uint16_t position, char16_t c,
                   uint8_t kind) {
  if (GCodeUndo.owner != &st) {
    EmptyGCodeUndo();
    GCodeUndo.owner = &st;
  }
  GCodeUndoRec rec{row, column, position, uintptr_t(c & 0xFF), kind};
  if (kind == GCODE_UNDO_ROW_DELETED || kind == GCODE_UNDO_FIELD_CLEARED) {
    GCodeLine* r = ListNth(st.rows, int(row));
    if (!r) return;
    if (kind == GCODE_UNDO_ROW_DELETED) {
      rec.data = reinterpret_cast<uintptr_t>(CopyFieldList(r->fields));
    } else {
      const GCodeField* f = ListNth(r->fields, int(column) - 1);
      if (!f || !f->text || f->length == 0) return;
      rec.data = reinterpret_cast<uintptr_t>(CopyFieldText(f));
    }
    if (!rec.data) return;  // nothing saved, nothing to undo
  } else if (kind < GCODE_UNDO_TYPED || kind > GCODE_UNDO_ROW_INSERTED) {
    return;
  }
  if (kind == GCODE_UNDO_ROW_INSERTED) rec.data = 0;
  // A new edit always follows the cursor: the records that could have been redone no longer
  // fit the rows and are dropped.
  DropFrom(GCodeUndo.cursor);
  GCodeUndo.recs[GCodeUndo.count++] = rec;
  GCodeUndo.cursor = GCodeUndo.count;
  if (GCodeUndo.count >= GCODE_UNDO_RECORDS) {
    constexpr uint32_t half = GCODE_UNDO_RECORDS / 2;
    for (uint32_t i = 0; i < half; ++i) FreeRecData(GCodeUndo.recs[i]);
    std::memmove(GCodeUndo.recs, GCodeUndo.recs + half, half * sizeof(GCodeUndoRec));
    GCodeUndo.count = GCodeUndo.cursor = half;
  }
}

void Undo_GCodeEditor(GCodeEditorState& st, const uint8_t* cfg) {
  if (GCodeUndo.owner != &st) return;
  if (st.prevInputMode == GCODE_MODE_EDIT) GCodeUndo.cursor = GCodeUndo.count;
  if (GCodeUndo.cursor == 0) return;
  GCodeUndo.applied = --GCodeUndo.cursor;
  Reverse(st, cfg, GCodeUndo.recs[GCodeUndo.applied]);
  st.repaint = GCODE_REPAINT_ALL;
  st.modified = 1;
}

void Redo_GCodeEditor(GCodeEditorState& st, const uint8_t* cfg) {
  if (GCodeUndo.owner != &st || GCodeUndo.cursor >= GCodeUndo.count) return;
  GCodeUndo.applied = GCodeUndo.cursor;
  Apply(st, cfg, GCodeUndo.recs[GCodeUndo.cursor++]);
  st.repaint = GCODE_REPAINT_ALL;
  st.modified = 1;
}
