#pragma once
// The graphics entry points the text and drawing helpers use, called through the engine's
// copies of them (a word that was not filled is skipped; a measure then answers 0).
#include <cstdint>

#include "engine/core/engine_state.h"

namespace glib {

template <typename... A>
inline void Call(uintptr_t word, A... a) {
  if (auto f = EngineFn<void (*)(A...)>(word)) f(a...);
}
template <typename... A>
inline int32_t Measure(uintptr_t word, A... a) {
  auto f = EngineFn<int32_t (*)(A...)>(word);
  return f ? f(a...) : 0;
}

inline void SetColor(int32_t c) { Call(Engine.gqSetColor, c); }
inline void SetBkColor(int32_t c) { Call(Engine.gqSetBkColor, c); }
inline void SetOp(int32_t op) { Call(Engine.gqSetOp, op); }
inline void SetLineStyle(uint16_t mask, uint32_t width) { Call(Engine.gqSetLineStyle, mask, width); }
inline void SetFillStyle(int32_t pattern, int32_t colour, int32_t mode) { Call(Engine.gqSetFillStyle, pattern, colour, mode); }
inline void SetTextStyle(int32_t font, int32_t transparent) { Call(Engine.gqSetTextStyle, font, transparent); }
inline void ClearRectangle(int32_t l, int32_t t, int32_t r, int32_t b, int32_t c) { Call(Engine.gqClearRectangle, l, t, r, b, c); }
inline void FillRectangle(int32_t l, int32_t t, int32_t r, int32_t b) { Call(Engine.gqFillRectangle, l, t, r, b); }
inline void DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1) { Call(Engine.gqDrawLine, x0, y0, x1, y1); }
inline void DrawCircle(int32_t cx, int32_t cy, int32_t r, int32_t flags) { Call(Engine.gqDrawCircle, cx, cy, r, flags); }
inline void DrawEllipse(int32_t l, int32_t t, int32_t r, int32_t b, int32_t flags) { Call(Engine.gqDrawEllipse, l, t, r, b, flags); }
inline void DrawBwPic(int32_t x, int32_t y, const uint8_t* pic, int32_t transparent) { Call(Engine.gqDrawBwPic, x, y, pic, transparent); }
inline void DrawColorPic(int32_t x, int32_t y, const uint8_t* pic, int32_t mode, int32_t key) {
  Call(Engine.gqDrawColorPic, x, y, pic, mode, key);
}
inline void DrawText_H(int32_t x, int32_t y, const uint16_t* s, int32_t spacing) { Call(Engine.gqDrawText_H, x, y, s, spacing); }
inline void DrawTtText_H(int32_t x, int32_t y, const uint16_t* s, int32_t spacing, int32_t transparent) {
  Call(Engine.gqDrawTtText_H, x, y, s, spacing, transparent);
}
inline void DrawUnicodeStr(int32_t x, int32_t y, const char16_t* s, int32_t maxChars, const void* font, int32_t colour) {
  Call(Engine.gqDrawUnicodeStr, x, y, s, maxChars, font, colour);
}
inline void DrawTtText_V(int32_t x, int32_t y, const uint16_t* s, int32_t transparent) { Call(Engine.gqDrawTtText_V, x, y, s, transparent); }
inline void Code2PtrnIndx(int32_t font, uint16_t* s) { Call(Engine.gqCode2PtrnIndx, font, s); }
inline int32_t CalTtStrLen(const uint16_t* s) { return Measure(Engine.gqCalTtStrLen, s); }
// Without the entry the panel's normal case holds: 8-bit texts are drawn with glyph patterns.
inline int32_t IsUsingPtrn4AsciiStr() {
  auto f = EngineFn<int32_t (*)()>(Engine.gqIsUsingPtrn4AsciiStr);
  return f ? f() : 1;
}
inline int32_t CalTtStrLen4AsciiStr(int32_t font, const uint16_t* s) { return Measure(Engine.gqCalTtStrLen4AsciiStr, font, s); }
inline void DrawTtText4Win_H(int32_t x, int32_t y, const uint16_t* s, int32_t spacing, int32_t transparent, int32_t font) {
  Call(Engine.gqDrawTtText4Win_H, x, y, s, spacing, transparent, font);
}
inline void DrawTtTextInBox4Win(const void* rect, const uint16_t* s) { Call(Engine.gqDrawTtTextInBox4Win, rect, s); }
inline void SaveClipRect() { Call(Engine.gqSaveClipRect); }
inline void RestoreClipRect() { Call(Engine.gqRestoreClipRect); }
inline void IntersectClipRect(int32_t l, int32_t t, int32_t r, int32_t b) { Call(Engine.gqIntersectClipRect, l, t, r, b); }

}  // namespace glib
