#pragma once
// What the parts of the window layer share: the window record, the thread queues, the tree
// lock and the class procedures.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/canvas.h"
#include "platform/window.h"

namespace plat::win {

using Clock = std::chrono::steady_clock;

// Private messages of the layer (above the range the system's own UM_ family uses).
constexpr uint32_t WM_LAYER_CALL = 0x7F00;   // lParam: std::function<void()>* to run on the owner thread
constexpr uint32_t WM_LAYER_IDLE = 0x7F01;   // lParam: IdleProbe*
// Timer ids of the layer's own controls (spin repeat): their WM_TIMER goes to the class even
// when an object has the window.
constexpr uintptr_t kLayerTimerBase = 0x7F000000u;

struct ThreadQueue;

// Class-specific state of a control (each control file defines its own).
struct ControlState {
  virtual ~ControlState() = default;
};

struct Timer {
  HWND hwnd;
  uintptr_t id;
  uint32_t ms;
  Clock::time_point due;
  // A timer set while the virtual clock runs counts on it (due at this tick).
  bool onVirtualClock = false;
  uint32_t dueTick = 0;
};

struct SentItem {
  Msg msg;
  intptr_t result = 0;
  bool done = false;
  std::shared_ptr<ThreadQueue> sender;
};

struct ThreadQueue {
  uint32_t threadId = 0;
  std::mutex m;
  std::condition_variable cv;
  std::deque<Msg> posted;
  std::deque<std::shared_ptr<SentItem>> sent;
  std::vector<Timer> timers;
  bool quit = false;
  int quitCode = 0;
  bool alive = true;
  bool paintHint = false;  // something of this thread may need painting
};

}  // namespace plat::win

namespace plat {

struct MenuItem {
  uint32_t flags = 0;
  uintptr_t id = 0;
  std::u16string text;
};
struct Menu {
  std::vector<MenuItem> items;
};

struct Window {
  WindowClass cls = WindowClass::Generic;
  Window* parent = nullptr;  // children only
  Window* owner = nullptr;   // top-level only
  std::vector<Window*> children;  // back to front
  uint32_t style = 0, exStyle = 0, controlStyle = 0;
  Rect rect{};  // whole window, parent client coordinates (top-level: display)
  std::u16string text;
  int id = 0;
  Wnd* object = nullptr;
  std::shared_ptr<win::ThreadQueue> queue;
  Rect dirty{};    // client coordinates, still to be painted
  bool erase = false;
  Rect pending{};  // taken by a WM_PAINT on its way, painted by BeginPaint
  bool pendingErase = false;
  bool ncDirty = false;
  bool destroying = false;
  bool painting = false;
  uint32_t background = ui_colour::kFace;
  std::unique_ptr<win::ControlState> state;
  // Top-level windows keep their pixels (window size).
  std::shared_ptr<std::vector<uint32_t>> pixels;
  int pw = 0, ph = 0;
  bool minimized = false;
  PictureRef icon;
  std::unique_ptr<Menu> sysMenu;  // top-level only, made when first asked for
};

}  // namespace plat

namespace plat::win {

// The tree lock guards every window record's fields and the tree. Handlers run without it.
std::recursive_mutex& TreeLock();
bool IsLive(Window* w);  // under the tree lock
std::vector<Window*>& TopLevels();  // back to front, under the tree lock

std::shared_ptr<ThreadQueue> CurrentQueue();
std::shared_ptr<ThreadQueue> QueueOf(HWND w);
bool OnOwnerThread(HWND w);
// Runs fn on w's thread (at once when already there); false when the window is gone.
bool CallOnOwner(HWND w, const std::function<void()>& fn);
void WakeQueue(const std::shared_ptr<ThreadQueue>& q);
void KillWindowTimers(HWND w, const std::shared_ptr<ThreadQueue>& q);

// Insets of the non-client area.
struct Insets {
  int left = 0, top = 0, right = 0, bottom = 0;
};
Insets NonClient(const Window* w);
bool HasCaption(const Window* w);
Rect ClientRectInTop(const Window* w);        // the client area in its top-level window's pixels
Rect VisibleClientInTop(const Window* w);     // clipped by every ancestor
Rect ScreenRectLocked(const Window* w);       // whole window, display coordinates
Rect ClientScreenRectLocked(const Window* w);
bool VisibleLocked(const Window* w);
bool EnabledLocked(const Window* w);
Window* TopOf(Window* w);
HWND ActiveWindowLocked();
Rect CloseBoxRect(const Window* top);  // window coordinates of the caption's close box
Rect MenuCornerRect(const Window* top);  // window coordinates of the caption's icon corner
// Shows the window's system menu below its icon corner until an item is chosen or the pen
// touches outside; a chosen item is posted to the window as WM_SYSCOMMAND.
void TrackSystemMenu(HWND top);

// Painting and composition.
void InvalidateLocked(Window* w, const Rect& clientRect, bool erase);
bool TakePaintMessage(const std::shared_ptr<ThreadQueue>& q, Msg* out);  // WM_PAINT for a dirty window
void PaintNonClientLocked(Window* top);
void Compose(const Rect& screen);  // the display from every top-level window's pixels
void ComposeAll();
void FlushCompose();  // composes what painting left pending
void EnsureDisplay();
void ResizePixelsLocked(Window* top);

// Input from the display.
void InstallInputRouting();
void ForgetWindowInput(Window* w);  // drag, pen state
// Sends to a window of this thread, posts to one of another (notifications that must not block).
void Notify(HWND w, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Class procedures (the default handling of each control class).
intptr_t ClassProc(HWND w, uint32_t message, uintptr_t wParam, intptr_t lParam);
intptr_t StaticProc(HWND w, uint32_t message, uintptr_t wParam, intptr_t lParam);
intptr_t ButtonProc(HWND w, uint32_t message, uintptr_t wParam, intptr_t lParam);
intptr_t EditProc(HWND w, uint32_t message, uintptr_t wParam, intptr_t lParam);
intptr_t ListBoxProc(HWND w, uint32_t message, uintptr_t wParam, intptr_t lParam);
intptr_t ComboBoxProc(HWND w, uint32_t message, uintptr_t wParam, intptr_t lParam);
intptr_t ComboListProc(HWND w, uint32_t message, uintptr_t wParam, intptr_t lParam);
intptr_t SpinProc(HWND w, uint32_t message, uintptr_t wParam, intptr_t lParam);
intptr_t TabProc(HWND w, uint32_t message, uintptr_t wParam, intptr_t lParam);
intptr_t TreeProc(HWND w, uint32_t message, uintptr_t wParam, intptr_t lParam);
intptr_t ProgressProc(HWND w, uint32_t message, uintptr_t wParam, intptr_t lParam);
intptr_t DialogClassProc(HWND w, uint32_t message, uintptr_t wParam, intptr_t lParam);

// A control's state of type T, made on first use (owner thread only).
// A handler whose window went away meanwhile (its parent destroyed it from a notification)
// gets a scratch state instead.
template <typename T>
T& StateOf(HWND w) {
  std::lock_guard<std::recursive_mutex> lock(TreeLock());
  if (!IsLive(w)) {
    static thread_local T scratch;
    scratch = T();
    return scratch;
  }
  if (!w->state) w->state = std::make_unique<T>();
  return static_cast<T&>(*w->state);
}

// Tells the parent (WM_COMMAND with the control's id and a code).
void NotifyParent(HWND control, uint32_t code);
intptr_t NotifyParentHeader(HWND control, NotifyHeader* header);
// Paints a control's client area through BeginPaint with a drawing function.
void PaintWith(HWND w, const std::function<void(Canvas&, const Rect& client)>& draw);
// The picture a BM_SETIMAGE / STM_SETIMAGE lParam carries.
inline PictureRef PictureArg(intptr_t lParam) {
  return lParam ? *reinterpret_cast<const PictureRef*>(lParam) : PictureRef();
}
// Whether the point (client coordinates) lies inside the rectangle.
inline bool Inside(const Rect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

}  // namespace plat::win
