#include "platform/sync.h"

#include <chrono>

namespace plat {

Event::Event(bool manualReset, bool initialState) : manual_(manualReset), state_(initialState) {}

void Event::Set() {
  // Notified under the lock: a woken waiter may destroy the event as soon as it returns.
  std::lock_guard<std::mutex> lock(m_);
  state_ = true;
  // An auto-reset event releases one waiter; a manual one releases all of them.
  if (manual_)
    cv_.notify_all();
  else
    cv_.notify_one();
}

void Event::Reset() {
  std::lock_guard<std::mutex> lock(m_);
  state_ = false;
}

uint32_t Event::Wait(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(m_);
  if (timeoutMs == INFINITE) {
    cv_.wait(lock, [this] { return state_; });
  } else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return state_; })) {
    return WAIT_TIMEOUT;
  }
  if (!manual_) state_ = false;
  return WAIT_OBJECT_0;
}

bool Event::IsSet() {
  std::lock_guard<std::mutex> lock(m_);
  return state_;
}

}  // namespace plat
