#pragma once
// The bar graph (type 41), the arc bar (type 42) and the free-standing scale (type 15): one
// device value shown along a straight bar or a ring segment, and a scale whose divisions and
// end numbers may follow a device block.
#include <cstddef>
#include <cstdint>

constexpr uint16_t OBJ_SCALE = 15, OBJ_BAR_GRAPH = 41, OBJ_LINEAR_METER = 42;
constexpr size_t BAR_GRAPH_CONFIG_SIZE = 0x1f8, LINEAR_METER_CONFIG_SIZE = 0xb0, SCALE_CONFIG_SIZE = 0x50;

// Redraw kinds these types answer beside the shared ones.
enum : int32_t { REDRAW_FLAGS_11008 = 5, REDRAW_FLAGS_20000 = 6, REDRAW_FLAGS_40000 = 7 };
// Draw flags of the marker sets and the scale.
constexpr uint32_t DRAW_SCALE = 0x10000, DRAW_MARKERS0 = 0x20000, DRAW_MARKERS1 = 0x40000;

constexpr size_t MARKER_BLOCK_SIZE = 48, RANGE_BLOCK_SIZE = 16;

struct BarGraphState {
  uint8_t firstData;  // bit 0 value, bit 1 device range not yet received
  uint8_t visible;
  uint8_t markerPending[2];
  int32_t refPos;
  uint32_t value, low, high;
  uint8_t range[RANGE_BLOCK_SIZE];
  uint8_t markers[2][MARKER_BLOCK_SIZE];
};

struct LinearMeterState {
  uint8_t firstData;
  uint8_t visible;
  uint32_t value, low, high;
  uint8_t range[RANGE_BLOCK_SIZE];
};

struct ScaleState {
  uint8_t waiting;
  uint8_t visible;
  int32_t block[4];  // major ticks, minor divisions, low-end number, high-end number
  uint8_t scale[48];  // the working copy of the scale record
};

// -1, 0 or 1 as a < b, a = b, a > b in the data type; unsupported types give 0.
int32_t CompareValues_byDataType(uint8_t type, uint32_t a, uint32_t b);

void Init_BarGraph(const uint8_t* cfg, uint8_t* state);
void Draw_BarGraph(const uint8_t* cfg, uint8_t* state, uint32_t flags);
int32_t Notify_BarGraph(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
void DrawBarGraphValue(const uint8_t* cfg, uint8_t* state);
void DrawBarGraphMarkers(const uint8_t* cfg, uint8_t* state, int set);
// The bar's pixel position of a raw value (0..length).
int32_t BarGraphPosition(const uint8_t* cfg, const uint8_t* state, uint32_t raw, int32_t length);

void Init_LinearMeter(const uint8_t* cfg, uint8_t* state);
void Draw_LinearMeter(const uint8_t* cfg, uint8_t* state, uint32_t flags);
int32_t Notify_LinearMeter(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);

void Init_Scale(const uint8_t* cfg, uint8_t* state);
void Draw_Scale(const uint8_t* cfg, uint8_t* state, uint32_t flags);
int32_t Notify_Scale(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);

void RegisterGaugeObjects();
