#pragma once
// The objects of the list pop-up (screen 8013), built from the opener stored by OpenObjPopup.
#include <cstddef>
#include <cstdint>

#include "engine/core/scr_records.h"

// Bytes of run-time area the pop-up's object states take for an opener of this type.
size_t ListPopupStateRoom(uint16_t type);
// Builds and initialises the pop-up's objects in its prepared record, their states at statesAt
// of its run-time area; gives the object count (4 with scroll controls, 1 without, 0 when the
// opener has no usable list part).
uint16_t BuildListPopup(ScrRec& r, size_t statesAt);
