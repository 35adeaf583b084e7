#pragma once
// Threads, created suspended or running.
#include <cstdint>

#include "platform/types.h"

namespace plat {

using ThreadProc = uint32_t (*)(void* param);

// Returns nullptr on failure (last error set). A suspended thread starts behind a gate
// that ResumeThread opens.
PLAT_API Thread* CreateThread(ThreadProc proc, void* param, bool suspended, uint32_t* threadId = nullptr);
PLAT_API bool ResumeThread(Thread* t);
PLAT_API uint32_t WaitForThread(Thread* t, uint32_t timeoutMs);  // WAIT_OBJECT_0 once it has ended
PLAT_API bool GetExitCodeThread(Thread* t, uint32_t* code);      // false while running
// No safe forced stop exists: the thread is marked abandoned and detached; the library
// holding its code is never unloaded afterwards (FreeLibrary keeps it mapped).
PLAT_API bool TerminateThread(Thread* t, uint32_t exitCode);
PLAT_API bool IsThreadAbandoned(Thread* t);
PLAT_API void CloseThread(Thread* t);  // releases the handle; a running thread goes on
PLAT_API uint32_t GetThreadId(Thread* t);
PLAT_API uint32_t GetCurrentThreadId();
// Scheduling quanta and priorities are accepted and ignored on this host.
PLAT_API bool SetThreadQuantum(Thread* t, uint32_t ms);
PLAT_API bool SetThreadPriority(Thread* t, int priority);

}  // namespace plat
