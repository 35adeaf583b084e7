#pragma once
// The kernel lock: one critical section shared by the input rings, the memory pool and the
// timer-block registry. It lives for the whole process so that no task can see it deleted.
#include "platform/sync.h"

plat::CriticalSection& KernelLock();
