// Message boxes on the panel display: a modal dialog with the box's icon, text and buttons.
// Without a display that someone can see (headless), the box's default button answers at once.
#include <algorithm>

#include "platform/dialog.h"
#include "platform/display.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "window/window_core.h"

namespace plat::win {
namespace {

// The four icons, drawn as pictures of our own.
const char* IconDescription(unsigned flags) {
  switch (flags & 0xF0) {
    case MB_ICONSTOP:
      return "ICON 0 32 32\nclear\ncircle 15 15 15 C00000\nring 15 15 15 800000\n"
             "line 9 9 21 21 FFFFFF\nline 10 9 22 21 FFFFFF\nline 21 9 9 21 FFFFFF\nline 22 9 10 21 FFFFFF\nEND";
    case MB_ICONQUESTION:
      return "ICON 0 32 32\nclear\ncircle 15 15 15 2060C0\nring 15 15 15 103070\ntext 12 8 FFFFFF \"?\"\nEND";
    case MB_ICONEXCLAMATION:
      return "ICON 0 32 32\nclear\ncircle 15 17 14 E0B000\nring 15 17 14 806000\ntext 12 9 000000 \"!\"\nEND";
    case MB_ICONINFORMATION:
      return "ICON 0 32 32\nclear\ncircle 15 15 15 2060C0\nring 15 15 15 103070\ntext 12 8 FFFFFF \"i\"\nEND";
    default:
      return nullptr;
  }
}

struct ButtonSpec {
  int id;
  const char* text;
};

std::vector<ButtonSpec> ButtonsOf(unsigned flags) {
  switch (flags & 0xF) {
    case MB_OKCANCEL: return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, "Abort"}, {IDRETRY, "Retry"}, {IDIGNORE, "Ignore"}};
    case MB_YESNOCANCEL: return {{IDYES, "Yes"}, {IDNO, "No"}, {IDCANCEL, "Cancel"}};
    case MB_YESNO: return {{IDYES, "Yes"}, {IDNO, "No"}};
    case MB_RETRYCANCEL: return {{IDRETRY, "Retry"}, {IDCANCEL, "Cancel"}};
    default: return {{IDOK, "OK"}};
  }
}

class BoxDialog : public Dialog {
 public:
  BoxDialog(DialogTemplate t, std::vector<int> ids, PictureRef icon) : Dialog(std::move(t)), ids_(std::move(ids)), icon_(std::move(icon)) {}
  bool OnInitDialog() override {
    if (icon_) plat::SendMessage(GetDlgItem(kIconId), STM_SETIMAGE, 0, reinterpret_cast<intptr_t>(&icon_));
    return Dialog::OnInitDialog();
  }
  bool OnCommand(int id, int code, HWND) override {
    if (code != int(BN_CLICKED)) return false;
    // Esc asks for Cancel; a box without a Cancel button stays.
    if (std::find(ids_.begin(), ids_.end(), id) != ids_.end()) EndDialog(id);
    return true;
  }
  static constexpr int kIconId = 0xFFF0, kTextId = 0xFFF1;

 private:
  std::vector<int> ids_;
  PictureRef icon_;
};

}  // namespace

int ShowBoxOnDisplay(const MessageBoxRecord& box) {
  if (ActivePresenter() != PresenterKind::Sdl) return DefaultButtonOf(box.flags);
  DialogTemplate t;
  t.caption = box.caption;
  t.style = WS_POPUP | WS_CAPTION | WS_BORDER | WS_SYSMENU;
  PictureRef icon;
  if (const char* d = IconDescription(box.flags)) {
    auto p = std::make_shared<Picture>();
    std::string why;
    if (ParsePicture(d, p.get(), &why)) icon = p;
  }
  const int textLeft = icon ? 60 : 16;
  const int screenW = GetSystemMetrics(SM_CXSCREEN);
  const int textWidth = std::clamp(UiTextWidth(box.text) + 8, 160, std::max(160, screenW - 160));
  std::vector<uint32_t> scratch(1);
  Canvas measure(scratch.data(), 1, 1, 1);
  Rect tr{0, 0, textWidth, 0};
  measure.DrawText(box.text, &tr, DT_WORDBREAK | DT_CALCRECT, 0);
  const int textHeight = std::max(32, tr.bottom);
  const std::vector<ButtonSpec> buttons = ButtonsOf(box.flags);
  const int bw = 88, bh = 28, gap = 10;
  const int rowWidth = int(buttons.size()) * bw + (int(buttons.size()) - 1) * gap;
  t.width = std::max(textLeft + textWidth + 16, rowWidth + 32);
  t.height = 16 + textHeight + 16 + bh + 12;
  if (icon) {
    ControlTemplate c;
    c.kind = ControlKind::Picture;
    c.id = BoxDialog::kIconId;
    c.rect = Rect{16, 16, 48, 48};
    c.style = WS_CHILD | WS_VISIBLE;
    c.controlStyle = SS_ICON;
    t.controls.push_back(c);
  }
  ControlTemplate text;
  text.kind = ControlKind::Static;
  text.id = BoxDialog::kTextId;
  text.rect = Rect{textLeft, 16, textLeft + textWidth, 16 + textHeight};
  text.text = box.text;
  text.style = WS_CHILD | WS_VISIBLE;
  t.controls.push_back(text);
  const size_t def = std::min<size_t>((box.flags >> 8) & 0xF, buttons.size() - 1);
  std::vector<int> ids;
  int x = (t.width - rowWidth) / 2;
  for (size_t i = 0; i < buttons.size(); ++i) {
    ControlTemplate b;
    b.kind = i == def ? ControlKind::DefButton : ControlKind::Button;
    b.id = buttons[i].id;
    b.rect = Rect{x, t.height - 12 - bh, x + bw, t.height - 12};
    b.text = Utf8ToUtf16(buttons[i].text);
    b.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == 0 ? WS_GROUP : 0);
    b.controlStyle = i == def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    t.controls.push_back(b);
    ids.push_back(buttons[i].id);
    x += bw + gap;
  }
  BoxDialog dlg(std::move(t), ids, icon);
  if (box.owner && IsWindow(box.owner)) dlg.SetOwnerWindow(box.owner);
  const intptr_t r = dlg.DoModal();
  return r > 0 ? int(r) : DefaultButtonOf(box.flags);
}

}  // namespace plat::win
