#include "shell/soft_keyboard.h"

#include "platform/input.h"
#include "shell/shell_state.h"

namespace shell {
namespace {

IddSoftKeyboard* gSoftKeyboard = nullptr;

constexpr uint8_t F = KeyButton::kFunction, N = KeyButton::kNumbered;
constexpr int32_t kEscapeBit = 64;

}  // namespace

// Ten function buttons (366/373 share bit 64, 367/372 bit 128) and key numbers 0 to 47.
const SoftKey kSoftKeyLayout[kSoftKeys] = {
    {360, F, 1},   {361, F, 2},   {362, F, 4},   {363, F, 8},   {364, F, 16},  {365, F, 32},  {366, F, 64},
    {367, F, 128}, {373, F, 64},  {372, F, 128}, {312, N, 16},  {313, N, 17},  {314, N, 18},  {315, N, 19},
    {316, N, 20},  {317, N, 21},  {318, N, 22},  {319, N, 23},  {320, N, 24},  {321, N, 25},  {322, N, 26},
    {323, N, 27},  {324, N, 28},  {325, N, 29},  {326, N, 30},  {327, N, 31},  {328, N, 32},  {329, N, 33},
    {330, N, 34},  {331, N, 35},  {332, N, 36},  {333, N, 37},  {334, N, 38},  {335, N, 39},  {336, N, 40},
    {337, N, 41},  {338, N, 42},  {339, N, 43},  {349, N, 44},  {350, N, 45},  {351, N, 46},  {352, N, 47},
    {303, N, 0},   {306, N, 1},   {309, N, 2},   {370, N, 3},   {302, N, 4},   {305, N, 5},   {308, N, 6},
    {301, N, 7},   {300, N, 8},   {304, N, 9},   {307, N, 10},  {371, N, 11},  {380, N, 12},  {381, N, 13},
    {383, N, 14},  {382, N, 15},
};

intptr_t KeyButton::WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case plat::WM_LBUTTONDOWN:
    case plat::WM_LBUTTONDBLCLK: {
      // The pressed look and the capture first, then the report.
      const intptr_t r = Default(message, wParam, lParam);
      plat::SendMessage(plat::GetParent(hwnd()), UM_SOFTKEY_DOWN, uintptr_t(intptr_t(code)), kind);
      return r;
    }
    case plat::WM_LBUTTONUP: {
      const intptr_t r = Default(message, wParam, lParam);
      plat::SendMessage(plat::GetParent(hwnd()), UM_SOFTKEY_UP, uintptr_t(intptr_t(code)), kind);
      return r;
    }
    default:
      return plat::Button::WindowProc(message, wParam, lParam);
  }
}

IddSoftKeyboard::IddSoftKeyboard(plat::Wnd* parent) : plat::Dialog(kTemplate, parent) {}

IddSoftKeyboard::~IddSoftKeyboard() {
  if (gSoftKeyboard == this) gSoftKeyboard = nullptr;
  if (hwnd()) DestroyWindow();
}

void IddSoftKeyboard::DoDataExchange(plat::DataExchange& dx) {
  for (int i = 0; i < kSoftKeys; ++i) plat::DDX_Control(dx, kSoftKeyLayout[i].id, buttons_[i]);
}

bool IddSoftKeyboard::OnInitDialog() {
  plat::Dialog::OnInitDialog();
  for (int i = 0; i < kSoftKeys; ++i) {
    buttons_[i].code = kSoftKeyLayout[i].code;
    buttons_[i].kind = kSoftKeyLayout[i].kind;
  }
  return true;
}

void IddSoftKeyboard::Report(int32_t type, int32_t code, uint8_t kind) {
  const int32_t e = plat::IsKeyDown(plat::VK_ESCAPE) ? kEscapeBit : 0;
  auto add = Kernel<kft::AddKbdInput>(KF_AddKbdInput);
  if (!add) return;
  if (kind == KeyButton::kFunction) add(type, code | e, -1);
  else add(type, e ? kEscapeBit : -1, code);
}

intptr_t IddSoftKeyboard::WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case UM_SOFTKEY_DOWN:
    case UM_SOFTKEY_UP:
      Report(message == UM_SOFTKEY_DOWN ? 1 : 2, int32_t(intptr_t(wParam)), uint8_t(lParam));
      return 0;
    case plat::WM_LBUTTONDOWN: {
      // The background: the platform drags the keyboard as if by its caption.
      kept_ = plat::GetCursorShape();
      plat::SetCursorShape(plat::CursorShape::SizeAll);
      int x = plat::PenX(lParam), y = plat::PenY(lParam);
      plat::ClientToScreen(hwnd(), &x, &y);
      PostMessage(plat::WM_NCLBUTTONDOWN, plat::HTCAPTION, plat::MakePenLParam(x, y));
      return 0;
    }
    case plat::WM_LBUTTONUP:
      plat::SetCursorShape(kept_);
      break;
    case plat::WM_ERASEBKGND: {
      if (auto* c = reinterpret_cast<plat::Canvas*>(wParam)) {
        plat::Rect r{};
        plat::GetClientRect(hwnd(), &r);
        c->FillRect(r, kBackground);
      }
      return 0;
    }
    default:
      break;
  }
  return plat::Dialog::WindowProc(message, wParam, lParam);
}

IddSoftKeyboard* SoftKeyboard() { return gSoftKeyboard; }
void SetSoftKeyboard(IddSoftKeyboard* keyboard) { gSoftKeyboard = keyboard; }

}  // namespace shell
