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
  size_t served = 0;               // requests answered
  size_t linkChanges = 0;          // station parameter changes taken
};
using OffSimStateFn = void (*)(OffSimState* out);
using OffSimWordsFn = bool (*)(size_t at, uint16_t* words, size_t n, bool write);
using OffSimBitsFn = bool (*)(size_t at, uint8_t* bits, size_t n, bool write);
using OffSimProgramFn = size_t (*)(uint8_t* out, size_t cap);
using OffSimSetProgramFn = void (*)(const uint8_t* text, size_t n, uint16_t status);

// Device codes and the error code of a request outside the image.
constexpr uint16_t OFFSIM_DEV_WORDS = 0, OFFSIM_DEV_BITS = 1;
constexpr uint16_t OFFSIM_ERR_RANGE = 0x02;
