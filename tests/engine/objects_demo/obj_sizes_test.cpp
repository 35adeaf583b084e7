// Every registered object type gives the engine its configuration and state sizes, so the room
// checks of a screen's objects apply to each of them.
#include <gtest/gtest.h>

#include "engine/core/obj_dispatch.h"
#include "engine/objects/basic_shapes.h"

namespace {

TEST(ObjectTypes, EveryTypeWithAStateRegistersBothSizes) {
  ResetObjMethodTable();
  const ObjMethodTableRows defaults = ObjMethodTable;
  RegisterObjectTypes();
  int registered = 0;
  for (uint16_t t = 0; t < OBJ_TYPE_COUNT; ++t) {
    const bool own = ObjMethodTable.draw[t] != defaults.draw[t] || ObjMethodTable.init[t] != defaults.init[t];
    if (!own) continue;
    ++registered;
    SCOPED_TRACE(t);
    // The frame only reports itself and reads no configuration.
    if (t != OBJ_FRAME) EXPECT_GT(ObjConfigSize(t), 0u);
    // A type that sets up a state keeps it in the screen's state area.
    if (ObjMethodTable.init[t] != defaults.init[t]) EXPECT_GT(ObjStateSize(t), 0u);
  }
  EXPECT_GT(registered, 60);
  ResetObjMethodTable();
}

}  // namespace
