// The presenter without an output device: the display's frame is the presented picture;
// with $TAVREL_HMI_SNAPSHOT it is also written as PNG: at once for the first frame, then at
// most once a second while frames change (a writer thread catches the last change), and always
// when the display closes.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "display/display_core.h"

namespace plat::display {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kSnapshotInterval = std::chrono::seconds(1);

class HeadlessPresenter final : public Presenter {
 public:
  PresenterKind Kind() const override { return PresenterKind::Headless; }

  bool Start(const DisplayMode&, std::string*) override {
    const char* env = std::getenv("TAVREL_HMI_SNAPSHOT");
    snapshot_ = env ? env : "";
    if (!snapshot_.empty()) writer_ = std::thread([this] { WriteLoop(); });
    return true;
  }

  // Called with the display lock held: only marks the frame, the writer saves it.
  void Present(const Frame&, const Rect&) override {
    if (snapshot_.empty()) return;
    std::lock_guard<std::mutex> lock(m_);
    dirty_ = true;
    cv_.notify_all();
  }

  bool ReadBack(Frame* out) override { return GetPresentedFrame(out); }
  bool WindowRect(Rect*) override { return false; }

  void Stop() override {
    if (!writer_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
      cv_.notify_all();
    }
    writer_.join();
  }

 private:
  void WriteLoop() {
    std::unique_lock<std::mutex> lock(m_);
    Clock::time_point last{};
    bool written = false;
    for (;;) {
      cv_.wait(lock, [this] { return dirty_ || stop_; });
      if (!stop_ && written) {
        // Changes inside the interval are gathered into one write at its end.
        cv_.wait_until(lock, last + kSnapshotInterval, [this] { return stop_; });
      }
      const bool write = dirty_ || (stop_ && !written);
      dirty_ = false;
      const bool stopping = stop_;
      lock.unlock();
      if (write) {
        WriteSnapshot(snapshot_);  // copies the frame under the display lock
        written = true;
        last = Clock::now();
      }
      lock.lock();
      if (stopping) return;
    }
  }

  std::string snapshot_;
  std::thread writer_;
  std::mutex m_;
  std::condition_variable cv_;
  bool dirty_ = false;
  bool stop_ = false;
};

}  // namespace

std::unique_ptr<Presenter> MakeHeadlessPresenter() { return std::make_unique<HeadlessPresenter>(); }

}  // namespace plat::display
