// Drawing of the G-code editor: the column slots, the full repaint into the back surface, the
// partial repaint of the cursor cells and the caret, and the grid.
#include <algorithm>
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/special/gcode/gcode_object.h"
#include "engine/special/gcode/gcode_view.h"
#include "engine/text/aligned_text.h"
#include "engine/text/glib_calls.h"
#include "engine/text/labels.h"
#include "engine/text/obj_frame.h"

// The line object's drawing (screen objects).
void Draw_Line(const uint8_t* cfg, uint8_t* state, uint32_t flags);

namespace {

constexpr uint16_t kWhite = 0xFFFF;
constexpr int kMaxLineDigits = 5;

struct Origin {
  int32_t x = 0, y = 0;
  Origin() { GetScrOrigin(&x, &y); }
};

// The text area every fill stays inside: the library's fills pass by the clip rectangle.
struct FillArea {
  int32_t l = 0, t = 0, r = -1, b = -1;
};
FillArea gArea;

// A one-colour rectangle, screen-relative, cut to the text area.
void Fill(const Origin& o, int32_t l, int32_t t, int32_t r, int32_t b, uint16_t colour) {
  l = std::max(l, gArea.l), t = std::max(t, gArea.t), r = std::min(r, gArea.r), b = std::min(b, gArea.b);
  if (l > r || t > b) return;
  glib::ClearRectangle(l + o.x, t + o.y, r + o.x, b + o.y, colour);
}
void SetFillArea(const GCodeEditorCfg& c) { gArea = {c.Text(0), c.Text(1), c.Text(2), c.Text(3)}; }

// Text starting at x (screen-relative), transparent or on a background.
int32_t DrawAt(int32_t x, int32_t y, const char16_t* text, int n, uint32_t font, uint16_t colour, bool opaque,
               uint16_t back) {
  if (n <= 0) return 0;
  uint16_t buf[1 + GCODE_MAX_CAPACITY + 8];
  n = std::min<int>(n, GCODE_MAX_CAPACITY + 8);
  buf[0] = uint16_t(n);
  for (int i = 0; i < n; ++i) buf[1 + i] = text[i];
  // Left alignment starts two pixels into the rectangle.
  const int32_t rect[4] = {x - 2, y, x + 4096, y + 64};
  return DrawTextInRect(buf, rect, font, colour, ALIGN_LEFT, 0, opaque ? 0 : 1, back);
}

uint16_t FmtU16(const uint8_t* fmt, size_t off, uint16_t fallback) { return fmt ? GcU16(fmt, off) : fallback; }
uint16_t CellBack(const GCodeEditorCfg& c, int column) {
  return column == 0 ? c.LineNoBack() : FmtU16(c.ColumnFormat(column), 12, 0xFFFF);
}
uint16_t HeaderBack(const GCodeEditorCfg& c, int column) {
  return column == 0 ? c.LineNoHeaderBack() : FmtU16(c.ColumnFormat(column), 6, 0xFFFF);
}
uint16_t ValueColour(const GCodeEditorCfg& c, int column) { return FmtU16(c.ColumnFormat(column), 10, 0); }
uint16_t HeaderColour(const GCodeEditorCfg& c, int column) {
  return column == 0 ? c.LineNoHeaderText() : FmtU16(c.ColumnFormat(column), 4, 0);
}

int32_t DataTop(const GCodeEditorCfg& c) { return c.Text(1) + c.HeaderHeight(); }

// Keeps drawing inside the text area; off the screen when the panel draws straight to it.
class TextAreaDrawing {
 public:
  TextAreaDrawing(const GCodeEditorCfg& c, bool offScreen) {
    const Origin o;
    l_ = c.Text(0) + o.x, t_ = c.Text(1) + o.y, r_ = c.Text(2) + o.x, b_ = c.Text(3) + o.y;
    if (offScreen)
      if (auto mode = EngineFn<int32_t (*)()>(Engine.gqGetCurrentDrawingMode); mode && mode() == 0) {
        back_ = true;
        SetMode(1);
        Blit(1, 0);
      }
    glib::SaveClipRect();
    glib::IntersectClipRect(l_, t_, r_, b_);
  }
  ~TextAreaDrawing() {
    glib::RestoreClipRect();
    if (back_) {
      Blit(0, 1);
      SetMode(0);
    }
  }

 private:
  static void SetMode(int32_t m) {
    if (auto f = EngineFn<void (*)(int32_t)>(Engine.gqSetDrawingMode)) f(m);
  }
  void Blit(int32_t dst, int32_t src) const {
    using Fn = void (*)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
    if (auto f = EngineFn<Fn>(Engine.gqBitBlt)) f(dst, l_, t_, r_ - l_ + 1, b_ - t_ + 1, src, l_, t_, 0);
  }
  int32_t l_, t_, r_, b_;
  bool back_ = false;
};

void DrawBackgrounds(const GCodeEditorCfg& c, const GCodeEditorState& st, const Origin& o) {
  const int n = std::min<int>(st.slotCount, GCODE_MAX_SLOTS);
  for (int k = 0; k < n; ++k) {
    const GCodeColumnSlot& s = st.slots[k];
    Fill(o, s.header[0], s.header[1], s.header[2], s.header[3], HeaderBack(c, s.column));
    Fill(o, s.cell[0], s.cell[1], s.cell[2], s.cell[3], CellBack(c, s.column));
  }
  if (n > 0 && st.slots[n - 1].column == c.ColumnCount() - 1) {
    const GCodeColumnSlot& s = st.slots[n - 1];
    if (s.header[2] < c.Text(2)) Fill(o, s.header[2], s.header[1], c.Text(2), s.header[3], HeaderBack(c, s.column));
    if (s.cell[2] < c.Text(2)) Fill(o, s.cell[2], s.cell[1], c.Text(2), s.cell[3], CellBack(c, s.column));
  }
}

void DrawHeaders(const GCodeEditorCfg& c, const GCodeEditorState& st) {
  const int n = std::min<int>(st.slotCount, GCODE_MAX_SLOTS);
  for (int k = 0; k < n; ++k) {
    const GCodeColumnSlot& s = st.slots[k];
    const int32_t id = GcI32(c.Column(s.column), gcfg::kColX + 8);
    DrawStringTableText(c.Text(0) + s.x + c.TextInset(), c.HeaderTextY(), uint32_t(id), HeaderColour(c, s.column));
  }
}

void DrawRows(const GCodeEditorCfg& c, const GCodeEditorState& st) {
  const int n = std::min<int>(st.slotCount, GCODE_MAX_SLOTS);
  const GCodeLine* row = st.topRow;
  for (int i = 0; row && i < st.visibleRows; ++i, row = row->next) {
    const int32_t y = DataTop(c) + i * c.RowHeight() + c.CaretMargin();
    for (int k = 0; k < n; ++k) {
      const GCodeColumnSlot& s = st.slots[k];
      if (s.column == 0) {
        if (!c.ShowLineNumbers()) continue;
        char digits[16];
        const int len = std::min(std::snprintf(digits, sizeof digits, "%d", st.topIndex + i + 1), kMaxLineDigits);
        char16_t text[kMaxLineDigits];
        for (int d = 0; d < len; ++d) text[d] = char16_t(digits[d]);
        DrawAt(c.Text(0) + s.x + c.TextInset(), y, text, len, st.fontId, c.LineNoText(), false, 0);
        continue;
      }
      const GCodeField* f = ListNth(row->fields, s.column - 1);
      if (f && f->text && f->length)
        DrawAt(c.Text(0) + s.x, y, f->text, f->length, st.fontId, ValueColour(c, s.column), false, 0);
    }
  }
}

void DrawGrid(const GCodeEditorCfg& c, const GCodeEditorState& st, const Origin& o) {
  const uint16_t colour = c.GridColour();
  const int32_t L = c.Text(0), T = c.Text(1), R = c.Text(2), B = c.Text(3);
  Fill(o, L, T, R, T, colour);
  const int32_t h = c.RowHeight();
  for (int32_t y = T + c.HeaderHeight(); y < B; y += h) {
    Fill(o, L, y, R, y, colour);
    if (h == 0) break;
  }
  const int n = std::min<int>(st.slotCount, GCODE_MAX_SLOTS);
  for (int k = 0; k < n; ++k) Fill(o, L + st.slots[k].x, T, L + st.slots[k].x, B, colour);
  const int split = st.fixedSlots;
  if (split >= 1 && split < n) Fill(o, L + st.slots[split].x + 1, T, L + st.slots[split].x + 1, B, colour);
}

void SyncCaretLine(GCodeEditorState& st) {
  auto put = [&](size_t off, int32_t v) {
    const int16_t s = int16_t(v);
    std::memcpy(st.caret.config + off, &s, 2);
  };
  put(28, st.caretX);
  put(30, st.caretTop);
  put(32, st.caretX);
  put(34, st.caretBottom);
}

void DrawCaret(const GCodeEditorCfg& c, GCodeEditorState& st) {
  if (!st.caret.visible) return;
  SyncCaretLine(st);
  const int first = c.ShowLineNumbers() ? 1 : 0;
  const int n = std::min<int>(st.slotCount, GCODE_MAX_SLOTS);
  const int32_t col0 = GcU16(c.Column(0), gcfg::kColWidth);
  for (int k = first; k < n; ++k) {
    if (st.slots[k].column != st.curColumn) continue;
    const int32_t left = c.Text(0) + (k > first ? col0 : 0), right = c.Text(2);
    const int32_t top = c.Text(1) + c.RowHeight(), bottom = c.Text(3);
    auto inside = [&](int32_t x, int32_t y) { return x > left && x < right && y > top && y < bottom; };
    if (inside(st.caretX, st.caretTop) || inside(st.caretX, st.caretBottom))
      Draw_Line(st.caret.config, &st.caret.hidden, 0);
  }
  if (st.repaint & GCODE_REPAINT_CURSOR) {
    DrawCursorCell_GCodeEditor(c.data(), st, 1);
    DrawCursorCell_GCodeEditor(c.data(), st, 0);
  }
}

}  // namespace

void LayoutGCodeColumns(const uint8_t* cfg, GCodeEditorState& st) {
  const GCodeEditorCfg c(cfg);
  const int columns = c.ColumnCount();
  const bool numbers = c.ShowLineNumbers();
  int n = 0;
  auto add = [&](int column, int32_t shift) {
    GCodeColumnSlot& s = st.slots[n++];
    const uint8_t* rec = c.Column(column);
    s.x = uint16_t(GcU16(rec, gcfg::kColX) - shift);
    s.column = uint16_t(column);
    for (int i = 0; i < 4; ++i) {
      s.cell[i] = GcI32(rec, gcfg::kColCells + 4 * size_t(i)) - (i % 2 == 0 ? shift : 0);
      s.header[i] = GcI32(rec, gcfg::kColHeader + 4 * size_t(i)) - (i % 2 == 0 ? shift : 0);
    }
  };
  const int fixed = std::min<int>(st.fixedSlots, columns);
  for (int k = 0; k < fixed && n < GCODE_MAX_SLOTS; ++k) add(numbers ? k : k + 1, 0);
  const int firstScrollable = c.FixedColumns() + 1;
  const int s0 = std::max(st.firstScrolledColumn, firstScrollable);
  if (s0 < columns && firstScrollable < columns) {
    const int32_t shift = GcU16(c.Column(s0), gcfg::kColX) - GcU16(c.Column(firstScrollable), gcfg::kColX);
    for (int col = s0; col < columns && n < GCODE_MAX_SLOTS; ++col) {
      add(col, shift);
      if (st.slots[n - 1].cell[0] > c.Text(2)) break;
    }
  }
  st.slotCount = uint16_t(n);
}

void DrawCursorCell_GCodeEditor(const uint8_t* cfg, GCodeEditorState& st, int previous) {
  const GCodeEditorCfg c(cfg);
  const int32_t column = previous ? st.prevColumn : st.curColumn;
  const int32_t index = previous ? st.prevRowIndex : st.curRowIndex;
  const GCodeLine* row = previous ? st.prevRowNode : st.curRow;
  const int n = std::min<int>(st.slotCount, GCODE_MAX_SLOTS);
  if (n == 0 || index < st.topIndex || index >= st.topIndex + st.visibleRows) return;
  if (column < st.slots[0].column || column > st.slots[n - 1].column) return;
  const int k = GCodeSlotOfColumn(st, column);
  if (k < 0) return;
  const GCodeColumnSlot& s = st.slots[k];
  const int32_t top = s.cell[1] + (index - st.topIndex) * c.RowHeight();
  const Origin o;
  SetFillArea(c);
  Fill(o, s.cell[0], top, s.cell[2], top + c.RowHeight(), previous ? CellBack(c, column) : c.GridColour());
  if (!row || column < 1) return;
  const GCodeField* f = ListNth(row->fields, column - 1);
  if (!f || !f->text || !f->length) return;
  const int32_t x = c.Text(0) + s.x, y = top + c.CaretMargin();
  const uint16_t value = ValueColour(c, column);
  if (previous) {
    DrawAt(x, y, f->text, f->length, st.fontId, value, false, 0);
    return;
  }
  const bool search = st.inputMode == GCODE_MODE_SEARCH_ENTRY || st.inputMode == GCODE_MODE_FOUND;
  if (st.selStart >= 0 && search) {
    const int a = std::clamp<int>(st.selStart, 0, f->length), b = std::clamp<int>(st.selEnd, a, f->length);
    int32_t at = x;
    DrawAt(at, y, f->text, a, st.fontId, value, false, 0);
    at += GCodeTextWidth(f->text, a, st.fontId);
    DrawAt(at, y, f->text + a, b - a, st.fontId, kWhite, true, value);
    at += GCodeTextWidth(f->text + a, b - a, st.fontId);
    DrawAt(at, y, f->text + b, f->length - b, st.fontId, value, false, 0);
    return;
  }
  DrawAt(x, y, f->text, f->length, st.fontId, kWhite, false, 0);
}

void Draw_GCodeEditor(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const GCodeEditorCfg c(cfg);
  GCodeEditorState& st = *GCodeSt(state);
  if (!st.visible) return;
  SetFillArea(c);
  const uint8_t repaint = st.repaint ? st.repaint : GCODE_REPAINT_ALL;
  const Origin o;
  if (repaint & (GCODE_REPAINT_ALL | GCODE_REPAINT_COLUMNS)) {
    // The frame lies outside the text area, so it is drawn before the area is clipped.
    if ((flags & 6) && !c.NoFrame())
      DrawObjFrame(c.Outer(0), c.Outer(1), c.Outer(2), c.Outer(3), c.FrameWord(0), c.FrameWord(1), c.FrameWord(2),
                   uint32_t(c.FrameExtra()) << 16, 0, flags);
    TextAreaDrawing area(c, true);
    DrawBackgrounds(c, st, o);
    DrawHeaders(c, st);
    DrawRows(c, st);
    DrawCursorCell_GCodeEditor(cfg, st, 0);
    DrawGrid(c, st, o);
  } else {
    TextAreaDrawing area(c, false);
    if (repaint & GCODE_REPAINT_CURSOR) {
      DrawCursorCell_GCodeEditor(cfg, st, 1);
      DrawCursorCell_GCodeEditor(cfg, st, 0);
    }
    DrawCaret(c, st);
    DrawGrid(c, st, o);
  }
  st.repaint = 0;
}
