#pragma once
// The text display (type 33) and the text entry (type 34): a string held in device words, in
// one of four byte orders, as 8-bit, double-byte, UTF-16 or UTF-8 text, on one line, wrapped or
// as a marquee; the display also shows the keypad input buffer, the entry writes a new text.
#include <cstddef>
#include <cstdint>

#include "engine/core/triggers.h"
#include "engine/text/counted_text.h"

struct ScrRec;

// The counted-text view under a name of its own: the object conventions declare a function
// CountedText that hides the type wherever they are included.
using TextRun = CountedText;

constexpr uint16_t OBJ_TEXT_DISPLAY = 33;
constexpr size_t TEXT_DISPLAY_CONFIG_SIZE = 100, TEXT_ENTRY_CONFIG_SIZE = 112;
// The most bytes of device text an object keeps (a longer configured text is cut).
constexpr size_t TEXT_RAW_MAX = 512;
constexpr int TEXT_MAX_LINES = 16;

// Type 33 text flags (offset 58).
constexpr uint16_t TD_INPUT_BUFFER = 0x0001, TD_HIGH_8BIT = 0x0002, TD_SPECIAL = 0x0004, TD_GLYPH_FONT = 0x0008,
                   TD_WIDE = 0x0010, TD_MASKED = 0x0020, TD_NO_FRAME = 0x0080, TD_ORDER = 0x0900,
                   TD_ENDS_AT_ZERO = 0x0200, TD_DOUBLE_BYTE = 0x0400, TD_MARQUEE = 0x1000, TD_LINES = 0x2000;
// Type 34 entry flags (offset 96).
constexpr uint32_t TE_IN_PLACE = 0x2, TE_NOTICE_FLAG = 0x4, TE_REPLY = 0x8, TE_WIDE = 0x10, TE_INTERLOCK_MARK = 0x20,
                   TE_TERMINATOR = 0x40, TE_HIGH_8BIT = 0x80, TE_NO_FRAME = 0x200, TE_OWN_KEYPAD = 0x400,
                   TE_GLYPH_FONT = 0x1000, TE_ENDS_AT_ZERO = 0x2000, TE_LOGIN_AS_OBJECT = 0x4000,
                   TE_MASKED = 0x8000, TE_DOUBLE_BYTE = 0x10000, TE_ORDER = 0x20100, TE_CONFIRM_BY_LOGIN = 0x40000;
// Character sets with a meaning of their own.
constexpr uint8_t CS_UTF8 = 34, CS_NO_WRAP_A = 25, CS_NO_WRAP_B = 26;
// Input methods of type 34 (offset 95).
constexpr uint8_t TIM_DIALOG = 13, TIM_PINYIN = 25, TIM_WIDE_LOG = 26, TIM_ARABIC = 28;

// A G-code editor's multi-line text, as the display draws it: lines of coloured characters.
struct TextCharNode {
  TextCharNode* prev;
  TextCharNode* next;
  uint16_t colour;
  uint16_t code;
};
struct TextLineNode {
  TextLineNode* prev;
  TextLineNode* next;
  TextCharNode* first;
  TextCharNode* caret;
};
// The second G-code editor's list of lines (type 82); the display draws it from topLine.
struct TextListRec {
  TextLineNode* firstLine;
  TextLineNode* curLine;
  TextLineNode* prevLine;  // current before the last move (the partial repaint redraws it)
  int32_t caretCol;        // index of the caret character in the current line
  int32_t firstCol;        // first shown column
  int32_t colLimit;        // most columns the view scrolls to
  int32_t curRowIndex;
  int32_t topIndex;
  int32_t lineCount;
  int32_t inputMode;  // 2 and 3: a search is on
  int32_t prevInputMode;
  int32_t selStart, selEnd;
  uint8_t repaint, modified;
  uint8_t rowHeight, margin, overflow;
  uint8_t numberList;  // 1 in a line-number list
  TextLineNode* lastLine;
  TextLineNode* topLine;
};
constexpr uint32_t TD_DRAW_TEXT_LIST = 0x400000, TD_DRAW_CURRENT_ROW = 0x800000;
constexpr uint16_t TEXT_LIST_PAST_END = 0x07FF, TEXT_LIST_CURRENT = 0x64D9;

// Byte orders as the text helpers name them.
enum TextByteOrder : uint8_t { ORDER_PLAIN, ORDER_SWAP_BYTES, ORDER_SWAP_WORDS, ORDER_REVERSE4 };

struct TextDisplayState {
  uint8_t status;  // 1 not read yet, 0 valid, 2 read failed
  uint8_t visible;
  uint16_t chars;   // characters to show
  uint16_t first;   // first character offset (past the input buffer's head)
  uint16_t end;     // end offset
  const TextListRec* textList;  // a G-code editor's line list, set by the editor
  uint8_t marqueeTick;
  int32_t marqueePos, marqueeOffset, marqueeWidth;
  int16_t lineCount;  // -1: to be computed
  int32_t firstLineTop;
  uint16_t lineLen[TEXT_MAX_LINES], lineStart[TEXT_MAX_LINES];
  uint16_t utf16Count;  // units of the converted UTF-8 text
  char16_t utf16[TEXT_RAW_MAX + 2];
  uint8_t raw[TEXT_RAW_MAX + 2];  // with room for a terminator behind the longest text
};

struct TextEntryState {
  uint8_t status;
  uint8_t visible;
  uint8_t pending;
  uint8_t chars;
  EnableState enable;
  uintptr_t req;  // the slot of the write in flight
  uint8_t raw[TEXT_RAW_MAX + 2];
};
static_assert(offsetof(TextEntryState, pending) == 2);
static_assert(sizeof(void*) != 8 || offsetof(TextEntryState, req) == 3 * sizeof(uintptr_t));

// The device text of n bytes read in a byte order into text; false when it equals text already.
bool TakeDeviceText(uint8_t* text, const uint8_t* data, size_t len, size_t n, TextByteOrder order);
// The drawable text of a display (type 33) as it would be drawn; false when nothing is drawn.
bool DisplayText(const uint8_t* cfg, TextDisplayState* st, TextRun out);
bool EntryText(const uint8_t* cfg, TextEntryState* st, TextRun out);

// One line of a wrapped text from `start`: its length in characters, *next where the next starts
// (blanks at a break are skipped).
int BreakTextLine(const uint8_t* cfg, TextDisplayState* st, const TextRun& text, int start, int* next);

// The list's lines from `first` up to the last one holding characters.
int CountTextListLines(const TextDisplayState* st, const TextLineNode* first);
// One line of the list in rect: cleared with bg when `clear`, its characters from the first shown
// column in their own colours or in `colour` with `useColour`, up to the right edge.
void DrawTextListLines(const uint8_t* cfg, TextDisplayState* st, const TextLineNode* line, uint16_t bg, int clear,
                       uint16_t colour, int useColour, const int32_t* rect, uint32_t flags);

void Init_TextDisplay(const uint8_t* cfg, uint8_t* state);
void Draw_TextDisplay(const uint8_t* cfg, uint8_t* state, uint32_t flags);
int32_t Notify_TextDisplay(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
int32_t Tick_TextDisplay(const uint8_t* cfg, uint8_t* state, uint32_t flags);

void Init_TextEntry(const uint8_t* cfg, uint8_t* state);
void Draw_TextEntry(const uint8_t* cfg, uint8_t* state, uint32_t flags);
int32_t Notify_TextEntry(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
int32_t TouchDown_TextEntry(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchUp_TextEntry(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchMove_TextEntry(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
void OnReply_TextEntry(const uint8_t* cfg, void* reply);

int StartInput_TextEntry(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state, int mode);
int CommitInput_TextEntry(ScrRec* r, const uint8_t* cfg, uint8_t* state, int keepFocus);
int ApplyDialogText_TextEntry(ScrRec* r, const uint8_t* cfg, uint8_t* state, const char16_t* text);
void ExecuteObjectWrite(ScrRec* r, const uint8_t* cfg, uint8_t* state, int confirmed);
// ExecuteObjectWrite with its answer: 0, or -5 when the request could not be sent.
int WriteTextEntry(ScrRec* r, const uint8_t* cfg, uint8_t* state, int confirmed);

void RegisterTextObjects();
