// The soft keyboard that the screen window opens below itself: every button's reports with and
// without Escape held (recorded from knAddKbdInput), its drag by the background, and that
// neither Escape nor Cancel closes it.
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/input.h"
#include "platform/window.h"
#include "shell/screen_window.h"
#include "shell/soft_keyboard.h"
#include "shell_env.h"

namespace {

// Presses the keyboard's buttons with window messages and reads the result where the kernel would
// get it: Kbd takes the place of KF_AddKbdInput and appends each report to gCalls. Needs answers
// KF_QlNeedsSoftKeypad from gNeeds, which decides whether creating the screen window also creates
// a keyboard. Both must therefore be installed before the fixture creates that window.
// SoftKeyboard() gives the current keyboard, or null when there is none.
struct Call {
  int32_t type, key, ch;
  bool operator==(const Call&) const = default;
};
// Lets a failed comparison print (1, 65, -1) instead of raw bytes.
std::ostream& operator<<(std::ostream& o, const Call& c) {
  return o << "(" << c.type << ", " << c.key << ", " << c.ch << ")";
}
std::vector<Call> gCalls;
int gNeeds = 1;

void Kbd(int32_t type, int32_t key, int32_t ch) { gCalls.push_back({type, key, ch}); }
int Needs() { return gNeeds; }

class SoftKeyboardTest : public tavrel_test::ShellEnv {
 protected:
  void SetUp() override {
    ShellEnv::SetUp();
    PutKernel(KF_AddKbdInput, &Kbd);
    PutKernel(KF_QlNeedsSoftKeypad, &Needs);
    // Input state outlasts a test, and an Escape still held would change the codes of the next
    // one.
    plat::ResetInputState();
    // One test sets this to 0, and a global keeps its value from test to test.
    gNeeds = 1;
    screen_ = std::make_unique<shell::R7700Window>();
    ASSERT_TRUE(screen_->Create(nullptr, u"demo", plat::Rect{20, 10, 620, 210}, 0xC0000000u));
    screen_->ShowWindow(plat::SW_SHOW);
    plat::PumpPendingMessages();
    // Starts each test with an empty log, whatever creating and showing the window may have
    // reported.
    gCalls.clear();
  }
  void TearDown() override {
    // The window has to go while the environment it was created in is still up.
    screen_.reset();
    plat::ResetInputState();
    ShellEnv::TearDown();
  }
  std::unique_ptr<shell::R7700Window> screen_;
};

TEST_F(SoftKeyboardTest, EveryButtonReportsItsKeyWithAndWithoutEscape) {
  // id, then (key, character) with Escape up and with it down.
  struct Row {
    int id;
    // A button reports either a key or a character, with -1 for the key or 0 upwards for the
    // character as the table shows. Escape sets the 64 bit in a key, so 1 becomes 65, 128 becomes
    // 192 and 64 stays 64. For a character button the key turns from -1 into 64 and the character
    // is unchanged.
    int32_t key, ch, escKey, escCh;
  } rows[] = {
      {360, 1, -1, 65, -1},   {361, 2, -1, 66, -1},   {362, 4, -1, 68, -1},   {363, 8, -1, 72, -1},
      {364, 16, -1, 80, -1},  {365, 32, -1, 96, -1},  {366, 64, -1, 64, -1},  {367, 128, -1, 192, -1},
      {373, 64, -1, 64, -1},  {372, 128, -1, 192, -1}, {303, -1, 0, 64, 0},   {306, -1, 1, 64, 1},
      {309, -1, 2, 64, 2},    {370, -1, 3, 64, 3},    {302, -1, 4, 64, 4},    {305, -1, 5, 64, 5},
      {308, -1, 6, 64, 6},    {301, -1, 7, 64, 7},    {300, -1, 8, 64, 8},    {304, -1, 9, 64, 9},
      {307, -1, 10, 64, 10},  {371, -1, 11, 64, 11},  {380, -1, 12, 64, 12},  {381, -1, 13, 64, 13},
      {383, -1, 14, 64, 14},  {382, -1, 15, 64, 15},  {312, -1, 16, 64, 16},  {313, -1, 17, 64, 17},
      {314, -1, 18, 64, 18},  {315, -1, 19, 64, 19},  {316, -1, 20, 64, 20},  {317, -1, 21, 64, 21},
      {318, -1, 22, 64, 22},  {319, -1, 23, 64, 23},  {320, -1, 24, 64, 24},  {321, -1, 25, 64, 25},
      {322, -1, 26, 64, 26},  {323, -1, 27, 64, 27},  {324, -1, 28, 64, 28},  {325, -1, 29, 64, 29},
      {326, -1, 30, 64, 30},  {327, -1, 31, 64, 31},  {328, -1, 32, 64, 32},  {329, -1, 33, 64, 33},
      {330, -1, 34, 64, 34},  {331, -1, 35, 64, 35},  {332, -1, 36, 64, 36},  {333, -1, 37, 64, 37},
      {334, -1, 38, 64, 38},  {335, -1, 39, 64, 39},  {336, -1, 40, 64, 40},  {337, -1, 41, 64, 41},
      {338, -1, 42, 64, 42},  {339, -1, 43, 64, 43},  {349, -1, 44, 64, 44},  {350, -1, 45, 64, 45},
      {351, -1, 46, 64, 46},  {352, -1, 47, 64, 47},
  };
  static_assert(std::size(rows) == 58);
  shell::IddSoftKeyboard* kb = shell::SoftKeyboard();
  ASSERT_NE(kb, nullptr);
  for (bool esc : {false, true}) {
    // Held down for the whole second pass, and pumped before the first button is pressed.
    if (esc) plat::InjectKeyDown(plat::VK_ESCAPE);
    plat::PumpPendingMessages();
    gCalls.clear();
    for (const Row& r : rows) {
      // The same checks run for 58 buttons in two passes, so a failure needs the id to be
      // traceable.
      SCOPED_TRACE(testing::Message() << r.id << (esc ? " with Escape" : ""));
      const plat::HWND b = kb->GetDlgItem(r.id);
      ASSERT_NE(b, nullptr);
      // SendMessage returns after the message is handled, so the reports can be compared without
      // pumping.
      plat::SendMessage(b, plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::MakePenLParam(5, 5));
      // The release counts wherever the pointer is by then.
      plat::SendMessage(b, plat::WM_LBUTTONUP, 0, plat::MakePenLParam(-300, 900));
      const int32_t key = esc ? r.escKey : r.key, ch = esc ? r.escCh : r.ch;
      // Type 1 is the press and type 2 the release, both with the same pair: button 360 under
      // Escape gives (1, 65, -1) and (2, 65, -1).
      const std::vector<Call> expect = {{1, key, ch}, {2, key, ch}};
      EXPECT_EQ(gCalls, expect);
      gCalls.clear();
    }
    if (esc) plat::InjectKeyUp(plat::VK_ESCAPE);
  }
  // Every control of the template is one of the table's buttons.
  EXPECT_EQ(plat::GetChildren(kb->hwnd()).size(), std::size(rows));
}

TEST_F(SoftKeyboardTest, ItOpensBelowTheScreenWindowAndStaysThroughEscapeAndCancel) {
  shell::IddSoftKeyboard* kb = shell::SoftKeyboard();
  ASSERT_NE(kb, nullptr);
  plat::Rect r{};
  plat::GetWindowRect(kb->hwnd(), &r);
  EXPECT_EQ(r.left, 20);
  // The screen window's bottom edge is at 210, so the keyboard starts 4 pixels below it, in line
  // with its left edge at 20.
  EXPECT_EQ(r.top, 214);
  EXPECT_EQ(r.right - r.left, int(kb->Template().width));
  EXPECT_TRUE(plat::IsWindowVisible(kb->hwnd()));
  // The grey background.
  plat::PumpPendingMessages();
  plat::Frame f;
  ASSERT_TRUE(plat::GetPresentedFrame(&f));
  EXPECT_EQ(f.At(uint32_t(r.left + 1), uint32_t(r.top + 1)), shell::IddSoftKeyboard::kBackground);

  // Key input goes to the window with the focus, so a button of the keyboard must have it for
  // Escape to get there.
  plat::SetFocus(kb->GetDlgItem(360));
  plat::InjectKeyDown(plat::VK_ESCAPE);
  plat::InjectKeyUp(plat::VK_ESCAPE);
  plat::PumpPendingMessages();
  plat::SendMessage(kb->hwnd(), plat::WM_COMMAND, plat::MakeWParam(plat::IDCANCEL, plat::BN_CLICKED), 0);
  plat::SendMessage(kb->hwnd(), plat::WM_CLOSE, 0, 0);
  plat::PumpPendingMessages();
  EXPECT_TRUE(plat::IsWindowVisible(kb->hwnd()));
  // The same object as before, so it was not closed and made anew.
  EXPECT_EQ(shell::SoftKeyboard(), kb);

  // Gone with the screen window.
  screen_.reset();
  EXPECT_EQ(shell::SoftKeyboard(), nullptr);
}

TEST_F(SoftKeyboardTest, ADragByTheBackgroundMovesItAndRestoresTheCursor) {
  shell::IddSoftKeyboard* kb = shell::SoftKeyboard();
  ASSERT_NE(kb, nullptr);
  // Gives the cursor a known shape, so that its return after the drag can be checked.
  plat::SetCursorShape(plat::CursorShape::Arrow);
  plat::Rect before{};
  plat::GetWindowRect(kb->hwnd(), &before);
  // (2, 2) of the client lies between the buttons.
  plat::InjectPenDown(before.left + 2, before.top + 2);
  plat::PumpPendingMessages();
  EXPECT_EQ(plat::GetCursorShape(), plat::CursorShape::SizeAll);
  plat::InjectPenMove(before.left + 30, before.top + 12);
  plat::PumpPendingMessages();
  plat::InjectPenUp(before.left + 62, before.top + 42);
  plat::PumpPendingMessages();
  plat::Rect after{};
  plat::GetWindowRect(kb->hwnd(), &after);
  // Only the release point counts against the press: 62 - 2 = 60 across and 42 - 2 = 40 down. The
  // move in between adds nothing.
  EXPECT_EQ(after.left - before.left, 60);
  EXPECT_EQ(after.top - before.top, 40);
  EXPECT_EQ(plat::GetCursorShape(), plat::CursorShape::Arrow);
  EXPECT_TRUE(gCalls.empty());
}

TEST_F(SoftKeyboardTest, NoKeyboardWhenTheProjectNeedsNone) {
  // The fixture's window was made with a keyboard; it must go first, or it would be counted among
  // the top-level windows below.
  screen_.reset();
  gNeeds = 0;
  shell::R7700Window w;
  ASSERT_TRUE(w.Create(nullptr, u"demo", plat::Rect{0, 0, 100, 100}, 0xC0000000u));
  EXPECT_EQ(shell::SoftKeyboard(), nullptr);
  EXPECT_EQ(plat::GetTopLevelWindows().size(), 1u);
}

}  // namespace
