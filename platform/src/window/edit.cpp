// Edit fields: single and multi-line, text limit, password, numbers only, read-only; caret
// and selection, typed characters and editing keys; EN_CHANGE on every change of the text
// (set by program too, as the dialogs that validate their fields expect).
#include <algorithm>

#include "platform/controls.h"
#include "window/window_core.h"

namespace plat::win {
namespace {

// Handles an edit field's messages, editing and drawing. The window holds the text itself;
// EditState holds the caret, the selection, the limit and the scroll position. Typing and deleting
// go through ReplaceSelection, which applies the limit and passes the result to SetText, where the
// text is stored, a redraw requested and the parent told. WM_SETTEXT calls SetText directly. After
// an editing key or a change by the program, ScrollToCaret adjusts the first character shown in a
// single-line field.
constexpr int kDefaultLimit = 30000;
constexpr int kPad = 4;

// Caret and anchor are indexes between characters, from 0 to the text's length; when they are
// equal, nothing is selected.
struct EditState : ControlState {
  int caret = 0;
  int anchor = 0;  // selection from anchor to caret
  int limit = kDefaultLimit;
  int scroll = 0;  // first shown character (single line)
};

// The result has as many characters as the text, so caret and scroll indexes fit both.
std::u16string Shown(const std::u16string& text, uint32_t style) {
  return (style & ES_PASSWORD) ? std::u16string(text.size(), u'*') : text;
}

// Callers set caret and anchor first, because the parent may look at them on EN_CHANGE. The lock
// taken here covers just the store and is released before the parent is notified. A window that is
// no longer live gets neither text nor notification.
void SetText(HWND w, std::u16string text) {
  {
    std::lock_guard<std::recursive_mutex> lock(TreeLock());
    if (!IsLive(w)) return;
    w->text = std::move(text);
  }
  InvalidateRect(w, nullptr, true);
  NotifyParent(w, EN_CHANGE);
}

void ReplaceSelection(HWND w, std::u16string_view with) {
  EditState& s = StateOf<EditState>(w);
  std::u16string text = GetWindowText(w);
  int a = std::min(s.anchor, s.caret), b = std::max(s.anchor, s.caret);
  // std::u16string::replace throws for a start past the end, so both ends are held to the text as
  // it is now.
  a = std::clamp(a, 0, int(text.size()));
  b = std::clamp(b, 0, int(text.size()));
  // The selected characters count as free room. With limit 5, text "abcd" and 1 to 3 selected,
  // room is 5 - (4 - 2) = 3: "wxyz" is cut to "wxy" and gives "awxyd", caret at 4. Room is
  // negative when the text is already over the limit, hence the max with 0 below.
  const int room = s.limit - (int(text.size()) - (b - a));
  if (int(with.size()) > room) with = with.substr(0, size_t(std::max(0, room)));
  // Nothing to insert and nothing to remove: no EN_CHANGE is sent.
  if (with.empty() && a == b) return;
  text.replace(size_t(a), size_t(b - a), with);
  s.caret = s.anchor = a + int(with.size());
  SetText(w, std::move(text));
}

// The caret's position from a pen point.
int PositionAt(HWND w, int x, int y) {
  EditState& s = StateOf<EditState>(w);
  const std::u16string text = Shown(GetWindowText(w), GetControlStyle(w));
  size_t lineStart = 0;
  int first = s.scroll;
  if (GetControlStyle(w) & ES_MULTILINE) {
    first = 0;
    int line = std::max(0, (y - kPad) / kUiFontHeight);
    // A point below the last line stays on the last line, as the search finds no further newline.
    while (line > 0) {
      const size_t nl = text.find(u'\n', lineStart);
      if (nl == std::u16string::npos) break;
      lineStart = nl + 1;
      --line;
    }
  } else {
    lineStart = size_t(std::min<int>(first, int(text.size())));
  }
  int cx = kPad;
  size_t i = lineStart;
  while (i < text.size() && text[i] != u'\n') {
    const int cw = UiCharWidth(text[i]);
    // The nearer edge of a character wins. For an 8 wide character starting at 4, x = 7 puts the
    // caret before it and x = 8 after it.
    if (x < cx + cw / 2) break;
    cx += cw;
    ++i;
  }
  return int(i);
}

void Paint(HWND w) {
  EditState s = StateOf<EditState>(w);
  const uint32_t style = GetControlStyle(w);
  const std::u16string text = Shown(GetWindowText(w), style);
  const bool enabled = IsWindowEnabled(w), focused = GetFocus() == w;
  const bool multi = style & ES_MULTILINE;
  PaintWith(w, [&](Canvas& c, const Rect& r) {
    c.FillRect(r, enabled && !(style & ES_READONLY) ? ui_colour::kWindow : ui_colour::kFace);
    c.Edge(r, true);
    c.IntersectClip(Rect{2, 2, r.right - 2, r.bottom - 2});
    const int a = std::min(s.anchor, s.caret), b = std::max(s.anchor, s.caret);
    const uint32_t ink = enabled ? ui_colour::kText : ui_colour::kGrayText;
    int y = multi ? kPad : (r.bottom - kUiFontHeight) / 2;
    int x = kPad;
    size_t i = multi ? 0 : size_t(std::min<int>(s.scroll, int(text.size())));
    // Centred and right-aligned text is drawn from its first character, whatever the scroll
    // position.
    if (!multi && (style & (ES_CENTER | ES_RIGHT))) {
      const int tw = UiTextWidth(text);
      x = (style & ES_CENTER) ? (r.right - tw) / 2 : r.right - kPad - tw;
      i = 0;
    }
    const int x0 = x;
    // The end test comes after the caret test, so the caret is also drawn when it stands behind
    // the last character or in an empty field.
    for (;; ++i) {
      if (int(i) == s.caret && focused) c.FillRect(Rect{x, y, x + 1, y + kUiFontHeight}, ui_colour::kText);
      if (i >= text.size()) break;
      if (text[i] == u'\n') {
        y += kUiFontHeight;
        x = x0;
        continue;
      }
      const int cw = UiCharWidth(text[i]);
      const bool sel = int(i) >= a && int(i) < b && focused;
      if (sel) c.FillRect(Rect{x, y, x + cw, y + kUiFontHeight}, ui_colour::kSelection);
      c.TextOut(x, y, std::u16string_view(&text[i], 1), sel ? ui_colour::kSelectionText : ink);
      x += cw;
    }
  });
}

// Keeps the caret inside a single-line field.
void ScrollToCaret(HWND w) {
  EditState& s = StateOf<EditState>(w);
  if (GetControlStyle(w) & ES_MULTILINE) return;
  Rect r;
  GetClientRect(w, &r);
  const std::u16string text = Shown(GetWindowText(w), GetControlStyle(w));
  s.scroll = std::min(s.scroll, s.caret);
  // The 1 leaves space for the caret's own width. A field 100 wide has 100 - 8 - 1 = 91: eleven 8
  // wide characters fit, and a caret at 12 (96) moves scroll from 0 to 1.
  const int room = r.right - 2 * kPad - 1;
  while (s.scroll < s.caret && UiTextWidth(std::u16string_view(text).substr(size_t(s.scroll), size_t(s.caret - s.scroll))) > room)
    ++s.scroll;
}

}  // namespace

intptr_t EditProc(HWND w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  const uint32_t style = GetControlStyle(w);
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      SetFocus(w);
      EditState& s = StateOf<EditState>(w);
      s.caret = s.anchor = PositionAt(w, PenX(lParam), PenY(lParam));
      InvalidateRect(w, nullptr, true);
      return 0;
    }
    case WM_SETFOCUS:
      InvalidateRect(w, nullptr, true);
      NotifyParent(w, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      InvalidateRect(w, nullptr, true);
      NotifyParent(w, EN_KILLFOCUS);
      return 0;
    case WM_CHAR: {
      if (style & ES_READONLY) return 0;
      const char16_t ch = char16_t(wParam);
      EditState& s = StateOf<EditState>(w);
      if (ch == 8) {
        // Without a selection, backspace first selects the character before the caret, then
        // removes it like any selection. At position 0 the selection stays empty and
        // ReplaceSelection does nothing.
        if (s.anchor == s.caret && s.caret > 0) --s.anchor;
        ReplaceSelection(w, u"");
      } else if (ch == 13) {
        if (style & ES_MULTILINE) ReplaceSelection(w, u"\n");
      } else if (ch >= 32 && ch != 127) {
        // The digit check applies to typed characters; WM_SETTEXT does not pass through it.
        if ((style & ES_NUMBER) && (ch < u'0' || ch > u'9')) return 0;
        ReplaceSelection(w, std::u16string_view(&ch, 1));
      }
      ScrollToCaret(w);
      return 0;
    }
    case WM_KEYDOWN: {
      EditState& s = StateOf<EditState>(w);
      const int n = int(GetWindowText(w).size());
      switch (wParam) {
        // With a selection, the arrow drops it and goes to its edge instead of moving by one:
        // anchor 2 and caret 5 give 2 for left and 5 for right.
        case VK_LEFT: s.caret = s.anchor = std::max(0, std::min(s.caret, s.anchor) - (s.caret == s.anchor ? 1 : 0)); break;
        case VK_RIGHT: s.caret = s.anchor = std::min(n, std::max(s.caret, s.anchor) + (s.caret == s.anchor ? 1 : 0)); break;
        case VK_HOME: s.caret = s.anchor = 0; break;
        case VK_END: s.caret = s.anchor = n; break;
        case VK_DELETE:
          if (!(style & ES_READONLY)) {
            if (s.anchor == s.caret && s.caret < n) ++s.anchor;
            ReplaceSelection(w, u"");
          }
          break;
        default: return 0;
      }
      ScrollToCaret(w);
      // Arrow keys change just the caret, without going through SetText, so the redraw is
      // requested here.
      InvalidateRect(w, nullptr, true);
      return 0;
    }
    case WM_SETTEXT: {
      // lParam is the address of a std::u16string, not of a character array. The limit is not
      // applied to this text.
      if (!lParam) return 0;
      std::u16string t = *reinterpret_cast<const std::u16string*>(lParam);
      EditState& s = StateOf<EditState>(w);
      s.caret = s.anchor = int(t.size());
      s.scroll = 0;
      SetText(w, std::move(t));
      ScrollToCaret(w);
      return 1;
    }
    case EM_SETSEL: {
      EditState& s = StateOf<EditState>(w);
      const int n = int(GetWindowText(w).size());
      const int a = int(intptr_t(wParam)), b = int(lParam);
      s.anchor = a < 0 ? s.caret : std::min(a, n);
      s.caret = b < 0 ? n : std::min(b, n);
      // A negative start means no selection, just a caret at the end position. With 5 characters,
      // (0, -1) selects all of them and (-1, -1) puts the caret at 5.
      if (a < 0) s.anchor = s.caret;
      ScrollToCaret(w);
      InvalidateRect(w, nullptr, true);
      return 0;
    }
    case EM_GETSEL: {
      EditState& s = StateOf<EditState>(w);
      return intptr_t(MakeWParam(uint32_t(std::min(s.anchor, s.caret)), uint32_t(std::max(s.anchor, s.caret))));
    }
    case EM_LIMITTEXT:
      // A lower limit does not shorten text already in the field; it acts on the next insertion.
      StateOf<EditState>(w).limit = wParam == 0 ? kDefaultLimit : int(wParam);
      return 0;
    case EM_GETLIMITTEXT:
      return StateOf<EditState>(w).limit;
    case WM_PAINT:
      Paint(w);
      return 0;
    default:
      return DefWindowProc(w, message, wParam, lParam);
  }
}

}  // namespace plat::win
