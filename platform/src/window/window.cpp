// The window tree: creation and destruction, geometry, visibility, z-order, focus, activation
// and capture, and the object side of windows.
#include <algorithm>
#include <unordered_set>

#include "platform/devices.h"
#include "platform/display.h"
#include "window/window_core.h"

namespace plat {

// Gives the layer access to a Wnd's handle.
struct WindowAccess {
  static void Set(Wnd* o, HWND w) { o->hwnd_ = w; }
};

}  // namespace plat

namespace plat::win {
namespace {

std::unordered_set<Window*>& Live() {
  static std::unordered_set<Window*> live;
  return live;
}

HWND gFocus = nullptr, gActive = nullptr, gCapture = nullptr;

constexpr int kCaptionHeight = 24;
constexpr int kDialogFrame = 1;  // the layer frames its windows with one pixel

bool IsTopmost(const Window* w) { return (w->exStyle & WS_EX_TOPMOST) != 0; }

// Puts a top-level window at the front of its band (top-most windows stay above the others).
void RaiseLocked(Window* w) {
  auto& tops = TopLevels();
  tops.erase(std::remove(tops.begin(), tops.end(), w), tops.end());
  if (IsTopmost(w)) {
    tops.push_back(w);
  } else {
    auto it = std::find_if(tops.begin(), tops.end(), [](Window* t) { return IsTopmost(t); });
    tops.insert(it, w);
  }
}

// Marks what a window covered for painting again: the parent's area for a child, the display
// for a top-level window (composed from the pixels the others keep).
void ExposeLocked(Window* w) {
  if (w->parent)
    InvalidateLocked(w->parent, w->rect, true);  // rect is in the parent's client coordinates
  else
    Compose(w->rect);
}

void InvalidateAllLocked(Window* w) {
  Rect c = ClientScreenRectLocked(w);
  InvalidateLocked(w, Rect{0, 0, c.right - c.left, c.bottom - c.top}, true);
  if (!w->parent) w->ncDirty = true;
  if (w->queue) {
    std::lock_guard<std::mutex> lock(w->queue->m);
    w->queue->paintHint = true;
    w->queue->cv.notify_all();
  }
}

void DestroyLocalTree(HWND w);

}  // namespace

std::recursive_mutex& TreeLock() {
  static std::recursive_mutex m;
  return m;
}
bool IsLive(Window* w) { return w && Live().count(w) != 0; }
std::vector<Window*>& TopLevels() {
  static std::vector<Window*> tops;
  return tops;
}

HWND ActiveWindowLocked() { return gActive; }

bool HasCaption(const Window* w) { return !w->parent && (w->style & WS_CAPTION) == WS_CAPTION; }

Insets NonClient(const Window* w) {
  Insets i;
  if (w->parent) return i;  // controls draw their own edges inside
  if (HasCaption(w)) {
    i.top = kCaptionHeight;
  } else if (w->style & WS_BORDER) {
    i.left = i.top = i.right = i.bottom = 1;
  }
  return i;
}

Rect ScreenRectLocked(const Window* w) {
  if (!w->parent) return w->rect;
  Rect pc = ClientScreenRectLocked(w->parent);
  return Rect{pc.left + w->rect.left, pc.top + w->rect.top, pc.left + w->rect.right, pc.top + w->rect.bottom};
}

Rect ClientScreenRectLocked(const Window* w) {
  Rect r = ScreenRectLocked(w);
  Insets i = NonClient(w);
  return Rect{r.left + i.left, r.top + i.top, r.right - i.right, r.bottom - i.bottom};
}

Window* TopOf(Window* w) {
  while (w && w->parent) w = w->parent;
  return w;
}

Rect ClientRectInTop(const Window* w) {
  Rect c = ClientScreenRectLocked(w);
  Rect t = ScreenRectLocked(TopOf(const_cast<Window*>(w)));
  return Rect{c.left - t.left, c.top - t.top, c.right - t.left, c.bottom - t.top};
}

Rect VisibleClientInTop(const Window* w) {
  Rect r = ClientRectInTop(w);
  for (const Window* p = w->parent; p; p = p->parent) {
    Rect pc = ClientRectInTop(p);
    r = Rect{std::max(r.left, pc.left), std::max(r.top, pc.top), std::min(r.right, pc.right),
             std::min(r.bottom, pc.bottom)};
  }
  return r;
}

bool VisibleLocked(const Window* w) {
  for (; w; w = w->parent)
    if (!(w->style & WS_VISIBLE)) return false;
  return true;
}

bool EnabledLocked(const Window* w) {
  for (; w; w = w->parent)
    if (w->style & WS_DISABLED) return false;
  return true;
}

Rect CloseBoxRect(const Window* top) {
  const int w = top->rect.right - top->rect.left;
  return Rect{w - kCaptionHeight + 2, 2, w - 2, kCaptionHeight - 2};
}

Rect MenuCornerRect(const Window*) { return Rect{0, 0, kCaptionHeight, kCaptionHeight}; }

void ResizePixelsLocked(Window* top) {
  const int w = std::max(0, top->rect.right - top->rect.left), h = std::max(0, top->rect.bottom - top->rect.top);
  if (top->pixels && w == top->pw && h == top->ph) return;
  top->pixels = std::make_shared<std::vector<uint32_t>>(size_t(w) * size_t(h), top->background);
  top->pw = w;
  top->ph = h;
}

void Notify(HWND w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (OnOwnerThread(w))
    plat::SendMessage(w, message, wParam, lParam);
  else
    plat::PostMessage(w, message, wParam, lParam);
}

namespace {

void DestroyLocalTree(HWND w) {
  std::vector<HWND> owned;
  std::shared_ptr<ThreadQueue> q;
  {
    std::lock_guard<std::recursive_mutex> lock(TreeLock());
    if (!IsLive(w) || w->destroying) return;
    w->destroying = true;
    for (Window* t : TopLevels())
      if (t->owner == w) owned.push_back(t);
  }
  for (HWND o : owned) plat::DestroyWindow(o);
  {
    std::lock_guard<std::recursive_mutex> lock(TreeLock());
    if (VisibleLocked(w)) {
      w->style &= ~WS_VISIBLE;
      ExposeLocked(w);
    }
  }
  plat::SendMessage(w, WM_DESTROY, 0, 0);
  std::vector<HWND> children;
  {
    std::lock_guard<std::recursive_mutex> lock(TreeLock());
    children = w->children;
  }
  for (HWND c : children) DestroyLocalTree(c);
  std::lock_guard<std::recursive_mutex> lock(TreeLock());
  if (w->parent) {
    auto& sib = w->parent->children;
    sib.erase(std::remove(sib.begin(), sib.end(), w), sib.end());
  } else {
    auto& tops = TopLevels();
    tops.erase(std::remove(tops.begin(), tops.end(), w), tops.end());
  }
  for (Window* t : TopLevels())
    if (t->owner == w) t->owner = nullptr;
  if (gFocus == w) gFocus = nullptr;
  if (gActive == w) gActive = nullptr;
  if (gCapture == w) gCapture = nullptr;
  ForgetWindowInput(w);
  KillWindowTimers(w, w->queue);
  if (w->object) WindowAccess::Set(w->object, nullptr);
  Live().erase(w);
  delete w;
}

}  // namespace
}  // namespace plat::win

namespace plat {

using namespace win;

namespace {
// The system's task bar is no window of this layer: its handle stands for the task-bar device.
char gTaskBarToken;
HWND TaskBarHandle() { return reinterpret_cast<HWND>(&gTaskBarToken); }
}  // namespace

int GetSystemMetrics(int which) {
  const DisplayMode m = GetDisplayMode();
  switch (which) {
    case SM_CXSCREEN: return int(m.width);
    case SM_CYSCREEN: return int(m.height);
    case SM_CYCAPTION: return kCaptionHeight;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return kDialogFrame;
    default: return 0;
  }
}

HWND CreateWindowEx(const CreateParams& p) {
  EnsureDisplay();
  InstallInputRouting();
  auto* w = new Window;
  {
    std::lock_guard<std::recursive_mutex> lock(TreeLock());
    Window* parent = p.parent;
    if (parent && !IsLive(parent)) {
      delete w;
      return nullptr;
    }
    w->cls = p.cls;
    w->style = p.style;
    w->exStyle = p.exStyle;
    w->controlStyle = p.controlStyle;
    w->rect = p.rect;
    w->text = p.text;
    w->id = p.id;
    w->object = p.object;
    w->queue = CurrentQueue();
    if (p.cls == WindowClass::Edit || p.cls == WindowClass::ListBox || p.cls == WindowClass::Tree ||
        p.cls == WindowClass::ComboList)
      w->background = ui_colour::kWindow;
    // A pop-up (with or without the child bit, as the screen window asks) is top-level.
    const bool child = parent && (p.style & WS_CHILD) && !(p.style & WS_POPUP);
    if (child) {
      w->parent = parent;
      parent->children.push_back(w);
    } else {
      w->owner = parent ? TopOf(parent) : nullptr;
      TopLevels().push_back(w);
      RaiseLocked(w);
      ResizePixelsLocked(w);
    }
    Live().insert(w);
    if (p.object) WindowAccess::Set(p.object, w);
  }
  if (plat::SendMessage(w, WM_CREATE, 0, 0) == -1) {
    DestroyWindow(w);
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> lock(TreeLock());
  if (!IsLive(w)) return nullptr;
  if (VisibleLocked(w)) InvalidateAllLocked(w);
  return w;
}

bool DestroyWindow(HWND w) {
  if (!QueueOf(w)) return false;
  return CallOnOwner(w, [w] { DestroyLocalTree(w); });
}

bool IsWindow(HWND w) {
  if (w == TaskBarHandle()) return TaskBarExists();
  std::lock_guard<std::recursive_mutex> lock(TreeLock());
  return IsLive(w) && !w->destroying;
}

HWND GetParent(HWND w) {
  std::lock_guard<std::recursive_mutex> lock(TreeLock());
  if (!IsLive(w)) return nullptr;
  return w->parent ? w->parent : w->owner;
}

HWND GetOwner(HWND w) {
  std::lock_guard<std::recursive_mutex> lock(TreeLock());
  return IsLive(w) ? w->owner : nullptr;
}

HWND GetTopLevel(HWND w) {
  std::lock_guard<std::recursive_mutex> lock(TreeLock());
  return IsLive(w) ? TopOf(w) : nullptr;
}

HWND GetDlgItem(HWND parent, int id) {
  std::lock_guard<std::recursive_mutex> lock(TreeLock());
  if (!IsLive(parent)) return nullptr;
  for (Window* c : parent->children)
    if (c->id == id && !c->destroying) return c;
  for (Window* c : parent->children)
    if (HWND found = GetDlgItem(c, id)) return found;
  return nullptr;
}

int GetDlgCtrlID(HWND w) {
  std::lock_guard<std::recursive_mutex> lock(TreeLock());
  return IsLive(w) ? w->id : 0;
}

std::vector<HWND> GetChildren(HWND w) {
  std::lock_guard<std::recursive_mutex> lock(TreeLock());
  if (!IsLive(w)) return {};
  return w->children;
}

std::vector<HWND> GetTopLevelWindows() {
  std::lock_guard<std::recursive_mutex> lock(TreeLock());
  return TopLevels();
}

HWND FindWindow(std::u16string_view text) {
  if (text == kTaskBarClass) return TaskBarExists() ? TaskBarHandle() : nullptr;
  std::lock_guard<std::recursive_mutex> lock(TreeLock());
  auto& tops = TopLevels();
  for (auto it = tops.rbegin(); it != tops.rend(); ++it)
    if ((*it)->text == text && !(*it)->destroying) return *it;
  return nullptr;
}

Wnd* GetWindowObject(HWND w) {
  std::lock_guard<std::recursive_mutex> lock(TreeLock());
  return IsLive(w) ? w->object : nullptr;
}

WindowClass GetWindowClass(HWND w) {
  std::lock_guard<std::recursive_mutex> lock(TreeLock());
  return IsLive(w) ? w->cls : WindowClass::Generic;
}

bool ShowWindow(HWND w, int command) {
  if (w == TaskBarHandle()) return ShowTaskBarWindow(command != SW_HIDE && command != SW_MINIMIZE);
  bool was = false, now = false;
  {
    std::lock_guard<std::recursive_mutex> lock(TreeLock());
    if (!IsLive(w)) return false;
    was = (w->style & WS_VISIBLE) != 0;
    now = command != SW_HIDE && command != SW_MINIMIZE;
    w->minimized = command == SW_MINIMIZE;
    if (was == now) return was;
    if (now) {
      w->style |= WS_VISIBLE;
      if (!w->parent) RaiseLocked(w);
      InvalidateAllLocked(w);
      for (Window* c : w->children)
        if (c->style & WS_VISIBLE) InvalidateAllLocked(c);
    } else {
      w->style &= ~WS_VISIBLE;
      ExposeLocked(w);
      for (Window* f = gFocus; f; f = f->parent)
        if (f == w) {
          gFocus = nullptr;
          break;
        }
    }
  }
  Notify(w, WM_SHOWWINDOW, now ? 1 : 0, 0);
  if (now && (command == SW_SHOW || command == SW_SHOWNORMAL || command == SW_RESTORE)) {
    bool top = false;
    {
      std::lock_guard<std::recursive_mutex> lock(TreeLock());
      top = IsLive(w) && !w->parent;
    }
    if (top) SetActiveWindow(w);
  }
  return was;
}

bool IsWindowVisible(HWND w) {
  if (w == TaskBarHandle()) return IsTaskBarVisible();
  std::lock_guard<std::recursive_mutex> lock(TreeLock());
  return IsLive(w) && VisibleLocked(w);
}

bool EnableWindow(HWND w, bool enable) {
  bool wasDisabled = false;
  {
    std::lock_guard<std::recursive_mutex> lock(TreeLock());
    if (!IsLive(w)) return false;
    wasDisabled = (w->style & WS_DISABLED) != 0;
    if (wasDisabled == !enable) return wasDisabled;
    if (enable)
      w->style &= ~WS_DISABLED;
    else
      w->style |= WS_DISABLED;
    if (!enable && gFocus == w) gFocus = nullptr;
    if (VisibleLocked(w)) InvalidateAllLocked(w);
  }
  Notify(w, WM_ENABLE, enable ? 1 : 0, 0);
  return wasDisabled;
}

bool IsWindowEnabled(HWND w) {
  std::lock_guard<std::recursive_mutex> lock(TreeLock());
  return IsLive(w) && EnabledLocked(w);
}

bool SetWindowText(HWND w, std::u16string_view text) {
  std::u16string t(text);
  if (!QueueOf(w)) return false;
  plat::SendMessage(w, WM_SETTEXT, 0, reinterpret_cast<intptr_t>(&t));
  return true;
}

std::u16string GetWindowText(HWND w) {
  std::lock_guard<std::recursive_mutex> lock(TreeLock());
  return IsLive(w) ? w->text : std::u16string();
}

uint32_t GetWindowStyle(HWND w) {
  std::lock_guard<std::recursive_mutex> lock(TreeLock());
  return IsLive(w) ? w->style : 0;
}

uint32_t GetWindowExStyle(HWND w) {
  std::lock_guard<std::recursive_mutex> lock(TreeLock());
  return IsLive(w) ? w->exStyle : 0;
}

bool SetWindowStyle(HWND w, uint32_t style) {
  bool show, hide;
  {
    std::lock_guard<std::recursive_mutex> lock(TreeLock());
    if (!IsLive(w)) return false;
    const bool want = style & WS_VISIBLE, was = w->style & WS_VISIBLE;
    w->style = (style & ~WS_VISIBLE) | (w->style & WS_VISIBLE);
    if (VisibleLocked(w)) InvalidateAllLocked(w);
    show = want && !was;
    hide = !want && was;
  }
  // Outside the lock: showing tells the window, whose handler may call other threads.
  if (show) ShowWindow(w, SW_SHOWNA);
  if (hide) ShowWindow(w, SW_HIDE);
  return true;
}

uint32_t GetControlStyle(HWND w) {
  std::lock_guard<std::recursive_mutex> lock(TreeLock());
  return IsLive(w) ? w->controlStyle : 0;
}

bool SetWindowPos(HWND w, HWND after, int x, int y, int width, int height, uint32_t flags) {
  bool moved = false, sized = false;
  {
    std::lock_guard<std::recursive_mutex> lock(TreeLock());
    if (!IsLive(w)) return false;
    const Rect old = w->rect;
    Rect r = old;
    if (!(flags & SWP_NOMOVE)) {
      r.right = x + (r.right - r.left);
      r.bottom = y + (r.bottom - r.top);
      r.left = x;
      r.top = y;
    }
    if (!(flags & SWP_NOSIZE)) {
      r.right = r.left + std::max(0, width);
      r.bottom = r.top + std::max(0, height);
    }
    moved = r.left != old.left || r.top != old.top;
    sized = (r.right - r.left) != (old.right - old.left) || (r.bottom - r.top) != (old.bottom - old.top);
    const bool visible = VisibleLocked(w);
    if ((moved || sized) && visible && w->parent) ExposeLocked(w);
    w->rect = r;
    // What a top-level window uncovers is composed once it has left (before, it was itself).
    if ((moved || sized) && visible && !w->parent) Compose(old);
    if (!w->parent) {
      ResizePixelsLocked(w);
      if (!(flags & SWP_NOZORDER)) {
        if (after == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
        if (after == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
        auto& tops = TopLevels();
        if (after == HWND_BOTTOM) {
          tops.erase(std::remove(tops.begin(), tops.end(), w), tops.end());
          tops.insert(tops.begin(), w);
        } else {
          RaiseLocked(w);
        }
        if (visible && !moved && !sized) Compose(w->rect);
      }
    }
    if (sized && visible) InvalidateAllLocked(w);
    if (moved && !sized && visible) {
      if (w->parent)
        InvalidateAllLocked(w);
      else
        Compose(w->rect);
    }
  }
  if (flags & SWP_SHOWWINDOW) ShowWindow(w, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(w, SW_HIDE);
  if (sized) Notify(w, WM_SIZE, 0, 0);
  if (moved) Notify(w, WM_MOVE, 0, 0);
  return true;
}

bool MoveWindow(HWND w, int x, int y, int width, int height, bool) {
  return SetWindowPos(w, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

bool GetWindowRect(HWND w, Rect* out) {
  std::lock_guard<std::recursive_mutex> lock(TreeLock());
  if (!IsLive(w)) return false;
  *out = ScreenRectLocked(w);
  return true;
}

bool GetClientRect(HWND w, Rect* out) {
  std::lock_guard<std::recursive_mutex> lock(TreeLock());
  if (!IsLive(w)) return false;
  Rect c = ClientScreenRectLocked(w);
  *out = Rect{0, 0, std::max(0, c.right - c.left), std::max(0, c.bottom - c.top)};
  return true;
}

bool ClientToScreen(HWND w, int* x, int* y) {
  std::lock_guard<std::recursive_mutex> lock(TreeLock());
  if (!IsLive(w)) return false;
  Rect c = ClientScreenRectLocked(w);
  *x += c.left;
  *y += c.top;
  return true;
}

bool ScreenToClient(HWND w, int* x, int* y) {
  std::lock_guard<std::recursive_mutex> lock(TreeLock());
  if (!IsLive(w)) return false;
  Rect c = ClientScreenRectLocked(w);
  *x -= c.left;
  *y -= c.top;
  return true;
}

namespace {
Window* DeepestAt(Window* w, int x, int y) {
  for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
    Window* c = *it;
    if (!(c->style & WS_VISIBLE) || c->destroying) continue;
    if (Inside(ScreenRectLocked(c), x, y)) {
      // Points in a parent's frame belong to the parent.
      if (!Inside(ClientScreenRectLocked(w), x, y)) return w;
      // Group boxes and static texts and pictures let the pen through to what lies below
      // (their parent, as a dialog that is dragged by its background expects).
      if (c->cls == WindowClass::Static) continue;
      if (c->cls == WindowClass::Button && (c->controlStyle & 0xF) == 0x7) continue;
      return DeepestAt(c, x, y);
    }
  }
  return w;
}
}  // namespace

HWND WindowFromPoint(int x, int y) {
  std::lock_guard<std::recursive_mutex> lock(TreeLock());
  auto& tops = TopLevels();
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    Window* t = *it;
    if (!(t->style & WS_VISIBLE) || t->destroying) continue;
    if (Inside(t->rect, x, y)) return DeepestAt(t, x, y);
  }
  return nullptr;
}

HWND SetFocus(HWND w) {
  HWND old = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(TreeLock());
    if (w && (!IsLive(w) || w->destroying)) return nullptr;
    old = gFocus;
    if (old == w) return old;
    gFocus = w;
  }
  if (old && IsWindow(old)) {
    Notify(old, WM_KILLFOCUS, reinterpret_cast<uintptr_t>(w), 0);
    InvalidateRect(old, nullptr, true);
  }
  if (w) {
    HWND top = GetTopLevel(w);
    if (top && top != GetActiveWindow()) SetActiveWindow(top);
    Notify(w, WM_SETFOCUS, reinterpret_cast<uintptr_t>(old), 0);
    InvalidateRect(w, nullptr, true);
  }
  return old;
}

HWND GetFocus() {
  std::lock_guard<std::recursive_mutex> lock(TreeLock());
  return gFocus;
}

HWND SetActiveWindow(HWND w) {
  HWND old = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(TreeLock());
    if (w && !IsLive(w)) return nullptr;
    if (w) w = TopOf(w);
    old = gActive;
    if (w) {
      RaiseLocked(w);
      // Owned windows stay above their owner.
      std::vector<Window*> owned;
      for (Window* t : TopLevels())
        if (t->owner == w && (t->style & WS_VISIBLE)) owned.push_back(t);
      for (Window* t : owned) RaiseLocked(t);
      w->ncDirty = true;
      InvalidateAllLocked(w);
      for (Window* t : owned) Compose(t->rect);
    }
    if (old == w) return old;
    gActive = w;
    if (old && IsLive(old)) {
      old->ncDirty = true;
      InvalidateAllLocked(old);
    }
  }
  if (old && IsWindow(old)) Notify(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<intptr_t>(w));
  if (w) Notify(w, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<intptr_t>(old));
  return old;
}

HWND GetActiveWindow() {
  std::lock_guard<std::recursive_mutex> lock(TreeLock());
  return gActive;
}

bool SetForegroundWindow(HWND w) {
  if (!IsWindow(w)) return false;
  SetActiveWindow(w);
  return true;
}

HWND SetCapture(HWND w) {
  std::lock_guard<std::recursive_mutex> lock(TreeLock());
  HWND old = gCapture;
  gCapture = IsLive(w) ? w : nullptr;
  return old;
}

bool ReleaseCapture() {
  std::lock_guard<std::recursive_mutex> lock(TreeLock());
  gCapture = nullptr;
  return true;
}

HWND GetCapture() {
  std::lock_guard<std::recursive_mutex> lock(TreeLock());
  return gCapture;
}

bool SetWindowIcon(HWND w, const PictureRef& icon) {
  std::lock_guard<std::recursive_mutex> lock(TreeLock());
  if (!IsLive(w)) return false;
  w->icon = icon;
  if (!w->parent && VisibleLocked(w)) InvalidateAllLocked(w);
  return true;
}

void SetWindowBackground(HWND w, uint32_t rgb) {
  std::lock_guard<std::recursive_mutex> lock(TreeLock());
  if (!IsLive(w)) return;
  w->background = rgb;
  if (VisibleLocked(w)) InvalidateAllLocked(w);
}

intptr_t DefWindowProc(HWND w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case WM_CLOSE:
      DestroyWindow(w);
      return 0;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_CLOSE) plat::SendMessage(w, WM_CLOSE, 0, 0);
      if ((wParam & 0xFFF0) == SC_MINIMIZE) ShowWindow(w, SW_MINIMIZE);
      if ((wParam & 0xFFF0) == SC_RESTORE) ShowWindow(w, SW_RESTORE);
      if ((wParam & 0xFFF0) == SC_MOUSEMENU) TrackSystemMenu(GetTopLevel(w));
      return 0;
    case WM_SETTEXT: {
      std::lock_guard<std::recursive_mutex> lock(TreeLock());
      if (!IsLive(w) || !lParam) return 0;
      w->text = *reinterpret_cast<const std::u16string*>(lParam);
      if (VisibleLocked(w)) InvalidateAllLocked(w);
      return 1;
    }
    case WM_GETTEXT:
      if (lParam) *reinterpret_cast<std::u16string*>(lParam) = GetWindowText(w);
      return 1;
    case WM_ERASEBKGND: {
      auto* c = reinterpret_cast<Canvas*>(wParam);
      if (!c) return 0;
      uint32_t bg;
      Rect r;
      {
        std::lock_guard<std::recursive_mutex> lock(TreeLock());
        bg = w->background;
      }
      GetClientRect(w, &r);
      c->FillRect(r, bg);
      return 1;
    }
    case WM_PAINT: {
      PaintStruct ps;
      BeginPaint(w, &ps);
      EndPaint(w, &ps);
      return 0;
    }
    case WM_NCLBUTTONDOWN:
      if (wParam == HTCAPTION) BeginWindowDrag(GetTopLevel(w), PenX(lParam), PenY(lParam));
      return 0;
    default:
      return 0;
  }
}

Wnd::~Wnd() {
  if (hwnd_) {
    HWND w = hwnd_;
    {
      std::lock_guard<std::recursive_mutex> lock(TreeLock());
      if (IsLive(w) && w->object == this) w->object = nullptr;
    }
    hwnd_ = nullptr;
    plat::DestroyWindow(w);
  }
}

bool Wnd::CreateEx(const CreateParams& params) {
  CreateParams p = params;
  p.object = this;
  return plat::CreateWindowEx(p) != nullptr;
}

bool Wnd::Attach(HWND w) {
  std::lock_guard<std::recursive_mutex> lock(TreeLock());
  if (!IsLive(w)) return false;
  if (w->object == this) return true;
  if (w->object) return false;
  w->object = this;
  hwnd_ = w;
  return true;
}

HWND Wnd::Detach() {
  std::lock_guard<std::recursive_mutex> lock(TreeLock());
  HWND w = hwnd_;
  if (IsLive(w) && w->object == this) w->object = nullptr;
  hwnd_ = nullptr;
  return w;
}

bool Wnd::DestroyWindow() { return hwnd_ && plat::DestroyWindow(hwnd_); }

intptr_t Wnd::WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case WM_COMMAND:
      if (OnCommand(int(LoWord(wParam)), int(HiWord(wParam)), reinterpret_cast<HWND>(lParam))) return 0;
      break;
    case WM_NOTIFY: {
      bool handled = false;
      intptr_t r = OnNotify(reinterpret_cast<const NotifyHeader*>(lParam), &handled);
      if (handled) return r;
      break;
    }
    case WM_TIMER:
      if (wParam >= win::kLayerTimerBase) break;
      OnTimer(wParam);
      return 0;
    default:
      break;
  }
  return Default(message, wParam, lParam);
}

intptr_t Wnd::Default(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (!hwnd_) return 0;
  return ClassProc(hwnd_, message, wParam, lParam);
}

bool Wnd::PreTranslateMessage(Msg*) { return false; }
bool Wnd::OnCommand(int, int, HWND) { return false; }
intptr_t Wnd::OnNotify(const NotifyHeader*, bool* handled) {
  *handled = false;
  return 0;
}
void Wnd::OnTimer(uintptr_t) {}

}  // namespace plat

namespace plat::win {

intptr_t ClassProc(HWND w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  WindowClass cls;
  {
    std::lock_guard<std::recursive_mutex> lock(TreeLock());
    if (!IsLive(w)) return 0;
    cls = w->cls;
  }
  switch (cls) {
    case WindowClass::Dialog: return DialogClassProc(w, message, wParam, lParam);
    case WindowClass::Static: return StaticProc(w, message, wParam, lParam);
    case WindowClass::Button: return ButtonProc(w, message, wParam, lParam);
    case WindowClass::Edit: return EditProc(w, message, wParam, lParam);
    case WindowClass::ListBox: return ListBoxProc(w, message, wParam, lParam);
    case WindowClass::ComboBox: return ComboBoxProc(w, message, wParam, lParam);
    case WindowClass::ComboList: return ComboListProc(w, message, wParam, lParam);
    case WindowClass::Spin: return SpinProc(w, message, wParam, lParam);
    case WindowClass::Tab: return TabProc(w, message, wParam, lParam);
    case WindowClass::Tree: return TreeProc(w, message, wParam, lParam);
    case WindowClass::Progress: return ProgressProc(w, message, wParam, lParam);
    case WindowClass::Generic: break;
  }
  return DefWindowProc(w, message, wParam, lParam);
}

void NotifyParent(HWND control, uint32_t code) {
  HWND parent;
  int id;
  {
    std::lock_guard<std::recursive_mutex> lock(TreeLock());
    if (!IsLive(control) || !control->parent) return;
    parent = control->parent;
    id = control->id;
  }
  plat::SendMessage(parent, WM_COMMAND, MakeWParam(uint32_t(id), code), reinterpret_cast<intptr_t>(control));
}

intptr_t NotifyParentHeader(HWND control, NotifyHeader* header) {
  HWND parent;
  {
    std::lock_guard<std::recursive_mutex> lock(TreeLock());
    if (!IsLive(control) || !control->parent) return 0;
    parent = control->parent;
    header->hwndFrom = control;
    header->idFrom = control->id;
  }
  return plat::SendMessage(parent, WM_NOTIFY, uintptr_t(header->idFrom), reinterpret_cast<intptr_t>(header));
}

}  // namespace plat::win
