// The presenter without an output device: the display's frame is the presented picture;
// with $TAVREL_HMI_SNAPSHOT it is also written as PNG, at most once a second while running
// and always when the display closes.
#include <chrono>
#include <cstdlib>
#include <string>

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
    return true;
  }

  void Present(const Frame& frame, const Rect&) override {
    if (snapshot_.empty()) return;
    dirty_ = true;
    const auto now = Clock::now();
    if (written_ && now - lastWrite_ < kSnapshotInterval) return;
    if (SavePng(frame, snapshot_)) {
      written_ = true;
      dirty_ = false;
      lastWrite_ = now;
    }
  }

  bool ReadBack(Frame* out) override { return GetPresentedFrame(out); }
  bool WindowRect(Rect*) override { return false; }

  void Stop() override {
    if (!snapshot_.empty() && (dirty_ || !written_)) WriteSnapshot(snapshot_);
  }

 private:
  std::string snapshot_;
  bool written_ = false;
  bool dirty_ = false;
  Clock::time_point lastWrite_{};
};

}  // namespace

std::unique_ptr<Presenter> MakeHeadlessPresenter() { return std::make_unique<HeadlessPresenter>(); }

}  // namespace plat::display
