#pragma once
// The second G-code editor's view: drawing, caret blink, touch, caret moves, the editor keys,
// the scroll commands and the bound scroll bars.
#include <cstdint>

#include "engine/special/gcode/gcode2_store.h"

constexpr uint16_t GCODE2_KEY_SPECIAL = 0x8000;

void Draw_GCodeEditor2(const uint8_t* cfg, uint8_t* state, uint32_t flags);
int32_t Tick_GCodeEditor2(const uint8_t* cfg, uint8_t* state, uint32_t flags);
int32_t TouchDown_GCodeEditor2(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
void Scroll_GCodeEditor2(int32_t command, const uint8_t* cfg, uint8_t* state, int32_t value);
void BindScrollBar_GCodeEditor2(const uint8_t* barCfg, uint8_t* barState);
// Characters 20-126 as they are, editor keys with bit 15; the two routing words are not read.
int32_t GCodeEditor2_OnKey(const uint8_t* cfg, uint8_t* state, uint16_t key, int32_t, int32_t);

// ---- caret ----------------------------------------------------------------------------------
// Width of the first n characters of a line as one text in the editor's font.
int32_t GCode2LineWidth(const uint8_t* cfg, const TextLineNode* line, int32_t n);
int32_t GCode2LineLength(const TextLineNode* line);
// x and y of the caret from the current line, its column and the view.
void PlaceCaretAtColumn2(const uint8_t* cfg, GCodeEditor2State& st);
void PlaceCaretAtTouch2(const uint8_t* cfg, GCodeEditor2State& st, int32_t x, int32_t row);
// Makes `line` current with the caret at `ch` (the line's end when null), after it when `after`.
void MoveCaretTo2(const uint8_t* cfg, GCodeEditor2State& st, TextLineNode* line, TextCharNode* ch, int after);
void KeepCaretColumn2(const uint8_t* cfg, GCodeEditor2State& st);
void KeepCaretVisible2(const uint8_t* cfg, GCodeEditor2State& st);
void KeepCaretAboveKeyboard_GCodeEditor2(const uint8_t* cfg, uint8_t* state);
// The character before the caret column; false (nothing changed) for a full line.
bool InsertChar2(const uint8_t* cfg, GCodeEditor2State& st, uint16_t code);
void CaretRight2(const uint8_t* cfg, GCodeEditor2State& st);
// The current row's index and the caret found again after lines went.
void SyncCaretRow2(const uint8_t* cfg, GCodeEditor2State& st);
void SetLastLines2(GCodeEditor2State& st);
// Rows moved by a view command (negative upward).
int32_t ScrollView2(const uint8_t* cfg, GCodeEditor2State& st, int32_t command, int32_t value);
// The bars set from the view and redrawn.
void SetVBar2(const uint8_t* cfg, GCodeEditor2State& st);
void SetHBar2(const uint8_t* cfg, GCodeEditor2State& st);

// ---- edits without recording (keys, undo and redo share them) --------------------------------
void InsertCharAt2(const uint8_t* cfg, GCodeEditor2State& st, TextLineNode* line, int32_t col, uint16_t code);
bool RemoveCharAt2(const uint8_t* cfg, GCodeEditor2State& st, TextLineNode* line, int32_t col);
void EmptyLine2(GCodeEditor2State& st, TextLineNode* line);
// Removes the current line; the next (or the new last) becomes current.
void RemoveCurrentLine2(const uint8_t* cfg, GCodeEditor2State& st);
