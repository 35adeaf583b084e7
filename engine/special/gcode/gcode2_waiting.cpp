// Waiting for the second editor's view and edit history: no scroll bar is bound yet, and
// nothing is recorded that could be emptied.
#include "engine/special/gcode/gcode2_cmd.h"
#include "engine/special/gcode/gcode2_store.h"

__attribute__((weak)) void SetScrollRangeV2(const uint8_t*, GCodeEditor2State&) {}
__attribute__((weak)) void EmptyGCodeEditor2History() {}

// Until the view lands the commands move the caret in the store only: the current line and
// caret column change, the view (top row, first column, caret position, bars) does not.
__attribute__((weak)) void MoveCaretTo2(const uint8_t* cfg, GCodeEditor2State& st, TextLineNode* line,
                                        TextCharNode* ch, int after) {
  const int32_t row = ListIndexOf(st.program.firstLine, line);
  if (row < 0) return;
  SetCurrentRow2(cfg, st, row);
  int32_t i = ch ? ListIndexOf(line->first, ch) : -1;
  if (i < 0) {
    ch = nullptr;
    i = 0;
    for (const TextCharNode* c = line->first; c; c = c->next) ++i;
  }
  const bool past = ch && after;
  st.program.caretCol = i + (past ? 1 : 0);
  line->caret = past ? ch->next : ch;
}
__attribute__((weak)) void KeepCaretVisible2(const uint8_t*, GCodeEditor2State&) {}
__attribute__((weak)) void KeepCaretAboveKeyboard_GCodeEditor2(const uint8_t*, uint8_t*) {}
__attribute__((weak)) void Scroll_GCodeEditor2(int32_t, const uint8_t*, uint8_t*, int32_t) {}
