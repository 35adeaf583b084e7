// The second G-code editor's character store: reading and building the program text, the
// line numbers, and the current and top rows of both lists.
#include "engine/special/gcode/gcode2_store.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "engine/special/gcode/gcode2_config.h"
#include "engine/special/gcode/gcode2_rules.h"
#include "engine/special/gcode/gcode_text.h"

namespace {

// Keeps the program and its line numbers as two linked lists of lines, each line a list of
// character nodes. Parsing frees both lists, builds coloured lines from the text, adds empty ones
// and extends the numbers; building the text walks the same nodes back into bytes. New nodes are
// not cleared here, so GCodeAlloc must return zeroed memory. Code that adds program lines has to
// call SyncLineNumbers2, and after a parse the top and current rows must be set again, since the
// old top line is gone.
TextLineNode* AllocLine() { return static_cast<TextLineNode*>(GCodeAlloc(sizeof(TextLineNode))); }

// A character of 8-bit text as the store holds it: a byte keeps the sign of an 8-bit value.
TextCharNode* AllocChar(uint8_t byte, uint16_t colour) {
  auto* c = static_cast<TextCharNode*>(GCodeAlloc(sizeof(TextCharNode)));
  if (c) {
    // Byte 0xE9 is stored as 0xFFE9 and 0x41 as 0x0041, so comparisons with stored codes must
    // allow for the sign.
    c->code = uint16_t(int16_t(int8_t(byte)));
    c->colour = colour;
  }
  return c;
}

// Does not touch the neighbours' links; a line still in use by a list must be unlinked first.
void FreeLine(TextLineNode* line) {
  for (TextCharNode* c = line->first; c;) {
    TextCharNode* next = c->next;
    GCodeFree(c);
    c = next;
  }
  GCodeFree(line);
}

void FreeList(TextListRec& l) {
  for (TextLineNode* line = l.firstLine; line;) {
    TextLineNode* next = line->next;
    FreeLine(line);
    line = next;
  }
  // The row indexes are not reset, so topIndex and curRowIndex are stale until a caller sets them.
  l.firstLine = l.curLine = l.prevLine = l.lastLine = l.topLine = nullptr;
  l.lineCount = 0;
}

// Counts the lines and finds the last one again.
void CountLines(TextListRec& l) {
  // Walks the whole list, because inserting before a line or unlinking one here does not keep
  // lastLine and lineCount up to date.
  int32_t n = 0;
  TextLineNode* last = nullptr;
  for (TextLineNode* line = l.firstLine; line; line = line->next, ++n) last = line;
  l.lineCount = n;
  l.lastLine = last;
}

// The decimal text of n right-aligned in `digits` characters, padded with '0'; a longer number
// keeps its leading digits.
int NumberText(int32_t n, int digits, char* out) {
  // Twelve bytes hold any 32-bit number with its sign and zero. With 4 digits, 7 becomes "0007"
  // and 12345 becomes "1234"; out gets no zero.
  char d[12];
  const int len = std::snprintf(d, sizeof d, "%d", int(n));
  if (len >= digits) {
    std::memcpy(out, d, size_t(digits));
  } else {
    std::memset(out, '0', size_t(digits - len));
    std::memcpy(out + digits - len, d, size_t(len));
  }
  return digits;
}

// Negative steps go back. The result is null when the walk runs off either end.
TextLineNode* WalkFrom(TextLineNode* line, int32_t steps) {
  for (; line && steps > 0; --steps) line = line->next;
  for (; line && steps < 0; ++steps) line = line->prev;
  return line;
}

void Put16(uint8_t* p, size_t off, int16_t v) { std::memcpy(p + off, &v, 2); }

}  // namespace

// ---- reading ---------------------------------------------------------------------------------

void ParseGCodeText2(const uint8_t* cfg, GCodeEditor2State& st, const char* text) {
  FreeGCodeEditor2Lines(cfg, st);
  TextListRec& p = st.program;
  bool short_ = false;
  for (const char* at = text; *at && !short_;) {
    TextLineNode* line = AllocLine();
    if (!line) break;
    ListAppend(&p.firstLine, &p.lastLine, line);
    p.curLine = line;
    TextCharNode* last = nullptr;
    while (*at) {
      const char c = *at;
      // Looking at at[1] stays inside the text, since at worst it is the terminating zero.
      if ((c == '\r' && at[1] == '\n') || (c == '\n' && at[1] == '\r')) {
        at += 2;
        break;
      }
      // A lone LF ends a line too and a lone CR is skipped: a file of another system keeps
      // all its lines rather than its first one.
      if (c == '\n') {
        ++at;
        break;
      }
      ++at;
      if (c == '\r') continue;
      TextCharNode* ch = AllocChar(uint8_t(c), 0);
      if (!ch) {
        // Out of memory: the lines read so far are kept and the rest of the text is dropped.
        short_ = true;
        break;
      }
      ListAppend(&line->first, &last, ch);
      line->caret = ch;
    }
    // Colouring waits for the whole line, because word order and repeats depend on the words
    // before.
    RecolourLine2(cfg, st, line);
  }
  CountLines(p);
  const int rows = GCodeEditor2Cfg(cfg).RowsShown();
  // One empty line always follows the program, then more until the rows are filled: with 10 rows,
  // 3 lines become 10 and 10 lines become 11. The last one added is left as the current line.
  if (NewLine2(cfg, st, 0))
    while (p.lineCount < rows)
      if (!NewLine2(cfg, st, 0)) break;
  CountLines(p);
  SyncLineNumbers2(cfg, st);
}

void ParseGCodeTextWithHeader2(const uint8_t* cfg, GCodeEditor2State& st, const char* text) {
  // Text without the header leaves the present program as it was, and the caller gets no result to
  // tell it so.
  if (std::strncmp(text, GCODE_HEADER_LINE, GCODE_HEADER_CHARS) != 0) return;
  // The header's line end is skipped as the lines' ends are: a pair, or a lone LF or CR (a file
  // of another system would lose its first program character otherwise).
  const char* rest = text + GCODE_HEADER_CHARS;
  if ((rest[0] == '\r' && rest[1] == '\n') || (rest[0] == '\n' && rest[1] == '\r'))
    rest += 2;
  else if (rest[0] == '\n' || rest[0] == '\r')
    ++rest;
  ParseGCodeText2(cfg, st, rest);
}

// ---- building --------------------------------------------------------------------------------

uint32_t DropEmptyLineEnds2(const uint8_t* text, uint32_t length) {
  while (length > 2 && text[length - 1] == '\n' && text[length - 3] == '\n') length -= 2;
  // "G1" with three CR LF pairs shrinks from 8 bytes to 4, keeping the pair that ends the last
  // filled line.
  return length;
}

// Counts first, then fills, so both passes must add the same bytes. The caller owns the buffer,
// and the returned length leaves out the closing zero. On failure the result is 0 and *out is
// null.
uint32_t GCodeTextFromLines2(const uint8_t*, const GCodeEditor2State& st, uint8_t** out, int withHeader) {
  *out = nullptr;
  uint64_t need = withHeader ? GCODE_HEADER_BYTES : 0;
  for (const TextLineNode* l = st.program.firstLine; l; l = l->next) {
    for (const TextCharNode* c = l->first; c; c = c->next) ++need;
    need += 2;
  }
  // Whole blocks with room for the zero: a long program is never cut short.
  const uint64_t room = (need + GCODE_TEXT_BLOCK) / GCODE_TEXT_BLOCK * GCODE_TEXT_BLOCK;
  // The sum is kept in 64 bits so that this test sees the true size before it is returned as 32
  // bits.
  if (room > UINT32_MAX) return 0;
  auto* buf = static_cast<uint8_t*>(GCodeAlloc(size_t(room)));
  if (!buf) return 0;
  uint32_t n = 0;
  if (withHeader) {
    std::memcpy(buf, GCODE_HEADER_LINE, GCODE_HEADER_BYTES);
    n = GCODE_HEADER_BYTES;
  }
  for (const TextLineNode* l = st.program.firstLine; l; l = l->next) {
    for (const TextCharNode* c = l->first; c; c = c->next) buf[n++] = uint8_t(c->code & 0xFF);
    buf[n++] = '\r';
    buf[n++] = '\n';
  }
  // Reading appends an empty line and fills the rows shown: without this every open and save
  // would make the file longer.
  if (withHeader) n = DropEmptyLineEnds2(buf, n);
  buf[n] = 0;
  *out = buf;
  return n;
}

// ---- lines -----------------------------------------------------------------------------------

TextLineNode* NewLine2(const uint8_t*, GCodeEditor2State& st, int mode) {
  // Mode 1 inserts before the current line; any other mode, or having no current line, appends.
  // The new line becomes current, but the number list is not extended here.
  TextListRec& p = st.program;
  TextLineNode* line = AllocLine();
  if (!line) return nullptr;
  int32_t index;
  if (mode == 1 && p.curLine) {
    // Taken before the insertion, since the new line takes over this index and the old current
    // line moves down by one.
    index = ListIndexOf(p.firstLine, p.curLine);
    ListInsertBefore(&p.firstLine, p.curLine, line);
  } else {
    CountLines(p);
    index = p.lineCount;
    ListAppend(&p.firstLine, &p.lastLine, line);
  }
  p.curLine = line;
  p.curRowIndex = index;
  CountLines(p);
  return line;
}

void SyncLineNumbers2(const uint8_t* cfg, GCodeEditor2State& st) {
  const GCodeEditor2Cfg c(cfg);
  TextListRec& n = st.numberList;
  char text[GCODE2_MAX_DIGITS];
  // Keeps one number more than there are lines: 3 lines get 4 numbers. This only adds;
  // RemoveLastNumberLine2 takes numbers away.
  while (n.lineCount <= st.program.lineCount) {
    TextLineNode* line = AllocLine();
    // The count has not been raised, so a later call carries on from the same number.
    if (!line) return;
    const int len = NumberText(n.lineCount + 1, c.NumberDigits(), text);
    TextCharNode* last = nullptr;
    for (int i = 0; i < len; ++i) {
      TextCharNode* ch = AllocChar(uint8_t(text[i]), c.NumberColour());
      if (!ch) break;
      ListAppend(&line->first, &last, ch);
    }
    ListAppend(&n.firstLine, &n.lastLine, line);
    n.curLine = line;
    ++n.lineCount;
  }
}

void RemoveLastNumberLine2(const uint8_t*, GCodeEditor2State& st) {
  TextListRec& n = st.numberList;
  CountLines(n);
  TextLineNode* line = n.lastLine;
  if (!line) return;
  TextLineNode* prev = line->prev;
  ListUnlink(&n.firstLine, static_cast<TextLineNode**>(nullptr), line);
  // Moves pointers off the line before it is freed; they become null if it was the only one.
  for (TextLineNode** p : {&n.curLine, &n.prevLine, &n.topLine})
    if (*p == line) *p = prev;
  FreeLine(line);
  CountLines(n);
}

void FreeGCodeEditor2Lines(const uint8_t*, GCodeEditor2State& st) {
  FreeList(st.program);
  FreeList(st.numberList);
}

void PlaceCaret2(const uint8_t* cfg, GCodeEditor2State& st, int32_t x) {
  const GCodeEditor2Cfg c(cfg);
  const int32_t h = c.RowHeight(), margin = c.CaretMargin();
  // With a text top of 40, margin 4, row height 20, current row 5 and top row 3, y1 is 40 + 2 + 40
  // = 82 and the lower end 98. A row outside the view is not clamped.
  const int32_t y1 = c.TextTop() + margin / 2 + (st.program.curRowIndex - st.program.topIndex) * h;
  Put16(st.caret.config, 28, int16_t(x));
  Put16(st.caret.config, 30, int16_t(y1));
  Put16(st.caret.config, 32, int16_t(x));
  Put16(st.caret.config, 34, int16_t(y1 + h - margin));
}

// Frees nothing: it tops the program up to the rows shown and goes back to the start, so existing
// text stays unless ClearGCodeEditor2 has freed it.
void ResetGCodeEditor2Store(const uint8_t* cfg, GCodeEditor2State& st) {
  const GCodeEditor2Cfg c(cfg);
  TextListRec& p = st.program;
  p.inputMode = p.prevInputMode = GCODE_MODE_RESET;
  while (p.lineCount < c.RowsShown()) {
    if (!NewLine2(cfg, st, 0)) break;
    SyncLineNumbers2(cfg, st);
  }
  SyncLineNumbers2(cfg, st);
  // NewLine2 leaves the current row on the last line added, so this has to follow the loop.
  p.curRowIndex = st.numberList.curRowIndex = 0;
  SetTopRow2(cfg, st, 0);
  p.firstCol = 0;
  p.curLine = p.firstLine;
  if (p.curLine) p.curLine->caret = p.curLine->first;
  p.caretCol = 0;
  PlaceCaret2(cfg, st, c.TextLeft() + 2);
  p.repaint = GCODE_REPAINT_ALL;
  p.modified = 0;
}

// The lines must be freed before the reset, which would otherwise find enough rows and keep the
// old text.
void ClearGCodeEditor2(const uint8_t* cfg, GCodeEditor2State& st) {
  st.program.inputMode = st.program.prevInputMode = GCODE_MODE_RESET;
  FreeGCodeEditor2Lines(cfg, st);
  EmptyGCodeEditor2History();
  ResetGCodeEditor2Store(cfg, st);
  SetScrollRangeV2(cfg, st);
}

// Goes back to the first line and column but keeps the text. This suits a program just parsed,
// whose top line is null and whose current line is the last one.
void ResetGCodeEditor2View(const uint8_t* cfg, GCodeEditor2State& st) {
  TextListRec& p = st.program;
  p.repaint = GCODE_REPAINT_ALL;
  p.modified = 0;
  p.selEnd = 0;
  p.firstCol = 0;
  SetTopRow2(cfg, st, 0);
  p.prevInputMode = 0;
  p.selStart = 0;
  // Must follow SetTopRow2, which has just set topIndex to 0.
  p.curRowIndex = st.numberList.curRowIndex = p.topIndex;
  p.curLine = p.firstLine;
  if (p.curLine) p.curLine->caret = p.curLine->first;
  p.caretCol = 0;
  EmptyGCodeEditor2History();
  SetScrollRangeV2(cfg, st);
  PlaceCaret2(cfg, st, GCodeEditor2Cfg(cfg).TextLeft() + 2);
}

void SetTopRow2(const uint8_t*, GCodeEditor2State& st, int32_t index) {
  const int32_t count = st.program.lineCount;
  index = count > 0 ? std::clamp(index, 0, count - 1) : 0;
  for (TextListRec* l : {&st.program, &st.numberList}) {
    TextLineNode* top = nullptr;
    // Walks from the old top, so going from row 1000 to 1003 takes three steps. This needs topLine
    // to match topIndex; an unchanged index is looked up from the head again, which finds the
    // right line after an insertion above.
    if (index != 0 && index != l->topIndex && l->topLine) top = WalkFrom(l->topLine, index - l->topIndex);
    l->topLine = top ? top : ListNth(l->firstLine, index);
    l->topIndex = index;
  }
}

// The index is not limited at the upper end: past the last line curLine becomes null while
// curRowIndex still takes the value.
void SetCurrentRow2(const uint8_t*, GCodeEditor2State& st, int32_t index) {
  TextListRec& p = st.program;
  index = std::max(index, 0);
  p.prevLine = p.curLine;
  if (index == 0)
    p.curLine = p.firstLine;
  else if (p.curLine)
    p.curLine = WalkFrom(p.curLine, index - p.curRowIndex);
  else
    p.curLine = ListNth(p.firstLine, index);
  // Written last, because the walk above measures its steps from the old index: from row 5 to row
  // 8 is three steps.
  p.curRowIndex = st.numberList.curRowIndex = index;
}
