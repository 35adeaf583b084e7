#pragma once
// The XY plot (type 44) and the line chart (type 45): curves from a device block read on the
// rise of a trigger bit, emptied on the rise of another, with scales, grids, fills, a snapping
// cursor and read-outs. The block and the XY pixel arrays lie behind the typed state, sized
// from the configuration and cut to the state room the screen gives.
#include <cstddef>
#include <cstdint>

#include "engine/core/rect_algebra.h"
#include "req_slot.h"

struct ScrRec;

constexpr uint16_t OBJ_XY_PLOT_TYPE = 44, OBJ_LINE_CHART_TYPE = 45;
constexpr size_t XY_PLOT_CONFIG_SIZE = 0x150, XY_CURVE_SIZE = 32;
constexpr size_t LINE_CHART_CONFIG_SIZE = 0xe8, LINE_CURVE_SIZE = 56;
constexpr uint32_t EV_PLOT_RANGE = 21, EV_PLOT_CLEAR = 7, EV_PLOT_READ = 6;
constexpr int32_t REDRAW_PLOT_RANGE = 5;  // draw flags 0x11008
constexpr int32_t LINE_CHART_MAX_CURVES = 8, LINE_CHART_MAX_SAMPLES = 510, LINE_CHART_BUFFER = 16384;
constexpr uint32_t DRAW_CURSOR_ON = 0x1000, DRAW_CURSOR_OFF = 0x2000;

enum : uint8_t { PLOT_NO_DATA = 0, PLOT_NEW_DATA = 1, PLOT_CONVERTED = 2 };

// What both keep first: data state, trigger memories, visibility, range block.
struct PlotHead {
  uint8_t dataState;
  uint8_t clearLast, readLast;
  uint8_t visible;
  uint8_t rangeReady;
  uint8_t words32;
  uint16_t curves;       // curves that fit the state
  uint32_t points;       // largest points (samples) per curve that fit the state
  uint32_t rangeBytes;   // room of the range block behind the state
  uint32_t blockBytes;   // room of the data block behind it
};

struct XYPlotState {
  PlotHead h;
  int32_t cursorX, cursorY;
  uint16_t count;
  uint8_t selValid;
  uint16_t selCurve, selPoint;
  uint32_t selX, selY;
  ReqSlot cursorReq;
  uint8_t cursorRec[16];
};

struct LineChartState {
  PlotHead h;
  int32_t cursor, drawnCursor;
  uint8_t onGrid;
  uint16_t cursorColour;  // the colour the drawn line took, for its erasing pass
  int32_t selected;
  int32_t count;
  ReqSlot sampleReq;
  uint8_t sampleRec[4 + 4 * LINE_CHART_MAX_CURVES];
};

// The tail behind a typed state: range block, data block, then (XY) the pixel arrays.
uint8_t* PlotRange(uint8_t* state, size_t head);
uint8_t* PlotBlock(uint8_t* state, size_t head);

void Init_XYPlot(const uint8_t* cfg, uint8_t* state);
void Draw_XYPlot(const uint8_t* cfg, uint8_t* state, uint32_t flags);
int32_t Notify_XYPlot(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
int32_t TouchDown_XYPlot(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchMove_XYPlot(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
void DrawXYPlotCurves(const uint8_t* cfg, uint8_t* state);
void SelectNearestXYPoint(const uint8_t* cfg, uint8_t* state);
void WriteXYPlotCursor(const uint8_t* cfg, uint8_t* state);

void Init_LineChart(const uint8_t* cfg, uint8_t* state);
void Draw_LineChart(const uint8_t* cfg, uint8_t* state, uint32_t flags);
int32_t Notify_LineChart(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
int32_t TouchDown_LineChart(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchMove_LineChart(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
void DrawLineChartCurves(const uint8_t* cfg, uint8_t* state);
// The sample nearest p along the sample axis: p snapped in place, the sample's index returned.
int32_t SnapLineChartCursor(const uint8_t* cfg, uint8_t* state, int32_t* p);

// The block read's completion: the data state becomes 1; 1 when an area redraw was done.
int PlotBlockArrived(ScrRec* r, const uint8_t* cfg, uint8_t* state, int ok);

void RegisterPlotObjects();
