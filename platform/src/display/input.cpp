#include "platform/input.h"

#include <bitset>
#include <mutex>

namespace plat {
namespace {

struct InputState {
  std::mutex m;
  InputSink sink;
  std::bitset<256> down;
  bool penDown = false;
};

InputState& State() {
  static InputState* s = new InputState();
  return *s;
}

// The character a key makes besides its key messages, as the panel system's message loop
// translates it (0: none).
uint32_t KeyChar(uint32_t vk) {
  switch (vk) {
    case VK_RETURN: return 13;
    case VK_ESCAPE: return 27;
    case VK_BACK: return 8;
    case VK_TAB: return 9;
    default: return 0;
  }
}

void Deliver(const InputSink& sink, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (sink) sink(InputMessage{message, wParam, lParam});
}

// Takes the sink and updates state under the lock; delivers outside it, so a sink may inject.
template <typename F>
InputSink Update(F&& f) {
  InputState& s = State();
  std::lock_guard<std::mutex> lock(s.m);
  f(s);
  return s.sink;
}

uintptr_t Modifiers(const InputState& s) {
  uintptr_t m = 0;
  if (s.down[VK_SHIFT]) m |= MK_SHIFT;
  if (s.down[VK_CONTROL]) m |= MK_CONTROL;
  return m;
}

}  // namespace

void SetInputSink(InputSink sink) {
  InputState& s = State();
  std::lock_guard<std::mutex> lock(s.m);
  s.sink = std::move(sink);
}

void InjectPenDown(int x, int y) {
  uintptr_t w = 0;
  InputSink sink = Update([&](InputState& s) {
    s.penDown = true;
    w = MK_LBUTTON | Modifiers(s);
  });
  Deliver(sink, WM_LBUTTONDOWN, w, MakePenLParam(x, y));
}

void InjectPenMove(int x, int y) {
  uintptr_t w = 0;
  InputSink sink = Update([&](InputState& s) { w = (s.penDown ? MK_LBUTTON : 0) | Modifiers(s); });
  Deliver(sink, WM_MOUSEMOVE, w, MakePenLParam(x, y));
}

void InjectPenUp(int x, int y) {
  uintptr_t w = 0;
  InputSink sink = Update([&](InputState& s) {
    s.penDown = false;
    w = Modifiers(s);
  });
  Deliver(sink, WM_LBUTTONUP, w, MakePenLParam(x, y));
}

void InjectKeyDown(uint32_t vk, uint32_t repeat) {
  if (vk > 255) return;
  if (repeat == 0 || repeat > 0xFFFF) repeat = repeat ? 0xFFFF : 1;
  bool wasDown = false;
  InputSink sink = Update([&](InputState& s) {
    wasDown = s.down[vk];
    s.down[vk] = true;
  });
  const intptr_t l = intptr_t(repeat) | (wasDown ? KF_PREVIOUS_DOWN : 0);
  Deliver(sink, WM_KEYDOWN, vk, l);
  if (uint32_t ch = KeyChar(vk)) Deliver(sink, WM_CHAR, ch, l);
}

void InjectKeyUp(uint32_t vk) {
  if (vk > 255) return;
  InputSink sink = Update([&](InputState& s) { s.down[vk] = false; });
  Deliver(sink, WM_KEYUP, vk, 1 | KF_PREVIOUS_DOWN | KF_RELEASED);
}

void InjectText(std::u16string_view text) {
  InputSink sink = Update([](InputState&) {});
  for (char16_t c : text) Deliver(sink, WM_CHAR, uintptr_t(c), 1);
}

void InjectClose() {
  InputSink sink = Update([](InputState&) {});
  Deliver(sink, WM_CLOSE, 0, 0);
}

bool IsKeyDown(uint32_t vk) {
  if (vk > 255) return false;
  InputState& s = State();
  std::lock_guard<std::mutex> lock(s.m);
  return s.down[vk];
}

void ResetInputState() {
  InputState& s = State();
  std::lock_guard<std::mutex> lock(s.m);
  s.down.reset();
  s.penDown = false;
}

}  // namespace plat
