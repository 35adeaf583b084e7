#pragma once
// The on-screen keypad of panels whose project asks for one: 58 buttons below the screen
// window that report a press and a release to the kernel's key ring as the panel's key matrix
// would; dragged by its background.
#include <cstdint>

#include "platform/controls.h"
#include "platform/dialog.h"
#include "platform/display.h"

namespace shell {

constexpr uint32_t UM_SOFTKEY_DOWN = 0x464, UM_SOFTKEY_UP = 0x465;

// A push button that tells its dialog of its press and its release (wParam code, lParam kind).
class KeyButton : public plat::Button {
 public:
  static constexpr uint8_t kNumbered = 0, kFunction = 1;
  int32_t code = -1;
  uint8_t kind = kNumbered;
  intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
};

struct SoftKey {
  int id;
  uint8_t kind;
  int32_t code;
};
constexpr int kSoftKeys = 58;
// The keyboard's buttons: control id, kind and code.
extern const SoftKey kSoftKeyLayout[kSoftKeys];

class IddSoftKeyboard : public plat::Dialog {
 public:
  static constexpr uint32_t kTemplate = 231;
  static constexpr uint32_t kBackground = 0x7D7D7D;  // red, green and blue 125
  explicit IddSoftKeyboard(plat::Wnd* parent);
  ~IddSoftKeyboard() override;

  bool OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override;
  void OnCancel() override {}  // Escape is the keyboard's modifier, never its close
  intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  const KeyButton& Button(int index) const { return buttons_[index]; }

 private:
  void Report(int32_t type, int32_t code, uint8_t kind);

  KeyButton buttons_[kSoftKeys];
  plat::CursorShape kept_ = plat::CursorShape::Arrow;
};

// The running application's keyboard (nullptr when there is none).
IddSoftKeyboard* SoftKeyboard();
void SetSoftKeyboard(IddSoftKeyboard* keyboard);

}  // namespace shell
