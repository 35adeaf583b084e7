#pragma once
// The standard G-code keyboard window 8049 as the editors open it: its 8 x 5 grid of keys
// (44 x 36 at a pitch of 48 x 40 from 8, 8), touched at a key's centre.
#include <gtest/gtest.h>

#include "engine/core/obj_dispatch.h"
#include "engine/core/scr_records.h"

namespace gcode_keyboard {

constexpr uint16_t kWindow = 8049;
constexpr int kColumns = 8, kKeys = 40;

// Touches key (row, column) of the open window `kb` as PanelTask does (the window current),
// then makes `back` current again.
inline void Touch(ScrRec* kb, ScrRec* back, int row, int column) {
  SetCurScrRec(kb);
  const ObjEntry& e = kb->objs[kColumns * row + column];
  const int32_t x = 8 + 48 * column + 22, y = 8 + 40 * row + 18;
  EXPECT_GE(ObjTouch(OBJM_TOUCH_DOWN, x, y, e), 0);
  EXPECT_GE(ObjTouch(OBJM_TOUCH_UP, x, y, e), 0);
  SetCurScrRec(back);
}

}  // namespace gcode_keyboard
