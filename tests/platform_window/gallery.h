#pragma once
// A dialog with every kind of control, filled with content (for the rendering checks).
#include "platform/controls.h"
#include "platform/dialog.h"
#include "platform/resources.h"
#include "platform_window/ui_env.h"

namespace tavrel_test {

inline const char* kGalleryTemplate = R"(DIALOG 1 600 400 "Gallery" caption sysmenu at=100:40
static 10 10 10 180 20 "Text: ÄÖÜ 中文 عربي"
picture 11 10 36 32 32 "" image=211
group 12 200 6 190 96 "Group"
check 13 210 28 170 22 "Check box"
radio 14 210 52 170 22 "Radio one" group
radio 15 210 74 170 22 "Radio two"
button 16 400 10 90 30 "Push"
defbutton 17 500 10 90 30 "Default"
ownerdraw 18 400 46 90 30 ""
bitmapbutton 19 500 46 40 30 "" image=206
edit 20 10 110 180 26 "Edit text"
edit 21 10 142 180 26 "secret" password
edit 22 10 174 180 60 "Line one\nLine two" multiline
list 23 200 110 190 124 ""
combo 24 400 110 190 26 ""
edit 25 400 146 80 26 "5" number
spin 26 480 146 18 26 "" buddy=25 range=0:9
progress 27 400 182 190 22 "" range=0:100
tab 28 10 244 280 110 ""
tree 29 300 244 290 146 ""
defbutton 1 10 362 90 30 "OK"
button 2 110 362 90 30 "Cancel"
END)";

class Gallery : public plat::Dialog {
 public:
  explicit Gallery(const plat::DialogTemplate& t) : plat::Dialog(t) {}
  bool OnInitDialog() override {
    using namespace plat;
    Dialog::OnInitDialog();
    CheckDlgButton(13, BST_CHECKED);
    CheckDlgButton(15, BST_CHECKED);
    list.Attach(GetDlgItem(23));
    for (const char16_t* s : {u"First", u"Second", u"Third", u"Fourth", u"Fifth", u"Sixth", u"Seventh", u"Eighth"})
      list.AddString(s);
    list.SetCurSel(1);
    combo.Attach(GetDlgItem(24));
    for (const char16_t* s : {u"9600", u"19200", u"38400"}) combo.AddString(s);
    combo.SetCurSel(1);
    progress.Attach(GetDlgItem(27));
    progress.SetPos(60);
    tabs.Attach(GetDlgItem(28));
    tabs.InsertItem(0, u"General");
    tabs.InsertItem(1, u"Link 1");
    tabs.InsertItem(2, u"Receive");
    tree.Attach(GetDlgItem(29));
    ImageList images;
    images.Add(LoadIcon(nullptr, 214, 16));
    images.Add(LoadIcon(nullptr, 213, 16));
    tree.SetImageList(images);
    HTREEITEM root = tree.InsertItem(u"Line1", 0);
    tree.InsertItem(u"PLC 1", 1, root);
    tree.InsertItem(u"PLC 2", 1, root);
    tree.Expand(root, TVE_EXPAND);
    tree.SelectItem(root);
    return false;  // no focus: the picture does not depend on a caret
  }
  intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    using namespace plat;
    if (message == WM_DRAWITEM) {
      const auto* di = reinterpret_cast<const DrawItem*>(lParam);
      di->canvas->FillRect(di->rect, 0x204080);
      di->canvas->FrameRect(di->rect, 0xFFFFFF);
      plat::Rect r = di->rect;
      di->canvas->DrawText(u"Owner", &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE, 0xFFFF00);
      return 1;
    }
    if (message == WM_VSCROLL) ++spins;
    return Dialog::WindowProc(message, wParam, lParam);
  }
  bool OnCommand(int id, int code, plat::HWND) override {
    if (code == int(plat::BN_CLICKED)) clicked.push_back(id);
    return false;
  }
  plat::ListBox list;
  plat::ComboBox combo;
  plat::ProgressCtrl progress;
  plat::TabCtrl tabs;
  plat::TreeCtrl tree;
  std::vector<int> clicked;
  int spins = 0;
};

// The gallery shown modeless on a thread of its own (which serves it until the thread object goes).
struct ShownGallery {
  ShownGallery() : gallery(Template()), ui([this] {
    if (gallery.Create(plat::HWND(nullptr))) gallery.ShowWindow(plat::SW_SHOW);
  }) {}
  ~ShownGallery() {
    plat::HWND w = gallery.hwnd();
    if (w) plat::RunOnWindowThread(w, [this] { gallery.DestroyWindow(); });
  }
  static plat::DialogTemplate Template() {
    plat::DialogTemplate t;
    std::string why;
    if (!plat::ParseDialogTemplate(kGalleryTemplate, &t, &why)) ADD_FAILURE() << why;
    return t;
  }
  Gallery gallery;
  UiThread ui;
};

}  // namespace tavrel_test
