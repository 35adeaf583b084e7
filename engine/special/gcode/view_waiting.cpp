// Waiting for the editor's scrolling: the view does not move, so only columns that already
// show can take the cursor.
#include "engine/special/gcode/gcode_view.h"

__attribute__((weak)) int32_t ScrollView_GCodeEditor(GCodeEditorState& st, const uint8_t*, int32_t) {
  return st.firstScrolledColumn;
}
