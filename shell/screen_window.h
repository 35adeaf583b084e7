#pragma once
// The window the running application is drawn on: paint becomes knDraw, pen input
// knAddTsInput, keys knAddKbdInput, and a burst of typed characters (a keyboard-wedge barcode
// scanner) one knAddUsbScannerInput, 30 ms after its last character.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/window.h"
#include "shell/soft_keyboard.h"

namespace shell {

constexpr uint32_t UM_CLOSE_SCREEN_WINDOW = 0xBD0;
constexpr int kScreenWindowCloseCommand = 24310;

// knAddKbdInput's key and character codes of a virtual key (-1 = none); false for a key the
// screen window does not report.
bool KeyInputCodes(uint32_t vk, bool escHeld, bool ctrlHeld, bool shiftHeld, int32_t* key, int32_t* ch);
// The character code of one typed character.
inline int32_t TypedCharCode(char16_t c) { return int32_t((uint32_t(c) + 0x100) | 0x80000000u); }

// The typed-character buffer and its delivery timer.
class TypedChars {
 public:
  static constexpr size_t kCapacity = 1024;  // what arrives beyond it before a delivery is dropped
  static constexpr uint32_t kDelayMs = 30;
  TypedChars() = default;
  ~TypedChars();  // kills the timer and waits for a running delivery
  TypedChars(const TypedChars&) = delete;
  TypedChars& operator=(const TypedChars&) = delete;
  void Add(char16_t ch, uint32_t repeat);
  size_t Buffered();

 private:
  static void OnTimer(uint32_t id, uint32_t, uintptr_t self, uintptr_t, uintptr_t);
  void Deliver(uint32_t id);
  uint32_t TakeTimer();

  std::mutex lock_;
  char16_t buffer_[kCapacity] = {};
  size_t count_ = 0;
  uint32_t timer_ = 0;
  uint32_t armed_ = 0;  // kDelayMs while a delivery is pending
};

// The end of the program from any thread: the running application's tasks stop (the window
// thread may be waiting in a paint for PanelTask). False when no application runs.
bool StopRunningApplicationTasks();

class R7700Window : public plat::Wnd {
 public:
  R7700Window() = default;
  ~R7700Window() override;
  // A top-level window owned by `owner` (layout -1) or a child of a keypad frame.
  bool Create(plat::HWND owner, const std::u16string& title, const plat::Rect& r, uint32_t style);
  intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  size_t BufferedChars() { return chars_.Buffered(); }
  // The first step of the close on its own (knCloseThread, once), from any thread.
  void StopTasks();

 private:
  void OnKey(bool down, uintptr_t vk, intptr_t lParam);
  void OnPaint();
  void Close();
  void OpenSoftKeyboard();

  TypedChars chars_;
  // The character of an Enter or Esc whose key-down the key table reported: its WM_CHAR is the
  // same press and is not reported again (0 none).
  char16_t keyChar_ = 0;
  std::unique_ptr<IddSoftKeyboard> keyboard_;
  bool closed_ = false;
  std::atomic<bool> tasksStopped_{false};
};

}  // namespace shell
