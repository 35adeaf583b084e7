#pragma once
// The window tests' surroundings: the resource library loaded as the resource module, a
// display of the panel's size, and a thread of its own for the windows under test.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

#include "platform/display.h"
#include "platform/dll.h"
#include "platform/resources.h"
#include "platform/thread.h"
#include "platform/window.h"

namespace tavrel_test {

inline plat::HMODULE LoadStrres() {
  static plat::HMODULE m = plat::LoadLibrary(u"strres.dll");
  return m;
}

// Runs `work` on a new thread, then serves that thread's queue until PostQuit.
class UiThread {
 public:
  explicit UiThread(std::function<void()> work, bool loop = true) {
    std::promise<uint32_t> id;
    std::future<uint32_t> got = id.get_future();
    t_ = std::thread([this, work = std::move(work), loop, id = std::move(id)]() mutable {
      id.set_value(plat::GetCurrentThreadId());
      work();
      if (loop) plat::RunMessageLoop();
    });
    id_ = got.get();
  }
  ~UiThread() {
    PostQuit();  // a test that ends early leaves no thread waiting
    Join();
  }
  uint32_t id() const { return id_; }
  void PostQuit() { plat::PostThreadMessage(id_, plat::WM_QUIT, 0, 0); }
  void Join() {
    if (t_.joinable()) t_.join();
  }

 private:
  std::thread t_;
  uint32_t id_ = 0;
};

}  // namespace tavrel_test
