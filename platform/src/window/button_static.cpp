// Static texts and pictures, push buttons (default, owner-drawn, bitmap), check boxes, radio
// buttons and group boxes.
#include <algorithm>

#include "platform/controls.h"
#include "platform/input.h"
#include "window/window_core.h"

namespace plat::win {
namespace {

struct StaticState : ControlState {
  PictureRef picture;
};

struct ButtonState : ControlState {
  bool pressed = false;
  bool tracking = false;
  int check = 0;
  PictureRef picture;
};

uint32_t TypeOf(HWND w) { return GetControlStyle(w) & BS_TYPEMASK; }

// The radio buttons of w's group: from the nearest sibling with WS_GROUP at or before it to the
// next one with WS_GROUP.
std::vector<HWND> RadioGroup(HWND w) {
  std::vector<HWND> group;
  HWND parent = GetParent(w);
  if (!parent) return group;
  std::vector<HWND> sib = GetChildren(parent);
  size_t at = 0;
  while (at < sib.size() && sib[at] != w) ++at;
  size_t start = at;
  while (start > 0 && !(GetWindowStyle(sib[start]) & WS_GROUP)) --start;
  for (size_t i = start; i < sib.size(); ++i) {
    if (i > start && (GetWindowStyle(sib[i]) & WS_GROUP)) break;
    if (GetWindowClass(sib[i]) == WindowClass::Button && TypeOf(sib[i]) == BS_AUTORADIOBUTTON) group.push_back(sib[i]);
  }
  return group;
}

void DoClick(HWND w) {
  const uint32_t type = TypeOf(w);
  ButtonState& s = StateOf<ButtonState>(w);
  if (type == BS_AUTOCHECKBOX) {
    s.check = s.check ? 0 : 1;
    InvalidateRect(w, nullptr, true);
  } else if (type == BS_AUTORADIOBUTTON) {
    for (HWND r : RadioGroup(w))
      if (r != w) plat::SendMessage(r, BM_SETCHECK, BST_UNCHECKED, 0);
    s.check = 1;
    InvalidateRect(w, nullptr, true);
  }
  NotifyParent(w, BN_CLICKED);
}

void DrawCheckMark(Canvas& c, int x, int y) {
  for (int i = 0; i < 3; ++i) {
    c.Line(x + 2, y + 5 + i, x + 4, y + 7 + i, ui_colour::kText);
    c.Line(x + 4, y + 7 + i, x + 8, y + 3 + i, ui_colour::kText);
  }
}

void PaintButton(HWND w) {
  const uint32_t type = TypeOf(w);
  const uint32_t cstyle = GetControlStyle(w);
  ButtonState s = StateOf<ButtonState>(w);
  const std::u16string text = GetWindowText(w);
  const bool enabled = IsWindowEnabled(w), focused = GetFocus() == w;
  const uint32_t ink = enabled ? ui_colour::kText : ui_colour::kGrayText;
  if (type == BS_OWNERDRAW) {
    PaintStruct ps;
    Canvas* c = BeginPaint(w, &ps);
    if (!c) return;
    DrawItem di;
    di.ctlId = GetDlgCtrlID(w);
    di.hwnd = w;
    di.canvas = c;
    GetClientRect(w, &di.rect);
    di.state = (s.pressed ? ODS_SELECTED : 0) | (enabled ? 0 : ODS_DISABLED) | (focused ? ODS_FOCUS : 0);
    if (HWND parent = GetParent(w)) plat::SendMessage(parent, WM_DRAWITEM, uintptr_t(di.ctlId), reinterpret_cast<intptr_t>(&di));
    EndPaint(w, &ps);
    return;
  }
  PaintWith(w, [&](Canvas& c, const Rect& r) {
    switch (type) {
      case BS_AUTOCHECKBOX: {
        const int y = (r.bottom - 13) / 2;
        Rect box{0, y, 13, y + 13};
        c.FillRect(box, enabled ? ui_colour::kWindow : ui_colour::kFace);
        c.Edge(box, true);
        if (s.check) DrawCheckMark(c, 1, y + 1);
        Rect tr{18, 0, r.right, r.bottom};
        c.DrawText(text, &tr, DT_SINGLELINE | DT_VCENTER, ink);
        if (focused) c.FocusRect(Rect{16, y - 2, std::min(r.right, 20 + UiTextWidth(text)), y + 15});
        break;
      }
      case BS_AUTORADIOBUTTON: {
        const int cy = r.bottom / 2;
        c.FillCircle(6, cy, 6, enabled ? ui_colour::kWindow : ui_colour::kFace);
        c.FrameCircle(6, cy, 6, ui_colour::kShadow);
        if (s.check) c.FillCircle(6, cy, 2, ui_colour::kText);
        Rect tr{18, 0, r.right, r.bottom};
        c.DrawText(text, &tr, DT_SINGLELINE | DT_VCENTER, ink);
        if (focused) c.FocusRect(Rect{16, cy - 9, std::min(r.right, 20 + UiTextWidth(text)), cy + 9});
        break;
      }
      case BS_GROUPBOX: {
        c.FrameRect(Rect{0, 8, r.right, r.bottom}, ui_colour::kShadow);
        c.FrameRect(Rect{1, 9, r.right - 1, r.bottom - 1}, ui_colour::kHighlight);
        if (!text.empty()) {
          c.FillRect(Rect{6, 0, 10 + UiTextWidth(text), 16}, ui_colour::kFace);
          c.TextOut(8, 0, text, ink);
        }
        break;
      }
      default: {
        c.FillRect(r, ui_colour::kFace);
        Rect e = r;
        if (type == BS_DEFPUSHBUTTON || (focused && type == BS_PUSHBUTTON)) {
          c.FrameRect(r, ui_colour::kText);
          e = Rect{1, 1, r.right - 1, r.bottom - 1};
        }
        if (s.pressed) {
          c.FrameRect(e, ui_colour::kShadow);
        } else {
          c.Edge(e, false);
        }
        const int shift = s.pressed ? 1 : 0;
        if ((cstyle & BS_BITMAP) && s.picture) {
          c.DrawPicture(*s.picture, (r.right - s.picture->width) / 2 + shift, (r.bottom - s.picture->height) / 2 + shift);
        } else {
          Rect tr{r.left + 4 + shift, r.top + shift, r.right - 4 + shift, r.bottom + shift};
          c.DrawText(text, &tr, DT_SINGLELINE | DT_VCENTER | DT_CENTER, ink);
        }
        if (focused) c.FocusRect(Rect{4, 4, r.right - 4, r.bottom - 4});
      }
    }
  });
}

}  // namespace

intptr_t StaticProc(HWND w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case STM_SETIMAGE: {
      StateOf<StaticState>(w).picture = PictureArg(lParam);
      InvalidateRect(w, nullptr, true);
      return 1;
    }
    case WM_PAINT: {
      PictureRef p = StateOf<StaticState>(w).picture;
      const uint32_t style = GetControlStyle(w);
      const std::u16string text = GetWindowText(w);
      const bool enabled = IsWindowEnabled(w);
      PaintWith(w, [&](Canvas& c, const Rect& r) {
        const uint32_t type = style & SS_TYPEMASK;
        if (type == SS_BITMAP || type == SS_ICON) {
          if (p) c.DrawPicture(*p, type == SS_ICON ? (r.right - p->width) / 2 : 0, type == SS_ICON ? (r.bottom - p->height) / 2 : 0);
          return;
        }
        Rect tr = r;
        const unsigned align = type == SS_CENTER ? DT_CENTER : type == SS_RIGHT ? DT_RIGHT : DT_LEFT;
        c.DrawText(text, &tr, DT_WORDBREAK | align, enabled ? ui_colour::kText : ui_colour::kGrayText);
      });
      return 0;
    }
    default:
      return DefWindowProc(w, message, wParam, lParam);
  }
}

intptr_t ButtonProc(HWND w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  const bool group = TypeOf(w) == BS_GROUPBOX;
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (group) return 0;
      SetFocus(w);
      SetCapture(w);
      ButtonState& s = StateOf<ButtonState>(w);
      s.pressed = s.tracking = true;
      InvalidateRect(w, nullptr, true);
      return 0;
    }
    case WM_MOUSEMOVE: {
      ButtonState& s = StateOf<ButtonState>(w);
      if (!s.tracking) return 0;
      Rect r;
      GetClientRect(w, &r);
      const bool in = Inside(r, PenX(lParam), PenY(lParam));
      if (in != s.pressed) {
        s.pressed = in;
        InvalidateRect(w, nullptr, true);
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      ButtonState& s = StateOf<ButtonState>(w);
      if (!s.tracking) return 0;
      s.tracking = false;
      if (GetCapture() == w) ReleaseCapture();
      Rect r;
      GetClientRect(w, &r);
      const bool click = Inside(r, PenX(lParam), PenY(lParam));
      s.pressed = false;
      InvalidateRect(w, nullptr, true);
      if (click) DoClick(w);
      return 0;
    }
    case WM_CHAR:
      if (wParam == u' ' && !group) DoClick(w);
      return 0;
    case WM_KEYDOWN:
      // Arrow keys walk a radio group's shown and enabled buttons, choosing each one reached.
      if (TypeOf(w) == BS_AUTORADIOBUTTON &&
          (wParam == VK_UP || wParam == VK_DOWN || wParam == VK_LEFT || wParam == VK_RIGHT)) {
        const std::vector<HWND> g = RadioGroup(w);
        const auto at = std::find(g.begin(), g.end(), w);
        if (at == g.end()) return 0;
        const bool back = wParam == VK_UP || wParam == VK_LEFT;
        const size_t n = g.size(), from = size_t(at - g.begin());
        for (size_t step = 1; step < n; ++step) {
          HWND next = g[(from + (back ? n - step : step)) % n];
          if (IsWindowVisible(next) && IsWindowEnabled(next)) {
            SetFocus(next);
            DoClick(next);
            break;
          }
        }
      }
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(w, nullptr, true);
      return 0;
    case BM_CLICK:
      if (!group && IsWindowEnabled(w)) DoClick(w);
      return 0;
    case BM_GETCHECK:
      return StateOf<ButtonState>(w).check;
    case BM_SETCHECK:
      StateOf<ButtonState>(w).check = int(wParam);
      InvalidateRect(w, nullptr, true);
      return 0;
    case BM_GETSTATE:
      return StateOf<ButtonState>(w).pressed ? 4 : 0;
    case BM_SETSTATE:
      StateOf<ButtonState>(w).pressed = wParam != 0;
      InvalidateRect(w, nullptr, true);
      return 0;
    case BM_SETIMAGE:
      StateOf<ButtonState>(w).picture = PictureArg(lParam);
      InvalidateRect(w, nullptr, true);
      return 0;
    case WM_PAINT:
      PaintButton(w);
      return 0;
    default:
      return DefWindowProc(w, message, wParam, lParam);
  }
}

}  // namespace plat::win

namespace plat {

void Static::SetPicture(const PictureRef& p) { SendMessage(STM_SETIMAGE, 0, reinterpret_cast<intptr_t>(&p)); }
void Button::SetPicture(const PictureRef& p) { SendMessage(BM_SETIMAGE, 0, reinterpret_cast<intptr_t>(&p)); }

}  // namespace plat
