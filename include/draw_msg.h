#pragma once
// DrawMsg: the kernel's one paint request to PanelTask (knDraw). PanelTask draws the area and
// then stores the done byte with a release store (std::atomic_ref): 1 asks the kernel to post
// the same request again, any other non-zero value means done. Memory-only record: one native
// word per field, at the system's word index.
#include <cstddef>
#include <cstdint>

#include "msg_id.h"

constexpr uint8_t DRAW_MSG_PENDING = 0;
constexpr uint8_t DRAW_MSG_POST_AGAIN = 1;

struct DrawMsg {
  uintptr_t msgId;  // word 0: MSG_REDRAW_AREA_INCL
  intptr_t left;    // words 1-4: the area, bounds inclusive
  intptr_t top;
  intptr_t right;
  intptr_t bottom;
  uint8_t done;     // word 5, byte 0
};
static_assert(offsetof(DrawMsg, left) == 1 * sizeof(uintptr_t));
static_assert(offsetof(DrawMsg, bottom) == 4 * sizeof(uintptr_t));
static_assert(offsetof(DrawMsg, done) == 5 * sizeof(uintptr_t));
