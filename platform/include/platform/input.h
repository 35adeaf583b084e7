#pragma once
// Input of the panel display: pen (mouse or touch) and keyboard, turned into the window
// messages the window that owns the display receives. The presenter (SDL events) and the test
// injector below feed the same translation, so headless runs see exactly what a desktop run sees.
//
// The window layer registers the sink: it gets every message on the thread that produced it
// (the presenter's event thread, or the injecting thread) and queues it to its window.
// Pen coordinates are display pixels; the window layer makes them client coordinates.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/types.h"

namespace plat {

// Window messages of the input path (the window layer uses these same constants).
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101, WM_CHAR = 0x0102;
constexpr uint32_t WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202;
constexpr uintptr_t MK_LBUTTON = 0x0001, MK_SHIFT = 0x0004, MK_CONTROL = 0x0008;

// Virtual-key codes. Letters and digits are their upper-case ASCII codes.
constexpr uint32_t VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11,
                   VK_MENU = 0x12, VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22,
                   VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28,
                   VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_F1 = 0x70, VK_F12 = 0x7B;

struct InputMessage {
  uint32_t message = 0;
  uintptr_t wParam = 0;  // keys: virtual key; WM_CHAR: UTF-16 code unit; pen: MK_ flags
  intptr_t lParam = 0;   // pen: x in the low 16 bits, y in the next 16 (signed); keys: below
};

// Key lParam: bits 0-15 repeat count, 16-23 scan code, 30 the key was down before,
// 31 released (set on WM_KEYUP).
constexpr intptr_t KF_PREVIOUS_DOWN = intptr_t(1) << 30;
constexpr intptr_t KF_RELEASED = intptr_t(1) << 31;
inline int PenX(intptr_t lParam) { return int16_t(uint16_t(uintptr_t(lParam) & 0xFFFF)); }
inline int PenY(intptr_t lParam) { return int16_t(uint16_t((uintptr_t(lParam) >> 16) & 0xFFFF)); }
inline uint32_t RepeatCount(intptr_t lParam) { return uint32_t(uintptr_t(lParam) & 0xFFFF); }
inline intptr_t MakePenLParam(int x, int y) {
  return intptr_t(uint32_t(uint16_t(int16_t(x))) | (uint32_t(uint16_t(int16_t(y))) << 16));
}

using InputSink = std::function<void(const InputMessage&)>;
// The target that owns the display; nullptr detaches (messages are then dropped).
PLAT_API void SetInputSink(InputSink sink);

// The translation, also the test injector. Pen: down, moves, up, in display pixels (a move
// while the pen is up is delivered without MK_LBUTTON). Keys: KeyDown of a key already down
// is an auto-repeat (repeat count `repeat`, previous-down bit set); the keys that make a
// character (Enter, Esc, Backspace, Tab) also deliver their WM_CHAR, as the message loop
// of the panel's system does. Text delivers one WM_CHAR per UTF-16 code unit.
PLAT_API void InjectPenDown(int x, int y);
PLAT_API void InjectPenMove(int x, int y);
PLAT_API void InjectPenUp(int x, int y);
PLAT_API void InjectKeyDown(uint32_t vk, uint32_t repeat = 1);
PLAT_API void InjectKeyUp(uint32_t vk);
PLAT_API void InjectText(std::u16string_view text);
PLAT_API void InjectClose();  // the output window's close button
PLAT_API bool IsKeyDown(uint32_t vk);
PLAT_API void ResetInputState();  // all keys up, pen up (tests; display reopen)

}  // namespace plat
