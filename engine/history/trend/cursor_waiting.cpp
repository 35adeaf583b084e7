// The cursor's placement after a copy belongs to the cursor and navigation work: until it
// lands the cursor line stays at its position on no record.
#include "engine/history/trend/trend_graph.h"

__attribute__((weak)) void SetCursorTime_TrendGraph(const uint8_t*, TrendGraphState* st, int32_t c) {
  st->cursorPos = c;
  st->cursorRec = nullptr;
}
__attribute__((weak)) void SetCursorSample_TrendGraph(const uint8_t*, TrendGraphState* st, int32_t c) {
  st->cursorPos = c;
  st->cursorRec = nullptr;
}
