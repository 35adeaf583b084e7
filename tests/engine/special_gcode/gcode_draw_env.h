#pragma once
// The G-code editors' picture tests: the engine's drawing entries bound to the real graphics
// library, the built-in fonts handed over as the engine does at start, and a white screen.
#include <cstdint>

#include "engine/core/engine_state.h"
#include "engine/text/builtin_fonts.h"
#include "graphics/gq_api.h"
#include "graphics/gq_pic.h"
#include "graphics/gq_state.h"
#include "graphics/gq_text.h"

namespace gcode_draw {

template <typename F>
uintptr_t Word(F* f) {
  return reinterpret_cast<uintptr_t>(f);
}

// The library must be open at width x height (16 bits).
inline void BindRealDrawing(int width, int height) {
  Engine = EnginePointers{};
  Engine.gqSetColor = Word(gqSetColor);
  Engine.gqSetBkColor = Word(gqSetBkColor);
  Engine.gqClearRectangle = Word(gqClearRectangle);
  Engine.gqSetLineStyle = Word(gqSetLineStyle);
  Engine.gqDrawLine = Word(gqDrawLine);
  Engine.gqSetFillStyle = Word(gqSetFillStyle);
  Engine.gqFillRectangle = Word(gqFillRectangle);
  Engine.gqSaveClipRect = Word(gqSaveClipRect);
  Engine.gqRestoreClipRect = Word(gqRestoreClipRect);
  Engine.gqIntersectClipRect = Word(gqIntersectClipRect);
  Engine.gqSetDrawingMode = Word(gqSetDrawingMode);
  Engine.gqGetCurrentDrawingMode = Word(gqGetCurrentDrawingMode);
  Engine.gqBitBlt = Word(gqBitBlt);
  Engine.gqSetTextStyle = Word(gqSetTextStyle);
  Engine.gqDrawText_H = Word(gqDrawText_H);
  Engine.gqDrawTtText_H = Word(gqDrawTtText_H);
  Engine.gqCalTtStrLen = Word(gqCalTtStrLen);
  Engine.gqIsUsingPtrn4AsciiStr = Word(gqIsUsingPtrn4AsciiStr);
  gq.glyphs[0] = kBuiltinFont6x8, gq.glyphs[1] = kBuiltinFont8x12, gq.glyphs[2] = kBuiltinFont12x16;
  gq.glyphWidths = kBuiltinFontWidths, gq.glyphHeights = kBuiltinFontHeights;
  gqSetDrawingMode(0);
  gqClearRectangle(0, 0, width - 1, height - 1, 0xFFFF);
}

}  // namespace gcode_draw
