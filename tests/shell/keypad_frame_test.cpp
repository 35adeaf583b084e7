// The keypad frame around the screen window: pointer scripts on the bezel's keys and caption
// buttons against the key reports the kernel gets (recorded), the bezel's drag, and its picture
// (checked by eye once as golden/keypad_frame.png, then by hash).
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/input.h"
#include "platform/window.h"
#include "shell/keypad_frame.h"
#include "shell/startup_dialog.h"
#include "shell/screen_window.h"
#include "shell_env.h"
#include "support/frame_hash.h"

namespace {

// Drives the keypad frame and its screen window with pointer and Escape input and checks the key
// reports, the colours and the window positions that result. SetUp puts Kbd and WndSize in the
// kernel's table: Kbd collects reports in gKeys, and WndSize answers for the model in gModel. A
// test that needs windows calls Open first, which sets gModel, sizes the display to the frame,
// builds both windows and empties gKeys. Send then addresses the frame by message, while the
// Inject calls go through the platform's input and are pumped. Pictures come from Shot and are
// compared pixel by pixel or by hash.
struct Key {
  int32_t type, key;
  bool operator==(const Key&) const = default;
};
std::vector<Key> gKeys;
int gModel = 64;

int ModelId() { return gModel; }
void Kbd(int32_t type, int32_t key, int32_t) {
  // The screen window's own reports of Escape (key -1) are not the frame's.
  if (key != -1) gKeys.push_back({type, key});
}
// Derives the size from the number of keys in gModel's frame: seven keys give 1024 x 768, any
// other number, none included, 800 x 480. The tests call it directly too, so gModel must be set
// before.
int WndSize(int mode, int* w, int* h) {
  const bool seven = shell::FrameKeysOf(gModel).size() == 7;
  *w = seven ? 1024 : 800;
  *h = seven ? 768 : 480;
  return mode;
}

std::ostream& operator<<(std::ostream& o, const Key& k) { return o << "(" << k.type << ", " << k.key << ")"; }

const std::string kGolden = std::string(TAVREL_TEST_SOURCE_ROOT) + "/tests/shell/golden";

// Renewing writes the PNG and its hash and returns without comparing. Otherwise the hash alone
// decides, and the PNG's path is given just for looking at a difference.
void CheckGolden(const std::string& name, const plat::Frame& frame) {
  const std::string list = kGolden + "/hashes.txt";
  const char* update = std::getenv("TAVREL_UPDATE_GOLDEN");
  if (update && *update == '1') {
    ASSERT_TRUE(plat::SavePng(frame, kGolden + "/" + name + ".png"));
    // The whole list is read first, because opening it for writing empties it: the hashes of the
    // other pictures must survive. The map also writes the names back in sorted order.
    std::map<std::string, std::string> all;
    {
      // The inner block closes the reader before the same file is opened for writing.
      std::ifstream in(list);
      for (std::string k, v; in >> k >> v;) all[k] = v;
    }
    all[name] = tsupport::FrameHashHex(frame);
    std::ofstream out(list);
    for (auto& [k, v] : all) out << k << " " << v << "\n";
    return;
  }
  const std::string want = tsupport::GoldenHash(list, name);
  ASSERT_FALSE(want.empty()) << "no golden hash for " << name;
  EXPECT_EQ(tsupport::FrameHashHex(frame), want) << name << ": compare with " << kGolden << "/" << name << ".png";
}

class KeypadFrameTest : public tavrel_test::ShellEnv {
 protected:
  void SetUp() override {
    ShellEnv::SetUp();
    PutKernel(KF_GetModelId, &ModelId);
    PutKernel(KF_AddKbdInput, &Kbd);
    PutKernel(KF_GetWndSize, &WndSize);
    plat::ResetInputState();
  }
  void TearDown() override {
    // The screen window is a child of the frame, so it goes first, and both go before ShellEnv
    // ends. After the scripts test both pointers are already empty, and the resets do nothing.
    screen_.reset();
    frame_.reset();
    plat::ResetInputState();
    ShellEnv::TearDown();
  }
  // The frame of a model with its screen window, on a display of the frame's size.
  void Open(int model) {
    // Must come before WndSize, which picks the size by it.
    gModel = model;
    int w = 0, h = 0;
    WndSize(200, &w, &h);
    const plat::Rect size = shell::FrameSizeOf(model, w, h);
    // The display is closed and opened again because the frame's size differs between models, and
    // one test opens several in a row.
    plat::CloseDisplay();
    ASSERT_TRUE(plat::SetDisplayMode({uint32_t(size.right), uint32_t(size.bottom), 32}));
    ASSERT_EQ(plat::OpenDisplay(), plat::PresenterKind::Headless);
    frame_ = std::make_unique<shell::CKeypadFrameWnd>();
    ASSERT_TRUE(frame_->Create(static_cast<plat::HWND>(nullptr)));
    const shell::KeypadFrameLayout& l = shell::KeypadFrameLayoutOf(model);
    screen_ = std::make_unique<shell::R7700Window>();
    ASSERT_TRUE(screen_->Create(frame_->hwnd(), u"demo",
                                plat::Rect{l.offsetX, l.offsetY, l.offsetX + w, l.offsetY + h}, plat::WS_CHILD));
    shell::SetScreenWindow(screen_->hwnd());
    frame_->ShowWindow(plat::SW_SHOW);
    screen_->ShowWindow(plat::SW_SHOW);
    plat::UpdateWindow(frame_->hwnd());
    plat::PumpPendingMessages();
    // Drops whatever creating and showing the windows reported, so that a script's list starts
    // empty.
    gKeys.clear();
  }
  plat::HWND F() const { return frame_->hwnd(); }
  // The message goes straight to the frame, whatever window lies under the point. The button flag
  // goes with moves and releases as well.
  void Send(uint32_t m, int x, int y) { plat::SendMessage(F(), m, plat::MK_LBUTTON, plat::MakePenLParam(x, y)); }
  // Pumps first, so that painting still waiting is in the picture.
  plat::Frame Shot() {
    plat::PumpPendingMessages();
    plat::Frame f;
    EXPECT_TRUE(plat::GetPresentedFrame(&f));
    return f;
  }
  // The colour a caption button shows (inside its border).
  uint32_t ButtonColour(int id) {
    plat::Rect r{};
    plat::GetWindowRect(frame_->GetDlgItem(id), &r);
    // The window rectangle is in display coordinates, and so is the presented picture, so no
    // conversion is needed.
    return Shot().At(uint32_t(r.left + 3), uint32_t(r.top + 3));
  }

  std::unique_ptr<shell::CKeypadFrameWnd> frame_;
  std::unique_ptr<shell::R7700Window> screen_;
};

// One pointer step on the frame (client coordinates), or the Escape key.
struct Step {
  char what;  // 'd' down, 'm' move, 'u' up, 'E' Escape down, 'e' Escape up
  int x = 0, y = 0;
};

// A report is {1, code} for a press and {2, code} for a release. Escape held at that moment adds
// 64 on the six-key model: 8 | 64 = 72. Key 6 of the seven-key model has the code 64 itself, so
// its expected value is the same with Escape or without. Sliding off counts as the release, so the
// later button-up adds nothing; a button-up outside with no move before it gives no release
// report. Right and bottom edges are exclusive: key 0 starts at 194 and is 38 wide, so 232 is
// already outside.
TEST_F(KeypadFrameTest, PointerScriptsGiveTheKeyReportsOfHardwareKeys) {
  // Six-key key 3 (code 8) spans 512..549 x 643..672; key 0 starts at (194, 643).
  struct Case {
    const char* name;
    int model;
    std::vector<Step> steps;
    std::vector<Key> expect;
  } cases[] = {
      {"press, slide inside, slide off, release outside", 64,
       {{'d', 530, 658}, {'m', 549, 672}, {'m', 550, 658}, {'u', 600, 658}}, {{1, 8}, {2, 8}}},
      {"press and release inside", 64, {{'d', 512, 643}, {'u', 520, 650}}, {{1, 8}, {2, 8}}},
      {"release outside with no move out", 64, {{'d', 530, 658}, {'u', 700, 300}}, {{1, 8}}},
      {"Escape held through press and release", 64, {{'E'}, {'d', 530, 658}, {'u', 530, 658}, {'e'}},
       {{1, 8 | 64}, {2, 8 | 64}}},
      {"Escape let go before the release", 64, {{'E'}, {'d', 530, 658}, {'e'}, {'u', 530, 658}},
       {{1, 8 | 64}, {2, 8}}},
      {"Escape taken afresh for the slide-off release", 64, {{'d', 530, 658}, {'E'}, {'m', 10, 10}, {'e'}, {'u', 530, 658}},
       {{1, 8}, {2, 8 | 64}}},
      {"right and bottom edges are outside", 64, {{'d', 232, 658}, {'u', 232, 658}, {'d', 300, 673}, {'u', 300, 673}},
       {}},
      {"top-left corner of key 0", 64, {{'d', 194, 643}, {'u', 194, 643}}, {{1, 1}, {2, 1}}},
      {"seven-key model, key 6", 65, {{'d', 920, 820}, {'u', 920, 820}}, {{1, 64}, {2, 64}}},
      {"seven-key model, key 6 with Escape", 65, {{'E'}, {'d', 912, 816}, {'u', 947, 839}, {'e'}},
       {{1, 64}, {2, 64}}},
      {"model 218 keeps its keys silent", 218, {{'d', 530, 658}, {'m', 600, 658}, {'u', 530, 658}}, {}},
      {"a model without keys", 13, {{'d', 400, 520}, {'u', 400, 520}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.model);
    for (const Step& s : c.steps) {
      switch (s.what) {
        case 'd': Send(plat::WM_LBUTTONDOWN, s.x, s.y); break;
        case 'm': Send(plat::WM_MOUSEMOVE, s.x, s.y); break;
        case 'u': Send(plat::WM_LBUTTONUP, s.x, s.y); break;
        // The script does not pump after an Escape step, so the next pointer step has to find the
        // new key state already in place for its code to carry the 64.
        case 'E': plat::InjectKeyDown(plat::VK_ESCAPE); break;
        case 'e': plat::InjectKeyUp(plat::VK_ESCAPE); break;
      }
    }
    plat::PumpPendingMessages();
    EXPECT_EQ(gKeys, c.expect);
    // Whatever the script, the frame must end with no key held and the capture given up, also
    // where no release was reported.
    EXPECT_EQ(frame_->PressedKey(), -1);
    EXPECT_EQ(plat::GetCapture(), nullptr);
    // Taken down here and not left to the next Open, which closes the display before it replaces
    // the two objects.
    screen_.reset();
    frame_.reset();
    plat::ResetInputState();
  }
}

// Kbd drops the screen window's Escape reports, so an empty gKeys shows that the frame sent no
// code 64 of its own, although it draws key 6 as held.
TEST_F(KeypadFrameTest, EscapeAloneDrawsKeySixAndGoesToTheScreenWindowNotToCancel) {
  Open(65);
  plat::SetFocus(F());
  const plat::Frame before = Shot();
  plat::InjectKeyDown(plat::VK_ESCAPE);
  plat::PumpPendingMessages();
  const plat::Frame held = Shot();
  // Key 6 (912..947 x 816..839) shows 2 pixels right and down.
  EXPECT_EQ(held.At(914 + 5, 818 + 5), before.At(912 + 5, 816 + 5));
  // The point (948, 840) lies one pixel beyond the key's right and bottom edges at rest. The
  // shifted key, 914..949 x 818..841, covers it.
  EXPECT_NE(held.At(912 + 36, 816 + 24), before.At(912 + 36, 816 + 24));
  plat::InjectKeyUp(plat::VK_ESCAPE);
  plat::PumpPendingMessages();
  EXPECT_EQ(tsupport::FrameHashHex(Shot()), tsupport::FrameHashHex(before));
  EXPECT_TRUE(gKeys.empty());  // the frame reports nothing of its own
  EXPECT_TRUE(plat::IsWindowVisible(F()));
}

TEST_F(KeypadFrameTest, CaptionButtonsFollowThePointerAndActOnlyOnAReleaseInside) {
  constexpr uint32_t kNormal = 0xB0B0B0, kMinOver = 0x6090D0, kMinPressed = 0x203870, kCloseOver = 0xD06060,
                     kClosePressed = 0x902020;
  Open(64);
  plat::Rect mr{}, cr{};
  plat::GetWindowRect(frame_->GetDlgItem(shell::CKeypadFrameWnd::kMinimise), &mr);
  plat::GetWindowRect(frame_->GetDlgItem(shell::CKeypadFrameWnd::kClose), &cr);
  // Display coordinates are used as the client coordinates of Send, which holds while the frame
  // sits at the display's origin.
  const int mx = mr.left + 12, my = mr.top + 12, cx = cr.left + 12, cy = cr.top + 12;
  EXPECT_EQ(ButtonColour(shell::CKeypadFrameWnd::kMinimise), kNormal);
  EXPECT_EQ(ButtonColour(shell::CKeypadFrameWnd::kClose), kNormal);

  Send(plat::WM_MOUSEMOVE, mx, my);
  EXPECT_EQ(ButtonColour(shell::CKeypadFrameWnd::kMinimise), kMinOver);
  Send(plat::WM_MOUSEMOVE, cx, cy);
  EXPECT_EQ(ButtonColour(shell::CKeypadFrameWnd::kMinimise), kNormal);
  EXPECT_EQ(ButtonColour(shell::CKeypadFrameWnd::kClose), kCloseOver);

  // Pressed, then the pointer decides the picture; a release outside only restores it.
  Send(plat::WM_LBUTTONDOWN, mx, my);
  EXPECT_EQ(ButtonColour(shell::CKeypadFrameWnd::kMinimise), kMinPressed);
  EXPECT_EQ(plat::GetCapture(), F());
  Send(plat::WM_MOUSEMOVE, 300, 300);
  EXPECT_EQ(ButtonColour(shell::CKeypadFrameWnd::kMinimise), kNormal);
  Send(plat::WM_MOUSEMOVE, mx, my);
  // Coming back with the button still held shows the colour for hovering, not the pressed one.
  EXPECT_EQ(ButtonColour(shell::CKeypadFrameWnd::kMinimise), kMinOver);
  Send(plat::WM_LBUTTONUP, 300, 300);
  EXPECT_EQ(ButtonColour(shell::CKeypadFrameWnd::kMinimise), kNormal);
  EXPECT_TRUE(plat::IsWindowVisible(F()));
  Send(plat::WM_LBUTTONDOWN, cx, cy);
  EXPECT_EQ(ButtonColour(shell::CKeypadFrameWnd::kClose), kClosePressed);
  Send(plat::WM_LBUTTONUP, cx + 40, cy);
  EXPECT_TRUE(plat::IsWindow(F()));
  EXPECT_EQ(ButtonColour(shell::CKeypadFrameWnd::kClose), kNormal);

  // Inside: the minimise hides the frame with its screen window; the close ends both.
  Send(plat::WM_LBUTTONDOWN, mx, my);
  Send(plat::WM_LBUTTONUP, mx, my);
  EXPECT_FALSE(plat::IsWindowVisible(F()));
  EXPECT_FALSE(plat::IsWindowVisible(screen_->hwnd()));
  frame_->ShowWindow(plat::SW_RESTORE);
  plat::PumpPendingMessages();
  // Kept by value, so that the old handle can still be asked about after the close.
  const plat::HWND screen = screen_->hwnd();
  Send(plat::WM_LBUTTONDOWN, cx, cy);
  Send(plat::WM_LBUTTONUP, cx, cy);
  plat::PumpPendingMessages();
  EXPECT_FALSE(plat::IsWindow(frame_->hwnd()));
  EXPECT_FALSE(plat::IsWindow(screen));
  EXPECT_EQ(shell::ScreenWindow(), nullptr);  // the screen window's own close ran
  EXPECT_TRUE(gKeys.empty());
}

TEST_F(KeypadFrameTest, APressOnTheBezelDragsTheFrame) {
  Open(64);
  plat::Rect before{};
  plat::GetWindowRect(F(), &before);
  // Pen input as it arrives on the display: served step by step.
  plat::InjectPenDown(before.left + 50, before.top + 620);
  plat::PumpPendingMessages();
  plat::InjectPenMove(before.left + 90, before.top + 600);
  plat::PumpPendingMessages();
  plat::InjectPenUp(before.left + 150, before.top + 560);
  plat::PumpPendingMessages();
  plat::Rect after{};
  plat::GetWindowRect(F(), &after);
  // The release point counts: 150 - 50 = 100 and 560 - 620 = -60. The move before it would have
  // given 40 and -20.
  EXPECT_EQ(after.left - before.left, 100);
  EXPECT_EQ(after.top - before.top, -60);
  EXPECT_TRUE(gKeys.empty());
  // What the frame uncovered shows the desktop again.
  EXPECT_EQ(Shot().At(uint32_t(before.left + 10), uint32_t(before.top + 300)), plat::ui_colour::kDesktop);
  // The screen window goes with it.
  plat::Rect sr{};
  plat::GetWindowRect(screen_->hwnd(), &sr);
  // 80 and 100 are the screen's offsets within this frame, and the drag must leave them as they
  // were.
  EXPECT_EQ(sr.left, after.left + 80);
  EXPECT_EQ(sr.top, after.top + 100);
}

TEST_F(KeypadFrameTest, TheSixKeyFrameAndAHeldKeyShiftedTwoPixels) {
  Open(64);
  const plat::Frame whole = Shot();
  CheckGolden("keypad_frame", whole);
  Send(plat::WM_LBUTTONDOWN, 530, 658);
  const plat::Frame held = Shot();
  ASSERT_EQ(held.pixels.size(), whole.pixels.size());
  // Key 3's cut-out (512..549 x 643..672) lands at 514..551 x 645..674; nothing else changes.
  const plat::Rect shifted{514, 645, 552, 675};
  int inside = 0, changed = 0;
  for (uint32_t y = 0; y < held.height; ++y)
    for (uint32_t x = 0; x < held.width; ++x) {
      const bool in = int(x) >= shifted.left && int(x) < shifted.right && int(y) >= shifted.top && int(y) < shifted.bottom;
      if (in) {
        // Each pixel of the shifted area must equal the one two left and two up in the whole
        // picture: (514, 645) is compared with (512, 643).
        inside += held.At(x, y) == whole.At(x - 2, y - 2);
      } else {
        // This takes in the two-pixel strips at the key's old left and top edges: they still show
        // the key at rest, as the shifted copy is laid over an unchanged picture.
        changed += held.At(x, y) != whole.At(x, y);
      }
    }
  // 552 - 514 = 38 columns by 675 - 645 = 30 rows, so all 1140 pixels must match.
  EXPECT_EQ(inside, 38 * 30);
  EXPECT_EQ(changed, 0);
  EXPECT_NE(tsupport::FrameHashHex(held), tsupport::FrameHashHex(whole));
  Send(plat::WM_LBUTTONUP, 530, 658);
  EXPECT_EQ(tsupport::FrameHashHex(Shot()), tsupport::FrameHashHex(whole));
}

// Works on the layout tables without making a window. A negative layout number means a model
// without keys, whose background must be 0; for the others the picture must load and the screen
// opening must match WndSize exactly.
TEST_F(KeypadFrameTest, EveryModelWithKeysGetsAFrameThatHoldsItsScreen) {
  for (int id = 0; id < shell::kKeypadLayoutModels; ++id) {
    if (shell::KeypadLayoutOf(id, false) < 0) {
      EXPECT_EQ(shell::KeypadFrameLayoutOf(id).background, 0u) << id;
      continue;
    }
    gModel = id;
    int w = 0, h = 0;
    WndSize(200, &w, &h);
    const shell::KeypadFrameLayout& l = shell::KeypadFrameLayoutOf(id);
    const plat::Rect size = shell::FrameSizeOf(id, w, h);
    SCOPED_TRACE(id);
    EXPECT_NE(plat::LoadPicture(nullptr, l.background & 0xFFFF), nullptr);
    EXPECT_EQ(l.screenRight - l.screenLeft, w);
    EXPECT_EQ(l.screenBottom - l.screenTop, h);
    // The screen may touch the frame's right or bottom edge but not pass it.
    EXPECT_LE(l.offsetX + w, size.right);
    EXPECT_LE(l.offsetY + h, size.bottom);
  }
}

}  // namespace
