#pragma once
// The small library the dynamic-loading tests load for real.
#include <atomic>
#include <cstdint>

struct SpinFlags {
  std::atomic<bool> started{false};
  std::atomic<bool> stop{false};
  std::atomic<bool> finished{false};
};

using AddFn = int (*)(int, int);
using SpinFn = uint32_t (*)(void* flags);  // a thread procedure: runs until flags->stop
