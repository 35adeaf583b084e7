#include "platform/time.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace plat {
namespace {

const auto kStart = std::chrono::steady_clock::now();
std::atomic<bool> gVirtual{false};
std::atomic<uint32_t> gVirtualTick{0};

}  // namespace

uint32_t GetTickCount() {
  if (gVirtual.load(std::memory_order_acquire)) return gVirtualTick.load(std::memory_order_acquire);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - kStart);
  return static_cast<uint32_t>(ms.count());
}

void Sleep(uint32_t ms) {
  if (gVirtual.load(std::memory_order_acquire)) {
    gVirtualTick.fetch_add(ms, std::memory_order_acq_rel);
    std::this_thread::yield();
    return;
  }
  if (ms == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void UseVirtualClock(bool on, uint32_t startTick) {
  gVirtualTick.store(startTick, std::memory_order_release);
  gVirtual.store(on, std::memory_order_release);
}

bool IsVirtualClock() { return gVirtual.load(std::memory_order_acquire); }

void AdvanceVirtualClock(uint32_t ms) { gVirtualTick.fetch_add(ms, std::memory_order_acq_rel); }

}  // namespace plat
