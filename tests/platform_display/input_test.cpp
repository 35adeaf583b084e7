// The input translation: what the window that owns the display receives for pen, key and
// text events (the SDL presenter feeds the same calls; the Xvfb test drives that path).
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <vector>

#include "platform/input.h"

namespace {

using namespace plat;

struct Expect {
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};

struct Case {
  const char* what;
  std::function<void()> act;
  std::vector<Expect> expect;
};

constexpr intptr_t kUp = 1 | KF_PREVIOUS_DOWN | KF_RELEASED;

TEST(InputTranslation, EventsReachTheSinkAsWindowMessages) {
  std::mutex m;
  std::vector<InputMessage> got;
  SetInputSink([&](const InputMessage& msg) {
    std::lock_guard<std::mutex> lock(m);
    got.push_back(msg);
  });
  const Case cases[] = {
      {"pen down, move, up", [] { InjectPenDown(10, 20); InjectPenMove(11, 22); InjectPenUp(12, 23); },
       {{WM_LBUTTONDOWN, MK_LBUTTON, MakePenLParam(10, 20)},
        {WM_MOUSEMOVE, MK_LBUTTON, MakePenLParam(11, 22)},
        {WM_LBUTTONUP, 0, MakePenLParam(12, 23)}}},
      {"move with the pen up", [] { InjectPenMove(5, 6); }, {{WM_MOUSEMOVE, 0, MakePenLParam(5, 6)}}},
      {"negative position keeps its sign", [] { InjectPenDown(-3, -1); InjectPenUp(-3, -1); },
       {{WM_LBUTTONDOWN, MK_LBUTTON, MakePenLParam(-3, -1)}, {WM_LBUTTONUP, 0, MakePenLParam(-3, -1)}}},
      {"F3 down, auto-repeat, up", [] { InjectKeyDown(0x72); InjectKeyDown(0x72); InjectKeyUp(0x72); },
       {{WM_KEYDOWN, 0x72, 1}, {WM_KEYDOWN, 0x72, 1 | KF_PREVIOUS_DOWN}, {WM_KEYUP, 0x72, kUp}}},
      {"repeat count", [] { InjectKeyDown('A', 3); InjectKeyUp('A'); },
       {{WM_KEYDOWN, 'A', 3}, {WM_KEYUP, 'A', kUp}}},
      {"Enter and Esc also make their characters",
       [] { InjectKeyDown(VK_RETURN); InjectKeyUp(VK_RETURN); InjectKeyDown(VK_ESCAPE); InjectKeyUp(VK_ESCAPE); },
       {{WM_KEYDOWN, VK_RETURN, 1}, {WM_CHAR, 13, 1}, {WM_KEYUP, VK_RETURN, kUp},
        {WM_KEYDOWN, VK_ESCAPE, 1}, {WM_CHAR, 27, 1}, {WM_KEYUP, VK_ESCAPE, kUp}}},
      {"pen with Shift held", [] { InjectKeyDown(VK_SHIFT); InjectPenDown(1, 2); InjectPenUp(1, 2); InjectKeyUp(VK_SHIFT); },
       {{WM_KEYDOWN, VK_SHIFT, 1}, {WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, MakePenLParam(1, 2)},
        {WM_LBUTTONUP, MK_SHIFT, MakePenLParam(1, 2)}, {WM_KEYUP, VK_SHIFT, kUp}}},
      {"text, one message per UTF-16 unit", [] { InjectText(u"A\u00e9\U0001F600"); },
       {{WM_CHAR, 0x41, 1}, {WM_CHAR, 0xE9, 1}, {WM_CHAR, 0xD83D, 1}, {WM_CHAR, 0xDE00, 1}}},
      {"close button", [] { InjectClose(); }, {{WM_CLOSE, 0, 0}}},
  };
  for (const Case& c : cases) {
    ResetInputState();
    {
      std::lock_guard<std::mutex> lock(m);
      got.clear();
    }
    c.act();
    std::lock_guard<std::mutex> lock(m);
    ASSERT_EQ(got.size(), c.expect.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].message, c.expect[i].message) << c.what << " #" << i;
      EXPECT_EQ(got[i].wParam, c.expect[i].wParam) << c.what << " #" << i;
      EXPECT_EQ(got[i].lParam, c.expect[i].lParam) << c.what << " #" << i;
    }
  }
  EXPECT_EQ(PenX(MakePenLParam(-3, 7)), -3);
  EXPECT_EQ(PenY(MakePenLParam(-3, 7)), 7);
  SetInputSink(nullptr);
  InjectPenDown(1, 1);  // no sink: dropped, no crash
  InjectPenUp(1, 1);
}

}  // namespace
