// Edits of the current field under the number rules, and the caret moves between fields.
#include <algorithm>
#include <cstring>

#include "engine/special/gcode/gcode_config.h"
#include "engine/special/gcode/gcode_store.h"
#include "engine/special/gcode/gcode_view.h"

static bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

int ValidateGCodeNumber(const uint8_t* formats, const char16_t* text, int length, int format) {
  if (length <= 0) return -3;
  const uint8_t* fmt = GCodeFormatRec(formats, format);
  const uint16_t flags = GcU16(fmt, gcfg::kFmtFlags);
  const int intDigits = fmt[gcfg::kFmtInteger], fracDigits = fmt[gcfg::kFmtFraction];
  int i = 0;
  const bool negative = (flags & gcfg::kFmtSigned) && text[0] == u'-';
  if (negative) {
    if (length == 1) return 0;
    i = 1;
  }
  const int intStart = i;
  int64_t value = 0;
  while (i < length && i - intStart < intDigits && IsDigit(text[i])) {
    value = std::min<int64_t>(value * 10 + (text[i] - u'0'), INT64_C(1) << 40);
    ++i;
  }
  if (i == intStart) return -3;
  if (length - i > intDigits) return -4;
  bool fractionNonZero = false;
  if (fracDigits > 0 && i < length && text[i] == u'.') {
    ++i;
    if (length - i > fracDigits) return -4;
    for (; i < length && IsDigit(text[i]); ++i) fractionNonZero |= text[i] != u'0';
  }
  if (i != length) return -3;
  if (flags & gcfg::kFmtRanged) {
    if (negative) value = -value;
    if (fractionNonZero) value += value < 0 ? -1 : 1;  // an integer part of 0 moves upward
    if (value < GcI32(fmt, gcfg::kFmtSmallest) || value > GcI32(fmt, gcfg::kFmtLargest)) return -4;
  }
  return 0;
}

int InsertGCodeChar(const uint8_t* cfg, GCodeEditorState& st, char16_t c) {
  GCodeField* f = CurrentGCodeField(st);
  const int format = GCodeColumnFormat(cfg, st.curColumn);
  if (!f || format < 0) return 0;
  const uint8_t* formats = GCodeFormats(cfg);
  if (!f->text) {
    const uint16_t cap = GCodeColumnCapacity(cfg, st.curColumn);
    if (cap == 0) return 0;
    st.caretPos = 0;
    f->text = static_cast<char16_t*>(GCodeAlloc(cap * sizeof(char16_t)));
    if (!f->text) return 0;
    f->capacity = cap;
    f->text[0] = c;
    f->length = 1;
    if (ValidateGCodeNumber(formats, f->text, 1, format) != 0) {
      f->length = 0;
      f->text[0] = 0;
      return 0;
    }
    return 1;
  }
  if (f->length >= f->capacity) return 0;
  char16_t saved[GCODE_MAX_CAPACITY];
  const uint16_t savedLength = f->length;
  std::copy_n(f->text, f->length, saved);
  const int pos = std::clamp<int>(st.caretPos, 0, f->length);
  std::copy_backward(f->text + pos, f->text + f->length, f->text + f->length + 1);
  f->text[pos] = c;
  ++f->length;
  if (ValidateGCodeNumber(formats, f->text, f->length, format) != 0) {
    std::copy_n(saved, savedLength, f->text);
    f->text[savedLength] = 0;
    f->length = savedLength;
    return 0;
  }
  return 1;
}

// The cursor to another column of the current row, with the caret at `caret` (-1: the end).
static void GoToColumn(const uint8_t* cfg, GCodeEditorState& st, int32_t column, int32_t caret, int32_t extra) {
  SetCurrentColumn_GCodeEditor(cfg, st, column);
  const GCodeField* f = CurrentGCodeField(st);
  st.caretPos = caret >= 0 ? caret : (f ? f->length : 0);
  PlaceCaret_GCodeEditor(cfg, st, extra);
}

void CaretRight_GCodeEditor(GCodeEditorState& st, const uint8_t* cfg) {
  const GCodeField* f = CurrentGCodeField(st);
  if (f && st.caretPos < f->length) {
    ++st.caretPos;
    PlaceCaret_GCodeEditor(cfg, st, 0);  // measured from the field's start, as a touch puts it
    return;
  }
  if (st.curColumn >= GCodeDataColumns(cfg)) return;
  int k = GCodeSlotOfColumn(st, st.curColumn);
  if (k < 0 || k + 1 >= st.slotCount) {
    ScrollView_GCodeEditor(st, cfg, GCODE_VIEW_COLUMN_RIGHT);
    k = st.slotCount - 1;
  } else {
    ++k;
  }
  if (k < 0 || st.slots[k].column == st.curColumn) return;  // the view could not move
  GoToColumn(cfg, st, st.slots[k].column, 0, 2);
}

void CaretLeft_GCodeEditor(GCodeEditorState& st, const uint8_t* cfg) {
  const GCodeField* f = CurrentGCodeField(st);
  if (f && st.caretPos > 0) {
    --st.caretPos;
    PlaceCaret_GCodeEditor(cfg, st, 0);
    return;
  }
  if (st.curColumn <= 1) return;
  const int32_t column = st.curColumn - 1;
  if (GCodeSlotOfColumn(st, column) < 0) ScrollView_GCodeEditor(st, cfg, GCODE_VIEW_COLUMN_LEFT);
  GoToColumn(cfg, st, column, -1, 0);
}

void CaretFirstColumn_GCodeEditor(GCodeEditorState& st, const uint8_t* cfg) {
  if (st.curColumn == 1) return;
  st.firstScrolledColumn = GcU16(cfg, gcfg::kStartColumn);
  st.hPos = 0;
  LayoutGCodeColumns(cfg, st);
  GoToColumn(cfg, st, 1, -1, 0);
}

void CaretLastColumn_GCodeEditor(GCodeEditorState& st, const uint8_t* cfg) {
  const int32_t last = GCodeDataColumns(cfg);
  if (st.curColumn == last || last < 1) return;
  if (GCodeSlotOfColumn(st, last) < 0) {
    // The first scrolled column from which the columns up to the last fill the page.
    const int first = cfg[gcfg::kFixedColumns] + 1;
    const int32_t pageLeft = first < GCodeColumnCount(cfg) ? GcI32(GCodeColumnRec(cfg, first), gcfg::kColHeader) : 0;
    const int32_t page = GcI32(cfg, gcfg::kTextArea + 8) - pageLeft;
    int32_t column = last, sum = 0;
    while (column > first) {
      sum += GcU16(GCodeColumnRec(cfg, column), gcfg::kColWidth);
      if (sum > page) break;
      --column;
    }
    st.firstScrolledColumn = std::max(column == last ? last : column + 1, first);
    LayoutGCodeColumns(cfg, st);
  }
  GoToColumn(cfg, st, last, -1, 0);
}

void Backspace_GCodeEditor(GCodeEditorState& st, const uint8_t* cfg) {
  GCodeField* f = CurrentGCodeField(st);
  if (!f || !f->text || f->length == 0 || st.caretPos <= 0) return;
  const int pos = std::min<int>(st.caretPos, f->length);
  std::copy(f->text + pos, f->text + f->length, f->text + pos - 1);
  st.caretPos = pos - 1;
  --f->length;
  PlaceCaret_GCodeEditor(cfg, st, 0);
}

void DeleteChar_GCodeEditor(GCodeEditorState& st, const uint8_t*) {
  GCodeField* f = CurrentGCodeField(st);
  if (!f || !f->text || st.caretPos < 0 || st.caretPos >= f->length) return;
  std::copy(f->text + st.caretPos + 1, f->text + f->length, f->text + st.caretPos);
  --f->length;
}

void ClearField_GCodeEditor(GCodeEditorState& st, const uint8_t*) {
  GCodeField* f = CurrentGCodeField(st);
  if (!f || f->length == 0) return;
  f->length = 0;
  st.caretPos = 0;
}
