#pragma once
// What the XY plot and the line chart share: the state tail, the trigger edges, the range
// block, the block read, the read-out boxes and the records written to panel memory.
#include <cstddef>
#include <cstdint>

#include "engine/objects/plots.h"
#include "engine/text/scale_records.h"

namespace plot {

// The tail's parts for a typed head of `head` bytes: curves x points values per block (each
// value 16 or 32 bits, `perPoint` values per point), `arrays` 32-bit pixel arrays of
// curves x points behind the block. Curves and points are cut to what the room holds.
void LayOut(PlotHead* h, size_t head, size_t room, uint32_t curves, uint32_t points, uint32_t perPoint,
            uint32_t arrays);
size_t TailBytes(uint32_t curves, uint32_t points, uint32_t perPoint, uint32_t arrays);
// The state room the current screen gives an object's state (its fixed part when unknown).
size_t StateRoom(const uint8_t* state, size_t fixed);
int32_t* Arrays(uint8_t* state, size_t head, const PlotHead* h);

// The trigger bit tested in the data: 1 on a rise; the memory follows the bit.
int Rise(uint8_t kind, uint8_t bit, const void* data, uint32_t len, uint8_t* last);
// Event 21: 1 when the block changed (or first arrived).
int StoreRange(uint8_t* range, PlotHead* h, const void* data, uint32_t len);
int32_t RangeNumber(const uint8_t* range, int k);  // x low, x high, y low, y high
uint32_t RangeValue(const uint8_t* range, const PlotHead* h, uint32_t curve, int k);
// The value at index n after the block's count (16 or 32 bits); 0 outside the block.
uint32_t BlockValue(const uint8_t* block, const PlotHead* h, uint64_t n16);
uint32_t BlockCount(const uint8_t* block, const PlotHead* h, uint8_t type);

// Reads the descriptor into the block through the object event ring; a descriptor that asks
// for more than the block holds is not read.
void RequestBlock(uint16_t desc, uint16_t ownIndex, uint8_t* block, const PlotHead* h);
// A record written at once on panel memory; nothing when the descriptor names a PLC link.
void PrepareWrite(ReqSlot* q, uint16_t desc, uint8_t* data);
void WriteLocal(ReqSlot* q, size_t bytes);

ScaleRec ScaleAt(const uint8_t* p);
// "X:" or "Y:" and a number in a format.
void DrawReadout(const char16_t* prefix, uint32_t value, const NumFormat& f, const int32_t* rect, uint32_t font,
                 uint16_t colour);
// An outlined box cleared one pixel in.
void DrawBox(const int32_t* rect, uint16_t outline, uint16_t inside);
void PlotOutline(int32_t l, int32_t t, int32_t r, int32_t b, uint16_t colour);
void Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void* TakeMem(size_t n);
void FreeMem(void* p);
int32_t OwnRedraw(bool transparent, uint16_t ownIndex, uint32_t flags);

// What the two plots' frames differ in.
struct PlotFrame {
  bool transparent, xScale, yScale, xFromDevice, yFromDevice;
  uint16_t plotFlags, outlineColour;
  const uint8_t* xScaleRec;
  const uint8_t* yScaleRec;
  int32_t xLow, xHigh, yLow, yHigh;  // the configured scale ends
};
// The frame (unless transparent), the outline and the scale numbers, as both plots draw them
// first; a range redraw (0x10000) draws only the numbers that come from the device.
void DrawPlotFrame(const uint8_t* cfg, const PlotHead& h, const uint8_t* range, uint32_t flags, const PlotFrame& f,
                   int32_t l, int32_t t, int32_t r, int32_t b);

}  // namespace plot
