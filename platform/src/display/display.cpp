#include "platform/display.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "display/display_core.h"
#include "display/raster_ops.h"
#include "platform/input.h"
#include "platform/msgbox.h"
#include "platform/text.h"

namespace plat {
namespace {

struct DisplayState {
  std::mutex m;  // guards everything below and the frame's pixels
  DisplayMode mode;
  DisplayMode primaryMode;  // what `primary` and `frame` were made for (mode may change once closed)
  bool open = false;
  uint64_t generation = 0;
  std::vector<uint64_t> primary;  // 8-byte aligned rows of the primary surface
  bool primaryClaimed = false;
  Frame frame;     // converted from the primary up to `pending`
  Rect pending{};  // presented, not yet converted into `frame`
  uint64_t presents = 0;
  std::unique_ptr<display::Presenter> presenter;
  PresenterKind kind = PresenterKind::None;
};

DisplayState& State() {
  static DisplayState* s = new DisplayState();  // outlives every static destructor that draws
  return *s;
}

std::mutex gOpenMutex;  // one open or close at a time (a presenter starts outside the state lock)
std::mutex gQueryMutex;
WindowRectQuery gQuery;

// Whole rows of the area into `into` (pixels laid out as the frame's); rows that span the
// frame are one run.
void ConvertRect(DisplayState& s, const Rect& r, uint32_t* into) {
  const uint32_t w = s.primaryMode.width;
  const auto* base = reinterpret_cast<const uint8_t*>(s.primary.data());
  const bool whole = r.left == 0 && r.right == int32_t(w);
  const int32_t runs = whole ? 1 : r.bottom - r.top;
  const size_t n = whole ? size_t(w) * size_t(r.bottom - r.top) : size_t(r.right - r.left);
  for (int32_t i = 0; i < runs; ++i) {
    const size_t first = size_t(r.top + i) * w + size_t(r.left);
    uint32_t* out = into + first;
    if (s.primaryMode.bitsPerPixel == 16)
      raster::Widen565Row(out, nullptr, reinterpret_cast<const uint16_t*>(base) + first, n);
    else
      raster::Clear24Row(out, nullptr, reinterpret_cast<const uint32_t*>(base) + first, n);
  }
}

// Brings the frame up to date with what was presented. Presents only mark the area, so the
// drawing thread never pays for the conversion; whoever reads the frame does it, once.
void CatchUp(DisplayState& s) {
  if (display::IsEmpty(s.pending)) return;
  ConvertRect(s, s.pending, s.frame.pixels.data());
  s.pending = Rect{};
}

// The frame as it would be after a catch-up, into a reader's frame of the frame's size: the
// rest copied, the pending area converted into the reader's frame only. The pending area stays
// pending (the primary still holds its pixels), so a read does not write the frame's bytes too.
void CatchUpInto(DisplayState& s, Frame* out) {
  const uint32_t w = s.frame.width, h = s.frame.height;
  const uint32_t* from = s.frame.pixels.data();
  uint32_t* to = out->pixels.data();
  out->width = w;
  out->height = h;
  const Rect p = s.pending;
  if (display::IsEmpty(p)) {
    std::memcpy(to, from, size_t(w) * h * 4);
    return;
  }
  auto copy = [&](size_t first, size_t n) { std::memcpy(to + first, from + first, n * 4); };
  copy(0, size_t(p.top) * w);
  for (int32_t y = p.top; y < p.bottom; ++y) {
    copy(size_t(y) * w, size_t(p.left));
    copy(size_t(y) * w + size_t(p.right), size_t(w) - size_t(p.right));
  }
  copy(size_t(p.bottom) * w, size_t(h - uint32_t(p.bottom)) * w);
  ConvertRect(s, p, to);
}

std::string Lower(const char* v) {
  std::string s = v ? v : "";
  for (char& c : s) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return s;
}

void Say(const std::string& line) { LogEvent(Utf8ToUtf16(line)); }

// The presenter PORTING asks for: the setting, else SDL where a desktop runs, else headless.
std::unique_ptr<display::Presenter> StartPresenter(const DisplayMode& mode) {
  const std::string want = Lower(std::getenv("TAVREL_HMI_DISPLAY"));
  bool trySdl = false;
  if (want == "sdl") {
    trySdl = true;
  } else if (want == "headless") {
    trySdl = false;
  } else {
    if (!want.empty()) Say("Display: unknown TAVREL_HMI_DISPLAY \"" + want + "\"; choosing by what is available");
    const char* x = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    trySdl = (x && *x) || (wl && *wl);
  }
  if (trySdl) {
    std::string why = "built without SDL2";
    if (auto p = display::MakeSdlPresenter()) {
      if (p->Start(mode, &why)) return p;
    }
    Say("Display: SDL could not start (" + why + "); running headless");
  }
  auto h = display::MakeHeadlessPresenter();
  std::string why;
  h->Start(mode, &why);
  return h;
}

bool ValidMode(const DisplayMode& m) {
  return m.width > 0 && m.height > 0 && m.width <= 4096 && m.height <= 4096 &&
         (m.bitsPerPixel == 16 || m.bitsPerPixel == 32);
}

// Stops the presenter's thread and writes the last snapshot when the program ends.
struct CloseAtExit {
  ~CloseAtExit() { CloseDisplay(); }
} gCloseAtExit;

}  // namespace

uint32_t Rgb565ToRgb888(uint16_t c) {
  uint32_t r = (c >> 11) & 0x1F, g = (c >> 5) & 0x3F, b = c & 0x1F;
  r = (r << 3) | (r >> 2);
  g = (g << 2) | (g >> 4);
  b = (b << 3) | (b >> 2);
  return (r << 16) | (g << 8) | b;
}

bool SetDisplayMode(const DisplayMode& mode) {
  if (!ValidMode(mode)) return false;
  DisplayState& s = State();
  {
    std::lock_guard<std::mutex> lock(s.m);
    if (!s.open) {
      s.mode = mode;
      return true;
    }
    if (s.mode.width == mode.width && s.mode.height == mode.height && s.mode.bitsPerPixel == mode.bitsPerPixel)
      return true;
  }
  CloseDisplay();
  std::lock_guard<std::mutex> lock(s.m);
  s.mode = mode;
  return true;
}

DisplayMode GetDisplayMode() {
  DisplayState& s = State();
  std::lock_guard<std::mutex> lock(s.m);
  return s.mode;
}

PresenterKind OpenDisplay() {
  std::lock_guard<std::mutex> serial(gOpenMutex);
  DisplayState& s = State();
  DisplayMode mode;
  {
    std::lock_guard<std::mutex> lock(s.m);
    if (s.open) return s.kind;
    mode = s.mode;
    s.primaryMode = mode;
    const size_t bytes = size_t(mode.width) * mode.height * (mode.bitsPerPixel / 8);
    s.primary.assign((bytes + 7) / 8, 0);
    s.frame.width = mode.width;
    s.frame.height = mode.height;
    s.frame.pixels.assign(size_t(mode.width) * mode.height, 0);
    s.pending = Rect{};
    s.presents = 0;
  }
  // Started without the lock: an SDL presenter's thread takes it.
  auto p = StartPresenter(mode);
  std::lock_guard<std::mutex> lock(s.m);
  s.presenter = std::move(p);
  s.kind = s.presenter->Kind();
  ++s.generation;
  s.open = true;
  return s.kind;
}

void CloseDisplay() {
  std::lock_guard<std::mutex> serial(gOpenMutex);
  DisplayState& s = State();
  std::unique_ptr<display::Presenter> p;
  {
    std::lock_guard<std::mutex> lock(s.m);
    if (!s.open) return;
    CatchUp(s);
    s.open = false;
    ++s.generation;  // every primary surface is lost now
    p = std::move(s.presenter);
    s.kind = PresenterKind::None;
  }
  p->Stop();
  ResetInputState();
}

namespace {
std::atomic<CursorShape> gCursorShape{CursorShape::Arrow};
}  // namespace

void SetCursorShape(CursorShape shape) { gCursorShape = shape; }
CursorShape GetCursorShape() { return gCursorShape.load(); }

PresenterKind ActivePresenter() {
  DisplayState& s = State();
  std::lock_guard<std::mutex> lock(s.m);
  return s.open ? s.kind : PresenterKind::None;
}

bool GetPresentedFrame(Frame* out) {
  if (!out) return false;
  DisplayState& s = State();
  std::lock_guard<std::mutex> lock(s.m);
  if (s.frame.pixels.empty()) return false;
  if (out != &s.frame && out->pixels.size() == s.frame.pixels.size()) {
    CatchUpInto(s, out);
  } else {
    CatchUp(s);
    *out = s.frame;
  }
  return true;
}

uint64_t PresentCount() {
  DisplayState& s = State();
  std::lock_guard<std::mutex> lock(s.m);
  return s.presents;
}

bool ReadBackOutput(Frame* out) {
  if (!out) return false;
  DisplayState& s = State();
  display::Presenter* p = nullptr;
  {
    std::lock_guard<std::mutex> lock(s.m);
    if (!s.open) return false;
    p = s.presenter.get();
  }
  // The presenter stays alive: only CloseDisplay ends it, and callers do not race it.
  return p->ReadBack(out);
}

bool GetOutputWindowRect(Rect* out) {
  DisplayState& s = State();
  display::Presenter* p = nullptr;
  {
    std::lock_guard<std::mutex> lock(s.m);
    if (!s.open) return false;
    p = s.presenter.get();
  }
  return out && p->WindowRect(out);
}

void Repaint() {
  DisplayMode m = GetDisplayMode();
  display::PresentRect(Rect{0, 0, int32_t(m.width), int32_t(m.height)});
}

bool WriteSnapshot(const std::string& hostPath) {
  std::string path = hostPath;
  if (path.empty()) {
    const char* env = std::getenv("TAVREL_HMI_SNAPSHOT");
    if (!env || !*env) return false;
    path = env;
  }
  Frame f;
  if (!GetPresentedFrame(&f)) return false;
  return SavePng(f, path);
}

void SetWindowRectQuery(WindowRectQuery query) {
  std::lock_guard<std::mutex> lock(gQueryMutex);
  gQuery = std::move(query);
}

bool QueryWindowRect(HWND window, Rect* out) {
  WindowRectQuery q;
  {
    std::lock_guard<std::mutex> lock(gQueryMutex);
    q = gQuery;
  }
  if (!out) return false;
  if (!q) {
    DisplayMode m = GetDisplayMode();
    *out = Rect{0, 0, int32_t(m.width), int32_t(m.height)};
    return window != nullptr;
  }
  return q(window, out);
}

namespace display {

uint8_t* PrimaryBits(uint64_t* generation, DisplayMode* mode) {
  DisplayState& s = State();
  std::lock_guard<std::mutex> lock(s.m);
  if (!s.open) return nullptr;
  if (generation) *generation = s.generation;
  if (mode) *mode = s.mode;
  return reinterpret_cast<uint8_t*>(s.primary.data());
}

bool IsCurrentGeneration(uint64_t generation) {
  DisplayState& s = State();
  std::lock_guard<std::mutex> lock(s.m);
  return s.open && s.generation == generation;
}

bool ClaimPrimary() {
  DisplayState& s = State();
  std::lock_guard<std::mutex> lock(s.m);
  if (s.primaryClaimed) return false;
  s.primaryClaimed = true;
  return true;
}

void ReleasePrimary() {
  DisplayState& s = State();
  std::lock_guard<std::mutex> lock(s.m);
  s.primaryClaimed = false;
}

namespace {
void PresentLocked(DisplayState& s, const Rect& r) {
  if (!s.open) return;
  Rect c = Intersect(r, Rect{0, 0, int32_t(s.mode.width), int32_t(s.mode.height)});
  if (IsEmpty(c)) return;
  s.pending = Union(s.pending, c);
  ++s.presents;
  s.presenter->Present(s.frame, c);
}
}  // namespace

void PresentRect(const Rect& r) {
  DisplayState& s = State();
  std::lock_guard<std::mutex> lock(s.m);
  PresentLocked(s, r);
}

void LockForWrite() { State().m.lock(); }

void PresentAndUnlock(const Rect& r) {
  DisplayState& s = State();
  std::lock_guard<std::mutex> lock(s.m, std::adopt_lock);
  PresentLocked(s, r);
}

void LockFrame() {
  DisplayState& s = State();
  s.m.lock();
  if (s.open) CatchUp(s);
}
void UnlockFrame() { State().m.unlock(); }
const Frame& FrameLocked() { return State().frame; }

}  // namespace display
}  // namespace plat
