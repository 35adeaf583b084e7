#include "platform/mmtimer.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace plat {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kInvalidParam = 11;  // returned for an unknown timer id

struct Timer {
  Clock::time_point due;
  Clock::duration period;
  bool periodic;
  TimerCallback cb;
  uintptr_t user;
};

// One timer thread serves every timer, callbacks one at a time. Deadlines are absolute
// (due += period), so a late callback never shifts the ones after it.
class TimerThread {
 public:
  uint32_t Add(uint32_t delayMs, TimerCallback cb, uintptr_t user, bool periodic) {
    std::lock_guard<std::mutex> lock(m_);
    if (!started_) {
      quit_ = false;
      if (pthread_create(&thread_, nullptr, &TimerThread::Entry, this) != 0) return 0;
      started_ = true;
    }
    uint32_t id;
    do id = nextId_++;
    while (id == 0 || timers_.count(id));
    auto period = std::chrono::milliseconds(delayMs);
    timers_[id] = Timer{Clock::now() + period, period, periodic, cb, user};
    cv_.notify_all();
    return id;
  }

  void End() {
    std::unique_lock<std::mutex> lock(m_);
    if (!started_) return;
    if (pthread_equal(pthread_self(), thread_)) return;  // from a callback: it cannot wait for itself
    quit_ = true;
    timers_.clear();
    cv_.notify_all();
    const pthread_t t = thread_;
    started_ = false;
    lock.unlock();
    pthread_join(t, nullptr);
  }

  uint32_t Kill(uint32_t id) {
    std::unique_lock<std::mutex> lock(m_);
    if (!timers_.erase(id)) return kInvalidParam;
    cv_.notify_all();
    // From the timer thread (its own or another timer's callback) the callback is simply
    // not run again; from any other thread wait until a running callback has returned.
    if (!pthread_equal(pthread_self(), thread_))
      idle_.wait(lock, [&] { return running_ != id; });
    return 0;
  }

 private:
  static void* Entry(void* self) {
    static_cast<TimerThread*>(self)->Run();
    return nullptr;
  }

  void Run() {
    std::unique_lock<std::mutex> lock(m_);
    while (!quit_) {
      if (timers_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto next = timers_.begin();
      for (auto it = timers_.begin(); it != timers_.end(); ++it)
        if (it->second.due < next->second.due) next = it;
      Clock::time_point due = next->second.due;
      if (Clock::now() < due) {
        cv_.wait_until(lock, due);
        continue;  // the set may have changed while waiting
      }
      uint32_t id = next->first;
      Timer t = next->second;
      running_ = id;
      lock.unlock();
      t.cb(id, 0, t.user, 0, 0);
      lock.lock();
      running_ = 0;
      idle_.notify_all();
      auto it = timers_.find(id);
      if (it == timers_.end()) continue;  // killed meanwhile
      if (!t.periodic) {
        timers_.erase(it);
        continue;
      }
      // Next period on the original grid; periods missed by a long callback are skipped,
      // not fired in a burst.
      Clock::time_point nextDue = it->second.due + t.period;
      auto now = Clock::now();
      if (nextDue < now) nextDue += ((now - nextDue) / t.period) * t.period;
      it->second.due = nextDue;
    }
  }

  std::mutex m_;
  std::condition_variable cv_;    // timer set changed
  std::condition_variable idle_;  // a callback returned
  std::map<uint32_t, Timer> timers_;
  uint32_t nextId_ = 1;
  uint32_t running_ = 0;
  bool started_ = false;
  bool quit_ = false;
  pthread_t thread_{};  // set by Add under the lock before the thread can take it
};

// Never destroyed: callbacks may still be due while the process exits.
TimerThread& Timers() {
  static TimerThread* t = new TimerThread;
  return *t;
}

}  // namespace

uint32_t TimeSetEvent(uint32_t delayMs, uint32_t, TimerCallback cb, uintptr_t user, unsigned flags) {
  if (!cb || delayMs == 0) return 0;
  return Timers().Add(delayMs, cb, user, (flags & TIME_PERIODIC) != 0);
}

uint32_t TimeKillEvent(uint32_t timerId) { return Timers().Kill(timerId); }

void EndTimerThread() { Timers().End(); }

}  // namespace plat
