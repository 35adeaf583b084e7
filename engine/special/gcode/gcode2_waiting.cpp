// Waiting for the second editor's view and edit history: no scroll bar is bound yet, and
// nothing is recorded that could be emptied.
#include "engine/special/gcode/gcode2_store.h"

__attribute__((weak)) void SetScrollRangeV2(const uint8_t*, GCodeEditor2State&) {}
__attribute__((weak)) void EmptyGCodeEditor2History() {}
