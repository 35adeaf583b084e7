#pragma once
// The second G-code editor object (type 82): free program text in coloured characters, drawn
// through the Text, TextDisplay and Line objects embedded in its configuration and state.
#include <cstdint>

#include "engine/core/obj_dispatch.h"
#include "engine/special/gcode/gcode2_config.h"
#include "engine/special/gcode/gcode2_store.h"

void Init_GCodeEditor2(const uint8_t* cfg, uint8_t* state);
const PanelRect* GetRect_GCodeEditor2(const uint8_t* cfg, uint8_t* state);
const PanelRect* GetTouchRect_GCodeEditor2(const uint8_t* cfg, uint8_t* state);
int32_t Notify_GCodeEditor2(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
int32_t TouchUp_GCodeEditor2(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
void Release_GCodeEditor2(const uint8_t* cfg, uint8_t* state);

// The type-82 column of ObjMethodTable.
void RegisterGCodeEditor2Object();
