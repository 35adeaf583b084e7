// The system menu: its items per top-level window, and its showing as a bordered pop-up below
// the caption's icon corner that holds the pen until an item is chosen or the pen leaves it.
#include <algorithm>

#include "window/window_core.h"

namespace plat::win {
namespace {

Menu& SystemMenuLocked(Window* top) {
  if (!top->sysMenu) {
    top->sysMenu = std::make_unique<Menu>();
    top->sysMenu->items.push_back(MenuItem{MF_STRING, SC_CLOSE, u"Close"});
  }
  return *top->sysMenu;
}

// A menu handle stays good while its window lives.
Menu* LiveMenuLocked(HMENU menu) {
  if (!menu) return nullptr;
  for (Window* t : TopLevels())
    if (t->sysMenu.get() == menu) return menu;
  return nullptr;
}

int RowsHeight(const std::vector<MenuItem>& items) {
  int h = 0;
  for (const MenuItem& i : items) h += (i.flags & MF_SEPARATOR) ? kMenuSeparatorHeight : kMenuRowHeight;
  return h;
}

class MenuWnd : public Wnd {
 public:
  explicit MenuWnd(std::vector<MenuItem> items) : items_(std::move(items)) {}
  bool Done() const { return done_; }
  uintptr_t Chosen() const { return chosen_; }

  intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    switch (message) {
      case WM_PAINT:
        Paint();
        return 0;
      case WM_LBUTTONDOWN:
        down_ = RowAt(PenX(lParam), PenY(lParam));
        if (down_ == kOutside) done_ = true;  // a touch beside the menu closes it
        return 0;
      case WM_LBUTTONUP: {
        // The release of the tap that opened the menu comes without a press in it.
        const int row = RowAt(PenX(lParam), PenY(lParam));
        if (down_ >= 0 && row == down_) {
          chosen_ = items_[size_t(row)].id;
          done_ = true;
        }
        down_ = kOutside;
        return 0;
      }
      default:
        return Wnd::WindowProc(message, wParam, lParam);
    }
  }

 private:
  static constexpr int kOutside = -1, kSeparator = -2;

  int RowAt(int x, int y) const {
    Rect r;
    GetClientRect(hwnd(), &r);
    if (x < 0 || x >= r.right || y < 0) return kOutside;
    int top = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
      const bool sep = items_[i].flags & MF_SEPARATOR;
      const int bottom = top + (sep ? kMenuSeparatorHeight : kMenuRowHeight);
      if (y < bottom) return sep ? kSeparator : int(i);
      top = bottom;
    }
    return kOutside;
  }

  void Paint() {
    PaintStruct ps;
    Canvas* c = BeginPaint(hwnd(), &ps);
    if (c) {
      Rect r;
      GetClientRect(hwnd(), &r);
      c->FillRect(r, ui_colour::kFace);
      int y = 0;
      for (const MenuItem& i : items_) {
        if (i.flags & MF_SEPARATOR) {
          c->Line(4, y + 3, r.right - 5, y + 3, ui_colour::kShadow);
          c->Line(4, y + 4, r.right - 5, y + 4, ui_colour::kHighlight);
          y += kMenuSeparatorHeight;
        } else {
          Rect tr{8, y, r.right - 4, y + kMenuRowHeight};
          c->DrawText(i.text, &tr, DT_SINGLELINE | DT_VCENTER | DT_LEFT, ui_colour::kText);
          y += kMenuRowHeight;
        }
      }
    }
    EndPaint(hwnd(), &ps);
  }

  std::vector<MenuItem> items_;
  int down_ = kOutside;
  bool done_ = false;
  uintptr_t chosen_ = 0;
};

}  // namespace

void TrackSystemMenu(HWND top) {
  std::vector<MenuItem> items;
  Rect at{};
  {
    std::lock_guard<std::recursive_mutex> lock(TreeLock());
    if (!IsLive(top) || top->parent || !(top->style & WS_SYSMENU)) return;
    items = SystemMenuLocked(top).items;
    at = top->rect;
  }
  const int width = kMenuWidth + 2, height = RowsHeight(items) + 2;
  const int x = std::clamp(int(at.left), 0, std::max(0, GetSystemMetrics(SM_CXSCREEN) - width));
  const int y = std::clamp(int(at.top) + GetSystemMetrics(SM_CYCAPTION), 0,
                           std::max(0, GetSystemMetrics(SM_CYSCREEN) - height));
  MenuWnd menu(std::move(items));
  CreateParams p;
  p.style = WS_POPUP | WS_BORDER;
  p.exStyle = WS_EX_TOPMOST;
  p.rect = Rect{x, y, x + width, y + height};
  p.parent = top;
  if (!menu.CreateEx(p)) return;
  menu.ShowWindow(SW_SHOWNA);
  SetCapture(menu.hwnd());
  // Modal like a dialog: this thread's other windows go on being served meanwhile.
  Msg m;
  bool quit = false;
  while (!menu.Done() && IsWindow(menu.hwnd()) && IsWindow(top)) {
    if (!GetMessage(&m)) {
      quit = true;
      break;
    }
    DispatchMessage(&m);
  }
  if (menu.hwnd() && GetCapture() == menu.hwnd()) ReleaseCapture();
  menu.DestroyWindow();
  if (quit) PostQuitMessage(int(m.wParam));  // the enclosing loop ends too
  else if (menu.Chosen() && IsWindow(top)) PostMessage(top, WM_SYSCOMMAND, menu.Chosen(), 0);
}

}  // namespace plat::win

namespace plat {

using namespace win;

HMENU GetSystemMenu(HWND w, bool revert) {
  std::lock_guard<std::recursive_mutex> lock(TreeLock());
  if (!IsLive(w)) return nullptr;
  Window* top = TopOf(w);
  if (revert) {
    top->sysMenu.reset();
    return nullptr;
  }
  return &SystemMenuLocked(top);
}

bool AppendMenu(HMENU menu, uint32_t flags, uintptr_t id, std::u16string_view text) {
  std::lock_guard<std::recursive_mutex> lock(TreeLock());
  Menu* m = LiveMenuLocked(menu);
  if (!m) return false;
  const bool sep = flags & MF_SEPARATOR;
  m->items.push_back(MenuItem{flags, sep ? 0 : id, sep ? std::u16string() : std::u16string(text)});
  return true;
}

int GetMenuItemCount(HMENU menu) {
  std::lock_guard<std::recursive_mutex> lock(TreeLock());
  Menu* m = LiveMenuLocked(menu);
  return m ? int(m->items.size()) : -1;
}

uintptr_t GetMenuItemID(HMENU menu, int pos) {
  std::lock_guard<std::recursive_mutex> lock(TreeLock());
  Menu* m = LiveMenuLocked(menu);
  return m && pos >= 0 && size_t(pos) < m->items.size() ? m->items[size_t(pos)].id : 0;
}

std::u16string GetMenuString(HMENU menu, int pos) {
  std::lock_guard<std::recursive_mutex> lock(TreeLock());
  Menu* m = LiveMenuLocked(menu);
  return m && pos >= 0 && size_t(pos) < m->items.size() ? m->items[size_t(pos)].text : std::u16string();
}

}  // namespace plat
