#pragma once
// What the DirectDraw stand-in, the presenters and the input path share inside the platform.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/display.h"

namespace plat::display {

// An output device for presented frames.
class Presenter {
 public:
  virtual ~Presenter() = default;
  virtual PresenterKind Kind() const = 0;
  // Starts the output for the mode; false (with why) when it cannot.
  virtual bool Start(const DisplayMode& mode, std::string* why) = 0;
  // The primary changed inside `dirty`. Called with the display lock held: must not block.
  // `frame` is brought up to date with it when read (LockFrame, GetPresentedFrame), not here.
  virtual void Present(const Frame& frame, const Rect& dirty) = 0;
  // What the output shows now (may take the display lock itself).
  virtual bool ReadBack(Frame* out) = 0;
  virtual bool WindowRect(Rect* out) = 0;
  // Stops the output. Called without the display lock.
  virtual void Stop() = 0;
};

std::unique_ptr<Presenter> MakeHeadlessPresenter();
std::unique_ptr<Presenter> MakeSdlPresenter();  // nullptr when built without SDL2

// The primary surface's memory of the open display, and its generation (a new one per open).
// Returns nullptr while the display is closed.
uint8_t* PrimaryBits(uint64_t* generation, DisplayMode* mode);
bool IsCurrentGeneration(uint64_t generation);
// One primary surface exists at a time.
bool ClaimPrimary();
void ReleasePrimary();
// The primary changed inside r (display pixels, right/bottom exclusive): present it.
void PresentRect(const Rect& r);
// Runs write (which changes the primary inside r) under the display lock, then presents r: a
// presenter catching up on its own thread never reads pixels halfway through a blit.
template <typename F>
void WriteAndPresent(const Rect& r, F&& write);
void LockForWrite();
void PresentAndUnlock(const Rect& r);

// The display's frame under its lock, caught up with every present so far (for presenters
// running on their own threads).
template <typename F>
void WithFrame(F&& f);
void LockFrame();
void UnlockFrame();
const Frame& FrameLocked();  // only between LockFrame and UnlockFrame

// Rectangle helpers (right/bottom exclusive).
inline bool IsEmpty(const Rect& r) { return r.left >= r.right || r.top >= r.bottom; }
inline Rect Intersect(const Rect& a, const Rect& b) {
  Rect r{a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top, a.right < b.right ? a.right : b.right,
         a.bottom < b.bottom ? a.bottom : b.bottom};
  return r;
}
inline Rect Union(const Rect& a, const Rect& b) {
  if (IsEmpty(a)) return b;
  if (IsEmpty(b)) return a;
  return Rect{a.left < b.left ? a.left : b.left, a.top < b.top ? a.top : b.top, a.right > b.right ? a.right : b.right,
              a.bottom > b.bottom ? a.bottom : b.bottom};
}

template <typename F>
void WriteAndPresent(const Rect& r, F&& write) {
  LockForWrite();
  try {
    write();
  } catch (...) {
    PresentAndUnlock(r);
    throw;
  }
  PresentAndUnlock(r);
}

template <typename F>
void WithFrame(F&& f) {
  LockFrame();
  try {
    f(FrameLocked());
  } catch (...) {
    UnlockFrame();
    throw;
  }
  UnlockFrame();
}

}  // namespace plat::display
