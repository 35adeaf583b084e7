// The second editor's caret, touch, editor keys, view scrolling and bound scroll bars.
#include <algorithm>
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/renderer.h"
#include "engine/core/scr_records.h"
#include "engine/objects/scroll_bar.h"
#include "engine/special/gcode/gcode2_config.h"
#include "engine/special/gcode/gcode2_history.h"
#include "engine/special/gcode/gcode2_rules.h"
#include "engine/special/gcode/gcode2_view.h"
#include "engine/special/gcode/gcode_input.h"
#include "engine/text/aligned_text.h"

namespace {

// Turns touches, key codes and scroll commands into changes of the program's line list, caret and
// view. Edits go through small helpers that work on the linked characters; the key handlers add
// the history entry, the caret move and the modified flag around them. The caret is held twice, as
// caretCol and as a pixel position in the caret's own record, and the visibility loops read the
// pixels, so the caret must be placed again after each change of view. Changes of row rely on
// prevLine being stored first. Bound scroll bars count pixels, with one row height per row and
// also per column.
constexpr int32_t kTouchMissed = 16;
constexpr uint32_t kBarDrawFlags = 0x1100F;
constexpr uint16_t kKeyboardWindow = 8049, kWindowKindTitled = 4097;
constexpr int32_t kKeyboardMargin = 5, kKeyboardTitle = 23;

int16_t Get16(const uint8_t* p, size_t off) {
  int16_t v;
  std::memcpy(&v, p + off, 2);
  return v;
}
int32_t CaretX(const GCodeEditor2State& st) { return Get16(st.caret.config, 28); }
int32_t CaretY1(const GCodeEditor2State& st) { return Get16(st.caret.config, 30); }
int32_t CaretY2(const GCodeEditor2State& st) { return Get16(st.caret.config, 34); }

// The furthest first column: with 40 columns shown it is 128 - 40 = 88. A view wider than a full
// line gives 0.
int32_t HLimit(const GCodeEditor2Cfg& c) { return std::max(0, GCODE2_MAX_LINE_CHARS - int32_t(c.ColumnsShown())); }
// At least rows-shown lines lie from the top row on: the view can scroll down.
bool CanScrollDown(const GCodeEditor2Cfg& c, const TextListRec& p) { return p.lineCount - p.topIndex >= c.RowsShown(); }

void DrawBar(const uint8_t* barCfg, uint8_t* barState) {
  if (barCfg && barState) Draw_ScrollBar(barCfg, barState, kBarDrawFlags);
}
void SetBarPos(const uint8_t* barCfg, uint8_t* barState, int32_t pos) {
  const int32_t range = GetScrollBarCount(barCfg, barState);
  // The upper limit comes first and the lower one last, so an empty range, which gives -1 here,
  // still ends at position 0.
  pos = std::min(pos, range - 1);
  SetScrollBarPos(barCfg, barState, std::max(pos, 0));
  CalcScrollThumb(barCfg, barState);
}

// The caret is placed again at its old x because the loops that call this in turn read its y from
// the caret record to decide whether to go on.
void SetTop(const uint8_t* cfg, GCodeEditor2State& st, int32_t top) {
  SetTopRow2(cfg, st, top);
  st.program.repaint |= GCODE_REPAINT_ALL;
  PlaceCaret2(cfg, st, CaretX(st));
}
void SetFirstCol(const uint8_t* cfg, GCodeEditor2State& st, int32_t col) {
  st.program.firstCol = col;
  // Columns are scaled by the row height, as the horizontal bar expects: column 3 at height 20 is
  // position 60, and ScrollView2 divides it back by the same height.
  st.hPos = GCodeEditor2Cfg(cfg).RowHeight() * col;
  st.program.repaint |= GCODE_REPAINT_COLUMNS;
  PlaceCaretAtColumn2(cfg, st);
}

void RedrawEditor(const uint8_t* cfg) {
  if (ScrRec* r = GetCurScrRec()) DrawObj(r, GCodeEditor2Cfg(cfg).ObjectIndex(), 0);
}

TextCharNode* NewChar(uint16_t code) {
  auto* ch = static_cast<TextCharNode*>(GCodeAlloc(sizeof(TextCharNode)));
  if (ch) ch->code = code;
  return ch;
}

void CountLines(TextListRec& l) {
  int32_t n = 0;
  for (TextLineNode* line = l.firstLine; line; line = line->next) ++n;
  l.lineCount = n;
}

// Must run before the current line changes. KeepCaretColumn2 compares prevLine with curLine and
// works out a new column from the caret's x only when they differ.
void LinePrevious(GCodeEditor2State& st) { st.program.prevLine = st.program.curLine; }

void RowUp(const uint8_t* cfg, GCodeEditor2State& st) {
  TextListRec& p = st.program;
  LinePrevious(st);
  if (p.curRowIndex == p.topIndex && p.topIndex > 0) {
    SetTop(cfg, st, p.topIndex - 1);
    SetVBar2(cfg, st);
  } else if (p.curRowIndex > 0) {
    SetCurrentRow2(cfg, st, p.curRowIndex - 1);
  }
}

void RowDown(const uint8_t* cfg, GCodeEditor2State& st) {
  const GCodeEditor2Cfg c(cfg);
  TextListRec& p = st.program;
  LinePrevious(st);
  // With top 4 and 10 rows shown, rows up to 12 just move the caret down; from row 13, the last
  // one shown, the view has to scroll first.
  if (p.curRowIndex < p.topIndex + c.RowsShown() - 1) {
    SetCurrentRow2(cfg, st, p.curRowIndex + 1);
  } else if (CanScrollDown(c, p)) {
    SetTop(cfg, st, p.topIndex + 1);
    SetVBar2(cfg, st);
    SetCurrentRow2(cfg, st, p.curRowIndex + 1);
  }
}

void NewLineKey(const uint8_t* cfg, GCodeEditor2State& st) {
  TextListRec& p = st.program;
  p.prevInputMode = p.inputMode;
  p.inputMode = GCODE_MODE_EDIT;
  // The new line goes in before the current one and so takes its row index. Recording that index
  // now gives undo the row to remove.
  RecordEdit2(st, uint32_t(p.curRowIndex), 0, 0, GCODE2_LINE_INSERTED);
  LinePrevious(st);
  const bool wasTop = p.curLine && p.curLine == p.topLine;
  if (!NewLine2(cfg, st, 1)) return;
  SyncLineNumbers2(cfg, st);
  SetScrollRangeV2(cfg, st);
  KeepCaretColumn2(cfg, st);
  if (wasTop) p.topLine = ListNth(p.firstLine, p.topIndex);
  p.modified = 1;
}

void DeleteLineKey(const uint8_t* cfg, GCodeEditor2State& st) {
  TextListRec& p = st.program;
  if (!p.curLine) return;
  p.prevInputMode = p.inputMode;
  p.inputMode = GCODE_MODE_EDIT;
  // Recorded while the line still exists, because the history copies its text; RemoveCurrentLine2
  // frees it.
  RecordEdit2(st, uint32_t(p.curRowIndex), uint16_t(p.caretCol), 0, GCODE2_LINE_REMOVED);
  RemoveCurrentLine2(cfg, st);
  p.modified = 1;
}

void ClearLineKey(const uint8_t* cfg, GCodeEditor2State& st) {
  TextListRec& p = st.program;
  if (!p.curLine || !p.curLine->first) return;
  RecordEdit2(st, uint32_t(p.curRowIndex), uint16_t(p.caretCol), 0, GCODE2_LINE_EMPTIED);
  EmptyLine2(st, p.curLine);
  p.caretCol = 0;
  p.firstCol = 0;
  st.hPos = 0;
  if (st.hBarCfg) {
    SetBarPos(st.hBarCfg, st.hBarState, 0);
    DrawBar(st.hBarCfg, st.hBarState);
  }
  PlaceCaret2(cfg, st, GCodeEditor2Cfg(cfg).TextLeft() + 2);
  p.modified = 1;
}

void BackspaceKey(const uint8_t* cfg, GCodeEditor2State& st) {
  TextListRec& p = st.program;
  p.prevInputMode = p.inputMode;
  p.inputMode = GCODE_MODE_EDIT;
  if (!p.curLine || p.caretCol <= 0) return;
  // The caret stands between characters, so the one to go is at caretCol - 1. Its code is read for
  // the history before RemoveCharAt2 frees the node.
  const TextCharNode* gone = ListNth(p.curLine->first, p.caretCol - 1);
  if (!gone) return;
  RecordEdit2(st, uint32_t(p.curRowIndex), uint16_t(p.caretCol), gone->code, GCODE2_BACKSPACE);
  RemoveCharAt2(cfg, st, p.curLine, p.caretCol - 1);
  --p.caretCol;
  PlaceCaretAtColumn2(cfg, st);
  KeepCaretVisible2(cfg, st);
  p.modified = 1;
}

// The caret column stays, since the following characters move up to it. At the end of the line
// there is no character at caretCol and nothing is recorded.
void DeleteKey(const uint8_t* cfg, GCodeEditor2State& st) {
  TextListRec& p = st.program;
  p.prevInputMode = p.inputMode;
  p.inputMode = GCODE_MODE_EDIT;
  if (!p.curLine) return;
  const TextCharNode* at = ListNth(p.curLine->first, p.caretCol);
  if (!at) return;
  RecordEdit2(st, uint32_t(p.curRowIndex), uint16_t(p.caretCol), at->code, GCODE2_DELETE);
  RemoveCharAt2(cfg, st, p.curLine, p.caretCol);
  PlaceCaretAtColumn2(cfg, st);
  KeepCaretVisible2(cfg, st);
  p.modified = 1;
}

void TypeKey(const uint8_t* cfg, GCodeEditor2State& st, uint16_t code) {
  TextListRec& p = st.program;
  p.prevInputMode = p.inputMode;
  p.inputMode = GCODE_MODE_EDIT;
  const int32_t col = p.caretCol;
  // A full line or a refused allocation ends here, before the history entry, so undo finds no
  // character that was never inserted. The column is saved above as the index the character gets.
  if (!InsertChar2(cfg, st, code)) return;
  RecordEdit2(st, uint32_t(p.curRowIndex), uint16_t(col), code, GCODE2_TYPED);
  CaretRight2(cfg, st);
  p.modified = 1;
}

}  // namespace

// ---- caret ------------------------------------------------------------------------------------

int32_t GCode2LineLength(const TextLineNode* line) {
  int32_t n = 0;
  for (const TextCharNode* c = line ? line->first : nullptr; c; c = c->next) ++n;
  return n;
}

// Builds a counted string, length in element 0, from the first n characters. The loop stores at
// most 129 of them, in elements 1 to 129, which just fills the buffer; a larger n measures what
// the line has.
int32_t GCode2LineWidth(const uint8_t* cfg, const TextLineNode* line, int32_t n) {
  if (!line || n <= 0) return 0;
  uint16_t counted[1 + GCODE2_MAX_LINE_CHARS + 1];
  int32_t k = 0;
  for (const TextCharNode* c = line->first; c && k < n && k <= GCODE2_MAX_LINE_CHARS; c = c->next) counted[1 + k++] = c->code;
  counted[0] = uint16_t(k);
  return k ? MeasureTextWidth(counted, GCodeEditor2Cfg(cfg).Font()) : 0;
}

void PlaceCaretAtColumn2(const uint8_t* cfg, GCodeEditor2State& st) {
  const TextListRec& p = st.program;
  // The width hidden left of the view is taken off: 80 pixels up to the caret and 30 up to
  // firstCol put it 50 right of the text start. The 2 is the fixed inset used for column 0 as
  // well.
  const int32_t x = GCodeEditor2Cfg(cfg).TextLeft() + 2 + GCode2LineWidth(cfg, p.curLine, p.caretCol) -
                    GCode2LineWidth(cfg, p.curLine, p.firstCol);
  if (p.curLine) p.curLine->caret = ListNth(p.curLine->first, p.caretCol);
  PlaceCaret2(cfg, st, x);
}

void PlaceCaretAtTouch2(const uint8_t* cfg, GCodeEditor2State& st, int32_t x, int32_t row) {
  const GCodeEditor2Cfg c(cfg);
  TextListRec& p = st.program;
  if (row >= p.lineCount || row < p.topIndex || row >= p.topIndex + c.RowsShown()) return;
  TextLineNode* line = ListNth(p.firstLine, row);
  if (!line) return;
  const int32_t d = x - c.TextLeft(), wf = GCode2LineWidth(cfg, line, p.firstCol);
  int32_t s = 0, k = 0;
  for (const TextCharNode* ch = line->first; ch; ch = ch->next, ++k) {
    // Stops at the first character boundary no more than 3 pixels left of the touch. With steps of
    // 10, no scrolling and d = 24, the sums 3, 13 and 23 fall short and 33 stops, giving column 3.
    // A touch past the text ends at the line's length.
    if (s - wf + 3 >= d) break;
    uint16_t one[2] = {1, ch->code};
    s += MeasureTextWidth(one, c.Font()) - 1;
    // Reaching the inner right edge before the touch point gives up with the caret and the current
    // row unchanged, as both are set only after the loop.
    if (c.InnerLeft() - wf + s >= c.InnerRight()) return;
  }
  SetCurrentRow2(cfg, st, row);
  p.caretCol = k;
  line->caret = ListNth(line->first, k);
  PlaceCaret2(cfg, st, c.TextLeft() - wf + s + 2);
}

// A null character, or one that is not in the line, means the end of the line; `after` counts only
// with a character found. A line that is not in the program changes nothing. The target row
// becomes the top row if it is out of view.
void MoveCaretTo2(const uint8_t* cfg, GCodeEditor2State& st, TextLineNode* line, TextCharNode* ch, int after) {
  const GCodeEditor2Cfg c(cfg);
  TextListRec& p = st.program;
  const int32_t row = ListIndexOf(p.firstLine, line);
  if (row < 0) return;
  SetCurrentRow2(cfg, st, row);
  int32_t i = ch ? ListIndexOf(line->first, ch) : -1;
  if (i < 0) {
    ch = nullptr;
    i = GCode2LineLength(line);
  }
  if (row < p.topIndex || row >= p.topIndex + c.RowsShown()) {
    SetTopRow2(cfg, st, row);
    p.repaint |= GCODE_REPAINT_ALL;
  }
  p.caretCol = i + (ch && after ? 1 : 0);
  if (i < p.firstCol || i > p.firstCol + c.ColumnsShown()) {
    // The target column becomes the first one shown, but not beyond the limit: column 100 with 40
    // columns shown gives min(100, 88) = 88.
    p.firstCol = std::min(i, HLimit(c));
    st.hPos = c.RowHeight() * p.firstCol;
    p.repaint |= GCODE_REPAINT_ALL;
  }
  PlaceCaretAtColumn2(cfg, st);
  SetVBar2(cfg, st);
  SetHBar2(cfg, st);
}

// Keeps the caret near the same x when the row changes. It takes the first column, counted from
// firstCol, whose width reaches the old offset, or the line's end if the line is shorter. With
// 10-pixel characters an offset of 50 gives five columns past firstCol, or column 3 on a line of 3
// when firstCol is 0.
void KeepCaretColumn2(const uint8_t* cfg, GCodeEditor2State& st) {
  TextListRec& p = st.program;
  if (!p.curLine) {
    if (!NewLine2(cfg, st, 0)) return;
    SyncLineNumbers2(cfg, st);
    SetScrollRangeV2(cfg, st);
  }
  if (p.curLine != p.prevLine) {
    const int32_t offset = CaretX(st) - (GCodeEditor2Cfg(cfg).TextLeft() + 2);
    const int32_t len = GCode2LineLength(p.curLine), wf = GCode2LineWidth(cfg, p.curLine, p.firstCol);
    int32_t k = std::min(p.firstCol, len);
    while (k < len && GCode2LineWidth(cfg, p.curLine, k) - wf < offset) ++k;
    p.caretCol = k;
    // On an empty line a scrolled view would put the start of the line out of sight, so the view
    // returns to column 0.
    if (k == 0 && p.firstCol != 0) {
      p.firstCol = 0;
      st.hPos = 0;
      p.repaint |= GCODE_REPAINT_COLUMNS;
      SetHBar2(cfg, st);
    }
  }
  PlaceCaretAtColumn2(cfg, st);
}

// Each pass moves the view by one column or row and places the caret again, which changes the
// pixel values tested. The pass counters end the sideways and downward loops even if the caret's
// pixels do not change. The bars are set once after the loops, and the editor is redrawn only if
// the view moved.
void KeepCaretVisible2(const uint8_t* cfg, GCodeEditor2State& st) {
  const GCodeEditor2Cfg c(cfg);
  TextListRec& p = st.program;
  const int32_t top = p.topIndex, first = p.firstCol;
  const int32_t h = c.RowHeight(), margin = c.CaretMargin();
  for (int g = 0; g <= GCODE2_MAX_LINE_CHARS && CaretX(st) - margin + h > c.InnerRight() && p.firstCol < HLimit(c); ++g)
    SetFirstCol(cfg, st, p.firstCol + 1);
  for (int g = 0; g <= GCODE2_MAX_LINE_CHARS && CaretX(st) - 2 < c.InnerLeft() && p.firstCol > 0; ++g)
    SetFirstCol(cfg, st, p.firstCol - 1);
  if (p.firstCol != first) SetHBar2(cfg, st);
  while (CaretY1(st) < c.InnerTop() && p.topIndex > 0) SetTop(cfg, st, p.topIndex - 1);
  for (int32_t g = 0; g <= p.lineCount && CaretY2(st) > c.InnerBottom() && CanScrollDown(c, p); ++g)
    SetTop(cfg, st, p.topIndex + 1);
  if (p.topIndex != top) SetVBar2(cfg, st);
  if (p.topIndex != top || p.firstCol != first) RedrawEditor(cfg);
}

void KeepCaretAboveKeyboard_GCodeEditor2(const uint8_t* cfg, uint8_t* state) {
  const GCodeEditor2Cfg c(cfg);
  GCodeEditor2State& st = *GCode2St(state);
  TextListRec& p = st.program;
  const ScrRec* w = FindOpenScr(kKeyboardWindow);
  if (!w) return;
  PanelRect r = w->outer;
  // The rectangle is a local copy widened by 5 pixels a side, and by 23 more at the top for a
  // titled window, so a caret just beside the keyboard counts as covered too.
  r.left -= kKeyboardMargin, r.top -= kKeyboardMargin, r.right += kKeyboardMargin, r.bottom += kKeyboardMargin;
  uint16_t kind = 0;
  if (w->config) std::memcpy(&kind, w->config, 2);
  if (kind == kWindowKindTitled) r.top -= kKeyboardTitle;
  const int32_t ox = st.screen ? st.screen->client.left : 0, oy = st.screen ? st.screen->client.top : 0;
  for (int32_t g = 0; g <= p.lineCount; ++g) {
    // Caret positions are relative to the screen's client area while the window rectangle is not,
    // so the client origin is added before comparing.
    const int32_t x = CaretX(st) + ox, y = CaretY1(st) + oy;
    if (!(x > r.left && x < r.right && y > r.top && y < r.bottom)) break;
    // Scrolling up further would push the current row out at the top, or run past the end of the
    // program; the caret then stays where it is.
    if (p.curRowIndex == p.topIndex || !CanScrollDown(c, p)) break;
    LinePrevious(st);
    SetTop(cfg, st, p.topIndex + 1);
    SetVBar2(cfg, st);
    KeepCaretColumn2(cfg, st);
  }
}

bool InsertChar2(const uint8_t* cfg, GCodeEditor2State& st, uint16_t code) {
  TextListRec& p = st.program;
  if (!p.firstLine && NewLine2(cfg, st, 0)) SyncLineNumbers2(cfg, st);
  if (!p.curLine || GCode2LineLength(p.curLine) >= GCODE2_MAX_LINE_CHARS) return false;
  const int32_t before = GCode2LineLength(p.curLine);
  InsertCharAt2(cfg, st, p.curLine, p.caretCol, code);
  // InsertCharAt2 returns nothing, so success is read from the line having grown; a failed
  // allocation leaves the length as it was.
  return GCode2LineLength(p.curLine) > before;
}

void CaretRight2(const uint8_t* cfg, GCodeEditor2State& st) {
  TextListRec& p = st.program;
  if (!p.curLine || p.caretCol >= GCode2LineLength(p.curLine)) return;
  ++p.caretCol;
  PlaceCaretAtColumn2(cfg, st);
  KeepCaretVisible2(cfg, st);
}

// The unlink calls here get no tail pointer, so lastLine is not kept up by them and is found again
// by walking both lists.
void SetLastLines2(GCodeEditor2State& st) {
  for (TextListRec* l : {&st.program, &st.numberList}) {
    TextLineNode* last = l->firstLine;
    while (last && last->next) last = last->next;
    l->lastLine = last;
  }
}

// Derives the row from the curLine pointer after lines have moved, taking 0 if the line is not
// found. The column is cut to the line's length, so a caret at 30 goes to 12 on a line of 12.
void SyncCaretRow2(const uint8_t* cfg, GCodeEditor2State& st) {
  TextListRec& p = st.program;
  CountLines(p);
  p.curRowIndex = st.numberList.curRowIndex = std::max(0, ListIndexOf(p.firstLine, p.curLine));
  p.caretCol = std::min(p.caretCol, GCode2LineLength(p.curLine));
  PlaceCaretAtColumn2(cfg, st);
}

// ---- edits --------------------------------------------------------------------------------------

void InsertCharAt2(const uint8_t* cfg, GCodeEditor2State& st, TextLineNode* line, int32_t col, uint16_t code) {
  if (!line || GCode2LineLength(line) >= GCODE2_MAX_LINE_CHARS) return;
  TextCharNode* ch = NewChar(code);
  if (!ch) return;
  TextCharNode* at = col >= 0 ? ListNth(line->first, col) : nullptr;
  if (at) ListInsertBefore(&line->first, at, ch);
  else ListAppend(&line->first, static_cast<TextCharNode**>(nullptr), ch);
  RecolourLine2(cfg, st, line);
}

bool RemoveCharAt2(const uint8_t* cfg, GCodeEditor2State& st, TextLineNode* line, int32_t col) {
  TextCharNode* at = line ? ListNth(line->first, col) : nullptr;
  if (!at) return false;
  // The line's caret pointer moves to the following character before the node is freed, or it
  // would point at released memory.
  if (line->caret == at) line->caret = at->next;
  ListUnlink(&line->first, static_cast<TextCharNode**>(nullptr), at);
  GCodeFree(at);
  RecolourLine2(cfg, st, line);
  return true;
}

// Frees the characters but keeps the line in its list. Column, view and history are the caller's
// concern.
void EmptyLine2(GCodeEditor2State&, TextLineNode* line) {
  for (TextCharNode* c = line->first; c;) {
    TextCharNode* next = c->next;
    GCodeFree(c);
    c = next;
  }
  line->first = line->caret = nullptr;
}

void RemoveCurrentLine2(const uint8_t* cfg, GCodeEditor2State& st) {
  TextListRec& p = st.program;
  TextLineNode* line = p.curLine;
  if (!line) return;
  // Both flags and the next line are taken before unlinking, since the node is freed below and the
  // pointers to it are cleared or moved on.
  const bool wasTop = line == p.topLine, wasLast = line == p.lastLine;
  TextLineNode* next = line->next;
  ListUnlink(&p.firstLine, static_cast<TextLineNode**>(nullptr), line);
  if (p.prevLine == line) p.prevLine = nullptr;
  if (p.topLine == line) p.topLine = next;
  if (p.lastLine == line) p.lastLine = nullptr;
  EmptyLine2(st, line);
  GCodeFree(line);
  p.curLine = next;
  CountLines(p);
  RemoveLastNumberLine2(cfg, st);
  // The program keeps at least one line to type in: removing the only one adds an empty line, as
  // far as the pool allows.
  if (!p.firstLine && NewLine2(cfg, st, 0)) SyncLineNumbers2(cfg, st);
  SetLastLines2(st);
  // After removal of the last line there is no next one, so the new last line becomes current.
  if (!p.curLine) p.curLine = p.lastLine;
  if (wasTop || !p.topLine) {
    p.topLine = nullptr;
    SetTopRow2(cfg, st, p.topIndex);
  } else if (wasLast) {
    SetLastLines2(st);
  }
  SyncCaretRow2(cfg, st);
  SetScrollRangeV2(cfg, st);
}

// ---- touch ---------------------------------------------------------------------------------------

int32_t TouchDown_GCodeEditor2(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const GCodeEditor2Cfg c(cfg);
  GCodeEditor2State& st = *GCode2St(state);
  TextListRec& p = st.program;
  const PanelRect& o = *c.OuterRect();
  if (st.screen) x -= st.screen->client.left, y -= st.screen->client.top;
  const int32_t rows = c.RowsShown(), h = c.RowHeight();
  if (x < o.left || x > o.right || y < o.top || y > o.bottom || rows <= 0) return kTouchMissed;
  int32_t r = 0;
  while (r < rows && y > o.top + (r + 1) * h) ++r;
  if (r >= rows) return kTouchMissed;
  LinePrevious(st);
  PlaceCaretAtTouch2(cfg, st, x, p.topIndex + r);
  p.repaint |= GCODE_REPAINT_CURSOR;
  p.selStart = p.selEnd = 0;
  p.inputMode = GCODE_MODE_EDIT;
  return 0;
}

// ---- keys ----------------------------------------------------------------------------------------

int32_t GCodeEditor2_OnKey(const uint8_t* cfg, uint8_t* state, uint16_t key, int32_t, int32_t) {
  GCodeEditor2State& st = *GCode2St(state);
  TextListRec& p = st.program;
  if (key >= 20 && key <= 126) {
    TypeKey(cfg, st, key);
    p.repaint = GCODE_REPAINT_CURSOR;
    return 0;
  }
  if (!(key & GCODE2_KEY_SPECIAL)) return 0;
  const uint16_t code = key & 0x7FFF;
  const GCodeEditor2Cfg c(cfg);
  switch (code) {
    case GCE_KEY_CLEAR: ClearLineKey(cfg, st); break;
    case GCE_KEY_BACKSPACE: BackspaceKey(cfg, st); break;
    case GCE_KEY_DELETE: DeleteKey(cfg, st); break;
    case GCE_KEY_LEFT:
      // With the caret on the first shown column the view moves first, so that both go from 5 to 4
      // and the caret stays at the left edge.
      if (p.caretCol == p.firstCol && p.firstCol != 0) {
        SetFirstCol(cfg, st, p.firstCol - 1);
        SetHBar2(cfg, st);
      }
      if (p.caretCol > 0) --p.caretCol;
      PlaceCaretAtColumn2(cfg, st);
      KeepCaretAboveKeyboard_GCodeEditor2(cfg, state);
      break;
    case GCE_KEY_RIGHT:
      CaretRight2(cfg, st);
      KeepCaretAboveKeyboard_GCodeEditor2(cfg, state);
      break;
    case GCE_KEY_UP:
    case GCE_KEY_DOWN:
      if (code == GCE_KEY_UP) RowUp(cfg, st);
      else RowDown(cfg, st);
      KeepCaretColumn2(cfg, st);
      KeepCaretAboveKeyboard_GCodeEditor2(cfg, state);
      break;
    case GCE_KEY_HOME:
      p.caretCol = 0;
      if (p.firstCol) SetFirstCol(cfg, st, 0);
      PlaceCaretAtColumn2(cfg, st);
      KeepCaretAboveKeyboard_GCodeEditor2(cfg, state);
      break;
    case GCE_KEY_END:
      p.caretCol = GCode2LineLength(p.curLine);
      PlaceCaretAtColumn2(cfg, st);
      KeepCaretAboveKeyboard_GCodeEditor2(cfg, state);
      break;
    case GCE_KEY_PAGE_UP:
    case GCE_KEY_PAGE_DOWN: {
      LinePrevious(st);
      const int32_t moved = ScrollView2(cfg, st, code == GCE_KEY_PAGE_UP ? 1 : 4, 0);
      // The current row moves by as many rows as the view did and is then held within the program:
      // a page up from top 20 to 10 returns -10.
      if (moved) SetCurrentRow2(cfg, st, std::clamp(p.curRowIndex + moved, 0, std::max(p.lineCount - 1, 0)));
      KeepCaretColumn2(cfg, st);
      break;
    }
    case GCE_KEY_FIRST_ROW:
      LinePrevious(st);
      SetCurrentRow2(cfg, st, 0);
      ScrollView2(cfg, st, 0, 0);
      KeepCaretColumn2(cfg, st);
      break;
    case GCE_KEY_LAST_ROW:
      LinePrevious(st);
      SetCurrentRow2(cfg, st, std::max(p.lineCount - 1, 0));
      if (p.topIndex + c.RowsShown() < p.lineCount) {
        SetTop(cfg, st, p.lineCount - c.RowsShown());
        SetVBar2(cfg, st);
      }
      KeepCaretColumn2(cfg, st);
      break;
    case GCE_KEY_REDO:
    case GCE_KEY_UNDO:
      // The modes are set before the call: Undo2 reads prevInputMode to learn whether editing came
      // before, and the next edit finds from it that an undo or redo has just run.
      p.prevInputMode = p.inputMode;
      p.inputMode = code == GCE_KEY_REDO ? GCODE_MODE_REDO : GCODE_MODE_UNDO;
      LinePrevious(st);
      if (code == GCE_KEY_REDO) Redo2(cfg, st);
      else Undo2(cfg, st);
      KeepCaretColumn2(cfg, st);
      break;
    case GCE_KEY_INSERT_ROW: NewLineKey(cfg, st); break;
    case GCE_KEY_DELETE_ROW: DeleteLineKey(cfg, st); break;
    default: return 0;
  }
  // These three keys change the current line alone, so a cursor repaint is enough; the other
  // commands repaint everything. The assignment replaces flags gathered on the way.
  p.repaint = (code == GCE_KEY_CLEAR || code == GCE_KEY_BACKSPACE || code == GCE_KEY_DELETE) ? GCODE_REPAINT_CURSOR
                                                                                              : GCODE_REPAINT_ALL;
  return 0;
}

// ---- scrolling -----------------------------------------------------------------------------------

int32_t ScrollView2(const uint8_t* cfg, GCodeEditor2State& st, int32_t command, int32_t value) {
  const GCodeEditor2Cfg c(cfg);
  TextListRec& p = st.program;
  if (p.lineCount <= 0) return 0;
  const int32_t rows = c.RowsShown(), cols = c.ColumnsShown(), h = std::max<int32_t>(c.RowHeight(), 1);
  const int32_t count = p.lineCount, top = p.topIndex, first = p.firstCol, limit = HLimit(c);
  int32_t newTop = top, newFirst = first;
  switch (command) {
    case 0: newTop = 0; break;
    case 1: newTop = std::max(top - rows, 0); break;
    case 2: if (top > 0) newTop = top - 1; break;
    case 3: if (count - top >= rows && count >= rows) newTop = top + 1; break;
    // A page down stops at the last full page: 25 lines, 10 rows and top 10 give min(20, 15) = 15.
    case 4: if (top + rows <= count) newTop = std::max(std::min(top + rows, count - rows), 0); break;
    case 5: if (top + rows < count) newTop = count - rows; break;
    // A bar position of 65 at row height 20 is row 3; the remainder is dropped, so the view stays
    // on whole rows.
    case 10: newTop = value / h; break;
    case 11: newFirst = std::min(value / h, limit); break;
    case 20: newFirst = 0; st.hPos = 0; break;
    case 21: newFirst = std::max(first - cols, 0); break;
    case 22: if (first > 0) newFirst = first - 1; break;
    case 23: if (first < limit) newFirst = first + 1; break;
    case 24: newFirst = std::min(first + cols, limit); break;
    case 32: SetHBar2(cfg, st); return 0;
    case 33: p.repaint |= GCODE_REPAINT_COLUMNS; SetVBar2(cfg, st); return 0;
    default: return 0;
  }
  newTop = std::clamp(newTop, 0, count - 1);
  newFirst = std::max(newFirst, 0);
  if (newTop != top) {
    SetTop(cfg, st, newTop);
    // Command 10 carries the bar's own position, so the bar is not set again; doing so would pull
    // it back to a whole row.
    if (command != 10) SetVBar2(cfg, st);
  }
  if (newFirst != first) {
    SetFirstCol(cfg, st, newFirst);
    if (command != 11) SetHBar2(cfg, st);
  }
  return p.topIndex - top;
}

void Scroll_GCodeEditor2(int32_t command, const uint8_t* cfg, uint8_t* state, int32_t value) {
  ScrollView2(cfg, *GCode2St(state), command & 0xFF, value);
}

void SetVBar2(const uint8_t* cfg, GCodeEditor2State& st) {
  if (!st.vBarCfg) return;
  st.vPos = GCodeEditor2Cfg(cfg).RowHeight() * st.program.topIndex;
  SetBarPos(st.vBarCfg, st.vBarState, st.vPos);
  DrawBar(st.vBarCfg, st.vBarState);
}

void SetHBar2(const uint8_t* cfg, GCodeEditor2State& st) {
  if (!st.hBarCfg) return;
  SetBarPos(st.hBarCfg, st.hBarState, GCodeEditor2Cfg(cfg).RowHeight() * st.program.firstCol);
  DrawBar(st.hBarCfg, st.hBarState);
}

void SetScrollRangeV2(const uint8_t* cfg, GCodeEditor2State& st) {
  if (!st.vBarCfg) return;
  const int32_t h = GCodeEditor2Cfg(cfg).RowHeight();
  st.vTotal = st.program.lineCount * h;
  st.vPos = st.program.topIndex * h;
  // The range goes in before the position, because SetBarPos limits the position to the range the
  // bar has then. 50 lines of height 20 give 1000.
  SetScrollCount(st.vBarCfg, st.vBarState, st.vTotal);
  SetBarPos(st.vBarCfg, st.vBarState, st.vPos);
  DrawBar(st.vBarCfg, st.vBarState);
}

// Ties a bar to the editor it names and keeps pointers to the bar's configuration and state, which
// later scrolling writes through, so both must outlive the binding. The byte at 36 selects
// vertical or horizontal. Without a bound editor nothing is changed.
void BindScrollBar_GCodeEditor2(const uint8_t* barCfg, uint8_t* barState) {
  const uint8_t* cfg = nullptr;
  uint8_t* state = nullptr;
  GetScrollBarBound(barState, &cfg, &state);
  if (!barCfg || !cfg || !state) return;
  const GCodeEditor2Cfg c(cfg);
  GCodeEditor2State& st = *GCode2St(state);
  const int32_t h = std::max<int32_t>(c.RowHeight(), 1);
  const PanelRect& o = *c.OuterRect();
  uint16_t index;
  std::memcpy(&index, barCfg + 32, 2);
  if (barCfg[36]) {
    st.vPage = h * c.RowsShown();
    // Rounded up, so a partly visible row counts: a height of 205 with rows of 20 gives 11 rows
    // and a page of 220.
    st.fitRows = (o.bottom - o.top + h - 1) / h;
    SetScrollBarPage(barCfg, barState, st.fitRows * h);
    st.vPos = 0;
    st.vTotal = st.program.lineCount * h;
    st.vBarCfg = barCfg;
    st.vBarState = barState;
    st.vBarIndex = index;
    SetScrollCount(barCfg, barState, st.vTotal);
  } else {
    st.hPage = h * c.ColumnsShown();
    SetScrollBarPage(barCfg, barState, o.right - o.left);
    st.hPos = 0;
    // The horizontal range is fixed by the longest line allowed, not by the text: at height 20 it
    // is 128 * 20 = 2560.
    st.hTotal = h * GCODE2_MAX_LINE_CHARS;
    st.hBarCfg = barCfg;
    st.hBarState = barState;
    st.hBarIndex = index;
    SetScrollCount(barCfg, barState, st.hTotal);
  }
  const int32_t range = GetScrollBarCount(barCfg, barState);
  SetScrollBarPos(barCfg, barState, range > 0 ? 0 : range - 1);
  CalcScrollThumb(barCfg, barState);
}
