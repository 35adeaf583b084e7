// Word rules of the second G-code editor: colouring a line and checking a program.
#include "engine/special/gcode/gcode2_rules.h"

#include <algorithm>
#include <cstring>

#include "engine/special/gcode/gcode2_config.h"
#include "engine/special/gcode/gcode2_store.h"

namespace {

// Classes of the letters A to Z.
constexpr int8_t kLetterClass[26] = {
    GCW_A, GCW_B, GCW_C, GCW_D, GCW_E, GCW_F, GCW_G, GCW_H, GCW_I, GCW_J, GCW_K, GCW_L, GCW_M,
    GCW_N, GCW_O, GCW_P, GCW_Q, GCW_R, GCW_S, GCW_T, GCW_U, GCW_V, GCW_W, GCW_X, GCW_Y, GCW_Z,
};
// Integer parts longer than any 32-bit limit compare as this, so that no digit count overflows.
constexpr int64_t kValueCap = int64_t(1) << 40;

// Compares directly because program bytes above 127 can be negative as char, which std::isdigit
// does not accept.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

enum class Step { kWord, kComment, kEnd };

// One word as read at a position: where its parts end and how it went.
struct WordRead {
  Step step = Step::kEnd;
  int result = GCODE2_GOOD;
  int cls = -1;
  // Ends are exclusive. With a format that allows them, "X-12.5" at index 0 gives addrEnd 1,
  // signEnd 2 and valueEnd 6; without a sign, signEnd equals addrEnd.
  int start = 0, addrEnd = 0, signEnd = 0, valueEnd = 0, errorPos = 0;
};

// Reads a line word by word, carrying the position, the classes seen and the highest class from
// one call to the next. The text and formats are borrowed and must outlive the reader. After
// GCODE2_NO_WORD the position has not moved, so a caller that goes on must call MoveTo or it gets
// the same error for ever.
class LineReader {
 public:
  LineReader(const uint8_t* formats, const char* text, int length) : formats_(formats), text_(text), length_(length) {}

  WordRead Next() {
    WordRead w;
    while (pos_ < length_ && text_[pos_] == ' ') ++pos_;
    w.start = pos_;
    if (pos_ >= length_) return w;
    // The position stays on the ';', so a caller must stop here.
    if (text_[pos_] == ';') {
      w.step = Step::kComment;
      return w;
    }
    w.step = Step::kWord;
    w.cls = ScanGCodeWord2(text_, length_, &pos_, &w.errorPos);
    if (w.cls < 0) {
      w.result = GCODE2_NO_WORD;
      return w;
    }
    // All three ends are set now, so a word that fails early still has empty sign and value
    // ranges.
    w.addrEnd = w.signEnd = w.valueEnd = pos_;
    // Tested before the order, so the second G of "G0 X1 G1" is reported as repeated, not as out
    // of order. The highest class is 29, so the bit fits in 32.
    if (seen_ & (1u << w.cls)) return Fail(w, GCODE2_REPEATED, w.addrEnd);
    if (w.cls < highest_) return Fail(w, GCODE2_OUT_OF_ORDER, w.addrEnd);

    const uint8_t* fmt = GCodeFormatRec(formats_, w.cls);
    const uint16_t flags = GcU16(fmt, gcfg::kFmtFlags);
    // Without the signed flag a '-' is left unread and the word fails below for want of a digit; a
    // '+' fails the same way.
    const bool negative = (flags & gcfg::kFmtSigned) && pos_ < length_ && text_[pos_] == '-';
    if (negative) ++pos_;
    w.signEnd = pos_;
    int64_t value = 0;
    // Digits beyond the format's count stay unread and start the next word: with a count of 2,
    // "G123" gives 12, and the '3' then fails as no word.
    for (int n = 0; n < fmt[gcfg::kFmtInteger] && pos_ < length_ && IsDigit(text_[pos_]); ++n, ++pos_)
      value = std::min(value * 10 + (text_[pos_] - '0'), kValueCap);
    // At least one integer digit is needed, so "X.5" is malformed, while "X5." passes where the
    // format allows a fraction.
    if (pos_ == w.signEnd) return Fail(w, GCODE2_MALFORMED, w.signEnd);
    bool fraction = false;
    if (fmt[gcfg::kFmtFraction] > 0 && pos_ < length_ && text_[pos_] == '.') {
      ++pos_;
      for (int n = 0; n < fmt[gcfg::kFmtFraction] && pos_ < length_ && IsDigit(text_[pos_]); ++n, ++pos_)
        fraction = fraction || text_[pos_] != '0';
    }
    w.valueEnd = pos_;
    if (flags & gcfg::kFmtRanged) {
      // A fraction moves the tested value one unit away from zero; "-0.5" counts as positive.
      int64_t tested = negative ? -value : value;
      // With a largest value of 10, "10.5" is tested as 11 and fails, while "10.0" stays 10 and
      // passes.
      if (fraction) tested += negative && value > 0 ? -1 : 1;
      if (tested < GcI32(fmt, gcfg::kFmtSmallest) || tested > GcI32(fmt, gcfg::kFmtLargest)) {
        // An out-of-range word still counts as read, so a second one of its class is a repeat.
        // Words that fail earlier are not remembered: in "G G1" the second G is judged afresh.
        Remember(w.cls);
        return Fail(w, GCODE2_OUT_OF_RANGE, w.valueEnd);
      }
    }
    Remember(w.cls);
    return w;
  }

  void MoveTo(int pos) { pos_ = pos; }

 private:
  WordRead Fail(WordRead& w, int result, int errorPos) {
    w.result = result;
    w.errorPos = errorPos;
    return w;
  }
  void Remember(int cls) {
    seen_ |= 1u << cls;
    highest_ = std::max(highest_, cls);
  }

  const uint8_t* formats_;
  const char* text_;
  int length_;
  int pos_ = 0;
  uint32_t seen_ = 0;
  int highest_ = -1;
};

void Fill(uint16_t* colours, int from, int to, uint16_t colour) {
  for (int i = std::max(from, 0); i < to; ++i) colours[i] = colour;
}

}  // namespace

// Advances *pos only on success. A ',' before a character other than C, R or A puts the error on
// that character; a ',' that ends the text is itself the error. Lower-case letters start no word.
int ScanGCodeWord2(const char* text, int length, int* pos, int* errorPos) {
  const int p = *pos;
  if (p >= 0 && p < length) {
    const char c = text[p];
    if (c >= 'A' && c <= 'Z') {
      *pos = p + 1;
      return kLetterClass[c - 'A'];
    }
    if (c == '/') {
      *pos = p + 1;
      return GCW_SLASH;
    }
    if (c == ',' && p + 1 < length) {
      const char d = text[p + 1];
      const int cls = d == 'C' ? GCW_COMMA_C : d == 'R' ? GCW_COMMA_R : d == 'A' ? GCW_COMMA_A : -1;
      if (cls >= 0) {
        *pos = p + 2;
        return cls;
      }
      *errorPos = p + 1;
      return -1;
    }
  }
  *errorPos = p;
  return -1;
}

void ColourGCodeLine2(const uint8_t* cfg, uint16_t* colours, const char* text, int length) {
  length = std::clamp(length, 0, GCODE2_MAX_LINE_CHARS);
  // Blanks keep no colour of an earlier read: a stale error mark would mislead.
  Fill(colours, 0, length, 0);
  const uint8_t* formats = GCodeEditor2Cfg(cfg).Formats();
  LineReader reader(formats, text, length);
  // Ends because each error or value branch moves the reader at least one character past the
  // word's start.
  for (;;) {
    const WordRead w = reader.Next();
    if (w.step == Step::kEnd) return;
    if (w.step == Step::kComment) return Fill(colours, w.start, length, GCODE2_COMMENT_COLOUR);
    switch (w.result) {
      case GCODE2_NO_WORD:
        colours[w.start] = GCODE2_ERROR_COLOUR;
        reader.MoveTo(w.start + 1);
        break;
      case GCODE2_OUT_OF_ORDER:
      case GCODE2_REPEATED:
        // Marks the last address character, so of ",C" just the 'C'. The number is then read as
        // words of its own and fails digit by digit: in "G1 G2" both characters of the second word
        // turn red.
        colours[w.addrEnd - 1] = GCODE2_ERROR_COLOUR;
        reader.MoveTo(w.addrEnd);
        break;
      case GCODE2_MALFORMED:
        Fill(colours, w.start, w.signEnd, GCODE2_ERROR_COLOUR);
        reader.MoveTo(w.signEnd);
        break;
      default: {
        const uint8_t* fmt = GCodeFormatRec(formats, w.cls);
        Fill(colours, w.start, w.addrEnd, GcU16(fmt, g2cfg::kFmtAddressColour));
        Fill(colours, w.addrEnd, w.valueEnd, GcU16(fmt, g2cfg::kFmtValueColour));
        // Must follow the two fills, which would paint over the mark.
        if (w.result == GCODE2_OUT_OF_RANGE) colours[w.valueEnd - 1] = GCODE2_ERROR_COLOUR;
        reader.MoveTo(w.valueEnd);
      }
    }
  }
}

// Stops at the first error, so it never needs MoveTo. A comment ends the check, and *errorPos is
// left alone when the line is good.
int CheckGCodeLine2(const uint8_t* formats, const char* text, int length, int* errorPos) {
  LineReader reader(formats, text, std::max(length, 0));
  for (;;) {
    const WordRead w = reader.Next();
    if (w.step != Step::kWord) return GCODE2_GOOD;
    if (w.result != GCODE2_GOOD) {
      *errorPos = w.errorPos;
      return w.result;
    }
  }
}

namespace {
// The low bytes of a line's first `most` characters.
int LineText(const TextLineNode* line, char* text, int most) {
  int n = 0;
  // No zero is added; callers go by the returned count. The mask undoes the store's sign
  // extension, so 0xFFE9 becomes 0xE9 again.
  for (const TextCharNode* c = line ? line->first : nullptr; c && n < most; c = c->next) text[n++] = char(c->code & 0xFF);
  return n;
}
}  // namespace

void RecolourLine2(const uint8_t* cfg, GCodeEditor2State&, TextLineNode* line) {
  if (!line) return;
  char text[GCODE2_MAX_LINE_CHARS];
  uint16_t colours[GCODE2_MAX_LINE_CHARS];
  const int n = LineText(line, text, GCODE2_MAX_LINE_CHARS);
  ColourGCodeLine2(cfg, colours, text, n);
  int i = 0;
  // Characters beyond the buffer's length get colour 0 instead of keeping an old one.
  for (TextCharNode* c = line->first; c; c = c->next, ++i) c->colour = i < n ? colours[i] : 0;
}

// The line index and error position count from 0 and are written only on an error. Characters past
// the first GCODE2_CHECK_CHARS of a line are not checked.
int CheckGCodeProgram2(const uint8_t* cfg, GCodeEditor2State& st, int32_t* lineIndex, int32_t* errorPos) {
  const uint8_t* formats = GCodeEditor2Cfg(cfg).Formats();
  char text[GCODE2_CHECK_CHARS];
  int32_t index = 0;
  for (const TextLineNode* l = st.program.firstLine; l; l = l->next, ++index) {
    int pos = 0;
    const int result = CheckGCodeLine2(formats, text, LineText(l, text, GCODE2_CHECK_CHARS), &pos);
    if (result < 0) {
      *lineIndex = index;
      *errorPos = pos;
      return result;
    }
  }
  return GCODE2_GOOD;
}
