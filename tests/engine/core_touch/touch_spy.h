#pragma once
// What the spy objects of the touch and key tests read: the id in their configuration (16-bit
// at 20), a 16-bit field of it, and a point as the spy log writes it; the kernel's real input
// rings as the engine's.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/core/engine_state.h"
#include "kernel/clock_input.h"

inline uint16_t Id(const uint8_t* c) {
  uint16_t v;
  std::memcpy(&v, c + 20, 2);
  return v;
}
inline int16_t At(const uint8_t* c, size_t off) {
  int16_t v;
  std::memcpy(&v, c + off, 2);
  return v;
}
inline std::string Pt(int32_t x, int32_t y) { return std::to_string(x) + "," + std::to_string(y); }

// The engine takes pen and key events from the kernel's rings, which start empty and taking.
inline void UseKernelInputRings() {
  Engine.knGetTsInput = reinterpret_cast<uintptr_t>(&knGetTsInput);
  Engine.knGetKbdInput = reinterpret_cast<uintptr_t>(&knGetKbdInput);
  knResetTsInput();
  knResetKbdInput();
}
