#pragma once
// The graphics library's binding records: GlibInitArgs (what InitDll_Glib reads of the
// program's record) and GlibFuncTable, the 70-word table InitDll_Glib fills. The table crosses
// deliverables, so every word keeps its index; a word is one native word (a pointer).
#include <cstddef>
#include <cstdint>

#include "platform/types.h"

// Word 0 of the program's record is all the library reads: the resource library (strres).
struct GlibInitArgs {
  plat::HMODULE strres;
};
static_assert(offsetof(GlibInitArgs, strres) == 0);

// Word indexes of GlibFuncTable. Words 17 and 18 are written as 0; 39 and 58 are not written.
enum GlibWord : int {
  GLIB_COLOR_MODE = 0,  // address of colorMode_GLIB
  GLIB_PORTRAIT = 1,    // address of portrait_GLIB
  GLIB_SET_WND = 2,
  GLIB_GET_CURRENT_DC = 3,
  GLIB_INTERSECT_CLIP_RECT = 4,
  GLIB_SET_DRAWING_MODE = 5,
  GLIB_RESET_DRAWING_MODE = 6,
  GLIB_SAVE_DC = 7,
  GLIB_RESTORE_DC = 8,
  GLIB_SAVE_CLIP_RECT = 9,
  GLIB_RESTORE_CLIP_RECT = 10,
  GLIB_BIT_BLT = 11,
  GLIB_GET_CURRENT_DRAWING_MODE = 12,
  GLIB_CREATE_MEMORY_DC = 13,
  GLIB_DELETE_MEMORY_DC = 14,
  GLIB_SET_DRAWING_MODE_EX = 15,
  GLIB_SAVE_PIC2_FILE = 16,
  GLIB_RESERVED_17 = 17,
  GLIB_RESERVED_18 = 18,
  GLIB_BIT_BLT_EX1 = 19,
  GLIB_BIT_BLT_EX2 = 20,
  GLIB_GET_RADIAN = 21,
  GLIB_INIT_GLIB = 22,
  GLIB_SET_TT_PTRN = 23,
  GLIB_IS_USING_PTRN4_ASCII_STR = 24,
  GLIB_NORMALIZE_DEGREE = 25,
  GLIB_SET_COLOR = 26,
  GLIB_SET_BK_COLOR = 27,
  GLIB_SET_OP = 28,
  GLIB_SET_TEXT_STYLE = 29,
  GLIB_DRAW_TEXT_H = 30,
  GLIB_DRAW_TEXT_V = 31,
  GLIB_CAL_TT_STR_LEN = 32,
  GLIB_CAL_TT_STR_LEN4_ASCII_STR = 33,
  GLIB_SET_PTRN_INDX_TBL_OFFSET = 34,
  GLIB_CODE2_PTRN_INDX = 35,
  GLIB_DRAW_TT_TEXT_H = 36,
  GLIB_DRAW_TT_TEXT_V = 37,
  GLIB_DRAW_TEXT4_RZ_H = 38,
  GLIB_UNWRITTEN_39 = 39,
  GLIB_DRAW_TT_TEXT4_WIN_H = 40,
  GLIB_DRAW_TT_TEXT4_WIN_V = 41,
  GLIB_DRAW_TT_TEXT_IN_BOX4_WIN = 42,
  GLIB_DRAW_UNICODE_STR = 43,
  GLIB_DRAW_PIXEL = 44,
  GLIB_CLEAR_RECTANGLE = 45,
  GLIB_SET_LINE_STYLE = 46,
  GLIB_DRAW_LINE = 47,
  GLIB_DRAW_BW_PIC = 48,
  GLIB_DRAW_COLOR_PIC = 49,
  GLIB_DRAW_ARC = 50,
  GLIB_SET_FILL_STYLE = 51,
  GLIB_FILL_RECTANGLE = 52,
  GLIB_DRAW_RECT = 53,
  GLIB_DRAW_PIE_SLICE = 54,
  GLIB_DRAW_ELLIPSE = 55,
  GLIB_DRAW_POLY = 56,
  GLIB_DRAW_CIRCLE = 57,
  GLIB_UNWRITTEN_58 = 58,
  GLIB_DRAW_LINE_AA = 59,
  GLIB_DRAW_ARC_AA = 60,
  GLIB_DRAW_POLY_AA = 61,
  GLIB_DRAW_ELLIPSE_AA = 62,
  GLIB_DRAW_CIRCLE_AA = 63,
  GLIB_DRAW_LINE_FLOAT_AA = 64,
  GLIB_START_DRAW_LINE_FAST = 65,
  GLIB_DRAW_LINE_FAST = 66,
  GLIB_END_DRAW_LINE_FAST = 67,
  GLIB_COPY_SCREEN_RECT = 68,
  GLIB_DELETE_DRAWING_MODES = 69,
  GLIB_FUNC_TABLE_WORDS = 70
};

struct GlibFuncTable {
  uintptr_t word[GLIB_FUNC_TABLE_WORDS];
};
static_assert(sizeof(GlibFuncTable) == GLIB_FUNC_TABLE_WORDS * sizeof(uintptr_t));
static_assert(GLIB_SET_WND == 2 && GLIB_INIT_GLIB == 22 && GLIB_DRAW_PIXEL == 44 && GLIB_DRAW_CIRCLE == 57);
static_assert(GLIB_UNWRITTEN_39 == 39 && GLIB_UNWRITTEN_58 == 58 && GLIB_DELETE_DRAWING_MODES == 69);
