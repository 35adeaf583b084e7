// The editor's touch, view scrolling, scroll-bar commands and key input.
#include <algorithm>
#include <cstdlib>

#include "engine/core/engine_state.h"
#include "engine/core/scr_records.h"
#include "engine/objects/scroll_bar.h"
#include "engine/special/gcode/gcode_input.h"
#include "engine/special/gcode/gcode_object.h"
#include "engine/special/gcode/gcode_undo.h"
#include "engine/special/gcode/gcode_view.h"

namespace {

constexpr int32_t kTouchMissed = 16;
constexpr int32_t kThumbNear = 10;
constexpr uint32_t kBarDrawFlags = 0x1100F;
constexpr uint16_t kKeyboardWindow = 8049, kWindowKindTitled = 4097;
constexpr int32_t kKeyboardMargin = 5, kKeyboardTitle = 23;

int32_t ColX(const GCodeEditorCfg& c, int column) { return GcU16(c.Column(column), gcfg::kColX); }
int32_t ColWidth(const GCodeEditorCfg& c, int column) { return GcU16(c.Column(column), gcfg::kColWidth); }
int FirstScrollable(const GCodeEditorCfg& c) { return c.FixedColumns() + 1; }
int LastColumn(const GCodeEditorCfg& c) { return c.ColumnCount() - 1; }
// The x distance of a column from the first scrollable one: the horizontal position it stands for.
int32_t ColShift(const GCodeEditorCfg& c, int column) {
  const int f = FirstScrollable(c);
  if (f >= c.ColumnCount() || column < f) return 0;
  return ColX(c, std::min(column, LastColumn(c))) - ColX(c, f);
}
bool CaretColumnFixed(const GCodeEditorCfg& c, const GCodeEditorState& st) { return st.curColumn < FirstScrollable(c); }

// The horizontal page: the text area right of the first scrollable column's header.
int32_t HPage(const GCodeEditorCfg& c) {
  const int f = FirstScrollable(c);
  const int32_t left = f < c.ColumnCount() ? GcI32(c.Column(f), gcfg::kColHeader) : c.Text(0);
  return c.Text(2) - left;
}

// A new first scrolled column: the slots laid out again, the caret moved with the columns unless
// its column is fixed.
void SetFirstScrolled(const GCodeEditorCfg& c, GCodeEditorState& st, int column) {
  const int32_t before = ColShift(c, st.firstScrolledColumn);
  st.firstScrolledColumn = column;
  LayoutGCodeColumns(c.data(), st);
  const int32_t after = ColShift(c, st.firstScrolledColumn);
  st.hPos = after;
  if (!CaretColumnFixed(c, st)) st.caretX -= after - before;
}

void DrawBar(const uint8_t* barCfg, uint8_t* barState) {
  if (barCfg && barState) Draw_ScrollBar(barCfg, barState, kBarDrawFlags);
}

// An empty row at the end that leaves the cursor where it is.
void AppendRowKeepCursor(const uint8_t* cfg, GCodeEditorState& st) {
  GCodeLine* row = st.curRow;
  const int32_t index = st.curRowIndex;
  if (AppendEmptyGCodeLine(cfg, st)) {
    st.curRow = row;
    st.curRowIndex = index;
  }
}

void PlaceCaretRow(const uint8_t* cfg, GCodeEditorState& st) { PlaceCaret_GCodeEditor(cfg, st, 0); }

bool VerticalView(const GCodeEditorCfg& c, GCodeEditorState& st, int32_t command) {
  const uint8_t* cfg = c.data();
  const int32_t h = c.RowHeight(), rows = st.visibleRows, count = st.rowCount;
  const int32_t page = rows * h, total = count * h, top = st.topIndex;
  switch (command) {
    case 0:
      if (top == 0) return false;
      SetTopRow_GCodeEditor(st, 0);
      st.vPos = 0;
      return true;
    case 1: {
      if (top <= 0) return false;
      int32_t n = top - 1, sum = 0;
      while (n >= 0 && sum + h <= page) {
        sum += h;
        --n;
      }
      SetTopRow_GCodeEditor(st, std::max(n + 1, 0));
      st.vPos = std::max(st.vPos - page, 0);
      PlaceCaretRow(cfg, st);
      return true;
    }
    case 2:
      if (st.vPos == 0 || top == 0) return false;
      SetTopRow_GCodeEditor(st, top - 1);
      st.vPos = h * st.topIndex;
      PlaceCaretRow(cfg, st);
      return true;
    case 3:
      // At the end of the text the view does not stop: an empty row comes in at the bottom.
      if (st.vPos >= total - page) AppendRowKeepCursor(cfg, st);
      SetTopRow_GCodeEditor(st, top + 1);
      st.vPos = h * st.topIndex;
      return true;
    case 4:
      if (count - top <= rows) return false;
      if (count - top >= 2 * rows) {
        SetTopRow_GCodeEditor(st, top + rows);
        st.vPos += page;
      } else {
        SetTopRow_GCodeEditor(st, count - rows);
        st.vPos = total - page;
      }
      PlaceCaretRow(cfg, st);
      return true;
    case 5:
      if (rows + top >= count) return false;
      SetTopRow_GCodeEditor(st, count - rows);
      st.vPos = h * st.topIndex;
      return true;
    default: return false;
  }
}

bool HorizontalView(const GCodeEditorCfg& c, GCodeEditorState& st, int32_t command) {
  const int first = FirstScrollable(c), last = LastColumn(c), cur = st.firstScrolledColumn;
  if (first > last) return false;
  const int32_t page = HPage(c);
  switch (command) {
    case 20:
      SetFirstScrolled(c, st, c.StartColumn());
      st.hPos = 0;
      return true;
    case 21: {
      int k = cur;
      while (k - 1 >= first && ColX(c, cur) - ColX(c, k - 1) <= page) --k;
      if (k == cur) return false;
      SetFirstScrolled(c, st, k);
      return true;
    }
    case 22:
      if (st.hPos == 0 || cur == c.StartColumn() || cur <= first) return false;
      SetFirstScrolled(c, st, cur - 1);
      return true;
    case 23: {
      // The widths as the configuration gives them: a view without a bar scrolls too.
      const int32_t total = ColX(c, last) + ColWidth(c, last) - ColX(c, first);
      if (st.hPos >= total - page || cur >= last) return false;
      SetFirstScrolled(c, st, cur + 1);
      return true;
    }
    case 24: {
      int k = cur;
      int32_t sum = 0;
      while (k <= last && sum + ColWidth(c, k) <= page) sum += ColWidth(c, k++);
      if (k > last) return false;  // everything right of here already shows
      int32_t rest = 0;
      for (int j = k + 1; j <= last; ++j) rest += ColWidth(c, j);
      if (rest < page && k < last) ++k;
      else if (st.slotCount && st.slots[st.slotCount - 1].cell[2] <= c.Text(2) && k < last) ++k;
      if (k == cur) return false;
      SetFirstScrolled(c, st, k);
      return true;
    }
    default: return false;
  }
}

void SetHBar(GCodeEditorState& st) {
  if (!st.hBarCfg) return;
  SetScrollBarPos(st.hBarCfg, st.hBarState, std::clamp(st.hPos, 0, std::max(st.hTotal - st.hPage, 0)));
  CalcScrollThumb(st.hBarCfg, st.hBarState);
}

// The caret's pixel position kept on a row change, from the field of the same column in the
// previous row.
void KeepCaretX(const uint8_t* cfg, GCodeEditorState& st, const GCodeField* previous) {
  const int32_t width = previous ? GCodePrefixWidth(previous, st.caretPos, st.fontId) : 0;
  if (!st.curRow) {
    AppendEmptyGCodeLine(cfg, st);
    SyncVBar_GCodeEditor(cfg, st);
    st.caretPos = 0;
  } else {
    const GCodeField* f = CurrentGCodeField(st);
    int32_t n = 0, sum = 0;
    while (f && f->text && n < f->length) {
      sum += GCodeTextWidth(f->text + n, 1, st.fontId) - 1;
      if (sum >= width) break;
      ++n;
    }
    st.caretPos = n;
  }
  PlaceCaret_GCodeEditor(cfg, st, 0);
}

// The cursor to another row, the column's field current, the caret at the same x.
void ChangeRow(const uint8_t* cfg, GCodeEditorState& st, int32_t index) {
  const GCodeField* previous = CurrentGCodeField(st);
  const int32_t column = st.curColumn;
  const int32_t was = st.curColumn;
  SetCurrentRow_GCodeEditor(cfg, st, std::clamp(index, 0, std::max(st.rowCount - 1, 0)));
  if (st.curRow) st.curRow->curField = ListNth(st.curRow->fields, column - 1);
  st.prevColumn = was;
  KeepCaretX(cfg, st, previous);
  if (st.curRow) st.curRow->curField = ListNth(st.curRow->fields, column - 1);
}

void RowUp(const uint8_t* cfg, GCodeEditorState& st) {
  if (st.curRowIndex <= 0) return;
  if (st.curRowIndex <= st.topIndex) ScrollView_GCodeEditor(st, cfg, 2);
  ChangeRow(cfg, st, st.curRowIndex - 1);
}

void RowDown(const uint8_t* cfg, GCodeEditorState& st) {
  const int32_t lastVisible = st.topIndex + st.visibleRows - 1;
  if (st.curRowIndex < lastVisible) {
    if (st.curRowIndex + 1 == st.rowCount) AppendRowKeepCursor(cfg, st);
  } else {
    ScrollView_GCodeEditor(st, cfg, 3);
  }
  if (st.curRowIndex + 1 >= st.rowCount) return;  // the pool was short
  ChangeRow(cfg, st, st.curRowIndex + 1);
}

void InsertRow(const uint8_t* cfg, GCodeEditorState& st) {
  st.prevInputMode = st.inputMode;
  st.inputMode = GCODE_MODE_EDIT;
  PushGCodeUndo(st, uint32_t(st.curRowIndex), uint16_t(st.curColumn), 0, 0, GCODE_UNDO_ROW_INSERTED);
  st.caretPos = 0;
  const bool wasTop = st.curRow && st.curRow == st.topRow;
  const int32_t index = st.curRowIndex, column = st.curColumn;
  if (!NewGCodeLine(cfg, st, 1)) return;
  if (wasTop) st.topRow = ListNth(st.rows, st.topIndex);
  SyncVBar_GCodeEditor(cfg, st);
  st.curRow = ListNth(st.rows, index);
  st.curRowIndex = index;
  SetCurrentColumn_GCodeEditor(cfg, st, column);
  PlaceCaret_GCodeEditor(cfg, st, 0);
  st.modified = 1;
}

void DeleteRow(const uint8_t* cfg, GCodeEditorState& st) {
  if (!st.curRow) return;
  st.prevInputMode = st.inputMode;
  st.inputMode = GCODE_MODE_EDIT;
  PushGCodeUndo(st, uint32_t(st.curRowIndex), uint16_t(st.curColumn), 0, 0, GCODE_UNDO_ROW_DELETED);
  const int32_t column = st.curColumn;
  RemoveGCodeLine(st, st.curRow);
  if (!st.rows) AppendRowKeepCursor(cfg, st);
  if (st.curRowIndex >= st.rowCount) st.curRowIndex = st.rowCount - 1;
  st.topRow = ListNth(st.rows, std::min(st.topIndex, std::max(st.rowCount - 1, 0)));
  st.lastRow = ListNth(st.rows, st.rowCount - 1);
  st.curRow = ListNth(st.rows, st.curRowIndex);
  SetCurrentColumn_GCodeEditor(cfg, st, column);
  if (st.curRowIndex < st.topIndex) SetTopRow_GCodeEditor(st, std::max(st.topIndex - st.visibleRows, 0));
  const GCodeField* f = CurrentGCodeField(st);
  st.caretPos = f ? f->length : 0;
  SyncVBar_GCodeEditor(cfg, st);
  PlaceCaret_GCodeEditor(cfg, st, 0);
  st.modified = 1;
}

// The editor's rows on the screen as the panel draws them: the screen origin added.
bool CellHit(const GCodeEditorCfg& c, const GCodeEditorState& st, int32_t x, int32_t y, int* row, int* slot) {
  const int first = c.ShowLineNumbers() ? 1 : 0;
  const int32_t h = c.RowHeight();
  const ScrRec* r = st.screen;
  const int32_t ox = r ? r->client.left : 0, oy = r ? r->client.top : 0;
  for (int k = first; k < st.slotCount && k < GCODE_MAX_SLOTS; ++k) {
    const GCodeColumnSlot& s = st.slots[k];
    for (int i = 0; i < st.visibleRows; ++i) {
      const int32_t top = s.cell[1] + i * h + oy;
      if (x > s.cell[0] + ox && x < s.cell[2] + ox && y > top && y < top + h) {
        *row = i;
        *slot = k;
        return true;
      }
    }
  }
  return false;
}

}  // namespace

void SyncVBar_GCodeEditor(const uint8_t* cfg, GCodeEditorState& st) {
  if (!st.vBarCfg) return;
  const int32_t h = GcU16(cfg, gcfg::kRowHeight);
  st.vTotal = h * st.rowCount;
  SetScrollCount(st.vBarCfg, st.vBarState, st.vTotal);
  const int32_t range = GetScrollBarCount(st.vBarCfg, st.vBarState);
  SetScrollBarPos(st.vBarCfg, st.vBarState, std::min(h * st.topIndex, std::max(range - 1, 0)));
  CalcScrollThumb(st.vBarCfg, st.vBarState);
}

void SetTopRow_GCodeEditor(GCodeEditorState& st, int32_t index) {
  const int32_t was = st.topIndex;
  index = std::clamp(index, 0, std::max(st.rowCount - 1, 0));
  st.topIndex = index;
  if (index == 0 || index == was || !st.topRow) {
    st.topRow = ListNth(st.rows, index);
    return;
  }
  GCodeLine* r = st.topRow;
  for (int32_t d = index - was; r && d > 0; --d) r = r->next;
  for (int32_t d = was - index; r && d > 0; --d) r = r->prev;
  st.topRow = r ? r : ListNth(st.rows, index);
}

int32_t ScrollView_GCodeEditor(GCodeEditorState& st, const uint8_t* cfg, int32_t command) {
  const GCodeEditorCfg c(cfg);
  const int32_t firstWas = st.firstScrolledColumn, topWas = st.topIndex;
  if (st.rowCount == 0) return command >= 1 && command <= 4 ? 0 : firstWas;
  if (command <= 5) {
    if (VerticalView(c, st, command)) {
      SyncVBar_GCodeEditor(cfg, st);
      DrawBar(st.vBarCfg, st.vBarState);
      st.repaint |= GCODE_REPAINT_ALL;
    }
  } else if (command >= 20 && command <= 24) {
    if (HorizontalView(c, st, command)) {
      SetHBar(st);
      DrawBar(st.hBarCfg, st.hBarState);
      st.repaint |= GCODE_REPAINT_COLUMNS;
    }
  } else if (command == 32 || command == 33) {
    SetHBar(st);
    SyncVBar_GCodeEditor(cfg, st);
  }
  if (command >= 1 && command <= 4) return st.topIndex - topWas;
  return firstWas;
}

void Scroll_GCodeEditor(int32_t word, const uint8_t* cfg, uint8_t* state, int32_t position) {
  const GCodeEditorCfg c(cfg);
  GCodeEditorState& st = *GCodeSt(state);
  const int32_t code = word & 0xFF, h = c.RowHeight();
  bool moved = false;
  const int32_t top = st.topIndex, first = st.firstScrolledColumn;
  switch (code) {
    case 1: case 2: case 4: case 21: case 22: case 23: case 24: ScrollView_GCodeEditor(st, cfg, code); break;
    case 3:
      // A bar never makes rows.
      if (st.topIndex + st.visibleRows < st.rowCount) {
        ScrollView_GCodeEditor(st, cfg, 3);
        PlaceCaret_GCodeEditor(cfg, st, 0);
      }
      break;
    case 10: {
      if (position == st.vPos || h == 0) break;
      const int step = position > st.vPos ? 1 : -1;
      for (int32_t r = top + step; step > 0 ? r <= st.rowCount - 2 : r >= 0; r += step) {
        if (std::abs(r * h - position) <= kThumbNear) {
          SetTopRow_GCodeEditor(st, r);
          st.vPos = r * h;
          SyncVBar_GCodeEditor(cfg, st);
          PlaceCaret_GCodeEditor(cfg, st, 0);
          st.repaint |= GCODE_REPAINT_ALL;
          break;
        }
      }
      break;
    }
    case 11: {
      const int f = FirstScrollable(c), last = LastColumn(c);
      if (f > last || position == st.hPos) break;
      int found = -1;
      if (position < st.hPos) {
        for (int k = first - 1; k >= 1 && k >= f; --k)
          if (std::abs(ColShift(c, k) - position) <= kThumbNear) {
            found = k;
            break;
          }
      } else {
        for (int k = first + 1; k <= last; ++k)
          if (std::abs(ColShift(c, k) - position) <= kThumbNear) {
            found = k;
            break;
          }
        if (found < 0) {
          int32_t rest = 0;
          for (int k = first + 1; k <= last; ++k) rest += ColWidth(c, k);
          if (rest < HPage(c) && first < last) found = first + 1;
        }
      }
      if (found < 0) break;
      SetFirstScrolled(c, st, found);
      SetHBar(st);
      st.repaint |= GCODE_REPAINT_COLUMNS;
      break;
    }
    case 32: case 33: ScrollView_GCodeEditor(st, cfg, code); break;
    default: break;
  }
  moved = st.topIndex != top || st.firstScrolledColumn != first;
  if (!moved) return;
  if (word & 0x8000) DrawBar(st.vBarCfg, st.vBarState);
  if (word & 0x4000) DrawBar(st.hBarCfg, st.hBarState);
  Draw_GCodeEditor(cfg, state, 8);
}

int32_t TouchDown_GCodeEditor(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const GCodeEditorCfg c(cfg);
  GCodeEditorState& st = *GCodeSt(state);
  if (st.visibleRows <= 0) return kTouchMissed;
  int row = 0, slot = 0;
  if (!CellHit(c, st, x, y, &row, &slot)) return kTouchMissed;
  st.prevRowIndex = st.curRowIndex;
  st.prevColumn = st.curColumn;
  const int32_t index = st.topIndex + row;
  if (index >= st.rowCount) return kTouchMissed;
  SetCurrentRow_GCodeEditor(cfg, st, index);
  const GCodeColumnSlot& s = st.slots[slot];
  SetCurrentColumn_GCodeEditor(cfg, st, s.column);
  const GCodeField* f = CurrentGCodeField(st);
  const int32_t d = x - (s.cell[0] + (st.screen ? st.screen->client.left : 0));
  const int32_t length = f ? f->length : 0;
  int32_t n = 0;
  while (n < length && GCodePrefixWidth(f, n, st.fontId) + 3 < d) ++n;
  st.caretPos = n;
  PlaceCaret_GCodeEditor(cfg, st, 0);
  st.inputMode = GCODE_MODE_EDIT;
  st.repaint |= GCODE_REPAINT_CURSOR;
  return 0;
}

void ShowCursor_GCodeEditor(const uint8_t* cfg, uint8_t* state) {
  const GCodeEditorCfg c(cfg);
  GCodeEditorState& st = *GCodeSt(state);
  const int32_t topWas = st.topIndex, firstWas = st.firstScrolledColumn;
  if (st.curRowIndex < st.topIndex) {
    SetTopRow_GCodeEditor(st, st.curRowIndex);
  } else if (st.visibleRows > 0 && st.curRowIndex >= st.topIndex + st.visibleRows) {
    SetTopRow_GCodeEditor(st, st.curRowIndex - st.visibleRows + 2);
  }
  st.vPos = c.RowHeight() * st.topIndex;
  if (!CaretColumnFixed(c, st)) {
    if (st.curColumn < st.firstScrolledColumn) {
      SetFirstScrolled(c, st, st.curColumn);
    } else {
      const int last = LastColumn(c);
      for (int guard = 0; GCodeSlotOfColumn(st, st.curColumn) < 0 && st.firstScrolledColumn < last &&
                          guard <= last;
           ++guard)
        SetFirstScrolled(c, st, std::max(st.firstScrolledColumn + 1, FirstScrollable(c)));
    }
  }
  if (st.topIndex != topWas) {
    SyncVBar_GCodeEditor(cfg, st);
    DrawBar(st.vBarCfg, st.vBarState);
  }
  if (st.firstScrolledColumn != firstWas) {
    SetHBar(st);
    DrawBar(st.hBarCfg, st.hBarState);
  }
  PlaceCaret_GCodeEditor(cfg, st, 0);
  st.repaint = GCODE_REPAINT_ALL;
}

void KeepCaretAboveKeyboard_GCodeEditor(const uint8_t* cfg, uint8_t* state) {
  GCodeEditorState& st = *GCodeSt(state);
  const ScrRec* w = FindOpenScr(kKeyboardWindow);
  if (!w) return;
  PanelRect r = w->outer;
  r.left -= kKeyboardMargin, r.top -= kKeyboardMargin, r.right += kKeyboardMargin, r.bottom += kKeyboardMargin;
  if (w->config && GcU16(w->config, 0) == kWindowKindTitled) r.top -= kKeyboardTitle;
  const int32_t ox = st.screen ? st.screen->client.left : 0, oy = st.screen ? st.screen->client.top : 0;
  for (int guard = 0; guard <= st.rowCount + 1 && st.topIndex != st.curRowIndex; ++guard) {
    const int32_t x = st.caretX + ox, y = st.caretBottom + oy;
    if (!(x > r.left && x < r.right && y > r.top && y < r.bottom)) break;
    ScrollView_GCodeEditor(st, cfg, 3);
    PlaceCaret_GCodeEditor(cfg, st, 0);
  }
}

int32_t GCodeEditor_OnKey(const uint8_t* cfg, uint8_t* state, int32_t, int32_t, uint16_t key) {
  const GCodeEditorCfg c(cfg);
  GCodeEditorState& st = *GCodeSt(state);
  if (!(key & 0x8000)) {
    if (key < 20 || key > 126) return 0;
    st.prevInputMode = st.inputMode;
    st.inputMode = GCODE_MODE_EDIT;
    if (InsertGCodeChar(cfg, st, char16_t(key))) {
      CaretRight_GCodeEditor(st, cfg);
      PushGCodeUndo(st, uint32_t(st.curRowIndex), uint16_t(st.curColumn), uint16_t(st.caretPos), char16_t(key),
                    GCODE_UNDO_TYPED);
      st.modified = 1;
      st.repaint |= GCODE_REPAINT_CURSOR;
    }
    return 0;
  }
  const uint16_t code = key & 0x7FFF;
  GCodeField* f = CurrentGCodeField(st);
  switch (code) {
    case GCE_KEY_CLEAR:
      if (!f) break;
      PushGCodeUndo(st, uint32_t(st.curRowIndex), uint16_t(st.curColumn), 0, 0, GCODE_UNDO_FIELD_CLEARED);
      ClearField_GCodeEditor(st, cfg);
      st.caretPos = 0;
      PlaceCaret_GCodeEditor(cfg, st, 0);
      st.modified = 1;
      break;
    case GCE_KEY_BACKSPACE:
      if (!f || !f->text || st.caretPos <= 0) break;
      PushGCodeUndo(st, uint32_t(st.curRowIndex), uint16_t(st.curColumn), uint16_t(st.caretPos),
                    f->text[std::min<int32_t>(st.caretPos, f->length) - 1], GCODE_UNDO_BACKSPACE);
      Backspace_GCodeEditor(st, cfg);
      st.modified = 1;
      break;
    case GCE_KEY_DELETE:
      if (!f || !f->text || st.caretPos >= f->length) break;
      PushGCodeUndo(st, uint32_t(st.curRowIndex), uint16_t(st.curColumn), uint16_t(st.caretPos),
                    f->text[st.caretPos], GCODE_UNDO_DELETE);
      DeleteChar_GCodeEditor(st, cfg);
      st.modified = 1;
      break;
    case GCE_KEY_LEFT: CaretLeft_GCodeEditor(st, cfg); KeepCaretAboveKeyboard_GCodeEditor(cfg, state); break;
    case GCE_KEY_RIGHT: CaretRight_GCodeEditor(st, cfg); KeepCaretAboveKeyboard_GCodeEditor(cfg, state); break;
    case GCE_KEY_UP: RowUp(cfg, st); KeepCaretAboveKeyboard_GCodeEditor(cfg, state); break;
    case GCE_KEY_DOWN: RowDown(cfg, st); KeepCaretAboveKeyboard_GCodeEditor(cfg, state); break;
    case GCE_KEY_HOME:
      CaretFirstColumn_GCodeEditor(st, cfg);
      KeepCaretAboveKeyboard_GCodeEditor(cfg, state);
      break;
    case GCE_KEY_END:
      CaretLastColumn_GCodeEditor(st, cfg);
      KeepCaretAboveKeyboard_GCodeEditor(cfg, state);
      break;
    case GCE_KEY_PAGE_UP: {
      const int32_t moved = ScrollView_GCodeEditor(st, cfg, 1);
      ChangeRow(cfg, st, st.curRowIndex + moved);
      break;
    }
    case GCE_KEY_PAGE_DOWN: {
      const int32_t moved = ScrollView_GCodeEditor(st, cfg, 4);
      ChangeRow(cfg, st, std::min(st.curRowIndex + moved, st.rowCount - 1));
      break;
    }
    case GCE_KEY_FIRST_ROW:
      ChangeRow(cfg, st, 0);
      ScrollView_GCodeEditor(st, cfg, 0);
      PlaceCaret_GCodeEditor(cfg, st, 0);
      break;
    case GCE_KEY_LAST_ROW:
      ChangeRow(cfg, st, st.rowCount - 1);
      ScrollView_GCodeEditor(st, cfg, 5);
      PlaceCaret_GCodeEditor(cfg, st, 0);
      break;
    case GCE_KEY_REDO: {
      st.prevInputMode = st.inputMode;  // an undo after this stays where the redo left the cursor
      st.inputMode = GCODE_MODE_REDO;
      Redo_GCodeEditor(st, cfg);
      const GCodeField* g = CurrentGCodeField(st);
      st.caretPos = g ? g->length : 0;
      PlaceCaret_GCodeEditor(cfg, st, 0);
      break;
    }
    case GCE_KEY_UNDO:
      st.prevInputMode = st.inputMode;  // only the first undo after an edit starts from the newest
      st.inputMode = GCODE_MODE_UNDO;
      Undo_GCodeEditor(st, cfg);
      break;
    case GCE_KEY_INSERT_ROW: InsertRow(cfg, st); break;
    case GCE_KEY_DELETE_ROW: DeleteRow(cfg, st); break;
    default: return 0;
  }
  if (code == GCE_KEY_CLEAR || code == GCE_KEY_BACKSPACE || code == GCE_KEY_DELETE)
    st.repaint |= GCODE_REPAINT_CURSOR;
  else
    st.repaint = GCODE_REPAINT_ALL;
  return 0;
}
