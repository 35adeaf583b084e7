#pragma once
// Objects that move and change with device values and the 100-ms tick: the dynamic circle
// (48), rectangle (49) and line (84), the dynamic picture (64) and the flow picture (69).
// Each keeps its current and previous rectangles so that the engine repaints what it leaves.
#include <cstddef>
#include <cstdint>

#include "engine/core/rect_algebra.h"

constexpr uint16_t OBJ_DYNAMIC_CIRCLE = 48, OBJ_DYNAMIC_RECTANGLE = 49, OBJ_DYNAMIC_LINE = 84,
                   OBJ_FLOW_PICTURE = 69;
// OBJ_DYNAMIC_PICTURE (64) is one of the engine's own type codes (obj_dispatch.h).
constexpr size_t DYN_CIRCLE_CONFIG_SIZE = 50, DYN_RECT_CONFIG_SIZE = 48, DYN_LINE_CONFIG_SIZE = 32,
                 DYN_PIC_CONFIG_SIZE = 36, FLOW_CONFIG_SIZE = 88;

// Device style codes 0-3 of a dynamic line: its width in pixels.
extern const uint16_t LineWidthCodes[4];

// Widens up to `count` values of a device block of `len` bytes to 32 bits: 0 unsigned 16-bit,
// 1 and 3 32-bit, 2 signed 16-bit, 4 and 5 BCD; another type reads as 0. Values the block does
// not hold whole are 0. Returns how many the block held.
uint32_t DecodeDynValues(const void* data, uint32_t len, uint8_t dataType, int32_t* out, uint32_t count);

struct DynCircleState {
  uint8_t firstPending, visible;
  uint16_t fillColour;
  uint8_t lastData[16];
  int32_t cx, cy, radius;
  PanelRect rect, prevRect;
};
struct DynRectState {
  uint8_t firstPending, visible;
  uint16_t fillColour;
  uint8_t lastData[20];
  PanelRect rect, prevRect;
};
struct DynLineState {
  uint8_t firstPending, visible;
  uint16_t colour;
  int32_t x1, y1, x2, y2;
  uint16_t style, width;
  uint8_t lastData[24];
  PanelRect rect, prevRect;
};

// Dynamic picture: path points (12 bytes) and picture entries (8 bytes) behind the record.
constexpr size_t DYN_PIC_POINT_SIZE = 12, DYN_PIC_ENTRY_SIZE = 8;
constexpr uint16_t DYN_PIC_NONE = 65535;
constexpr uint8_t DYNPIC_BOUNCE = 1, DYNPIC_CLIP = 2, DYNPIC_COPIES = 4;
struct DynPicState {
  uint8_t lastData[12];
  const uint8_t* pictureList;
  PanelRect rect, prevRect;
  uint16_t width, height;
  int32_t x, y;
  int32_t pathIndex;
  uint16_t picIndex;
  uint8_t cycleTicks, firstPending, visible, forward, drawnOnce;
};

// Flow picture options, style bits and kinds.
constexpr uint8_t FLOW_STATE_FROM_WORD = 1, FLOW_SHOWN = 2, FLOW_RUN_BY_BIT = 4, FLOW_BLINK_BY_BIT = 8,
                  FLOW_SHADED = 16;
constexpr uint8_t FLOW_STYLE_GRADIENT = 0x80, FLOW_STYLE_ELBOW = 0x20, FLOW_STYLE_KIND_MASK = 0x70;
constexpr uint32_t FLOW_NO_ARRAY = 0xFFFFFFFFu;
struct FlowState {
  uint8_t lastData[4];
  uint8_t firstPending, visible;
  uint16_t flowState;
  uint8_t stateBlink, running;
  int32_t x, y;
  // Offsets of the states' colour arrays from the project data base, resolved at each use
  // (FLOW_NO_ARRAY: none).
  uint32_t colourArrays[3];
};

// Advances the flow position by one step: a third of the spacing, wrapping every spacing
// pixels (the remainder keeps the dividend's sign); spacing 0 leaves it as it is.
void StepFlowPosition(const uint8_t* cfg, FlowState* s);
// The pipe pieces, on screen coordinates.
void DrawPipeBody(int32_t l, int32_t t, int32_t r, int32_t b, uint16_t body, uint16_t edge, int32_t e, uint8_t kind);
// `colours` holds PipeGradientCount 16-bit colours (one per pixel across the pipe), read
// unaligned; the caller checks that they lie inside the project.
void DrawPipeGradient(uint8_t kind, int32_t l, int32_t t, int32_t r, int32_t b, const uint8_t* colours);
void DrawPipeElbow(int32_t l, int32_t t, int32_t r, int32_t b, uint16_t body, uint16_t edge, int32_t e, int32_t w,
                   uint8_t corner);
// The pixels across a straight pipe that its colour array must hold (16-bit count).
uint32_t PipeGradientCount(uint8_t kind, int32_t l, int32_t t, int32_t r, int32_t b);

void RegisterDynShapes();
void RegisterDynPicture();
void RegisterFlowPicture();
