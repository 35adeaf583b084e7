// List boxes and drop-down lists (a combo box and its pop-up list).
#include <algorithm>

#include "platform/controls.h"
#include "platform/text.h"
#include "window/window_core.h"

namespace plat::win {
namespace {

// Implements list boxes and combo boxes with their pop-up lists. ListBoxProc and ComboBoxProc
// offer each message first to ItemMessage, which does the work on the items, and handle pen, keys
// and painting when it returns false. OpenDropDown creates the pop-up with a copy of the combo
// box's items and gives it the pen capture. A tap there reaches ComboListProc, which sets the
// selection in the combo box and destroys the pop-up through CloseDropDown.
constexpr int kRow = 18;
constexpr int kBar = 16;  // scroll bar and drop button width

struct Item {
  std::u16string text;
  intptr_t data = 0;
};

struct ListState : ControlState {
  std::vector<Item> items;
  // Index of the selected item, -1 for none.
  int cur = -1;
  // Index of the item in the first visible row; KeepVisible holds it in range.
  int top = 0;
  HWND combo = nullptr;  // the pop-up list's combo box
};

struct ComboState : ControlState {
  std::vector<Item> items;
  int cur = -1;
  // Not null while the pop-up list is open; OpenDropDown sets it and CloseDropDown clears it.
  HWND dropped = nullptr;
};

// The item messages that list boxes and combo boxes share (the codes differ).
struct ItemCodes {
  uint32_t add, insert, del, reset, setSel, getSel, getText, count, setData, getData, find;
};
constexpr ItemCodes kListCodes{LB_ADDSTRING, LB_INSERTSTRING, LB_DELETESTRING, LB_RESETCONTENT, LB_SETCURSEL,
                               LB_GETCURSEL, LB_GETTEXT, LB_GETCOUNT, LB_SETITEMDATA, LB_GETITEMDATA,
                               LB_FINDSTRINGEXACT};
// The numeric values fill the places of insert, setData, getData and find. They must differ from
// every message a combo box handles, since ItemMessage would take such a message before
// ComboBoxProc's own switch sees it.
constexpr ItemCodes kComboCodes{CB_ADDSTRING, 0xFFFF0001u, CB_DELETESTRING, CB_RESETCONTENT, CB_SETCURSEL,
                                CB_GETCURSEL, CB_GETLBTEXT, CB_GETCOUNT, 0xFFFF0002u, 0xFFFF0003u, 0xFFFF0004u};

// Handles an item message; false when it is not one.
bool ItemMessage(const ItemCodes& k, std::vector<Item>& items, int& cur, bool sorted, uint32_t m, uintptr_t wParam,
                 intptr_t lParam, intptr_t* result) {
  // The count before the message acts, which is why deleting returns n - 1.
  const int n = int(items.size());
  if (m == k.add || m == k.insert) {
    if (!lParam) return *result = -1, true;
    Item item{*reinterpret_cast<const std::u16string*>(lParam), 0};
    int at = m == k.insert ? int(intptr_t(wParam)) : n;
    if (m == k.add && sorted) {
      // Goes past equal texts, so they keep the order in which they were added: "b" added to a, b,
      // b, c lands at 3. The comparison is by character code, so "Z" comes before "a".
      at = 0;
      while (at < n && items[size_t(at)].text <= item.text) ++at;
    }
    // An index out of range, such as -1, appends.
    if (at < 0 || at > n) at = n;
    items.insert(items.begin() + at, std::move(item));
    // The selection stays with its item, not its index: with item 2 selected, inserting at 1 or 2
    // makes it 3.
    if (cur >= at) ++cur;
    *result = at;
  } else if (m == k.del) {
    const int at = int(intptr_t(wParam));
    if (at < 0 || at >= n) return *result = -1, true;
    items.erase(items.begin() + at);
    // Deleting the selected item leaves nothing selected; deleting one before it moves the index
    // down by one.
    if (cur == at) cur = -1;
    else if (cur > at) --cur;
    *result = n - 1;
  } else if (m == k.reset) {
    items.clear();
    cur = -1;
    *result = 0;
  } else if (m == k.setSel) {
    const int at = int(intptr_t(wParam));
    // An index out of range clears the selection and returns -1, so -1 is the way to deselect.
    cur = at >= 0 && at < n ? at : -1;
    *result = cur == at ? at : -1;
  } else if (m == k.getSel) {
    *result = cur;
  } else if (m == k.getText) {
    const int at = int(intptr_t(wParam));
    if (at < 0 || at >= n || !lParam) return *result = -1, true;
    *reinterpret_cast<std::u16string*>(lParam) = items[size_t(at)].text;
    *result = intptr_t(items[size_t(at)].text.size());
  } else if (m == k.count) {
    *result = n;
  } else if (m == k.setData) {
    const int at = int(intptr_t(wParam));
    if (at < 0 || at >= n) return *result = -1, true;
    items[size_t(at)].data = lParam;
    *result = 0;
  } else if (m == k.getData) {
    const int at = int(intptr_t(wParam));
    *result = at >= 0 && at < n ? items[size_t(at)].data : -1;
  } else if (m == k.find) {
    *result = -1;
    // Returns the first match, ignoring case, or -1.
    if (lParam)
      for (int i = 0; i < n; ++i)
        if (EqualsNoCase(items[size_t(i)].text, *reinterpret_cast<const std::u16string*>(lParam))) {
          *result = i;
          break;
        }
  } else {
    return false;
  }
  return true;
}

int VisibleRows(HWND w) {
  Rect r;
  GetClientRect(w, &r);
  // The 4 is the edge, 2 pixels above and 2 below: a height of 100 gives 96 / 18 = 5 rows. At
  // least one row is counted, however low the list is.
  return std::max(1, (r.bottom - 4) / kRow);
}

void KeepVisible(HWND w, ListState& s) {
  const int rows = VisibleRows(w);
  if (s.cur >= 0) {
    if (s.cur < s.top) s.top = s.cur;
    // Scrolls just far enough to make the selection the last visible row: with 5 rows and item 7
    // selected, top becomes 3 and rows 3 to 7 show.
    if (s.cur >= s.top + rows) s.top = s.cur - rows + 1;
  }
  // After deletions this pulls top back so that no empty rows are left at the end; a list that
  // fits entirely gets top 0.
  s.top = std::clamp(s.top, 0, std::max(0, int(s.items.size()) - rows));
}

void PaintList(HWND w, bool popup) {
  ListState s = StateOf<ListState>(w);
  const bool focused = GetFocus() == w || popup;
  const bool enabled = IsWindowEnabled(w);
  PaintWith(w, [&](Canvas& c, const Rect& r) {
    c.FillRect(r, ui_colour::kWindow);
    if (popup)
      c.FrameRect(r, ui_colour::kText);
    else
      c.Edge(r, true);
    const int rows = std::max(1, (r.bottom - 4) / kRow);
    const bool bar = int(s.items.size()) > rows;
    const int right = r.right - 2 - (bar ? kBar : 0);
    c.IntersectClip(Rect{2, 2, r.right - 2, r.bottom - 2});
    for (int i = 0; i < rows && s.top + i < int(s.items.size()); ++i) {
      const int at = s.top + i;
      // TapRow turns a pen position back into a row with the same 2 pixel offset and kRow height;
      // change both together.
      Rect row{2, 2 + i * kRow, right, 2 + (i + 1) * kRow};
      const bool sel = at == s.cur;
      if (sel) c.FillRect(row, enabled ? ui_colour::kSelection : ui_colour::kShadow);
      Rect tr{row.left + 3, row.top, row.right - 2, row.bottom};
      c.DrawText(s.items[size_t(at)].text, &tr, DT_SINGLELINE | DT_VCENTER,
                 sel ? ui_colour::kSelectionText : enabled ? ui_colour::kText : ui_colour::kGrayText);
      if (sel && focused && !popup) c.FocusRect(row);
    }
    if (bar) {
      Rect b{right, 2, r.right - 2, r.bottom - 2};
      c.FillRect(b, 0xE8E8E8);
      const int half = (b.bottom - b.top) / 2;
      // In a very low list the two buttons share the height instead of overlapping.
      Rect up{b.left, b.top, b.right, b.top + std::min(kBar, half)};
      Rect down{b.left, b.bottom - std::min(kBar, half), b.right, b.bottom};
      for (const Rect& a : {up, down}) {
        c.FillRect(a, ui_colour::kFace);
        c.Edge(a, false);
      }
      const int cx = (b.left + b.right) / 2;
      for (int i = 0; i < 4; ++i) {
        c.Line(cx - i, up.top + 6 + i, cx + i, up.top + 6 + i, ui_colour::kText);
        c.Line(cx - i, down.bottom - 7 - i, cx + i, down.bottom - 7 - i, ui_colour::kText);
      }
      // The thumb shows which part of the list is in view.
      const int track = down.top - up.bottom, n = int(s.items.size());
      if (track > 8 && n > 0) {
        // The thumb covers the visible share of the track. With 20 items, 5 rows, top 10 and a
        // track of 100 it runs from 50 to 75 below the upper button; the next line keeps it at
        // least 6 high.
        const int t0 = up.bottom + track * s.top / n, t1 = up.bottom + track * std::min(n, s.top + rows) / n;
        Rect thumb{b.left, t0, b.right, std::max(t0 + 6, t1)};
        c.FillRect(thumb, ui_colour::kFace);
        c.Edge(thumb, false);
      }
    }
  });
}

// A pen tap on a list: the row it selects, or -1; scrolls when it hits the scroll bar.
int TapRow(HWND w, ListState& s, int x, int y) {
  Rect r;
  GetClientRect(w, &r);
  const int rows = VisibleRows(w);
  if (int(s.items.size()) > rows && x >= r.right - 2 - kBar) {
    s.top += y < r.bottom / 2 ? -1 : 1;
    KeepVisible(w, s);
    InvalidateRect(w, nullptr, true);
    // -2 tells the callers that the scroll bar took the tap, so they neither select nor close.
    return -2;
  }
  // With top 3, y = 40 gives 3 + 38 / 18 = 5. The test for y >= 2 is needed because division
  // rounds towards zero and would count a point on the upper edge as the first row.
  const int at = s.top + (y - 2) / kRow;
  return y >= 2 && at >= 0 && at < int(s.items.size()) ? at : -1;
}

// Up and down arrows move a selection by one; true when it moved.
bool StepSelection(int* cur, int count, uintptr_t vk) {
  // In a list with items, either arrow goes from no selection (-1) to item 0. At the ends the
  // index stays as it is and the result is false, so callers send no notification.
  int at = *cur;
  if (vk == VK_UP) at = std::max(0, at - 1);
  else if (vk == VK_DOWN) at = std::min(count - 1, at + 1);
  if (at == *cur || at < 0) return false;
  *cur = at;
  return true;
}

void CloseDropDown(HWND combo) {
  HWND list = nullptr;
  {
    ComboState& s = StateOf<ComboState>(combo);
    list = s.dropped;
    // Cleared before the window is destroyed, so a call that comes back here meanwhile finds
    // nothing left to close.
    s.dropped = nullptr;
  }
  if (list) {
    if (GetCapture() == list) ReleaseCapture();
    DestroyWindow(list);
  }
  InvalidateRect(combo, nullptr, true);
}

void OpenDropDown(HWND combo) {
  ComboState& s = StateOf<ComboState>(combo);
  if (s.dropped || s.items.empty()) return;
  Rect r;
  GetWindowRect(combo, &r);
  const int rows = std::min<int>(8, int(s.items.size()));
  int top = r.bottom;
  // Three items give 3 * 18 + 4 = 58, from which PaintList gets its 3 rows back. If that would
  // reach below the screen, the list opens above the combo box.
  const int height = rows * kRow + 4;
  if (top + height > GetSystemMetrics(SM_CYSCREEN)) top = r.top - height;
  CreateParams p;
  p.cls = WindowClass::ComboList;
  p.style = WS_POPUP;
  p.exStyle = WS_EX_TOPMOST;
  p.rect = Rect{r.left, top, r.right, top + height};
  p.parent = combo;
  HWND list = CreateWindowEx(p);
  if (!list) return;
  ListState& ls = StateOf<ListState>(list);
  ls.combo = combo;
  // A copy: items added to the combo box while the list is open do not appear in it.
  ls.items = s.items;
  ls.cur = s.cur;
  // Needs items and cur in place, so that the list opens with the selected item in view.
  KeepVisible(list, ls);
  s.dropped = list;
  ShowWindow(list, SW_SHOWNA);
  // With the capture, taps outside the list reach ComboListProc as well, which closes the list on
  // them. SW_SHOWNA above shows it without activating it.
  SetCapture(list);
}

}  // namespace

intptr_t ListBoxProc(HWND w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  intptr_t result = 0;
  {
    ListState& s = StateOf<ListState>(w);
    if (ItemMessage(kListCodes, s.items, s.cur, GetControlStyle(w) & LBS_SORT, message, wParam, lParam, &result)) {
      // Adding, deleting or selecting may have left top out of range or the selection out of view.
      KeepVisible(w, s);
      InvalidateRect(w, nullptr, true);
      return result;
    }
  }
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      SetFocus(w);
      ListState& s = StateOf<ListState>(w);
      const int at = TapRow(w, s, PenX(lParam), PenY(lParam));
      if (at == -2) return 0;
      // The parent hears of a selection made by pen or keys when it changes, but not of one set
      // with LB_SETCURSEL.
      if (at >= 0 && at != s.cur) {
        s.cur = at;
        InvalidateRect(w, nullptr, true);
        NotifyParent(w, LBN_SELCHANGE);
      }
      if (at >= 0 && message == WM_LBUTTONDBLCLK) NotifyParent(w, LBN_DBLCLK);
      return 0;
    }
    case WM_KEYDOWN: {
      ListState& s = StateOf<ListState>(w);
      if (StepSelection(&s.cur, int(s.items.size()), wParam)) {
        KeepVisible(w, s);
        InvalidateRect(w, nullptr, true);
        NotifyParent(w, LBN_SELCHANGE);
      }
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(w, nullptr, true);
      return 0;
    case WM_PAINT:
      PaintList(w, false);
      return 0;
    default:
      return DefWindowProc(w, message, wParam, lParam);
  }
}

intptr_t ComboListProc(HWND w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      ListState& s = StateOf<ListState>(w);
      // Taken out first, because CloseDropDown destroys this window; s must not be used after
      // that.
      HWND combo = s.combo;
      Rect r;
      GetClientRect(w, &r);
      const int x = PenX(lParam), y = PenY(lParam);
      if (!Inside(r, x, y)) {
        CloseDropDown(combo);
        return 0;
      }
      const int at = TapRow(w, s, x, y);
      if (at == -2) return 0;
      if (at >= 0) {
        // Read before CB_SETCURSEL overwrites it. The list is closed before the parent is
        // notified, so the parent's handler finds no open list; tapping the item already selected
        // just closes it.
        const int before = int(plat::SendMessage(combo, CB_GETCURSEL, 0, 0));
        plat::SendMessage(combo, CB_SETCURSEL, uintptr_t(at), 0);
        CloseDropDown(combo);
        if (at != before) NotifyParent(combo, CBN_SELCHANGE);
      }
      return 0;
    }
    case WM_PAINT:
      PaintList(w, true);
      return 0;
    default:
      return DefWindowProc(w, message, wParam, lParam);
  }
}

intptr_t ComboBoxProc(HWND w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  intptr_t result = 0;
  {
    ComboState& s = StateOf<ComboState>(w);
    // Combo boxes pass false for sorted, so added items go to the end.
    if (ItemMessage(kComboCodes, s.items, s.cur, false, message, wParam, lParam, &result)) {
      InvalidateRect(w, nullptr, true);
      return result;
    }
  }
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      SetFocus(w);
      if (StateOf<ComboState>(w).dropped)
        CloseDropDown(w);
      else
        OpenDropDown(w);
      return 0;
    case CB_SHOWDROPDOWN:
      if (wParam) OpenDropDown(w);
      else CloseDropDown(w);
      return 1;
    case CB_GETDROPPEDSTATE:
      return StateOf<ComboState>(w).dropped ? 1 : 0;
    case WM_KEYDOWN: {
      ComboState& s = StateOf<ComboState>(w);
      // Arrow keys change the selection in the combo box itself, without opening the list.
      if (StepSelection(&s.cur, int(s.items.size()), wParam)) {
        InvalidateRect(w, nullptr, true);
        NotifyParent(w, CBN_SELCHANGE);
      }
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(w, nullptr, true);
      return 0;
    // The pop-up is a window of its own and has to go together with its combo box.
    case WM_DESTROY:
      CloseDropDown(w);
      return 0;
    case WM_PAINT: {
      ComboState s = StateOf<ComboState>(w);
      const bool enabled = IsWindowEnabled(w), focused = GetFocus() == w;
      PaintWith(w, [&](Canvas& c, const Rect& r) {
        c.FillRect(r, enabled ? ui_colour::kWindow : ui_colour::kFace);
        c.Edge(r, true);
        Rect b{r.right - 2 - kBar, 2, r.right - 2, r.bottom - 2};
        c.FillRect(b, ui_colour::kFace);
        c.Edge(b, false);
        const int cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
        for (int i = 0; i < 4; ++i) c.Line(cx - 3 + i, cy - 2 + i, cx + 3 - i, cy - 2 + i, ui_colour::kText);
        Rect tr{4, 2, b.left - 2, r.bottom - 2};
        // With nothing selected the field stays blank, even with the focus.
        if (s.cur >= 0 && s.cur < int(s.items.size())) {
          if (focused) c.FillRect(Rect{3, 3, b.left - 1, r.bottom - 3}, ui_colour::kSelection);
          c.DrawText(s.items[size_t(s.cur)].text, &tr, DT_SINGLELINE | DT_VCENTER,
                     focused ? ui_colour::kSelectionText : enabled ? ui_colour::kText : ui_colour::kGrayText);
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

// Passes the address of a local string; ItemMessage copies the text into the item before
// SendMessage returns, so t need not outlive the call. Posting the message instead would leave a
// dangling address.
int ListBox::AddString(std::u16string_view s) {
  std::u16string t(s);
  return int(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<intptr_t>(&t)));
}
// The cast through intptr_t keeps a negative index negative when ItemMessage converts it back, so
// -1 appends.
int ListBox::InsertString(int index, std::u16string_view s) {
  std::u16string t(s);
  return int(SendMessage(LB_INSERTSTRING, uintptr_t(intptr_t(index)), reinterpret_cast<intptr_t>(&t)));
}
// ItemMessage writes into t; for an index out of range it leaves t alone and the result is an
// empty string.
std::u16string ListBox::GetText(int index) {
  std::u16string t;
  SendMessage(LB_GETTEXT, uintptr_t(intptr_t(index)), reinterpret_cast<intptr_t>(&t));
  return t;
}
int ListBox::FindStringExact(std::u16string_view s) {
  std::u16string t(s);
  return int(SendMessage(LB_FINDSTRINGEXACT, 0, reinterpret_cast<intptr_t>(&t)));
}
int ComboBox::AddString(std::u16string_view s) {
  std::u16string t(s);
  return int(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(&t)));
}
// Like ListBox::GetText, gives an empty string for an index out of range, which cannot be told
// from an item with empty text.
std::u16string ComboBox::GetLBText(int index) {
  std::u16string t;
  SendMessage(CB_GETLBTEXT, uintptr_t(intptr_t(index)), reinterpret_cast<intptr_t>(&t));
  return t;
}

}  // namespace plat
