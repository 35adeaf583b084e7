#pragma once
// Small helpers several object types share: the point-in-rectangle test of touch handling,
// the indicator box (the mark of a button's state or of an entry's or list's current line,
// redrawn alone under draw flag 0x200000) and the normalisation of an angle in degrees.
#include <cstdint>

// 1 when rect is not null and (x, y) lies inside it, edges included.
int32_t PointInRect(int32_t x, int32_t y, const int32_t* rect);
// The indicator box of a rectangle block (rectangle, then the frame word).
void GetIndicatorBox(const uint8_t* block, int32_t* out);
// The indicator box rectangle of an object by its type, screen-relative; the empty rectangle
// (9999 in all four) for a type without one. Returns out.
int32_t* GetObjectRectByType(int32_t* out, uint16_t type, const uint8_t* config, const void* state);
void DrawIndicatorBox(const uint8_t* block, uint32_t shape);
float NormalizeAngle(float degrees);

// The option list's cursor row, first visible item and row height (false for a list that
// has none: its focus bar is then the empty rectangle).
bool GetOptionListFocusRows(const void* state, int32_t* cursor, int32_t* firstVisible, int32_t* rowHeight);
