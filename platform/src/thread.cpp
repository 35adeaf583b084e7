#include "platform/thread.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "platform/dll.h"

namespace plat {
namespace {

// Ids count up from 1 and are never reused within a run, so a stored id never names a
// later thread by accident.
std::atomic<uint32_t> gNextId{1};
thread_local uint32_t tId = 0;

uint32_t NewThreadId() {
  uint32_t id;
  do id = gNextId.fetch_add(1, std::memory_order_relaxed);
  while (id == 0);
  return id;
}

}  // namespace

// Shared by the handle and the running thread; whichever lets go last frees it.
struct ThreadState {
  std::mutex m;
  std::condition_variable cv;
  ThreadProc proc = nullptr;
  void* param = nullptr;
  uint32_t id = 0;
  std::string library;     // file of the library that holds proc
  bool gateOpen = false;   // resumed
  bool cancelled = false;  // ended before it ran: it leaves at the gate
  bool started = false;    // proc entered
  bool ended = false;      // counts as ended for waiters (returned, or terminated)
  bool abandoned = false;  // terminated while running: still running, detached
  uint32_t exitCode = 0;
  pthread_t tid{};         // joined by the last CloseThread when it has ended, else detached
};

struct Thread {
  std::shared_ptr<ThreadState> s;
};

namespace {

void* ThreadEntry(void* arg) {
  std::shared_ptr<ThreadState> s(std::move(*static_cast<std::shared_ptr<ThreadState>*>(arg)));
  delete static_cast<std::shared_ptr<ThreadState>*>(arg);
  tId = s->id;
  {
    std::unique_lock<std::mutex> lock(s->m);
    s->cv.wait(lock, [&] { return s->gateOpen || s->cancelled; });
    if (s->cancelled) return nullptr;
    s->started = true;
  }
  uint32_t code = s->proc(s->param);
  {
    std::lock_guard<std::mutex> lock(s->m);
    if (!s->ended) {
      s->ended = true;
      s->exitCode = code;
    }
  }
  s->cv.notify_all();
  return nullptr;
}

// Keeps the library holding an abandoned thread's code mapped for the rest of the run:
// a later FreeLibrary drops its reference, but the loader no longer unmaps it.
void PinLibrary(const std::string& library) {
  if (library.empty()) return;
  if (void* h = dlopen(library.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(h);
}

ThreadState* StateOf(Thread* t) {
  if (!t) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return t->s.get();
}

}  // namespace

Thread* CreateThread(ThreadProc proc, void* param, bool suspended, uint32_t* threadId) {
  if (!proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto s = std::make_shared<ThreadState>();
  s->proc = proc;
  s->param = param;
  s->id = NewThreadId();
  s->gateOpen = !suspended;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(proc), &info) && info.dli_fname) s->library = info.dli_fname;

  auto* arg = new std::shared_ptr<ThreadState>(s);
  int rc;
  {
    // The thread reads its state under the lock first, so tid is written before it can look.
    std::lock_guard<std::mutex> lock(s->m);
    rc = pthread_create(&s->tid, nullptr, ThreadEntry, arg);
  }
  if (rc != 0) {
    delete arg;
    SetLastError(rc == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : ErrorFromErrno(rc));
    return nullptr;
  }
  if (threadId) *threadId = s->id;
  return new Thread{std::move(s)};
}

bool ResumeThread(Thread* t) {
  ThreadState* s = StateOf(t);
  if (!s) return false;
  {
    std::lock_guard<std::mutex> lock(s->m);
    s->gateOpen = true;
  }
  s->cv.notify_all();
  return true;
}

uint32_t WaitForThread(Thread* t, uint32_t timeoutMs) {
  ThreadState* s = StateOf(t);
  if (!s) return WAIT_FAILED;
  std::unique_lock<std::mutex> lock(s->m);
  if (timeoutMs == INFINITE) {
    s->cv.wait(lock, [&] { return s->ended; });
    return WAIT_OBJECT_0;
  }
  return s->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return s->ended; }) ? WAIT_OBJECT_0
                                                                                                : WAIT_TIMEOUT;
}

bool GetExitCodeThread(Thread* t, uint32_t* code) {
  ThreadState* s = StateOf(t);
  if (!s) return false;
  std::lock_guard<std::mutex> lock(s->m);
  if (!s->ended) return false;
  if (code) *code = s->exitCode;
  return true;
}

bool TerminateThread(Thread* t, uint32_t exitCode) {
  ThreadState* s = StateOf(t);
  if (!s) return false;
  if (s->id == tId) {
    // A thread that terminates itself really ends here; its stack unwinds on the way out.
    {
      std::lock_guard<std::mutex> lock(s->m);
      if (!s->ended) {
        s->ended = true;
        s->exitCode = exitCode;
      }
      s->cv.notify_all();
    }
    pthread_exit(nullptr);
  }
  bool abandon = false;
  {
    std::lock_guard<std::mutex> lock(s->m);
    if (s->ended) return true;
    s->ended = true;
    s->exitCode = exitCode;
    if (s->started) {
      s->abandoned = abandon = true;
    } else {
      s->cancelled = true;  // never ran: it ends cleanly at the gate
    }
  }
  s->cv.notify_all();
  if (abandon) {
    PinLibrary(s->library);
    std::fprintf(stderr, "platform: thread %u abandoned (no forced stop on this host); %s stays loaded\n", s->id,
                 s->library.empty() ? "its library" : s->library.c_str());
  }
  return true;
}

bool IsThreadAbandoned(Thread* t) {
  ThreadState* s = StateOf(t);
  if (!s) return false;
  std::lock_guard<std::mutex> lock(s->m);
  return s->abandoned;
}

void CloseThread(Thread* t) {
  if (!t) return;
  ThreadState* s = t->s.get();
  {
    // Nobody can resume a thread once its last handle is gone: let it leave at the gate.
    std::lock_guard<std::mutex> lock(s->m);
    if (!s->gateOpen && !s->ended) {
      s->cancelled = true;
      s->ended = true;
    }
  }
  s->cv.notify_all();
  // A thread that has ended (or leaves at its gate) is joined, so none is still on its way
  // out when its library goes or the process exits; one still running goes on by itself.
  bool join;
  {
    std::lock_guard<std::mutex> lock(s->m);
    join = s->ended && !s->abandoned && !pthread_equal(s->tid, pthread_self());
  }
  if (join)
    pthread_join(s->tid, nullptr);
  else
    pthread_detach(s->tid);
  delete t;
}

uint32_t GetThreadId(Thread* t) {
  ThreadState* s = StateOf(t);
  return s ? s->id : 0;
}

uint32_t GetCurrentThreadId() {
  if (tId == 0) tId = NewThreadId();
  return tId;
}

bool SetThreadQuantum(Thread* t, uint32_t) { return StateOf(t) != nullptr; }

bool SetThreadPriority(Thread* t, int) { return StateOf(t) != nullptr; }

}  // namespace plat
