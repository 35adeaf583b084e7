// The screen window's input path: pen, keys and typed characters reach the kernel entries it
// calls (recorded here), injected as the panel's own input arrives.
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/input.h"
#include "platform/window.h"
#include "shell/screen_window.h"
#include "shell_env.h"

namespace {
using namespace std::chrono_literals;

struct Call {
  char kind;  // 'k' knAddKbdInput, 't' knAddTsInput, 's' knAddUsbScannerInput
  int32_t a, b, c;
  std::u16string text;
  bool operator==(const Call&) const = default;
};

std::mutex gLock;
std::vector<Call> gCalls;

void Kbd(int32_t type, int32_t key, int32_t ch) {
  std::lock_guard<std::mutex> g(gLock);
  gCalls.push_back({'k', type, key, ch, {}});
}
void Ts(int32_t type, int32_t x, int32_t y) {
  std::lock_guard<std::mutex> g(gLock);
  gCalls.push_back({'t', type, x, y, {}});
}
intptr_t Scanner(intptr_t count, intptr_t buffer, intptr_t) {
  std::lock_guard<std::mutex> g(gLock);
  gCalls.push_back({'s', int32_t(count), 0, 0, std::u16string(reinterpret_cast<const char16_t*>(buffer), size_t(count))});
  return 0;
}

std::vector<Call> Take() {
  std::lock_guard<std::mutex> g(gLock);
  return std::exchange(gCalls, {});
}

// Input as it arrives from the operator: each event served before the next one comes.
void Down(uint32_t vk, uint32_t repeat = 1) {
  plat::InjectKeyDown(vk, repeat);
  plat::PumpPendingMessages();
}
void Up(uint32_t vk) {
  plat::InjectKeyUp(vk);
  plat::PumpPendingMessages();
}
void Text(std::u16string_view t) {
  plat::InjectText(t);
  plat::PumpPendingMessages();
}

Call K(int32_t type, int32_t key, int32_t ch) { return {'k', type, key, ch, {}}; }
Call T(int32_t type, int32_t x, int32_t y) { return {'t', type, x, y, {}}; }
Call S(const std::u16string& text) { return {'s', int32_t(text.size()), 0, 0, text}; }

class ScreenWindowTest : public tavrel_test::ShellEnv {
 protected:
  void SetUp() override {
    ShellEnv::SetUp();
    PutKernel(KF_AddKbdInput, &Kbd);
    PutKernel(KF_AddTsInput, &Ts);
    PutKernel(KF_AddUsbScannerInput, &Scanner);
    Take();
    plat::ResetInputState();
    ASSERT_TRUE(window.Create(nullptr, u"demo", plat::Rect{0, 0, 800, 480}, 0xC0000000u));
    window.ShowWindow(plat::SW_SHOW);
    plat::SetForegroundWindow(window.hwnd());
    plat::SetFocus(window.hwnd());
    plat::PumpPendingMessages();
  }
  void TearDown() override {
    window.DestroyWindow();
    plat::ResetInputState();
    ShellEnv::TearDown();
  }
  // Serves the injected input, then waits past the typed characters' delivery.
  std::vector<Call> Settle() {
    plat::PumpPendingMessages();
    std::this_thread::sleep_for(120ms);
    plat::PumpPendingMessages();
    return Take();
  }
  shell::R7700Window window;
};

TEST_F(ScreenWindowTest, KeysAndTypedCharactersReachTheKernelAsTheTableSays) {
  constexpr int32_t F = int32_t(0x80000000u);
  struct Case {
    const char* name;
    std::function<void()> input;
    std::vector<Call> expect;
  } cases[] = {
      {"scanner burst with CR", [] { Text(u"12345"); Down(plat::VK_RETURN); Up(plat::VK_RETURN); },
       {S(u"12345")}},
      {"one typed A", [] { Text(u"A"); }, {K(1, -1, int32_t(0x80000141u)), K(2, -1, int32_t(0x80000141u))}},
      {"Shift+F5",
       [] {
         Down(plat::VK_SHIFT);
         Down(0x74);
         Up(0x74);
         Up(plat::VK_SHIFT);
       },
       {K(1, int32_t(0x80001074u), -1), K(2, int32_t(0x80001074u), -1)}},
      {"Ctrl+F1",
       [] {
         Down(plat::VK_CONTROL);
         Down(plat::VK_F1);
         Up(plat::VK_F1);
         Up(plat::VK_CONTROL);
       },
       {K(1, int32_t(0x80001170u), -1), K(2, int32_t(0x80001170u), -1)}},
      // One press of Esc or Enter is one key: its typed character is the same press.
      {"Esc+F1",
       [] {
         Down(plat::VK_ESCAPE);
         Down(plat::VK_F1);
         Up(plat::VK_F1);
         Up(plat::VK_ESCAPE);
       },
       {K(1, -1, int32_t(0x8000011Bu)), K(1, int32_t(0x80000170u), -1), K(2, int32_t(0x80000170u), -1),
        K(2, -1, int32_t(0x8000011Bu))}},
      {"Enter", [] { Down(plat::VK_RETURN); Up(plat::VK_RETURN); },
       {K(1, -1, int32_t(0x8000010Du)), K(2, -1, int32_t(0x8000010Du))}},
      {"a typed CR alone is still a key", [] { Text(u"\r"); },
       {K(1, -1, int32_t(0x8000010Du)), K(2, -1, int32_t(0x8000010Du))}},
      {"arrow and Delete", [] { Down(plat::VK_LEFT); Up(plat::VK_LEFT); Down(plat::VK_DELETE); },
       {K(1, -1, F | 0x25), K(2, -1, F | 0x25), K(1, -1, F | 0x2E)}},
      {"auto-repeat ignored", [] { Down(0x71); Down(0x71, 3); Up(0x71); },
       {K(1, F | 0x71, -1), K(2, F | 0x71, -1)}},
      {"a key outside the table", [] { Down('Q'); Up('Q'); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::ResetInputState();
    c.input();
    const std::vector<Call> got = Settle();
    ASSERT_EQ(got.size(), c.expect.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].kind, c.expect[i].kind);
      EXPECT_EQ(got[i].a, c.expect[i].a);
      EXPECT_EQ(got[i].b, c.expect[i].b);
      EXPECT_EQ(got[i].c, c.expect[i].c);
      EXPECT_EQ(got[i].text, c.expect[i].text);
    }
  }
}

TEST_F(ScreenWindowTest, PenIsClampedAtZeroAndAMoveWithoutTheButtonIsNotReported) {
  plat::HWND w = window.hwnd();
  plat::SendMessage(w, plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::MakePenLParam(-3, 17));
  plat::SendMessage(w, plat::WM_MOUSEMOVE, 0, plat::MakePenLParam(40, 40));
  plat::SendMessage(w, plat::WM_MOUSEMOVE, plat::MK_LBUTTON, plat::MakePenLParam(25, -9));
  plat::SendMessage(w, plat::WM_LBUTTONUP, 0, plat::MakePenLParam(26, 30));
  plat::SendMessage(w, plat::WM_LBUTTONDBLCLK, plat::MK_LBUTTON, plat::MakePenLParam(5, 6));
  const std::vector<Call> expect = {T(0, 0, 17), T(3, 25, 0), T(1, 26, 30), T(0, 5, 6)};
  EXPECT_EQ(Take(), expect);

  // Real pen input on the display lands in client coordinates.
  plat::InjectPenDown(100, 200);
  plat::InjectPenUp(101, 201);
  plat::PumpPendingMessages();
  const std::vector<Call> injected = {T(0, 100, 200), T(1, 101, 201)};
  EXPECT_EQ(Take(), injected);
}

TEST_F(ScreenWindowTest, ABurstBeyondTheBufferKeepsItsFirst1024Characters) {
  std::u16string text;
  for (int i = 0; i < 2000; ++i) text.push_back(char16_t(u'0' + i % 10));
  plat::InjectText(text);
  const std::vector<Call> got = Settle();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, 's');
  EXPECT_EQ(got[0].a, 1024);
  EXPECT_EQ(got[0].text, text.substr(0, 1024));
  // Repeat counts stop at the capacity too; characters above 255 add nothing.
  plat::SendMessage(window.hwnd(), plat::WM_CHAR, u'x', 5000);
  plat::SendMessage(window.hwnd(), plat::WM_CHAR, 0x416, 1);
  const std::vector<Call> repeated = Settle();
  ASSERT_EQ(repeated.size(), 1u);
  EXPECT_EQ(repeated[0].a, 1024);
  EXPECT_EQ(repeated[0].text, std::u16string(1024, u'x'));
}

// A window that goes while its delivery is pending leaves nothing behind to run.
TEST_F(ScreenWindowTest, AWindowDestroyedWithADeliveryPendingDeliversNothingAfterwards) {
  for (int i = 0; i < 20; ++i) {
    auto w = std::make_unique<shell::R7700Window>();
    ASSERT_TRUE(w->Create(nullptr, u"x", plat::Rect{0, 0, 10, 10}, 0xC0000000u));
    plat::SendMessage(w->hwnd(), plat::WM_CHAR, u'7', 1);
    if (i % 2) std::this_thread::sleep_for(std::chrono::milliseconds(29 + i % 3));
    w.reset();
  }
  std::this_thread::sleep_for(100ms);
  for (const Call& c : Take()) EXPECT_EQ(c.kind, 'k');  // only whole deliveries, none later
  std::this_thread::sleep_for(60ms);
  EXPECT_TRUE(Take().empty());
}

}  // namespace
