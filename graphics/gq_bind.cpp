// Binding: the exported data and InitDll_Glib, which fills GlibFuncTable in its fixed order.
#include <cstdint>
#include <iterator>

#include "graphics/gq_api.h"
#include "graphics/gq_pic.h"
#include "graphics/gq_text.h"
#include "graphics/gq_state.h"

int32_t colorMode_GLIB = 0;
bool portrait_GLIB = false;

namespace {

struct TableEntry {
  GlibWord word;
  uintptr_t value;
};

// Words 39 and 58 are not in the list: the caller's values stay.
const TableEntry kEntries[] = {
    {GLIB_COLOR_MODE, reinterpret_cast<uintptr_t>(&colorMode_GLIB)},
    {GLIB_PORTRAIT, reinterpret_cast<uintptr_t>(&portrait_GLIB)},
    {GLIB_SET_WND, reinterpret_cast<uintptr_t>(&gqSetWnd)},
    {GLIB_GET_CURRENT_DC, reinterpret_cast<uintptr_t>(&gqGetCurrentDC)},
    {GLIB_INTERSECT_CLIP_RECT, reinterpret_cast<uintptr_t>(&gqIntersectClipRect)},
    {GLIB_SET_DRAWING_MODE, reinterpret_cast<uintptr_t>(&gqSetDrawingMode)},
    {GLIB_RESET_DRAWING_MODE, reinterpret_cast<uintptr_t>(&gqResetDrawingMode)},
    {GLIB_SAVE_DC, reinterpret_cast<uintptr_t>(&gqSaveDC)},
    {GLIB_RESTORE_DC, reinterpret_cast<uintptr_t>(&gqRestoreDC)},
    {GLIB_SAVE_CLIP_RECT, reinterpret_cast<uintptr_t>(&gqSaveClipRect)},
    {GLIB_RESTORE_CLIP_RECT, reinterpret_cast<uintptr_t>(&gqRestoreClipRect)},
    {GLIB_BIT_BLT, reinterpret_cast<uintptr_t>(&gqBitBlt)},
    {GLIB_GET_CURRENT_DRAWING_MODE, reinterpret_cast<uintptr_t>(&gqGetCurrentDrawingMode)},
    {GLIB_CREATE_MEMORY_DC, reinterpret_cast<uintptr_t>(&gqCreateMemoryDC)},
    {GLIB_DELETE_MEMORY_DC, reinterpret_cast<uintptr_t>(&gqDeleteMemoryDC)},
    {GLIB_SET_DRAWING_MODE_EX, reinterpret_cast<uintptr_t>(&gqSetDrawingModeEx)},
    {GLIB_SAVE_PIC2_FILE, reinterpret_cast<uintptr_t>(&gqSavePic2File)},
    {GLIB_RESERVED_17, 0},
    {GLIB_RESERVED_18, 0},
    {GLIB_BIT_BLT_EX1, reinterpret_cast<uintptr_t>(&gqBitBltEx1)},
    {GLIB_BIT_BLT_EX2, reinterpret_cast<uintptr_t>(&gqBitBltEx2)},
    {GLIB_GET_RADIAN, reinterpret_cast<uintptr_t>(&gqGetRadian)},
    {GLIB_INIT_GLIB, reinterpret_cast<uintptr_t>(&gqInitGlib)},
    {GLIB_SET_TT_PTRN, reinterpret_cast<uintptr_t>(&gqSetTtPtrn)},
    {GLIB_IS_USING_PTRN4_ASCII_STR, reinterpret_cast<uintptr_t>(&gqIsUsingPtrn4AsciiStr)},
    {GLIB_NORMALIZE_DEGREE, reinterpret_cast<uintptr_t>(&gqNormalizeDegree)},
    {GLIB_SET_COLOR, reinterpret_cast<uintptr_t>(&gqSetColor)},
    {GLIB_SET_BK_COLOR, reinterpret_cast<uintptr_t>(&gqSetBkColor)},
    {GLIB_SET_OP, reinterpret_cast<uintptr_t>(&gqSetOp)},
    {GLIB_SET_TEXT_STYLE, reinterpret_cast<uintptr_t>(&gqSetTextStyle)},
    {GLIB_DRAW_TEXT_H, reinterpret_cast<uintptr_t>(&gqDrawText_H)},
    {GLIB_DRAW_TEXT_V, reinterpret_cast<uintptr_t>(&gqDrawText_V)},
    {GLIB_CAL_TT_STR_LEN, reinterpret_cast<uintptr_t>(&gqCalTtStrLen)},
    {GLIB_CAL_TT_STR_LEN4_ASCII_STR, reinterpret_cast<uintptr_t>(&gqCalTtStrLen4AsciiStr)},
    {GLIB_SET_PTRN_INDX_TBL_OFFSET, reinterpret_cast<uintptr_t>(&gqSetPtrnIndxTblOffset)},
    {GLIB_CODE2_PTRN_INDX, reinterpret_cast<uintptr_t>(&gqCode2PtrnIndx)},
    {GLIB_DRAW_TT_TEXT_H, reinterpret_cast<uintptr_t>(&gqDrawTtText_H)},
    {GLIB_DRAW_TT_TEXT_V, reinterpret_cast<uintptr_t>(&gqDrawTtText_V)},
    {GLIB_DRAW_TEXT4_RZ_H, reinterpret_cast<uintptr_t>(&gqDrawText4RZ_H)},
    {GLIB_DRAW_TT_TEXT4_WIN_H, reinterpret_cast<uintptr_t>(&gqDrawTtText4Win_H)},
    {GLIB_DRAW_TT_TEXT4_WIN_V, reinterpret_cast<uintptr_t>(&gqDrawTtText4Win_V)},
    {GLIB_DRAW_TT_TEXT_IN_BOX4_WIN, reinterpret_cast<uintptr_t>(&gqDrawTtTextInBox4Win)},
    {GLIB_DRAW_UNICODE_STR, reinterpret_cast<uintptr_t>(&gqDrawUnicodeStr)},
    {GLIB_DRAW_PIXEL, reinterpret_cast<uintptr_t>(&gqDrawPixel)},
    {GLIB_CLEAR_RECTANGLE, reinterpret_cast<uintptr_t>(&gqClearRectangle)},
    {GLIB_SET_LINE_STYLE, reinterpret_cast<uintptr_t>(&gqSetLineStyle)},
    {GLIB_DRAW_LINE, reinterpret_cast<uintptr_t>(&gqDrawLine)},
    {GLIB_DRAW_BW_PIC, reinterpret_cast<uintptr_t>(&gqDrawBwPic)},
    {GLIB_DRAW_COLOR_PIC, reinterpret_cast<uintptr_t>(&gqDrawColorPic)},
    {GLIB_DRAW_ARC, reinterpret_cast<uintptr_t>(&gqDrawArc)},
    {GLIB_SET_FILL_STYLE, reinterpret_cast<uintptr_t>(&gqSetFillStyle)},
    {GLIB_FILL_RECTANGLE, reinterpret_cast<uintptr_t>(&gqFillRectangle)},
    {GLIB_DRAW_RECT, reinterpret_cast<uintptr_t>(&gqDrawRect)},
    {GLIB_DRAW_PIE_SLICE, reinterpret_cast<uintptr_t>(&gqDrawPieSlice)},
    {GLIB_DRAW_ELLIPSE, reinterpret_cast<uintptr_t>(&gqDrawEllipse)},
    {GLIB_DRAW_POLY, reinterpret_cast<uintptr_t>(&gqDrawPoly)},
    {GLIB_DRAW_CIRCLE, reinterpret_cast<uintptr_t>(&gqDrawCircle)},
    {GLIB_DRAW_LINE_AA, reinterpret_cast<uintptr_t>(&gqDrawLineAA)},
    {GLIB_DRAW_ARC_AA, reinterpret_cast<uintptr_t>(&gqDrawArcAA)},
    {GLIB_DRAW_POLY_AA, reinterpret_cast<uintptr_t>(&gqDrawPolyAA)},
    {GLIB_DRAW_ELLIPSE_AA, reinterpret_cast<uintptr_t>(&gqDrawEllipseAA)},
    {GLIB_DRAW_CIRCLE_AA, reinterpret_cast<uintptr_t>(&gqDrawCircleAA)},
    {GLIB_DRAW_LINE_FLOAT_AA, reinterpret_cast<uintptr_t>(&gqDrawLineFloatAA)},
    {GLIB_START_DRAW_LINE_FAST, reinterpret_cast<uintptr_t>(&gqStartDrawLineFast)},
    {GLIB_DRAW_LINE_FAST, reinterpret_cast<uintptr_t>(&gqDrawLineFast)},
    {GLIB_END_DRAW_LINE_FAST, reinterpret_cast<uintptr_t>(&gqEndDrawLineFast)},
    {GLIB_COPY_SCREEN_RECT, reinterpret_cast<uintptr_t>(&gqCopyScreenRect)},
    {GLIB_DELETE_DRAWING_MODES, reinterpret_cast<uintptr_t>(&gqDeleteDrawingModes)},
};
static_assert(std::size(kEntries) == GLIB_FUNC_TABLE_WORDS - 2);

}  // namespace

int32_t InitDll_Glib(const GlibInitArgs* args, GlibFuncTable* table) {
  if (!table) return 0;
  for (const TableEntry& e : kEntries) table->word[e.word] = e.value;
  gqLoadPatternBitmaps(args ? args->strres : nullptr);
  return 0;
}
