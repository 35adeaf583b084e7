/*
 * Hands out one process-wide critical section, built on the first KernelLock call.
 */
#include "kernel/kernel_lock.h"

plat::CriticalSection& KernelLock() {
  static plat::CriticalSection lock;
  return lock;
}
