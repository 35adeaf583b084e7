#pragma once
// The bezel around the screen window on panel models that have one: a dialog drawn from the
// bezel picture, with the panel's function keys on it (a touch on one is a key press for the
// kernel, as a hardware key), a minimise and a close button, and dragged by the bezel.
#include <cstdint>
#include <vector>

#include "platform/controls.h"
#include "platform/dialog.h"

namespace shell {

// One record per model id (43 words; the words left out are not read).
struct KeypadFrameLayout {
  uint32_t background = 0;  // low 16 bits: bezel bitmap
  uint32_t screenColour = 0;  // red in the low byte, then green, then blue
  int32_t screenLeft = 0, screenTop = 0, screenRight = 0, screenBottom = 0;
  int32_t offsetX = 0, offsetY = 0;  // the screen window's corner inside the frame
  uint32_t unread[28] = {};
  int32_t minimiseX = 0, minimiseY = 0;
  int32_t closeX = 0, closeY = 0;
  uint32_t overlay = 0;  // low 16 bits: bitmap drawn over the bezel
  int32_t overlayX = 0, overlayY = 0;
};
static_assert(sizeof(KeypadFrameLayout) == 43 * 4);

constexpr int kKeypadLayoutModels = 1024;
// The record of a model id (an empty one for ids outside 0-1023).
const KeypadFrameLayout& KeypadFrameLayoutOf(int modelId);

struct FrameKey {
  int32_t code;
  plat::Rect rect;  // frame client coordinates, right and bottom exclusive
};
// The six- or seven-key table of a model (empty for others).
std::vector<FrameKey> FrameKeysOf(int modelId);
// Whether a model's keys draw and report.
bool FrameKeysRespond(int modelId);
// The frame's size for a model: its bezel picture's, or, without one, the screen window's
// size with the offset on each side.
plat::Rect FrameSizeOf(int modelId, int screenWidth, int screenHeight);

class CKeypadFrameWnd : public plat::Dialog {
 public:
  static constexpr uint32_t kTemplate = 200, kIcon = 216;
  static constexpr int kClose = 1200, kMinimise = 1201;
  static constexpr uint32_t kCloseNormal = 202, kCloseOver = 203, kClosePressed = 204, kMinNormal = 205,
                            kMinOver = 206, kMinPressed = 207;
  static constexpr int32_t kEscapeBit = 64;

  CKeypadFrameWnd() : plat::Dialog(kTemplate) {}
  ~CKeypadFrameWnd() override;

  bool OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override;
  bool OnCommand(int id, int code, plat::HWND control) override;
  intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  bool PreTranslateMessage(plat::Msg* msg) override;

  int PressedKey() const { return pressed_; }

 private:
  void OnEraseBackground(plat::Canvas& c);
  void DrawKey(int index, bool pressed);
  void OnButtonDown(int x, int y);
  void OnMouseMove(int x, int y);
  void OnButtonUp(int x, int y);
  void Report(int32_t type, int index);
  bool InControl(const plat::Wnd& control, int x, int y) const;
  void ShowBitmap(plat::Static& control, uint32_t id);
  void CloseFrame();
  bool KeyModel() const;

  plat::PictureRef bezel_;
  plat::Static minimise_, close_;
  std::vector<FrameKey> keys_;
  int pressed_ = -1;
  uint8_t minimisePressed_ = 0, closePressed_ = 0;
};

}  // namespace shell
