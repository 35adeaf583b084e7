#pragma once
// The G-code editor's program as rows of number fields: a doubly linked list of rows, each a
// doubly linked list of fields (one per data column), with the cursor, the edits of one field
// under the number rules, and the text search. Records come from the kernel pool.
#include <cstddef>
#include <cstdint>

#include "gcode_xfer.h"

struct ScrRec;
struct GCodeXferBlock;

struct GCodeField {
  GCodeField* prev;
  GCodeField* next;
  uint16_t capacity;  // characters the buffer holds; 0 while there is none
  uint16_t length;
  char16_t* text;     // counted, not zero-terminated
};

struct GCodeLine {
  GCodeLine* prev;
  GCodeLine* next;
  GCodeField* fields;
  GCodeField* curField;
};

// One visible column: x relative to the text area, the column, its cells and header cell.
struct GCodeColumnSlot {
  uint16_t x;
  uint16_t column;
  int32_t cell[4];
  int32_t header[4];
};
constexpr int GCODE_MAX_SLOTS = 100;

// Repaint flags.
constexpr uint8_t GCODE_REPAINT_ALL = 1, GCODE_REPAINT_CURSOR = 2, GCODE_REPAINT_COLUMNS = 4,
                  GCODE_REPAINT_CARET = 8;

// Input modes.
enum : int32_t {
  GCODE_MODE_RESET = -1,
  GCODE_MODE_EDIT = 0,
  GCODE_MODE_SEARCH_ENTRY = 2,
  GCODE_MODE_FOUND = 3,
  GCODE_MODE_UNDO = 4,
  GCODE_MODE_REDO = 5,
  GCODE_MODE_FILE_DIALOG = 6,
};

// The caret as an embedded line object (type 1): its configuration and its state.
constexpr size_t GCODE_LINE_CONFIG_SIZE = 80;
struct GCodeCaretLine {
  uint8_t config[GCODE_LINE_CONFIG_SIZE];  // style 2, width 3, colours 20/22, x1 y1 x2 y2 at 28-34
  uint8_t hidden, colourIndex, visible, blinking;
};

// The file-request record (a function-key configuration) with its state area behind it, and
// the screen-button record (type 25) with its state.
constexpr size_t GCODE_FILE_REQ_BYTES = 368, GCODE_FILE_REQ_STATE_BYTES = 128;
constexpr size_t GCODE_SCREEN_BUTTON_BYTES = 116, GCODE_SCREEN_BUTTON_STATE_BYTES = 32;

// A type-83 editor's run-time state.
struct GCodeEditorState {
  uint8_t visible;
  int32_t followUp;  // pending follow-up code, -1 none
  GCodeCaretLine caret;
  // scroll bars bound to the editor (null while none), their object indexes, the screen
  const uint8_t* vBarCfg;
  uint8_t* vBarState;
  const uint8_t* hBarCfg;
  uint8_t* hBarState;
  uint16_t vBarIndex, hBarIndex;
  ScrRec* screen;
  int32_t hPage, hTotal, vPage, vTotal;

  // caret rectangle (screen-relative)
  int32_t caretX, caretTop, caretBottom;
  // horizontal position in pixels; vertical in pixels; visible rows
  int32_t hPos, vPos, visibleRows;

  GCodeLine* rows;
  GCodeLine* curRow;
  int32_t firstScrolledColumn;
  int32_t topIndex;
  int32_t curColumn;
  int32_t curRowIndex;
  int32_t prevColumn;
  int32_t prevRowIndex;
  int32_t rowCount;
  int32_t caretPos;
  int32_t selStart, selEnd;
  int32_t inputMode, prevInputMode;
  uint8_t repaint;
  uint8_t modified;
  GCodeLine* prevRowNode;
  GCodeLine* lastRow;
  GCodeLine* topRow;

  uint16_t slotCount, fixedSlots;
  GCodeColumnSlot slots[GCODE_MAX_SLOTS];

  uint16_t fontId;  // the editor's font for the current language

  uint8_t ticked;  // the first tick after opening has come
  alignas(8) uint8_t fileReq[GCODE_FILE_REQ_BYTES + GCODE_FILE_REQ_STATE_BYTES];
  alignas(8) uint8_t screenButton[GCODE_SCREEN_BUTTON_BYTES + GCODE_SCREEN_BUTTON_STATE_BYTES];
  // The transfer: the request, its context, copies of the name and extension and the buffer
  // lie in one pool block, so that a screen closed meanwhile leaves the link task nothing of
  // the state to write into. The status of the last finished transfer stays here.
  GCodeXferBlock* xfer;
  uint16_t xferStatus;
};

// The search of all G-code editors of the panel.
constexpr uint32_t GCODE_SEARCH_MAX = 128;
struct GCodeSearch {
  GCodeLine* row;
  GCodeField* field;
  uint32_t length;
  char text[GCODE_SEARCH_MAX + 1];
};
extern GCodeSearch GCodeSearchRec;

// ---- lists (rows and fields alike: a node begins with prev, next) ---------------------------
template <class N>
N* ListNth(N* head, int n) {
  if (n < 0) return nullptr;
  for (; head && n > 0; --n) head = head->next;
  return head;
}
template <class N>
void ListInsertBefore(N** head, N* position, N* node) {
  if (!*head || !position) return;
  node->next = position;
  node->prev = position->prev;
  if (position->prev) position->prev->next = node;
  else *head = node;
  position->prev = node;
}
// Puts node at the end; `last` (may be null) names the current last node and receives node.
template <class N>
void ListAppend(N** head, N** last, N* node) {
  N* tail = last && *last ? *last : *head;
  while (tail && tail->next) tail = tail->next;
  node->next = nullptr;
  node->prev = tail;
  if (tail) tail->next = node;
  else *head = node;
  if (last) *last = node;
}
template <class N>
void ListUnlink(N** head, N** cursor, N* node) {
  if (cursor && *cursor == node) *cursor = node->next;
  if (node->prev) node->prev->next = node->next;
  else if (*head == node) *head = node->next;
  if (node->next) node->next->prev = node->prev;
  node->prev = node->next = nullptr;
}
template <class N>
int ListIndexOf(const N* head, const N* node) {
  for (int i = 0; head; head = head->next, ++i)
    if (head == node) return i;
  return -1;
}

// ---- pool -----------------------------------------------------------------------------------
// A zeroed block from the kernel pool, or null.
void* GCodeAlloc(size_t bytes);
void GCodeFree(void* p);

// ---- rows -----------------------------------------------------------------------------------
// A row of empty fields (one per data column), not linked; null when the pool is short.
GCodeLine* MakeGCodeLine(const uint8_t* cfg);
void FreeGCodeLine(GCodeLine* row);
int32_t CountGCodeLines(GCodeEditorState& st);
GCodeLine* AppendEmptyGCodeLine(const uint8_t* cfg, GCodeEditorState& st);
GCodeLine* NewGCodeLine(const uint8_t* cfg, GCodeEditorState& st, int before);
void RemoveGCodeLine(GCodeEditorState& st, GCodeLine* row);
void RemoveAllGCodeLines(GCodeEditorState& st);
void SetCurrentRow_GCodeEditor(const uint8_t* cfg, GCodeEditorState& st, int32_t index);
int32_t SetCurrentColumn_GCodeEditor(const uint8_t* cfg, GCodeEditorState& st, int32_t column);
void MoveCursorTo_GCodeEditor(GCodeEditorState& st, const uint8_t* cfg, GCodeLine* row, GCodeField* field,
                              int32_t position);
inline GCodeField* CurrentGCodeField(const GCodeEditorState& st) { return st.curRow ? st.curRow->curField : nullptr; }

// ---- field edits ----------------------------------------------------------------------------
int InsertGCodeChar(const uint8_t* cfg, GCodeEditorState& st, char16_t c);
// 0 acceptable, -3 malformed, -4 out of range or too long.
int ValidateGCodeNumber(const uint8_t* formats, const char16_t* text, int length, int format);
void CaretRight_GCodeEditor(GCodeEditorState& st, const uint8_t* cfg);
void CaretLeft_GCodeEditor(GCodeEditorState& st, const uint8_t* cfg);
void CaretFirstColumn_GCodeEditor(GCodeEditorState& st, const uint8_t* cfg);
void CaretLastColumn_GCodeEditor(GCodeEditorState& st, const uint8_t* cfg);
void Backspace_GCodeEditor(GCodeEditorState& st, const uint8_t* cfg);
void DeleteChar_GCodeEditor(GCodeEditorState& st, const uint8_t* cfg);
void ClearField_GCodeEditor(GCodeEditorState& st, const uint8_t* cfg);
// The slot that shows a column, -1 when none does.
int GCodeSlotOfColumn(const GCodeEditorState& st, int32_t column);
// Places the caret rectangle for the cursor; extra pixels for the first position of a field.
void PlaceCaret_GCodeEditor(const uint8_t* cfg, GCodeEditorState& st, int32_t extra);

void ClearGCodeEditor(const uint8_t* cfg, GCodeEditorState& st);
void ResetGCodeView(const uint8_t* cfg, GCodeEditorState& st);

// ---- search ---------------------------------------------------------------------------------
int32_t FindFirst_GCodeEditor(GCodeEditorState& st, GCodeSearch& search);
int32_t FindNext_GCodeEditor(GCodeEditorState& st, GCodeSearch& search);

// ---- measuring ------------------------------------------------------------------------------
int32_t GCodeTextWidth(const char16_t* text, int32_t n, uint32_t font);
int32_t GCodePrefixWidth(const GCodeField* field, int32_t n, uint32_t font);
