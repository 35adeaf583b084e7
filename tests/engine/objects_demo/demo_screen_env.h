#pragma once
// What the tests that draw one of the built demo's screens share: the graphics library's entry
// words in the engine's pointers, and the demo project loaded with its string tables and
// appearance libraries as the start sequence sets them up.
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>

#include "engine/core/engine_state.h"
#include "engine/core/project_tables.h"
#include "engine/core/renderer.h"
#include "engine/text/builtin_fonts.h"
#include "engine/text/project_libraries.h"
#include "engine/text/string_table.h"
#include "graphics/gq_api.h"
#include "graphics/gq_pic.h"
#include "graphics/gq_state.h"
#include "graphics/gq_text.h"
#include "platform/display.h"

namespace demo_env {

// The buttons of the demo's button bar ("buttonBar"), which the writer puts behind the objects
// of every base screen.
inline constexpr uint32_t kBarButtons = 5;

template <typename F>
uintptr_t Word(F f) {
  return reinterpret_cast<uintptr_t>(f);
}

using EngineEntry = std::pair<uintptr_t EnginePointers::*, uintptr_t>;

// The drawing entries every demo screen needs; `extra` adds to them or replaces some.
inline void BindDemoGlib(std::initializer_list<EngineEntry> extra = {}) {
  Engine = EnginePointers{};
  const EngineEntry entries[] = {
      {&EnginePointers::gqSetColor, Word(gqSetColor)},
      {&EnginePointers::gqSetBkColor, Word(gqSetBkColor)},
      {&EnginePointers::gqSetOp, Word(gqSetOp)},
      {&EnginePointers::gqSetTextStyle, Word(gqSetTextStyle)},
      {&EnginePointers::gqClearRectangle, Word(gqClearRectangle)},
      {&EnginePointers::gqSetLineStyle, Word(gqSetLineStyle)},
      {&EnginePointers::gqSetFillStyle, Word(gqSetFillStyle)},
      {&EnginePointers::gqFillRectangle, Word(gqFillRectangle)},
      {&EnginePointers::gqDrawPixel, Word(gqDrawPixel)},
      {&EnginePointers::gqDrawLine, Word(gqDrawLine)},
      {&EnginePointers::gqDrawRect, Word(gqDrawRect)},
      {&EnginePointers::gqDrawPoly, Word(gqDrawPoly)},
      {&EnginePointers::gqDrawCircle, Word(gqDrawCircle)},
      {&EnginePointers::gqDrawEllipse, Word(gqDrawEllipse)},
      {&EnginePointers::gqDrawArc, Word(gqDrawArc)},
      {&EnginePointers::gqDrawPieSlice, Word(gqDrawPieSlice)},
      {&EnginePointers::gqDrawBwPic, Word(gqDrawBwPic)},
      {&EnginePointers::gqDrawColorPic, Word(gqDrawColorPic)},
      {&EnginePointers::gqDrawText_H, Word(gqDrawText_H)},
      {&EnginePointers::gqCalTtStrLen, Word(gqCalTtStrLen)},
      {&EnginePointers::gqCode2PtrnIndx, Word(gqCode2PtrnIndx)},
      {&EnginePointers::gqDrawTtText_H, Word(gqDrawTtText_H)},
      {&EnginePointers::gqDrawTtText_V, Word(gqDrawTtText_V)},
      {&EnginePointers::gqIsUsingPtrn4AsciiStr, Word(gqIsUsingPtrn4AsciiStr)},
      {&EnginePointers::gqSetTtPtrn, Word(gqSetTtPtrn)},
      {&EnginePointers::gqSaveClipRect, Word(gqSaveClipRect)},
      {&EnginePointers::gqRestoreClipRect, Word(gqRestoreClipRect)},
      {&EnginePointers::gqIntersectClipRect, Word(gqIntersectClipRect)},
      {&EnginePointers::gqSaveDC, Word(gqSaveDC)},
      {&EnginePointers::gqRestoreDC, Word(gqRestoreDC)},
      {&EnginePointers::gqSetDrawingMode, Word(gqSetDrawingMode)},
      {&EnginePointers::gqResetDrawingMode, Word(gqResetDrawingMode)},
      {&EnginePointers::gqBitBlt, Word(gqBitBlt)},
  };
  for (const auto& [field, word] : entries) Engine.*field = word;
  for (const auto& [field, word] : extra) Engine.*field = word;
}

// The built demo (TAVREL_BIN/../demo/demo.kq3) on a w x h panel; false when it does not load.
template <typename LoadFn>
bool LoadDemoProject(LoadFn load, int32_t w, int32_t h) {
  const char* bin = std::getenv("TAVREL_BIN");
  if (!bin || !load(std::string(bin) + "/../demo/demo.kq3")) return false;
  PtrTable.slot[PPT_WINDOW_WIDTH] = uint64_t(w);
  PtrTable.slot[PPT_WINDOW_HEIGHT] = uint64_t(h);
  // The start sequence's text step: the string tables and the appearance libraries.
  auto& m = CurrentProjectMem();
  SetUpStringTable(m.Body(), PtrTable.slot[PPT_IMAGE_BASE] - PtrTable.slot[PPT_BODY], 2);
  return SetUpProjectLibraries(m.Body(), m.BodyU32(160));
}

// The built-in fonts, as the engine hands them to the library at start.
inline void UseBuiltinFonts() {
  gq.glyphs[0] = kBuiltinFont6x8, gq.glyphs[1] = kBuiltinFont8x12, gq.glyphs[2] = kBuiltinFont12x16;
  gq.glyphWidths = kBuiltinFontWidths, gq.glyphHeights = kBuiltinFontHeights;
}

// Everything on a w x h display redrawn through the back buffer, as the display then shows it.
inline plat::Frame DrawWholeDisplay(int32_t w, int32_t h) {
  gqSetDrawingMode(1);
  RedrawUnderArea({0, 0, w - 1, h - 1});
  CopyBackToDisplay({0, 0, w - 1, h - 1});
  gqResetDrawingMode();
  plat::Frame f;
  plat::GetPresentedFrame(&f);
  return f;
}

}  // namespace demo_env
