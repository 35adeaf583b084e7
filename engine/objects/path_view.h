#pragma once
// The path view (type 75): draws a path a device prepares in panel memory and writes back the
// point of it the operator picks with a crosshair.
#include <cstddef>
#include <cstdint>

#include "engine/core/scr_records.h"

constexpr size_t PATH_VIEW_CONFIG_SIZE = 80, PATH_ELEMENT_SIZE = 16;

// A path element in a path block or copy: kind, colour, six signed parameters (16-bit each).
struct PathElement {
  uint16_t kind, colour;
  int16_t p[6];
};
static_assert(sizeof(PathElement) == PATH_ELEMENT_SIZE);

class PathViewCfg : public FixedRec<PATH_VIEW_CONFIG_SIZE> {
 public:
  using FixedRec::FixedRec;
  int32_t ViewLeft() const { return I32<4>(); }
  int32_t ViewTop() const { return I32<8>(); }
  int32_t ViewRight() const { return I32<12>(); }
  int32_t ViewBottom() const { return I32<16>(); }
  uint32_t FrameWord() const { return U32<36>(); }
  uint32_t ColourWord() const { return U32<40>(); }
  uint32_t SpareWord() const { return U32<44>(); }
  uint8_t Options() const { return U8<48>(); }
  bool Transparent() const { return Options() >= 128; }
  uint8_t Radius() const { return U8<49>(); }
  uint16_t Background() const { return U16<50>(); }
  uint16_t VisibilityIndex() const { return U16<52>(); }
  uint16_t EnableIndex() const { return U16<54>(); }
  uint16_t OwnIndex() const { return U16<56>(); }
  uint16_t PathDesc() const { return U16<60>(); }
  uint16_t PointDesc() const { return U16<62>(); }
  uint16_t CrossColour() const { return U16<66>(); }
  uint32_t Slot() const { return U32<68>(); }
  uint8_t LoadKind() const { return U8<72>(); }
  uint8_t LoadBit() const { return U8<73>(); }
  uint8_t ClearKind() const { return U8<74>(); }
  uint8_t ClearBit() const { return U8<75>(); }
  uint8_t ActionType() const { return U8<76>(); }
  uint8_t ActionOperand() const { return U8<77>(); }
  uint16_t ActionDesc() const { return U16<78>(); }
};

struct PathViewState {
  uint8_t clearBit, loadBit, visible, enabled;
  ScrRec* screen;
  int32_t crossX, crossY, prevCrossX, prevCrossY;
  const uint8_t* path;  // the slot's copy: 16-bit count, then the elements
  const uint8_t* enableRec;
  uintptr_t unused;
  uintptr_t pickSlot;  // the request of the picked point (a ReqSlot), 0 none
};
// The confirmation window takes a path view's pending request from state word 7.
static_assert(offsetof(PathViewState, pickSlot) == 7 * sizeof(uintptr_t));

// The picked point as the write carries it.
struct PathPoint {
  uint16_t x, y, element, end;
};
// The candidate end point nearest to (x, y) strictly inside the radius (the first of equals);
// false when none.
bool FindNearestPathPoint(const PathElement* elements, size_t count, uint32_t radius, int32_t x, int32_t y,
                          PathPoint* out);
// An arc point's angle in degrees as the view draws it (0 for a point at the centre).
float PathArcAngle(int32_t dx, int32_t dy, double r);

// The path table's entry of a slot, null outside the table.
uintptr_t* PathSlotEntry(uint32_t slot);

void Init_PathView(const uint8_t* cfg, uint8_t* state);
void Draw_PathView(const uint8_t* cfg, uint8_t* state, uint32_t flags);
int32_t Notify_PathView(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
int32_t TouchDown_PathView(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchUp_PathView(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchMove_PathView(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
void SendPoint_PathView(const uint8_t* cfg, uint8_t* state);
void RegisterPathViewObject();
