// Input from the display to windows: pen messages to the window under the pen (or the one
// that captured it) in client coordinates, keys and characters to the focus; the caption's
// drag, close box and system-menu corner; double taps.
#include <chrono>

#include "platform/msgbox.h"
#include "window/window_core.h"

namespace plat::win {

int ShowBoxOnDisplay(const MessageBoxRecord& box);  // msgbox_ui.cpp

namespace {

struct RouteState {
  HWND drag = nullptr;
  int dragX = 0, dragY = 0;
  Rect dragStart{};
  bool dragFromClient = false;  // begun by the window itself from its client area
  HWND closeBox = nullptr;  // caption close box pressed
  HWND lastDown = nullptr;
  int lastX = 0, lastY = 0;
  Clock::time_point lastTime{};
};
RouteState gRoute;  // under the tree lock

constexpr auto kDoubleTap = std::chrono::milliseconds(400);

void PostClient(HWND w, uint32_t message, uintptr_t wParam, int sx, int sy) {
  int x = sx, y = sy;
  ScreenToClient(w, &x, &y);
  PostMessage(w, message, wParam, MakePenLParam(x, y));
}

void RoutePen(const InputMessage& m) {
  const int sx = PenX(m.lParam), sy = PenY(m.lParam);
  HWND target = nullptr, activate = nullptr;
  uint32_t message = m.message;
  {
    std::lock_guard<std::recursive_mutex> lock(TreeLock());
    RouteState& s = gRoute;
    if (s.drag) {
      if (IsLive(s.drag)) {
        const int nx = s.dragStart.left + sx - s.dragX, ny = s.dragStart.top + sy - s.dragY;
        SetWindowPos(s.drag, nullptr, nx, ny, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
      if (m.message == WM_LBUTTONUP) {
        // A window that began the drag from its client area sees the release that ends it.
        if (s.dragFromClient && IsLive(s.drag)) PostClient(s.drag, WM_LBUTTONUP, m.wParam, sx, sy);
        s.drag = nullptr;
      }
      return;
    }
    if (s.closeBox) {
      if (m.message == WM_LBUTTONUP) {
        HWND box = s.closeBox;
        s.closeBox = nullptr;
        if (IsLive(box)) {
          Rect cb = CloseBoxRect(box);
          if (Inside(cb, sx - box->rect.left, sy - box->rect.top))
            PostMessage(box, WM_SYSCOMMAND, SC_CLOSE, MakePenLParam(sx, sy));
        }
      }
      return;
    }
    HWND capture = GetCapture();
    if (capture && IsLive(capture)) {
      target = capture;
    } else {
      target = WindowFromPoint(sx, sy);
      if (!target) return;
      Window* top = TopOf(target);
      if (!EnabledLocked(target)) return;  // a disabled window (an owner under a modal box) takes no input
      if (m.message == WM_LBUTTONDOWN) activate = top;
      // The caption of a top-level window.
      if (target == top && HasCaption(top) && !Inside(ClientScreenRectLocked(top), sx, sy)) {
        if (m.message == WM_LBUTTONDOWN) {
          if ((top->style & WS_SYSMENU) && Inside(CloseBoxRect(top), sx - top->rect.left, sy - top->rect.top)) {
            s.closeBox = top;
          } else if ((top->style & WS_SYSMENU) && Inside(MenuCornerRect(top), sx - top->rect.left, sy - top->rect.top)) {
            PostMessage(top, WM_SYSCOMMAND, SC_MOUSEMENU, MakePenLParam(sx, sy));
          } else {
            PostMessage(top, WM_NCLBUTTONDOWN, HTCAPTION, MakePenLParam(sx, sy));
          }
        }
        target = nullptr;
      }
    }
    if (target && m.message == WM_LBUTTONDOWN) {
      const auto now = Clock::now();
      if (s.lastDown == target && now - s.lastTime < kDoubleTap && std::abs(sx - s.lastX) < 5 && std::abs(sy - s.lastY) < 5) {
        message = WM_LBUTTONDBLCLK;
        s.lastDown = nullptr;
      } else {
        s.lastDown = target;
        s.lastX = sx;
        s.lastY = sy;
        s.lastTime = now;
      }
    }
  }
  if (activate && activate != GetActiveWindow()) SetActiveWindow(activate);
  if (target) PostClient(target, message, m.wParam, sx, sy);
}

void Route(const InputMessage& m) {
  switch (m.message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MOUSEMOVE:
      RoutePen(m);
      return;
    case WM_CLOSE: {
      // The output window's close button closes the program's first window.
      HWND main = nullptr;
      {
        std::lock_guard<std::recursive_mutex> lock(TreeLock());
        for (Window* t : TopLevels())
          if (!t->owner && (t->style & WS_VISIBLE)) {
            main = t;
            break;
          }
      }
      if (main) PostMessage(main, WM_CLOSE, 0, 0);
      return;
    }
    default: {
      HWND target = GetFocus();
      if (!target) target = GetActiveWindow();
      if (target) PostMessage(target, m.message, m.wParam, m.lParam);
      return;
    }
  }
}

}  // namespace

void InstallInputRouting() {
  SetInputSink(Route);
  static std::once_flag boxes;
  std::call_once(boxes, [] { SetMessageBoxPresenter(ShowBoxOnDisplay); });
}

void ForgetWindowInput(Window* w) {
  RouteState& s = gRoute;
  if (s.drag == w) s.drag = nullptr;
  if (s.closeBox == w) s.closeBox = nullptr;
  if (s.lastDown == w) s.lastDown = nullptr;
}

}  // namespace plat::win

namespace plat {

bool BeginWindowDrag(HWND w, int penX, int penY) {
  std::lock_guard<std::recursive_mutex> lock(win::TreeLock());
  if (!win::IsLive(w) || w->parent) return false;
  win::gRoute.drag = w;
  win::gRoute.dragX = penX;
  win::gRoute.dragY = penY;
  win::gRoute.dragStart = w->rect;
  win::gRoute.dragFromClient = win::Inside(win::ClientScreenRectLocked(w), penX, penY);
  return true;
}

}  // namespace plat
