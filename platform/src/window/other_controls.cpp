// Spin controls (with a buddy edit), progress bars, tab controls and tree views.
#include <algorithm>
#include <cstdlib>
#include <map>

#include "platform/controls.h"
#include "platform/text.h"
#include "window/window_core.h"

namespace plat::win {
namespace {

struct SpinState : ControlState {
  int low = 0, high = 100, pos = 0;
  HWND buddy = nullptr;
  int held = 0;  // the step of the arrow held down, 0 when none is
};

// Holding an arrow repeats its step: first after the delay, then at the rate.
constexpr uintptr_t kSpinRepeatTimer = kLayerTimerBase + 1;
constexpr uint32_t kSpinRepeatDelayMs = 500, kSpinRepeatRateMs = 100;

void UpdateBuddy(const SpinState& s) {
  if (s.buddy && IsWindow(s.buddy)) SetWindowText(s.buddy, Utf8ToUtf16(std::to_string(s.pos)));
}

void Arrow(Canvas& c, int cx, int cy, bool up) {
  for (int i = 0; i < 4; ++i) {
    const int y = up ? cy - 2 + i : cy + 1 - i;
    c.Line(cx - i, y, cx + i, y, ui_colour::kText);
  }
}

struct ProgressState : ControlState {
  int low = 0, high = 100, pos = 0, step = 10;
};

constexpr int kTabHeight = 28;
struct TabState : ControlState {
  std::vector<std::u16string> items;
  int cur = -1;
};

std::vector<Rect> TabRects(const TabState& s) {
  std::vector<Rect> out;
  int x = 2;
  for (const auto& t : s.items) {
    const int w = UiTextWidth(t) + 20;
    out.push_back(Rect{x, 2, x + w, kTabHeight});
    x += w;
  }
  return out;
}

struct TreeItem {
  HTREEITEM parent = 0;
  std::vector<HTREEITEM> children;
  std::u16string text;
  int image = 0;
  bool expanded = false;
};
struct TreeState : ControlState {
  std::map<HTREEITEM, TreeItem> items;
  std::vector<HTREEITEM> roots;
  HTREEITEM selected = 0;
  HTREEITEM next = 1;
  ImageList images;
  int top = 0;
};
constexpr int kTreeRow = 20, kIndent = 18;

struct Row {
  HTREEITEM item;
  int level;
};
void Flatten(const TreeState& s, const std::vector<HTREEITEM>& list, int level, std::vector<Row>* out) {
  for (HTREEITEM h : list) {
    out->push_back(Row{h, level});
    const TreeItem& it = s.items.at(h);
    if (it.expanded) Flatten(s, it.children, level + 1, out);
  }
}

void EraseTree(TreeState& s, HTREEITEM h) {
  auto it = s.items.find(h);
  if (it == s.items.end()) return;
  for (HTREEITEM c : std::vector<HTREEITEM>(it->second.children)) EraseTree(s, c);
  if (s.selected == h) s.selected = 0;
  s.items.erase(h);
}

// Whole rows that fit in the client area (at least one).
int VisibleRows(HWND w) {
  Rect r{};
  GetClientRect(w, &r);
  return std::max(1, (r.bottom - r.top - 4) / kTreeRow);
}

// The first row shown stays where the rows below it fill the area as far as they can.
void ClampTop(HWND w, TreeState& s) {
  std::vector<Row> rows;
  Flatten(s, s.roots, 0, &rows);
  s.top = std::clamp(s.top, 0, std::max(0, int(rows.size()) - VisibleRows(w)));
}

// Scrolls so that the item's row is shown.
void ShowRow(HWND w, TreeState& s, HTREEITEM h) {
  std::vector<Row> rows;
  Flatten(s, s.roots, 0, &rows);
  for (int i = 0; i < int(rows.size()); ++i) {
    if (rows[size_t(i)].item != h) continue;
    const int visible = VisibleRows(w);
    if (i < s.top) s.top = i;
    else if (i >= s.top + visible) s.top = i - visible + 1;
    break;
  }
  ClampTop(w, s);
}

void Select(HWND w, HTREEITEM h) {
  TreeState& s = StateOf<TreeState>(w);
  if (h && !s.items.count(h)) return;
  if (s.selected == h) return;
  TreeNotify n;
  n.hdr.code = TVN_SELCHANGED;
  n.itemOld = s.selected;
  n.itemNew = h;
  s.selected = h;
  // The selected item is shown: its ancestors open.
  for (HTREEITEM p = h ? s.items[h].parent : 0; p; p = s.items[p].parent) s.items[p].expanded = true;
  if (h) ShowRow(w, s, h);
  InvalidateRect(w, nullptr, true);
  NotifyParentHeader(w, &n.hdr);
}

void SpinStep(HWND w, SpinState& s) {
  s.pos = std::clamp(s.pos + s.held, std::min(s.low, s.high), std::max(s.low, s.high));
  UpdateBuddy(s);
  if (HWND parent = GetParent(w))
    plat::SendMessage(parent, WM_VSCROLL, MakeWParam(SB_THUMBPOSITION, uint32_t(s.pos)), reinterpret_cast<intptr_t>(w));
}

}  // namespace

intptr_t SpinProc(HWND w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case UDM_SETRANGE32: {
      SpinState& s = StateOf<SpinState>(w);
      s.low = int(intptr_t(wParam));
      s.high = int(lParam);
      return 0;
    }
    case UDM_GETRANGE32: {
      SpinState& s = StateOf<SpinState>(w);
      return intptr_t(MakeWParam(uint32_t(s.low), uint32_t(s.high)));
    }
    case UDM_SETPOS32: {
      SpinState& s = StateOf<SpinState>(w);
      const int old = s.pos;
      s.pos = std::clamp(int(lParam), std::min(s.low, s.high), std::max(s.low, s.high));
      UpdateBuddy(s);
      return old;
    }
    case UDM_GETPOS32:
      return StateOf<SpinState>(w).pos;
    case UDM_SETBUDDY: {
      SpinState& s = StateOf<SpinState>(w);
      HWND old = s.buddy;
      s.buddy = reinterpret_cast<HWND>(wParam);
      return reinterpret_cast<intptr_t>(old);
    }
    case UDM_GETBUDDY:
      return reinterpret_cast<intptr_t>(StateOf<SpinState>(w).buddy);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      SpinState& s = StateOf<SpinState>(w);
      SetCapture(w);
      // The buddy's text is the value to step from (the operator may have typed it).
      if (s.buddy && IsWindow(s.buddy)) {
        const std::string t = Utf16ToUtf8(GetWindowText(s.buddy));
        char* end = nullptr;
        const long v = std::strtol(t.c_str(), &end, 10);
        if (!t.empty() && *end == '\0') s.pos = int(std::clamp<long>(v, std::min(s.low, s.high), std::max(s.low, s.high)));
      }
      Rect r;
      GetClientRect(w, &r);
      s.held = (s.high >= s.low ? 1 : -1) * (PenY(lParam) < r.bottom / 2 ? 1 : -1);
      SpinStep(w, s);
      SetTimer(w, kSpinRepeatTimer, kSpinRepeatDelayMs);
      return 0;
    }
    case WM_TIMER: {
      if (wParam != kSpinRepeatTimer) return 0;
      SpinState& s = StateOf<SpinState>(w);
      if (!s.held || GetCapture() != w) {
        s.held = 0;
        KillTimer(w, kSpinRepeatTimer);
        return 0;
      }
      SpinStep(w, s);
      SetTimer(w, kSpinRepeatTimer, kSpinRepeatRateMs);
      return 0;
    }
    case WM_LBUTTONUP: {
      SpinState& s = StateOf<SpinState>(w);
      s.held = 0;
      KillTimer(w, kSpinRepeatTimer);
      if (GetCapture() == w) ReleaseCapture();
      return 0;
    }
    case WM_PAINT:
      PaintWith(w, [&](Canvas& c, const Rect& r) {
        const int half = r.bottom / 2;
        Rect up{0, 0, r.right, half}, down{0, half, r.right, r.bottom};
        for (const Rect& b : {up, down}) {
          c.FillRect(b, ui_colour::kFace);
          c.Edge(b, false);
        }
        Arrow(c, r.right / 2, half / 2, true);
        Arrow(c, r.right / 2, half + (r.bottom - half) / 2, false);
      });
      return 0;
    default:
      return DefWindowProc(w, message, wParam, lParam);
  }
}

intptr_t ProgressProc(HWND w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case PBM_SETRANGE32: {
      ProgressState& s = StateOf<ProgressState>(w);
      s.low = int(intptr_t(wParam));
      s.high = int(lParam);
      InvalidateRect(w, nullptr, true);
      return 0;
    }
    case PBM_GETRANGE:
      return wParam ? StateOf<ProgressState>(w).low : StateOf<ProgressState>(w).high;
    case PBM_SETPOS: {
      ProgressState& s = StateOf<ProgressState>(w);
      const int old = s.pos;
      s.pos = std::clamp(int(intptr_t(wParam)), s.low, std::max(s.low, s.high));
      InvalidateRect(w, nullptr, true);
      return old;
    }
    case PBM_GETPOS:
      return StateOf<ProgressState>(w).pos;
    case PBM_SETSTEP: {
      ProgressState& s = StateOf<ProgressState>(w);
      const int old = s.step;
      s.step = int(intptr_t(wParam));
      return old;
    }
    case PBM_STEPIT: {
      ProgressState& s = StateOf<ProgressState>(w);
      const int old = s.pos;
      s.pos += s.step;
      if (s.pos > s.high) s.pos = s.low + (s.pos - s.high);  // a full bar starts again
      InvalidateRect(w, nullptr, true);
      return old;
    }
    case WM_PAINT: {
      ProgressState s = StateOf<ProgressState>(w);
      PaintWith(w, [&](Canvas& c, const Rect& r) {
        c.FillRect(r, ui_colour::kFace);
        c.Edge(r, true);
        const int span = std::max(1, s.high - s.low);
        const int inner = r.right - 4;
        const int filled = int(int64_t(inner) * (s.pos - s.low) / span);
        for (int x = 0; x < filled; x += 10) c.FillRect(Rect{2 + x, 3, 2 + std::min(filled, x + 8), r.bottom - 3}, ui_colour::kSelection);
      });
      return 0;
    }
    default:
      return DefWindowProc(w, message, wParam, lParam);
  }
}

intptr_t TabProc(HWND w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case TCM_INSERTITEM: {
      if (!lParam) return -1;
      TabState& s = StateOf<TabState>(w);
      int at = std::clamp(int(intptr_t(wParam)), 0, int(s.items.size()));
      s.items.insert(s.items.begin() + at, *reinterpret_cast<const std::u16string*>(lParam));
      if (s.cur < 0) s.cur = 0;
      else if (at <= s.cur && s.items.size() > 1) ++s.cur;
      InvalidateRect(w, nullptr, true);
      return at;
    }
    case TCM_DELETEITEM: {
      TabState& s = StateOf<TabState>(w);
      const int at = int(intptr_t(wParam));
      if (at < 0 || at >= int(s.items.size())) return 0;
      s.items.erase(s.items.begin() + at);
      if (at < s.cur) --s.cur;
      else if (at == s.cur) s.cur = -1;
      InvalidateRect(w, nullptr, true);
      return 1;
    }
    case TCM_DELETEALLITEMS: {
      TabState& s = StateOf<TabState>(w);
      s.items.clear();
      s.cur = -1;
      InvalidateRect(w, nullptr, true);
      return 1;
    }
    case TCM_GETITEMCOUNT:
      return intptr_t(StateOf<TabState>(w).items.size());
    case TCM_GETCURSEL:
      return StateOf<TabState>(w).cur;
    case TCM_SETCURSEL: {
      TabState& s = StateOf<TabState>(w);
      const int old = s.cur, at = int(intptr_t(wParam));
      if (at < 0 || at >= int(s.items.size())) return -1;
      s.cur = at;
      InvalidateRect(w, nullptr, true);
      return old;
    }
    case TCM_GETITEMTEXT: {
      TabState& s = StateOf<TabState>(w);
      const int at = int(intptr_t(wParam));
      if (at < 0 || at >= int(s.items.size()) || !lParam) return 0;
      *reinterpret_cast<std::u16string*>(lParam) = s.items[size_t(at)];
      return 1;
    }
    case TCM_ADJUSTRECT: {
      auto* r = reinterpret_cast<Rect*>(lParam);
      if (!r) return 0;
      r->left += 3;
      r->top += kTabHeight + 2;
      r->right -= 3;
      r->bottom -= 3;
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      TabState& s = StateOf<TabState>(w);
      std::vector<Rect> rects = TabRects(s);
      for (int i = 0; i < int(rects.size()); ++i)
        if (Inside(rects[size_t(i)], PenX(lParam), PenY(lParam)) && i != s.cur) {
          s.cur = i;
          InvalidateRect(w, nullptr, true);
          NotifyHeader n;
          n.code = TCN_SELCHANGE;
          NotifyParentHeader(w, &n);
          break;
        }
      return 0;
    }
    case WM_PAINT: {
      TabState s = StateOf<TabState>(w);
      PaintWith(w, [&](Canvas& c, const Rect& r) {
        c.FillRect(r, ui_colour::kFace);
        c.Edge(Rect{0, kTabHeight, r.right, r.bottom}, false);
        std::vector<Rect> rects = TabRects(s);
        for (int i = 0; i < int(rects.size()); ++i) {
          Rect t = rects[size_t(i)];
          const bool sel = i == s.cur;
          if (sel) t = Rect{t.left - 2, t.top - 2, t.right + 2, t.bottom + 1};
          c.FillRect(t, ui_colour::kFace);
          c.FillRect(Rect{t.left, t.top, t.right - 1, t.top + 1}, ui_colour::kHighlight);
          c.FillRect(Rect{t.left, t.top, t.left + 1, t.bottom}, ui_colour::kHighlight);
          c.FillRect(Rect{t.right - 2, t.top + 1, t.right - 1, t.bottom}, ui_colour::kShadow);
          c.FillRect(Rect{t.right - 1, t.top + 1, t.right, t.bottom}, ui_colour::kDarkShadow);
          Rect tr{t.left, t.top, t.right, kTabHeight};
          c.DrawText(s.items[size_t(i)], &tr, DT_SINGLELINE | DT_VCENTER | DT_CENTER, ui_colour::kText);
        }
      });
      return 0;
    }
    default:
      return DefWindowProc(w, message, wParam, lParam);
  }
}

intptr_t TreeProc(HWND w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case TVM_INSERTITEM: {
      const auto* ins = reinterpret_cast<const TreeInsert*>(lParam);
      if (!ins) return 0;
      TreeState& s = StateOf<TreeState>(w);
      const HTREEITEM parent = ins->parent == TVI_ROOT ? 0 : ins->parent;
      if (parent && !s.items.count(parent)) return 0;
      const HTREEITEM h = s.next++;
      s.items[h] = TreeItem{parent, {}, ins->text, ins->image, false};
      (parent ? s.items[parent].children : s.roots).push_back(h);
      InvalidateRect(w, nullptr, true);
      return intptr_t(h);
    }
    case TVM_DELETEITEM: {
      TreeState& s = StateOf<TreeState>(w);
      const HTREEITEM h = HTREEITEM(lParam);
      if (h == TVI_ROOT || h == 0) {
        s.items.clear();
        s.roots.clear();
        s.selected = 0;
      } else {
        auto it = s.items.find(h);
        if (it == s.items.end()) return 0;
        const HTREEITEM parent = it->second.parent;
        auto& list = parent ? s.items[parent].children : s.roots;
        list.erase(std::remove(list.begin(), list.end(), h), list.end());
        EraseTree(s, h);
      }
      ClampTop(w, s);
      InvalidateRect(w, nullptr, true);
      return 1;
    }
    case TVM_EXPAND: {
      TreeState& s = StateOf<TreeState>(w);
      auto it = s.items.find(HTREEITEM(lParam));
      if (it == s.items.end()) return 0;
      bool& e = it->second.expanded;
      e = wParam == TVE_EXPAND ? true : wParam == TVE_COLLAPSE ? false : !e;
      ClampTop(w, s);
      InvalidateRect(w, nullptr, true);
      return 1;
    }
    case WM_VSCROLL: {
      TreeState& s = StateOf<TreeState>(w);
      const int page = VisibleRows(w);
      switch (LoWord(wParam)) {
        case SB_LINEUP: --s.top; break;
        case SB_LINEDOWN: ++s.top; break;
        case SB_PAGEUP: s.top -= page; break;
        case SB_PAGEDOWN: s.top += page; break;
        case SB_THUMBPOSITION: s.top = int(HiWord(wParam)); break;
        default: return 0;
      }
      ClampTop(w, s);
      InvalidateRect(w, nullptr, true);
      return 0;
    }
    case TVM_SELECTITEM:
      Select(w, HTREEITEM(lParam));
      return 1;
    case TVM_GETNEXTITEM: {
      TreeState& s = StateOf<TreeState>(w);
      const HTREEITEM h = HTREEITEM(lParam);
      switch (wParam) {
        case TVGN_ROOT: return s.roots.empty() ? 0 : intptr_t(s.roots.front());
        case TVGN_CARET: return intptr_t(s.selected);
        default: break;
      }
      auto it = s.items.find(h);
      if (it == s.items.end()) return 0;
      if (wParam == TVGN_PARENT) return intptr_t(it->second.parent);
      if (wParam == TVGN_CHILD) return it->second.children.empty() ? 0 : intptr_t(it->second.children.front());
      if (wParam == TVGN_NEXT) {
        const auto& list = it->second.parent ? s.items[it->second.parent].children : s.roots;
        auto at = std::find(list.begin(), list.end(), h);
        return at != list.end() && at + 1 != list.end() ? intptr_t(*(at + 1)) : 0;
      }
      return 0;
    }
    case TVM_GETITEMTEXT: {
      TreeState& s = StateOf<TreeState>(w);
      auto it = s.items.find(HTREEITEM(wParam));
      if (it == s.items.end() || !lParam) return 0;
      *reinterpret_cast<std::u16string*>(lParam) = it->second.text;
      return 1;
    }
    case TVM_GETCOUNT:
      return intptr_t(StateOf<TreeState>(w).items.size());
    case TVM_SETIMAGELIST:
      if (lParam) StateOf<TreeState>(w).images = *reinterpret_cast<const ImageList*>(lParam);
      InvalidateRect(w, nullptr, true);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      SetFocus(w);
      TreeState& s = StateOf<TreeState>(w);
      std::vector<Row> rows;
      Flatten(s, s.roots, 0, &rows);
      const int at = s.top + (PenY(lParam) - 2) / kTreeRow;
      if (PenY(lParam) < 2 || at < 0 || at >= int(rows.size())) return 0;
      const Row row = rows[size_t(at)];
      TreeItem& item = s.items[row.item];
      const int boxX = 4 + row.level * kIndent;
      if ((PenX(lParam) >= boxX && PenX(lParam) < boxX + 12 && !item.children.empty()) ||
          (message == WM_LBUTTONDBLCLK && !item.children.empty())) {
        item.expanded = !item.expanded;
        InvalidateRect(w, nullptr, true);
        if (message != WM_LBUTTONDBLCLK) return 0;
      }
      Select(w, row.item);
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(w, nullptr, true);
      return 0;
    case WM_PAINT: {
      TreeState s = StateOf<TreeState>(w);
      const bool focused = GetFocus() == w;
      PaintWith(w, [&](Canvas& c, const Rect& r) {
        c.FillRect(r, ui_colour::kWindow);
        c.Edge(r, true);
        c.IntersectClip(Rect{2, 2, r.right - 2, r.bottom - 2});
        std::vector<Row> rows;
        Flatten(s, s.roots, 0, &rows);
        for (int i = s.top; i < int(rows.size()); ++i) {
          const int y = 2 + (i - s.top) * kTreeRow;
          const TreeItem& item = s.items.at(rows[size_t(i)].item);
          int x = 4 + rows[size_t(i)].level * kIndent;
          const int cy = y + kTreeRow / 2;
          if (!item.children.empty()) {
            Rect box{x, cy - 4, x + 9, cy + 5};
            c.FrameRect(box, ui_colour::kShadow);
            c.Line(x + 2, cy, x + 6, cy, ui_colour::kText);
            if (!item.expanded) c.Line(x + 4, cy - 2, x + 4, cy + 2, ui_colour::kText);
          }
          x += 12;
          if (item.image >= 0 && item.image < int(s.images.images.size()) && s.images.images[size_t(item.image)]) {
            c.DrawPicture(*s.images.images[size_t(item.image)], x, cy - s.images.height / 2);
            x += s.images.width + 3;
          }
          const int tw = UiTextWidth(item.text);
          const bool sel = rows[size_t(i)].item == s.selected;
          if (sel) c.FillRect(Rect{x - 1, y + 1, x + tw + 2, y + kTreeRow - 1}, focused ? ui_colour::kSelection : ui_colour::kFace);
          c.TextOut(x, cy - kUiFontHeight / 2, item.text, sel && focused ? ui_colour::kSelectionText : ui_colour::kText);
        }
      });
      return 0;
    }
    default:
      return DefWindowProc(w, message, wParam, lParam);
  }
}

}  // namespace plat::win

namespace plat {

int TabCtrl::InsertItem(int index, std::u16string_view text) {
  std::u16string t(text);
  return int(SendMessage(TCM_INSERTITEM, uintptr_t(intptr_t(index)), reinterpret_cast<intptr_t>(&t)));
}
std::u16string TabCtrl::GetItemText(int index) {
  std::u16string t;
  SendMessage(TCM_GETITEMTEXT, uintptr_t(intptr_t(index)), reinterpret_cast<intptr_t>(&t));
  return t;
}
HTREEITEM TreeCtrl::InsertItem(std::u16string_view text, int image, HTREEITEM parent) {
  TreeInsert ins{parent, std::u16string(text), image};
  return HTREEITEM(SendMessage(TVM_INSERTITEM, 0, reinterpret_cast<intptr_t>(&ins)));
}
std::u16string TreeCtrl::GetItemText(HTREEITEM item) {
  std::u16string t;
  SendMessage(TVM_GETITEMTEXT, item, reinterpret_cast<intptr_t>(&t));
  return t;
}

}  // namespace plat
