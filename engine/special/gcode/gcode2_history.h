#pragma once
// The edit history of the type-82 editors: one for the panel, which remembers whose edits it
// holds, so that an undo in one editor never replays another's edits on its lines.
#include <cstdint>

#include "engine/special/gcode/gcode2_store.h"

enum GCode2EditKind : uint8_t {
  GCODE2_TYPED = 1,      // column: the index the character got
  GCODE2_BACKSPACE = 2,  // column: the caret before the removal
  GCODE2_DELETE = 3,     // column: the removed character's index
  GCODE2_LINE_REMOVED = 4,
  GCODE2_LINE_EMPTIED = 5,
  GCODE2_LINE_INSERTED = 6,
};
constexpr uint16_t GCODE2_COLUMN_AT_END = 65535;
constexpr uint32_t GCODE2_HISTORY_SIZE = 1024;
constexpr int GCODE2_SAVED_CHARS = 256;

struct GCode2HistoryEntry {
  uint32_t row;  // wide enough for every line a program can reach
  uint16_t column;
  uintptr_t data;  // the character, or a pool copy of the line's text (null for an empty line)
  uint8_t kind;
};

struct GCodeEditor2HistoryRec {
  uint32_t index;     // the entry being applied
  uint32_t position;  // entries before it are done
  GCode2HistoryEntry entries[GCODE2_HISTORY_SIZE];
  uint32_t count;
  const GCodeEditor2State* owner;
};
extern GCodeEditor2HistoryRec GCodeEditor2History;

void RecordEdit2(GCodeEditor2State& st, uint32_t row, uint16_t column, uint16_t character, uint8_t kind);
void Undo2(const uint8_t* cfg, GCodeEditor2State& st);
void Redo2(const uint8_t* cfg, GCodeEditor2State& st);
// Applies an entry as `kind` says (undo kinds 1-6; redo kinds 11-16 repeat the edit).
void UndoRedoApply2(const uint8_t* cfg, GCodeEditor2State& st, const GCode2HistoryEntry& e, int kind);
constexpr int GCODE2_REDO = 10;
