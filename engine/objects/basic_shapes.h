#pragma once
// The passive drawings of a screen: line (1), polyline (2), rectangle (3), circle (4),
// ellipse (5), polygon (6) with two colour sets, blinking and visibility; arc (9), pie (10)
// and the frame placeholder (11). The dash masks of every object with a line-style byte.
#include <cstddef>
#include <cstdint>

struct ScrRec;

constexpr uint16_t OBJ_LINE = 1, OBJ_POLYLINE = 2, OBJ_RECTANGLE = 3, OBJ_CIRCLE = 4, OBJ_ELLIPSE = 5,
                   OBJ_POLYGON = 6, OBJ_ARC = 9, OBJ_PIE = 10, OBJ_FRAME = 11;
// Fixed parts of the configurations (points and markers behind them are read inside the record).
constexpr size_t LINE_CONFIG_SIZE = 80, POLYLINE_CONFIG_SIZE = 36, RECTANGLE_CONFIG_SIZE = 52,
                 CIRCLE_CONFIG_SIZE = 53, ELLIPSE_CONFIG_SIZE = 48, POLYGON_CONFIG_SIZE = 48, ARC_CONFIG_SIZE = 24,
                 PIE_CONFIG_SIZE = 32;
constexpr size_t POLYGON_MAX_POINTS = 512;

// The dash mask of a line-style byte; styles 13 and above give 0.
uint16_t LineStyleTable(uint32_t style);

// Run-time state of types 1-6; the first four bytes are all a line reads (the G-code caret
// keeps only those).
struct ShapeState {
  uint8_t firstPending;
  uint8_t colourSet;
  uint8_t visible;
  uint8_t blinking;
  ScrRec* screen;  // rectangle only
};

// One colour set's fill: pattern, background colour, pattern colour.
struct ShapeFillRec {
  uint8_t pattern;
  uint16_t background, patternColour;
};
constexpr size_t SHAPE_FILL_REC_SIZE = 8;
ShapeFillRec ReadShapeFillRec(const uint8_t* rec);

// End decoration of a line or polyline (20 bytes): kind 2 open polyline, 4 circle, 6 polygon.
constexpr size_t LINE_MARKER_SIZE = 20;
void DrawLineMarker(const uint8_t* marker, uint16_t colour);

// The rectangle's corner forms, on screen coordinates: w the border width, c the radius or
// cut, outline and fill as the rectangle's flags 1 and 2, a the border colour.
void FillRoundedRect(int32_t l, int32_t t, int32_t r, int32_t b, int32_t c, bool grown);
void DrawRoundedRectangle(int32_t l, int32_t t, int32_t r, int32_t b, int32_t w, int32_t c, bool outline, bool fill,
                          uint16_t a, const ShapeFillRec& f);
void DrawChamferedRectangle(int32_t l, int32_t t, int32_t r, int32_t b, int32_t w, int32_t c, bool outline, bool fill,
                            uint16_t a, const ShapeFillRec& f);

void Draw_Line(const uint8_t* cfg, uint8_t* state, uint32_t flags);
void Draw_Polyline(const uint8_t* cfg, uint8_t* state, uint32_t flags);
void Draw_Rectangle(const uint8_t* cfg, uint8_t* state, uint32_t flags);
void Draw_Circle(const uint8_t* cfg, uint8_t* state, uint32_t flags);
void Draw_Ellipse(const uint8_t* cfg, uint8_t* state, uint32_t flags);
void Draw_Polygon(const uint8_t* cfg, uint8_t* state, uint32_t flags);
void Draw_Arc(const uint8_t* cfg, uint8_t* state, uint32_t flags);
void Draw_Pie(const uint8_t* cfg, uint8_t* state, uint32_t flags);
void DrawFrame(const uint8_t* cfg, uint8_t* state, uint32_t flags);

void RegisterBasicShapes();
