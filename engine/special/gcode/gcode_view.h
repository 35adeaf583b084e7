#pragma once
// The editor's column slots and view scrolling as the row store calls them.
#include <cstdint>

#include "engine/special/gcode/gcode_store.h"

void LayoutGCodeColumns(const uint8_t* cfg, GCodeEditorState& st);
int32_t ScrollView_GCodeEditor(GCodeEditorState& st, const uint8_t* cfg, int32_t command);
// The vertical bar's range and position from the rows and the top row.
void SyncVBar_GCodeEditor(const uint8_t* cfg, GCodeEditorState& st);

// View commands the store uses.
constexpr int32_t GCODE_VIEW_START_COLUMN = 20, GCODE_VIEW_COLUMN_LEFT = 22, GCODE_VIEW_COLUMN_RIGHT = 23;
