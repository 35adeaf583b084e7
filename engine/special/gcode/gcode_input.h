#pragma once
// The editor's touch, scrolling, keys and commands as the panel, the keypad keys and the
// command keys reach them.
#include <cstdint>

#include "engine/special/gcode/gcode_store.h"
#include "engine/special/gcode/gcode_view.h"

struct ScrRec;

// Special key codes (sent with bit 15 set).
enum GCodeEditorKey : uint16_t {
  GCE_KEY_CLEAR = 2, GCE_KEY_BACKSPACE = 3, GCE_KEY_DELETE = 4, GCE_KEY_LEFT = 5, GCE_KEY_RIGHT = 6,
  GCE_KEY_UP = 7, GCE_KEY_DOWN = 8, GCE_KEY_HOME = 9, GCE_KEY_END = 10, GCE_KEY_PAGE_UP = 11,
  GCE_KEY_PAGE_DOWN = 12, GCE_KEY_FIRST_ROW = 70, GCE_KEY_LAST_ROW = 71, GCE_KEY_REDO = 72, GCE_KEY_UNDO = 73,
  GCE_KEY_INSERT_ROW = 74, GCE_KEY_DELETE_ROW = 75,
};
constexpr uint16_t GCE_KEY_SPECIAL = 0x8000;

enum GCodeEditorCmd : int32_t {
  GCE_CMD_NEW = 0, GCE_CMD_OPEN = 1, GCE_CMD_SAVE = 2, GCE_CMD_SAVE_AS = 3, GCE_CMD_READ_FROM_LINK = 4,
  GCE_CMD_WRITE_TO_LINK = 5, GCE_CMD_NONE = 6, GCE_CMD_SHOW_KEYBOARD = 7, GCE_CMD_SCROLL_1 = 8,
  GCE_CMD_SCROLL_4 = 9, GCE_CMD_TOP = 10, GCE_CMD_BOTTOM = 11, GCE_CMD_ENTER_SEARCH_TEXT = 12,
  GCE_CMD_FIND_NEXT = 13, GCE_CMD_CLOSE = 14,
};

int32_t TouchDown_GCodeEditor(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
void Scroll_GCodeEditor(int32_t word, const uint8_t* cfg, uint8_t* state, int32_t position);
// Characters 20-126 as they are; special keys with bit 15. Always 0.
int32_t GCodeEditor_OnKey(const uint8_t* cfg, uint8_t* state, int32_t tag, int32_t subKind, uint16_t key);
void SetTopRow_GCodeEditor(GCodeEditorState& st, int32_t index);
void ShowCursor_GCodeEditor(const uint8_t* cfg, uint8_t* state);
void KeepCaretAboveKeyboard_GCodeEditor(const uint8_t* cfg, uint8_t* state);

// Commands, the file dialog's result, the search text and the close.
void GCodeEditor_RunCommand(const uint8_t* cfg, uint8_t* state, int32_t code);
int32_t SaveIfModified_GCodeEditor(const uint8_t* cfg, uint8_t* state);
void GCodeEditor_TakeFileName(const uint8_t* cfg, uint8_t* state, int ok);
int GCodeEditor_SetSearchText(ScrRec* r, const uint8_t* cfg, uint8_t* state);
void CloseGCodeEditor(const uint8_t* cfg, uint8_t* state);
