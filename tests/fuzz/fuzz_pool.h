#pragma once
// The kernel pool of the crypto and TLS targets: one region for the whole run, and its free
// bytes, to see that a reader gave back every block it took.
#include <cstdint>
#include <vector>

#include "kernel/mem_pool.h"
#include "kernel_services.h"

namespace fuzz {

inline void KernelPool(size_t bytes) {
  static std::vector<uint8_t> region(bytes);
  static const bool made = knInitMemPool(region.data(), region.size()) == 1;
  if (!made) __builtin_trap();
}

inline uintptr_t PoolFree() {
  MemStats s;
  knGetMemStats(&s);
  return s.totalFree;
}

}  // namespace fuzz
