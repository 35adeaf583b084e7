#pragma once
// The meter (type 43): a circular dial whose needle turns with a device value, with range arcs,
// a dial scale and pictures, or in mode 1 a polar pointer whose geometry comes from a device
// block. A value change repaints only what the needle sweeps.
#include <cstddef>
#include <cstdint>

#include "engine/core/rect_algebra.h"

constexpr uint16_t OBJ_METER = 43;
constexpr size_t METER_CONFIG_SIZE = 0xd0;
constexpr size_t METER_RANGE_BLOCK_SIZE = 16;

// Mode 1's geometry block as the state keeps it (32-bit words, 16-bit ones sign-extended).
struct MeterGeometry {
  int32_t angleValue, distanceValue, radius, tail, cx, cy;
  PanelRect rect;  // the drawing rectangle, screen-relative
};
static_assert(sizeof(MeterGeometry) == 40);

struct MeterState {
  float highOffset, lowOffset;  // limit angles, degrees from the start angle
  uint32_t value;
  uint16_t raw16[10];  // mode 1: the block as a 16-bit device sent it
  MeterGeometry geo;
  uint32_t low, high;
  int32_t distLow, distHigh;  // mode 1: 0..R
  uint8_t firstData;          // bit 0 value not yet received, bit 1 device range not yet received
  uint8_t visible;
  int16_t points[6];  // tip, then base points (style 0) or pivot / tail; x of the tip 9999 until computed
  uint8_t range[METER_RANGE_BLOCK_SIZE];
  PanelRect prevRect;  // mode 1
};

void Init_Meter(const uint8_t* cfg, uint8_t* state);
void Draw_Meter(const uint8_t* cfg, uint8_t* state, uint32_t flags);
// A value redraw touches only the needle's old and new sectors: that area, in the meter's frame.
bool DrawArea_Meter(const uint8_t* cfg, const uint8_t* state, uint32_t flags, PanelRect* area);
int32_t Notify_Meter(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
const PanelRect* GetRect_Meter(const uint8_t* cfg, uint8_t* state);
const PanelRect* GetPrevRect_Meter(const uint8_t* cfg, uint8_t* state);

void DrawMeterDial(const uint8_t* cfg, uint8_t* state, uint32_t flags);
void DrawMeterPolar(const uint8_t* cfg, uint8_t* state);
void DrawMeterRangeArcs(const uint8_t* cfg, const uint8_t* state);
// 0 while a device range has not arrived (the limits then cover nothing), else 1.
int32_t UpdateMeterLimitAngles(const uint8_t* cfg, uint8_t* state);

// The smallest rectangle holding three points (x, y pairs).
PanelRect TriangleBounds(const int16_t* points);
// The smallest rectangle holding two points, grown by one pixel on every side.
PanelRect LineBounds(const int16_t* points);
PanelRect UnionRect(const PanelRect& a, const PanelRect& b);

void RegisterMeterObject();
