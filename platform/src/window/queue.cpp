// Per-thread message queues: post, send across threads, the message loop, timers.
#include <algorithm>
#include <map>

#include "platform/thread.h"
#include "platform/time.h"
#include "window/window_core.h"

namespace plat::win {
namespace {

// Guards the map below and nothing else. Where a queue's own mutex is needed too, this lock is let
// go first, as PostThreadMessage does, so the two are not held together.
std::mutex& QueuesLock() {
  static std::mutex m;
  return m;
}
// Holds weak pointers, so an entry does not keep a queue alive after its thread; lock() then gives
// null and the lookup counts as failed.
std::map<uint32_t, std::weak_ptr<ThreadQueue>>& Queues() {
  static std::map<uint32_t, std::weak_ptr<ThreadQueue>> q;
  return q;
}

// The queue lives as long as its thread; at thread end the messages still sent to it are
// answered with 0, so no sender waits for a thread that is gone.
struct QueueHolder {
  std::shared_ptr<ThreadQueue> q;
  ~QueueHolder() {
    if (!q) return;
    // The windows of a thread that ends go with it.
    for (;;) {
      // The search starts over after each window, because destroying one can change the list of
      // top-level windows. The tree lock is let go before DestroyWindow, and windows already being
      // destroyed are skipped so they are not picked again.
      HWND mine = nullptr;
      {
        std::lock_guard<std::recursive_mutex> lock(TreeLock());
        for (Window* t : TopLevels())
          if (t->queue == q && !t->destroying) {
            mine = t;
            break;
          }
      }
      if (!mine) break;
      plat::DestroyWindow(mine);
    }
    std::deque<std::shared_ptr<SentItem>> sent;
    std::deque<Msg> posted;
    {
      // Clearing alive and emptying both lists under one lock leaves no gap: a sender or poster
      // either got in before and is handled below, or sees alive as false and fails at once.
      std::lock_guard<std::mutex> lock(q->m);
      q->alive = false;
      sent.swap(q->sent);
      posted.swap(q->posted);
    }
    // Calls of the layer posted here still run, so whoever waits for them is answered.
    for (const Msg& m : posted)
      if (m.message == WM_LAYER_CALL && m.wParam == 1) DispatchMessage(&m);
    for (auto& s : sent) {
      std::lock_guard<std::mutex> lock(s->sender->m);
      s->done = true;
      s->sender->cv.notify_all();
    }
    std::lock_guard<std::mutex> lock(QueuesLock());
    Queues().erase(q->threadId);
  }
};

thread_local QueueHolder tQueue;

// Runs what other threads have sent until the list is empty, including what arrives meanwhile. The
// item is taken out and the lock let go before the dispatch, since a handler may well post to this
// same queue and its mutex is not recursive.
void ServeSent(const std::shared_ptr<ThreadQueue>& q) {
  for (;;) {
    std::shared_ptr<SentItem> item;
    {
      std::lock_guard<std::mutex> lock(q->m);
      if (q->sent.empty()) return;
      item = q->sent.front();
      q->sent.pop_front();
    }
    const intptr_t r = DispatchMessage(&item->msg);
    // The answer is written under the sender's mutex, not this queue's, because SendMessage waits
    // on the sender's own condition variable and reads done and result under that mutex.
    std::lock_guard<std::mutex> lock(item->sender->m);
    item->result = r;
    item->done = true;
    item->sender->cv.notify_all();
  }
}

// The signed difference keeps the test right when the 32-bit tick wraps: with dueTick 0xFFFFFFFB
// and tick 5 the difference is 10, so the timer is due, although 5 is the smaller number.
bool TimerDue(const Timer& t, Clock::time_point now, uint32_t tick) {
  return t.onVirtualClock ? int32_t(tick - t.dueTick) >= 0 : t.due <= now;
}

// Counts from now and not from the missed due time, so lost periods are not made up. A 100 ms
// timer due at 1000 but taken at 1250 is next due at 1350, and gives one message, not three.
void Rearm(Timer& t, Clock::time_point now, uint32_t tick) {
  t.due = now + std::chrono::milliseconds(t.ms);
  t.dueTick = tick + t.ms;
}

// A timer on the virtual clock cannot be waited for: the wait comes back soon to look again.
constexpr auto kVirtualTimerPoll = std::chrono::milliseconds(2);

// Picks the due timer that has waited longest, so a fast timer does not starve the others. nextDue
// is worked out after the rearm, so it covers the timer just taken; with no timers it stays at
// max, which Take reads as waiting without a limit.
bool TakeTimer(const std::shared_ptr<ThreadQueue>& q, Msg* out, Clock::time_point* nextDue) {
  std::lock_guard<std::mutex> lock(q->m);
  const auto now = Clock::now();
  const uint32_t tick = GetTickCount();
  *nextDue = Clock::time_point::max();
  Timer* best = nullptr;
  for (Timer& t : q->timers)
    if (TimerDue(t, now, tick) && (!best || t.due < best->due)) best = &t;
  if (best) {
    *out = Msg{best->hwnd, WM_TIMER, best->id, 0};
    Rearm(*best, now, tick);
  }
  for (const Timer& t : q->timers) *nextDue = std::min(*nextDue, t.onVirtualClock ? now + kVirtualTimerPoll : t.due);
  return best != nullptr;
}

// One step of taking a message: sent ones are served on the way. Order as the panel's system
// keeps it: posted (input included), then paint, then timers.
bool Take(Msg* out, bool wait, bool remove) {
  const std::shared_ptr<ThreadQueue> q = CurrentQueue();
  for (;;) {
    ServeSent(q);
    {
      std::lock_guard<std::mutex> lock(q->m);
      if (!q->posted.empty()) {
        *out = q->posted.front();
        if (remove) q->posted.pop_front();
        return true;
      }
      // The quit flag is looked at only once the posted list is empty, so messages posted before
      // or after PostQuitMessage still come out first. Taking WM_QUIT clears the flag, so it is
      // reported once.
      if (q->quit) {
        *out = Msg{nullptr, WM_QUIT, uintptr_t(q->quitCode), 0};
        if (remove) q->quit = false;
        return true;
      }
    }
    if (TakePaintMessage(q, out)) return true;
    FlushCompose();
    Clock::time_point nextDue;
    if (remove ? TakeTimer(q, out, &nextDue) : false) return true;
    // A look without removal must not rearm, or the timer would lose its turn; it stays due and a
    // later call that removes can still take it.
    if (!remove) {
      std::lock_guard<std::mutex> lock(q->m);
      const auto now = Clock::now();
      const uint32_t tick = GetTickCount();
      for (const Timer& t : q->timers)
        if (TimerDue(t, now, tick)) {
          *out = Msg{t.hwnd, WM_TIMER, t.id, 0};
          return true;
        }
      return false;
    }
    if (!wait) return false;
    std::unique_lock<std::mutex> lock(q->m);
    // Work may have come in since the checks above, which let go of the lock in between. Looking
    // again under the lock that the wait releases means a notify cannot slip by unseen.
    if (!q->posted.empty() || !q->sent.empty() || q->quit || q->paintHint) continue;
    if (nextDue == Clock::time_point::max())
      q->cv.wait(lock);
    else
      q->cv.wait_until(lock, nextDue);
  }
}

}  // namespace

// Makes the queue at a thread's first call and enters it in the map, so PostThreadMessage finds a
// thread only after it has come through here.
std::shared_ptr<ThreadQueue> CurrentQueue() {
  if (!tQueue.q) {
    auto q = std::make_shared<ThreadQueue>();
    q->threadId = GetCurrentThreadId();
    tQueue.q = q;
    std::lock_guard<std::mutex> lock(QueuesLock());
    Queues()[q->threadId] = q;
  }
  return tQueue.q;
}

// Null when the window is no longer live. The caller gets a shared pointer, so the queue stays
// valid after the tree lock is released, even if its thread ends; alive must still be checked
// before adding to it.
std::shared_ptr<ThreadQueue> QueueOf(HWND w) {
  std::lock_guard<std::recursive_mutex> lock(TreeLock());
  return IsLive(w) ? w->queue : nullptr;
}

bool OnOwnerThread(HWND w) {
  auto q = QueueOf(w);
  return q && q == CurrentQueue();
}

void WakeQueue(const std::shared_ptr<ThreadQueue>& q) {
  std::lock_guard<std::mutex> lock(q->m);
  q->cv.notify_all();
}

bool CallOnOwner(HWND w, const std::function<void()>& fn) {
  if (OnOwnerThread(w)) {
    fn();
    return true;
  }
  if (!QueueOf(w)) return false;
  bool ran = false;
  // Lives on this stack, which holds because SendMessage returns only after the call was run or
  // refused. wParam 0 tells DispatchMessage not to delete it. If the owner thread ends first, ran
  // stays false and the caller learns that fn did not run.
  std::function<void()> call = [&] {
    fn();
    ran = true;
  };
  plat::SendMessage(w, WM_LAYER_CALL, 0, reinterpret_cast<intptr_t>(&call));
  return ran;
}

}  // namespace plat::win

namespace plat {

using namespace win;

bool PostMessage(HWND w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  std::shared_ptr<ThreadQueue> q = QueueOf(w);
  if (!q) return false;
  std::lock_guard<std::mutex> lock(q->m);
  if (!q->alive) return false;
  q->posted.push_back(Msg{w, message, wParam, lParam});
  q->cv.notify_all();
  return true;
}

bool PostThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  std::shared_ptr<ThreadQueue> q;
  {
    std::lock_guard<std::mutex> lock(QueuesLock());
    auto it = Queues().find(threadId);
    if (it != Queues().end()) q = it->second.lock();
  }
  if (!q) return false;
  std::lock_guard<std::mutex> lock(q->m);
  if (!q->alive) return false;
  q->posted.push_back(Msg{nullptr, message, wParam, lParam});
  q->cv.notify_all();
  return true;
}

intptr_t SendMessage(HWND w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  std::shared_ptr<ThreadQueue> target = QueueOf(w);
  if (!target) return 0;
  std::shared_ptr<ThreadQueue> self = CurrentQueue();
  Msg m{w, message, wParam, lParam};
  // On the same thread the procedure is called directly, ahead of whatever is still posted.
  // Queueing here would wait for an answer that only this thread could give.
  if (target == self) return DispatchMessage(&m);
  auto item = std::make_shared<SentItem>();
  item->msg = m;
  item->sender = self;
  {
    std::lock_guard<std::mutex> lock(target->m);
    if (!target->alive) return 0;
    target->sent.push_back(item);
    target->cv.notify_all();
  }
  // While waiting, serve what others send to this thread, so two threads sending to each
  // other do not wait for ever.
  for (;;) {
    std::shared_ptr<SentItem> mine;
    {
      std::unique_lock<std::mutex> lock(self->m);
      // Wakes for the answer or for work from others. If A sends to B and B's handler sends back
      // to A, A wakes here, runs B's message and answers it; B can then finish and answer A.
      self->cv.wait(lock, [&] { return item->done || !self->sent.empty(); });
      if (item->done) return item->result;
      mine = self->sent.front();
      self->sent.pop_front();
    }
    const intptr_t r = DispatchMessage(&mine->msg);
    std::lock_guard<std::mutex> lock(mine->sender->m);
    mine->result = r;
    mine->done = true;
    mine->sender->cv.notify_all();
  }
}

void PostQuitMessage(int exitCode) {
  auto q = CurrentQueue();
  std::lock_guard<std::mutex> lock(q->m);
  // Sets a flag and queues nothing, so a second call before the quit is taken just replaces the
  // exit code.
  q->quit = true;
  q->quitCode = exitCode;
  q->cv.notify_all();
}

bool GetMessage(Msg* msg) {
  Take(msg, true, true);
  return msg->message != WM_QUIT;
}

bool PeekMessage(Msg* msg, bool remove) { return Take(msg, false, remove); }

bool TranslateMessage(const Msg*) { return false; }

intptr_t DispatchMessage(const Msg* msg) {
  // Handled before the window is looked at, so a call still runs, and its waiter is answered, when
  // the window was destroyed after the call was queued.
  if (msg->message == WM_LAYER_CALL && msg->lParam) {
    auto* fn = reinterpret_cast<std::function<void()>*>(msg->lParam);
    (*fn)();
    if (msg->wParam == 1) delete fn;  // posted calls own their function
    return 0;
  }
  if (!msg->hwnd) return 0;
  Wnd* object = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(TreeLock());
    if (!IsLive(msg->hwnd)) return 0;
    object = msg->hwnd->object;
  }
  if (msg->message == WM_TIMER) {
    // A timer killed after its message was made is not delivered.
    auto q = QueueOf(msg->hwnd);
    if (!q) return 0;
    // Held only for the search. The window procedure must run without this lock, since a timer
    // handler commonly calls SetTimer or KillTimer, which take the same mutex.
    std::lock_guard<std::mutex> lock(q->m);
    bool found = false;
    for (const Timer& t : q->timers) found = found || (t.hwnd == msg->hwnd && t.id == msg->wParam);
    if (!found) return 0;
  }
  if (object) return object->WindowProc(msg->message, msg->wParam, msg->lParam);
  return ClassProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// Offers the message to the target window's object, then to those of its parents, until one takes
// it. The chain is collected under the tree lock, but the hooks run without it.
bool PreTranslateMessage(Msg* msg) {
  std::vector<Wnd*> chain;
  {
    std::lock_guard<std::recursive_mutex> lock(TreeLock());
    if (!IsLive(msg->hwnd)) return false;
    for (Window* w = msg->hwnd; w; w = w->parent)
      if (w->object) chain.push_back(w->object);
  }
  for (Wnd* o : chain) {
    {
      std::lock_guard<std::recursive_mutex> lock(TreeLock());
      // An earlier hook may have destroyed the target; the message then counts as handled, so the
      // loop does not dispatch it.
      if (!IsLive(msg->hwnd)) return true;
    }
    if (o->PreTranslateMessage(msg)) return true;
  }
  return false;
}

int RunMessageLoop() {
  Msg m;
  while (GetMessage(&m)) {
    if (PreTranslateMessage(&m)) continue;
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  return int(m.wParam);
}

void PumpPendingMessages() {
  Msg m;
  while (PeekMessage(&m, true)) {
    if (m.message == WM_QUIT) {
      // Taking WM_QUIT cleared the flag, so it is set again with the same code; otherwise the
      // outer message loop would never learn that it has to end.
      PostQuitMessage(int(m.wParam));
      return;
    }
    if (PreTranslateMessage(&m)) continue;
    DispatchMessage(&m);
  }
}

// The wait does not serve messages sent to this thread, so fn must not send back to it. False
// after ten seconds does not cancel the call: it may still run later, so whatever fn refers to has
// to live on.
bool RunOnWindowThread(HWND w, const std::function<void()>& fn) {
  auto q = QueueOf(w);
  if (!q) return false;
  if (q == CurrentQueue()) {
    fn();
    return true;
  }
  // Posted, so it runs after what was queued before it.
  struct Call {
    std::function<void()> fn;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
  };
  // Shared between the waiter and the posted function, so a call that runs after the wait has
  // given up still finds its mutex and flag.
  auto call = std::make_shared<Call>();
  call->fn = fn;
  // The function object is freed by the dispatch that runs it (or here when the post fails).
  auto* run = new std::function<void()>([call] {
    call->fn();
    std::lock_guard<std::mutex> lock(call->m);
    call->done = true;
    call->cv.notify_all();
  });
  if (!PostMessage(w, WM_LAYER_CALL, 1, reinterpret_cast<intptr_t>(run))) {
    delete run;
    return false;
  }
  std::unique_lock<std::mutex> lock(call->m);
  return call->cv.wait_for(lock, std::chrono::seconds(10), [&] { return call->done; });
}

uint32_t GetWindowThreadId(HWND w) {
  auto q = QueueOf(w);
  return q ? q->threadId : 0;
}

uintptr_t SetTimer(HWND w, uintptr_t id, uint32_t ms) {
  auto q = QueueOf(w);
  if (!q) return 0;
  // With a period of 0 the timer would be due again at every look, and PumpPendingMessages would
  // never run dry.
  if (ms == 0) ms = 1;
  std::lock_guard<std::mutex> lock(q->m);
  Timer fresh{w, id, ms, {}};
  fresh.onVirtualClock = IsVirtualClock();
  Rearm(fresh, Clock::now(), GetTickCount());
  bool replaced = false;
  // A timer is known by window and id together; setting it again replaces its period and starts it
  // afresh. The notify below makes a waiting thread work out its next due time again.
  for (Timer& t : q->timers)
    if (t.hwnd == w && t.id == id) {
      t = fresh;
      replaced = true;
    }
  if (!replaced) q->timers.push_back(fresh);
  q->cv.notify_all();
  return id;
}

// A WM_TIMER already taken from the queue is not recalled here; DispatchMessage drops it when it
// no longer finds the timer.
bool KillTimer(HWND w, uintptr_t id) {
  auto q = QueueOf(w);
  if (!q) return false;
  std::lock_guard<std::mutex> lock(q->m);
  auto it = std::find_if(q->timers.begin(), q->timers.end(), [&](const Timer& t) { return t.hwnd == w && t.id == id; });
  if (it == q->timers.end()) return false;
  q->timers.erase(it);
  return true;
}

}  // namespace plat

namespace plat::win {
// Timers of a destroyed window go with it.
void KillWindowTimers(HWND w, const std::shared_ptr<ThreadQueue>& q) {
  // The queue is passed in because QueueOf gives null once the window is no longer live.
  if (!q) return;
  std::lock_guard<std::mutex> lock(q->m);
  q->timers.erase(std::remove_if(q->timers.begin(), q->timers.end(), [&](const Timer& t) { return t.hwnd == w; }),
                  q->timers.end());
}
}  // namespace plat::win
