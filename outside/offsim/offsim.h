#pragma once
// What one instance of the simulation driver shows its tests (OffSim_State).
#include <cstddef>
#include <cstdint>

struct OffSimState {
  const void* instance = nullptr;  // an address inside this instance's own data
  intptr_t taskId = -1;            // the slot its thread serves (-1 before it runs)
  bool running = false;
  bool stopped = false;            // acknowledged a stop
  void* linkRuntime = nullptr;     // from its start mail
  int setupMode = -2;              // the mode of the set-up call (-2: not called)
  char16_t setupPath[260] = {};
  uintptr_t unitWords = 0;         // SimDriverInit word 5
  size_t deviceWords = 0, deviceBits = 0;
};
using OffSimStateFn = void (*)(OffSimState* out);
