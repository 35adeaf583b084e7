#include "shell/screen_window.h"

#include <algorithm>

#include "platform/devices.h"
#include "platform/input.h"
#include "platform/mmtimer.h"
#include "platform/registry.h"
#include "shell/callback_services.h"
#include "shell/shell_state.h"
#include "shell/soft_keyboard.h"
#include "shell/startup_dialog.h"

namespace shell {

bool KeyInputCodes(uint32_t vk, bool escHeld, bool ctrlHeld, bool shiftHeld, int32_t* key, int32_t* ch) {
  constexpr uint32_t kFlag = 0x80000000u;
  *key = -1;
  *ch = -1;
  if (vk >= plat::VK_F1 && vk <= plat::VK_F12) {
    if (escHeld) *key = int32_t((vk + 0x100) | kFlag);
    else if (ctrlHeld) *key = int32_t(vk | 0x1100 | kFlag);
    else *key = int32_t(vk | kFlag | (shiftHeld ? 0x1000 : 0));
    return true;
  }
  if (vk == plat::VK_RETURN || vk == plat::VK_ESCAPE) {
    *ch = int32_t((vk + 0x100) | kFlag);
    return true;
  }
  if ((vk >= plat::VK_LEFT && vk <= plat::VK_DOWN) || vk == plat::VK_DELETE) {
    *ch = int32_t(vk | kFlag);
    return true;
  }
  return false;
}

// ---- typed characters

TypedChars::~TypedChars() {
  // A delivery that runs now ends before the buffer and the lock go.
  if (const uint32_t id = TakeTimer()) plat::TimeKillEvent(id);
}

uint32_t TypedChars::TakeTimer() {
  std::lock_guard<std::mutex> g(lock_);
  const uint32_t id = timer_;
  timer_ = 0;
  armed_ = 0;
  return id;
}

size_t TypedChars::Buffered() {
  std::lock_guard<std::mutex> g(lock_);
  return count_;
}

void TypedChars::Add(char16_t ch, uint32_t repeat) {
  // Cancelled outside the lock: the delivery takes the lock, and the kill waits for it.
  if (const uint32_t id = TakeTimer()) plat::TimeKillEvent(id);
  std::lock_guard<std::mutex> g(lock_);
  timer_ = plat::TimeSetEvent(kDelayMs, 0, &TypedChars::OnTimer, reinterpret_cast<uintptr_t>(this),
                              plat::TIME_PERIODIC);
  armed_ = timer_ ? kDelayMs : 0;
  if (ch > 255 || repeat == 0) return;
  const size_t n = std::min<size_t>(repeat, kCapacity - count_);
  std::fill_n(buffer_ + count_, n, ch);
  count_ += n;
}

void TypedChars::OnTimer(uint32_t id, uint32_t, uintptr_t self, uintptr_t, uintptr_t) {
  reinterpret_cast<TypedChars*>(self)->Deliver(id);
}

void TypedChars::Deliver(uint32_t id) {
  std::lock_guard<std::mutex> g(lock_);
  if (count_ >= 2) {
    const size_t n = buffer_[count_ - 1] == 13 ? count_ - 1 : count_;
    if (auto scan = Kernel<kft::AddUsbScannerInput>(KF_AddUsbScannerInput))
      scan(intptr_t(n), reinterpret_cast<intptr_t>(buffer_), 0);
  } else if (count_ == 1) {
    if (auto add = Kernel<kft::AddKbdInput>(KF_AddKbdInput)) {
      add(1, -1, TypedCharCode(buffer_[0]));
      add(2, -1, TypedCharCode(buffer_[0]));
    }
  }
  count_ = 0;
  plat::TimeKillEvent(id);  // each arming delivers once
  if (timer_ == id) timer_ = 0;
  armed_ = 0;
}

// ---- the window

namespace {
std::mutex gRunningLock;
R7700Window* gRunning = nullptr;
}  // namespace

bool StopRunningApplicationTasks() {
  std::lock_guard<std::mutex> g(gRunningLock);
  if (!gRunning) return false;
  gRunning->StopTasks();
  return true;
}

R7700Window::~R7700Window() {
  {
    std::lock_guard<std::mutex> g(gRunningLock);
    if (gRunning == this) gRunning = nullptr;
  }
  if (hwnd()) DestroyWindow();
  keyboard_.reset();
}

void R7700Window::OpenSoftKeyboard() {
  auto needs = Kernel<kft::QlNeedsSoftKeypad>(KF_QlNeedsSoftKeypad);
  if (!needs || !needs()) return;
  keyboard_ = std::make_unique<IddSoftKeyboard>(this);
  if (!keyboard_->Create(hwnd())) {
    keyboard_.reset();
    return;
  }
  // Below the screen window, 4 pixels apart, keeping the template's size.
  plat::Rect me{}, kb{};
  plat::GetWindowRect(hwnd(), &me);
  plat::GetWindowRect(keyboard_->hwnd(), &kb);
  keyboard_->MoveWindow(me.left, me.bottom + 4, kb.right - kb.left, kb.bottom - kb.top);
  keyboard_->ShowWindow(plat::SW_SHOW);
  SetSoftKeyboard(keyboard_.get());
}

bool R7700Window::Create(plat::HWND owner, const std::u16string& title, const plat::Rect& r, uint32_t style) {
  plat::CreateParams p;
  p.style = style;
  // The panel draws the client area on the display itself.
  p.exStyle = plat::WS_EX_DIRECTDRAW;
  p.rect = r;
  p.parent = owner;
  p.text = title;
  if (!CreateEx(p)) return false;
  std::lock_guard<std::mutex> g(gRunningLock);
  gRunning = this;
  return true;
}

void R7700Window::OnKey(bool down, uintptr_t vk, intptr_t lParam) {
  if (chars_.Buffered() > 1) return;  // a scanner burst is being collected
  if (down && (lParam & plat::KF_PREVIOUS_DOWN)) return;
  if (!down && plat::RepeatCount(lParam) != 1) return;
  int32_t key, ch;
  if (!KeyInputCodes(uint32_t(vk), plat::IsKeyDown(plat::VK_ESCAPE), plat::IsKeyDown(plat::VK_CONTROL),
                     plat::IsKeyDown(plat::VK_SHIFT), &key, &ch))
    return;
  if (auto add = Kernel<kft::AddKbdInput>(KF_AddKbdInput)) add(down ? 1 : 2, key, ch);
  if (down && (vk == plat::VK_RETURN || vk == plat::VK_ESCAPE)) keyChar_ = vk == plat::VK_RETURN ? 13 : 27;
}

void R7700Window::OnPaint() {
  plat::PaintStruct ps;
  plat::BeginPaint(hwnd(), &ps);
  if (auto ready = Kernel<kft::SetWindowReady>(KF_SetWindowReady)) ready(1);
  if (auto draw = Kernel<kft::Draw>(KF_Draw)) draw(ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom);
  plat::EndPaint(hwnd(), &ps);
}

void R7700Window::StopTasks() {
  if (tasksStopped_.exchange(true)) return;
  EndProgramWaits();
  if (auto close = Kernel<kft::CloseThread>(KF_CloseThread)) close(0);
}

void R7700Window::Close() {
  if (closed_) return;
  closed_ = true;
  StopTasks();
  plat::Rect r{};
  if (plat::GetWindowRect(hwnd(), &r)) {
    plat::WriteProfileInt(ApplicationName(), u"wndX", uint32_t(r.left));
    plat::WriteProfileInt(ApplicationName(), u"wndY", uint32_t(r.top));
  }
  if (plat::TaskBarExists() && !plat::IsTaskBarVisible()) plat::ShowTaskBarWindow(true);
  gApplicationRunning = 0;
  SetScreenWindow(nullptr);
  if (plat::HWND frame = MainWindow()) plat::ShowWindow(frame, plat::SW_SHOW);
  if (plat::HWND dlg = StartUpDialogWindow()) plat::ShowWindow(dlg, plat::SW_SHOW);
}

intptr_t R7700Window::WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  auto pen = [&](int32_t type) {
    Default(message, wParam, lParam);
    if (auto add = Kernel<kft::AddTsInput>(KF_AddTsInput))
      add(type, std::max(plat::PenX(lParam), 0), std::max(plat::PenY(lParam), 0));
    return 0;
  };
  switch (message) {
    case plat::WM_CREATE: {
      const intptr_t r = Default(message, wParam, lParam);
      OpenSoftKeyboard();
      return r;
    }
    case plat::WM_LBUTTONDOWN:
    case plat::WM_LBUTTONDBLCLK:
      return pen(0);
    case plat::WM_LBUTTONUP:
      return pen(1);
    case plat::WM_MOUSEMOVE:
      if (!(wParam & plat::MK_LBUTTON)) return Default(message, wParam, lParam);
      return pen(3);
    case plat::WM_KEYDOWN:
    case plat::WM_KEYUP:
      OnKey(message == plat::WM_KEYDOWN, wParam, lParam);
      return 0;
    case plat::WM_CHAR: {
      const char16_t c = char16_t(wParam), same = keyChar_;
      keyChar_ = 0;
      if (c != same) chars_.Add(c, plat::RepeatCount(lParam));
      return 0;
    }
    case plat::WM_PAINT:
      OnPaint();
      return 0;
    case plat::WM_SYSCOMMAND: {
      const uintptr_t cmd = wParam & ~uintptr_t(0xF);
      if (gEditorOpen && (cmd == plat::SC_CLOSE || cmd == plat::SC_MINIMIZE)) return 0;
      break;
    }
    case plat::WM_COMMAND:
      if (plat::LoWord(wParam) != uint32_t(kScreenWindowCloseCommand)) break;
      Close();
      break;
    case UM_CLOSE_SCREEN_WINDOW:
    case plat::WM_CLOSE:
      Close();
      break;
    case plat::WM_DESTROY:
      if (keyboard_) keyboard_->DestroyWindow();
      if (auto stats = Kernel<kft::DisplayTimerStatistics>(KF_DisplayTimerStatistics))
        stats(reinterpret_cast<intptr_t>(hwnd()));
      break;
    default:
      break;
  }
  return Default(message, wParam, lParam);
}

}  // namespace shell
