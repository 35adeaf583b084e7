#pragma once
// Critical sections and events.
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/types.h"

namespace plat {

// Recursive lock with try-enter.
class PLAT_API CriticalSection {
 public:
  void Enter() { m_.lock(); }
  bool TryEnter() { return m_.try_lock(); }
  void Leave() { m_.unlock(); }

 private:
  std::recursive_mutex m_;
};

class PLAT_API CsLock {
 public:
  explicit CsLock(CriticalSection& cs) : cs_(cs) { cs_.Enter(); }
  ~CsLock() { cs_.Leave(); }
  CsLock(const CsLock&) = delete;
  CsLock& operator=(const CsLock&) = delete;

 private:
  CriticalSection& cs_;
};

// Auto- or manual-reset event. Wait returns WAIT_OBJECT_0 or WAIT_TIMEOUT.
class PLAT_API Event {
 public:
  explicit Event(bool manualReset = false, bool initialState = false);
  void Set();
  void Reset();
  uint32_t Wait(uint32_t timeoutMs = INFINITE);
  bool IsSet();

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool manual_;
  bool state_;
};

}  // namespace plat
