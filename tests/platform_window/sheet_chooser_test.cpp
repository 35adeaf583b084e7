// Property sheets switching pages by their tabs, and the layer's file chooser over real files
// in a temporary data root, both driven by taps.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "platform/dialog.h"
#include "platform/file.h"
#include "platform/msgbox.h"
#include "platform/temp_root.h"
#include "platform/text.h"
#include "platform/ui_driver.h"
#include "platform_display/test_env.h"
#include "platform_window/ui_env.h"

namespace {

using namespace plat;
using tavrel_test::ScopedEnv;
using tavrel_test::UiThread;

class Headless : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(tavrel_test::LoadStrres(), nullptr);
    SetResourceModule(tavrel_test::LoadStrres());
    CloseDisplay();
    ASSERT_TRUE(SetDisplayMode({800, 480, 32}));
    ASSERT_EQ(OpenDisplay(), PresenterKind::Headless);
    ResetInputState();
  }
  void TearDown() override {
    SetMessageBoxResponder(nullptr);
    CloseDisplay();
  }
  ScopedEnv display_{"TAVREL_HMI_DISPLAY", "headless"};
};

class CountingPage : public PropertyPage {
 public:
  explicit CountingPage(uint32_t id) : PropertyPage(id) {}
  bool OnSetActive() override {
    ++activations;
    return true;
  }
  std::atomic<int> activations{0};
};

TEST_F(Headless, APropertySheetShowsThePageOfTheTappedTab) {
  FrameWnd frame;
  PropertySheet sheet;
  CountingPage general(23022), receive(23026);
  std::promise<void> made;
  UiThread ui([&] {
    ASSERT_TRUE(frame.Create(u"Sheet", WS_POPUP | WS_CAPTION | WS_VISIBLE, Rect{20, 20, 520, 460}));
    sheet.AddPage(&general);
    sheet.AddPage(&receive);
    ASSERT_TRUE(sheet.Create(frame.hwnd(), Rect{5, 5, 495, 405}));
    made.set_value();
  });
  made.get_future().wait();
  ASSERT_TRUE(ui::WaitIdle(frame.hwnd()));
  TabCtrl& tabs = sheet.Tabs();
  ASSERT_EQ(tabs.GetItemCount(), 2);
  EXPECT_EQ(tabs.GetItemText(0), u"General");
  EXPECT_EQ(tabs.GetItemText(1), u"Receive");
  EXPECT_TRUE(IsWindowVisible(general.hwnd()));
  EXPECT_FALSE(IsWindowVisible(receive.hwnd()));
  // The second tab starts after the first one ("General": 7 glyphs of 8 pixels plus 20).
  ASSERT_TRUE(ui::ClickAt(tabs.hwnd(), 2 + 76 + 20, 14));
  EXPECT_EQ(sheet.GetActiveIndex(), 1);
  EXPECT_FALSE(IsWindowVisible(general.hwnd()));
  EXPECT_TRUE(IsWindowVisible(receive.hwnd()));
  EXPECT_EQ(receive.activations, 1);
  // The page's controls are its template's: the progress bar of the Receive page.
  EXPECT_EQ(GetWindowClass(ui::FindControl(receive.hwnd(), 1225)), WindowClass::Progress);
  RunOnWindowThread(frame.hwnd(), [&] { frame.DestroyWindow(); });
  EXPECT_EQ(sheet.hwnd(), nullptr);  // children go with their frame
}

TEST_F(Headless, TheFileChooserListsFoldersAndMatchingFilesAndReturnsTheTappedOne) {
  TempDataRoot root;
  ASSERT_TRUE(CreateDirectory(u"\\SDMemory"));
  ASSERT_TRUE(CreateDirectory(u"\\SDMemory\\Data"));
  ASSERT_TRUE(CreateDirectory(u"\\SDMemory\\Data\\Old"));
  for (const char16_t* f : {u"\\SDMemory\\Data\\b.csv", u"\\SDMemory\\Data\\a.csv", u"\\SDMemory\\Data\\notes.txt"})
    ASSERT_TRUE(WriteFileAtomic(f, "x", 1));
  std::mutex m;
  std::vector<std::u16string> boxes;
  SetMessageBoxResponder([&](const MessageBoxRecord& b) {
    std::lock_guard<std::mutex> lock(m);
    boxes.push_back(b.text);
    return IDOK;
  });
  FileChooser fc;
  fc.folder = u"\\SDMemory\\Data";
  fc.filter = u"(*.csv)|*.csv|(*.txt)|*.txt|";
  fc.defaultExt = u"csv";
  fc.flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
  std::atomic<intptr_t> result{0};
  UiThread ui([&] { result = ShowFileChooser(fc); }, false);
  HWND dlg = ui::WaitForWindow(u"Open");
  ASSERT_NE(dlg, nullptr);
  HWND list = ui::FindControl(dlg, 101);
  auto item = [&](int i) {
    std::u16string t;
    SendMessage(list, LB_GETTEXT, uintptr_t(i), reinterpret_cast<intptr_t>(&t));
    return t;
  };
  ASSERT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(item(0), u"[Old]");
  EXPECT_EQ(item(1), u"a.csv");
  EXPECT_EQ(item(2), u"b.csv");
  HWND name = ui::FindControl(dlg, 102), ok = ui::FindControl(dlg, IDOK);
  // A name that is not there is refused with a box (the default extension is added first).
  ASSERT_TRUE(ui::Type(name, u"missing"));
  ASSERT_TRUE(ui::Click(ok));
  {
    std::lock_guard<std::mutex> lock(m);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(Utf16ToUtf8(boxes[0]).find("missing.csv"), std::string::npos);
  }
  EXPECT_TRUE(IsWindow(dlg));
  // A tap on the third row (rows of 18 pixels below a 2-pixel edge) puts its name in the field.
  ASSERT_TRUE(ui::ClickAt(list, 40, 2 + 2 * 18 + 9));
  EXPECT_EQ(ui::Text(name), u"b.csv");
  ASSERT_TRUE(ui::Click(ok));
  ui.Join();
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(fc.path, JoinPath(u"\\SDMemory\\Data", u"b.csv"));

  // Above the storage roots the chooser shows only them, and saves nothing there.
  FileChooser save;
  save.save = true;
  save.folder = u"\\SDMemory";
  save.filter = u"(*.csv)|*.csv|";
  UiThread ui2([&] { result = ShowFileChooser(save); }, false);
  dlg = ui::WaitForWindow(u"Save As");
  ASSERT_NE(dlg, nullptr);
  list = ui::FindControl(dlg, 101);
  ASSERT_TRUE(ui::Click(ui::FindControl(dlg, 104)));  // Up
  ASSERT_GE(SendMessage(list, LB_GETCOUNT, 0, 0), 1);
  bool sd = false;
  for (int i = 0; i < int(SendMessage(list, LB_GETCOUNT, 0, 0)); ++i) {
    const std::u16string t = item(i);
    EXPECT_TRUE(t == u"[HardDisk]" || t == u"[SDMemory]" || t == u"[USBHD]") << Utf16ToUtf8(t);
    sd = sd || t == u"[SDMemory]";
  }
  EXPECT_TRUE(sd);
  ASSERT_TRUE(ui::Type(ui::FindControl(dlg, 102), u"top.csv"));
  ASSERT_TRUE(ui::Click(ui::FindControl(dlg, IDOK)));
  EXPECT_TRUE(IsWindow(dlg));
  {
    std::lock_guard<std::mutex> lock(m);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(Utf16ToUtf8(boxes[1]).find("storage"), std::string::npos);
  }
  ASSERT_TRUE(ui::Click(ui::FindControl(dlg, IDCANCEL)));
  ui2.Join();
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_TRUE(save.path.empty());
}

}  // namespace
