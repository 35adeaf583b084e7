#pragma once
// The screen button (type 25) and its key-bound variant (type 61): open a base screen, a window
// or a popup, go back, or close the window that holds the button; the engine's pending record
// of the last screen action, read when the screen change completes.
#include <cstddef>
#include <cstdint>

#include "engine/core/scr_records.h"
#include "engine/core/triggers.h"
#include "req_slot.h"

constexpr uint16_t OBJ_SCREEN_BUTTON = 25, OBJ_SCREEN_BUTTON_HOTKEY = 61;
constexpr size_t SCREEN_BUTTON_CONFIG_SIZE = 96;

class ScreenButtonCfg : public FixedRec<SCREEN_BUTTON_CONFIG_SIZE> {
 public:
  using FixedRec::FixedRec;
  uint16_t Type() const { return U16<0>(); }
  const uint8_t* FrameBlock() const { return data() + 20; }
  PanelRect Appearance() const { return {I32<20>(), I32<24>(), I32<28>(), I32<32>()}; }
  uint8_t Kind() const { return U8<48>(); }
  uint8_t HoldTime() const { return U8<52>(); }
  uint8_t Placement() const { return U8<54>(); }
  uint8_t LoginFlag() const { return U8<55>(); }
  uint8_t LoginLevel() const { return U8<56>(); }
  uint8_t AckFlag() const { return U8<57>(); }
  uint16_t Target() const { return U16<60>(); }
  uint16_t Options() const { return U16<62>(); }
  uint16_t Label() const { return U16<64>(); }
  uint16_t EnableIndex() const { return U16<66>(); }
  uint16_t VisibilityIndex() const { return U16<68>(); }
  uint32_t Shape() const { return U32<72>(); }
  uint32_t Macro() const { return U32<76>(); }
  uint16_t Index() const { return U16<80>(); }
  uint32_t WriteActionPacked() const { return U32<84>(); }
  uint16_t WriteActionDesc() const { return U16<86>(); }
  int32_t ShapeDx() const { return I32<88>(); }
  int32_t ShapeDy() const { return I32<92>(); }
};

struct ScreenButtonState {
  uint8_t visible;
  EnableState enable;
  uint16_t flags;  // bit 0 pressed, bits 1 and 3 the blink and target-open looks
  uint8_t blinkMode, macroRunning, targetOpen;
};

// The engine's record of the last screen action: the configuration, its write-action
// descriptor (a copy, taken by index from the acting screen's table) and the value bit.
struct PendingScrButton {
  const uint8_t* config;
  uint16_t descIndex;  // 65535 none
  uint8_t desc[dad::kSize];
  uint8_t valueBit;
};
PendingScrButton& PendingScreenButton();

int DoObjectScreenAction(const uint8_t* cfg, uint8_t* state);
void SendPendingWriteAction();
int ApplyScreenUserSettings();

// The popup rectangle of placement code p for a w x h popup, the button's appearance rectangle
// and the current screen's origin; code gets the engine's placement code.
PanelRect PopupPlacement(const ScreenButtonCfg& c, int32_t w, int32_t h, int32_t ox, int32_t oy, uint16_t* code);

void Init_ScreenButton(const uint8_t* cfg, uint8_t* state);
int32_t Tick_ScreenButton(const uint8_t* cfg, uint8_t* state, uint32_t flags);
int32_t TouchDown_ScreenButton(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
void RegisterScreenButtonObjects();
