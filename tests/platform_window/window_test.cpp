// The window layer driven headless through the real input path: dialogs from the resource
// library's templates, their handlers and results, message boxes, timers, cross-thread posts.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/controls.h"
#include "platform/dialog.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "platform/time.h"
#include "platform/ui_driver.h"
#include "platform_display/test_env.h"
#include "platform_window/ui_env.h"

namespace {

using namespace plat;
using tavrel_test::ScopedEnv;
using tavrel_test::UiThread;

class WindowLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(tavrel_test::LoadStrres(), nullptr) << Utf16ToUtf8(LastErrorText());
    SetResourceModule(tavrel_test::LoadStrres());
    CloseDisplay();
    ASSERT_TRUE(SetDisplayMode({800, 480, 32}));
    ASSERT_EQ(OpenDisplay(), PresenterKind::Headless);
    ResetInputState();
    TakeRecordedMessageBoxes();
  }
  void TearDown() override {
    SetMessageBoxResponder(nullptr);
    CloseDisplay();
  }
  ScopedEnv display_{"TAVREL_HMI_DISPLAY", "headless"};
  ScopedEnv snapshot_{"TAVREL_HMI_SNAPSHOT", nullptr};
};

// The password dialog of the resource library with handlers of the test's own: a wrong entry
// shows a box and empties the field, the right one closes the dialog.
class PasswordDialog : public Dialog {
 public:
  PasswordDialog() : Dialog(232) {}
  bool OnInitDialog() override {
    Dialog::OnInitDialog();
    edit.Attach(GetDlgItem(1246));
    edit.SetLimitText(9);
    return true;
  }
  void OnOK() override {
    okThread = GetCurrentThreadId();
    const std::u16string entered = GetDlgItemText(1246);
    if (entered == u"123456789") {
      EndDialog(IDOK);
      return;
    }
    ++refused;
    answer = MessageBox(nullptr, u"The password is not correct.", u"Password", MB_OK | MB_ICONSTOP);
    SetDlgItemText(1246, u"");
    GotoDlgCtrl(GetDlgItem(1246));
  }
  Edit edit;
  std::atomic<uint32_t> okThread{0};
  std::atomic<int> refused{0}, answer{0};
};

TEST_F(WindowLayer, ADialogFromItsTemplateTakesTypingAndTapsRunsItsHandlersAndEndsWithItsResult) {
  std::mutex m;
  std::vector<MessageBoxRecord> seen;
  SetMessageBoxResponder([&](const MessageBoxRecord& box) {
    std::lock_guard<std::mutex> lock(m);
    seen.push_back(box);
    return IDRETRY;  // scripted: not the box's default, so the answer is seen to come from here
  });
  PasswordDialog dlg;
  std::atomic<intptr_t> result{0};
  UiThread ui([&] { result = dlg.DoModal(); }, false);

  HWND box = ui::WaitForWindow(u"Password");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(GetWindowThreadId(box), ui.id());
  HWND edit = ui::FindControl(box, 1246), ok = ui::FindControl(box, IDOK);
  ASSERT_NE(edit, nullptr);
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(GetControlStyle(edit) & ES_PASSWORD, ES_PASSWORD);

  ASSERT_TRUE(ui::Type(edit, u"42x"));  // a number field drops the letter
  EXPECT_EQ(ui::Text(edit), u"42");
  ASSERT_TRUE(ui::Click(ok));
  EXPECT_EQ(dlg.refused, 1);
  EXPECT_EQ(dlg.answer, IDRETRY);
  EXPECT_EQ(dlg.okThread, ui.id());
  {
    std::lock_guard<std::mutex> lock(m);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, u"The password is not correct.");
    EXPECT_EQ(seen[0].caption, u"Password");
    EXPECT_EQ(seen[0].flags, MB_OK | MB_ICONSTOP);
  }
  std::vector<MessageBoxRecord> recorded = TakeRecordedMessageBoxes();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].answer, IDRETRY);
  EXPECT_EQ(ui::Text(edit), u"");
  EXPECT_EQ(GetFocus(), edit);
  EXPECT_TRUE(IsWindow(box));

  // The field stops at its limit; Enter is the dialog's OK.
  ASSERT_TRUE(ui::Type(edit, u"1234567890"));
  EXPECT_EQ(ui::Text(edit), u"123456789");
  ui::PressKey(box, VK_RETURN);
  ui.Join();
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(dlg.refused, 1);
  EXPECT_FALSE(IsWindow(box));
  EXPECT_EQ(dlg.hwnd(), nullptr);
}

// The runtime's message-box dialog: data exchange of its text and check box.
class CheckedBox : public Dialog {
 public:
  CheckedBox() : Dialog(234) {}
  void DoDataExchange(DataExchange& dx) override {
    DDX_Text(dx, 1242, text);
    DDX_Check(dx, 1240, ticked);
  }
  bool OnInitDialog() override {
    SetWindowText(u"Question");
    return Dialog::OnInitDialog();
  }
  std::u16string text = u"Keep the data?";
  int ticked = 0;
};

TEST_F(WindowLayer, DataExchangeFillsTheControlsAndReadsThemBackOnOkButNotOnCancel) {
  struct Case {
    int button;
    int taps;  // on the check box
    intptr_t result;
    int ticked;
  };
  const Case cases[] = {{IDOK, 1, IDOK, 1}, {IDOK, 2, IDOK, 0}, {IDCANCEL, 1, IDCANCEL, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "button " << c.button << " taps " << c.taps);
    CheckedBox dlg;
    std::atomic<intptr_t> result{0};
    UiThread ui([&] { result = dlg.DoModal(); }, false);
    HWND box = ui::WaitForWindow(u"Question");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(ui::Text(ui::FindControl(box, 1242)), u"Keep the data?");
    for (int i = 0; i < c.taps; ++i) ASSERT_TRUE(ui::Click(ui::FindControl(box, 1240)));
    EXPECT_EQ(SendMessage(ui::FindControl(box, 1240), BM_GETCHECK, 0, 0), c.taps % 2);
    ui::Click(ui::FindControl(box, c.button));
    ui.Join();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(dlg.ticked, c.ticked);
  }
}

// A plain window of the test's that records what reaches it.
class Recorder : public Wnd {
 public:
  struct Got {
    uint32_t message;
    uintptr_t wParam;
    uint32_t thread;
  };
  intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    if (message >= WM_USER && message < WM_USER + 10) {
      std::lock_guard<std::mutex> lock(m);
      got.push_back({message, wParam, GetCurrentThreadId()});
      return intptr_t(wParam) * 3;
    }
    return Wnd::WindowProc(message, wParam, lParam);
  }
  void OnTimer(uintptr_t id) override {
    std::lock_guard<std::mutex> lock(m);
    ticks.push_back({WM_TIMER, id, GetCurrentThreadId()});
    if (ticks.size() == 3) {
      KillTimer(id);
      PostQuitMessage(0);
    }
  }
  std::mutex m;
  std::vector<Got> got, ticks;
};

TEST_F(WindowLayer, ATimerFiresOnTheWindowsThreadUntilKilled) {
  Recorder r;
  UiThread ui([&] {
    CreateParams p;
    p.style = WS_POPUP | WS_VISIBLE;
    p.rect = Rect{10, 10, 110, 60};
    ASSERT_TRUE(r.CreateEx(p));
    ASSERT_EQ(r.SetTimer(7, 15), 7u);
  });
  ui.Join();  // the third tick ends the loop
  std::lock_guard<std::mutex> lock(r.m);
  ASSERT_EQ(r.ticks.size(), 3u);
  for (const auto& t : r.ticks) {
    EXPECT_EQ(t.wParam, 7u);
    EXPECT_EQ(t.thread, ui.id());
  }
  r.DestroyWindow();
}

// Holding a spin arrow steps its buddy once, then after the delay at the repeat rate, all on the
// virtual clock; a timer of the window's own runs on that clock too; release stops it.
TEST_F(WindowLayer, HoldingASpinArrowRepeatsAtItsRateOnTheVirtualClock) {
  struct Clock {
    Clock() { UseVirtualClock(true, 1000); }
    ~Clock() { UseVirtualClock(false); }
  } clock;
  Wnd parent;
  CreateParams p;
  p.style = WS_POPUP | WS_VISIBLE;
  p.rect = Rect{0, 0, 800, 480};
  ASSERT_TRUE(parent.CreateEx(p));
  PropertyPage page(23023);  // spin 1214 with its buddy 195, 0 to 1000
  ASSERT_TRUE(page.CreatePage(parent.hwnd(), Rect{0, 0, 434, 349}));
  page.ShowWindow(SW_SHOW);
  PumpPendingMessages();
  HWND spin = page.GetDlgItem(1214), buddy = page.GetDlgItem(195);
  Rect r{};
  GetClientRect(spin, &r);
  int x = r.right / 2, y = r.bottom / 4;  // the upper arrow
  ASSERT_TRUE(ClientToScreen(spin, &x, &y));
  auto value = [&] {
    PumpPendingMessages();
    return Utf16ToUtf8(GetWindowText(buddy));
  };
  InjectPenDown(x, y);
  EXPECT_EQ(value(), "1");
  AdvanceVirtualClock(499);
  EXPECT_EQ(value(), "1");
  AdvanceVirtualClock(1);
  EXPECT_EQ(value(), "2");
  for (int i = 3; i <= 6; ++i) {
    AdvanceVirtualClock(99);
    EXPECT_EQ(value(), std::to_string(i - 1));
    AdvanceVirtualClock(1);
    EXPECT_EQ(value(), std::to_string(i));
  }
  InjectPenUp(x, y);
  AdvanceVirtualClock(1000);
  EXPECT_EQ(value(), "6");

  int ticks = 0;
  struct Ticker : Wnd {
    int* n;
    void OnTimer(uintptr_t) override { ++*n; }
  } ticker;
  ticker.n = &ticks;
  CreateParams tp;
  tp.style = WS_POPUP;
  ASSERT_TRUE(ticker.CreateEx(tp));
  ticker.SetTimer(3, 250);
  PumpPendingMessages();
  AdvanceVirtualClock(249);
  PumpPendingMessages();
  EXPECT_EQ(ticks, 0);
  AdvanceVirtualClock(1);
  PumpPendingMessages();
  EXPECT_EQ(ticks, 1);
  AdvanceVirtualClock(250);
  PumpPendingMessages();
  EXPECT_EQ(ticks, 2);
  ticker.DestroyWindow();
  page.DestroyWindow();
  parent.DestroyWindow();
}

TEST_F(WindowLayer, PostsFromOtherThreadsArriveInOrderOnTheWindowsThreadAndSendsGetTheirAnswer) {
  Recorder r;
  std::promise<void> made;
  UiThread ui([&] {
    CreateParams p;
    p.style = WS_POPUP;
    p.rect = Rect{0, 0, 50, 50};
    r.CreateEx(p);
    made.set_value();
  });
  made.get_future().wait();
  ASSERT_NE(r.hwnd(), nullptr);
  std::thread poster([&] {
    for (uintptr_t i = 0; i < 50; ++i) EXPECT_TRUE(PostMessage(r.hwnd(), WM_USER + 1, i, 0));
  });
  poster.join();
  // A send from here waits for the window's thread and returns what its handler answered.
  EXPECT_EQ(SendMessage(r.hwnd(), WM_USER + 2, 14, 0), 42);
  ASSERT_TRUE(ui::WaitIdle(r.hwnd()));
  {
    std::lock_guard<std::mutex> lock(r.m);
    ASSERT_EQ(r.got.size(), 51u);
    // Posts keep their order; a send is served ahead of posts still queued.
    std::vector<uintptr_t> posted;
    int sent = 0;
    for (const auto& g : r.got) {
      EXPECT_EQ(g.thread, ui.id());
      if (g.message == WM_USER + 1) posted.push_back(g.wParam);
      if (g.message == WM_USER + 2) ++sent;
    }
    ASSERT_EQ(posted.size(), 50u);
    for (uintptr_t i = 0; i < 50; ++i) EXPECT_EQ(posted[i], i);
    EXPECT_EQ(sent, 1);
  }
  // A window that is gone takes no posts.
  HWND gone = r.hwnd();
  EXPECT_TRUE(DestroyWindow(gone));
  EXPECT_FALSE(IsWindow(gone));
  EXPECT_FALSE(PostMessage(gone, WM_USER + 1, 0, 0));
  ui.PostQuit();
}

TEST(DialogTemplates, MalformedTemplatesAreRefusedWithTheLine) {
  struct Case {
    const char* text;
    const char* why;  // part of the reason
  };
  const Case cases[] = {
      {"", "empty"},
      {"DIALOG 1 100 \"x\"", "line 1"},
      {"DIALOG 1 0 50 \"x\"", "line 1"},
      {"DIALOG 1 100 50 \"x\" wobbly", "unknown dialog flag"},
      {"DIALOG 1 100 50 \"x\"\nknob 1 0 0 10 10 \"\"", "unknown control kind"},
      {"DIALOG 1 100 50 \"x\"\nbutton 1 0 0 10 \"\"", "line 2"},
      {"DIALOG 1 100 50 \"x\"\nbutton 1 0 0 10 10 \"open", "unclosed"},
      {"DIALOG 1 100 50 \"x\"\nedit 1 0 0 10 10 \"\" limit=lots", "unknown control flag"},
      {"DIALOG 1 100 50 \"x\"\nEND\nbutton 1 0 0 10 10 \"\"", "after END"},
  };
  for (const Case& c : cases) {
    DialogTemplate t;
    std::string why;
    EXPECT_FALSE(ParseDialogTemplate(c.text, &t, &why)) << c.text;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.text << " -> " << why;
  }
  DialogTemplate t;
  std::string why;
  ASSERT_TRUE(ParseDialogTemplate("DIALOG 9 200 100 \"T\" caption\n# c\nedit 5 1 2 30 20 \"a b\" password limit=4 hidden\nEND", &t, &why)) << why;
  ASSERT_EQ(t.controls.size(), 1u);
  EXPECT_EQ(t.controls[0].rect.right, 31);
  EXPECT_EQ(t.controls[0].text, u"a b");
  EXPECT_EQ(t.controls[0].limit, 4);
  EXPECT_EQ(t.controls[0].controlStyle & ES_PASSWORD, ES_PASSWORD);
  EXPECT_EQ(t.controls[0].style & WS_VISIBLE, 0u);
}

TEST(Strres, ServesEveryTemplateStringIconAndBitmapTheProgramNamesByNumber) {
  HMODULE m = tavrel_test::LoadStrres();
  ASSERT_NE(m, nullptr);
  for (uint32_t id : {23024u, 23022u, 23023u, 23027u, 23026u, 23001u, 200u, 231u, 232u, 234u, 3000u, 225u}) {
    DialogTemplate t;
    EXPECT_TRUE(LoadDialogTemplate(m, id, &t)) << "dialog " << id;
  }
  for (uint32_t id : {101u, 102u, 103u, 104u, 1224u, 1225u, 1227u, 1228u, 1229u, 1230u, 1231u, 1232u, 1233u, 1234u,
                      1235u, 1236u, 1237u, 12243u}) {
    std::u16string s;
    EXPECT_TRUE(LoadString(m, id, &s)) << "string " << id;
    EXPECT_FALSE(s.empty());
  }
  std::u16string none;
  EXPECT_FALSE(LoadString(m, 99999, &none));
  for (uint32_t id : {211u, 213u, 214u, 216u}) EXPECT_NE(LoadIcon(m, id, 16), nullptr) << "icon " << id;
  EXPECT_EQ(LoadIcon(m, 211, 32)->width, 32);
  for (uint32_t id : {202u, 203u, 204u, 205u, 206u, 207u, 220u, 221u, 222u}) EXPECT_NE(LoadPicture(m, id), nullptr) << "bitmap " << id;
  // The 48 fill patterns as 8 x 8 monochrome bitmaps (4307 paints nothing with the fill colour).
  for (uint32_t id = 4307; id <= 4354; ++id) {
    HBITMAP b = LoadBitmap(m, id);
    ASSERT_NE(b, nullptr) << id;
    int w = 0, h = 0;
    const uint8_t* bits = nullptr;
    ASSERT_TRUE(GetMonoBitmap(b, &w, &h, &bits));
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 8);
    if (id == 4307) {
      EXPECT_EQ(bits[0], 0xFF);
      EXPECT_EQ(bits[2], 0xFF);  // rows are 16-bit aligned: row byte, pad byte
    }
    DeleteObject(b);
  }
  EXPECT_EQ(LoadBitmap(m, 4306), nullptr);
  EXPECT_EQ(LoadBitmap(m, 4355), nullptr);
}

// A tree longer than its area scrolls to the item selected and by its scroll messages, and
// never past its last full page.
TEST_F(WindowLayer, ATreeScrollsToItsSelectionAndByItsScrollMessages) {
  CreateParams top;
  top.rect = Rect{0, 0, 300, 300};
  top.style = WS_POPUP | WS_VISIBLE;
  const HWND parent = CreateWindowEx(top);
  ASSERT_NE(parent, nullptr);
  TreeCtrl tree;
  CreateParams p;
  p.cls = WindowClass::Tree;
  p.style = WS_CHILD | WS_VISIBLE;
  p.rect = Rect{0, 0, 200, 104};  // five rows of 20 pixels inside its 2-pixel edge
  p.parent = parent;
  p.id = 5;
  ASSERT_TRUE(tree.CreateEx(p));
  std::vector<HTREEITEM> items;
  for (int i = 0; i < 30; ++i) items.push_back(tree.InsertItem(u"item " + Utf8ToUtf16(std::to_string(i)), 0));
  // The item in the first row shown.
  auto firstShown = [&] {
    SendMessage(tree.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MakePenLParam(60, 5));
    return tree.GetSelectedItem();
  };
  auto scroll = [&](uint32_t code, uint32_t pos = 0) { SendMessage(tree.hwnd(), WM_VSCROLL, MakeWParam(code, pos), 0); };
  EXPECT_EQ(firstShown(), items[0]);
  tree.SelectItem(items[20]);
  EXPECT_EQ(firstShown(), items[16]);
  scroll(SB_LINEDOWN);
  EXPECT_EQ(firstShown(), items[17]);
  scroll(SB_PAGEDOWN);
  scroll(SB_PAGEDOWN);
  EXPECT_EQ(firstShown(), items[25]);  // the last full page
  scroll(SB_THUMBPOSITION, 3);
  EXPECT_EQ(firstShown(), items[3]);
  tree.SelectItem(items[1]);
  EXPECT_EQ(firstShown(), items[1]);
  scroll(SB_PAGEUP);
  scroll(SB_LINEUP);
  EXPECT_EQ(firstShown(), items[0]);
  tree.SelectItem(items[29]);
  for (size_t i = 3; i < items.size(); ++i) tree.DeleteItem(items[i]);
  EXPECT_EQ(firstShown(), items[0]);
  DestroyWindow(parent);
}

}  // namespace

namespace {

// Keeps the system commands its window is sent; the menu's own (SC_MOUSEMENU) goes on to the
// default handling, which shows the menu.
class CommandRecorder : public Wnd {
 public:
  intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) != SC_MOUSEMENU) {
      std::lock_guard<std::mutex> lock(m);
      commands.push_back(wParam);
      return 0;
    }
    return Wnd::WindowProc(message, wParam, lParam);
  }
  std::vector<uintptr_t> Take() {
    std::lock_guard<std::mutex> lock(m);
    return std::exchange(commands, {});
  }
  std::mutex m;
  std::vector<uintptr_t> commands;
};

HWND MenuShownFor(HWND w) {
  for (HWND t : GetTopLevelWindows())
    if (GetOwner(t) == w && IsWindowVisible(t)) return t;
  return nullptr;
}

}  // namespace

TEST_F(WindowLayer, ATouchOnTheCaptionCornerShowsTheSystemMenuAndAChosenItemComesBackAsItsCommand) {
  CommandRecorder r;
  std::promise<void> made;
  UiThread ui([&] {
    CreateParams p;
    p.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
    p.rect = Rect{100, 60, 500, 360};
    r.CreateEx(p);
    HMENU menu = GetSystemMenu(r.hwnd(), false);
    AppendMenu(menu, MF_SEPARATOR, 0, u"");
    AppendMenu(menu, MF_STRING, 16, u"About");
    AppendMenu(menu, MF_STRING, 32, u"Other");
    made.set_value();
  });
  made.get_future().wait();
  ASSERT_TRUE(ui::WaitIdle(r.hwnd()));
  HMENU menu = GetSystemMenu(r.hwnd(), false);
  ASSERT_EQ(GetMenuItemCount(menu), 4);
  EXPECT_EQ(GetMenuItemID(menu, 0), SC_CLOSE);  // a fresh menu holds Close
  EXPECT_EQ(GetMenuItemID(menu, 1), 0u);
  EXPECT_EQ(GetMenuString(menu, 2), u"About");

  // Rows from the menu's top: Close 0-24, separator 24-32, About 32-56, Other 56-80.
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> taps;  // menu client points; a negative y lies above it
    std::vector<uintptr_t> commands;
    bool stillShown;
  };
  const Case cases[] = {
      {"About", {{50, 44}}, {16}, false},
      {"Other", {{50, 68}}, {32}, false},
      {"Close", {{50, 12}}, {SC_CLOSE}, false},
      {"separator chooses nothing", {{50, 28}}, {}, true},
      {"beside the menu closes it", {{50, -40}}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(ui::ClickAt(r.hwnd(), 12, -12));  // the caption's icon corner
    HWND shown = MenuShownFor(r.hwnd());
    ASSERT_NE(shown, nullptr);
    Rect wr, mr;
    GetWindowRect(r.hwnd(), &wr);
    GetWindowRect(shown, &mr);
    EXPECT_EQ(mr.left, wr.left);
    EXPECT_EQ(mr.top, wr.top + GetSystemMetrics(SM_CYCAPTION));
    for (const auto& [x, y] : c.taps) ASSERT_TRUE(ui::ClickAt(shown, x, y));
    EXPECT_EQ(r.Take(), c.commands);
    EXPECT_EQ(MenuShownFor(r.hwnd()) != nullptr, c.stillShown);
    if (c.stillShown) {
      ASSERT_TRUE(ui::ClickAt(shown, 50, 300));  // a touch below closes it
    }
    ASSERT_TRUE(ui::WaitIdle(r.hwnd()));
    EXPECT_EQ(MenuShownFor(r.hwnd()), nullptr);
    EXPECT_TRUE(r.Take().empty());
  }
  // Elsewhere on the caption the corner's touch is a drag, not the menu.
  ASSERT_TRUE(ui::ClickAt(r.hwnd(), 200, -12));
  EXPECT_EQ(MenuShownFor(r.hwnd()), nullptr);
  // The handle goes with its window.
  ASSERT_TRUE(DestroyWindow(r.hwnd()));
  EXPECT_FALSE(AppendMenu(menu, MF_STRING, 48, u"Late"));
  EXPECT_EQ(GetMenuItemCount(menu), -1);
  ui.PostQuit();
}
