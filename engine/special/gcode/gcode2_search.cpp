// The second G-code editor's search: one record for all type-82 editors, case-sensitive
// byte comparison over the low bytes of each line's first 256 characters.
#include <algorithm>
#include <cstring>

#include "engine/special/gcode/gcode2_cmd.h"

GCodeSearch2 GCodeSearch2Rec;

namespace {

constexpr int kLineChars = 256;

// The low bytes of the line's first characters and their nodes.
int LineBytes(const TextLineNode* line, char* text, TextCharNode** nodes) {
  int n = 0;
  for (TextCharNode* c = line->first; c && n < kLineChars; c = c->next, ++n) {
    text[n] = char(c->code & 0xFF);
    nodes[n] = c;
  }
  return n;
}

// Searches `line` from character index `from`; the match start, or -1.
int32_t SearchLine(TextListRec& program, TextLineNode* line, int from, GCodeSearch2& s) {
  char text[kLineChars];
  TextCharNode* nodes[kLineChars];
  const int n = LineBytes(line, text, nodes);
  const int len = int(s.length);
  if (len <= 0 || n < len) return -1;
  for (int start = from; start + len <= n; ++start) {
    if (std::memcmp(text + start, s.text, size_t(len)) != 0) continue;
    s.line = line;
    s.last = nodes[start + len - 1];
    program.selStart = start - program.firstCol;
    program.selEnd = start + len - program.firstCol;
    return start;
  }
  return -1;
}

}  // namespace

void SetGCodeSearchText2(GCodeSearch2& s, const char* text) {
  if (!text || text[0] == 0) return;
  s.length = uint32_t(std::min<size_t>(strnlen(text, kLineChars), GCODE2_SEARCH_MAX));
  std::memcpy(s.text, text, s.length);
  s.text[s.length] = 0;
  s.line = nullptr;
  s.last = nullptr;
}

int32_t FindFirst_GCodeEditor2(TextListRec& program, GCodeSearch2& s) {
  for (TextLineNode* line = program.firstLine; line; line = line->next) {
    const int32_t at = SearchLine(program, line, 0, s);
    if (at >= 0) return at;
  }
  return -1;
}

int32_t FindNext_GCodeEditor2(TextListRec& program, GCodeSearch2& s) {
  if (!s.line || s.length == 0 || ListIndexOf(program.firstLine, s.line) < 0) return -1;
  // After the last match's last character; a line that had none (an empty first line after a
  // wrap) is searched from its start, so the search does not stall on it.
  int from = 0;
  if (s.last) {
    const int i = ListIndexOf(s.line->first, s.last);
    from = i >= 0 ? i + 1 : 0;
  }
  for (TextLineNode* line = s.line; line; line = line->next, from = 0) {
    const int32_t at = SearchLine(program, line, from, s);
    if (at >= 0) return at;
  }
  // Past the last line: the next search starts after the first character of the first line.
  s.line = program.firstLine;
  s.last = s.line ? s.line->first : nullptr;
  return -1;
}
