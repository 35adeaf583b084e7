#include "shell/keypad_frame.h"

#include <algorithm>
#include <array>
#include <tuple>

#include "platform/input.h"
#include "platform/resources.h"
#include "shell/shell_state.h"
#include "shell/startup_dialog.h"

namespace shell {
namespace {

constexpr int kSixKeyModels[] = {64, 78, 126, 131, 136, 161, 170, 218, 224};
constexpr int kSevenKeyModels[] = {65, 109, 132, 167, 168, 174, 220, 225};
// The name plate is left off these bezels.
constexpr int kNoOverlayModels[] = {78, 136, 161};
constexpr int kSilentModel = 218;

constexpr FrameKey kSixKeys[] = {
    {1, {194, 643, 232, 673}},  {2, {299, 643, 337, 673}},  {4, {407, 643, 445, 673}},
    {8, {512, 643, 550, 673}},  {16, {621, 643, 659, 673}}, {32, {728, 643, 766, 673}},
};
constexpr FrameKey kSevenKeys[] = {
    {1, {154, 816, 190, 840}},  {2, {280, 816, 316, 840}},  {4, {406, 816, 442, 840}},
    {8, {534, 816, 570, 840}},  {16, {660, 816, 696, 840}}, {32, {786, 816, 822, 840}},
    {64, {912, 816, 948, 840}},
};
constexpr int kEscapeKey = 6;
constexpr int kKeyShift = 2;  // the pressed look

// The bezels of strres: six keys around 800 x 480, seven around 1024 x 768, and a plain one
// around 800 x 480 for the other panel models with keys; 222 is the name plate.
constexpr uint32_t kSixKeyBezel = 220, kSevenKeyBezel = 221, kNamePlate = 222, kPlainBezel = 223;

template <size_t N>
bool In(const int (&set)[N], int id) {
  return std::find(std::begin(set), std::end(set), id) != std::end(set);
}

KeypadFrameLayout MakeLayout(uint32_t bezel, int width, int sx, int sy, int sw, int sh, int plateX, int plateY) {
  KeypadFrameLayout l;
  l.background = bezel;
  l.screenColour = 0x000000;
  l.screenLeft = sx;
  l.screenTop = sy;
  l.screenRight = sx + sw;
  l.screenBottom = sy + sh;
  l.offsetX = sx;
  l.offsetY = sy;
  l.minimiseX = width - 72;
  l.minimiseY = 8;
  l.closeX = width - 40;
  l.closeY = 8;
  l.overlay = kNamePlate;
  l.overlayX = plateX;
  l.overlayY = plateY;
  return l;
}

const std::array<KeypadFrameLayout, kKeypadLayoutModels>& Layouts() {
  static const auto table = [] {
    std::array<KeypadFrameLayout, kKeypadLayoutModels> t{};
    const KeypadFrameLayout six = MakeLayout(kSixKeyBezel, 960, 80, 100, 800, 480, 400, 608);
    const KeypadFrameLayout seven = MakeLayout(kSevenKeyBezel, 1100, 38, 36, 1024, 768, 470, 846);
    const KeypadFrameLayout plain = MakeLayout(kPlainBezel, 880, 40, 40, 800, 480, 360, 528);
    for (int id = 0; id < kKeypadLayoutModels; ++id) {
      if (In(kSixKeyModels, id)) t[size_t(id)] = six;
      else if (In(kSevenKeyModels, id)) t[size_t(id)] = seven;
      else if (KeypadLayoutOf(id, false) >= 0) t[size_t(id)] = plain;
    }
    return t;
  }();
  return table;
}

bool Inside(const plat::Rect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

int ModelId() {
  auto get = Kernel<kft::GetModelId>(KF_GetModelId);
  return get ? get() : -1;
}

uint32_t Rgb(uint32_t layoutColour) {
  // The layout keeps red in the low byte; the canvas wants 0x00RRGGBB.
  return ((layoutColour & 0xFF) << 16) | (layoutColour & 0xFF00) | ((layoutColour >> 16) & 0xFF);
}

}  // namespace

const KeypadFrameLayout& KeypadFrameLayoutOf(int modelId) {
  static const KeypadFrameLayout kNone{};
  if (modelId < 0 || modelId >= kKeypadLayoutModels) return kNone;
  return Layouts()[size_t(modelId)];
}

std::vector<FrameKey> FrameKeysOf(int modelId) {
  if (In(kSixKeyModels, modelId)) return {std::begin(kSixKeys), std::end(kSixKeys)};
  if (In(kSevenKeyModels, modelId)) return {std::begin(kSevenKeys), std::end(kSevenKeys)};
  return {};
}

bool FrameKeysRespond(int modelId) {
  return modelId != kSilentModel && (In(kSixKeyModels, modelId) || In(kSevenKeyModels, modelId));
}

plat::Rect FrameSizeOf(int modelId, int screenWidth, int screenHeight) {
  const KeypadFrameLayout& l = KeypadFrameLayoutOf(modelId);
  if (plat::PictureRef p = plat::LoadPicture(nullptr, l.background & 0xFFFF)) return plat::Rect{0, 0, p->width, p->height};
  return plat::Rect{0, 0, screenWidth + 2 * l.offsetX, screenHeight + 2 * l.offsetY};
}

CKeypadFrameWnd::~CKeypadFrameWnd() {
  if (hwnd()) DestroyWindow();
}

bool CKeypadFrameWnd::KeyModel() const { return FrameKeysRespond(ModelId()); }

void CKeypadFrameWnd::DoDataExchange(plat::DataExchange& dx) {
  plat::DDX_Control(dx, kMinimise, minimise_);
  plat::DDX_Control(dx, kClose, close_);
}

bool CKeypadFrameWnd::OnInitDialog() {
  plat::Dialog::OnInitDialog();
  SetWindowText(ApplicationName());
  plat::SetWindowIcon(hwnd(), plat::LoadIcon(nullptr, kIcon, 16));
  const int model = ModelId();
  keys_ = FrameKeysOf(model);

  const KeypadFrameLayout& l = KeypadFrameLayoutOf(model);
  bezel_ = plat::LoadPicture(nullptr, l.background & 0xFFFF);
  int width = 0, height = 0;
  auto wndSize = Kernel<kft::GetWndSize>(KF_GetWndSize);
  if (wndSize) wndSize(200, &width, &height);
  const plat::Rect size = FrameSizeOf(model, width, height);
  const int x = (plat::GetSystemMetrics(plat::SM_CXSCREEN) - size.right) / 2;
  const int y = (plat::GetSystemMetrics(plat::SM_CYSCREEN) - size.bottom) / 2;
  MoveWindow(x, y, size.right, size.bottom, true);
  for (auto [control, cx, cy] : {std::tuple{&minimise_, l.minimiseX, l.minimiseY}, std::tuple{&close_, l.closeX, l.closeY}}) {
    plat::Rect r{};
    plat::GetWindowRect(control->hwnd(), &r);
    plat::MoveWindow(control->hwnd(), cx, cy, r.right - r.left, r.bottom - r.top, true);
  }
  pressed_ = -1;
  minimisePressed_ = closePressed_ = 0;
  return true;
}

void CKeypadFrameWnd::ShowBitmap(plat::Static& control, uint32_t id) {
  // The picture the control held goes with its last reference.
  if (control.hwnd()) control.SetPicture(plat::LoadPicture(nullptr, id));
}

void CKeypadFrameWnd::OnEraseBackground(plat::Canvas& c) {
  const int model = ModelId();
  const KeypadFrameLayout& l = KeypadFrameLayoutOf(model);
  if (bezel_) {
    c.DrawPicture(*bezel_, 0, 0);
  } else {
    // No bezel picture: the whole frame takes the screen area's colour.
    plat::Rect all{};
    plat::GetClientRect(hwnd(), &all);
    c.FillRect(all, Rgb(l.screenColour));
  }
  if (!In(kNoOverlayModels, model))
    if (plat::PictureRef overlay = plat::LoadPicture(nullptr, l.overlay & 0xFFFF))
      c.DrawPicture(*overlay, l.overlayX, l.overlayY);
  c.FillRect(plat::Rect{l.screenLeft, l.screenTop, l.screenRight, l.screenBottom}, Rgb(l.screenColour));
  ShowBitmap(minimise_, kMinNormal);
  ShowBitmap(close_, kCloseNormal);
}

void CKeypadFrameWnd::DrawKey(int index, bool pressed) {
  if (index < 0 || size_t(index) >= keys_.size() || !KeyModel() || !bezel_) return;
  const plat::Rect& k = keys_[size_t(index)].rect;
  plat::Canvas* c = plat::GetCanvas(hwnd());
  if (!c) return;
  if (pressed) {
    c->DrawPicture(*bezel_, k.left + kKeyShift, k.top + kKeyShift, &k);
  } else {
    // The release also takes back the strip that the shifted key covered.
    const plat::Rect r{k.left, k.top, k.right + kKeyShift, k.bottom + kKeyShift};
    c->DrawPicture(*bezel_, r.left, r.top, &r);
  }
  plat::ReleaseCanvas(hwnd(), c);
}

void CKeypadFrameWnd::Report(int32_t type, int index) {
  const int32_t e = plat::IsKeyDown(plat::VK_ESCAPE) ? kEscapeBit : 0;
  if (auto add = Kernel<kft::AddKbdInput>(KF_AddKbdInput)) add(type, keys_[size_t(index)].code | e, -1);
}

bool CKeypadFrameWnd::InControl(const plat::Wnd& control, int x, int y) const {
  plat::Rect r{};
  if (!control.hwnd() || !plat::GetWindowRect(control.hwnd(), &r)) return false;
  plat::ScreenToClient(hwnd(), &r.left, &r.top);
  plat::ScreenToClient(hwnd(), &r.right, &r.bottom);
  return Inside(r, x, y);
}

void CKeypadFrameWnd::OnButtonDown(int x, int y) {
  if (KeyModel()) {
    for (size_t i = 0; i < keys_.size(); ++i) {
      if (!Inside(keys_[i].rect, x, y)) continue;
      plat::SetCapture(hwnd());
      pressed_ = int(i);
      DrawKey(pressed_, true);
      Report(1, pressed_);
      return;
    }
  }
  pressed_ = -1;
  if (InControl(minimise_, x, y)) {
    ShowBitmap(minimise_, kMinPressed);
    minimisePressed_ = 1;
    plat::SetCapture(hwnd());
  } else if (InControl(close_, x, y)) {
    ShowBitmap(close_, kClosePressed);
    closePressed_ = 1;
    plat::SetCapture(hwnd());
  } else {
    // The bezel: the platform moves the frame as if its caption were dragged.
    int sx = x, sy = y;
    plat::ClientToScreen(hwnd(), &sx, &sy);
    SendMessage(plat::WM_NCLBUTTONDOWN, plat::HTCAPTION, plat::MakePenLParam(sx, sy));
  }
}

void CKeypadFrameWnd::OnMouseMove(int x, int y) {
  if (KeyModel() && pressed_ >= 0) {
    if (Inside(keys_[size_t(pressed_)].rect, x, y)) return;
    DrawKey(pressed_, false);
    Report(2, pressed_);
    pressed_ = -1;
    return;
  }
  ShowBitmap(minimise_, InControl(minimise_, x, y) ? kMinOver : kMinNormal);
  ShowBitmap(close_, InControl(close_, x, y) ? kCloseOver : kCloseNormal);
}

void CKeypadFrameWnd::OnButtonUp(int x, int y) {
  plat::ReleaseCapture();
  if (KeyModel() && pressed_ >= 0) {
    DrawKey(pressed_, false);
    if (Inside(keys_[size_t(pressed_)].rect, x, y)) Report(2, pressed_);
    pressed_ = -1;
    return;
  }
  if (minimisePressed_) {
    minimisePressed_ = 0;
    ShowBitmap(minimise_, kMinNormal);
    if (InControl(minimise_, x, y)) ShowWindow(plat::SW_MINIMIZE);
  }
  if (closePressed_) {
    closePressed_ = 0;
    ShowBitmap(close_, kCloseNormal);
    if (InControl(close_, x, y)) CloseFrame();
  }
}

void CKeypadFrameWnd::CloseFrame() {
  if (!hwnd()) return;
  if (plat::HWND screen = ScreenWindow()) plat::SendMessage(screen, plat::WM_CLOSE, 0, 0);
  bezel_.reset();
  DestroyWindow();
}

bool CKeypadFrameWnd::OnCommand(int id, int, plat::HWND) {
  if (id == kClose) {
    CloseFrame();
    return true;
  }
  if (id == kMinimise) {
    ShowWindow(plat::SW_MINIMIZE);
    return true;
  }
  return false;
}

intptr_t CKeypadFrameWnd::WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case plat::WM_ERASEBKGND:
      Default(message, wParam, lParam);
      if (auto* c = reinterpret_cast<plat::Canvas*>(wParam)) OnEraseBackground(*c);
      return 1;
    case plat::WM_LBUTTONDOWN:
    case plat::WM_LBUTTONDBLCLK:
      OnButtonDown(plat::PenX(lParam), plat::PenY(lParam));
      return 0;
    case plat::WM_MOUSEMOVE:
      OnMouseMove(plat::PenX(lParam), plat::PenY(lParam));
      return 0;
    case plat::WM_LBUTTONUP:
      OnButtonUp(plat::PenX(lParam), plat::PenY(lParam));
      return 0;
    case plat::WM_CLOSE:
      CloseFrame();
      return 0;
    default:
      return plat::Dialog::WindowProc(message, wParam, lParam);
  }
}

bool CKeypadFrameWnd::PreTranslateMessage(plat::Msg* msg) {
  const plat::HWND screen = ScreenWindow();
  if (!screen) return plat::Dialog::PreTranslateMessage(msg);
  const bool key = msg->message == plat::WM_KEYDOWN || msg->message == plat::WM_KEYUP;
  // Only the key messages of Escape move key 6: its character follows the key-down at once and
  // would lift the key while Escape is still held.
  if (key && msg->wParam == plat::VK_ESCAPE && KeyModel()) DrawKey(kEscapeKey, msg->message == plat::WM_KEYDOWN);
  if (key || msg->message == plat::WM_CHAR) {
    // The screen window gets the keys; the frame never makes Escape or Enter its Cancel or OK.
    // A message already on its way to the screen window is left to the dispatch.
    if (msg->hwnd != screen) plat::SendMessage(screen, msg->message, msg->wParam, msg->lParam);
    return false;
  }
  return plat::Dialog::PreTranslateMessage(msg);
}

}  // namespace shell
